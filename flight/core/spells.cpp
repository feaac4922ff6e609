/*
 * Runs spell things, which lie in the world as pickups or ride with a wizard. A lying spell
 * settles, may expire, and is taken by the first overlapping human wizard that has a free slot and
 * does not already hold that model; taking it links the spell to the wizard and switches it to its
 * carried handler. Each carried handler finds its carrier through linked_thing and calls
 * check_spell_cost before charge_spell_cost. It then lowers countdown, and the spell ends when
 * countdown reaches 0. One-time work, such as firing a missile, a sound or a teleport, happens on
 * the first active turn, which is the turn when countdown still equals duration. The
 * missile-family spells share one handler, which reads a per-model shot table.
 */
#include "flight/core/spells.h"

#include "flight/core/animation_table.h"
#include "flight/core/geometry.h"
#include "flight/core/sound_ids.h"
#include "flight/core/sound_requests.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"

namespace flight {

// Each row is {cost, duration, click_only, castle_mana_needed, damage}, indexed by model. For
// example, the fireball's cost of 200 over 5 turns gives the spell a mana of 40 for each turn, and
// launch copies that value to the missile; the full 200 is charged on the first active turn.
const SpellModelRow spell_model_rows[kSpellModels] = {
    {200, 5, 1, 0, 125},             // 0 fireball
    {1000, 21, 1, 0, 100},           // 1 heal
    {1000, 251, 0, 0, 100},          // 2 speed
    {50, 3, 1, 0, 100},              // 3 possession
    {2000, 251, 1, 0, 100},          // 4 shield
    {3000, 101, 1, 0, 100},          // 5 reveal
    {6000, 51, 1, 120000, 6000},     // 6 ground wave
    {10000, 11, 1, 100000, 10000},   // 7 fire storm
    {30000, 65, 1, 180000, 1000},    // 8 volcano
    {12000, 31, 1, 100000, 6000},    // 9 earthquake
    {5000, 51, 1, 10000, 100},       // 10 teleport
    {2500, 17, 1, 16000, 100},       // 11 rubber band
    {5000, 251, 1, 50000, 100},      // 12 invisibility
    {500, 11, 1, 20000, 100},        // 13 steal mana
    {1000, 101, 1, 8000, 100},       // 14 rebound
    {1000, 2, 0, 25000, 500},        // 15 lightning
    {1000, 101, 1, 0, 10000},        // 16 castle
    {13000, 13, 1, 150000, 100},     // 17 summon
    {20000, 33, 1, 90000, 2000},     // 18 lightning storm
    {4000, 17, 1, 10000, 100},       // 19 mana magnet
    {5000, 51, 1, 12000, 24464},     // 20 fire burst
    {1000, 251, 0, 0, 100},          // 21 reverse speed
    {75000, 101, 1, 200000, 7000},   // 22 death blast
    {600, 3, 0, 50000, 50},          // 23 rapid fire
};

namespace {

// A shot with this sound plays nothing, because sound_at skips it.
constexpr int kNoSound = -1;

// Wizard flag bits. The hand bits choose the side that place_missile_at_hand offsets to. Shield
// and rebound are set on each active turn of their spells.
constexpr uint32_t kWizardHidden = kThingHidden;
constexpr uint32_t kWizardLeftHand = 0x100;
constexpr uint32_t kWizardRightHand = 0x200;
constexpr uint32_t kWizardShield = 0x4000;
constexpr uint32_t kWizardRebound = 0x8000;

// The castle spell's missile model, the speed spell's trail effect, and the effect a castle
// missile spawns when the caster already has a castle.
constexpr int kMissileCastle = 10;
constexpr int kEffectTrail = 2;
constexpr int kEffectCastleRaise = 43;

// How a spell of the missile family fires.
struct MissileShot {
  // The missile model that is created.
  uint8_t missile;
  // Copied into the missile's spawn_class and spawn_model, the thing it makes on impact.
  uint8_t impact_class;
  uint8_t impact_model;
  int16_t aim;         // distance of the aim point ahead; 0: on the ground 4096 ahead
  // kNoSound keeps the launch silent.
  int sound;
  bool adds_speed;     // the caster's speed is handed on
  bool clears_charge;  // the caster's shot charge starts again
};

// aim_point reads a distance of 0 as an aim at the ground.
constexpr int16_t kGroundAim = 0;

// The common row: the impact is an effect, the caster's speed is added, and the shot charge is
// reset.
MissileShot shot(uint8_t missile, uint8_t effect, int16_t aim, int sound) {
  return MissileShot{missile, kClassEffect, effect, aim, sound, true, true};
}

// The shots, by spell model; models outside the family have none.
const MissileShot* missile_shot(int model) {
  // An empty row {} has impact_class 0, which marks a model that fires nothing. The rubber band
  // neither adds speed nor clears the charge.
  static const MissileShot shots[kSpellModels] = {
      shot(0, 0, 16384, kSoundWhoosh),           // 0
      {},                                        // 1
      {},                                        // 2
      shot(1, 12, 10240, kSoundPossession),      // 3
      {},                                        // 4
      {},                                        // 5
      shot(2, 15, kGroundAim, kSoundWhoosh),     // 6
      shot(3, 17, 10240, kSoundLaunch),          // 7
      shot(4, 9, kGroundAim, kSoundLaunch),      // 8
      shot(5, 11, kGroundAim, kSoundLaunch),     // 9
      {},                                        // 10
      {7, kClassEffect, 26, 10240, kSoundWhoosh, false, false},  // 11
      {},                                        // 12
      shot(8, 25, 16384, kSoundWhoosh),          // 13
      {},                                        // 14
      shot(9, 23, 16384, kSoundLightning),       // 15
      {},                                        // 16
      shot(11, 36, 16384, kSoundWhoosh),         // 17
      {12, kClassMissile, 9, 16384, kSoundWhoosh, true, true},  // 18: the impact is a lightning bolt
      shot(17, 54, 16384, kSoundPossession),     // 19
      shot(16, 53, 16384, kSoundWhoosh),         // 20
      {},                                        // 21
      shot(18, 55, 16384, kNoSound),             // 22
      shot(0, 0, 16384, kSoundWhoosh),           // 23
  };
  // Out-of-range models and rows with impact class 0 both give null, so missile_spell fires
  // nothing for them.
  if (model < 0 || model >= kSpellModels || shots[model].impact_class == 0) return nullptr;
  return &shots[model];
}

// The control record of a player's wizard, or null for any other thing.
WizardControl* player_control(const Thing* w) {
  // Identified by address: a control record is a player's only if it is one of the players' own
  // wizard_control members.
  const WizardControl* c = w->control.get();
  for (auto& p : world->players)
    if (c == &p.wizard_control) return &p.wizard_control;
  return nullptr;
}

bool is_wizard(const Thing* t) {
  // Castles are also of class wizard but have kCastleModel, so this test excludes them.
  return t->thing_class == kClassWizard && (t->model == kHumanWizardModel || t->model == kComputerWizardModel);
}

// The wizard's castle, when it has one.
Thing* castle_of(const Thing* w) {
  // The castle index is re-resolved and its class and model are checked, so a stale index that now
  // names some other thing gives null.
  const WizardControl* c = player_control(w);
  if (!c) return nullptr;
  Thing* castle = live_thing(c->castle);
  return castle && castle->thing_class == kClassWizard && castle->model == kCastleModel ? castle : nullptr;
}

// Does the wizard hold a spell thing of the model?
bool holds_model(const WizardControl& c, int model) {
  // owned_spells holds thing indices, and 0 marks an empty slot. Entries that no longer resolve to
  // a spell are skipped.
  for (int32_t entry : c.owned_spells) {
    Thing* s = live_thing(entry);
    if (s && s->thing_class == kClassSpell && s->model == model) return true;
  }
  return false;
}

int player_of(const Thing* w) {
  const WizardControl* c = player_control(w);
  return c ? int(c->player_index) : -1;
}

void sound_at(const Thing* at, const Thing* w, int id) {
  // A positioned sound at `at`, credited to `w`'s player, or to -1 when `w` is not a player's
  // wizard.
  if (id != kNoSound) sound_requests.play_sound_at(thing_index(at), player_of(w), id);
}

// The one-time effects, the full charge and the stricter mana test in check_spell_cost all key on
// this.
bool first_active_turn(const Thing* s) { return s->countdown == s->duration; }


// The carrier of a working spell; a working spell without one only counts
// down.
Thing* working_carrier(Thing* s) {
  // countdown 0 or below means the spell is idle. With no carrier, the spell counts down by itself
  // and runs out without doing anything.
  if (s->countdown <= 0) return nullptr;
  Thing* w = spell_carrier_of(s);
  if (!w) s->countdown = int16_t(s->countdown - 1);
  return w;
}

// Computer wizards that want the model and hold none hear of it: theirs
// comes in 200 turns.
void notice_computer_wizards(int model) {
  // Walks the wizard list until null or the null_thing sentinel.
  for (Thing* t = game_state->wizard_list.get(); t && t != null_thing(); t = t->next.get()) {
    if (t->model != kComputerWizardModel) continue;
    WizardControl* c = player_control(t);
    // A wizard is skipped if it already holds the model, already waits for one, or may not have
    // it. Because the counter is set only while it is zero, repeated touches do not push the
    // arrival back.
    if (!c || holds_model(*c, model) || c->spell_respawn[model] > 0 || !c->allowed_spells[model]) continue;
    c->spell_respawn[model] = 200;
  }
}

void take_spell(Thing* s, Thing* w, WizardControl& c, int slot, int carried_state) {
  // A bonus spell loses its castle mana requirement, so check_spell_cost never asks about the
  // castle for it.
  if (s->flags & kSpellBonus) s->castle_mana_needed() = 0;
  sound_at(w, w, kSoundPickup);
  s->flags |= kThingNotDrawn;
  // spell_carrier_of resolves the wizard from this index.
  s->spell_carrier() = thing_index(w);
  // The carried handler of the model, row 3m.
  s->state = int8_t(carried_state);
  c.owned_spells[slot] = thing_index(s);
  c.left_hand = int16_t(slot);
  // The slot goes on the first free key of ten. When all ten keys are taken, the spell is owned
  // but sits on no key.
  for (int k = 0; k < 10; ++k) {
    if (c.spell_slots[k] == kNoSpellSlot) {
      c.spell_slots[k] = uint8_t(slot);
      break;
    }
  }
}

// The aim point of a shot: ahead along the caster's heading and pitch, or on
// the ground 4096 ahead.
Position aim_point(const Thing* w, int16_t distance) {
  Position p = w->pos;
  if (distance == kGroundAim) {
    // A level step of 4096, dropped to the ground height there.
    move_by_angles(&p, w->heading, 0, 4096);
    p.z = int16_t(ground_height_at(p));
  } else {
    move_by_angles(&p, w->heading, uint16_t(w->pitch), distance);
  }
  return p;
}

// What every shot takes from its spell and caster.
void launch(Thing* s, Thing* w, Thing* m, bool adds_speed) {
  // The missile's own speed plus the caster's.
  if (adds_speed) m->speed = int16_t(m->speed + w->speed);
  place_missile_at_hand(w, m);
  m->owner = w->owner;
  // Raised by the caster's half height after it is placed at the hand.
  m->pos.z = int16_t(m->pos.z + w->half_height);
  // The per-turn mana (cost / duration), not the total.
  m->mana = s->mana;
}

void fire_missile(Thing* s, Thing* w, const MissileShot& shot) {
  Thing* m = thing_create(w->pos, kClassMissile, shot.missile);
  // When no thing could be made, there is no missile and no sound.
  if (!m) return;
  launch(s, w, m, shot.adds_speed);
  m->spawn_class = shot.impact_class;
  m->spawn_model = shot.impact_model;
  switch (s->model) {
    case kSpellPossession: break;  // keeps the missile's own damage
    case kSpellStealMana: m->damage = 2000; break;
    // A summon hits with the spell's full cost only if the caster's castle holds at least that
    // much mana; otherwise it hits with 1. For example, a summon costing 13000 does 13000 damage
    // when the castle holds 15000 mana, and 1 when the castle holds 12000 or there is no castle.
    case kSpellSummon: {
      Thing* castle = castle_of(w);
      m->damage = int16_t(castle && castle->mana_total >= s->mana_total ? int32_t(s->mana_total) : 1);
      break;
    }
    default: m->damage = s->damage; break;
  }
  if (shot.clears_charge) {
    // Only a player's wizard has a shot charge to reset.
    if (WizardControl* c = player_control(w)) c->shot_charge = 0;
  }
  m->aim = aim_point(w, shot.aim);
  m->heading = w->heading;
  m->pitch = w->pitch;
  sound_at(m, w, shot.sound);
}

// The missile family: one shot on the first active turn, the cost, and no
// regeneration while the countdown runs.
void missile_spell(Thing* s) {
  // Check, shot, charge, then decrement. A refused cost ends the spell at once. For example, a
  // fireball of duration 5 fires on the turn its countdown is 5 and then spends 4 more turns
  // blocking regeneration.
  Thing* w = working_carrier(s);
  if (!w) return;
  if (!check_spell_cost(s, w)) {
    s->countdown = 0;
    return;
  }
  if (first_active_turn(s)) {
    if (const MissileShot* shot = missile_shot(s->model)) fire_missile(s, w, *shot);
  }
  charge_spell_cost(s, w);
  s->countdown = int16_t(s->countdown - 1);
}

// Speed (sign 1) and reverse speed (sign -1).
void speed_spell(Thing* s, int sign) {
  Thing* w = working_carrier(s);
  if (!w) return;
  // working_carrier returns only wizards that have a player control record, so this dereference
  // has a target.
  WizardControl& c = *player_control(w);
  bool first = first_active_turn(s);
  // A pending speed-button change blocks the boost.
  if (check_spell_cost(s, w) && c.speed_changed == 0) {
    // kSpellSoundMarker makes the start sound play only once.
    if (first && !(s->flags & kSpellSoundMarker)) {
      s->flags |= kSpellSoundMarker;
      sound_at(w, w, kSoundSpeed);
    }
    // The marker is dropped two turns after the start.
    if (s->countdown == s->duration - 2 && (s->flags & kSpellSoundMarker)) s->flags &= ~kSpellSoundMarker;
    // Three times max speed on the first turn, then twice, with sign giving the direction. With a
    // max_speed of 100, speed gives 300 and then 200, and reverse speed gives -300 and then -200.
    c.target_speed = int16_t(sign * (first ? 3 : 2) * w->max_speed);
    w->speed = c.target_speed;
    // A trail effect every fourth tick phase, with four times its usual health.
    if (s->tick_phase % 4 == 0) {
      if (Thing* trail = thing_create(w->pos, kClassEffect, kEffectTrail)) {
        trail->owner = w->owner;
        trail->health = trail->health * 4;
      }
    }
    charge_spell_cost(s, w);
  } else if (c.speed_changed == 1) {
    s->countdown = 1;  // a speed button ends it now
  }
  s->countdown = int16_t(s->countdown - 1);
  // At the end the wizard goes back to one max_speed, signed.
  if (s->countdown == 0) {
    c.target_speed = int16_t(sign * w->max_speed);
    w->speed = c.target_speed;
    s->flags &= ~kSpellSoundMarker;
  }
}

// A spell that sets a flag on its wizard every active turn (shield,
// rebound); `end_clears` takes the flag away when the countdown ends.
void flag_spell(Thing* s, uint32_t flag, bool end_clears) {
  Thing* w = working_carrier(s);
  if (!w) return;
  // Refused: countdown 0 ends the spell, and for rebound the flag is cleared below on the same
  // turn.
  if (!check_spell_cost(s, w)) {
    s->countdown = 0;
  } else {
    w->flags |= flag;
    charge_spell_cost(s, w);
    s->countdown = int16_t(s->countdown - 1);
  }
  if (s->countdown == 0 && end_clears) w->flags &= ~flag;
}

}  // namespace

Thing* spell_carrier_of(const Thing* s) {
  // linked_thing is the carrier's index, written by take_spell. The thing must still be a player's
  // wizard to count.
  Thing* w = live_thing(s->linked_thing);
  return w && is_wizard(w) && player_control(w) ? w : nullptr;
}

// --- creators -------------------------------------------------------------------

Thing* create_spell(const Position& pos, int model, int state, int32_t cost, int16_t duration, uint8_t click_only,
                    int32_t castle_mana_needed, int16_t damage) {
  Thing* s = thing_alloc();
  // Returns null when the thing pool is exhausted.
  if (!s) return nullptr;
  s->thing_class = kClassSpell;
  s->model = uint8_t(model);
  s->state = int8_t(state);
  s->damage = damage;
  s->duration = duration;
  s->click_only = click_only;
  // Health starts at 0 and is set from max_health after the animation.
  s->max_health = 0;
  s->health = 0;
  // Per-turn mana. A duration of 0 gives 0 and avoids a division by zero; heal's 1000 over 21
  // turns gives 47.
  s->mana = duration != 0 ? cost / duration : 0;
  s->castle_mana_needed() = castle_mana_needed;
  s->mana_total = cost;
  // Spells cannot be damaged.
  s->flags &= ~kThingDamageable;
  // Puts the spell at pos and into its map cell.
  link_thing_to_cell(s, pos);
  thing_set_animation(s, DRAW_SCALED_SPELL_GEM);
  // Four times the gem's size: a spell is easier to touch than it looks.
  s->half_width = int16_t(4 * s->half_width);
  s->half_depth = int16_t(4 * s->half_depth);
  s->half_height = int16_t(4 * s->half_height);
  // spell_fall reads a nonzero health as turns left before removal, and 0 as no expiry.
  s->health = s->max_health;
  return s;
}

Thing* create_spell_for_model(const Position& pos, int model) {
  if (model < 0 || model >= kSpellModels) return nullptr;
  const SpellModelRow& r = spell_model_rows[model];
  // State 3m is the carried row. spell_source_state adds 2 to its copy to make it a source.
  return create_spell(pos, model, 3 * model, r.cost, r.duration, r.click_only, r.castle_mana_needed, r.damage);
}

// --- lying spells ---------------------------------------------------------------

int spell_fall(Thing* s, int model, int carried_state) {
  // A model outside 0 to 23 cannot be taken, so the thing is deleted.
  if (model < 0 || model >= kSpellModels) {
    mark_thing_for_deletion(s);  // no such spell
    return 0;
  }
  // A nonzero health counts down, and the spell is deleted when it reaches 0.
  if (s->health != 0) {
    s->health = s->health - 1;
    if (s->health == 0) {
      mark_thing_for_deletion(s);
      return 0;
    }
  }
  Position p = s->pos;
  // A negative result means the spell sank.
  if (keep_above_ground_or_sink(&p, ground_height_at(p), 0, 0, -128) < 0) {
    s->pos.z = p.z;
    mark_thing_for_deletion(s);  // sunk in water
    return 0;
  }
  s->pos.z = p.z;
  // Pickups are tested only on every fourth tick phase.
  if (s->tick_phase % 4 != 0) return 0;

  Thing* local = local_wizard();
  for (Thing* w = game_state->wizard_list.get(); w && w != null_thing(); w = w->next.get()) {
    // Only living human wizards take spells.
    if (w->thing_class != kClassWizard || w->model != kHumanWizardModel || w->health < 0) continue;
    WizardControl* c = player_control(w);
    if (!c) continue;
    bool holds = holds_model(*c, model);
    // The local player no longer sees lying copies of models it already holds. Nothing here shows
    // them again.
    if (w == local && !(s->flags & kThingNotDrawn) && holds) s->flags |= kThingNotDrawn;
    if (!things_overlap(w, s)) continue;
    // Any touch alerts the computer wizards, even a touch by a wizard that already holds the
    // model.
    notice_computer_wizards(model);
    if (holds) continue;
    int slot = -1;
    // First empty slot of 24. When there is none, the wizard cannot take it.
    for (int k = 0; k < kSpellModels && slot < 0; ++k)
      if (c->owned_spells[k] == 0) slot = k;
    if (slot < 0) continue;
    take_spell(s, w, *c, slot, carried_state);
    // The first wizard in the list that qualifies gets the spell.
    return 1;
  }
  return 0;
}

// Lying state 3m + 1, so the carried state is 3m.
void spell_lying_state(Thing* s) { spell_fall(s, s->model, s->state - 1); }

void spell_source_state(Thing* s) {
  int model = s->model;
  // Only after a pickup does a new copy of the same model appear at the same spot, moved to state
  // 3m + 2 so it is a source again.
  if (!spell_fall(s, model, 3 * model)) return;
  if (Thing* copy = thing_create(s->pos, kClassSpell, model)) copy->state = int8_t(copy->state + 2);
}

// --- cost -----------------------------------------------------------------------

int check_spell_cost(Thing* s, Thing* w) {
  // A wizard with negative mana or health is always refused.
  bool allowed = w->mana >= 0 && w->health >= 0;
  if (allowed && s->castle_mana_needed() != 0) {
    Thing* castle = castle_of(w);
    // The castle must exist and hold at least castle_mana_needed.
    allowed = castle && castle->mana >= s->castle_mana_needed();
  }
  // On the first turn, the whole cost must be in hand. A wizard with 150 mana cannot start a
  // fireball (200), but later turns need only mana of 0 or more.
  if (allowed && first_active_turn(s) && w->mana < s->mana_total) allowed = false;
  // Thing index 0 makes the buzzer unpositioned.
  if (!allowed) sound_requests.play_sound_at(0, player_of(w), kSoundBuzzer);
  return allowed ? 1 : 0;
}

int charge_spell_cost(Thing* s, Thing* w) {
  if (first_active_turn(s)) {
    // Adds to a drain that is already negative, and replaces a gain. For example, with a fireball,
    // a mana_change of -50 becomes -250 and +30 becomes -200.
    w->mana_change = w->mana_change < 0 ? w->mana_change - s->mana_total : -s->mana_total;
    return 1;
  }
  if (w->mana_change > 0) w->mana_change = 0;  // no regeneration while a spell works
  return 0;
}

void place_missile_at_hand(Thing* w, Thing* m) {
  Position p = m->pos;
  if (w->flags & kWizardLeftHand) {
    // 512 is a quarter turn on the 2048-unit circle, so the hand sits 256 to the left or right;
    // with neither flag set, the missile stays put.
    move_by_angles(&p, uint16_t((w->heading - 512) & kAngleMask), 0, 256);
  } else if (w->flags & kWizardRightHand) {
    move_by_angles(&p, uint16_t((w->heading + 512) & kAngleMask), 0, 256);
  }
  // A hand point under the ground falls back to the missile's own position.
  if (ground_height_at(p) > p.z) p = m->pos;
  // The chain behind the missile first; a chain that leaves the slots or
  // runs in a loop ends there.
  int steps = 0;
  // Stops at a null link, at a link back to m, or after kThingSlots steps.
  for (Thing* t = live_thing(m->next_segment); t && t != m && steps < kThingSlots; t = live_thing(t->next_segment)) {
    move_thing(t, p);
    ++steps;
  }
  // The missile moves last, after its chain.
  move_thing(m, p);
}

// --- carried spells -------------------------------------------------------------

void spell_fireball(Thing* s) { missile_spell(s); }
void spell_possession(Thing* s) { missile_spell(s); }
void spell_ground_wave(Thing* s) { missile_spell(s); }
void spell_fire_storm(Thing* s) { missile_spell(s); }
void spell_volcano(Thing* s) { missile_spell(s); }
void spell_earthquake(Thing* s) { missile_spell(s); }
void spell_rubberband(Thing* s) { missile_spell(s); }
void spell_steal_mana(Thing* s) { missile_spell(s); }
void spell_lightning(Thing* s) { missile_spell(s); }
void spell_summon(Thing* s) { missile_spell(s); }
void spell_lightning_storm(Thing* s) { missile_spell(s); }
void spell_mana_magnet(Thing* s) { missile_spell(s); }
void spell_fire_burst(Thing* s) { missile_spell(s); }
void spell_death_blast(Thing* s) { missile_spell(s); }
void spell_rapid_fire(Thing* s) { missile_spell(s); }

void spell_heal(Thing* s) {
  Thing* w = working_carrier(s);
  if (!w) return;
  // Heal runs only while the wizard is hurt and holds the full cost on every turn, not only on the
  // first.
  if (check_spell_cost(s, w) && w->health < w->max_health && w->mana >= s->mana_total) {
    if (first_active_turn(s)) sound_at(w, w, kSoundHeal);
    // 5% of max_health per turn, computed in 64 bits and capped. For example, with a max of 1000,
    // health 980 becomes 1030 and is capped to 1000.
    int32_t health = w->health + int32_t(int64_t(w->max_health) * 5 / 100);
    w->health = health > w->max_health ? int32_t(w->max_health) : health;
    // Paid on every turn of the heal.
    w->mana_change = w->mana_change < 0 ? w->mana_change - s->mana_total : -s->mana_total;
    s->countdown = int16_t(s->countdown - 1);
  } else {
    // Full health or too little mana ends the heal.
    s->countdown = 0;
  }
}

void spell_speed(Thing* s) { speed_spell(s, 1); }
void spell_reverse_speed(Thing* s) { speed_spell(s, -1); }

void spell_shield(Thing* s) { flag_spell(s, kWizardShield, false); }
void spell_rebound(Thing* s) { flag_spell(s, kWizardRebound, true); }

void spell_reveal(Thing* s) {
  // The radar and the map page read the countdown.
  Thing* w = working_carrier(s);
  if (!w) return;
  if (!check_spell_cost(s, w)) {
    s->countdown = 0;
    return;
  }
  // Its only effect is the cost and the countdown the displays watch.
  charge_spell_cost(s, w);
  s->countdown = int16_t(s->countdown - 1);
}

void spell_teleport(Thing* s) {
  if (s->countdown <= 0) return;
  // With no carrier, the countdown stays unchanged; working_carrier would lower it.
  Thing* w = spell_carrier_of(s);
  if (!w) return;
  WizardControl& c = *player_control(w);
  if (!check_spell_cost(s, w)) {
    // Countdown 1 makes the decrement below end the spell and reset target_speed.
    s->countdown = 1;
  } else {
    if (first_active_turn(s)) {
      Position to;
      if (Thing* castle = castle_of(w)) {
        // aim.z 0 marks that no return point is stored. A first cast goes to the castle and
        // remembers where it started; the next cast returns there and forgets it.
        if (s->aim.z == 0) {
          s->aim = w->pos;
          to = castle->pos;
        } else {
          to = s->aim;
          s->aim.z = 0;
        }
      } else {
        // With no castle, the jump is 16384 in a direction drawn from the spell's seed, and no
        // return point is kept.
        s->aim = w->pos;
        s->thing_seed = seed_step(s->thing_seed);
        move_by_angles(&s->aim, uint16_t(s->thing_seed & kAngleMask), 0, 16384);
        to = s->aim;
        s->aim.z = 0;
      }
      move_thing(w, to);
      // Arrives stopped.
      c.target_speed = 0;
      sound_at(w, w, kSoundTeleport);
    }
    charge_spell_cost(s, w);
  }
  s->countdown = int16_t(s->countdown - 1);
  if (s->countdown == 0) c.target_speed = 0;
}

void spell_invisibility(Thing* s) {
  Thing* w = working_carrier(s);
  if (!w) return;
  if (!check_spell_cost(s, w)) {
    s->countdown = 0;
  } else {
    if (first_active_turn(s)) {
      // Starting invisibility clears the wizard's protect_turns.
      player_control(w)->protect_turns = 0;
      w->flags |= kWizardHidden;
    } else if (!(w->flags & kWizardHidden)) {
      s->countdown = 1;  // a spell cast since has shown it
    }
    charge_spell_cost(s, w);
    s->countdown = int16_t(s->countdown - 1);
  }
  // At the end, or on a refusal, the wizard is visible again.
  if (s->countdown == 0) w->flags &= ~kWizardHidden;
}

void spell_castle(Thing* s) {
  if (s->countdown <= 0 || !first_active_turn(s)) return;  // busy until the castle work is done
  Thing* w = spell_carrier_of(s);
  if (!w) return;
  if (!check_spell_cost(s, w)) {
    s->countdown = 0;
    return;
  }
  // The cost is paid before the missile is made.
  charge_spell_cost(s, w);
  Thing* m = thing_create(w->pos, kClassMissile, kMissileCastle);
  if (!m) {
    s->countdown = 0;  // the shot is lost, the spell free again
    return;
  }
  // From here on, first_active_turn is false, so this handler returns at once on later turns.
  s->countdown = int16_t(s->duration - 1);
  launch(s, w, m, true);
  m->damage = s->damage;
  // With a castle, the missile targets it and spawns the raise effect. With no castle, it aims at
  // the ground 4096 ahead and spawns a new castle.
  if (Thing* castle = castle_of(w)) {
    m->spawn_class = kClassEffect;
    m->spawn_model = kEffectCastleRaise;
    m->target = thing_index(castle);
  } else {
    m->aim = aim_point(w, kGroundAim);
    m->spawn_class = kClassWizard;
    m->spawn_model = kCastleModel;
  }
  // Unlike fire_missile, this resets shot_charge on a player_control result without testing it for
  // null; spell_carrier_of has already required a player's wizard.
  player_control(w)->shot_charge = 0;
  m->heading = w->heading;
  m->pitch = w->pitch;
  sound_at(m, w, kSoundLaunch);
}

}  // namespace flight
