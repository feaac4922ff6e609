/*
 * Keeps the data pointers of the pointer, font, game sprite and building tables. It turns their
 * 6-byte rows between file form (an offset into the table's data) and memory form (an address),
 * doubling or halving each row's two size bytes when kScreenMode320 is set. A map keyed by table
 * start remembers each relocated table's end, data and FNV-1a digest, so a second relocation
 * changes nothing and a reloaded file-form table is not unrelocated. It also checks tables against
 * the run-length line format, selects the current font, and reads text metrics from its space
 * glyph.
 */
#include "flight/render/sprite_tables.h"

#include <algorithm>
#include <map>
#include <vector>

#include "flight/core/buildings.h"
#include "flight/render/video.h"
#include "platform/machine/fnv_hash.h"

namespace flight {

DataPointer pointer_sprite_data, pointer_sprites, pointer_sprites_end;
DataPointer font_data[3], font_tab[3], font_tab_end[3];
DataPointer game_sprite_data, game_sprites, game_sprites_end;
DataPointer building_data, building_data_end;
// Linear address of the selected font's table, or 0. While it is 0, glyph and metric look-ups
// return nothing.
uint32_t current_font = 0;
uint32_t current_font_end = 0;

// The list ends at the row with a null start, where every walker over it stops.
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

// A row is a 4-byte little-endian offset, then width and height bytes.
constexpr uint32_t kRowSize = 6;

// Which tables are in memory form, by table start: an offset compared with
// the data address cannot tell, since an arena address can lie below a file
// size. Relocating (or unrelocating) twice changes nothing the second time.
// A table freed and loaded again at the same place is in file form again:
// the digest of its rows as relocated tells the two apart.
struct RelocatedTable {
  uint32_t end, data;
  // Digest of the rows as they were after relocation; any later change to those bytes makes it
  // differ.
  uint64_t digest;
};
std::map<uint32_t, RelocatedTable>& relocated_tables() {
  static std::map<uint32_t, RelocatedTable> tables;
  return tables;
}

uint64_t table_digest(uint32_t start, uint32_t end) {
  // An empty range gives the offset basis itself.
  uint64_t h = pc::kFnvOffsetBasis;
  for (uint32_t at = start; at < end; ++at) h = pc::fnv1a_byte(h, pc::peek8(at));
  return h;
}

void relocate(uint32_t start, uint32_t end, uint32_t data, bool doubled) {
  if (start == 0 || data == 0) return;
  // Skip when this exact table was relocated and its bytes are unchanged since.
  auto it = relocated_tables().find(start);
  if (it != relocated_tables().end() && it->second.end == end && it->second.data == data &&
      it->second.digest == table_digest(start, end))
    return;
  // A trailing partial row is left alone. An offset 0x120 with data 0x40000 becomes 0x40000 +
  // 0x120.
  for (uint32_t row = start; row + kRowSize <= end; row += kRowSize) {
    pc::poke32(row, pc::peek32(row) + data);
    if (doubled) {
      pc::poke8(row + 4, uint8_t(pc::peek8(row + 4) << 1));
      pc::poke8(row + 5, uint8_t(pc::peek8(row + 5) << 1));
    }
  }
  relocated_tables()[start] = RelocatedTable{end, data, table_digest(start, end)};
}

void unrelocate(uint32_t start, uint32_t end, uint32_t data, bool halved) {
  if (start == 0 || data == 0) return;
  auto it = relocated_tables().find(start);
  if (it == relocated_tables().end()) return;
  // The record is erased either way, but rows are only restored when start, end, data and digest
  // all match.
  const bool ours = it->second.end == end && it->second.data == data && it->second.digest == table_digest(start, end);
  relocated_tables().erase(it);
  if (!ours) return;  // what lies there now is a table in file form
  for (uint32_t row = start; row + kRowSize <= end; row += kRowSize) {
    pc::poke32(row, pc::peek32(row) - data);
    if (halved) {
      pc::poke8(row + 4, uint8_t(pc::peek8(row + 4) >> 1));
      pc::poke8(row + 5, uint8_t(pc::peek8(row + 5) >> 1));
    }
  }
}

uint32_t addr(const DataPointer* p) { return (*p)->addr(); }

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The lines of one sprite, as the blitter reads them.
bool sprite_sound(const uint8_t* data, uint32_t size, uint32_t at, int width, int height) {
  // Each line is control bytes up to a 0. A positive c copies c pixel bytes. A negative c skips -c
  // columns and then reads a count byte of pixels. With width 4, the bytes -2, 2, two pixels, 0
  // end at column 4, which is accepted.
  for (int line = 0; line < height; ++line) {
    int column = 0;
    for (;;) {
      if (at >= size) return false;
      int8_t c = int8_t(data[at++]);
      if (c == 0) break;
      uint32_t count = uint32_t(c);
      if (c < 0) {
        column += -c;
        if (at >= size) return false;
        count = data[at++];
      }
      // Comparing against size - at avoids overflow in at + count.
      if (count > size - at) return false;
      at += count;
      column += int(count);
      if (column > width) return false;
    }
  }
  return true;
}

const DataFileEntry* row_of(const DataFileEntry* table, const DataPointer* destination) {
  for (; table->destination; ++table)
    if (table->destination == destination) return table;
  return nullptr;
}

}  // namespace

