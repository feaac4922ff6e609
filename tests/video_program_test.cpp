// The screen, the keyboard and the mouse end to end: the video guest on the
// headless host, driven by input scripts, checked by its dumps and output.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace {
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

// Each call rewrites script.txt in the same directory, so two runs in one directory reuse one
// path. Options come before the steps, so the guest's argument list ends with the steps it runs in
// order.
testing_support::ProgramResult run_guest(const TempDir& dir, const std::string& script,
                                         std::vector<std::string> steps, std::vector<std::string> options = {}) {
  write_file(dir / "script.txt", script);
  std::vector<std::string> args = {"--headless", "--script", dir / "script.txt"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), steps.begin(), steps.end());
  return run_program("video_guest", args, dir.path());
}

// Splits on '\n' and drops one trailing '\r' from each line. Text after the last newline is left
// out, and empty input gives no lines: "a\r\nb" gives {"a"}.
std::vector<std::string> screen_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t a = 0;
  for (size_t b; (b = text.find('\n', a)) != std::string::npos; a = b + 1) {
    std::string l = text.substr(a, b - a);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

struct Png {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  // Packs a pixel as 0xRRGGBB from three bytes a pixel, row by row. x and y must lie inside w and
  // h.
  uint32_t at(int x, int y) const {
    const unsigned char* p = &rgb[(size_t(y) * w + x) * 3];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  }
};

Png load_png(const std::string& path) {
  Png p;
  int n = 0;
  // Asking for 3 channels keeps rgb at three bytes a pixel whatever n the file has. On failure d
  // is null and the Png stays 0 x 0, so the size asserts fail rather than reading pixels.
  unsigned char* d = stbi_load(path.c_str(), &p.w, &p.h, &n, 3);
  if (d) {
    p.rgb.assign(d, d + size_t(p.w) * p.h * 3);
    stbi_image_free(d);
  }
  return p;
}

TEST(VideoProgram, TextScreenWaitedForScreenshotAndDumpedAtExit) {
  TempDir dir;
  auto r = run_guest(dir,
                     "wait-text \"Press a key\" 5\n"
                     "screenshot shot.txt\n"
                     "key Return\n",
                     {"text", "wait"}, {"--dump-screen", dir / "end.png"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> rows = screen_lines(read_file(dir / "shot.txt"));
  ASSERT_EQ(rows.size(), 25u);
  // Corners sit at columns 20 and 59. The title, written at column 34, covers 13 border cells,
  // leaving 13 '═' before it and 12 after.
  EXPECT_EQ(rows[8], std::string(20, ' ') + "╔═════════════ Video Guest ════════════╗");
  EXPECT_EQ(rows[11], std::string(20, ' ') + "║             Press a key              ║");
  Png png = load_png(dir / "end.png");
  // 80 columns of 9-pixel cells by 25 rows of 16.
  ASSERT_EQ(png.w, 720);
  ASSERT_EQ(png.h, 400);
  // Pixel (225, 160) is cell (25, 10), inside the box's columns 20 to 59 and rows 8 to 14. Its
  // attribute 0x4F has a red background; cell (5, 20) lies outside the box.
  EXPECT_EQ(png.at(25 * 9, 10 * 16), 0xAA0000u);  // inside the red box
  EXPECT_EQ(png.at(5 * 9, 20 * 16), 0x000000u);   // outside it
}

TEST(VideoProgram, ScriptedKeysReachTheProgramsOwnIrq1HandlerWithE0Prefixes) {
  TempDir dir;
  auto r = run_guest(dir, "key Up\ntype \"Ab\"\nkey Escape\n", {"keys"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Up is E0 48 pressed and E0 C8 released. "A" is wrapped in a Shift press and release (2A, AA)
  // around 1E 9E. The guest stops at Esc's make code 01, so Esc's release never shows.
  EXPECT_EQ(r.out, "E0 48 E0 C8 2A 1E 9E AA 30 B0 01\r\n");
}

TEST(VideoProgram, TypedTextAndKeyCombinationsReachTheBiosBuffer) {
  TempDir dir;
  auto r = run_guest(dir, "type \"hi\"\nkey LeftCtrl+c\nkey Escape\n", {"text", "echo"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Each word is scan code then character: 'h' 23/68, 'i' 17/69, Ctrl+C 2E/03. Esc 011B ends the
  // echo loop.
  EXPECT_EQ(r.out, "key 2368\r\nkey 1769\r\nkey 2E03\r\nkey 011B\r\n");
}

TEST(VideoProgram, ScriptedClickReachesTheMouseEventHandlerIn640By200Units) {
  TempDir dir;
  auto r = run_guest(dir, "at 0.5 mouse 100 60 left\n", {"mode13", "mouse"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Mode 13h x is doubled into the driver's 640-wide units (100 becomes 200) and y stays 60. Mask
  // 02 is the left press.
  EXPECT_EQ(r.out, "click 02 200 60\r\n");
}

TEST(VideoProgram, CtrlBreakReachesTheProgramsInt1BHandler) {
  TempDir dir;
  // Pause with Ctrl held down is Ctrl+Break.
  auto r = run_guest(dir, "keydown LeftCtrl\nkey Pause\nkeyup LeftCtrl\n", {"break"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "break\r\n");
}

TEST(VideoProgram, VesaFrameIsTheSameEveryRunAndDumpsWhole) {
  TempDir dir;
  const std::string script = "at 1 screenshot run.hash\nscreenshot vesa.png\nquit\n";
  auto r1 = run_guest(dir, script, {"vesa", "idle"});
  ASSERT_EQ(r1.exit_code, 0) << r1.err;
  std::string h1 = read_file(dir / "run.hash");
  auto r2 = run_guest(dir, script, {"vesa", "idle"});
  ASSERT_EQ(r2.exit_code, 0) << r2.err;
  EXPECT_EQ(read_file(dir / "run.hash"), h1);
  EXPECT_EQ(h1.size(), 17u);
  Png png = load_png(dir / "vesa.png");
  ASSERT_EQ(png.w, 640);
  ASSERT_EQ(png.h, 480);
  // The last pixel came through bank 4: colour (639 / 3 + 479 / 2) & 255 of the guest's palette.
  uint8_t c = uint8_t(639 / 3 + 479 / 2);
  // Widens a 6-bit DAC value to 8 bits by repeating its top bits: 63 gives 255, 4 gives 16.
  auto w = [](uint32_t v) { return (v << 2) | (v >> 4); };
  // c is 196, and the guest's vesa palette gives channels 196 & 63 = 4, 196 / 4 = 49 and (196 * 7)
  // & 63 = 28.
  uint32_t want = (w(c & 63) << 16) | (w(c / 4) << 8) | w((c * 7) & 63);
  EXPECT_EQ(png.at(639, 479), want);
}

// A picture has no text: the run goes on, the file is empty and stderr says why.
TEST(VideoProgram, ATextDumpOfAGraphicsModeIsAnEmptyFileAndTheRunGoesOn) {
  TempDir dir;
  // Mode 13h has no text, so both text dumps must come out empty while the PNG taken half a second
  // later still holds the 320-wide picture.
  auto r = run_guest(dir, "at 1 screenshot shot.txt\nafter 0.5 screenshot shot.png\nquit\n", {"mode13", "idle"},
                     {"--dump-screen", dir / "end.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "shot.txt"), "");
  EXPECT_EQ(read_file(dir / "end.txt"), "");
  EXPECT_EQ(load_png(dir / "shot.png").w, 320);
  EXPECT_NE(r.err.find("screenshot: the screen is in a graphics mode"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("screen dump: the screen is in a graphics mode"), std::string::npos) << r.err;
}

// In a window on a machine whose sound library finds no device (a server, a
// container), stderr holds our one warning, not the library's own lines.
TEST(VideoProgram, AWindowWithoutASoundDeviceSaysSoInOneLine) {
  TempDir dir;
  // Not headless, so a window opens; the time limit ends the run with 124.
  auto r = run_program("video_guest", {"--time-limit", "1", "mode13", "idle"}, dir.path(), {"SDL_AUDIODRIVER=alsa"});
  EXPECT_EQ(r.exit_code, 124) << r.err;
  for (const std::string& line : screen_lines(r.err)) {
    // rfind at position 0 tests for a prefix; each stderr line must begin with one of the two.
    bool ours = line.rfind("warning: no audio device", 0) == 0 || line.rfind("vguest: time limit reached", 0) == 0;
    EXPECT_TRUE(ours) << line;
  }
}

TEST(VideoProgram, WaitTextThatNeverComesFailsWithTheScreenShown) {
  TempDir dir;
  auto r = run_guest(dir, "wait-text \"Nothing like this\" 1\n", {"text", "idle"});
  // A wait-text that times out ends with 125, and stderr carries both the wanted text and the
  // screen's own text.
  EXPECT_EQ(r.exit_code, 125);
  EXPECT_NE(r.err.find("Nothing like this"), std::string::npos);
  EXPECT_NE(r.err.find("Press a key"), std::string::npos);
}

TEST(VideoProgram, BadInputEventsAreRefusedBeforeTheProgramStarts) {
  TempDir dir;
  for (const char* line : {"key NoSuchKey\n", "type \"caf\xC3\xA9\"\n", "mouse 10\n", "screenshot a.gif\n",
                           "joystick 200 0 0\n"}) {
    auto r = run_guest(dir, line, {"exit", "7"});
    EXPECT_EQ(r.exit_code, 2) << line;
    EXPECT_NE(r.err.find("line 1"), std::string::npos) << r.err;
  }
}

}  // namespace
