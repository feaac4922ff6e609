// The headset's own display, which the front end drives (frontend/
// vfx1_headset.h). The renderer sits below the front end, so it reaches the
// headset through this table; the shell points it at the front end's routines
// when the game starts (shell/layer_links.cpp). Until then each call does
// nothing.
#pragma once
#include <cstdint>

namespace flight {

struct HeadsetDisplay {
  // Copies a palette to the headset's own (mode 2 for the game's uploads).
  void (*upload_palette)(uint8_t mode, const uint8_t* palette);
  // Switches the headset display to stereo or back to normal.
  void (*stereo_on)();
  void (*stereo_off)();
};
extern HeadsetDisplay headset_display;

}  // namespace flight
