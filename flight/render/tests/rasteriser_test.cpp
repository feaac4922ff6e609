// The triangle rasteriser and its 27 span fillers, against a plain reference
// written here from the rules: classification by the turn of the corners,
// 16.16 edges stepped line by line from the top corner with truncated
// slopes, gradients over w + 1 (or w on a flat side), the span rule and one
// pixel operation per mode. The reference steps every line and every pixel;
// the rasteriser pre-steps clipped lines and columns, so the two meet only if
// the stepping is the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "flight/render/drawing_tables.h"
#include "flight/render/landscape_view.h"
#include "flight/render/rasteriser.h"

namespace flight {
namespace {

// --- the reference ------------------------------------------------------------------
struct Canvas {
  // The target lies inside a larger buffer: guard lines above and below and
  // guard columns on the right must never change.
  static constexpr int kGuard = 3;
  int width, height, pitch;
  std::vector<uint8_t> bytes;
  Canvas(int w, int h, int p) : width(w), height(h), pitch(p), bytes(size_t(p) * size_t(h + 2 * kGuard)) {}
  uint8_t* target() { return bytes.data() + kGuard * pitch; }
  uint8_t& at(int x, int y) { return target()[y * pitch + x]; }
};

int64_t trunc_div(int64_t n, int64_t d) { return n / d; }

struct Ref {
  int64_t x, y;
  int64_t a[3];  // u, v, shade
};

Ref ref_of(const RasterVertex& v) { return {v.x, v.y, {v.u, v.v, v.shade}}; }

bool mode_has_texture(int m) { return m == 2 || m == 3 || (m >= 5 && m <= 13) || m >= 18; }
bool mode_is_edges_only(int m) { return m == 0 || m == 14 || m == 15; }
bool mode_keeps_texel_0(int m) { return m == 3 || m == 6 || m == 8 || m == 9 || m == 10 || (m >= 22 && m <= 25); }

uint8_t ref_pixel(int mode, uint8_t t, uint8_t s, uint8_t k, uint8_t b) {
  const uint8_t* sh = shade_table;
  const uint8_t* bl = blend_table;
  switch (mode) {
    case 0: return k;
    case 1: return s;
    case 2: case 3: return t;
    case 4: return sh[s * 256 + k];
    case 5: case 6: return sh[s * 256 + t];
    case 7: case 8: case 11: return sh[k * 256 + t];
    case 9: case 10: return sh[t * 256 + b];
    case 12: return bl[t * 256 + k];
    case 13: return bl[k * 256 + t];
    case 14: return bl[k * 256 + b];
    case 15: return bl[b * 256 + k];
    case 16: return bl[sh[s * 256 + k] * 256 + b];
    case 17: return bl[b * 256 + sh[s * 256 + k]];
    case 18: case 22: return bl[t * 256 + b];
    case 19: case 23: return bl[b * 256 + t];
    case 20: case 24: return bl[sh[s * 256 + t] * 256 + b];
    case 21: case 25: return bl[b * 256 + sh[s * 256 + t]];
    default: {
      uint8_t x = sh[s * 256 + t];
      return t < 12 ? bl[b * 256 + x] : x;
    }
  }
}

// One line's span with its left-edge attributes.
void ref_span(Canvas& c, int mode, uint8_t k, const uint8_t* texture, int y, int64_t left_x, int64_t right_x,
              const uint32_t attr[3], const int32_t grad[3]) {
  if (y < 0 || y >= c.height) return;
  const int64_t l = left_x >> 16, r = right_x >> 16;
  for (int64_t x = std::max<int64_t>(l, 0); x < std::min<int64_t>(r, c.width); ++x) {
    const uint32_t steps = uint32_t(x - l);
    const uint32_t u = attr[0] + steps * uint32_t(grad[0]);
    const uint32_t v = attr[1] + steps * uint32_t(grad[1]);
    const uint32_t s = attr[2] + steps * uint32_t(grad[2]);
    uint8_t t = mode_has_texture(mode) ? texture[((v >> 16) & 255) * 256 + ((u >> 16) & 255)] : 0;
    if (mode_keeps_texel_0(mode) && t == 0) continue;
    uint8_t& p = c.at(int(x), y);
    p = ref_pixel(mode, t, uint8_t(s >> 16), k, p);
  }
}

int64_t edge_slope(const Ref& from, const Ref& to) { return trunc_div((to.x - from.x) * 65536, to.y - from.y); }
uint32_t attr_step(const Ref& from, const Ref& to, int i) { return uint32_t(trunc_div(to.a[i] - from.a[i], to.y - from.y)); }

void reference_triangle(Canvas& c, int mode, uint8_t k, const uint8_t* texture, RasterVertex va, RasterVertex vb,
                        RasterVertex vc) {
  Ref v[3] = {ref_of(va), ref_of(vb), ref_of(vc)};
  if (v[0].y == v[1].y && v[1].y == v[2].y) return;
  auto after = [](int i) { return (i + 1) % 3; };
  int top = 0, bottom = 0;
  for (int i = 1; i < 3; ++i) {
    if (v[i].y < v[top].y) top = i;
    if (v[i].y > v[bottom].y) bottom = i;
  }
  int32_t grad[3] = {0, 0, 0};
  uint32_t attr[3];
  int shared_top = 0, shared_bottom = 0;
  for (int i = 0; i < 3; ++i) shared_top += v[i].y == v[top].y, shared_bottom += v[i].y == v[bottom].y;

  if (shared_top == 2 || shared_bottom == 2) {
    // Flat top: left = the corner after the bottom one; flat bottom: right =
    // the corner after the top one. Both sides are single edges.
    Ref apex, left_end, right_end;  // the lone corner and the ends of the flat side
    if (shared_top == 2) {
      apex = v[bottom];
      left_end = v[after(bottom)];
      right_end = v[after(after(bottom))];
    } else {
      apex = v[top];
      right_end = v[after(top)];
      left_end = v[after(after(top))];
    }
    if (!(left_end.x < right_end.x)) return;
    const int64_t w = right_end.x - left_end.x;
    for (int i = 0; i < 3; ++i) grad[i] = int32_t(uint32_t(trunc_div(right_end.a[i] - left_end.a[i], w)));
    int64_t lx, rx, ls, rs;
    int64_t y0, y1;
    uint32_t astep[3];
    if (shared_top == 2) {
      y0 = left_end.y, y1 = apex.y;
      lx = left_end.x * 65536, rx = right_end.x * 65536;
      ls = edge_slope(left_end, apex), rs = edge_slope(right_end, apex);
      for (int i = 0; i < 3; ++i) attr[i] = uint32_t(left_end.a[i]), astep[i] = attr_step(left_end, apex, i);
    } else {
      y0 = apex.y, y1 = left_end.y;
      lx = rx = apex.x * 65536;
      ls = edge_slope(apex, left_end), rs = edge_slope(apex, right_end);
      for (int i = 0; i < 3; ++i) attr[i] = uint32_t(apex.a[i]), astep[i] = attr_step(apex, left_end, i);
    }
    for (int64_t y = y0; y < y1; ++y) {
      ref_span(c, mode, k, texture, int(y), lx, rx, attr, grad);
      lx += ls, rx += rs;
      for (int i = 0; i < 3; ++i) attr[i] += astep[i];
    }
    return;
  }

  const int mid = 3 - top - bottom;
  const Ref& t = v[top];
  const Ref& m = v[mid];
  const Ref& b = v[bottom];
  const bool mid_right = mid == after(top);
  const int64_t s_long = edge_slope(t, b), s_mid = edge_slope(t, m), s_low = edge_slope(m, b);
  if (mid_right ? s_mid <= s_long : s_long <= s_mid) return;
  const int64_t h = b.y - t.y, h1 = m.y - t.y;
  if (!mode_is_edges_only(mode)) {
    const int64_t long_x = t.x + trunc_div((b.x - t.x) * h1, h);
    const int64_t w = mid_right ? m.x - long_x : long_x - m.x;
    if (w < 0) return;
    if (w > 0)
      for (int i = 0; i < 3; ++i) {
        const int64_t long_a = t.a[i] + trunc_div((b.a[i] - t.a[i]) * h1, h);
        grad[i] = int32_t(uint32_t(trunc_div(mid_right ? m.a[i] - long_a : long_a - m.a[i], w + 1)));
      }
  }
  int64_t long_x = t.x * 65536, short_x = t.x * 65536;
  for (int i = 0; i < 3; ++i) attr[i] = uint32_t(t.a[i]);
  for (int64_t y = t.y; y < b.y; ++y) {
    if (y == m.y) short_x = m.x * 65536;  // the short side starts again at the middle corner
    ref_span(c, mode, k, texture, int(y), mid_right ? long_x : short_x, mid_right ? short_x : long_x, attr, grad);
    long_x += s_long;
    short_x += y < m.y - 1 ? s_mid : s_low;
    for (int i = 0; i < 3; ++i)
      attr[i] += mid_right ? attr_step(t, b, i) : y < m.y ? attr_step(t, m, i) : attr_step(m, b, i);
  }
}

// --- fixtures --------------------------------------------------------------------------
class RasteriserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_.assign(drawing_tables_block, drawing_tables_block + kDrawingTablesBytes);
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < kDrawingTablesBytes; ++i) drawing_tables_block[i] = uint8_t(rng());
    texture_.resize(65536);
    // A quarter of the texels 0 (kept by the masking modes), some below 12 (water).
    for (uint8_t& t : texture_) {
      uint32_t r = rng() % 8;
      t = r < 2 ? 0 : r < 4 ? uint8_t(1 + rng() % 11) : uint8_t(rng());
    }
  }
  void TearDown() override { std::copy(saved_.begin(), saved_.end(), drawing_tables_block); }

  void target(Canvas& c) { raster_set_target(c.target(), texture_.data(), c.pitch, c.width, c.height); }

  void draw(int mode, uint8_t k, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    render_mode = uint8_t(mode);
    render_colour = k;
    raster_triangle(&a, &b, &c);
  }

  std::vector<uint8_t> texture_;
  std::vector<uint8_t> saved_;
};

