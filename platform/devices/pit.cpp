/*
 * Models the three 8253/8254 counters without stepping them: each keeps its start tick and reload,
 * and its count and output are worked out from the PIT ticks elapsed since start. Only channel 0
 * has an event; it raises IRQ 0 at each period's end and picks up a deferred reload there. Ports
 * 40h-42h read and write counts by the access mode (low byte, high byte, or low then high), and
 * 43h takes mode words, counter latches and read-back. before_change lets a listener such as the
 * speaker sync its audio before any write or gate change alters a channel.
 */
#include "platform/devices/pit.h"

#include "platform/devices/pic.h"
#include "platform/machine/trace.h"

namespace pc {

Pit::Pit() { tick_.set_callback([this] { period_end(); }, "pit0"); }

namespace {
constexpr uint16_t kCounter0Port = 0x40;  // 40h-42h counters, 43h mode control
}  // namespace

void Pit::claim() { claim_ports(kCounter0Port, 4, this); }

void Pit::reset() {
  tick_.cancel();
  for (auto& c : c_) c = Counter{};
  irq0_count = 0;
  // The BIOS leaves channel 0 in mode 3 with the full count: 18.2 Hz.
  c_[0].running = true;
  c_[0].start = now();
  tick_.schedule_at(now() + c_[0].reload);
  c_[2].gate = false;
}

void Pit::period_end() {
  Counter& c = c_[0];
  ++irq0_count;
  raise_irq(0);
  // One-shot modes stop here without scheduling another period.
  if (c.mode == 0 || c.mode == 1 || c.mode == 4 || c.mode == 5) {
    c.running = false;  // one shot: the output stays high
    return;
  }
  // Taking the scheduled time rather than now chains the periods exactly, with no drift if the
  // event ran late.
  c.start = tick_.when();
  if (c.next_reload) {
    c.reload = c.next_reload;
    c.next_reload = 0;
  }
  tick_.schedule_at(c.start + c.reload);
}

uint16_t Pit::count(int ch) const {
  const Counter& c = c_[ch];
  if (!c.running) return uint16_t(c.reload);
  Ticks elapsed = now() - c.start;
  if (elapsed < 0) elapsed = 0;
  switch (c.mode) {
    case 0:
    case 1:
    case 4:
    case 5:
      return uint16_t(int64_t(c.reload) - elapsed);
    case 3: {
      // Counts down by two, twice per period.
      uint32_t half = (c.reload + 1) / 2;
      uint32_t phase = uint32_t(elapsed % c.reload);
      uint32_t in_half = phase < half ? phase : phase - half;
      return uint16_t((c.reload - 2 * in_half) & ~1u);
    }
    default:
      // For example, with reload 100 and 250 ticks elapsed, the count reads 50.
      return uint16_t(c.reload - uint32_t(elapsed % c.reload));
  }
}

bool Pit::output_at(int ch, Ticks t) const {
  const Counter& c = c_[ch];
  // A stopped counter's output is low only in mode 0.
  if (!c.running) return c.mode != 0;
  Ticks elapsed = t - c.start;
  if (elapsed < 0) elapsed = 0;
  switch (c.mode) {
    case 0:
      return elapsed >= c.reload;
    case 3:
      // High for the first half rounded up: with reload 5 it is high on phases 0-2 and low on 3-4.
      return uint32_t(elapsed % c.reload) < (c.reload + 1) / 2;
    case 2:
      // Low for the one tick before each reload.
      return uint32_t(elapsed % c.reload) != c.reload - 1;
    default:
      return true;
  }
}

void Pit::set_gate(int ch, bool on) {
  if (before_change) before_change(ch);
  Counter& c = c_[ch];
  bool rising = on && !c.gate;
  c.gate = on;
  // Channel 0 counts whatever its gate.
  if (ch == 0) return;
  if (!on) c.running = false;
  else if (rising && !c.armed) start(ch);
}

void Pit::start(int ch) {
  Counter& c = c_[ch];
  c.start = now();
  // Channels 1 and 2 run only while their gate is high.
  c.running = c.gate || ch == 0;
  if (ch == 0) tick_.schedule_at(c.start + c.reload);
}

void Pit::load(int ch, uint32_t value) {
  Counter& c = c_[ch];
  // A count of 0 stands for 65536.
  if (value == 0) value = 65536;
  if (tracing(kTraceDevices)) trace_line("pit ch%d count %u mode %u", ch, value, c.mode);
  bool periodic = c.mode == 2 || c.mode == 3 || c.mode == 6 || c.mode == 7;
  // The value is loaded at once on the first count after a mode word, in the one-shot modes, or
  // when stopped; a running periodic counter keeps its period, and for channel 0 period_end
  // applies the stored value.
  if (c.armed || !periodic || !c.running) {
    c.armed = false;
    c.reload = value;
    c.next_reload = 0;
    start(ch);
  } else {
    c.next_reload = value;  // takes effect at the next reload
  }
}

void Pit::control(uint8_t v) {
  int ch = v >> 6;
  // Read-back: bits 1-3 pick the counters, a clear bit 5 latches the count and a clear bit 4 the
  // status; a latch not yet read is kept.
  if (ch == 3) {  // read-back
    for (int i = 0; i < 3; ++i) {
      if (!(v & (2 << i))) continue;
      Counter& c = c_[i];
      if (!(v & 0x20) && !c.latched) {
        c.latched = true;
        c.latch = count(i);
      }
      if (!(v & 0x10) && !c.status_latched) {
        c.status_latched = true;
        c.status = uint8_t((output(i) ? 0x80 : 0) | (c.armed ? 0x40 : 0) | (c.access << 4) | (c.mode << 1) |
                           (c.bcd ? 1 : 0));
      }
    }
    return;
  }
  Counter& c = c_[ch];
  uint8_t access = (v >> 4) & 3;
  // A second latch before the first is read leaves the first value.
  if (access == 0) {  // counter latch
    if (!c.latched) {
      c.latched = true;
      c.latch = count(ch);
    }
    return;
  }
  c.access = access;
  c.mode = (v >> 1) & 7;
  // Modes 6 and 7 act as 2 and 3.
  if (c.mode > 5) c.mode -= 4;
  c.bcd = v & 1;
  c.armed = true;
  c.write_high = false;
  c.read_high = false;
  c.latched = false;
  // Channels 1 and 2 stop until a count is loaded, while channel 0 keeps its old count running.
  if (ch != 0) c.running = false;
}

uint8_t Pit::read8(uint16_t port) {
  int ch = port & 3;
  if (ch == 3) return 0xFF;
  Counter& c = c_[ch];
  // A latched status is read before any count.
  if (c.status_latched) {
    c.status_latched = false;
    return c.status;
  }
  uint16_t v = c.latched ? c.latch : count(ch);
  uint8_t out;
  if (c.access == 1) {
    out = uint8_t(v);
    c.latched = false;
  } else if (c.access == 2) {
    out = uint8_t(v >> 8);
    c.latched = false;
  } else {
    // The low byte comes first, and a latch is released only after its high byte is read.
    out = c.read_high ? uint8_t(v >> 8) : uint8_t(v);
    if (c.read_high) c.latched = false;
    c.read_high = !c.read_high;
  }
  return out;
}

void Pit::write8(uint16_t port, uint8_t value) {
  int ch = port & 3;
  // A mode-control write names its channel in its top two bits (3 for read-back).
  if (before_change) before_change(ch == 3 ? value >> 6 : ch);
  if (ch == 3) {
    control(value);
    return;
  }
  Counter& c = c_[ch];
  if (c.access == 1) {
    load(ch, value);
  } else if (c.access == 2) {
    load(ch, uint32_t(value) << 8);
  } else if (!c.write_high) {
    c.low_byte = value;
    c.write_high = true;
  } else {
    c.write_high = false;
    load(ch, c.low_byte | (uint32_t(value) << 8));
  }
}

Pit& pit() {
  static Pit p;
  return p;
}

}  // namespace pc
