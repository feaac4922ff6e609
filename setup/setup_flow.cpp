// setup_main: start-up, the main menu loop and the orderly end.
#include "setup/setup_flow.h"

#include <cstdio>
#include <initializer_list>

#include "platform/kits/crt.h"
#include "setup/controls_screens.h"
#include "setup/fast_timer.h"
#include "setup/joystick.h"
#include "setup/settings_files.h"
#include "setup/sound_card_dialog.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/effect_list.h"
#include "sounddrv/output_levels.h"
#include "sounddrv/songs.h"
#include "textui/keyboard_handlers.h"
#include "textui/language_texts.h"
#include "textui/library_file.h"
#include "textui/text_format.h"
#include "textui/text_window.h"

namespace setup {

using textui::language_text;

// Filled once in setup_main: a drive letter 'D' in CDROM gives "D:\VANTLE\SOUND\wav.cfg", no
// letter gives the relative "SOUND\wav.cfg"; start_configured_sound loads the effect list from it.
char effect_list_path[EFFECT_LIST_PATH_SIZE];

namespace {

constexpr const char DESKTOP_TITLE[] = "Vantle! Setup Program";

// A framed help or notice window at (1, y), 78 wide, titled, with centred lines.
int open_help_window(int y, int height, int title, std::initializer_list<int> lines) {
  // Each entry of lines is a language-text number, put centred on rows 0, 1, 2 and so on; the
  // window stays open until the caller closes it.
  int window = textui::open_window(1, y, 78, height);
  textui::set_window_title(window, language_text(title));
  int row = 0;
  for (int text : lines) textui::window_put_centred(window, row++, language_text(text));
  return window;
}

// After a card configuration: restart the library from it.
void start_configured_sound() {
  int window = textui::open_centred_window(78, 3, language_text(186));
  textui::window_put_centred(window, 0, language_text(187));
  textui::present_screen();
  if (!sounddrv::sound_open_from_config("temp.cfg", "")) {
    textui::close_window(window);
    // On failure the card values come back from the backup taken in action_sound_card, but
    // set_config_none then puts back the default text and the device none, so no configuration
    // stays in force.
    restore_sound_config();
    set_config_none();
    textui::message_box(language_text(164));
    return;
  }
  if (!sounddrv::load_effect_list(effect_list_path, SOUND_DIRECTORY)) {
    textui::close_window(window);
    textui::message_box(language_text(165));
    set_config_none();  // the library keeps running
    return;
  }
  textui::close_window(window);
  sounddrv::gus_reload_used_patches();
  set_all_channel_volumes(16);
  for (int channel = 0; channel < 3; ++channel) sounddrv::mixer_set_level(channel, 127);
}

// --- the main menu's actions: true ends the loop ------------------------------------------

bool action_sound_card() {
  // Taken before the dialog, which clears config_text and the card values, so that Esc or a failed
  // start can bring them back.
  backup_sound_config();
  textui::set_colours(textui::ALERT_BACKGROUND, textui::ALERT_FOREGROUND);
  int help = open_help_window(21, 4, 3, {184, 185});
  textui::set_colours(textui::NORMAL_BACKGROUND, textui::NORMAL_FOREGROUND);
  int result = configure_sound_card();
  textui::close_window(help);
  bool stopped = sound_card_dialog_stopped_sound();
  if (result == 0) {
    // Esc in the device menu keeps the configuration in force; a probe of
    // the hardware stopped the library, which starts again from it.
    restore_sound_config();
    if (stopped && sound_state != SOUND_NONE) {
      // temp.cfg is rewritten from the restored text because start_configured_sound opens the
      // library from that file.
      write_config_text("temp.cfg");
      start_configured_sound();
    }
    return false;
  }
  write_config_text("temp.cfg");
  // A library a probe already closed is not closed a second time; a new device of none leaves it
  // closed.
  if (!stopped) sounddrv::sound_close(SOUND_DIRECTORY);
  if (sound_state != SOUND_NONE) start_configured_sound();
  return false;
}

bool action_control_mode() {
  choose_control_mode();
  return false;
}

bool action_define_controls() {
  // Control mode 0 is the joystick; the key-state handler is in place only while the keys are
  // being defined.
  if (control_mode != 0) {
    textui::install_key_state_handler();
    define_keys();
    textui::remove_key_state_handler();
  } else {
    joystick_menu();
  }
  return false;
}

bool action_none() { return false; }

bool action_sound_test() {
  if (sound_state == SOUND_NONE) return false;
  textui::set_colours(textui::ALERT_BACKGROUND, textui::ALERT_FOREGROUND);
  int window = open_help_window(20, 5, 3, {188, 189, 190});
  textui::set_colours(textui::NORMAL_BACKGROUND, textui::NORMAL_FOREGROUND);
  sound_test_menu();
  textui::close_window(window);
  return false;
}

bool action_summary() {
  show_settings_summary();
  return false;
}

bool action_save_and_leave() {
  save_settings_files();
  return true;
}

// True only when the quit is confirmed; this way out saves nothing.
bool action_leave() { return confirm_quit() != 0; }

using MainMenuAction = bool (*)();
// By action: the menu's items 0-2 are actions 0-2, items 3-6 actions 4-7.
const MainMenuAction kMainMenuActions[8] = {action_sound_card, action_control_mode, action_define_controls,
                                            action_none,       action_sound_test,   action_summary,
                                            action_save_and_leave, action_leave};
constexpr int SAVE_AND_LEAVE = 6;

void main_menu_loop() {
  textui::reset_menu(MAIN_MENU);
  const int items[7] = {173, 174, 175, 177, 178, 179, 180};
  for (int i = 0; i < 7; ++i) textui::set_menu_item(MAIN_MENU, i, language_text(items[i]));
  while (true) {
    int help = open_help_window(21, 4, 12, {181, 182});
    int action = textui::run_menu(MAIN_MENU, language_text(183), -1);
    textui::close_window(help);
    // Items from 3 on skip the unused action 3: item 3 becomes action 4, the sound test, and item
    // 6 action 7, leave; an Esc result stays at or above MENU_ESCAPE.
    if (action >= 3) ++action;
    if (action >= textui::MENU_ESCAPE) {
      // Esc with a confirmed quit saves before leaving, unlike the leave item; a refusal shows the
      // menu again.
      if (!confirm_quit()) continue;
      action = SAVE_AND_LEAVE;
    }
    if (kMainMenuActions[action]()) return;
  }
}

void free_config_texts() {
  crt::free(config_text);
  crt::free(config_backup);
  config_text = config_backup = nullptr;
}

}  // namespace

// --- start and end -------------------------------------------------------------------------------

int setup_main(int argc, char** argv) {
  textui::library_set_open_mode("rb+");
  textui::set_fatal_error_handler(setup_fatal_error);
  // First, so that no settings file is read as a save cut short left it.
  recover_settings_files();

  if (!textui::start_in_language(DESKTOP_TITLE, choose_language, textui::library_open)) return 0;

  read_cd_drive_file();
  if (cd_drive_letter)
    std::snprintf(effect_list_path, sizeof effect_list_path, "%c%s", cd_drive_letter, ":\\VANTLE\\SOUND\\wav.cfg");
  else
    textui::copy_text(effect_list_path, sizeof effect_list_path, "SOUND\\wav.cfg");

  start_fast_timer();
  if (!check_game_exe()) textui::fatal_error(language_text(297));

  textui::put_title(language_text(171));

  config_text = static_cast<char*>(crt::malloc(CONFIG_TEXT_SIZE));
  config_backup = static_cast<char*>(crt::malloc(CONFIG_TEXT_SIZE));
  if (!config_text || !config_backup) textui::fatal_error(language_text(170));
  // Both must exist before read_config_text, which writes config_text[0] without a check.
  config_text[0] = config_backup[0] = 0;

  // sdrive.cfg is read before param.cfg: read_param_file puts the default text over config_text
  // when param.cfg is missing, and set_config_none afterwards overrides the device read from
  // param.cfg when sdrive.cfg is missing.
  int sdrive_read = read_config_text("sdrive.cfg");
  read_param_file();
  if (!sdrive_read) set_config_none();

  // When the key names cannot be loaded the menu is skipped and the program goes straight to the
  // orderly end.
  if (textui::load_key_names()) {
    textui::save_shift_flags();
    textui::install_break_handlers();

    if (sound_state != SOUND_NONE) {
      // The library is closed and opened again from temp.cfg, written from config_text; a failed
      // open falls back to the device none.
      write_config_text("temp.cfg");
      sounddrv::sound_close(SOUND_DIRECTORY);
      if (!sounddrv::sound_open_from_config("temp.cfg", "")) {
        textui::message_box(language_text(172));
        set_config_none();
      }
    }
    textui::close_progress_box();

    // A saved joystick mode with no stick answering on the game port becomes keyboard mode.
    if (control_mode == 0 && !game_port_present()) {
      textui::message_box(language_text(96));
      control_mode = 1;
    }
    main_menu_loop();
  }

  crt::unlink("temp.cfg");
  stop_fast_timer();
  free_config_texts();
  textui::set_text_mode();
  textui::print_text(language_text(299));
  shutdown_setup();
  return 0;
}

void shutdown_setup() {
  textui::library_close();
  textui::restore_shift_flags();
  sounddrv::midi_all_notes_off();
  sounddrv::stop_all_voices();
  sounddrv::sound_close(SOUND_DIRECTORY);
  sounddrv::sound_free_resources();
}

void setup_fatal_error(const char* message) {
  // The timer is stopped before anything else, then the same shutdown as the orderly end, and the
  // message is printed in text mode.
  stop_fast_timer();
  shutdown_setup();
  textui::set_text_mode();
  textui::print_fatal_message(message);
  crt::exit(0);
}

int check_game_exe() {
  // Mode "rb+" needs the file to be writable as well as present, so a read-only file also gives 0.
  crt::FILE* f = crt::fopen("VANTLE.EXE", "rb+");
  if (!f) return 0;
  crt::fclose(f);
  return 1;
}

}  // namespace setup
