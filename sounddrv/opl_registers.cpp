// The timed OPL register write. The chip needs time between an index write
// and the data, and after the data; reading the index port is the delay.
#include "sounddrv/opl_registers.h"

#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

uint16_t opl_delay_first = 1, opl_delay_second = 1;
uint8_t opl_register_set = 0;

void opl_port_write(uint16_t value_and_register) {
  uint8_t reg = uint8_t(value_and_register);
  uint8_t value = uint8_t(value_and_register >> 8);
  uint16_t index = uint16_t(sound_config.opl_port + (opl_register_set ? 2 : 0));
  pc::outp(index, reg);
  for (int i = 0; i < opl_delay_first; ++i) pc::inp(index);
  pc::outp(uint16_t(index + 1), value);
  for (int i = 0; i < opl_delay_second; ++i) pc::inp(index);
  // The Pro Audio Spectrum driver keeps the FM chip's last write in its state table.
  if (sound_config.pas_present && pas_shadow) {
    uint32_t at = pas_shadow + (opl_register_set ? 6 : 4);
    pc::poke8(at, reg);
    pc::poke8(at + 1, value);
  }
}

void opl_write_reg(uint8_t reg, uint8_t value, uint8_t set) {
  opl_register_set = set;
  opl_port_write(uint16_t(value << 8 | reg));
}

// No FM bank is loaded until the bank loader exists.
void fm_banks_free() {}

}  // namespace sounddrv
