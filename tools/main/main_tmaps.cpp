// The sample texture file: the sprites of the world's things, made by
// lighting simple solids (ellipsoids and boxes) from a few directions, as the
// views, frames and groups the animation table expects of each entry.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "tools/formats/rnc_pack.h"
#include "tools/main/main_data.h"

using namespace sample_ramp;

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t shade(uint8_t ramp, int s) { return sample_shade(ramp, s); }

uint32_t mix(uint32_t a, uint32_t b) {
  uint32_t h = a * 374761393u + b * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// --- solids ---------------------------------------------------------------------------
// Model space: x to the right of the thing, y the way it faces, z up; one
// unit is one texel.
struct Solid {
  bool box;                // else an ellipsoid
  double x, y, z;          // centre
  double rx, ry, rz;       // half sizes
  uint8_t ramp;
  int light = 0;           // added to the shade
  uint8_t stripe_ramp = 0; // non-zero: every other eighth of the way round in this ramp
};
using Model = std::vector<Solid>;

Solid ellipsoid(double x, double y, double z, double rx, double ry, double rz, uint8_t ramp, int light = 0) {
  return Solid{false, x, y, z, rx, ry, rz, ramp, light};
}
Solid box(double x, double y, double z, double rx, double ry, double rz, uint8_t ramp, int light = 0) {
  return Solid{true, x, y, z, rx, ry, rz, ramp, light};
}

struct Extent {
  int width, height;
  double bottom;
};

// A canvas every view of the model fits: as wide as the model's turning
// circle, its lowest point on the bottom line.
Extent extent_of(const Model& m) {
  double radius = 1, bottom = 1e9, top = -1e9;
  for (const Solid& s : m) {
    // A box turns about the model's vertical axis, so its farthest corner from that axis is at
    // hypot(|x|+rx, |y|+ry); an ellipsoid is bounded by its centre's distance plus its larger
    // horizontal half size; the largest such reach bounds every view.
    const double reach = s.box ? std::hypot(std::abs(s.x) + s.rx, std::abs(s.y) + s.ry)
                               : std::hypot(s.x, s.y) + std::max(s.rx, s.ry);
    radius = std::max(radius, reach);
    bottom = std::min(bottom, s.z - s.rz);
    top = std::max(top, s.z + s.rz);
  }
  // The width is always even, which the word-based delta frames need. Example, tree(): the crown
  // lump at (-8, 3) reaches about 8.54 + 8 = 16.54, so the width is 2 * 17 + 2 = 36; bottom 0 and
  // top 47 give a height of 48.
  return {2 * int(std::ceil(radius)) + 2, int(std::ceil(top - bottom)) + 1, bottom};
}

// The model seen from the side at `angle` degrees between the way it faces
// and the way the camera looks (0: from behind, 90: facing right, 180: from
// the front), lit from the upper left, raised by `rise` texels.
SpriteImage render(const Model& m, double angle, Extent e, double rise = 0) {
  SpriteImage img(e.width, e.height);
  const double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
  // Its length is close to 1, so the Lambert term stays within about 0..1; negative y is left,
  // positive up, negative z toward the camera.
  const double lx = -0.55, ly = 0.65, lz = -0.52;  // toward the light, camera space
  for (int py = 0; py < e.height; ++py)
    for (int px = 0; px < e.width; ++px) {
      // X is the canvas column measured from the centre; Y is the model height the row shows, with
      // the bottom row at e.bottom. A positive rise moves the model up the canvas, and a negative
      // one sinks it below the bottom edge, where it is cut off.
      const double X = px + 0.5 - e.width / 2.0, Y = e.height - py - 0.5 + e.bottom - rise;
      // Along the ray (camera depth t): mx = X c - t s, my = X s + t c, mz = Y.
      double nearest = 1e18, nx = 0, ny = 0, nz = 0;
      const Solid* hit = nullptr;
      for (const Solid& o : m) {
        // The ray is horizontal (direction (-s, c) in model x, y), so its height offset oz stays
        // the same along the whole ray. This makes the view orthographic, with t growing away from
        // the camera.
        const double ox = X * c - o.x, oy = X * s - o.y, oz = Y - o.z, dx = -s, dy = c;
        double t, gx, gy, gz;
        if (o.box) {
          // A horizontal ray meets a box only if its height lies within the box's vertical extent,
          // and that can be tested once.
          if (std::abs(oz) > o.rz) continue;
          double t0 = -1e18, t1 = 1e18;
          int axis = 2;
          // Slab test: each call narrows [t0, t1] to the part of the ray inside one pair of faces
          // and records in axis which slab last raised t0. A ray parallel to a slab hits only if
          // it already lies between that slab's faces.
          auto slab = [&](double origin, double dir, double r, int k) {
            if (std::abs(dir) < 1e-9) return std::abs(origin) <= r;
            double a0 = (-r - origin) / dir, a1 = (r - origin) / dir;
            if (a0 > a1) std::swap(a0, a1);
            if (a0 > t0) t0 = a0, axis = k;
            t1 = std::min(t1, a1);
            return t0 <= t1;
          };
          if (!slab(ox, dx, o.rx, 0) || !slab(oy, dy, o.ry, 1)) continue;
          t = t0;
          // The face normal points along the axis that gave the entry point, to the side where the
          // hit lies.
          gx = axis == 0 ? (ox + t * dx > 0 ? 1 : -1) : 0;
          gy = axis == 1 ? (oy + t * dy > 0 ? 1 : -1) : 0;
          gz = axis == 2 ? 1 : 0;
        } else {
          // A quadratic in t for the ray meeting the ellipsoid. A is never zero, because dx and dy
          // cannot both be zero.
          const double A = dx * dx / (o.rx * o.rx) + dy * dy / (o.ry * o.ry);
          const double B = 2 * (ox * dx / (o.rx * o.rx) + oy * dy / (o.ry * o.ry));
          const double C = ox * ox / (o.rx * o.rx) + oy * oy / (o.ry * o.ry) + oz * oz / (o.rz * o.rz) - 1;
          const double disc = B * B - 4 * A * C;
          if (disc < 0) continue;
          // The smaller root is where the ray enters the ellipsoid, which is the surface facing
          // the camera.
          t = (-B - std::sqrt(disc)) / (2 * A);
          // This is the gradient of the ellipsoid's implicit equation, which is normal to its
          // surface. It is left unnormalised because the shading divides by its length.
          gx = (ox + t * dx) / (o.rx * o.rx);
          gy = (oy + t * dy) / (o.ry * o.ry);
          gz = oz / (o.rz * o.rz);
        }
        // Depth test: among all solids the ray hits, the one with the smallest t is the nearest to
        // the camera and wins.
        if (t < nearest) nearest = t, hit = &o, nx = gx, ny = gy, nz = gz;
      }
      if (!hit) continue;
      // The normal back in camera space: X = mx c + my s, depth = -mx s + my c.
      const double cx = nx * c + ny * s, cz = -nx * s + ny * c, cy = nz;
      const double len = std::sqrt(cx * cx + cy * cy + cz * cz);
      // A normal facing away from the light gets 0; a zero-length normal falls back to a middle
      // value of 0.5.
      const double lambert = len > 0 ? std::max(0.0, (cx * lx + cy * ly + cz * lz) / len) : 0.5;
      uint8_t ramp = hit->ramp;
      if (hit->stripe_ramp) {
        const double mx = X * c - nearest * s - hit->x, my = X * s + nearest * c - hit->y;
        // The angle about the solid's centre, shifted into 0..2π and split into eight 45-degree
        // sectors; the odd sectors take the stripe ramp.
        if (int(std::floor((std::atan2(my, mx) + M_PI) / (M_PI / 4))) % 2) ramp = hit->stripe_ramp;
      }
      // Example: a fully lit face (lambert 1) with light 2 gives 5 + 24 + 2 = 31. An unlit trunk
      // with light -4 gives 5 - 4 = 1. The clamp keeps every value within 1..31.
      img.pixels[size_t(py * e.width + px)] = shade(ramp, std::clamp(5 + int(lambert * 24) + hit->light, 1, 31));
    }
  // As narrow as this view allows, still centred on the thing's ground point.
  int reach = 1;
  for (int py = 0; py < e.height; ++py)
    for (int px = 0; px < e.width; ++px)
      if (img.pixels[size_t(py * e.width + px)]) reach = std::max(reach, std::abs(2 * px + 1 - e.width) / 2 + 1);
  // Both candidates are even, and the crop is taken equally from both sides. This keeps the ground
  // point centred and the width even.
  const int width = std::min(e.width, 2 * reach), left = (e.width - width) / 2;
  SpriteImage cropped{width, e.height, Bytes(size_t(width) * size_t(e.height))};
  for (int py = 0; py < e.height; ++py)
    std::copy_n(&img.pixels[size_t(py * e.width + left)], width, &cropped.pixels[size_t(py * width)]);
  return cropped;
}

// --- the things ---------------------------------------------------------------------------
// Player colours of flags, balloons and wizards' robes.
constexpr uint8_t kPlayerRamps[8] = {kBlue, kFire, kGrass, kSand, kMagic, kSkin, kGrey, kEarth};

Model tree() {
  return {ellipsoid(0, 0, 11, 2.5, 2.5, 11, kEarth, -4), ellipsoid(0, 0, 30, 13, 13, 12, kGrass),
          ellipsoid(-8, 3, 24, 8, 8, 7, kGrass, 2), ellipsoid(7, -3, 25, 8, 8, 7, kGrass, -2),
          ellipsoid(0, 1, 40, 8, 8, 7, kGrass, 3)};
}
Model fir_tree() {
  return {ellipsoid(0, 0, 6, 2, 2, 6, kEarth, -6), ellipsoid(0, 0, 13, 12, 12, 5, kGrass, -6),
          ellipsoid(0, 0, 22, 10, 10, 5, kGrass, -4), ellipsoid(0, 0, 31, 7, 7, 5, kGrass, -2),
          ellipsoid(0, 0, 39, 4, 4, 5, kGrass)};
}
Model palm_tree(int lean) {
  Model m;
  for (int k = 0; k < 8; ++k) m.push_back(ellipsoid(lean * k * 0.5, 0, 2 + k * 4.5, 1.8, 1.8, 3, kSand, -6));
  const double tx = lean * 3.5, tz = 36;
  for (int k = 0; k < 6; ++k) {
    const double a = k * M_PI / 3;
    m.push_back(ellipsoid(tx + 7 * std::cos(a), 7 * std::sin(a), tz - 2, 7, 2.5, 1.5, kGrass, 2));
  }
  m.push_back(ellipsoid(tx, 0, tz, 3, 3, 2.5, kEarth));
  return m;
}
Model bare_tree(uint8_t ramp, int light) {
  Model m = {ellipsoid(0, 0, 14, 2.5, 2.5, 14, ramp, light)};
  for (int k = 0; k < 4; ++k) {
    const double side = k % 2 ? 1 : -1, z = 14 + k * 4;
    for (int j = 1; j <= 3; ++j) m.push_back(ellipsoid(side * j * 2.5, (k - 1.5) * j, z + j * 2.5, 1.4, 1.4, 1.6, ramp, light));
  }
  return m;
}
// A keep with battlements, a gate and a pennant on a pole.
Model castle(uint8_t flag_ramp) {
  Model m = {box(0, 0, 14, 12, 12, 14, kGrey, 2), box(-13, -13, 18, 4, 4, 18, kGrey),
             box(13, -13, 18, 4, 4, 18, kGrey),   box(-13, 13, 18, 4, 4, 18, kGrey),
             box(13, 13, 18, 4, 4, 18, kGrey),    box(0, 12.5, 6, 4, 0.8, 6, kEarth, -8)};
  for (int k = -2; k <= 2; ++k) {
    m.push_back(box(k * 5, 11, 30, 1.6, 1, 2, kGrey, 2));
    m.push_back(box(k * 5, -11, 30, 1.6, 1, 2, kGrey, 2));
    m.push_back(box(11, k * 5, 30, 1, 1.6, 2, kGrey, 2));
    m.push_back(box(-11, k * 5, 30, 1, 1.6, 2, kGrey, 2));
  }
  for (double tx : {-13.0, 13.0})
    for (double ty : {-13.0, 13.0}) m.push_back(box(tx, ty, 38, 2.5, 2.5, 2, kGrey, 4));
  m.push_back(box(0, 0, 38, 0.7, 0.7, 10, kEarth, -4));
  m.push_back(box(5, 0, 45, 5, 0.6, 3, flag_ramp, 6));
  return m;
}
Model balloon(uint8_t ramp) {
  Solid envelope = ellipsoid(0, 0, 30, 13, 13, 16, ramp, 2);
  envelope.stripe_ramp = kWhite;
  Model m = {envelope, ellipsoid(0, 0, 15, 6, 6, 4, ramp, -2), box(0, 0, 3, 4, 4, 3, kEarth, -2)};
  for (double x : {-3.5, 3.5})
    for (double y : {-3.5, 3.5}) m.push_back(box(x, y, 9, 0.4, 0.4, 4, kEarth, -8));
  return m;
}
Model bird(uint8_t ramp, double size = 1, bool wings = true) {
  Model m = {ellipsoid(0, 0, 12, 5, 9, 5, ramp), ellipsoid(0, 10, 16, 3.5, 4, 3.5, ramp, 2),
             ellipsoid(0, 14, 15.5, 1.2, 2.5, 1.2, kSand, 4), ellipsoid(0, -11, 11, 3, 4, 1, ramp, -4)};
  if (wings)
    for (double x : {-12.0, 12.0}) m.push_back(ellipsoid(x, -1, 14, 11, 5, 1.2, ramp, -2));
  // Scaling the centres along with the half sizes shrinks or grows the whole bird about its ground
  // point.
  for (Solid& s : m) s.x *= size, s.y *= size, s.z *= size, s.rx *= size, s.ry *= size, s.rz *= size;
  return m;
}
Model wizard_on_vorlan(uint8_t robe) {
  Model m = bird(kEarth);
  m.push_back(ellipsoid(0, 1, 20, 3, 3, 5, robe));
  m.push_back(ellipsoid(0, 1.5, 27, 2.4, 2.4, 2.4, kSkin, 2));
  m.push_back(ellipsoid(0, 1, 31, 2.6, 2.6, 3.5, robe, -4));
  return m;
}
Model dragon(uint8_t ramp, bool wings) {
  Model m = {ellipsoid(0, 0, 14, 6, 13, 6, ramp),         ellipsoid(0, 12, 18, 3, 5, 3, ramp),
             ellipsoid(0, 18, 21, 4, 6, 3.5, ramp, 2),    ellipsoid(0, -15, 12, 2.5, 7, 2.5, ramp, -2),
             ellipsoid(0, -23, 11, 1.5, 5, 1.5, ramp, -4), ellipsoid(0, 23, 22, 1, 1.5, 1, kFire, 8)};
  for (double x : {-4.0, 4.0})
    for (double y : {-7.0, 7.0}) m.push_back(ellipsoid(x, y, 5, 2, 2, 5, ramp, -4));
  if (wings)
    for (double x : {-13.0, 13.0}) m.push_back(ellipsoid(x, -1, 22, 10, 7, 1.2, ramp, 4));
  return m;
}
Model serpent(uint8_t ramp) {
  Model m;
  for (int k = 0; k < 5; ++k) m.push_back(ellipsoid(k % 2 ? 3 : -3, -k * 6, 5, 4.5 - k * 0.5, 4, 4.5 - k * 0.5, ramp, -k));
  m.push_back(ellipsoid(0, 6, 9, 5, 6, 5, ramp, 3));
  for (double x : {-2.5, 2.5}) m.push_back(ellipsoid(x, 10, 12, 1, 1, 1, kFire, 10));
  return m;
}
Model crab(uint8_t ramp) {
  Model m = {ellipsoid(0, 0, 7, 10, 8, 4, ramp, 2)};
  for (double x : {-9.0, 9.0}) m.push_back(ellipsoid(x, 10, 7, 4, 4, 3, ramp, 4));
  for (int k = 0; k < 3; ++k)
    for (double x : {-10.0, 10.0}) m.push_back(ellipsoid(x, -3 + k * 3.5, 3, 4, 1, 3, ramp, -4));
  return m;
}
struct Figure {
  uint8_t body, legs, head;
  double size = 1;
  bool bow = false, raised = false, floating = false;
};
// Floating figures get one column in the body ramp in place of two legs. Raised turns the left arm
// forward and up and moves the bow with it. Size scales everything about the ground point.
Model humanoid(const Figure& f) {
  Model m;
  if (!f.floating)
    for (double x : {-2.2, 2.2}) m.push_back(ellipsoid(x, 0, 7, 1.7, 1.7, 7, f.legs, -4));
  else
    m.push_back(ellipsoid(0, 0, 8, 2.5, 2.5, 7, f.body, -4));
  m.push_back(ellipsoid(0, 0, 18, 4.5, 3, 6, f.body));
  m.push_back(ellipsoid(0, 0, 27, 3, 3, 3.2, f.head, 2));
  m.push_back(ellipsoid(-6, f.raised ? 4 : 0, f.raised ? 21 : 17, 1.5, f.raised ? 5 : 1.5, f.raised ? 1.5 : 6, f.body, -2));
  m.push_back(ellipsoid(6, 0, 17, 1.5, 1.5, 6, f.body, -2));
  if (f.bow) m.push_back(box(-7, f.raised ? 9 : 2, f.raised ? 21 : 18, 0.6, f.raised ? 0.6 : 0.6, 8, kEarth, -6));
  for (Solid& s : m) s.x *= f.size, s.y *= f.size, s.z *= f.size, s.rx *= f.size, s.ry *= f.size, s.rz *= f.size;
  return m;
}
Model arrow(uint8_t head) {
  return {box(0, 0, 2, 0.6, 9, 0.6, kEarth, 4), box(0, 9.5, 2, 1.2, 1.5, 1.2, head, 6),
          box(0, -9, 2, 0.3, 2, 1.6, kWhite, 4)};
}
Model house() {
  Model m = {box(0, 0, 8, 12, 9, 8, kSand, 2), box(0, 9.2, 5, 2.5, 0.5, 5, kEarth, -8),
             box(-6, 9.2, 10, 2, 0.4, 2, kBlue, -6)};
  for (int k = 0; k < 5; ++k) m.push_back(box(0, 0, 17 + k * 2, 13 - k * 2.5, 10, 1, kFire, -6));
  return m;
}
Model stone(double height, uint8_t ramp) {
  const double r = 3 + height / 6;
  return {ellipsoid(0, 0, height / 2, r, r * 0.7, height / 2, ramp), ellipsoid(0.5, 0, height * 0.9, r * 0.7, r * 0.6, height * 0.15, ramp, 2)};
}
Model dolmen() {
  return {box(-8, 0, 8, 2.5, 2.5, 8, kGrey), box(8, 0, 8, 2.5, 2.5, 8, kGrey), box(0, 0, 17.5, 12, 3.5, 1.5, kGrey, 4)};
}

// Effects and small things, drawn flat.
SpriteImage glow(int size, uint8_t ramp, uint32_t seed, double fill = 1.0) {
  // The disc is brightest at its centre, and fill shrinks its radius. Example: d = 0 gives 31, and
  // d = fill gives 31 - 26 = 5. The edge wobbles by up to 0.15, chosen by a hash of 3-by-3 texel
  // cells and the seed.
  SpriteImage s{size, size, Bytes(size_t(size * size), 0)};
  const double r = size / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double dx = (x + 0.5 - r) / r, dy = (y + 0.5 - r) / r, d = std::sqrt(dx * dx + dy * dy);
      const double wobble = 0.15 * ((mix(uint32_t(x / 3 + seed), uint32_t(y / 3)) & 255) / 255.0);
      if (d > fill - wobble) continue;
      s.pixels[size_t(y * size + x)] = shade(ramp, std::clamp(31 - int(d * 26 / fill), 2, 31));
    }
  return s;
}
SpriteImage cloud(uint8_t ramp, int light) {
  SpriteImage s{48, 28, Bytes(48 * 28, 0)};
  for (int y = 0; y < 28; ++y)
    for (int x = 0; x < 48; ++x) {
      double best = 9;
      const double blobs[4][3] = {{14, 17, 10}, {25, 12, 12}, {35, 17, 10}, {24, 20, 10}};
      // The cloud is the union of four circular blobs, each given as centre x, centre y and
      // radius. The pixel takes its nearest blob's normalised distance, and it darkens by one step
      // for every four rows down.
      for (const auto& b : blobs) best = std::min(best, std::hypot((x - b[0]) / b[2], (y - b[1]) / b[2]));
      if (best < 1) s.pixels[size_t(y * 48 + x)] = shade(ramp, std::clamp(light + int((1 - best) * 8) - y / 4, 1, 31));
    }
  return s;
}
SpriteImage bolt(int frame) {
  SpriteImage s{16, 48, Bytes(16 * 48, 0)};
  int x = 8;
  for (int y = 0; y < 48; ++y) {
    // A random walk that may shift by -2..2 every four rows. The clamp to 2..13 keeps the
    // three-texel-wide line inside the 16 columns.
    x = std::clamp(x + int(mix(uint32_t(y / 4), uint32_t(frame)) % 5) - 2, 2, 13);
    for (int k = -1; k <= 1; ++k) s.pixels[size_t(y * 16 + x + k)] = k == 0 ? shade(kWhite, 31) : shade(kBlue, 28);
  }
  return s;
}
SpriteImage ring(uint8_t ramp) {
  SpriteImage s{40, 40, Bytes(1600, 0)};
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const double d = std::hypot(x - 19.5, y - 19.5);
      // Ring from radius 14 to 19, brightest at 16.5. Example: at d = 14.1 the shade is 31 -
      // int(2.4 * 8) = 12.
      if (d > 14 && d < 19) s.pixels[size_t(y * 40 + x)] = shade(ramp, 31 - int(std::abs(d - 16.5) * 8));
    }
  return s;
}
SpriteImage gem(uint8_t ramp) {
  SpriteImage s{16, 22, Bytes(16 * 22, 0)};
  for (int y = 0; y < 22; ++y)
    for (int x = 0; x < 16; ++x)
      if (std::abs(2 * x - 15) * 22 + std::abs(2 * y - 21) * 16 <= 16 * 22)
        s.pixels[size_t(y * 16 + x)] = shade(ramp, x < 8 ? 28 - y / 2 : 16 - y / 3);
  return s;
}
// A fire of tongues that flicker with the seed.
SpriteImage fire(int w, int h, uint32_t seed) {
  SpriteImage s{w, h, Bytes(size_t(w * h), 0)};
  for (int x = 0; x < w; ++x) {
    // centre is 1 at the middle column and 0 at the edges. Edge columns therefore get top = h and
    // draw nothing.
    const double centre = 1 - std::abs(x + 0.5 - w / 2.0) / (w / 2.0);
    const int top = int(h * (1 - centre * (0.55 + 0.45 * ((mix(uint32_t(x / 2), seed) & 255) / 255.0))));
    // Each tongue brightens downward from shade 12 at its tip, three steps per row, up to 31.
    for (int y = std::max(0, top); y < h; ++y) s.pixels[size_t(y * w + x)] = shade(kFire, std::clamp(12 + (y - top) * 3, 4, 31));
  }
  for (int x = 2; x < w - 2; ++x) s.pixels[size_t((h - 1) * w + x)] = shade(kEarth, 6);  // logs
  return s;
}
SpriteImage splash(int frame, int frames) {
  SpriteImage s{32, 40, Bytes(32 * 40, 0)};
  // rise follows half a sine wave and peaks mid-run. It is never zero at the first or last frame,
  // because frame + 1 runs over 1..frames.
  const double rise = std::sin(M_PI * (frame + 1) / (frames + 1));
  for (int k = 0; k < 9; ++k) {
    const double x0 = 16 + (k - 4) * 3.2 * (0.6 + rise * 0.6), height = 38 * rise * (1 - std::abs(k - 4) / 6.0);
    for (int y = 0; y < int(height); ++y)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = int(x0) + dx;
        // The top three texels of each of the nine jets are white. Below them, palette bytes kPool
        // + 5..7 are written directly, without going through shade.
        if (x >= 0 && x < 32) s.pixels[size_t((39 - y) * 32 + x)] = y > height - 3 ? shade(kWhite, 31) : uint8_t(kPool + 6 + dx);
      }
  }
  return s;
}

