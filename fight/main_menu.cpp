// The main menu with its three switches, the information pages and the
// high-score entry of the menu.
#include "fight/character_data.h"
#include "fight/game_flow.h"
#include "fight/high_scores.h"
#include "fight/sound_glue.h"
#include "platform/kits/crt.h"
#include "platform/kits/gfx_kit.h"

namespace kelvar {

namespace {

// Item 1 sits at row 67 and each item is 13 rows lower, so item 7 is at 145.
int pointer_y() { return menu_item * 13 + 54; }

void draw_pointer() { gfx_transfer(0, 50, 5, 20, 35, pointer_y(), 3, 0); }

// The clean copy on page 2 over the pointer's place.
void erase_pointer() {
  int y = pointer_y();
  gfx_transfer(35, 85, y - 15, y, 35, y, 2, 0);
}

// Labels are 16-row strips of POINTER.GIF on page 3; draw_menu picks row 20 over 0 when music is
// off, 60 over 40 with the joystick, and 100 over 80 in two-player mode.
void draw_label(int first_row, int x, int y) { gfx_transfer(100, 150, first_row, first_row + 15, x, y, 3, 0); }

void draw_menu() {
  gfx_set_page(0);
  gfx_show_gif("QUEST.GIF");
  gfx_copy_page(0, 2);
  gfx_set_page(3);
  gfx_show_gif("POINTER.GIF");
  gfx_set_page(0);
  draw_label(music_off == 1 ? 20 : 0, 210, 84);
  draw_label(joystick_mode == 1 ? 60 : 40, 210, 96);
  // Mode and opponent are set here, so the game_mode that run_main_menu returns follows the menu
  // last drawn.
  if (two_player_mode == 1) {
    game_mode = 3;
    computer_opponent = 0;
    draw_label(100, 210, 108);
  } else {
    game_mode = 1;
    computer_opponent = 1;
    draw_label(80, 210, 108);
  }
  draw_pointer();
}

[[noreturn]] void quit_game() {
  stop_music_module();
  gfx_set_mode(3);
  crt::system("type kelv.txt");
  crt::exit(1);
}

}  // namespace

void show_high_score_menu_entry() {
  gfx_set_page(0);
  show_high_scores();
}

void show_info_screens() {
  // The pages show in this order; Esc on any of them ends the series, and then the screen fades
  // and mode 19 returns with its pages.
  static const char* const pages[] = {"info1.GIF", "info3.GIF", "info4.GIF", "info2.GIF"};
  gfx_set_page(0);
  gfx_set_color(0);
  gfx_fill_page();
  free_game_pages();
  gfx_set_mode(18);
  for (const char* page : pages) {
    gfx_show_gif(page);
    if (crt::getch() == 27) break;
    gfx_set_color(0);
    gfx_fill_page();
  }
  fade_palette_out(0);
  gfx_set_page(0);
  gfx_set_color(0);
  gfx_fill_page();
  gfx_set_mode(19);
  alloc_game_pages();
}

int32_t run_main_menu() {
  menu_item = 1;
  flush_keys();
  draw_menu();
  while (true) {
    // An arrow key arrives as two codes; the first matches nothing here, and only the second, 72
    // for up or 80 for down, moves the pointer, which is held to items 1 to 7.
    int key = crt::getch();
    int chosen = 0;
    if (key == 72 || key == 80) {
      erase_pointer();
      menu_item += key == 72 ? -1 : 1;
      if (menu_item < 1) menu_item = 1;
      if (menu_item > 7) menu_item = 7;
      draw_pointer();
    } else if (key == 32 || key == 13) {
      chosen = menu_item;
      mod_play_sample(4, hit_sample);
    } else if (key == 27) {
      // Esc acts as the last item and ends the program.
      chosen = 7;
    }
    switch (chosen) {
      case 1:
        gfx_set_page(0);
        gfx_set_color(0);
        gfx_fill_page();
        return game_mode;
      case 2:
        // Music is stopped and started again; play_music returns after the stop when music_off is
        // 1, so switching music off silences the menu.
        music_off = 1 - music_off;
        stop_music_module();
        play_music("test.mod");
        draw_menu();
        break;
      case 3:
        joystick_mode = 1 - joystick_mode;
        draw_menu();
        break;
      case 4:
        two_player_mode = 1 - two_player_mode;
        draw_menu();
        break;
      case 5:
        show_info_screens();
        draw_menu();
        break;
      case 6:
        show_high_score_menu_entry();
        draw_menu();
        break;
      case 7: quit_game();
      default: break;
    }
  }
}

}  // namespace kelvar
