// The front end as the game shell runs it, on the sample data: the intro text,
// the sound set-up wizard and its files, the main menu with its items, slots
// and attract cycle, the results. Input is given as the mouse driver and the
// keyboard handler leave it: the pointer in 640 units, the held buttons, the
// keys. Screens that wait for an answer (the demonstration information, the
// yes/no dialog, the results) get theirs at a virtual time, with the game's
// timer counting meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flight/core/input_state.h"
#include "flight/core/world.h"
#include "flight/frontend/front_end.h"
#include "flight/frontend/front_end_cards.h"
#include "flight/frontend/main_menu.h"
#include "flight/frontend/network_session.h"
#include "flight/frontend/save_slots.h"
#include "flight/frontend/screen_font.h"
#include "flight/frontend/sound_setup_screen.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/video.h"
#include "flight/shell/game_shell.h"
#include "flight/shell/input_handlers.h"
#include "flight/shell/layer_links.h"
#include "flight/shell/tests/dos_fixture.h"
#include "flight/frontend/tests/game_tick.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "tools/main/main_data.h"
#include "tools/main/main_screens.h"

namespace flight {

namespace main_test {
namespace {

int sound_startups = 0;

constexpr uint8_t kEscape = 1, kTab = 15, kEnter = 28, kLeftShift = 42;

std::string field(const std::vector<uint8_t>& bytes, size_t at) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + at));
}

class FrontEnd : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    forget_front_end();
    for (const SampleFile& f : sample_main_files(SamplePacking::Plain)) write_host(f.name, f.bytes);
    std::vector<std::string> words = {"C:\\VORLAN\\MAIN.EXE"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ASSERT_EQ(parse_options(1, argv.data()), 0);
    link_layers();
    front_end_shell_calls.sound_startup = [] { ++sound_startups; };
    sound_startups = 0;
    load_all_data();
    fs::create_directories(root / "VORLAN.CD" / "SAVE");
    pointer_image = pointer_background = nullptr;  // taken once a run, from the PC before
    start_input_and_screen();
    first_game_pending = 1;
    front_end_flags = 0;
    input_devices = 0;
    tick_count = 1000;
    release_all();
    front_end_init();
    front_end_reload = 1;
    front_end_start_game = 0;
    start_game_tick(tick);
  }

  void TearDown() override {
    tick.cancel();
    answers.clear();
    pc::set_watchdog_deadline(0);
    stop_input_and_screen();
    forget_front_end();
    DosTest::TearDown();
  }

  static void forget_front_end() {
    for (DataFileEntry* t : {front_end_data_files, setup_data_files, main_menu_data_files, card_data_files})
      forget_table(t);
  }

  static void release_all() {
    left_button_down = right_button_down = middle_button_down = 0;
    std::memset(key_down, 0, sizeof key_down);
    last_scan_code = 0;
  }

  // A frame that waits for an answer it never gets fails instead of hanging.
  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      pc::set_watchdog_deadline(pc::now() + 60 * pc::kPitHz);
      try {
        front_end_frame();
      } catch (const pc::Stop& s) {
        FAIL() << "the PC stopped: " << s.message;
      }
    }
  }

  // The game's timer, 120 ticks a second of virtual time; a test that drives
  // tick_count by hand stops it.
  pc::Event tick;
  // Input that arrives while a screen waits for it, `seconds` from now.
  std::vector<std::unique_ptr<pc::Event>> answers;
  void answer_in(double seconds, std::function<void()> what) {
    answers.push_back(std::make_unique<pc::Event>(std::move(what)));
    answers.back()->schedule_in(pc::Ticks(seconds * pc::kPitHz));
  }
  // The yes/no dialog's answer once its scroll has unrolled.
  void answer_dialog(bool yes) {
    answer_in(0.8, [yes] { key_down[yes ? kEnter : kEscape] = 1; });
  }

  // The pointer at a pixel of 320 x 200.
  void point(int x, int y) {
    pointer_x = int16_t(2 * x);
    pointer_y = int16_t(2 * y);
  }
  // A left click at a pixel: pressed for one frame, released the next.
  void click(int x, int y) {
    point(x, y);
    left_button_down = 1;
    frame();
    left_button_down = 0;
    frame();
  }
  void key(uint8_t scan) {
    key_down[scan] = 1;
    last_scan_code = scan;
    frame();
    key_down[scan] = 0;
  }
  // A row of the wizard's list.
  void choose(int row) { click(80, 64 + row * 6 + 2); }

  // From start-up to the wizard's first frame.
  void to_wizard() {
    frame();  // the intro text
    ASSERT_EQ(front_end_screen, kScreenSoundSetup);
    frame();  // the set-up screen opens
  }

  // From start-up through the set-up screen (left with Escape) to the menu.
  void to_menu() {
    to_wizard();
    key(kEscape);
    ASSERT_EQ(front_end_screen, kScreenDemoInfo);
    answer_in(0.5, [] { left_button_clicked = 1; });  // a click ends the information
    frame();
    ASSERT_EQ(front_end_screen, kScreenMainMenu);
    point(0, 0);
    frame();
  }

  int item_under(int item) {
    ScreenRect r = sample_menu_item_rect(item);
    point(r.x + r.width / 2, r.y + r.height / 2);
    frame();
    return menu_item;
  }

  std::vector<uint8_t> slot_bytes(int index) { return read_host("VORLAN.CD/SAVE/VORLAN0" + std::to_string(index) + ".GAM"); }
};

