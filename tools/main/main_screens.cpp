#include "tools/main/main_screens.h"

#include "tools/fonts.h"
#include "tools/formats/flic_writer.h"
#include "tools/formats/little_endian.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace sample_ramp;

uint8_t shade(uint8_t ramp, int s) { return sample_shade(ramp, s); }

// Smooth noise in 0..255, cells of `cell` pixels, wrapping across at `wrap_x`.
int noise(int x, int y, int cell, int wrap_x, uint32_t seed) {
  const int cells_x = std::max(1, wrap_x / cell);
  const int cx = x / cell, cy = y / cell, fx = x % cell, fy = y % cell;
  auto corner = [&](int i, int j) {
    return int(sample_hash(uint32_t((cx + i) % cells_x), uint32_t(cy + j), seed) & 255);
  };
  const int top = corner(0, 0) * (cell - fx) + corner(1, 0) * fx;
  const int bottom = corner(0, 1) * (cell - fx) + corner(1, 1) * fx;
  return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

// --- shapes ----------------------------------------------------------------------------------------
// A raised frame: light top and left edges, dark bottom and right ones.
void bevel(Canvas& c, int x, int y, int width, int height, uint8_t light, uint8_t dark) {
  for (int i = x; i < x + width; ++i) c.put(i, y, light), c.put(i, y + height - 1, dark);
  for (int j = y; j < y + height; ++j) c.put(x, j, light), c.put(x + width - 1, j, dark);
}

void ellipse(Canvas& c, double cx, double cy, double rx, double ry, uint8_t colour) {
  for (int y = int(cy - ry) - 1; y <= int(cy + ry) + 1; ++y)
    for (int x = int(cx - rx) - 1; x <= int(cx + rx) + 1; ++x) {
      double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
      if (u * u + v * v <= 1) c.put(x, y, colour);
    }
}

void line(Canvas& c, double x0, double y0, double x1, double y1, double thickness, uint8_t colour) {
  const int steps = int(std::max(std::abs(x1 - x0), std::abs(y1 - y0)) * 2) + 1;
  for (int s = 0; s <= steps; ++s) {
    double t = double(s) / steps;
    c.disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, thickness / 2, colour);
  }
}

// Our 3 x 5 letters at `scale`, 4 * scale apart; the colour of each pixel by
// its row within the letter (0 .. 5 * scale - 1).
template <class Colour>
void letters(Canvas& c, int x, int y, const std::string& text, int scale, Colour colour) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char* const* g = sample_glyph(text[i]);
    for (int gy = 0; gy < 5 * scale; ++gy)
      for (int gx = 0; gx < 3 * scale; ++gx)
        if (g[gy / scale][gx / scale] == '#') c.put(x + int(i) * 4 * scale + gx, y + gy, colour(gy));
  }
}

int letters_width(const std::string& text, int scale) { return int(text.size()) * 4 * scale - scale; }

// Letters with a one-pixel ring of `ring` around them.
template <class Colour>
void outlined(Canvas& c, int x, int y, const std::string& text, int scale, uint8_t ring, Colour colour) {
  Canvas mask(c.width, c.height, 0);
  letters(mask, x, y, text, scale, [](int) { return uint8_t(1); });
  for (int j = 0; j < c.height; ++j)
    for (int i = 0; i < c.width; ++i) {
      if (mask.at(i, j)) continue;
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) near |= mask.at(i + dx, j + dy) != 0;
      if (near) c.put(i, j, ring);
    }
  letters(c, x, y, text, scale, colour);
}

auto flat(uint8_t c) {
  return [c](int) { return c; };
}

// Fire letters, light at the top and deep at the bottom.
auto fire(int scale) {
  return [scale](int row) { return shade(kFire, 31 - row * 14 / (5 * scale)); };
}

SpriteImage blank_sprite() { return Canvas(1, 1, 0); }

// A text sprite: the lines centred, outlined, `scale` letters.
SpriteImage text_sprite(const std::vector<std::string>& lines, int scale, uint8_t ink, uint8_t ring) {
  int width = 0;
  for (const std::string& l : lines) width = std::max(width, letters_width(l, scale));
  const int line_height = 6 * scale + 1;
  Canvas c(width + 2, int(lines.size()) * line_height + 1, 0);
  for (size_t i = 0; i < lines.size(); ++i)
    outlined(c, 1 + (width - letters_width(lines[i], scale)) / 2, 1 + int(i) * line_height, lines[i], scale, ring,
             flat(ink));
  return c;
}

// --- fonts ---------------------------------------------------------------------------------
// Row 0 and the glyphs of codes 32..126: the letter at (1, 1), a ring of
// outline around it and `extra` clear rows below; every glyph one width, so
// that columns of text line up, but a narrow space may be asked for.
std::vector<SpriteImage> font(int scale, int extra, bool full_colour, bool narrow_space = false) {
  const int w = 3 * scale + 2, h = 5 * scale + 2 + extra;
  std::vector<SpriteImage> rows;
  for (int c = 31; c <= 126; ++c) {
    Canvas g(c == 32 && narrow_space ? w - 2 : w, h, 0);
    if (c > 32) {
      Canvas ink(w, h, 0);
      letters(ink, 1, 1, std::string(1, char(c)), scale, flat(1));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          if (ink.at(x, y)) {
            g.put(x, y, full_colour ? fire(scale)(y - 1) : uint8_t(1));
            continue;
          }
          bool near = false;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) near |= ink.at(x + dx, y + dy) != 0;
          if (near) g.put(x, y, full_colour ? shade(kEarth, 1) : uint8_t(2));
        }
    }
    rows.push_back(g);
  }
  return rows;
}

