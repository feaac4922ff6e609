// The key-binding screen and the joystick screens.
#include "setup/controls_screens.h"

#include <cstdint>

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "setup/joystick.h"
#include "setup/settings_files.h"
#include "textui/keyboard_handlers.h"
#include "textui/language_texts.h"
#include "textui/text_window.h"

namespace setup {

using textui::language_text;

namespace {

// Rows of the key screen: which key each asks for, and its label.
struct KeyRow {
  int key;  // index into control_keys
  int label;
};
// Rows 4 and 5 ask for control_keys[5] and then [4], so screen order differs from array order;
// labels are language text numbers.
const KeyRow kKeyRows[CONTROL_KEYS] = {{0, 122}, {1, 123}, {2, 124}, {3, 125}, {5, 126}, {4, 127}, {6, 298}};

// Replaces the key name shown from column 60 of a row.
void show_key_row(int window, int row, int code) {
  textui::window_clear_row(window, 60, row);
  textui::window_put_text(window, 60, row, textui::key_name(code));
}

}  // namespace

// --- keys ----------------------------------------------------------------------------------------

void define_keys() {
  // `chosen` starts as a copy of the current keys and goes back to control_keys only when every
  // row is answered and the final prompt gets Enter; Escape at any row leaves the keys as they
  // were.
  uint8_t old_keys[CONTROL_KEYS], chosen[CONTROL_KEYS];
  for (int i = 0; i < CONTROL_KEYS; ++i) old_keys[i] = chosen[i] = control_keys[i];
  int window = textui::open_centred_window(80, 11, language_text(132));
  textui::window_put_centred(window, 8, language_text(131));

  bool cancelled = false;
  for (int row = 0; row < CONTROL_KEYS && !cancelled; ++row) {
    const KeyRow& r = kKeyRows[row];
    textui::window_put_text(window, 1, row, language_text(r.label));
    textui::window_put_text(window, 58, row, ":");
    textui::window_put_text(window, 60, row, textui::key_name(old_keys[r.key]));
    textui::window_put_text(window, 75, row, "<--");
    textui::present_screen();
    while (true) {
      // Waiting for release on both sides keeps one held key from answering two rows.
      textui::wait_keys_released();
      int code = textui::wait_key();
      textui::wait_keys_released();
      if (code == textui::SCAN_ESCAPE) {
        // The beep marks that answers already given are dropped; Escape on the first row drops
        // none.
        if (row > 0) textui::beep();
        cancelled = true;
        break;
      }
      if (code == textui::SCAN_ENTER) code = old_keys[r.key];
      // A key kept with Enter counts like a key pressed: no two rows may share one.
      bool taken = false;
      // Only rows above are checked, against their new keys: if row 0 takes row 1's old key, row 1
      // can no longer keep it with Enter and must get another.
      for (int above = 0; above < row; ++above) taken = taken || chosen[kKeyRows[above].key] == code;
      if (taken) {
        textui::beep();
        continue;
      }
      chosen[r.key] = uint8_t(code);
      show_key_row(window, row, code);
      textui::present_screen();
      break;
    }
  }

  if (!cancelled) {
    textui::beep();
    textui::window_clear_row(window, 0, 8);
    textui::window_put_centred(window, 8, language_text(133));
    textui::present_screen();
    // The keyboard state is then polled until Enter or Escape is held; if both are down, Escape is
    // the one taken.
    textui::wait_keys_released();
    while (!textui::key_is_down(textui::SCAN_ENTER) && !textui::key_is_down(textui::SCAN_ESCAPE)) pc::idle();
    if (textui::key_is_down(textui::SCAN_ESCAPE)) {
      textui::wait_keys_released();
    } else {
      for (int i = 0; i < CONTROL_KEYS; ++i) control_keys[i] = chosen[i];
    }
  }
  textui::close_window(window);
}

// --- joystick ------------------------------------------------------------------------------------

void calibrate_joystick_centre() {
  if (!game_port_present()) {
    textui::message_box(language_text(96));
    return;
  }
  int window = textui::open_centred_window(80, 3, language_text(134));
  textui::present_screen();
  // One reading with the stick at rest gives the centre c; with c = 100, low = 20 and high = 185 -
  // 20 = 165.
  joystick_read();
  // low = c / 5, high = c x 1.85 - c / 5, in whole numbers.
  uint64_t x = joystick_x, y = joystick_y;
  // The products are taken in 64 bits so x * 185 cannot overflow.
  joystick_limits[0] = uint32_t(x / 5);
  joystick_limits[1] = uint32_t(x * 185 / 100 - x / 5);
  joystick_limits[2] = uint32_t(y / 5);
  joystick_limits[3] = uint32_t(y * 185 / 100 - y / 5);
  textui::window_put_text(window, 0, 0, language_text(135));
  textui::present_screen();
  textui::wait_key();
  textui::close_window(window);
}

namespace {

// Measures until a button is pressed, then until it is let go, leaving the
// counts of that last measurement; false when a key came first (it is read,
// so the next screen does not get it).
bool wait_joystick_button(int window, int text) {
  joystick_button1 = joystick_button2 = 0;
  textui::window_clear_row(window, 0, 0);
  textui::window_put_centred(window, 0, language_text(text));
  textui::present_screen();
  while (true) {
    if (crt::kbhit()) {
      textui::wait_key();
      return false;
    }
    joystick_read();
    if (joystick_button1 || joystick_button2) break;
    pc::idle();
  }
  wait_joystick_release();
  return true;
}

}  // namespace

// Three presses give a centre, a low reading moved in by 10 and a high reading moved in by 10.
// They are kept only if low is at most half the centre and high at least one and a half times it:
// with centre 100, low readings up to 40 and high readings from 160 pass. Otherwise message 140
// shows and all three are asked again; a key at any prompt leaves without change.
void calibrate_joystick_range() {
  if (!game_port_present()) {
    textui::message_box(language_text(96));
    return;
  }
  int window = textui::open_centred_window(80, 5, language_text(136));
  while (true) {
    // The limits change only when a whole calibration is accepted.
    if (!wait_joystick_button(window, 137)) break;
    uint32_t cx = joystick_x, cy = joystick_y;
    if (!wait_joystick_button(window, 138)) break;
    uint32_t x_low = joystick_x + 10, y_low = joystick_y + 10;
    if (!wait_joystick_button(window, 139)) break;
    uint32_t x_high = joystick_x - 10, y_high = joystick_y - 10;
    if (x_low <= cx - cx / 2 && x_high >= cx + cx / 2 && y_low <= cy - cy / 2 && y_high >= cy + cy / 2) {
      joystick_limits[0] = x_low;
      joystick_limits[1] = x_high;
      joystick_limits[2] = y_low;
      joystick_limits[3] = y_high;
      break;
    }
    textui::message_box(language_text(140));
  }
  textui::close_window(window);
}

void test_joystick() {
  if (!game_port_present()) {
    textui::message_box(language_text(96));
    return;
  }
  int window = textui::open_centred_window(80, 5, language_text(141));
  textui::window_put_centred(window, 2, language_text(142));
  while (!crt::kbhit()) {
    joystick_read();
    // Each flag is a reading past one of the four limits or a pressed button.
    const bool shown[6] = {joystick_x < joystick_limits[0], joystick_x > joystick_limits[1],
                           joystick_y < joystick_limits[2], joystick_y > joystick_limits[3],
                           joystick_button1 != 0, joystick_button2 != 0};
    for (int field = 0; field < 6; ++field) {
      int column = 1 + 10 * field;
      // Field f shows text 143 + f at column 1 + 10f, or blanks over it: nine for the first field,
      // eight for the rest.
      if (shown[field]) textui::window_put_text(window, column, 1, language_text(143 + field));
      else textui::window_put_text(window, column, 1, field == 0 ? "         " : "        ");
      textui::present_screen();
    }
    pc::idle();
  }
  // Reads the key that ended the loop, so the menu does not get it.
  textui::wait_key();
  textui::close_window(window);
}

// The menu is rebuilt each time round; choices 0 to 2 run a screen and any other result leaves.
void joystick_menu() {
  while (true) {
    textui::reset_menu(JOYSTICK_MENU);
    for (int i = 0; i < 4; ++i) textui::set_menu_item(JOYSTICK_MENU, i, language_text(149 + i));
    int choice = textui::run_menu(JOYSTICK_MENU, language_text(128), -1);
    if (choice == 0) calibrate_joystick_centre();
    else if (choice == 1) calibrate_joystick_range();
    else if (choice == 2) test_joystick();
    else break;
  }
}

}  // namespace setup
