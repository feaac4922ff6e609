#include "platform/devices/pic.h"

#include "platform/machine/trace.h"

namespace pc {

// Lines in priority order start just after the lowest-priority one.
int Pic8259::highest_in_service() const {
  for (int k = 1; k <= 8; ++k) {
    int i = (lowest + k) & 7;
    if (isr & (1 << i)) return i;
  }
  return -1;
}

int Pic8259::pending() const {
  uint8_t req = uint8_t(irr & ~imr);
  if (!req) return -1;
  for (int k = 1; k <= 8; ++k) {
    int i = (lowest + k) & 7;
    if (isr & (1 << i)) return -1;  // nothing below what is in service gets through
    if (req & (1 << i)) return i;
  }
  return -1;
}

int Pic8259::eoi_nonspecific() {
  int i = highest_in_service();
  if (i >= 0) isr = uint8_t(isr & ~(1 << i));  // nothing in service: nothing to do
  return i;
}

void Pic8259::eoi_specific(int line) { isr = uint8_t(isr & ~(1 << line)); }

Pic::Pic() { reset(); }

namespace {
constexpr uint16_t kMasterPort = 0x20;  // command; +1 data (mask)
constexpr uint16_t kSlavePort = 0xA0;
}  // namespace

void Pic::claim() {
  claim_ports(kMasterPort, 2, this);
  claim_ports(kSlavePort, 2, this);
}

void Pic::reset() {
  master = Pic8259{};
  slave = Pic8259{};
  master.vector_base = 0x08;
  slave.vector_base = 0x70;
  // As the BIOS leaves it: timer, keyboard, cascade and floppy on; mouse (IRQ 12) on.
  master.imr = 0xB8;
  slave.imr = 0xEF;
  eoi_count = 0;
}

void Pic::raise_irq(int irq) {
  if (irq < 8) master.irr |= uint8_t(1 << irq);
  else slave.irr |= uint8_t(1 << (irq - 8));
  if (tracing(kTraceDevices)) trace_line("pic raise irq %d", irq);
}

void Pic::lower_irq(int irq) {
  if (irq < 8) master.irr &= uint8_t(~(1 << irq));
  else slave.irr &= uint8_t(~(1 << (irq - 8)));
}

// The slave's request reaches the master as IRQ 2 while it has one to give.
int Pic::master_pending() const {
  Pic8259 m = master;
  if (slave.pending() >= 0) m.irr |= 4;
  else m.irr &= uint8_t(~4);
  return m.pending();
}

// Asked at every safe point: most of the time no line is both raised and unmasked.
bool Pic::intr() const {
  if (!(master.irr & ~master.imr) && !(slave.irr & ~slave.imr)) return false;
  return master_pending() >= 0;
}

int Pic::acknowledge() {
  int m = master_pending();
  if (m < 0) return -1;
  if (m == 2) {
    int s = slave.pending();
    slave.irr &= uint8_t(~(1 << s));
    slave.isr |= uint8_t(1 << s);
    master.isr |= 4;
    return slave.vector_base + s;
  }
  master.irr &= uint8_t(~(1 << m));
  master.isr |= uint8_t(1 << m);
  return master.vector_base + m;
}

uint8_t Pic::read8(uint16_t port) {
  Pic8259& c = (port & 0x80) ? slave : master;
  if (port & 1) return c.imr;
  return c.read_isr ? c.isr : c.irr;
}

void Pic::write8(uint16_t port, uint8_t value) {
  bool is_slave = port & 0x80;
  Pic8259& c = is_slave ? slave : master;
  if (port & 1) data(c, value);
  else command(c, is_slave, value);
}

void Pic::command(Pic8259& c, bool is_slave, uint8_t v) {
  if (v & 0x10) {  // ICW1
    c.irr = 0;
    c.isr = 0;
    c.imr = 0;
    c.icw_step = 2;
    c.icw4_needed = v & 1;
    c.single = v & 2;
    c.read_isr = false;  // status reads give the IRR again
    c.lowest = 7;
    return;
  }
  if ((v & 0x18) == 0) {  // OCW2
    int op = v >> 5;
    ++eoi_count;
    // 1, 3: end of interrupt (non-specific, specific); 5, 7: the same, and the
    // ended line becomes the lowest priority; 6: set that line lowest only.
    if (op == 1) {
      c.eoi_nonspecific();
    } else if (op == 5) {
      int ended = c.eoi_nonspecific();
      if (ended >= 0) c.lowest = uint8_t(ended);
    } else if (op == 3 || op == 7) {
      c.eoi_specific(v & 7);
    }
    if (op == 6 || op == 7) c.lowest = v & 7;
    if (tracing(kTraceDevices)) trace_line("pic%s eoi %02X", is_slave ? "2" : "1", v);
    return;
  }
  if ((v & 0x18) == 0x08) {  // OCW3
    if (v & 2) c.read_isr = v & 1;
    return;
  }
}

void Pic::data(Pic8259& c, uint8_t v) {
  switch (c.icw_step) {
    case 2:
      c.vector_base = uint8_t(v & 0xF8);
      c.icw_step = c.single ? (c.icw4_needed ? 4 : 0) : 3;
      return;
    case 3:
      c.icw_step = c.icw4_needed ? 4 : 0;
      return;
    case 4:
      c.icw_step = 0;
      return;
    default:
      c.imr = v;
      if (tracing(kTraceDevices)) trace_line("pic imr %02X", v);
  }
}

Pic& pic() {
  static Pic p;
  return p;
}

void raise_irq(int irq) { pic().raise_irq(irq); }

}  // namespace pc
