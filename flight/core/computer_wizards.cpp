/*
 * Runs the computer wizards one turn at a time: wizard_ai_state does upkeep (recharges, grudge
 * drift, damage, steering, regeneration), then acts on the current goal, then picks the next goal.
 * Goals are tried in a fixed priority order by the ai_castle_* and ai_pick_* tests. Each goal
 * stores its target's index together with a signature, so a slot reused by another kind of thing
 * is dropped. Spells go through ai_spell_ready and ai_cast, which start the held spell's countdown
 * and a per-model recharge. Per-player grudges rise when missiles hit (wizard_missile_grudges) and
 * drift back toward rest in upkeep; a rival becomes a target once its grudge passes a threshold
 * that falls as the rival's mana and the wizard's aggression rise.
 */
#include "flight/core/computer_wizards.h"

#include <algorithm>
#include <cstdint>

#include "flight/core/castles.h"
#include "flight/core/geometry.h"
#include "flight/core/level_setup.h"
#include "flight/core/player_wizard.h"
#include "flight/core/sound_ids.h"
#include "flight/core/sound_requests.h"
#include "flight/core/spells.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"

namespace flight {

// Recharge length for each spell model, indexed by model. set_recharge copies an entry into
// spell_recharge, and upkeep takes one off each turn. ai_cast refuses any model at or beyond
// kRechargeModels, so this table also bounds which models can be cast.
const int16_t spell_recharge_times[kRechargeModels] = {2, 1, 32, 10, 1, 0, 0, 4, 400, 0, 1, 0, 1, 0, 1, 1, 40, 600};

// One shared linear congruential sequence kept in world->ai_random, so every call by any wizard
// moves the others' later draws. The result is bits 16..30 of the state, in the range 0..32767.
int32_t ai_random() {
  world->ai_random = world->ai_random * 1103515245u + 12345u;
  return int32_t((world->ai_random >> 16) & 0x7FFF);
}

namespace {

// Set when upkeep finds the wizard destroyed.
constexpr int8_t kStateFalling = 2;
constexpr int8_t kCastleStanding = 4;
// Marks a missile whose grudge has been counted, so each hit adds grudge only once.
constexpr uint32_t kMissileGrudgeCounted = 0x2000;
// Grudges saturate here because they are stored in 16 bits.
constexpr uint16_t kGrudgeMax = 65535;
constexpr int kMinTurnStep = 1;  // so that a turn always ends on its target
// The castle-site search uses a 4 by 4 grid of these squares. Wrapping the grid index with &3
// makes it span 65536, which is the full uint16 coordinate range.
constexpr int32_t kSiteSquare = 16384;
// Each square is tried at its corner and again at this inset from the corner along both axes.
constexpr int32_t kSiteInset = 7936;
// A site is blocked by any castle of another owner within this box distance.
constexpr int32_t kSiteClearance = 12288;
constexpr int16_t kEvadeStrafe = 80;

// The level's three parameters mean 0..255; a larger word reads as 255, so
// that no decision period or turn divisor reaches 0.
int skill_of(const WizardControl& c) { return std::min<int>(c.ai_skill, 255); }
// The same 0..255 clamp as skill.
int aim_of(const WizardControl& c) { return std::min<int>(c.ai_aim, 255); }
int aggression_of(const WizardControl& c) { return std::min<int>(c.ai_aggression, 255); }

// A wizard with no parameter record of its own uses the computer-wizard row.
const ModelParams& wizard_params(const Thing* w) {
  const ModelParams* m = w->params.get();
  return m ? *m : *model_params_row(kParamsComputerWizard);
}

// Computed as class*128 + model + owner, truncated to 16 bits; for example class 3, model 2, owner
// 1 gives 387. goal_target compares it so that a target slot reused by a different thing stops
// being followed.
uint16_t signature_of(const Thing* t) { return uint16_t(t->thing_class * 128 + t->model + t->owner); }

// Only wizards that players steer: wizard class, model not above kComputerWizardModel, and their
// own control record.
bool is_player_wizard(const Thing* t) {
  return t->thing_class == kClassWizard && t->model <= kComputerWizardModel && own_control(t);
}
bool is_castle(const Thing* t) { return t->thing_class == kClassWizard && t->model == kCastleModel; }
bool is_balloon(const Thing* t) { return t->thing_class == kClassWizard && t->model == kBalloonModel; }

// Masked to 0..7 because the result indexes ai_grudge.
int player_of(const Thing* w) { return w->control->player_index & 7; }

Thing* castle_of(const Thing* w) {
  // The stored index counts only while it still names a live castle.
  Thing* k = live_thing(w->control->castle);
  return k && is_castle(k) ? k : nullptr;
}

// Null for a model out of range, or when the slot no longer names a live spell thing of that
// model.
Thing* held(const WizardControl& c, int model) {
  if (model < 0 || model >= kSpellModels) return nullptr;
  Thing* s = live_thing(c.spell_by_model[model]);
  return s && s->thing_class == kClassSpell && s->model == model ? s : nullptr;
}

bool holds(const WizardControl& c, int model) { return held(c, model) != nullptr; }
// A spell works while its countdown runs; arm starts that countdown.
bool working(const Thing* s) { return s && s->countdown != 0; }
bool recharging(const WizardControl& c, int model) { return c.spell_recharge[model] > 0; }

bool holds_working(const Thing* t, int model) {
  const WizardControl* c = own_control(t);
  return c && working(held(*c, model));
}

// Above this grudge a rival is attacked: the richer the rival and the more
// aggressive the wizard, the sooner.
int64_t attack_threshold(const WizardControl& c, const Thing* rival) {
  // For example, with rival mana_total 100000 and aggression 255 the threshold is 50000 - 10000 =
  // 40000; with aggression 0 it stays at 50000. A rival with mana_total 500000 faced by aggression
  // 255 gives 0, so any grudge passes.
  return 50000 - int64_t(rival->mana_total / 10) * aggression_of(c) / 255;
}

AiGrudge& grudge_toward(WizardControl& c, const Thing* rival) { return c.ai_grudge[player_of(rival)]; }

// Clamped to 0..65535, so a negative amount stops at 0 and a large one cannot wrap.
void raise_grudge(AiGrudge& g, int64_t by) { g.grudge = uint16_t(std::clamp<int64_t>(g.grudge + by, 0, kGrudgeMax)); }

// Holding one of the five attack spells is enough, whatever its mana or recharge.
bool armed(const WizardControl& c) {
  for (int model : {kSpellFireball, kSpellLightning, kSpellVolcano, kSpellSummon, kSpellFireStorm})
    if (holds(c, model)) return true;
  return false;
}

// A wizard that could found a castle but has none does not fight.
bool may_fight(const Thing* w) { return castle_of(w) || !holds(*w->control, kSpellCastle); }

// Aim 255 gives (0 + 20) degrees and aim 0 gives (63 + 20) = 83 degrees, both converted into angle
// units through kFullTurn.
int32_t aim_tolerance(const WizardControl& c) { return ((255 - aim_of(c)) / 4 + 20) * kFullTurn / 360; }

bool facing_within(const Thing* w, int32_t tolerance) {
  return angle_difference(w->heading, w->target_heading) <= tolerance;
}

void face(Thing* w, const Position& p) { w->target_heading = heading_to(w->pos, p); }

// A null target stores 0 for both index and signature; goals such as a castle site or wandering
// have no target.
void set_goal(Thing* w, AiGoal goal, const Thing* target) {
  w->control->ai_goal = goal;
  w->ai_goal_target() = target ? thing_index(target) : 0;
  w->ai_goal_signature() = target ? signature_of(target) : 0;
}

// The goal's target while it is still the thing it was chosen as.
Thing* goal_target(Thing* w) {
  Thing* t = live_thing(w->ai_goal_target());
  return t && signature_of(t) == w->ai_goal_signature() ? t : nullptr;
}

// Falls back to the stored destination when the goal has no target or its target is gone.
Position aim_point_of(Thing* w) {
  Thing* t = goal_target(w);
  return t ? t->pos : w->ai_destination();
}

template <class F>
void each_in(const pc::Ptr32<Thing>& head, F f) {
  // A list ends at null or at the null_thing sentinel.
  for (Thing* t = head.get(); t && t != null_thing(); t = t->next.get()) f(t);
}

// Only a strictly smaller distance replaces the current best, so ties keep the first thing
// offered.
struct Nearest {
  Thing* thing = nullptr;
  uint32_t distance = UINT32_MAX;
  void offer(Thing* t, uint32_t d) {
    if (d < distance) {
      thing = t;
      distance = d;
    }
  }
};

// Starting the countdown makes working() true until it runs out.
void arm(Thing* s) { s->countdown = s->duration; }

void set_recharge(WizardControl& c, int model) { c.spell_recharge[model] = spell_recharge_times[model]; }

// A corner of the search is free when no castle of another owner stands
// within the clearance.
bool site_clear(const Thing* w, const Position& p) {
  bool clear = true;
  // The wizard's own castles never block a site.
  each_in(game_state->wizard_list, [&](Thing* k) {
    if (is_castle(k) && k->owner != w->owner && distance_box(p, k->pos) <= kSiteClearance) clear = false;
  });
  return clear;
}

// Finds the nearest missile aimed at this wizard. Within 5120 the wizard strafes (ai_steer lets
// this die away by 4 a turn); within 1024 it also answers missile models 0 and 3 with rebound or
// else shield, and models 4 and 9 with shield.
void evade_missiles(Thing* w) {
  WizardControl& c = *w->control;
  Nearest near;
  uint16_t self = thing_index(w);
  each_in(game_state->missile_list, [&](Thing* m) {
    if (m->target == self) near.offer(m, distance_2d(w->pos, m->pos));
  });
  if (!near.thing || near.distance >= 5120) return;
  c.strafe_speed = kEvadeStrafe;
  if (near.distance >= 1024) return;
  int model = near.thing->model;
  if (model == 0 || model == 3) {
    if (ai_spell_ready(w, kSpellRebound)) ai_cast(w, kSpellRebound);
    else if (ai_spell_ready(w, kSpellShield)) ai_cast(w, kSpellShield);
  } else if (model == 4 || model == 9) {
    if (ai_spell_ready(w, kSpellShield)) ai_cast(w, kSpellShield);
  }
}

}  // namespace

// Skill 0 gives a period of 64 turns and skill 255 gives 64 - 63 = 1, so the wizard decides every
// turn. The phase is the thing's own tick_phase, so wizards decide on different turns.
bool ai_decision_turn(const Thing* w) {
  int period = 64 - skill_of(*w->control) / 4;
  return w->tick_phase % period == 0;
}

// --- the turn -------------------------------------------------------------------------

void wizard_ai_state(Thing* w) {
  WizardControl* c = own_control(w);
  if (!c) return;  // a computer wizard that no player steers does nothing
  // Upkeep runs before the goal action, so regeneration, steering and spell respawns happen every
  // turn whatever the goal.
  wizard_upkeep(w);
  switch (c->ai_goal) {
    case kGoalCastleUpgrade: ai_goal_castle_upgrade(w); break;
    case kGoalCastleSite: ai_goal_castle_site(w); break;
    case kGoalManaBall: ai_goal_mana_ball(w); break;
    case kGoalAttackCastle: ai_goal_attack_castle(w); break;
    case kGoalAttackWizard:
    case kGoalAttackBalloon:
    case kGoalAttackCreature: ai_goal_attack(w); break;
    case kGoalHome: ai_goal_home(w); break;
    case kGoalWander: ai_goal_wander(w); break;
    default: break;
  }
  // A new goal is chosen only after the old one has acted, so it first acts next turn.
  wizard_choose_goal(w);
}

void wizard_upkeep(Thing* w) {
  WizardControl& c = *w->control;
  const ModelParams& m = wizard_params(w);

  // A negative burst count is a pause after a burst of shots; it counts up to 0, and
  // ai_goal_attack fires only at 0 or above.
  if (c.ai_burst_count < 0) c.ai_burst_count += 1;
  for (auto& r : c.spell_recharge)
    if (r > 0) r -= 1;

  int aggression = aggression_of(c);
  // Each grudge drifts toward kGrudgeRest. Below rest it rises by aggression + 1 a turn; above
  // rest it falls by 256 - aggression, but not while at war. With aggression 100 that is +101
  // below and -156 above.
  for (AiGrudge& g : c.ai_grudge) {
    int32_t v = g.grudge;
    if (v < kGrudgeRest) v = std::min<int32_t>(v + aggression + 1, kGrudgeRest);
    else if (v > kGrudgeRest && g.war == 0) v = std::max<int32_t>(v - (256 - aggression), kGrudgeRest);
    g.grudge = uint16_t(v);
  }

  // Rebuilt before held() is used this turn.
  rebuild_spell_index(w);

  Thing* castle = castle_of(w);
  // Overlapping its own castle keeps the wizard protected: its pending damage is thrown away
  // instead of taken. Because 2 is set and one turn is used at once, one more protected turn
  // follows after it leaves.
  if (castle && things_overlap(w, castle)) c.protect_turns = 2;
  if (c.protect_turns != 0) {
    for (PendingDamage& d : w->pending_damage) d = PendingDamage{};
    c.protect_turns -= 1;
  } else if (wizard_take_hits(w) == 2) {
    w->state = kStateFalling;
    w->vertical_speed = 0;
    sound_requests.play_sound_at(thing_index(w), player_of(w), kSoundDeath);
    return;
  }

  ai_steer(w);

  if (c.shot_charge < 200) c.shot_charge += 1;
  w->mana = int32_t(uint32_t(w->mana) + uint32_t(w->mana_change));
  // Health may sit at -1. The upper bound is never below -1, so the clamp range stays valid even
  // when max_health is negative.
  w->health = std::clamp<int32_t>(w->health + c.health_regen, -1, std::max<int32_t>(-1, w->max_health));
  if (c.ai_countdown != 0) c.ai_countdown -= 1;

  // The new rates take effect on the next turn's addition. At home, or once after the
  // fast-regeneration flag is set, mana gains max(total/200, 1000): 2000 for a total of 400000.
  // Otherwise the gain is max(total/2000, 100): 200 for the same total.
  bool home = castle && things_overlap(w, castle);
  if (home || (w->flags & kWizardFastRegeneration)) {
    w->mana_change = std::max<int32_t>(w->mana_total / 200, 1000);
    c.health_regen = int16_t(w->max_health / 200);
    w->flags &= ~kWizardFastRegeneration;
  } else {
    w->mana_change = std::max<int32_t>(w->mana_total / 2000, 100);
    c.health_regen = int16_t(w->max_health / 500);
  }
  w->mana = std::clamp<int32_t>(w->mana, 0, std::max<int32_t>(0, w->mana_total));

  ai_respawn_spells(w);

  // Evading and healing happen only on decision turns, so skill also sets how often a wizard
  // reacts.
  if (ai_decision_turn(w)) {
    evade_missiles(w);
    if (w->health < w->max_health) ai_cast(w, kSpellHeal);
  }

  int32_t ground = ground_height_at(w->pos);
  // Keeps the wizard within its flight band above the ground under its new position.
  w->pos.z = int16_t(std::clamp<int32_t>(w->pos.z, ground + m.min_height, ground + m.max_height));
}

void ai_steer(Thing* w) {
  WizardControl& c = *w->control;
  const ModelParams& m = wizard_params(w);
  // The new position is built in the shared scratch_position and committed at once through
  // move_thing.
  Position& p = scratch_position;
  p = w->pos;
  keep_above_ground(&p, ground_height_at(p), m.min_height, m.max_height, m.sink_rate);
  move_by_angles(&p, w->heading, 0, w->speed);
  // The strafe is applied along the heading turned by 512 angle units.
  if (c.strafe_speed != 0) move_by_angles(&p, uint16_t((w->heading + 512) & kAngleMask), 0, c.strafe_speed);
  int32_t strafe = c.strafe_speed;
  c.strafe_speed = int16_t(strafe > 4 ? strafe - 4 : strafe < -4 ? strafe + 4 : 0);
  move_thing(w, p);

  // Speed moves 16 per turn toward target_speed; a smaller gap still moves a whole 16.
  w->speed = int16_t(w->speed + 16 * sign(c.target_speed - w->speed));

  int d = angle_difference(w->heading, w->target_heading);
  if (d == 0) return;
  // The divisor is 8 at skill 255 and 23 at skill 0. For a gap of 400 that gives steps of 50 and
  // 17, clamped to 1..max_turn. A step that reaches the gap snaps the heading onto the target.
  int step = d / ((255 - skill_of(c)) / 16 + 8);
  step = std::max(std::min<int>(step, m.max_turn), kMinTurnStep);
  if (step >= d) w->heading = uint16_t(w->target_heading & kAngleMask);
  else w->heading = uint16_t((w->heading + turn_direction(w->heading, w->target_heading) * step) & kAngleMask);
}

void ai_respawn_spells(Thing* w) {
  WizardControl& c = *w->control;
  // Counters fall once for each human-model wizard in the list, so they never fall when there is
  // none.
  each_in(game_state->wizard_list, [&](Thing* human) {
    if (human->thing_class != kClassWizard || human->model != kHumanWizardModel) return;
    for (int model = 0; model < kSpellModels; ++model) {
      // Only models not held and with a running respawn counter count down; reaching 0 creates the
      // spell.
      if (holds(c, model) || c.spell_respawn[model] <= 0) continue;
      c.spell_respawn[model] -= 1;
      if (c.spell_respawn[model] != 0) continue;
      int slot = -1;
      // Takes the first owned_spells entry that is zero or negative.
      for (int k = 0; k < kSpellModels && slot < 0; ++k)
        if (c.owned_spells[k] <= 0) slot = k;
      if (slot < 0) continue;  // no room to hold it: nothing is made
      Thing* s = thing_create(w->pos, kClassSpell, model);
      if (!s) continue;
      s->flags |= kThingNotDrawn;
      s->spell_carrier() = thing_index(w);
      // The spell stays unseen and is carried by the wizard.
      c.owned_spells[slot] = thing_index(s);  // usable once the next turn rebuilds the index
    }
  });
}

// --- the goal choice -------------------------------------------------------------------

void wizard_choose_goal(Thing* w) {
  // Order of priority: founding a castle and going home when under half health are checked every
  // turn; the rest only on decision turns. These are upgrade, rival castle, rival wizard, rival
  // balloon, mana ball, creature, going home to heal, and wandering.
  Thing* castle = castle_of(w);
  if (ai_castle_site_found(w)) return set_goal(w, kGoalCastleSite, nullptr);
  if (castle && w->health < w->max_health / 2) return set_goal(w, kGoalHome, castle);
  if (!ai_decision_turn(w)) return;
  if (ai_castle_upgrade_wanted(w)) return set_goal(w, kGoalCastleUpgrade, castle);
  if (Thing* t = ai_pick_rival_castle(w)) return set_goal(w, kGoalAttackCastle, t);
  if (Thing* t = ai_pick_rival_wizard(w)) return set_goal(w, kGoalAttackWizard, t);
  if (Thing* t = ai_pick_rival_balloon(w)) return set_goal(w, kGoalAttackBalloon, t);
  if (Thing* t = ai_pick_mana_ball(w)) return set_goal(w, kGoalManaBall, t);
  if (Thing* t = ai_pick_creature(w)) return set_goal(w, kGoalAttackCreature, t);
  if (castle && w->health < w->max_health) return set_goal(w, kGoalHome, castle);
  set_goal(w, kGoalWander, nullptr);
}

// Needs no castle yet, a held castle spell, and a mana_total at least the spell's. On success,
// ai_destination holds the site, with z set to the ground height.
int ai_castle_site_found(Thing* w) {
  const WizardControl& c = *w->control;
  if (castle_of(w)) return 0;
  Thing* s = held(c, kSpellCastle);
  if (!s || w->mana_total < s->mana_total) return 0;
  // The signed cast allows negative square numbers, and &3 folds them back into the grid. For
  // example, x 40000 reads as -25536, giving sx -1 and a first column of (-1)&3 = 3, whose corner
  // is at 49152.
  int sx = int16_t(w->pos.x) / kSiteSquare, sy = int16_t(w->pos.y) / kSiteSquare;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      Position corner{};
      corner.x = uint16_t(((sx + col) & 3) * kSiteSquare);
      corner.y = uint16_t(((sy + row) & 3) * kSiteSquare);
      for (int32_t inset : {0, kSiteInset}) {
        Position p = corner;
        p.x = uint16_t(p.x + inset);
        p.y = uint16_t(p.y + inset);
        p.z = int16_t(ground_height_at(p));
        if (site_clear(w, p)) {
          w->ai_destination() = p;
          return 1;
        }
      }
    }
  }
  return 0;
}

