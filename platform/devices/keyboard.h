// The keyboard and its 8042 controller: port 60h (data), 64h (status and
// commands), IRQ 1. The keyboard sends set-1 scan codes: make codes, break
// codes (make | 80h), E0h before the grey keys with the fake shifts a real
// keyboard adds around them, E1h for Pause, and repeats the last key held
// (typematic: 500 ms, then 10.9 a second unless a program sets another rate).
//
// A byte waits in the output buffer until port 60h is read; it stays there,
// so a handler that chains to the BIOS lets the BIOS read it again. The next
// byte follows a millisecond later. Answers to commands written to port 60h
// (FAh for the LED command EDh and its data) are placed in the buffer at once
// and raise no interrupt: programs poll for them with interrupts off.
#pragma once
#include <bitset>
#include <cstdint>
#include <deque>

#include "platform/machine/clock.h"
#include "platform/machine/ports.h"

namespace pc {

// A key: its make code, and whether it is sent behind E0h. Pause is
// {0x45, true} and Print Screen {0x37, true}.
struct PcKey {
  uint8_t code = 0;
  bool extended = false;
  friend bool operator==(PcKey a, PcKey b) { return a.code == b.code && a.extended == b.extended; }
};
constexpr PcKey kKeyPause{0x45, true};
constexpr PcKey kKeyPrintScreen{0x37, true};

class Keyboard : public PortDevice {
 public:
  Keyboard();
  void reset();
  // Ports 60h (data) and 64h (controller command and status).
  void claim();

  // From the host: a key went down or up.
  void key_event(PcKey key, bool down);
  void release_all();
  bool held(PcKey key) const { return held_[index(key)]; }
  // The LEDs (bit 0 Scroll Lock, 1 Num Lock, 2 Caps Lock); the BIOS sets them
  // directly, programs through command EDh.
  uint8_t leds() const { return leds_; }
  void set_leds(uint8_t v) { leds_ = v & 7; }
  // Bytes not yet read by a program (tests).
  size_t pending() const { return queue_.size() + (obf_ ? 1 : 0); }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "keyboard"; }

 private:
  static int index(PcKey k) { return k.code + (k.extended ? 128 : 0); }
  void send(std::initializer_list<uint8_t> bytes);
  void make_sequence(PcKey k, bool repeat);
  void break_sequence(PcKey k);
  void schedule_delivery(Ticks delay);
  void deliver();
  void reply(std::initializer_list<uint8_t> bytes);
  void keyboard_command(uint8_t v);
  void typematic();
  Ticks typematic_delay() const;
  Ticks typematic_period() const;

  std::deque<uint8_t> queue_;
  std::deque<uint8_t> replies_;
  uint8_t out_ = 0;
  bool obf_ = false;
  uint8_t command_byte_ = 0x45;  // IRQ 1 on, system flag, translation
  uint8_t pending_controller_cmd_ = 0;
  uint8_t pending_keyboard_cmd_ = 0;
  bool last_write_command_ = false;
  bool scanning_ = true;
  uint8_t leds_ = 0;
  uint8_t typematic_ = 0x2B;
  std::bitset<256> held_;
  PcKey repeating_{};
  bool repeat_active_ = false;
  Event deliver_event_;
  Event repeat_event_;
};

Keyboard& keyboard();

}  // namespace pc
