// Things as scaled sprites: projected like the grid, given a frame by their
// kind and the way they face the camera, fogged, shadowed, mirrored in the
// water and flattened to one depth in the stereogram.
#include "flight/render/thing_sprites.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "flight/core/geometry.h"
#include "flight/core/landscape.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/rasteriser.h"
#include "flight/render/texture_cache.h"

namespace flight {

void (*on_thing_drawn)(Thing* thing) = nullptr;
ScaledSprite scaled_sprite;

namespace {

constexpr int32_t kNearest = 64;  // a thing must be further ahead than this
constexpr int64_t kCullRadius2 = int64_t(5120) * 5120;
constexpr int64_t kFogStart2 = int64_t(3840) * 3840;
constexpr int64_t kFogEnd2 = int64_t(4864) * 4864;
constexpr int64_t kFogBand = kFogEnd2 - kFogStart2;  // 8,912,896
constexpr int32_t kNoFog = 32 * 256;
constexpr int64_t kFar = int64_t(1) << 30;  // screen coordinates are held within this

constexpr uint8_t kFiveViews[16] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 2, 2, 1, 1, 0};
constexpr uint8_t kThreeViews[16] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 1, 1, 1, 0, 0};

inline bool screen_aligned_kind(int kind) { return kind >= 21 && kind <= 36; }

// The inverse turn of the roll: how far along the box's top and left edges
// (16.16 pixels) one screen column and one screen line move.
struct RollSteps {
  int32_t column_p, column_q, line_p, line_q;
};
RollSteps roll_steps{65536, 0, 0, 65536};

// --- pixels -------------------------------------------------------------------------

struct Writer {
  const uint8_t* shade_row;  // shade_table row of the level
  uint8_t depth;
};

template <int T>
inline void put(uint8_t* d, uint8_t s, const Writer& w) {
  if constexpr (T == kDrawPlain) *d = s;
  if constexpr (T == kDrawFogged) *d = w.shade_row[s];
  if constexpr (T == kDrawFaint) *d = blend_table[s * 256 + *d];
  if constexpr (T == kDrawTranslucent) *d = blend_table[*d * 256 + s];
  if constexpr (T == kDrawFaintFogged) *d = w.shade_row[blend_table[s * 256 + *d]];
  if constexpr (T == kDrawTranslucentFogged) *d = w.shade_row[blend_table[*d * 256 + s]];
  if constexpr (T == kDrawShadow) *d = w.shade_row[*d];
  if constexpr (T == kDrawDepth) *d = w.depth;
}

// The sprite's texels and how they map onto its destination box.
struct Source {
  const uint8_t* pixels;
  int32_t width, height;  // texels
  bool mirrored;
  int64_t du, dv;         // 16.16 texels per destination pixel
  int32_t box_width, box_height;
  bool bottom_up;         // rows read from the last (shadows and reflections)

  int32_t texel_column(int64_t k) const {
    const int32_t c = int32_t(std::min<int64_t>((k * du) >> 16, width - 1));
    return mirrored ? width - 1 - c : c;
  }
  int32_t texel_row(int64_t j) const {
    const int64_t line = bottom_up ? box_height - 1 - j : j;
    return int32_t(std::clamp<int64_t>((line * dv) >> 16, 0, height - 1));
  }
};

// An unturned box at (x0, y0), clipped to the raster target.
template <int T>
void draw_upright_box(const Source& src, int64_t x0, int64_t y0, const Writer& w) {
  const RasterTarget& t = raster_target;
  const int64_t left = std::max<int64_t>(0, -x0), top = std::max<int64_t>(0, -y0);
  const int64_t right = std::min<int64_t>(src.box_width, t.width - x0);
  const int64_t bottom = std::min<int64_t>(src.box_height, t.height - y0);
  if (left >= right || top >= bottom) return;
  const int32_t columns = int32_t(right - left);
  static std::array<int32_t, 4096> texel_columns;
  const int32_t visible = std::min<int32_t>(columns, int32_t(texel_columns.size()));
  for (int32_t k = 0; k < visible; ++k) texel_columns[size_t(k)] = src.texel_column(left + k);
  for (int64_t j = top; j < bottom; ++j) {
    const uint8_t* row = src.pixels + int64_t(src.texel_row(j)) * src.width;
    uint8_t* out = t.buffer + (y0 + j) * t.pitch + x0 + left;
    for (int32_t k = 0; k < visible; ++k) {
      const uint8_t s = row[texel_columns[size_t(k)]];
      if (s) put<T>(out + k, s, w);
    }
  }
}