RasterVertex vertex(int x, int y, int32_t u = 0, int32_t v = 0, int32_t shade = 0) { return {x, y, u, v, shade}; }

// --- the reference comparison -----------------------------------------------------------
// With the processor's 64-byte vectors the landscape's modes take their own
// path (the whole triangle's spans as one list): both paths are held to the
// reference, on short spans and on spans as long as the widest screen.
TEST_F(RasteriserTest, EveryModeMatchesTheReferenceOnTenThousandSeededTriangles) {
  struct Batch {
    const char* name;
    int width, height, pitch, reach_x, reach_y, triangles;
  } batches[] = {
      // Corners around and across the edges of a small target.
      {"near", 64, 40, 72, 40, 30, 10000},
      {"wide", 640, 24, 648, 400, 20, 1500},
  };
  struct Restore {
    bool was;
    ~Restore() { wide_vectors = was; }
  } restore{wide_vectors};
  for (const bool vectors : {false, restore.was})
  for (const Batch& batch : batches) {
    wide_vectors = vectors;
    for (int mode = 0; mode < kRenderModes; ++mode) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << (vectors ? ", 64-byte vectors" : ""));
      std::mt19937 rng(uint32_t(1000 + mode));
      Canvas got(batch.width, batch.height, batch.pitch), want(batch.width, batch.height, batch.pitch);
      for (uint8_t& p : got.bytes) p = uint8_t(rng());
      want.bytes = got.bytes;
      target(got);
      auto coord = [&](int size, int reach) { return int(rng() % uint32_t(size + 2 * reach)) - reach; };
      for (int n = 0; n < batch.triangles; ++n) {
        RasterVertex p[3];
        for (RasterVertex& v : p) {
          v.x = coord(batch.width, batch.reach_x);
          v.y = coord(batch.height, batch.reach_y);
          v.u = int32_t(rng() % (600u << 16)) - (300 << 16);
          v.v = int32_t(rng() % (600u << 16)) - (300 << 16);
          v.shade = int32_t(rng() % (64u << 16));
        }
        // Flat tops and bottoms, and shared x, come often enough by chance;
        // make some more.
        if (n % 7 == 0) p[1].y = p[0].y;
        if (n % 11 == 0) p[2].x = p[0].x;
        const uint8_t k = uint8_t(rng());
        draw(mode, k, p[0], p[1], p[2]);
        reference_triangle(want, mode, k, texture_.data(), p[0], p[1], p[2]);
        ASSERT_TRUE(got.bytes == want.bytes) << batch.name << " triangle " << n << ": (" << p[0].x << "," << p[0].y
                                             << ") (" << p[1].x << "," << p[1].y << ") (" << p[2].x << "," << p[2].y
                                             << ")";
      }
    }
  }
}

