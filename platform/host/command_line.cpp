/*
 * Turns the host's command line into a Config and then settles the parts of it that depend on the
 * host. parse_host_options reads argv word by word, matches each "--name[=value]" against a table
 * built once, whose entries check their value and store it, and stops at the first word that is
 * not an option or after a lone "--". The remaining words become the program's own arguments,
 * limited to what a DOS command tail holds. resolve_host_paths must run after parsing: it makes
 * drive folders absolute, supplies drive C: when none was given, and works out the current DOS
 * drive and directory.
 */
#include "platform/host/command_line.h"
#include "platform/host/temporary_drive.h"

#include "platform/machine/trace.h"
#include "platform/services/netbios.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <utility>
#include <system_error>

namespace pc {
namespace fs = std::filesystem;

namespace {

// The size check comes first so the compare offset cannot wrap below zero; ends_with("a.png",
// ".png") compares from offset 1.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// ASCII only: any byte outside 'a'..'z' comes back unchanged, so the locale plays no part.
char upper(char ch) { return ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch; }

// name is matched exactly against the text after "--" and before any '='. A null value makes a
// flag: an inline "=..." is refused and no following word is consumed. apply returns false with a
// reason in its last argument, which the caller prefixes with the option and its value.
struct Option {
  const char* name;
  const char* value;  // nullptr for a flag; else the value's name in messages
  std::function<bool(Config&, const std::string&, std::string&)> apply;
};

// lo and hi are inclusive and both appear in the message: --memory 300 gives "the memory size in
// MB must be a whole number from 2 to 256".
bool set_int(int& field, const std::string& v, int64_t lo, int64_t hi, std::string& err, const char* what) {
  int64_t n;
  if (!parse_int(v, lo, hi, n)) {
    err = std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    return false;
  }
  field = int(n);
  return true;
}

// The test settings that strike at the Nth file call that changes a disk.
auto file_call_setting(int64_t Config::*field, const char* what) {
  // The pointer to member lets one factory serve --power-cut, --kill-at and --stop-at. The number
  // is parsed straight into that field, from 1 to INT64_MAX / 2, so 0 is refused.
  return [field, what](Config& c, const std::string& v, std::string& e) {
    if (!parse_int(v, 1, INT64_MAX / 2, c.*field)) {
      e = std::string(what) + " is given as the number of a file call, from 1";
      return false;
    }
    return true;
  };
}

// Built on first use and kept for the process. parse_host_options scans it in order for every
// option word.
const std::vector<Option>& options() {
  static const std::vector<Option> table = {
      {"headless", nullptr, [](Config& c, const std::string&, std::string&) { return c.headless = true; }},
      {"script", "FILE", [](Config& c, const std::string& v, std::string&) { c.script = v; return true; }},
      {"dump-screen", "FILE",
       [](Config& c, const std::string& v, std::string& e) {
         // Only the ending is checked, and case matters: "shot.PNG" is refused.
         if (!ends_with(v, ".png") && !ends_with(v, ".txt") && !ends_with(v, ".bin")) {
           e = "the screen dump must be a .png, .txt or .bin file";
           return false;
         }
         c.dump_screen = v;
         return true;
       }},
      {"audio-out", "FILE", [](Config& c, const std::string& v, std::string&) { c.audio_out = v; return true; }},
      {"card-out", "FILE", [](Config& c, const std::string& v, std::string&) { c.card_out = v; return true; }},
      {"time-limit", "S",
       [](Config& c, const std::string& v, std::string& e) {
         Ticks t;
         // parse_seconds accepts "0", so zero is turned away here; --watchdog below takes 0.
         if (!parse_seconds(v, t) || t <= 0) {
           e = "the time limit must be a positive number of seconds, at most " + std::to_string(kMaxSeconds);
           return false;
         }
         c.time_limit_ticks = t;
         return true;
       }},
      {"watchdog", "S",
       [](Config& c, const std::string& v, std::string& e) {
         Ticks t;
         // Unlike --time-limit, 0 is accepted and stored as zero ticks.
         if (!parse_seconds(v, t)) {
           e = "the watchdog must be a number of seconds, at most " + std::to_string(kMaxSeconds) + " (0 turns it off)";
           return false;
         }
         c.watchdog_ticks = t;
         return true;
       }},
      {"drive", "X=DIR",
       [](Config& c, const std::string& v, std::string& e) {
         char letter;
         DriveSetting d;
         if (!parse_drive_spec(v, letter, d, e)) return false;
         // The letter comes back upper-case, so "c=dir" and "C=dir" name the same drive; a later
         // --drive for that letter replaces the earlier one.
         c.drives[letter] = d;
         return true;
       }},
      {"cwd", "X:\\PATH",
       [](Config& c, const std::string& v, std::string& e) {
         // An empty value gives 0, which fails the A..Z test. v[2] is looked at only when present,
         // so a bare "C:" passes.
         char l = v.empty() ? 0 : upper(v[0]);
         if (v.size() < 2 || l < 'A' || l > 'Z' || v[1] != ':' || (v.size() > 2 && v[2] != '\\' && v[2] != '/')) {
           e = "the current directory must be given as X:\\PATH";
           return false;
         }
         c.cwd = v;
         // Only the letter is upper-cased; the path keeps its case.
         c.cwd[0] = l;
         for (char& ch : c.cwd)
           if (ch == '/') ch = '\\';
         // "d:" becomes "D:\" and "c:/games" becomes "C:\games".
         if (c.cwd.size() == 2) c.cwd += '\\';
         return true;
       }},
      {"mouse", "none",
       [](Config& c, const std::string& v, std::string& e) {
         if (v != "none") {
           e = "--mouse takes only \"none\"";
           return false;
         }
         c.mouse = false;
         return true;
       }},
      {"joystick", "none|1|2",
       [](Config& c, const std::string& v, std::string& e) {
         // v[0] - '0' turns "1" or "2" into 1 or 2.
         if (v == "none") c.joysticks = 0;
         else if (v == "1" || v == "2") c.joysticks = v[0] - '0';
         else {
           e = "--joystick takes none, 1 or 2";
           return false;
         }
         return true;
       }},
      {"headset", nullptr, [](Config& c, const std::string&, std::string&) { return c.headset = true; }},
      {"memory", "MB",
       [](Config& c, const std::string& v, std::string& e) {
         return set_int(c.memory_mb, v, 2, 256, e, "the memory size in MB");
       }},
      {"cpu", "N",
       [](Config& c, const std::string& v, std::string& e) {
         return set_int(c.cpu_family, v, 3, 6, e, "the processor family");
       }},
      {"sound", "DEVICES",
       [](Config& c, const std::string& v, std::string&) {
         c.sound = v;  // parsed here, once; a bad one is refused before power-on
         return true;
       }},
      {"scale", "N",
       [](Config& c, const std::string& v, std::string& e) { return set_int(c.scale, v, 1, 16, e, "the scale"); }},
      {"fullscreen", nullptr, [](Config& c, const std::string&, std::string&) { return c.fullscreen = true; }},
      {"speed", "N",
       [](Config& c, const std::string& v, std::string& e) {
         return set_int(c.speed, v, 0, 100000, e, "the speed (percent, 0 = unpaced)");
       }},
      {"trace", "FILE", [](Config& c, const std::string& v, std::string&) { c.trace = v; return true; }},
      {"trace-classes", "LIST",
       [](Config& c, const std::string& v, std::string& e) {
         static const std::pair<const char*, uint32_t> kClasses[] = {
             {"ports", kTracePorts}, {"irq", kTraceIrq}, {"services", kTraceServices},
             {"devices", kTraceDevices}, {"host", kTraceHost}};
         // Cleared first, so the list replaces the earlier set of classes rather than adding to
         // it.
         c.trace_classes = 0;
         // The loop also runs when at equals the size, so an empty value or a trailing comma
         // yields an empty name, which matches no class and is refused. For "services,host": the
         // comma is at 8, giving "services" and at = 9; no further comma, so "host" and at = 14,
         // which ends the loop.
         for (size_t at = 0; at <= v.size();) {
           // find gives npos after the last comma; min turns it into the end of the text.
           size_t comma = std::min(v.find(',', at), v.size());
           const std::string name = v.substr(at, comma - at);
           const auto* k = std::find_if(std::begin(kClasses), std::end(kClasses),
                                        [&](const auto& p) { return name == p.first; });
           if (k == std::end(kClasses)) {
             e = "--trace-classes takes a list of ports, irq, services, devices and host, such as services,host";
             return false;
           }
           // Naming a class twice only sets the same bit again.
           c.trace_classes |= k->second;
           at = comma + 1;
         }
         return true;
       }},
      {"netbios", "off|on",
       [](Config& c, const std::string& v, std::string& e) {
         if (v != "off" && v != "on") {
           e = "--netbios takes off or on";
           return false;
         }
         // Any other value was refused above, so this is true only for "on".
         c.netbios.enabled = v == "on";
         return true;
       }},
      {"netbios-server", "ADDR[:PORT]",
       [](Config& c, const std::string& v, std::string& e) {
         c.netbios.server = v;
         // The address is stored before it is checked; on failure the whole parse stops with an
         // error anyway.
         return netbios_check_address(v, true, e);
       }},
      {"netbios-serve", "ADDR",
       [](Config& c, const std::string& v, std::string& e) {
         c.netbios.serve = v;
         return netbios_check_address(v, false, e);
       }},
      {"netbios-address", "ADDR",
       [](Config& c, const std::string& v, std::string& e) {
         c.netbios.address = v;
         return netbios_check_address(v, false, e);
       }},
      {"netbios-ports", "NAMES:SESSIONS",
       [](Config& c, const std::string& v, std::string& e) {
         size_t colon = v.find(':');
         int64_t a, b;
         // Both halves must be numbers from 1 to 65535: "137:139" gives a = 137, b = 139; a
         // missing colon fails.
         if (colon == std::string::npos || !parse_int(v.substr(0, colon), 1, 65535, a) ||
             !parse_int(v.substr(colon + 1), 1, 65535, b)) {
           e = "--netbios-ports takes two port numbers, NAMES:SESSIONS";
           return false;
         }
         c.netbios.name_port = int(a);
         c.netbios.session_port = int(b);
         return true;
       }},
      {"netbios-hold-calls", nullptr,
       [](Config& c, const std::string&, std::string&) { return c.netbios.hold_calls = true; }},
      {"power-cut", "N", file_call_setting(&Config::power_cut_at, "the power cut")},
      {"kill-at", "N", file_call_setting(&Config::kill_at, "the kill")},
      {"stop-at", "N", file_call_setting(&Config::stop_at, "the stop")},
      {"lock-wait", "S",
       [](Config& c, const std::string& v, std::string& e) {
         Ticks t;
         if (!parse_seconds(v, t)) {
           e = "the lock wait must be a number of seconds, at most " + std::to_string(kMaxSeconds);
           return false;
         }
         // Ticks back to milliseconds, rounded down: "5" gives 5 * kPitHz ticks and so 5000 ms.
         c.lock_wait_ms = t * 1000 / kPitHz;
         return true;
       }},
      {"fail-call", "rename:N|close:N",
       [](Config& c, const std::string& v, std::string& e) {
         size_t colon = v.find(':');
         // With no colon, substr takes the whole text, so "rename" alone still gets a field; the
         // colon test below refuses it.
         std::string kind = v.substr(0, colon);
         int64_t Config::*field = kind == "rename" ? &Config::fail_rename_at
                                  : kind == "close" ? &Config::fail_close_at
                                                    : nullptr;
         // || stops at the first failure, so c.*field is never reached with a null field.
         // "close:3" sets fail_close_at to 3; giving the option once for each kind sets both.
         if (colon == std::string::npos || !field || !parse_int(v.substr(colon + 1), 1, INT64_MAX / 2, c.*field)) {
           e = "--fail-call takes rename:N or close:N, N from 1";
           return false;
         }
         return true;
       }},
      {"env", "NAME=VALUE",
       [](Config& c, const std::string& v, std::string& e) {
         size_t eq = v.find('=');
         // eq == 0 refuses an empty name; "A=" with an empty value passes.
         if (eq == 0 || eq == std::string::npos) {
           e = "--env takes NAME=VALUE";
           return false;
         }
         // Kept as given and in order; repeated names are all kept.
         c.env.push_back(v);
         return true;
       }},
  };
  return table;
}

}  // namespace

// Integer digits build whole; up to nine fraction digits build frac, with scale as 10 raised to
// their count; the ticks are whole * kPitHz plus frac * kPitHz / scale, rounded down. "0.5" gives
// frac 5, scale 10, so kPitHz * 5 / 10 ticks.
bool parse_seconds(const std::string& text, Ticks& out) {
  int64_t whole = 0, frac = 0, scale = 1;
  size_t i = 0, digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    whole = whole * 10 + (text[i] - '0');
    // Checked at each digit, so a long digit string fails before whole can overflow.
    if (whole > kMaxSeconds) return false;
  }
  size_t frac_digits = 0;
  if (i < text.size() && text[i] == '.') {
    // Digits past the ninth are finer than a PIT tick: they are read and dropped.
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++frac_digits) {
      if (frac_digits >= 9) continue;
      frac = frac * 10 + (text[i] - '0');
      scale *= 10;
    }
  }
  // Any leftover character (a sign, an exponent, a space) fails, as do "" and "." with no digits
  // at all; "5." and ".5" pass.
  if (i != text.size() || digits + frac_digits == 0) return false;
  out = whole * kPitHz + frac * kPitHz / scale;
  return true;
}

