// One transfer of the ring through the DMA controller and the card, the sample
// rate, and the card's interrupt: the Sound Blaster family (DSP 1.x to 4.x and
// the SoundMan and ISP16 clones), the Pro Audio Spectrum through its driver's
// register shadows, and the ESS AudioDrive in its extended mode.
#include "sounddrv/cards/sound_blaster.h"

#include <algorithm>

#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"
#include "sounddrv/cards/codec.h"
#include "sounddrv/dma_controller.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

int32_t mix_mark_snapshot = -1;
int16_t applied_tune = 0;
uint16_t pas_divisor = 0;

namespace {

// The DSP's ports, from the card's base.
constexpr uint16_t MIXER_INDEX = 0x4, MIXER_DATA = 0x5, DSP_WRITE = 0xC, DSP_READ_STATUS = 0xE,
                   DSP_ACK_16BIT = 0xF;
// DSP commands.
constexpr uint8_t DSP_TIME_CONSTANT = 0x40, DSP_OUTPUT_RATE = 0x41, DSP_BLOCK_SIZE = 0x48,
                  DSP_SINGLE_8BIT = 0x14, DSP_AUTO_8BIT = 0x1C, DSP_HIGH_SPEED_AUTO = 0x90,
                  DSP_HIGH_SPEED_SINGLE = 0x91, DSP_16BIT_OUTPUT = 0xB0, DSP_8BIT_OUTPUT = 0xC0,
                  DSP_AUTO_FIFO = 0x06, DSP_MODE_STEREO_UNSIGNED = 0x20, DSP_MODE_STEREO_SIGNED = 0x30;
// The clones' Sound Blaster Pro emulation switches.
constexpr uint8_t CLONE_16BIT = 0xAC, CLONE_STEREO = 0xA8, CLONE_MONO = 0xA0;
// Mixer registers.
constexpr uint8_t MIXER_STEREO_SWITCH = 0x0E, MIXER_IRQ_STATUS = 0x82;
constexpr uint8_t STEREO_ON = 0x22, IRQ_8BIT = 0x01, IRQ_16BIT = 0x02;
// A DMA count's low byte this close to its borrow: read the count again.
constexpr uint16_t DMA_COUNT_NEAR_BORROW = 4;
// The Pro Audio Spectrum's interrupt status, and its place in the driver's shadows.
constexpr uint16_t PAS_INTERRUPT_STATUS = 0xB89;
constexpr uint8_t PAS_SAMPLE_BUFFER_IRQ = 0x08;
constexpr uint32_t PAS_SHADOW_INTERRUPT_STATUS = 0x0D;

uint16_t transfer_count = 0;  // the DMA count - 1 of the running transfer

uint16_t base() { return sound_config.sb_port; }
int dsp_major() { return dsp_version >> 8; }
bool word_channel() { return dma_word_channel(sound_config.sb_dma); }

void dsp(uint8_t value) { dsp_write(uint16_t(base() + DSP_WRITE), value); }

void mixer_write(uint8_t reg, uint8_t value) {
  pc::outp(uint16_t(base() + MIXER_INDEX), reg);
  pc::outp(uint16_t(base() + MIXER_DATA), value);
}

uint8_t mixer_read(uint8_t reg) {
  pc::outp(uint16_t(base() + MIXER_INDEX), reg);
  return pc::inp(uint16_t(base() + MIXER_DATA));
}

// Whether the interrupt is the card's, acknowledging it when it is.
bool acknowledge() {
  const SoundDriverConfig& c = sound_config;
  if (c.codec_family) {
    codec_ack();
    return true;
  }
  if (c.pas_present) {
    uint8_t status = pc::inp(PAS_INTERRUPT_STATUS);
    if (!(status & PAS_SAMPLE_BUFFER_IRQ)) return false;
    pc::outp(PAS_INTERRUPT_STATUS, status);
    if (pas_shadow) pc::poke8(pas_shadow + PAS_SHADOW_INTERRUPT_STATUS, status);
    return true;
  }
  if (c.ess_extended) {
    pc::inp(uint16_t(base() + DSP_READ_STATUS));
    return true;
  }
  if (dsp_major() >= 4) {
    uint8_t status = mixer_read(MIXER_IRQ_STATUS);
    if (c.output_16bit) {
      if (!(status & IRQ_16BIT)) return false;
      pc::inp(uint16_t(base() + DSP_ACK_16BIT));
    } else {
      if (!(status & IRQ_8BIT)) return false;
      pc::inp(uint16_t(base() + DSP_READ_STATUS));
    }
    return true;
  }
  // An older DSP has no status to ask. In auto-init the controller reloads and
  // never shows the end of the transfer, so every interrupt is acknowledged
  // (the read is harmless when nothing is pending); a single-cycle transfer
  // must have ended, which tells a shared line's other interrupts apart.
  if (!c.auto_init && dma_count() != 0xFFFF) return false;
  pc::inp(uint16_t(base() + DSP_READ_STATUS));
  return true;
}

}  // namespace

