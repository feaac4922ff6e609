/*
 * Tests how the `--sound` setting text is parsed into a SoundSetup, and what power-on does with it
 * on drive C. Parsing tests call parse_sound_setup on a string and either check the fields it
 * fills or check that it is refused with an error naming `--sound`. The file tests boot a machine
 * whose C: is a fresh host temp folder, then read back WINDOWS/SYSTEM.INI and the windir entry in
 * config().env. Because boot replaces the running machine, each of those tests ends with
 * boot(Config{}) so later tests start from the default machine.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/boot.h"
#include "platform/devices/sound_devices.h"
#include "platform/services/tests/non_file_kinds.h"

namespace pc {
namespace {

// Boots with C: mapped to host folder `c`; `env` lets a test supply its own windir, which changes
// whether power-on touches C:\WINDOWS at all.
void boot_with_drive_c(const std::string& sound, const std::string& c, const std::vector<std::string>& env) {
  Config cfg;
  cfg.sound = sound;
  cfg.drives['C'].host_dir = c;
  cfg.env = env;
  boot(cfg);
}

// Each setting refused, with the option named in the error.
template <size_t N>
void expect_refused(const char* const (&bad)[N]) {
  // A fresh SoundSetup and error string per entry, so one refusal cannot leave state that makes
  // the next look refused too.
  for (const char* text : bad) {
    SoundSetup s;
    std::string error;
    EXPECT_FALSE(parse_sound_setup(text, &s, &error)) << text;
    EXPECT_NE(error.find("--sound"), std::string::npos) << text;
  }
}

TEST(SoundSetting, DefaultIsAnSb16WithOpl3AndMpu401) {
  SoundSetup s;
  std::string error;
  // Parses whatever default Config holds, so this test checks the default text rather than a copy
  // of it.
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
  // "windows:3.10" becomes 0x0A03: the minor number 10 in the high byte and the major number 3 in
  // the low byte.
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
  // Reparsing into the same `s` after "nospeaker" turns the speaker back on, so each parse starts
  // from defaults rather than adding to the previous result.
  ASSERT_TRUE(parse_sound_setup("none", &s, &error));
  EXPECT_FALSE(s.sb || s.opl || s.mpu);
  EXPECT_TRUE(s.speaker);
}

TEST(SoundSetting, BadSettingsAreRefusedWithTheItemNamed) {
  // Every entry must fail. They include empty text, a field too many, an unknown model, and two SB
  // items in one setting.
  const char* bad[] = {"",           "sb16:999",       "sb16:220:4",    "sb16:220:5:2", "sb16:220:5:1:4",
                       "sb99",       "opl3:38a",       "mpu:331",       "sb16,sb2",     "windows",
                       "windows:2.0", "sb16:220:5:1:5:9", "opl3:220,sb16", "sb16,mpu:228"};
  expect_refused(bad);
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
    // PAS has no base to compare, so it counts as 0. ESS reads its own settings, and the other
    // three cards read the shared codec settings.
    int a = k.card == WaveCard::Pas ? 0 : k.card == WaveCard::Ess ? s.ess.base : s.codec.base;
    int irq = k.card == WaveCard::Pas ? s.pas.irq : k.card == WaveCard::Ess ? s.ess.irq : s.codec.irq;
    int dma = k.card == WaveCard::Pas ? s.pas.dma : k.card == WaveCard::Ess ? s.ess.dma : s.codec.dma;
    EXPECT_EQ(a, k.a);
    EXPECT_EQ(irq, k.irq);
    EXPECT_EQ(dma, k.dma);
    // A card without an MPU-401 compares as port 0, matching the table's "no MPU" value.
    EXPECT_EQ(s.mpu ? s.mpu_port : 0, k.midi);
    EXPECT_EQ(s.opl, k.opl);
  }
  // Refusals for these cards, including an MPU item beside cards whose table shows no separate
  // one, and two wave cards together.
  const char* bad[] = {"pas:4",          "pas:10:2",       "ess:260",    "ess:220:11", "ess:220:5:5",
                       "wss:540",        "wss:530:5",      "wss:530:7:2", "sscape:330:530:11",
                       "sscape,mpu",     "audiotrix,mpu:300", "wss,sb16", "pas,ess",    "ess:388"};
  expect_refused(bad);
}

TEST(SoundSetting, TheSharedMemoryCardAndTheRap10WithTheirDefaultsAndFields) {
  struct Case {
    const char* text;
    WaveCard card;
    int base, irq, a, b;  // MultiSound: segment; RAP-10: the two DMA channels
  };
  const Case cases[] = {
      {"msnd", WaveCard::MultiSound, 0x290, 5, 0xD000, 0},
      {"msnd:3e0:15:e800", WaveCard::MultiSound, 0x3E0, 15, 0xE800, 0},
      {"msnd:210:7", WaveCard::MultiSound, 0x210, 7, 0xD000, 0},
      {"rap10", WaveCard::Rap10, 0x330, 7, 5, 6},
      {"rap10:220:5:6:7", WaveCard::Rap10, 0x220, 5, 6, 7},
      {"rap10:350:11:7", WaveCard::Rap10, 0x350, 11, 7, 7},  // one channel: mono
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    SoundSetup s;
    std::string error;
    ASSERT_TRUE(parse_sound_setup(k.text, &s, &error)) << error;
    EXPECT_EQ(s.card, k.card);
    // Neither card has an FM chip, and the RAP-10's MIDI port is its own.
    EXPECT_FALSE(s.opl || s.mpu || s.sb);
    // MultiSound's third number is a memory segment, while the RAP-10's third and fourth are its
    // two DMA channels.
    if (k.card == WaveCard::MultiSound) {
      EXPECT_EQ(s.msnd.base, k.base);
      EXPECT_EQ(s.msnd.irq, k.irq);
      EXPECT_EQ(s.msnd.segment, k.a);
    } else {
      EXPECT_EQ(s.rap10.base, k.base);
      EXPECT_EQ(s.rap10.irq, k.irq);
      EXPECT_EQ(s.rap10.dma, k.a);
      EXPECT_EQ(s.rap10.dma2, k.b);
    }
  }
  // Refusals including a segment other than those shown accepted, an extra field, and a second
  // card or an MPU item beside these.
  const char* bad[] = {"msnd:300",      "msnd:290:3",    "msnd:290:5:c000", "msnd:290:5:d000:1", "msnd,sb16",
                       "rap10:300",     "rap10:330:3",   "rap10:330:7:1",   "rap10:330:7:5:4",   "rap10,mpu",
                       "rap10:330:7:5:6:1", "rap10,msnd"};
  expect_refused(bad);
}

// The settings their Windows drivers keep, as the cards' installations leave
// them: in C:\WINDOWS\SYSTEM.INI, written at power-on.
TEST(SoundSetting, TheCardsSystemIniAndWindirFollowTheSetting) {
  struct Case {
    const char* sound;
    const char* section;
  };
  // RAP-10 writes DMA as its two channel digits run together ("67"), or one digit when both
  // channels are the same. The sb16 case expects no file at all.
  const Case cases[] = {{"msnd:250:11:c800", "[TAHITI.DRV]\r\nPORTADDR=250\r\nIRQNUM=11\r\nRAMADDR=C800\r\n"},
                        {"rap10:340:9:6:7", "[RAP10.DRV]\r\nPORT=340\r\nINT=9\r\nDMA=67\r\n"},
                        {"rap10:330:5:5:5", "[RAP10.DRV]\r\nPORT=330\r\nINT=5\r\nDMA=5\r\n"},
                        {"sb16", nullptr}};
  // mkdtemp fills in the XXXXXX in `folder` itself, so `folder` then names the created directory.
  char folder[] = "/tmp/sound_ini_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string c = folder;
  // Reads in binary so the CRLF line ends are compared as written; a missing file reads as an
  // empty string.
  auto ini = [&] {
    std::ifstream in(c + "/WINDOWS/SYSTEM.INI", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sound);
    // Removing WINDOWS first means any section found was written by this boot, not left over from
    // an earlier case.
    std::filesystem::remove_all(c + "/WINDOWS");
    Config cfg;
    cfg.sound = k.sound;
    cfg.drives['C'].host_dir = c;
    boot(cfg);
    // Power-on is expected to add windir=C:\WINDOWS to the environment exactly when it writes the
    // card's file.
    bool windir = std::find(config().env.begin(), config().env.end(), "windir=C:\\WINDOWS") != config().env.end();
    if (!k.section) {
      EXPECT_TRUE(sound_card_files().empty());
      EXPECT_FALSE(windir);
      EXPECT_FALSE(std::filesystem::exists(c + "/WINDOWS"));
      continue;
    }
    EXPECT_TRUE(windir);
    EXPECT_NE(ini().find(k.section), std::string::npos) << ini();
  }
  // One that is there keeps the user's lines, and the card's section follows
  // the setting, also when an earlier power-on wrote it for another setting.
  struct Kept {
    const char* sound;
    std::string before, after;
  };
  const std::string msnd = "[TAHITI.DRV]\r\nPORTADDR=250\r\nIRQNUM=11\r\nRAMADDR=C800\r\n";
  const std::string rap10 = "[RAP10.DRV]\r\nPORT=330\r\nINT=7\r\nDMA=56\r\n";
  // Cases: a file without the section gets it appended after a blank line. An existing section
  // with a lower-case header is replaced in place, dropping its extra key. An identical section
  // stays byte for byte. An indented header on LF lines is not treated as the card's section. A
  // header with trailing spaces is still replaced. An SB setting leaves the file alone.
  const Kept kept[] = {
      {"msnd:250:11:c800", "[boot]\r\nshell=mine.exe", "[boot]\r\nshell=mine.exe\r\n\r\n" + msnd},
      {"msnd:250:11:c800", "[boot]\r\n\r\n[tahiti.drv]\r\nPORTADDR=290\r\nIRQNUM=5\r\nRAMADDR=D000\r\nX=1\r\n\r\n"
                           "[386Enh]\r\ndevice=a.386\r\n",
       "[boot]\r\n\r\n" + msnd + "\r\n[386Enh]\r\ndevice=a.386\r\n"},
      {"msnd:250:11:c800", "[boot]\r\n\r\n" + msnd, "[boot]\r\n\r\n" + msnd},
      {"rap10", "[boot]\n\n [TAHITI.DRV]\nPORTADDR=290\n", "[boot]\n\n [TAHITI.DRV]\nPORTADDR=290\n\r\n" + rap10},
      {"rap10", "[RAP10.DRV]  \r\nPORT=220\r\n[boot]\r\n", rap10 + "\r\n[boot]\r\n"},
      {"sb16", "[boot]\r\n[RAP10.DRV]\r\nPORT=220\r\n", "[boot]\r\n[RAP10.DRV]\r\nPORT=220\r\n"},
  };
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.before);
    std::filesystem::create_directories(c + "/WINDOWS");
    std::ofstream(c + "/WINDOWS/SYSTEM.INI", std::ios::binary) << k.before;
    boot_with_drive_c(k.sound, c, {});
    EXPECT_EQ(ini(), k.after);
  }
  // One named by the user's own windir is left alone.
  std::filesystem::remove_all(c + "/WINDOWS");
  // With the user's windir naming another folder, C:\WINDOWS must not be created.
  boot_with_drive_c("msnd", c, {"windir=C:\\WIN95"});
  EXPECT_FALSE(std::filesystem::exists(c + "/WINDOWS"));
  std::filesystem::remove_all(c);
  // Restores the default machine so later tests do not run with C: pointing at the removed folder.
  boot(Config{});
}

// Something other than a file or a folder where the card's file or its
// folder goes: power-on neither waits on it nor replaces it.
TEST(SoundSetting, ANonFileWhereTheCardsSystemIniGoesIsLeftAsItIs) {
  char folder[] = "/tmp/sound_ini_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string c = folder;
  int kinds = 0;
  // First the file's own place holds the odd entry, then its folder's place does.
  for (const char* where : {"WINDOWS/SYSTEM.INI", "WINDOWS"}) {
    for (const testing::NonFileKind& k : testing::non_file_kinds()) {
      SCOPED_TRACE(std::string(where) + ": " + k.name);
      std::filesystem::remove_all(c + "/WINDOWS");
      std::filesystem::remove_all(c + "/T");
      std::filesystem::create_directories(c + "/T");
      // When the entry stands in for SYSTEM.INI, its WINDOWS folder must exist before the entry
      // can be made inside it.
      if (std::string(where) != "WINDOWS") std::filesystem::create_directories(c + "/WINDOWS");
      const std::string path = c + "/" + where;
      // Kinds this host cannot make are skipped and not counted.
      if (!testing::make_non_file(k.kind, path, c + "/T")) continue;
      ++kinds;
      const std::string made = testing::entry_kind(path);
      {
        // The guard lives in its own block so it covers only the boot, not the checks that follow.
        testing::NoWaitIn guard(std::string("power-on beside ") + k.name + " at " + where);
        boot_with_drive_c("msnd", c, {});
      }
      EXPECT_EQ(testing::entry_kind(path), made);
      // Nothing else was left in the drive, nor beside the entry.
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::recursive_directory_iterator(c))
        left.push_back(e.path().lexically_relative(c).string());
      std::sort(left.begin(), left.end());
      std::vector<std::string> were = {"T", "WINDOWS"};
      if (std::string(where) != "WINDOWS") were.push_back("WINDOWS/SYSTEM.INI");
      // A link to a pipe leaves its target in T; it is inserted so the sorted listing reads T,
      // T/PIPE.TGT, WINDOWS.
      if (k.kind == testing::NonFile::kLinkToPipe) were.insert(were.begin() + 1, "T/PIPE.TGT");
      EXPECT_EQ(left, were);
    }
  }
  // At least eight kinds must actually have been made, so the test cannot pass by skipping them
  // all.
  EXPECT_GE(kinds, 8);
  std::filesystem::remove_all(c);
  boot(Config{});
}

}  // namespace
}  // namespace pc
