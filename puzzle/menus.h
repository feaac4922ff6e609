// Menus and dialogs: main, options, puzzles, load, save, help, quit, and the
// exit, final and interlude screens.
#pragma once
#include <cstdint>

namespace ztxb {

struct PlayState;

void black_out_palette();
void save_palette_and_black_out(uint8_t* buffer);
void restore_palette(const uint8_t* buffer);
void highlight_menu_row(int row, int first_entry, int row_count);
void wait_key_or_click(int timeout);
int main_menu(PlayState& play);
void options_menu();
int puzzles_menu(PlayState& play);
int load_menu(PlayState& play);
void save_menu();
void help_menu(PlayState& play);
int quit_menu(PlayState& play);
void read_save_names(uint8_t* names);
// False, with the old file whole, when it could not be written.
bool write_save_names(const uint8_t* names);
// The current game into slot 1 .. 5 and the names that list it, as one unit:
// false, with the old game and names whole, when they could not be written.
bool write_save_slot(int slot, const uint8_t* names);
// Finishes or undoes a slot's save that a crash cut short; at start-up and
// before the names are read.
void recover_save_slots();
void draw_save_names(const uint8_t* names);
void highlight_save_slot(int row);
// The name typed into record `slot` of `names`; its length, 0 when abandoned.
int edit_save_name(int slot, uint8_t* names);
void redraw_level_panel();
void show_help_pages();
void show_exit_screens();
void show_final_screen();
void demo_interlude();
// A message in the game's own glyphs over the middle of the screen, until a
// key, a click or five seconds.
void show_message_box(const char* text);

}  // namespace ztxb
