// The DPMI host of the extender (int 31h), as far as the programs use it:
// DOS memory blocks, real- and protected-mode vectors, simulated real-mode
// interrupts, memory locking, version and free-memory information.
//
// No real-mode code runs on this PC. A simulated real-mode interrupt (0300h)
// is answered by the platform's service stand-ins: the registers of the
// real-mode call structure go to int386(n) while real-mode addressing is in
// force (addresses are segment * 16 + 16-bit offset), and come back into the
// structure.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine/cpu.h"

namespace pc {

// Service addressing for the calls made inside this scope: real (segment:offset)
// or protected (flat). DPMI 0300h opens a real one; DOS opens a protected one
// around a critical-error handler, which is program code. Hardware interrupts
// taken meanwhile always see protected mode.
class ServiceModeScope {
 public:
  explicit ServiceModeScope(bool real_mode);
  ~ServiceModeScope();
  ServiceModeScope(const ServiceModeScope&) = delete;
  ServiceModeScope& operator=(const ServiceModeScope&) = delete;
};

void dpmi_install();

// The real-mode call structure of 0300h, 50 bytes as DPMI lays it out; the
// programs fill one in guest memory.
#pragma pack(push, 1)
struct RealModeRegisters {
  U32 edi, esi, ebp, reserved, ebx, edx, ecx, eax;
  U16 flags, es, ds, fs, gs, ip, cs, sp, ss;
};
#pragma pack(pop)
static_assert(sizeof(RealModeRegisters) == 50);

// The flat data selector the extender gives programs (DS = ES = SS).
constexpr uint16_t kFlatDataSelector = 0x0178;

// --- addressing inside services ------------------------------------------------
// True while a service runs for a simulated real-mode interrupt (DPMI 0300h).
bool real_mode_call_active();
// The linear address a service call's pointer names: in protected mode the
// flat 32-bit offset (the segment register is the flat selector and ignored);
// during a simulated real-mode call, segment * 16 + the low 16 bits of offset.
uint32_t service_linear(uint16_t segment, uint32_t offset);

// The real-mode address of a platform stand-in's entry (in the BIOS ROM
// segment), which the real-mode vector table holds for a service that exists.
RealPtr stand_in_real_vector(uint8_t n);
// Points real-mode vector n at its stand-in (done at boot for each service).
void set_real_vector_stand_in(uint8_t n);

// A plug-in for simulated real-mode calls that need more than int386, such as
// a real-mode stub in DOS memory whose far pointers name a stand-in. Routers
// are asked in the order of their names, before the default routing, and return true
// when they handled the call (the results in the registers):
//   kind 0x0300: interrupt `vector`, target = that real-mode vector
//   kind 0x0301 / 0x0302: far call of the procedure at target (the structure's CS:IP)
// Default routing: 0300h goes to int386(vector) when the real-mode vector is
// not 0:0, else fails with carry; 0301h/0302h fail with carry.
using RealModeRouter = std::function<bool(uint16_t kind, uint8_t vector, RealPtr target, Regs& r)>;
// Setting a name again replaces its router; an empty one removes it.
void dpmi_set_real_mode_router(const std::string& name, RealModeRouter router);

// --- the lock registry (0600h / 0601h) -------------------------------------------
// Each 0600h call adds one lock of [address, address + size); 0601h of the same
// range removes one. Regions of C++ code and data that the Parts lock by size
// get a symbolic linear address of their own (outside the arena), so the
// registry keeps them by name and size.
struct LockEntry {
  uint32_t address;
  uint32_t size;
  int count;         // locks minus unlocks
  std::string name;  // the named region's name, "" for arena memory
};
uint32_t dpmi_named_region(const char* name, uint32_t size);
std::vector<LockEntry> dpmi_locks();   // regions with a count other than 0, by address
int64_t dpmi_lock_balance();           // total locks minus unlocks (0 when balanced)
uint64_t dpmi_lock_calls();            // 0600h calls since boot
// The nth 0600h call from now (1 = the next) fails with error 8013h; 0 = none.
void dpmi_fail_lock_at(int nth);
// The nth 0100h call from now fails as if no DOS memory were left; 0 = none.
void dpmi_fail_dos_alloc_at(int nth);
// For the exit: a line per region still locked, or unlocks without a lock; "" when balanced.
std::string dpmi_lock_report();

// --- private stacks ----------------------------------------------------------------
// Interrupt-time code that moves onto a stack of its own (`size` bytes at
// `base`, used from the top down) does so through this scope for as long as
// it runs there. Each stay is counted, and whether the stack was locked then:
// under a DPMI host a page fault on the stack at interrupt time cannot be served.
class PrivateStack {
 public:
  PrivateStack(uint32_t base, uint32_t size);
  ~PrivateStack();
  PrivateStack(const PrivateStack&) = delete;
  PrivateStack& operator=(const PrivateStack&) = delete;

 private:
  uint32_t outer_;
};
struct StackStays {
  uint32_t base, size;
  uint64_t stays, unlocked;  // since boot; those on the stack while it was not locked
};
// The base of the private stack code runs on now, 0 on the program's own.
uint32_t dpmi_private_stack();
std::vector<StackStays> dpmi_stack_stays();

// --- DOS memory blocks (0100h / 0101h / 0102h) -------------------------------------
// Selector of a block handed out by 0100h, 0 when none.
uint16_t dpmi_selector_of_segment(uint16_t segment);
size_t dpmi_dos_blocks();  // blocks handed out and not yet freed

}  // namespace pc
