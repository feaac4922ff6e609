// The digital engine: the wave back end and 64 voices playing samples, mixed
// into the playing DMA ring ahead of the card.
#pragma once
#include <cstdint>

namespace sounddrv {

constexpr uint16_t NO_VOICE = 0xFFFF;
constexpr int VOICE_SLOTS = 64;

// 1 while the wave back end is open.
extern uint8_t wave_opened;
// The rate of the ring's output.
constexpr uint16_t DEFAULT_OUTPUT_RATE = 22050;
uint16_t output_rate();

// Opens the configured wave back end: 1 when its output runs.
int wave_driver_open(const char* driver_directory);
void wave_driver_close();
// Everything the library holds across opens: effects, banks, the ring, the stack lock.
void sound_free_resources();

// A voice handle ((slot << 8) | generation), or NO_VOICE when the output is not
// running, the length is below 4 or all 64 voices play. Volume 0..127, note
// offset 64 = the sample's own pitch, pan 0 left, 64 centre, 127 right. 8-bit
// samples are signed unless `flags` has SAMPLE_UNSIGNED.
constexpr int SAMPLE_UNSIGNED = 1;
uint16_t play_sample(uint32_t sample, uint32_t length, int volume, int note_offset, int pan, int channels, int bits,
                     int loop, int flags = 0);
// The same, starting where the voice `handle` ends; as play_sample when that
// voice has ended.
uint16_t queue_sample(uint16_t handle, uint32_t sample, uint32_t length, int volume, int note_offset, int pan,
                      int channels, int bits, int loop, int flags = 0);
// A stale handle, NO_VOICE or a free slot is ignored. What is already mixed still sounds.
void stop_voice(uint16_t handle);
// Every voice stopped and the ring silenced at once.
void stop_all_voices();
void set_voice_volume(uint16_t handle, int volume);
void set_voice_pan(uint16_t handle, int pan);
// Source bytes (a multiple of 4) mixed or played so far; -1 for a stale handle or an ended voice.
int32_t voice_mixed_position(uint16_t handle);
int32_t voice_played_position(uint16_t handle);

// --- the engine's insides (the periodic mixer and tests) --------------------------------
constexpr uint32_t FIRST_WINDOW_FRAMES = 4096;
constexpr uint32_t TICK_WINDOW_FRAMES = 4096;
constexpr uint32_t START_LEAD_FRAMES = 40;
constexpr uint32_t VOICE_FILLING = 0xFFFFFFFFu;  // a slot's sample while it is claimed
constexpr uint8_t VOICE_MIXER = 1, VOICE_EMU8000 = 2;

// The 64 slots as parallel arrays.
extern uint32_t voice_sample[VOICE_SLOTS];  // 0 free, VOICE_FILLING, else the sample's linear address
extern uint32_t voice_length[VOICE_SLOTS];  // source bytes, a multiple of 4
extern uint32_t voice_frontier[VOICE_SLOTS];  // ring offset mixed up to
extern int32_t voice_mixed[VOICE_SLOTS];      // source bytes mixed (negative while a start delay is pending)
extern int32_t voice_advance[VOICE_SLOTS];    // source bytes moved on since the start, from minus the delay
// Where a queued sample must begin: the source bytes of the sample that belong
// at the frontier (counted past the end), the frontier as ring bytes the mix
// mark has moved (mark_total), and once the mixer has freed a voice, where its
// last frame ends (0 for none).
extern int32_t voice_frontier_offset[VOICE_SLOTS];
extern uint64_t voice_frontier_total[VOICE_SLOTS];
extern uint64_t voice_end_total[VOICE_SLOTS];
extern uint8_t voice_volume[VOICE_SLOTS];  // the mixer's index
extern int32_t voice_note[VOICE_SLOTS];
extern uint8_t voice_pan[VOICE_SLOTS];
extern int32_t voice_channels[VOICE_SLOTS];
extern int32_t voice_bits[VOICE_SLOTS];
extern uint8_t voice_loop[VOICE_SLOTS];
extern uint8_t voice_unsigned[VOICE_SLOTS];  // 8-bit samples with silence at 0x80
extern uint8_t voice_state[VOICE_SLOTS];
extern uint8_t voice_generation[VOICE_SLOTS];
// When a wavetable card's voice started and how long it lasts, in BIOS ticks.
extern int32_t voice_start_tick[VOICE_SLOTS];
extern int32_t voice_duration[VOICE_SLOTS];

// A free slot, marked VOICE_FILLING so the periodic mixer skips it until its
// owner fills it in; -1 when every slot is taken.
int claim_voice_slot();
// The mixer's gain index for a volume of 0..127, by the output width.
int volume_index(int volume);
// BIOS ticks since t (over midnight too); -1 stays -1.
int32_t ticks_since(int32_t t);
// Waits until that many BIOS ticks have passed (bounded, for a clock that stands still).
void wait_bios_ticks(int32_t ticks);
uint32_t frames_to_ring_bytes(uint32_t frames);
uint32_t source_to_ring_bytes(uint32_t bytes, int channels, int bits);
uint32_t ring_to_source_bytes(uint32_t bytes, int channels, int bits);
// Carries every mixer voice on up to the ring offset `play_position`.
void mix_voices_to(uint32_t play_position);

}  // namespace sounddrv
