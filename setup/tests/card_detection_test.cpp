// The readers of the card makers' files and of system.ini, and the directory
// test, on a PC whose drives are temporary folders.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kits/crt.h"
#include "platform/services/bios_keyboard.h"
#include "platform/services/tests/dos_fixture.h"
#include "setup/card_detection.h"
#include "setup/settings_files.h"
#include "platform/machine/tests/bounded_waits.h"
#include "textui/text_window.h"

namespace setup {
namespace {

// Runs each test on the DOS fixture, where c and r are the host folders behind drives C and R, so
// put() can write files that the readers open as C: paths.
class CardDetectionTest : public pc::testing::DosFixture {
 protected:
  // Holds the lines a reader composes; a test clears it before each call because the readers
  // append to it.
  char text[CONFIG_TEXT_SIZE] = "";

  void configure(pc::Config& cfg) override {
    // windir points at the folder that put() fills with SYSTEM.INI, and ISP16 at the folder
    // holding ISP16.CFG.
    cfg.env = {"windir=C:\\WINDOWS", "ISP16=C:\\ISP16"};
  }
  void SetUp() override {
    DosFixture::SetUp();
    pc::testing::bound_every_wait();  // a message box nobody answers fails the test
    // Message boxes need a drawn text screen to appear on.
    textui::text_screen = textui::TEXT_MEMORY;
    textui::draw_desktop("Test");
    std::filesystem::create_directories(c + "/WINDOWS");
    std::filesystem::create_directories(r + "/SUB");
    windows_running = 0;
  }
  // Binary mode keeps each "\r\n" exactly as given, and missing parent folders are created first.
  void put(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(c + "/" + path).parent_path());
    std::ofstream(c + "/" + path, std::ios::binary) << bytes;
  }
  // Queues an Enter keystroke before a call, so a message box shown during that call is answered.
  static void press_enter_ahead() { pc::bios_store_key(0x1C0D); }
};

// strip_line drops a ';' comment, the blanks and the line end, then uppercases what is left.
// append_hex writes uppercase hex of at least three digits (0x30 gives "030") and keeps only the
// low four (0x12345 gives "2345").
TEST_F(CardDetectionTest, StripLineAndAppendHex) {
  const std::pair<const char*, const char*> lines[] = {
      {"Port = 220 ; comment", "PORT=220"}, {"\tdma=5\r\n", "DMA=5"}, {"; all comment", ""}, {"[Rap10.drv]", "[RAP10.DRV]"}};
  for (const auto& [in, want] : lines) {
    char buf[64];
    std::strcpy(buf, in);
    strip_line(buf);
    EXPECT_STREQ(buf, want) << in;
  }
  const std::pair<int, const char*> hex[] = {{0x220, "220"}, {0x30, "030"}, {0x1234, "1234"}, {0xE80, "E80"}, {0x12345, "2345"}};
  for (const auto& [value, want] : hex) {
    char buf[16] = "x";
    append_hex(buf, sizeof buf, value);
    EXPECT_EQ(std::string(buf), std::string("x") + want) << value;
  }
  // With a 6-byte buffer only five characters fit before the terminator, so "ab" plus "cdefgh"
  // becomes "abcde".
  char small[6] = "ab";
  append_text(small, sizeof small, "cdefgh");  // cut, never past the buffer
  EXPECT_STREQ(small, "abcde");
}

TEST_F(CardDetectionTest, ReadIniNumber) {
  // [boot] also holds PORTADDR, so a match has to respect the section, and the 300-character line
  // checks that a long line is handled.
  put("WINDOWS/SYSTEM.INI", "[boot]\r\nPORTADDR=111\r\n" + std::string(300, 'x') +
                                "\r\n[TAHITI.DRV]\r\nPortAddr = 290 ; card\r\nHexed=0x290\r\nIrqNum=-5\r\n"
                                "[next]\r\nRAMADDR=D000\r\n");
  struct Case {
    const char* section;
    const char* key;
    int hex;
    int result;
    int32_t value;
  };
  // With hex set, "290" reads as 0x290 and "0x290" stops at the x (value 0, result 1). RAMADDR
  // sits under [next], so it is not found. "[BOOT]" matches "[boot]" because lines are uppercased.
  const Case cases[] = {{"[TAHITI.DRV]", "PORTADDR", 1, 1, 0x290}, {"[TAHITI.DRV]", "PORTADDR", 0, 1, 290},
                        {"[TAHITI.DRV]", "HEXED", 1, 1, 0},        {"[TAHITI.DRV]", "IRQNUM", 0, 1, -5},
                        {"[TAHITI.DRV]", "RAMADDR", 1, 0, 77},     {"[NOPE]", "PORTADDR", 1, 0, 77},
                        {"[BOOT]", "PORTADDR", 0, 1, 111}};
  for (const Case& k : cases) {
    // 77 is a sentinel that shows a failed lookup leaves the caller's value untouched.
    int32_t v = 77;
    EXPECT_EQ(read_ini_number("C:\\WINDOWS\\SYSTEM.INI", k.section, k.key, k.hex, &v), k.result) << k.key;
    EXPECT_EQ(v, k.value) << k.section << " " << k.key;
  }
  int32_t v = 0;
  EXPECT_EQ(read_ini_number("C:\\NONE.INI", "[A]", "B", 0, &v), 0);
}

// A card's settings file is read to its 4,096th line at most (Windows reads
// no more than 64 KiB of one): a key on that line is taken, one on the next
// is not, so a file of endless lines costs no more.
TEST_F(CardDetectionTest, EachSettingsFileIsReadNoFurtherThanItsFourThousandAndNinetySixthLine) {
  auto lines = [](int n, const std::string& line) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
  };
  for (int last : {4096, 4097}) {
    SCOPED_TRACE(last);
    const bool taken = last == 4096;
    put("WINDOWS/SYSTEM.INI", "[S]\n" + lines(last - 2, "X=1\n") + "K=5\n");
    int32_t v = 77;
    EXPECT_EQ(read_ini_number("C:\\WINDOWS\\SYSTEM.INI", "[S]", "K", 0, &v), taken ? 1 : 0);
    EXPECT_EQ(v, taken ? 5 : 77);

    // codecsel falls on line last. The result is 1 both times, so only the port shows whether that
    // line was read.
    put("TRX/trxpro.ini", lines(last - 1, "; a comment\n") + "codecsel=2\n");
    int32_t port = -1, dma = -1, irq = -1, midi = -1;
    EXPECT_EQ(read_audiotrix_ini("C:\\TRX\\", &port, &dma, &irq, &midi), 1);
    EXPECT_EQ(port, taken ? 0xE80 : -1);

    // The six key lines end on line last. SBIRQ, one line earlier, is read in both runs, while
    // SBEnable is read only within the limit.
    put("SS/SNDSCAPE.INI",
        lines(last - 6, "; a comment\n") + "Product=Elite\nPort=380\nDMA=3\nIRQ=9\nSBIRQ=7\nSBEnable=true\n");
    int32_t sb_irq = 0, sb_enable = 0, sound_fx = 0;
    port = dma = 0;
    read_soundscape_ini("C:\\SS", &dma, &sb_irq, &port, &sb_enable, &sound_fx);
    EXPECT_EQ(sb_irq, 7);
    EXPECT_EQ(sb_enable, taken ? 1 : 0);
  }
}

