#include "tools/main/main_data.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "flight/core/landscape.h"
#include "flight/render/drawing_tables.h"
#include "tools/fonts.h"
#include "tools/formats/rnc_pack.h"
#include "tools/main/main_screens.h"

namespace {

using namespace sample_ramp;
constexpr uint8_t kFog = 255;  // the palette's last entry

uint8_t shade(uint8_t ramp, int s) { return sample_shade(ramp, s); }

// --- noise -------------------------------------------------------------------------------
// Smooth value noise in 0..255 with a cell of `cell` pixels, wrapping at `wrap`.
int value_noise(int x, int y, int cell, int wrap, uint32_t seed) {
  int cells = std::max(1, wrap / cell);
  int cx = x / cell, cy = y / cell, fx = x % cell, fy = y % cell;
  auto corner = [&](int i, int j) { return int(sample_hash(uint32_t((cx + i) % cells), uint32_t((cy + j) % cells), seed) & 255); };
  int top = corner(0, 0) * (cell - fx) + corner(1, 0) * fx;
  int bottom = corner(0, 1) * (cell - fx) + corner(1, 1) * fx;
  return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

int fractal(int x, int y, int wrap, uint32_t seed) {
  return (value_noise(x, y, 32, wrap, seed) * 4 + value_noise(x, y, 16, wrap, seed + 1) * 2 +
          value_noise(x, y, 8, wrap, seed + 2) + value_noise(x, y, 4, wrap, seed + 3)) /
         8;
}

// Glyph c + 1 for every code 0..255, scaled by k, one spare column and row.
std::vector<SpriteImage> font_glyphs(int k) {
  std::vector<SpriteImage> rows(257);
  int w = 4 * k, h = 6 * k;
  for (int c = 0; c < 256; ++c) {
    SpriteImage& g = rows[size_t(c) + 1];
    g.width = c == ' ' ? 3 * k : w;
    g.height = h;
    g.pixels.assign(size_t(g.width * h), 0);
    if (c < 33 || c > 126) continue;
    const char* const* glyph = sample_glyph(char(c));
    for (int y = 0; y < 5 * k; ++y)
      for (int x = 0; x < 3 * k; ++x)
        if (glyph[y / k][x / k] == '#') g.pixels[size_t(y * g.width + x)] = kWhite + 3;
  }
  rows[0] = rows[1];
  return rows;
}

// The HUD font's own 4 x 6 letters for codes 32..96 and 123..126 (small
// letters as capitals). Both resolutions draw it at this size, so it is as
// large as lets the help page's 27 lines and its longest line fit 320 x 200.
const char* const kHudGlyphs[69][6] = {
    {"....", "....", "....", "....", "....", "...."}, {".#..", ".#..", ".#..", ".#..", "....", ".#.."}, {"#.#.", "#.#.", "....", "....", "....", "...."},
    {"#.#.", "####", "#.#.", "####", "#.#.", "...."}, {".###", "#.#.", ".###", "..##", "###.", ".#.."}, {"#..#", "...#", "..#.", ".#..", "#...", "#..#"},
    {".#..", "#.#.", ".#..", "#.##", "#.#.", ".#.#"}, {".#..", ".#..", "....", "....", "....", "...."}, {"..#.", ".#..", ".#..", ".#..", ".#..", "..#."},
    {".#..", "..#.", "..#.", "..#.", "..#.", ".#.."}, {"....", "#.#.", ".#..", "#.#.", "....", "...."}, {"....", ".#..", ".#..", "###.", ".#..", ".#.."},
    {"....", "....", "....", "....", ".#..", "#..."}, {"....", "....", "....", "###.", "....", "...."}, {"....", "....", "....", "....", "....", ".#.."},
    {"...#", "..#.", "..#.", ".#..", ".#..", "#..."}, {".##.", "#..#", "#.##", "##.#", "#..#", ".##."}, {".#..", "##..", ".#..", ".#..", ".#..", "###."},
    {".##.", "#..#", "..#.", ".#..", "#...", "####"}, {"###.", "...#", ".##.", "...#", "...#", "###."}, {"..#.", ".##.", "#.#.", "####", "..#.", "..#."},
    {"####", "#...", "###.", "...#", "#..#", ".##."}, {".##.", "#...", "###.", "#..#", "#..#", ".##."}, {"####", "...#", "..#.", ".#..", ".#..", ".#.."},
    {".##.", "#..#", ".##.", "#..#", "#..#", ".##."}, {".##.", "#..#", "#..#", ".###", "...#", ".##."}, {"....", ".#..", "....", "....", ".#..", "...."},
    {"....", ".#..", "....", "....", ".#..", "#..."}, {"..#.", ".#..", "#...", ".#..", "..#.", "...."}, {"....", "###.", "....", "###.", "....", "...."},
    {"#...", ".#..", "..#.", ".#..", "#...", "...."}, {".##.", "#..#", "..#.", ".#..", "....", ".#.."}, {".##.", "#..#", "#.##", "#.##", "#...", ".##."},
    {".##.", "#..#", "#..#", "####", "#..#", "#..#"}, {"###.", "#..#", "###.", "#..#", "#..#", "###."}, {".###", "#...", "#...", "#...", "#...", ".###"},
    {"###.", "#..#", "#..#", "#..#", "#..#", "###."}, {"####", "#...", "###.", "#...", "#...", "####"}, {"####", "#...", "###.", "#...", "#...", "#..."},
    {".###", "#...", "#.##", "#..#", "#..#", ".##."}, {"#..#", "#..#", "####", "#..#", "#..#", "#..#"}, {"###.", ".#..", ".#..", ".#..", ".#..", "###."},
    {"..##", "...#", "...#", "...#", "#..#", ".##."}, {"#..#", "#.#.", "##..", "#.#.", "#..#", "#..#"}, {"#...", "#...", "#...", "#...", "#...", "####"},
    {"#..#", "####", "####", "#..#", "#..#", "#..#"}, {"#..#", "##.#", "#.##", "#..#", "#..#", "#..#"}, {".##.", "#..#", "#..#", "#..#", "#..#", ".##."},
    {"###.", "#..#", "#..#", "###.", "#...", "#..."}, {".##.", "#..#", "#..#", "#..#", "#.#.", ".#.#"}, {"###.", "#..#", "#..#", "###.", "#.#.", "#..#"},
    {".###", "#...", ".##.", "...#", "...#", "###."}, {"###.", ".#..", ".#..", ".#..", ".#..", ".#.."}, {"#..#", "#..#", "#..#", "#..#", "#..#", ".##."},
    {"#.#.", "#.#.", "#.#.", "#.#.", "#.#.", ".#.."}, {"#..#", "#..#", "#..#", "####", "####", "#..#"}, {"#..#", "#..#", ".##.", ".##.", "#..#", "#..#"},
    {"#.#.", "#.#.", "#.#.", ".#..", ".#..", ".#.."}, {"####", "...#", "..#.", ".#..", "#...", "####"}, {".##.", ".#..", ".#..", ".#..", ".#..", ".##."},
    {"#...", ".#..", ".#..", "..#.", "..#.", "...#"}, {".##.", "..#.", "..#.", "..#.", "..#.", ".##."}, {".#..", "#.#.", "....", "....", "....", "...."},
    {"....", "....", "....", "....", "....", "####"}, {"#...", ".#..", "....", "....", "....", "...."}, {"..##", ".#..", "#...", ".#..", ".#..", "..##"},
    {".#..", ".#..", ".#..", ".#..", ".#..", ".#.."}, {"##..", "..#.", "...#", "..#.", "..#.", "##.."}, {"....", ".#.#", "#.#.", "....", "....", "...."},
};

// Glyph c + 1 for every code 0..255 in 5 x 7 cells, the space as wide as a
// letter so that the help page's columns line up.
std::vector<SpriteImage> hud_font_glyphs() {
  std::vector<SpriteImage> rows(257);
  for (int c = 0; c < 256; ++c) {
    SpriteImage& g = rows[size_t(c) + 1];
    g.width = 5;
    g.height = 7;
    g.pixels.assign(size_t(g.width * g.height), 0);
    if (c < 33 || c > 126) continue;
    const int k = c >= 'a' && c <= 'z' ? c - 32 : c;
    const char* const* glyph = kHudGlyphs[k <= 96 ? k - 32 : k - 32 - 26];
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 4; ++x)
        if (glyph[y][x] == '#') g.pixels[size_t(y * g.width + x)] = kWhite + 3;
  }
  rows[0] = rows[1];
  return rows;
}

// --- pictures -------------------------------------------------------------------------------------
SpriteImage arrow_pointer() {
  SpriteImage s(11, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x <= y && x < 11; ++x) {
      bool inside = y < 12 ? true : x < 12 - y + 4 && x < 5;
      if (!inside) continue;
      bool edge = x == 0 || x == y || y == 11 || (y >= 12 && x == 4);
      s.put(x, y, edge ? kGrey : uint8_t(kWhite + 3));
    }
  return s;
}

SpriteImage cross_pointer() {
  SpriteImage s(15, 15);
  for (int i = 0; i < 15; ++i) {
    if (i >= 6 && i <= 8) continue;
    s.put(i, 7, uint8_t(kWhite + 3));
    s.put(7, i, uint8_t(kWhite + 3));
  }
  s.put(7, 7, shade(kFire, 31));
  return s;
}

// The footprint of castle level k (0..7): walls of full height around a
// courtyard; each level's square holds the one before. The courtyard is laid
// at the site's level with the walkway tiles the guard archers keep to.
SpriteImage castle_footprint(int k) {
  constexpr uint8_t kTower = 15, kWall = 16 + 12, kWalkway = 96 + 1;
  int n = 5 + 2 * k;
  SpriteImage s(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      bool wall = x == 0 || y == 0 || x == n - 1 || y == n - 1;
      bool tower = (x == 0 || x == n - 1) && (y == 0 || y == n - 1);
      s.put(x, y, tower ? kTower : wall ? kWall : kWalkway);
    }
  return s;
}

// Plans 17 and on: a house in a walled yard. The wall's codes raise it by
// 12 or 16 or leave its height (the corners), the yard is paved without
// shaping, and the gate and a well are gaps the plan leaves as they are.
SpriteImage walled_house_footprint(int n) {
  constexpr int w = 7, h = 6;
  SpriteImage s(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool edge_x = x == 0 || x == w - 1, edge_y = y == 0 || y == h - 1;
      uint8_t code = edge_x && edge_y ? uint8_t(48 + 3 * (n % 5))       // corner: height kept
                     : edge_x || edge_y ? uint8_t(49 + (x + y) % 2)     // wall: +12 or +16
                                        : uint8_t(1 + (x + y + n) % 6);  // yard: terrain only
      s.put(x, y, code);
    }
  s.put(w / 2, h - 1, 0);  // the gate
  s.put(1, h - 2, 0);      // the well
  for (int y = 1; y <= 2; ++y)
    for (int x = 3; x <= 4; ++x) s.put(x, y, uint8_t(16 + 4 + n % 6));
  return s;
}

SpriteImage house_footprint(int n) {
  if (n >= 17) return walled_house_footprint(n);
  int w = 2 + n % 4, h = 2 + (n / 4) % 3;
  SpriteImage s(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.put(x, y, uint8_t(x == 0 || y == 0 ? 7 : 16 + 4 + n % 6));
  return s;
}

// The sky, as the view maps it: rows 128..255 rise from the horizon (row 255)
// to the zenith, fog-coloured at the horizon, deepening to blue, with clouds
// in the middle band; rows below the horizon (0..127) are the fog the
// landscape fades into. Columns wrap: the picture goes round the view.
std::vector<uint8_t> sky_picture() {
  std::vector<uint8_t> p(256 * 256, kFog);
  for (int y = 128; y < 256; ++y) {
    const int rise = 255 - y;  // texels above the horizon
    for (int x = 0; x < 256; ++x) {
      uint8_t c = rise < 6 ? kFog : shade(kBlue, 31 - std::min(24, (rise - 6) / 4));
      // Flat clouds: noise twice as fine across as up, strongest mid-sky.
      int band = std::max(0, 48 - std::abs(rise - 40));
      int cloud = fractal(x, (y * 2) & 255, 256, 77) - 160 + band;
      if (cloud > 0 && rise >= 6) c = cloud > 40 ? uint8_t(kWhite + std::min(3, (cloud - 40) / 10)) : shade(kGrey, 20 + cloud / 4);
      p[size_t(y * 256 + x)] = c;
    }
  }
  return p;
}

// --- the landscape's tiles ------------------------------------------------------------
// The ground of each corner kind (water, rough, lowland, flat land, border,
// land, cliff) at texel (x, y) of a 32-pixel tile. Water uses texels 1..11
// only: a water tile shows its reflection through them.
uint8_t ground_texel(int kind, int x, int y) {
  const int n = fractal(x, y, 32, uint32_t(kind) * 7 + 11);
  const uint32_t grain = sample_hash(uint32_t(x), uint32_t(y), uint32_t(kind) + 500);
  const int g = int(grain % 48) - 24;
  switch (kind) {
    case 0:
      if (grain % 89 == 0) return kPool + 10;  // a glint
      return uint8_t(kPool + std::clamp(2 + (n + g / 2) * 7 / 256, 1, 9));
    case 1:
      if (grain % 9 == 0) return shade(kGrey, 12 + n / 24);  // stones
      return shade(kEarth, 8 + (n + g) * 12 / 256);
    case 2:
      return shade(kGrass, 7 + (n + g) * 9 / 256);
    case 3:
      if (grain % 71 == 0) return kWhite + 2;  // flowers
      if (grain % 67 == 0) return shade(kSand, 30);
      return shade(kGrass, 17 + (n + g) * 9 / 256);
    case 4:
      return shade(kSand, 12 + (n + g) * 10 / 256);
    case 5:
      if (n > 200) return shade(kEarth, 14 + g / 8);
      return shade(kGrass, 11 + (n + g) * 10 / 256);
    default:
      if ((x * 5 + y * 3 + n / 12) % 17 == 0) return shade(kGrey, 5);  // cracks
      return shade(kGrey, 11 + (n + g) * 14 / 256);
  }
}

// A tile from the kinds of its corners (x, y), (x + 1, y), (x + 1, y + 1),
// (x, y + 1): each texel takes the ground of the kind that weighs most there,
// the border between kinds ragged inside the tile and straight at its edges,
// where the neighbouring tiles share the same two corners.
uint8_t landscape_texel(const uint8_t kinds[4], int x, int y) {
  const int fx = 2 * x + 1, fy = 2 * y + 1;  // 1/64 of the tile
  const int weight[4] = {(64 - fx) * (64 - fy), fx * (64 - fy), fx * fy, (64 - fx) * fy};
  int score[7] = {};
  for (int k = 0; k < 4; ++k) score[kinds[k]] += weight[k];
  const int edge = std::min(16, 2 * std::min(std::min(fx, 64 - fx), std::min(fy, 64 - fy)));  // 0..16
  int best = kinds[0], best_score = INT32_MIN;
  for (int k = 0; k < 7; ++k) {
    if (score[k] == 0) continue;
    const int ragged = (value_noise(x, y, 8, 32, uint32_t(k) + 40) - 128) * edge * 3 / 2;
    if (score[k] + ragged > best_score) best = k, best_score = score[k] + ragged;
  }
  return ground_texel(best, x, y);
}

// The feature tiles a level's terrain effects lay: 8 and 9 paving, 10-12
// rubble, 13-20 scorched ground, 21-27 stone walls, 28-34 worn tracks; 7 land.
uint8_t feature_texel(int tile, int x, int y) {
  const uint32_t grain = sample_hash(uint32_t(x), uint32_t(y), uint32_t(tile));
  const int n = fractal(x, y, 32, uint32_t(tile) + 300);
  if (tile == 8 || tile == 9) return (x % 16 == 0 || y % 16 == 0) ? shade(kGrey, 8) : shade(kGrey, 20 + (n - 128) / 40 + tile - 8);
  if (tile >= 10 && tile <= 12) return grain % 5 == 0 ? shade(kGrey, 4) : shade(kGrey, 10 + n / 20);
  if (tile >= 13 && tile <= 20) return grain % 23 == 0 ? shade(kFire, 20) : shade(kEarth, 2 + n / 40);
  if (tile >= 21 && tile <= 27)
    return (y % 8 == 0 || (x + (y / 8) * 8) % 16 == 0) ? shade(kGrey, 6) : shade(kGrey, 16 + n / 32);
  if (tile >= 28 && tile <= 34) return shade(kEarth, 16 + (n + int(grain % 32)) / 24);
  return ground_texel(5, x, y);
}

// Tiles 148..255 (and whatever else no ground names): coloured noise, the
// pattern of the random-dot stereogram.
uint8_t noise_texel(int tile, int x, int y) {
  return uint8_t(16 + sample_hash(uint32_t(x), uint32_t(y), uint32_t(tile) + 1000) % 239);
}

// A tile page 256 pixels wide holding all 256 tiles; the 16-pixel page shows
// the 32-pixel pictures at half size.
std::vector<uint8_t> tile_page(int tile_size) {
  const int per_row = 256 / tile_size;
  std::vector<uint8_t> p(size_t(256) * size_t(tile_size) * size_t(tile_size));
  for (int n = 0; n < 256; ++n) {
    const int ox = (n % per_row) * tile_size, oy = (n / per_row) * tile_size;
    for (int y = 0; y < tile_size; ++y)
      for (int x = 0; x < tile_size; ++x) {
        const int sx = x * 32 / tile_size, sy = y * 32 / tile_size;
        uint8_t c;
        if (n < flight::kTiles && flight::tile_corner_kinds[n].used)
          c = landscape_texel(flight::tile_corner_kinds[n].kinds, sx, sy);
        else if (n < flight::kTiles)
          c = feature_texel(n, sx, sy);
        else
          c = noise_texel(n, sx, sy);
        p[size_t((oy + y) * 256 + ox + x)] = c;
      }
  }
  return p;
}

std::vector<uint8_t> title_picture() {
  std::vector<uint8_t> p(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int ridge = 130 + value_noise(x, 0, 40, 320, 5) / 6 + value_noise(x, 0, 10, 320, 6) / 16;
      p[size_t(y * 320 + x)] = y < ridge ? shade(kMagic, 4 + y / 8) : shade(kEarth, 4 + fractal(x, y, 320, 9) / 16);
    }
  // "VORLAN" in the font's letters, each square 8 pixels.
  const char* word = "VORLAN";
  for (int i = 0; word[i]; ++i) {
    const char* const* g = sample_glyph(word[i]);
    for (int gy = 0; gy < 5; ++gy)
      for (int gx = 0; gx < 3; ++gx)
        if (g[gy][gx] == '#')
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) p[size_t((40 + gy * 8 + y) * 320 + 72 + i * 32 + gx * 8 + x)] = shade(kFire, 20 + y);
    }
  return p;
}

// The game asks for its lines by number: 17, 18, 23 to 26 and 28 the sound
// set-up's prompts and labels, 73 and 74 its answers; 34 to 36 the dialogs;
// 37 to 51 the keys' switches, 63 to 65 the speeds, 75 to 78 sound and music;
// 54 a wizard's death and 62 a player who left, each shown after the
// player's name; 60 and 61 a level won; 59, 66 to 69 and 79 the results;
// 1 and 2 the subtitles of the title's opening animation.
const char* const kTexts[80] = {
    "Vorlan", "Over the floating lands", "a vorlan carries a wizard.", "Castle", "Balloon", "Mana", "Spells", "Creatures",
    "Level", "Score", "Network game", "Waiting for players", "Game over", "Paused", "Loading", "Ready",
    "Options", "Sound effects", "Music", "Yes", "No", "On", "Off", "Port",
    "Interrupt", "DMA channel", "MIDI port", "Keyboard", "Is this right?", "Mouse", "Joystick", "Headset",
    "Save game", "Load game", "Your name:", "Short name:", "Start a new game?", "Shadows on", "Shadows off", "Reflections on",
    "Reflections off", "Smoothing on", "Smoothing off", "Sky on", "Sky off", "Radar and icons on", "Radar and icons off", "Resolution changed",
    "Stereo view", "Speed blur on", "Speed blur stronger", "Speed blur off", "Cheats on", "Cheats off", "has fallen", "Playing back",
    "Snapshot saved", "Snapshot loaded", "Screenshot saved", "Mana", "Well done!", "The level is yours.", "has left the game",
    "Normal speed", "Fast", "Very fast", "Creatures", "Accuracy", "Spells", "Overall",
    "Overall", "Demonstration", "Credits", "Yes, keep these", "No, choose again", "Sound effects on", "Sound effects off",
    "Music on", "Music off", "Time",
};

void add(std::vector<SampleFile>& files, const char* name, std::vector<uint8_t> bytes) {
  files.push_back({name, std::move(bytes)});
}

void add_sprite_table(std::vector<SampleFile>& files, const char* base, const std::vector<SpriteImage>& sprites) {
  std::vector<uint8_t> tab, dat;
  encode_sprite_table(sprites, &tab, &dat);
  add(files, (std::string(base) + ".dat").c_str(), dat);
  add(files, (std::string(base) + ".tab").c_str(), tab);
}

}  // namespace

