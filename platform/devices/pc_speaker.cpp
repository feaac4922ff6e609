#include "platform/devices/pc_speaker.h"

#include <algorithm>

#include "platform/devices/pit.h"
#include "platform/machine/ports.h"

namespace pc {

namespace {
constexpr int kLevel = 6000;
constexpr Ticks kBeepTicks = kPitHz / 4;  // a quarter second
constexpr int64_t kBeepDivisor = 1331;     // about 896 Hz, the BIOS's beep

std::unique_ptr<PcSpeaker>& fitted() {
  static auto* p = new std::unique_ptr<PcSpeaker>;
  return *p;
}
uint8_t g_bits61 = 0;

void before_pit_change(int ch) {
  if (ch == 2 && fitted()) fitted()->channel().sync();
}

// Holds port 61h while no keyboard controller model has claimed it.
class Port61StandIn : public PortDevice {
 public:
  uint8_t read8(uint16_t) override { return speaker_port61_read(); }
  void write8(uint16_t, uint8_t v) override { speaker_port61_write(v); }
  const char* device_name() const override { return "port 61h"; }
};
}  // namespace

PcSpeaker* pc_speaker() { return fitted().get(); }

void fit_pc_speaker(bool on) {
  fitted().reset();
  g_bits61 = 0;
  pit().before_change = nullptr;
  if (on) {
    fitted() = std::make_unique<PcSpeaker>();
    pit().before_change = before_pit_change;
  }
  static Port61StandIn stand_in;
  if (!port_owner(0x61)) claim_ports(0x61, 1, &stand_in);
}

void speaker_port61_write(uint8_t value) {
  if (PcSpeaker* s = pc_speaker()) s->write61(value);
  else g_bits61 = value & 3;
}

uint8_t speaker_port61_read() {
  uint8_t bits = pc_speaker() ? pc_speaker()->bits61() : g_bits61;
  // Memory refresh toggles bit 4 every 15.085 us; programs time short delays by it.
  if ((now_subticks() / ns_to_subticks(15085)) & 1) bits |= 0x10;
  if (pit().output(2)) bits |= 0x20;
  return bits;
}

void speaker_beep() {
  if (PcSpeaker* s = pc_speaker()) s->beep();
}

PcSpeaker::PcSpeaker()
    : channel_("pc speaker", [this](int16_t* out, int count, int64_t first) { render(out, count, first); }) {}

PcSpeaker::~PcSpeaker() {
  if (pit().before_change == before_pit_change && fitted().get() == this) pit().before_change = nullptr;
}

void PcSpeaker::write61(uint8_t v) {
  channel_.sync();
  bits_ = v & 3;
  pit().set_gate(2, v & 1);
}

void PcSpeaker::beep() {
  channel_.sync();
  beep_until_ = now() + kBeepTicks;
}

void PcSpeaker::render(int16_t* out, int count, int64_t first) {
  // At rest (the gate's output off, no beep, the filter settled where its
  // step leaves it) every frame is the same.
  if (!(bits_ & 2) && x1_ == 0 && ((y1_ * 255) >> 8) == y1_ && count > 0 && mix_frame_time(first) >= beep_until_) {
    std::fill(out, out + 2 * count, int16_t(std::clamp(y1_, -32768, 32767)));
    if (y1_ == 0) channel_.rendered_silence();
    return;
  }
  Pit& p = pit();
  for (int i = 0; i < count; ++i) {
    Ticks t = mix_frame_time(first + i);
    int32_t x = 0;
    if (bits_ & 2) x = p.output_at(2, t) ? kLevel : -kLevel;
    if (t < beep_until_) x += (t / (kBeepDivisor / 2)) & 1 ? kLevel : -kLevel;
    // The cone only moves on changes: a one-pole high-pass takes the steady level away.
    int32_t y = x - x1_ + ((y1_ * 255) >> 8);
    x1_ = x;
    y1_ = y;
    out[2 * i] = out[2 * i + 1] = int16_t(std::clamp(y, -32768, 32767));
  }
}

}  // namespace pc
