// The menus and dialogs driven by timed keys and clicks: rows lit and chosen,
// Esc, the slot list of the load dialog, the limits of a save name, the quit
// question, the help pages and the options screen.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/keyboard.h"
#include "platform/devices/mouse.h"
#include "platform/devices/vga.h"
#include "platform/machine/clock.h"
#include "platform/machine/trace.h"
#include "puzzle/asset_files.h"
#include "puzzle/menus.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/save_files.h"
#include "puzzle/tests/puzzle_fixture.h"

namespace ztxb_test {
namespace {

using ztxb::PlayState;

// Scan codes.
constexpr uint8_t kEscScan = 1, kEnter = 28, kBackspace = 14, kSpaceScan = 57, kUp = 72, kLeft = 75, kRight = 77,
                  kDown = 80, kF2 = 60;
uint8_t letter(char c) {
  const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const uint8_t first[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r)
    if (const char* at = std::strchr(rows[r], c)) return uint8_t(first[r] + (at - rows[r]));
  if (c >= '1' && c <= '9') return uint8_t(2 + c - '1');
  if (c == '0') return 11;
  return kSpaceScan;
}

class MenusTest : public PuzzleTest {
 public:
  PlayState play;
  double clock_ = 0;  // seconds from now of the next scheduled input

  void SetUp() override {
    PuzzleTest::SetUp();
    ztxb::PuzzleState& p = state();
    for (auto* b : {&p.draw_buffer, &p.id_buffer, &p.save_buffer}) *b = static_cast<uint8_t*>(crt::calloc(1, 128000));
    for (auto* b : {&p.level_panel, &p.load_panel, &p.save_panel}) *b = static_cast<uint8_t*>(crt::calloc(1, 184 * 54));
    ztxb::read_panel_images();
    ztxb::init_mouse();
    ztxb::install_key_isr();
    p.camera_step = 100;
    p.distance_step = 16 * kOne;
    p.music_volume = kOne;
    p.effects_volume = kOne;
    load(1);
    p.current_level = 1;
    ztxb::set_video_mode(0x13);
    // A board screen of our own: a pattern, and a palette.
    for (int i = 0; i < 768; ++i) p.palette[i] = uint8_t((i * 7) % 64);
    ztxb::upload_dac_palette();
    paint_board();
    ztxb::set_mouse_limits(6, 3, 633, 196);
  }
  void paint_board() {
    for (uint32_t i = 0; i < 64000; ++i) pc::vga_write8(ztxb::kScreen + i, uint8_t(i * 13 / 7));
  }
  // Keys and clicks one after another, 0.3 s apart.
  void key(uint8_t scan) {
    clock_ += 0.3;
    at(clock_, [scan] { pc::keyboard().key_event({scan, false}, true); });
    at(clock_ + 0.05, [scan] { pc::keyboard().key_event({scan, false}, false); });
  }
  void keys(const std::string& text) {
    for (char c : text) key(letter(c));
  }
  void click(int x, int y) {
    clock_ += 0.3;
    at(clock_, [x, y] { pc::mouse().move_to(x, y); });
    at(clock_ + 0.05, [] { pc::mouse().set_buttons(1); });
    at(clock_ + 0.1, [] { pc::mouse().set_buttons(0); });
  }
  void move(int x, int y) {
    clock_ += 0.3;
    at(clock_, [x, y] { pc::mouse().move_to(x, y); });
  }
  // Runs `fn` once the inputs so far have been taken.
  void then(std::function<void()> fn) {
    clock_ += 0.3;
    at(clock_, std::move(fn));
  }

