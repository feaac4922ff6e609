// kelvar's entry and the screens around the fights: title, main menu,
// information pages, character selection, matches, the ladder and its ending.
#pragma once
#include <cstdint>

namespace kelvar {

extern int32_t game_mode;  // 1 one player against the ladder, 3 two players
extern int32_t music_off, joystick_mode, two_player_mode;
extern int32_t menu_item;          // 1..7
extern int32_t computer_opponent;  // 1 when the computer plays player 2
extern int32_t ladder_level;       // 1..8
extern int32_t opponent_pending;   // 3: load the next ladder opponent first
extern int32_t round_wins[3];      // players 1 and 2
extern int32_t round_number;
extern int32_t match_result;

int kelvar_main(int argc, char** argv);
void show_title_sequence();
int32_t run_main_menu();
void show_info_screens();
void show_high_score_menu_entry();
void select_characters_two_player();
void select_character_one_player();
void load_opponent(int32_t n);
// Fades the whole palette to black. The argument belongs to the function's
// interface; nothing reads it.
void fade_palette_out(int32_t unused);
// Frees pages 1, 2, 3, 4 and 6 (before a 640 x 480 screen) and takes them again.
void free_game_pages();
void alloc_game_pages();
// Keys still waiting in the console are read and dropped.
void flush_keys();

}  // namespace kelvar
