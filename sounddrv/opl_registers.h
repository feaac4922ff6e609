// The OPL2/OPL3 register layer: the timed register write.
#pragma once
#include <cstdint>

namespace sounddrv {

// Index-port reads after the register number and after the value.
extern uint16_t opl_delay_first, opl_delay_second;
// The register set the next writes go to: 0 the first, 1 the second (OPL3).
extern uint8_t opl_register_set;

// value << 8 | register, to the register set chosen before.
void opl_port_write(uint16_t value_and_register);
void opl_write_reg(uint8_t reg, uint8_t value, uint8_t set);
// Releases every loaded FM bank.
void fm_banks_free();

}  // namespace sounddrv
