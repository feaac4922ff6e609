// The front end: the menu screens that run before every level unless the game
// was started directly. game_run calls front_end_frame once a frame until a
// screen sets front_end_start_game; front_end_screen picks the screen.
// Screen pictures are 320 x 200; sprites are drawn in 640-unit coordinates;
// text and hot areas are in 320 x 200 pixels (pointer positions are halved
// before they are compared).
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/sprites.h"

namespace flight {

// Screens (front_end_screen).
constexpr uint8_t kScreenTitleCard = 0;    // attract step 0
constexpr uint8_t kScreenSoundSetup = 1;
constexpr uint8_t kScreenMainMenu = 2;
constexpr uint8_t kScreenLobby = 4;
constexpr uint8_t kScreenResults = 5;
constexpr uint8_t kScreenIntroText = 6;
constexpr uint8_t kScreenHelpCard = 8;     // attract step 1
constexpr uint8_t kScreenClosingCard = 10; // after the last level
constexpr uint8_t kScreenDemoInfo = 11;

// front_end_flags.
constexpr uint8_t kFrontEndScreenLoaded = 0x01;  // the current screen's files are loaded
constexpr uint8_t kFrontEndIntroSeen = 0x02;     // the intro marker existed at start-up
constexpr uint8_t kFrontEndLeaveMenu = 0x08;     // a menu action asks to leave the menu
constexpr uint8_t kFrontEndLobbyBusy = 0x10;
constexpr uint8_t kFrontEndRestricted = 0x20;    // the line editor takes only restricted keys
constexpr uint8_t kFrontEndKept = 0x40;
constexpr uint8_t kFrontEndSoundStarted = 0x80;

// front_end_buttons: the events of the last input poll. A screen that uses
// one clears its bit.
constexpr uint16_t kLeftPressed = 0x01, kLeftReleased = 0x02, kLeftHeld = 0x04;
constexpr uint16_t kMiddlePressed = 0x08, kMiddleReleased = 0x10, kMiddleHeld = 0x20;
constexpr uint16_t kRightPressed = 0x40, kRightReleased = 0x80, kRightHeld = 0x100;

extern uint8_t front_end_screen;
extern uint32_t front_end_start_game;  // a screen sets 1 to start play
extern uint32_t front_end_frame_count;
extern uint8_t front_end_flags;
extern uint8_t front_end_reload;  // the common front-end files are loaded again at the next frame
extern int16_t front_end_pointer_x, front_end_pointer_y;  // 640 units
extern int16_t front_end_click_x, front_end_click_y;
extern uint16_t front_end_buttons;

// The common files: the pointer images (one row per screen), the current
// screen's palette and two picture buffers (the picture under a dialog, the
// clean menu picture).
extern DataFileEntry front_end_data_files[];
extern DataPointer front_end_sprites, front_end_sprites_end, front_end_sprite_data;
extern DataPointer front_end_palette;
extern DataPointer dialog_backup;
extern DataPointer menu_picture;
constexpr uint32_t kScreenPictureSize = 64000;
constexpr uint32_t kPaletteBytes = 768;

void front_end_init();
void front_end_frame();
void front_end_poll_input();

// The pointer image of a screen (a row of front_end_sprites), or none; only
// while the mouse is the pointing device (input_devices 0).
void front_end_pointer_image(int row);
void front_end_pointer_none();
// Row n of a loaded sprite table, or nullptr.
const SpriteRow* front_end_sprite(int row);
// A joystick moves no mouse pointer: the screens draw its pointer themselves,
// a row of front_end_sprites at (pointer_x, pointer_y).
constexpr int kMenuPointerRow = 2;
void front_end_joystick_pointer(int row);

// The drawing routines draw into the screen buffer; a screen's texts go into
// its picture in the work buffer while one of these is in scope.
class DrawIntoWorkBuffer {
 public:
  DrawIntoWorkBuffer();
  ~DrawIntoWorkBuffer();
  DrawIntoWorkBuffer(const DrawIntoWorkBuffer&) = delete;
  DrawIntoWorkBuffer& operator=(const DrawIntoWorkBuffer&) = delete;

 private:
  uint32_t saved_;
};

// Fades to black, clears the screen and shows it: a screen's closing.
void front_end_blank_screen();

// A screen's files: the sprite tables in `sprites` are relocated after the
// load (doubled in 320 x 200) and put back before the files are freed, so
// that a table loaded again at the same place is relocated again.
void load_screen_files(DataFileEntry* table, const SpriteRelocation* sprites);
// A whole file of exactly `size` bytes once unpacked (0: of any size that
// fits) into `buffer` (`room` bytes, for the unpacking); a file that is
// missing, empty, of another size or damaged is reported as the tables report
// theirs. False when it failed.
bool load_whole_file(const char* path, uint8_t* buffer, uint32_t room, uint32_t size);
// A screen's picture into work_buffer and its palette into front_end_palette.
void load_screen_picture(const char* picture, const char* palette);
void free_screen_files(DataFileEntry* table, const SpriteRelocation* sprites);
// The screen fonts' tables are relocated by init_screen_font (plainly).
void release_screen_font(int n);

// The load check of the front end's own tables (the shell's data_file_check
// asks it): the sprite tables against their data, a screen font's space
// glyph at least kScreenFontMinSpaceHeight high, a palette of 256 colours,
// a picture or a mask of 64,000 bytes.
bool front_end_file_sound(const DataFileEntry* table, const DataFileEntry* row);

// What the front end calls in the game shell above it; the shell fills the
// table when the game starts (shell/layer_links.cpp).
struct FrontEndShellCalls {
  void (*sound_startup)();
  void (*pointer_device_reset)();
};
extern FrontEndShellCalls front_end_shell_calls;

}  // namespace flight
