#include "flight/frontend/results_and_dialogs.h"

#include "flight/core/data_files.h"
#include "flight/core/world.h"
#include "flight/frontend/front_end.h"

namespace flight {

namespace {

constexpr int kLastLevel = 50;

// The intro text: the message texts of the game in English.
DataFileEntry intro_text_files[] = {
    {"data/etext.dat", &text_data, nullptr, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

}  // namespace

void load_intro_text() {
  game_state->subtitle_option = 0;
  load_data_file_table(intro_text_files);
  char* text = reinterpret_cast<char*>(text_data->get());
  split_lines(text, text ? text + intro_text_files[0].length : nullptr, text_lines, kTextLines);
  front_end_screen = kScreenSoundSetup;
}

// The results, the demonstration information and the dialogs are built with
// the rest of this file; until then the screens hand on at once, the yes/no
// dialog answers yes and the name entry keeps the names as they are.
void results_screen() { front_end_screen = game_state->level == kLastLevel ? kScreenClosingCard : kScreenMainMenu; }
void demo_info_screen() { front_end_screen = kScreenMainMenu; }
int confirm_dialog(void (*)()) { return 1; }
void name_entry_dialog() {}
void new_game_prompt() {}
void quit_prompt() {}

}  // namespace flight
