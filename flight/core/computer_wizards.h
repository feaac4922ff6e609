// Computer wizards: the decisions of class 3 model 1. Each turn the upkeep
// (hits, flight, regeneration, lost spells, evasion), the action of the
// current goal and the choice of the next goal; grudges decide whom to fight.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// Goals (WizardControl.ai_goal).
enum AiGoal : uint8_t {
  kGoalNone = 0,
  kGoalCastleUpgrade = 1,
  kGoalCastleSite = 3,
  kGoalManaBall = 6,
  kGoalAttackCastle = 7,
  kGoalAttackWizard = 8,
  kGoalAttackBalloon = 9,
  kGoalHome = 11,
  kGoalWander = 12,
  kGoalAttackCreature = 13,
};

constexpr uint16_t kGrudgeRest = 24607;
constexpr int kRechargeModels = 18;
extern const int16_t spell_recharge_times[kRechargeModels];

// The level set-up's start of the computer wizards' own generator.
constexpr uint32_t kAiRandomStart = 1;
// The next draw of that generator, 0..32767; its state is in the world, so
// snapshots and replays carry it.
int32_t ai_random();

// State handlers.
void wizard_ai_state(Thing* t);

// Every turn: grudges raised by missiles.
void wizard_missile_grudges();

// The parts of a computer wizard's turn.
void wizard_upkeep(Thing* w);
void ai_steer(Thing* w);
void wizard_choose_goal(Thing* w);
void ai_respawn_spells(Thing* w);
// A turn on which the wizard decides, by its skill.
bool ai_decision_turn(const Thing* w);

// The rungs of the goal choice: 1 (or the thing chosen) when they apply.
int ai_castle_site_found(Thing* w);  // sets the destination
int ai_castle_upgrade_wanted(Thing* w);
Thing* ai_pick_rival_castle(Thing* w);
Thing* ai_pick_rival_wizard(Thing* w);
Thing* ai_pick_rival_balloon(Thing* w);
Thing* ai_pick_mana_ball(Thing* w);
Thing* ai_pick_creature(Thing* w);

// 1 when within `near` of the target thing (or of the destination when the
// target is null): stopped there.
int ai_approach(Thing* w, const Thing* target, int32_t near, int32_t far);
void ai_hover(Thing* w, const Position& over);

// Goal actions.
void ai_goal_castle_upgrade(Thing* w);
void ai_goal_castle_site(Thing* w);
void ai_goal_mana_ball(Thing* w);
void ai_goal_attack_castle(Thing* w);
void ai_goal_attack(Thing* w);
void ai_goal_home(Thing* w);
void ai_goal_wander(Thing* w);

// The spell model to fight with, or -1 for none.
int ai_weapon(Thing* w, bool shield_test);
int ai_spell_ready(Thing* w, int model);
int ai_cast(Thing* w, int model);

}  // namespace flight
