// Script events that change the media in the PC's drives:
//   drive X=DIR | drive X=none     a disk into the drive, or the drive emptied
//   protect X on|off               write protection of the drive now
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/script.h"
#include "platform/machine/config.h"
#include "platform/services/dos.h"

namespace pc {
namespace {
namespace fs = std::filesystem;

bool drive_letter(const std::string& s, char& letter) {
  if (s.empty()) return false;
  char l = s[0] >= 'a' && s[0] <= 'z' ? char(s[0] - 'a' + 'A') : s[0];
  if (l < 'A' || l > 'Z') return false;
  letter = l;
  return true;
}

ScriptAction parse_drive(const std::vector<ScriptToken>& args, std::string& error) {
  char letter = 0;
  const std::string usage = "drive takes X=FOLDER or X=none";
  if (args.size() != 1 || args[0].text.size() < 3 || args[0].text[1] != '=' || !drive_letter(args[0].text, letter)) {
    error = usage;
    return {};
  }
  std::string dir = args[0].text.substr(2);
  if (dir == "none" && !args[0].quoted) {
    dir.clear();
  } else {
    // Relative folders are taken from the host's current directory, as on the command line.
    fs::path p = fs::path(dir).is_absolute() ? fs::path(dir) : fs::path(config().host_cwd.empty()
                                                                            ? fs::current_path().string()
                                                                            : config().host_cwd) / dir;
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
      error = "drive " + std::string(1, letter) + ": " + dir + " is not a folder";
      return {};
    }
    dir = fs::weakly_canonical(p, ec).string();
  }
  return [letter, dir](ScriptStep& s) {
    if (!dos_change_medium(letter, dir)) s.fail("cannot put " + dir + " into drive " + std::string(1, letter) + ":");
  };
}

ScriptAction parse_protect(const std::vector<ScriptToken>& args, std::string& error) {
  char letter = 0;
  if (args.size() != 2 || args[0].text.size() > 2 || (args[0].text.size() == 2 && args[0].text[1] != ':') ||
      !drive_letter(args[0].text, letter) || (args[1].text != "on" && args[1].text != "off")) {
    error = "protect takes a drive letter and on or off";
    return {};
  }
  bool on = args[1].text == "on";
  return [letter, on](ScriptStep& s) {
    if (!dos_set_write_protect(letter, on)) s.fail("drive " + std::string(1, letter) + ": is not mapped");
  };
}

ScriptVerbRegistration drive_verb("drive", parse_drive);
ScriptVerbRegistration protect_verb("protect", parse_protect);

}  // namespace
}  // namespace pc
