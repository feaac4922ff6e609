// The remaining front-end screens and the main menu's dialogs: the level
// results (screen 5), the loading of the intro text (screen 6), the
// demonstration information (screen 11), the yes/no dialog and the name
// entry with its line editor. The dialogs unroll a scroll animation over the
// menu picture and put the picture back when they close.
#pragma once
#include <cstddef>
#include <cstdint>

#include "flight/core/data_files.h"
#include "flight/frontend/flic_player.h"
#include "flight/frontend/screen_font.h"

namespace flight {

void results_screen();
void load_intro_text();
void demo_info_screen();

// 1 for yes, 0 for no; the prompt routine (or none) draws the question.
int confirm_dialog(void (*prompt)());
// A message on the scroll, closed by a click anywhere, Enter or Escape; the
// prompt routine draws it.
void notice_dialog(void (*prompt)());
// The prompts' dark ink on the scroll's parchment, and a line of text in it
// centred in the text window at y.
uint8_t scroll_ink();
void draw_scroll_text(int y, const char* text);
void name_entry_dialog();
void new_game_prompt();
void quit_prompt();
// The animation player's overlay while the scroll unrolls: the picture under
// the dialog shows wherever the animation's pixel is 0.
void merge_scroll_frame();

// The line editor in the current text window: 1 when finished with Enter or
// a click, 0 when cancelled with Escape. The per-frame routine draws what lies
// under the text; alignment kAlignLeft puts the text behind its label.
constexpr int kAlignLeft = 0, kAlignCentre = 1;
int edit_text_field(int x, int y, int max_length, const char* label, char* text, uint8_t colour,
                    void (*per_frame)(), int alignment, ScreenFont& font);
void insert_text(char* at, const char* text);
void delete_chars(char* at, size_t n);
// A rectangle in text-window coordinates, cut to the window: mode 0 fills,
// modes 1 to 3 draw nothing.
void fill_window_rect(int x, int y, int width, int height, uint8_t colour, int mode);
// The character of a scan code (0..57), or 0 for none.
constexpr int kKeyCharacters = 58;
char key_character(uint8_t scan_code, bool shifted);
// The short name's keys: letters and digits, with Shift letters and the keys
// of '!' and '?' only.
bool restricted_key_allowed(uint8_t scan_code, bool shifted);

// The results' values: a percentage ("  7 %") and the level time in ticks
// ("1h 2m 05s").
void results_percent_text(char* out, size_t size, int32_t percent);
void results_time_text(char* out, size_t size, int32_t ticks);

extern ScreenFont results_font, info_font;
extern DataPointer logo_sprites, logo_sprites_end, logo_sprite_data;
// The files the results and the demonstration information load.
extern DataFileEntry results_files[], info_files[];
extern const CueRow scroll_cue[];
constexpr int kLastLevel = 50;
constexpr int kLevelTitles = kLastLevel + 1;  // entries 1..kLastLevel
extern const char* const level_titles[kLevelTitles];

}  // namespace flight
