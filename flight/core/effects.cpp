/*
 * Creates the world's effect things and runs them one turn at a time, from explosions, smoke, fire
 * and quake rings to volcanoes, teleport rings, graves and mana balls. Each creator fills a slot
 * through new_effect from an EffectSetup whose braces give model, state, lifetime, value,
 * animation, box size and placement flags. Most state handlers start with count_down, which ends
 * the effect once its health has run below zero, and use first_turn for one-shot work such as a
 * sound or area damage. Handlers spawn further effects through thing_create, so one effect often
 * feeds another: a quake column leaves a volcano, which fires a missile carrying a fire storm,
 * which scatters explosions. Volcano and glow share two world slots, effect_singleton_a and
 * effect_singleton_b, so that only one of each stays current.
 */
#include "flight/core/effects.h"

#include "flight/core/animation_table.h"
#include "flight/core/castles.h"
#include "flight/core/geometry.h"
#include "flight/core/landscape.h"
#include "flight/core/player_wizard.h"
#include "flight/core/sound_ids.h"
#include "flight/core/sound_requests.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"

namespace flight {

namespace {

// Effect flag bits.
constexpr uint32_t kEffectStarted = 0x02;
// Set while the ball follows a balloon wizard in mana_ball_state; cleared when a new owner hits
// the ball or when the carrier is gone or too far away.
constexpr uint32_t kManaBallCarried = 0x40;
// Marks explosions and fires spawned by another effect; fire_state makes no smoke for fires that
// carry it.
constexpr uint32_t kMadeByEffect = 0x80;
// Explosion and fire handlers skip their area damage when this is set; blast passes it on to the
// explosions it makes.
constexpr uint32_t kNoAreaDamage = 0x10000;

// Models the handlers make.
constexpr int kExplosion = 0;
constexpr int kBlast = 1;
constexpr int kSplash = 5;
constexpr int kFire = 6;
constexpr int kQuakeRing = 11;
constexpr int kSmoke = 13;
constexpr int kRock = 16;
constexpr int kFireStorm = 17;
constexpr int kVolcano = 18;
constexpr int kGlow = 19;
constexpr int kManaBall = 39;
// These three are models of other classes: skeleton and crab are creature models and balloon is
// checked as a wizard model, so kCrab sharing 5 with kSplash is no clash.
constexpr int kSkeleton = 9;
constexpr int kCrab = 5;
constexpr int kBalloon = 3;


}  // namespace

// Returns null when thing_alloc finds no slot, and each creator passes that null on. Setup fields
// given as kDefault leave the allocator's value in place.
Thing* new_effect(const Position& pos, const EffectSetup& s) {
  Thing* t = thing_alloc();
  if (!t) return nullptr;
  t->thing_class = kClassEffect;
  t->model = s.model;
  t->state = int8_t(s.state);
  if (s.lifetime != kDefault) t->max_health = s.lifetime;
  // The value is stored bit for bit in the signed damage field and read back unsigned by value_of,
  // so 64000 survives the round trip.
  if (s.value != kDefault) t->damage = int16_t(uint16_t(s.value));
  t->flags &= ~kThingDamageable;
  if (s.how & kRecyclable) t->flags |= kThingRecyclable;
  if (s.how & kHidden) t->flags |= kThingNotDrawn;
  Position p = pos;
  // With kOnGround the height is taken from the ground before the thing is placed.
  if (s.how & kOnGround) p.z = int16_t(ground_height_at(p));
  // kUnlinked only sets the position; otherwise the thing is linked into the map cell at p.
  if (s.how & kUnlinked) t->pos = p;
  else link_thing_to_cell(t, p);
  // Health is filled after max_health is set, so the lifetime becomes the countdown that
  // count_down reads.
  thing_full_health(t);
  if (s.animation != 0) thing_set_animation(t, s.animation);
  // Box height is only applied together with a given width.
  if (s.box_width != kDefault) set_thing_size(t, s.box_width, s.box_height);
  return t;
}

namespace {


// Draws from the thing's own random stream, giving 0 to n-1; n must not be zero.
int random_below(Thing* t, uint32_t n) { return int(thing_random(t) % n); }

uint16_t value_of(const Thing* t) { return uint16_t(t->damage); }

void sound_from(const Thing* t, int id) { sound_requests.play_sound_at(thing_index(t), -1, id); }

// The common countdown: false once the lifetime has run out, and the effect
// is then marked for deletion.
bool count_down(Thing* t) {
  // Post-decrement test: with health 8 the handler runs nine more turns (old values 8 down to 0),
  // and the call that sees -1 marks the effect for deletion and returns false.
  int32_t old = t->health;
  t->health = old - 1;
  if (old >= 0) return true;
  mark_thing_for_deletion(t);
  return false;
}

}  // namespace

// True only on the first call; steam and flash call it merely to set the flag.
bool first_turn(Thing* t) {
  if (t->flags & kEffectStarted) return false;
  t->flags |= kEffectStarted;
  return true;
}

namespace {


// Both tests compare a map bit with 1; the handlers treat a true answer as water and end or change
// course on it.
bool over_open_water(const Position& p) { return corner_flag_bit(p) == 1; }
bool on_water_tile(const Position& p) { return terrain_class_bits(p) == 1; }

// Calls f(dx, dy) for every cell offset of the rings first..last, the offset
// that ends the search too.
template <class F>
void for_each_ring_offset(int first, int last, F&& f) {
  // A zero slot means the search could not start, and f is never called. search_next returns 0
  // when done and 2 for the final offset, which f still receives before the loop stops.
  int slot = search_begin(first, last);
  if (slot == 0) return;
  int32_t dx, dy;
  for (int more; (more = search_next(slot, &dx, &dy)) != 0;) {
    f(int(dx), int(dy));
    if (more == 2) break;
  }
  search_end(slot);
}

// A point spread around a ring cell: the cell offset times the spacing and
// -160..-32 more on each axis, a fresh random number for x, then for y.
Position scattered(Thing* t, int dx, int dy, int spacing) {
  Position p = t->pos;
  // random_below(t, 129) gives 0..128, so minus 160 spreads -160..-32. Example: dx 1, spacing 192,
  // draw 64 gives x + 192 + 64 - 160 = x + 96, wrapping in 16 bits.
  p.x = uint16_t(p.x + dx * spacing + random_below(t, 129) - 160);
  p.y = uint16_t(p.y + dy * spacing + random_below(t, 129) - 160);
  return p;
}

// The map cell whose corner lies nearest the thing.
int near_cell_x(const Thing* t) { return ((int(uint16_t(t->pos.x)) + 128) >> 8) & 255; }
int near_cell_y(const Thing* t) { return ((int(uint16_t(t->pos.y)) + 128) >> 8) & 255; }

// Moves a zero position along heading at zero pitch and takes the resulting x and y as the
// velocity.
void velocity_from(Thing* t, uint16_t heading, int16_t speed) {
  Position v{};
  move_by_angles(&v, heading, 0, speed);
  t->velocity.x = int16_t(uint16_t(v.x));
  t->velocity.y = int16_t(uint16_t(v.y));
}

int16_t clamp16(int v, int lo, int hi) { return int16_t(v < lo ? lo : v > hi ? hi : v); }

// A thing lying on the ground rolls down the slope and loses a little speed.
void roll_down_slope(Thing* t) {
  int16_t g[2];
  cell_gradient(t->pos, g);
  // The slope gradient is added first, then the speed is scaled by 250/256. Velocity 100 on flat
  // ground becomes 97 after truncation.
  t->velocity.x = int16_t((t->velocity.x + g[0]) * 250 / 256);
  t->velocity.y = int16_t((t->velocity.y + g[1]) * 250 / 256);
}

// thing_create may return null; every caller here checks the result.
Thing* make_child(const Position& p, int model) { return thing_create(p, kClassEffect, model); }

// The free-moving family of models 53 to 56.
Thing* new_roaming_effect(const Position& pos, uint8_t model, uint8_t state, int32_t lifetime) {
  // Value 100, no animation, a 1024 by 16384 box, unlinked; it then moves at speed 256 on a random
  // heading.
  Thing* t = new_effect(pos, {model, state, lifetime, 100, 0, 1024, 16384, kUnlinked});
  if (!t) return nullptr;
  t->speed = 256;
  t->heading = uint16_t(thing_random(t) & kAngleMask);
  return t;
}

}  // namespace

// --- creators ------------------------------------------------------------------

Thing* create_explosion(const Position& pos) {
  // Explosion: 8 turns, value 400, a 128 by 128 box, recyclable.
  return new_effect(pos, {0, 0, 8, 400, DRAW_SCALED_BOOM1, 128, 128, kRecyclable});
}

Thing* create_blast(const Position& pos) {
  return new_effect(pos, {1, 1, 1, 400, DRAW_SCALED_EXPLODE, kDefault, kDefault, kRecyclable});
}

Thing* create_marker(const Position& pos) {
  // Hidden and unlinked with no animation; it just counts down its 8 turns.
  return new_effect(pos, {2, 2, 8, kDefault, 0, kDefault, kDefault, kRecyclable | kHidden | kUnlinked});
}

Thing* create_dirt(const Position& pos) {
  return new_effect(pos, {3, 3, 7, kDefault, DRAW_SCALED_DIRT1, kDefault, kDefault, kRecyclable});
}

Thing* create_ground_marker(const Position& pos) {
  return new_effect(pos, {4, 4, 100, kDefault, 0, kDefault, kDefault, kOnGround | kUnlinked});
}

Thing* create_splash(const Position& pos) {
  return new_effect(pos, {5, 5, 8, kDefault, DRAW_SCALED_SPLASH, kDefault, kDefault, kOnGround | kRecyclable});
}

Thing* create_fire(const Position& pos) {
  return new_effect(pos, {6, 6, 240, 50, DRAW_SCALED_FLAME1, 272, 1536, 0});
}

Thing* create_steam(const Position& pos) {
  return new_effect(pos, {7, 7, 12, kDefault, DRAW_SCALED_STEAM1, kDefault, kDefault, kHidden});
}

Thing* create_flash(const Position& pos) {
  return new_effect(pos, {8, 8, 8, 100, 0, 512, 512, kUnlinked});
}

Thing* create_quake_column(const Position& pos) {
  // Value 2000 and a tall 768 by 8192 box; quake_column_state turns it into a volcano.
  return new_effect(pos, {9, 9, 17, 2000, 0, 768, 8192, kUnlinked});
}

Thing* create_crater(const Position& pos) {
  return new_effect(pos, {10, 10, 1, 100, 0, 128, 128, kUnlinked});
}

Thing* create_quake_ring(const Position& pos) {
  return new_effect(pos, {11, 11, 40, 200, 0, 2304, 8192, kUnlinked});
}

Thing* create_shock_blast(const Position& pos) {
  // Its value of 64000 relies on the unsigned read in value_of.
  return new_effect(pos, {12, 12, 8, 64000, DRAW_SCALED_EXPLODE, 512, 512, kHidden});
}

namespace {

Thing* new_smoke(const Position& pos, uint8_t model, uint16_t animation, int base, uint32_t spread) {
  // Lifetime is base plus 0..spread-1: smoke lives 17..39 turns and black smoke 28..60. Speed is
  // 51..103. The hit class and model are the smoke's own.
  Thing* t = new_effect(pos, {model, model, kDefault, kDefault, animation, kDefault, kDefault, 0});
  if (!t) return nullptr;
  t->max_health = base + random_below(t, spread);
  thing_full_health(t);
  t->speed = int16_t(51 + random_below(t, 53));
  t->hit_class = kClassEffect;
  t->hit_model = model;
  return t;
}

}  // namespace

Thing* create_smoke(const Position& pos) { return new_smoke(pos, 13, DRAW_SCALED_SMOKE1, 17, 23); }

Thing* create_black_smoke(const Position& pos) { return new_smoke(pos, 14, DRAW_SCALED_BLACK_SMOKE1, 28, 33); }

Thing* create_quake_wave(const Position& pos) {
  Thing* t = new_effect(pos, {15, 15, 128, 100, 0, 1024, 16384, kUnlinked});
  if (!t) return nullptr;
  t->speed = 256;
  t->heading = uint16_t(thing_random(t) & kAngleMask);
  return t;
}

Thing* create_debris(const Position& pos) {
  Thing* t = new_effect(pos, {16, 16, kDefault, 200, 0, kDefault, kDefault, 0});
  if (!t) return nullptr;
  // Lifetime is 100..199 turns.
  t->max_health = 100 + random_below(t, 100);
  thing_full_health(t);
  // It starts rising at 256 per turn from 64 above the ground, on a random heading at speed
  // 52..101.
  t->vertical_speed = 256;
  t->heading = uint16_t(thing_random(t) & kAngleMask);
  t->speed = int16_t(52 + random_below(t, 50));
  velocity_from(t, t->heading, t->speed);
  t->pos.z = int16_t(ground_height_at(t->pos) + 64);
  thing_set_animation(t, DRAW_SCALED_VOLCANO);
  return t;
}

Thing* create_fire_storm(const Position& pos) {
  return new_effect(pos, {17, 17, 10, 3000, 0, kDefault, kDefault, kUnlinked});
}

Thing* create_volcano(const Position& pos) {
  // Its height is the ground it stands on: a change of that ground ends it.
  return new_effect(pos, {18, 18, 10000, 200, 0, kDefault, kDefault, kUnlinked | kOnGround});
}

Thing* create_glow(const Position& pos) {
  return new_effect(pos, {19, 19, 240, 200, DRAW_SCALED_FLAME1, 512, 512, kHidden | kRecyclable});
}

// Gives the caller no thing at all.
Thing* create_no_effect(const Position&) { return nullptr; }

Thing* create_small_blast(const Position& pos) {
  return new_effect(pos, {23, 23, 8, 25, DRAW_SCALED_BOOM1, 200, 200, kHidden | kRecyclable});
}

Thing* create_steal_hit(const Position& pos) {
  return new_effect(pos, {25, 25, 8, 2000, DRAW_SCALED_STEEL_HIT, 512, 512, 0});
}

Thing* create_rubber_hit(const Position& pos) {
  return new_effect(pos, {26, 26, 8, 200, DRAW_SCALED_RUBBER_HIT, 512, 512, 0});
}

// Lifetime 0; level_marker_state deletes these on their first turn. From 28 up, the state number
// is the model plus two.
Thing* create_level_marker_a(const Position& pos) { return new_effect(pos, {28, 30, 0, kDefault, 0, kDefault, kDefault, 0}); }
Thing* create_level_marker_b(const Position& pos) { return new_effect(pos, {29, 31, 0, kDefault, 0, kDefault, kDefault, 0}); }
Thing* create_flat_line(const Position& pos) { return new_effect(pos, {30, 32, 0, kDefault, 0, kDefault, kDefault, 0}); }
Thing* create_level_marker_c(const Position& pos) { return new_effect(pos, {31, 33, 0, kDefault, 0, kDefault, kDefault, 0}); }

Thing* create_quake_line(const Position& pos) {
  Thing* t = new_effect(pos, {32, 34, 0, kDefault, 0, kDefault, kDefault, kUnlinked});
  // Each turn quake_line_state moves it 256 along its heading.
  if (t) t->speed = 256;
  return t;
}

Thing* create_ring(const Position& pos) {
  return new_effect(pos, {33, 35, kDefault, kDefault, 0, 512, 512, kUnlinked});
}

Thing* create_teleport_ring(const Position& pos) {
  Position p = pos;
  p.z = int16_t(ground_height_at(p) + 640);
  // Floats 640 above the ground. Its lifetime is 0, and teleport_ring_state only counts down a
  // positive health, so a ring with health 0 stays until something sets its health.
  Thing* t = new_effect(p, {34, 36, 0, kDefault, DRAW_SCALED_TELEPORT_RING1, 256, 256, 0});
  if (!t) return nullptr;
  // Marks wizards as what this ring acts on.
  t->hit_class = kClassWizard;
  // Half way round the map, so the destination is the same whichever way
  // the 16-bit sum wraps.
  uint16_t heading = uint16_t(thing_random(t) & kAngleMask);
  int64_t s = sin_of(heading), c = cos_of(heading);
  t->aim.x = uint16_t(p.x + ((s * 32768) >> 16));
  t->aim.y = uint16_t(p.y - ((c * 32768) >> 16));
  t->aim.z = 0;
  return t;
}

// Only allocates a slot; no class, model or placement is set.
Thing* create_blank_thing(const Position&) { return thing_alloc(); }

Thing* create_spawn_circle(const Position& pos) {
  return new_effect(pos, {36, 38, 8, 64000, DRAW_SCALED_EXPLODE, 512, 512, 0});
}

Thing* create_light(const Position& pos) {
  return new_effect(pos, {38, 40, 32, kDefault, DRAW_SCALED_BIG_LIGHT, 512, 512, 0});
}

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

Thing* create_castle_spell_impact(const Position& pos) {
  return new_effect(pos, {43, 45, 8, 64000, DRAW_SCALED_EXPLODE, 512, 512, 0});
}

Thing* create_black_rock(const Position& pos) {
  return new_effect(pos, {44, 46, 500, 500, DRAW_SCALED_BLACK_ROCK, kDefault, kDefault, 0});
}

Thing* create_level_marker_d(const Position& pos) { return new_effect(pos, {50, 54, 0, kDefault, 0, kDefault, kDefault, 0}); }

Thing* create_ground_wave(const Position& pos) {
  Thing* t = new_effect(pos, {51, 55, 0, kDefault, 0, 768, 768, 0});
  if (!t) return nullptr;
  t->phase_counter() = 256;
  t->speed = 1024;
  return t;
}

Thing* create_crab_egg(const Position& pos) {
  // Lifetime 100000; the phase counter of 600 is the turns left before crab_egg_state switches to
  // hatching.
  Thing* t = new_effect(pos, {52, 56, 100000, 500, DRAW_SCALED_CRAB_EGG, kDefault, kDefault, 0});
  if (!t) return nullptr;
  t->phase_counter() = 600;
  t->mana = 500;
  t->mana_total = 2000;
  return t;
}

Thing* create_fire_burst(const Position& pos) { return new_roaming_effect(pos, 53, 58, 128); }
Thing* create_mana_magnet(const Position& pos) { return new_roaming_effect(pos, 54, 59, 128); }

Thing* create_death_blast(const Position& pos) {
  Thing* t = new_roaming_effect(pos, 55, 60, 19);
  // Charges for 32 turns before its lifetime starts to run; see death_blast_state.
  if (t) t->phase_counter() = 32;
  return t;
}

Thing* create_dormant_effect(const Position& pos) { return new_roaming_effect(pos, 56, 61, 128); }

// --- mana balls --------------------------------------------------------------

int mana_ball_size_step(int32_t mana) {
  // The result is how many thresholds lie below mana, 0 to 7. Mana 512 gives 1 (it passes 256 and
  // stops at 512); mana 2500 gives 4.
  static const int32_t thresholds[] = {256, 512, 1024, 2048, 4096, 9192, 18384};
  int step = 0;
  for (int32_t limit : thresholds) {
    if (mana <= limit) break;
    step += 1;
  }
  return step;
}

// Without a live wizard owner the ball keeps the plain gem row. Players 0 to 7 each get a block of
// 8 rows, which holds the eight size steps.
uint16_t mana_ball_animation(const Thing* ball) {
  uint16_t row = DRAW_SCALED_MANA_GEM;
  if (const Thing* w = live_thing(ball->owning_wizard); w && w->thing_class == kClassWizard) {
    int player = w->control->player_index;
    if (player >= 0 && player <= 7) row = uint16_t(DRAW_SCALED_MANA_GEM_01 + 8 * player);
  }
  return uint16_t(row + mana_ball_size_step(ball->mana));
}

namespace {

// The animation is only set again when the row changes, and steps above 0 use the half variant.
void update_mana_ball_animation(Thing* t) {
  uint16_t row = mana_ball_animation(t);
  if (row == t->animation) return;
  if (mana_ball_size_step(t->mana) > 0) thing_set_animation_half(t, row);
  else thing_set_animation(t, row);
}

}  // namespace

Thing* create_mana_ball(const Position& pos) {
  Thing* t = thing_alloc();
  if (!t) return nullptr;
  t->thing_class = kClassEffect;
  t->model = kManaBall;
  t->state = 41;
  t->vertical_speed = 128;
  // The first demo starts a ball at 2500 mana (size step 4), otherwise at 512 (step 1).
  t->mana = (game_state->flags1 & kFlags1FirstDemo) ? 2500 : 512;
  t->speed = 32;
  t->hit_class = kClassEffect;
  t->hit_model = kManaBall;
  t->damage_mask = 3;
  link_thing_to_cell(t, pos);
  thing_full_health(t);
  // An impossible row, so the update that follows always sets the animation.
  t->animation = 0xFFFF;  // whatever the row, it is set now
  update_mana_ball_animation(t);
  return t;
}

// A zero owner loses to the other. An effect-class owner yields to a non-effect one, and if theirs
// is an effect, mine is kept. Between two different non-effect owners the larger mana_total wins,
// and a tie goes to theirs. Indices out of range read slot 0.
uint16_t mana_ball_merge_owner(uint16_t mine, uint16_t theirs) {
  if (mine == 0 || theirs == 0) return mine != 0 ? mine : theirs;
  const Thing* a = thing_at(mine < kThingSlots ? mine : 0);
  const Thing* b = thing_at(theirs < kThingSlots ? theirs : 0);
  bool a_effect = a->thing_class == kClassEffect, b_effect = b->thing_class == kClassEffect;
  if (a_effect && !b_effect) return theirs;
  if (b_effect) return mine;
  if (mine == theirs) return mine;
  return a->mana_total > b->mana_total ? mine : theirs;
}

void mana_ball_merge(Thing* t, Thing* other) {
  // The owner is settled before the other ball is deleted.
  t->mana += other->mana;
  t->owning_wizard = mana_ball_merge_owner(t->owning_wizard, other->owning_wizard);
  delete_thing(other);
}

void mana_ball_drop(Thing* source) {
  if (source->mana <= 0) return;
  // The source's seed steps once before the ball is made.
  source->thing_seed = seed_step(source->thing_seed);
  if (Thing* ball = thing_create(source->pos, kClassEffect, kManaBall)) {
    ball->mana = source->mana;
    ball->owning_wizard = source->owning_wizard;
    // The ball flies within -56..+56 of the source's heading at speed 16..63.
    ball->heading = uint16_t(source->heading + random_below(ball, 113) - 56);
    ball->speed = int16_t(16 + random_below(ball, 48));
    velocity_from(ball, ball->heading, ball->speed);
    // Launch speed grows the nearer the source is to the ground: a source 512 above ground gives
    // (-512+1024)/8 = 64.
    ball->vertical_speed = int16_t((ground_height_at(source->pos) - source->pos.z + 1024) / 8);
  }
  // The owner is cleared even when no ball could be made.
  source->owning_wizard = 0;
}

void mana_ball_state(Thing* t) {
  // A non-zero owner in damage slot 1 means something hit the ball. A new hitter takes ownership,
  // hears a chime and stops any carrying; the slot is cleared either way.
  PendingDamage& hit = t->pending_damage[1];
  if (hit.owner != 0) {
    if (uint16_t(hit.owner) != t->owning_wizard) {
      t->owning_wizard = uint16_t(hit.owner);
      sound_requests.play_sound_at(uint16_t(hit.owner), -1, kSoundManaChime);
      t->flags &= ~kManaBallCarried;
    }
    hit = PendingDamage{};
  }
  // mana_magnet_state sets pull_source each turn and it is cleared straight after use, so the pull
  // lasts only while a magnet keeps renewing it. Each turn adds 4 units of velocity toward the
  // magnet.
  if (Thing* magnet = live_thing(t->pull_source())) {
    t->heading = heading_to(t->pos, magnet->pos);
    Position v{};
    move_by_angles(&v, t->heading, 0, 4);
    t->velocity.x = int16_t(t->velocity.x + int16_t(uint16_t(v.x)));
    t->velocity.y = int16_t(t->velocity.y + int16_t(uint16_t(v.y)));
  }
  t->pull_source() = 0;

  if (t->flags & kManaBallCarried) {
    Thing* b = live_thing(t->target);
    // Carrying stops when the target is gone, is not a balloon wizard, or is more than 1024 away.
    if (!b || b->thing_class != kClassWizard || b->model != kBalloon || distance_2d(t->pos, b->pos) > 1024) {
      t->flags &= ~kManaBallCarried;
      return;
    }
    t->vertical_speed = 128;
    t->heading = heading_to(t->pos, b->pos);
    Position p = t->pos;
    // The ball closes in 16 per step; once within 16 it takes the balloon's x and y and moves 32
    // per turn toward the band from the balloon's height up to 512 above it.
    if (distance_2d(t->pos, b->pos) >= 16) {
      move_by_angles(&p, t->heading, 0, 16);
    } else {
      p.x = b->pos.x;
      p.y = b->pos.y;
      if (p.z < b->pos.z) p.z = int16_t(p.z + 32);
      else if (p.z > b->pos.z + 512) p.z = int16_t(p.z - 32);
    }
    int32_t ground = ground_height_at(p);
    if (p.z < ground) p.z = int16_t(ground);
    move_thing(t, p);
    return;
  }

  // Free flight: speed is capped at 64 on each axis and gravity takes 16 per turn, down to -128.
  t->velocity.x = clamp16(t->velocity.x, -64, 64);
  t->velocity.y = clamp16(t->velocity.y, -64, 64);
  Position p = t->pos;
  p.x = uint16_t(p.x + t->velocity.x);
  p.y = uint16_t(p.y + t->velocity.y);
  p.z = int16_t(p.z + t->vertical_speed);
  t->vertical_speed = int16_t(t->vertical_speed - 16 < -128 ? -128 : t->vertical_speed - 16);
  int32_t ground = ground_height_at(p);
  if (p.z < ground) {
    p.z = int16_t(ground);
    // A bounce keeps a quarter of the speed. Landing at -128 bounces at 32; landing at -64 gives
    // 16, which is zeroed.
    t->vertical_speed = int16_t(-t->vertical_speed / 4);
    if (t->vertical_speed <= 16) t->vertical_speed = 0;
  }
  move_thing(t, p);
  // Merging and rolling happen only while the ball rests on the ground.
  if (t->pos.z == ground_height_at(t->pos)) {
    if (Thing* other = find_overlapping_thing(t)) mana_ball_merge(t, other);
    roll_down_slope(t);
  }
  update_mana_ball_animation(t);
}

// --- state handlers ------------------------------------------------------------

void explosion_state(Thing* t) {
  // A phase counter whose two low bits are set delays the explosion; 6 waits through 5 down to 4.
  // Fire storm sets 0 so its explosions start at once.
  if (t->phase_counter() & 3) {
    t->phase_counter() = int16_t(t->phase_counter() - 1);
    return;
  }
  if (!count_down(t)) return;
  t->flags &= ~kThingNotDrawn;
  if (first_turn(t)) {
    // Area damage comes once, on the first counted turn.
    if (!(t->flags & kNoAreaDamage)) damage_in_radius(t, 0, value_of(t));
    int cell = cell_of(t->pos);
    int tile = terrain_type_map[cell];
    // Tiles 26, 10 and 11 become 20, 21 and 22. Tiles 1 to 5 and from 35 up may instead have the
    // ground lowered by 0 to 6, unless the cell is rough, the blast is more than 128 above the
    // ground, or it is over open water.
    if (tile == 26) {
      set_cell_terrain(uint16_t(cell), 20);
    } else if (tile == 10) {
      set_cell_terrain(uint16_t(cell), 21);
    } else if (tile == 11) {
      set_cell_terrain(uint16_t(cell), 22);
    } else if ((tile >= 1 && tile <= 5) || tile >= 35) {
      bool rough = (cell_flag_map[cell] & kFlagKind) == kKindRough;
      bool high = t->pos.z > ground_height_at(t->pos) + 128;
      if (!rough && !high && !over_open_water(t->pos)) raise_ground_around(t, 0, 31, -random_below(t, 7), 1);
    }
    // A random drift of -32..32.
    t->vertical_speed = int16_t(random_below(t, 65) - 32);
    sound_from(t, kSoundExplosion);
  }
  keep_above_ground(&t->pos, ground_height_at(t->pos), 0, 0, t->vertical_speed);
  advance_frame_until_last(t);
}

void blast_state(Thing* t) {
  if (!count_down(t)) return;
  if (first_turn(t)) sound_from(t, kSoundExplosion);
  // The phase counter picks which ring is filled. A draw below 79 of 0..156 skips a cell, so about
  // half the cells get an explosion.
  int ring = t->phase_counter();
  for_each_ring_offset(ring, ring, [t](int dx, int dy) {
    if (random_below(t, 157) < 79) return;
    Position p = scattered(t, dx, dy, 192);
    if (Thing* e = make_child(p, kExplosion)) {
      e->owner = t->owner;
      e->heading = t->heading;
      // Children take on this blast's kNoAreaDamage.
      e->flags |= kMadeByEffect | (t->flags & kNoAreaDamage);
    }
  });
}

void marker_state(Thing* t) { count_down(t); }
void dirt_state(Thing* t) { count_down(t); }
void ground_marker_state(Thing*) {}

void splash_state(Thing* t) {
  if (!count_down(t)) return;
  advance_frame_until_last(t);
  if (first_turn(t)) sound_from(t, kSoundSplash);
}

void fire_state(Thing* t) {
  if (count_down(t)) {
    note_loop_sound_5_distance(t);
    pc::I16& phase = t->phase_counter();
    // While health is 12 or more the flame grows one frame per turn up to phase 7, and below 12 it
    // shrinks back; a fire not made by an effect leaves smoke with a 1 in 7 chance per shrinking
    // turn.
    if (t->health >= 12 && phase <= 6) {
      phase = int16_t(phase + 1);
      t->animation = uint16_t(t->animation + 1);
    }
    if (t->health < 12 && phase > 0) {
      phase = int16_t(phase - 1);
      t->animation = uint16_t(t->animation - 1);
      if (!(t->flags & kMadeByEffect) && random_below(t, 7) == 0) {
        if (Thing* s = make_child(t->pos, kSmoke)) {
          s->phase_counter() = 100;
          s->health = 15;
          s->owner = t->owner;
          s->animation = uint16_t(s->animation + 2);
        }
      }
    }
    // The height stays vertical_speed above the ground, which fire_burst uses to stack flames.
    t->pos.z = int16_t(ground_height_at(t->pos) + t->vertical_speed);
    if (on_water_tile(t->pos)) mark_thing_for_deletion(t);
  }
  // The damage is outside the countdown, so it still lands on the turn the fire is marked for
  // deletion.
  if (!(t->flags & kNoAreaDamage)) damage_in_radius_tree(t, 0, value_of(t));
}

void steam_state(Thing* t) {
  // Both last a single turn.
  first_turn(t);
  mark_thing_for_deletion(t);
}

void flash_state(Thing* t) {
  first_turn(t);
  mark_thing_for_deletion(t);
}

void quake_column_state(Thing* t) {
  // The ring raised grows every sixth turn. refused starts true, so a column whose lifetime ran
  // out ends the same way as one whose raise was refused: the cell is lowered by 40, a volcano
  // appears at ground level and the column is deleted.
  t->phase_counter() = int16_t(t->phase_counter() + 1);
  bool refused = true;
  if (count_down(t)) {
    refused = raise_ground_around(t, 0, t->phase_counter() / 6, random_below(t, 9), 1) != 0;
    if (!refused) {
      damage_in_radius_castle(t, 0, value_of(t));
      sound_from(t, kSoundRumble);
    }
  }
  if (!refused) return;
  raise_cell_height(near_cell_x(t), near_cell_y(t), -40, 0);
  Position p = t->pos;
  p.z = int16_t(ground_height_at(p));
  if (Thing* v = make_child(p, kVolcano)) v->owner = t->owner;
  mark_thing_for_deletion(t);
}

void crater_state(Thing* t) {
  if (!over_open_water(t->pos)) raise_ground_around(t, 0, 31, -random_below(t, 7), 1);
  mark_thing_for_deletion(t);
}

void quake_ring_state(Thing* t) {
  // The age byte starts at the slot number, so rings made together widen
  // on different turns.
  if (t->tick_phase % 3 == 0) t->phase_counter() = int16_t(t->phase_counter() + 1);
  if (!count_down(t)) return;
  if (over_open_water(t->pos)) {
    mark_thing_for_deletion(t);
    return;
  }
  // Full value on the first turn and a 25th after that: 200 gives 8.
  damage_in_radius_castle(t, 0, first_turn(t) ? value_of(t) : uint16_t(value_of(t) / 25));
  // Half width 2304 gives (2304+255)/256 = 9 rings, so cells are lowered by 3 out to ring
  // min(phase, 8).
  int radius = (t->half_width + 255) / 256;
  int phase = t->phase_counter(), last = phase < radius - 1 ? phase : radius - 1;
  if (last >= 0) {
    int cx = near_cell_x(t), cy = near_cell_y(t);
    for_each_ring_offset(0, last, [&](int dx, int dy) { raise_cell_height((cx + dx) & 255, (cy + dy) & 255, -3, 0); });
  }
  sound_from(t, kSoundRumble);
}

void shock_blast_state(Thing* t) {
  // Damage of kind 1 on every counted turn.
  t->phase_counter() = int16_t(t->phase_counter() + 1);
  if (!count_down(t)) return;
  advance_frame_until_last(t);
  damage_in_radius(t, 1, value_of(t));
}

namespace {

void drift_smoke(Thing* t, uint16_t lowest_row) {
  if (!count_down(t)) return;
  // Speed falls by 4 and is clamped to 64..128, so a start of 51 is lifted to 64 on the first
  // turn. The smoke rises by its speed, never below the ground.
  int speed = t->speed - 4;
  t->speed = clamp16(speed, 64, 128);
  Position p = t->pos;
  p.z = int16_t(p.z + t->speed);
  int32_t ground = ground_height_at(p);
  if (p.z < ground) p.z = int16_t(ground);
  pc::I16& phase = t->phase_counter();
  phase = int16_t(phase + 1);
  // For the first 15 turns it also drifts 30 along its heading and steps its animation on even
  // phases. In its last five turns the animation steps back toward lowest_row.
  if (phase < 16) {
    move_by_angles(&p, t->heading, 0, 30);
    if ((phase & 1) == 0) t->animation = uint16_t(t->animation + 1);
  }
  if (t->health < 6 && t->animation > lowest_row) t->animation = uint16_t(t->animation - 1);
  move_thing(t, p);
}

}  // namespace

void smoke_state(Thing* t) { drift_smoke(t, DRAW_SCALED_SMOKE1); }
void black_smoke_state(Thing* t) { drift_smoke(t, 0); }

void quake_wave_state(Thing* t) {
  if (!count_down(t)) return;
  pc::I16& phase = t->phase_counter();
  // The phase counts net turns over open water; past 8 the wave dies.
  if (over_open_water(t->pos)) phase = int16_t(phase + 1);
  else if (phase > 0) phase = int16_t(phase - 1);
  if (phase > 8) {
    mark_thing_for_deletion(t);
    return;
  }
  // The heading wobbles by -45..+45 each turn, and each turn leaves a quake ring of 10 turns with
  // this wave's box.
  t->heading = uint16_t(t->heading + random_below(t, 91) - 45);
  move_by_angles(&t->pos, t->heading, 0, t->speed);
  if (Thing* r = make_child(t->pos, kQuakeRing)) {
    r->health = 10;
    r->owner = t->owner;
    r->half_width = t->half_width;
    r->half_depth = t->half_depth;
    r->half_height = t->half_height;
  }
}

void debris_state(Thing* t) {
  if (!count_down(t)) return;
  // Speed is capped at 80 on each axis; gravity takes 28 per turn, with vertical speed clamped to
  // -384..256.
  t->velocity.x = clamp16(t->velocity.x, -80, 80);
  t->velocity.y = clamp16(t->velocity.y, -80, 80);
  Position old = t->pos, p = t->pos;
  p.x = uint16_t(p.x + t->velocity.x);
  p.y = uint16_t(p.y + t->velocity.y);
  p.z = int16_t(p.z + t->vertical_speed);
  t->vertical_speed = clamp16(t->vertical_speed - 28, -384, 256);
  int32_t ground = ground_height_at(p);
  if (p.z < ground) {
    p.z = int16_t(ground);
    t->vertical_speed = int16_t(-t->vertical_speed / 4);
    // Water is checked at the old position. The debris is deleted only if the splash was made.
    if (on_water_tile(old)) {
      if (Thing* s = make_child(p, kSplash)) {
        s->owner = t->owner;
        mark_thing_for_deletion(t);
      }
    } else {
      // Lands a fire unless one is already nearby, and triples the new fire's own value.
      if (!thing_of_kind_near(p, kClassEffect, kFire)) {
        if (Thing* f = make_child(p, kFire)) {
          f->owner = t->owner;
          f->health = 30;
          f->damage = int16_t(uint16_t(value_of(f) * 3));
          f->phase_counter() = 0;
        }
      }
      // Small bounces of 28 or less stop.
      if (t->vertical_speed <= 28) t->vertical_speed = 0;
    }
  }
  t->phase_counter() = int16_t(t->phase_counter() + 1);
  move_thing(t, p);
  if (t->pos.z == ground_height_at(t->pos)) roll_down_slope(t);
}

void fire_storm_state(Thing* t) {
  if (!count_down(t)) return;
  if (first_turn(t)) {
    t->flags |= kNoAreaDamage;
    sound_from(t, kSoundCrash);
  }
  pc::I16& phase = t->phase_counter();
  // Width grows with the ring, 192 per phase step. The damage per turn is the value spread over
  // the lifetime: 3000/10 = 300.
  set_thing_size(t, int16_t(phase * 192), 512);
  damage_in_radius(t, 0, uint16_t(t->max_health != 0 ? value_of(t) / t->max_health : value_of(t)));
  // Advances the random stream once; the result is not used.
  thing_random(t);
  for_each_ring_offset(phase, phase, [t](int dx, int dy) {
    Position p = scattered(t, dx, dy, 160);
    if (Thing* e = make_child(p, kExplosion)) {
      e->owner = t->owner;
      e->heading = t->heading;
      e->flags |= kMadeByEffect | kNoAreaDamage;
      set_thing_size(e, 512, 512);
      e->phase_counter() = 0;
    }
  });
  // Steps by 2 modulo 11: 0, 2, 4, 6, 8, 10, 1, 3, 5, 7, 9, then 0 again.
  phase = int16_t((phase + 2) % 11);
}

namespace {

// The volcano and glow the world remembers, when the slot still holds one:
// a dead or recycled slot may since hold any other thing.
Thing* remembered_effect(uint16_t index, int model) {
  Thing* t = live_thing(index);
  return t && t->thing_class == kClassEffect && t->model == model ? t : nullptr;
}

}  // namespace

void volcano_state(Thing* t) {
  pc::I16& counter = t->phase_counter();
  bool ground_changed = ground_height_at(t->pos) != t->pos.z;
  // Past 2500 turns, with a 1 in 100 chance and no volcano current, the counter restarts an
  // eruption, or the volcano is deleted if its ground has changed.
  if (counter > 2500 && random_below(t, 100) == 0 && world->effect_singleton_a == 0) {
    if (ground_changed) mark_thing_for_deletion(t);
    else counter = 0;
  }
  // It erupts at 0, and during 1..127 on turns that are not multiples of 16 with a 1 in 5 chance.
  bool erupts = counter == 0 || (counter < 128 && (counter & 15) != 0 && random_below(t, 5) == 0);
  if (erupts) {
    if (ground_changed) {
      mark_thing_for_deletion(t);
      return;
    }
    uint16_t self = thing_index(t);
    if (counter == 0) {
      // A new eruption pushes an older current volcano to 250, past the eruption window, and
      // replaces the remembered glow with a fresh one.
      if (Thing* old = remembered_effect(world->effect_singleton_a, kVolcano); old && old != t) old->phase_counter() = 250;
      world->effect_singleton_a = self;
      if (Thing* glow = make_child(t->pos, kGlow)) {
        glow->owner = t->owner;
        if (Thing* old = remembered_effect(world->effect_singleton_b, kGlow)) mark_thing_for_deletion(old);
        world->effect_singleton_b = thing_index(glow);
      }
    }
    if (Thing* rock = make_child(t->pos, kRock)) {
      rock->owner = t->owner;
      rock->thing_seed = thing_random(t);
    }
    // Each eruption throws a rock and turns the heading by 1280.
    t->heading = uint16_t(t->heading + 1280);
    if (counter == 0) {
      // The first eruption fires a missile that carries a fire storm and is aimed 1536 ahead, at
      // ground level.
      if (Thing* m = thing_create(t->pos, kClassMissile, 0)) {
        m->owner = t->owner;
        m->pitch = -386;
        m->spawn_class = kClassEffect;
        m->spawn_model = kFireStorm;
        m->health = 1;
        m->heading = t->heading;
        Position aim = t->pos;
        move_by_angles(&aim, t->heading, 0, 1536);
        aim.z = int16_t(ground_height_at(aim));
        m->aim = aim;
      }
    }
    // This ends the volcano only when the 1 in 5 draw erupts on count 127.
    if (counter == 127) {
      mark_thing_for_deletion(t);
      world->effect_singleton_a = 0;
    }
  }
  counter = int16_t(counter + 1);
}

void glow_state(Thing* t) {
  if (count_down(t)) {
    t->phase_counter() = 0;
    // The scatter is drawn before the odd-health test, so the random stream advances on every
    // turn.
    for_each_ring_offset(0, 0, [t](int dx, int dy) {
      if (random_below(t, 157) < 79) return;
      Position p = scattered(t, dx, dy, 192);
      if ((t->health & 1) == 0) return;
      // On odd health four smokes spread at four headings 512 apart; every other odd turn they are
      // turned by 256.
      uint16_t turn = ((t->health / 2) & 1) ? 256 : 0;
      for (uint16_t heading : {0, 512, 1024, 1536}) {
        if (Thing* s = make_child(p, kSmoke)) {
          s->owner = t->owner;
          s->heading = uint16_t(heading + turn);
        }
      }
    });
    t->pos.z = int16_t(ground_height_at(t->pos));
  }
  // Damage continues outside the countdown.
  damage_in_radius(t, 0, value_of(t));
}

void effect_empty_state(Thing*) {}

void small_blast_state(Thing* t) {
  t->phase_counter() = int16_t(t->phase_counter() + 1);
  if (!count_down(t)) return;
  if (first_turn(t)) {
    damage_in_radius(t, 0, value_of(t));
    sound_from(t, kSoundPop);
    // Health 1 leaves two more turns (old 1 and 0) before the third call deletes the blast.
    t->health = 1;
  }
}

void steal_hit_state(Thing* t) {
  t->phase_counter() = int16_t(t->phase_counter() + 1);
  if (!count_down(t)) return;
  advance_frame_until_last(t);
  // Damage of kind 3, only once.
  if (first_turn(t)) damage_in_radius(t, 3, value_of(t));
}

void rubber_hit_state(Thing* t) {
  t->phase_counter() = int16_t(t->phase_counter() + 1);
  if (!count_down(t)) return;
  advance_frame_until_last(t);
  // Damage of kind 4 on every counted turn.
  damage_in_radius(t, 4, value_of(t));
}

void level_marker_state(Thing* t) { mark_thing_for_deletion(t); }

void flat_line_state(Thing* t) {
  int x = near_cell_x(t), y = near_cell_y(t);
  // Sets phase-counter cells rough, stepping heading cells in x and pitch cells in y from the
  // nearest corner cell.
  for (int i = 0; i < t->phase_counter(); ++i) {
    set_cell_terrain(uint16_t(map_index(x, y)), kKindRough);
    x += int16_t(t->heading);
    y += t->pitch;
  }
  mark_thing_for_deletion(t);
}

void quake_line_state(Thing* t) {
  if (!count_down(t)) return;
  if (over_open_water(t->pos)) {
    mark_thing_for_deletion(t);
    return;
  }
  // Each turn leaves a 2-turn quake ring and moves on by its speed.
  if (Thing* r = make_child(t->pos, kQuakeRing)) {
    r->health = 2;
    r->owner = t->owner;
    r->half_height = t->half_height;
  }
  move_by_angles(&t->pos, t->heading, 0, t->speed);
}

void ring_state(Thing* t) {
  t->frame = uint8_t(t->frame + 1);
  count_down(t);
}

void teleport_ring_state(Thing* t) {
  if (first_turn(t)) sound_from(t, kSoundTeleportOpen);
  // Only a positive health counts down; reaching 0 deletes the ring with a sound.
  if (t->health > 0) {
    t->health = t->health - 1;
    if (t->health == 0) {
      mark_thing_for_deletion(t);
      sound_from(t, kSoundTeleportGone);
      return;
    }
  }
  int players = world->player_count < 8 ? int(world->player_count) : 8;
  for (int i = 0; i < players; ++i) {
    Thing* w = live_thing(world->players[i].wizard);
    if (!w || !things_overlap(t, w)) continue;
    // Only a wizard that overlaps the ring and faces it within 170 angle units is moved, to the
    // aim point at ground level plus its params' minimum height.
    if (angle_difference(w->heading, heading_to(w->pos, t->pos)) >= 170) continue;
    Position p = t->aim;
    p.z = int16_t(ground_height_at(p) + (t->params.get() ? int(t->params->min_height) : 0));
    move_thing(w, p);
    sound_from(t, kSoundTeleport);
    set_local_palette_effect(w, 6);
  }
  t->pos.z = int16_t(ground_height_at(t->pos));
}

void spawn_circle_state(Thing* t) {
  t->damage = int16_t(10000);
  int owned = 0;
  // Counts the skeletons the circle's owner already has, over all slots.
  for (int i = 1; i < kThingSlots; ++i) {
    const Thing* c = thing_at(i);
    if (c->thing_class == kClassCreature && c->model == kSkeleton && c->owning_wizard == uint16_t(t->owner)) owned += 1;
  }
  int n = thing_slots_free();
  if (n > 8) n = 8;
  // n = min(free slots, 8, 64 - owned): 60 owned with 20 free slots gives 4. When n is 0 or less
  // the loop makes none.
  if (n > 64 - owned) n = 64 - owned;
  for (int k = 0; k < n; ++k) {
    // Skeletons stand evenly spaced 512 out and face heading + 1024, and each gets 10000/n mana.
    uint16_t heading = uint16_t(k * kFullTurn / n);
    Position p = t->pos;
    move_by_angles(&p, heading, 0, 512);
    Thing* c = thing_create(p, kClassCreature, kSkeleton);
    if (!c) continue;
    c->heading = uint16_t((heading + 1024) & kAngleMask);
    c->target_heading = c->heading;
    c->owning_wizard = uint16_t(t->owner);
    c->mana = 10000 / n;
  }
  mark_thing_for_deletion(t);
}

void light_state(Thing* t) {
  int32_t top = ground_height_at(t->pos) + 1024;
  // The light first rises 64 per turn until it is 1024 above the ground, and only then counts
  // down.
  if (t->pos.z < top) {
    t->pos.z = int16_t(t->pos.z + 64 > top ? top : t->pos.z + 64);
    return;
  }
  if (!count_down(t)) return;
  t->pitch = 56;
  t->heading = uint16_t(thing_random(t) & kAngleMask);
  Thing* shot = nullptr;
  for (int i = 0; i < 2; ++i) {
    // Two shots are made 1024 apart in heading, each with a third of its health, carrying model 23
    // (a small blast) and this light's damage.
    t->heading = uint16_t(t->heading + 1024);
    Position p = t->pos;
    p.z = int16_t(p.z + t->box_low);
    shot = thing_create(p, t->spawn_class, t->spawn_model);
    if (!shot) continue;
    shot->owner = t->owner;
    shot->health = shot->health / 3;
    shot->heading = t->heading;
    shot->pitch = t->pitch;
    shot->spawn_class = kClassEffect;
    shot->spawn_model = 23;
    shot->damage = t->damage;
  }
  // shot holds the second attempt, so the sound plays only if that one was made.
  if (shot) sound_from(shot, kSoundLightning);
}

void grave_state(Thing* t) {
  t->pos.z = int16_t(ground_height_at(t->pos));
  PendingDamage& hit = t->pending_damage[1];
  if (hit.owner == 0) return;
  uint16_t hitter = uint16_t(hit.owner);
  // Only a wizard hitting a grave with no owner takes over all things the grave owns. Any hit
  // deletes the grave.
  if (hitter < kThingSlots && thing_at(hitter)->thing_class == kClassWizard && t->owning_wizard == 0) {
    uint16_t self = thing_index(t);
    for (int i = 1; i < kThingSlots; ++i)
      if (thing_at(i)->owning_wizard == self) thing_at(i)->owning_wizard = hitter;
  }
  hit = PendingDamage{};
  mark_thing_for_deletion(t);
}

void castle_spell_impact_state(Thing* t) {
  t->phase_counter() = int16_t(t->phase_counter() + 1);
  if (!count_down(t)) return;
  advance_frame_until_last(t);
  if (!first_turn(t)) return;
  Thing* owner = live_thing(t->owner);
  Thing* castle = owner ? live_thing(owner->control->castle) : nullptr;
  // On its first counted turn the impact either hands its owner's castle 10 in damage slot 5 or
  // calls set_castle_spell_busy; it is deleted either way.
  if (castle && things_overlap(t, castle)) {
    castle->pending_damage[5].owner = t->owner;
    castle->pending_damage[5].amount = 10;
  } else {
    set_castle_spell_busy(t, 0);
  }
  mark_thing_for_deletion(t);
}

void black_rock_state(Thing*) {}

void ground_wave_state(Thing* t) {
  if (!count_down(t)) return;
  if (over_open_water(t->pos)) {
    mark_thing_for_deletion(t);
    return;
  }
  // Half width 768 gives 3 rings. Damage and sound come only when the raise of 10..24 was accepted
  // (zero returned).
  int rings = (t->half_width + 255) / 256;
  if (!raise_ground_around(t, 0, rings, 10 + random_below(t, 15), 1)) {
    damage_in_radius(t, 0, value_of(t));
    sound_from(t, kSoundRumble);
  }
  Position p = t->pos;
  move_by_angles(&p, t->heading, 0, t->speed);
  move_thing(t, p);
}

void crab_egg_state(Thing* t) {
  t->pos.z = int16_t(ground_height_at(t->pos));
  if (!count_down(t)) return;
  // After 600 counted turns the egg switches to state 57 with a new lifetime of 5000.
  if (t->phase_counter() == 0) {
    t->state = 57;
    t->max_health = 5000;
  } else {
    t->phase_counter() = int16_t(t->phase_counter() - 1);
  }
}

void crab_egg_hatch_state(Thing* t) {
  t->pos.z = int16_t(ground_height_at(t->pos));
  if (Thing* crab = thing_create(t->pos, kClassCreature, kCrab)) {
    // The egg is deleted even when no crab could be made.
    world->stat_creatures = world->stat_creatures + 1;
    if (Thing* e = make_child(t->pos, kBlast)) e->owner = crab->owner;
  }
  mark_thing_for_deletion(t);
}

void fire_burst_state(Thing* t) {
  if (!count_down(t)) return;
  set_thing_size(t, 512, 2048);
  // The value is spread over the lifetime, as in fire_storm_state.
  damage_in_radius(t, 0, uint16_t(t->max_health != 0 ? value_of(t) / t->max_health : value_of(t)));
  thing_random(t);
  pc::I16& phase = t->phase_counter();
  // The phase is copied into the lambda. Fires go into rings 0 and 1, stacked 128 higher per
  // phase; the first batch lasts 14 turns and later ones 1.
  for_each_ring_offset(0, 1, [t, phase](int dx, int dy) {
    Position p = scattered(t, dx, dy, 112);
    if (Thing* f = make_child(p, kFire)) {
      f->owner = t->owner;
      f->damage = t->damage;
      f->health = phase == 0 ? 14 : 1;
      f->flags |= kMadeByEffect | kNoAreaDamage;
      f->animation = uint16_t(f->animation + 7);
      f->phase_counter() = 7;
      f->vertical_speed = int16_t(phase * 128);
    }
  });
  phase = int16_t(phase + 1);
  // Phases 0..14 run, so the burst lasts 15 counted turns.
  if (phase > 14) mark_thing_for_deletion(t);
}

void mana_magnet_state(Thing* t) {
  if (!count_down(t)) return;
  for (Thing* b = game_state->mana_ball_list.get(); b && b != null_thing(); b = b->next.get()) {
    // 12845056 is 3584 squared, so balls within 3584 feel the pull until mana_ball_state clears
    // it.
    if (b->model == kManaBall && distance_2d_squared(t->pos, b->pos) < 12845056u) b->pull_source() = thing_index(t);
  }
}

void death_blast_state(Thing* t) {
  pc::I16& phase = t->phase_counter();
  if (phase > 0) {
    phase = int16_t(phase - 1);
    sound_from(t, kSoundCharge);
    return;
  }
  // The countdown is written out here so that expiry sets off the blast before deletion.
  int32_t old = t->health;
  t->health = old - 1;
  if (old >= 0) return;
  for (int i = 1; i < kThingSlots; ++i) {
    Thing* o = thing_at(i);
    // Scenery and creatures within 2560 that do not share the blast's owner are killed outright;
    // wizards get pending damage of the blast's value.
    if (o->thing_class == 0 || o->owner == t->owner || distance_2d(t->pos, o->pos) >= 2560) continue;
    if (o->thing_class == kClassScenery || o->thing_class == kClassCreature) o->health = -1;
    else if (o->thing_class == kClassWizard) add_pending_damage(t, o, 0, value_of(t));
  }
  sound_from(t, kSoundDeathBlast);
  if (Thing* owner = live_thing(t->owner)) {
    sound_from(owner, kSoundDeathBlast);
    set_local_palette_effect(owner, 3);
  }
  mark_thing_for_deletion(t);
}

}  // namespace flight
