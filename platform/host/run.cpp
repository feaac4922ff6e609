#include "platform/host/run.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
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
#include "platform/machine/trace.h"
#include "platform/services/dos.h"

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

// Runs the program with the PC powered on; returns its exit code.
int run_powered(const char* name, ProgramMain entry, const Script& script) {
  Config& c = config();
  int code = 0;
  try {
    boot(c);
    set_clock_mode(c.headless ? ClockMode::Virtual : ClockMode::RealTime);
    std::unique_ptr<Host> h = make_host(c);
    std::string error;
    if (!h->start(c, error)) {
      say(name, error.empty() ? std::string(h->name()) + " host failed to start" : error);
      return exit_code::kPlatformError;
    }
    set_current_host(std::move(h));
    set_pacer(host().pacer());
    if (c.time_limit_ticks > 0) set_time_limit(now() + c.time_limit_ticks);
    set_watchdog_period(c.watchdog_ticks >= 0 ? c.watchdog_ticks : c.headless ? kHeadlessWatchdog : 0);
    script_start(script);
    run_start_hooks(c);

    std::vector<std::string> words;
    words.push_back(program_dos_path(c));
    words.insert(words.end(), c.args.begin(), c.args.end());
    dos_start_program(words[0], c.args, c.env);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    code = entry(int(words.size()), argv.data());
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

}  // namespace

int run_program(const char* name, int argc, char** argv, ProgramMain entry) {
  Config c;
  c.program = name;
  std::string error;
  switch (parse_host_options(argc, argv, c, error)) {
    case ParseStatus::Help:
      std::fputs(host_usage(name).c_str(), stdout);
      return 0;
    case ParseStatus::Error:
      say(name, error);
      say(name, "--help lists the host options");
      return 2;
    case ParseStatus::Ok:
      break;
  }
  if (!run_config_checks(c, error)) {
    say(name, error);
    return 2;
  }
  Script script;
  if (!c.script.empty() && !load_script(c.script, script, error)) {
    say(name, error);
    return 2;
  }
  std::string temp_dir;
  if (!resolve_host_paths(c, temp_dir, error)) {
    say(name, error);
    return 2;
  }
  if (!c.trace.empty() && !trace_open(c.trace)) {
    say(name, "cannot write the trace " + c.trace);
    if (!temp_dir.empty()) std::filesystem::remove_all(temp_dir);
    return 2;
  }
  config() = c;

  int code = run_powered(name, entry, script);

  run_exit_hooks(code);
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