// Narrows [first, last] to the steps k at which f + k * step lies in 0 .. top.
inline int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline void steps_within(int64_t f, int64_t step, int64_t top, int64_t& first, int64_t& last) {
  if (step == 0) {
    if (f < 0 || f > top) last = first - 1;
  } else if (step > 0) {
    first = std::max(first, -floor_div(f, step));  // ceil(-f / step)
    last = std::min(last, floor_div(top - f, step));
  } else {
    first = std::max(first, -floor_div(top - f, -step));  // ceil((f - top) / -step)
    last = std::min(last, floor_div(f, -step));
  }
}

// A box turned by the roll, its top-left corner at (cx, cy): every target
// pixel whose position, turned back, falls inside the box takes the texel
// there.
template <int T>
void draw_turned_box(const Source& src, int64_t cx, int64_t cy, int32_t rs, int32_t rc, const Writer& w) {
  const RasterTarget& t = raster_target;
  const int64_t bw = src.box_width, bh = src.box_height;
  // The box's corners on the screen.
  int64_t xs[4], ys[4];
  const int64_t a[4] = {0, bw, 0, bw}, b[4] = {0, 0, bh, bh};
  for (int i = 0; i < 4; ++i) {
    xs[i] = cx + ((a[i] * rc + b[i] * rs) >> 16);
    ys[i] = cy + ((b[i] * rc - a[i] * rs) >> 16);
  }
  const int64_t x_lo = std::max<int64_t>(0, *std::min_element(xs, xs + 4) - 1);
  const int64_t x_hi = std::min<int64_t>(t.width - 1, *std::max_element(xs, xs + 4) + 1);
  const int64_t y_lo = std::max<int64_t>(0, *std::min_element(ys, ys + 4) - 1);
  const int64_t y_hi = std::min<int64_t>(t.height - 1, *std::max_element(ys, ys + 4) + 1);
  if (x_lo > x_hi || y_lo > y_hi) return;
  const RollSteps& r = roll_steps;
  const uint64_t p_end = uint64_t(bw) << 16, q_end = uint64_t(bh) << 16;
  // The box columns and lines the clipped rectangle can reach lie between
  // those of its corners: their texel columns and rows, worked out once.
  int64_t p_lo = INT64_MAX, p_hi = INT64_MIN, q_lo = INT64_MAX, q_hi = INT64_MIN;
  for (const int64_t x : {x_lo, x_hi})
    for (const int64_t y : {y_lo, y_hi}) {
      const int64_t p = (x - cx) * r.column_p + (y - cy) * r.line_p, q = (x - cx) * r.column_q + (y - cy) * r.line_q;
      p_lo = std::min(p_lo, p), p_hi = std::max(p_hi, p), q_lo = std::min(q_lo, q), q_hi = std::max(q_hi, q);
    }
  const int64_t k_lo = std::max<int64_t>(0, p_lo >> 16), k_hi = std::min<int64_t>(bw - 1, p_hi >> 16);
  const int64_t j_lo = std::max<int64_t>(0, q_lo >> 16), j_hi = std::min<int64_t>(bh - 1, q_hi >> 16);
  if (k_lo > k_hi || j_lo > j_hi) return;
  static std::vector<int32_t> texel_columns;
  static std::vector<const uint8_t*> texel_rows;
  texel_columns.resize(size_t(k_hi - k_lo + 1));
  texel_rows.resize(size_t(j_hi - j_lo + 1));
  for (int64_t k = k_lo; k <= k_hi; ++k) texel_columns[size_t(k - k_lo)] = src.texel_column(k);
  for (int64_t j = j_lo; j <= j_hi; ++j)
    texel_rows[size_t(j - j_lo)] = src.pixels + int64_t(src.texel_row(j)) * src.width;
  const int32_t* const column_of = texel_columns.data();
  const uint8_t* const* const row_of = texel_rows.data();
  const int64_t cp = r.column_p, cq = r.column_q;
  for (int64_t y = y_lo; y <= y_hi; ++y) {
    int64_t p = (x_lo - cx) * r.column_p + (y - cy) * r.line_p;
    int64_t q = (x_lo - cx) * r.column_q + (y - cy) * r.line_q;
    // The columns of the line inside the box: p and q both in range.
    int64_t first = 0, last = x_hi - x_lo;
    steps_within(p, r.column_p, int64_t(p_end) - 1, first, last);
    steps_within(q, r.column_q, int64_t(q_end) - 1, first, last);
    if (first > last) continue;
    // From here on p and q count from the first listed column and row.
    p += first * cp - (k_lo << 16);
    q += first * cq - (j_lo << 16);
    uint8_t* out = t.buffer + y * t.pitch + x_lo + first;
    uint8_t* const end = out + (last - first) + 1;
    for (; out != end; ++out, p += cp, q += cq) {
      const uint8_t s = row_of[q >> 16][column_of[p >> 16]];
      if (s) put<T>(out, s, w);
    }
  }
}

