/*
 * Answers int 4Bh virtual DMA calls as a test double: each call is recorded in the one shared
 * VdsControl with its arguments and carry result, and flags in that object make locks fail or
 * report addresses above 16 MiB. vds_install resets that state, sets or clears the presence bit
 * from the sound setup and hooks vector 4Bh; while the bit is clear the handler leaves every
 * register as it was.
 */
#include "platform/services/vds.h"

#include "platform/devices/sound_devices.h"
#include "platform/machine/memory.h"
#include "platform/services/dpmi.h"

namespace pc {

namespace {
constexpr uint8_t kVdsPresent = 0x20;
constexpr uint32_t kAbove16MiB = 0x01000000;

VdsControl& control() {
  static VdsControl c;
  return c;
}

void fail(Regs& r, uint8_t code) {
  r.set_al(code);
  r.set_carry(true);
}

// The DMA descriptor: size, offset, segment, buffer id, physical address.
void lock(Regs& r, VdsControl::Call& call) {
  uint32_t dds = service_linear(r.es, r.edi);
  // The 64-bit sum keeps a descriptor near the top of the address space from wrapping past the
  // memory-size check.
  if (uint64_t(dds) + 16 > memory_size()) return fail(r, 0x10);  // bad descriptor
  uint32_t size = peek32(dds);
  // Linear start = segment × 16 + offset, e.g. segment 1000h, offset 20h gives 10020h.
  uint32_t linear = peek16(dds + 8) * 16u + peek32(dds + 4);
  call.size = size;
  call.linear = linear;
  VdsControl& c = control();
  if (c.refuse_locks) {
    // A refused lock reports the largest lockable size in the size field and physical address 0.
    poke32(dds, c.largest_lockable);
    poke32(dds + 12, 0);
    return fail(r, 0x01);  // the region is not contiguous
  }
  uint32_t phys = linear;
  // Each lock uses up one count; its physical address is then the linear one plus 1000000h.
  if (c.locks_above_16mib > 0) {
    --c.locks_above_16mib;
    phys += kAbove16MiB;
  }
  poke16(dds + 10, 0);
  poke32(dds + 12, phys);
  call.physical = phys;
}
}  // namespace

VdsControl& vds_control() { return control(); }

void vds_int4b(Regs& r) {
  if (!(peek8(kBdaVdsFlags) & kVdsPresent)) return;  // no VDS: an empty vector
  VdsControl::Call call{r.ax(), 0, 0, 0, 0, false};
  r.set_carry(false);
  switch (r.ax()) {
    case 0x8102:  // version
      r.set_ax(0x0100);
      r.set_bx(0);
      r.set_cx(0);
      r.set_si(0);
      r.set_di(0);
      r.set_dx(0);
      break;
    case 0x8103:
      lock(r, call);
      break;
    case 0x8104: {
      uint32_t dds = service_linear(r.es, r.edi);
      if (uint64_t(dds) + 16 <= memory_size()) {
        call.size = peek32(dds);
        call.linear = peek16(dds + 8) * 16u + peek32(dds + 4);
      }
      break;
    }
    case 0x810B:
    case 0x810C:
      call.channel = r.bx();
      if (r.bx() > 7) {
        fail(r, 0x0C);  // invalid DMA channel
        break;
      }
      // Disables count up and enables count down per channel, so more enables than disables leave
      // a negative count.
      control().translation_disabled[r.bx()] += r.ax() == 0x810B ? 1 : -1;
      break;
    default:
      fail(r, 0x0F);  // function not supported
      break;
  }
  call.carry = r.carry();
  control().calls.push_back(call);
}

void vds_install() {
  control() = VdsControl{};
  uint8_t b = peek8(kBdaVdsFlags);
  poke8(kBdaVdsFlags, sound_setup().vds ? uint8_t(b | kVdsPresent) : uint8_t(b & ~kVdsPresent));
  set_vector(0x4B, register_handler(vds_int4b, "vds int 4b"));
  set_real_vector_stand_in(0x4B);
}

}  // namespace pc
