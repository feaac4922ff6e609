// The game screen's pages and the HUD's panels, icons, messages and tables
// over the fixed world of the fixture, in both resolutions.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "flight/core/player_input.h"
#include "flight/frontend/tests/hud_fixture.h"
#include "flight/render/drawing_tables.h"

namespace flight {
namespace hud_test {
namespace {

using GameScreen = HudTest;

TEST_F(GameScreen, GoldenPagesInBothResolutions) {
  for (bool hi : {false, true}) {
    SCOPED_TRACE(hi ? "640 x 480" : "320 x 200");
    const std::string res = hi ? "_640" : "_320";
    use_hud_resolution(hi);
    last_screen_kind = 0;
    landscape_test::frame_area->fill(0);
    PlayerRecord& p = local_player();

    p.interface_page = 0;
    draw_game_screen();
    expect_golden_hud("flight" + res);

    // The help page entered from the map page starts from a cleared frame.
    last_screen_kind = 2;
    p.interface_page = 1;
    draw_game_screen();
    expect_golden_hud("help" + res);

    // The spell grid, the pointer over the second cell (the revealing spell's
    // place is the 18th: the second is the possession spell, not owned),
    // then over the fireball's.
    p.interface_page = 2;
    pointer_x = 384 + 64 + 10;
    pointer_y = int16_t((hi ? 194 : 162) + 10);
    draw_game_screen();
    pointer_x = 384 + 10;
    draw_game_screen();
    EXPECT_EQ(game_state->hovered_spell, 0);
    expect_golden_hud("spells" + res);

    // The map page with the score table, the revealing spell recharging,
    // entered from the flight view.
    last_screen_kind = 0;
    spells[1]->countdown = 40;
    p.interface_page = 4;
    pointer_x = 300;
    pointer_y = 400;
    draw_game_screen();
    spells[1]->countdown = 0;
    expect_golden_hud("map" + res);
  }
}

}  // namespace
}  // namespace hud_test
}  // namespace flight

