// Standard MIDI Files merged into one song stream: the order of each tick's
// events, what is dropped and kept, and damaged files that load nothing.
#include "sounddrv/midi_file_loader.h"

#include <string>
#include <vector>

#include "platform/machine/memory.h"
#include "platform/services/dpmi.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/tests/sound_fixture.h"
#include "tools/formats/midi_writer.h"

namespace sounddrv::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// A file of raw track chunks (their bodies as given).
Bytes raw_file(const std::vector<Bytes>& bodies, uint16_t division = 96) {
  // Header: MThd, length 6, format 1, then the track count and the division, both big-endian; two
  // tracks and division 96 give 0, 2, 0, 0x60.
  Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, uint8_t(bodies.size() >> 8), uint8_t(bodies.size()), uint8_t(division >> 8), uint8_t(division)};
  for (const Bytes& b : bodies) {
    // Each MTrk chunk's length comes from its body's size, big-endian.
    f.insert(f.end(), {'M', 'T', 'r', 'k', 0, 0, uint8_t(b.size() >> 8), uint8_t(b.size())});
    f.insert(f.end(), b.begin(), b.end());
  }
  return f;
}

class MidiFileLoader : public SoundLibraryTest {
 protected:
  struct Loaded {
    bool ok;
    Bytes stream;
    uint32_t division, ticks;
  };

  // Writes the file into drive C's folder, or into the given host folder opened as R:\, loads it,
  // copies the stream out byte by byte and frees its block, so each call leaves the heap as it
  // found it.
  Loaded load(const Bytes& file, const std::string& dir = "", const std::string& name = "T.MID") {
    put_file((dir.empty() ? c : dir) + "/" + name, std::string(file.begin(), file.end()));
    std::string dos = dir.empty() ? name : "R:\\" + name;
    uint32_t division = 0, length = 0, ticks = 0;
    uint32_t stream = smf_load(dos.c_str(), &division, &length, &ticks);
    // A zero address means the load failed; the stream then stays empty.
    Loaded l{stream != 0, {}, division, ticks};
    for (uint32_t i = 0; stream && i < length; ++i) l.stream.push_back(pc::peek8(stream + i));
    if (stream) sound_block_free(stream);
    return l;
  }
};

// Appends SONG_STREAM_END, which ends every loaded stream, even one without events.
Bytes with_end(Bytes b) {
  b.insert(b.end(), std::begin(SONG_STREAM_END), std::end(SONG_STREAM_END));
  return b;
}

// Each case gives tracks, the expected stream before the end marker and the song's length in
// ticks. A tempo of 500000 is stored as 0x07 0xA1 0x20, and a delta of 200 as 0x81 0x48 (128 +
// 72).
TEST_F(MidiFileLoader, EachTicksEventsAreMergedOtherEventsFirstThenMelodicThenDrumNoteStarts) {
  using namespace tools;
  struct Case {
    const char* what;
    std::vector<MidiTrack> tracks;
    Bytes stream;
    uint32_t ticks;
  } cases[] = {
      {"a program change of the second track before both tracks' notes, the drum note last",
       {{smf_note_on(0, 9, 36, 100)}, {smf_program(0, 0, 5), smf_note_on(0, 0, 60, 100)}},
       {0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x64, 0x00, 0x99, 0x24, 0x64},
       0},
      {"a note ended by velocity 0 before the note started at its tick",
       {{smf_note_on(0, 0, 60, 100), smf_note_on(96, 0, 62, 100), {96, {0x90, 60, 0}}}},
       {0x00, 0x90, 0x3C, 0x64, 0x60, 0x3C, 0x00, 0x00, 0x3E, 0x64},
       96},
      {"notes on one channel from two tracks share a status byte",
       {{smf_note_on(0, 0, 60, 100)}, {smf_note_on(0, 0, 64, 90)}},
       {0x00, 0x90, 0x3C, 0x64, 0x00, 0x40, 0x5A},
       0},
      {"names and time signatures dropped; tempi kept, each followed by a status byte, with right deltas",
       {{smf_meta(0, 0x03, {'T'}), smf_meta(0, 0x58, {4, 2, 24, 8}), smf_tempo(0, 500000),
         smf_note_on(0, 0, 60, 100), smf_tempo(48, 400000), smf_note_on(48, 0, 62, 100), smf_meta(60, 0x01, {'x'})}},
       {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x64, 0x30, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80,
        0x00, 0x90, 0x3E, 0x64},
       48},
      {"a system-exclusive message written whole, the next message with its status",
       {{smf_note_on(0, 0, 60, 100), {10, {0xF0, 0x03, 0x7E, 0x7F, 0xF7}}, smf_note_on(10, 0, 62, 100)}},
       {0x00, 0x90, 0x3C, 0x64, 0x0A, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0x00, 0x90, 0x3E, 0x64},
       10},
      {"channel pressure carries one data byte: the note after it keeps its time and pitch",
       {{{0, {0xD0, 0x40}}, smf_note_on(48, 0, 60, 100)}, {smf_note_on(24, 1, 62, 100)}},
       {0x00, 0xD0, 0x40, 0x18, 0x91, 0x3E, 0x64, 0x18, 0x90, 0x3C, 0x64},
       48},
      {"a tempo as the last event gives the song's length",
       {{smf_note_on(0, 0, 60, 100), smf_tempo(200, 600000)}},
       {0x00, 0x90, 0x3C, 0x64, 0x81, 0x48, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0},
       200},
      {"empty tracks give the end marker alone", {{}, {}}, {}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Every case is written with division 96 and must report it back.
    Loaded l = load(smf_file(96, k.tracks));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.stream, with_end(k.stream));
    EXPECT_EQ(l.ticks, k.ticks);
    EXPECT_EQ(l.division, 96u);
  }
}

