// The library's state back to what it is when the program starts, for a PC
// that is booted again in the same process (tests).
#pragma once

namespace sounddrv {

void sound_library_reset();

// Each file's own part of it.
void dma_ring_reset();
void sound_irq_reset();
void system_queries_reset();
void sound_blaster_reset();
void digital_engine_reset();
void effect_list_reset();
void codec_reset();
void ultrasound_reset();
void msnd_reset();
void rap10_reset();

}  // namespace sounddrv
