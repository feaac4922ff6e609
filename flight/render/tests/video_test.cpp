// Mode sets, VESA banks, the palette, fades and the presentation of a frame,
// all through the virtual PC's video BIOS, DAC and video memory.
#include <array>
#include <vector>

#include "flight/render/tests/video_fixture.h"

namespace flight {

namespace video_test {
namespace {

// Asks the video BIOS for its current mode with INT 10h function 0Fh, which returns the mode in
// AL, so a test can see what the adapter holds without going by the game's own globals.
uint8_t bios_mode() {
  pc::Regs r;
  r.set_ah(0x0F);
  pc::int386(0x10, r);
  return r.al();
}

TEST_F(VideoTest, ModeSetsGiveTheScreenGlobalsPaletteAndClipWindow) {
  struct Case {
    bool hi;
    pc::VideoKind kind;
    int width, height;
    uint16_t vesa;
  } cases[] = {{false, pc::VideoKind::Colour256, 320, 200, 0}, {true, pc::VideoKind::Linear8, 640, 480, 0x101}};
  // Each case boots afresh, so its mode set is the first change and saved_bios_mode must capture
  // the text mode 3 the boot leaves.
  for (const Case& c : cases) {
    boot(pc::Config{});
    if (c.hi)
      set_mode_640x480(palette->data());
    else
      set_mode_320x200(palette->data());
    EXPECT_EQ(pc::vga().kind(), c.kind);
    EXPECT_EQ(pc::vga().width(), c.width);
    EXPECT_EQ(pc::vga().height(), c.height);
    EXPECT_EQ(pc::vga().vesa_mode(), c.vesa);
    EXPECT_EQ(screen_width, c.width);
    EXPECT_EQ(screen_height, c.height);
    EXPECT_TRUE(dac_equals(palette->data()));
    EXPECT_EQ(clip_window.left, 0);
    EXPECT_EQ(clip_window.top, 0);
    EXPECT_EQ(clip_window.width, c.width);
    EXPECT_EQ(clip_window.height, c.height);
    EXPECT_EQ(clip_window.right, c.width);
    EXPECT_EQ(clip_window.bottom, c.height);
    EXPECT_EQ(saved_bios_mode, 3);
    if (c.hi) {
      // Only the VESA mode 0x101 reports a window granularity; the 320 by 200 case leaves it
      // unchecked.
      EXPECT_EQ(bank_granularity, 64);
    }
  }
}

// Three mode sets in a row: only the first records the mode it found, so the restore goes back to
// text mode 3 and not to either game mode.
TEST_F(VideoTest, ExitRestoresTheModeFoundAtTheFirstChangeOnly) {
  set_mode_320x200(palette->data());
  set_mode_640x480(palette->data());
  set_mode_320x200(palette->data());
  EXPECT_EQ(saved_bios_mode, 3);
  restore_video_mode();
  EXPECT_EQ(bios_mode(), 3);
  EXPECT_EQ(pc::vga().kind(), pc::VideoKind::Text);
}

// The mode set reads screen_mode_flags to choose between VESA 0x101 and BIOS mode 0x13 and clears
// hicolour_stereo_active on the way.
TEST_F(VideoTest, GameModeFollowsTheModeFlagsAndLeavesHiColour) {
  screen_mode_flags = kScreenMode640;
  hicolour_stereo_active = 1;
  set_game_video_mode();
  EXPECT_EQ(pc::vga().vesa_mode(), 0x101);
  EXPECT_EQ(hicolour_stereo_active, 0);
  EXPECT_EQ(screen_mode_flags, kScreenMode640);  // never written by a mode set
  screen_mode_flags = kScreenMode320;
  set_game_video_mode();
  EXPECT_EQ(bios_mode(), 0x13);
  EXPECT_EQ(screen_width, 320);
}

// The probe returns 0 on success; 0x101 is listed on both adapters, 0x10E and 0x111 only when the
// configuration offers high colour, and 0x1FF on neither.
TEST_F(VideoTest, VesaProbeAndModeListFollowTheAdapter) {
  for (bool hicolour : {true, false}) {
    pc::Config c;
    c.vesa_hicolour = hicolour;
    boot(c);
    EXPECT_EQ(probe_vbe(), 0);
    EXPECT_EQ(display_mode_listed(0x101), 1);
    EXPECT_EQ(display_mode_listed(0x10E), hicolour ? 1 : 0);
    EXPECT_EQ(display_mode_listed(0x111), hicolour ? 1 : 0);
    EXPECT_EQ(display_mode_listed(0x1FF), 0);
  }
  // Without the DOS buffer nothing is asked and nothing is found.
  display_info_buffer = nullptr;
  EXPECT_NE(probe_vbe(), 0);
  EXPECT_EQ(display_mode_listed(0x101), 0);
}

TEST_F(VideoTest, BankSelectionSetsBothWindowsAndMarksBanksPastFiveRed) {
  set_mode_640x480(palette->data());
  struct Case {
    int16_t bank;
    bool red;
  } cases[] = {{0, false}, {4, false}, {5, false}, {6, true}, {9, true}, {-1, true}};
  for (const Case& c : cases) {
    // Reloads the palette in each case, so a colour 0 turned red by an earlier bank cannot carry
    // into a case that expects it unchanged.
    upload_palette(palette->data());
    set_display_bank(c.bank);
    EXPECT_EQ(current_display_bank, c.bank);
    // The cast makes bank -1 compare as 0xFFFF, the value the adapter was given.
    EXPECT_EQ(pc::vga().bank(), uint16_t(c.bank)) << c.bank;
    const uint8_t* zero = pc::vga().dac()[0];
    bool red = zero[0] == 63 && zero[1] == 0 && zero[2] == 0;
    EXPECT_EQ(red, c.red) << c.bank;
  }
}

// With a granularity of 0 the bank number reaches the adapter as it is: 3 stays 3.
TEST_F(VideoTest, BankBeforeAnyModeInformationUsesTheFullWindowGranularity) {
  bank_granularity = 0;
  set_display_bank(3);
  EXPECT_EQ(pc::vga().bank(), 3);
}

TEST_F(VideoTest, PaletteReadBackGivesWhatWasUploaded) {
  set_mode_320x200(palette->data());
  std::array<uint8_t, 768> back{};
  read_palette(back.data());
  EXPECT_EQ(back, *palette);
  // A palette that failed to load changes nothing.
  upload_palette(nullptr);
  read_palette(back.data());
  EXPECT_EQ(back, *palette);
}

// Records, at every write of the pixel mask (the start of an upload), whether
// the display was in its vertical retrace and what the DAC held.
struct UploadSpy : pc::PortDevice {
  // One entry per write to the pixel mask port, in the order the writes came.
  std::vector<bool> in_retrace;
  std::vector<std::array<uint8_t, 768>> dac_before;
  uint8_t read8(uint16_t port) override { return pc::vga().read8(port); }
  // The DAC is copied before the write is passed on, so each snapshot is what the adapter held
  // before that upload.
  void write8(uint16_t port, uint8_t v) override {
    in_retrace.push_back(pc::vga().in_vertical_retrace());
    std::array<uint8_t, 768> d{};
    std::memcpy(d.data(), pc::vga().dac(), 768);
    dac_before.push_back(d);
    pc::vga().write8(port, v);
  }
};

// Step k of n between palettes s and t, linear per byte; the int16_t cast keeps a fall negative.
// Example: s 10, t 2, k 3, n 4 gives 10 + (-24) / 4 = 4, and k equal to n always gives t.
std::array<uint8_t, 768> step_palette(const uint8_t* s, const uint8_t* t, int k, int n) {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 768; ++i) p[i] = uint8_t(s[i] + int16_t(t[i] - s[i]) * k / n);
  return p;
}

TEST_F(VideoTest, FadeAtOnceUploadsEveryStepAtARetraceAndEndsOnTheTarget) {
  set_mode_320x200(palette->data());
  std::array<uint8_t, 768> target{};
  for (int i = 0; i < 768; ++i) target[i] = uint8_t((i * 7 + 11) & 63);
  UploadSpy spy;
  pc::claim_ports(0x3C6, 1, &spy);
  uint64_t frames = pc::vga().frame_count();
  // Sixteen steps make seventeen uploads, steps 0 through 16, and the call returns that count.
  EXPECT_EQ(fade_palette(target.data(), 16, 0), 17);
  pc::claim_ports(0x3C6, 1, &pc::vga());
  // Asserted rather than expected, so the dac_before indexing below stays within the recorded
  // snapshots.
  ASSERT_EQ(spy.in_retrace.size(), 17u);
  for (bool r : spy.in_retrace) EXPECT_TRUE(r);
  // Each upload found the previous step in the DAC.
  for (int k = 1; k < 17; ++k)
    EXPECT_EQ(spy.dac_before[k], step_palette(palette->data(), target.data(), k - 1, 16)) << k;
  EXPECT_TRUE(dac_equals(target.data()));
  EXPECT_EQ(fade_active, 0);
  // The wait does not wait for a retrace to end, so a short upload can share one.
  EXPECT_GE(pc::vga().frame_count() - frames, 8u);
}

TEST_F(VideoTest, FadeToNoTargetEndsBlack) {
  set_mode_320x200(palette->data());
  fade_palette(nullptr, 32, 0);
  std::array<uint8_t, 768> black{};
  EXPECT_TRUE(dac_equals(black.data()));
}

TEST_F(VideoTest, OneStepFadeTakesACallPerStepAndThenStartsAgain) {
  set_mode_320x200(palette->data());
  std::array<uint8_t, 768> target{};
  // Every channel moves, since the target is 63 minus the start value.
  for (int i = 0; i < 768; ++i) target[i] = uint8_t(63 - palette->at(i));
  UploadSpy spy;
  pc::claim_ports(0x3C6, 1, &spy);
  for (int k = 0; k <= 4; ++k) {
    // Each call makes one step and returns its number; fade_active stays 1 until the step that
    // reaches the target.
    EXPECT_EQ(fade_palette(target.data(), 4, 1), k);
    auto want = step_palette(palette->data(), target.data(), k, 4);
    EXPECT_TRUE(dac_equals(want.data())) << k;
    EXPECT_EQ(fade_active, k < 4 ? 1 : 0);
  }
  pc::claim_ports(0x3C6, 1, &pc::vga());
  for (bool r : spy.in_retrace) EXPECT_TRUE(r);
  EXPECT_TRUE(dac_equals(target.data()));
  // The sixth call starts a new fade from what the DAC holds now.
  EXPECT_EQ(fade_palette(palette->data(), 4, 1), 0);
  EXPECT_TRUE(dac_equals(target.data()));
  EXPECT_EQ(fade_palette(palette->data(), 4, 1), 1);
  // A reset abandons it.
  fade_palette_reset();
  EXPECT_EQ(fade_palette(palette->data(), 4, 1), 0);
}

TEST_F(VideoTest, PresentedFrameAppearsInThePngDumpInBothResolutions) {
  for (bool hi : {false, true}) {
    boot(pc::Config{});
    int w = hi ? 640 : 320, h = hi ? 480 : 200;
    screen_mode_flags = hi ? kScreenMode640 : kScreenMode320;
    set_game_video_mode();
    uint8_t* f = frame->data();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f[y * w + x] = uint8_t((x / 3) ^ (y * 7) ^ (x * y >> 9));
    // Bank 2 is left selected before presenting, and every pixel must still match, so the shown
    // frame does not depend on the bank left behind.
    set_display_bank(2);
    present_frame();
    pc::Frame png = png_dump(hi ? "present_640" : "present_320");
    ASSERT_EQ(png.width, w);
    ASSERT_EQ(png.height, h);
    const uint8_t* p = palette->data();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int i = f[y * w + x];
        // rgb6 widens each 6-bit value with (v << 2) | (v >> 4): 63 becomes 255, 32 becomes 130, 0
        // stays 0.
        ASSERT_EQ(png.at(x, y), rgb6(p[3 * i], p[3 * i + 1], p[3 * i + 2])) << x << "," << y;
      }
  }
}

TEST_F(VideoTest, CopyLinesMovesWholeLinesOfTheResolution) {
  std::vector<uint8_t> src(640 * 4), dst(640 * 4, 0xEE);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i);
  // Three lines of 320 are 960 bytes; byte 960 must keep the fill value.
  copy_lines_320(src.data(), dst.data(), 3);
  EXPECT_TRUE(std::equal(src.begin(), src.begin() + 960, dst.begin()));
  EXPECT_EQ(dst[960], 0xEE);
  // Four lines of 640 are the whole 2560-byte source.
  copy_lines_640(src.data(), dst.data(), 4);
  EXPECT_EQ(dst, src);
}

}  // namespace
}  // namespace video_test

}  // namespace flight
