#include "platform/devices/opl3.h"

#include <algorithm>
#include <cstring>

#include "platform/devices/opl_synth.h"
#include "platform/machine/cpu.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {
constexpr int64_t kTimerUnit[2] = {ns_to_subticks(80000), ns_to_subticks(320000)};
constexpr size_t kLogLimit = size_t(1) << 21;
}  // namespace

Opl3::Opl3(bool opl3)
    : opl3_(opl3),
      channel_(opl3 ? "opl3" : "opl2", [this](int16_t* out, int count, int64_t first) { render(out, count, first); }) {
  synth_ = std::make_unique<Ymf262>(kMixRate, opl3);
}

Opl3::~Opl3() {
  for (int i = 0; i < ports_; ++i) release_ports(port_[i], 1, this);
}

void Opl3::claim_group(uint16_t first, int ports) {
  for (int i = 0; i < ports; ++i) {
    uint8_t role = uint8_t(i & 1);
    if (i >= 2) {
      if (!opl3_) break;  // an OPL2 decodes only its index and data ports
      role |= 2;
    }
    uint16_t port = uint16_t(first + i);
    int at = 0;
    while (at < ports_ && port_[at] != port) ++at;
    if (at == kMaxPorts) break;
    if (at == ports_) ++ports_;
    port_[at] = port;
    role_[at] = role;
    claim_ports(port, 1, this);
  }
}

void Opl3::update_flags() {
  if (!t_run_[0] && !t_run_[1]) return;  // the flags stand as they are
  int64_t t = now_subticks();
  static constexpr uint8_t kFlag[2] = {0x40, 0x20};
  for (int i = 0; i < 2; ++i) {
    if (!t_run_[i] || t < t_next_[i]) continue;
    if (!(regs_[4] & kFlag[i])) flags_ |= kFlag[i];
    // The counter reloads and runs on: the next overflow is the first one after now.
    int64_t period = kTimerUnit[i] * t_units_[i];
    t_next_[i] += ((t - t_next_[i]) / period + 1) * period;
  }
}

uint8_t Opl3::read8(uint16_t port) {
  if (role_of(port) != 0) return 0xFF;
  update_flags();
  uint8_t s = flags_;
  if (s) s |= 0x80;
  if (!opl3_) s |= 0x06;  // what tells an OPL2 from an OPL3
  return s;
}

void Opl3::write8(uint16_t port, uint8_t value) {
  int role = role_of(port);
  if (role < 0) return;
  int set = (role >> 1) & 1;
  if (!(role & 1)) {
    index_[set] = uint16_t((set << 8) | value);
    return;
  }
  write_register(index_[set], value);
}

void Opl3::write_register(uint16_t r, uint8_t v) {
  if (r == 0x004) {
    update_flags();
    if (v & 0x80) {  // reset the flags; the other bits of this write do nothing
      flags_ = 0;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      bool start = v & (1 << i);
      if (start && !t_run_[i]) {
        t_units_[i] = 256 - regs_[2 + i];
        t_next_[i] = now_subticks() + kTimerUnit[i] * t_units_[i];
      }
      t_run_[i] = start;
    }
    regs_[4] = v;
    return;
  }
  if (log_.size() < kLogLimit) log_.push_back(LogEntry{now(), r, v});
  regs_[r] = v;
  // A write whose moment is a mixer frame: the chip's sound up to that frame
  // is made with the registers before it. The timers' counts change no sound,
  // but their moments end a piece of it all the same, as they always have.
  const Queued q{mix_frames_at(now_subticks()), r, v};
  if (at_each_write_) {
    channel_.sync();
    take(q);
    return;
  }
  if (channel_.heard()) {
    queue_.push_back(q);
    return;
  }
  // Nobody hears the chip: nothing is rendered, and the write takes effect now.
  catch_up(q.frame + 1);
  channel_.sync();
  synth_frame_ = q.frame;
  take(q);
}

void Opl3::take(const Queued& q) {
  if (q.reg == 0x002 || q.reg == 0x003) return;  // timer counts matter only to the status
  untouched_ = false;
  synth_->write(q.reg, q.value);
}

void Opl3::synthesize(int16_t* out, int count) {
  if (count <= 0) return;
  if (untouched_) {
    std::fill(out, out + 2 * count, int16_t(0));
    return;
  }
  synth_->render(out, count);
}

void Opl3::catch_up(int64_t frame) {
  if (queue_head_ == queue_.size() || queue_[queue_head_].frame >= frame) return;
  DeviceWork work;
  for (; queue_head_ < queue_.size() && queue_[queue_head_].frame < frame; ++queue_head_) {
    const Queued& q = queue_[queue_head_];
    if (q.frame > synth_frame_) {
      unheard_.resize(size_t(q.frame - synth_frame_) * 2);
      synthesize(unheard_.data(), int(q.frame - synth_frame_));
      synth_frame_ = q.frame;
    }
    take(q);
  }
  if (queue_head_ == queue_.size()) {
    queue_.clear();
    queue_head_ = 0;
  }
}

void Opl3::render(int16_t* out, int count, int64_t first) {
  // Writes from before frames that were never rendered (while nobody heard
  // the chip), then the frames asked for, in pieces between the writes.
  catch_up(first);
  synth_frame_ = first;
  const int64_t end = first + count;
  for (; queue_head_ < queue_.size() && queue_[queue_head_].frame < end; ++queue_head_) {
    const Queued& q = queue_[queue_head_];
    const int piece = int(q.frame - synth_frame_);
    synthesize(out, piece);
    out += 2 * piece;
    synth_frame_ = q.frame;
    take(q);
  }
  synthesize(out, int(end - synth_frame_));
  synth_frame_ = end;
  if (queue_head_ == queue_.size()) {
    queue_.clear();
    queue_head_ = 0;
  }
}

}  // namespace pc