  // The lit row among `rows` palette entries from `first`: the one that is yellow.
  int lit_row(int first, int rows) {
    int lit = -1;
    for (int r = 0; r < rows; ++r) {
      const uint8_t* e = state().palette + 3 * (first + r);
      if (e[0] == 63 && e[1] == 63 && e[2] == 0) lit = r;
    }
    return lit;
  }
  std::vector<uint8_t> screen() {
    std::vector<uint8_t> s(64000);
    pc::vga_read(s.data(), ztxb::kScreen, 64000);
    return s;
  }
  double seconds() { return double(pc::now()) / pc::kPitHz; }
};

TEST_F(MenusTest, TheMainMenuLightsRowsByKeysAndByThePointer) {
  struct Case {
    const char* what;
    std::function<void(MenusTest&)> input;
    int lit;
  } cases[] = {
      {"nothing: row 1", [](MenusTest&) {}, 1},
      {"Up", [](MenusTest& t) { t.key(kUp); }, 0},
      {"Up twice wraps to the last row", [](MenusTest& t) { t.key(kUp), t.key(kUp); }, 6},
      {"Left", [](MenusTest& t) { t.key(kLeft); }, 0},
      {"Down", [](MenusTest& t) { t.key(kDown); }, 2},
      {"Right six times wraps to the first row", [](MenusTest& t) { for (int i = 0; i < 6; ++i) t.key(kRight); }, 0},
      {"O", [](MenusTest& t) { t.keys("O"); }, 1},
      {"N", [](MenusTest& t) { t.keys("N"); }, 2},
      {"L", [](MenusTest& t) { t.keys("L"); }, 3},
      {"S", [](MenusTest& t) { t.keys("S"); }, 4},
      {"H", [](MenusTest& t) { t.keys("H"); }, 5},
      {"Q", [](MenusTest& t) { t.keys("Q"); }, 6},
      {"the pointer at row 150 of 200", [](MenusTest& t) { t.move(100, 150); }, 5},
      {"the pointer at the top", [](MenusTest& t) { t.move(100, 10); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock_ = 0;
    int lit = -2;
    c.input(*this);
    then([&] { lit = lit_row(1, 7); });
    key(kEscScan);
    EXPECT_EQ(ztxb::main_menu(play), 0);
    EXPECT_EQ(lit, c.lit);
    EXPECT_EQ(play.done, 0);
  }
}

TEST_F(MenusTest, EscFromTheMainMenuGivesTheBoardScreenBackAndItsPaletteHalfASecondLater) {
  std::vector<uint8_t> board = screen();
  std::vector<uint8_t> palette(state().palette, state().palette + 768);
  double esc_at = 0;
  then([&] { esc_at = seconds(); });
  key(kEscScan);
  ASSERT_EQ(ztxb::main_menu(play), 0);
  double back = seconds();
  EXPECT_TRUE(screen() == board);
  EXPECT_EQ(std::vector<uint8_t>(state().palette, state().palette + 768), palette);
  EXPECT_GE(back - esc_at, 0.5);
  EXPECT_LT(back - esc_at, 1.0);
}

// The quit question: yes and no by keys and clicks; no gives the board back.
TEST_F(MenusTest, TheQuitQuestionAnswersByKeysAndClicks) {
  struct Case {
    const char* what;
    std::function<void(MenusTest&)> input;
    int quits;
  } cases[] = {
      {"Y and Enter", [](MenusTest& t) { t.keys("Y"), t.key(kEnter); }, 1},
      {"Enter alone: no is lit first", [](MenusTest& t) { t.key(kEnter); }, 0},
      {"N and Enter", [](MenusTest& t) { t.keys("N"), t.key(kEnter); }, 0},
      {"Esc", [](MenusTest& t) { t.key(kEscScan); }, 0},
      {"Left toggles to yes", [](MenusTest& t) { t.key(kLeft), t.key(kEnter); }, 1},
      {"Right twice toggles back to no", [](MenusTest& t) { t.key(kRight), t.key(kRight), t.key(kEnter); }, 0},
      {"a click on the left half", [](MenusTest& t) { t.click(80, 120); }, 1},
      {"a click on the right half", [](MenusTest& t) { t.click(240, 120); }, 0},
  };
  std::vector<uint8_t> board = screen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock_ = 0;
    play = PlayState{};
    paint_board();
    c.input(*this);
    EXPECT_EQ(ztxb::quit_menu(play), c.quits);
    EXPECT_EQ(play.done, c.quits);
    EXPECT_EQ(play.result, c.quits ? ztxb::kResultQuit : 0);
    if (!c.quits) {
      EXPECT_TRUE(screen() == board);
    }
  }
}

// Slot 2 holds a game, slot 3 is empty, slot 4 says it is used but has no
// file: only slot 2 can be loaded.
TEST_F(MenusTest, TheLoadDialogTakesOnlyASlotThatHoldsAWholeSave) {
  ztxb::PuzzleState& p = state();
  for (int k = 0; k < ztxb::kMaxPieces; ++k) p.slot_piece[k] = p.piece_slot[k] = -1;
  p.selected_piece = 0;
  p.selected_slot = p.piece_count;
  p.edge_pair_count = 6;
  ASSERT_TRUE(ztxb::saved_game_valid("SAVE2.ZTX") || ztxb::write_game("SAVE2.ZTX"));
  ASSERT_TRUE(ztxb::saved_game_valid("SAVE2.ZTX"));
  uint8_t names[400] = {};
  std::memcpy(names + 80, "TWO", 3);
  names[80 + 79] = 1;
  std::memcpy(names + 240, "FOUR", 4);
  names[240 + 79] = 1;
  ASSERT_TRUE(ztxb::write_save_names(names));
  struct Case {
    const char* what;
    std::function<void(MenusTest&)> input;
    int loads;
  } cases[] = {
      {"2 and Enter", [](MenusTest& t) { t.keys("2"), t.key(kEnter); }, 1},
      {"3 and Enter: empty, the dialog stays", [](MenusTest& t) { t.keys("3"), t.key(kEnter), t.key(kEscScan); }, 0},
      {"4 and Enter: its file is missing", [](MenusTest& t) { t.keys("4"), t.key(kEnter), t.key(kEscScan); }, 0},
      {"Down from row 1, Enter", [](MenusTest& t) { t.key(kDown), t.key(kEnter); }, 1},
      {"Up from row 0 wraps to 5, empty", [](MenusTest& t) { t.key(kUp), t.key(kUp), t.key(kEnter), t.key(kEscScan); }, 0},
      {"Enter on row 0 closes", [](MenusTest& t) { t.key(kUp), t.key(kEnter); }, 0},
      {"a click on row 2", [](MenusTest& t) { t.click(100, 2 * 33 + 10); }, 1},
      {"a click on row 3, then Esc", [](MenusTest& t) { t.click(100, 3 * 33 + 10), t.key(kEscScan); }, 0},
  };
  std::vector<uint8_t> board = screen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock_ = 0;
    play = PlayState{};
    std::memset(state().save_file_name, 0, sizeof state().save_file_name);
    paint_board();
    c.input(*this);
    EXPECT_EQ(ztxb::load_menu(play), c.loads);
    EXPECT_EQ(play.result, c.loads ? ztxb::kResultLoad : 0);
    EXPECT_EQ(std::string(state().save_file_name), c.loads ? "SAVE2.ZTX" : "");
    if (!c.loads) {
      EXPECT_TRUE(screen() == board);
    }
  }
  // The names file is only read: slot 4 is still marked.
  EXPECT_EQ(get("SAVENAME.ZTX")[240 + 79], 1);
}

// A name is typed into slot a's row: letters and digits while their glyphs
// end before column 272, blanks before 262, at most 78 characters.
TEST_F(MenusTest, ASaveNameTakesWhatFitsAndEnterOnAnEmptyNameSavesNothing) {
  ztxb::set_video_mode(0x13);
  const int w_width = state().letter_width['W' - 'A'];
  ASSERT_GT(w_width, 0);
  int ws = 0;
  while (38 + (ws + 1) * w_width < 272) ++ws;
  struct Case {
    const char* what;
    std::function<void(MenusTest&)> input;
    std::string name;  // empty: nothing entered
  } cases[] = {
      {"letters and digits", [](MenusTest& t) { t.keys("AB12"), t.key(kEnter); }, "AB12"},
      {"a blank inside", [](MenusTest& t) { t.keys("A B"), t.key(kEnter); }, "A B"},
      {"Backspace takes the last", [](MenusTest& t) { t.keys("ABC"), t.key(kBackspace), t.key(kEnter); }, "AB"},
      {"Enter on an empty name", [](MenusTest& t) { t.key(kEnter); }, ""},
      {"all taken back", [](MenusTest& t) { t.keys("A"), t.key(kBackspace), t.key(kEnter); }, ""},
      {"Esc", [](MenusTest& t) { t.keys("ABC"), t.key(kEscScan); }, ""},
      {"as many W as fit", [](MenusTest& t) { t.keys(std::string(40, 'W')), t.key(kEnter); }, std::string(size_t(ws), 'W')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock_ = 0;
    uint8_t names[400] = {};
    std::memcpy(names + 80, "OLD", 3);
    names[80 + 79] = 1;
    fs::remove(root / "SAVENAME.ZTX");
    std::vector<uint8_t> before = screen();
    c.input(*this);
    int n = ztxb::edit_save_name(1, names);
    EXPECT_EQ(n, int(c.name.size()));
    // The names are written with the game they list, by the save.
    EXPECT_FALSE(exists("SAVENAME.ZTX"));
    if (c.name.empty()) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(names + 80)), "OLD");
      EXPECT_TRUE(screen() == before);  // the strip is put back
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(names + 80)), c.name);
      EXPECT_EQ(names[80 + 79], 1);
    }
  }
  // Blanks stop 10 pixels earlier than glyphs: 22 of them from column 38.
  clock_ = 0;
  uint8_t names[400] = {};
  keys("A");
  for (int i = 0; i < 40; ++i) key(kSpaceScan);
  keys("I");
  key(kEnter);
  int n = ztxb::edit_save_name(0, names);
  int a = state().letter_width[0], i_width = state().letter_width['I' - 'A'];
  int blanks = 0;
  while (38 + a + blanks * 10 < 262) ++blanks;
  bool i_fits = 38 + a + blanks * 10 + i_width < 272;
  EXPECT_EQ(n, 1 + blanks + (i_fits ? 1 : 0));
}