namespace flight {
namespace hud_test {
namespace {

using GameScreenCases = HudTest;

constexpr uint8_t kMark = 0x77;

TEST_F(GameScreenCases, ThePagesClearTheFrameWhenTheirRulesSay) {
  struct Case {
    const char* name;
    int page;
    int last_kind, last_size, size;
    bool cleared;
  } cases[] = {
      {"flight view smaller than full, every frame", 0, 0, 39, 39, true},
      {"chat entry as the flight view", 3, 0, 39, 39, true},
      {"help from the flight view at the same size draws over it", 1, 0, 39, 39, false},
      {"help from the spell grid or map", 1, 2, 39, 39, true},
      {"help after a change of view size", 1, 0, 40, 39, true},
      {"map page from the flight view", 4, 0, 39, 39, true},
      {"map page again", 4, 2, 39, 39, false},
      {"spell grid, every frame", 2, 2, 39, 39, true},
  };
  for (bool hi : {false, true}) {
    use_hud_resolution(hi);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (hi ? " 640" : " 320"));
      landscape_test::frame_area->fill(kMark);
      world->view_size = uint8_t(c.size);
      last_screen_kind = uint8_t(c.last_kind);
      last_view_size = uint8_t(c.last_size);
      local_player().interface_page = uint8_t(c.page);
      draw_game_screen();
      // The bottom-left corner: the border of a view of size 39, below the map.
      EXPECT_EQ(pixel(0, screen_height - 1), c.cleared ? 0 : kMark);
      EXPECT_EQ(last_screen_kind, c.page == 2 || c.page == 4 ? 2 : 0);
      if (c.page != 2 && c.page != 4) {
        EXPECT_EQ(last_view_size, c.size);
      }
    }
  }
}

TEST_F(GameScreenCases, ADyingWizardOrAPlaybackShowsTheBareView) {
  // The view smooths its slope from frame to frame: each frame starts level.
  view_slope_x = view_slope_y = 0;
  set_view_window(40);
  const CameraView& v = local_player().camera_views[0];
  draw_view(frame(), uint16_t(v.x), uint16_t(v.y), v.heading, v.z + 128, v.horizon, v.roll, v.zoom);
  const std::string bare = frame_digest();
  struct Case {
    const char* name;
    int32_t health;
    uint8_t flags0;
    bool bare;
  } cases[] = {{"alive", 800, 0, false}, {"dying", -1, 0, true}, {"playback", 800, kFlags0Playback, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wizard->health = c.health;
    game_state->flags0 = c.flags0;
    game_state->message_state = 0;
    view_slope_x = view_slope_y = 0;
    draw_game_screen();
    EXPECT_EQ(frame_digest() == bare, c.bare);
  }
}

TEST_F(GameScreenCases, BlinkingFollowsTheTurnCounterNotTheFrames) {
  world->hud_radar = 0;
  world->hud_icons = 0;
  local_player().chat_lines[1].timer = 0;
  game_state->flags0 = kFlags0Recording;
  const uint8_t red = colour_lookup[3840];
  // "MOVIE: 0" on two turns, off two turns; the same turn draws the same.
  for (int turn = 0; turn < 8; ++turn) {
    local_player().turn_counter = turn;
    for (int frame_of_turn = 0; frame_of_turn < 2; ++frame_of_turn) {
      draw_game_screen();
      EXPECT_EQ(count_colour(red, 0, 0, 60, 8) > 0, (turn & 2) != 0) << "turn " << turn;
    }
  }
  // A highlighted panel frame shows, and counts down, only on turns whose
  // blink phase 1 is set.
  world->hud_icons = 1;
  WizardControl& c = local_player().wizard_control;
  for (int phase : {0, 1, 0, 1}) {
    c.castle_hit_flash = 4;
    game_state->blink_phase[1] = uint8_t(phase);
    draw_game_screen();
    EXPECT_EQ(int(c.castle_hit_flash), phase ? 3 : 4);
  }
}

TEST_F(GameScreenCases, BalloonsShownByCastleLevel) {
  Thing* third = make(kClassWizard, kBalloonModel, 0, at(kCameraX + 0x0900, kCameraY + 0x0900));
  third->owner = int16_t(thing_index(wizard));
  local_player().wizard_control.balloons[2] = thing_index(third);
  for (Thing* b : {balloons[0], balloons[1], third}) {
    b->max_health = 100;
    b->health = 100;
  }
  const struct {
    int level, bars;
  } cases[] = {{1, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 0}};
  const int x = 2 + 128 + 126 + 58 + 2;  // inside the balloon panel's health bars
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    castle->castle_level() = int16_t(c.level);
    draw_game_screen();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pixel(x, 12 + 2 * i) == 123, i < c.bars) << "balloon " << i;
  }
}

TEST_F(GameScreenCases, ANetworkGameShowsNoTargetMarkers) {
  game_state->blink_phase[2] = 1;
  const uint8_t marker = player_colours[0][1];
  const int castle_marker = 130 + 58 + 60 * 64 / 100, wizard_marker = 382 + 58 + 60 * 64 / 100;
  for (bool network : {false, true}) {
    game_state->flags0 = network ? kFlags0NetworkGame : 0;
    draw_game_screen();
    for (int x : {castle_marker, wizard_marker})
      for (int y : {26, 38}) EXPECT_EQ(pixel(x, y) == marker, !network) << x << "," << y;
  }
}

TEST_F(GameScreenCases, TheSpellGridHoversOwnedAffordableSpells) {
  local_player().interface_page = 2;
  struct Case {
    const char* name;
    int cell;  // -1: outside the grid
    int hovered;
  } cases[] = {{"fireball", 0, 0},           {"possession, not owned", 1, -1},
               {"ground wave, too little castle mana", 8, -1}, {"revealing spell", 17, 17},
               {"outside", -1, -1}};
  for (bool hi : {false, true}) {
    use_hud_resolution(hi);
    const int top = hi ? 194 : 162, hc = hud_height(kHudCellReady);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      pointer_x = int16_t(c.cell < 0 ? 100 : 384 + 64 * (c.cell % 4) + 20);
      pointer_y = int16_t(c.cell < 0 ? 100 : top + hc * (c.cell / 4) + 10);
      draw_game_screen();
      EXPECT_EQ(game_state->hovered_spell, c.hovered);
    }
  }
  // With a joystick a cell under the pointer that cannot be taken is outlined.
  pointer_x = 384 + 64 + 20;
  pointer_y = 194 + 10;
  const uint8_t white = colour_lookup[4095];
  for (uint8_t joystick : {0, 1}) {
    joystick_present = joystick;
    draw_game_screen();
    EXPECT_EQ(count_colour(white, 384 + 64, 194, 384 + 128, 195) > 40, joystick == 1);
  }
}

