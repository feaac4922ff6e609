/*
 * Models the two AT DMA controllers, both as port devices and as a source that cards pull units
 * from. Every port access first runs the sync hooks so the cards catch up, then decodes the port
 * into a controller and a register number. The address and count registers share a low/high
 * flip-flop per controller. take() moves units in bulk runs where it can, else one at a time, and
 * hands terminal count to end_of_count. dma() gives one instance that is never destroyed.
 */
#include "platform/devices/dma8237.h"

#include <algorithm>

#include "platform/machine/memory.h"

namespace pc {

namespace {
constexpr uint16_t kFirstControllerPort = 0x00;   // channels 0-3: 00h-0Fh
constexpr uint16_t kFirstPagePort = 0x81;         // page registers 81h-8Fh (80h is no channel's)
constexpr uint16_t kSecondControllerPort = 0xC0;  // channels 4-7: C0h-DFh, even ports
// Page register port (low nibble, 80h-8Fh) of each channel.
constexpr uint8_t kPagePort[8] = {0x7, 0x3, 0x1, 0x2, 0xF, 0xB, 0x9, 0xA};
// Mode register bits 2-3: verify, write (device to memory), read (memory to device).
constexpr uint8_t kWriteTransfer = 1, kReadTransfer = 2;
}  // namespace

Dma8237::Dma8237() = default;

void Dma8237::claim() {
  claim_ports(kFirstControllerPort, 0x10, this);
  claim_ports(kFirstPagePort, 0x0F, this);
  claim_ports(kSecondControllerPort, 0x20, this);
}

Dma8237& dma() {
  static Dma8237* d = new Dma8237;
  return *d;
}

void Dma8237::reset() {
  // Sync hooks stay registered. Channel and controller state, the tap and plain mode return to
  // their start values, with every channel masked.
  for (auto& c : ch_) c = Channel{};
  flipflop_[0] = flipflop_[1] = false;
  status_tc_[0] = status_tc_[1] = 0;
  command_[0] = command_[1] = 0;
  request_[0] = request_[1] = 0;
  std::fill(std::begin(pages_), std::end(pages_), 0);
  tap_.clear();
  tap_on_ = false;
  plain_ = false;
}

uint8_t Dma8237::page(int ch) const {
  uint8_t p = pages_[kPagePort[ch]];
  // Word channels get address bit 16 from the shifted address, so page bit 0 is dropped: page 13h
  // gives base 120000h.
  return is_word_channel(ch) ? uint8_t(p & 0xFE) : p;
}

uint32_t Dma8237::next_physical(int ch) const {
  const Channel& c = ch_[ch];
  // Word channels count in words: address 8000h on page 12h is 120000h + 10000h = 130000h.
  if (is_word_channel(ch)) return (uint32_t(page(ch)) << 16) | (uint32_t(c.address) << 1);
  return (uint32_t(page(ch)) << 16) | c.address;
}

int Dma8237::take(int ch, uint16_t* out, int units) {
  Channel& c = ch_[ch];
  bool word = is_word_channel(ch);
  uint32_t top = memory_size();
  int done = 0;
  while (done < units && !c.masked) {
    uint32_t phys = next_physical(ch);
    // Only an untapped, incrementing read transfer goes in bulk. The tap needs every unit, and
    // decrementing, write and verify transfers go one at a time.
    if (!tap_on_ && !plain_ && c.transfer_type() == kReadTransfer && !c.decrement()) {
      // A run up to the terminal count or the end of the address register's
      // range, all of it in memory: copied at once.
      uint32_t run = std::min({uint32_t(units - done), uint32_t(c.count) + 1, 0x10000u - c.address});
      // With 100 units wanted, count 49 and address FFF0h, run = min(100, 50, 16) = 16, so the run
      // stops where the 16-bit address wraps. The whole run must lie below memory's top, else it
      // goes unit by unit.
      if (phys + run * (word ? 2 : 1) <= top) {
        const uint8_t* from = linear(phys);
        if (word) {
          for (uint32_t i = 0; i < run; ++i) out[done + int(i)] = uint16_t(from[2 * i] | from[2 * i + 1] << 8);
        } else {
          for (uint32_t i = 0; i < run; ++i) out[done + int(i)] = from[i];
        }
        done += int(run);
        c.address = uint16_t(c.address + run);
        // count + 1 units remain, so a run of that length reaches terminal count. count then wraps
        // to FFFFh before end_of_count reloads or masks the channel.
        bool terminal = run == uint32_t(c.count) + 1;
        c.count = uint16_t(c.count - run);
        if (terminal) end_of_count(ch);
        continue;
      }
    }
    uint16_t v = word ? 0xFFFF : 0xFF;  // what a bus no one drives reads
    // A word needs both of its bytes below the top of memory. A verify transfer hands over the
    // floating value untouched.
    if (c.transfer_type() == kReadTransfer) {
      if (word) v = phys + 1 < top ? peek16(phys) : 0xFFFF;
      else v = phys < top ? peek8(phys) : 0xFF;
    } else if (c.transfer_type() == kWriteTransfer) {
      // Memory is written from the card, which drives nothing while it
      // plays: the floating bus lands in the buffer.
      if (word && phys + 1 < top) poke16(phys, v);
      else if (!word && phys < top) poke8(phys, uint8_t(v));
    }
    out[done++] = v;
    if (tap_on_) {
      // The offset is address minus base, or base minus address when decrementing. It wraps to 16
      // bits and is doubled on word channels.
      uint32_t off = uint32_t(uint16_t(c.address - c.base_address)) * (word ? 2u : 1u);
      if (c.decrement()) off = uint32_t(uint16_t(c.base_address - c.address)) * (word ? 2u : 1u);
      tap_.push_back(TapEntry{uint8_t(ch), off, phys, v, now()});
    }
    c.address = uint16_t(c.decrement() ? c.address - 1 : c.address + 1);
    if (c.count-- == 0) end_of_count(ch);  // the count has rolled over to FFFFh
  }
  return done;
}

void Dma8237::end_of_count(int ch) {
  Channel& c = ch_[ch];
  // Status bits 0-3 are per channel within each controller: channel 6 sets bit 2 of controller 1.
  status_tc_[ch >> 2] |= uint8_t(1 << (ch & 3));
  if (c.auto_init()) {
    c.address = c.base_address;
    c.count = c.base_count;
  } else {
    c.masked = true;
  }
}

// Ids start at 1 and only rise, so a removed id is never handed out again.
int Dma8237::add_sync_hook(std::function<void()> fn) {
  hooks_.emplace_back(next_hook_, std::move(fn));
  return next_hook_++;
}

void Dma8237::remove_sync_hook(int id) {
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [id](auto& h) { return h.first == id; }), hooks_.end());
}