int ai_castle_upgrade_wanted(Thing* w) {
  const WizardControl& c = *w->control;
  Thing* k = castle_of(w);
  // The castle must be standing, with no rebuild countdown left.
  if (!k || k->state != kCastleStanding || k->rebuild_countdown() != 0) return 0;
  Thing* s = held(c, kSpellCastle);
  if (!s || working(s) || recharging(c, kSpellCastle)) return 0;
  // Also needs the heading within aim tolerance, since ai_spell_ready asks the same of the castle
  // spell once a castle exists.
  if (w->mana_total < s->mana_total || !facing_within(w, aim_tolerance(c))) return 0;
  return castle_can_grow(k) ? 1 : 0;
}

Thing* ai_pick_rival_castle(Thing* w) {
  WizardControl& c = *w->control;
  if (!armed(c) || !may_fight(w)) return nullptr;
  Thing* own = castle_of(w);
  int64_t own_mana = own ? int32_t(own->mana) : 0;
  // A rival castle poorer than the wizard's own castle by this margin is a target. The margin is
  // 163200 at aggression 0 and 0 at aggression 255.
  int64_t margin = 163200 - int64_t(aggression_of(c)) * 640;
  Nearest best;
  each_in(game_state->wizard_list, [&](Thing* k) {
    if (!is_castle(k) || k->owner == w->owner) return;
    bool candidate = int64_t(k->mana) + margin < own_mana;
    // A castle with a player owner is also a target when that owner's grudge passes the threshold
    // and the owner is more than 7680 away from it, not overlapping it.
    if (Thing* rival = owner_wizard(k); rival && !candidate) {
      candidate = grudge_toward(c, rival).grudge > attack_threshold(c, rival) && distance_2d(rival->pos, k->pos) > 7680 &&
                  !things_overlap(rival, k);
    }
    if (candidate) best.offer(k, distance_2d(w->pos, k->pos));
  });
  // Only the nearest candidate counts, and only within sight range.
  return best.thing && best.distance <= uint32_t(wizard_params(w).sight_range) ? best.thing : nullptr;
}

