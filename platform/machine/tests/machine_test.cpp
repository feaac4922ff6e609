#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/boot.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace pc {
namespace {

struct Latch : PortDevice {
  uint8_t value = 0;
  int reads = 0, writes = 0;
  uint8_t read8(uint16_t) override { ++reads; return value; }
  void write8(uint16_t, uint8_t v) override { ++writes; value = v; }
};

class Machine : public ::testing::Test {
 protected:
  void SetUp() override { boot(Config{}); }
};

TEST_F(Machine, PortsDispatchToTheirDeviceAndUnclaimedPortsFloat) {
  Latch l;
  claim_ports(0x300, 2, &l);
  outp(0x300, 0x5A);
  EXPECT_EQ(inp(0x300), 0x5A);
  EXPECT_EQ(inp(0x302), 0xFF);  // nothing there
  outp(0x302, 1);               // swallowed
  outpw(0x300, 0x1234);         // one word: two byte writes to the same device
  EXPECT_EQ(l.writes, 3);
  EXPECT_EQ(l.value, 0x12);
  release_ports(0x300, 2, &l);
  EXPECT_EQ(inp(0x300), 0xFF);
}

TEST_F(Machine, ReleasingAllPortsFreesEveryClaimWhereverItLies) {
  Latch a, b;
  claim_ports(0x2FE, 4, &a);  // across a block of 256
  claim_ports(0xFFFF, 1, &b);
  claim_ports(0x0000, 1, &b);
  release_all_ports();
  for (uint16_t port : {0x2FE, 0x2FF, 0x300, 0x301, 0xFFFF, 0x0000}) EXPECT_EQ(port_owner(port), nullptr) << port;
  // Claimed again after a release, released again.
  claim_ports(0x301, 1, &a);
  EXPECT_EQ(port_owner(0x301), &a);
  release_all_ports();
  EXPECT_EQ(port_owner(0x301), nullptr);
}

TEST_F(Machine, EveryPortAccessCostsOneBusCycleExactly) {
  Latch l;
  claim_ports(0x300, 1, &l);
  int64_t t0 = now_subticks();
  for (int i = 0; i < 800000; ++i) inp(0x300);  // 800,000 x 1.25 us = 1 s
  // Interrupt handlers ran meanwhile (the BIOS tick), each with its own port write.
  int64_t spent = now_subticks() - t0;
  EXPECT_GE(spent, kPitHz * kSubTicks);
  EXPECT_LT(spent, kPitHz * kSubTicks + 100 * cost::kPortAccess);
}

// Delay loops of reads passed at once against the same reads one at a time:
// events at odd times (one of them stopping the program), the BIOS tick's
// interrupt, interrupts off and on, a port with no device; in virtual time
// and in real time, on a host whose time passes only while the PC sleeps.
TEST_F(Machine, ARepeatedReadIsTheSameAsItsReadsOneAtATime) {
  struct SleepingHost : Pacer {
    Ticks host = 0;
    Ticks host_now() override { return host; }
    void sleep_until(Ticks t) override { host = std::max(host, t); }
  };
  struct Quiet : Latch {
    bool read_changes_nothing(uint16_t) const override { return true; }
  };
  struct Outcome {
    std::vector<std::array<uint64_t, 4>> seen;  // at each event: time, accesses, safe points, BIOS ticks
    int64_t end = 0;
    uint64_t accesses = 0, safe_points = 0;
    int stop_code = -1;
    bool operator==(const Outcome&) const = default;
  };
  auto run = [](uint32_t seed, bool repeated, bool real_time) {
    boot(Config{});
    SleepingHost host;
    if (real_time) {
      host.host = now();
      set_pacer(&host);
      set_clock_mode(ClockMode::RealTime);
    }
    Quiet q;
    claim_ports(0x300, 1, &q);
    uint32_t s = seed;
    auto next = [&s] {
      s = s * 1664525u + 1013904223u;
      return s >> 8;
    };
    Outcome o;
    uint64_t a0 = port_access_count(), p0 = safe_point_count();  // counted since the process began
    auto record = [&] {
      o.seen.push_back({uint64_t(now_subticks()), port_access_count() - a0, safe_point_count() - p0, peek32(0x46C)});
    };
    int events = 0;
    int stop_after = seed % 3 == 0 ? int(5 + seed % 7) : -1;
    Event e([&] {
      record();
      if (++events == stop_after) request_stop(42, "stopped by an event");
      e.schedule_at(now() + 1 + Ticks((seed * 7919u + uint32_t(events) * 104729u) % 3000));
    });
    e.schedule_at(now() + 1 + seed % 500);
    try {
      for (int round = 0; round < 40; ++round) {
        uint32_t n = next() % 6000;
        uint16_t port = next() % 4 == 0 ? 0x302 : 0x300;  // 0x302: nothing there
        if (next() % 4 == 0) cli();
        else sti();
        if (repeated) inp_repeat(port, n);
        else
          for (uint32_t i = 0; i < n; ++i) inp(port);
        if (next() % 3 == 0) outp(0x300, uint8_t(round));
      }
    } catch (const Stop& stop) {
      o.stop_code = stop.code;
    }
    o.end = now_subticks();
    o.accesses = port_access_count() - a0;
    o.safe_points = safe_point_count() - p0;
    e.cancel();
    sti();
    set_pacer(nullptr);
    set_clock_mode(ClockMode::Virtual);
    return o;
  };
  int stopped = 0;
  uint64_t ticks = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    Outcome one = run(seed, false, false);
    EXPECT_GE(one.seen.size(), 5u) << seed;
    stopped += one.stop_code == 42;
    ticks = std::max<uint64_t>(ticks, one.seen.back()[3]);
    for (auto [repeated, real_time] : {std::pair{true, false}, {false, true}, {true, true}}) {
      Outcome other = run(seed, repeated, real_time);
      EXPECT_TRUE(one == other) << "seed " << seed << (repeated ? ", batched" : ", one at a time")
                                << (real_time ? " in real time" : "") << ": " << one.seen.size() << " events vs "
                                << other.seen.size() << "; end " << one.end << " vs " << other.end;
    }
  }
  EXPECT_EQ(stopped, 8);    // every third seed
  EXPECT_GE(ticks, 2u);     // the BIOS tick's interrupts came between the reads
}

