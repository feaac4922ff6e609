/*
 * Draws the title screen and the level-introduction artwork procedurally, composes the game's
 * songs and synthesises its sound effects, then packs them into the byte layouts of TITLE.DAT,
 * SOUNDS.DAT and the music and picture entries of MISC.DAT. Pictures are drawn on a Canvas of
 * palette indices with polygon fills, round strokes, 5x7 text and value noise from fixed seeds, so
 * every run yields the same bytes. Songs are built as Scores by a small composer, then turned into
 * multi-track MIDI files plus instrument blocks. Containers reserve a table of zero offsets first
 * and patch each slot with put_u32 as its data is appended, so entries must be written in table
 * order. Palettes, the intro picture, the level cards, TITLE.DAT and the effects are built once in
 * function-local statics and reused.
 */
#include "tools/ztxb/ztxb_media.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "tools/canvas.h"
#include "tools/fonts.h"
#include "tools/formats/midi_writer.h"
#include "tools/ztxb/ztxb_bytes.h"

namespace ztxb_data {

namespace {

constexpr double kPi = std::numbers::pi;

// --- drawing ------------------------------------------------------------------------------
struct P {
  double x, y;
};

// Every pixel whose centre lies inside the polygon (even-odd).
template <class Colour>
void fill_polygon(Canvas& c, const std::vector<P>& pts, Colour colour) {
  // The scan covers only the rows between the polygon's highest and lowest vertex; with no points,
  // top stays at height and bottom at 0, so no row is visited.
  double top = c.height, bottom = 0;
  for (const P& p : pts) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  for (int y = std::max(0, int(std::floor(top))); y <= std::min(c.height - 1, int(std::ceil(bottom))); ++y) {
    // Each row is sampled at its pixel centres, half a pixel down.
    double cy = y + 0.5;
    std::vector<double> xs;
    for (size_t i = 0; i < pts.size(); ++i) {
      P a = pts[i], b = pts[(i + 1) % pts.size()];
      // Counts an edge only when it crosses the sample line; horizontal edges never count, and a
      // vertex lying on the line is counted once. When the test passes, a.y differs from b.y, so
      // the division is defined.
      if ((a.y <= cy) != (b.y <= cy)) xs.push_back(a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    // Sorted crossings pair up as even-odd spans; pixel x is filled when its centre x+0.5 lies in
    // the span. Crossings 2.3 and 5.6 give ceil(1.8)=2 through floor(5.1)=5.
    for (size_t i = 0; i + 1 < xs.size(); i += 2)
      for (int x = std::max(0, int(std::ceil(xs[i] - 0.5))); x <= std::min(c.width - 1, int(std::floor(xs[i + 1] - 0.5)));
           ++x)
        c.put(x, y, colour(x, y));
  }
}
// Flat-colour form: wraps the index in a lambda that ignores the position.
void fill_polygon(Canvas& c, const std::vector<P>& pts, int colour) {
  fill_polygon(c, pts, [colour](int, int) { return colour; });
}
// A round-ended stroke from a to b.
void stroke(Canvas& c, P a, P b, double r, int colour) {
  double len = std::hypot(b.x - a.x, b.y - a.y);
  // Discs are spaced at most r/2 apart (never under half a pixel) so they overlap into a solid
  // line; at least one step, so a zero-length stroke still draws discs at a. Length 10 and r 4
  // give steps of 2: five steps, six discs.
  int steps = std::max(1, int(len / std::max(0.5, r / 2)));
  for (int i = 0; i <= steps; ++i) c.disc(a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps, r, colour);
}
void text(Canvas& c, int x, int y, const std::string& s, int colour, int scale = 1) {
  draw_5x7(c, ztxb_glyph, x, y, s, colour, scale);
}
void outlined_text(Canvas& c, int x, int y, const std::string& s, int colour, int outline, int scale = 1) {
  // Draws the string in the outline colour at all eight one-pixel offsets before the fill on top,
  // leaving a one-pixel border at any scale.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx || dy) text(c, x + dx, y + dy, s, outline, scale);
  text(c, x, y, s, colour, scale);
}
Canvas crop(const Canvas& c, int x, int y, int cw, int ch) {
  Canvas out(cw, ch);
  for (int j = 0; j < ch; ++j)
    for (int i = 0; i < cw; ++i) out.pixels[size_t(j) * cw + i] = c.at(x + i, y + j);
  return out;
}

// Palette entries are three 6-bit channels (0..63); values are rounded and clamped into that
// range.
void set(Palette6& p, int i, double r, double g, double b) {
  p[size_t(i) * 3] = uint8_t(std::clamp(int(std::lround(r)), 0, 63));
  p[size_t(i) * 3 + 1] = uint8_t(std::clamp(int(std::lround(g)), 0, 63));
  p[size_t(i) * 3 + 2] = uint8_t(std::clamp(int(std::lround(b)), 0, 63));
}

// Entries first..last blended through the given colours, evenly spaced.
void ramp(Palette6& p, int first, int last, const std::vector<std::array<double, 3>>& stops) {
  for (int i = first; i <= last; ++i) {
    // Maps the entry onto the stop list's 0..stops-1 scale; a single-entry range takes the first
    // stop. Needs at least two stops.
    double t = last == first ? 0 : double(i - first) / (last - first) * double(stops.size() - 1);
    // k stops at the last segment, so the final entry uses that segment with f = 1. For entries
    // 1..63 and four stops, entry 32 gives t = 31/62*3 = 1.5, k = 1, f = 0.5: halfway between
    // stops 1 and 2.
    size_t k = std::min(size_t(t), stops.size() - 2);
    double f = t - double(k);
    set(p, i, stops[k][0] + (stops[k + 1][0] - stops[k][0]) * f, stops[k][1] + (stops[k + 1][1] - stops[k][1]) * f,
        stops[k][2] + (stops[k + 1][2] - stops[k][2]) * f);
  }
}

std::array<uint8_t, 768> to_8bit(const Palette6& p) {
  std::array<uint8_t, 768> out{};
  // Widens 6-bit to 8-bit by shifting left two and repeating the top two bits below, so 0 stays 0
  // and 63 becomes 252|3 = 255; 32 becomes 128|2 = 130.
  for (size_t i = 0; i < 768; ++i) out[i] = uint8_t(p[i] << 2 | p[i] >> 4);
  return out;
}

// --- noise --------------------------------------------------------------------------------
uint32_t hash(int x, int y, uint32_t seed) {
  // Multiplications wrap modulo 2^32; the xor-shifts mix high bits into low ones.
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}
// The low 16 bits scaled to 0..1, one value per integer lattice point.
double lattice(int x, int y, uint32_t seed) { return (hash(x, y, seed) & 0xFFFF) / 65535.0; }
// Smoothstep: 0 at 0, 1 at 1, with zero slope at both ends so cells join without creases.
double smooth(double t) { return t * t * (3 - 2 * t); }
double value_noise(double x, double y, uint32_t seed) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  double fx = smooth(x - ix), fy = smooth(y - iy);
  double a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
  double c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
  // Bilinear blend of the four corners: along x on both rows, then between the rows along y, with
  // smoothed weights.
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}
// Sums of octaves, about 0..1.
double fbm(double x, double y, int octaves, uint32_t seed) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    // Each octave uses its own seed, roughly doubles the frequency and halves the weight; dividing
    // by the summed weights keeps the result in 0..1 (two octaves give norm 0.75).
    sum += amp * value_noise(x, y, seed + uint32_t(i) * 101);
    norm += amp;
    x *= 2.03;
    y *= 2.03;
    amp *= 0.5;
  }
  return sum / norm;
}

struct Lcg {
  uint32_t s;
  uint32_t next() { return s = s * 1664525u + 1013904223u; }
  // The top 24 bits of the state over 2^24, in [0, 1). Fixed seeds make every scatter repeat
  // exactly.
  double unit() { return (next() >> 8) / double(1 << 24); }
};

// --- the title ----------------------------------------------------------------------------
constexpr int kSky = 1, kSkyLast = 63;
constexpr int kGold = 64, kGoldLast = 95;
constexpr int kGrid = 96, kGridLast = 127;
constexpr int kGround = 128, kGroundLast = 143;
constexpr int kSun = 160, kSunLast = 191;
constexpr int kStar = 192, kStarLast = 207;
constexpr int kShadow = 208;
constexpr int kSilhouette = 224, kSilhouetteLast = 239;
constexpr int kTitleWhite = 255;

struct TitleLayout {
  int width, height, x, y;
};
// Sprite 0 is the full base screen; each later entry is the rectangle cut from one pyramid view
// and where it sits on the screen.
constexpr TitleLayout kSpriteLayout[kTitleSprites] = {
    {320, 200, 0, 0},   {197, 137, 62, 11}, {188, 152, 52, 12}, {169, 158, 47, 24}, {189, 152, 49, 37},
    {197, 137, 62, 51}, {189, 152, 81, 37}, {170, 158, 103, 23}, {187, 152, 80, 13},
};
// Sky above this row, floor from it down.
constexpr int kHorizon = 140;
// The spinning pyramid stands on the floor at the screen's centre; every
// sprite's rectangle holds it.
constexpr double kPyramidX = 159, kPyramidY = 128, kPyramidScale = 38;

// Each band is a ramp from dark to bright, or towards the sun's red; white is the single entry
// 255.
Palette6 make_title_palette() {
  Palette6 p{};
  ramp(p, kSky, kSkyLast, {{1, 1, 8}, {8, 3, 22}, {30, 8, 30}, {56, 22, 24}});
  ramp(p, kGold, kGoldLast, {{8, 4, 0}, {36, 22, 2}, {60, 46, 10}, {63, 63, 42}});
  ramp(p, kGrid, kGridLast, {{0, 6, 10}, {0, 40, 48}, {40, 63, 63}});
  ramp(p, kGround, kGroundLast, {{1, 0, 4}, {10, 2, 16}});
  ramp(p, kSun, kSunLast, {{63, 60, 18}, {63, 34, 8}, {54, 8, 20}});
  ramp(p, kStar, kStarLast, {{14, 14, 24}, {63, 63, 63}});
  ramp(p, kShadow, kShadow + 15, {{2, 0, 5}, {12, 4, 18}});
  ramp(p, kSilhouette, kSilhouetteLast, {{4, 1, 10}, {20, 6, 26}});
  set(p, kTitleWhite, 63, 63, 63);
  return p;
}

// Night sky with a striped sun behind the horizon, pyramids far away and a
// glowing grid floor.
Canvas title_base() {
  Canvas c(320, 200);
  const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int y = 0; y < kHorizon; ++y)
    for (int x = 0; x < 320; ++x) {
      // Ordered dithering: the 4x4 Bayer threshold (0..15/16) is added before truncation so
      // neighbouring sky shades interleave. At y 70, t = 31 plus the threshold, so some pixels
      // become 31 and none 32 until the fraction passes.
      double t = double(y) / kHorizon * (kSkyLast - kSky) + bayer[y & 3][x & 3] / 16.0;
      c.put(x, y, kSky + std::min(kSkyLast - kSky, int(t)));
    }
  Lcg rng{7};
  for (int i = 0; i < 90; ++i) {
    // A product of two uniform values clusters towards 0, so stars thicken towards the top of the
    // sky.
    int x = int(rng.unit() * 320), y = int(rng.unit() * rng.unit() * 120);
    c.put(x, y, kStar + int(rng.unit() * 8));
  }
  // The sun: stripes that widen towards the horizon.
  for (int y = 60; y < kHorizon; ++y) {
    double d = kHorizon - y;
    // From row 100 down, rows whose distance to the horizon modulo 8 falls below a growing count
    // are left out: at y 108 (d 32) one row in eight is cut, near the horizon five, rows 136..139
    // among them.
    if (y > 100 && int(d) % 8 < (y - 100) / 8 + 1) continue;
    for (int x = 100; x < 220; ++x) {
      double dx = x + 0.5 - 160, dy = y + 0.5 - kHorizon;
      // A disc of radius 78 centred on the horizon; the shade runs from kSun near row 62 to
      // kSun+30 at row 139.
      if (dx * dx + dy * dy < 78 * 78) c.put(x, y, kSun + std::min(kSunLast - kSun, (y - 62) * 31 / 78));
    }
  }
  // Pyramids on the horizon.
  const double far[][3] = {{28, 26, 30}, {70, 14, 17}, {258, 22, 26}, {300, 12, 15}, {236, 9, 10}};
  for (const auto& f : far) {
    fill_polygon(c, {{f[0] - f[2], double(kHorizon)}, {f[0], kHorizon - f[1]}, {f[0], double(kHorizon)}},
                   kSilhouette + 4);
    fill_polygon(c, {{f[0], kHorizon - f[1]}, {f[0] + f[2], double(kHorizon)}, {f[0], double(kHorizon)}},
                   kSilhouette + 10);
  }
  // The floor, its grid fading into the distance.
  for (int y = kHorizon; y < 200; ++y)
    for (int x = 0; x < 320; ++x) c.put(x, y, kGround + std::min(15, (y - kHorizon) / 4));
  for (int k = 0; k < 12; ++k) {
    // Quadratic spacing crowds the lines towards the horizon: k 0 lies on it, k 5 at row 152.
    double y = kHorizon + 60.0 * (k * k) / 121.0;
    int shade = kGrid + 4 + k * 2;
    for (int x = 0; x < 320; ++x) c.put(x, int(y), shade);
  }
  for (int k = -14; k <= 14; ++k)
    for (int y = kHorizon + 6; y < 200; ++y) {  // nearer the horizon the lines would merge
      // Lines radiate from a point two rows above the horizon; at the bottom row neighbours are
      // about 24.8 pixels apart. Their shade rises by one every three rows, at most kGrid+23.
      double x = 160 + k * 24.0 * (y - kHorizon + 2) / 60.0;
      c.put(int(x), y, kGrid + 4 + (y - kHorizon) / 3);
    }
  // The pyramid's shadow.
  for (int y = 140; y < 156; ++y)
    for (int x = 90; x < 230; ++x) {
      // An ellipse of half-axes 68 and 7 under the pyramid, darkest at its centre and up to
      // kShadow+7 at its edge.
      double dx = (x - kPyramidX) / 68.0, dy = (y - 146.5) / 7.0;
      if (dx * dx + dy * dy < 1) c.put(x, y, kShadow + int(8 * (dx * dx + dy * dy)));
    }
  return c;
}

