/*
 * Runs the front end one frame at a time and holds the helpers its screens share. front_end_frame
 * reloads the common files when front_end_reload asks, turns the raw button states into pressed,
 * released and held events, calls the function of the current screen, and keeps the music going.
 * Once a screen sets front_end_start_game, it frees the common files, clears the work picture,
 * stops the music and sets front_end_reload so that the files come back on the next front-end
 * frame. The shared helpers load and free a screen's file table with its sprite tables unrelocated
 * around the load, and load whole files with a size check. front_end_init must run before the
 * first frame.
 */
#include "flight/frontend/front_end.h"

#include <cstdio>
#include <cstring>

#include "flight/core/file_layer.h"
#include "flight/core/input_state.h"
#include "flight/core/world.h"
#include "flight/frontend/front_end_cards.h"
#include "flight/frontend/main_menu.h"
#include "flight/frontend/music.h"
#include "flight/frontend/network_lobby.h"
#include "flight/frontend/results_and_dialogs.h"
#include "flight/frontend/screen_font.h"
#include "flight/frontend/sound_setup_screen.h"
#include "flight/render/block_routines.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/sprites.h"
#include "flight/render/video.h"
#include "flight/core/joystick.h"

namespace flight {

// front_end_init sets this again, so every run of the front end opens on the intro text.
uint8_t front_end_screen = kScreenIntroText;
uint32_t front_end_start_game = 0;
uint32_t front_end_frame_count = 0;
uint8_t front_end_flags = 0;
uint8_t front_end_reload = 0;
int16_t front_end_pointer_x = 0, front_end_pointer_y = 0;
int16_t front_end_click_x = 0, front_end_click_y = 0;
uint16_t front_end_buttons = 0;

DataPointer front_end_sprites, front_end_sprites_end, front_end_sprite_data;
DataPointer front_end_palette;
DataPointer dialog_backup;
DataPointer menu_picture;

// The two rows of length kScreenPictureSize are the two picture buffers. The final row, with a
// null destination, ends the table; the walk in free_screen_files stops there.
DataFileEntry front_end_data_files[] = {
    {"data\\screens\\sptrs.dat", &front_end_sprite_data, nullptr, 0, 0},
    {"data\\screens\\sptrs.tab", &front_end_sprites, &front_end_sprites_end, 0, 0},
    {"*PALETTE", &front_end_palette, nullptr, kPaletteBytes, 0},
    {"*SCREEN BACKUP", &dialog_backup, nullptr, kScreenPictureSize, 0},
    {"*SCREEN BACKUP", &menu_picture, nullptr, kScreenPictureSize, 0},
    {"", nullptr, nullptr, 0, 0},
};

// Two empty lambdas, so a call made before the shell fills the table does nothing.
FrontEndShellCalls front_end_shell_calls = {[] {}, [] {}};

namespace {

// Only the common pointer table. It is unrelocated and relocated around each reload in
// front_end_frame, and freed when the game starts.
const SpriteRelocation kFrontEndSprites[] = {
    {&front_end_sprites, &front_end_sprites_end, &front_end_sprite_data},
    {nullptr, nullptr, nullptr},
};

// Every sprite table of the front end's screens, for the load check.
const SpriteRelocation kFrontEndSpriteTables[] = {
    {&front_end_sprites, &front_end_sprites_end, &front_end_sprite_data},
    {&setup_sprites, &setup_sprites_end, &setup_sprite_data},
    {&menu_sprites, &menu_sprites_end, &menu_sprite_data},
    {&logo_sprites, &logo_sprites_end, &logo_sprite_data},
    {nullptr, nullptr, nullptr},
};

// The buttons' held states at the last poll.
bool left_was_down = false, right_was_down = false, middle_was_down = false;

// Example: the button is down now and was up at the last poll, so the result is pressed | held.
// For the left button that is 0x01 | 0x04 = 0x05. Down at both polls gives held alone; up at both
// gives 0.
uint16_t button_events(bool now, bool before, uint16_t pressed, uint16_t released, uint16_t held) {
  uint16_t e = 0;
  if (now && !before) e |= pressed;
  if (!now && before) e |= released;
  if (now) e |= held;
  return e;
}

// Keeps only the kFrontEndKept bit of the flags and sets kFrontEndIntroSeen. If the marker file
// opens, the flag stays set. Otherwise the flag is cleared and a 4-byte marker is written, so the
// next start-up finds it.
void intro_marker() {
  front_end_flags = uint8_t((front_end_flags & kFrontEndKept) | kFrontEndIntroSeen);
  char path[64];
  std::snprintf(path, sizeof path, "c:%s\\intro.pld", kGameDirectory);
  int32_t h = file_open(path, FILE_MODE_READ);
  if (h >= 0) {
    file_close(h);
    return;
  }
  front_end_flags &= uint8_t(~kFrontEndIntroSeen);
  static const uint8_t kMarker[4] = {1, 0, 0, 0};
  file_save(path, kMarker, sizeof kMarker);
}

// Screen values 3, 7 and 9 have no case and go to default.
void run_screen() {
  switch (front_end_screen) {
    case kScreenTitleCard: title_card_screen(); break;
    case kScreenSoundSetup: sound_setup_screen(); break;
    case kScreenMainMenu: main_menu_screen(); break;
    case kScreenLobby: network_lobby_screen(); break;
    case kScreenResults: results_screen(); break;
    case kScreenIntroText: load_intro_text(); break;
    case kScreenHelpCard: help_card_screen(); break;
    case kScreenClosingCard: closing_card_screen(); break;
    case kScreenDemoInfo: demo_info_screen(); break;
    default: break;  // never set: nothing is drawn
  }
}

// Whether `row` is the table of one of `list`, and its space glyph is high
// enough.
bool font_row_sound(const DataFileEntry* row) {
  // The table list ends at a row whose start is null. A row that is not a font table passes, so
  // this check can only fail font rows.
  for (const SpriteRelocation* t = screen_font_tables; t->start; ++t)
    if (row->destination == t->start) return screen_font_table_sound((*row->destination)->get(), row->length);
  return true;
}

}  // namespace

// Starts the sound setup at kSetupFinished when a saved setup loads, and at kSetupDigital
// otherwise. It then resets the menu and the lobby, returns to the intro text and checks the intro
// marker.
void front_end_init() {
  setup_step = load_sound_setup() ? kSetupFinished : kSetupDigital;
  setup_hover_row = kNoHoverRow;
  main_menu_init();
  network_lobby_init();
  front_end_frame_count = 0;
  front_end_screen = kScreenIntroText;
  controller_choice = 0;
  std::snprintf(game_state->session_word, sizeof game_state->session_word, "VORLAN%d", 0);
  intro_marker();
  game_state->subtitle_option = 0;
  front_end_buttons = 0;
  // With the held states cleared, a button still down at the first poll gives a pressed event.
  left_was_down = right_was_down = middle_was_down = false;
}

void front_end_poll_input() {
  // The pointer is moved from the joystick first, so the copies below include that move.
  if (input_devices & kInputJoysticks)
    input_update_pointer(2, 0, 0, 640, 400, 4, 4);
  front_end_pointer_x = pointer_x;
  front_end_pointer_y = pointer_y;
  front_end_click_x = click_x;
  front_end_click_y = click_y;
  const bool left = left_button_down != 0, right = right_button_down != 0, middle = middle_button_down != 0;
  // The pressed and released events of each poll replace the last ones.
  front_end_buttons = uint16_t(button_events(left, left_was_down, kLeftPressed, kLeftReleased, kLeftHeld) |
                               button_events(middle, middle_was_down, kMiddlePressed, kMiddleReleased, kMiddleHeld) |
                               button_events(right, right_was_down, kRightPressed, kRightReleased, kRightHeld));
  left_was_down = left;
  right_was_down = right;
  middle_was_down = middle;
  // The clicked latches are cleared on every poll. Screens take their presses from the edge events
  // built above.
  left_button_clicked = 0;
  right_button_clicked = 0;
}

void front_end_frame() {
  // The reload comes before the poll and the screen, so the screen always runs with the pointer
  // table loaded and relocated.
  if (front_end_reload) {
    unrelocate_sprite_tables(kFrontEndSprites);
    load_data_file_table(front_end_data_files);
    relocate_sprite_tables(kFrontEndSprites);
    front_end_reload = 0;
  }
  front_end_poll_input();
  run_screen();
  front_end_frame_count += 1;
  music_keep_playing();
  if (front_end_start_game) {
    free_screen_files(front_end_data_files, kFrontEndSprites);
    // When the work buffer has no memory, this clear is skipped.
    if (uint8_t* picture = work_buffer->get()) clear_lines_320(picture, 200, 0);
    front_end_reload = 1;
    music_stop();
  }
}

// A negative row gives nullptr, which the pointer helpers treat as no image.
const SpriteRow* front_end_sprite(int row) {
  return row < 0 ? nullptr : sprite_row(front_end_sprites, front_end_sprites_end, uint32_t(row));
}

// Only while the mouse is the device. A joystick pointer is drawn by front_end_joystick_pointer
// instead.
void front_end_pointer_image(int row) {
  if (input_devices == 0) set_pointer_image(front_end_sprite(row));
}

void front_end_joystick_pointer(int row) {
  if (input_devices & kInputJoysticks) draw_sprite(pointer_x, pointer_y, front_end_sprite(row));
}

void front_end_pointer_none() {
  if (input_devices == 0) set_pointer_image(nullptr);
}

// Saves the screen buffer's address and points the buffer at the work buffer's memory; the
// destructor puts the saved address back. Nested guards therefore restore in reverse order.
DrawIntoWorkBuffer::DrawIntoWorkBuffer() : saved_(screen_buffer->addr()) { screen_buffer->set_addr(work_buffer->addr()); }
DrawIntoWorkBuffer::~DrawIntoWorkBuffer() { screen_buffer->set_addr(saved_); }

void front_end_blank_screen() {
  fade_palette(nullptr, 16, 0);
  front_end_pointer_none();
  if (uint8_t* frame = screen_buffer->get()) clear_lines_320(frame, 200, 0);
  present_frame_320();
}

void load_screen_files(DataFileEntry* table, const SpriteRelocation* sprites) {
  unrelocate_sprite_tables(sprites);
  load_data_file_table(table);
  relocate_sprite_tables(sprites);
}

bool load_whole_file(const char* path, uint8_t* buffer, uint32_t room, uint32_t size) {
  if (!buffer) return false;
  // The size is asked first, so that a file too large for the buffer is not
  // read into it.
  const int32_t length = file_unpacked_length(path);
  // With a size given, only that exact unpacked length fits. With size 0, any length from 1 to
  // room fits. Example: a palette fits only at 768 bytes.
  const bool fits = size ? length == int32_t(size) : length > 0 && uint32_t(length) <= room;
  // The read must return the same count as the asked length. A short or failed read is reported
  // like a misfit.
  if (fits && load_packed_file(path, buffer, room) == length) return true;
  report_data_file_failure(path, false);
  return false;
}

void load_screen_picture(const char* picture, const char* palette) {
  // Any failure is reported inside load_whole_file; the results are not needed here.
  load_whole_file(picture, work_buffer->get(), kWorkBufferSize, kScreenPictureSize);
  load_whole_file(palette, front_end_palette->get(), kPaletteBytes, kPaletteBytes);
}

void free_screen_files(DataFileEntry* table, const SpriteRelocation* sprites) {
  unrelocate_sprite_tables(sprites);
  free_data_file_table(table);
  // After the free, every row with an end pointer gets address 0, so that pointer no longer holds
  // the freed table's end.
  for (DataFileEntry* row = table; row->destination; ++row)
    if (row->end) (*row->end)->set_addr(0);
}

void release_screen_font(int n) {
  // Reverses init_screen_font's relocation of font table n, using the addresses in its start, end
  // and data pointers. It must run before that table's files are freed, as close_card does.
  const SpriteRelocation& t = screen_font_tables[n];
  sprite_table_unrelocate((*t.start)->addr(), (*t.end)->addr(), (*t.data)->addr());
}

bool front_end_file_sound(const DataFileEntry* table, const DataFileEntry* row) {
  // The menu mask passes on its length alone. Every other row must pass the three checks in turn,
  // and && stops at the first one that fails.
  if (row->destination == &menu_mask) return row->length == kScreenPictureSize;
  return sprite_table_row_sound(table, row, screen_font_tables) && font_row_sound(row) &&
         sprite_table_row_sound(table, row, kFrontEndSpriteTables);
}

}  // namespace flight
