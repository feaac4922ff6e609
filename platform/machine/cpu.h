// The processor as program code sees it: registers for software interrupts,
// the interrupt flag, the vector tables, and the safe points at which pending
// hardware interrupts are delivered.
//
// There is one thread of program code. A hardware interrupt runs its handler
// synchronously, at the next safe point with IF set, through the protected-mode
// vector table; the handler runs with IF clear unless it enables interrupts.
#pragma once
#include <cstdint>
#include <string>

#include "platform/machine/clock.h"
#include "platform/machine/types.h"

namespace pc {

// Flags bits that services read and set.
constexpr uint32_t kCarry = 0x0001;
constexpr uint32_t kZero = 0x0040;
constexpr uint32_t kInterrupt = 0x0200;

// The register set a software interrupt passes in and out (DOS/4GW's int386x
// with segment registers). 8- and 16-bit views are accessor pairs.
struct Regs {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
  uint16_t ds = 0, es = 0, fs = 0, gs = 0;
  uint32_t flags = 0;

#define PC_REG16(n, e)                                                        \
  uint16_t n() const { return uint16_t(e); }                                  \
  void set_##n(uint16_t v) { e = (e & 0xFFFF0000u) | v; }
#define PC_REG8(lo, hi, e)                                                    \
  uint8_t lo() const { return uint8_t(e); }                                   \
  uint8_t hi() const { return uint8_t(e >> 8); }                              \
  void set_##lo(uint8_t v) { e = (e & 0xFFFFFF00u) | v; }                     \
  void set_##hi(uint8_t v) { e = (e & 0xFFFF00FFu) | (uint32_t(v) << 8); }
  PC_REG16(ax, eax) PC_REG16(bx, ebx) PC_REG16(cx, ecx) PC_REG16(dx, edx)
  PC_REG16(si, esi) PC_REG16(di, edi) PC_REG16(bp, ebp)
  PC_REG8(al, ah, eax) PC_REG8(bl, bh, ebx) PC_REG8(cl, ch, ecx) PC_REG8(dl, dh, edx)
#undef PC_REG16
#undef PC_REG8

  bool carry() const { return flags & kCarry; }
  void set_carry(bool c) { flags = c ? (flags | kCarry) : (flags & ~kCarry); }
  bool zero() const { return flags & kZero; }
  void set_zero(bool z) { flags = z ? (flags | kZero) : (flags & ~kZero); }
};

// Interrupt handlers are plain functions. A hardware interrupt handler takes no
// arguments; a handler of a software interrupt (or one that must see the
// registers, like the critical-error handler) takes the register set.
using Isr = void (*)();
using Service = void (*)(Regs&);

// Registers a handler and returns the far pointer that names it. Registering the
// same function again returns the same pointer.
FarPtr register_handler(Isr fn, const char* name);
FarPtr register_handler(Service fn, const char* name);
const char* handler_name(FarPtr p);  // "" for an unknown pointer
bool is_handler(FarPtr p);

// Protected-mode vectors (DOS 25h/35h and DPMI 0204h/0205h reach these).
FarPtr get_vector(uint8_t n);
void set_vector(uint8_t n, FarPtr p);
// Real-mode vectors: the table at linear 0. Recorded and answered; no real-mode code runs.
RealPtr get_real_vector(uint8_t n);
void set_real_vector(uint8_t n, RealPtr p);

// Calls the handler a far pointer names, as a far call into an old handler
// (chaining). Inside an interrupt the current register set is passed along.
void call_vector(FarPtr p);
void call_vector(FarPtr p, Regs& r);

// A software interrupt (INT n): charges a service call's time, is a safe point,
// and runs vector n's handler with the registers.
void int386(uint8_t n, Regs& r);
// What int386 costs and leaves on record (its time and safe point, the last
// call) without calling the handler, for a caller that already has the
// call's effect in hand. Only while vector `n` leads to the handler
// registered as `handler` (null: to whatever it leads); otherwise false, and
// nothing done.
bool int386_accounted(uint8_t n, uint32_t eax, const char* handler);
// The DOS/4GW form with separate segment registers is the same call here.
inline void intr(uint8_t n, Regs& r) { int386(n, r); }

// The interrupt flag. sti() is a safe point; cli() is not.
void cli();
void sti();
bool interrupts_enabled();
// Saved and restored around a critical section (pushf/cli ... popf).
uint32_t save_flags_cli();
void restore_flags(uint32_t saved);

// A safe point: charges `cost` (sub-ticks), runs due device events, delivers
// pending interrupts if IF is set, and lets the host stop the program.
void safe_point(int64_t cost);
void safe_point();  // the fixed cost of a loop's explicit yield
// Safe points at which nothing can happen, passed at once: of `n`, each
// after `unit` sub-ticks that the caller charges, how many are counted as
// made (0: none). None while one would deliver an interrupt or let the host
// stop the program (the caller knows no event falls due among them). In real
// time they stop short of the next look at the lead over host time (either
// clock), which the caller makes as a real safe point: the pacing is handed
// the host time of the ones passed there and keeps the lead as at any other.
uint64_t pass_quiet_safe_points(uint64_t n, int64_t unit);
// Host time the devices spend on the program's thread (an event's work, a
// chip rendering its sound up to a register write, a wave card's stream
// brought up to a port access, the VGA taking a block write) is not the
// program's computing: a 1995 PC's chips worked beside its processor.
// Scoped around such work, it is left out of what the pacing holds the
// program for. Nests; next to free outside real time.
class DeviceWork {
 public:
  DeviceWork();
  ~DeviceWork();
  DeviceWork(const DeviceWork&) = delete;
  DeviceWork& operator=(const DeviceWork&) = delete;