// --- pointers ------------------------------------------------------------------------------
SpriteImage arrow(uint8_t fill) {
  Canvas c(11, 16, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x <= y && x < 11; ++x) {
      bool inside = y < 12 || (x < 16 - y && x < 5);
      if (!inside) continue;
      bool edge = x == 0 || x == y || y == 11 || (y >= 12 && x == 4);
      c.put(x, y, edge ? shade(kGrey, 2) : fill);
    }
  return c;
}

// --- the sound set-up screen -----------------------------------------------------------------
constexpr int kListLeft = 56, kListTop = 64, kListWidth = 90;

// A stone wall: greys with a little noise, in blocks.
uint8_t stone(int x, int y, uint32_t seed) {
  const int n = noise(x, y, 8, 320, seed);
  const bool joint = (y % 16 == 0) || ((x + (y / 16) * 12) % 24 == 0);
  return joint ? shade(kGrey, 3) : shade(kGrey, 7 + n / 40);
}

uint8_t parchment(int x, int y) { return shade(kSand, 25 + noise(x, y, 6, 320, 31) / 60); }

std::vector<uint8_t> setup_picture() {
  Canvas c(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) c.put(x, y, stone(x, y, 21));
  // The title band.
  c.fill(0, 0, 320, 28, shade(kBlue, 4));
  bevel(c, 0, 0, 320, 28, shade(kBlue, 12), shade(kBlue, 1));
  const std::string title = "SOUND AND CONTROLS";
  outlined(c, (320 - letters_width(title, 2)) / 2, 9, title, 2, shade(kEarth, 1), fire(2));
  // The choices: a sheet of parchment with the question above the list.
  c.fill(48, 38, 108, 112, shade(kEarth, 6));
  for (int y = 40; y < 148; ++y)
    for (int x = 50; x < 154; ++x) c.put(x, y, parchment(x, y));
  bevel(c, 48, 38, 108, 112, shade(kEarth, 14), shade(kEarth, 2));
  c.fill(kListLeft - 2, kListTop - 4, kListWidth + 4, 1, shade(kEarth, 12));  // the rule above the list
  // The pointing device: a framed window onto a dark sky.
  c.fill(168, 39, 100, 112, shade(kEarth, 6));
  for (int y = 41; y < 149; ++y)
    for (int x = 170; x < 266; ++x) c.put(x, y, shade(kBlue, 2 + (y - 41) / 14));
  bevel(c, 168, 39, 100, 112, shade(kEarth, 14), shade(kEarth, 2));
  const std::string change = "CLICK TO CHANGE";
  outlined(c, 218 - letters_width(change, 1) / 2, 155, change, 1, shade(kGrey, 1), flat(shade(kSand, 28)));
  const std::string hint = "CLICK A LINE TO CHOOSE IT";
  outlined(c, 102 - letters_width(hint, 1) / 2, 155, hint, 1, shade(kGrey, 1), flat(shade(kSand, 28)));
  const std::string leave = "ESC LEAVES AS IT IS";
  outlined(c, 160 - letters_width(leave, 1) / 2, 186, leave, 1, shade(kGrey, 1), flat(shade(kGrey, 24)));
  return c.pixels;
}

// A joystick in a picture: a base, a stick leaning as given, a ball and a
// fire button. Four axes add a throttle wheel.
void draw_stick(Canvas& c, double cx, double base_y, bool round_base, double lean, bool four_axes) {
  if (round_base) {
    ellipse(c, cx, base_y, 22, 9, shade(kGrey, 4));
    ellipse(c, cx, base_y - 2, 20, 7, shade(kGrey, 9));
  } else {
    c.fill(int(cx) - 22, int(base_y) - 8, 44, 16, shade(kGrey, 5));
    bevel(c, int(cx) - 22, int(base_y) - 8, 44, 16, shade(kGrey, 12), shade(kGrey, 2));
  }
  const double top_x = cx + lean, top_y = base_y - 36;
  line(c, cx, base_y - 4, top_x, top_y, 4, shade(kGrey, 14));
  c.disc(top_x, top_y - 3, 6, shade(kFire, 12));
  c.disc(top_x - 2, top_y - 5, 2, shade(kFire, 28));
  c.disc(cx - 14, base_y - 3, 3, shade(kFire, 16));
  if (four_axes) {
    c.fill(int(cx) + 12, int(base_y) - 14, 6, 10, shade(kGrey, 3));
    for (int k = 0; k < 4; ++k) c.fill(int(cx) + 12, int(base_y) - 13 + k * 3, 6, 1, shade(kGrey, 16));
  }
}

void draw_headset(Canvas& c, double cx, double y) {
  ellipse(c, cx, y, 26, 10, shade(kGrey, 4));
  ellipse(c, cx - 11, y + 1, 9, 6, shade(kMagic, 14));
  ellipse(c, cx + 11, y + 1, 9, 6, shade(kMagic, 14));
  c.disc(cx - 14, y - 1, 2, shade(kMagic, 28));
  c.disc(cx + 8, y - 1, 2, shade(kMagic, 28));
  line(c, cx - 26, y - 2, cx - 20, y - 14, 2, shade(kGrey, 8));
  line(c, cx + 26, y - 2, cx + 20, y - 14, 2, shade(kGrey, 8));
  line(c, cx - 20, y - 14, cx + 20, y - 14, 2, shade(kGrey, 8));
}

