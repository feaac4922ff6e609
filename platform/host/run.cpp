#include "platform/host/run.h"

#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/boot.h"
#include "platform/host/command_line.h"
#include "platform/kits/crt.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"
#include "platform/host/script.h"
#include "platform/machine/clock.h"
#include "platform/machine/config.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"

namespace pc {
namespace {

// Headless: a run's drive C: lasts as long as the run.
constexpr Ticks kHeadlessWatchdog = 600 * kPitHz;

std::string upper(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  return s;
}

std::string program_dos_path(const Config& c) {
  std::string dir = c.cwd;
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir + upper(c.program) + ".EXE";
}

void say(const char* program, const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", program, text.c_str());
}

// Ctrl-C or a termination signal ends the run at the next safe point, so the
// exit hooks still run and a headless C: is still removed.
std::atomic<int> g_host_signals{0};
// The progress monitor's wake, while one watches (sem_post is safe in a handler).
std::atomic<sem_t*> g_monitor_wake{nullptr};
extern "C" void on_host_signal(int) {
  request_stop_from_signal(exit_code::kInterrupted);
  g_host_signals.fetch_add(1, std::memory_order_relaxed);
  if (sem_t* wake = g_monitor_wake.load(std::memory_order_acquire)) sem_post(wake);
}

// A signal that program code never answers (it reaches no safe point: a loop
// that makes no platform call, or a host call that waits) still ends the run,
// from the watching thread: what must not outlive the run goes (the headless
// C:), stdout and the trace are flushed when the program's thread does not
// hold them, and the process ends with the signal's code. The window closes
// as the process goes; the screen dump and sound files are not written.
[[noreturn]] void end_at_once(const char* program, const std::string& temp_dir) {
  if (!temp_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(temp_dir, ec);
  }
  if (ftrylockfile(stdout) == 0) {
    std::fflush(stdout);
    funlockfile(stdout);
  }
  const std::string line = std::string(program) +
                           ": stopped by the host (interrupted) at once: its program code reached no safe point"
                           " for 0.5 s after the signal, so no screen dump or sound file was written\n";
  if (tracing(kTraceHost)) trace_last_line_if_free("stopped at once: no safe point after the signal");
  ssize_t said = ::write(STDERR_FILENO, line.data(), line.size());
  (void)said;
  _exit(exit_code::kInterrupted);
}

// Watches from its own thread that program code keeps reaching safe points; a
// loop that never does would freeze the PC, and the trace and stderr say so.
// It looks once a second (each look wakes the process, and a waiting
// program's host wakes for little else); a host signal wakes it at once,
// after which it waits only kStopGrace for a safe point. The end of the run
// wakes it at once too, so the process never waits out a check.
class ProgressMonitor {
 public:
  ProgressMonitor(const char* program, const std::string& temp_dir) : temp_dir_(temp_dir) {
    sem_init(&wake_, 0, 0);
    g_monitor_wake.store(&wake_, std::memory_order_release);
    thread_ = std::thread([this, program] { watch(program); });
  }
  ~ProgressMonitor() {
    done_.store(true, std::memory_order_relaxed);
    sem_post(&wake_);
    thread_.join();
    g_monitor_wake.store(nullptr, std::memory_order_release);
    sem_destroy(&wake_);
  }

