// Effects (class 10): explosions, fire, smoke, quakes, the volcano, teleport
// rings, mana balls, graves and the level set-up's markers.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// How a creator sets up its effect.
enum : uint8_t {
  kRecyclable = 0x01,
  kHidden = 0x02,
  kUnlinked = 0x04,  // only the position is copied: not drawn, not found by cell searches
  kOnGround = 0x08,
};
constexpr int32_t kDefault = -1;

struct EffectSetup {
  uint8_t model;
  uint8_t state;
  int32_t lifetime;     // kDefault leaves thing_alloc's 300
  int32_t value;        // kDefault leaves thing_alloc's 100
  uint16_t animation;   // 0: none
  int16_t box_width;    // kDefault: the animation's box
  int16_t box_height;
  uint8_t how;
};

// A new effect of class 10 at the position, set up as `s` says; null when no
// thing is free.
Thing* new_effect(const Position& pos, const EffectSetup& s);
// True once, on the effect's first turn (it marks the effect as started).
bool first_turn(Thing* t);

// State handlers.
void explosion_state(Thing* t);
void blast_state(Thing* t);
void marker_state(Thing* t);
void dirt_state(Thing* t);
void ground_marker_state(Thing* t);
void splash_state(Thing* t);
void fire_state(Thing* t);
void steam_state(Thing* t);
void flash_state(Thing* t);
void quake_column_state(Thing* t);
void crater_state(Thing* t);
void quake_ring_state(Thing* t);
void shock_blast_state(Thing* t);
void smoke_state(Thing* t);
void black_smoke_state(Thing* t);
void quake_wave_state(Thing* t);
void debris_state(Thing* t);
void fire_storm_state(Thing* t);
void volcano_state(Thing* t);
void glow_state(Thing* t);
void effect_empty_state(Thing* t);
void small_blast_state(Thing* t);
void steal_hit_state(Thing* t);
void rubber_hit_state(Thing* t);
void level_marker_state(Thing* t);
void flat_line_state(Thing* t);
void quake_line_state(Thing* t);
void ring_state(Thing* t);
void teleport_ring_state(Thing* t);
void spawn_circle_state(Thing* t);
void light_state(Thing* t);
void mana_ball_state(Thing* t);
void grave_state(Thing* t);
void castle_spell_impact_state(Thing* t);
void black_rock_state(Thing* t);
void ground_wave_state(Thing* t);
void crab_egg_state(Thing* t);
void crab_egg_hatch_state(Thing* t);
void fire_burst_state(Thing* t);
void mana_magnet_state(Thing* t);
void death_blast_state(Thing* t);

// Creators.
Thing* create_explosion(const Position& pos);
Thing* create_blast(const Position& pos);
Thing* create_marker(const Position& pos);
Thing* create_dirt(const Position& pos);
Thing* create_ground_marker(const Position& pos);
Thing* create_splash(const Position& pos);
Thing* create_fire(const Position& pos);
Thing* create_steam(const Position& pos);
Thing* create_flash(const Position& pos);
Thing* create_quake_column(const Position& pos);
Thing* create_crater(const Position& pos);
Thing* create_quake_ring(const Position& pos);
Thing* create_shock_blast(const Position& pos);
Thing* create_smoke(const Position& pos);
Thing* create_black_smoke(const Position& pos);
Thing* create_quake_wave(const Position& pos);
Thing* create_debris(const Position& pos);
Thing* create_fire_storm(const Position& pos);
Thing* create_volcano(const Position& pos);
Thing* create_glow(const Position& pos);
Thing* create_no_effect(const Position& pos);
Thing* create_small_blast(const Position& pos);
Thing* create_steal_hit(const Position& pos);
Thing* create_rubber_hit(const Position& pos);
Thing* create_level_marker_a(const Position& pos);
Thing* create_level_marker_b(const Position& pos);
Thing* create_flat_line(const Position& pos);
Thing* create_level_marker_c(const Position& pos);
Thing* create_quake_line(const Position& pos);
Thing* create_ring(const Position& pos);
Thing* create_teleport_ring(const Position& pos);
Thing* create_blank_thing(const Position& pos);
Thing* create_spawn_circle(const Position& pos);
Thing* create_light(const Position& pos);
Thing* create_mana_ball(const Position& pos);
Thing* create_grave(const Position& pos);
Thing* create_castle_spell_impact(const Position& pos);
Thing* create_black_rock(const Position& pos);
Thing* create_level_marker_d(const Position& pos);
Thing* create_ground_wave(const Position& pos);
Thing* create_crab_egg(const Position& pos);
Thing* create_fire_burst(const Position& pos);
Thing* create_mana_magnet(const Position& pos);
Thing* create_death_blast(const Position& pos);
Thing* create_dormant_effect(const Position& pos);

// Drops the source's mana as a mana ball, which then counts for the
// source's mana owner; the source loses its mana owner either way.
void mana_ball_drop(Thing* source);
// The other ball's mana joins this one, which gets the owner the merge
// table gives; the other ball is deleted at once.
void mana_ball_merge(Thing* t, Thing* other);
uint16_t mana_ball_merge_owner(uint16_t mine, uint16_t theirs);
// How many of the seven size thresholds the mana exceeds, in order.
int mana_ball_size_step(int32_t mana);
// The animation row a mana ball shows: its owner's colour and its size.
uint16_t mana_ball_animation(const Thing* ball);

}  // namespace flight