template <int T>
void draw_with_type(int placement) {
  const ScaledSprite& s = scaled_sprite;
  const RasterTarget& t = raster_target;
  if (!t.buffer || !s.pixels || s.width <= 0 || s.height <= 0 || s.texture_width == 0 || s.texture_height <= 0)
    return;
  Source src;
  src.pixels = s.pixels;
  src.width = s.texture_width < 0 ? -s.texture_width : s.texture_width;
  src.height = s.texture_height;
  src.mirrored = s.texture_width < 0;
  src.du = (int64_t(src.width) << 16) / s.width;
  src.dv = (int64_t(src.height) << 16) / s.height;
  src.box_width = s.width;
  src.box_height = s.height;
  src.bottom_up = false;
  Writer w;
  w.shade_row = shade_table + std::clamp(s.level >> 8, 0, 63) * 256;
  w.depth = uint8_t(s.level >> 16);
  const int64_t rs = view_roll_sin, rc = view_roll_cos;
  if (s.screen_aligned) {
    if (T == kDrawShadow) return;
    const int64_t half = (int64_t(s.width) + s.height) >> 2;
    const int64_t c = (rc * half) >> 16, sn = (rs * half) >> 16;
    int64_t x0 = s.anchor_x, y0 = s.anchor_y;
    if (placement == kPlaceUpright) {
      x0 += -half - sn;
      y0 += -half - c;
    } else if (placement == kPlaceReflection) {
      x0 += sn - half;
      y0 += c - half;
    }
    if (x0 >= t.width || y0 >= t.height) return;
    draw_upright_box<T>(src, x0, y0, w);
    return;
  }
  int64_t cx, cy;
  if (placement == kPlaceUpright) {
    cx = s.anchor_x - ((s.height * rs + (s.width * rc) / 2) >> 16);
    cy = s.anchor_y - ((s.height * rc - (s.width * rs) / 2) >> 16);
  } else {
    const int64_t half = s.width / 2;
    cx = s.anchor_x - ((half * rc) >> 16);
    cy = s.anchor_y - ((-half * rs) >> 16);
    src.bottom_up = true;
  }
  if (rs == 0 && rc == 65536)
    draw_upright_box<T>(src, cx, cy, w);
  else
    draw_turned_box<T>(src, cx, cy, int32_t(rs), int32_t(rc), w);
}

// --- things -----------------------------------------------------------------------