TEST_F(FrontEnd, AFirstRunLoadsTheIntroTextThenAsksAtStepZeroWithNothingChosen) {
  EXPECT_EQ(front_end_screen, kScreenIntroText);
  EXPECT_FALSE(front_end_flags & kFrontEndIntroSeen);
  EXPECT_TRUE(host_exists("VORLAN.CD/INTRO.PLD"));
  EXPECT_EQ(read_host("VORLAN.CD/INTRO.PLD").size(), 4u);
  to_wizard();
  EXPECT_STREQ(text_line(17), "Sound effects");
  EXPECT_EQ(setup_step, 0);
  EXPECT_TRUE(front_end_flags & kFrontEndScreenLoaded);
  const SoundSetupChoices& c = sound_setup_choices;
  EXPECT_STREQ(c.digital_keyword, "NONE");
  EXPECT_STREQ(c.music_keyword, "NONE");
  for (const char* f : {c.digital_display, c.music_display, c.port_keyword, c.port_display, c.irq_keyword,
                        c.irq_display, c.dma_keyword, c.dma_display, c.midi_keyword, c.midi_display})
    EXPECT_STREQ(f, "0");
  EXPECT_STREQ(confirm_keyword, "YES");
  // The marker is there for the next run.
  front_end_init();
  EXPECT_TRUE(front_end_flags & kFrontEndIntroSeen);
  EXPECT_EQ(console().find("ERROR"), std::string::npos) << console();
}

TEST_F(FrontEnd, TheWizardAsksWhatTheChosenDevicesNeed) {
  struct Case {
    const char* name;
    std::vector<int> rows;
    std::vector<int> steps;  // after each row
    const char* digital;
    const char* music;
    const char* port;
    const char* irq;
    const char* dma;
    const char* midi;
  };
  const Case cases[] = {
      {"no sound, adlib fm", {0, 1}, {1, 6}, "NONE", "ADLIB", "0", "0", "0", "388"},
      {"no sound, no music", {0, 0}, {1, 6}, "NONE", "NONE", "0", "0", "0", "0"},
      {"no sound, general midi", {0, 9}, {1, 5}, "NONE", "GENERAL", "0", "0", "0", "0"},
      {"sb16, general midi", {3, 9, 0, 2, 1, 1}, {1, 2, 3, 4, 5, 6}, "SB16", "GENERAL", "220", "5", "1", "330"},
      {"sb16, adlib fm", {3, 1, 1, 4, 2}, {1, 2, 3, 4, 6}, "SB16", "ADLIB", "240", "10", "3", "388"},
      {"pas16, awe 32", {8, 6, 0, 1, 0, 0}, {1, 2, 3, 4, 5, 6}, "PAS16", "SBAWE32", "220", "3", "0", "300"},
      {"a click below the last row", {3, 9, 2}, {1, 2, 2}, "SB16", "GENERAL", "0", "0", "0", "0"},
  };
  to_wizard();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    front_end_init();  // nothing on disk: the defaults again
    front_end_screen = kScreenSoundSetup;
    frame();  // the screen opens again
    for (size_t i = 0; i < k.rows.size(); ++i) {
      choose(k.rows[i]);
      EXPECT_EQ(setup_step, k.steps[i]) << "row " << i;
    }
    const SoundSetupChoices& c = sound_setup_choices;
    EXPECT_STREQ(c.digital_keyword, k.digital);
    EXPECT_STREQ(c.music_keyword, k.music);
    EXPECT_STREQ(c.port_keyword, k.port);
    EXPECT_STREQ(c.irq_keyword, k.irq);
    EXPECT_STREQ(c.dma_keyword, k.dma);
    EXPECT_STREQ(c.midi_keyword, k.midi);
  }
  EXPECT_FALSE(host_exists("VORLAN.CD/SNDSETUP.INF"));
}

TEST_F(FrontEnd, YesWritesBothSetUpFilesAndALaterRunOpensAtTheSummary) {
  to_wizard();
  for (int row : {3, 9, 0, 2, 1, 1}) choose(row);  // Soundblaster 16, General midi, 220, 5, 1, 330
  ASSERT_EQ(setup_step, 6);
  choose(0);  // YES
  EXPECT_EQ(setup_step, kSetupFinished);
  const std::string inf = "SOUNDFX = SB16 220 5 1\r\nMUSIC = GENERAL 330 0 0 \r\n";
  EXPECT_EQ(read_host("VORLAN.CD/SNDSETUP.INF"), std::vector<uint8_t>(inf.begin(), inf.end()));
  std::vector<uint8_t> dat = read_host("VORLAN.CD/SNDSETUP.DAT");
  ASSERT_EQ(dat.size(), 208u);
  const std::pair<size_t, const char*> fields[] = {
      {0, "SB16"}, {32, "Soundblaster 16"}, {64, "GENERAL"}, {96, "General midi"}, {128, "220"}, {138, "220"},
      {148, "5"},  {158, "5"},              {168, "1"},       {178, "1"},            {188, "330"}, {198, "330"},
  };
  for (auto [at, text] : fields) EXPECT_EQ(field(dat, at), text) << at;
  // The rest of a field is zero: nothing longer was there before.
  EXPECT_EQ(dat[4 + 1], 0);
  EXPECT_EQ(dat[127], 0);
  EXPECT_FALSE(host_exists("VORLAN.CD/SNDSETUP.$NF"));
  EXPECT_FALSE(host_exists("VORLAN.CD/SNDSETUP.$AT"));

  // The next run reads them back and waits at the summary.
  std::memset(&sound_setup_choices, 0, sizeof sound_setup_choices);
  front_end_init();
  front_end_screen = kScreenSoundSetup;
  EXPECT_EQ(setup_step, kSetupFinished);
  EXPECT_STREQ(sound_setup_choices.music_display, "General midi");
  EXPECT_STREQ(sound_setup_choices.midi_keyword, "330");
  // A click on the list there starts the wizard again.
  frame();
  click(80, 70);
  EXPECT_EQ(setup_step, 0);
}

