// The animation file player: every chunk decoder against our writer's frames,
// damaged frames ended cleanly and never written past their output, the
// frames shown and their pacing, the two frame errors, a key or click ending
// an animation, the cue script's rows and letters, and the subtitle band.
#include <array>
#include <random>
#include <set>

#include "flight/core/input_state.h"
#include "flight/frontend/flic_player.h"
#include "flight/frontend/tests/game_tick.h"
#include "flight/frontend/tests/sound_fixture.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/video.h"
#include "platform/devices/vga.h"
#include "tools/formats/flic_writer.h"
#include "tools/formats/midi_writer.h"
#include "tools/main/main_data.h"

namespace flight {
namespace {

using Bytes = std::vector<uint8_t>;

pc::Static<std::array<uint8_t, 71040>> screen_area;
pc::Static<std::array<uint8_t, 70000>> work_area;
pc::Static<std::array<uint8_t, 768>> palette_area;

// A picture of w x h with a few flat areas and some noise, so that every
// kind of run and literal is met.
Bytes picture(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes p(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool flat = ((x / 7 + y / 5 + int(seed)) % 3) == 0;
      p[size_t(y * w + x)] = flat ? uint8_t(16 + y % 4) : uint8_t(rng() % 9);
    }
  return p;
}

// The body of a frame (behind its 16-byte header) and its chunk count.
struct Body {
  Bytes bytes;
  uint16_t chunks;
};
Body body_of(const Bytes& frame) {
  return {Bytes(frame.begin() + 16, frame.end()), uint16_t(frame[6] | frame[7] << 8)};
}

FlicFrameResult decode(const Bytes& frame, Bytes& out, int w, int h) {
  Body b = body_of(frame);
  return flic_decode_file_frame(b.bytes.data(), uint32_t(b.bytes.size()), b.chunks, out.data(), uint32_t(out.size()),
                                uint16_t(w), uint16_t(h));
}

TEST(FlicDecoders, EveryChunkTypeReproducesWhatOurWriterEncoded) {
  struct Case {
    const char* name;
    int w, h;
    std::function<Bytes(const Bytes& before, const Bytes& after, int w, int h)> frame;
  };
  const std::vector<Case> cases = {
      {"byte run", 320, 40, [](const Bytes&, const Bytes& a, int w, int h) { return flic_frame({flic_byte_run_chunk(a, w, h)}, w, h); }},
      {"word delta", 320, 40, [](const Bytes& b, const Bytes& a, int w, int h) { return flic_frame({flic_word_delta_chunk(b, a, w, h)}, w, h); }},
      {"word delta, odd width", 37, 23, [](const Bytes& b, const Bytes& a, int w, int h) { return flic_frame({flic_word_delta_chunk(b, a, w, h)}, w, h); }},
      {"byte delta", 320, 40, [](const Bytes& b, const Bytes& a, int w, int h) { return flic_frame({flic_byte_delta_chunk(b, a, w, h)}, w, h); }},
      {"copy", 64, 30, [](const Bytes&, const Bytes& a, int w, int h) { return flic_frame({flic_copy_chunk(a)}, w, h); }},
      {"stamp, then black, then byte run", 100, 20, [](const Bytes&, const Bytes& a, int w, int h) {
         return flic_frame({flic_stamp_chunk(), flic_black_chunk(), flic_byte_run_chunk(a, w, h)}, w, h);
       }},
  };
  for (const Case& c : cases) {
    const Bytes before = picture(c.w, c.h, 1), after = picture(c.w, c.h, 2);
    Bytes out = before;
    EXPECT_EQ(decode(c.frame(before, after, c.w, c.h), out, c.w, c.h), FlicFrameResult::Shown) << c.name;
    EXPECT_EQ(out, after) << c.name;
  }
  // A change far along a line, past what one skip byte reaches.
  for (int x : {255, 256, 300, 318}) {
    Bytes before(320 * 4, 9), after = before;
    after[size_t(320 + x)] = after[size_t(320 + x + 1)] = 7;
    for (const Bytes& frame : {flic_frame({flic_word_delta_chunk(before, after, 320, 4)}, 320, 4),
                               flic_frame({flic_byte_delta_chunk(before, after, 320, 4)}, 320, 4)}) {
      Bytes out = before;
      EXPECT_EQ(decode(frame, out, 320, 4), FlicFrameResult::Shown) << x;
      EXPECT_EQ(out, after) << "a change at " << x;
    }
  }
  // An unchanged frame's deltas change nothing.
  const Bytes same = picture(320, 10, 3);
  for (const Bytes& frame : {flic_frame({flic_word_delta_chunk(same, same, 320, 10)}, 320, 10),
                             flic_frame({flic_byte_delta_chunk(same, same, 320, 10)}, 320, 10)}) {
    Bytes out = same;
    EXPECT_EQ(decode(frame, out, 320, 10), FlicFrameResult::Shown);
    EXPECT_EQ(out, same);
  }
  // Black clears the whole picture.
  Bytes out = picture(50, 10, 4);
  EXPECT_EQ(decode(flic_frame({flic_black_chunk()}, 50, 10), out, 50, 10), FlicFrameResult::Shown);
  EXPECT_EQ(out, Bytes(500, 0));
}

TEST(FlicDecoders, PalettesAreStoredUnscaledAndTheChunkBehindACopyIsReadWhereThePlayerLooks) {
  Bytes palette(768);
  for (int i = 0; i < 768; ++i) palette[size_t(i)] = uint8_t((i * 7) % 64);
  palette[0] = palette[1] = palette[2] = 63;  // full intensity stays 63
  for (uint16_t type : {kFlicColour256, kFlicColour64}) {
    std::fill(std::begin(flic_palette), std::end(flic_palette), 0);
    Bytes out(100);
    EXPECT_EQ(decode(flic_frame({flic_colour_chunk(type, palette)}, 10, 10), out, 10, 10), FlicFrameResult::NewPalette);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), flic_palette)) << type;
  }
  // Part of a palette: entries 10..12 only.
  std::fill(std::begin(flic_palette), std::end(flic_palette), 0);
  Bytes out(100);
  decode(flic_frame({flic_colour_chunk(kFlicColour64, palette, 10, 3)}, 10, 10), out, 10, 10);
  EXPECT_EQ(flic_palette[29], 0);
  EXPECT_TRUE(std::equal(palette.begin() + 30, palette.begin() + 39, flic_palette + 30));
  EXPECT_EQ(flic_palette[39], 0);

  // A copy followed by a palette: the palette chunk's header overlays the
  // copy's last 6 bytes, and the palette still arrives.
  const Bytes pixels = picture(20, 10, 5);
  const Bytes frame = flic_frame({flic_copy_chunk(pixels), flic_colour_chunk(kFlicColour256, palette, 0, 1)}, 20, 10);
  std::fill(std::begin(flic_palette), std::end(flic_palette), 0);
  Bytes shown(200);
  EXPECT_EQ(decode(frame, shown, 20, 10), FlicFrameResult::NewPalette);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end() - 6, shown.begin()));
  EXPECT_TRUE(std::equal(shown.end() - 6, shown.end(), frame.begin() + 16 + 200));  // the next chunk's header
  EXPECT_EQ(flic_palette[0], 63);
}

