// Virtual DMA Services (int 4Bh), present when bit 5 of the BIOS byte at 47Bh
// is set (the "vds" item of --sound): lock and unlock a region (8103h, 8104h),
// disable and enable DMA translation (810Bh, 810Ch). Physical addresses equal
// linear ones on this PC. Tests can make a lock fail or land above 16 MiB.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/machine/cpu.h"

namespace pc {

struct VdsControl {
  // Lock requests from now on are refused; the descriptor's size then tells
  // the largest region that could be locked (0 = none).
  bool refuse_locks = false;
  uint32_t largest_lockable = 0;
  // The next n locks answer a physical address above 16 MiB.
  int locks_above_16mib = 0;

  struct Call {
    uint16_t function;   // AX
    uint32_t size;       // region size asked (8103h, 8104h)
    uint32_t linear;     // region start (8103h, 8104h)
    uint32_t physical;   // answered (8103h)
    uint16_t channel;    // BX (810Bh, 810Ch)
    bool carry;
  };
  std::vector<Call> calls;
  int translation_disabled[8] = {};  // per DMA channel: disables minus enables
};

void vds_install();
VdsControl& vds_control();
void vds_int4b(Regs& r);

}  // namespace pc