void draw_mouse(Canvas& c, double cx, double cy) {
  line(c, cx, cy - 30, cx + 4, cy - 44, 2, shade(kGrey, 10));
  line(c, cx + 4, cy - 44, cx - 6, cy - 56, 2, shade(kGrey, 10));
  ellipse(c, cx, cy, 20, 30, shade(kGrey, 6));
  ellipse(c, cx, cy, 18, 28, shade(kGrey, 18));
  ellipse(c, cx - 4, cy + 6, 9, 14, shade(kGrey, 22));
  c.fill(int(cx) - 18, int(cy) - 10, 36, 1, shade(kGrey, 6));
  c.fill(int(cx), int(cy) - 28, 1, 18, shade(kGrey, 6));
}

// A controller picture of a width and height, with its caption below.
SpriteImage controller_picture(int w, int h, int kind, bool headset, const std::vector<std::string>& caption) {
  Canvas c(w, h, 0);
  const double cx = w / 2.0;
  const double base_y = h - 8.0 * double(caption.size()) - 14;
  if (headset) draw_headset(c, cx, 16);
  switch (kind) {
    case 0: draw_mouse(c, cx, base_y - 26); break;
    case 1: draw_stick(c, cx, base_y, false, 0, false); break;
    case 2: draw_stick(c, cx, base_y, true, 8, false); break;
    default: draw_stick(c, cx, base_y, true, -6, true); break;
  }
  for (size_t i = 0; i < caption.size(); ++i) {
    const int y = h - 8 * int(caption.size() - i) + 1;
    outlined(c, int(cx) - letters_width(caption[i], 1) / 2, y, caption[i], 1, shade(kGrey, 1), flat(shade(kSand, 30)));
  }
  return c;
}

// The finish button: a green plate with "OK" and an arrow out.
SpriteImage finish_button() {
  Canvas c(26, 36, 0);
  c.fill(0, 0, 26, 36, shade(kGrass, 12));
  bevel(c, 0, 0, 26, 36, shade(kGrass, 26), shade(kGrass, 3));
  bevel(c, 1, 1, 24, 34, shade(kGrass, 20), shade(kGrass, 6));
  outlined(c, 13 - letters_width("OK", 2) / 2, 6, "OK", 2, shade(kGrass, 2), flat(shade(kWhite, 3)));
  line(c, 6, 26, 18, 26, 2, shade(kWhite, 3));
  line(c, 14, 22, 19, 26, 2, shade(kWhite, 3));
  line(c, 14, 30, 19, 26, 2, shade(kWhite, 3));
  return c;
}

// The controller pictures stand centred in the window of the set-up screen.
SpriteImage centred_picture(int x, int y, int kind, bool headset, const std::vector<std::string>& caption) {
  const int w = std::min(2 * (217 - x), 264 - x), h = std::min(2 * (95 - y), 147 - y);
  return controller_picture(w & ~1, h, kind, headset, caption);
}

std::vector<SpriteImage> setup_sprites() {
  const uint8_t ink = shade(kWhite, 3), ring = shade(kGrey, 1);
  std::vector<SpriteImage> s(12, blank_sprite());
  s[9] = centred_picture(177, 48, 0, false, {"MOUSE"});
  s[7] = centred_picture(180, 49, 1, false, {"DIGITAL", "JOYSTICK"});
  s[2] = centred_picture(186, 49, 2, false, {"ANALOGUE", "JOYSTICK"});
  s[3] = centred_picture(192, 45, 3, false, {"FOUR AXES"});
  s[1] = centred_picture(177, 49, 2, true, {"JOYSTICK", "AND HEADSET"});
  s[4] = centred_picture(183, 42, 3, true, {"FOUR AXES", "AND HEADSET"});
  s[8] = centred_picture(180, 39, 1, true, {"DIGITAL STICK", "AND HEADSET"});
  s[10] = text_sprite({"PUSH THE STICK TO THE", "TOP LEFT AND PRESS FIRE"}, 1, ink, ring);
  s[5] = text_sprite({"PUSH THE STICK TO THE", "BOTTOM RIGHT, PRESS FIRE"}, 1, ink, ring);
  s[6] = text_sprite({"LET THE STICK GO TO ITS", "CENTRE AND PRESS FIRE"}, 1, ink, ring);
  s[11] = finish_button();
  return s;
}

// --- the main menu ---------------------------------------------------------------------------
const ScreenRect kItemRects[12] = {
    {0, 0, 0, 0},
    {14, 96, 132, 16},   // 1 new game
    {14, 134, 132, 16},  // 2 the player's name
    {14, 153, 132, 16},  // 3 network game
    {14, 172, 132, 16},  // 4 quit
    {0, 0, 0, 0},        // 5..10: the slot rows
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {14, 115, 132, 16},  // 11 continue
};
const char* const kItemLabels[12] = {"", "NEW GAME", "YOUR NAME", "NETWORK", "QUIT", "", "", "", "", "", "", "CONTINUE"};
const ScreenRect kSlotWindows[6] = {
    {170, 0, 150, 36}, {161, 37, 159, 35}, {191, 73, 129, 32}, {172, 104, 148, 27}, {186, 133, 134, 31}, {173, 165, 147, 28},
};
constexpr int kGlobeX = 50, kGlobeY = 30, kGlobeSize = 60;
constexpr int kTimerX = 128, kTimerY = 116, kTimerW = 12, kTimerH = 14;
constexpr double kPi = 3.14159265358979323846;

