/*
 * Builds a full set of sample game data files in memory from drawn art: a 256-entry palette of
 * colour ramps, run-length sprite tables for fonts, pointers, icons and building footprints, a
 * texture table, tile pages, a sky, a title picture and text files. Pictures are palette indexes
 * made through shade() and the noise helpers. Sprite lists go through encode_sprite_table(), and
 * decode_sprite() reads one sprite back. sample_main_files() gathers every file by name, then
 * packs files with rnc_pack as the chosen SamplePacking asks.
 */
#include "tools/main_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/rnc_pack.h"

namespace {

// --- the palette -------------------------------------------------------------------
// Ramps of 32 shades: greys, grass, earth, water, fire, sand, magic, skin and
// the highlights; entry 0 is black, the transparent colour of sprites.
constexpr uint8_t kGrey = 1, kGrass = 16, kEarth = 48, kWater = 80, kFire = 112, kSand = 144, kMagic = 176,
                  kSkin = 208, kLight = 240;

// A run of palette entries from first to first + count - 1, blending from the 6-bit colour (r0,
// g0, b0) to (r1, g1, b1); sample_palette() interpolates along it.
struct Ramp {
  uint8_t first;
  int count;
  int r0, g0, b0, r1, g1, b1;
};
// The ramps sit end to end (1..15, 16..47, and so on up to 240..255), so every palette entry but 0
// is filled.
const Ramp kRamps[] = {
    {kGrey, 15, 4, 4, 4, 60, 60, 60},   {kGrass, 32, 2, 10, 2, 30, 58, 20},  {kEarth, 32, 10, 6, 2, 50, 38, 22},
    {kWater, 32, 0, 4, 16, 24, 44, 63}, {kFire, 32, 20, 0, 0, 63, 52, 10},   {kSand, 32, 30, 26, 10, 63, 60, 40},
    {kMagic, 32, 10, 0, 20, 50, 30, 63}, {kSkin, 32, 20, 10, 8, 63, 48, 40}, {kLight, 16, 44, 48, 52, 63, 63, 63},
};

// A shade of a ramp, 0 (darkest) to 31 (lightest).
uint8_t shade(uint8_t ramp, int s) {
  // The ramp's length is found from its first index, so it must match that ramp's count in kRamps.
  int count = ramp == kGrey ? 15 : ramp == kLight ? 16 : 32;
  // Maps the 0..31 scale onto the ramp and clamps shades out of range; for example shade(kGrey,
  // 31) gives 31 * 15 / 32 = 14, palette entry 15, and shade(kLight, 15) gives 7, entry 247.
  s = std::clamp(s * count / 32, 0, count - 1);
  return uint8_t(ramp + s);
}

// --- noise -------------------------------------------------------------------------------
uint32_t hash3(uint32_t x, uint32_t y, uint32_t z) {
  // Mixes the three coordinates into one value; unsigned arithmetic wraps, so every input gives a
  // defined result.
  uint32_t h = x * 374761393u + y * 668265263u + z * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Smooth value noise in 0..255 with a cell of `cell` pixels, wrapping at `wrap`.
int value_noise(int x, int y, int cell, int wrap, uint32_t seed) {
  // Lattice cells across the wrap width, at least one; with wrap 256 and cell 32 there are 8, and
  // taking corner indexes modulo this makes the right edge blend into the left, so the picture
  // tiles.
  int cells = std::max(1, wrap / cell);
  int cx = x / cell, cy = y / cell, fx = x % cell, fy = y % cell;
  auto corner = [&](int i, int j) { return int(hash3(uint32_t((cx + i) % cells), uint32_t((cy + j) % cells), seed) & 255); };
  // Bilinear blend of the four corner values weighted by distance; the weights sum to cell * cell,
  // so the division on the last line keeps the result in 0..255.
  int top = corner(0, 0) * (cell - fx) + corner(1, 0) * fx;
  int bottom = corner(0, 1) * (cell - fx) + corner(1, 1) * fx;
  return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

int fractal(int x, int y, int wrap, uint32_t seed) {
  // Four octaves weighted 4, 2, 1 and 1 out of 8, so the sum stays in 0..255 while the coarse
  // cells dominate.
  return (value_noise(x, y, 32, wrap, seed) * 4 + value_noise(x, y, 16, wrap, seed + 1) * 2 +
          value_noise(x, y, 8, wrap, seed + 2) + value_noise(x, y, 4, wrap, seed + 3)) /
         8;
}

// --- the font ----------------------------------------------------------------------------------
// Our own 3 x 5 letters for codes 32 to 126 (small letters as capitals).
const char* const kGlyphs[95][5] = {
    {"   ", "   ", "   ", "   ", "   "}, {" # ", " # ", " # ", "   ", " # "}, {"# #", "# #", "   ", "   ", "   "},
    {"# #", "###", "# #", "###", "# #"}, {" ##", "#  ", " # ", "  #", "## "}, {"# #", "  #", " # ", "#  ", "# #"},
    {" # ", "# #", " # ", "# #", " ##"}, {" # ", " # ", "   ", "   ", "   "}, {"  #", " # ", " # ", " # ", "  #"},
    {"#  ", " # ", " # ", " # ", "#  "}, {"   ", "# #", " # ", "# #", "   "}, {"   ", " # ", "###", " # ", "   "},
    {"   ", "   ", "   ", " # ", "#  "}, {"   ", "   ", "###", "   ", "   "}, {"   ", "   ", "   ", "   ", " # "},
    {"  #", "  #", " # ", "#  ", "#  "}, {"###", "# #", "# #", "# #", "###"}, {" # ", "## ", " # ", " # ", "###"},
    {"###", "  #", "###", "#  ", "###"}, {"###", "  #", " ##", "  #", "###"}, {"# #", "# #", "###", "  #", "  #"},
    {"###", "#  ", "###", "  #", "###"}, {"###", "#  ", "###", "# #", "###"}, {"###", "  #", "  #", " # ", " # "},
    {"###", "# #", "###", "# #", "###"}, {"###", "# #", "###", "  #", "###"}, {"   ", " # ", "   ", " # ", "   "},
    {"   ", " # ", "   ", " # ", "#  "}, {"  #", " # ", "#  ", " # ", "  #"}, {"   ", "###", "   ", "###", "   "},
    {"#  ", " # ", "  #", " # ", "#  "}, {"###", "  #", " ##", "   ", " # "}, {"###", "# #", "###", "#  ", " ##"},
    {" # ", "# #", "###", "# #", "# #"}, {"## ", "# #", "## ", "# #", "## "}, {" ##", "#  ", "#  ", "#  ", " ##"},
    {"## ", "# #", "# #", "# #", "## "}, {"###", "#  ", "## ", "#  ", "###"}, {"###", "#  ", "## ", "#  ", "#  "},
    {" ##", "#  ", "# #", "# #", " ##"}, {"# #", "# #", "###", "# #", "# #"}, {"###", " # ", " # ", " # ", "###"},
    {"  #", "  #", "  #", "# #", " # "}, {"# #", "# #", "## ", "# #", "# #"}, {"#  ", "#  ", "#  ", "#  ", "###"},
    {"# #", "###", "###", "# #", "# #"}, {"## ", "# #", "# #", "# #", "# #"}, {" # ", "# #", "# #", "# #", " # "},
    {"## ", "# #", "## ", "#  ", "#  "}, {" # ", "# #", "# #", "## ", " ##"}, {"## ", "# #", "## ", "# #", "# #"},
    {" ##", "#  ", " # ", "  #", "## "}, {"###", " # ", " # ", " # ", " # "}, {"# #", "# #", "# #", "# #", "###"},
    {"# #", "# #", "# #", "# #", " # "}, {"# #", "# #", "###", "###", "# #"}, {"# #", "# #", " # ", "# #", "# #"},
    {"# #", "# #", " # ", " # ", " # "}, {"###", "  #", " # ", "#  ", "###"}, {"## ", "#  ", "#  ", "#  ", "## "},
    {"#  ", "#  ", " # ", "  #", "  #"}, {" ##", "  #", "  #", "  #", " ##"}, {" # ", "# #", "   ", "   ", "   "},
    {"   ", "   ", "   ", "   ", "###"}, {"#  ", " # ", "   ", "   ", "   "},
    // a..z as A..Z
    {" # ", "# #", "###", "# #", "# #"}, {"## ", "# #", "## ", "# #", "## "}, {" ##", "#  ", "#  ", "#  ", " ##"},
    {"## ", "# #", "# #", "# #", "## "}, {"###", "#  ", "## ", "#  ", "###"}, {"###", "#  ", "## ", "#  ", "#  "},
    {" ##", "#  ", "# #", "# #", " ##"}, {"# #", "# #", "###", "# #", "# #"}, {"###", " # ", " # ", " # ", "###"},
    {"  #", "  #", "  #", "# #", " # "}, {"# #", "# #", "## ", "# #", "# #"}, {"#  ", "#  ", "#  ", "#  ", "###"},
    {"# #", "###", "###", "# #", "# #"}, {"## ", "# #", "# #", "# #", "# #"}, {" # ", "# #", "# #", "# #", " # "},
    {"## ", "# #", "## ", "#  ", "#  "}, {" # ", "# #", "# #", "## ", " ##"}, {"## ", "# #", "## ", "# #", "# #"},
    {" ##", "#  ", " # ", "  #", "## "}, {"###", " # ", " # ", " # ", " # "}, {"# #", "# #", "# #", "# #", "###"},
    {"# #", "# #", "# #", "# #", " # "}, {"# #", "# #", "###", "###", "# #"}, {"# #", "# #", " # ", "# #", "# #"},
    {"# #", "# #", " # ", " # ", " # "}, {"###", "  #", " # ", "#  ", "###"},
    {" ##", " # ", "#  ", " # ", " ##"}, {" # ", " # ", " # ", " # ", " # "}, {"## ", " # ", "  #", " # ", "## "},
    {"   ", "## ", " ##", "   ", "   "},
};

// Glyph c + 1 for every code 0..255, scaled by k, one spare column and row.
std::vector<SpriteImage> font_glyphs(int k) {
  // Slot 0 plus one slot per character code, since every glyph is shifted up by one.
  std::vector<SpriteImage> rows(257);
  // Each 3 x 5 glyph becomes 3k x 5k pixels in a 4k x 6k cell, the spare column and row staying
  // transparent; the space is only 3k wide.
  int w = 4 * k, h = 6 * k;
  for (int c = 0; c < 256; ++c) {
    SpriteImage& g = rows[size_t(c) + 1];
    g.width = c == ' ' ? 3 * k : w;
    g.height = h;
    g.pixels.assign(size_t(g.width * h), 0);
    // Control codes, codes above 126 and the space stay blank but keep their size.
    if (c < 33 || c > 126) continue;
    // kGlyphs starts at code 32, so code 33 is entry 1.
    const char* const* glyph = kGlyphs[c - 32];
    for (int y = 0; y < 5 * k; ++y)
      for (int x = 0; x < 3 * k; ++x)
        if (glyph[y / k][x / k] == '#') g.pixels[size_t(y * g.width + x)] = kLight + 15;
  }
  // Slot 0 repeats the glyph of code 0, a blank full-width cell.
  rows[0] = rows[1];
  return rows;
}

// --- pictures -------------------------------------------------------------------------------------
SpriteImage blank(int w, int h) {
  // A w x h picture of index 0, wholly transparent.
  SpriteImage s;
  s.width = w;
  s.height = h;
  s.pixels.assign(size_t(w * h), 0);
  return s;
}

void put(SpriteImage& s, int x, int y, uint8_t c) {
  // Writes outside the picture are dropped, so shapes can be drawn without clipping them first.
  if (x >= 0 && y >= 0 && x < s.width && y < s.height) s.pixels[size_t(y * s.width + x)] = c;
}

// A filled ellipse lit from the top left, with a dark rim.
void ball(SpriteImage& s, uint8_t ramp) {
  // Radii of the ellipse; dx and dy below run from -1 to 1 across it, measured at pixel centres.
  double rx = s.width / 2.0, ry = s.height / 2.0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      double dx = (x + 0.5 - rx) / rx, dy = (y + 0.5 - ry) / ry, d = dx * dx + dy * dy;
      if (d > 1.0) continue;
      // Brightness falls toward the bottom right and toward the rim: at the centre it is int(31 -
      // 10.8) = 20, at dx = dy = -0.5 it is int(31 - 1.8 - 3) = 26; shade() clamps whatever falls
      // outside 0..31.
      int light = int(31 - (dx + dy + 1.2) * 9 - d * 6);
      // Where d exceeds 0.8 the dark shade 2 forms the rim.
      put(s, x, y, d > 0.8 ? shade(ramp, 2) : shade(ramp, light));
    }
}

SpriteImage arrow_pointer() {
  SpriteImage s = blank(11, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x <= y && x < 11; ++x) {
      // Rows 0..11 fill the triangle x <= y; in rows 12..15 only x < 16 - y and x < 5 remain, so
      // the tail narrows by one pixel a row.
      bool inside = y < 12 ? true : x < 12 - y + 4 && x < 5;
      if (!inside) continue;
      // Outline pixels use the first grey, the inside the lightest entry.
      bool edge = x == 0 || x == y || y == 11 || (y >= 12 && x == 4);
      put(s, x, y, edge ? kGrey : uint8_t(kLight + 15));
    }
  return s;
}

SpriteImage cross_pointer() {
  SpriteImage s = blank(15, 15);
  for (int i = 0; i < 15; ++i) {
    // Leaves a gap at 6..8 around the centre, which is then marked alone.
    if (i >= 6 && i <= 8) continue;
    put(s, i, 7, uint8_t(kLight + 15));
    put(s, 7, i, uint8_t(kLight + 15));
  }
  // The centre pixel in the lightest fire shade.
  put(s, 7, 7, shade(kFire, 31));
  return s;
}

SpriteImage hud_icon(int n, int scale) {
  // Colour cycles with n % 8 and shape with n % 4, so each pairing repeats every 8 icons.
  static const uint8_t ramps[] = {kFire, kWater, kGrass, kMagic, kSand, kEarth, kSkin, kLight};
  // Sides of 8 to 32 units, times the scale; for n = 3 and scale 1 the icon is 8 + 15 = 23 wide
  // and 8 + 21 = 29 high, and for n = 5 it is 8 x 18 since 25 % 25 is 0.
  int w = (8 + (n * 5) % 25) * scale, h = (8 + (n * 7) % 25) * scale;
  SpriteImage s = blank(w, h);
  uint8_t ramp = ramps[n % 8];
  switch (n % 4) {
    case 0: ball(s, ramp); break;
    case 1:  // a framed panel
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          put(s, x, y, x == 0 || y == 0 || x == w - 1 || y == h - 1 ? shade(ramp, 30) : shade(ramp, 8 + (x + y) % 6));
      break;
    case 2:  // a diamond
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (std::abs(2 * x + 1 - w) * h + std::abs(2 * y + 1 - h) * w <= w * h) put(s, x, y, shade(ramp, 31 - 20 * y / h));
      break;
    default:  // a bar gauge
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) put(s, x, y, (x / std::max(1, scale)) % 3 == 2 ? 0 : shade(ramp, 31 * y / h));
  }
  return s;
}

// The footprint of castle level k (0..7): walls of full height around a
// courtyard; each level's square holds the one before.
SpriteImage castle_footprint(int k) {
  // Sides of 5, 7, ..., 19 pixels for levels 0..7.
  int n = 5 + 2 * k;
  SpriteImage s = blank(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      bool wall = x == 0 || y == 0 || x == n - 1 || y == n - 1;
      bool tower = (x == 0 || x == n - 1) && (y == 0 || y == n - 1);
      // Raw palette indexes rather than shade() values: 15 for the corner towers, 28 for the rest
      // of the wall, 7 for the courtyard.
      put(s, x, y, tower ? 15 : wall ? uint8_t(16 + 12) : 7);
    }
  return s;
}

SpriteImage house_footprint(int n) {
  // Widths 2..5 from n % 4 and heights 2..4 from (n / 4) % 3, so the 24 houses made in
  // sample_main_files cover each combination twice.
  int w = 2 + n % 4, h = 2 + (n / 4) % 3;
  SpriteImage s = blank(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) put(s, x, y, uint8_t(x == 0 || y == 0 ? 7 : 16 + 4 + n % 6));
  return s;
}

void append_le16(std::vector<uint8_t>& v, uint32_t x) {
  // Little-endian, low byte first.
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void append_le32(std::vector<uint8_t>& v, uint32_t x) {
  // Low half first, so the four bytes run from lowest to highest.
  append_le16(v, x & 0xFFFF);
  append_le16(v, x >> 16);
}

// The sky: a deep blue overhead fading to a pale horizon, with clouds.
std::vector<uint8_t> sky_picture() {
  // A 256 x 256 picture, one palette index a byte, row by row.
  std::vector<uint8_t> p(256 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Only noise above 150 becomes cloud, so open sky shows through most of it; the noise wraps
      // at 256 so the picture tiles.
      int cloud = fractal(x, y, 256, 77) - 150;
      // Cloud strength 1..105 maps to light shades up to 26, and clear sky runs from water shade 8
      // on the top row to 29 on the bottom.
      uint8_t c = cloud > 0 ? shade(kLight, cloud / 4) : shade(kWater, 8 + y * 22 / 256);
      p[size_t(y * 256 + x)] = c;
    }
  return p;
}

// A tile page 256 pixels wide: grass, earth, rock, sand, water and snow in turn.
std::vector<uint8_t> tile_page(int tile, int rows) {
  static const uint8_t ramps[] = {kGrass, kEarth, kGrey, kSand, kWater, kLight};
  // 8 tiles a row for 32-pixel tiles, 16 for 16-pixel ones; the page holds per_row * rows tiles.
  int per_row = 256 / tile;
  std::vector<uint8_t> p(size_t(256 * tile * rows));
  for (int n = 0; n < per_row * rows; ++n) {
    uint8_t ramp = ramps[n % 6];
    int ox = (n % per_row) * tile, oy = (n / per_row) * tile;
    for (int y = 0; y < tile; ++y)
      for (int x = 0; x < tile; ++x) {
        // Sampled on a 32-pixel grid so that both tile sizes show one picture.
        int sx = x * 32 / tile, sy = y * 32 / tile;
        // Noise seeded by the ramp, so tiles of one ramp share a pattern, plus 0..23 of grain
        // hashed per tile; v stays below 280.
        int v = fractal(sx, sy, 32, uint32_t(n % 6) * 10 + 3) + int(hash3(uint32_t(sx), uint32_t(sy), uint32_t(n)) % 24);
        // v * 22 / 280 is 0..21, so each tile uses shades 4..25 of its ramp.
        p[size_t((oy + y) * 256 + ox + x)] = shade(ramp, 4 + v * 22 / 280);
      }
  }
  return p;
}

std::vector<uint8_t> title_picture() {
  std::vector<uint8_t> p(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      // Horizon per column from two octaves of one-row noise: 130 plus up to 42 plus up to 15, so
      // the ground starts between rows 130 and 187.
      int ridge = 130 + value_noise(x, 0, 40, 320, 5) / 6 + value_noise(x, 0, 10, 320, 6) / 16;
      // Above the ridge a magic gradient brightens one shade every 8 rows (clamped at 31); below
      // it earth shades 4..19 follow the noise.
      p[size_t(y * 320 + x)] = y < ridge ? shade(kMagic, 4 + y / 8) : shade(kEarth, 4 + fractal(x, y, 320, 9) / 16);
    }
  // "VORLAN" in the font's letters, each square 8 pixels.
  const char* word = "VORLAN";
  // Letters stand 32 pixels apart from x = 72, each glyph square 8 x 8 pixels, filling rows 40..79
  // and at most columns 72..255.
  for (int i = 0; word[i]; ++i) {
    const char* const* g = kGlyphs[word[i] - 32];
    for (int gy = 0; gy < 5; ++gy)
      for (int gx = 0; gx < 3; ++gx)
        if (g[gy][gx] == '#')
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) p[size_t((40 + gy * 8 + y) * 320 + 72 + i * 32 + gx * 8 + x)] = shade(kFire, 20 + y);
    }
  return p;
}

// Eighty strings, joined below into one text file of NUL-terminated lines.
const char* const kTexts[80] = {
    "Vorlan", "Player", "Computer", "Castle", "Balloon", "Mana", "Spells", "Creatures",
    "Level", "Score", "Network game", "Waiting for players", "Game over", "Paused", "Loading", "Ready",
    "Options", "Digital sound", "Music", "Yes", "No", "On", "Off", "Port",
    "Interrupt", "DMA channel", "MIDI port", "Keyboard", "Summary", "Mouse", "Joystick", "Headset",
    "Save game", "Load game", "Quit the game?", "Back", "Start a new game?", "Shadows on", "Shadows off", "Reflections on",
    "Reflections off", "Smoothing on", "Smoothing off", "Sky on", "Sky off", "Radar and icons on", "Radar and icons off", "Resolution changed",
    "Stereo view", "Speed blur on", "Speed blur stronger", "Speed blur off", "Cheats on", "Cheats off", "Recording", "Playing back",
    "Snapshot saved", "Snapshot loaded", "Screenshot saved", "Results", "Well done!", "The level is yours.", "Try again",
    "Normal speed", "Fast", "Very fast", "Mana collected", "Creatures killed", "Spells cast", "Accuracy",
    "Overall", "Demonstration", "Credits", "Your choices", "Press return to confirm", "Sound effects on", "Sound effects off",
    "Music on", "Music off", "Goodbye",
};

void add(std::vector<SampleFile>& files, const char* name, std::vector<uint8_t> bytes) {
  files.push_back({name, std::move(bytes)});
}

void add_sprite_table(std::vector<SampleFile>& files, const char* base, const std::vector<SpriteImage>& sprites) {
  std::vector<uint8_t> tab, dat;
  // Encodes the list once; the .dat file holds the pixel runs and the .tab file one six-byte
  // record per sprite pointing into it.
  encode_sprite_table(sprites, &tab, &dat);
  add(files, (std::string(base) + ".dat").c_str(), dat);
  add(files, (std::string(base) + ".tab").c_str(), tab);
}

}  // namespace

