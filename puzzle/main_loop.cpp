/*
 * Runs the game from start to exit. It reads the switches and CONFIG.DAT, starts music, sound
 * effects and the keyboard handler, and loads the shared pictures and buffers. It then plays
 * boards in a loop whose result picks the next board and how it starts. After a quit it shows the
 * exit screens, writes the settings back, shuts the devices down and ends on a text screen taken
 * from MISC.DAT. The out-of-memory and no-mouse ends draw a box of text lines in text mode and
 * exit.
 */
#include "puzzle/main_loop.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/devices/vga.h"
#include "platform/kits/crt.h"
#include "platform/kits/file_replace.h"
#include "puzzle/asset_files.h"
#include "puzzle/board_model.h"
#include "puzzle/boards_file.h"
#include "puzzle/fm_music.h"
#include "puzzle/keyboard_isr.h"
#include "puzzle/menus.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/play_board.h"
#include "puzzle/rasteriser.h"
#include "puzzle/save_files.h"
#include "puzzle/sb_effects.h"
#include "puzzle/title_intro.h"

namespace ztxb {

namespace {

// The box spans columns 20..60 of the 80-column text screen.
constexpr int kBoxColumn = 20;
constexpr int kBoxWidth = 41;

// Pads the text with spaces to the full width and cuts anything longer, so an empty string draws a
// bar of blank cells in the attribute's background.
void box_line(int row, const char* text, uint8_t attribute) {
  char line[kBoxWidth + 1];
  std::memset(line, ' ', kBoxWidth);
  line[kBoxWidth] = 0;
  std::memcpy(line, text, std::min(std::strlen(text), size_t(kBoxWidth)));
  text_put(line, kBoxColumn, row, attribute);
}

void box_edge(int row, char block) {
  char line[kBoxWidth + 1];
  std::memset(line, block, kBoxWidth);
  line[kBoxWidth] = 0;
  text_put(line, kBoxColumn, row, 0x40);
}

// The music is stopped before the exit; the text screen and its box are left as drawn.
[[noreturn]] void end_with_box() {
  text_put(" ", 0, 24, 0x0F);
  shutdown_music();
  crt::exit(69);
}

// Integer division by 25 comes first: step 100 gives 4 * 4 = 16 units of kOne, step 25 gives 4 and
// step 200 gives 32.
int32_t distance_step_of(int camera_step) { return (camera_step / 25) * 4 * kOne; }

// CONFIG.DAT holds values the game does arithmetic with: a camera step other
// than the four the options offer, or a volume outside 0 .. 1.0, is taken as
// the nearest sensible value.
int sane_camera_step(int step) { return step == 25 || step == 50 || step == 100 || step == 200 ? step : 100; }
// A negative volume from the file plays silent, and anything above kOne reads as full.
int32_t sane_volume(int32_t v) { return v < 0 ? 0 : v > kOne ? kOne : v; }

void show_exit_text_screen() {
  crt::FILE* f = crt::fopen("MISC.DAT", "rb");
  if (!f) {
    say("MISC.DAT not found.\r\n");
    crt::exit(1);
  }
  // The start of MISC.DAT holds a u32 offset per entry; the 4 bytes at that offset are passed over
  // before the cells.
  crt::fseek(f, 4 * kMiscExitText, SEEK_SET);
  uint32_t offset = read_u32(f);
  crt::fseek(f, long(offset) + 4, SEEK_SET);
  // 3840 bytes are 24 rows of 80 cells, a character byte and an attribute byte each; a shorter
  // entry writes only what was read.
  uint8_t cells[3840];
  size_t n = crt::fread(cells, 1, sizeof cells, f);
  if (n > 0) pc::vga_write(kTextScreen, cells, uint32_t(n));
  crt::fclose(f);
  for (int i = 0; i < 23; ++i) say("\n");
}

}  // namespace

void say(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // vsnprintf returns the full length even when it truncated, so the count is cut to the 511
  // characters really in the buffer; a negative result writes nothing.
  if (n > int(sizeof text) - 1) n = int(sizeof text) - 1;
  if (n > 0) crt::write(1, text, unsigned(n));
}

void fatal(bool text_mode, const char* format, ...) {
  if (text_mode) set_video_mode(3);
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  say("%s", text);
  crt::exit(1);
}

void* checked_malloc(size_t size) {
  void* p = crt::malloc(size);
  if (!p) out_of_memory_exit();
  return p;
}

void* checked_calloc(size_t size) {
  void* p = crt::calloc(1, size);
  if (!p) out_of_memory_exit();
  return p;
}

void text_put(const char* text, int column, int row, uint8_t attribute) {
  // Two bytes per cell and 160 per row: column 20 of row 7 is at offset 7 * 160 + 40 = 1160, with
  // the character in the low byte and the attribute in the high one. Nothing is clipped at the end
  // of a row or of the screen.
  uint32_t at = kTextScreen + uint32_t(row * 160 + column * 2);
  for (const char* c = text; *c; ++c, at += 2) pc::vga_write16(at, uint16_t(uint8_t(*c) | (attribute << 8)));
}

void out_of_memory_exit() {
  set_video_mode(3);
  box_edge(6, char(0xDF));
  box_line(7, "Zentrix!", 0x4E);
  box_line(8, "     Has run out of available memory     ", 0x4E);
  box_line(9, "", 0x4F);
  box_line(10, "   Please read the file TROUBLE.TXT      ", 0x4F);
  box_line(11, "", 0x4F);
  box_line(12, "   This file contains hints on how to    ", 0x4F);
  box_line(13, "    get the program to run properly.     ", 0x4F);
  box_line(14, "", 0x4F);
  box_line(15, "                  OR                     ", 0x4B);
  box_line(16, "", 0x4F);
  box_line(17, "   run SETUP and enable Virtual Memory   ", 0x4F);
  box_edge(18, char(0xDC));
  end_with_box();
}

void exit_no_mouse() {
  set_video_mode(3);
  box_edge(6, char(0xDF));
  box_line(7, "Zentrix!", 0x4E);
  box_line(8, "", 0x4F);
  box_line(9, "   Zentrix! requires that you", 0x4F);
  box_line(10, " have a mouse and have the mouse driver  ", 0x4F);
  box_line(11, "   installed on your computer before     ", 0x4F);
  box_line(12, "        running Zentrix!", 0x4F);
  box_line(13, "", 0x4F);
  box_line(14, "", 0x4F);
  box_line(15, "  Please install your mouse driver then  ", 0x4F);
  box_line(16, "            run ZTX again.               ", 0x4F);
  box_line(17, "", 0x4F);
  box_line(18, "    If you need help, read the file      ", 0x4F);
  box_line(19, "              TROUBLE.TXT                ", 0x49);
  box_line(20, "", 0x4F);
  box_edge(21, char(0xDC));
  end_with_box();
}

void read_config(PuzzleConfig* config) {
  PuzzleState& p = *puzzle;
  pc::recover_file("CONFIG.DAT");
  recover_save_slots();
  crt::FILE* f = crt::fopen("CONFIG.DAT", "rb");
  if (!f) {
    // The set-up program writes CONFIG.DAT; the game ends whatever it did.
    set_video_mode(3);
    crt::spawnl(crt::P_WAIT, "setup.exe", "setup.exe", nullptr);
    crt::exit(1);
  }
  // The struct is read as stored; only the copies in the puzzle state pass the sanity checks, and
  // config keeps the raw values.
  crt::fread(config, 1, sizeof(PuzzleConfig), f);
  crt::fclose(f);
  p.music_volume = sane_volume(config->music_volume);
  p.effects_volume = sane_volume(config->effects_volume);
  p.camera_step = uint16_t(sane_camera_step(config->camera_step));
  p.distance_step = distance_step_of(p.camera_step);
  p.creatures_shown = config->creatures_shown;
  p.span_filler = config->span_filler;
  p.ground_view = config->ground_view;
  p.help_line = config->help_line;
}

void write_config(PuzzleConfig* config) {
  PuzzleState& p = *puzzle;
  config->music_volume = int32_t(p.music_volume);
  config->effects_volume = int32_t(p.effects_volume);
  config->camera_step = uint16_t(p.camera_step);
  config->creatures_shown = p.creatures_shown;
  config->span_filler = p.span_filler;
  config->ground_view = p.ground_view;
  config->help_line = p.help_line;
  // A full or read-only disk keeps the old settings; so does a kill.
  pc::replace_file("CONFIG.DAT", "wb", config, sizeof(PuzzleConfig));
}

int ztxb_main(int argc, char** argv) {
  PuzzleState& p = *puzzle;
  init_mouse();
  p.no_music_switch = 0;
  p.debug_switch = 0;
  p.current_level = 0;
  int warp_level = 1;
  int mode = kModeDemo;
  bool quit = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-ns") == 0) p.no_music_switch = 1;
    if (std::strcmp(arg, "-K7Q4") == 0) p.debug_switch = 1;
    // Only the prefix is matched, so -WARP3 yields 3; with no digits after it sscanf fails and
    // warp_level stays 1.
    if (std::strncmp(arg, "-WARP", 5) == 0) std::sscanf(arg + 5, "%d", &warp_level);
  }
  read_config(&p.config);
  init_fm_music();
  init_digital_sound();
  install_key_isr();

