// Drive C: of a fuzz target holding a set of files, put again only where they
// changed. Most inputs replace one file among many samples, and writing every
// sample afresh (each put walks the folders to match names as DOS does) cost
// more than the loader. The host tells of every change in the folders
// (inotify); when anything changed that the keeper did not write itself (a
// file the program wrote, renamed or removed), the drive is emptied and every
// file put afresh, so an input always starts on exactly the files it names.
#pragma once
#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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
  explicit KeptDisk(pc::fuzz::DiskWorld& disk) : disk_(disk), events_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~KeptDisk() {
    if (events_ >= 0) close(events_);
  }
  KeptDisk(const KeptDisk&) = delete;
  KeptDisk& operator=(const KeptDisk&) = delete;

  // Drive C: holds `files` (names each once) and nothing else.
  void hold(const std::vector<DiskFile>& files) {
    const std::string& root = disk_.folder();
    bool fresh = changed() || files.size() != kept_.size();
    for (const DiskFile& f : files) fresh = fresh || !kept_.count(f.name);
    if (fresh) {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(root, ec)) std::filesystem::remove_all(e.path(), ec);
      kept_.clear();
    }
    for (const DiskFile& f : files) {
      Kept& was = kept_[f.name];
      bool same = was.put && was.size == f.size &&
                  (f.fixed ? was.fixed == f.data
                           : !was.fixed && (f.size == 0 || std::memcmp(was.bytes.data(), f.data, f.size) == 0));
      if (same) continue;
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
    if (fresh) watch(root);
    changed();  // what the keeper wrote itself
  }

 private:
  // Whether anything changed in the folders since the last look (always,
  // where the host tells nothing).
  bool changed() {
    if (events_ < 0) return true;
    bool any = false;
    alignas(inotify_event) char buffer[4096];
    while (read(events_, buffer, sizeof buffer) > 0) any = true;
    return any;
  }
  void watch(const std::string& folder) {
    if (events_ < 0) return;
    inotify_add_watch(events_, folder.c_str(),
                      IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_MOVED_FROM |
                          IN_MOVED_TO);
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> folders;
    while (dirent* e = readdir(d))
      if (e->d_type == DT_DIR && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        folders.push_back(folder + "/" + e->d_name);
    closedir(d);
    for (const std::string& f : folders) watch(f);
  }

  struct Kept {
    bool put = false;
    size_t size = 0;
    const uint8_t* fixed = nullptr;
    std::vector<uint8_t> bytes;  // of a file not fixed
  };

  pc::fuzz::DiskWorld& disk_;
  int events_;
  std::map<std::string, Kept> kept_;
};

}  // namespace flight::fuzz
