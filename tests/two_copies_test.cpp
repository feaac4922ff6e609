// Two copies of a program in one folder (two windows): one held in the middle
// of a save of a unit, before each of its file calls in turn (--stop-at),
// while the other starts, recovers the unit and saves it too. The unit ends
// whole, the one copy's content or the other's, at every step: the second
// copy waits for the first, or, given up waiting, leaves the unit alone and
// reports its save failed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_runner.h"

namespace {
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// One copy of the test guest: it recovers the unit A.DAT and B.DAT, then
// saves it with `text`.
class Copy {
 public:
  Copy(const std::string& drive, const std::string& logs, const std::string& text,
       const std::vector<std::string>& options)
      : out_(logs + "/" + text + ".out"), err_(logs + "/" + text + ".err") {
    std::vector<std::string> args = {testing_support::bin_path("pc_guest"), "--headless", "--drive", "C=" + drive,
                                     "--cwd", "C:\\"};
    args.insert(args.end(), options.begin(), options.end());
    for (const char* step : {"recover-unit", "A.DAT", "B.DAT", "save-unit", "A.DAT", "B.DAT"}) args.push_back(step);
    args.push_back(text);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execv(argv[0], argv.data());
      _exit(98);
    }
    close(out);
    close(err);
    close(in);
  }
  ~Copy() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  // Waits until the copy has stopped itself (true) or ended (false).
  bool stopped() {
    for (auto give_up = deadline(); std::chrono::steady_clock::now() < give_up; pause()) {
      int status = 0;
      pid_t got = waitpid(pid_, &status, WNOHANG | WUNTRACED);
      if (got == pid_ && WIFSTOPPED(status)) return true;
      if (got == pid_) {
        end_with(status);
        return false;
      }
    }
    ADD_FAILURE() << "the copy neither stopped nor ended in a minute: " << err();
    return false;
  }
  // Waits until the copy has said `line` on stderr or ended.
  void said_or_ended(const std::string& line) {
    for (auto give_up = deadline(); std::chrono::steady_clock::now() < give_up; pause()) {
      if (err().find(line) != std::string::npos) return;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        end_with(status);
        return;
      }
    }
    ADD_FAILURE() << "the copy neither said \"" << line << "\" nor ended in a minute: " << err();
  }
  void go_on() { kill(pid_, SIGCONT); }
  void signal(int sig) { kill(pid_, sig); }
  // Ends it at once, as a crash would: no clean-up, the kernel takes back what it held.
  void crash() {
    kill(pid_, SIGKILL);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) end_with(status);
  }
  // Its exit code once it has ended (-1 when it did not end in a minute).
  int ended() {
    for (auto give_up = deadline(); !ended_ && std::chrono::steady_clock::now() < give_up; pause()) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) end_with(status);
    }
    return ended_ ? code_ : -1;
  }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

 private:
  static std::chrono::steady_clock::time_point deadline() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(60);
  }
  static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
  void end_with(int status) {
    ended_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string out_, err_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int code_ = -1;
};

// The unit's two files as one line, "A.DAT's content | B.DAT's content".
std::string unit_in(const std::string& drive) {
  return read_file(drive + "/A.DAT") + " | " + read_file(drive + "/B.DAT");
}
std::string saved_by(const std::string& text) { return text + " A.DAT | " + text + " B.DAT"; }