TEST_F(RasteriserTest, CoordinatesBeyondTheSixteenBitRangeDrawAsTheirExactEdgesSay) {
  // Corners tens of thousands of pixels off the target: slopes and edges that
  // a 32-bit shift by 16 would wrap are followed in 64 bits.
  std::mt19937 rng(99);
  Canvas got(64, 40, 64), want(64, 40, 64);
  target(got);
  for (int n = 0; n < 2000; ++n) {
    RasterVertex p[3];
    for (RasterVertex& v : p) {
      v.x = int(rng() % 200000) - 100000;
      v.y = int(rng() % 200) - 80;
      v.u = int32_t(rng());
      v.v = int32_t(rng());
      v.shade = int32_t(rng() % (64u << 16));
    }
    const int mode = n % kRenderModes;
    draw(mode, 9, p[0], p[1], p[2]);
    reference_triangle(want, mode, 9, texture_.data(), p[0], p[1], p[2]);
    ASSERT_TRUE(got.bytes == want.bytes) << n;
  }
}

// --- coverage -------------------------------------------------------------------------------
TEST_F(RasteriserTest, AMeshCoversEveryPixelInsideItOnce) {
  // Mode 14 writes blend[K][B]; with row 1 of the blend table counting up,
  // every triangle adds one to the pixels it covers.
  for (int b = 0; b < 256; ++b) blend_table[1 * 256 + b] = uint8_t(b + 1);
  constexpr int kColumns = 40, kRows = 21, kCell = 8;
  constexpr int kLeft = 5, kTop = 3;
  for (int split = 0; split < 3; ++split) {
    SCOPED_TRACE(split);
    Canvas c(kColumns * kCell + 12, kRows * kCell + 8, kColumns * kCell + 12);
    std::fill(c.bytes.begin(), c.bytes.end(), 0);
    target(c);
    std::mt19937 rng{uint32_t(split)};
    // Corners on a grid; all but the outer ones moved up to a third of a cell.
    std::vector<RasterVertex> corner((kColumns + 1) * (kRows + 1));
    for (int i = 0; i <= kRows; ++i)
      for (int j = 0; j <= kColumns; ++j) {
        bool inner = i > 0 && j > 0 && i < kRows && j < kColumns;
        int dx = inner ? int(rng() % 5) - 2 : 0, dy = inner ? int(rng() % 5) - 2 : 0;
        corner[size_t(i * (kColumns + 1) + j)] = vertex(kLeft + j * kCell + dx, kTop + i * kCell + dy);
      }
    for (int i = 0; i < kRows; ++i)
      for (int j = 0; j < kColumns; ++j) {
        const RasterVertex& tl = corner[size_t(i * (kColumns + 1) + j)];
        const RasterVertex& tr = corner[size_t(i * (kColumns + 1) + j + 1)];
        const RasterVertex& br = corner[size_t((i + 1) * (kColumns + 1) + j + 1)];
        const RasterVertex& bl = corner[size_t((i + 1) * (kColumns + 1) + j)];
        bool one_way = split == 0 ? true : split == 1 ? false : (rng() & 1);
        if (one_way) {
          draw(14, 1, tl, tr, bl);
          draw(14, 1, bl, tr, br);
        } else {
          draw(14, 1, tl, tr, br);
          draw(14, 1, tl, br, bl);
        }
      }
    for (int y = -Canvas::kGuard; y < c.height + Canvas::kGuard; ++y)
      for (int x = 0; x < c.pitch; ++x) {
        bool inside = x >= kLeft && x < kLeft + kColumns * kCell && y >= kTop && y < kTop + kRows * kCell;
        ASSERT_EQ(c.target()[y * c.pitch + x], inside ? 1 : 0) << x << "," << y;
      }
  }
}

