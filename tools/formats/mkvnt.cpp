// mkvnt: builds an install-set archive from a directory tree.
//
//   mkvnt [options] OUTPUT SOURCE_DIR
//     --stored NAME       keep this entry uncompressed (stored name, repeatable)
//     --read-only NAME    mark this entry read-only (repeatable; also taken from the file's permissions)
//     --text NAME         set the text flag on this entry (repeatable)
//     --time SECONDS      modification time of every entry (default: each file's own)
//     --junk BYTES        other data in front of the first header
//     --volume-size BYTES split into volumes; volume k goes to DIR/diskk/NAME for OUTPUT = DIR/NAME
//     --set NAME:FIELD=VALUE  one header field of one entry, for damaged or unusual sets:
//                         method, host, flags, needed (version needed), namelen (written
//                         name length), mode, wrongcrc (1: the CRC is off by one)
//
// Entries are the files below SOURCE_DIR in name order, stored with "/" between directories.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "tools/formats/vnt_writer.h"

namespace fs = std::filesystem;

namespace {

int usage() {
  std::cerr << "usage: mkvnt [--stored NAME] [--read-only NAME] [--text NAME] [--time SECONDS]\n"
               "             [--junk BYTES] [--volume-size BYTES] [--set NAME:FIELD=VALUE] OUTPUT SOURCE_DIR\n";
  return 2;
}

bool write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  std::set<std::string> stored, read_only, text;
  std::vector<std::string> sets;
  long long fixed_time = -1;
  tools::VntOptions options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::exit(usage());
      }
      return argv[++i];
    };
    if (a == "--stored") stored.insert(value());
    else if (a == "--read-only") read_only.insert(value());
    else if (a == "--text") text.insert(value());
    else if (a == "--time") fixed_time = std::atoll(value().c_str());
    else if (a == "--junk") options.prefix_junk = size_t(std::atoll(value().c_str()));
    else if (a == "--volume-size") options.volume_size = size_t(std::atoll(value().c_str()));
    else if (a == "--set") sets.push_back(value());
    else if (a.rfind("--", 0) == 0) return usage();
    else positional.push_back(a);
  }
  if (positional.size() != 2) return usage();
  const fs::path output = positional[0];
  const fs::path source = positional[1];
  if (!fs::is_directory(source)) {
    std::cerr << "mkvnt: " << source << " is not a directory\n";
    return 1;
  }

  std::vector<fs::path> files;
  for (auto& de : fs::recursive_directory_iterator(source))
    if (de.is_regular_file()) files.push_back(de.path());
  std::sort(files.begin(), files.end());

  std::vector<tools::VntEntry> entries;
  for (const fs::path& p : files) {
    tools::VntEntry e;
    e.name = fs::relative(p, source).generic_string();
    std::ifstream f(p, std::ios::binary);
    e.data.assign(std::istreambuf_iterator<char>(f), {});
    e.method = stored.count(e.name) ? tools::VNT_METHOD_STORED : tools::VNT_METHOD_COMPRESSED;
    auto perms = fs::status(p).permissions();
    bool writable = (perms & fs::perms::owner_write) != fs::perms::none && !read_only.count(e.name);
    e.mode = writable ? tools::VNT_MODE_WRITABLE : tools::VNT_MODE_READ_ONLY;
    if (text.count(e.name)) e.flags |= tools::VNT_FLAG_TEXT;
    if (fixed_time >= 0) {
      e.time = uint32_t(fixed_time);
    } else {
      struct stat st {};
      e.time = ::stat(p.c_str(), &st) == 0 ? uint32_t(st.st_mtime) : 0;
    }
    entries.push_back(std::move(e));
  }

  for (const std::string& change : sets) {
    size_t colon = change.rfind(':'), eq = change.find('=', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || eq == std::string::npos) return usage();
    std::string name = change.substr(0, colon), field = change.substr(colon + 1, eq - colon - 1);
    long v = std::strtol(change.c_str() + eq + 1, nullptr, 0);
    bool found = false;
    for (auto& e : entries) {
      if (e.name != name) continue;
      found = true;
      if (field == "method") e.method = uint8_t(v);
      else if (field == "host") e.host_type = uint8_t(v);
      else if (field == "flags") e.flags = uint8_t(v);
      else if (field == "needed") e.version_needed = uint8_t(v);
      else if (field == "namelen") e.name_length_override = int(v);
      else if (field == "mode") e.mode = uint16_t(v);
      else if (field == "wrongcrc") e.wrong_crc = v != 0;
      else return usage();
    }
    if (!found) {
      std::cerr << "mkvnt: no entry " << name << "\n";
      return 1;
    }
  }

  auto volumes = tools::vnt_write(entries, options);
  if (volumes.size() == 1 && options.volume_size == 0) {
    if (!write_file(output, volumes[0])) {
      std::cerr << "mkvnt: cannot write " << output << "\n";
      return 1;
    }
  } else {
    for (size_t k = 0; k < volumes.size(); ++k) {
      fs::path p = output.parent_path() / ("disk" + std::to_string(k + 1)) / output.filename();
      if (!write_file(p, volumes[k])) {
        std::cerr << "mkvnt: cannot write " << p << "\n";
        return 1;
      }
    }
  }
  std::cout << "mkvnt: " << entries.size() << " entries, " << volumes.size() << " volume(s)\n";
  return 0;
}
