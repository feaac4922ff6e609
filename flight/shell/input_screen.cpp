// The start and stop of sound, input and screen, and the game tick.
#include <cstring>

#include "flight/core/debug_overlay.h"
#include "flight/core/world.h"
#include "flight/frontend/flic_player.h"  // subtitles_enabled
#include "flight/frontend/network_session.h"
#include "flight/frontend/sound_banks.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/sprites.h"
#include "flight/render/video.h"
#include "flight/shell/game_shell.h"
#include "flight/shell/input_handlers.h"
#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"

namespace flight {

// These flags make the start and stop calls safe to repeat. kit_timer_in_use records which timer
// was installed, so sound_shutdown removes that same one.
uint8_t sound_started = 0;
uint8_t kit_timer_in_use = 0;
uint32_t tick_event_handle = 0;
uint8_t input_screen_started = 0;

namespace {

// Clears only the visible pixels of the current mode.
void clear_screen_buffer() {
  uint8_t* frame = screen_buffer->get();
  if (!frame) return;
  uint32_t bytes = screen_mode_flags == kScreenMode640 ? 640u * 480u : 320u * 200u;
  std::memset(frame, 0, bytes);
}

const uint8_t kBlackPalette[768] = {};

// A palette not loaded sets the mode black.
void set_screen_mode(const uint8_t* palette) {
  if (!palette) palette = kBlackPalette;
  if (screen_mode_flags == kScreenMode640)
    set_mode_640x480(palette);
  else
    set_mode_320x200(palette);
}

}  // namespace

// Row 0 of the pointer sprite table, bounded by pointer_sprites_end.
const SpriteRow* pointer_sprite_table() { return sprite_row(pointer_sprites, pointer_sprites_end, 0); }

// Runs 120 times a second through the sound kit's timer, or from the game's own timer when neither
// sound nor music is available.
void timer_tick_callback() { ++tick_count; }

void sound_startup() {
  if (sound_started) return;
  sound_started = 1;
  if (game_state->flags0 & kFlags0TimingRun) {
    progress_message("Sound Disabled");
    sound_available = sound_enabled = music_available = music_enabled = 0;
  } else {
    progress_message("Initialise Music");
    init_music();
    progress_message("Initialise Sound");
    init_sound_effects();
  }
  if (sound_available || music_available) {
    tick_event_handle = sound_timer_register(timer_tick_callback, 120);
    kit_timer_in_use = 1;
  } else {
    install_timer();
  }
  // Options 1 to 3 turn subtitles on, and option 0 turns them on only when there is no sound. Any
  // other value leaves subtitles_enabled as it was.
  uint8_t option = game_state->subtitle_option;
  if (option >= 1 && option <= 3) subtitles_enabled = 1;
  if (option == 0 && sound_available == 0) subtitles_enabled = 1;
}

void sound_shutdown() {
  if (kit_timer_in_use) {
    sound_timer_remove(tick_event_handle);
    sound_shutdown_samples();
    music_shutdown();
  } else {
    remove_timer();
  }
  // A track that failed to start leaves the kit's timer running: the program
  // must not end with it hooked.
  sound_timer_system_shutdown();
}

void pointer_device_reset() {
  pc::Regs r;
  r.set_ax(0x0000);
  pc::int386(0x33, r);
  pointer_active = 0;
}

// Runs once until stopped. A network game or a direct start sets the mode with the game palette.
// Otherwise the just-cleared screen buffer serves as the palette, so the mode starts black. With
// no mouse driver, everything is stopped and the program exits with code 1.
void start_input_and_screen() {
  if (input_screen_started) return;
  input_screen_started = 1;
  clear_screen_buffer();
  if (game_state->flags0 & kFlags0NetworkGame || game_state->flags1 & kFlags1DirectStart) {
    set_screen_mode(game_palette->get());
  } else {
    fade_palette(nullptr, 16, 0);
    set_screen_mode(screen_buffer->get());
  }
  pointer_device_init();
  if (pointer_active == 0) {
    stop_input_and_screen();
    crt::printf("ERROR : MOUSE DRIVER NOT FOUND.\n");
    crt::exit(1);
  }
  set_pointer_image(pointer_sprite_table());
  install_key_handler();
}

// Does nothing unless the start ran. It also shuts the network down and removes the game's own
// timer.
void stop_input_and_screen() {
  if (input_screen_started != 1) return;
  input_screen_started = 0;
  pointer_device_reset();
  remove_key_handler();
  restore_video_mode();
  net_shutdown();
  remove_timer();
}

}  // namespace flight
