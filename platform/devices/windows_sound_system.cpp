#include "platform/devices/windows_sound_system.h"

namespace pc {

namespace {
constexpr int kConfigPort = 0, kIdPort = 3, kCodecOffset = 4;
constexpr uint8_t kVersion = 0x04, kSensedFree = 0x40, kSense = 0x40;
constexpr int kIrqByBits[8] = {0, 7, 9, 10, 11, 0, 0, 0};
constexpr int kDmaByBits[4] = {-1, 0, 1, 3};
}  // namespace

WindowsSoundSystem::WindowsSoundSystem(const CodecCardSettings& s)
    : set_(s), codec_("windows sound system", s.irq, s.dma) {}

WindowsSoundSystem::~WindowsSoundSystem() { release_ports(set_.base, 4, this); }

void WindowsSoundSystem::claim() {
  claim_ports(set_.base, 4, this);
  codec_.claim(uint16_t(set_.base + kCodecOffset));
}

uint8_t WindowsSoundSystem::read8(uint16_t port) {
  if (port - set_.base == kIdPort) return uint8_t(kVersion | (sensed_free_ ? kSensedFree : 0));
  return 0xFF;
}

void WindowsSoundSystem::write8(uint16_t port, uint8_t value) {
  if (port - set_.base != kConfigPort) return;
  if (config_log_.size() < 4096) config_log_.push_back(value);
  int irq = kIrqByBits[(value >> 3) & 7];
  // The board's own line is free for it; a line another device holds is not.
  sensed_free_ = (value & kSense) && irq && (irq == set_.irq || !(busy_irqs_ & (1 << irq)));
  // The register is a latch: a sense routes the codec as well, and a 0 in a
  // field leaves its line unconnected.
  codec_.set_irq(irq);
  codec_.set_dma(kDmaByBits[value & 3]);
}

}  // namespace pc
