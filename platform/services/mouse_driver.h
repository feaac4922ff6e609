// The mouse driver (int 33h) over the pointing device on IRQ 12.
//
// Functions: 00h/21h reset (FFFFh and 2 buttons when a mouse is fitted, 0
// when not), 01h/02h show and hide, 03h position and buttons, 04h set
// position, 05h/06h press and release counts, 07h/08h ranges, 09h graphics
// pointer, 0Ah text pointer, 0Bh motion counters, 0Ch event handler, 0Fh
// mickey ratio. Any other function leaves every register as it was.
//
// Coordinates are the driver's virtual screen: 640 x 200 in the 200-line
// modes (text, 13h: x is twice the pixel), 640 x 480 in the 480-line modes.
// The event handler of function 0Ch runs at interrupt time, from IRQ 12, with
// AX = the events (01h moved, 02h/04h left down/up, 08h/10h right, 20h/40h
// middle), BX = buttons, CX = x, DX = y, SI/DI = the raw mickeys.
//
// The pointer of functions 9 and 0Ah is drawn over the picture at
// presentation, never into video memory.
#pragma once
#include <cstdint>

#include "platform/machine/cpu.h"

namespace pc {

void mouse_driver_install(bool fitted);
void mouse_int33(Regs& r);
void mouse_irq12();

// True once a program has reset the driver (it uses the mouse): the window
// then grabs the host pointer.
bool mouse_driver_in_use();
// The driver's position and buttons (tests, the window's grab logic).
int mouse_driver_x();
int mouse_driver_y();
bool mouse_pointer_shown();

// The virtual screen of the current mode and the factor from screen pixels
// to driver units, taking a program's widened ranges into account (a range
// of 0..5120 on a 640-pixel screen is 8 units a pixel).
void mouse_units_per_pixel(int& x_units, int& y_units);

}  // namespace pc
