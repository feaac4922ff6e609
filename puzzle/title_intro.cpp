#include "puzzle/title_intro.h"

namespace ztxb {

void title_sequence() {}
// Nothing read yet: no pictures to hand back.
void read_title_file(int* frame_count, int* sprite_count, uint8_t** frames, uint8_t*** sprites,
                     uint8_t** overlay) {
  *frame_count = 0;
  *sprite_count = 0;
  *frames = nullptr;
  *sprites = nullptr;
  *overlay = nullptr;
}
void level_intro(int level) {}
uint8_t* scale_picture_down(const uint8_t* picture, int width, int height, double scale, int* out_width,
                            int* out_height) {
  return nullptr;
}
void render_zoom_view(uint8_t* target, const uint8_t* picture, int width, int height, int32_t centre_x,
                      int32_t centre_y, int32_t scale) {}
void set_display_start(uint16_t offset) {}

}  // namespace ztxb
