// setup starts its sound library at start-up from a copy of the stored
// configuration (temp.cfg) and reaches its main menu, with the card fitted or
// not; its sound test plays test.wav through the Sound Blaster and test.mid on
// the card's FM chip (an OPL2 at the port + 8 of a Sound Blaster 2.0, an OPL3
// at the port of a Sound Blaster 16 without its wavetable chip).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sounddrv/mixer.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/wave_loader.h"
#include "tests/support/program_runner.h"
#include "tests/support/setup_game.h"
#include "tools/setup/setup_music_data.h"

namespace {

using namespace testing_support;

constexpr int64_t HOST_TICK = SETUP_HOST_TICK;

struct ChipWrite {
  int64_t time;
  int reg;  // 0x000-0x0FF first set, 0x100-0x1FF second set
  int value;
};

class SetupSoundStart : public SetupGame {
 protected:
  ProgramResult run(const std::string& sound, const std::string& script_text, const std::string& trace) {
    write_file(game / "script.txt", script_text);
    return run_program("setup",
                       {"--headless", "--sound", sound, "--script", game / "script.txt", "--dump-screen",
                        game / "screen.txt", "--trace", trace, "--time-limit", "120"},
                       game.path());
  }

  // param.cfg and a script that takes the sound test from the main menu:
  // `choice` picks the test, the key comes `seconds` after it starts playing.
  void write_sound_test_script(const std::string& choice, const std::string& playing, const std::string& seconds) {
    write_param_cfg();
    write_file(game / "script.txt",
               "at 0.5 key Return\n"
               "wait-text \"Main menu\" 30\n"
               "after 0.2 key Down\nafter 0.2 key Down\nafter 0.2 key Down\nafter 0.2 key Return\n"
               "wait-text \"Play WAV\" 30\n" +
                   choice + "wait-text \"" + playing + "\" 10\n" + "after " + seconds +
                   " key Return\n"
                   "wait-text \"Play WAV\" 10\n"
                   "after 0.5 quit\n");
  }

  // Plays test.wav from the sound test menu; the key comes after the sample
  // and one pass through the ring. What the card took is in card.wav.
  ProgramResult play_test_wave(const std::string& sound) {
    write_sound_test_script("after 0.5 key Down\nafter 0.2 key Return\n", "Playing test.wav", "2.8");
    return run_program("setup",
                       {"--headless", "--sound", sound, "--script", game / "script.txt", "--card-out", game / "card.wav",
                        "--audio-out", game / "audio.wav", "--dump-screen", game / "screen.txt", "--time-limit", "120"},
                       game.path());
  }

  // Where `want` lies in `got` as one unbroken stretch with only silence around it, or -1.
  static long lone_stretch(const std::vector<int16_t>& got, const std::vector<int16_t>& want) {
    auto first_sound = [](const std::vector<int16_t>& v) {
      return size_t(std::find_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }) - v.begin());
    };
    size_t g = first_sound(got), w = first_sound(want);
    if (g == got.size() || w == want.size() || g < w) return -1;
    size_t at = g - w;
    if (at + want.size() > got.size() || !std::equal(want.begin(), want.end(), got.begin() + long(at))) return -1;
    if (std::any_of(got.begin() + long(at + want.size()), got.end(), [](int16_t x) { return x != 0; })) return -1;
    return long(at);
  }

  // The sound test's MIDI item, the key pressed `seconds` after it starts
  // (after 15 s the tune has ended).
  ProgramResult play_test_mid(const std::string& sound, const std::string& sdrive, const std::string& seconds = "15") {
    write_file(game / "sdrive.cfg", sdrive);
    write_sound_test_script("after 0.5 key Return\n", "Playing test.mid", seconds);
    return run_program("setup",
                       {"--headless", "--sound", sound, "--script", game / "script.txt", "--trace", game / "trace.txt",
                        "--audio-out", game / "audio.wav", "--time-limit", "120"},
                       game.path());
  }

  // The FM chip's register writes from the trace; `base` is its first index port.
  static std::vector<ChipWrite> chip_writes(const std::string& trace, int base) {
    std::vector<ChipWrite> v;
    std::istringstream in(trace);
    std::string line;
    int index[2] = {0, 0x100};
    while (std::getline(in, line)) {
      long long t;
      char port_text[8], value_text[8];
      if (std::sscanf(line.c_str(), "%lld out %7s %7s", &t, port_text, value_text) != 3) continue;
      int port = int(std::strtol(port_text, nullptr, 16)) - base, value = int(std::strtol(value_text, nullptr, 16));
      if (port < 0 || port > 3) continue;
      int set = port >> 1;
      if (port & 1) v.push_back({t, index[set], value});
      else index[set] = set << 8 | value;
    }
    return v;
  }

  // The drum notes and programs the effect list plays as samples instead of on the chip.
  std::set<int> notes_played_as_samples() {
    std::set<int> notes;
    for (const EffectLine& e : effect_lines()) notes.insert(e.drums.begin(), e.drums.end());
    return notes;
  }
  std::set<int> programs_played_as_samples() {
    std::set<int> programs;
    for (const EffectLine& e : effect_lines()) programs.insert(e.programs.begin(), e.programs.end());
    return programs;
  }

  // The last value each key register of the chip got: the voices keyed on at the end.
  static std::map<int, int> last_keys(const std::vector<ChipWrite>& writes) {
    std::map<int, int> keys;
    for (const ChipWrite& w : writes)
      if ((w.reg & 0xFF) >= 0xB0 && (w.reg & 0xFF) <= 0xB8) keys[w.reg] = w.value;
    return keys;
  }

  void expect_the_tune(const ProgramResult& r, int chip_base, int key_registers) {
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string trace = read_file(game / "trace.txt");
    std::vector<ChipWrite> writes = chip_writes(trace, chip_base);

    // What the tune plays on the chip, its loop unrolled: not the notes the
    // effect list plays as samples; not the four-operator pad on an OPL2; on
    // an OPL3 two voices for a note whose pan lies in the split range.
    tools::Tune tune = tools::setup_test_tune();
    bool opl3 = key_registers == 18;
    std::set<int> samples = notes_played_as_samples(), sample_programs = programs_played_as_samples();
    std::vector<std::vector<uint8_t>> melodic, drums;
    uint8_t first_drum = 0;
    tools::setup_fm_records(&melodic, &first_drum, &drums);
    std::vector<tools::TuneNote> expected;
    for (const tools::TuneNote& n : tools::tune_unrolled(tune)) {
      const tools::TunePart& part = part_of(tune, n.channel);
      if (n.channel == 9 ? samples.count(n.note) : sample_programs.count(part.program)) continue;
      if (n.channel != 9 && melodic[size_t(part.program)][0] && !opl3) continue;
      bool split = opl3 && ((part.pan >= 17 && part.pan <= 47) || (part.pan >= 80 && part.pan <= 110));
      for (int k = 0; k < (split ? 2 : 1); ++k) expected.push_back(n);
    }

    std::vector<int64_t> key_ons;
    for (const ChipWrite& w : writes)
      if ((w.reg & 0xFF) >= 0xB0 && (w.reg & 0xFF) <= 0xB8 && (w.value & 0x20)) key_ons.push_back(w.time);
    ASSERT_EQ(key_ons.size(), expected.size());
    // Every voice is keyed off after the end.
    std::map<int, int> key_register = last_keys(writes);
    for (const auto& [reg, value] : key_register) EXPECT_EQ(value & 0x20, 0) << std::hex << reg;
    EXPECT_LE(int(key_register.size()), key_registers);
    expect_on_time(trace, tune, expected, key_ons);
  }

  static const tools::TunePart& part_of(const tools::Tune& tune, int channel) {
    for (const tools::TunePart& p : tune.parts)
      if (p.channel == channel) return p;
    static const tools::TunePart none{};
    return none;
  }

  // Each note at its tick of the tempo's divisor: played by the first tick of
  // the setup's timer at or after it. The timer service starts counting with
  // the song (its lock of the sequencer's code), from the timer tick before
  // its first one. And the tune was heard: the mixed output of its first ten
  // seconds is no silence.
  void expect_on_time(const std::string& trace, const tools::Tune& tune, const std::vector<tools::TuneNote>& expected,
                      const std::vector<int64_t>& starts) {
    std::vector<int64_t> started = times_of(trace, "sequencer code");
    std::vector<int64_t> host_ticks = times_of(trace, "irq vector 08");
    ASSERT_FALSE(started.empty());
    auto first = std::upper_bound(host_ticks.begin(), host_ticks.end(), started.front());
    ASSERT_NE(first, host_ticks.end());
    int64_t origin = *first - HOST_TICK;
    int late = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
      int64_t due = origin + int64_t(tools::tune_counts_at(tune, expected[i].tick));
      auto tick = std::upper_bound(host_ticks.begin(), host_ticks.end(), starts[i]) - 1;
      int64_t played_by = *tick - due;
      if (played_by < 0 || played_by >= HOST_TICK + 50 || starts[i] - *tick >= HOST_TICK) {
        if (++late < 5) ADD_FAILURE() << "note " << i << " at tick " << expected[i].tick << ": host tick " << played_by
                                      << " after its time, started " << starts[i] - *tick << " into it";
      }
    }
    EXPECT_EQ(late, 0);
    // The tune lasts what its ticks say: about 12.5 seconds.
    double seconds = double(starts.back() - starts.front()) / PIT_HZ;
    EXPECT_NEAR(seconds, double(tools::tune_counts_at(tune, expected.back().tick) -
                                tools::tune_counts_at(tune, expected.front().tick)) / PIT_HZ, 0.01);

    std::vector<int16_t> left = wav_samples(read_file(game / "audio.wav"), 0, 2);
    size_t from = size_t(started.front() * 44100 / PIT_HZ) + 44100, to = from + 10 * 44100;
    ASSERT_GT(left.size(), to);
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(left[i]) * left[i];
    EXPECT_GT(std::sqrt(sum / double(to - from)), 500.0);
  }

  static std::vector<std::string> lines_with(const std::string& text, const std::string& what) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      std::string lower = line;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
      if (lower.find(what) != std::string::npos) out.push_back(line);
      at = end + 1;
    }
    return out;
  }
};

