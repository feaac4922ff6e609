#include "puzzle/sb_effects.h"

#include <cstring>

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "puzzle/asset_files.h"
#include "puzzle/fm_music.h"
#include "puzzle/main_loop.h"
#include "puzzle/puzzle_state.h"
#include "sounddrv/dma_controller.h"

namespace ztxb {

namespace {

constexpr int kEffects = 7;
// The effects always go out on the card's usual 8-bit channel.
constexpr uint8_t kDmaChannel = 1;
EffectSample samples[kEffects];
bool card_answered = false;

// A DSP that never takes a byte must not hold the game: about 80 ms of polls.
constexpr int kWritePolls = 65535;

uint16_t dsp_base() {
  int index = (int(puzzle->config.blaster_port) - 0x200) / 16;
  return uint16_t(0x200 + 16 * index);
}

}  // namespace

bool reset_dsp() {
  if (!puzzle->config.effects_on) return false;
  uint16_t base = dsp_base();
  pc::outp(uint16_t(base + 6), 1);
  pause_ms(2);
  pc::outp(uint16_t(base + 6), 0);
  pause_ms(2);
  return (pc::inp(uint16_t(base + 0xE)) & 0x80) && pc::inp(uint16_t(base + 0xA)) == 0xAA;
}

void dsp_write(uint8_t value) {
  uint16_t port = uint16_t(dsp_base() + 0xC);
  for (int i = 0; i < kWritePolls; ++i)
    if (!(pc::inp(port) & 0x80)) {
      pc::outp(port, value);
      return;
    }
}

void start_dma_playback(uint32_t address, uint16_t length, int rate) {
  dsp_write(0xD0);
  uint16_t count = uint16_t(length - 1);
  using namespace sounddrv;
  pc::outp(dma_mask_port(kDmaChannel), uint8_t(DMA_MASK_ON | kDmaChannel));
  pc::outp(dma_flip_flop_port(kDmaChannel), 0);
  pc::outp(dma_mode_port(kDmaChannel), uint8_t(DMA_MODE_SINGLE | DMA_MODE_READ | kDmaChannel));
  pc::outp(dma_address_port(kDmaChannel), uint8_t(address));
  pc::outp(dma_address_port(kDmaChannel), uint8_t(address >> 8));
  pc::outp(dma_page_port(kDmaChannel), uint8_t(address >> 16));
  pc::outp(dma_count_port(kDmaChannel), uint8_t(count));
  pc::outp(dma_count_port(kDmaChannel), uint8_t(count >> 8));
  pc::outp(dma_mask_port(kDmaChannel), kDmaChannel);
  dsp_write(0x40);
  dsp_write(uint8_t(256 - 1000000 / rate));
  dsp_write(0x14);
  dsp_write(uint8_t(count));
  dsp_write(uint8_t(count >> 8));
}

void scale_effect_volume(EffectSample& sample) {
  if (!card_answered || !sample.source || !sample.copy_address) return;
  const uint8_t* source = sample.source.get();
  uint8_t* copy = pc::linear(sample.copy_address);
  int64_t volume = int32_t(puzzle->effects_volume);
  for (uint32_t i = 0; i < sample.length; ++i) copy[i] = uint8_t((volume * source[i]) >> 16);
}

void scale_effect_volumes() {
  for (EffectSample& s : samples) scale_effect_volume(s);
}

void load_sample(crt::FILE* f, EffectSample& sample) {
  sample.rate = int16_t(read_u16(f));
  uint32_t length = read_u32(f);
  // An effect is held in 16 bits; a length beyond that is damage, not a
  // request for memory, and so is one the file does not hold in full.
  if (length > 0xFFFF) fatal(false, "SOUNDS.DAT is damaged.\n");
  sample.length = uint16_t(length);
  auto* source = static_cast<uint8_t*>(checked_calloc(length ? length : 1));
  sample.source = source;
  // Twice the length in DOS memory, so that a copy which would cross a 64 KB
  // boundary can start at the boundary instead.
  pc::Regs r;
  r.eax = 0x0100;
  r.ebx = uint32_t((2 * uint64_t(length) + 15) / 16);
  if (r.ebx > 0xFFFF) out_of_memory_exit();
  pc::int386(0x31, r);
  if (r.carry()) out_of_memory_exit();
  sample.selector = r.dx();
  uint32_t address = uint32_t(r.ax()) * 16;
  if (0xFFFFu - (address & 0xFFFF) < length) address = (address + 0x10000) & ~0xFFFFu;
  sample.copy_address = address;
  std::memset(pc::linear(address), 0, length);
  if (crt::fread(source, 1, length, f) != length) fatal(false, "SOUNDS.DAT is damaged.\n");
  scale_effect_volume(sample);
}

void load_sounds() {
  crt::FILE* f = crt::fopen("SOUNDS.DAT", "rb");
  if (!f) fatal(false, "SOUNDS.DAT not found.\n");
  for (EffectSample& s : samples) load_sample(f, s);
  crt::fclose(f);
}

void init_digital_sound() {
  if (!puzzle->config.effects_on) return;
  if (!reset_dsp()) {
    say("Soundblaster-compatible sound card not found...\n");
    return;
  }
  card_answered = true;
  dsp_write(0xD1);
  load_sounds();
}

void shutdown_digital_sound() {
  if (!card_answered) return;
  for (EffectSample& s : samples) {
    crt::free(s.source.get());
    s.source = nullptr;
  }
  dsp_write(0xD3);
}

void play_effect(int effect) {
  if (!card_answered || puzzle->effects_volume == 0 || effect < 0 || effect >= kEffects) return;
  const EffectSample& s = samples[effect];
  // An empty effect, or one without a rate, has nothing the card could play.
  if (s.length == 0 || s.rate <= 0) return;
  start_dma_playback(s.copy_address, s.length, s.rate);
}

bool effects_card_answered() { return card_answered; }
const EffectSample& effect_sample(int effect) { return samples[effect]; }

void forget_digital_sound() {
  for (EffectSample& s : samples) s = EffectSample{};
  card_answered = false;
}

}  // namespace ztxb
