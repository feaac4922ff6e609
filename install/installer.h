// The install program around the archive reader: language, medium probe,
// installation menu, target prompt and its checks, extraction with progress
// and messages, and its answers to DOS critical errors.
#pragma once
#include <cstdint>

#include "install/archive_reader.h"
#include "install/installer_state.h"

namespace install {

constexpr int32_t REQUIRED_FREE_BYTES = 9000000;
// A DOS path is at most 67 characters (drive, root and 64 of directory);
// install_set appends a "\" to the target.
constexpr int TARGET_DIRECTORY_SIZE = 80;
constexpr int SAVED_DIRECTORY_SIZE = 80;
constexpr int EDIT_BUFFER_SIZE = 80;
// Composed texts (a language text and a path or number) are cut to this.
constexpr int COMPOSED_TEXT_SIZE = 80;
constexpr int ARCHIVE_MESSAGE_TEXTS = 34;

constexpr int INSTALL_MENU = 0;  // the language menu and the installation menu share record 0
constexpr int CRITICAL_ESCAPE = 27;
constexpr int INSTALL_NOTHING = -1, INSTALL_FAILED = 0, INSTALL_DONE = 1;
constexpr int CHOICE_MINIMAL = 0, CHOICE_FULL = 1, CHOICE_QUIT = 2;

constexpr const char DESKTOP_TITLE[] = "Vantle! Install Program";
constexpr const char MINIMAL_SET[] = "MINIMAL.VNT";
constexpr const char FULL_SET[] = "FULL.VNT";
constexpr const char INSTALL_EXE[] = "INSTALL.EXE";
constexpr const char PROBE_FILE[] = "DUMMY.CDR";
constexpr const char CD_DRIVE_FILE[] = "CDROM";
constexpr const char DEFAULT_TARGET[] = "C:\\VANTLE";

extern int32_t install_result;   // -1 nothing attempted, 0 the last one failed, 1 installed
extern int32_t cd_install_mode;  // 1: minimal and full offered, CDROM written for a minimal one
extern int32_t required_free_bytes;
extern int32_t minimal_install;
extern int32_t saved_drive;      // 1 = A:
extern char saved_directory[SAVED_DIRECTORY_SIZE];  // "\DIR" of saved_drive
extern char target_directory[TARGET_DIRECTORY_SIZE];
extern char* archive_message_texts[ARCHIVE_MESSAGE_TEXTS];
// Set by the message routine when the run passed an entry by or was stopped:
// such a run did not install the whole set.
extern int32_t install_set_incomplete;

// --- the program -------------------------------------------------------------------------
int install_main(int argc, char** argv);
int read_c_switch(int argc, char** argv);
[[noreturn]] void installer_fatal_error(const char* message);
void installer_cleanup();
int check_install_exe();
int16_t library_open_readonly(const char* name);
void installer_choose_language();
void build_archive_message_texts();
int installer_confirm_quit();
void install_minimal();
void install_full();

// --- medium and critical errors --------------------------------------------------------
void detect_install_medium(int c_switch);
int probe_critical_error_handler(unsigned device_error, unsigned error_code, uint32_t device_header);
int install_critical_error_handler(unsigned device_error, unsigned error_code, uint32_t device_header);

// --- target ---------------------------------------------------------------------------------
int prompt_target_directory();
// The prompt's checks on an upper-cased text: 0 when accepted (the directory
// exists then), else the language text that says why not, or -1 for a critical
// error that asks for the text again without a message.
int check_target_text(const char* text);
int verify_target_directory(const char* path);
int create_directory_path(const char* path);
// A drive letter, ":", "\" and one or more directory names, none of them "."
// or "..", with no character DOS refuses in a name.
bool target_path_is_sound(const char* path);

// --- extraction ------------------------------------------------------------------------------
void open_progress_window();
// Appends "\" to `target` (of TARGET_DIRECTORY_SIZE bytes) when it has none.
int install_set(const char* set_name, char* target);
int32_t archive_message_handler(int32_t value, int32_t code, ArchiveEntryRecord* record);
int32_t overwrite_always(int32_t value, int32_t code, ArchiveEntryRecord* record);

}  // namespace install
