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
// blend[r][c] the drawing tables). A Blend mode names the blend table's row,
// then its column; Masked: a texel of 0 leaves the pixel as it was.
enum RenderMode : uint8_t {
  kRenderColour,                         // K
  kRenderDepth,                          // S: the stereogram's depth image
  kRenderTexture,                        // T
  kRenderTextureMasked,                  // T
  kRenderColourShaded,                   // shade[S][K]
  kRenderTextureShaded,                  // shade[S][T]: the landscape's tiles
  kRenderTextureShadedMasked,            // shade[S][T]
  kRenderTextureOneLevel,                // shade[K][T]: flat tiles, level in render_colour
  kRenderTextureOneLevelMasked,          // shade[K][T]
  kRenderBackgroundShadedMasked,         // shade[T][B]: the background at the texel's level
  kRenderBackgroundShadedMasked2,        // the filler of kRenderBackgroundShadedMasked
  kRenderTextureOneLevel2,               // the filler of kRenderTextureOneLevel
  kRenderBlendTextureColour,             // blend[T][K]
  kRenderBlendColourTexture,             // blend[K][T]
  kRenderBlendColourBackground,          // blend[K][B]
  kRenderBlendBackgroundColour,          // blend[B][K]
  kRenderBlendColourShadedBackground,    // blend[shade[S][K]][B]
  kRenderBlendBackgroundColourShaded,    // blend[B][shade[S][K]]
  kRenderBlendTextureBackground,         // blend[T][B]
  kRenderBlendBackgroundTexture,         // blend[B][T]
  kRenderBlendTextureShadedBackground,   // blend[shade[S][T]][B]
  kRenderBlendBackgroundTextureShaded,   // blend[B][shade[S][T]]
  kRenderBlendTextureBackgroundMasked,   // blend[T][B]
  kRenderBlendBackgroundTextureMasked,   // blend[B][T]
  kRenderBlendTextureShadedBackgroundMasked,  // blend[shade[S][T]][B]
  kRenderBlendBackgroundTextureShadedMasked,  // blend[B][shade[S][T]]
  kRenderWater,  // water over its reflection: X = shade[S][T]; blend[B][X] for texels below 12, else X
};
constexpr uint8_t kRenderModes = kRenderWater + 1;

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
