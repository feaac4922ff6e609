/*
 * Lists, as tables ended by a row with an empty name and a null destination, every data file
 * start-up loads and the global each row fills, and checks a loaded row before it is used. Loops
 * over a table stop at the null destination. The low- and high-resolution tables fill the same
 * screen, work and sprite globals, and toggle_resolution frees one before loading the other. The
 * four text tables likewise all fill text_data. data_file_sound chooses its test by the row's
 * destination pointer.
 */
#include "flight/shell/data_file_tables.h"

#include "flight/core/buildings.h"
#include "flight/core/world_queries.h"
#include "flight/frontend/front_end.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/texture_cache.h"
#include "flight/render/video.h"

namespace flight {

namespace {
// The palette layer's work buffers.
DataPointer palette_data;
DataPointer palette_memory;
}  // namespace

// File rows start with length 0. Callers read the length back after loading as the loaded size:
// game_palette_size reads the palette row, and game_run uses ftext_data_files[0].length to bound
// its text. game_palette and the font .dat rows carry no end pointer.
DataFileEntry main_data_files[] = {
    {"*SearchD", &search_ring_buffer, &search_ring_buffer_end, kRingBufferSize, 0},
    {"data/building.dat", &building_data, &building_data_end, 0, 0},
    {"data/building.tab", &building_tab, &building_tab_end, 0, 0},
    {"data/font0.dat", &font_data[0], nullptr, 0, 0},
    {"data/font0.tab", &font_tab[0], &font_tab_end[0], 0, 0},
    {"data/font1.dat", &font_data[1], nullptr, 0, 0},
    {"data/font1.tab", &font_tab[1], &font_tab_end[1], 0, 0},
    {"data/font2.dat", &font_data[2], nullptr, 0, 0},
    {"data/font2.tab", &font_tab[2], &font_tab_end[2], 0, 0},
    {"data/tmaps.tab", &tmap_index, &tmap_index_end, 0, 0},
    {"*PalData", &palette_data, nullptr, 1024, 0},
    {"*PalMem", &palette_memory, nullptr, 1024, 0},
    {"data/pointers.dat", &pointer_sprite_data, nullptr, 0, 0},
    {"data/pointers.tab", &pointer_sprites, &pointer_sprites_end, 0, 0},
    {"data/palette.dat", &game_palette, nullptr, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

// Row 0 must stay the screen buffer. screen_buffer_size in frame_loop.cpp takes [0].length of the
// current resolution table as the size of that buffer (71040 here, 307200 in the high-resolution
// table).
DataFileEntry low_res_data_files[] = {
    {"*WScreen", &screen_buffer, nullptr, 71040, 0},
    {"*BScreen", &work_buffer, nullptr, kWorkBufferSize, 0},
    {"data/mspr0-0.dat", &game_sprite_data, nullptr, 0, 0},
    {"data/mspr0-0.tab", &game_sprites, &game_sprites_end, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

DataFileEntry high_res_data_files[] = {
    {"*WScreen", &screen_buffer, nullptr, 307200, 0},
    {"*BScreen", &work_buffer, nullptr, kWorkBufferSize, 0},
    {"data/hspr0-0.dat", &game_sprite_data, nullptr, 0, 0},
    {"data/hspr0-0.tab", &game_sprites, &game_sprites_end, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

// Both tile tables fill tile_block_data, so only one can be loaded at a time. Only the 32 table
// also loads the sky texture.
DataFileEntry tile16_data_files[] = {
    {"data/block16.dat", &tile_block_data, &tile_block_data_end, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

DataFileEntry tile32_data_files[] = {
    {"data/block32.dat", &tile_block_data, &tile_block_data_end, 0, 0},
    {"data/sky.dat", &sky_texture, &sky_texture_end, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

// Each language table has a single file row, so [0].length after loading is the size of the whole
// text.
DataFileEntry etext_data_files[] = {{"data/etext.dat", &text_data, nullptr, 0, 0}, {"", nullptr, nullptr, 0, 0}};
DataFileEntry ftext_data_files[] = {{"data/ftext.dat", &text_data, nullptr, 0, 0}, {"", nullptr, nullptr, 0, 0}};
DataFileEntry gtext_data_files[] = {{"data/gtext.dat", &text_data, nullptr, 0, 0}, {"", nullptr, nullptr, 0, 0}};
DataFileEntry itext_data_files[] = {{"data/itext.dat", &text_data, nullptr, 0, 0}, {"", nullptr, nullptr, 0, 0}};

namespace {

// Rows of {unpacked size, offset, group}: an entry's stored length is the next
// row's offset less its own.
bool tmap_index_sound(const uint8_t* index, uint32_t size) {
  // Reads each row's offset as a little-endian 32-bit value 4 bytes into the row. It fails on any
  // decrease. Because the loop runs to size / kTmapIndexRow, a trailing partial row is ignored.
  // Example: offsets 0, 300, 300, 900 pass, since an equal offset is a zero-length entry; offsets
  // 0, 300, 200 fail.
  if (size < kTmapIndexRow) return false;
  auto offset = [index](uint32_t row) {
    const uint8_t* p = index + row * kTmapIndexRow + 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  for (uint32_t row = 1; row < size / kTmapIndexRow; ++row)
    if (offset(row) < offset(row - 1)) return false;
  return true;
}

}  // namespace

// The palette and texture-index rows get only their own test and return at once, skipping the
// sprite and front-end checks. Every other row must pass both sprite_table_row_sound and
// front_end_file_sound.
bool data_file_sound(const DataFileEntry* table, const DataFileEntry* row) {
  if (row->destination == &game_palette) return row->length >= kPaletteBytes;
  if (row->destination == &tmap_index) return tmap_index_sound(tmap_index->get(), row->length);
  return sprite_table_row_sound(table, row) && front_end_file_sound(table, row);
}

}  // namespace flight
