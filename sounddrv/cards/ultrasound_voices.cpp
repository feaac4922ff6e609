// The UltraSound's MIDI voices: the allocation table with its stealing by
// priority, notes played from the loaded GF1 patches with their volume
// envelopes walked on ramp interrupts, vibrato and tremolo from GF1 timer 2,
// the controllers, pitch bend and programs. Everything runs inside the board
// layer's critical section (ultrasound_board.cpp).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "sounddrv/cards/ultrasound.h"
#include "sounddrv/cards/ultrasound_board.h"

namespace sounddrv {

using namespace gf1;

// --- voices -------------------------------------------------------------------------------------------

namespace {

// Hands out the board's voices and plays MIDI notes on them. gus_midi_message and
// gus_master_volume take the board layer's critical section and dispatch to the note, controller,
// bend and program handlers. note_on takes one voice per patch layer from the allocation table,
// naming stop_note as the routine that silences the note if the voice is later taken. Each voice
// starts on a ramp that raises an interrupt at its end. midi_ramp_done then walks the envelope,
// and midi_wave_done ends voices that play their sample to its end. Vibrato is moved by
// gus_lfo_tick_now on GF1 timer 2, which runs only while lfo_users is above zero.
uint32_t alloc_mask = 0;
// alloc_order holds the allocation's sequence number, so a lower value means an older voice.
// alloc_priority at 0 means the voice is never taken from its owner.
uint32_t alloc_order[VOICES], alloc_priority[VOICES];
GusStopRoutine alloc_stop[VOICES];
// Grows by one on each allocation and restarts only in alloc_table_clear and voices_reset.
uint32_t order_counter = 0;

}  // namespace

void gf1::alloc_table_clear() {
  alloc_mask = 0;
  order_counter = 0;
  for (int v = 0; v < VOICES; ++v) alloc_order[v] = alloc_priority[v] = 0, alloc_stop[v] = nullptr;
}

// Takes the lowest free voice below min(board voices, VOICES). If none is free, it takes the most
// stealable voice and runs that voice's stop routine before reassigning it. Example: priorities 1,
// 33, 33 with orders 5, 9, 7 choose voice 2. Returns -1 only when every voice is held at priority
// 0.
int gus_alloc_voice(int priority, GusStopRoutine stop) {
  // Interrupts stay off while the table changes, because the ramp and wave routines free voices
  // through gus_free_voice.
  uint32_t flags = pc::save_flags_cli();
  int voices = std::min(gus_board.voices, VOICES), chosen = -1;
  for (int v = 0; v < voices && chosen < 0; ++v)
    if (!(alloc_mask & (1u << v))) chosen = v;
  if (chosen < 0) {
    // The highest priority goes first, the oldest among equals; priority 0 never.
    for (int v = 0; v < voices; ++v) {
      if (alloc_priority[v] < 1) continue;
      if (chosen < 0 || alloc_priority[v] > alloc_priority[chosen] ||
          (alloc_priority[v] == alloc_priority[chosen] && alloc_order[v] < alloc_order[chosen]))
        chosen = v;
    }
    if (chosen >= 0 && alloc_stop[chosen]) alloc_stop[chosen](chosen);
  }
  if (chosen >= 0) {
    alloc_mask |= 1u << chosen;
    alloc_priority[chosen] = uint32_t(priority);
    alloc_order[chosen] = ++order_counter;
    alloc_stop[chosen] = stop;
  }
  pc::restore_flags(flags);
  return chosen;
}

// Out-of-range voices are ignored. alloc_order is left as it is, since the next allocation
// overwrites it.
void gus_free_voice(int v) {
  if (v < 0 || v >= VOICES) return;
  uint32_t flags = pc::save_flags_cli();
  alloc_mask &= ~(1u << v);
  alloc_priority[v] = 0;
  alloc_stop[v] = nullptr;
  pc::restore_flags(flags);
}

uint32_t gus_voice_priority(int v) { return v >= 0 && v < VOICES ? alloc_priority[v] : 0; }
bool gus_voice_allocated(int v) { return v >= 0 && v < VOICES && (alloc_mask & (1u << v)); }

// --- MIDI ----------------------------------------------------------------------------------------------

namespace {

// PLAYING is set when a note starts. HELD is set while parked at the sustain point. RELEASING is
// set after release. STOPPING is set once the voice is meant to end, either through its wave
// interrupt or through a quick ramp.
constexpr uint8_t V_PLAYING = 1, V_HELD = 2, V_RELEASING = 4, V_STOPPING = 8;
// The channel index whose keys choose patches from the second half of gus_patch_map, and which
// ignores program changes.
constexpr int DRUMS = 9;
constexpr int LFO_COUNT = 187;  // timer 2: 69 x 320 us, about 45.3 ticks a second
// Entry i is 1024 times the frequency ratio of i semitones, as semitones() uses it.
constexpr int SEMITONE_FACTOR[12] = {1024, 1085, 1149, 1218, 1290, 1367, 1448, 1534, 1625, 1722, 1825, 1933};

struct MidiVoice {
  // The address of the WaveRecord in use. stop_voices_of_patch compares it against each patch's
  // record ranges.
  uint32_t wave;  // the wave record played, 0 for none
  uint8_t flags;
  uint8_t pedal_held;  // a note-off came under the sustain pedal
  // step is the unbent frequency step of the key. bent is that step after the channel's bend.
  // Writes send twice the step to R_FREQUENCY.
  uint16_t step, bent;
  // Copies of the last values written to the voice and volume control registers. play_to_end and
  // all_notes_off rebuild them, and midi_ramp_done tests the IRQ bit.
  uint8_t voice_control, volume_control;
  // The envelope point 0..5 whose ramp is running.
  uint8_t point;
  uint8_t velocity;
  // The output of note_volume, which scales every envelope offset of the note.
  uint16_t volume;
  uint8_t ramp_end_value;
  int8_t channel;
  uint8_t key;
  uint8_t sounding;  // the key still names this note (cleared at its release)
  // The voices started for the same note, with -1 for unused slots. stop_note ends them together.
  int8_t note_voices[4];
  // Vibrato from the LFO: its amplitude, quarter period in ticks, count, quarter, sweep.
  uint8_t vibrato;
  int32_t amplitude;
  uint16_t quarter_ticks, count, sweep, sweep_left;
  uint8_t quarter;
  // Tremolo: the bounds and rate of the looping ramp at the sustain point.
  uint8_t tremolo, tremolo_low, tremolo_high, tremolo_rate;
} mv[VOICES];

// A channel's pan past the board's 0..15: each wave keeps the balance its
// patch gives it.
constexpr uint8_t PATCH_BALANCE = 16;

struct ChannelState {
  // Set by controller 64 above 63. While it is set, note_off only marks voices pedal_held.
  uint8_t sustain;
  uint8_t patch;
  uint8_t pan;  // 0..15, or PATCH_BALANCE
  // 1024 means no bend. Recomputed from bend_range and bend_value by bend_changed.
  uint16_t bend_factor;
  uint8_t modulation, vibrato_rate, vibrato_sweep;
  // rpn_msb and rpn_lsb both at 0 select the bend range for data entry.
  uint8_t bend_range, fine, rpn_msb, rpn_lsb;
  // effective = volume * expression / 127, at least 1. It is the channel index into volume_curve.
  uint8_t volume, expression, effective;
  uint16_t bend_value;  // as received, 8192 = none
} ch[16];

// The number of voices with vibrato on. Timer 2 starts when this goes from 0 to 1 and stops when
// it returns to 0.
int lfo_users = 0;

// Key frequencies in thousandths of a hertz, with key 69 at 440000. Key 81 gives 880000 and key 57
// gives 220000.
const std::array<uint32_t, 128>& note_frequencies() {
  static const std::array<uint32_t, 128> t = [] {
    std::array<uint32_t, 128> f{};
    for (int n = 0; n < 128; ++n) f[size_t(n)] = uint32_t(440000.0 * std::pow(2.0, (n - 69) / 12.0));
    return f;
  }();
  return t;
}
// Entry 0 stays 0. Entry 1 gives 129. Entry 64 gives 129 + 96 + 2 = 227. Entry 121 computes 255
// but is capped to 254, and entry 122 reaches 255.
const std::array<uint8_t, 128>& volume_curve() {
  static const std::array<uint8_t, 128> t = [] {
    std::array<uint8_t, 128> c{};
    for (int i = 1; i < 128; ++i) {
      double v = 129 + std::ceil(16 * std::log2(double(i))) + std::round(15 * std::pow((i - 1) / 121.0, 3));
      // Full (255) from entry 122 on, and only there.
      c[size_t(i)] = uint8_t(std::min(i < 122 ? 254.0 : 255.0, v));
    }
    return c;
  }();
  return t;
}

// 1024 times the ratio of s semitones.
uint32_t semitones(int s) { return uint32_t(SEMITONE_FACTOR[s % 12]) << (s / 12); }

// b counts semitones in 1/8192 steps. The whole semitones and the fraction are interpolated in the
// semitone table, and downward bends use the reciprocal 1024*1024/f. Example: range 2 with value
// 16383 gives 1148, value 0 gives 912, and range 0 always gives 1024.
uint32_t bend_factor(int range, int value) {
  if (!range) return 1024;
  int b = range * (value - 8192);
  int a = b < 0 ? -b : b;
  int s = a >> 13, r = a & 8191;
  uint32_t f = semitones(s) + uint32_t((int64_t(semitones(s + 1)) - semitones(s)) * r / 8192);
  return b < 0 ? 0x100000 / f : f;
}

// The key's frequency (in thousandths of a hertz) as the wave scales it.
uint32_t key_frequency(int key, const WaveRecord& w) {
  const auto& t = note_frequencies();
  if (w.scale_factor == 1024) return t[size_t(key)];
  // In 1/1024 key units, the key's distance from scale_frequency is multiplied by
  // scale_factor/1024. Example: scale_frequency 60, factor 512 and key 72 give 67584, which is
  // table index 66 with frac 0.
  int64_t scaled = int64_t(w.scale_frequency) * 1024 + (int64_t(key) - w.scale_frequency) * int64_t(w.scale_factor);
  int64_t idx = scaled >> 10, frac = scaled & 1023;
  // Results outside the table are clamped to keys 0 and 127.
  if (idx < 0) return t[0];
  if (idx >= 127) return t[127];
  int64_t a = t[size_t(idx)], b = t[size_t(idx) + 1];
  // From index 95 up, the interpolation works in units of 32 thousandths of a hertz.
  if (idx >= 95) return uint32_t(((a / 32) + ((b / 32 - a / 32) * frac) / 1024) * 32);
  return uint32_t(a + (b - a) * frac / 1024);
}

// 48705 is 255 * 191, so velocity 127, master volume 127 and effective 127 give 255. With the
// default effective of 100, whose curve entry is 244, the result is 244.
uint16_t note_volume(int velocity, int channel) {
  const auto& c = volume_curve();
  return uint16_t(uint32_t(c[size_t(velocity)]) * uint32_t(master_volume + 64) * c[ch[channel].effective] / 48705);
}

// Example: offset 240 at volume 244 gives 229. A result below VOLUME_FLOOR is raised to it.
uint8_t scaled_offset(uint8_t offset, uint16_t volume) { return uint8_t(std::max(offset * volume / 255, int(VOLUME_FLOOR))); }

WaveRecord& wave_of(int v) { return *wave_at(mv[v].wave); }

// True when the channel's modulation wheel or the wave's own vibrato or tremolo is set. Only such
// voices get vibrato_setup and tremolo_setup at note start.
bool modulated(int v) {
  const WaveRecord& w = wave_of(v);
  return ch[mv[v].channel].modulation || w.vibrato_depth || w.tremolo_depth;
}

void lfo_start() {
  set8(R_TIMER2_COUNT, LFO_COUNT);
  timer_shadow |= S_TIMER2;
  set8(R_TIMER_CONTROL, timer_shadow);
  pc::outp(gus_board.timer_control, 4);
  pc::outp(gus_board.timer_data, 2);  // timer 2 runs
}
void lfo_stop() {
  timer_shadow &= uint8_t(~S_TIMER2);
  set8(R_TIMER_CONTROL, timer_shadow);
  pc::outp(gus_board.timer_control, 4);
  pc::outp(gus_board.timer_data, 0);
}

void write_frequency(int v, uint16_t step) {
  select_voice(v);
  // bent never exceeds 0x7FFF, and vibrato offsets are clamped to that too, so the cap only holds
  // the doubled value inside 16 bits.
  set16(R_FREQUENCY, uint16_t(std::min<uint32_t>(uint32_t(step) * 2, 0xFFFE)));
}

// A nonzero modulation wheel on the channel replaces all three of the wave's vibrato values. The
// amplitude follows bent, which is why bend_changed runs this again.
void vibrato_setup(int v) {
  MidiVoice& m = mv[v];
  const WaveRecord& w = wave_of(v);
  const ChannelState& c = ch[m.channel];
  int depth = c.modulation ? c.modulation : w.vibrato_depth;
  int rate = c.modulation ? c.vibrato_rate : w.vibrato_rate;
  int sweep = c.modulation ? c.vibrato_sweep : w.vibrato_sweep;
  bool was = m.vibrato;
  m.vibrato = depth > 0;
  if (m.vibrato) {
    // Example: rate 200 gives 4718 * 4 = 18872. 45289 / 18872 rounds to 2 ticks per quarter, so
    // one full cycle takes 8 ticks.
    int hz = (rate * 2334 + 5000) / 100 * 4;
    m.quarter_ticks = uint16_t(std::max(1, (45289 + hz / 2) / std::max(hz, 1)));
    // depth counts in 1/21 semitone. Example: depth 31 interpolates to f = 1115, and at bent 1000
    // the amplitude is (1088 - 1000) / 2 = 44.
    int s = depth / 21, r = depth % 21;
    uint32_t f = semitones(s) + uint32_t((int64_t(semitones(s + 1)) - semitones(s)) * r / 21);
    m.amplitude = int32_t((int64_t(f) * m.bent >> 10) - m.bent) / 2;
    m.sweep = m.sweep_left = uint16_t(sweep);
    // The triangle phase and the LFO count change only when vibrato turns on. A re-setup on bend
    // or modulation keeps the voice's phase.
    if (!was) {
      m.count = 0;
      m.quarter = 0;
      if (lfo_users++ == 0) lfo_start();
    }
  } else if (was && --lfo_users == 0) {
    lfo_stop();
  }
}

// Releases this voice's claim on the LFO. midi_voice_clear must call this before zeroing the
// record, or lfo_users would never reach 0 again.
void vibrato_end(int v) {
  if (mv[v].vibrato && --lfo_users == 0) lfo_stop();
  mv[v].vibrato = 0;
}

// Tremolo uses no timer. It sets bounds and a rate for the looping volume ramp that
// hold_with_tremolo starts at the sustain point. Like vibrato, the channel's wheel replaces the
// wave's depth and rate.
void tremolo_setup(int v) {
  MidiVoice& m = mv[v];
  const WaveRecord& w = wave_of(v);
  const ChannelState& c = ch[m.channel];
  int t = c.modulation ? c.modulation : w.tremolo_depth;
  int r = c.modulation ? c.vibrato_rate : w.tremolo_rate;
  m.tremolo = t > 0;
  if (!m.tremolo) return;
  // The swing b = (depth+1)/8 is centred on the scaled sustain level. The centre moves up so the
  // low bound stays above VOLUME_FLOOR, and down so the high bound stays at 251 or below.
  int a = w.env_offset[2] * m.volume / 255, b = (t + 1) >> 3, half = b >> 1, odd = b & 1;
  if (a - half < VOLUME_FLOOR) a = half + VOLUME_FLOOR;
  int d = half + a + odd >= 252 ? 251 - half - odd : a;
  m.tremolo_low = uint8_t(std::clamp(d - half, 0, 255));
  m.tremolo_high = uint8_t(std::clamp(d + half + odd, 0, 255));
  int64_t f = int64_t(r) * 2334 + 5000;
  int64_t q = 5000000 / f * 100000;
  int64_t g = int64_t(gus_board.voices) * 16 * ((m.tremolo_high - m.tremolo_low) << 4);
  int i = 0;
  // Each step multiplies g by 8 and moves to the next range, up to four times, until g exceeds q.
  // The range number is capped at 3 in the top two bits, and the increment is capped at 63 in the
  // low six bits.
  while (i < 4 && q >= g) {
    g *= 8;
    ++i;
  }
  int64_t inc = std::min<int64_t>((g + q / 2) / q, 63);
  m.tremolo_rate = uint8_t(inc | (std::min(i, 3) << 6));
}

}  // namespace

namespace {

// A voice made silent and still: address and ramp stopped, volume at the floor.
void halt_voice(int v) {
  select_voice(v);
  set8_twice(R_VOICE_CONTROL, C_HALT);
  set8_twice(R_VOLUME_CONTROL, C_HALT);
  set16(R_VOLUME, CURRENT_VOLUME_FLOOR);
}

void midi_voice_clear(int v) {
  if (mv[v].vibrato) vibrato_end(v);
  // The record goes back to its zero state with no channel and an empty note list. A cleared
  // record is not PLAYING, so the interrupt routines ignore the voice.
  mv[v] = MidiVoice{};
  mv[v].channel = -1;
  for (int8_t& n : mv[v].note_voices) n = -1;
}

// A MIDI voice stopped and given back.
void midi_voice_end(int v) {
  halt_voice(v);
  midi_voice_clear(v);
  gus_free_voice(v);
}

// The stop routine of a MIDI note's voice when it is taken: every voice of the note stops.
void stop_note(int v) {
  int8_t voices[4];
  std::memcpy(voices, mv[v].note_voices, sizeof voices);
  for (int8_t n : voices)
    if (n >= 0 && n != v && (mv[n].flags & V_PLAYING)) midi_voice_end(n);
  halt_voice(v);
  midi_voice_clear(v);
}

// Starts a ramp from the voice's current volume towards `target` at `rate`.
void ramp_to(int v, uint8_t target, uint8_t rate, bool irq = true) {
  MidiVoice& m = mv[v];
  select_voice(v);
  set8_twice(R_VOLUME_CONTROL, C_HALT);
  // The upper byte of the current volume is compared against target to choose the ramp's
  // direction.
  int current = get16(R_VOLUME) >> 8;
  set8(R_RAMP_RATE, rate);
  uint8_t control = irq ? C_IRQ : 0;
  if (current > target) {
    set8(R_RAMP_START, target);
    control |= C_BACKWARD;
  } else {
    set8(R_RAMP_END, target);
  }
  m.ramp_end_value = target;
  m.volume_control = control;
  set8_twice(R_VOLUME_CONTROL, control);
}

void envelope_point(int v, int point) {
  const WaveRecord& w = wave_of(v);
  mv[v].point = uint8_t(point);
  ramp_to(v, scaled_offset(w.env_offset[point], mv[v].volume), w.env_rate[point]);
}

// The sample plays to its end once, and its wave interrupt ends the voice.
void play_to_end(int v) {
  MidiVoice& m = mv[v];
  const WaveRecord& w = wave_of(v);
  m.flags |= V_RELEASING | V_STOPPING;
  select_voice(v);
  if (get8(R_VOICE_CONTROL) & C_STOPPED) {
    midi_voice_end(v);  // it has already reached its end
    return;
  }
  // Looping is cleared and the wave interrupt is turned on. The boundary in the direction of play
  // is then moved to the sample's edge, so the interrupt fires there.
  m.voice_control = uint8_t((m.voice_control & ~(C_LOOP | C_BIDIRECTIONAL)) | C_IRQ);
  // For 16-bit waves the start address is converted by address16.
  if (m.voice_control & C_BACKWARD) set_address(R_START_HIGH, w.modes & W_16BIT ? address16(w.dram) : uint32_t(w.dram));
  else set_address(R_END_HIGH, wave_end_address(w));
  set8_twice(R_VOICE_CONTROL, m.voice_control);
}

void hold_with_tremolo(int v) {
  MidiVoice& m = mv[v];
  // Without tremolo, or with an empty band, the ramp stays halted at the sustain level that point
  // 2 reached.
  if (!m.tremolo || m.tremolo_high <= m.tremolo_low) return;
  select_voice(v);
  set8(R_RAMP_START, m.tremolo_low);
  set8(R_RAMP_END, m.tremolo_high);
  set8(R_RAMP_RATE, m.tremolo_rate);
  // No IRQ bit is set, so the loop raises no ramp interrupts while the note is held.
  m.volume_control = C_LOOP | C_BIDIRECTIONAL;
  set8_twice(R_VOLUME_CONTROL, m.volume_control);
}

// The volume-ramp routine of the MIDI voices: the envelope's next point.
int midi_ramp_done(int v) {
  // Returns 0 for voices that are not playing MIDI voices and 1 once it has handled the interrupt.
  if (v >= VOICES || !(mv[v].flags & V_PLAYING)) return 0;
  MidiVoice& m = mv[v];
  select_voice(v);
  set8_twice(R_VOLUME_CONTROL, C_HALT);
  if (m.flags & V_STOPPING) {
    // The quick ramp of all notes off has ended; a sample playing to its end ends by its wave interrupt.
    if (!(m.voice_control & C_IRQ)) midi_voice_end(v);
    return 1;
  }
  const WaveRecord& w = wave_of(v);
  int next = m.point + 1;
  // Points 0 to 2 run on their own. After point 2, a sustaining wave that has not been released
  // parks at its level instead of starting point 3.
  if (next == 3 && (w.modes & W_SUSTAIN) && !(m.flags & V_RELEASING)) {
    m.flags |= V_HELD;
    hold_with_tremolo(v);
    return 1;
  }
  // After point 5, the last point, the sample plays out to its end.
  if (next > 5) {
    play_to_end(v);
    return 1;
  }
  envelope_point(v, next);
  return 1;
}

// The wave routine of the MIDI voices: a released sample has played to its end.
int midi_wave_done(int v) {
  // Only voices marked STOPPING answer the wave interrupt. Other wave interrupts return 0.
  if (v >= VOICES || !(mv[v].flags & V_PLAYING) || !(mv[v].flags & V_STOPPING)) return 0;
  midi_voice_end(v);
  return 1;
}

// Clearing sounding stops later note-offs on the same key from matching this voice again.
void release(int v) {
  MidiVoice& m = mv[v];
  const WaveRecord& w = wave_of(v);
  m.flags |= V_RELEASING;
  m.flags &= uint8_t(~V_HELD);
  m.sounding = 0;
  // A wave without an envelope plays to its end. If its sample has already stopped, play_to_end
  // ends the voice at once, which the next check catches.
  if (!(w.modes & W_ENVELOPE)) play_to_end(v);
  if (!(mv[v].flags & V_PLAYING)) return;  // it had already ended
  // A voice without an envelope, or one marked clamped, skips straight to the last point's fade to
  // the floor. A sustaining voice resumes at point 3. Any other voice's envelope is already
  // running on.
  if (!(w.modes & W_ENVELOPE) || (w.modes & W_CLAMPED)) {
    m.point = 5;
    ramp_to(v, VOLUME_FLOOR, w.env_rate[5]);
  } else if (w.modes & W_SUSTAIN) {
    envelope_point(v, 3);
  }
}

}  // namespace

void gf1::timer_state_clear() {
  timer_shadow = 0;
  set8(R_TIMER_CONTROL, 0);
  pc::outp(gus_board.timer_control, 4);
  pc::outp(gus_board.timer_data, 0);  // both timers stopped
}

// Every MIDI voice record is cleared and lfo_users is reset. The three interrupt routines are then
// installed, stopping at the first nonzero result, which is returned. The timer 2 routine steps
// the vibrato and returns 0.
int gf1::midi_voices_init() {
  for (int v = 0; v < VOICES; ++v) {
    mv[v] = MidiVoice{};
    mv[v].channel = -1;
    for (int8_t& n : mv[v].note_voices) n = -1;
  }
  lfo_users = 0;
  master_volume = 127;
  int r = gus_install_routine(GUS_WAVE_SLOT, midi_wave_done);
  if (!r) r = gus_install_routine(GUS_RAMP_SLOT, midi_ramp_done);
  if (!r) r = gus_install_routine(GUS_TIMER2_SLOT, [](int) {
    gus_lfo_tick_now();
    return 0;
  });
  return r;
}

// Every channel gets program 0's patch, the patch's own balance, a bend range of 2 with no bend,
// volume 100 and expression 127. That sets effective to 100 * 127 / 127 = 100.
void gf1::channel_defaults() {
  for (ChannelState& c : ch) {
    c = ChannelState{};
    c.patch = gus_patch_map[0];
    c.pan = PATCH_BALANCE;
    c.bend_factor = 1024;
    c.bend_range = 2;
    c.volume = 100;
    c.expression = 127;
    c.effective = 100;
    c.bend_value = 8192;
  }
}

namespace {

// The wave of a layer that plays the key: the first whose range holds the key's
// frequency and whose next wave's range does not also hold it.
int choose_wave(uint32_t records, int waves, int key) {
  auto holds = [&](int i) {
    const WaveRecord& w = *wave_at(records + uint32_t(i) * sizeof(WaveRecord));
    uint32_t f = key_frequency(key, w);
    return f >= w.low && f <= w.high;
  };
  for (int i = 0; i < waves; ++i)
    if (holds(i) && !(i + 1 < waves && holds(i + 1))) return i;
  return -1;
}

void start_layer_voice(int v, uint32_t wave, int channel, int key, int velocity) {
  MidiVoice& m = mv[v];
  midi_voice_clear(v);
  const WaveRecord& w = *wave_at(wave);
  ChannelState& c = ch[channel];
  m.wave = wave;
  m.flags = V_PLAYING;
  m.sounding = 1;
  m.channel = int8_t(channel);
  m.key = uint8_t(key);
  m.velocity = uint8_t(std::clamp(velocity, 1, 127));
  m.volume = note_volume(m.velocity, channel);
  uint32_t f = key_frequency(key, w), root = std::max<uint32_t>(w.root, 1), base = std::max<uint32_t>(w.base_step, 1);
  // The step is f * 262144 / (root * base), rounded at each division. root and base are at least 1
  // so neither division can be by zero. A key at the root frequency gives about 262144 /
  // base_step.
  uint64_t step = ((uint64_t(f) * 512 + root / 2) / root * 512 + base / 2) / base;
  m.step = uint16_t(std::min<uint64_t>(step, 0x7FFF));
  m.bent = c.bend_factor == 1024 ? m.step : uint16_t(std::min<uint32_t>(uint32_t(m.step) * c.bend_factor / 1024, 0x7FFF));
  select_voice(v);
  // Both the voice and its ramp are halted while the registers are loaded. The sample and the
  // attack ramp start together at the end.
  set8_twice(R_VOICE_CONTROL, C_HALT);
  set8_twice(R_VOLUME_CONTROL, C_HALT);
  set16(R_FREQUENCY, uint16_t(m.bent * 2));
  set8(R_PAN, c.pan == PATCH_BALANCE ? w.balance : c.pan);
  m.voice_control = uint8_t(w.voice_modes);
  bool back = w.voice_modes & C_BACKWARD;
  // A wave set to play backward starts from its loop end. A looping wave's end bound is the loop
  // end, and otherwise it is the sample's end.
  set16(R_ADDRESS_HIGH, back ? w.loop_end_high : w.start_high);
  set16(R_ADDRESS_LOW, back ? w.loop_end_low : w.start_low);
  set16(R_START_HIGH, w.loop_start_high);
  set16(R_START_LOW, w.loop_start_low);
  if (w.modes & W_LOOP) {
    set16(R_END_HIGH, w.loop_end_high);
    set16(R_END_LOW, w.loop_end_low);
  } else {
    set_address(R_END_HIGH, wave_end_address(w));
  }
  // The attack rises from the floor to point 0's scaled offset. Its IRQ makes midi_ramp_done move
  // on to point 1.
  set16(R_VOLUME, CURRENT_VOLUME_FLOOR);
  set8(R_RAMP_RATE, w.env_rate[0]);
  set8(R_RAMP_START, VOLUME_FLOOR);
  m.ramp_end_value = scaled_offset(w.env_offset[0], m.volume);
  set8(R_RAMP_END, m.ramp_end_value);
  if (modulated(v)) {
    vibrato_setup(v);
    tremolo_setup(v);
  }
  m.volume_control = C_IRQ;
  // The voice is selected again after the modulation setup's register writes, before the controls
  // start it.
  select_voice(v);
  set8_twice(R_VOLUME_CONTROL, m.volume_control);
  set8_twice(R_VOICE_CONTROL, m.voice_control);
}

void note_on(int channel, int key, int velocity) {
  // Notes are dropped when the patch is unmapped, out of range or not loaded.
  int p = channel == DRUMS ? gus_patch_map[GUS_PROGRAMS / 2 + key] : ch[channel].patch;
  if (p == GUS_NO_PATCH || p >= gus_patch_count || !(patch(p)->flags & GUS_PATCH_LOADED)) return;
  const PatchRecord& r = *patch(p);
  int8_t note[4] = {-1, -1, -1, -1};
  int count = 0;
  for (int l = 0; l < std::min<int>(r.layers, MAX_LAYERS); ++l) {
    int w = choose_wave(r.layer[l].records, r.layer[l].waves, key);
    if (w < 0) continue;
    // Each layer voice is taken at priority 1 with stop_note. Once every voice is busy, the oldest
    // priority-1 voice, or any released one, is taken.
    int v = gus_alloc_voice(1, stop_note);
    if (v < 0) continue;
    start_layer_voice(v, r.layer[l].records + uint32_t(w) * sizeof(WaveRecord), channel, key, velocity);
    note[count++] = int8_t(v);
  }
  // Once all of the note's voices have started, each one gets the full list.
  for (int i = 0; i < count; ++i) std::memcpy(mv[note[i]].note_voices, note, sizeof note);
}

void note_off(int channel, int key) {
  for (int v = 0; v < VOICES; ++v) {
    MidiVoice& m = mv[v];
    if (!(m.flags & V_PLAYING) || m.channel != channel || m.key != key || !m.sounding) continue;
    // Priority 1 becomes 33, so a released voice is taken before any sounding priority-1 voice.
    alloc_priority[v] += 32;  // a released note is taken before a sounding one
    // Under the pedal the note keeps sounding, and sustain_off releases it later.
    if (ch[channel].sustain) {
      m.pedal_held = 1;
      m.sounding = 0;
    } else {
      release(v);
    }
  }
}

void sustain_off(int channel) {
  for (int v = 0; v < VOICES; ++v)
    if ((mv[v].flags & V_PLAYING) && mv[v].channel == channel && mv[v].pedal_held) {
      mv[v].pedal_held = 0;
      release(v);
    }
}

void all_notes_off(int channel) {
  for (int v = 0; v < VOICES; ++v) {
    MidiVoice& m = mv[v];
    if (!(m.flags & V_PLAYING) || m.channel != channel) continue;
    // A quick ramp to silence; its end stops the voice.
    m.flags |= V_STOPPING | V_RELEASING;
    m.voice_control &= uint8_t(~C_IRQ);
    select_voice(v);
    // No wave interrupt now; a voice whose sample has ended stays stopped.
    set8(R_VOICE_CONTROL, uint8_t(m.voice_control | (get8(R_VOICE_CONTROL) & C_HALT)));
    set8_twice(R_VOLUME_CONTROL, C_HALT);
    set8(R_RAMP_START, VOLUME_FLOOR);
    set8(R_RAMP_RATE, 0x3F);
    m.volume_control = C_IRQ | C_BACKWARD;
    set8_twice(R_VOLUME_CONTROL, m.volume_control);
  }
}

// Every playing voice of the channel at its new volume, the ramp re-aimed.
void volume_changed(int channel) {
  for (int v = 0; v < VOICES; ++v) {
    MidiVoice& m = mv[v];
    if (!(m.flags & V_PLAYING) || (m.flags & V_STOPPING) || (channel >= 0 && m.channel != channel)) continue;
    m.volume = note_volume(m.velocity, m.channel);
    const WaveRecord& w = wave_of(v);
    // A held voice moves to its new sustain level without an IRQ, so its envelope does not
    // advance. The held voice's tremolo loop is replaced by this plain ramp.
    if (m.flags & V_HELD) {
      ramp_to(v, scaled_offset(w.env_offset[2], m.volume), w.env_rate[2], false);
      continue;
    }
    // Other voices re-aim their current point at the new volume, with the IRQ on, so the envelope
    // carries on.
    ramp_to(v, scaled_offset(w.env_offset[m.point], m.volume), w.env_rate[m.point]);
  }
}

void bend_changed(int channel) {
  ChannelState& c = ch[channel];
  c.bend_factor = uint16_t(std::min<uint32_t>(bend_factor(c.bend_range, c.bend_value), 0xFFFF));
  for (int v = 0; v < VOICES; ++v) {
    MidiVoice& m = mv[v];
    if (!(m.flags & V_PLAYING) || m.channel != channel) continue;
    // Example: step 1000 at factor 1148 gives bent 1121.
    m.bent = uint16_t(std::min<uint32_t>(uint32_t(m.step) * c.bend_factor >> 10, 0x7FFF));
    if (m.vibrato) vibrato_setup(v);
    write_frequency(v, m.bent);
  }
}

void modulation_changed(int channel) {
  for (int v = 0; v < VOICES; ++v) {
    if (!(mv[v].flags & V_PLAYING) || mv[v].channel != channel) continue;
    vibrato_setup(v);
    tremolo_setup(v);
    // When vibrato is now off, the plain bent frequency is written back over any offset the LFO
    // left.
    if (!mv[v].vibrato) write_frequency(v, mv[v].bent);
  }
}

void controller(int channel, int number, int value) {
  ChannelState& c = ch[channel];
  switch (number) {
    case 1:  // modulation: vibrato depth from the wheel
      // Wheel values 1 to 127 give depths 2 to 31 at rate 200 with no sweep. Any such depth
      // replaces the wave's own vibrato and tremolo settings. Value 0 returns the voices to the
      // wave's settings.
      c.modulation = uint8_t(value ? value * 30 / 128 + 2 : 0);
      c.vibrato_rate = 200;
      c.vibrato_sweep = 0;
      modulation_changed(channel);
      break;
    case 6:  // data entry: the bend range
      if (!c.rpn_msb && !c.rpn_lsb) {
        // Applies only while RPN 0,0 is selected, and the range is capped at 24 semitones.
        c.bend_range = uint8_t(std::min(value, 24));
        bend_changed(channel);
      }
      break;
    case 7:
      c.volume = uint8_t(value);
      // Example: volume 64 with expression 64 gives effective 32. The result is never below 1.
      c.effective = uint8_t(std::max(1, value * c.expression / 127));
      volume_changed(channel);
      break;
    case 10:
      // Values 0 to 127 become board pans 0 to 15, replacing the patch balance for the channel's
      // playing voices and its later notes.
      c.pan = uint8_t(value >> 3);
      for (int v = 0; v < VOICES; ++v)
        if ((mv[v].flags & V_PLAYING) && mv[v].channel == channel) {
          select_voice(v);
          set8(R_PAN, c.pan);
        }
      break;
    case 11:
      c.expression = uint8_t(value);
      c.effective = uint8_t(std::max(1, c.volume * value / 127));
      volume_changed(channel);
      break;
    case 38:
      if (!c.rpn_msb && !c.rpn_lsb) c.fine = uint8_t(value);
      break;
    case 64:
      if (value > 63) {
        c.sustain = 1;
      } else if (c.sustain) {
        c.sustain = 0;
        sustain_off(channel);
      }
      break;
    case 96:
    case 97:
      if (!c.rpn_msb && !c.rpn_lsb) c.fine = uint8_t(number == 96 ? c.fine + value : c.fine - value);
      break;
    case 100: c.rpn_lsb = uint8_t(value); break;
    case 101: c.rpn_msb = uint8_t(value); break;
    // Sustain, modulation, bend, volume and expression go back to their defaults and are applied
    // to playing voices. The pan reset affects only later notes, and bend_range and the RPN
    // selection keep their values.
    case 121:  // reset
      if (c.sustain) {
        c.sustain = 0;
        sustain_off(channel);
      }
      c.modulation = 0;
      modulation_changed(channel);
      c.bend_value = 8192;
      c.bend_factor = 1024;
      bend_changed(channel);
      c.volume = 100;
      c.expression = 127;
      c.effective = 100;
      volume_changed(channel);
      c.pan = PATCH_BALANCE;
      break;
    case 120:
    case 123:
    case 124:
    case 125:
    case 126:
    case 127:
      all_notes_off(channel);
      break;
    default: break;
  }
}

}  // namespace

// Ends every playing voice whose wave record lies inside one of the patch's layers, and unmaps the
// patch from channels still using it.
void gf1::stop_voices_of_patch(int p) {
  const PatchRecord& r = *patch(p);
  gus_enter();
  for (int l = 0; l < std::min<int>(r.layers, MAX_LAYERS); ++l) {
    uint32_t first = r.layer[l].records, last = first + uint32_t(r.layer[l].waves) * sizeof(WaveRecord);
    for (int v = 0; v < VOICES; ++v)
      if ((mv[v].flags & V_PLAYING) && mv[v].wave >= first && mv[v].wave < last) midi_voice_end(v);
  }
  for (ChannelState& c : ch)
    if (c.patch == p) c.patch = GUS_NO_PATCH;
  gus_leave();
}

// The offset follows a triangle across four quarters. Example: amplitude 44 with 2 ticks per
// quarter gives 0, 22, 44, 22, 0, -22, -44, -22. While sweep_left is counting down, the offset is
// scaled by (sweep - sweep_left) / sweep, so the vibrato fades in over sweep ticks.
void gus_lfo_tick_now() {
  for (int v = 0; v < VOICES; ++v) {
    MidiVoice& m = mv[v];
    if (!(m.flags & V_PLAYING) || !m.vibrato) continue;
    int32_t a = m.amplitude, b = a * m.count / std::max<int>(m.quarter_ticks, 1);
    int32_t offset = m.quarter == 0 ? b : m.quarter == 1 ? a - b : m.quarter == 2 ? -b : -(a - b);
    if (m.sweep_left) {
      offset = offset * (m.sweep - m.sweep_left) / std::max<int>(m.sweep, 1);
      --m.sweep_left;
    }
    write_frequency(v, uint16_t(std::clamp<int32_t>(m.bent + offset, 0, 0x7FFF)));
    if (++m.count >= m.quarter_ticks) {
      m.count = 0;
      m.quarter = uint8_t((m.quarter + 1) & 3);
    }
  }
}

// Messages are ignored while MIDI is closed. The data bytes are masked to 7 bits.
void gus_midi_message(uint8_t status, uint8_t data1, uint8_t data2) {
  if (!gus_midi_opened) return;
  int channel = status & 0x0F, key = data1 & 0x7F, value = data2 & 0x7F;
  gus_enter();
  switch (status & 0xF0) {
    case 0x80: note_off(channel, key); break;
    case 0x90:
      // A note-on with velocity 0 is handled as a note-off.
      if (value) note_on(channel, key, value);
      else note_off(channel, key);
      break;
    case 0xB0: controller(channel, key, value); break;
    case 0xC0:
      // Drums ignore program changes, and unmapped programs leave the patch unchanged.
      if (channel != DRUMS && gus_patch_map[key] != GUS_NO_PATCH) ch[channel].patch = gus_patch_map[key];
      break;
    case 0xE0:
      // The 14-bit bend is data2 * 128 + data1. For example, 0x40 with 0x00 gives 8192, which
      // means no bend.
      ch[channel].bend_value = uint16_t(value << 7 | key);
      bend_changed(channel);
      break;
    default: break;
  }
  gus_leave();
}

// The level is clamped to 1 to 127 and stored even while MIDI is closed. Playing voices are
// re-aimed only while it is open.
void gus_master_volume(int level) {
  master_volume = std::clamp(level, 1, 127);
  if (!gus_midi_opened) return;
  gus_enter();
  volume_changed(-1);
  gus_leave();
}

int gus_voice_channel(int v) { return v >= 0 && v < VOICES && (mv[v].flags & V_PLAYING) ? mv[v].channel : -1; }
int gus_voice_key(int v) { return v >= 0 && v < VOICES && (mv[v].flags & V_PLAYING) ? mv[v].key : -1; }
int gus_volume_curve(int index) { return volume_curve()[size_t(index & 127)]; }
// channel & 15 wraps any value into the 16 channels.
int gus_channel_bend_range(int channel) { return ch[channel & 15].bend_range; }
int gus_channel_bend_factor(int channel) { return ch[channel & 15].bend_factor; }

// Resets the allocation mask, the order counter, the LFO count and every MIDI voice record in
// memory, without writing to the board.
void gf1::voices_reset() {
  alloc_mask = 0;
  order_counter = 0;
  lfo_users = 0;
  for (int v = 0; v < VOICES; ++v) {
    mv[v] = MidiVoice{};
    mv[v].channel = -1;
  }
}

}  // namespace sounddrv
