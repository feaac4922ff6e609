#include "platform/kits/file_replace.h"

#include <cstring>
#include <vector>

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

// The whole content under `name`, committed to the disk; on failure nothing.
bool write_committed(const std::string& name, const char* mode, FileWriter write, void* context) {
  crt::FILE* f = crt::fopen(name.c_str(), mode);
  if (!f) return false;
  bool whole = write(f, context);
  whole = crt::fflush(f) == 0 && whole;
  whole = crt::_commit(crt::fileno(f)) == 0 && whole;
  whole = crt::fclose(f) == 0 && whole;
  if (!whole) crt::unlink(name.c_str());
  return whole;
}

bool write_bytes(crt::FILE* f, const void* data, size_t size) { return crt::fwrite(data, 1, size, f) == size; }

// A line no file name can be: the record is whole once it is there.
constexpr char kRecordEnd[] = "*";
constexpr size_t kMostRecordBytes = 1024;

bool same_name(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The names a whole record lists, or nothing when it is cut short.
std::vector<std::string> whole_record_names(const std::string& record) {
  std::vector<std::string> listed;
  crt::FILE* f = crt::fopen(record.c_str(), "rb");
  if (!f) return {};
  char bytes[kMostRecordBytes + 1];
  size_t n = crt::fread(bytes, 1, sizeof bytes, f);
  crt::fclose(f);
  if (n > kMostRecordBytes) return {};
  std::string text(bytes, n);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line == kRecordEnd) return at == text.size() ? listed : std::vector<std::string>{};
    listed.push_back(line);
  }
  return {};
}

enum class Record { kCutShort, kWhole, kForeign };

// What the record holds: whole, with the files of `names` it lists in `unit`;
// cut short (or missing); or whole but listing a file not among `names`,
// which only a recovery that knows all its files may settle.
Record read_record(const std::string& record, const char* const* names, int count, std::vector<int>* unit) {
  std::vector<std::string> listed = whole_record_names(record);
  if (listed.empty()) return Record::kCutShort;
  bool foreign = false;
  for (const std::string& line : listed) {
    int i = 0;
    while (i < count && !same_name(line, names[i])) ++i;
    if (i == count) foreign = true;
    else unit->push_back(i);
  }
  return foreign ? Record::kForeign : Record::kWhole;
}

// Each fresh copy of a committed unit takes its file's name; false when one
// could not, so the record stays for the next start.
bool put_unit_in_place(const std::vector<const char*>& names) {
  bool placed = true;
  for (const char* name : names) {
    std::string fresh = fresh_copy_name(name);
    if (!exists(fresh)) continue;  // already in place
    if (exists(name) && crt::unlink(name) != 0) placed = false;
    else if (crt::rename(fresh.c_str(), name) != 0) placed = false;
  }
  return placed;
}

// A fresh copy may belong to a committed unit whose recovery has not run yet:
// deleting it would lose that file's committed content, and keeping the old
// file would mix old and new in the unit. Such a unit is finished here.
void finish_unit_listing(const char* name) {
  std::string s = name;
  size_t slash = s.find_last_of("\\/:");
  std::string folder = slash == std::string::npos ? "" : s.substr(0, slash + 1);
  crt::find_t found;
  std::vector<std::string> records;
  for (unsigned r = crt::_dos_findfirst((folder + "*.!*").c_str(), crt::_A_NORMAL, &found); r == 0;
       r = crt::_dos_findnext(&found))
    records.push_back(folder + found.name);
  crt::_dos_findclose(&found);
  for (const std::string& record : records) {
    std::vector<std::string> listed = whole_record_names(record);
    bool names_it = false;
    for (const std::string& l : listed) names_it = names_it || same_name(l, name);
    if (!names_it) continue;
    std::vector<const char*> unit;
    for (const std::string& l : listed) unit.push_back(l.c_str());
    if (put_unit_in_place(unit)) crt::unlink(record.c_str());
  }
}

}  // namespace

std::string fresh_copy_name(const char* name) { return copy_name(name, '$'); }
std::string old_copy_name(const char* name) { return copy_name(name, '~'); }
std::string commit_record_name(const char* name) { return copy_name(name, '!'); }

void recover_file(const char* name) {
  std::string fresh = fresh_copy_name(name), old = old_copy_name(name);
  bool have_fresh = exists(fresh), have_old = exists(old);
  if (!have_fresh && !have_old) return;
  if (have_fresh && !have_old) {
    finish_unit_listing(name);
    have_fresh = exists(fresh);
    if (!have_fresh) return;
  }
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
  if (!write_committed(fresh, mode, write, context)) return false;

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
  return replace_file_with(name, mode, [&](crt::FILE* f) { return write_bytes(f, data, size); });
}

void recover_files(const char* const* names, int count) {
  if (count <= 0) return;
  std::string record = commit_record_name(names[0]);
  if (exists(record)) {
    std::vector<int> unit;
    Record r = read_record(record, names, count, &unit);
    if (r == Record::kForeign) return;
    if (r == Record::kWhole) {
      std::vector<const char*> in_unit;
      for (int i : unit) in_unit.push_back(names[i]);
      if (!put_unit_in_place(in_unit)) return;
    }
    crt::unlink(record.c_str());
  }
  // Without a whole record the fresh copies were never committed as a unit.
  for (int i = 0; i < count; ++i) recover_file(names[i]);
}

bool replace_files(const FileContent* files, int count) {
  if (count <= 0) return false;
  std::vector<const char*> names;
  for (int i = 0; i < count; ++i) names.push_back(files[i].name);
  recover_files(names.data(), count);
  for (const char* name : names)
    if (exists(name) && crt::access(name, 2) != 0) return false;
  auto discard = [&](int written) {
    for (int i = 0; i < written; ++i) crt::unlink(fresh_copy_name(names[size_t(i)]).c_str());
  };
  for (int i = 0; i < count; ++i) {
    if (!write_committed(fresh_copy_name(files[i].name), files[i].mode, files[i].write, files[i].context)) {
      discard(i);
      return false;
    }
  }
  std::string text;
  for (const char* name : names) text += std::string(name) + "\n";
  text += std::string(kRecordEnd) + "\n";
  std::string record = commit_record_name(names[0]);
  if (text.size() > kMostRecordBytes ||
      !write_committed(record, "wb", [](crt::FILE* f, void* c) {
        auto* t = static_cast<std::string*>(c);
        return write_bytes(f, t->data(), t->size());
      }, &text)) {
    discard(count);
    return false;
  }
  // The unit is new from here on; a file that cannot take its new content
  // now gets it at the next recovery.
  if (!put_unit_in_place(names)) return false;
  crt::unlink(record.c_str());
  return true;
}

}  // namespace pc
