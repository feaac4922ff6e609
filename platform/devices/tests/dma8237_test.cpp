#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/devices/dma8237.h"
#include "platform/devices/tests/sound_test_util.h"
#include "platform/machine/memory.h"

namespace pc {
namespace {

using namespace soundtest;

class DmaTest : public ::testing::Test {
 protected:
  void SetUp() override { boot_with_sound("none"); }
};

TEST_F(DmaTest, SingleCycleByteChannelEndsAtTerminalCount) {
  for (uint32_t i = 0; i < 4; ++i) poke8(0x1FFFE + i, uint8_t(0x10 + i));
  dma_program(1, 0x1FFFE, 4, false);
  Dma8237& d = dma();
  d.tap_enable(true);
  uint16_t out[8];
  // The address wraps inside its 64 KiB page, as the 8237 does: 1FFFE, 1FFFF, 10000, 10001.
  poke8(0x10000, 0xA0);
  poke8(0x10001, 0xA1);
  EXPECT_EQ(d.take(1, out, 8), 4);
  EXPECT_EQ(out[0], 0x10);
  EXPECT_EQ(out[1], 0x11);
  EXPECT_EQ(out[2], 0xA0);
  EXPECT_EQ(out[3], 0xA1);
  EXPECT_EQ(dma_count(1), 0xFFFF);
  EXPECT_EQ(inp(0x08) & 0x02, 0x02);  // terminal count of channel 1, cleared by the read
  EXPECT_EQ(inp(0x08) & 0x02, 0x00);
  EXPECT_EQ(d.take(1, out, 1), 0);
  ASSERT_EQ(d.tap().size(), 4u);
  EXPECT_EQ(d.tap()[3].offset, 3u);
  EXPECT_EQ(d.tap()[2].physical, 0x10000u);
}

TEST_F(DmaTest, OnlyAReadTransferHandsTheCardMemorysData) {
  // Mode bits 2-3: 0 verify, 1 write (device to memory), 2 read (memory to device).
  const struct Case {
    uint8_t mode;
    uint16_t card_gets;
    uint8_t memory_after;
  } cases[] = {{0x49, 0x5A, 0x5A}, {0x45, 0xFF, 0xFF}, {0x41, 0xFF, 0x5A}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.mode));
    poke8(0x20000, 0x5A);
    dma_program(1, 0x20000, 1, false);
    outp(0x0B, k.mode);
    uint16_t out = 0;
    ASSERT_EQ(dma().take(1, &out, 1), 1);
    EXPECT_EQ(out, k.card_gets);
    EXPECT_EQ(peek8(0x20000), k.memory_after);
  }
}

TEST_F(DmaTest, AutoInitWordChannelReloadsAndCountsWords) {
  for (uint32_t i = 0; i < 3; ++i) poke16(0x40000 + 2 * i, uint16_t(0x1000 + i));
  dma_program(5, 0x40000, 3, true);
  uint16_t out[7];
  EXPECT_EQ(dma().take(5, out, 7), 7);
  const uint16_t expect[7] = {0x1000, 0x1001, 0x1002, 0x1000, 0x1001, 0x1002, 0x1000};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], expect[i]) << i;
  EXPECT_EQ(dma_count(5), 1);  // 3 words, one taken of the third lap
  EXPECT_TRUE(dma().enabled(5));
}

TEST_F(DmaTest, RegistersReadBackThroughTheFlipFlop) {
  outp(0x0C, 0);
  outp(0x06, 0x34);
  outp(0x06, 0x12);
  outp(0x82, 0x05);
  outp(0x0C, 0);
  EXPECT_EQ(inp(0x06), 0x34);
  EXPECT_EQ(inp(0x06), 0x12);
  EXPECT_EQ(inp(0x82), 0x05);
  EXPECT_EQ(dma().next_physical(3), 0x051234u);
  // A word channel's page keeps bits 1-7 and its address counts words.
  outp(0xD8, 0);
  outp(0xC8, 0x00);
  outp(0xC8, 0x80);
  outp(0x89, 0x03);
  EXPECT_EQ(dma().next_physical(6), 0x030000u | (0x8000u << 1));
  // Its page's bit 0 is no address line: A16 is the address's bit 15.
  outp(0xC8, 0x00);
  outp(0xC8, 0x00);
  EXPECT_EQ(dma().next_physical(6), 0x020000u);
}

// The AT's page registers lie at ports of their own order, not the
// channels': each channel reads only its own, whatever the others hold.
TEST_F(DmaTest, EachChannelTakesItsPageFromItsOwnPort) {
  struct {
    int channel;
    uint16_t port;
  } cases[] = {{0, 0x87}, {1, 0x83}, {2, 0x81}, {3, 0x82}, {5, 0x8B}, {6, 0x89}, {7, 0x8A}};
  for (uint16_t port = 0x81; port < 0x90; ++port) outp(port, uint8_t(2 * port));  // a page for every port
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << k.channel);
    uint8_t page = uint8_t(2 * k.port);
    EXPECT_EQ(dma().page(k.channel), page);
    bool word = k.channel >= 4;
    // Address register 0: the next unit is the page's first.
    outp(word ? 0xD8 : 0x0C, 0);
    uint16_t address_port = word ? uint16_t(0xC0 + 4 * (k.channel & 3)) : uint16_t(2 * k.channel);
    outp(address_port, 0);
    outp(address_port, 0);
    EXPECT_EQ(dma().next_physical(k.channel), uint32_t(page) << 16);
  }
}

