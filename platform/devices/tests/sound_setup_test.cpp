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

TEST(SoundSetting, TheOtherWaveCardsWithTheirDefaultsAndFields) {
  struct Case {
    const char* text;
    WaveCard card;
    int a, irq, dma, midi;  // base (PAS: none), line, channel, MIDI port (0: no MPU-401)
    bool opl;
  };
  const Case cases[] = {
      {"pas", WaveCard::Pas, 0, 10, 5, 0, true},
      {"pas:7:1", WaveCard::Pas, 0, 7, 1, 0, true},
      {"ess", WaveCard::Ess, 0x220, 5, 1, 0, true},
      {"ess:240:10:3,mpu", WaveCard::Ess, 0x240, 10, 3, 0x330, true},
      {"wss", WaveCard::Wss, 0x530, 7, 1, 0, true},
      {"wss:e80:11:0", WaveCard::Wss, 0xE80, 11, 0, 0, true},
      {"sscape", WaveCard::Soundscape, 0x530, 7, 1, 0x330, false},
      {"sscape:300:604:9:3", WaveCard::Soundscape, 0x604, 9, 3, 0x300, false},
      {"audiotrix", WaveCard::AudioTrix, 0x530, 7, 1, 0x330, true},
      {"audiotrix:f40:10:0:310", WaveCard::AudioTrix, 0xF40, 10, 0, 0x310, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    SoundSetup s;
    std::string error;
    ASSERT_TRUE(parse_sound_setup(k.text, &s, &error)) << error;
    EXPECT_EQ(s.card, k.card);
    EXPECT_FALSE(s.sb);
    int a = k.card == WaveCard::Pas ? 0 : k.card == WaveCard::Ess ? s.ess.base : s.codec.base;
    int irq = k.card == WaveCard::Pas ? s.pas.irq : k.card == WaveCard::Ess ? s.ess.irq : s.codec.irq;
    int dma = k.card == WaveCard::Pas ? s.pas.dma : k.card == WaveCard::Ess ? s.ess.dma : s.codec.dma;
    EXPECT_EQ(a, k.a);
    EXPECT_EQ(irq, k.irq);
    EXPECT_EQ(dma, k.dma);
    EXPECT_EQ(s.mpu ? s.mpu_port : 0, k.midi);
    EXPECT_EQ(s.opl, k.opl);
  }
  const char* bad[] = {"pas:4",          "pas:10:2",       "ess:260",    "ess:220:11", "ess:220:5:5",
                       "wss:540",        "wss:530:5",      "wss:530:7:2", "sscape:330:530:11",
                       "sscape,mpu",     "audiotrix,mpu:300", "wss,sb16", "pas,ess",    "ess:388"};
  for (const char* text : bad) {
    SoundSetup s;
    std::string error;
    EXPECT_FALSE(parse_sound_setup(text, &s, &error)) << text;
    EXPECT_NE(error.find("--sound"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace pc