// --- the file's layout ------------------------------------------------------------------------
// A run of consecutive entries of one kind made as one group.
struct Set {
  // kind is the byte written to each entry's header; count is the length of the run starting at
  // entry first.
  int first, count, kind;
  std::function<SpriteImage(int)> art;  // by the entry's place in the run
};

SpriteImage views(const Model& m, int view, double step) { return render(m, view * step, extent_of(m)); }

// Kinds 17 (8 views, mirrored), 18 (16), 19 (5 of 180 degrees) and 20 (3).
Set viewed(int first, int kind, Model m) {
  // Views are taken at step intervals from 0 degrees. Kind 17 gives 0..157.5, kind 18 the full
  // circle up to 337.5, kind 19 0..180 in 45-degree steps, and kind 20 gives 0, 90 and 180.
  const int count = kind == 17 ? 8 : kind == 18 ? 16 : kind == 19 ? 5 : 3;
  const double step = kind == 19 ? 45 : kind == 20 ? 90 : 22.5;
  // The lambda holds its own copy of the model, so the model lives as long as the set's art
  // function.
  return {first, count, kind, [m, step](int i) { return views(m, i, step); }};
}
// A figure rising out of the ground over nine frames.
Set rising(int first, Model m) {
  return {first, 9, 9, [m](int i) {
            const Extent e = extent_of(m);
            // Frame 0 is sunk by 8/9 of the canvas height, and frame 8 stands fully out of the
            // ground. Every frame shares one extent, so the buried part is cut off.
            return render(m, 180, e, -(8 - i) * e.height / 9.0);
          }};
}
Set single(int first, int kind, std::function<SpriteImage()> art) {
  return {first, 1, kind, [art](int) { return art(); }};
}
Set model(int first, const Model& m, double angle = 200, int kind = 1) {
  return single(first, kind, [m, angle] { return render(m, angle, extent_of(m)); });
}
Set ball_of(int first, int size, uint8_t ramp, int kind = 21) {
  // The entry number seeds the wobble, so balls of the same size and ramp still differ.
  return single(first, kind, [=] { return glow(size, ramp, uint32_t(first)); });
}