enum class Pass { Main, Reflection, Depth };

inline int32_t held(int64_t v) { return int32_t(std::clamp(v, -kFar, kFar)); }

// The screen point of camera-space (X, Z) at height h above the camera,
// turned by the roll.
void place_anchor(int32_t X, int32_t Z, int32_t h) {
  const int64_t sx = held(int64_t(view_focal) * X / Z);
  const int64_t sy = held(int64_t(view_focal) * h / Z + view_horizon);
  const int64_t rs = view_roll_sin, rc = view_roll_cos;
  scaled_sprite.anchor_x = held(view_centre_x + ((sx * rc - sy * rs) >> 16));
  scaled_sprite.anchor_y = held(view_centre_y - ((sx * rs + sy * rc) >> 16));
}

// Loads the entry when it is not in memory and marks it drawn; null when it
// cannot be had this frame.
TmapHeader* sprite_entry(uint32_t entry) {
  if (entry >= uint32_t(kTmapEntries)) return nullptr;
  if (!tmap_handles[entry] && !tmap_ensure_loaded(uint16_t(entry))) return nullptr;
  TmapHeader* header = tmap_entry(uint16_t(entry));
  if (!header) return nullptr;
  header->flags = uint8_t(header->flags | kTmapDrawn);
  const uint32_t group = tmap_group(uint16_t(entry));
  if (group < uint32_t(kTmapEntries)) tmap_last_use[group] = uint32_t(game_state->game_turn);
  return header;
}

void draw_thing(Thing& thing, const GridVertex& vertex, Pass pass) {
  if (thing.flags & (kThingNotDrawn | kThingHidden)) return;
  if (pass == Pass::Main && on_thing_drawn) on_thing_drawn(&thing);
  const int64_t dx = int16_t(uint16_t(thing.pos.x - view_x)), dy = int16_t(uint16_t(view_y - thing.pos.y));
  const int32_t X = int32_t((dx * view_cos - dy * view_sin) >> 16);
  const int32_t Z = int32_t((dy * view_cos + dx * view_sin) >> 16);
  if (Z <= kNearest) return;
  const int64_t d2 = int64_t(X) * X + int64_t(Z) * Z;
  if (pass != Pass::Depth && d2 >= kCullRadius2) return;
  if (thing.animation > kAnimationRows) return;
  const AnimationRow& row = animation_table[uint16_t(thing.animation)];
  const SpriteFrame frame = choose_sprite_frame(row, thing, view_heading);
  const TmapHeader* header = sprite_entry(frame.entry);
  if (!header || header->width == 0 || header->height == 0) return;

  ScaledSprite& s = scaled_sprite;
  const int32_t texture_width = header->width, texture_height = header->height;
  const int64_t height = int64_t(row.world_height) * view_focal / Z;
  const int64_t width = int64_t(texture_width) * height / texture_height;
  s.width = held(width + 1);
  s.height = held(height + 1);
  s.texture_width = frame.mirrored ? -texture_width : texture_width;
  s.texture_height = texture_height;
  s.pixels = reinterpret_cast<const uint8_t*>(header) + sizeof(TmapHeader);
  const int32_t fog = pass == Pass::Depth ? kNoFog : fog_level(d2);

  if (pass == Pass::Main && view_shadows && vertex.no_shadow_tile == 0 && row.draw_style == 0 &&
      !(row.kind >= 22 && row.kind <= 36)) {
    place_anchor(X, Z, terrain_height_at(thing.pos.x, thing.pos.y) - view_z);
    const int32_t full_height = s.height;
    s.height = full_height >> 2;
    if (s.width > 0 && s.height > 0) {
      s.level = fog / 4 + kNoFog;
      s.draw_type = kDrawShadow;
      s.screen_aligned = 0;
      draw_scaled_sprite(kPlaceShadow);
    }
    s.height = full_height;
  }

  s.screen_aligned = screen_aligned_kind(row.kind) ? 1 : 0;
  if (pass == Pass::Depth) {
    place_anchor(X, Z, thing.pos.z - view_z);
    s.draw_type = kDrawDepth;
    s.level = Z * 350 + 2402304;
    draw_scaled_sprite(kPlaceUpright);
    return;
  }
  place_anchor(X, Z, pass == Pass::Main ? thing.pos.z - view_z : -thing.pos.z - view_z);
  s.level = fog;
  s.draw_type = sprite_draw_type(row.draw_style, fog);
  draw_scaled_sprite(pass == Pass::Main ? kPlaceUpright : kPlaceReflection);
}

