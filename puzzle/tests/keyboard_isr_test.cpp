// The keyboard handler with the PC's keyboard controller behind it.
#include "platform/devices/keyboard.h"
#include "platform/machine/cpu.h"
#include "puzzle/keyboard_isr.h"
#include "puzzle/tests/puzzle_fixture.h"

namespace ztxb_test {
namespace {

using pc::PcKey;

// A PcKey is a scan code and an extended flag; kGreyUp shares scan code 0x48 with kPad8 and
// differs only in that flag.
constexpr PcKey kA{0x1E, false}, kB{0x30, false}, kEsc{0x01, false}, kNumLock{0x45, false}, kCapsLock{0x3A, false};
constexpr PcKey kShift{0x2A, false}, kRightShift{0x36, false}, kPad8{0x48, false}, kGreyUp{0x48, true};
constexpr PcKey kGreyEnter{0x1C, true}, kGreyHome{0x47, true}, kPadDot{0x53, false};

// The handler is installed after the base setup. down and up each run 20 ms of PC time so the
// interrupt has been handled before the next check.
class KeyboardIsrTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    ztxb::install_key_isr();
  }
  void down(PcKey k) {
    pc::keyboard().key_event(k, true);
    run_for_ms(20);
  }
  void up(PcKey k) {
    pc::keyboard().key_event(k, false);
    run_for_ms(20);
  }
  void tap(PcKey k) {
    down(k);
    up(k);
  }
  // 0 means no key was waiting.
  int read() {
    ztxb::read_key();
    return ztxb::keys.last_key;
  }
};

// The second press is dropped, not queued: after A is read, the next read finds nothing.
TEST_F(KeyboardIsrTest, OfTwoPressesBetweenReadsOnlyTheFirstIsDelivered) {
  tap(kA);
  tap(kB);
  EXPECT_EQ(read(), 0x1E);
  EXPECT_EQ(read(), 0);
  tap(kB);
  EXPECT_EQ(read(), 0x30);
}

// Esc is delivered once per hold, even across 800 ms of repeats, while A comes again on each read
// once repeating starts.
TEST_F(KeyboardIsrTest, AHeldKeyComesOncePerReadWhileItRepeatsButAHeldEscOnce) {
  down(kA);
  EXPECT_EQ(read(), 0x1E);
  EXPECT_EQ(read(), 0);
  run_for_ms(600);  // the keyboard repeats after half a second
  EXPECT_EQ(read(), 0x1E);
  run_for_ms(200);
  EXPECT_EQ(read(), 0x1E);
  up(kA);
  EXPECT_EQ(ztxb::keys.key_down[0x1E], 0);
  EXPECT_EQ(ztxb::keys.key_repeat[0x1E], 0);

  down(kEsc);
  EXPECT_EQ(read(), 1);
  run_for_ms(800);
  EXPECT_EQ(read(), 0);
  up(kEsc);
  tap(kEsc);  // after the release the count starts again
  EXPECT_EQ(read(), 1);
}

// Bit 0x20 of the BIOS shift flags and LED 0x02 follow NumLock, and 0x40 and 0x04 follow CapsLock:
// 0x02, then 0x06, then 0x04 after the second NumLock.
TEST_F(KeyboardIsrTest, NumLockAndCapsLockSetTheBiosFlagsAndTheLedsThroughTheController) {
  tap(kNumLock);
  EXPECT_EQ(read(), 0x45);  // the key itself is delivered too
  EXPECT_EQ(pc::peek8(pc::kBdaShiftFlags) & 0x20, 0x20);
  EXPECT_EQ(pc::keyboard().leds(), 0x02);
  tap(kCapsLock);
  EXPECT_EQ(pc::peek8(pc::kBdaShiftFlags) & 0x60, 0x60);
  EXPECT_EQ(pc::keyboard().leds(), 0x06);
  tap(kNumLock);
  EXPECT_EQ(pc::peek8(pc::kBdaShiftFlags) & 0x60, 0x40);
  EXPECT_EQ(pc::keyboard().leds(), 0x04);
  // The keyboard's answers were taken by the handler, not seen as keys.
  read();
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(pc::keyboard().pending(), 0u);
}