// The golden pyramid turned by `angle` about its axis, seen from a little above.
Canvas pyramid_view(double angle) {
  Canvas c(320, 200);
  // Seen 18 degrees from above; the projection below is orthographic.
  const double tilt = 18 * kPi / 180;
  struct V3 {
    double x, y, z;
  };
  // A square base of side 2 on y = 0 with the apex 1.6 above its centre.
  V3 corners[5] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {0, 1.6, 0}};
  V3 r[5];
  P s[5];
  for (int i = 0; i < 5; ++i) {
    double x = corners[i].x * std::cos(angle) - corners[i].z * std::sin(angle);
    double z = corners[i].x * std::sin(angle) + corners[i].z * std::cos(angle);
    r[i] = {x, corners[i].y, z};
    // Larger z moves a point down the screen, towards the viewer; kPyramidScale is pixels per
    // model unit.
    s[i] = {kPyramidX + kPyramidScale * x, kPyramidY - kPyramidScale * (corners[i].y * std::cos(tilt) - z * std::sin(tilt))};
  }
  const V3 view = {0, std::sin(tilt), std::cos(tilt)};
  V3 light = {-0.55, 0.65, 0.52};
  // The light vector is not unit length; its length normalises the dot product below.
  double ll = std::sqrt(light.x * light.x + light.y * light.y + light.z * light.z);
  bool seen[4] = {};
  for (int f = 0; f < 4; ++f) {
    V3 a = r[f], b = r[(f + 1) % 4], t = r[4];
    V3 u = {b.x - a.x, b.y - a.y, b.z - a.z}, v = {t.x - a.x, t.y - a.y, t.z - a.z};
    V3 n = {u.z * v.y - u.y * v.z, u.x * v.z - u.z * v.x, u.y * v.x - u.x * v.y};  // outwards
    double nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Back-face test. The pyramid is convex, so drawing only faces turned towards the viewer needs
    // no depth sort.
    if (n.x * view.x + n.y * view.y + n.z * view.z <= 0) continue;  // faces away
    seen[f] = true;
    double lit = std::max(0.0, (n.x * light.x + n.y * light.y + n.z * light.z) / (nl * ll));
    // Lambert shading gives a base brightness between 0.16 and 0.78.
    double base = 0.16 + 0.62 * lit;
    double apex_y = s[4].y, foot_y = std::max(s[f].y, s[(f + 1) % 4].y);
    fill_polygon(c, {s[f], s[(f + 1) % 4], s[4]}, [&](int, int y) {
      // Brighter towards the apex, as polished stone catches the sky.
      double k = base + 0.14 * (1 - (y - apex_y) / std::max(1.0, foot_y - apex_y));
      return kGold + std::clamp(int(k * (kGoldLast - kGold)), 0, kGoldLast - kGold);
    });
  }
  // Edges are drawn after every face so no fill covers them: sloping edges near the band's top,
  // base edges dim.
  for (int f = 0; f < 4; ++f) {
    if (!seen[f]) continue;
    // The edges of the faces seen: bright where they meet the sky or another face.
    stroke(c, s[f], s[4], 0.6, kGoldLast - 2);
    stroke(c, s[(f + 1) % 4], s[4], 0.6, kGoldLast - 2);
    stroke(c, s[f], s[(f + 1) % 4], 0.6, kGold + 8);
  }
  // A dark rim parts the stone from the sun behind it.
  Canvas rimmed = c;
  for (int y = 1; y < 199; ++y)
    for (int x = 1; x < 319; ++x)
      if (!c.at(x, y) && (c.at(x - 1, y) || c.at(x + 1, y) || c.at(x, y - 1) || c.at(x, y + 1))) rimmed.put(x, y, kShadow + 1);
  return rimmed;
}

