#include "tools/ztxb/ztxb_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "tools/canvas.h"
#include "tools/fonts.h"
#include "tools/ztxb/ztxb_bytes.h"
#include "tools/ztxb/ztxb_media.h"

namespace ztxb_data {

namespace {

// --- drawing --------------------------------------------------------------------------------
// A raised (or sunken) box over the inclusive rectangle.
void bevel(Canvas& c, int x1, int y1, int x2, int y2, int face, int light, int dark, bool sunken = false) {
  c.fill(x1, y1, x2 - x1 + 1, y2 - y1 + 1, face);
  int top = sunken ? dark : light, bottom = sunken ? light : dark;
  for (int i = x1; i <= x2; ++i) {
    c.put(i, y1, top);
    c.put(i, y2, bottom);
  }
  for (int j = y1; j <= y2; ++j) {
    c.put(x1, j, top);
    c.put(x2, j, bottom);
  }
}

void text(Canvas& c, int x, int y, const std::string& s, int colour, int scale = 1) {
  draw_5x7(c, ztxb_glyph, x, y, s, colour, scale);
}

void centred(Canvas& c, int y, const std::string& s, int colour, int scale = 1) {
  text(c, (c.width - width_5x7(s, scale)) / 2, y, s, colour, scale);
}

// --- palettes ----------------------------------------------------------------------------------
// Colours every picture of the set agrees on.
constexpr int kWhite = 15;
constexpr int kDisplay = 8;   // behind the panel's digits and help line
constexpr int kPanelFace = 116, kPanelLight = 120, kPanelDark = 124;
constexpr int kFloor = 84;
constexpr int kArtwork = 176;  // 176 .. 223: the face artwork's hues

using Palette = std::array<uint8_t, 768>;  // 6-bit values

void set(Palette& p, int i, int r, int g, int b) {
  p[size_t(i) * 3] = uint8_t(std::clamp(r, 0, 63));
  p[size_t(i) * 3 + 1] = uint8_t(std::clamp(g, 0, 63));
  p[size_t(i) * 3 + 2] = uint8_t(std::clamp(b, 0, 63));
}

Palette board_palette(int hue) {
  Palette p{};
  for (int i = 0; i < 256; ++i) set(p, i, i / 4, i / 4, i / 4);
  set(p, 0, 0, 0, 0);
  for (int i = 1; i <= 7; ++i) set(p, i, 31, 31, 31);
  set(p, kDisplay, 6, 8, 10);
  set(p, 9, 28, 28, 30);
  for (int i = 10; i <= 14; ++i) set(p, i, 12 + (i - 10) * 10, 12 + (i - 10) * 10, 14 + (i - 10) * 10);
  set(p, kWhite, 63, 63, 63);
  for (int i = 0; i < 32; ++i) set(p, 16 + i, 4 + i / 2 + hue, 10 + i, 30 + i);          // sky
  for (int i = 0; i < 16; ++i) set(p, 48 + i, 6 + i, 18 + 2 * i, 6 + i / 2);             // hills
  for (int i = 0; i < 16; ++i) set(p, 64 + i, 20 + i, 14 + i, 8 + i / 2);                 // ground
  for (int i = 0; i < 16; ++i) set(p, 80 + i, 16 + i, 12 + i, 10 + i);                    // floor
  for (int i = 0; i < 16; ++i) set(p, 112 + i, 14 + i * 2, 16 + i * 2, 22 + i * 2);       // panel
  set(p, kPanelFace, 24, 27, 34);
  set(p, kPanelLight, 44, 47, 54);
  set(p, kPanelDark, 10, 11, 16);
  for (int i = 160; i <= 163; ++i) set(p, i, 33, 33, 33);
  set(p, 228, 0, 34, 34);
  set(p, 232, 0, 63, 63);
  for (int i = 234; i <= 239; ++i) set(p, i, 0, 0, 0);
  // Face artwork: eight steps of each pattern's hue.
  static const int kHues[kTexturePatterns][3] = {{63, 12, 12}, {16, 56, 16}, {16, 28, 63},
                                                 {63, 54, 8},  {56, 16, 60}, {8, 56, 60}};
  for (int k = 0; k < kTexturePatterns; ++k)
    for (int j = 0; j < 8; ++j) {
      double f = 0.35 + 0.65 * j / 7.0;
      set(p, kArtwork + 8 * k + j, int(kHues[k][0] * f), int(kHues[k][1] * f), int(kHues[k][2] * f));
    }
  // The pieces' body, 240 .. 251: the dither of 249 .. 251 darkened by the
  // shades three entries at a time; 252 .. 255 the highlight.
  static const double kLight[4] = {0.55, 0.7, 0.85, 1.0};
  static const double kGrain[3] = {1.0, 1.06, 0.93};
  for (int j = 0; j < 4; ++j)
    for (int d = 0; d < 3; ++d) {
      double f = kLight[j] * kGrain[d];
      set(p, 240 + 3 * j + d, int(56 * f), int(46 * f), int(30 * f));
    }
  set(p, 252, 50, 50, 10);
  set(p, 253, 63, 63, 0);
  set(p, 254, 58, 58, 18);
  set(p, 255, 63, 63, 34);
  return p;
}

// 8-bit values, as screen chunks store them.
std::array<uint8_t, 768> to_8bit(const Palette& p) {
  std::array<uint8_t, 768> out{};
  for (int i = 0; i < 768; ++i) out[size_t(i)] = uint8_t(p[size_t(i)] << 2 | p[size_t(i)] >> 4);
  return out;
}

// --- RLE --------------------------------------------------------------------------------------
void run(Out& o, int count, uint8_t value) {
  if (count == 1 && (value & 0xC0) != 0xC0) o.u8(value);
  else {
    o.u8(0xC0 | count);
    o.u8(value);
  }
}

}  // namespace


Bytes rle_rows(const uint8_t* pixels, int width, int height) {
  Out o;
  int padded = width + (width & 1);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + size_t(y) * width;
    auto pixel = [&](int x) { return row[x < width ? x : width - 1]; };
    int x = 0;
    while (x < padded) {
      uint8_t v = pixel(x);
      int n = 1;
      while (x + n < padded && n < 63 && pixel(x + n) == v) ++n;
      run(o, n, v);
      x += n;
    }
  }
  return o.b;
}

Bytes picture_chunk(const uint8_t* pixels, int width, int height) {
  Out o;
  Bytes r = rle_rows(pixels, width, height);
  o.u32(uint32_t(r.size()));
  o.bytes(r);
  return o.b;
}

Bytes bitmap_chunk(const uint8_t* pixels, int width, int height) {
  Out o;
  Bytes r = rle_rows(pixels, width, height);
  o.u32(uint32_t(r.size()));
  o.u16(width);
  o.u16(height);
  o.bytes(r);
  return o.b;
}

Bytes screen_chunk(const uint8_t* pixels, const uint8_t* palette8) {
  Out o;
  Bytes r = rle_rows(pixels, 320, 200);
  o.u32(uint32_t(r.size() + 769));
  o.bytes(r);
  o.u8(12);
  o.b.insert(o.b.end(), palette8, palette8 + 768);
  return o.b;
}

