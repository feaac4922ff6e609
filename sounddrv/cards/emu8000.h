// The EMU8000 wavetable chip of the AWE cards.
#pragma once
#include <cstdint>

namespace sounddrv {

extern int emu8000_voice_count;
// Puts the built-in ROM preset set into bank slot 0's tables.
void emu8000_rom_tables();
// 0 when the chip answers at the port, 1 when not.
int emu8000_detect(uint16_t port);
// 0 on success.
int emu8000_init();
void emu8000_midi_init();
void emu8000_nrpn_init();
void emu8000_shutdown();

// The MIDI handlers; each data value 0..127.
void emu8000_note_off(int velocity, int note, int channel);
void emu8000_note(int velocity, int note, int channel);
void emu8000_poly_pressure(int value, int note, int channel);
void emu8000_controller(int value, int controller, int channel);
void emu8000_program_change(int program, int channel);
void emu8000_channel_pressure(int value, int channel);
void emu8000_pitch_bend(int msb, int lsb, int channel);
// A system-exclusive message: F0h and its body, `count` bytes in all.
void emu8000_sysex(const uint8_t* bytes, int count);
// The chip's tables and code, locked while the timer service runs: 1, or 0 when a lock failed.
int lock_emu8000_module();
void unlock_emu8000_module();
// The sequencer's idle pass while the chip plays the music: gives the effect
// channel back once no sample voice plays on it.
void awe_channel_release();
// An effect uploaded to the chip started as a note on its reserved channel: a
// voice handle, or 0xFFFF.
uint16_t awe_sample_start(int sample_number, int volume, int note_offset, int pan, int reverb);

}  // namespace sounddrv
