// The headset is not driven yet: it is never found, and these keep the
// callers' places.
#include "flight/frontend/vfx1_headset.h"

namespace flight {

uint8_t vfx1_devices_present = 0;
int16_t vfx1_tracker[3] = {};

int vfx1_init() { return 0; }
int vfx1_poll() { return 0; }
void vfx1_sync_pointer() {}
void vfx1_upload_palette(uint8_t mode, const uint8_t* palette) {}
void vfx1_stereo_on() {}
void vfx1_stereo_off() {}
void vfx1_release() {}

}  // namespace flight