Bytes config_dat(const Config& c) {
  Out o;
  o.u8(c.music_on);
  o.u8(c.effects_on);
  o.u16(c.fm_port);
  o.u16(c.blaster_port);
  o.u32(uint32_t(c.music_volume));
  o.u32(uint32_t(c.effects_volume));
  o.u16(c.camera_step);
  o.u8(c.creatures_shown);
  o.u8(c.span_filler);
  o.u8(c.ground_view);
  o.u8(c.help_line);
  return o.b;
}

namespace {

// --- boards ------------------------------------------------------------------------------------
struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
bool near(V3 a, V3 b) { return std::fabs(a.x - b.x) < 1e-3 && std::fabs(a.y - b.y) < 1e-3 && std::fabs(a.z - b.z) < 1e-3; }

struct Shape {
  std::vector<V3> v;
  std::vector<std::vector<int>> faces;
  std::vector<int> objects;  // as the shape block stores them (fixed faces P..)
};

struct Placement {
  V3 pos;
  int rx = 0, ry = 0, rz = 0;
};

struct Adjacency {
  int a, b, face_a, face_b;  // objects in the 2P numbering
};

struct Board {
  int P = 0, F = 0;
  std::vector<Shape> shapes;
  std::vector<Placement> place;  // pieces, then fixed faces
  std::vector<Adjacency> adjacency;
  int floor_colour = kFloor;
  V3 light{-300, -500, 400};
  double aim = -20.0;
  int centre_row = 80, horizon = 0;
  std::vector<std::pair<std::string, V3>> creatures;
  std::array<Bytes, 2> rotation;  // tetrahedron, square pyramid
  int hue = 0;
};

// Side of every piece.
constexpr double kSide = 60.0;

// A regular tetrahedron with its base on the floor and its local origin at the
// base's centre: base 0, 1, 2 (edge 0-1 at x = +r, so it can lie against a
// neighbour), apex 3.
Shape tetrahedron() {
  double r = kSide / (2 * std::sqrt(3.0)), R = kSide / std::sqrt(3.0), H = kSide * std::sqrt(2.0 / 3.0);
  Shape s;
  s.v = {{r, 0, -kSide / 2}, {r, 0, kSide / 2}, {-R, 0, 0}, {0, -H, 0}};
  s.faces = {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {0, 2, 1}};
  return s;
}

// A regular square pyramid: base 0 .. 3 on the floor, apex 4; faces 0 front
// (z -), 1 right (x +), 2 back, 3 left, 4 the base.
Shape square_pyramid() {
  double h = kSide / 2, H = kSide / std::sqrt(2.0);
  Shape s;
  s.v = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}, {0, -H, 0}};
  s.faces = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {0, 1, 2, 3}};
  return s;
}

// A flat square on the floor whose edge 0 is its +z side.
Shape flat_square() {
  double h = kSide / 2;
  Shape s;
  s.v = {{h, 0, h}, {-h, 0, h}, {-h, 0, -h}, {h, 0, -h}};
  s.faces = {{0, 1, 2, 3}};
  return s;
}

// Winds every face so that (v1 - v0) x (v2 - v0) points out of the shape (up
// for a flat face): the side a face is seen from.
void wind(Shape& s) {
  V3 centre{0, 0, 0};
  for (V3 p : s.v) centre = centre + p;
  centre = {centre.x / double(s.v.size()), centre.y / double(s.v.size()), centre.z / double(s.v.size())};
  for (auto& f : s.faces) {
    V3 n = cross(s.v[size_t(f[1])] - s.v[size_t(f[0])], s.v[size_t(f[2])] - s.v[size_t(f[0])]);
    bool out = s.faces.size() == 1 ? n.y < 0 : dot(n, s.v[size_t(f[0])] - centre) > 0;
    if (!out) std::reverse(f.begin() + 1, f.end());
  }
}

// The loader's rotations, in its order x, z, y, with its formulas.
V3 rotate(V3 p, int rx, int ry, int rz) {
  auto cs = [](int a, double& c, double& s) {
    double t = a * std::numbers::pi / 1800.0;
    c = std::round(std::cos(t) * 65536.0) / 65536.0;
    s = std::round(std::sin(t) * 65536.0) / 65536.0;
  };
  double c, s;
  cs(rx, c, s);
  p = {p.x, p.z * s + p.y * c, p.z * c - p.y * s};
  cs(rz, c, s);
  p = {p.x * c - p.y * s, p.x * s + p.y * c, p.z};
  cs(ry, c, s);
  p = {p.z * s + p.x * c, p.y, p.z * c - p.x * s};
  return p;
}

int shape_of(const Board& b, int object) {
  int stored = object < b.P ? object : object - b.P;  // fixed faces are listed as P..
  for (size_t s = 0; s < b.shapes.size(); ++s)
    for (int o : b.shapes[s].objects)
      if (o == stored) return int(s);
  throw std::logic_error("object without a shape");
}

V3 world(const Board& b, int object, int vertex) {
  const Shape& s = b.shapes[size_t(shape_of(b, object))];
  const Placement& p = b.place[size_t(object < b.P ? object : b.P + (object - 2 * b.P))];
  return rotate(s.v[size_t(vertex)], p.rx, p.ry, p.rz) + p.pos;
}

// The edge of face fa that lies on face fb of the other object.
int shared_edge(const Board& b, int oa, int fa, int ob, int fb) {
  const auto& face_a = b.shapes[size_t(shape_of(b, oa))].faces[size_t(fa)];
  const auto& face_b = b.shapes[size_t(shape_of(b, ob))].faces[size_t(fb)];
  auto on_b = [&](V3 p) {
    for (int v : face_b)
      if (near(world(b, ob, v), p)) return true;
    return false;
  };
  int n = int(face_a.size());
  for (int e = 0; e < n; ++e)
    if (on_b(world(b, oa, face_a[size_t(e)])) && on_b(world(b, oa, face_a[size_t((e + 1) % n)]))) return e;
  throw std::logic_error("faces do not meet");
}

// Rotation information of one kind, as the file holds it.
struct RotationStep {
  int axis = 0;
  int frame = 0;  // 1: a framing rotation, applied whole and undone every frame
  int angle = 0;  // tenths of a degree; -1: 3600 less the piece's rotation about the axis
};
struct RotationScript {
  std::vector<RotationStep> steps;
  std::array<int, 3> restore{};
  double lift = 0.0;
  int alternate_axis = 3;  // 3: none
  int alternate_modulus = 0, alternate_angle = 0;
};
struct OrientationLevel {
  int axis = 0, steps = 0;
  std::vector<int> next;
};
struct RotationKind {
  int reference = 0;
  std::array<int, 3> axis_flags{};
  std::array<OrientationLevel, 3> levels;
  std::array<RotationScript, 3> scripts;
};

Bytes rotation_bytes(const RotationKind& k) {
  Out o;
  o.u16(k.reference & 0xFFFF);
  for (int f : k.axis_flags) o.u8(f);
  for (const OrientationLevel& l : k.levels) {
    o.u16(l.axis);
    o.u16(l.steps);
    for (size_t e = 0; e < 20; ++e) o.u16(e < l.next.size() ? l.next[e] : 0);
  }
  for (const RotationScript& s : k.scripts) {
    o.u8(int(s.steps.size()));
    for (int r : s.restore) o.u8(r);
    o.f32(s.lift);
    o.u8(s.alternate_axis);
    o.u16(s.alternate_modulus);
    o.u32(uint32_t(s.alternate_angle));
    for (size_t i = 0; i < 10; ++i) {
      RotationStep st = i < s.steps.size() ? s.steps[i] : RotationStep{};
      o.u8(st.axis);
      o.u8(st.frame);
      o.u32(uint32_t(st.angle));
    }
  }
  if (o.size() != 362) throw std::logic_error("rotation information size");
  return o.b;
}

