#include "flight/shell/layer_links.h"

#include "flight/core/data_files.h"
#include "flight/core/sound_requests.h"
#include "flight/core/texture_marks.h"
#include "flight/frontend/sound_effects.h"
#include "flight/frontend/vfx1_headset.h"
#include "flight/render/headset_display.h"
#include "flight/render/texture_cache.h"
#include "flight/render/video.h"

namespace flight {

void link_layers() {
  sound_requests = {play_sound_at, stop_local_loop_sound};
  texture_marks = {tmap_clear_priorities, tmap_mark_model, tmap_preload};
  data_file_message_calls.show_game_palette = [] {
    if (game_palette->addr()) upload_palette(game_palette->get());
  };
  headset_display = {vfx1_upload_palette, vfx1_stereo_on, vfx1_stereo_off};
}

}  // namespace flight