// Twinkling stars, a few at a time, and a glint on the pyramid's tip.
Canvas title_frame(int k) {
  Canvas c(320, 200);
  // The same seed in every frame yields the same 28 candidate positions; star i shows only in
  // frame i modulo kTitleFrames, so each frame twinkles a different few.
  Lcg rng{99};
  for (int i = 0; i < 28; ++i) {
    int x = int(rng.unit() * 316) + 2, y = int(rng.unit() * 100) + 3;
    // Keeps stars off the columns where the pyramid stands and out of the logo's box.
    bool clear = (x < 96 || x > 224) || y > 130;
    if (y < 46 && x > 40 && x < 280) clear = false;  // the logo
    if (!clear || i % kTitleFrames != k) continue;
    // Arms of 1 to 3 pixels, dimming by three entries a pixel from kStar+10, with the brightest
    // star entry at the centre.
    int arm = 1 + i % 3;
    for (int d = -arm; d <= arm; ++d) {
      c.put(x + d, y, kStar + 10 - std::abs(d) * 3);
      c.put(x, y + d, kStar + 10 - std::abs(d) * 3);
    }
    c.put(x, y, kStarLast);
  }
  // The apex sits on the axis, so its screen row does not depend on the turn: 128 − 38·1.6·cos 18°
  // ≈ 70.2, row 70.
  int tip_y = int(kPyramidY - kPyramidScale * 1.6 * std::cos(18 * kPi / 180));
  // The glint has arms of 7 in frame 0 and 4 in frame 2, and none otherwise.
  int arm = k == 0 ? 7 : k == 2 ? 4 : 0;
  for (int d = -arm; arm > 0 && d <= arm; ++d) {
    int shade = kStarLast - std::abs(d) * 12 / arm;
    c.put(int(kPyramidX) + d, tip_y, shade);
    c.put(int(kPyramidX), tip_y + d, shade);
  }
  return c;
}

// The name in bevelled letters, with the lines beneath it.
Canvas title_overlay() {
  Canvas c(320, 200);
  const std::string name = "ZENTRIX";
  constexpr int cell = 5;
  int width = width_5x7(name, cell);
  int x0 = (320 - width) / 2, y0 = 6;
  // Pass 0 draws every letter's shadow, offset two pixels, before pass 1 draws any letter, so a
  // shadow never covers a neighbouring letter.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < name.size(); ++i) {
      const auto* g = ztxb_glyph(name[i]);
      for (int r = 0; r < 7; ++r)
        for (int k = 0; k < 5; ++k) {
          if ((*g)[r][k] != '#') continue;
          // Each '#' of a glyph becomes a cell-sized block; letters advance six cells, 30 pixels.
          int bx = x0 + int(i) * 6 * cell + k * cell, by = y0 + r * cell;
          for (int j = 0; j < cell; ++j)
            for (int q = 0; q < cell; ++q) {
              if (pass == 0) {
                c.put(bx + q + 2, by + j + 2, kShadow);
                continue;
              }
              // A vertical gradient over the 35-pixel letter height, from kSun to kSun+29.
              int colour = kSun + (r * cell + j) * 30 / (7 * cell);
              if (j == 0 || q == 0) colour = kSun;  // lit edge
              // Top and left edges take the lit entry, bottom and right ones move six entries
              // further along the sun ramp, giving a bevel.
              if (j == cell - 1 || q == cell - 1) colour = std::min(kSunLast, colour + 6);
              c.put(bx + q, by + j, colour);
            }
        }
    }
  std::string sub = "A PUZZLE OF EDGES";
  outlined_text(c, (320 - width_5x7(sub, 1)) / 2, 48, sub, kGrid + 28, kShadow, 1);
  std::string press = "PRESS ANY KEY";
  outlined_text(c, (320 - width_5x7(press, 1)) / 2, 186, press, kTitleWhite, kShadow, 1);
  return c;
}