TEST_F(SetupSoundStart, TheStoredFmConfigurationStartsAndTheMainMenuComes) {
  write_file(game / "sdrive.cfg", "blaster=A220 I5 D1 H5 T6\r\nawe=0\r\nfmspeed=128\r\n16bit=1\r\nmidi=blaster\r\nwave=none\r\n");
  write_param_cfg();
  std::string trace = game / "trace.txt";
  ProgramResult r = run("sb16:220:5:1:5,opl3:388,mpu:330",
                        "at 0.5 key Return\n"
                        "wait-text \"Main menu\" 30\n"
                        "after 0.5 quit\n",
                        trace);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string screen = read_file(game / "screen.txt");
  EXPECT_NE(screen.find("Main menu"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("do not start"), std::string::npos) << screen;

  std::string log = read_file(trace);
  // temp.cfg was written and read by the library.
  EXPECT_FALSE(lines_with(log, "temp.cfg").empty());
  // The OPL3 on the card was switched into OPL3 mode: register 105h = 1 at port 222h/223h.
  std::vector<std::string> outs = lines_with(log, " out 022");
  bool opl3_mode = false;
  for (size_t i = 0; i + 1 < outs.size(); ++i)
    if (outs[i].find("out 0222 05") != std::string::npos && outs[i + 1].find("out 0223 01") != std::string::npos)
      opl3_mode = true;
  EXPECT_TRUE(opl3_mode);
  // The interrupt-time memory of the wave driver was locked.
  EXPECT_FALSE(lines_with(log, "lock").empty());
  EXPECT_FALSE(lines_with(log, "sound card layer").empty());
}

TEST_F(SetupSoundStart, WithNoCardFittedTheStartFailsWithAMessageAndTheMainMenuComes) {
  write_file(game / "sdrive.cfg", "blaster=A220 I5 D1 H5 T6\r\nawe=0\r\nfmspeed=128\r\n16bit=1\r\nmidi=blaster\r\nwave=none\r\n");
  write_param_cfg();
  std::string trace = game / "trace.txt";
  ProgramResult r = run("none",
                        "at 0.5 key Return\n"
                        "wait-text \"Stored sound settings do not start\" 30\n"
                        "after 0.5 key Return\n"
                        "wait-text \"Main menu\" 30\n"
                        "after 0.5 quit\n",
                        trace);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string screen = read_file(game / "screen.txt");
  EXPECT_NE(screen.find("Main menu"), std::string::npos) << screen;
  EXPECT_FALSE(lines_with(read_file(trace), "temp.cfg").empty());
}

TEST_F(SetupSoundStart, WithoutStoredSettingsTheLibraryIsNotStarted) {
  std::string trace = game / "trace.txt";
  ProgramResult r = run("none",
                        "at 0.5 key Return\n"
                        "wait-text \"Main menu\" 30\n"
                        "after 0.5 quit\n",
                        trace);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(lines_with(read_file(trace), "temp.cfg").empty());
  EXPECT_TRUE(lines_with(read_file(trace), "sound card layer").empty());
}

TEST_F(SetupSoundStart, TheSoundTestPlaysTestWavBitExactOnASixteenBitSb16) {
  write_file(game / "sdrive.cfg", "blaster=A220 I5 D1 H5 T6\r\nawe=0\r\nfmspeed=128\r\n16bit=1\r\nmidi=blaster\r\nwave=blaster\r\n");
  ProgramResult r = play_test_wave("sb16:220:5:1:5,opl3:388,mpu:330");
  ASSERT_EQ(r.exit_code, 0) << r.err;  // no "do not start" box held the main menu
  std::string card = read_file(game / "card.wav");
  std::vector<int16_t> file = wav_samples(read_file(game / "test.wav"), 0, 1);
  ASSERT_EQ(file.size(), 44100u);
  // Volume 127 and pan 64 on 16-bit output: the file's samples in both channels.
  long left = lone_stretch(wav_samples(card, 0, 2), file);
  EXPECT_GT(left, 0) << "the card did not play the file whole and alone";
  EXPECT_EQ(lone_stretch(wav_samples(card, 1, 2), file), left);
  EXPECT_GT(wav_samples(card, 0, 2).size(), size_t(left) + file.size());  // silence after it
  EXPECT_EQ(card.substr(24, 4), std::string("\x22\x56\x00\x00", 4));  // 22050 Hz
  // And it was heard: the mixed output carries the chime.
  std::vector<int16_t> heard = wav_samples(read_file(game / "audio.wav"), 0, 2);
  int peak = 0;
  for (int16_t x : heard) peak = std::max(peak, std::abs(int(x)));
  EXPECT_GT(peak, 5000);
}

TEST_F(SetupSoundStart, OnASoundBlasterProTheEightBitOutputFollowsTheMixersCurve) {
  write_file(game / "sdrive.cfg", "blaster=A220 I7 D1 T4\r\nfmspeed=128\r\nmidi=blaster\r\nwave=blaster\r\n");
  ProgramResult r = play_test_wave("sbpro:220:7:1,opl3:388");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string card = read_file(game / "card.wav");
  // 8-bit output: the high byte of each sample through the curve, at full volume.
  std::vector<int16_t> want;
  for (int16_t s : wav_samples(read_file(game / "test.wav"), 0, 1))
    want.push_back(int16_t((sounddrv::mix_curve_full[size_t((s >> 8) + 256)] - 128) * 256));
  long left = lone_stretch(wav_samples(card, 0, 2), want);
  EXPECT_GT(left, 0);
  EXPECT_EQ(lone_stretch(wav_samples(card, 1, 2), want), left);
}

TEST_F(SetupSoundStart, TestMidPlaysOnTheSoundBlaster2sOpl2) {
  ProgramResult r = play_test_mid("sb2:220:5:1,opl2:388", "blaster=A220 I5 D1 T2\r\nfmspeed=128\r\nmidi=blaster\r\nwave=blaster\r\n");
  expect_the_tune(r, 0x228, 9);
}

TEST_F(SetupSoundStart, AKeyInTheMiddleOfTestMidLeavesEveryVoiceOff) {
  for (const char* seconds : {"3", "5.3", "7.71"}) {
    SCOPED_TRACE(seconds);
    ProgramResult r = play_test_mid("sb16:220:5:1:5,opl3:388,mpu:330",
                                    "blaster=A220 I5 D1 H5 T6\r\nawe=0\r\nfmspeed=128\r\n16bit=1\r\nmidi=blaster\r\nwave=blaster\r\n",
                                    seconds);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::map<int, int> keys = last_keys(chip_writes(read_file(game / "trace.txt"), 0x220));
    EXPECT_FALSE(keys.empty());
    for (const auto& [reg, value] : keys) EXPECT_EQ(value & 0x20, 0) << std::hex << reg;
  }
}

TEST_F(SetupSoundStart, TestMidPlaysOnTheSoundBlaster16sOpl3) {
  ProgramResult r = play_test_mid("sb16:220:5:1:5,opl3:388,mpu:330",
                                  "blaster=A220 I5 D1 H5 T6\r\nawe=0\r\nfmspeed=128\r\n16bit=1\r\nmidi=blaster\r\nwave=blaster\r\n");
  expect_the_tune(r, 0x220, 18);
}

TEST_F(SetupSoundStart, TheSoundTestPlaysTestWavBitExactThroughTheOtherWaveCards) {
  struct Card {
    const char* sound;
    const char* sdrive;
    size_t priming_frames;  // the Soundscape's first transfer: 16 bytes from address 0 (the vectors: zeros here)
  };
  const Card cards[] = {
      {"pas", "16bit=1\r\nmidi=pas16\r\nwave=pas16\r\n", 0},
      {"ess", "blaster=A220 I5 D1 T4\r\n16bit=1\r\nmidi=ess\r\nwave=ess\r\n", 0},
      {"wss", "wss_io=530\r\nirq=7\r\ndma=1\r\n16bit=1\r\nmidi=wss\r\nwave=wss\r\n", 0},
      {"sscape", "mpuio=330\r\nwss_io=530\r\nirq=7\r\ndma=1\r\n16bit=1\r\nmidi=none\r\nwave=soundscape\r\n", 4},
      {"audiotrix", "wss_io=530\r\nirq=7\r\ndma=1\r\n16bit=1\r\nmidi=none\r\nwave=audiotrix\r\n", 0},
  };
  std::vector<int16_t> file = wav_samples(read_file(game / "test.wav"), 0, 1);
  ASSERT_EQ(file.size(), 44100u);
  for (const Card& k : cards) {
    SCOPED_TRACE(k.sound);
    write_file(game / "sdrive.cfg", k.sdrive);
    ProgramResult r = play_test_wave(k.sound);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string card = read_file(game / "card.wav");
    std::vector<int16_t> left = wav_samples(card, 0, 2), right = wav_samples(card, 1, 2);
    ASSERT_GT(left.size(), k.priming_frames);
    left.erase(left.begin(), left.begin() + long(k.priming_frames));
    right.erase(right.begin(), right.begin() + long(k.priming_frames));
    long at = lone_stretch(left, file);
    EXPECT_GT(at, 0) << "the card did not play the file whole and alone";
    EXPECT_EQ(lone_stretch(right, file), at);
    std::vector<int16_t> heard = wav_samples(read_file(game / "audio.wav"), 0, 2);
    int peak = 0;
    for (int16_t x : heard) peak = std::max(peak, std::abs(int(x)));
    EXPECT_GT(peak, 5000);
  }
}

TEST_F(SetupSoundStart, TestMidGoesOutThroughTheMpu401AsTheTunesChannelMessages) {
  ProgramResult r = play_test_mid("sb16:220:5:1:5,opl3:388,mpu:330",
                                  "blaster=A220 I5 D1 H5 P330 T6\r\nawe=0\r\nmidi=mpu401\r\nwave=none\r\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string trace = read_file(game / "trace.txt");

  // The messages the interface took in UART mode, with their moments.
  struct Message {
    int64_t time;
    std::vector<int> bytes;
  };
  std::vector<Message> messages;
  bool uart = false;
  {
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
      long long t;
      char port_text[8], value_text[8];
      if (std::sscanf(line.c_str(), "%lld out %7s %7s", &t, port_text, value_text) != 3) continue;
      int port = int(std::strtol(port_text, nullptr, 16)), value = int(std::strtol(value_text, nullptr, 16));
      if (port == 0x331) uart = value == 0x3F;
      if (port != 0x330 || !uart) continue;
      if (value & 0x80 || messages.empty()) messages.push_back({t, {}});
      messages.back().bytes.push_back(value);
    }
  }
  ASSERT_FALSE(messages.empty());
  for (const Message& m : messages) {
    int kind = m.bytes[0] & 0xF0;
    EXPECT_EQ(int(m.bytes.size()), kind == 0xC0 || kind == 0xD0 ? 2 : 3);
  }

  // The notes: the tune's, at their times, each moment's set in full.
  tools::Tune tune = tools::setup_test_tune();
  std::vector<tools::TuneNote> expected = tools::tune_unrolled(tune);
  std::vector<int64_t> host_ticks = times_of(trace, "irq vector 08");
  std::vector<int64_t> starts;
  std::map<int64_t, std::multiset<std::array<int, 3>>> heard_at;
  std::map<uint32_t, std::multiset<std::array<int, 3>>> due_at;
  std::map<std::pair<int, int>, int> sounding;
  std::map<int, int64_t> first_note, first_volume, first_program;
  for (const Message& m : messages) {
    int kind = m.bytes[0] & 0xF0, channel = m.bytes[0] & 0x0F;
    if (kind == 0x90 && m.bytes[2]) {
      starts.push_back(m.time);
      int64_t tick = std::upper_bound(host_ticks.begin(), host_ticks.end(), m.time) - host_ticks.begin();
      heard_at[tick].insert({channel, m.bytes[1], m.bytes[2]});
      ++sounding[{channel, m.bytes[1]}];
      if (!first_note.count(channel)) first_note[channel] = m.time;
    } else if (kind == 0x80 || kind == 0x90) {
      --sounding[{channel, m.bytes[1]}];
    } else if (kind == 0xB0 && (m.bytes[1] == 11 || m.bytes[1] == 7)) {
      if (!first_volume.count(channel)) first_volume[channel] = m.time;
    } else if (kind == 0xC0) {
      if (!first_program.count(channel)) first_program[channel] = m.time;
    }
  }
  for (const tools::TuneNote& n : expected) due_at[n.tick].insert({n.channel, n.note, n.velocity});
  ASSERT_EQ(starts.size(), expected.size());
  std::vector<std::multiset<std::array<int, 3>>> heard, due;
  for (auto& [t, notes] : heard_at) heard.push_back(notes);
  for (auto& [t, notes] : due_at) due.push_back(notes);
  EXPECT_EQ(heard, due);
  expect_on_time(trace, tune, expected, starts);
  // Every note ends; each channel has its volume, and its program unless it is the drums, before its first note.
  for (const auto& [key, n] : sounding) EXPECT_EQ(n, 0) << key.first << " " << key.second;
  for (const auto& [channel, t] : first_note) {
    ASSERT_TRUE(first_volume.count(channel)) << channel;
    EXPECT_LE(first_volume[channel], t) << channel;
    if (channel == 9) continue;
    ASSERT_TRUE(first_program.count(channel)) << channel;
    EXPECT_LE(first_program[channel], t) << channel;
  }
}

// The whole walk: the sound card dialog picks the Sound Blaster 16 that the
// BLASTER variable describes (every question preselected from it), the library
// restarts on the choice, the sound test plays test.wav and then test.mid on
// the card's OPL3, and saving writes the chosen lines to sdrive.cfg.
TEST_F(SetupSoundStart, TheDialogPicksTheSb16FromBlasterThenTheSoundTestPlaysBothFilesAndSaveKeepsTheChoice) {
  write_file(game / "script.txt",
             "at 0.5 key Return\n"
             "wait-text \"Main menu\" 30\n"
             "after 0.2 key Return\n"
             "wait-text \"Sound device\" 10\n"
             "after 0.2 key Down\nafter 0.2 key Return\n"
             "wait-text \"Sound option\" 10\nafter 0.2 key Return\n"
             "wait-text \"Model\" 10\nscreenshot model.bin\nafter 0.2 key Return\n"
             "wait-text \"Port\" 10\nscreenshot port.bin\nafter 0.2 key Return\n"
             "wait-text \"DMA\" 10\nscreenshot dma.bin\nafter 0.2 key Return\n"
             "wait-text \"16-bit DMA\" 10\nscreenshot high.bin\nafter 0.2 key Return\n"
             "wait-text \"IRQ\" 10\nscreenshot irq.bin\nafter 0.2 key Return\n"
             "wait-text \"Main menu\" 30\n" +
             sound_test_steps("4") + LEAVE_SETUP);
  ProgramResult r = run_program("setup",
                                {"--headless", "--sound", "sb16:240:7:1:5,opl3:388", "--script", game / "script.txt",
                                 "--card-out", game / "card.wav", "--audio-out", game / "audio.wav", "--dump-screen",
                                 game / "screen.txt", "--time-limit", "120"},
                                game.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;

  // The highlighted row of each question is the one BLASTER names.
  auto highlighted = [&](const std::string& shot) {
    std::string bin = read_file(game / shot);
    for (int y = 0; y < 25; ++y) {
      std::string row;
      for (int x = 0; x < 80; ++x) {
        size_t at = 24 + 2 * size_t(y * 80 + x);
        if (at + 1 < bin.size() && uint8_t(bin[at + 1]) == 0x70) row += bin[at];
      }
      if (row.size() > 4) return row;
    }
    return std::string("<none>");
  };
  EXPECT_NE(highlighted("model.bin").find("Sound Blaster 16"), std::string::npos);
  EXPECT_NE(highlighted("port.bin").find("240"), std::string::npos);
  EXPECT_NE(highlighted("dma.bin").find("DMA 1"), std::string::npos);
  EXPECT_NE(highlighted("high.bin").find("DMA 5"), std::string::npos);
  EXPECT_NE(highlighted("irq.bin").find("IRQ 7"), std::string::npos);

  std::string sdrive = read_file(find_file_nocase(game.path(), "sdrive.cfg"));
  sdrive.erase(std::remove(sdrive.begin(), sdrive.end(), '\r'), sdrive.end());
  EXPECT_EQ(sdrive, "blaster=A240 D1 H5 I7 T6\nawe=0\nfmspeed=128\n16bit=1\nmidi=blaster\nwave=blaster\n");

  std::string card = read_file(game / "card.wav");
  std::vector<int16_t> file = wav_samples(read_file(game / "test.wav"), 0, 1);
  // The card's first sound is the file, sample for sample (later come the
  // tune's drums, which the effect list plays as samples).
  std::vector<int16_t> took = wav_samples(card, 0, 2);
  auto first_sound = [](const std::vector<int16_t>& v) {
    return size_t(std::find_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }) - v.begin());
  };
  size_t lead = first_sound(file), start = first_sound(took);
  ASSERT_GE(start, lead);
  ASSERT_LE(start - lead + file.size(), took.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), took.begin() + long(start - lead)))
      << "the card did not play test.wav as it is";

  // Heard: the chime, a pause at the menu, then the tune.
  std::vector<int16_t> heard = wav_samples(read_file(game / "audio.wav"), 0, 2);
  tune_start(heard);
}

