#include <gtest/gtest.h>

#include "platform/devices/sound_devices.h"

namespace pc {
namespace {

TEST(SoundSetting, DefaultIsAnSb16WithOpl3AndMpu401) {
  SoundSetup s;
  std::string error;
  ASSERT_TRUE(parse_sound_setup(Config{}.sound, &s, &error)) << error;
  EXPECT_TRUE(s.sb && s.opl && s.opl3 && s.mpu && s.speaker);
  EXPECT_EQ(s.sb_settings.model, SbModel::Sb16);
  EXPECT_EQ(s.sb_settings.base, 0x220);
  EXPECT_EQ(s.sb_settings.irq, 5);
  EXPECT_EQ(s.sb_settings.dma8, 1);
  EXPECT_EQ(s.sb_settings.dma16, 5);
  EXPECT_EQ(s.opl_port, 0x388);
  EXPECT_EQ(s.mpu_port, 0x330);
  EXPECT_EQ(s.windows_version, 0);
  EXPECT_FALSE(s.vds);
}

TEST(SoundSetting, ItemsAndTheirFields) {
  SoundSetup s;
  std::string error;
  ASSERT_TRUE(parse_sound_setup("SBPro:240:10:3,opl2,mpu:300,windows:3.10,vds,nospeaker", &s, &error)) << error;
  EXPECT_EQ(s.sb_settings.model, SbModel::SbPro);
  EXPECT_EQ(s.sb_settings.base, 0x240);
  EXPECT_EQ(s.sb_settings.irq, 10);
  EXPECT_EQ(s.sb_settings.dma8, 3);
  EXPECT_FALSE(s.opl3);
  EXPECT_EQ(s.mpu_port, 0x300);
  EXPECT_EQ(s.windows_version, 0x0A03);
  EXPECT_TRUE(s.vds);
  EXPECT_FALSE(s.speaker);
  ASSERT_TRUE(parse_sound_setup("none", &s, &error));
  EXPECT_FALSE(s.sb || s.opl || s.mpu);
  EXPECT_TRUE(s.speaker);
}

TEST(SoundSetting, BadSettingsAreRefusedWithTheItemNamed) {
  const char* bad[] = {"",           "sb16:999",       "sb16:220:4",    "sb16:220:5:2", "sb16:220:5:1:4",
                       "sb99",       "opl3:38a",       "mpu:331",       "sb16,sb2",     "windows",
                       "windows:2.0", "sb16:220:5:1:5:9", "opl3:220,sb16", "sb16,mpu:228"};
  for (const char* text : bad) {
    SoundSetup s;
    std::string error;
    EXPECT_FALSE(parse_sound_setup(text, &s, &error)) << text;
    EXPECT_NE(error.find("--sound"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace pc
