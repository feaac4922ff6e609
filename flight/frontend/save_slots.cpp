/*
 * Keeps the menu's six save slots, each a fixed 118-byte file whose path comes from its index.
 * slot_save fills a SaveSlotFile from game_state and the local player, stamps the check, replaces
 * the file and then rereads every slot's name. slot_load_check copies a file back only after
 * read_save_slot and save_slot_sound accept all of it. The menu names come from a lighter header
 * read that needs only the version and the name. slot_named records which slots had one, so
 * slot_holds_name answers from the last read_save_slot_names call.
 */
#include "flight/frontend/save_slots.h"

#include <cstdio>
#include <cstring>

#include "flight/core/file_layer.h"
#include "flight/core/world.h"
#include "flight/frontend/main_menu.h"
#include "flight/frontend/results_and_dialogs.h"
#include "platform/kits/file_replace.h"

namespace flight {

// Each starting name is 20 characters padded with spaces, which fills the row and leaves its last
// byte as the terminator; read_save_slot_names overwrites every row.
char save_slot_names[kSaveSlots][kSlotNameSize + 1] = {
    "Game One            ", "Game Two            ", "Game Three          ",
    "Game Four           ", "Game Five           ", "Game Six            ",
};

namespace {

// True when a NUL lies within the first size bytes, so a field read from disk can be used as a C
// string without running past it.
bool text_ends_inside(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

// Copies at most N - 1 characters and zeroes the rest, so the target always ends in NUL and keeps
// no stale bytes; a 40-character name copied into char[32] keeps 31.
template <size_t N>
void copy_text(char (&to)[N], const char* from) {
  size_t n = strnlen(from, N - 1);
  std::memset(to, 0, N);
  std::memcpy(to, from, n);
}

}  // namespace

void save_slot_path(char* out, int size, int index) {
  // Only the low byte of the index is printed, as two uppercase hex digits: index 0 gives
  // vorlan00.gam and index 5 gives vorlan05.gam.
  std::snprintf(out, size_t(size), "c:%s\\save\\vorlan%02X.gam", kGameDirectory, unsigned(index) & 0xFF);
}

// Weighting each byte by its offset plus one makes swapped bytes change the sum: bytes 1 and 2 at
// offsets 0 and 1 give 1*1 + 2*2 = 5, while swapped they give 2*1 + 1*2 = 4. Offsets 0 to 113 are
// summed, which is everything before check.
uint32_t save_slot_check(const SaveSlotFile& slot) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&slot);
  uint32_t sum = 0;
  for (size_t i = 0; i < offsetof(SaveSlotFile, check); ++i) sum += uint32_t(b[i]) * uint32_t(i + 1);
  return sum;
}

bool save_slot_sound(const uint8_t* bytes, uint32_t size, SaveSlotFile* out) {
  // read_save_slot reads one byte more than a slot holds, so both a short file and a long one fail
  // here.
  if (size != sizeof(SaveSlotFile)) return false;
  SaveSlotFile s;
  std::memcpy(&s, bytes, sizeof s);
  if (s.version != kSaveSlotVersion || s.check != save_slot_check(s)) return false;
  if (!text_ends_inside(s.name, sizeof s.name) || !text_ends_inside(s.entry_text, sizeof s.entry_text) ||
      !text_ends_inside(s.entry_name, sizeof s.entry_name))
    return false;
  // The level goes straight into game_state on a load, so it must lie in 0..kLastLevel.
  if (s.level < 0 || s.level > kLastLevel) return false;
  // Each flag must be exactly 0 or 1, as slot_save writes them.
  for (const pc::U8& flag : s.learned_spells)
    if (flag > 1) return false;
  // out is written only after every test passes, so a refused file leaves it unchanged; a null out
  // only validates.
  if (out) *out = s;
  return true;
}