// A night sky with stars: the menu's and the cards' background.
uint8_t night_sky(int x, int y, uint32_t seed) {
  const uint32_t h = sample_hash(uint32_t(x), uint32_t(y), seed);
  if (h % 173 == 0) return shade(kWhite, int(h >> 8) % 32);
  if (h % 97 == 0) return shade(kBlue, 14);
  return shade(kBlue, std::min(31, y / 14));
}

// The slot row (0..5) at a pixel, -1 none; rows that meet leave a gap.
int slot_row_at(int x, int y) {
  for (int r = 5; r >= 0; --r) {
    const ScreenRect& w = kSlotWindows[r];
    if (x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height) return r;
  }
  return -1;
}

uint8_t menu_background(int x, int y) { return night_sky(x, y, 5); }

struct GlobePixel {
  bool on;
  uint8_t colour;
};

GlobePixel globe_pixel(int x, int y, double turn) {
  const double r = kGlobeSize / 2.0 - 1;
  const double dx = (x + 0.5 - (kGlobeX + kGlobeSize / 2.0)) / r, dy = (y + 0.5 - (kGlobeY + kGlobeSize / 2.0)) / r;
  const double d2 = dx * dx + dy * dy;
  if (d2 > 1) return {false, 0};
  const double dz = std::sqrt(1 - d2);
  const double light = std::max(0.0, (-0.5 * dx - 0.55 * dy + 0.67 * dz)) * 0.85 + 0.15;
  double lon = std::atan2(dx, dz) + turn;
  lon = std::fmod(lon + 4 * kPi, 2 * kPi);
  const double lat = std::asin(std::clamp(dy, -1.0, 1.0));
  const int u = int(lon / (2 * kPi) * 128), v = int((lat + kPi / 2) / kPi * 64);
  const int land = (noise(u, v, 16, 128, 11) * 2 + noise(u, v, 8, 128, 12)) / 3;
  const int s = int(light * 31);
  if (std::abs(lat) > 1.25) return {true, shade(kGrey, 10 + s * 2 / 3)};
  if (land > 140) return {true, land > 175 ? shade(kEarth, 4 + s * 5 / 6) : shade(kGrass, 3 + s * 5 / 6)};
  return {true, shade(kBlue, 2 + s * 5 / 6)};
}

uint8_t hourglass_pixel(int x, int y, int frame, uint8_t behind) {
  // x 0..11, y 0..13: two glass bulbs meeting at the waist, sand falling.
  const int half = kTimerW / 2;
  const int from_middle = std::abs(y - kTimerH / 2);
  const int reach = 1 + from_middle * (half - 1) / (kTimerH / 2);
  if (y == 0 || y == kTimerH - 1) return shade(kEarth, 10);
  const int dist = std::abs(2 * x + 1 - kTimerW) / 2;
  if (dist > reach) return behind;
  if (dist == reach) return shade(kGrey, 20);
  // Sand: the top bulb empties, the bottom one fills, frame by frame.
  const bool top = y < kTimerH / 2;
  const int level = frame;  // 0 full top, 1 half, 2 full bottom
  if (top && y >= 1 + level * 3) return shade(kSand, 24);
  if (!top && y >= kTimerH - 1 - level * 3) return shade(kSand, 24);
  if (!top && x == half - 1 && level < 2) return shade(kSand, 24);
  return shade(kBlue, 20);
}

uint8_t button_body(int x, int y) { return shade(kEarth, 8 + noise(x, y, 4, 320, 41) / 64); }

Canvas menu_canvas() {
  Canvas c(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) c.put(x, y, menu_background(x, y));
  const std::string title = "VORLAN";
  outlined(c, 80 - letters_width(title, 3) / 2, 6, title, 3, shade(kEarth, 1), fire(3));
  for (int y = kGlobeY; y < kGlobeY + kGlobeSize; ++y)
    for (int x = kGlobeX; x < kGlobeX + kGlobeSize; ++x)
      if (GlobePixel g = globe_pixel(x, y, 0); g.on) c.put(x, y, g.colour);
  for (int item : {1, 11, 2, 3, 4}) {
    const ScreenRect& r = kItemRects[item];
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) c.put(x, y, button_body(x, y));
    bevel(c, r.x, r.y, r.width, r.height, shade(kEarth, 20), shade(kEarth, 2));
    const std::string label = kItemLabels[item];
    outlined(c, r.x + (r.width - letters_width(label, 2)) / 2, r.y + 3, label, 2, shade(kEarth, 1),
             flat(shade(kSand, 29)));
  }
  // The timer stands in the continue button.
  for (int y = 0; y < kTimerH; ++y)
    for (int x = 0; x < kTimerW; ++x)
      c.put(kTimerX + x, kTimerY + y, hourglass_pixel(x, y, 0, c.at(kTimerX + x, kTimerY + y)));
  // The list rows: dark stone tablets.
  for (int r = 0; r < 6; ++r) {
    const ScreenRect& w = kSlotWindows[r];
    for (int y = w.y; y < w.y + w.height; ++y)
      for (int x = w.x; x < w.x + w.width; ++x)
        if (slot_row_at(x, y) == r) c.put(x, y, shade(kGrey, 5 + noise(x, y, 6, 320, 50 + uint32_t(r)) / 64));
    bevel(c, w.x, w.y, w.width, w.height, shade(kGrey, 16), shade(kGrey, 1));
  }
  return c;
}

