/*
 * Fills each lower layer's table of upward calls with functions from the sound, texture,
 * front-end, render and video code, so that the simulation, file loader, renderer, joystick code
 * and debug overlay can reach them without including those layers. link_layers only assigns and
 * reads no state of its own. It must run before any of these tables is used, because a call made
 * through a table earlier gets whatever the table held before.
 */
#include "flight/shell/layer_links.h"

#include "flight/core/data_files.h"
#include "flight/core/debug_overlay.h"
#include "flight/core/joystick.h"
#include "flight/core/player_interface.h"
#include "flight/core/sound_requests.h"
#include "flight/core/texture_marks.h"
#include "flight/frontend/front_end.h"
#include "flight/frontend/game_screen.h"
#include "flight/frontend/music.h"
#include "flight/frontend/network_session.h"
#include "flight/frontend/sound_banks.h"
#include "flight/frontend/sound_effects.h"
#include "flight/frontend/sound_setup_screen.h"
#include "flight/frontend/vfx1_headset.h"
#include "flight/render/headset_display.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/screen_drawing.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/sprites.h"
#include "flight/render/texture_cache.h"
#include "flight/render/thing_sprites.h"
#include "flight/render/video.h"
#include "flight/shell/data_file_tables.h"
#include "flight/shell/game_shell.h"

namespace flight {

void link_layers() {
  sound_requests = {play_sound_at, stop_local_loop_sound, music_fade_channels};
  texture_marks = {tmap_clear_priorities, tmap_mark_model, tmap_preload, tmap_save_loaded_set,
                   tmap_restore_loaded_set};
  // The pointer image call indexes the pointer sprite table by sprite number. While that table is
  // null, the pointer keeps its current image.
  player_interface = {[](int sprite) {
                        if (const SpriteRow* rows = pointer_sprite_table()) set_pointer_image(rows + sprite);
                      },
                      suspend_stereo_mode, resume_stereo_mode, net_exchange_turn, net_player_left};
  // The palette is uploaded only when the game palette data has an address, so this call does
  // nothing before that data is present.
  data_file_message_calls.show_game_palette = [] {
    if (game_palette->addr()) upload_palette(game_palette->get());
  };
  data_file_check = data_file_sound;
  headset_display = {vfx1_upload_palette, vfx1_stereo_on, vfx1_stereo_off};
  on_thing_drawn = draw_thing_hook;
  front_end_shell_calls = {sound_startup, pointer_device_reset};
  // The device count and the sound quality are wrapped in lambdas so that each call reads the
  // current value, not one taken when the layers are linked.
  joystick_calls = {show_joystick_prompt, pointer_device_reset, [] { return int(vfx1_devices_present); }, vfx1_poll,
                    vfx1_sync_pointer, vfx1_tracker};
  debug_overlay_calls = {select_font, draw_text, font_line_height, font_space_width,
                         [] { return int(sound_quality); }};
}

}  // namespace flight
