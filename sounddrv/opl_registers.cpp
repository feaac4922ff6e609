// The timed OPL register write, F-numbers, levels and the programming of an
// instrument record into a voice. The chip needs time between an index write
// and the data, and after the data; reading the index port is the delay.
#include "sounddrv/opl_registers.h"

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

uint16_t opl_delay_first = 1, opl_delay_second = 1;
uint8_t opl_register_set = 0;

namespace {

// Operator slot offset of each channel of a register set.
constexpr uint8_t SLOT_OFFSET[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
// F-numbers of the twelve steps of an octave, and the distance to the next step.
constexpr uint16_t STEP_FNUM[12] = {345, 365, 387, 410, 435, 460, 488, 517, 547, 580, 615, 651};
constexpr uint16_t STEP_SPAN[12] = {20, 22, 23, 25, 25, 28, 29, 30, 33, 35, 36, 39};

// The five registers of an operator, in record order.
constexpr uint8_t OPERATOR_REGS[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
// Record offset of each operator's first byte, and its slot beyond the channel's.
constexpr int OPERATOR_BYTE[4] = {2, 8, 13, 19};
constexpr uint8_t OPERATOR_SLOT[4] = {0, 3, 8, 11};
constexpr int TOTAL_LEVEL = 1;  // the 0x40 register: key scaling and total level

uint8_t record_byte(uint32_t record, int i) { return pc::peek8(record + uint32_t(i)); }
bool four_operators(uint32_t record) { return record_byte(record, FM_RECORD_FOUR_OP) != 0; }

struct VoiceRegs {
  uint8_t set, channel, slot;
};
VoiceRegs regs_of(int voice) {
  uint8_t set = voice >= 9 ? 1 : 0;
  uint8_t channel = uint8_t(voice - 9 * set);
  return VoiceRegs{set, channel, SLOT_OFFSET[channel]};
}

// Whether the level scales operator n (0..3): the carriers of the connection.
bool is_carrier(uint32_t record, int n) {
  bool first = record_byte(record, FM_RECORD_CONNECTION) & 1;
  if (!four_operators(record)) return n == 1 || (n == 0 && first);
  bool second = record_byte(record, FM_RECORD_CONNECTION2) & 1;
  switch (n) {
    case 0: return first;
    case 1: return !first && second;
    // The published OPL3 connections make the third operator a carrier when
    // both connection bits are set.
    case 2: return first && second;
    default: return true;
  }
}

int operator_count(uint32_t record) { return four_operators(record) ? 4 : 2; }

uint8_t scaled_level(uint8_t byte, int level) {
  int tl = byte & 0x3F;
  int a = ((63 - tl) * level >> 8) + 1;
  if (a > 63) a = 63;
  return uint8_t((byte & 0xC0) | (63 - a));
}

void write_operator_level(uint32_t record, int voice, int n, uint8_t value) {
  VoiceRegs r = regs_of(voice);
  opl_write_reg(uint8_t(0x40 + r.slot + OPERATOR_SLOT[n]), value, r.set);
}

}  // namespace

void opl_port_write(uint16_t value_and_register) {
  uint8_t reg = uint8_t(value_and_register);
  uint8_t value = uint8_t(value_and_register >> 8);
  // The main loop and the timer interrupt both write: index and data must stay together.
  uint32_t flags = pc::save_flags_cli();
  uint16_t index = uint16_t(sound_config.opl_port + (opl_register_set ? 2 : 0));
  // The delays are reads of the index port whose answers are not wanted.
  pc::outp(index, reg);
  pc::inp_repeat(index, opl_delay_first);
  pc::outp(uint16_t(index + 1), value);
  pc::inp_repeat(index, opl_delay_second);
  // The Pro Audio Spectrum driver keeps the FM chip's last write in its state table.
  if (sound_config.pas_present && pas_shadow) {
    uint32_t at = pas_shadow + (opl_register_set ? 6 : 4);
    pc::poke8(at, reg);
    pc::poke8(at + 1, value);
  }
  pc::restore_flags(flags);
}

void opl_write_reg(uint8_t reg, uint8_t value, uint8_t set) {
  uint32_t flags = pc::save_flags_cli();
  opl_register_set = set;
  opl_port_write(uint16_t(value << 8 | reg));
  pc::restore_flags(flags);
}

uint16_t opl_note_fnum(int note, int32_t pitch_offset) {
  int semitones = pitch_offset >> 12;
  int fraction = pitch_offset & 0xFFF;
  int n = (note + semitones) & 0xFF;
  int octave = n / 12, step = n % 12;
  int block = octave > 0 ? octave - 1 : 0;
  if (block > 7) block = 7;
  int value = (block << 10) + STEP_FNUM[step];
  if (fraction) value += ((fraction >> 3) * STEP_SPAN[step]) >> 9;
  return uint16_t(value);
}

int opl_level(int velocity, int channel) {
  const MidiChannel& c = midi_channels[channel & 15];
  int level = (velocity + (3 * c.volume_sent) / 2) * c.expression_sent / 157;
  return level > 255 ? 255 : level;
}

void opl_program_voice(uint32_t record, int voice, int level) {
  VoiceRegs r = regs_of(voice);
  for (int n = 0; n < operator_count(record); ++n) {
    for (int k = 0; k < 5; ++k) {
      uint8_t value = record_byte(record, OPERATOR_BYTE[n] + k);
      if (k == TOTAL_LEVEL && is_carrier(record, n)) value = scaled_level(value, level);
      opl_write_reg(uint8_t(OPERATOR_REGS[k] + r.slot + OPERATOR_SLOT[n]), value, r.set);
    }
    // The connection bytes follow the operators they close, as the record orders them.
    if (n == 0) opl_write_reg(uint8_t(0xC0 + r.channel), record_byte(record, FM_RECORD_CONNECTION), r.set);
    if (n == 2) opl_write_reg(uint8_t(0xC3 + r.channel), record_byte(record, FM_RECORD_CONNECTION2), r.set);
  }
}

void opl_set_outputs(uint32_t record, int voice, uint8_t output_bits) {
  VoiceRegs r = regs_of(voice);
  opl_write_reg(uint8_t(0xC0 + r.channel), uint8_t((record_byte(record, FM_RECORD_CONNECTION) & 0xCF) | output_bits),
                r.set);
  if (four_operators(record))
    opl_write_reg(uint8_t(0xC3 + r.channel),
                  uint8_t((record_byte(record, FM_RECORD_CONNECTION2) & 0xCF) | output_bits), r.set);
}

void opl_set_levels(uint32_t record, int voice, int level) {
  for (int n = 0; n < operator_count(record); ++n) {
    uint8_t value = record_byte(record, OPERATOR_BYTE[n] + TOTAL_LEVEL);
    write_operator_level(record, voice, n, is_carrier(record, n) ? scaled_level(value, level) : value);
  }
}

void opl_mute_voice(uint32_t record, int voice) {
  for (int n = 0; n < operator_count(record); ++n)
    write_operator_level(record, voice, n, uint8_t(record_byte(record, OPERATOR_BYTE[n] + TOTAL_LEVEL) | 0x3F));
}

void opl_key_register(int voice, uint8_t value) {
  VoiceRegs r = regs_of(voice);
  opl_write_reg(uint8_t(0xB0 + r.channel), value, r.set);
}

void opl_fnum_register(int voice, uint8_t value) {
  VoiceRegs r = regs_of(voice);
  opl_write_reg(uint8_t(0xA0 + r.channel), value, r.set);
}

}  // namespace sounddrv
