// The MOD kit's replayer: rows and ticks at speed and tempo, the common
// ProTracker effects, and the voice mixer.
#include "platform/kits/mod_replay.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/memory.h"

namespace modkit {

const int16_t kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                              428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                              214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

namespace {

constexpr uint32_t kMaxSample = 131072;  // the longest sample the format can hold
constexpr int64_t kPaulaClock = 3579364;

const uint8_t kVibratoSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                                  255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// Bytes of the PC's memory at a linear address, when all of them are there.
const int8_t* arena_bytes(uint32_t addr, uint32_t n) {
  // Gives null for a zero address or a range that runs past the PC's memory, so load leaves that
  // pattern or sample empty instead of reading outside the arena.
  if (addr == 0 || uint64_t(addr) + n > pc::memory_size()) return nullptr;
  return reinterpret_cast<const int8_t*>(pc::linear(addr));
}

int clamp_period(int p) { return std::clamp(p, 113, 856); }

}  // namespace

bool Replayer::load(const ModSong& song) {
  unload();
  int ch = song.channel_count;
  if (ch != 4 && ch != 6 && ch != 8) return false;
  int length = std::clamp<int>(song.song_length, 1, 128);
  std::memcpy(order_, song.order, 128);
  // Each channel takes 64 rows of 4-byte cells in a pattern, so 256 bytes per channel. For
  // example, 4 channels make a 1024-byte pattern.
  uint32_t pattern_bytes = uint32_t(ch) * 256;
  for (int i = 0; i < 128; ++i) {
    const int8_t* p = arena_bytes(song.patterns[i].addr(), pattern_bytes);
    if (p) patterns_[i].assign(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + pattern_bytes);
  }
  for (int k = 1; k < 32; ++k) {
    uint32_t start = song.sample_start[k].addr(), end = song.sample_loop_end[k].addr();
    uint32_t loop = song.sample_loop_start[k].addr();
    SongSample& s = samples_[k];
    s.volume = std::min<int>(song.sample_volume[k], 64);
    // A sample is kept only if its start lies below its loop end and it spans at most kMaxSample
    // bytes. Otherwise its slot holds no data, and trigger silences any note that uses it.
    if (!start || end <= start || end - start > kMaxSample) continue;
    const int8_t* d = arena_bytes(start, end - start);
    if (!d) continue;
    s.data.assign(d, d + (end - start));
    // A loop start outside the data becomes the data length, which the mixer reads as no loop.
    s.loop_start = (loop >= start && loop < end) ? loop - start : uint32_t(s.data.size());
  }
  channels_ = ch;
  length_ = length;
  speed_ = 6;
  tempo_ = 125;
  tick_ = 0;
  order_pos_ = row_ = 0;
  next_order_ = next_row_ = -1;
  tick_left_ = 0;
  // All eight channels are cleared, not just the song's, so stale targets, vibrato and cuts do not
  // carry into the new song.
  for (int c = 0; c < kModVoices; ++c) chan_[c] = Channel{};
  return true;
}

void Replayer::unload() {
  for (int c = 0; c < channels_; ++c) voices_[c].active = false;
  channels_ = 0;
  for (auto& p : patterns_) p.clear();
  for (auto& s : samples_) s = SongSample{};
}

void Replayer::silence() {
  for (Voice& v : voices_) v.active = false;
}

void Replayer::set_voice_pitch(int v, int period) {
  if (period <= 0) return;
  // The step is the 32.32 source advance per output frame: clock / (period * rate). For example,
  // period 428 at 11000 Hz gives 3579364 / 4708000, about 0.76 bytes per frame. A non-positive
  // period leaves the previous step.
  voices_[v].step = uint64_t((kPaulaClock << 32) / (int64_t(period) * rate_));
}

void Replayer::trigger(int c, uint32_t offset) {
  Channel& ch = chan_[c];
  Voice& v = voices_[c];
  const SongSample& s = samples_[ch.sample];
  // Within each group of four channels, the first and last pan left and the middle two pan right.
  v.pan = (c % 4 == 0 || c % 4 == 3) ? -1 : 1;
  if (s.data.empty() || offset >= s.data.size()) {
    v.active = false;
    return;
  }
  v.src = s.data.data();
  v.length = uint32_t(s.data.size());
  v.loop_start = s.loop_start;
  // The byte offset goes into the integer half of the 32.32 position.
  v.pos = uint64_t(offset) << 32;
  v.active = true;
}

void Replayer::start_row() {
  // The & 127 keeps an order entry within the 128 pattern slots. A pattern that failed to load is
  // empty, and its rows read as blank cells.
  const std::vector<uint8_t>& pat = patterns_[order_[order_pos_] & 127];
  for (int c = 0; c < channels_; ++c) {
    Channel& ch = chan_[c];
    uint8_t cell[4] = {};
    // Cell c of row r lies at (r * channels + c) * 4. For example, row 2, channel 1 of a 4-channel
    // pattern starts at byte 36.
    if (!pat.empty()) std::memcpy(cell, &pat[size_t(row_ * channels_ + c) * 4], 4);
    int note = cell[0], sample = cell[1] & 31, param = cell[2], cmd = cell[3] & 15;
    ch.command = cmd;
    ch.param = param;
    ch.cut_tick = -1;
    if (sample) {
      ch.sample = sample;
      ch.volume = samples_[sample].volume;
    }
    if (note >= 1 && note <= 36) {
      int period = kPeriods[note - 1];
      // Tone portamento (3) and its volume-slide form (5) only set the target, so the note slides
      // there instead of restarting the sample.
      if (cmd == 3 || cmd == 5) {
        ch.target = period;
      } else {
        ch.period = period;
        ch.vib_pos = 0;
        // Command 9 starts the sample at param * 256 bytes. For example, 0x10 starts at byte 4096.
        trigger(c, cmd == 9 ? uint32_t(param) << 8 : 0);
      }
    }
    switch (cmd) {
      case 3:
        if (param) ch.porta_speed = param;
        break;
      case 4:
        if (param & 0xF0) ch.vib_speed = param >> 4;
        if (param & 0x0F) ch.vib_depth = param & 0x0F;
        break;
      case 0xB:
        next_order_ = param;
        // A B and a D on the same row combine whichever channel comes first: B sets the order, and
        // D's row is kept, or row 0 is used if no D has set one.
        next_row_ = next_row_ < 0 ? 0 : next_row_;
        break;
      case 0xC: ch.volume = std::min(param, 64); break;
      case 0xD:
        if (next_order_ < 0) next_order_ = order_pos_ + 1;
        // D's parameter is read as two decimal digits. For example, 0x25 gives row 25, and the row
        // is capped at 63.
        next_row_ = std::min((param >> 4) * 10 + (param & 15), 63);
        break;
      case 0xE:
        switch (param >> 4) {
          case 1: ch.period = clamp_period(ch.period - (param & 15)); break;
          case 2: ch.period = clamp_period(ch.period + (param & 15)); break;
          case 0xA: ch.volume = std::min(ch.volume + (param & 15), 64); break;
          case 0xB: ch.volume = std::max(ch.volume - (param & 15), 0); break;
          case 0xC: ch.cut_tick = param & 15; break;
          default: break;
        }
        break;
      case 0xF:
        if (param == 0) break;
        // Values below 32 set ticks per row; 32 and above set the tempo. A value of 0 is ignored.
        if (param < 32) speed_ = param;
        else tempo_ = param;
        break;
      default: break;
    }
    // Volume and period reach the voice on every row, even one without a note, so C, E1, E2, EA
    // and EB take effect from tick 0.
    voices_[c].volume = ch.volume;
    set_voice_pitch(c, ch.period);
  }
}

void Replayer::effects_tick() {
  for (int c = 0; c < channels_; ++c) {
    Channel& ch = chan_[c];
    int p = ch.param, period = ch.period;
    // The lambdas write through `period`, the pitch played this tick. Only tone_porta also moves
    // the channel's own period; vibrato leaves it as it is.
    auto volume_slide = [&] {
      if (p >> 4) ch.volume = std::min(ch.volume + (p >> 4), 64);
      else ch.volume = std::max(ch.volume - (p & 15), 0);
    };
    auto tone_porta = [&] {
      if (!ch.target || !ch.period) return;
      if (ch.period < ch.target) ch.period = std::min(ch.period + ch.porta_speed, ch.target);
      else ch.period = std::max(ch.period - ch.porta_speed, ch.target);
      period = ch.period;
    };
    auto vibrato = [&] {
      // The table covers a half cycle, and bit 5 of the position picks the sign for the second
      // half. For example, depth 8 at the table's peak of 255 gives 255 * 8 / 128 = 15 periods.
      int d = kVibratoSine[ch.vib_pos & 31] * ch.vib_depth / 128;
      period = ch.period + ((ch.vib_pos & 32) ? -d : d);
      ch.vib_pos = (ch.vib_pos + ch.vib_speed) & 63;
    };
    switch (ch.command) {
      case 0:
        if (p && ch.period) {
          // Ticks cycle through base, +x and +y semitones. The current period maps to the first
          // table entry not above it, then moves that many entries toward higher pitch, capped at
          // the last. For example, 428 is index 12, and +4 gives 339.
          int semis = tick_ % 3 == 1 ? p >> 4 : tick_ % 3 == 2 ? p & 15 : 0;
          int idx = 0;
          while (idx < 35 && kPeriods[idx] > ch.period) ++idx;
          period = kPeriods[std::min(idx + semis, 35)];
        }
        break;
      // Slides change the channel's period itself, clamped to the table's range of 113 to 856.
      // Arpeggio and vibrato change only the pitch played this tick.
      case 1: period = ch.period = clamp_period(ch.period - p); break;
      case 2: period = ch.period = clamp_period(ch.period + p); break;
      case 3: tone_porta(); break;
      case 4: vibrato(); break;
      case 5:
        tone_porta();
        volume_slide();
        break;
      case 6:
        vibrato();
        volume_slide();
        break;
      case 0xA: volume_slide(); break;
      case 0xE:
        // Tick 0 never comes here, so ECx with x 0 does nothing.
        if (ch.cut_tick == tick_) ch.volume = 0;
        break;
      default: break;
    }
    voices_[c].volume = ch.volume;
    set_voice_pitch(c, period);
  }
}

void Replayer::tick() {
  // Tick 0 reads the row and later ticks run its effects. After `speed_` ticks either a pending
  // B/D jump is taken or the row advances, with each 64 rows moving to the next order entry.
  if (tick_ == 0) start_row();
  else effects_tick();
  if (++tick_ < speed_) return;
  tick_ = 0;
  if (next_order_ >= 0) {
    order_pos_ = next_order_;
    row_ = std::max(next_row_, 0);
    next_order_ = next_row_ = -1;
  } else if (++row_ >= 64) {
    row_ = 0;
    ++order_pos_;
  }
  // This also sends a B jump past the song's length back to the first order entry.
  if (order_pos_ >= length_) order_pos_ = 0;  // the song loops
}

void Replayer::play_sample(int voice, const int8_t* data, uint32_t length, int period, int volume) {
  if (voice < 0 || voice >= kModVoices || !data || length == 0 || period <= 0) return;
  Voice& v = voices_[voice];
  // The sample is copied into the voice's own buffer, capped at kMaxSample bytes, so the caller's
  // memory may change afterwards. A loop start equal to the length makes it play once.
  v.own.assign(data, data + std::min(length, kMaxSample));
  v.src = v.own.data();
  v.length = v.loop_start = uint32_t(v.own.size());
  v.pos = 0;
  v.volume = std::clamp(volume, 0, 64);
  v.pan = 0;
  v.active = true;
  set_voice_pitch(voice, period);
}

void Replayer::set_voice_volume(int voice, int volume) {
  if (voice < 0 || voice >= kModVoices) return;
  voices_[voice].volume = std::clamp(volume, 0, 64);
  // Song channels keep the new volume too; otherwise the next row or tick would push the old
  // channel volume back onto the voice.
  if (voice < channels_) chan_[voice].volume = voices_[voice].volume;
}

void Replayer::render(int16_t* out, int n) {
  for (int i = 0; i < n; ++i) {
    if (channels_ > 0) {
      // tick_left_ counts in units of 1/(2 * tempo) frame. Each tick adds rate * 5 and each frame
      // removes 2 * tempo. So a tick lasts rate * 5 / (2 * tempo) frames: 11000 * 5 / 250 = 220
      // frames at tempo 125, or 50 ticks a second.
      while (tick_left_ <= 0) {
        tick();
        tick_left_ += int64_t(rate_) * 5;
      }
      tick_left_ -= 2 * tempo_;
    }
    int32_t left = 0, right = 0;
    for (Voice& v : voices_) {
      if (!v.active) continue;
      // The nearest source byte is used, without interpolation.
      uint32_t at = uint32_t(v.pos >> 32);
      int32_t s = int32_t(v.src[at]) * v.volume;
      if (v.pan < 0) {
        // A panned voice weighs 3:1 and a centred one 2:2, so each voice adds 4 * s across both
        // sides. The sum is halved and clamped below.
        left += s * 3;
        right += s;
      } else if (v.pan > 0) {
        left += s;
        right += s * 3;
      } else {
        left += s * 2;
        right += s * 2;
      }
      v.pos += v.step;
      uint64_t end = uint64_t(v.length) << 32;
      if (v.pos >= end) {
        uint32_t loop_len = v.length - v.loop_start;
        // A one-shot voice (loop length 0) stops at its end. A looping voice steps back by the
        // loop length as many times as a large step needs.
        if (loop_len == 0) v.active = false;
        else while (v.pos >= end) v.pos -= uint64_t(loop_len) << 32;
      }
    }
    out[2 * i] = int16_t(std::clamp(left / 2, -32768, 32767));
    out[2 * i + 1] = int16_t(std::clamp(right / 2, -32768, 32767));
  }
}

}  // namespace modkit
