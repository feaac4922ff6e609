#include <gtest/gtest.h>

#include <vector>

#include "platform/boot.h"
#include "platform/devices/game_port.h"
#include "platform/devices/keyboard.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/services/bios_keyboard.h"

namespace pc {
namespace {

constexpr PcKey kUp{0x48, true}, kHome{0x47, true}, kA{0x1E, false}, kC{0x2E, false};
constexpr PcKey kLShift{0x2A, false}, kLCtrl{0x1D, false}, kEnter{0x1C, false};

void run_for(Ticks t) {
  bool done = false;
  Event end([&] { done = true; });
  end.schedule_in(t);
  while (!done) idle();
}

void tap(PcKey k) {
  keyboard().key_event(k, true);
  run_for(kPitHz / 20);
  keyboard().key_event(k, false);
  run_for(kPitHz / 20);
}

// A program's own IRQ 1 handler, as the games write it: read 60h, acknowledge
// through 61h, then send EOI or chain to the handler that was there before.
std::vector<uint8_t> g_bytes;
FarPtr g_old_int9;
bool g_chain = false;
void program_key_isr() {
  uint8_t b = inp(0x60);
  g_bytes.push_back(b);
  uint8_t v = inp(0x61);
  outp(0x61, v | 0x80);
  outp(0x61, v);
  if (g_chain) call_vector(g_old_int9);
  else outp(0x20, 0x20);
}

int g_breaks = 0;
void program_break_handler() { ++g_breaks; }

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boot(Config{});
    g_bytes.clear();
    g_chain = false;
    g_breaks = 0;
  }
  void hook() {
    g_old_int9 = get_vector(9);
    set_vector(9, register_handler(program_key_isr, "test key isr"));
  }
  static uint16_t int16(uint8_t ah, bool* zero = nullptr) {
    Regs r;
    r.set_ah(ah);
    int386(0x16, r);
    if (zero) *zero = r.zero();
    return r.ax();
  }
};

TEST_F(KeyboardTest, KeyPressReachesTheProgramsOwnHandlerAsSetOneCodes) {
  hook();
  tap(kA);
  tap(kUp);
  EXPECT_EQ(g_bytes, (std::vector<uint8_t>{0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8}));
  // Without a chain the BIOS never saw them.
  EXPECT_FALSE(bios_key_available());
}

// A tap shorter than anything the program does between two interrupts (the
// host handing over the press and the release at once): the keyboard still
// sends the make code and then the break code, each with its interrupt.
TEST_F(KeyboardTest, AKeyPressedAndReleasedAtOnceSendsBothCodesInOrder) {
  hook();
  struct Case {
    PcKey key;
    std::vector<uint8_t> bytes;
  } cases[] = {{kA, {0x1E, 0x9E}}, {kUp, {0xE0, 0x48, 0xE0, 0xC8}}, {kEnter, {0x1C, 0x9C}}};
  for (const Case& c : cases) {
    g_bytes.clear();
    keyboard().key_event(c.key, true);
    keyboard().key_event(c.key, false);
    run_for(kPitHz / 20);
    EXPECT_EQ(g_bytes, c.bytes) << int(c.key.code);
  }
}

TEST_F(KeyboardTest, ChainedHandlerLetsTheBiosFillItsBuffer) {
  hook();
  g_chain = true;
  tap(kA);
  keyboard().key_event(kLShift, true);
  tap(kA);
  keyboard().key_event(kLShift, false);
  tap(kUp);
  run_for(kPitHz / 10);
  EXPECT_EQ(g_bytes, (std::vector<uint8_t>{0x1E, 0x9E, 0x2A, 0x1E, 0x9E, 0xAA, 0xE0, 0x48, 0xE0, 0xC8}));
  EXPECT_EQ(int16(0x00), 0x1E61);  // a
  EXPECT_EQ(int16(0x00), 0x1E41);  // A
  EXPECT_EQ(int16(0x10), 0x48E0);  // the grey Up, as the extended read gives it
  bool empty = false;
  int16(0x01, &empty);
  EXPECT_TRUE(empty);
}

