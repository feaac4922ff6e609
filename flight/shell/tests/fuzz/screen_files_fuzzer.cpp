// Fuzz target of the front end's screen files: byte 0 picks one of them (the
// pointer images, the four screen fonts, the set-up screen's sprites, picture
// and palette, the menu's sprites, mask, picture, palette, globe and timer,
// the cards' picture and palette, the results' and the demonstration
// information's pictures and palettes, the logos, the dialogs' scroll), the
// rest replaces it among the sample files. Each input loads the files of the
// one screen that reads the picked file, as that screen loads them, and puts
// everything it loaded to the use the screen makes of it: every sprite of its
// tables drawn whole and clipped, every glyph of its fonts, its picture under
// its palette, the menu's mask highlighting an item, every frame of the globe
// and the timer, the scroll played over the picture. The screens' fades,
// music and frame pacing read nothing from the files and are left out, so an
// input costs what its files cost.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "flight/core/data_files.h"
#include "flight/core/file_layer.h"
#include "flight/core/input_state.h"
#include "flight/core/memory_pool.h"
#include "flight/core/tests/fuzz/kept_disk.h"
#include "flight/core/world.h"
#include "flight/frontend/front_end.h"
#include "flight/frontend/flic_player.h"
#include "flight/frontend/front_end_cards.h"
#include "flight/frontend/main_menu.h"
#include "flight/frontend/results_and_dialogs.h"
#include "flight/frontend/screen_font.h"
#include "flight/frontend/sound_setup_screen.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/sprites.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/video.h"
#include "flight/shell/data_file_tables.h"
#include "flight/shell/game_shell.h"
#include "flight/shell/layer_links.h"
#include "platform/machine/cpu.h"
#include "platform/tests/fuzz_target.h"
#include "tools/main/main_data.h"

