// The FM music: the OPL2 driver heard through the chip's register writes, the
// MIDI sequencer on the program's own timer interrupt, volumes, fading and the
// files it reads.
#include <cmath>

#include "platform/devices/opl3.h"
#include "platform/devices/pit.h"
#include "platform/devices/sound_devices.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "puzzle/fm_music.h"
#include "puzzle/main_loop.h"
#include "puzzle/tests/opl_key_ons.h"
#include "puzzle/tests/puzzle_fixture.h"
#include "tools/ztxb/ztxb_media.h"

namespace ztxb_test {
namespace {

using opl_test::KeyOn;
using ztxb_data::Score;


class FmMusicTest : public PuzzleTest {
 protected:
  // Music on at 0x388 with the chip found and the timer installed.
  void start_music(int32_t volume = kOne) {
    ztxb_data::Config c;
    c.music_volume = volume;
    put("CONFIG.DAT", ztxb_data::config_dat(c));
    ztxb::read_config(&state().config);
    ztxb::init_fm_music();
    ASSERT_TRUE(ztxb::fm_music_available());
    pc::opl_chip()->log_clear();
  }
  std::vector<KeyOn> key_ons() {
    opl_test::KeyOnReader r;
    for (const auto& e : pc::opl_chip()->log()) r.write(e.time, e.reg, e.value);
    return r.out;
  }
  // The last value written to a register since the log was cleared, or -1.
  int last_write(int reg) {
    int v = -1;
    for (const auto& e : pc::opl_chip()->log())
      if (e.reg == reg) v = e.value;
    return v;
  }
  // A song into the game's song buffer, started as a board's song is.
  void play(const ztxb_data::Bytes& midi) {
    state().song = static_cast<uint8_t*>(crt::malloc(midi.size()));
    std::memcpy(state().song.get(), midi.data(), midi.size());
    state().song_size = uint32_t(midi.size());
    ztxb::start_board_song();
  }
  uint32_t bios_ticks() { return pc::peek32(pc::kBdaTickCount); }
};

// One channel, one voice: notes of a quarter each at the given ticks.
Score simple_song(int channel, std::vector<int> notes, int division = 480, uint32_t tempo = 500000) {
  Score s;
  s.division = division;
  s.tempo = tempo;
  for (size_t i = 0; i < notes.size(); ++i)
    s.notes.push_back({channel, notes[i], 100, uint32_t(i) * uint32_t(division), uint32_t(division) - 40});
  s.length = uint32_t(notes.size()) * uint32_t(division);
  return s;
}

TEST_F(FmMusicTest, NotesSoundAtTheirTemperedPitchFromTheFNumberTable) {
  // The table's rows: F-numbers one block below the note's octave; from the
  // eighth semitone on they are kept halved, a block higher.
  const int rows[] = {690, 731, 774, 820, 869, 921, 975, -507};
  for (int s = 0; s < 8; ++s) EXPECT_EQ(ztxb::fnum_entry(s, 0), rows[s]) << s;

  start_music();
  ztxb::note_on(0, 72);
  EXPECT_EQ(last_write(0xA0), 0xB2);
  EXPECT_EQ(last_write(0xB0), 0x32);  // block 4, key on

  struct Case {
    int midi, heard_as;
  } cases[] = {{72, 72}, {69, 69}, {60, 60}, {61, 61}, {67, 67}, {23, 23}, {12, 12}, {5, 12}, {0, 12}, {107, 107}};
  for (const Case& c : cases) {
    pc::opl_chip()->log_clear();
    ztxb::note_off(1);
    ztxb::note_on(1, c.midi);
    auto on = key_ons();
    ASSERT_EQ(on.size(), 1u) << c.midi;
    EXPECT_EQ(on[0].voice, 1);
    EXPECT_NEAR(on[0].hz / opl_test::midi_hz(c.heard_as), 1.0, 0.003) << c.midi;
  }
}

TEST_F(FmMusicTest, PitchBendMovesANoteByItsRangeAndTheCentreLeavesIt) {
  start_music();
  struct Case {
    int range, bend;
    double semitones;
  } cases[] = {{1, 0x2000, 0}, {12, 0x2000, 0}, {12, 0x3FFF, 191 / 16.0}, {2, 0x3000, 1.0}, {2, 0x0000, -2.0},
               {12, 0x7FFF, 191 / 16.0}};
  for (const Case& c : cases) {
    ztxb::set_pitch_range(c.range);
    ztxb::note_off(2);
    ztxb::set_voice_pitch(2, 0x2000);
    ztxb::note_on(2, 69);
    pc::opl_chip()->log_clear();
    ztxb::set_voice_pitch(2, c.bend);
    int b0 = last_write(0xB2), a0 = last_write(0xA2);
    double hz = ((b0 & 3) << 8 | a0) * 49716.0 / std::pow(2.0, 20 - ((b0 >> 2) & 7));
    EXPECT_NEAR(12 * std::log2(hz / 440.0), c.semitones, 0.05) << c.range << " " << c.bend;
    EXPECT_TRUE(b0 & 0x20) << "the note stays keyed on";
  }
}

TEST_F(FmMusicTest, TheChipIsFoundWhereItIsAndWithoutItTheMessageIsPrintedAndMusicStaysOff) {
  struct Case {
    const char* sound;
    uint16_t port;
    bool found;
  } cases[] = {{"opl2:388", 0x388, true}, {"opl3:388", 0x388, true}, {"none", 0x388, false}, {"opl3:388", 0x220, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sound);
    sound = c.sound;
    reboot();
    ztxb_data::Config cfg;
    cfg.fm_port = c.port;
    put("CONFIG.DAT", ztxb_data::config_dat(cfg));
    ztxb::read_config(&state().config);
    pc::FarPtr bios_timer = pc::get_vector(0x08);
    std::string printed;
    exit_code([] { ztxb::init_fm_music(); }, &printed);
    EXPECT_EQ(ztxb::fm_music_available(), c.found);
    EXPECT_EQ(printed, c.found ? "" : "Adlib-compatible sound card not found...\r\n");
    EXPECT_EQ(pc::get_vector(0x08) != bios_timer, c.found) << "the timer is ours only with music";
  }
}

TEST_F(FmMusicTest, WithMusicOffOrTheNoMusicSwitchTheChipAndTheTimerAreLeftAlone) {
  for (int switched = 0; switched < 2; ++switched) {
    reboot();
    ztxb_data::Config cfg;
    cfg.music_on = uint8_t(switched);  // off in the file, or on with "-ns"
    put("CONFIG.DAT", ztxb_data::config_dat(cfg));
    ztxb::read_config(&state().config);
    state().no_music_switch = int16_t(switched);
    pc::FarPtr bios_timer = pc::get_vector(0x08);
    std::string printed;
    exit_code([] { ztxb::init_fm_music(); }, &printed);
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(pc::opl_chip()->log().empty());
    EXPECT_EQ(pc::get_vector(0x08), bios_timer);
    EXPECT_EQ(state().no_music_switch, 1);
    ztxb::load_song(0);
    ztxb::stop_music();
    EXPECT_TRUE(pc::opl_chip()->log().empty());
  }
}

TEST_F(FmMusicTest, RhythmModeTunesTomAndSnareAndPlaysDrumsThroughThePercussionBits) {
  start_music();
  ztxb::set_rhythm_mode(true);
  EXPECT_EQ(last_write(0xBD), 0x20);
  auto pitch = [&](int voice) {
    int b0 = last_write(0xB0 + voice), a0 = last_write(0xA0 + voice);
    return ((b0 & 3) << 8 | a0) * 49716.0 / std::pow(2.0, 20 - ((b0 >> 2) & 7));
  };
  EXPECT_NEAR(pitch(8) / opl_test::midi_hz(24 + 12), 1.0, 0.003);  // tom
  EXPECT_NEAR(pitch(7) / opl_test::midi_hz(31 + 12), 1.0, 0.003);  // snare
  struct Case {
    int voice, bit;
  } cases[] = {{6, 0x10}, {7, 0x08}, {8, 0x04}, {9, 0x02}, {10, 0x01}};
  for (const Case& c : cases) {
    ztxb::note_on(c.voice, 48);
    EXPECT_EQ(last_write(0xBD), 0x20 | c.bit) << c.voice;
    ztxb::note_off(c.voice);
    EXPECT_EQ(last_write(0xBD), 0x20) << c.voice;
  }
  ztxb::set_rhythm_mode(false);
  EXPECT_EQ(last_write(0xBD), 0x00);
}

TEST_F(FmMusicTest, ACarriersLevelFollowsVelocityInstrumentLevelAndMusicVolume) {
  // The carrier of voice 0 is slot 3 (register 0x43); its stored level is
  // full, so what it gets is the relative volume alone.
  struct Case {
    int32_t music;
    int velocity;
    int percent;
    int level;  // 0x43's low six bits: 63 is silent
  } cases[] = {
      {kOne, 127, 100, 63 - (127 * 63 + 64) / 128}, {kOne, 64, 100, 63 - (64 * 63 + 64) / 128},
      {kOne / 2, 127, 100, 63 - (63 * 63 + 64) / 128}, {kOne, 127, 50, 63 - (63 * 63 + 64) / 128},
      {kOne, 0, 100, 63},  {0, 127, 100, 63},  {kOne, 127, 0, 63},
      {kOne, 127, 200, 63 - (127 * 63 + 64) / 128},  // held at full, never into the key-scale bits
  };
  start_music();
  for (const Case& c : cases) {
    ztxb_data::Bytes block = {1, 0, 0, uint8_t(c.percent), 0, 0, 0};
    put("INSTR.DAT", block);
    crt::FILE* f = crt::fopen("INSTR.DAT", "rb");
    ztxb::load_instruments(f);
    crt::fclose(f);
    state().music_volume = c.music;
    ztxb::set_music_volume(0);
    pc::opl_chip()->log_clear();
    ztxb::set_note_volume(0, c.velocity);
    EXPECT_EQ(last_write(0x43) & 63, c.level) << c.music << " " << c.velocity << " " << c.percent;
    EXPECT_EQ(last_write(0x43) >> 6, 1) << "the piano carrier's key-scale level stays";
  }
}

TEST_F(FmMusicTest, TheTempoSetsTheTimerDivisorFromTheSongsDivision) {
  start_music();
  struct Case {
    int division;
    uint32_t tempo;
    uint16_t divisor;
  } cases[] = {{480, 500000, 1243}, {96, 500000, 6218}, {480, 535714, 1330}, {0, 500000, 0},
               {1, 500000, uint16_t(597000)}, {480, 1000, 100}, {96, 8000, 100}, {96, 9000, 111}};
  for (const Case& c : cases) {
    ztxb::set_tempo(c.division, c.tempo);
    EXPECT_EQ(ztxb::music_timer_divisor(), c.divisor) << c.division << " " << c.tempo;
    EXPECT_EQ(pc::pit().divisor(0), c.divisor ? c.divisor : 65536u);
  }
}

TEST_F(FmMusicTest, TheSequencerPlaysEachNoteAtItsTickAndLoopsWithoutAGap) {
  struct Case {
    int division;
    uint32_t tempo;
  } cases[] = {{480, 500000}, {96, 500000}, {240, 600000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.division);
    reboot();
    start_music();
    Score s = simple_song(0, {60, 64, 67}, c.division, c.tempo);
    play(ztxb_data::midi_file(s));
    run_for_ms(3500);
    auto on = key_ons();
    ASSERT_GE(on.size(), 5u);
    int64_t divisor = int64_t(c.tempo / 1000) * 1194 / c.division;
    int64_t beat = divisor * c.division;
    for (size_t i = 1; i < 5; ++i) {
      // The second round follows the end of the first in the same step: no
      // interrupt in between (a period is over 1,000 ticks).
      EXPECT_NEAR(double(on[i].time - on[0].time), double(beat * int64_t(i)), 300.0) << i;
      EXPECT_NEAR(on[i].hz / opl_test::midi_hz(s.notes[i % 3].note), 1.0, 0.003) << i;
    }
  }
}

TEST_F(FmMusicTest, ChannelsEightToFifteenAreSilentAndTheTitleSongSoundsItsScoreInOrder) {
  start_music();
  Score s = simple_song(9, {60, 62});
  for (ztxb_data::ScoreNote n : simple_song(12, {70}).notes) s.notes.push_back(n);
  play(ztxb_data::midi_file(s));
  run_for_ms(1500);
  EXPECT_TRUE(key_ons().empty());
  ztxb::stop_music();

  // The title's song: melodies, bass and arpeggios in rhythm mode with drums.
  pc::opl_chip()->log_clear();
  Score title = ztxb_data::title_score();
  put("INSTR.DAT", ztxb_data::instrument_block(title));
  crt::FILE* f = crt::fopen("INSTR.DAT", "rb");
  ztxb::load_instruments(f);
  crt::fclose(f);
  play(ztxb_data::midi_file(title));
  run_for_ms(20000);
  auto heard = key_ons();
  auto score = ztxb_data::note_on_order(title);
  ASSERT_GE(heard.size(), score.size());
  for (size_t i = 0; i < score.size(); ++i) {
    const auto& n = score[i];
    EXPECT_EQ(heard[i].voice, n.channel) << i;
    EXPECT_EQ(heard[i].percussion, n.channel >= 6) << i;
    if (n.channel < 6) {
      EXPECT_NEAR(heard[i].hz / opl_test::midi_hz(n.note), 1.0, 0.003) << i;
    }
  }
  ztxb::stop_music();
}

TEST_F(FmMusicTest, TheVolumeStepsStopAtNothingAndAtFull) {
  start_music(kOne - 3277);
  for (int i = 0; i < 3; ++i) ztxb::set_music_volume(3277);
  EXPECT_EQ(state().music_volume, kOne);
  EXPECT_EQ(ztxb::music_working_volume(), kOne);
  for (int i = 0; i < 25; ++i) ztxb::set_music_volume(-3277);
  EXPECT_EQ(state().music_volume, 0);
}

TEST_F(FmMusicTest, StoppingFadesATenthAStepAndFreesTheSongEvenWhenItsEventsStandStill) {
  struct Case {
    uint32_t beat_ticks;  // from one note to the next
    int most_ms;          // what stopping may take at most
  } cases[] = {{120, 1000 + 1500}, {480 * 40, 1000 + 5500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beat_ticks);
    reboot();
    start_music();
    Score s;
    for (int i = 0; i < 4; ++i) s.notes.push_back({0, 60 + i, 100, uint32_t(i) * c.beat_ticks, c.beat_ticks / 2});
    s.length = 4 * c.beat_ticks;
    play(ztxb_data::midi_file(s));
    run_for_ms(300);
    ASSERT_TRUE(ztxb::music_playing());
    pc::Ticks start = pc::now();
    uint32_t ticks = bios_ticks();
    ztxb::stop_music();
    EXPECT_LT(ztxb::music_working_volume(), 6554);
    EXPECT_GE(ztxb::music_working_volume(), 0);
    EXPECT_FALSE(ztxb::music_playing());
    EXPECT_FALSE(state().song);
    EXPECT_LT(pc::now() - start, pc::kPitHz * c.most_ms / 1000);
    EXPECT_GT(bios_ticks(), ticks) << "the BIOS clock ran meanwhile";
    // Nothing is left sounding.
    for (int v = 0; v < 8; ++v) EXPECT_FALSE(pc::opl_chip()->reg(0xB0 + v) & 0x20) << v;
  }
}

// A fade step ends the fade when it finds less than a tenth left, and else
// takes a tenth off: from 1.0 it ends at 0.1 less 36 sixty-five-thousandths,
// and a volume already below a tenth stays where it is.
TEST_F(FmMusicTest, AFadeEndsAtTheFirstStepThatFindsLessThanATenth) {
  struct Case {
    int32_t volume, ends_at;
  } cases[] = {{kOne, kOne - 9 * 6554}, {6554, 0}, {3277, 3277}, {6554 + 100, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    reboot();
    start_music(c.volume);
    play(ztxb_data::midi_file(simple_song(0, {60, 62, 64, 65})));
    run_for_ms(300);
    ASSERT_TRUE(ztxb::music_playing());
    ztxb::stop_music();
    EXPECT_EQ(ztxb::music_working_volume(), c.ends_at);
  }
}

TEST_F(FmMusicTest, TheBiosClockKeepsItsRateBeforeTheFirstSongAndDuringOne) {
  for (bool song : {false, true}) {
    SCOPED_TRACE(song);
    reboot();
    start_music();
    if (song) play(ztxb_data::midi_file(simple_song(0, {60, 62, 64, 65})));
    EXPECT_EQ(ztxb::music_timer_divisor(), song ? 1243 : 0);
    uint32_t before = bios_ticks();
    run_for_ms(5000);
    EXPECT_NEAR(double(bios_ticks() - before), 91.0, 2.0);
  }
}

TEST_F(FmMusicTest, SongsOfMiscDatStartWithTheirInstrumentsAndADamagedEntryIsRefused) {
  start_music();
  ztxb::load_song(0);
  EXPECT_TRUE(ztxb::music_playing());
  // The fanfare's first channel plays bank voice 7: its attack and decay reach
  // the modulator of channel 0.
  EXPECT_EQ(pc::opl_chip()->reg(0x60), 0x71);
  run_for_ms(1000);
  Score fanfare = ztxb_data::fanfare_score();
  auto heard = key_ons();
  ASSERT_FALSE(heard.empty());
  EXPECT_NEAR(heard[0].hz / opl_test::midi_hz(fanfare.notes[0].note), 1.0, 0.003);
  ztxb::stop_music();

  std::string printed;
  EXPECT_EQ(exit_code([] { ztxb::load_song(2); }, &printed), 1);
  EXPECT_EQ(printed, "Error reading song 2 in MISC.DAT\r\n");
}

TEST_F(FmMusicTest, ADamagedInstrumentBlockEndsWithItsMessageAndAShortOneLoadsWhatItHas) {
  start_music();
  struct Case {
    ztxb_data::Bytes block;
    int code;
  } cases[] = {
      {{9, 0}, 1},                                   // more channels than a block holds
      {{1, 0, 0x80, 100, 0, 0, 0}, 1},               // a bank voice before the bank
      {{2, 0, 3, 100, 0, 0, 0}, -1},                 // one record of two: the file ends
      {{0, 0}, -1},
  };
  for (const Case& c : cases) {
    put("INSTR.DAT", c.block);
    std::string printed;
    int code = exit_code(
        [] {
          crt::FILE* f = crt::fopen("INSTR.DAT", "rb");
          ztxb::load_instruments(f);
          crt::fclose(f);
        },
        &printed);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(printed, c.code == 1 ? "Error reading instrument data.\r\n" : "");
    if (code == 1) {
      reboot();
      start_music();
    } else if (c.block[0] == 2) {
      EXPECT_EQ(pc::opl_chip()->reg(0x60), 0xF0) << "bank voice 3 on channel 0";
    }
  }
}

TEST_F(FmMusicTest, StepsLongerThanATimerPeriodNeverNestTheHandler) {
  // A tempo of 3 ms a quarter at division 96 would give the timer 37 counts; it
  // gets the floor of 100 (84 us); every tick a timbre reaches the chip in a
  // dozen writes, some 0.6 ms.
  ztxb_data::Bytes track = {0x00, 0xFF, 0x51, 0x03, 0x00, 0x0B, 0xB8};
  for (int i = 0; i < 2000; ++i) {
    ztxb_data::Bytes e = {0x01, 0xFF, 0x7F, 34, 0x00, 0x00, 0x3F, 0x00, 0x01, 0x00};
    e.resize(e.size() + 28, uint8_t(i));
    track.insert(track.end(), e.begin(), e.end());
  }
  for (uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);
  ztxb_data::Bytes song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
  for (int shift = 24; shift >= 0; shift -= 8) song.push_back(uint8_t(track.size() >> shift));
  song.insert(song.end(), track.begin(), track.end());
  start_music();
  int deepest = 0;
  pc::Event watch([&] { deepest = std::max(deepest, pc::interrupt_depth()); }, "depth");
  play(song);
  for (int ms = 0; ms < 300; ++ms) {
    watch.schedule_in(pc::kPitHz / 10000);
    run_for_ms(1);
  }
  EXPECT_EQ(ztxb::music_timer_divisor(), 100);
  EXPECT_LE(deepest, 2);
}

TEST_F(FmMusicTest, DamagedSongsNeverReadPastTheirBytesAndNeverHangTheTimer) {
  ztxb_data::Bytes good = ztxb_data::midi_file(simple_song(0, {60, 62}));
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    ztxb_data::Bytes b = good;
    size_t i = at;
    for (uint8_t v : bytes) b[i++] = v;
    return b;
  };
  ztxb_data::Bytes header_only(good.begin(), good.begin() + 14);
  ztxb_data::Bytes cut(good.begin(), good.end() - 9);
  ztxb_data::Bytes many = good;
  many[10] = 0;
  many[11] = 40;  // forty tracks named, two there
  ztxb_data::Bytes empty_track = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 1, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
  // A track whose whole round takes no time at all.
  ztxb_data::Bytes no_time = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 1, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 8,
                              0,   0x90, 60, 100, 0, 0xFF, 0x2F, 0};
  // Events cut short: a tempo, a sequencer event and a system-exclusive block
  // whose lengths run past the track.
  ztxb_data::Bytes cut_events = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 1, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0,   0xFF, 0x51, 0x03, 0x07, 0xA1, 0, 0xFF, 0x7F, 0x70, 0, 0};
  ztxb_data::Bytes sysex = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 1, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 5,
                            0,   0xF0, 0x8F, 0xFF, 0x7F};
  // A tempo of 4 ms a quarter at division 4095: a timer of 1 count (0.8 us),
  // whose interrupts would come faster than their handler ends.
  ztxb_data::Bytes racing = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x0F, 0xFF, 'M', 'T', 'r', 'k', 0, 0, 0, 15,
                             0,   0xFF, 0x51, 0x03, 0x00, 0x0F, 0xA0, 1, 0x90, 60, 100, 0, 0xFF, 0x2F, 0};
  const ztxb_data::Bytes songs[] = {
      header_only, cut, many, empty_track, no_time, cut_events, sysex, racing,
      with(14, {'M', 'T', 'r', 'k', 0x7F, 0xFF, 0xFF, 0xFF}),  // a track longer than the file
      with(4, {0x7F, 0xFF, 0xFF, 0xFF}),                       // a header longer than the file
      with(22, {0x3C}),                                         // running status from a data byte
  };
  for (size_t i = 0; i < std::size(songs); ++i) {
    SCOPED_TRACE(i);
    reboot();
    start_music();
    // Exactly the song's bytes, in memory of their own: a read past them is caught.
    std::vector<uint8_t> bytes(songs[i]);
    ztxb::start_midi(bytes.data(), uint32_t(bytes.size()));
    pc::cli();  // the steps here, not the timer's as well
    for (int step = 0; step < 200; ++step) EXPECT_GE(ztxb::sequencer_step(), 1);
    pc::set_time_limit(pc::now() + pc::kPitHz);  // a timer that never lets go stops here
    pc::sti();
    run_for_ms(50);
    pc::set_time_limit(0);
    ztxb::remove_music_timer();
  }
}

}  // namespace
}  // namespace ztxb_test
