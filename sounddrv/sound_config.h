// The library's configuration: filled from an sdrive.cfg-format file by
// sound_open_from_config and read by every back end.
#pragma once
#include <cstdint>

namespace sounddrv {

struct SoundDriverConfig {
  uint16_t sb_port;
  uint8_t sb_irq;
  uint8_t sb_dma;
  uint8_t sb_type;  // the BLASTER T number
  uint8_t sb_dma16;
  uint16_t emu_port;  // EMU8000 base; kept when "blaster" is absent
  uint16_t mpu_port;
  uint16_t mpu_in_port;
  uint8_t mpu_in_irq;
  uint16_t codec_port;

  uint32_t ram_segment;  // shared-memory window, a real-mode segment
  uint32_t fm_speed;     // OPL delay scale, 256 = nominal
  int16_t tune;          // rate trim
  uint8_t bit_mode;
  uint8_t extra_wait_states;
  uint8_t sb_emulation;
  uint32_t old_irqs;
  uint8_t mpu_synth;
  uint8_t awe_given;
  uint8_t awe;  // after start-up 1 while the EMU8000 plays the music

  char ultradir[80];
  char ultrasnd[80];
  char ultramid[19];

  uint8_t want_16bit;
  uint8_t no_auto_init;
  uint8_t no_vds;
  uint8_t os2;

  // The wave back end.
  uint8_t wave_sb_family;
  uint8_t pas_present;
  uint8_t codec_family;
  uint8_t soundman;
  uint8_t sb_variant;  // 1 SoundMan, 2 ISP16 in Sound Blaster emulation
  uint8_t soundscape;
  uint8_t rap10;
  uint8_t wave_none;
  uint8_t stereo_mode;  // 0 mono only, 1 stereo, 2 16-bit Sound Blaster
  uint8_t output_16bit;
  uint16_t auto_init;
  uint16_t ess_extended;
  uint16_t output_rate;  // frames a second of the ring's output; 0 = the library's own 22050
  uint32_t mix_lead_frames;  // how far ahead of the card voices are mixed; 0 = a whole ring

  // The music back end.
  uint8_t midi_mpu;
  uint8_t midi_fm;
  uint8_t midi_opl3;
  uint16_t opl_port;
  uint8_t volume_by_cc7;
  uint8_t audiotrix_mixer;
  uint8_t midi_none;

  // Either selection.
  uint8_t gus_present;
  uint8_t msnd_present;

  // Run state.
  uint8_t sound_running;         // the sequencer does nothing while it is 0
  uint8_t external_midi_active;  // a device other than the OPL plays the music
};

extern SoundDriverConfig sound_config;

}  // namespace sounddrv
