// The sprite tables that the data-file tables load (a .tab of 6-byte rows
// over a .dat of run-length pixel data), their relocation between file form
// (data offsets) and memory form (addresses), the fonts and the nearest
// palette colour.
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"
#include "flight/render/sprites.h"

namespace flight {

extern DataPointer pointer_sprite_data;  // data/pointers.dat
extern DataPointer pointer_sprites;      // data/pointers.tab
extern DataPointer pointer_sprites_end;
extern DataPointer font_data[3];         // data/font0.dat .. font2.dat
extern DataPointer font_tab[3];          // data/font0.tab .. font2.tab
extern DataPointer font_tab_end[3];
extern DataPointer game_sprite_data;     // data/mspr0-0.dat or data/hspr0-0.dat
extern DataPointer game_sprites;         // the .tab of the same
extern DataPointer game_sprites_end;
extern DataPointer building_data;        // data/building.dat (its table: building_tab)
extern DataPointer building_data_end;

// One table to relocate: where its start, end and data pointers are.
struct SpriteRelocation {
  DataPointer* start;
  DataPointer* end;
  DataPointer* data;
};
// Pointers, the three fonts, the sprites of the resolution, the buildings;
// ended by an all-null entry.
extern const SpriteRelocation sprite_relocations[];

// Whether a sprite table in file form can be drawn: every row's offset lies in
// the data and its run-length lines end inside the data without running past
// the row's width. A part row at the table's end is never read, so it passes.
bool sprite_table_sound(const uint8_t* tab, uint32_t tab_size, const uint8_t* data, uint32_t data_size);
// For a loaded data-file row: false when the row is the table of one of `list`
// and it is damaged or its data did not load; true for every other row.
bool sprite_table_row_sound(const DataFileEntry* table, const DataFileEntry* row,
                            const SpriteRelocation* list = sprite_relocations);

// Row n of a loaded sprite table, or nullptr when no table is loaded or it
// holds no row n.
const SpriteRow* sprite_row(const DataPointer& table, const DataPointer& end, uint32_t n);

void relocate_sprite_tables(const SpriteRelocation* list = sprite_relocations);
void unrelocate_sprite_tables(const SpriteRelocation* list = sprite_relocations);
void sprite_table_relocate(uint32_t start, uint32_t end, uint32_t data);
void sprite_table_relocate_doubled(uint32_t start, uint32_t end, uint32_t data);
void sprite_table_unrelocate(uint32_t start, uint32_t end, uint32_t data);
void sprite_table_unrelocate_doubled(uint32_t start, uint32_t end, uint32_t data);

// The sprite table of the current font: the glyph of character c is row c + 1.
extern uint32_t current_font;
extern uint32_t current_font_end;
void select_font(int n);
uint8_t font_space_width();
uint8_t font_line_height();

// The palette entry nearest to (r, g, b), 6-bit components; the first of equals.
uint8_t find_nearest_colour(const uint8_t* palette, int r, int g, int b);

}  // namespace flight
