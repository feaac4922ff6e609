// A small DOS program that plays the PC's sound hardware the way our programs
// do, for whole-program tests of --sound and --audio-out: an FM voice on the
// OPL at 388h, an 8-bit effect through the Sound Blaster by single-cycle DMA
// on channel 1, and two notes on the MPU-401 in UART mode. Ports only.
#include <cstdint>

#include "platform/host/run.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace {

using pc::inp;
using pc::outp;

void wait_ticks(uint32_t n) {
  uint32_t start = pc::peek32(pc::kBdaTickCount);
  while (pc::peek32(pc::kBdaTickCount) - start < n) pc::idle();
}

void opl(uint8_t reg, uint8_t v) {
  outp(0x388, reg);
  for (int i = 0; i < 6; ++i) inp(0x388);
  outp(0x389, v);
  for (int i = 0; i < 35; ++i) inp(0x388);
}

void dsp(uint8_t v) {
  for (int i = 0; i < 65535 && (inp(0x22C) & 0x80); ++i) {
  }
  outp(0x22C, v);
}

void mpu_command(uint8_t c) {
  outp(0x331, c);
  for (int i = 0; i < 65535; ++i)
    if (!(inp(0x331) & 0x80) && inp(0x330) == 0xFE) return;
}

void mpu(uint8_t b) {
  for (int i = 0; i < 65535 && (inp(0x331) & 0x40); ++i) {
  }
  outp(0x330, b);
}

int guest_main(int, char**) {
  // FM: a sustained sine at 440 Hz on channel 0.
  const uint8_t voice[][2] = {{0x01, 0x20}, {0x20, 0x01}, {0x40, 0x3F}, {0x60, 0xF0}, {0x80, 0x00},
                              {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x06}, {0xC0, 0x30},
                              {0xA0, 0x44}, {0xB0, 0x32}};
  for (auto& rv : voice) opl(rv[0], rv[1]);

  // DSP: a square wave of 8000 bytes at 22 kHz from 30000h.
  const uint32_t buf = 0x30000;
  for (uint32_t i = 0; i < 8000; ++i) pc::poke8(buf + i, (i / 16) % 2 ? 0xC0 : 0x40);
  outp(0x226, 1);
  for (int i = 0; i < 20; ++i) inp(0x226);
  outp(0x226, 0);
  for (int i = 0; i < 1000 && !(inp(0x22E) & 0x80); ++i) {
  }
  if (inp(0x22A) != 0xAA) return 1;
  dsp(0xD1);
  outp(0x0A, 5);
  outp(0x0C, 0);
  outp(0x0B, 0x49);
  outp(0x02, uint8_t(buf));
  outp(0x02, uint8_t(buf >> 8));
  outp(0x83, uint8_t(buf >> 16));
  outp(0x03, uint8_t(7999));
  outp(0x03, uint8_t(7999 >> 8));
  outp(0x0A, 1);
  dsp(0x40);
  dsp(211);
  dsp(0x14);
  dsp(uint8_t(7999));
  dsp(uint8_t(7999 >> 8));

  // MIDI: a chord on the piano.
  mpu_command(0xFF);
  mpu_command(0x3F);
  for (uint8_t b : {0xC0, 0x00, 0x90, 60, 110, 64, 110, 67, 110}) mpu(uint8_t(b));
  wait_ticks(9);
  for (uint8_t b : {0x80, 60, 0, 64, 0, 67, 0}) mpu(uint8_t(b));
  opl(0xB0, 0x12);
  wait_ticks(5);
  outp(0x331, 0xFF);  // leaves UART mode; the interface does not acknowledge it there
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return pc::run_program("sound_guest", argc, argv, guest_main); }
