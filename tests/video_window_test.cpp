// The window as a user sees it, under a virtual X server: what it shows is
// the headless dump of the same frame, scaled as the window scales it, and
// fullscreen centres that picture on a black screen. Our window_capture reads
// the server's pixels; the set-up installs Xvfb (skipped where it is missing,
// as on a system the set-up cannot install it on).
//
// Each step waits for what it needs (the server's display number, the window
// mapped, the picture drawn, the run ended) with a generous deadline, never a
// fixed sleep: on a loaded machine a server or a window can take seconds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/screen.h"
#include "platform/devices/vga.h"
#include "tests/support/main_program.h"
#include "tests/support/program_runner.h"

namespace {
using testing_support::bin_path;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

constexpr auto kDeadline = std::chrono::seconds(90);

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

// A child process, ended (if still running) and reaped when it goes out of scope.
class Child {
 public:
  // Runs `argv` in `dir` with `env` added ("NAME=VALUE"), stdout and stderr to
  // the files named (empty: /dev/null); `keep_fd` stays open in the child.
  Child(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
        const std::string& out = "", const std::string& err = "", int keep_fd = -1) {
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(dir.c_str()) != 0) _exit(99);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    int null = open("/dev/null", O_RDWR);
    int o = out.empty() ? null : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = err.empty() ? null : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(o, 1);
    dup2(e, 2);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != keep_fd) close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(98);
  }
  ~Child() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code once it ended by itself, -1 while it runs, 128 + N when signal N ended it.
  int poll_exit() {
    if (ended_) return code_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return -1;
    ended_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return code_;
  }
  void stop() {
    if (poll_exit() >= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int code_ = -1;
};

// Polls `ready` every 50 ms until it holds or the deadline passes.
bool wait_for_window(const std::function<bool()>& ready, std::chrono::seconds limit = kDeadline) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(50000);
  }
  return true;
}

// A virtual X server of its own, with the display number it chose. It must
// not reset when its last client leaves: a reset drops every client still
// half-way through connecting, so a capture ending just as the guest connects
// would end the guest with "x11 not available".
class XServer {
 public:
  // `options` are the server's own (-extension NAME turns one off).
  XServer(const TempDir& dir, const std::string& screen, const std::vector<std::string>& options = {}) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                     "-nolisten", "tcp", "-noreset"};
    argv.insert(argv.end(), options.begin(), options.end());
    server_ = std::make_unique<Child>(argv, dir.path(), std::vector<std::string>{}, "", "", fds[1]);
    close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c[16];
      ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;  // the server ended
      number.append(c, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos) display_ = ":" + number.substr(0, number.find('\n'));
  }
  bool up() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  void stop() {
    if (server_) server_->stop();
  }

 private:
  std::unique_ptr<Child> server_;
  std::string display_;
};

// What the window titled `name` (or, `root`, the whole screen) shows now;
// an empty frame while there is no such window.
pc::Frame capture(const TempDir& dir, const XServer& x, bool root, const std::string& name = "vguest") {
  std::string shot = dir / "shot.ppm";
  std::remove(shot.c_str());
  std::string cmd = "DISPLAY=" + x.display() + " '" + bin_path("window_capture") + "' " +
                    (root ? "--root" : name) + " '" + shot + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return pc::Frame{};
  return load(shot);
}

