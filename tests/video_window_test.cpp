// The window as a user sees it, under a virtual X server: what it shows is
// the headless dump of the same frame, scaled as the window scales it, and
// fullscreen centres that picture on a black screen. Our window_capture reads
// the server's pixels; the set-up installs xvfb-run (skipped where it is missing,
// as on a system the set-up cannot install it on).
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/devices/screen.h"
#include "tests/support/program_runner.h"

namespace {
using testing_support::bin_path;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

pc::Frame load(const std::string& path) {
  pc::Frame f;
  int n = 0;
  unsigned char* d = stbi_load(path.c_str(), &f.width, &f.height, &n, 3);
  if (!d) return pc::Frame{};
  f.pixels.resize(size_t(f.width) * f.height);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = (d[3 * i] << 16) | (d[3 * i + 1] << 8) | d[3 * i + 2];
  stbi_image_free(d);
  return f;
}

// Starts the guest in a window on a 1024 x 768 virtual screen and, once the
// window is there, captures it (or the whole screen) three times.
void capture(const TempDir& dir, const std::string& options, bool root, const std::string& steps = "mode13") {
  const std::string capture = bin_path("window_capture");
  std::string script =
      "export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy\n"
      "'" + bin_path("video_guest") + "' " + options + " --time-limit 60 " + steps + " idle 2>/dev/null &\n"
      "pid=$!\n"
      "n=0\n"
      "for i in $(seq 1 100); do\n"
      "  sleep 0.2\n"
      "  '" + capture + "' vguest probe.ppm || continue\n"
      "  sleep 0.5\n"
      "  n=$((n+1))\n"
      "  '" + capture + "' " + std::string(root ? "--root" : "vguest") + " '" + dir.path() + "'/shot$n.ppm\n"
      "  [ $n -ge 3 ] && break\n"
      "done\n"
      "kill $pid; wait $pid\n";
  write_file(dir / "capture.sh", script);
  std::string cmd = "cd '" + dir.path() + "' && timeout 60 xvfb-run -a -s '-screen 0 1024x768x24' bash capture.sh > capture.log 2>&1";
  std::system(cmd.c_str());

}

pc::Frame headless_frame(const TempDir& dir) {
  write_file(dir / "h.txt", "at 1 screenshot headless.png\nquit\n");
  auto r = run_program("video_guest", {"--headless", "--script", dir / "h.txt", "mode13", "idle"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return load(dir / "headless.png");
}

class VideoWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("xvfb-run")) GTEST_SKIP() << "xvfb-run missing (scripts/install-deps.sh installs it)";
  }
};

TEST_F(VideoWindow, WindowShowsTheHeadlessFrameScaledTwice) {
  TempDir dir;
  pc::Frame h = headless_frame(dir);
  ASSERT_EQ(h.width, 320);
  pc::Frame want = pc::scale_for_display(h, 2);
  capture(dir, "--scale 2", false);
  bool matched = false;
  for (int i = 1; i <= 3 && !matched; ++i) {
    pc::Frame got = load(dir / ("shot" + std::to_string(i) + ".ppm"));
    matched = got.width == want.width && got.height == want.height && got.pixels == want.pixels;
  }
  EXPECT_TRUE(matched) << "the window never showed the headless frame at 640 x 480";
}

TEST_F(VideoWindow, FullscreenCentresTheLargestWholeScaleOnBlack) {
  TempDir dir;
  pc::Frame h = headless_frame(dir);
  ASSERT_EQ(h.width, 320);
  pc::Frame want = pc::scale_for_display(h, 3);  // 960 x 720 fits 1024 x 768
  capture(dir, "--fullscreen", true);
  bool matched = false;
  for (int i = 1; i <= 3 && !matched; ++i) {
    pc::Frame got = load(dir / ("shot" + std::to_string(i) + ".ppm"));
    if (got.width != 1024 || got.height != 768) continue;
    bool same = true;
    const int ox = (1024 - want.width) / 2, oy = (768 - want.height) / 2;
    for (int y = 0; y < 768 && same; ++y)
      for (int x = 0; x < 1024 && same; ++x) {
        bool inside = x >= ox && y >= oy && x < ox + want.width && y < oy + want.height;
        uint32_t w = inside ? want.at(x - ox, y - oy) : 0;
        same = got.at(x, y) == w;
      }
    matched = same;
  }
  EXPECT_TRUE(matched) << "fullscreen did not show the frame at 960 x 720 centred";
}

