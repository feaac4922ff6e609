// A play of the generated boards: its panel, the pointer, keys and the
// demonstration's stream, the commands, the piece moves and the throw.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/devices/keyboard.h"
#include "platform/devices/mouse.h"
#include "platform/devices/sound_devices.h"
#include "platform/devices/vga.h"
#include "platform/machine/memory.h"
#include "puzzle/asset_files.h"
#include "puzzle/board_model.h"
#include "puzzle/command_handlers.h"
#include "puzzle/fm_music.h"
#include "puzzle/keyboard_isr.h"
#include "puzzle/main_loop.h"
#include "puzzle/piece_moves.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/sb_effects.h"
#include "puzzle/scramble.h"
#include "puzzle/tests/puzzle_fixture.h"
#include "tools/ztxb/ztxb_media.h"

namespace ztxb_test {
namespace {

using ztxb::PlayState;

class PlayTest : public PuzzleTest {
 protected:
  PlayState play;

  // The game's start-up as far as a play needs it, then a play of `board`.
  void start(int board, int mode = ztxb::kModeNew) {
    ztxb::PuzzleState& p = state();
    for (auto* b : {&p.draw_buffer, &p.id_buffer, &p.save_buffer})
      *b = static_cast<uint8_t*>(crt::calloc(1, 128000));
    int16_t w, h;
    uint8_t* strip;
    ztxb::read_misc_bitmap(ztxb::kMiscDigitStrip, &strip, &w, &h);
    p.digit_strip = strip;
    p.digit_strip_width = w;
    p.digit_strip_height = h;
    ztxb::read_panel_images();
    ztxb::init_mouse();
    ztxb::install_key_isr();
    p.camera_step = 100;
    p.distance_step = 16 * kOne;
    p.creatures_shown = 1;
    p.ground_view = 1;
    p.span_filler = 1;
    load(board);
    p.current_level = int16_t(board);
    ztxb::begin_play(mode, play);
  }

  // A key press waiting for the game, as the keyboard handler leaves it.
  void press(uint8_t scan) {
    ztxb::clear_key_buffer();
    ztxb::keys.key_mailbox[ztxb::keys.mailbox_head] = scan;
    ztxb::keys.mailbox_head = uint8_t(ztxb::keys.mailbox_head + 1);
  }

  void mouse(int x, int y, uint8_t buttons) {
    pc::mouse().move_to(x, y);
    pc::mouse().set_buttons(buttons);
    run_for_ms(30);
  }

  std::vector<ztxb::SceneVertex> vertices(int o) {
    const ztxb::SceneObject& ob = object(o);
    return std::vector<ztxb::SceneVertex>(ob.vertices.get(), ob.vertices.get() + ob.vertex_count);
  }
  static bool same(const std::vector<ztxb::SceneVertex>& a, const std::vector<ztxb::SceneVertex>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
  }

  // The character a 7 x 7 glyph of the panel shows at (x, y), or '?'.
  char panel_char(int x, int y) {
    const ztxb::PuzzleState& p = state();
    uint8_t cell[49];
    for (int r = 0; r < 7; ++r) pc::vga_read(cell + r * 7, ztxb::kScreen + uint32_t((y + r) * 320 + x), 7);
    for (int g = 0; g < 11; ++g) {
      bool match = true;
      for (int r = 0; r < 7 && match; ++r)
        match = std::memcmp(cell + r * 7, p.digit_strip.get() + r * p.digit_strip_width + g * 7, 7) == 0;
      if (match) return char('0' + g);
    }
    return '?';
  }
  std::string panel_text(int x, int y, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += panel_char(x + 7 * i, y);
    return s;
  }