Thing* ai_pick_rival_wizard(Thing* w) {
  WizardControl& c = *w->control;
  if (!armed(c) || !may_fight(w)) return nullptr;
  int64_t margin = 8160 - int64_t(aggression_of(c)) * 32;
  Nearest best;
  Thing* at_war = nullptr;
  each_in(game_state->wizard_list, [&](Thing* r) {
    // Invisible rivals are skipped. The first rival at war is returned at once, whatever its
    // distance.
    if (at_war || !is_player_wizard(r) || r->owner == w->owner || holds_working(r, kSpellInvisibility)) return;
    const AiGrudge& g = grudge_toward(c, r);
    if (g.war != 0) {
      at_war = r;
      return;
    }
    // Here the grudge counts from the threshold itself (>=), where the other tests need more. A
    // rival still able to found a castle is also a target when it has less mana than this wizard
    // by a margin of 8160 at aggression 0 and 0 at 255.
    bool candidate = g.grudge >= attack_threshold(c, r) ||
                     (!castle_of(r) && holds(*r->control, kSpellCastle) && int64_t(r->mana) + margin < w->mana);
    if (candidate) best.offer(r, distance_2d(w->pos, r->pos));
  });
  if (at_war) return at_war;
  return best.thing && best.distance <= uint32_t(wizard_params(w).sight_range + 10) ? best.thing : nullptr;
}

