// The MPU-401 driver against the interface model: reset and UART mode with
// their retries, acknowledges among stray bytes, bytes that time out, and an
// interface that is not there.
#include "platform/devices/mpu401.h"
#include "sounddrv/cards/mpu401.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/tests/sound_fixture.h"

namespace sounddrv::testing {
namespace {

// A port pair where nothing answers, counting the commands written to it.
class FloatingMpu : public pc::PortDevice {
 public:
  explicit FloatingMpu(uint16_t base) : base_(base) { pc::claim_ports(base, 2, this); }
  ~FloatingMpu() override { pc::release_ports(base_, 2, this); }
  uint8_t read8(uint16_t) override { return 0xFF; }
  void write8(uint16_t port, uint8_t value) override {
    if (port == base_ + 1) commands.push_back(value);
  }
  const char* device_name() const override { return "floating"; }
  std::vector<uint8_t> commands;

 private:
  uint16_t base_;
};

class Mpu : public SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    sound_config.mpu_port = 0x330;
  }
  static pc::Mpu401& mpu() { return *pc::mpu401(); }
};

TEST_F(Mpu, ResetAndUartModeAreAcknowledgedAndBytesGoOut) {
  mpu().faults().stray_bytes_before_ack = 3;  // dropped while waiting
  ASSERT_EQ(mpu_init_uart(), 1);
  EXPECT_TRUE(mpu().uart_mode());
  const uint8_t note[3] = {0x90, 60, 100};
  EXPECT_EQ(mpu_send(note, 3), 1);
  ASSERT_EQ(mpu().byte_log().size(), 3u);
  EXPECT_EQ(mpu().byte_log()[1].value, 60);
}

TEST_F(Mpu, TheCloseLeavesUartModeWithoutWaitingForAnAcknowledgeThatNeverComes) {
  ASSERT_EQ(mpu_init_uart(), 1);
  // Through the chip's rule: a reset in UART mode is never acknowledged.
  EXPECT_EQ(mpu_command(0xFF), 0);
  EXPECT_FALSE(mpu().uart_mode());

  ASSERT_EQ(mpu_init_uart(), 1);
  pc::Ticks before = pc::now();
  EXPECT_EQ(mpu_leave_uart(), 1);
  EXPECT_FALSE(mpu().uart_mode());
  // A short settle, not a 65,535-read wait for the acknowledge (82 ms).
  EXPECT_LT(pc::now() - before, pc::kPitHz / 100);
  // Nothing left behind: the next start's reset is answered at once.
  before = pc::now();
  EXPECT_EQ(mpu_init_uart(), 1);
  EXPECT_LT(pc::now() - before, pc::kPitHz / 50);

  // An interface that already left the mode acknowledges; the byte is dropped.
  ASSERT_EQ(mpu_command(0xFF), 0);
  ASSERT_FALSE(mpu().uart_mode());
  EXPECT_EQ(mpu_leave_uart(), 1);
  EXPECT_EQ(pc::inp(0x331) & 0x80, 0x80);

  // One that never becomes ready did not take the reset.
  mpu().faults().stall_after_bytes = 0;
  EXPECT_EQ(mpu_leave_uart(), 0);
}

TEST_F(Mpu, TheLibrarysCloseEndsUartModeAndAReopenStartsAtOnce) {
  write_config("SDRIVE.CFG", "mpuio=330\nmidi=mpu401\nwave=none\n");
  ASSERT_EQ(sound_open_from_config("sdrive.cfg", ""), 1);
  EXPECT_TRUE(mpu().uart_mode());
  sound_close("");
  EXPECT_FALSE(mpu().uart_mode());
  pc::Ticks before = pc::now();
  ASSERT_EQ(sound_open_from_config("sdrive.cfg", ""), 1);
  EXPECT_TRUE(mpu().uart_mode());
  EXPECT_EQ(sound_config.midi_mpu, 1);
  EXPECT_LT(pc::now() - before, pc::kPitHz / 20);
  sound_close("");
}

TEST_F(Mpu, AByteThatTimesOutEndsTheMessage) {
  ASSERT_EQ(mpu_init_uart(), 1);
  mpu().log_clear();
  mpu().faults().stall_after_bytes = 1;
  const uint8_t note[3] = {0x90, 60, 100};
  EXPECT_EQ(mpu_send(note, 3), 0);
  ASSERT_EQ(mpu().byte_log().size(), 1u);
  EXPECT_EQ(mpu().byte_log()[0].value, 0x90);
  EXPECT_EQ(mpu_command(0xFF), 0);  // busy: the command is not even written
}

TEST_F(Mpu, NoInterfaceFailsAfter32ResetsTwiceAndTheMusicDeviceIsDropped) {
  FloatingMpu floating(0x300);
  sound_config.mpu_port = 0x300;
  EXPECT_EQ(mpu_init_uart(), 0);
  // Busy for ever: no command is ever written, each try times out before it.
  EXPECT_TRUE(floating.commands.empty());

  // A port whose status says "ready" but never answers: 32 resets, no UART mode.
  class Deaf : public pc::PortDevice {
   public:
    Deaf() { pc::claim_ports(0x310, 2, this); }
    ~Deaf() override { pc::release_ports(0x310, 2, this); }
    uint8_t read8(uint16_t port) override { return port == 0x311 ? 0x80 : 0x00; }
    void write8(uint16_t port, uint8_t v) override {
      if (port == 0x311) commands.push_back(v);
    }
    const char* device_name() const override { return "deaf"; }
    std::vector<uint8_t> commands;
  } deaf;
  sound_config.mpu_port = 0x310;
  EXPECT_EQ(mpu_init_uart(), 0);
  EXPECT_EQ(deaf.commands, std::vector<uint8_t>(32, 0xFF));

  // The library's open tries twice, then gives the MPU-401 up.
  deaf.commands.clear();
  write_config("SDRIVE.CFG", "mpuio=310\nmidi=mpu401\nwave=none\n");
  EXPECT_EQ(sound_open_from_config("sdrive.cfg", ""), 0);
  EXPECT_EQ(sound_config.midi_mpu, 0);
  EXPECT_EQ(deaf.commands, std::vector<uint8_t>(64, 0xFF));
  sound_close("");
}

}  // namespace
}  // namespace sounddrv::testing