TEST(FlicDecoders, DamagedChunksEndTheFrameAndNoneWritesPastItsOutput) {
  const Bytes pic = picture(320, 20, 6);
  Bytes run = flic_frame({flic_byte_run_chunk(pic, 320, 20)}, 320, 20);
  struct Case {
    const char* name;
    Bytes frame;
    FlicFrameResult result;
  };
  std::vector<Case> cases;
  // A byte-run line whose first run reaches past the width.
  Bytes overshoot = flic_frame({FlicChunk{kFlicByteRun, {0, 100, 1, 100, 2, 100, 3, 100, 4}}}, 320, 20);
  cases.push_back({"byte run past the width", overshoot, FlicFrameResult::Bad});
  Bytes cut = run;
  cut.resize(cut.size() - 40);
  cut[16] = uint8_t(cut.size() - 16);  // the chunk claims only what is there
  cut[17] = uint8_t((cut.size() - 16) >> 8);
  cases.push_back({"byte run cut short", cut, FlicFrameResult::Bad});
  Bytes big = run;
  big[16 + 1] = 0x7F;  // a chunk larger than its frame
  cases.push_back({"chunk larger than its frame", big, FlicFrameResult::Bad});
  // Packet counts of 0 are empty lines.
  cases.push_back({"empty packets", flic_frame({FlicChunk{kFlicDeltaFlc, {2, 0, 0, 0, 0, 0}}}, 320, 20), FlicFrameResult::Shown});
  cases.push_back({"byte delta with empty lines", flic_frame({FlicChunk{kFlicDeltaFli, {0, 0, 2, 0, 0, 0}}}, 320, 20), FlicFrameResult::Shown});
  // A copy larger than the frame holds.
  cases.push_back({"copy cut short", flic_frame({flic_copy_chunk(Bytes(100, 7))}, 320, 20), FlicFrameResult::Bad});
  for (const Case& c : cases) {
    Bytes out(6400, 9);
    EXPECT_EQ(decode(c.frame, out, 320, 20), c.result) << c.name;
  }
  // Deltas aimed far below the output, and a header larger than it: the
  // guard bytes behind a small output stay as they were.
  const Bytes tall = picture(320, 60, 7);
  for (const Bytes& frame : {flic_frame({flic_byte_run_chunk(tall, 320, 60)}, 320, 60),
                             flic_frame({flic_word_delta_chunk(Bytes(tall.size()), tall, 320, 60)}, 320, 60),
                             flic_frame({flic_byte_delta_chunk(Bytes(tall.size()), tall, 320, 60)}, 320, 60),
                             flic_frame({flic_black_chunk()}, 320, 60)}) {
    Bytes out(6400 + 64, 0xEE);
    Body b = body_of(frame);
    flic_decode_file_frame(b.bytes.data(), uint32_t(b.bytes.size()), b.chunks, out.data(), 6400, 320, 60);
    EXPECT_EQ(Bytes(out.end() - 64, out.end()), Bytes(64, 0xEE));
  }
}

