// The periodic mixer: 18.2 passes a second, from INT 1Ch or from the host's
// own timer, each silencing what the card has just played and letting every
// voice mix on into it.
#include "sounddrv/mixer.h"

#include <algorithm>

#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"
#include "sounddrv/cards/multisound.h"
#include "sounddrv/cards/sound_blaster.h"
#include "sounddrv/cards/ultrasound.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/timer_service.h"

namespace sounddrv {

uint32_t mix_service_accumulator = 0;
int mix_reentry = 0;
uint64_t mark_total = 0;
uint32_t mix_passes = 0;
pc::Static<MixStack> mix_stack;

namespace {

constexpr uint32_t BIOS_TICK_COUNTS = 0x10000;  // timer counts in one BIOS tick
constexpr uint8_t EOI_IRQ0 = 0x60;

}  // namespace

// One pass every 65536 timer counts: 18.2 a second, whatever the host's rate.
void mix_service_tick() {
  mix_service_accumulator += external_timer_divisor;
  if (mix_service_accumulator < BIOS_TICK_COUNTS) return;
  mix_service_accumulator &= 0xFFFF;
  if (sound_config.gus_present && output_running) gus_timer_chain();
  else mix_into_ring();
}

void mix_into_ring() {
  // A card interrupt or the timer may come in while a pass runs: the nested
  // call leaves the ring to the pass under way.
  if (++mix_reentry == 1 && output_running && rearm_transfer) {
    int32_t played = ring_play_position();
    if (played >= 0) {
      uint32_t p = std::min(uint32_t(played), transfer_length) & ~3u;
      uint32_t old = uint32_t(mix_mark);
      if (old < ring_size) mark_total += p >= old ? p - old : p + ring_size - old;
      mix_mark = int32_t(p);
      fill_silence(old, p, 0);
      if (sound_config.rap10 && sound_config.stereo_mode) fill_silence(old, p, ring_size);
      mix_voices_to(p);
      ++mix_passes;
    }
  }
  --mix_reentry;
}

int32_t ring_play_position() {
  if (sound_config.msnd_present) {
    int32_t p = msnd_play_position();
    return output_running ? p : -1;
  }
  return dma_play_position();
}

void user_tick_isr() {
  // The host's own timer drives the passes.
  if (external_timer_divisor) return;
  pc::sti();
  // Let the card's interrupt in while the pass runs.
  pc::outp(0x20, EOI_IRQ0);
  if (!driver_timer_active && !timer_tick_increment) {
    elapsed_counts_a += BIOS_TICK_COUNTS;
    elapsed_counts_b += BIOS_TICK_COUNTS;
  }
  mix_into_ring();
  if (saved_int1c) pc::call_vector(saved_int1c);
}

}  // namespace sounddrv
