// setup on a PC with a Gravis UltraSound: the card dialog picks the board
// that ULTRASND and ULTRADIR describe, the library restarts on it and loads
// our GF1 patches, and the sound test streams test.wav through the board's
// voices and plays test.mid from the patches: every note started on its tick
// at its pitch and ended, as the GF1 model's voice log in the trace shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/setup_game.h"
#include "tools/setup/setup_music_data.h"
#include "tools/setup/setup_ultrasound_data.h"

namespace {

using namespace testing_support;

constexpr int GF1_RATE = 25725;      // 24 active voices

struct VoiceLine {
  int64_t time;
  int voice;
  bool start;
  int frequency;
};

std::vector<VoiceLine> voice_lines(const std::string& trace) {
  std::vector<VoiceLine> v;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    long long t;
    int voice;
    char what[8];
    if (std::sscanf(line.c_str(), "%lld gf1 voice %d %7s", &t, &voice, what) != 3) continue;
    VoiceLine l{t, voice, std::string(what) == "start", 0};
    if (l.start) {
      size_t fc = line.find(" fc ");
      l.frequency = int(std::strtol(line.c_str() + fc + 4, nullptr, 16));
    }
    v.push_back(l);
  }
  return v;
}

// The frequency (thousandths of a hertz) a key plays on a wave: its own, or
// with a scale factor other than 1024 the scaled key's, between the notes.
double key_frequency(int key, const tools::Gf1Wave& w) {
  auto note = [](int n) { return double(uint32_t(440000.0 * std::pow(2.0, (n - 69) / 12.0))); };
  if (w.scale_factor == 1024) return note(key);
  double scaled = w.scale_frequency + (key - w.scale_frequency) * w.scale_factor / 1024.0;
  if (scaled < 0) return note(0);
  if (scaled >= 127) return note(127);
  int i = int(scaled);
  return note(i) + (note(i + 1) - note(i)) * (scaled - i);
}

// The frequency controls a note of a program sets through the patch set with
// 1 MB, one for each of its layers: of the waves whose ranges hold the key,
// the last plays; its root and rate decide the step.
std::vector<double> expected_frequency_controls(int channel, int program, int key) {
  std::string name = tools::ultrasound_patch_for(channel == 9 ? 128 + key : program, 3);
  tools::Gf1Patch p = tools::ultrasound_patch(name);
  std::vector<double> out;
  for (const auto& layer : p.layers) {
    for (size_t i = 0; i < layer.size(); ++i) {
      const tools::Gf1Wave& w = layer[i];
      auto holds = [&](const tools::Gf1Wave& x) {
        double f = key_frequency(key, x);
        return f >= x.low && f <= x.high;
      };
      if (!holds(w) || (i + 1 < layer.size() && holds(layer[i + 1]))) continue;
      // Samples a frame: f / root of the wave's rate, at the GF1's rate; the register holds it times 1024.
      out.push_back(1024.0 * (key_frequency(key, w) / w.root) * w.rate / GF1_RATE);
      break;
    }
  }
  return out;
}

class SetupUltraSound : public SetupGame {
 protected:
  void SetUp() override { copy_sample_data({"ULTRASND"}); }

