// A Windows sound driver, as enhanced-mode Windows runs it for a fitted
// Windows Sound System board ("windows:VERSION" and "wss" in --sound). Its
// real-mode entry comes from int 2Fh 1684h with BX = 045Fh (ES:DI; 0:0 when it
// is not there). Called with DX = 0 it answers its version (100h: it refuses);
// DX = 1 fills the 5Ch-byte record at ES:BX (whose first double word must hold
// its size) with the board's port (offset 6), DMA channel (8) and IRQ (9);
// DX = 2 lends the board to a DOS program and DX = 3 takes it back (AX the
// board's port).
#pragma once
#include <cstdint>
#include <vector>

namespace pc {

struct WindowsDriverCall {
  uint16_t ax, bx, dx;
};

// At boot, after the multiplex interrupt.
void windows_sound_driver_install();
bool windows_sound_driver_present();
const std::vector<WindowsDriverCall>& windows_sound_driver_calls();
// The driver refuses every query (it answers 100h).
void windows_sound_driver_refuse(bool on);

}  // namespace pc
