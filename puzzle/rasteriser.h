// Polygons, lines and sprites into the draw buffer, and the rectangle and
// bitmap copies. Targets are linear addresses: a buffer, or video memory.
#pragma once
#include <cstdint>

#include "puzzle/puzzle_state.h"

namespace ztxb {

void fill_polygon(const SceneVertex* vertices, int corner_count, const TexturePoint* points,
                  const FaceTexture* texture, int identifier, int shade);
void draw_line(int x1, int y1, int x2, int y2, int colour);
void draw_clipped_line(int x1, int y1, int x2, int y2, int colour);
void draw_scaled_sprite(int x1, int y1, int x2, int y2, const uint8_t* bitmap, int width, int height);
int32_t object_top(int object);
void ballistic_step(int piece, int32_t vx, int32_t vy, int32_t vz, int32_t t, int sx, int sz);

void blit_transparent(const uint8_t* source, uint32_t target, int x, int y, int w, int h, int target_stride);
void copy_bitmap(const uint8_t* source, uint32_t target, int x, int y, int w, int h, int target_stride);
void copy_rect(const uint8_t* source, uint32_t target, int x, int y, int w, int h, int source_stride);
void copy_rect_transparent(const uint8_t* source, uint32_t target, int x, int y, int w, int h, int source_stride);
void fill_rect_floor(uint32_t target, int x, int y, int w, int h);
void clear_id_rect(int x, int y, int w, int h);
void copy_rows_to_vram(int rows);

}  // namespace ztxb
