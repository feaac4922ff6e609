// The graphics kit of kelvar: video modes, virtual pages, GIF and PCX display,
// page copies and rectangle transfers, pixels, rectangles, clipped and
// mirrored images, DAC blocks, delays and clock ticks, the text cursor and the
// joystick. C-style calls, as the kit's library offered them.
//
// Pages: page 0 is the screen (video memory); pages 1..63 are virtual pages of
// the mode's size in the PC's memory, one byte a pixel. Every drawing call and
// every read works on the active page (gfx_set_page); the screen always shows
// page 0. Coordinates are pixels, y growing downward; rectangles are given as
// inclusive (minx, maxx, miny, maxy). Transfers and images are anchored at
// their lower-left corner.
//
// Images are one byte a pixel, top row first, w x h bytes; colour 0 is
// transparent when drawn.
#pragma once
#include <cstdint>

constexpr int kGfxPages = 64;

// Error codes of the picture calls.
constexpr int kGfxOk = 0;
constexpr int kGfxNoFile = 1;
constexpr int kGfxBadFile = 2;

void gfx_init();
// 3 (80 x 25 text), 18 (640 x 480 x 16) or 19 (320 x 200 x 256): the screen is
// cleared, page 0 becomes active, the clip region is the whole screen.
void gfx_set_mode(int mode);
int gfx_get_mode();
int gfx_max_x();  // of the active page
int gfx_max_y();

// 0 when the page was allocated (contents zero), else non-zero. A page that is
// already allocated is freed first.
int gfx_alloc_page(int page);
int gfx_alloc_conventional_page(int page);  // from DOS memory
int gfx_free_page(int page);                // 0, or non-zero for a page not allocated
bool gfx_page_allocated(int page);
void gfx_set_page(int page);  // a page that does not exist leaves the active page unchanged
int gfx_get_page();

void gfx_set_color(int colour);
int gfx_get_color();
void gfx_fill_page();  // the active page, in the current colour
void gfx_rect(int minx, int maxx, int miny, int maxy);
void gfx_point(int x, int y);
int gfx_get_pixel(int x, int y);  // 0 outside the page

// Decode the file onto the active page at the position stored in it and set
// the DAC from its palette. A file that does not open or does not decode
// changes nothing.
int gfx_show_gif(const char* file);
int gfx_show_pcx(const char* file);

void gfx_copy_page(int source, int target);
// Copies the rectangle of the source page so that its lower-left corner lands
// at (newx, newy) of the target page; clipped to both pages.
void gfx_transfer(int minx, int maxx, int miny, int maxy, int newx, int newy, int source, int target);

int gfx_image_size(int width, int height);
void gfx_move(int x, int y);  // the graphics cursor: where images are anchored
void gfx_set_clip(int minx, int maxx, int miny, int maxy);
void gfx_draw_clipped(const void* image, int width, int height);
void gfx_draw_clipped_mirrored(const void* image, int width, int height);

// 6-bit red, green, blue triples of `count` DAC entries from `start`.
void gfx_get_dacs(int start, int count, uint8_t* rgb);
void gfx_set_dacs(int start, int count, const uint8_t* rgb);

// Delay units in one BIOS clock tick, and a wait of so many units.
int32_t gfx_measure();
void gfx_stall(int32_t units);
void gfx_wait_ticks(int ticks);  // BIOS clock ticks

void gfx_locate(int row, int col);  // the BIOS text cursor on page 0
void gfx_set_text_attr(int foreground, int background, int blink);
int gfx_text_attr();  // foreground | background << 8 | blink << 16, as last set

// Joystick 1 or 2: 0 when it answered and its centre was taken, else -1.
int gfx_init_joystick(int stick);
// One keypad code for the stick's direction: 71 72 73 / 75 0 77 / 79 80 81.
int gfx_joystick_keys(int stick);
// 0 none, 1 or 2 for the button held (2 when both are).
int gfx_joystick_buttons(int stick);

// At power-on: no pages, mode unknown.
void gfx_kit_reset();
