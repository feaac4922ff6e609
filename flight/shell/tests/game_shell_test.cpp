/*
 * Runs the shell's command-line parser and its small helpers on the virtual DOS machine.
 * OptionsTest::parse builds a C-style argv with the program path first and calls parse_options,
 * and each table case then checks the game_state and world fields that the words should set. Parse
 * errors and -help must return -1 before the memory pool or the screen mode is touched. ShellTest
 * loads the test world and then checks level skipping, the input-change latch and the palette
 * effect steps directly against the shared globals.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "flight/core/tests/world_fixture.h"
#include "flight/core/data_files.h"
#include "flight/core/debug_overlay.h"
#include "flight/core/player_interface.h"
#include "flight/core/sound_requests.h"
#include "flight/core/texture_marks.h"
#include "flight/core/world.h"
#include "flight/frontend/game_screen.h"
#include "flight/render/headset_display.h"
#include "flight/render/thing_sprites.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/video.h"
#include "flight/shell/game_shell.h"
#include "flight/shell/input_handlers.h"
#include "flight/shell/layer_links.h"
#include "flight/shell/tests/dos_fixture.h"

namespace flight {

namespace main_test {
namespace {

class OptionsTest : public DosTest {
 protected:
  // argc counts the program path, so three words give argc 4. screen_mode_flags is cleared first,
  // so a successful parse shows up as kScreenMode320 and an error or -help leaves it at 0.
  int parse(std::vector<std::string> words) {
    words.insert(words.begin(), "C:\\VORLAN\\MAIN.EXE");
    std::vector<char*> argv;
    // The argv pointers point into the strings of words, which lives until parse returns, so they
    // stay valid for the whole call.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    screen_mode_flags = 0;
    return parse_options(uint16_t(words.size()), argv.data());
  }
};

TEST_F(OptionsTest, TheOptionsTakeEffect) {
  struct Case {
    std::vector<std::string> words;
    std::function<void()> check;
  };
  // All cases run one after another in one fixture. The exact checks, such as flags1 after "-demo
  // 5" and then "-demo 6", only pass if each parse rebuilds these flags from nothing.
  const Case cases[] = {
      {{}, [] {
         EXPECT_EQ(world->player_count, 2);
         EXPECT_STREQ(game_state->session_word, "VORLAN");
         EXPECT_EQ(world->view_size, 40);
         EXPECT_EQ(world->shadows, 1);
         EXPECT_EQ(world->hud_radar, 1);
         EXPECT_EQ(world->hud_icons, 1);
         EXPECT_EQ(game_state->pentium, 1);  // the PC reports family 5
         EXPECT_EQ(world->reflections, 1);
         EXPECT_EQ(world->sky, 1);
         for (int i = 0; i < 11; ++i) EXPECT_EQ(world->switch_allowed[i], 1);
         EXPECT_EQ(world->switch_allowed[11], 0);
         EXPECT_EQ(game_state->flags0, 0);
         EXPECT_EQ(game_state->flags1, 0);
       }},
      {{"-level"}, [] { EXPECT_EQ(game_state->level, 0); }},
      {{"-level", "-debug"}, [] {
         EXPECT_EQ(game_state->level, 0);
         EXPECT_EQ(game_state->flags0 & kFlags0Debug, 0);
       }},
      {{"/LEVEL", "12", "-Debug"}, [] {
         EXPECT_EQ(game_state->level, 12);
         EXPECT_EQ(game_state->flags0 & kFlags0Debug, kFlags0Debug);
       }},
      {{"-DETAIL", "0"}, [] {
         EXPECT_EQ(world->reflections, 0);
         EXPECT_EQ(world->sky, 0);
         EXPECT_EQ(world->shadows, 0);
         EXPECT_EQ(world->view_size, 40);
       }},
      {{"-demo", "1"}, [] { EXPECT_EQ(game_state->flags1, 0x02 | kFlags1DirectStart); }},
      {{"-demo", "3"}, [] { EXPECT_EQ(game_state->flags1, 0x08 | kFlags1DirectStart); }},
      {{"-demo", "5"}, [] { EXPECT_EQ(game_state->flags1, 0x20 | kFlags1DirectStart); }},
      {{"-demo", "6"}, [] { EXPECT_EQ(game_state->flags1, kFlags1DirectStart); }},
      {{"-demo", "7"}, [] { EXPECT_EQ(game_state->flags1, kFlags1DirectStart); }},
      {{"-demo", "0"}, [] { EXPECT_EQ(game_state->flags1, 0); }},
      {{"-movie", "5", "-roll", "2"}, [] {
         EXPECT_EQ(game_state->recording_number, 0);
         EXPECT_EQ(game_state->roll_number, 2);
         EXPECT_EQ(game_state->flags0, kFlags0Roll);
         EXPECT_EQ(game_state->flags1, kFlags1DirectStart);
       }},
      {{"-movie", "5"}, [] { EXPECT_EQ(game_state->recording_number, 5); }},
      {{"-custom", "-time", "-cheat", "77"}, [] {
         EXPECT_EQ(game_state->flags1, kFlags1DirectStart);
         EXPECT_EQ(game_state->flags0, kFlags0TimingRun);
         EXPECT_EQ(world->players[0].cheat_value, 77);
       }},
      {{"-players", "5", "-session", "SKYLARKS"}, [] {
         EXPECT_EQ(world->player_count, 5);
         EXPECT_STREQ(game_state->session_word, "SKYLARKS");
       }},
      {{"-players", "40"}, [] { EXPECT_EQ(world->player_count, 8); }},
      {{"-session", std::string(50, 'S')}, [] { EXPECT_EQ(std::string(game_state->session_word), std::string(31, 'S')); }},
      {{"-name", "-custom", "-setsound"}, [] { EXPECT_EQ(game_state->flags1, 0); }},
      {{"-level", "x7"}, [] { EXPECT_EQ(game_state->level, 0); }},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    ASSERT_EQ(parse(c.words), 0);
    EXPECT_EQ(screen_mode_flags, kScreenMode320);
    c.check();
  }
}

TEST_F(OptionsTest, BadOptionsStopBeforeAnythingIsAllocated) {
  struct Case {
    std::vector<std::string> words;
    const char* out;
  };
  // The number printed is the 1-based position of the word that is refused, not counting the
  // program path. In the first case the bare "level" is word 4; in the second, "x" is word 2.
  const Case cases[] = {
      {{"-custom", "-level", "3", "level"}, "ERROR : Incorrect command : 4\n"},
      {{"-custom", "x", "-level"}, "ERROR : Incorrect command : 2\n"},
      {{"-bogus"}, "ERROR : Incorrect command : 1\n"},
      {{"-" + std::string(40, 'x')}, "ERROR : Incorrect command : 1\n"},
      {{"-digijoy4"}, "ERROR : Incorrect command : 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    // The pool and tables are forgotten before each case, so a zero size in the first source block
    // shows that parsing never set the pool up.
    forget_pool_and_tables();
    pc::dos_capture_console(true);
    EXPECT_EQ(parse(c.words), -1);
    EXPECT_EQ(console(), c.out);
    EXPECT_EQ(pool_source_blocks[0].size, 0u);  // the pool was never set up
    EXPECT_EQ(screen_mode_flags, 0);
  }
}

TEST_F(OptionsTest, OnlyAFamilyFiveProcessorCountsAsAPentium) {
  // Pairs of CPU family and the expected pentium value. Reflections and sky follow the pentium
  // setting.
  const int table[][2] = {{3, 0}, {4, 0}, {5, 1}, {6, 0}};
  for (auto& c : table) {
    pc::set_cpu_family(c[0]);
    ASSERT_EQ(parse({}), 0);
    EXPECT_EQ(game_state->pentium, c[1]) << c[0];
    EXPECT_EQ(world->reflections, c[1]) << c[0];
    EXPECT_EQ(world->sky, c[1]) << c[0];
  }
  // The family goes back to 5, the value the default case above expects.
  pc::set_cpu_family(5);
}

TEST_F(OptionsTest, ProgressMessagesArePrintedOnlyOnADirectStart) {
  struct Case {
    std::vector<std::string> words;
    bool printed;
  } cases[] = {
      {{}, false},           {{"-level", "3"}, false}, {{"-demo", "0"}, false}, {{"-custom"}, true},
      {{"-demo", "2"}, true}, {{"-roll", "1"}, true},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    ASSERT_EQ(parse(c.words), 0);
    // Capture starts after the parse, so the console holds only the progress message.
    pc::dos_capture_console(true);
    progress_message("Initialise Sound");
    EXPECT_EQ(console(), c.printed ? "Initialise Sound\n" : "");
  }
}

TEST_F(OptionsTest, HelpTakesEffectAndStops) {
  // -level 4 has already taken effect when -help stops the parse. The console stays empty and no
  // screen mode is set.
  EXPECT_EQ(parse({"-level", "4", "-help"}), -1);
  EXPECT_EQ(console(), "");
  EXPECT_EQ(game_state->level, 4);
  EXPECT_EQ(screen_mode_flags, 0);
}

// --- the shell's helpers -----------------------------------------------------------

// The renderer calls back up into the game screen for every thing it draws;
// the shell makes the link when the game starts.
TEST(LayerLinks, TheRenderersThingHookIsTheGameScreens) {
  // The other links are left as the rest of the tests expect them.
  const auto sounds = sound_requests;
  // link_layers sets these links as well, so they are saved here and put back after the check.
  const auto marks = texture_marks;
  const auto interface = player_interface;
  const auto messages = data_file_message_calls;
  const auto check = data_file_check;
  const auto headset = headset_display;
  // Clearing the hook first shows that link_layers is what sets it.
  on_thing_drawn = nullptr;
  link_layers();
  EXPECT_EQ(on_thing_drawn, &draw_thing_hook);
  on_thing_drawn = nullptr;
  sound_requests = sounds;
  texture_marks = marks;
  player_interface = interface;
  data_file_message_calls = messages;
  data_file_check = check;
  headset_display = headset;
}

TEST(SplitLines, StopsAtTheEndOfTheText) {
  // sizeof text is 14, so the end passed in is text + 13, the terminator after "three". Only "one"
  // and "two" end with a NUL inside the range, and the three remaining slots read as empty
  // strings.
  char text[] = "one\0two\0three";  // the last line has no end
  char* lines[5];
  char* after = split_lines(text, text + sizeof text - 1, lines, 5);
  EXPECT_STREQ(lines[0], "one");
  EXPECT_STREQ(lines[1], "two");
  EXPECT_STREQ(lines[2], "");
  EXPECT_STREQ(lines[3], "");
  EXPECT_STREQ(lines[4], "");
  EXPECT_EQ(after, text + sizeof text - 1);
  char whole[] = "a\0b\0";
  // With both lines ended, split_lines returns the end pointer itself.
  EXPECT_EQ(split_lines(whole, whole + 4, lines, 2), whole + 4);
  EXPECT_STREQ(lines[1], "b");
  // A null range returns null and still fills the slot with an empty string.
  EXPECT_STREQ(split_lines(nullptr, nullptr, lines, 1), nullptr);
  EXPECT_STREQ(lines[0], "");
}

class ShellTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    use_test_world();
  }
};

TEST_F(ShellTest, SkipsTheLevelsThatAreNotPlayed) {
  // Pairs of level and the level expected after the skip: 8, 17, 28, 33 and 39 move up by one,
  // while 7, 18 and 40 are played and stay as they are.
  const int16_t table[][2] = {{7, 7}, {8, 9}, {17, 18}, {18, 18}, {28, 29}, {33, 34}, {39, 40}, {40, 40}};
  for (auto& c : table) {
    game_state->level = c[0];
    skip_missing_levels();
    EXPECT_EQ(game_state->level, c[1]) << c[0];
  }
}

TEST_F(ShellTest, InputChangedLatchesUntilTheNextReset) {
  pointer_x = 100, pointer_y = 100, last_scan_code = 0;
  left_button_down = right_button_down = 0;
  // The reset takes the current pointer, key and button state as the reference that input_changed
  // compares against.
  input_idle_reset();
  EXPECT_EQ(input_changed(), 0);
  pointer_x = 101;
  EXPECT_EQ(input_changed(), 1);
  EXPECT_EQ(input_changed(), 1);  // kept
  input_idle_reset();
  EXPECT_EQ(input_changed(), 0);
  last_scan_code = 0x1C;
  EXPECT_EQ(input_changed(), 1);
  input_idle_reset();
  left_button_down = 1;
  EXPECT_EQ(input_changed(), 1);
  left_button_down = 0;
}

TEST_F(ShellTest, PaletteEffectsFlashAndFadeBackToTheGamePalette) {
  static pc::Static<std::array<uint8_t, 768>> palette;
  // Each byte is (i * 7) % 64, which keeps it inside the DAC's 6-bit range. For example, entry 10
  // is 70 % 64 = 6.
  for (int i = 0; i < 768; ++i) (*palette)[size_t(i)] = uint8_t((i * 7) % 64);
  game_palette->set_addr(palette.addr());
  std::array<uint8_t, 768> dac{};
  auto steps = [](int n) {
    for (int i = 0; i < n; ++i) palette_effect_step();
  };
  // The fade back runs one step a frame and ends within a handful of frames.
  auto fade_back = [] {
    int frames = 0;
    // The cap of 8 frames keeps the loop finite if the effect never ends. The EXPECT_LE checks
    // that it ends within 5.
    while (game_state->palette_effect != 0 && frames < 8) {
      palette_effect_step();
      ++frames;
    }
    return frames;
  };
  game_state->palette_state = 0;
  steps(3);  // reload, reload, start the fade in
  EXPECT_EQ(game_state->palette_state, 3);
  EXPECT_EQ(game_state->palette_effect, 1);
  EXPECT_LE(fade_back(), 5);
  read_palette(dac.data());
  EXPECT_EQ(dac, *palette);

  // Effect 7: every colour but 0 grey at once, then a fade back.
  game_state->palette_effect = 7;
  steps(1);
  EXPECT_EQ(game_state->palette_effect, 1);
  read_palette(dac.data());
  for (int i = 1; i < 256; ++i) {
    // Grey is the integer mean of the three components. For example, 3, 10 and 17 give 10. Colour
    // 0 is left out of the loop.
    int grey = ((*palette)[size_t(i * 3)] + (*palette)[size_t(i * 3 + 1)] + (*palette)[size_t(i * 3 + 2)]) / 3;
    ASSERT_EQ(dac[size_t(i * 3)], grey) << i;
    ASSERT_EQ(dac[size_t(i * 3 + 2)], grey) << i;
  }
  EXPECT_LE(fade_back(), 5);
  read_palette(dac.data());
  EXPECT_EQ(dac, *palette);
  // The static palette is unhooked, so later tests do not read it.
  game_palette->set_addr(0);
}

}  // namespace
}  // namespace main_test

}  // namespace flight