// --- in-memory animations -------------------------------------------------------------------
// One frame that writes a whole box of 320-pixel lines: a word-run delta
// chunk skipping to the box's first line, one packet of pixel pairs a line.
std::vector<uint8_t> box_frame(int left, int top, int width, int height, const std::vector<uint8_t>& pixels) {
  FlicChunk delta{7, {}};
  std::vector<uint8_t>& body = delta.body;
  tools::put16(body, uint32_t(height));
  if (top > 0) tools::put16(body, uint32_t(uint16_t(-top)));
  for (int y = 0; y < height; ++y) {
    tools::put16(body, 1);
    body.push_back(uint8_t(left));
    body.push_back(uint8_t(width / 2));
    body.insert(body.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
  }
  return flic_frame({delta}, 320, 200);
}

std::vector<uint8_t> animation(const std::vector<std::vector<uint8_t>>& frames) { return flic_file(frames, 320, 200); }

// --- the dialogs' scroll ---------------------------------------------------------------------
// A parchment scroll unrolling sideways from its two rods; colour 0 is
// where the picture under the dialog shows through.
constexpr int kScrollFrames = 16, kScrollTop = 64, kScrollBottom = 128, kScrollHalf = 108;

std::vector<uint8_t> scroll_frame(int f) {
  Canvas c(320, 200, 0);
  const int half = 6 + (kScrollHalf - 6) * f / (kScrollFrames - 1);
  const int left = 160 - half, right = 160 + half;
  for (int y = kScrollTop; y < kScrollBottom; ++y)
    for (int x = left; x < right; ++x) {
      uint8_t p = parchment(x, y);
      if (y < kScrollTop + 2 || y >= kScrollBottom - 2) p = shade(kSand, 14);  // the sheet's edges
      c.put(x, y, p);
    }
  // The rods: wooden cylinders a little taller than the sheet, lit from the left.
  for (int rod_x : {left - 6, right}) {
    for (int y = kScrollTop - 5; y < kScrollBottom + 5; ++y)
      for (int i = 0; i < 7; ++i) c.put(rod_x + i, y, shade(kEarth, 22 - std::abs(i - 2) * 5));
    for (int i = 1; i < 6; ++i) {
      c.put(rod_x + i, kScrollTop - 6, shade(kFire, 20));
      c.put(rod_x + i, kScrollBottom + 5, shade(kFire, 20));
    }
  }
  return c.pixels;
}

// --- the results and the demonstration information --------------------------------------------
// The results: a stone panel under a title band, the lines' places lit as
// shallow grooves so the eye finds them (the texts are drawn by the game).
std::vector<uint8_t> results_picture() {
  Canvas c(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) c.put(x, y, night_sky(x, y, 13));
  for (int y = 0; y < 24; ++y)
    for (int x = 8; x < 312; ++x) c.put(x, y, parchment(x, y));
  bevel(c, 8, 0, 304, 24, shade(kSand, 31), shade(kSand, 10));
  for (int y = 34; y < 158; ++y)
    for (int x = 10; x < 310; ++x) c.put(x, y, stone(x, y, 23));
  bevel(c, 10, 34, 300, 124, shade(kGrey, 20), shade(kGrey, 1));
  for (int line = 0; line < 6; ++line) {
    const int y = 38 + line * 20;
    c.fill(16, y, 288, 16, shade(kGrey, 3));
    bevel(c, 16, y, 288, 16, shade(kGrey, 1), shade(kGrey, 12));
  }
  // Mana balls along the foot of the panel.
  for (int k = 0; k < 9; ++k) c.disc(40 + k * 30, 178, 6, shade(kMagic, 18 + (k % 3) * 4));
  return c.pixels;
}

// The demonstration information: two lines of our own between the logo rows.
std::vector<uint8_t> demo_picture() {
  Canvas c(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) c.put(x, y, night_sky(x, y, 17));
  const std::vector<std::string> lines = {"THIS DEMONSTRATION HOLDS", "THE FIRST LANDS OF VORLAN.",
                                          "THE WHOLE GAME HAS FIFTY."};
  for (size_t i = 0; i < lines.size(); ++i)
    outlined(c, (320 - letters_width(lines[i], 2)) / 2, 58 + int(i) * 12, lines[i], 2, shade(kEarth, 1),
             flat(shade(kSand, 30)));
  const std::string made = "MADE BY";
  outlined(c, (320 - letters_width(made, 1)) / 2, 94, made, 1, shade(kEarth, 1), flat(shade(kGrey, 20)));
  return c.pixels;
}

// Rows 1 and 2: the makers' marks; rows 3 to 5: the title with its star.
std::vector<SpriteImage> logo_sprites() {
  std::vector<SpriteImage> rows(6, blank_sprite());
  const uint8_t ring = shade(kEarth, 1);
  Canvas maker(70, 40, 0);
  maker.disc(20, 20, 18, shade(kMagic, 8));
  maker.disc(20, 20, 13, shade(kMagic, 20));
  outlined(maker, 44, 8, "M", 3, ring, flat(shade(kWhite, 3)));
  rows[1] = maker;
  rows[2] = text_sprite({"MANA", "WORKS"}, 3, shade(kMagic, 26), ring);
  rows[3] = text_sprite({"VOR"}, 6, shade(kFire, 28), ring);
  Canvas star(44, 40, 0);
  for (int k = 0; k < 5; ++k) {
    const double a = -kPi / 2 + k * 4 * kPi / 5, b = -kPi / 2 + (k + 1) * 4 * kPi / 5;
    line(star, 22 + 17 * std::cos(a), 20 + 17 * std::sin(a), 22 + 17 * std::cos(b), 20 + 17 * std::sin(b), 3,
              shade(kSand, 30));
  }
  rows[4] = star;
  rows[5] = text_sprite({"LAN"}, 6, shade(kFire, 28), ring);
  return rows;
}

// --- the cards -------------------------------------------------------------------------------
std::vector<uint8_t> card_picture() {
  Canvas c(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) c.put(x, y, night_sky(x, y, 9));
  c.disc(270, 28, 13, shade(kWhite, 10));
  c.disc(275, 25, 12, shade(kBlue, 2));
  auto ridge_at = [](int x) { return 160 + noise(x, 0, 40, 320, 61) / 8 - noise(x, 0, 12, 320, 62) / 16; };
  for (int x = 0; x < 320; ++x)
    for (int y = ridge_at(x); y < 200; ++y) c.put(x, y, shade(kEarth, 2 + (y - ridge_at(x)) / 12));
  // A castle standing on the ridge at the left.
  int base = 200, bottom = 0;
  for (int x = 26; x < 48; ++x) base = std::min(base, ridge_at(x)), bottom = std::max(bottom, ridge_at(x));
  c.fill(26, base - 14, 22, bottom - base + 15, shade(kGrey, 4));
  for (int k = 0; k < 4; ++k) c.fill(26 + k * 6, base - 17, 4, 3, shade(kGrey, 4));
  c.fill(34, base - 26, 6, 12, shade(kGrey, 4));
  c.put(36, base - 22, shade(kFire, 28));
  return c.pixels;
}

// --- the title's opening animation -----------------------------------------------------------
// The night landscape of the title card comes out of black, a vorlan crosses
// the sky and the name appears in fire. 320 x 180: the lines below stay free
// for the subtitle band. Its frames hold every chunk kind the file player
// reads, each where an animation made by an editor would have it.
constexpr int kIntroW = 320, kIntroH = 180, kIntroShown = 24, kIntroTitleFrame = 14;

// The vorlan: a body and two wings that beat, at frame f.
void vorlan(Canvas& c, int f) {
  const double x = -24 + (kIntroW + 48) * double(f - 2) / (kIntroShown - 3);
  const double y = 96 - 30 * std::sin(double(f) * kPi / (kIntroShown - 1)) + 2 * std::sin(f * 1.7);
  const double beat = (f % 4 < 2) ? -7 : 5;
  line(c, x - 14, y + beat, x - 3, y, 2, shade(kMagic, 10));
  line(c, x + 14, y + beat, x + 3, y, 2, shade(kMagic, 10));
  ellipse(c, x, y, 7, 3, shade(kMagic, 16));
  c.disc(x + 7, y - 1, 2, shade(kMagic, 22));
  c.put(int(x) + 8, int(y) - 2, shade(kFire, 30));
}

std::vector<uint8_t> intro_picture(int f) {
  std::vector<uint8_t> card = card_picture();
  Canvas c(kIntroW, kIntroH);
  c.pixels.assign(card.begin(), card.begin() + kIntroW * kIntroH);
  if (f >= kIntroTitleFrame) outlined(c, (kIntroW - letters_width("VORLAN", 5)) / 2, 56, "VORLAN", 5, shade(kEarth, 1), fire(5));
  if (f >= 2) vorlan(c, f);
  return c.pixels;
}

// A prefix frame: an editor's settings, which the player steps over.
std::vector<uint8_t> flic_prefix_frame() {
  std::vector<uint8_t> settings;
  tools::put32(settings, 6 + 10);
  tools::put16(settings, 3);
  settings.resize(16, 0);
  return flic_frame_of_type(0xF100, settings);
}

// --- the network lobby ----------------------------------------------------------------------
constexpr int kLobbyPlaces[8][2] = {{51, 47}, {75, 45}, {100, 46}, {126, 44}, {50, 105}, {77, 101}, {102, 100}, {129, 99}};

// A button of the lobby: a bevelled square with a sign on it.
void lobby_button(Canvas& c, int x, int y, int size, uint8_t ramp, const std::string& sign) {
  c.fill(x, y, size, size, shade(ramp, 12));
  bevel(c, x, y, size, size, shade(ramp, 28), shade(ramp, 3));
  outlined(c, x + (size - letters_width(sign, 2)) / 2, y + (size - 10) / 2, sign, 2, shade(ramp, 2),
           flat(shade(kWhite, 3)));
}

std::vector<uint8_t> lobby_picture() {
  Canvas c(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) c.put(x, y, stone(x, y, 71));
  // Two rows of four pedestals where the players stand.
  for (const auto& p : kLobbyPlaces) {
    ellipse(c, p[0] + 8, p[1] + 25, 12, 4, shade(kGrey, 20));
    ellipse(c, p[0] + 8, p[1] + 24, 10, 3, shade(kGrey, 8));
  }
  outlined(c, 36, 8, "PLAYERS", 3, shade(kEarth, 1), fire(3));
  // The session word, the level list and the buttons on the right.
  c.fill(173, 42, 90, 15, shade(kEarth, 4));
  bevel(c, 172, 41, 92, 17, shade(kEarth, 2), shade(kSand, 26));
  outlined(c, 176, 30, "SESSION", 2, shade(kEarth, 1), flat(shade(kSand, 30)));
  for (int y = 72; y < 133; ++y)
    for (int x = 173; x < 263; ++x) c.put(x, y, parchment(x, y));
  bevel(c, 172, 71, 92, 63, shade(kEarth, 2), shade(kSand, 20));
  outlined(c, 186, 62, "LEVEL", 2, shade(kEarth, 1), flat(shade(kSand, 30)));
  lobby_button(c, 284, 48, 20, kFire, "X");
  lobby_button(c, 284, 126, 20, kGrass, "GO");
  lobby_button(c, 236, 156, 21, kBlue, "<");
  return c.pixels;
}

// Row 0 blank; rows 1..8 an empty place (a ring under its number); 9..16 a
// grey figure (a place that waits for its player); 17..24 the player's
// figure in colour.
std::vector<SpriteImage> lobby_sprites() {
  const uint8_t robes[8] = {kFire, kBlue, kGrass, kSand, kMagic, kEarth, kWhite, kSkin};
  std::vector<SpriteImage> rows(25, blank_sprite());
  auto figure = [](uint8_t robe, uint8_t face, int number) {
    Canvas c(17, 26, 0);
    for (int y = 0; y < 8; ++y) c.fill(8 - y / 2, y, 1 + y, 1, robe);       // the hat
    c.disc(8.5, 10.5, 3, face);                                               // the head
    for (int y = 13; y < 25; ++y) c.fill(8 - (y - 9) / 2, y, 1 + (y - 9), 1, robe);  // the robe
    letters(c, 7, 17, std::to_string(number), 1, [](int) { return shade(kWhite, 3); });
    return c;
  };
  for (int i = 0; i < 8; ++i) {
    Canvas ring(17, 26, 0);
    ellipse(ring, 8.5, 22.5, 7, 2.5, shade(kGrey, 26));
    ellipse(ring, 8.5, 22.5, 5, 1.5, 0);
    // The place's number: a row read for another place shows.
    letters(ring, 7, 13, std::to_string(i + 1), 1, [](int) { return shade(kGrey, 26); });
    rows[size_t(1 + i)] = ring;
    rows[size_t(9 + i)] = figure(shade(kGrey, 16), shade(kGrey, 10), i + 1);
    rows[size_t(17 + i)] = figure(shade(robes[i], 20), shade(kSkin, 24), i + 1);
  }
  return rows;
}

void add(std::vector<SampleFile>& files, const std::string& name, std::vector<uint8_t> bytes) {
  files.push_back({name, std::move(bytes)});
}

void add_sprites(std::vector<SampleFile>& files, const std::string& base, const std::vector<SpriteImage>& sprites) {
  std::vector<uint8_t> tab, dat;
  encode_sprite_table(sprites, &tab, &dat);
  add(files, base + ".dat", dat);
  add(files, base + ".tab", tab);
}

}  // namespace

