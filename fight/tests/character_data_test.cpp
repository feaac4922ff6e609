// kelvar's own files: the roster, sprite sets, MOD songs and WAV samples.
#include "fight/character_data.h"

#include <cstring>
#include <string>
#include <vector>

#include "fight/sound_glue.h"
#include "platform/devices/audio_mixer.h"
#include "fight/tests/fight_fixture.h"

namespace kelvar {
namespace {

using kelvar_data::ModFile;
using kelvar_data::ModNote;
using kelvar_data::Picture;

// The loaders on a PC in mode 19, with drive C: on a fresh folder.
class CharacterData : public FightTest {
 protected:
  // Builds a minimal module: one sample of 100 bytes all set to 5, one pattern of 256 notes (64
  // rows of 4 channels) whose first cells are taken from first_row, and an order list playing only
  // pattern 0.
  static ModFile one_pattern_song(std::vector<ModNote> first_row) {
    ModFile m;
    m.samples.resize(1);
    m.samples[0].data.assign(100, 5);
    m.patterns.push_back(std::vector<ModNote>(256));
    for (size_t c = 0; c < first_row.size(); ++c) m.patterns[0][c] = first_row[c];
    m.order = {0};
    return m;
  }
};

// The empty Picture records leave their slots null while the others keep their record numbers;
// pixels read row by row, so index 5 is the last pixel of the 3×2 picture and index 3 the last of
// the 2×2 one.
TEST_F(CharacterData, SpriteRecordsKeepTheirNumbersAcrossGaps) {
  Picture a(3, 2, 7), b(2, 2, 9);
  a.at(0, 0) = 1;
  put("S.SPR", kelvar_data::spr_bytes({Picture(), a, Picture(), b}));
  loadsprites("S.SPR", 1);
  const SpriteSet& s = sprite_sets[1];
  EXPECT_EQ(s.image[0], nullptr);
  ASSERT_NE(s.image[1], nullptr);
  EXPECT_EQ(s.width[1], 3);
  EXPECT_EQ(s.height[1], 2);
  EXPECT_EQ(s.image[1][0], 1);
  EXPECT_EQ(s.image[1][5], 7);
  EXPECT_EQ(s.image[2], nullptr);
  ASSERT_NE(s.image[3], nullptr);
  EXPECT_EQ(s.image[3][3], 9);
  free_sprite_set(1);
  EXPECT_EQ(s.image[1], nullptr);
}

TEST_F(CharacterData, EmptySpriteFileGivesAnEmptySet) {
  put("E.SPR", {0, 0, 0, 0});
  loadsprites("E.SPR", 2);
  for (int i = 0; i < kSprites; ++i) ASSERT_EQ(sprite_sets[2].image[i], nullptr);
}

// With the console captured, the loader's exit shows up as a pc::Stop carrying the exit code, and
// the two message lines can be compared byte for byte.
TEST_F(CharacterData, MissingSpriteFileEndsTheProgramWithItsTwoLines) {
  pc::dos_capture_console(true);
  int code = -1;
  try {
    loadsprites("GONE.SPR", 1);
  } catch (const pc::Stop& s) {
    code = s.code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(pc::dos_captured_console(), "\r\n Damn\r\nCould not load converted color sprite file\r\nGONE.SPR");
}

TEST_F(CharacterData, PeriodsBecomeNoteIndicesOfTheFinetuneZeroTable) {
  // period 0, 856, 113, 830 (the first value not above it is 808), 112.
  struct Case {
    int period, note;
  } cases[] = {{0, 0}, {856, 1}, {113, 36}, {830, 2}, {112, 0}, {1000, 1}, {254, 22}};
  for (const Case& c : cases) {
    // The note is built as {period, sample 1, 0xC, 33}; the loaded cell puts the note index at
    // byte 0, the sample at byte 1, 33 at byte 2 and 0xC at byte 3.
    put("P.MOD", kelvar_data::mod_bytes(one_pattern_song({{c.period, 1, 0xC, 33}})));
    ModSong* s = load_mod_module("P.MOD");
    ASSERT_NE(s, nullptr);
    const pc::U8* cell = s->patterns[0].get();
    // A period matches the first table value not above it: 830 skips 856 and lands on 808, note 2.
    // A period above 856 (1000) still gives note 1, one below 113 (112) gives 0, as does period 0.
    EXPECT_EQ(cell[0], c.note) << c.period;
    EXPECT_EQ(cell[1], 1);
    EXPECT_EQ(cell[2], 33);
    EXPECT_EQ(cell[3], 0xC);
    free_mod_module(s);
  }
}

TEST_F(CharacterData, PatternsCountFromTheLargestOrderEntryEvenPastTheSongLength) {
  ModFile m = one_pattern_song({});
  m.patterns.resize(64, std::vector<ModNote>(256));
  m.order = {0};
  std::vector<uint8_t> bytes = kelvar_data::mod_bytes(m);
  // The order table starts at byte 952, so this is entry 5. The loader still counts patterns up to
  // 63 from it, so pattern 63 is loaded and 64 is not.
  bytes[952 + 5] = 63;  // an entry beyond the song length of 1
  put("L.MOD", bytes);
  ModSong* s = load_mod_module("L.MOD");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->song_length, 1);
  EXPECT_TRUE(s->patterns[63]);
  EXPECT_FALSE(s->patterns[64]);
  // Cut short inside the patterns: nothing.
  bytes.resize(1084 + 40 * 1024);
  put("C.MOD", bytes);
  EXPECT_EQ(load_mod_module("C.MOD"), nullptr);
  free_mod_module(s);
}

TEST_F(CharacterData, AnOrderEntryBeyondThePatternTableRefusesTheModule) {
  // A song holds 128 patterns; an order entry of 128 or more names none of them.
  for (int entry : {128, 200, 255}) {
    ModFile m = one_pattern_song({});
    m.patterns.resize(3, std::vector<ModNote>(256));
    std::vector<uint8_t> bytes = kelvar_data::mod_bytes(m);
    bytes[952 + 2] = uint8_t(entry);
    // Enough pattern data behind it that a reader believing the entry reads on.
    bytes.insert(bytes.begin() + 1084, size_t(entry) * 1024, 0);
    put("O.MOD", bytes);
    size_t heap = crt::_memavl();
    EXPECT_EQ(load_mod_module("O.MOD"), nullptr) << entry;
    // An unchanged _memavl shows a refused module leaves nothing allocated behind.
    EXPECT_EQ(crt::_memavl(), heap) << entry;
  }
  // The largest entry the table holds still loads.
  ModFile m = one_pattern_song({});
  m.patterns.resize(128, std::vector<ModNote>(256));
  m.order = {127};
  put("T.MOD", kelvar_data::mod_bytes(m));
  ModSong* s = load_mod_module("T.MOD");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->patterns[127]);
  free_mod_module(s);
}

TEST_F(CharacterData, SampleLoopsOfOneWordDoNotLoopAndLongLoopsEndWithTheData) {
  ModFile m = one_pattern_song({});
  m.samples.resize(3);
  m.samples[1].data.assign(64, 1);
  m.samples[1].loop_start = 8, m.samples[1].loop_length = 16;
  m.samples[2].data.assign(64, 2);
  m.samples[2].loop_start = 32, m.samples[2].loop_length = 200;
  put("S.MOD", kelvar_data::mod_bytes(m));
  ModSong* s = load_mod_module("S.MOD");
  ASSERT_NE(s, nullptr);
  // The song's sample slots count from 1, so slot 1 is m.samples[0], the builder's 100-byte
  // sample.
  uint32_t d1 = s->sample_start[1].addr(), d2 = s->sample_start[2].addr(), d3 = s->sample_start[3].addr();
  // A one-word loop counts as no loop: both loop pointers sit at the end of the data, 100 bytes
  // in. Slot 2 loops from 8 for 16 bytes, and slot 3's loop of 200 is cut to end at byte 64.
  EXPECT_EQ(s->sample_loop_start[1].addr(), d1 + 100);  // the writer's loop of 1 word
  EXPECT_EQ(s->sample_loop_end[1].addr(), d1 + 100);
  EXPECT_EQ(s->sample_loop_start[2].addr(), d2 + 8);
  EXPECT_EQ(s->sample_loop_end[2].addr(), d2 + 24);
  EXPECT_EQ(s->sample_loop_start[3].addr(), d3 + 32);
  EXPECT_EQ(s->sample_loop_end[3].addr(), d3 + 64);
  EXPECT_EQ(s->sample_volume[1], 64);
  EXPECT_FALSE(s->sample_start[4]);
  free_mod_module(s);
}

TEST_F(CharacterData, ModuleSignaturesPickTheChannelCount) {
  struct Case {
    const char* sig;
    int channels;
  } cases[] = {{"M.K.", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}, {"M!K!", 0}, {"XXXX", 0}};
  for (const Case& c : cases) {
    ModFile m = one_pattern_song({});
    m.channels = 8;
    m.patterns[0].resize(64 * 8);
    std::vector<uint8_t> bytes = kelvar_data::mod_bytes(m);
    // The signature sits at bytes 1080..1083. Signatures not listed give no song, which the check
    // counts as 0 channels; free_mod_module is then called with null.
    std::memcpy(bytes.data() + 1080, c.sig, 4);
    put("G.MOD", bytes);
    ModSong* s = load_mod_module("G.MOD");
    EXPECT_EQ(s ? int(s->channel_count) : 0, c.channels) << c.sig;
    free_mod_module(s);
  }
  // 1000 bytes is shorter than the 1084-byte header, so the load fails.
  put("H.MOD", std::vector<uint8_t>(1000, 0));
  EXPECT_EQ(load_mod_module("H.MOD"), nullptr);
  EXPECT_EQ(load_mod_module("NONE.MOD"), nullptr);
}

TEST_F(CharacterData, WavSamplesTakeOnlyTheCanonicalEightBitMonoHeader) {
  std::vector<uint8_t> pcm = {0, 128, 255, 130};
  put("A.WAV", kelvar_data::wav_bytes(pcm, 22050));
  put("B.WAV", kelvar_data::wav_bytes(pcm, 11025));
  ModSample* a = load_wav_sample("A.WAV");
  ModSample* b = load_wav_sample("B.WAV");
  ASSERT_TRUE(a && b);
  // Halving the sample rate doubles the period: 162 at 22050 Hz, 324 at 11025 Hz.
  EXPECT_EQ(a->period, 162);
  EXPECT_EQ(b->period, 324);
  EXPECT_EQ(a->volume, 64);
  EXPECT_EQ(a->length, 4u);
  // The sample bytes follow 12 bytes after the ModSample's own address.
  EXPECT_EQ(a->data.addr(), pc::linear_of(a) + 12);
  const int8_t* d = a->data.get();
  // Unsigned 8-bit PCM becomes signed by subtracting 128: 0 → −128, 128 → 0, 255 → 127, 130 → 2.
  EXPECT_EQ(d[0], -128);
  EXPECT_EQ(d[1], 0);
  EXPECT_EQ(d[2], 127);
  EXPECT_EQ(d[3], 2);
  free_sample(a);
  free_sample(b);

  struct Bad {
    const char* what;
    int at;
    std::vector<uint8_t> bytes;
  } bad[] = {{"16-bit", 34, {16, 0}}, {"stereo", 22, {2, 0}}, {"not PCM", 20, {3, 0}},
             {"LIST before data", 36, {'L', 'I', 'S', 'T'}}, {"rate 0", 24, {0, 0, 0, 0}}};
  for (const Bad& k : bad) {
    std::vector<uint8_t> w = kelvar_data::wav_bytes(pcm, 11025);
    std::memcpy(w.data() + k.at, k.bytes.data(), k.bytes.size());
    put("X.WAV", w);
    EXPECT_EQ(load_wav_sample("X.WAV"), nullptr) << k.what;
  }
  std::vector<uint8_t> shortdata = kelvar_data::wav_bytes(pcm, 11025);
  // One byte fewer than the data chunk declares makes the load fail.
  shortdata.pop_back();
  put("S.WAV", shortdata);
  EXPECT_EQ(load_wav_sample("S.WAV"), nullptr);
  EXPECT_EQ(load_wav_sample("NONE.WAV"), nullptr);
}

TEST_F(CharacterData, SampleSlotsReplaceTheirSampleAndEmptyOnesPlayNothing) {
  put("V.WAV", kelvar_data::wav_bytes({1, 2, 3}, 11025));
  load_sample_slot(3, "V.WAV");
  ASSERT_NE(sample_slots[3], nullptr);
  // A failed load still empties the slot instead of keeping the old sample.
  load_sample_slot(3, "NONE.WAV");
  EXPECT_EQ(sample_slots[3], nullptr);
  // An empty slot and slot 12 must both return without trouble.
  play_sample_slot(3);
  play_sample_slot(12);
}

// The game starts its music at 11000 Hz: the card's output at 44100 Hz
// holds each of the kit's samples until the next is due, so a note of noise
// changes exactly at the frames where an 11000 Hz clock ticks.
TEST_F(CharacterData, MusicIsMixedAt11000Hz) {
  ModFile m = one_pattern_song({{kelvar_data::kPeriods[24], 1, 0, 0}});
  m.samples[0].data.resize(1000);
  uint32_t r = 1;
  // A linear congruential generator fills the sample with the top byte of each state. The loop
  // over all 1000 bytes keeps the noise sounding for the whole run.
  for (int8_t& v : m.samples[0].data) v = int8_t((r = r * 1103515245 + 12345) >> 24);
  m.samples[0].loop_start = 0;
  m.samples[0].loop_length = 1000;
  put("N.MOD", kelvar_data::mod_bytes(m));
  music_off = 0;
  init_sound();
  pc::Mixer& mixer = pc::mixer();
  mixer.mix_to_now();
  // The tap's frames are counted from here, so tap index i is mixer frame start + i.
  const int64_t start = mixer.frames_mixed();  // the tap's first frame
  mixer.tap_clear();
  mixer.tap_enable(true);
  play_music("N.MOD");
  ASSERT_EQ(music_playing, 1);
  run_for_ms(1100);
  const std::vector<int16_t>& tap = mixer.tap();
  // The first twentieth of a second is skipped. Checking runs up to 1.05 s of frames, inside the
  // 1100 ms that were run.
  const int64_t end = pc::kMixRate + pc::kMixRate / 20;
  ASSERT_GE(tap.size(), size_t(2 * end));
  // The 11000 Hz clock ticks at mixer frame f whenever f·11000/kMixRate steps up, which at 44100
  // Hz is about every fourth frame.
  auto tick = [](int64_t f) { return f * 11000 / pc::kMixRate; };
  int ticks = 0, changes = 0, off_the_clock = 0;
  for (int64_t i = pc::kMixRate / 20; i < end; ++i) {
    const int64_t f = start + i;
    const bool ticked = tick(f) != tick(f - 1);
    // The tap is interleaved stereo, so even indices step through one channel frame by frame.
    const bool changed = tap[size_t(2 * i)] != tap[size_t(2 * i - 2)];
    ticks += ticked;
    changes += changed;
    off_the_clock += changed && !ticked;
  }
  EXPECT_EQ(off_the_clock, 0);
  EXPECT_GT(changes, ticks * 95 / 100);  // a noise rarely repeats a sample
  stop_music_module();
}

TEST_F(CharacterData, RosterReadsEightNamesKeepingNineCharacters) {
  std::string more = "F\r\nG\r\nH\r\nI\r\nJ\r\nLONGERTHANNINE\r\n";
  // The second line's leading space is dropped, giving "CDE".
  std::vector<uint8_t> all({'A', 'B', '\r', '\n', ' ', 'C', 'D', 'E', '\r', '\n'});
  all.insert(all.end(), more.begin(), more.end());
  put("PLAYERS.CHR", all);
  EXPECT_EQ(init_roster_and_pages(), 1);
  // Names longer than nine characters are cut to nine; slot 0 is not checked.
  const char* want[9] = {"", "AB", "CDE", "F", "G", "H", "I", "J", "LONGERTHA"};
  for (int i = 1; i <= 8; ++i) EXPECT_STREQ(character_names[i], want[i]) << i;
  // Nine name characters, ".SPR" and the terminator fill exactly 14 bytes.
  char file[14];
  character_file(file, 8, ".SPR");
  EXPECT_STREQ(file, "LONGERTHA.SPR");
}

}  // namespace
}  // namespace kelvar
