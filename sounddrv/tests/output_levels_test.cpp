// Output levels turned into each card's mixer registers or driver calls, and
// a Sound Blaster mixer read back.
#include "platform/services/pas_driver.h"
#include "sounddrv/cards/sound_blaster.h"
#include "sounddrv/output_levels.h"
#include "sounddrv/tests/sound_fixture.h"

namespace sounddrv::testing {
namespace {

// Each test starts with every output level at full (127) and the Sound Blaster port at 220h, so
// channels a test leaves alone hold a known value; mixer() reads the emulated card's mixer
// register directly instead of going through the library.
class OutputLevels : public SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    for (uint8_t& l : output_levels) l = 127;
    sound_config.sb_port = 0x220;
  }
  static uint8_t mixer(uint8_t r) { return pc::sound_blaster()->mixer_register(r); }
};

class OutputLevelsPro : public OutputLevels {
 protected:
  std::string sound() const override { return "sbpro:220:7:1"; }
};

// A level of 0 to 127 is shifted right by three into both nibbles: 64 gives 8, so 0x88; 100 gives
// 12, so 0xCC; 32 gives 4, so 0x44. The cases expect channels 0 to 3 on registers 22h, 04h, 26h
// and 28h.
TEST_F(OutputLevelsPro, SoundBlasterProLevelsGoToBothNibbles) {
  struct Case {
    int channel, level;
    uint8_t reg, value;
  };
  sound_config.sb_type = 4;
  for (Case k : {Case{0, 127, 0x22, 0xFF}, Case{0, 64, 0x22, 0x88}, Case{0, 0, 0x22, 0x00}, Case{1, 100, 0x04, 0xCC},
                 Case{2, 127, 0x26, 0xFF}, Case{3, 32, 0x28, 0x44}}) {
    SCOPED_TRACE(::testing::Message() << k.channel << "/" << k.level);
    mixer_set_level(k.channel, k.level);
    EXPECT_EQ(mixer(k.reg), k.value);
    EXPECT_EQ(output_levels[k.channel], k.level);
  }
  // Read back on a DSP 3.x: the register's value << 3, in 7 bits.
  dsp_version = 0x302;
  // Register 26h is set straight through the mixer's index and data ports, so the read-back sees a
  // value the library never wrote: 0x0A << 3 is 80, which already fits in 7 bits.
  pc::outp(0x224, 0x26);
  pc::outp(0x225, 0x0A);
  mixer_read_level(2);
  EXPECT_EQ(output_levels[2], (0x0A << 3) & 0x7F);
}

// Channels 5 and -1 must leave both the level table and all 256 mixer registers exactly as they
// were snapshotted here.
TEST_F(OutputLevelsPro, AChannelBeyondFourDoesNothing) {
  sound_config.sb_type = 4;
  uint8_t before[5];
  std::memcpy(before, output_levels, 5);
  uint8_t regs[256];
  for (int r = 0; r < 256; ++r) regs[r] = mixer(uint8_t(r));
  mixer_set_level(5, 0);
  mixer_set_level(-1, 0);
  mixer_read_level(5);
  EXPECT_EQ(std::memcmp(before, output_levels, 5), 0);
  for (int r = 0; r < 256; ++r) EXPECT_EQ(mixer(uint8_t(r)), regs[r]) << r;
}

class OutputLevelsSb2 : public OutputLevels {
 protected:
  std::string sound() const override { return "sb2:220:5:1"; }
};

// On this card full level writes 7 to register 0Ah for channel 1 and 15 to register 02h for
// channel 0; reading that 15 back gives 15 << 3 = 120.
TEST_F(OutputLevelsSb2, SoundBlaster2LevelsUseTheOlderTable) {
  sound_config.sb_type = 3;
  mixer_set_level(1, 127);
  EXPECT_EQ(mixer(0x0A), 7);
  mixer_set_level(0, 127);
  EXPECT_EQ(mixer(0x02), 15);
  // A DSP of 2.00 reads nothing back; 2.01 reads the low nibble.
  output_levels[0] = 1;
  dsp_version = 0x200;
  mixer_read_level(0);
  EXPECT_EQ(output_levels[0], 1);
  dsp_version = 0x201;
  mixer_read_level(0);
  EXPECT_EQ(output_levels[0], (15 << 3) & 0x7F);
}

// With a = 255 - 2 × level, the pair 0Bh and 0Ch gets a >> 2 with bit 7 set (64 gives 31, so 9Fh),
// while 05h and 06h get a >> 3 with 20h and 40h (0 gives 3Fh and 5Fh).
TEST_F(OutputLevelsPro, TheSoundManSetsItsRegisterPairs) {
  sound_config.soundman = 1;
  mixer_set_level(0, 64);  // a = 255 - 128 = 127
  EXPECT_EQ(mixer(0x0B), (127 >> 2) | 0x80);
  EXPECT_EQ(mixer(0x0C), (127 >> 2) | 0x80);
  mixer_set_level(2, 0);  // a = 255
  EXPECT_EQ(mixer(0x05), (255 >> 3) | 0x20);
  EXPECT_EQ(mixer(0x06), (255 >> 3) | 0x40);
  dsp_version = 0x302;
  output_levels[2] = 9;
  mixer_read_level(2);
  EXPECT_EQ(output_levels[2], 9);  // nothing read back
}

