// The language menu, the control-mode menu, the settings summary and the quit question.
#include <cstring>
#include <string>

#include "setup/controls_screens.h"
#include "setup/joystick.h"
#include "setup/settings_files.h"
#include "setup/setup_flow.h"
#include "textui/keyboard_handlers.h"
#include "textui/language_texts.h"
#include "textui/text_format.h"
#include "textui/text_window.h"

namespace setup {

using textui::language_text;

namespace {

// The card names of the sdrive.cfg lines, in the order of the device letters
// 'A' to 'M', each shown as language text 97 + its index.
const char* const kCardNames[13] = {"blaster", "pas16",      "mpu401", "gravis", "wss",   "soundman", "audiotrix",
                                    "soundscape", "rap10", "monterey", "isp16",  "ess",   "none"};
// Card i of kCardNames shows as text 97 + i; 109 is the text of the last card, none.
constexpr int CARD_DISPLAY_TEXTS = 97;
constexpr int NONE_TEXT = 109;

// The device named after the first "key=" of the configuration text, as shown.
std::string device_display(const char* key) {
  // Reads the value after key up to a blank, a newline or the end, at most 31 characters; a
  // missing or empty value counts as "none". A known card name comes back as its language text,
  // e.g. "wave=gravis" gives text 100; an unknown one comes back as written.
  std::string value;
  int at = textui::find_substring(key, config_text, 1);
  if (at >= 0)
    for (const char* p = config_text + at + std::strlen(key); *p && *p != ' ' && *p != '\n' && value.size() < 31; ++p)
      value += *p;
  if (value.empty()) value = "none";
  for (int card = 0; card < 13; ++card)
    if (value == kCardNames[card]) return language_text(CARD_DISPLAY_TEXTS + card);
  return value;
}

}  // namespace

void choose_language() {
  static const char* const kNames[3] = {"English", "Fran\207ais", "Deutsch"};
  textui::choose_language_menu(LANGUAGE_MENU, kNames);
}

void choose_control_mode() {
  textui::reset_menu(CONTROL_MODE_MENU);
  textui::menu_table[CONTROL_MODE_MENU].current_item = control_mode;
  textui::set_menu_item(CONTROL_MODE_MENU, 0, language_text(94));
  textui::set_menu_item(CONTROL_MODE_MENU, 1, language_text(95));
  int mode = textui::run_menu(CONTROL_MODE_MENU, "", -1);
  // Esc keeps the mode in force rather than storing the menu's 100.
  if (mode == textui::MENU_ESCAPE) return;
  control_mode = uint8_t(mode);
  // Mode 0, the joystick, stays only when a stick answers on the game port, and then its centre is
  // measured; otherwise message 96 and keyboard mode.
  if (mode != 0) return;
  if (!game_port_present()) {
    textui::message_box(language_text(96));
    control_mode = 1;
  } else {
    calibrate_joystick_centre();
  }
}

void show_settings_summary() {
  std::string wave = device_display("wave="), midi = device_display("midi=");
  // The card's port, IRQ, DMA and sound option are shown unless both devices are none; the window
  // height follows from whether those rows and the key lines appear.
  bool full = !(wave == language_text(NONE_TEXT) && midi == language_text(NONE_TEXT));
  bool keyboard = control_mode != 0;
  int height = full ? (keyboard ? 18 : 11) : (keyboard ? 14 : 7);
  int window = textui::open_centred_window(80, height, language_text(110));

  int row = 0;
  auto line = [&](int column, const char* label, const std::string& value) {
    textui::window_put_text(window, column, row, label);
    textui::window_put_text(window, 50, row, " : ");
    textui::window_put_text(window, 53, row, value.c_str());
    ++row;
  };
  auto number = [](const char* format, int32_t v) {
    // An unset card value, -1, reads as the none text; the port shows in hex, so 0x220 reads
    // "220".
    return v == -1 ? std::string(language_text(NONE_TEXT)) : textui::format_text(format, {v});
  };
  line(1, language_text(111), wave);
  line(1, language_text(112), midi);
  if (full) {
    line(1, language_text(113), number("%X", card_port));
    line(1, language_text(114), number("%i", card_irq));
    line(1, language_text(115), number("%i", card_dma));
    line(1, language_text(294), language_text(sound_option == 1 ? 296 : 295));
  }
  int32_t language = textui::current_language;
  // Languages 1 to 3 have their names at texts 117 to 119; any other shows blank.
  line(1, language_text(116), language >= 1 && language <= 3 ? language_text(116 + language) : "");
  line(1, language_text(120), language_text(keyboard ? 121 : 128));
  if (keyboard) {
    // Label text beside key index: keys 4 and 5 are listed in swapped order, and the seventh key
    // comes last under text 298.
    static const int kRows[CONTROL_KEYS][2] = {{122, 0}, {123, 1}, {124, 2}, {125, 3}, {126, 5}, {127, 4}, {298, 6}};
    for (const auto& r : kRows) line(2, language_text(r[0]), textui::key_name(control_keys[r[1]]));
  }
  textui::window_put_centred(window, row, language_text(91));
  textui::present_screen();
  textui::wait_key();
  textui::close_window(window);
}

int confirm_quit() { return textui::ask_yes(language_text(129), language_text(130)); }

}  // namespace setup
