#include "platform/kits/file_replace.h"

#include <cstring>

namespace pc {
namespace {

// The name with the first letter of its extension replaced by `mark`.
std::string copy_name(const char* name, char mark) {
  std::string s = name;
  size_t slash = s.find_last_of("\\/:");
  size_t dot = s.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return s + "." + mark;
  if (dot + 1 == s.size()) return s + mark;
  s[dot + 1] = mark;
  return s;
}

bool exists(const std::string& name) { return crt::access(name.c_str(), 0) == 0; }

}  // namespace

std::string fresh_copy_name(const char* name) { return copy_name(name, '$'); }
std::string old_copy_name(const char* name) { return copy_name(name, '~'); }

void recover_file(const char* name) {
  std::string fresh = fresh_copy_name(name), old = old_copy_name(name);
  bool have_fresh = exists(fresh), have_old = exists(old);
  if (!have_fresh && !have_old) return;
  if (exists(name)) {
    if (have_fresh) crt::unlink(fresh.c_str());
    if (have_old) crt::unlink(old.c_str());
    return;
  }
  if (have_old) {
    // A fresh copy is only ever beside an old one once it was committed whole.
    if (have_fresh && crt::rename(fresh.c_str(), name) == 0) crt::unlink(old.c_str());
    else crt::rename(old.c_str(), name);
    return;
  }
  crt::unlink(fresh.c_str());
}

bool replace_file(const char* name, const char* mode, FileWriter write, void* context) {
  recover_file(name);
  bool had_old = exists(name);
  // A read-only file could not be created anew over itself: it stays as it is.
  if (had_old && crt::access(name, 2) != 0) return false;
  std::string fresh = fresh_copy_name(name), old = old_copy_name(name);

  crt::FILE* f = crt::fopen(fresh.c_str(), mode);
  if (!f) return false;
  bool whole = write(f, context);
  whole = crt::fflush(f) == 0 && whole;
  whole = crt::_commit(crt::fileno(f)) == 0 && whole;
  whole = crt::fclose(f) == 0 && whole;
  if (!whole) {
    crt::unlink(fresh.c_str());
    return false;
  }

  if (had_old && crt::rename(name, old.c_str()) != 0) {
    crt::unlink(fresh.c_str());
    return false;
  }
  if (crt::rename(fresh.c_str(), name) != 0) {
    if (had_old) crt::rename(old.c_str(), name);
    crt::unlink(fresh.c_str());
    return false;
  }
  if (had_old) crt::unlink(old.c_str());
  return true;
}

bool replace_file(const char* name, const char* mode, const void* data, size_t size) {
  struct Bytes {
    const void* data;
    size_t size;
  } bytes{data, size};
  return replace_file(
      name, mode,
      [](crt::FILE* f, void* c) {
        auto* b = static_cast<Bytes*>(c);
        return crt::fwrite(b->data, 1, b->size, f) == b->size;
      },
      &bytes);
}

}  // namespace pc