// A reference object or one orientation level about y, and rotation script
// 1 turning about y when `turn` is not 0.
Bytes rotation_info(int reference, int turn, int level_steps = 0, std::vector<int> level_next = {}) {
  RotationKind k;
  k.reference = reference;
  if (level_steps > 0) k.levels[0] = {1, level_steps, level_next};
  if (turn != 0) k.scripts[1].steps = {{1, 0, turn}};
  return rotation_bytes(k);
}

// Boards 0 and 1: a tetrahedron against the left side of a square pyramid,
// a flat square against its right side. Board 1 turns its pieces about y.
Board two_piece_board(bool scripts) {
  Board b;
  b.P = 2;
  b.F = 1;
  Shape t = tetrahedron(), p = square_pyramid(), f = flat_square();
  t.objects = {0};
  p.objects = {1};
  f.objects = {2};  // fixed face 0, stored as P + 0
  b.shapes = {t, p, f};
  double r = kSide / (2 * std::sqrt(3.0));
  b.place = {{{-kSide / 2 - r, 0, 800}}, {{0, 0, 800}}, {{kSide, 0, 800}, 0, 2700, 0}};
  b.adjacency = {{0, 1, 0, 3}, {1, 4, 1, 0}};
  b.rotation = {rotation_info(2, scripts ? 1200 : 0), rotation_info(3, scripts ? 900 : 0)};
  b.hue = scripts ? 6 : 0;
  return b;
}

// The demonstration boards' other record: tetrahedra on both sides of a
// pyramid (one shape for both), flat squares in front and behind it (one shape
// for both), and a creature.
Board three_piece_board() {
  Board b;
  b.P = 3;
  b.F = 2;
  Shape t = tetrahedron(), p = square_pyramid(), f = flat_square();
  t.objects = {0, 2};
  p.objects = {1};
  f.objects = {3, 4};
  b.shapes = {t, p, f};
  double r = kSide / (2 * std::sqrt(3.0));
  b.place = {{{-kSide / 2 - r, 0, 800}},
             {{0, 0, 800}},
             {{kSide / 2 + r, 0, 800}, 0, 1800, 0},
             {{0, 0, 800 - kSide}},
             {{0, 0, 800 + kSide}, 0, 1800, 0}};
  b.adjacency = {{0, 1, 0, 3}, {1, 2, 1, 0}, {1, 6, 0, 0}, {1, 7, 2, 0}};
  // The two tetrahedra face opposite ways: turns of 60 degrees alternate
  // between the geometry of slot 3 and that of slot 5.
  b.rotation = {rotation_info(-1, 600, 6, {3, 5, 3, 5, 3, 5}), rotation_info(4, 900)};
  b.creatures = {{"OWL", {150, -90, 900}}};
  b.hue = 12;
  b.floor_colour = kFloor + 4;
  return b;
}

// Board 2: an octahedron of two square pyramids base to base, the lower one
// upside down, standing on its apex. A pyramid turns over about z (the X
// buttons about its own z, framed by undoing its turn about y; the Z buttons
// about the view's z) and lifts itself by its height as it goes, so that it
// never sinks into the floor; it turns half round about y, the pattern
// alternating with the side it stands on. Two orientation levels name its
// exact shape: upright or upside down by the turn about z, then the half
// turns about y. Turns stay about y and z: the throw turns a piece a little
// each frame and takes the exact shape of its orientation again, which a
// turn that tilts the piece toward or away from the view would mix up.
Board octahedron_board() {
  Board b;
  b.P = 2;
  b.F = 0;
  Shape p = square_pyramid();
  p.objects = {0, 1};
  b.shapes = {p};
  const double H = kSide / std::sqrt(2.0);
  b.place = {{{0, -H, 800}}, {{0, -H, 800}, 0, 0, 1800}};
  b.adjacency = {{0, 1, 4, 4}};
  constexpr int kUpright = 2, kUpsideDown = 3;  // the slots of pieces 0 and 1
  RotationKind k;
  k.reference = -1;
  k.axis_flags = {0, 1, 0};
  k.levels[0] = {2, 2, {-1, kUpsideDown}};
  k.levels[1] = {1, 2, {kUpright, kUpright}};
  RotationScript over_own_z;
  over_own_z.steps = {{1, 1, -1}, {2, 0, 1800}};
  over_own_z.lift = -H / 10;
  RotationScript half_about_y;
  half_about_y.steps = {{1, 0, 1800}};
  half_about_y.restore = {1, 0, 1};
  half_about_y.alternate_axis = 2;
  half_about_y.alternate_modulus = 3600;
  half_about_y.alternate_angle = 1800;
  RotationScript over_z;
  over_z.steps = {{2, 0, 1800}};
  over_z.restore = {0, 1, 0};
  over_z.lift = -H / 10;
  k.scripts = {over_own_z, half_about_y, over_z};
  b.rotation = {rotation_info(kUpright, 0), rotation_bytes(k)};
  b.hue = 3;
  b.aim = -40.0;
  b.floor_colour = kFloor + 2;
  return b;
}

Board board_of_record(int record) {
  switch (record) {
    case 0: return two_piece_board(false);
    case 1: return two_piece_board(true);
    case 3: return octahedron_board();
    default: return three_piece_board();
  }
}

// --- board pictures -------------------------------------------------------------------------------
Bytes background_panorama(int hue) {
  Canvas c(640, 250);
  for (int y = 0; y < 250; ++y)
    for (int x = 0; x < 640; ++x) {
      double hill = 150 + 18 * std::sin(x * 2 * std::numbers::pi / 640 * 3 + hue) + 9 * std::sin(x * 2 * std::numbers::pi / 640 * 7);
      int colour = y < hill ? 16 + std::min(31, y * 32 / 200) : 48 + std::min(15, int((y - hill) / 4));
      c.put(x, y, colour);
    }
  return c.pixels;
}

Bytes ground_panorama(int square) {
  Canvas c(1280, 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 1280; ++x) c.put(x, y, y < 6 ? 0 : 64 + ((x / square + y / 8) % 2) * 4 + y / 8);
  return c.pixels;
}

