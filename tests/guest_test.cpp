// The test guest on the headless host: virtual time in the trace, the
// platform's stops and their exit codes, the command line and the script.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine/clock.h"
#include "tests/support/program_runner.h"

namespace {
namespace fs = std::filesystem;
using testing_support::find_file_nocase;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

struct TraceLine {
  int64_t t;
  std::string text;
};

std::vector<TraceLine> read_trace(const std::string& path) {
  std::vector<TraceLine> out;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    out.push_back({std::stoll(line.substr(0, sp)), line.substr(sp + 1)});
  }
  return out;
}

bool starts_with(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

// The time of the first line starting with `head` at or after index `from`; -1 when none.
size_t find_line(const std::vector<TraceLine>& t, const std::string& head, size_t from = 0) {
  for (size_t i = from; i < t.size(); ++i)
    if (starts_with(t[i].text, head)) return i;
  return size_t(-1);
}

constexpr int64_t kDivisor = 5965;

TEST(GuestProgram, TheTraceStampsTimerInterruptsAndDosCallsInExactVirtualTime) {
  TempDir d;
  auto r = run_program("pc_guest", {"--headless", "--trace", d / "t.log", "cost", "1000", "timer", "100", "exit", "7"},
                       d.path());
  ASSERT_EQ(r.exit_code, 7) << r.err;
  auto trace = read_trace(d / "t.log");

  // 1000 DOS calls with interrupts off, between two port writes: each costs
  // its fixed slice, the second write one bus cycle.
  size_t a = find_line(trace, "out 0080 01"), b = find_line(trace, "out 0080 02");
  ASSERT_NE(a, size_t(-1));
  ASSERT_NE(b, size_t(-1));
  int64_t spent = 1000 * pc::cost::kServiceCall + pc::cost::kPortAccess;
  int64_t dt = trace[b].t - trace[a].t;
  EXPECT_GE(dt, spent / pc::kSubTicks);
  EXPECT_LE(dt, spent / pc::kSubTicks + 1);

  // The count's high byte starts the counter: IRQ 0 then comes every 5965 ticks.
  size_t prog = find_line(trace, "out 0043 36", b);
  ASSERT_NE(prog, size_t(-1));
  size_t hi = find_line(trace, "out 0040 17", prog);
  ASSERT_NE(hi, size_t(-1));
  int64_t t0 = trace[hi].t;
  std::vector<int64_t> irqs;
  for (size_t i = hi + 1; i < trace.size() && irqs.size() < 100; ++i)
    if (starts_with(trace[i].text, "irq vector 08")) irqs.push_back(trace[i].t);
  ASSERT_EQ(irqs.size(), 100u);
  for (size_t k = 0; k < irqs.size(); ++k) ASSERT_EQ(irqs[k], t0 + int64_t(k + 1) * kDivisor) << "IRQ " << k + 1;
  EXPECT_EQ(irqs.back(), t0 + 100 * kDivisor);
}

TEST(GuestProgram, TwoRunsGiveByteIdenticalTraces) {
  TempDir d1, d2;
  std::vector<std::string> steps = {"--headless", "--trace", "t.log", "cost", "10", "timer", "50",
                                    "write",      "OUT.TXT", "data",  "print", "done", "sleep", "3"};
  auto r1 = run_program("pc_guest", steps, d1.path());
  auto r2 = run_program("pc_guest", steps, d2.path());
  ASSERT_EQ(r1.exit_code, 0) << r1.err;
  ASSERT_EQ(r2.exit_code, 0) << r2.err;
  std::string t1 = read_file(d1 / "t.log"), t2 = read_file(d2 / "t.log");
  EXPECT_GT(t1.size(), 1000u);
  EXPECT_TRUE(t1 == t2) << "the traces differ";
}

TEST(GuestProgram, ItsOwnExitCodeOutputAndFilesReachTheHost) {
  TempDir d;
  auto r = run_program("pc_guest", {"--headless", "write", "Out.Txt", "hello disk", "print", "hello screen", "exit",
                                    "42"},
                       d.path());
  EXPECT_EQ(r.exit_code, 42) << r.err;
  EXPECT_NE(r.out.find("hello screen"), std::string::npos) << r.out;
  std::string f = find_file_nocase(d.path(), "OUT.TXT");
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(read_file(f), "hello disk");
  EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(GuestProgram, ALoopOfSafePointsStillTakesInterruptsAndEndsAtTheTimeLimit) {
  TempDir d;
  auto r = run_program("pc_guest", {"--headless", "--time-limit", "2", "--trace", d / "t.log", "spin"}, d.path());
  EXPECT_EQ(r.exit_code, 124);
  EXPECT_NE(r.err.find("time limit"), std::string::npos) << r.err;
  auto trace = read_trace(d / "t.log");
  size_t prog = find_line(trace, "out 0040 17");
  ASSERT_NE(prog, size_t(-1));
  int irqs = 0;
  for (size_t i = prog; i < trace.size(); ++i)
    if (starts_with(trace[i].text, "irq vector 08")) ++irqs;
  // 200 a second from programming (just after start) to the limit at 2 s.
  EXPECT_GE(irqs, 398);
  EXPECT_LE(irqs, 401);
  ASSERT_FALSE(trace.empty());
  EXPECT_GE(trace.back().t, 2 * pc::kPitHz);
  EXPECT_LE(trace.back().t, 2 * pc::kPitHz + 10);
}

TEST(GuestProgram, AScriptQuitEndsTheRunWithZeroAtItsTime) {
  TempDir d;
  write_file(d / "q.script", "# leave after a while\nat 1.5 quit\n");
  auto r = run_program("pc_guest", {"--headless", "--script", "q.script", "--trace", "t.log", "print", "up", "idle"},
                       d.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("up"), std::string::npos);
  auto trace = read_trace(d / "t.log");
  size_t q = find_line(trace, "script line 2: at 1.5 quit");
  ASSERT_NE(q, size_t(-1));
  EXPECT_EQ(trace[q].t, pc::kPitHz * 3 / 2);
}

TEST(GuestProgram, TheWatchdogTurnsAnEndlessWaitIntoAFailure) {
  TempDir d;
  auto r = run_program("pc_guest", {"--headless", "--watchdog", "3", "idle"}, d.path());
  EXPECT_EQ(r.exit_code, 125);
  EXPECT_NE(r.err.find("watchdog: no input event for 3 s of virtual time"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("at 3.000 s"), std::string::npos) << r.err;

  // Headless, with no script, it allows 600 s of virtual time.
  r = run_program("pc_guest", {"--headless", "idle"}, d.path());
  EXPECT_EQ(r.exit_code, 125);
  EXPECT_NE(r.err.find("at 600.000 s"), std::string::npos) << r.err;
}

TEST(GuestProgram, BadHostOptionsAndScriptsExitWith2AndSayWhy) {
  TempDir d;
  write_file(d / "bad.script", "at 1 quit\n\nat soon quit\n");
  struct Case {
    std::vector<std::string> args;
    const char* expect;
    bool hint;  // a bad option points at --help
  } cases[] = {
      {{"--bogus"}, "unknown host option --bogus", true},
      {{"--headless", "--time-limit"}, "--time-limit needs a value", true},
      {{"--joystick", "9"}, "--joystick 9", true},
      {{"--headless", "--sound", "sb16,gus"}, "--sound", true},
      {{"--headless", "--drive", "A=no-such-folder"}, "no-such-folder is not a folder", false},
      {{"--headless", "--script", "missing.script"}, "missing.script", false},
      {{"--headless", "--script", "bad.script"}, "bad.script line 3", false},
      {{"--headless", "--dump-screen", "no-such-folder/end.png"}, "--dump-screen: the folder no-such-folder", true},
      {{"--headless", "--audio-out", "no-such-folder/out.wav"}, "--audio-out: the folder no-such-folder", true},
      {{"--headless", "--dump-screen", "shots.png"}, "shots.png is a folder", true},
      {{"--headless", "--cwd", "Q:\\"}, "Q: is not mapped", false},
      {{"--headless", "print", std::string(130, 'x')}, "DOS holds at most 126", true},
  };
  fs::create_directories(d / "shots.png");
  for (const Case& k : cases) {
    auto r = run_program("pc_guest", k.args, d.path());
    EXPECT_EQ(r.exit_code, 2) << k.args.back();
    EXPECT_NE(r.err.find(k.expect), std::string::npos) << k.args.back() << ": " << r.err;
    EXPECT_EQ(r.err.find("--help lists the host options") != std::string::npos, k.hint) << k.args.back();
  }
}

// Drive C: of a run in a window lives under the user's data folder; a home
// where it cannot be made is a failure of this host, not of the options.
TEST(GuestProgram, AHomeWhereDriveCCannotBeMadeIsAPlatformFailure) {
  TempDir d;
  write_file(d / "a-file", "");
  struct Case {
    std::string home;
    const char* expect;
  } cases[] = {
      {d / "a-file/home", "cannot create the folder of drive C:"},
      {"", "no home folder for drive C:"},
  };
  for (const Case& k : cases) {
    auto r = run_program("pc_guest", {"exit", "3"}, d.path(), {"HOME=" + k.home, "XDG_DATA_HOME="});
    EXPECT_EQ(r.exit_code, 126) << r.err;
    EXPECT_NE(r.err.find(k.expect), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--drive C=DIR"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(GuestProgram, HelpListsTheHostOptions) {
  auto r = run_program("pc_guest", {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("--time-limit S"), std::string::npos);
  EXPECT_NE(r.out.find("--drive X=DIR"), std::string::npos);
}

TEST(GuestProgram, HeadlessDriveCIsATemporaryFolderRemovedAtExit) {
  TempDir d, tmp;
  auto r = run_program("pc_guest", {"--headless", "write", "C:\\NOTE.TXT", "x", "type", "C:\\NOTE.TXT"}, d.path(),
                       {"TMPDIR=" + tmp.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("x"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  // Also when the run cannot start: a current directory on a drive not mapped.
  r = run_program("pc_guest", {"--headless", "--cwd", "Q:\\GAME"}, d.path(), {"TMPDIR=" + tmp.path()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("Q: is not mapped"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// A program touching memory past the top of the PC's memory, through the
// memory functions or through a host pointer, is stopped as any platform
// failure is: a message with the address and the last service call, the
// clean-up (the temporary C: removed), exit code 126, no abort.
TEST(GuestProgram, ATouchPastTheTopOfMemoryEndsWithCode126AfterTheCleanUp) {
  struct Case {
    const char* step;
    const char* address;
    const char* shown;
  } cases[] = {
      {"peek", "1000000", "0x01000000"},   // the first byte past 16 MiB
      {"touch", "1000010", "0x01000010"},
      {"touch", "FFFFFF0", "0x0FFFFFF0"},  // the last of the most memory a PC may have
      {"peek", "FFFFFFFF", "0xFFFFFFFF"},
  };
  for (const Case& c : cases) {
    TempDir d, tmp;
    auto r = run_program("pc_guest", {"--headless", "print", "before", c.step, c.address, "print", "after"}, d.path(),
                         {"TMPDIR=" + tmp.path()});
    EXPECT_EQ(r.exit_code, 126) << c.step << " " << c.address << ": " << r.err;
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("last service call was int 21h AX=4000"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("before"), std::string::npos);
    EXPECT_EQ(r.out.find("after"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(tmp.path())) << c.step << " " << c.address;
  }
}

TEST(GuestProgram, ScriptEventsChangeDisksAndWriteProtectDrives) {
  TempDir d;
  fs::create_directories(d / "disk1");
  fs::create_directories(d / "disk2");
  write_file(d / "disk1/DISK.TXT", "first disk");
  write_file(d / "disk2/DISK.TXT", "second disk");
  write_file(d / "media.script", "at 1 drive A=disk2\nat 2 protect A on\n");
  // 18.2 BIOS ticks a second: read, wait past 1 s, read, wait past 2 s, write.
  auto r = run_program("pc_guest",
                       {"--headless", "--drive", "A=disk1", "--script", "media.script", "type", "A:\\DISK.TXT",
                        "write", "A:\\BEFORE.TXT", "ok", "sleep", "20", "type", "A:\\DISK.TXT", "sleep", "20",
                        "write", "A:\\AFTER.TXT", "no"},
                       d.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  size_t first = r.out.find("first disk"), second = r.out.find("second disk");
  EXPECT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(second, std::string::npos) << r.out;
  EXPECT_LT(first, second);
  EXPECT_FALSE(find_file_nocase(d / "disk1", "BEFORE.TXT").empty());
  EXPECT_TRUE(find_file_nocase(d / "disk2", "AFTER.TXT").empty());
  EXPECT_NE(r.out.find("cannot write A:\\AFTER.TXT"), std::string::npos) << r.out;
}

TEST(GuestProgram, WithoutHeadlessTheClockFollowsHostTime) {
  TempDir d, data;
  auto start = std::chrono::steady_clock::now();
  // 9 BIOS ticks are half a second.
  auto r = run_program("pc_guest", {"sleep", "9", "exit", "3"}, d.path(), {"XDG_DATA_HOME=" + data.path()});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_GE(took, std::chrono::milliseconds(450));
  // Drive C: is the PC's own disk under the user's data folder.
  EXPECT_TRUE(fs::is_directory(fs::path(data.path()) / "vorlan-pc" / "c"));
}

// A program that computes without ever idling, paced like a 1995 PC or not,
// sees the PIT interrupt at its rate in host time: 200 a second, however much
// of that time the pacer holds it, and after a stall too. The program counts
// the interrupts between two moments the PC had caught up with the host, and
// the host time between them, which it knows only within a read before and
// one after each (a starved process is held right after it wakes: between
// them). Host time the platform skips on purpose (a stall longer than it
// replays) is in the trace between the program's marks and is not counted;
// it stays within the stall the program made and the time the process did
// not run. The PC's clock must not run ahead of host time, nor fall behind.
TEST(GuestProgram, InRealTimeAProgramThatNeverIdlesSeesTheTimerAtHostRate) {
  TempDir d, data;
  struct Case {
    const char* speed;
    const char* stall_ms;  // held with no safe point halfway: longer than the platform replays
  } cases[] = {{"100", "0"}, {"0", "0"}, {"100", "800"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("--speed ") + c.speed + ", a stall of " + c.stall_ms + " ms");
    auto r = run_program("pc_guest",
                         {"--speed", c.speed, "--trace", d / "t.log", "compute", "400", c.stall_ms, "exit", "3"},
                         d.path(), {"XDG_DATA_HOME=" + data.path()});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    size_t at = r.out.find("host ms ");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::istringstream line(r.out.substr(at + 8));
    long least_ms = 0, most_ms = 0, interrupts = 0;
    std::string to, word;
    ASSERT_TRUE(line >> least_ms >> to >> most_ms >> word >> interrupts) << r.out;
    ASSERT_EQ(word, "interrupts") << r.out;
    EXPECT_GE(interrupts, 400);

    auto trace = read_trace(d / "t.log");
    size_t from = find_line(trace, "out 0080 03"), until = find_line(trace, "out 0080 04", from);
    ASSERT_NE(until, size_t(-1));
    long skipped_us = 0;
    for (size_t i = from; i < until; ++i)
      if (starts_with(trace[i].text, "host time skipped: ")) skipped_us += std::stol(trace[i].text.substr(19));
    EXPECT_LE(skipped_us, (r.host_ms - r.cpu_ms) * 1000) << "host time was skipped while the process ran";
    if (std::atol(c.stall_ms) > 0) {
      EXPECT_GT(skipped_us, 0) << "a stall longer than the platform replays skips host time";
    }
    std::string seen = std::to_string(interrupts) + " interrupts in " + std::to_string(least_ms) + " to " +
                       std::to_string(most_ms) + " ms, " + std::to_string(skipped_us) + " us skipped";
    double most_seconds = (most_ms * 1000 - skipped_us) / 1e6, least_seconds = (least_ms * 1000 - skipped_us) / 1e6;
    ASSERT_GT(most_seconds, 0.0) << seen;
    EXPECT_LE(interrupts / most_seconds, 220.0) << "the PC's clock ran ahead of host time: " << seen;
    if (least_seconds > 0) {
      EXPECT_GE(interrupts / least_seconds, 180.0) << "the PC's clock fell behind: " << seen;
    }
  }
}

}  // namespace

namespace {

// Polls `ready` until it holds or `seconds` of host time have passed: a
// loaded machine may take long to start a process, and no fixed sleep is
// long enough there.
bool wait_until(const std::function<bool()>& ready, int seconds = 60) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(200);
  }
  return true;
}

// The process is blocked opening a named pipe, waiting for the other end.
bool waits_for_pipe_partner(pid_t pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  if (read_file(proc + "/wchan") == "wait_for_partner") return true;
#if defined(__x86_64__)
  return read_file(proc + "/syscall").rfind("257 ", 0) == 0;  // openat, still in it
#else
  return false;
#endif
}

// The process's program code sleeps in the host, reaching no safe point.
bool sleeps_in_the_host(pid_t pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  if (read_file(proc + "/wchan").find("nanosleep") != std::string::npos) return true;
#if defined(__x86_64__)
  std::string call = read_file(proc + "/syscall");
  return call.rfind("230 ", 0) == 0 || call.rfind("35 ", 0) == 0;  // clock_nanosleep, nanosleep
#else
  return false;
#endif
}

}  // namespace

// Program code held in a host wait that never ends and reaches no safe point
// (here a sleep of ten minutes in the middle of a computation, as a host
// call that waits for ever would hold it): Ctrl-C or a termination signal
// still ends the run, once the half second it is given to stop on its own
// has passed, with its temporary drive C: removed and a line saying so.
TEST(GuestProgram, ASignalEndsARunStuckInAHostWaitWithinASecond) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "Ctrl-C" : "SIGTERM");
    TempDir d, tmp;
    std::string exe = testing_support::bin_path("pc_guest");
    std::string tmpdir = "TMPDIR=" + tmp.path(), err = d / "err";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 2) < 0 || chdir(d.path().c_str()) != 0) _exit(99);
      putenv(tmpdir.data());
      execl(exe.c_str(), exe.c_str(), "--headless", "--watchdog", "0", "compute", "100", "600000",
            static_cast<char*>(nullptr));
      _exit(98);
    }
    bool stuck = wait_until([&] { return !fs::is_empty(tmp.path()) && sleeps_in_the_host(pid); });
    if (!stuck) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(stuck) << "the run never got stuck";
    auto sent = std::chrono::steady_clock::now();
    kill(pid, sig);
    int status = 0;
    bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20);
    auto took = std::chrono::steady_clock::now() - sent;
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(ended) << "the run did not end in 20 s after the signal";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // Not before the half second program code is given, and soon after it
    // (a second, and what a loaded host adds).
    EXPECT_GE(took, std::chrono::milliseconds(490));
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    EXPECT_NE(read_file(err).find("guest: stopped by the host (interrupted) at once"), std::string::npos)
        << read_file(err);
  }
}

TEST(GuestProgram, CtrlCInTheTerminalStillRunsTheCleanUp) {
  TempDir d, tmp;
  std::string exe = testing_support::bin_path("pc_guest");
  std::string tmpdir = "TMPDIR=" + tmp.path();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(d.path().c_str()) != 0) _exit(99);
    putenv(tmpdir.data());
    execl(exe.c_str(), exe.c_str(), "--headless", "--watchdog", "0", "spin", static_cast<char*>(nullptr));
    _exit(98);
  }
  // The signal goes the moment the run's temporary drive C: exists.
  bool started = wait_until([&] { return !fs::is_empty(tmp.path()); });
  if (!started) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(started) << "the run made no drive C: in a minute";
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The run is held while it is still being set up: its drive C: is made and
// its trace, a named pipe, cannot be opened until the test reads it. A Ctrl-C
// then still ends the run through its clean-up, with nothing left behind.
TEST(GuestProgram, CtrlCWhileTheRunIsBeingSetUpStillRunsTheCleanUp) {
  TempDir d, tmp;
  std::string exe = testing_support::bin_path("pc_guest");
  std::string tmpdir = "TMPDIR=" + tmp.path();
  std::string trace = d / "trace.pipe";
  ASSERT_EQ(mkfifo(trace.c_str(), 0600), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(d.path().c_str()) != 0) _exit(99);
    putenv(tmpdir.data());
    execl(exe.c_str(), exe.c_str(), "--headless", "--watchdog", "0", "--trace", trace.c_str(), "spin",
          static_cast<char*>(nullptr));
    _exit(98);
  }
  // The signal goes once the run waits for its trace: its drive C: exists
  // and it is blocked opening the pipe.
  bool waiting = wait_until([&] { return !fs::is_empty(tmp.path()) && waits_for_pipe_partner(pid); });
  if (!waiting) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(waiting) << "the run never waited for its trace";
  kill(pid, SIGINT);
  // Reading the trace lets the run go on. The pipe stays open for reading
  // until the run has ended: the signal may have made it start its open over,
  // and a pipe with no reader at that moment would hold it for good.
  int fd = open(trace.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  char buffer[4096];
  int status = 0;
  pid_t ended = 0;
  bool done = wait_until([&] {
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    ended = waitpid(pid, &status, WNOHANG);
    return ended != 0;
  }, 120);
  close(fd);
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(done) << "the run did not end in two minutes after Ctrl-C";
  ASSERT_EQ(ended, pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

namespace {

std::vector<std::string> temporary_drives(const std::string& tmp) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(tmp))
    if (starts_with(e.path().filename().string(), "vorlan-pc-")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A run ended by SIGKILL cannot remove its temporary drive C:; the next run
// removes every such folder whose run is gone (the lock it held for its life
// is free), and never that of a run still going, nor a folder no run of ours
// locked.
TEST(GuestProgram, TheTemporaryDriveCOfAKilledRunGoesAtTheNextRunAndALiveRunsStays) {
  TempDir d, tmp;
  const std::string tmpdir = "TMPDIR=" + tmp.path();
  ASSERT_TRUE(fs::create_directory(tmp / "vorlan-pc-Ab12Cd"));  // another's, without a lock

  // A live run, stopped just before its write: its folder stays throughout.
  std::string exe = testing_support::bin_path("pc_guest");
  pid_t live = fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    int out = open((d / "live.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || chdir(d.path().c_str()) != 0) _exit(99);
    putenv(const_cast<char*>(tmpdir.c_str()));
    execl(exe.c_str(), exe.c_str(), "--headless", "--stop-at", "1", "write", "C:\\LIVE.TXT", "y", "type",
          "C:\\LIVE.TXT", static_cast<char*>(nullptr));
    _exit(98);
  }
  // A stopped run left behind by a failed check would hold the test's output
  // open, and the test would hang instead of failing.
  struct EndedAtLast {
    pid_t& pid;
    ~EndedAtLast() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } ended{live};
  int status = 0;
  ASSERT_EQ(waitpid(live, &status, WUNTRACED), live);
  ASSERT_TRUE(WIFSTOPPED(status));
  const std::vector<std::string> before = temporary_drives(tmp.path());
  ASSERT_EQ(before.size(), 2u);

  // Three runs killed: each removes the one killed before it, and leaves its own.
  std::vector<std::string> now;
  for (int i = 0; i < 3; ++i) {
    auto r = run_program("pc_guest", {"--headless", "--kill-at", "1", "write", "C:\\NOTE.TXT", "x"}, d.path(),
                         {tmpdir});
    ASSERT_TRUE(r.killed) << r.exit_code << " " << r.err;
    now = temporary_drives(tmp.path());
    ASSERT_EQ(now.size(), 3u) << "after killed run " << i + 1;
  }
  for (const std::string& name : before) EXPECT_NE(std::find(now.begin(), now.end(), name), now.end()) << name;

  // One normal run: it removes the last killed run's folder, and its own at its end.
  auto r = run_program("pc_guest", {"--headless", "write", "C:\\NOTE.TXT", "x", "type", "C:\\NOTE.TXT"}, d.path(),
                       {tmpdir});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(temporary_drives(tmp.path()), before);

  // The live run goes on with its drive as it was, and removes it at its end.
  kill(live, SIGCONT);
  ASSERT_EQ(waitpid(live, &status, 0), live);
  live = 0;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(d / "live.out"), "y\r\n") << "the live run's drive C: was taken from it";
  EXPECT_EQ(temporary_drives(tmp.path()), std::vector<std::string>{"vorlan-pc-Ab12Cd"});
}