// --- the level introduction ------------------------------------------------------------
constexpr int kIntroSky = 1, kIntroSkyLast = 31;
constexpr int kRock = 32, kRockLast = 63;
constexpr int kSnow = 64, kSnowLast = 79;
constexpr int kGreen = 80, kGreenLast = 111;
constexpr int kPath = 112, kPathLast = 127;
constexpr int kMarker = 128, kMarkerLast = 143;
constexpr int kWater = 160, kWaterLast = 175;
constexpr int kParchment = 176, kParchmentLast = 191;
constexpr int kInk = 192, kRed = 196;
constexpr int kCloud = 208, kCloudLast = 223;
constexpr int kOutline = 240, kIntroWhite = 255;

// Each level's marker position on the intro picture; rows mostly fall with the level, so the path
// climbs as levels rise.
constexpr int16_t kLevelX[kIntroLevels] = {426, 478, 434, 338, 229, 226, 362, 278, 276, 364, 404, 452, 306,
                                           356, 444, 332, 412, 324, 346, 294, 410, 250, 350, 386, 256, 222,
                                           330, 238, 298, 220, 330, 200, 260, 344, 272, 246, 290};
constexpr int16_t kLevelY[kIntroLevels] = {1079, 1058, 976, 1032, 1038, 928, 850, 824, 758, 772, 764, 750, 738,
                                           728,  718,  692, 636,  650,  618, 618, 584, 576, 560, 552, 552, 536,
                                           512,  502,  476, 452,  438,  432, 396, 354, 334, 296, 258};

Palette6 make_intro_palette() {
  Palette6 p{};
  ramp(p, kIntroSky, kIntroSkyLast, {{10, 20, 44}, {26, 40, 60}, {46, 54, 63}});
  ramp(p, kRock, kRockLast, {{5, 4, 5}, {22, 19, 18}, {40, 36, 32}, {56, 52, 46}});
  ramp(p, kSnow, kSnowLast, {{30, 34, 44}, {50, 54, 60}, {63, 63, 63}});
  ramp(p, kGreen, kGreenLast, {{1, 6, 2}, {8, 22, 6}, {22, 38, 10}, {40, 50, 18}});
  ramp(p, kPath, kPathLast, {{16, 9, 4}, {36, 24, 12}, {56, 44, 28}});
  ramp(p, kMarker, kMarkerLast, {{22, 12, 0}, {52, 38, 4}, {63, 60, 28}});
  ramp(p, kWater, kWaterLast, {{2, 8, 22}, {10, 26, 44}, {30, 48, 60}});
  ramp(p, kParchment, kParchmentLast, {{40, 32, 18}, {56, 50, 36}, {62, 60, 50}});
  set(p, kInk, 12, 6, 2);
  set(p, kInk + 1, 24, 14, 6);
  set(p, kRed, 46, 8, 6);
  set(p, kRed + 1, 58, 20, 10);
  ramp(p, kCloud, kCloudLast, {{38, 44, 54}, {63, 63, 63}});
  set(p, kOutline, 1, 1, 1);
  set(p, kIntroWhite, 63, 63, 63);
  return p;
}

// Row of the mountain's ridge at a column: a peak near the top, slopes that
// reach the picture's sides further down.
double ridge(int x) {
  // A V rising steeply from a peak at column 300, plus a quadratic term and two noise terms. The
  // broad wobble fades out within 60 columns of the peak, keeping the summit near row 150 ± 17; at
  // column 0 the ridge lies near row 756 before noise.
  double d = std::abs(x - 300.0);
  return 150 + 1.75 * d + 34 * (fbm(x / 40.0, 0.5, 4, 5) - 0.5) + 90 * (fbm(x / 150.0, 2.5, 2, 9) - 0.5) * std::min(1.0, d / 60) +
         0.0009 * d * d;
}

Bytes make_intro_picture() {
  const int W = kIntroWidth, H = kIntroHeight;
  Canvas c(W, H);
  // The relief: heights whose differences light the slopes from the upper left.
  auto height = [](double x, double y) { return fbm(x / 70.0, y / 70.0, 5, 11) + 0.35 * fbm(x / 14.0, y / 14.0, 3, 23); };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double r = ridge(x);
      if (y < r) {
        // The sky ramp is stretched to each column's ridge row, so it reaches its lightest shade
        // just above the mountain.
        double t = double(y) / std::max(1.0, r) * (kIntroSkyLast - kIntroSky);
        // The y term lowers the cloud value downwards, so clouds thin out lower in the sky.
        double cloud = fbm(x / 90.0, y / 30.0, 5, 3) - 0.5 - y / 2000.0;
        if (cloud > 0.06) c.put(x, y, kCloud + std::min(15, int((cloud - 0.06) * 90)));
        else c.put(x, y, kIntroSky + std::clamp(int(t), 0, kIntroSkyLast - kIntroSky));
        continue;
      }
      double slope = height(x - 1.5, y - 1.5) - height(x + 1.5, y + 1.5);
      double n = fbm(x / 30.0, y / 30.0, 3, 17);
      // Snow lies above a noisy line near row 420 that sits lower on the screen away from the
      // centre column; bare rock runs down to a tree line near row 880.
      double snow_line = 420 + 90 * (n - 0.5) + 0.15 * std::abs(x - 300.0);
      double tree_line = 880 + 80 * (n - 0.5);
      // An ellipse centred at (300, 1300) with half-axes 330 and 80; values under 1 are water.
      double lake = std::pow((x - 300) / 330.0, 2) + std::pow((y - 1300) / 80.0, 2);
      if (lake < 1) {
        double ripple = std::sin(y * 0.9 + 3 * fbm(x / 20.0, y / 5.0, 2, 31)) * 0.5 + 0.5;
        // Sine bands bent by noise make ripples; the shade deepens towards the lake's middle.
        c.put(x, y, kWater + std::clamp(int(4 + ripple * 6 + (1 - lake) * 5), 0, kWaterLast - kWater));
      } else if (y < snow_line) {
        int v = int(9 + slope * 28 + 4 * (fbm(x / 6.0, y / 6.0, 2, 41) - 0.5));
        c.put(x, y, kSnow + std::clamp(v, 0, kSnowLast - kSnow));
      } else if (y < tree_line) {
        double strata = 3 * std::sin(y / 6.0 + 4 * n);
        // Rock brightens with slope and with depth below the snow line, with sine strata.
        int v = int(15 + slope * 55 + strata + (y - snow_line) / 60.0);
        c.put(x, y, kRock + std::clamp(v, 0, kRockLast - kRock));
      } else {
        // Woods thinning into meadows towards the lake.
        double trees = fbm(x / 9.0, y / 9.0, 3, 53);
        double meadow = (y - 1100) / 120.0;
        // Below row 1100 the tree threshold rises, so woods give way to meadow; above it the
        // threshold falls and woods thicken. Tree pixels start dark (5), grass lighter (18).
        int v = trees > 0.5 + meadow * 0.3 ? int(5 + (trees - 0.5) * 20 + slope * 30)
                                           : int(18 + slope * 30 + 6 * (fbm(x / 4.0, y / 4.0, 2, 61) - 0.5));
        // -1 marks a rock outcrop, allowed only above row 1150.
        if (fbm(x / 25.0, y / 25.0, 3, 71) > 0.68 && y < 1150) v = -1;  // a rock through the grass
        if (v < 0) c.put(x, y, kRock + std::clamp(int(16 + slope * 50), 0, kRockLast - kRock));
        else c.put(x, y, kGreen + std::clamp(v, 0, kGreenLast - kGreen));
      }
    }
  // The path from the lake shore to the summit, through every level.
  std::vector<P> route = {{440, 1235}};
  for (int i = 0; i < kIntroLevels; ++i) route.push_back({double(kLevelX[i]), double(kLevelY[i])});
  route.push_back({300, 168});
  for (size_t i = 0; i + 1 < route.size(); ++i) stroke(c, route[i], route[i + 1], 4.5, kPath + 2);
  // A wide dark stroke under a narrow light one gives the path edges.
  for (size_t i = 0; i + 1 < route.size(); ++i) stroke(c, route[i], route[i + 1], 2.5, kPath + 9);
  Lcg rng{3};
  // Twelve random pebbles a segment, jittered up to two pixels off the line.
  for (size_t i = 0; i + 1 < route.size(); ++i)
    for (int k = 0; k < 12; ++k) {
      double t = rng.unit();
      c.put(int(route[i].x + (route[i + 1].x - route[i].x) * t + rng.unit() * 4 - 2),
            int(route[i].y + (route[i + 1].y - route[i].y) * t + rng.unit() * 4 - 2), kPathLast);
    }
  // A flag on the summit.
  stroke(c, {300, 168}, {300, 140}, 0.8, kInk);
  fill_polygon(c, {{301, 140}, {318, 145}, {301, 150}}, kRed + 1);
  // Each level: a golden pyramid and its number.
  for (int i = 0; i < kIntroLevels; ++i) {
    double x = kLevelX[i], y = kLevelY[i];
    // A slightly larger black triangle outlines each marker; its two halves take a darker and a
    // lighter gold. Numbers are 1-based, right of the marker.
    fill_polygon(c, {{x - 10, y + 5}, {x, y - 13}, {x + 10, y + 5}}, kOutline);
    fill_polygon(c, {{x - 8, y + 4}, {x, y - 11}, {x, y + 4}}, kMarker + 5);
    fill_polygon(c, {{x, y - 11}, {x + 8, y + 4}, {x, y + 4}}, kMarkerLast - 1);
    outlined_text(c, int(x) + 13, int(y) - 7, std::to_string(i + 1), kIntroWhite, kOutline, 1);
  }
  // One byte per pixel, row-major, kIntroWidth a row.
  return c.pixels;
}

