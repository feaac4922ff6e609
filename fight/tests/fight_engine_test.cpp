// The fight engine's rules: keep-apart, directions and the input history with
// its special moves, hits with their damage, the computer's scripts, and the
// round over the sample characters.
#include "fight/tests/fight_fixture.h"

#include <set>

namespace kelvar {
namespace {

TEST_F(FightTest, KeepApartPushesCloseFightersToTwentyTwoAroundTheirMidpoint) {
  struct Case {
    int x1, y1, x2, y2, want1, want2;
  } cases[] = {
      {221, 175, 200, 175, 221, 199},  // 21 apart: 22 around the midpoint 210
      {200, 175, 221, 175, 199, 221},  // the other way round
      {300, 175, 300, 175, 300, 300},  // the same x: left alone
      {322, 175, 300, 175, 322, 300},  // 22 apart already
      {305, 175, 300, 175, 313, 291},  // 5 apart, midpoint 302
      {305, 145, 300, 175, 305, 300},  // y1 + y2 = 320: one passes over the other
      {305, 146, 300, 175, 313, 291},  // 321: still on the ground for the rule
      {306, 175, 300, 175, 314, 292},  // even sum: midpoint 303
  };
  for (const Case& c : cases) {
    fighters[1].x = c.x1, fighters[1].y = c.y1;
    fighters[2].x = c.x2, fighters[2].y = c.y2;
    keep_apart();
    EXPECT_EQ(fighters[1].x, c.want1) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    EXPECT_EQ(fighters[2].x, c.want2) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

TEST_F(FightTest, KeysAddUpToOneDirectionAndAButton) {
  // Player 1: Left 75, Right 77, Up 72, Down 80, '.' 52, '/' 53.
  // Player 2: F 33, G 34, T 20, V 47, Z 44, X 45.
  struct Case {
    int player, facing;
    std::vector<int> held;
    int code;
  } cases[] = {
      {1, 1, {75}, 3},        {1, 1, {77}, 7},        {1, -1, {75}, 7},       {1, -1, {77}, 3},
      {1, 1, {72}, 1},        {1, 1, {80}, 2},        {1, 1, {72, 80}, 3},    // up and down: forward
      {1, 1, {75, 77}, 6},    // both ways: 10, no direction, so standing
      {1, 1, {75, 77, 52}, 10}, {1, 1, {52}, 10},     {1, 1, {53}, 20},       {1, 1, {52, 53}, 20},
      {1, 1, {72, 75}, 4},    {1, 1, {80, 75}, 5},    {1, 1, {72, 77}, 8},    {1, 1, {80, 77}, 9},
      {1, -1, {80, 77, 53}, 25}, {1, 1, {}, 6},
      {2, 1, {33}, 3},        {2, -1, {33}, 7},       {2, -1, {34, 20}, 4},   {2, 1, {47, 44}, 12},
      {2, 1, {45, 34}, 27},   {2, 1, {75, 52}, 6},    // player 1's keys are not player 2's
  };
  for (const Case& c : cases) {
    keys = KeyState{};
    for (int k : c.held) key_down[k] = 1;
    Fighter& f = fighters[c.player];
    f = Fighter{};
    f.data_page = c.player == 1 ? 1 : 4;
    f.facing = c.facing;
    EXPECT_EQ(read_player_action(c.player), c.code) << "player " << c.player << " facing " << c.facing;
  }
}

TEST_F(FightTest, AHeldCodeIsEnteredAgainEveryEleventhReadingAndCompletesASequence) {
  TableBuilder t;
  t.sequence(3, {3, 3, 3, 3});
  show_table(1, t.p);
  load_special_move_tables();
  // Entered at readings 1, 12, 23 and 34: the fourth entry completes it.
  for (int reading = 1; reading <= 34; ++reading) {
    int32_t code = enter_input(1, 3);
    ASSERT_EQ(code, reading == 34 ? special_actions[3] : 3) << reading;
    EXPECT_EQ(fighters[1].repeat_count, (reading - 1) % 11 + 1) << reading;
  }
  // Another code in between starts the count again.
  enter_input(1, 6);
  for (int reading = 1; reading <= 11; ++reading) EXPECT_EQ(enter_input(1, 3), 3);
  EXPECT_EQ(fighters[1].input_history[0], 3);
  EXPECT_EQ(fighters[1].input_history[1], 6);
  EXPECT_EQ(fighters[1].input_history[2], 3);
}

TEST_F(FightTest, PlayerOneTakesTheFirstMatchingSequencePlayerTwoTheLast) {
  TableBuilder t;
  t.sequence(1, {13, 5, 2, 6}).sequence(2, {20, 6, 2, 6}).sequence(5, {20, 6, 2, 6});
  show_table(1, t.p);
  show_table(4, t.p);
  load_special_move_tables();
  struct Case {
    int player;
    std::vector<int> codes;  // oldest first
    int last;
  } cases[] = {
      {1, {6, 2, 5, 13}, 30}, {2, {6, 2, 5, 13}, 30}, {1, {6, 2, 6, 20}, 31}, {2, {6, 2, 6, 20}, 34},
      {1, {2, 5, 13}, 13},
      {1, {6, 2, 5, 5, 13}, 30},  // a code held over two readings counts once
  };
  for (const Case& c : cases) {
    fighters[c.player].input_history[0] = fighters[c.player].input_history[1] = 0;
    fighters[c.player].input_history[2] = fighters[c.player].input_history[3] = 0;
    int32_t got = 0;
    for (int code : c.codes) got = enter_input(c.player, code);
    EXPECT_EQ(got, c.last) << "player " << c.player;
  }
}

TEST_F(FightTest, TheSeventhSpecialFromTheKeysFiresAndTheComputersDoesNot) {
  TableBuilder t;
  t.sequence(7, {10, 3, 5, 2});
  for (int s = 100; s <= 118; ++s) t.action(s, {37, 37});
  show_table(1, t.p);
  show_table(4, t.p);
  load_special_move_tables();
  fighters[1].facing = 1;
  // Down, down-forward, forward, then the button: forward is Left (75) when
  // facing smaller x.
  const std::vector<std::vector<int>> held = {{80}, {80, 75}, {75}, {52}};
  int32_t code = 0;
  for (const auto& keys_held : held) {
    keys = KeyState{};
    for (int k : keys_held) key_down[k] = 1;
    code = read_player_action(1);
  }
  EXPECT_EQ(code, kActionSpecial7);
  EXPECT_EQ(fighters[1].projectile_active, 1);
  EXPECT_EQ(fighters[1].projectile_launched, 0);

  computer_opponent = 1;
  fighters[1].x = 300, fighters[2].x = 250;
  EXPECT_EQ(read_player_action(2), kActionSpecial7);
  EXPECT_EQ(fighters[2].projectile_active, 0);
}

TEST_F(FightTest, EscEndsTheRoundAndF2WinsItForThePlayerRead) {
  hook_fight_keys();
  key_down[60] = 1;
  read_player_action(1);
  EXPECT_EQ(ko_winner, 1);
  EXPECT_EQ(round_state, 1);
  read_player_action(2);  // two players: player 2's reading sets 2
  EXPECT_EQ(ko_winner, 2);
  key_down[59] = 1;
  fighters[2].x = 300;
  read_player_action(2);
  EXPECT_EQ(fighters[2].x, 0);
  key_down[1] = 1;
  read_player_action(1);
  EXPECT_EQ(round_state, kRoundOver);
  EXPECT_FALSE(fight_keys_hooked());
}

// Attacker frames 10 + A (attack type A, reach 30), defender frames 30 + K
// (class K, body 12); reactions and the knock-out each one frame long.
class HitTest : public FightTest {
 protected:
  void SetUp() override {
    FightTest::SetUp();
    TableBuilder t;
    for (int a = 1; a <= 8; ++a) t.frame(10 + a, 1, 0, 0, 12, 30, 5, a);
    for (int k = 3; k <= 7; ++k) t.frame(30 + k, 1, 0, 0, 12, 0, k, 8);
    t.frame(50, 1, 0, 0, 12, 0, 7, 8);
    for (int r : {40, 41, 42, 43, 44, 45, 60, 90, 97}) t.action(r, {50});
    show_table(1, t.p);
    show_table(4, t.p);
  }
  // Player a attacks with type `attack` the other, of class `cls`, at full health.
  int32_t hit(int a, int attack, int cls, int health = 140) {
    int d = 3 - a;
    Fighter &at = fighters[a], &df = fighters[d];
    at.x = a == 1 ? 300 : 320, df.x = a == 1 ? 320 : 300;
    at.facing = a == 1 ? -1 : 1, df.facing = -at.facing;
    at.y = df.y = kGroundY;
    at.frame_code = 10 + attack;
    df.frame_code = 30 + cls;
    df.action = at.action = 6;
    gfx_set_page(df.data_page);
    gfx_set_color(health);
    gfx_point(1, 190);
    return resolve_hit(a);
  }
  int health(int p) { return table_value(p == 1 ? 1 : 4, 1, 190); }
};

TEST_F(HitTest, ReactionAndDamageByAttackTypeAndDefenderClass) {
  struct Case {
    int attack, cls, reaction, damage;
  } cases[] = {
      {1, 5, 42, 10}, {2, 5, 42, 10}, {3, 5, 43, 10}, {4, 5, 41, 10}, {5, 5, 41, 10}, {6, 5, 40, 10}, {7, 5, 40, 10},
      {8, 5, 0, 0},   {1, 6, 0, 0},   {2, 6, 0, 0},   {3, 7, 0, 0},   {4, 6, 41, 10}, {5, 7, 41, 10}, {6, 6, 40, 10},
      {7, 7, 40, 10}, {1, 3, 45, 10}, {1, 4, 45, 10}, {2, 3, 44, 10}, {2, 4, 44, 10}, {3, 3, 44, 20}, {3, 4, 44, 20},
      {4, 3, 0, 0},   {5, 4, 0, 0},   {6, 3, 0, 0},   {7, 4, 0, 0},   {8, 3, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t score = player1_score;
    EXPECT_EQ(hit(1, c.attack, c.cls), c.reaction) << c.attack << " on " << c.cls;
    EXPECT_EQ(health(2), 140 - c.damage) << c.attack << " on " << c.cls;
    EXPECT_EQ(player1_score - score, 10 * c.damage);
    if (c.reaction) {
      EXPECT_EQ(fighters[2].action, c.reaction);
      EXPECT_EQ(fighters[2].previous_action, c.reaction);
      EXPECT_EQ(fighters[2].frame_code, 50);
    }
  }
}

TEST_F(HitTest, TheComputersDamageGrowsWithTheLadder) {
  computer_opponent = 1;
  struct Case {
    int attacker, ladder, damage;
  } cases[] = {{2, 1, 22}, {2, 8, 36}, {2, 4, 28}, {1, 8, 10}};
  for (const Case& c : cases) {
    ladder_level = c.ladder;
    ASSERT_EQ(hit(c.attacker, 1, 5), 42);
    EXPECT_EQ(health(3 - c.attacker), 140 - c.damage) << c.attacker << " at " << c.ladder;
  }
  computer_opponent = 0;
  ladder_level = 8;
  hit(2, 1, 5);
  EXPECT_EQ(health(1), 130);  // two players: no ladder
}

TEST_F(HitTest, ContactNeedsFacingEachOtherWithinReachAndTheDefenderOnTheGround) {
  EXPECT_EQ(hit(1, 1, 5), 42);
  // Reach 30, body 12: contact while 300 + 30 > x - 12.
  struct Case {
    int defender_x, defender_y, attacker_facing, reaction;
  } cases[] = {{341, 175, -1, 42}, {342, 175, -1, 0}, {320, 171, -1, 42}, {320, 170, -1, 0}, {320, 140, -1, 0},
               {320, 175, 1, 0}};
  for (const Case& c : cases) {
    hit(1, 8, 5);  // places both
    fighters[2].x = c.defender_x, fighters[2].y = c.defender_y;
    fighters[1].facing = c.attacker_facing;
    fighters[1].frame_code = 11;
    EXPECT_EQ(resolve_hit(1), c.reaction) << c.defender_x << "," << c.defender_y << " facing " << c.attacker_facing;
  }
}

TEST_F(HitTest, AFlyingShotDecidesContactAndPassesThroughLowDefenders) {
  struct Case {
    int shot_x, attack, cls, reaction, damage;
    bool still_flying;
  } cases[] = {
      {330, 8, 5, 60, 40, false},  // the shot hits a standing defender
      {339, 8, 7, 60, 40, false},
      {340, 8, 5, 0, 0, true},     // 20 away: no contact, however close the fists
      {330, 8, 3, 0, 0, true},     // through a crouching defender
      {330, 1, 3, 45, 10, true},   // the close attack lands while the shot is near
      {400, 1, 3, 0, 0, true},
      {310, 2, 6, 60, 40, false},  // the shot's reaction overrides the table
  };
  for (const Case& c : cases) {
    fighters[1].projectile_active = 1;
    fighters[1].projectile_x = c.shot_x;
    EXPECT_EQ(hit(1, c.attack, c.cls), c.reaction) << c.shot_x << " " << c.attack << " on " << c.cls;
    EXPECT_EQ(health(2), 140 - c.damage) << c.shot_x;
    EXPECT_EQ(fighters[1].projectile_active == 1, c.still_flying) << c.shot_x;
  }
}

TEST_F(HitTest, TheLastHealthEndsInAKnockOutWithTheBarsCleared) {
  gfx_set_page(0);
  gfx_set_color(19);
  gfx_rect(2, 142, 185, 197);
  gfx_rect(177, 317, 185, 197);
  EXPECT_EQ(hit(1, 1, 5, 10), 97);
  EXPECT_EQ(ko_winner, 1);
  EXPECT_EQ(health(2), 0);
  EXPECT_EQ(fighters[1].action, kActionWin);
  EXPECT_EQ(fighters[2].action, kActionKnockedOut);
  EXPECT_EQ(fighters[2].y, kGroundY);
  gfx_set_page(0);
  for (int x = 1; x <= 142; ++x) ASSERT_EQ(gfx_get_pixel(x, 190), 0) << x;
  // Player 1's bar on the right, cleared from its left end: health 20 leaves
  // 298..317.
  EXPECT_EQ(hit(2, 3, 5, 30), 43);
  gfx_set_page(0);
  EXPECT_EQ(gfx_get_pixel(177, 190), 0);
  EXPECT_EQ(gfx_get_pixel(297, 190), 0);
  EXPECT_EQ(gfx_get_pixel(298, 190), 19);
}

TEST_F(FightTest, TheComputerDrawsItsScriptsByTheDistanceWhenOneEnds) {
  TableBuilder t;
  for (int s = 100; s <= 158; ++s) t.action(s, {s});  // each script names itself
  show_table(4, t.p);
  computer_opponent = 1;
  struct Case {
    int distance, first, last;
  } cases[] = {{151, 140, 158}, {400, 140, 158}, {150, 120, 138}, {101, 120, 138}, {100, 100, 118}, {0, 100, 118},
               {-151, 140, 158}, {-100, 100, 118}};
  for (const Case& c : cases) {
    fighters[1].x = 300 + c.distance, fighters[2].x = 300;
    std::set<int> seen;
    for (int i = 0; i < 300; ++i) {
      int32_t s = choose_cpu_action();
      ASSERT_GE(s, c.first) << c.distance;
      ASSERT_LE(s, c.last) << c.distance;
      seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 19u) << c.distance;
  }
}

TEST_F(FightTest, TheComputerPlaysAScriptToItsEndBeforeTakingTheDistanceAgain) {
  TableBuilder t;
  for (int s = 100; s <= 158; ++s) t.action(s, {s, 3, 3});
  show_table(4, t.p);
  fighters[1].x = 500, fighters[2].x = 300;
  int32_t first = choose_cpu_action();
  ASSERT_GE(first, 140);
  fighters[1].x = 310;  // close now, but the long-distance script goes on
  EXPECT_EQ(choose_cpu_action(), 3);
  EXPECT_EQ(choose_cpu_action(), 3);
  int32_t next = choose_cpu_action();
  EXPECT_GE(next, 100);
  EXPECT_LE(next, 118);
}

// A shot starts at its owner, heads away from the owner's side toward the
// other fighter, flies 10 a frame and ends once it has left the view (past
// its right edge going right, before its left edge going left).
TEST_F(FightTest, AShotStartsAtItsOwnerAndFliesTenAFrameUntilItLeavesTheView) {
  struct Case {
    int owner, owner_x, other_x;
    int dir, frames;  // frames it is still flying after
  } cases[] = {
      {1, 300, 200, -10, 8},   // 290 .. 220 still in view, 210 past the left edge (220)
      {1, 200, 300, 10, 34},   // 210 .. 540 in view, 550 past scroll_x + 320
      {2, 400, 450, 10, 14},
      {2, 450, 400, -10, 23},
      {1, 300, 300, 10, 24},   // equal: toward larger x
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "player " << c.owner << " at " << c.owner_x << ", the other at " << c.other_x);
    scroll_x = 220;
    for (int p = 1; p <= 2; ++p) fighters[p].projectile_active = 0;
    Fighter& f = fighters[c.owner];
    f.x = c.owner_x;
    fighters[3 - c.owner].x = c.other_x;
    f.projectile_active = 1;
    f.projectile_launched = 0;
    int flying = 0;
    for (int frame = 1; frame <= 100 && f.projectile_active; ++frame) {
      move_projectiles();
      if (frame == 1) {
        EXPECT_EQ(f.projectile_dir, c.dir);
        EXPECT_EQ(f.projectile_x, c.owner_x + c.dir);
      }
      flying += f.projectile_active;
      f.x += 7;  // the owner's later moves do not carry the shot
    }
    EXPECT_EQ(flying, c.frames);
    EXPECT_EQ(fighters[3 - c.owner].projectile_active, 0);
  }
}

// Player 2 is drawn over player 1, unless player 1's frame attacks: then
// player 1 comes in front. Both fighters stand on one spot here.
TEST_F(FightTest, AnAttackingPlayerOneIsDrawnInFrontOfPlayerTwo) {
  sample_characters();
  camera_x = 100;
  const int bg = 3;
  auto render = [&](bool one, bool two, int attack_type) {
    draw_records[1] = {150, 170, one ? 1 : 0, -1};
    draw_records[2] = {150, 170, two ? 1 : 0, 1};
    gfx_set_page(3);
    gfx_set_color(bg);
    gfx_fill_page();
    render_frame(attack_type);
    gfx_set_page(0);
    std::vector<int> screen;
    for (int y = 19; y <= 181; ++y)
      for (int x = 0; x < 320; ++x) screen.push_back(gfx_get_pixel(x, y));
    return screen;
  };
  const std::vector<int> one = render(true, false, kNoAttack), two = render(false, true, kNoAttack);
  for (int attack_type : {kNoAttack, 0, 1, 5}) {
    SCOPED_TRACE(attack_type);
    const std::vector<int> both = render(true, true, attack_type);
    int overlap = 0;
    for (size_t i = 0; i < both.size(); ++i) {
      if (one[i] == bg || two[i] == bg || one[i] == two[i]) continue;
      ++overlap;
      ASSERT_EQ(both[i], attack_type == kNoAttack ? two[i] : one[i]) << "pixel " << i;
    }
    EXPECT_GT(overlap, 100);
  }
}

// The camera steps 3 toward each fighter drawn more than 250 right of it,
// then 3 back for each less than 60 right of it, within 1 .. 310; 999 puts it
// back at 170 first.
TEST_F(FightTest, TheCameraStepsThreeTowardEachFighterNearAnEdge) {
  struct Case {
    int camera, v, x1, x2, want;
  } cases[] = {
      {100, 0, 200, 300, 100},   // both inside: still
      {100, 0, 351, 300, 103},   // one past 250
      {100, 0, 351, 360, 106},   // both
      {100, 0, 159, 300, 97},    // one short of 60
      {100, 0, 159, 140, 94},
      {100, 0, 351, 120, 100},   // one each way
      {100, 999, 300, 300, 170}, // reset, then nothing to follow
      {100, 999, 500, 300, 173},
      {309, 0, 600, 600, 310},   // held to 310
      {2, 0, 0, 10, 1},          // and to 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.camera << " " << c.x1 << " " << c.x2);
    camera_x = c.camera;
    draw_records[1].x = c.x1;
    draw_records[2].x = c.x2;
    EXPECT_EQ(update_camera(c.v), c.want);
    EXPECT_EQ(camera_x, c.want);
  }
}

// Fighters of one table: standing (action 6) on frame 1, a jump (action 1)
// rising on frame 5, the attacks out of a jump (38, 39) on frames 6 and 7.
class FrameTest : public FightTest {
 protected:
  void SetUp() override {
    FightTest::SetUp();
    TableBuilder t;
    t.frame(1, 1, 0, 0, 12, 0, 5, 8);
    t.frame(5, 1, 0, -3, 12, 0, 5, 8);
    t.frame(6, 1, 0, 0, 12, 0, 5, 8);
    t.frame(7, 1, 0, 0, 12, 0, 5, 8);
    t.frame(9, 1, 0, 0, 12, 0, 5, 8);
    t.action(6, {1, 1, 1, 1});
    t.action(1, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    t.action(38, {6, 6, 6, 6, 6, 6});
    t.action(39, {7, 7, 7, 7, 7, 7});
    t.action(97, {9, 9});
    t.action(90, {9, 9, 9, 9, 9});
    for (int row = 21; row < 200; ++row) t.p.at(40, row) = 9;  // a reaction that never ends
    show_table(1, t.p);
    show_table(4, t.p);
    scroll_x = 220;
    camera_x = 170;
    for (int p = 1; p <= 2; ++p) {
      Fighter& f = fighters[p];
      f.action = f.previous_action = 6;
      f.step = 1;
      f.frame_code = 1;
      f.y = kGroundY;
    }
    fighters[1].x = 400, fighters[1].facing = 1;
    fighters[2].x = 300, fighters[2].facing = -1;
  }
};

// A jump goes on without input while its frame code is above 1; only at its
// 8th step an attack button turns it into an attack out of the jump, entered
// at its 4th frame: button 1 action 39, button 2 action 38.
TEST_F(FrameTest, AJumpTakesAnAttackAtItsEighthStepOnly) {
  struct Case {
    int step_before;  // the frame's step is one more
    int key;          // 52 button 1, 53 button 2, 0 none
    int action, step;
  } cases[] = {
      {7, 52, 39, 4}, {7, 53, 38, 4}, {7, 0, 1, 8},   // the 8th step
      {6, 52, 1, 7},  {8, 53, 1, 9},                  // the 7th and 9th: the jump goes on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step_before + 1 << " key " << c.key);
    Fighter& f = fighters[1];
    f.action = f.previous_action = 1;
    f.step = c.step_before;
    f.y = 150;
    keys = KeyState{};
    if (c.key) key_down[c.key] = 1;
    fight_frame();
    EXPECT_EQ(f.action, c.action);
    EXPECT_EQ(f.step, c.step);
    EXPECT_EQ(f.frame_code, c.action == 39 ? 7 : c.action == 38 ? 6 : 5);
  }
}

// Fighters standing on the ground line turn to face each other every frame;
// one in the air keeps the way it faced.
TEST_F(FrameTest, FightersOnTheGroundFaceEachOtherAndInTheAirKeepTheirFacing) {
  struct Case {
    int x1, y1, x2, y2;
    int facing1, facing2;  // before
    int want1, want2;
  } cases[] = {
      {400, 175, 300, 175, -1, 1, 1, -1},  // player 1 to the right: it faces smaller x
      {300, 175, 400, 175, 1, -1, -1, 1},
      {300, 150, 400, 175, 1, -1, 1, 1},   // player 1 in the air keeps +1
      {400, 175, 300, 150, -1, 1, 1, 1},   // player 2 in the air keeps +1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
    keys = KeyState{};
    fighters[1].x = c.x1, fighters[1].y = c.y1, fighters[1].facing = c.facing1;
    fighters[2].x = c.x2, fighters[2].y = c.y2, fighters[2].facing = c.facing2;
    for (int p = 1; p <= 2; ++p) fighters[p].action = fighters[p].previous_action = 6, fighters[p].step = 1;
    fight_frame();
    EXPECT_EQ(fighters[1].facing, c.want1);
    EXPECT_EQ(fighters[2].facing, c.want2);
  }
}

// Esc ends the round on the frame it is held, whatever player 1 is doing: a
// damaged table whose hit reactions run to the table's last row held the
// round for eight seconds a hit while Esc went unread. One player: the
// computer's fighter reads no keys.
TEST_F(FrameTest, EscEndsTheRoundOnAnyFrame) {
  computer_opponent = 1;
  struct Case {
    const char* what;
    int action, step;
  } cases[] = {
      {"standing", 6, 1},
      {"in the air", 1, 3},
      {"in an attack out of a jump", 38, 2},
      {"in a reaction with no end", 40, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fighter& f = fighters[1];
    f.action = f.previous_action = c.action;
    f.step = c.step;
    f.y = c.action == 6 ? kGroundY : 150;
    round_state = 1;
    hook_fight_keys();
    keys = KeyState{};
    key_down[1] = 1;
    fight_frame();
    EXPECT_EQ(round_state, kRoundOver);
    EXPECT_FALSE(fight_keys_hooked());
  }
}

// After a knock-out the round goes on until one fighter's action ends: the
// knocked-out fighter's two frames here. That fighter strikes the winner's
// pose and the round is over.
TEST_F(FrameTest, AKnockOutEndsTheRoundWhenAnActionEnds) {
  ko_winner = 2;
  Fighter &loser = fighters[1], &winner = fighters[2];
  loser.action = loser.previous_action = kActionKnockedOut;
  loser.step = 1;
  winner.action = winner.previous_action = kActionWin;
  winner.step = 1;
  fight_frame();
  EXPECT_EQ(round_state, 1);
  EXPECT_EQ(loser.step, 2);
  fight_frame();  // the third step of a two-frame action: its end
  EXPECT_EQ(round_state, kRoundOver);
  EXPECT_EQ(loser.action, kActionWin);
  EXPECT_EQ(loser.y, kGroundY);
  EXPECT_EQ(winner.action, kActionWin);
  EXPECT_EQ(ko_winner, 2);
}

TEST_F(FightTest, ValuesOffTheTableReadAsTheEndCode) {
  TableBuilder t;
  t.frame(1, 200, 0, 0, 12, 0, 5, 8);
  for (int row = 21; row < 200; ++row) t.p.at(7, row) = 1;  // an action that never ends
  show_table(1, t.p);
  EXPECT_EQ(table_value(1, 320, 21), kEndCode);
  EXPECT_EQ(table_value(1, 7, 200), kEndCode);
  EXPECT_EQ(table_value(1, -1, 21), kEndCode);
  Fighter& f = fighters[1];
  f.action = 7;
  f.step = 179;
  EXPECT_EQ(action_frame(f), 1);
  f.step = 180;
  EXPECT_EQ(action_frame(f), kEndCode);
}

}  // namespace
}  // namespace kelvar
