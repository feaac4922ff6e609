// What the sound tests share: port-level helpers written the way a DOS
// program drives the hardware, and measurements of rendered audio.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/machine/clock.h"
#include "platform/machine/config.h"
#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"

namespace pc::soundtest {

// Where two runs that must match part: the index of the first value that
// differs, or the size when they match.
template <class T>
size_t first_difference(const std::vector<T>& a, const std::vector<T>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i == a.size() && i == b.size() ? a.size() : i;
}

inline void boot_with_sound(const std::string& sound) {
  Config c;
  c.sound = sound;
  boot(c);
}

// Idles until virtual time `t` (an event marks it, so idle stops there).
inline void idle_until(Ticks t) {
  bool done = false;
  Event end([&] { done = true; });
  end.schedule_at(t);
  while (!done) idle();
}
inline void idle_for(Ticks d) { idle_until(now() + d); }

inline bool dsp_reset(uint16_t base) {
  outp(base + 6, 1);
  for (int i = 0; i < 20; ++i) inp(base + 6);
  outp(base + 6, 0);
  for (int i = 0; i < 32; ++i) {
    for (int k = 0; k < 512 && !(inp(base + 0xE) & 0x80); ++k) {
    }
    if (inp(base + 0xA) == 0xAA) return true;
  }
  return false;
}

inline void dsp_write(uint16_t base, uint8_t v) {
  for (int i = 0; i < 65535 && (inp(base + 0xC) & 0x80); ++i) {
  }
  outp(base + 0xC, v);
}

inline int dsp_read(uint16_t base) {
  for (int i = 0; i < 512; ++i)
    if (inp(base + 0xE) & 0x80) return inp(base + 0xA);
  return -1;
}

// Programs an 8-bit channel (0-3) or a word channel (5-7) for a transfer from
// memory; `units` bytes or words.
inline void dma_program(int ch, uint32_t phys, uint32_t units, bool auto_init) {
  static const uint8_t kPage[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
  bool word = ch >= 4;
  uint32_t addr = word ? (phys >> 1) & 0xFFFF : phys & 0xFFFF;
  uint32_t count = units - 1;
  int c = ch & 3;
  outp(word ? 0xD4 : 0x0A, uint8_t(4 | c));
  outp(word ? 0xD8 : 0x0C, 0);
  outp(word ? 0xD6 : 0x0B, uint8_t(0x48 | (auto_init ? 0x10 : 0) | c));
  uint16_t ap = word ? uint16_t(0xC0 + 4 * c) : uint16_t(2 * c);
  uint16_t cp = word ? uint16_t(ap + 2) : uint16_t(ap + 1);
  outp(ap, uint8_t(addr));
  outp(ap, uint8_t(addr >> 8));
  outp(kPage[ch], uint8_t((phys >> 16) & (word ? 0xFE : 0xFF)));
  outp(cp, uint8_t(count));
  outp(cp, uint8_t(count >> 8));
  outp(word ? 0xD4 : 0x0A, uint8_t(c));
}

inline uint16_t dma_count(int ch) {
  bool word = ch >= 4;
  int c = ch & 3;
  outp(word ? 0xD8 : 0x0C, 0);
  uint16_t cp = word ? uint16_t(0xC2 + 4 * c) : uint16_t(2 * c + 1);
  uint8_t lo = inp(cp);
  return uint16_t(lo | (inp(cp) << 8));
}

// An AD1848-type codec at `index_port`: a register write, and a start of 8 kHz
// 8-bit mono from its DMA channel (programmed by the caller) with an interrupt
// every 100 samples.
inline void codec_write(uint16_t index_port, uint8_t index, uint8_t value) {
  outp(index_port, index);
  outp(uint16_t(index_port + 1), value);
}
inline void codec_play_8k(uint16_t index_port) {
  codec_write(index_port, 0x48, 0x00);  // format under mode change: 24.576 MHz / 3072, 8-bit mono
  outp(index_port, 0x00);               // mode change off
  codec_write(index_port, 0x0E, 0);     // 100 samples - 1
  codec_write(index_port, 0x0F, 99);
  codec_write(index_port, 0x0A, 0x02);  // interrupt enable
  codec_write(index_port, 0x09, 0x01);  // playback on
}

// The OPL detection every AdLib driver uses, with the index-port reads as delays.
inline int opl_detect(uint16_t port, int delay_reads = 42) {
  auto wr = [&](uint8_t r, uint8_t v) {
    outp(port, r);
    for (int i = 0; i < 6; ++i) inp(port);
    outp(port + 1, v);
    for (int i = 0; i < delay_reads; ++i) inp(port);
  };
  auto wait_status = [&](uint8_t e) {
    for (int i = 0; i < 64; ++i)
      if ((inp(port) & 0xE0) == (e & 0xE0)) return true;
    return false;
  };
  wr(0x01, 0x00);
  wr(0x04, 0x60);
  wr(0x04, 0x80);
  if (!wait_status(0x00)) return 1;
  wr(0x02, 0xFF);
  wr(0x04, 0x21);
  if (!wait_status(0xC0)) return 2;
  wr(0x04, 0x60);
  wr(0x04, 0x80);
  return 0;
}

inline void opl_write(uint16_t port, uint16_t reg, uint8_t v) {
  uint16_t p = uint16_t(port + ((reg & 0x100) ? 2 : 0));
  outp(p, uint8_t(reg));
  for (int i = 0; i < 6; ++i) inp(port);
  outp(p + 1, v);
  for (int i = 0; i < 35; ++i) inp(port);
}

// A steady 440 Hz voice on channel 0: a silent modulator, a sine carrier.
inline void opl_voice_a440(uint16_t port) {
  opl_write(port, 0x01, 0x20);
  opl_write(port, 0x20, 0x01);
  opl_write(port, 0x40, 0x3F);
  opl_write(port, 0x60, 0xF0);
  opl_write(port, 0x80, 0x00);
  opl_write(port, 0x23, 0x21);  // sustained, MULT 1
  opl_write(port, 0x43, 0x00);
  opl_write(port, 0x63, 0xF0);
  opl_write(port, 0x83, 0x06);  // sustain at full level, a moderate release
  opl_write(port, 0xC0, 0x30);  // FM, both speakers on an OPL3
  opl_write(port, 0xA0, 0x44);
  opl_write(port, 0xB0, 0x32);  // key on, block 4, F-number 580: 439.99 Hz
}

// Frequency of the left channel of interleaved stereo frames, from positive
// zero crossings between the first and the last one.
inline double measured_hz(const std::vector<int16_t>& st, size_t first_frame, int rate) {
  std::vector<size_t> ups;
  for (size_t i = first_frame + 1; 2 * i < st.size(); ++i)
    if (st[2 * (i - 1)] < 0 && st[2 * i] >= 0) ups.push_back(i);
  if (ups.size() < 2) return 0;
  return double(ups.size() - 1) * rate / double(ups.back() - ups.front());
}

inline int64_t peak(const std::vector<int16_t>& st, size_t from = 0) {
  int64_t p = 0;
  for (size_t i = from; i < st.size(); ++i) p = std::max<int64_t>(p, st[i] < 0 ? -int64_t(st[i]) : st[i]);
  return p;
}

}  // namespace pc::soundtest
