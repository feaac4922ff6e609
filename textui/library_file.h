// The library file SETUP.LID: a directory of 42-byte entries, then the members'
// data. Every byte after the header entry is stored rotated left by one bit.
//
//   0       header entry, plain (the low 16 bits of its offset field are
//           what library_open returns)
//   42 * k  member entries, rotated, ended by an entry with an empty name
//   any     member data, rotated, at the offset its entry gives
#pragma once
#include <cstdint>

#include "platform/machine/types.h"

namespace textui {

struct LibraryEntry {
  uint8_t unused[20];
  pc::I32 size;    // member size in bytes
  pc::I32 offset;  // of the member's data from the start of the file
  char name[14];   // NUL-terminated, upper case ("SETUP.EN")
};
static_assert(sizeof(LibraryEntry) == 42);

extern LibraryEntry library_entry;  // the entry last read, plain
extern bool library_is_open;

// A stored byte is the plain byte rotated left by one bit.
inline uint8_t library_rotate_byte(uint8_t plain) { return uint8_t((plain << 1) | (plain >> 7)); }
inline uint8_t library_unrotate_byte(uint8_t stored) { return uint8_t((stored >> 1) | (stored << 7)); }
void library_unrotate(uint8_t* buffer, uint32_t count);

// The host program's open mode: "rb+" for setup (the default), "rb" for install.
void library_set_open_mode(const char* mode);

void library_reset();
// The header's offset field, low 16 bits, as a signed value; -1 when the file
// cannot be opened. Fatal ("Cannot open library") when one is open already.
int16_t library_open(const char* name);
// 1 when found (the file is then at the member's data), 0 when not. The name is
// compared in upper case; the caller's text is not changed.
int library_find_member(const char* name);
int32_t library_member_size();
// Fatal ("Error reading from library") when fewer than `count` bytes can be read.
void library_read(void* buffer, uint32_t count);
uint8_t library_read_byte();
void library_close();

}  // namespace textui