// With a headset fitted and its display in stereo the window shows what the
// headset's screens show, exactly as a headless run writes that view.
TEST_F(VideoWindow, WithTheHeadsetInStereoTheWindowShowsBothEyes) {
  TempDir dir;
  write_file(dir / "h.txt", "at 1 headset-screenshot seen.png\nat 1 screenshot monitor.png\nquit\n");
  auto r = run_program("video_guest", {"--headless", "--headset", "--script", dir / "h.txt", "vesa", "headset", "idle"},
                       dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  pc::Frame want = load(dir / "seen.png"), monitor = load(dir / "monitor.png");
  ASSERT_EQ(want.width, 640);
  ASSERT_EQ(want.height, 480);
  ASSERT_NE(want.pixels, monitor.pixels);
  capture(dir, "--headset --scale 1", false, "vesa headset");
  bool matched = false;
  for (int i = 1; i <= 3 && !matched; ++i) {
    pc::Frame got = load(dir / ("shot" + std::to_string(i) + ".ppm"));
    matched = got.width == want.width && got.height == want.height && got.pixels == want.pixels;
  }
  EXPECT_TRUE(matched) << "the window never showed the headset's view";
}

// With no display SDL would fall back to a driver that shows nothing and the
// run would go on with no window and no word: one line, naming the way out.
TEST(NoDisplay, RunEndsAtOnceWithOneLineNamingHeadless) {
  TempDir dir;
  std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy timeout 60 '" +
                    bin_path("video_guest") + "' mode13 idle > out.txt 2> err.txt; echo $? > rc.txt";
  std::system(cmd.c_str());
  EXPECT_EQ(read_file(dir / "rc.txt"), "126\n");
  std::string err = read_file(dir / "err.txt");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("--headless"), std::string::npos) << err;
  EXPECT_NE(err.find("DISPLAY"), std::string::npos) << err;
  EXPECT_EQ(read_file(dir / "out.txt"), "");
}

// The X server goes away under a running program: one line and the platform
// failure code, not a process left spinning.
TEST_F(VideoWindow, LosingTheDisplayEndsTheRunWithOneLine) {
  if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing";
  TempDir dir;
  std::string script =
      "Xvfb -displayfd 3 -screen 0 800x600x24 3> display.txt 2>/dev/null &\n"
      "server=$!\n"
      "for i in $(seq 1 50); do [ -s display.txt ] && break; sleep 0.1; done\n"
      "export DISPLAY=:$(cat display.txt) SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy\n"
      "'" + bin_path("video_guest") + "' --time-limit 60 mode13 idle > out.txt 2> err.txt &\n"
      "pid=$!\n"
      "for i in $(seq 1 100); do sleep 0.2; '" + bin_path("window_capture") + "' vguest probe.ppm && break; done\n"
      "kill $server\n"
      "wait $pid; echo $? > rc.txt\n";
  write_file(dir / "lose.sh", script);
  std::system(("cd '" + dir.path() + "' && timeout 90 bash lose.sh > lose.log 2>&1").c_str());
  EXPECT_EQ(read_file(dir / "rc.txt"), "126\n") << read_file(dir / "lose.log");
  std::string err = read_file(dir / "err.txt");
  EXPECT_EQ(err, "the display went away (X server connection lost); the program ends\n");
}

}  // namespace