bool read_save_slot(int index, SaveSlotFile* out) {
  char path[64];
  save_slot_path(path, sizeof path, index);
  pc::recover_file(path);
  int32_t h = file_open(path, FILE_MODE_READ);
  if (h < 0) return false;
  // One byte more than a slot holds, so that a longer file is seen as such.
  uint8_t bytes[sizeof(SaveSlotFile) + 1];
  int32_t n = file_read(h, bytes, sizeof bytes);
  file_close(h);
  // A read error (negative n) or an empty file fails before validation.
  return n > 0 && save_slot_sound(bytes, uint32_t(n), out);
}

namespace {

// Set per slot by read_save_slot_names and false until the names are first read.
bool slot_named[kSaveSlots];

// The name in a slot file's header: the version 4 and 20 bytes of name, the
// name ending at its NUL or at a byte that is no text; false when the header
// is not all there or has another version.
bool read_slot_header(int index, char (&name)[kSlotNameSize + 1]) {
  char path[64];
  save_slot_path(path, sizeof path, index);
  pc::recover_file(path);
  int32_t h = file_open(path, FILE_MODE_READ);
  if (h < 0) return false;
  uint8_t header[4 + kSlotNameSize];
  const int32_t n = file_read(h, header, sizeof header);
  file_close(h);
  // A file shorter than the 24-byte header fails; the version is then built little-endian from the
  // first four bytes, whatever the host's byte order.
  if (n != int32_t(sizeof header)) return false;
  if (uint32_t(header[0] | header[1] << 8 | header[2] << 16 | uint32_t(header[3]) << 24) != kSaveSlotVersion)
    return false;
  int length = 0;
  while (length < kSlotNameSize && header[4 + length] >= 32) ++length;
  std::memset(name, 0, sizeof name);
  std::memcpy(name, header + 4, size_t(length));
  return true;
}

}  // namespace

void read_save_slot_names() {
  for (int i = 0; i < kSaveSlots; ++i) {
    // A header that reads still shows its name even when the rest of the file would fail
    // save_slot_sound and slot_load_check would refuse it.
    slot_named[i] = read_slot_header(i, save_slot_names[i]);
    if (!slot_named[i]) copy_text(save_slot_names[i], "--");
  }
}

// Slots are numbered 1..6 here, against the indices 0..5 of the arrays.
bool slot_holds_name(int slot) { return slot >= 1 && slot <= kSaveSlots && slot_named[slot - 1]; }

int slot_save(int slot) {
  if (slot < 1 || slot > kSaveSlots) return 0;
  const PlayerRecord& local = local_player();
  SaveSlotFile s;
  // Zeroing the whole record first fixes the bytes after each text's NUL, so the same game always
  // gets the same check.
  std::memset(&s, 0, sizeof s);
  s.version = kSaveSlotVersion;
  s.level = game_state->level;
  if (game_state->entry_text[0])
    copy_text(s.name, game_state->entry_text);  // cut to the name's 19 characters
  else
    std::snprintf(s.name, sizeof s.name, "Level %d", int(game_state->level));
  for (int m = 0; m < 24; ++m) s.learned_spells[m] = local.wizard_control.learned_spells[m] ? 1 : 0;
  copy_text(s.entry_text, game_state->entry_text);
  copy_text(s.entry_name, game_state->entry_name);
  s.check = save_slot_check(s);
  char path[64];
  save_slot_path(path, sizeof path, slot - 1);
  bool ok = pc::replace_file(path, "wb", &s, sizeof s);
  // The names are reread from disk whether or not the write worked, so the menu and slot_named
  // match the files.
  read_save_slot_names();
  return ok ? 1 : 0;
}

int slot_load_check(int slot) {
  if (slot < 1 || slot > kSaveSlots) return 0;
  SaveSlotFile s;
  // Nothing in the game state changes unless the whole file passed save_slot_sound.
  if (!read_save_slot(slot - 1, &s)) return 0;
  PlayerRecord& local = local_player();
  game_state->level = s.level;
  for (int m = 0; m < 24; ++m) local.wizard_control.learned_spells[m] = s.learned_spells[m];
  copy_text(game_state->entry_text, s.entry_text);
  copy_text(game_state->entry_name, s.entry_name);
  first_game_pending = 0;
  return 1;
}

}  // namespace flight
