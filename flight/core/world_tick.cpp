// The game turn: deletions, the per-class lists, the global passes and every
// live thing's state handler, in slot order.
#include "flight/core/castles.h"
#include "flight/core/computer_wizards.h"
#include "flight/core/landscape.h"
#include "flight/core/missiles.h"
#include "flight/core/player_input.h"
#include "flight/core/thing_classes.h"

namespace flight {

namespace {

// Appends t to the list whose head is `head`, after `tail`.
void append(pc::Ptr32<Thing>& head, Thing*& tail, Thing* t) {
  t->next = null_thing();
  if (tail) tail->next = t;
  else head = t;
  tail = t;
}

}  // namespace

void rebuild_class_lists() {
  GameState& g = *game_state;
  for (auto& h : g.creature_lists) h = nullptr;
  g.wizard_list = nullptr;
  g.mana_ball_list = nullptr;
  g.building_list = nullptr;
  g.missile_list = nullptr;
  Thing* creature_tail[kCreatureLists] = {};
  Thing *wizard_tail = nullptr, *ball_tail = nullptr, *building_tail = nullptr, *missile_tail = nullptr;
  for (int i = 1; i < kThingSlots; ++i) {
    Thing* t = thing_at(i);
    switch (t->thing_class) {
      case kClassWizard:
        if (t->health >= 0 && !(t->flags & kThingNotInWizardList)) append(g.wizard_list, wizard_tail, t);
        break;
      case kClassCreature:
        if (t->health >= 0 && t->state != 120 && t->model < kCreatureLists) {
          append(g.creature_lists[t->model], creature_tail[t->model], t);
        }
        break;
      case kClassMissile:
        append(g.missile_list, missile_tail, t);
        break;
      case kClassEffect:
        if (t->model == kManaBallModel || t->model == kGraveModel) append(g.mana_ball_list, ball_tail, t);
        else if (t->model == kBuildingModel) append(g.building_list, building_tail, t);
        break;
      default:
        break;
    }
  }
}

void world_frame() {
  const bool file_was_open = game_state->recording_handle != 0;
  apply_player_inputs();
  // The counters weigh the level's mana total of the last turn. In the turn a
  // recording or its playback begins, the last turn belongs to the world
  // before the snapshot (on a replay from the menu, another level's), so on
  // both sides the counters wait a turn and the replay stays the game recorded.
  const bool snapshot_turn = !file_was_open && game_state->recording_handle != 0;
  if (!game_paused() && !snapshot_turn) update_mana_goal_counters();
  int turns = game_state->speed_mode == 0 ? 1 : game_state->speed_mode == 1 ? 4 : game_state->speed_mode == 2 ? 16 : 0;
  for (int i = 0; i < turns; ++i) world_tick();
}

void world_tick() {
  world->seed = seed_step(world->seed);
  if (game_paused()) return;

  for (int i = 1; i < kThingSlots; ++i) {
    Thing* t = thing_at(i);
    if (t->thing_class != 0 && (t->flags & kThingDeleteMark)) delete_thing(t);
  }
  rebuild_class_lists();
  if (!(game_state->flags0 & kFlags0NetworkGame)) update_alert_bytes();
  wizard_missile_grudges();
  recount_mana(local_wizard());

  // Things made during this walk in higher slots run in the same turn.
  for (int i = 1; i < kThingSlots; ++i) {
    Thing* t = thing_at(i);
    if (t->thing_class == 0) continue;
    const ThingStateRow* row = thing_state_row(t->thing_class, t->state);
    if (!row || row->id != t->state) {
      mark_thing_for_deletion(t);
      continue;
    }
    if (!row->active) continue;
    row->handler(t);
    t->tick_phase = uint8_t(t->tick_phase + 1);
  }
}

void update_mana_goal_counters() {
  if (game_state->flags0 & kFlags0NetworkGame) return;
  if (game_state->flags1 & kFlags1DirectStart) return;
  int players = world->player_count < 8 ? int(world->player_count) : 8;
  int32_t total = game_state->level_mana;
  for (int j = 0; j < players; ++j) {
    PlayerRecord& p = world->players[j];
    if (!p.joined || p.wizard >= kThingSlots) continue;
    const WizardControl* c = thing_at(p.wizard)->control.get();
    if (!c || c->castle == 0 || c->castle >= kThingSlots) continue;
    // m * 100 leaves 32 bits once a player holds 21 million mana.
    int64_t m = int64_t(c->effect_mana) + thing_at(c->castle)->mana;
    if (total != 0 && m * 100 / total > int64_t(world->level.win_mana_percent)) {
      if (p.goal_turns >= 16) p.status |= kStatusWon;
      else p.goal_turns += 1;
    } else {
      p.goal_turns = 0;
    }
  }
}

void kill_things_in_cell(int cell, int16_t owner) {
  for (uint16_t i = cell_thing_map[cell & (kMapCells - 1)]; i != 0 && i < kThingSlots;) {
    Thing* t = thing_at(i);
    i = t->cell_next;
    if (t->owner == owner) continue;
    if (t->thing_class == kClassScenery) {
      mark_thing_for_deletion(t);
    } else if (t->thing_class == kClassCreature && t->model != 6 && t->model != 8 && t->model != 16) {
      t->health = -1;
      t->killer = uint16_t(owner);
      t->last_attacker = uint16_t(owner);
    }
  }
}

}  // namespace flight
