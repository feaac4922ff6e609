// The MOD player kit of kelvar: finds a Sound Blaster, plays a converted
// ProTracker song looping in the background and one-shot samples on its
// voices, and mixes everything at the rate it was started with into the
// card's output. Without a card every call is harmless and nothing sounds.
//
// Voices 0 up to the song's channel count less one play the music; the others
// (up to 7) are free for samples, though a sample may be started on any voice.
#pragma once
#include <cstdint>

#include "platform/machine/types.h"

// A song as the kit plays it, built by the game from a MOD file: 1060 bytes.
// Pattern cells are 4 bytes: note index (0 none, 1..36 into the finetune-0
// period table 856..113), sample 0..31, effect parameter, effect command 0..15;
// a pattern holds 64 rows of `channel_count` cells.
struct ModSong {
  pc::U16 channel_count;  // 4, 6 or 8
  pc::U16 song_length;    // order entries played
  pc::U8 order[128];
  pc::Ptr32<pc::U8> patterns[128];
  pc::Ptr32<pc::I8> sample_start[32];  // index 1..31; signed 8-bit data
  pc::Ptr32<pc::I8> sample_loop_end[32];
  pc::Ptr32<pc::I8> sample_loop_start[32];  // equal to the loop end: no loop
  pc::U8 sample_volume[32];                 // 0..64
};
static_assert(sizeof(ModSong) == 1060);

// A one-shot sample: 12 bytes of header, the signed 8-bit data behind it.
struct ModSample {
  pc::U16 period;  // 3579364 / sampling rate
  pc::U16 volume;  // 0..64
  pc::U32 length;  // bytes
  pc::Ptr32<pc::I8> data;
};
static_assert(sizeof(ModSample) == 12);

constexpr int kModVoices = 8;

// 0 when a card answers, with its port, IRQ and DMA channel; else non-zero.
int mod_detect(uint16_t* port, uint8_t* irq, uint8_t* dma);
// Starts the song looping at `rate` Hz on the card found at `port`; 0 when it
// plays. `mode` is accepted for the kit's callers and has no effect. The song
// is taken in whole: the caller may free it after mod_stop.
int mod_play(const ModSong* song, int mode, int rate, uint16_t port, uint8_t irq, uint8_t dma);
void mod_stop();
bool mod_playing();
// Starts the sample once on the voice at its volume scaled by the effects
// volume, replacing what the voice played. A null sample does nothing.
void mod_play_sample(int voice, const ModSample* sample);
void mod_voice_volume(int voice, int volume);  // 0..64
void mod_effects_volume(int volume);           // 0..255

// At power-on: no card, no song, silent voices.
void mod_kit_reset();