  // test.mid on the board, from the trace's voice log and what was heard:
  // every note's voices start on its tick at its pitch and end again, and
  // after the tune every voice is free and the output 0.
  void expect_the_tune(const std::string& trace, const std::string& audio) {
    std::vector<VoiceLine> lines = voice_lines(trace);
    // test.mid: each note's voices start on its tick, at its pitch, and stop again.
    tools::Tune tune = tools::setup_test_tune();
    std::vector<tools::TuneNote> notes = tools::tune_unrolled(tune);
    std::map<int, int> program_of;
    for (const tools::TunePart& p : tune.parts) program_of[p.channel] = p.channel == 9 ? 0 : p.program;
    std::vector<int64_t> started = times_of(trace, "sequencer code");
    std::vector<int64_t> host_ticks = times_of(trace, "irq vector 08");
    ASSERT_FALSE(started.empty());
    auto first_tick = std::upper_bound(host_ticks.begin(), host_ticks.end(), started.back());
    ASSERT_NE(first_tick, host_ticks.end());
    int64_t origin = *first_tick - SETUP_HOST_TICK;
    std::vector<VoiceLine> song;
    for (const VoiceLine& l : lines)
      if (l.time >= started.back()) song.push_back(l);
    // Due moments and frequency controls of every voice the tune starts.
    // A program the effect list plays as a sample on every card streams on
    // one voice, mono, at its own pitch (the note is its base note).
    std::set<int> sample_programs = sample_programs_on_every_card();
    std::map<int64_t, std::vector<double>> due;
    for (const tools::TuneNote& n : notes) {
      int64_t at = origin + int64_t(tools::tune_counts_at(tune, n.tick));
      if (n.channel != 9 && sample_programs.count(program_of.at(n.channel))) {
        due[at].push_back(1024.0 * 22050 / GF1_RATE);
        continue;
      }
      for (double fc : expected_frequency_controls(n.channel, program_of.at(n.channel), n.note)) due[at].push_back(fc);
    }
    std::map<int64_t, std::vector<double>> heard;
    std::map<int, int> open_voices;
    int starts = 0;
    for (const VoiceLine& l : song) {
      if (l.start) {
        ++starts;
        EXPECT_EQ(open_voices[l.voice], 0) << "voice " << l.voice << " started twice";
        open_voices[l.voice] = 1;
        auto tick = std::upper_bound(host_ticks.begin(), host_ticks.end(), l.time) - 1;
        heard[*tick].push_back(l.frequency);
      } else {
        open_voices[l.voice] = 0;
      }
    }
    size_t expected_starts = 0;
    for (auto& [t, v] : due) expected_starts += v.size();
    EXPECT_EQ(size_t(starts), expected_starts);
    for (const auto& [voice, open] : open_voices) EXPECT_EQ(open, 0) << "voice " << voice << " never ended";
    // Grouped by the host tick that played them: the due moment lies in the tick before.
    auto h = heard.begin();
    int late = 0;
    for (auto& [t, fcs] : due) {
      if (h == heard.end()) break;
      int64_t played_by = h->first - t;
      if (played_by < 0 || played_by >= SETUP_HOST_TICK + 50) {
        if (++late < 5) ADD_FAILURE() << "a chord due at " << t << " was played " << played_by << " ticks after";
        ++h;
        continue;
      }
      std::vector<double> want = fcs, got = h->second;
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
      ASSERT_EQ(want.size(), got.size()) << "at " << t;
      for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], want[i] * 0.004 + 2) << "at " << t;
      ++h;
    }
    EXPECT_EQ(late, 0);

    // Both were heard from the PC's output; two seconds after the tune's last
    // note every voice has ended and the output is 0 again (a voice left
    // holding its last sample would show as a level of its own).
    std::vector<int16_t> heard_out = wav_samples(audio, 0, 2);
    size_t from = size_t(started.back() * 44100 / PIT_HZ) + 44100, to = from + 10 * 44100;
    ASSERT_GT(heard_out.size(), to);
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(heard_out[i]) * heard_out[i];
    EXPECT_GT(std::sqrt(sum / double(to - from)), 500.0);
    uint32_t last_tick = tune.end + uint32_t(tune.loop_count - 1) * (tune.loop_end - tune.loop_start);
    int64_t tune_end = origin + int64_t(tools::tune_counts_at(tune, last_tick));
    size_t quiet_from = size_t((tune_end + 2 * PIT_HZ) * 44100 / PIT_HZ), quiet_to = quiet_from + 44100;
    ASSERT_LT(tune_end + 3 * PIT_HZ, started.back() + 18 * PIT_HZ) << "the key comes before the tune has died away";
    ASSERT_GT(heard_out.size(), quiet_to);
    int loud = 0;
    double level = 0;
    for (size_t i = quiet_from; i < quiet_to; ++i) {
      loud += heard_out[i] != 0;
      level += heard_out[i];
    }
    EXPECT_EQ(level, 0.0) << "voices left holding their last samples";
    EXPECT_EQ(loud, 0) << "the output is not 0 after the tune";
  }
};

