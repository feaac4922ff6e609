// Song slots, channel state and the sequencer, heard through an MPU-401 in
// UART mode (every message the library sends) or seen in the channel state.
#include "sounddrv/songs.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/devices/mpu401.h"
#include "platform/devices/opl3.h"
#include "platform/devices/pit.h"
#include "platform/devices/sound_devices.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/sequencer.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/tests/sound_fixture.h"
#include "sounddrv/timer_service.h"
#include "tools/formats/midi_writer.h"
#include "tools/setup/setup_music_data.h"

namespace sounddrv::testing {
namespace {

using namespace tools;

class Songs : public SoundLibraryTest {
 protected:
  std::vector<uint32_t> streams;

  void SetUp() override {
    SoundLibraryTest::SetUp();
    // A host timer drives the library, so that the tests give the ticks.
    timer_tick_increment = external_timer_divisor = 5965;
    sound_config.sound_running = 1;
    sound_config.mpu_port = 0x330;
  }
  void TearDown() override {
    for (uint32_t s : streams) sound_block_free(s);
    stop_timer_service();
    SoundLibraryTest::TearDown();
  }

  // The MPU-401 as the music device, in UART mode, its log empty.
  void mpu_music(bool cc7 = false) {
    sound_config.midi_mpu = 1;
    sound_config.external_midi_active = 1;
    sound_config.volume_by_cc7 = cc7;
    pc::outp(0x331, 0x3F);
    pc::mpu401()->log_clear();
  }
  // What the MPU-401 received since the last look, one message a string.
  std::vector<std::string> sent() {
    std::vector<std::string> v;
    for (const pc::Mpu401::LogEntry& e : pc::mpu401()->byte_log()) {
      char b[4];
      std::snprintf(b, sizeof b, "%02X", e.value);
      if (e.value & 0x80 || v.empty()) v.push_back(b);
      else v.back() += std::string(" ") + b;
    }
    pc::mpu401()->log_clear();
    return v;
  }

  uint16_t play(const std::vector<MidiTrack>& tracks, uint32_t start = 0, uint16_t division = 96) {
    std::vector<uint8_t> f = smf_file(division, tracks);
    put_file(c + "/S.MID", std::string(f.begin(), f.end()));
    uint32_t stream = 0, length = 0, div = 0, ticks = 0;
    EXPECT_EQ(load_midi_file("S", &stream, &length, &div, &ticks), 1);
    streams.push_back(stream);
    return song_play(stream, length, start, div);
  }
  // n sequencer ticks, as the timer service gives them.
  static void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      ++sequencer_ticks;
      seq_tick_all();
    }
  }
  // The ticks (counted from now) at which messages come, as "tick: message".
  std::vector<std::string> heard_over(int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) {
      ticks(1);
      for (const std::string& m : sent()) v.push_back(std::to_string(i) + ": " + m);
    }
    return v;
  }
};

TEST_F(Songs, TheTimersDivisorFollowsTheTempo) {
  struct Case {
    uint32_t tempo, division;
    uint16_t divisor;
  } cases[] = {
      {500000, 96, 6197}, {400000, 96, 4958}, {500000, 480, 1239},
      {8000000, 96, 0xFFFF},  // slower than the timer goes: its slowest
      {500000, 0, 0xFFFF},    // no division: no tempo either
      {1, 96, MIN_SEQUENCER_DIVISOR}, {0, 96, MIN_SEQUENCER_DIVISOR},
  };
  for (const Case& k : cases) EXPECT_EQ(sequencer_divisor(k.tempo, k.division), k.divisor) << k.tempo << " " << k.division;

  // A song starting alone starts at the default tempo of its division; its tempo events change it.
  mpu_music();
  uint16_t song = play({{smf_tempo(10, 400000), smf_note_on(20, 0, 60, 100)}}, 0, 96);
  ASSERT_NE(song, NO_SONG);
  EXPECT_EQ(driver_timer_divisor, 6197);
  ticks(10);
  EXPECT_EQ(driver_timer_divisor, 4958);
  // A second song joins at the tempo in force.
  ASSERT_NE(play({{smf_note_on(0, 1, 60, 100)}}, 0, 480), NO_SONG);
  EXPECT_EQ(driver_timer_divisor, 4958);
}

