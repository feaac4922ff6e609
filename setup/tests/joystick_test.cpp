#include <gtest/gtest.h>

#include "platform/boot.h"
#include "platform/devices/game_port.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/services/bios_keyboard.h"
#include "setup/controls_screens.h"
#include "setup/joystick.h"
#include "setup/settings_files.h"
#include "platform/machine/tests/bounded_waits.h"
#include "textui/text_window.h"

namespace setup {
namespace {

class JoystickTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    pc::Config c;
    c.headless = true;
    c.joysticks = GetParam();
    pc::boot(c);
    pc::testing::bound_every_wait();
  }
  void TearDown() override { pc::power_off(); }
};

TEST_P(JoystickTest, PresenceAndMeasurementAreBounded) {
  const bool fitted = GetParam() > 0;
  EXPECT_EQ(game_port_present(), fitted ? 1 : 0);
  pc::Ticks start = pc::now();
  joystick_read();
  // Counting stops after at most 8192 reads even with nothing there.
  EXPECT_LT(pc::now() - start, pc::kPitHz / 50);
  EXPECT_TRUE(pc::interrupts_enabled());
  if (!fitted) {
    EXPECT_EQ(joystick_present, 0);
    EXPECT_EQ(joystick_button1 + joystick_button2, 0);
    return;
  }
  uint32_t centre_x = joystick_x, centre_y = joystick_y;
  EXPECT_GT(centre_x, 100u);
  pc::game_port().set_stick(0, -127, 127, 2);
  joystick_read();
  EXPECT_LT(joystick_x, centre_x / 2);
  EXPECT_GT(joystick_y, centre_y + centre_y / 2);
  EXPECT_EQ(joystick_button1, 0);
  EXPECT_EQ(joystick_button2, 1);
  pc::game_port().set_stick(0, 0, 0, 0);
  pc::testing::bounded("waiting for the buttons' release", [] { wait_joystick_release(); });
  EXPECT_EQ(joystick_button2, 0);
}

INSTANTIATE_TEST_SUITE_P(Sticks, JoystickTest, ::testing::Values(0, 1));

// The centre calibration's limits from exact counts: low = c / 5 and
// high = c x 1.85 - c / 5, truncated.
TEST(JoystickCentre, LimitsFollowTheCentreCount) {
  pc::Config c;
  c.headless = true;
  c.joysticks = 1;
  pc::boot(c);
  pc::testing::bound_every_wait();
  textui::text_screen = textui::TEXT_MEMORY;
  textui::draw_desktop("Test");
  struct Case {
    int x, y;
    uint32_t x_low, x_high, y_low, y_high;
  };
  const Case cases[] = {
      {100, 100, 20, 165, 20, 165},
      {37, 213, 7, 61, 42, 352},  // 68.45 - 7 and 394.05 - 42, truncated
      {4, 0, 0, 7, 0, 0},
  };
  for (const Case& k : cases) {
    // The measurement's first read is the buttons' one, so each axis stays
    // set for one read more than the count it should give.
    pc::game_port().set_read_count(0, k.x + 1);
    pc::game_port().set_read_count(1, k.y + 1);
    pc::bios_store_key(0x1C0D);  // the key that closes the window
    pc::testing::bounded("the centre calibration", [] { calibrate_joystick_centre(); });
    EXPECT_EQ(joystick_x, uint32_t(k.x));
    EXPECT_EQ(joystick_limits[0], k.x_low) << k.x;
    EXPECT_EQ(joystick_limits[1], k.x_high) << k.x;
    EXPECT_EQ(joystick_limits[2], k.y_low) << k.y;
    EXPECT_EQ(joystick_limits[3], k.y_high) << k.y;
    EXPECT_FALSE(pc::bios_key_available());
  }
  pc::power_off();
}

}  // namespace
}  // namespace setup
