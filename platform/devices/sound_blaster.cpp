#include "platform/devices/sound_blaster.h"

#include <algorithm>
#include <cstdint>

#include "platform/devices/dma8237.h"
#include "platform/devices/pic.h"
#include "platform/machine/cpu.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {
constexpr const char kCopyright[] = "COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.";

// Ports, as offsets from the base.
constexpr uint16_t kMixerIndexPort = 0x4;
constexpr uint16_t kMixerDataPort = 0x5;
constexpr uint16_t kResetPort = 0x6;
constexpr uint16_t kReadDataPort = 0xA;
constexpr uint16_t kWritePort = 0xC;       // commands and data; reads the write status
constexpr uint16_t kReadStatusPort = 0xE;  // reads the read status, acknowledges the 8-bit interrupt
constexpr uint16_t kAck16Port = 0xF;       // SB16: acknowledges the 16-bit interrupt

// DSP commands.
constexpr uint8_t kDirectOut8 = 0x10;
constexpr uint8_t kDmaOut8 = 0x14;
constexpr uint8_t kDmaOutAdpcm2 = 0x16;
constexpr uint8_t kDmaOutAdpcm2Ref = 0x17;
constexpr uint8_t kAutoOut8 = 0x1C;
constexpr uint8_t kAutoOutAdpcm2Ref = 0x1F;
constexpr uint8_t kDirectIn8 = 0x20;
constexpr uint8_t kDmaIn8 = 0x24;
constexpr uint8_t kAutoIn8 = 0x2C;
constexpr uint8_t kMidiReadFirst = 0x30;  // 30h-37h: MIDI input modes
constexpr uint8_t kMidiReadLast = 0x37;
constexpr uint8_t kMidiWrite = 0x38;
constexpr uint8_t kTimeConstant = 0x40;
constexpr uint8_t kOutputRate = 0x41;
constexpr uint8_t kInputRate = 0x42;
constexpr uint8_t kContinueAuto8 = 0x45;
constexpr uint8_t kContinueAuto16 = 0x47;
constexpr uint8_t kBlockSize = 0x48;
constexpr uint8_t kDmaOutAdpcm4 = 0x74;
constexpr uint8_t kDmaOutAdpcm4Ref = 0x75;
constexpr uint8_t kDmaOutAdpcm3 = 0x76;
constexpr uint8_t kDmaOutAdpcm3Ref = 0x77;
constexpr uint8_t kAutoOutAdpcm4Ref = 0x7D;
constexpr uint8_t kAutoOutAdpcm3Ref = 0x7F;
constexpr uint8_t kSilence = 0x80;
constexpr uint8_t kHighSpeedAutoOut8 = 0x90;
constexpr uint8_t kHighSpeedOut8 = 0x91;
constexpr uint8_t kHighSpeedAutoIn8 = 0x98;
constexpr uint8_t kHighSpeedIn8 = 0x99;
constexpr uint8_t kMonoInput = 0xA0;
constexpr uint8_t kStereoInput = 0xA8;
constexpr uint8_t kClone16BitMode = 0xAC;  // some clones: 8-bit commands move 16-bit samples
constexpr uint8_t kSb16IoFirst = 0xB0;     // B0h-CFh: SB16 transfers with mode and length
constexpr uint8_t kSb16IoLast = 0xCF;
constexpr uint8_t kSb16Io8Bit = 0xC0;      // from here the SB16 transfers are 8-bit
constexpr uint8_t kSb16IoInput = 0x08;     // bit of an SB16 transfer: input
constexpr uint8_t kSb16IoAuto = 0x04;      // bit of an SB16 transfer: auto-init
constexpr uint8_t kPause8 = 0xD0;
constexpr uint8_t kSpeakerOn = 0xD1;
constexpr uint8_t kSpeakerOff = 0xD3;
constexpr uint8_t kContinue8 = 0xD4;
constexpr uint8_t kPause16 = 0xD5;
constexpr uint8_t kContinue16 = 0xD6;
constexpr uint8_t kSpeakerStatus = 0xD8;
constexpr uint8_t kExitAuto16 = 0xD9;
constexpr uint8_t kExitAuto8 = 0xDA;
constexpr uint8_t kInvertByte = 0xE0;
constexpr uint8_t kGetVersion = 0xE1;
constexpr uint8_t kDmaIdentify = 0xE2;
constexpr uint8_t kGetCopyright = 0xE3;
constexpr uint8_t kWriteTestRegister = 0xE4;
constexpr uint8_t kReadTestRegister = 0xE8;
constexpr uint8_t kSineGenerator = 0xF0;
constexpr uint8_t kRaiseIrq8 = 0xF2;
constexpr uint8_t kRaiseIrq16 = 0xF3;
constexpr uint8_t kQueryF8 = 0xF8;         // undocumented: answers 0
constexpr uint8_t kStatusSb16 = 0xFB;
constexpr uint8_t kAuxStatusSb16 = 0xFC;
constexpr uint8_t kLastCommandSb16 = 0xFD;

