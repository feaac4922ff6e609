// The triangle rasteriser: the one drawing primitive of the landscape view.
// An edge set-up sorts, culls and clips a screen-space triangle and writes one
// row per drawn line; a span filler chosen by the render mode fills the rows.
// Integer and 16.16 fixed point throughout.
#pragma once
#include <cstdint>

#include "flight/render/raster_target.h"

namespace flight {

struct RasterVertex {
  int32_t x;      // whole pixels
  int32_t y;      // whole pixels
  int32_t u;      // texture column, 16.16
  int32_t v;      // texture row, 16.16
  int32_t shade;  // shade level, 16.16 (in the depth mode: the value written)
};

// The 27 render modes, by the pixel each writes (T the texel, S the shade
// level, K render_colour, B the pixel already there; shade[r][c] and
// blend[r][c] the drawing tables):
//   0 K            1 S               2 T                3 T, texel 0 kept
//   4 shade[S][K]  5 shade[S][T]     6 as 5, texel 0 kept
//   7 shade[K][T]  8 as 7, texel 0 kept   9, 10 shade[T][B], texel 0 kept
//   11 as 7        12 blend[T][K]    13 blend[K][T]     14 blend[K][B]
//   15 blend[B][K] 16 blend[shade[S][K]][B]   17 blend[B][shade[S][K]]
//   18 blend[T][B] 19 blend[B][T]    20 blend[shade[S][T]][B]
//   21 blend[B][shade[S][T]]         22-25 as 18-21, texel 0 kept
//   26 water: X = shade[S][T]; blend[B][X] for texels below 12, else X
constexpr uint8_t kRenderModes = 27;
constexpr uint8_t kRenderDepth = 1;            // the stereogram's depth image
constexpr uint8_t kRenderTextureShaded = 5;    // the landscape's tiles
constexpr uint8_t kRenderTextureOneLevel = 7;  // flat tiles, level in render_colour
constexpr uint8_t kRenderWater = 26;           // water over its reflection

// Written by the caller before each triangle.
extern uint8_t render_mode;
extern uint8_t render_colour;

// Each argument that is 0 (or null) keeps the current value.
void raster_set_target(uint8_t* buffer, uint8_t* texture, int32_t pitch, int32_t width, int32_t height);

// Draws the triangle when its corners, in the order given, run clockwise on
// the screen; counter-clockwise and zero-area triangles draw nothing.
void raster_triangle(const RasterVertex* a, const RasterVertex* b, const RasterVertex* c);

// The most lines one triangle draws: the target is never taller.
constexpr int kMaxRasterLines = 576;

}  // namespace flight
