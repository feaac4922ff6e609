// The PC's settings, from the host command line (see README: host options).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pc {

struct DriveSetting {
  std::string host_dir;      // empty: no medium (a floppy drive with the door open)
  bool read_only = false;    // ":ro", a CD: writes are refused with access denied
  bool write_protected = false;  // ":wp", a floppy: writes raise a critical error
  int64_t free_bytes = -1;   // ":free=N"; -1 = the host's free space, clamped as DOS reports it
};

struct Config {
  std::string program = "main";      // which executable this is
  bool headless = false;
  std::string script;
  std::string dump_screen;
  std::string audio_out;
  std::string card_out;              // the Sound Blaster's own output, as it took it from memory
  int64_t time_limit_ticks = 0;      // 0 = none
  int64_t watchdog_ticks = -1;       // -1 = the default for the mode
  std::map<char, DriveSetting> drives;  // upper-case letters
  std::string cwd;                   // "X:\PATH", empty = derived from the host's current directory
  bool mouse = true;
  int joysticks = 0;                 // 0, 1 or 2 sticks
  int memory_mb = 16;
  int cpu_family = 5;
  std::string sound = "sb16:220:5:1:5,opl3:388,mpu:330";
  int scale = 0;                     // 0 = the largest integer scale that fits
  bool fullscreen = false;
  bool vesa_hicolour = true;          // the VESA BIOS lists the 16-bit modes 10Eh and 111h
  std::string trace;
  int speed = 100;                   // pace of program work, percent of a 1995 PC (0 = unpaced)
  std::vector<std::string> env;      // "--env NAME=VALUE": added to the DOS environment, in order
  std::vector<std::string> args;     // the program's own DOS command line, one word each
  std::string host_cwd;              // the host's current directory at start
};

Config& config();

}  // namespace pc
