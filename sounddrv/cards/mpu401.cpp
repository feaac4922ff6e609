// MPU-401 output. The byte output is what the sequencer sends through; the
// reset and the switch to UART mode are not built yet, so the interface never
// opens as the music device.
#include "sounddrv/cards/mpu401.h"

#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

namespace {
constexpr uint8_t STATUS_CANNOT_TAKE = 0x40;
constexpr int MPU_WAIT_READS = 65535;
uint32_t output_region() { return pc::dpmi_named_region("MPU-401 output", MPU_OUTPUT_LOCK_SIZE); }
}  // namespace

int lock_mpu_output() { return lock_region(output_region(), MPU_OUTPUT_LOCK_SIZE); }
void unlock_mpu_output() { unlock_region(output_region(), MPU_OUTPUT_LOCK_SIZE); }

int mpu_command(uint8_t command) { return 0; }
int mpu_init_uart() { return 0; }

int mpu_write_data(uint8_t value) {
  uint16_t status = uint16_t(sound_config.mpu_port + 1);
  for (int i = 0; pc::inp(status) & STATUS_CANNOT_TAKE; ++i)
    if (i + 1 >= MPU_WAIT_READS) return 0;
  pc::outp(sound_config.mpu_port, value);
  return 1;
}

int mpu_send(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i)
    if (!mpu_write_data(bytes[i])) return 0;
  return 1;
}

}  // namespace sounddrv
