/*
 * Runs built executables as child processes and collects what they leave behind. run forks, points
 * the child's stdin at /dev/null and its stdout and stderr at files in a TempDir (stdout may
 * instead go to a pseudo-terminal), then execs bin_path(exe). The parent polls every 2 ms until
 * the child exits or the host-time deadline passes, at which point it kills the child. run_program
 * and run_program_on_terminal only choose where stdout goes. Every path helper starts from
 * build_dir.
 */
#include "tests/support/program_runner.h"

#include "platform/tests/source_path.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace fs = std::filesystem;

std::string build_dir() {
  // An empty BUILD_DIR counts as unset, so the build-time tree is used.
  if (const char* b = std::getenv("BUILD_DIR"); b && *b) return b;
  return pc::test::build_dir().string();
}

std::string bin_path(const std::string& exe) { return build_dir() + "/bin/" + exe; }
std::string source_dir() { return pc::test::source_dir().string(); }
std::string sample_dir(const std::string& program) { return build_dir() + "/sample/" + program; }

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::string find_file_nocase(const std::string& dir, const std::string& name) {
  std::error_code ec;
  // With the error_code, a missing or unreadable folder yields no entries instead of throwing, so
  // the result is "".
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    // The size check makes strncasecmp compare whole names, so a prefix never matches; the full
    // path is returned, not the bare name.
    if (n.size() == name.size() && strncasecmp(n.c_str(), name.c_str(), n.size()) == 0) return e.path().string();
  }
  return {};
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "pc-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX inside the string's own buffer; canonical then resolves any
  // symlink in the temporary root.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = fs::canonical(pattern).string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

namespace {

// Reads what the child wrote to the terminal so far (the child blocks on a full one).
void drain_terminal(int master, std::string& out) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    // The master is non-blocking, so read returns -1 once nothing is waiting, which ends the drain
    // until the next poll.
    if (n <= 0) return;
    out.append(buffer, size_t(n));
  }
}

ProgramResult run(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<std::string>& env, int host_seconds, bool terminal) {
  ProgramResult r;
  int master = -1, slave = -1;
  if (terminal) {
    struct termios raw {};
    cfmakeraw(&raw);  // the bytes as the program wrote them, no added carriage returns
    // If no terminal can be had, the result comes back untouched, with exit_code -1.
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return r;
    fcntl(master, F_SETFL, O_NONBLOCK);
  }
  TempDir io;
  std::string out_path = io / "stdout", err_path = io / "stderr";
  std::string path = bin_path(exe);
  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());

  const auto began = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) {
    // fork failed: both terminal ends are released and the default result is returned.
    if (terminal) close(master), close(slave);
    return r;
  }
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = terminal ? slave : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Any failure to set up the child exits with 127, so the parent reports exit_code 127 and the
    // program never runs with the wrong stdio.
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (terminal) close(master);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    for (const std::string& e : env) {
      size_t eq = e.find('=');
      if (eq != std::string::npos) setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  // The parent's copy of the slave end must close so that only the child holds the terminal.
  if (terminal) close(slave);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(host_seconds);
  int status = 0;
  struct rusage usage {};
  for (;;) {
    pid_t w = wait4(pid, &status, WNOHANG, &usage);
    // Draining inside the loop keeps a child that prints a lot from blocking on a full terminal
    // until the deadline.
    if (terminal) drain_terminal(master, r.out);
    if (w == pid) break;
    // w == 0 means the child is still running; an EINTR is simply polled again.
    if (w < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The kill is reaped here, so no zombie is left; timed_out keeps this SIGKILL from being
      // counted as killed.
      waitpid(pid, &status, 0);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Timeouts and deaths by signal leave exit_code at -1.
  if (!r.timed_out && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  // A program that killed itself (the --kill-at test setting) died as a killed one does.
  if (!r.timed_out && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) r.killed = true;
  r.peak_resident_kib = usage.ru_maxrss;
  r.host_ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
  // Example: 1.3 s user and 0.4 s system time give 1000 + 700000/1000 = 1700 ms.
  r.cpu_ms = long((usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000);
  if (terminal) {
    // This catches output written between the last poll and the child's exit.
    drain_terminal(master, r.out);
    close(master);
  } else {
    r.out = read_file(out_path);
  }
  r.err = read_file(err_path);
  return r;
}

}  // namespace

ProgramResult run_program(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                          const std::vector<std::string>& env, int host_seconds) {
  return run(exe, args, cwd, env, host_seconds, false);
}

std::set<std::string> names_in_capitals(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  // increment(ec) ends the loop on an error, such as an entry vanishing, instead of throwing.
  for (fs::directory_iterator e(dir, ec), end; !ec && e != end; e.increment(ec)) {
    std::string name = e->path().filename().string();
    // The cast avoids passing a negative char to toupper.
    for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    out.insert(name);
  }
  return out;
}

ProgramResult run_program_on_terminal(const std::string& exe, const std::vector<std::string>& args,
                                      const std::string& cwd) {
  // Terminal runs take no extra environment and keep the 120-second limit.
  return run(exe, args, cwd, {}, 120, true);
}

}  // namespace testing_support