// Glyphs narrow enough for more than 78 of them to fit: the name stops at 78,
// so that its record still ends within its 79 name bytes and the slot reads
// back with the whole name.
TEST_F(MenusTest, ASaveNameStopsAt78CharactersHoweverNarrowItsGlyphs) {
  ztxb::set_video_mode(0x13);
  state().letter_width['I' - 'A'] = 2;
  keys(std::string(80, 'I'));
  key(kEnter);
  uint8_t names[400] = {};
  EXPECT_EQ(ztxb::edit_save_name(2, names), 78);
  ASSERT_TRUE(ztxb::write_save_names(names));
  uint8_t back[400];
  std::memset(back, 0xAA, sizeof back);
  ztxb::read_save_names(back);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back + 160)), std::string(78, 'I'));
  EXPECT_EQ(back[160 + 79], 1);
}

// Page by page through the help: no page before the first nor after the last.
TEST_F(MenusTest, TheHelpPagesStopAtTheFirstAndTheLastPage) {
  auto page = [](int n) {
    std::vector<uint8_t> b(64000);
    uint8_t* buffer = static_cast<uint8_t*>(crt::malloc(64000));
    ztxb::load_screen(12 + n, pc::linear_of(buffer), false);
    std::memcpy(b.data(), buffer, 64000);
    crt::free(buffer);
    return b;
  };
  std::vector<uint8_t> shown[4];
  key(kLeft);  // on the first page: nothing to go back to
  then([&] { shown[0] = screen(); });
  for (int i = 0; i < 20; ++i) key(kRight);
  then([&] { shown[1] = screen(); });
  key(kLeft);
  then([&] { shown[2] = screen(); });
  click(270, 100);  // the next-page button, the right third
  then([&] { shown[3] = screen(); });
  key(kEscScan);
  std::vector<uint8_t> board = screen();
  ztxb::show_help_pages();
  EXPECT_TRUE(shown[0] == page(0));
  EXPECT_TRUE(shown[1] == page(13));
  EXPECT_TRUE(shown[2] == page(12));
  EXPECT_TRUE(shown[3] == page(13));
  EXPECT_TRUE(screen() == board);
}