// Mixer registers (SB Pro's 4-bit left/right pairs; the SB16's 5-bit ones).
constexpr uint8_t kMixerReset = 0x00;
constexpr uint8_t kMasterSb2 = 0x02;
constexpr uint8_t kVoice = 0x04;
constexpr uint8_t kFmSb2 = 0x06;
constexpr uint8_t kCdSb2 = 0x08;
constexpr uint8_t kVoiceSb2 = 0x0A;
constexpr uint8_t kOutputControl = 0x0E;  // bit 1: SB Pro stereo
constexpr uint8_t kMaster = 0x22;
constexpr uint8_t kFm = 0x26;
constexpr uint8_t kCd = 0x28;
constexpr uint8_t kLine = 0x2E;
constexpr uint8_t kMasterLeft16 = 0x30;   // 30h-35h: master, voice, FM, each left then right
constexpr uint8_t kMasterRight16 = 0x31;
constexpr uint8_t kVoiceLeft16 = 0x32;
constexpr uint8_t kVoiceRight16 = 0x33;
constexpr uint8_t kFmRight16 = 0x35;
constexpr uint8_t kInputGainLeft16 = 0x41;  // 41h-42h: input gain
constexpr uint8_t kInputGainRight16 = 0x42;
constexpr uint8_t kTrebleLeft16 = 0x44;     // 44h-47h: treble and bass
constexpr uint8_t kBassRight16 = 0x47;
constexpr uint8_t kIrqSelect = 0x80;
constexpr uint8_t kDmaSelect = 0x81;
constexpr uint8_t kIrqStatus = 0x82;

// DSP answers.
constexpr uint8_t kResetDone = 0xAA;
constexpr uint8_t kDirectInSilence = 0x80;

// Mixer volume steps of 2 dB: step 31 is full level, 0 is silent.
const int* volume_table() {
  static int t[32];
  if (!t[31]) {
    t[31] = 256 * 256;
    for (int i = 30; i >= 1; --i) t[i] = int(int64_t(t[i + 1]) * 203 / 256);
    t[0] = 0;
  }
  return t;
}
int gain5(int step) { return volume_table()[std::clamp(step, 0, 31)]; }  // in 1/65536
// The SB Pro's 4-bit fields use their top three bits.
int gain4(int nibble) { return gain5(((nibble & 0xE) << 1) | ((nibble & 0xE) ? 3 : 0)); }
}  // namespace

SoundBlaster::SoundBlaster(const SbSettings& s) : set_(s), dac_("sound blaster") {
  block_event_.set_callback([this] { block_end(); }, "sb-block");
  dac_.set_feed([this] { catch_up(); });
  dma_hook_ = dma().add_sync_hook([this] { catch_up(); });
  speaker_ = set_.model == SbModel::Sb16;
  mixer_defaults();
}

SoundBlaster::~SoundBlaster() {
  dma().remove_sync_hook(dma_hook_);
  release_ports(set_.base, 16, this);
}

void SoundBlaster::claim() {
  if (set_.model != SbModel::Sb1) claim_ports(uint16_t(set_.base + kMixerIndexPort), 2, this);
  claim_ports(uint16_t(set_.base + kResetPort), 1, this);
  claim_ports(uint16_t(set_.base + kReadDataPort), 1, this);
  claim_ports(uint16_t(set_.base + kWritePort), 1, this);
  claim_ports(uint16_t(set_.base + kReadStatusPort), 1, this);
  if (set_.model == SbModel::Sb16) claim_ports(uint16_t(set_.base + kAck16Port), 1, this);
}

