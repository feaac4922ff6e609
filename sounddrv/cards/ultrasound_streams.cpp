// The digital engine's effects on the UltraSound: each streamed through a
// voice (a pair for stereo) that loops over a staging block of DRAM whose
// halves are refilled on wave interrupts, queued effects continuing on the
// same voice, the engine's per-slot branches, the timer tick that starts
// queued effects, and the wave side's open and close over the board layer
// (ultrasound_board.cpp).
#include <algorithm>
#include <cstring>

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"
#include "sounddrv/cards/ultrasound.h"
#include "sounddrv/cards/ultrasound_board.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/output_levels.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/timer_service.h"

namespace sounddrv {

using namespace gf1;

// --- effect streaming ------------------------------------------------------------------------------

namespace {

constexpr uint32_t HALF = GUS_STAGING_BYTES / 2;
// Each staging block carries one guard sample past its end: the GF1
// interpolates towards the sample after the one it plays, which at the
// block's end must be the block's first.
constexpr uint32_t STAGING_GUARD = 32;
constexpr uint32_t HOST_BUFFERS = 0, BOUNCE_BUFFERS = GUS_HOST_BLOCK_BYTES / 2;
constexpr int32_t BIOS_TICKS_A_DAY = 1573040, FUTURE = 786520;
constexpr int32_t FRAMES_A_TICK = 1211;  // output frames of 22050 Hz in one BIOS tick
constexpr int STREAM_RATE = 22050;

enum StreamState : uint8_t { ST_IDLE, ST_PLAYING, ST_STOPPING, ST_WAITING };

struct Stream {
  uint8_t state;
  uint8_t data16, stereo, loop;
  int slot;                    // the digital engine's slot, -1 once the stream has ended for it
  int partner;                 // the right voice of a stereo pair, -1
  int block, block_right;      // staging blocks
  uint32_t sample, length;     // the source
  uint32_t next;               // source bytes delivered so far (within the sample)
  uint32_t half_len[2];        // bytes per voice in each half
  uint8_t half_last[2];
  uint8_t playing;             // the half the voice plays
  uint8_t fill_half;           // the half a DMA refill is filling
  uint16_t step;
  uint16_t volume;
  uint8_t pan;
  int download_flags;  // unsigned data have their sign bit turned on the way
} st[VOICES];

uint32_t stage_dram[GUS_STAGING_BLOCKS];
uint8_t stage_user[GUS_STAGING_BLOCKS];  // voice + 1 of the stream using it, 0 free
uint8_t stage_filling[GUS_STAGING_BLOCKS];

// The effect block (16384 bytes of locked DOS memory) and the slots' UltraSound fields.
uint32_t host_block = 0;
uint16_t host_selector = 0;
bool host_locked = false;
int8_t slot_voice[VOICE_SLOTS];
int32_t slot_start_tick[VOICE_SLOTS], slot_duration[VOICE_SLOTS], slot_delay[VOICE_SLOTS];
int8_t slot_leader[VOICE_SLOTS];
uint8_t slot_priority[VOICE_SLOTS];
bool tick_hooked = false;
int staging_locks = 0;

void clear_stream(int v) {
  st[v] = Stream{};
  st[v].slot = st[v].partner = st[v].block = st[v].block_right = -1;
}

uint32_t host_buffer(int block) { return host_block + HOST_BUFFERS + uint32_t(block) * GUS_STAGING_BYTES; }
uint32_t bounce_buffer(int block) { return host_block + BOUNCE_BUFFERS + uint32_t(block) * GUS_STAGING_BYTES; }

int bios_ticks() { return int32_t(pc::peek32(pc::kBdaTickCount)); }
int32_t duration_of(uint32_t length, int channels, int bits) {
  uint32_t frames = length;
  if (channels > 1) frames >>= 1;
  if (bits == 16) frames >>= 1;
  return int32_t(frames / FRAMES_A_TICK + 1);
}

// Voice addresses of a staging block's bytes.
uint32_t stage_address(const Stream& s, uint32_t dram, uint32_t offset) {
  return s.data16 ? address16(dram + offset) : dram + offset;
}
uint32_t unit(const Stream& s) { return s.data16 ? 2 : 1; }

int take_stage() {
  for (int b = 0; b < GUS_STAGING_BLOCKS; ++b)
    if (stage_dram[b] && !stage_filling[b] && !stage_user[b]) return b;
  return -1;
}

// The slot's follower that continues a stream of the same format, or -1.
int follower_of(int slot) {
  for (int f = 0; f < VOICE_SLOTS; ++f)
    if (voice_state[f] == VOICE_GUS_QUEUED && slot_leader[f] == slot && voice_sample[f] &&
        voice_sample[f] != VOICE_FILLING && voice_channels[f] == voice_channels[slot] && voice_bits[f] == voice_bits[slot] &&
        voice_unsigned[f] == voice_unsigned[slot])
      return f;
  return -1;
}

// The stream's data routine: the next piece, at most half a block a voice.
// A mono piece that lies whole in the sample is taken from there; otherwise the
// end of one source and the start of the next are joined in the block's bounce
// buffer (a stereo piece split there, left then right). Returns the bytes a
// voice, with *host the (left) data's address; *last when no more will come.
uint32_t next_piece(int v, uint32_t* host, bool* last) {
  Stream& s = st[v];
  uint32_t frame = (s.stereo ? 2u : 1u) * unit(s);
  uint32_t want = HALF * (s.stereo ? 2 : 1);  // source bytes
  *last = false;
  if (s.slot < 0) return 0;
  uint32_t left = s.length - std::min(s.next, s.length);
  if (!s.stereo && left >= want) {
    *host = s.sample + s.next;
    s.next += want;
    if (s.next >= s.length && !s.loop && follower_of(s.slot) < 0) *last = true;
    return want;
  }
  // Gathered in the block's bounce buffer: the end of one source and the start of the next.
  uint8_t gathered[2 * HALF];
  uint32_t got = 0;
  while (got < want) {
    if (s.next >= s.length) {
      if (s.loop) {
        s.next = 0;
      } else {
        int f = follower_of(s.slot);
        if (f < 0) break;
        // The queued effect continues on this voice.
        voice_state[f] = VOICE_GUS_PLAYING;
        slot_voice[f] = int8_t(v);
        slot_start_tick[f] = bios_ticks();
        s.slot = f;
        s.sample = voice_sample[f];
        s.length = voice_length[f];
        s.loop = voice_loop[f];
        s.next = 0;
      }
      if (!s.length) break;
    }
    uint32_t n = std::min(want - got, s.length - s.next);
    n -= n % frame;
    if (!n) break;
    std::memcpy(gathered + got, pc::linear(s.sample + s.next), n);
    got += n;
    s.next += n;
  }
  if (got < want && !s.loop) *last = true;
  uint32_t per_voice = s.stereo ? got / 2 : got;
  uint8_t* out = pc::linear(bounce_buffer(s.block));
  if (!s.stereo) {
    std::memcpy(out, gathered, got);
  } else {
    // Left samples to the first half of the bounce buffer, right to the second.
    uint32_t u = unit(s);
    for (uint32_t i = 0, k = 0; i + 2 * u <= got; i += 2 * u, k += u) {
      std::memcpy(out + k, gathered + i, u);
      std::memcpy(out + HALF + k, gathered + i + u, u);
    }
  }
  *host = bounce_buffer(s.block);
  if (s.next >= s.length && !s.loop && follower_of(s.slot) < 0) *last = true;
  return per_voice;
}

void write_guard(int v) {
  Stream& s = st[v];
  for (int side = 0; side < (s.stereo ? 2 : 1); ++side) {
    uint32_t dram = stage_dram[side ? s.block_right : s.block];
    for (uint32_t i = 0; i < unit(s); ++i) gus_poke(dram + GUS_STAGING_BYTES + i, gus_peek(dram + i));
  }
}

// Puts a piece into half `h` of the stream's block(s); DMA for a mono stream
// when it is free. Returns 1 when the data are in place now.
int put_piece(int v, int h, uint32_t host, uint32_t bytes) {
  Stream& s = st[v];
  uint32_t offset = uint32_t(h) * HALF;
  if (!s.stereo && !xfer.busy && host + bytes <= ISA_DMA_LIMIT) {
    gus_download(host, bytes, stage_dram[s.block] + offset, s.download_flags, 1);
    if (xfer.busy) {
      xfer.owner = v + 1;
      s.fill_half = uint8_t(h);
      stage_filling[s.block] = 1;
      return 0;
    }
  } else {
    gus_download(host, bytes, stage_dram[s.block] + offset, s.download_flags, 0);
    if (s.stereo) gus_download(host + HALF, bytes, stage_dram[s.block_right] + offset, s.download_flags, 0);
  }
  if (h == 0) write_guard(v);
  return 1;
}

// Where the voice stops: the last sample of the data in half `h`.
void program_final_end(int v, int h) {
  Stream& s = st[v];
  uint32_t n = std::max<uint32_t>(s.half_len[h] / unit(s), 1);
  for (int side = 0; side < (s.stereo ? 2 : 1); ++side) {
    int voice = side ? s.partner : v;
    uint32_t dram = stage_dram[side ? s.block_right : s.block];
    select_voice(voice);
    set_address(R_END_HIGH, stage_address(s, dram, uint32_t(h) * HALF) + n - 1);
    set8(R_VOLUME_CONTROL, uint8_t(get8(R_VOLUME_CONTROL) & 0x7F & ~C_ROLL_OVER));
    set8(R_VOICE_CONTROL, uint8_t((s.data16 ? C_DATA16 : 0) | (side ? 0 : C_IRQ)));
  }
  s.state = ST_STOPPING;
}

// The interrupt at the next half boundary: at the middle (rolling over) or at
// the block's end (looping back to its start).
void program_boundary(int v, int h) {
  Stream& s = st[v];
  for (int side = 0; side < (s.stereo ? 2 : 1); ++side) {
    int voice = side ? s.partner : v;
    uint32_t dram = stage_dram[side ? s.block_right : s.block];
    select_voice(voice);
    set_address(R_END_HIGH, stage_address(s, dram, h == 0 ? HALF : GUS_STAGING_BYTES));
    // Rolling over at the middle; a volume ramp under way goes on.
    uint8_t control = uint8_t(get8(R_VOLUME_CONTROL) & 0x7F & ~C_ROLL_OVER);
    set8(R_VOLUME_CONTROL, uint8_t(control | (h == 0 ? C_ROLL_OVER : 0)));
  }
}

void start_stream_voice(int v) {
  Stream& s = st[v];
  for (int side = 0; side < (s.stereo ? 2 : 1); ++side) {
    int voice = side ? s.partner : v;
    uint32_t dram = stage_dram[side ? s.block_right : s.block];
    select_voice(voice);
    set8_twice(R_VOICE_CONTROL, C_HALT);
    set8_twice(R_VOLUME_CONTROL, C_HALT);
    set16(R_FREQUENCY, uint16_t(s.step * 2));
    set8(R_PAN, s.stereo ? (side ? 15 : 0) : s.pan);
    // A stopped voice still sounds its sample: the address first, then the volume.
    set_address(R_ADDRESS_HIGH, stage_address(s, dram, 0));
    set_address(R_START_HIGH, stage_address(s, dram, 0));
    set16(R_VOLUME, uint16_t(s.volume << 4));  // bits 4-15
  }
  s.playing = 0;
  s.state = ST_PLAYING;
  if (s.half_last[0]) program_final_end(v, 0);
  else program_boundary(v, 0);
  // Both voices of a pair start together.
  for (int side = 0; side < (s.stereo ? 2 : 1); ++side) {
    select_voice(side ? s.partner : v);
    uint8_t control = uint8_t((s.data16 ? C_DATA16 : 0) | (s.half_last[0] ? 0 : C_LOOP) | (side ? 0 : C_IRQ));
    set8(R_VOICE_CONTROL, control);
  }
}

void release_stream(int v) {
  Stream& s = st[v];
  for (int side = 0; side < (s.stereo ? 2 : 1); ++side) {
    int voice = side ? s.partner : v;
    if (voice < 0) continue;
    select_voice(voice);
    // Stopped where it is, and ramped towards silence.
    set8_twice(R_VOICE_CONTROL, C_HALT);
    set8_twice(R_VOLUME_CONTROL, C_HALT);
    set8(R_RAMP_START, VOLUME_FLOOR);
    set8(R_RAMP_RATE, 0x3F);
    set8_twice(R_VOLUME_CONTROL, C_BACKWARD);
    gus_free_voice(voice);
  }
  for (int b : {s.block, s.stereo ? s.block_right : -1})
    if (b >= 0) {
      stage_user[b] = 0;
      stage_filling[b] = 0;
    }
  if (s.partner >= 0) clear_stream(s.partner);
  clear_stream(v);
}

// The stream's DMA-completion routine: the data of a refill (or of the start) are in place.
int stream_dma_done(int playback) {
  if (!playback || xfer.busy || !xfer.owner) return 0;
  int v = xfer.owner - 1;
  xfer.owner = 0;
  Stream& s = st[v];
  if (s.state == ST_IDLE) return 1;
  stage_filling[s.block] = 0;
  if (s.fill_half == 0) write_guard(v);
  if (s.state == ST_WAITING) start_stream_voice(v);
  return 1;
}

// The stream's wave routine: a half boundary passed, or the data's end.
int stream_wave_done(int v) {
  if (v >= VOICES || st[v].state == ST_IDLE || st[v].partner == -2) return 0;
  Stream& s = st[v];
  if (s.state == ST_STOPPING) {
    release_stream(v);
    return 1;
  }
  if (s.state != ST_PLAYING) return 1;
  int done = s.playing, cur = 1 - done;
  s.playing = uint8_t(cur);
  if (s.half_last[cur]) {
    program_final_end(v, cur);
    return 1;
  }
  uint32_t host = 0;
  bool last = false;
  uint32_t bytes = next_piece(v, &host, &last);
  s.half_len[done] = bytes;
  s.half_last[done] = bytes ? last : 0;
  if (!bytes) {
    program_final_end(v, cur);
    return 1;
  }
  put_piece(v, done, host, bytes);
  program_boundary(v, cur);
  return 1;
}

}  // namespace

int gf1::streams_init() {
  for (int v = 0; v < VOICES; ++v) clear_stream(v);
  int r = gus_install_routine(GUS_DMA_SLOT, stream_dma_done);
  if (!r) r = gus_install_routine(GUS_WAVE_SLOT, stream_wave_done);
  return r;
}

namespace {

// A stream on a new voice (a pair for stereo) for an engine slot: the voice, or -1.
int stream_start(int slot, uint32_t sample, uint32_t length, int volume, int pan, int channels, int bits, int loop,
                 bool is_unsigned) {
  length &= ~3u;
  if (length < 4) return -1;
  bool stereo = channels > 1;
  gus_enter();
  int block = take_stage(), right = -1;
  if (block >= 0 && stereo) {
    stage_user[block] = 0xFF;  // held while the second is chosen
    right = take_stage();
    stage_user[block] = 0;
  }
  int v = block >= 0 && (!stereo || right >= 0) ? gus_alloc_voice(0, nullptr) : -1;
  int partner = v >= 0 && stereo ? gus_alloc_voice(0, nullptr) : -1;
  if (v < 0 || (stereo && partner < 0)) {
    if (v >= 0) gus_free_voice(v);
    gus_leave();
    return -1;
  }
  Stream& s = st[v];
  s = Stream{};
  s.state = ST_WAITING;
  s.data16 = bits == 16 && sound_config.output_16bit;
  s.download_flags = is_unsigned ? GUS_INVERT | (s.data16 ? GUS_DATA16 : 0) : 0;
  s.stereo = stereo;
  s.loop = uint8_t(loop ? 1 : 0);
  s.slot = slot;
  s.partner = partner;
  s.block = block;
  s.block_right = right;
  s.sample = sample;
  s.length = length;
  uint32_t rate = uint32_t(gus_board.rate);
  s.step = uint16_t((STREAM_RATE * 512 + rate / 2) / rate);
  int level = (volume * output_levels[1] * 2500 >> 14) + 1595;
  s.volume = uint16_t(std::clamp(level & 0xFF0, 0x50, 0xFB0));  // 12-bit
  s.pan = uint8_t((pan >> 3) & 15);
  if (partner >= 0) {
    clear_stream(partner);
    st[partner].partner = -2;  // the right half of a pair: its events are its leader's
    st[partner].state = ST_PLAYING;
  }
  stage_user[block] = uint8_t(v + 1);
  if (right >= 0) stage_user[right] = uint8_t(v + 1);
  // The first data: both halves, through the block's host buffer (a pair's
  // straight from the bounce buffer, by programmed I/O).
  uint8_t* buffer = pc::linear(host_buffer(block));
  for (int h = 0; h < 2; ++h) {
    if (h == 1 && s.half_last[0]) break;
    uint32_t host = 0;
    bool last = false;
    uint32_t bytes = next_piece(v, &host, &last);
    if (!bytes) {
      s.half_last[0] = 1;
      break;
    }
    s.half_len[h] = bytes;
    s.half_last[h] = last;
    if (stereo) {
      gus_download(host, bytes, stage_dram[block] + uint32_t(h) * HALF, s.download_flags, 0);
      gus_download(host + HALF, bytes, stage_dram[right] + uint32_t(h) * HALF, s.download_flags, 0);
    } else {
      std::memcpy(buffer + h * HALF, pc::linear(host), bytes);
    }
  }
  if (!s.half_len[0]) {
    release_stream(v);
    gus_leave();
    return -1;
  }
  uint32_t first = s.half_len[0] + (s.half_last[0] ? 0 : s.half_len[1]);
  int started = 1;
  if (!stereo) {
    s.fill_half = 0;
    started = put_piece(v, 0, host_buffer(block), first);
  } else {
    write_guard(v);
  }
  if (started) start_stream_voice(v);
  gus_leave();
  return v;
}

}  // namespace

void gus_stream_stop(int v) {
  if (v < 0 || v >= VOICES || st[v].state == ST_IDLE || st[v].partner == -2) return;
  gus_enter();
  if (xfer.owner == v + 1) dma_abort();
  release_stream(v);
  gus_leave();
}

void gus_stream_volume(int v, int volume) {
  if (v < 0 || v >= VOICES) return;
  gus_enter();
  select_voice(v);
  set8_twice(R_VOLUME_CONTROL, C_HALT);
  int current = (get16(R_VOLUME) >> 4) & 0xFF0;
  set8(R_RAMP_RATE, 0x3F);
  int t = std::max(volume & 0xFF0, 0x50);
  if (t > 0xFBF) t = 0xFB0;
  // A stream still waiting for its first data starts at this volume.
  st[v].volume = uint16_t(t);
  uint8_t control = get8(R_VOLUME_CONTROL) & uint8_t(C_ROLL_OVER | C_BACKWARD);
  if (current > t) {
    set8(R_RAMP_START, uint8_t(t >> 4));
    set8(R_RAMP_END, VOLUME_TOP);
    control |= C_BACKWARD;
  } else if (current < t) {
    set8(R_RAMP_START, VOLUME_FLOOR);
    set8(R_RAMP_END, uint8_t(t >> 4));
    control &= uint8_t(~C_BACKWARD);
  }
  set8_twice(R_VOLUME_CONTROL, control);
  gus_leave();
}

void gus_stream_pan(int v, int pan) {
  if (v < 0 || v >= VOICES) return;
  gus_enter();
  select_voice(v);
  st[v].pan = uint8_t(pan & 15);
  set8(R_PAN, uint8_t(pan & 15));
  gus_leave();
}

// --- the digital engine's effects ---------------------------------------------------------------------

namespace {

uint16_t slot_handle(int slot) { return uint16_t(slot << 8 | voice_generation[slot]); }

// The card voice streaming an engine slot's effect now, or -1.
int streaming_voice(int slot) {
  int v = slot_voice[slot];
  return v >= 0 && st[v].state != ST_IDLE && st[v].slot == slot ? v : -1;
}

void slot_free(int slot) {
  voice_sample[slot] = 0;
  voice_state[slot] = 0;
  slot_voice[slot] = -1;
  slot_leader[slot] = -1;
}

// What an effect in `slot` plays and for how long, for its stream to read
// when it starts.
void fill_effect(int slot, uint32_t length, int volume, int pan, int channels, int bits, int loop, int flags) {
  length &= ~3u;
  voice_length[slot] = length;
  voice_volume[slot] = uint8_t(std::clamp(volume, 0, 127));
  voice_pan[slot] = uint8_t(pan);
  voice_channels[slot] = channels;
  voice_bits[slot] = bits;
  voice_loop[slot] = uint8_t(loop ? 1 : 0);
  voice_unsigned[slot] = uint8_t(flags & SAMPLE_UNSIGNED ? 1 : 0);
  voice_note[slot] = 64;
  slot_duration[slot] = duration_of(length, channels, bits);
  slot_delay[slot] = 0;
}

// Starts the stream of a slot that holds its effect; false when no staging block or voice was free.
bool slot_start(int slot) {
  int v = stream_start(slot, voice_sample[slot], voice_length[slot], voice_volume[slot], voice_pan[slot],
                       voice_channels[slot], voice_bits[slot], voice_loop[slot], voice_unsigned[slot]);
  if (v < 0) return false;
  slot_voice[slot] = int8_t(v);
  voice_state[slot] = VOICE_GUS_PLAYING;
  slot_start_tick[slot] = bios_ticks();
  return true;
}

}  // namespace

uint16_t gus_effect_play(uint32_t sample, uint32_t length, int volume, int pan, int channels, int bits, int loop,
                         int priority, int flags) {
  uint32_t interrupts = pc::save_flags_cli();
  // Slots whose stream has ended are given back first; queued slots wait.
  for (int slot = 0; slot < VOICE_SLOTS; ++slot)
    if (voice_state[slot] == VOICE_GUS_PLAYING && slot_voice[slot] >= 0 && voice_sample[slot] != VOICE_FILLING &&
        streaming_voice(slot) < 0)
      slot_free(slot);
  int slot = claim_voice_slot();
  pc::restore_flags(interrupts);
  if (slot < 0) return NO_VOICE;

  fill_effect(slot, length, volume, pan, channels, bits, loop, flags);
  slot_priority[slot] = uint8_t(priority);
  slot_leader[slot] = -1;
  ++voice_generation[slot];
  voice_sample[slot] = sample;  // the stream reads it
  if (voice_length[slot] < 4 || !slot_start(slot)) {
    slot_free(slot);
    return NO_VOICE;
  }
  return slot_handle(slot);
}

uint16_t gus_effect_queue(int old, uint32_t sample, uint32_t length, int volume, int pan, int channels, int bits,
                          int loop, int flags) {
  uint32_t interrupts = pc::save_flags_cli();
  int slot = claim_voice_slot();
  if (slot < 0) {
    pc::restore_flags(interrupts);
    return NO_VOICE;
  }
  // It follows the old effect: it starts when that one's time is up, or
  // earlier on the same voice when the stream runs out of data.
  int32_t end = slot_start_tick[old] + slot_duration[old];
  if (end >= BIOS_TICKS_A_DAY) end -= BIOS_TICKS_A_DAY;
  fill_effect(slot, length, volume, pan, channels, bits, loop, flags);
  slot_start_tick[slot] = end;
  slot_leader[slot] = int8_t(old);
  slot_voice[slot] = -1;
  ++voice_generation[slot];
  voice_state[slot] = VOICE_GUS_QUEUED;
  voice_sample[slot] = sample;
  pc::restore_flags(interrupts);
  return slot_handle(slot);
}

void gus_effect_service() {
  if (!(gus_board.flags & F_OPEN)) return;
  for (int slot = 0; slot < VOICE_SLOTS; ++slot) {
    if (voice_state[slot] != VOICE_GUS_QUEUED || !voice_sample[slot] || voice_sample[slot] == VOICE_FILLING) continue;
    int32_t since = ticks_since(slot_start_tick[slot]);
    if (since < slot_delay[slot] || since >= FUTURE) continue;
    if (!slot_start(slot)) slot_free(slot);
  }
}

void gus_slot_stop(int slot) {
  if (slot < 0 || slot >= VOICE_SLOTS) return;
  uint32_t flags = pc::save_flags_cli();
  int v = streaming_voice(slot);
  if (v >= 0) gus_stream_stop(v);
  slot_voice[slot] = -1;
  slot_leader[slot] = -1;
  pc::restore_flags(flags);
}

void gus_stop_all_streams() {
  for (int v = 0; v < VOICES; ++v)
    if (st[v].state != ST_IDLE && st[v].partner != -2) gus_stream_stop(v);
}

int gus_slot_voice(int slot) { return slot >= 0 && slot < VOICE_SLOTS ? streaming_voice(slot) : -1; }

void gus_slot_volume(int slot, int volume) {
  int v = gus_slot_voice(slot);
  if (v < 0) return;
  int level = (std::clamp(volume, 0, 127) * output_levels[1] * 2500 >> 14) + 1595;
  gus_stream_volume(v, level);
  // Both sides of a stereo effect, or its balance would shift.
  if (st[v].stereo) gus_stream_volume(st[v].partner, level);
}

void gus_slot_pan(int slot, int pan) {
  int v = gus_slot_voice(slot);
  // A stereo effect keeps its sides hard left and right.
  if (v >= 0 && !st[v].stereo) gus_stream_pan(v, (pan >> 3) & 15);
}

namespace {
// The stream's position in the sample: the source bytes delivered so far.
int32_t stream_position(int slot) {
  int v = gus_slot_voice(slot);
  return v < 0 ? -1 : int32_t(st[v].next);
}
}  // namespace

int32_t gus_slot_mixed_position(int slot) {
  int32_t p = stream_position(slot);
  if (p < 0) return -1;
  return std::max<int32_t>(p - int32_t(GUS_STAGING_BYTES), 0) & ~3;
}

int32_t gus_slot_played_position(int slot) {
  int32_t p = stream_position(slot);
  if (p < 0) return -1;
  if (p > int32_t(GUS_STAGING_BYTES) - 1) return (p - int32_t(GUS_STAGING_BYTES)) & ~3;
  if (voice_loop[slot]) return std::max<int32_t>(int32_t(voice_length[slot]) + p - int32_t(GUS_STAGING_BYTES), 0) & ~3;
  return 0;
}

// --- the timer tick, staging, open and close ---------------------------------------------------------

namespace {
constexpr uint32_t INTERRUPT_CODE_SIZE = 14336;  // the voice layer to the streaming layer
constexpr uint32_t GUS_DATA_SIZE = 6144;
constexpr uint32_t ENTRIES_SIZE = 64;            // the entries and their saved stack pointers
constexpr uint32_t BIOS_TICK_COUNTS = 0x10000;

struct LockRegion {
  uint32_t address, size;
};
uint32_t code_region() { return pc::dpmi_named_region("UltraSound interrupt code", INTERRUPT_CODE_SIZE); }
uint32_t data_region() { return pc::dpmi_named_region("UltraSound data", GUS_DATA_SIZE); }
uint32_t entries_region() { return pc::dpmi_named_region("UltraSound entries", ENTRIES_SIZE); }

void tick_service() {
  if (++tick_nesting == 1) gus_effect_service();  // on the second private stack
  --tick_nesting;
}

}  // namespace

void gf1::unlock_staging() {
  const LockRegion regions[4] = {{code_region(), INTERRUPT_CODE_SIZE},
                                 {data_region(), GUS_DATA_SIZE},
                                 {entries_region(), ENTRIES_SIZE},
                                 {gus_stacks.addr(), sizeof(GusStacks)}};
  for (int i = staging_locks - 1; i >= 0; --i) unlock_region(regions[i].address, regions[i].size);
  staging_locks = 0;
}

void gf1::free_staging() {
  for (int b = 0; b < GUS_STAGING_BLOCKS; ++b) {
    if (stage_dram[b] && (gus_board.flags & F_OPEN)) gus_dram_free(stage_dram[b]);
    stage_dram[b] = 0;
    stage_user[b] = stage_filling[b] = 0;
  }
}

void gus_user_tick_isr() {
  pc::sti();
  if (!driver_timer_active && !timer_tick_increment) {
    elapsed_counts_a += BIOS_TICK_COUNTS;
    elapsed_counts_b += BIOS_TICK_COUNTS;
  }
  tick_service();
  if (saved_int1c) pc::call_vector(saved_int1c);
}

void gus_timer_chain() { tick_service(); }

void gus_hook_user_tick() {
  if (external_timer_divisor || tick_hooked) return;
  saved_int1c = crt::_dos_getvect(0x1C);
  crt::_dos_setvect(0x1C, pc::register_handler(gus_user_tick_isr, "gus_user_tick_isr"));
  tick_hooked = true;
}

void gus_unhook_user_tick() {
  if (!tick_hooked) return;
  crt::_dos_setvect(0x1C, saved_int1c);
  saved_int1c = pc::FarPtr();
  tick_hooked = false;
}

int gus_open_staging() {
  if (!(gus_board.flags & F_OPEN)) return 0;
  if (!staging_locks) {
    const LockRegion regions[4] = {{code_region(), INTERRUPT_CODE_SIZE},
                                   {data_region(), GUS_DATA_SIZE},
                                   {entries_region(), ENTRIES_SIZE},
                                   {gus_stacks.addr(), sizeof(GusStacks)}};
    for (const LockRegion& r : regions) {
      if (!lock_region(r.address, r.size)) {
        unlock_staging();
        return 0;
      }
      ++staging_locks;
    }
  }
  for (int b = 0; b < GUS_STAGING_BLOCKS; ++b)
    if (!stage_dram[b]) stage_dram[b] = gus_dram_alloc(GUS_STAGING_BYTES + STAGING_GUARD);
  return 1;
}

int gus_staging_ready() {
  int n = 0;
  for (uint32_t d : stage_dram) n += d != 0;
  return n;
}

int gus_wave_open() {
  if (!host_block) {
    uint32_t block = lowmem_alloc(GUS_HOST_BLOCK_BYTES, &host_selector);
    if (!block) return 0;
    if (!lock_region(block, GUS_HOST_BLOCK_BYTES)) {
      lowmem_free(host_selector);
      return 0;
    }
    host_block = block;
    host_locked = true;
  }
  const SoundDriverConfig& c = sound_config;
  if (!gus_midi_open(c.ultramid, c.ultrasnd, c.ultradir) || !gus_open_staging()) {
    gus_free_block();
    return 0;
  }
  gus_hook_user_tick();
  output_running = 1;
  return 1;
}

void gus_wave_close() {
  gus_unhook_user_tick();
  output_running = 0;
}

void gus_free_block() {
  if (!host_block) return;
  if (host_locked) unlock_region(host_block, GUS_HOST_BLOCK_BYTES);
  lowmem_free(host_selector);
  host_block = 0;
  host_locked = false;
}

void gf1::streams_reset() {
  for (int v = 0; v < VOICES; ++v) clear_stream(v);
  std::memset(stage_dram, 0, sizeof stage_dram);
  std::memset(stage_user, 0, sizeof stage_user);
  std::memset(stage_filling, 0, sizeof stage_filling);
  host_block = 0;
  host_locked = false;
  for (int slot = 0; slot < VOICE_SLOTS; ++slot) slot_voice[slot] = slot_leader[slot] = -1;
  tick_hooked = false;
  staging_locks = 0;
}

}  // namespace sounddrv
