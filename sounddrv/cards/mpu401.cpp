// MPU-401 output in UART mode: the reset and the switch to UART mode with
// their retries, and the byte output the sequencer sends through. Every wait
// is a bounded count of status reads.
#include "sounddrv/cards/mpu401.h"

#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

namespace {
constexpr uint8_t STATUS_CANNOT_TAKE = 0x40, STATUS_NOTHING_TO_READ = 0x80;
constexpr uint8_t ACKNOWLEDGE = 0xFE, COMMAND_RESET = 0xFF, COMMAND_UART = 0x3F;
constexpr int MPU_WAIT_READS = 65535;
constexpr int MPU_TRIES = 32, SETTLE_READS = 0x1500;

void settle() {
  for (int i = 0; i < SETTLE_READS; ++i) pc::inp(uint16_t(sound_config.mpu_port + 1));
}
uint32_t output_region() { return pc::dpmi_named_region("MPU-401 output", MPU_OUTPUT_LOCK_SIZE); }
}  // namespace

int lock_mpu_output() { return lock_region(output_region(), MPU_OUTPUT_LOCK_SIZE); }
void unlock_mpu_output() { unlock_region(output_region(), MPU_OUTPUT_LOCK_SIZE); }

int mpu_command(uint8_t command) {
  uint16_t data = sound_config.mpu_port, status = uint16_t(data + 1);
  int i = 0;
  while (pc::inp(status) & STATUS_CANNOT_TAKE)
    if (++i >= MPU_WAIT_READS) return 0;
  // No sender at interrupt time may come between the command and its acknowledge.
  uint32_t flags = pc::save_flags_cli();
  pc::outp(status, command);
  int acknowledged = 0;
  for (int reads = 0; reads < MPU_WAIT_READS && !acknowledged; ++reads) {
    if (pc::inp(status) & STATUS_NOTHING_TO_READ) continue;
    acknowledged = pc::inp(data) == ACKNOWLEDGE;  // anything else is dropped
  }
  pc::restore_flags(flags);
  return acknowledged;
}

int mpu_init_uart() {
  int reset = 0;
  for (int t = 0; t < MPU_TRIES && !reset; ++t) {
    reset = mpu_command(COMMAND_RESET);
    settle();
  }
  if (!reset) return 0;
  for (int t = 0; t < MPU_TRIES; ++t) {
    if (mpu_command(COMMAND_UART)) return 1;
    settle();
  }
  return 0;
}

int mpu_leave_uart() {
  uint16_t data = sound_config.mpu_port, status = uint16_t(data + 1);
  for (int i = 0; pc::inp(status) & STATUS_CANNOT_TAKE; ++i)
    if (i + 1 >= MPU_WAIT_READS) return 0;
  uint32_t flags = pc::save_flags_cli();
  pc::outp(status, COMMAND_RESET);
  pc::restore_flags(flags);
  // In UART mode the reset is not acknowledged; an interface that had left
  // the mode answers with 0xFE, dropped here so no later command takes it
  // for its own.
  for (int i = 0; i < SETTLE_READS; ++i)
    if (!(pc::inp(status) & STATUS_NOTHING_TO_READ)) pc::inp(data);
  return 1;
}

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
