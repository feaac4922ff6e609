// Power-on of the virtual PC: memory, clock, processor, the devices the
// settings fit, then the BIOS and DOS. One PC per process.
#pragma once
#include "platform/machine/config.h"

namespace pc {
void boot(const Config& c);
// Leaves nothing running: flushes outputs the settings asked for, closes host files.
void power_off();
}  // namespace pc