// Nothing is stored until the drive letter passes its check, and d starts from defaults, so no
// earlier setting leaks into the result.
bool parse_drive_spec(const std::string& text, char& letter, DriveSetting& d, std::string& error) {
  error.clear();
  // At least one character must follow "X=": "C=" is refused.
  if (text.size() < 3 || text[1] != '=' || upper(text[0]) < 'A' || upper(text[0]) > 'Z') {
    error = "a drive is given as X=DIR[:ro][:wp][:free=BYTES] or X=none";
    return false;
  }
  letter = upper(text[0]);
  d = DriveSetting{};
  std::string dir = text.substr(2);
  // Suffixes come off the right, so a folder name may hold colons of its own.
  for (;;) {
    if (ends_with(dir, ":ro")) {
      d.read_only = true;
      dir.resize(dir.size() - 3);
    } else if (ends_with(dir, ":wp")) {
      d.write_protected = true;
      dir.resize(dir.size() - 3);
    } else if (size_t p = dir.rfind(":free="); p != std::string::npos) {
      int64_t n;
      if (!parse_int(dir.substr(p + 6), 0, INT64_MAX / 2, n)) {
        error = "the free space of drive " + std::string(1, letter) + ": must be a number of bytes";
        return false;
      }
      d.free_bytes = n;
      dir.resize(p);
    } else {
      break;
    }
  }
  // "C=:ro" leaves nothing once the suffixes are removed.
  if (dir.empty()) {
    error = "drive " + std::string(1, letter) + ": needs a folder (or none)";
    return false;
  }
  // "none" leaves host_dir empty, which resolve_host_paths skips, giving a drive with no folder.
  if (dir != "none") d.host_dir = dir;
  return true;
}