Thing* ai_pick_rival_balloon(Thing* w) {
  WizardControl& c = *w->control;
  if (!armed(c)) return nullptr;
  // A balloon needs more mana than this: 2750 at aggression 0 and 200 at aggression 255.
  int64_t least = 2750 - int64_t(aggression_of(c)) * 10;
  Nearest best;
  each_in(game_state->wizard_list, [&](Thing* b) {
    if (!is_balloon(b) || b->owner == w->owner || b->mana <= least) return;
    Thing* rival = owner_wizard(b);
    if (!rival || grudge_toward(c, rival).grudge <= attack_threshold(c, rival)) return;
    // A balloon over its owner's castle is left alone.
    if (Thing* home = castle_of(rival); home && things_overlap(b, home)) return;
    best.offer(b, distance_2d(w->pos, b->pos));
  });
  return best.thing && best.distance <= uint32_t(wizard_params(w).sight_range) ? best.thing : nullptr;
}

Thing* ai_pick_mana_ball(Thing* w) {
  WizardControl& c = *w->control;
  if (!holds(c, kSpellPossession)) return nullptr;
  // While the castle spell costs less than the wizard's mana_total, no balls are chased.
  if (Thing* s = held(c, kSpellCastle); s && s->mana_total < w->mana_total) return nullptr;
  Thing* castle = castle_of(w);
  const Position& home = castle ? castle->pos : w->pos;
  Nearest best;
  each_in(game_state->mana_ball_list, [&](Thing* b) {
    Thing* owner = live_thing(b->owning_wizard);
    // Balls with no player owner are measured from the wizard.
    if (!owner || !is_player_wizard(owner)) {
      best.offer(b, distance_2d(w->pos, b->pos));
      return;
    }
    if (owner == w) return;
    if (grudge_toward(c, owner).grudge > attack_threshold(c, owner)) {
      // Balls of a rival past the grudge threshold are measured from home, the castle or else the
      // wizard.
      best.offer(b, distance_2d(home, b->pos));
      return;
    }
    // Another rival's ball is taken only unwatched and outside the castles.
    bool watched = false;
    Nearest keep;
    each_in(game_state->wizard_list, [&](Thing* t) {
      if (is_player_wizard(t) && t != w && t != owner && distance_2d(t->pos, b->pos) <= 5120) watched = true;
      if (is_castle(t)) keep.offer(t, distance_2d(t->pos, b->pos));
    });
    if (watched || (keep.thing && things_overlap(b, keep.thing))) return;
    best.offer(b, distance_2d(w->pos, b->pos));
  });
  // Unlike the rival picks, balls and creatures have no range limit.
  return best.thing;
}

