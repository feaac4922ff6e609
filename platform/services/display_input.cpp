/*
 * Resets the VGA, the keyboard and the game port and claims each one's I/O ports. It then installs
 * the video BIOS, the keyboard BIOS and the mouse driver. The devices come first because
 * bios_keyboard_install already sends the LED state to the keyboard device.
 */
#include "platform/services/display_input.h"

#include "platform/devices/game_port.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/vga.h"
#include "platform/machine/ports.h"
#include "platform/services/bios_keyboard.h"
#include "platform/services/mouse_driver.h"
#include "platform/services/video_bios.h"

namespace pc {

void display_input_install(const Config& c) {
  Vga& v = vga();
  v.reset();
  claim_ports(0x3C0, 16, &v);
  claim_ports(0x3D4, 2, &v);
  claim_ports(0x3DA, 1, &v);

  Keyboard& k = keyboard();
  k.reset();
  claim_ports(0x60, 1, &k);
  claim_ports(0x64, 1, &k);

  GamePort& g = game_port();
  g.reset(c.joysticks);
  claim_ports(0x201, 1, &g);

  video_bios_install();
  bios_keyboard_install();
  mouse_driver_install(c.mouse);
}

}  // namespace pc
