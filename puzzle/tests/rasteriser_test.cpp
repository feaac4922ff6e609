// The polygon filler against a plain reference, its texels and shades, and the
// lines and sprites drawn into the draw buffer.
#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "puzzle/rasteriser.h"
#include "puzzle/tests/puzzle_fixture.h"

namespace ztxb_test {
namespace {

using ztxb::FaceTexture;
using ztxb::SceneVertex;
using ztxb::TexturePoint;

struct Point {
  int x, y;
};

class RasteriserTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    ztxb::PuzzleState& p = state();
    p.draw_buffer = static_cast<uint8_t*>(crt::calloc(1, 128000));
    p.id_buffer = static_cast<uint8_t*>(crt::calloc(1, 128000));
    view(0, 0, 320, 153);
    p.span_filler = 1;
    texture = static_cast<FaceTexture*>(crt::calloc(1, sizeof(FaceTexture)));
  }
  void view(int left, int top, int right, int bottom) {
    state().view_left = int16_t(left);
    state().view_top = int16_t(top);
    state().view_right = int16_t(right);
    state().view_bottom = int16_t(bottom);
  }
  // A texture of w x h texels, texel (u, v) = pick(u, v).
  template <class F>
  void make_texture(int w, int h, F pick) {
    auto* px = static_cast<uint8_t*>(crt::malloc(size_t(w) * h));
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) px[v * w + u] = uint8_t(pick(u, v));
    texture->width = int16_t(w);
    texture->height = int16_t(h);
    texture->pixels = px;
  }
  void fill(const std::vector<Point>& corners, int identifier, int shade = 0, std::vector<TexturePoint> uv = {}) {
    std::vector<SceneVertex> v(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
      v[i].screen_x = int16_t(corners[i].x);
      v[i].screen_y = int16_t(corners[i].y);
    }
    if (uv.empty()) uv.resize(corners.size(), TexturePoint{});
    ztxb::fill_polygon(v.data(), int(v.size()), uv.data(), texture, identifier, shade);
  }
  uint8_t& pixel(int x, int y) { return state().draw_buffer[y * 320 + x]; }
  uint8_t& id(int x, int y) { return state().id_buffer[y * 320 + x]; }
  std::set<std::pair<int, int>> drawn() {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 320; ++x)
        if (pixel(x, y)) s.insert({x, y});
    return s;
  }
  void clear() {
    std::memset(state().draw_buffer.get(), 0, 128000);
    std::memset(state().id_buffer.get(), 0, 128000);
  }

  FaceTexture* texture = nullptr;
};

// The plain rule: pixel (x, y) is the point (x, y); a polygon wound the way
// the filler takes it (clockwise on the screen) holds the points inside it,
// those on its left and top edges, and none on its right and bottom edges.
bool reference_covers(const std::vector<Point>& c, int x, int y) {
  size_t n = c.size();
  for (size_t i = 0; i < n; ++i) {
    Point a = c[i], b = c[(i + 1) % n];
    int64_t e = int64_t(b.x - a.x) * (y - a.y) - int64_t(b.y - a.y) * (x - a.x);
    if (e < 0) return false;
    bool left_or_top = b.y < a.y || (b.y == a.y && b.x > a.x);
    if (e == 0 && !left_or_top) return false;
  }
  return true;
}

