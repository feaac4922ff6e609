// main heard from its --audio-out file: a scripted flight on sample level 1
// (the set-up screen left with its defaults, QM_SOUND and QM_MUSIC naming the
// devices, a new game) that takes the fireball from the line ahead, passes a
// house of the village and casts the fireball at the archers ahead while
// turning, so that it explodes off to one side. main_hashlog's sound log
// gives the moments and places of the effects; the audio must hold the level's
// music from its first second, a rise of the whole signal at the cast, and at
// the explosion a rise on the side the log's pan puts it. The run is the same
// twice, and silent without a sound card. The card's own output (--card-out)
// holds the effects alone; the music's first second is checked in a run
// with the same script and no digital device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/main_program.h"
#include "tests/support/main_sound_start.h"
#include "tests/support/program_runner.h"

namespace {
namespace fs = std::filesystem;
using testing_support::main_args;
using testing_support::read_file;
using testing_support::run_main;
using testing_support::TempDir;
using testing_support::kMainSoundStartScript;
using testing_support::write_file;

// A second of flight along the spell line (the fireball comes first), then
// the fireball cast low ahead with the pointer swung right at once.
const char kSoundFlightScript[] = R"(at 12.0 keydown Up
at 12.6 keyup Up
at 13.3 mouse 160 199 none
at 13.5 mouse 160 199 left
at 13.6 mouse 300 199 none
at 16 quit
)";

// Flying on straight ahead: F2 twice, P twice and F1 twice, two seconds apart.
const char kSwitchScript[] = R"(at 13 keydown F2
at 13.1 keyup F2
at 15 keydown F2
at 15.1 keyup F2
at 17 keydown P
at 17.1 keyup P
at 19 keydown P
at 19.1 keyup P
at 21 keydown F1
at 21.1 keyup F1
at 23 keydown F1
at 23.1 keyup F1
at 25 quit
)";

struct Audio {
  int rate = 0;
  std::vector<int16_t> left, right;
  double seconds() const { return rate ? double(left.size()) / rate : 0; }
};

Audio audio_of(const std::string& wav) {
  Audio a;
  if (wav.size() < 44) return a;
  uint32_t rate;
  std::memcpy(&rate, wav.data() + 24, 4);
  a.rate = int(rate);
  for (size_t i = 44; i + 3 < wav.size(); i += 4) {
    int16_t l, r;
    std::memcpy(&l, wav.data() + i, 2);
    std::memcpy(&r, wav.data() + i + 2, 2);
    a.left.push_back(l);
    a.right.push_back(r);
  }
  return a;
}

// Root mean square of a channel over [from, to) seconds of its own clock.
double rms(const std::vector<int16_t>& s, int rate, double from, double to) {
  size_t a = size_t(std::max(0.0, from) * rate), b = std::min(s.size(), size_t(std::max(0.0, to) * rate));
  if (b <= a) return 0;
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(b - a));
}

std::vector<int16_t> mid_of(const Audio& a) {
  std::vector<int16_t> m(a.left.size());
  for (size_t i = 0; i < m.size(); ++i) m[i] = int16_t((a.left[i] + a.right[i]) / 2);
  return m;
}
std::vector<int16_t> side_of(const Audio& a) {
  std::vector<int16_t> s(a.left.size());
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t((a.left[i] - a.right[i]) / 2);
  return s;
}

// One effect request of the sound log.
struct Request {
  double at;
  int id, thing, owner, player, volume, pan;
};

std::vector<Request> sound_log(const std::string& text) {
  std::vector<Request> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    Request r{};
    if (std::sscanf(line.c_str(), "%lf %d %d %d %d %d %d", &r.at, &r.id, &r.thing, &r.owner, &r.player, &r.volume,
                    &r.pan) == 7)
      out.push_back(r);
  }
  return out;
}