// --- music ----------------------------------------------------------------------------------
// Operator parameters: key-scale level, multiplier, feedback, attack, sustain
// level, sustaining, decay, release, output level, AM, vibrato, key-scale
// rate, connection; modulator, then carrier, then the two wave selects.
std::array<uint8_t, 28> timbre(std::array<uint8_t, 13> mod, std::array<uint8_t, 13> car, int wave_mod, int wave_car) {
  std::array<uint8_t, 28> t{};
  std::copy(mod.begin(), mod.end(), t.begin());
  std::copy(car.begin(), car.end(), t.begin() + 13);
  t[26] = uint8_t(wave_mod);
  t[27] = uint8_t(wave_car);
  return t;
}

struct Composer {
  Score s;
  uint32_t beat;
  // beat is the ticks of a quarter note, the MIDI division.
  explicit Composer(int division) : beat(uint32_t(division)) { s.division = division; }
  // A line of notes on a channel: (note, length in eighths); note 0 a rest.
  void line(int channel, uint32_t bar, const std::vector<std::pair<int, int>>& notes, int velocity, int gap = 24) {
    // Bars are four beats; an eighth is half a beat. Each note sounds gap ticks short of its
    // length so repeats stay apart, and rests only advance time. At division 480 and gap 24 a
    // quarter spans 480 ticks and sounds 456. Every note must be longer than gap.
    uint32_t t = bar * 4 * beat;
    for (auto [n, eighths] : notes) {
      uint32_t len = uint32_t(eighths) * beat / 2;
      if (n) s.notes.push_back({channel, n, velocity, t, len - uint32_t(gap)});
      t += len;
    }
  }
};

// Chords of the title's eight bars: root and the chord's tones.
struct Chord {
  int root;
  std::array<int, 3> tones;
};
// MIDI note numbers: the bass root and three chord tones for each bar.
const Chord kTitleChords[8] = {{45, {57, 60, 64}}, {41, {57, 60, 65}}, {48, {55, 60, 64}}, {43, {55, 59, 62}},
                               {45, {57, 60, 64}}, {41, {57, 60, 65}}, {43, {55, 59, 62}}, {40, {56, 59, 64}}};

Bytes make_midi(const Score& s) {
  std::vector<int> channels;
  for (const ScoreNote& n : s.notes)
    if (std::find(channels.begin(), channels.end(), n.channel) == channels.end()) channels.push_back(n.channel);
  std::sort(channels.begin(), channels.end());
  // Every track ends where the song loops.
  std::vector<tools::MidiTrack> tracks(channels.size() + 1);
  tools::MidiTrack& conductor = tracks[0];
  conductor.push_back(tools::smf_tempo(0, s.tempo));
  auto sequencer_event = [&](int type, const std::vector<uint8_t>& data) {
    // Sequencer-specific meta event (type 0x7F): three fixed prefix bytes, then the 16-bit event
    // type high byte first, then its data. Type 2 with data 1 marks rhythm mode; type 1 carries a
    // voice number and its 28 timbre bytes.
    std::vector<uint8_t> d = {0x00, 0x00, 0x3F, uint8_t(type >> 8), uint8_t(type)};
    d.insert(d.end(), data.begin(), data.end());
    conductor.push_back(tools::smf_meta(0, 0x7F, d));
  };
  if (s.rhythm) sequencer_event(2, {1});
  for (const auto& [voice, params] : s.timbres) {
    std::vector<uint8_t> d = {uint8_t(voice)};
    d.insert(d.end(), params.begin(), params.end());
    sequencer_event(1, d);
  }
  for (size_t c = 0; c < channels.size(); ++c) {
    tools::MidiTrack& t = tracks[c + 1];
    for (const ScoreNote& n : s.notes)
      if (n.channel == channels[c]) {
        t.push_back(tools::smf_note_on(n.start, n.channel, n.note, n.velocity));
        t.push_back(tools::smf_note_off(n.start + n.length, n.channel, n.note));
      }
    // A note ends before the next one starts at the same tick.
    std::stable_sort(t.begin(), t.end(), [](const tools::MidiEvent& a, const tools::MidiEvent& b) {
      // At one tick a note-off (0x8n) sorts before a note-on (0x9n); other ties keep insertion
      // order since the sort is stable.
      return a.tick != b.tick ? a.tick < b.tick : (a.bytes[0] & 0xF0) == 0x80 && (b.bytes[0] & 0xF0) == 0x90;
    });
  }
  // Every track ends at the score's length, or at its last event if later, so all tracks share the
  // loop point. No track is empty: the conductor holds the tempo and each other track at least one
  // note.
  for (tools::MidiTrack& t : tracks) t.push_back(tools::smf_meta(std::max(s.length, t.back().tick), 0x2F, {}));
  tools::SmfFileOptions options;
  options.end_of_track = false;
  return tools::smf_file(uint16_t(s.division), tracks, options);
}

