/*
 * Creates wizard things, runs their living, falling and dead states each turn, and turns a level's
 * results into percentages. Each wizard Thing points at a WizardControl record that holds its
 * buttons, spells, castle, tether and AI fields. player_wizard_state reads the buttons, settles
 * pending damage, then fly_wizard builds the next position in scratch_position, which
 * slide_past_obstacle adjusts before move_thing commits it. Health below zero sets the falling
 * state; landing drops the spells, makes a grave and sets the dead state, from which a wizard that
 * is not the human model and has a castle comes back through respawn_player_wizard. While a wizard
 * lives, owned_spells holds thing indices; while it is dead, it holds model numbers, and
 * respawn_spells and drop_spells convert between the two.
 */
#include "flight/core/player_wizard.h"

#include <algorithm>
#include <cstring>

#include "flight/core/animation_table.h"
#include "flight/core/buildings.h"
#include "flight/core/castles.h"
#include "flight/core/data_files.h"
#include "flight/core/geometry.h"
#include "flight/core/input_state.h"
#include "flight/core/level_setup.h"
#include "flight/core/player_input.h"
#include "flight/core/sound_ids.h"
#include "flight/core/sound_requests.h"
#include "flight/core/spells.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"

namespace flight {

// Flight tuning shared by every wizard: speed_step is added to target_speed per turn a speed
// button is held, and push_decay is added against the push direction each turn.
int32_t speed_step = 16, min_target_speed = -80, max_target_speed = 80, push_decay = -4;
// Strafe counterparts: strafe_step per turn a strafe button is held, strafe_decay toward zero on
// each turn neither is held.
int32_t strafe_step = 16, min_strafe_speed = -80, max_strafe_speed = 80, strafe_decay = -4;

namespace {

constexpr int kMessageDeath = 54;
// Slots of pending_damage: 0 holds ordinary hits, 3 a mana drain and 4 a latch; wizard_take_hits
// settles them in the order latch, drain, hit.
constexpr int32_t kDamageShield = 0;
constexpr int kDamageMana = 3;
constexpr int kDamageLatch = 4;

// Alive has a human and a computer value, so a respawn picks the one that matches the player's
// computer flag.
enum WizardState : int8_t { kHumanAlive = 0, kComputerAlive = 1, kFalling = 2, kDead = 3 };

// Compared by record address, so only the wizard whose control is the local player's own record
// counts.
bool is_local_wizard(const Thing* w) { return w->control.get() == &local_player().wizard_control; }

int player_of(const Thing* w) { return w->control->player_index; }

void sound_at(const Thing* t, int id) { sound_requests.play_sound_at(thing_index(t), player_of(t), id); }

// Index 0 and anything outside 1..kThingSlots-1 give null, so 0 means no thing in every index
// field read through this.
Thing* thing_or_null(int32_t index) { return index > 0 && index < kThingSlots ? thing_at(index) : nullptr; }

// A spell thing this wizard holds in the slot, mutable.
Thing* held_spell(WizardControl& c, int slot) { return const_cast<Thing*>(spell_in_slot(c, slot)); }

// The class check keeps a stale index whose slot now holds some other thing from passing as a
// spell.
Thing* spell_of_model(WizardControl& c, int model) {
  Thing* s = thing_or_null(c.spell_by_model[model]);
  return s && s->thing_class == kClassSpell ? s : nullptr;
}

// For example, start level 3 stamps footprints of kinds 0, 1 and 2 and leaves castle_level at 2;
// callers pass only levels above 0.
void lay_starting_castle(Thing* w, int level) {
  // The level file allows up to 255; the castle has levels up to the top one
  // only, so a higher start is taken as the top.
  level = std::min(level, kCastleLevels);
  WizardControl& c = *w->control;
  Thing* castle = thing_create(w->pos, kClassWizard, kCastleModel);
  // With no free thing there is no castle and c.castle keeps its old value.
  if (!castle) return;
  castle->owner = w->owner;
  c.castle = thing_index(castle);
  sound_at(w, kSoundCrash);
  for (int l = 0; l < level; ++l) {
    // The footprint routine takes a thing with the corner, the level as its
    // building kind and the owner.
    Thing plan{};
    plan.pos = castle->aim;
    plan.kind = uint8_t(l);
    plan.owner = castle->owner;
    stamp_footprint(&plan);
  }
  castle->castle_level() = int16_t(level - 1);
  set_building_box(castle, level - 1);
  castle_capacity(castle);
  // The castle starts full: mana equals mana_total, held to 0..320000.
  castle->mana = std::clamp<int32_t>(castle->mana_total, 0, 320000);
}

// Turns each model number left by drop_spells back into a newly created spell thing carried by the
// wizard; an entry that is no model, or whose creation fails, becomes 0 (no spell). Bonus spells
// get their flag back from bonus_spells, with no castle mana needed.
void respawn_spells(Thing* w) {
  WizardControl& c = *w->control;
  for (auto& entry : c.owned_spells) {
    int32_t model = entry;
    if (model < 0 || model >= kSpellModels) {  // no spell, or nothing a create row makes
      entry = 0;
      continue;
    }
    Thing* s = thing_create(w->pos, kClassSpell, model);
    if (!s) {
      entry = 0;
      continue;
    }
    entry = thing_index(s);
    s->spell_carrier() = thing_index(w);
    s->flags |= kThingNotDrawn;
    if (c.bonus_spells[model]) {
      s->flags |= kSpellBonus;
      s->castle_mana_needed() = 0;
      s->animation = DRAW_SCALED_BONUS_SPELL;
    }
  }
}

}  // namespace

// A slot counts only if it is in range, names a thing index from 1 to kThingSlots-1, and that
// thing is still a spell of a known model.
const Thing* spell_in_slot(const WizardControl& c, int slot) {
  if (slot < 0 || slot >= kSpellModels) return nullptr;
  int32_t index = c.owned_spells[slot];
  if (index <= 0 || index >= kThingSlots) return nullptr;
  const Thing* s = thing_at(index);
  return s->thing_class == kClassSpell && s->model < kSpellModels ? s : nullptr;
}

// --- creators -------------------------------------------------------------------

namespace {

// The wizard owns itself (owner is its own index) and starts linked into the cell at pos with full
// health.
Thing* create_wizard(const Position& pos, int model, int state, int params_row) {
  Thing* t = thing_alloc();
  if (!t) return nullptr;
  t->state = int8_t(state);
  t->thing_class = kClassWizard;
  t->model = uint8_t(model);
  t->max_health = 10000;
  t->max_speed = 80;
  t->params = model_params_row(params_row);
  t->damage_mask = 29;
  t->owner = int16_t(thing_index(t));
  link_thing_to_cell(t, pos);
  thing_set_animation(t, DRAW_SCALED_FLYER1);
  thing_full_health(t);
  return t;
}

}  // namespace

Thing* create_player_wizard(const Position& pos) { return create_wizard(pos, 0, kHumanAlive, kParamsPlayerWizard); }

Thing* create_computer_wizard(const Position& pos) {
  return create_wizard(pos, 1, kComputerAlive, kParamsComputerWizard);
}

// Only records the start position, held to the eight slots by player & 7; no thing is made.
Thing* create_player_start(const Position& pos, int player) {
  world->player_starts[player & 7] = pos;
  return nullptr;
}

void respawn_player_wizard(PlayerRecord* p, Thing* e) {
  rebuild_free_things();
  int index = p->player_index & 7;
  Position at = world->player_starts[index];
  // Every start is placed 256 above the ground under it.
  at.z = int16_t(ground_height_at(at) + 256);
  bool computer = p->computer_player != 0;
  // A dead wizard thing is reused: it is shown again and moved to its castle if it has one,
  // otherwise to the start.
  bool is_new = e == nullptr || e == null_thing();
  Thing* w;
  if (is_new) {
    w = thing_create(at, kClassWizard, computer ? 1 : 0);
    if (!w) return;  // no free thing: no wizard this time; the command may come again
  } else {
    w = e;
    w->state = computer ? kComputerAlive : kHumanAlive;
    w->flags &= ~kThingHidden;
    if (Thing* castle = thing_or_null(p->wizard_control.castle)) at = castle->pos;
    move_thing(w, at);
  }

  WizardControl& c = p->wizard_control;
  w->control = &c;
  c.player_index = int16_t(index);
  // For the first 100 turns, pending damage is cleared instead of taken, since player_wizard_state
  // only calls wizard_take_hits when protect_turns is 0.
  c.protect_turns = 100;
  c.ai_countdown = 2000;
  c.target_speed = 0;
  c.push_heading = 0;
  c.push_pitch = 0;
  c.push_speed = 0;
  c.strafe_speed = 0;

  // Spells are created before the index is rebuilt, so spell_by_model sees the new things.
  respawn_spells(w);

  // First spawn only: the start tick, the animation, the AI values from the level and a starting
  // castle, which needs the castle spell in spell_by_model, hence the rebuild just before.
  if (is_new) {
    c.start_tick = int32_t(tick_count);
    thing_set_animation(w, uint16_t(index == 0 ? DRAW_SCALED_FLYER1 : 272 + index));
    rebuild_spell_index(w);
    if (computer) {
      const LevelPlayerStart& start = world->level.player_starts[index];
      c.ai_aggression = start.ai_values[0].value;
      c.ai_skill = start.ai_values[1].value;
      c.ai_aim = start.ai_values[2].value;
      int level = world->level.start_castle_level[index];
      if (c.spell_by_model[kSpellCastle] != 0 && level > 0) lay_starting_castle(w, level);
    }
    c.creatures_killed = 0;
  }

  p->wizard = thing_index(w);
  // The local player's own wizard is created with kThingNotDrawn.
  if (&p->wizard_control == &local_player().wizard_control) w->flags |= kThingNotDrawn;

  // The strong cheat gives 1000000 health and mana, otherwise 10000 and 1000; both start full.
  int32_t strength = p->cheat_value == kStrongWizardCheat ? 1000000 : 0;
  w->max_health = strength ? strength : 10000;
  w->mana_total = strength ? strength : 1000;
  w->health = w->max_health;
  w->mana = w->mana_total;
  c.base_mana = w->mana_total;

  // On the reuse path this is the first rebuild after respawn_spells; the castle's spell cost is
  // then set from the new spells.
  rebuild_spell_index(w);
  if (Thing* castle = thing_or_null(c.castle)) set_castle_spell_cost(castle);

  // Every other wizard model up to the computer one with a different owner and a control record of
  // its own has its grudge against this player's slot set.
  for (int i = 1; i < kThingSlots; ++i) {
    Thing* other = thing_at(i);
    bool rival = other->thing_class == kClassWizard && other->model <= kComputerWizardModel && other->owner != w->owner;
    if (other == w || !rival) continue;
    if (other->control.get() != default_wizard_control.get()) other->control->ai_grudge[index].grudge = 40927;
  }
  c.tether_thing = 0;
  c.tether_turns = 0;
  if (w->model == kComputerWizardModel) {
    c.ai_goal = 0;
    for (auto& g : c.ai_grudge) g.grudge = 24607;
    c.ai_player_base = int16_t(index * 4);
  }
  // Both distances go back above the 1536 that play_ambient_sounds tests, so the fire and village
  // loops stop until a thing notes a closer distance.
  c.loop5_distance = 2048;
  c.loop31_distance = 2048;
  c.music_alert = 0;
  std::memset(c.ai_bytes, 16, sizeof c.ai_bytes);
  // -1 empties the recycle stack.
  world->recycle_top = -1;
  if (&p->wizard_control == &local_player().wizard_control) game_state->speed_mode = 0;
}

// --- the living wizard --------------------------------------------------------------

void rebuild_spell_index(Thing* w) {
  WizardControl& c = *w->control;
  // Cleared first so a spell no longer held leaves no index behind; when two slots hold the same
  // model, the later slot wins.
  for (auto& s : c.spell_by_model) s = 0;
  for (auto& entry : c.owned_spells) {
    Thing* s = thing_or_null(entry);
    if (s && s->thing_class == kClassSpell && s->model < kSpellModels) c.spell_by_model[s->model] = int16_t(entry);
  }
}

void player_wizard_state(Thing* w) {
  WizardControl& c = *w->control;
  bool paused = game_paused();
  if (!paused) rebuild_spell_index(w);
  w->max_speed = int16_t(max_target_speed);
  Thing* castle = thing_or_null(c.castle);
  // False while paused, which also skips the castle protection below.
  bool in_castle = !paused && castle && things_overlap(w, castle);
  apply_wizard_buttons(w);
  // In its own castle, an ordinary hit on the wizard is passed to the castle (added to any hit it
  // already has, with the wizard's attacker as owner). Setting protect_turns to 2 then makes the
  // branch below clear the wizard's own damage, so it takes none there and stays protected for one
  // more turn after leaving.
  if (in_castle) {
    PendingDamage& hit = w->pending_damage[kDamageShield];
    if (hit.owner != 0) {
      PendingDamage& k = castle->pending_damage[kDamageShield];
      if (k.owner != 0) k.amount = k.amount + hit.amount;
      else k.amount = hit.amount;
      k.owner = hit.owner;
    }
    c.protect_turns = 2;
  }
  if (!paused) {
    if (c.protect_turns == 0) {
      wizard_take_hits(w);
    } else {
      for (PendingDamage& d : w->pending_damage) d = PendingDamage{};
      c.protect_turns -= 1;
    }
    // Shot charge rises by one per unpaused turn up to 200.
    if (c.shot_charge < 200) c.shot_charge += 1;
  }
  // Flight runs even when paused.
  fly_wizard(w);
  // Death skips regeneration this turn; the falling state takes over from the next.
  if (w->health < 0) {
    w->state = kFalling;
    w->vertical_speed = 0;
    sound_at(w, kSoundDeath);
    return;
  }
  if (paused) return;
  // mana_change was set at the end of the previous turn, so the rate applied here lags one turn.
  // Health regeneration waits while regen_delay, set to 16 by each hit, counts down.
  w->mana = w->mana + w->mana_change;
  if (c.regen_delay != 0) c.regen_delay -= 1;
  else w->health = w->health + c.health_regen;
  // Mana is held to 0..mana_total and health to -1..max_health; a negative total still leaves a
  // valid range.
  w->mana = std::clamp<int32_t>(w->mana, 0, std::max<int32_t>(0, w->mana_total));
  w->health = std::clamp<int32_t>(w->health, -1, std::max<int32_t>(-1, w->max_health));
  if (c.ai_countdown != 0) c.ai_countdown -= 1;
  if (c.aggression_marker != 0) c.aggression_marker -= 1;
  // For example, mana_total 1000 gives 1000 mana per turn in the castle or with fast regeneration,
  // and 100 otherwise; max_health 10000 gives 40 or 5 health. Fast regeneration lasts one turn,
  // since its flag is cleared here.
  if (in_castle || (w->flags & kWizardFastRegeneration)) {
    w->mana_change = std::max<int32_t>(w->mana_total / 200, 1000);
    c.health_regen = int16_t(w->max_health / 250);
    w->flags &= ~kWizardFastRegeneration;
  } else {
    w->mana_change = std::max<int32_t>(w->mana_total / 2000, 100);
    c.health_regen = int16_t(w->max_health / 2000);
  }
}

void apply_wizard_buttons(Thing* w) {
  WizardControl& c = *w->control;
  uint32_t b = c.buttons;
  c.speed_changed = 0;
  int d = 0;
  // Slower is tested last, so it wins when both are held; for example, target 72 plus step 16 is
  // held to 80.
  if ((b & kButtonFaster) && c.target_speed < max_target_speed) d = 1;
  if ((b & kButtonSlower) && c.target_speed > min_target_speed) d = -1;
  if (d != 0) {
    c.target_speed = int16_t(std::clamp<int32_t>(c.target_speed + d * speed_step, min_target_speed, max_target_speed));
    c.speed_changed = 1;
  }
  int s = 0;
  if (b & kButtonStrafeLeft) s = -1;
  if (b & kButtonStrafeRight) s = 1;
  int32_t strafe = c.strafe_speed;
  // With no strafe button, strafe decays toward 0 and stops at 0 instead of crossing it: 10 goes
  // to 6, then 2; then -2 changes sign, so it becomes 0. Right wins over left when both are held.
  if (s == 0) {
    int32_t next = strafe + sign(strafe) * strafe_decay;
    strafe = sign(next) != sign(strafe) ? 0 : next;
  } else {
    strafe += s * strafe_step;
  }
  c.strafe_speed = int16_t(std::clamp<int32_t>(strafe, min_strafe_speed, max_strafe_speed));

  // An empty or invalid hand passes null_thing, on which use_spell_hand returns at once.
  Thing* left = held_spell(c, c.left_hand);
  use_spell_hand(w, left ? left : null_thing(), kWizardLeftHandUsed, kButtonLeftSpell);
  Thing* right = held_spell(c, c.right_hand);
  use_spell_hand(w, right ? right : null_thing(), kWizardRightHandUsed, kButtonRightSpell);
}

// Casting needs the hand's button held and the wizard's mana at least the spell's mana_total. It
// starts the spell's countdown, marks which hand cast, and ends invisibility. A castle spell still
// counting down only sounds the buzzer for its player. A speed spell cancels the other one's
// countdown before the mana test, so the cancellation happens even if the cast then fails.
void use_spell_hand(Thing* w, Thing* s, uint32_t hand_flag, uint32_t button) {
  if (s == null_thing() || !(w->control->buttons & button)) return;
  WizardControl& c = *w->control;
  auto arm = [&] {
    if (w->mana < s->mana_total) return;
    s->countdown = s->duration;
    w->flags = (w->flags & ~(kWizardLeftHandUsed | kWizardRightHandUsed)) | hand_flag;
    w->flags &= ~kThingHidden;  // casting ends invisibility
  };
  if (s->model == kSpellCastle) {
    if (s->countdown != 0) {
      sound_requests.play_sound_at(0, player_of(w), kSoundBuzzer);
      return;
    }
  } else if (s->model == kSpellSpeed || s->model == kSpellReverseSpeed) {
    // The two speed spells end each other.
    Thing* other = spell_of_model(c, s->model == kSpellSpeed ? kSpellReverseSpeed : kSpellSpeed);
    if (other && other->countdown != 0) other->countdown = 0;
  }
  arm();
}

namespace {

// The sounds of a wizard's flight, after its move: for the local wizard the
// loops of what it flies over and near (water or land, a fire, a village) and
// the level of the action music; for every wizard, now and then, a mutter.
void play_ambient_sounds(Thing* w) {
  WizardControl& c = *w->control;
  if (is_local_wizard(w)) {
    int player = player_of(w);
    // Each turn exactly one of the over-water and over-land loops is requested and the other
    // stopped.
    if (terrain_class_bits(w->pos) == 1) {
      sound_requests.play_sound_at(0, player, kSoundOverWater);
      sound_requests.stop_local_loop_sound(0, player, kSoundOverLand);
    } else {
      sound_requests.play_sound_at(0, player, kSoundOverLand);
      sound_requests.stop_local_loop_sound(0, player, kSoundOverWater);
    }
    // loop5_distance is lowered by note_loop_sound_5_distance; once used, it is reset to 2048, so
    // the loop keeps playing only while a near thing reports again each turn.
    if (c.loop5_distance < 1536) {
      sound_requests.play_sound_at(0, player, kSoundNearFire);
      c.loop5_distance = 2048;
    } else {
      sound_requests.stop_local_loop_sound(0, player, kSoundNearFire);
    }
    if (c.loop31_distance < 1536) {
      sound_requests.play_sound_at(0, player, kSoundNearVillage);
      c.loop31_distance = 2048;
    } else {
      sound_requests.stop_local_loop_sound(0, player, kSoundNearVillage);
    }
    // wizard_alert sets music_alert to 100, so the music uses two channels for 100 turns after the
    // wizard is hurt.
    if (c.music_alert > 0) {
      c.music_alert -= 1;
      sound_requests.music_fade_channels(2);
    } else {
      sound_requests.music_fade_channels(1);
    }
  }

  // On every 64th tick_phase the seed steps, and a seed divisible by 11 makes a mutter.
  if (w->tick_phase % 64 == 0) {
    w->thing_seed = seed_step(w->thing_seed);
    if (w->thing_seed % 11 == 0) sound_at(w, kSoundMutter);
  }
}

}  // namespace

// The move is built in scratch_position and committed only if slide_past_obstacle accepts it, so a
// rejected turn leaves the wizard in place.
void fly_wizard(Thing* w) {
  WizardControl& c = *w->control;
  const ModelParams& m = *w->params;
  Position& p = scratch_position;
  p = w->pos;
  // Steering feeds the accumulators, so it sets a turn rate: an accumulator of 40 turns the
  // heading by 5 each turn.
  c.heading_accumulator = int16_t(c.heading_accumulator + c.steer_x);
  c.pitch_accumulator = int16_t(c.pitch_accumulator + c.steer_y);
  w->heading = uint16_t((w->heading + c.heading_accumulator / 8) & kAngleMask);

  // Speed moves 16 per turn in the direction of target_speed.
  w->speed = int16_t(w->speed + sign(c.target_speed - w->speed) * 16);

  int32_t ground = ground_height_at(p);
  int32_t max_height = m.max_height;
  // r measures height above the model's ceiling: with max_height 1000, a height of 500 above
  // ground gives -512, held to -256 (full climb), a height of 1000 gives 0 (no climb), and 1125
  // gives 128 (a descent at half the pitch).
  int32_t r = max_height != 0 ? (int32_t(p.z) - ground - max_height) * 1024 / max_height : 0;
  r = std::clamp<int32_t>(r, -256, 256);
  int32_t pitch = c.pitch_accumulator & kAngleMask;
  w->pitch = int16_t(pitch);  // the nose the wizard aims and shoots along
  // A pitch above 1024 is read as negative, giving a signed nose angle.
  int32_t a = pitch > 1024 ? pitch - kFullTurn : pitch;
  int32_t speed = w->speed;
  int32_t flight = c.flight_pitch;
  // When speed and pitch have opposite signs the nose climbs, scaled by r; with the same signs,
  // the raw accumulator is used; at zero speed above the ceiling the wizard sinks 8 per turn;
  // otherwise the last flight pitch stays.
  if ((speed < 0 && a > 0) || (speed > 0 && a < 0)) {
    flight = -r * a / 256;  // climbing: full near the ground, none at the ceiling, down above it
  } else if ((speed < 0 && a < 0) || (speed > 0 && a > 0)) {
    flight = c.pitch_accumulator;
  } else if (speed == 0 && p.z > ground + max_height) {
    p.z = int16_t(p.z - 8);
  }
  c.flight_pitch = int16_t(flight & kAngleMask);

  move_by_angles(&p, w->heading, uint16_t(c.flight_pitch), w->speed);
  // Strafe moves flat, at 512 angle units from the heading.
  if (c.strafe_speed != 0) move_by_angles(&p, uint16_t((w->heading + 512) & kAngleMask), 0, c.strafe_speed);

  // A push is capped at 128 and loses 4 per turn toward zero; anything within ±3 stops, so 80 runs
  // 76, 72 and so on down to 4 and then 0.
  if (c.push_speed != 0) {
    if (c.push_speed > 128) c.push_speed = 128;
    move_by_angles(&p, c.push_heading, 0, c.push_speed);
    int32_t next = c.push_speed + sign(c.push_speed) * push_decay;
    c.push_speed = int16_t(next > -4 && next < 4 ? 0 : next);
  }

  // Nudges apply once and are then cleared; x and y wrap as 16-bit values.
  p.x = uint16_t(p.x + c.nudge_x);
  p.y = uint16_t(p.y + c.nudge_y);
  p.z = int16_t(p.z + c.nudge_z);
  c.nudge_x = c.nudge_y = c.nudge_z = 0;

  // The tether is released at 5120 away, when the held thing dies, or after 1000 turns, but the
  // pull still runs this turn. The pull is capped at h = 1.5 × max_speed: with max_speed 80, h is
  // 120 and per is 8, so being 1000 beyond tether_distance gives 125, held to 120.
  if (Thing* t = thing_or_null(c.tether_thing)) {
    uint32_t d = distance_3d(w->pos, t->pos);
    if (d >= 5120 || t->health < 0 || c.tether_turns == 1000) {
      c.tether_thing = 0;
      c.tether_turns = 0;
    }
    int32_t h = w->max_speed * 3 / 2;
    int32_t per = h > 0 && h <= 1024 ? 1024 / h : 1;
    int32_t k = (int32_t(d) - c.tether_distance) / per;
    k = std::clamp<int32_t>(k, -h, h);
    uint16_t toward = heading_to(w->pos, t->pos);
    w->heading = uint16_t((w->heading + turn_toward(w->heading, toward, 0, 130)) & kAngleMask);
    move_by_angles(&p, toward, uint16_t(w->pitch & kAngleMask), int16_t(k));
    c.tether_turns += 1;
  }

  if (slide_past_obstacle(w)) move_thing(w, p);

  play_ambient_sounds(w);
}

int slide_past_obstacle(Thing* w) {
  Position& p = scratch_position;
  const ModelParams& m = *w->params;
  int ok = 1;
  // Only a position with terrain class bits 0x100 is replaced. The two quarter directions on
  // either side of the heading are tried, each with the distance projected onto it: heading 700
  // tries 512 with d*324/512, then 1024 with d*188/512. The first one that lands elsewhere is
  // used; if neither does, the result is 0 and the move is dropped.
  if (terrain_class_bits(p) == 0x100) {
    uint16_t h = heading_to(w->pos, p);
    uint16_t pitch = pitch_to(w->pos, p);
    uint32_t d = distance_3d(w->pos, p);
    uint16_t q = uint16_t((h / 512) * 512);
    ok = 0;
    for (uint16_t quarter : {q, uint16_t((q + 512) & kAngleMask)}) {
      Position tried = w->pos;
      int32_t along = int32_t(d) * (512 - angle_difference(h, quarter)) / 512;
      move_by_angles(&tried, quarter, pitch, int16_t(along));
      if (terrain_class_bits(tried) != 0x100) {
        p = tried;
        ok = 1;
        break;
      }
    }
  }
  // The floor at min_height above the ground applies whatever the terrain test gave.
  int32_t low = ground_height_at(p) + m.min_height;
  if (p.z < low) p.z = int16_t(low);
  return ok;
}

// --- hits and death ------------------------------------------------------------------

void wizard_alert(Thing* t) {
  // Things that share the default control record are skipped, so the shared record is never
  // written.
  if (t->control.get() == default_wizard_control.get()) return;
  t->control->music_alert = 100;
}

void set_local_palette_effect(Thing* t, int effect) {
  if (t->control.get() == default_wizard_control.get()) return;
  // Only the low three bits of the player indices are compared.
  if ((uint16_t(t->control->player_index) & 7) == (uint16_t(world->local_player) & 7))
    game_state->palette_effect = uint8_t(effect);
}

namespace {

// Keeps the smallest distance to the local wizard seen since play_ambient_sounds last reset the
// field; the distance is returned either way.
int32_t note_distance(Thing* t, pc::I32 WizardControl::*field) {
  Thing* w = local_wizard();
  int32_t d = int32_t(distance_3d(t->pos, w->pos));
  WizardControl& c = *w->control;
  if (d <= (c.*field)) c.*field = d;
  return d;
}

}  // namespace

int32_t note_loop_sound_5_distance(Thing* t) { return note_distance(t, &WizardControl::loop5_distance); }
int32_t note_loop_sound_31_distance(Thing* t) { return note_distance(t, &WizardControl::loop31_distance); }

// Returns 2 when the wizard is already dead or this hit kills it, 1 after an ordinary hit, and 0
// otherwise; a latch or a drain alone also returns 0.
int wizard_take_hits(Thing* w) {
  WizardControl& c = *w->control;
  if (w->health < 0) return 2;
  PendingDamage& latch = w->pending_damage[kDamageLatch];
  if (latch.owner != 0) {
    // Only a thing with a control record of its own holds a tether: a latch
    // a saved game names from any other thing would write through none, or
    // through the record every other thing shares.
    Thing* l = thing_or_null(latch.owner);
    if (WizardControl* lc = own_control(l)) {
      // The latching thing holds this wizard for 200 turns at its present distance, held to
      // 1024..3072.
      lc->tether_thing = thing_index(w);
      lc->tether_turns = 200;
      lc->tether_distance = std::clamp<int32_t>(int32_t(distance_3d(w->pos, l->pos)), 1024, 3072);
    }
    latch.owner = 0;
    c.hit_flash = 4;
    c.regen_delay = 16;
    wizard_alert(w);
  }
  PendingDamage& drain = w->pending_damage[kDamageMana];
  if (drain.owner != 0) {
    Thing* k = thing_or_null(drain.owner);
    // The drained mana goes to the drainer only if it is a wizard, but is taken from this wizard
    // either way.
    if (k && k->thing_class == kClassWizard) k->mana = k->mana + drain.amount;
    w->mana = w->mana - drain.amount;
    c.hit_flash = 4;
    c.regen_delay = 16;
    wizard_alert(w);
    drain.owner = 0;
  }
  PendingDamage& hit = w->pending_damage[kDamageShield];
  if (hit.owner == 0) return 0;
  int32_t damage = hit.amount;
  // A shield is used up by one hit and quarters it, with the quarter also taken from mana: a hit
  // of 400 costs 100 health and 100 mana.
  if (w->flags & kWizardShield) {
    damage /= 4;
    w->mana = w->mana - damage;
    w->flags &= ~kWizardShield;
  }
  w->health = w->health - damage;
  if (Thing* a = thing_or_null(hit.owner); a && a->thing_class != 0) {
    c.push_heading = heading_to(a->pos, w->pos);
    c.push_pitch = int16_t(pitch_to(a->pos, w->pos));
    // The push runs away from the attacker at damage/10, capped at 80: a hit of 400 pushes at 40.
    c.push_speed = int16_t(std::clamp<int32_t>(damage / 10, 0, 80));
  }
  set_local_palette_effect(w, 2);
  c.hit_flash = 4;
  c.regen_delay = 16;
  sound_at(w, kSoundHit);
  if (w->health < 0) {
    // On a killing hit the attacker is kept as killer, and the pending hit stays until
    // land_dead_wizard clears all pending damage.
    w->killer = uint16_t(hit.owner);
    return 2;
  }
  wizard_alert(w);
  hit.owner = 0;
  return 1;
}

namespace {

// Each entry becomes its spell's model number, or -1 for no valid spell, and the bonus flag is
// remembered for respawn_spells. Each spell is left visible within ±256 of the wizard in x and y,
// with health from 200 to 289, taken from the wizard's seed.
void drop_spells(Thing* w) {
  WizardControl& c = *w->control;
  for (auto& entry : c.owned_spells) {
    Thing* s = thing_or_null(entry);
    if (!s || s->thing_class != kClassSpell || s->model >= kSpellModels) {
      entry = -1;
      continue;
    }
    int model = s->model;
    entry = model;
    c.bonus_spells[model] = (s->flags & kSpellBonus) ? 1 : 0;
    s->flags &= ~kThingNotDrawn;
    s->state = int8_t(s->state + 1);
    Position at = w->pos;
    at.x = uint16_t(at.x + int32_t(w->thing_seed & 511) - 256);
    w->thing_seed = seed_step(w->thing_seed);
    at.y = uint16_t(at.y + int32_t(w->thing_seed & 511) - 256);
    move_thing(s, at);
    w->thing_seed = seed_step(w->thing_seed);
    s->health = int32_t(200 + w->thing_seed % 90);
  }
}

// The landing of a dead wizard, once: the kill counted, the message, the
// spells dropped and the grave made.
void land_dead_wizard(Thing* w) {
  WizardControl& c = *w->control;
  rebuild_free_things();
  Thing* killer = thing_or_null(w->killer);
  // A kill is credited only to a wizard model with a control record of its own.
  if (killer && killer->thing_class == kClassWizard && killer->model <= kComputerWizardModel &&
      killer->control.get() != default_wizard_control.get())
    killer->control->kills_of_player[player_of(w) & 7] += 1;
  // The death message goes into the dead player's slot of the local player's chat lines, shown for
  // 100 timer steps.
  ChatLine& line = local_player().chat_lines[player_of(w) & 7];
  std::memset(line.text, 0, sizeof line.text);
  std::strncpy(line.text, text_line(kMessageDeath), sizeof line.text - 1);
  line.timer = 100;

  for (PendingDamage& d : w->pending_damage) d = PendingDamage{};
  drop_spells(w);

  // Without a free thing there is no grave, but the wizard is dead all the
  // same: it goes on to wait as if the grave stood, and the landing steps
  // above never run twice.
  Thing* grave = thing_create(w->pos, kClassEffect, kGraveModel);
  w->state = kDead;
  // For example, aggression 255 waits 32 turns before respawn, and aggression 0 waits 31 × 32 + 32
  // = 1024.
  w->respawn_countdown() = int16_t(((255 - int32_t(c.ai_aggression)) / 8) * 32 + 32);
  if (grave) {
    // Mana balls the wizard owned pass to the grave.
    for (int i = 1; i < kThingSlots; ++i) {
      Thing* t = thing_at(i);
      if (t->thing_class == kClassEffect && t->model == kManaBallModel && t->owning_wizard == thing_index(w))
        t->owning_wizard = thing_index(grave);
    }
  }
  w->flags |= kThingHidden;
  // An empty stack stays empty: -1 is its bottom.
  if (world->recycle_top >= 0) world->recycle_top -= 1;
}

}  // namespace

// The fall speed is applied before it grows: 0 on the first turn, then 2 more downward per turn,
// up to 256; the wizard lands once it sits on the floor, and smoke is left at scratch_position
// each turn.
void wizard_falling_state(Thing* w) {
  fly_wizard(w);
  int32_t low = ground_height_at(w->pos) + w->params->min_height;
  int32_t z = w->pos.z + w->vertical_speed;
  w->vertical_speed = int16_t(std::clamp<int32_t>(w->vertical_speed - 2, -256, 0));
  if (z < low) z = low;
  w->pos.z = int16_t(z);
  if (Thing* smoke = thing_create(scratch_position, kClassEffect, 1)) {
    smoke->flags |= kThingSilent;
    smoke->owner = w->owner;
  }
  if (w->pos.z == low) land_dead_wizard(w);
}

void face_killer(Thing* w) {
  WizardControl& c = *w->control;
  // An out-of-range killer is read as thing index 0.
  Thing* k = thing_at(uint16_t(w->killer) < kThingSlots ? int(w->killer) : 0);
  uint16_t toward = heading_to(w->pos, k->pos);
  w->heading = uint16_t((w->heading + turn_toward(w->heading, toward, 0, 22)) & kAngleMask);
  w->pitch = 0;
  w->target_heading = toward;
  w->target_pitch = int16_t(pitch_to(w->pos, k->pos));
  // The accumulators are zeroed, so steering starts from rest after a respawn.
  c.pitch_accumulator = 0;
  c.heading_accumulator = 0;
}

void wizard_dead_state(Thing* w) {
  WizardControl& c = *w->control;
  c.push_speed = 0;
  // The human model stays dead here, turned toward its killer each turn; only other models
  // respawn.
  if (w->model == kHumanWizardModel) {
    set_local_palette_effect(w, 7);
    face_killer(w);
    return;
  }
  if (game_state->flags1 & kFlags1FirstDemo) return;  // the first demonstration runs without them
  PlayerRecord& p = world->players[player_of(w) & 7];
  // With a castle, the wizard respawns by reusing this thing when the countdown reaches 0; without
  // one, its player's joined is cleared.
  if (c.castle != 0) {
    if (w->respawn_countdown() > 0) w->respawn_countdown() -= 1;
    if (w->respawn_countdown() <= 0) respawn_player_wizard(&p, w);
  } else {
    p.joined = 0;
  }
}

// --- statistics ----------------------------------------------------------------------

void compute_level_statistics() {
  // Each result is a percentage capped at 100, and a category with a total of 0 counts as 100:
  // finding 3 of 4 placed spells gives 75. The call works in place: creatures_killed turns from a
  // count into a percentage and start_tick from a tick into the number of ticks elapsed.
  WizardControl& c = local_player().wizard_control;
  int64_t placed = 0, found = 0;
  for (int m = 0; m < kSpellModels; ++m) {
    bool holds = c.spell_by_model[m] != 0;
    if (world->stat_spells[m] > 0) {
      placed += 1;
      if (holds) found += 1;
    }
    // Every model held at the end is marked learned.
    if (holds) c.learned_spells[m] = 1;
  }
  auto percent = [](int64_t part, int64_t whole) { return int32_t(std::min<int64_t>(100, part * 100 / whole)); };
  c.stats_spells = placed ? percent(found, placed) : 100;
  int32_t creatures = world->stat_creatures;
  c.creatures_killed = creatures ? percent(c.creatures_killed, creatures) : 100;
  c.stats_accuracy = c.shots_fired ? percent(c.shots_hit, c.shots_fired) : 100;
  Thing* castle = thing_or_null(c.castle);
  // Mana counts the castle's mana plus effect_mana, against the level's total.
  int64_t mana = int64_t(castle ? int32_t(castle->mana) : 0) + c.effect_mana;
  int32_t total = game_state->level_mana;
  c.stats_mana = total ? percent(mana, total) : 100;
  // The overall figure averages mana with each category that had a total: mana 50, spells 75 and
  // accuracy 40, with no creatures, give 55.
  int64_t sum = c.stats_mana;
  int n = 1;
  if (placed) sum += c.stats_spells, ++n;
  if (creatures) sum += c.creatures_killed, ++n;
  if (c.shots_fired) sum += c.stats_accuracy, ++n;
  c.stats_overall = int32_t(sum / n);
  c.start_tick = int32_t(tick_count) - c.start_tick;
}

}  // namespace flight