TEST_F(RasteriserTest, CoverageAndIdentifiersMatchThePlainRuleOnTenThousandTriangles) {
  std::mt19937 rng(20240917);
  std::uniform_int_distribution<int> xs(-60, 380), ys(-60, 220), pick(0, 9);
  view(0, 7, 320, 153);
  make_texture(8, 8, [](int u, int v) { return 1 + u + 8 * v; });
  int drawn_triangles = 0;
  for (int t = 0; t < 10000; ++t) {
    std::vector<Point> c(3);
    for (Point& p : c) {
      // Small triangles, long slivers and big ones crossing the view's edges.
      p = {xs(rng), ys(rng)};
      if (pick(rng) < 6 && &p != &c[0]) p = {c[0].x + xs(rng) / 12, c[0].y + ys(rng) / 12};
    }
    int identifier = 1 + t % 250;
    fill(c, identifier);
    int x0 = 320, y0 = 400, x1 = -1, y1 = -1;
    for (const Point& p : c) {
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    // Rows outside the view are left to the final check.
    x0 = std::max(x0, 0), y0 = std::max(y0, 7), x1 = std::min(x1, 319), y1 = std::min(y1, 152);
    bool any = false, same = true;
    int bad_x = 0, bad_y = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        bool in = reference_covers(c, x, y);
        any |= in;
        if (same && ((id(x, y) == identifier) != in || (pixel(x, y) != 0) != in)) {
          same = false;
          bad_x = x, bad_y = y;
        }
        pixel(x, y) = 0;
        id(x, y) = 0;
      }
    ASSERT_TRUE(same) << "triangle " << t << " at " << bad_x << "," << bad_y << ": (" << c[0].x << "," << c[0].y
                      << ") (" << c[1].x << "," << c[1].y << ") (" << c[2].x << "," << c[2].y << ")";
    drawn_triangles += any;
  }
  // Nothing was written outside the triangles' boxes.
  EXPECT_TRUE(drawn().empty());
  for (int i = 0; i < 128000; ++i) ASSERT_EQ(state().id_buffer[i], 0) << i;
  EXPECT_GT(drawn_triangles, 3000);
}

TEST_F(RasteriserTest, NeighbouringFacesOfAMeshCoverEveryPixelExactlyOnce) {
  // A jittered grid of 9 x 7 corners; cells alternately one quadrilateral or
  // two triangles, every face wound the filler's way.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> jitter(-7, 7);
  Point grid[7][9];
  for (int j = 0; j < 7; ++j)
    for (int i = 0; i < 9; ++i) grid[j][i] = {10 + 37 * i + (i % 8 ? jitter(rng) : 0), 5 + 24 * j + (j % 6 ? jitter(rng) : 0)};
  std::vector<std::vector<Point>> faces;
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 8; ++i) {
      Point a = grid[j][i], b = grid[j][i + 1], c = grid[j + 1][i + 1], d = grid[j + 1][i];
      if ((i + j) % 3 == 0) {
        faces.push_back({a, b, c, d});
      } else if ((i + j) % 2) {
        faces.push_back({a, b, c});
        faces.push_back({a, c, d});
      } else {
        faces.push_back({a, b, d});
        faces.push_back({b, c, d});
      }
    }
  make_texture(4, 4, [](int, int) { return 1; });
  std::vector<int> count(320 * 153, 0);
  for (size_t f = 0; f < faces.size(); ++f) {
    fill(faces[f], int(f + 1));
    for (int y = 0; y < 153; ++y)
      for (int x = 0; x < 320; ++x)
        if (pixel(x, y)) ++count[size_t(y * 320 + x)];
    clear();
  }
  int covered = 0;
  for (int y = 0; y < 153; ++y)
    for (int x = 0; x < 320; ++x) {
      int want = 0;
      for (const auto& f : faces) want += reference_covers(f, x, y);
      ASSERT_LE(want, 1);
      ASSERT_EQ(count[size_t(y * 320 + x)], want) << x << "," << y;
      covered += want;
    }
  // Inside the grid's border every pixel belongs to a face.
  for (int y = 20; y < 130; ++y)
    for (int x = 25; x < 300; ++x) ASSERT_EQ(count[size_t(y * 320 + x)], 1) << x << "," << y;
  EXPECT_GT(covered, 250 * 120);
}

TEST_F(RasteriserTest, TheTopRowIsDrawnTheBottomRowNotAndFlatOrReversedPolygonsDrawNothing) {
  make_texture(2, 2, [](int, int) { return 9; });
  fill({{10, 10}, {20, 10}, {20, 14}, {10, 14}}, 5);
  std::set<std::pair<int, int>> want;
  for (int y = 10; y < 14; ++y)
    for (int x = 10; x < 20; ++x) want.insert({x, y});
  EXPECT_EQ(drawn(), want);
  EXPECT_EQ(id(10, 10), 5);
  EXPECT_EQ(id(19, 13), 5);
  EXPECT_EQ(id(20, 13), 0);
  EXPECT_EQ(id(10, 14), 0);
  clear();
  struct Case {
    const char* what;
    std::vector<Point> corners;
  } nothing[] = {
      {"all corners on one row", {{10, 30}, {40, 30}, {25, 30}}},
      {"wound the other way", {{10, 10}, {10, 14}, {20, 14}, {20, 10}}},
      {"wholly left of the view", {{-30, 10}, {0, 10}, {0, 20}, {-30, 20}}},
      {"wholly right of the view", {{320, 10}, {340, 10}, {340, 20}, {320, 20}}},
      {"wholly below the view", {{10, 153}, {20, 153}, {20, 160}, {10, 160}}},
      {"two corners", {{10, 10}, {20, 20}}},
      {"a line", {{10, 10}, {20, 20}, {30, 30}}},
  };
  for (const Case& c : nothing) {
    fill(c.corners, 3);
    EXPECT_TRUE(drawn().empty()) << c.what;
  }
}

