// The MPU-401 driver is not built yet: the interface never answers.
#include "sounddrv/cards/mpu401.h"

namespace sounddrv {

int mpu_command(uint8_t command) { return 0; }
int mpu_init_uart() { return 0; }

}  // namespace sounddrv