std::vector<uint8_t> sample_palette() {
  // 256 entries of three 6-bit components; entry 0 is never written and stays black.
  std::vector<uint8_t> p(768, 0);
  for (const Ramp& r : kRamps)
    for (int i = 0; i < r.count; ++i) {
      // Interpolates over count - 1 steps, so a ramp's first and last entries are exactly its end
      // colours; for grey entry 8 (i = 7) red is 4 + 56 * 7 / 14 = 32. d guards a one-entry ramp
      // against division by zero.
      int at = (r.first + i) * 3, d = r.count > 1 ? r.count - 1 : 1;
      p[size_t(at)] = uint8_t(r.r0 + (r.r1 - r.r0) * i / d);
      p[size_t(at) + 1] = uint8_t(r.g0 + (r.g1 - r.g0) * i / d);
      p[size_t(at) + 2] = uint8_t(r.b0 + (r.b1 - r.b0) * i / d);
    }
  return p;
}

void encode_sprite_table(const std::vector<SpriteImage>& sprites, std::vector<uint8_t>* tab, std::vector<uint8_t>* dat) {
  // Both outputs restart empty, so the first offset is 0.
  tab->clear();
  dat->clear();
  for (const SpriteImage& s : sprites) {
    // Table record: the sprite's start offset in dat as four little-endian bytes, then width and
    // height one byte each.
    append_le32(*tab, uint32_t(dat->size()));
    tab->push_back(uint8_t(s.width));
    tab->push_back(uint8_t(s.height));
    for (int y = 0; y < s.height; ++y) {
      const uint8_t* line = &s.pixels[size_t(y * s.width)];
      int x = 0;
      while (x < s.width) {
        int skip = 0;
        while (x + skip < s.width && line[x + skip] == 0) ++skip;
        // Trailing transparent pixels need no command; the decoder leaves them 0.
        if (x + skip == s.width) break;  // the rest of the line stays as it is
        x += skip;
        int run = 0;
        while (x + run < s.width && line[x + run] != 0 && run < 127) ++run;
        if (skip) {
          // A skip byte holds at most 127, so a gap of 300 before a run is written as -127 0, -127
          // 0, -46 and the run.
          while (skip > 127) {  // a long gap: skips with empty runs
            dat->push_back(uint8_t(int8_t(-127)));
            dat->push_back(0);
            skip -= 127;
          }
          dat->push_back(uint8_t(int8_t(-skip)));
          dat->push_back(uint8_t(run));
        } else {
          // Never 0 here, since the pixel at x is opaque, so it cannot be mistaken for the line's
          // end.
          dat->push_back(uint8_t(run));
        }
        dat->insert(dat->end(), line + x, line + x + run);
        x += run;
      }
      dat->push_back(0);
    }
  }
}

