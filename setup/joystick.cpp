// Measuring the joystick on the game port.
#include "setup/joystick.h"

#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"

namespace setup {

uint32_t joystick_x = 0, joystick_y = 0;
uint8_t joystick_button1 = 0, joystick_button2 = 0;
uint8_t joystick_present = 0;

namespace {

constexpr uint16_t GAME_PORT = 0x201;

// Counts reads while the axis bits stay set, at most `limit` reads; false when
// they never both fell.
bool count_axes(uint32_t limit) {
  joystick_x = joystick_y = 0;
  pc::cli();  // so that the counts are not stretched by interrupts
  bool fell = false;
  for (uint32_t reads = 0; reads < limit; ++reads) {
    uint8_t bits = pc::inp(GAME_PORT);
    if (!(bits & 3)) {
      fell = true;
      break;
    }
    if (bits & 1) ++joystick_x;
    if (bits & 2) ++joystick_y;
  }
  pc::sti();
  return fell;
}

}  // namespace

// Bounded as the presence test is: a stick pulled out after that test must
// not keep the program counting with interrupts off for ever.
void joystick_read() {
  pc::outp(GAME_PORT, 0);
  uint8_t bits = pc::inp(GAME_PORT);
  joystick_button1 = (bits & 0x10) ? 0 : 1;
  joystick_button2 = (bits & 0x20) ? 0 : 1;
  if (!count_axes(JOYSTICK_READ_LIMIT)) joystick_present = 0;
}

int game_port_present() {
  joystick_present = count_axes(JOYSTICK_READ_LIMIT) ? 1 : 0;
  return joystick_present;
}

void wait_joystick_release() {
  while (true) {
    joystick_read();
    if (!joystick_button1 && !joystick_button2) return;
    pc::idle();
  }
}

}  // namespace setup