TEST(TwoCopiesInOneFolder, ACopyStartingAndSavingWhileAnotherIsInTheMiddleOfASaveNeverMixesTheUnit) {
  TempDir logs;
  int steps = 0, waited = 0, gave_up = 0, second_saved = 0;
  for (bool patient : {true, false}) {
    for (int step = 1;; ++step) {
      ASSERT_LT(step, 60) << "a save of so many file calls";
      const std::string why = std::string(patient ? "waiting" : "given up") + ", held before call " +
                              std::to_string(step);
      TempDir drive;
      write_file(drive / "A.DAT", "old A.DAT");
      write_file(drive / "B.DAT", "old B.DAT");
      Copy first(drive.path(), logs.path(), "first", {"--stop-at", std::to_string(step)});
      if (!first.stopped()) {
        // The whole save ran before this call: every step was met.
        EXPECT_EQ(first.ended(), 0) << first.err();
        EXPECT_EQ(first.out(), "saved first\r\n");
        break;
      }
      ++steps;
      std::vector<std::string> options;
      if (!patient) options = {"--lock-wait", "0.2"};
      Copy second(drive.path(), logs.path(), "second", options);
      if (patient) {
        // The first goes on once the second waits for it (or, were it not to
        // wait, has done what it does).
        second.said_or_ended("waiting for it");
        first.go_on();
      } else {
        EXPECT_EQ(second.ended(), 0) << why << ": " << second.err();
        first.go_on();
      }
      EXPECT_EQ(first.ended(), 0) << why << ": " << first.err();
      EXPECT_EQ(second.ended(), 0) << why << ": " << second.err();
      EXPECT_EQ(first.out(), "saved first\r\n") << why;
      const bool second_took = second.out() == "saved second\r\n";
      waited += second.err().find("waiting for it") != std::string::npos;
      if (second.err().find("still busy") != std::string::npos) {
        ++gave_up;
        EXPECT_EQ(second.out(), "not saved second\r\n") << why;
      }
      second_saved += second_took;
      const std::string now = unit_in(drive.path());
      EXPECT_TRUE(now == saved_by("first") || now == saved_by("second")) << why << ": mixed, " << now;
      EXPECT_EQ(now, saved_by(second_took ? "second" : "first")) << why;
      std::set<std::string> left;
      for (const auto& e : fs::directory_iterator(drive.path())) left.insert(e.path().filename().string());
      EXPECT_EQ(left, (std::set<std::string>{"A.DAT", "B.DAT"})) << why;
    }
  }
  EXPECT_GT(steps, 2 * 12);
  // The second copy met the first's hold at every step; patient, it then got
  // its own save in; given up, it left the unit to the first.
  EXPECT_EQ(waited, steps);
  EXPECT_EQ(gave_up + second_saved, steps);
  EXPECT_GT(second_saved, 0);
  EXPECT_GT(gave_up, 0);
}

// The first copy dies in the middle of its save (a crash, a kill) before
// each of its file calls in turn: the kernel drops its hold, so the next copy
// neither waits nor is refused; its start settles the unit and its save
// takes, whole.
TEST(TwoCopiesInOneFolder, ACopyThatDiesInTheMiddleOfASaveLeavesTheFolderFree) {
  TempDir logs;
  int steps = 0;
  for (int step = 1;; ++step) {
    ASSERT_LT(step, 60) << "a save of so many file calls";
    const std::string why = "killed before call " + std::to_string(step);
    TempDir drive;
    write_file(drive / "A.DAT", "old A.DAT");
    write_file(drive / "B.DAT", "old B.DAT");
    Copy first(drive.path(), logs.path(), "first", {"--stop-at", std::to_string(step)});
    if (!first.stopped()) break;
    ++steps;
    first.crash();
    Copy second(drive.path(), logs.path(), "second", {"--lock-wait", "30"});
    EXPECT_EQ(second.ended(), 0) << why << ": " << second.err();
    EXPECT_EQ(second.err(), "") << why;
    EXPECT_EQ(second.out(), "saved second\r\n") << why;
    EXPECT_EQ(unit_in(drive.path()), saved_by("second")) << why;
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(drive.path())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"A.DAT", "B.DAT"})) << why;
  }
  EXPECT_GT(steps, 12);
}

// A copy waiting for the folder ends at once on Ctrl-C or SIGTERM, through
// its normal clean-up: the wait gives up, and the stop comes at the next
// safe point, long before the wait's own end.
TEST(TwoCopiesInOneFolder, ASignalEndsACopyWaitingForTheFolderAtOnce) {
  TempDir logs, drive;
  write_file(drive / "A.DAT", "old A.DAT");
  write_file(drive / "B.DAT", "old B.DAT");
  Copy first(drive.path(), logs.path(), "first", {"--stop-at", "1"});
  ASSERT_TRUE(first.stopped());
  for (int sig : {SIGINT, SIGTERM}) {
    Copy second(drive.path(), logs.path(), "second", {"--lock-wait", "60"});
    second.said_or_ended("waiting for it");
    auto sent = std::chrono::steady_clock::now();
    second.signal(sig);
    EXPECT_EQ(second.ended(), 130) << second.err();
    // Half the wait's own minute: a loaded host's delays are far shorter.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(30));
    EXPECT_NE(second.err().find("guest: stopped by the host (interrupted) (at"), std::string::npos) << second.err();
    EXPECT_EQ(second.out(), "");
    EXPECT_EQ(second.err().find("still busy"), std::string::npos) << second.err();
  }
  first.go_on();
  EXPECT_EQ(first.ended(), 0);
  EXPECT_EQ(unit_in(drive.path()), saved_by("first"));
}

}  // namespace