namespace flight::screen_files_fuzz {
namespace {

// The screen that reads each file. A font's table and its glyphs go to
// different screens where two read the font.
enum Screen { kPointers, kSetup, kMenu, kCards, kResults, kInfo, kScroll };

struct File {
  const char* name;
  Screen screen;
};

const File kFiles[] = {
    {"data/screens/sptrs.tab", kPointers},   {"data/screens/sptrs.dat", kPointers},
    {"data/screens/sfont0.tab", kSetup},     {"data/screens/sfont0.dat", kSetup},
    {"data/screens/sfont1.tab", kMenu},      {"data/screens/sfont1.dat", kCards},
    {"data/screens/sfont3.tab", kCards},     {"data/screens/sfont3.dat", kInfo},
    {"data/screens/gcspr.tab", kSetup},      {"data/screens/gcspr.dat", kSetup},
    {"data/screens/gconfig.dat", kSetup},    {"data/screens/gconfig.pal", kSetup},
    {"data/screens/mmspr.tab", kMenu},       {"data/screens/mmspr.dat", kMenu},
    {"data/screens/mmmask.dat", kMenu},      {"data/screens/mainmenu.dat", kMenu},
    {"data/screens/mainmenu.pal", kMenu},    {"data/screens/globe.dat", kMenu},
    {"data/screens/timer.dat", kMenu},       {"data/screens/scard.dat", kCards},
    {"data/screens/scard.pal", kCards},
    {"data/screens/sfont2.tab", kResults},   {"data/screens/sfont2.dat", kResults},
    {"data/screens/pperf.dat", kResults},    {"data/screens/pperf.pal", kResults},
    {"data/screens/sdemo.dat", kInfo},       {"data/screens/sdemo.pal", kInfo},
    {"data/screens/logos.tab", kInfo},       {"data/screens/logos.dat", kInfo},
    {"intro/scroll.dat", kScroll},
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

// The screen's picture and the frame it is drawn into, as the low-resolution
// table makes them.
DataFileEntry frame_buffers[] = {
    {"*WScreen", &screen_buffer, nullptr, 71040, 0},
    {"*BScreen", &work_buffer, nullptr, kWorkBufferSize, 0},
    {"", nullptr, nullptr, 0, 0},
};

// The tables the screens load, their sprite tables relocated as the screens do.
const SpriteRelocation kPointerSprites[] = {{&front_end_sprites, &front_end_sprites_end, &front_end_sprite_data},
                                            {nullptr, nullptr, nullptr}};
const SpriteRelocation kSetupSprites[] = {{&setup_sprites, &setup_sprites_end, &setup_sprite_data},
                                          {nullptr, nullptr, nullptr}};
const SpriteRelocation kMenuSprites[] = {{&menu_sprites, &menu_sprites_end, &menu_sprite_data},
                                         {nullptr, nullptr, nullptr}};
const SpriteRelocation kTitleFont[] = {{&screen_font_tab[3], &screen_font_tab_end[3], &screen_font_data[3]},
                                       {nullptr, nullptr, nullptr}};
const SpriteRelocation kResultsFont[] = {{&screen_font_tab[2], &screen_font_tab_end[2], &screen_font_data[2]},
                                         {nullptr, nullptr, nullptr}};
const SpriteRelocation kInfoSprites[] = {{&screen_font_tab[3], &screen_font_tab_end[3], &screen_font_data[3]},
                                         {&logo_sprites, &logo_sprites_end, &logo_sprite_data},
                                         {nullptr, nullptr, nullptr}};
// Every row of a loaded sprite table, whole and clipped on each side.
void draw_table(const SpriteRelocation& t) {
  set_clip_window(0, 0, 320, 200);
  for (uint32_t n = 0;; ++n) {
    const SpriteRow* row = sprite_row(*t.start, *t.end, n);
    if (!row) break;
    draw_sprite(int16_t(n % 7 * 90), int16_t(n % 5 * 80), row);
    draw_sprite(-20, -30, row);
    draw_sprite(620, 380, row);
  }
}

// Every glyph of a font from its table, as the screens initialise it.
void draw_font(int table, uint16_t mode) {
  ScreenFont font;
  init_screen_font(font, screen_font_tables[table], front_end_palette->get());
  if (mode) font.mode = mode;
  std::string all;
  for (int c = 32; c < 256; ++c) all += char(c);
  set_text_window(0, 0, 320, 200);
  draw_font_text(font, -10, -4, all.c_str());
  draw_font_text(font, 0, 190, all.c_str());
  font_text_width(font, all.c_str());
  screen_font_line_height(font);
  release_screen_font(table);
}

// A picture and its palette into the screen's buffers, the picture shown
// under the palette.
void load_picture(const char* picture, const char* palette) {
  if (uint8_t* p = work_buffer->get()) load_packed_file(picture, p, kWorkBufferSize);
  if (uint8_t* p = front_end_palette->get()) {
    load_packed_file(palette, p, 768);
    upload_palette(p);
    find_nearest_colour(p, 63, 63, 0);
  }
  if (screen_buffer->get() && work_buffer->get()) copy_lines_320(work_buffer->get(), screen_buffer->get(), 200);
}

void run_screen(Screen screen) {
  switch (screen) {
    case kPointers:
      draw_table(kPointerSprites[0]);
      set_pointer_image(front_end_sprite(0));
      break;
    case kSetup:
      load_screen_files(setup_data_files, kSetupSprites);
      load_picture("data/screens/gconfig.dat", "data\\screens\\gconfig.pal");
      draw_table(kSetupSprites[0]);
      init_screen_font(screen_font, screen_font_tables[0], front_end_palette->get());
      screen_font.mode &= uint16_t(~kFontOutline);
      draw_setup_panel();
      screen_font = ScreenFont{};
      draw_font(0, 0);
      free_screen_files(setup_data_files, kSetupSprites);
      break;
    case kMenu:
      main_menu_init();
      load_screen_files(main_menu_data_files, kMenuSprites);
      load_picture("data\\screens\\mainmenu.dat", "data\\screens\\mainmenu.pal");
      if (menu_picture->get() && work_buffer->get())
        std::memcpy(menu_picture->get(), work_buffer->get(), kScreenPictureSize);
      draw_table(kMenuSprites[0]);
      build_bright_table();
      highlight_menu_item(work_buffer->get(), screen_buffer->get(), menu_mask->get(), bright_table->get(), 1);
      init_screen_font(menu_font, screen_font_tables[1], front_end_palette->get());
      for (uint8_t mode : {kMenuMode, kSaveMode}) {
        menu_list_mode = mode;
        draw_menu_texts();
      }
      menu_list_mode = kMenuMode;
      menu_font = ScreenFont{};
      draw_font(1, 0);
      // Each frame of the globe and the timer once round, and into the next round.
      front_end_screen = kScreenMainMenu;
      first_game_pending = 0;
      for (int i = 0; i < 2 * kGlobeFrames + 2; ++i) {
        front_end_frame_count = uint16_t(2 * i + 1);
        animate_menu_pictures();
      }
      free_screen_files(main_menu_data_files, kMenuSprites);
      break;
    case kCards:
      load_screen_files(card_data_files, kTitleFont);
      load_picture("data\\screens\\scard.dat", "data\\screens\\scard.pal");
      draw_table(kTitleFont[0]);
      draw_font(3, kFontFullColour);
      draw_font(1, 0);
      free_screen_files(card_data_files, kTitleFont);
      break;
    case kResults:
      load_screen_files(results_files, kResultsFont);
      load_picture("data\\screens\\pperf.dat", "data/screens/pperf.pal");
      draw_font(2, kFontFullColour);
      free_screen_files(results_files, kResultsFont);
      break;
    case kInfo:
      load_screen_files(info_files, kInfoSprites);
      load_picture("data/screens/sdemo.dat", "data/screens/sdemo.pal");
      draw_table(kInfoSprites[1]);
      draw_font(3, kFontFullColour);
      free_screen_files(info_files, kInfoSprites);
      break;
    case kScroll:
      // The dialogs' scroll unrolls over the picture kept behind them.
      load_picture("data\\screens\\mainmenu.dat", "data\\screens\\mainmenu.pal");
      if (dialog_backup->get() && work_buffer->get())
        std::memcpy(dialog_backup->get(), work_buffer->get(), kScreenPictureSize);
      std::snprintf(flic_file_name, sizeof flic_file_name, "intro\\scroll.dat");
      flic_frame_callback = merge_scroll_frame;
      play_flic(0, 0, scroll_cue);
      flic_frame_callback = nullptr;
      break;
  }
}

// The game's records, as the start-up makes them, kept in the PC's image so
// that an input does not fault in a quarter megabyte of fresh memory.
pc::Static<WorldState> world_record;
pc::Static<GameState> game_state_record;

void run_front_end(Screen screen) {
  world = world_record.get();
  game_state = game_state_record.get();
  std::memset(world, 0, sizeof(WorldState));
  std::memset(game_state, 0, sizeof(GameState));
  world->player_count = 2;
  screen_mode_flags = kScreenMode320;
  link_layers();
  front_end_shell_calls.sound_startup = [] {};
  // A refused file waits for Return unless the program's own keyboard handler is in place.
  pc::Regs r;
  r.set_ax(0x3509);
  pc::int386(0x21, r);
  own_key_handler = pc::FarPtr(r.es, r.ebx);
  load_data_file_table(frame_buffers);
  load_screen_files(front_end_data_files, kPointerSprites);
  pointer_image = pointer_background = nullptr;
  input_devices = 0;
  front_end_flags = 0;
  run_screen(screen);
  set_pointer_image(nullptr);
  free_screen_files(front_end_data_files, kPointerSprites);
  free_data_file_table(frame_buffers);
  own_key_handler = pc::FarPtr();
}

std::string one_input(const uint8_t* data, size_t size) {
  static pc::fuzz::DiskWorld disk("main");
  static fuzz::KeptDisk kept(disk);
  if (size == 0) return "";
  const File& file = kFiles[data[0] % kFileCount];
  disk.power_on();
  std::vector<fuzz::DiskFile> files;
  for (const SampleFile& f : samples()) {
    if (f.name == file.name)
      files.push_back({f.name, data + 1, size - 1});
    else
      files.push_back({f.name, f.bytes.data(), f.bytes.size(), true});
  }
  kept.hold(files);
  // The pool and the tables pointed into the memory of the PC before.
  std::memset(pool_source_blocks, 0, sizeof pool_source_blocks);
  std::memset(pool_nodes, 0, sizeof pool_nodes);
  alloc_tag = 1;
  for (DataFileEntry* table : {frame_buffers, front_end_data_files, setup_data_files, main_menu_data_files,
                               card_data_files, results_files, info_files})
    forget(table);
  screen_font = menu_font = ScreenFont{};
  input_screen_started = 0;
  return pc::fuzz::run_loader([&file] { run_front_end(file.screen); });
}

std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<pc::fuzz::Bytes> out;
  for (size_t i = 0; i < kFileCount; ++i) out.push_back(pc::fuzz::tagged(uint8_t(i), *sample(kFiles[i].name)));
  return out;
}

}  // namespace
extern const pc::fuzz::Target kScreenFilesTarget = {"main_screen_files", one_input, seeds, 20};
}  // namespace flight::screen_files_fuzz

PC_FUZZER_ENTRY(flight::screen_files_fuzz::kScreenFilesTarget)
