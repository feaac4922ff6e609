// main's front-end screens, made procedurally in the formats the front end
// reads (data/screens/...): the pointer images, the four screen fonts, the
// sound set-up picture with its controller pictures and prompts, the main
// menu's picture, mask, sprites and its globe and timer animations, and the
// picture of the front end's cards. Shared by the generator and the tests.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/main/main_art.h"

// Every screen file, appended to `files` in a fixed order.
void add_sample_screens(std::vector<SampleFile>& files);

// Where the menu's items lie (320 x 200 pixels), as the mask holds them.
struct ScreenRect {
  int x, y, width, height;
};
ScreenRect sample_menu_item_rect(int item);  // items 1..11
// The six slot rows' text windows (the menu's list rows 0..5).
ScreenRect sample_menu_slot_window(int row);

// A screen font: row 0 (no glyph) and the glyphs of codes 32..126. Two-colour
// fonts hold 1 for ink and 2 for outline; full-colour ones real colours.
std::vector<SpriteImage> sample_screen_font(int n);
// The menu's globe (30 frames) and timer (3 frames) as in-memory animations:
// a 12-byte header, then frames of word-run delta chunks over 320-pixel lines.
std::vector<uint8_t> sample_globe_animation();
std::vector<uint8_t> sample_timer_animation();
// The dialogs' scroll unrolling (16 frames of 320 x 200, 0 where the picture
// under it shows), and as the animation file intro\scroll.dat.
std::vector<std::vector<uint8_t>> sample_scroll_frames();
std::vector<uint8_t> sample_scroll_animation();
// The title card's opening, intro\title.dat: 24 frames of 320 x 180 shown
// (a prefix frame, then every chunk kind the file player reads).
std::vector<uint8_t> sample_title_animation();
// The menu picture and its mask, 320 x 200.
std::vector<uint8_t> sample_menu_picture();
std::vector<uint8_t> sample_menu_mask();
