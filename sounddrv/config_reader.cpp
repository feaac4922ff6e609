// The configuration reader and the library's start and stop. No device back
// end is built yet, so no configuration can start: the open fails, as it does
// for a device that does not answer, and the setup runs without sound.
#include "sounddrv/config_reader.h"

namespace sounddrv {

int sound_open_from_config(const char* config_file, const char* driver_path) { return 0; }

void sound_close(const char* path) {}

}  // namespace sounddrv