// The AWE32: the dialog picks it (the model after the Sound Blaster 16 that
// BLASTER describes), the library restarts on it, test.wav plays through the
// card's DSP as on a plain SB16, and test.mid plays on the EMU8000: every note
// keyed on its tick and released at its end in the chip's voice log, the
// drums from the SoundFont bank of wav.cfg and the snare, marked "x", as its
// one-sample bank (note 60 of a 22,050 Hz sample); and it is heard. The bank
// plays as a General MIDI bank does: the kick in two layers, the closed hat
// from the card's ROM, the crash looped until its release, and the preset's
// own pan on every voice of the kit. The melodic toms, a stereo sample the
// EMU8000 does not take, play through the DSP instead: each side on its own
// output, and the card's output 0 again after them.
TEST_F(SetupSoundStart, TheDialogPicksTheAwe32AndTestMidPlaysOnTheEmu8000FromItsMemory) {
  write_file(game / "script.txt",
             "at 0.5 key Return\n"
             "wait-text \"Main menu\" 30\n"
             "after 0.2 key Return\n"
             "wait-text \"Sound device\" 10\n"
             "after 0.2 key Down\nafter 0.2 key Return\n"
             "wait-text \"Sound option\" 10\nafter 0.2 key Return\n"
             "wait-text \"Model\" 10\nafter 0.2 key Down\nafter 0.2 key Return\n"
             "wait-text \"Port\" 10\nafter 0.2 key Return\n"
             "wait-text \"DMA\" 10\nafter 0.2 key Return\n"
             "wait-text \"16-bit DMA\" 10\nafter 0.2 key Return\n"
             "wait-text \"IRQ\" 10\nafter 0.2 key Return\n"
             "wait-text \"Main menu\" 30\n" +
             sound_test_steps("15") + LEAVE_SETUP);
  ProgramResult r = run_program("setup",
                                {"--headless", "--sound", "awe32", "--script", game / "script.txt", "--card-out",
                                 game / "card.wav", "--audio-out", game / "audio.wav", "--trace", game / "trace.txt",
                                 "--dump-screen", game / "screen.txt", "--time-limit", "120"},
                                game.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string sdrive = read_file(find_file_nocase(game.path(), "sdrive.cfg"));
  sdrive.erase(std::remove(sdrive.begin(), sdrive.end(), '\r'), sdrive.end());
  EXPECT_EQ(sdrive, "blaster=A220 D1 H5 I5 T6\nawe=1\nfmspeed=128\n16bit=1\nmidi=blaster\nwave=blaster\n");

  // test.wav through the DSP, sample for sample.
  std::vector<int16_t> file = wav_samples(read_file(game / "test.wav"), 0, 1);
  std::vector<int16_t> took = wav_samples(read_file(game / "card.wav"), 0, 2);
  auto first_sound = [](const std::vector<int16_t>& v) {
    return size_t(std::find_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }) - v.begin());
  };
  size_t lead = first_sound(file), start = first_sound(took);
  ASSERT_GE(start, lead);
  ASSERT_LE(start - lead + file.size(), took.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), took.begin() + long(start - lead)));

  // The toms after it, both sides as the file holds them: the high tom on the
  // left alone, the low one answering on the right; then nothing more.
  std::string toms_wav = read_file(game / "SOUND/toms.wav");
  std::vector<int16_t> toms_left = wav_samples(toms_wav, 0, 2), toms_right = wav_samples(toms_wav, 1, 2);
  std::vector<int16_t> took_right = wav_samples(read_file(game / "card.wav"), 1, 2);
  size_t after = start - lead + file.size();
  size_t onset = after;
  while (onset < took.size() && took[onset] == 0 && took_right[onset] == 0) ++onset;
  ASSERT_LT(onset + toms_left.size(), took.size()) << "the toms were not played";
  auto correlation = [&](const std::vector<int16_t>& got, const std::vector<int16_t>& want) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t k = 0; k < want.size(); ++k) {
      double a = got[onset + k], b = want[k];
      ab += a * b, aa += a * a, bb += b * b;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
  };
  EXPECT_GT(correlation(took, toms_left), 0.99);
  EXPECT_GT(correlation(took_right, toms_right), 0.99);
  size_t right_enters = size_t(std::find_if(toms_right.begin(), toms_right.end(), [](int16_t x) { return x != 0; }) -
                               toms_right.begin());
  ASSERT_GT(right_enters, 2000u);
  for (size_t k = 0; k < right_enters; ++k) ASSERT_EQ(took_right[onset + k], 0) << "the right side sounded at " << k;
  size_t quiet = 0;
  for (size_t k = onset + toms_left.size(); k < took.size(); ++k) quiet += took[k] == 0 && took_right[k] == 0;
  EXPECT_EQ(quiet, took.size() - onset - toms_left.size()) << "the card's output is not 0 after the toms";

  // The chip's voice log, from the trace.
  struct Event {
    int64_t time;
    int voice;
    std::string kind;
    uint32_t address, pitch, loop_start, loop_end, pan;
  };
  std::vector<Event> events;
  {
    std::istringstream in(read_file(game / "trace.txt"));
    std::string line;
    while (std::getline(in, line)) {
      long long t;
      int v;
      char kind[16];
      unsigned address, pitch, loop_start, loop_end, pan;
      if (std::sscanf(line.c_str(), "%lld emu8000: voice %d %15s at %x pitch %x loop %x-%x pan %x", &t, &v, kind,
                      &address, &pitch, &loop_start, &loop_end, &pan) == 8)
        events.push_back({t, v, kind, address, pitch, loop_start, loop_end, pan});
    }
  }
  // The song's part of it: from the first key-on after the sequencer starts.
  std::string trace = read_file(game / "trace.txt");
  std::vector<int64_t> started = times_of(trace, "sequencer code");
  ASSERT_FALSE(started.empty());
  std::vector<Event> song;
  for (const Event& e : events)
    if (e.time >= started.front()) song.push_back(e);

  tools::Tune tune = tools::setup_test_tune();
  // The chip's notes: not those of a program played as a sample that stays in memory.
  std::set<int> sample_programs = sample_programs_on_every_card();
  ASSERT_FALSE(sample_programs.empty());
  std::vector<tools::TuneNote> expected, toms;
  for (const tools::TuneNote& n : tools::tune_unrolled(tune))
    (n.channel != 9 && sample_programs.count(part_of(tune, n.channel).program) ? toms : expected).push_back(n);
  ASSERT_EQ(toms.size(), 1u);
  // The bank takes slot 1 from the RAM's start (the ROM set takes no RAM):
  // whole 4096-word blocks and 160 bytes; the snare's slot follows it.
  std::string sbk = read_file(game / "SOUND/drums.sbk");
  size_t smpl = sbk.find("smpl");
  ASSERT_NE(smpl, std::string::npos);
  uint32_t words = (uint8_t(sbk[smpl + 4]) | uint8_t(sbk[smpl + 5]) << 8 | uint8_t(sbk[smpl + 6]) << 16) / 2;
  uint32_t effect_at = 0x200000 + ((words + 4095) / 4096 * 8192 + 160) / 2 + 50 - 46;
  constexpr uint32_t ROM_HAT = 0x004D10 - 46, ROM_HAT_END = 0x0053F4 + 8, KIT_PAN = 255 - 2 * 54;
  int hats_at_start = 0;
  std::vector<int64_t> ons;
  int from_rom = 0, from_bank = 0, effects = 0, hats = 0, looped = 0;
  std::map<int, size_t> open;  // voice -> index of its sounding key-on
  std::vector<int64_t> releases;
  for (size_t i = 0; i < song.size(); ++i) {
    const Event& e = song[i];
    if (e.kind == "on") {
      EXPECT_EQ(open.count(e.voice), 0u) << "voice " << e.voice << " keyed on again before it was released";
      open[e.voice] = i;
      ons.push_back(e.time);
      // The address is the voice's as the key went on, a frame at most after
      // the driver set it: moved on at the last note's pitch (up to four
      // words a frame) or one loop length back. A hat voice that played a
      // sample elsewhere before starts at its start all the same, never in
      // the words it idles on past its end, silent.
      if (e.address + 4 >= ROM_HAT && e.address <= ROM_HAT_END) {
        ++hats;
        hats_at_start += e.address + 4 >= ROM_HAT && e.address <= ROM_HAT + 4;
        EXPECT_EQ(e.pan, KIT_PAN);
      } else if (e.address < 0x200000) {
        ++from_rom;
      } else if (e.address - effect_at <= 1) {
        effects += e.pitch == 0xD000;  // note 60 of a 22,050 Hz sample
      } else {
        ++from_bank;
        EXPECT_EQ(e.pan, KIT_PAN);
        looped += e.loop_end - e.loop_start > 4000;  // a one-shot idles over four words past its end
      }
    } else if (open.count(e.voice)) {
      bool effect = song[open[e.voice]].address - effect_at <= 1;
      if (!effect && e.kind == "release") releases.push_back(e.time);
      open.erase(e.voice);
    }
  }
  EXPECT_TRUE(open.empty()) << open.size() << " voices were never released";
  // A kick keys two voices, its layers, at once.
  std::vector<tools::TuneNote> voices;
  for (const tools::TuneNote& n : expected) {
    voices.push_back(n);
    if (n.channel == 9 && n.note == 36) voices.push_back(n);
  }
  ASSERT_EQ(ons.size(), voices.size());
  expect_on_time(trace, tune, voices, ons);
  int drums = 0, snares = 0, kicks = 0, closed_hats = 0, crashes = 0;
  for (const tools::TuneNote& n : expected) {
    drums += n.channel == 9 && n.note != 38 && n.note != 42;
    snares += n.channel == 9 && n.note == 38;
    kicks += n.channel == 9 && n.note == 36;
    closed_hats += n.channel == 9 && n.note == 42;
    crashes += n.channel == 9 && n.note == 49;
  }
  EXPECT_EQ(from_bank, drums + kicks);
  EXPECT_EQ(hats, closed_hats);
  EXPECT_EQ(hats_at_start, hats);
  EXPECT_EQ(looped, crashes);
  EXPECT_EQ(effects, snares);
  EXPECT_EQ(from_rom, int(expected.size()) - drums - snares - closed_hats);
  ASSERT_GT(snares, 0);
  ASSERT_GT(kicks, 0);
  ASSERT_GT(closed_hats, 0);
  ASSERT_GT(crashes, 0);

  // Each note's voice released at its note's end (by the host tick that plays the note-off).
  std::vector<int64_t> host_ticks = times_of(trace, "irq vector 08");
  auto first = std::upper_bound(host_ticks.begin(), host_ticks.end(), started.front());
  ASSERT_NE(first, host_ticks.end());
  int64_t origin = *first - HOST_TICK;
  std::vector<int64_t> ends;
  for (const tools::TuneNote& n : voices)
    if (!(n.channel == 9 && n.note == 38)) ends.push_back(origin + int64_t(tools::tune_counts_at(tune, n.tick + n.length)));
  std::sort(ends.begin(), ends.end());
  ASSERT_GE(releases.size(), ends.size());
  for (size_t i = 0; i < ends.size(); ++i) {
    EXPECT_GE(releases[i], ends[i]) << i;
    EXPECT_LT(releases[i], ends[i] + HOST_TICK + 50) << i;
  }
}

