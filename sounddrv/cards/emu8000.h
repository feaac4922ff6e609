// The EMU8000 wavetable chip of the AWE cards: register access, detection and
// start-up, 30 voices with their allocation, the MIDI operations (emu8000.cpp);
// sound memory, SoundFont 1 banks, single-sample banks and the effects played
// from them (emu8000_banks.cpp); the built-in General MIDI set over the sample
// ROM (emu8000_gm_set.cpp). Like the other wavetable back ends it returns 0 for
// success and a non-zero code for failure.
#pragma once
#include <array>
#include <cstdint>

namespace sounddrv {

// --- registers -----------------------------------------------------------------------------
// A register code: bits 0-4 the channel, 12-14 the register number, 10-11 the
// port (0 Data0, 1 Data1, 2 Data3), bit 9 adds 2 to the port (Data1 -> Data2).
namespace emu {
constexpr uint16_t DATA0 = 0 << 10, DATA1 = 1 << 10, DATA3 = 2 << 10, PLUS2 = 1 << 9;
constexpr uint16_t code(uint16_t port, int reg, int channel = 0) { return uint16_t(port | reg << 12 | channel); }
constexpr uint16_t CPF = code(DATA0, 0), PTRX = code(DATA0, 1), CVCF = code(DATA0, 2), VTFT = code(DATA0, 3);
constexpr uint16_t DATA0_4 = code(DATA0, 4), DATA0_5 = code(DATA0, 5), PSST = code(DATA0, 6), CSL = code(DATA0, 7);
constexpr uint16_t CCCA = code(DATA1, 0), DATA1_1 = code(DATA1, 1), INIT1 = code(DATA1, 2), INIT3 = code(DATA1, 3);
constexpr uint16_t ENVVOL = code(DATA1, 4), DCYSUSV = code(DATA1, 5), ENVVAL = code(DATA1, 6), DCYSUS = code(DATA1, 7);
constexpr uint16_t DATA2_1 = code(DATA1 | PLUS2, 1), INIT2 = code(DATA1 | PLUS2, 2), INIT4 = code(DATA1 | PLUS2, 3);
constexpr uint16_t ATKHLDV = code(DATA1 | PLUS2, 4), LFO1VAL = code(DATA1 | PLUS2, 5);
constexpr uint16_t ATKHLD = code(DATA1 | PLUS2, 6), LFO2VAL = code(DATA1 | PLUS2, 7);
constexpr uint16_t IP = code(DATA3, 0), IFATN = code(DATA3, 1), PEFE = code(DATA3, 2), FMMOD = code(DATA3, 3);
constexpr uint16_t TREMFRQ = code(DATA3, 4), FM2FRQ2 = code(DATA3, 5), DATA3_6 = code(DATA3, 6), ID = code(DATA3, 7);
// Data1 register 1 by channel, and the two of Data2 register 1.
constexpr uint16_t HWCF4 = DATA1_1 | 9, HWCF5 = DATA1_1 | 10, HWCF6 = DATA1_1 | 13, HWCF7 = DATA1_1 | 14;
constexpr uint16_t SMALR = DATA1_1 | 20, SMARR = DATA1_1 | 21, SMALW = DATA1_1 | 22, SMARW = DATA1_1 | 23;
constexpr uint16_t SMLD = DATA1_1 | 26, HWCF1 = DATA1_1 | 29, HWCF2 = DATA1_1 | 30, HWCF3 = DATA1_1 | 31;
constexpr uint16_t SMRD = DATA2_1 | 26, WC = DATA2_1 | 27;
}  // namespace emu

// The data ports in use: set by detection (either layout).
extern uint16_t emu8000_data0, emu8000_data1, emu8000_data3;

void emu8000_write(uint16_t reg, uint16_t value);
uint16_t emu8000_read(uint16_t reg);
void emu8000_write32(uint16_t reg, uint32_t value);
uint32_t emu8000_read32(uint16_t reg);
// Waits until the chip's sample counter has moved on by n (gives up on a counter that stands still).
void emu8000_wait_samples(int n);
// The first four bytes of the sample ROM, low byte first.
uint32_t emu8000_read_rom_id();

// --- voices --------------------------------------------------------------------------------
constexpr int EMU8000_VOICES = 32;
constexpr uint16_t EMU_VOICE_FREE = 0xFFFF, EMU_VOICE_STARTING = 0xFFFE, EMU_VOICE_RESERVED = 0xFF00;

struct Emu8000Voice {
  uint16_t state;  // FREE, channel << 8 | key while it sounds (key FFh: held by the pedal), RESERVED, STARTING
  uint8_t velocity;
  uint8_t attenuation;  // the layer's level parameter (generator 48)
  uint8_t mod_release, vol_release;
  uint8_t lfo1_depth;
  uint16_t base_pitch;  // IP before the bend
  uint32_t release_end;  // 0 = none
  uint32_t stop;         // 0 = none
  uint8_t bank, program;
};
extern Emu8000Voice emu8000_voices[EMU8000_VOICES];
// Voices for music (30); 30 and 31 carry the FM pass-through.
extern int emu8000_voice_count;
// On-board RAM in words, measured at start-up.
extern uint32_t emu8000_memory_words;

// The voice a new note (or a memory access) takes, now in `state`.
int emu8000_alloc_voice(uint16_t state);
void emu8000_release_voice(int voice);

// --- MIDI channels ---------------------------------------------------------------------------
constexpr int EMU8000_NRPN_COUNT = 30;
struct Emu8000Channel {
  uint16_t preset;  // index within the bank slot's preset list
  uint8_t program;
  uint8_t sustain;
  uint8_t reverb, chorus, pan, expression, volume;
  uint8_t modulation, pressure;  // value / 30
  uint8_t bend_range;            // semitones, 0 counts as 2
  int16_t bend;                  // pitch units
  uint16_t slot;                 // bank slot of the preset
  uint16_t bank;                 // bank number in use
  uint16_t bank_requested;       // by controller 0, 0xFFFF none yet
  uint16_t parameter_mode;       // 0x100 registered, 0x200 non-registered
  uint16_t rpn, nrpn, nrpn_data;
  uint16_t nrpn_value[EMU8000_NRPN_COUNT];
  uint8_t nrpn_set[EMU8000_NRPN_COUNT];
};
extern Emu8000Channel emu8000_channels[16];

// A layer: entries 0-58 the converted generators, then the sample's four addresses.
constexpr int EMU8000_GENERATORS = 59;
struct Emu8000Layer {
  int16_t entry[EMU8000_GENERATORS];
  uint32_t start, end, loop_start, loop_end;
};

// --- banks ---------------------------------------------------------------------------------
constexpr int EMU8000_BANK_SLOTS = 64;
// A bank record: seven linear addresses in PC memory (preset list, preset
// zones, preset generators, instrument list, instrument zones, instrument
// generators, sample table) of the compact tables.
enum Emu8000Table { PRESETS, PRESET_ZONES, PRESET_GENERATORS, INSTRUMENTS, INSTRUMENT_ZONES, INSTRUMENT_GENERATORS, SAMPLES };
constexpr int EMU8000_BANK_RECORD = 7 * 4;
constexpr int EMU8000_PRESET_ENTRY = 4, EMU8000_GENERATOR_ENTRY = 3, EMU8000_SAMPLE_ENTRY = 16;
constexpr uint8_t EMU8000_END_BANK = 255, EMU8000_DRUM_BANK = 128;
// The linear address of each slot's bank record, 0 when empty; slot 0 the built-in set.
extern uint32_t emu8000_bank_slots[EMU8000_BANK_SLOTS];

// The built-in General MIDI set over the sample ROM: its record (emu8000_gm_set.cpp).
void emu8000_rom_tables();
uint32_t emu8000_rom_set();
// The set's tables in PC memory (locked with the module).
uint32_t emu8000_rom_set_bytes();

// --- start and stop -------------------------------------------------------------------------
// 0 when the chip answers at the port (raised by 400h below 300h) or in the
// compact layout beside it, 1 when not.
int emu8000_detect(uint16_t port);
// Hardware start-up: 0 on success.
int emu8000_init();
void emu8000_midi_init();
void emu8000_nrpn_init();
void emu8000_shutdown();
// The chip's tables and code, locked while the timer service runs: 1, or 0 when a lock failed.
int lock_emu8000_module();
void unlock_emu8000_module();

// --- MIDI (each data value 0..127) ----------------------------------------------------------
// 0 when a layer sounded (or the note was a note-off), 1 when the preset has none for the key.
int emu8000_note(int velocity, int note, int channel);
void emu8000_note_off(int velocity, int note, int channel);
void emu8000_poly_pressure(int value, int note, int channel);
// 0 when handled, 1 when the controller is not supported.
int emu8000_controller(int value, int controller, int channel);
// 0 when a preset was found, 1 when not.
int emu8000_program_change(int program, int channel);
void emu8000_channel_pressure(int value, int channel);
void emu8000_pitch_bend(int msb, int lsb, int channel);
// A system-exclusive message, F0h and its body, `count` bytes in all: 0 when a
// GS reverb or chorus type was set, 1 otherwise.
int emu8000_sysex(const uint8_t* bytes, int count);

// Cents from a sample's own pitch to the IP value.
uint16_t emu8000_cents_to_pitch(int cents);
// The layers a key of a preset sounds (at most 4).
int emu8000_find_layers(int channel, int slot, int preset, int key, int velocity, Emu8000Layer* layers);

// --- generators and sound memory (emu8000_banks.cpp) ----------------------------------------
// Generator conversion from file units to chip units.
int16_t emu8000_convert(int scale, int amount, int generator);
// A bank's amount held within the range the format gives the generator.
int16_t emu8000_generator_in_range(int generator, int amount);
// Times (ms) of the chip's decay and attack rates: 47513 / d(i), and 47513 / 4 d(i - 1).
extern const std::array<uint16_t, 128> emu8000_decay_times;
extern const std::array<uint16_t, 128> emu8000_attack_times;

// Region boundaries: slot k owns the words from bank_base(k - 1) up to bank_base(k).
uint32_t emu8000_bank_base(int k);
// Sets the regions of slots 0 to n - 1 (sizes in bytes): 0, 1 when n > 64, 2
// when they do not fit in the RAM.
int emu8000_define_bank_sizes(int n, const uint32_t* sizes);
// 0, or 1 for a slot above 63.
int emu8000_release_bank(int slot);
void emu8000_release_all_banks();
// Writes `count` words to sound memory at `offset` words into the sample data
// of a region (48 zero words first at offset 0): 16-bit signed or 8-bit
// unsigned data, or bits 0 for the filter's last two words and `count` zeros.
void emu8000_download(uint32_t count, uint32_t offset, uint32_t base, int bits, uint32_t data);

// A SoundFont bank being loaded (the file's first 8192 bytes in the header
// buffer, then its sample data 8192 bytes at a time, then its preset data).
struct Emu8000BankLoad {
  uint16_t slot;
  uint32_t header;        // linear, 8192 bytes
  uint32_t header_bytes;  // how many of them the file filled
  uint32_t file_bytes;
  uint32_t total_memory;  // bytes of RAM
  int16_t blocks;         // 4096-word sample blocks
  uint32_t sample_offset, preset_offset, preset_size;
  uint32_t preset_data;   // linear, preset_size bytes, the compact tables afterwards
  uint32_t tables_size;
  uint32_t downloaded, total;  // sample words
};
void emu8000_total_memory(Emu8000BankLoad* load);
// 0, 2 format error, 3 too big for the slot's region, 4 slot above 63 or another sample ROM.
int emu8000_bank_load_request(Emu8000BankLoad* load);
// Downloads the next block from `packet` (linear): 0, or 1 when all is downloaded.
int emu8000_bank_stream(Emu8000BankLoad* load, uint32_t packet);
// 0, or 1 for an unknown chunk, a missing table or an index outside its table.
int emu8000_bank_parse(Emu8000BankLoad* load);

// A single effect sample as a one-sample bank.
constexpr uint16_t EMU_SAMPLE_PLAIN = 0x100, EMU_SAMPLE_LOOPED = 0x101;
constexpr uint16_t EMU_SAMPLE_PRESET_BYTES = 88;
struct Emu8000SampleLoad {
  uint16_t kind;
  uint16_t preset_bytes;
  uint16_t blocks;
  uint16_t slot;
  uint32_t data;    // linear
  uint32_t preset;  // linear, preset_bytes
  uint32_t length;  // samples
  uint32_t rate;
  uint16_t bits, channels;
  uint16_t loop;
  uint32_t loop_start, loop_end;
  uint16_t release;
  uint8_t downloaded;
};
// 0, 1 unknown kind, 2 more than one channel, 3 not enough room, 4 slot above 63.
int emu8000_sample_request(Emu8000SampleLoad* load);
// 0, or 1 when it was already downloaded.
int emu8000_sample_download(Emu8000SampleLoad* load);
void emu8000_sample_preset(Emu8000SampleLoad* load);
// Releases the voices playing that note of that bank and program.
void emu8000_sample_stop(int channel, int key, int bank, int program);

// --- the effect list's and the digital engine's EMU8000 branches ---------------------------------
// The effect list starts: RAM size read, banks of the last list released, slot 0 alone.
void emu8000_effects_begin();
// The banks' blocks given back (the effect list frees its effects).
void emu8000_effects_free();
// A "b" line: a SoundFont bank into the next slot; 1 on success.
int emu8000_load_bank(const char* path);
// A loaded effect sample uploaded as a one-sample bank: its sample number (the
// slot), or 0 when it stays in memory. `sample` holds the converted data (8-bit signed).
int emu8000_upload_effect(uint32_t sample, uint32_t length, int channels, int bits);
// The list is read: the channels start over when samples were uploaded.
void emu8000_effects_end(bool uploaded);
// EMU8000 bytes the loaded banks take.
uint32_t emu8000_bank_bytes();

// The MIDI channel reserved for sample voices, 255 when none.
extern uint8_t awe_sample_channel;
// An uploaded effect started as note 60 on that channel: a voice handle, or 0xFFFF.
uint16_t awe_sample_start(int sample_number, int volume, int note_offset, int pan, int reverb);
// Frees the sample voices whose time is up: 1 while one still plays (or none can).
int awe_voices_reap();
// The sequencer's idle pass while the chip plays the music: gives the channel
// back once no sample voice plays on it.
void awe_channel_release();
// A digital-engine slot holding an EMU8000 sample voice.
void awe_stop_voice(int slot);
void awe_voice_controller(int slot, int controller, int value);
int32_t awe_voice_position(int slot);

// The back end's state as at program start (tests).
void emu8000_reset();
void emu8000_banks_reset();

}  // namespace sounddrv
