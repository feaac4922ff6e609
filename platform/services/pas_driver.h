// The Pro Audio Spectrum's DOS driver, resident when the card is fitted. It
// answers the multiplex functions BC00h (presence: BX ^ CX ^ DX = 'MV'),
// BC02h (DX:BX its table of register shadows), BC03h (DX:BX its table of
// function entries, reached by real-mode far calls) and BC04h (BL the DMA
// channel, CL the IRQ), and keeps the device MVPROAS that takes commands as text.
// Its first entry sets a mixer channel (BX the level 0-100, DX the channel, CX
// FFh or 0 for the two sides), its second the output levels (BX the level, CX 4
// and 5 for left and right).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct PasDriverCall {
  uint16_t entry;  // 0 the first, 1 the second
  uint16_t bx, cx, dx;
};

// At boot, after DOS and the multiplex interrupt: resident when the card is fitted.
void pas_driver_install();
// The driver's register shadows (linear), 0 when it is not resident.
uint32_t pas_driver_shadow();
// Calls of its entries, and what was written to MVPROAS, since boot.
const std::vector<PasDriverCall>& pas_driver_calls();
const std::string& pas_driver_device_text();

}  // namespace pc