// Tracks are raw bytes packed by raw_file, so a body may lack a status byte or an end-of-track
// event.
TEST_F(MidiFileLoader, RawTrackBytesAsFilesHoldThem) {
  struct Case {
    const char* what;
    Bytes track;
    Bytes stream;
  } cases[] = {
      {"a first event without a status byte is a note-on on channel 0", {0x00, 0x3C, 0x64}, {0x00, 0x90, 0x3C, 0x64}},
      {"bytes after the end of the track are ignored",
       {0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 0x3C, 0x64},
       {}},
      {"system common bytes are stepped over with their data",
       {0x00, 0xF2, 0x01, 0x02, 0x00, 0xF3, 0x05, 0x00, 0xF6, 0x00, 0xC1, 0x07},
       {0x00, 0xC1, 0x07}},
      {"running status inside a track, another track between",
       {0x00, 0x90, 0x3C, 0x64, 0x10, 0x3E, 0x64},
       {0x00, 0x90, 0x3C, 0x64, 0x00, 0x91, 0x40, 0x64, 0x10, 0x90, 0x3E, 0x64}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<Bytes> tracks = {k.track};
    // Only the case whose description mentions another track gets a second track, a channel 1 note
    // at tick 0; it lands between the first track's notes, so the later note is written with an
    // explicit 0x90.
    if (std::string(k.what).find("another track") != std::string::npos) tracks.push_back({0x00, 0x91, 0x40, 0x64});
    Loaded l = load(raw_file(tracks));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.stream, with_end(k.stream));
  }
}

TEST_F(MidiFileLoader, ADamagedFileGivesNoStreamAndEveryBlockBack) {
  // good is 30 bytes: a 14-byte header, an MTrk header at offset 14 and an 8-byte body; the cases
  // below change bytes by those offsets, so 17 is the k of MTrk and 7 the header's length.
  Bytes good = raw_file({{0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}});
  auto cut = [](Bytes b, size_t n) {
    b.resize(n);
    return b;
  };
  auto with = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  // One track more than SMF_MAX_TRACKS, each holding only an end-of-track event.
  std::vector<Bytes> many(SMF_MAX_TRACKS + 1, Bytes{0x00, 0xFF, 0x2F, 0x00});
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"shorter than a chunk header", cut(good, 7)},
      {"not MThd", with(3, 'x')},
      {"a header of 5 bytes", with(7, 5)},
      {"a track chunk that is not MTrk", with(17, 'X')},
      {"a track chunk cut short", cut(good, good.size() - 2)},
      {"a number of five bytes", raw_file({{0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x64}})},
      {"a note cut short by the track's end", raw_file({{0x00, 0x90, 0x3C}})},
      {"a delta cut short by the track's end", raw_file({{0x00, 0x90, 0x3C, 0x64, 0x81}})},
      {"a meta event longer than its track", raw_file({{0x00, 0xFF, 0x01, 0x10, 'a'}})},
      {"a system-exclusive message longer than its track", raw_file({{0x00, 0xF0, 0x05, 0x01}})},
      {"a data byte with bit 7", raw_file({{0x00, 0x90, 0x3C, 0xC0}})},
      {"more tracks than the tables hold", raw_file(many)},
  };
  // Taken once: every refused file must leave the free total unchanged.
  uint32_t free_before = pc::heap_total_free();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_FALSE(load(k.file).ok);
    EXPECT_EQ(pc::heap_total_free(), free_before);
  }
  uint32_t division = 0, length = 0, ticks = 0;
  // A file that does not exist also gives address 0.
  EXPECT_EQ(smf_load("MISSING.MID", &division, &length, &ticks), 0u);
  // The same number of tracks the tables hold loads.
  many.pop_back();
  EXPECT_TRUE(load(raw_file(many)).ok);
  EXPECT_EQ(pc::heap_total_free(), free_before);
}

