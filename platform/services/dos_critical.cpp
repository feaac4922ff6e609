// Critical errors: DOS calls int 24h when a disk operation cannot go on (a
// write-protected disk, a drive with no disk) and does what the handler answers.
//
//   AH  bit 7 clear: a disk error; bit 0: a write; bits 1-2: the area (3 = data);
//       bits 3-5: fail, retry and ignore allowed (all are)
//   AL  the drive (0 = A:)
//   DI  low byte: the error (00h write-protected, 02h drive not ready)
//   ESI the device header (a block device), BP 0
//   answer in AL: 0 ignore, 1 retry, 2 abort, 3 fail
//
// Retry runs the operation again; fail ends the DOS call with error 53h;
// ignore also ends it with an error (13h write-protected, 15h not ready)
// rather than pretending the write happened, as the programs expect; abort
// ends the program. The handler is program code and may use the console
// functions 01h-0Ch. Until a program installs one, the answer is fail.
#include "platform/machine/clock.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"
#include "platform/services/dos_internal.h"
#include "platform/services/dpmi.h"

namespace pc::dos {
namespace {

void default_critical_error(Regs& r) { r.set_al(kFail); }

const char* kAnswerNames[] = {"ignore", "retry", "abort", "fail"};

}  // namespace

Answer critical_error(int drive, bool write, uint8_t code) {
  Regs r;
  r.set_ah(uint8_t(0x38 | 0x06 | (write ? 0x01 : 0x00)));
  r.set_al(uint8_t(drive));
  r.set_di(code);
  r.esi = data_linear(kDeviceHeaderOffset);
  r.set_bp(0);
  if (tracing(kTraceServices))
    trace_line("dos int 24 %s drive %c: code %02X", write ? "writing" : "reading", 'A' + drive, code);
  // Each round costs a service call's time, so a handler that keeps answering
  // retry still lets time (and the script's events) go on.
  safe_point(cost::kServiceCall);
  poke8(data_linear(kErrorModeOffset), 1);
  {
    ServiceModeScope protected_mode(false);
    call_vector(get_vector(0x24), r);
  }
  poke8(data_linear(kErrorModeOffset), 0);
  uint8_t a = r.al() <= kFail ? r.al() : uint8_t(kFail);
  if (tracing(kTraceServices)) trace_line("dos int 24 answer %s", kAnswerNames[a]);
  if (a == kAbort) {
    close_all_files();
    stop(0, std::string("critical error on drive ") + char('A' + drive) + ": aborted");
  }
  return Answer(a);
}

void critical_reset() {
  set_vector(0x24, register_handler(default_critical_error, "dos int 24 (fail)"));
}

}  // namespace pc::dos