void dsp_write(uint16_t port, uint8_t value) {
  for (int i = 0; i < 65535 && (pc::inp(port) & 0x80); ++i) {
  }
  pc::outp(port, value);
}

void start_transfer(uint32_t physical, uint32_t length, uint16_t rate) {
  const SoundDriverConfig& c = sound_config;
  uint8_t ch = c.sb_dma;
  bool word = dma_word_channel(ch);
  if (word) {
    physical >>= 1;
    length >>= 1;
  }
  uint16_t address = uint16_t(physical);
  uint8_t page = uint8_t(physical >> 16);
  transfer_count = uint16_t(length - 1);

  apply_rate(rate);
  dma_mask();
  if (c.ess_extended) ess_halt();
  uint8_t mode = DMA_MODE_SINGLE | DMA_MODE_READ | (c.auto_init ? DMA_MODE_AUTO_INIT : 0);
  pc::outp(dma_mode_port(ch), uint8_t((ch & 3) | mode));
  pc::outp(dma_page_port(ch), word ? uint8_t(page << 1) : page);
  pc::outp(dma_flip_flop_port(ch), 0);  // low byte next
  uint16_t address_port = dma_address_port(ch), count_port = dma_count_port(ch);
  pc::outp(address_port, uint8_t(address));
  pc::outp(address_port, uint8_t(address >> 8));
  pc::outp(count_port, uint8_t(transfer_count));
  pc::outp(count_port, uint8_t(transfer_count >> 8));

  if (c.codec_family) {
    codec_start(transfer_count);
    dma_unmask();
  } else if (c.pas_present) {
    pas_start();
  } else if (c.ess_extended) {
    dma_unmask();
    ess_start();
  } else {
    sb_start();
  }
}

void apply_rate(uint16_t rate) {
  const SoundDriverConfig& c = sound_config;
  if (c.tune != applied_tune) applied_tune = c.tune;
  else if (rate == current_rate) return;
  current_rate = rate;
  if (c.ess_extended) ess_set_rate(rate);
  else if (c.codec_family) codec_set_rate();
  else if (c.pas_present) pas_set_rate(rate);
  else sb_set_rate(rate);
}

void sb_set_rate(uint16_t rate) {
  const SoundDriverConfig& c = sound_config;
  if (!rate) return;
  if (transfer_stereo && dsp_major() >= 4) {
    uint16_t r = uint16_t(rate + 4 * c.tune);
    dsp(DSP_OUTPUT_RATE);
    dsp(uint8_t(r >> 8));
    dsp(uint8_t(r));
    return;
  }
  // The Pro's stereo counts both channels, so the time constant halves; the
  // ISP16 in emulation does not, and the SoundMan runs two steps slower.
  int q = transfer_stereo && c.sb_variant != 2 ? 500000 / rate : 1000000 / rate;
  if (transfer_stereo && c.soundman) q += 2;
  dsp(DSP_TIME_CONSTANT);
  dsp(uint8_t(c.tune - q));
}

void sbpro_stereo_setup() {
  const SoundDriverConfig& c = sound_config;
  if (dsp_major() != 3) return;
  if (c.sb_variant) dsp(c.output_16bit ? CLONE_16BIT : transfer_stereo ? CLONE_STEREO : CLONE_MONO);
  mixer_write(MIXER_STEREO_SWITCH, transfer_stereo ? STEREO_ON : 0x00);
}

void sb_start() {
  const SoundDriverConfig& c = sound_config;
  sbpro_stereo_setup();
  dma_unmask();
  uint16_t count = transfer_count;
  if (transfer_stereo && dsp_major() >= 4) {
    uint8_t command = c.output_16bit ? DSP_16BIT_OUTPUT : DSP_8BIT_OUTPUT;
    if (c.auto_init) command |= DSP_AUTO_FIFO;
    // The DSP counts samples; a 16-bit sample is two units of a byte channel.
    if (c.output_16bit && !word_channel()) count >>= 1;
    dsp(command);
    dsp(c.output_16bit ? DSP_MODE_STEREO_SIGNED : DSP_MODE_STEREO_UNSIGNED);
    dsp(uint8_t(count));
    dsp(uint8_t(count >> 8));
  } else if (transfer_stereo && dsp_major() == 3) {
    dsp(DSP_BLOCK_SIZE);
    dsp(uint8_t(count));
    dsp(uint8_t(count >> 8));
    dsp(c.auto_init ? DSP_HIGH_SPEED_AUTO : DSP_HIGH_SPEED_SINGLE);
  } else {
    dsp(c.auto_init ? DSP_AUTO_8BIT : DSP_SINGLE_8BIT);
    dsp(uint8_t(count));
    dsp(uint8_t(count >> 8));
  }
}