const std::vector<Set>& sets() {
  // The table is built once, on the first call, and kept for the program's life; set_of scans it
  // in this order.
  static const std::vector<Set> all = [] {
    std::vector<Set> s;
    const int flyers[8] = {0, 470, 502, 462, 510, 494, 486, 478};  // FLYER1 .. FLYER8
    for (int p = 0; p < 8; ++p) s.push_back(viewed(flyers[p], 17, wizard_on_vorlan(kPlayerRamps[p])));
    const Figure archer{kGrass, kEarth, kSkin, 1, true}, shooting{kGrass, kEarth, kSkin, 1, true, true};
    s.push_back(viewed(8, 20, humanoid(archer)));
    s.push_back(viewed(11, 20, humanoid(shooting)));
    s.push_back(viewed(14, 17, bird(kSand, 1.2)));
    s.push_back(viewed(22, 17, serpent(kMagic)));
    s.push_back(viewed(30, 17, bird(kEarth)));
    s.push_back(viewed(38, 17, bird(kSand, 0.6)));
    s.push_back(viewed(46, 17, humanoid({kMagic, kMagic, kGrey})));
    s.push_back(viewed(54, 17, dragon(kFire, true)));
    s.push_back(viewed(62, 17, serpent(kEarth)));
    s.push_back(viewed(70, 17, serpent(kGrass)));
    s.push_back(viewed(78, 17, bird(kGrey, 0.8)));
    s.push_back(viewed(86, 17, humanoid({kGrass, kGrass, kGrass, 1.4})));
    // Sixteen frames: eight fire glows that grow from fill 0.3 at i = 0 toward full size, then
    // eight full-size grey glows.
    s.push_back({94, 16, 36, [](int i) { return glow(40, i < 8 ? kFire : kGrey, uint32_t(i), 0.3 + 0.7 * std::min(i, 8) / 8.0); }});
    s.push_back(ball_of(110, 32, kFire));
    s.push_back(ball_of(111, 20, kFire));
    s.push_back(ball_of(112, 20, kFire, 0));
    s.push_back(ball_of(113, 28, kWhite));
    s.push_back(ball_of(114, 28, kGrey));
    s.push_back(single(115, 21, [] { return gem(kBlue); }));
    s.push_back(single(116, 21, [] { return gem(kMagic); }));
    s.push_back(model(117, stone(10, kGrey)));
    s.push_back(ball_of(118, 20, kBlue));
    s.push_back(ball_of(119, 20, kMagic, 0));
    s.push_back(single(122, 21, [] { return cloud(kGrey, 22); }));
    s.push_back(single(123, 21, [] { return cloud(kGrey, 10); }));
    s.push_back(ball_of(124, 20, kGrass));
    s.push_back(ball_of(125, 20, kGrey));
    s.push_back(model(126, stone(10, kFire)));
    s.push_back(ball_of(127, 28, kGrey));
    s.push_back(ball_of(128, 20, kGrass, 0));
    s.push_back(ball_of(129, 12, kWhite));
    s.push_back(ball_of(130, 20, kEarth, 0));
    for (int k = 0; k < 8; ++k) s.push_back(single(131 + k, 21, [k] { return gem(kPlayerRamps[k]); }));
    s.push_back(ball_of(139, 20, kFire, 1));
    s.push_back(model(140, tree()));
    s.push_back(model(141, bare_tree(kEarth, -4)));
    s.push_back(single(142, 21, [] { return fire(24, 40, 1); }));
    for (int k = 0; k < 3; ++k) s.push_back(ball_of(143 + k, 16, kEarth, 21));
    s.push_back(model(146, stone(40, kGrey)));
    s.push_back(model(147, dolmen()));
    s.push_back(single(148, 21, [] { return ring(kBlue); }));
    s.push_back(model(149, house()));
    s.push_back(model(150, {box(0, 0, 8, 5, 1.5, 8, kGrey, 2), box(0, 0, 11, 8, 1.5, 1.5, kGrey, 2)}));
    s.push_back(single(151, 21, [] { return fire(20, 40, 7); }));
    s.push_back(model(152, palm_tree(1)));
    s.push_back(model(153, palm_tree(-1)));
    s.push_back(model(154, stone(16, kGrey)));
    s.push_back(model(155, stone(16, kEarth)));
    s.push_back(model(156, fir_tree()));
    for (int k = 0; k < 8; ++k) s.push_back(model(157 + k, balloon(kPlayerRamps[k]), 20));
    for (int k = 0; k < 8; ++k) s.push_back(model(165 + k, castle(kPlayerRamps[k]), 205));
    s.push_back(viewed(173, 17, crab(kFire)));
    s.push_back(viewed(181, 17, humanoid({kEarth, kEarth, kEarth, 1.5})));
    s.push_back(ball_of(191, 16, kPool));
    s.push_back(single(192, 21, [] { return ring(kFire); }));
    s.push_back(viewed(193, 19, arrow(kGrey)));
    s.push_back(viewed(198, 20, humanoid({kGrass, kGrass, kGrass, 1.4, false, true})));
    s.push_back(viewed(201, 17, humanoid({kMagic, kMagic, kSkin, 1.2, false, false, true})));
    const Figure skeleton{kWhite, kWhite, kWhite}, skeleton_shooting{kWhite, kWhite, kWhite, 1, true, true};
    s.push_back(viewed(209, 20, humanoid(skeleton)));
    s.push_back(viewed(212, 20, humanoid(skeleton_shooting)));
    s.push_back(viewed(215, 19, arrow(kFire)));
    s.push_back(viewed(220, 17, dragon(kGrass, false)));
    s.push_back(ball_of(228, 12, kSand, 1));
    s.push_back(viewed(229, 20, humanoid(shooting)));
    s.push_back(viewed(232, 17, dragon(kMagic, true)));
    Model emu = bird(kEarth, 1, false);
    for (double x : {-2.5, 2.5}) emu.push_back(ellipsoid(x, 0, 3, 1, 1, 6, kSand, -4));
    for (Solid& o : emu) o.z += 6;
    emu.push_back(ellipsoid(0, 1, 26, 3, 3, 5, kFire));
    emu.push_back(ellipsoid(0, 1.5, 33, 2.4, 2.4, 2.4, kSkin, 2));
    s.push_back(viewed(240, 17, emu));
    s.push_back(viewed(248, 20, humanoid({kSand, kEarth, kSkin})));
    s.push_back(viewed(251, 20, humanoid({kMagic, kMagic, kSkin, 1, false, false, true})));
    s.push_back(viewed(254, 20, humanoid({kFire, kEarth, kSkin})));
    s.push_back(viewed(257, 20, humanoid({kEarth, kGrey, kSkin})));
    s.push_back(ball_of(260, 20, kMagic));
    s.push_back(single(261, 1, [] { return fire(32, 24, 3); }));
    s.push_back(ball_of(262, 24, kEarth));
    s.push_back(single(263, 21, [] { return ring(kMagic); }));
    s.push_back(ball_of(264, 16, kSand));
    s.push_back(ball_of(265, 16, kMagic));
    s.push_back(ball_of(266, 16, kPool));
    s.push_back({267, 3, 23, [](int i) { return bolt(i); }});
    s.push_back(viewed(270, 20, dragon(kWhite, false)));
    s.push_back(viewed(273, 20, humanoid({kBlue, kEarth, kSkin, 0.7})));
    s.push_back(single(276, 21, [] { return fire(16, 32, 5); }));
    s.push_back({277, 9, 29, [](int i) { return glow(24, kWhite, uint32_t(i), 0.2 + i * 0.1); }});
    s.push_back(single(286, 21, [] { return ring(kWhite); }));
    s.push_back(viewed(287, 20, humanoid({kGrey, kGrey, kSkin})));
    s.push_back(rising(290, humanoid(skeleton)));
    s.push_back(model(299, bare_tree(kGrey, -10)));
    s.push_back(model(300, bare_tree(kGrey, -14)));
    // The art's image supplies only the entry's size. sample_tmap_entry redraws all of this
    // entry's frames from kSeeds.
    s.push_back(single(301, 1, [] { return fire(24, 20, 11); }));  // animated, below
    s.push_back(viewed(302, 20, humanoid({kGrass, kEarth, kSkin})));
    s.push_back(viewed(305, 20, humanoid({kEarth, kEarth, kSkin})));
    s.push_back(viewed(308, 18, humanoid({kGrey, kGrey, kGrey})));
    s.push_back({325, 11, 31, [](int i) { return splash(i, 11); }});
    s.push_back(model(336, humanoid(skeleton)));
    // Each of the eight runs of 15 entries holds three standing views, three aiming views and a
    // nine-frame rise.
    for (int k = 0; k < 8; ++k) {
      const Figure bones{kWhite, kGrey, kWhite, 1, true}, aiming{kWhite, kGrey, kWhite, 1, true, true};
      s.push_back(viewed(337 + 15 * k, 20, humanoid(bones)));
      s.push_back(viewed(340 + 15 * k, 20, humanoid(aiming)));
      s.push_back(rising(343 + 15 * k, humanoid(bones)));
    }
    s.push_back(model(457, stone(40, kMagic)));
    s.push_back(viewed(458, 20, humanoid({kBlue, kEarth, kSkin})));
    s.push_back(ball_of(461, 32, kWhite));
    s.push_back(single(518, 21, [] { return gem(kFire); }));
    s.push_back(ball_of(519, 16, kWhite));
    // A seven-frame run of fires that grow by 2 texels wide and 3 high per frame, starting at 16
    // by 20.
    s.push_back({520, 7, 27, [](int i) { return fire(16 + i * 2, 20 + i * 3, uint32_t(i)); }});
    s.push_back(ball_of(527, 16, kGrey));
    s.push_back(ball_of(528, 16, kSand));
    return s;
  }();
  return all;
}

