// What each fighter does next: keys or joystick turned into action codes,
// the input history with its special moves, and the computer's scripts.
#include "fight/character_data.h"
#include "fight/fight_engine.h"
#include "fight/game_flow.h"
#include "fight/keyboard_timer.h"
#include "platform/kits/crt.h"
#include "platform/kits/gfx_kit.h"

namespace kelvar {

int32_t special_sequences[3][8][5];
const int32_t special_actions[8] = {0, 30, 31, 32, 33, 34, 35, 37};
int32_t cpu_script, cpu_script_step, cpu_previous_script;

namespace {

constexpr uint8_t kScanEsc = 1, kScanF1 = 59, kScanF2 = 60;

struct PlayerKeys {
  uint8_t first, second, up, down, button1, button2;
};
// Player 1: Left, Right, Up, Down, '.', '/'. Player 2: F, G, T, V, Z, X.
constexpr PlayerKeys kKeys[3] = {{}, {75, 77, 72, 80, 52, 53}, {33, 34, 20, 47, 44, 45}};

// Script columns by distance.
constexpr int kShortScripts = 100, kMiddleScripts = 120, kLongScripts = 140, kScriptsPerRange = 19;

int32_t keyboard_direction(const Fighter& f, const PlayerKeys& k) {
  int32_t d = 0;
  // 3 is always toward the side the fighter faces, 7 away from it.
  if (key_down[k.first]) d += f.facing == 1 ? 3 : 7;
  if (key_down[k.second]) d += f.facing == 1 ? 7 : 3;
  if (key_down[k.up]) d += 1;
  if (key_down[k.down]) d += 2;
  return d > 9 ? 0 : d;
}

int32_t joystick_direction(const Fighter& f) {
  int32_t d = 0;
  int k = gfx_joystick_keys(1);
  bool left_faces = f.facing == 1;
  switch (k) {
    case 75: d += left_faces ? 3 : 7; break;
    case 77: d += left_faces ? 7 : 3; break;
    case 71: d += left_faces ? 4 : 8; break;
    case 73: d += left_faces ? 8 : 4; break;
    case 79: d += left_faces ? 5 : 9; break;
    case 81: d += left_faces ? 9 : 5; break;
    case 72: d += 1; break;
    case 80: d += 2; break;
    default: break;
  }
  return d > 9 ? 0 : d;
}

bool sequence_matches(int32_t p, int i) {
  for (int j = 1; j <= 4; ++j)
    if (special_sequences[p][i][j] != fighters[p].input_history[j - 1]) return false;
  return true;
}

}  // namespace

void load_special_move_tables() {
  for (int p = 1; p <= 2; ++p)
    for (int i = 1; i <= 7; ++i)
      for (int j = 1; j <= 4; ++j)
        special_sequences[p][i][j] = table_value(fighters[p].data_page, 4 * (i - 1) + j + 1, kRowSpecials);
}

int32_t enter_input(int32_t p, int32_t code) {
  Fighter& f = fighters[p];
  f.repeat_count += 1;
  // A held code is entered again at every 11th reading.
  if (code == f.input_history[0] && f.repeat_count <= 11) return code;
  for (int i = 3; i > 0; --i) f.input_history[i] = f.input_history[i - 1];
  f.input_history[0] = code;
  f.repeat_count = 1;
  // Player 1 takes the first sequence that matches, player 2 the last.
  int found = 0;
  for (int i = 1; i <= 7; ++i) {
    if (!sequence_matches(p, i)) continue;
    found = i;
    if (p == 1) break;
  }
  if (!found) return code;
  play_sample_slot(p == 1 ? found : 10 + found);
  return special_actions[found];
}

int32_t choose_cpu_action() {
  const int32_t page = fighters[2].data_page;
  cpu_script_step += 1;
  if (table_value(page, cpu_script, 20 + cpu_script_step) == kEndCode) {
    cpu_script = kActionStand;
    cpu_script_step = 1;
  }
  if (cpu_script < 10) {
    int32_t d = fighters[1].x - fighters[2].x;
    if (d < 0) d = -d;
    int32_t r = crt::rand() % kScriptsPerRange;
    cpu_script = (d > 150 ? kLongScripts : d > 100 ? kMiddleScripts : kShortScripts) + r;
    if (cpu_script != cpu_previous_script) cpu_script_step = 1;
    cpu_previous_script = cpu_script;
  }
  return table_value(page, cpu_script, 20 + cpu_script_step);
}

void end_round_on_esc() {
  if (!key_down[kScanEsc]) return;
  unhook_fight_keys();
  round_state = kRoundOver;
}

int32_t read_player_action(int32_t p) {
  if (p == 2 && computer_opponent == 1) return choose_cpu_action();
  Fighter& f = fighters[p];
  int32_t d, b;
  if (p == 1 && joystick_mode == 1) {
    d = joystick_direction(f);
    b = gfx_joystick_buttons(1);
    if (b != 1 && b != 2) b = 0;
  } else {
    const PlayerKeys& k = kKeys[p];
    d = keyboard_direction(f, k);
    b = key_down[k.button2] ? 2 : key_down[k.button1] ? 1 : 0;
  }
  int32_t code = 10 * b + d;
  if (code == 0) code = kActionStand;
  code = enter_input(p, code);
  if (code == kActionSpecial7) {
    // A shot still flying starts again.
    f.projectile_active = 1;
    f.projectile_launched = 0;
  }
  end_round_on_esc();
  // Test keys: F2 wins the round for the player read, at the next end of an
  // action; F1 puts player 2 at the left bound.
  if (key_down[kScanF2]) ko_winner = p;
  if (p == 2 && key_down[kScanF1]) f.x = 0;
  return code;
}

}  // namespace kelvar