// Every thing of the chain; an index past the slots or a chain longer than
// there are slots ends it.
void draw_chain(const GridVertex& vertex, Pass pass) {
  if (!world || !game_state) return;
  uint32_t index = vertex.first_thing;
  for (int visited = 0; index != 0 && index < uint32_t(kThingSlots) && visited < kThingSlots; ++visited) {
    Thing& thing = *thing_at(int(index));
    index = thing.cell_next;
    draw_thing(thing, vertex, pass);
  }
}

}  // namespace

SpriteFrame choose_sprite_frame(const AnimationRow& row, const Thing& thing, int32_t camera_heading) {
  const uint32_t f = row.first_sprite;
  const int d = ((int32_t(uint16_t(thing.heading)) - camera_heading) >> 7) & 15;
  const int kind = row.kind;
  if ((kind >= 2 && kind <= 16) || (kind >= 22 && kind <= 36)) return {f + thing.frame, false};
  switch (kind) {
    case 17: return d < 8 ? SpriteFrame{f + uint32_t(d), false} : SpriteFrame{f + uint32_t(15 - d), true};
    case 18: return {f + uint32_t(d), false};
    case 19: return {f + kFiveViews[d], d >= 8};
    case 20: return {f + kThreeViews[d], d >= 8};
    default: return {f, false};
  }
}

int32_t fog_level(int64_t distance2) {
  if (distance2 <= kFogStart2) return kNoFog;
  if (distance2 >= kFogEnd2) return 0;
  return int32_t(((kFogEnd2 - distance2) * 32) / kFogBand) * 256;
}

int32_t sprite_draw_type(uint8_t style, int32_t level) {
  const bool fogged = level != kNoFog;
  if (style == 2) return fogged ? kDrawFaintFogged : kDrawFaint;
  if (style == 3) return fogged ? kDrawTranslucentFogged : kDrawTranslucent;
  return fogged ? kDrawFogged : kDrawPlain;
}

void draw_scaled_sprite(int placement) {
  switch (scaled_sprite.draw_type) {
    case kDrawPlain: draw_with_type<kDrawPlain>(placement); break;
    case kDrawFogged: draw_with_type<kDrawFogged>(placement); break;
    case kDrawFaint: draw_with_type<kDrawFaint>(placement); break;
    case kDrawTranslucent: draw_with_type<kDrawTranslucent>(placement); break;
    case kDrawFaintFogged: draw_with_type<kDrawFaintFogged>(placement); break;
    case kDrawTranslucentFogged: draw_with_type<kDrawTranslucentFogged>(placement); break;
    case kDrawShadow: draw_with_type<kDrawShadow>(placement); break;
    case kDrawDepth: draw_with_type<kDrawDepth>(placement); break;
    default: break;  // the tints of types 4 and 5 are not used
  }
}

void draw_cell_things(const GridVertex& vertex) { draw_chain(vertex, Pass::Main); }
void draw_cell_things_mirrored(const GridVertex& vertex) { draw_chain(vertex, Pass::Reflection); }
void draw_cell_things_depth(const GridVertex& vertex) { draw_chain(vertex, Pass::Depth); }

void build_roll_tables(int32_t angle) {
  // The view turns by the roll; walking the screen turns back by the angle.
  const int32_t c = cos_of(angle), s = sin_of(angle);
  roll_steps = RollSteps{c, -s, s, c};
}

}  // namespace flight