// The run entry n belongs to, or null.
const Set* set_of(int n) {
  // A linear scan that returns the first run containing n.
  for (const Set& s : sets())
    if (n >= s.first && n < s.first + s.count) return &s;
  return nullptr;
}

// The old sample's ball with a band, for the entries no thing names.
SpriteImage filler(int n) {
  // The size is 16..32, because (n * 11) % 17 lies in 0..16; the ramp steps by 32 from kGrass
  // across six values of n.
  return glow(16 + (n * 11) % 17, uint8_t(kGrass + 32 * (n % 6)), uint32_t(n));
}

constexpr int kAnimatedEntry = 301;  // the campfire: three delta frames
constexpr uint32_t kSeeds[3] = {11, 12, 13};

// Little-endian writers; le32 writes the low half first.
void le16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void le32(Bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}

// A word-run delta frame taking an image of even width from `from` to `to`.
Bytes delta_frame(const Bytes& from, const Bytes& to, int width, int height) {
  Bytes chunk;
  le16(chunk, 0);  // lines, filled in below
  int lines = 0, skipped = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* a = &from[size_t(y * width)];
    const uint8_t* b = &to[size_t(y * width)];
    if (std::equal(a, a + width, b)) {
      ++skipped;
      continue;
    }
    if (skipped) le16(chunk, uint16_t(-skipped));
    skipped = 0;
    Bytes packets;
    int count = 0, x = 0;
    for (int p = 0; p < width / 2;) {
      if (a[2 * p] == b[2 * p] && a[2 * p + 1] == b[2 * p + 1]) {
        ++p;
        continue;
      }
      int run = 0;
      // A run ends at the first unchanged word, at the row's end, or at 127 words, so the count
      // byte stays below 128.
      while (p + run < width / 2 && run < 127 && (a[2 * (p + run)] != b[2 * (p + run)] || a[2 * (p + run) + 1] != b[2 * (p + run) + 1]))
        ++run;
      packets.push_back(uint8_t(2 * p - x));  // widths stay below 256
      packets.push_back(uint8_t(run));
      packets.insert(packets.end(), b + 2 * p, b + 2 * (p + run));
      x = 2 * (p + run);
      p += run;
      ++count;
    }
    le16(chunk, uint32_t(count));
    chunk.insert(chunk.end(), packets.begin(), packets.end());
    ++lines;
  }
  // The line count is patched into the placeholder word once every row has been seen.
  chunk[0] = uint8_t(lines);
  chunk[1] = uint8_t(lines >> 8);
  Bytes f;
  // The frame header is 16 bytes: the total size, the 0xF1FA tag, one chunk and eight zero bytes.
  // It is followed by a 6-byte chunk header (the chunk's size and type 7) and then the chunk data.
  le32(f, uint32_t(16 + 6 + chunk.size()));
  le16(f, 0xF1FA);
  le16(f, 1);
  f.insert(f.end(), 8, 0);
  le32(f, uint32_t(6 + chunk.size()));
  le16(f, 7);
  f.insert(f.end(), chunk.begin(), chunk.end());
  return f;
}

}  // namespace