// sndsetup.dat is read field by field as far as it goes: a field the file
// ends inside is taken when its text ends before that; the fields it does not
// reach keep the values of a set-up not yet made.
TEST_F(FrontEnd, AShortSetUpDataFileGivesTheFieldsItHolds) {
  SoundSetupChoices whole{};
  const std::pair<char*, const char*> texts[] = {
      {whole.digital_keyword, "SB16"}, {whole.digital_display, "Soundblaster 16"}, {whole.music_keyword, "GENERAL"},
      {whole.music_display, "General midi"}, {whole.port_keyword, "220"}, {whole.port_display, "220"},
      {whole.irq_keyword, "5"}, {whole.irq_display, "5"}, {whole.dma_keyword, "1"}, {whole.dma_display, "1"},
      {whole.midi_keyword, "330"}, {whole.midi_display, "330"},
  };
  for (auto [f, text] : texts) std::strcpy(f, text);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&whole);
  struct Case {
    size_t length;
    const char *digital, *digital_display, *music_display, *midi_display;
  } cases[] = {
      {208, "SB16", "Soundblaster 16", "General midi", "330"},
      {207, "SB16", "Soundblaster 16", "General midi", "330"},  // the last field's text ends at 201
      {201, "SB16", "Soundblaster 16", "General midi", "0"},    // cut before its end
      {128, "SB16", "Soundblaster 16", "General midi", "0"},
      {48, "SB16", "Soundblaster 16", "0", "0"},
      {40, "SB16", "0", "0", "0"},
      {32, "SB16", "0", "0", "0"},
      {3, "NONE", "0", "0", "0"},
      {0, "NONE", "0", "0", "0"},
  };
  write_host("VORLAN.CD/SNDSETUP.INF", std::vector<uint8_t>{'x', '\n'});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    write_host("VORLAN.CD/SNDSETUP.DAT", std::vector<uint8_t>(bytes, bytes + c.length));
    std::memset(&sound_setup_choices, 'Z', sizeof sound_setup_choices);
    EXPECT_EQ(load_sound_setup(), 1);
    const SoundSetupChoices& got = sound_setup_choices;
    EXPECT_STREQ(got.digital_keyword, c.digital);
    EXPECT_STREQ(got.digital_display, c.digital_display);
    EXPECT_STREQ(got.music_display, c.music_display);
    EXPECT_STREQ(got.midi_display, c.midi_display);
    EXPECT_STREQ(got.port_keyword, c.length >= 138 ? "220" : "0");
  }
}

TEST_F(FrontEnd, NoStartsAgainKeepingTheChoicesOnScreen) {
  to_wizard();
  for (int row : {0, 1}) choose(row);  // No sound, Adlib fm
  ASSERT_EQ(setup_step, 6);
  choose(1);  // NO
  EXPECT_EQ(setup_step, 0);
  EXPECT_STREQ(confirm_keyword, "NO");
  EXPECT_STREQ(sound_setup_choices.music_display, "Adlib fm");
  EXPECT_STREQ(sound_setup_choices.midi_keyword, "388");
  EXPECT_FALSE(host_exists("VORLAN.CD/SNDSETUP.INF"));
}

TEST_F(FrontEnd, EscapeLeavesWithoutWritingAndSoundStartsOnceARun) {
  to_wizard();
  for (int row : {3, 9}) choose(row);
  key(kEscape);
  EXPECT_EQ(front_end_screen, kScreenDemoInfo);
  EXPECT_FALSE(front_end_flags & kFrontEndScreenLoaded);
  EXPECT_EQ(sound_startups, 1);
  EXPECT_TRUE(front_end_flags & kFrontEndSoundStarted);
  EXPECT_FALSE(host_exists("VORLAN.CD/SNDSETUP.INF"));
  EXPECT_FALSE(host_exists("VORLAN.CD/SNDSETUP.DAT"));
  // Back at the set-up screen and out again, through its finish button this time.
  front_end_screen = kScreenSoundSetup;
  frame();
  setup_step = kSetupFinished;
  click(290, 130);
  EXPECT_NE(front_end_screen, kScreenSoundSetup);
  EXPECT_FALSE(front_end_flags & kFrontEndScreenLoaded);
  EXPECT_EQ(sound_startups, 1);
}

// What the summary shows, the list's colours, the finish button and the
// files' absence, each seen on the screen or in what the screen does.
TEST_F(FrontEnd, TheSetUpScreenShowsWhatTheChoicesNeedAndLeavesOnlyWhenFinished) {
  to_wizard();
  // The list: row 0 keeps its own colour under the pointer; row 1 takes the hover colour.
  // (the pointer stands right of the texts, where it hides none of them)
  auto list_band = [](int row) {
    std::vector<uint8_t> v;
    for (int y = 64 + row * 6; y < 70 + row * 6; ++y)
      v.insert(v.end(), screen_buffer->get() + y * 320 + 56, screen_buffer->get() + y * 320 + 136);
    return v;
  };
  point(30, 30);
  frame();
  const std::vector<uint8_t> row0 = list_band(0), row1 = list_band(1);
  point(140, 66);
  frame();
  ASSERT_EQ(setup_hover_row, 0);
  EXPECT_EQ(list_band(0), row0);
  point(140, 72);
  frame();
  ASSERT_EQ(setup_hover_row, 1);
  EXPECT_NE(list_band(1), row1);

  // The finish button leaves only once the wizard is finished.
  click(290, 130);
  EXPECT_EQ(front_end_screen, kScreenSoundSetup);
  EXPECT_EQ(setup_step, 0);

  // The summary: the port, interrupt and DMA rows only for a digital device,
  // the MIDI port only for a music device. The panel is drawn with each
  // field changed in turn; a row that is not shown cannot change the picture.
  auto panel = [this] {
    point(30, 30);
    frame();
    const uint8_t* s = screen_buffer->get();
    std::vector<uint8_t> v;
    for (int y = 64; y < 142; ++y) v.insert(v.end(), s + y * 320 + 56, s + y * 320 + 146);
    return v;
  };
  struct Case {
    const char *digital, *music;
    bool port_shown, midi_shown;
  };
  const Case cases[] = {{"NONE", "NONE", false, false}, {"SB16", "NONE", true, false}, {"NONE", "ADLIB", false, true},
                        {"SB16", "GENERAL", true, true}};
  SoundSetupChoices& c = sound_setup_choices;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.digital) + ", " + k.music);
    std::strcpy(c.digital_keyword, k.digital);
    std::strcpy(c.music_keyword, k.music);
    for (char* f : {c.port_display, c.irq_display, c.dma_display, c.midi_display}) std::strcpy(f, "1");
    setup_step = kSetupFinished;
    const std::vector<uint8_t> before = panel();
    for (char* f : {c.port_display, c.irq_display, c.dma_display}) {
      std::strcpy(f, "77");
      EXPECT_EQ(panel() != before, k.port_shown);
      std::strcpy(f, "1");
    }
    std::strcpy(c.midi_display, "77");
    EXPECT_EQ(panel() != before, k.midi_shown);
  }

  // Without sndsetup.dat beside sndsetup.inf nothing is read: result 0.
  write_host("VORLAN.CD/SNDSETUP.INF", std::vector<uint8_t>{'x', '\n'});
  EXPECT_EQ(load_sound_setup(), 0);
  front_end_init();
  EXPECT_EQ(setup_step, 0);
}