// The panel's look: the view above, the buttons, displays and gauge below.
Canvas panel_picture(int hue) {
  Canvas c(320, 200, uint8_t(kPanelFace));
  for (int y = 0; y < 153; ++y)
    for (int x = 0; x < 320; ++x) c.put(x, y, 16 + std::min(31, y * 32 / 153));
  bevel(c, 0, 153, 319, 199, kPanelFace, kPanelLight, kPanelDark);
  static const std::array<std::array<int, 4>, 24> rects = {{
      {274, 157, 288, 168}, {274, 176, 288, 187}, {251, 157, 265, 168}, {251, 176, 265, 187},
      {5, 158, 37, 166},    {5, 168, 37, 176},    {296, 164, 310, 175}, {5, 178, 37, 186},
      {195, 158, 207, 170}, {111, 158, 123, 170}, {148, 158, 170, 172}, {148, 180, 170, 194},
      {128, 160, 146, 192}, {172, 160, 190, 192}, {41, 157, 55, 168},   {75, 157, 89, 168},
      {58, 157, 72, 168},   {58, 176, 72, 187},   {41, 176, 55, 187},   {75, 176, 89, 187},
      {0, 0, 319, 152},     {225, 175, 241, 182}, {229, 153, 237, 161}, {229, 183, 237, 191},
  }};
  for (int b = 0; b < 24; ++b) {
    if (b == 20 || b == 21) continue;
    const auto& r = rects[size_t(b)];
    bevel(c, r[0] - 1, r[1] - 1, r[2] + 1, r[3] + 1, kPanelDark, kPanelDark, kPanelLight);
  }
  bevel(c, 224, 161, 242, 183, kPanelDark, kPanelDark, kPanelLight, true);  // the gauge's track
  c.fill(232, 162, 3, 21, kPanelLight);
  c.fill(22, 192, 60, 8, kDisplay);   // the clock
  c.fill(222, 192, 24, 8, kDisplay);  // the percentage
  text(c, 100, 193, "ZENTRIX", 112 + (hue % 16));
  return c;
}

Bytes song() {
  // A format-1 file of two tracks: the tempo, and a short tune on channel 0.
  Out tempo, tune;
  for (int v : {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00}) tempo.u8(v);
  const int notes[] = {60, 64, 67, 72, 67, 64};
  for (int n : notes) {
    for (int v : {0x00, 0x90, n, 0x60}) tune.u8(v);
    for (int v : {0x83, 0x60, 0x80, n, 0x40}) tune.u8(v);  // 480 ticks later
  }
  for (int v : {0x00, 0xFF, 0x2F, 0x00}) tune.u8(v);
  Out o;
  auto be32 = [&](uint32_t v) {
    for (int i = 3; i >= 0; --i) o.u8(int((v >> (8 * i)) & 0xFF));
  };
  o.b.insert(o.b.end(), {'M', 'T', 'h', 'd'});
  be32(6);
  for (int v : {0, 1, 0, 2, 0x01, 0xE0}) o.u8(v);
  for (const Out* t : {&tempo, &tune}) {
    o.b.insert(o.b.end(), {'M', 'T', 'r', 'k'});
    be32(t->size());
    o.bytes(t->b);
  }
  return o.b;
}

Bytes board_record_bytes(const Board& b, const BoardsOptions& opt, bool first, uint32_t* panorama_at) {
  const BoardDamage damage = opt.damage;
  Out o;
  bool hurt = first;  // damage goes into board 0's record
  o.u32(0);
  o.u16(0);
  o.u16(b.P + b.F);
  o.u16(int(b.shapes.size()));
  o.u16(b.F);
  o.f32(0.0);  // the old aim height, replaced by field 15
  for (size_t si = 0; si < b.shapes.size(); ++si) {
    Shape s = b.shapes[si];
    wind(s);
    bool many = hurt && damage == BoardDamage::TooManyVertices && si == 0;
    o.u16(many ? 11 : int(s.v.size()));
    for (size_t v = 0; v < (many ? 11 : s.v.size()); ++v) {
      V3 p = s.v[std::min(v, s.v.size() - 1)];
      o.f32(p.x);
      o.f32(p.y);
      o.f32(p.z);
    }
    o.u16(int(s.faces.size()));
    for (size_t fi = 0; fi < s.faces.size(); ++fi) {
      const auto& f = s.faces[fi];
      o.u16(int(f.size()));
      for (size_t k = 0; k < f.size(); ++k) {
        bool outside = hurt && damage == BoardDamage::CornerOutOfShape && si == 0 && fi == 0 && k == 0;
        o.u16(outside ? int(s.v.size()) : f[k]);
      }
    }
    o.u8(0);
    o.u16(int(s.objects.size()));
    for (int ob : s.objects) o.u16(ob);
  }
  for (const Placement& p : b.place) {
    o.f32(p.pos.x);
    o.f32(p.pos.y);
    o.f32(p.pos.z);
    o.u16(p.rx);
    o.u16(p.ry);
    o.u16(p.rz);
  }
  // Wound as written, so that the edges named are the ones the loader sees.
  Board wound = b;
  for (Shape& s : wound.shapes) wind(s);
  if (hurt && damage == BoardDamage::NoAdjacency) {
    o.u16(0);
  } else {
    o.u16(int(b.adjacency.size()));
    for (size_t i = 0; i < b.adjacency.size(); ++i) {
      const Adjacency& a = b.adjacency[i];
      int ea = shared_edge(wound, a.a, a.face_a, a.b, a.face_b);
      int eb = shared_edge(wound, a.b, a.face_b, a.a, a.face_a);
      if (a.b >= 2 * b.P && eb != (first ? opt.fixed_face_edge : 0))
        throw std::logic_error("a fixed face must meet its piece on edge 0");
      int oa = a.a, ob = a.b, fa = a.face_a;
      if (hurt && i == 0 && damage == BoardDamage::AdjacencyFace) fa = 9;
      if (hurt && a.b >= 2 * b.P && damage == BoardDamage::AdjacencyFixedFirst) std::swap(oa, ob);
      for (int v : {oa, ob, fa, a.face_b, ea, eb}) o.u16(v);
    }
  }
  o.text("");
  o.text("");
  o.text("");
  o.u8(b.floor_colour);
  o.f32(b.light.x);
  o.f32(b.light.y);
  o.f32(b.light.z);
  o.f32(b.aim);
  o.u16(b.centre_row);
  o.u16(b.horizon);
  auto creatures = b.creatures;
  if (hurt && damage == BoardDamage::LongCreatureName) creatures = {{"ABCDEFGHIJKLMNO", {0, -50, 800}}};
  if (hurt && damage == BoardDamage::UnknownCreature) creatures = {{"NOBODY", {0, -50, 800}}};
  o.u16(int(creatures.size()));
  for (const auto& c : creatures) {
    o.text(c.first);
    o.f32(c.second.x);
    o.f32(c.second.y);
    o.f32(c.second.z);
  }
  o.text("");
  Bytes bg = background_panorama(b.hue), ground = ground_panorama(opt.ground_square);
  *panorama_at = o.size();
  o.bytes(picture_chunk(bg.data(), 640, 250));
  o.bytes(picture_chunk(ground.data(), 1280, 50));
  o.u8(hurt && damage == BoardDamage::PaletteMarker ? 13 : 12);
  Palette pal = board_palette(b.hue);
  o.b.insert(o.b.end(), pal.begin(), pal.end());
  o.u8(hurt && damage == BoardDamage::RotationMarker ? 0 : 12);
  // 3600 / 7 tenths a step: a turn of 3599 reaches orientation index 7.
  if (hurt && damage == BoardDamage::OrientationPastSteps) o.bytes(rotation_info(-1, 0, 7, {2, 2, 2, 2, 2, 2, 2, 500}));
  else o.bytes(b.rotation[0]);
  o.bytes(b.rotation[1]);
  Canvas panel = panel_picture(b.hue);
  o.bytes(picture_chunk(panel.pixels.data(), 320, 200));
  Bytes midi = song();
  o.u32(hurt && damage == BoardDamage::SongPastEnd ? 0x7FFFFFF0u : uint32_t(midi.size()));
  o.bytes(midi);
  o.u32(0);
  o.u16(2);
  for (int v : {0, 100, 0, 0, 0, 1, 80, 0, 0, 0}) o.u8(v);
  return o.b;
}

}  // namespace

