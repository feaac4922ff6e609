/*
 * Keeps a fixed table of ARCHIVE_FILE_SLOTS slots, each a C run-time stream with its upper-case
 * name and a state, and hands out the slot index as the handle every other call takes. Stream
 * calls find their slot through open_slot, so an index that is out of range, free or reserved gets
 * each call's failure value. Reserving, releasing and swapping let a caller close a file and later
 * put another stream under the same number. The rest wraps DOS attribute, time, drive and folder
 * calls, and builds temporary names from one counter that all calls share.
 */
#include "install/archive_files.h"

#include <cstring>
#include <string>
#include <utility>

#include "platform/kits/crt.h"

namespace install {

namespace {

// A slot is free only in state 0; closing resets the whole slot, which clears stream, name and
// state together.
struct ArchiveFileSlot {
  crt::FILE* stream = nullptr;
  std::string name;  // upper case
  int16_t in_use = 0;  // 1 open, 2 reserved
};
ArchiveFileSlot file_slots[ARCHIVE_FILE_SLOTS];

// Only state 1 counts as open: a reserved slot in state 2 is refused like a free one.
ArchiveFileSlot* open_slot(int32_t slot) {
  if (slot < 0 || slot >= ARCHIVE_FILE_SLOTS || file_slots[slot].in_use != 1) return nullptr;
  return &file_slots[slot];
}

std::string upper(const char* s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// --- slots ---------------------------------------------------------------------------------

int32_t archive_file_open(int32_t flags, const char* name) {
  if (!name || !*name) return -14;
  const bool rd = flags & FILE_OPEN_READ, wr = flags & FILE_OPEN_WRITE;
  const char* mode;
  // CREATE wins over APPEND, and both win over plain READ/WRITE: READ|CREATE gives "w+b" and WRITE
  // alone gives "wb", and both empty an existing file.
  if (flags & FILE_OPEN_CREATE) mode = rd ? "w+b" : "wb";
  else if (flags & FILE_OPEN_APPEND) mode = rd ? "a+b" : "ab";
  else if (rd && wr) mode = "r+b";
  else if (rd) mode = "rb";
  else if (wr) mode = "wb";
  else return -14;
  // The lowest free index is used, and it is filled only after fopen succeeds, so a failed open
  // changes nothing.
  int32_t slot = -1;
  for (int32_t i = 0; i < ARCHIVE_FILE_SLOTS; ++i)
    if (file_slots[i].in_use == 0) {
      slot = i;
      break;
    }
  if (slot < 0) return -17;
  crt::FILE* f = crt::fopen(name, mode);
  if (!f) return -1;
  file_slots[slot].stream = f;
  file_slots[slot].name = upper(name);
  file_slots[slot].in_use = 1;
  return slot;
}

// The slot is freed even when fclose fails, so a second close on it returns -8.
int32_t archive_file_close(int32_t slot) {
  ArchiveFileSlot* s = open_slot(slot);
  if (!s) return -8;
  int rc = crt::fclose(s->stream);
  *s = ArchiveFileSlot{};
  return rc == 0 ? 0 : -1;
}

int32_t archive_file_read(int32_t slot, void* buffer, int32_t count) {
  ArchiveFileSlot* s = open_slot(slot);
  if (!s || count <= 0) return 0;
  return int32_t(crt::fread(buffer, 1, size_t(count), s->stream));
}

int32_t archive_file_write(int32_t slot, const void* buffer, int32_t count) {
  ArchiveFileSlot* s = open_slot(slot);
  if (!s || count <= 0) return 0;
  return int32_t(crt::fwrite(buffer, 1, size_t(count), s->stream));
}

int32_t archive_file_getc(int32_t slot) {
  ArchiveFileSlot* s = open_slot(slot);
  return s ? crt::fgetc(s->stream) : -1;
}

int32_t archive_file_putc(int32_t c, int32_t slot) {
  ArchiveFileSlot* s = open_slot(slot);
  return s ? crt::fputc(c, s->stream) : -1;
}

int32_t archive_file_tell(int32_t slot) {
  ArchiveFileSlot* s = open_slot(slot);
  return s ? int32_t(crt::ftell(s->stream)) : -1;
}

int32_t archive_file_seek(int32_t origin, int32_t offset, int32_t slot) {
  ArchiveFileSlot* s = open_slot(slot);
  if (!s || origin < 0 || origin > 2) return -1;
  if (crt::fseek(s->stream, offset, origin) != 0) return -1;
  return int32_t(crt::ftell(s->stream));
}

int32_t archive_file_size(int32_t slot) {
  ArchiveFileSlot* s = open_slot(slot);
  if (!s) return -1;
  // Seeks to the end to read the size, then back to the remembered position.
  long here = crt::ftell(s->stream);
  if (here < 0 || crt::fseek(s->stream, 0, ARCHIVE_SEEK_END) != 0) return -1;
  long size = crt::ftell(s->stream);
  crt::fseek(s->stream, here, ARCHIVE_SEEK_SET);
  return int32_t(size);
}

int32_t archive_file_flush(int32_t slot) {
  ArchiveFileSlot* s = open_slot(slot);
  if (!s) return -1;
  return crt::fflush(s->stream) == 0 ? 0 : -1;
}

bool archive_slot_open(int32_t slot) { return open_slot(slot) != nullptr; }

const char* archive_file_name(int32_t slot) {
  ArchiveFileSlot* s = open_slot(slot);
  return s ? s->name.c_str() : "";
}

// State 2 keeps archive_file_open from handing out this number and makes open_slot refuse it until
// release_file_slot frees it.
int32_t reserve_file_slot(int32_t slot) {
  if (slot < 0 || slot >= ARCHIVE_FILE_SLOTS || file_slots[slot].in_use != 0) return -8;
  file_slots[slot].in_use = 2;
  return 0;
}

int32_t release_file_slot(int32_t slot) {
  if (slot < 0 || slot >= ARCHIVE_FILE_SLOTS || file_slots[slot].in_use != 2) return -8;
  file_slots[slot].in_use = 0;
  return 0;
}

// Exchanges whole slots, states included. Once a reserved number is released, swapping a newly
// opened slot into it puts that stream under the old number and frees the new one.
int32_t swap_file_slots(int32_t a, int32_t b) {
  if (a < 0 || a >= ARCHIVE_FILE_SLOTS || b < 0 || b >= ARCHIVE_FILE_SLOTS) return -8;
  std::swap(file_slots[a], file_slots[b]);
  return 0;
}

void archive_close_all_slots() {
  for (auto& s : file_slots) {
    if (s.in_use == 1 && s.stream) crt::fclose(s.stream);
    s = ArchiveFileSlot{};
  }
}

// --- names and paths -------------------------------------------------------------------------

uint32_t temp_name_counter = 0;

// Each try first advances the shared counter, then joins dir, prefix, five digits and ".$$$": from
// counter 0, with directory "C:\TMP" and no prefix, it gives "C:\TMP\CX00001.$$$". The prefix
// keeps three characters at most, and an out buffer that is too small still uses up a value.
int32_t make_temp_name(const char* directory, const char* prefix, char* out, int32_t out_size) {
  uint32_t& temp_counter = temp_name_counter;
  std::string dir = directory ? directory : "";
  if (!dir.empty() && !is_separator(dir.back()) && dir.back() != ':') dir += '\\';
  std::string pre = prefix ? std::string(prefix).substr(0, 3) : "";
  if (pre.empty()) pre = "CX";
  while (true) {
    // Values 1 to 65534 are handed out; after that every call fails, whatever the directory.
    if (temp_counter >= 65534) return -1;
    ++temp_counter;
    char num[16];
    std::snprintf(num, sizeof num, "%05u.$$$", unsigned(temp_counter));
    std::string name = dir + pre + num;
    if (int32_t(name.size()) + 1 > out_size) return -1;
    if (!file_exists(name.c_str())) {
      std::memcpy(out, name.c_str(), name.size() + 1);
      return 0;
    }
  }
}

int32_t file_exists(const char* name) {
  unsigned attr = 0;
  return name && *name && crt::_dos_getfileattr(name, &attr) == 0 ? 1 : 0;
}

int32_t directory_exists(const char* path) {
  unsigned attr = 0;
  return path && *path && crt::_dos_getfileattr(path, &attr) == 0 && (attr & crt::_A_SUBDIR) ? 1 : 0;
}

int32_t file_is_writable(const char* name) {
  unsigned attr = 0;
  if (!name || !*name || crt::_dos_getfileattr(name, &attr) != 0) return 0;
  return (attr & crt::_A_RDONLY) ? 0 : 1;
}

int32_t remove_file(const char* name) { return crt::remove(name) == 0 ? 0 : -1; }

int32_t rename_file(const char* from, const char* to) { return crt::rename(from, to) == 0 ? 0 : -1; }

// Trims trailing separators but keeps the one in "C:\". It returns at once for no folder, a drive
// root or an existing folder, and otherwise creates each prefix that ends before a separator: for
// "C:\A\B\F.TXT" it makes "C:\A" and then "C:\A\B". The result is always 0.
int32_t make_directories_for_file(const char* path, std::vector<std::string>* made) {
  char dir[300];
  directory_part(path, dir, int32_t(sizeof dir));
  std::string d = dir;
  while (d.size() > 1 && is_separator(d.back()) && d[d.size() - 2] != ':') d.pop_back();
  if (d.empty() || (d.size() == 2 && d[1] == ':') || (d.size() == 3 && d[1] == ':' && is_separator(d[2])) ||
      directory_exists(d.c_str()))
    return 0;
  d += '\\';
  size_t from = (d.size() > 2 && d[1] == ':') ? 2 : 0;
  if (from < d.size() && is_separator(d[from])) ++from;
  for (size_t i = from; i < d.size(); ++i) {
    if (!is_separator(d[i])) continue;
    std::string level = d.substr(0, i);
    // Failures show later, when the file cannot be created.
    if (!directory_exists(level.c_str()) && crt::mkdir(level.c_str()) == 0 && made) made->push_back(level);
  }
  return 0;
}

int32_t path_drive_number(const char* path) {
  if (path && path[0] && path[1] == ':') {
    char c = path[0];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return c - 'A';
  }
  return crt::_getdrive() - 1;
}

int32_t is_floppy_drive(int32_t drive) { return drive == 0 || drive == 1 ? 1 : 0; }

// Only the last dot counts: no dot, a dot as the first character, or a dot after another dot or a
// backslash gives 0, so ".\NAME" and "..\NAME" have no extension.
int32_t has_extension(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (!dot || dot == name) return 0;
  return dot[-1] != '.' && dot[-1] != '\\' ? 1 : 0;
}

const char* file_name_part(const char* path) {
  const char* p = path;
  for (const char* s = path; *s; ++s)
    if (is_separator(*s) || *s == ':') p = s + 1;
  return p;
}

void directory_part(const char* path, char* out, int32_t out_size) {
  size_t n = size_t(file_name_part(path) - path);
  if (int32_t(n) >= out_size) n = size_t(out_size - 1);
  std::memcpy(out, path, n);
  out[n] = 0;
}

// Times before 1980 become 1980-01-01 00:00:00, and times after 2107 become 2107-12-31 23:59:58.
// The time 315532800 itself packs to date 33 (year 0, month 1, day 1) and time 0.
void unix_to_dos_time(uint32_t unix_time, uint16_t* date, uint16_t* time) {
  // DOS dates start in 1980 and end in 2107.
  const uint32_t k1980 = 315532800u;
  int64_t t = unix_time < k1980 ? k1980 : unix_time;
  int64_t days = t / 86400, secs = t % 86400;
  // Civil date from days since 1970 (proleptic Gregorian).
  int64_t z = days + 719468;
  int64_t era = z / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  if (y > 2107) {
    y = 2107, m = 12, d = 31, secs = 86399;
  }
  *date = uint16_t(((y - 1980) << 9) | (m << 5) | d);
  *time = uint16_t(((secs / 3600) << 11) | (((secs / 60) % 60) << 5) | ((secs % 60) / 2));
}

int32_t set_file_time(const char* path, uint32_t unix_time) {
  int handle = -1;
  if (crt::_dos_open(path, 0, &handle) != 0) return -1;
  uint16_t date = 0, time = 0;
  unix_to_dos_time(unix_time, &date, &time);
  unsigned rc = crt::_dos_setftime(handle, date, time);
  crt::_dos_close(handle);
  return rc == 0 ? 0 : -1;
}

// Only bit 0x0080 of mode is read: when set, as in 0x1A4, read-only is cleared; when clear, as in
// 0x124, it is set. The directory and volume bits are dropped from the attributes written back.
int32_t set_file_mode(const char* path, int32_t mode) {
  unsigned attr = 0;
  if (crt::_dos_getfileattr(path, &attr) != 0) return -1;
  attr &= ~unsigned(crt::_A_SUBDIR | crt::_A_VOLID);
  if (mode & 0x0080) attr &= ~unsigned(crt::_A_RDONLY);
  else attr |= crt::_A_RDONLY;
  return crt::_dos_setfileattr(path, attr) == 0 ? 0 : -1;
}

}  // namespace install