// Each poll makes the pressed and released events of its own moment: an event
// a screen left unused does not outlive the next poll.
TEST_F(FrontEnd, EachPollReplacesThePressedAndReleasedEvents) {
  struct Step {
    uint8_t left, right, middle;
    uint16_t events;
  };
  const Step steps[] = {
      {1, 0, 0, kLeftPressed | kLeftHeld},
      {1, 0, 0, kLeftHeld},
      {0, 1, 1, kLeftReleased | kRightPressed | kRightHeld | kMiddlePressed | kMiddleHeld},
      {0, 1, 0, kRightHeld | kMiddleReleased},
      {0, 0, 0, kRightReleased},
      {0, 0, 0, 0},
  };
  front_end_buttons = 0;
  for (const Step& s : steps) {
    left_button_down = s.left;
    right_button_down = s.right;
    middle_button_down = s.middle;
    front_end_poll_input();
    EXPECT_EQ(front_end_buttons, s.events) << int(s.left) << int(s.right) << int(s.middle);
  }
}

TEST_F(FrontEnd, TheControllerPictureCyclesThroughTheFiveChoicesAndWraps) {
  to_wizard();
  std::vector<int> seen;
  for (int i = 0; i < 6; ++i) {
    click(217, 95);
    seen.push_back(controller_choice);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 6, 0, 1}));
  EXPECT_EQ(setup_step, 0);  // the list did not take the click
}

TEST_F(FrontEnd, TheHoveredRowFollowsThePointerInsideTheList) {
  to_wizard();
  const std::pair<std::array<int, 2>, int> cases[] = {
      {{60, 64}, 0}, {{60, 69}, 0}, {{60, 70}, 1}, {{146, 143}, 13}, {{147, 70}, 255}, {{60, 63}, 255}, {{30, 30}, 255},
  };
  for (auto [at, row] : cases) {
    point(at[0], at[1]);
    frame();
    EXPECT_EQ(setup_hover_row, row) << at[0] << "," << at[1];
  }
}

TEST_F(FrontEnd, AScreenFontWithAFlatSpaceIsRefusedAtLoadAndTheListStillWorks) {
  std::vector<uint8_t> tab = read_host("data/screens/sfont0.tab");
  ASSERT_GE(tab.size(), 12u);
  tab[6 + 5] = 2;  // the space glyph 2 pixels high
  write_host("data/screens/sfont0.tab", tab);
  to_wizard();
  EXPECT_NE(console().find("ERROR: File data\\screens\\sfont0.tab.\n"), std::string::npos) << console();
  point(80, 80);
  frame();
  EXPECT_EQ(setup_hover_row, 255);
  choose(2);
  EXPECT_EQ(setup_step, 0);
  key(kEscape);
  EXPECT_EQ(front_end_screen, kScreenDemoInfo);
}

