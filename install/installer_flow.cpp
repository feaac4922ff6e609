// install_main: start-up, the installation menu, the two installation actions
// and the orderly and fatal ends.
#include <cstring>

#include "install/installer.h"
#include "platform/kits/crt.h"
#include "textui/keyboard_handlers.h"
#include "textui/language_texts.h"
#include "textui/library_file.h"
#include "textui/text_format.h"
#include "textui/text_window.h"

namespace install {

using textui::language_text;

// Starts at INSTALL_NOTHING; run_installation sets it to INSTALL_FAILED or INSTALL_DONE, and
// install_main's menu loop and closing message both read it.
int32_t install_result = INSTALL_NOTHING;
int32_t cd_install_mode = 0;
int32_t required_free_bytes = REQUIRED_FREE_BYTES;
int32_t minimal_install = 0;
int32_t saved_drive = 0;
char saved_directory[SAVED_DIRECTORY_SIZE];
char target_directory[TARGET_DIRECTORY_SIZE];
// Indexed by the negated archive code, as archive_message_handler does with
// archive_message_texts[-code]; build_archive_message_texts fills each slot with a malloc'd copy.
char* archive_message_texts[ARCHIVE_MESSAGE_TEXTS];

namespace {

int open_information_window() {
  struct Line {
    int row, text;
  };
  // Row 5 stays blank between the first five lines and the last two.
  static const Line kCdLines[] = {{0, 30}, {1, 31}, {2, 32}, {3, 33}, {4, 34}, {6, 35}, {7, 36}};
  static const Line kDiskLines[] = {{0, 38}, {1, 39}, {3, 40}, {4, 41}};
  int window;
  const Line* lines;
  int count;
  // The window height and line count follow the mode: ten rows for the seven CD lines, seven rows
  // for the four disk lines; count must match the array used.
  if (cd_install_mode) {
    window = textui::open_window(1, 15, 78, 10);
    textui::set_window_title(window, language_text(29));
    lines = kCdLines;
    count = 7;
  } else {
    window = textui::open_window(1, 18, 78, 7);
    textui::set_window_title(window, language_text(37));
    lines = kDiskLines;
    count = 4;
  }
  for (int i = 0; i < count; ++i) textui::window_put_centred(window, lines[i].row, language_text(lines[i].text));
  return window;
}

int run_install_menu() {
  textui::reset_menu(INSTALL_MENU);
  if (cd_install_mode) {
    textui::set_menu_item(INSTALL_MENU, 0, language_text(24));
    textui::set_menu_item(INSTALL_MENU, 1, language_text(25));
    textui::set_menu_item(INSTALL_MENU, 2, language_text(28));
  } else {
    textui::set_menu_item(INSTALL_MENU, 0, language_text(26));
    textui::set_menu_item(INSTALL_MENU, 1, language_text(28));
  }
  int info = open_information_window();
  // Reset on each call, so every showing of the menu starts on its first item.
  textui::menu_table[INSTALL_MENU].current_item = 0;
  // In disk mode the increment keeps an escape result at or above MENU_ESCAPE, which install_main
  // tests before the choice values.
  int choice = textui::run_menu(INSTALL_MENU, language_text(42), 6);
  // Without the minimal installation the items move up by one: 0 is always
  // minimal, 1 full, 2 quit.
  if (!cd_install_mode) ++choice;
  textui::close_window(info);
  return choice;
}

// One installation (minimal or full): status line, target, extraction, result.
void run_installation(int minimal) {
  minimal_install = minimal;
  // Cleared so that only errors from this attempt reach the prompt's checks and the extraction.
  critical_error_flag = 0;
  int status = textui::open_window(0, 22, 80, 3);
  textui::set_window_title(status, language_text(minimal ? 12 : 16));
  textui::window_put_centred(status, 0, language_text(minimal ? 13 : 17));
  // A refused prompt leaves install_result unchanged: from INSTALL_NOTHING the menu loop then
  // ends, after an earlier failure the menu comes back.
  if (!prompt_target_directory()) {
    textui::close_window(status);
    return;
  }
  open_progress_window();
  // install_set may append a "\" to target_directory in place.
  int ok = install_set(minimal ? MINIMAL_SET : FULL_SET, target_directory);
  textui::close_window(status);
  if (!ok) {
    install_result = INSTALL_FAILED;
    textui::message_box(language_text(minimal ? 14 : 18));
  } else {
    install_result = INSTALL_DONE;
    textui::prompt_key(language_text(minimal ? 15 : 19));
  }
  textui::close_progress_box();
}

}  // namespace

// Every argument from argv[0] on is checked; only the first two characters count, so "-cd" also
// sets the switch.
int read_c_switch(int argc, char** argv) {
  int c_switch = 0;
  for (int i = 0; i < argc; ++i)
    if (argv[i] && argv[i][0] == '-' && (argv[i][1] == 'C' || argv[i][1] == 'c')) c_switch = 1;
  return c_switch;
}

int16_t library_open_readonly(const char* name) {
  // Read-only, so that the library opens on a CD.
  textui::library_set_open_mode("rb");
  return textui::library_open(name);
}

int check_install_exe() {
  crt::FILE* f = crt::fopen(INSTALL_EXE, "rb");
  if (!f) return 0;
  crt::fclose(f);
  return 1;
}

void installer_choose_language() {
  // The menu trims the blanks.
  static const char* const kNames[3] = {" English  ", " Fran\207ais ", " Deutsch  "};
  textui::choose_language_menu(INSTALL_MENU, kNames);
}

// Slot 0 gets an empty text, slots 1 and 2 share text 45, and slot s from 3 up gets text 43+s:
// slot 3 is 46, slot 33 is 76. Old copies are freed first so the table can be rebuilt; a failed
// malloc leaves a null slot.
void build_archive_message_texts() {
  auto copy_of = [](const char* text) {
    size_t n = std::strlen(text) + 1;
    char* p = static_cast<char*>(crt::malloc(n));
    if (p) std::memcpy(p, text, n);
    return p;
  };
  for (int slot = 0; slot < ARCHIVE_MESSAGE_TEXTS; ++slot) {
    crt::free(archive_message_texts[slot]);
    const char* text = slot == 0 ? "" : slot <= 2 ? language_text(45) : language_text(43 + slot);
    archive_message_texts[slot] = copy_of(text);
  }
}

int installer_confirm_quit() {
  // The question's field holds 39 characters.
  char question[40];
  textui::copy_text(question, sizeof question, language_text(21));
  return textui::ask_yes(language_text(20), question);
}

void install_minimal() { run_installation(1); }
void install_full() { run_installation(0); }

// The callbacks are unregistered before archive_stop ends the archive reader.
void installer_cleanup() {
  textui::library_close();
  archive_set_callback(nullptr, ARCHIVE_CALLBACK_OVERWRITE);
  archive_set_callback(nullptr, ARCHIVE_CALLBACK_MESSAGE);
  textui::restore_shift_flags();
  archive_stop();
}

// Text mode comes before the message so it shows on the text screen; the exit code is 0 even here.
void installer_fatal_error(const char* message) {
  installer_cleanup();
  textui::set_text_mode();
  textui::print_fatal_message(message);
  crt::exit(0);
}

int install_main(int argc, char** argv) {
  int c_switch = read_c_switch(argc, argv);
  textui::set_fatal_error_handler(installer_fatal_error);
  install_result = INSTALL_NOTHING;
  // Language 1 is the default that start_in_language begins with.
  textui::current_language = 1;

  if (!textui::start_in_language(DESKTOP_TITLE, installer_choose_language, library_open_readonly)) return 0;
  textui::close_progress_box();

  // INSTALL.EXE is looked for relative to the current directory, so a run from elsewhere ends
  // here.
  if (!check_install_exe()) installer_fatal_error(language_text(297));
  build_archive_message_texts();

  textui::put_title(language_text(23));

  archive_start();
  archive_set_callback(overwrite_always, ARCHIVE_CALLBACK_OVERWRITE);
  archive_set_callback(archive_message_handler, ARCHIVE_CALLBACK_MESSAGE);

  detect_install_medium(c_switch);

  // Installed only after detect_install_medium, which answers critical errors its own way while
  // probing.
  crt::_harderr(install_critical_error_handler);
  critical_error_flag = 0;
  saved_drive = crt::_getdrive();
  // Three extra bytes leave room for the drive prefix and terminator, so the path without its
  // drive still fits saved_directory.
  char cwd[SAVED_DIRECTORY_SIZE + 3] = {};
  bool read = crt::getcwd(cwd, sizeof cwd) != nullptr;
  if (critical_error_flag != 0 || !read) {
    critical_error_flag = 0;
    installer_fatal_error(language_text(22));
  }
  // The drive is kept apart in saved_drive: "C:\GAMES" is stored as "\GAMES".
  textui::copy_text(saved_directory, sizeof saved_directory, cwd[1] == ':' ? cwd + 2 : cwd);

  // If the key names cannot be loaded the menu never runs, install_result stays INSTALL_NOTHING
  // and no result text is printed.
  if (textui::load_key_names()) {
    textui::save_shift_flags();
    textui::install_break_handlers();

    int choice = CHOICE_MINIMAL;
    while (choice != CHOICE_QUIT) {
      choice = run_install_menu();
      if (choice >= textui::MENU_ESCAPE) {
        // A "no" to the quit question keeps the menu.
        if (!installer_confirm_quit()) continue;
        choice = CHOICE_QUIT;
      }
      if (choice == CHOICE_MINIMAL) install_minimal();
      else if (choice == CHOICE_FULL) install_full();
      // Only a failed installation brings the menu back; after a finished one,
      // or Esc at the target prompt, the program ends.
      if (install_result != INSTALL_FAILED) break;
    }
  }

  textui::set_text_mode();
  // INSTALL_NOTHING prints neither text.
  if (install_result == INSTALL_DONE) textui::print_text(language_text(43));
  else if (install_result == INSTALL_FAILED) textui::print_text(language_text(44));
  installer_cleanup();
  return 0;
}

}  // namespace install
