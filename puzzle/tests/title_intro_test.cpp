// The title, the level introduction in the unchained mode and their display
// operations, watched as the monitor shows them.
#include <cstdlib>
#include <functional>
#include <sstream>

#include "platform/devices/keyboard.h"
#include "platform/devices/screen.h"
#include "platform/devices/vga.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"
#include "puzzle/keyboard_isr.h"
#include "puzzle/main_loop.h"
#include "puzzle/title_intro.h"
#include "puzzle/unchained_vga.h"
#include "puzzle/tests/puzzle_fixture.h"
#include "tests/support/golden.h"
#include "tools/ztxb/ztxb_media.h"

namespace ztxb_test {
namespace {

// The space bar's scan code; the tests check that keys.last_key holds it once the title or
// introduction has seen it.
constexpr pc::PcKey kSpace{0x39, false};

class TitleIntroTest : public PuzzleTest {
 protected:
  // Every test begins with the configuration read and the keyboard handler installed, so that
  // scheduled key events reach keys.last_key while the code under test runs.
  void SetUp() override {
    PuzzleTest::SetUp();
    ztxb::read_config(&state().config);
    ztxb::install_key_isr();
  }
  // Schedules a press at the given time on the virtual clock and its release 50 ms later.
  void press_at(double seconds, pc::PcKey key) {
    at(seconds, [key] { pc::keyboard().key_event(key, true); });
    at(seconds + 0.05, [key] { pc::keyboard().key_event(key, false); });
  }
  // The screen's digest, compared with the committed one.
  void expect_golden(const std::string& name, const std::string& hash) {
    // Compares the hash with puzzle/tests/golden/<name>.hash; the callback writes the screen as a
    // PNG at the path the helper gives it.
    testing_support::expect_golden_file("puzzle/tests/golden/" + name + ".hash", hash + "\n",
                                        [](const fs::path& png) {
                                          std::string error;
                                          EXPECT_TRUE(pc::dump_screen(png.string(), error)) << error;
                                        });
  }
  // The BIOS tick counter in the BIOS data area, which the title counts to time itself.
  uint32_t bios_ticks() { return pc::peek32(pc::kBdaTickCount); }
};

// Only CRTC indexes 0x11, 0x14 and 0x17 may be written through port 3D4. Sequencer 4 = 0x06 leaves
// chain-4 off, 0x14 = 0 and 0x17 = 0xE3 give byte addressing, and bit 7 of 0x11 clear lifts the
// protection of the low CRTC registers. All 256 KB of the four planes and every DAC entry must be
// zero.
TEST_F(TitleIntroTest, ThePlanarModeTouchesOnlyThreeCrtRegistersClearsAllFourPlanesAndShowsBlack) {
  pc::trace_capture(true);
  ztxb::set_mode_320x200_planar();
  std::string trace = pc::trace_captured();
  pc::trace_capture(false);
  std::vector<std::string> crtc;
  std::istringstream in(trace);
  for (std::string l; std::getline(in, l);)
    if (size_t p = l.find(" out 03D4 "); p != std::string::npos) crtc.push_back(l.substr(p + 10));
  EXPECT_EQ(crtc, (std::vector<std::string>{"11", "14", "17"}));
  const pc::Vga& v = pc::vga();
  EXPECT_EQ(v.seq(4), 0x06);
  EXPECT_EQ(v.crtc(0x14), 0x00);
  EXPECT_EQ(v.crtc(0x17), 0xE3);
  EXPECT_FALSE(v.crtc(0x11) & 0x80);
  for (uint32_t i = 0; i < 0x40000; ++i) ASSERT_EQ(v.vram()[i], 0) << i;
  for (int i = 0; i < 256; ++i) EXPECT_EQ(v.rgb(uint8_t(i)), 0u) << i;
}

// Pixel (x, y) of the 7x5 picture holds x + 10y. Scale 2 gives int(7/2) = 3 by int(5/2) = 2,
// columns 0, 2, 4 of rows 0 and 2; scale 1.5 gives 4 by 3, columns int(0, 1.5, 3, 4.5) = 0, 1, 3,
// 4 of rows 0, 1, 3.
TEST_F(TitleIntroTest, AHalfSizeCopyTakesEverySecondPixelAndBelowOneIsThePictureItself) {
  uint8_t* pic = static_cast<uint8_t*>(crt::malloc(7 * 5));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) pic[y * 7 + x] = uint8_t(x + 10 * y);
  struct Case {
    double scale;
    int w, h;
    std::vector<uint8_t> pixels;
  } cases[] = {
      {2.0, 3, 2, {0, 2, 4, 20, 22, 24}},
      {3.0, 2, 1, {0, 3}},
      {1.5, 4, 3, {0, 1, 3, 4, 10, 11, 13, 14, 30, 31, 33, 34}},
  };
  for (const Case& c : cases) {
    int w, h;
    uint8_t* out = ztxb::scale_picture_down(pic, 7, 5, c.scale, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(std::vector<uint8_t>(out, out + w * h), c.pixels) << c.scale;
    crt::free(out);
  }
  int w, h;
  // Below scale one the very same pointer comes back, with the size unchanged: 7 and 5, checked as
  // 75.
  EXPECT_EQ(ztxb::scale_picture_down(pic, 7, 5, 0.5, &w, &h), pic);
  EXPECT_EQ(w * 10 + h, 75);
  crt::free(pic);
}

// Two 640x400 pictures whose pixels give their own column or row modulo 251, so each screen pixel
// tells which picture column and row it was read from.
TEST_F(TitleIntroTest, TheZoomViewReadsAroundItsCentreHeldInsideThePicture) {
  const int W = 640, H = 400;
  std::vector<uint8_t> columns(W * H), rows(W * H), view(64000);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      columns[size_t(y * W + x)] = uint8_t(x % 251);
      rows[size_t(y * W + x)] = uint8_t(y % 251);
    }
  // At scale one (426,300) gives left 426 - 160 = 266 and top 300 - 100 = 200; (630,390) is held
  // to 640 - 320 = 320 and 400 - 200 = 200; at 1.5 (500,300) gives 260 held to 640 - 480 = 160 and
  // 150 held to 400 - 300 = 100.
  struct Case {
    int cx, cy;
    int32_t z;
    int left, top;  // picture column of screen column -1, row of screen row 0
  } cases[] = {
      {426, 300, kOne, 266, 200}, {100, 50, kOne, 0, 0}, {630, 390, kOne, 320, 200},
      {320, 200, 2 * kOne, 0, 0}, {500, 300, kOne + kOne / 2, 160, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cx);
    for (int m : {0, 160, 319})
      for (int k : {0, 100, 199}) {
        // Screen column m reads picture column left + (m + 1) times the 16.16 scale, held at the
        // last column; rows start at top with no such offset.
        int64_t col = std::min<int64_t>(((int64_t(c.left) << 16) + int64_t(m + 1) * c.z) >> 16, W - 1);
        int64_t row = ((int64_t(c.top) << 16) + int64_t(k) * c.z) >> 16;
        ztxb::render_zoom_view(view.data(), columns.data(), W, H, c.cx, c.cy, c.z);
        EXPECT_EQ(view[size_t(k * 320 + m)], col % 251) << m << "," << k;
        ztxb::render_zoom_view(view.data(), rows.data(), W, H, c.cx, c.cy, c.z);
        EXPECT_EQ(view[size_t(k * 320 + m)], row % 251) << m << "," << k;
      }
  }
}

// After the call the retrace has ended, the high byte 12 is sent before the low byte 34, the start
// is kept in the BIOS data area, and within a 20 ms frame the VGA has latched it.
TEST_F(TitleIntroTest, TheDisplayStartChangesJustAfterARetraceAndIsKeptInTheBiosData) {
  ztxb::set_mode_320x200_planar();
  pc::trace_capture(true);
  ztxb::set_display_start(0x1234);
  std::string trace = pc::trace_captured();
  pc::trace_capture(false);
  EXPECT_FALSE(pc::vga().in_vertical_retrace());
  EXPECT_NE(trace.find("out 03D4 0C"), std::string::npos);
  EXPECT_LT(trace.find("out 03D5 12"), trace.find("out 03D5 34"));
  EXPECT_EQ(pc::vga().start_address(), 0x1234);
  EXPECT_EQ(pc::peek16(pc::kBdaVideoPageOffset), 0x1234);
  run_for_ms(20);
  EXPECT_EQ(pc::vga().latched_start(), 0x1234);
}

TEST_F(TitleIntroTest, LevelOneScrollsToItsRowZoomsToItsPointAndShowsItsPictureForFiveSeconds) {
  std::vector<uint16_t> starts;
  // Samples the latched start every 10 ms for 16 s, through scroll, zoom and card.
  for (int i = 1; i < 1600; ++i) at(i * 0.01, [&] { starts.push_back(pc::vga().latched_start()); });
  // What two moments show, by eye: the half-size map part-way up the
  // mountain, then the meadow at level 1's marker at full size under its card.
  at(1.5, [&] { expect_golden("intro_scroll", pc::screen_hash()); });
  at(7.0, [&] { expect_golden("intro_card", pc::screen_hash()); });
  pc::Ticks start = pc::now();
  ztxb::level_intro(1);
  double seconds = double(pc::now() - start) / pc::kPitHz;
  // Scroll (220 steps, a retrace each), zoom (150 steps of about 0.0067) and
  // five seconds of the level's picture: it never waits for a key.
  EXPECT_GT(seconds, 9.0);
  EXPECT_LT(seconds, 12.0);
  uint16_t highest = *std::max_element(starts.begin(), starts.end());
  // Level 1's point is row 1079 of the full picture, 539 of the half-size copy; centring puts the
  // top at row 439, and at 80 bytes a row that is offset 35120.
  EXPECT_EQ(highest, (1079 / 2 - 100) * 80);
  // From row 0 the scroll moves two rows a retrace.
  size_t first = std::find(starts.begin(), starts.end(), 32000) - starts.begin();
  // The scroll begins when the display leaves offset 32000, where drawing happened, for offset 0.
  first = std::find(starts.begin() + long(first), starts.end(), 0) - starts.begin();
  ASSERT_LT(first, starts.size());
  // Samples lie 10 ms apart, so this allows at most two steps of two rows, 320 bytes, until the
  // highest start is reached.
  for (size_t i = first + 1; i < starts.size() && starts[i - 1] < highest; ++i)
    EXPECT_LE(starts[i] - starts[i - 1], 2 * 80 * 2) << i;
  EXPECT_EQ(pc::vga().kind(), pc::VideoKind::Colour256);
  // Chain-4 is bit 3 of sequencer register 4; clear means unchained.
  EXPECT_FALSE(pc::vga().seq(4) & 0x08) << "unchained";
}

TEST_F(TitleIntroTest, AKeyDuringTheScrollJumpsToTheLevelsRowAndOneDuringTheZoomToFullSize) {
  // A key at 0.5 s falls in the scroll; one at 3.6 s comes after its roughly 220 retraces, in the
  // zoom.
  for (double key_at : {0.5, 3.6}) {
    SCOPED_TRACE(key_at);
    // Each round clears the fixture's events_, reboots and repeats SetUp's preparation, so the
    // earlier round's key and samples play no part.
    events_.clear();
    reboot();
    ztxb::read_config(&state().config);
    ztxb::install_key_isr();
    std::vector<std::pair<double, uint16_t>> starts;
    pc::Ticks start = pc::now();
    // Records the start address as written, not as latched, with its time since the introduction
    // began.
    for (int i = 1; i < 1200; ++i)
      at(i * 0.01, [&] { starts.push_back({double(pc::now() - start) / pc::kPitHz, pc::vga().start_address()}); });
    press_at(key_at, kSpace);
    ztxb::level_intro(1);
    double seconds = double(pc::now() - start) / pc::kPitHz;
    // The scroll's target offset for level 1: row 439 times 80 bytes.
    const uint16_t target = (1079 / 2 - 100) * 80;
    if (key_at < 1) {
      // At the level's row within a frame or two of the key; the zoom still runs.
      double reached = 0;
      for (auto [when, s] : starts)
        if (s == target) {
          reached = when;
          break;
        }
      EXPECT_LT(reached - key_at, 0.05);
      // The zoom, about two seconds, and the five-second picture still follow the skipped scroll.
      EXPECT_GT(seconds, key_at + 2.0 + 5.0);
    } else {
      // Straight to the level's picture, which waits its five seconds.
      EXPECT_LT(seconds, key_at + 5.2);
    }
  }
}

TEST_F(TitleIntroTest, ADamagedIntroInMiscDatGivesItsMessageAndExitCode1) {
  ztxb_data::Bytes misc = ztxb_data::misc_dat();
  auto u32 = [&](size_t at) { return uint32_t(misc[at] | misc[at + 1] << 8 | misc[at + 2] << 16 | misc[at + 3] << 24); };
  // Offsets read from MISC.DAT's table at bytes 4 and 36: the intro picture and the table of level
  // pictures.
  uint32_t intro = u32(4), levels = u32(36);
  // That table begins with a 16-bit count, so level 1's card offset is at levels + 2; the card's
  // record starts with its length.
  uint32_t card = u32(levels + 2), card_size = u32(card);
  // The damage: width's high byte 1 puts the width below 640; height's high byte 0xFF asks for
  // more rows than the file has; a zero count byte leaves no level 1; the marker before the card's
  // final 768 bytes, which must be 12, becomes 13.
  struct Case {
    size_t at;
    uint8_t value;
    const char* message;
  } cases[] = {
      {intro + 5, 0x01, "Error reading intro picture in MISC.DAT\r\n"},   // 320 wide
      {intro + 7, 0xFF, "Error reading intro picture in MISC.DAT\r\n"},   // rows beyond the file
      {levels, 0, "Error reading level picture in MISC.DAT\r\n"},         // no level pictures
      {card + 4 + card_size - 769, 13, "Error reading screen palette in MISC.DAT\r\n"},
  };
  for (const Case& c : cases) {
    ztxb_data::Bytes damaged = misc;
    damaged[c.at] = c.value;
    put("MISC.DAT", damaged);
    std::string printed;
    EXPECT_EQ(exit_code([] { ztxb::level_intro(1); }, &printed), 1);
    EXPECT_EQ(printed, c.message);
    // The message is printed after the screen is back in text mode.
    EXPECT_EQ(pc::vga().kind(), pc::VideoKind::Text);
    reboot();
  }
}

TEST_F(TitleIntroTest, TheTitleEndsAfter729TicksAsIfEscWerePressedOrAtOnceOnAKey) {
  // Without music, whose fading would add its own time at the end.
  ztxb_data::Config c;
  c.music_on = 0;
  put("CONFIG.DAT", ztxb_data::config_dat(c));
  ztxb::read_config(&state().config);
  pc::Ticks start = pc::now();
  uint32_t ticks = bios_ticks();
  ztxb::title_sequence();
  EXPECT_NEAR(double(bios_ticks() - ticks), 729, 1);  // a tick may pass while TITLE.DAT is read
  // Running out of time leaves the Esc scan code, 1, as if Esc had been pressed.
  EXPECT_EQ(ztxb::keys.last_key, 1);
  // 729 ticks at about 18.2 a second make about 40 s.
  EXPECT_NEAR(double(pc::now() - start) / pc::kPitHz, 40.05, 0.1);
  EXPECT_EQ(pc::vga().kind(), pc::VideoKind::Colour256);
  EXPECT_FALSE(state().song) << "the song is freed";

  reboot();
  ztxb::read_config(&state().config);
  ztxb::install_key_isr();
  press_at(2.0, kSpace);
  start = pc::now();
  ztxb::title_sequence();
  // The space at 2 s ends the title at once, and its scan code stays in keys.last_key.
  EXPECT_NEAR(double(pc::now() - start) / pc::kPitHz, 2.0, 0.1);
  EXPECT_EQ(ztxb::keys.last_key, 0x39);
}

TEST_F(TitleIntroTest, ADamagedTitleFileGivesItsMessageAndExitCode1) {
  ztxb_data::Bytes title = ztxb_data::title_dat();
  // Copies TITLE.DAT with bytes overwritten from an offset; the file starts with the frame count
  // and the sprite count, 16 bits each, low byte first.
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    ztxb_data::Bytes b = title;
    for (uint8_t v : bytes) b[at++] = v;
    return b;
  };
  // 700 bytes is shorter than the 772-byte header before the offset table; cutting 300 bytes from
  // the end breaks the song.
  struct Case {
    ztxb_data::Bytes file;
    const char* message;
  } cases[] = {
      {with(0, {0, 0}), "TITLE.DAT is damaged.\r\n"},                     // no frames
      {with(2, {1, 0}), "TITLE.DAT is damaged.\r\n"},                     // only the base picture
      {with(2, {10, 0}), "TITLE.DAT is damaged.\r\n"},                    // more sprites than places
      {with(0, {0xFF, 0xFF}), "TITLE.DAT is damaged.\r\n"},               // a table beyond the file
      {ztxb_data::Bytes(title.begin(), title.begin() + 700), "TITLE.DAT is damaged.\r\n"},
      {ztxb_data::Bytes(title.begin(), title.end() - 300), "TITLE.DAT is damaged.\r\n"},  // the song cut
  };
  for (const Case& c : cases) {
    put("TITLE.DAT", c.file);
    std::string printed;
    EXPECT_EQ(exit_code([] { ztxb::title_sequence(); }, &printed), 1);
    EXPECT_EQ(printed, c.message);
    reboot();
  }
  // With no file the message differs, but the exit code is still 1.
  fs::remove(root / "TITLE.DAT");
  std::string printed;
  EXPECT_EQ(exit_code([] { ztxb::title_sequence(); }, &printed), 1);
  EXPECT_EQ(printed, "TITLE.DAT not found.\r\n");
}

}  // namespace
}  // namespace ztxb_test
