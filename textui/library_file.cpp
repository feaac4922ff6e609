// The reader of SETUP.LID.
#include "textui/library_file.h"

#include <cstring>

#include "platform/kits/crt.h"
#include "textui/text_window.h"

namespace textui {

LibraryEntry library_entry;
bool library_is_open = false;

namespace {

crt::FILE* library_file = nullptr;
constexpr uint32_t kMostDirectoryBytes = 0x8000;
char library_open_mode[4] = "rb+";

// Reads one entry; false when the file ends first.
bool read_entry(bool rotated) {
  uint8_t raw[sizeof(LibraryEntry)];
  if (crt::fread(raw, 1, sizeof raw, library_file) != sizeof raw) return false;
  if (rotated) library_unrotate(raw, sizeof raw);
  std::memcpy(&library_entry, raw, sizeof raw);
  library_entry.name[sizeof library_entry.name - 1] = 0;
  return true;
}

}  // namespace

void library_unrotate(uint8_t* buffer, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) buffer[i] = library_unrotate_byte(buffer[i]);
}

void library_set_open_mode(const char* mode) {
  copy_text(library_open_mode, sizeof library_open_mode, mode);
}

void library_reset() { library_is_open = false; }

int16_t library_open(const char* name) {
  if (library_is_open) fatal_error("Cannot open library");
  library_file = crt::fopen(name, library_open_mode);
  if (!library_file) return -1;
  if (!read_entry(false)) fatal_error("Error reading from library");
  crt::fseek(library_file, 0, SEEK_SET);
  library_is_open = true;
  return int16_t(uint16_t(uint32_t(library_entry.offset.get())));
}

int library_find_member(const char* name) {
  if (!library_is_open || !library_file) fatal_error("Lib not opened");
  char wanted[sizeof library_entry.name + 1] = {};
  copy_text(wanted, sizeof wanted, name);
  // A name longer than an entry can hold never matches.
  bool too_long = name && std::strlen(name) >= sizeof library_entry.name;
  to_upper_string(wanted);

  crt::fseek(library_file, 0, SEEK_SET);
  int found = 0;
  if (read_entry(false)) {
    // A directory without its end entry ends at the end of the file, or where
    // the members' data begin at the latest (below 0x8000, as the header says
    // where): not found.
    for (uint32_t at = sizeof(LibraryEntry); at + sizeof(LibraryEntry) <= kMostDirectoryBytes && read_entry(true);
         at += sizeof(LibraryEntry)) {
      if (library_entry.name[0] == 0) break;
      if (!too_long && std::strcmp(library_entry.name, wanted) == 0) {
        found = 1;
        break;
      }
    }
  }
  crt::fseek(library_file, library_entry.offset.get(), SEEK_SET);
  return found;
}

int32_t library_member_size() { return library_entry.size.get(); }

void library_read(void* buffer, uint32_t count) {
  if (count == 0) return;
  if (!library_file || crt::fread(buffer, 1, count, library_file) != count) fatal_error("Error reading from library");
  library_unrotate(static_cast<uint8_t*>(buffer), count);
}

uint8_t library_read_byte() {
  uint8_t b;
  library_read(&b, 1);
  return b;
}

void library_close() {
  library_is_open = false;
  if (library_file) crt::fclose(library_file);
  library_file = nullptr;
}

}  // namespace textui
