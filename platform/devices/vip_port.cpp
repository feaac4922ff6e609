/*
 * Models the VIP interface as a port device: the base port selects one of 16 registers, base + 1
 * reads or writes it, and 302h/303h select and set the display switch. Palette data writes go to a
 * 768-byte component array instead of the register file. Every access is appended to a capped log,
 * and every write bumps the change count.
 */
#include "platform/devices/vip_port.h"

#include <algorithm>

namespace pc {

namespace {
// Once the log holds 65,536 entries, later reads and writes are no longer recorded.
constexpr size_t kLogLimit = size_t(1) << 16;  // a program polling for hours keeps its memory
}  // namespace

VipPort& vip_port() {
  static VipPort v;
  return v;
}

void VipPort::reset() {
  base_ = 0;
  index_ = switch_index_ = 0;
  std::fill(std::begin(regs_), std::end(regs_), 0);
  regs_[kRegMode] = 0x30;  // the power-on mode: palette path, upper bits as the headset leaves them
  palette_address_ = 0;
  std::fill(std::begin(palette_), std::end(palette_), 0);
  display_ = kDisplayNormal;
  log_.clear();
  ++changes_;
}

void VipPort::claim(uint16_t base) {
  base_ = base;
  claim_ports(base, 2, this);
  claim_ports(kSwitchIndex, 2, this);
}

void VipPort::release() {
  // A base of 0 means nothing was claimed, so there is nothing to release.
  if (!base_) return;
  release_ports(base_, 2, this);
  release_ports(kSwitchIndex, 2, this);
  base_ = 0;
}

uint8_t VipPort::read8(uint16_t port) {
  uint8_t v = 0xFF;
  // Reading palette data returns the current component without stepping the address.
  if (port == base_) v = index_;
  else if (port == base_ + 1) v = index_ == kRegPaletteData ? palette_[palette_address_ % 768] : regs_[index_ & 15];
  else if (port == kSwitchIndex) v = switch_index_;
  else if (port == kSwitchData) v = switch_index_ == kSwitchRegDisplay ? display_ : 0xFF;
  if (log_.size() < kLogLimit) log_.push_back({port, v, false});
  return v;
}

void VipPort::write8(uint16_t port, uint8_t value) {
  ++changes_;
  if (log_.size() < kLogLimit) log_.push_back({port, value, true});
  if (port == base_) {
    // Masked to 4 bits, the index always fits regs_.
    index_ = value & 15;
  } else if (port == base_ + 1) {
    if (index_ == kRegPaletteData) {
      // One colour component a write; the address wraps after the 256th entry.
      palette_[palette_address_] = value & 0x3F;
      palette_address_ = uint16_t((palette_address_ + 1) % 768);
    } else {
      regs_[index_] = value;
      // For example, writing 5 sets the address to 15, the red component of entry 5.
      if (index_ == kRegPaletteAddress) palette_address_ = uint16_t(value * 3);
    }
  } else if (port == kSwitchIndex) {
    switch_index_ = value;
  } else if (port == kSwitchData) {
    if (switch_index_ == kSwitchRegDisplay) display_ = value;
  }
}

}  // namespace pc
