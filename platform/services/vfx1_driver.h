// A stand-in for the VFX1 headset's resident driver. It sits on int 33h in
// front of the mouse driver and answers only its own functions, 6500h to
// 65FFh; every other function goes on to the mouse driver, which leaves the
// registers of functions it does not know alone, so a probe of any other
// page finds nothing. Installed only when the PC is set up with a headset
// (--headset); it then also points the real-mode vector 33h at its entry,
// with or without a mouse.
//
//   n x 256 + 7Fh  probe: AX comes back as 7F00h + n (the bytes swapped)
//   6503h  read the device list into ES:0000; CX = its length, AX = 0
//   6504h  take a device list (256 bytes) from ES:0000 as the new one; AX = 0
//   6505h  read the devices' values into ES:0000 in list order, 6 bytes for
//          each type-6 device and 7 for each type-7 device; CX = the count
//   6508h  BX = the pointer-sync value; AX = 0
//   others AX = FFFFh
//
// The device list is records of [length, type, ...]: type 2 names a device
// (its name from byte 34), type 6 reports three signed 16-bit values, type 7
// seven bytes, type 0 ends the list. The stand-in lists a type-2 record
// "VFX1 Head Tracker" and the tracker as a type-6 device whose values are
// yaw, pitch and roll in 65,536ths of a turn (yaw grows to the right, pitch
// grows looking down); the tracker follows the host's mouse in the window or
// a script's "headset" event.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/machine/cpu.h"

namespace pc {

constexpr uint8_t kVfx1DriverPage = 0x65;

struct Vfx1Driver {
  bool resident = false;
  FarPtr previous;                  // the mouse driver, which gets every other function
  std::vector<uint8_t> list;        // the device list as the driver holds it
  std::vector<uint8_t> written;     // the last list a program wrote back (256 bytes)
  int16_t yaw = 0, pitch = 0, roll = 0;
  std::vector<uint16_t> calls;      // AX of every call it saw outside the mouse's functions
  std::vector<uint16_t> syncs;      // BX of each 6508h
  bool fail_list_read = false, fail_list_write = false, fail_data_read = false;
};

void vfx1_driver_install(bool enabled);
Vfx1Driver& vfx1_driver();
// The list the stand-in starts with (the head tracker alone).
std::vector<uint8_t> vfx1_default_device_list();
// The host's mouse turns the head: x to the sides, y up and down.
void vfx1_driver_turn(int dx, int dy);

}  // namespace pc
