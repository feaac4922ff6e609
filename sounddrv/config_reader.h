// Starting and stopping the sound driver library from an sdrive.cfg-format file.
#pragma once

namespace sounddrv {

// Reads the configuration file and brings the devices it names up: 1 when they
// started, 0 when the file cannot be read or a device does not start.
int sound_open_from_config(const char* config_file, const char* driver_path);
// Stops all sound and takes every device down.
void sound_close(const char* path);

}  // namespace sounddrv