class OutputLevelsCodec : public OutputLevels {
 protected:
  std::string sound() const override { return "wss:530:7:1"; }
  void SetUp() override {
    OutputLevels::SetUp();
    sound_config.codec_family = 1;
    sound_config.codec_port = 0x530;
  }
  static uint8_t reg(int r) { return pc::codec_chip()->reg(r); }
};

// Channel 1 drives registers 6 and 7 as attenuation, so level 0 is 63 and 127 is 0; channel 4
// drives registers 2 and 3. Channels 0, 3 and 2 must not touch the codec at all, which the
// unchanged access log checks.
TEST_F(OutputLevelsCodec, CodecCardsSetTheDacAndTheAuxiliaryLine) {
  mixer_set_level(1, 0);
  EXPECT_EQ(reg(6), 63);
  EXPECT_EQ(reg(7), 63);
  mixer_set_level(1, 127);
  EXPECT_EQ(reg(6), 0);
  mixer_set_level(4, 64);  // (255 - 128) >> 3
  EXPECT_EQ(reg(2), 15);
  EXPECT_EQ(reg(3), 15);
  size_t from = pc::codec_chip()->access_log().size();
  mixer_set_level(0, 10);
  mixer_set_level(3, 10);
  mixer_set_level(2, 10);  // not a Soundscape
  EXPECT_EQ(pc::codec_chip()->access_log().size(), from);
}

class OutputLevelsSoundscape : public OutputLevels {
 protected:
  std::string sound() const override { return "sscape:330:530:5:1"; }
};

// The level reaches the processor as the host bytes 88h, 04h and then the level itself.
TEST_F(OutputLevelsSoundscape, TheSynthesiserLevelGoesToTheProcessor) {
  sound_config.codec_family = sound_config.soundscape = 1;
  sound_config.mpu_port = 0x330;
  mixer_set_level(2, 100);
  EXPECT_EQ(pc::soundscape()->host_log(), (std::vector<uint8_t>{0x88, 0x04, 100}));
  EXPECT_EQ(pc::soundscape()->synth_level(), 100);
}

class OutputLevelsPas : public OutputLevels {
 protected:
  std::string sound() const override { return "pas:10:5"; }
  void SetUp() override {
    OutputLevels::SetUp();
    sound_config.wave_sb_family = sound_config.pas_present = 1;
    ASSERT_EQ(install_sound_irq(), 0x200);  // the driver's entries reach real-mode INT 66h
  }
  void TearDown() override {
    remove_sound_irq();
    OutputLevels::TearDown();
  }
};

// Each level makes two driver calls. Channel 0 uses entry 1 with CX 4 and then 5. The rest use
// entry 0 with CX FFh and then 0, and the DX of each pair differs by 7. The cases map full level
// 127 to 100.
TEST_F(OutputLevelsPas, TheDriverIsCalledThroughInt66) {
  struct Case {
    int channel, level;
    std::vector<pc::PasDriverCall> calls;  // entry, BX, CX, DX
  };
  for (const Case& k : {Case{0, 127, {{1, 100, 4, 0}, {1, 100, 5, 0}}},
                        Case{0, 40, {{1, 40, 4, 0}, {1, 40, 5, 0}}},
                        Case{1, 127, {{0, 100, 0xFF, 0x06}, {0, 100, 0, 0x0D}}},
                        Case{2, 10, {{0, 10, 0xFF, 0x01}, {0, 10, 0, 0x08}}},
                        Case{3, 0, {{0, 0, 0xFF, 0x04}, {0, 0, 0, 0x0B}}},
                        Case{4, 50, {{0, 50, 0xFF, 0x02}, {0, 50, 0, 0x09}}}}) {
    SCOPED_TRACE(::testing::Message() << k.channel << "/" << k.level);
    // Only the calls logged after this point belong to the current case.
    size_t from = pc::pas_driver_calls().size();
    mixer_set_level(k.channel, k.level);
    const auto& calls = pc::pas_driver_calls();
    ASSERT_EQ(calls.size(), from + k.calls.size());
    for (size_t i = 0; i < k.calls.size(); ++i) {
      const pc::PasDriverCall& got = calls[from + i];
      const pc::PasDriverCall& want = k.calls[i];
      EXPECT_EQ(got.entry, want.entry);
      EXPECT_EQ(got.bx, want.bx);
      EXPECT_EQ(got.cx, want.cx);
      EXPECT_EQ(got.dx, want.dx);
    }
  }
}

}  // namespace
}  // namespace sounddrv::testing