uint16_t dma_count() {
  uint8_t ch = sound_config.sb_dma;
  uint16_t port = dma_count_port(ch);
  uint32_t flags = pc::save_flags_cli();
  auto reading = [&] {
    pc::outp(dma_flip_flop_port(ch), 0);
    uint8_t low = pc::inp(port);
    uint8_t high = pc::inp(port);
    return uint16_t(low | high << 8);
  };
  // The controller counts on between the two bytes: when the low byte read
  // was about to borrow, the high byte may already be one less, 256 units
  // off. Then read it again.
  uint16_t count = reading();
  if ((count & 0xFF) < DMA_COUNT_NEAR_BORROW) count = reading();
  pc::restore_flags(flags);
  return count;
}

int32_t dma_play_position() {
  mix_mark_snapshot = mix_mark;
  if (!output_running) return -1;
  uint16_t count = dma_count();
  if (count == 0xFFFF) return -1;
  // The count register holds the units left minus one: the bytes moved are
  // the length less count + 1 units. A position a unit further on would lie
  // inside a stereo frame whose right half the card has not taken yet.
  int32_t moved = int32_t(transfer_length) - (int32_t(count) + 1) * (word_channel() ? 2 : 1);
  return std::max(moved, 0);
}

void sound_irq_handler() {
  pc::sti();
  const SoundDriverConfig& c = sound_config;
  if (output_running && acknowledge()) {
    if (c.auto_init) {
      if (c.tune != applied_tune && !c.ess_extended) apply_rate(current_rate);
    } else {
      // Single cycle: the pass through the ring has ended; start the next.
      dma_mask();
      output_running = 0;
      if (rearm_transfer) {
        output_running = 1;
        start_transfer(transfer_phys, transfer_length, current_rate);
      }
    }
  }
  int irq = c.sb_irq == 2 ? 9 : c.sb_irq & 15;
  if (irq >= 8) {
    pc::outp(0xA0, uint8_t(0x60 | (irq & 7)));
    pc::outp(0x20, 0x62);
  } else {
    pc::outp(0x20, uint8_t(0x60 | irq));
  }
}

// --- the Pro Audio Spectrum -------------------------------------------------------------------

namespace {
// Its ports, and where the driver's table keeps each one's value.
constexpr uint16_t PAS_INTERRUPT_CONTROL = 0xB8A, PAS_CROSS_CHANNEL = 0xF8A, PAS_TIMER_RATE = 0x1388,
                   PAS_TIMER_COUNT = 0x1389, PAS_TIMER_CONTROL = 0x138B, PAS_SYSTEM_CONFIG2 = 0x8389;
constexpr uint32_t PAS_SHADOW_INTERRUPT_CONTROL = 0x0E, PAS_SHADOW_CROSS_CHANNEL = 0x12,
                   PAS_SHADOW_RATE_LOW = 0x14, PAS_SHADOW_RATE_HIGH = 0x15, PAS_SHADOW_COUNT_LOW = 0x16,
                   PAS_SHADOW_COUNT_HIGH = 0x17, PAS_SHADOW_TIMER_CONTROL = 0x1A;
constexpr uint8_t PAS_CROSS_OUTPUT = 0x99, PAS_CROSS_MONO = 0x20, PAS_CROSS_PCM_ON = 0x40;
constexpr uint8_t PAS_TIMER0_SQUARE_WAVE = 0x36, PAS_TIMER1_RATE_GENERATOR = 0x74;
constexpr uint8_t PAS_SAMPLE_BUFFER_IRQ_ON = 0xE9;
constexpr uint8_t PAS_CONFIG_16BIT = 0x04, PAS_CONFIG_SIZE_BITS = 0x0C, PAS_CONFIG_DMA_BITS = 0x03;
constexpr uint32_t PAS_TIMER_CLOCK = 1193180;
}  // namespace

void pas_write(uint16_t port, uint8_t value, uint32_t shadow_offset) {
  pc::outp(port, value);
  if (pas_shadow) pc::poke8(pas_shadow + shadow_offset, value);
}