// Options are applied to c one at a time, so on Error the options before the bad one are already
// stored.
ParseStatus parse_host_options(int argc, char** argv, Config& c, std::string& error) {
  error.clear();
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    // A word such as "game.exe" or "-x" ends the host options and is kept as the program's first
    // argument.
    if (a.size() < 3 || a.compare(0, 2, "--") != 0) break;  // the program's own command line starts here
    std::string name = a.substr(2), value;
    bool inline_value = false;
    // The split is at the first '=', so "--env=A=B" gives the name "env" and the value "A=B".
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inline_value = true;
    }
    // Returns at once; options after it are not checked, and the program's arguments are not
    // collected.
    if (name == "help") return ParseStatus::Help;
    const Option* opt = nullptr;
    // There is no break, so the last matching entry wins; the table's names are distinct, so at
    // most one matches.
    for (const Option& o : options())
      if (name == o.name) opt = &o;
    if (!opt) {
      error = "unknown host option " + a;
      return ParseStatus::Error;
    }
    if (!opt->value) {
      if (inline_value) {
        error = "--" + name + " takes no value";
        return ParseStatus::Error;
      }
    } else if (!inline_value) {
      if (i + 1 >= argc) {
        error = "--" + name + " needs a value (" + opt->value + ")";
        return ParseStatus::Error;
      }
      // The next word is taken whatever it looks like: "--script --headless" uses "--headless" as
      // the file name.
      value = argv[++i];
    }
    std::string why;
    if (!opt->apply(c, value, why)) {
      error = "--" + name + " " + value + ": " + why;
      return ParseStatus::Error;
    }
  }
  // Cleared so that a Config used before does not keep its old arguments.
  c.args.clear();
  size_t tail = 0;
  for (; i < argc; ++i) {
    c.args.emplace_back(argv[i]);
    // Each word counts one leading space plus its length: the words "A" and "B" give " A B", 4
    // characters, against the limit of 126.
    tail += 1 + c.args.back().size();
  }
  if (tail > kMaxCommandTail) {
    error = "the program's command line is " + std::to_string(tail) + " characters long; DOS holds at most " +
            std::to_string(kMaxCommandTail);
    return ParseStatus::Error;
  }
  return ParseStatus::Ok;
}

