// Fuzz target of the front end's screen files: byte 0 picks one of them (the
// pointer images, the four screen fonts, the set-up screen's sprites, picture
// and palette, the menu's sprites, mask, picture, palette, globe and timer,
// the cards' picture and palette, the results' and the demonstration
// information's pictures and palettes, the logos, the dialogs' scroll), the
// rest replaces it among the sample files. The game starts as it does, and
// the front end runs its screens with the pointer on every part of them: the
// set-up wizard, the demonstration information, the menu in each list mode
// with its animations, the name entry, the yes/no dialog, the attract cycle's
// first card and the results. The game's timer counts and the screens that
// wait get their answers, so no input can keep one waiting.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flight/core/data_files.h"
#include "flight/core/input_state.h"
#include "flight/core/memory_pool.h"
#include "flight/core/world.h"
#include "flight/frontend/front_end.h"
#include "flight/frontend/front_end_cards.h"
#include "flight/frontend/main_menu.h"
#include "flight/frontend/results_and_dialogs.h"
#include "flight/frontend/screen_font.h"
#include "flight/frontend/sound_setup_screen.h"
#include "flight/render/mouse_pointer.h"
#include "flight/shell/data_file_tables.h"
#include "flight/shell/game_shell.h"
#include "flight/shell/layer_links.h"
#include "flight/frontend/tests/game_tick.h"
#include "platform/machine/clock.h"
#include "platform/tests/fuzz_target.h"
#include "tools/main_data.h"

