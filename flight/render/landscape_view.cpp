// One view of the landscape: the grid of 21 x 40 corners laid out around the
// camera by view quadrant, projected with fog and the ripple of water, turned
// by the roll, and drawn far to near as textured triangles, the quads nearest
// the middle of each row last. There is no depth buffer: the order hides the
// surfaces.
#include "flight/render/landscape_view.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "flight/core/geometry.h"
#include "flight/core/landscape.h"
#include "flight/core/table_maths.h"
#include "flight/core/world.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/rasteriser.h"
#include "flight/render/table_lookup.h"
#include "flight/render/thing_sprites.h"
#include "flight/render/video.h"

namespace flight {

GridVertex view_grid[kGridRows * kGridColumns];
uint16_t view_x, view_y;
int32_t view_heading, view_z;
int32_t view_cos, view_sin;
int32_t view_focal, view_horizon;
int32_t view_roll_sin, view_roll_cos;
int32_t view_centre_x, view_centre_y;
uint8_t view_shadows;
int32_t view_quadrant, view_residual;
int32_t eye_shift = 0;
int32_t view_slope_x = 0, view_slope_y = 0;
#if defined(__x86_64__)
bool wide_vectors = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                    __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                    __builtin_cpu_supports("avx512bitalg") && __builtin_cpu_supports("popcnt");
#else
bool wide_vectors = false;
#endif

namespace {

constexpr auto tile_set(std::initializer_list<std::pair<int, int>> ranges) {
  std::array<bool, 256> t{};
  for (auto [first, last] : ranges)
    for (int n = first; n <= last; ++n) t[size_t(n)] = true;
  return t;
}
const std::array<bool, 256> kWaterTiles =
    tile_set({{0, 0}, {35, 39}, {44, 47}, {80, 83}, {102, 119}, {126, 127}});
const std::array<bool, 256> kFlatShadedTiles = tile_set({{8, 9}});
const std::array<bool, 256> kNoShadowTiles = tile_set({{8, 12}, {21, 27}});

// Per view quadrant, in cells: vertex 0 from the camera's cell, the tile cell
// from a corner, the thing cell from the tile cell, the step after a row of
// 40 corners and the step from one corner to the next.
struct Traversal {
  int8_t start_x, start_y, tile_x, tile_y, thing_x, thing_y, row_x, row_y, step_x, step_y;
};
constexpr Traversal kTraversal[4] = {
    {-19, 1, 0, 0, 0, -1, -kGridColumns, -1, 1, 0},
    {0, -19, -1, 0, 1, 0, 1, -kGridColumns, 0, 1},
    {19, 0, -1, -1, 0, 1, kGridColumns, 1, -1, 0},
    {1, 19, 0, -1, -1, 0, -1, kGridColumns, 0, -1},
};

constexpr int32_t kCullRadius2 = 5120 * 5120;
constexpr int32_t kFogStart2 = 3840 * 3840;
constexpr int32_t kFogEnd2 = 4864 * 4864;
constexpr int32_t kFogBand = kFogEnd2 - kFogStart2;  // 8,912,896
constexpr int32_t kNoReflectionHeight = 4096;

// A projected coordinate, held in 32 bits whatever an odd zoom makes of it.
inline int32_t project(int64_t focal, int64_t v, int64_t depth) {
  return int32_t(std::clamp<int64_t>(focal * v / depth, -(int64_t(1) << 30), int64_t(1) << 30));
}

inline GridVertex& grid(int row, int column) { return view_grid[row * kGridColumns + column]; }

void fill_window(uint8_t colour) {
  const RasterTarget& t = raster_target;
  const int32_t bytes = (t.width / 4) * 4;
  if (bytes <= 0) return;
  for (int32_t line = 0; line < t.height; ++line) std::memset(t.buffer + line * t.pitch, colour, size_t(bytes));
}

enum class Pass { Reflection, Main, Depth };

void corner(RasterVertex& r, const GridVertex& g, const int32_t* uv, int k, Pass pass) {
  r.x = pass == Pass::Reflection ? g.mirrored_x : g.screen_x;
  r.y = pass == Pass::Reflection ? g.mirrored_y : g.screen_y;
  r.u = uv[2 * k];
  r.v = uv[2 * k + 1];
  // The stereogram's depth value: about 36.7 near, 64 at the culling radius.
  r.shade = pass == Pass::Depth ? g.depth * 350 + 2402304 : g.shade;
}

void draw_quad(int i, int j, Pass pass) {
  const GridVertex& fl = grid(i, j);
  const GridVertex& fr = grid(i, j + 1);
  const GridVertex& nr = grid(i - 1, j + 1);
  const GridVertex& nl = grid(i - 1, j);
  bool skip = ((fl.flags | fr.flags | nr.flags | nl.flags) & kGridCulled) != 0;
  if (pass == Pass::Reflection)
    skip = skip ||
           (fl.mirrored_flags & fr.mirrored_flags & nr.mirrored_flags & nl.mirrored_flags & kMirroredOutside) ||
           fl.tile == 0;
  else
    skip = skip || (fl.flags & fr.flags & nr.flags & nl.flags & kGridOutside);
  if (!skip) {
    const int32_t* uv = corner_uv_table[fl.corner_uv_row % kCornerUvRows];
    RasterVertex v[4];
    corner(v[0], fl, uv, 0, pass);
    corner(v[1], fr, uv, 1, pass);
    corner(v[2], nr, uv, 2, pass);
    corner(v[3], nl, uv, 3, pass);
    raster_target.texture = tile_textures[fl.tile];
    if (pass == Pass::Depth) {
      render_mode = kRenderDepth;
    } else if (pass == Pass::Reflection) {
      render_mode = kRenderTextureShaded;
    } else if (fl.flags & kGridWater) {
      render_mode = kRenderWater;
    } else if (fl.mirrored_flags & kMirroredFlatTile) {
      render_mode = kRenderTextureOneLevel;
      render_colour = uint8_t((fl.shade + fr.shade + nr.shade + nl.shade) >> 18);
    } else {
      render_mode = kRenderTextureShaded;
    }
    // Corners by split and pass; the mirror turns the triangles over, so
    // their corners go the other way round.
    static constexpr int kSplit[2][2][6] = {
        {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}},  // FL, FR, NR and FL, NR, NL
        {{0, 1, 3, 3, 1, 2}, {0, 3, 1, 3, 2, 1}},  // FL, FR, NL and NL, FR, NR
    };
    const int* order = kSplit[fl.flags & kGridParity][pass == Pass::Reflection ? 1 : 0];
    raster_triangle(&v[order[0]], &v[order[1]], &v[order[2]]);
    raster_triangle(&v[order[3]], &v[order[4]], &v[order[5]]);
  }
  if (fl.first_thing) {
    if (pass == Pass::Reflection)
      draw_cell_things_mirrored(fl);
    else if (pass == Pass::Main)
      draw_cell_things(fl);
    else
      draw_cell_things_depth(fl);
  }
}

// Rows far to near; in each row from the left end until the quads reach the
// right half, then from the right end back to the middle.
void draw_pass(Pass pass) {
  for (int i = kGridRows - 1; i >= 1; --i) {
    int j = 0;
    for (; j < kGridColumns - 1 && !(grid(i, j + 1).flags & kGridRightHalf); ++j) draw_quad(i, j, pass);
    for (int k = kGridColumns - 2; k >= j; --k) draw_quad(i, k, pass);
  }
}

#if defined(__x86_64__)
// The sky's lines by runs: along every line the texel moves on at the same
// columns (the step table's), so a line needs one look-up a run; the runs'
// texel offsets are added to the line's first texel byte by byte (u and v
// wrap apart), and a byte permute a block of 64 columns spreads the texels
// over their runs.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void draw_sky_by_runs(
    const uint8_t* __restrict sky, const uint8_t* cu, const uint8_t* cv, int32_t columns, uint32_t us, uint32_t vs,
    int32_t p, int32_t q) {
  const RasterTarget& t = raster_target;
  static std::vector<uint16_t> offsets, indices;  // v << 8 | u of each run's first column, then of its texel
  static std::vector<uint8_t> values, ranks;      // the runs' texels; each column's run in its block
  static std::vector<int32_t> first_run;          // of each block
  const int32_t blocks = (columns + 63) / 64;
  offsets.resize(size_t(columns) + 32);
  indices.resize(size_t(columns) + 32);
  values.resize(size_t(columns) + 64);
  ranks.resize(size_t(blocks) * 64);
  first_run.resize(size_t(blocks));
  int32_t runs = 0;
  for (int32_t k = 0; k < columns; ++k) {
    if (k == 0 || cu[k] != cu[k - 1] || cv[k] != cv[k - 1]) offsets[size_t(runs++)] = uint16_t(cv[k] << 8 | cu[k]);
    if (k % 64 == 0) first_run[size_t(k / 64)] = runs - 1;
    ranks[size_t(k)] = uint8_t(runs - 1 - first_run[size_t(k / 64)]);
  }
  uint8_t* out = t.buffer;
  for (int32_t line = 0; line < t.height; ++line, out += t.pitch) {
    const uint8_t u = uint8_t(us >> 16), v = uint8_t(vs >> 16);
    if (line > 0 && u == uint8_t((us + uint32_t(p)) >> 16) && v == uint8_t((vs - uint32_t(q)) >> 16)) {
      std::memcpy(out, out - t.pitch, size_t(columns));
    } else {
      const __m512i start = _mm512_set1_epi16(int16_t(v << 8 | u));
      for (int32_t i = 0; i < runs; i += 32)
        _mm512_storeu_si512(indices.data() + i,
                            _mm512_add_epi8(start, _mm512_loadu_si512(offsets.data() + i)));
      look_up_bytes(sky, indices.data(), values.data(), runs);
      for (int32_t b = 0; b < blocks; ++b) {
        const int32_t left = columns - b * 64;
        const __mmask64 lanes = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
        const __m512i texels = _mm512_loadu_si512(values.data() + first_run[size_t(b)]);
        const __m512i rank = _mm512_loadu_si512(ranks.data() + b * 64);
        _mm512_mask_storeu_epi8(out + b * 64, lanes, _mm512_maskz_permutexvar_epi8(~__mmask64(0), rank, texels));
      }
    }
    us -= uint32_t(p);
    vs += uint32_t(q);
  }
}
#endif

}  // namespace