TEST_F(GameScreenCases, TheScoreTableOfPlayersZeroAndSevenStaysOnTheScreen) {
  world->player_count = 8;
  world->players[1].joined = 0;
  world->players[7].joined = 1;
  name_player(7, "Cato");
  for (bool hi : {false, true}) {
    SCOPED_TRACE(hi ? "640" : "320");
    use_hud_resolution(hi);
    landscape_test::frame_area->fill(kMark);
    draw_score_table();
    const int k = hi ? 1 : 2;
    const int x0 = (640 - (128 + 2 * 48)) / 2 / k;  // pixels left of the table
    for (int y = 0; y < screen_height; ++y) EXPECT_EQ(count_colour(kMark, 0, y, x0, y + 1), x0) << "line " << y;
    const uint8_t* f = frame();
    EXPECT_TRUE(std::all_of(f + screen_width * screen_height, f + landscape_test::frame_area->size(),
                            [](uint8_t p) { return p == kMark; }))
        << "written past the screen";
    EXPECT_GT(count_colour(player_colours[0][0], 0, 0, screen_width, screen_height), 0);
  }
}

TEST_F(GameScreenCases, TheCreditsRollShowsEachBlockFiftyFramesWhilePlayingBack) {
  world->hud_radar = 0;
  game_state->flags0 = kFlags0Playback;
  game_state->message_state = 3;
  game_state->message_timer = 2;
  draw_game_screen();  // the wait: timer 1
  EXPECT_EQ(int(game_state->message_state), 3);
  std::set<int> blocks;  // the first lines of the blocks shown
  int frames = 0;
  const uint8_t white = colour_lookup[4095];
  do {
    draw_game_screen();
    ++frames;
    if (game_state->message_state == 1) blocks.insert(game_state->message_word);
    EXPECT_GT(count_colour(white, 0, 0, 160, 12), 0) << "frame " << frames << ": the block's heading";
  } while (game_state->message_state != 3 && frames < 2000);
  EXPECT_EQ(frames, 24 * 50) << "24 blocks of fifty frames";
  EXPECT_EQ(blocks.size(), 24u);
  EXPECT_EQ(int(game_state->message_timer), 200);
  draw_game_screen();
  EXPECT_EQ(count_colour(white, 0, 0, 160, 12), 0) << "then the screen stays free";
}

// The roll's table: 24 blocks of a heading and up to 15 names, each ended by
// a "!" line, 111 lines in all before the "#" that ends the table.
TEST(CreditsRoll, TwentyFourBlocksOfOneToSixteenLinesInOneHundredAndElevenLines) {
  int lines = 0, blocks = 0, in_block = 0;
  std::vector<int> sizes;
  for (; credits_lines[lines][0] != '#'; ++lines) {
    if (credits_lines[lines][0] == '!') {
      sizes.push_back(in_block);
      ++blocks;
      in_block = 0;
    } else {
      ++in_block;
    }
  }
  EXPECT_EQ(lines, 111);
  EXPECT_EQ(blocks, 24);
  EXPECT_EQ(in_block, 0) << "the last block is ended by its \"!\"";
  for (int n : sizes) {
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 16);
  }
  EXPECT_EQ(*std::min_element(sizes.begin(), sizes.end()), 1);
  EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 16);
}

