// MPU-401 output in UART mode.
#pragma once
#include <cstdint>

namespace sounddrv {

// 1 when the interface took the command (acknowledged with 0xFE).
int mpu_command(uint8_t command);
// Reset and UART mode: 1 on success.
int mpu_init_uart();
// The reset that ends UART mode, which the interface does not acknowledge:
// 1 when it took the command, 0 when it never became ready for it.
int mpu_leave_uart();
// One byte to the data port once the interface can take it: 1, or 0 on a time-out.
int mpu_write_data(uint8_t value);
// `count` bytes in order: 1 when all went out, 0 at the first that timed out.
int mpu_send(const uint8_t* bytes, int count);
// The byte output runs in the timer interrupt: locked while the timer service runs.
constexpr uint32_t MPU_OUTPUT_LOCK_SIZE = 96;
int lock_mpu_output();
void unlock_mpu_output();

}  // namespace sounddrv
