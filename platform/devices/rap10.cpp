#include "platform/devices/rap10.h"

#include <algorithm>

#include "platform/devices/dma8237.h"
#include "platform/devices/pic.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {

// Ports from the base (the MIDI port holds base and base + 1).
constexpr uint16_t kRegisterData = 2, kRegisterIndex = 3, kTransferControl = 5, kControlWord = 6, kStatus = 8;
constexpr uint16_t kFirstPort = 2, kPortCount = 8;
constexpr uint16_t kStatusBusy = 1 << 10;
// The control word: the channel code, and the halt bit.
constexpr int kChannelCodeShift = 12;
constexpr uint16_t kChannelCodeMask = 7, kHalt = 0x20;
// The transfer control byte.
constexpr uint8_t kTransferOn = 0x80, kFirstRuns = 0x02, kSecondRuns = 0x01, kFirst16Bit = 0x08,
                  kSecond16Bit = 0x04;
constexpr int kBlockShift = 4;
constexpr uint8_t kBlockMask = 7;

// Channel codes: {first, second}, second -1 for mono, first -1 for none.
constexpr int kChannels[8][2] = {{-1, -1}, {5, -1}, {5, 6}, {5, 7}, {6, -1}, {6, 7}, {7, -1}, {-1, -1}};

// A register write keeps the card busy this long.
constexpr Ticks kRegisterTicks = 12;

// Roland data set messages for the card: F0 41 dev 56 12 a1 a2 a3 data.. sum F7.
constexpr uint8_t kRoland = 0x41, kModel = 0x56, kDataSet = 0x12;
constexpr uint8_t kBroadcast = 0x7F;
constexpr int kRates[3] = {11025, 22050, 44100};

constexpr size_t kLogLimit = size_t(1) << 20;

}  // namespace

// The MIDI port's output: the card's own messages to the card, the rest to the synthesiser.
class Rap10MidiInput : public MidiOut {
 public:
  Rap10MidiInput(Rap10& card, std::unique_ptr<MidiOut>& synth) : card_(card), synth_(synth) {}
  void message(uint8_t status, uint8_t d1, uint8_t d2) override {
    if (synth_) synth_->message(status, d1, d2);
  }
  void sysex(const uint8_t* b, size_t n) override {
    if (n >= 5 && b[1] == kRoland && b[3] == kModel) {
      card_.roland(b, n);
      return;
    }
    if (n == 8 && b[1] == 0x7F && b[3] == 0x04 && b[4] == 0x01) card_.universal_master_volume(b[5] | b[6] << 7);
    if (synth_) synth_->sysex(b, n);
  }

 private:
  Rap10& card_;
  std::unique_ptr<MidiOut>& synth_;
};

Rap10::Rap10(const Rap10Settings& s) : set_(s), mpu_(s.base), dac_("rap-10") {
  mpu_.set_uart_only(true);
  mpu_.set_output(std::make_unique<Rap10MidiInput>(*this, synth_));
  block_event_.set_callback([this] { block_end(); }, "rap10-block");
  dac_.set_feed([this] { catch_up(); });
  dma_hook_ = dma().add_sync_hook([this] { catch_up(); });
}

Rap10::~Rap10() {
  dma().remove_sync_hook(dma_hook_);
  release_ports(uint16_t(set_.base + kFirstPort), kPortCount, this);
}

void Rap10::claim() {
  mpu_.claim();
  claim_ports(uint16_t(set_.base + kFirstPort), kPortCount, this);
}

int Rap10::rate() const { return kRates[std::clamp(rate_code_, 0, 2)]; }
int Rap10::first_channel() const { return kChannels[(control_ >> kChannelCodeShift) & kChannelCodeMask][0]; }
int Rap10::second_channel() const { return kChannels[(control_ >> kChannelCodeShift) & kChannelCodeMask][1]; }

// --- messages ----------------------------------------------------------------------------

