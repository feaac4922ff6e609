// The two 8237A DMA controllers of an AT: channels 0-3 move bytes (ports
// 00h-0Fh), channels 4-7 move 16-bit words (ports C0h-DFh, registers at even
// addresses; channel 4 is the cascade). The page registers at 81h-8Fh give
// address bits 16-23 (bits 17-23 for the word channels).
//
// Card models do not get DMA cycles from a bus: they pull. When a card's
// sample clock says a unit is due it calls take(); the controller moves the
// unit from memory, steps address and count, and at terminal count reloads
// (auto-initialise) or masks the channel (single cycle), as the chip does.
// Only a read transfer (memory to device) hands the card memory's data; in a
// verify or write transfer the card takes the floating bus, and a write
// transfer stores that in memory.
// A card registers a sync hook so that it catches up with its clock before the
// program reads or reprograms the controller, so count read-back is exact.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/machine/ports.h"

namespace pc {

class Dma8237 : public PortDevice {
 public:
  struct Channel {
    uint16_t base_address = 0, base_count = 0;
    uint16_t address = 0, count = 0;  // current
    uint8_t mode = 0;                 // as written, bits 0-1 cleared
    bool masked = true;
    bool auto_init() const { return mode & 0x10; }
    bool decrement() const { return mode & 0x20; }
    uint8_t transfer_type() const { return (mode >> 2) & 3; }  // 1 write, 2 read (memory to device)
  };

  // One unit moved, for tests: `offset` is in bytes from the channel's base address.
  struct TapEntry {
    uint8_t channel;
    uint32_t offset;
    uint32_t physical;
    uint16_t value;
    Ticks time;
  };

  Dma8237();
  void reset();
  // Ports 00h-0Fh (channels 0-3), 81h-8Fh (page registers) and C0h-DFh
  // (channels 4-7, on even ports).
  void claim();

  static bool is_word_channel(int ch) { return ch >= 4; }
  // Moves up to `units` units (bytes on 0-3, words on 4-7) into `out`; returns
  // how many moved. Stops at a masked channel, which includes the end of a
  // single-cycle transfer.
  int take(int ch, uint16_t* out, int units);
  bool enabled(int ch) const { return !ch_[ch].masked; }
  // Every unit moved by itself, as the runs taken at once must match.
  void take_plainly(bool on) { plain_ = on; }
  // Physical address of the next unit.
  uint32_t next_physical(int ch) const;
  const Channel& channel(int ch) const { return ch_[ch]; }
  uint8_t page(int ch) const;

  int add_sync_hook(std::function<void()> fn);
  void remove_sync_hook(int id);

  void tap_enable(bool on) { tap_on_ = on; }
  const std::vector<TapEntry>& tap() const { return tap_; }
  void tap_clear() { tap_.clear(); }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "dma"; }

 private:
  void sync_cards();
  // Terminal count: the status bit, then a reload or the mask.
  void end_of_count(int ch);
  uint8_t read_register(int ctl, int reg);
  void write_register(int ctl, int reg, uint8_t v);

  Channel ch_[8];
  bool plain_ = false;
  bool flipflop_[2] = {false, false};
  uint8_t status_tc_[2] = {0, 0};
  uint8_t command_[2] = {0, 0};
  uint8_t request_[2] = {0, 0};
  uint8_t pages_[16] = {};
  std::vector<std::pair<int, std::function<void()>>> hooks_;
  int next_hook_ = 1;
  bool syncing_ = false;
  bool tap_on_ = false;
  std::vector<TapEntry> tap_;
};

Dma8237& dma();

}  // namespace pc
