// The codec cards are not built yet: the Soundscape does not open, the codec
// is left untouched, and no Windows driver is found to ask.
#include "sounddrv/cards/codec.h"

namespace sounddrv {

int codec_open() { return 0; }
void codec_release() {}
void codec_stop() {}
void codec_start() {}
void codec_set_rate(uint16_t rate) {}
bool codec_acknowledge() { return false; }
int sscape_open() { return 0; }
void sscape_close() {}
int query_windows_sound_driver(uint16_t* port, uint8_t* dma, uint8_t* irq) { return 0; }

}  // namespace sounddrv
