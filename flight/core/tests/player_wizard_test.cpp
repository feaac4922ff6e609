// The player wizard: buttons, the climb profile, hits, the death cycle with
// its grave, respawn and the level statistics.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "flight/core/input_state.h"
#include "flight/core/level_setup.h"
#include "flight/core/sound_ids.h"
#include "flight/core/sound_requests.h"
#include "flight/core/world_queries.h"
#include "flight/core/tests/players_fixture.h"

namespace flight {

namespace {

using PlayerWizard = PlayersTest;

// The seed before one step of seed_step.
uint32_t seed_before(uint32_t s) {
  uint32_t inverse = 9377u;
  for (int i = 0; i < 5; ++i) inverse *= 2u - 9377u * inverse;
  return (s - 9439u) * inverse;
}

TEST_F(PlayerWizard, ButtonsSlowerWinsOverFasterAndRightStrafeOverLeft) {
  turn();
  struct Case {
    uint32_t buttons;
    int target, strafe;      // before
    int want_target, want_strafe, changed;
  } cases[] = {
      {0x01, 0, 0, 16, 0, 1},     {0x02, 0, 0, -16, 0, 1},   {0x03, 0, 0, -16, 0, 1},
      {0x01, 80, 0, 80, 0, 0},    {0x02, -80, 0, -80, 0, 0},
      {0x03, -80, 0, -64, 0, 1},  // slower wins only when it can act: at the bottom faster does
      {0x04, 0, 0, 0, -16, 0},    {0x08, 0, 0, 0, 16, 0},    {0x0C, 0, 0, 0, 16, 0},
      {0x00, 0, 10, 0, 6, 0},     {0x00, 0, -10, 0, -6, 0},  {0x00, 0, 2, 0, 0, 0},
      {0x04, 0, -80, 0, -80, 0},  {0x08, 0, 72, 0, 80, 0},
  };
  for (const auto& c : cases) {
    WizardControl& k = control();
    k.buttons = c.buttons;
    k.target_speed = int16_t(c.target);
    k.strafe_speed = int16_t(c.strafe);
    apply_wizard_buttons(wizard());
    EXPECT_EQ(k.target_speed, c.want_target) << c.buttons << " from " << c.target;
    EXPECT_EQ(k.strafe_speed, c.want_strafe) << c.buttons << " from " << c.strafe;
    EXPECT_EQ(k.speed_changed, c.changed) << c.buttons;
  }
}

TEST_F(PlayerWizard, TheClimbIsFullNearTheGroundNoneAtTheCeilingAndADescentAboveIt) {
  turn();
  Thing* w = wizard();
  WizardControl& c = control();
  struct Case {
    int z, speed, pitch_acc, old_flight;
    int flight;  // flight_pitch after the turn
    int dz;      // -1 falls, 0 level, 1 rises
  } cases[] = {
      {128, 80, -100, 0, 2048 - 100, 1},   // nose up at the ground: the full climb
      {600, 80, -100, 0, 2048 - 100, 1},   // full up to a quarter below the ceiling
      {896, 80, -100, 0, 2048 - 50, 1},
      {1024, 80, -100, 0, 0, 0},           // at the ceiling (1024 above the ground): none
      {1152, 80, -100, 0, 50, -1},         // above it: a descent
      {1280, 80, -100, 0, 100, -1},        // at 1.25 times the ceiling: the full descent
      {3000, 80, -100, 0, 100, -1},
      {1024, -80, 100, 0, 0, 0},           // backwards, nose down, is a climb too
      {600, 80, 100, 0, 100, -1},          // diving: the raw pitch
      {600, 80, 0, 77, 77, -1},            // a level nose keeps the last flight pitch
      {1500, 0, -100, 33, 33, -1},         // hovering above the ceiling sinks 8
      {900, 0, -100, 33, 33, 0},           // hovering below it stays
  };
  for (const auto& k : cases) {
    Position p = w->pos;
    p.z = int16_t(k.z);
    move_thing(w, p);
    w->pos.z = int16_t(k.z);
    w->speed = int16_t(k.speed);
    c.target_speed = int16_t(k.speed);
    c.pitch_accumulator = int16_t(k.pitch_acc);
    c.heading_accumulator = 0;
    c.steer_x = c.steer_y = 0;
    c.strafe_speed = 0;
    c.flight_pitch = int16_t(k.old_flight);
    fly_wizard(w);
    SCOPED_TRACE(testing::Message() << "z " << k.z << " speed " << k.speed << " pitch " << k.pitch_acc);
    EXPECT_EQ(c.flight_pitch, k.flight);
    EXPECT_EQ(w->pitch, k.pitch_acc & 2047);
    int dz = w->pos.z - k.z;
    EXPECT_EQ(dz > 0 ? 1 : dz < 0 ? -1 : 0, k.dz) << dz;
    if (k.speed == 0 && k.z > 1024) {
      EXPECT_EQ(dz, -8);
    }
  }
}

TEST_F(PlayerWizard, TheShieldCostsAQuarterOfTheDamageInHealthAndTheSameInMana) {
  start(2);
  turn();
  Thing* w = wizard(0);
  Thing* shooter = wizard(1);
  auto hit = [&](int amount) {
    w->pending_damage[0].amount = amount;
    w->pending_damage[0].owner = int16_t(thing_index(shooter));
    return wizard_take_hits(w);
  };
  w->flags |= kWizardShield;
  EXPECT_EQ(hit(400), 1);
  EXPECT_EQ(w->health, 9900);
  EXPECT_EQ(w->mana, 900);
  EXPECT_EQ(w->flags & kWizardShield, 0u) << "used up by one hit";
  EXPECT_EQ(control().push_speed, 10);
  EXPECT_EQ(control().regen_delay, 16);
  EXPECT_EQ(hit(400), 1);
  EXPECT_EQ(w->health, 9500);
  EXPECT_EQ(w->mana, 900);
  EXPECT_EQ(hit(2000), 1);
  EXPECT_EQ(control().push_speed, 80) << "knock-back at most 80";
  EXPECT_EQ(hit(8000), 2);
  EXPECT_EQ(w->killer, thing_index(shooter));
  EXPECT_EQ(w->pending_damage[0].owner, shooter->owner) << "the fatal source stays";
  EXPECT_EQ(wizard_take_hits(w), 2);
}

// A latch tethers the wizard that cast it. One a saved game names from a
// thing without a control record of its own (a creature, whose record is
// none, or one steering by the shared default) tethers nothing and writes
// nowhere.
TEST_F(PlayerWizard, ALatchTethersOnlyAThingWithItsOwnControlRecord) {
  start(2);
  turn();
  Thing* w = wizard(0);
  Thing* caster = wizard(1);
  w->pending_damage[4].owner = int16_t(thing_index(caster));
  wizard_take_hits(w);
  EXPECT_EQ(control(1).tether_thing, thing_index(w));
  EXPECT_EQ(control(1).tether_turns, 200);
  EXPECT_EQ(control().hit_flash, 4);

  Thing* creature = make(kClassCreature, 1, 1, w->pos);
  ASSERT_NE(creature, nullptr);
  Thing* shared = make(kClassCreature, 1, 1, w->pos);
  ASSERT_NE(shared, nullptr);
  shared->control = default_wizard_control.get();
  const WizardControl shared_before = *default_wizard_control;
  const uint32_t low_memory = pc::peek32(0x100);
  for (Thing* from : {creature, shared}) {
    creature->control = nullptr;
    w->pending_damage[4].owner = int16_t(thing_index(from));
    control().hit_flash = 0;
    wizard_take_hits(w);
    EXPECT_EQ(w->pending_damage[4].owner, 0);
    EXPECT_EQ(control().hit_flash, 4) << "the hit itself still lands";
  }
  EXPECT_EQ(std::memcmp(&shared_before, default_wizard_control.get(), sizeof shared_before), 0);
  EXPECT_EQ(pc::peek32(0x100), low_memory);
}

TEST_F(PlayerWizard, ForAHundredTurnsAfterARespawnEveryHitIsDiscarded) {
  turn();
  Thing* w = wizard();
  int turns = 1;  // the joining turn counts
  for (; turns < 150 && w->health == 10000; ++turns) {
    w->pending_damage[0].amount = 100;
    w->pending_damage[0].owner = 999;
    world_tick();
  }
  EXPECT_EQ(turns, 101);
  EXPECT_EQ(w->health, 9900);
}

TEST_F(PlayerWizard, HitsTakenInsideTheOwnCastleGoToTheCastle) {
  turn();
  Thing* w = wizard();
  Thing* castle = make(kClassWizard, kCastleModel, 4, w->pos);
  castle->half_width = castle->half_depth = castle->half_height = 2000;
  castle->pending_damage[0].amount = 50;
  castle->pending_damage[0].owner = 7;
  control().castle = thing_index(castle);
  control().protect_turns = 0;
  w->pending_damage[0].amount = 500;
  w->pending_damage[0].owner = 9;
  player_wizard_state(w);
  EXPECT_EQ(w->health, 10000);
  EXPECT_EQ(castle->pending_damage[0].amount, 550);
  EXPECT_EQ(castle->pending_damage[0].owner, 9);
  EXPECT_NE(control().protect_turns, 0) << "kept up while inside";
  // Inside the castle mana comes back ten times as fast.
  EXPECT_EQ(w->mana_change, 1000);
  castle->pos.x = uint16_t(castle->pos.x + 20000);
  control().protect_turns = 0;
  player_wizard_state(w);
  EXPECT_EQ(w->mana_change, 100);
}

TEST_F(PlayerWizard, ADeadHumanFallsLeavesAGraveAndWaitsForTheRespawnCommand) {
  start(2);
  turn();
  Thing* w = wizard(0);
  Thing* killer = wizard(1);
  Thing* fire = hold_spell(0, 0, 0);
  Thing* shield = hold_spell(0, 3, 4);
  shield->flags |= 0x40000;
  w->killer = thing_index(killer);
  w->health = -1;
  world_tick();
  EXPECT_EQ(w->state, 2);
  int falling = 0;
  while (w->state == 2 && falling < 100) {
    world_tick();
    ++falling;
  }
  ASSERT_EQ(w->state, 3) << "landed";
  EXPECT_EQ(w->pos.z, 128);
  EXPECT_EQ(w->flags & kThingHidden, kThingHidden);
  EXPECT_EQ(control(1).kills_of_player[0], 1);
  // The spells lie where it fell, for 200 to 289 turns; the slots remember their models.
  EXPECT_EQ(control(0).owned_spells[0], 0);
  EXPECT_EQ(control(0).owned_spells[3], 4);
  EXPECT_EQ(control(0).owned_spells[1], -1);
  EXPECT_EQ(control(0).bonus_spells[4], 1);
  // The scatter and the lying time come from the wizard's seed: x from the
  // seed as it is, y and the time each from one more step (both have
  // already lain one turn, since they come after the wizard in the tick).
  uint32_t time_seed = w->thing_seed, y_seed = seed_before(time_seed), x_seed = seed_before(y_seed);
  EXPECT_EQ(shield->health + 1, int32_t(200 + time_seed % 90));
  EXPECT_EQ(shield->pos.y, uint16_t(w->pos.y + int32_t(y_seed & 511) - 256));
  EXPECT_EQ(shield->pos.x, uint16_t(w->pos.x + int32_t(x_seed & 511) - 256));
  EXPECT_EQ(fire->health + 1, int32_t(200 + x_seed % 90)) << "the next spell's x takes the seed as this one left it";
  for (Thing* s : {fire, shield}) {
    EXPECT_GE(s->health, 200);
    EXPECT_LE(s->health, 289);
    EXPECT_EQ(s->state % 3, 1) << "lying";
    EXPECT_EQ(s->flags & kThingNotDrawn, 0u);
  }
  int graves = 0;
  for (int i = 1; i < kThingSlots; ++i)
    graves += thing_at(i)->thing_class == kClassEffect && thing_at(i)->model == 40 && thing_at(i)->state == 42;
  EXPECT_EQ(graves, 1);
  // It waits, grey, facing its killer, until the player asks to come back.
  for (int k = 0; k < 300; ++k) world_tick();
  EXPECT_EQ(w->state, 3);
  EXPECT_EQ(game_state->palette_effect, 7);
  EXPECT_EQ(control(1).kills_of_player[0], 1) << "counted once";
  queue_player_command(kCommandRebirth, 0);
  EXPECT_EQ(packet(0).command, kCommandRebirth);
  send(0, kCommandRespawn);
  apply_player_inputs();
  EXPECT_EQ(w->state, 0);
  EXPECT_EQ(w->health, 10000);
  // New spell things for the remembered models, carried and hidden; the
  // bonus mark comes back with them.
  for (int slot : {0, 3}) {
    Thing* s = thing_at(control(0).owned_spells[slot]);
    EXPECT_EQ(s->thing_class, kClassSpell) << slot;
    EXPECT_EQ(s->model, slot == 0 ? 0 : 4);
    EXPECT_EQ(s->state, 3 * s->model);
    EXPECT_EQ(s->spell_carrier(), thing_index(w));
    EXPECT_NE(s->flags & kThingNotDrawn, 0u);
    EXPECT_EQ(s->flags & 0x40000, slot == 3 ? 0x40000u : 0u);
  }
  EXPECT_EQ(control(0).owned_spells[1], 0);
}

// A dead wizard's player no longer steers it: its heading follows its killer,
// at most 22 a turn. Steered hard left while the killer circles it the other
// way (as a vulture circles a grave), it turns round and round to the right.
TEST_F(PlayerWizard, ADeadWizardFacesItsCirclingKillerWhateverItsPlayerSteers) {
  start(2);
  turn();
  Thing* w = wizard(0);
  Thing* killer = wizard(1);
  w->killer = thing_index(killer);
  w->health = -1;
  for (int k = 0; k < 100 && w->state != 3; ++k) turn();
  ASSERT_EQ(w->state, 3) << "landed";
  // The killer starts 300 ahead and goes round 16 a turn: the dead wizard
  // catches up 6 a turn, then keeps facing it.
  const uint16_t first = uint16_t((w->heading + 300) & 2047);
  int turned = 0, widest = 0;
  for (int k = 0; k < 600; ++k) {
    Position p = w->pos;
    move_by_angles(&p, uint16_t((first + 16 * k) & 2047), 0, 4096);
    move_thing(killer, p);
    packet(0).steer_x = -127;
    const uint16_t before = w->heading;
    turn();
    const int step = ((w->heading - before + 1024 + 2048) % 2048) - 1024;
    widest = std::max(widest, std::abs(step));
    turned += step;
  }
  EXPECT_NEAR(turned, 300 + 599 * 16, 2) << "it kept facing the killer";
  EXPECT_EQ(widest, 22);
  EXPECT_EQ(control(0).heading_accumulator, 0) << "the steering is dropped";
}

// Landing dead rebuilds the free stacks and then lowers the top of the
// recyclable stack by one; in a full world with nothing recyclable (no
// falling blast nor grave can be made) the stack stays empty, at -1.
TEST_F(PlayerWizard, LandingDeadNeverLowersAnEmptyRecyclableStack) {
  play(2);
  while (Thing* t = thing_alloc()) {
    t->thing_class = kClassInert13;
    t->flags &= ~kThingRecyclable;
  }
  Thing* w = wizard(0);
  w->health = -1;
  for (int k = 0; k < 200 && w->state != 3; ++k) world_tick();
  ASSERT_EQ(w->state, 3);
  EXPECT_EQ(world->recycle_top, -1);
  EXPECT_EQ(world->free_top, -1);
}

TEST_F(PlayerWizard, ADeadComputerWizardComesBackOnlyWithACastle) {
  start(3);
  turn();
  Thing* castle = make(kClassWizard, kCastleModel, 4, wizard(2)->pos);
  castle->pos.x = uint16_t(castle->pos.x + 3000);
  control(2).castle = thing_index(castle);
  control(2).ai_aggression = 255;  // the shortest wait: 32 turns
  for (int i : {1, 2}) {
    wizard(i)->health = -1;
    wizard(i)->state = 2;
  }
  int turns = 0;
  while (wizard(2)->state != 1 && turns < 200) {
    world_tick();
    ++turns;
  }
  EXPECT_EQ(player(1).joined, 0) << "no castle: the player leaves the game";
  EXPECT_EQ(wizard(1)->state, 3);
  EXPECT_EQ(wizard(2)->state, 1);
  EXPECT_GT(turns, 32);
  EXPECT_LT(turns, 60);
  EXPECT_EQ(uint16_t(wizard(2)->pos.x), uint16_t(castle->pos.x)) << "back at its castle";
}

TEST_F(PlayerWizard, WithoutAFreeThingForTheGraveTheLandingHappensOnce) {
  start(2);
  turn();
  Thing* w = wizard(0);
  w->killer = thing_index(wizard(1));
  hold_spell(0, 0, 0);
  while (Thing* t = thing_alloc()) {
    t->thing_class = kClassInert13;
    t->model = 0;
  }
  w->health = -1;
  for (int k = 0; k < 100; ++k) world_tick();
  EXPECT_EQ(w->state, 3);
  EXPECT_EQ(control(1).kills_of_player[0], 1);
  EXPECT_EQ(control(0).owned_spells[0], 0) << "the slot holds the model, not a thing";
}

TEST_F(PlayerWizard, TheStrongCheatGivesAMillionAtEveryRespawn) {
  player().cheat_value = kStrongWizardCheat;
  turn();
  EXPECT_EQ(wizard()->max_health, 1000000);
  EXPECT_EQ(wizard()->mana_total, 1000000);
  EXPECT_EQ(control().base_mana, 1000000);
  player().cheat_value = kStrongWizardCheat + 1;
  send(0, kCommandRespawn);
  apply_player_inputs();
  EXPECT_EQ(wizard()->max_health, 10000);
  EXPECT_EQ(wizard()->mana, 1000);
}

TEST_F(PlayerWizard, LevelStatisticsGiveAHundredForEveryEmptyBase) {
  turn();
  struct Case {
    const char* what;
    std::function<void()> setup;
    int spells, creatures, accuracy, mana, overall;
  } cases[] = {
      {"nothing to measure", [] {}, 100, 100, 100, 0, 0},
      {"halves and quarters", [] {
         world->stat_spells[0] = 2;
         world->stat_spells[1] = 1;
         hold_spell(0, 0, 0);
         rebuild_spell_index(wizard());
         world->stat_creatures = 10;
         control().creatures_killed = 4;
         control().shots_fired = 8;
         control().shots_hit = 2;
         control().effect_mana = 500;
       }, 50, 40, 25, 50, 41},
      {"at most a hundred", [] {
         world->stat_creatures = 10;
         control().creatures_killed = 20;
         control().effect_mana = 5000;
       }, 100, 100, 100, 100, 100},
      {"mana beyond 21 million", [] {
         control().effect_mana = 30000000;
         game_state->level_mana = 60000000;
       }, 100, 100, 100, 50, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& s : world->stat_spells) s = 0;
    world->stat_creatures = 0;
    WizardControl& k = control();
    k.creatures_killed = k.shots_fired = k.shots_hit = k.effect_mana = 0;
    for (auto& s : k.owned_spells) s = 0;
    rebuild_spell_index(wizard());
    game_state->level_mana = 1000;
    c.setup();
    tick_count = 500;
    k.start_tick = 120;
    compute_level_statistics();
    EXPECT_EQ(k.stats_spells, c.spells);
    EXPECT_EQ(k.creatures_killed, c.creatures);
    EXPECT_EQ(k.stats_accuracy, c.accuracy);
    EXPECT_EQ(k.stats_mana, c.mana);
    EXPECT_EQ(k.stats_overall, c.overall);
    EXPECT_EQ(k.start_tick, 380);
  }
  tick_count = 0;
  EXPECT_EQ(control().learned_spells[0], 1) << "a spell held when a level is won is learned";
  EXPECT_EQ(control().learned_spells[1], 0);
}

// A move into a cell of terrain class 256 slides along the nearer compass
// axis (the quarter turn below its heading, then the next), shortened by
// how far that axis lies off the move; with both blocked it is refused.
// Whatever happens the height is raised to the wizard's ground clearance.
TEST_F(PlayerWizard, AMoveIntoForbiddenGroundSlidesAlongTheNearerCompassAxis) {
  turn();
  Thing* w = wizard();
  const Position from = at(0x4080, 0x4080, 40);
  move_thing(w, from);
  auto cell = [](int x, int y) { return map_index((x & 0xFFFF) >> 8, (y & 0xFFFF) >> 8); };
  // A move of (200, -200): heading 256, between north (0) and east (512),
  // 282 long; either axis takes 282 x 256 / 512.
  const int north_y = from.y - 141, east_x = from.x + 141;
  struct Case {
    const char* what;
    bool target, north, east;  // which cells are forbidden
    int allowed;
    int x, y;                  // where the scratch position ends
  } cases[] = {
      {"open ground", false, false, false, 1, from.x + 200, from.y - 200},
      {"the target cell: along the quarter below, north", true, false, false, 1, from.x, north_y},
      {"north too: the next quarter, east", true, true, false, 1, east_x, from.y},
      {"both axes too: refused", true, true, true, 0, -1, -1},
      {"an open target is never slid", false, true, true, 1, from.x + 200, from.y - 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(terrain_type_map, 1, sizeof terrain_type_map);
    if (c.target) terrain_type_map[cell(from.x + 200, from.y - 200)] = 8;
    if (c.north) terrain_type_map[cell(from.x, north_y)] = 8;
    if (c.east) terrain_type_map[cell(east_x, from.y)] = 8;
    scratch_position = at(from.x + 200, from.y - 200, 40);
    EXPECT_EQ(slide_past_obstacle(w), c.allowed);
    if (c.allowed) {
      EXPECT_NEAR(int(uint16_t(scratch_position.x)), c.x, 1);
      EXPECT_NEAR(int(uint16_t(scratch_position.y)), c.y, 1);
      EXPECT_NE(terrain_class_bits(scratch_position), 0x100u);
    }
    EXPECT_EQ(scratch_position.z, ground_height_at(scratch_position) + w->params->min_height);
  }
  std::memset(terrain_type_map, 1, sizeof terrain_type_map);
}

// The local wizard's loop sound is of the ground under it after this turn's
// move: flying from land into water asks for the water's loop.
TEST_F(PlayerWizard, TheLoopSoundIsOfTheCellTheWizardFlewInto) {
  turn();
  Thing* w = wizard();
  WizardControl& c = control();
  static std::vector<int32_t> asked;
  asked.clear();
  const SoundRequests saved = sound_requests;
  sound_requests.play_sound_at = [](int32_t, int32_t, int32_t id) { asked.push_back(id); };
  sound_requests.stop_local_loop_sound = [](int32_t, int32_t, int32_t) {};
  sound_requests.music_fade_channels = [](int32_t) {};
  std::memset(terrain_type_map, 1, sizeof terrain_type_map);  // land
  terrain_type_map[map_index(0x40, 0x3F)] = 0;                // water one cell north
  move_thing(w, at(0x4080, 0x4010, 40));
  w->heading = 0;  // north: y falls
  c.heading_accumulator = c.pitch_accumulator = c.steer_x = c.steer_y = 0;
  c.flight_pitch = c.strafe_speed = c.push_speed = 0;
  w->speed = c.target_speed = 80;
  fly_wizard(w);
  sound_requests = saved;
  std::memset(terrain_type_map, 1, sizeof terrain_type_map);
  EXPECT_EQ(uint16_t(w->pos.y) >> 8, 0x3F);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), kSoundOverWater), 1);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), kSoundOverLand), 0);
}