// The card dialog probes the very card the library is playing on (the codec
// board's IRQ sense rewrites its routing; the ESS detection resets its DSP):
// the library stops first, and when the dialog is left with Esc it starts
// again from the configuration kept. The card plays on at the main menu and
// the sound test plays test.wav sample for sample.
TEST_F(SetupSoundStart, ProbingThePlayingCardInTheDialogLeavesItPlayingAndTestWavBitExact) {
  struct Card {
    const char* sound;
    char state;
    const char* sdrive;
    const char* dialog;  // from the device menu (the card preselected) back to the main menu
  } cards[] = {
      {"wss:530:7:1", 'E', "wss_io=530\r\nirq=7\r\ndma=1\r\n16bit=1\r\nmidi=wss\r\nwave=wss\r\n",
       "wait-text \"Windows folder:\" 10\nafter 0.2 key Escape\n"
       "wait-text \"Codec port\" 10\nafter 0.2 key Return\n"
       "wait-text \"DMA\" 10\nafter 0.2 key Down\nafter 0.2 key Return\n"
       "wait-text \"IRQ\" 10\nafter 0.2 key Escape\n"  // the sense ran before this question
       "wait-text \"Windows folder:\" 10\nafter 0.2 key Escape\n"
       "wait-text \"Codec port\" 10\nafter 0.2 key Escape\n"
       "wait-text \"Sound option\" 10\nafter 0.2 key Escape\n"
       "wait-text \"Sound device\" 10\nafter 0.2 key Escape\n"},
      // Found at its port, the ESS skips its questions: the dialog ends there.
      {"ess:220:5:1", 'L', "blaster=A220 I5 D1 T4\r\n16bit=1\r\nmidi=ess\r\nwave=ess\r\n",
       "wait-text \"Port\" 10\nafter 0.2 key Return\n"},
  };
  std::vector<int16_t> file = wav_samples(read_file(game / "test.wav"), 0, 1);
  for (const Card& k : cards) {
    SCOPED_TRACE(k.sound);
    write_param_cfg(k.state);
    write_file(game / "sdrive.cfg", k.sdrive);
    write_file(game / "script.txt",
               std::string("at 0.5 key Return\n"
                           "wait-text \"Main menu\" 30\n"
                           "after 0.2 key Return\n"
                           "wait-text \"Sound device\" 10\nafter 0.2 key Return\n"
                           "wait-text \"Sound option\" 10\nafter 0.2 key Return\n") +
                   k.dialog +
                   // Ten seconds at the main menu, then the sound test.
                   "after 10 key Down\nafter 0.2 key Down\nafter 0.2 key Down\nafter 0.2 key Return\n"
                   "wait-text \"Play WAV\" 10\n"
                   "after 0.5 key Down\nafter 0.2 key Return\n"
                   "wait-text \"Playing test.wav\" 10\nafter 2.8 key Return\n"
                   "wait-text \"Play WAV\" 10\n"
                   "after 0.5 quit\n");
    ProgramResult r = run_program("setup",
                                  {"--headless", "--sound", k.sound, "--script", game / "script.txt", "--card-out",
                                   game / "card.wav", "--audio-out", game / "audio.wav", "--dump-screen",
                                   game / "screen.txt", "--time-limit", "60"},
                                  game.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string card = read_file(game / "card.wav");
    std::vector<int16_t> left = wav_samples(card, 0, 2), right = wav_samples(card, 1, 2);
    long at = lone_stretch(left, file);
    EXPECT_GT(at, 0) << "the card did not play test.wav whole and alone";
    EXPECT_EQ(lone_stretch(right, file), at);
    // The card played through the run but for the restarts: at least all but
    // 5 of the seconds the PC ran (the mixed output runs at 44,100 frames a second).
    double ran = double(wav_samples(read_file(game / "audio.wav"), 0, 2).size()) / 44100;
    EXPECT_GT(double(left.size()) / 22050, ran - 5) << "the card stopped playing after the probe";
  }
}

// The sound test's tune on a Sound Blaster 16 plays every sample of the
// effect list (drum notes and a program mapped to samples: each heard alone
// at least once, in the card's output), a four-operator instrument on the
// OPL3 and a pan that takes two voices, one on each output.
TEST_F(SetupSoundStart, TestMidOnAnSb16SoundsEveryEffectAFourOperatorPadAndATwoVoicePan) {
  write_file(game / "sdrive.cfg",
             "blaster=A220 I5 D1 H5 T6\r\nawe=0\r\nfmspeed=128\r\n16bit=1\r\nmidi=blaster\r\nwave=blaster\r\n");
  write_sound_test_script("after 0.5 key Return\n", "Playing test.mid", "15");
  ProgramResult r = run_program("setup",
                                {"--headless", "--sound", "sb16:220:5:1:5,opl3:388,mpu:330", "--script",
                                 game / "script.txt", "--trace", game / "trace.txt", "--card-out", game / "card.wav",
                                 "--time-limit", "120"},
                                game.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;

  // The OPL register log: a pair switched to four operators, and notes keyed
  // on two voices at once, at one pitch, one voice on each output alone.
  bool pair = false;
  struct KeyOn {
    int64_t time;
    int pitch, outputs;
  };
  std::vector<KeyOn> key_ons;
  std::map<int, int> connection, fnum_low;
  for (const ChipWrite& w : chip_writes(read_file(game / "trace.txt"), 0x220)) {
    int voice = (w.reg & 0x100) | (w.reg & 0x0F), kind = w.reg & 0xF0;
    if (w.reg == 0x104 && (w.value & 0x3F)) pair = true;
    if (kind == 0xC0 && (w.reg & 0x0F) <= 8) connection[voice] = w.value;
    if (kind == 0xA0 && (w.reg & 0x0F) <= 8) fnum_low[voice] = w.value;
    if (kind == 0xB0 && (w.reg & 0x0F) <= 8 && (w.value & 0x20))
      key_ons.push_back({w.time, (w.value & 0x1F) << 8 | fnum_low[voice], connection[voice] & 0x30});
  }
  EXPECT_TRUE(pair) << "no four-operator voice";
  int split_notes = 0;
  for (size_t i = 0; i + 1 < key_ons.size(); ++i)
    split_notes += key_ons[i].outputs == 0x20 && key_ons[i + 1].outputs == 0x10 &&
                   key_ons[i + 1].pitch == key_ons[i].pitch && key_ons[i + 1].time - key_ons[i].time < 1000;
  EXPECT_GT(split_notes, 0) << "no note on two voices";

  // Each effect's sample, as the library stores it for a 16-bit stereo card,
  // matches the card's output where a sound begins after a silence.
  std::vector<int16_t> took = wav_samples(read_file(game / "card.wav"), 0, 2);
  std::vector<size_t> onsets;
  size_t quiet = 100;
  for (size_t i = 0; i < took.size(); ++i) {
    if (took[i] == 0) {
      ++quiet;
      continue;
    }
    if (quiet >= 100) onsets.push_back(i);
    quiet = 0;
  }
  sounddrv::sound_config.output_16bit = 1;
  sounddrv::sound_config.stereo_mode = 2;
  std::vector<EffectLine> lines = effect_lines();
  ASSERT_GE(lines.size(), 6u);
  for (const EffectLine& e : lines) {
    SCOPED_TRACE(e.file);
    std::string wav = read_file(game / ("SOUND/" + e.file));
    ASSERT_GT(wav.size(), 44u);
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(wav[at]) | uint8_t(wav[at + 1]) << 8); };
    sounddrv::WaveFormat format{uint16_t(u16(20)), uint16_t(u16(22)), u16(24) | u16(26) << 16, uint16_t(u16(32)),
                                uint16_t(u16(34))};
    size_t data = wav.find("data");
    ASSERT_NE(data, std::string::npos);
    std::vector<uint8_t> bytes(wav.begin() + long(data + 8), wav.begin() + long(data + 8 + (u16(data + 4) | u16(data + 6) << 16)));
    std::vector<uint8_t> stored;
    uint32_t largest = 0;
    ASSERT_TRUE(sounddrv::convert_samples(bytes, &format, &stored, &largest));
    // 8-bit samples stay 8-bit (signed) for a 16-bit card.
    std::vector<double> want;
    size_t width = format.bits == 16 ? 2 : 1;
    for (size_t i = 0; i + width - 1 < stored.size(); i += width * format.channels)
      want.push_back(width == 2 ? int16_t(stored[i] | stored[i + 1] << 8) : int8_t(stored[i]));
    size_t n = std::min<size_t>(want.size(), 1024);
    double best = 0;
    for (size_t onset : onsets)
      for (long lag = -8; lag <= 8; ++lag) {
        long from = long(onset) + lag;
        if (from < 0 || size_t(from) + n > took.size()) continue;
        double ab = 0, aa = 0, bb = 0;
        for (size_t k = 0; k < n; ++k) {
          double a = took[size_t(from) + k], b = want[k];
          ab += a * b;
          aa += a * a;
          bb += b * b;
        }
        if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
      }
    EXPECT_GT(best, 0.95) << "never heard on its own";
  }
}

