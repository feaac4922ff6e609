#include "platform/kits/file_replace.h"

#include <cstring>
#include <vector>

#include "platform/services/dos.h"

namespace pc {
namespace {

// Where the folder part of a name ends ("C:\GAME\" of "C:\GAME\X.CFG").
size_t plain_name_start(const std::string& name) {
  size_t slash = name.find_last_of("\\/:");
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string folder_of(const std::string& name) { return name.substr(0, plain_name_start(name)); }
std::string plain_name_of(const std::string& name) { return name.substr(plain_name_start(name)); }

// The name with the first letter of its extension replaced by `mark`.
std::string copy_name(const char* name, char mark) {
  std::string s = name;
  size_t start = plain_name_start(s);
  size_t dot = s.rfind('.');
  if (dot == std::string::npos || dot < start) return s + "." + mark;
  if (dot + 1 == s.size()) return s + mark;
  s[dot + 1] = mark;
  return s;
}

bool exists(const std::string& name) { return crt::access(name.c_str(), 0) == 0; }

// A file stands under the name: something that opens as one. Only a file
// holds a content of a unit; a folder does not, nor does anything else DOS
// shows but will not open (a host's named pipe or device).
bool is_file(const std::string& name) {
  int handle = -1;
  if (crt::_dos_open(name.c_str(), 0, &handle) != 0) return false;
  crt::_dos_close(handle);
  return true;
}

// A name DOS refuses to tell about, rather than finds nothing under, is held
// by an entry it does not show (a host link out of the drive): no file may
// take it. Called right after exists() said no.
bool held_since_not_there() { return crt::_doserrno == 0x05; }

// Something other than a file (a folder, a pipe, an entry DOS does not show)
// stands where a file of a unit belongs: nothing may be put there or taken
// from there until it is gone.
bool is_blocked(const std::string& name) { return exists(name) ? !is_file(name) : held_since_not_there(); }

// Whether the new content could take `name`: nothing is there, or a file
// that may be opened for writing (not a folder, not read-only, not an entry
// DOS does not show). What is in the way must be known before a unit is
// committed, not met while it is put in place.
bool can_take_new_content(const char* name) {
  if (!exists(name)) return !held_since_not_there();
  int handle = -1;
  if (crt::_dos_open(name, 1, &handle) != 0) return false;
  crt::_dos_close(handle);
  return true;
}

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

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool is_dos_name_char(char c) {
  uint8_t u = uint8_t(c);
  if (u >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// One to eight characters, then a dot and up to three: no drive, no folder,
// no "..", so a record reaches no file outside its own folder.
bool is_plain_dos_name(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  for (char c : base + ext)
    if (!is_dos_name_char(c)) return false;
  return true;
}

// The names a whole record lists; nothing when it is cut short or lists what
// no record of ours would: anything but plain names, or a name with neither
// its file nor one of its copies in the record's folder (a unit being put in
// place always has one of them until a file is taken away).
std::vector<std::string> trusted_record_names(const std::string& record) {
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
    if (!is_plain_dos_name(line)) return {};
    std::string file = folder_of(record) + line;
    // An entry DOS does not show in the file's place stands there as a folder would.
    if (!exists(file) && !held_since_not_there() && !exists(fresh_copy_name(file.c_str())) &&
        !exists(old_copy_name(file.c_str())))
      return {};
    listed.push_back(line);
  }
  return {};
}

// Puts a committed unit's files back as they were before any was moved: one
// in place goes back to its fresh copy, and its old copy takes its name. So a
// unit that cannot be finished now is never read half new; its record stays
// and the next start finishes it. It is called only while no old copy has
// been deleted (a fresh copy still waits, or every file has its old copy),
// so a file in place without an old copy had none before the unit.
void put_unit_back(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string fresh = fresh_copy_name(name.c_str()), old = old_copy_name(name.c_str());
    if (!exists(old)) {
      if (!exists(fresh) && is_file(name)) crt::rename(name.c_str(), fresh.c_str());
      continue;
    }
    if (!exists(fresh) && (!is_file(name) || crt::rename(name.c_str(), fresh.c_str()) != 0)) continue;
    crt::rename(old.c_str(), name.c_str());
  }
}

// Puts each fresh copy of a committed unit in place: every file that still
// waits for its new content is first checked to take it, as a save checks
// before its commit, then all are moved aside to their old copies, then the
// fresh copies take their names, and only then are the old copies deleted.
// False, with the unit put back as it was, when a file could not take its
// new content: never some files new and the others old.
bool put_unit_in_place(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (exists(fresh_copy_name(name.c_str())) && !can_take_new_content(name.c_str())) {
      put_unit_back(names);
      return false;
    }
  for (const std::string& name : names) {
    std::string old = old_copy_name(name.c_str());
    if (!exists(fresh_copy_name(name.c_str())) || !exists(name)) continue;
    // The file itself holds the content before the unit; an old copy beside it is stale.
    if (exists(old)) crt::unlink(old.c_str());
    if (crt::rename(name.c_str(), old.c_str()) != 0) {
      put_unit_back(names);
      return false;
    }
  }
  for (const std::string& name : names) {
    std::string fresh = fresh_copy_name(name.c_str());
    if (exists(fresh) && crt::rename(fresh.c_str(), name.c_str()) != 0) {
      put_unit_back(names);
      return false;
    }
  }
  for (const std::string& name : names) {
    std::string old = old_copy_name(name.c_str());
    if (exists(old)) crt::unlink(old.c_str());
  }
  return true;
}

// Settles one file's copies by themselves, once no record lists it: the file
// itself wins when it is there; without it a fresh copy beside an old one
// was committed before the old was moved and takes the name; an old copy
// alone goes back; a fresh copy alone may be cut short and is deleted.
void settle_file_alone(const char* name) {
  std::string fresh = fresh_copy_name(name), old = old_copy_name(name);
  bool have_fresh = exists(fresh), have_old = exists(old);
  if (!have_fresh && !have_old) return;
  // A folder in the file's place: its copies wait for it to go.
  if (is_blocked(name)) return;
  if (exists(name)) {
    if (have_fresh) crt::unlink(fresh.c_str());
    if (have_old) crt::unlink(old.c_str());
    return;
  }
  if (have_old) {
    if (have_fresh && crt::rename(fresh.c_str(), name) == 0) crt::unlink(old.c_str());
    else crt::rename(old.c_str(), name);
    return;
  }
  crt::unlink(fresh.c_str());
}

// A file of the unit whose new content is gone: it took its name and was then
// deleted, moved away or replaced by a folder, leaving at most its old copy.
// Only a file under its name or its fresh copy's holds a content. The unit
// cannot be finished.
bool new_content_lost(const std::vector<std::string>& unit) {
  for (const std::string& name : unit)
    if (!is_file(name) && !is_file(fresh_copy_name(name.c_str()))) return true;
  return false;
}

// A file of the unit whose old copy is all that is left of it while a
// folder stands in its place: the copy can neither go back nor be deleted.
bool old_content_blocked(const std::vector<std::string>& unit) {
  for (const std::string& name : unit)
    if (is_blocked(name) && exists(old_copy_name(name.c_str()))) return true;
  return false;
}

// Whether every old content is still at hand. Old copies are deleted only
// once every fresh copy has taken its name, so while one fresh copy waits
// none was; after that, only where every file still has its old copy.
bool old_contents_at_hand(const std::vector<std::string>& unit) {
  bool every_old = true;
  for (const std::string& name : unit) {
    if (exists(fresh_copy_name(name.c_str()))) return true;
    every_old = every_old && exists(old_copy_name(name.c_str()));
  }
  return every_old;
}

// A unit that lost a file's new content goes back whole: every file to its
// old copy, the fresh copies and the record deleted. Up to the record's
// deletion each step leaves the loss to be seen again; after it, what is left
// of each file settles alone to the old content. False, with the others back
// and the record kept, while a folder stands in a file's place: its old copy
// waits for it to go.
bool settle_unit_back(const std::string& record, const std::vector<std::string>& unit) {
  put_unit_back(unit);
  for (const std::string& name : unit)
    if (is_blocked(name)) return false;
  crt::unlink(record.c_str());
  for (const std::string& name : unit) settle_file_alone(name.c_str());
  return true;
}

// Finishes the committed unit a record lists, the names read in the record's
// own folder. False, with the record kept for the next start, when a file
// could not take its new content. A unit whose new content is no longer all
// there goes back whole while the old is; once old copies are being deleted
// it is finished, and the file taken away stays away. A folder in a file's
// place keeps that file's old copy and the record until it goes.
bool finish_unit(const std::string& record, const std::vector<std::string>& listed) {
  std::vector<std::string> unit;
  for (const std::string& name : listed) unit.push_back(folder_of(record) + name);
  if (new_content_lost(unit)) {
    if (old_contents_at_hand(unit)) return settle_unit_back(record, unit);
    if (old_content_blocked(unit)) return false;
  }
  if (!put_unit_in_place(unit)) return false;
  crt::unlink(record.c_str());
  return true;
}

// Finishes every committed unit whose record in `name`'s folder lists it.
// Its fresh copy may be such a unit's, whose recovery has not run yet:
// deleting that copy would lose committed content, and a fresh copy written
// over it would be put in place by that recovery, whole or not. False when
// a unit could not be finished, so its copy must stay as it is.
bool finish_units_listing(const char* name) {
  std::string folder = folder_of(name), plain = plain_name_of(name);
  crt::find_t found;
  std::vector<std::string> records;
  for (unsigned r = crt::_dos_findfirst((folder + "*.!*").c_str(), crt::_A_NORMAL, &found); r == 0;
       r = crt::_dos_findnext(&found))
    records.push_back(folder + found.name);
  crt::_dos_findclose(&found);
  bool finished = true;
  for (const std::string& record : records) {
    std::vector<std::string> listed = trusted_record_names(record);
    bool lists_it = false;
    for (const std::string& l : listed) lists_it = lists_it || same_name(l, plain);
    if (lists_it && !finish_unit(record, listed)) finished = false;
  }
  return finished;
}

// One program at a time works on the files of a folder: held from the first
// look at a unit's copies to the last rename, so another copy's recovery never
// settles copies this one is still putting in place.
class FolderHeld {
 public:
  explicit FolderHeld(const char* name) : token_(dos_lock_folder_of(name)) {}
  ~FolderHeld() {
    if (token_ >= 0) dos_unlock_folder(token_);
  }
  FolderHeld(const FolderHeld&) = delete;
  FolderHeld& operator=(const FolderHeld&) = delete;
  bool held() const { return token_ >= 0; }

 private:
  int token_;
};

}  // namespace

std::string fresh_copy_name(const char* name) { return copy_name(name, '$'); }
std::string old_copy_name(const char* name) { return copy_name(name, '~'); }
std::string commit_record_name(const char* name) { return copy_name(name, '!'); }

void recover_file(const char* name) {
  FolderHeld folder(name);
  if (!folder.held()) return;
  if (!exists(fresh_copy_name(name)) && !exists(old_copy_name(name))) return;
  // Either copy may be a committed unit's, whose recovery has not run yet.
  if (!finish_units_listing(name)) return;
  settle_file_alone(name);
}

bool replace_file(const char* name, const char* mode, FileWriter write, void* context) {
  FolderHeld folder(name);
  if (!folder.held()) return false;
  if (!finish_units_listing(name)) return false;
  recover_file(name);
  if (!can_take_new_content(name)) return false;
  bool had_old = exists(name);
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
  FolderHeld folder(names[0]);
  if (!folder.held()) return;
  std::string record = commit_record_name(names[0]);
  if (exists(record)) {
    // A whole record commits the unit it lists, whichever files those are;
    // anything less, or a record listing what no record of ours would,
    // commits nothing.
    std::vector<std::string> listed = trusted_record_names(record);
    if (listed.empty()) crt::unlink(record.c_str());
    else if (!finish_unit(record, listed)) return;
  }
  for (int i = 0; i < count; ++i) recover_file(names[i]);
}

bool replace_files(const FileContent* files, int count) {
  if (count <= 0) return false;
  std::vector<const char*> names;
  for (int i = 0; i < count; ++i) names.push_back(files[i].name);
  // The record lists plain names, read in its own folder.
  const std::string folder = folder_of(names[0]);
  for (const char* name : names)
    if (!same_name(folder_of(name), folder) || !is_plain_dos_name(plain_name_of(name))) return false;
  FolderHeld held(names[0]);
  if (!held.held()) return false;
  recover_files(names.data(), count);
  for (const char* name : names)
    if (!finish_units_listing(name) || !can_take_new_content(name)) return false;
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
  for (const char* name : names) text += plain_name_of(name) + "\n";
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
  // The unit is new from here on: a file that cannot take its new content
  // now (nothing known before could tell) gets it at the next recovery.
  std::vector<std::string> unit(names.begin(), names.end());
  if (put_unit_in_place(unit)) crt::unlink(record.c_str());
  return true;
}

}  // namespace pc