// --- effects --------------------------------------------------------------------------------
Effect synth(int rate, double seconds, const std::function<double(double, Lcg&)>& wave) {
  Effect e{rate, {}};
  // Seeded from rate and duration, so each effect is the same on every run.
  Lcg rng{uint32_t(rate) ^ uint32_t(seconds * 1000)};
  int n = int(rate * seconds);
  for (int i = 0; i < n; ++i) {
    double v = std::clamp(wave(double(i) / rate, rng), -1.0, 1.0);
    // Unsigned 8-bit samples centred on 128 with amplitude 110: +1 gives 238, −1 gives 18.
    e.data.push_back(uint8_t(std::lround(128 + 110 * v)));
  }
  return e;
}

}  // namespace

// --- music ----------------------------------------------------------------------------------

Score title_score() {
  Composer c(480);
  Score& s = c.s;
  s.tempo = 535714;  // 112 beats a minute
  // Eight bars of four beats: 15360 ticks at division 480.
  s.length = 8 * 4 * c.beat;
  s.rhythm = true;
  // Timbres for voices 0..2, sent as sequencer events in the conductor track.
  s.timbres = {
      // A soft lead with vibrato.
      {0, timbre({0, 1, 5, 12, 4, 1, 4, 6, 22, 0, 1, 0, 1}, {0, 2, 0, 12, 3, 1, 3, 6, 0, 0, 1, 0, 0}, 0, 0)},
      // A round bass.
      {1, timbre({0, 0, 6, 15, 6, 0, 5, 8, 20, 0, 0, 0, 1}, {0, 1, 0, 15, 5, 0, 4, 8, 0, 0, 0, 0, 0}, 0, 0)},
      // Bell-like arpeggios.
      {2, timbre({0, 3, 3, 15, 8, 0, 6, 7, 28, 0, 0, 0, 1}, {0, 1, 0, 15, 6, 0, 5, 7, 0, 0, 0, 0, 0}, 0, 0)},
  };
  // One phrase per bar; the eighths of each add to eight, a full bar.
  const std::vector<std::vector<std::pair<int, int>>> melody = {
      {{69, 2}, {72, 2}, {76, 4}},         {{77, 2}, {76, 2}, {72, 4}},
      {{67, 2}, {72, 2}, {76, 2}, {79, 2}}, {{74, 6}, {71, 2}},
      {{69, 2}, {72, 2}, {76, 2}, {81, 2}}, {{81, 2}, {79, 2}, {77, 4}},
      {{79, 2}, {77, 2}, {74, 2}, {71, 2}}, {{68, 4}, {71, 2}, {76, 2}},
  };
  for (uint32_t bar = 0; bar < 8; ++bar) {
    const Chord& ch = kTitleChords[bar];
    // A gap of 40 ticks makes the lead more detached than the other lines.
    c.line(0, bar, melody[bar], 100, 40);
    // The bass alternates root and octave, with a fifth on the seventh eighth.
    c.line(1, bar, {{ch.root, 1}, {ch.root + 12, 1}, {ch.root, 1}, {ch.root + 12, 1},
                    {ch.root, 1}, {ch.root + 12, 1}, {ch.root + 7, 1}, {ch.root + 12, 1}},
           96);
    // Arpeggio an octave above the chord; its velocity alternates by bar.
    c.line(2, bar, {{ch.tones[0] + 12, 1}, {ch.tones[1] + 12, 1}, {ch.tones[2] + 12, 1}, {ch.tones[1] + 12, 1},
                    {ch.tones[0] + 12, 1}, {ch.tones[1] + 12, 1}, {ch.tones[2] + 12, 1}, {ch.tones[1] + 12, 1}},
           bar % 2 ? 70 : 76);
    // Channels 6 and 7 repeat a fixed two-note pattern each bar.
    c.line(6, bar, {{36, 2}, {0, 2}, {36, 2}, {36, 1}, {0, 1}}, 110);
    c.line(7, bar, {{0, 2}, {38, 2}, {0, 2}, {38, 2}}, 100);
  }
  // Every channel has an instrument record: the percussion voices take their
  // level from theirs.
  s.instruments = {{4, 100}, {1, 95}, {2, 70}, {0, 0}, {0, 0}, {0, 0}, {0, 100}, {0, 80}};
  return s;
}

Score fanfare_score() {
  Composer c(240);
  Score& s = c.s;
  s.tempo = 454545;  // 132 beats a minute
  // Four bars at division 240: 3840 ticks.
  s.length = 4 * 4 * c.beat;
  c.line(0, 0, {{60, 1}, {64, 1}, {67, 1}, {72, 3}, {67, 1}, {72, 1}}, 110);
  c.line(0, 1, {{76, 4}, {74, 2}, {72, 2}}, 110);
  c.line(0, 2, {{69, 2}, {65, 2}, {72, 2}, {69, 2}}, 110);
  c.line(0, 3, {{67, 6}, {0, 2}}, 110);
  const int roots[4] = {36, 43, 41, 43};
  for (uint32_t bar = 0; bar < 4; ++bar) {
    int r = roots[bar];
    c.line(1, bar, {{r, 2}, {r + 12, 2}, {r, 2}, {r + 12, 2}}, 100);
    // An arpeggio above the bass root, an eighth a note.
    c.line(2, bar, {{r + 28, 1}, {r + 31, 1}, {r + 36, 1}, {r + 31, 1}, {r + 28, 1}, {r + 31, 1}, {r + 36, 1}, {r + 40, 1}},
           64);
  }
  s.instruments = {{7, 100}, {1, 90}, {2, 60}};
  return s;
}

Score calm_score() {
  // At division 96 an eighth is 48 ticks; the bass's whole-bar note spans 384 ticks and sounds
  // 378.
  Composer c(96);
  Score& s = c.s;
  s.tempo = 750000;  // 80 beats a minute
  s.length = 4 * 4 * c.beat;
  const int roots[4] = {48, 45, 41, 43};
  const std::vector<std::vector<std::pair<int, int>>> tune = {
      {{72, 4}, {71, 2}, {67, 2}}, {{69, 6}, {72, 2}}, {{65, 4}, {69, 2}, {72, 2}}, {{71, 8}}};
  for (uint32_t bar = 0; bar < 4; ++bar) {
    c.line(0, bar, tune[bar], 90, 6);
    c.line(1, bar, {{roots[bar], 8}}, 80, 6);
  }
  s.instruments = {{5, 90}, {3, 70}};
  return s;
}

Bytes midi_file(const Score& s) { return make_midi(s); }

Bytes instrument_block(const Score& s) {
  Out o;
  // A 16-bit count, then five bytes a record: its two values and three zero bytes. Eight records
  // make 2 + 40 = 42 bytes.
  o.u16(int(s.instruments.size()));
  for (const auto& r : s.instruments) {
    o.u8(r[0]);
    o.u8(r[1]);
    o.u8(0);
    o.u8(0);
    o.u8(0);
  }
  return o.b;
}

