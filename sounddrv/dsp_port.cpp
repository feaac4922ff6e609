// Port primitives: plain port access, the DMA channel mask and the Sound
// Blaster DSP's reset, reads and writes with their bounded waits.
#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"
#include "sounddrv/cards/sound_blaster.h"
#include "sounddrv/dma_controller.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

namespace {

constexpr int DSP_POLLS = 512;
// The DSP has no time limit of its own; one that stops answering in the
// middle of a reply must not hold the library for ever.
constexpr int DSP_WAIT_POLLS = 65535;

}  // namespace

uint8_t port_in(uint16_t port) { return pc::inp(port); }
void port_out(uint16_t port, uint8_t value) { pc::outp(port, value); }
void interrupts_on() { pc::sti(); }
void interrupts_off() { pc::cli(); }

// A word channel's own number (4-7) carries the mask bit already.
void dma_mask() {
  uint8_t ch = sound_config.sb_dma;
  pc::outp(dma_mask_port(ch), dma_word_channel(ch) ? ch : uint8_t(ch | DMA_MASK_ON));
}

void dma_unmask() {
  uint8_t ch = sound_config.sb_dma;
  pc::outp(dma_mask_port(ch), dma_word_channel(ch) ? uint8_t(ch & 3) : ch);
}

int dsp_write_timeout(uint16_t port, uint8_t value) {
  for (int i = 0; i < DSP_POLLS; ++i) {
    if (!(pc::inp(port) & 0x80)) {
      pc::outp(port, value);
      return 0;
    }
  }
  return 1;
}

int dsp_read_timeout(uint8_t* value) {
  uint16_t base = sound_config.sb_port;
  for (int i = 0; i < DSP_POLLS; ++i) {
    if (pc::inp(uint16_t(base + 0x0E)) & 0x80) {
      *value = pc::inp(uint16_t(base + 0x0A));
      return 0;
    }
  }
  return 1;
}

uint8_t dsp_read_wait() {
  uint16_t base = sound_config.sb_port;
  for (int i = 0; i < DSP_WAIT_POLLS && !(pc::inp(uint16_t(base + 0x0E)) & 0x80); ++i) {
  }
  return pc::inp(uint16_t(base + 0x0A));
}

int dsp_reset() {
  uint16_t reset = uint16_t(sound_config.sb_port + 6);
  pc::outp(reset, sound_config.ess_extended ? 3 : 1);
  for (int i = 0; i < 20; ++i) pc::inp(reset);
  pc::outp(reset, 0);
  for (int i = 0; i < 32; ++i) {
    uint8_t value = 0;
    if (!dsp_read_timeout(&value) && value == 0xAA) return 1;
  }
  return 0;
}

void sb_dsp_init() {
  const SoundDriverConfig& c = sound_config;
  uint16_t command = uint16_t(c.sb_port + 0x0C);
  dsp_version = 0;
  if (!dsp_reset()) return;
  uint8_t answer = 0;
  if (dsp_write_timeout(command, 0xE0) || dsp_write_timeout(command, 0xAA)) return;
  if (dsp_read_timeout(&answer) || answer != 0x55) return;
  if (dsp_write_timeout(command, 0xE1)) return;
  uint8_t major = dsp_read_wait();
  uint8_t minor = dsp_read_wait();
  uint16_t version = uint16_t(major << 8 | minor);
  if (version < 0x101) return;
  dsp_version = version;
  if (major == 3) {
    pc::outp(uint16_t(c.sb_port + 4), 0x0E);
    saved_mixer_0e = pc::inp(uint16_t(c.sb_port + 5));
  }
  dsp_write(command, 0xD1);
  if (c.sb_type >= 6) {
    pc::outp(uint16_t(c.sb_port + 4), 0x44);
    pc::outp(uint16_t(c.sb_port + 5), 0);
    pc::outp(uint16_t(c.sb_port + 4), 0x45);
    pc::outp(uint16_t(c.sb_port + 5), 0);
  }
}

}  // namespace sounddrv