ScreenRect sample_menu_item_rect(int item) {
  if (item >= 5 && item <= 10) return sample_menu_slot_window(item - 5);
  return item >= 1 && item <= 11 ? kItemRects[item] : ScreenRect{0, 0, 0, 0};
}

ScreenRect sample_menu_slot_window(int row) { return row >= 0 && row < 6 ? kSlotWindows[row] : ScreenRect{0, 0, 0, 0}; }

std::vector<SpriteImage> sample_screen_font(int n) {
  switch (n) {
    case 0: return font(1, 1, false, true);  // the set-up list's longest names fit its 90 pixels
    case 1: return font(2, 1, false);
    case 2: return font(2, 1, true);
    default: return font(3, 1, true);
  }
}

std::vector<uint8_t> sample_menu_picture() { return menu_canvas().pixels; }

std::vector<std::vector<uint8_t>> sample_scroll_frames() {
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 0; f < kScrollFrames; ++f) frames.push_back(scroll_frame(f));
  return frames;
}

std::vector<uint8_t> sample_scroll_animation() { return flic_animation(sample_scroll_frames(), sample_palette(), 320, 200); }

std::vector<uint8_t> sample_title_animation() {
  const std::vector<uint8_t> palette = sample_palette();
  std::vector<std::vector<uint8_t>> pictures;
  for (int f = 0; f < kIntroShown; ++f) pictures.push_back(intro_picture(f));
  std::vector<std::vector<uint8_t>> frames;
  // Frame 0: the palette in the older 64-colour chunk, the picture black,
  // and the editor's postage stamp of the animation.
  frames.push_back(flic_frame({flic_colour_chunk(11, palette), flic_black_chunk(), flic_stamp_chunk()}, kIntroW, kIntroH));
  // Frame 1 stored whole; the vorlan's flight until the title in byte deltas.
  frames.push_back(flic_frame({flic_copy_chunk(pictures[1])}, kIntroW, kIntroH));
  for (int f = 2; f < kIntroTitleFrame; ++f)
    frames.push_back(flic_frame({flic_byte_delta_chunk(pictures[size_t(f - 1)], pictures[size_t(f)], kIntroW, kIntroH)},
                                kIntroW, kIntroH));
  // The title with the palette again, in the newer chunks, to the end.
  for (int f = kIntroTitleFrame; f < kIntroShown; ++f) {
    std::vector<FlicChunk> chunks;
    if (f == kIntroTitleFrame) chunks.push_back(flic_colour_chunk(4, palette));
    chunks.push_back(flic_word_delta_chunk(pictures[size_t(f - 1)], pictures[size_t(f)], kIntroW, kIntroH));
    frames.push_back(flic_frame(chunks, kIntroW, kIntroH));
  }
  // The ring frame back to the first picture, never shown.
  frames.push_back(flic_frame({flic_word_delta_chunk(pictures.back(), pictures[1], kIntroW, kIntroH)}, kIntroW, kIntroH));
  std::vector<uint8_t> file = flic_file(frames, kIntroW, kIntroH);
  // The prefix goes before the first frame and is not one of the frames.
  const std::vector<uint8_t> prefix = flic_prefix_frame();
  file.insert(file.begin() + 12, prefix.begin(), prefix.end());
  std::vector<uint8_t> size;
  tools::put32(size, uint32_t(file.size()));
  std::copy(size.begin(), size.end(), file.begin());
  return file;
}