TEST_F(Songs, NineSlotsPlayTheTenthSongFailsAndHandlesGoStale) {
  timer_tick_increment = 0;  // the library hooks the timer itself
  pc::FarPtr bios = pc::get_vector(8);
  mpu_music();
  std::vector<uint16_t> handles;
  for (int i = 0; i < SONG_SLOTS; ++i) handles.push_back(play({{smf_note_on(1000, 0, 60, 100)}}));
  for (uint16_t h : handles) EXPECT_NE(h, NO_SONG);
  EXPECT_STREQ(pc::handler_name(pc::get_vector(8)), "sound_timer_isr");
  EXPECT_EQ(pc::pit().divisor(0), 6197u);
  EXPECT_EQ(play({{smf_note_on(0, 0, 60, 100)}}), NO_SONG);
  EXPECT_EQ(driver_timer_active, 1);

  // A stopped slot starts again under a new handle; the old one does nothing.
  song_stop(handles[4]);
  uint16_t again = play({{smf_note_on(1000, 0, 60, 100)}});
  EXPECT_EQ(again & 0xFF, handles[4] & 0xFF);
  EXPECT_NE(again, handles[4]);
  EXPECT_EQ(song_position(handles[4]), NO_POSITION);
  song_stop(handles[4]);
  EXPECT_EQ(song_position(again), 0u);
  song_stop(NO_SONG);
  song_stop(0x00FF);

  handles[4] = again;
  for (uint16_t h : handles) song_stop(h);
  EXPECT_EQ(songs_active, 0);
  EXPECT_EQ(driver_timer_active, 0);
  EXPECT_TRUE(pc::get_vector(8) == bios);
  EXPECT_EQ(pc::pit().divisor(0), 0xFFFFu);
  EXPECT_EQ(pc::dpmi_lock_balance(), int(streams.size()));  // only the streams
}

