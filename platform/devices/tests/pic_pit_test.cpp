#include <gtest/gtest.h>

#include "platform/boot.h"
#include "platform/devices/pic.h"
#include "platform/devices/pit.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/machine/trace.h"

namespace pc {
namespace {

class Devices : public ::testing::Test {
 protected:
  void SetUp() override { boot(Config{}); }
};

int g_irq0 = 0;
Ticks g_window_end = 0;
void counting_timer_isr() {
  if (now() <= g_window_end) ++g_irq0;
  outp(0x20, 0x60);  // specific EOI, IRQ 0
}

// Idles until virtual time `t` (an event marks it, so idle stops there).
void idle_until(Ticks t) {
  bool done = false;
  Event end([&] { done = true; });
  end.schedule_at(t);
  while (!done) idle();
}

void set_divisor(uint16_t d) {
  cli();
  outp(0x43, 0x36);
  outp(0x40, uint8_t(d));
  outp(0x40, uint8_t(d >> 8));
  sti();
}

TEST_F(Devices, DivisorOf5965Gives200TimerInterruptsASecond) {
  g_irq0 = 0;
  FarPtr old = get_vector(8);
  set_vector(8, register_handler(counting_timer_isr, "counter"));
  set_divisor(5965);
  g_window_end = now() + kPitHz;
  idle_until(g_window_end);
  EXPECT_EQ(g_irq0, 200);
  set_vector(8, old);
}

TEST_F(Devices, BiosTickAdvances18Point2TimesASecondByDefault) {
  idle_until(seconds_to_ticks(100));
  EXPECT_EQ(peek32(kBdaTickCount), 1820u);  // 100 s x 1193182 / 65536 = 1820.6
}

TEST_F(Devices, BiosTickWrapsAtMidnight) {
  poke32(kBdaTickCount, 0x1800AF);
  Ticks t = now();
  while (now() < t + 65536) idle();
  EXPECT_EQ(peek32(kBdaTickCount), 0u);
  EXPECT_EQ(peek8(kBdaMidnight), 1);
}

TEST_F(Devices, LatchedCountReadsBackAsItCountsDown) {
  outp(0x43, 0x34);  // channel 0, mode 2
  outp(0x40, 0x00);
  outp(0x40, 0x10);  // 4096
  outp(0x43, 0x00);  // latch
  uint16_t a = uint16_t(inp(0x40) | (inp(0x40) << 8));
  for (int i = 0; i < 100; ++i) inp(0x61);
  outp(0x43, 0x00);
  uint16_t b = uint16_t(inp(0x40) | (inp(0x40) << 8));
  EXPECT_LE(a, 4096);
  EXPECT_LT(b, a);
  EXPECT_NEAR(double(a - b), 102 * 1.4915, 3.0);  // 102 accesses between the latches
}

int g_order[8], g_n = 0;
void kb_isr() {
  g_order[g_n++] = 1;
  outp(0x20, 0x20);
}
void slow_timer_isr() {
  g_order[g_n++] = 0;
  sti();           // lets a higher-priority... no: IRQ 1 is lower, it must wait for the EOI
  safe_point();
  g_order[g_n++] = 10;
  outp(0x20, 0x20);
}

TEST_F(Devices, LowerPriorityWaitsForTheEoiOfTheHigher) {
  g_n = 0;
  set_vector(8, register_handler(slow_timer_isr, "slow timer"));
  set_vector(9, register_handler(kb_isr, "kb"));
  cli();
  pic().raise_irq(1);
  pic().raise_irq(0);
  sti();
  ASSERT_EQ(g_n, 3);
  EXPECT_EQ(g_order[0], 0);   // timer first (higher priority)
  EXPECT_EQ(g_order[1], 10);  // keyboard held back while the timer is in service
  EXPECT_EQ(g_order[2], 1);
}

TEST_F(Devices, MaskedLinesAreHeldUntilUnmasked) {
  g_n = 0;
  set_vector(9, register_handler(kb_isr, "kb"));
  outp(0x21, 0x02 | inp(0x21));
  pic().raise_irq(1);
  safe_point();
  EXPECT_EQ(g_n, 0);
  outp(0x21, inp(0x21) & ~0x02);  // delivered at the end of the write
  EXPECT_EQ(g_n, 1);
}

TEST_F(Devices, NonSpecificEoiWithNothingInServiceDoesNothing) {
  outp(0x20, 0x20);
  outp(0x20, 0x0B);
  EXPECT_EQ(inp(0x20), 0);  // ISR
}

TEST_F(Devices, EveryFormOfEndOfInterruptClearsTheInServiceBit) {
  set_vector(9, register_handler([] {}, "kb, no eoi"));
  const uint8_t eois[] = {0x20, 0x61, 0xA0, 0xE1};  // non-specific, specific, and their rotating forms
  for (uint8_t eoi : eois) {
    SCOPED_TRACE(int(eoi));
    pic().raise_irq(1);
    safe_point();
    outp(0x20, 0x0B);
    ASSERT_EQ(inp(0x20), 0x02);
    outp(0x20, eoi);
    EXPECT_EQ(inp(0x20), 0x00);
  }
  // ICW1 puts status reads back on the IRR.
  outp(0x20, 0x0B);
  outp(0x20, 0x11);
  outp(0x21, 0x08);
  outp(0x21, 0x04);
  outp(0x21, 0x01);
  cli();
  pic().raise_irq(1);
  EXPECT_EQ(inp(0x20) & 0x02, 0x02);
}

TEST_F(Devices, RotationMakesALineTheLowestPriority) {
  cli();
  outp(0x21, 0x00);
  outp(0x20, 0xC3);  // set priority: IR3 lowest, so IR4 ranks first and IR1 after IR0
  pic().raise_irq(1);
  pic().raise_irq(4);
  EXPECT_EQ(pic().acknowledge(), 0x08 + 4);
  EXPECT_EQ(pic().acknowledge(), -1);  // IR1 ranks below IR4, in service
  outp(0x20, 0xA0);                    // rotate on non-specific EOI: IR4 ends, lowest now
  pic().raise_irq(4);
  pic().raise_irq(5);
  EXPECT_EQ(pic().acknowledge(), 0x08 + 5);
  outp(0x20, 0x20);
  EXPECT_EQ(pic().acknowledge(), 0x08 + 1);
  outp(0x20, 0x20);
  EXPECT_EQ(pic().acknowledge(), 0x08 + 4);
  outp(0x20, 0x64);
  outp(0x20, 0xE1);  // rotate on specific EOI of IR1: IR1 lowest, IR2 (the cascade) then IR3 first
  pic().raise_irq(1);
  pic().raise_irq(6);
  pic().raise_irq(3);
  EXPECT_EQ(pic().acknowledge(), 0x08 + 3);
  outp(0x20, 0x63);
  EXPECT_EQ(pic().acknowledge(), 0x08 + 6);
  outp(0x20, 0x66);
  EXPECT_EQ(pic().acknowledge(), 0x08 + 1);
  outp(0x20, 0x61);
}

// A line raised again while it is in service is held until its own end of
// interrupt, as are the lines below it; a higher line still gets through. A
// slave's line keeps the cascade line in service, so there the higher line is
// one of the master's.
TEST_F(Devices, ALineRaisedDuringItsOwnServiceWaitsForItsEndOfInterrupt) {
  struct Case {
    int line, lower, higher;  // -1: none
  } cases[] = {{0, 1, -1}, {1, 7, 0}, {3, 4, 1}, {7, -1, 3}, {10, 11, 1}, {15, -1, 0}};
  cli();
  outp(0x21, 0x00);
  outp(0xA1, 0x00);
  auto vector_of = [](int line) { return line < 8 ? 0x08 + line : 0x70 + line - 8; };
  auto end = [](int line) {
    if (line >= 8) outp(0xA0, uint8_t(0x60 | (line - 8)));
    outp(0x20, uint8_t(0x60 | (line >= 8 ? 2 : line)));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    pic().raise_irq(c.line);
    ASSERT_EQ(pic().acknowledge(), vector_of(c.line));
    pic().raise_irq(c.line);
    if (c.lower >= 0) pic().raise_irq(c.lower);
    EXPECT_FALSE(pic().intr());
    EXPECT_EQ(pic().acknowledge(), -1);
    if (c.higher >= 0) {
      pic().raise_irq(c.higher);
      ASSERT_EQ(pic().acknowledge(), vector_of(c.higher));
      end(c.higher);
    }
    end(c.line);
    EXPECT_TRUE(pic().intr());
    EXPECT_EQ(pic().acknowledge(), vector_of(c.line));
    end(c.line);
    if (c.lower >= 0) {
      EXPECT_EQ(pic().acknowledge(), vector_of(c.lower));
      end(c.lower);
    }
    EXPECT_EQ(pic().acknowledge(), -1);
  }
  sti();
}

int g_slave = 0;
void slave_isr() {
  ++g_slave;
  outp(0xA0, 0x20);
  outp(0x20, 0x20);
}

TEST_F(Devices, SlaveInterruptsComeThroughTheCascade) {
  set_vector(0x72, register_handler(slave_isr, "irq10"));
  outp(0xA1, inp(0xA1) & ~0x04);
  pic().raise_irq(10);
  safe_point();
  EXPECT_EQ(g_slave, 1);
  outp(0x20, 0x0B);
  EXPECT_EQ(inp(0x20), 0);
}

TEST_F(Devices, TraceStampsTheHundredthTimerInterruptExactly) {
  trace_capture(true);
  set_divisor(5965);
  Ticks programmed = now();
  while (pit().irq0_count < 100) idle();
  std::string t = trace_captured();
  trace_capture(false);
  // The hundredth "irq vector 08" line carries its delivery time.
  size_t pos = 0;
  for (int i = 0; i < 100; ++i) pos = t.find("irq vector 08", pos + 1);
  ASSERT_NE(pos, std::string::npos);
  size_t line = t.rfind('\n', pos) + 1;
  EXPECT_EQ(std::stoll(t.substr(line)), programmed + 100 * 5965);
}

}  // namespace
}  // namespace pc
