#include <gtest/gtest.h>

#include "platform/boot.h"
#include "platform/devices/game_port.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "setup/joystick.h"

namespace setup {
namespace {

class JoystickTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    pc::Config c;
    c.headless = true;
    c.joysticks = GetParam();
    pc::boot(c);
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
  wait_joystick_release();
  EXPECT_EQ(joystick_button2, 0);
}

INSTANTIATE_TEST_SUITE_P(Sticks, JoystickTest, ::testing::Values(0, 1));

}  // namespace
}  // namespace setup
