/*
 * Runs the main menu. Each call to main_menu_screen draws and presents one frame. The first call
 * opens the menu: it loads the files and keeps a clean copy of the picture in menu_picture. Every
 * frame the globe and timer animations are decoded into that copy, which is copied to the work
 * buffer with the list texts on top. The frame is then written to the screen buffer, with the
 * hovered item brightened through bright_table. menu_mask gives the item under the pointer; a
 * click runs that item's action or switches the save/load list. Unchanged input for long enough
 * runs the next attract step, and leaving closes the menu so the next call reopens it.
 */
#include "flight/frontend/main_menu.h"

#include <algorithm>
#include <cstring>

#include "flight/core/file_layer.h"
#include "flight/core/input_state.h"
#include "flight/core/recordings.h"
#include "flight/core/world.h"
#include "flight/frontend/front_end.h"
#include "flight/frontend/music.h"
#include "flight/frontend/network_session.h"
#include "flight/frontend/results_and_dialogs.h"
#include "flight/frontend/save_slots.h"
#include "flight/frontend/sound_banks.h"
#include "flight/render/flic_memory.h"
#include "flight/render/video.h"

namespace flight {

// The item under the pointer or chosen by Tab, 0 for none; look_up_item stores 0 for any mask
// value menu_item_enabled rejects.
uint8_t menu_item = 0;
// kMenuMode shows the two labels; an item's list_value of 1 or 2 switches to a list of slot names,
// where kSaveMode makes a click save.
uint8_t menu_list_mode = kMenuMode;
// The last pointer position in 320 x 200 picture pixels; -1 until the pointer first lands inside,
// and look_up_item does nothing while either is negative.
int16_t menu_last_x = -1, menu_last_y = -1;
// The next attract step to run, 0 to 2.
uint8_t attract_index = 0;
uint8_t attract_flags = 0;
uint32_t idle_since = 0;
// Level and learned spells of player 0, kept over an attract replay and put back by
// open_main_menu.
int32_t saved_level = 0;
uint8_t saved_learned_spells[24];
uint8_t menu_open_marker = 0;
// 1 until a game starts: Continue is disabled and not highlighted, the timer stays still, and New
// Game starts without asking.
uint8_t first_game_pending = 1;
AnimationCursor globe_cursor, timer_cursor;
ScreenFont menu_font;

DataPointer menu_sprites, menu_sprites_end, menu_sprite_data;
DataPointer menu_mask;
DataPointer globe_data, globe_data_end, timer_data, timer_data_end;
DataPointer bright_table;

// Loaded and freed together by load_screen_files and free_screen_files; the entry with an empty
// name ends the list.
DataFileEntry main_menu_data_files[] = {
    {"data\\screens\\mmspr.dat", &menu_sprite_data, nullptr, 0, 0},
    {"data\\screens\\mmspr.tab", &menu_sprites, &menu_sprites_end, 0, 0},
    {"data\\screens\\mmmask.dat", &menu_mask, nullptr, 0, 0},
    {"data\\screens\\sfont1.dat", &screen_font_data[1], nullptr, 0, 0},
    {"data\\screens\\sfont1.tab", &screen_font_tab[1], &screen_font_tab_end[1], 0, 0},
    {"data\\screens\\globe.dat", &globe_data, &globe_data_end, 0, 0},
    {"data\\screens\\timer.dat", &timer_data, &timer_data_end, 0, 0},
    {"*BRIGHT TABLE", &bright_table, nullptr, 256, 0},
    {"", nullptr, nullptr, 0, 0},
};

// Indexed by the mask's item number. Items without an action carry list_value: 1 and 2 pick the
// list mode, and 1 to 6 pick the slot inside a list.
const MainMenuItem main_menu_items[12] = {
    {nullptr, 0},
    {new_game_action, 0},
    {name_entry_dialog, 0},
    {lobby_action, 0},
    {quit_action, 0},
    {nullptr, 1},
    {nullptr, 2},
    {nullptr, 3},
    {nullptr, 4},
    {nullptr, 5},
    {nullptr, 6},
    {continue_action, 0},
};

namespace {

const SpriteRelocation kMenuSprites[] = {
    {&menu_sprites, &menu_sprites_end, &menu_sprite_data},
    {nullptr, nullptr, nullptr},
};

// The six list rows' text windows (x, y, width, height).
struct Window {
  int16_t x, y, width, height;
};
// One text box per save slot, in 320 x 200 picture pixels; slot i's name is centred vertically in
// box i.
constexpr Window kSlotWindows[kSaveSlots] = {
    {170, 0, 150, 36}, {161, 37, 159, 35}, {191, 73, 129, 32},
    {172, 104, 148, 27}, {186, 133, 134, 31}, {173, 165, 147, 28},
};

constexpr int kMenuMusicTrack = 4;
constexpr int kMenuSampleBank = 13;

// What input_unchanged compares.
struct IdleState {
  // Starts at -1 so that the first comparison always sees a change.
  int16_t x = -1, y = -1;
  int16_t left = 0, right = 0, middle = 0;
  uint8_t scan = 0;
};
IdleState idle_state;

// Every step that copies between these two buffers checks this first.
bool menu_files_loaded() { return menu_picture->get() && work_buffer->get(); }

// The clean picture with the texts of the list mode, in the work buffer.
void redraw_menu_picture() {
  if (!menu_files_loaded()) return;
  std::memcpy(work_buffer->get(), menu_picture->get(), kScreenPictureSize);
  draw_menu_texts();
}

// The mask holds one byte per picture pixel naming its item: the pointer at (100, 50) reads
// mask[50 * 320 + 100], that is mask[16100].
void look_up_item() {
  const uint8_t* mask = menu_mask->get();
  if (!mask || menu_last_x < 0 || menu_last_y < 0) return;
  menu_item = mask[menu_last_y * 320 + menu_last_x];
  if (!menu_item_enabled(menu_item)) menu_item = 0;
}

void reset_cursor(AnimationCursor& c, const DataPointer& data) {
  c.first = data->get();
  c.current = data->get();
  c.counter = 0;
}

// The next frame of an animation held in memory into the menu picture: the
// counter runs 1..frames, and the frame after the last is the first again.
void step_animation(AnimationCursor& c, const DataPointer& data, const DataPointer& end, uint16_t frames) {
  const uint8_t* start = data->get();
  uint8_t* picture = menu_picture->get();
  if (!start || !picture) return;
  if (!c.current) reset_cursor(c, data);  // damaged data ends where it turned bad; start again
  c.counter += 1;
  if (c.counter > frames) {
    c.counter = 1;
    c.current = c.first;
  }
  // The frame at counter 1 marks where the loop starts again: with 3 frames the counter runs 1, 2,
  // 3, 1, and the fourth call decodes from c.first.
  if (c.counter == 1) c.first = c.current;
  // The returned position is where the next call decodes from.
  c.current = flic_mem_decode_frame(c.current, end->get(), picture, kScreenPictureSize);
}

// Recording n counts only when its movie file opens and both its snapshots exist; the handle is
// closed at once.
bool recording_on_disk(int n) {
  char path[32];
  movie_path(path, sizeof path, "mvi", n);
  int32_t h = file_open(path, FILE_MODE_READ);
  if (h < 0) return false;
  file_close(h);
  return world_snapshot_exists(n) && map_snapshot_exists(n);
}

}  // namespace

void main_menu_init() {
  menu_item = 0;
  menu_list_mode = kMenuMode;
  menu_last_x = menu_last_y = -1;
  attract_index = 0;
  // Only the three attract bits are cleared; any other bits of attract_flags stay.
  attract_flags &= uint8_t(~(kAttractTitleRan | kAttractHelpRan | kAttractReplay));
  idle_since = tick_count;
  idle_state = IdleState{};
  menu_open_marker = 0;
  globe_cursor = timer_cursor = AnimationCursor{};
}

// Items 5 and 6 are always offered; 7 to 10 only inside a list; Continue only after a game has
// started; Lobby only with the network up. 0 and anything above 11 are never offered.
int menu_item_enabled(int item) {
  switch (item) {
    case kItemNewGame:
    case kItemName:
    case kItemQuit:
    case 5:
    case 6:
      return 1;
    case kItemContinue: return first_game_pending == 0;
    case kItemLobby: return net_initialised != 0;
    case 7:
    case 8:
    case 9:
    case 10: return menu_list_mode != kMenuMode;
    default: return 0;
  }
}

// Wraps from 11 to 1, skipping 0, and gives up after 12 steps.
void menu_next_item() {
  for (int n = 0; n < 12; ++n) {
    menu_item = uint8_t(menu_item + 1 > 11 ? 1 : menu_item + 1);
    if (menu_item_enabled(menu_item)) return;
  }
}

void menu_previous_item() {
  for (int n = 0; n < 12; ++n) {
    menu_item = uint8_t(menu_item <= 1 ? 11 : menu_item - 1);
    if (menu_item_enabled(menu_item)) return;
  }
}

// Returns 1 when pointer, buttons and last scan code match the last call. Otherwise it stores them
// and returns 0, so a change is reported once.
int input_unchanged() {
  IdleState now;
  now.x = pointer_x;
  now.y = pointer_y;
  now.left = left_button_down;
  now.right = right_button_down;
  now.middle = middle_button_down;
  now.scan = last_scan_code;
  if (now.x == idle_state.x && now.y == idle_state.y && now.left == idle_state.left &&
      now.right == idle_state.right && now.middle == idle_state.middle && now.scan == idle_state.scan)
    return 1;
  idle_state = now;
  return 0;
}

// Each channel is raised by 30% and capped at the 6-bit maximum 63, then matched to the nearest
// palette entry: red 40 becomes 52, red 50 becomes 63.
void build_bright_table() {
  uint8_t* table = bright_table->get();
  const uint8_t* palette = front_end_palette->get();
  if (!table || !palette) return;
  for (int i = 0; i < 256; ++i) {
    int r = palette[i * 3], g = palette[i * 3 + 1], b = palette[i * 3 + 2];
    table[i] = find_nearest_colour(palette, std::min(r + r * 30 / 100, 63), std::min(g + g * 30 / 100, 63),
                                   std::min(b + b * 30 / 100, 63));
  }
}

void highlight_menu_item(const uint8_t* source, uint8_t* destination, const uint8_t* mask, const uint8_t* remap,
                         uint8_t item) {
  if (!source || !destination) return;
  // The picture as it is, then only the item's pixels through the table,
  // found a run at a time: most of the screen is not the item's.
  std::memcpy(destination, source, kScreenPictureSize);
  if (!mask || !remap) return;
  // memchr jumps to the next pixel of the item, and the inner loop recolours that run; i then
  // resumes after the run.
  for (uint32_t i = 0; i < kScreenPictureSize;) {
    const void* at = std::memchr(mask + i, item, kScreenPictureSize - i);
    if (!at) break;
    for (i = uint32_t(static_cast<const uint8_t*>(at) - mask); i < kScreenPictureSize && mask[i] == item; ++i)
      destination[i] = remap[source[i]];
  }
}

// Draws into the work buffer, on top of the clean picture that redraw_menu_picture has just copied
// there.
void draw_menu_texts() {
  DrawIntoWorkBuffer into_picture;
  set_clip_window(0, 0, 320, 200);
  if (menu_list_mode == kMenuMode) {
    draw_sprite(358, 10, sprite_row(menu_sprites, menu_sprites_end, kMenuSaveLabel));
    draw_sprite(336, 86, sprite_row(menu_sprites, menu_sprites_end, kMenuLoadLabel));
    return;
  }
  push_text_window();
  // Full red and green with no blue in the 6-bit palette, the list's yellow.
  if (const uint8_t* palette = front_end_palette->get()) menu_font.ink = find_nearest_colour(palette, 63, 63, 0);
  const int line = screen_font_line_height(menu_font);
  for (int i = 0; i < kSaveSlots; ++i) {
    const Window& w = kSlotWindows[i];
    set_text_window(w.x, w.y, w.width, w.height);
    // A box 36 high with 10-pixel lines puts the text 13 down.
    draw_font_text(menu_font, 4, (w.height - line) / 2, save_slot_names[i]);
  }
  pop_text_window();
}

void save_prompt() {
  constexpr int kClipTop = 75, kLabelY = 8;
  set_clip_window(65, kClipTop, 189, 44);
  const SpriteRow* label = sprite_row(menu_sprites, menu_sprites_end, kMenuSaveLabel);
  draw_sprite(24, kLabelY, label);
  set_clip_window(0, 0, 320, 200);
  // The slot's name in the scroll's dark ink, below the label, however tall
  // the label is: in the list's yellow over the label it could not be read.
  const uint16_t v = menu_item < 12 ? main_menu_items[menu_item].list_value : 0;
  if (v < 1 || v > kSaveSlots) return;
  int y = 12;
  // For example, a label 20 high gives 75 + (8 + 20) / 2 + 1 = 90, less text_window.top; y is
  // never below 12.
  if (label) y = std::max(y, kClipTop + (kLabelY + label->height) / 2 + 1 - text_window.top);
  draw_scroll_text(y, save_slot_names[v - 1]);
}

void save_failed_prompt() {
  draw_scroll_text(10, "THE GAME WAS NOT SAVED:");
  draw_scroll_text(22, "THE DISK REFUSED IT");
}

void load_failed_prompt() {
  draw_scroll_text(10, "THIS GAME CANNOT");
  draw_scroll_text(22, "BE LOADED");
}

void animate_menu_pictures() {
  // Animates only on odd front-end frames and only while the main menu is the current screen.
  if (!(front_end_frame_count & 1) || front_end_screen != kScreenMainMenu) return;
  // The caller's transparency setting is put back after decoding.
  const uint8_t transparent = flic_mem_transparent;
  flic_mem_transparent = 0;
  step_animation(globe_cursor, globe_data, globe_data_end, kGlobeFrames);
  // The timer stands still until the first game has been started.
  if (first_game_pending == 0) step_animation(timer_cursor, timer_data, timer_data_end, kTimerFrames);
  flic_mem_transparent = transparent;
}

void open_main_menu() {
  flic_mem_set_output(320, 200);
  flic_mem_transparent = 0;
  // Fades to black first; the fade-in at the end comes only after the first frame has been
  // presented.
  fade_palette(nullptr, 16, 0);
  sound_load_sample_bank(kMenuSampleBank);
  music_load_bank(0);
  load_screen_files(main_menu_data_files, kMenuSprites);
  init_screen_font(menu_font, screen_font_tables[1], front_end_palette->get());
  menu_font.mode &= uint16_t(~kFontOutline);
  load_screen_picture("data\\screens\\mainmenu.dat", "data\\screens\\mainmenu.pal");
  // menu_picture keeps the picture without texts, so the animations and each frame's redraw start
  // from it.
  if (work_buffer->get() && menu_picture->get()) std::memcpy(menu_picture->get(), work_buffer->get(), kScreenPictureSize);
  // Built after the picture so that it can use the palette.
  build_bright_table();
  read_save_slot_names();
  if (menu_files_loaded()) {
    draw_menu_texts();
    std::memcpy(screen_buffer->get(), work_buffer->get(), kScreenPictureSize);
  }
  present_frame_320();
  front_end_pointer_image(kMenuPointerRow);
  if (front_end_palette->get()) fade_palette(front_end_palette->get(), 32, 0);
  reset_cursor(globe_cursor, globe_data);
  reset_cursor(timer_cursor, timer_data);
  front_end_flags |= kFrontEndScreenLoaded;
  menu_item = 0;
  front_end_buttons &= uint16_t(~(kLeftPressed | kRightPressed));
  menu_open_marker = 1;
  idle_since = tick_count;
  input_idle_reset();
  music_play_track(kMenuMusicTrack);
  // Back from an attract replay: the level and spells saved by run_attract_step return, and the
  // playback flags are cleared.
  if (attract_flags & kAttractReplay) {
    game_state->level = int16_t(saved_level);
    std::memcpy(world->players[0].wizard_control.learned_spells, saved_learned_spells, 24);
    attract_flags &= uint8_t(~kAttractReplay);
    game_state->flags0 &= uint8_t(~(kFlags0Playback | kFlags0Roll));
  }
}

void close_main_menu() {
  // The results screen is not blanked.
  if (front_end_screen != kScreenResults) front_end_blank_screen();
  release_screen_font(1);
  menu_font = ScreenFont{};  // its glyphs go with the files
  free_screen_files(main_menu_data_files, kMenuSprites);
  menu_open_marker = 0;
  front_end_flags &= uint8_t(~kFrontEndScreenLoaded);
}

// Step 2 becomes step 0 when recording 0 is missing. The step actually run is returned.
uint8_t run_attract_step(uint8_t step) {
  if (step == 2 && !recording_on_disk(0)) step = 0;
  switch (step) {
    case 0:
      attract_flags |= kAttractTitleRan;
      front_end_screen = kScreenTitleCard;
      music_stop();
      break;
    case 1:
      attract_flags |= kAttractHelpRan;
      front_end_screen = kScreenHelpCard;
      music_stop();
      break;
    default:
      attract_flags |= kAttractReplay;
      // Saved before the replay overwrites them.
      saved_level = game_state->level;
      std::memcpy(saved_learned_spells, world->players[0].wizard_control.learned_spells, 24);
      front_end_start_game = 1;
      game_state->recording_number = 0;
      game_state->message_state = 3;
      game_state->message_timer = 200;
      game_state->flags0 |= kFlags0Playback | kFlags0Roll;
      break;
  }
  return step;
}

void main_menu_screen() {
  if (!(front_end_flags & kFrontEndScreenLoaded)) open_main_menu();
  animate_menu_pictures();
  redraw_menu_picture();

  if (key_down[scan::kTab]) {
    key_down[scan::kTab] = 0;
    if (key_down[scan::kLeftShift] || key_down[scan::kRightShift])
      menu_previous_item();
    else
      menu_next_item();
  }

  // The pointer is halved into picture pixels. A look-up happens only when the pointer moves
  // inside the picture, so a still pointer leaves a Tab choice in place.
  const int16_t x = int16_t(front_end_pointer_x / 2), y = int16_t(front_end_pointer_y / 2);
  if ((x != menu_last_x || y != menu_last_y) && x >= 0 && x < 320 && y >= 0 && y < 200) {
    menu_last_x = x;
    menu_last_y = y;
    look_up_item();
  }

  // Enter acts as a left click on the current item.
  if (key_down[scan::kEnter]) {
    key_down[scan::kEnter] = 0;
    front_end_buttons |= kLeftPressed;
  }

  // The right button or Escape leaves a list and goes back to the labels.
  if ((front_end_buttons & kRightPressed) || last_scan_code == scan::kEscape) {
    front_end_buttons &= uint16_t(~kRightPressed);
    last_scan_code = 0;
    menu_list_mode = kMenuMode;
    look_up_item();
    redraw_menu_picture();
  }

  bool leave = false;
  if (front_end_buttons & kLeftPressed) {
    front_end_buttons &= uint16_t(~kLeftPressed);
    const uint8_t m = menu_item < 12 ? menu_item : 0;
    const MainMenuItem& item = main_menu_items[m];
    if (m == 0 || (m == kItemContinue && first_game_pending) || !menu_item_enabled(m)) {
      // nothing under the pointer, or an item this mode does not offer
    } else if (item.action) {
      item.action();
      if (front_end_flags & kFrontEndLeaveMenu) {
        front_end_flags &= uint8_t(~kFrontEndLeaveMenu);
        leave = true;
      }
    } else if (menu_list_mode == kMenuMode) {
      // In menu mode only list values 1 and 2 switch modes; the redraw shows the new texts.
      if (item.list_value == 1 || item.list_value == 2) menu_list_mode = uint8_t(item.list_value);
      redraw_menu_picture();
    } else {
      const int slot = item.list_value;
      // A save or a load that fails says so; the slot stays as it was.
      if (menu_list_mode == kSaveMode) {
        // A save happens only after confirmation. A load that fails reports only if the slot holds
        // a name, so an empty slot is passed over silently.
        if (confirm_dialog(save_prompt) && !slot_save(slot)) notice_dialog(save_failed_prompt);
      } else if (!slot_load_check(slot) && slot_holds_name(slot)) {
        notice_dialog(load_failed_prompt);
      }
      menu_list_mode = kMenuMode;
      redraw_menu_picture();
    }
  }

  // Continue is not highlighted while the first game is pending, matching the click check above.
  const bool no_highlight = menu_item == 0 || (menu_item == kItemContinue && first_game_pending);
  if (menu_files_loaded())
    highlight_menu_item(work_buffer->get(), screen_buffer->get(), menu_mask->get(), bright_table->get(),
                        no_highlight ? kNoItem : menu_item);
  front_end_joystick_pointer(kMenuPointerRow);
  present_frame_320();

  bool replay = false;
  // Any change of input restarts the idle count. An idle of kAttractIdleTicks runs the next
  // attract step, but not in a frame where an action is already leaving.
  if (!input_unchanged()) {
    idle_since = tick_count;
  } else if (!leave && tick_count - idle_since >= kAttractIdleTicks) {
    idle_since = tick_count;
    // Without a recording the title card stands in for the replay, and the
    // keys card still comes next.
    const uint8_t ran = run_attract_step(attract_index);
    replay = ran == 2;
    // A replay (2) makes the next step 0. A title card run in place of a missing recording returns
    // 0, so the keys card (1) comes next.
    attract_index = uint8_t((ran + 1) % 3);
    leave = true;
  }

  if (leave) {
    if (front_end_flags & kFrontEndScreenLoaded) close_main_menu();
    // After a replay the main menu is the screen again; the cleared loaded flag makes it reopen
    // and restore the saved level and spells.
    if (replay) front_end_screen = kScreenMainMenu;
  }
}

// The first game starts at once and keeps the level and spells. Any later New Game asks first,
// then resets the level to 0 and clears the learned spells.
void new_game_action() {
  if (first_game_pending) {
    first_game_pending = 0;
    front_end_flags |= kFrontEndLeaveMenu;
    front_end_screen = kScreenResults;
    front_end_start_game = 1;
    return;
  }
  if (!confirm_dialog(new_game_prompt)) return;
  game_state->level = 0;
  front_end_screen = kScreenResults;
  std::memset(local_player().wizard_control.learned_spells, 0, 24);
  front_end_start_game = 1;
  front_end_flags |= kFrontEndLeaveMenu;
}

void lobby_action() {
  if (!net_initialised) return;
  front_end_screen = kScreenLobby;
  // Player 0's record is copied aside before the lobby, and the menu's level is kept as the lobby
  // level.
  std::memcpy(static_cast<void*>(&world->spare_player_a), &world->players[0], sizeof(PlayerRecord));
  front_end_flags |= kFrontEndLeaveMenu;
  game_state->lobby_level = game_state->level;
}

// On confirmation the menu closes here and the player's exit request is set. Otherwise the list
// closes and the labels return.
void quit_action() {
  if (confirm_dialog(quit_prompt)) {
    close_main_menu();
    local_player().exit_request = 1;
    front_end_start_game = 1;
    return;
  }
  menu_list_mode = kMenuMode;
  redraw_menu_picture();
}

// Continues the game already started and leaves straight to the results screen.
void continue_action() {
  front_end_flags |= kFrontEndLeaveMenu;
  front_end_start_game = 1;
  first_game_pending = 0;
  front_end_screen = kScreenResults;
}

}  // namespace flight
