// Small services the configuration reader, the wave driver and the setup's
// card dialog share: the DOS and Windows versions, the OPL presence test, the
// DOS busy flag and the stack pointer.
#pragma once
#include <cstdint>

namespace sounddrv {

// AX of INT 21h function 30h: major version in AL, minor in AH.
uint16_t get_dos_version();
// EAX of INT 2Fh function 1600h: AL 0 or 0x80 no enhanced-mode Windows, 1 or
// 0xFF Windows/386 2.x, otherwise the major version; AH the minor.
uint32_t windows_enhanced_mode();

// 0 when an OPL answered at opl_port; 1 or 2 when its first or second timer test failed.
int opl_detect();
// 1 when the status matched within 64 reads, 0 when it never did.
int opl_wait_status(uint8_t expected);

// The DOS busy flag's real-mode and protected-mode addresses, each byte locked.
extern uint32_t dos_busy_flag_real, dos_busy_flag_protected;
void locate_dos_busy_flag();
// Gives the two locks back (with the library's other resources at the end).
void release_dos_busy_flag();

// The program's stack: the current pointer and the bytes still free below it.
uint32_t current_stack_pointer();
uint32_t stack_available();
constexpr uint32_t PROGRAM_STACK_SIZE = 0x8000;
constexpr uint32_t STACK_LOCK_MARGIN = 256;

}  // namespace sounddrv