 private:
  static constexpr auto kStall = std::chrono::seconds(10);
  static constexpr auto kCheck = std::chrono::seconds(1);
  static constexpr auto kStopGrace = std::chrono::milliseconds(500);
  // Waits for a post or up to `d`; false once the run has ended.
  bool wait(std::chrono::nanoseconds d) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t ns = int64_t(ts.tv_nsec) + d.count();
    ts.tv_sec += time_t(ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    while (sem_clockwait(&wake_, CLOCK_MONOTONIC, &ts) != 0 && errno == EINTR) {
    }
    return !done_.load(std::memory_order_relaxed);
  }
  void watch(const char* program) {
    pthread_setname_np(pthread_self(), "monitor");  // told apart from the program's thread in /proc
    uint64_t seen = safe_point_count();
    auto since = std::chrono::steady_clock::now();
    bool reported = false;
    bool signalled = false;
    uint64_t at_signal = 0;
    auto signal_seen = since;
    std::chrono::nanoseconds next = kCheck;
    while (wait(next)) {
      uint64_t n = safe_point_count();
      auto t = std::chrono::steady_clock::now();
      next = kCheck;
      if (!signalled && g_host_signals.load(std::memory_order_relaxed)) {
        signalled = true;
        at_signal = n;
        signal_seen = t;
      }
      if (signalled) {
        // A safe point after the signal throws the stop: the run is ending.
        if (n == at_signal && t - signal_seen >= kStopGrace) end_at_once(program, temp_dir_);
        next = std::max<std::chrono::nanoseconds>(kStopGrace - (t - signal_seen), std::chrono::milliseconds(1));
      }
      if (n != seen) {
        seen = n;
        since = t;
        reported = false;
      } else if (!reported && t - since >= kStall) {
        reported = true;
        std::fprintf(stderr, "%s: program code has reached no safe point for 10 s of host time\n", program);
        if (tracing(kTraceHost)) trace_line("no safe point for 10 s of host time");
      }
    }
  }
  std::string temp_dir_;
  sem_t wake_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A part's failure at the end is reported and ends that part only.
void finish_part(const char* part, void (*finish)()) {
  try {
    finish();
  } catch (const Stop& s) {
    if (!s.message.empty()) std::fprintf(stderr, "%s: %s\n", part, s.message.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", part, e.what());
  }
}

// Runs the program with the PC powered on; returns its exit code. A memory
// fault leaves this function without unwinding it, so nothing here may own
// memory once the program runs: its command line is the caller's.
int run_powered(const char* name, ProgramMain entry, const Script& script, std::vector<char*>& argv) {
  Config& c = config();
  int code = 0;
  try {
    boot(c);
    set_clock_mode(c.headless ? ClockMode::Virtual : ClockMode::RealTime);
    std::unique_ptr<Host> h = make_host(c);
    {
      std::string error;
      if (!h->start(c, error)) {
        say(name, error.empty() ? std::string(h->name()) + " host failed to start" : error);
        return exit_code::kPlatformError;
      }
    }
    set_current_host(std::move(h));
    set_pacer(host().pacer());
    if (c.time_limit_ticks > 0) set_time_limit(now() + c.time_limit_ticks);
    set_watchdog_period(c.watchdog_ticks >= 0 ? c.watchdog_ticks : c.headless ? kHeadlessWatchdog : 0);
    script_start(script);
    // The host's parts, after the backend and before the program, in this order.
    start_screen_output();
    start_script_input();
    start_audio(c);
    if (Pacer* p = current_pacer()) p->restart();

    code = entry(int(argv.size()) - 1, argv.data());
    // Returning from main is the run-time's exit: atexit functions, streams
    // flushed and closed, then DOS terminate, which ends the run with a Stop.
    crt::exit(code);
  } catch (const Stop& s) {
    code = s.code;
    if (!s.message.empty()) {
      char when[48];
      std::snprintf(when, sizeof when, " (at %.3f s of virtual time)", now_seconds());
      say(name, s.message + when);
    }
  } catch (const std::exception& e) {
    say(name, std::string("platform failure: ") + e.what());
    code = exit_code::kPlatformError;
  }
  return code;
}

// Ctrl-C and termination signals are caught for the whole run, from before
// anything that needs cleaning up exists (the temporary drive C:, the trace)
// until it is gone again.
class SignalsCaught {
 public:
  SignalsCaught() : int_(std::signal(SIGINT, on_host_signal)), term_(std::signal(SIGTERM, on_host_signal)) {}
  ~SignalsCaught() {
    std::signal(SIGINT, int_);
    std::signal(SIGTERM, term_);
  }
  SignalsCaught(const SignalsCaught&) = delete;
  SignalsCaught& operator=(const SignalsCaught&) = delete;

 private:
  void (*int_)(int);
  void (*term_)(int);
};

}  // namespace

int run_program(const char* name, int argc, char** argv, ProgramMain entry, const char* own_switches) {
  SignalsCaught signals;
  Config c;
  c.program = name;
  std::string error;
  switch (parse_host_options(argc, argv, c, error)) {
    case ParseStatus::Help:
      std::fputs(host_usage(name, own_switches ? own_switches : "").c_str(), stdout);
      return 0;
    case ParseStatus::Error:
      say(name, error);
      say(name, "--help lists the host options");
      return 2;
    case ParseStatus::Ok:
      break;
  }
  if (!check_audio_settings(c, error) || !check_output_file("--dump-screen", c.dump_screen, error)) {
    say(name, error);
    say(name, "--help lists the host options");
    return 2;
  }
  Script script;
  if (!c.script.empty() && !load_script(c.script, script, error)) {
    say(name, error);
    return 2;
  }
  std::string temp_dir;
  bool host_failure = false;
  if (!resolve_host_paths(c, temp_dir, error, &host_failure)) {
    say(name, error);
    std::error_code ec;
    if (!temp_dir.empty()) std::filesystem::remove_all(temp_dir, ec);
    return host_failure ? exit_code::kPlatformError : 2;
  }
  if (!c.trace.empty() && !trace_open(c.trace, c.trace_classes)) {
    say(name, "cannot write the trace " + c.trace);
    if (!temp_dir.empty()) std::filesystem::remove_all(temp_dir);
    return 2;
  }
  config() = c;

  std::vector<std::string> words;
  words.push_back(program_dos_path(c));
  words.insert(words.end(), c.args.begin(), c.args.end());
  std::vector<char*> program_argv;
  for (std::string& w : words) program_argv.push_back(w.data());
  program_argv.push_back(nullptr);
  int code = exit_code::kPlatformError;
  {
    ProgressMonitor monitor(name, temp_dir);
    uint32_t fault = 0;
    if (!run_catching_memory_faults([&] { code = run_powered(name, entry, script, program_argv); }, &fault)) {
      say(name, beyond_top_message(fault));
      code = exit_code::kPlatformError;
    }
  }

  // On every way out, before power-off: the screen dump, then the audio file.
  finish_part("screen", finish_screen_output);
  finish_part("audio", finish_audio);
  host().stop();
  set_pacer(nullptr);
  set_current_host(nullptr);
  script_stop();
  try {
    power_off();
  } catch (const Stop& s) {
    if (!s.message.empty()) say(name, s.message);
  }
  trace_close();
  std::fflush(stdout);
  if (!temp_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(temp_dir, ec);
  }
  return code & 0xFF;
}

}  // namespace pc