bool sprite_table_sound(const uint8_t* tab, uint32_t tab_size, const uint8_t* data, uint32_t data_size) {
  // Tables often point many rows at one sprite; each is followed once.
  std::vector<uint64_t> sprites;
  sprites.reserve(tab_size / kRowSize);
  for (uint32_t row = 0; row + kRowSize <= tab_size; row += kRowSize) {
    uint32_t at = le32(tab + row);
    // An offset equal to data_size passes here, but any sprite there with a height fails at its
    // first read.
    if (at > data_size) return false;
    // Packing offset, width and height lets sort and unique drop rows naming the same sprite.
    sprites.push_back(uint64_t(at) << 16 | uint64_t(tab[row + 4]) << 8 | tab[row + 5]);
  }
  std::sort(sprites.begin(), sprites.end());
  sprites.erase(std::unique(sprites.begin(), sprites.end()), sprites.end());
  for (uint64_t s : sprites)
    if (!sprite_sound(data, data_size, uint32_t(s >> 16), int(s >> 8 & 0xFF), int(s & 0xFF))) return false;
  return true;
}

bool sprite_table_row_sound(const DataFileEntry* table, const DataFileEntry* row, const SpriteRelocation* list) {
  for (; list->start; ++list) {
    // A row that is not a relocated table's start is accepted without checks.
    if (row->destination != list->start) continue;
    const DataFileEntry* data = row_of(table, list->data);
    if (!data || addr(list->data) == 0) return false;  // offsets into nothing
    // The data row's length bounds the check.
    return sprite_table_sound((*row->destination)->get(), row->length, (*list->data)->get(), data->length);
  }
  return true;
}

const SpriteRow* sprite_row(const DataPointer& table, const DataPointer& end, uint32_t n) {
  uint32_t start = table->addr(), stop = end->addr();
  // Null when the table is unset, the end lies before the start, or n is past the last whole row
  // (30 bytes give rows 0 to 4).
  if (start == 0 || stop < start || n >= (stop - start) / kRowSize) return nullptr;
  return reinterpret_cast<const SpriteRow*>(pc::linear(start + n * kRowSize));
}

void sprite_table_relocate(uint32_t start, uint32_t end, uint32_t data) { relocate(start, end, data, false); }
void sprite_table_relocate_doubled(uint32_t start, uint32_t end, uint32_t data) { relocate(start, end, data, true); }
void sprite_table_unrelocate(uint32_t start, uint32_t end, uint32_t data) { unrelocate(start, end, data, false); }
void sprite_table_unrelocate_doubled(uint32_t start, uint32_t end, uint32_t data) {
  unrelocate(start, end, data, true);
}

void relocate_sprite_tables(const SpriteRelocation* list) {
  for (; list->start; ++list) {
    // Unrelocation must run under the same kScreenMode320 setting as relocation, or the size bytes
    // do not return to their file values.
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
  // Any bad index or unloaded font falls back to font 0, which may itself leave current_font at 0.
  if (n < 0 || n >= 3 || font_tab[n]->addr() == 0) n = 0;
  current_font = font_tab[n]->addr();
  current_font_end = font_tab_end[n]->addr();
}

namespace {
// The space glyph; nullptr when the font holds none.
const SpriteRow* space_glyph() {
  // Row 33 is the space (32) plus one, matching glyph indexing. At least 34 rows must be present.
  if (current_font == 0 || current_font_end < current_font + 34 * kRowSize) return nullptr;
  return reinterpret_cast<const SpriteRow*>(pc::linear(current_font + 33 * kRowSize));
}
}  // namespace

// A zero width or height when there is no space glyph leaves text in place.
uint8_t font_space_width() { return space_glyph() ? space_glyph()->width : 0; }
uint8_t font_line_height() { return space_glyph() ? space_glyph()->height : 0; }

uint8_t find_nearest_colour(const uint8_t* palette, int r, int g, int b) {
  // Strict less-than keeps the lowest index on ties. A colour at distance 9999 or more from every
  // entry gives 0.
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
