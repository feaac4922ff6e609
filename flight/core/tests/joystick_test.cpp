#include "flight/core/joystick.h"

#include <gtest/gtest.h>

#include <functional>

#include "flight/core/input_state.h"
#include "flight/core/screen_mode.h"
#include "flight/core/tests/world_fixture.h"
#include "platform/boot.h"
#include "platform/devices/game_port.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/services/bios_keyboard.h"

namespace flight {
namespace {

// The person at the stick during a calibration: each prompt frame shows
// them which prompt is up, and they hold the stick there, press button 1
// on the first frame and let go on the second.
struct Player {
  std::function<void(int prompt, int frame)> act;
  int prompt = -1, frame = 0;
  int16_t last_y = 0;
};
Player* player = nullptr;

// Stand-in sprites: the prompt routine only passes them on.
const SpriteRow* const kSprites[3] = {reinterpret_cast<const SpriteRow*>(16), reinterpret_cast<const SpriteRow*>(32),
                                      reinterpret_cast<const SpriteRow*>(48)};

void show_prompt(int16_t, int16_t y, const SpriteRow* sprite) {
  int k = sprite == kSprites[0] ? 0 : sprite == kSprites[1] ? 1 : 2;
  if (k != player->prompt || y != player->last_y) player->frame = 0;
  player->prompt = k;
  player->last_y = y;
  player->act(k, player->frame++);
}

int mouse_resets = 0;

class JoystickTest : public WorldTest {
 protected:
  Player person;

  void boot(int sticks) {
    pc::Config c;
    c.headless = true;
    c.joysticks = sticks;
    pc::boot(c);
    WorldTest::SetUp();
    player = &person;
    joystick_calls = {};
    joystick_calls.show_prompt = show_prompt;
    joystick_calls.pointer_device_reset = [] { ++mouse_resets, pointer_active = 0; };
    joystick_present = 0;
    input_devices = 0;
    std::fill(std::begin(key_down), std::end(key_down), 0);
    last_scan_code = 0;
    pointer_x = pointer_y = 0;
    left_button_down = left_button_clicked = right_button_down = right_button_clicked = 0;
    joystick_fire_latch = joystick_fire2_latch = 0;
  }
  void SetUp() override {}
  void TearDown() override {
    joystick_calls = {};
    player = nullptr;
    pc::power_off();
  }

  // Exact counts for the first stick's axes on every poll.
  static void counts(int x, int y) {
    pc::game_port().set_read_count(0, x);
    pc::game_port().set_read_count(1, y);
  }
  static void button1(bool down) { pc::game_port().set_stick(0, 0, 0, down ? 1 : 0); }

