// Vertical menus: a centred window of items, one highlighted, moved with the
// arrow keys and chosen with Enter or Space; each menu remembers its last choice.
#include <algorithm>
#include <cstring>

#include "platform/kits/crt.h"
#include "textui/text_window.h"

namespace textui {

MenuRecord menu_table[MENU_RECORDS];
int16_t current_menu = 0;

void reset_menu(int menu) {
  if (menu < 0 || menu >= MENU_RECORDS) return;
  current_menu = int16_t(menu);
  // Only the item texts are cleared; current_item keeps the menu's remembered choice.
  for (auto& item : menu_table[menu].items) std::memset(item, 0, sizeof item);
}

void set_menu_item(int menu, int item, const char* text) {
  if (menu < 0 || menu >= MENU_RECORDS || item < 0 || item >= MENU_ITEMS) return;
  char* dst = menu_table[menu].items[item];
  copy_text(dst, MENU_ITEM_SIZE, text);
}

int run_menu(int menu, const char* title, int row) {
  if (menu < 0 || menu >= MENU_RECORDS) return MENU_ESCAPE;
  MenuRecord& m = menu_table[menu];
  if (!title) title = "";

  int count = 0, longest = 0;
  // Counting stops at the first empty item or after MENU_ITEMS items.
  while (count < MENU_ITEMS && m.items[count][0]) {
    // The last byte is forced to 0, so trim_spaces and strlen stay inside the item.
    m.items[count][MENU_ITEM_SIZE - 1] = 0;
    trim_spaces(m.items[count]);
    longest = std::max(longest, int(std::strlen(m.items[count])));
    ++count;
  }
  int title_length = int(std::strlen(title));
  // A title longer than every item widens the client to title + 2, so the frame shows the title
  // with a blank on each side.
  int inner = title_length > longest ? title_length + 2 : longest;
  // The window is centred horizontally. Row -1 centres it vertically at (24 - count) / 2, e.g. row
  // 10 for 3 items.
  int window = open_window((SCREEN_COLUMNS - (inner + 4)) / 2, row == -1 ? (24 - count) / 2 : row, inner + 4, count + 2);
  if (*title) set_window_title(window, title);
  // The longest item is centred in the inner + 2 client columns, and every item starts at the same
  // indent.
  int indent = std::max(0, (inner + 2 - longest) / 2);

  int h = m.current_item;
  // A remembered item outside 0..count-1 starts the menu at item 0.
  if (h < 0 || h >= count) h = 0;
  int key;
  do {
    for (int i = 0; i < count; ++i) {
      if (i == h) set_colours(HIGHLIGHT_BACKGROUND, HIGHLIGHT_FOREGROUND);
      else set_colours(NORMAL_BACKGROUND, NORMAL_FOREGROUND);
      // The whole client row is painted first, so the highlight spans the full width and not just
      // the text.
      for (int column = 0; column < inner + 2; ++column) window_put_cell(window, column, i, ' ');
      window_put_text(window, indent, i, m.items[i]);
    }
    present_screen();
    // For an extended key, getch gives 0 first; that matches nothing here, and the next pass reads
    // the scan code.
    key = crt::getch();
    // Scan codes of the arrows, which are also the letters H, K, M and P.
    if ((key == 72 || key == 75) && count > 0) h = h == 0 ? count - 1 : h - 1;
    if ((key == 77 || key == 80) && count > 0) h = h == count - 1 ? 0 : h + 1;
    if (key == 27) h = MENU_ESCAPE;
  } while (key != 13 && key != 32 && key != 27);

  close_window(window);
  // Esc leaves the remembered item as it was.
  if (h != MENU_ESCAPE) m.current_item = int16_t(h);
  set_colours(NORMAL_BACKGROUND, NORMAL_FOREGROUND);
  return h;
}

void choose_language_menu(int menu, const char* const names[3]) {
  reset_menu(menu);
  for (int i = 0; i < 3; ++i) set_menu_item(menu, i, names[i]);
  // Languages 1-3 map to items 0-2, and Esc makes current_language 101.
  menu_table[menu].current_item = int16_t(current_language - 1);
  current_language = run_menu(menu, "", -1) + 1;
}

}  // namespace textui