Thing* ai_pick_creature(Thing* w) {
  if (!armed(*w->control)) return nullptr;
  Thing* castle = castle_of(w);
  const Position& from = castle ? castle->pos : w->pos;
  Nearest best;
  for (const auto& head : game_state->creature_lists) {
    each_in(head, [&](Thing* t) {
      // Any thing of another owner with mana left is a target, measured from the castle when there
      // is one.
      if (t->owner != w->owner && t->mana > 0) best.offer(t, distance_2d(from, t->pos));
    });
  }
  return best.thing;
}

// --- moving to the goal ----------------------------------------------------------------

int ai_approach(Thing* w, const Thing* target, int32_t near, int32_t far) {
  // speed_changed is cleared first and set only when a target speed is chosen; when the speed
  // spell is cast, the target speed is left unchanged. For the destination, only the 2D distance
  // is used.
  WizardControl& c = *w->control;
  c.speed_changed = 0;
  uint32_t d = target ? distance_3d(w->pos, target->pos) : distance_2d(w->pos, w->ai_destination());
  if (d <= uint32_t(near)) {
    c.target_speed = 0;
    c.speed_changed = 1;
    return 1;
  }
  if (d <= uint32_t(far) || !ai_spell_ready(w, kSpellSpeed)) {
    c.target_speed = w->cruise_speed();
    c.speed_changed = 1;
    return 0;
  }
  // Speed is ready whenever it is affordable, so the running check keeps it from being recast.
  if (!working(held(c, kSpellSpeed))) ai_cast(w, kSpellSpeed);
  return 0;
}