TEST_F(SetupUltraSound, TheDialogPicksTheBoardAndTheSoundTestPlaysBothFilesThroughIt) {
  write_file(game / "script.txt",
             "at 0.5 key Return\n"
             "wait-text \"Main menu\" 30\n"
             "after 0.2 key Return\n"
             "wait-text \"Sound device\" 10\n"
             "after 0.15 key Up\nafter 0.15 key Up\nafter 0.15 key Up\nafter 0.15 key Up\nafter 0.15 key Up\n"
                 "after 0.15 key Up\nafter 0.15 key Up\nafter 0.15 key Up\nafter 0.15 key Up\n"
                 "after 0.2 key Return\n"
                 "wait-text \"Sound option\" 10\nafter 0.2 key Return\n"
                 "after 0.3 key Return\nafter 0.3 key Return\nafter 0.3 key Return\n"
                 "wait-text \"UltraSound folder\" 10\nafter 0.3 key Return\n"
                 "wait-text \"Main menu\" 60\n" +
                 sound_test_steps("18") + "after 1 quit\n");
  ProgramResult r = run_program("setup",
                                {"--headless", "--sound", "gus", "--script", game / "script.txt", "--card-out",
                                 game / "card.wav", "--audio-out", game / "audio.wav", "--trace", game / "trace.txt",
                                 "--dump-screen", game / "screen.txt", "--time-limit", "120"},
                                game.path());
  ASSERT_EQ(r.exit_code, 0) << r.err << read_file(game / "screen.txt");

  // The dialog took what the board's installation names.
  std::string temp = read_file(find_file_nocase(game.path(), "temp.cfg"));
  EXPECT_NE(temp.find("ultrasnd=240,1,1,11,7"), std::string::npos) << temp;
  EXPECT_NE(temp.find("ultramid=-c-l-m110"), std::string::npos) << temp;
  EXPECT_NE(temp.find("wave=gravis"), std::string::npos) << temp;

  // test.wav: what the board played, at its 25725 Hz, follows the file at the
  // stream voice's step, and no refill of a staging block shows as a jump.
  std::string card = read_file(game / "card.wav");
  ASSERT_GT(card.size(), 44u);
  int card_rate = uint8_t(card[24]) | uint8_t(card[25]) << 8 | uint8_t(card[26]) << 16;
  EXPECT_NEAR(card_rate, GF1_RATE, 3);
  std::vector<int16_t> played = wav_samples(card, 0, 2);
  std::vector<int16_t> file = wav_samples(read_file(game / "test.wav"), 0, 1);
  ASSERT_EQ(file.size(), 44100u);
  std::string trace = read_file(game / "trace.txt");
  std::vector<VoiceLine> lines = voice_lines(trace);
  ASSERT_FALSE(lines.empty());
  double step = lines.front().frequency / 1024.0;  // the stream's voice: source samples a frame
  EXPECT_NEAR(step, 22050.0 / GF1_RATE, 0.001);
  size_t first = 0;
  while (first < played.size() && played[first] == 0) ++first;
  size_t lead = 0;
  while (lead < file.size() && file[lead] == 0) ++lead;
  ASSERT_LT(first, played.size());
  double best = -1;
  for (int shift = -3; shift <= 3; ++shift) {
    double dot = 0, ss = 0, gg = 0;
    for (size_t i = lead; i < file.size(); ++i) {
      double at = double(first) + shift + double(i - lead) / step;
      size_t k = size_t(at);
      if (k + 1 >= played.size()) break;
      double g = played[k] + (played[k + 1] - played[k]) * (at - double(k));
      dot += g * file[i];
      ss += double(file[i]) * file[i];
      gg += g * g;
    }
    best = std::max(best, dot / std::sqrt(ss * gg));
  }
  EXPECT_GE(best, 0.99);
  int file_step = 0, played_step = 0;
  long played_peak = 0, file_peak = 0;
  for (size_t i = 1; i < file.size(); ++i) file_step = std::max(file_step, std::abs(file[i] - file[i - 1]));
  size_t end = std::min(played.size(), first + size_t(double(file.size()) / step));
  for (size_t k = first + 1; k < end; ++k) played_step = std::max(played_step, std::abs(played[k] - played[k - 1]));
  for (size_t k = first; k < end; ++k) played_peak = std::max<long>(played_peak, std::abs(played[k]));
  for (int16_t x : file) file_peak = std::max<long>(file_peak, std::abs(x));
  EXPECT_LE(double(played_step), double(file_step) * double(played_peak) / double(file_peak) * 1.02);

  expect_the_tune(trace, read_file(game / "audio.wav"));
}


// A game that keeps its own patches: the settings' ultramid options name a
// patch directory (d, here beside the game, as the value holds 18
// characters) and a patch map of another name (n), and the board's own
// ULTRADIR\MIDI holds neither. setup starts the library from the stored
// settings, and the sound test plays test.mid from the game's patches just
// as from the board's own.
TEST_F(SetupUltraSound, TheOptionsNameThePatchDirectoryAndMapTheTunePlaysFrom) {
  std::filesystem::path midi = game / "ULTRASND/MIDI", own = game / "PAT";
  std::filesystem::create_directory(own);
  for (const auto& entry : std::filesystem::directory_iterator(midi)) {
    std::string name = entry.path().filename().string();
    std::filesystem::rename(entry.path(), own / (name == "ULTRAMID.INI" ? "GAME.INI" : name));
  }
  write_param_cfg('D');
  write_file(game / "sdrive.cfg",
             "ultrasnd=240,1,1,11,7\r\nultradir=D:\\ULTRASND\r\n"
             "ultramid=-c-dPAT-nGAME.INI\r\n"
             "fmspeed=128\r\n16bit=1\r\nmidi=gravis\r\nwave=gravis\r\n");
  write_file(game / "script.txt",
             "at 0.5 key Return\n"
             "wait-text \"Main menu\" 60\n" +
                 sound_test_steps("18") + "after 1 quit\n");
  ProgramResult r = run_program("setup",
                                {"--headless", "--sound", "gus", "--script", game / "script.txt", "--audio-out",
                                 game / "audio.wav", "--trace", game / "trace.txt", "--dump-screen",
                                 game / "screen.txt", "--time-limit", "120"},
                                game.path());
  ASSERT_EQ(r.exit_code, 0) << r.err << read_file(game / "screen.txt");
  ASSERT_TRUE(std::filesystem::is_empty(midi));
  expect_the_tune(read_file(game / "trace.txt"), read_file(game / "audio.wav"));
}

}  // namespace
