// Framed windows that save and restore what lies under them, message boxes,
// the key prompt and the one-line editor.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/kits/crt.h"
#include "platform/machine/memory.h"
#include "textui/language_texts.h"
#include "textui/text_window.h"

namespace textui {

namespace {

WindowSlot* open_slot(int window) {
  if (window < 0 || window >= WINDOW_SLOTS || window_slots[window].x == -1) return nullptr;
  return &window_slots[window];
}

// The text as a window shows it: cut to width - 3 characters when it is longer
// than width - 2. A copy, so a text shown once in a narrow window keeps its
// length for wider ones.
std::string fitted_text(const WindowSlot& w, const char* text) {
  std::string s = text ? text : "";
  if (int(s.size()) > w.width - 2) s.resize(size_t(std::max(0, w.width - 3)));
  return s;
}

void put_frame(const WindowSlot& w) {
  const int right = w.x + w.width - 1, bottom = w.y + w.height - 1;
  for (int row = w.y; row <= bottom; ++row)
    for (int column = w.x; column <= right; ++column) {
      uint8_t c = ' ';
      if (row == w.y || row == bottom) c = FRAME_HORIZONTAL;
      if (column == w.x || column == right) c = FRAME_VERTICAL;
      if (row == w.y && column == w.x) c = FRAME_TOP_LEFT;
      if (row == w.y && column == right) c = FRAME_TOP_RIGHT;
      if (row == bottom && column == w.x) c = FRAME_BOTTOM_LEFT;
      if (row == bottom && column == right) c = FRAME_BOTTOM_RIGHT;
      put_cell(column, row, c);
    }
}

bool on_screen(int column, int row) {
  return column >= 0 && column < SCREEN_COLUMNS && row >= 0 && row < SCREEN_ROWS;
}

// The message box and the key prompt: a centred 80 x 5 window with the text on
// client row 0 and Instr_91 on row 2, each at client column (80 - length) / 2.
// The column is unsigned as it always was: a line longer than 80 characters
// lands outside the window and is not shown.
int open_text_box(const char* title, const char* text) {
  int window = open_centred_window(80, 5, title);
  const char* lines[2] = {text ? text : "", language_text(91)};
  for (int i = 0; i < 2; ++i) {
    unsigned column = unsigned(80 - int(std::strlen(lines[i]))) / 2;
    if (column <= unsigned(SCREEN_COLUMNS)) window_put_text(window, int(column), i * 2, lines[i]);
  }
  present_screen();
  return window;
}

}  // namespace

// --- writing into windows --------------------------------------------------------------------

void window_put_cell(int window, int column, int row, uint8_t character) {
  WindowSlot* w = open_slot(window);
  if (!w || column < 0 || row < 0 || column > w->width - 3 || row > w->height - 3) return;
  put_cell(w->x + 1 + column, w->y + 1 + row, character);
}

void window_put_text(int window, int column, int row, const char* text) {
  WindowSlot* w = open_slot(window);
  if (!w || column < 0 || row < 0 || column > w->width - 3 || row > w->height - 3) return;
  std::string s = fitted_text(*w, text);
  put_text(w->x + 1 + column, w->y + 1 + row, s.c_str());
}

void window_clear_row(int window, int column, int row) {
  WindowSlot* w = open_slot(window);
  if (!w) return;
  for (int c = std::max(column, 0); c <= w->width - 3; ++c) window_put_cell(window, c, row, ' ');
}

void window_put_centred(int window, int row, const char* text) {
  WindowSlot* w = open_slot(window);
  if (!w) return;
  std::string s = fitted_text(*w, text);
  window_put_text(window, (w->width - int(s.size()) - 2) / 2, row, s.c_str());
}

void clear_window(int window) {
  WindowSlot* w = open_slot(window);
  if (!w) fatal_error(language_text(89));
  for (int row = 0; row <= w->height - 3; ++row) window_clear_row(window, 0, row);
}

// --- opening and closing ---------------------------------------------------------------------

int open_window(int x, int y, int width, int height) {
  int window = 0;
  while (window < WINDOW_SLOTS && window_slots[window].x != -1) ++window;
  if (window == WINDOW_SLOTS) fatal_error(language_text(87));
  WindowSlot& w = window_slots[window];
  w.x = int16_t(x);
  w.y = int16_t(y);
  w.height = int16_t(height);
  w.width = int16_t(width);
  w.saved.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      if (on_screen(x + column, y + row))
        w.saved[size_t(row) * width + column] = text_back_buffer[(y + row) * SCREEN_COLUMNS + x + column];
  put_frame(w);
  return window;
}

int open_centred_window(int width, int height, const char* title) {
  int window = open_window((SCREEN_COLUMNS - width) / 2, (SCREEN_ROWS - height) / 2, width, height);
  set_window_title(window, title);
  return window;
}

void set_window_title(int window, const char* title) {
  WindowSlot* w = open_slot(window);
  if (!w) fatal_error(language_text(88));
  char copy[SCREEN_COLUMNS + 3] = {};
  copy_text(copy, sizeof copy, title);
  std::string shown = copy;
  if (shown.size() > 2) {
    trim_spaces(copy);
    shown = std::string(" ") + copy + " ";
  }
  put_text(w->x + (w->width - int(shown.size())) / 2, w->y, shown.c_str());
}

void close_window_quiet(int window) {
  if (window < 0 || window >= WINDOW_SLOTS) fatal_error(language_text(86));
  WindowSlot& w = window_slots[window];
  if (w.x != -1 && w.saved.size() == size_t(w.width) * size_t(w.height)) {
    for (int row = 0; row < w.height; ++row)
      for (int column = 0; column < w.width; ++column)
        if (on_screen(w.x + column, w.y + row))
          text_back_buffer[(w.y + row) * SCREEN_COLUMNS + w.x + column] = w.saved[size_t(row) * w.width + column];
  }
  w.saved.clear();
  w.saved.shrink_to_fit();
  w.x = -1;
}

void close_window(int window) {
  close_window_quiet(window);
  present_screen();
}

// --- boxes and input ---------------------------------------------------------------------------

void message_box(const char* text) {
  set_colours(ALERT_BACKGROUND, ALERT_FOREGROUND);
  int window = open_text_box(language_text(90), text);
  // One code only: an extended key's scan code stays in the buffer.
  crt::getch();
  close_window(window);
  set_colours(NORMAL_BACKGROUND, NORMAL_FOREGROUND);
}

void show_alert_line(const char* text) {
  set_colours(ALERT_BACKGROUND, ALERT_FOREGROUND);
  int window = open_centred_window(80, 5, "");
  window_put_centred(window, 1, text);
  present_screen();
}

int ask_yes(const char* title, const char* question) {
  set_colours(NORMAL_BACKGROUND, NORMAL_FOREGROUND);
  int window = open_centred_window(50, 5, title);
  const char* q = question ? question : "";
  window_put_text(window, 1, 1, q);
  const WindowSlot& w = window_slots[window];
  int shown = int(std::strlen(q));
  if (shown > w.width - 2) shown = w.width - 3;  // as the window cut it
  set_cursor_pos(w.x + 1 + 1 + shown, w.y + 1 + 1);
  restore_cursor_shape();
  present_screen();
  int key = crt::getch();
  // An arrow key is no answer, and its second code must not reach the next menu.
  if (key == 0) {
    crt::getch();
    key = -1;
  }
  hide_text_cursor();
  close_window(window);
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  const char yes = language_text(290)[0];
  return yes != 0 && key == uint8_t(yes) ? 1 : 0;
}

int prompt_key(const char* text) {
  int window = open_text_box(language_text(92), text);
  int key = crt::getch();
  if (key == 0) key = crt::getch();
  close_window(window);
  return key;
}

void edit_line(int window, int column, int row, char* buffer, int limit, size_t buffer_size) {
  WindowSlot* w = open_slot(window);
  if (!w) fatal_error(language_text(93));
  if (buffer_size == 0) return;
  buffer[buffer_size - 1] = 0;
  window_put_text(window, column, row, buffer);
  int n = int(std::strlen(buffer));
  present_screen();
  restore_cursor_shape();
  while (true) {
    set_cursor_pos(w->x + column + n + 1, w->y + row + 1);
    // The second code of an extended key that a message box left waiting
    // comes from DOS without a key taken from the BIOS buffer: no character.
    uint16_t taken = pc::peek16(pc::kBdaKeyBufferHead);
    int key = crt::getch();
    if (pc::peek16(pc::kBdaKeyBufferHead) == taken) {
      continue;
    } else if (key == 0) {
      crt::getch();
    } else if (key == 8) {
      if (n > 0) {
        window_put_cell(window, column + n - 1, row, ' ');
        --n;
      }
    } else if (key == 13) {
      buffer[n] = 0;
      present_screen();
      break;
    } else if (key == 27) {
      buffer[0] = 27;
      if (buffer_size > 1) buffer[1] = 0;
      present_screen();
      break;
    } else if (w->x + n + 1 < limit && key <= 127 && size_t(n) + 1 < buffer_size) {
      window_put_cell(window, column + n, row, uint8_t(key));
      buffer[n++] = char(key);
    }
    present_screen();
  }
  hide_text_cursor();
}

}  // namespace textui
