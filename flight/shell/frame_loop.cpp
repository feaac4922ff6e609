// The frame loop and its fixed order, the palette effects of a frame, the
// title picture, the resolution switch and the idle-input test.
#include <algorithm>
#include <cstring>

#include "flight/core/data_files.h"
#include "flight/core/debug_overlay.h"
#include "flight/core/file_layer.h"
#include "flight/core/memory_pool.h"
#include "flight/core/player_input.h"
#include "flight/shell/local_input.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world.h"
#include "flight/frontend/front_end.h"
#include "flight/frontend/game_screen.h"
#include "flight/frontend/sound_effects.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/screenshot.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/texture_cache.h"
#include "flight/render/video.h"
#include "flight/shell/data_file_tables.h"
#include "flight/shell/game_shell.h"
#include "flight/shell/input_handlers.h"

namespace flight {

// build_effect_palette writes only entries 1 to 255, so colour 0 keeps whatever it held (zero from
// static start).
uint8_t effect_palette[768];
uint8_t continuous_capture = 0;
// Both observers default to empty lambdas, so their callers never test for null.
void (*frame_observer)() = [] {};
void (*level_observer)() = [] {};

namespace {

// What the loaded screen buffer and palette hold: the rows that allocated them.
uint32_t screen_buffer_size() {
  // Row 0 of the current resolution table is the screen buffer row, so its length is the buffer's
  // allocated size. The title load uses it as a read limit.
  return (screen_mode_flags == kScreenMode640 ? high_res_data_files : low_res_data_files)[0].length;
}

// Returns 0 when no palette row exists, which gives the palette loads a zero limit.
uint32_t game_palette_size() {
  for (DataFileEntry* row = main_data_files; row->destination; ++row)
    if (row->destination == &game_palette) return row->length;
  return 0;
}

// The VGA DAC takes 6-bit components, hence the range 0 to 63.
uint8_t clamp63(int v) { return uint8_t(std::clamp(v, 0, 63)); }

void build_effect_palette(int effect) {
  const uint8_t* game = game_palette->get();
  if (!game) return;
  // Starts at colour 1, leaving colour 0 untouched. Effect values outside 2 to 7 copy the game
  // palette unchanged. Examples: effect 3 on red 20 gives 68, clamped to 63; effect 7 on 30,12,45
  // gives 87/3 = 29 for each component.
  for (int i = 1; i < 256; ++i) {
    int r = game[i * 3], g = game[i * 3 + 1], b = game[i * 3 + 2];
    int nr = r, ng = g, nb = b;
    switch (effect) {
      case 2: nr = 63; break;
      case 3: nr = r + 48, nb = 63; break;
      case 4: nb = 63; break;
      // Red from blue in effects 5 and 6 is kept as the game has it.
      case 5: nr = b - 32, ng = g - 32, nb = b - 32; break;
      case 6: nr = b + 48, ng = g + 32, nb = b + 32; break;
      case 7: nr = ng = nb = (r + g + b) / 3; break;
    }
    effect_palette[i * 3] = clamp63(nr);
    effect_palette[i * 3 + 1] = clamp63(ng);
    effect_palette[i * 3 + 2] = clamp63(nb);
  }
}

// Clears only the visible pixels, 64000 or 307200 bytes, not the full 71040-byte low-resolution
// buffer.
void clear_screen_buffer() {
  if (uint8_t* frame = screen_buffer->get())
    std::memset(frame, 0, screen_mode_flags == kScreenMode640 ? 640u * 480u : 320u * 200u);
}

}  // namespace

// palette_state 0 makes the first frames reload the game palette. The loop ends on an exit request
// or when the End status bit is set.
void run_frame_loop() {
  game_state->palette_state = 0;
  local_player().status = 0;
  while (local_player().exit_request == 0 && !(local_player().status & kStatusEnd)) game_frame();
}

// Palette effects are skipped in stereo mode. Local input is not read in playback, so recorded
// input drives world_frame. The observer runs after the world's turns and before sound and
// drawing.
void game_frame() {
  if (world->stereo_mode == 0) palette_effect_step();
  if (!game_paused()) tmap_frame_step();
  if (!(game_state->flags0 & kFlags0Playback)) read_local_input();
  world_frame();
  frame_observer();
  sound_frame_update();
  draw_game_screen();
  // frame_ticks holds the tick at which the previous frame ended. It is replaced here by the ticks
  // elapsed since then, so it holds the elapsed count while draw_debug_overlay runs, and is then
  // set to the current tick. Example: stored 1000, tick_count 1004 gives 4, then 1004 is stored.
  game_state->frame_ticks = int32_t(tick_count - uint32_t(int32_t(game_state->frame_ticks)));
  draw_debug_overlay();
  game_state->frame_ticks = int32_t(tick_count);
  // Alt+F latches continuous capture. Nothing here clears it, so every later frame saves a
  // screenshot.
  if (key_down[scan::kAlt] && key_down[scan::kF]) continuous_capture = 1;
  if ((key_down[scan::kAlt] && key_down[scan::kC]) || continuous_capture) save_screenshot();
  present_frame();
}

// State 0 and state 1 each reload the palette, so the reload happens on two frames. State 2 arms
// effect 1, and state 3 runs the current effect; any other state does nothing. Effect 1 calls
// fade_palette every frame until it returns at least 4, then clears the effect. Effects 2 to 7
// upload a tinted palette at once and hand over to effect 1 on the next frame.
void palette_effect_step() {
  switch (game_state->palette_state) {
    case 0:
    case 1:
      reload_game_palette();
      game_state->palette_state += 1;
      return;
    case 2:
      game_state->palette_effect = 1;
      game_state->palette_state = 3;
      return;
    case 3:
      break;
    default:
      return;
  }
  int effect = game_state->palette_effect;
  if (effect == 1) {
    if (game_palette->get() && fade_palette(game_palette->get(), 4, 1) >= 4) game_state->palette_effect = 0;
  } else if (effect >= 2 && effect <= 7) {
    build_effect_palette(effect);
    fade_palette_reset();
    upload_palette(effect_palette);
    game_state->palette_effect = 1;
  }
}

// show_title_screen loads the title palette into the game palette's buffer, so the game palette is
// read again from disk, limited by the size of its row.
void reload_game_palette() {
  fade_palette(nullptr, 16, 0);
  world->title_shown = 0;
  if (uint8_t* palette = game_palette->get()) load_packed_file("data/palette.dat", palette, game_palette_size());
}

// The picture goes into screen_buffer and is presented before the palette is loaded and faded in.
// The title palette overwrites the game palette's buffer.
void show_title_screen() {
  load_whole_file("data/smatitle.dat", screen_buffer->get(), screen_buffer_size(), 0);
  if (screen_mode_flags == kScreenMode640)
    present_frame_640();
  else
    present_frame_320();
  if (uint8_t* palette = game_palette->get()) {
    load_whole_file("data/smatitle.pal", palette, game_palette_size(), kPaletteBytes);
    fade_palette(palette, 32, 0);
  }
  world->title_shown = 1;
  world->reserved585[0] = 0;
  world->reserved585[1] = 0;
}

void skip_missing_levels() {
  int16_t level = game_state->level;
  // Steps past each listed level by one only. No two listed numbers are consecutive, so one step
  // is always enough.
  if (level == 8 || level == 17 || level == 28 || level == 33 || level == 39) game_state->level = int16_t(level + 1);
}

// The sprite tables are unrelocated before the resolution table is freed and relocated after the
// other is loaded, because both tables fill game_sprites. The stereo buffer is freed and allocated
// again at the new mode's size, 307200 or 64000 bytes. palette_state 0 at the end makes the next
// frames reload the game palette.
void toggle_resolution() {
  fade_palette(nullptr, 16, 0);
  set_game_video_mode();
  heap_free(stereo_buffer);
  stereo_buffer = nullptr;
  pointer_device_reset();
  unrelocate_sprite_tables();
  uint32_t size;
  if (screen_mode_flags == kScreenMode320) {
    free_data_file_table(low_res_data_files);
    screen_mode_flags = kScreenMode640;
    load_data_file_table(high_res_data_files);
    size = 307200;
  } else {
    free_data_file_table(high_res_data_files);
    screen_mode_flags = kScreenMode320;
    load_data_file_table(low_res_data_files);
    size = 64000;
  }
  stereo_buffer = static_cast<uint8_t*>(heap_alloc(size));
  relocate_sprite_tables();
  // The fresh, zero-filled screen buffer is the palette: the new mode starts black.
  static const uint8_t black[768] = {};
  const uint8_t* palette = screen_buffer->get() ? screen_buffer->get() : black;
  if (screen_mode_flags == kScreenMode640)
    set_mode_640x480(palette);
  else
    set_mode_320x200(palette);
  clear_screen_buffer();
  pointer_device_init();
  set_pointer_image(pointer_sprite_table());
  game_state->palette_state = 0;
}

}  // namespace flight
