// The front end's screen fonts and their text window. A screen font is a
// sprite table whose row 0 is not a glyph: character c (32 and up) is row
// c - 31. Two-colour fonts hold 1 for ink and 2 for outline pixels and are
// drawn in the window's 320 x 200 pixels; full-colour fonts (mode 0x10) are
// drawn as sprites at 640-unit screen positions.
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/sprites.h"

namespace flight {

// ScreenFont mode bits.
constexpr uint16_t kFontInk = 0x01;
constexpr uint16_t kFontOutline = 0x02;
constexpr uint16_t kFontFullColour = 0x10;
constexpr uint16_t kFontHidden = 0xC000;  // two-colour glyphs draw nothing

struct ScreenFont {
  uint32_t glyphs = 0;      // linear address of the glyph of character 32; 0 none
  uint32_t glyphs_end = 0;  // end of the table
  uint16_t mode = 0;
  uint8_t ink = 0;
  uint8_t outline = 0;
};

// Text coordinates are relative to the window's top-left corner and glyphs
// are clipped to it.
struct TextWindow {
  int32_t left, right, top, bottom, width, height;
};
extern TextWindow text_window;

void set_text_window(int32_t x, int32_t y, int32_t width, int32_t height);
void push_text_window();  // one saved copy, not a stack
void pop_text_window();
TextWindow get_text_window();

// Turns the table into memory form (once: a second call changes nothing),
// points the font at it, takes ink and outline from the palette entries
// nearest to white and black and sets mode 3. A table not loaded leaves the
// font empty: it draws nothing and is 0 high.
void init_screen_font(ScreenFont& font, const SpriteRelocation& table, const uint8_t* palette);
// The glyph of a character, or nullptr for codes below 32 and past the table.
const SpriteRow* screen_font_glyph(const ScreenFont& font, uint8_t c);
// The height of the space glyph: the font's line height.
int screen_font_line_height(const ScreenFont& font);

int font_text_width(const ScreenFont& font, const char* text);
// Control codes: 1 n ink = n; 2 n outline = n; 3 ink and outline on; 4 off;
// 5 sets mode bits 0x05, 6 clears them; 10 a new line; 0 ends the text.
void draw_font_text(ScreenFont& font, int32_t x, int32_t y, const char* text);

// sfont0 .. sfont3 of data\screens, as the screens' data-file tables load
// them: the set-up screen's, the menu's (also the subtitles'), the results'
// and the demonstration information's.
extern DataPointer screen_font_tab[4], screen_font_tab_end[4], screen_font_data[4];

// The screen fonts' tables, for the load check: a font whose space glyph is
// 2 pixels high or less is refused (the set-up list and the lobby divide by
// its height less 2). Ended by an all-null entry.
extern const SpriteRelocation screen_font_tables[];
constexpr int kScreenFontMinSpaceHeight = 3;
bool screen_font_table_sound(const uint8_t* tab, uint32_t tab_size);

}  // namespace flight