// The options: F2 for the camera step, the music knob dragged, the help line
// switched on.
TEST_F(MenusTest, TheOptionsSetTheStepTheVolumeByItsKnobAndTheHelpLine) {
  ztxb::PuzzleState& p = state();
  ztxb::set_view_layout();
  ASSERT_EQ(p.view_top, 0);
  key(kF2);
  // The knob of 1.0 stands at column 292; grabbed 2 pixels into it and
  // dragged to 250, it stands at 248.
  clock_ += 0.3;
  at(clock_, [] { pc::mouse().move_to(294, 20); });
  at(clock_ + 0.05, [] { pc::mouse().set_buttons(1); });
  at(clock_ + 0.2, [] { pc::mouse().move_to(250, 20); });
  at(clock_ + 0.4, [] { pc::mouse().set_buttons(0); });
  clock_ += 0.5;
  click(210, 175);  // help line on
  key(kEscScan);
  ztxb::options_menu();
  EXPECT_EQ(p.camera_step, 50);
  EXPECT_EQ(int32_t(p.distance_step), 8 * kOne);
  EXPECT_EQ(int32_t(p.music_volume), ztxb::fixdiv(49 * kOne, 93 * kOne));
  EXPECT_EQ(int32_t(p.effects_volume), kOne);
  EXPECT_EQ(p.help_line, 1);
  EXPECT_EQ(p.view_top, 7);
}

}  // namespace
}  // namespace ztxb_test

