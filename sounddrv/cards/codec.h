// The Windows Sound System-type codec, the Soundscape and the Windows sound
// driver's settings.
#pragma once
#include <cstdint>

namespace sounddrv {

int codec_open();
void codec_release();
void codec_stop();
// The codec's side of a transfer and of its interrupt.
void codec_start();
void codec_set_rate(uint16_t rate);
// True when the interrupt was the codec's (and it is acknowledged).
bool codec_acknowledge();
int sscape_open();
void sscape_close();
// 1 when a Windows sound driver answered with its board's settings.
int query_windows_sound_driver(uint16_t* port, uint8_t* dma, uint8_t* irq);

}  // namespace sounddrv
