#include "flight/core/effects.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world.h"
#include "flight/core/world_queries.h"
#include "tests/main_hashlog/hand_built_worlds.h"

namespace hand_built {

namespace {

using flight::Position;
using flight::Thing;

constexpr uint16_t kKeyEruption = 0x7101;

int start_cell_x(int dx) { return (uint16_t(near_start(dx, 0).x) >> 8); }
int start_cell_y(int dy) { return (uint16_t(near_start(0, dy).y) >> 8); }

Thing* effect(int model, const Position& p) { return flight::thing_create(p, flight::kClassEffect, model); }

// A mana ball of the owner falling from `above` over the ground.
Thing* falling_ball(const Position& at, int above, int32_t mana, uint16_t owner) {
  Thing* b = effect(39, at);
  if (!b) return nullptr;
  b->mana = mana;
  b->owning_wizard = owner;
  b->pos.z = int16_t(at.z + above);
  flight::thing_set_animation(b, flight::mana_ball_animation(b));
  return b;
}

}  // namespace

Position near_start(int dx, int dy) {
  Position p = flight::world->player_starts[uint16_t(flight::world->local_player) & 7];
  p.x = uint16_t((uint16_t(p.x) & 0xFF00) + dx * 256 + 128);
  p.y = uint16_t((uint16_t(p.y) & 0xFF00) + dy * 256 + 128);
  p.z = 0;
  p.z = int16_t(flight::ground_height_at(p));
  return p;
}

void events() {
  Thing* w = flight::local_wizard();
  if (w == flight::null_thing()) return;
  clear_creatures();
  uint16_t wizard = flight::thing_index(w);

  // A one-shot trigger for leaving a zone the wizard is not in fires on its
  // first test: a quake column, which leaves a volcano, and a spawn circle.
  level_entry(flight::kClassEffect, 9, start_cell_x(12), start_cell_y(10), kKeyEruption);
  level_entry(flight::kClassEffect, 36, start_cell_x(-8), start_cell_y(10), kKeyEruption);
  level_trigger(1, start_cell_x(20), start_cell_y(24), 2, kKeyEruption);
  // Trees around the volcano, where its glow and its rocks' fires reach.
  for (int dy = -2; dy <= 2; dy += 2)
    for (int dx = -2; dx <= 2; dx += 2)
      if (dx != 0 || dy != 0) flight::thing_create(near_start(12 + dx, 10 + dy), flight::kClassScenery, 0);

  // A crab egg as a crab lays it, with a short wait.
  if (Thing* egg = effect(52, near_start(-6, -4))) egg->phase_counter() = 100;

  // A grave that a missile of the wizard's comes down on: what the missile
  // leaves hits the grave, and the wizard takes the grave's mana balls. One
  // of them and one of the wizard's fall on one spot; the other lies apart.
  // All lie beyond the hit's reach.
  if (Thing* grave = effect(40, near_start(6, -6))) {
    uint16_t g = flight::thing_index(grave);
    Position above = grave->pos;
    above.z = int16_t(above.z + 2048);
    if (Thing* m = flight::thing_create(above, flight::kClassMissile, 0)) {
      m->owner = w->owner;
      m->pitch = 512;
      m->spawn_class = flight::kClassEffect;
      m->spawn_model = 12;
      m->aim = grave->pos;
    }
    falling_ball(near_start(10, -6), 512, 3000, g);
    falling_ball(near_start(10, -6), 1024, 1000, wizard);
    falling_ball(near_start(12, -9), 256, 2000, g);
  }

  // A teleport ring just ahead of the wizard, which flies into it.
  Position ahead = w->pos;
  ahead.y = uint16_t(ahead.y - 768);
  effect(34, ahead);
}

}  // namespace hand_built