bool water_tile(uint8_t tile) { return kWaterTiles[tile]; }
bool flat_shaded_tile(uint8_t tile) { return kFlatShadedTiles[tile]; }
bool no_shadow_tile(uint8_t tile) { return kNoShadowTiles[tile]; }

void set_view_window(int n) {
  n = std::clamp(n, 1, 40);
  uint8_t* screen = screen_buffer->get();
  if (!screen) return;
  if (screen_width == 640)
    raster_set_target(screen + 6 * (40 - n) * 640 + 8 * (40 - n), nullptr, 640, 16 * n, 12 * n);
  else
    raster_set_target(screen + (5 * (40 - n)) / 2 * screen_width + 4 * (40 - n), nullptr, screen_width, 8 * n, 5 * n);
}

void set_view_window_corner(int n) {
  n = std::clamp(n, 1, 40);
  uint8_t* screen = screen_buffer->get();
  if (!screen) return;
  if (screen_width == 640)
    raster_set_target(screen + 640 - 16 * n, nullptr, 640, 16 * n, 12 * n);
  else
    raster_set_target(screen + screen_width - 8 * n, nullptr, screen_width, 8 * n, 5 * n);
}

void render_landscape(uint16_t x, uint16_t y, int32_t heading, int32_t z, int32_t horizon, int32_t roll, int32_t zoom) {
  const RasterTarget& t = raster_target;
  if (!t.buffer || !world) return;

  // Set-up.
  view_shadows = world->shadows;
  view_centre_x = t.width / 2 + eye_shift;
  view_centre_y = t.height / 2;
  heading &= kAngleMask;
  view_x = x;
  view_y = y;
  view_heading = heading;
  view_z = z;
  view_cos = cos_of(heading);
  view_sin = sin_of(heading);
  const int q = ((heading + 256) >> 9) & 3;
  const int32_t r = ((heading + 256) & 511) - 256;
  view_quadrant = q;
  view_residual = r;
  const int32_t sr = sin_of(r), cr = cos_of(r);
  build_roll_tables((-roll) & kAngleMask);
  const uint32_t diagonal = isqrt(uint32_t(t.width * t.width + t.height * t.height));
  const int64_t focal = int64_t((uint64_t(diagonal) * uint32_t(zoom) & 0xFFFFFFFFu) >> 8);
  view_focal = int32_t(focal);
  const int32_t horizon_px = int32_t((int64_t(horizon) * t.width) >> 8);
  view_horizon = horizon_px;
  view_roll_sin = sin_of(roll);
  view_roll_cos = cos_of(roll);

  // Grid coordinates in camera space.
  const int32_t fx = x & 255, fy = y & 255;
  int32_t l0, d0;
  switch (q) {
    case 0: l0 = -fx - 4864, d0 = fy - 256; break;
    case 1: l0 = -fy - 4864, d0 = -fx; break;
    case 2: l0 = fx - 4864, d0 = -fy; break;
    default: l0 = fy - 4864, d0 = fx - 256; break;
  }
  for (int i = 0; i < kGridRows; ++i)
    for (int j = 0; j < kGridColumns; ++j) {
      GridVertex& g = grid(i, j);
      const int32_t l = l0 + 256 * j, d = d0 + 256 * i;
      g.x = ((l * cr) >> 16) - ((d * sr) >> 16);
      g.depth = ((l * sr) >> 16) + ((d * cr) >> 16);
      g.flags = l >= 0 ? kGridRightHalf : 0;
      g.mirrored_flags = 0;
    }

  // Background.
  // Without the buffer the depth image goes to, draw_view shows the plain
  // view: it must not come out as depth values.
  const bool stereogram = world->stereo_mode == 2 && !world->headset_present && stereo_buffer;
  if (stereogram)
    fill_window(64);
  else if (world->sky && sky_picture())
    draw_sky(roll);
  else
    fill_window(255);

  // Vertex pass.
  const bool reflect = world->reflections && z < kNoReflectionHeight && !stereogram;
  const uint32_t turn = uint32_t(int32_t(local_player().turn_counter));
  const Traversal& walk = kTraversal[q];
  int cx = ((x >> 8) + walk.start_x) & 255, cy = ((y >> 8) + walk.start_y) & 255;
  for (int i = 0; i < kGridRows; ++i) {
    for (int j = 0; j < kGridColumns; ++j) {
      GridVertex& g = grid(i, j);
      const int32_t X = g.x, Z = g.depth;
      const int32_t d2 = X * X + Z * Z;
      const uint8_t parity = uint8_t((cx + cy) & 1);
      g.first_thing = 0;
      if (Z <= -256 || d2 >= kCullRadius2) {
        g.flags |= kGridCulled | parity;
        g.screen_x = g.screen_y = g.mirrored_x = g.mirrored_y = 0;
      } else {
        const int32_t zp = std::max(Z, 128);
        const int corner_cell = map_index(cx, cy);
        g.screen_x = project(focal, X, zp);
        const int32_t ground = height_map[corner_cell];
        int32_t h = ground * 32 - z;
        int32_t shade = (cell_shade_map[corner_cell] * 256 + 128) * 256;
        const int32_t ripple = (sin_of(int32_t(turn * 64 + uint32_t(cy) * 128)) >> 8) *
                               (sin_of(int32_t(turn * 64 + uint32_t(cx) * 128)) >> 8);
        if (cell_flag_map[corner_cell] & kFlagRipple) {
          h -= ripple >> 10;
          shade += ripple * 8;
        }
        if (d2 > kFogStart2)
          shade = d2 >= kFogEnd2 ? 0 : int32_t(int64_t(shade) * (kFogEnd2 - d2) / kFogBand);
        g.height = h;
        g.shade = shade;
        g.screen_y = project(focal, h, zp) + horizon_px;
        const int tile_cell = map_index(cx + walk.tile_x, cy + walk.tile_y);
        g.tile = terrain_type_map[tile_cell];
        g.no_shadow_tile = kNoShadowTiles[g.tile];
        g.corner_uv_row = uint8_t(q + ((cell_flag_map[tile_cell] & kFlagOrientation) >> 2));
        g.first_thing = cell_thing_map[map_index((tile_cell & 255) + walk.thing_x, (tile_cell >> 8) + walk.thing_y)];
        if (reflect) {
          // The height byte mirrored below the water plane, with the ripple
          // of the cell whether it ripples or not.
          g.mirrored_height = -((ground * ((ripple >> 4) + 32768)) >> 10) - z;
          g.mirrored_x = g.screen_x;
          g.mirrored_y = project(focal, g.mirrored_height, zp) + horizon_px;
          if (kWaterTiles[g.tile]) g.flags |= kGridWater;
        }
        if (kFlatShadedTiles[g.tile]) g.mirrored_flags |= kMirroredFlatTile;
        g.flags |= parity;
      }
      cx = (cx + walk.step_x) & 255;
      cy = (cy + walk.step_y) & 255;
    }
    cx = (cx + walk.row_x) & 255;
    cy = (cy + walk.row_y) & 255;
  }

  // Roll pass.
  const int64_t rs = view_roll_sin, rc = view_roll_cos;
  const int32_t w = t.width, hgt = t.height;
  auto turn_point = [&](int32_t sx, int32_t sy, int32_t& out_x, int32_t& out_y) {
    out_x = view_centre_x + int32_t((sx * rc - sy * rs) >> 16);
    out_y = view_centre_y - int32_t((sx * rs + sy * rc) >> 16);
  };
  for (GridVertex& g : view_grid) {
    int32_t px, py;
    turn_point(g.screen_x, g.screen_y, px, py);
    g.screen_x = px;
    g.screen_y = py;
    g.flags |= uint8_t((px < 0 ? kGridLeftOut : 0) | (px >= w ? kGridRightOut : 0) | (py < 0 ? kGridTopOut : 0) |
                       (py >= hgt ? kGridBottomOut : 0));
    if (reflect) {
      turn_point(g.mirrored_x, g.mirrored_y, px, py);
      g.mirrored_x = px;
      g.mirrored_y = py;
      g.mirrored_flags |= uint8_t((px < 0 ? kMirroredLeftOut : 0) | (px >= w ? kMirroredRightOut : 0) |
                                  (py < 0 ? kMirroredTopOut : 0) | (py >= hgt ? kMirroredBottomOut : 0));
    }
  }

  // Passes.
  if (stereogram) {
    draw_pass(Pass::Depth);
    return;
  }
  if (reflect) draw_pass(Pass::Reflection);
  draw_pass(Pass::Main);
}

