// The game directory on drive C: and the first-run copies of the texture and
// level files into it.
#include <cstdio>
#include <cstring>

#include "flight/core/data_files.h"
#include "flight/core/file_layer.h"
#include "flight/core/level_setup.h"
#include "flight/render/texture_cache.h"
#include "flight/render/video.h"
#include "flight/shell/game_shell.h"
#include "platform/kits/crt.h"
#include "platform/kits/graph_text.h"
#include "platform/machine/cpu.h"

namespace flight {

namespace {

constexpr uint32_t kCopyPiece = 64000;
// An index (tmaps.tab's rows, levels.tab's offsets, packed or not) takes some
// KiB.
constexpr uint32_t kMostIndexBytes = 64 << 10;

crt::TextPosition copy_cursor;

void print_percent(uint32_t done, uint32_t total) {
  uint32_t percent = total ? uint32_t(uint64_t(done) * 100 / total) : 100;
  if (percent > 100) percent = 100;
  crt::set_text_position(copy_cursor.row, copy_cursor.col);
  char text[8];
  std::snprintf(text, sizeof text, "%u%c", percent, '%');
  crt::out_text(text);
}

// Copies one file through the screen buffer under a temporary name and gives
// it its own name only when every byte was written: a later run trusts the
// copy by its name alone. 0 copied, 3 a file cannot be opened, 4 the copy
// failed (nothing is left under either name).
// A file longer than `most` (what its format can hold) is not read at all: its
// copy fails as one cut short does.
int copy_file(const char* from, const char* to, const char* temp, bool show_percent, uint32_t most) {
  uint8_t* piece = screen_buffer->get();
  int32_t in = file_open(from, FILE_MODE_READ);
  if (in < 0) return 3;
  int32_t out = piece ? file_open(temp, FILE_MODE_CREATE) : -1;
  if (out < 0) {
    file_close(in);
    return 3;
  }
  int32_t total = file_length(in);
  bool ok = total >= 0 && uint32_t(total) <= most;
  uint32_t done = 0;
  while (ok && done < uint32_t(total)) {
    uint32_t n = uint32_t(total) - done < kCopyPiece ? uint32_t(total) - done : kCopyPiece;
    ok = file_read(in, piece, n) == int32_t(n) && file_write(out, piece, n) == int32_t(n);
    if (ok) done += n;
    if (ok && show_percent) print_percent(done, uint32_t(total));
  }
  file_close(in);
  if (file_close(out) != 0) ok = false;
  if (ok) {
    crt::unlink(to);
    ok = crt::rename(temp, to) == 0;
  }
  if (!ok) {
    crt::unlink(temp);
    return 4;
  }
  return 0;
}

}  // namespace

int path_exists(const char* path) { return path_access(path) == 0 ? 1 : 0; }

int file_missing(const char* path) { return path_access(path) == 0 ? 0 : 1; }

int make_game_directory(char drive, const char* directory, const char* name) {
  pc::Regs r;
  r.set_ah(0x36);
  r.set_dl(uint8_t(drive - 64));
  pc::int386(0x21, r);
  if (r.ax() == 0xFFFF) return 1;
  char path[64], sub[96];
  std::snprintf(path, sizeof path, "%c:%s", drive, directory);
  if (!path_exists(path) && crt::mkdir(path) != 0) return 2;
  std::snprintf(sub, sizeof sub, "%s/%s", path, name);
  if (!path_exists(sub) && crt::mkdir(sub) != 0) return 2;
  return 3;
}

int copy_data_pair(const char* source, const char* target, const char* base, uint32_t most_data) {
  if (!path_exists(source)) return 2;
  if (!path_exists(target)) return 1;
  char from[96], to[96], temp[96];
  std::snprintf(temp, sizeof temp, "%s/%s.tmp", target, base);
  std::snprintf(from, sizeof from, "%s/%s.tab", source, base);
  std::snprintf(to, sizeof to, "%s/%s.tab", target, base);
  int r = copy_file(from, to, temp, false, kMostIndexBytes);
  if (r == 0) {
    std::snprintf(from, sizeof from, "%s/%s.dat", source, base);
    std::snprintf(to, sizeof to, "%s/%s.dat", target, base);
    r = copy_file(from, to, temp, true, most_data);
    if (r == 3) r = 0;  // a .dat that cannot be opened is skipped
  }
  if (uint8_t* frame = screen_buffer->get()) std::memset(frame, 0, kCopyPiece);
  return r;
}

void setup_hard_disk_copies() {
  char path[96], target[96];
  std::snprintf(path, sizeof path, "c:%s/%s/tmaps.dat", kGameDirectory, "data");
  if (file_missing(path)) {
    crt::out_text("Creating Setup Directories..");
    copy_cursor = crt::get_text_position();
    std::snprintf(target, sizeof target, "c:%s/%s", kGameDirectory, "data");
    copy_data_pair("data", target, "tmaps", kTmapEntries * kTmapLargestEntry);
  }
  crt::out_text("\n");
  std::snprintf(path, sizeof path, "c:%s/%s/levels.dat", kGameDirectory, "levels");
  if (file_missing(path)) {
    crt::out_text("Setup levels..");
    copy_cursor = crt::get_text_position();
    std::snprintf(target, sizeof target, "c:%s/%s", kGameDirectory, "levels");
    copy_data_pair("levels", target, "levels", (kLevelTabBytes / 4 - 1) * kWorkBufferSize);
  }
}

}  // namespace flight