int board_record(int board) {
  if (board < kPuzzleCount) return board == 2 ? 3 : board;
  return (board - kPuzzleCount) % 2 == 0 ? 2 : 0;  // the demonstration boards
}

BoardFacts board_facts(int record) {
  Board b = board_of_record(record);
  BoardFacts f{};
  f.pieces = b.P;
  f.fixed = b.F;
  f.shapes = int(b.shapes.size());
  f.adjacency = int(b.adjacency.size());
  f.creatures = int(b.creatures.size());
  f.tetrahedra = f.pyramids = 0;
  for (const Shape& s : b.shapes)
    if (s.faces.size() == 4 || s.faces.size() == 5) (s.faces.size() == 4 ? f.tetrahedra : f.pyramids) = int(s.objects.size());
  f.tetra_reference = record == 2 ? -1 : 2;
  f.pyramid_reference = record == 2 ? 4 : record == 3 ? -1 : 3;
  f.floor_colour = b.floor_colour;
  f.centre_row = b.centre_row;
  f.scripts = record == 1 || record == 2;
  return f;
}

namespace {

// Turns the fixed face of a one-fixed-face board by quarters until `edge` of
// it lies against its piece.
void turn_fixed_face(Board& b, int edge) {
  const Adjacency& a = b.adjacency.back();
  Placement& p = b.place[size_t(b.P)];
  for (int quarter = 0; quarter < 4; ++quarter, p.ry = (p.ry + 900) % 3600) {
    Board wound = b;
    for (Shape& s : wound.shapes) wind(s);
    if (shared_edge(wound, a.b, a.face_b, a.a, a.face_a) == edge) return;
  }
  throw std::logic_error("no turn of the fixed face meets that edge");
}

}  // namespace

Bytes brds_dat(const BoardsOptions& opt) {
  Out o;
  o.u16(0);
  o.u16(opt.damage == BoardDamage::BoardNumberTable ? 200 : kPuzzleCount);
  uint32_t table = o.size();
  for (int i = 0; i < kPuzzleCount + 6; ++i) o.u32(0);
  uint32_t at[4], panorama[4];
  for (int r = 0; r < 4; ++r) {
    at[r] = o.size();
    Board b = board_of_record(r);
    if (r == 0 && opt.fixed_face_edge != 0) turn_fixed_face(b, opt.fixed_face_edge);
    o.bytes(board_record_bytes(b, opt, r == 0, &panorama[r]));
  }
  for (int i = 0; i < kPuzzleCount + 6; ++i) {
    int demo = i < kPuzzleCount ? -1 : opt.demonstrations[size_t(i - kPuzzleCount)];
    o.put_u32(table + 4 * uint32_t(i), at[demo >= 0 && demo < 4 ? demo : board_record(i)]);
  }
  if (opt.damage == BoardDamage::Truncated) o.b.resize(at[0] + panorama[0] + 100);
  return o.b;
}