// The option text is fixed; only the program's name and its own switches vary.
std::string host_usage(const std::string& program, const std::string& own_switches) {
  std::string text = "Usage: " + program + " [HOST OPTIONS] [--] [PROGRAM'S OWN COMMAND LINE]\n"
         "\n"
         "Host options:\n"
         "  --headless                 no window, no sound device; virtual time, as fast as the program runs;\n"
         "                             drive C: is a fresh temporary folder, removed at exit\n"
         "  --script FILE              timed input events (keys, text, mouse, joystick, screenshots, quit)\n"
         "  --dump-screen FILE         at exit, the last picture: .png, .txt (text modes) or .bin (raw state)\n"
         "  --audio-out FILE           everything the sound devices played, as a WAV file\n"
         "  --card-out FILE            what the wave card played, as it took it from memory (before its\n"
         "                             mixer), as a WAV file at the card's rate\n"
         "  --time-limit S             stop after S seconds of virtual time (exit code 124)\n"
         "  --watchdog S               stop when S seconds of virtual time pass with no input event\n"
         "                             (exit code 125; headless default 600 s after the last script event;\n"
         "                             off in a window unless given; 0 turns it off)\n"
         "  --drive X=DIR[:ro][:wp][:free=BYTES]\n"
         "                             map drive X: to a host folder (or X=none: an empty drive); :ro a\n"
         "                             read-only medium, :wp write-protected, :free the free space reported\n"
         "                             (and the room new bytes have: a write past it fails as on a full disk)\n"
         "  --cwd X:\\PATH              the current drive and directory\n"
         "  --env NAME=VALUE           add a variable to the program's DOS environment\n"
         "  --mouse none               no mouse\n"
         "  --joystick none|1|2        joysticks on the game port (default none)\n"
         "  --headset                  a VFX1-type headset: its driver on int 33h (functions 6500h-65FFh),\n"
         "                             its VIP interface at 2E0h and VIPPORT=2E0 in the environment; the\n"
         "                             mouse in the window or a script's headset event turns the head\n"
         "  --memory MB                memory of the PC (default 16)\n"
         "  --cpu N                    processor family reported (3 to 6, default 5)\n"
         "  --sound DEVICES            the sound hardware fitted (default sb16:220:5:1:5,opl3:388,mpu:330):\n"
         "                             sb16, awe32[:PORT[:IRQ[:DMA[:HDMA[:EMUPORT]]]]] (a Sound Blaster 16\n"
         "                             with its EMU8000, default 220:5:1:5:620), sbpro, sb2, sb1, pas, ess,\n"
         "                             wss, sscape, audiotrix, msnd[:PORT[:IRQ[:SEGMENT]]] (MultiSound-type\n"
         "                             card), rap10[:PORT[:IRQ[:DMA[:DMA2]]]] (Roland RAP-10),\n"
         "                             gus[:PORT[:IRQ[:DMA[:KB]]]] (Gravis UltraSound), opl3, opl2, mpu,\n"
         "                             windows:VERSION, vds, nospeaker, none (see docs/usage.md)\n"
         "  --scale N, --fullscreen    window size; fullscreen (Alt+Enter toggles too)\n"
         "  --speed N                  pace of program work, percent of a 1995 PC (0 = unpaced)\n"
         "  --trace FILE               log of port writes, interrupts and service calls, in virtual time\n"
         "  --trace-classes LIST       what the trace keeps, of ports, irq, services, devices and host\n"
         "                             (default all; services,host: the DOS calls, each file opened with\n"
         "                             its host path, and the script's events)\n"
         "  --lock-wait S              how long a save or a start-up recovery waits for another program\n"
         "                             working on the saved files of the same folder (default 5)\n"
         "  --netbios off|on           NetBIOS over TCP/IP for network play (default on: \"netbios\" brings it up)\n"
         "  --netbios-server ADDR[:PORT]\n"
         "                             the name server (default the --netbios-serve address when given,\n"
         "                             else 127.0.0.1, at the name port; on loopback one is started when\n"
         "                             none answers)\n"
         "  --netbios-serve ADDR       this PC serves names on ADDR (a LAN address) for the others\n"
         "  --netbios-address ADDR     this PC's session address (default a free one in 127.0.0.0/8)\n"
         "  --netbios-ports NAMES:SESSIONS\n"
         "                             UDP port of the name service and TCP port of sessions (default\n"
         "                             137:139 where the process may bind them, else 10137:10139)\n"
         "  --netbios-hold-calls       test setting: a call waits until the called PC's own call arrives\n"
         "  --power-cut N              test setting: the power fails just before the Nth file call that\n"
         "                             changes a disk; files written since their last commit are left\n"
         "                             empty (exit code 137)\n"
         "  --kill-at N                test setting: the process dies by SIGKILL just before the Nth\n"
         "                             file call that changes a disk, as a crash would end it\n"
         "  --stop-at N                test setting: the process stops itself (SIGSTOP) just before the Nth\n"
         "                             file call that changes a disk, until it is continued (SIGCONT)\n"
         "  --fail-call rename:N|close:N\n"
         "                             test setting: the Nth rename, or the Nth close of a written file,\n"
         "                             fails with access denied (given once for each)\n"
         "  --help                     this text\n"
         "\n"
         "Exit codes: the program's own; 0 for a script quit or a closed window; 124 time limit;\n"
         "125 watchdog or a script wait that failed; 2 bad host options or script; 126 a platform\n"
         "failure; 130 interrupted by the host; 137 a --power-cut.\n";
  // Appended exactly as the caller gives it, after a blank line.
  if (!own_switches.empty()) text += "\n" + program + "'s own command line, after the host options:\n" + own_switches;
  return text;
}