  p.level_panel = static_cast<uint8_t*>(checked_malloc(184 * 54));
  read_misc_picture(kMiscLevelPanel, 184, 54, lin(p.level_panel.get()));
  uint8_t* start_picture = static_cast<uint8_t*>(checked_malloc(279 * 86));
  read_misc_picture(kMiscStartPicture, 279, 86, lin(start_picture));
  title_sequence();
  blit_transparent(start_picture, kScreen, 21, 57, 279, 86, 320);
  crt::free(start_picture);

  // These settings replace the ones just read, so the first board, played in demo mode, uses fixed
  // display settings; the player's return when the loop reads CONFIG.DAT again after the demo.
  p.creatures_shown = 1;
  p.ground_view = 1;
  p.span_filler = 1;
  p.help_line = 0;
  p.edge_pair_count = 6;

  p.draw_buffer = static_cast<uint8_t*>(checked_malloc(128000));
  p.id_buffer = static_cast<uint8_t*>(checked_malloc(128000));
  p.save_buffer = static_cast<uint8_t*>(checked_malloc(128000));
  p.board_block = static_cast<BoardBlock*>(checked_calloc(sizeof(BoardBlock)));
  p.solved_picture = static_cast<uint8_t*>(checked_malloc(184 * 132));
  read_misc_picture(kMiscSolvedPicture, 184, 132, lin(p.solved_picture.get()));
  p.load_panel = static_cast<uint8_t*>(checked_malloc(184 * 54));
  read_misc_picture(kMiscLoadPanel, 184, 54, lin(p.load_panel.get()));
  p.save_panel = static_cast<uint8_t*>(checked_malloc(184 * 54));
  read_misc_picture(kMiscSavePanel, 184, 54, lin(p.save_panel.get()));
  int16_t strip_width, strip_height;
  uint8_t* strip;
  read_misc_bitmap(kMiscDigitStrip, &strip, &strip_width, &strip_height);
  p.digit_strip = strip;
  p.digit_strip_width = strip_width;
  p.digit_strip_height = strip_height;
  read_panel_images();
  load_board(0);
  // The puzzles menu starts at a level that exists (a negative number too).
  if (warp_level < 1 || warp_level >= p.puzzle_count) warp_level = 1;