namespace {

// --- MISC.DAT ----------------------------------------------------------------------------------
Bytes text_screen() {
  // 80 x 24 cells of character and attribute.
  Bytes cells(3840);
  for (int i = 0; i < 80 * 24; ++i) {
    cells[size_t(i) * 2] = ' ';
    cells[size_t(i) * 2 + 1] = 0x07;
  }
  auto line = [&](int row, const std::string& s, uint8_t attribute) {
    int col = (80 - int(s.size())) / 2;
    for (size_t k = 0; k < s.size(); ++k) {
      cells[size_t(row * 80 + col + int(k)) * 2] = uint8_t(s[k]);
      cells[size_t(row * 80 + col + int(k)) * 2 + 1] = attribute;
    }
  };
  for (int col = 10; col < 70; ++col)
    for (int row : {2, 12}) {
      cells[size_t(row * 80 + col) * 2] = 0xCD;
      cells[size_t(row * 80 + col) * 2 + 1] = 0x0B;
    }
  line(0, exit_text_first_line(), 0x0E);
  line(5, "Thank you for playing.", 0x0F);
  line(7, "Every board is a polyhedron of pieces whose edges carry patterns:", 0x07);
  line(8, "turn them, drop them into their slots and match every edge.", 0x07);
  line(10, "This is a sample data set drawn by a program of our own.", 0x08);
  return cells;
}

Canvas framed(int w, int h, const std::string& title, int colour) {
  Canvas c(w, h);
  bevel(c, 2, 2, w - 3, h - 3, kPanelFace, kPanelLight, kPanelDark);
  centred(c, h / 2 - 3, title, colour);
  return c;
}

Bytes screen_picture(int number, const std::string& title, const std::vector<std::string>& rows, int first_entry,
                     bool side_by_side, Palette pal);

// --- the farewell -----------------------------------------------------------------------------
struct Vec {
  double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y, k * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(Vec a) { return std::sqrt(dot(a, a)); }

// The second puzzle's octahedron, solved, seen a little from above and turned
// by `turn`: the pieces' wood lit from the upper left, the seams between the
// eight faces, and on every edge its pattern's two halves, the disc on one
// face and the ring on the other, as the game shows a matched edge.
void draw_solved_octahedron(Canvas& c, double cx, double cy, double size, double turn) {
  const double tilt = 0.38;
  const Vec view = {0, std::sin(tilt), std::cos(tilt)}, up = {0, std::cos(tilt), -std::sin(tilt)};
  Vec light = {-0.5, 0.8, 0.55};
  light = (1 / length(light)) * light;
  Vec top = {0, 1, 0}, bottom = {0, -1, 0}, ring[4];
  for (int k = 0; k < 4; ++k) ring[k] = {std::cos(turn + k * std::numbers::pi / 2), 0, std::sin(turn + k * std::numbers::pi / 2)};
  auto screen = [&](Vec v) { return std::array<double, 2>{cx + size * v.x, cy - size * dot(v, up)}; };
  // Faces 0-3 above the ring, 4-7 below; an edge's pattern and which face
  // shows its disc (the other its ring).
  struct Face {
    Vec v[3];
    int pattern[3];  // of edges v0-v1, v1-v2, v2-v0
    int half[3];
  };
  std::vector<Face> faces;
  for (int k = 0; k < 4; ++k) {
    int n = (k + 1) % 4;
    faces.push_back({{ring[k], ring[n], top}, {k % kTexturePatterns, (4 + n) % kTexturePatterns, (4 + k) % kTexturePatterns}, {0, 0, 1}});
  }
  for (int k = 0; k < 4; ++k) {
    int n = (k + 1) % 4;
    faces.push_back({{ring[n], ring[k], bottom}, {k % kTexturePatterns, (8 + k) % kTexturePatterns, (8 + n) % kTexturePatterns}, {1, 1, 0}});
  }
  const double radius = 0.3;
  for (const Face& f : faces) {
    Vec normal = cross(f.v[1] - f.v[0], f.v[2] - f.v[0]);
    normal = (1 / length(normal)) * normal;
    if (dot(normal, f.v[0]) < 0) normal = -1 * normal;  // outwards
    if (dot(normal, view) <= 0) continue;
    double lit = std::max(0.0, dot(normal, light));
    int shade = std::clamp(int(lit * 4), 0, 3);
    auto a = screen(f.v[0]), b = screen(f.v[1]), d = screen(f.v[2]);
    double area = (b[0] - a[0]) * (d[1] - a[1]) - (d[0] - a[0]) * (b[1] - a[1]);
    if (std::abs(area) < 1) continue;
    int x0 = int(std::floor(std::min({a[0], b[0], d[0]}))), x1 = int(std::ceil(std::max({a[0], b[0], d[0]})));
    int y0 = int(std::floor(std::min({a[1], b[1], d[1]}))), y1 = int(std::ceil(std::max({a[1], b[1], d[1]})));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        double px = x + 0.5, py = y + 0.5;
        double w0 = ((b[0] - px) * (d[1] - py) - (d[0] - px) * (b[1] - py)) / area;
        double w1 = ((d[0] - px) * (a[1] - py) - (a[0] - px) * (d[1] - py)) / area;
        double w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        Vec point = w0 * f.v[0] + w1 * f.v[1] + w2 * f.v[2];
        int colour = 240 + 3 * shade + (x + 2 * y) % 3;
        for (int e = 0; e < 3; ++e) {
          Vec mid = 0.5 * (f.v[e] + f.v[(e + 1) % 3]);
          double r = length(point - mid) / radius;
          if (r > 1) continue;
          int base = kArtwork + 8 * f.pattern[e];
          int light_step = shade - 2;
          if (f.half[e] == 0) colour = (r > 0.87 ? base + 1 : r < 0.35 ? base + 6 : base + 4) + light_step;
          else if (r <= 0.27) colour = base + 7;
          else if (r >= 0.6) colour = (r > 0.87 ? base + 2 : base + 5) + light_step;
          colour = std::clamp(colour, base, base + 7);
        }
        // The seams between the pieces.
        double edge = std::min({w0, w1, w2}) * std::abs(area) / std::max({std::hypot(b[0] - a[0], b[1] - a[1]),
                                                                          std::hypot(d[0] - b[0], d[1] - b[1]),
                                                                          std::hypot(a[0] - d[0], a[1] - d[1])});
        if (edge < 0.7) colour = 240;
        c.put(x, y, colour);
      }
  }
}

// One of the four pictures shown at quit: the play's sky, hills and ground,
// the solved octahedron turning a little further in each, and a farewell.
Bytes farewell_picture(int number) {
  static const char* const kTitles[4] = {"THANK YOU FOR PLAYING", "EVERY EDGE MATCHED", "COME BACK SOON", "GOODBYE!"};
  static const char* const kLines[4] = {"ZENTRIX - A PUZZLE OF EDGES", "THE BOARDS WILL WAIT FOR YOU",
                                        "THERE ARE MORE PUZZLES TO SOLVE", "SEE YOU AT THE NEXT BOARD"};
  constexpr int kHorizon = 122;
  Canvas c(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      double hill = kHorizon - 14 - 9 * std::sin(x * 2 * std::numbers::pi / 320 * 1.5 + 1) - 5 * std::sin(x * 2 * std::numbers::pi / 320 * 4);
      int colour;
      if (y < hill) colour = 16 + std::min(31, y * 32 / kHorizon);
      else if (y < kHorizon) colour = 48 + std::min(15, int((y - hill) / 2));
      else {
        // The ground's squares, larger towards the viewer; far off they blur.
        double depth = 60.0 / (y - kHorizon + 6);
        int row = int(depth * 2.5), column = int((x - 160) * depth / 30 + 1000);
        colour = y - kHorizon < 6 ? 66 : 64 + ((row + column) % 2) * 4 + std::min(3, (y - kHorizon) / 20);
      }
      c.put(x, y, colour);
    }
  // The board's shadow on the ground, then the board standing on it.
  const double cx = 160, cy = 112, size = 46;
  for (int y = 140; y < 170; ++y)
    for (int x = 90; x < 230; ++x) {
      double dx = (x + 0.5 - cx) / 58, dy = (y + 0.5 - 156) / 9;
      if (dx * dx + dy * dy < 1) c.put(x, y, kFloor + int(4 * (dx * dx + dy * dy)));
    }
  draw_solved_octahedron(c, cx, cy, size, 0.3 + number * std::numbers::pi / 8);
  auto shadowed = [&](int y, const std::string& s, int scale) {
    int x = (320 - width_5x7(s, scale)) / 2;
    text(c, x + 1, y + 1, s, 0, scale);
    text(c, x, y, s, kWhite, scale);
  };
  shadowed(10, kTitles[number], 2);
  shadowed(186, kLines[number], 1);
  auto p8 = to_8bit(board_palette(0));
  return screen_chunk(c.pixels.data(), p8.data());
}

}  // namespace

std::string exit_text_first_line() { return "ZENTRIX - a puzzle of edges"; }

int texture_mark(int pattern, int half) { return kArtwork + 8 * pattern + (half == 0 ? 4 : 7); }

namespace {

// One square of a pattern's half: a shaded disc, or a ring around a dot,
// centred, so that it reads the same at whichever side of it the edge lies.
Bytes texture_square(int pattern, int half, int side) {
  Bytes px(size_t(side) * side, 0);
  int base = kArtwork + 8 * pattern;
  double c = (side - 1) / 2.0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      double d = std::hypot(x - c, y - c);
      int colour = 0;
      if (half == 0) {
        if (d <= 15) colour = d > 13 ? base + 1 : std::hypot(x - (c - 5), y - (c - 5)) < 4 ? base + 6 : base + 4;
      } else {
        if (d <= 4) colour = base + 7;
        else if (d >= 9 && d <= 15) colour = d > 13 ? base + 2 : base + 5;
      }
      px[size_t(y) * side + x] = uint8_t(colour);
    }
  if (px[size_t(side / 2) * side + side / 2] != texture_mark(pattern, half)) throw std::logic_error("texture mark");
  return px;
}

// A word, then per pattern the squares of half 1 and then of half 0: four of
// 36 x 36 and four of 50 x 50 each, 30,368 bytes a pattern.
Bytes texture_squares() {
  Out o;
  o.u32(kTexturePatterns * 30368);
  for (int k = 0; k < kTexturePatterns; ++k)
    for (int half : {1, 0})
      for (int side : {36, 36, 36, 36, 50, 50, 50, 50}) o.bytes(texture_square(k, half, side));
  if (o.size() != 4 + kTexturePatterns * 30368) throw std::logic_error("texture squares");
  return o.b;
}

}  // namespace

namespace {

// The demonstration's throw of board 0: per piece the speeds, the signs of
// the horizontal ones and the flight in frames (16.16), as the game would
// work it out for a piece of height h standing on the floor.
struct DemoThrow {
  int vx, vy, vz, sx, sz;
  double height;
};

int32_t demo_flight(const DemoThrow& t) {
  double d = double(t.vy) * t.vy + 20.0 * t.height;
  double time = (std::sqrt(d) - t.vy) / 10.0;
  return int32_t(std::llround(time / 0.2 * 65536.0));
}

}  // namespace

Bytes demo_stream() {
  Bytes s;
  auto idle = [&](int n) { s.insert(s.end(), size_t(n), uint8_t(kDemoNothing)); };
  auto repeat = [&](int code, int n, int gap) {
    for (int i = 0; i < n; ++i) {
      s.push_back(uint8_t(code));
      idle(gap);
    }
  };
  // The first bytes run while the pieces fly and again once they land.
  idle(70);
  repeat(13, 12, 2);       // round the board
  repeat(10, 3, 2);        // and up
  repeat(3, 1, 14);        // the next piece, the camera flying to it
  repeat(kDemoPlace, 1, 16);  // into its slot
  repeat(12, 12, 2);
  repeat(60, 5, 1);        // look lower, then back
  repeat(61, 5, 1);
  repeat(7, 1, 30);        // out again: only one piece is ever in a slot
  repeat(11, 3, 2);
  repeat(13, 8, 2);
  idle(20);
  s.push_back(uint8_t(kDemoEnd));
  return s;
}