// A latched thing pulls: the wizard moves toward it by (distance - rest
// distance) / (1024 / H), H being 3/2 of its top speed, within -H .. H, and
// turns toward it by at most 130; the tether ends at 5120, at the thing's
// death or after 1000 turns, the pull of that turn still made.
TEST_F(PlayerWizard, ATetherPullsByTheStretchBeyondItsRestDistance) {
  turn();
  Thing* w = wizard();
  WizardControl& c = control();
  struct Case {
    int distance, rest;
    int turns;
    int32_t health;
    int pull;    // along +x, toward the thing
    bool kept;
  } cases[] = {
      {2048, 1600, 0, 100, (2048 - 1600) / 8, true},
      {3000, 1024, 0, 100, 120, true},  // at most H = 80 x 3 / 2
      {1200, 2000, 0, 100, -100, true}, // nearer than its rest: pushed away
      {2000, 2000, 5, 100, 0, true},
      {5200, 3000, 0, 100, 120, false}, // too far: let go after this pull
      {2048, 1600, 0, -1, 56, false},   // the thing died
      {2048, 1600, 1000, 100, 56, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.distance << " rest " << k.rest << " turns " << k.turns);
    const Position from = at(0x4000, 0x4000, 300);
    move_thing(w, from);
    w->heading = 0;
    w->pitch = 0;
    w->speed = 0;
    c.target_speed = 0;
    c.strafe_speed = c.push_speed = 0;
    c.steer_x = c.steer_y = 0;
    c.heading_accumulator = c.pitch_accumulator = 0;
    Thing* t = make(kClassCreature, 1, 0, at(from.x + k.distance, from.y, 300));
    t->health = k.health;
    c.tether_thing = thing_index(t);
    c.tether_distance = k.rest;
    c.tether_turns = int16_t(k.turns);
    fly_wizard(w);
    EXPECT_NEAR(int16_t(uint16_t(w->pos.x - from.x)), k.pull, 1);
    EXPECT_EQ(w->pos.y, from.y);
    EXPECT_EQ(w->heading, 130) << "turned toward it by at most 130";
    EXPECT_EQ(c.tether_thing != 0, k.kept);
    EXPECT_EQ(c.tether_turns, k.kept ? k.turns + 1 : 1);
    delete_thing(t);
    c.tether_thing = 0;
  }
}

}  // namespace

}  // namespace flight
