// The host command line shared by every executable: host options first (long
// options beginning with "--"; "--" alone ends them), then the program's own
// DOS command line exactly as given.
#pragma once
#include <string>

#include "platform/machine/clock.h"
#include "platform/machine/config.h"

namespace pc {

enum class ParseStatus { Ok, Help, Error };

// Fills `c` from argv[1..]. On Error, `error` says what is wrong in one line.
// Paths are taken as given; resolve_host_paths() makes them absolute and
// checks them.
ParseStatus parse_host_options(int argc, char** argv, Config& c, std::string& error);

// The --help text: the host options, then the program's own switches as the
// program describes them (`own_switches`, one line or more; none when empty).
std::string host_usage(const std::string& program, const std::string& own_switches = "");

// Virtual seconds with decimals ("1", "0.5", "12.25") as PIT ticks, rounded
// down, up to kMaxSeconds (some 31 years); decimals past the ninth are
// dropped. False for anything else (signs, exponents, a larger number).
constexpr int64_t kMaxSeconds = 999999999;
bool parse_seconds(const std::string& text, Ticks& out);
// parse_int, the integer parser of the options and the script: machine/config.h.
// The longest command tail DOS holds for a program (its PSP keeps 127 bytes
// with the closing CR): the words of the program's own command line, each
// after a space.
constexpr size_t kMaxCommandTail = 126;

// "X=DIR[:ro][:wp][:free=BYTES]" or "X=none" (a drive with no medium).
bool parse_drive_spec(const std::string& text, char& letter, DriveSetting& d, std::string& error);

// Settings that depend on the host: every drive folder made absolute and
// checked to be a folder; the default drive C: (created under the user's data
// directory, or a fresh temporary folder when headless, reported in
// `temp_dir` so the caller removes it at exit); the current drive and
// directory, from the host's current directory when not given. On failure
// `host_failure` (when given) tells a fault of this host (no home folder,
// a folder that cannot be made) from one of the options.
bool resolve_host_paths(Config& c, std::string& temp_dir, std::string& error, bool* host_failure = nullptr);

// The user's data folder for the PC's own drive C: ($XDG_DATA_HOME or
// ~/.local/share, then vorlan-pc/c). Empty when no home is known.
std::string default_c_drive_folder();

}  // namespace pc