// --- the player on a PC -------------------------------------------------------------------------
// A short song of our own: a note a quarter second, `notes` of them.
Bytes little_song(int notes) {
  using namespace tools;
  MidiTrack t;
  for (int n = 0; n < notes; ++n) {
    t.push_back(smf_note_on(uint32_t(n * 48), 1, 64 + n % 5, 90));
    t.push_back(smf_note_on(uint32_t(n * 48 + 40), 1, 64 + n % 5, 0));
  }
  return smf_file(96, {t});
}

struct Shown {
  uint16_t frame;
  uint32_t tick;
  uint16_t frame_time;
  uint8_t first_pixel;
};
std::vector<Shown> shown_frames;

class FlicPlayer : public SoundTest {
 protected:
  std::vector<std::string> env() const override { return {"QM_MUSIC=GENERAL 330"}; }
  void SetUp() override {
    SoundTest::SetUp();
    screen_buffer->set_addr(screen_area.addr());
    work_buffer->set_addr(work_area.addr());
    screen_area->fill(0);
    screen_width = 320;
    screen_height = 200;
    screen_mode_flags = kScreenMode320;
    flic_frame_time = kFlicDefaultFrameTime;
    flic_frame_callback = [] {
      shown_frames.push_back({flic_frame_counter, tick_count, flic_frame_time, screen_buffer->get()[0]});
    };
    shown_frames.clear();
    std::snprintf(flic_file_name, sizeof flic_file_name, "c:\\anim.flc");
    pc::sti();
    start_game_tick(tick);
  }
  void TearDown() override {
    tick.cancel();
    flic_frame_callback = nullptr;
    subtitles_close();
    subtitles_enabled = 0;
    text_lines[5] = text_lines[40] = text_lines[41] = nullptr;
    game_palette->set_addr(0);
    screen_buffer->set_addr(0);
    work_buffer->set_addr(0);
    SoundTest::TearDown();
  }
  // An animation of n frames, frame k filled with colour k.
  void put_animation(int n, int w = 320, int h = 200) {
    std::vector<Bytes> frames;
    for (int k = 0; k < n; ++k) frames.push_back(flic_frame({flic_byte_run_chunk(Bytes(size_t(w * h), uint8_t(k)), w, h)}, w, h));
    put_file("anim.flc", flic_file(frames, w, h));
  }
  // An animation of n frames whose lines all differ, frame k line y of
  // colour 1 + (y + k) % 200.
  void put_striped_animation(int n, int h) {
    std::vector<Bytes> frames;
    for (int k = 0; k < n; ++k) {
      Bytes p(size_t(320 * h));
      for (int y = 0; y < h; ++y) std::fill_n(p.begin() + y * 320, 320, uint8_t(1 + (y + k) % 200));
      frames.push_back(flic_frame({flic_byte_run_chunk(p, 320, h)}, 320, h));
    }
    put_file("anim.flc", flic_file(frames, 320, h));
  }
  // The subtitle font, the game's palette on a mode-13h screen, subtitles
  // enabled and three lines of text to show.
  void prepare_subtitles() {
    static const std::vector<SampleFile> fonts = [] {
      std::vector<SampleFile> v;
      for (const SampleFile& f : sample_main_files(SamplePacking::Plain))
        if (f.name.find("sfont1") != std::string::npos) v.push_back(f);
      return v;
    }();
    for (const SampleFile& f : fonts) put_file(f.name, f.bytes);
    const Bytes palette = sample_palette();
    std::copy(palette.begin(), palette.end(), palette_area->begin());
    game_palette->set_addr(palette_area.addr());
    set_mode_320x200(palette_area->data());
    static char five[] = "Line five", longer[] = "A long line of the story", shorter[] = "Short";
    text_lines[5] = five;
    text_lines[40] = longer;
    text_lines[41] = shorter;
    subtitles_enabled = 1;
  }
  static Bytes band() {
    const uint8_t* b = screen_area->data() + kSubtitleTop * 320;
    return Bytes(b, b + kSubtitleLines * 320);
  }
  // The 200 lines on the screen.
  static Bytes on_screen() {
    Bytes v(64000);
    pc::vga_read(v.data(), 0xA0000, 64000);
    return v;
  }
  std::vector<uint16_t> frames_seen() const {
    std::vector<uint16_t> v;
    for (const Shown& s : shown_frames) v.push_back(s.frame);
    return v;
  }
  pc::Event tick;
};

