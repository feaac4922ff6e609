// The two 8259A interrupt controllers, master at 20h and slave at A0h, cascaded
// on master IRQ 2. Edge-triggered: raising a line sets its request bit.
#pragma once
#include <cstdint>

#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"

namespace pc {

class Pic8259 {
 public:
  uint8_t irr = 0, isr = 0, imr = 0xFF;
  uint8_t vector_base = 0x08;
  bool read_isr = false;  // OCW3: which register a command-port read returns
  // Initialisation sequence state (ICW2..ICW4 on the data port).
  int icw_step = 0;
  bool icw4_needed = false;
  bool single = false;
  uint8_t special_mask = 0;
  uint8_t lowest = 7;  // the line of lowest priority (rotation moves it)

  // Highest-priority request that is unmasked and outranks everything in
  // service; -1 when none.
  int pending() const;
  int highest_in_service() const;
  // Ends the highest-priority interrupt in service; its line, -1 for none.
  int eoi_nonspecific();
  void eoi_specific(int line);
};

class Pic : public PortDevice, public InterruptController {
 public:
  Pic();
  void reset();
  // Ports 20h-21h (master) and A0h-A1h (slave).
  void claim();
  void raise_irq(int irq);   // 0..15
  void lower_irq(int irq);   // withdraws a request not yet acknowledged

  // InterruptController
  bool intr() const override;
  int acknowledge() override;

  // PortDevice
  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "pic"; }
  bool read_is_poll(uint16_t) const override { return true; }  // the request, service or mask register
  // OCW3 choosing which register the next read gives (not the poll command
  // or the special mask mode).
  bool write_only_observes(uint16_t port, uint8_t value) const override {
    return !(port & 1) && (value & 0x18) == 0x08 && !(value & 0x44);
  }

  Pic8259 master, slave;
  uint64_t eoi_count = 0;  // for tests

 private:
  int master_pending() const;
  void command(Pic8259& c, bool is_slave, uint8_t v);
  void data(Pic8259& c, uint8_t v);
};

// The machine's controller pair (fitted at boot).
Pic& pic();
void raise_irq(int irq);

}  // namespace pc
