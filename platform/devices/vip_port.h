// The headset's VIP interface: an index port at the base VIPPORT names and a
// data port at base + 1, and the display switch at 302h (index) and 303h
// (data). The registers a program uses:
//   6  display mode: bits 0-1 the palette mode, bit 2 the direct-colour path
//   7  palette mask (FFh: every bit of a colour index counts)
//   9  palette address: the entry the next palette byte goes to, times 3
//   10 palette data: each write stores one 6-bit red, green or blue value
//      and steps the address, as the VGA DAC does
// Display switch register 2: 16 shows the two eyes (the even lines' left and
// right halves, one to each eye), 1 one picture to both eyes.
// The model keeps the palette and the display state for the window and the
// tests, and a log of every access.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/machine/ports.h"

namespace pc {

class VipPort : public PortDevice {
 public:
  static constexpr uint16_t kDefaultBase = 0x2E0;
  static constexpr uint16_t kSwitchIndex = 0x302, kSwitchData = 0x303;
  static constexpr uint8_t kRegMode = 6, kRegMask = 7, kRegPaletteAddress = 9, kRegPaletteData = 10;
  static constexpr uint8_t kSwitchRegDisplay = 2, kDisplayStereo = 16, kDisplayNormal = 1;

  struct Access {
    uint16_t port;
    uint8_t value;
    bool write;
  };

  void reset();
  void claim(uint16_t base);  // base, base + 1, 302h, 303h
  void release();
  bool fitted() const { return base_ != 0; }
  uint16_t base() const { return base_; }

  const uint8_t* palette() const { return palette_; }  // 768 bytes of 6-bit values
  uint8_t reg(uint8_t index) const { return regs_[index & 15]; }
  bool stereo() const { return display_ == kDisplayStereo; }
  uint8_t display() const { return display_; }
  const std::vector<Access>& log() const { return log_; }  // the first 65,536 accesses
  // Counts writes, which may change what the headset's screens show.
  uint64_t changes() const { return changes_; }
  void clear_log() { log_.clear(); }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "VIP interface"; }

 private:
  uint16_t base_ = 0;
  uint8_t index_ = 0, switch_index_ = 0;
  uint8_t regs_[16] = {};
  uint16_t palette_address_ = 0;
  uint8_t palette_[768] = {};
  uint8_t display_ = kDisplayNormal;
  std::vector<Access> log_;
  uint64_t changes_ = 0;
};

VipPort& vip_port();

}  // namespace pc