TEST_F(RasteriserTest, OnlyClockwiseCornersDraw) {
  Canvas c(40, 30, 40);
  target(c);
  const RasterVertex a = vertex(5, 2), b = vertex(30, 8), d = vertex(12, 25);
  std::vector<uint8_t> first;
  // Any rotation of the clockwise order draws the same pixels.
  for (int r = 0; r < 3; ++r) {
    std::fill(c.bytes.begin(), c.bytes.end(), 0);
    const RasterVertex* p[3] = {&a, &b, &d};
    draw(0, 7, *p[r], *p[(r + 1) % 3], *p[(r + 2) % 3]);
    if (r == 0) first = c.bytes;
    EXPECT_TRUE(c.bytes == first) << r;
  }
  EXPECT_GT(std::count(first.begin(), first.end(), 7), 100);
  struct Case {
    const char* what;
    RasterVertex p[3];
  } nothing[] = {
      {"counter-clockwise", {a, d, b}},
      {"counter-clockwise flat top", {vertex(5, 2), vertex(20, 20), vertex(30, 2)}},
      {"counter-clockwise flat bottom", {vertex(5, 2), vertex(2, 20), vertex(30, 20)}},
      {"one line", {vertex(5, 4), vertex(30, 4), vertex(12, 4)}},
      {"no area", {vertex(0, 0), vertex(10, 10), vertex(20, 20)}},
  };
  for (const Case& n : nothing) {
    std::fill(c.bytes.begin(), c.bytes.end(), 0);
    draw(0, 7, n.p[0], n.p[1], n.p[2]);
    EXPECT_EQ(std::count(c.bytes.begin(), c.bytes.end(), 0), long(c.bytes.size())) << n.what;
  }
}

