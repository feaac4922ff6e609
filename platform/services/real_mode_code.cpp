/*
 * Interprets the few stub instructions in conventional memory for DPMI's real-mode calls. The
 * first registration installs route as the router, and route hands run any target below the
 * conventional top. run tracks a single zero flag, dispatches far calls through the entry map and
 * ends at IRET or RETF.
 */
#include "platform/services/real_mode_code.h"

#include <map>

#include "platform/machine/memory.h"
#include "platform/machine/trace.h"
#include "platform/services/dpmi.h"

namespace pc {

namespace {

// After 64 instructions run gives up and reports failure, so a stub that loops never hangs its
// caller.
constexpr int kMostInstructions = 64;
constexpr uint8_t kCsPrefix = 0x2E, kGroupFF = 0xFF, kCallFarMemory = 0x1E;
constexpr uint8_t kGroup83 = 0x83, kCmpSi = 0xFE;
constexpr uint8_t kJz = 0x74, kJnz = 0x75, kJmpShort = 0xEB, kInt = 0xCD, kIret = 0xCF, kRetf = 0xCB, kNop = 0x90;

// Keyed by linear address, so F000h:3050h and F305h:0000h name the same entry.
std::map<uint32_t, RealModeEntry>& entries() {
  static auto* m = new std::map<uint32_t, RealModeEntry>;
  return *m;
}

// Runs the code at cs:ip until it returns; false at an instruction it does not know.
bool run(uint16_t cs, uint16_t ip, Regs& r) {
  bool zero = false;
  for (int n = 0; n < kMostInstructions; ++n) {
    uint32_t at = (uint32_t(cs) << 4) + ip;
    // Eight bytes from the instruction must lie below the conventional top; the longest
    // instruction handled takes five.
    if (at + 8 > kConventionalTop) return false;
    uint8_t op = peek8(at);
    switch (op) {
      case kGroup83:  // cmp si, imm8
        if (peek8(at + 1) != kCmpSi) return false;
        // The immediate is sign-extended, so FFh compares as FFFFh.
        zero = r.si() == uint16_t(int16_t(int8_t(peek8(at + 2))));
        ip = uint16_t(ip + 3);
        break;
      case kJz:
      case kJnz:
      case kJmpShort: {
        int8_t rel = int8_t(peek8(at + 1));
        ip = uint16_t(ip + 2);
        // The offset counts from the next instruction. JZ is taken when the compare set zero and
        // JNZ when it did not; a rel of FEh jumps back to the jump itself.
        if (op == kJmpShort || (op == kJz) == zero) ip = uint16_t(ip + rel);
        break;
      }
      case kCsPrefix: {  // call far cs:[m16]
        if (peek8(at + 1) != kGroupFF || peek8(at + 2) != kCallFarMemory) return false;
        uint16_t m = peek16(at + 3);
        RealPtr target;
        // The pointer at cs:m holds the offset, then the segment. With nothing registered there,
        // the call does nothing and the stub goes on.
        target.offset = peek16((uint32_t(cs) << 4) + m);
        target.segment = peek16((uint32_t(cs) << 4) + m + 2);
        auto it = entries().find(target.linear_address());
        if (tracing(kTraceServices))
          trace_line("real mode: call far %04X:%04X%s", uint16_t(target.segment), uint16_t(target.offset),
                     it == entries().end() ? " (nothing there)" : "");
        if (it != entries().end()) it->second(r);
        ip = uint16_t(ip + 5);
        break;
      }
      case kInt:
        int386(peek8(at + 1), r);
        ip = uint16_t(ip + 2);
        break;
      case kNop:
        ip = uint16_t(ip + 1);
        break;
      case kIret:
      case kRetf:
        return true;
      default:
        return false;
    }
  }
  return false;
}

bool route(uint16_t kind, uint8_t vector, RealPtr target, Regs& r) {
  if (!target || target.linear_address() >= kConventionalTop) return false;
  (void)kind;
  (void)vector;
  return run(target.segment, target.offset, r);
}

}  // namespace

void register_real_mode_entry(RealPtr where, RealModeEntry entry) {
  static bool routed = false;
  // The router is set on the first call, even when that call removes an entry.
  if (!routed) {
    dpmi_set_real_mode_router("real-mode stubs", route);
    routed = true;
  }
  if (entry) entries()[where.linear_address()] = std::move(entry);
  else entries().erase(where.linear_address());
}

}  // namespace pc
