#include "flight/render/sprite_tables.h"

#include "flight/core/buildings.h"
#include "flight/render/video.h"

namespace flight {

DataPointer pointer_sprite_data, pointer_sprites, pointer_sprites_end;
DataPointer font_data[3], font_tab[3], font_tab_end[3];
DataPointer game_sprite_data, game_sprites, game_sprites_end;
DataPointer building_data, building_data_end;
uint32_t current_font = 0;

const SpriteRelocation sprite_relocations[] = {
    {&pointer_sprites, &pointer_sprites_end, &pointer_sprite_data},
    {&font_tab[0], &font_tab_end[0], &font_data[0]},
    {&font_tab[1], &font_tab_end[1], &font_data[1]},
    {&font_tab[2], &font_tab_end[2], &font_data[2]},
    {&game_sprites, &game_sprites_end, &game_sprite_data},
    {&building_tab, &building_tab_end, &building_data},
    {nullptr, nullptr, nullptr},
};

namespace {

constexpr uint32_t kRowSize = 6;

// The offset test makes a second relocation (or unrelocation) change nothing.
void relocate(uint32_t start, uint32_t end, uint32_t data, bool doubled) {
  if (start == 0 || data == 0) return;
  for (uint32_t row = start; row + kRowSize <= end; row += kRowSize) {
    uint32_t at = pc::peek32(row);
    if (at >= data) continue;
    pc::poke32(row, at + data);
    if (doubled) {
      pc::poke8(row + 4, uint8_t(pc::peek8(row + 4) << 1));
      pc::poke8(row + 5, uint8_t(pc::peek8(row + 5) << 1));
    }
  }
}

void unrelocate(uint32_t start, uint32_t end, uint32_t data, bool halved) {
  if (start == 0 || data == 0) return;
  for (uint32_t row = start; row + kRowSize <= end; row += kRowSize) {
    uint32_t at = pc::peek32(row);
    if (at < data) continue;
    pc::poke32(row, at - data);
    if (halved) {
      pc::poke8(row + 4, uint8_t(pc::peek8(row + 4) >> 1));
      pc::poke8(row + 5, uint8_t(pc::peek8(row + 5) >> 1));
    }
  }
}

uint32_t addr(const DataPointer* p) { return (*p)->addr(); }

}  // namespace

void sprite_table_relocate(uint32_t start, uint32_t end, uint32_t data) { relocate(start, end, data, false); }
void sprite_table_relocate_doubled(uint32_t start, uint32_t end, uint32_t data) { relocate(start, end, data, true); }
void sprite_table_unrelocate(uint32_t start, uint32_t end, uint32_t data) { unrelocate(start, end, data, false); }
void sprite_table_unrelocate_doubled(uint32_t start, uint32_t end, uint32_t data) {
  unrelocate(start, end, data, true);
}

void relocate_sprite_tables(const SpriteRelocation* list) {
  for (; list->start; ++list) {
    if (screen_mode_flags & kScreenMode320)
      sprite_table_relocate_doubled(addr(list->start), addr(list->end), addr(list->data));
    else
      sprite_table_relocate(addr(list->start), addr(list->end), addr(list->data));
  }
}

void unrelocate_sprite_tables(const SpriteRelocation* list) {
  for (; list->start; ++list) {
    if (screen_mode_flags & kScreenMode320)
      sprite_table_unrelocate_doubled(addr(list->start), addr(list->end), addr(list->data));
    else
      sprite_table_unrelocate(addr(list->start), addr(list->end), addr(list->data));
  }
}

void select_font(int n) {
  uint32_t font = n >= 0 && n < 3 ? font_tab[n]->addr() : 0;
  current_font = font ? font : font_tab[0]->addr();
}

uint8_t font_space_width() { return current_font ? pc::peek8(current_font + 33 * kRowSize + 4) : 0; }
uint8_t font_line_height() { return current_font ? pc::peek8(current_font + 33 * kRowSize + 5) : 0; }

uint8_t find_nearest_colour(const uint8_t* palette, int r, int g, int b) {
  int best = 9999;
  uint8_t found = 0;
  for (int i = 0; i < 256; ++i) {
    int dr = r - palette[i * 3], dg = g - palette[i * 3 + 1], db = b - palette[i * 3 + 2];
    int d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      found = uint8_t(i);
    }
  }
  return found;
}

}  // namespace flight