Bytes demo_record() {
  const DemoThrow throws[2] = {
      {22, -30, 26, -1, 1, kSide * std::sqrt(2.0 / 3.0)},  // the tetrahedron
      {34, -24, 18, 1, -1, kSide / std::sqrt(2.0)},        // the pyramid
  };
  Out o;
  for (int p = 0; p < 100; ++p) {
    const DemoThrow* t = p < 2 ? &throws[p] : nullptr;
    for (int v : {t ? t->vx : 0, t ? t->vy : 0, t ? t->vz : 0}) o.u16(v & 0xFFFF);
  }
  for (int p = 0; p < 100; ++p) {
    const DemoThrow* t = p < 2 ? &throws[p] : nullptr;
    for (int v : {t ? t->sx : 1, 0, t ? t->sz : 1}) o.u16(v & 0xFFFF);
  }
  for (int k = 0; k < 3; ++k)
    for (int p = 0; p < 100; ++p) o.u16(0);  // board 0's pieces do not turn
  for (int p = 0; p < 100; ++p) o.u32(uint32_t(p < 2 ? demo_flight(throws[p]) : 0));
  Bytes stream = demo_stream();
  o.u16(int(stream.size()));
  o.u16(0);
  o.u32(0);
  o.u32(0);
  if (o.size() != 2212) throw std::logic_error("demonstration record size");
  o.bytes(stream);
  Bytes spare(stream.size(), uint8_t(kDemoNothing));
  o.bytes(spare);
  return o.b;
}

Bytes misc_dat() {
  constexpr int kEntries = 18;
  Out o;
  for (int i = 0; i < kEntries; ++i) o.u32(0);
  auto entry = [&](int n) { o.put_u32(uint32_t(4 * n), o.size()); };
  auto picture = [&](int n, const Canvas& c) {
    entry(n);
    o.bytes(picture_chunk(c.pixels.data(), c.width, c.height));
  };
  entry(0);
  o.bytes(texture_squares());
  entry(2);
  {
    Bytes record = demo_record();
    o.u32(uint32_t(record.size()));
    o.bytes(record);
  }
  entry(1);
  o.bytes(intro_picture_entry());
  entry(3);
  o.bytes(fm_bank_entry());
  entry(5);
  o.bytes(songs_entry(o.size()));
  entry(4);
  o.u32(3840);
  o.bytes(text_screen());
  picture(6, framed(184, 54, "LOADING GAME", kWhite));
  picture(7, framed(184, 54, "SAVING GAME", kWhite));
  {
    // Four exit screens: only the first one's palette is loaded.
    entry(8);
    uint32_t table = o.size();
    o.u16(4);
    for (int i = 0; i < 4; ++i) o.u32(0);
    for (int i = 0; i < 4; ++i) {
      o.put_u32(table + 2 + 4 * uint32_t(i), o.size());
      o.bytes(farewell_picture(i));
    }
  }
  entry(9);
  o.bytes(level_pictures_entry(o.size()));
  {
    Canvas c(184, 132);
    bevel(c, 20, 40, 163, 91, kPanelFace, kPanelLight, kPanelDark);
    centred(c, 52, "SOLVED!", kWhite, 3);
    picture(10, c);
  }
  picture(11, framed(184, 98, "LOWER BOARDS", kWhite));
  picture(12, framed(184, 98, "MIDDLE BOARDS", kWhite));
  picture(13, framed(184, 98, "UPPER BOARDS", kWhite));
  picture(14, framed(184, 98, "STARTING PUZZLE", kWhite));
  {
    // The digits 0 .. 9 and the colon, 7 x 7 each, in a strip 78 wide.
    Canvas c(78, 7, uint8_t(kDisplay));
    const char* glyphs = "0123456789:";
    for (int i = 0; i < 11; ++i) text(c, 7 * i + 1, 0, std::string(1, glyphs[i]), kWhite);
    entry(15);
    o.bytes(bitmap_chunk(c.pixels.data(), 78, 7));
  }
  picture(16, framed(184, 54, "LOADING LEVEL", kWhite));
  {
    Canvas c(279, 86);
    bevel(c, 0, 0, 278, 85, kPanelFace, kPanelLight, kPanelDark);
    centred(c, 12, "ZENTRIX", kWhite, 5);
    centred(c, 60, "ONE MOMENT", 9, 2);
    picture(17, c);
  }
  return o.b;
}

namespace {

// A screen with a title and rows of words, each row in its own palette entry
// so that a menu can light it.
Bytes screen_picture(int number, const std::string& title, const std::vector<std::string>& rows, int first_entry,
                     bool side_by_side, Palette pal) {
  Canvas c(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) c.put(x, y, 16 + ((y + number * 7) / 8) % 32);
  if (!title.empty()) centred(c, 8, title, kWhite, 2);
  int n = int(rows.size());
  for (int i = 0; i < n; ++i) {
    int entry = first_entry + i;
    if (side_by_side) {
      int cx = i * 320 / n + 160 / n;
      text(c, cx - width_5x7(rows[size_t(i)], 2) / 2, 120, rows[size_t(i)], entry, 2);
    } else {
      int cy = i * 200 / n + 100 / n;
      text(c, 40, cy - 7, rows[size_t(i)], entry, 2);
    }
  }
  auto p8 = to_8bit(pal);
  return screen_chunk(c.pixels.data(), p8.data());
}

// The demonstration's overlay: rows 0 .. 3 at 20 pixels each, lit through
// entries 163 down to 160, everything else transparent.
Bytes overlay_screen() {
  Canvas c(320, 200);
  const char* rows[4] = {"N  NEW PUZZLE", "L  LOAD GAME", "H  HELP", "Q  QUIT"};
  for (int r = 0; r < 4; ++r) text(c, 8, r * 20 + 6, rows[r], 163 - r);
  auto p8 = to_8bit(board_palette(0));
  return screen_chunk(c.pixels.data(), p8.data());
}

}  // namespace