const CueRow kNoCue[] = {{kCueEnd, 0, 0, 0}};

TEST_F(FlicPlayer, AFileOfTenFramesShowsNinePacedByTheFrameTimeAndLeavesTheTickCountRunning) {
  put_animation(10);
  tick_count = 5000;
  play_flic(0, 1, kNoCue);
  EXPECT_EQ(frames_seen(), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(shown_frames.size(), 9u);
  EXPECT_EQ(shown_frames[3].first_pixel, 3);
  // Frame 0 shows at once; every later one waits its frame time.
  for (size_t k = 2; k < shown_frames.size(); ++k)
    EXPECT_EQ(shown_frames[k].tick - shown_frames[k - 1].tick, 5u) << "frame " << k;
  // The game's tick count went on: the menu's idle timer is not disturbed.
  EXPECT_GE(tick_count, 5000u + 8 * 5);
  EXPECT_EQ(printed(), "");
}

TEST_F(FlicPlayer, CueRowsRunBeforeTheirFramesAndARowBehindALaterOneIsNeverRun) {
  put_animation(10);
  const CueRow cue[] = {{0, 'A', 3, 0}, {0, 'a', 4, 0}, {5, 'A', 7, 0}, {3, 'A', 9, 0}, {6, 'A', 2, 0}, {kCueEnd, 0, 0, 0}};
  play_flic(0, 0, cue);
  ASSERT_EQ(shown_frames.size(), 9u);
  for (const Shown& s : shown_frames) EXPECT_EQ(s.frame_time, s.frame < 5 ? 4 : 7) << "frame " << s.frame;
  EXPECT_EQ(shown_frames[6].tick - shown_frames[5].tick, 7u);
  EXPECT_EQ(shown_frames[2].tick - shown_frames[1].tick, 4u);
  EXPECT_EQ(flic_frame_time, 7);  // kept for the next animation
}

TEST_F(FlicPlayer, AKeyDuringPlaybackStopsAfterTheCurrentFrameAndOnePressedBeforeDoesNot) {
  put_animation(30);
  // Pressed before the start: cleared, the whole animation plays.
  last_scan_code = 30;
  left_button_clicked = 1;
  play_flic(1, 0, kNoCue);
  EXPECT_EQ(shown_frames.size(), 29u);

  // Pressed while frame 4 waits its time: frame 4 is still shown, nothing after it.
  shown_frames.clear();
  pc::Event key([] { last_scan_code = 57; });
  key.schedule_in(pc::kPitHz / 120 * 17);
  play_flic(1, 0, kNoCue);
  EXPECT_EQ(frames_seen(), (std::vector<uint16_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(flic_frame_counter, 5);

  // A click stops it the same way; without the switch nothing does.
  shown_frames.clear();
  pc::Event click([] { right_button_clicked = 1; });
  click.schedule_in(pc::kPitHz / 120 * 7);
  play_flic(1, 0, kNoCue);
  EXPECT_EQ(shown_frames.size(), 3u);
  shown_frames.clear();
  key.schedule_in(pc::kPitHz / 120 * 7);
  play_flic(0, 0, kNoCue);
  EXPECT_EQ(shown_frames.size(), 29u);
}

TEST_F(FlicPlayer, TheTwoFrameErrorsAndAFileEndingEarlyEndTheAnimationCleanly) {
  const Bytes good = flic_frame({flic_black_chunk()}, 320, 200);
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
    size_t frames;
  };
  Bytes huge_frame = good;
  huge_frame[0] = 0x00, huge_frame[1] = 0xFA, huge_frame[2] = 0x00;  // 64,000 bytes
  Bytes cut = flic_file({good, good, good, good}, 320, 200);
  cut.resize(cut.size() - 30);
  // `n` prefix chunks, one after another, as one frame of the file.
  auto prefixes = [](int n) {
    Bytes run;
    for (int i = 0; i < n; ++i) {
      Bytes p = flic_frame_of_type(kFlicPrefixType, Bytes(40));
      run.insert(run.end(), p.begin(), p.end());
    }
    return run;
  };
  const std::vector<Case> cases = {
      {"unknown frame type", flic_file({good, good, flic_frame_of_type(0x1234, Bytes(10)), good, good}, 320, 200),
       "ERROR UNKNOWN FRAME TYPE\n", 2},
      {"page too big", flic_file({good, huge_frame, good}, 320, 200), "PAGE SIZE IS > BSCREEN\n", 1},
      {"prefix stepped over", flic_file({good, flic_frame_of_type(kFlicPrefixType, Bytes(40)), good, good}, 320, 200), "", 3},
      // A file has one prefix: sixteen in a row are stepped over, a run of
      // more (a file of endless ones) is read no further.
      {"sixteen prefixes stepped over",
       flic_file({good, prefixes(16), good, good}, 320, 200), "", 3},
      {"seventeen prefixes end it", flic_file({good, prefixes(17), good, good}, 320, 200), "", 1},
      {"header says more frames than there are", flic_file({good, good}, 320, 200), "", 2},
      {"header only", Bytes(flic_file({}, 320, 200)), "", 0},
      {"file shorter than its header", Bytes{1, 2, 3}, "ERROR: File c:\\anim.flc.\nPress return to continue\n\n", 0},
  };
  for (const Case& c : cases) {
    Bytes file = c.file;
    if (std::string(c.name) == "header says more frames than there are") file[6] = 9;
    put_file("anim.flc", file);
    shown_frames.clear();
    play_flic(0, 0, kNoCue);
    EXPECT_EQ(shown_frames.size(), c.frames) << c.name;
    EXPECT_EQ(printed(), c.message) << c.name;
  }
  // A missing file shows nothing, is named, and the player returns.
  std::snprintf(flic_file_name, sizeof flic_file_name, "c:\\none.flc");
  shown_frames.clear();
  play_flic(0, 0, kNoCue);
  EXPECT_TRUE(shown_frames.empty());
  EXPECT_EQ(printed(), "ERROR: File c:\\none.flc.\nPress return to continue\n\n");
}

TEST_F(FlicPlayer, WithoutATickSourceTheAnimationStillEnds) {
  tick.cancel();
  put_animation(6);
  play_flic(0, 0, kNoCue);
  EXPECT_EQ(shown_frames.size(), 5u);
}

TEST_F(FlicPlayer, TheLetterZLoopsATrackMDoesNotAndQDoesNothing) {
  Bytes dat, tab;
  tools::bank_files("TEST", {{"tune", tools::kBankKindSong, 0, little_song(4)}}, &dat, &tab);  // one second
  put_file("data/music0-2.dat", dat);
  put_file("data/music0-2.tab", tab);
  start_sound();
  ASSERT_EQ(music_available, 1) << printed();
  put_animation(80, 320, 180);  // about three seconds, the band left to the subtitles
  flic_frame_time = 5;
  // The subtitles are open, so a q that showed line 5 would be seen in the band.
  prepare_subtitles();
  const CueRow looped[] = {{0, 'B', 0, 0}, {0, 'z', 1, 0}, {0, 'O', 0, 0}, {1, 'q', 5, 0}, {kCueEnd, 0, 0, 0}};
  play_flic(0, 0, looped);
  EXPECT_EQ(music_track, 1);
  EXPECT_EQ(music_song_finished(), 0) << "started again each time it ended";
  ASSERT_TRUE(subtitles_open_now());
  EXPECT_EQ(band(), Bytes(kSubtitleLines * 320, 0)) << "q showed a line";
  subtitles_close();
  const CueRow once[] = {{0, 'M', 1, 0}, {kCueEnd, 0, 0, 0}};
  play_flic(0, 0, once);
  EXPECT_EQ(music_song_finished(), 1);
  const CueRow stop[] = {{0, 'Z', 1, 0}, {2, 'X', 0, 0}, {kCueEnd, 0, 0, 0}};
  play_flic(0, 0, stop);
  EXPECT_EQ(music_track, 0);
  stop_sound();
}

TEST_F(FlicPlayer, SubtitlesOpenOnlyWhenEnabledAndDrawInABandInsideTheBuffer) {
  for (const SampleFile& f : sample_main_files(SamplePacking::Plain))
    if (f.name.find("sfont1") != std::string::npos) put_file(f.name, f.bytes);
  const Bytes palette = sample_palette();
  std::copy(palette.begin(), palette.end(), palette_area->begin());
  game_palette->set_addr(palette_area.addr());
  static char line[] = "Hello";
  text_lines[40] = line;
  put_animation(6, 320, 160);  // leaves the band's lines to the subtitles
  screen_area->fill(0x55);
  subtitles_enabled = 0;
  const CueRow off[] = {{0, 'O', 0, 0}, {kCueEnd, 0, 0, 0}};
  play_flic(0, 0, off);
  EXPECT_FALSE(subtitles_open_now()) << "only while subtitles are enabled";
  subtitles_enabled = 1;
  screen_area->fill(0x55);
  const CueRow cue[] = {{0, 'O', 0, 0}, {1, 'Q', 40, 0}, {2, 'Q', 400, 0}, {kCueEnd, 0, 0, 0}};
  play_flic(0, 0, cue);
  ASSERT_TRUE(subtitles_open_now());
  // The band is the buffer's last 42 lines; the text was drawn into it.
  const uint8_t* band = screen_area->data() + kSubtitleTop * 320;
  EXPECT_NE(std::count(band, band + 20 * 320, 0), 20 * 320) << "the text";
  EXPECT_EQ(std::count(band + 20 * 320, band + kSubtitleLines * 320, 0), 22 * 320) << "the band below the picture";
  subtitles_close();
  EXPECT_FALSE(subtitles_open_now());
  EXPECT_EQ(std::count(band, band + kSubtitleLines * 320, 0), kSubtitleLines * 320) << "closing clears the band";
  text_lines[40] = nullptr;
  game_palette->set_addr(0);
}

TEST_F(FlicPlayer, SubtitleRowsShowClearAndCloseTheBandAndThePictureMovesUpWhileTheyShow) {
  prepare_subtitles();
  put_striped_animation(4, 180);  // frames 0 to 2 shown; the band's lines are the subtitles' alone
  auto band_after = [&](std::vector<CueRow> rows) {
    rows.push_back({kCueEnd, 0, 0, 0});
    play_flic(0, 0, rows.data());
    Bytes b = band();
    subtitles_close();
    return b;
  };
  const Bytes blank(kSubtitleLines * 320, 0);
  const Bytes longer = band_after({{0, 'O', 0, 0}, {1, 'Q', 40, 0}});
  const Bytes shorter = band_after({{0, 'O', 0, 0}, {1, 'Q', 41, 0}});
  ASSERT_NE(longer, blank);
  ASSERT_NE(shorter, blank);
  ASSERT_NE(longer, shorter);

  struct Case {
    const char* name;
    std::vector<CueRow> rows;
    bool open;
    const Bytes& band;
  };
  const Case cases[] = {
      {"Q draws on a clear band", {{0, 'O', 0, 0}, {1, 'Q', 40, 0}, {2, 'Q', 41, 0}}, true, shorter},
      {"K clears it", {{0, 'O', 0, 0}, {1, 'Q', 40, 0}, {2, 'K', 0, 0}}, true, blank},
      {"k does nothing", {{0, 'O', 0, 0}, {1, 'Q', 40, 0}, {2, 'k', 0, 0}}, true, longer},
      {"P closes and clears", {{0, 'O', 0, 0}, {1, 'Q', 40, 0}, {2, 'P', 0, 0}}, false, blank},
      {"p does nothing", {{0, 'O', 0, 0}, {1, 'Q', 40, 0}, {2, 'p', 0, 0}}, true, longer},
      {"o does nothing", {{0, 'o', 0, 0}, {1, 'Q', 40, 0}}, false, blank},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CueRow> rows = c.rows;
    rows.push_back({kCueEnd, 0, 0, 0});
    play_flic(0, 0, rows.data());
    EXPECT_EQ(subtitles_open_now(), c.open);
    EXPECT_EQ(band(), c.band);
    // While the band shows, the picture starts 21 lines down the buffer:
    // the animation moves up and the band comes into view below it.
    const uint8_t* shown_from = screen_area->data() + (c.open ? 21 * 320 : 0);
    EXPECT_EQ(on_screen(), Bytes(shown_from, shown_from + 64000));
    subtitles_close();
  }
}

TEST_F(FlicPlayer, ANewPaletteIsUploadedOnlyWhenAskedAndTheSubtitlesRedrawInItsWhite) {
  prepare_subtitles();
  const uint8_t white_before = find_nearest_colour(palette_area->data(), 63, 63, 63);
  // The animation's palette: greys up to 50, and entry 77 the one near white.
  Bytes palette(768);
  for (int i = 0; i < 256; ++i) palette[size_t(i * 3)] = palette[size_t(i * 3 + 1)] = palette[size_t(i * 3 + 2)] = uint8_t(i % 51);
  palette[77 * 3] = palette[77 * 3 + 1] = 60, palette[77 * 3 + 2] = 58;
  ASSERT_NE(white_before, 77);
  const Bytes still = Bytes(320 * 180, 9);
  std::vector<Bytes> frames = {flic_frame({flic_byte_run_chunk(still, 320, 180)}, 320, 180),
                               flic_frame({flic_colour_chunk(kFlicColour64, palette)}, 320, 180),
                               flic_frame({flic_black_chunk()}, 320, 180)};
  put_file("anim.flc", flic_file(frames, 320, 180));
  const CueRow cue[] = {{0, 'O', 0, 0}, {0, 'Q', 40, 0}, {kCueEnd, 0, 0, 0}};
  auto dac = [] {
    Bytes d(768);
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) d[size_t(i * 3 + c)] = pc::vga().dac()[i][c];
    return d;
  };
  auto inks = [&] {
    const Bytes b = band();
    return std::set<uint8_t>(b.begin(), b.end());
  };
  const Bytes dac_before = dac();
  play_flic(0, 0, cue);
  EXPECT_EQ(dac(), dac_before) << "not asked to apply the palette";
  EXPECT_TRUE(inks().count(white_before)) << "the text in the game palette's white";
  subtitles_close();

  play_flic(0, 1, cue);
  EXPECT_EQ(dac(), palette);
  const std::set<uint8_t> seen = inks();
  EXPECT_TRUE(seen.count(77)) << "the text drawn again in the new palette's white";
  EXPECT_FALSE(seen.count(white_before)) << "every ink pixel drawn again";
}

// The cue script's sample letters on a Sound Blaster with sample bank 0 loaded.
class FlicSampleCues : public FlicPlayer {
 protected:
  std::vector<std::string> env() const override { return {"QM_SOUND=SBLAST 220 5 1"}; }
};

TEST_F(FlicSampleCues, TheSampleLettersStartStopAndLoadAsTheirRowsSay) {
  start_sound();
  ASSERT_EQ(sound_available, 1) << printed();
  put_animation(3, 320, 20);  // frames 0 and 1 shown
  constexpr int16_t kWind = 1, kExplosion = 3, kFire = 5;  // two loops and a sound of a second
  struct Case {
    const char* name;
    std::vector<int16_t> looping_before;
    std::vector<CueRow> rows;
    std::set<int16_t> playing;        // right after the animation
    std::set<int16_t> playing_later;  // four seconds on
    uint16_t bank_rows;
  };
  const Case cases[] = {
      {"E stops every sample and loads the bank of its value's low byte", {kWind, kFire}, {{0, 'E', 0x10D, 0}}, {}, {}, 4},
      {"e acts as E", {kWind}, {{1, 'e', 13, 0}}, {}, {}, 4},
      {"R loops a sample, once however often it comes", {}, {{0, 'R', kWind, 0}, {1, 'r', kWind, 0}}, {kWind}, {kWind}, 45},
      {"S plays a sample once", {}, {{0, 'S', kExplosion, 0}}, {kExplosion}, {}, 45},
      {"s acts as S", {}, {{1, 's', kExplosion, 0}}, {kExplosion}, {}, 45},
      {"S 0 stops every sample", {kWind, kFire}, {{1, 'S', 0, 0}}, {}, {}, 45},
      {"T stops its sample only", {kWind, kFire}, {{1, 'T', kFire, 0}}, {kWind}, {kWind}, 45},
      {"t acts as T", {kWind, kFire}, {{1, 't', kWind, 0}}, {kFire}, {kFire}, 45},
      {"T 0 stops every sample", {kWind, kFire}, {{0, 'T', 0, 0}}, {}, {}, 45},
  };
  auto playing = [&] {
    std::set<int16_t> ids;
    for (int16_t id = 1; id <= sample_count; ++id)
      if (sample_playing(0, id)) ids.insert(id);
    return ids;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(sound_load_sample_bank(0), 0);
    sound_stop_all_samples();
    for (int16_t id : c.looping_before) start_sample_repeat(0, id, 0xFFFF);
    ASSERT_EQ(playing(), std::set<int16_t>(c.looping_before.begin(), c.looping_before.end()));
    std::vector<CueRow> rows = c.rows;
    rows.push_back({kCueEnd, 0, 0, 0});
    play_flic(0, 0, rows.data());
    EXPECT_EQ(sample_count, c.bank_rows);
    EXPECT_EQ(playing(), c.playing);
    EXPECT_EQ(count_playing_samples(), int(c.playing.size()));
    run_for(4);
    EXPECT_EQ(playing(), c.playing_later);
  }
  stop_sound();
}

}  // namespace
}  // namespace flight