// The MultiSound-type card and the RAP-10, each the only card of the PC: the
// card dialog finds its settings in the system.ini its Windows driver left
// ([TAHITI.DRV], [RAP10.DRV]), the library restarts on them (the MultiSound's
// opening takes its dozen seconds), the sound test plays test.wav through the
// card sample for sample and test.mid on the card's synthesiser, and saving
// keeps the lines.
TEST_F(SetupSoundStart, TheDialogFindsEachWindowsDriversSettingsAndTheSoundTestPlaysBothFilesOnTheCard) {
  struct Card {
    const char* sound;
    const char* up;  // from none to the card in the device menu
    const char* lines;
  };
  const Card cards[] = {
      {"msnd:250:11:e000", "Up\nafter 0.2 key Up\nafter 0.2 key Up",
       "io=250\nram=E000\nirq=11\nbitmode=16\nextrawaitstates=0\nfmspeed=128\n16bit=1\nmidi=monterey\nwave=monterey\n"},
      {"rap10:330:7:6:7", "Up\nafter 0.2 key Up\nafter 0.2 key Up\nafter 0.2 key Up",
       "mpuio=330\ndma=6\ndma1=7\nirq=7\nfmspeed=128\n16bit=1\nmidi=rap10\nwave=rap10\n"},
  };
  std::vector<int16_t> file = wav_samples(read_file(game / "test.wav"), 0, 1);
  for (const Card& k : cards) {
    SCOPED_TRACE(k.sound);
    for (const char* name : {"sdrive.cfg", "param.cfg", "temp.cfg"}) {
      std::string path = find_file_nocase(game.path(), name);
      if (!path.empty()) std::filesystem::remove(path);
    }
    write_file(game / "script.txt",
               std::string("at 0.5 key Return\n"
                           "wait-text \"Main menu\" 30\n"
                           "after 0.2 key Return\n"
                           "wait-text \"Sound device\" 10\n"
                           "after 0.2 key ") +
                   k.up +
                   "\nafter 0.2 key Return\n"
                   "wait-text \"Sound option\" 10\nafter 0.2 key Return\n"
                   "wait-text \"Main menu\" 30\n" +
                   sound_test_steps("6") + LEAVE_SETUP);
    ProgramResult r = run_program("setup",
                                  {"--headless", "--sound", k.sound, "--script", game / "script.txt", "--card-out",
                                   game / "card.wav", "--audio-out", game / "audio.wav", "--dump-screen",
                                   game / "screen.txt", "--time-limit", "120"},
                                  game.path());
    ASSERT_EQ(r.exit_code, 0) << r.err << read_file(game / "screen.txt");

    std::string sdrive = read_file(find_file_nocase(game.path(), "sdrive.cfg"));
    sdrive.erase(std::remove(sdrive.begin(), sdrive.end(), '\r'), sdrive.end());
    EXPECT_EQ(sdrive, k.lines);

    // The card took test.wav as it is, in both channels, and nothing else
    // until the tune; then only what wav.cfg marks "x" (also for a card with
    // sounds of its own): the toms once, then the snare whole at each of its
    // notes.
    std::string card = read_file(game / "card.wav");
    std::vector<int16_t> left = wav_samples(card, 0, 2), right = wav_samples(card, 1, 2);
    auto first_sound = [](const std::vector<int16_t>& v, size_t from) {
      return size_t(std::find_if(v.begin() + long(std::min(from, v.size())), v.end(), [](int16_t x) { return x != 0; }) -
                    v.begin());
    };
    size_t cut = std::min(left.size(), first_sound(left, 0) + file.size() + 22050);
    long at = lone_stretch(std::vector<int16_t>(left.begin(), left.begin() + long(cut)), file);
    EXPECT_GT(at, 0) << "the card did not play test.wav whole and alone";
    EXPECT_EQ(lone_stretch(std::vector<int16_t>(right.begin(), right.begin() + long(cut)), file), at);
    EXPECT_EQ(card.substr(24, 4), std::string("\x22\x56\x00\x00", 4));  // 22050 Hz
    size_t snare = wav_samples(read_file(game / "SOUND/snare.wav"), 0, 1).size(), snares = 0;
    size_t toms = wav_samples(read_file(game / "SOUND/toms.wav"), 0, 2).size();
    for (size_t i = first_sound(left, cut); i < left.size(); i = first_sound(left, i)) {
      size_t end = i;  // the last sound before a pause of 200 frames
      for (size_t j = i; j < left.size() && j < end + 200; ++j)
        if (left[j]) end = j;
      if (i == first_sound(left, cut)) {
        EXPECT_LE(end + 1 - i, toms) << "the toms at frame " << i;
        EXPECT_GT(end + 1 - i, toms / 2) << "the toms at frame " << i;
        i = end + 1;
        continue;
      }
      EXPECT_LE(end + 1 - i, snare) << "at frame " << i;
      EXPECT_GT(end + 1 - i, snare * 9 / 10) << "at frame " << i;
      ++snares;
      i = end + 1;
    }
    EXPECT_GT(snares, 0u);

    // Heard: the chime, a pause at the menu, then the tune on the card's synthesiser.
    std::vector<int16_t> heard = wav_samples(read_file(game / "audio.wav"), 0, 2);
    size_t tune = tune_start(heard);
    ASSERT_LT(tune + 3 * 44100, heard.size()) << "the tune was not heard";
    double sum = 0;
    for (size_t i = tune; i < tune + 3 * 44100; ++i) sum += double(heard[i]) * heard[i];
    EXPECT_GT(std::sqrt(sum / (3 * 44100)), 500.0);
  }
}

}  // namespace