TEST_F(Songs, ChannelVolumeScalesExpressionOrWithSomeCardsVolume) {
  struct Case {
    const char* what;
    bool mpu, cc7;
    int scale;
    uint8_t volume_sent, expression_sent;
    std::vector<std::string> messages;
  } cases[] = {
      {"FM: the expression halves", false, false, 8, 100, 60, {}},
      {"MPU-401: the expression halves", true, false, 8, 100, 60, {"B3 0B 3C"}},
      {"AudioTrix: the volume halves", true, true, 8, 50, 120, {"B3 07 32"}},
      {"a scale above unity is unity: no data byte gets bit 7", true, false, 40, 100, 120, {"B3 0B 78"}},
      {"a scale of 128 or more is ignored", true, false, 128, 100, 120, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    songs_reset();
    if (k.mpu) mpu_music(k.cc7);
    else fm_music(false);
    channel_receive_volume(3, 100);
    channel_receive_expression(3, 120);
    set_channel_volume(3, k.scale);
    EXPECT_EQ(midi_channels[3].volume_sent, k.volume_sent);
    EXPECT_EQ(midi_channels[3].expression_sent, k.expression_sent);
    EXPECT_EQ(midi_channels[3].volume, 100);
    EXPECT_EQ(midi_channels[3].expression, 120);
    if (k.mpu) {
      EXPECT_EQ(sent(), k.messages);
    }
    sound_config.midi_fm = sound_config.midi_mpu = sound_config.external_midi_active = 0;
  }
}

TEST_F(Songs, AllNotesOffOnAnExternalDeviceIsSustainOffThenNotesOffOnEveryChannel) {
  mpu_music();
  midi_all_notes_off();
  std::vector<std::string> expected;
  for (int ch = 0; ch < 16; ++ch) expected.push_back("B" + std::string(1, "0123456789ABCDEF"[ch]) + " 40 00");
  for (int ch = 0; ch < 16; ++ch) expected.push_back("B" + std::string(1, "0123456789ABCDEF"[ch]) + " 7B 00");
  EXPECT_EQ(sent(), expected);
  sound_config.midi_none = 1;
  midi_all_notes_off();
  EXPECT_TRUE(sent().empty());
}

TEST_F(Songs, AnEffectBorrowsTheLongestSilentChannelAndGivesBackWhatChanged) {
  mpu_music();
  pc::poke32(pc::kBdaTickCount, 1000);
  for (MidiChannel& c : midi_channels) c.last_note_on = 990;
  midi_channels[4].last_note_on = 900;
  midi_channels[6].last_note_on = 900;
  midi_channels[9].last_note_on = 10;  // the drums are never lent
  midi_channels[6].sustain = 1;
  midi_channels[6].program = 12;
  uint8_t lent = claim_free_channel();
  EXPECT_EQ(lent, 6);  // of two equally old, the later
  EXPECT_EQ(midi_channels[6].claim, CHANNEL_LENT);
  EXPECT_EQ(sent(), (std::vector<std::string>{"B6 40 00", "B6 7B 00"}));

  // The effect changes the program and the pan; the restore sends exactly those back.
  midi_channels[6].program = 40;
  midi_channels[6].pan = 20;
  release_claimed_channel(6);
  EXPECT_EQ(midi_channels[6].claim, CHANNEL_FREE);
  EXPECT_EQ(sent(), (std::vector<std::string>{"B6 0A 40", "B6 40 7F", "C6 0C"}));

  // The MT-32 layout lends channels 1..8 only: with those reserved, none.
  sound_config.mpu_synth = 1;
  for (int ch = 1; ch <= 8; ++ch) midi_channels[ch].claim = CHANNEL_RESERVED;
  EXPECT_EQ(claim_free_channel(), 0xFF);
  sound_config.mpu_synth = 0;
  EXPECT_EQ(claim_free_channel(), 15);  // the latest of the equally old
}

TEST_F(Songs, LoopsRepeatTheirBodyAndEndOrCloseAsTheirValuesSay) {
  struct Case {
    const char* what;
    std::vector<MidiEvent> events;
    int run;
    std::vector<std::string> heard;
    bool still_playing;
  } cases[] = {
      {"116 = 2 plays the body twice",
       {smf_controller(0, 0, 116, 2), smf_note_on(10, 0, 60, 100), smf_controller(20, 0, 117, 127),
        smf_note_on(25, 0, 62, 100)},
       60, {"10: 90 3C 64", "30: 90 3C 64", "45: 90 3E 64"}, false},
      {"116 = 0 loops for ever",
       {smf_controller(0, 0, 116, 0), smf_note_on(10, 0, 60, 100), smf_controller(20, 0, 117, 127)},
       80, {"10: 90 3C 64", "30: 90 3C 64", "50: 90 3C 64", "70: 90 3C 64"}, true},
      {"117 = 0 leaves at once",
       {smf_controller(0, 0, 116, 2), smf_note_on(10, 0, 60, 100), smf_controller(20, 0, 117, 0),
        smf_note_on(25, 0, 62, 100)},
       60, {"10: 90 3C 64", "25: 90 3E 64"}, false},
      {"a fifth loop start is ignored and its end closes the fourth",
       {smf_controller(0, 0, 116, 1), smf_controller(0, 0, 116, 1), smf_controller(0, 0, 116, 1),
        smf_controller(0, 0, 116, 2), smf_controller(0, 0, 116, 3), smf_note_on(10, 0, 60, 100),
        smf_controller(20, 0, 117, 127), smf_controller(20, 0, 117, 127)},
       80, {"10: 90 3C 64", "30: 90 3C 64"}, false},
      {"a loop of no time closes instead of repeating for ever",
       {smf_controller(10, 0, 116, 0), smf_controller(10, 0, 117, 127), smf_note_on(15, 0, 60, 100)},
       30, {"15: 90 3C 64"}, false},
      {"the running status comes back with the loop's start",
       {smf_controller(0, 1, 116, 2), smf_controller(5, 1, 7, 90), smf_note_on(10, 0, 60, 100),
        smf_controller(20, 0, 117, 127)},
       40, {"5: B1 07 5A", "10: 90 3C 64", "25: B1 07 5A", "30: 90 3C 64"}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    mpu_music();
    uint16_t song = play({k.events});
    EXPECT_EQ(heard_over(k.run), k.heard);
    EXPECT_EQ(song_position(song) != NO_POSITION, k.still_playing);
    song_stop(song);
  }
}

TEST_F(Songs, PositionsCountFromTheStartAndFromEachRepeatOrReset) {
  mpu_music();
  uint16_t song = play({{smf_controller(10, 0, 116, 2), smf_controller(30, 0, 117, 127), smf_controller(60, 0, 118, 0),
                         smf_note_on(90, 0, 60, 100)}});
  std::vector<uint32_t> positions;
  for (int i = 0; i < 8; ++i) {
    ticks(10);
    positions.push_back(song_position(song));
  }
  // 10 .. 30 again from 10 at tick 30, then a reset at tick 80 (the song's 60).
  EXPECT_EQ(positions, (std::vector<uint32_t>{10, 20, 10, 20, 30, 40, 50, 0}));
}

TEST_F(Songs, ASongStartedAtATickPlaysItsControlsButNoNotesBeforeIt) {
  mpu_music();
  uint16_t song = play({{smf_program(0, 0, 5), smf_note_on(100, 0, 60, 100), smf_controller(200, 0, 7, 90),
                         smf_note_off(300, 0, 60), smf_note_on(479, 0, 62, 100), smf_note_on(483, 0, 64, 100),
                         smf_note_on(600, 0, 65, 100)}},
                       480);
  // The song's tick 480 is now: the first turn, a tick later, plays what is due up to 481.
  EXPECT_EQ(heard_over(3), (std::vector<std::string>{"1: C0 05", "1: B0 07 5A", "3: 90 40 64"}));
  EXPECT_EQ(song_position(song), 483u);
  EXPECT_EQ(midi_channels[0].program, 5);
}

TEST_F(Songs, WithNoMusicDeviceSongsStillAdvanceLoopAndEnd) {
  sound_config.midi_none = 1;
  uint16_t song = play({{smf_controller(0, 0, 116, 2), smf_note_on(10, 0, 60, 100), smf_controller(20, 0, 117, 127),
                         smf_note_off(30, 0, 60)}});
  ticks(20);
  EXPECT_EQ(song_position(song), 0u);  // repeated from the loop's start
  ticks(29);
  EXPECT_NE(song_position(song), NO_POSITION);
  ticks(2);
  EXPECT_EQ(song_position(song), NO_POSITION);
  EXPECT_EQ(songs_active, 0);
}

TEST_F(Songs, ALentChannelKeepsTheSongsEventsAsideAndASongBorrowsAChannel) {
  mpu_music();
  pc::poke32(pc::kBdaTickCount, 1000);
  for (MidiChannel& c : midi_channels) c.last_note_on = 999;
  midi_channels[5].last_note_on = 100;
  ASSERT_EQ(claim_free_channel(), 5);
  sent();
  // Channel 5 is an effect's: the song's events for it change only its shadow.
  uint16_t song = play({{smf_program(0, 5, 30), smf_note_on(0, 5, 60, 100), smf_controller(0, 5, 10, 20),
                         smf_controller(0, 5, 121, 0)}});
  ticks(1);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(midi_channels[5].shadow.program, 30);
  EXPECT_EQ(midi_channels[5].shadow.pan, 20);
  EXPECT_EQ(midi_channels[5].shadow.expression, 127);
  song_stop(song);
  release_claimed_channel(5);
  EXPECT_EQ(sent(), (std::vector<std::string>{"B5 0A 14", "C5 1E"}));

  // A song borrows channel 5 (now the longest silent) for its channel 2 and gives it back at its end.
  midi_channels[5].last_note_on = 100;
  song = play({{smf_controller(0, 2, 110, 127), smf_note_on(1, 2, 60, 100), smf_note_on(2, 9, 36, 100),
                smf_controller(3, 2, 110, 0), smf_note_on(4, 2, 62, 100)}});
  std::vector<std::string> heard = heard_over(6);
  // The borrowed channel is silenced first; the song's channel 2 plays on it
  // until the loan ends.
  EXPECT_EQ(heard, (std::vector<std::string>{"1: B5 7B 00", "1: 95 3C 64", "2: 99 24 64", "4: 92 3E 64"}));
  EXPECT_EQ(midi_channels[5].claim, CHANNEL_FREE);
}

TEST_F(Songs, AChannelResetPutsEveryControlBackAndSaysSo) {
  mpu_music();
  midi_channels[0].program = 9;
  midi_channels[0].pan = 3;
  midi_channels[0].protect = 1;
  set_channel_volume(0, 8);
  sent();
  song_slots[0].channel_map[3] = 5;
  midi_reset_channels();
  std::vector<std::string> all = sent();
  ASSERT_EQ(all.size(), 16u * 12);
  // The expression comes back through the channel's volume scale (half here).
  std::vector<std::string> channel0(all.begin(), all.begin() + 12);
  EXPECT_EQ(channel0, (std::vector<std::string>{"B0 79 00", "B0 00 00", "C0 00", "B0 0A 40", "B0 5B 00", "B0 5D 00",
                                                "B0 64 00", "B0 65 00", "B0 06 02", "B0 26 00", "B0 0B 3F", "B0 07 7F"}));
  EXPECT_EQ(all[12], "B1 79 00");
  EXPECT_EQ(midi_channels[0].program, 0);
  EXPECT_EQ(midi_channels[0].pan, 64);
  EXPECT_EQ(midi_channels[0].protect, 0);
  EXPECT_EQ(song_slots[0].channel_map[3], 0);
}

// On the FM chip, registered parameter 0 sets the bend range: data entry
// its semitones, data entry fine its 128ths of one. A full bend up or down
// reaches the whole range (a C bent up 12 semitones is just under the next
// C, the F-number under 690; down, the C below exactly). Another registered
// parameter leaves the range at its 2 semitones.
TEST_F(Songs, OnTheFmChipRegisteredParameterZeroSetsTheRangeAFullBendReaches) {
  fm_music(true);
  tools::FmOperator op{0x01, 0x00, 0xF2, 0x35, 0};
  ASSERT_EQ(load_bank(tools::fm_bank_file({tools::fm_record(0, op, 0x00, op)}, 36, {})), 1);
  struct Case {
    const char* what;
    int rpn, semitones, fine, bend;  // rpn -1: none set
    uint16_t value;                  // block << 10 | F-number of the note's key-on
  } cases[] = {
      {"12 semitones, bent up", 0, 12, 0, 0x3FFF, 4 << 10 | 689},
      {"12 semitones, bent down", 0, 12, 0, 0x0000, 3 << 10 | 345},
      {"12 and a half, bent up", 0, 12, 64, 0x3FFF, 5 << 10 | 354},
      {"1 semitone, bent up", 0, 1, 0, 0x3FFF, 4 << 10 | 364},
      {"the default 2, bent up", -1, 0, 0, 0x3FFF, 4 << 10 | 386},
      {"parameter 1 set: the range stays 2", 1, 12, 0, 0x3FFF, 4 << 10 | 386},
  };
  int channel = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MidiTrack t;
    if (k.rpn >= 0) {
      t.push_back(smf_controller(0, channel, 101, 0));
      t.push_back(smf_controller(0, channel, 100, k.rpn));
      t.push_back(smf_controller(0, channel, 6, k.semitones));
      t.push_back(smf_controller(0, channel, 38, k.fine));
    }
    t.push_back(MidiEvent{0, {uint8_t(0xE0 | channel), uint8_t(k.bend & 0x7F), uint8_t(k.bend >> 7)}});
    t.push_back(smf_note_on(0, channel, 60, 100));
    pc::opl_chip()->log_clear();
    const uint16_t song = play({t});
    ticks(2);
    int keyed = -1;
    for (const pc::Opl3::LogEntry& e : pc::opl_chip()->log()) {
      const int r = e.reg & 0xFF;
      if (r < 0xB0 || r > 0xB8 || !(e.value & 0x20)) continue;
      const uint8_t low = pc::opl_chip()->reg(uint16_t((e.reg & 0x100) | (0xA0 + (r - 0xB0))));
      keyed = (e.value & 0x1F) << 8 | low;
    }
    EXPECT_EQ(keyed, k.value);
    song_stop(song);
    ++channel;  // each case on a channel of its own, its range as the song left it
  }
  fm_banks_free();
}

TEST_F(Songs, PlayingAFileByNameFreesTheSongBefore) {
  mpu_music();
  std::vector<uint8_t> f = smf_file(96, {{smf_note_on(0, 0, 60, 100), smf_note_on(500, 0, 62, 100)}});
  put_file(c + "/TUNE.MID", std::string(f.begin(), f.end()));
  uint32_t free_before = pc::heap_total_free();
  uint16_t first = play_midi_file("TUNE", 0);
  ASSERT_NE(first, 0);
  uint32_t free_playing = pc::heap_total_free();
  song_stop(first);
  uint16_t second = play_midi_file("TUNE", 0);
  ASSERT_NE(second, 0);
  EXPECT_EQ(pc::heap_total_free(), free_playing);  // the first song's stream went
  // The song playing from the buffer stops before its stream goes.
  EXPECT_EQ(play_midi_file(nullptr, 0), 0);
  EXPECT_EQ(song_position(second), NO_POSITION);
  EXPECT_EQ(driver_timer_active, 0);
  EXPECT_EQ(pc::heap_total_free(), free_before);
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);
}

TEST_F(Songs, ASystemExclusiveMessageGoesOutAsItsStatusThenItsBody) {
  mpu_music();
  ASSERT_NE(play({{MidiEvent{0, {0xF0, 0x00}}, MidiEvent{5, {0xF0, 0x03, 0x7E, 0x7F, 0xF7}}, smf_note_on(10, 0, 60, 100)}}),
            NO_SONG);
  ticks(12);
  // An empty body sends the status byte alone.
  EXPECT_EQ(sent(), (std::vector<std::string>{"F0", "F0 7E 7F", "F7", "90 3C 64"}));
}

}  // namespace
}  // namespace sounddrv::testing
