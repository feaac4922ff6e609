#include "platform/devices/multisound.h"

#include <algorithm>
#include <cstring>

#include "platform/devices/pic.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {

// Ports from the base.
constexpr uint16_t kInterruptControl = 0x0, kCommandVector = 0x1, kStatus = 0x2, kDataHigh = 0x5,
                   kDataMiddle = 0x6, kDataLow = 0x7, kWindowSelect = 0x8, kIrqSelect = 0x9, kDspReset = 0xA,
                   kSynthReset = 0xB, kBankSelect = 0xC, kWaitStates = 0xD, kBusWidth = 0xE;
// Interrupt control: bit 0 asks for the interrupt while a word for the host
// waits (RREQ), bit 1 while the transmit register is empty (TREQ); the card
// takes its IRQ select only while bit 1 is set.
constexpr uint8_t kReceiveRequest = 0x01, kTransmitRequest = 0x02, kIrqSelectOpen = kTransmitRequest;
constexpr uint8_t kStatusReceived = 0x01, kStatusCanSend = 0x02;
constexpr uint8_t kHostCommand = 0x80, kVectorBits = 0x1F, kResetVector = 0x12;
// Host command vectors of the program.
constexpr uint8_t kPlayStart = 0x12, kPlayStop = 0x13, kMidiOutStart = 0x1A, kApplyLevels = 0x1C;

constexpr uint16_t kWindowSegments[8] = {0, 0xB000, 0xC800, 0xD000, 0xD400, 0xD800, 0xE000, 0xE800};
constexpr int kIrqLines[8] = {-1, 5, 7, 9, 10, 11, 12, 15};

// Shared RAM as the program lays it out.
constexpr uint32_t kQueueHeaders = 0x7F00, kQueueHeaderBytes = 8;
constexpr int kPlayQueue = 0, kMidiOutQueue = 2, kToHostQueue = 4;
constexpr uint32_t kParameters = 0x7F40;
constexpr uint32_t kPlayCounter = kParameters + 0, kWaveVolumeLeft = kParameters + 4,
                   kWaveVolumeRight = kParameters + 6, kLevelBytes = kParameters + 54;
constexpr uint16_t kDspRamBase = 0x4000;  // DSP address of the window's first word
constexpr int kJobWords = 8;
constexpr uint16_t kUnityVolume = 0x7FFF;
constexpr uint16_t kFirstControlWord = 0x100;

// The DSP's pace: a data word, a host command, a reset; the boot code looks
// for the program once a millisecond.
constexpr Ticks kWordTicks = 3, kCommandTicks = 5, kResetTicks = 24;
constexpr Ticks kBootPollTicks = kPitHz / 1000;
// The synthesiser takes no MIDI until it has come out of its reset.
constexpr Ticks kSynthBootTicks = kPitHz / 2;
constexpr int64_t kMidiBytesPerSecond = 3125;  // 31,250 baud, ten bits a byte
// The program takes the playing buffer 16 frames at a time.
constexpr uint32_t kChunkFrames = 16;

constexpr size_t kLogLimit = size_t(1) << 20;
// Words the program keeps for a host that does not read them (its queue's length).
constexpr size_t kMaxHeldForHost = 64;

// The card's own message setting the synthesiser's volume, F0 00 00 65 20 00 09 vv F7.
constexpr uint8_t kSynthVolume[7] = {0xF0, 0x00, 0x00, 0x65, 0x20, 0x00, 0x09};

}  // namespace

// The synthesiser's MIDI input: the card's own volume message is the
// synthesiser's master volume; everything else goes to the synthesiser as it is.
class MultiSoundSynthInput : public MidiOut {
 public:
  explicit MultiSoundSynthInput(std::unique_ptr<MidiOut>& out) : out_(out) {}
  void message(uint8_t status, uint8_t d1, uint8_t d2) override {
    if (out_) out_->message(status, d1, d2);
  }
  void sysex(const uint8_t* bytes, size_t n) override {
    if (!out_) return;
    if (n == 9 && std::memcmp(bytes, kSynthVolume, sizeof kSynthVolume) == 0) {
      const uint8_t master[8] = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, uint8_t(bytes[7] & 0x7F), 0xF7};
      out_->sysex(master, sizeof master);
      return;
    }
    out_->sysex(bytes, n);
  }

 private:
  std::unique_ptr<MidiOut>& out_;
};