TEST_F(KeyboardTest, BiosReadsMapGreyKeysForTheOldFunctionsAndPeekSetsZero) {
  bool empty = false;
  int16(0x01, &empty);
  EXPECT_TRUE(empty);
  tap(kUp);
  tap(kEnter);
  EXPECT_EQ(int16(0x01, &empty), 0x4800);
  EXPECT_FALSE(empty);
  EXPECT_EQ(int16(0x00), 0x4800);
  EXPECT_EQ(int16(0x00), 0x1C0D);
}

TEST_F(KeyboardTest, ShiftFlagsAndCapsLockFollowTheKeys) {
  keyboard().key_event(kLShift, true);
  run_for(kPitHz / 20);
  EXPECT_EQ(int16(0x02) & 0xFF, 0x02);
  keyboard().key_event(kLShift, false);
  tap(PcKey{0x3A, false});  // Caps Lock
  EXPECT_EQ(peek8(0x417) & 0x40, 0x40);
  EXPECT_EQ(keyboard().leds(), 4);
  tap(kA);
  EXPECT_EQ(int16(0x00), 0x1E41);
}

TEST_F(KeyboardTest, CtrlCIsStoredForDosAndCtrlBreakCallsInt1B) {
  set_vector(0x1B, register_handler(program_break_handler, "test break"));
  keyboard().key_event(kLCtrl, true);
  tap(kC);
  EXPECT_EQ(int16(0x00), 0x2E03);
  tap(kA);  // left in the buffer, then swept away by the break
  tap(kKeyPause);  // Ctrl+Pause is Break
  keyboard().key_event(kLCtrl, false);
  run_for(kPitHz / 20);
  EXPECT_EQ(g_breaks, 1);
  EXPECT_EQ(peek8(0x471) & 0x80, 0x80);
  EXPECT_EQ(int16(0x00), 0x0000);
  bool empty = false;
  int16(0x01, &empty);
  EXPECT_TRUE(empty);
}

TEST_F(KeyboardTest, CtrlBreakSendsTheE0PrefixedBreakCodes) {
  hook();
  keyboard().key_event(kLCtrl, true);
  run_for(kPitHz / 20);
  tap(kKeyPause);
  EXPECT_EQ(g_bytes, (std::vector<uint8_t>{0x1D, 0xE0, 0x46, 0xE0, 0xC6}));
}

TEST_F(KeyboardTest, GreyKeysCarryFakeShiftsWithNumLockOnOrShiftHeld) {
  hook();
  keyboard().set_leds(2);  // Num Lock on
  tap(kHome);
  EXPECT_EQ(g_bytes, (std::vector<uint8_t>{0xE0, 0x2A, 0xE0, 0x47, 0xE0, 0xC7, 0xE0, 0xAA}));
  g_bytes.clear();
  keyboard().set_leds(0);
  keyboard().key_event(kLShift, true);
  run_for(kPitHz / 20);
  tap(kHome);
  keyboard().key_event(kLShift, false);
  run_for(kPitHz / 20);
  EXPECT_EQ(g_bytes, (std::vector<uint8_t>{0x2A, 0xE0, 0xAA, 0xE0, 0x47, 0xE0, 0xC7, 0xE0, 0x2A, 0xAA}));
}

TEST_F(KeyboardTest, LedCommandIsAnsweredWithFAToAPollingHandler) {
  // The way a program sets the LEDs from its IRQ handler: interrupts off,
  // EDh, wait for FAh, the LED byte, wait for FAh.
  hook();
  cli();
  outp(0x60, 0xED);
  int polls = 0;
  while (inp(0x60) != 0xFA && ++polls < 1000) {}
  outp(0x60, 0x06);
  while (inp(0x60) != 0xFA && ++polls < 1000) {}
  sti();
  EXPECT_LT(polls, 10);
  EXPECT_EQ(keyboard().leds(), 6);
  run_for(kPitHz / 20);
  EXPECT_TRUE(g_bytes.empty());  // the answers raised no interrupt
}

TEST_F(KeyboardTest, ByteStaysInTheBufferForASecondRead) {
  cli();
  keyboard().key_event(kA, true);
  run_for(kPitHz / 100);
  EXPECT_EQ(inp(0x64) & 1, 1);
  EXPECT_EQ(inp(0x60), 0x1E);
  EXPECT_EQ(inp(0x64) & 1, 0);
  EXPECT_EQ(inp(0x60), 0x1E);
  sti();
}