uint16_t SoundBlaster::dsp_version() const {
  switch (set_.model) {
    case SbModel::Sb1: return 0x0105;
    case SbModel::Sb2: return 0x0201;
    case SbModel::SbPro: return 0x0302;
    case SbModel::Sb16: return 0x0405;
  }
  return 0;
}

// --- ports ------------------------------------------------------------------------

uint8_t SoundBlaster::read8(uint16_t port) {
  catch_up();
  switch (port - set_.base) {
    case kMixerIndexPort:
      return mix_index_;
    case kMixerDataPort:
      return mixer_read(mix_index_);
    case kReadDataPort:
      if (!out_.empty()) {
        last_read_ = out_.front();
        out_.pop_front();
      }
      return last_read_;
    case kWritePort: {
      // While a transfer runs the DSP is busy on every other poll, so code that
      // waits for "busy, then ready" sees both.
      bool busy = false;
      if (transfer_running() || high_speed_) {
        busy_phase_ = !busy_phase_;
        busy = busy_phase_;
      }
      return busy ? 0xFF : 0x7F;
    }
    case kReadStatusPort:
      pending8_ = false;
      if (set_.model != SbModel::Sb16) pending16_ = false;
      return out_.empty() ? 0x7F : 0xFF;
    case kAck16Port:
      pending16_ = false;
      return 0xFF;
    default:
      return 0xFF;
  }
}

void SoundBlaster::write8(uint16_t port, uint8_t value) {
  catch_up();
  switch (port - set_.base) {
    case kMixerIndexPort:
      mix_index_ = value;
      break;
    case kMixerDataPort:
      mixer_write(mix_index_, value);
      break;
    case kResetPort:
      dsp_reset_line(value & 1);
      break;
    case kWritePort:
      dsp_write(value);
      break;
    default:
      break;
  }
}

// --- DSP ---------------------------------------------------------------------------

void SoundBlaster::dsp_reset_line(bool high) {
  if (high && !reset_high_) {
    xfer_.active = false;
    block_event_.cancel();
    high_speed_ = false;
    out_.clear();
    need_ = got_ = 0;
    clone_16bit_ = false;
    if (set_.model != SbModel::Sb16) speaker_ = false;
  } else if (!high && reset_high_) {
    out_.clear();
    out_.push_back(kResetDone);
  }
  reset_high_ = high;
}

int SoundBlaster::params_for(uint8_t c) const {
  int v = dsp_version() >> 8;
  switch (c) {
    case kDirectOut8: case kMidiWrite: case kTimeConstant: case kInvertByte: case kDmaIdentify: case kWriteTestRegister:
      return 1;
    case kDmaOut8: case kDmaOutAdpcm2: case kDmaOutAdpcm2Ref: case kDmaIn8: case kDmaOutAdpcm4:
    case kDmaOutAdpcm4Ref: case kDmaOutAdpcm3: case kDmaOutAdpcm3Ref: case kSilence:
      return 2;
    case kBlockSize:
      return v >= 2 ? 2 : -1;
    case kOutputRate: case kInputRate:
      return v >= 4 ? 2 : -1;
    case kAutoOut8: case kHighSpeedAutoOut8: case kHighSpeedOut8: case kHighSpeedAutoIn8: case kHighSpeedIn8:
    case kExitAuto8:
      return v >= 2 ? 0 : -1;
    case kMonoInput: case kStereoInput: case kClone16BitMode:
      return v >= 3 ? 0 : -1;
    case kContinueAuto8: case kContinueAuto16: case kPause16: case kContinue16: case kExitAuto16: case kRaiseIrq16:
    case kGetCopyright:
      return v >= 4 ? 0 : -1;
    case kAutoOutAdpcm2Ref: case kDirectIn8: case kAutoIn8: case kAutoOutAdpcm4Ref: case kAutoOutAdpcm3Ref:
    case kPause8: case kSpeakerOn: case kSpeakerOff: case kContinue8: case kSpeakerStatus: case kGetVersion:
    case kReadTestRegister: case kSineGenerator: case kRaiseIrq8: case kQueryF8: case kStatusSb16:
    case kAuxStatusSb16: case kLastCommandSb16:
      return 0;
    default:
      if (c >= kMidiReadFirst && c <= kMidiReadLast) return 0;
      if (c >= kSb16IoFirst && c <= kSb16IoLast) return v >= 4 ? 3 : -1;
      return -1;
  }
}