void pas_set_rate(uint16_t rate) {
  if (!rate) return;
  // The timer counts each channel's sample.
  uint32_t divisor = transfer_stereo ? (PAS_TIMER_CLOCK / 2) / rate : PAS_TIMER_CLOCK / rate;
  pas_divisor = uint16_t(divisor + uint32_t(sound_config.tune));
}

void pas_start() {
  uint8_t cross = uint8_t(PAS_CROSS_OUTPUT | (transfer_stereo ? 0 : PAS_CROSS_MONO));
  pas_write(PAS_CROSS_CHANNEL, cross, PAS_SHADOW_CROSS_CHANNEL);
  dma_unmask();
  pas_write(PAS_TIMER_CONTROL, PAS_TIMER0_SQUARE_WAVE, PAS_SHADOW_TIMER_CONTROL);
  pas_write(PAS_TIMER_RATE, uint8_t(pas_divisor), PAS_SHADOW_RATE_LOW);
  pas_write(PAS_TIMER_RATE, uint8_t(pas_divisor >> 8), PAS_SHADOW_RATE_HIGH);
  pas_write(PAS_TIMER_CONTROL, PAS_TIMER1_RATE_GENERATOR, PAS_SHADOW_TIMER_CONTROL);
  uint16_t count = transfer_count == 0xFFFF ? 0xFFFF : uint16_t(transfer_count + 1);
  pas_write(PAS_TIMER_COUNT, uint8_t(count), PAS_SHADOW_COUNT_LOW);
  pas_write(PAS_TIMER_COUNT, uint8_t(count >> 8), PAS_SHADOW_COUNT_HIGH);
  uint8_t config = pc::inp(PAS_SYSTEM_CONFIG2);
  config = uint8_t((config & ~PAS_CONFIG_SIZE_BITS) | PAS_CONFIG_DMA_BITS);
  if (sound_config.output_16bit) config |= PAS_CONFIG_16BIT;
  pc::outp(PAS_SYSTEM_CONFIG2, config);
  pas_write(PAS_CROSS_CHANNEL, cross, PAS_SHADOW_CROSS_CHANNEL);
  pas_write(PAS_CROSS_CHANNEL, uint8_t(cross | PAS_CROSS_PCM_ON), PAS_SHADOW_CROSS_CHANNEL);
  pas_write(PAS_INTERRUPT_CONTROL, PAS_SAMPLE_BUFFER_IRQ_ON, PAS_SHADOW_INTERRUPT_CONTROL);
}

// --- the ESS AudioDrive in extended mode --------------------------------------------------------

namespace {
constexpr uint8_t ESS_EXTENDED_ON = 0xC6, ESS_READ_REGISTER = 0xC0, DSP_SPEAKER_ON = 0xD1;
constexpr uint8_t ESS_CLOCK_DIVIDER = 0xA1, ESS_FILTER = 0xA2, ESS_COUNT_LOW = 0xA4, ESS_COUNT_HIGH = 0xA5,
                  ESS_CHANNELS = 0xA8, ESS_IRQ_CONFIG = 0xB1, ESS_DMA_CONFIG = 0xB2, ESS_FORMAT_A = 0xB6,
                  ESS_FORMAT = 0xB7, ESS_CONTROL = 0xB8;
constexpr uint8_t ESS_CONTROL_AUTO = 0x04, ESS_CONTROL_GO = 0x01, ESS_STEREO = 0x01;
constexpr uint8_t ESS_FORMAT_SIGNED = 0x71, ESS_FORMAT_16BIT_SIGNED_STEREO = 0xBC;
constexpr uint8_t ESS_IRQ_DMA_ENABLE = 0x50;
constexpr uint8_t ESS_STATUS_TRANSFER = 0x10;
constexpr int ESS_IRQS[4] = {9, 5, 7, 10};
constexpr uint8_t ESS_DMA_CHANNELS[4] = {0xFF, 0, 1, 3};
constexpr int ESS_START_DELAY_READS = 144000, ESS_STOP_DELAY_READS = 36000;
constexpr int ESS_STOP_POLLS = 15000000;

// A register read with timeouts: 1 with the value, 0 on a timeout.
int ess_read_timeout(uint8_t reg, uint8_t* value) {
  uint16_t command = uint16_t(base() + DSP_WRITE);
  if (dsp_write_timeout(command, ESS_READ_REGISTER) || dsp_write_timeout(command, reg)) return 0;
  return dsp_read_timeout(value) ? 0 : 1;
}
}  // namespace

void ess_write_register(uint8_t reg, uint8_t value) {
  dsp(reg);
  dsp(value);
}