uint16_t sample_tmap_group(int n) {
  // An entry's group is the first entry of its run; an entry outside every run is its own group.
  const Set* s = set_of(n);
  return uint16_t(s ? s->first : n);
}

std::vector<uint8_t> sample_tmap_entry(int n) {
  const Set* set = set_of(n);
  SpriteImage img = set ? set->art(n - set->first) : filler(n);
  const bool animated = n == kAnimatedEntry;
  // Entry layout: an animated flag byte, a kind byte (1 for filler entries), width and height as
  // 16-bit words, then the pixels.
  Bytes e;
  e.push_back(animated ? 1 : 0);
  e.push_back(uint8_t(set ? set->kind : 1));
  le16(e, uint32_t(img.width));
  le16(e, uint32_t(img.height));
  if (!animated) {
    e.insert(e.end(), img.pixels.begin(), img.pixels.end());
    return e;
  }
  // The image is the last frame; the deltas go to the first, second and
  // third (the last again), so that the chain starts over where it ends.
  std::vector<Bytes> frames;
  for (uint32_t seed : kSeeds) frames.push_back(fire(img.width, img.height, seed).pixels);
  e.insert(e.end(), frames[2].begin(), frames[2].end());
  // After the base image come a frame count of 3 and four zero bytes, followed by the three delta
  // frames.
  le16(e, 3);
  e.insert(e.end(), 4, 0);
  for (int k = 0; k < 3; ++k) {
    // k = 0 goes from frame 2 to frame 0, k = 1 from frame 0 to frame 1, and k = 2 from frame 1
    // back to frame 2, which is the stored image.
    const Bytes d = delta_frame(frames[size_t((k + 2) % 3)], frames[size_t(k)], img.width, img.height);
    e.insert(e.end(), d.begin(), d.end());
  }
  return e;
}