// A relative XDG_DATA_HOME is ignored and HOME is tried next; with no absolute value in either,
// the result is empty, which the caller reports as a fault of the host.
std::string default_c_drive_folder() {
  std::string base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    base = std::string(h) + "/.local/share";
  } else {
    return {};
  }
  return base + "/vorlan-pc/c";
}

// Fills in or rewrites host_cwd, the drive folders, drive C: and cwd in c. temp_dir is cleared
// first, so it is non-empty only when a temporary folder was created.
bool resolve_host_paths(Config& c, std::string& temp_dir, std::string& error, bool* host_failure) {
  error.clear();
  temp_dir.clear();
  if (host_failure) *host_failure = false;
  // Marks failures of the host itself; errors that come from the options set error but leave
  // *host_failure false.
  auto host_fault = [&](const std::string& what) {
    error = what;
    if (host_failure) *host_failure = true;
    return false;
  };
  std::error_code ec;
  if (c.host_cwd.empty()) {
    // Filled only when empty, so a host_cwd set beforehand is kept.
    c.host_cwd = fs::current_path(ec).string();
    if (ec) return host_fault("cannot read the current directory: " + ec.message());
  }
  for (auto& [letter, d] : c.drives) {
    if (d.host_dir.empty()) continue;
    // A relative drive folder is resolved against host_cwd.
    fs::path p = fs::path(d.host_dir).is_absolute() ? fs::path(d.host_dir) : fs::path(c.host_cwd) / d.host_dir;
    // A missing path and a failed query both count as "not a folder".
    if (!fs::is_directory(p, ec)) {
      error = "drive " + std::string(1, letter) + ": " + d.host_dir + " is not a folder";
      return false;
    }
    // weakly_canonical settles "..", "." and symbolic links, so the comparison with the current
    // directory further down compares like with like.
    d.host_dir = fs::weakly_canonical(p, ec).string();
  }

  // A "C=none" counts as given: the entry exists with an empty folder, so no default folder is
  // made.
  if (!c.drives.count('C')) {
    DriveSetting d;
    if (c.headless) {
      fs::path tmp = fs::temp_directory_path(ec);
      if (ec) tmp = "/tmp";
      std::string made = make_temporary_drive(tmp.string());
      // An empty result from make_temporary_drive means nothing was created.
      if (made.empty()) return host_fault("cannot create a temporary folder for drive C: in " + tmp.string());
      d.host_dir = fs::weakly_canonical(made, ec).string();
      // Only this branch sets temp_dir, leaving it to the caller to remove.
      temp_dir = d.host_dir;
    } else {
      std::string dir = default_c_drive_folder();
      if (dir.empty()) return host_fault("no home folder for drive C: (set HOME, or give --drive C=DIR)");
      // The error from create_directories is not looked at; the is_directory test after it
      // decides.
      fs::create_directories(dir, ec);
      if (!fs::is_directory(dir, ec))
        return host_fault("cannot create the folder of drive C: " + dir + " (give --drive C=DIR)");
      d.host_dir = fs::weakly_canonical(dir, ec).string();
    }
    c.drives['C'] = d;
  }

  if (!c.cwd.empty()) {
    // Only the letter is checked against the mapped drives; the path is not, and a letter mapped
    // to none also passes.
    if (!c.drives.count(c.cwd[0])) {
      error = "--cwd " + c.cwd + ": drive " + std::string(1, c.cwd[0]) + ": is not mapped";
      return false;
    }
    return true;
  }

  // The deepest mapped folder holding the host's current directory gives the
  // drive and path; otherwise the host's current directory becomes a drive of its own.
  fs::path here = fs::weakly_canonical(c.host_cwd, ec);
  char best = 0;
  size_t best_len = 0;
  fs::path best_rel;
  for (auto& [letter, d] : c.drives) {
    if (d.host_dir.empty()) continue;
    fs::path root(d.host_dir);
    fs::path rel = here.lexically_relative(root);
    // An empty result (no common root) or one starting with ".." means the current directory is
    // not inside this folder.
    if (rel.empty() || *rel.begin() == "..") continue;
    size_t len = d.host_dir.size();
    // The longest folder text wins. With C at /home/u/c and D at /home/u/c/games, a current
    // directory of /home/u/c/games/x picks D with rel "x", giving "D:\x".
    if (!best || len > best_len) {
      best = letter;
      best_len = len;
      best_rel = rel;
    }
  }
  if (best) {
    std::string path;
    for (const auto& part : best_rel) {
      // When the current directory is the drive's folder itself, rel is ".", which is skipped, so
      // cwd becomes "X:\".
      if (part == ".") continue;
      path += '\\';
      path += part.string();
    }
    c.cwd = std::string(1, best) + ":" + (path.empty() ? "\\" : path);
    return true;
  }
  // The search starts at D, so A: to C: are never taken; with only C: mapped, the host's current
  // directory becomes D:\.
  char letter = 'D';
  while (letter <= 'Z' && c.drives.count(letter)) ++letter;
  if (letter > 'Z') {
    error = "no drive letter left for the current directory (give --cwd)";
    return false;
  }
  DriveSetting d;
  // here is already canonical, so the new drive's folder matches what the search above would
  // compare.
  d.host_dir = here.string();
  c.drives[letter] = d;
  c.cwd = std::string(1, letter) + ":\\";
  return true;
}

}  // namespace pc