class MainSound : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testing_support::main_data_dir() + "/data/snds0-0.dat")) << "sample data not generated";
    fs::copy(testing_support::main_data_dir(), game, fs::copy_options::recursive);
    write_file(script, std::string(kMainSoundStartScript) + kSoundFlightScript);
    write_file(switch_script, std::string(kMainSoundStartScript) + kSwitchScript);
  }

  struct Run {
    std::string audio, card, log, out;
  };
  // main_hashlog with its sound log, on a fresh drive C:, the devices fitted
  // and the variables given; the card's own output too.
  Run run(const std::string& name, const std::string& sound, const std::vector<std::string>& env,
          const std::string& with_script = "") {
    std::string c = tmp / (name + "_c"), wav = tmp / (name + ".wav"), card = tmp / (name + "_card.wav"),
                log = tmp / (name + ".log");
    fs::create_directories(c);
    std::vector<std::string> host = {"--sound", sound, "--script", with_script.empty() ? script : with_script, "--audio-out", wav, "--card-out", card,
                                     "--time-limit", "30"};
    for (const std::string& e : env) {
      host.push_back("--env");
      host.push_back(e);
    }
    std::vector<std::string> args = {"--hash-log", tmp / (name + ".hash"), "--sound-log", log};
    std::vector<std::string> rest = main_args(c, host);
    args.insert(args.end(), rest.begin(), rest.end());
    args.insert(args.end(), {"--", "-level", "1"});
    auto r = run_main(args, game, {}, 300, "main_hashlog");
    EXPECT_EQ(r.exit_code, 0) << name << "\n" << r.out << r.err;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << name << "\n" << r.out;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << name << "\n" << r.out;
    return {read_file(wav), read_file(card), read_file(log), r.out};
  }

  // What a player hears on one set of devices: the fireball's cast centred
  // and rising over the music, its explosion on the side where it lies, the
  // level's music from its first second, and the same sound in a second run.
  void expect_heard(const std::string& sound, const std::string& music) {
    SCOPED_TRACE(sound);
    Run full = run("full", sound, {"QM_SOUND=SBLAST 220 5 1", music});
    std::vector<Request> log = sound_log(full.log);
    ASSERT_FALSE(log.empty());
    // Our fireball's cast (sound 9 of the local player) and its explosion
    // (sound 3 of a thing of the same owner); the village's loop on the way.
    const Request* cast = nullptr;
    const Request* blast = nullptr;
    bool village = false;
    for (const Request& r : log) {
      if (!cast && r.id == 9 && r.player == 0 && r.volume > 0) cast = &r;
      if (cast && !blast && r.id == 3 && r.owner == cast->owner && r.volume > 0 && r.at > cast->at) blast = &r;
      village = village || (r.id == 31 && r.player == 0);
    }
    ASSERT_NE(cast, nullptr) << full.log;
    ASSERT_NE(blast, nullptr) << full.log;
    EXPECT_TRUE(village) << "the wizard passed no house of the village";
    EXPECT_EQ(cast->pan, 0x7FFF);  // at the wizard: centred
    ASSERT_LT(blast->pan, 0x6000) << "the explosion lies to the left of the turning wizard";

    // The cast: the whole signal rises over the music and the wind.
    Audio a = audio_of(full.audio);
    ASSERT_GT(a.seconds(), 15.0);
    std::vector<int16_t> mid = mid_of(a);
    double before = rms(mid, a.rate, cast->at - 0.15, cast->at), loudest = 0;
    for (double t = cast->at + 0.05; t < cast->at + 0.35; t += 0.05)
      loudest = std::max(loudest, rms(mid, a.rate, t, t + 0.05));
    EXPECT_GT(loudest, 1.5 * before) << "cast at " << cast->at;

    // The effects alone, as the card took them from memory: the cast is
    // centred, and the explosion rises on its side. The card's output ends
    // with the program, like the mixer's, and began when the driver started.
    Audio card = audio_of(full.card);
    ASSERT_GT(card.seconds(), 5.0);
    double offset = a.seconds() - card.seconds();
    std::vector<int16_t> card_mid = mid_of(card), card_side = side_of(card);
    double c = cast->at - offset, card_loudest = 0;
    for (double t = c + 0.05; t < c + 0.35; t += 0.05) card_loudest = std::max(card_loudest, rms(card_mid, card.rate, t, t + 0.05));
    EXPECT_GT(card_loudest, 3.0 * rms(card_mid, card.rate, c - 0.15, c)) << "cast at " << cast->at;
    EXPECT_LT(rms(card_side, card.rate, c, c + 0.15), 0.1 * rms(card_mid, card.rate, c, c + 0.15));
    double e = blast->at - offset;
    double side_before = rms(card_side, card.rate, e - 0.12, e - 0.01);
    double side_after = rms(card_side, card.rate, e + 0.01, e + 0.12);
    EXPECT_GT(side_after, 3.0 * side_before + 200.0) << "explosion at " << blast->at;
    EXPECT_GT(rms(card.left, card.rate, e, e + 0.3), rms(card.right, card.rate, e, e + 0.3));

    // The level's music from its first second, in a run without effects.
    Run music_only = run("music", sound, {"QM_SOUND=none", music});
    std::vector<Request> quiet_log = sound_log(music_only.log);
    ASSERT_FALSE(quiet_log.empty());
    Audio m = audio_of(music_only.audio);
    for (double t = quiet_log.front().at; t < quiet_log.front().at + 1.0; t += 0.25) {
      EXPECT_GT(rms(m.left, m.rate, t, t + 0.25) + rms(m.right, m.rate, t, t + 0.25), 300.0) << t;
    }
    EXPECT_EQ(music_only.card.size(), 44u);  // no digital device: the card took nothing

    // The same run again gives the same audio.
    Run again = run("again", sound, {"QM_SOUND=SBLAST 220 5 1", music});
    EXPECT_TRUE(again.audio == full.audio);
    EXPECT_TRUE(again.card == full.card);
    EXPECT_EQ(again.log, full.log);
  }

  TempDir tmp;
  std::string game = tmp / "game";
  std::string script = tmp / "flight.txt";
  std::string switch_script = tmp / "switches.txt";
};

