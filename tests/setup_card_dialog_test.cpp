// setup's sound card dialog end to end: each card's questions answered by
// script, with what the virtual PC's hardware, variables and files offer, and
// the configuration the dialog wrote to temp.cfg before restarting the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tools/formats/lid_writer.h"
#include "tools/setup/setup_texts.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// "Down*3 Return" as script lines, one key every 0.15 s; "=TEXT" waits for a
// text, "'TEXT" types it, "#NAME" takes a screenshot.
std::string steps(const std::string& words) {
  std::istringstream in(words);
  std::string word, out;
  while (in >> word) {
    if (word[0] == '=') {
      std::string text = word.substr(1);
      std::replace(text.begin(), text.end(), '_', ' ');
      out += "wait-text \"" + text + "\" 10\n";
    } else if (word[0] == '\'') {
      out += "after 0.15 type \"" + word.substr(1) + "\"\n";
    } else if (word[0] == '#') {
      out += "screenshot " + word.substr(1) + "\n";
    } else {
      int times = 1;
      if (size_t star = word.find('*'); star != std::string::npos) {
        times = std::stoi(word.substr(star + 1));
        word.resize(star);
      }
      for (int i = 0; i < times; ++i) out += "after 0.15 key " + word + "\n";
    }
  }
  return out;
}

struct DialogCase {
  const char* name;
  const char* sound;
  std::vector<std::string> env;
  std::map<std::string, std::string> files;  // under drive C:
  const char* keys;  // from the device menu on (none preselected)
  const char* temp_cfg;  // nullptr: the dialog was left, nothing written
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

std::string temp_cfg_of(const DialogCase& c) { return c.temp_cfg ? c.temp_cfg : "<missing>"; }

class SetupCardDialog : public ::testing::TestWithParam<DialogCase> {
 protected:
  TempDir game;

  void SetUp() override {
    std::string data = sample_dir("setup");
    for (const char* name : {"SETUP.LID", "VANTLE.EXE"}) fs::copy_file(data + "/" + name, game / name);
  }

