// The effect list (wav.cfg) and WAV loading.
#pragma once
#include <cstdint>

namespace sounddrv {

// 0 when the list cannot be opened, 1 when every line loaded, 2 when one failed.
int load_effect_list(const char* list_file, const char* driver_directory);
// 1 with the converted sample (a linear address, locked), its length and format; else 0.
int load_wave(const char* name, uint32_t* sample, uint32_t* length, uint32_t* rate, uint32_t* channels,
              uint32_t* bits);
void gus_reload_used_patches();

}  // namespace sounddrv
