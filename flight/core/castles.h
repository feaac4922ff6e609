// Castles and balloons (class 3 models 2 and 3) and the per-turn mana count.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// Castle flags.
constexpr uint32_t kCastleFlagColoured = 0x02;
constexpr uint32_t kCastleGrowRequested = 0x40;

// What a castle of each level is worth and keeps.
struct CastleLevelRow {
  int32_t max_health;  // 0: the castle keeps the health it has
  int32_t capacity;    // also the owner's castle-spell cost
  int balloons;
  int guards;
};
constexpr int kCastleLevels = 8;
extern const CastleLevelRow castle_levels[kCastleLevels];
// The row of a level, or null for a level beyond the table.
const CastleLevelRow* castle_level_row(int level);

// State handlers.
void castle_standing_state(Thing* t);
void castle_building_state(Thing* t);
void castle_destroyed_state(Thing* t);
void balloon_idle_state(Thing* t);
void balloon_state(Thing* t);

// Creators.
Thing* create_castle(const Position& pos);
Thing* create_balloon(const Position& pos);

// Pending hits: 0 no hit, 1 hit, 2 destroyed.
int castle_take_hits(Thing* castle);
int balloon_take_hits(Thing* balloon);

// Health, capacity and the owner's castle-spell cost by the castle's level.
void castle_capacity(Thing* castle);
// The values of one level; max_health 0 keeps the castle's health.
void apply_castle_values(Thing* castle, Thing* castle_spell, int32_t max_health, int32_t capacity);
// Only the owner's castle-spell cost by the castle's level.
void set_castle_spell_cost(Thing* castle);
// The owner's castle spell busy (its countdown running) or idle.
void set_castle_spell_busy(Thing* castle, int busy);

void castle_spill_mana(Thing* castle);
void castle_upkeep(Thing* castle);
void castle_raise_level(Thing* castle);
void castle_lower_level(Thing* castle);
// The nearest free mana ball of the balloon's owner other than the things
// of slots x and y; null when there is none.
Thing* nearest_mana_ball(const Thing* balloon, uint16_t x, uint16_t y);

// The player's wizard that owns the thing, with its own control record; null
// when the owner is none (the shared default record must not be written).
Thing* owner_wizard(const Thing* t);
// Every turn: the mana totals of all wizards and of the world.
void recount_mana(Thing* local_wizard);
// Adds a thing's mana to its owning wizard and to the world; the wizard, or
// null when the thing counts for none.
Thing* credit_mana_to_owner(const Thing* t);

}  // namespace flight
