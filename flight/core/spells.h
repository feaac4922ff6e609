// Spells (class 12): one thing per spell, lying as a pickup or carried.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

constexpr int kSpellModels = 24;
// In a spell key or a hand: no slot of owned_spells.
constexpr uint8_t kNoSpellSlot = 255;

// The spell model at each position of the spell grid.
extern const uint8_t spell_order[kSpellModels];

// Spell models.
enum SpellModel : int {
  kSpellFireball = 0,
  kSpellHeal = 1,
  kSpellSpeed = 2,
  kSpellPossession = 3,
  kSpellShield = 4,
  kSpellReveal = 5,
  kSpellGroundWave = 6,
  kSpellFireStorm = 7,
  kSpellVolcano = 8,
  kSpellEarthquake = 9,
  kSpellTeleport = 10,
  kSpellRubberband = 11,
  kSpellInvisibility = 12,
  kSpellStealMana = 13,
  kSpellRebound = 14,
  kSpellLightning = 15,
  kSpellCastle = 16,
  kSpellSummon = 17,
  kSpellLightningStorm = 18,
  kSpellManaMagnet = 19,
  kSpellFireBurst = 20,
  kSpellReverseSpeed = 21,
  kSpellDeathBlast = 22,
  kSpellRapidFire = 23,
};

// Spell flag bits (Thing.flags).
constexpr uint32_t kSpellSoundMarker = 0x80;  // speed spells: the start sound was played
constexpr uint32_t kSpellBonus = 0x40000;     // needs no castle mana

// What a model's creator hands to create_spell.
struct SpellModelRow {
  int32_t cost;
  int16_t duration;
  uint8_t click_only;
  int32_t castle_mana_needed;
  int16_t damage;
};
extern const SpellModelRow spell_model_rows[kSpellModels];

// State handlers (rows 3m + 0: carried, the model's own).
void spell_fireball(Thing* t);
void spell_heal(Thing* t);
void spell_speed(Thing* t);
void spell_possession(Thing* t);
void spell_shield(Thing* t);
void spell_reveal(Thing* t);
void spell_ground_wave(Thing* t);
void spell_fire_storm(Thing* t);
void spell_volcano(Thing* t);
void spell_earthquake(Thing* t);
void spell_teleport(Thing* t);
void spell_rubberband(Thing* t);
void spell_invisibility(Thing* t);
void spell_steal_mana(Thing* t);
void spell_rebound(Thing* t);
void spell_lightning(Thing* t);
void spell_castle(Thing* t);
void spell_summon(Thing* t);
void spell_lightning_storm(Thing* t);
void spell_mana_magnet(Thing* t);
void spell_fire_burst(Thing* t);
void spell_reverse_speed(Thing* t);
void spell_death_blast(Thing* t);
void spell_rapid_fire(Thing* t);
// Rows 3m + 1 (lying, taken once) and 3m + 2 (lying source: a new copy
// takes its place when it is taken).
void spell_lying_state(Thing* t);
void spell_source_state(Thing* t);

// The shared creator and the 24 model creators (create rows 0..23).
Thing* create_spell(const Position& pos, int model, int state, int32_t cost, int16_t duration, uint8_t click_only,
                    int32_t castle_mana_needed, int16_t damage);
Thing* create_spell_for_model(const Position& pos, int model);
template <int Model>
Thing* create_spell_model(const Position& pos) {
  return create_spell_for_model(pos, Model);
}

// A lying spell's turn: expiry, settling, pickup by a human wizard; 1 when
// it was taken (it is then in `carried_state`).
int spell_fall(Thing* s, int model, int carried_state);
// 1 when the spell may work this turn; a refusal is heard by the wizard's
// player (sound 29).
int check_spell_cost(Thing* s, Thing* w);
// The cost into the wizard's mana change; 1 on the first active turn.
int charge_spell_cost(Thing* s, Thing* w);
// A new missile (and whatever is chained behind it) to the hand that cast it.
void place_missile_at_hand(Thing* w, Thing* m);

// The wizard that carries the spell, or null when it names none (or a slot
// that holds no player's wizard).
Thing* spell_carrier_of(const Thing* s);

}  // namespace flight
