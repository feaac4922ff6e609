#include "flight/core/effects.h"

#include "flight/core/animation_table.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"

namespace flight {

// The behaviour of these handlers is written with the rest of this file;
// until then the states do nothing and the creators make nothing.

void explosion_state(Thing*) {}
void blast_state(Thing*) {}
void marker_state(Thing*) {}
void dirt_state(Thing*) {}
void ground_marker_state(Thing*) {}
void splash_state(Thing*) {}
void fire_state(Thing*) {}
void steam_state(Thing*) {}
void flash_state(Thing*) {}
void quake_column_state(Thing*) {}
void crater_state(Thing*) {}
void quake_ring_state(Thing*) {}
void shock_blast_state(Thing*) {}
void smoke_state(Thing*) {}
void black_smoke_state(Thing*) {}
void quake_wave_state(Thing*) {}
void debris_state(Thing*) {}
void fire_storm_state(Thing*) {}
void volcano_state(Thing*) {}
void glow_state(Thing*) {}
void effect_empty_state(Thing*) {}
void small_blast_state(Thing*) {}
void steal_hit_state(Thing*) {}
void rubber_hit_state(Thing*) {}
void level_marker_state(Thing*) {}
void flat_line_state(Thing*) {}
void quake_line_state(Thing*) {}
void ring_state(Thing*) {}
void teleport_ring_state(Thing*) {}
void spawn_circle_state(Thing*) {}
void light_state(Thing*) {}
void mana_ball_state(Thing*) {}
void castle_spell_impact_state(Thing*) {}
void black_rock_state(Thing*) {}
void ground_wave_state(Thing*) {}
void crab_egg_state(Thing*) {}
void crab_egg_hatch_state(Thing*) {}
void fire_burst_state(Thing*) {}
void mana_magnet_state(Thing*) {}
void death_blast_state(Thing*) {}
Thing* create_explosion(const Position&) { return nullptr; }
Thing* create_blast(const Position&) { return nullptr; }
Thing* create_marker(const Position&) { return nullptr; }
Thing* create_dirt(const Position&) { return nullptr; }
Thing* create_ground_marker(const Position&) { return nullptr; }
Thing* create_splash(const Position&) { return nullptr; }
Thing* create_fire(const Position&) { return nullptr; }
Thing* create_steam(const Position&) { return nullptr; }
Thing* create_flash(const Position&) { return nullptr; }
Thing* create_quake_column(const Position&) { return nullptr; }
Thing* create_crater(const Position&) { return nullptr; }
Thing* create_quake_ring(const Position&) { return nullptr; }
Thing* create_shock_blast(const Position&) { return nullptr; }
Thing* create_smoke(const Position&) { return nullptr; }
Thing* create_black_smoke(const Position&) { return nullptr; }
Thing* create_quake_wave(const Position&) { return nullptr; }
Thing* create_debris(const Position&) { return nullptr; }
Thing* create_fire_storm(const Position&) { return nullptr; }
Thing* create_volcano(const Position&) { return nullptr; }
Thing* create_glow(const Position&) { return nullptr; }
Thing* create_no_effect(const Position&) { return nullptr; }
Thing* create_small_blast(const Position&) { return nullptr; }
Thing* create_steal_hit(const Position&) { return nullptr; }
Thing* create_rubber_hit(const Position&) { return nullptr; }
Thing* create_level_marker_a(const Position&) { return nullptr; }
Thing* create_level_marker_b(const Position&) { return nullptr; }
Thing* create_flat_line(const Position&) { return nullptr; }
Thing* create_level_marker_c(const Position&) { return nullptr; }
Thing* create_quake_line(const Position&) { return nullptr; }
Thing* create_ring(const Position&) { return nullptr; }
Thing* create_teleport_ring(const Position&) { return nullptr; }
Thing* create_blank_thing(const Position&) { return nullptr; }
Thing* create_spawn_circle(const Position&) { return nullptr; }
Thing* create_light(const Position&) { return nullptr; }
Thing* create_mana_ball(const Position&) { return nullptr; }
Thing* create_castle_spell_impact(const Position&) { return nullptr; }
Thing* create_black_rock(const Position&) { return nullptr; }
Thing* create_level_marker_d(const Position&) { return nullptr; }
Thing* create_ground_wave(const Position&) { return nullptr; }
Thing* create_crab_egg(const Position&) { return nullptr; }
Thing* create_fire_burst(const Position&) { return nullptr; }
Thing* create_mana_magnet(const Position&) { return nullptr; }
Thing* create_death_blast(const Position&) { return nullptr; }
Thing* create_dormant_effect(const Position&) { return nullptr; }
void mana_ball_drop(Thing*) {}

// The grave a dead wizard leaves (model 40, state 42): it stands on the
// ground and holds the dead wizard's mana balls until the first wizard that
// hits it takes them.
Thing* create_grave(const Position& pos) {
  Thing* t = thing_alloc();
  if (!t) return nullptr;
  t->thing_class = kClassEffect;
  t->model = 40;
  t->state = 42;
  t->phase_counter() = int16_t(thing_index(t) % 11);
  t->damage_mask = 2;
  link_thing_to_cell(t, pos);
  thing_set_animation(t, DRAW_SCALED_RIP);
  thing_full_health(t);
  return t;
}

void grave_state(Thing* t) {
  t->pos.z = int16_t(ground_height_at(t->pos));
  PendingDamage& hit = t->pending_damage[1];
  if (hit.owner == 0) return;
  uint16_t hitter = uint16_t(hit.owner);
  if (hitter < kThingSlots && thing_at(hitter)->thing_class == kClassWizard && t->owning_wizard == 0) {
    uint16_t self = thing_index(t);
    for (int i = 1; i < kThingSlots; ++i)
      if (thing_at(i)->owning_wizard == self) thing_at(i)->owning_wizard = hitter;
  }
  hit = PendingDamage{};
  mark_thing_for_deletion(t);
}

}  // namespace flight
