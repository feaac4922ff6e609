// The VFX1 head-mounted display: its resident driver, found by a probe on
// int 33h, lists the devices and reports the head tracker's values; the
// headset's own palette and its stereo display are set through its ports.
// The tracker's first value turns the view left and right (x), its second
// up and down (y).
#pragma once
#include <cstdint>

namespace flight {

extern uint8_t vfx1_devices_present;  // set while a tracking device is listed
extern int16_t vfx1_tracker[3];       // the first tracking device's values

int vfx1_find_driver();  // the function base, or 0
int vfx1_init();         // 1 present, 0 absent
int vfx1_poll();         // 1 when new values were read
void vfx1_sync_pointer();
// Copies a palette to the headset's own (mode 2 for the game's uploads).
void vfx1_upload_palette(uint8_t mode, const uint8_t* palette);
// Switches the headset display to stereo or back to normal.
void vfx1_stereo_on();
void vfx1_stereo_off();
void vfx1_release();

}  // namespace flight