MultiSound::MultiSound(const MultiSoundSettings& s) : set_(s), dac_("multisound") {
  for (auto& b : banks_) b.assign(kWindowBytes, 0);
  input_ = std::make_unique<MultiSoundSynthInput>(synth_);
  boot_poll_.set_callback([this] { look_for_program(); }, "multisound-boot");
  midi_event_.set_callback([this] { midi_drain(); }, "multisound-midi");
  chunk_event_.set_callback([this] { play_chunk(); }, "multisound-play");
  tx_event_.set_callback([this] {
    receive_word(tx_word_);
    update_irq();  // the transmit register is empty again
  }, "multisound-word");
  reset_event_.set_callback([this] { update_irq(); }, "multisound-reset");
  dac_.set_feed([] {});
}

MultiSound::~MultiSound() { release_ports(set_.base, 16, this); }

void MultiSound::claim() { claim_ports(set_.base, 16, this); }

int MultiSound::irq_line() const { return kIrqLines[irq_code_ & 7]; }

// --- shared RAM --------------------------------------------------------------------

// Bank 0 as the DSP sees it: in the window while it is the bank selected there.
uint8_t* MultiSound::ram(uint32_t offset) {
  offset &= kWindowBytes - 1;
  if (window_ && bank_ == 0) return linear(window_ + offset);
  return banks_[0].data() + offset;
}

const uint8_t* MultiSound::ram(uint32_t offset) const { return const_cast<MultiSound*>(this)->ram(offset); }

uint16_t MultiSound::word(uint32_t offset) const {
  const uint8_t* p = ram(offset);
  return uint16_t(p[0] | (offset + 1 < kWindowBytes ? ram(offset + 1)[0] : 0) << 8);
}

void MultiSound::set_word(uint32_t offset, uint16_t v) {
  *ram(offset) = uint8_t(v);
  *ram(offset + 1) = uint8_t(v >> 8);
}

uint16_t MultiSound::ram_word(uint32_t offset) const { return word(offset); }

void MultiSound::map_window(uint8_t code) {
  uint32_t base = uint32_t(kWindowSegments[code & 7]) << 4;
  if (base == window_) return;
  if (window_) std::memcpy(banks_[bank_].data(), linear(window_), kWindowBytes);
  window_ = base;
  if (window_) std::memcpy(linear(window_), banks_[bank_].data(), kWindowBytes);
}

void MultiSound::select_bank(uint8_t bank) {
  bank &= 1;
  if (bank == bank_) return;
  if (window_) {
    std::memcpy(banks_[bank_].data(), linear(window_), kWindowBytes);
    std::memcpy(linear(window_), banks_[bank].data(), kWindowBytes);
  }
  bank_ = bank;
}

// --- the host interface --------------------------------------------------------------

uint8_t MultiSound::read8(uint16_t port) {
  switch (port - set_.base) {
    case kInterruptControl:
      return icr_;
    case kCommandVector:
      if (dsp_held_ || faults_.dsp_dead || now() < reset_done_at_) return 0;
      return uint8_t((command_waiting_ || now() < command_done_at_ ? kHostCommand : 0) | vector_);
    case kStatus: {
      uint8_t s = rx_full_ ? kStatusReceived : 0;
      if (transmit_empty()) s |= kStatusCanSend;
      return s;
    }
    case kDataHigh:
      return uint8_t(rx_ >> 16);
    case kDataMiddle:
      return uint8_t(rx_ >> 8);
    case kDataLow:
      // Taking the word acknowledges the interrupt; a word the DSP held back
      // meanwhile follows with an interrupt of its own, else the program's
      // counter runs on.
      if (rx_full_) {
        uint8_t low = uint8_t(rx_);
        rx_full_ = false;
        update_irq();
        if (held_for_host_.empty()) {
          write_counter();
        } else {
          deliver_to_host(held_for_host_.front());
          held_for_host_.pop_front();
        }
        return low;
      }
      return uint8_t(rx_);
    case kWindowSelect:
      for (uint8_t c = 0; c < 8; ++c)
        if (uint32_t(kWindowSegments[c]) << 4 == window_) return c;
      return 0;
    case kIrqSelect:
      return irq_code_;
    case kBankSelect:
      return bank_;
    default:
      return 0;
  }
}

