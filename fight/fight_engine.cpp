// One round: set-up, the frame (actions, movement, keep-apart, facing, hits,
// camera, drawing) and its pacing at 45,000 microseconds.
#include "fight/fight_engine.h"

#include <algorithm>

#include "fight/character_data.h"
#include "fight/game_flow.h"
#include "fight/keyboard_timer.h"
#include "platform/kits/crt.h"
#include "platform/kits/gfx_kit.h"

namespace kelvar {

Fighter fighters[3];
SpriteDrawRecord draw_records[3];
int32_t round_state, ko_winner;
int32_t scroll_x, camera_x;
int32_t player1_score, player2_score;

namespace {

constexpr int kTableWidth = 320, kTableHeight = 200;
constexpr int kCameraReset = 999;
constexpr int kArenaLeftPage = 2, kArenaRightPage = 6, kCompositionPage = 3;
constexpr int kBarColour = 19;
// A jump takes an attack at its 8th step only; the attack starts at its own 4th.
constexpr int kJumpAttackStep = 8, kJumpAttackFirstStep = 4;

bool is_jump(int32_t action) {
  return action == kActionJumpUp || action == kActionJumpForward || action == kActionJumpBack;
}

// A sprite number of player p's table, or 0 when the player's set has no
// picture for it.
int32_t checked_sprite(int32_t p, int32_t s) {
  if (s < 0 || s >= kSprites || !sprite_sets[p].image[s]) return 0;
  return s;
}

void set_draw_record_from_frame(int32_t p) {
  const Fighter& f = fighters[p];
  int32_t s = checked_sprite(p, table_value(f.data_page, f.frame_code, kRowSprite));
  int32_t w = sprite_sets[p].width[s], h = sprite_sets[p].height[s];
  int32_t dx = table_value(f.data_page, s, 1) - 128;
  if (f.facing == 1) dx = -dx - w;
  int32_t dy = table_value(f.data_page, s, 3) - 128;
  clear_sprite_draw_record(p);
  set_sprite_draw_record(p, f.x + dx, f.y + dy + h, s, f.facing);
}

// Steps 2 to 4 of the frame for player p: the action's next frame, input,
// movement.
void advance_fighter(int32_t p) {
  Fighter& f = fighters[p];
  f.step += 1;
  f.frame_code = action_frame(f);
  if (f.frame_code == kEndCode) {
    f.action = kActionStand;
    f.step = 1;
    f.y = kGroundY;
    // A knock-out ends the round when the first fighter's action ends; that
    // fighter strikes the winner's pose, whichever it is.
    if (ko_winner == 1 || ko_winner == 2) {
      round_state = kRoundOver;
      f.action = kActionWin;
      gfx_wait_ticks(10);
    }
  }
  if (is_jump(f.action) && f.frame_code > 1) {
    // In the air only an attack, at the jump's 8th step, changes the action.
    if (f.step == kJumpAttackStep) {
      int32_t code = read_player_action(p);
      if (code >= kButton1Moves && code < kButton2Moves) f.action = kActionJumpAttack1, f.step = kJumpAttackFirstStep;
      else if (code >= kButton2Moves && code < kSpecialMoves) f.action = kActionJumpAttack2, f.step = kJumpAttackFirstStep;
    }
  } else if (f.action < kButton1Moves) {
    f.action = read_player_action(p);
    if (f.action != f.previous_action) f.step = 1;
    f.previous_action = f.action;
  }
  f.frame_code = action_frame(f);
  int32_t dx = frame_value(f, kRowForward);
  f.x += f.facing == 1 ? -dx : dx;
  f.y += frame_value(f, kRowVertical);
  f.x = std::min(f.x, scroll_x + 280);
  f.x = std::max(f.x, scroll_x + 40);
}

void apply_reaction(int32_t p, int32_t reaction) {
  if (!reaction) return;
  Fighter& f = fighters[p];
  f.action = reaction;
  f.step = 1;
  f.previous_action = reaction;
  f.frame_code = action_frame(f);
}

}  // namespace

int32_t table_value(int32_t page, int32_t x, int32_t y) {
  if (x < 0 || x >= kTableWidth || y < 0 || y >= kTableHeight) return kEndCode;
  gfx_set_page(page);
  return gfx_get_pixel(x, y);
}

int32_t action_frame(const Fighter& f) { return table_value(f.data_page, f.action, 20 + f.step); }

int32_t frame_value(const Fighter& f, int row) {
  int32_t v = table_value(f.data_page, f.frame_code, row);
  return row >= kRowForward && row <= kRowReach ? v - 128 : v;
}

void keep_apart() {
  Fighter &a = fighters[1], &b = fighters[2];
  if (a.y + b.y <= 2 * kGroundY - 30) return;  // one of them is high enough to pass over
  int32_t mid = (a.x + b.x) / 2;
  if (a.x > b.x && a.x - b.x < 22) {
    a.x = mid + 11;
    b.x = mid - 11;
  } else if (b.x > a.x && b.x - a.x < 22) {
    b.x = mid + 11;
    a.x = mid - 11;
  }
}

void set_sprite_draw_record(int32_t p, int32_t x, int32_t y, int32_t sprite, int32_t facing) {
  draw_records[p] = {x, y, sprite, facing};
}

void clear_sprite_draw_record(int32_t p) { draw_records[p] = {}; }

int32_t update_camera(int32_t v) {
  if (v == kCameraReset) camera_x = 170;
  for (int p = 1; p <= 2; ++p)
    if (draw_records[p].x - camera_x > 250) camera_x += 3;
  for (int p = 1; p <= 2; ++p)
    if (draw_records[p].x - camera_x < 60) camera_x -= 3;
  camera_x = std::clamp(camera_x, 1, 310);
  gfx_transfer(camera_x, 319, 10, 190, 0, 190, kArenaLeftPage, kCompositionPage);
  gfx_transfer(1, camera_x + 1, 10, 190, 319 - camera_x, 190, kArenaRightPage, kCompositionPage);
  return camera_x;
}

void render_frame(int32_t attack_type) {
  const int order[2][2] = {{1, 2}, {2, 1}};  // an attacking player 1 in front
  gfx_set_page(kCompositionPage);
  for (int p : order[attack_type == kNoAttack ? 0 : 1]) {
    const SpriteDrawRecord& r = draw_records[p];
    int32_t s = checked_sprite(p, r.sprite);
    if (!s) continue;
    gfx_move(r.x - camera_x, r.y);
    const SpriteSet& set = sprite_sets[p];
    if (r.facing == 1) gfx_draw_clipped_mirrored(set.image[s], set.width[s], set.height[s]);
    else gfx_draw_clipped(set.image[s], set.width[s], set.height[s]);
  }
  for (int p = 1; p <= 2; ++p) {
    if (fighters[p].projectile_active != 1 || !checked_sprite(p, kProjectileSprite)) continue;
    const SpriteSet& set = sprite_sets[p];
    gfx_move(fighters[p].projectile_x - camera_x, 120);
    if (draw_records[p].facing == 1)
      gfx_draw_clipped_mirrored(set.image[kProjectileSprite], set.width[kProjectileSprite], set.height[kProjectileSprite]);
    else
      gfx_draw_clipped(set.image[kProjectileSprite], set.width[kProjectileSprite], set.height[kProjectileSprite]);
  }
  gfx_transfer(0, 319, 19, 181, 0, 181, kCompositionPage, 0);
}

void start_fight_round(int32_t computer) {
  gfx_set_page(0);
  start_precise_timer();
  computer_opponent = computer;
  fighters[1].data_page = 1;
  fighters[2].data_page = 4;
  load_special_move_tables();
  for (int p = 1; p <= 2; ++p) {
    fighters[p].health = kStartHealth;
    gfx_set_page(fighters[p].data_page);
    gfx_set_color(kStartHealth);
    gfx_point(1, kRowSpecials);
  }
  ko_winner = kRoundOver;
  gfx_set_page(0);
  gfx_set_color(kBarColour);
  gfx_rect(2, 142, 185, 197);
  gfx_rect(177, 317, 185, 197);
  gfx_locate(0, 0);
  crt::printf("%7i\n", player2_score);
  gfx_locate(0, 32);
  crt::printf("%7i\n", player1_score);
  gfx_init_joystick(1);
  round_state = 1;
  for (int p = 1; p <= 2; ++p) {
    fighters[p].action = kActionStand;
    fighters[p].step = 1;
    fighters[p].frame_code = 1;
  }
  scroll_x = 220;
  update_camera(kCameraReset);  // scroll_x keeps 220 until the first frame's camera step
  fighters[1].facing = 1;
  fighters[2].facing = -1;
  hook_fight_keys();
  fighters[1].x = 450;
  fighters[2].x = 200;
  fighters[1].y = fighters[2].y = kGroundY;
}

void fight_frame() {
  advance_fighter(1);
  advance_fighter(2);
  keep_apart();
  Fighter &a = fighters[1], &b = fighters[2];
  if (a.y == kGroundY) a.facing = a.x > b.x ? 1 : -1;
  if (b.y == kGroundY) b.facing = a.x > b.x ? -1 : 1;
  if (a.projectile_active == 1 || b.projectile_active == 1) move_projectiles();
  if (frame_value(b, kRowAttackType) != kNoAttack || b.projectile_active) apply_reaction(1, resolve_hit(2));
  if (frame_value(a, kRowAttackType) != kNoAttack || a.projectile_active) apply_reaction(2, resolve_hit(1));
  scroll_x = update_camera(scroll_x);
  set_draw_record_from_frame(1);
  set_draw_record_from_frame(2);
  render_frame(frame_value(a, kRowAttackType));
  // Player 1's keys are read only while it can take new input; Esc is also
  // seen on every other frame, so an action that never ends (a damaged
  // table's) cannot keep the player in the round.
  if (round_state != kRoundOver) end_round_on_esc();
}

void paced_frame() {
  uint32_t start = read_precise_timer_us();
  fight_frame();
  while (read_precise_timer_us() - start < uint32_t(kFrameMicroseconds)) {
  }
}

int32_t run_fight_round(int32_t computer) {
  start_fight_round(computer);
  while (round_state != kRoundOver) paced_frame();
  gfx_set_page(0);
  fade_palette_out(0);
  gfx_set_color(0);
  gfx_fill_page();
  unhook_fight_keys();
  return ko_winner;
}

}  // namespace kelvar
