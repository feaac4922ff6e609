// The text-mode window and menu library of setup and install: an 80 x 25
// colour text screen composed in a back buffer and copied to text memory in
// one go, a desktop, framed windows that save what lies under them, message
// boxes, a key prompt, a line editor, vertical menus and a progress bar.
//
// Keys are read one code at a time from the console: an extended key arrives
// as 0 followed by its scan code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace textui {

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;
constexpr int WINDOW_SLOTS = 25;
constexpr int FREE_WINDOW_SLOTS = 10;  // the desktop frees slots 0-9 only
constexpr int MENU_RECORDS = 25;
constexpr int MENU_ITEMS = 20;
constexpr int MENU_ITEM_SIZE = 80;
constexpr int MENU_ESCAPE = 100;  // run_menu's result after Esc
constexpr int PROGRESS_CELLS = 64;
constexpr uint32_t TEXT_MEMORY = 0xB8000;
constexpr uint16_t HIDDEN_CURSOR_SHAPE = 0x2402;

// Colour pairs (background, foreground).
constexpr int NORMAL_BACKGROUND = 1, NORMAL_FOREGROUND = 7;
constexpr int ALERT_BACKGROUND = 4, ALERT_FOREGROUND = 7;
constexpr int HIGHLIGHT_BACKGROUND = 7, HIGHLIGHT_FOREGROUND = 0;

// Code page 437 frame and fill characters.
constexpr uint8_t FRAME_TOP_LEFT = 0xC9, FRAME_TOP_RIGHT = 0xBB, FRAME_BOTTOM_LEFT = 0xC8,
                  FRAME_BOTTOM_RIGHT = 0xBC, FRAME_HORIZONTAL = 0xCD, FRAME_VERTICAL = 0xBA,
                  DESKTOP_FILL = 0xB2;

struct WindowSlot {
  int16_t x = 0;  // column of the frame's left edge; -1 = free (taken until the desktop frees it)
  int16_t y = 0;
  int16_t height = 0;  // both including the frame
  int16_t width = 0;
  std::vector<uint16_t> saved;  // width x height cells that lay under the window
};

struct MenuRecord {
  char items[MENU_ITEMS][MENU_ITEM_SIZE];  // the first empty item ends the list
  int16_t current_item;                    // highlighted when the menu opens
};

// Cell (x, y) is element y * 80 + x: character in the low byte, attribute in the high byte.
extern uint16_t text_back_buffer[SCREEN_ROWS * SCREEN_COLUMNS];
extern uint32_t text_screen;  // the host program sets it before the first drawing
extern uint8_t text_attribute;
extern WindowSlot window_slots[WINDOW_SLOTS];
extern MenuRecord menu_table[MENU_RECORDS];
extern int16_t current_menu;
extern uint16_t saved_cursor_shape;
extern bool cursor_shape_saved;
extern int16_t progress_window;  // the open loading or progress window, -1 none
// 1 English, 2 French, 3 German (100 or more after Esc in the language menu).
extern int32_t current_language;
// Right-aligned on the desktop's top row; the host program supplies it.
extern const char* desktop_maker_text;

// --- cursor and mode (BIOS video service) -------------------------------------------------
void set_cursor_pos(int column, int row);
void hide_text_cursor();
void restore_cursor_shape();
void set_text_mode();

// --- cells ---------------------------------------------------------------------------------
void put_cell(int column, int row, uint8_t character);
void put_text(int column, int row, const char* text);
void window_put_cell(int window, int column, int row, uint8_t character);
// A text longer than width - 2 is shown cut to width - 3 characters; the
// caller's text is left as it was.
void window_put_text(int window, int column, int row, const char* text);
void window_clear_row(int window, int column, int row);
void window_put_centred(int window, int row, const char* text);
void clear_window(int window);
void present_screen();
void set_colours(int background, int foreground);
void draw_desktop(const char* title);

// The start of setup and install: the library file closed, the cursor hidden,
// the desktop with its title in normal colours, every menu at its first item.
void start_text_screen(const char* desktop_title);
// A text centred on the desktop's title row, over what is there.
void put_title(const char* text);

// --- windows -------------------------------------------------------------------------------
int open_window(int x, int y, int width, int height);
int open_centred_window(int width, int height, const char* title);
void set_window_title(int window, const char* title);
void close_window(int window);
void close_window_quiet(int window);

// --- boxes and input -------------------------------------------------------------------------
void message_box(const char* text);
int prompt_key(const char* text);
// The red 80 x 5 box with one line and no title that setup and install show
// before their texts are loaded; presented, left open (the program ends).
void show_alert_line(const char* text);
// The quit question of setup and install: a centred 50 x 5 window with the
// question at client (1, 1) and the cursor just after it; 1 when the key,
// upper-cased, is the first character of language text 290. An extended key
// is read whole and is a "no".
int ask_yes(const char* title, const char* question);
// Edits `buffer` (of `buffer_size` bytes) in place; Esc leaves the one-character text 27.
void edit_line(int window, int column, int row, char* buffer, int limit, size_t buffer_size);

// --- menus ---------------------------------------------------------------------------------
void reset_menu(int menu);
// Copies `text` (cut to fit) into item `item` of menu `menu`.
void set_menu_item(int menu, int item, const char* text);
int run_menu(int menu, const char* title, int row);
// The language menu (menu record `menu`, no title, centred) with the names of
// English, French and German; current_language becomes the result + 1, 101
// after Esc.
void choose_language_menu(int menu, const char* const names[3]);

// --- progress bar --------------------------------------------------------------------------
void show_loading_box();
void clear_progress();
void advance_progress(int64_t count, int64_t total);
void close_progress_box();

// --- text helpers --------------------------------------------------------------------------
// Copies at most size - 1 characters and always terminates: every copy into a
// fixed field goes through here.
void copy_text(char* dst, size_t size, const char* src);
void to_upper_string(char* text);
int find_substring(const char* needle, const char* text, int n);
void trim_spaces(char* text);

// --- fatal errors --------------------------------------------------------------------------
// The host program's handler: cleans up, prints and ends the program.
using FatalErrorHandler = void (*)(const char* message);
void set_fatal_error_handler(FatalErrorHandler handler);
[[noreturn]] void fatal_error(const char* message);
// What a fatal error prints in text mode: language text 84 with the message,
// then text 85 (a plain line when the texts are not loaded yet).
void print_fatal_message(const char* message);

}  // namespace textui
