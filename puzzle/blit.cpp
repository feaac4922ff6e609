// The rectangle and bitmap copies. Video memory is reached through the VGA
// device, so every target is a linear address; a transparent copy writes the
// runs of non-zero pixels only.
#include <algorithm>
#include <cstring>

#include "platform/devices/vga.h"
#include "puzzle/puzzle_state.h"
#include "puzzle/rasteriser.h"

namespace ztxb {

namespace {

void write_opaque_runs(uint32_t target, const uint8_t* row, int w) {
  if (w > 0) pc::vga_write_keyed(target, row, uint32_t(w));
}

}  // namespace

// The source is packed at w bytes a row; row j lands at (x, y + j) of a target target_stride bytes
// wide: with stride 320, x 10 and y 2 it starts at target + 650.
void blit_transparent(const uint8_t* source, uint32_t target, int x, int y, int w, int h, int target_stride) {
  for (int j = 0; j < h; ++j)
    write_opaque_runs(target + uint32_t((y + j) * target_stride + x), source + size_t(j) * w, w);
}

void copy_bitmap(const uint8_t* source, uint32_t target, int x, int y, int w, int h, int target_stride) {
  if (w <= 0) return;
  for (int j = 0; j < h; ++j)
    pc::vga_write(target + uint32_t((y + j) * target_stride + x), source + size_t(j) * w, uint32_t(w));
}

// Source and screen share coordinates: the same (x, y) rectangle is copied from a source of
// source_stride bytes a row to a 320-byte-wide target.
void copy_rect(const uint8_t* source, uint32_t target, int x, int y, int w, int h, int source_stride) {
  if (w <= 0) return;
  for (int j = y; j < y + h; ++j)
    pc::vga_write(target + uint32_t(j * 320 + x), source + size_t(j) * source_stride + x, uint32_t(w));
}

void copy_rect_transparent(const uint8_t* source, uint32_t target, int x, int y, int w, int h, int source_stride) {
  for (int j = y; j < y + h; ++j)
    write_opaque_runs(target + uint32_t(j * 320 + x), source + size_t(j) * source_stride + x, w);
}

// Paints the rectangle of a 320-wide target in the current floor colour.
void fill_rect_floor(uint32_t target, int x, int y, int w, int h) {
  if (w <= 0) return;
  for (int j = y; j < y + h; ++j) pc::vga_fill(target + uint32_t(j * 320 + x), puzzle->floor_colour, uint32_t(w));
}

// Zeroes the same rectangle in the 320-wide id buffer; nothing happens when there is no id buffer.
void clear_id_rect(int x, int y, int w, int h) {
  uint8_t* ids = puzzle->id_buffer.get();
  if (!ids || w <= 0) return;
  for (int j = y; j < y + h; ++j) std::memset(ids + j * 320 + x, 0, size_t(w));
}

// Copies whole 320-byte rows from the top: 153 rows are 48,960 bytes.
void copy_rows_to_vram(int rows) {
  if (puzzle->draw_buffer && rows > 0) pc::vga_write(kScreen, puzzle->draw_buffer.get(), uint32_t(rows) * 320);
}

}  // namespace ztxb