std::vector<ScoreNote> note_on_order(const Score& s) {
  std::vector<ScoreNote> out = s.notes;
  // By start tick, ties by channel; notes equal on both keep score order.
  std::stable_sort(out.begin(), out.end(),
                   [](const ScoreNote& a, const ScoreNote& b) { return a.start != b.start ? a.start < b.start : a.channel < b.channel; });
  return out;
}

Bytes fm_bank_entry() {
  // Register values: 0x20, 0x40, 0x60, 0x80 and 0xE0 of modulator and
  // carrier, then 0xC0.
  struct Voice {
    uint8_t r20[2], r40[2], r60[2], r80[2], rE0[2], rC0;
  };
  static const Voice kVoices[8] = {
      {{0x01, 0x01}, {0x10, 0x00}, {0xF3, 0xF2}, {0x74, 0x75}, {0, 0}, 0x06},  // electric piano
      {{0x00, 0x01}, {0x12, 0x00}, {0xF5, 0xF4}, {0x58, 0x68}, {0, 0}, 0x0A},  // bass
      {{0x07, 0x01}, {0x18, 0x00}, {0xF2, 0xF2}, {0x83, 0x84}, {1, 0}, 0x04},  // bell
      {{0x21, 0x21}, {0x1A, 0x00}, {0xF0, 0xF0}, {0x0F, 0x0F}, {0, 0}, 0x07},  // organ
      {{0x61, 0x21}, {0x1E, 0x00}, {0x86, 0x75}, {0x17, 0x16}, {0, 0}, 0x0E},  // flute
      {{0x61, 0x61}, {0x18, 0x00}, {0x64, 0x53}, {0x13, 0x14}, {0, 0}, 0x0C},  // strings
      {{0x01, 0x01}, {0x0C, 0x00}, {0xF8, 0xF7}, {0x96, 0x97}, {0, 0}, 0x08},  // pluck
      {{0x21, 0x21}, {0x16, 0x00}, {0x71, 0x81}, {0x26, 0x16}, {0, 0}, 0x0C},  // brass
  };
  Out o;
  // Size of what follows: two 16-bit fields plus 200 records of 16 bytes, 4 + 3200 = 3204.
  o.u32(3204);
  o.u16(200);
  o.u16(0);
  for (int i = 0; i < 200; ++i) {
    // The eight voices repeat through the 200 records, so record 9 equals record 1.
    const Voice& v = kVoices[i % 8];
    for (int k = 0; k < 2; ++k) o.u8(v.r20[k]);
    for (int k = 0; k < 2; ++k) o.u8(v.r40[k]);
    for (int k = 0; k < 2; ++k) o.u8(v.r60[k]);
    for (int k = 0; k < 2; ++k) o.u8(v.r80[k]);
    for (int k = 0; k < 2; ++k) o.u8(v.rE0[k]);
    o.u8(v.rC0);
    // Eleven register bytes padded to sixteen.
    for (int k = 0; k < 5; ++k) o.u8(0);
  }
  return o.b;
}

Bytes songs_entry(uint32_t at) {
  const Score songs[] = {fanfare_score(), calm_score()};
  Out o;
  // A 16-bit song count, then one 32-bit offset per song, patched as each song is appended.
  o.u16(2);
  for (size_t i = 0; i < 2; ++i) o.u32(0);
  for (size_t i = 0; i < 2; ++i) {
    // Slots follow the count at byte 2; at is this entry's position in its file, so offsets are
    // absolute. Song 0 starts at local byte 10, so its slot holds at + 10.
    o.put_u32(2 + 4 * uint32_t(i), at + o.size());
    Bytes midi = midi_file(songs[i]);
    o.u32(uint32_t(midi.size()));
    o.bytes(midi);
    // Each song: 32-bit MIDI size, the MIDI file, then its instrument block.
    o.bytes(instrument_block(songs[i]));
  }
  return o.b;
}

// --- the level introduction ------------------------------------------------------------

const Palette6& intro_palette() {
  // Built on first call and reused afterwards.
  static const Palette6 p = make_intro_palette();
  return p;
}

const Bytes& intro_picture() {
  static const Bytes b = make_intro_picture();
  return b;
}

Bytes intro_picture_entry() {
  Out o;
  // The size counts the width and height fields as well as the pixels.
  o.u32(4 + uint32_t(intro_picture().size()));
  o.u16(kIntroWidth);
  o.u16(kIntroHeight);
  o.bytes(intro_picture());
  return o.b;
}

Bytes level_card(int level) {
  const int W = 184, H = 132, R = 12;
  Canvas c(W, H);
  // True when the pixel lies in the card shrunk by inset on every side, with corners rounded to
  // radius 12 − inset: clamping finds the nearest point of the inner rectangle and the distance to
  // it must be within the radius.
  auto inside = [&](int x, int y, int inset) {
    int r = R - inset;
    int cx = std::clamp(x, inset + r, W - 1 - inset - r), cy = std::clamp(y, inset + r, H - 1 - inset - r);
    return x >= inset && y >= inset && x < W - inset && y < H - inset && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (!inside(x, y, 0)) continue;
      int colour = kInk;
      if (inside(x, y, 3)) colour = kRed;
      // Three pixels of ink, then two of red, then parchment that darkens downwards: offset 15 at
      // the top, 6 at row 131, with a noise wobble of about one entry.
      if (inside(x, y, 5)) colour = kParchment + std::clamp(15 - y * 10 / H + int(3 * (fbm(x / 7.0, y / 7.0, 2, 5) - 0.5)), 0, 15);
      c.put(x, y, colour);
    }
  std::string title = "LEVEL";
  text(c, (W - width_5x7(title, 3)) / 2, 14, title, kInk, 3);
  std::string number = std::to_string(level);
  // A light shadow two pixels down and right is drawn before the red number.
  text(c, (W - width_5x7(number, 6)) / 2 + 2, 46 + 2, number, kParchment + 2, 6);
  text(c, (W - width_5x7(number, 6)) / 2, 46, number, kRed, 6);
  for (int side : {-1, 1}) {
    // A pyramid 24 pixels beyond each side of the number.
    double x = W / 2.0 + side * (width_5x7(number, 6) / 2.0 + 24), y = 82;
    fill_polygon(c, {{x - 13, y + 7}, {x, y - 17}, {x + 13, y + 7}}, kInk);
    fill_polygon(c, {{x - 11, y + 6}, {x, y - 15}, {x, y + 6}}, kMarker + 5);
    fill_polygon(c, {{x, y - 15}, {x + 11, y + 6}, {x, y + 6}}, kMarkerLast - 1);
  }
  std::string motto = "MATCH EVERY EDGE";
  text(c, (W - width_5x7(motto, 1)) / 2, 110, motto, kInk + 1, 1);
  return c.pixels;
}