 private:
  bool timed_ = false;
  int64_t start_ns_ = 0;
};
// Reads of the host's clock that the safe points made since power-on (the
// pacer's own not counted): each costs a waiting program's host time.
uint64_t host_clock_reads();
// HLT in a wait loop: waits for the next event (virtual time jumps to it).
// In real time the host sleeps until it, unless it is near: then, as in
// virtual time, the PC runs to it ahead of the host.
void idle();
// In real time the PC may run this far ahead of the host (bus time charged
// faster than real, a waiting program run to its next event) before the host
// sleeps: a timer that ticks every millisecond then wakes the host once for
// several ticks. A program that computes sleeps until the host is as far
// ahead of it, and may stay that far behind: each sleep then stands for
// twice this of bus time. Virtual time is the same either way.
constexpr Ticks kMaxLead = kPitHz / 250;
// How late the host may wake for an event while the program waits (or is
// held by the pacer): it then runs every event due up to kMaxLead ahead, so
// a timer ticking a thousand times a second wakes it once for nine ticks, and
// one ticking 120 times a second (main's) once for two. The PC's clock is
// then up to this much behind the host's, as it is anyway while a busy host
// keeps the program from a processor.
constexpr Ticks kWakeSlack = kPitHz / 200;
// How far either clock moves between two looks at the lead while a program
// computes: with kMaxLead, the PC is never more than 5 ms ahead of the host.
constexpr Ticks kLeadCheck = kPitHz / 1000;
// Further to an event the host need not be awake for (Pacer::quiet): a little
// over a BIOS clock tick, so that a program waiting for that clock with
// nothing new on the screen wakes the host once a tick, not at every retrace.
constexpr Ticks kQuietLead = kPitHz / 16;
// The port bus stepped the clock for a poll: in real time the host sleeps
// once the PC is ahead of it (the step stands for the time the poll took, so
// it is not program work to pace).
void poll_stepped();
// Nested interrupt depth (0 in the main program).
int interrupt_depth();

// The interrupt controller the CPU asks for a vector when INTR is raised.
struct InterruptController {
  virtual ~InterruptController() = default;
  virtual bool intr() const = 0;         // an unmasked request outranks what is in service
  virtual int acknowledge() = 0;         // the vector to run (moves the request into service), or -1
};
void set_interrupt_controller(InterruptController* c);

// --- processor identification ------------------------------------------------
// Family as CPUID reports it (3 = 386: no CPUID; 4, 5 = Pentium, 6).
int cpu_family();
void set_cpu_family(int family);

// --- stopping -----------------------------------------------------------------
// The one exception type the platform throws: it unwinds program code to the
// executable's main(), which runs the platform's clean-up and exits with `code`.
struct Stop {
  int code;
  std::string message;
};
namespace exit_code {
constexpr int kQuit = 0;
constexpr int kTimeLimit = 124;
constexpr int kWatchdog = 125;
constexpr int kPlatformError = 126;
constexpr int kPowerCut = 137;     // the power-cut test setting: as if the machine had been killed
constexpr int kInterrupted = 130;  // the host's Ctrl-C or a termination signal
}  // namespace exit_code
// Ends the program now (DOS terminate, or a platform failure).
[[noreturn]] void stop(int code, const std::string& message = "");
// Ends the program at the next safe point (window closed, script quit).
void request_stop(int code, const std::string& message = "");
// The same from a host signal handler: only an atomic store, safe there.
void request_stop_from_signal(int code);
// Whether a host signal asked for a stop that no safe point has taken yet: a
// host wait inside a platform call gives up on it, so the stop comes soon.
bool stop_signal_pending();
// The program's last software interrupt, as "int 21h AX=3F00", for messages.
std::string last_service_call();
// Safe points passed since power-on; another thread may read it to see that
// program code still reaches them.
uint64_t safe_point_count();

void cpu_reset();

}  // namespace pc
