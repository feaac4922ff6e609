/*
 * Answers for a Windows sound driver's real-mode entry. The multiplex hook answers only int 2Fh
 * 1684h with BX = 045Fh, and only while the driver is present, by returning F000:3060 in ES:DI.
 * Each call to that entry is logged, up to 4096 calls, and dispatched on DX. All of this lives in
 * one process-wide State, which install resets.
 */
#include "platform/services/windows_sound_driver.h"

#include "platform/devices/sound_devices.h"
#include "platform/machine/memory.h"
#include "platform/services/dpmi.h"
#include "platform/services/multiplex.h"
#include "platform/services/real_mode_code.h"

namespace pc {

namespace {

constexpr uint16_t kSegment = 0xF000, kEntryOffset = 0x3060;
constexpr uint16_t kGetEntry = 0x1684, kDeviceId = 0x045F;
constexpr uint16_t kVersion = 0x0400, kRefused = 0x0100;
constexpr uint32_t kRecordSize = 0x5C;
enum : uint16_t { kQuery = 0, kSettings = 1, kLend = 2, kTakeBack = 3 };

struct State {
  bool present = false, refuse = false;
  std::vector<WindowsDriverCall> calls;
};
State& state() {
  // Allocated once and never deleted, so it outlives the static destructors.
  static auto* s = new State;
  return *s;
}

RealPtr entry_address() {
  RealPtr p;
  p.segment = kSegment;
  p.offset = kEntryOffset;
  return p;
}

bool multiplex(Regs& r) {
  // Any other call, or an absent driver, leaves the registers untouched.
  if (!state().present || r.ax() != kGetEntry || r.bx() != kDeviceId) return false;
  r.es = kSegment;
  r.set_di(kEntryOffset);
  return true;
}

void entry(Regs& r) {
  State& s = state();
  if (s.calls.size() < 4096) s.calls.push_back(WindowsDriverCall{r.ax(), r.bx(), r.dx()});
  switch (r.dx()) {
    case kQuery:
      r.set_ax(s.refuse ? kRefused : kVersion);
      break;
    case kSettings: {
      uint32_t record = service_linear(r.es, r.bx());
      // The record must lie inside memory and hold its own size, 5Ch, in its first double word;
      // otherwise AX is left as the caller set it.
      if (record + kRecordSize > memory_size() || peek32(record) != kRecordSize) break;
      const CodecCardSettings& c = windows_sound_system()->settings();
      poke16(record + 6, c.base);
      poke8(record + 8, uint8_t(c.dma));
      poke8(record + 9, uint8_t(c.irq));
      r.set_ax(0);
      break;
    }
    default:  // lending and taking back need nothing of this PC
      r.set_ax(0);
      break;
  }
}

}  // namespace

void windows_sound_driver_install() {
  State& s = state();
  s = State{};
  multiplex_register(multiplex);
  // The entry is first registered with no handler. It gets entry only when a Windows Sound System
  // board and a Windows version are both set up.
  register_real_mode_entry(entry_address(), nullptr);
  if (!windows_sound_system() || !sound_setup().windows_version) return;
  s.present = true;
  register_real_mode_entry(entry_address(), entry);
}

bool windows_sound_driver_present() { return state().present; }
const std::vector<WindowsDriverCall>& windows_sound_driver_calls() { return state().calls; }
void windows_sound_driver_refuse(bool on) { state().refuse = on; }

}  // namespace pc
