// The player wizard (class 3 models 0 and 1): creation and respawn, the
// flight model, the buttons and hand spells, hits, death, the grave and the
// level statistics.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// Tuning of the wizard's speed and strafe.
extern int32_t speed_step, min_target_speed, max_target_speed, push_decay;
extern int32_t strafe_step, min_strafe_speed, max_strafe_speed, strafe_decay;

// Wizard flag bits (Thing.flags).
constexpr uint32_t kWizardLeftHandUsed = 0x100;
constexpr uint32_t kWizardRightHandUsed = 0x200;
constexpr uint32_t kWizardFastRegeneration = 0x1000;
constexpr uint32_t kWizardShield = 0x4000;

// The cheat value of the option "cheat" that makes a wizard a hundred times
// stronger at every respawn.
constexpr int32_t kStrongWizardCheat = 528306;

// State handlers.
void player_wizard_state(Thing* t);
void wizard_falling_state(Thing* t);
void wizard_dead_state(Thing* t);

// Creators.
Thing* create_player_wizard(const Position& pos);
Thing* create_computer_wizard(const Position& pos);

// Models 4..11: store the position as player (model - 4)'s start; make nothing.
Thing* create_player_start(const Position& pos, int player);
template <int Player>
Thing* create_player_start_n(const Position& pos) {
  return create_player_start(pos, Player);
}
void respawn_player_wizard(PlayerRecord* player, Thing* wizard);

void fly_wizard(Thing* w);
int slide_past_obstacle(Thing* w);  // 1 move allowed; adjusts scratch_position
void apply_wizard_buttons(Thing* w);
void use_spell_hand(Thing* w, Thing* spell, uint32_t hand_flag, uint32_t button);
int wizard_take_hits(Thing* w);  // 0 nothing pending, 1 hit and alive, 2 dead
void rebuild_spell_index(Thing* w);
void wizard_alert(Thing* t);
void set_local_palette_effect(Thing* t, int effect);
int32_t note_loop_sound_5_distance(Thing* t);
int32_t note_loop_sound_31_distance(Thing* t);
void face_killer(Thing* w);

// The spell thing held in a slot of owned_spells, or null when the slot is
// outside the 24, empty, holds a spell model (while dead) or names no spell.
const Thing* spell_in_slot(const WizardControl& c, int slot);

// The local player's level statistics, when a level is won.
void compute_level_statistics();

}  // namespace flight
