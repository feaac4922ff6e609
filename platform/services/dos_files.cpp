// The file map: DOS paths on drive letters that map to host folders.
//
// DOS sees a host entry only under a name DOS could have made: at most eight
// characters, a dot and three more, from DOS's character set, matched without
// regard to case. When two host names differ only by case, the first in byte
// order is the one DOS sees. A path DOS is given is cut to 8.3 per part as
// DOS 5 does ("VERYLONGNAME.TEXT" is "VERYLONG.TEX"). Every step of a walk is
// looked up in the folder above it, so "..", absolute host paths and symbolic
// links cannot lead out of the drive's folder.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/services/dos_internal.h"

namespace pc::dos {
namespace {

bool valid_name_char(unsigned char c) {
  if (c >= 0x80) return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

bool valid_part(const std::string& s, bool wild) {
  for (unsigned char c : s) {
    if (valid_name_char(c)) continue;
    if (wild && (c == '*' || c == '?')) continue;
    return false;
  }
  return true;
}

// One path part as DOS 5 keeps it: upper case, base cut to 8 and extension to 3
// characters. "" when DOS refuses the name.
std::string canonical_part(const std::string& part, bool wild) {
  size_t dot = part.find('.');
  std::string base = part.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : part.substr(dot + 1);
  if (base.empty() || ext.find('.') != std::string::npos) return "";
  if (!valid_part(base, wild) || !valid_part(ext, wild)) return "";
  base = upper(base.substr(0, 8));
  ext = upper(ext.substr(0, 3));
  return ext.empty() ? base : base + "." + ext;
}

bool inside(const std::string& root, const std::string& real) {
  if (real == root) return true;
  if (root == "/") return true;
  return real.size() > root.size() && real.compare(0, root.size(), root) == 0 && real[root.size()] == '/';
}

// The real host path of an entry of a (real) folder, or "" when it lies outside the drive.
std::string real_entry(const std::string& folder, const std::string& name, const std::string& root) {
  std::string p = folder == "/" ? "/" + name : folder + "/" + name;
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return "";
  if (!S_ISLNK(st.st_mode)) return p;
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return "";  // a dangling link is not seen
  std::string real(buf);
  return inside(root, real) ? real : "";
}

// Whether DOS sees the host name `host` as `dos_name` (a canonical name):
// dos_name_of(host) == dos_name, without building the name.
bool seen_as(const char* host, const std::string& dos_name) {
  size_t i = 0;
  for (; host[i]; ++i) {
    if (i == dos_name.size()) return false;
    char c = host[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != dos_name[i]) return false;
  }
  return i == dos_name.size();
}

// The host name of the entry DOS calls `dos_name` in a folder, "" when none
// (then `*held` tells whether an entry DOS does not show has that name).
// Every file call looks its path up here, so the folder is read straight
// into a buffer on the stack.
std::string find_in_folder(const std::string& folder, const std::string& dos_name, const std::string& root,
                           std::string* real, bool* held = nullptr) {
  if (held) *held = false;
  if (dos_name.empty()) return "";
  // The name spelt as DOS spells it, in upper case, comes first in byte order
  // of all that DOS sees as it: when it is there, the folder need not be read
  // (a folder of thousands of files was read whole for every name asked).
  std::string exact = folder == "/" ? "/" + dos_name : folder + "/" + dos_name;
  if (struct stat st; lstat(exact.c_str(), &st) == 0) {
    std::string r = real_entry(folder, dos_name, root);
    if (r.empty()) {
      if (held) *held = true;
      return "";
    }
    *real = r;
    return dos_name;
  }
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string best;
  alignas(8) char entries[8192];
  for (;;) {
    ssize_t n = getdents64(fd, entries, sizeof entries);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(entries + at);
      at += e->d_reclen;
      if (!seen_as(e->d_name, dos_name)) continue;
      if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
    }
  }
  ::close(fd);
  if (best.empty()) return "";
  std::string r = real_entry(folder, best, root);
  if (r.empty()) {
    if (held) *held = true;
    return "";
  }
  *real = r;
  return best;
}

}  // namespace

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

int drive_of_letter(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

std::string Path::dos() const {
  std::string s(1, char('A' + drive));
  s += ":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) s += '\\';
    s += parts[i];
  }
  return s;
}

std::string dos_name_of(const std::string& host_name) {
  size_t dot = host_name.find('.');
  std::string base = host_name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : host_name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return "";
  if (dot != std::string::npos && ext.empty()) return "";
  if (!valid_part(base, false) || !valid_part(ext, false)) return "";
  return upper(ext.empty() ? base : base + "." + ext);
}

uint16_t parse_path(const std::string& text, Path& out, bool wildcards_in_last) {
  State& s = state();
  out = Path{};
  // A name with no terminator within DOS's longest path names nothing; cut
  // short, it could name whatever its first characters do.
  if (text.size() >= size_t(kMaxPath)) return kPathNotFound;
  std::string t = text;
  for (char& c : t)
    if (c == '/') c = '\\';
  int drive = s.current_drive;
  if (t.size() >= 2 && t[1] == ':') {
    drive = drive_of_letter(t[0]);
    if (drive < 0) return kPathNotFound;
    t = t.substr(2);
  }
  if (!s.drives[drive].exists) return kInvalidDrive;
  out.drive = drive;
  if (t.empty()) return kPathNotFound;
  std::vector<std::string> parts;
  if (t[0] == '\\') {
    t = t.substr(1);
  } else {
    const std::string& cwd = s.drives[drive].cwd;
    size_t i = 0;
    while (i < cwd.size()) {
      size_t j = cwd.find('\\', i);
      if (j == std::string::npos) j = cwd.size();
      parts.push_back(cwd.substr(i, j - i));
      i = j + 1;
    }
  }
  if (t.empty()) {  // the root, or the current directory named by "X:"
    out.parts = parts;
    return kOk;
  }
  std::vector<std::string> raw;
  size_t i = 0;
  while (true) {
    size_t j = t.find('\\', i);
    raw.push_back(t.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  for (size_t k = 0; k < raw.size(); ++k) {
    bool last = k + 1 == raw.size();
    const std::string& p = raw[k];
    if (p.empty()) return kPathNotFound;  // "A\\B" or a trailing separator
    if (p == ".") continue;
    if (p == "..") {
      if (parts.empty()) return kPathNotFound;  // above the root
      parts.pop_back();
      continue;
    }
    std::string c = canonical_part(p, last && wildcards_in_last);
    if (c.empty()) return last ? kFileNotFound : kPathNotFound;
    if (!last && find_device(c.substr(0, c.find('.')))) return kPathNotFound;
    parts.push_back(c);
  }
  out.parts = parts;
  if (!parts.empty()) out.device = find_device(parts.back().substr(0, parts.back().find('.')));
  return kOk;
}

namespace {
uint16_t locate_on_host(const Path& p, HostEntry& out);
}

// A drive only this PC changes keeps what its lookups found (a few system
// calls a part of the path each) until DOS changes a disk: a program that
// opens its files again and again then asks the host once.
uint16_t locate(const Path& p, HostEntry& out) {
  const Drive& d = state().drives[p.drive];
  if (!d.lookups_kept || !d.has_medium()) return locate_on_host(p, out);
  std::string key = d.root + '|' + p.dos();
  auto& kept = state().lookups;
  auto it = kept.find(key);
  if (it != kept.end()) {
    out = it->second.second;
    return it->second.first;
  }
  uint16_t e = locate_on_host(p, out);
  kept.emplace(std::move(key), std::make_pair(e, out));
  return e;
}

void forget_lookups() { state().lookups.clear(); }

namespace {
uint16_t locate_on_host(const Path& p, HostEntry& out) {
  out = HostEntry{};
  const Drive& d = state().drives[p.drive];
  if (!d.has_medium()) return kNotReady;
  const std::string& root = d.root;
  std::string cur = root;
  for (size_t i = 0; i + 1 < p.parts.size(); ++i) {
    std::string real;
    if (find_in_folder(cur, p.parts[i], root, &real).empty()) return kPathNotFound;
    struct stat st;
    if (stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
    cur = real;
  }
  out.parent_host = cur;
  if (p.parts.empty()) {
    out.host = out.entry = root;
    if (stat(root.c_str(), &out.st) != 0) return kPathNotFound;
    out.exists = true;
    out.is_dir = true;
    out.parent_host = root;
    return kOk;
  }
  std::string real;
  std::string name = find_in_folder(cur, p.parts.back(), root, &real, &out.held);
  if (!name.empty() && stat(real.c_str(), &out.st) == 0) {
    out.host = real;
    out.entry = (cur == "/" ? "" : cur) + "/" + name;
    out.exists = true;
    out.is_dir = S_ISDIR(out.st.st_mode);
  } else {
    out.host = out.entry = (cur == "/" ? "" : cur) + "/" + p.parts.back();
  }
  return kOk;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> list_folder(const std::string& folder, const std::string& root) {
  std::vector<std::pair<std::string, std::string>> v;
  DIR* d = opendir(folder.c_str());
  if (!d) return v;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string dn = dos_name_of(n);
    if (dn.empty()) continue;
    v.emplace_back(dn, n);
  }
  closedir(d);
  std::sort(v.begin(), v.end());
  std::vector<std::pair<std::string, std::string>> seen;
  for (auto& e : v) {
    if (!seen.empty() && seen.back().first == e.first) continue;
    if (real_entry(folder, e.second, root).empty()) continue;
    seen.push_back(e);
  }
  return seen;
}

std::string fcb_form(const std::string& name) {
  std::string out(11, ' ');
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  auto fill = [&](const std::string& src, size_t at, size_t len) {
    for (size_t i = 0; i < len && i < src.size(); ++i) {
      if (src[i] == '*') {
        for (size_t k = i; k < len; ++k) out[at + k] = '?';
        return;
      }
      out[at + i] = src[i];
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

bool fcb_match(const std::string& pattern11, const std::string& name11) {
  for (size_t i = 0; i < 11; ++i)
    if (pattern11[i] != '?' && pattern11[i] != name11[i]) return false;
  return true;
}

uint8_t attributes_of(const HostEntry& e, int drive) {
  if (e.is_dir) return kAttrDirectory;
  // A name DOS may neither open nor change, which a plain search passes by.
  if (e.is_other()) return kAttrReadOnly | kAttrHidden | kAttrSystem;
  uint8_t a = kAttrArchive;
  auto it = state().extra_attributes.find(e.host);
  if (it != state().extra_attributes.end()) a = it->second & (kAttrHidden | kAttrSystem | kAttrArchive);
  // A read-only medium shows every file read-only, as CD-ROM extensions do.
  if (!(e.st.st_mode & S_IWUSR) || state().drives[drive].read_only) a |= kAttrReadOnly;
  return a;
}

void set_extra_attributes(const std::string& host, uint8_t attr) {
  state().extra_attributes[host] = attr & (kAttrHidden | kAttrSystem | kAttrArchive);
}

uint16_t check_drive(int drive, bool write) {
  while (true) {
    const Drive& d = state().drives[drive];
    if (!d.exists) return kInvalidDrive;
    uint8_t code;
    if (!d.has_medium()) {
      code = 0x02;
    } else if (!write) {
      return kOk;
    } else if (d.read_only) {
      return kAccessDenied;  // a CD: refused at once, no critical error
    } else if (d.write_protected) {
      code = 0x00;
    } else {
      return kOk;
    }
    switch (critical_error(drive, write, code)) {
      case kRetry: continue;
      case kIgnore: return uint16_t(0x13 + code);  // ignore fails the call too: the program must not believe a write-protected disk took the data
      default: return kFailOnInt24;
    }
  }
}

}  // namespace pc::dos

namespace pc {

std::string dos_host_path(const std::string& dos_path) {
  dos::Path p;
  if (dos::parse_path(dos_path, p) != dos::kOk || p.device) return "";
  dos::HostEntry e;
  if (dos::locate(p, e) != dos::kOk || !e.exists) return "";
  return e.host;
}

std::string dos_drive_folder(char letter) {
  int d = dos::drive_of_letter(letter);
  if (d < 0 || !dos::state().drives[d].exists) return "";
  return dos::state().drives[d].root;
}

}  // namespace pc