void Rap10::roland(const uint8_t* b, size_t n) {
  if (roland_log_.size() < kLogLimit) roland_log_.emplace_back(b, b + n);
  // F0 41 dev 56 12 a1 a2 a3 data... sum F7, for this card or every card.
  if (n < 11 || b[4] != kDataSet || b[n - 1] != 0xF7) return;
  if ((b[2] & 0xF0) != 0x10 && b[2] != kBroadcast) return;
  int sum = 0;
  for (size_t i = 5; i < n - 1; ++i) sum += b[i];
  if (sum % 128) return;  // a damaged message is ignored, as Roland devices do
  const uint8_t* a = b + 5;
  const uint8_t* data = b + 8;
  size_t count = n - 10;
  catch_up();
  if (a[0] == 0x02 && a[1] == 0x00 && a[2] == 0x00 && count >= 1) {
    wave_level_ = data[0] & 0x7F;
  } else if (((a[0] == 0x02 && a[2] == 0x0B) || (a[0] == 0x03 && a[2] == 0x01)) && a[1] == 0x00 && count >= 8) {
    // The mono and the stereo wave part are parameters of their own.
    part_on_[a[0] == 0x03 ? 1 : 0] = data[0] & 1;
    rate_code_ = std::min(data[3] & 0x7F, 2);
  }
  if (tracing(kTraceDevices)) trace_line("rap10: data set %02X %02X %02X, wave %s", a[0], a[1], a[2], wave_on() ? "on" : "off");
  update();
  update_gain();
}

void Rap10::universal_master_volume(int value) {
  catch_up();
  master_ = std::clamp(value, 0, 16383);
  update_gain();
}

void Rap10::update_gain() {
  dac_.channel().sync();
  dac_.channel().set_gain(int(int64_t(256) * wave_level_ * master_ / (127 * 16383)));
}

// --- ports ----------------------------------------------------------------------------------

bool Rap10::busy() const { return busy_stuck_now_ || now() < busy_until_; }

void Rap10::register_access() {
  busy_until_ = now() + kRegisterTicks;
  if (faults_.busy_stuck) busy_stuck_now_ = true;
}

uint8_t Rap10::read8(uint16_t port) {
  catch_up();
  switch (port - set_.base) {
    case kRegisterData:
      return regs_[index_];
    case kRegisterIndex:
      return index_;
    case kTransferControl:
      return transfer_;
    case kControlWord:
    case kControlWord + 1:
      return uint8_t(read16(uint16_t(set_.base + kControlWord)) >> ((port - set_.base - kControlWord) * 8));
    case kStatus:
      return uint8_t(busy() ? kStatusBusy : 0);
    case kStatus + 1:
      return uint8_t((busy() ? kStatusBusy : 0) >> 8);
    default:
      return 0xFF;
  }
}

void Rap10::write8(uint16_t port, uint8_t value) {
  catch_up();
  switch (port - set_.base) {
    case kRegisterData:
      regs_[index_] = value;
      if (registers_.size() < kLogLimit) registers_.push_back(RegisterWrite{index_, value});
      register_access();
      break;
    case kRegisterIndex:
      index_ = value;
      register_access();
      break;
    case kTransferControl:
      if (transfer_log_.size() < kLogLimit) transfer_log_.push_back(value);
      set_transfer(value);
      break;
    case kControlWord:
      control_low_ = value;
      break;
    case kControlWord + 1:
      set_control(uint16_t(value << 8 | control_low_));
      break;
    default:
      break;
  }
}

uint16_t Rap10::read16(uint16_t port) {
  catch_up();
  int offset = port - set_.base;
  if (offset == kControlWord) {
    // Reading the control word acknowledges the block interrupt.
    if (irq_raised_) {
      irq_raised_ = false;
      pic().lower_irq(set_.irq);
    }
    return control_;
  }
  if (offset == kStatus) return busy() ? kStatusBusy : 0;
  return uint16_t(read8(port) | read8(uint16_t(port + 1)) << 8);
}

void Rap10::write16(uint16_t port, uint16_t value) {
  if (port - set_.base == kControlWord) {
    catch_up();
    set_control(value);
    return;
  }
  write8(port, uint8_t(value));
  write8(uint16_t(port + 1), uint8_t(value >> 8));
}

