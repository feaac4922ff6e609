// The MOD kit's calls: card detection over the Sound Blaster's ports, and the
// replayer mixed into the card's output as virtual time passes (the kit's
// interrupt-time mixing: every change first renders what was due before it).
#include "platform/kits/mod_player.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/devices/audio_mixer.h"
#include "platform/kits/crt.h"
#include "platform/kits/mod_replay.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace {

const uint16_t kCardPorts[] = {0x220, 0x240, 0x260, 0x280, 0x210, 0x230, 0x250};

struct Kit {
  bool card = false;
  uint16_t port = 0;
  uint8_t irq = 0, dma = 0;
  bool playing = false;
  int effects_volume = 255;
  modkit::Replayer player;
  int64_t produced = 0;      // samples at the kit's rate produced so far
  int16_t held[2] = {0, 0};  // the last one, held until the next is due
};

Kit& kit() {
  static Kit k;
  return k;
}

// Frames of the PC's mixer take the kit's sample that is due at their time.
void render(int16_t* out, int count, int64_t first) {
  Kit& k = kit();
  int rate = k.player.rate();
  for (int i = 0; i < count; ++i) {
    int64_t due = (first + i) * rate / pc::kMixRate;
    if (k.produced < due) k.produced = due;  // nobody listened in between
    if (k.produced == due) {
      k.player.render(k.held, 1);
      ++k.produced;
    }
    out[2 * i] = k.held[0];
    out[2 * i + 1] = k.held[1];
  }
}

// Created when a card is first found; never destroyed (the mixer outlives it).
pc::AudioChannel* channel() {
  static pc::AudioChannel* c = new pc::AudioChannel("mod player", render);
  return c;
}

void render_until_now() {
  if (kit().card) channel()->sync();
}

void service() { pc::safe_point(pc::cost::kServiceCall); }

// The DSP's reset: 1 then 0 to base+6, then AAh in the read data port.
bool dsp_answers(uint16_t base) {
  pc::outp(uint16_t(base + 6), 1);
  for (int i = 0; i < 4; ++i) pc::inp(uint16_t(base + 6));
  pc::outp(uint16_t(base + 6), 0);
  for (int i = 0; i < 200; ++i) {
    if ((pc::inp(uint16_t(base + 0xE)) & 0x80) && pc::inp(uint16_t(base + 0xA)) == 0xAA) return true;
  }
  return false;
}

// IRQ and DMA channel from the BLASTER variable ("A220 I5 D1 ..."), as the
// card's own set-up leaves it; without one, from the interrupt and DMA setup
// registers of an SB16's mixer; else the usual 7 and 1.
void resources(uint16_t base, uint8_t* irq, uint8_t* dma) {
  *irq = 7;
  *dma = 1;
  if (const char* b = crt::getenv("BLASTER")) {
    for (; *b; ++b) {
      if (*b == 'I' || *b == 'i') *irq = uint8_t(std::strtol(b + 1, nullptr, 10));
      if (*b == 'D' || *b == 'd') *dma = uint8_t(std::strtol(b + 1, nullptr, 10));
    }
    return;
  }
  pc::outp(uint16_t(base + 4), 0x80);
  uint8_t irqs = pc::inp(uint16_t(base + 5));
  pc::outp(uint16_t(base + 4), 0x81);
  uint8_t dmas = pc::inp(uint16_t(base + 5));
  static const uint8_t irq_of[4] = {2, 5, 7, 10}, dma_of[4] = {0, 1, 0, 3};
  for (int i = 0; i < 4; ++i)
    if (irqs & (1 << i)) {
      *irq = irq_of[i];
      break;
    }
  for (int i : {1, 0, 3})
    if (dmas & (1 << i)) {
      *dma = dma_of[i];
      break;
    }
}

}  // namespace

void mod_kit_reset() {
  Kit& k = kit();
  k.card = false;
  k.port = 0;
  k.playing = false;
  k.effects_volume = 255;
  k.player.unload();
  k.player.silence();
  k.player.set_rate(11000);
  k.produced = 0;
  k.held[0] = k.held[1] = 0;
}

int mod_detect(uint16_t* port, uint8_t* irq, uint8_t* dma) {
  service();
  Kit& k = kit();
  for (uint16_t base : kCardPorts) {
    if (!dsp_answers(base)) continue;
    k.card = true;
    k.port = base;
    resources(base, &k.irq, &k.dma);
    channel();
    if (port) *port = k.port;
    if (irq) *irq = k.irq;
    if (dma) *dma = k.dma;
    return 0;
  }
  return 1;
}

int mod_play(const ModSong* song, int mode, int rate, uint16_t port, uint8_t irq, uint8_t dma) {
  service();
  Kit& k = kit();
  if (!song || !k.card || port != k.port) return 1;
  render_until_now();
  if (k.playing) k.player.unload();
  k.playing = false;
  if (rate < 4000 || rate > 44100) return 1;
  if (rate != k.player.rate()) {
    k.player.silence();
    k.player.set_rate(rate);
    k.produced = pc::mix_frames_at(pc::now_subticks()) * rate / pc::kMixRate;
  }
  if (!k.player.load(*song)) return 1;
  k.playing = true;
  return 0;
}

void mod_stop() {
  service();
  Kit& k = kit();
  if (!k.playing) return;
  render_until_now();
  k.player.unload();
  k.playing = false;
}

bool mod_playing() { return kit().playing; }

void mod_play_sample(int voice, const ModSample* sample) {
  service();
  Kit& k = kit();
  if (!sample || !k.card || voice < 0 || voice >= kModVoices) return;
  uint32_t length = sample->length;
  uint32_t addr = sample->data.addr();
  if (!addr || length == 0 || uint64_t(addr) + length > pc::memory_size()) return;
  render_until_now();
  int volume = std::min<int>(sample->volume, 64) * k.effects_volume / 255;
  k.player.play_sample(voice, reinterpret_cast<const int8_t*>(pc::linear(addr)), length, sample->period, volume);
}

void mod_voice_volume(int voice, int volume) {
  service();
  render_until_now();
  kit().player.set_voice_volume(voice, volume);
}

void mod_effects_volume(int volume) {
  service();
  kit().effects_volume = std::clamp(volume, 0, 255);
}
