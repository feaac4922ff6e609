// Reading sdrive.cfg into SoundDriverConfig and choosing the back ends by card name.
#include "sounddrv/config_reader.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/kits/file_replace.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/tests/sound_fixture.h"

namespace sounddrv::testing {
namespace {

// The file is written under its upper-case name and read as "sdrive.cfg", so the lookup must not
// depend on case.
class ConfigReader : public SoundLibraryTest {
 protected:
  int read(const std::string& lines) {
    write_config("SDRIVE.CFG", lines);
    return read_sound_config("sdrive.cfg");
  }
};

using Field = std::function<int64_t(const SoundDriverConfig&)>;

// One key check: the lines, a getter for the field they should set, and the value it should then
// hold.
struct KeyCase {
  const char* lines;  // besides "midi=none" and "wave=none"
  Field field;
  int64_t expected;
};

// Widens the field to int64_t so fields of every integer type compare in one table.
#define F(name) [](const SoundDriverConfig& c) { return int64_t(c.name); }

TEST_F(ConfigReader, EveryKeyReachesItsField) {
  // "awe=0" still sets awe_given, "mpusynth=mt32" is no number and gives 0, and "tune=- 12" gives
  // 0 because the blank after the sign stops the number.
  const KeyCase cases[] = {
      {"blaster=A240 I10 D3 T4 P300\n", F(sb_port), 0x240},
      {"blaster=A240 I10 D3 T4 P300\n", F(sb_irq), 10},
      {"blaster=A240 I10 D3 T4 P300\n", F(sb_dma), 3},
      {"blaster=A240 I10 D3 T4 P300\n", F(sb_type), 4},
      {"blaster=A240 I10 D3 T4 P300\n", F(mpu_port), 0x300},
      {"blaster=A240 I10 D3 T4 P300\n", F(emu_port), 0x240},
      {"blaster=A240 I10 D3 T4 P300\n", F(sb_dma16), 3},  // no H: the D channel
      {"blaster=E660 A220\n", F(emu_port), 0x660},        // an E before A keeps its port
      {"blaster=A220 E680\n", F(emu_port), 0x680},
      {"blaster=A220 H10\n", F(sb_dma16), 0x10},  // H is hexadecimal
      {"irq=11\n", F(sb_irq), 11},
      {"dma=3\n", F(sb_dma), 3},
      {"dma1=6\n", F(sb_dma16), 6},
      {"mpuio=310\n", F(mpu_port), 0x310},
      {"mpuinio=320\n", F(mpu_in_port), 0x320},
      {"mpuio=310\n", F(mpu_in_port), 0x310},
      {"mpuinirq=9\n", F(mpu_in_irq), 9},
      {"mpusynth=1\n", F(mpu_synth), 1},
      {"mpusynth=mt32\n", F(mpu_synth), 0},
      {"wss_io=e80\n", F(codec_port), 0xE80},
      {"io=3e0\n", F(codec_port), 0x3E0},
      {"awe=0\n", F(awe_given), 1},
      {"awe=2\n", F(awe), 2},
      {"sbemul=1\n", F(sb_emulation), 1},
      {"oldirqs=1\n", F(old_irqs), 1},
      {"tune=-12\n", F(tune), -12},
      {"tune=- 12\n", F(tune), 0},
      {"tune=  7\n", F(tune), 7},
      {"fmspeed=256\n", F(fm_speed), 256},
      {"ram=C800\n", F(ram_segment), 0xC800},
      {"ram= C800\n", F(ram_segment), 0},  // read without skipping blanks
      {"bitmode=8\n", F(bit_mode), 8},
      {"extrawaitstates=3\n", F(extra_wait_states), 3},
      {"16bit\n", F(want_16bit), 1},
      {"16bit=0\n", F(want_16bit), 1},  // by presence alone
      {"noauto=1\n", F(no_auto_init), 1},
      {"novds=\n", F(no_vds), 1},
      {"irq= 5 \n", F(sb_irq), 5},
      {"IRQ = 9\n", F(sb_irq), 9},  // keys without blanks, in any case
      {"mpuirq=9\n", F(sb_irq), 7},  // accepted, not used
  };
  // Each case reads its lines from scratch; the two card names are appended because a file without
  // them is refused.
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(k.lines);
    ASSERT_EQ(read(std::string(k.lines) + "midi=none\nwave=none\n"), 1);
    EXPECT_EQ(k.field(sound_config), k.expected);
  }
}

TEST_F(ConfigReader, AbsentKeysTakeTheirDefaults) {
  // Only the blaster line resets emu_port, so the value set just above must survive.
  sound_config.emu_port = 0x620;  // not reset without a "blaster" line
  ASSERT_EQ(read("midi=none\nwave=none\n"), 1);
  const SoundDriverConfig& c = sound_config;
  EXPECT_EQ(c.sb_port, 0x220);
  EXPECT_EQ(c.sb_irq, 7);
  EXPECT_EQ(c.sb_dma, 1);
  EXPECT_EQ(c.sb_type, 0);
  EXPECT_EQ(c.sb_dma16, 0);
  EXPECT_EQ(c.emu_port, 0x620);
  EXPECT_EQ(c.mpu_port, 0x330);
  // With no mpuinio the input port follows the MPU port.
  EXPECT_EQ(c.mpu_in_port, 0x330);
  EXPECT_EQ(c.mpu_in_irq, 2);
  EXPECT_EQ(c.codec_port, 0x530);
  EXPECT_EQ(c.ram_segment, 0xD000u);
  EXPECT_EQ(c.fm_speed, 128u);
  EXPECT_EQ(c.tune, 0);
  EXPECT_EQ(c.bit_mode, 16);
  EXPECT_EQ(c.extra_wait_states, 0);
  EXPECT_EQ(c.awe_given, 0);
  EXPECT_EQ(c.want_16bit + c.no_auto_init + c.no_vds, 0);
  EXPECT_EQ(c.midi_none, 1);
  EXPECT_EQ(c.wave_none, 1);
}

// dma1 before the blaster line still beats its H5, and irq after it beats I5: a named key wins
// wherever it stands.
TEST_F(ConfigReader, KeysOverrideTheBlasterLettersTheyName) {
  ASSERT_EQ(read("dma1=7\nblaster=a220 i5 d1 h5 t6\nirq=10\nmidi=none\nwave=none\n"), 1);
  EXPECT_EQ(sound_config.sb_irq, 10);
  EXPECT_EQ(sound_config.sb_dma16, 7);
  EXPECT_EQ(sound_config.sb_dma, 1);
  // With no E letter the A port serves as emu_port.
  EXPECT_EQ(sound_config.emu_port, 0x220);
  ASSERT_EQ(read("blaster=A220 P300\nmpuio=310\nmidi=none\nwave=none\n"), 1);
  EXPECT_EQ(sound_config.mpu_port, 0x310);
  EXPECT_EQ(sound_config.mpu_in_port, 0x310);  // mpuinio absent: the final MPU port
}

TEST_F(ConfigReader, LinesAreReadAsTheFormatSays) {
  // Unknown keys are ignored, the later of two lines wins, an empty value is absent.
  ASSERT_EQ(read("colour=blue\nirq=5\nirq=9\ndma=3\ndma=\n\nmidi=none\nwave=none\n"), 1);
  EXPECT_EQ(sound_config.sb_irq, 9);
  // The empty dma= after dma=3 leaves the default 1: the later line wins and counts as no value.
  EXPECT_EQ(sound_config.sb_dma, 1);
  // A ^Z at the start of a line ends the reading.
  ASSERT_EQ(read("midi=none\nwave=none\nirq=5\n\x1airq=9\n"), 1);
  EXPECT_EQ(sound_config.sb_irq, 5);
  // The ^Z ends the file before the wave line, so a card name is missing and the read fails.
  EXPECT_EQ(read("midi=none\n\x1awave=none\n"), 0);
  // A line longer than 78 characters goes on as a new line.
  ASSERT_EQ(read("ultrasnd=" + std::string(69, 'x') + "irq=11\nmidi=none\nwave=none\n"), 1);
  EXPECT_EQ(sound_config.sb_irq, 11);
  // Values are lower-cased and keep their inner blanks; CR and LF are dropped.
  ASSERT_EQ(read("ultramid=-C -L\nultradir=C:\\ULTRA SND\nmidi=none\nwave=none\n"), 1);
  EXPECT_STREQ(sound_config.ultramid, "-c -l");
  EXPECT_STREQ(sound_config.ultradir, "c:\\ultra snd");
  // Values too long for their slot are cut, never written past it.
  ASSERT_EQ(read("ultramid=" + std::string(40, 'm') + "\nwave=none\nmidi=none\n"), 1);
  // The ultramid slot holds 18 characters; the other 22 are dropped.
  EXPECT_EQ(std::strlen(sound_config.ultramid), 18u);
  // Cut at 19 characters, "a220 i5 d1 t4 p330 " loses E620 and H5, so sb_dma16 falls back to the D
  // channel, 1.
  ASSERT_EQ(read("blaster=A220 I5 D1 T4 P330 E620 H5 " + std::string(30, ' ') + "\nmidi=none\nwave=none\n"), 1);
  EXPECT_EQ(sound_config.sb_dma16, 1);  // the H beyond 19 characters was cut off
}

// A configuration is read to its 4,096th line at most: a key past it is not
// taken, and a file of gigabytes costs no more.
TEST_F(ConfigReader, AConfigurationIsReadNoFurtherThanItsFourThousandAndNinetySixthLine) {
  // A first read gives the IRQ the file yields without an irq line.
  ASSERT_EQ(read("midi=none\nwave=none\n"), 1);
  const int fallback = sound_config.sb_irq;
  ASSERT_NE(fallback, 9);
  for (int blank : {4093, 4094}) {
    SCOPED_TRACE(blank);
    ASSERT_EQ(read("midi=none\nwave=none\n" + std::string(size_t(blank), '\n') + "irq=9\n"), 1);
    EXPECT_EQ(sound_config.sb_irq, blank == 4093 ? 9 : fallback);
  }
  write_config("SDRIVE.CFG", "");
  // Four gibibytes of zero bytes; the read must fail within one second of PIT ticks.
  std::filesystem::resize_file(c + "/SDRIVE.CFG", 4ull << 30);
  const pc::Ticks before = pc::now();
  EXPECT_EQ(read_sound_config("sdrive.cfg"), 0);
  EXPECT_LT(pc::now() - before, pc::kPitHz);
}

TEST_F(ConfigReader, MissingFileOrCardNameFails) {
  sound_config.sb_irq = 3;
  // A file that cannot be opened leaves the configuration untouched.
  EXPECT_EQ(read_sound_config("nothing.cfg"), 0);
  EXPECT_EQ(sound_config.sb_irq, 3);  // nothing changed
  EXPECT_EQ(read("wave=none\n"), 0);
  EXPECT_EQ(read("midi=none\n"), 0);
  EXPECT_EQ(read("midi=\nwave=none\n"), 0);
  // "adlib" and "sb" are no card names the reader knows, so each read is refused.
  EXPECT_EQ(read("midi=adlib\nwave=none\n"), 0);
  EXPECT_EQ(read("midi=none\nwave=sb\n"), 0);
  EXPECT_EQ(read(""), 0);
  // Control bytes, high bytes and bare equals signs give no card names and fail the read.
  EXPECT_EQ(read("\x01\x02=\xff\xfe\n=\n==\n"), 0);
}

// The selection flags one music card name should set, and the OPL port where FM is chosen.
struct MusicCase {
  const char* lines;
  uint8_t fm, opl3;
  uint16_t opl_port;
  uint8_t mpu, gus, msnd, cc7, audiotrix, none;
};

// The blaster type picks the OPL: T2 gives a two-operator chip at A + 8 (0x228), T4 and T6 an OPL3
// at the A port; other FM cards use 0x388.
TEST_F(ConfigReader, MusicCardNamesSelectTheirBackEnds) {
  const MusicCase cases[] = {
      {"blaster=A220 T2\nmidi=blaster\n", 1, 0, 0x228, 0, 0, 0, 0, 0, 0},
      {"blaster=A240 T4\nmidi=blaster\n", 1, 1, 0x240, 0, 0, 0, 0, 0, 0},
      {"blaster=A220 T6\nmidi=blaster\n", 1, 1, 0x220, 0, 0, 0, 0, 0, 0},
      {"midi=pas16\n", 1, 1, 0x388, 0, 0, 0, 0, 0, 0},
      {"midi=wss\n", 1, 1, 0x388, 0, 0, 0, 0, 0, 0},
      {"midi=isp16\n", 1, 1, 0x388, 0, 0, 0, 0, 0, 0},
      {"blaster=A240\nmidi=ess\n", 1, 1, 0x240, 0, 0, 0, 0, 0, 0},
      {"midi=mpu401\n", 0, 0, 0, 1, 0, 0, 0, 0, 0},
      {"midi=soundman\n", 0, 0, 0, 1, 0, 0, 0, 0, 0},
      {"midi=soundscape\n", 0, 0, 0, 1, 0, 0, 0, 0, 0},
      {"midi=rap10\n", 0, 0, 0, 1, 0, 0, 0, 0, 0},
      {"midi=audiotrix\n", 0, 0, 0, 1, 0, 0, 1, 1, 0},
      {"midi=gravis\n", 0, 0, 0, 0, 1, 0, 0, 0, 0},
      {"midi=monterey\n", 0, 0, 0, 0, 0, 1, 1, 0, 0},
      {"midi=none\n", 0, 0, 0, 0, 0, 0, 0, 0, 1},
  };
  for (const MusicCase& m : cases) {
    SCOPED_TRACE(m.lines);
    ASSERT_EQ(read(std::string(m.lines) + "wave=none\n"), 1);
    const SoundDriverConfig& c = sound_config;
    EXPECT_EQ(c.midi_fm, m.fm);
    EXPECT_EQ(c.midi_opl3, m.opl3);
    // The OPL port is only meaningful, and only checked, where FM music was chosen.
    if (m.fm) {
      EXPECT_EQ(c.opl_port, m.opl_port);
    }
    EXPECT_EQ(c.midi_mpu, m.mpu);
    EXPECT_EQ(c.gus_present, m.gus);
    EXPECT_EQ(c.msnd_present, m.msnd);
    EXPECT_EQ(c.volume_by_cc7, m.cc7);
    EXPECT_EQ(c.audiotrix_mixer, m.audiotrix);
    EXPECT_EQ(c.midi_none, m.none);
  }
}

// The flags, output form and DMA channels one wave card name should yield.
struct WaveCase {
  const char* lines;
  uint8_t sb_family, pas, codec, soundman, variant, soundscape, rap10, gus, msnd, none;
  uint8_t stereo, out16;
  uint16_t auto_init, ess;
  uint8_t dma, dma16;
};

// With 16bit, T6 and soundman move the H channel 5 into sb_dma while T4 stays 8-bit; ess with
// 16bit keeps channel 1 and turns on ess_extended and auto-init despite noauto.
TEST_F(ConfigReader, WaveCardNamesSelectTheirBackEndsAndOutput) {
  const WaveCase cases[] = {
      // The Sound Blaster by its type: stereo, 16-bit on the H channel, auto-init.
      {"blaster=A220 D1 T1\nwave=blaster\n", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
      {"blaster=A220 D1 T2\nwave=blaster\n", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0},
      {"blaster=A220 D1 T3\nwave=blaster\n", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0},
      {"blaster=A220 D1 T4\nwave=blaster\nnoauto\n", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0},
      {"blaster=A220 D1 H5 T6\nwave=blaster\n", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1, 0},
      {"blaster=A220 D1 H5 T6\nwave=blaster\n16bit=1\n", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 0, 5, 0},
      {"blaster=A220 D1 H5 T4\nwave=blaster\n16bit=1\n", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0},
      {"sbemul=1\nblaster=A220 D1 H5\nwave=isp16\n", 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0},
      {"wave=isp16\n16bit\n", 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0},
      {"wave=pas16\n16bit\n", 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0},
      {"wave=gravis\n", 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0},
      {"wave=wss\nnoauto\n", 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0},
      {"wave=audiotrix\n", 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0},
      {"blaster=A220 D1 H5\nwave=soundman\n16bit\n", 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 5, 0},
      {"wave=soundscape\n", 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0},
      {"wave=rap10\n16bit\n", 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0},
      {"wave=monterey\n", 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0},
      {"blaster=A220 D1 H5\nwave=ess\nnoauto\n", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0},
      {"blaster=A220 D1 H5\nwave=ess\nnoauto\n16bit\n", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0},
      {"wave=none\n", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
  };
  // Each case gets midi=none, since both card names are required.
  for (const WaveCase& w : cases) {
    SCOPED_TRACE(w.lines);
    ASSERT_EQ(read(std::string(w.lines) + "midi=none\n"), 1);
    const SoundDriverConfig& c = sound_config;
    EXPECT_EQ(c.wave_sb_family, w.sb_family);
    EXPECT_EQ(c.pas_present, w.pas);
    EXPECT_EQ(c.codec_family, w.codec);
    EXPECT_EQ(c.soundman, w.soundman);
    EXPECT_EQ(c.sb_variant, w.variant);
    EXPECT_EQ(c.soundscape, w.soundscape);
    EXPECT_EQ(c.rap10, w.rap10);
    EXPECT_EQ(c.gus_present, w.gus);
    EXPECT_EQ(c.msnd_present, w.msnd);
    EXPECT_EQ(c.wave_none, w.none);
    EXPECT_EQ(c.stereo_mode, w.stereo);
    EXPECT_EQ(c.output_16bit, w.out16);
    EXPECT_EQ(c.auto_init, w.auto_init);
    EXPECT_EQ(c.ess_extended, w.ess);
    EXPECT_EQ(c.sb_dma, w.dma);
    EXPECT_EQ(c.sb_dma16, w.dma16);
  }
}

TEST_F(ConfigReader, HexDigits) {
  const char* digits = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(hex_digit_value(digits[i]), i);
    if (i >= 10) {
      EXPECT_EQ(hex_digit_value(digits[i] - 'a' + 'A'), i);
    }
  }
  // Each character sits just outside a digit range, so an off-by-one bound in the digit test would
  // show.
  for (int ch : {0, int('g'), int('G'), int(' '), int('-'), int('x'), int('/'), int(':'), int('@'), int('`')}) EXPECT_EQ(hex_digit_value(ch), -1) << ch;
}

class TuneSetting : public ConfigReader {
 protected:
  // Carriage returns are dropped so the expected lines compare with LF endings whatever the save
  // writes.
  std::string saved() {
    std::string s = file(c + "/SDRIVE.CFG"), lf;
    for (char ch : s)
      if (ch != '\r') lf += ch;
    return lf;
  }
  // The PC off and on again, the power to fail before disk call `cut` (0: never).
  static void restart(int64_t cut) {
    // The configuration is copied before the power goes off, so the boot gets the same machine
    // with only the cut point changed; the library is reset to match the fresh start.
    pc::Config cfg = pc::config();
    pc::power_off();
    cfg.power_cut_at = cut;
    pc::boot(cfg);
    pc::dos_set_host_stdout(false);
    sound_library_reset();
  }
  // Only names directly in C:, so a copy left beside the configuration shows up.
  std::set<std::string> files_on_c() {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(c)) out.insert(e.path().filename().string());
    return out;
  }
};

// A nonzero tune replaces the line where it stands, zero removes it, and a file without one gets
// it at the end; a missing file fails and is not created.
TEST_F(TuneSetting, ReplacesDropsOrAppendsTheTuneLine) {
  write_config("SDRIVE.CFG", "irq=5\ntune=3\nwave=none\n");
  sound_config.tune = -7;
  ASSERT_EQ(save_tune_setting("sdrive.cfg"), 1);
  EXPECT_EQ(saved(), "irq=5\ntune=-7\nwave=none\n");
  sound_config.tune = 0;
  ASSERT_EQ(save_tune_setting("sdrive.cfg"), 1);
  EXPECT_EQ(saved(), "irq=5\nwave=none\n");
  sound_config.tune = 12;
  ASSERT_EQ(save_tune_setting("sdrive.cfg"), 1);
  EXPECT_EQ(saved(), "irq=5\nwave=none\ntune=12\n");
  EXPECT_EQ(save_tune_setting("missing.cfg"), 0);
  EXPECT_FALSE(exists(c + "/MISSING.CFG"));
}

// The power fails before each disk call of a tune save in turn. After the
// restart and the recovery a host makes at its start, the file holds its old
// or its new lines, whole, and nothing is left beside it.
TEST_F(TuneSetting, APowerCutAtAnyCallLeavesTheOldOrTheNewLines) {
  const std::string old_lines = "irq=5\ntune=3\nwave=none\n", new_lines = "irq=5\ntune=-7\nwave=none\n";
  std::set<std::string> outcomes;
  int cut = 1;
  // The cut moves one disk call later each round until a save completes; the bound of 40 stops a
  // save that never finishes.
  for (;; ++cut) {
    ASSERT_LT(cut, 40);
    // C: is emptied each round so files left by an earlier cut cannot count for this one.
    for (const std::string& f : files_on_c()) std::filesystem::remove(c + "/" + f);
    write_config("SDRIVE.CFG", old_lines);
    restart(cut);
    sound_config.tune = -7;
    bool finished = false;
    try {
      EXPECT_EQ(save_tune_setting("sdrive.cfg"), 1);
      finished = true;
    } catch (const pc::Stop& s) {
      EXPECT_EQ(s.code, pc::exit_code::kPowerCut);
    }
    restart(0);
    // The recovery a host runs at its start settles the leftovers before the file is judged.
    pc::recover_file("sdrive.cfg");
    std::string now = saved();
    EXPECT_TRUE(now == old_lines || now == new_lines) << "cut " << cut << ": " << now;
    outcomes.insert(now == new_lines ? "new" : "old");
    EXPECT_EQ(files_on_c(), std::set<std::string>{"SDRIVE.CFG"}) << "cut " << cut;
    if (finished) break;
  }
  // The save takes more than four disk calls, and the cuts leave both outcomes.
  EXPECT_GT(cut, 4);
  EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
}

// What a save cut short left beside the file is settled before the file is
// read, and the tune is saved over what recovery put in force.
TEST_F(TuneSetting, ASaveCutShortIsSettledBeforeTheFileIsRead) {
  // SDRIVE.~FG holds the moved-aside old copy and SDRIVE.$FG the fresh one; the tune of 4 is saved
  // over whichever the recovery keeps.
  const struct {
    const char* why;
    const char* file;
    const char* old_copy;
    const char* fresh_copy;
    const char* after;
  } cases[] = {
      {"moved aside beside a committed fresh copy", nullptr, "irq=5\r\ntune=3\r\n", "irq=7\r\ntune=9\r\n",
       "irq=7\ntune=4\n"},
      {"moved aside, no fresh copy", nullptr, "irq=5\r\ntune=3\r\n", nullptr, "irq=5\ntune=4\n"},
      {"a fresh copy cut short beside the file", "irq=5\r\ntune=3\r\n", nullptr, "irq=7\r\ntu", "irq=5\ntune=4\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    for (const std::string& f : files_on_c()) std::filesystem::remove(c + "/" + f);
    if (k.file) put_file(c + "/SDRIVE.CFG", k.file);
    if (k.old_copy) put_file(c + "/SDRIVE.~FG", k.old_copy);
    if (k.fresh_copy) put_file(c + "/SDRIVE.$FG", k.fresh_copy);
    sound_config.tune = 4;
    // The first case's committed fresh copy keeps its irq=7 and has its tune=9 replaced by 4; the
    // others keep irq=5.
    ASSERT_EQ(save_tune_setting("sdrive.cfg"), 1);
    EXPECT_EQ(saved(), k.after);
    EXPECT_EQ(files_on_c(), std::set<std::string>{"SDRIVE.CFG"});
  }
}

// A file of gigabytes (of nothing) is no configuration a tune line is saved
// into: it is read no further than the lines a configuration holds, and left
// as it was.
TEST_F(TuneSetting, AFileOfGigabytesIsReadNoFurtherAndLeftAsItWas) {
  write_config("SDRIVE.CFG", "");
  std::filesystem::resize_file(c + "/SDRIVE.CFG", 4ull << 30);
  sound_config.tune = 4;
  const pc::Ticks before = pc::now();
  EXPECT_EQ(save_tune_setting("sdrive.cfg"), 0);
  // Refused within one second of ticks, and the file keeps its full size.
  EXPECT_LT(pc::now() - before, pc::kPitHz);
  EXPECT_EQ(std::filesystem::file_size(c + "/SDRIVE.CFG"), 4ull << 30);
}

TEST_F(TuneSetting, AFileTooLongForTheBufferIsLeftAsItWas) {
  std::string lines;
  // 700 lines are under the 4,096-line limit, so it is the 4200 characters alone that the buffer
  // refuses.
  for (int i = 0; i < 700; ++i) lines += "irq=5\n";  // 4200 characters
  write_config("SDRIVE.CFG", lines);
  std::string before = file(c + "/SDRIVE.CFG");
  sound_config.tune = 4;
  EXPECT_EQ(save_tune_setting("sdrive.cfg"), 0);
  // The refused save leaves the file byte for byte as it was.
  EXPECT_TRUE(file(c + "/SDRIVE.CFG") == before);
}

}  // namespace
}  // namespace sounddrv::testing