// Reads one sprite written by encode_sprite_table from offset; returns false, with pixels partly
// filled, when the data ends early or a run crosses the right edge.
bool decode_sprite(const std::vector<uint8_t>& dat, uint32_t offset, int width, int height, std::vector<uint8_t>* pixels) {
  // Starts fully transparent, since skipped and trailing pixels are not stored.
  pixels->assign(size_t(width * height), 0);
  size_t p = offset;
  for (int y = 0; y < height; ++y) {
    int x = 0;
    for (;;) {
      if (p >= dat.size()) return false;
      int8_t c = int8_t(dat[p++]);
      if (c == 0) break;
      int run = c;
      if (c < 0) {
        // c is negative, so this moves x forward by the skip.
        x -= c;
        if (p >= dat.size()) return false;
        run = dat[p++];
      }
      // Checked before copying, so memcpy never writes past the line or reads past dat.
      if (x + run > width || p + size_t(run) > dat.size()) return false;
      std::memcpy(&(*pixels)[size_t(y * width + x)], &dat[p], size_t(run));
      p += size_t(run);
      x += run;
    }
    if (x > width) return false;
  }
  return true;
}

std::vector<uint8_t> sample_tmap_entry(int n) {
  static const uint8_t ramps[] = {kSkin, kFire, kMagic, kGrass, kEarth, kWater, kSand, kLight, kGrey};
  // Sizes 16..48 wide and 16..64 high.
  int w = 16 + (n * 11) % 33, h = 16 + (n * 17) % 49;
  SpriteImage s = blank(w, h);
  ball(s, ramps[n % 9]);
  // A band of the next colour, at a height of its own, so that no two look alike.
  int band = (n * 13) % h;
  for (int x = 0; x < w; ++x)
    if (s.pixels[size_t(band * w + x)]) s.pixels[size_t(band * w + x)] = shade(ramps[(n + 1) % 9], 24);
  // Layout: two header bytes, width and height as little-endian 16-bit values, then w * h pixels,
  // 6 + w * h bytes in all.
  std::vector<uint8_t> e;
  e.push_back(0);  // not animated
  e.push_back(1);  // one frame
  append_le16(e, uint32_t(w));
  append_le16(e, uint32_t(h));
  e.insert(e.end(), s.pixels.begin(), s.pixels.end());
  return e;
}