// --- clipping and the span rule ------------------------------------------------------------
TEST_F(RasteriserTest, ClippedLinesAndColumnsKeepTheirSteppedAttributes) {
  // Mode 1 writes the integer part of the interpolated value: the attribute
  // itself shows in the picture.
  Canvas c(40, 20, 48);
  target(c);
  auto fresh = [&] { std::fill(c.bytes.begin(), c.bytes.end(), 0xEE); };

  // Top at y = -10: lines 0..4 drawn, with the values of lines 10..14.
  fresh();
  draw(1, 0, vertex(0, -10, 0, 0, 0), vertex(30, -2, 0, 0, 8 << 16), vertex(0, 5, 0, 0, 15 << 16));
  for (int y = 0; y < 5; ++y) EXPECT_EQ(c.at(0, y), 10 + y) << y;
  EXPECT_EQ(c.at(0, 5), 0xEE);
  EXPECT_EQ(c.target()[-c.pitch], 0xEE);

  // The bottom corner at the target's height: the last line is height - 1.
  fresh();
  draw(0, 1, vertex(2, 10), vertex(20, 15), vertex(2, 20));
  EXPECT_EQ(c.at(2, 19), 1);
  EXPECT_EQ(c.target()[20 * c.pitch + 2], 0xEE);
  // The middle corner there too: only the upper part.
  fresh();
  draw(0, 1, vertex(2, 10), vertex(20, 20), vertex(2, 30));
  EXPECT_EQ(c.at(2, 19), 1);
  for (int y = 20; y < 20 + Canvas::kGuard; ++y)
    for (int x = 0; x < c.pitch; ++x) ASSERT_EQ(c.target()[y * c.pitch + x], 0xEE) << x << "," << y;

  // A flat top whose left end is at -3: column 0 takes three gradient steps.
  fresh();
  draw(1, 0, vertex(-3, 0, 0, 0, 0), vertex(37, 0, 0, 0, 40 << 16), vertex(17, 10, 0, 0, 0));
  EXPECT_EQ(c.at(0, 0), 3);
  EXPECT_EQ(c.at(1, 0), 4);
  EXPECT_EQ(c.at(36, 0), 39);
  // A right end past the width stops at width - 1.
  fresh();
  draw(0, 1, vertex(30, 0), vertex(60, 0), vertex(45, 8));
  EXPECT_EQ(c.at(39, 0), 1);
  for (int x = 40; x < c.pitch; ++x) EXPECT_EQ(c.target()[x], 0xEE) << x;
}

TEST_F(RasteriserTest, FlatSidesDivideTheGradientByTheirWidthOthersByOneMore) {
  Canvas c(40, 30, 40);
  target(c);
  std::fill(c.bytes.begin(), c.bytes.end(), 0);
  // Flat top from (10, 0) to (20, 0): 100 over 10 columns.
  draw(1, 0, vertex(10, 0, 0, 0, 0), vertex(20, 0, 0, 0, 100 << 16), vertex(15, 10, 0, 0, 0));
  EXPECT_EQ(c.at(10, 0), 0);
  EXPECT_EQ(c.at(11, 0), 10);
  EXPECT_EQ(c.at(12, 0), 20);
  std::fill(c.bytes.begin(), c.bytes.end(), 0);
  // A middle line 10 wide: 110 over 11 columns.
  draw(1, 0, vertex(10, 0, 0, 0, 0), vertex(20, 10, 0, 0, 110 << 16), vertex(10, 20, 0, 0, 0));
  EXPECT_EQ(c.at(10, 10), 0);
  EXPECT_EQ(c.at(11, 10), 10);
  EXPECT_EQ(c.at(12, 10), 20);
}