TEST_F(KeyboardTest, HeldKeyRepeatsAfterHalfASecondAtTenAndAHalfASecond) {
  hook();
  keyboard().key_event(kA, true);
  run_for(kPitHz);
  keyboard().key_event(kA, false);
  run_for(kPitHz / 20);
  int makes = 0;
  for (uint8_t b : g_bytes) makes += b == 0x1E;
  // 1 press + repeats at 0.5 s and every 91.7 ms after it up to 1 s: 7 in all.
  EXPECT_EQ(makes, 7);
  EXPECT_EQ(g_bytes.back(), 0x9E);
}

TEST_F(KeyboardTest, BiosBufferHoldsFifteenKeysAndDropsTheRest) {
  for (int i = 0; i < 20; ++i) tap(kA);
  int n = 0;
  bool empty = false;
  while (int16(0x01, &empty), !empty) {
    int16(0x00);
    ++n;
  }
  EXPECT_EQ(n, 15);
}

TEST(GamePort, NoStickReadsFFAlways) {
  Config c;
  c.joysticks = 0;
  boot(c);
  outp(0x201, 0);
  EXPECT_EQ(inp(0x201), 0xFF);
  EXPECT_EQ(inp(0x201), 0xFF);
}

// Counts reads until the axis bits fall, as the programs do.
void poll_counts(int& x, int& y, uint8_t& last) {
  outp(0x201, 0);
  cli();
  x = y = 0;
  for (int i = 0; i < 10000; ++i) {
    last = inp(0x201);
    if (last & 1) ++x;
    if (last & 2) ++y;
    if (!(last & 3)) break;
  }
  sti();
}

TEST(GamePort, AxisCountsGrowWithThePositionAndButtonsAreActiveLow) {
  Config c;
  c.joysticks = 1;
  boot(c);
  int x0, y0, x1, y1, x2, y2;
  uint8_t last;
  game_port().set_stick(0, 0, 0, 0);
  poll_counts(x0, y0, last);
  EXPECT_EQ(last & 0x30, 0x30);
  game_port().set_stick(0, -127, 127, 1);
  poll_counts(x1, y1, last);
  EXPECT_EQ(last & 0x30, 0x20);  // button 1 pressed
  game_port().set_stick(0, 127, -127, 2);
  poll_counts(x2, y2, last);
  EXPECT_EQ(last & 0x30, 0x10);
  EXPECT_LT(x1, x0);
  EXPECT_LT(x0, x2);
  EXPECT_GT(y1, y0);
  EXPECT_GT(y0, y2);
  // Well inside the limits the programs use (8192 and 10000 reads).
  EXPECT_GT(x1, 5);
  EXPECT_LT(x2, 1000);
  EXPECT_NEAR(x0, (x1 + x2) / 2, 2);
  // The same position gives the same count every time.
  game_port().set_stick(0, 0, 0, 0);
  int x3, y3;
  poll_counts(x3, y3, last);
  EXPECT_EQ(x3, x0);
  EXPECT_EQ(y3, y0);
  // The second stick is not fitted: its bits never fall.
  outp(0x201, 0);
  EXPECT_EQ(inp(0x201) & 0xCC, 0xCC);
}

// A one-shot still timing ignores a new fire: the 558 cannot be retriggered.
TEST(GamePort, AFireWhileAnAxisIsStillTimingLeavesItsPulseAsItWas) {
  Config c;
  c.joysticks = 1;
  boot(c);
  game_port().set_stick(0, -127, 127, 0);  // x short, y long
  int x, y;
  uint8_t last;
  poll_counts(x, y, last);
  ASSERT_GT(y, x + 20);
  outp(0x201, 0);
  cli();
  int first = 0;
  while (inp(0x201) & 1) ++first;
  outp(0x201, 0);  // x fires again; y keeps timing from the first write
  int rest = 0;
  while (inp(0x201) & 2) ++rest;
  sti();
  EXPECT_NEAR(first + rest, y, 2);
}

}  // namespace
}  // namespace pc