std::vector<SampleFile> sample_main_files(SamplePacking packing) {
  std::vector<SampleFile> files;
  add(files, "data/palette.dat", sample_palette());

  for (int f = 0; f < 3; ++f) {
    std::string base = "data/font" + std::to_string(f);
    // font0 is drawn at scale 2, font1 at 1 and font2 at 3.
    add_sprite_table(files, base.c_str(), font_glyphs(f == 0 ? 2 : f == 1 ? 1 : 3));
  }
  add_sprite_table(files, "data/pointers", {arrow_pointer(), cross_pointer(), arrow_pointer(), cross_pointer()});

  std::vector<SpriteImage> low, high;
  // The same 64 icons at two scales, one table each.
  for (int n = 0; n < 64; ++n) {
    low.push_back(hud_icon(n, 1));
    high.push_back(hud_icon(n, 2));
  }
  add_sprite_table(files, "data/mspr0-0", low);
  add_sprite_table(files, "data/hspr0-0", high);

  std::vector<SpriteImage> buildings;
  for (int k = 0; k < 8; ++k) buildings.push_back(castle_footprint(k));
  // Slots 8..15 repeat the smallest castle and slots 16..39 hold houses 0..23, 40 sprites in all.
  for (int k = 8; k < 16; ++k) buildings.push_back(castle_footprint(0));
  for (int k = 16; k < 40; ++k) buildings.push_back(house_footprint(k - 16));
  add_sprite_table(files, "data/building", buildings);

  // The texture file: each entry packed when that makes it smaller.
  std::vector<uint8_t> tmaps, index;
  for (int n = 0; n < kSampleTmapEntries; ++n) {
    std::vector<uint8_t> entry = sample_tmap_entry(n);
    // Entries 0, 3, 6 and so on stay unpacked; the others keep their packed form only when
    // rnc_pack returns something non-empty and smaller.
    std::vector<uint8_t> stored = n % 3 ? rnc_pack(entry) : std::vector<uint8_t>();
    if (stored.empty() || stored.size() >= entry.size()) stored = entry;
    // Ten-byte index record: unpacked size, offset of the stored bytes in tmaps, entry number.
    append_le32(index, uint32_t(entry.size()));
    append_le32(index, uint32_t(tmaps.size()));
    append_le16(index, uint32_t(n));
    tmaps.insert(tmaps.end(), stored.begin(), stored.end());
  }
  // Closing record of size 0 whose offset is the total length, so the end of the last entry is
  // known too.
  append_le32(index, 0);
  append_le32(index, uint32_t(tmaps.size()));
  append_le16(index, kSampleTmapEntries);
  add(files, "data/tmaps.dat", tmaps);
  add(files, "data/tmaps.tab", index);

  add(files, "data/block32.dat", tile_page(32, 19));
  add(files, "data/block16.dat", tile_page(16, 10));
  add(files, "data/sky.dat", sky_picture());
  add(files, "data/smatitle.dat", title_picture());
  add(files, "data/smatitle.pal", sample_palette());

  std::vector<uint8_t> text;
  // Each string with its terminating NUL.
  for (const char* line : kTexts) text.insert(text.end(), line, line + std::strlen(line) + 1);
  // The same bytes go to all four text files.
  for (const char* name : {"data/etext.dat", "data/ftext.dat", "data/gtext.dat", "data/itext.dat"}) add(files, name, text);

  // Packing runs last on the finished bytes, and a packed file keeps its name.
  for (SampleFile& f : files) {
    if (packing == SamplePacking::Plain || f.name == "data/tmaps.dat") continue;  // read entry by entry
    // Large packs only files of 4096 bytes or more.
    if (packing == SamplePacking::Large && f.bytes.size() < 4096) continue;
    std::vector<uint8_t> packed = rnc_pack(f.bytes);
    // An empty result from rnc_pack leaves the file unpacked.
    if (!packed.empty()) f.bytes = std::move(packed);
  }
  return files;
}