void Dma8237::sync_cards() {
  // The flag stops recursion when a hook itself reaches these ports.
  if (syncing_) return;
  syncing_ = true;
  for (auto& h : hooks_) h.second();
  syncing_ = false;
}

// --- registers -------------------------------------------------------------------
// `reg` is the 8237's own register number 0-15; `ctl` 0 for channels 0-3, 1 for 4-7.

uint8_t Dma8237::read_register(int ctl, int reg) {
  if (reg < 8) {
    Channel& c = ch_[ctl * 4 + (reg >> 1)];
    // Even registers hold channel reg/2's address and odd ones its count. The flip-flop gives the
    // low byte, then the high byte.
    uint16_t v = (reg & 1) ? c.count : c.address;
    bool high = flipflop_[ctl];
    flipflop_[ctl] = !high;
    return high ? uint8_t(v >> 8) : uint8_t(v);
  }
  switch (reg) {
    case 8: {  // status: terminal counts (cleared by the read), requests
      // Terminal counts sit in bits 0-3 and software requests in bits 4-7. The read clears only
      // the terminal counts.
      uint8_t s = uint8_t(status_tc_[ctl] | (request_[ctl] << 4));
      status_tc_[ctl] = 0;
      return s;
    }
    case 13:
      return 0;  // temporary register
    case 15: {  // mask register read-back (later chipsets)
      // The upper bits read as 1, so channels 0 and 2 masked give F5h.
      uint8_t m = 0xF0;
      for (int i = 0; i < 4; ++i)
        if (ch_[ctl * 4 + i].masked) m |= uint8_t(1 << i);
      return m;
    }
    default:
      return 0xFF;
  }
}

void Dma8237::write_register(int ctl, int reg, uint8_t v) {
  if (reg < 8) {
    int ch = ctl * 4 + (reg >> 1);
    Channel& c = ch_[ch];
    bool high = flipflop_[ctl];
    flipflop_[ctl] = !high;
    uint16_t& base = (reg & 1) ? c.base_count : c.base_address;
    uint16_t& cur = (reg & 1) ? c.count : c.address;
    // Each byte goes into the base register, and the current register is reloaded from it. Writing
    // 34h then 12h leaves both at 1234h.
    base = high ? uint16_t((base & 0x00FF) | (v << 8)) : uint16_t((base & 0xFF00) | v);
    cur = base;
    return;
  }
  switch (reg) {
    case 8:
      command_[ctl] = v;
      break;
    case 9:  // software request
      // Bits 0-1 pick the channel, and bit 2 sets or clears its request.
      if (v & 4) request_[ctl] |= uint8_t(1 << (v & 3));
      else request_[ctl] &= uint8_t(~(1 << (v & 3)));
      break;
    case 10:
      // Single mask: bits 0-1 pick the channel, and bit 2 masks or unmasks it.
      ch_[ctl * 4 + (v & 3)].masked = v & 4;
      break;
    case 11:
      ch_[ctl * 4 + (v & 3)].mode = uint8_t(v & 0xFC);
      break;
    case 12:
      flipflop_[ctl] = false;
      break;
    case 13:  // master clear
      for (int i = 0; i < 4; ++i) ch_[ctl * 4 + i].masked = true;
      flipflop_[ctl] = false;
      status_tc_[ctl] = 0;
      command_[ctl] = 0;
      request_[ctl] = 0;
      break;
    case 14:
      for (int i = 0; i < 4; ++i) ch_[ctl * 4 + i].masked = false;
      break;
    case 15:
      for (int i = 0; i < 4; ++i) ch_[ctl * 4 + i].masked = v & (1 << i);
      break;
    default:
      break;
  }
}

uint8_t Dma8237::read8(uint16_t port) {
  sync_cards();
  if (port < 0x10) return read_register(0, port);
  if (port >= 0x80 && port < 0x90) return pages_[port & 0xF];
  // Controller 1's registers sit at even ports, each register number being (port - C0h) / 2. Odd
  // ports read FFh and ignore writes.
  if (port >= 0xC0 && port < 0xE0) return (port & 1) ? 0xFF : read_register(1, (port - 0xC0) >> 1);
  return 0xFF;
}

void Dma8237::write8(uint16_t port, uint8_t value) {
  sync_cards();
  if (port < 0x10) write_register(0, port, value);
  else if (port >= 0x80 && port < 0x90) pages_[port & 0xF] = value;
  else if (port >= 0xC0 && port < 0xE0 && !(port & 1)) write_register(1, (port - 0xC0) >> 1, value);
}

}  // namespace pc
