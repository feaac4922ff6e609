// The fight engine's records and entry point: one round of two fighters,
// driven by the data their character pictures carry.
#pragma once
#include <cstdint>

namespace kelvar {

struct Fighter {
  int32_t frame_code;
  int32_t action;
  int32_t previous_action;
  int32_t step;  // 1 = first frame
  int32_t facing;     // +1 faces smaller x (drawn mirrored), -1 larger x
  int32_t data_page;  // 1 or 4: the page holding the character's table
  int32_t health;
  int32_t y;  // ground line 175
  int32_t x;  // arena x 0..639
  int32_t input_history[4];  // newest first
  int32_t repeat_count;
  int32_t projectile_active;
  int32_t projectile_launched;
  int32_t projectile_x;
  int32_t projectile_dir;
};

extern Fighter fighters[3];  // players 1 and 2
extern int32_t player1_score, player2_score;  // never reset while the program runs

// One round; the winner 1 or 2, or -99 when Esc ended it.
int32_t run_fight_round(int32_t computer_opponent);

}  // namespace kelvar