void draw_sky(int32_t roll) {
  const RasterTarget& t = raster_target;
  const uint8_t* sky = sky_picture();
  if (!sky) {
    fill_window(255);
    return;
  }
  const int32_t w = t.width;
  if (w <= 0) return;
  const int32_t rs = sin_of(roll), rc = cos_of(roll);
  const int32_t p = rs * 256 / w, q = rc * 256 / w;  // 16.16 texels per pixel
  // Whole texels from a line's first pixel to each of its columns: the
  // integer parts of the running sums, the same on every line.
  static std::array<uint8_t, 4096> cu, cv;
  const int32_t columns = std::min<int32_t>((w / 4) * 4, int32_t(cu.size()));
  for (int32_t k = 0; k < columns; ++k) {
    cu[size_t(k)] = uint8_t((k * q) >> 16);
    cv[size_t(k)] = uint8_t((k * p) >> 16);
  }
  const int64_t hp = view_horizon;
  const int64_t px = view_centre_x + ((-(hp * rs)) >> 16);
  const int64_t py = view_centre_y - ((hp * rc) >> 16);
  uint32_t us = uint32_t(int64_t(view_heading) * 32768 - (q * px - p * py));
  uint32_t vs = uint32_t(-(q * py + p * px));
#if defined(__x86_64__)
  if (wide_vectors) {
    draw_sky_by_runs(sky, cu.data(), cv.data(), columns, us, vs, p, q);
    return;
  }
#endif
  for (int32_t line = 0; line < t.height; ++line) {
    uint8_t* out = t.buffer + line * t.pitch;
    const uint8_t u = uint8_t(us >> 16), v = uint8_t(vs >> 16);
    if (p == 0) {
      // Level: the whole line comes from one row of the picture, and the
      // lines that start on the same texel are alike.
      if (line > 0 && v == uint8_t((vs - uint32_t(q)) >> 16)) {
        std::memcpy(out, out - t.pitch, size_t(columns));
      } else {
        const uint8_t* row = sky + v * 256;
        for (int32_t k = 0; k < columns; ++k) out[k] = row[uint8_t(u + cu[size_t(k)])];
      }
    } else if (line > 0 && u == uint8_t((us + uint32_t(p)) >> 16) && v == uint8_t((vs - uint32_t(q)) >> 16)) {
      // The steps along a line are the same on every line, so a line that
      // starts on the previous one's texel is that line again.
      std::memcpy(out, out - t.pitch, size_t(columns));
    } else {
      for (int32_t k = 0; k < columns; ++k)
        out[k] = sky[uint8_t(v + cv[size_t(k)]) * 256 + uint8_t(u + cu[size_t(k)])];
    }
    us -= uint32_t(p);
    vs += uint32_t(q);
  }
}

}  // namespace flight