namespace ztxb_test {
namespace {

// The puzzles menu's upper, middle and lower entries preview the
// demonstration boards from P, P + 2 and P + 4 on. Here each of those three
// has a board of its own, told apart by its pieces and fixed faces; Esc ends
// each preview after its first board.
TEST_F(MenusTest, ThePuzzlesMenusRowsPreviewTheirOwnDemonstrationBoards) {
  const int kRecords[3] = {2, 3, 1};
  ztxb_data::BoardsOptions boards;
  boards.demonstrations = {kRecords[0], 0, kRecords[1], 0, kRecords[2], 0};
  put("BRDS.DAT", ztxb_data::brds_dat(boards));
  std::vector<std::pair<int, int>> shown;
  for (char row : {'U', 'M', 'L'}) {
    key(letter(row));  // lights the row
    key(kEnter);
    clock_ += 1.0;
    then([&] { shown.emplace_back(state().piece_count, state().fixed_count); });
    key(kEscScan);
    clock_ += 1.0;
  }
  key(kEscScan);
  std::string printed;
  int started = -1;
  EXPECT_EQ(exit_code([&] { started = ztxb::puzzles_menu(play); }, &printed), -1) << printed;
  EXPECT_EQ(started, 0);
  std::vector<std::pair<int, int>> want;
  for (int r : kRecords) want.emplace_back(ztxb_data::board_facts(r).pieces, ztxb_data::board_facts(r).fixed);
  ASSERT_EQ(want.size(), 3u);
  EXPECT_NE(want[0], want[1]);
  EXPECT_NE(want[1], want[2]);
  EXPECT_NE(want[0], want[2]);
  EXPECT_EQ(shown, want);
  ztxb::remove_preview_game();
}

// The puzzles menu's preview of two demonstration boards: the game waits in
// TMP$$$.ZTX meanwhile and comes back exactly; Esc ends it after one board.
TEST_F(MenusTest, APreviewShowsTwoBoardsAndGivesTheGameBackAsItWas) {
  ztxb::PuzzleState& p = state();
  for (int k = 0; k < ztxb::kMaxPieces; ++k) p.slot_piece[k] = p.piece_slot[k] = -1;
  p.slot_piece[0] = p.piece_slot[0] = 0;
  p.selected_piece = int16_t(p.piece_count - 1);
  p.selected_slot = p.piece_count;
  p.edge_pair_count = 6;
  p.orbit_elevation = 150;
  p.orbit_azimuth = 2700;
  p.camera_distance = 700 * kOne;
  ztxb::orbit_camera(0, 0);
  for (int i = 0; i < p.piece_count; ++i) play.selection_order[i] = int16_t(p.piece_count - 1 - i);
  std::vector<uint8_t> game = ztxb::saved_game_bytes();
  struct Case {
    const char* what;
    uint8_t key;
    int boards;
  } cases[] = {{"Enter moves on", kEnter, 2}, {"Esc ends at once", kEscScan, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock_ = 0;
    for (int b = 0; b < 2; ++b) {
      clock_ += 0.5;
      key(c.key);
    }
    fs::remove(root / "TMP$$$.ZTX");
    pc::trace_capture(true);
    ztxb::preview_boards(play, p.puzzle_count, 3);
    std::string trace = pc::trace_captured();
    pc::trace_capture(false);
    // Each board shown is loaded, then the kept game: its layout and its board.
    int opened = 0;
    for (size_t at = trace.find("open BRDS.DAT"); at != std::string::npos; at = trace.find("open BRDS.DAT", at + 1)) ++opened;
    EXPECT_EQ(opened, c.boards + 2);
    EXPECT_TRUE(exists("TMP$$$.ZTX"));
    EXPECT_EQ(p.current_level, 1);
    EXPECT_TRUE(ztxb::saved_game_bytes() == game);
    EXPECT_EQ(play.order_index, 0);
    EXPECT_EQ(play.selection_order[0], p.piece_count - 1);
    EXPECT_EQ(play.done, 0);
    run_for_ms(2000);  // inputs left over from an ended preview
  }
  ztxb::remove_preview_game();
  EXPECT_FALSE(exists("TMP$$$.ZTX"));
}

}  // namespace
}  // namespace ztxb_test
