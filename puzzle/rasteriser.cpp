#include "puzzle/rasteriser.h"

#include <algorithm>
#include <cstdlib>

#include "puzzle/pipeline_3d.h"

namespace ztxb {

namespace {

constexpr int kStride = 320;
constexpr int kBufferRows = 400;
constexpr int32_t kHalf = 0x8000;
constexpr int32_t kFifthOfOne = 13107;  // 0.2 in 16.16

// One chain of edges walked row by row from the top corner to the bottom one.
struct Walker {
  int direction;
  int rows;  // left on the current edge
  int end;   // corner the current edge runs to
  int32_t u, v, du, dv;
  int x, step, sign, error, increment, height;
};

struct Polygon {
  const SceneVertex* vertices;
  const TexturePoint* points;
  int corners, top, bottom;
  int x(int c) const { return vertices[c].screen_x; }
  int y(int c) const { return vertices[c].screen_y; }
  int u(int c) const { return points ? int(points[c].u) : 0; }
  int v(int c) const { return points ? int(points[c].v) : 0; }
};

// Starts the walker on the first edge below corner c; false when the chain
// has reached the bottom corner. A chain that turns back up belongs to no
// convex polygon and ends there.
bool start_edge(Walker& w, const Polygon& p, int c) {
  for (;;) {
    if (c == p.bottom) return false;
    int next = c + w.direction;
    if (next >= p.corners) next = 0;
    if (next < 0) next = p.corners - 1;
    int height = p.y(next) - p.y(c);
    if (height < 0) return false;
    if (height == 0) {
      c = next;
      continue;
    }
    w.end = next;
    w.rows = height;
    w.height = height;
    w.u = p.u(c) * 65536;
    w.v = p.v(c) * 65536;
    w.du = fixdiv(p.u(next) - p.u(c), height);
    w.dv = fixdiv(p.v(next) - p.v(c), height);
    w.x = p.x(c);
    int dx = p.x(next) - p.x(c);
    if (dx < 0) {
      w.sign = -1;
      dx = -dx;
      w.error = 1 - height;
      w.step = -(dx / height);
    } else {
      w.sign = 1;
      w.error = 0;
      w.step = dx / height;
    }
    w.increment = dx % height;
    return true;
  }
}

bool advance(Walker& w, const Polygon& p) {
  if (--w.rows == 0) return start_edge(w, p, w.end);
  w.u += w.du;
  w.v += w.dv;
  w.x += w.step;
  w.error += w.increment;
  if (w.error > 0) {
    w.x += w.sign;
    w.error -= w.height;
  }
  return true;
}

// The colour each texel is written as, for one shade index. Only the top
// sixteen texels are ever shaded, and only for shades 0 to 7: the maps are
// made once, and a face with any other shade writes its texels as they are.
struct ShadeMap {
  uint8_t colour[256];
  bool identity = true;
  ShadeMap() = default;
  ShadeMap(int shade, bool shaded) {
    for (int t = 0; t < 256; ++t) {
      int c = t;
      if (t >= 0xF0) {
        if (shade >= 4 && shade <= 7) c = shaded ? 0xFF - shade + 4 : 0xFF;
        else if (shaded && shade >= 0 && shade <= 3) c = t - 3 * shade;
      }
      colour[t] = uint8_t(c);
      identity = identity && c == t;
    }
  }
};

const ShadeMap& shade_map(int shade, bool shaded) {
  static const struct Maps {
    ShadeMap by_shade[2][8];
    ShadeMap plain{-1, false};
    Maps() {
      for (int s = 0; s < 8; ++s) {
        by_shade[0][s] = ShadeMap(s, false);
        by_shade[1][s] = ShadeMap(s, true);
      }
    }
  } maps;
  return shade >= 0 && shade < 8 ? maps.by_shade[shaded][shade] : maps.plain;
}

struct SpanTarget {
  uint8_t* draw;
  uint8_t* ids;
  const uint8_t* texels;
  int width, height;
  uint8_t identifier;
  const ShadeMap* map;
  int left, right;
};

void fill_span(const SpanTarget& t, const Walker& l, const Walker& r, int y) {
  if (r.x <= t.left || l.x >= t.right || r.x - l.x <= 0) return;
  int length = r.x - l.x;
  int32_t du = (r.u - l.u) / length, dv = (r.v - l.v) / length;
  // Texels are sampled at pixel centres: half a step in; the +0.5 rounds to
  // the nearest texel.
  int64_t u = int64_t(l.u) + du / 2 + kHalf, v = int64_t(l.v) + dv / 2 + kHalf;
  int start = l.x, end = std::min(r.x, t.right);
  if (start < t.left) {
    u += int64_t(du) * (t.left - start);
    v += int64_t(dv) * (t.left - start);
    start = t.left;
  }
  int n = end - start;
  uint8_t* to = t.draw + y * kStride + start;
  uint8_t* id = t.ids ? t.ids + y * kStride + start : nullptr;
  const uint8_t* colour = t.map->colour;
  int64_t last_u = u + int64_t(du) * (n - 1), last_v = v + int64_t(dv) * (n - 1);
  auto inside = [&](int64_t a, int limit) { return a >= 0 && (a >> 16) < limit; };
  if (inside(u, t.width) && inside(last_u, t.width) && inside(v, t.height) && inside(last_v, t.height)) {
    // The whole span reads inside the texture.
    uint32_t uu = uint32_t(u), vv = uint32_t(v);
    const uint8_t* texels = t.texels;
    const uint32_t width = uint32_t(t.width);
    if (t.map->identity) {
      for (int i = 0; i < n; ++i, uu += uint32_t(du), vv += uint32_t(dv)) to[i] = texels[(vv >> 16) * width + (uu >> 16)];
    } else {
      for (int i = 0; i < n; ++i, uu += uint32_t(du), vv += uint32_t(dv))
        to[i] = colour[texels[(vv >> 16) * width + (uu >> 16)]];
    }
  } else {
    // Rounding at an edge may point one texel outside: the nearest inside is read.
    for (int i = 0; i < n; ++i, u += du, v += dv) {
      int64_t tu = std::clamp<int64_t>(u >> 16, 0, t.width - 1), tv = std::clamp<int64_t>(v >> 16, 0, t.height - 1);
      to[i] = colour[t.texels[tv * t.width + tu]];
    }
  }
  if (id) std::fill(id, id + n, t.identifier);
}

void plot(int x, int y, int colour, int left, int top, int right, int bottom) {
  if (x >= left && x < right && y >= top && y < bottom) puzzle->draw_buffer[y * kStride + x] = uint8_t(colour);
}

void line_within(int x1, int y1, int x2, int y2, int colour, int left, int top, int right, int bottom) {
  if (!puzzle->draw_buffer) return;
  int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  int sx = x2 < x1 ? -1 : 1, sy = y2 < y1 ? -1 : 1;
  // Step along the longer axis; the other steps when the error reaches the
  // major length.
  bool x_major = dx >= dy;
  int major = x_major ? dx : dy, minor = x_major ? dy : dx;
  int x = x1, y = y1, error = 0;
  for (int i = 0; i <= major; ++i) {
    plot(x, y, colour, left, top, right, bottom);
    (x_major ? x : y) += x_major ? sx : sy;
    error += minor;
    if (error >= major) {
      error -= major;
      (x_major ? y : x) += x_major ? sy : sx;
    }
  }
}

// Orders the two ends by their first coordinate a and moves an end that lies
// outside lo .. hi along the segment onto the limit (b from the 16.16 slope).
void clip_ends(int& a1, int& b1, int& a2, int& b2, int lo, int hi) {
  if (a1 > a2) {
    std::swap(a1, a2);
    std::swap(b1, b2);
  }
  if (a1 == a2) return;
  int32_t slope = fixdiv(b2 - b1, a2 - a1);
  int from_a = a1, from_b = b1;
  if (a1 < lo) {
    b1 = from_b + int((int64_t(lo - from_a) * slope) >> 16);
    a1 = lo;
  }
  if (a2 > hi) {
    b2 = from_b + int((int64_t(hi - from_a) * slope) >> 16);
    a2 = hi;
  }
}

}  // namespace

void fill_polygon(const SceneVertex* vertices, int corner_count, const TexturePoint* points, const FaceTexture* texture,
                  int identifier, int shade) {
  PuzzleState& s = *puzzle;
  if (corner_count < 3 || !texture || !texture->pixels || texture->width <= 0 || texture->height <= 0 ||
      !s.draw_buffer)
    return;
  Polygon p{vertices, points, std::min(corner_count, kMaxCorners), 0, 0};
  for (int c = 1; c < p.corners; ++c) {
    if (p.y(c) < p.y(p.top)) p.top = c;
    if (p.y(c) > p.y(p.bottom)) p.bottom = c;
  }
  if (p.y(p.top) == p.y(p.bottom)) return;
  Walker left{-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Walker right{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (!start_edge(left, p, p.top) || !start_edge(right, p, p.top)) return;
  SpanTarget t{s.draw_buffer.get(),  s.id_buffer.get(), texture->pixels.get(),           texture->width, texture->height,
               uint8_t(identifier), &shade_map(shade, s.span_filler != 0), s.view_left, s.view_right};
  int bottom = std::min<int>(s.view_bottom, kBufferRows);
  int top = std::max<int>(s.view_top, 0);
  for (int y = p.y(p.top);; ++y) {
    if (y >= bottom) break;
    if (y >= top) fill_span(t, left, right, y);
    if (!advance(left, p) || !advance(right, p)) break;
  }
}

void draw_line(int x1, int y1, int x2, int y2, int colour) { line_within(x1, y1, x2, y2, colour, 0, 0, kStride, kBufferRows); }

void draw_clipped_line(int x1, int y1, int x2, int y2, int colour) {
  const PuzzleState& s = *puzzle;
  int left = s.view_left, top = s.view_top, right = s.view_right - 1, bottom = s.view_bottom - 1;
  if ((x1 < left && x2 < left) || (x1 > right && x2 > right) || (y1 < top && y2 < top) || (y1 > bottom && y2 > bottom))
    return;
  clip_ends(x1, y1, x2, y2, left, right);
  clip_ends(y1, x1, y2, x2, top, bottom);
  // A segment that passes beside a corner of the view keeps no pixel outside it.
  line_within(x1, y1, x2, y2, colour, s.view_left, s.view_top, s.view_right, s.view_bottom);
}

void draw_scaled_sprite(int x1, int y1, int x2, int y2, const uint8_t* bitmap, int width, int height) {
  const PuzzleState& s = *puzzle;
  uint8_t* draw = s.draw_buffer.get();
  if (!draw || !bitmap || width <= 0 || height <= 0 || x2 <= x1 || y2 <= y1) return;
  if (x2 <= s.view_left || x1 >= s.view_right || y2 <= s.view_top || y1 >= s.view_bottom) return;
  int32_t sx = fixdiv(width, x2 - x1), sy = fixdiv(height, y2 - y1);
  int skip_x = std::max(0, s.view_left - x1), skip_y = std::max(0, s.view_top - y1);
  int cx1 = x1 + skip_x, cy1 = y1 + skip_y;
  int cx2 = std::min<int>(x2, s.view_right), cy2 = std::min<int>(y2, s.view_bottom);
  for (int i = 0; i < cy2 - cy1; ++i) {
    int row = std::min<int>(int((int64_t(skip_y + i) * sy) >> 16), height - 1);
    const uint8_t* from = bitmap + row * width;
    uint8_t* to = draw + (cy1 + i) * kStride + cx1;
    for (int j = 0; j < cx2 - cx1; ++j) {
      int column = std::min<int>(int((int64_t(skip_x + j) * sx) >> 16), width - 1);
      if (uint8_t px = from[column]) to[j] = px;
    }
  }
}

int32_t object_top(int o) {
  const SceneObject& ob = puzzle->scene_objects[o];
  int32_t top = INT32_MAX;
  for (int v = 0; v < ob.vertex_count; ++v) top = std::min<int32_t>(top, ob.vertices[v].world[1]);
  return top;
}

void ballistic_step(int piece, int32_t vx, int32_t vy, int32_t vz, int32_t t, int sx, int sz) {
  int32_t before = t == 0 ? 0 : t - kFifthOfOne;
  auto height = [&](int32_t time) { return fixmul(vy, time) + 5 * fixmul(time, time); };
  translate_piece_y(piece, height(t) - height(before));
  translate_piece_x(piece, sx * (fixmul(vx, t) - fixmul(vx, before)));
  translate_piece_z(piece, sz * (fixmul(vz, t) - fixmul(vz, before)));
}

}  // namespace ztxb