void SoundBlaster::dsp_write(uint8_t v) {
  if (reset_high_ || high_speed_) return;  // a high-speed transfer takes no commands until a reset
  if (log_.size() < (size_t(1) << 20)) log_.push_back(v);
  if (need_ > got_) {
    par_[got_++] = v;
    if (got_ == need_) dsp_command();
    return;
  }
  int n = params_for(v);
  if (n < 0) {
    if (tracing(kTraceDevices)) trace_line("sb: command %02X ignored", v);
    return;
  }
  cmd_ = v;
  need_ = n;
  got_ = 0;
  if (n == 0) dsp_command();
}

void SoundBlaster::dsp_command() {
  need_ = got_ = 0;
  uint8_t c = cmd_;
  uint64_t len16 = uint64_t(par_[0] | (par_[1] << 8)) + 1;
  bool pro_stereo = set_.model == SbModel::SbPro && (mix_[kOutputControl] & 0x02);
  switch (c) {
    case kDirectOut8: {  // one 8-bit sample straight to the DAC
      int16_t s = int16_t((int(par_[0]) - 128) << 8);
      play_frame([] { return now(); }, s, s);
      break;
    }
    case kDmaOut8:  // one block of 8-bit output
      start_transfer(clone_16bit_, clone_16bit_, pro_stereo, false, false, len16);
      break;
    case kAutoOut8:  // 8-bit output repeating the block size
      start_transfer(clone_16bit_, clone_16bit_, pro_stereo, true, false, uint64_t(block_size_) + 1);
      break;
    case kHighSpeedAutoOut8:  // high-speed output; deaf to commands until a reset
    case kHighSpeedOut8:
      start_transfer(clone_16bit_, clone_16bit_, pro_stereo, c == kHighSpeedAutoOut8, true,
                     uint64_t(block_size_) + 1);
      break;
    case kDirectIn8:  // direct input: silence
      out_.push_back(kDirectInSilence);
      break;
    case kTimeConstant:  // sample rate as 256 - 1000000 / rate
      time_constant_ = par_[0];
      rate_from_41_ = false;
      break;
    case kOutputRate:  // sample rate in Hz, high byte first
      rate_ = uint16_t((par_[0] << 8) | par_[1]);
      rate_from_41_ = true;
      break;
    case kBlockSize:  // units - 1 of the auto-init and high-speed blocks
      block_size_ = uint16_t(par_[0] | (par_[1] << 8));
      break;
    case kSilence:  // a block of silence, ended by the usual interrupt
      start_transfer(false, false, false, false, false, len16, true);
      break;
    case kMonoInput:  // input modes: output goes back to 8-bit samples
    case kStereoInput:
      clone_16bit_ = false;
      break;
    case kClone16BitMode:
      clone_16bit_ = true;
      break;
    case kPause8:
    case kPause16:
      pause(true);
      break;
    case kContinue8:
    case kContinue16:
    case kContinueAuto8:
    case kContinueAuto16:
      pause(false);
      break;
    case kSpeakerOn:
      speaker_ = true;
      break;
    case kSpeakerOff:  // the SB16's speaker is always on
      if (set_.model != SbModel::Sb16) speaker_ = false;
      break;
    case kSpeakerStatus:
      out_.push_back(speaker_ ? 0xFF : 0x00);
      break;
    case kExitAuto16:  // auto-init ends with the current block
    case kExitAuto8:
      xfer_.exit_at_block_end = true;
      break;
    case kInvertByte:  // detection: the byte back inverted
      out_.push_back(uint8_t(~par_[0]));
      break;
    case kGetVersion:
      out_.push_back(uint8_t(dsp_version() >> 8));
      out_.push_back(uint8_t(dsp_version()));
      break;
    case kGetCopyright:
      for (const char* p = kCopyright; *p; ++p) out_.push_back(uint8_t(*p));
      out_.push_back(0);
      break;
    case kWriteTestRegister:
      test_reg_ = par_[0];
      break;
    case kReadTestRegister:
      out_.push_back(test_reg_);
      break;
    case kRaiseIrq8:  // interrupt detection
      raise(false);
      break;
    case kRaiseIrq16:
      raise(true);
      break;
    case kQueryF8:
    case kStatusSb16:
    case kAuxStatusSb16:
    case kLastCommandSb16:
      out_.push_back(0);
      break;
    default:
      if (c >= kSb16IoFirst && c <= kSb16IoLast && !(c & kSb16IoInput)) {  // SB16 output
        bool bits16 = c < kSb16Io8Bit;
        uint8_t mode = par_[0];
        uint64_t units = uint64_t(par_[1] | (par_[2] << 8)) + 1;
        start_transfer(bits16, mode & 0x10, mode & 0x20, c & kSb16IoAuto, false, units);
      }
      break;
  }
}