void ai_hover(Thing* w, const Position& over) {
  w->control->target_speed = 0;
  int32_t climb = wizard_params(w).sink_rate;
  climb = climb < 0 ? -climb : climb;
  // Forward motion stops, and height changes by the size of sink_rate, its direction set by the
  // sign of z minus (over.z + 512). Upkeep's clamp still bounds the height afterwards.
  w->pos.z = int16_t(w->pos.z + sign(w->pos.z - (over.z + 512)) * climb);
}

// --- goal actions ----------------------------------------------------------------------

void ai_goal_castle_upgrade(Thing* w) {
  Thing* k = goal_target(w);
  if (!k) return;
  face(w, k->pos);
  // Hovers only when close and the cast fails, for instance while recharging.
  if (ai_approach(w, k, 512, 2048) && !ai_cast(w, kSpellCastle)) ai_hover(w, k->pos);
}

void ai_goal_castle_site(Thing* w) {
  Position site = w->ai_destination();
  face(w, site);
  if (ai_approach(w, nullptr, 2048, 4096) && !ai_cast(w, kSpellCastle)) ai_hover(w, site);
}

void ai_goal_mana_ball(Thing* w) {
  Thing* b = goal_target(w);
  if (!b) return;
  face(w, b->pos);
  // Possession is cast only within 1024 of the ball.
  if (!ai_approach(w, b, 1024, 3072)) return;
  if (!ai_cast(w, kSpellPossession)) {
    ai_hover(w, b->pos);
    return;
  }
  // A cast with the heading within 28 angle units of the ball's direction passes the ball to this
  // wizard at once.
  if (angle_difference(w->heading, heading_to(w->pos, b->pos)) <= 28) b->owning_wizard = thing_index(w);
}