std::vector<uint8_t> sample_menu_mask() {
  std::vector<uint8_t> mask(64000, 0);
  for (int item : {1, 2, 3, 4, 11}) {
    const ScreenRect& r = kItemRects[item];
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) mask[size_t(y * 320 + x)] = uint8_t(item);
  }
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (int r = slot_row_at(x, y); r >= 0) mask[size_t(y * 320 + x)] = uint8_t(5 + r);
  return mask;
}

std::vector<uint8_t> sample_globe_animation() {
  const Canvas base = menu_canvas();
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 1; f <= 30; ++f) {
    std::vector<uint8_t> box(size_t(kGlobeSize * kGlobeSize));
    for (int y = 0; y < kGlobeSize; ++y)
      for (int x = 0; x < kGlobeSize; ++x) {
        GlobePixel g = globe_pixel(kGlobeX + x, kGlobeY + y, f * 2 * kPi / 30);
        box[size_t(y * kGlobeSize + x)] = g.on ? g.colour : menu_background(kGlobeX + x, kGlobeY + y);
      }
    frames.push_back(box_frame(kGlobeX, kGlobeY, kGlobeSize, kGlobeSize, box));
  }
  return animation(frames);
}

std::vector<uint8_t> sample_timer_animation() {
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 0; f < 3; ++f) {
    std::vector<uint8_t> box(size_t(kTimerW * kTimerH));
    for (int y = 0; y < kTimerH; ++y)
      for (int x = 0; x < kTimerW; ++x)
        box[size_t(y * kTimerW + x)] = hourglass_pixel(x, y, f, button_body(kTimerX + x, kTimerY + y));
    frames.push_back(box_frame(kTimerX, kTimerY, kTimerW, kTimerH, box));
  }
  return animation(frames);
}