void MultiSound::write8(uint16_t port, uint8_t value) {
  if (writes_.size() < kLogLimit) writes_.push_back(PortWrite{now(), uint8_t(port - set_.base), value});
  switch (port - set_.base) {
    case kInterruptControl:
      icr_ = value & (kReceiveRequest | kTransmitRequest);
      update_irq();
      break;
    case kCommandVector:
      if (value & kHostCommand) host_command(value & kVectorBits);
      else vector_ = value & kVectorBits;
      break;
    case kDataHigh:
      tx_[0] = value;
      break;
    case kDataMiddle:
      tx_[1] = value;
      break;
    case kDataLow:
      tx_[2] = value;
      if (dsp_held_ || faults_.dsp_dead || now() < reset_done_at_) break;
      // The word waits in the transmit register until the DSP takes it; one
      // written before then replaces it (the host should have waited for bit 1).
      if (tx_event_.pending() && now() >= tx_ready_at_) {
        tx_event_.cancel();  // due already: taken before this one
        receive_word(tx_word_);
      }
      tx_word_ = uint32_t(tx_[0]) << 16 | uint32_t(tx_[1]) << 8 | tx_[2];
      if (!tx_event_.pending()) {
        tx_ready_at_ = now() + kWordTicks;
        tx_event_.schedule_at(tx_ready_at_);
      }
      update_irq();
      break;
    case kWindowSelect:
      map_window(value);
      break;
    case kIrqSelect:
      // Taken only while the interrupt control opens it.
      if (icr_ & kIrqSelectOpen) {
        irq_code_ = value & 7;
        update_irq();
      }
      break;
    case kDspReset:
      dsp_reset(value & 1);
      break;
    case kSynthReset:
      synth_reset(value & 1);
      break;
    case kBankSelect:
      select_bank(value);
      break;
    case kWaitStates:
    case kBusWidth:
      break;  // bus timing: nothing changes for the model
    default:
      break;
  }
}

// --- the DSP ---------------------------------------------------------------------------

void MultiSound::dsp_reset(bool hold) {
  if (hold) {
    dsp_held_ = true;
    running_ = playing_ = have_job_ = draining_ = false;
    boot_poll_.cancel();
    midi_event_.cancel();
    chunk_event_.cancel();
    tx_event_.cancel();
    reset_event_.cancel();
    tx_ready_at_ = 0;
    rx_full_ = false;
    held_for_host_.clear();
    update_irq();
    return;
  }
  if (!dsp_held_) return;
  dsp_held_ = false;
  // Its boot ROM starts again and waits for the boot code.
  boot_words_ = 0;
  boot_log_.clear();
  vector_ = kResetVector;
  command_done_at_ = 0;
  command_waiting_ = false;
  reset_done_at_ = now() + kResetTicks;
  reset_event_.schedule_at(reset_done_at_);  // the transmit register is empty from then on
  if (tracing(kTraceDevices)) trace_line("multisound: DSP reset");
}

void MultiSound::receive_word(uint32_t w) {
  if (boot_words_ < kBootWords) {
    boot_log_.push_back(w);
    if (++boot_words_ == kBootWords) boot_poll_.schedule_in(kBootPollTicks);
    return;
  }
  if (running_ && data_words_.size() < kLogLimit) data_words_.push_back(w);
}

// The boot code: waits for the program's image at the start of shared RAM.
void MultiSound::look_for_program() {
  if (faults_.image_never_runs) return;
  if (*ram(0) == 0) {
    boot_poll_.schedule_in(kBootPollTicks);
    return;
  }
  *ram(0) = 0;  // the program says it runs
  running_ = true;
  if (tracing(kTraceDevices)) trace_line("multisound: program running");
  // A command sent while it was starting is taken now.
  if (command_waiting_) {
    command_waiting_ = false;
    host_command(vector_);
  }
}

