// Level records: one level of the level file, as it lies inside the world.
#pragma once
#include <cstddef>

#include "platform/machine/types.h"

namespace flight {

#pragma pack(push, 1)

// A thing the level places: at the start (key 0), during landscape generation
// (key 0xFFFF) or when a level trigger with the key fires.
struct LevelThingEntry {
  pc::U16 thing_class;  // 0 = empty or already used
  pc::U16 model;
  pc::U16 cell_x;
  pc::U16 cell_y;
  pc::U16 trigger_key;
  pc::I16 size;
  pc::I16 value;
  pc::U16 extra1;
  pc::U16 extra2;
};
static_assert(sizeof(LevelThingEntry) == 18);

// Per-player start data; in a network game every player uses the first.
struct LevelPlayerStart {
  pc::U8 reserved0[4];
  struct {
    pc::U16 value;  // copied into a computer wizard's WizardControl
    pc::U16 unused;
  } ai_values[3];
  // One byte per spell model, the first 24 read: the spells a player is
  // given, and those it may own (1), at the level start.
  pc::U8 given_spells[100];
  pc::U8 allowed_spells[100];
};
static_assert(sizeof(LevelPlayerStart) == 216);

struct LevelRecord {
  pc::U32 reserved0;
  pc::U32 landscape_seed;
  pc::U32 fractal_start_cell;    // low 16 bits: y * 256 + x
  pc::U32 fractal_start_height;  // low 16 bits, signed
  pc::U32 fractal_roughness;     // low 16 bits
  pc::I32 river_count;
  pc::U32 river_min_height;      // low byte
  pc::U32 reserved28;
  pc::U32 flat_range;            // low 16 bits
  pc::U32 lowland_height;        // low byte
  pc::U32 lowland_range;         // low byte
  pc::U32 cliff_range;           // low byte
  pc::U8 reserved48[1024];
  LevelThingEntry things[2000];  // entry 0 is never used
  LevelPlayerStart player_starts[8];
  pc::U16 win_mana_percent;
  pc::I16 level_player_count;
  pc::U8 start_castle_level[8];
};
static_assert(sizeof(LevelRecord) == 38812);
static_assert(offsetof(LevelRecord, things) == 1072);
static_assert(offsetof(LevelRecord, player_starts) == 37072);
static_assert(offsetof(LevelRecord, win_mana_percent) == 38800);
static_assert(offsetof(LevelRecord, level_player_count) == 38802);
static_assert(offsetof(LevelRecord, start_castle_level) == 38804);

#pragma pack(pop)

}  // namespace flight
