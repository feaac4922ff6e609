// The Roland RAP-10: its ring, the wave part switched on and off by Roland
// system-exclusive messages, the two control ports, the 16-bit DMA channels
// in demand mode, and the output levels.
#include "sounddrv/cards/rap10.h"

#include <cstring>

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "sounddrv/cards/mpu401.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/dma_controller.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/library_state.h"
#include "sounddrv/output_levels.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

uint8_t rap10_playing = 0;
uint16_t rap10_control = 0;
uint8_t rap10_size_code = 0;
uint16_t rap10_dma_count = 0;

namespace {

// Ports from the base (the MIDI data port is the base itself).
constexpr uint16_t REGISTER_DATA = 2, REGISTER_INDEX = 3, TRANSFER_CONTROL = 5, CONTROL_WORD = 6, STATUS = 8;
constexpr uint16_t STATUS_BUSY = 1 << 10;
constexpr uint8_t LEVEL_REGISTER = 8;
// The control word and the channel bits of its high byte.
constexpr uint16_t CONTROL_BASE = 0x0840, CONTROL_HALT = 0x20;
constexpr uint8_t TRANSFER_ON = 0x80, TRANSFER_SIZE_ON = 8;
constexpr uint8_t MONO_FIRST = 2, STEREO_WIDE = 0x0F, STEREO_NARROW = 3;

constexpr uint32_t RING_SIZES[] = {65536, 32768, 16384, 8192, 4096, 2048, 1024};
constexpr uint32_t RING_TRIES[] = {65536, 32768, 16384};  // with VDS, then plain
constexpr uint32_t LARGEST_RING = 65536;  // never under OS/2
constexpr uint16_t OUTPUT_RATE = 22050;
constexpr uint8_t WAVE_PARAMETER = 64;

uint16_t base() { return sound_config.mpu_port; }
bool stereo = false;
uint8_t channels[2] = {5, 5};

// Roland data set: F0 41 10 56 12, the address and data, the checksum, F7.
int roland_message(uint8_t* out, const uint8_t* body, int n) {
  const uint8_t head[5] = {0xF0, 0x41, 0x10, 0x56, 0x12};
  std::memcpy(out, head, 5);
  int sum = 0;
  for (int i = 0; i < n; ++i) {
    out[5 + i] = body[i];
    sum += body[i];
  }
  out[5 + n] = uint8_t((128 - sum % 128) % 128);
  out[6 + n] = 0xF7;
  return n + 7;
}

// Through the MIDI port, each byte when the port can take it.
void send(const uint8_t* bytes, int n) { mpu_send(bytes, n); }

void send_locked(const uint8_t* bytes, int n) {
  // Not interleaved with MIDI bytes the sequencer sends at interrupt time.
  uint32_t flags = pc::save_flags_cli();
  send(bytes, n);
  pc::restore_flags(flags);
}

// A word channel, 5 to 7: the card takes no other.
void program_channel(uint8_t channel, uint32_t physical, uint16_t count) {
  pc::outp(DMA16_MASK, uint8_t((channel & 3) | DMA_MASK_ON));
  pc::outp(DMA16_FLIP_FLOP, 0);
  uint16_t address = uint16_t(physical >> 1);
  pc::outp(dma_address_port(channel), uint8_t(address));
  pc::outp(dma_address_port(channel), uint8_t(address >> 8));
  pc::outp(dma_page_port(channel), uint8_t(physical >> 16));
  pc::outp(DMA16_FLIP_FLOP, 0);
  pc::outp(dma_count_port(channel), uint8_t(count - 1));
  pc::outp(dma_count_port(channel), uint8_t((count - 1) >> 8));
  pc::outp(DMA16_MODE, uint8_t(DMA_MODE_DEMAND | DMA_MODE_AUTO_INIT | DMA_MODE_READ | (channel & 3)));
  pc::outp(DMA16_MASK, uint8_t(channel & 3));
}

}  // namespace

void rap10_wave_message(uint8_t* out, bool on, bool stereo_form, int rate) {
  uint8_t rate_code = rate == 44100 ? 2 : rate == 11025 ? 0 : 1;
  uint8_t body[11] = {uint8_t(stereo_form ? 0x03 : 0x02), 0x00, uint8_t(stereo_form ? 0x01 : 0x0B),
                      uint8_t(on ? 0x01 : 0x00), 0x7F, 0x7F, uint8_t(on ? rate_code : 0), 0x40, 0x00, 0x40,
                      WAVE_PARAMETER};
  roland_message(out, body, 11);
}

int rap10_driver_open() {
  SoundDriverConfig& c = sound_config;
  if (!ring_base) {
    bool found = false;
    for (uint32_t size : RING_TRIES)
      if (!found && (size != LARGEST_RING || !c.os2)) found = try_vds_ring(size);
    for (uint32_t size : RING_TRIES)
      if (!found && (size != LARGEST_RING || !c.os2)) found = plain_ring(size);
    if (!found) return 0;
  } else if (ring_vds_locked) {
    vds_disable_translation(c.sb_dma);
    if (c.sb_dma16) vds_disable_translation(c.sb_dma16);
  }
  std::memset(pc::linear(ring_base), 0, ring_buffer_size);
  if (!rap10_wave_start()) {
    sound_free_resources();
    return 0;
  }
  silence_pattern = 0;
  install_tick_hook();
  wave_opened = 1;
  return 1;
}

