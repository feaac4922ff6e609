// The six save slots of the main menu: c:\vorlan.cd\save\vorlan00.gam to
// vorlan05.gam. A slot keeps what decides the next game, since the menu runs
// between levels: the level to play, the local player's learned spells and
// the player's two names, under a name the menu shows.
#pragma once
#include <cstdint>

#include "platform/machine/types.h"

namespace flight {

constexpr int kSaveSlots = 6;
constexpr uint32_t kSaveSlotVersion = 4;
constexpr int kSlotNameSize = 20;

#pragma pack(push, 1)
// The slot file, all little-endian. The version and the name are where the
// menu has always read them; the rest is ours.
struct SaveSlotFile {
  pc::U32 version;                 // 0: 4
  char name[kSlotNameSize];        // 4: NUL-terminated within the 20 bytes
  pc::I16 level;                   // 24: the level the next game starts at
  pc::U8 learned_spells[24];       // 26: 1 per spell model learned
  char entry_text[32];             // 50: the player's full name
  char entry_name[32];             // 82: the player's short name
  pc::U32 check;                   // 114: sum of the bytes before it, each times its offset + 1
};
#pragma pack(pop)
static_assert(sizeof(SaveSlotFile) == 118);

// The names the menu shows: the name of every slot file whose header reads
// (the version 4 and the name), "--" for the others.
extern char save_slot_names[kSaveSlots][kSlotNameSize + 1];

// "c:\vorlan.cd\save\vorlan%02X.gam" of a slot index 0..5.
void save_slot_path(char* out, int size, int index);
uint32_t save_slot_check(const SaveSlotFile& slot);
// Whether bytes read from a slot file are a whole game of ours: the length,
// the version, every text ending inside its field, a level of the game, one
// flag a spell, and the check.
bool save_slot_sound(const uint8_t* bytes, uint32_t size, SaveSlotFile* out);
// Reads one slot file; false (and nothing read) when it is missing, damaged
// or foreign.
bool read_save_slot(int index, SaveSlotFile* out);

void read_save_slot_names();
// Whether slot 1..6 showed a name when the names were last read.
bool slot_holds_name(int slot);
// Saves the game into slot 1..6 through the crash-safe replace; 1 when it
// was written.
int slot_save(int slot);
// Loads the game of slot 1..6: the level, the learned spells and the names
// are set and the first-game state cleared. 1 when loaded, 0 when the slot
// holds no game (nothing changes).
int slot_load_check(int slot);

}  // namespace flight
