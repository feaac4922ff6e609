// The line editor's keys (the key table, Shift, the short name's restricted
// keys, the ends of the text, the window's width and the length limit), the
// yes/no dialog's answers by input device, the scroll merged over the saved
// picture, and the results' number formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "flight/core/input_state.h"
#include "flight/core/tests/pc_world_fixture.h"
#include "flight/frontend/front_end.h"
#include "flight/frontend/results_and_dialogs.h"
#include "flight/render/video.h"
#include "flight/frontend/tests/game_tick.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "tools/main/main_screens.h"

namespace flight {
namespace {

pc::Static<std::array<uint8_t, 71040>> dialog_screen_area;
pc::Static<std::array<uint8_t, 4096>> font_tab;
pc::Static<std::array<uint8_t, 32768>> font_dat;
pc::Static<std::array<uint8_t, 64000>> backup_area;
DataPointer tab, tab_end, dat;
const SpriteRelocation kFont = {&tab, &tab_end, &dat};

// What the typist does, one key a frame: a scan code, with Shift held or not.
struct Press {
  uint8_t code;
  bool shift;
};
std::vector<Press> presses;
size_t next_press = 0;

// The editor's per-frame routine: the next key arrives for the next frame;
// when the keys run out, Enter.
void typist() {
  key_down[42] = 0;
  if (next_press < presses.size()) {
    last_scan_code = presses[next_press].code;
    key_down[42] = presses[next_press].shift;
    ++next_press;
  } else {
    last_scan_code = 28;
  }
}

std::vector<Press> keys(const std::vector<uint8_t>& codes, bool shift = false) {
  std::vector<Press> v;
  for (uint8_t c : codes) v.push_back({c, shift});
  return v;
}

class LineEditor : public PcWorldTest {
 protected:
  ScreenFont font;
  void SetUp() override {
    PcWorldTest::SetUp();
    screen_buffer->set_addr(dialog_screen_area.addr());
    screen_mode_flags = kScreenMode320;
    screen_width = 320;
    screen_height = 200;
    std::vector<uint8_t> t, d;
    encode_sprite_table(sample_screen_font(1), &t, &d);
    std::copy(t.begin(), t.end(), font_tab->begin());
    std::copy(d.begin(), d.end(), font_dat->begin());
    tab->set_addr(font_tab.addr());
    tab_end->set_addr(font_tab.addr() + uint32_t(t.size()));
    dat->set_addr(font_dat.addr());
    init_screen_font(font, kFont, nullptr);
    set_text_window(70, 73, 179, 48);
    front_end_flags = 0;
    last_scan_code = 0;
    left_button_clicked = 0;
  }
  void TearDown() override {
    sprite_table_unrelocate(tab->addr(), tab_end->addr(), dat->addr());
    screen_buffer->set_addr(0);
    PcWorldTest::TearDown();
  }
  // The text after the typist's keys, and the editor's result.
  std::pair<std::string, int> edit(const std::string& start, const std::vector<Press>& typed, int max_length = 30,
                                   bool restricted = false) {
    char text[256];
    std::snprintf(text, sizeof text, "%s", start.c_str());
    presses = typed;
    next_press = 0;
    if (restricted) front_end_flags |= kFrontEndRestricted;
    last_scan_code = 0;
    const int result = edit_text_field(8, 25, max_length, nullptr, text, 255, typist, kAlignCentre, font);
    front_end_flags &= uint8_t(~kFrontEndRestricted);
    return {text, result};
  }
};

TEST_F(LineEditor, KeysTypeTheirCharactersAndTheEditingKeysMoveAndDelete) {
  struct Case {
    const char* name;
    const char* start;
    std::vector<Press> typed;
    const char* expect;
  };
  const uint8_t kHome = 71, kEnd = 79, kLeft = 75, kRight = 77, kBackspace = 14, kDelete = 83;
  const std::vector<Case> cases = {
      {"letters, digits and a space", "", keys({35, 18, 38, 38, 24, 57, 2, 3}), "hello 12"},
      {"Shift gives the second row", "", keys({35, 2, 3, 4, 12, 13, 26, 39, 40, 41, 43, 51, 52, 53}, true),
       "H!\"\\_+{:@~|<>?"},
      {"unshifted symbols", "", keys({12, 13, 26, 27, 39, 40, 41, 43, 51, 52, 53}), "-=[];'`#,./"},
      {"Backspace at the start does nothing", "abc", keys({kHome, kBackspace}), "abc"},
      {"Delete at the end does nothing", "abc", keys({kEnd, kDelete}), "abc"},
      {"Backspace and Delete inside", "abcd", keys({kLeft, kLeft, kBackspace, kDelete}), "ad"},
      {"Home, then type at the start", "bc", keys({kHome, 30}), "abc"},
      {"Right stops at the end", "ab", keys({kHome, kRight, kRight, kRight, kRight, 46}), "abc"},
      {"Left stops at the start", "bc", keys({kLeft, kLeft, kLeft, kLeft, 30}), "abc"},
      {"Tab, Shift, Insert and keys past the table do nothing", "a", keys({15, 42, 54, 82, 59, 72, 0x80}), "a"},
  };
  for (const Case& c : cases) {
    auto [text, result] = edit(c.start, c.typed);
    EXPECT_EQ(text, c.expect) << c.name;
    EXPECT_EQ(result, 1) << c.name;
  }
}

TEST_F(LineEditor, TheShortNameRefusesPunctuationAndWithShiftTakesOnlyLettersAndTheKeysOfBangAndQuestionMark) {
  struct Case {
    std::vector<Press> typed;
    const char* expect;
  };
  const std::vector<Case> cases = {
      {keys({16, 2, 11, 12, 13, 26, 39, 51, 52, 53, 57, 43}), "q10"},
      {keys({16, 2, 3, 11, 12, 53, 51, 26}, true), "Q!?"},
  };
  for (const Case& c : cases) EXPECT_EQ(edit("", c.typed, 8, true).first, c.expect);
  // The same keys in the full name are taken.
  EXPECT_EQ(edit("", keys({16, 2, 12, 53}, true), 30, false).first, "Q!_?");
}

TEST_F(LineEditor, TheTextStopsAtItsLengthAndAtTheWindowsWidthAndEscapeCancels) {
  std::vector<Press> many = keys(std::vector<uint8_t>(40, 30));
  EXPECT_EQ(edit("", many, 8).first, "aaaaaaaa");
  // 179 pixels less twice 8 when centred: as many 8-pixel letters as stay below it.
  const std::string wide = edit("", many, 30).first;
  EXPECT_LT(font_text_width(font, wide.c_str()), 179 - 16);
  EXPECT_GE(font_text_width(font, (wide + "a").c_str()), 179 - 16);
  EXPECT_LT(wide.size(), 30u);
  auto [text, result] = edit("ab", keys({30, 1}));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(text, "aba");
  // A click finishes like Enter.
  presses.clear();
  char name[32] = "x";
  left_button_clicked = 1;
  EXPECT_EQ(edit_text_field(8, 25, 30, nullptr, name, 255, nullptr, kAlignLeft, font), 1);
  EXPECT_EQ(left_button_clicked, 0);
}

TEST_F(LineEditor, TheCursorUnderlinesTheCharacterAtItInColour255) {
  char text[32] = "ab";
  presses = keys({75});  // Left: the cursor under the b
  next_press = 0;
  edit_text_field(8, 25, 30, nullptr, text, 255, typist, kAlignLeft, font);
  // The last frame drew the cursor at the end (Enter does not move it back).
  const SpriteRow* g = screen_font_glyph(font, 'b');
  ASSERT_NE(g, nullptr);
  const int x = text_window.left + 8 + font_text_width(font, "a"), y = text_window.top + 25 + g->height - 2;
  for (int i = 0; i < g->width; ++i) EXPECT_EQ((*dialog_screen_area)[size_t(y * 320 + x + i)], 255) << i;
  EXPECT_NE((*dialog_screen_area)[size_t(y * 320 + x - 1)], 255);
}

TEST(ResultsText, TimesAndPercentagesAreFormattedAsTheResultsShowThem) {
  char s[32];
  struct Time {
    int32_t seconds;
    const char* text;
  };
  for (const Time& t : {Time{3725, "1h 2m 05s"}, Time{59, "0h 0m 59s"}, Time{3600 * 2 + 60 * 45 + 7, "2h 45m 07s"},
                        Time{-5, "0h 0m 00s"}}) {
    results_time_text(s, sizeof s, t.seconds * 120);
    EXPECT_STREQ(s, t.text) << t.seconds;
  }
  struct Percent {
    int32_t value;
    const char* text;
  };
  for (const Percent& p : {Percent{7, "  7 %"}, Percent{70, " 70 %"}, Percent{100, " 100 %"}}) {
    results_percent_text(s, sizeof s, p.value);
    EXPECT_STREQ(s, p.text) << p.value;
  }
}

// --- the yes/no dialog ----------------------------------------------------------------------------
class Dialog : public LineEditor {
 protected:
  void SetUp() override {
    LineEditor::SetUp();
    dialog_backup->set_addr(backup_area.addr());
    put_file("intro/scroll.dat", sample_scroll_animation());
    std::memset(work_buffer->get(), 0x21, kScreenPictureSize);  // the menu picture
    pc::sti();
    input_devices = 0;
    left_button_down = 0;
    key_down[1] = key_down[28] = 0;
    front_end_buttons = 0;
    start_game_tick(tick);
  }
  void TearDown() override {
    tick.cancel();
    dialog_backup->set_addr(0);
    input_devices = 0;
    LineEditor::TearDown();
  }
  pc::Event tick;  // the game's timer
};

// Input arriving at a time, as the interrupt handlers would leave it.
struct At {
  double seconds;
  std::function<void()> what;
};
struct Schedule {
  std::vector<std::unique_ptr<pc::Event>> events;
  explicit Schedule(const std::vector<At>& list) {
    for (const At& a : list) {
      events.push_back(std::make_unique<pc::Event>(a.what));
      events.back()->schedule_in(pc::Ticks(a.seconds * pc::kPitHz));
    }
  }
};

void click_at(int x, int y) {
  pointer_x = click_x = int16_t(x * 2);
  pointer_y = click_y = int16_t(y * 2);
  left_button_down = 1;
  left_button_clicked = 1;
}

TEST_F(Dialog, AClickOnYesOrNoOrEnterOrEscapeAnswersAndThePictureComesBack) {
  struct Case {
    const char* name;
    std::function<void()> input;
    int answer;
  };
  const std::vector<Case> cases = {
      {"click on yes", [] { click_at(70, 110); }, 1},
      {"click on no", [] { click_at(245, 110); }, 0},
      {"Enter", [] { key_down[28] = 1; }, 1},
      {"Escape", [] { key_down[1] = 1; }, 0},
  };
  for (const Case& c : cases) {
    left_button_down = 0;
    Schedule s({{0.3, [] { click_at(160, 20); }}, {0.4, [] { left_button_down = 0; }}, {0.6, c.input}});
    EXPECT_EQ(confirm_dialog(nullptr), c.answer) << c.name;
    EXPECT_EQ(std::count(work_buffer->get(), work_buffer->get() + kScreenPictureSize, 0x21), 64000) << c.name;
    EXPECT_EQ(key_down[1] + key_down[28], 0) << c.name;
  }
}

// The buttons' edges (320 x 200 pixels): yes 68..81 x 106..116, no
// 240..250 x 105..115. A click beside a button answers nothing, so the key
// after it decides.
TEST_F(Dialog, AClickAnswersOnlyInsideItsButton) {
  struct Case {
    int x, y;
    uint8_t key_after;  // Escape (no) or Enter (yes)
    int answer;
  };
  const Case cases[] = {
      {68, 106, 1, 1},  {81, 116, 1, 1},   {67, 110, 1, 0},  {82, 110, 1, 0},  {70, 105, 1, 0},  {70, 117, 1, 0},
      {240, 105, 28, 0}, {250, 115, 28, 0}, {239, 110, 28, 1}, {251, 110, 28, 1}, {245, 104, 28, 1}, {245, 116, 28, 1},
  };
  for (const Case& c : cases) {
    left_button_down = 0;
    key_down[1] = key_down[28] = 0;
    Schedule s({{0.5, [&c] { click_at(c.x, c.y); }},
                {0.6, [] { left_button_down = 0; }},
                {0.8, [&c] { key_down[c.key_after] = 1; }}});
    EXPECT_EQ(confirm_dialog(nullptr), c.answer) << c.x << "," << c.y;
  }
}

// The dialog reads the pointer driver every frame with the mouse, every
// fourth frame with a joystick, never with the headset alone: each read
// clears the click latch, which the prompt routine sets again every frame.
std::vector<int> polled_frames;
int dialog_frames = 0;
void latch_watch() {
  // (the scroll before the first frame clears it too)
  if (dialog_frames > 0 && !left_button_clicked) polled_frames.push_back(dialog_frames);
  left_button_clicked = 1;
  if (++dialog_frames == 12) key_down[1] = 1;
}

TEST_F(Dialog, TheMouseIsReadEveryFrameAJoystickEveryFourthAndTheHeadsetNever) {
  struct Case {
    uint8_t devices;
    std::vector<int> polled;
  };
  const Case cases[] = {
      {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {kInputAnalogJoystick, {4, 8}},
      {kInputHeadset, {}},
  };
  for (const Case& c : cases) {
    input_devices = c.devices;
    polled_frames.clear();
    dialog_frames = 0;
    left_button_clicked = 0;
    key_down[1] = 0;
    EXPECT_EQ(confirm_dialog(latch_watch), 0);
    EXPECT_EQ(polled_frames, c.polled) << int(c.devices);
  }
  input_devices = 0;
}

TEST_F(Dialog, WithOnlyTheHeadsetTheDialogAnswersOnlyEnterAndEscape) {
  input_devices = kInputHeadset;
  Schedule s({{0.3, [] { click_at(70, 110); }}, {0.5, [] { left_button_down = 0; }}, {0.8, [] { key_down[1] = 1; }}});
  EXPECT_EQ(confirm_dialog(nullptr), 0);
}

TEST_F(Dialog, TheScrollUnrollsOverTheSavedPictureWhichShowsWhereTheAnimationIsClear) {
  std::vector<uint8_t> seen;
  Schedule s({{0.5, [&] { seen.assign(dialog_screen_area->begin(), dialog_screen_area->begin() + 64000); }},
              {0.6, [] { key_down[28] = 1; }}});
  confirm_dialog(nullptr);
  const std::vector<uint8_t> last = sample_scroll_frames().back();
  ASSERT_EQ(seen.size(), 64000u);
  for (size_t i = 0; i < 64000; i += 97) EXPECT_EQ(seen[i], last[i] ? last[i] : 0x21) << i;
}

}  // namespace
}  // namespace flight
