#include "platform/machine/memory.h"
#include "platform/services/dos.h"
#include "textui/tests/textui_fixture.h"

namespace textui::testing {
namespace {

class KeyboardHandlersTest : public TextUiTest {
 protected:
  void TearDown() override {
    remove_key_state_handler();
    TextUiTest::TearDown();
  }
  static void down(pc::PcKey k) {
    pc::keyboard().key_event(k, true);
    run_for(pc::kPitHz / 50);
  }
  static void up(pc::PcKey k) {
    pc::keyboard().key_event(k, false);
    run_for(pc::kPitHz / 50);
  }
  static void tap(pc::PcKey k) {
    down(k);
    up(k);
  }
};

TEST_F(KeyboardHandlersTest, KeyStatesReportOncePerPressAndTheBiosBufferStaysEmpty) {
  pc::FarPtr bios = pc::get_vector(9);
  install_key_state_handler();
  EXPECT_FALSE(pc::get_vector(9) == bios);
  EXPECT_TRUE(saved_int9 == bios);
  down({0x1E, false});  // A, held long enough to repeat
  run_for(pc::kPitHz);
  EXPECT_EQ(key_is_down(0x1E), KEY_PRESSED);
  EXPECT_EQ(wait_key(), 0x1E);
  EXPECT_EQ(key_is_down(0x1E), KEY_REPORTED);  // repeats change nothing
  up({0x1E, false});
  EXPECT_EQ(key_is_down(0x1E), KEY_RELEASED);
  down({0x1E, false});
  EXPECT_EQ(wait_key(), 0x1E);  // pressed again: reported again
  up({0x1E, false});
  EXPECT_EQ(last_scan_code, 0x1E);
  EXPECT_FALSE(pc::bios_key_available());
  remove_key_state_handler();
  EXPECT_TRUE(pc::get_vector(9) == bios);
}

// Counts the keyboard's interrupts on their way to the key-state handler,
// so a test sees that the typematic repeats did arrive.
int held_key_interrupts = 0;
pc::FarPtr held_key_handler;
void count_held_key_interrupt() {
  ++held_key_interrupts;
  pc::call_vector(held_key_handler);
}

// A key held on after it was reported keeps repeating (after half a second,
// about eleven times a second); none of those repeats reports it again, so
// a key pressed later is the next one reported, though its code is higher.
TEST_F(KeyboardHandlersTest, AKeyHeldPastItsReportIsNotReportedAgainByItsRepeats) {
  struct Case {
    const char* what;
    pc::PcKey key;
  } cases[] = {{"A", {0x1E, false}}, {"Space", {0x39, false}}, {"grey Up", {0x48, true}}};
  const pc::PcKey later{0x51, false};  // keypad 3, above every held key's code
  install_key_state_handler();
  held_key_handler = pc::get_vector(9);
  pc::set_vector(9, pc::register_handler(count_held_key_interrupt, "count_held_key_interrupt"));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    down(k.key);
    EXPECT_EQ(wait_key(), k.key.code);
    held_key_interrupts = 0;
    run_for(pc::kPitHz * 3 / 2);  // the delay, then some ten repeat periods
    EXPECT_GE(held_key_interrupts, 8);
    EXPECT_EQ(key_is_down(k.key.code), KEY_REPORTED);
    down(later);
    EXPECT_EQ(wait_key(), later.code);
    up(later);
    up(k.key);
    EXPECT_EQ(key_is_down(k.key.code), KEY_RELEASED);
  }
  pc::set_vector(9, held_key_handler);
}

// The keyboard sends its fake shifts around grey keys only while its own Num
// Lock light is on; the BIOS lights it from its shift byte at its next service.
TEST_F(KeyboardHandlersTest, GreyKeysReportTheirPlainCodesAndTheFakeShiftIsIgnored) {
  install_key_state_handler();
  pc::poke8(pc::kBdaShiftFlags, 0x20);  // Num Lock on
  pc::Regs r;
  r.set_ah(0x01);
  pc::int386(0x16, r);
  ASSERT_TRUE(pc::keyboard().leds() & 2) << "the keyboard's Num Lock light stayed off";
  down({0x53, true});  // grey Delete, with the keyboard's fake shifts around it
  down({0x48, true});  // grey Up: E0 48
  EXPECT_EQ(wait_key(), 0x48);  // the lowest pending code first
  EXPECT_EQ(wait_key(), 0x53);
  for (int code = 0; code < KEY_STATES; ++code) {
    if (code == 0x48 || code == 0x53) continue;
    EXPECT_EQ(key_is_down(code), KEY_RELEASED) << code;
  }
  up({0x48, true});
  up({0x53, true});
  EXPECT_EQ(key_is_down(0x48), KEY_RELEASED);
  EXPECT_EQ(key_is_down(0x53), KEY_RELEASED);
}

// Left Shift held: the keyboard takes it away before a grey arrow (E0 AA) and
// gives it back after (E0 2A). The Shift stays one held, reported press.
TEST_F(KeyboardHandlersTest, ShiftHeldWithAGreyArrowStaysOneHeldShift) {
  const pc::PcKey shift{0x2A, false}, left{0x4B, true};
  install_key_state_handler();
  down(shift);
  EXPECT_EQ(wait_key(), 0x2A);
  down(left);
  EXPECT_EQ(wait_key(), 0x4B);
  EXPECT_EQ(key_is_down(0x2A), KEY_REPORTED) << "Shift let go while the arrow went down";
  up(left);
  EXPECT_EQ(key_is_down(0x4B), KEY_RELEASED);
  EXPECT_EQ(key_is_down(0x2A), KEY_REPORTED) << "Shift pressed anew as the arrow came up";
  up(shift);
  EXPECT_EQ(key_is_down(0x2A), KEY_RELEASED);
}

TEST_F(KeyboardHandlersTest, WaitKeysReleasedWaitsForEveryKeyToGoUp) {
  install_key_state_handler();
  down({0x1D, false});
  pc::Event release([] { pc::keyboard().key_event({0x1D, false}, false); });
  release.schedule_in(pc::kPitHz / 4);
  pc::Ticks start = pc::now();
  wait_keys_released();
  EXPECT_GE(pc::now() - start, pc::kPitHz / 5);
  EXPECT_EQ(key_is_down(0x1D), KEY_RELEASED);
}

TEST_F(KeyboardHandlersTest, WithoutTheHandlerControlAndExtendedKeysComeBackAbove1000) {
  EXPECT_EQ(key_is_down(0x1E), 0);
  keys({ch('a'), kEnter, kEsc, kDown, ch('~')});
  EXPECT_EQ(wait_key(), 'a');
  EXPECT_EQ(wait_key(), KEY_CODE_OFFSET + 13);
  EXPECT_EQ(wait_key(), KEY_CODE_OFFSET + 27);
  EXPECT_EQ(wait_key(), KEY_CODE_OFFSET + 0x50);
  EXPECT_EQ(wait_key(), '~');
}

TEST_F(KeyboardHandlersTest, BreakHandlersSwallowCtrlBreakAndCtrlC) {
  pc::FarPtr old23 = pc::get_vector(0x23), old1b = pc::get_vector(0x1B);
  install_break_handlers();
  EXPECT_STREQ(pc::handler_name(pc::get_vector(0x23)), "break_isr");
  EXPECT_STREQ(pc::handler_name(pc::get_vector(0x1B)), "break_isr");
  EXPECT_TRUE(saved_int23 == old23);
  EXPECT_TRUE(saved_int1b == old1b);
  down({0x1D, false});
  tap({0x45, true});  // Ctrl+Pause: Break
  tap({0x2E, false});  // Ctrl+C
  up({0x1D, false});
  EXPECT_EQ(wait_key(), KEY_CODE_OFFSET + 0);  // the empty key the BIOS leaves for a Break
  EXPECT_EQ(wait_key(), KEY_CODE_OFFSET + 3);  // Ctrl+C reaches the program as a key
}

TEST_F(KeyboardHandlersTest, ShiftFlagsAreRestoredOnlyWhenTheyWereSaved) {
  pc::poke8(pc::kBdaShiftFlags, 0x60);  // Num Lock and Caps Lock on
  restore_shift_flags();                // a way out before they were saved
  EXPECT_EQ(pc::peek8(pc::kBdaShiftFlags), 0x60);
  save_shift_flags();
  EXPECT_EQ(pc::peek8(pc::kBdaShiftFlags), 0x00);
  restore_shift_flags();
  EXPECT_EQ(pc::peek8(pc::kBdaShiftFlags), 0x60);
}

TEST_F(KeyboardHandlersTest, BeepIsTheConsolesBell) {
  uint64_t before = pc::dos_bel_count();
  beep();
  EXPECT_EQ(pc::dos_bel_count(), before + 1);
}

}  // namespace
}  // namespace textui::testing