void ai_goal_attack_castle(Thing* w) {
  Thing* k = goal_target(w);
  if (!k) return;
  face(w, k->pos);
  // Within 2048 of the castle, shots are tried only on decision turns.
  if (!ai_approach(w, k, 2048, 3584) || !ai_decision_turn(w)) return;
  int weapon = ai_weapon(w, false);
  if (weapon < 0 || !ai_cast(w, weapon)) ai_hover(w, k->pos);
}

void ai_goal_attack(Thing* w) {
  WizardControl& c = *w->control;
  Thing* t = goal_target(w);
  if (!t) return;
  face(w, t->pos);
  if (!ai_approach(w, t, 3328, 4608)) return;
  bool cast = false;
  // No shot during a burst pause.
  if (c.ai_burst_count >= 0) {
    int weapon = ai_weapon(w, true);
    cast = weapon >= 0 && ai_spell_ready(w, weapon) && ai_cast(w, weapon);
  }
  // A shot that lands on a player wizard ends the war with it, so the grudge can then drift back.
  if (!cast) ai_hover(w, t->pos);
  else if (is_player_wizard(t)) grudge_toward(c, t).war = 0;
}

void ai_goal_home(Thing* w) {
  Thing* k = goal_target(w);
  if (!k) return;
  face(w, k->pos);
  // An attempt each turn; ai_cast does nothing unless the spell is ready.
  ai_cast(w, kSpellInvisibility);
  // A castle just lost still stands there for this turn: no home to fly to.
  if (castle_of(w)) ai_approach(w, k, 256, 2048);
  else ai_goal_wander(w);
}

void ai_goal_wander(Thing* w) {
  WizardControl& c = *w->control;
  if (ai_spell_ready(w, kSpellSpeed)) {
    ai_cast(w, kSpellSpeed);
    return;
  }
  // Leaves target_heading unchanged; only the speed is kept up.
  if (working(held(c, kSpellSpeed))) return;
  c.target_speed = w->cruise_speed();
  c.speed_changed = 1;
}

// --- spells ----------------------------------------------------------------------------

int ai_weapon(Thing* w, bool shield_test) {
  WizardControl& c = *w->control;
  int32_t quarter = w->mana_total / 4;
  // Low mana latches when mana falls under a quarter of the total. It clears at quarter + 6000, or
  // at half the total when that sum would reach the total. With a total of 40000 it latches below
  // 10000 and clears at 16000.
  if (w->mana < quarter) c.ai_low_mana = 1;
  if (c.ai_low_mana) {
    int32_t enough = quarter + 6000 < w->mana_total ? quarter + 6000 : w->mana_total / 2;
    if (w->mana >= enough) c.ai_low_mana = 0;
  }
  if (c.ai_low_mana) return -1;
  constexpr int kShieldTest = -1;
  // Tried strongest first. A held weapon that is merely unready ends the search, so that weaker
  // spells are not used in its place.
  for (int model : {int(kSpellSummon), int(kSpellVolcano), kShieldTest, int(kSpellFireStorm), int(kSpellFireball),
                    int(kSpellLightning)}) {
    if (model == kShieldTest) {
      if (!shield_test) continue;
      Thing* t = goal_target(w);
      // The target's rebound is working: with a chance of about aim/255 (random % 255 below aim),
      // only lightning is used, or nothing.
      if (t && holds_working(t, kSpellRebound) && ai_random() % 255 - aim_of(c) < 0)
        return ai_spell_ready(w, kSpellLightning) ? int(kSpellLightning) : -1;
      continue;
    }
    Thing* s = held(c, model);
    if (!s) continue;
    if (ai_spell_ready(w, model)) return model;
    if (w->mana_total >= s->mana_total && !recharging(c, model)) return -1;  // worth waiting for
  }
  return -1;
}

int ai_spell_ready(Thing* w, int model) {
  WizardControl& c = *w->control;
  Thing* s = held(c, model);
  if (!s) return 0;
  bool affordable = w->mana >= s->mana_total;
  bool idle = !recharging(c, model);
  switch (model) {
    case kSpellFireball:
    case kSpellRubberband:
    case kSpellStealMana:
    case kSpellLightning:
      // Bolt spells need no idle countdown, only no recharge.
      return idle && affordable && facing_within(w, aim_tolerance(c));
    case kSpellSpeed:
      // Speed needs only mana; callers check that it is not already working.
      return affordable;
    case kSpellPossession:
    case kSpellFireStorm:
    case kSpellVolcano:
    case kSpellSummon:
      return !working(s) && idle && affordable && facing_within(w, aim_tolerance(c));
    case kSpellShield:
    case kSpellInvisibility:
    case kSpellRebound:
      return !working(s) && idle && affordable;
    case kSpellCastle:
      // With a castle the spell grows it, so the aim and growth checks apply; founding needs only
      // mana and no recharge.
      if (Thing* k = castle_of(w))
        return !working(s) && idle && affordable && facing_within(w, aim_tolerance(c)) && castle_can_grow(k);
      return idle && affordable;
    default:
      return idle && affordable;
  }
}

