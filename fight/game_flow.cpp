// kelvar's entry: start-up, the title, the main loop of games with their
// matches and the ladder, the ending, and the palette fade.
#include "fight/game_flow.h"

#include <initializer_list>

#include "fight/character_data.h"
#include "fight/fight_engine.h"
#include "fight/high_scores.h"
#include "fight/sound_glue.h"
#include "platform/kits/crt.h"
#include "platform/kits/gfx_kit.h"

namespace kelvar {

int32_t game_mode;
int32_t music_off, joystick_mode, two_player_mode;
int32_t menu_item;
int32_t computer_opponent;
int32_t ladder_level;
int32_t opponent_pending;
int32_t round_wins[3];
int32_t round_number;
// The last round's result from run_fight_round; kelvar_main reads it after play_game, so a -99
// left by an abandoned round skips the high scores.
int32_t match_result;

void flush_keys() {
  while (crt::kbhit()) crt::getch();
}

void free_game_pages() {
  for (int page : {1, 2, 3, 4, 6}) gfx_free_page(page);
}

void alloc_game_pages() {
  for (int page : {1, 2, 3, 4, 6}) gfx_alloc_page(page);
}

// Each of the 64 passes lowers every nonzero DAC byte by one, then waits and writes the palette;
// VGA colour values run 0 to 63, so after the last pass every entry is black. Each wait is a
// twentieth of what gfx_measure returns.
void fade_palette_out(int32_t) {
  int32_t step = gfx_measure() / 20;
  uint8_t dac[256 * 3];
  gfx_get_dacs(0, 256, dac);
  for (int round = 0; round < 64; ++round) {
    for (uint8_t& c : dac)
      if (c) --c;
    gfx_stall(step);
    gfx_set_dacs(0, 256, dac);
  }
}

void show_title_sequence() {
  gfx_set_color(99);
  gfx_fill_page();
  gfx_set_page(0);
  gfx_show_gif("SAND3.GIF");
  fade_palette_out(0);
  play_music("TEST.MOD");
  gfx_fill_page();
  free_game_pages();
  gfx_set_mode(18);
  gfx_show_gif("TITLE.GIF");
  gfx_wait_ticks(30);
  fade_palette_out(0);
  gfx_set_color(0);
  gfx_fill_page();
  gfx_set_mode(19);
  alloc_game_pages();
}

namespace {

void show_ending() {
  gfx_set_page(0);
  gfx_set_color(0);
  gfx_fill_page();
  free_game_pages();
  gfx_set_mode(18);
  gfx_show_gif("morvoend.GIF");
  if (crt::getch() != 27) gfx_fill_page();
  gfx_fill_page();
  gfx_set_mode(19);
  alloc_game_pages();
}

// Rounds until one player has won two; false when Esc abandoned the game.
bool play_match() {
  static const char* const round_pictures[] = {"ROUND1.GIF", "ROUND2.GIF", "ROUND3.GIF"};
  round_wins[1] = round_wins[2] = 0;
  round_number = 1;
  // At most three rounds are played; a result of 1 or 2 counts a won round, and any other result
  // counts for nobody. Example: player 2 wins rounds 1 and 3 and player 1 wins round 2, so the
  // loop stops after round 3 at 2 to 1.
  while (round_number <= 3) {
    gfx_set_page(0);
    gfx_fill_page();
    gfx_show_gif(round_pictures[round_number - 1]);
    fade_palette_out(0);
    gfx_fill_page();
    gfx_show_gif("BORDER.GIF");
    match_result = run_fight_round(computer_opponent);
    if (match_result == -99) return false;
    if (match_result == 1 || match_result == 2) ++round_wins[match_result];
    if (round_wins[1] == 2 || round_wins[2] == 2) break;
    ++round_number;
  }
  return true;
}

void play_game() {
  if (game_mode == 3) {
    select_characters_two_player();
  } else {
    select_character_one_player();
    ladder_level = 1;
    load_opponent(1);
  }
  // The value 1 keeps the opponent just loaded, or the one chosen on the two-player screen, for
  // the first match; 3 makes each later pass load the opponent of the new ladder level.
  opponent_pending = 1;
  while (true) {
    if (opponent_pending == 3) load_opponent(ladder_level);
    computer_opponent = game_mode == 3 ? 0 : 1;
    if (!play_match()) return;
    // The ladder goes on only for one player who won two rounds of this match. With eight
    // characters, a win at level 8 makes ladder_level 9, which is past character_count, so the
    // ending is shown instead of a ninth match.
    if (game_mode == 3 || round_wins[1] != 2 || ladder_level >= 9) return;
    ++ladder_level;
    if (ladder_level > character_count) {
      show_ending();
      return;
    }
    opponent_pending = 3;
  }
}

}  // namespace

int kelvar_main(int, char**) {
  gfx_init();
  fighters[1].data_page = 1;
  fighters[2].data_page = 4;
  joystick_mode = 0;
  init_roster_and_pages();
  show_title_sequence();
  load_high_scores();
  while (true) {
    game_mode = run_main_menu();
    gfx_set_color(99);
    gfx_set_page(0);
    ladder_level = 1;
    play_game();
    play_music("TEST.MOD");
    if (match_result == -99) continue;
    if (game_mode == 3) show_high_scores();
    else enter_high_score(player1_score);
  }
}

}  // namespace kelvar
