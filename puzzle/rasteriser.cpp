#include "puzzle/rasteriser.h"

namespace ztxb {

void fill_polygon(const SceneVertex* vertices, int corner_count, const TexturePoint* points,
                  const FaceTexture* texture, int identifier, int shade) {}
void draw_line(int x1, int y1, int x2, int y2, int colour) {}
void draw_clipped_line(int x1, int y1, int x2, int y2, int colour) {}
void draw_scaled_sprite(int x1, int y1, int x2, int y2, const uint8_t* bitmap, int width, int height) {}
int32_t object_top(int object) { return 0; }
void ballistic_step(int piece, int32_t vx, int32_t vy, int32_t vz, int32_t t, int sx, int sz) {}

}  // namespace ztxb
