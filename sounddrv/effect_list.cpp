// The effect list and the WAV loader, not built yet: nothing loads.
#include "sounddrv/effect_list.h"

namespace sounddrv {

int load_effect_list(const char* list_file, const char* driver_directory) { return 0; }

int load_wave(const char* name, uint32_t* sample, uint32_t* length, uint32_t* rate, uint32_t* channels,
              uint32_t* bits) {
  return 0;
}

void gus_reload_used_patches() {}

}  // namespace sounddrv