Bytes level_pictures_entry(uint32_t at, int levels) {
  Out o;
  o.u16(levels);
  // A 16-bit count and one offset slot per level, each patched below with at + local position.
  for (int i = 0; i < levels; ++i) o.u32(0);
  auto pal = to_8bit(intro_palette());
  // The cards are run-length coded once, on first call; levels past kIntroLevels reuse them
  // cyclically.
  static const std::vector<Bytes> cards = [] {
    std::vector<Bytes> v;
    for (int i = 0; i < kIntroLevels; ++i) {
      Bytes card = level_card(i + 1);
      v.push_back(rle_rows(card.data(), 184, 132));
    }
    return v;
  }();
  for (int i = 0; i < levels; ++i) {
    o.put_u32(2 + 4 * uint32_t(i), at + o.size());
    const Bytes& rows = cards[size_t(i % kIntroLevels)];
    // The size covers the rows, one marker byte 12 and 768 palette bytes in 8-bit form: rows +
    // 769.
    o.u32(uint32_t(rows.size() + 769));
    o.bytes(rows);
    o.u8(12);
    o.b.insert(o.b.end(), pal.begin(), pal.end());
  }
  return o.b;
}

Bytes small_misc_dat(int levels, int intro_width, int intro_height) {
  Out o;
  // Eighteen zero offset slots (72 bytes); only entries 1, 3, 5 and 9 are patched, the rest stay
  // 0.
  for (int i = 0; i < 18; ++i) o.u32(0);
  o.put_u32(4 * 1, o.size());
  // Entry 1 starts at byte 72: size, width, height, then every pixel set to index 40.
  o.u32(4 + uint32_t(intro_width) * uint32_t(intro_height));
  o.u16(intro_width);
  o.u16(intro_height);
  o.b.resize(o.b.size() + size_t(intro_width) * size_t(intro_height), 40);
  o.put_u32(4 * 3, o.size());
  o.bytes(fm_bank_entry());
  o.put_u32(4 * 5, o.size());
  // Entries that hold their own offset tables receive their absolute start, so their inner offsets
  // count from the file's start.
  o.bytes(songs_entry(o.size()));
  o.put_u32(4 * 9, o.size());
  o.bytes(level_pictures_entry(o.size(), levels));
  return o.b;
}

// --- the title --------------------------------------------------------------------------

const Palette6& title_palette() {
  static const Palette6 p = make_title_palette();
  return p;
}

Bytes title_dat() {
  // Built once: two 16-bit counts, the 6-bit palette, one offset slot per frame, sprite and the
  // overlay, the picture chunks in that order, then the title song's MIDI size and data, a zero
  // word and the instrument block.
  static const Bytes cached = [] {
    std::vector<Canvas> frames, sprites;
    for (int k = 0; k < kTitleFrames; ++k) frames.push_back(title_frame(k));
    sprites.push_back(title_base());
    for (int j = 1; j < kTitleSprites; ++j) {
      // Eight steps of a quarter turn: the last looks like the first, a step before it.
      Canvas view = pyramid_view(j * (kPi / 2) / (kTitleSprites - 1));
      const TitleLayout& l = kSpriteLayout[j];
      // Only the rectangle around the pyramid is kept; the layout's position puts it back on the
      // screen.
      sprites.push_back(crop(view, l.x, l.y, l.width, l.height));
    }
    Canvas overlay = title_overlay();
    Out o;
    o.u16(kTitleFrames);
    o.u16(kTitleSprites);
    const Palette6& pal = title_palette();
    o.b.insert(o.b.end(), pal.begin(), pal.end());
    uint32_t table = o.size();
    for (int i = 0; i < kTitleFrames + kTitleSprites + 1; ++i) o.u32(0);
    int entry = 0;
    auto chunk = [&](const Canvas& im) {
      // Each call fills the next slot, so the order of calls fixes the table's order.
      o.put_u32(table + 4 * uint32_t(entry++), o.size());
      o.bytes(picture_chunk(im.pixels.data(), im.width, im.height));
    };
    for (const Canvas& f : frames) chunk(f);
    for (const Canvas& s : sprites) chunk(s);
    chunk(overlay);
    Score score = title_score();
    Bytes midi = midi_file(score);
    o.u32(uint32_t(midi.size()));
    o.bytes(midi);
    o.u32(0);
    o.bytes(instrument_block(score));
    return o.b;
  }();
  return cached;
}

// --- sound effects --------------------------------------------------------------------------

const std::vector<Effect>& effects() {
  // Built once; the indices are the order of push_back.
  static const std::vector<Effect> list = [] {
    std::vector<Effect> e;
    // 0: a piece snaps into place.
    e.push_back(synth(11025, 0.08, [](double t, Lcg& r) {
      // Noise and a 900 Hz tone under a fast decay; 0.08 s at 11025 Hz is 882 samples.
      return std::exp(-t * 70) * (0.6 * (r.unit() * 2 - 1) + 0.6 * std::sin(2 * kPi * 900 * t));
    }));
    // 1: a piece moves.
    e.push_back(synth(11025, 0.2, [low = 0.0](double t, Lcg& r) mutable {
      // A one-pole low-pass of white noise whose coefficient grows with time, so the rumble
      // brightens; low keeps its value from sample to sample in this effect's lambda. The
      // half-sine window fades it in and out.
      low += (r.unit() * 2 - 1 - low) * (0.1 + t * 2);
      return std::sin(kPi * t / 0.2) * low * 2.2;
    }));
    // 2: a piece is picked up.
    e.push_back(synth(22050, 0.09, [](double t, Lcg&) {
      // Pitch rises from 300 Hz under a decay.
      double f = 300 + 6000 * t;
      return std::exp(-t * 30) * std::sin(2 * kPi * f * t);
    }));
    // 3: every edge of the board matches.
    e.push_back(synth(22050, 0.6, [](double t, Lcg&) {
      double v = 0;
      const double partials[][2] = {{880, 0.5}, {1320, 0.3}, {1760, 0.2}, {2640, 0.12}};
      // Four partials, the higher ones dying faster; the attack reaches full level in 2.5 ms.
      for (const auto& p : partials) v += p[1] * std::sin(2 * kPi * p[0] * t) * std::exp(-t * (3 + p[0] / 600));
      return v * std::min(1.0, t * 400);
    }));
    // 4: a piece drops.
    e.push_back(synth(11025, 0.25, [](double t, Lcg& r) {
      // Pitch falling from 120 Hz towards 70 Hz, with a little noise.
      double f = 120 - 200 * t;
      return std::exp(-t * 14) * (0.9 * std::sin(2 * kPi * f * t) + 0.15 * (r.unit() * 2 - 1));
    }));
    // 5: the pieces are thrown.
    e.push_back(synth(11025, 0.45, [low = 0.0](double t, Lcg& r) mutable {
      low += (r.unit() * 2 - 1 - low) * (0.05 + t * 1.5);
      return std::sin(kPi * t / 0.45) * low * 2.5;
    }));
    // 6: a button.
    e.push_back(synth(22050, 0.05, [](double t, Lcg&) {
      // A 1200 Hz square wave with a quick decay.
      return 0.5 * (std::sin(2 * kPi * 1200 * t) > 0 ? 1 : -1) * std::exp(-t * 40);
    }));
    return e;
  }();
  return list;
}

Bytes sounds_dat() {
  Out o;
  // Each effect: 16-bit rate, 32-bit sample count, unsigned samples. No count or header precedes
  // them, so position gives each its number.
  for (const Effect& e : effects()) {
    o.u16(e.rate);
    o.u32(uint32_t(e.data.size()));
    o.bytes(e.data);
  }
  return o.b;
}

}  // namespace ztxb_data
