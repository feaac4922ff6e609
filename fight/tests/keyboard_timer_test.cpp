// The round's keyboard handler with the PC's keyboard controller behind it,
// the microsecond clock, and the pace of a round's frames.
#include "fight/tests/fight_fixture.h"
#include "platform/devices/keyboard.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace kelvar {
namespace {

using pc::PcKey;

class KeyboardTimerTest : public FightTest {
 protected:
  void press(PcKey k, bool down) {
    pc::keyboard().key_event(k, down);
    run_for_ms(20);
  }
};

TEST_F(KeyboardTimerTest, HookingCountsAndTheLastUnhookRestoresTheOldVector) {
  pc::FarPtr bios = crt::_dos_getvect(9);
  hook_fight_keys();
  hook_fight_keys();
  EXPECT_EQ(keys.install_count, 2);
  unhook_fight_keys();
  EXPECT_TRUE(fight_keys_hooked());
  unhook_fight_keys();
  EXPECT_FALSE(fight_keys_hooked());
  EXPECT_EQ(crt::_dos_getvect(9), bios);
  unhook_fight_keys();  // nothing saved: nothing happens
  EXPECT_EQ(crt::_dos_getvect(9), bios);
  EXPECT_EQ(keys.install_count, 0);
}

TEST_F(KeyboardTimerTest, KeysHeldAtOnceAreAllDownAndTheBiosGetsNone) {
  hook_fight_keys();
  press({0x1E, false}, true);   // A
  press({0x34, false}, true);   // '.'
  press({0x48, true}, true);    // grey Up: E0 48
  EXPECT_EQ(key_down[0x1E], 1);
  EXPECT_EQ(key_down[0x34], 1);
  EXPECT_EQ(key_down[0x48], 1);  // as the keypad's 8
  EXPECT_EQ(keys.last_key, 0x48);
  press({0x1E, false}, false);
  EXPECT_EQ(key_down[0x1E], 0);
  EXPECT_EQ(key_down[0x34], 1);
  EXPECT_EQ(crt::kbhit(), 0);
}

TEST_F(KeyboardTimerTest, TheExtendedPrefixOnlyClearsEntry0x60) {
  hook_fight_keys();
  key_down[0x60] = 1;
  press({0x50, true}, true);  // grey Down
  EXPECT_EQ(key_down[0x60], 0);
  EXPECT_EQ(key_down[0x50], 1);
  press({0x50, true}, false);
  EXPECT_EQ(key_down[0x50], 0);
}

TEST_F(KeyboardTimerTest, AKeyReleasedWhileUnhookedStaysDownUntilTheNextHook) {
  hook_fight_keys();
  press({0x1E, false}, true);
  unhook_fight_keys();
  press({0x1E, false}, false);
  EXPECT_EQ(key_down[0x1E], 1);
  hook_fight_keys();
  EXPECT_EQ(key_down[0x1E], 0);
}

TEST(PreciseTimer, MicrosecondsFromTicksAndTheLatchedCount) {
  struct Case {
    uint32_t ticks;
    uint16_t count;
    uint32_t us;
  } cases[] = {
      {0, 65535, 0},          {0, 0, 54924},        {0, 32768, 27462},   {1, 65535, 54925},
      {1, 32768, 82387},      {2, 0, 164775},       {18, 65535, 988650},
      {78196, 65535, 4294915300u},  // the last tick before the count wraps
      {78197, 65535, 2929},   // 2^32 microseconds later
  };
  for (const Case& c : cases) EXPECT_EQ(precise_timer_us(c.ticks, c.count), c.us) << c.ticks << ", " << c.count;
}

TEST_F(KeyboardTimerTest, TheClockStartsNearZeroAndGrowsWithVirtualTime) {
  run_for_ms(30);  // between two BIOS ticks
  start_precise_timer();
  EXPECT_LT(read_precise_timer_us(), 20u);
  for (int ms : {10, 54, 55, 100, 1000, 3000}) {
    start_precise_timer();
    pc::Ticks start = pc::now();
    run_for_ms(ms);
    uint32_t expect = uint32_t((pc::now() - start) * 1000000 / pc::kPitHz);
    EXPECT_NEAR(double(read_precise_timer_us()), double(expect), 10.0 + ms / 50) << ms;  // 54,925 a tick is 0.4 short
  }
}

TEST_F(KeyboardTimerTest, AHundredFramesOfARoundTakeFourAndAHalfSeconds) {
  sample_characters();
  start_fight_round(1);
  pc::Ticks start = pc::now();
  for (int frame = 0; frame < 100; ++frame) {
    pc::Ticks t0 = pc::now();
    paced_frame();
    // None cut short where the timer's count starts again before the tick is counted.
    ASSERT_GE(pc::now() - t0, pc::kPitHz * 45 / 1000) << frame;
  }
  double seconds = double(pc::now() - start) / double(pc::kPitHz);
  EXPECT_GE(seconds, 4.5);
  EXPECT_LE(seconds, 4.6);
}

// The wait between frames polls the timer; the platform lets time pass in
// small steps while it does, but never so far that a frame runs long, and
// the loop turns far fewer times than at one port access per turn.
TEST_F(KeyboardTimerTest, EachFrameLastsFortyFiveMillisecondsWhileTheWaitTurnsFewTimes) {
  sample_characters();
  start_fight_round(1);
  const uint64_t accesses = pc::port_access_count();
  for (int frame = 0; frame < 40; ++frame) {
    const pc::Ticks t0 = pc::now();
    paced_frame();
    const double ms = double(pc::now() - t0) * 1000.0 / double(pc::kPitHz);
    EXPECT_GE(ms, 45.0) << frame;
    EXPECT_LE(ms, 45.1) << frame;
  }
  // At 1.25 us an access a busy wait of 45 ms makes some 36,000 port
  // accesses; stepped, it makes a fraction of them.
  EXPECT_LT(pc::port_access_count() - accesses, 40u * 12000u);
}

}  // namespace
}  // namespace kelvar