// directory_exists must leave the current drive (3, which is C) and each drive's own directory as
// they were, whether the path exists, lacks a drive, is empty or names a missing drive.
TEST_F(CardDetectionTest, DirectoryExistsLeavesEveryDrivesDirectoryAsItWas) {
  ASSERT_EQ(crt::chdir("R:\\SUB"), 0);
  const std::pair<const char*, int> cases[] = {{"c:\\windows\\", 1}, {"C:\\WINDOWS", 1}, {"\\windows", 0},
                                               {"", 0},              {"C:\\NOPE", 0},    {"C:\\", 1},
                                               {"C:", 1},            {"Q:\\X", 0},       {"R:\\SUB", 1}};
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(directory_exists(path), want) << path;
    EXPECT_EQ(crt::_getdrive(), 3) << path;
    char here[80];
    EXPECT_STREQ(crt::getcwd(here, sizeof here), "C:\\") << path;
    ASSERT_EQ(crt::chdir("R:\\SUB"), 0);  // drive R keeps its own
    unsigned total = 0;
    // Drive 18 is R. The test switches to it to read R's directory, then back to C.
    crt::_dos_setdrive(18, &total);
    EXPECT_STREQ(crt::getcwd(here, sizeof here), "R:\\SUB") << path;
    crt::_dos_setdrive(3, &total);
  }
}