namespace flight::screen_files_fuzz {
namespace {

const char* const kFiles[] = {
    "data/screens/sptrs.tab",   "data/screens/sptrs.dat",    "data/screens/sfont0.tab", "data/screens/sfont0.dat",
    "data/screens/sfont1.tab",  "data/screens/sfont1.dat",   "data/screens/sfont3.tab", "data/screens/sfont3.dat",
    "data/screens/gcspr.tab",   "data/screens/gcspr.dat",    "data/screens/gconfig.dat", "data/screens/gconfig.pal",
    "data/screens/mmspr.tab",   "data/screens/mmspr.dat",    "data/screens/mmmask.dat", "data/screens/mainmenu.dat",
    "data/screens/mainmenu.pal", "data/screens/globe.dat",   "data/screens/timer.dat",  "data/screens/scard.dat",
    "data/screens/scard.pal",
    "data/screens/sfont2.tab",  "data/screens/sfont2.dat",   "data/screens/pperf.dat",  "data/screens/pperf.pal",
    "data/screens/sdemo.dat",   "data/screens/sdemo.pal",    "data/screens/logos.tab",  "data/screens/logos.dat",
    "intro/scroll.dat",
};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

const std::vector<SampleFile>& samples() {
  static const std::vector<SampleFile> files = sample_main_files(SamplePacking::Plain);
  return files;
}

const std::vector<uint8_t>* sample(const std::string& name) {
  for (const SampleFile& f : samples())
    if (f.name == name) return &f.bytes;
  return nullptr;
}

void forget(DataFileEntry* table) {
  for (DataFileEntry* row = table; row->destination; ++row) {
    (*row->destination)->set_addr(0);
    if (row->end) (*row->end)->set_addr(0);
  }
}

void frames(int n) {
  for (int i = 0; i < n; ++i) front_end_frame();
}

// Input that arrives while a screen waits for it, `seconds` from now.
std::vector<std::unique_ptr<pc::Event>> answers;
void answer_in(double seconds, std::function<void()> what) {
  answers.push_back(std::make_unique<pc::Event>(std::move(what)));
  answers.back()->schedule_in(pc::Ticks(seconds * pc::kPitHz));
}

void press_at(int x, int y) {
  pointer_x = int16_t(2 * x);
  pointer_y = int16_t(2 * y);
  left_button_down = 1;
  frames(1);
  left_button_down = 0;
  frames(1);
}

// Every row of every loaded sprite table of the front end, and every glyph of
// the loaded screen fonts.
void draw_everything() {
  const SpriteRelocation tables[] = {{&front_end_sprites, &front_end_sprites_end, &front_end_sprite_data},
                                     {&setup_sprites, &setup_sprites_end, &setup_sprite_data},
                                     {&menu_sprites, &menu_sprites_end, &menu_sprite_data}};
  set_clip_window(0, 0, 320, 200);
  for (const SpriteRelocation& t : tables)
    for (uint32_t n = 0;; ++n) {
      const SpriteRow* row = sprite_row(*t.start, *t.end, n);
      if (!row) break;
      draw_sprite(int16_t(n % 7 * 90), int16_t(n % 5 * 80), row);
      draw_sprite(-20, -30, row);
      draw_sprite(620, 380, row);
    }
  std::string all;
  for (int c = 32; c < 256; ++c) all += char(c);
  for (ScreenFont* font : {&screen_font, &menu_font}) {
    set_text_window(0, 0, 320, 200);
    draw_font_text(*font, -10, -4, all.c_str());
    draw_font_text(*font, 0, 190, all.c_str());
  }
}

// The front end from start-up: every part of the set-up screen under the
// pointer and clicked, the menu's every pixel looked up in each list mode,
// its animations, and a card.
void run_front_end() {
  std::string word = "MAIN.EXE";
  char* argv[] = {word.data(), nullptr};
  if (parse_options(1, argv) != 0) return;
  link_layers();
  front_end_shell_calls.sound_startup = [] {};
  // The game's timer, 120 ticks a second.
  pc::Event tick;
  start_game_tick(tick);
  answers.clear();
  load_all_data();
  pointer_image = pointer_background = nullptr;
  start_input_and_screen();
  first_game_pending = 1;
  front_end_flags = 0;
  input_devices = 0;
  std::memset(key_down, 0, sizeof key_down);
  last_scan_code = 0;
  front_end_init();
  front_end_reload = 1;
  front_end_start_game = 0;
  frames(2);
  draw_everything();
  for (int y = 40; y < 150; y += 12)
    for (int x = 50; x < 310; x += 60) press_at(x, y);
  setup_step = kSetupFinished;
  frames(1);
  key_down[1] = 1;
  answer_in(1.0, [] { left_button_clicked = 1; });
  frames(1);  // the information, until a click
  key_down[1] = 0;
  frames(2);
  for (uint8_t mode : {kMenuMode, kSaveMode, kLoadMode}) {
    menu_list_mode = mode;
    for (int y = 5; y < 200; y += 29)
      for (int x = 5; x < 320; x += 37) {
        pointer_x = int16_t(2 * x);
        pointer_y = int16_t(2 * y);
        frames(1);
      }
  }
  draw_everything();
  menu_list_mode = kMenuMode;
  // The name entry takes a name and a short name, each finished with Enter.
  answer_in(1.0, [] { last_scan_code = 30; });
  answer_in(1.5, [] { last_scan_code = 28; });
  answer_in(2.0, [] { last_scan_code = 28; });
  name_entry_dialog();
  // The yes/no dialog: no.
  answer_in(1.0, [] { key_down[1] = 1; });
  confirm_dialog(quit_prompt);
  first_game_pending = 0;
  frames(70);
  tick_count += kAttractIdleTicks;
  frames(3);
  tick_count += kTitleCardTicks;
  frames(2);
  // A won level's results, all their lines, then a key.
  local_player().status = 0;
  front_end_screen = kScreenResults;
  answer_in(3.5, [] { last_scan_code = 57; });
  frames(1);
  answers.clear();
  tick.cancel();
  stop_input_and_screen();
}

std::string one_input(const uint8_t* data, size_t size) {
  static pc::fuzz::DiskWorld disk("main");
  static bool placed = false;
  static std::string replaced;
  if (size == 0) return "";
  const std::string name = kFiles[data[0] % kFileCount];
  disk.power_on();
  if (!placed) {
    for (const SampleFile& f : samples()) {
      std::filesystem::create_directories((std::filesystem::path(disk.folder()) / f.name).parent_path());
      disk.put(f.name, f.bytes);
    }
    std::filesystem::create_directories(std::filesystem::path(disk.folder()) / "VORLAN.CD" / "SAVE");
    placed = true;
  }
  if (!replaced.empty()) disk.put(replaced, *sample(replaced));
  disk.put(name, data + 1, size - 1);
  replaced = name;
  // The pool and the tables pointed into the memory of the PC before.
  std::memset(pool_source_blocks, 0, sizeof pool_source_blocks);
  std::memset(pool_nodes, 0, sizeof pool_nodes);
  alloc_tag = 1;
  for (DataFileEntry* table : {main_data_files, low_res_data_files, high_res_data_files, etext_data_files,
                               front_end_data_files, setup_data_files, main_menu_data_files, card_data_files})
    forget(table);
  input_screen_started = 0;
  screen_font = menu_font = ScreenFont{};
  return pc::fuzz::run_loader(run_front_end);
}

std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<pc::fuzz::Bytes> out;
  for (size_t i = 0; i < kFileCount; ++i) out.push_back(pc::fuzz::tagged(uint8_t(i), *sample(kFiles[i])));
  return out;
}

}  // namespace
extern const pc::fuzz::Target kScreenFilesTarget = {"main_screen_files", one_input, seeds, 10};
}  // namespace flight::screen_files_fuzz

PC_FUZZER_ENTRY(flight::screen_files_fuzz::kScreenFilesTarget)
