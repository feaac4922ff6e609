// DPMI memory locks.
#include "sounddrv/dma_ring.h"

#include "platform/machine/cpu.h"

namespace sounddrv {

namespace {

int lock_call(uint16_t function, uint32_t address, uint32_t size) {
  pc::Regs r;
  r.set_ax(function);
  r.set_bx(uint16_t(address >> 16));
  r.set_cx(uint16_t(address));
  r.set_si(uint16_t(size >> 16));
  r.set_di(uint16_t(size));
  pc::int386(0x31, r);
  return r.carry() ? 0 : 1;
}

}  // namespace

int lock_region(uint32_t address, uint32_t size) { return lock_call(0x0600, address, size); }

int unlock_region(uint32_t address, uint32_t size) { return lock_call(0x0601, address, size); }

}  // namespace sounddrv
