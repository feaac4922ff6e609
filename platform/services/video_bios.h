// The video BIOS (int 10h) with the VESA BIOS extensions, for the VGA device.
//
// Text functions work in the text modes and, drawing glyphs into video
// memory, in the graphics modes (8 x 8 glyphs in 200-line modes, 8 x 16 in
// 480-line ones). The VESA BIOS answers VBE 1.2: 4F00h writes a 256-byte
// information block (never more) whose mode list lies in the video BIOS ROM;
// 4F01h a 256-byte mode block with 64 KiB granularity; 4F02h, 4F03h and 4F05h
// (windows A and B are one 64 KiB bank). Config::vesa_hicolour = false leaves
// modes 10Eh and 111h out, as on a card without them.
#pragma once
#include <cstdint>

#include "platform/machine/cpu.h"

namespace pc {

void video_bios_install();  // the vector, the BIOS data, the ROM tables; mode 3
void video_bios_int10(Regs& r);

// Helpers for the platform's own services (no call cost, no safe point).
void video_set_mode(uint8_t mode);           // as int 10h AH = 00h
void video_teletype(uint8_t ch, uint8_t colour);  // as int 10h AH = 0Eh on the active page
void video_set_cursor(uint8_t page, uint8_t row, uint8_t col);

// Real-mode addresses in the video BIOS ROM segment.
constexpr uint16_t kVideoRomSegment = 0xC000;

}  // namespace pc