void rap10_driver_close() {
  rap10_wave_stop();
  remove_tick_hook();
}

int rap10_wave_start() {
  SoundDriverConfig& c = sound_config;
  // Only the word channels 5 to 7 reach the card; any other is refused.
  uint8_t first = c.sb_dma, second = c.sb_dma16;
  if (first < 5 || first > 7) return 0;
  if (!lock_driver_memory()) return 0;

  c.stereo_mode = 1;
  uint16_t bits;
  if (first == 5 && second == 6) bits = 0x20;
  else if (first == 5 && second == 7) bits = 0x30;
  else if (first == 6 && second == 7) bits = 0x50;
  else bits = first == 5 ? 0x10 : first == 6 ? 0x40 : 0x60;
  stereo = bits == 0x20 || bits == 0x30 || bits == 0x50;
  if (!stereo) {
    c.stereo_mode = 0;
    c.output_16bit = 0;  // mono plays 8-bit samples only
  }
  channels[0] = first;
  channels[1] = second;
  rap10_control = uint16_t(CONTROL_BASE | bits << 8);

  // From the DMA buffer's size: ring_size is a channel's half after a stereo start.
  uint8_t code = 6;
  uint32_t size = 0;
  for (uint32_t s : RING_SIZES) {
    if (s <= ring_buffer_size) {
      size = s;
      break;
    }
    --code;
  }
  if (!size || (stereo && code == 0)) {
    unlock_driver_memory();
    return 0;
  }
  ring_size = size;
  uint32_t count = size / 2;  // words
  if (stereo) {
    --code;
    ring_size /= 2;
    count /= 2;
  }
  rap10_size_code = code;
  rap10_dma_count = uint16_t(count);

  pc::outpw(uint16_t(base() + CONTROL_WORD), rap10_control);
  pc::outp(uint16_t(base() + TRANSFER_CONTROL), uint8_t((code | TRANSFER_SIZE_ON) << 4));
  uint32_t flags = pc::save_flags_cli();
  program_channel(first, ring_phys, uint16_t(count));
  if (stereo) program_channel(second, ring_phys + ring_size, uint16_t(count));
  pc::restore_flags(flags);

  uint8_t transfer = uint8_t(code << 4 | TRANSFER_ON);
  transfer |= !stereo ? MONO_FIRST : c.output_16bit ? STEREO_WIDE : STEREO_NARROW;
  pc::outp(uint16_t(base() + TRANSFER_CONTROL), transfer);
  pc::inpw(uint16_t(base() + CONTROL_WORD));
  if (stereo) pc::inpw(uint16_t(base() + CONTROL_WORD));

  uint8_t message[RAP10_WAVE_MESSAGE_BYTES];
  rap10_wave_message(message, true, stereo, OUTPUT_RATE);
  send(message, RAP10_WAVE_MESSAGE_BYTES);

  transfer_ring_linear = ring_base;
  transfer_length = ring_size;
  transfer_stereo = c.stereo_mode;
  mix_mark = 0;
  rearm_transfer = 1;
  rap10_playing = 1;
  output_running = 1;
  return 1;
}

void rap10_wave_stop() {
  if (!rap10_playing) return;
  rap10_playing = 0;
  output_running = 0;
  uint8_t message[RAP10_WAVE_MESSAGE_BYTES];
  rap10_wave_message(message, false, stereo, OUTPUT_RATE);
  send(message, RAP10_WAVE_MESSAGE_BYTES);
  // A word channel's own number carries the mask bit.
  pc::outp(DMA16_MASK, channels[0]);
  if (stereo) pc::outp(DMA16_MASK, channels[1]);
  pc::outpw(uint16_t(base() + CONTROL_WORD), uint16_t(rap10_control | CONTROL_HALT));
  pc::outp(uint16_t(base() + TRANSFER_CONTROL), 0);
  unlock_driver_memory();
}

void rap10_set_level(int channel, int level) {
  uint8_t v = uint8_t(level & 0x7F);
  if (channel == LEVEL_DIGITAL_AUDIO) {
    uint8_t message[11];
    const uint8_t body[4] = {0x02, 0x00, 0x00, v};
    roland_message(message, body, 4);
    send_locked(message, 11);
  } else if (channel == LEVEL_SYNTHESISER) {
    const uint8_t message[8] = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x11, v, 0xF7};
    send_locked(message, 8);
  } else if (channel == LEVEL_LINE) {
    pc::outp(uint16_t(base() + REGISTER_INDEX), LEVEL_REGISTER);
    // A register the card never frees is left as it was.
    for (int i = 0; pc::inpw(uint16_t(base() + STATUS)) & STATUS_BUSY; ++i)
      if (i + 1 >= RAP10_BUSY_WAIT_READS) return;
    pc::outp(uint16_t(base() + REGISTER_DATA), uint8_t(2 * v));  // the register's full range
  }
}

void rap10_reset() {
  rap10_playing = 0;
  rap10_control = 0;
  rap10_size_code = 0;
  rap10_dma_count = 0;
  stereo = false;
  channels[0] = channels[1] = 5;
}

}  // namespace sounddrv