TEST_F(CardDetectionTest, WindowsDriverSectionsComposeTheirLines) {
  struct Case {
    const char* ini;
    int (*reader)(char*);
    int result;
    const char* lines;
  };
  // A two-digit RAP10 DMA splits into dma and dma1, while a single digit repeats in dma1. Without
  // INT nothing is written. Tahiti adds fixed bitmode and extrawaitstates lines, and an empty
  // system.ini yields 0.
  const Case cases[] = {
      {"[RAP10.DRV]\nPORT=330\nINT=7\nDMA=56\n", read_rap10_settings, 1, "mpuio=330\ndma=5\ndma1=6\nirq=7\n"},
      {"[RAP10.DRV]\nPORT=330\nINT=7\nDMA=5\n", read_rap10_settings, 1, "mpuio=330\ndma=5\ndma1=5\nirq=7\n"},
      {"[RAP10.DRV]\nPORT=330\nDMA=5\n", read_rap10_settings, 0, ""},
      {"[TAHITI.DRV]\nPORTADDR=290\nIRQNUM=12\nRAMADDR=D000\n", read_tahiti_settings, 1,
       "io=290\nram=D000\nirq=12\nbitmode=16\nextrawaitstates=0\n"},
      {"[SNDSYS.DRV]\nIOAddress=530\nInterrupt=11\nDMADAC=1\n", read_sndsys_settings, 1, "wss_io=530\ndma=1\nirq=11\n"},
      {"", read_sndsys_settings, 0, ""},
  };
  for (const Case& k : cases) {
    put("WINDOWS/SYSTEM.INI", k.ini);
    text[0] = 0;
    EXPECT_EQ(k.reader(text), k.result) << k.ini;
    EXPECT_STREQ(text, k.lines) << k.ini;
  }
}

TEST_F(CardDetectionTest, WithoutSystemIniTheFolderIsAskedForAndEscGivesUp) {
  // With the WINDOWS folder gone, a queued Enter answers the not-found message and Esc (0x011B)
  // abandons the folder prompt. Both keys must be consumed.
  std::filesystem::remove_all(c + "/WINDOWS");
  // system.ini not found (a key for the message), then Esc in the prompt.
  press_enter_ahead();
  pc::bios_store_key(0x011B);
  char path[80];
  EXPECT_EQ(locate_system_ini(path, sizeof path), 0);
  EXPECT_FALSE(pc::bios_key_available());
}

TEST_F(CardDetectionTest, Isp16ConfigurationInBothModes) {
  // MODE=0 composes a BLASTER line from [DAC], and MODE=1 composes codec lines from [CODEC].
  // Without DRQ2 or [COMMON] nothing is written, and the result is 1 exactly when lines were
  // written.
  const std::pair<const char*, const char*> cases[] = {
      {"[COMMON]\nMODE=0\n[DAC]\nPORT1=220\nIRQ1=5\nDRQ1=1\n", "sbemul=1\nblaster=A220 I5 D1 T4\n"},
      {"[COMMON]\nMODE=1\n[CODEC]\nPORT2=E80\nIRQ2=10\nDRQ2=0\n", "wss_io=E80\ndma=0\nirq=10\n"},
      {"[COMMON]\nMODE=1\n[CODEC]\nPORT2=E80\nIRQ2=10\n", ""},
      {"[DAC]\nPORT1=220\n", ""}};
  for (const auto& [cfg, want] : cases) {
    put("ISP16/ISP16.CFG", cfg);
    text[0] = 0;
    EXPECT_EQ(read_isp16_cfg(text), *want ? 1 : 0) << cfg;
    EXPECT_STREQ(text, want) << cfg;
  }
}