TEST_F(FrontEnd, TheMaskPicksTheItemsThisModeOffersAndTabSkipsTheOthers) {
  to_menu();
  struct Case {
    int item, menu_mode, save_mode;
  };
  // Without a network, item 3 is never picked; slots 3 to 6 only in a list
  // mode; continue not before the first game.
  const Case cases[] = {{1, 1, 1}, {2, 2, 2}, {3, 0, 0}, {4, 4, 4}, {5, 5, 5}, {6, 6, 6},
                        {7, 0, 7}, {8, 0, 8}, {9, 0, 9}, {10, 0, 10}, {11, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(item_under(c.item), c.menu_mode) << c.item;
  auto tabs = [this](int n, bool back) {
    std::vector<int> seen;
    point(0, 0);
    frame();
    menu_item = 0;
    for (int i = 0; i < n; ++i) {
      if (back) key_down[kLeftShift] = 1;
      key(kTab);
      key_down[kLeftShift] = 0;
      seen.push_back(menu_item);
    }
    return seen;
  };
  EXPECT_EQ(tabs(6, false), (std::vector<int>{1, 2, 4, 5, 6, 1}));
  EXPECT_EQ(tabs(3, true), (std::vector<int>{6, 5, 4}));
  item_under(5);
  key(kEnter);  // the save label: the list shows the slots
  ASSERT_EQ(menu_list_mode, kSaveMode);
  for (const Case& c : cases) EXPECT_EQ(item_under(c.item), c.save_mode) << c.item;
  EXPECT_EQ(tabs(7, false), (std::vector<int>{1, 2, 4, 5, 6, 7, 8}));
  // A right click goes back to the menu's own labels.
  right_button_down = 1;
  frame();
  right_button_down = 0;
  EXPECT_EQ(menu_list_mode, kMenuMode);
}

TEST_F(FrontEnd, EnterActsAsALeftClickOnTheCurrentItem) {
  to_menu();
  item_under(6);
  key(kEnter);
  EXPECT_EQ(menu_list_mode, kLoadMode);
  key(kEscape);
  EXPECT_EQ(menu_list_mode, kMenuMode);
  ScreenRect r = sample_menu_item_rect(6);
  click(r.x + 10, r.y + 10);
  EXPECT_EQ(menu_list_mode, kLoadMode);
}

// A slot shows the name in its file's header (version 4, then 20 bytes of
// name) whatever follows; only a whole game of ours loads.
TEST_F(FrontEnd, EverySlotWhoseHeaderReadsShowsItsNameAndOnlyAWholeGameOfOursLoads) {
  SaveSlotFile good{};
  good.version = 4;
  std::strcpy(good.name, "Morgana's flight");
  good.level = 3;
  good.check = save_slot_check(good);
  auto bytes_of = [](SaveSlotFile s, bool check = true) {
    if (check) s.check = save_slot_check(s);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&s);
    return std::vector<uint8_t>(b, b + sizeof s);
  };
  auto header = [](uint32_t version, const std::string& name, size_t size = 24) {
    std::vector<uint8_t> b(size, 0);
    for (int i = 0; i < 4 && size_t(i) < size; ++i) b[size_t(i)] = uint8_t(version >> (8 * i));
    for (size_t i = 0; i < name.size() && 4 + i < size; ++i) b[4 + i] = uint8_t(name[i]);
    return b;
  };
  SaveSlotFile version5 = good, beyond = good, unended = good, flag = good;
  version5.version = 5;
  beyond.level = 51;
  std::memset(unended.name, 'x', sizeof unended.name);
  flag.learned_spells[5] = 2;
  std::vector<uint8_t> damaged = bytes_of(good), longer = bytes_of(good);
  damaged[30] ^= 0x10;
  longer.push_back(0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // empty: no file
    const char* shown;
    bool loads;
  } cases[] = {
      {"a game of ours", bytes_of(good), "Morgana's flight", true},
      {"the header alone", header(4, "Sir Pellinore"), "Sir Pellinore", false},
      {"a header and more of another layout", header(4, "Other", 600), "Other", false},
      {"a name without its end", header(4, std::string(20, 'N')), "NNNNNNNNNNNNNNNNNNNN", false},
      {"a name ending at a byte that is no text", header(4, "Tab\there"), "Tab", false},
      {"ours, a byte flipped after the name", damaged, "Morgana's flight", false},
      {"ours, a byte longer", longer, "Morgana's flight", false},
      {"ours, a level past the last", bytes_of(beyond), "Morgana's flight", false},
      {"ours, a name without its end", bytes_of(unended), "xxxxxxxxxxxxxxxxxxxx", false},
      {"ours, a spell flag that is no flag", bytes_of(flag), "Morgana's flight", false},
      {"version 5", bytes_of(version5), "--", false},
      {"a header cut short", header(4, "Cut", 23), "--", false},
      {"3 bytes", {4, 0, 0}, "--", false},
      {"no file", {}, "--", false},
  };
  // A file shorter than a version after one of version 4 does not take it.
  write_host("VORLAN.CD/SAVE/VORLAN00.GAM", header(4, "First"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(root / "VORLAN.CD/SAVE/VORLAN01.GAM");
    if (!c.bytes.empty()) write_host("VORLAN.CD/SAVE/VORLAN01.GAM", c.bytes);
    read_save_slot_names();
    EXPECT_STREQ(save_slot_names[0], "First");
    EXPECT_STREQ(save_slot_names[1], c.shown);
    EXPECT_EQ(slot_holds_name(2), std::strcmp(c.shown, "--") != 0);
    game_state->level = 1;
    EXPECT_EQ(slot_load_check(2), c.loads ? 1 : 0);
    EXPECT_EQ(game_state->level, c.loads ? 3 : 1);
  }
}

// A slot written out byte by byte: the game at level 2 of "Ada" ("A" for
// short) who learned spells 0 and 23. Its check, each byte times its offset + 1:
//   4 x 1 + 'A' 65 x 5 + 'd' 100 x 6 + 'a' 97 x 7          (version, name)
//   + 2 x 25 + 1 x 27 + 1 x 50                             (level, spells 0 and 23)
//   + 65 x 51 + 100 x 52 + 97 x 53 + 65 x 83               (full and short names)
//   = 1608 + 127 + 19051 = 20786 = 0x5132.
TEST_F(FrontEnd, ASlotWorkedOutByHandLoadsAndASaveWritesTheSameBytes) {
  const uint8_t slot[118] = {
      4, 0, 0, 0,                                                                    // 0: version
      'A', 'd', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // 4: name
      2, 0,                                                                          // 24: level
      1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,        // 26: spells
      'A', 'd', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                          // 50: full name
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                //
      'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                              // 82: short name
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                //
      0x32, 0x51, 0, 0,                                                              // 114: check
  };
  static_assert(sizeof slot == sizeof(SaveSlotFile));
  write_host("VORLAN.CD/SAVE/VORLAN03.GAM", std::vector<uint8_t>(slot, slot + sizeof slot));
  game_state->level = 9;
  std::memset(local_player().wizard_control.learned_spells, 0, 24);
  game_state->entry_text[0] = game_state->entry_name[0] = 0;
  read_save_slot_names();
  EXPECT_STREQ(save_slot_names[3], "Ada");
  ASSERT_EQ(slot_load_check(4), 1);
  EXPECT_EQ(game_state->level, 2);
  for (int m = 0; m < 24; ++m)
    EXPECT_EQ(local_player().wizard_control.learned_spells[m], m == 0 || m == 23 ? 1 : 0) << m;
  EXPECT_STREQ(game_state->entry_text, "Ada");
  EXPECT_STREQ(game_state->entry_name, "A");

  // The same game saved into another slot is the same 118 bytes.
  ASSERT_EQ(slot_save(5), 1);
  EXPECT_EQ(slot_bytes(4), std::vector<uint8_t>(slot, slot + sizeof slot));
}

TEST_F(FrontEnd, ASavedGameLoadsBackAndContinueStartsItsLevel) {
  game_state->level = 7;
  std::memset(local_player().wizard_control.learned_spells, 0, 24);
  local_player().wizard_control.learned_spells[2] = 1;
  local_player().wizard_control.learned_spells[9] = 1;
  std::strcpy(game_state->entry_text, "A name longer than twenty");
  std::strcpy(game_state->entry_name, "Morg");
  to_menu();
  item_under(5);
  key(kEnter);  // save mode
  ScreenRect slot2 = sample_menu_item_rect(6);
  answer_dialog(true);  // "save the game here?"
  click(slot2.x + 20, slot2.y + 10);
  EXPECT_EQ(menu_list_mode, kMenuMode);
  std::vector<uint8_t> saved = slot_bytes(1);
  ASSERT_EQ(saved.size(), sizeof(SaveSlotFile));
  EXPECT_EQ(field(saved, 4), "A name longer than ");  // cut to 19 letters
  EXPECT_STREQ(save_slot_names[1], "A name longer than ");

  // Another game, then the slot loads it back.
  game_state->level = 1;
  std::memset(local_player().wizard_control.learned_spells, 0, 24);
  game_state->entry_text[0] = 0;
  item_under(6);
  key(kEnter);  // load mode
  ASSERT_EQ(menu_list_mode, kLoadMode);
  click(slot2.x + 20, slot2.y + 10);
  EXPECT_EQ(game_state->level, 7);
  EXPECT_EQ(local_player().wizard_control.learned_spells[2], 1);
  EXPECT_EQ(local_player().wizard_control.learned_spells[9], 1);
  EXPECT_EQ(local_player().wizard_control.learned_spells[3], 0);
  EXPECT_STREQ(game_state->entry_name, "Morg");
  EXPECT_EQ(first_game_pending, 0);
  // Continue now plays that level.
  EXPECT_EQ(item_under(kItemContinue), kItemContinue);
  key(kEnter);
  EXPECT_EQ(front_end_start_game, 1u);
  EXPECT_EQ(front_end_screen, kScreenResults);
  EXPECT_EQ(game_state->level, 7);

  // Without a name the slot is named by its level.
  game_state->entry_text[0] = 0;
  slot_save(6);
  EXPECT_EQ(field(slot_bytes(5), 4), "Level 7");
}

TEST_F(FrontEnd, TheFirstNewGameKeepsTheStartLevelAndLaterOnesStartAgainAtZero) {
  game_state->level = 3;
  local_player().wizard_control.learned_spells[4] = 1;
  to_menu();
  // Right after start-up continue neither highlights nor reacts.
  EXPECT_EQ(item_under(kItemContinue), 0);
  menu_item = kItemContinue;
  key(kEnter);
  EXPECT_EQ(front_end_start_game, 0u);
  item_under(kItemNewGame);
  key(kEnter);
  EXPECT_EQ(front_end_start_game, 1u);
  EXPECT_EQ(front_end_screen, kScreenResults);
  EXPECT_EQ(game_state->level, 3);
  EXPECT_EQ(local_player().wizard_control.learned_spells[4], 1);
  EXPECT_EQ(first_game_pending, 0);
  // Back from the level: now a new game starts at level 0 with nothing learned.
  front_end_start_game = 0;
  front_end_screen = kScreenMainMenu;
  frame();
  EXPECT_EQ(item_under(kItemContinue), kItemContinue);
  item_under(kItemNewGame);
  answer_dialog(true);  // "start a new game?"
  key(kEnter);
  EXPECT_EQ(front_end_start_game, 1u);
  EXPECT_EQ(game_state->level, 0);
  EXPECT_EQ(local_player().wizard_control.learned_spells[4], 0);
}

TEST_F(FrontEnd, QuitLeavesTheGameAndItsNoGoesBackToTheMenusOwnLabels) {
  to_menu();
  item_under(5);
  key(kEnter);  // the save list
  ASSERT_EQ(menu_list_mode, kSaveMode);
  item_under(kItemQuit);
  answer_dialog(false);
  key(kEnter);
  EXPECT_EQ(menu_list_mode, kMenuMode);
  EXPECT_EQ(local_player().exit_request, 0);
  EXPECT_EQ(front_end_start_game, 0u);
  EXPECT_EQ(front_end_screen, kScreenMainMenu);
  item_under(kItemQuit);
  answer_dialog(true);
  key(kEnter);
  EXPECT_EQ(local_player().exit_request, 1);
  EXPECT_EQ(front_end_start_game, 1u);
}

TEST_F(FrontEnd, TheNetworkItemKeepsTheLevelForTheLobbyToPutBack) {
  game_state->level = 6;
  net_initialised = 1;
  to_menu();
  EXPECT_EQ(item_under(kItemLobby), kItemLobby);
  key(kEnter);
  net_initialised = 0;
  EXPECT_EQ(front_end_screen, kScreenLobby);
  EXPECT_EQ(game_state->lobby_level, 6);
}

TEST_F(FrontEnd, IdleTheMenuRunsTheTwoCardsThenReplaysRecordingZeroAndComesBackAsItWas) {
  game_state->level = 5;
  local_player().wizard_control.learned_spells[6] = 1;
  to_menu();
  tick.cancel();  // the test is the clock
  auto idle = [this](uint32_t ticks) {
    tick_count += ticks;
    frame();
  };
  idle(kAttractIdleTicks - 1);
  EXPECT_EQ(front_end_screen, kScreenMainMenu);
  // The title card's opening animation runs on the game's timer.
  auto open_title = [this] {
    start_game_tick(tick);
    frame();
    tick.cancel();
  };
  idle(1);
  EXPECT_EQ(front_end_screen, kScreenTitleCard);
  EXPECT_TRUE(attract_flags & kAttractTitleRan);
  open_title();
  EXPECT_TRUE(front_end_flags & kFrontEndScreenLoaded);
  idle(kTitleCardTicks);
  EXPECT_EQ(front_end_screen, kScreenMainMenu);
  frame();
  idle(kAttractIdleTicks);
  EXPECT_EQ(front_end_screen, kScreenHelpCard);
  frame();
  key(kEscape);  // any key ends a card
  EXPECT_EQ(front_end_screen, kScreenMainMenu);
  frame();
  // No recording 0 on disk: the title card instead of a replay.
  idle(kAttractIdleTicks);
  EXPECT_EQ(front_end_screen, kScreenTitleCard);
  EXPECT_EQ(front_end_start_game, 0u);
  open_title();
  click(10, 10);  // a click ends a card
  ASSERT_EQ(front_end_screen, kScreenMainMenu);
  frame();
  // With one, the third time replays it.
  for (const char* kind : {"GAM", "MAP", "MVI"}) write_host(std::string("MOVIE/") + kind + "00000.DAT", {0});
  idle(kAttractIdleTicks);  // step 0
  open_title();
  idle(kTitleCardTicks);
  frame();
  idle(kAttractIdleTicks);  // step 1
  frame();
  idle(kHelpCardTicks);
  frame();
  idle(kAttractIdleTicks);  // step 2
  EXPECT_EQ(front_end_start_game, 1u);
  EXPECT_EQ(front_end_screen, kScreenMainMenu);
  EXPECT_EQ(game_state->flags0 & (kFlags0Playback | kFlags0Roll), kFlags0Playback | kFlags0Roll);
  EXPECT_EQ(game_state->recording_number, 0);
  EXPECT_EQ(game_state->message_state, 3);
  EXPECT_EQ(game_state->message_timer, 200);
  // The replay changes the level and the spells; the menu puts them back.
  game_state->level = 0;
  world->players[0].wizard_control.learned_spells[6] = 0;
  front_end_start_game = 0;
  front_end_reload = 1;
  frame();
  EXPECT_EQ(game_state->level, 5);
  EXPECT_EQ(world->players[0].wizard_control.learned_spells[6], 1);
  EXPECT_EQ(game_state->flags0 & (kFlags0Playback | kFlags0Roll), 0);
  EXPECT_FALSE(attract_flags & kAttractReplay);
}

TEST_F(FrontEnd, TheGlobeTurnsAndTheTimerStandsStillUntilTheFirstGame) {
  to_menu();
  auto box = [](int x, int y, int w, int h) {
    std::vector<uint8_t> v;
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) v.push_back(menu_picture->get()[j * 320 + i]);
    return v;
  };
  auto globe = [&] { return box(50, 30, 60, 60); };
  auto timer = [&] { return box(128, 116, 12, 14); };
  std::vector<uint8_t> g0 = globe(), t0 = timer();
  frame(2);
  EXPECT_NE(globe(), g0);
  EXPECT_EQ(timer(), t0);
  first_game_pending = 0;
  std::vector<std::vector<uint8_t>> timers;
  for (int i = 0; i < 8; ++i) {
    frame(2);
    timers.push_back(timer());
  }
  EXPECT_EQ(timers[0], t0);  // the first frame is the picture's own
  EXPECT_NE(timers[1], timers[0]);
  EXPECT_NE(timers[2], timers[1]);
  EXPECT_EQ(timers[3], timers[0]);  // three frames, then the first again
  // The globe's thirty frames come round again.
  std::vector<uint8_t> g = globe();
  frame(60);
  EXPECT_EQ(globe(), g);
}

// Which of the results' six lines the screen shows: with the picture on the
// screen below them, a line's band differs from the picture under it.
std::array<bool, 6> results_lines_shown() {
  std::array<bool, 6> shown{};
  const uint8_t *screen = screen_buffer->get(), *picture = work_buffer->get();
  if (std::memcmp(screen + 160 * 320, picture + 160 * 320, 40 * 320) != 0) return shown;
  for (int line = 0; line < 6; ++line) {
    const int top = 40 + line * 20;
    shown[size_t(line)] = std::memcmp(screen_buffer->get() + top * 320, work_buffer->get() + top * 320, 18 * 320) != 0;
  }
  return shown;
}

// The level's title at the top (y 4 of 320 x 200), by the same test.
bool results_title_shown() {
  const uint8_t *screen = screen_buffer->get(), *picture = work_buffer->get();
  if (std::memcmp(screen + 160 * 320, picture + 160 * 320, 40 * 320) != 0) return false;
  return std::memcmp(screen + 4 * 320, picture + 4 * 320, 12 * 320) != 0;
}

TEST_F(FrontEnd, UntouchedTheDemonstrationInformationEndsAfter720Ticks) {
  front_end_screen = kScreenDemoInfo;
  const uint32_t t0 = tick_count;
  frame();
  EXPECT_EQ(front_end_screen, kScreenMainMenu);
  // The fades in and out take their time besides.
  EXPECT_GT(tick_count - t0, 720u);
  EXPECT_LT(tick_count - t0, 720u + 40u);
}

TEST_F(FrontEnd, AKeyOrAClickEndsTheResultsAtOnceAndUntouchedTheyEndAfter1320Ticks) {
  struct Case {
    const char* name;
    std::function<void()> input;  // given once the first two lines show; none: untouched
    std::array<bool, 6> shown;
  };
  const Case cases[] = {
      {"a key", [] { last_scan_code = 57, key_down[57] = key_down[kEnter] = key_down[kEscape] = 1; },
       {true, true, false, false, false, false}},
      {"a click", [] { left_button_clicked = 1; }, {true, true, false, false, false, false}},
      {"untouched", nullptr, {true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    local_player().status = 0;
    game_state->level = 3;
    local_player().wizard_control.start_tick = 3725 * 120;
    front_end_screen = kScreenResults;
    std::memset(screen_buffer->get(), 0, 64000);
    // Each tick: once the second line is on the screen, the input.
    uint32_t given_at = 0, title_at = 0, first_line_at = 0;
    pc::Event watch;
    watch.set_callback([&] {
      if (!title_at && results_title_shown()) title_at = tick_count;
      if (!first_line_at && results_lines_shown()[0]) first_line_at = tick_count;
      if (c.input && !given_at && results_lines_shown()[1]) {
        given_at = tick_count;
        c.input();
      }
      watch.schedule_in(pc::kPitHz / 120);
    });
    watch.schedule_in(pc::kPitHz / 120);
    const uint32_t t0 = tick_count;
    frame();
    watch.cancel();
    EXPECT_EQ(results_lines_shown(), c.shown);
    EXPECT_EQ(front_end_screen, kScreenMainMenu);
    EXPECT_EQ(last_scan_code, 0);
    EXPECT_EQ(left_button_clicked, 0);
    EXPECT_EQ(key_down[57] + key_down[kEnter] + key_down[kEscape], 0);
    // The title comes with the first line, not before.
    EXPECT_NE(first_line_at, 0u);
    EXPECT_EQ(title_at, first_line_at);
    // The fades in and out take their time besides the lines.
    const uint32_t took = tick_count - t0;
    if (c.input) {
      EXPECT_NE(given_at, 0u);
      EXPECT_LT(took, 1000u);
    } else {
      EXPECT_GT(took, 1320u);
      EXPECT_LT(took, 1320u + 200u);
    }
  }
  // A lost or abandoned level shows no results; after the last level the
  // closing card follows.
  const std::vector<uint8_t> before(screen_buffer->get(), screen_buffer->get() + 64000);
  local_player().status = kStatusEnd;
  front_end_screen = kScreenResults;
  const uint32_t t0 = tick_count;
  frame();
  EXPECT_EQ(front_end_screen, kScreenMainMenu);
  EXPECT_LT(tick_count - t0, 5u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), screen_buffer->get()));
  game_state->level = 50;
  front_end_screen = kScreenResults;
  frame();
  EXPECT_EQ(front_end_screen, kScreenClosingCard);
}

// The highlight: each of the item's pixels in the palette entry nearest to
// its own colour brightened by 30% (6-bit components, at most 63); the rest
// as the picture has it. Continue lights up only once a game was started.
TEST_F(FrontEnd, TheHighlightBrightensOnlyThePixelsOfTheItem) {
  to_menu();
  const uint8_t* palette = front_end_palette->get();
  auto distance = [palette](int i, const int want[3]) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d += (palette[i * 3 + k] - want[k]) * (palette[i * 3 + k] - want[k]);
    return d;
  };
  int checked = 0;
  for (int c = 0; c < 256; ++c) {
    int want[3];
    for (int k = 0; k < 3; ++k) want[k] = std::min(palette[c * 3 + k] + palette[c * 3 + k] * 30 / 100, 63);
    int best = distance(0, want);
    for (int i = 1; i < 256; ++i) best = std::min(best, distance(i, want));
    ASSERT_EQ(distance(bright_table->get()[c], want), best) << c;
    checked += palette[c * 3] + palette[c * 3 + 1] + palette[c * 3 + 2] > 0;
  }
  EXPECT_GT(checked, 100);
  // Continue made current by hand before the first game: not lit.
  item_under(kItemQuit);
  menu_item = kItemContinue;
  frame();
  const ScreenRect r = sample_menu_item_rect(kItemContinue);
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      ASSERT_EQ(screen_buffer->get()[y * 320 + x], work_buffer->get()[y * 320 + x]) << x << "," << y;
  point(0, 0);
  frame();
  item_under(kItemQuit);
  const uint8_t* shown = screen_buffer->get();
  const uint8_t* picture = work_buffer->get();
  const uint8_t* mask = menu_mask->get();
  const uint8_t* bright = bright_table->get();
  int brightened = 0;
  for (int i = 0; i < 64000; ++i) {
    // The pointer is drawn into the frame as it is shown.
    const int dx = i % 320 - pointer_x / 2, dy = i / 320 - pointer_y / 2;
    if (dx >= 0 && dx < 16 && dy >= 0 && dy < 16) continue;
    if (mask[i] == kItemQuit) {
      ASSERT_EQ(shown[i], bright[picture[i]]) << i;
      brightened += shown[i] != picture[i];
    } else {
      ASSERT_EQ(shown[i], picture[i]) << i;
    }
  }
  EXPECT_GT(brightened, 1000);
}

