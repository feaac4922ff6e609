// The main menu, front-end screen 2: a 320 x 200 picture with an animated
// globe and timer; the item under the pointer is read from a second,
// invisible picture, the mask, whose pixel values are item numbers. Left
// alone for 4,800 ticks the menu runs its attract cycle.
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"
#include "flight/frontend/screen_font.h"

namespace flight {

// Items 1..11 (the mask's pixel values).
constexpr uint8_t kItemNewGame = 1, kItemName = 2, kItemLobby = 3, kItemQuit = 4, kItemFirstSlot = 5,
                  kItemLastSlot = 10, kItemContinue = 11;
constexpr uint8_t kNoItem = 255;  // the highlight of no item

struct MainMenuItem {
  void (*action)();     // or nullptr
  uint16_t list_value;  // 1..6: list row 0..5 (the save and load labels, then the slots)
};
extern const MainMenuItem main_menu_items[12];

// menu_list_mode.
constexpr uint8_t kMenuMode = 0, kSaveMode = 1, kLoadMode = 2;

// attract_flags.
constexpr uint8_t kAttractTitleRan = 0x01, kAttractHelpRan = 0x02, kAttractReplay = 0x04;
constexpr uint32_t kAttractIdleTicks = 4800;

extern uint8_t menu_item;
extern uint8_t menu_list_mode;
extern int16_t menu_last_x, menu_last_y;
extern uint8_t attract_index;
extern uint8_t attract_flags;
extern uint32_t idle_since;
extern int32_t saved_level;
extern uint8_t saved_learned_spells[24];
extern uint8_t menu_open_marker;
// 1 from start-up until a game is started from the menu (new game, continue,
// or a loaded slot): the first new game asks nothing and keeps the level.
extern uint8_t first_game_pending;

// An in-memory animation being played: its data, the frame to decode next
// and the frame counter.
struct AnimationCursor {
  const uint8_t* first = nullptr;
  const uint8_t* current = nullptr;
  uint16_t counter = 0;
};
extern AnimationCursor globe_cursor, timer_cursor;
constexpr uint16_t kGlobeFrames = 30, kTimerFrames = 3;

extern DataFileEntry main_menu_data_files[];
extern DataPointer menu_sprites, menu_sprites_end, menu_sprite_data;
extern DataPointer menu_mask;
extern DataPointer globe_data, globe_data_end, timer_data, timer_data_end;
extern DataPointer bright_table;
extern ScreenFont menu_font;

// menu_sprites rows.
constexpr int kMenuSaveLabel = 1, kMenuLoadLabel = 2, kMenuYesButton = 5, kMenuNoButton = 6, kMenuQuitPicture = 7;

// Clears the menu's state at start-up (first_game_pending stays as it is).
void main_menu_init();
void main_menu_screen();
void open_main_menu();
void close_main_menu();
void draw_menu_texts();
int menu_item_enabled(int item);
void menu_next_item();
void menu_previous_item();
int input_unchanged();
void animate_menu_pictures();
void build_bright_table();
void highlight_menu_item(const uint8_t* source, uint8_t* destination, const uint8_t* mask, const uint8_t* remap,
                         uint8_t item);
// Runs attract step 0, 1 or 2 (the replay of recording 0; without that
// recording on disk, step 0 instead); the step that ran.
uint8_t run_attract_step(uint8_t step);

void new_game_action();
void lobby_action();
void quit_action();
void continue_action();
// The prompt of the save confirmation.
void save_prompt();
// The notices after a save that failed and a load of a slot that shows a
// name but holds no game this program can load.
void save_failed_prompt();
void load_failed_prompt();

}  // namespace flight