Bytes scrs_dat() {
  constexpr int kScreens = 28;
  Out o;
  for (int i = 0; i < kScreens; ++i) o.u32(0);
  Palette grey = board_palette(0);
  Palette save = grey;
  for (int i = 234; i <= 239; ++i) set(save, i, 31, 31, 31);
  Palette quit = grey;
  set(quit, 2, 63, 63, 0);
  for (int n = 0; n < kScreens; ++n) {
    o.put_u32(uint32_t(4 * n), o.size());
    Bytes s;
    switch (n) {
      case 0: s = overlay_screen(); break;
      case 1:
        s = screen_picture(n, "", {"BACK TO BOARD", "OPTIONS", "NEW PUZZLE", "LOAD GAME", "SAVE GAME", "HELP", "QUIT"}, 1,
                           false, grey);
        break;
      case 2: s = screen_picture(n, "OPTIONS", {}, 1, false, grey); break;
      case 3:
      case 4: {
        // Rows from 239 down to 234.
        Canvas c(320, 200);
        for (int y = 0; y < 200; ++y)
          for (int x = 0; x < 320; ++x) c.put(x, y, 16 + (y / 8) % 32);
        text(c, 8, 12, n == 3 ? "SAVE: BACK" : "LOAD: BACK", 239, 1);
        for (int r = 1; r < 6; ++r) text(c, 8, 41 + 29 * (r - 1) + 6, std::to_string(r), 239 - r, 2);
        auto p8 = to_8bit(save);
        s = screen_chunk(c.pixels.data(), p8.data());
        break;
      }
      case 5: s = screen_picture(n, "", {"BACK", "START PUZZLE", "UPPER BOARDS", "MIDDLE BOARDS", "LOWER BOARDS"}, 1, false, grey); break;
      case 6: s = screen_picture(n, "", {"BACK", "HELP PAGES", "GUIDED TOUR"}, 1, false, grey); break;
      case 7: s = screen_picture(n, "QUIT ZENTRIX?", {"YES", "NO"}, 2, true, quit); break;
      case 8: case 9: case 10: case 11:
        s = screen_picture(n, "TOUR " + std::to_string(n - 7), {}, 1, false, grey);
        break;
      case 26: s = screen_picture(n, "ZENTRIX", {}, 1, false, grey); break;
      case 27: s = screen_picture(n, "ALL PUZZLES SOLVED!", {}, 1, false, grey); break;
      default:
        s = screen_picture(n, "HELP PAGE " + std::to_string(n - 11), {"BACK", "PREVIOUS", "NEXT"}, 1, true, grey);
        break;
    }
    o.bytes(s);
  }
  return o.b;
}

Bytes sprites_dat() {
  Out o;
  o.u16(1);
  // The directory: one creature.
  const char name[10] = "OWL";
  o.b.insert(o.b.end(), name, name + 10);
  uint32_t offset_at = o.size();
  o.u32(0);
  o.put_u32(offset_at, o.size());
  uint32_t frames = o.size();
  for (int k = 0; k < 9; ++k) o.u32(0);
  for (int k = 0; k < 9; ++k) {
    // Seen from higher up, the wings spread wider.
    int w = 12 + 2 * k, h = 14;
    Canvas c(w, h);
    c.fill(w / 2 - 3, 2, 6, 10, 72);
    c.fill(0, 5, w, 3, 70);
    c.put(w / 2 - 2, 4, kWhite);
    c.put(w / 2 + 1, 4, kWhite);
    o.put_u32(frames + 4 * uint32_t(k), o.size());
    o.bytes(bitmap_chunk(c.pixels.data(), w, h));
  }
  return o.b;
}

Bytes buttons_dat() {
  struct B {
    int w, h;
    const char* label;
  };
  static const B kButtons[32] = {
      {15, 12, "<S"}, {15, 12, ">S"}, {15, 12, "<P"}, {15, 12, ">P"}, {33, 9, "PLACE"}, {33, 9, "SWAP"},
      {15, 12, "M"},  {33, 9, "DROP"}, {13, 13, "+"}, {13, 13, "-"},  {23, 15, "^"},     {23, 15, "V"},
      {19, 33, "<"},  {19, 33, ">"},   {15, 12, "Y+"}, {15, 12, "Y-"}, {15, 12, "X+"},   {15, 12, "X-"},
      {15, 12, "Z+"}, {15, 12, "Z-"},  {0, 0, ""},     {17, 8, ""},    {9, 9, "^"},      {9, 9, "V"},
      {41, 21, "ON"}, {41, 21, "OFF"}, {20, 23, "1"},  {20, 23, "2"},  {20, 23, "3"},    {20, 23, "4"},
      {8, 25, ""},    {0, 0, ""},
  };
  Out o;
  for (int i = 0; i < 68; ++i) o.u32(0);
  for (int b = 0; b < 32; ++b) {
    o.put_u32(uint32_t(4 * b), o.size());
    uint32_t states = o.size();
    for (int s = 0; s < 3; ++s) o.u32(0);
    for (int s = 0; s < 3; ++s) {
      o.put_u32(states + 4 * uint32_t(s), o.size());
      const B& k = kButtons[b];
      if (k.w == 0) {
        o.u32(0);  // no picture
        continue;
      }
      Canvas c(k.w, k.h);
      if (b == 21) {
        c.fill(0, 2, 17, 4, s == 2 ? 9 : 253);  // the gauge marker
      } else {
        bevel(c, 0, 0, k.w - 1, k.h - 1, s == 2 ? 10 : kPanelFace, kPanelLight, kPanelDark, s == 1);
        int lw = width_5x7(k.label);
        text(c, (k.w - lw) / 2 + (s == 1), (k.h - 7) / 2 + (s == 1), k.label, s == 2 ? 9 : kWhite);
      }
      o.bytes(picture_chunk(c.pixels.data(), k.w, k.h));
    }
  }
  // Letters and digits: the font at twice its size, two blank columns after.
  const std::string glyphs = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (size_t g = 0; g < glyphs.size(); ++g) {
    o.put_u32(uint32_t(4 * (32 + g)), o.size());
    uint32_t at = o.size();
    o.u32(0);
    o.put_u32(at, o.size());
    Canvas c(12, 14);
    text(c, 0, 0, std::string(1, glyphs[g]), kWhite, 2);
    o.bytes(bitmap_chunk(c.pixels.data(), 12, 14));
  }
  return o.b;
}

Bytes helpmsg_dat() {
  static const char* kHelp[24] = {
      "PREVIOUS FREE SLOT", "NEXT FREE SLOT",     "PREVIOUS PIECE",      "NEXT PIECE",        "PLACE THE PIECE",
      "EXCHANGE TWO PIECES", "MAIN MENU",         "DROP THE PIECE",      "CAMERA NEARER",     "CAMERA FARTHER",
      "CAMERA UP",           "CAMERA DOWN",       "CAMERA LEFT",         "CAMERA RIGHT",      "TURN ABOUT Y",
      "TURN BACK ABOUT Y",   "TURN ABOUT X",      "TURN BACK ABOUT X",   "TURN ABOUT Z",      "TURN BACK ABOUT Z",
      "PICK AND DRAG A PIECE", "DRAG THE VIEW HEIGHT", "VIEW HEIGHT UP",  "VIEW HEIGHT DOWN",
  };
  Out o;
  for (int i = 0; i < 24; ++i) o.u32(0);
  for (int b = 0; b < 24; ++b) {
    o.put_u32(uint32_t(4 * b), o.size());
    Canvas c(320, 7, uint8_t(kDisplay));
    text(c, 4, 0, kHelp[b], kWhite);
    o.bytes(bitmap_chunk(c.pixels.data(), 320, 7));
  }
  return o.b;
}

std::vector<std::pair<std::string, Bytes>> sample_files() {
  return {
      {"CONFIG.DAT", config_dat()}, {"BRDS.DAT", brds_dat()},       {"MISC.DAT", misc_dat()},
      {"SCRS.DAT", scrs_dat()},     {"SPRITES.DAT", sprites_dat()}, {"BUTTONS.DAT", buttons_dat()},
      {"HELPMSG.DAT", helpmsg_dat()}, {"TITLE.DAT", title_dat()},       {"SOUNDS.DAT", sounds_dat()},
  };
}

}  // namespace ztxb_data
