// The HUD's sprites, drawn in 640 x 480 sizes: the 320 x 200 table holds
// each halved (the game doubles its sizes again when it loads it).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "flight/frontend/game_screen.h"
#include "tools/fonts.h"
#include "tools/main/main_data.h"

namespace {

using namespace sample_ramp;

uint8_t shade(uint8_t ramp, int s) { return sample_shade(ramp, s); }

// A border `t` pixels thick.
void frame(Canvas& c, int x, int y, int w, int h, int t, uint8_t colour) {
  c.fill(x, y, w, t, colour);
  c.fill(x, y + h - t, w, t, colour);
  c.fill(x, y, t, h, colour);
  c.fill(x + w - t, y, t, h, colour);
}

// Points whose distance from (cx, cy) lies in [r0, r1).
void ring(Canvas& c, double cx, double cy, double r0, double r1, uint8_t colour) {
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d >= r0 && d < r1) c.put(x, y, colour);
    }
}

// A disc lit from the top left.
void ball(Canvas& c, double cx, double cy, double r, uint8_t ramp) {
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      double dx = (x + 0.5 - cx) / r, dy = (y + 0.5 - cy) / r, d = dx * dx + dy * dy;
      if (d > 1.0) continue;
      c.put(x, y, d > 0.75 ? shade(ramp, 6) : shade(ramp, int(30 - (dx + dy + 1.2) * 8 - d * 6)));
    }
}

// A letter of the 3 x 5 font, each dot k x k pixels.
void glyph(Canvas& c, char letter, int x, int y, int k, uint8_t colour) {
  const char* const* rows = sample_glyph(letter);
  for (int j = 0; j < 5 * k; ++j)
    for (int i = 0; i < 3 * k; ++i)
      if (rows[j / k][i / k] == '#') c.put(x + i, y + j, colour);
}

// A bevelled panel: light top-left edge, dark bottom-right edge, a fill.
Canvas bevel(int w, int h, uint8_t inside) {
  Canvas c(w, h);
  c.fill(0, 0, w, h, inside);
  c.fill(0, 0, w, 2, shade(kGrey, 28));
  c.fill(0, 0, 2, h, shade(kGrey, 28));
  c.fill(0, h - 2, w, 2, shade(kGrey, 6));
  c.fill(w - 2, 0, 2, h, shade(kGrey, 6));
  return c;
}

// The background of a spell icon (44 high, a strip for its bars at the
// bottom) or a grid cell.
SpriteImage spell_background(int h, uint8_t ramp, bool strip) {
  Canvas c = bevel(62, h, shade(ramp, 5));
  if (strip) c.fill(3, 35, 56, 6, shade(kGrey, 1));
  return c;
}

// The symbol of a spell model: one of six shapes in one of four colours.
SpriteImage spell_symbol(int model) {
  static const uint8_t ramps[] = {kFire, kBlue, kGrass, kMagic};
  Canvas c(62, 34);
  const uint8_t ramp = ramps[model / 6];
  const double cx = 31, cy = 17;
  switch (model % 6) {
    case 0:
      ball(c, cx, cy, 12, ramp);
      break;
    case 1:  // a cross
      c.fill(27, 5, 8, 24, shade(ramp, 26));
      c.fill(19, 13, 24, 8, shade(ramp, 26));
      c.fill(29, 7, 4, 20, shade(ramp, 31));
      break;
    case 2:  // a diamond
      for (int y = 0; y < 34; ++y)
        for (int x = 0; x < 62; ++x)
          if (std::abs(x - 31) + std::abs(y - 17) <= 13) c.put(x, y, shade(ramp, 31 - std::abs(y - 17)));
      break;
    case 3:  // a ring with a core
      ring(c, cx, cy, 9, 13, shade(ramp, 24));
      ball(c, cx, cy, 4, ramp);
      break;
    case 4:  // a burst of rays
      for (int a = 0; a < 8; ++a)
        for (int r = 4; r < 14; ++r) {
          double t = a * 3.14159265 / 4;
          c.fill(int(cx + std::cos(t) * r) - 1, int(cy + std::sin(t) * r) - 1, 2, 2, shade(ramp, 31 - r));
        }
      break;
    default:  // a zigzag bolt
      for (int y = 4; y < 30; ++y) {
        int x = 31 + ((y / 6) % 2 ? 8 - (y % 6) * 3 : -8 + (y % 6) * 3);
        c.fill(x - 2, y, 5, 1, shade(ramp, 28));
      }
  }
  return c;
}

