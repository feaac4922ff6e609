// The fight engine: one round of two fighters, driven frame by frame by the
// data their character pictures carry on the data pages (page 1 for player 1,
// page 4 for player 2), with input, the computer opponent, hits, health,
// scores, projectiles, the camera and the paced, double-buffered frame.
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

struct SpriteDrawRecord {
  int32_t x, y;    // lower-left corner in arena coordinates
  int32_t sprite;  // 0: nothing to draw
  int32_t facing;
};

// Rows of a character table.
constexpr int kRowSprite = 11, kRowForward = 12, kRowVertical = 13, kRowBody = 14, kRowReach = 15,
              kRowDefenderClass = 16, kRowAttackType = 17, kRowSpecials = 190;
constexpr int kEndCode = 254;
constexpr int kNoAttack = 8;
constexpr int kGroundY = 175;
constexpr int kStartHealth = 140;
constexpr int kActionStand = 6, kActionSpecial7 = 37, kActionWin = 90, kActionKnockedOut = 97;
// The jumps (up, up-forward, up-back), and the attacks out of a jump with
// button 2 and with button 1.
constexpr int kActionJumpUp = 1, kActionJumpForward = 4, kActionJumpBack = 8;
constexpr int kActionJumpAttack2 = 38, kActionJumpAttack1 = 39;
// Codes below the first are the moves of the direction alone; each button's
// moves are its first code plus the direction, up to the next first code.
constexpr int kButton1Moves = 10, kButton2Moves = 20, kSpecialMoves = 30;
constexpr int kProjectileSprite = 52;
constexpr int32_t kFrameMicroseconds = 45000;
constexpr int32_t kRoundOver = -99;

extern Fighter fighters[3];  // players 1 and 2
extern SpriteDrawRecord draw_records[3];
extern int32_t special_sequences[3][8][5];  // [player][sequence 1..7][code 1..4]
extern const int32_t special_actions[8];   // sequence 1..7
extern int32_t round_state, ko_winner;
extern int32_t scroll_x, camera_x;
extern int32_t cpu_script, cpu_script_step, cpu_previous_script;
extern int32_t player1_score, player2_score;  // never reset while the program runs

// One round; the winner 1 or 2, or -99 when Esc ended it.
int32_t run_fight_round(int32_t computer_opponent);
// The round's set-up, one frame of it, and one frame held to its
// 45,000 microseconds.
void start_fight_round(int32_t computer_opponent);
void fight_frame();
void paced_frame();

int32_t read_player_action(int32_t p);
// Esc held: the keyboard handler unhooked and the round over.
void end_round_on_esc();
int32_t choose_cpu_action();
int32_t resolve_hit(int32_t attacker);
void load_special_move_tables();
void move_projectiles();
int32_t update_camera(int32_t v);
void set_sprite_draw_record(int32_t p, int32_t x, int32_t y, int32_t sprite, int32_t facing);
void clear_sprite_draw_record(int32_t p);
void render_frame(int32_t attack_type);
// The keep-apart rule for fighters on or near the ground.
void keep_apart();
// A history entry for player p's input code; the special action it completes,
// or the code itself.
int32_t enter_input(int32_t p, int32_t code);

// A value of a character table: the pixel (x, y) of the page; a place off the
// table reads as the end code.
int32_t table_value(int32_t page, int32_t x, int32_t y);
// Frame code of the fighter's action at its step.
int32_t action_frame(const Fighter& f);
// The fighter's frame value in `row` (row 12 to 15: the stored value - 128).
int32_t frame_value(const Fighter& f, int row);

}  // namespace kelvar