std::vector<std::string> guest_env(const XServer& x) {
  return {"DISPLAY=" + x.display(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
}

// Drives the host's pointer in the window titled `name` (window_pointer's
// steps); what it printed, or nullopt when the window is not there.
std::optional<std::string> host_pointer(const XServer& x, const std::string& name, const std::string& steps) {
  std::string cmd = "DISPLAY=" + x.display() + " '" + bin_path("window_pointer") + "' " + name + " " + steps + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  std::array<char, 256> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  if (pclose(p) != 0) return std::nullopt;
  return out;
}

// Starts the guest in a window on a virtual screen of `screen` and captures
// until `wanted` holds for what it shows (or the deadline passes); false
// when it never did. The last picture seen is left in `last`.
bool window_shows(const TempDir& dir, const std::string& screen, const std::string& options,
                  const std::vector<std::string>& steps, bool root, const std::function<bool(const pc::Frame&)>& wanted,
                  pc::Frame& last, const std::vector<std::string>& server_options = {}) {
  XServer x(dir, screen, server_options);
  EXPECT_TRUE(x.up()) << "the X server gave no display number";
  if (!x.up()) return false;
  std::vector<std::string> argv = {bin_path("video_guest")};
  for (size_t at = 0; at < options.size();) {
    size_t sp = options.find(' ', at);
    if (sp == std::string::npos) sp = options.size();
    if (sp > at) argv.push_back(options.substr(at, sp - at));
    at = sp + 1;
  }
  argv.insert(argv.end(), {"--time-limit", "600"});
  argv.insert(argv.end(), steps.begin(), steps.end());
  argv.push_back("idle");
  Child guest(argv, dir.path(), guest_env(x), "", dir / "guest-err.txt");
  bool seen = wait_for_window([&] {
    if (guest.poll_exit() >= 0) return true;  // it ended: nothing more to see
    last = capture(dir, x, root);
    return last.width > 0 && wanted(last);
  });
  EXPECT_LT(guest.poll_exit(), 0) << "the run ended: " << read_file(dir / "guest-err.txt");
  bool ok = seen && guest.poll_exit() < 0;
  guest.stop();
  x.stop();
  return ok;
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
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (scripts/install-deps.sh installs it)";
  }
};

TEST_F(VideoWindow, WindowShowsTheHeadlessFrameScaledTwice) {
  TempDir dir;
  pc::Frame h = headless_frame(dir);
  ASSERT_EQ(h.width, 320);
  pc::Frame want = pc::scale_for_display(h, 2), got;
  EXPECT_TRUE(window_shows(dir, "1024x768x24", "--scale 2", {"mode13"}, false,
                           [&](const pc::Frame& f) {
                             return f.width == want.width && f.height == want.height && f.pixels == want.pixels;
                           },
                           got))
      << "the window never showed the headless frame at 640 x 480 (last seen " << got.width << " x " << got.height
      << ")";
}

// A picture that changes in parts, frame after frame (the window sends only
// the parts that changed), ends in the window as the headless run ends it:
// through the server's shared memory, and without it (a server that lacks
// the extension, as a display on another host does in effect).
TEST_F(VideoWindow, AnAnimationEndsInTheWindowAsItEndsHeadless) {
  TempDir dir;
  write_file(dir / "h.txt", "at 4 screenshot headless.png\nquit\n");
  auto r = run_program("video_guest", {"--headless", "--script", dir / "h.txt", "mode13", "animate", "idle"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  pc::Frame h = load(dir / "headless.png");
  ASSERT_EQ(h.width, 320);
  ASSERT_NE(h.pixels, headless_frame(dir).pixels) << "the animation changed nothing";
  pc::Frame want = pc::scale_for_display(h, 3);
  struct Server {
    std::vector<std::string> options;
    const char* path;  // how the trace says the pictures went
  };
  for (const Server& server : {Server{{}, "through shared memory"}, Server{{"-extension", "MIT-SHM"}, "in the requests"}}) {
    SCOPED_TRACE(server.path);
    pc::Frame got;
    std::remove((dir / "trace.txt").c_str());
    EXPECT_TRUE(window_shows(dir, "1024x768x24", "--scale 3 --trace trace.txt", {"mode13", "animate"}, false,
                             [&](const pc::Frame& f) {
                               return f.width == want.width && f.height == want.height && f.pixels == want.pixels;
                             },
                             got, server.options))
        << "the window never showed the animation's last frame (last seen " << got.width << " x " << got.height << ")";
    EXPECT_NE(read_file(dir / "trace.txt").find(std::string("window pictures ") + server.path), std::string::npos);
  }
}

TEST_F(VideoWindow, FullscreenCentresTheLargestWholeScaleOnBlack) {
  TempDir dir;
  pc::Frame h = headless_frame(dir);
  ASSERT_EQ(h.width, 320);
  pc::Frame want = pc::scale_for_display(h, 3), got;  // 960 x 720 fits 1024 x 768
  auto centred = [&](const pc::Frame& f) {
    if (f.width != 1024 || f.height != 768) return false;
    const int ox = (1024 - want.width) / 2, oy = (768 - want.height) / 2;
    for (int y = 0; y < 768; ++y)
      for (int x = 0; x < 1024; ++x) {
        bool inside = x >= ox && y >= oy && x < ox + want.width && y < oy + want.height;
        if (f.at(x, y) != (inside ? want.at(x - ox, y - oy) : 0u)) return false;
      }
    return true;
  };
  EXPECT_TRUE(window_shows(dir, "1024x768x24", "--fullscreen", {"mode13"}, true, centred, got))
      << "fullscreen did not show the frame at 960 x 720 centred";
}

// With a headset fitted and its display in stereo the window shows what the
// headset's screens show, exactly as a headless run writes that view.
TEST_F(VideoWindow, WithTheHeadsetInStereoTheWindowShowsBothEyes) {
  TempDir dir;
  write_file(dir / "h.txt", "at 1 headset-screenshot seen.png\nat 1 screenshot monitor.png\nquit\n");
  auto r = run_program("video_guest", {"--headless", "--headset", "--script", dir / "h.txt", "vesa", "headset", "idle"},
                       dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  pc::Frame want = load(dir / "seen.png"), monitor = load(dir / "monitor.png"), got;
  ASSERT_EQ(want.width, 640);
  ASSERT_EQ(want.height, 480);
  ASSERT_NE(want.pixels, monitor.pixels);
  EXPECT_TRUE(window_shows(dir, "1024x768x24", "--headset --scale 1", {"vesa", "headset"}, false,
                           [&](const pc::Frame& f) {
                             return f.width == want.width && f.height == want.height && f.pixels == want.pixels;
                           },
                           got))
      << "the window never showed the headset's view";
}

// The PC's pointer, drawn over the picture, is in the window where a
// headless run draws it into its screenshot.
TEST_F(VideoWindow, ThePointerIsShownAsTheHeadlessScreenshotShowsIt) {
  TempDir dir;
  write_file(dir / "h.txt", "at 1 screenshot headless.png\nquit\n");
  auto r = run_program("video_guest", {"--headless", "--script", dir / "h.txt", "mode13", "mouse"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  pc::Frame h = load(dir / "headless.png");
  ASSERT_EQ(h.width, 320);
  ASSERT_NE(h.pixels, headless_frame(dir).pixels) << "no pointer drawn";
  pc::Frame want = pc::scale_for_display(h, 2), got;
  EXPECT_TRUE(window_shows(dir, "1024x768x24", "--scale 2", {"mode13", "mouse"}, false,
                           [&](const pc::Frame& f) {
                             return f.width == want.width && f.height == want.height && f.pixels == want.pixels;
                           },
                           got))
      << "the window never showed the picture with the pointer (last seen " << got.width << " x " << got.height << ")";
}

// While a program uses the mouse the window holds the host pointer, and the
// PC's pointer follows it whether it moves by place (a tablet, a virtual
// machine's pointer, a remote desktop) or by steps (a mouse). When the
// program puts its pointer somewhere, or changes mode (the window takes the
// new picture's size and moves), the host pointer goes on from the PC's.
TEST_F(VideoWindow, ThePointerFollowsTheHostPointerByPlaceAndBySteps) {
  TempDir dir;
  XServer x(dir, "1024x768x24");
  ASSERT_TRUE(x.up()) << "the X server gave no display number";
  Child guest({bin_path("video_guest"), "--scale", "2", "--time-limit", "600", "mode13", "track"}, dir.path(),
              guest_env(x), dir / "out.txt", dir / "err.txt");
  auto running = [&] { return guest.poll_exit() < 0; };
  // How the window shows a mode: mode 13h's 320 x 200 at scale 2 in 640 x
  // 480, the text screen's 720 x 400 (cells of 9 x 16) in 720 x 540.
  struct Shown {
    int scale, pic_h, window_h, cell_w, cell_h;
  };
  const Shown graphics{2, 200, 480, 1, 1}, text{1, 400, 540, 9, 16};
  // Whether the window holds the pointer (its title says so) with the host
  // pointer over the PC's pointer: in cell (cx, cy), pixel (cx, cy) in a
  // graphics mode. The driver's pointer is in units of a 640 x 200 screen.
  auto over = [&](const Shown& shown, int driver_x, int driver_y) {
    int wx = -1, wy = -1;
    auto where = host_pointer(x, "'vguest  (Ctrl+F10 releases the mouse)'", "where");
    if (!where || std::sscanf(where->c_str(), "%d %d", &wx, &wy) != 2) return false;
    const int cx = shown.cell_w > 1 ? driver_x / 8 : driver_x / 2, cy = shown.cell_h > 1 ? driver_y / 8 : driver_y;
    return wx / shown.scale / shown.cell_w == cx && wy * shown.pic_h / shown.window_h / shown.cell_h == cy;
  };
  // The window takes the host pointer to the PC's (320, 100) when it takes
  // the mouse. The X server starts its pointer at the middle of the screen,
  // which may already be there: then it is left where it is.
  ASSERT_TRUE(wait_for_window([&] { return !running() || over(graphics, 320, 100); }) && running())
      << "the window never held the pointer: " << read_file(dir / "err.txt");
  struct Step {
    const char* host;     // window_pointer's steps
    const char* seen;     // the line the program prints
    const Shown* shown = nullptr;  // then the host pointer is over the PC's pointer
    int driver_x = 0, driver_y = 0;
  } steps[] = {
      {"to 200 100", "at 200 41 0"},  // a 640 x 480 window over 320 x 200: x / 2, y * 200 / 480
      {"to 400 300", "at 400 125 0"},
      {"by 20 10", "at 420 129 0"},
      {"down 3", "placed", &graphics, 320, 100},  // the program puts its pointer at 320, 100
      {"up 3", "at 320 100 0"},
      {"by 10 0", "at 330 100 0"},  // and a mouse's step goes on from there
      {"to 0 0", "at 0 0 0"},
      {"to 639 479", "at 638 199 0"},
      // A new mode: the window changes size and moves under the pointer.
      {"down 2", "text", &text, 638, 199},
      {"up 2", "at 638 199 0"},
      {"by -18 -32", "at 620 176 0"},  // a text pixel is a unit of the driver
      {"down 2", "mode13", &graphics, 620, 176},
      {"up 2", "at 620 176 0"},
      {"by -4 -12", "at 616 171 0"},  // 2 pixels left, 5 up
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.host);
    ASSERT_TRUE(host_pointer(x, "vguest", st.host)) << "the window went away";
    EXPECT_TRUE(wait_for_window([&] {
      return !running() || read_file(dir / "out.txt").find(std::string(st.seen) + "\r\n") != std::string::npos;
    }) && running())
        << "the program never saw \"" << st.seen << "\"; it saw:\n" << read_file(dir / "out.txt");
    // The host pointer is taken to the PC's at the window's next look; a
    // step sent before that would race the move.
    if (st.shown) {
      EXPECT_TRUE(wait_for_window([&] { return !running() || over(*st.shown, st.driver_x, st.driver_y); },
                                  std::chrono::seconds(20)) &&
                  running())
          << "the host pointer was not taken to the PC's";
    }
  }
  guest.stop();
  x.stop();
}

// A new player whose pointer moves by place alone finishes main's first-run
// sound set-up (it takes the pointer only) in the window: no sound, no music,
// yes, and the OK button.
TEST_F(VideoWindow, OnATabletANewPlayerFinishesMainsSoundSetUp) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::copy(testing_support::main_data_dir(), dir / "game", fs::copy_options::recursive);
  fs::create_directories(dir / "c");
  XServer x(dir, "1024x768x24");
  ASSERT_TRUE(x.up()) << "the X server gave no display number";
  Child game({bin_path("main"), "--scale", "2", "--drive", "C=" + (dir / "c"), "--time-limit", "600"}, dir / "game",
             guest_env(x), dir / "out.txt", dir / "err.txt");
  auto running = [&] { return game.poll_exit() < 0; };
  // The picture, once it has stopped changing.
  auto settled = [&] {
    pc::Frame before, now;
    wait_for_window([&] {
      before = now;
      usleep(300000);
      now = capture(dir, x, false, "main");
      return !running() || (now.width > 0 && now.pixels == before.pixels);
    });
    return now;
  };
  // Points at pixel (px, py) of the 320 x 200 screen and presses the left
  // button until the screen answers; false when it never does.
  auto press_at = [&](int px, int py) {
    std::string to = "to " + std::to_string(px * 2 + 1) + " " + std::to_string(py * 480 / 200 + 1);
    if (!host_pointer(x, "main", to)) return false;
    pc::Frame before = settled();
    if (!host_pointer(x, "main", "down 1")) return false;
    bool answered = wait_for_window([&] {
      pc::Frame f = capture(dir, x, false, "main");
      return !running() || (f.width > 0 && f.pixels != before.pixels);
    }, std::chrono::seconds(30));
    host_pointer(x, "main", "up 1");
    return answered && running();
  };
  // The set-up screen is up once a 320 x 200 picture (640 x 480 here, not the
  // text screen before it) shows and holds still.
  ASSERT_TRUE(wait_for_window([&] {
    pc::Frame f = settled();
    return !running() || (f.width == 640 && f.height == 480 &&
                          std::any_of(f.pixels.begin(), f.pixels.end(), [](uint32_t p) { return p != 0; }));
  }) && running()) << read_file(dir / "err.txt");
  constexpr int kListX = 80, kFirstRowY = 66;
  EXPECT_TRUE(press_at(kListX, kFirstRowY)) << "\"No sound\" was not taken";
  EXPECT_TRUE(press_at(kListX, kFirstRowY)) << "\"No music\" was not taken";
  EXPECT_TRUE(press_at(kListX, kFirstRowY)) << "\"YES\" was not taken";
  std::string inf;
  EXPECT_TRUE(wait_for_window([&] {
    inf = testing_support::on_disk(dir / "c", {"vorlan.cd", "sndsetup.inf"});
    return !running() || !inf.empty();
  }) && running()) << "the set-up files were never written";
  EXPECT_TRUE(press_at(290, 130)) << "the OK button did not leave the set-up screen";
  EXPECT_EQ(read_file(inf), "SOUNDFX = NONE 0 0 0\r\nMUSIC = NONE 0 0 0 \r\n");
  game.stop();
  x.stop();
}

// When each picture went to the window, in host microseconds, how long the
// display took to take it, and by then the program thread's processor time
// and the host time of its pacing's sleeps, from the trace's lines.
struct Present {
  long long host_us, took_us, ran_us, slept_us;
  long long end_us() const { return host_us + took_us; }
};
std::vector<Present> presents_in(const std::string& trace) {
  std::vector<Present> out;
  size_t at = 0;
  while ((at = trace.find("present host ", at)) != std::string::npos) {
    Present p{};
    if (std::sscanf(trace.c_str() + at, "present host %lld us, took %lld us, ran %lld us, slept %lld us", &p.host_us,
                    &p.took_us, &p.ran_us, &p.slept_us) == 4)
      out.push_back(p);
    at += 13;
  }
  return out;
}

// What a window showed of a program drawing unlimited for 5 s: the pictures
// a second, over the time the host left to the program (see below) and over
// the whole time, the longest gap in the program's own time and how much of
// it was processor time, and a line saying so.
struct Showing {
  double shown_a_second = 0, shown_a_second_in_all = 0, drawn_a_second = 0;
  long long worst_own_us = 0, worst_own_ran_us = 0;
  std::string seen;
};

// A loaded host adds time to a gap that is not the program's: the program
// thread waits for a processor, wakes late from a sleep, or waits on a
// display server or a disk kept busy. Each gap counts only what was the
// program's (its processor time and the sleeps its pacing asked for). A
// delay of the host's costs the pictures of the retraces that came while it
// lasted but the first, which the next picture takes (the program drew
// nothing meanwhile): on average as many as fit in the delay less one
// retrace, and that much time leaves the time the pictures are counted over.
void show_unlimited_drawing(Showing& out) {
  TempDir dir;
  XServer x(dir, "1024x768x24");
  ASSERT_TRUE(x.up()) << "the X server gave no display number";
  Child guest({bin_path("video_guest"), "--speed", "0", "--scale", "1", "--trace", dir / "t.log", "mode13", "draw", "5",
               "exit", "0"},
              dir.path(), guest_env(x), dir / "out.txt", dir / "err.txt");
  int code = -1;
  ASSERT_TRUE(wait_for_window([&] { return (code = guest.poll_exit()) >= 0; })) << "the run did not end";
  ASSERT_EQ(code, 0) << read_file(dir / "err.txt");
  long frames = 0;
  ASSERT_EQ(std::sscanf(read_file(dir / "out.txt").c_str(), "frames %ld", &frames), 1) << read_file(dir / "out.txt");
  std::vector<Present> shown = presents_in(read_file(dir / "t.log"));
  ASSERT_GE(shown.size(), 20u) << "frames drawn: " << frames;
  ASSERT_GT(shown.back().ran_us, shown[1].ran_us) << "the trace gives no processor time (/proc/thread-self/schedstat)";
  // The first picture is the window's own at its start; the drawing runs
  // from the second to the last.
  constexpr long long kRetraceUs = 1000000 / pc::Vga::kRefreshHz;
  long long worst_raw_us = 0, lost_us = 0;
  for (size_t i = 2; i < shown.size(); ++i) {
    const long long gap = shown[i].end_us() - shown[i - 1].end_us();
    const long long ran = shown[i].ran_us - shown[i - 1].ran_us, own = ran + shown[i].slept_us - shown[i - 1].slept_us;
    worst_raw_us = std::max(worst_raw_us, gap);
    if (own > out.worst_own_us) out.worst_own_us = own, out.worst_own_ran_us = ran;
    lost_us += std::max(0LL, gap - own - kRetraceUs);
  }
  const double seconds = double(shown.back().end_us() - shown[1].end_us()) / 1e6;
  out.shown_a_second = double(shown.size() - 2) / (seconds - double(lost_us) / 1e6);
  out.shown_a_second_in_all = double(shown.size() - 2) / seconds;
  out.drawn_a_second = double(frames) / 5.0;
  out.seen = std::to_string(frames) + " frames drawn in 5 s, " + std::to_string(shown.size()) + " shown in " +
             std::to_string(seconds) + " s, of which the host's delays cost the pictures of " +
             std::to_string(lost_us / 1000) + " ms; worst gap " + std::to_string(worst_raw_us / 1000) +
             " ms, of it the program's " + std::to_string(out.worst_own_us / 1000) + " ms (" +
             std::to_string(out.worst_own_ran_us / 1000) + " ms of processor time)";
}

// At full speed a program that draws with no frame limiter, as main does,
// is shown as it draws: its pictures reach the window evenly, never more
// than 50 ms of the program's own time apart, and as many a second as it
// draws, up to the retrace's rate and never more.
//
// Now and then a loaded host holds the processor of the very thread that is
// running, for some 100 ms, with no sign of it but that thread's processor
// time (a virtual machine's processor taken away, say); a program at full
// speed computes a millisecond or two between pictures. A run where one gap
// holds more processor time than the bound proves nothing and is run again,
// up to five runs: a fault of the program's shows in every one.
TEST_F(VideoWindow, AtFullSpeedAProgramThatDrawsUnlimitedIsShownEvenly) {
  constexpr long long kMostApartUs = 50000;
  Showing s;
  for (int run = 0; run < 5 && (run == 0 || s.worst_own_ran_us > kMostApartUs); ++run) {
    s = Showing{};
    show_unlimited_drawing(s);
    if (HasFatalFailure()) return;
  }
  EXPECT_LE(s.worst_own_us, kMostApartUs) << s.seen;
  EXPECT_GE(s.shown_a_second, 0.8 * std::min(s.drawn_a_second, 60.0)) << s.seen;
  EXPECT_LE(s.shown_a_second_in_all, 1.02 * pc::Vga::kRefreshHz) << s.seen;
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

// A DISPLAY where no server answers, with no session around it: our one
// line, and no word of the libraries before it.
TEST(NoDisplay, ADisplayThatDoesNotAnswerGivesOneLineOfOurs) {
  TempDir dir;
  std::string cmd = "cd '" + dir.path() + "' && env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR DISPLAY=:4711 "
                    "SDL_AUDIODRIVER=dummy timeout 60 '" +
                    bin_path("video_guest") + "' mode13 idle > out.txt 2> err.txt; echo $? > rc.txt";
  std::system(cmd.c_str());
  EXPECT_EQ(read_file(dir / "rc.txt"), "126\n");
  EXPECT_EQ(read_file(dir / "err.txt"),
            "vguest: no display to open a window on (none answers at DISPLAY); set DISPLAY, or run with --headless\n");
}

// The X server goes away under a running program: one line and the platform
// failure code, not a process left spinning.
TEST_F(VideoWindow, LosingTheDisplayEndsTheRunWithOneLine) {
  TempDir dir;
  XServer x(dir, "800x600x24");
  ASSERT_TRUE(x.up()) << "the X server gave no display number";
  Child guest({bin_path("video_guest"), "--time-limit", "600", "mode13", "idle"}, dir.path(), guest_env(x),
              dir / "out.txt", dir / "err.txt");
  bool mapped = wait_for_window([&] { return guest.poll_exit() >= 0 || capture(dir, x, false).width > 0; });
  ASSERT_TRUE(mapped) << "the window never appeared";
  ASSERT_LT(guest.poll_exit(), 0) << "the run ended before the display went: " << read_file(dir / "err.txt");
  x.stop();
  int code = -1;
  EXPECT_TRUE(wait_for_window([&] { return (code = guest.poll_exit()) >= 0; })) << "the run went on without its display";
  EXPECT_EQ(code, 126) << read_file(dir / "err.txt");
  EXPECT_EQ(read_file(dir / "err.txt"), "the display went away (X server connection lost); the program ends\n");
}

}  // namespace
