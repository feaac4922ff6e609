// Shared by the graphics kit's sources: the pages and their row access.
#pragma once
#include <cstdint>
#include <vector>

namespace gfx {

struct Page {
  bool allocated = false;
  bool conventional = false;
  uint32_t addr = 0;     // linear address of the pixels (virtual pages)
  uint16_t segment = 0;  // DOS block of a conventional page
  int width = 0, height = 0;
};

struct KitState {
  int mode = -1;
  int active = 0;
  int colour = 0;
  int cursor_x = 0, cursor_y = 0;
  int clip_minx = 0, clip_maxx = 319, clip_miny = 0, clip_maxy = 199;
  int text_attr = 0;
  int stick_centre_x[2] = {}, stick_centre_y[2] = {};
  bool stick_ready[2] = {};
  Page pages[64];
};

KitState& kit();
// The page's size, 0 x 0 for a page that is not there.
int page_width(int page);
int page_height(int page);
bool page_exists(int page);
// Rows of pixels, clipped by the caller to the page.
void read_span(int page, int x, int y, int n, uint8_t* dst);
void write_span(int page, int x, int y, int n, const uint8_t* src);
// A service call's time, and the safe point that goes with it.
void service();
// Loads `count` DAC entries from 8-bit red, green, blue triples.
void set_dac_from_8bit(int count, const uint8_t* rgb);

}  // namespace gfx
