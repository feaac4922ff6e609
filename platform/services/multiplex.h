// The multiplex interrupt (int 2Fh) as far as the sound programs ask it: 1600h,
// the enhanced-mode Windows check. No Windows runs unless the settings say so
// ("windows:3.10" in --sound). Functions nobody answers leave the registers as
// they were, so a driver probe reads as "not installed".
#pragma once
#include <cstdint>

#include "platform/machine/cpu.h"

namespace pc {

void multiplex_install();
// A driver stand-in that answers some multiplex functions (a card's DOS driver,
// a Windows sound driver) registers here; it returns true when it answered.
// A stand-in that is not fitted answers nothing. Registering again is a no-op.
using MultiplexFunction = bool (*)(Regs& r);
void multiplex_register(MultiplexFunction f);
// 0 = no enhanced-mode Windows; else 1600h's AX (major in AL, minor in AH).
void set_windows_version(uint16_t ax);
void multiplex_int2f(Regs& r);

}  // namespace pc
