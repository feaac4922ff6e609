// Missiles: what spells fire and creatures shoot. A missile flies from its
// maker, may choose a target on its first turn and steer at it, and when it
// hits something, meets the ground or runs out of range it leaves its impact
// thing (an effect, a castle, a further missile) and goes.
#include "flight/core/missiles.h"

#include "flight/core/animation_table.h"
#include "flight/core/castles.h"
#include "flight/core/geometry.h"
#include "flight/core/player_wizard.h"
#include "flight/core/sound_ids.h"
#include "flight/core/sound_requests.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"

namespace flight {

namespace {

// steer sets this before it searches, so choose_missile_target runs at most once for each missile,
// even when it finds nothing.
constexpr uint32_t kMissileStarted = 0x02;  // the target search is done; arrows and castle shots: first turn over
// A flag on the thing hit, not on the missile; may_rebound also needs that thing to hold at least
// a quarter of the missile's mana.
constexpr uint32_t kWizardRebound = 0x8000;
// Set, with kThingSilent, on each smoke puff left by missile_smoke_trail_state.
constexpr uint32_t kNoAreaDamage = 0x10000;


constexpr int kEffectSmoke = 1;
constexpr int kEffectSplash = 5;
constexpr int kEffectPossessionFlash = 12;
constexpr int kEffectStorm = 38;
// When a spawn model equals this, impact sets the new thing's health to the missile's damage; a
// fireball impact skips this.
constexpr int kImpactTakesDamageAsHealth = 34;

// Compared for equality with terrain_class_bits, so only terrain whose bits are exactly this one
// counts as water.
constexpr uint32_t kTerrainWater = 0x1;
// Used as both the heading limit and the pitch limit in most target scores; a candidate further
// off than this from the missile's current heading or pitch is not scored.
constexpr int kCone = 113;
// Candidates farther than this in two dimensions score kNoTargetScore, whatever the reach passed
// to the list walkers.
constexpr uint32_t kScoreReach = 5120;
// update_alert_byte only starts a fresh alert for a thing closer than this, in two dimensions, to
// the local wizard.
constexpr int32_t kAlertReach = 6144;

// What each model is made with.
struct MissileModel {
  // State 14 belongs to bolt segments (kBoltSegmentState), so models 14 to 19 take states 15 to
  // 20.
  int8_t state;
  // Becomes both the starting speed and max_speed, so speed_toward_max only changes speed after
  // something else has changed it.
  int16_t speed;
  // Turns of flight, stored as max_health; integer division trims it, e.g. 8192 / 384 gives 21
  // turns, covering 21 * 384 = 8064 units at full speed.
  int32_t lifetime;
  // On a rebound the protected thing pays a quarter of this, 12 for a value of 50; models with 0
  // rebound from any thing carrying kWizardRebound.
  int32_t mana;
  // Passed to model_params_row; the row supplies max_turn, max_pitch_turn and the sight range that
  // steering and targeting read.
  uint8_t params_row;
  uint16_t animation;
  bool boxed;  // a box twice the animation's size
};

// kModels is indexed directly by model number, with no bounds check, so create_missile needs a
// model from 0 to 19.
constexpr int kMissileModels = 20;
constexpr MissileModel kModels[kMissileModels] = {
    {0, 384, 8192 / 384, 50, 5, DRAW_SCALED_FIRBALL, false},         // 0
    {1, 384, 4096 / 384, 50, 2, DRAW_SCALED_POCESSION, true},        // 1
    {2, 384, 8192 / 384, 50, 1, DRAW_SCALED_CRATER, false},          // 2
    {3, 384, 8192 / 384, 50, 1, DRAW_SCALED_SNAKE_BODY, false},      // 3
    {4, 384, 8192 / 384, 50, 1, DRAW_SCALED_VOLCANO, false},         // 4
    {5, 384, 8192 / 384, 50, 1, DRAW_SCALED_CRATER, false},          // 5
    {6, 384, 8192 / 384, 50, 1, DRAW_SCALED_TELEPORT, false},        // 6
    {7, 384, 8192 / 384, 50, 1, DRAW_SCALED_RUBBERBAND, false},      // 7
    {8, 384, 8192 / 384, 50, 4, DRAW_SCALED_STEALMANA, false},       // 8
    {9, 384, 3584 / 384, 50, 4, DRAW_SCALED_LIGHTNING, false},       // 9
    {10, 384, 8192 / 384, 50, 1, DRAW_SCALED_BLUE_BALL, false},      // 10
    {11, 384, 8192 / 384, 50, 1, DRAW_SCALED_BONES_SHOT, false},     // 11
    {12, 384, 2048 / 384, 50, 1, DRAW_SCALED_LIGHTNING, false},      // 12
    {13, 384, 5120 / 384, 0, 0, DRAW_SCALED_ARROW, true},            // 13
    {15, 128, 4096 / 128, 0, 0, DRAW_SCALED_SMALL_ROCK, false},      // 14
    {16, 128, 80, 0, 0, DRAW_SCALED_WATERSHOT, false},               // 15
    {17, 384, 8192 / 384, 50, 5, DRAW_SCALED_FIRBALL, false},        // 16
    {18, 384, 4096 / 384, 50, 2, DRAW_SCALED_POCESSION, true},       // 17
    {19, 384, 8192 / 384, 50, 5, DRAW_SCALED_FIRBALL, false},        // 18
    {20, 384, 8192 / 384, 50, 5, DRAW_SCALED_FIRBALL, false},        // 19
};

// Fills a free thing slot from the model's row and links it into the cell at pos; returns nullptr
// when thing_alloc has no slot, so every caller must check.
Thing* create_missile(const Position& pos, int model) {
  const MissileModel& r = kModels[model];
  Thing* m = thing_alloc();
  if (!m) return nullptr;
  m->thing_class = kClassMissile;
  m->model = uint8_t(model);
  m->state = r.state;
  m->speed = r.speed;
  m->max_speed = r.speed;
  m->max_health = r.lifetime;
  m->mana = r.mana;
  m->params = model_params_row(r.params_row);
  if (model == 1) m->hit_class = kClassEffect;  // it only takes effects
  // Missiles are never damageable things themselves.
  m->flags &= ~kThingDamageable;
  link_thing_to_cell(m, pos);
  thing_full_health(m);
  // Boxed models take a box twice the animation's size, the others the plain one.
  if (r.boxed) thing_set_animation_double(m, r.animation);
  else thing_set_animation(m, r.animation);
  return m;
}

// The missile's target while it is a live thing; a target that has gone is
// forgotten rather than followed.
Thing* live_target(Thing* m) {
  // Clearing target to 0 here makes steer search again only if kMissileStarted is still clear;
  // otherwise the missile flies straight on.
  Thing* t = live_thing(m->target);
  if (!t) m->target = 0;
  return t;
}

// Lets a caller tell whether the turn's flight already ended the missile, so nothing more is left
// behind it.
bool freed(const Thing* m) { return m->thing_class == kClassFree || (m->flags & kThingDeleteMark); }

// Matches the thing's control against each player's wizard control; -1 when it belongs to no
// player.
int player_of(const Thing* t) {
  const WizardControl* c = t->control.get();
  for (const auto& p : world->players)
    if (c == &p.wizard_control) return p.wizard_control.player_index;
  return -1;
}

void sound_at(const Thing* t, int id) { sound_requests.play_sound_at(thing_index(t), player_of(t), id); }

// Things of model 2 (castles and the like) are taken at their position.
Position body_centre(const Thing* t) {
  // Other things are aimed at their box_low height above their position.
  Position p = t->pos;
  if (t->model != 2) p.z = int16_t(p.z + t->box_low);
  return p;
}

// Moves value by step without passing goal: toward(380, 384, 2) gives 382, and toward(383, 384, 2)
// gives 384.
int16_t toward(int16_t value, int16_t goal, int step) {
  if (value < goal) return int16_t(value + step < goal ? value + step : goal);
  if (value > goal) return int16_t(value - step > goal ? value - step : goal);
  return value;
}

// Two units a turn, e.g. 380 reaches 384 in two turns.
void speed_toward_max(Thing* m) { m->speed = toward(m->speed, m->max_speed, 2); }

// Works on a copy of the position and hands the result to move_thing rather than writing pos.
void step(Thing* m) {
  Position p = m->pos;
  move_by_angles(&p, m->heading, uint16_t(m->pitch), m->speed);
  move_thing(m, p);
}

bool below_ground(const Thing* m) { return ground_height_at(m->pos) > m->pos.z; }

// One turn of the lifetime; true when it has run out.
bool lifetime_over(Thing* m) {
  m->health = m->health - 1;
  return m->health < 0;
}

// Sets the wanted heading and pitch, then turns only as far as the model's max_turn and
// max_pitch_turn allow in this turn.
void turn_toward_point(Thing* m, const Position& p) {
  m->target_heading = heading_to(m->pos, p);
  m->target_pitch = int16_t(pitch_to(m->pos, p));
  const ModelParams& r = params_of(m);
  m->heading = uint16_t(m->heading + turn_toward(m->heading, m->target_heading, 0, uint16_t(r.max_turn)));
  m->pitch = int16_t(m->pitch + turn_toward(uint16_t(m->pitch), uint16_t(m->target_pitch), 0, uint16_t(r.max_pitch_turn)));
}

// Lower is better; kNoTargetScore means rejected. Since sin_of(angle + 512) serves as the cosine,
// the first and third terms grow with distance ahead, and the weighted sine terms with sideways
// and vertical offset, each squared before adding.
uint32_t score(const Thing* m, const Position& c, int heading_limit, int pitch_limit) {
  int dh = angle_difference(m->heading, heading_to(m->pos, c));
  if (dh > heading_limit) return kNoTargetScore;
  int dp = angle_difference(uint16_t(m->pitch), pitch_to(m->pos, c));
  if (dp > pitch_limit) return kNoTargetScore;
  int64_t d = distance_2d(m->pos, c);
  if (d > kScoreReach) return kNoTargetScore;
  auto term = [d](int angle, int times) {
    int64_t v = (d * times * sin_of(angle)) >> 16;
    return uint32_t(v * v);
  };
  // Sideways offset counts four times as much as distance ahead.
  return term(dh + 512, 1) + term(dh, 4) + term(dp + 512, 1) + term(dp, 4);
}

// Keeps the lowest score offered; on equal scores the first offer stays, and kNoTargetScore is
// never accepted.
struct Best {
  Thing* thing = nullptr;
  uint32_t score = kNoTargetScore;
  void offer(Thing* t, uint32_t s) {
    if (s != kNoTargetScore && s < score) {
      thing = t;
      score = s;
    }
  }
};

// Walks a per-class list; a list that leaves the slots or loops ends there.
template <class F>
void each_in_list(Thing* head, F&& visit) {
  // At most kThingSlots visits, so a list whose links loop still ends.
  int guard = kThingSlots;
  for (Thing* t = head; t && t != null_thing() && guard-- > 0; t = t->next.get()) {
    // A link pointing outside the thing array ends the walk before anything is read through it.
    if (t < world->things || t >= world->things + kThingSlots) return;
    visit(t);
  }
}

// The wizards, castles and balloons of others that are not hidden and lie
// within reach.
void offer_class3(const Thing* m, Best& best, uint32_t reach, bool flat_model2) {
  // Skips things of the missile's own owner and hidden things, then anything farther than reach in
  // three dimensions.
  each_in_list(game_state->wizard_list.get(), [&](Thing* t) {
    if (t->owner == m->owner || (t->flags & kThingHidden)) return;
    if (distance_3d(m->pos, t->pos) > reach) return;
    bool flat = flat_model2 && t->model == 2;
    best.offer(t, flat ? target_score_flat(m, t, kCone, kCone) : target_score(m, t, kCone, kCone));
  });
}

// Only creatures of other owners with a non-zero alert_byte are offered; update_alert_bytes keeps
// that byte.
void offer_creatures(const Thing* m, Best& best, int pitch_limit) {
  for (auto& head : game_state->creature_lists) {
    each_in_list(head.get(), [&](Thing* t) {
      if (t->owner != m->owner && t->alert_byte != 0) best.offer(t, target_score(m, t, kCone, pitch_limit));
    });
  }
}

// With the owner gone the null thing's params are read; the range is taken as an unsigned 16-bit
// value.
uint32_t owner_sight(const Thing* m) {
  Thing* owner = live_thing(m->owner);
  return uint32_t(uint16_t(params_of(owner ? owner : null_thing()).sight_range));
}

void alert_if_human(Thing* t) {
  if (t->thing_class == kClassWizard && t->model == kHumanWizardModel) wizard_alert(t);
}

// A thing of the missile's owner wizard; none when the index names no live
// thing.
Thing* owner_thing(const Thing* m) { return live_thing(m->owner); }

// Step 1 of every flight: follow the target, or look for one once.
// `first_turn_turn` limits the turn on the search turn (0: face it at once).
void steer(Thing* m, int first_turn_limit = 0) {
  // A live target is chased every turn at the limited turn rate of turn_toward_point.
  if (Thing* t = live_target(m)) {
    aim_at_target(m, t);
    return;
  }
  if (m->flags & kMissileStarted) return;
  m->flags |= kMissileStarted;
  if (choose_missile_target(m)) {
    // A limit of 0 snaps straight onto the target; otherwise the heading turns by the smaller of
    // the gap and the limit, e.g. a gap of 100 with limit 34 turns 34. Pitch snaps either way.
    if (first_turn_limit == 0) {
      m->heading = m->target_heading;
    } else {
      int d = angle_difference(m->heading, m->target_heading);
      m->heading = uint16_t(m->heading + turn_direction(m->heading, m->target_heading) * (d < first_turn_limit ? d : first_turn_limit));
    }
    m->pitch = m->target_pitch;
  } else {
    // With no target the missile holds its present heading and pitch as the wanted ones.
    m->target_heading = m->heading;
    m->target_pitch = m->pitch;
  }
}

// A protected thing sends the missile back at its caster.
void rebound(Thing* m, Thing* h, int spread) {
  // The protected thing pays mana / 4, 12 for a 50-mana missile.
  sound_at(h, kSoundBoing);
  h->mana = h->mana - m->mana / 4;
  m->target_heading = uint16_t(m->heading + 1024);
  m->pitch = int16_t(-m->pitch);
  m->target_pitch = m->pitch;
  m->thing_seed = seed_step(m->thing_seed);
  // seed % spread - spread / 2 scatters the reversed heading: -45 to +45 for spread 91, -22 to +22
  // for spread 45.
  m->heading = uint16_t(m->target_heading + int(m->thing_seed % uint32_t(spread)) - spread / 2);
  // The old owner becomes the target and the protected thing's owner the new owner, so the missile
  // now hunts its caster; full health gives it a new lifetime.
  m->target = uint16_t(m->owner);
  m->owner = h->owner;
  thing_full_health(m);
  Position p = h->pos;
  p.z = int16_t(p.z + h->half_height);
  move_thing(m, p);
}

bool may_rebound(const Thing* m, const Thing* h) { return (h->flags & kWizardRebound) && h->mana >= m->mana / 4; }

// The impact thing at the missile; null when no thing is free.
Thing* make_owned(Thing* m, int thing_class, int model, const Position& at) {
  Thing* i = thing_create(at, thing_class, model);
  if (i) i->owner = m->owner;
  return i;
}

Thing* make_impact(Thing* m, int thing_class, int model, const Position& at) {
  Thing* i = make_owned(m, thing_class, model, at);
  if (!i) return nullptr;
  i->heading = m->heading;
  i->pitch = m->pitch;
  return i;
}

uint16_t index_or_0(const Thing* t) { return t ? thing_index(t) : 0; }

// How a flight ends.
enum class Impact { kFull, kFireball, kWizardOnly, kStorm };

void impact(Thing* m, Thing* h, Impact kind) {
  Thing* t = live_target(m);
  // A wizard-only missile meeting anything else, or nothing, counts as a shot that hit nothing and
  // goes with no impact thing.
  if (kind == Impact::kWizardOnly && !(h && h->thing_class == kClassWizard && h->model <= kComputerWizardModel)) {
    count_missile_shot(m, nullptr, t);
    mark_thing_for_deletion(m);
    return;
  }
  int cls = kind == Impact::kStorm ? int(kClassEffect) : int(m->spawn_class);
  int model = kind == Impact::kStorm ? kEffectStorm : m->spawn_model;
  Thing* i = make_impact(m, cls, model, m->pos);
  if (!i) return;  // tried again next turn
  // Counted only once the impact thing exists, so a turn that fails to make it counts nothing.
  count_missile_shot(m, h, t);
  if (kind != Impact::kFireball) {
    if (model == kImpactTakesDamageAsHealth) i->health = m->damage;
    i->target = index_or_0(h);
    i->damage = m->damage;
  }
  if (kind == Impact::kStorm) {
    // The storm throws what the missile would have left.
    i->target = uint16_t(m->target);
    i->spawn_class = m->spawn_class;
    i->spawn_model = m->spawn_model;
  }
  mark_thing_for_deletion(m);
}

// The common flight of most models; the fireball (state 0) differs in its
// search turn, its speed, its rebound and what its impact thing receives.
void fly(Thing* m, Impact kind) {
  bool fireball = kind == Impact::kFireball;
  // The fireball's search turn may swing at most 34 units; other models face their target at once.
  steer(m, fireball ? 34 : 0);
  // The fireball keeps whatever speed it has.
  if (!fireball) speed_toward_max(m);
  step(m);
  Thing* h = find_hit_thing(m);
  if (h && (h->flags & kWizardRebound)) {
    if (fireball) {
      if (!may_rebound(m, h)) h = nullptr;  // neither sent back nor hit: it flies on
      else return rebound(m, h, 91);
    } else if (may_rebound(m, h) && m->spawn_class == kClassEffect && (m->spawn_model == 1 || m->spawn_model == 17)) {
      return rebound(m, h, 45);
    }
  }
  if (h) {
    // The impact thing is made at the hit thing's body centre.
    move_thing(m, body_centre(h));
    return impact(m, h, kind);
  }
  if (below_ground(m)) {
    // Model 4 never splashes; it leaves its impact even in water.
    if (m->model != 4 && terrain_class_bits(m->pos) == kTerrainWater) {
      if (Thing* s = thing_create(m->pos, kClassEffect, kEffectSplash)) s->owner = m->owner;
      mark_thing_for_deletion(m);
      return;
    }
    return impact(m, nullptr, kind);
  }
  if (lifetime_over(m)) impact(m, nullptr, kind);
}

// States 1 and 18: no speed change and never under the ground.
void glide(Thing* m) {
  // No speed_toward_max, so speed stays as set; the clamp keeps the missile at or above the
  // ground.
  steer(m);
  step(m);
  int32_t ground = ground_height_at(m->pos);
  if (m->pos.z < ground) m->pos.z = int16_t(ground);
}

void set_castle_spell_idle(Thing* m) { set_castle_spell_busy(m, 0); }

// One step of the lightning bolt; true when the bolt has ended.
bool lightning_step(Thing* m) {
  steer(m);
  move_by_angles(&m->pos, m->heading, uint16_t(m->pitch), m->speed);
  if (Thing* h = find_hit_thing(m)) {
    m->pos = h->pos;
    mark_thing_for_deletion(m);
    return true;
  }
  int32_t ground = ground_height_at(m->pos);
  if (m->pos.z <= ground) {
    m->pos.z = int16_t(ground);
    mark_thing_for_deletion(m);
    return true;
  }
  if (lifetime_over(m)) {
    mark_thing_for_deletion(m);
    return true;
  }
  return false;
}

constexpr int kBoltSegmentState = 14;
constexpr int kMostBoltSteps = 64;  // a lifetime set beyond the models' ends the bolt there

// A running alert counts down one a turn, copying its value to every linked segment; at 0 a second
// countdown runs; when both are 0 and the local wizard is within kAlertReach, countdown takes the
// distance and a new alert of 16 starts, the segments getting 18.
void update_alert_byte(Thing* t, const Thing* local) {
  auto chain = [t](uint8_t value) {
    int guard = kThingSlots;
    // Stops on a dead link, on coming back round to t, or after kThingSlots steps.
    for (Thing* c = live_thing(t->next_segment); c && c != t && guard-- > 0; c = live_thing(c->next_segment))
      c->alert_byte = value;
  };
  if (t->alert_byte != 0) {
    t->alert_byte = uint8_t(t->alert_byte - 1);
    chain(t->alert_byte);
  } else if (t->countdown2 != 0) {
    t->countdown2 = uint8_t(t->countdown2 - 1);
  } else {
    uint32_t d = distance_2d(t->pos, local->pos);
    if (d < uint32_t(kAlertReach)) {
      t->countdown = int16_t(d);
      t->alert_byte = 16;
      chain(18);
    }
    t->countdown2 = 0;
  }
}

}  // namespace

// --- targets ----------------------------------------------------------------------

uint32_t target_score(const Thing* m, const Thing* t, int heading_limit, int pitch_limit) {
  // Scores the thing at its body centre, so model 2 things are taken at their position.
  return score(m, body_centre(t), heading_limit, pitch_limit);
}

uint32_t target_score_flat(const Thing* m, const Thing* t, int heading_limit, int pitch_limit) {
  return score(m, t->pos, heading_limit, pitch_limit);
}

// Only sets the wanted heading and pitch; steer then applies them.
void face_target(Thing* m, const Thing* t) {
  Position c = body_centre(t);
  m->target_heading = heading_to(m->pos, c);
  m->target_pitch = int16_t(pitch_to(m->pos, c));
}

void aim_at_target(Thing* m, const Thing* t) { turn_toward_point(m, body_centre(t)); }

void turn_toward_thing(Thing* m, const Thing* t) { turn_toward_point(m, t->pos); }

// Each model searches its own lists; models not listed never choose a target. Returns 1 with
// target and wanted angles set, or 0 leaving both as they were.
int choose_missile_target(Thing* m) {
  Best best;
  bool alerts = false;
  switch (m->model) {
    case 0: case 3: case 4: case 16: case 18: case 19:
      // The reach is the sight range of the owner's params row.
      offer_class3(m, best, owner_sight(m), true);
      offer_creatures(m, best, kCone);
      alerts = true;
      break;
    case 1:
      // Mana balls and buildings not owned by the missile's owner, and only those with a non-zero
      // alert_byte.
      for (Thing* head : {game_state->mana_ball_list.get(), game_state->building_list.get()}) {
        each_in_list(head, [&](Thing* t) {
          if (t->owning_wizard != uint16_t(m->owner) && t->alert_byte != 0) best.offer(t, target_score(m, t, kCone, kCone));
        });
      }
      break;
    case 7: case 8: case 11: case 12:
      offer_class3(m, best, owner_sight(m), false);
      alerts = true;
      break;
    case 9:
      // The reach is the bolt's whole flight, max_speed times lifetime: 384 * 9 = 3456 for model
      // 9.
      offer_class3(m, best, uint32_t(int64_t(uint16_t(m->max_speed)) * uint32_t(m->max_health)), true);
      // Creatures may lie up to 512 units off in pitch for the bolt.
      offer_creatures(m, best, 512);
      break;
    case 17:
      // Any alerted mana ball, whoever owns it.
      each_in_list(game_state->mana_ball_list.get(), [&](Thing* t) {
        if (t->alert_byte != 0) best.offer(t, target_score(m, t, kCone, kCone));
      });
      break;
    default:
      return 0;
  }
  if (!best.thing) return 0;
  // A human wizard chosen by these models is warned through wizard_alert.
  if (alerts) alert_if_human(best.thing);
  m->target = thing_index(best.thing);
  face_target(m, best.thing);
  return 1;
}

// Only shots of the listed models from a live human wizard are counted. A hit counts when the
// thing struck has the same owner as the target, so striking any thing of the target's owner
// counts.
void count_missile_shot(const Thing* m, const Thing* hit, const Thing* target) {
  switch (m->model) {
    case 0: case 1: case 3: case 7: case 8: case 9: case 19: break;
    default: return;
  }
  Thing* w = owner_thing(m);
  if (!w || w->thing_class != kClassWizard || w->model != kHumanWizardModel) return;
  WizardControl* c = own_control(w);
  if (!c) return;
  c->shots_fired = c->shots_fired + 1;
  if (hit && target && hit != null_thing() && target != null_thing() && hit->owner == target->owner)
    c->shots_hit = c->shots_hit + 1;
}

// --- states -----------------------------------------------------------------------

void missile_fly(Thing* m) { fly(m, Impact::kFull); }

void missile_fireball_state(Thing* m) { fly(m, Impact::kFireball); }

// The puff is left only while the missile still exists after the turn's flight.
void missile_smoke_trail_state(Thing* m) {
  fly(m, Impact::kFull);
  if (freed(m)) return;
  if (Thing* s = thing_create(m->pos, kClassEffect, kEffectSmoke)) {
    s->owner = m->owner;
    s->flags |= kThingSilent | kNoAreaDamage;
  }
}

void missile_wizard_only_state(Thing* m) { fly(m, Impact::kWizardOnly); }

void lightning_storm_state(Thing* m) { fly(m, Impact::kStorm); }

// Ends when find_possession_target returns a thing or the lifetime runs out; the missile goes then
// even if its impact thing could not be made.
void missile_possession_state(Thing* m) {
  glide(m);
  Thing* h = find_possession_target(m);
  if (!h && !lifetime_over(m)) return;
  Thing* t = live_target(m);
  make_impact(m, m->spawn_class, m->spawn_model, m->pos);
  count_missile_shot(m, h, t);
  mark_thing_for_deletion(m);
}

// The flash and its count come first; when the spawn cannot be made the whole end, flash included,
// is tried again next turn.
void missile_possession2_state(Thing* m) {
  glide(m);
  Thing* h = find_mana_ball_hit(m);
  if (!h && !lifetime_over(m)) return;
  Thing* t = live_target(m);
  if (make_impact(m, kClassEffect, kEffectPossessionFlash, m->pos)) count_missile_shot(m, h, t);
  if (!make_impact(m, m->spawn_class, m->spawn_model, m->pos)) return;  // the end is tried again next turn
  count_missile_shot(m, h, t);
  mark_thing_for_deletion(m);
}

// Ends on its first turn; while no thing slot is free it waits and tries again each turn.
void missile_instant_state(Thing* m) {
  Thing* i = make_impact(m, m->spawn_class, m->spawn_model, m->pos);
  if (!i) return;
  i->damage = m->damage;
  mark_thing_for_deletion(m);
}

// The first turn plays one of four arrow sounds chosen by the seed's low two bits. Arrows never
// steer; any end does area damage with radius 0 at the arrow's place.
void arrow_state(Thing* m) {
  if (!(m->flags & kMissileStarted)) {
    sound_requests.play_sound_at(thing_index(m), -1, kSoundArrow + int(m->thing_seed & 3));
    m->flags |= kMissileStarted;
  }
  step(m);
  Thing* h = find_hit_thing(m);
  if (!h && !below_ground(m) && !lifetime_over(m)) return;
  if (h) move_thing(m, body_centre(h));
  damage_in_radius(m, 0, uint16_t(m->damage));
  mark_thing_for_deletion(m);
}

// A segment made with health 0 is removed on its second update, one with -1 on its first.
void bolt_segment_state(Thing* m) {
  int32_t was = m->health;
  m->health = was - 1;
  if (was < 0) mark_thing_for_deletion(m);
}

// The whole flight happens in one turn: up to kMostBoltSteps steps, then a trail of segment things
// for the drawing, then the impact at the trail's end.
void lightning_bolt_state(Thing* m) {
  m->speed = m->max_speed;
  Position start = m->pos;
  // lightning_step moves pos without move_thing, so the bolt leaves its cell first.
  unlink_thing_from_cell(m);
  int steps = 0;
  uint16_t heading = m->heading;
  int16_t pitch = m->pitch;
  while (steps < kMostBoltSteps) {
    bool ended = lightning_step(m);
    // The heading and pitch after the first step, once steer has turned, set the trail's
    // direction.
    if (++steps == 1) {
      heading = m->heading;
      pitch = m->pitch;
    }
    if (ended) break;
  }
  if (!(m->flags & kThingDeleteMark)) mark_thing_for_deletion(m);
  m->heading = heading;
  m->pitch = pitch;

  // The bolt is drawn as segments that are each seen for one turn, wandering
  // about the straight path.
  int16_t unit = int16_t(m->speed / 8);
  int16_t lift_unit = int16_t(unit / 4);
  // A quarter turn to the side of the heading, level, for the sideways wander.
  uint16_t side = uint16_t((heading + 512) & kAngleMask);
  Position base = start, point = start, last = start;
  int wander = 0;
  // Runs from 8 * steps down to 0, giving 8 * steps + 1 segments.
  for (int k = 8 * steps; k >= 0; --k) {
    last = point;
    if (Thing* s = thing_create(point, kClassMissile, 9)) {
      s->state = kBoltSegmentState;
      s->owner = m->owner;
      thing_set_animation(s, DRAW_SCALED_LIGHTNING);
      // Segments in a slot above the bolt's get health 0, those below it -1.
      s->health = thing_index(s) > thing_index(m) ? 0 : -1;
    }
    // The bound shrinks to 0 as k nears 0, so the wander is walked back toward the straight line
    // at the end.
    int limit = k / 2 < 8 ? k / 2 : 8;
    if (wander > limit) {
      wander -= 1;
    } else if (wander < -limit) {
      wander += 1;
    } else {
      m->thing_seed = seed_step(m->thing_seed);
      // seed % 157 lies in 0 to 156; dividing by 79 gives 0 or 1, so wander moves by -1 or +1.
      wander += int(m->thing_seed % 157) / 79 * 2 - 1;
    }
    move_by_angles(&base, heading, uint16_t(pitch), unit);
    point = base;
    // The same offset is used upward and sideways, at most 8 * 12 = 96 units at speed 384.
    int16_t offset = int16_t(lift_unit * wander);
    point.z = int16_t(point.z + offset);
    move_by_angles(&point, side, 0, offset);
  }

  // The hit is looked for at the bolt's final position, while the impact thing stands at the last
  // trail point.
  Thing* h = find_hit_thing(m);
  Thing* t = live_target(m);
  Thing* i = make_impact(m, m->spawn_class, m->spawn_model, last);
  count_missile_shot(m, h, t);
  if (!i) return;
  i->target = index_or_0(h);
  // A wizard able to rebound the bolt takes a quarter of the damage.
  bool quartered = h && h->thing_class == kClassWizard && may_rebound(m, h);
  i->damage = int16_t(quartered ? m->damage / 4 : int(m->damage));
}

// With a live target the shot flies at that castle; otherwise it flies to aim and leaves its
// impact where it lands.
void castle_missile_state(Thing* m) {
  if (Thing* castle = live_target(m)) {
    turn_toward_thing(m, castle);
    speed_toward_max(m);
    step(m);
    if (things_overlap(m, castle)) move_thing(m, castle->pos);
    else if (!below_ground(m) && !lifetime_over(m)) return;
    Thing* owner = owner_thing(m);
    const WizardControl* c = own_control(owner);
    // When the impact is a wizard thing and the owner still has a live castle, no thing is made.
    bool has_castle = c && live_thing(c->castle);
    // An impact that cannot be made frees the spell and ends the shot too:
    // a shot left flying would run beside the next one the free spell casts.
    if (!(m->spawn_class == kClassWizard && has_castle) && !make_owned(m, m->spawn_class, m->spawn_model, m->pos))
      set_castle_spell_idle(m);
    mark_thing_for_deletion(m);
    return;
  }
  // The first turn only checks that the launch site is free; a blocked site frees the spell and
  // ends the shot.
  if (!(m->flags & kMissileStarted)) {
    m->flags |= kMissileStarted;
    if (!castle_site_free(m->pos)) {
      set_castle_spell_idle(m);
      mark_thing_for_deletion(m);
    }
    return;
  }
  turn_toward_point(m, m->aim);
  speed_toward_max(m);
  step(m);
  bool end = below_ground(m) || lifetime_over(m);
  // A blocked site met in flight sends the shot back one step, and the shot ends there.
  if (!end && !castle_site_free(m->pos)) {
    Position back = m->pos;
    move_by_angles(&back, uint16_t(m->heading + 1024), uint16_t(m->pitch), m->speed);
    move_thing(m, back);
    end = true;
  }
  if (!end) return;
  // When the impact thing cannot be made the shot stays and the end is tried again next turn.
  if (make_owned(m, m->spawn_class, m->spawn_model, m->pos)) mark_thing_for_deletion(m);
}

// --- creators ---------------------------------------------------------------------

Thing* create_fireball(const Position& pos) { return create_missile(pos, 0); }
// Each creator passes its model number to create_missile, so the row of kModels at that index sets
// the missile's state, speed and lifetime.
Thing* create_possession_missile(const Position& pos) { return create_missile(pos, 1); }
Thing* create_crater_missile(const Position& pos) { return create_missile(pos, 2); }
Thing* create_snake_missile(const Position& pos) { return create_missile(pos, 3); }
Thing* create_volcano_missile(const Position& pos) { return create_missile(pos, 4); }
Thing* create_quake_missile(const Position& pos) { return create_missile(pos, 5); }
Thing* create_teleport_missile(const Position& pos) { return create_missile(pos, 6); }
Thing* create_rubberband_missile(const Position& pos) { return create_missile(pos, 7); }
Thing* create_stealmana_missile(const Position& pos) { return create_missile(pos, 8); }
Thing* create_lightning_bolt(const Position& pos) { return create_missile(pos, 9); }
Thing* create_castle_missile(const Position& pos) { return create_missile(pos, 10); }
Thing* create_bones_missile(const Position& pos) { return create_missile(pos, 11); }
Thing* create_lightning_storm(const Position& pos) { return create_missile(pos, 12); }
Thing* create_arrow(const Position& pos) { return create_missile(pos, 13); }
Thing* create_rock_missile(const Position& pos) { return create_missile(pos, 14); }
Thing* create_water_shot(const Position& pos) { return create_missile(pos, 15); }
Thing* create_fire_burst_missile(const Position& pos) { return create_missile(pos, 16); }
Thing* create_possession2_missile(const Position& pos) { return create_missile(pos, 17); }
Thing* create_death_blast_missile(const Position& pos) { return create_missile(pos, 18); }
Thing* create_creature_fireball(const Position& pos) { return create_missile(pos, 19); }

// --- alert markers ----------------------------------------------------------------

void update_alert_bytes() {
  // Each alert is measured from the local wizard.
  const Thing* local = local_wizard();
  for (auto& head : game_state->creature_lists) {
    each_in_list(head.get(), [&](Thing* t) {
      // A creature with health below 0 gets an alert of 250 again every turn, so it stays among
      // the things offer_creatures accepts.
      if (t->health < 0) {
        t->alert_byte = 250;
        t->countdown2 = 0;
      } else {
        update_alert_byte(t, local);
      }
    });
  }
  // Mana balls have no health check; they always take the normal countdown.
  each_in_list(game_state->mana_ball_list.get(), [&](Thing* t) { update_alert_byte(t, local); });
}

}  // namespace flight
