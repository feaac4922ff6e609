#include "flight/frontend/game_screen.h"

#include "flight/core/world.h"
#include "flight/render/block_routines.h"
#include "flight/render/landscape_view.h"
#include "flight/render/video.h"

namespace flight {

// The flight view from the local player's current camera. The HUD and the
// other pages are drawn over it with the rest of this file.
void draw_game_screen() {
  if (!world) return;
  PlayerRecord& player = local_player();
  const int size = world->view_size;
  if (size < 40) {
    // A smaller view leaves a border of colour 0 around it.
    if (screen_width == 640)
      clear_lines_640(screen_buffer->get(), uint16_t(screen_height), 0);
    else
      clear_lines_320(screen_buffer->get(), uint16_t(screen_height), 0);
  }
  set_view_window(size);
  // A view index beyond the 32 views shows the last one.
  const CameraView& view = player.camera_views[player.view_index < 32 ? int(player.view_index) : 31];
  draw_view(screen_buffer->get(), uint16_t(view.x), uint16_t(view.y), view.heading, view.z + 128, view.horizon,
            view.roll, view.zoom);
}

}  // namespace flight