std::vector<SpriteImage> sample_building_sprites() {
  std::vector<SpriteImage> buildings;
  for (int k = 0; k < 8; ++k) buildings.push_back(castle_footprint(k));
  for (int k = 8; k < 16; ++k) buildings.push_back(castle_footprint(0));
  for (int k = 16; k < 40; ++k) buildings.push_back(house_footprint(k - 16));
  return buildings;
}

std::vector<uint8_t> sample_drawing_tables(const std::vector<uint8_t>& palette, const std::vector<uint8_t>& page32) {
  flight::set_tile_page(page32.data(), uint32_t(page32.size()), 32);
  flight::build_cached_tables(palette.data(), 32);
  return std::vector<uint8_t>(flight::drawing_tables_block, flight::drawing_tables_block + flight::kDrawingTablesBytes);
}

std::vector<uint8_t> sample_tile_page(int tile_size) { return tile_page(tile_size); }
std::vector<uint8_t> sample_sky() { return sky_picture(); }

std::vector<SampleFile> sample_main_files(SamplePacking packing) {
  std::vector<SampleFile> files;
  add(files, "data/palette.dat", sample_palette());

  for (int f = 0; f < 3; ++f) {
    std::string base = "data/font" + std::to_string(f);
    add_sprite_table(files, base.c_str(), f == 1 ? hud_font_glyphs() : font_glyphs(3));
  }
  add_sprite_table(files, "data/pointers", {arrow_pointer(), cross_pointer(), arrow_pointer(), cross_pointer()});

  add_sprite_table(files, "data/mspr0-0", sample_hud_sprites(true));
  add_sprite_table(files, "data/hspr0-0", sample_hud_sprites(false));

  add_sprite_table(files, "data/building", sample_building_sprites());

  std::vector<uint8_t> tmaps, index;
  sample_tmap_files(&tmaps, &index);
  add(files, "data/tmaps.dat", tmaps);
  add(files, "data/tmaps.tab", index);

  std::vector<uint8_t> page32 = tile_page(32);
  // The game's drawing tables for this palette, as the game would cache them:
  // the game then never writes into the data set.
  add(files, "data/tables.dat", sample_drawing_tables(sample_palette(), page32));
  add(files, "data/block32.dat", page32);
  add(files, "data/block16.dat", tile_page(16));
  add(files, "data/sky.dat", sky_picture());
  add(files, "data/smatitle.dat", title_picture());
  add(files, "data/smatitle.pal", sample_palette());

  std::vector<uint8_t> text;
  for (const char* line : kTexts) text.insert(text.end(), line, line + std::strlen(line) + 1);
  for (const char* name : {"data/etext.dat", "data/ftext.dat", "data/gtext.dat", "data/itext.dat"}) add(files, name, text);

  add_sample_screens(files);

  for (SampleFile& f : files) {
    // read entry by entry, and streamed frame by frame
    if (packing == SamplePacking::Plain || f.name == "data/tmaps.dat" || f.name.starts_with("intro/")) continue;
    if (packing == SamplePacking::Large && f.bytes.size() < 4096) continue;
    std::vector<uint8_t> packed = rnc_pack(f.bytes);
    if (!packed.empty()) f.bytes = std::move(packed);
  }
  return files;
}