TEST_F(CardDetectionTest, AudioTrixIni) {
  struct Case {
    const char* ini;
    int result;
    int32_t port, dma, irq, midi;
  };
  // codecsel 0 to 3 picks 0x530, 0x604, 0xE80 or 0xF40; codecirqsel 1 to 4 picks IRQ 7, 9, 10 or
  // 11; codecdmasel 1 to 3 picks DMA 0, 1 or 3; mpu401addr 1 picks 0x370. Otherwise dma 3, irq 9
  // and midi 0x330 are written, while port stays -1.
  const Case cases[] = {
      {"codecsel =2\ncodecirqsel=4\ncodecdmasel=1\nmpu401addr=1\n", 1, 0xE80, 0, 11, 0x370},
      {"CodecSel=2x\n", 1, 0xE80, 3, 9, 0x330},
      {"codecsel=9\ncodecirqsel=7\n", 1, -1, 3, 9, 0x330},  // past the tables: left alone
      {"codecirqsel=0\n", 0, -1, 3, 9, 0x330},
      // Every entry of the three tables; a second line overrides the first,
      // so an entry equal to the default is told from no entry at all.
      {"codecsel=0\ncodecirqsel=1\ncodecdmasel=1\n", 1, 0x530, 0, 7, 0x330},
      {"codecsel=1\ncodecirqsel=1\ncodecirqsel=2\ncodecdmasel=2\n", 1, 0x604, 1, 9, 0x330},
      {"codecsel=2\ncodecirqsel=3\ncodecdmasel=1\ncodecdmasel=3\n", 1, 0xE80, 3, 10, 0x330},
      {"codecsel=3\ncodecirqsel=4\nmpu401addr=0\n", 1, 0xF40, 3, 11, 0x330},
      {"codecdmasel=0\n", 0, -1, 3, 9, 0x330},
  };
  for (const Case& k : cases) {
    put("TRX/trxpro.ini", k.ini);
    int32_t port = -1, dma = -1, irq = -1, midi = -1;
    press_enter_ahead();  // for the refusal's message
    EXPECT_EQ(read_audiotrix_ini("C:\\TRX\\", &port, &dma, &irq, &midi), k.result) << k.ini;
    EXPECT_EQ(port, k.port) << k.ini;
    EXPECT_EQ(dma, k.dma) << k.ini;
    EXPECT_EQ(irq, k.irq) << k.ini;
    EXPECT_EQ(midi, k.midi) << k.ini;
    // Drains any Enter the case left unused, so it cannot answer a message in the next case.
    while (pc::bios_read_key()) {
    }
  }
  int32_t v = -1;
  // A null folder and a missing file both return 0 and write nothing.
  EXPECT_EQ(read_audiotrix_ini(nullptr, &v, &v, &v, &v), 0);
  EXPECT_EQ(read_audiotrix_ini("C:\\NONE\\", &v, &v, &v, &v), 0);
  EXPECT_EQ(v, -1);
}

TEST_F(CardDetectionTest, SoundscapeIni) {
  struct Case {
    std::string ini;
    int32_t dma, sb_irq, port, sb_enable, sound_fx;
  };
  // With Product SoundFX, both sb_enable and sound_fx come out 1 despite SBEnable=False, and
  // SBIRQ=2 comes out as 9. The overlong Product line yields nothing.
  const Case cases[] = {
      {"[Ensoniq]\nProduct=SoundFX\nPort=330\nDMA=1\nIRQ=9\nSBIRQ=2\nSBEnable=False\n", 1, 9, 0x330, 1, 1},
      {"; comment\n[Ensoniq]\nProduct=Elite\nPort=380\nDMA=3\nIRQ=9\nSBIRQ=7\nSBEnable=false\n", 3, 7, 0x380, 0, 0},
      {"Product=Elite\nPort=380\nDMA=3\nSBIRQ=7\n", 3, 0, 0x380, 0, 0},  // no IRQ key: the rest is not read
      {"Port=330\n", 0, 0, 0, 0, 0},  // no Product: nothing
      {"Product=" + std::string(200, 'S') + "\nPort 330\n", 0, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    put("SS/SNDSCAPE.INI", k.ini);
    int32_t dma = 0, sb_irq = 0, port = 0, sb_enable = 0, sound_fx = 0;
    read_soundscape_ini("C:\\SS", &dma, &sb_irq, &port, &sb_enable, &sound_fx);
    EXPECT_EQ(dma, k.dma) << k.ini;
    EXPECT_EQ(sb_irq, k.sb_irq) << k.ini;
    EXPECT_EQ(port, k.port) << k.ini;
    EXPECT_EQ(sb_enable, k.sb_enable) << k.ini;
    EXPECT_EQ(sound_fx, k.sound_fx) << k.ini;
  }
  // A missing file: a message, and the caller's values stay.
  press_enter_ahead();
  int32_t dma = 4;
  // Every output aliases dma, so a write to any of them would show in the check.
  read_soundscape_ini("C:\\NONE", &dma, &dma, &dma, &dma, &dma);
  EXPECT_EQ(dma, 4);
  EXPECT_FALSE(pc::bios_key_available());
}

}  // namespace
}  // namespace setup
