#include "platform/machine/ports.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/trace.h"

namespace pc {
namespace {
std::array<PortDevice*, 65536>& table() {
  static std::array<PortDevice*, 65536> t{};
  return t;
}
// Which blocks of 256 ports have ever been claimed since the last release of all:
// a power-on clears only those, not the whole table.
std::array<bool, 256>& claimed_blocks() {
  static std::array<bool, 256> b{};
  return b;
}
uint64_t g_accesses = 0;
uint32_t g_quiet_reads = 0;  // port reads since the last activity

uint8_t raw_read8(uint16_t port) {
  PortDevice* d = table()[port];
  return d ? d->read8(port) : 0xFF;
}
void raw_write8(uint16_t port, uint8_t v) {
  if (PortDevice* d = table()[port]) d->write8(port, v);
}
uint16_t raw_read16(uint16_t port) {
  PortDevice* d = table()[port];
  if (d && table()[uint16_t(port + 1)] == d) return d->read16(port);
  return uint16_t(raw_read8(port) | (raw_read8(uint16_t(port + 1)) << 8));
}
void raw_write16(uint16_t port, uint16_t v) {
  PortDevice* d = table()[port];
  if (d && table()[uint16_t(port + 1)] == d) {
    d->write16(port, v);
    return;
  }
  raw_write8(port, uint8_t(v));
  raw_write8(uint16_t(port + 1), uint8_t(v >> 8));
}

// The bus cycle's time passes and due device events run before the access, so
// the device answers as of now; pending interrupts are delivered after it, at
// the instruction boundary.
inline void before_access() {
  ++g_accesses;
  charge(cost::kPortAccess);
  run_due_events();
}
inline void after_access() { safe_point(0); }

// A poll past kQuietReads in a row stretches its bus cycle to the poll step
// (up to the next due event).
inline void before_read(uint16_t port) {
  ++g_accesses;
  PortDevice* d = table()[port];
  if (!d || !d->read_is_poll(port)) {
    g_quiet_reads = 0;
  } else if (++g_quiet_reads > kQuietReads) {
    int64_t step = ns_to_subticks(kPollStepNs);
    Ticks next = next_event_time();
    if (next >= 0) step = std::max(cost::kPortAccess, std::min(step, next * kSubTicks - now_subticks()));
    charge(step);
    run_due_events();
    poll_stepped();
    return;
  }
  charge(cost::kPortAccess);
  run_due_events();
}

inline void before_write(uint16_t port, uint8_t value) {
  PortDevice* d = table()[port];
  if (!d || !d->write_only_observes(port, value)) g_quiet_reads = 0;
  before_access();
}
}  // namespace

void note_activity() { g_quiet_reads = 0; }

uint16_t PortDevice::read16(uint16_t port) {
  return uint16_t(read8(port) | (read8(uint16_t(port + 1)) << 8));
}
void PortDevice::write16(uint16_t port, uint16_t value) {
  write8(port, uint8_t(value));
  write8(uint16_t(port + 1), uint8_t(value >> 8));
}

void claim_ports(uint16_t first, uint32_t count, PortDevice* dev) {
  for (uint32_t i = 0; i < count && first + i < 65536; ++i) {
    table()[first + i] = dev;
    claimed_blocks()[(first + i) >> 8] = true;
  }
}

void release_ports(uint16_t first, uint32_t count, PortDevice* dev) {
  for (uint32_t i = 0; i < count && first + i < 65536; ++i)
    if (table()[first + i] == dev) table()[first + i] = nullptr;
}

void release_all_ports() {
  for (size_t b = 0; b < 256; ++b) {
    if (!claimed_blocks()[b]) continue;
    std::fill_n(table().begin() + std::ptrdiff_t(b << 8), 256, nullptr);
    claimed_blocks()[b] = false;
  }
}
PortDevice* port_owner(uint16_t port) { return table()[port]; }

uint8_t inp(uint16_t port) {
  before_read(port);
  uint8_t v = raw_read8(port);
  after_access();
  return v;
}

void outp(uint16_t port, uint8_t value) {
  before_write(port, value);
  if (tracing(kTracePorts)) trace_line("out %04X %02X", port, value);
  raw_write8(port, value);
  after_access();
}

uint16_t inpw(uint16_t port) {
  before_read(port);
  uint16_t v = raw_read16(port);
  after_access();
  return v;
}

void outpw(uint16_t port, uint16_t value) {
  note_activity();
  before_access();
  if (tracing(kTracePorts)) trace_line("outw %04X %04X", port, value);
  raw_write16(port, value);
  after_access();
}

uint32_t inpd(uint16_t port) {
  before_read(port);
  uint32_t v = uint32_t(raw_read16(port)) | (uint32_t(raw_read16(uint16_t(port + 2))) << 16);
  after_access();
  return v;
}

void outpd(uint16_t port, uint32_t value) {
  note_activity();
  before_access();
  if (tracing(kTracePorts)) trace_line("outd %04X %08X", port, value);
  raw_write16(port, uint16_t(value));
  raw_write16(uint16_t(port + 2), uint16_t(value >> 16));
  after_access();
}

void inp_repeat(uint16_t port, uint32_t n) {
  while (n > 0) {
    PortDevice* d = table()[port];
    bool quiet = !d || (d->read_changes_nothing(port) && !d->read_is_poll(port));
    // The reads whose bus cycles all end before the next event is due: none
    // of them runs an event, so none makes an interrupt or a stop.
    uint64_t m = n;
    Ticks next = next_event_time();
    if (next >= 0) {
      int64_t room = next * kSubTicks - now_subticks();
      m = room > 0 ? std::min<uint64_t>(m, uint64_t((room - 1) / cost::kPortAccess)) : 0;
    }
    if (quiet && m > 0 && (m = pass_quiet_safe_points(m, cost::kPortAccess)) > 0) {
      g_accesses += m;
      g_quiet_reads = 0;
      charge(int64_t(m) * cost::kPortAccess);
      n -= uint32_t(m);
      continue;
    }
    inp(port);
    --n;
  }
}

uint8_t bus_read8(uint16_t port) { return raw_read8(port); }
void bus_write8(uint16_t port, uint8_t value) { raw_write8(port, value); }
uint64_t port_access_count() { return g_accesses; }

}  // namespace pc
