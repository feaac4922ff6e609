// The digital engine: opening the wave back end with its ring, and 64 voices
// that are mixed into the playing ring ahead of the card. A voice is mixed up
// to one window ahead at its start, then carried on by the periodic mixer as
// the play position moves, so what lies in the ring is future sound.
#include "sounddrv/digital_engine.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "sounddrv/cards/emu8000.h"
#include "sounddrv/cards/multisound.h"
#include "sounddrv/cards/rap10.h"
#include "sounddrv/cards/sound_blaster.h"
#include "sounddrv/cards/ultrasound.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/effect_list.h"
#include "sounddrv/library_state.h"
#include "sounddrv/mixer.h"
#include "sounddrv/opl_registers.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/system_queries.h"

namespace sounddrv {

uint8_t wave_opened = 0;

uint32_t voice_sample[VOICE_SLOTS];
uint32_t voice_length[VOICE_SLOTS];
uint32_t voice_frontier[VOICE_SLOTS];
int32_t voice_mixed[VOICE_SLOTS];
int32_t voice_advance[VOICE_SLOTS];
int32_t voice_frontier_offset[VOICE_SLOTS];
uint64_t voice_frontier_total[VOICE_SLOTS];
uint64_t voice_end_total[VOICE_SLOTS];
uint8_t voice_volume[VOICE_SLOTS];
int32_t voice_note[VOICE_SLOTS];
uint8_t voice_pan[VOICE_SLOTS];
int32_t voice_channels[VOICE_SLOTS];
int32_t voice_bits[VOICE_SLOTS];
uint8_t voice_loop[VOICE_SLOTS];
uint8_t voice_unsigned[VOICE_SLOTS];
uint8_t voice_state[VOICE_SLOTS];
uint8_t voice_generation[VOICE_SLOTS];
int32_t voice_start_tick[VOICE_SLOTS];
int32_t voice_duration[VOICE_SLOTS];

namespace {

constexpr int32_t BIOS_TICKS_A_DAY = 1573040;
// The BIOS clock may stand still (its interrupt hooked and never chained);
// a wait on it must end all the same.
constexpr int TICK_WAIT_IDLES = 100000;
// The Sound Blaster Pro needs one short stereo transfer before the ring, so
// that the first frame of the ring starts on the left channel.
constexpr uint32_t PRO_PRIMING_BYTES = 2, PRO_PRIMING_TICKS = 12;
constexpr uint32_t SOUNDSCAPE_PRIMING_BYTES = 16, SOUNDSCAPE_PRIMING_TICKS = 36;

constexpr uint32_t VDS_RING_SIZES[] = {61440, 32768, 16384, 8192, 4096, 2048, 1024};
constexpr uint32_t PLAIN_RING_SIZES[] = {61440, 32768, 16384, 8192};
constexpr uint32_t LARGEST_RING = 61440;  // never under OS/2

struct VoiceFormat {
  int volume, note, pan, channels, bits, loop, flags;
};

bool out_stereo() { return sound_config.stereo_mode && !sound_config.rap10; }

uint32_t ring_add(uint32_t offset, uint32_t bytes) { return (offset + bytes) % ring_size; }

// How far past the mix mark voices are mixed: the whole ring unless the
// host asked for a shorter lead (a game whose sounds must follow its volumes).
uint32_t lead_bytes() {
  uint32_t frames = sound_config.mix_lead_frames;
  return frames ? std::min(frames_to_ring_bytes(frames), ring_size) : ring_size;
}

uint16_t handle_of(int slot) { return uint16_t(slot << 8 | voice_generation[slot]); }

// The slot a handle names while it still names the voice it was given for, else -1.
int slot_of(uint16_t handle) {
  if (handle >= VOICE_SLOTS << 8) return -1;
  int slot = handle >> 8;
  if (voice_generation[slot] != (handle & 0xFF) || !voice_sample[slot]) return -1;
  return slot;
}

bool playing(int slot) { return voice_sample[slot] && voice_sample[slot] != VOICE_FILLING; }

void free_slot(int slot) {
  voice_sample[slot] = 0;
  voice_state[slot] = 0;
}

int32_t mix_looped(uint32_t ring_offset, int32_t amount, uint32_t sample, int32_t offset, int32_t length,
                   uint32_t window_end, int slot) {
  while (amount > 0) {
    int32_t chunk = std::min(amount, length - offset);
    mix_block(ring_offset, sample + uint32_t(offset), chunk, window_end, voice_volume[slot], voice_note[slot],
              voice_pan[slot], voice_channels[slot], voice_bits[slot], voice_unsigned[slot]);
    offset += chunk;
    if (offset >= length) offset = 0;
    ring_offset = ring_add(ring_offset, source_to_ring_bytes(uint32_t(chunk), voice_channels[slot], voice_bits[slot]));
    amount -= chunk;
  }
  return offset;
}

int32_t below_length(int32_t v, int32_t length) {
  while (v >= length) v -= length;
  return v;
}

// The mix mark (0 before the first pass, as after the install).
uint32_t mark_now() {
  int32_t m = mix_mark;
  return m < 0 || uint32_t(m) >= ring_size ? 0 : uint32_t(m);
}

// A voice whose sample starts `delay` source bytes after the ring position
// `ahead` bytes past the mix mark, mixed now into the `window` ring bytes that
// follow that position.
uint16_t start_voice_in(uint32_t ahead, uint32_t window, int32_t delay, uint32_t sample, uint32_t length,
                        const VoiceFormat& f) {
  window = std::min({window, frames_to_ring_bytes(FIRST_WINDOW_FRAMES), ring_size});
  uint32_t lead = lead_bytes();
  window = ahead < lead ? std::min(window, lead - ahead) : 0;
  uint32_t start = ring_add(mark_now(), ahead % ring_size);
  uint32_t window_end = ring_add(start, window);
  int32_t u = int32_t(ring_to_source_bytes(window, f.channels, f.bits));

  int slot = claim_voice_slot();
  if (slot < 0) return NO_VOICE;

  int32_t len = int32_t(length & ~3u);
  voice_length[slot] = uint32_t(len);
  voice_frontier[slot] = window_end;
  voice_frontier_total[slot] = mark_total + ahead + window;
  voice_end_total[slot] = 0;
  voice_volume[slot] = uint8_t(volume_index(f.volume));
  voice_note[slot] = f.note;
  voice_pan[slot] = uint8_t(f.pan);
  voice_channels[slot] = f.channels;
  voice_bits[slot] = f.bits;
  voice_loop[slot] = uint8_t(f.loop ? 1 : 0);
  voice_unsigned[slot] = uint8_t(f.flags & SAMPLE_UNSIGNED ? 1 : 0);
  ++voice_generation[slot];
  voice_state[slot] = VOICE_MIXER;
  voice_advance[slot] = -delay;
  voice_frontier_offset[slot] = u - delay;
  if (delay < u) {
    int32_t n = u - delay;
    int32_t amount = f.loop ? n : std::min(len, n);
    if (delay > 0) start = ring_add(start, source_to_ring_bytes(uint32_t(delay), f.channels, f.bits));
    voice_mixed[slot] = amount;
    if (!f.loop) {
      mix_block(start, sample, amount, window_end, voice_volume[slot], f.note, voice_pan[slot], f.channels, f.bits,
                voice_unsigned[slot]);
    } else {
      mix_looped(start, amount, sample, 0, len, window_end, slot);
      voice_mixed[slot] = below_length(amount, len);
    }
  } else {
    voice_mixed[slot] = u - delay;
  }
  voice_sample[slot] = sample;
  return handle_of(slot);
}

// The ring bytes past the mix mark at which a new voice may begin: the play
// position and a short lead; -1 when no output plays.
int64_t earliest_start() {
  int32_t p = ring_play_position();
  if (p < 0 || uint32_t(p) >= ring_size) return -1;
  uint32_t lead = START_LEAD_FRAMES * (sound_config.output_16bit ? 4 : out_stereo() ? 2 : 1);
  uint32_t played = (uint32_t(p) & ~3u) + ring_size - mark_now();
  return (played % ring_size) + lead;
}

// Mixed from the lead point up to the mix mark (a ring ahead), at most a window.
uint16_t start_voice_now(uint32_t sample, uint32_t length, const VoiceFormat& f) {
  // No pass may move the mark between the play position's reading and the mixing.
  uint32_t flags = pc::save_flags_cli();
  int64_t ahead = earliest_start();
  uint16_t voice = NO_VOICE;
  if (ahead >= 0) {
    uint32_t at = uint32_t(ahead) % ring_size;
    voice = start_voice_in(at, ring_size - at, 0, sample, length, f);
  }
  pc::restore_flags(flags);
  return voice;
}

// The old voice's last frame, as ring bytes the mark will have moved when it
// has played.
uint64_t end_of(int slot) {
  int channels = voice_channels[slot], bits = voice_bits[slot];
  int64_t len = int64_t(voice_length[slot]);
  int64_t past = voice_loop[slot] ? voice_mixed[slot] - len : int64_t(voice_frontier_offset[slot]) - len;
  int64_t ring = past >= 0 ? int64_t(source_to_ring_bytes(uint32_t(past), channels, bits))
                           : -int64_t(source_to_ring_bytes(uint32_t(-past), channels, bits));
  return uint64_t(int64_t(voice_frontier_total[slot]) - ring);
}

void continue_voice(int slot, uint32_t to) {
  uint32_t from = voice_frontier[slot];
  uint32_t g = to >= from ? to - from : to + ring_size - from;
  if (!g) return;
  uint32_t tick = frames_to_ring_bytes(TICK_WINDOW_FRAMES);
  if (g >= tick) {
    g = tick;
    to = ring_add(from, g);
  }
  // No further ahead of the card than the lead allows.
  uint64_t limit = mark_total + lead_bytes();
  if (voice_frontier_total[slot] >= limit) return;
  if (voice_frontier_total[slot] + g > limit) {
    g = uint32_t(limit - voice_frontier_total[slot]);
    to = ring_add(from, g);
  }
  int channels = voice_channels[slot], bits = voice_bits[slot];
  int32_t len = int32_t(voice_length[slot]);
  bool loop = voice_loop[slot];
  int32_t l = int32_t(ring_to_source_bytes(g, channels, bits));
  voice_frontier[slot] = to;
  voice_frontier_total[slot] += g;
  voice_advance[slot] += l;
  voice_frontier_offset[slot] += l;
  if (voice_mixed[slot] < len) {
    if (!loop) l = std::min(l, len - voice_mixed[slot]);
    int32_t o = voice_mixed[slot];
    voice_mixed[slot] += l;
    if (o < 0) {
      // Still within the start delay.
      l += o;
      if (l > 0) from = ring_add(from, source_to_ring_bytes(uint32_t(-o), channels, bits));
      o = 0;
    }
    if (l > 0) {
      if (loop) {
        mix_looped(from, l, voice_sample[slot], o, len, to, slot);
        voice_mixed[slot] = below_length(voice_mixed[slot], len);
        voice_advance[slot] = below_length(voice_advance[slot], len);
        voice_frontier_offset[slot] = below_length(voice_frontier_offset[slot], len);
      } else {
        mix_block(from, voice_sample[slot] + uint32_t(o), l, to, voice_volume[slot], voice_note[slot],
                  voice_pan[slot], channels, bits, voice_unsigned[slot]);
      }
    }
  }
  // With a short lead the mixer stays close behind the card, so the voice
  // goes as soon as its end is mixed: a sample queued behind it still
  // finds its end ahead of the card.
  int32_t done = sound_config.mix_lead_frames ? voice_frontier_offset[slot] : voice_advance[slot];
  if (!loop && done >= len) {
    // Mixed to its end; it still sounds until the card has played that far.
    voice_end_total[slot] = end_of(slot);
    free_slot(slot);
  }
}

void fill_ring(uint8_t value, uint32_t bytes) {
  if (ring_base) std::memset(pc::linear(ring_base), value, bytes);
}

// One short single-cycle stereo transfer before the ring starts.
void prime_output(uint32_t physical, uint32_t bytes, int32_t ticks) {
  uint16_t keep = sound_config.auto_init;
  sound_config.auto_init = 0;
  rearm_transfer = 0;
  start_output(physical, bytes, output_rate(), 1);
  wait_bios_ticks(ticks);
  sound_config.auto_init = keep;
}

int find_ring() {
  const SoundDriverConfig& c = sound_config;
  for (uint32_t size : VDS_RING_SIZES)
    if ((size != LARGEST_RING || !c.os2) && try_vds_ring(size)) return 1;
  for (uint32_t size : PLAIN_RING_SIZES)
    if ((size != LARGEST_RING || !c.os2) && plain_ring(size)) return 1;
  return 0;
}

}  // namespace

void wait_bios_ticks(int32_t ticks) {
  int32_t start = int32_t(pc::peek32(pc::kBdaTickCount));
  for (int n = 0; ticks_since(start) < ticks && n < TICK_WAIT_IDLES; ++n) pc::idle();
}


// --- conversions ---------------------------------------------------------------------------

uint16_t output_rate() { return sound_config.output_rate ? sound_config.output_rate : DEFAULT_OUTPUT_RATE; }

int claim_voice_slot() {
  uint32_t flags = pc::save_flags_cli();
  int slot = 0;
  while (slot < VOICE_SLOTS && voice_sample[slot]) ++slot;
  if (slot < VOICE_SLOTS) voice_sample[slot] = VOICE_FILLING;
  pc::restore_flags(flags);
  return slot < VOICE_SLOTS ? slot : -1;
}

int volume_index(int volume) {
  int v = std::clamp(volume, 0, 127);
  if (sound_config.output_16bit) return v < 64 ? (3 * v) >> 1 : 96 + ((v - 64) >> 1);
  return v < 64 ? v >> 1 : ((3 * v) >> 1) - 64;
}

int32_t ticks_since(int32_t t) {
  if (t == -1) return -1;
  int32_t now = int32_t(pc::peek32(pc::kBdaTickCount));
  return now >= t ? now - t : now + BIOS_TICKS_A_DAY - t;
}

uint32_t frames_to_ring_bytes(uint32_t frames) {
  if (sound_config.output_16bit) frames *= 2;
  if (out_stereo()) frames *= 2;
  return frames;
}

uint32_t source_to_ring_bytes(uint32_t bytes, int channels, int bits) {
  if (channels >= 2) bytes >>= 1;
  if (bits == 16) bytes >>= 1;
  return frames_to_ring_bytes(bytes);
}

uint32_t ring_to_source_bytes(uint32_t bytes, int channels, int bits) {
  if (sound_config.output_16bit) bytes >>= 1;
  if (out_stereo()) bytes >>= 1;
  if (channels >= 2) bytes <<= 1;
  if (bits == 16) bytes <<= 1;
  return bytes;
}

// --- the wave back end ----------------------------------------------------------------------

int wave_driver_open(const char* driver_directory) {
  SoundDriverConfig& c = sound_config;
  uint8_t windows = uint8_t(windows_enhanced_mode());
  // Windows 95 and later do the DMA translation themselves.
  if (windows >= 4 && windows != 0x80 && windows != 0xFF) c.no_vds = 1;
  wave_opened = 0;
  if (c.gus_present) return gus_wave_open();
  if (c.rap10) return rap10_driver_open();
  if (c.msnd_present) return msnd_wave_start();

  uint16_t version = install_sound_irq();
  if (!version) return 0;
  if (!ring_base) {
    if (!find_ring()) {
      remove_sound_irq();
      sound_free_resources();
      return 0;
    }
  } else if (ring_vds_locked) {
    vds_disable_translation(c.sb_dma);
    if (c.sb_dma16) vds_disable_translation(c.sb_dma16);
  }
  wave_opened = 1;
  fill_ring(c.output_16bit ? 0x00 : 0x80, ring_size);

  if (c.stereo_mode && (version >> 8) == 3) prime_output(ring_phys, PRO_PRIMING_BYTES, PRO_PRIMING_TICKS);
  if (c.soundscape) prime_output(0, SOUNDSCAPE_PRIMING_BYTES, SOUNDSCAPE_PRIMING_TICKS);

  rearm_transfer = 1;
  start_output(ring_phys, ring_size, output_rate(), c.stereo_mode ? 1 : 0);
  return 1;
}

void wave_driver_close() {
  if (sound_config.gus_present) gus_wave_close();
  if (!wave_opened) {
    unlock_driver_memory();
    return;
  }
  if (sound_config.rap10) {
    rap10_driver_close();
  } else if (sound_config.msnd_present) {
    msnd_wave_stop();
    // Without the music side nothing else closes the card.
    if (sound_config.midi_none) msnd_close();
  } else {
    remove_sound_irq();
  }
  if (ring_vds_locked) {
    vds_enable_translation(sound_config.sb_dma);
    if (sound_config.sb_dma16) vds_enable_translation(sound_config.sb_dma16);
  }
  wave_opened = 0;
}

void sound_free_resources() {
  load_effect_list(nullptr, nullptr);
  fm_banks_free();
  unlock_stack();
  release_song_buffer();
  release_dma_ring();
  gus_free_block();
  // Located once per start; given back here so that nothing stays locked at the end.
  release_dos_busy_flag();
}

// --- voices --------------------------------------------------------------------------------

uint16_t play_sample(uint32_t sample, uint32_t length, int volume, int note_offset, int pan, int channels, int bits,
                     int loop, int sample_flags) {
  if (!output_running || length < 4) return NO_VOICE;
  if (sound_config.gus_present)
    return gus_effect_play(sample, length, volume, pan, channels, bits, loop, 0, sample_flags);
  return start_voice_now(sample, length,
                         VoiceFormat{volume, note_offset, pan & 0xFF, channels, bits, loop, sample_flags});
}

uint16_t queue_sample(uint16_t handle, uint32_t sample, uint32_t length, int volume, int note_offset, int pan,
                      int channels, int bits, int loop, int sample_flags) {
  if (!output_running || length < 4) return NO_VOICE;
  if (sound_config.gus_present) {
    int old = slot_of(handle);
    if (old >= 0 && playing(old))
      return gus_effect_queue(old, sample, length, volume, pan, channels, bits, loop, sample_flags);
    return gus_effect_play(sample, length, volume, pan, channels, bits, loop, 0, sample_flags);
  }
  VoiceFormat f{volume, note_offset, pan & 0xFF, channels, bits, loop, sample_flags};
  // The periodic mixer must not move the mark while the place is worked out.
  uint32_t flags = pc::save_flags_cli();
  uint64_t end = 0;
  if (handle < VOICE_SLOTS << 8 && voice_generation[handle >> 8] == (handle & 0xFF)) {
    int old = handle >> 8;
    if (playing(old) && voice_state[old] == VOICE_EMU8000) {
      pc::restore_flags(flags);
      return NO_VOICE;
    }
    if (playing(old) && voice_state[old] == VOICE_MIXER) end = end_of(old);
    else if (!voice_sample[old]) end = voice_end_total[old];  // mixed to its end, maybe not yet heard
  }
  // The new sample's first frame goes right after the old one's last, unless
  // that has been played already: then it starts at once.
  int64_t earliest = earliest_start();
  int64_t ahead = end ? int64_t(end - mark_total) : -1;
  uint16_t voice;
  if (earliest < 0) {
    voice = NO_VOICE;
  } else if (ahead < earliest) {
    voice = start_voice_now(sample, length, f);
  } else if (ahead <= int64_t(ring_size)) {
    voice = start_voice_in(uint32_t(ahead), ring_size - uint32_t(ahead), 0, sample, length, f);
  } else {
    // Beyond a ring ahead: nothing to mix yet; the delay counts from the ring's far end.
    int32_t delay = int32_t(ring_to_source_bytes(uint32_t(ahead - ring_size), channels, bits));
    voice = start_voice_in(ring_size, 0, delay, sample, length, f);
  }
  pc::restore_flags(flags);
  return voice;
}

void stop_voice(uint16_t handle) {
  int slot = slot_of(handle);
  if (slot < 0) return;
  if (playing(slot) && voice_state[slot] == VOICE_EMU8000) awe_stop_voice(slot);
  if (sound_config.gus_present && playing(slot)) gus_slot_stop(slot);
  free_slot(slot);
  voice_end_total[slot] = 0;
}

void stop_all_voices() {
  if (sound_config.gus_present) gus_stop_all_streams();
  for (int slot = 0; slot < VOICE_SLOTS; ++slot) {
    if (voice_sample[slot]) stop_voice(handle_of(slot));
    voice_end_total[slot] = 0;
  }
  // Everything already mixed goes too.
  if (wave_opened && !sound_config.gus_present) fill_ring(sound_config.output_16bit || sound_config.rap10 ? 0x00 : 0x80,
                             sound_config.rap10 && sound_config.stereo_mode ? 2 * ring_size : ring_size);
}

void set_voice_volume(uint16_t handle, int volume) {
  int slot = slot_of(handle);
  if (slot < 0) return;
  if (playing(slot) && voice_state[slot] == VOICE_EMU8000) awe_voice_controller(slot, 7, volume);
  if (sound_config.gus_present) {
    if (playing(slot)) gus_slot_volume(slot, volume);
    voice_volume[slot] = uint8_t(std::clamp(volume, 0, 127));
    return;
  }
  voice_volume[slot] = uint8_t(volume_index(volume));
}

void set_voice_pan(uint16_t handle, int pan) {
  int slot = slot_of(handle);
  if (slot < 0) return;
  if (playing(slot) && voice_state[slot] == VOICE_EMU8000) awe_voice_controller(slot, 10, pan);
  if (sound_config.gus_present && playing(slot)) gus_slot_pan(slot, pan);
  voice_pan[slot] = uint8_t(pan);
}

int32_t voice_mixed_position(uint16_t handle) {
  int slot = slot_of(handle);
  if (slot < 0 || !playing(slot)) return -1;
  if (voice_state[slot] == VOICE_EMU8000) return awe_voice_position(slot);
  if (sound_config.gus_present) return gus_slot_mixed_position(slot);
  return std::max(voice_mixed[slot], 0) & ~3;
}

int32_t voice_played_position(uint16_t handle) {
  int slot = slot_of(handle);
  if (slot < 0) return -1;
  if (!playing(slot)) return 0;
  if (voice_state[slot] == VOICE_EMU8000) return awe_voice_position(slot);
  if (sound_config.gus_present) return gus_slot_played_position(slot);
  return voice_advance[slot] & ~3;
}

void mix_voices_to(uint32_t play_position) {
  if (play_position >= ring_size) return;
  for (int slot = 0; slot < VOICE_SLOTS; ++slot)
    if (playing(slot) && voice_state[slot] == VOICE_MIXER) continue_voice(slot, play_position);
}

void digital_engine_reset() {
  wave_opened = 0;
  for (int slot = 0; slot < VOICE_SLOTS; ++slot) {
    voice_sample[slot] = voice_length[slot] = voice_frontier[slot] = 0;
    voice_mixed[slot] = voice_advance[slot] = voice_frontier_offset[slot] = 0;
    voice_frontier_total[slot] = voice_end_total[slot] = 0;
    voice_volume[slot] = voice_pan[slot] = voice_loop[slot] = voice_state[slot] = voice_generation[slot] = 0;
    voice_unsigned[slot] = 0;
    voice_start_tick[slot] = voice_duration[slot] = 0;
    voice_note[slot] = voice_channels[slot] = voice_bits[slot] = 0;
  }
  mix_reentry = 0;
  mix_passes = 0;
  mark_total = 0;
}

}  // namespace sounddrv