TEST_F(DmaTest, MaskRegistersGateTheChannels) {
  dma_program(3, 0x20000, 16, false);
  EXPECT_TRUE(dma().enabled(3));
  outp(0x0F, 0x08);  // write-all mask: channel 3 masked
  EXPECT_FALSE(dma().enabled(3));
  outp(0x0E, 0);  // clear all masks
  EXPECT_TRUE(dma().enabled(3));
  outp(0x0D, 0);  // master clear masks everything
  EXPECT_FALSE(dma().enabled(3));
  uint16_t v;
  EXPECT_EQ(dma().take(3, &v, 1), 0);
}

TEST_F(DmaTest, PhysicalAddressZeroIsReadable) {
  poke8(0, 0x5A);
  dma_program(0, 0, 1, false);
  uint16_t v = 0;
  EXPECT_EQ(dma().take(0, &v, 1), 1);
  EXPECT_EQ(v, 0x5A);
}

// Cards take runs of units at once, and a run must be what one unit at a time
// gives: the same values, addresses, counts, terminal counts and reloads, on
// byte and word channels, counting up and down, across the end of the address
// register's range and past the top of memory.
TEST_F(DmaTest, RunsTakenAtOnceMatchOneUnitAtATime) {
  auto run = [](unsigned seed, bool plain) {
    boot_with_sound("none");
    Dma8237& d = dma();
    d.take_plainly(plain);
    std::mt19937 rng(seed);
    const uint32_t top = memory_size();
    // The memory at the top is the test's own, as a program's buffer would
    // be: the sanitizer build reports a touch of memory no block holds.
    uint32_t rest = heap_largest_free(), high = heap_malloc(rest);
    EXPECT_EQ(high + rest, top);
    for (uint32_t i = 0; i < 0x40000; ++i) poke8(0x20000 + i, uint8_t(rng()));
    for (uint32_t i = top - 0x800; i < top; ++i) poke8(i, uint8_t(rng()));
    static const uint8_t kPage[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
    auto program = [&](int ch, uint32_t phys, uint32_t units, uint8_t mode) {
      bool word = ch >= 4;
      int c = ch & 3;
      uint16_t mask = word ? 0xD4 : 0x0A, ff = word ? 0xD8 : 0x0C, mode_port = word ? 0xD6 : 0x0B;
      uint16_t ap = word ? uint16_t(0xC0 + 4 * c) : uint16_t(2 * c), cp = word ? uint16_t(ap + 2) : uint16_t(ap + 1);
      uint32_t addr = word ? phys >> 1 : phys;
      outp(mask, uint8_t(4 | c));
      outp(ff, 0);
      outp(mode_port, uint8_t(mode | c));
      outp(ap, uint8_t(addr));
      outp(ap, uint8_t(addr >> 8));
      outp(kPage[ch], uint8_t((phys >> 16) & (word ? 0xFE : 0xFF)));
      outp(cp, uint8_t(units - 1));
      outp(cp, uint8_t((units - 1) >> 8));
      outp(mask, uint8_t(c));
    };
    std::vector<int64_t> seen;
    const int channels[] = {0, 1, 2, 3, 5, 6, 7};
    for (int step = 0; step < 300; ++step) {
      int ch = channels[rng() % 7];
      if (rng() % 3 == 0) {
        uint32_t phys;
        switch (rng() % 3) {
          case 0: phys = 0x20000 + uint32_t(rng() % 0x3F000); break;
          case 1: phys = top - 1 - uint32_t(rng() % 0x600); break;  // runs off the top
          default: phys = (0x30000 | 0xFF00) + uint32_t(rng() % 0x100) - (ch >= 4 ? 0x10000 : 0); break;
        }
        uint8_t type = rng() % 5 ? 0x08 : uint8_t(rng() % 2 ? 0x04 : 0x00);  // mostly read transfers
        uint8_t mode = uint8_t(0x40 | type | (rng() % 2 ? 0x10 : 0) | (rng() % 4 == 0 ? 0x20 : 0));
        program(ch, phys & ~uint32_t(ch >= 4), 1 + uint32_t(rng() % 0x1800), mode);
      }
      int n = 1 + int(rng() % 700);
      uint16_t out[700];
      int got = 0;
      if (plain) {
        while (got < n && d.take(ch, out + got, 1) == 1) ++got;
      } else {
        got = d.take(ch, out, n);
      }
      seen.push_back(got);
      seen.insert(seen.end(), out, out + got);
      const Dma8237::Channel& c = d.channel(ch);
      seen.insert(seen.end(), {c.address, c.count, c.masked, inp(0x08), inp(0xD0)});
    }
    // Write transfers stored the floating bus.
    for (uint32_t i = 0; i < 0x40000; i += 7) seen.push_back(peek8(0x20000 + i));
    return seen;
  };
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::vector<int64_t> runs = run(seed, false), plain = run(seed, true);
    ASSERT_EQ(runs.size(), plain.size());
    EXPECT_EQ(first_difference(runs, plain), runs.size());
  }
}

}  // namespace
}  // namespace pc
