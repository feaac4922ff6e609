// DOS and Windows version queries, the OPL timer test, the DOS busy flag and
// the stack pointer.
#include "sounddrv/system_queries.h"

#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/library_state.h"
#include "sounddrv/opl_registers.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

// Both addresses stay zero until found; a zero address is never locked or unlocked, so a failed
// real-mode query leaves that half unused.
uint32_t dos_busy_flag_real = 0, dos_busy_flag_protected = 0;

namespace {

// Set after the first lookup so the INT 21h queries run only once, until system_queries_reset
// clears it.
bool busy_flag_located = false;
// Each records a lock that succeeded, so the release gives back only what was taken.
bool real_flag_locked = false, protected_flag_locked = false;

// The stack the library runs on while the program calls it; the lock reaches
// STACK_LOCK_MARGIN bytes below its lowest free byte.
constexpr uint32_t STACK_IN_USE = 0x0C00;

uint32_t stack_region() {
  return pc::dpmi_named_region("program stack", STACK_LOCK_MARGIN + PROGRAM_STACK_SIZE);
}

}  // namespace

// The DOS version call needs no inputs besides AX, and the answer comes back in AX.
uint16_t get_dos_version() {
  pc::Regs r;
  r.set_ax(0x3000);
  pc::int386(0x21, r);
  return r.ax();
}

// Returns 0 when the real-mode interrupt cannot be made at all, so callers see that the same as an
// answer with AL 0.
uint32_t windows_enhanced_mode() {
  RealModeRegisters& rm = real_mode_block();
  rm.eax = 0x1600u;
  if (!real_mode_int(0x2F)) return 0;
  return rm.eax;
}

// Compares only the top three status bits, polling up to 64 reads before giving up.
int opl_wait_status(uint8_t expected) {
  for (int i = 0; i < 64; ++i)
    if ((pc::inp(sound_config.opl_port) & 0xE0) == (expected & 0xE0)) return 1;
  return 0;
}

// Register set 0 is chosen first so every write goes to the first bank; the last two writes repeat
// the first step's, leaving the chip as that step left it.
int opl_detect() {
  opl_register_set = 0;
  opl_port_write(0x0001);
  opl_port_write(0x6004);
  opl_port_write(0x8004);
  if (!opl_wait_status(0x00)) return 1;
  opl_port_write(0xFF02);
  opl_port_write(0x2104);
  if (!opl_wait_status(0xC0)) return 2;
  opl_port_write(0x6004);
  opl_port_write(0x8004);
  return 0;
}

// A real-mode ES:BX becomes linear as segment * 16 + offset, for example ES 0x0255, BX 0x0321
// gives 0x2871; the protected-mode EBX is taken as it comes.
void locate_dos_busy_flag() {
  if (!busy_flag_located) {
    RealModeRegisters& rm = real_mode_block();
    rm.eax = 0x3400u;
    if (real_mode_int(0x21)) dos_busy_flag_real = uint32_t(uint16_t(rm.es)) * 16 + uint16_t(rm.ebx);
    pc::Regs r;
    r.set_ah(0x34);
    pc::int386(0x21, r);
    dos_busy_flag_protected = r.ebx;
    busy_flag_located = true;
  }
  // A lock that failed is tried again on the next call.
  if (dos_busy_flag_real && !real_flag_locked) real_flag_locked = lock_region(dos_busy_flag_real, 1);
  if (dos_busy_flag_protected && !protected_flag_locked)
    protected_flag_locked = lock_region(dos_busy_flag_protected, 1);
}

// The addresses and busy_flag_located are kept, so a later locate relocks without asking DOS
// again.
void release_dos_busy_flag() {
  if (real_flag_locked) unlock_region(dos_busy_flag_real, 1);
  if (protected_flag_locked) unlock_region(dos_busy_flag_protected, 1);
  real_flag_locked = protected_flag_locked = false;
}

// Forgets the addresses without unlocking them.
void system_queries_reset() {
  dos_busy_flag_real = dos_busy_flag_protected = 0;
  busy_flag_located = false;
  real_flag_locked = protected_flag_locked = false;
}

// Computed, not read: the region's top minus STACK_IN_USE, so base B gives B + 0x100 + 0x8000 -
// 0xC00 = B + 0x7500.
uint32_t current_stack_pointer() { return stack_region() + STACK_LOCK_MARGIN + PROGRAM_STACK_SIZE - STACK_IN_USE; }

// Independent of the base: 0x8000 - 0xC00 = 0x7400 bytes (29,696).
uint32_t stack_available() { return current_stack_pointer() - (stack_region() + STACK_LOCK_MARGIN); }

}  // namespace sounddrv
