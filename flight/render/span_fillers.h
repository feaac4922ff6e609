// Between the rasteriser's edge set-up and the span fillers: one row per
// drawn line and the horizontal gradients of the triangle.
#pragma once
#include <cstdint>

#include "flight/render/rasteriser.h"

namespace flight {

// The integer parts of the edges are kept as whole pixels: the edge set-up
// steps them in 64 bits, so projected coordinates near the 16-bit limits
// cannot wrap.
struct EdgeRow {
  int32_t left;    // floor of the left edge's x
  int32_t right;   // floor of the right edge's x
  uint32_t u, v;   // at the left edge, 16.16 (only the low 24 bits count)
  uint32_t shade;
};
extern EdgeRow edge_table[kMaxRasterLines];

// What a mode's edge set-up interpolates besides x, and so what its filler steps.
enum SetupKind : uint8_t { kEdgesOnly, kShade, kTexture, kTextureShade };
constexpr SetupKind kModeKind[kRenderModes] = {
    kEdgesOnly, kShade,   kTexture,     kTexture,      kShade,   kTextureShade, kTextureShade,
    kTexture,   kTexture, kTexture,     kTexture,      kTexture, kTexture,      kTexture,
    kEdgesOnly, kEdgesOnly, kShade,     kShade,        kTexture, kTexture,      kTextureShade,
    kTextureShade, kTexture, kTexture,  kTextureShade, kTextureShade, kTextureShade,
};
constexpr bool textured(int mode) { return kModeKind[mode] == kTexture || kModeKind[mode] == kTextureShade; }
constexpr bool shaded(int mode) { return kModeKind[mode] == kShade || kModeKind[mode] == kTextureShade; }

struct SpanSetup {
  int32_t rows;
  uint8_t* first_line;  // the line of row 0
  uint32_t du, dv, dshade;
};

// Fills the rows in render_mode; the mode is checked by the caller.
void fill_spans(uint8_t mode, const SpanSetup& s);

}  // namespace flight