  while (!quit) {
    // Only a board started as new gets the level intro; a restored game or the demo starts without
    // it.
    if (mode == kModeNew) level_intro(p.current_level);
    // The mode is kept because it becomes kModeNew right after the board, yet a finished demo must
    // still bring back the player's settings.
    int played = mode;
    int result = play_board(mode);
    if (played == kModeDemo) read_config(&p.config);
    mode = kModeNew;
    // Quit frees the level; the other named results free it and load a board. The default keeps
    // the loaded board, which the next pass plays as new.
    switch (result) {
      case kResultQuit:
        free_level();
        quit = true;
        break;
      case kResultLoad:
        free_level();
        // The load dialog offers only whole saves; one that went since
        // leaves the board it named to start afresh.
        if (read_game(p.save_file_name)) mode = kModeRestored;
        else load_board(p.current_level);
        break;
      // After the last puzzle the final screen shows, and play goes back to board 0 in demo mode.
      case kResultSolved:
        play_solved_sequence();
        free_level();
        p.current_level += 1;
        if (p.current_level >= p.puzzle_count) {
          show_final_screen();
          p.current_level = 0;
          mode = kModeDemo;
        }
        load_board(p.current_level);
        break;
      // Start from the puzzles menu begins at the -WARP level, 1 unless given.
      case kResultStart:
        p.current_level = int16_t(warp_level);
        free_level();
        load_board(p.current_level);
        break;
      case kResultPrevious:
        p.current_level -= 1;
        free_level();
        redraw_level_panel();
        load_board(p.current_level);
        break;
      case kResultNext:
        p.current_level += 1;
        free_level();
        redraw_level_panel();
        load_board(p.current_level);
        break;
      default:
        break;
    }
  }

  // The exit screens play song 0 themselves, so they come before shutdown_music; the keyboard
  // handler goes before text mode and the last DOS screen.
  show_exit_screens();
  write_config(&p.config);
  reset_mouse();
  shutdown_music();
  shutdown_digital_sound();
  remove_key_isr();
  set_video_mode(3);
  free_glyphs();
  free_panel_images();
  // Each picture is freed and its pointer nulled, so nothing is left pointing at freed memory.
  for (Ptr32<U8>* picture : {&p.level_panel, &p.solved_picture, &p.load_panel, &p.save_panel, &p.digit_strip}) {
    crt::free(picture->get());
    *picture = nullptr;
  }
  remove_preview_game();
  show_exit_text_screen();
  crt::exit(0);
}

}  // namespace ztxb
