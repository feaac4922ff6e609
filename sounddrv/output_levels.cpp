// Output levels: a level of 0 to 127 turned into the configured card's own
// mixer registers or driver calls, and a Sound Blaster mixer read back.
#include "sounddrv/output_levels.h"

#include "platform/machine/ports.h"
#include "sounddrv/cards/codec.h"
#include "sounddrv/cards/multisound.h"
#include "sounddrv/cards/rap10.h"
#include "sounddrv/cards/ultrasound.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

// The level last set for each channel, 0 to 127, or what mixer_read_level brought back from a
// Sound Blaster's mixer.
uint8_t output_levels[OUTPUT_LEVEL_CHANNELS];

namespace {

// Marks a channel the older Sound Blaster mixer has no register for; writes and reads of that
// channel are skipped.
constexpr uint8_t NO_REGISTER = 0;
// Mixer registers by channel.
constexpr uint8_t SBPRO_REGISTERS[OUTPUT_LEVEL_CHANNELS] = {0x22, 0x04, 0x26, 0x28, 0x2E};
constexpr uint8_t SB2_REGISTERS[OUTPUT_LEVEL_CHANNELS] = {0x02, 0x0A, 0x06, 0x08, NO_REGISTER};
// Each entry is the left register of a pair; the right one is the next register.
constexpr uint8_t SOUNDMAN_PAIRS[OUTPUT_LEVEL_CHANNELS] = {0x0B, 0x09, 0x05, 0x07, 0x03};
// The Pro Audio Spectrum driver's channel pairs for channels 1-4.
constexpr uint16_t PAS_CHANNELS[OUTPUT_LEVEL_CHANNELS][2] = {{0, 0}, {0x06, 0x0D}, {0x01, 0x08}, {0x04, 0x0B},
                                                           {0x02, 0x09}};
// PAS_MOST caps the level passed to the driver: c >> 1 is the 0..127 level again, so 127 goes as
// 100.
constexpr uint16_t PAS_MIXER_ENTRY = 0, PAS_OUTPUT_ENTRY = 1;
constexpr uint16_t PAS_OUTPUT_LEFT = 4, PAS_OUTPUT_RIGHT = 5, PAS_FIRST_SIDE = 0xFF, PAS_SECOND_SIDE = 0;
constexpr int PAS_MOST = 100;
// The codec's auxiliary and DAC attenuation registers.
constexpr uint8_t CODEC_AUX_LEFT = 2, CODEC_AUX_RIGHT = 3, CODEC_DAC_LEFT = 6, CODEC_DAC_RIGHT = 7;

// The register number goes to the index port at base + 4 before the value goes to base + 5.
void sb_mixer_write(uint8_t reg, uint8_t value) {
  pc::outp(uint16_t(sound_config.sb_port + 4), reg);
  pc::outp(uint16_t(sound_config.sb_port + 5), value);
}

uint8_t sb_mixer_read(uint8_t reg) {
  pc::outp(uint16_t(sound_config.sb_port + 4), reg);
  return pc::inp(uint16_t(sound_config.sb_port + 5));
}

// One call of the Pro Audio Spectrum driver through real-mode INT 66h.
void pas_call(uint16_t entry, uint16_t bx, uint16_t cx, uint16_t dx) {
  RealModeRegisters& rm = real_mode_block();
  rm.esi = entry;
  rm.ebx = bx;
  rm.ecx = cx;
  rm.edx = dx;
  real_mode_int(0x66);
}

// Codec cards: the auxiliary line and the DAC.
bool codec_level(int channel, int c) {
  // c is 0..254; the codec wants attenuation, so 255 - c is cut to 5 bits for the auxiliary line
  // and 6 bits for the DAC. Level 127 gives 1 >> 3 = 0, full volume; level 0 gives 31.
  if (channel == LEVEL_LINE) {
    codec_write(CODEC_AUX_LEFT, uint8_t((255 - c) >> 3));
    codec_write(CODEC_AUX_RIGHT, uint8_t((255 - c) >> 3));
    return true;
  }
  if (channel == LEVEL_DIGITAL_AUDIO) {
    codec_write(CODEC_DAC_LEFT, uint8_t((255 - c) >> 2));
    codec_write(CODEC_DAC_RIGHT, uint8_t((255 - c) >> 2));
    return true;
  }
  // False tells the caller the channel went nowhere, so it can try another route.
  return false;
}

}  // namespace

