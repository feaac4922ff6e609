// main's sample data set, made procedurally: the palette, the fonts, the
// pointer, HUD and building sprite tables, the texture file with its index,
// the tile pictures, the sky, the title picture and the message texts, in
// the formats main reads. The levels and the search rings come from
// main_levels.h. Shared by the generator and the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/main/main_art.h"

enum class SamplePacking {
  Plain,   // every file as it is
  Large,   // files of 4 KB and more RNC-packed (the default set)
  All,     // every file RNC-packed (when it packs)
};

// Every file, in a fixed order; the same bytes on every run.
std::vector<SampleFile> sample_main_files(SamplePacking packing);

// The texture file's entries: a 6-byte header (flags, kind, width, height),
// the pixels and, for the one animated entry, its frame count, 4 spare bytes
// and its delta frames. The views and frames of one thing make a group.
constexpr int kSampleTmapEntries = 529;
std::vector<uint8_t> sample_tmap_entry(int n);
uint16_t sample_tmap_group(int n);
// data/tmaps.dat and data/tmaps.tab: entries stored packed where that is
// smaller and unpacks in place within the block the texture cache gives them.
void sample_tmap_files(std::vector<uint8_t>* dat, std::vector<uint8_t>* tab);

// The building table's footprints, one cell code a pixel: rows 0..7 the
// castle levels (8..15 repeat level 0), rows 16..39 the village houses.
std::vector<SpriteImage> sample_building_sprites();

// The HUD's sprite table: panels, spell icons and symbols, map marks and the
// score cells, in 640 x 480 sizes, or halved as the 320 x 200 table holds them.
std::vector<SpriteImage> sample_hud_sprites(bool low);

// The landscape's tile page of a tile size (16 or 32: 256 tiles, a page 256
// pixels wide) and the 256 x 256 sky picture.
std::vector<uint8_t> sample_tile_page(int tile_size);
std::vector<uint8_t> sample_sky();

// data/tables.dat for a palette and a 32-pixel tile page, built by the game's
// own table builder (which leaves its tables and tile pointers set so).
std::vector<uint8_t> sample_drawing_tables(const std::vector<uint8_t>& palette, const std::vector<uint8_t>& page32);