SpriteImage slot_digit(int slot) {
  Canvas c(62, 34);
  glyph(c, char('0' + (slot + 1) % 10), 5, 4, 2, shade(kWhite, 31));
  return c;
}

SpriteImage radar_frame() {
  Canvas c(128, 128);
  ring(c, 62, 62, 61, 64, shade(kGrey, 26));
  ring(c, 62, 62, 59, 61, shade(kGrey, 8));
  for (int r = 53; r < 59; ++r) {  // four notches
    c.fill(61, 62 - r, 2, 1, shade(kGrey, 26));
    c.fill(61, 61 + r, 2, 1, shade(kGrey, 26));
    c.fill(62 - r, 61, 1, 2, shade(kGrey, 26));
    c.fill(61 + r, 61, 1, 2, shade(kGrey, 26));
  }
  return c;
}

// A status panel: its frame, a dark inside and two troughs for the bars.
SpriteImage panel(uint8_t border, uint8_t inside, int thickness) {
  Canvas c(126, 44);
  c.fill(0, 0, 126, 44, inside);
  frame(c, 0, 0, 126, 44, thickness, border);
  c.fill(56, 8, 68, 14, shade(kGrey, 0));
  c.fill(56, 26, 68, 14, shade(kGrey, 0));
  return c;
}

SpriteImage divider() {
  Canvas c(18, 44);
  c.fill(0, 4, 2, 36, shade(kGrey, 24));
  // A heart by the health bar, a drop by the mana bar.
  c.fill(6, 12, 3, 3, shade(kFire, 24));
  c.fill(11, 12, 3, 3, shade(kFire, 24));
  c.fill(6, 14, 8, 3, shade(kFire, 24));
  c.fill(8, 17, 4, 2, shade(kFire, 24));
  c.fill(9, 28, 2, 3, shade(kBlue, 26));
  ball(c, 10, 34, 4, kBlue);
  return c;
}

SpriteImage wizard_symbol() {
  Canvas c(34, 44);
  for (int y = 4; y < 18; ++y) c.fill(17 - (y - 4) / 2, y, (y - 4) + 1, 1, shade(kMagic, 20));  // the hat
  c.fill(7, 17, 20, 2, shade(kMagic, 14));
  ball(c, 17, 23, 5, kSkin);
  for (int y = 28; y < 42; ++y) c.fill(17 - (y - 24) / 2, y, (y - 24) + 1, 1, shade(kMagic, 12 + (42 - y) / 2));
  c.fill(29, 14, 2, 28, shade(kEarth, 20));  // the staff
  ball(c, 30, 13, 3, kFire);
  return c;
}

// A castle that grows with its level: higher walls, more towers.
SpriteImage castle_symbol(int level) {
  Canvas c(34, 44);
  const int wall = 8 + 3 * level, base = 41;
  c.fill(3, base - wall, 28, wall, shade(kSand, 14));
  for (int x = 3; x < 31; x += 6) c.fill(x, base - wall - 3, 3, 3, shade(kSand, 14));
  const int towers = 1 + (level + 1) / 3;
  for (int t = 0; t < towers; ++t) {
    const int x = towers == 1 ? 13 : 3 + t * (22 / (towers - 1));
    const int h = wall + 6 + (t % 2) * 4;
    c.fill(x, base - h, 8, h, shade(kSand, 22));
    c.fill(x + 3, base - h - 5, 1, 5, shade(kGrey, 20));
    c.fill(x + 4, base - h - 5, 4, 3, shade(kFire, 24));  // a flag
  }
  c.fill(14, base - 8, 6, 8, shade(kEarth, 6));  // the gate
  c.fill(0, base, 34, 3, shade(kGrass, 12));
  return c;
}

SpriteImage balloon_count(int n) {
  Canvas c(34, 44);
  if (n == 0) {
    ring(c, 17, 18, 9, 11, shade(kGrey, 14));
    return c;
  }
  for (int i = 0; i < n; ++i) {
    const double x = n == 1 ? 17 : 8 + i * (18.0 / (n - 1)), y = 14 + (i % 2) * 8;
    ball(c, x, y, 7, kFire);
    c.fill(int(x) - 1, int(y) + 7, 3, 6, shade(kEarth, 14));
    c.fill(int(x) - 2, int(y) + 13, 5, 3, shade(kSand, 10));
  }
  return c;
}

