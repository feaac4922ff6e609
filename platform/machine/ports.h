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

// Port access without bus time or a safe point, for the platform's own services
// (the BIOS keyboard handler reading port 60h, int 10h setting the DAC).
uint8_t bus_read8(uint16_t port);
void bus_write8(uint16_t port, uint8_t value);

// Counters for tests: accesses since boot.
uint64_t port_access_count();

}  // namespace pc
