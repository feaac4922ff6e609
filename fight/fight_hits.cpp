// Hits with their reactions and damage, health, scores, the health bars, and
// the projectiles.
#include "fight/character_data.h"
#include "fight/fight_engine.h"
#include "fight/game_flow.h"
#include "fight/sound_glue.h"
#include "platform/kits/crt.h"
#include "platform/kits/gfx_kit.h"

namespace kelvar {

namespace {

// The channel mod_play_sample uses for the hit sound.
constexpr int kHitVoice = 4;

struct Reaction {
  int32_t reaction, damage;
};

// The reaction and damage of attack type `a` on defender class `k`; none
// when the attack does not touch that class.
Reaction reaction_to(int32_t a, int32_t k) {
  // Classes 5..7 count as standing and 3..4 as low; class 5 also takes attack types 1..3. For
  // example, attack 3 on class 4 gives reaction 44 with damage 10.
  bool standing = k >= 5 && k <= 7, low = k == 3 || k == 4;
  if (standing && (a == 4 || a == 5)) return {41, 5};
  if (standing && (a == 6 || a == 7)) return {40, 5};
  if (k == 5 && (a == 1 || a == 2)) return {42, 5};
  if (k == 5 && a == 3) return {43, 5};
  if (low && a == 1) return {45, 5};
  if (low && a == 2) return {44, 5};
  if (low && a == 3) return {44, 10};
  return {0, 0};
}

void print_score(int32_t p) {
  gfx_locate(0, p == 1 ? 32 : 0);
  crt::printf("%7i\n", p == 1 ? player1_score : player2_score);
}

}  // namespace

int32_t resolve_hit(int32_t a) {
  // The defender is the other player: attacker 1 gives 2, attacker 2 gives 1.
  int32_t d = 3 - a;
  Fighter &at = fighters[a], &df = fighters[d];
  int32_t reach = frame_value(at, kRowReach), body = frame_value(df, kRowBody);
  // Fighters facing the same way never touch.
  bool contact = (at.facing == -1 && df.facing == 1 && at.x + reach > df.x - body) ||
                 (at.facing == 1 && df.facing == -1 && at.x - reach < df.x + body);
  // With a projectile out, contact means only that it lies strictly within 20 of the defender's x.
  if (at.projectile_active) contact = df.x - 20 < at.projectile_x && at.projectile_x < df.x + 20;
  // A defender at y 170 or above the ground line (175) is not hit.
  if (!contact || df.y <= 170) return 0;
  int32_t k = frame_value(df, kRowDefenderClass);
  Reaction r = reaction_to(frame_value(at, kRowAttackType), k);
  if (at.projectile_active && k >= 5 && k <= 7) {
    r = {60, 20};
    at.projectile_active = 0;
  }
  if (!r.reaction) return 0;
  // Damage is doubled, and a computer player 2 scales it by (10 + ladder_level) / 5: base 5 gives
  // 10, then 20 at level 0 and 30 at level 5.
  int32_t damage = 2 * r.damage;
  if (a == 2 && computer_opponent == 1) damage = damage * (10 + ladder_level) / 5;
  // Health is read from pixel (1, 190) of the defender's data page and written back there below.
  int32_t health = table_value(df.data_page, 1, kRowSpecials) - damage;
  mod_play_sample(kHitVoice, hit_sample);
  if (health < 1) {
    health = 0;
    at.action = kActionWin;
    at.step = 1;
    df.action = kActionKnockedOut;
    df.step = 1;
    df.y = kGroundY;
    r.reaction = kActionKnockedOut;
    // ko_winner is what advance_fighter checks to end the round.
    ko_winner = a;
  }
  df.health = health;
  gfx_set_page(df.data_page);
  gfx_set_color(health);
  gfx_point(1, kRowSpecials);
  gfx_set_page(0);
  (a == 1 ? player1_score : player2_score) += 10 * damage;
  print_score(a);
  gfx_set_color(0);
  // The lost part of the bar is blacked out: player 2's bar runs from x 2 to 142, and player 1's
  // from 177 to 317.
  if (d == 2) gfx_rect(health + 1, 142, 185, 197);
  else gfx_rect(177, 317 - health, 185, 197);
  df.action = r.reaction;
  df.step = 1;
  df.previous_action = r.reaction;
  df.frame_code = action_frame(df);
  return r.reaction;
}

void move_projectiles() {
  for (int p = 1; p <= 2; ++p) {
    Fighter& f = fighters[p];
    if (f.projectile_active != 1) continue;
    if (!f.projectile_launched) {
      const Fighter& other = fighters[3 - p];
      f.projectile_launched = 1;
      // The direction is fixed at launch, 10 units per frame toward the other fighter.
      f.projectile_dir = f.x > other.x ? -10 : 10;
      f.projectile_x = f.x;
    }
    f.projectile_x += f.projectile_dir;
    if ((f.projectile_dir > 0 && f.projectile_x > scroll_x + 320) || (f.projectile_dir < 0 && f.projectile_x < scroll_x))
      f.projectile_active = 0;
  }
}

}  // namespace kelvar
