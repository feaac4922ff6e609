/*
 * Answers int 13h from the drive map, not from a disk. Each call maps DL to a drive entry and
 * picks a status byte from three facts: whether the drive exists, whether it holds a medium, and
 * whether its changed flag is set. finish then stores that status as the last status and reports
 * it in AH and the carry flag. Function 01h returns the stored status, so it describes the call
 * before it. bios_disk_install clears the status and hooks vector 13h.
 */
#include "platform/services/bios_disk.h"

#include "platform/machine/cpu.h"
#include "platform/machine/trace.h"
#include "platform/services/dos_internal.h"
#include "platform/services/dpmi.h"

namespace pc {
namespace {

constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusBadCommand = 0x01;
constexpr uint8_t kStatusChanged = 0x06;
constexpr uint8_t kStatusTimeout = 0x80;

// Status of the latest call other than 01h and 15h, which 01h hands back; cleared at install.
uint8_t g_last_status = 0;

// The drive map entry of a BIOS drive number: 0 = A:, 1 = B:, 80h = C:, 81h = D:, ...
dos::Drive* drive_of(uint8_t dl) {
  // Example: DL 81h gives index 2 + 1 = 3; DL 1 gives 1. The next line refuses the floppy numbers
  // 2 to 7Fh.
  int i = dl < 0x80 ? dl : 2 + (dl - 0x80);
  if (dl < 0x80 && dl > 1) return nullptr;
  if (i < 0 || i >= dos::kDrives || !dos::state().drives[i].exists) return nullptr;
  return &dos::state().drives[i];
}

// Reset changes nothing; it only reports whether a medium is present.
uint8_t reset(dos::Drive* d) { return d->has_medium() ? kStatusOk : kStatusTimeout; }

uint8_t verify(dos::Drive* d) {
  if (!d->has_medium()) return kStatusTimeout;
  if (d->changed) {
    // Clearing the flag makes 06h a one-time report here, while 16h reads the flag without
    // clearing it.
    d->changed = false;
    return kStatusChanged;
  }
  return kStatusOk;
}

void finish(Regs& r, uint8_t status) {
  g_last_status = status;
  r.set_ah(status);
  r.set_carry(status != kStatusOk);
}

void bios_int13(Regs& r) {
  uint8_t fn = r.ah();
  if (fn == 0x01) {
    r.set_ah(g_last_status);
    r.set_carry(g_last_status != kStatusOk);
    return;
  }
  dos::Drive* d = drive_of(r.dl());
  uint8_t status;
  switch (fn) {
    case 0x00: status = d ? reset(d) : kStatusBadCommand; break;
    case 0x04:
      status = d ? verify(d) : kStatusBadCommand;
      if (status == kStatusOk) r.set_al(r.al());  // sectors verified: all of them
      else r.set_al(0);
      break;
    case 0x15:  // drive type: 01h floppy without change line, 02h with, 03h fixed disk
      // Returns before finish, so 15h leaves the last status as it was and gives AH 00h for a
      // drive that does not exist.
      r.set_carry(false);
      r.set_ah(!d ? 0x00 : r.dl() < 0x80 ? 0x02 : 0x03);
      return;
    case 0x16:
      if (!d || r.dl() >= 0x80) status = kStatusBadCommand;
      else if (!d->has_medium()) status = kStatusTimeout;
      else status = d->changed ? kStatusChanged : kStatusOk;
      break;
    default: status = kStatusBadCommand;
  }
  if (tracing(kTraceServices)) trace_line("bios int 13 %02X drive %02X -> %02X", fn, r.dl(), status);
  finish(r, status);
}

}  // namespace

void bios_disk_install() {
  g_last_status = 0;
  set_vector(0x13, register_handler(bios_int13, "bios int 13"));
  set_real_vector_stand_in(0x13);
}

}  // namespace pc
