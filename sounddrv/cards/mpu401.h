// MPU-401 output in UART mode.
#pragma once
#include <cstdint>

namespace sounddrv {

// 1 when the interface took the command (acknowledged with 0xFE).
int mpu_command(uint8_t command);
// Reset and UART mode: 1 on success.
int mpu_init_uart();

}  // namespace sounddrv