void MultiSound::host_command(uint8_t vector) {
  vector_ = vector;
  if (!running_) {
    command_waiting_ = true;  // until the program runs (reads busy meanwhile)
    return;
  }
  command_done_at_ = now() + kCommandTicks;
  if (commands_.size() < kLogLimit) commands_.push_back(uint8_t(kHostCommand | vector));
  switch (vector) {
    case kPlayStart:
      start_play();
      break;
    case kPlayStop: {
      // The program drops its play queue: the next start begins at its first job.
      playing_ = have_job_ = false;
      chunk_event_.cancel();
      uint32_t header = kQueueHeaders + kPlayQueue * kQueueHeaderBytes;
      set_word(header + 4, 0);
      set_word(header + 6, 0);
      break;
    }
    case kMidiOutStart:
      if (!draining_ && !faults_.midi_stalled) {
        draining_ = true;
        midi_event_.schedule_in(0);
      }
      break;
    case kApplyLevels:
      for (int i = 0; i < 6; ++i) levels_[size_t(i)] = *ram(kLevelBytes + uint32_t(i));
      break;
    default:
      break;
  }
}

bool MultiSound::transmit_empty() const {
  return !dsp_held_ && !faults_.dsp_dead && now() >= reset_done_at_ && now() >= tx_ready_at_;
}

// The host interface asks for the interrupt while a word for the host waits
// with RREQ set or the transmit register is empty with TREQ set; the card's
// IRQ line follows that request, and the interrupt controller takes its rise.
void MultiSound::update_irq() {
  int line = irq_line();
  bool request = line >= 0 && (((icr_ & kReceiveRequest) && rx_full_) || ((icr_ & kTransmitRequest) && transmit_empty()));
  if (raised_line_ >= 0 && (!request || raised_line_ != line)) {
    pic().lower_irq(raised_line_);
    raised_line_ = -1;
  }
  if (request && raised_line_ < 0) {
    pic().raise_irq(line);
    raised_line_ = line;
  }
}

void MultiSound::post_to_host(uint16_t w) {
  uint32_t header = kQueueHeaders + kToHostQueue * kQueueHeaderBytes;
  uint16_t start = word(header), last = word(header + 2), head = word(header + 4), tail = word(header + 6);
  uint16_t next = tail + 1 > last ? 0 : uint16_t(tail + 1);
  if (next == head) return;  // the host has not taken the queue: the word is lost
  set_word(uint32_t(start - kDspRamBase) * 2 + uint32_t(tail) * 2, w);
  set_word(header + 6, next);
  // The host data register keeps the word the host has not read; later ones
  // wait in the DSP, in order.
  if (!rx_full_) deliver_to_host(w);
  else if (held_for_host_.size() < kMaxHeldForHost) held_for_host_.push_back(w);
}

void MultiSound::deliver_to_host(uint16_t w) {
  rx_ = w;
  rx_full_ = true;
  update_irq();
}

// --- MIDI output -------------------------------------------------------------------------

void MultiSound::midi_drain() {
  uint32_t header = kQueueHeaders + kMidiOutQueue * kQueueHeaderBytes;
  while (running_ && !faults_.midi_stalled) {
    uint16_t start = word(header), last = word(header + 2), head = word(header + 4), tail = word(header + 6);
    if (head == tail || head > last) break;
    uint16_t w = word(uint32_t(start - kDspRamBase) * 2 + uint32_t(head) * 2);
    set_word(header + 4, head + 1 > last ? 0 : uint16_t(head + 1));
    if (w >= kFirstControlWord) {
      if (control_words_.size() < kLogLimit) control_words_.push_back(w);
      continue;
    }
    synth_byte(uint8_t(w));
    // The next byte after this one has left the wire.
    midi_event_.schedule_in((kPitHz + kMidiBytesPerSecond - 1) / kMidiBytesPerSecond);
    return;
  }
  draining_ = false;
}