SpriteImage map_castle(int player) {
  Canvas c(10, 10);
  const uint8_t fill = flight::player_colours[player][0], edge = shade(kGrey, 2);
  c.fill(0, 3, 10, 7, edge);
  c.fill(1, 4, 8, 5, fill);
  for (int x = 0; x < 10; x += 4) c.fill(x, 0, 2, 4, edge);
  for (int x = 0; x < 10; x += 4) c.fill(x, 1, 2, 3, fill);
  return c;
}

SpriteImage map_balloon(int player) {
  Canvas c(8, 10);
  const uint8_t fill = flight::player_colours[player][0];
  ring(c, 4, 3.5, 0, 4, shade(kGrey, 2));
  ring(c, 4, 3.5, 0, 3, fill);
  c.fill(3, 7, 2, 3, shade(kSand, 12));
  return c;
}

SpriteImage score_cell(int w) {
  Canvas c(w, 34);
  frame(c, 0, 0, w, 34, 2, shade(kGrey, 28));
  frame(c, 2, 2, w - 4, 30, 2, shade(kGrey, 8));
  return c;
}

// Every row at twice its size; a blank 2 x 2 where a row has no use.
std::vector<SpriteImage> hud_rows() {
  std::vector<SpriteImage> rows(flight::kHudRows, Canvas(2, 2));
  rows[flight::kHudIconReady] = spell_background(44, kBlue, true);
  rows[flight::kHudIconRecharging] = spell_background(44, kFire, true);
  rows[flight::kHudCellReady] = spell_background(38, kMagic, false);
  rows[flight::kHudCellRecharging] = spell_background(38, kFire, false);
  for (int m = 0; m < 24; ++m) rows[size_t(flight::kHudSpellSymbol + m)] = spell_symbol(m);
  for (int j = 0; j < 10; ++j) rows[size_t(flight::kHudSlotDigit + j)] = slot_digit(j);
  rows[flight::kHudRadarFrame] = radar_frame();
  rows[flight::kHudPanelFrame] = panel(shade(kGrey, 22), shade(kGrey, 3), 2);
  rows[flight::kHudPanelDivider] = divider();
  rows[flight::kHudWizardSymbol] = wizard_symbol();
  for (int level = 1; level <= 8; ++level) rows[size_t(flight::castle_symbol_row(level))] = castle_symbol(level);
  for (int n = 0; n < 4; ++n) rows[size_t(flight::kHudBalloonCount + n)] = balloon_count(n);
  rows[flight::kHudEmptyPanel] = panel(shade(kGrey, 10), shade(kGrey, 1), 2);
  rows[flight::kHudHighlightedPanel] = panel(shade(kFire, 30), shade(kFire, 10), 3);
  for (int p = 0; p < 8; ++p) {
    rows[size_t(flight::kHudMapCastle + p)] = map_castle(p);
    rows[size_t(flight::kHudMapBalloon + p)] = map_balloon(p);
  }
  Canvas diamond(8, 8), circle(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (std::abs(2 * x - 7) + std::abs(2 * y - 7) <= 8) diamond.put(x, y, shade(kSand, 30));
  ring(circle, 4, 4, 2, 4, shade(kMagic, 30));
  rows[flight::kHudMapTrigger] = diamond;
  rows[flight::kHudMapTriggerRing] = circle;
  rows[flight::kHudScoreName] = score_cell(128);
  rows[flight::kHudScoreCount] = score_cell(48);
  return rows;
}

// Half the size: each pixel the first coloured one of its 2 x 2 block, so
// that lines one pixel thin stay.
SpriteImage halved(const SpriteImage& s) {
  SpriteImage h;
  h.width = s.width / 2;
  h.height = s.height / 2;
  h.pixels.assign(size_t(h.width * h.height), 0);
  for (int y = 0; y < h.height; ++y)
    for (int x = 0; x < h.width; ++x)
      for (int k = 0; k < 4; ++k) {
        uint8_t p = s.pixels[size_t((2 * y + k / 2) * s.width + 2 * x + k % 2)];
        if (p) {
          h.pixels[size_t(y * h.width + x)] = p;
          break;
        }
      }
  return h;
}

}  // namespace

std::vector<SpriteImage> sample_hud_sprites(bool low) {
  std::vector<SpriteImage> rows = hud_rows();
  if (low)
    for (SpriteImage& s : rows) s = halved(s);
  return rows;
}