TEST_F(Machine, EventsRunInTimeOrderAndSeeTheirOwnTime) {
  std::vector<std::pair<int, Ticks>> seen;
  Event a([&] { seen.emplace_back(1, now()); }), b([&] { seen.emplace_back(2, now()); });
  b.schedule_at(now() + 2000);
  a.schedule_at(now() + 1000);
  Ticks start = now();
  advance_to(start + 5000);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(1, start + 1000));
  EXPECT_EQ(seen[1], std::make_pair(2, start + 2000));
  EXPECT_EQ(now(), start + 5000);
}

TEST_F(Machine, IdleJumpsStraightToTheNextEvent) {
  // A wait loop on the BIOS tick count ends in virtual time.
  uint32_t target = peek32(kBdaTickCount) + 182;
  while (peek32(kBdaTickCount) < target) idle();
  EXPECT_NEAR(now_seconds(), 10.0, 0.06);
}

TEST_F(Machine, SafePointLoopEndsAtTheTimeLimit) {
  set_time_limit(seconds_to_ticks(2));
  int code = -1;
  try {
    for (;;) safe_point();
  } catch (const Stop& s) {
    code = s.code;
  }
  EXPECT_EQ(code, exit_code::kTimeLimit);
  EXPECT_NEAR(now_seconds(), 2.0, 0.001);
  EXPECT_GT(peek32(kBdaTickCount), 35u);  // interrupts kept coming
}

TEST_F(Machine, AnEndlessWaitEndsAtTheWatchdogDeadline) {
  // Waiting for something that never happens: the timer keeps ticking, but
  // the watchdog's virtual deadline ends the run.
  set_watchdog_deadline(now() + seconds_to_ticks(5));
  Stop caught{0, ""};
  try {
    for (;;) idle();
  } catch (const Stop& s) {
    caught = s;
  }
  EXPECT_EQ(caught.code, exit_code::kWatchdog);
  EXPECT_NEAR(now_seconds(), 5.0, 0.06);
}

TEST_F(Machine, HandlersAreNamedByStableFarPointers) {
  static int calls = 0;
  struct H { static void isr() { ++calls; } };
  FarPtr p = register_handler(H::isr, "test isr");
  EXPECT_TRUE(p);
  EXPECT_EQ(register_handler(H::isr, "again"), p);
  FarPtr old = get_vector(0x61);
  set_vector(0x61, p);
  Regs r;
  int386(0x61, r);
  EXPECT_EQ(calls, 1);
  set_vector(0x61, old);
  EXPECT_EQ(get_vector(0x61), old);
  EXPECT_THROW(call_vector(FarPtr(0x1234, 0x5678)), Stop);
}

TEST_F(Machine, AHandlerThatEndsTheProgramLeavesNoStaleRegisterSet) {
  static const Regs* seen = nullptr;
  struct H {
    static void ends(Regs&) { stop(3); }
    static void looks(Regs& r) { seen = &r; }
  };
  FarPtr ends = register_handler(H::ends, "ends"), looks = register_handler(H::looks, "looks");
  Regs outer;
  EXPECT_THROW(call_vector(ends, outer), Stop);
  // Called from the main program again: a register set of its own, not the
  // one of the call that was unwound.
  call_vector(looks);
  EXPECT_NE(seen, &outer);
}

