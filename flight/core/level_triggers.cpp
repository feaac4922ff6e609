#include "flight/core/level_triggers.h"

#include "flight/core/sound_ids.h"
#include "flight/core/sound_requests.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"

namespace flight {

namespace {

constexpr int16_t kRearmTurns = 10;
constexpr int16_t kGoneGraceTurns = 16;
constexpr int kFirstGoneKind = 13;
constexpr int kLastGoneKind = 29;

uint16_t key_of(const Thing* t) { return uint16_t(t->owner); }

void sound_at(const Thing* t, int id) { sound_requests.play_sound_at(thing_index(t), -1, id); }

// The wizard a player record names; null when it names none.
Thing* named_wizard(PlayerRecord& p) {
  Thing* w = player_wizard(p);
  return w == null_thing() ? nullptr : w;
}

int players() { return world->player_count < 8 ? int(world->player_count) : 8; }

// Only every eighth turn of the trigger's age: a wizard that crosses the box
// between two tests is not seen.
int trigger_player_near(Thing* t, int want) {
  if (t->tick_phase & 7) return 0;
  for (Thing* w = game_state->wizard_list.get(); w && w != null_thing(); w = w->next.get()) {
    if (w->model != kHumanWizardModel) continue;
    if (things_overlap(t, w) == want) {
      sound_at(w, kSoundGong);
      return 1;
    }
  }
  t->pos.z = int16_t(ground_height_at(t->pos));
  return 0;
}

bool any_player_matches(const Thing* t, int want) {
  for (int i = 0; i < players(); ++i) {
    const Thing* w = named_wizard(world->players[i]);
    if (w && things_overlap(t, w) == want) return true;
  }
  return false;
}

void once_state(Thing* t, int want) {
  if (!trigger_player_near(t, want)) return;
  spawn_level_things(key_of(t), 1);
  mark_thing_for_deletion(t);
}

void repeat_state(Thing* t, int want) {
  if (t->counter == 0) {
    if (trigger_player_near(t, want)) {
      spawn_level_things(key_of(t), 0);
      t->counter = kRearmTurns;
    }
  } else if (t->counter > 0 && !any_player_matches(t, want)) {
    t->counter = int16_t(t->counter - 1);
  }
}

bool creature_list_empty(int model) {
  const Thing* head = game_state->creature_lists[model].get();
  return !head || head == null_thing();
}

// Counts down only on turns the watched creatures are all gone; the last of
// the grace turns releases the key's things.
void gone_countdown(Thing* t, bool gone) {
  if (!gone) return;
  if (t->counter == 0) {
    t->counter = kGoneGraceTurns;
  } else if (t->counter > 1) {
    t->counter = int16_t(t->counter - 1);
  } else if (t->counter == 1) {
    sound_at(t, kSoundGong);
    spawn_level_things(key_of(t), 1);
    mark_thing_for_deletion(t);
  }
}

}  // namespace

void trigger_once_inside_state(Thing* t) { once_state(t, 1); }
void trigger_once_outside_state(Thing* t) { once_state(t, 0); }
void trigger_repeat_inside_state(Thing* t) { repeat_state(t, 1); }
void trigger_repeat_outside_state(Thing* t) { repeat_state(t, 0); }

void trigger_status_state(Thing* t) {
  const Thing* w = named_wizard(world->players[0]);
  if (!w) return;
  const WizardControl* c = w->control.get();
  if (!c || c->castle == 0) return;
  // The index comes from a record a snapshot may carry: a value beyond the
  // eight players names nobody.
  uint16_t i = uint16_t(c->player_index);
  if (i >= 8) return;
  PlayerRecord& p = world->players[i];
  if (!(p.status & kStatusWon)) return;
  spawn_level_things(key_of(t), 0);
  mark_thing_for_deletion(t);
  p.status = int16_t(p.status & ~kStatusWon);
  sound_at(t, kSoundGong);
}

void trigger_when_creatures_gone(Thing* t) {
  int kind = t->model;
  if (kind < kFirstGoneKind || kind > kLastGoneKind) return;
  gone_countdown(t, creature_list_empty(kind - kFirstGoneKind));
}

void trigger_all_creatures_gone_state(Thing* t) {
  // Builders, villagers, merchants and guard archers (12..15) belong to the
  // towns, not to the level's foes.
  bool gone = creature_list_empty(16);
  for (int m = 0; m <= 11 && gone; ++m) gone = creature_list_empty(m);
  gone_countdown(t, gone);
}

void trigger_dormant_state(Thing*) {}

int16_t trigger_zone_half_extent(int16_t size) {
  int cells = size < 0 ? 0 : size > 127 ? 127 : size;
  return int16_t(cells * 256);
}

Thing* create_trigger(const Position& pos, int kind) {
  Thing* t = thing_alloc();
  if (!t) return nullptr;
  t->thing_class = kClassTrigger;
  t->model = uint8_t(kind);
  t->state = int8_t(kind);
  t->flags &= ~(kThingDamageable | kThingNotDrawn);
  t->flags |= kThingNotDrawn;
  t->counter = 0;
  t->pos = pos;
  thing_full_health(t);
  return t;
}

}  // namespace flight
