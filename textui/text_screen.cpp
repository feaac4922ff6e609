// The back buffer, its cells and the desktop; cursor and mode through the video BIOS.
#include <cstring>

#include "platform/devices/vga.h"
#include "platform/machine/cpu.h"
#include "textui/library_file.h"
#include "textui/text_window.h"

namespace textui {

uint16_t text_back_buffer[SCREEN_ROWS * SCREEN_COLUMNS];
uint32_t text_screen = 0;
// Normal colours, 0x17, before anything sets them.
uint8_t text_attribute = NORMAL_BACKGROUND * 16 + NORMAL_FOREGROUND;
WindowSlot window_slots[WINDOW_SLOTS];
uint16_t saved_cursor_shape = 0;
bool cursor_shape_saved = false;
int32_t current_language = 1;
const char* desktop_maker_text = "";

namespace {

// All cursor and mode requests go through BIOS interrupt 10h.
void video_call(pc::Regs& r) { pc::int386(0x10, r); }

}  // namespace

// --- cursor and mode ---------------------------------------------------------------------

void set_cursor_pos(int column, int row) {
  pc::Regs r;
  // Function 02h places the cursor on page 0 at DH row, DL column.
  r.set_ah(0x02);
  r.set_bh(0);
  r.set_dh(uint8_t(row));
  r.set_dl(uint8_t(column));
  video_call(r);
}

void hide_text_cursor() {
  // Only the first hide reads the shape (function 03h returns it in CX). A later hide would
  // otherwise save the hidden shape over the real one.
  if (!cursor_shape_saved) {
    pc::Regs r;
    r.set_ah(0x03);
    r.set_bh(0);
    video_call(r);
    saved_cursor_shape = r.cx();
    cursor_shape_saved = true;
  }
  pc::Regs r;
  r.set_ah(0x01);
  r.set_cx(HIDDEN_CURSOR_SHAPE);
  video_call(r);
}

void restore_cursor_shape() {
  pc::Regs r;
  r.set_ah(0x01);
  // Before any hide, saved_cursor_shape is still 0.
  r.set_cx(saved_cursor_shape);
  video_call(r);
}

void set_text_mode() {
  pc::Regs r;
  // Mode 3 is the 80 x 25 colour text mode.
  r.set_ax(0x0003);
  video_call(r);
}

// --- cells ---------------------------------------------------------------------------------

void put_cell(int column, int row, uint8_t character) {
  // Cells off the screen are dropped, so text that runs past column 79 is cut.
  if (column < 0 || column >= SCREEN_COLUMNS || row < 0 || row >= SCREEN_ROWS) return;
  text_back_buffer[row * SCREEN_COLUMNS + column] = uint16_t(character | (text_attribute << 8));
}

void put_text(int column, int row, const char* text) {
  for (int i = 0; text[i]; ++i) put_cell(column + i, row, uint8_t(text[i]));
}

void present_screen() {
  // One copy of the whole screen, so a window never shows half drawn.
  uint8_t bytes[sizeof text_back_buffer];
  // Text memory holds the character byte of each cell followed by its attribute byte.
  for (int i = 0; i < SCREEN_ROWS * SCREEN_COLUMNS; ++i) {
    bytes[2 * i] = uint8_t(text_back_buffer[i]);
    bytes[2 * i + 1] = uint8_t(text_back_buffer[i] >> 8);
  }
  pc::vga_write(text_screen, bytes, sizeof bytes);
}

// Background in the high nibble and foreground in the low nibble: (1, 7) gives 0x17.
void set_colours(int background, int foreground) { text_attribute = uint8_t(background * 16 + foreground); }

void draw_desktop(const char* title) {
  set_colours(NORMAL_BACKGROUND, NORMAL_FOREGROUND);
  for (int row = 0; row < SCREEN_ROWS; ++row)
    for (int column = 0; column < SCREEN_COLUMNS; ++column) put_cell(column, row, DESKTOP_FILL);
  // The top row is blanked over the fill to serve as the title bar.
  for (int column = 0; column < SCREEN_COLUMNS; ++column) put_cell(column, 0, ' ');
  put_text(1, 0, "V1.0");
  // The title is centred; a 21-character title starts at column 29.
  put_text((SCREEN_COLUMNS - int(std::strlen(title))) / 2, 0, title);
  const char* maker = desktop_maker_text ? desktop_maker_text : "";
  // The maker text is right-aligned to end at column 78, so column 79 stays blank.
  put_text(79 - int(std::strlen(maker)), 0, maker);
  // Only slots 0-9 are freed; slots 10 and above keep their state.
  for (int i = 0; i < FREE_WINDOW_SLOTS; ++i) {
    window_slots[i].x = -1;
    window_slots[i].saved.clear();
  }
}

void start_text_screen(const char* desktop_title) {
  library_reset();
  hide_text_cursor();
  text_screen = TEXT_MEMORY;
  draw_desktop(desktop_title);
  set_colours(NORMAL_BACKGROUND, NORMAL_FOREGROUND);
  for (MenuRecord& m : menu_table) m.current_item = 0;
}

void put_title(const char* text) { put_text((SCREEN_COLUMNS - int(std::strlen(text))) / 2, 0, text); }

}  // namespace textui
