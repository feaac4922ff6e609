// The OPL2/OPL3 register layer: the timed register write, notes and levels,
// instrument programming, and the FM instrument banks with their lookup.
#pragma once
#include <cstdint>

namespace sounddrv {

// Index-port reads after the register number and after the value.
extern uint16_t opl_delay_first, opl_delay_second;
// The register set the next writes go to: 0 the first, 1 the second (OPL3).
extern uint8_t opl_register_set;

// value << 8 | register, to the register set chosen before.
void opl_port_write(uint16_t value_and_register);
void opl_write_reg(uint8_t reg, uint8_t value, uint8_t set);

// F-number in bits 0-9, block in bits 10-12; the pitch offset in 1/4096 semitone.
uint16_t opl_note_fnum(int note, int32_t pitch_offset);
// 0..255 from the velocity and the channel's volume and expression as sent.
int opl_level(int velocity, int channel);

// --- instruments -------------------------------------------------------------------
// An instrument record: 24 bytes of a loaded bank (a linear address).
constexpr uint32_t FM_RECORD_SIZE = 24;
constexpr int FM_RECORD_FOUR_OP = 0;    // 0 two operators, 0xFF empty, else four
constexpr int FM_RECORD_PITCH = 1;      // melodic: transpose; drum: the note played
constexpr int FM_RECORD_CONNECTION = 7;
constexpr int FM_RECORD_CONNECTION2 = 18;
constexpr uint8_t FM_RECORD_EMPTY = 0xFF;

// Voices 0..8 are the first register set's channels, 9..17 the second's.
void opl_program_voice(uint32_t record, int voice, int level);
void opl_set_outputs(uint32_t record, int voice, uint8_t output_bits);
void opl_set_levels(uint32_t record, int voice, int level);
void opl_mute_voice(uint32_t record, int voice);
// Bit 5 of register 0xB0: the key.
constexpr uint8_t OPL_KEY_ON = 0x20;
void opl_key_register(int voice, uint8_t value);
void opl_fnum_register(int voice, uint8_t value);

// --- FM bank files -------------------------------------------------------------------
constexpr int FM_BANK_SLOTS = 16;
constexpr uint32_t FM_BANK_HEADER_SIZE = 0x28;
constexpr uint32_t FM_BANK_MELODIC_COUNT = 0x20;  // 16 bits
constexpr uint32_t FM_BANK_DRUM_COUNT = 0x22;     // 8 bits
constexpr uint32_t FM_BANK_FIRST_DRUM = 0x26;     // 8 bits

struct FmBankSlot {
  uint32_t block;   // the whole file, locked; 0 = empty
  uint8_t borrowed;  // the block is the caller's: neither unlocked nor freed here
  uint32_t length;
  uint32_t melodic;  // table of melodic records, 0 = none
  uint32_t drums;    // table of drum records, 0 = none
  uint16_t melodic_count;
  uint8_t first_drum;
  uint8_t drum_count;
};
extern FmBankSlot fm_bank_slots[FM_BANK_SLOTS];

// The record for a program (or, on channel 9, a drum note) in a bank slot; 0 for none.
uint32_t fm_instrument_lookup(int program, int note, int slot, int channel);
// 1 when the bank loaded (or the FM is not the music device, or an odd slot on
// an OPL2); 0 when it cannot be read.
int fm_bank_load(const char* file_name, int slot);
// A bank already in memory (`length` bytes at `image`, locked by its owner,
// who keeps it for as long as the slot holds it): 1 when the slot took it, 0
// when it is too short for its header (as fm_bank_load otherwise).
int fm_bank_use_image(uint32_t image, uint32_t length, int slot);
// Releases every loaded FM bank.
void fm_banks_free();

}  // namespace sounddrv
