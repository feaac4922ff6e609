// Memory locks of what interrupt-time code touches (DPMI 0600h / 0601h).
#pragma once
#include <cstdint>

namespace sounddrv {

int lock_region(uint32_t address, uint32_t size);
int unlock_region(uint32_t address, uint32_t size);

}  // namespace sounddrv