TEST_F(RasteriserTest, TexelsAreSampledAtPixelCentresAndRoundedToTheNearest) {
  // Texel (u, v) = 16 v + u, for a 32 x 16 texture.
  make_texture(32, 16, [](int u, int v) { return 16 * v + u; });
  struct Case {
    const char* what;
    std::vector<Point> corners;
    std::vector<TexturePoint> uv;
    int row;                        // screen row checked
    std::vector<std::pair<int, int>> texels;  // (u, v) read by the row's pixels, from the left
  } cases[] = {
      // One texel a pixel: the centre of pixel i lies halfway to texel i + 1,
      // which it rounds to; the last pixel would read texel 32, one past the
      // row, and reads the last one instead.
      {"one to one", {{10, 10}, {42, 10}, {42, 26}, {10, 26}}, {{0, 0}, {32, 0}, {32, 16}, {0, 16}}, 13,
       {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}, {9, 3}, {10, 3}, {11, 3}, {12, 3}, {13, 3},
        {14, 3}, {15, 3}, {16, 3}, {17, 3}, {18, 3}, {19, 3}, {20, 3}, {21, 3}, {22, 3}, {23, 3}, {24, 3}, {25, 3},
        {26, 3}, {27, 3}, {28, 3}, {29, 3}, {30, 3}, {31, 3}, {31, 3}}},
      // Two texels a pixel across, half a texel a row down.
      {"squeezed", {{0, 20}, {16, 20}, {16, 52}, {0, 52}}, {{0, 0}, {32, 0}, {32, 16}, {0, 16}}, 27,
       {{1, 4}, {3, 4}, {5, 4}, {7, 4}, {9, 4}, {11, 4}, {13, 4}, {15, 4}, {17, 4}, {19, 4}, {21, 4}, {23, 4}, {25, 4},
        {27, 4}, {29, 4}, {31, 4}}},
      // Mirrored: u falls from right to left.
      {"mirrored", {{100, 0}, {108, 0}, {108, 4}, {100, 4}}, {{8, 0}, {0, 0}, {0, 4}, {8, 4}}, 0,
       {{8, 0}, {7, 0}, {6, 0}, {5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    fill(c.corners, 1, 0, c.uv);
    int x0 = c.corners[0].x;
    for (size_t i = 0; i < c.texels.size(); ++i)
      EXPECT_EQ(pixel(x0 + int(i), c.row), 16 * c.texels[i].second + c.texels[i].first) << i;
  }
  // A span starting left of the view starts its texels as many steps in.
  clear();
  fill({{-4, 60}, {28, 60}, {28, 76}, {-4, 76}}, 1, 0, {{0, 0}, {32, 0}, {32, 16}, {0, 16}});
  for (int x = 0; x < 27; ++x) EXPECT_EQ(pixel(x, 60), x + 5) << x;
  EXPECT_EQ(pixel(27, 60), 31);
}

TEST_F(RasteriserTest, ShadeIndicesDarkenOrHighlightOnlyTheShadeableTexels) {
  struct Case {
    bool shaded;
    int shade, texel, colour;
  } cases[] = {
      {true, 255, 0xF5, 0xF5}, {true, 0, 0xF5, 0xF5}, {true, 1, 0xF5, 0xF2}, {true, 3, 0xF0, 0xE7},
      {true, 3, 0xFF, 0xF6},   {true, 2, 0xEF, 0xEF}, {true, 4, 0xF9, 0xFF}, {true, 5, 0xF9, 0xFE},
      {true, 7, 0xF0, 0xFC},   {true, 7, 0x10, 0x10}, {false, 3, 0xF5, 0xF5}, {false, 255, 0xF5, 0xF5},
      {false, 4, 0xF9, 0xFF},  {false, 7, 0xF0, 0xFF}, {false, 6, 0xEF, 0xEF},
  };
  for (const Case& c : cases) {
    clear();
    state().span_filler = c.shaded ? 1 : 0;
    make_texture(2, 2, [&](int, int) { return c.texel; });
    fill({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 1, c.shade);
    EXPECT_EQ(pixel(1, 1), c.colour) << (c.shaded ? "shaded" : "flat") << " filler, shade " << c.shade << ", texel "
                                     << c.texel;
  }
}

TEST_F(RasteriserTest, LinesStepTheirMinorAxisWhenTheErrorReachesTheMajorLength) {
  struct Case {
    int x1, y1, x2, y2;
    std::set<std::pair<int, int>> pixels;
  } cases[] = {
      {5, 5, 5, 5, {{5, 5}}},
      {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {4, 2, 0, 0, {{4, 2}, {3, 2}, {2, 1}, {1, 1}, {0, 0}}},
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 3}}},
      {3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
      {0, 9, 3, 9, {{0, 9}, {1, 9}, {2, 9}, {3, 9}}},
  };
  for (const Case& c : cases) {
    clear();
    ztxb::draw_line(c.x1, c.y1, c.x2, c.y2, 7);
    EXPECT_EQ(drawn(), c.pixels) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
  }
}

TEST_F(RasteriserTest, ClippedLinesKeepToTheViewAndFollowTheirSlope) {
  view(0, 7, 320, 153);
  struct Case {
    int x1, y1, x2, y2;
    std::set<std::pair<int, int>> pixels;
  } cases[] = {
      {-10, 20, -1, 30, {}},    // wholly left
      {5, 0, 50, 6, {}},        // wholly above
      {-10, 20, 3, 20, {{0, 20}, {1, 20}, {2, 20}, {3, 20}}},
      {5, 0, 10, 10, {{8, 7}, {8, 8}, {9, 9}, {10, 10}}},  // cut at the top row, x from the slope
      {317, 150, 325, 158, {{317, 150}, {318, 151}, {319, 152}}},
  };
  for (const Case& c : cases) {
    clear();
    ztxb::draw_clipped_line(c.x1, c.y1, c.x2, c.y2, 7);
    EXPECT_EQ(drawn(), c.pixels) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
  }
  // Segments from far outside, passing beside the view's corners or through it.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> far(-2000, 2000);
  for (int i = 0; i < 2000; ++i) ztxb::draw_clipped_line(far(rng), far(rng), far(rng), far(rng), 7);
  for (auto [x, y] : drawn()) ASSERT_TRUE(x >= 0 && x < 320 && y >= 7 && y < 153) << x << "," << y;
}

TEST_F(RasteriserTest, ScaledSpritesSkipTransparentPixelsAndTheClippedPart) {
  const uint8_t bitmap[] = {1, 0, 2, 3};  // 2 x 2
  ztxb::draw_scaled_sprite(10, 20, 14, 24, bitmap, 2, 2);
  std::set<std::pair<int, int>> want;
  for (int y = 20; y < 24; ++y)
    for (int x = 10; x < 14; ++x)
      if (!(x >= 12 && y < 22)) want.insert({x, y});
  EXPECT_EQ(drawn(), want);
  EXPECT_EQ(pixel(10, 20), 1);
  EXPECT_EQ(pixel(13, 23), 3);
  EXPECT_EQ(pixel(11, 22), 2);
  clear();
  // Half of it left of the view: the right half shows, as it would have.
  ztxb::draw_scaled_sprite(-2, 20, 2, 24, bitmap, 2, 2);
  EXPECT_EQ(pixel(0, 22), 3);
  EXPECT_EQ(pixel(1, 23), 3);
  EXPECT_EQ(pixel(0, 20), 0);
  EXPECT_EQ(drawn().size(), 4u);
  clear();
  ztxb::draw_scaled_sprite(330, 20, 340, 24, bitmap, 2, 2);
  EXPECT_TRUE(drawn().empty());
}

}  // namespace
}  // namespace ztxb_test