uint8_t ess_read_register(uint8_t reg) {
  dsp(ESS_READ_REGISTER);
  dsp(reg);
  return dsp_read_wait();
}

uint16_t ess_detect(uint16_t port) {
  SoundDriverConfig& c = sound_config;
  uint16_t keep_port = c.sb_port, keep_extended = c.ess_extended;
  c.sb_port = port;
  c.ess_extended = 1;
  uint16_t result = 0xFFFF;
  uint8_t irq_bits = 0, dma_bits = 0;
  if (dsp_reset() && !dsp_write_timeout(uint16_t(port + DSP_WRITE), ESS_EXTENDED_ON) &&
      ess_read_timeout(ESS_IRQ_CONFIG, &irq_bits) && ess_read_timeout(ESS_DMA_CONFIG, &dma_bits)) {
    uint8_t dma = ESS_DMA_CHANNELS[(dma_bits >> 2) & 3];
    if (dma != 0xFF) result = uint16_t(ESS_IRQS[(irq_bits >> 2) & 3] << 8 | dma);
  }
  dsp_reset();
  c.sb_port = keep_port;
  c.ess_extended = keep_extended;
  return result;
}

uint16_t ess_open() {
  if (!dsp_reset()) return 0;
  if (dsp_write_timeout(uint16_t(base() + DSP_WRITE), ESS_EXTENDED_ON)) return 0;
  return 0x300;
}

void ess_set_rate(uint16_t rate) {
  if (!rate) return;
  uint32_t flags = pc::save_flags_cli();
  ess_write_register(ESS_CONTROL, ESS_CONTROL_AUTO);
  ess_write_register(ESS_CHANNELS, uint8_t((ess_read_register(ESS_CHANNELS) & 0xFC) | ESS_STEREO));
  uint8_t divider = rate <= 22000 ? uint8_t((128 - 397700 / rate) & 0x7F) : uint8_t((256 - 795500 / rate) | 0x80);
  ess_write_register(ESS_CLOCK_DIVIDER, divider);
  ess_write_register(ESS_FILTER, uint8_t(256 - 205452 / rate));
  ess_program();
  pc::restore_flags(flags);
}

void ess_program() {
  ess_write_register(ESS_COUNT_LOW, uint8_t(transfer_count));
  ess_write_register(ESS_COUNT_HIGH, uint8_t(transfer_count >> 8));
  ess_write_register(ESS_FORMAT_A, 0x00);
  ess_write_register(ESS_FORMAT, ESS_FORMAT_SIGNED);
  ess_write_register(ESS_FORMAT, ESS_FORMAT_16BIT_SIGNED_STEREO);
  ess_write_register(ESS_IRQ_CONFIG, uint8_t((ess_read_register(ESS_IRQ_CONFIG) & 0x0F) | ESS_IRQ_DMA_ENABLE));
  ess_write_register(ESS_DMA_CONFIG, uint8_t((ess_read_register(ESS_DMA_CONFIG) & 0x0F) | ESS_IRQ_DMA_ENABLE));
}

void ess_halt() {
  // The chip's auto-initialising transfer runs on after the 2-byte priming,
  // half a 16-bit stereo frame in: stopped, its next start begins on a frame.
  ess_write_register(ESS_CONTROL, uint8_t(ess_read_register(ESS_CONTROL) & ~ESS_CONTROL_GO));
}

void ess_start() {
  uint32_t flags = pc::save_flags_cli();
  for (int i = 0; i < ESS_START_DELAY_READS; ++i) pc::inp(base());
  dsp(DSP_SPEAKER_ON);
  ess_write_register(ESS_CONTROL, uint8_t(ess_read_register(ESS_CONTROL) | ESS_CONTROL_GO));
  pc::restore_flags(flags);
}

void ess_close() {
  uint32_t flags = pc::save_flags_cli();
  ess_write_register(ESS_CONTROL, uint8_t(ess_read_register(ESS_CONTROL) & ~ESS_CONTROL_GO));
  dma_mask();
  for (int i = 0; i < ESS_STOP_POLLS && (pc::inp(uint16_t(base() + DSP_WRITE)) & ESS_STATUS_TRANSFER); ++i) {
  }
  for (int i = 0; i < ESS_STOP_DELAY_READS; ++i) pc::inp(base());
  dsp(DSP_SPEAKER_ON);
  dsp_reset();
  output_running = 0;
  pc::restore_flags(flags);
}

void sound_blaster_reset() {
  mix_mark_snapshot = -1;
  applied_tune = 0;
  transfer_count = 0;
  pas_divisor = 0;
}

}  // namespace sounddrv
