// The stereo outputs: the 8-bit anaglyph over an RGB-cube palette, the
// 16-bit hi-colour anaglyph, and the headset's interlaced picture.
#include <algorithm>
#include <cstring>

#include "flight/core/world.h"
#include "flight/render/headset_display.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/raster_target.h"
#include "flight/render/video.h"
#include "platform/devices/vga.h"
#include "platform/machine/memory.h"

namespace flight {

// Turns two eye pictures into one shown frame, in one of three ways. The 16-bit mode puts red from
// stereo_buffer and green and blue from the screen buffer into each RGB565 pixel. The 8-bit
// fallback dithers the same split into a 256-colour cube palette. The headset gets an interlaced
// copy. enter_stereo_mode picks the way and builds the tables that the combine and present calls
// read. suspend_stereo_mode keeps the mode in saved_stereo_mode, and resume_stereo_mode restores
// it from there.
uint8_t saved_stereo_mode = 0;
uint8_t anaglyph_dither_tables[8][256];
uint16_t hicolour_left_table[256];
uint16_t hicolour_right_table[256];

namespace {

// The display is written through this window one 64 KiB bank at a time: display byte offset o lies
// in bank o >> 16, at window offset o & 0xFFFF.
constexpr uint32_t kWindow = pc::kVgaWindow;
constexpr uint32_t kBank = 0x10000;

// Red, green and blue offsets of the four positions of a 2 x 2 cell, in the
// order of the tables.
struct DitherOffsets {
  int red, green, blue;
};
// Each position nudges red and blue one way and green the other, by 3 or 1 of 64 steps, before the
// cut to fewer bits, so neighbouring pixels round differently.
constexpr DitherOffsets kDither[4] = {{3, -3, 3}, {-1, 1, -1}, {-3, 3, -3}, {1, -1, 1}};

// Used in place of the game palette when none is loaded, so the tables can still be built.
const uint8_t kBlackPalette[768] = {};

int clamp63(int v) { return v < 0 ? 0 : (v > 63 ? 63 : v); }

bool headset_present() { return world && world->headset_present; }

void build_hicolour_tables(const uint8_t* palette) {
  for (int i = 0; i < 256; ++i) {
    int r = palette[3 * i], g = palette[3 * i + 1], b = palette[3 * i + 2];
    // Red keeps its top five of six bits in bits 11-15. Green, scaled to three quarters, fills
    // bits 5-10, and blue, scaled and halved, fills bits 0-4. A left entry plus a right entry
    // therefore never carry into each other; for example g = 63 gives 3 x 63 / 4 = 47, stored as
    // 47 << 5.
    hicolour_left_table[i] = uint16_t((r & 0x3E) << 10);
    hicolour_right_table[i] = uint16_t((((3 * g / 4) & 0x3F) << 5) + (((3 * b / 4) & 0x3E) >> 1));
  }
}

void upload_cube_palette() {
  uint8_t cube[768];
  for (int r = 0; r < 8; ++r)
    for (int g = 0; g < 8; ++g)
      for (int b = 0; b < 4; ++b) {
        // The index r x 32 + g x 4 + b matches the sums in the anaglyph tables: red in bits 5-7,
        // green in bits 2-4, blue in bits 0-1. Red reaches 9 x 7 = 63, while green tops out at 49
        // and blue at 42.
        int i = r * 32 + g * 4 + b;
        cube[3 * i] = uint8_t(9 * r);
        cube[3 * i + 1] = uint8_t(7 * g);
        cube[3 * i + 2] = uint8_t(14 * b);
      }
  upload_palette(cube);
}

// One 16-bit frame from the two eyes, bank by bank.
void present_hicolour(const uint16_t* left_table, const uint16_t* right_table, int banks, uint32_t last_bank_bytes) {
  const uint8_t* left = stereo_buffer;
  const uint8_t* right = screen_buffer->get();
  if (!left || !right) return;
  // Static, so the 64 KiB copy of one bank is not on the stack.
  static uint8_t bank_bytes[kBank];
  uint32_t pixel = 0;
  for (int bank = 0; bank < banks; ++bank) {
    // Every bank but the last is full. The pixel index keeps counting across banks, at two bytes a
    // pixel.
    uint32_t bytes = bank == banks - 1 ? last_bank_bytes : kBank;
    for (uint32_t at = 0; at < bytes; at += 2, ++pixel) {
      // The two entries fill separate bit fields, so their sum is the whole pixel; it is stored
      // low byte first.
      uint16_t v = uint16_t(left_table[left[pixel]] + right_table[right[pixel]]);
      bank_bytes[at] = uint8_t(v);
      bank_bytes[at + 1] = uint8_t(v >> 8);
    }
    set_display_bank(int16_t(bank));
    pc::vga_write(kWindow, bank_bytes, bytes);
  }
}

}  // namespace

void build_anaglyph_tables(const uint8_t* palette) {
  for (int position = 0; position < 4; ++position) {
    const DitherOffsets& o = kDither[position];
    for (int i = 0; i < 256; ++i) {
      int r = palette[3 * i], g = palette[3 * i + 1], b = palette[3 * i + 2];
      // Keeps the top three of six bits after the nudge. For example, r = 30 at position 0 becomes
      // 33, masks to 32 and gives red 4, stored as 128; at position 2 it becomes 27, red 3, stored
      // as 96.
      int red = (clamp63(r + o.red) & 0x38) / 8;
      int green = (clamp63(g + o.green) & 0x38) / 8;
      int blue = (clamp63(b + o.blue) & 0x30) / 16;
      // Tables 0-3 hold the red part for each position and tables 4-7 the green-and-blue part.
      // Their sum is a cube palette index.
      anaglyph_dither_tables[position][i] = uint8_t(red * 32);
      anaglyph_dither_tables[4 + position][i] = uint8_t(green * 4 + blue);
    }
  }
}

void enter_stereo_mode() {
  // The headset is switched on only at pitch 640. With a headset present, none of the anaglyph
  // setup below runs.
  if (headset_present() && raster_target.pitch == 640) headset_display.stereo_on();
  if (!stereo_buffer || headset_present()) return;
  const uint8_t* palette = game_palette->get() ? game_palette->get() : kBlackPalette;
  // The 16-bit mode for the screen width is used only if it is listed. Otherwise the 8-bit
  // anaglyph replaces the game palette with the cube.
  uint16_t mode = screen_width == 320 ? kVesa320x200x16 : kVesa640x480x16;
  if (display_mode_listed(mode)) {
    set_vbe_mode(mode);
    hicolour_stereo_active = 1;
    build_hicolour_tables(palette);
  } else {
    build_anaglyph_tables(palette);
    upload_cube_palette();
  }
}

void suspend_stereo_mode() {
  // When stereo is already off nothing happens, so a second suspend keeps the mode the first one
  // saved.
  if (!world || world->stereo_mode == 0) return;
  if (headset_present() && raster_target.pitch == 640) headset_display.stereo_off();
  saved_stereo_mode = world->stereo_mode;
  set_game_video_mode();
  world->stereo_mode = 0;
  // The game palette is uploaded again because the 8-bit path replaced it with the cube.
  upload_palette(game_palette->get());
}

void resume_stereo_mode() {
  if (!world) return;
  world->stereo_mode = saved_stereo_mode;
  // Only mode 1 goes back through enter_stereo_mode; other modes are only written back. Clearing
  // the saved mode means a resume with no suspend before it writes 0.
  if (saved_stereo_mode == 1) enter_stereo_mode();
  saved_stereo_mode = 0;
}

void combine_anaglyph() {
  uint8_t* right = raster_target.buffer;
  const uint8_t* left = stereo_buffer;
  if (!right || !left) return;
  int32_t pitch = raster_target.pitch;
  int32_t groups = raster_target.width / 4;
  int32_t pairs = raster_target.height / 2;
  // Height is rounded down to even and width to a multiple of 4: a 322 x 201 target combines 320
  // columns of 200 lines.
  for (int32_t y = 0; y < pairs * 2; ++y) {
    // Even lines use positions 0 and 1 and odd lines use 2 and 3, alternating by column, so each 2
    // x 2 cell takes all four.
    int row = (y & 1) * 2;
    const uint8_t* red_even = anaglyph_dither_tables[row];
    const uint8_t* red_odd = anaglyph_dither_tables[row + 1];
    const uint8_t* green_blue_even = anaglyph_dither_tables[4 + row];
    const uint8_t* green_blue_odd = anaglyph_dither_tables[4 + row + 1];
    uint8_t* r = right + y * pitch;
    const uint8_t* l = left + y * pitch;
    for (int32_t x = 0; x < groups * 4; x += 2) {
      // Red comes from the left picture's pixel and green and blue from the pixel already here,
      // which the result overwrites in place.
      r[x] = uint8_t(red_even[l[x]] + green_blue_even[r[x]]);
      r[x + 1] = uint8_t(red_odd[l[x + 1]] + green_blue_odd[r[x + 1]]);
    }
  }
}

void present_stereo_320(const uint16_t* left_table, const uint16_t* right_table) {
  // 320 x 200 x 2 = 128000 bytes: one full bank and 62464 bytes in the second.
  present_hicolour(left_table, right_table, 2, 62464);
}

void present_stereo_640(const uint16_t* left_table, const uint16_t* right_table) {
  // 640 x 480 x 2 = 614400 bytes: nine full banks and 24576 bytes in the tenth.
  present_hicolour(left_table, right_table, 10, 24576);
}

void present_headset_640() {
  const uint8_t* frame = screen_buffer->get();
  if (!frame) return;
  pointer_freeze();
  int bank = -1;
  // Every line of the 200 each eye draws, the last one too (display row 478).
  for (int line = 0; line < 200; ++line) {
    // Every other frame line goes to every other display line from row 80.
    const uint8_t* src = frame + 2 * line * 640;
    uint32_t offset = uint32_t(80 + 2 * line) * 640;
    uint32_t left = 640;
    while (left) {
      int b = int(offset >> 16);
      uint32_t in_bank = offset & 0xFFFF;
      uint32_t n = std::min(left, kBank - in_bank);
      // The bank is switched only when it changes.
      if (b != bank) {
        set_display_bank(int16_t(b));
        bank = b;
      }
      pc::vga_write(kWindow + in_bank, src, n);
      src += n;
      offset += n;
      left -= n;
    }
  }
  pointer_unfreeze();
}

}  // namespace flight
