// The remaining front-end screens and the main menu's dialogs: the level
// results (screen 5), the loading of the intro text (screen 6), the
// demonstration information (screen 11), the yes/no dialog and the name
// entry.
#pragma once
#include <cstdint>

namespace flight {

void results_screen();
void load_intro_text();
void demo_info_screen();

// 1 for yes, 0 for no; the prompt routine (or none) draws the question.
int confirm_dialog(void (*prompt)());
void name_entry_dialog();
void new_game_prompt();
void quit_prompt();

}  // namespace flight
