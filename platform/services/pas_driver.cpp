#include "platform/services/pas_driver.h"

#include <cstring>

#include "platform/devices/sound_devices.h"
#include "platform/machine/memory.h"
#include "platform/services/dos.h"
#include "platform/services/multiplex.h"
#include "platform/services/real_mode_code.h"

namespace pc {

namespace {

// The driver's resident data, in the BIOS segment beside the stand-ins' entries.
constexpr uint16_t kSegment = 0xF000;
// The shadows sit at linear F3000h (F000h shifted left four, plus 3000h); the function table
// follows them, and the two entries lie four bytes apart after it.
constexpr uint16_t kShadowOffset = 0x3000, kShadowSize = 0x40;
constexpr uint16_t kFunctionTableOffset = 0x3040;
constexpr uint16_t kFirstEntryOffset = 0x3050, kSecondEntryOffset = 0x3054;
constexpr uint16_t kSignature = 0x4D56;  // 'MV'

struct State {
  bool resident = false;
  std::vector<PasDriverCall> calls;
  std::string device_text;
};
State& state() {
  static auto* s = new State;
  return *s;
}

class MvproasDevice : public DosDevice {
 public:
  const char* name() const override { return "MVPROAS"; }
  uint32_t write(const uint8_t* src, uint32_t n) override {
    // Appending stops once the text has reached 4096 bytes, yet the write still reports every byte
    // as taken.
    if (state().device_text.size() < 4096) state().device_text.append(reinterpret_cast<const char*>(src), n);
    return n;
  }
};
MvproasDevice& device() {
  static auto* d = new MvproasDevice;
  return *d;
}

RealPtr real(uint16_t offset) {
  RealPtr p;
  p.segment = kSegment;
  p.offset = offset;
  return p;
}

bool multiplex(Regs& r) {
  State& s = state();
  // When the driver is not resident, every function is left unanswered, as is any AX not listed
  // below.
  if (!s.resident) return false;
  switch (r.ax()) {
    case 0xBC00:  // installed? BX ^ CX ^ DX gives the signature
      // Worked: BX ^ CX ^ DX = (4D56h ^ 0200h) ^ 0200h ^ 0 = 4D56h.
      r.set_bx(kSignature ^ 0x0200);
      r.set_cx(0x0200);
      r.set_dx(0);
      return true;
    case 0xBC02:
      r.set_dx(kSegment);
      r.set_bx(kShadowOffset);
      return true;
    case 0xBC03:
      r.set_dx(kSegment);
      r.set_bx(kFunctionTableOffset);
      return true;
    case 0xBC04: {
      const PasSettings& p = pro_audio_spectrum()->settings();
      r.set_bl(uint8_t(p.dma));
      r.set_cl(uint8_t(p.irq));
      return true;
    }
    default:
      return false;
  }
}

void entry(uint16_t which, Regs& r) {
  State& s = state();
  if (s.calls.size() < 4096) s.calls.push_back(PasDriverCall{which, r.bx(), r.cx(), r.dx()});
}

}  // namespace

void pas_driver_install() {
  State& s = state();
  // The reset comes first, and both entries are cleared with empty functions, so an install with
  // no card keeps no entry, device or residency from an earlier boot.
  s = State{};
  multiplex_register(multiplex);
  dos_unregister_device(&device());
  register_real_mode_entry(real(kFirstEntryOffset), nullptr);
  register_real_mode_entry(real(kSecondEntryOffset), nullptr);
  if (!pro_audio_spectrum()) return;
  s.resident = true;
  uint32_t base = uint32_t(kSegment) << 4;
  std::memset(linear(base + kShadowOffset), 0, kShadowSize);
  // Each slot of the table is a far pointer: offset word, then segment word.
  poke16(base + kFunctionTableOffset, kFirstEntryOffset);
  poke16(base + kFunctionTableOffset + 2, kSegment);
  poke16(base + kFunctionTableOffset + 4, kSecondEntryOffset);
  poke16(base + kFunctionTableOffset + 6, kSegment);
  register_real_mode_entry(real(kFirstEntryOffset), [](Regs& r) { entry(0, r); });
  register_real_mode_entry(real(kSecondEntryOffset), [](Regs& r) { entry(1, r); });
  dos_register_device(&device());
}

uint32_t pas_driver_shadow() { return state().resident ? (uint32_t(kSegment) << 4) + kShadowOffset : 0; }
const std::vector<PasDriverCall>& pas_driver_calls() { return state().calls; }
const std::string& pas_driver_device_text() { return state().device_text; }

}  // namespace pc