void add_sample_screens(std::vector<SampleFile>& files) {
  std::vector<SpriteImage> pointers;
  const uint8_t fills[12] = {shade(kWhite, 3), shade(kSand, 30), shade(kWhite, 3), shade(kWhite, 3),
                             shade(kGrass, 28), shade(kSand, 30), shade(kWhite, 3), shade(kWhite, 3),
                             shade(kWhite, 3), shade(kWhite, 3), shade(kWhite, 3), shade(kWhite, 3)};
  for (uint8_t f : fills) pointers.push_back(arrow(f));
  add_sprites(files, "data/screens/sptrs", pointers);
  for (int n = 0; n < 4; ++n) add_sprites(files, "data/screens/sfont" + std::to_string(n), sample_screen_font(n));

  add_sprites(files, "data/screens/gcspr", setup_sprites());
  add(files, "data/screens/gconfig.dat", setup_picture());
  add(files, "data/screens/gconfig.pal", sample_palette());

  add(files, "data/screens/mainmenu.dat", sample_menu_picture());
  add(files, "data/screens/mainmenu.pal", sample_palette());
  add(files, "data/screens/mmmask.dat", sample_menu_mask());
  const uint8_t ring = shade(kEarth, 1);
  std::vector<SpriteImage> menu(8, blank_sprite());
  menu[1] = text_sprite({"SAVE GAME"}, 3, shade(kFire, 28), ring);
  menu[2] = text_sprite({"LOAD GAME"}, 3, shade(kFire, 28), ring);
  Canvas yes(14, 11, shade(kGrass, 12)), no(11, 11, shade(kFire, 10));
  bevel(yes, 0, 0, 14, 11, shade(kGrass, 26), shade(kGrass, 3));
  outlined(yes, 2, 3, "YES", 1, shade(kGrass, 3), flat(shade(kWhite, 3)));
  bevel(no, 0, 0, 11, 11, shade(kFire, 24), shade(kFire, 2));
  outlined(no, 2, 3, "NO", 1, shade(kFire, 2), flat(shade(kWhite, 3)));
  menu[5] = yes;
  menu[6] = no;
  menu[7] = text_sprite({"LEAVE VORLAN?"}, 2, shade(kFire, 28), ring);
  add_sprites(files, "data/screens/mmspr", menu);
  add(files, "data/screens/globe.dat", sample_globe_animation());
  add(files, "data/screens/timer.dat", sample_timer_animation());

  add(files, "intro/scroll.dat", sample_scroll_animation());
  add(files, "intro/title.dat", sample_title_animation());
  add(files, "data/screens/pperf.dat", results_picture());
  add(files, "data/screens/pperf.pal", sample_palette());
  add(files, "data/screens/sdemo.dat", demo_picture());
  add(files, "data/screens/sdemo.pal", sample_palette());
  add_sprites(files, "data/screens/logos", logo_sprites());

  add(files, "data/screens/scard.dat", card_picture());
  add(files, "data/screens/scard.pal", sample_palette());

  add(files, "data/screens/pmulti.dat", lobby_picture());
  add(files, "data/screens/pmulti.pal", sample_palette());
  add_sprites(files, "data/screens/pmultspr", lobby_sprites());
}
