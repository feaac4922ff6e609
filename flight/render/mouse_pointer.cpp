// The software pointer: the image and the pixels under it, drawn into video
// memory at interrupt time and into the frame around every frame copy. In
// 640 x 480 the pointer code switches VESA banks itself.
#include "flight/render/mouse_pointer.h"

#include <algorithm>
#include <cstring>

#include "flight/render/sprites.h"
#include "flight/render/video.h"
#include "platform/devices/vga.h"
#include "platform/machine/memory.h"

namespace flight {

uint8_t* pointer_image = nullptr;
uint8_t* pointer_background = nullptr;
uint16_t pointer_image_width = 0, pointer_image_height = 0;
int32_t pointer_drawn_offset = 0;
int16_t pointer_drawn_width = 0, pointer_drawn_height = 0;
uint16_t pointer_bank = 0;
uint16_t pointer_saved_bank = 0;

namespace {

constexpr int kImageStride = 64;
constexpr uint32_t kWindowStart = pc::kVgaWindow;
constexpr uint32_t kWindowEnd = pc::kVgaWindow + 0x10000;

bool in_640() { return screen_mode_flags & kScreenMode640; }
bool in_320() { return screen_mode_flags & kScreenMode320; }

// The rectangle the pointer covers at its position: the hot spot's pixel
// (halved in 320 x 200), clipped at the right and bottom of the screen. A
// position off the screen's top or left is held at its edge, so nothing is
// ever written outside the frame or the video window.
void pointer_rectangle() {
  int32_t x = pointer_x, y = pointer_y;
  if (in_320()) {
    x >>= 1;
    y >>= 1;
  }
  x = std::max(x, 0);
  y = std::max(y, 0);
  int32_t w = std::min<int32_t>(screen_width - x, pointer_image_width);
  int32_t h = std::min<int32_t>(screen_height - y, pointer_image_height);
  if (w <= 0 || h <= 0) w = h = 0;
  pointer_drawn_offset = y * screen_width + x;
  pointer_drawn_width = int16_t(w);
  pointer_drawn_height = int16_t(h);
}

void select_pointer_bank(uint16_t bank) {
  pointer_bank = bank;
  set_display_bank(int16_t(bank));
}

// Walks the drawn rectangle in video memory, a run of one row at a time; a
// run ends at the end of the window, where 640 x 480 moves on to the next bank.
template <class Run>
void walk_on_screen(Run run) {
  if (pointer_drawn_width <= 0 || pointer_drawn_height <= 0) return;
  bool banked = in_640();
  if (banked) select_pointer_bank(uint16_t(pointer_drawn_offset >> 16));
  uint32_t address = kWindowStart + (uint32_t(pointer_drawn_offset) & 0xFFFF);
  int32_t width = pointer_drawn_width;
  for (int32_t row = 0; row < pointer_drawn_height; ++row) {
    int32_t done = 0;
    while (done < width) {
      int32_t n = std::min<int32_t>(width - done, int32_t(kWindowEnd - address));
      run(row, done, address, n);
      done += n;
      address += uint32_t(n);
      if (address >= kWindowEnd) {
        if (!banked) return;  // past the window of a 64 KiB mode: nothing more to reach
        select_pointer_bank(uint16_t(pointer_bank + 1));
        address -= 0x10000;
      }
    }
    address += uint32_t(screen_width - width);
    if (address >= kWindowEnd) {
      if (!banked) return;
      select_pointer_bank(uint16_t(pointer_bank + 1));
      address -= 0x10000;
    }
  }
}

// The image over the pixels under it (colour 254 lets them through).
void compose(const uint8_t* image, const uint8_t* under, uint8_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = image[i] != kPointerTransparent ? image[i] : under[i];
}

}  // namespace

void pointer_erase_on_screen() {
  if (!pointer_background) return;
  walk_on_screen([](int32_t row, int32_t done, uint32_t address, int32_t n) {
    pc::vga_write(address, pointer_background + row * pointer_drawn_width + done, uint32_t(n));
  });
}

void pointer_draw_on_screen() {
  if (!pointer_image || !pointer_background) return;
  pointer_rectangle();
  walk_on_screen([](int32_t row, int32_t done, uint32_t address, int32_t n) {
    uint8_t* under = pointer_background + row * pointer_drawn_width + done;
    uint8_t out[kImageStride];
    pc::vga_read(under, address, uint32_t(n));
    compose(pointer_image + row * kImageStride + done, under, out, n);
    pc::vga_write(address, out, uint32_t(n));
  });
}

void pointer_freeze() {
  if (!pointer_active) return;
  pointer_frozen = 1;
  uint8_t* frame = screen_buffer->get();
  if (!frame || !pointer_image || !pointer_background) {
    pointer_drawn_width = pointer_drawn_height = 0;
    return;
  }
  pointer_rectangle();
  for (int32_t row = 0; row < pointer_drawn_height; ++row) {
    uint8_t* line = frame + pointer_drawn_offset + row * screen_width;
    uint8_t* under = pointer_background + row * pointer_drawn_width;
    std::memcpy(under, line, size_t(pointer_drawn_width));
    compose(pointer_image + row * kImageStride, under, line, pointer_drawn_width);
  }
}

void pointer_unfreeze() { pointer_frozen = 0; }

void set_pointer_image(const SpriteRow* sprite) {
  if (!pointer_image) return;
  pointer_frozen = 1;
  uint16_t w = sprite ? uint16_t(sprite->width) : 0;
  uint16_t h = sprite ? uint16_t(sprite->height) : 0;
  if (in_320()) {
    w >>= 1;
    h >>= 1;
  }
  // The image and the saved background hold 64 x 64 pixels; a larger sprite
  // is cut to that instead of being drawn past them.
  pointer_image_width = std::min<uint16_t>(w, kImageStride);
  pointer_image_height = std::min<uint16_t>(h, kImageStride);

  pc::Ptr32<uint8_t> saved_buffer = *screen_buffer;
  int32_t saved_width = screen_width;
  ClipWindow saved_clip = clip_window;
  uint16_t saved_mode = draw_mode;
  *screen_buffer = pointer_image;
  screen_width = kImageStride;
  set_clip_window(0, 0, kImageStride, kImageStride);
  draw_mode = 0;
  std::memset(pointer_image, kPointerTransparent, kPointerBufferSize);
  if (sprite) draw_sprite(0, 0, sprite);
  *screen_buffer = saved_buffer;
  screen_width = saved_width;
  clip_window = saved_clip;
  draw_mode = saved_mode;
  pointer_frozen = 0;
}

}  // namespace flight
