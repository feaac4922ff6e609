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
constexpr int kAccessDenied = 0x05;  // the DOS error of a name it cannot make
constexpr int kMostRefused = 8;      // free names tried before a screenshot is given up

uint8_t* screenshot_buffer = nullptr;

void put_be16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

}  // namespace

void screenshot_path(char* out, int size, int n) {
  std::snprintf(out, size_t(size), "c:%s/scr%05d.raw", kGameDirectory, n);
}

namespace {

// The first number from `n` on whose file cannot be opened, or past the last.
int next_free_number(int n) {
  char path[40];
  for (; n <= kLastNumber; ++n) {
    screenshot_path(path, sizeof path, n);
    int32_t h = file_open(path, FILE_MODE_READ);
    if (h < 0) break;
    file_close(h);
  }
  return n;
}

enum class Saved { kWhole, kRefused, kFailed };

// The screenshot under `path` whole, or nothing there: what a write that
// failed (a full disk) made is taken away again, so its number stays free.
// Refused: DOS would not make the name (access denied).
Saved save_whole(const char* path, const uint8_t* bytes, uint32_t size) {
  bool was_there = path_access(path) == 0;
  int32_t h = file_open(path, FILE_MODE_CREATE);
  if (h < 0) {
    bool refused = crt::_doserrno == kAccessDenied;
    if (!was_there) crt::unlink(path);  // made, but not opened again
    return refused ? Saved::kRefused : Saved::kFailed;
  }
  bool whole = file_write(h, bytes, size) == int32_t(size);
  whole = file_close(h) == 0 && whole;
  if (whole) return Saved::kWhole;
  if (!was_there) crt::unlink(path);
  return Saved::kFailed;
}

}  // namespace

void save_screenshot() {
  int n = next_free_number(0);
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
  // A name that no file holds may still be one DOS cannot make (a folder, or
  // a host link leading out of the drive, stands there): the next free one is
  // tried. Access denied is all DOS says of such a name, as of a read-only
  // disk, which refuses every name alike: so a few are tried, not all ten
  // thousand at every frame of Alt+F. Any other refusal (no folder, a
  // write-protected disk) ends the search, as does a file made but not
  // written whole.
  char path[40], first_refused[40] = "";
  int refused = 0;
  for (; n <= kLastNumber && refused < kMostRefused; n = next_free_number(n + 1)) {
    screenshot_path(path, sizeof path, n);
    Saved saved = save_whole(path, b, size);
    if (saved == Saved::kWhole) return;
    if (saved == Saved::kFailed) {
      crt::printf("Cannot write %s\n", path);
      return;
    }
    if (refused++ == 0) std::memcpy(first_refused, path, sizeof path);
  }
  if (refused == 1) crt::printf("Cannot write %s\n", first_refused);
  else crt::printf("Cannot write %s nor the %d free screenshot numbers after it\n", first_refused, refused - 1);
}

}  // namespace flight
