// The UltraSound's board layer as its two users see it: the GF1's numbers
// and register access, the patches' wave records, the download transfer,
// and the parts that the board's open, close and reset run of the MIDI
// voices (ultrasound_voices.cpp) and of the effect streams
// (ultrasound_streams.cpp). The board, its sample memory, the patch loader
// and the downloads are ultrasound_board.cpp.
#pragma once
#include <cstdint>

#include "platform/machine/memory.h"
#include "platform/machine/types.h"
#include "sounddrv/cards/ultrasound.h"

namespace sounddrv::gf1 {

// --- the GF1's numbers -------------------------------------------------------------------------

// Voice registers.
constexpr uint8_t R_VOICE_CONTROL = 0x00, R_FREQUENCY = 0x01, R_START_HIGH = 0x02, R_START_LOW = 0x03,
                  R_END_HIGH = 0x04, R_END_LOW = 0x05, R_RAMP_RATE = 0x06, R_RAMP_START = 0x07, R_RAMP_END = 0x08,
                  R_VOLUME = 0x09, R_ADDRESS_HIGH = 0x0A, R_ADDRESS_LOW = 0x0B, R_PAN = 0x0C, R_VOLUME_CONTROL = 0x0D;
// Global registers.
constexpr uint8_t R_ACTIVE_VOICES = 0x0E, R_IRQ_SOURCE = 0x0F, R_DMA_CONTROL = 0x41, R_DMA_ADDRESS = 0x42,
                  R_IO_LOW = 0x43, R_IO_HIGH = 0x44, R_TIMER_CONTROL = 0x45, R_TIMER2_COUNT = 0x47,
                  R_SAMPLING_CONTROL = 0x49, R_RESET = 0x4C;
constexpr uint8_t READ = 0x80;
// Voice and volume control bits.
constexpr uint8_t C_STOPPED = 0x01, C_STOP = 0x02, C_DATA16 = 0x04, C_ROLL_OVER = 0x04, C_LOOP = 0x08,
                  C_BIDIRECTIONAL = 0x10, C_IRQ = 0x20, C_BACKWARD = 0x40;
constexpr uint8_t C_HALT = C_STOPPED | C_STOP;
// IRQ status bits.
constexpr uint8_t S_MIDI = 0x03, S_TIMER1 = 0x04, S_TIMER2 = 0x08, S_VOICES = 0x60, S_DMA_TC = 0x80;
// DMA control bits.
constexpr uint8_t D_GO = 0x01, D_WORD_CHANNEL = 0x04, D_IRQ = 0x20, D_DATA16 = 0x40, D_INVERT = 0x80, D_TC = 0x40;
// Board state flags.
constexpr uint16_t F_OPEN = 1, F_IRQ_PENDING = 2, F_DMA_PENDING = 4;
// Mix control.
constexpr uint8_t M_LINE_IN_OFF = 1, M_LINE_OUT_OFF = 2, M_MICROPHONE = 4, M_LATCHES = 8, M_IRQ_LATCH = 0x40;
constexpr uint8_t MIX_START = M_LINE_IN_OFF | M_LINE_OUT_OFF;

constexpr int VOICES = 32;
constexpr int MIN_VOICES = 14, MAX_RUN_VOICES = 24, MIDI_VOICES_ASKED = 28;
constexpr int RATES[19] = {44100, 41160, 38587, 36317, 34300, 32494, 30870, 29400, 28063, 26843,
                           25725, 24696, 23746, 22866, 22050, 21289, 20580, 19916, 19293};
constexpr int PORT_DELAY_READS = 10;
constexpr int DMA_WAIT_POLLS = 120000;
// The final wait for every ramp to stop at board close (the chip ramps from
// full volume to silence in well under this many polls).
constexpr int RAMP_STOP_POLLS = 20000;
constexpr int DISPATCH_ROUNDS = 256;  // a chip that keeps reporting cannot hold the interrupt for ever
constexpr uint8_t VOLUME_FLOOR = 5, VOLUME_TOP = 0xFB;
constexpr uint16_t CURRENT_VOLUME_FLOOR = 0x0500;

// --- register access ---------------------------------------------------------------------------

void port_delay();
void select_voice(int v);
void set8(uint8_t reg, uint8_t v);
void set16(uint8_t reg, uint16_t v);
uint8_t get8(uint8_t reg);
uint16_t get16(uint8_t reg);
// Voice and volume control take effect only when written twice.
void set8_twice(uint8_t reg, uint8_t v);
// An address as the GF1's register pair: bits 19-7 high, 6-0 and the fraction low.
void set_address(uint8_t high_reg, uint32_t address, uint16_t fraction = 0);
// A 16-bit sample's address in the form a 16-bit voice or channel uses.
uint32_t address16(uint32_t address);

// --- the interrupt's state that the users share ----------------------------------------------------

extern uint8_t timer_shadow;  // register 45h
// The private stacks: the interrupt body's and the tick service's, 1 KB each.
struct GusStacks {
  uint8_t bytes[2048];
};
extern pc::Static<GusStacks> gus_stacks;
extern int tick_nesting;

// --- patches ------------------------------------------------------------------------------------

#pragma pack(push, 1)
struct PatchLayer {
  pc::U16 waves;
  pc::U32 records;  // linear address of the layer's first wave record
};
struct PatchRecord {
  pc::U16 flags;
  char name[9];
  pc::U16 layers;
  PatchLayer layer[4];
};
// What the library keeps of a wave header, and the GF1 register values from it.
struct WaveRecord {
  pc::U32 size, loop_start, loop_end;
  pc::U16 rate;
  pc::U32 low, high, root;
  pc::I16 tune;
  uint8_t balance;
  uint8_t env_rate[6], env_offset[6];
  uint8_t tremolo_sweep, tremolo_rate, tremolo_depth;
  uint8_t vibrato_sweep, vibrato_rate, vibrato_depth;
  uint8_t modes;
  pc::U16 scale_frequency, scale_factor;
  uint8_t fractions;
  pc::U32 dram;
  pc::U16 start_high, start_low, loop_start_high, loop_start_low, loop_end_high, loop_end_low;
  pc::U16 base_step;
  pc::U16 voice_modes;  // the voice control bits the modes give
};
#pragma pack(pop)
static_assert(sizeof(PatchRecord) == 37);
static_assert(sizeof(WaveRecord) == 73);
constexpr int MAX_LAYERS = 4;

// Wave modes of the patch format.
constexpr uint8_t W_16BIT = 0x01, W_UNSIGNED = 0x02, W_LOOP = 0x04, W_BIDIRECTIONAL = 0x08, W_BACKWARD = 0x10,
                  W_SUSTAIN = 0x20, W_ENVELOPE = 0x40, W_CLAMPED = 0x80;

PatchRecord* patch(int p);
WaveRecord* wave_at(uint32_t address);
// The wave's last sample as a voice address.
uint32_t wave_end_address(const WaveRecord& w);
// The synthesiser's level, 1..127.
extern int master_volume;

// --- downloads ------------------------------------------------------------------------------------

constexpr uint32_t ISA_DMA_LIMIT = 0x1000000;  // the ISA DMA controller reaches the first 16 MB

struct Transfer {
  uint8_t busy;
  uint32_t host, remaining, dram, offset;  // offset: bytes of the transfer done
  int flags;
  int owner;  // the stream voice + 1 whose refill this is, 0 the loader's
};
extern Transfer xfer;
void dma_abort();

// --- what the board's open, close and reset run of its users ----------------------------------------

// The MIDI voices (ultrasound_voices.cpp).
void alloc_table_clear();
void timer_state_clear();
int midi_voices_init();
void channel_defaults();
void stop_voices_of_patch(int p);
void voices_reset();
// The effect streams (ultrasound_streams.cpp).
int streams_init();
void free_staging();
void unlock_staging();
void streams_reset();

}  // namespace sounddrv::gf1