void Rap10::set_control(uint16_t v) {
  control_ = v;
  update();
}

void Rap10::set_transfer(uint8_t v) {
  transfer_ = v;
  update();
}

// --- the wave part's transfer ------------------------------------------------------------------

// Runs while the wave part is on, the transfer control lets the first channel
// run and the control word names channels and does not halt.
void Rap10::update() {
  bool run = wave_on() && (transfer_ & kTransferOn) && (transfer_ & kFirstRuns) && !(control_ & kHalt) &&
             first_channel() >= 0;
  if (run == running_) return;
  running_ = run;
  if (!run) {
    block_event_.cancel();
    return;
  }
  channel_[0] = first_channel();
  stereo_ = second_channel() >= 0 && (transfer_ & kSecondRuns);
  channel_[1] = stereo_ ? second_channel() : channel_[0];
  wide_[0] = transfer_ & kFirst16Bit;
  wide_[1] = transfer_ & kSecond16Bit;
  t0_ = now();
  frames_ = 0;
  bytes_[0].clear();
  bytes_[1].clear();
  first_bytes_ = 0;
  next_block_ = uint64_t(1024) << ((transfer_ >> kBlockShift) & kBlockMask);
  schedule_block_end();
}

// Words from a DMA channel until `need` bytes wait; false when the channel gives none.
bool Rap10::take_bytes(int side, size_t need) {
  while (bytes_[side].size() < need) {
    uint16_t w;
    if (dma().take(channel_[side], &w, 1) != 1) return false;
    bytes_[side].push_back(uint8_t(w));
    bytes_[side].push_back(uint8_t(w >> 8));
    if (side == 0) first_bytes_ += 2;
  }
  return true;
}

void Rap10::catch_up() {
  if (!running_) return;
  Ticks t = now();
  uint64_t due = uint64_t(__int128(t - t0_) * rate() / kPitHz);
  int sides = stereo_ ? 2 : 1;
  while (frames_ < due) {
    int16_t v[2] = {0, 0};
    size_t need[2] = {size_t(wide_[0] ? 2 : 1), size_t(wide_[1] ? 2 : 1)};
    bool ok = true;
    for (int s = 0; s < sides && ok; ++s) ok = take_bytes(s, need[s]);
    if (!ok) {
      // No DMA request answered: the card waits, its clock starting again from here.
      t0_ = t;
      frames_ = 0;
      return;
    }
    for (int s = 0; s < sides; ++s) {
      std::deque<uint8_t>& q = bytes_[s];
      if (wide_[s]) {
        v[s] = int16_t(q[0] | q[1] << 8);
        q.pop_front();
      } else {
        v[s] = int16_t(int8_t(q[0]) * 256);
      }
      q.pop_front();
    }
    if (!stereo_) v[1] = v[0];
    ++frames_;
    Ticks when = t0_ + Ticks((__int128(frames_) * kPitHz + rate() - 1) / rate());
    tap_.push(when, v[0], v[1]);
    dac_.push(when, v[0], v[1]);
    if (first_bytes_ >= next_block_) {
      next_block_ += uint64_t(1024) << ((transfer_ >> kBlockShift) & kBlockMask);
      irq_raised_ = true;
      pic().raise_irq(set_.irq);
    }
  }
}

void Rap10::schedule_block_end() {
  if (!running_) return;
  // The frame that takes the block's last byte from the first channel.
  uint64_t per_frame = wide_[0] ? 2 : 1;
  uint64_t left = next_block_ > first_bytes_ ? next_block_ - first_bytes_ : 0;
  uint64_t frame = frames_ + std::max<uint64_t>((left + per_frame - 1) / per_frame, 1);
  Ticks when = t0_ + Ticks((__int128(frame) * kPitHz + rate() - 1) / rate());
  block_event_.schedule_at(std::max(now(), when));
}

void Rap10::block_end() {
  catch_up();
  schedule_block_end();
}

}  // namespace pc
