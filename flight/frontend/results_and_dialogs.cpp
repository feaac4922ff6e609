/*
 * Draws the level results, the demonstration information and the scroll dialogs with their line
 * editor, and loads the intro text. Each screen follows the same order: load its font and sprite
 * files through a relocation table, draw the picture each frame from the work buffer copied into
 * the screen buffer, wait for a key, a click or a tick limit, then clear the input latches and
 * free what it loaded. The dialogs share the work buffer, the screen buffer and dialog_backup.
 * open_scroll saves the menu picture before the animation's overlay reads it, and close_scroll or
 * name_entry_dialog puts the picture back.
 */
#include "flight/frontend/results_and_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "flight/core/data_files.h"
#include "flight/core/file_layer.h"
#include "flight/core/input_state.h"
#include "flight/core/world.h"
#include "flight/frontend/flic_player.h"
#include "flight/frontend/front_end.h"
#include "flight/frontend/main_menu.h"
#include "flight/frontend/music.h"
#include "flight/frontend/screen_font.h"
#include "flight/frontend/sound_banks.h"
#include "flight/frontend/sound_effects.h"
#include "flight/render/video.h"

namespace flight {

ScreenFont results_font, info_font;
DataPointer logo_sprites, logo_sprites_end, logo_sprite_data;

// One cue row followed by the kCueEnd row, which ends the list.
const CueRow scroll_cue[] = {{0, 'A', 1, 0}, {kCueEnd, 0, 0, 0}};

// Our own titles of the fifty lands, by level number.
const char* const level_titles[kLevelTitles] = {
    "",
    "The Green Vale",        "Stonebridge",         "The Misty Fens",       "Hollow Hills",
    "Riverwatch",            "The Amber Plains",    "Crowsnest",            "The Salt Marsh",
    "Thornwood",             "The Windy Heights",   "Lakeshore",            "The Red Canyons",
    "Old Barrows",           "The Silver Coast",    "Ravenfall",            "The Sunken Fields",
    "Highmoor",              "The Glass Lakes",     "Emberdeep",            "The Twin Peaks",
    "Frostmere",             "The Long Valley",     "Duskwater",            "The Broken Isles",
    "Goldcrest",             "The Shifting Sands",  "Ironroot",             "The Pale Cliffs",
    "Stormreach",            "The Quiet Forest",    "Ashen Vale",           "The Mirror Sea",
    "Wolfden",               "The Burning Steppe",  "Mossgate",             "The Ice Fjords",
    "Starfall",              "The Weeping Rocks",   "Cinderfen",            "The Giants' Steps",
    "Moonhollow",            "The Bitter Marsh",    "Skyreach",             "The Iron Coast",
    "Shadowmere",            "The Last Forest",     "Dragonspine",          "The High Citadel",
    "The Wizards' Rest",     "The Crown of Vorlan",
};

// Both file tables end with an entry whose name is empty.
DataFileEntry results_files[] = {
    {"data\\screens\\sfont2.dat", &screen_font_data[2], nullptr, 0, 0},
    {"data\\screens\\sfont2.tab", &screen_font_tab[2], &screen_font_tab_end[2], 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

DataFileEntry info_files[] = {
    {"data\\screens\\sfont3.dat", &screen_font_data[3], nullptr, 0, 0},
    {"data\\screens\\sfont3.tab", &screen_font_tab[3], &screen_font_tab_end[3], 0, 0},
    {"data\\screens\\logos.dat", &logo_sprite_data, nullptr, 0, 0},
    {"data\\screens\\logos.tab", &logo_sprites, &logo_sprites_end, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

namespace {

// Tick limits: the results end after 1320 ticks at most, a results line appears every 60 ticks,
// and the demonstration information ends after 720 ticks.
constexpr int kResultsSampleBank = 13, kResultsTrack = 1;
constexpr uint32_t kResultsTicks = 1320, kLineTicks = 60, kInfoTicks = 720;
constexpr int kResultsLines = 6;
// Indices into the message texts read through text_line.
constexpr int kTextName = 34, kTextShortName = 35, kTextNewGame = 36;

// The intro text: the message texts of the game in English.
DataFileEntry intro_text_files[] = {
    {"data/etext.dat", &text_data, nullptr, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

// Each relocation row ties a sprite table and its end to the data it points into; a row of nulls
// ends the list.
const SpriteRelocation kResultsSprites[] = {
    {&screen_font_tab[2], &screen_font_tab_end[2], &screen_font_data[2]},
    {nullptr, nullptr, nullptr},
};

const SpriteRelocation kInfoSprites[] = {
    {&screen_font_tab[3], &screen_font_tab_end[3], &screen_font_data[3]},
    {&logo_sprites, &logo_sprites_end, &logo_sprite_data},
    {nullptr, nullptr, nullptr},
};

// Scan code to character, unshifted and shifted; 0 gives none.
constexpr char kKeysUnshifted[kKeyCharacters + 1] =
    "\0\0" "1234567890-=" "\0\0" "qwertyuiop[]" "\0\0" "asdfghjkl;'`" "\0" "#" "zxcvbnm,./" "\0\0\0" " ";
constexpr char kKeysShifted[kKeyCharacters + 1] =
    "\0\0" "!\"\\$%^&*()_+" "\0\0" "QWERTYUIOP{}" "\0\0" "ASDFGHJKL:@~" "\0" "|" "ZXCVBNM<>?" "\0\0\0" " ";

// The three rows of letters.
bool is_letter_key(uint8_t code) {
  // Three ranges of scan codes, one for each row of letters on the keyboard.
  return (code >= scan::kQ && code <= scan::kP) || (code >= scan::kA && code <= scan::kL) ||
         (code >= scan::kZ && code <= scan::kM);
}
bool is_digit_key(uint8_t code) { return code >= scan::kDigit1 && code <= scan::kDigit0; }

// A copy is made only when both buffers exist, so the drawing helpers do nothing before the
// buffers are allocated.
bool picture_ready() { return work_buffer->get() && screen_buffer->get(); }
void show_picture() {
  if (picture_ready()) std::memcpy(screen_buffer->get(), work_buffer->get(), kScreenPictureSize);
}

// The full-colour fonts advance by glyph width - 2 (640 units).
int full_colour_width(const ScreenFont& font, const char* text) {
  // Each glyph adds two less than its width, so glyphs 10 and 12 wide give 8 + 10 = 18; characters
  // without a glyph add nothing.
  int width = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
    if (const SpriteRow* g = screen_font_glyph(font, *p)) width += g->width - 2;
  return width;
}

void draw_results_line(int line, const WizardControl& stats) {
  static constexpr int kLabels[kResultsLines] = {66, 67, 68, 59, 69, 79};
  const int32_t percentages[5] = {stats.creatures_killed, stats.stats_accuracy, stats.stats_spells, stats.stats_mana,
                                  stats.stats_overall};
  const int y = 80 + line * 40;
  if (line == 0) {
    const int level = game_state->level;
    if (level >= 1 && level < kLevelTitles) draw_font_text(results_font, 40, 8, level_titles[level]);
  }
  draw_font_text(results_font, 40, y, text_line(kLabels[line]));
  char value[32];
  if (line < 5)
    results_percent_text(value, sizeof value, percentages[line]);
  else
    results_time_text(value, sizeof value, stats.start_tick);
  // The value is right-aligned on x 600: a value 50 units wide starts at x 550.
  draw_font_text(results_font, 600 - full_colour_width(results_font, value), y, value);
}

void clear_click_latches() {
  left_button_clicked = right_button_clicked = middle_button_clicked = 0;
}

// The scroll unrolls over the picture in the work buffer, which is kept in
// dialog_backup; the open scroll becomes the work buffer's picture.
void open_scroll() {
  // The picture must reach dialog_backup before play_flic runs, because merge_scroll_frame fills
  // each frame's 0 pixels from it.
  if (work_buffer->get() && dialog_backup->get())
    std::memcpy(dialog_backup->get(), work_buffer->get(), kScreenPictureSize);
  front_end_pointer_none();
  present_frame_320();
  std::snprintf(flic_file_name, sizeof flic_file_name, "intro\\scroll.dat");
  flic_frame_callback = merge_scroll_frame;
  play_flic(0, 0, scroll_cue);
  // The last frame, which shows the open scroll over the menu, becomes the work buffer's picture;
  // the dialogs then redraw from it every frame.
  if (picture_ready()) std::memcpy(work_buffer->get(), screen_buffer->get(), kScreenPictureSize);
  // The callback is cleared so that later animations are not merged with the saved picture.
  flic_frame_callback = nullptr;
  front_end_pointer_image(front_end_screen);
}

void close_scroll() {
  if (work_buffer->get() && dialog_backup->get())
    std::memcpy(work_buffer->get(), dialog_backup->get(), kScreenPictureSize);
  show_picture();
  present_frame_320();
}

void name_prompt_1() {
  show_picture();
  draw_scroll_text(10, text_line(kTextName));
}

void name_prompt_2() {
  show_picture();
  draw_scroll_text(10, text_line(kTextShortName));
}

int glyph_width(const ScreenFont& font, char c) {
  const SpriteRow* g = screen_font_glyph(font, uint8_t(c));
  return g ? g->width : 0;
}

int glyph_height(const ScreenFont& font, char c) {
  const SpriteRow* g = screen_font_glyph(font, uint8_t(c));
  return g ? g->height : 0;
}

// Logos side by side, centred across the screen (640 units).
void draw_logo_row(const int* rows, int count, int y) {
  int total = 0;
  for (int i = 0; i < count; ++i)
    if (const SpriteRow* s = sprite_row(logo_sprites, logo_sprites_end, uint32_t(rows[i]))) total += s->width;
  int x = (640 - total) / 2;
  for (int i = 0; i < count; ++i)
    if (const SpriteRow* s = sprite_row(logo_sprites, logo_sprites_end, uint32_t(rows[i]))) {
      draw_sprite(int16_t(x), int16_t(y), s);
      x += s->width;
    }
}

// The dialog's loop over the open scroll. With buttons: yes or no, as
// confirm_dialog gives them; without: a click anywhere, Enter or Escape.
int run_scroll_dialog(void (*prompt)(), bool buttons) {
  open_scroll();
  push_text_window();
  set_text_window(80, 73, 159, 48);
  int answer = -1;
  for (uint32_t n = 0; answer < 0; ++n) {
    show_picture();
    // Input is polled every frame when no input devices are set, and every fourth frame when
    // joysticks are set.
    if (input_devices == 0 || ((input_devices & kInputJoysticks) && n % 4 == 0)) front_end_poll_input();
    set_clip_window(0, 0, 320, 200);
    if (buttons) {
      draw_sprite(136, 210, sprite_row(menu_sprites, menu_sprites_end, kMenuYesButton));
      draw_sprite(480, 210, sprite_row(menu_sprites, menu_sprites_end, kMenuNoButton));
    }
    if (prompt) prompt();
    if ((front_end_buttons & kLeftPressed) || key_down[scan::kEscape] || key_down[scan::kEnter]) {
      const bool clicked = (front_end_buttons & kLeftPressed) != 0;
      // Click coordinates are halved into the 320-wide space of the hit boxes below.
      const int x = front_end_click_x / 2, y = front_end_click_y / 2;
      // With buttons, a click outside both boxes leaves the answer at -1. The latch is still
      // cleared, so the loop keeps waiting without reacting to that click again.
      if (!buttons)
        answer = 0;
      else if ((clicked && x >= 68 && x <= 81 && y >= 106 && y <= 116) || key_down[scan::kEnter])
        answer = 1;
      else if ((clicked && x >= 240 && x <= 250 && y >= 105 && y <= 115) || key_down[scan::kEscape])
        answer = 0;
      left_button_clicked = 0;
      front_end_buttons &= uint16_t(~kLeftPressed);
    }
    front_end_joystick_pointer(kMenuPointerRow);
    present_frame_320();
  }
  pop_text_window();
  close_scroll();
  // The latches are cleared so that the closing click or key does not reach the menu that called
  // the dialog.
  left_button_clicked = right_button_clicked = 0;
  front_end_buttons &= uint16_t(~(kLeftPressed | kRightPressed));
  key_down[scan::kEscape] = key_down[scan::kEnter] = 0;
  return answer;
}

}  // namespace

uint8_t scroll_ink() {
  const uint8_t* palette = front_end_palette->get();
  // The palette entry nearest the given colour; without a loaded palette the ink is 0.
  return palette ? find_nearest_colour(palette, 16, 8, 0) : 0;
}

void draw_scroll_text(int y, const char* text) {
  menu_font.ink = scroll_ink();
  // The text is centred in the current text window: a window 159 wide and text 59 wide give x =
  // 50.
  draw_font_text(menu_font, (text_window.width - font_text_width(menu_font, text)) / 2, y, text);
}

void load_intro_text() {
  game_state->subtitle_option = 0;
  load_data_file_table(intro_text_files);
  char* text = reinterpret_cast<char*>(text_data->get());
  // The loaded length bounds the split. When nothing loaded, both ends are null.
  split_lines(text, text ? text + intro_text_files[0].length : nullptr, text_lines, kTextLines);
  front_end_screen = kScreenSoundSetup;
}

void results_percent_text(char* out, size_t size, int32_t percent) {
  // A width of 3 with a space flag: 7 becomes "  7 %".
  std::snprintf(out, size, "% 3d %%", int(percent));
}

void results_time_text(char* out, size_t size, int32_t ticks) {
  // The ticks become seconds at 120 per second, and negative times count as 0. For example, 445800
  // ticks give 3715 s, shown as "1h 1m 55s"; the space flag pads single-digit minutes with a
  // space.
  const int32_t s = std::max<int32_t>(ticks, 0) / 120;
  std::snprintf(out, size, "%dh% 02dm %02ds", int(s / 3600), int(s / 60 % 60), int(s % 60));
}

char key_character(uint8_t scan_code, bool shifted) {
  // Scan codes at or beyond the table's end have no character.
  if (scan_code >= kKeyCharacters) return 0;
  return shifted ? kKeysShifted[scan_code] : kKeysUnshifted[scan_code];
}

bool restricted_key_allowed(uint8_t scan_code, bool shifted) {
  if (is_letter_key(scan_code)) return true;
  // With Shift held, only the letters and these two keys pass. Without Shift, the letters and the
  // digit row pass.
  return shifted ? (scan_code == scan::kDigit1 || scan_code == scan::kSlash) : is_digit_key(scan_code);
}

void results_screen() {
  // When the local player's status has kStatusEnd, the whole results display is skipped, but the
  // next screen is still chosen below.
  if (!(local_player().status & kStatusEnd)) {
    front_end_pointer_none();
    front_end_blank_screen();
    sound_load_sample_bank(kResultsSampleBank);
    music_load_bank(0);
    music_play_track(kResultsTrack);
    clear_click_latches();
    last_scan_code = 0;
    front_end_screen = kScreenMainMenu;

    load_screen_files(results_files, kResultsSprites);
    init_screen_font(results_font, screen_font_tables[2], front_end_palette->get());
    results_font.mode = kFontFullColour;
    load_screen_picture("data\\screens\\pperf.dat", "data/screens/pperf.pal");
    show_picture();
    present_frame_320();
    // The picture is drawn once before the fade, so it fades in already in place.
    if (front_end_palette->get()) fade_palette(front_end_palette->get(), 32, 0);
    // Clears Escape and a left press left over from the game, so they do not end the results at
    // once.
    key_down[scan::kEscape] = 0;
    front_end_buttons &= uint16_t(~kLeftPressed);
    set_text_window(0, 0, 320, 200);

    const WizardControl& stats = local_player().wizard_control;
    bool heard[kResultsLines] = {};
    const uint32_t t0 = tick_count;
    for (;;) {
      show_picture();
      set_clip_window(0, 0, 320, 200);
      const uint32_t elapsed = tick_count - t0;
      for (int line = 0; line < kResultsLines; ++line) {
        // Line n first appears once elapsed reaches (n + 1) × 60 ticks, so the sixth line shows at
        // 360 ticks. Later lines are not drawn until earlier ones are.
        if (elapsed < uint32_t(line + 1) * kLineTicks) break;
        draw_results_line(line, stats);
        // heard plays the tick sound once for each line, on the first frame that draws it,
        // although every line is redrawn each frame.
        if (!heard[line]) {
          heard[line] = true;
          restart_sample_once(0, kSoundLineTick);
        }
      }
      present_frame_320();
      // Any key, a left click, or more than 1320 ticks ends the screen.
      if (last_scan_code || left_button_clicked || tick_count - t0 > kResultsTicks) break;
    }
    front_end_buttons = 0;
    last_scan_code = 0;
    left_button_clicked = 0;
    key_down[scan::kSpace] = key_down[scan::kEnter] = key_down[scan::kEscape] = 0;
    release_screen_font(2);
    // The font is reset after its data is released so that it keeps no pointers into the freed
    // files.
    results_font = ScreenFont{};
    free_screen_files(results_files, kResultsSprites);

    fade_palette(nullptr, 16, 0);
    music_stop();
    sound_stop_all_samples();
  }
  // After the last level the closing card follows; after any other level, the main menu.
  front_end_screen = game_state->level == kLastLevel ? kScreenClosingCard : kScreenMainMenu;
}

void demo_info_screen() {
  clear_click_latches();
  last_scan_code = 0;
  load_screen_files(info_files, kInfoSprites);
  init_screen_font(info_font, screen_font_tables[3], front_end_palette->get());
  info_font.mode = kFontFullColour;
  load_screen_picture("data/screens/sdemo.dat", "data/screens/sdemo.pal");
  show_picture();
  present_frame_320();
  set_text_window(0, 0, 320, 200);
  const uint32_t t0 = tick_count;
  front_end_pointer_none();
  bool faded = false;
  for (;;) {
    show_picture();
    set_clip_window(0, 0, 320, 200);
    static constexpr int kTopRow[] = {3, 4, 5}, kBottomRow[] = {1, 2};
    draw_logo_row(kTopRow, 3, 32);
    draw_logo_row(kBottomRow, 2, 200);
    present_frame_320();
    // faded limits the fade-in to the first frame.
    if (!faded && front_end_palette->get()) fade_palette(front_end_palette->get(), 32, 0);
    faded = true;
    // Only a left click or the tick limit ends this screen; keys are not checked.
    if (left_button_clicked || tick_count - t0 > kInfoTicks) break;
  }
  front_end_buttons = 0;
  last_scan_code = 0;
  left_button_clicked = 0;
  key_down[scan::kSpace] = key_down[scan::kEscape] = key_down[scan::kEnter] = 0;
  fade_palette(nullptr, 16, 0);
  release_screen_font(3);
  info_font = ScreenFont{};
  free_screen_files(info_files, kInfoSprites);
  front_end_screen = kScreenMainMenu;
}

void merge_scroll_frame() {
  uint8_t* frame = screen_buffer->get();
  const uint8_t* saved = dialog_backup->get();
  if (!frame || !saved) return;
  // Pixel value 0 in the animation frame stands for see-through, and shows the saved picture
  // beneath it.
  for (uint32_t i = 0; i < kScreenPictureSize; ++i)
    if (frame[i] == 0) frame[i] = saved[i];
}

int confirm_dialog(void (*prompt)()) { return run_scroll_dialog(prompt, true); }

void notice_dialog(void (*prompt)()) { run_scroll_dialog(prompt, false); }

void new_game_prompt() { draw_scroll_text(12, text_line(kTextNewGame)); }

void quit_prompt() {
  set_clip_window(65, 75, 189, 44);
  if (const SpriteRow* s = sprite_row(menu_sprites, menu_sprites_end, kMenuQuitPicture))
    draw_sprite(int16_t(189 - s->width / 2), int16_t(44 - s->height / 2), s);
  set_clip_window(0, 0, 320, 200);
}

void name_entry_dialog() {
  open_scroll();
  push_text_window();
  set_text_window(70, 73, 179, 48);
  // What is typed, and its cursor, in the prompts' dark ink: the light
  // colour 255 hardly showed on the parchment.
  edit_text_field(8, 25, 30, nullptr, game_state->entry_text, scroll_ink(), name_prompt_1, kAlignCentre, menu_font);
  // The restricted flag covers only the short-name field; restricted_key_allowed then filters its
  // keys.
  front_end_flags |= kFrontEndRestricted;
  // The Enter and click that ended the first field are cleared so they do not end the second at
  // once.
  key_down[scan::kEnter] = 0;
  front_end_buttons &= uint16_t(~kLeftPressed);
  // Both fields edit game_state's buffers in place, so whatever was typed stays whether the field
  // ends with Enter or Escape.
  edit_text_field(8, 25, 8, nullptr, game_state->entry_name, scroll_ink(), name_prompt_2, kAlignCentre, menu_font);
  front_end_flags &= uint8_t(~kFrontEndRestricted);
  key_down[scan::kEnter] = 0;
  front_end_buttons &= uint16_t(~kLeftPressed);
  // This restores the menu picture just as close_scroll does, then presents it.
  if (work_buffer->get() && dialog_backup->get())
    std::memcpy(work_buffer->get(), dialog_backup->get(), kScreenPictureSize);
  front_end_screen = kScreenMainMenu;
  show_picture();
  present_frame_320();
  pop_text_window();
}

void insert_text(char* at, const char* text) {
  const size_t n = std::strlen(text);
  // The move covers the terminator too. The buffer must have room for strlen(text) more bytes
  // after the existing string.
  std::memmove(at + n, at, std::strlen(at) + 1);
  std::memcpy(at, text, n);
}

void delete_chars(char* at, size_t n) {
  const size_t length = std::strlen(at);
  // n is clamped to the string's length, so deleting past the end only removes what is there.
  n = std::min(n, length);
  std::memmove(at, at + n, length - n + 1);
}

void fill_window_rect(int x, int y, int width, int height, uint8_t colour, int mode) {
  uint8_t* frame = screen_buffer->get();
  // Only mode 0 draws; other modes and a missing screen buffer return without drawing.
  if (mode != 0 || !frame) return;
  // x and y are offsets from the window's corner. Each edge is clamped to the window and the
  // screen, and an empty range draws nothing.
  const int left = std::max<int>(text_window.left + x, std::max<int>(text_window.left, 0));
  const int top = std::max<int>(text_window.top + y, std::max<int>(text_window.top, 0));
  const int right = std::min<int>({text_window.left + x + width, text_window.right, screen_width});
  const int bottom = std::min<int>({text_window.top + y + height, text_window.bottom, screen_height});
  for (int j = top; j < bottom; ++j)
    for (int i = left; i < right; ++i) frame[j * screen_width + i] = colour;
}

int edit_text_field(int x, int y, int max_length, const char* label, char* text, uint8_t colour,
                    void (*per_frame)(), int alignment, ScreenFont& font) {
  // The cursor starts at the end of the existing text.
  int cursor = int(std::strlen(text));
  // Centred text keeps a margin of x on both sides: a window 179 wide with x 8 allows text
  // narrower than 163.
  const int limit = text_window.width - (alignment == kAlignCentre ? 2 * x : x);
  int result = -1;
  while (result < 0) {
    const uint8_t code = last_scan_code;
    const int length = int(std::strlen(text));
    if (code == scan::kEscape) {
      result = 0;
    } else if (code == scan::kEnter || left_button_clicked) {
      // A left click ends the field like Enter, wherever it lands.
      result = 1;
    } else if (code == scan::kBackspace) {
      if (cursor > 0) delete_chars(text + --cursor, 1);
    } else if (code == scan::kDelete) {
      if (cursor < length) delete_chars(text + cursor, 1);
    } else if (code == scan::kHome) {
      cursor = 0;
    } else if (code == scan::kEnd) {
      cursor = length;
    } else if (code == scan::kLeft) {
      cursor = std::max(cursor - 1, 0);
    } else if (code == scan::kRight) {
      cursor = std::min(cursor + 1, length);
    } else if (code == scan::kTab || code == scan::kLeftShift || code == scan::kRightShift || code == scan::kInsert) {
      // nothing
    } else if (code >= 1 && code <= scan::kSpace) {
      const bool shifted = key_down[scan::kLeftShift] || key_down[scan::kRightShift];
      const char c = key_character(code, shifted);
      const bool allowed = !(front_end_flags & kFrontEndRestricted) || restricted_key_allowed(code, shifted);
      if (c && allowed && length < max_length) {
        const char one[2] = {c, 0};
        insert_text(text + cursor, one);
        ++cursor;
        // A character is inserted first and removed again when the text's width reaches the limit,
        // so the field never grows wider than it.
        if (font_text_width(font, text) >= limit) delete_chars(text + --cursor, 1);
      }
    }
    // Clearing the code makes each key press act only once.
    last_scan_code = 0;
    // The per-frame routine redraws what lies under the field before the text is drawn on top.
    if (per_frame) per_frame();
    const int label_width = label ? font_text_width(font, label) : 0;
    if (label) draw_font_text(font, x, y, label);
    const int text_x =
        alignment == kAlignCentre ? (text_window.width - font_text_width(font, text)) / 2 : x + label_width;
    font.ink = colour;
    draw_font_text(font, text_x, y, text);
    char before[256];
    // The text before the cursor is measured to place the underline.
    std::snprintf(before, sizeof before, "%.*s", cursor, text);
    // At the end of the text, the cursor is as wide as a space.
    const char under = text[cursor] ? text[cursor] : ' ';
    // The cursor is a bar two rows high, drawn at the bottom of the glyph under it.
    fill_window_rect(text_x + font_text_width(font, before), y + glyph_height(font, under) - 2,
                     glyph_width(font, under), 2, colour, 0);
    present_frame_320();
  }
  left_button_clicked = right_button_clicked = 0;
  last_scan_code = 0;
  key_down[scan::kEscape] = key_down[scan::kEnter] = 0;
  return result;
}

}  // namespace flight
