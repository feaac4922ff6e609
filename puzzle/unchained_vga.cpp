#include "puzzle/unchained_vga.h"

#include "platform/devices/vga.h"
#include "platform/machine/ports.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/puzzle_state.h"

namespace ztxb {

void set_mode_320x200_planar() {
  set_video_mode(0x13);
  // Black first, so nothing of what follows is seen.
  pc::outp(0x3C8, 0);
  for (int i = 0; i < 768; ++i) pc::outp(0x3C9, 0);
  pc::outp(0x3C4, 4);
  pc::outp(0x3C5, 0x06);  // chain-4 and odd/even off
  pc::outp(0x3C4, 0);
  pc::outp(0x3C5, 0x01);  // synchronous reset
  pc::outp(0x3C4, 0);
  pc::outp(0x3C5, 0x03);
  pc::outp(0x3D4, 0x11);
  uint8_t protect = pc::inp(0x3D5);
  pc::outp(0x3D5, uint8_t(protect & 0x7F));  // registers 0..7 writable
  pc::outp(0x3D4, 0x14);
  pc::outp(0x3D5, 0x00);  // double-word mode off
  pc::outp(0x3D4, 0x17);
  pc::outp(0x3D5, 0xE3);  // byte mode
  // All four planes at once: 32,768 words clear the whole 256 KB behind the window.
  pc::outp(0x3C4, 2);
  pc::outp(0x3C5, 0x0F);
  for (uint32_t a = 0; a < 0x10000; a += 2) pc::vga_write16(kScreen + a, 0);
}

}  // namespace ztxb
