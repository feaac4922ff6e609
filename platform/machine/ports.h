// The I/O port bus. A device model claims a range of ports; unclaimed ports read
// 0xFF and swallow writes, as on a PC with nothing there. Every access costs one
// ISA bus cycle of virtual time and is a safe point (interrupts are delivered
// after the access, at the instruction boundary); a 16- or 32-bit access is one
// access, so an index/data pair written as a word stays together.
#pragma once
#include <cstdint>

namespace pc {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t read8(uint16_t port) = 0;
  virtual void write8(uint16_t port, uint8_t value) = 0;
  // Wider accesses split into byte accesses at port, port+1, ... unless a
  // device has real 16-bit registers.
  virtual uint16_t read16(uint16_t port);
  virtual void write16(uint16_t port, uint16_t value);
  virtual const char* device_name() const { return "device"; }
  // A write that only asks to read (a counter latch, a register select) and
  // changes nothing a poll would wait for: a loop that makes it between its
  // reads is still only polling.
  virtual bool write_only_observes(uint16_t port, uint8_t value) const { return false; }
  // A read that only tells the device's state at this moment, of the kind
  // programs wait on in a loop: a timer's count, a pending interrupt, the
  // retrace. Other reads (data, and the ports programs read a set number of
  // times to make a delay) are never polls.
  virtual bool read_is_poll(uint16_t port) const { return false; }
  // A read that changes nothing in the device, not even later: its answer
  // could have been had at any time up to the next access (a status the
  // device works out when asked). Delay loops of such reads are passed at once.
  virtual bool read_changes_nothing(uint16_t port) const { return false; }
};

void claim_ports(uint16_t first, uint32_t count, PortDevice* dev);
// Releases the ports the device holds in the range (others keep theirs).
void release_ports(uint16_t first, uint32_t count, PortDevice* dev);
void release_all_ports();
PortDevice* port_owner(uint16_t port);

// The program's port instructions (the compiler's inp/outp family).
uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);
uint16_t inpw(uint16_t port);
void outpw(uint16_t port, uint16_t value);
uint32_t inpd(uint16_t port);
void outpd(uint16_t port, uint32_t value);
// `n` reads of a port whose answers are not wanted: a delay counted in bus
// cycles. The same as n calls of inp() in time, events and interrupts; where
// the reads change nothing (no device there, or one that says so), those
// before the next due event are made at once.
void inp_repeat(uint16_t port, uint32_t n);

// Polling. A program that reads the state of its timer, interrupt controller
// or display in a loop with nothing else happening (no other port access, no
// video memory write, no service call, no wait for an interrupt) waits for
// time to pass: after kQuietReads such reads in a row each further one lets
// virtual time advance by kPollStepNs, never past the next due event, so the
// wait ends after a few thousand turns instead of a million; its answers stay
// those of the hardware at that time. Deterministic in virtual time; in real
// time the host sleeps to keep up with it.
constexpr uint32_t kQuietReads = 8;
// A turn of a loop that reads its timer makes some three reads, and its
// answer is as old as its first: 10 us a read keeps a wait within some
// 60 us of its end.
constexpr int64_t kPollStepNs = 10000;
// Something happened that a poll may be waiting for (the platform's devices
// and services say so; port writes are seen here).
void note_activity();

// Port access without bus time or a safe point, for the platform's own services
// (the BIOS keyboard handler reading port 60h, int 10h setting the DAC).
uint8_t bus_read8(uint16_t port);
void bus_write8(uint16_t port, uint8_t value);

// Counters for tests: accesses since boot.
uint64_t port_access_count();

}  // namespace pc