void MultiSound::synth_reset(bool hold) {
  if (hold) {
    synth_held_ = true;
    return;
  }
  if (!synth_held_) return;
  synth_held_ = false;
  synth_ready_at_ = now() + kSynthBootTicks;
  parser_ = MidiParser{};
  // Everything sounding stops; the synthesiser comes up in its General MIDI state.
  const uint8_t gm_on[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  if (synth_) synth_->sysex(gm_on, sizeof gm_on);
}

void MultiSound::synth_byte(uint8_t b) {
  if (synth_held_ || now() < synth_ready_at_) return;  // not listening yet
  if (midi_log_.size() < kLogLimit) midi_log_.push_back(Mpu401::LogEntry{now(), b});
  parser_.feed(b, input_.get());
}

// --- playback --------------------------------------------------------------------------------

void MultiSound::start_play() {
  if (playing_) return;
  playing_ = true;
  have_job_ = take_job();
  t0_ = std::max(now(), last_frame_ + 1);
  frames_ = 0;
  chunk_event_.schedule_in(0);
}

// The job at the play queue's head, taken off the queue.
bool MultiSound::take_job() {
  uint32_t header = kQueueHeaders + kPlayQueue * kQueueHeaderBytes;
  uint16_t start = word(header), last = word(header + 2), head = word(header + 4), tail = word(header + 6);
  if (head == tail || head > last || start < kDspRamBase) return false;
  job_block_ = uint32_t(start - kDspRamBase) * 2 + uint32_t(head) * 2;
  uint16_t next = uint16_t(head + kJobWords);
  set_word(header + 4, next > last ? 0 : next);

  uint16_t address = word(job_block_);
  job_buffer_ = address >= kDspRamBase ? uint32_t(address - kDspRamBase) * 2 : kWindowBytes;
  job_size_ = word(job_block_ + 2);
  int bits = word(job_block_ + 6), channels = word(job_block_ + 8), rate = word(job_block_ + 10);
  job_number_ = word(job_block_ + 12);
  job_bits_ = bits == 8 ? 8 : 16;
  job_channels_ = channels == 1 ? 1 : 2;
  // A buffer outside shared RAM plays nothing.
  if (job_buffer_ >= kWindowBytes) job_size_ = 0;
  job_size_ = std::min(job_size_, kWindowBytes - std::min(job_buffer_, kWindowBytes));
  if (rate >= 4000 && rate <= 48000 && rate != job_rate_) {
    job_rate_ = rate;
    t0_ = std::max(now(), last_frame_ + 1);
    frames_ = 0;
  }
  job_taken_ = 0;
  write_counter();
  return true;
}

// What is left of the playing buffer, unless the host has not yet taken the
// report of the last one: until then the counter stays at that one's end.
void MultiSound::write_counter() {
  if (rx_full_) return;
  set_word(kPlayCounter, uint16_t(have_job_ ? job_size_ - job_taken_ : 0));
}

void MultiSound::finish_job() {
  set_word(job_block_ + 2, 0);  // the job is spent
  set_word(kPlayCounter, 0);
  have_job_ = false;
  post_to_host(job_number_);
  have_job_ = take_job();
}

void MultiSound::play_chunk() {
  if (!playing_) return;
  auto frame_time = [this](uint64_t k) {
    return t0_ + Ticks((__int128(k) * kPitHz + job_rate_ - 1) / job_rate_);
  };
  Ticks chunk_ticks = Ticks(kChunkFrames * kPitHz / uint64_t(job_rate_));
  if (!have_job_) {
    // Nothing queued: the program waits, and starts its clock again with the next job.
    have_job_ = take_job();
    if (!have_job_) {
      chunk_event_.schedule_in(chunk_ticks);
      return;
    }
    t0_ = std::max(now(), last_frame_ + 1);
    frames_ = 0;
  }
  uint32_t frame_bytes = uint32_t(job_bits_ / 8 * job_channels_);
  uint32_t n = std::min(kChunkFrames, (job_size_ - job_taken_) / frame_bytes);
  int gain_l = std::min(256, word(kWaveVolumeLeft) * 256 / kUnityVolume);
  int gain_r = std::min(256, word(kWaveVolumeRight) * 256 / kUnityVolume);
  dac_.channel().sync();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t at = job_buffer_ + job_taken_ + i * frame_bytes;
    auto sample = [&](uint32_t offset) -> int16_t {
      if (job_bits_ == 16) return int16_t(word(at + offset));
      return int16_t((int(*ram(at + offset)) - 128) * 256);
    };
    int16_t l = sample(0);
    int16_t r = job_channels_ == 2 ? sample(uint32_t(job_bits_ / 8)) : l;
    Ticks t = frame_time(frames_ + i);
    last_frame_ = t;
    tap_.push(t, l, r);
    dac_.push(t, int16_t(l * gain_l >> 8), int16_t(r * gain_r >> 8));
  }
  frames_ += n;
  job_taken_ += n * frame_bytes;
  write_counter();
  if (job_size_ - job_taken_ < frame_bytes) finish_job();
  // An empty job takes the program a chunk's time too.
  chunk_event_.schedule_at(n ? std::max(now(), frame_time(frames_)) : now() + chunk_ticks);
}

}  // namespace pc
