#include "flight/render/screenshot.h"

#include <cstdio>
#include <cstring>

#include "flight/core/file_layer.h"
#include "flight/core/memory_pool.h"
#include "flight/render/video.h"
#include "platform/kits/crt.h"

namespace flight {

namespace {

constexpr uint32_t kScreenshotBufferSize = 400000;
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kPaletteSize = 768;
constexpr int kLastNumber = 9999;

uint8_t* screenshot_buffer = nullptr;

void put_be16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

}  // namespace

void screenshot_path(char* out, int size, int n) {
  std::snprintf(out, size_t(size), "c:%s/scr%05d.raw", kGameDirectory, n);
}

void save_screenshot() {
  char path[40];
  int n = 0;
  for (; n <= kLastNumber; ++n) {
    screenshot_path(path, sizeof path, n);
    int32_t h = file_open(path, FILE_MODE_READ);
    if (h < 0) break;
    file_close(h);
  }
  if (n > kLastNumber) return;
  if (!screenshot_buffer) screenshot_buffer = static_cast<uint8_t*>(heap_alloc(kScreenshotBufferSize));
  const uint8_t* frame = screen_buffer->get();
  uint32_t pixels = uint32_t(screen_width) * uint32_t(screen_height);
  if (!screenshot_buffer || !frame || kHeaderSize + kPaletteSize + pixels > kScreenshotBufferSize) return;

  uint8_t* b = screenshot_buffer;
  std::memset(b, 0, kHeaderSize);
  std::memcpy(b, "mhwanh", 6);
  put_be16(b + 6, 4);
  put_be16(b + 8, uint16_t(screen_width));
  put_be16(b + 10, uint16_t(screen_height));
  for (int i = 0; i < 4; ++i) put_be16(b + 12 + 2 * i, 256);
  read_palette(b + kHeaderSize);
  for (uint32_t i = 0; i < kPaletteSize; ++i) b[kHeaderSize + i] = uint8_t(b[kHeaderSize + i] * 4);
  std::memcpy(b + kHeaderSize + kPaletteSize, frame, pixels);
  uint32_t size = kHeaderSize + kPaletteSize + pixels;
  if (file_save(path, b, size) != int32_t(size)) crt::printf("Cannot write %s\n", path);
}

}  // namespace flight