// --- transfers ----------------------------------------------------------------------

void SoundBlaster::start_transfer(bool bits16, bool is_signed, bool stereo, bool auto_init, bool high_speed,
                                  uint64_t units, bool silence) {
  Transfer& x = xfer_;
  x = Transfer{};
  x.active = true;
  x.bits16 = bits16;
  x.is_signed = is_signed;
  x.stereo = stereo;
  x.auto_init = auto_init;
  x.high_speed = high_speed;
  x.silence = silence;
  x.irq16 = bits16 && set_.model == SbModel::Sb16;
  x.dma_channel = (bits16 && set_.model == SbModel::Sb16) ? set_.dma16 : set_.dma8;
  x.block_units = units;
  x.block_end = units;
  x.t0 = now();
  x.k0 = 0;
  // The time constant counts microseconds per unit (both channels of a stereo
  // pair count); the SB16's rate command counts frames per second.
  if (rate_from_41_ && rate_ > 0) {
    x.num = kPitHz;
    x.den = int64_t(rate_) * (stereo ? 2 : 1);
  } else {
    x.num = int64_t(256 - time_constant_) * kPitHz;
    x.den = 1000000;
  }
  if (high_speed) high_speed_ = true;
  if (tracing(kTraceDevices))
    trace_line("sb: start %s%s%s %llu units", bits16 ? "16-bit" : "8-bit", stereo ? " stereo" : "",
               auto_init ? " auto-init" : "", static_cast<unsigned long long>(units));
  schedule_block_end();
}

Ticks SoundBlaster::unit_time(uint64_t k) const {
  const Transfer& x = xfer_;
  // Once per unit played: 64-bit arithmetic while the product fits.
  uint64_t units = k - x.k0;
  if (units < uint64_t(INT64_MAX / 2 / x.num)) {
    int64_t d = int64_t(units) * x.num;
    return x.t0 + Ticks((d + x.den - 1) / x.den);
  }
  __int128 d = __int128(units) * x.num;
  return x.t0 + Ticks((d + x.den - 1) / x.den);
}

void SoundBlaster::schedule_block_end() {
  if (xfer_.active && !xfer_.paused) block_event_.schedule_at(std::max(now(), unit_time(xfer_.block_end)));
  else block_event_.cancel();
}

void SoundBlaster::pause(bool on) {
  Transfer& x = xfer_;
  if (!x.active || x.paused == on) return;
  x.paused = on;
  if (!on) {
    x.t0 = now();
    x.k0 = x.done;
  }
  schedule_block_end();
}

// One unit by one DMA request at a time: the plain way the runs must match.
bool SoundBlaster::take_unit(uint16_t* v) {
  Transfer& x = xfer_;
  if (x.silence) {
    *v = 0x80;
    return true;
  }
  Dma8237& d = dma();
  if (x.bits16 && !Dma8237::is_word_channel(x.dma_channel)) {
    uint16_t b;
    if (!x.have_low) {
      if (d.take(x.dma_channel, &b, 1) != 1) return false;
      x.low = uint8_t(b);
      x.have_low = true;
    }
    if (d.take(x.dma_channel, &b, 1) != 1) return false;
    x.have_low = false;
    *v = uint16_t(x.low | (b << 8));
    return true;
  }
  return d.take(x.dma_channel, v, 1) == 1;
}

