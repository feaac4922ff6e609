// The Sound Blaster family's DSP write and the card interrupt's entry. The
// transfer programming of the Sound Blaster, Pro Audio Spectrum and ESS cards
// is not built yet: no transfer starts, and the ESS does not open.
#include "sounddrv/cards/sound_blaster.h"

#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

void dsp_write(uint16_t port, uint8_t value) {
  for (int i = 0; i < 65535 && (pc::inp(port) & 0x80); ++i) {
  }
  pc::outp(port, value);
}

void start_transfer(uint32_t physical, uint32_t length, uint16_t rate) {}

// With no transfer to acknowledge, only the end of interrupt.
void sound_irq_handler() {
  pc::sti();
  int irq = sound_config.sb_irq == 2 ? 9 : sound_config.sb_irq & 15;
  if (irq >= 8) {
    pc::outp(0xA0, uint8_t(0x60 | (irq & 7)));
    pc::outp(0x20, 0x62);
  } else {
    pc::outp(0x20, uint8_t(0x60 | irq));
  }
}

uint16_t ess_open() { return 0; }

void ess_close() {}

}  // namespace sounddrv