  // An analogue calibration at exact counts: the first corner, the opposite
  // one and the centre.
  void calibrate_at(const int (&x)[3], const int (&y)[3], uint8_t flags = kInputAnalogJoystick) {
    person.act = [&x, &y](int k, int frame) {
      counts(x[k], y[k]);
      button1(frame == 0);
    };
    counts(x[2], y[2]);
    joystick_calibrate(kSprites[0], kSprites[1], kSprites[2], flags);
  }
};

TEST_F(JoystickTest, WithoutAStickNothingIsFoundOrStoredAndReadsAreNeutral) {
  boot(0);
  joystick_detect();
  EXPECT_EQ(joystick_present, 0);
  EXPECT_EQ(joystick_b_present, 0);
  input_devices = kInputHeadset;
  person.act = [](int, int) { FAIL() << "no prompt without a stick"; };
  joystick_calibrate_center(kSprites[2]);
  joystick_calibrate(kSprites[0], kSprites[1], kSprites[2], kInputAnalogJoystick);
  EXPECT_EQ(input_devices, kInputHeadset);
  EXPECT_EQ(joystick_present, 0);
  for (auto read : {joystick_read_digital, joystick_read_analog}) {
    joystick_x = joystick_y = 5;
    read();
    EXPECT_EQ(joystick_x, 0);
    EXPECT_EQ(joystick_y, 0);
    EXPECT_EQ(joystick_buttons, 0xFF);
  }
  EXPECT_TRUE(pc::interrupts_enabled());
}

TEST_F(JoystickTest, DetectionSeesEachStickByItsAxes) {
  for (int sticks : {1, 2}) {
    boot(sticks);
    joystick_detect();
    EXPECT_EQ(joystick_present, 1);
    EXPECT_EQ(joystick_b_present, sticks == 2 ? 1 : 0);
    pc::power_off();
  }
  boot(1);
}

TEST_F(JoystickTest, DigitalCentreSetsThresholdsAtHalfAndOneAndAHalf) {
  boot(1);
  counts(400, 300);
  person.act = [](int k, int frame) {
    EXPECT_EQ(k, 2);
    button1(frame == 0);
  };
  joystick_calibrate_center(kSprites[2]);
  EXPECT_EQ(input_devices, kInputDigitalJoystick);
  EXPECT_EQ(joystick_present, 2);
  EXPECT_EQ(joystick_x_low, 200);
  EXPECT_EQ(joystick_x_high, 600);
  EXPECT_EQ(joystick_y_low, 150);
  EXPECT_EQ(joystick_y_high, 450);
  struct Case {
    int x, y, want_x, want_y;
  } cases[] = {{400, 300, 0, 0}, {199, 451, -1, 1}, {200, 450, 0, 0}, {601, 149, 1, -1}};
  for (const Case& c : cases) {
    counts(c.x, c.y);
    joystick_read_digital();
    EXPECT_EQ(joystick_x, c.want_x) << c.x;
    EXPECT_EQ(joystick_y, c.want_y) << c.y;
  }
}

TEST_F(JoystickTest, AnalogueCalibrationReadsFullDeflectionAtTheCornersAndZeroInTheDeadZone) {
  boot(1);
  input_devices = 0;
  calibrate_at({100, 900, 500}, {100, 900, 500});
  EXPECT_EQ(input_devices, kInputAnalogJoystick);
  EXPECT_EQ(joystick_present, 1);
  EXPECT_EQ(joystick_x_high, 620);
  EXPECT_EQ(joystick_y_low, 380);
  struct Case {
    int count, want;
  } cases[] = {{100, -128}, {900, 127}, {1400, 128}, {40, -128}, {500, 0}, {380, 0}, {620, 0}, {760, 63}};
  for (const Case& c : cases) {
    counts(c.count, c.count);
    joystick_read_analog();
    EXPECT_EQ(joystick_x, c.want) << c.count;
    EXPECT_EQ(joystick_y, c.want) << c.count;
  }
  // The truncating scale: a range of 731 counts gives 512 counts above the
  // dead zone, which divides 2^18 exactly, so its corner reads 128.
  calibrate_at({100, 1231, 500}, {100, 900, 500});
  EXPECT_EQ(joystick_x_high, 500 + 731 * 3 / 10);
  counts(1231, 500);
  joystick_read_analog();
  EXPECT_EQ(joystick_x, 128);
}

TEST_F(JoystickTest, AnAxisThatMovedThirtyCountsOrLessNeverLeavesZeroOnThatSide) {
  boot(1);
  // x moved 30 to each side, y 31.
  calibrate_at({470, 530, 500}, {469, 531, 500});
  EXPECT_EQ(joystick_x_high, 10000);
  EXPECT_EQ(joystick_x_low, 0);
  for (int c : {0, 470, 530, 2000}) {
    counts(c, 500);
    joystick_read_analog();
    EXPECT_EQ(joystick_x, 0) << c;
  }
  counts(500, 469);
  joystick_read_analog();
  EXPECT_EQ(joystick_y, -128);
  counts(500, 531);
  joystick_read_analog();
  EXPECT_GE(joystick_y, 127);
}

TEST_F(JoystickTest, CalibrationByTimingFollowsTheStick) {
  boot(1);
  person.act = [](int k, int frame) {
    const int pos[3] = {-127, 127, 0};
    pc::game_port().set_stick(0, pos[k], pos[k], frame == 0 ? 1 : 0);
  };
  joystick_calibrate(kSprites[0], kSprites[1], kSprites[2], kInputAnalogJoystick4);
  ASSERT_EQ(joystick_present, 1);
  EXPECT_EQ(input_devices, kInputAnalogJoystick4);
  struct Case {
    int at, lo, hi;
  } cases[] = {{-127, -128, -124}, {127, 124, 128}, {0, 0, 0}, {-20, 0, 0}, {80, 40, 100}};
  for (const Case& c : cases) {
    pc::game_port().set_stick(0, c.at, 0, 0);
    joystick_read_analog();
    EXPECT_GE(joystick_x, c.lo) << c.at;
    EXPECT_LE(joystick_x, c.hi) << c.at;
  }
}

TEST_F(JoystickTest, AStickPulledOutTimesOutToZeroAndStaysOff) {
  boot(1);
  calibrate_at({100, 900, 500}, {100, 900, 500});
  counts(-1, -1);
  pc::game_port().set_stick(0, 127, 127, 1);
  joystick_read_analog();
  EXPECT_GT(joystick_x, 100);
  pc::game_port().set_connected(0, false);
  pc::Ticks start = pc::now();
  joystick_read_analog();
  // The poll gives up after its 10,001 reads, about 12.5 ms.
  EXPECT_LT(pc::now() - start, pc::kPitHz / 50);
  EXPECT_TRUE(pc::interrupts_enabled());
  EXPECT_EQ(joystick_present, 0);
  EXPECT_EQ(joystick_x, 0);
  EXPECT_EQ(joystick_y, 0);
  EXPECT_EQ(joystick_buttons & 0xF0, 0xF0);
  // Back in the socket it stays ignored until calibrated again.
  pc::game_port().set_connected(0, true);
  joystick_read_analog();
  EXPECT_EQ(joystick_x, 0);
  EXPECT_EQ(joystick_buttons, 0xFF);
}

TEST_F(JoystickTest, APromptEndsWithoutStoringWhenTheStickGoesOrOnEscape) {
  boot(1);
  // Pulled out while the first corner is asked for: the wait ends.
  input_devices = kInputHeadset;
  person.act = [](int, int frame) {
    if (frame == 3) pc::game_port().set_connected(0, false);
  };
  joystick_calibrate(kSprites[0], kSprites[1], kSprites[2], kInputAnalogJoystick);
  EXPECT_EQ(input_devices, kInputHeadset);
  EXPECT_EQ(joystick_present, 0);
  // Escape at the centre prompt of the digital calibration.
  pc::game_port().set_connected(0, true);
  own_key_handler = pc::FarPtr(0x10, 0x10);
  person.act = [](int, int frame) {
    if (frame == 2) key_down[0x01] = 1;
  };
  joystick_calibrate_center(kSprites[2]);
  own_key_handler = pc::FarPtr();
  EXPECT_EQ(input_devices, kInputHeadset);
  EXPECT_EQ(joystick_present, 0);
  // Before the game's key handler runs, Escape comes from the BIOS.
  joystick_calls.show_prompt = nullptr;
  pc::bios_store_key(0x011B);
  joystick_calibrate_center(nullptr);
  EXPECT_EQ(joystick_present, 0);
  EXPECT_EQ(input_devices, kInputHeadset);
}

TEST_F(JoystickTest, InFlightTheAnalogueStickPlacesThePointerAroundTheCentre) {
  boot(1);
  calibrate_at({100, 900, 500}, {100, 900, 500});
  pointer_active = 1;
  mouse_resets = 0;
  counts(900, 100);  // right and up, full
  input_update_pointer(0, 256, 160, 640, 400, 16, 8);
  EXPECT_EQ(mouse_resets, 1);
  EXPECT_EQ(joystick_x, 127);
  EXPECT_EQ(pointer_x, 320 + 2 * 127);
  EXPECT_EQ(pointer_y, 200 - 2 * 128);
  // Button 1 latches the left button once; letting go clears it.
  pc::game_port().set_stick(0, 0, 0, 1);
  input_update_pointer(0, 256, 160, 640, 400, 16, 8);
  EXPECT_EQ(left_button_clicked, 1);
  left_button_clicked = 0;
  input_update_pointer(0, 256, 160, 640, 400, 16, 8);
  EXPECT_EQ(left_button_clicked, 0);
  EXPECT_EQ(left_button_down, 1);
  pc::game_port().set_stick(0, 0, 0, 0);
  input_update_pointer(0, 256, 160, 640, 400, 16, 8);
  EXPECT_EQ(left_button_down, 0);
}

TEST_F(JoystickTest, ButtonThreeTurnsTheStickIntoArrowKeys) {
  boot(2);
  calibrate_at({100, 900, 500}, {100, 900, 500});
  counts(900, 100);
  pointer_x = 1, pointer_y = 2;
  pc::game_port().set_stick(1, 0, 0, 1);  // button 3
  input_update_pointer(0, 256, 160, 640, 400, 16, 8);
  EXPECT_EQ(pointer_x, 1);
  EXPECT_EQ(key_down[0x48], 1);
  EXPECT_EQ(key_down[0x4D], 1);
  EXPECT_EQ(key_down[0x50] + key_down[0x4B], 0);
}

TEST_F(JoystickTest, ButtonFourHeldInFlightGivesEnterEveryFourthTurn) {
  boot(2);
  calibrate_at({100, 900, 500}, {100, 900, 500});
  pc::game_port().set_stick(1, 0, 0, 2);  // button 4
  int enters = 0;
  for (int turn = 0; turn < 16; ++turn) {
    local_player().turn_counter = turn;
    last_scan_code = 0;
    input_update_pointer(0, 256, 160, 640, 400, 16, 8);
    if (last_scan_code == 0x1C) {
      ++enters;
      EXPECT_EQ(turn % 4, 0);
    }
  }
  EXPECT_EQ(enters, 4);
}

TEST_F(JoystickTest, InMenusADiagonalMovesThePointerOnlyAlongY) {
  boot(1);
  calibrate_at({100, 900, 500}, {100, 900, 500});
  input_update_pointer(0, 256, 160, 640, 400, 16, 8);
  counts(900, 900);  // right and down
  input_update_pointer(2, 0, 0, 640, 400, 4, 4);
  EXPECT_EQ(pointer_x, 0);
  EXPECT_EQ(pointer_y, 4);
  input_update_pointer(2, 0, 0, 640, 400, 4, 4);
  EXPECT_EQ(pointer_x, 0);
  EXPECT_EQ(pointer_y, 8);
  counts(900, 500);
  input_update_pointer(2, 0, 0, 640, 400, 4, 4);
  EXPECT_EQ(pointer_x, 4);
  EXPECT_EQ(pointer_y, 8);
  counts(100, 100);  // clamped at the limits
  for (int i = 0; i < 5; ++i) input_update_pointer(2, 0, 6, 640, 400, 4, 4);
  EXPECT_EQ(pointer_y, 6);
  // A held button clicks again at every call.
  counts(500, 500);
  pc::game_port().set_stick(0, 0, 0, 1);
  for (int i = 0; i < 2; ++i) {
    input_update_pointer(2, 0, 0, 640, 400, 4, 4);
    EXPECT_EQ(left_button_clicked, 1);
    left_button_clicked = 0;
  }
}

TEST_F(JoystickTest, TheDigitalStickSteersThroughItsFilter) {
  boot(1);
  counts(400, 400);
  person.act = [](int, int frame) { button1(frame == 0); };
  joystick_calibrate_center(kSprites[2]);
  counts(700, 400);
  joystick_pointer_filter_x = 0;
  key_down[0x48] = 1;
  input_update_pointer(0, 256, 160, 640, 400, 16, 8);
  EXPECT_EQ(joystick_pointer_filter_x, 28);
  EXPECT_EQ(pointer_x, 320 + 56);
  EXPECT_EQ(key_down[0x48], 0);  // the digital path clears the arrows first
  input_update_pointer(0, 256, 160, 640, 400, 16, 8);
  EXPECT_EQ(joystick_pointer_filter_x, (28 + 32) * 28 / 32);
  // Down: y goes through its own filter, 31/32 of the last value each turn.
  counts(400, 700);
  joystick_pointer_filter_y = 0;
  const int16_t want_y[] = {15, 30, 44, 58};  // (y + 16) * 31 / 32, toward zero
  for (int16_t y : want_y) {
    input_update_pointer(0, 256, 160, 640, 400, 16, 8);
    EXPECT_EQ(joystick_pointer_filter_y, y);
    EXPECT_EQ(pointer_y, 200 + 2 * y);
  }
}

// Button 3 turns the stick into arrow keys; letting it go with the stick
// centred lets the arrows go too, with each kind of stick.
TEST_F(JoystickTest, TheArrowKeysTheStickHeldAreLetGoWithButtonThree) {
  struct Case {
    const char* what;
    uint8_t flags;
  } cases[] = {
      {"digital", kInputDigitalJoystick},
      {"analogue, two axes", kInputAnalogJoystick},
      {"analogue, four axes", kInputAnalogJoystick4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boot(2);
    if (c.flags == kInputDigitalJoystick) {
      counts(500, 500);
      person.act = [](int, int frame) { button1(frame == 0); };
      joystick_calibrate_center(kSprites[2]);
    } else {
      calibrate_at({100, 900, 500}, {100, 900, 500}, c.flags);
    }
    ASSERT_EQ(input_devices, c.flags);
    counts(900, 100);                       // right and up
    pc::game_port().set_stick(1, 0, 0, 1);  // button 3 held
    input_update_pointer(0, 256, 160, 640, 400, 16, 8);
    EXPECT_EQ(key_down[0x48], 1);
    EXPECT_EQ(key_down[0x4D], 1);
    counts(500, 500);
    pc::game_port().set_stick(1, 0, 0, 0);
    input_update_pointer(0, 256, 160, 640, 400, 16, 8);
    EXPECT_EQ(key_down[0x48] + key_down[0x50] + key_down[0x4B] + key_down[0x4D], 0);
    pc::power_off();
  }
  boot(1);
}

// The head tracker's values place the pointer around the screen's centre:
// 12,743 units are 640 across, and 400 down in 320 x 200 or 480 in 640 x 480.
TEST_F(JoystickTest, TheHeadTrackerPlacesThePointerByItsScaleInEachResolution) {
  boot(0);
  static int16_t tracker[3];
  joystick_calls.headset_present = [] { return 1; };
  joystick_calls.headset_poll = [] { return 1; };
  joystick_calls.headset_tracker = tracker;
  input_devices = kInputHeadset;
  struct Case {
    uint16_t mode;
    int16_t x, y;  // yaw and pitch as the tracker gives them
    int16_t want_x, want_y;
  } cases[] = {
      {kScreenMode320, 0, 0, 320, 200},
      {kScreenMode640, 0, 0, 320, 240},
      {kScreenMode320, 12743, 12743, 960, 600},
      {kScreenMode640, 12743, 12743, 960, 720},
      {kScreenMode320, -6372, 3186, 0, 300},  // -320.03 and 100.007, toward zero
      {kScreenMode640, -6372, 3186, 0, 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " mode " << int(c.mode));
    screen_mode_flags = c.mode;
    tracker[0] = c.x;
    tracker[1] = c.y;
    // The pointer follows the mean of the last two readings.
    input_update_pointer(0, 256, 160, 640, 400, 16, 8);
    input_update_pointer(0, 256, 160, 640, 400, 16, 8);
    EXPECT_EQ(pointer_x, c.want_x);
    EXPECT_EQ(pointer_y, c.want_y);
  }
  screen_mode_flags = kScreenMode320;
}

// The menus take the pointer from the digital or the two-axis analogue
// stick only; a four-axis stick leaves it, and the buttons, alone there.
TEST_F(JoystickTest, InMenusOnlyTheDigitalAndTheTwoAxisSticksMoveThePointer) {
  struct Case {
    uint8_t flags;
    bool moves;
  } cases[] = {{kInputAnalogJoystick, true}, {kInputAnalogJoystick4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags));
    boot(1);
    calibrate_at({100, 900, 500}, {100, 900, 500}, c.flags);
    input_update_pointer(0, 256, 160, 640, 400, 16, 8);  // out of flight: the menu starts its pointer
    pointer_x = 100, pointer_y = 100;
    left_button_down = 1;
    counts(500, 900);  // down
    input_update_pointer(2, 0, 0, 640, 400, 4, 4);
    if (c.moves) {
      EXPECT_EQ(pointer_y, 4);  // the menu's first step starts from 0, 0
      EXPECT_EQ(left_button_down, 0);
    } else {
      EXPECT_EQ(pointer_x, 100);
      EXPECT_EQ(pointer_y, 100);
      EXPECT_EQ(left_button_down, 1);
    }
    pc::power_off();
  }
  boot(1);
}

}  // namespace
}  // namespace flight
