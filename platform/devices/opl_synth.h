// The FM synthesis of the Yamaha YMF262 (OPL3), and of the YM3812 (OPL2) it
// grew from: 18 two-operator channels in two register sets (9 on the OPL2),
// four-operator pairs, the rhythm section, eight waveforms, tremolo and
// vibrato, stereo output bits. Register writes in, stereo 16-bit frames out,
// made at the chip's own rate (49716 Hz) and taken to the caller's by linear
// interpolation, so that partials above half the rate fold as the chip's do.
// A sample is made as the chip makes it: the log-sine of the phase plus the
// attenuation, through the exponent table; a negative one is the one's
// complement, so a silent operator still gives -1 on its negative half-waves.
//
// The envelope steps sample by sample as the chip's does: a rate takes its
// steps on the chip's global tick count (four to seven of every eight
// chances, every 2^n ticks, by its low and high bits), so a note holds at
// its sustain level from the sample it reaches it, and every change of
// stage falls on the tick it would.
//
// Speed: the work is done per block of up to 64 samples (aligned to the
// chip's 64-tick tremolo step, so tremolo and vibrato hold within it), per
// operator. An envelope that takes no step in a block costs nothing more
// than its level; the per-sample work is a phase step and two table
// look-ups, the feedback operators of all channels are run side by side
// (each waits on its own last sample), and an operator silent throughout a
// block costs its phase and, if it is heard, its sign.
#pragma once
#include <cstdint>
#include <vector>

namespace pc {

class Ymf262 {
 public:
  // `rate`: frames a second rendered, 8000 to 192000; `opl3` false: the YM3812 (one register
  // set, four waveforms behind the waveform-select enable, mono on both sides).
  Ymf262(int rate, bool opl3);
  void reset();
  // `reg`: 0x000-0x0FF first set, 0x100-0x1FF second (OPL3 only).
  void write(uint16_t reg, uint8_t v);
  // Interleaved stereo frames.
  void render(int16_t* out, int frames);

  static constexpr int kChipRate = 49716;  // 14.31818 MHz / 288

 private:
  static constexpr int kBlock = 64;
  enum State : uint8_t { kAttack, kDecay, kSustain, kRelease, kOff };
  struct Slot {
    uint32_t phase = 0, inc = 0;
    int env = 511;                // attenuation, 0.1875 dB units; a release step may pass 511
    State state = kOff;
    uint8_t key = 0;              // bit 0 channel key-on, bit 1 rhythm key-on
    uint8_t r20 = 0, r40 = 0, r60 = 0, r80 = 0, ws = 0;  // ws: as written
    int fb1 = 0, fb2 = 0;         // its last two outputs, for feedback
  };
  struct Channel {
    uint16_t fnum = 0;
    uint8_t block = 0, kon = 0, fb = 0, cnt = 0, pan = 0;
  };

  // `n` samples at the chip's rate.
  void generate(int16_t* out, int n);
  void generate_block(int16_t* out, int n);
  void key(Slot& s, const Channel& c, int source, bool on);
  void channel_key(int ch, bool on);
  // The envelope's rate (0-60) for its stage.
  int rate_of(const Slot& s, const Channel& c) const;
  // The envelope over the block's samples: false when it holds at s.env
  // throughout; else each sample's attenuation, the level `base` added, in
  // 1/256 octave, into `att`, and the least of them into `lowest`.
  bool envelope(Slot& s, const Channel& c, int n, int base, int32_t* att, int& lowest);
  // The block's phase increment and level: `att` throughout, or sample by
  // sample in `buf` (then `arr` points there); false if silent throughout
  // (its phase is stepped all the same).
  bool prepare(Slot& s, const Channel& c, int n, int& att, int32_t* buf, const int32_t*& arr);
  // One operator's frames (no feedback) into `out`, or added onto it when
  // `onto`, modulated by `mod` (may be null); false (and `out` untouched)
  // when it is silent throughout.
  bool run(Slot& s, const Channel& c, int n, const int32_t* mod, int32_t* out, bool onto = false);
  // The channels' first operators into op1_: those with feedback all at
  // once, as each one's samples wait on its last two.
  void run_first(int n, int channels);
  void run_rhythm(int n);
  // `v` into the mix by its channel's output bits.
  void add(const int32_t* v, int n, uint8_t pan, int scale = 1);
  // A silent operator's output over the last block: 0, or -1 where its
  // waveform is negative (the one's complement of zero). False if all 0.
  bool signs(const Slot& s, int n, const int32_t* mod, int32_t* acc, int scale) const;
  // An operator heard at the output: its frames, or silent, its signs.
  void carrier(Slot& s, const Channel& c, int n, const int32_t* mod, int scale = 1);
  // A channel's first operator heard at the output (computed already).
  void first_out(int ch, int n);
  // The waveform in use: the YM3812 has four behind its enable bit, the
  // YMF262 four, or eight in its own mode.
  int wave_of(const Slot& s) const {
    return opl3_ ? s.ws & (new_ ? 7 : 3) : (wse_ ? s.ws & 3 : 0);
  }
  bool four_op(int ch) const;
  uint8_t pan_of(const Channel& c) const { return new_ ? c.pan : 3; }

  // The resampling: chip samples made, frames rendered, the last sample made.
  static constexpr int kBatch = 256;
  int64_t made_ = 0, pos_ = 0;
  int16_t chip_buf_[2 * (kBatch * 2 + 2)] = {};
  bool stereo_ = false;  // the sides of chip_buf_ differ somewhere
  int32_t op1_[18][kBlock];  // the channels' first operators in this block
  bool op1_on_[18] = {};
  // The block's sums by output bits: [1] left only, [2] right only, [3]
  // both; [0] goes nowhere. A sum whose bit in dirty_ is clear is all 0.
  int32_t mix_[4][kBlock] = {};
  uint8_t dirty_ = 0;
  int32_t* mix_for(uint8_t pan) {
    dirty_ |= uint8_t(1 << pan);
    return mix_[pan];
  }
  int rate_;
  bool opl3_;
  uint32_t counter_ = 0;  // chip ticks since reset: the LFOs and the rhythm noise run on it
  uint32_t noise_ = kNoiseSeed;
  static constexpr uint32_t kNoiseSeed = 0x306600;  // the noise register after a reset
  int batch_;  // frames rendered at once: their samples fit chip_buf_
  // Frame j of each period of frames lies at sample (place_[j] >> 16) of
  // its period of chip_period_ samples, plus (place_[j] & 0xFFFF) / 65536.
  std::vector<uint32_t> place_;
  int chip_period_ = 1;
  bool new_ = false, wse_ = false, nts_ = false, rhythm_ = false, dam_ = false, dvb_ = false;
  uint8_t four_ = 0;
  int trem_ = 0, vib_pos_ = 0;
  Slot slot_[64];  // set * 32 + register offset (0x00-0x15; 6, 7, 0x0E, 0x0F unused)
  Channel ch_[18];
};

}  // namespace pc