// The longest block, a heading and fifteen names, fits the screen: its last
// line is drawn, below the one before it.
TEST_F(GameScreenCases, TheLongestCreditsBlockFitsTheScreen) {
  int first = 0;
  for (int at = 0, start = 0, n = 0; credits_lines[at][0] != '#'; ++at) {
    if (credits_lines[at][0] == '!') {
      if (n == 16) first = start;
      start = at + 1;
      n = 0;
    } else {
      ++n;
    }
  }
  ASSERT_GT(first, 0);
  world->hud_radar = 0;
  game_state->flags0 = kFlags0Playback;
  game_state->message_state = 3;
  game_state->message_timer = 100;
  draw_game_screen();
  std::vector<uint8_t> plain(screen_buffer->get(), screen_buffer->get() + screen_width * screen_height);
  game_state->message_state = 1;
  game_state->message_word = uint16_t(first);
  game_state->message_timer = 50;
  draw_game_screen();
  // The names are black: fifteen bands of rows turned black, one a line,
  // all on the screen.
  const uint8_t black = colour_lookup[0];
  int bands = 0;
  bool in_band = false;
  for (int y = 0; y < screen_height; ++y) {
    bool inked = false;
    for (int x = 0; x < screen_width / 2 && !inked; ++x)
      inked = screen_buffer->get()[y * screen_width + x] == black && plain[size_t(y * screen_width + x)] != black;
    bands += inked && !in_band;
    in_band = inked;
  }
  EXPECT_EQ(bands, 15);
}

// The HUD font is drawn at one size in both resolutions: the help page's
// lines all fit 320 x 200 with a letter's room to spare at the right, and a
// chat line of the longest name and 63 letters fits 640 across.
TEST_F(GameScreenCases, TheHelpPageAndAFullChatLineFitTheScreen) {
  PlayerRecord& p = local_player();
  world->hud_radar = 0;
  world->hud_icons = 0;
  for (ChatLine& c : p.chat_lines) c.timer = 0;
  const auto rows = [] { return std::vector<uint8_t>(screen_buffer->get(), screen_buffer->get() + screen_width * screen_height); };
  // Bands of rows where `after` turned pixels to `ink`, and the rightmost such pixel.
  const auto measure = [](const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, uint8_t ink, int& bands,
                          int& last_row, int& right) {
    bands = 0;
    last_row = right = -1;
    bool in_band = false;
    for (int y = 0; y < screen_height; ++y) {
      bool changed = false;
      for (int x = 0; x < screen_width; ++x)
        if (after[size_t(y * screen_width + x)] == ink && before[size_t(y * screen_width + x)] != ink) {
          changed = true;
          right = std::max(right, x);
        }
      bands += changed && !in_band;
      in_band = changed;
      if (changed) last_row = y;
    }
  };
  for (bool hi : {false, true}) {
    SCOPED_TRACE(hi ? "640 x 480" : "320 x 200");
    use_hud_resolution(hi);
    last_screen_kind = 0;
    p.interface_page = 0;
    draw_game_screen();
    const std::vector<uint8_t> view = rows();
    p.interface_page = 1;
    draw_game_screen();
    int bands = 0, last_row = 0, right = 0;
    measure(view, rows(), colour_lookup[4095], bands, last_row, right);
    EXPECT_EQ(bands, 22) << "every line with text, Good Luck! the last";
    EXPECT_LT(last_row, screen_height - 1);
    EXPECT_LT(right, screen_width - 5);
  }
  const int me = int(p.player_index);
  name_player(me, "Abcdefghij");
  p.interface_page = 0;
  draw_game_screen();
  const std::vector<uint8_t> view = rows();
  std::memset(p.chat_lines[me].text, 'W', 63);
  p.chat_lines[me].text[63] = 0;
  p.chat_lines[me].kind = 3;
  p.chat_lines[me].timer = 50;
  draw_game_screen();
  int bands = 0, last_row = 0, right = 0;
  measure(view, rows(), colour_lookup[3840], bands, last_row, right);
  EXPECT_EQ(bands, 1);
  EXPECT_GT(right, 132 + 70 * 4);
  EXPECT_LT(right, screen_width - 5);
}

TEST_F(GameScreenCases, ChatLinesCountDownWhileShownAndTheTypedLineStays) {
  PlayerRecord& p = local_player();
  p.chat_lines[0] = ChatLine{};
  std::strcpy(p.chat_lines[0].text, "hi");
  p.chat_lines[0].kind = 1;
  p.chat_lines[0].timer = 7;
  p.chat_lines[1].kind = 0;
  p.chat_lines[1].timer = 2;
  for (int frame = 0; frame < 4; ++frame) draw_game_screen();
  EXPECT_EQ(int(p.chat_lines[0].timer), 7);
  EXPECT_EQ(int(p.chat_lines[1].timer), 0);
}

}  // namespace
}  // namespace hud_test
}  // namespace flight