TEST_F(MainSound, EffectsOnTheSoundBlasterAndMusicOnAnOpl3AreHeardWhereTheyHappen) {
  expect_heard("sb16,opl3:388", "QM_MUSIC=ADLIB 388");
}

TEST_F(MainSound, EffectsOnTheSoundBlasterAndMusicOnAnOpl2AreHeardWhereTheyHappen) {
  expect_heard("sb16,opl2:388", "QM_MUSIC=ADLIB 388");
}

TEST_F(MainSound, EffectsOnTheSoundBlasterAndMusicOnTheMpu401AreHeardWhereTheyHappen) {
  expect_heard("sb16,mpu:330", "QM_MUSIC=GENERAL 330");
}

// In flight F2 stops the level's music and starts it again, P stops it and
// the effects and brings the music back, F1 silences the effects and brings
// them back; the frames go on throughout.
TEST_F(MainSound, F1F2AndPauseSwitchEffectsAndMusicInFlight) {
  struct Span {
    double from, to;
    bool heard;
  };
  auto check = [](const std::vector<int16_t>& l, const std::vector<int16_t>& r, int rate, double offset,
                  const std::vector<Span>& spans, const char* what) {
    for (const Span& s : spans)
      for (double t = s.from; t < s.to; t += 0.25) {
        double level = rms(l, rate, t - offset, t - offset + 0.25) + rms(r, rate, t - offset, t - offset + 0.25);
        if (s.heard) EXPECT_GT(level, 500.0) << what << " at " << t;
        else EXPECT_LT(level, 50.0) << what << " at " << t;
      }
  };
  // The music alone: off after F2 (13) until F2 (15), off in the pause
  // (17 to 19), on through F1's two presses.
  Run music = run("switch_music", "sb16,opl3:388", {"QM_SOUND=none", "QM_MUSIC=ADLIB 388"}, switch_script);
  Audio m = audio_of(music.audio);
  ASSERT_GT(m.seconds(), 24.0);
  check(m.left, m.right, m.rate, 0,
        {{11.5, 12.75, true}, {13.5, 14.75, false}, {15.25, 16.75, true}, {17.5, 18.75, false}, {19.5, 24.5, true}},
        "music");
  // The effects alone, as the card took them: the wind of the flight, silent
  // in the pause and between F1 (21) and F1 (23). Requests go on being made
  // while the effects are off, and none in the pause.
  Run full = run("switch_full", "sb16,opl3:388", {"QM_SOUND=SBLAST 220 5 1", "QM_MUSIC=ADLIB 388"}, switch_script);
  Audio card = audio_of(full.card);
  Audio a = audio_of(full.audio);
  ASSERT_GT(card.seconds(), 10.0);
  check(card.left, card.right, card.rate, a.seconds() - card.seconds(),
        {{12, 16.75, true}, {17.5, 18.75, false}, {19.5, 20.75, true}, {21.5, 22.75, false}, {23.5, 24.5, true}},
        "effects");
  int paused = 0, switched_off = 0;
  for (const Request& r : sound_log(full.log)) {
    paused += r.at > 17.2 && r.at < 18.9;
    switched_off += r.at > 21.2 && r.at < 22.9;
  }
  EXPECT_EQ(paused, 0);
  EXPECT_GT(switched_off, 100);
}

TEST_F(MainSound, WithoutASoundCardTheFlightIsSilentAndGoesOn) {
  std::string c = tmp / "none_c", wav = tmp / "none.wav";
  fs::create_directories(c);
  auto r = run_main(main_args(c, {"--sound", "none", "--script", script, "--audio-out", wav, "--time-limit", "30",
                                  "--env", "QM_SOUND=SBLAST 220 5 1", "--env", "QM_MUSIC=ADLIB 388", "--", "-level",
                                  "1"}),
                    game, {}, 300);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nError : Hardware not found.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nError : Hardware not responding at this port.\n"), std::string::npos) << r.out;
  Audio a = audio_of(read_file(wav));
  ASSERT_GT(a.seconds(), 15.0);
  EXPECT_EQ(rms(a.left, a.rate, 0, 16) + rms(a.right, a.rate, 0, 16), 0.0);
}

}  // namespace
