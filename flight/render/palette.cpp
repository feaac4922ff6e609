// The VGA palette: upload, read-back, the retrace wait and fades.
#include <cstring>

#include "flight/core/world.h"
#include "flight/render/headset_display.h"
#include "flight/render/video.h"
#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"

namespace flight {

uint8_t fade_start_palette[768];
uint8_t fade_black_palette[768];
int16_t fade_step = 0;
uint8_t fade_active = 0;

// The keyboard handler's flash writes the DAC at interrupt time, so every
// index-and-data sequence here runs with interrupts off: a flash between the
// index and its three values would land in the wrong entry.
void set_dac_colour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  uint32_t flags = pc::save_flags_cli();
  pc::outp(0x3C8, index);
  pc::outp(0x3C9, red);
  pc::outp(0x3C9, green);
  pc::outp(0x3C9, blue);
  pc::restore_flags(flags);
}

void upload_palette(const uint8_t* palette) {
  if (!palette) return;  // a palette file that failed to load leaves the DAC as it is
  pc::outp(0x3C6, 0xFF);
  for (int i = 0; i < 256; ++i) set_dac_colour(uint8_t(i), palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
  if (world && world->headset_present) headset_display.upload_palette(2, palette);
}

void read_palette(uint8_t* dest) {
  uint32_t flags = pc::save_flags_cli();
  pc::outp(0x3C7, 0);
  for (int i = 0; i < 768; ++i) dest[i] = pc::inp(0x3C9);
  pc::restore_flags(flags);
}

void wait_vertical_retrace() {
  while (!(pc::inp(0x3DA) & 0x08)) pc::idle();
}

namespace {

void upload_fade_step(const uint8_t* target, int k, int n) {
  uint8_t step[768];
  for (int i = 0; i < 768; ++i) {
    int16_t difference = int16_t(target[i] - fade_start_palette[i]);
    step[i] = uint8_t(fade_start_palette[i] + difference * k / n);
  }
  wait_vertical_retrace();
  upload_palette(step);
}

}  // namespace

int16_t fade_palette(const uint8_t* target, uint8_t steps, uint8_t one_step) {
  int n = steps ? steps : 1;  // no caller asks for 0 steps; one is the nearest sound reading
  if (!one_step) {
    if (!target) {
      std::memset(fade_black_palette, 0, sizeof fade_black_palette);
      target = fade_black_palette;
    }
    read_palette(fade_start_palette);
    for (int k = 0; k <= n; ++k) upload_fade_step(target, k, n);
    fade_active = 0;
    return int16_t(n + 1);
  }
  if (!fade_active) {
    fade_step = 0;
    fade_active = 1;
    read_palette(fade_start_palette);
    if (!target) std::memset(fade_black_palette, 0, sizeof fade_black_palette);
  } else {
    ++fade_step;
    if (fade_step >= n) fade_active = 0;
  }
  upload_fade_step(target ? target : fade_black_palette, fade_step, n);
  return fade_step;
}

void fade_palette_reset() { fade_active = 0; }

}  // namespace flight