// Without NumLock, pad 8 and grey up both read 72, grey Enter reads 28, and grey Home is not
// folded (0x80 + 0x47 = 199); Shift or NumLock turns pad 8 into 9.
TEST_F(KeyboardIsrTest, KeypadKeysGiveDigitsWithNumLockOrShiftAndGreyKeysTheirMainCodes) {
  tap(kPad8);
  EXPECT_EQ(read(), 72);
  tap(kGreyUp);
  EXPECT_EQ(read(), 72);
  tap(kGreyEnter);
  EXPECT_EQ(read(), 28);
  tap(kGreyHome);
  EXPECT_EQ(read(), 0x80 + 0x47);
  for (PcKey shift : {kShift, kRightShift}) {
    SCOPED_TRACE(int(shift.code));
    down(shift);
    // The Shift key itself is delivered as its own scan code.
    EXPECT_EQ(read(), shift.code);
    tap(kPad8);
    EXPECT_EQ(read(), 9);
    up(shift);
    tap(kPad8);
    EXPECT_EQ(read(), 72);
  }
  tap(kNumLock);
  read();
  tap(kPad8);
  EXPECT_EQ(read(), 9);
  tap(kPadDot);
  EXPECT_EQ(read(), 52);
}

// Every key of the keypad's digit block, and every grey key the game folds
// onto a main key: a swapped row would move the cursor the wrong way.
TEST_F(KeyboardIsrTest, EveryKeypadKeyGivesItsDigitUnderNumLockAndEveryGreyKeyItsMainCode) {
  // Each row is a keypad scan code and the code read for it under NumLock, for example 0x47 gives
  // 8 and 0x53 gives 52.
  struct Row {
    uint8_t pad, digit;
  } rows[] = {{0x47, 8},  {0x48, 9},  {0x49, 10}, {0x4B, 5}, {0x4C, 6}, {0x4D, 7},
              {0x4F, 2},  {0x50, 3},  {0x51, 4},  {0x52, 11}, {0x53, 52}};
  tap(kNumLock);
  read();
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.pad));
    tap(PcKey{r.pad, false});
    EXPECT_EQ(read(), r.digit);
  }
  // NumLock is switched off again so the grey keys are not taken as digits.
  tap(kNumLock);
  read();
  for (uint8_t code : {0x1C, 0x48, 0x4B, 0x4D, 0x50}) {
    SCOPED_TRACE(int(code));
    tap(PcKey{code, true});
    EXPECT_EQ(read(), code);
  }
}

// A key that went down before the handler was installed is released afterwards; the held count
// stays 0 instead of going below it.
TEST_F(KeyboardIsrTest, AKeyHeldBeforeTheHandlerCameDoesNotUnderflowTheCount) {
  ztxb::remove_key_isr();
  down(kA);  // the BIOS sees this one
  ztxb::install_key_isr();
  up(kA);
  EXPECT_EQ(ztxb::keys.keys_held, 0);
  down(kB);
  EXPECT_EQ(ztxb::keys.keys_held, 1);
  up(kB);
  EXPECT_EQ(ztxb::keys.keys_held, 0);
}

TEST_F(KeyboardIsrTest, RemovingTheHandlerPutsTheOldVectorBack) {
  ztxb::remove_key_isr();
  pc::FarPtr bios = pc::get_vector(9);
  EXPECT_STREQ(pc::handler_name(bios), "bios int 09");
  ztxb::install_key_isr();
  EXPECT_STREQ(pc::handler_name(pc::get_vector(9)), "ztxb key isr");
  // A second install is ignored, so one remove brings back the BIOS vector, and a further remove
  // leaves it there.
  ztxb::install_key_isr();  // once only
  ztxb::remove_key_isr();
  EXPECT_TRUE(pc::get_vector(9) == bios);
  ztxb::remove_key_isr();
  EXPECT_TRUE(pc::get_vector(9) == bios);
}

TEST_F(KeyboardIsrTest, WhileInstalledTheBiosBufferStaysEmpty) {
  tap(kA);
  pc::Regs r;
  r.eax = 0x0100;
  // Function 01h of interrupt 16h sets the zero flag when the BIOS buffer is empty.
  pc::int386(0x16, r);
  EXPECT_TRUE(r.zero());
  // After clearing, the A taken by the handler is gone too.
  ztxb::clear_key_buffer();
  EXPECT_EQ(read(), 0);
}

}  // namespace
}  // namespace ztxb_test
