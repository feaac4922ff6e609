// One fuzz input through the decoder (in memory) or the whole reader (an
// install set on drive C:, extracted into C:\OUT\). Shared by the libFuzzer
// target and the fuzz loop of the unit tests.
//
// Input byte 0: bit 0 clear = decoder, set = reader; bit 1 = text conversion;
// bits 2-7 with byte 1 = the decoder's output size in 256-byte steps.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "install/archive_files.h"
#include "install/archive_reader.h"
#include "install/crc32.h"
#include "install/installer_state.h"
#include "install/lzh_decoder.h"
#include "platform/boot.h"
#include "platform/machine/config.h"
#include "platform/services/dos.h"

namespace install_fuzz {

namespace fs = std::filesystem;

struct MemoryInput {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

inline int32_t memory_read(void* ctx, uint8_t* buf, int32_t max) {
  auto* in = static_cast<MemoryInput*>(ctx);
  size_t n = std::min<size_t>(size_t(max), in->size - in->pos);
  std::memcpy(buf, in->data + in->pos, n);
  in->pos += n;
  return int32_t(n);
}

// Decodes `out_size` bytes from `data`; "" or what went wrong.
inline std::string fuzz_decoder(const uint8_t* data, size_t size, size_t out_size) {
  static auto d = std::make_unique<install::LzhDecoder>();
  MemoryInput in{data, size, 0};
  d->lzh_decode_start(uint32_t(size), install::CRC32_START, &memory_read, &in);
  uint8_t window[install::LZH_WINDOW_SIZE] = {};
  while (out_size > 0 && d->error == 0) {
    int32_t n = int32_t(std::min<size_t>(out_size, install::LZH_WINDOW_SIZE));
    if (d->lzh_decode(n, window) != n) return "decode returned a short count";
    out_size -= size_t(n);
  }
  d->lzh_drain_input();
  if (in.pos != size) return "the decoder did not take exactly the stored bytes";
  return "";
}

struct ReaderWorld {
  fs::path root;
  ReaderWorld() {
    root = fs::temp_directory_path() / ("install_fuzz_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    pc::Config c;
    c.program = "install";
    c.headless = true;
    c.drives['C'].host_dir = root.string();
    c.cwd = "C:\\";
    pc::boot(c);
    install::archive_start();
    install::archive_set_callback(&stop_at_prompts, install::ARCHIVE_CALLBACK_MESSAGE);
  }
  ~ReaderWorld() {
    install::archive_set_callback(nullptr, install::ARCHIVE_CALLBACK_MESSAGE);
    install::archive_stop();
    pc::power_off();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Gives up at disk prompts and notes every entry written completely.
  static int32_t stop_at_prompts(int32_t, int32_t code, install::ArchiveEntryRecord* r) {
    if (code == install::ARCHIVE_MSG_INSERT_DISK && r) r->status = install::ARCHIVE_STATUS_STOP;
    if (code == install::ARCHIVE_MSG_ENTRY_DONE && r) extracted().push_back(r->name);
    return 0;
  }
  static std::vector<std::string>& extracted() {
    static std::vector<std::string> v;
    return v;
  }
};

// Runs one set through the reader; "" or what went wrong.
inline std::string fuzz_reader(ReaderWorld& w, const uint8_t* data, size_t size, bool text) {
  {
    std::ofstream f(w.root / "FUZZ.VNT", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  install::temp_name_counter = 0;
  install::critical_error_flag = 0;
  ReaderWorld::extracted().clear();
  char name[] = "C:\\FUZZ.VNT";
  if (install::archive_open(text ? 0x19 : 0x11, name) == 0) {
    install::archive_queue_extract("C:\\OUT\\", "*.*");
    install::archive_run();
  }
  install::archive_close();
  // Files the set may leave: the ones it reported as written, wherever DOS put them.
  std::vector<fs::path> written;
  for (auto& dos_path : ReaderWorld::extracted()) {
    std::string h = pc::dos_host_path(dos_path);
    if (!h.empty()) written.push_back(fs::weakly_canonical(h));
  }
  std::string problem;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(w.root, ec)) {
    std::string rel = fs::relative(e.path(), w.root).generic_string();
    if (rel == "FUZZ.VNT" || rel == "OUT") continue;
    if (rel.rfind("OUT/", 0) != 0) {
      problem = "written outside the target: " + rel;
    } else if (e.is_regular_file() &&
               std::find(written.begin(), written.end(), fs::weakly_canonical(e.path())) == written.end()) {
      problem = "a file left that no entry wrote: " + rel;
    }
  }
  for (int32_t s = 0; s < install::ARCHIVE_FILE_SLOTS; ++s)
    if (install::archive_slot_open(s)) problem = "a file slot was left open";
  fs::permissions(w.root / "OUT", fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto& e : fs::recursive_directory_iterator(w.root / "OUT", ec))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(w.root / "OUT", ec);
  return problem;
}

inline std::string fuzz_one_input(ReaderWorld* w, const uint8_t* data, size_t size) {
  if (size < 2) return "";
  if (!(data[0] & 1)) {
    size_t out = (size_t(data[0] >> 2) << 8 | data[1]) * 256 % (300 * 1024);
    return fuzz_decoder(data + 2, size - 2, out);
  }
  return w ? fuzz_reader(*w, data + 2, size - 2, data[0] & 2) : "";
}

}  // namespace install_fuzz
