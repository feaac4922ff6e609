// The setup program's flow: start-up, the main menu and its screens, the
// sound test and the orderly end.
#pragma once
#include <cstdint>

namespace setup {

// Menus of the setup (records of the text interface's menu table).
constexpr int LANGUAGE_MENU = 0;
constexpr int MAIN_MENU = 1;
constexpr int CONTROL_MODE_MENU = 10;
constexpr int SOUND_TEST_MENU = 11;

constexpr const char SOUND_DIRECTORY[] = "SOUND\\";
constexpr int EFFECT_LIST_PATH_SIZE = 50;
extern char effect_list_path[EFFECT_LIST_PATH_SIZE];

int setup_main(int argc, char** argv);
void shutdown_setup();
[[noreturn]] void setup_fatal_error(const char* message);
int check_game_exe();

void choose_language();
void choose_control_mode();
void show_settings_summary();
int confirm_quit();

void sound_test_menu();
void play_test_midi(const char* file_name);
void play_test_wave(const char* file_name);
void set_all_channel_volumes(int scale);

}  // namespace setup
