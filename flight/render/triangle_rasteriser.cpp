// The rasteriser's edge set-up: classification and culling by the turn of
// the corners, the 16.16 edges with their truncated slopes, the attribute
// gradients, vertical clipping with pre-stepping, and one edge_table row per
// drawn line for the span filler of the mode.
#include <algorithm>

#include "flight/render/rasteriser.h"
#include "flight/render/span_fillers.h"

namespace flight {

RasterTarget raster_target;
uint8_t render_mode = 0;
uint8_t render_colour = 0;
EdgeRow edge_table[kMaxRasterLines];

namespace {

constexpr int kU = 0, kV = 1, kS = 2;

int32_t attribute(const RasterVertex* p, int i) { return i == kU ? p->u : i == kV ? p->v : p->shade; }

// Integer division truncated toward zero, kept to its low 32 bits as the
// 32-bit registers kept it.
uint32_t divide32(int64_t n, int64_t d) { return uint32_t(uint64_t(n / d)); }

// A 16.16 edge: its slope, (dx << 16) / dy truncated toward zero, in 64 bits
// so that coordinates near the 16-bit limits cannot overflow the shift.
int64_t slope(int64_t dx, int64_t dy) { return (dx * 65536) / dy; }

// One side of the triangle: the piece above the middle line and the one from
// it down. A side that runs on through the middle line starts its lower piece
// where its upper piece arrives.
struct Side {
  int64_t x[2];      // 16.16 at the first line of the upper and of the lower piece
  int64_t slope[2];
};

Side straight_side(int64_t x, int64_t s, int64_t upper_lines) { return {{x, x + upper_lines * s}, {s, s}}; }

}  // namespace

void raster_set_target(uint8_t* buffer, uint8_t* texture, int32_t pitch, int32_t width, int32_t height) {
  RasterTarget& t = raster_target;
  if (pitch) t.pitch = pitch;
  if (buffer) t.buffer = buffer;
  if (pitch || buffer) t.line_base = t.buffer ? t.buffer - t.pitch : nullptr;
  if (texture) t.texture = texture;
  if (height) t.height = height;
  if (width) t.width = width;
}

void raster_triangle(const RasterVertex* a, const RasterVertex* b, const RasterVertex* c) {
  const RasterTarget& target = raster_target;
  if (render_mode >= kRenderModes || !target.buffer || target.height <= 0) return;
  const SetupKind kind = kModeKind[render_mode];
  if (textured(render_mode) && !target.texture) return;
  if (a->y == b->y && b->y == c->y) return;

  const RasterVertex* p[3] = {a, b, c};
  auto next = [&](int i) { return (i + 1) % 3; };
  int lo = 0, hi = 0;
  for (int i = 1; i < 3; ++i) {
    if (p[i]->y < p[lo]->y) lo = i;
    if (p[i]->y > p[hi]->y) hi = i;
  }

  Side left{}, right{};
  int64_t y_top, y_mid, y_bottom;
  // The attributes at the left side, by piece: where each starts and its step.
  uint32_t attr_start[2][3], attr_step[2][3];
  int32_t gradient[3] = {0, 0, 0};

  const int at_top = (p[0]->y == p[lo]->y) + (p[1]->y == p[lo]->y) + (p[2]->y == p[lo]->y);
  const int at_bottom = (p[0]->y == p[hi]->y) + (p[1]->y == p[hi]->y) + (p[2]->y == p[hi]->y);
  if (at_top == 2) {
    // Flat top: the corner after the bottom one must be the left one.
    const RasterVertex* bottom = p[hi];
    const RasterVertex* tl = p[next(hi)];
    const RasterVertex* tr = p[next(next(hi))];
    if (!(tl->x < tr->x)) return;
    const int64_t h = int64_t(bottom->y) - tl->y;
    y_top = y_mid = tl->y;
    y_bottom = bottom->y;
    left = straight_side(int64_t(tl->x) * 65536, slope(int64_t(bottom->x) - tl->x, h), 0);
    right = straight_side(int64_t(tr->x) * 65536, slope(int64_t(bottom->x) - tr->x, h), 0);
    const int64_t w = int64_t(tr->x) - tl->x;
    for (int i = 0; i < 3; ++i) {
      attr_start[0][i] = attr_start[1][i] = uint32_t(attribute(tl, i));
      attr_step[0][i] = attr_step[1][i] = divide32(int64_t(attribute(bottom, i)) - attribute(tl, i), h);
      gradient[i] = int32_t(divide32(int64_t(attribute(tr, i)) - attribute(tl, i), w));
    }
  } else if (at_bottom == 2) {
    // Flat bottom: the corner after the top one must be the right one.
    const RasterVertex* top = p[lo];
    const RasterVertex* br = p[next(lo)];
    const RasterVertex* bl = p[next(next(lo))];
    if (!(br->x > bl->x)) return;
    const int64_t h = int64_t(br->y) - top->y;
    y_top = top->y;
    y_mid = y_bottom = br->y;
    left = straight_side(int64_t(top->x) * 65536, slope(int64_t(bl->x) - top->x, h), h);
    right = straight_side(int64_t(top->x) * 65536, slope(int64_t(br->x) - top->x, h), h);
    const int64_t w = int64_t(br->x) - bl->x;
    for (int i = 0; i < 3; ++i) {
      attr_start[0][i] = attr_start[1][i] = uint32_t(attribute(top, i));
      attr_step[0][i] = attr_step[1][i] = divide32(int64_t(attribute(bl, i)) - attribute(top, i), h);
      gradient[i] = int32_t(divide32(int64_t(attribute(br, i)) - attribute(bl, i), w));
    }
  } else {
    // Three lines apart: the middle corner lies right of the long edge when it
    // follows the top corner in the given order.
    const RasterVertex* top = p[lo];
    const RasterVertex* bottom = p[hi];
    const int mid_index = 3 - lo - hi;
    const RasterVertex* mid = p[mid_index];
    const bool mid_right = mid_index == next(lo);
    const int64_t h = int64_t(bottom->y) - top->y;
    const int64_t h1 = int64_t(mid->y) - top->y;
    const int64_t h2 = int64_t(bottom->y) - mid->y;
    const int64_t top_x = int64_t(top->x) * 65536;
    const int64_t s_long = slope(int64_t(bottom->x) - top->x, h);
    const int64_t s_mid = slope(int64_t(mid->x) - top->x, h1);
    if (mid_right ? !(s_mid > s_long) : !(s_long > s_mid)) return;
    const Side long_side = straight_side(top_x, s_long, h1);
    const Side short_side = {{top_x, int64_t(mid->x) * 65536}, {s_mid, slope(int64_t(bottom->x) - mid->x, h2)}};
    left = mid_right ? long_side : short_side;
    right = mid_right ? short_side : long_side;
    y_top = top->y;
    y_mid = mid->y;
    y_bottom = bottom->y;
    for (int i = 0; i < 3; ++i) {
      const int64_t t = attribute(top, i), m = attribute(mid, i), bo = attribute(bottom, i);
      attr_start[0][i] = uint32_t(t);
      if (mid_right) {
        attr_step[0][i] = attr_step[1][i] = divide32(bo - t, h);
      } else {
        // The left side bends at the middle corner; the attributes carry on
        // from where they arrived, with the step of the lower piece.
        attr_step[0][i] = divide32(m - t, h1);
        attr_step[1][i] = divide32(bo - m, h2);
      }
      attr_start[1][i] = uint32_t(t) + uint32_t(h1) * attr_step[0][i];
    }
    if (kind != kEdgesOnly) {
      const int64_t long_x_at_mid = top->x + ((int64_t(bottom->x) - top->x) * h1) / h;
      const int64_t w = mid_right ? mid->x - long_x_at_mid : long_x_at_mid - mid->x;
      if (w < 0) return;
      if (w > 0) {
        for (int i = 0; i < 3; ++i) {
          const int64_t t = attribute(top, i), m = attribute(mid, i);
          const int64_t long_at_mid = t + ((attribute(bottom, i) - t) * h1) / h;
          gradient[i] = int32_t(divide32(mid_right ? m - long_at_mid : long_at_mid - m, w + 1));
        }
      }
    }
  }

  // The lines y_top .. y_bottom - 1, clipped to the target.
  if (y_top >= target.height) return;
  const int64_t first = std::max<int64_t>(y_top, 0);
  const int64_t last = std::min<int64_t>(y_bottom, target.height);
  const int32_t rows = int32_t(std::min<int64_t>(last - first, kMaxRasterLines));
  if (rows <= 0) return;

  // The state at the first drawn line, as stepping from the top would leave it.
  int piece = first < y_mid ? 0 : 1;
  const int64_t k = first - (piece == 0 ? y_top : y_mid);
  int64_t lx = left.x[piece] + k * left.slope[piece];
  int64_t rx = right.x[piece] + k * right.slope[piece];
  uint32_t attr[3];
  for (int i = 0; i < 3; ++i) attr[i] = attr_start[piece][i] + uint32_t(k) * attr_step[piece][i];
  for (int32_t row_index = 0; row_index < rows; ++row_index) {
    EdgeRow& row = edge_table[row_index];
    row.left = int32_t(lx >> 16);
    row.right = int32_t(rx >> 16);
    row.u = attr[kU];
    row.v = attr[kV];
    row.shade = attr[kS];
    if (first + row_index + 1 == y_mid) {
      // The short side restarts exactly at the middle corner.
      piece = 1;
      lx = left.x[1];
      rx = right.x[1];
      for (int i = 0; i < 3; ++i) attr[i] = attr_start[1][i];
    } else {
      lx += left.slope[piece];
      rx += right.slope[piece];
      for (int i = 0; i < 3; ++i) attr[i] += attr_step[piece][i];
    }
  }

  SpanSetup setup;
  setup.rows = rows;
  setup.first_line = target.buffer + first * target.pitch;
  setup.du = uint32_t(gradient[kU]);
  setup.dv = uint32_t(gradient[kV]);
  setup.dshade = uint32_t(gradient[kS]);
  fill_spans(render_mode, setup);
}

}  // namespace flight
