// The 8253/8254 programmable interval timer at 40h-43h, clocked at 1,193,182 Hz.
// Channel 0 drives IRQ 0; channel 2 is the speaker's tone (gated by port 61h).
#pragma once
#include <cstdint>

#include "platform/machine/clock.h"
#include "platform/machine/ports.h"

namespace pc {

class Pit : public PortDevice {
 public:
  struct Counter {
    uint8_t mode = 3;
    uint8_t access = 3;     // 1 low byte, 2 high byte, 3 low then high
    bool bcd = false;
    uint32_t reload = 65536;
    uint32_t next_reload = 0;  // a new count in modes 2 and 3 waits for the end of the period
    Ticks start = 0;           // when the current period began
    bool running = false;
    bool gate = true;
    bool armed = false;        // a control word was written and the count has not come yet
    bool write_high = false;   // next byte written is the high byte (access 3)
    uint8_t low_byte = 0;
    bool latched = false;
    uint16_t latch = 0;
    bool read_high = false;
    bool status_latched = false;
    uint8_t status = 0;
  };

  Pit();
  void reset();
  // Ports 40h-42h (counters 0-2) and 43h (mode control).
  void claim();
  uint16_t count(int ch) const;   // the counting element now
  bool output(int ch) const { return output_at(ch, now()); }  // OUT pin now
  // OUT pin at an earlier moment, valid while the channel has not changed since.
  bool output_at(int ch, Ticks t) const;
  // Called before a program changes a channel's count, mode or gate (the
  // speaker renders its sound up to the change with the old setting).
  void (*before_change)(int ch) = nullptr;
  void set_gate(int ch, bool on);
  uint32_t divisor(int ch) const { return c_[ch].reload; }
  uint8_t mode(int ch) const { return c_[ch].mode; }
  uint64_t irq0_count = 0;
  // Channel 0's period end (IRQ 0), the event the system timer runs on.
  bool is_tick(const Event& e) const { return &e == &tick_; }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "pit"; }
  bool read_is_poll(uint16_t port) const override { return (port & 3) != 3; }
  // A counter latch or read-back command.
  bool write_only_observes(uint16_t port, uint8_t value) const override {
    return (port & 3) == 3 && ((value >> 6) == 3 || ((value >> 4) & 3) == 0);
  }

 private:
  void control(uint8_t v);
  void load(int ch, uint32_t value);
  void start(int ch);
  void period_end();
  Counter c_[3];
  Event tick_;
};

Pit& pit();

}  // namespace pc