TEST_F(Machine, DosMemoryBlocksComeAndGoAndFailCleanly) {
  uint32_t total = dos_free_paragraphs();
  ASSERT_GT(total, 0x9000u);
  uint16_t a = dos_alloc(0x1000), b = dos_alloc(0x2000);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_GE(uint32_t(b), uint32_t(a) + 0x1000);
  uint16_t largest = 0;
  EXPECT_EQ(dos_alloc(0xFFFF, &largest), 0);
  EXPECT_EQ(largest, dos_free_paragraphs());
  EXPECT_TRUE(dos_free(a));
  EXPECT_FALSE(dos_free(a));  // twice is an error
  EXPECT_TRUE(dos_free(b));
  EXPECT_EQ(dos_free_paragraphs(), total);
  // Every block below the VGA window.
  uint16_t c = dos_alloc(uint16_t(total));
  ASSERT_NE(c, 0);
  EXPECT_LE((uint32_t(c) + total) << 4, kConventionalTop);
}

TEST_F(Machine, HeapExpandsInPlaceWithoutMoving) {
  uint32_t a = heap_malloc(1000);
  ASSERT_NE(a, 0u);
  EXPECT_GE(a, kExtendedBase);
  EXPECT_TRUE(heap_expand(a, 100000));
  EXPECT_EQ(heap_block_size(a), 100000u);
  uint32_t b = heap_malloc(16);
  EXPECT_FALSE(heap_expand(a, 200000) && heap_block_size(b) == 0);
  heap_free(b);
  heap_free(a);
  EXPECT_EQ(heap_largest_free(), heap_total_free());
}

// A byte of memory no block holds: under the sanitizer the heap poisons it,
// and this read alone is let through.
__attribute__((no_sanitize("address"))) uint8_t byte_outside_blocks(uint32_t addr) { return *linear(addr); }

bool all_zero(uint32_t addr, uint32_t n) {
  const uint8_t* p = linear(addr);
  for (uint32_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

__attribute__((no_sanitize("address"))) void write_outside_blocks(uint32_t addr, uint8_t v) { *linear(addr) = v; }

// The same for memory no block holds (after a power-on, say).
__attribute__((no_sanitize("address"))) bool all_zero_outside_blocks(uint32_t addr, uint32_t n) {
  const uint8_t* p = linear(addr);
  for (uint32_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST_F(Machine, MemoryComesZeroedWhateverWasThereBefore) {
  // Blocks handed out again after use, small ones and ones large enough to be
  // cleared page by page, at an unaligned start.
  uint32_t head = heap_malloc(48);
  for (uint32_t size : {100u, 300000u}) {
    SCOPED_TRACE(size);
    uint32_t a = heap_malloc(size);
    std::memset(linear(a), 0xAB, size);
    heap_free(a);
    uint32_t b = heap_malloc(size);
    ASSERT_EQ(b, a);
    EXPECT_TRUE(all_zero(b, size));
    heap_free(b);
  }
  // A block that grows over memory a freed block used.
  uint32_t c = heap_malloc(200000);
  std::memset(linear(c), 0xCD, 200000);
  heap_free(c);
  ASSERT_TRUE(heap_expand(head, 100048));
  EXPECT_TRUE(all_zero(head + 48, 100000));
  EXPECT_EQ(byte_outside_blocks(head + 100048), 0xCD);  // beyond the block: not the heap's to clear

  // Power-on clears what a program left in conventional and extended memory.
  poke32(0x9F000, 0x12345678);
  boot(Config{});
  EXPECT_EQ(peek32(0x9F000), 0u);
  EXPECT_TRUE(all_zero_outside_blocks(c, 200000));

  // A larger PC after a smaller one: what the large one before left past the
  // small one's top is gone too, in memory no block holds and in a block.
  Config big;
  big.memory_mb = 64;
  boot(big);
  const uint32_t high = 40u << 20;
  ASSERT_GT(memory_size(), high + 0x20000);
  write_outside_blocks(high, 0x9A);
  write_outside_blocks(high + 0x10004, 0x11);
  boot(Config{});
  ASSERT_LT(memory_size(), high);
  boot(big);
  EXPECT_EQ(byte_outside_blocks(high), 0u);
  EXPECT_TRUE(all_zero_outside_blocks(high, 0x20000));
  write_outside_blocks(high, 0x9A);
  boot(big);
  uint32_t d = heap_malloc(high + 0x20000);
  ASSERT_NE(d, 0u);
  ASSERT_LE(d, high);
  EXPECT_TRUE(all_zero(high, 0x20000));
  boot(Config{});
}

struct Packed {
  U8 a;
  U16 b;
  I32 c;
  Ptr32<Packed> next;
};
static_assert(sizeof(Packed) == 11);

TEST_F(Machine, PackedRecordsAreLittleEndianAtTheirOffsets) {
  Static<Packed> s;
  s->b = 0x1234;
  s->c = -2;
  s->next = s.get();
  uint8_t* raw = linear(s.addr());
  EXPECT_EQ(raw[1], 0x34);
  EXPECT_EQ(raw[2], 0x12);
  EXPECT_EQ(raw[3], 0xFE);
  EXPECT_EQ(raw[6], 0xFF);
  EXPECT_EQ(s->next.addr(), s.addr());
  s->c += 5;
  EXPECT_EQ(int32_t(s->c), 3);
}

}  // namespace
}  // namespace pc