int SoundBlaster::take_units(uint16_t* v, int units) {
  if (singly_) return take_unit(v) ? 1 : 0;
  Transfer& x = xfer_;
  if (x.silence) {
    std::fill(v, v + units, uint16_t(0x80));
    return units;
  }
  Dma8237& d = dma();
  if (!x.bits16 || Dma8237::is_word_channel(x.dma_channel)) return d.take(x.dma_channel, v, units);
  // 16-bit samples over a byte channel: low byte, then high byte; a low byte
  // taken before the channel stopped waits for its high byte.
  uint16_t bytes[2 * kBatch];
  int want = 2 * units - (x.have_low ? 1 : 0);
  int got = d.take(x.dma_channel, bytes, want);
  int n = 0;
  for (int i = 0; i < got; ++i) {
    if (!x.have_low) {
      x.low = uint8_t(bytes[i]);
      x.have_low = true;
    } else {
      x.have_low = false;
      v[n++] = uint16_t(x.low | (bytes[i] << 8));
    }
  }
  return n;
}

void SoundBlaster::catch_up() {
  Transfer& x = xfer_;
  if (!x.active || x.paused) return;
  Ticks t = now();
  if (t < x.t0) return;
  DeviceWork work;
  uint64_t due = x.k0 + uint64_t(__int128(t - x.t0) * x.den / x.num);
  uint64_t limit = std::min(due, x.block_end);
  // What is due moves from memory in runs, as the controller would move it
  // one request at a time; a channel that stops answering ends the run.
  uint16_t units[kBatch];
  while (x.done < limit) {
    int want = singly_ ? 1 : int(std::min<uint64_t>(limit - x.done, kBatch));
    int got = take_units(units, want);
    bool timed = tap_.on || dac_.channel().heard();
    int first = 0;
    if (!timed && got > 2) {
      // Unheard, each frame only replaces the DAC's level: the run's last
      // frame is among its last two units; before them only the pairing of
      // stereo units moves.
      first = got - 2;
      x.done += uint64_t(first);
      if (x.stereo) {
        if (first & 1) x.have_left = !x.have_left;
        if (x.have_left) x.left = sample_of(units[first - 1]);
      }
    }
    for (int i = first; i < got; ++i) {
      ++x.done;
      emit(units[i], timed);
    }
    if (got < want) {
      // No DMA request answered: the DSP waits, and its clock starts again from here.
      x.t0 = t;
      x.k0 = x.done;
      schedule_block_end();
      return;
    }
  }
}

int16_t SoundBlaster::sample_of(uint16_t v) const {
  const Transfer& x = xfer_;
  if (x.silence) return 0;
  if (x.bits16) return x.is_signed ? int16_t(v) : int16_t(int(v) - 32768);
  return x.is_signed ? int16_t(int8_t(uint8_t(v)) * 256) : int16_t((int(uint8_t(v)) - 128) * 256);
}

void SoundBlaster::emit(uint16_t v, bool timed) {
  Transfer& x = xfer_;
  int16_t s = sample_of(v);
  // Only a listener needs the moment a frame played, and only of a frame
  // that changes what it hears or that the tap keeps.
  auto moment = [&] { return timed ? unit_time(x.done) : 0; };
  if (!x.stereo) {
    play_frame(moment, s, s);
  } else if (!x.have_left) {
    x.have_left = true;
    x.left = s;
  } else {
    x.have_left = false;
    play_frame(moment, x.left, s);
  }
}

template <class Moment>
void SoundBlaster::play_frame(const Moment& moment, int16_t l, int16_t r) {
  if (tap_.on) tap_.push(moment(), l, r);
  if (!speaker_) l = r = 0;
  const int16_t out_l = int16_t((int32_t(l) * gain_l_) >> 8), out_r = int16_t((int32_t(r) * gain_r_) >> 8);
  if (!dac_.holds(out_l, out_r)) dac_.push(moment(), out_l, out_r);
}

void SoundBlaster::block_end() {
  Transfer& x = xfer_;
  if (!x.active || x.paused) return;
  catch_up();
  if (x.done < x.block_end) return;  // waiting for DMA; rescheduled by catch_up
  raise(x.irq16);
  if (x.auto_init && !x.exit_at_block_end) {
    x.block_end += x.block_units;
    schedule_block_end();
    return;
  }
  x.active = false;
  if (x.high_speed) high_speed_ = false;
}

