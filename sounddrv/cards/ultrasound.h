// The Gravis UltraSound: the board (ports, latches, reset, its interrupt with
// the handler slots and the critical section), its sample memory as a heap,
// GF1 patches named by ULTRAMID.INI, the voices with MIDI notes, envelopes,
// vibrato and tremolo, sample downloads by DMA or programmed I/O, and the
// digital engine's effects streamed through small staging blocks.
// The board and MIDI operations return 0 for success or one of the codes below.
#pragma once
#include <cstdint>

namespace sounddrv {

// Result codes.
constexpr int GUS_OK = 0, GUS_FILE_NOT_FOUND = 1, GUS_READ_FAILED = 2, GUS_BAD_DMA = 3, GUS_NOT_OPEN = 5,
              GUS_DRAM_FULL = 6, GUS_SLOT_TAKEN = 8, GUS_DMA_TIMEOUT = 9, GUS_NO_BOARD = 10, GUS_BAD_TIMER = 13,
              GUS_BAD_PATCH = 14, GUS_OLD_PATCH = 15, GUS_CANNOT_OPEN = 16, GUS_OPEN_ERROR = 17;

// 1 while the UltraSound's MIDI side is open.
extern uint8_t gus_midi_opened;
// 1 when the board and its MIDI side are ready (also when already open).
int gus_midi_open(const char* options, const char* ultrasnd, const char* ultradir);
void gus_midi_close();
// One channel message to the board's synthesiser.
void gus_midi_message(uint8_t status, uint8_t data1, uint8_t data2);
// The synthesiser's level, limited to 1..127.
void gus_master_volume(int level);

// --- the board ---------------------------------------------------------------------------
// The settings of ULTRASND: base port, playback and record DMA, GF1 and MIDI IRQ.
struct GusBoardSettings {
  uint16_t base;
  uint8_t play_dma, record_dma, gf1_irq, midi_irq;
};
// 1 when the text gives five non-zero numbers.
int gus_parse_ultrasnd(const char* text, GusBoardSettings* out);
int gus_board_open(const GusBoardSettings& s);
int gus_board_close();
// The GF1 at its voice count (clamped to 14..24).
void gus_reset(int voices);
// 1 when the board echoes at the port.
int gus_probe(uint16_t port);
void gus_line_in(int on);
void gus_line_out(int on);
void gus_microphone(int on);
// The critical section around every GF1 register access and shared voice state.
void gus_enter();
void gus_leave();

// Handler slots: the routine gets the voice (or 1 for playback, 0 for record)
// and returns 1 when the event was its own.
using GusRoutine = int (*)(int);
enum GusSlotKind { GUS_DMA_SLOT, GUS_WAVE_SLOT, GUS_RAMP_SLOT, GUS_TIMER1_SLOT, GUS_TIMER2_SLOT };
int gus_install_routine(GusSlotKind kind, GusRoutine routine);

// --- the board's state, for the digital engine and tests ------------------------------------
struct GusBoard {
  uint16_t base;
  uint16_t mix, irq_status, timer_control, timer_data, probe, irq_dma, reg_control;
  uint16_t voice_select, reg_select, data_low, data_high, dram_data;
  uint8_t play_dma, record_dma, gf1_irq, midi_irq;
  uint8_t irq_vector;  // the protected-mode vector hooked, 0 none
  int voices;          // active voices
  int rate;            // the GF1's playback rate at that count
  uint8_t mix_shadow;
  uint16_t flags;  // bit 0 open, 1 an interrupt waits behind the critical section, 2 DMA completion pending
  int open_count;
  uint16_t depth;  // critical-section depth
  uint8_t banks;   // present 256 KB banks, bit per bank
};
extern GusBoard gus_board;
// The GF1 playback rate for 14..32 active voices.
int gus_rate_for_voices(int voices);

// --- sample memory --------------------------------------------------------------------------
// A DRAM address (the block's data) or 0.
uint32_t gus_dram_alloc(uint32_t bytes);
void gus_dram_free(uint32_t address);
uint32_t gus_dram_free_total();
uint8_t gus_peek(uint32_t address);
void gus_poke(uint32_t address, uint8_t value);

// --- patches ---------------------------------------------------------------------------------
constexpr int GUS_PROGRAMS = 256;  // 128 melodic programs, then the 128 drum notes
constexpr uint8_t GUS_NO_PATCH = 0xFF;
// The patch map of ULTRAMID.INI: record index per program, GUS_NO_PATCH for none.
extern uint8_t gus_patch_map[GUS_PROGRAMS];
extern int gus_patch_count;
extern int gus_column;  // the memory-size column in use
// -1 when the map file is missing or empty, -2 without memory, else the patches.
int gus_read_patch_map(const char* name);
int gus_load_patch(int patch);
int gus_load_program_patch(int program);
void gus_mark_all_unloadable();
void gus_unload_patches();
void gus_patch_free(int patch);
// Patch record flags.
constexpr uint16_t GUS_PATCH_LOADED = 1, GUS_PATCH_WANTED = 2, GUS_PATCH_UNLOADABLE = 4;
uint16_t gus_patch_flags(int patch);
const char* gus_patch_name(int patch);
int gus_patch_waves(int patch);  // loaded waves of all layers

// --- downloads ----------------------------------------------------------------------------------
constexpr int GUS_DATA16 = 0x40, GUS_INVERT = 0x80;
// Host data (linear) to DRAM: by DMA when wanted and possible, else byte by byte.
int gus_download(uint32_t host, uint32_t length, uint32_t dram, int flags, int use_dma);
// 0, or GUS_DMA_TIMEOUT after 120000 polls of a transfer that does not end.
int gus_dma_wait();

// --- voices and MIDI -----------------------------------------------------------------------------
using GusStopRoutine = void (*)(int voice);
int gus_alloc_voice(int priority, GusStopRoutine stop);
void gus_free_voice(int voice);
uint32_t gus_voice_priority(int voice);
bool gus_voice_allocated(int voice);
// A playing MIDI voice's channel and key, -1 when the voice plays no note.
int gus_voice_channel(int voice);
int gus_voice_key(int voice);
// Channel state for tests.
int gus_channel_bend_range(int channel);
int gus_channel_bend_factor(int channel);
void gus_lfo_tick_now();
// The velocity and volume curve, 0..255.
int gus_volume_curve(int index);

// --- effect streaming (the digital engine on the UltraSound) --------------------------------------
constexpr uint8_t VOICE_GUS_PLAYING = 0x81, VOICE_GUS_QUEUED = 0x83;
constexpr int GUS_STAGING_BLOCKS = 8;
constexpr uint32_t GUS_STAGING_BYTES = 1024;
constexpr uint32_t GUS_HOST_BLOCK_BYTES = 16384;
// wave_driver_open's UltraSound steps: 1 when the effect side runs.
int gus_wave_open();
void gus_wave_close();
// sound_free_resources: the DOS block of the effect streams.
void gus_free_block();
int gus_open_staging();
// Staging blocks that have their DRAM.
int gus_staging_ready();
void gus_hook_user_tick();
void gus_unhook_user_tick();
void gus_user_tick_isr();
void gus_timer_chain();
void gus_effect_service();
// `flags` as the digital engine's (SAMPLE_UNSIGNED).
uint16_t gus_effect_play(uint32_t sample, uint32_t length, int volume, int pan, int channels, int bits, int loop,
                         int priority, int flags = 0);
uint16_t gus_effect_queue(int old_slot, uint32_t sample, uint32_t length, int volume, int pan, int channels, int bits,
                          int loop, int flags = 0);
void gus_stream_stop(int voice);
void gus_stream_volume(int voice, int volume);
void gus_stream_pan(int voice, int pan);
// The digital engine's per-slot branches.
void gus_slot_stop(int slot);
void gus_stop_all_streams();
void gus_slot_volume(int slot, int volume);
void gus_slot_pan(int slot, int pan);
int32_t gus_slot_mixed_position(int slot);
int32_t gus_slot_played_position(int slot);
// The card voice of an effect slot, -1 for none.
int gus_slot_voice(int slot);

void ultrasound_reset();

}  // namespace sounddrv