// --- the pixels of the modes -------------------------------------------------------------------
TEST_F(RasteriserTest, ModePixelsOnATexelRow) {
  // Texture row 0 holds 5, 0, 11, 12, 7, ...; the tables are identity rows
  // where a case needs to read its result plainly.
  for (int i = 0; i < 256; ++i) texture_[size_t(i)] = uint8_t(i * 7 + 3);
  const uint8_t row[] = {5, 0, 11, 12, 7};
  std::copy(std::begin(row), std::end(row), texture_.begin());
  for (int s = 0; s < 64; ++s)
    for (int t = 0; t < 256; ++t) shade_table[s * 256 + t] = uint8_t(s == 3 ? 255 - t : t);
  Canvas c(16, 4, 16);
  target(c);
  constexpr uint8_t kBackground = 77;
  auto run = [&](int mode, uint8_t k, int32_t u0, int32_t u1, int32_t s0, int32_t s1) {
    std::fill(c.bytes.begin(), c.bytes.end(), kBackground);
    // A flat top 10 pixels wide on texture row 0, u from u0 to u1.
    draw(mode, k, vertex(0, 0, u0, 0, s0), vertex(10, 0, u1, 0, s1), vertex(5, 4, u0, 0, s0));
    return std::vector<uint8_t>(c.target(), c.target() + 10);
  };
  std::vector<uint8_t> p;

  // Water: texels below 12 (0 included) are blended over what is there.
  p = run(26, 0, 0, 10 << 16, 0, 0);
  EXPECT_EQ(p[0], blend_table[kBackground * 256 + 5]);
  EXPECT_EQ(p[1], blend_table[kBackground * 256 + 0]);
  EXPECT_EQ(p[2], blend_table[kBackground * 256 + 11]);
  EXPECT_EQ(p[3], 12);
  EXPECT_EQ(p[4], blend_table[kBackground * 256 + 7]);
  // Texel 0 kept: the pixel stays, the next one reads the next texel.
  for (int mode : {3, 6, 8, 9, 10, 22, 23, 24, 25}) {
    p = run(mode, 0, 0, 10 << 16, 0, 0);
    EXPECT_EQ(p[1], kBackground) << mode;
    EXPECT_EQ(p[2], ref_pixel(mode, 11, 0, 0, kBackground)) << mode;
  }
  p = run(3, 0, 0, 10 << 16, 0, 0);
  EXPECT_EQ(p[2], 11);
  // u past 255 wraps to column 0.
  p = run(2, 0, 250 << 16, 260 << 16, 0, 0);
  EXPECT_EQ(p[5], texture_[255]);
  EXPECT_EQ(p[6], 5);
  EXPECT_EQ(p[7], 0);
  // One shade row for the whole triangle in mode 7, whatever the corners say.
  p = run(7, 3, 0, 10 << 16, 0, 63 << 16);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(p[size_t(x)], 255 - row[x]) << x;
  // Mode 1 writes the integer part of 200.75.
  p = run(1, 0, 0, 0, 200 * 65536 + 49152, 200 * 65536 + 49152);
  EXPECT_EQ(p[0], 200);
  EXPECT_EQ(p[9], 200);
  // The blend operands in either order give different pictures.
  EXPECT_NE(run(12, 40, 0, 10 << 16, 0, 0), run(13, 40, 0, 10 << 16, 0, 0));
}

TEST_F(RasteriserTest, NoTargetOrNoTextureDrawsNothing) {
  Canvas c(16, 8, 16);
  std::fill(c.bytes.begin(), c.bytes.end(), 0);
  raster_set_target(c.target(), nullptr, c.pitch, c.width, c.height);
  raster_target.texture = nullptr;
  draw(5, 0, vertex(0, 0), vertex(10, 0), vertex(5, 6));
  EXPECT_EQ(std::count(c.bytes.begin(), c.bytes.end(), 0), long(c.bytes.size()));
  draw(0, 3, vertex(0, 0), vertex(10, 0), vertex(5, 6));
  EXPECT_GT(std::count(c.bytes.begin(), c.bytes.end(), 3), 0);
}

}  // namespace
}  // namespace flight