  int slot_of(int piece) { return state().piece_slot[piece]; }
};

TEST_F(PlayTest, TheClockRollsSecondsIntoMinutesAndMinutesIntoHours) {
  start(1);
  struct Case {
    int h, m, s;
    const char* shown;
  } cases[] = {{0, 0, 0, "00:00:01"}, {0, 0, 59, "00:01:00"}, {0, 59, 59, "01:00:00"}, {9, 59, 59, "10:00:00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    state().elapsed_hours = int16_t(c.h);
    state().elapsed_minutes = int16_t(c.m);
    state().elapsed_seconds = int16_t(c.s);
    pc::poke32(pc::kBdaTickCount, 0);
    state().last_second_value = 70;
    ztxb::update_clock(play);
    EXPECT_FALSE(play.second_ticked);  // the first reading only samples
    pc::poke32(pc::kBdaTickCount, 19);  // the next second of the BIOS clock
    ztxb::update_clock(play);
    EXPECT_TRUE(play.second_ticked);
    ztxb::draw_elapsed_time();
    EXPECT_EQ(panel_text(24, 193, 8), c.shown);
  }
}

// Two digits up to 99 and three at 100, each case on the panel as the play
// began: the third cell shows no digit unless the text has one.
TEST_F(PlayTest, ThePercentageShowsTwoDigitsUpToAHundred) {
  start(1);
  uint8_t panel[7][21];
  for (int r = 0; r < 7; ++r) pc::vga_read(panel[r], ztxb::kScreen + uint32_t((193 + r) * 320 + 224), 21);
  ASSERT_EQ(panel_text(224, 193, 3), "00?");
  struct Case {
    float fraction;
    const char* shown;
  } cases[] = {{0.0f, "00?"}, {0.05f, "05?"}, {0.09f, "09?"}, {0.1f, "10?"}, {0.5f, "50?"}, {1.0f, "100"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    for (int r = 0; r < 7; ++r) pc::vga_write(ztxb::kScreen + uint32_t((193 + r) * 320 + 224), panel[r], 21);
    state().solved_fraction = c.fraction;
    ztxb::draw_percent_solved();
    EXPECT_EQ(panel_text(224, 193, 3), c.shown);
  }
}

TEST_F(PlayTest, ButtonsAreDisabledByTheirRulesAndShowTheirDisabledPicture) {
  start(1);
  ztxb::PuzzleState& p = state();
  struct Case {
    const char* what;
    int elevation;
    int32_t distance;
    int gauge;
    int button, state;
  } cases[] = {
      {"nearest", 300, 144 * kOne, 170, 8, 2},   {"not yet nearest", 300, 145 * kOne, 170, 8, 0},
      {"farthest", 300, 1500 * kOne, 170, 9, 2}, {"on the floor", 0, 700 * kOne, 170, 11, 2},
      {"overhead", 900, 700 * kOne, 170, 10, 2}, {"gauge at its top", 300, 700 * kOne, 162, 22, 2},
      {"gauge at its bottom", 300, 700 * kOne, 175, 23, 2}, {"gauge between", 300, 700 * kOne, 170, 23, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.orbit_elevation = uint16_t(c.elevation);
    p.camera_distance = c.distance;
    p.gauge_row = int16_t(c.gauge);
    ztxb::update_button_states(play);
    const ztxb::PanelButton& b = ztxb::panel_buttons[c.button];
    EXPECT_EQ(b.state, c.state);
    if (c.state == 2 && b.image[2]) {
      int w = b.x2 - b.x1 + 1;
      std::vector<uint8_t> row(static_cast<size_t>(w));
      pc::vga_read(row.data(), ztxb::kScreen + uint32_t((b.y1 + 2) * 320 + b.x1), uint32_t(w));
      for (int x = 0; x < w; ++x)
        if (uint8_t v = b.image[2].get()[2 * w + x]) {
          EXPECT_EQ(row[size_t(x)], v) << x;
        }
    }
  }
  // Board 1's pieces turn by script 1 only; a piece in no slot cannot drop.
  EXPECT_EQ(ztxb::panel_buttons[14].state, 0);
  EXPECT_EQ(ztxb::panel_buttons[16].state, 2);
  EXPECT_EQ(ztxb::panel_buttons[18].state, 2);
  EXPECT_EQ(ztxb::panel_buttons[7].state, 2);
  EXPECT_EQ(ztxb::panel_buttons[5].state, 2);  // one piece of each kind: nothing to exchange with
}

TEST_F(PlayTest, KeysGiveTheirCommands) {
  start(1);
  struct Case {
    uint8_t scan;
    int command;
  } cases[] = {
      {1, 100},  {3, 11},  {80, 11}, {5, 12},  {75, 12}, {7, 13},  {77, 13}, {8, 9},   {71, 9},  {9, 10},
      {72, 10},  {10, 8},  {73, 8},  {14, 7},  {82, 7},  {15, 90}, {20, 90}, {16, 14}, {17, 16}, {18, 15},
      {19, 22},  {24, 6},  {57, 6},  {26, 2},  {79, 2},  {27, 3},  {81, 3},  {28, 4},  {76, 4},  {30, 18},
      {31, 17},  {32, 19}, {33, 23}, {47, 70}, {48, 71}, {59, 75}, {62, 78}, {74, 0},  {78, 1},  {44, -1},
  };
  for (const Case& c : cases) {
    press(c.scan);
    EXPECT_EQ(ztxb::key_command(play), c.command) << int(c.scan);
  }
}

// V and B (commands 70 and 71) turn the music up and down by 0.05, stopping
// at nothing and at full, and the volume the voices play at follows.
TEST_F(PlayTest, VAndBStepTheMusicVolumeBetweenNothingAndFull) {
  put("CONFIG.DAT", ztxb_data::config_dat());
  ztxb::read_config(&state().config);
  ztxb::init_fm_music();
  ASSERT_TRUE(ztxb::fm_music_available());
  start(1);
  struct Case {
    int32_t before;
    uint8_t key;
    int command;
    int32_t after;
  } cases[] = {
      {kOne / 2, 47, 70, kOne / 2 + 3277}, {kOne / 2, 48, 71, kOne / 2 - 3277}, {kOne - 1000, 47, 70, kOne},
      {kOne, 47, 70, kOne},                {1000, 48, 71, 0},                   {0, 48, 71, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.key));
    state().music_volume = c.before;
    press(c.key);
    const int command = ztxb::read_command(play);
    EXPECT_EQ(command, c.command);
    ztxb::execute_command(command, play);
    EXPECT_EQ(state().music_volume, c.after) << c.before;
    EXPECT_EQ(ztxb::music_working_volume(), c.after) << c.before;
  }
  ztxb::stop_music();
}

TEST_F(PlayTest, TheOverlayKeysMoveTheRowAndEnterOrEscChooseIt) {
  start(0, ztxb::kModeDemo);
  struct Case {
    uint8_t scan;
    int row, pending;
  } cases[] = {
      {38, 1, -1}, {35, 2, -1}, {16, 3, -1}, {49, 0, -1}, {72, 3, -1},  // N L H Q; up from 0 wraps to 3
      {80, 0, -1}, {77, 1, -1}, {75, 0, -1}, {28, 0, 0},  {1, 3, 3},    // down wraps to 0; Enter; Esc: QUIT
      {17, 3, -1},                                                        // any other key is ignored
  };
  for (const Case& c : cases) {
    press(c.scan);
    EXPECT_EQ(ztxb::key_command(play), -1);
    EXPECT_EQ(state().overlay_row, c.row) << int(c.scan);
    EXPECT_EQ(play.pending_row, c.pending) << int(c.scan);
  }
}

TEST_F(PlayTest, AnOverlayMenuThatReturnsWithTheButtonHeldDoesNotOpenAgain) {
  start(0, ztxb::kModeDemo);
  mouse(20, 50, 1);  // pressed on the HELP row and held
  ztxb::pointer_command(play);
  EXPECT_EQ(play.pending_row, 2);
  press(1);                         // Esc, waiting for the help menu
  ztxb::execute_command(-1, play);  // the help menu runs and comes back
  EXPECT_EQ(play.pending_row, -1);
  ztxb::pointer_command(play);      // still held: no new press
  EXPECT_EQ(play.pending_row, -1);
  mouse(20, 50, 0);
}

TEST_F(PlayTest, TheHighlightPulsesBy32Over16FramesAndBack) {
  start(1);
  const uint8_t* entry = state().palette + 252 * 3;
  std::vector<uint8_t> start_colours(entry, entry + 12);
  for (int frame = 0; frame < 16; ++frame) ztxb::pulse_highlight_colours(play);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(entry[i], uint8_t(start_colours[size_t(i)] + 32)) << i;
  for (int frame = 0; frame < 16; ++frame) ztxb::pulse_highlight_colours(play);
  EXPECT_EQ(std::vector<uint8_t>(entry, entry + 12), start_colours);
}

TEST_F(PlayTest, TheDemonstrationThrowsAsRecordedWhateverTheClock) {
  std::vector<std::vector<ztxb::SceneVertex>> landed;
  for (int ms : {0, 1700}) {
    reboot();
    play = PlayState{};
    run_for_ms(ms);
    start(0, ztxb::kModeDemo);
    landed.push_back(vertices(0));
    auto more = vertices(1);
    landed.back().insert(landed.back().end(), more.begin(), more.end());
  }
  ASSERT_EQ(landed[0].size(), landed[1].size());
  for (size_t v = 0; v < landed[0].size(); ++v)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(landed[0][v].world[k], landed[1][v].world[k]) << v;
}

// The record's throw direction of a piece holds sx, a middle word and sz: the
// piece flies along the view's x by sx and along its z by sz, and the middle
// word is never read. Each case flips one field of both thrown pieces against
// the first throw and compares where the pieces came down.
TEST_F(PlayTest, TheDemonstrationThrowsAlongXBySxAndAlongZBySz) {
  using Direction = std::array<int16_t, 3>;  // sx, the middle word, sz
  struct Landing {
    std::array<double, 3> at[2];
    double x_axis[3], z_axis[3];  // the view's x and z in the world, as the throw used them
  };
  auto throw_with = [&](const Direction& first, const Direction& second) {
    Bytes misc = get("MISC.DAT");
    const uint32_t entry = *reinterpret_cast<const pc::U32*>(&misc[4 * ztxb::kMiscDemoRecord]);
    if (misc.size() < entry + 4 + sizeof(ztxb::DemoRecord)) throw std::runtime_error("no demonstration record");
    auto& record = *reinterpret_cast<ztxb::DemoRecord*>(misc.data() + entry + 4);
    for (int k = 0; k < 3; ++k) {
      record.throw_direction[0][k] = first[size_t(k)];
      record.throw_direction[1][k] = second[size_t(k)];
    }
    put("MISC.DAT", misc);
    reboot();
    play = PlayState{};
    start(0, ztxb::kModeDemo);
    Landing l;
    for (int piece = 0; piece < 2; ++piece)
      for (int k = 0; k < 3; ++k) l.at[piece][size_t(k)] = object(piece).position[k] / double(kOne);
    const double yaw = state().yaw * M_PI / 1800, pitch = state().pitch * M_PI / 1800;
    const double x_axis[3] = {std::cos(yaw), 0, std::sin(yaw)};
    const double z_axis[3] = {-std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    std::copy(x_axis, x_axis + 3, l.x_axis);
    std::copy(z_axis, z_axis + 3, l.z_axis);
    return l;
  };
  const Direction first{-1, 2, 1}, second{1, -2, -1};
  const Landing recorded = throw_with(first, second);
  struct Case {
    const char* what;
    Direction first, second;
    bool x_moves, z_moves;  // the landing moves back along the view's x, or z, against the recorded throw
  } cases[] = {
      {"other middle words", {-1, -7, 1}, {1, 5, -1}, false, false},
      {"sz flipped", {-1, 2, -1}, {1, -2, 1}, false, true},
      {"sx flipped", {1, 2, 1}, {-1, -2, -1}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Landing l = throw_with(c.first, c.second);
    for (int piece = 0; piece < 2; ++piece) {
      SCOPED_TRACE(piece);
      const Direction& was = piece == 0 ? first : second;
      double along_x = 0, along_z = 0;  // the recorded landing less this one, along the view's axes
      for (int k = 0; k < 3; ++k) {
        double d = recorded.at[piece][size_t(k)] - l.at[piece][size_t(k)];
        along_x += d * recorded.x_axis[k];
        along_z += d * recorded.z_axis[k];
      }
      // A flight covers some hundred units each way (less where the play's
      // bounds stop it); flipped, it lands that far back the other way.
      auto expect_back = [](const char* axis, double along, bool moves) {
        if (moves) {
          EXPECT_GT(along, 50.0) << axis;
        } else {
          EXPECT_NEAR(along, 0, 0.5) << axis;
        }
      };
      expect_back("x", along_x * was[0], c.x_moves);
      expect_back("z", along_z * was[2], c.z_moves);
      if (!c.x_moves && !c.z_moves) {
        EXPECT_EQ(l.at[piece], recorded.at[piece]);
      }
    }
  }
}

TEST_F(PlayTest, AHiddenCombinationStepsOnlyToAPuzzleThatExists) {
  start(1);
  ztxb::keys.key_down[29] = ztxb::keys.key_down[56] = 1;  // Ctrl and Alt
  press(25);                                              // P: level 1 has no puzzle before it
  EXPECT_EQ(ztxb::key_command(play), -1);
  EXPECT_FALSE(play.done);
  state().current_level = 0;
  press(49);  // N
  EXPECT_EQ(ztxb::key_command(play), -1);
  EXPECT_TRUE(play.done);
  EXPECT_EQ(play.result, ztxb::kResultNext);
}

TEST_F(PlayTest, ARightPressIsPlacingAndAHeldLeftButtonRepeatsOnlyWhatMayRepeat) {
  start(1);
  mouse(258, 181, 2);  // right, over the next-piece button
  EXPECT_EQ(ztxb::pointer_command(play), 4);
  mouse(258, 181, 0);
  EXPECT_EQ(ztxb::pointer_command(play), -1);
  // Held on an orbit button: every frame.
  mouse(180, 170, 1);
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(ztxb::pointer_command(play), 13) << frame;
  mouse(180, 170, 0);
  ztxb::pointer_command(play);
  // Held on the next-piece button: once, since its command sets the latch.
  mouse(258, 181, 1);
  EXPECT_EQ(ztxb::pointer_command(play), 3);
  state().repeat_latch = 1;
  EXPECT_EQ(ztxb::pointer_command(play), -1);
  mouse(258, 181, 0);
}

TEST_F(PlayTest, ADisabledCommandIsIgnoredAndNotShownPressed) {
  start(1);
  state().camera_distance = 144 * kOne;
  ztxb::update_button_states(play);
  press(73);  // PgUp: nearer
  EXPECT_EQ(ztxb::read_command(play), -1);
  EXPECT_EQ(ztxb::panel_buttons[8].state, 2);
  press(72);  // Up: the orbit, shown pressed
  EXPECT_EQ(ztxb::read_command(play), 10);
  EXPECT_EQ(ztxb::panel_buttons[10].state, 1);
  EXPECT_EQ(ztxb::read_command(play), -1);
  EXPECT_EQ(ztxb::panel_buttons[10].state, 0);
}

TEST_F(PlayTest, TheStreamReadsFiftyAsPlacingAndAHundredStartsTheDemonstrationAgain) {
  start(0, ztxb::kModeDemo);
  int8_t* stream = play.demo.command_stream.get();
  play.demo.stream_length = 4;
  stream[0] = 50;
  stream[1] = 13;
  stream[2] = 100;
  stream[3] = 13;
  play.demo.stream_position = 0;
  EXPECT_EQ(ztxb::read_command(play), 4);
  EXPECT_EQ(ztxb::read_command(play), 13);
  EXPECT_EQ(ztxb::read_command(play), -1);  // the end: board 0 again, thrown again
  EXPECT_EQ(play.demo.stream_position, 0);
  EXPECT_EQ(state().elapsed_seconds, 0);
  for (int k = 0; k < state().piece_count; ++k) EXPECT_EQ(slot_of(k), -1) << k;
}

// A stream may end in the middle of a move: the move stops, and the level is
// freed and loaded again only at the top of the next frame, when no move
// still holds its objects or rotation scripts.
TEST_F(PlayTest, AStreamEndingInsideAMoveRestartsTheDemonstrationAfterIt) {
  start(0, ztxb::kModeDemo);
  ztxb::PuzzleState& p = state();
  int8_t* stream = play.demo.command_stream.get();
  const int length = play.demo.stream_length;
  ASSERT_GT(length, 40);
  std::memset(stream, -1, size_t(length));
  stream[0] = 4;  // place the piece: a ten-frame flight into its slot
  play.demo.stream_length = 3;  // its second frame reads the end
  play.demo.stream_position = 0;
  ztxb::update_button_states(play);
  ASSERT_NE(ztxb::panel_buttons[4].state, 2);
  const int piece = p.selected_piece;
  const ztxb::SceneObject* objects = p.scene_objects.get();
  const int32_t start_x = object(piece).position[0];
  ztxb::update_frame(play);
  ASSERT_EQ(ztxb::read_command(play), 4);
  ztxb::execute_command(4, play);
  // The flight stopped after one frame; nothing was freed under it.
  EXPECT_EQ(play.restart_pending, 1);
  EXPECT_EQ(p.scene_objects.get(), objects);
  EXPECT_EQ(p.selected_piece, piece);
  EXPECT_EQ(slot_of(piece), -1);
  EXPECT_NE(object(piece).position[0], start_x);
  // The next frame's top starts the demonstration again: board 0 thrown
  // anew, then the stream from its start: the whole flight this time.
  play.demo.stream_length = uint16_t(length);
  ztxb::play_frame(play);
  EXPECT_EQ(play.restart_pending, 0);
  EXPECT_FALSE(play.done);
  EXPECT_EQ(play.demo.stream_position, 1 + 10);
  for (int k = 0; k < p.piece_count; ++k) EXPECT_EQ(slot_of(k) != -1, k == p.selected_piece) << k;
}

TEST_F(PlayTest, PiecesAndSlotsStepRoundAndSkipWhatDoesNotFit) {
  start(ztxb_data::kThreePieceBoard);  // two tetrahedra (pieces 0 and 2) and a pyramid (1)
  ztxb::PuzzleState& p = state();
  int P = p.piece_count;
  ASSERT_EQ(P, 3);
  play.order_index = int16_t(P - 1);
  ztxb::run_command_handler(3, play);
  EXPECT_EQ(play.order_index, 0);
  EXPECT_EQ(p.selected_piece, play.selection_order[0]);
  ztxb::run_command_handler(2, play);
  EXPECT_EQ(play.order_index, P - 1);
  // Tetrahedron 0 selected: its slots are 3 and 5; the pyramid's slot 4 is skipped.
  p.selected_piece = 0;
  p.selected_slot = int16_t(P + 0);
  ztxb::run_command_handler(1, play);
  EXPECT_EQ(p.selected_slot, P + 2);
  ztxb::run_command_handler(1, play);
  EXPECT_EQ(p.selected_slot, P + 0);
  ztxb::run_command_handler(0, play);
  EXPECT_EQ(p.selected_slot, P + 2);
  // Down from above onto the first slot, past the pyramid's: no wrap yet.
  ztxb::run_command_handler(0, play);
  EXPECT_EQ(p.selected_slot, P + 0);
  // With slot 5 taken the search comes back to where it started.
  p.slot_piece[2] = 2;
  p.selected_slot = int16_t(P + 0);
  ztxb::run_command_handler(1, play);
  EXPECT_EQ(p.selected_slot, P + 0);
}

TEST_F(PlayTest, WithF4AnOrbitTurnsTwentyDegreesAndTheDistanceMovesBy32) {
  start(1);
  ztxb::PuzzleState& p = state();
  ztxb::run_command_handler(78, play);
  EXPECT_EQ(p.camera_step, 200);
  EXPECT_EQ(p.distance_step, 32 * kOne);
  int azimuth = p.orbit_azimuth, elevation = p.orbit_elevation;
  ztxb::run_command_handler(13, play);
  EXPECT_EQ(p.orbit_azimuth, (azimuth + 200) % 3600);
  ztxb::run_command_handler(10, play);
  EXPECT_EQ(p.orbit_elevation, elevation + 200);
  p.camera_distance = 700 * kOne;
  ztxb::run_command_handler(8, play);
  EXPECT_EQ(p.camera_distance, 668 * kOne);
  ztxb::run_command_handler(9, play);
  EXPECT_EQ(p.camera_distance, 700 * kOne);
  // Never nearer than the height looked at.
  p.aim_height = -150 * kOne;
  p.camera_distance = 160 * kOne;
  ztxb::run_command_handler(8, play);
  EXPECT_EQ(p.camera_distance, 150 * kOne);
}

TEST_F(PlayTest, PickingTheBackgroundAnOutlineOrAFixedFaceSelectsNothing) {
  start(ztxb_data::kThreePieceBoard);
  ztxb::PuzzleState& p = state();
  int P = p.piece_count;
  int selected = p.selected_piece;
  for (int id : {0, P + 1 + 1, 2 * P + 1}) {  // nothing, a slot, a fixed face (index + 1)
    p.id_buffer.get()[50 * 320 + 100] = uint8_t(id);
    play.pick_x = 100;
    play.pick_y = 50;
    ztxb::run_command_handler(20, play);
    EXPECT_EQ(p.selected_piece, selected) << id;
  }
  int other = selected == 0 ? 1 : 0;
  p.id_buffer.get()[50 * 320 + 100] = uint8_t(other + 1);
  ztxb::run_command_handler(20, play);  // the button is not held: the drag ends at once
  EXPECT_EQ(p.selected_piece, other);
  EXPECT_EQ(play.selection_order[play.order_index], other);
}

TEST_F(PlayTest, AScriptWithoutStepsChangesNothingAndBackwardTurnsTheOtherWay) {
  start(0);  // board 0's kinds have no scripts
  auto before = vertices(0);
  ztxb::rotate_piece(play, 1, 0, 1);
  EXPECT_TRUE(same(vertices(0), before));
  reboot();
  play = PlayState{};
  start(1);  // turns of 120 degrees about y for the tetrahedron
  ztxb::SceneObject& piece = object(0);
  int y = piece.rot_y;
  ztxb::rotate_piece(play, 1, 0, 1);
  EXPECT_EQ(piece.rot_y, (y + 1200) % 3600);
  ztxb::rotate_piece(play, 1, 0, 0);
  ztxb::rotate_piece(play, 1, 0, 0);
  EXPECT_EQ(piece.rot_y, (y + 3600 - 1200) % 3600);
  // Whatever it turned through, its shape is its kind's exact geometry.
  std::vector<ztxb::SceneVertex> mine = vertices(0);
  const ztxb::SceneObject& reference = object(2);
  int16_t a[10], b[10];
  ztxb::sort_vertices(0, a);
  ztxb::sort_vertices(2, b);
  for (int i = 0; i < piece.vertex_count; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mine[size_t(a[i])].local[k], reference.vertices[b[i]].local[k]);
}

TEST_F(PlayTest, TheOrientationWalkFindsTheLeafOfTheTurn) {
  start(ztxb_data::kThreePieceBoard);
  const ztxb::RotationInfo& tetra = state().rotation_info[4];
  struct Case {
    int turn, leaf;
  } cases[] = {{0, 3}, {599, 3}, {600, 5}, {1200, 3}, {1800, 5}, {3599, 5}};
  ztxb::SceneObject probe = object(0);
  for (const Case& c : cases) {
    probe.rot_y = uint16_t(c.turn);
    ztxb::OrientationLeaf leaf = ztxb::orientation_leaf(tetra, probe);
    EXPECT_EQ(leaf.leaf, c.leaf) << c.turn;
    EXPECT_EQ(leaf.depth, 0);
  }
  ztxb::OrientationLeaf fixed = ztxb::orientation_leaf(state().rotation_info[5], probe);
  EXPECT_EQ(fixed.leaf, 4);
  EXPECT_EQ(fixed.depth, -1);
}

// The octahedron's pyramids turn over about z (the X buttons about the
// piece's own z, framed by undoing its turn about y; the Z buttons about the
// view's z), lifting the piece by its height so that it comes to rest on its
// apex, and an upside-down piece turning back comes down again; about y they
// turn half round, by the alternate angle while upside down. Two levels name
// the exact shape: upside down by the turn about z, else upright.
TEST_F(PlayTest, TheOctahedronsPyramidsTurnOverAndHalfRound) {
  start(ztxb_data::kOctahedronBoard);
  ztxb::PuzzleState& p = state();
  constexpr int kUpright = 2, kUpsideDown = 3;
  ztxb::update_button_states(play);
  for (int b = 14; b <= 19; ++b) EXPECT_NE(ztxb::panel_buttons[b].state, 2) << "turn button " << b;
  const ztxb::RotationInfo& info = p.rotation_info[5];
  const int32_t lift = info.scripts[0].lift;
  EXPECT_NEAR(lift / 65536.0, -60.0 / std::sqrt(2.0) / 10, 0.001);
  auto pose = [&](int leaf, int rz, int ry, int32_t y) {
    ztxb::SceneObject& ob = object(0);
    ob.rot_x = uint16_t(0);
    ob.rot_y = uint16_t(ry);
    ob.rot_z = uint16_t(rz);
    ob.position[1] = y;
    ztxb::copy_object_shape(0, leaf);
  };
  auto sorted_local = [&](int o) {
    int16_t order[10];
    ztxb::sort_vertices(o, order);
    std::vector<int32_t> v;
    for (int i = 0; i < object(o).vertex_count; ++i)
      for (int a = 0; a < 3; ++a) v.push_back(object(o).vertices[order[i]].local[a]);
    return v;
  };
  const int32_t high = 10 * lift;  // upside down, resting on its apex
  struct Case {
    const char* what;
    int script, direction;
    int from_leaf, rz, ry;
    int32_t y;
    int want_rz, want_ry, want_leaf;
    int32_t want_y;
  } cases[] = {
      {"X: over", 0, 1, kUpright, 0, 0, 0, 1800, 0, kUpsideDown, high},
      {"X: over about its own z, turned half round", 0, 1, kUpright, 0, 1800, 0, 1800, 1800, kUpsideDown, high},
      {"Z: over", 2, 1, kUpright, 0, 0, 0, 1800, 0, kUpsideDown, high},
      {"X: back over", 0, 1, kUpsideDown, 1800, 0, high, 0, 0, kUpright, 0},
      {"Z: back over, backward", 2, 0, kUpsideDown, 1800, 1800, high, 0, 1800, kUpright, 0},
      {"Y: half round", 1, 1, kUpright, 0, 0, 0, 0, 1800, kUpright, 0},
      {"Y: half round backward", 1, 0, kUpright, 0, 1800, 0, 0, 0, kUpright, 0},
      {"Y: upside down, by the alternate angle", 1, 1, kUpsideDown, 1800, 0, high, 1800, 1800, kUpsideDown, high},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pose(c.from_leaf, c.rz, c.ry, c.y);
    ztxb::rotate_piece(play, c.script, 0, c.direction);
    const ztxb::SceneObject& ob = object(0);
    EXPECT_EQ(ob.rot_x, 0);
    EXPECT_EQ(ob.rot_y, c.want_ry);
    EXPECT_EQ(ob.rot_z, c.want_rz);
    EXPECT_EQ(ztxb::orientation_leaf(info, ob).leaf, c.want_leaf);
    EXPECT_EQ(sorted_local(0), sorted_local(c.want_leaf)) << "the exact shape of its orientation";
    EXPECT_EQ(ob.position[1], c.want_y);
    int32_t lowest = INT32_MIN;
    for (const auto& v : vertices(0)) lowest = std::max<int32_t>(lowest, v.world[1]);
    EXPECT_NEAR(lowest / 65536.0, 0.0, 0.01) << "on the floor, never in it";
  }
  // Turning to a slot's orientation picks the script by the depths of the
  // two leaves: over to the upside-down slot, and back.
  pose(kUpright, 0, 0, 0);
  EXPECT_EQ(ztxb::orientation_leaf(info, object(0)).depth, 1);
  EXPECT_EQ(ztxb::orientation_leaf(info, object(kUpsideDown)).depth, 0);
  ztxb::rotate_to_slot_orientation(play, 0, kUpsideDown);
  EXPECT_EQ(ztxb::orientation_leaf(info, object(0)).leaf, kUpsideDown);
  EXPECT_EQ(object(0).rot_z, 1800);
  ztxb::rotate_to_slot_orientation(play, 0, kUpright);
  EXPECT_EQ(ztxb::orientation_leaf(info, object(0)).leaf, kUpright);
  EXPECT_EQ(object(0).rot_z, 0);
}

// Every throw of the octahedron's pyramids tumbles them about two of their
// three axes (one left out at random) and lands each in the exact shape of
// an orientation its kind can reach; over several throws both come up.
TEST_F(PlayTest, ThrownPyramidsLandUprightOrUpsideDownInTheirExactShape) {
  std::set<int> leaves;
  for (uint16_t tick : {0, 7, 300, 4000, 9999, 20000}) {
    SCOPED_TRACE(tick);
    reboot();
    pc::poke16(pc::kBdaTickCount, tick);
    start(ztxb_data::kOctahedronBoard);
    const ztxb::RotationInfo& info = state().rotation_info[5];
    for (int q = 0; q < state().piece_count; ++q) {
      const ztxb::SceneObject& piece = object(q);
      EXPECT_EQ(piece.rot_z % 1800, 0) << q;
      EXPECT_EQ(piece.rot_y % 1800, 0) << q;
      int leaf = ztxb::orientation_leaf(info, piece).leaf;
      leaves.insert(leaf);
      int16_t a[10], b[10];
      ztxb::sort_vertices(q, a);
      ztxb::sort_vertices(leaf, b);
      for (int i = 0; i < piece.vertex_count; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(piece.vertices[a[i]].local[k], object(leaf).vertices[b[i]].local[k]);
    }
  }
  EXPECT_EQ(leaves, (std::set<int>{2, 3}));
}

// The pyramids' kind has all three scripts. From this tick the first
// piece's throw leaves script 2 (over the view's z) out, so scripts 1 (half
// about y) and 0 (over its own z, counted on x) spin, in that order, each for
// half the flight: first y alone, then x with z, y finished where it landed.
TEST_F(PlayTest, AThrowWithScriptTwoLeftOutSpinsScriptOneThenScriptZero) {
  pc::poke16(pc::kBdaTickCount, 27);
  std::vector<std::array<int, 3>> turns;  // the first piece's rotations, as each frame left them
  pc::Event sampler;
  sampler.set_callback([&] {
    if (ztxb::scramble_running()) {
      std::array<int, 3> now = {object(0).rot_x, object(0).rot_y, object(0).rot_z};
      if (turns.empty() || turns.back() != now) turns.push_back(now);
    }
    sampler.schedule_in(pc::kPitHz / 2000);  // well inside a frame's time
  });
  sampler.schedule_in(1);
  start(ztxb_data::kOctahedronBoard);
  sampler.cancel();

  ASSERT_GT(turns.size(), 20u);
  EXPECT_EQ(turns[0], (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(turns[1], (std::array<int, 3>{0, 192, 0}));  // the first turned frame: about y by its rate
  size_t second = 1;
  while (second < turns.size() && turns[second][0] == 0) ++second;
  ASSERT_LT(second, turns.size()) << "script 0 never spun";
  for (size_t i = 1; i < second; ++i) {
    EXPECT_EQ(turns[i][2], 0) << i;  // y alone
    EXPECT_GT(turns[i][1], turns[i - 1][1]) << i;
  }
  EXPECT_GT(second, 10u);
  EXPECT_EQ(turns[second], (std::array<int, 3>{192, 0, 192}));  // y finished at its full turn
  for (size_t i = second; i < turns.size(); ++i) {
    EXPECT_EQ(turns[i][1], 0) << i;
    EXPECT_EQ(turns[i][0], turns[i][2]) << i;  // x counts the turn over its own z
  }
  EXPECT_GT(turns.size() - second, 10u);
}

// A drag moves the piece along the camera's x axis by the pointer's step
// times z0 x 65 / 65536 (z0 the camera depth of its vertex 0), along its y
// axis by the step times z0 x 36392 / (view bottom x 65536), and with the
// right button held along its z axis by the step down in whole units; the
// pointer goes back to the centre after each step, and letting the left
// button go ends the drag.
TEST_F(PlayTest, ADragMovesThePieceByThePointersStepsAtItsDepth) {
  start(ztxb_data::kOctahedronBoard);
  ztxb::PuzzleState& p = state();
  const int piece = 0;
  const int64_t z0 = int32_t(object(piece).vertices[0].camera[2]);
  ASSERT_GT(z0, 100 * kOne);
  const double kx = double(z0 * 65 / 65536) / kOne;
  const double ky = double(z0 * 36392 / (int64_t(p.view_bottom) * 65536)) / kOne;
  struct Step {
    int x, y;
    uint8_t buttons;
    double along;  // how far the piece should go, in units
  } steps[] = {
      {170, 79, 1, 10 * kx},  // ten pixels right
      {160, 79, 1, 0},        // the pointer at rest: no move
      {160, 89, 1, 10 * ky},  // ten pixels down
      {160, 84, 3, 5},        // with the right button: five units along z
  };
  auto where = [&] {
    const auto& o = object(piece);
    return std::array<double, 3>{o.position[0] / 65536.0, o.position[1] / 65536.0, o.position[2] / 65536.0};
  };
  mouse(160, 79, 1);
  std::vector<std::array<double, 3>> seen;
  double t = 0.05;
  for (const Step& s : steps) {
    at(t, [s] { pc::mouse().set_buttons(s.buttons); });
    at(t + 0.02, [s] { pc::mouse().move_to(s.x, s.y); });
    at(t + 0.04, [&] { seen.push_back(where()); });
    t += 0.1;
  }
  at(t, [] { pc::mouse().set_buttons(0); });
  const auto before = where();
  ztxb::drag_piece(piece, play);
  ASSERT_EQ(seen.size(), 4u);
  auto distance = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  };
  auto from = before;
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(distance(from, seen[i]), steps[i].along, 0.01);
    from = seen[i];
  }
  EXPECT_NEAR(seen[0][1], before[1], 0.001) << "sideways keeps the height";
  int x, y;
  ztxb::get_mouse_position(&x, &y);
  EXPECT_EQ(x, 160);
  EXPECT_EQ(y, 79);
}

// An exchange of the octahedron's two pyramids, each in the other's slot:
// the slots swap, each piece turns to its new slot's side up, both travel to
// the other's place and snap there, and the colours come back.
TEST_F(PlayTest, ACompletedExchangeSwapsSlotsTurnsMovesAndSnapsBothPieces) {
  start(ztxb_data::kOctahedronBoard);
  ztxb::PuzzleState& p = state();
  const int P = p.piece_count;
  constexpr int kUpright = 2, kUpsideDown = 3;
  ztxb::auto_place_piece(play, 0, P + 0);
  ztxb::auto_place_piece(play, 1, P + 1);
  ASSERT_EQ(slot_of(0), 0);
  ASSERT_EQ(slot_of(1), 1);
  p.selected_piece = 0;
  std::vector<uint8_t> colours(p.palette + 252 * 3, p.palette + 256 * 3);
  const std::array<int32_t, 3> at0{object(0).position[0], object(0).position[1], object(0).position[2]};
  const std::array<int32_t, 3> at1{object(1).position[0], object(1).position[1], object(1).position[2]};
  // A pixel of piece 1 in the view.
  p.full_redraw = 1;
  ztxb::redraw_scene();
  int px = -1, py = -1;
  for (int y = 0; y < 150 && px < 0; ++y)
    for (int x = 0; x < 320; ++x)
      if (p.id_buffer[y * 320 + x] == 1 + 1) {
        px = x;
        py = y;
        break;
      }
  ASSERT_GE(px, 0) << "piece 1 is in view";
  at(0.2, [px, py] {
    pc::mouse().move_to(px, py);
    pc::mouse().set_buttons(1);
  });
  at(0.3, [] { pc::mouse().set_buttons(0); });
  ztxb::exchange_pieces(play, 0);
  EXPECT_EQ(slot_of(0), 1);
  EXPECT_EQ(slot_of(1), 0);
  const ztxb::RotationInfo& info = p.rotation_info[5];
  EXPECT_EQ(ztxb::orientation_leaf(info, object(0)).leaf, kUpsideDown);
  EXPECT_EQ(ztxb::orientation_leaf(info, object(1)).leaf, kUpright);
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(double(object(0).position[a] - at1[a]) / kOne, 0.0, 0.01) << a;
    EXPECT_NEAR(double(object(1).position[a] - at0[a]) / kOne, 0.0, 0.01) << a;
  }
  EXPECT_EQ(std::vector<uint8_t>(p.palette + 252 * 3, p.palette + 256 * 3), colours);
  EXPECT_EQ(p.highlight, 0);
}

TEST_F(PlayTest, PlacingFillsAFreeSlotOfItsKindOnlyAndADropLandsOnTheFloor) {
  start(ztxb_data::kThreePieceBoard);
  ztxb::PuzzleState& p = state();
  int P = p.piece_count;
  ztxb::auto_place_piece(play, 0, P + 1);  // the pyramid's slot: nothing
  EXPECT_EQ(slot_of(0), -1);
  ztxb::auto_place_piece(play, 0, P + 2);  // the other tetrahedron's slot
  EXPECT_EQ(slot_of(0), 2);
  ztxb::auto_place_piece(play, 2, P + 2);  // taken: nothing
  EXPECT_EQ(slot_of(2), -1);
  for (int drop = 0; drop < 6; ++drop) {
    ztxb::drop_piece(play, 0);
    int32_t lowest = INT32_MIN;
    const ztxb::SceneObject& ob = object(0);
    for (int i = 0; i < ob.vertex_count; ++i) lowest = std::max<int32_t>(lowest, ob.vertices[i].world[1]);
    EXPECT_EQ(lowest, 0) << drop;
  }
}

// A drop's hop across the floor goes the way its dice say: toward +x when the
// first draw of 2 is non-zero, else -x; toward -z when the fourth is non-zero,
// else +z. The seeds are chosen so that the parts added to each (draws two and
// five) stay below 14 and cannot turn the hop round.
TEST_F(PlayTest, ADropHopsTowardPlusXAndMinusZWhenTheirDiceAreNonZero) {
  start(ztxb_data::kThreePieceBoard);
  std::set<std::pair<bool, bool>> seen;
  for (unsigned seed = 1; seed < 10000 && seen.size() < 4; ++seed) {
    crt::srand(seed);
    int dice[5];
    for (int i = 0; i < 5; ++i) dice[i] = ztxb::random_below(i == 0 || i == 3 ? 2 : 20);
    if (dice[1] >= 14 || dice[4] >= 14) continue;
    bool plus_x = dice[0] != 0, minus_z = dice[3] != 0;
    if (!seen.insert({plus_x, minus_z}).second) continue;
    SCOPED_TRACE("seed " + std::to_string(seed));
    const ztxb::SceneObject& ob = object(0);
    int32_t x = ob.position[0], z = ob.position[2];
    crt::srand(seed);
    ztxb::drop_piece(play, 0);
    int32_t dx = ob.position[0] - x, dz = ob.position[2] - z;
    if (plus_x) EXPECT_GT(dx, 0);
    else EXPECT_LT(dx, 0);
    if (minus_z) EXPECT_LT(dz, 0);
    else EXPECT_GT(dz, 0);
  }
  EXPECT_EQ(seen.size(), 4u);
}

// Pieces 0 and 2 of this board are tetrahedra, piece 1 a pyramid. An exchange
// of piece 0 ended by Esc, by a click on the pyramid or by a click on piece 0
// itself finds no partner: pieces, slots and colours stay as they were.
TEST_F(PlayTest, AnExchangeWithoutAPartnerOfItsKindLeavesPiecesSlotsAndColours) {
  struct Case {
    const char* what;
    int clicked;  // -1: Esc
  } cases[] = {{"Esc", -1}, {"a piece of another kind", 1}, {"the piece itself", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events_.clear();
    reboot();
    start(ztxb_data::kThreePieceBoard);
    ztxb::PuzzleState& p = state();
    int P = p.piece_count;
    ASSERT_EQ(object(0).vertex_count, object(2).vertex_count);
    ASSERT_NE(object(0).vertex_count, object(1).vertex_count);
    ztxb::auto_place_piece(play, 0, P + 0);
    ASSERT_EQ(slot_of(0), 0);
    p.selected_piece = 0;
    auto before = std::vector{vertices(0), vertices(1), vertices(2)};
    std::vector<uint8_t> colours(p.palette + 252 * 3, p.palette + 256 * 3);
    if (c.clicked < 0) {
      press(1);
    } else {
      p.full_redraw = 1;
      ztxb::redraw_scene();
      int px = -1, py = -1;
      for (int y = 0; y < 150 && px < 0; ++y)
        for (int x = 0; x < 320; ++x)
          if (p.id_buffer[y * 320 + x] == c.clicked + 1) {
            px = x;
            py = y;
            break;
          }
      ASSERT_GE(px, 0) << "piece " << c.clicked << " is in view";
      at(0.2, [px, py] {
        pc::mouse().move_to(px, py);
        pc::mouse().set_buttons(1);
      });
      at(0.3, [] { pc::mouse().set_buttons(0); });
    }
    ztxb::exchange_pieces(play, 0);
    for (int q = 0; q < 3; ++q) EXPECT_TRUE(same(vertices(q), before[size_t(q)])) << "piece " << q;
    EXPECT_EQ(slot_of(0), 0);
    EXPECT_EQ(slot_of(1), -1);
    EXPECT_EQ(slot_of(2), -1);
    EXPECT_EQ(std::vector<uint8_t>(p.palette + 252 * 3, p.palette + 256 * 3), colours);
    EXPECT_EQ(p.highlight, 0);
  }
}

TEST_F(PlayTest, ThrownPiecesLandInTheirKindsExactShapeTurnedByWholeSteps) {
  start(1);
  ztxb::PuzzleState& p = state();
  EXPECT_NE(object(0).rot_y + object(1).rot_y, 0);  // this start's throw turned one of them
  for (int q = 0; q < p.piece_count; ++q) {
    SCOPED_TRACE(q);
    const ztxb::SceneObject& piece = object(q);
    int step = q == 0 ? 1200 : 900;
    EXPECT_EQ(piece.rot_y % step, 0);
    EXPECT_EQ(slot_of(q), -1);
    // The reference object's coordinates, exactly, wherever the piece lies.
    int reference = p.rotation_info[piece.vertex_count].reference_object;
    int16_t a[10], b[10];
    ztxb::sort_vertices(q, a);
    ztxb::sort_vertices(reference, b);
    for (int i = 0; i < piece.vertex_count; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(piece.vertices[a[i]].local[k], object(reference).vertices[b[i]].local[k]);
  }
}

TEST_F(PlayTest, WithTheDebugSwitchNoPieceTurns) {
  state().debug_switch = 1;
  start(1);
  for (int q = 0; q < state().piece_count; ++q) {
    EXPECT_EQ(object(q).rot_x, 0);
    EXPECT_EQ(object(q).rot_y, 0) << q;
    EXPECT_EQ(object(q).rot_z, 0);
    EXPECT_EQ(slot_of(q), -1);
  }
}

// Board 1's pieces placed and turned, piece by piece, until the play ends.
void solve_board_1(PlayState& play) {
  ztxb::PuzzleState& p = *ztxb::puzzle;
  for (int q = 0; q < p.piece_count && !play.done; ++q) {
    p.selected_piece = int16_t(q);
    ztxb::keep_selected_slot_usable();
    ztxb::execute_command(4, play);
    for (int turn = 0; turn < 4 && !play.done; ++turn) {
      if (q == p.piece_count - 1) ztxb::execute_command(14, play);
      else break;
    }
  }
  // The first piece may need turns too once the second is in.
  for (int turn = 0; turn < 4 && !play.done; ++turn) {
    p.selected_piece = 0;
    for (int t2 = 0; t2 < 4 && !play.done; ++t2) {
      p.selected_piece = 1;
      ztxb::execute_command(14, play);
    }
    p.selected_piece = 0;
    ztxb::execute_command(14, play);
  }
}

TEST_F(PlayTest, PlacingAndTurningThePiecesSolvesTheBoardWithResult3) {
  start(1);
  solve_board_1(play);
  EXPECT_TRUE(play.done);
  EXPECT_EQ(play.result, ztxb::kResultSolved);
  EXPECT_EQ(state().solved_fraction, 1.0f);
}

// What the Sound Blaster played while board 1 was solved: the throw, the
// moves of the pieces, and once, whole and last, the effect of a board whose
// every edge matches, which no earlier snap of a piece played.
TEST_F(PlayTest, TheMoveThatSolvesTheBoardAloneSoundsTheSolvedEffect) {
  ztxb::read_config(&state().config);
  ztxb::init_digital_sound();
  ASSERT_TRUE(ztxb::effects_card_answered());
  ASSERT_EQ(state().effects_volume, kOne);
  pc::sound_blaster()->tap_enable(true);
  start(1);
  solve_board_1(play);
  ASSERT_TRUE(play.done);
  run_for_ms(1000);
  std::vector<uint8_t> heard;
  for (const auto& f : pc::sound_blaster()->tap()) heard.push_back(uint8_t(f.left / 256 + 128));
  const auto& solved = ztxb_data::effects()[3].data;
  ASSERT_GT(heard.size(), solved.size());
  // Past its first milliseconds the effect is no silence a snap could hold.
  auto starts_at = [&](const std::vector<uint8_t>& effect) {
    std::vector<size_t> at;
    for (size_t i = 0; i + effect.size() <= heard.size(); ++i)
      if (std::equal(effect.begin() + 100, effect.begin() + 164, heard.begin() + long(i) + 100)) at.push_back(i);
    return at;
  };
  EXPECT_EQ(starts_at(solved), std::vector<size_t>{heard.size() - solved.size()});
  EXPECT_TRUE(std::equal(solved.begin(), solved.end(), heard.end() - long(solved.size())));
  // Before it, the throw and the moves of the pieces.
  EXPECT_GT(starts_at(ztxb_data::effects()[5].data).size() + starts_at(ztxb_data::effects()[1].data).size(), 1u);
  // The lengths of the blocks the DSP was told to play (time constant, then
  // an 8-bit single-cycle output of so many bytes): the solved effect's once,
  // and last, however soon another effect would have cut it.
  const auto& log = pc::sound_blaster()->command_log();
  std::vector<size_t> blocks;
  for (size_t i = 0; i + 4 < log.size(); ++i)
    if (log[i] == 0x40 && log[i + 2] == 0x14) blocks.push_back(size_t(log[i + 3] | log[i + 4] << 8) + 1);
  ASSERT_GT(blocks.size(), 2u);
  EXPECT_EQ(std::count(blocks.begin(), blocks.end(), solved.size()), 1);
  EXPECT_EQ(blocks.back(), solved.size());
}

}  // namespace
}  // namespace ztxb_test
