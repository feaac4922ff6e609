// setup's whole-program sound tests: a game folder holding setup's sample
// data, and readers of what a run leaves (the WAV captures, the trace).
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace testing_support {

constexpr int64_t SETUP_HOST_TICK = 5965;  // the setup's timer: 200 Hz
constexpr int64_t PIT_HZ = 1193182;

class SetupGame : public ::testing::Test {
 protected:
  TempDir game;

  void SetUp() override { copy_sample_data(); }

  // setup's sample data into the game folder, with the further files or folders named.
  void copy_sample_data(std::initializer_list<const char*> more = {}) {
    std::string data = sample_dir("setup");
    std::vector<const char*> names = {"SETUP.LID", "VANTLE.EXE", "test.wav", "test.mid", "SOUND"};
    names.insert(names.end(), more);
    for (const char* name : names) {
      std::string from = data + "/" + name;
      ASSERT_TRUE(std::filesystem::exists(from)) << from << " (build the sample data)";
      std::filesystem::copy(from, game / name, std::filesystem::copy_options::recursive);
    }
  }

  // param.cfg as setup writes it, saying a card is configured (sound_state
  // 'A' a Sound Blaster, 'D' the UltraSound, in the order of the card names),
  // keyboard control.
  void write_param_cfg(char sound_state = 'A') {
    std::string record(572, '\0');
    record[0x00] = 1;
    record[0x01] = 1;
    const char keys[] = {0x48, 0x50, 0x4B, 0x4D, 0x38, 0x1D};
    for (int i = 0; i < 6; ++i) record[0x02 + i] = keys[i];
    for (int i = 0x08; i < 0x18; ++i) record[size_t(i)] = '\xFF';
    record[0x18] = sound_state;
    for (int i = 0x1C; i < 0x34; ++i) record[size_t(i)] = '\xFF';
    record[0x48] = 1;
    record[0x4C] = 0x2A;
    write_file(game / "param.cfg", record);
  }

  // The effect list's lines that map drum notes (d) or programs (i) to
  // samples; `always` when marked "x" (also for a card with sounds of its own).
  struct EffectLine {
    std::string file;
    std::set<int> drums, programs;
    bool always = false;
  };
  std::vector<EffectLine> effect_lines() {
    std::vector<EffectLine> lines;
    std::istringstream in(read_file(game / "SOUND/wav.cfg"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line.substr(0, line.find(';')));
      EffectLine e;
      for (std::string w; words >> w;) {
        if (w.size() > 1 && (w[0] == 'd' || w[0] == 'i') && std::isdigit(uint8_t(w[1])))
          (w[0] == 'd' ? e.drums : e.programs).insert(std::atoi(w.c_str() + 1));
        e.always |= w == "x";
        e.file = w;
      }
      if (!e.drums.empty() || !e.programs.empty()) lines.push_back(e);
    }
    return lines;
  }
  // The programs played as samples even by a card with sounds of its own.
  std::set<int> sample_programs_on_every_card() {
    std::set<int> programs;
    for (const EffectLine& e : effect_lines())
      if (e.always) programs.insert(e.programs.begin(), e.programs.end());
    return programs;
  }

  // The 16-bit samples of a WAV file's data chunk (left and right apart when stereo).
  static std::vector<int16_t> wav_samples(const std::string& wav, int channel, int channels) {
    std::vector<int16_t> v;
    size_t at = wav.find("data");
    if (at == std::string::npos) return v;
    for (size_t i = at + 8 + 2 * size_t(channel); i + 1 < wav.size(); i += 2 * size_t(channels))
      v.push_back(int16_t(uint8_t(wav[i]) | uint8_t(wav[i + 1]) << 8));
    return v;
  }

  // Script lines from setup's main menu into its sound test: test.wav for
  // 2.8 s, then test.mid for `tune_seconds`, back at the test's menu.
  static std::string sound_test_steps(const std::string& tune_seconds) {
    return "after 0.2 key Down\nafter 0.2 key Down\nafter 0.2 key Down\nafter 0.2 key Return\n"
           "wait-text \"Play WAV\" 30\n"
           "after 0.5 key Down\nafter 0.2 key Return\n"
           "wait-text \"Playing test.wav\" 10\nafter 2.8 key Return\n"
           "wait-text \"Play WAV\" 10\n"
           "after 0.5 key Up\nafter 0.2 key Return\n"
           "wait-text \"Playing test.mid\" 10\nafter " +
           tune_seconds +
           " key Return\n"
           "wait-text \"Play WAV\" 10\n";
  }
  // Script lines from the sound test's menu back to the main menu and out of setup.
  static constexpr char LEAVE_SETUP[] =
      "after 0.2 key Down\nafter 0.2 key Down\nafter 0.2 key Return\n"
      "wait-text \"Main menu\" 30\n"
      "after 0.2 key Down\nafter 0.2 key Down\nafter 0.2 key Return\n";

  // Where the tune begins in what was heard: after the sound test's chime and
  // a quarter second's pause at its menu; heard.size(), with the failure
  // said, when the chime, the pause or the tune is missing.
  static size_t tune_start(const std::vector<int16_t>& heard) {
    auto loud = [&](size_t i) { return std::abs(int(heard[i])) > 64; };
    size_t at = 0;
    while (at < heard.size() && !loud(at)) ++at;
    if (at == heard.size()) {
      ADD_FAILURE() << "silent";
      return at;
    }
    size_t quiet = 0;
    for (; at < heard.size() && quiet < 11025; ++at) quiet = loud(at) ? 0 : quiet + 1;
    if (at == heard.size()) {
      ADD_FAILURE() << "no pause after the chime";
      return at;
    }
    while (at < heard.size() && !loud(at)) ++at;
    if (at == heard.size()) ADD_FAILURE() << "the tune was not heard";
    return at;
  }

  // Trace times of the lines holding `what`.
  static std::vector<int64_t> times_of(const std::string& trace, const std::string& what) {
    std::vector<int64_t> v;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line))
      if (line.find(what) != std::string::npos) v.push_back(std::atoll(line.c_str()));
    return v;
  }
};

}  // namespace testing_support