  ProgramResult run(const DialogCase& c, const std::string& language_keys = "Return",
                    const std::string& main_menu = "Main_menu") {
    for (const auto& [path, bytes] : c.files) {
      fs::create_directories(fs::path(game / path).parent_path());
      write_file(game / path, bytes);
    }
    write_file(game / "script.txt", "at 0.5 key " + language_keys + "\n" + steps("=" + main_menu + " Return") +
                                         steps(c.keys) + "after 1 quit\n");
    std::vector<std::string> args = {"--headless", "--sound", c.sound, "--drive", "C=" + game.path(), "--script",
                                     game / "script.txt", "--trace", game / "trace.txt", "--time-limit", "120"};
    for (const std::string& e : c.env) args.insert(args.end(), {"--env", e});
    return run_program("setup", args, game.path());
  }
  std::string temp_cfg() {
    std::string p = find_file_nocase(game.path(), "temp.cfg");
    if (p.empty()) return "<missing>";
    std::string s = read_file(p);
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
  }
  // Row y of a .bin screenshot, in code page 437, and one cell's attribute.
  std::string row(const std::string& shot, int y) {
    std::string bin = read_file(game / shot), out;
    for (int x = 0; x < 80; ++x) out += bin.at(24 + 2 * size_t(y * 80 + x));
    return out;
  }
  int attr(const std::string& shot, int x, int y) {
    return uint8_t(read_file(game / shot).at(25 + 2 * size_t(y * 80 + x)));
  }
};

TEST_P(SetupCardDialog, ComposesTheCardsLines) {
  const DialogCase& c = GetParam();
  ProgramResult r = run(c);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(temp_cfg(), temp_cfg_of(c));
}

const std::string kDefault = "fmspeed=128\n16bit=1\nmidi=none\nwave=none\n";
const std::string kSystemIni =
    "[boot]\r\nshell=progman.exe\r\n\r\n[RAP10.DRV]\r\nPort=330\r\nInt = 7 ; the card's own\r\nDMA=56\r\n"
    "[SNDSYS.DRV]\r\nIOAddress=E80\r\nInterrupt=11\r\nDMADAC=0\r\n";

// The device menu starts at none (no settings yet); Up*n moves n items up.
INSTANTIATE_TEST_SUITE_P(
    Cards, SetupCardDialog,
    ::testing::Values(
        // None asks nothing more: the main menu comes back at once.
        DialogCase{"None", "none", {}, {}, "Return =Main_menu", "fmspeed=128\n16bit=1\nmidi=none\nwave=none\n"},
        DialogCase{"Mpu401WithNoWaveDevice", "mpu:330", {}, {},
                   "Up*10 Return =Digital_audio_device Up Return =MPU-401_port Down*3 Return",
                   "mpuio=330\nfmspeed=128\n16bit=1\nmidi=mpu401\nwave=none\n"},
        DialogCase{"Pas16AsksOnlyTheOption", "pas", {}, {}, "Down*2 Return =Sound_option Return",
                   "fmspeed=16\n16bit=1\nmidi=pas16\nwave=pas16\n"},
        // Esc in the DMA question and the same answers again: the fragment once;
        // I10 preselects IRQ 10, not IRQ 1.
        DialogCase{"BlasterEscInDmaAndIrq10", "sb16:220:10:1:5", {}, {},
                   "Down Return =Sound_option Return =Model Return Return =DMA Escape Return Return Return Return",
                   "blaster=A220 D1 H5 I10 T6\nawe=0\nfmspeed=128\n16bit=1\nmidi=blaster\nwave=blaster\n"},
        // A folder without its MIDI set-up file is refused; the right one is taken.
        DialogCase{"GravisChecksTheFolder", "none", {"ULTRASND=240,3,3,11,7", "ULTRADIR=C:\\NOPE"},
                   {{"ULTRASND/MIDI/ULTRAMID.INI", "[ultramid]\r\n"}},
                   "Up*9 Return =Sound_option Return Return Return Return =UltraSound_folder: Return "
                   "=Folder_or_ultramid.ini_missing Return Backspace*7 'c:\\ultrasnd Return",
                   "ultrasnd=240,3,3,11,7\nultradir=c:\\ultrasnd\nultramid=-c-l-m110\nfmspeed=128\n16bit=1\n"
                   "midi=gravis\nwave=gravis\n"},
        // Found by its detection, the ESS needs no DMA or IRQ question.
        DialogCase{"EssFoundSkipsDmaAndIrq", "ess:220:5:1", {}, {}, "Up Return =Sound_option Return Return",
                   "blaster=A220 D1 I5 T4\nfmspeed=128\n16bit=1\nmidi=ess\nwave=ess\n"},
        // No Windows driver, and Esc at the Windows folder: the questions; going
        // back from DMA asks for the port again and writes it again.
        DialogCase{"WssAskedWithoutWindows", "wss:530:7:1", {}, {},
                   "Up*8 Return =Sound_option Return =Windows_folder: Escape =Codec_port Return Escape "
                   "=Windows_folder: Escape =Codec_port Return Return Return",
                   "wss_io=530\nwss_io=530\ndma=1\nirq=7\nfmspeed=128\n16bit=1\nmidi=wss\nwave=wss\n"},
        DialogCase{"WssFromSystemIni", "none", {"windir=C:\\WINDOWS"}, {{"WINDOWS/SYSTEM.INI", kSystemIni}},
                   "Up*8 Return =Sound_option Return",
                   "wss_io=E80\ndma=0\nirq=11\nfmspeed=128\n16bit=1\nmidi=wss\nwave=wss\n"},
        DialogCase{"SoundscapeFromItsIni", "sscape:330:530:5:1", {"SNDSCAPE=C:\\SNDSCAPE"},
                   {{"SNDSCAPE/SNDSCAPE.INI",
                     "[Ensoniq]\r\nProduct=SoundFX\r\nPort=330\r\nWavePort=534\r\nDMA=1\r\nIRQ=9\r\n"
                     "SBIRQ=5\r\nSBEnable=true\r\n"}},
                   "Up*5 Return =Sound_option Return =MIDI_port Return Return Return Return Return Return Return",
                   "mpuio=330\nwss_io=530\ndma=1\nirq=5\nmpuinirq=5\nsbemul=1\noldirqs=1\nfmspeed=128\n16bit=1\n"
                   "midi=soundscape\nwave=soundscape\n"},
        DialogCase{"Rap10FromSystemIni", "none", {"windir=C:\\WINDOWS"}, {{"WINDOWS/SYSTEM.INI", kSystemIni}},
                   "Up*4 Return =Sound_option Return",
                   "mpuio=330\ndma=5\ndma1=6\nirq=7\nfmspeed=128\n16bit=1\nmidi=rap10\nwave=rap10\n"},
        DialogCase{"Rap10Asked", "none", {}, {}, "Up*4 Return =Sound_option Return =Windows_folder: Escape Return Return Return",
                   "mpuio=220\ndma=5\ndma1=6\nirq=5 \nfmspeed=128\n16bit=1\nmidi=rap10\nwave=rap10\n"},
        DialogCase{"MontereyAsked", "none", {}, {},
                   "Up*3 Return =Sound_option Return =Windows_folder: Escape Return Return Escape Escape Return Down "
                   "Return Return",
                   "io=210\nram=B000\nio=210\nram=C800\nirq=5\nfmspeed=128\n16bit=1\nmidi=monterey\nwave=monterey\n"},
        DialogCase{"Isp16FromItsFile", "none", {"ISP16=C:\\ISP16"},
                   {{"ISP16/ISP16.CFG", "[COMMON]\r\nMODE=0\r\n[DAC]\r\nPORT1=220\r\nIRQ1=5\r\nDRQ1=1\r\n"}},
                   "Up*2 Return =Sound_option Return",
                   "sbemul=1\nblaster=A220 I5 D1 T4\nfmspeed=128\n16bit=1\nmidi=isp16\nwave=isp16\n"},
        DialogCase{"Isp16AskedInCodecMode", "none", {}, {},
                   "Up*2 Return =Sound_option Return =Card_mode Down Return Down*2 Return Return Down*3 Return",
                   "wss_io=e80\ndma=0\nirq=11\nfmspeed=128\n16bit=1\nmidi=isp16\nwave=isp16\n"},
        // Left without a configuration: the old one stays and nothing is written.
        DialogCase{"Isp16WithoutFileLeft", "none", {}, {},
                   "Up*2 Return =Sound_option Return =Card_mode Escape =ISP16_not_set_up Return =Sound_device Escape "
                   "=Main_menu",
                   nullptr},
        DialogCase{"SoundscapeNotAnswering", "none", {}, {},
                   "Up*5 Return =Sound_option Return =MIDI_port Down*3 Return =Soundscape_does_not_answer Return "
                   "=Sound_device Escape =Main_menu",
                   nullptr}),
    [](const ::testing::TestParamInfo<DialogCase>& i) { return std::string(i.param.name); });

class SetupCardDialogScreens : public SetupCardDialog {};

TEST_F(SetupCardDialogScreens, TheSoundscapeProbeWritesF5AtTheMidiPortPlusFour) {
  DialogCase c{"", "none", {}, {}, "Up*5 Return =Sound_option Return =MIDI_port Down*3 Return =Soundscape_does_not_answer #box.bin Return =Sound_device Escape", nullptr};
  ProgramResult r = run(c);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(read_file(game / "trace.txt").find("out 0334 F5"), std::string::npos);
}

TEST_F(SetupCardDialogScreens, UnderWindowsAWarningComesFirst) {
  DialogCase c{"", "windows:3.10", {}, {}, "=Windows_is_running. #warning.bin Return =Sound_device Return", nullptr};
  ProgramResult r = run(c);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(row("warning.bin", 5).find(" Notice "), std::string::npos);  // 80 x 15, centred: rows 5 to 19
  EXPECT_EQ(row("warning.bin", 19).substr(0, 1), "\xC8");
  EXPECT_EQ(row("warning.bin", 6).substr(1, 19), "Windows is running.");
  EXPECT_EQ(attr("warning.bin", 1, 6), 0x47);  // alert colours
  EXPECT_NE(row("warning.bin", 18).find(tools::to_cp437(tools::setup_text(1, 91))), std::string::npos);
  EXPECT_EQ(temp_cfg(), kDefault);
}

TEST_F(SetupCardDialogScreens, TheMontereysHelpShowsDuringItsMemoryAndIrqQuestions) {
  DialogCase c{"", "none", {}, {}, "Up*3 Return =Sound_option Return =Windows_folder: Escape #port.bin Return #ram.bin Return #irq.bin Return", nullptr};
  ProgramResult r = run(c);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string help = tools::to_cp437(tools::setup_text(1, 257));
  EXPECT_EQ(row("port.bin", 22).find(help), std::string::npos);
  EXPECT_EQ(row("ram.bin", 22).substr(2, 1 + help.size()), " " + help);
  EXPECT_EQ(row("irq.bin", 22).substr(3, help.size()), help);
  EXPECT_NE(row("irq.bin", 21).find(" " + tools::to_cp437(tools::setup_text(1, 12)) + " "), std::string::npos);
}

// The library restarts on the dialog's choice. A card that is not there: its
// message, and the old settings (none here) come back, so saving keeps none.
// A card that starts without its effect list: its message and none too.
TEST_F(SetupCardDialogScreens, ARestartThatFailsLeavesTheSettingsAtNone) {
  struct Case {
    const char* sound;
    int message;
  };
  for (const Case& k : {Case{"none", 164}, Case{"pas", 165}}) {
    std::string message = tools::setup_text(1, k.message);
    std::replace(message.begin(), message.end(), ' ', '_');
    DialogCase c{"", k.sound, {}, {}, nullptr, nullptr};
    std::string keys = "Down*2 Return =Sound_option Return =" + message + " #box.bin Return =Main_menu Down*5 Return";
    c.keys = keys.c_str();
    ProgramResult r = run(c);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string screen;
    for (int y = 0; y < 25; ++y) screen += row("box.bin", y) + "\n";
    EXPECT_NE(screen.find(tools::to_cp437(tools::setup_text(1, k.message))), std::string::npos) << screen;
    std::string sdrive = read_file(find_file_nocase(game.path(), "sdrive.cfg"));
    sdrive.erase(std::remove(sdrive.begin(), sdrive.end(), '\r'), sdrive.end());
    EXPECT_EQ(sdrive, kDefault) << k.sound;
    fs::remove(find_file_nocase(game.path(), "sdrive.cfg"));
  }
}

// The port menus keep the chosen port as a number too, which param.cfg
// saves once the library has started on it: the Sound Blaster's 230
// preselected from BLASTER, the MPU-401's fourth item.
TEST_F(SetupCardDialogScreens, TheChosenPortIsSavedAsItsNumber) {
  fs::copy(sample_dir("setup") + "/SOUND", game / "SOUND", fs::copy_options::recursive);
  struct Case {
    const char* sound;
    const char* keys;
    size_t at;  // in param.cfg
    uint32_t port;
  };
  for (const Case& k :
       {Case{"sb16:230:5:1:5,opl3:388",
             "Down Return =Sound_option Return =Model Return Return =DMA Return Return Return", 0x24, 0x230},
        Case{"mpu:330", "Up*10 Return =Digital_audio_device Up Return =MPU-401_port Down*3 Return", 0x28, 0x330}}) {
    SCOPED_TRACE(k.sound);
    std::string keys = std::string(k.keys) + " =Main_menu Down*5 Return";
    DialogCase c{"", k.sound, {}, {}, keys.c_str(), nullptr};
    ProgramResult r = run(c);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string saved = find_file_nocase(game.path(), "param.cfg");
    ASSERT_FALSE(saved.empty());
    const std::string param = read_file(saved);
    ASSERT_EQ(param.size(), 572u);
    uint32_t port = 0;
    for (int i = 3; i >= 0; --i) port = port << 8 | uint8_t(param[k.at + size_t(i)]);
    EXPECT_EQ(port, k.port);
    fs::remove(saved);
  }
}

// The sound test without the effect list and without its two files: each
// has its message and the test goes on.
TEST_F(SetupCardDialogScreens, TheSoundTestGoesOnWithoutItsFiles) {
  write_file(game / "sdrive.cfg", "fmspeed=16\r\n16bit=1\r\nmidi=pas16\r\nwave=pas16\r\n");
  // param.cfg saying a card is set up (sound state 'A'), keyboard control.
  std::string param(572, '\0');
  param[0x00] = 1, param[0x01] = 1;
  const char keys[] = {0x48, 0x50, 0x4B, 0x4D, 0x38, 0x1D};
  for (int i = 0; i < 6; ++i) param[size_t(0x02 + i)] = keys[i];
  for (int i = 0x08; i < 0x18; ++i) param[size_t(i)] = '\xFF';
  param[0x18] = 'A';
  for (int i = 0x1C; i < 0x34; ++i) param[size_t(i)] = '\xFF';
  param[0x48] = 1, param[0x4C] = 0x2A;
  write_file(game / "param.cfg", param);
  DialogCase c{"", "pas", {}, {},
               "=Sound_effects_not_loaded #effects.bin Return =Play_WAV Down Return "
               "=WAV_file_not_loaded #wav.bin Return =Play_WAV Up Return =MIDI_file_not_loaded #mid.bin Return "
               "=Play_WAV Down*2 Return =Main_menu",
               nullptr};
  ProgramResult r = run(c, "Return", "Main_menu Down*3");  // the sound test
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (auto [shot, slot] : {std::pair{"effects.bin", 165}, {"wav.bin", 156}, {"mid.bin", 160}}) {
    std::string screen;
    for (int y = 0; y < 25; ++y) screen += row(shot, y) + "\n";
    EXPECT_NE(screen.find(tools::to_cp437(tools::setup_text(1, slot))), std::string::npos) << shot << screen;
  }
}

TEST_F(SetupCardDialogScreens, AFrenchRunShowsTheDialogInFrench) {
  DialogCase c{"", "none", {}, {}, "#devices.bin Down Return =Option_son #option.bin Return", nullptr};
  ProgramResult r = run(c, "Down\nafter 0.2 key Return", "Menu_principal");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string screen;
  for (int y = 0; y < 25; ++y) screen += row("devices.bin", y) + "\n";
  for (int slot : {201, 97, 99, 109})
    EXPECT_NE(screen.find(tools::to_cp437(tools::setup_text(2, slot))), std::string::npos) << slot;
  std::string option;
  for (int y = 0; y < 25; ++y) option += row("option.bin", y) + "\n";
  EXPECT_NE(option.find(tools::to_cp437(tools::setup_text(2, 293))), std::string::npos);
}

}  // namespace