void sample_tmap_files(std::vector<uint8_t>* dat, std::vector<uint8_t>* tab) {
  dat->clear();
  tab->clear();
  // Each entry adds a 10-byte row to the .tab: its unpacked size, its offset in the .dat and its
  // group. A final row of size 0, the .dat's total size and the entry count closes the table.
  for (int n = 0; n < kSampleTmapEntries; ++n) {
    const Bytes entry = sample_tmap_entry(n);
    // Packed where that is smaller and unpacks in place within the block
    // the texture cache gives the entry (its size + 10, rounded to 4).
    const size_t block = (entry.size() + 10 + 3) & ~size_t(3);
    Bytes stored = rnc_pack(entry);
    // The raw entry is stored if the packer returns nothing, saves no bytes, or if the unpacked
    // size plus the packed data's byte at offset 16 would not fit in the block.
    if (stored.empty() || stored.size() >= entry.size() || entry.size() + stored[16] > block) stored = entry;
    le32(*tab, uint32_t(entry.size()));
    le32(*tab, uint32_t(dat->size()));
    le16(*tab, sample_tmap_group(n));
    dat->insert(dat->end(), stored.begin(), stored.end());
  }
  le32(*tab, 0);
  le32(*tab, uint32_t(dat->size()));
  le16(*tab, kSampleTmapEntries);
}
