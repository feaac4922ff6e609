// The spine of main: entry, options, start-up, the level loop and the frame
// loop, the palette effects of a frame, the resolution switch, the first-run
// copies to the game directory and the start and stop of sound, input and
// screen.
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"  // split_lines
#include "flight/core/file_layer.h"  // kGameDirectory
#include "flight/core/input_state.h"

namespace flight {

// The program's DOS entry: makes the game directories and runs the game.
int main_program(int argc, char** argv);

// 1 drive not available, 2 a directory cannot be made, 3 ok.
int make_game_directory(char drive, const char* directory, const char* name);
int game_run(int argc, char** argv);                // -1 when the options ask to stop
int parse_options(uint16_t argc, char** argv);      // 0, or -1 to stop
void load_all_data();
void load_data_tables();
void free_game_data();
void toggle_resolution();
void setup_hard_disk_copies();
// 0 copied, 1 target directory missing, 2 source directory missing, 3 a .tab
// cannot be opened (4: the .dat copy failed, or the .dat is longer than
// `most_data`, the most its format holds; nothing partial is left).
int copy_data_pair(const char* source, const char* target, const char* base, uint32_t most_data);
int file_missing(const char* path);
int path_exists(const char* path);
void run_frame_loop();
void game_frame();
// Called after the world's turns of every frame; does nothing in the game. A
// test build points it at a log of the world's hash.
extern void (*frame_observer)();
// Called when a level has been loaded, before its first frame; does nothing
// in the game. A test build places a hand-built world there.
extern void (*level_observer)();
void palette_effect_step();
void show_title_screen();
void reload_game_palette();
void skip_missing_levels();
void timer_tick_callback();
void sound_startup();
void sound_shutdown();
void start_input_and_screen();
void stop_input_and_screen();
void pointer_device_reset();
// Row 0 of the pointer sprite table, as set_pointer_image takes it.
const struct SpriteRow* pointer_sprite_table();

extern uint8_t effect_palette[768];
extern uint8_t sound_started;
extern uint8_t kit_timer_in_use;
extern uint32_t tick_event_handle;
extern uint8_t input_screen_started;
extern uint8_t continuous_capture;

}  // namespace flight
