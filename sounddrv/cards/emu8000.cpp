// The EMU8000 back end is not built yet: the chip is never found.
#include "sounddrv/cards/emu8000.h"

namespace sounddrv {

int emu8000_voice_count = 0;

void emu8000_rom_tables() {}
int emu8000_detect(uint16_t port) { return 1; }
int emu8000_init() { return 1; }
void emu8000_midi_init() {}
void emu8000_nrpn_init() {}
void emu8000_shutdown() {}
void emu8000_note_off(int velocity, int note, int channel) {}
void emu8000_note(int velocity, int note, int channel) {}
void emu8000_poly_pressure(int value, int note, int channel) {}
void emu8000_controller(int value, int controller, int channel) {}
void emu8000_program_change(int program, int channel) {}
void emu8000_channel_pressure(int value, int channel) {}
void emu8000_pitch_bend(int msb, int lsb, int channel) {}
void emu8000_sysex(const uint8_t* bytes, int count) {}
int lock_emu8000_module() { return 1; }
void unlock_emu8000_module() {}
void awe_channel_release() {}
uint16_t awe_sample_start(int sample_number, int volume, int note_offset, int pan, int reverb) { return 0xFFFF; }

}  // namespace sounddrv
