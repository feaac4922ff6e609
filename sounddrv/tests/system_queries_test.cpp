// The OPL timer test, the DOS and Windows queries, the DOS busy flag, and the
// library's heap blocks.
#include "sounddrv/system_queries.h"

#include <cstring>

#include "platform/services/multiplex.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/opl_registers.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/tests/sound_fixture.h"
#include "sounddrv/timer_service.h"

namespace sounddrv::testing {
namespace {

class SystemQueries : public SoundLibraryTest {
 protected:
  std::string sound() const override { return "sbpro:220:7:1,opl3:388,windows:4.00"; }
};

TEST_F(SystemQueries, TheOplTimerTestFindsAChipOnlyWhereOneIsFitted) {
  struct {
    uint16_t port;
    int delay_first, delay_second;
    int expected;
  } cases[] = {
      {0x388, 16, 16, 0}, {0x220, 16, 16, 0}, {0x228, 6, 42, 0},  // the card's OPL2-compatible ports
      {0x388, 1, 1, 0},                                             // the shortest delays: fmspeed=1
      {0x240, 16, 16, 1}, {0x300, 6, 42, 1},                        // nothing there: reads FFh
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.port);
    sound_config.opl_port = k.port;
    opl_delay_first = uint16_t(k.delay_first);
    opl_delay_second = uint16_t(k.delay_second);
    // Starting at 1 shows that detection always leaves opl_register_set at 0, both when a chip is
    // found and when it is not.
    opl_register_set = 1;
    EXPECT_EQ(opl_detect(), k.expected);
    EXPECT_EQ(opl_register_set, 0);
  }
}

TEST_F(SystemQueries, VersionsOfDosAndWindows) {
  // The low byte of the result is the DOS major version.
  EXPECT_EQ(get_dos_version() & 0xFF, 5);
  EXPECT_EQ(windows_enhanced_mode() & 0xFFFF, 0x0004u);
}

TEST_F(SystemQueries, TheDosBusyFlagIsLockedOnceAndGivenBack) {
  locate_dos_busy_flag();
  ASSERT_NE(dos_busy_flag_real, 0u);
  pc::Regs r;
  r.set_ah(0x34);
  pc::int386(0x21, r);
  // The protected-mode address equals the real-mode one, and both match what INT 21h AH=34h
  // returns.
  EXPECT_EQ(dos_busy_flag_protected, r.ebx);
  EXPECT_EQ(dos_busy_flag_real, r.ebx);  // one byte, seen from both modes
  // The first locate takes two locks; a second locate adds none, and releasing twice drops the
  // balance only to zero.
  EXPECT_EQ(pc::dpmi_lock_balance(), 2);
  locate_dos_busy_flag();
  EXPECT_EQ(pc::dpmi_lock_balance(), 2);
  release_dos_busy_flag();
  release_dos_busy_flag();
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);
}

TEST_F(SystemQueries, TheStackLockReachesBelowTheLowestFreeByte) {
  uint32_t sp = current_stack_pointer();
  uint32_t free = stack_available();
  EXPECT_GT(free, 0u);
  EXPECT_LE(free, PROGRAM_STACK_SIZE);
  lock_stack();
  lock_stack();  // a second start: one lock all the same
  ASSERT_EQ(locks().size(), 1u);
  // The lock starts STACK_LOCK_MARGIN bytes below the lowest free stack byte: the stack pointer
  // minus the free space minus the margin.
  EXPECT_EQ(locks()[0].address, sp - free - STACK_LOCK_MARGIN);
  EXPECT_EQ(locks()[0].count, 1);
  unlock_stack();
  unlock_stack();
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);
}

TEST_F(SystemQueries, TheTickHookChainsOnlyWithoutAHostTimer) {
  static int chained;
  chained = 0;
  struct Old {
    static void isr() { ++chained; }
  };
  saved_int1c = pc::register_handler(Old::isr, "old int 1Ch");
  // Without a host timer, each tick chains to the saved vector and adds a full 10000h-count period
  // to elapsed_counts_a.
  user_tick_isr();
  EXPECT_EQ(chained, 1);
  EXPECT_EQ(elapsed_counts_a, 0x10000u);
  external_timer_divisor = 5965;
  // Once external_timer_divisor is set, the tick hook neither chains nor counts, because the
  // host's timer now keeps the counts.
  user_tick_isr();
  EXPECT_EQ(chained, 1);
  EXPECT_EQ(elapsed_counts_a, 0x10000u);
  saved_int1c = pc::FarPtr();
}

TEST_F(SystemQueries, TheHostsTimerCountsSequencerPeriodsAtTheSequencersOwnRate) {
  timer_tick_increment = external_timer_divisor = 5965;
  elapsed_counts_a = elapsed_counts_b = 0;
  sequencer_ticks = 0;
  // The service not running: only the elapsed counts move.
  for (int i = 0; i < 3; ++i) sound_timer_service();
  EXPECT_EQ(elapsed_counts_a, 3u * 5965);
  EXPECT_EQ(elapsed_counts_b, 3u * 5965);
  EXPECT_EQ(sequencer_ticks, 0u);

  driver_timer_active = 1;
  struct Case {
    uint16_t divisor;
    int host_ticks;
    uint32_t least_each, most_each, least_total, most_total;
  } cases[] = {
      {2000, 50, 2, 3, 149, 150},  // faster than the host: 2 or 3 periods a tick
      {11932, 100, 0, 1, 49, 50},  // half the host's rate: every second tick
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.divisor);
    driver_timer_divisor = k.divisor;
    uint32_t start = sequencer_ticks;
    for (int i = 0; i < k.host_ticks; ++i) {
      uint32_t before = sequencer_ticks;
      sound_timer_service();
      EXPECT_GE(sequencer_ticks - before, k.least_each);
      EXPECT_LE(sequencer_ticks - before, k.most_each);
    }
    EXPECT_GE(sequencer_ticks - start, k.least_total);
    EXPECT_LE(sequencer_ticks - start, k.most_total);
  }
  driver_timer_active = 0;
  driver_timer_divisor = 0;
}

TEST_F(SystemQueries, ABlockGrownKeepsItsContentsAndAFailedGrowKeepsTheBlock) {
  uint32_t a = sound_block_alloc(100);
  ASSERT_NE(a, 0u);
  for (uint32_t i = 0; i < 100; ++i) pc::poke8(a + i, uint8_t(i * 7));
  uint32_t b = sound_block_realloc(a, 200000);
  ASSERT_NE(b, 0u);
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(pc::peek8(b + i), uint8_t(i * 7));
  // A failed grow returns 0 and leaves the original block and its contents in place.
  EXPECT_EQ(sound_block_realloc(b, 0x7FFFFFF0u), 0u);  // more than the PC has
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(pc::peek8(b + i), uint8_t(i * 7));
  EXPECT_EQ(sound_block_alloc(0x7FFFFFF0u), 0u);
  uint32_t free_before = pc::heap_total_free();
  sound_block_free(b);
  EXPECT_GT(pc::heap_total_free(), free_before);
  // Freeing address 0 must be accepted without effect.
  sound_block_free(0);
}

}  // namespace
}  // namespace sounddrv::testing