void SoundBlaster::raise(bool irq16) {
  bool line_was_high = pending8_ || pending16_;
  if (irq16) pending16_ = true;
  else pending8_ = true;
  if (line_was_high) return;  // edge-triggered: no new edge while unacknowledged
  if (irq_times_.size() < (size_t(1) << 20)) irq_times_.push_back(now());  // for tests; bounded like the log
  raise_irq(set_.irq == 2 ? 9 : set_.irq);
}

// --- mixer ---------------------------------------------------------------------------

void SoundBlaster::mixer_defaults() {
  std::fill(std::begin(mix_), std::end(mix_), 0);
  switch (set_.model) {
    case SbModel::Sb1:
      break;
    case SbModel::Sb2:  // CT1335: master, voice, FM, CD in 3-bit fields
      mix_[kMasterSb2] = 0x0E;
      mix_[kVoiceSb2] = 0x06;
      mix_[kFmSb2] = 0x0E;
      mix_[kCdSb2] = 0x00;
      break;
    case SbModel::SbPro:
      mix_[kVoice] = 0xEE;
      mix_[kMaster] = 0xEE;
      mix_[kFm] = 0xEE;
      mix_[kCd] = 0x00;
      mix_[kLine] = 0x00;
      break;
    case SbModel::Sb16:
      mix_[kVoice] = 0xEE;
      mix_[kMaster] = 0xEE;
      mix_[kFm] = 0xEE;
      for (int r = kMasterLeft16; r <= kFmRight16; ++r) mix_[r] = 0xF8;
      for (int r = kInputGainLeft16; r <= kInputGainRight16; ++r) mix_[r] = 0x00;
      for (int r = kTrebleLeft16; r <= kBassRight16; ++r) mix_[r] = 0x80;
      break;
  }
  update_gains();
}

uint8_t SoundBlaster::mixer_read(uint8_t r) {
  if (set_.model == SbModel::Sb16) {
    switch (r) {
      case kIrqSelect: {
        int irq = set_.irq == 9 ? 2 : set_.irq;
        return irq == 2 ? 0x01 : irq == 5 ? 0x02 : irq == 7 ? 0x04 : irq == 10 ? 0x08 : 0x00;
      }
      case kDmaSelect:
        return uint8_t((1 << set_.dma8) | (set_.dma16 >= 5 ? (1 << set_.dma16) : 0));
      case kIrqStatus:
        return uint8_t((pending8_ ? 1 : 0) | (pending16_ ? 2 : 0));
      default:
        break;
    }
  }
  return mix_[r];
}

void SoundBlaster::mixer_write(uint8_t r, uint8_t v) {
  if (r == kMixerReset) {
    dac_.channel().sync();
    mixer_defaults();
    return;
  }
  if (r == kIrqStatus) return;  // read-only
  mix_[r] = v;
  if (set_.model == SbModel::Sb16) {
    // The SB Pro registers still work on the SB16 and move the new ones.
    auto both = [&](uint8_t l, uint8_t rr, uint8_t nib) {
      mix_[l] = uint8_t(((nib >> 4) << 4) | 0x08);
      mix_[rr] = uint8_t(((nib & 0x0F) << 4) | 0x08);
    };
    if (r == kMaster) both(kMasterLeft16, kMasterRight16, v);
    if (r == kVoice) both(kVoiceLeft16, kVoiceRight16, v);
  }
  dac_.channel().sync();
  update_gains();
}

void SoundBlaster::update_gains() {
  int64_t gl = 65536, gr = 65536;
  if (set_.model == SbModel::Sb16) {
    gl = int64_t(gain5(mix_[kMasterLeft16] >> 3)) * gain5(mix_[kVoiceLeft16] >> 3) >> 16;
    gr = int64_t(gain5(mix_[kMasterRight16] >> 3)) * gain5(mix_[kVoiceRight16] >> 3) >> 16;
  } else if (set_.model == SbModel::SbPro) {
    gl = int64_t(gain4(mix_[kMaster] >> 4)) * gain4(mix_[kVoice] >> 4) >> 16;
    gr = int64_t(gain4(mix_[kMaster] & 15)) * gain4(mix_[kVoice] & 15) >> 16;
  }
  gain_l_ = int(gl >> 8);
  gain_r_ = int(gr >> 8);
}

}  // namespace pc
