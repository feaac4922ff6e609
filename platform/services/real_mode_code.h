// The few real-mode instructions programs copy into DOS memory as stubs that
// reach a resident driver: a compare of SI, short jumps, a far call through a
// pointer in the stub's own segment, INT n, IRET and RETF. No other real-mode
// code runs on this PC; a simulated real-mode interrupt or far call (DPMI
// 0300h-0302h) whose target lies in conventional memory runs through here, and
// a far call that names a resident driver's entry reaches the stand-in
// registered for it. A far call to an address nothing is registered at returns
// at once.
#pragma once
#include <functional>

#include "platform/machine/cpu.h"
#include "platform/machine/types.h"

namespace pc {

using RealModeEntry = std::function<void(Regs&)>;
// Registering an address again replaces its entry; an empty function removes it.
void register_real_mode_entry(RealPtr where, RealModeEntry entry);

}  // namespace pc