// The highlight as the rule says it, pixel by pixel, over masks that put the
// item's pixels at every place of a run of 64 (one alone, runs of a few
// that cross from one stretch of the screen to the next, a whole row), and
// items the mask holds nowhere or everywhere.
TEST(MainMenuHighlight, EveryPixelOfTheItemAndNoOtherGoesThroughTheTable) {
  std::vector<uint8_t> source(kScreenPictureSize), mask(kScreenPictureSize), shown(kScreenPictureSize);
  uint8_t remap[256];
  for (int i = 0; i < 256; ++i) remap[i] = uint8_t(i * 5 + 3);
  for (uint32_t i = 0; i < kScreenPictureSize; ++i) source[i] = uint8_t(i * 7 + i / 320);
  struct Case {
    const char* what;
    uint8_t item;
    std::function<uint8_t(uint32_t i)> mask;
  };
  const Case cases[] = {
      {"one pixel at each place of 64", 4, [](uint32_t i) { return uint8_t(i % 64 == i / 320 % 64 ? 4 : 1); }},
      {"runs of 1 to 40 from each place", 7,
       [](uint32_t i) { return uint8_t(i % 320 >= i / 320 % 64 && i % 320 < i / 320 % 64 + 1 + i / 320 % 40 ? 7 : 2); }},
      {"whole rows", 3, [](uint32_t i) { return uint8_t(i / 320 % 3 == 0 ? 3 : 0); }},
      {"nowhere", 9, [](uint32_t i) { return uint8_t(i % 9); }},
      {"everywhere", 11, [](uint32_t) { return uint8_t(11); }},
      {"no item at all", kNoItem, [](uint32_t i) { return uint8_t(i % 12); }},
  };
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < kScreenPictureSize; ++i) mask[i] = c.mask(i);
    std::fill(shown.begin(), shown.end(), uint8_t(0xEE));
    highlight_menu_item(source.data(), shown.data(), mask.data(), remap, c.item);
    for (uint32_t i = 0; i < kScreenPictureSize; ++i)
      ASSERT_EQ(shown[i], mask[i] == c.item ? remap[source[i]] : source[i]) << c.what << ", pixel " << i;
  }
}

}  // namespace
}  // namespace main_test

}  // namespace flight
