// Drive C: of a fuzz target holding a set of files, put again only where they
// changed. Most inputs replace one file among many samples, and writing every
// sample afresh (each put walks the folders to match names as DOS does) cost
// more than the loader. DOS counts every call that can change a disk; when it
// took one since the keeper last looked (a file the program wrote, renamed or
// removed), the drive is emptied and every file put afresh, so an input always
// starts on exactly the files it names. Files written into the folder by the
// host itself are not seen: everything a target changes goes through DOS.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/services/dos.h"
#include "platform/tests/fuzz_target.h"

namespace flight::fuzz {

struct DiskFile {
  std::string name;  // '/'-separated, below drive C:
  const uint8_t* data;
  size_t size;
  // Bytes that stay as they are while the target runs (a sample file): known
  // by where they lie, not compared.
  bool fixed = false;
};

class KeptDisk {
 public:
  // The drive changes only through DOS and the keeper, which tells DOS of
  // its own changes: DOS keeps its lookups (from the next power-on).
  explicit KeptDisk(pc::fuzz::DiskWorld& disk) : disk_(disk) { disk_.keep_lookups(); }
  KeptDisk(const KeptDisk&) = delete;
  KeptDisk& operator=(const KeptDisk&) = delete;

  // Drive C: holds `files` (names each once) and nothing else.
  void hold(const std::vector<DiskFile>& files) {
    const std::string& root = disk_.folder();
    bool fresh = pc::dos_disk_changes() != changes_seen_ || files.size() != kept_.size();
    for (const DiskFile& f : files) fresh = fresh || !kept_.count(f.name);
    if (fresh) {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(root, ec)) std::filesystem::remove_all(e.path(), ec);
      kept_.clear();
    }
    bool wrote = fresh;
    for (const DiskFile& f : files) {
      Kept& was = kept_[f.name];
      bool same = was.put && was.size == f.size &&
                  (f.fixed ? was.fixed == f.data
                           : !was.fixed && (f.size == 0 || std::memcmp(was.bytes.data(), f.data, f.size) == 0));
      if (same) continue;
      wrote = true;
      std::filesystem::path p = std::filesystem::path(root) / f.name;
      std::error_code ec;
      std::filesystem::create_directories(p.parent_path(), ec);
      std::ofstream out(p, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(f.data), std::streamsize(f.size));
      was.put = true;
      was.size = f.size;
      was.fixed = f.fixed ? f.data : nullptr;
      if (f.fixed)
        was.bytes.clear();
      else
        was.bytes.assign(f.data, f.data + f.size);
    }
    if (wrote) disk_.note_change();
    changes_seen_ = pc::dos_disk_changes();
  }

 private:
  struct Kept {
    bool put = false;
    size_t size = 0;
    const uint8_t* fixed = nullptr;
    std::vector<uint8_t> bytes;  // of a file not fixed
  };

  pc::fuzz::DiskWorld& disk_;
  // DOS's count of disk changes when the keeper last put its files; it never
  // stands at ~0 after a start, so the first hold empties the drive.
  uint64_t changes_seen_ = ~uint64_t(0);
  std::map<std::string, Kept> kept_;
};

}  // namespace flight::fuzz
