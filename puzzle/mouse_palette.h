// The pointer through the mouse driver, palette uploads, the video mode and
// the bitmap glyphs of numbers and words.
#pragma once
#include <cstdint>

namespace ztxb {

struct MouseButton {
  int presses;  // since the last reading
  int held;
  int x, y;     // of the last press, in screen units (the driver's x halved)
};

void init_mouse();
void reset_mouse();
MouseButton read_mouse_button(int button);  // 0 left, 1 right
void flush_mouse_buttons();
void show_cursor();
void hide_cursor();
void set_mouse_limits(int x0, int y0, int x1, int y1);
void set_mouse_position(int x, int y);
void get_mouse_position(int* x, int* y);
void set_video_mode(int mode);
void upload_dac_palette();
void set_dac_block(const uint8_t* palette);
void set_dac_entry(int index, int red, int green, int blue);
void glow_palette();
// Until the next vertical retrace begins.
void wait_retrace_start();

void draw_number(int value, int x, int y, uint32_t target, int stride);
void draw_letter(int letter, int x, int y, uint32_t target, int stride);
void draw_glyph_text(const char* text, int x, int y, uint32_t target, int stride);
void draw_planar_bitmap(const uint8_t* bitmap, uint32_t target, int x, int y, int width, int height);
void free_glyphs();

// The mouse state, for tests.
bool cursor_is_shown();
void forget_mouse();

}  // namespace ztxb
