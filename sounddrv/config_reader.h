// Starting and stopping the sound driver library from an sdrive.cfg-format file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sounddrv/sound_config.h"

namespace sounddrv {

// Reads the configuration file and brings the devices it names up: 1 when they
// started; 0 when the file cannot be opened, a card name is missing or unknown,
// or a device does not start.
int sound_open_from_config(const char* config_file, const char* driver_path);
// Stops all sound and takes every device down.
void sound_close(const char* path);

// Reads the file into sound_config and selects the back ends, without starting
// anything: 1, or 0 as sound_open_from_config. (The first half of that open.)
int read_sound_config(const char* config_file);

// 1 when the selected devices came up.
int sound_start(const char* driver_directory);
// 1 when every music device asked for came up.
int music_devices_open(const char* driver_directory);
// Takes the music devices down.
void sound_stop(const char* path);
void pas_driver_reset();
void lock_stack();
void unlock_stack();
// Rewrites the file with the current tune value through the crash-safe
// replace, after settling what an earlier replace cut short left; 1 on
// success.
int save_tune_setting(const char* config_file);
// Everything of the path up to and including its last '\' (empty without one).
void directory_part(const char* path, char* out, size_t size);
// 0-15, or -1 for anything that is not a hexadecimal digit.
int hex_digit_value(int c);

// The driver directory sound_start was given (up to and including its last '\').
extern char sound_driver_directory[80];

}  // namespace sounddrv