void mixer_set_level(int channel, int level) {
  if (channel < 0 || channel >= OUTPUT_LEVEL_CHANNELS) return;
  const SoundDriverConfig& cfg = sound_config;
  // Out-of-range levels are masked, not clipped: 200 becomes 72.
  int v = level & 0x7F;
  output_levels[channel] = uint8_t(v);
  // c doubles the level to the 0..254 scale that the register formats below are cut from.
  int c = 2 * v;

  // The first configured card in this order takes the level; the Sound Blaster registers are the
  // last resort.
  if (cfg.rap10) {
    rap10_set_level(channel, v);
  } else if (cfg.audiotrix_mixer) {
    if (channel == LEVEL_LINE) codec_level(channel, c);
    else audiotrix_set_level(channel, v);
  } else if (cfg.msnd_present) {
    msnd_set_level(channel, v);
  } else if (cfg.codec_family) {
    if (!codec_level(channel, c) && channel == LEVEL_SYNTHESISER && cfg.soundscape) sscape_set_level(v);
  } else if (cfg.gus_present) {
    if (channel == LEVEL_SYNTHESISER) gus_master_volume(v);
  } else if (cfg.soundman) {
    // Attenuation 255 - c: master uses 6 bits with bit 7 set on both registers, the others 5 bits
    // tagged with bit 5 on the left and bit 6 on the right. Level 64 gives a = 127, so master
    // writes 0x9F.
    int a = 255 - c;
    uint8_t reg = SOUNDMAN_PAIRS[channel];
    if (channel == LEVEL_MASTER) {
      sb_mixer_write(reg, uint8_t(a >> 2 | 0x80));
      sb_mixer_write(uint8_t(reg + 1), uint8_t(a >> 2 | 0x80));
    } else {
      sb_mixer_write(reg, uint8_t(a >> 3 | 0x20));
      sb_mixer_write(uint8_t(reg + 1), uint8_t(a >> 3 | 0x40));
    }
  } else if (cfg.pas_present) {
    uint16_t p = uint16_t(c >> 1 > PAS_MOST ? PAS_MOST : c >> 1);
    if (channel == LEVEL_MASTER) {
      pas_call(PAS_OUTPUT_ENTRY, p, PAS_OUTPUT_LEFT, 0);
      pas_call(PAS_OUTPUT_ENTRY, p, PAS_OUTPUT_RIGHT, 0);
    } else {
      pas_call(PAS_MIXER_ENTRY, p, PAS_FIRST_SIDE, PAS_CHANNELS[channel][0]);
      pas_call(PAS_MIXER_ENTRY, p, PAS_SECOND_SIDE, PAS_CHANNELS[channel][1]);
    }
  } else if (cfg.sb_type == 2 || cfg.sb_type >= 4) {
    // The top nibble of c goes to both halves, left and right: level 100 gives c = 0xC8 and writes
    // 0xCC.
    sb_mixer_write(SBPRO_REGISTERS[channel], uint8_t((c & 0xF0) | (c >> 4)));
  } else if (SB2_REGISTERS[channel] != NO_REGISTER) {
    // Digital audio keeps the top 3 bits of c, the others the top 4.
    sb_mixer_write(SB2_REGISTERS[channel], uint8_t(channel == LEVEL_DIGITAL_AUDIO ? c >> 5 : c >> 4));
  }
}

void mixer_read_level(int channel) {
  const SoundDriverConfig& cfg = sound_config;
  if (channel < 0 || channel >= OUTPUT_LEVEL_CHANNELS) return;
  // Only plain Sound Blasters can be read back; other cards keep the level last set.
  if (cfg.rap10 || cfg.codec_family || cfg.gus_present || cfg.soundman || cfg.pas_present) return;
  if (dsp_version <= 0x200) return;
  if (dsp_version < 0x300) {
    if (SB2_REGISTERS[channel] == NO_REGISTER) return;
    uint8_t value = sb_mixer_read(SB2_REGISTERS[channel]);
    // Scales the register back by the shifts used on writing: digital 7 reads as 112, the others
    // 15 as 120.
    output_levels[channel] = uint8_t(((value & 0x0F) << (channel == LEVEL_DIGITAL_AUDIO ? 4 : 3)) & 0x7F);
    return;
  }
  // The register's low nibble, times eight, becomes the level: 0xCC reads back as 96.
  output_levels[channel] = uint8_t((sb_mixer_read(SBPRO_REGISTERS[channel]) << 3) & 0x7F);
}

}  // namespace sounddrv
