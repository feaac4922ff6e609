#include "puzzle/menus.h"

#include "puzzle/play_board.h"

namespace ztxb {

void black_out_palette() {}
void save_palette_and_black_out(uint8_t* buffer) {}
void restore_palette(const uint8_t* buffer) {}
void highlight_menu_row(int row, int first_entry, int row_count) {}
void wait_key_or_click(int timeout) {}
int main_menu(PlayState& play) { return 0; }
void options_menu() {}
int puzzles_menu(PlayState& play) { return 0; }
int load_menu(PlayState& play) { return 0; }
void save_menu() {}
void help_menu(PlayState& play) {}
// Until the question is built, the answer is yes.
int quit_menu(PlayState& play) {
  play.result = kResultQuit;
  play.done = 1;
  return 1;
}
void read_save_names(uint8_t* names) {}
void write_save_names(const uint8_t* names) {}
void draw_save_names(const uint8_t* names) {}
void highlight_save_slot(int row) {}
int edit_save_name(int slot, uint8_t* names) { return 0; }
void redraw_level_panel() {}
void show_help_pages() {}
void show_exit_screens() {}
void show_final_screen() {}
void demo_interlude() {}

}  // namespace ztxb