int ai_cast(Thing* w, int model) {
  if (!ai_spell_ready(w, model)) return 0;
  // The left-hand flag is cleared once the spell is ready, even when a check below then refuses
  // the cast.
  w->flags &= ~kWizardLeftHandUsed;
  if (model >= kRechargeModels) return 0;
  WizardControl& c = *w->control;
  Thing* s = held(c, model);
  bool affordable = w->mana >= s->mana_total;
  int turn_off = angle_difference(w->heading, w->target_heading);
  switch (model) {
    case kSpellFireball:
    case kSpellLightning:
      // Refused during a pause or when the heading is more than 170 units off. The eighth shot in
      // a row starts a pause of (skill - 255)/8 - 1 turns counted up by upkeep: -32 at skill 0 and
      // -1 at skill 255.
      if (c.ai_burst_count < 0 || !affordable || turn_off > 170) return 0;
      set_recharge(c, model);
      w->pitch = int16_t(pitch_to(w->pos, aim_point_of(w)));
      arm(s);
      c.ai_burst_count += 1;
      if (c.ai_burst_count > 7) c.ai_burst_count = int16_t((skill_of(c) - 255) / 8 - 1);  // a pause
      return 1;
    case kSpellCastle: {
      if (working(s) || !affordable) return 0;
      // With a castle, casting arms the spell to grow it.
      if (castle_of(w)) {
        arm(s);
        set_recharge(c, model);
        return 1;
      }
      // Founding neither arms the spell nor sets a recharge. The new castle stands at the chosen
      // site and is recorded as the wizard's castle.
      Thing* k = thing_create(w->ai_destination(), kClassWizard, kCastleModel);
      if (!k) return 0;
      k->owner = w->owner;
      c.castle = thing_index(k);
      return 1;
    }
    case kSpellPossession:
    case kSpellFireStorm:
    case kSpellVolcano:
    case kSpellRubberband:
    case kSpellStealMana:
    case kSpellSummon:
      // These are refused when the heading is more than 226 units off.
      if (!affordable || turn_off > 226) return 0;
      set_recharge(c, model);
      w->pitch = int16_t(pitch_to(w->pos, aim_point_of(w)));
      arm(s);
      return 1;
    default:
      if (!affordable) return 0;
      arm(s);
      set_recharge(c, model);
      return 1;
  }
}

// --- grudges from missiles -------------------------------------------------------------

void wizard_missile_grudges() {
  // Missiles whose target is not a wizard-class thing or a mana ball stay unflagged and are looked
  // at again on each call.
  each_in(game_state->missile_list, [](Thing* m) {
    if (m->flags & kMissileGrudgeCounted) return;
    Thing* shooter = live_thing(m->owner);
    if (!shooter || shooter->thing_class != kClassWizard || !own_control(shooter)) return;
    Thing* t = live_thing(m->target);
    if (!t) return;
    int shooter_player = player_of(shooter);
    bool heavy = m->model == 3 || m->model == 4 || m->model == 11;
    bool builds = m->model == 10;
    if (t->thing_class == kClassWizard) {
      // Flagged before the victim checks, so a missile is never looked at twice.
      m->flags |= kMissileGrudgeCounted;
      Thing* victim = owner_wizard(t);
      if (!victim) return;
      WizardControl& vc = *victim->control;
      AiGrudge& g = vc.ai_grudge[shooter_player];
      if (is_castle(t)) {
        // Hits on a castle add 5000 for missile models 3, 4 and 11, nothing for model 10, and 1000
        // otherwise. The victim goes to war when the grudge passes a threshold built like
        // attack_threshold, but from the shooter's mana.
        raise_grudge(g, heavy ? 5000 : builds ? 0 : 1000);
        if (g.grudge > 50000 - int64_t(aggression_of(vc)) * (shooter->mana_total / 10) / 255) g.war = 1;
      } else {
        // Hits on a wizard or balloon add 3000, nothing or 500 in the same way.
        raise_grudge(g, heavy ? 3000 : builds ? 0 : 500);
      }
    } else if (m->model == 1 && t->thing_class == kClassEffect && t->model == kManaBallModel) {
      m->flags |= kMissileGrudgeCounted;
      Thing* victim = live_thing(t->owning_wizard);
      if (!victim || !is_player_wizard(victim)) return;
      // A model 1 missile at a player's mana ball adds a quarter of the ball's mana; a ball of
      // 8000 adds 2000.
      raise_grudge(victim->control->ai_grudge[shooter_player], t->mana / 4);
    }
  });
}

}  // namespace flight