TEST_F(MidiFileLoader, AFileOnAReadOnlyMediumLoadsAndTheNameGetsItsExtension) {
  Bytes file = raw_file({{0x00, 0x90, 0x3C, 0x64}});
  // The file is put in the read-only folder r and opened as R:\SONG.MID.
  EXPECT_TRUE(load(file, r, "SONG.MID").ok);
  // The public load adds ".mid" to a name without one and locks the stream.
  put_file(c + "/TUNE.MID", std::string(file.begin(), file.end()));
  uint32_t stream = 0, length = 0, division = 0, ticks = 0;
  ASSERT_EQ(load_midi_file("TUNE", &stream, &length, &division, &ticks), 1);
  EXPECT_EQ(length, 8u);
  // The balance of 1 is the stream's lock, released before the block is freed.
  EXPECT_EQ(pc::dpmi_lock_balance(), 1);
  unlock_region(stream, length);
  sound_block_free(stream);
  // A name with a directory part and a null name are both refused with 0.
  EXPECT_EQ(load_midi_file("SUB.DIR\\TUNE", &stream, &length, &division, &ticks), 0);
  EXPECT_EQ(load_midi_file(nullptr, &stream, &length, &division, &ticks), 0);
}

}  // namespace
}  // namespace sounddrv::testing

namespace sounddrv::testing {
namespace {

// A file already in memory: measured by its chunks, merged as from a file.
TEST_F(MidiFileLoader, AFileInMemoryIsMeasuredByItsChunksAndMergedAsFromAFile) {
  using namespace tools;
  Bytes file = smf_file(96, {{smf_tempo(0, 400000), smf_note_on(0, 0, 60, 100)},
                             {smf_program(0, 1, 4), smf_note_on(48, 1, 64, 90), smf_note_off(96, 1, 64)}});
  Loaded from_file = load(file);
  ASSERT_TRUE(from_file.ok);

  Bytes padded = file;
  // The 100 bytes after the file must not count toward its measured length.
  padded.insert(padded.end(), 100, 0xEE);  // what follows the file in memory
  // out is zeroed room of twice the file's size, more than the merged stream needs.
  uint32_t image = sample_of(padded), out = sample_of(Bytes(2 * file.size(), 0));
  // The measured length is the file's own size, not the padded one.
  EXPECT_EQ(smf_image_length(image, uint32_t(padded.size())), file.size());
  uint32_t division = 0, ticks = 0;
  // Merging from memory must give the same bytes, division and ticks as smf_load gave for the
  // file.
  uint32_t length = smf_merge_image(image, uint32_t(file.size()), out, uint32_t(2 * file.size()), &division, &ticks);
  ASSERT_EQ(length, from_file.stream.size());
  Bytes merged;
  for (uint32_t i = 0; i < length; ++i) merged.push_back(pc::peek8(out + i));
  EXPECT_EQ(merged, from_file.stream);
  EXPECT_EQ(division, 96u);
  EXPECT_EQ(ticks, from_file.ticks);

  // Cut short, or with a chunk that runs past the limit: no length, no stream.
  EXPECT_EQ(smf_image_length(image, uint32_t(file.size() - 1)), 0u);
  // A limit one byte short leaves the last chunk running past it.
  EXPECT_EQ(smf_merge_image(image, uint32_t(file.size() - 1), out, uint32_t(2 * file.size()), &division, &ticks), 0u);
  // A stream that does not fit its room is refused.
  EXPECT_EQ(smf_merge_image(image, uint32_t(file.size()), out, length - 1, &division, &ticks), 0u);
  // Spoiling the M of MThd makes the image unmeasurable.
  pc::poke8(image, 'X');
  EXPECT_EQ(smf_image_length(image, uint32_t(padded.size())), 0u);
  free_samples();
}

}  // namespace
}  // namespace sounddrv::testing
