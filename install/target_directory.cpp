// The target prompt and its checks: the path's form, free space, making and
// verifying the directory, and the CDROM file of a minimal installation from
// a read-only medium.
#include <cstring>
#include <string>

#include "install/installer.h"
#include "platform/kits/crt.h"
#include "textui/language_texts.h"
#include "textui/text_window.h"

namespace install {

using textui::language_text;

namespace {

bool refused_in_name(char c) {
  return uint8_t(c) < 33 || std::strchr("\"*+,/:;<=>?[]|", c) != nullptr;
}

// "\DIR" of a path "X:\DIR" (the whole text when it has no drive).
std::string directory_of(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
}

void drop_trailing_backslash(std::string& s) {
  if (!s.empty() && s.back() == '\\') s.pop_back();
}

// Every step tests the flag after its DOS calls; a critical error fails it.
bool critical_error_seen() { return critical_error_flag != 0; }

void return_to_saved_directory() {
  crt::_chdrive(saved_drive);
  crt::chdir(saved_directory);
}

// 0 written, -1 a critical error (asked again quietly), else Instr_10.
int write_cd_drive_file(const char* path) {
  std::string name = path;
  if (name.empty() || name.back() != '\\') name += '\\';
  name += CD_DRIVE_FILE;
  int handle = crt::creat(name.c_str(), crt::kIREAD | crt::kIWRITE);
  if (critical_error_seen()) {
    critical_error_flag = 0;
    if (handle >= 0) crt::close(handle);
    return -1;
  }
  if (handle < 0) return 10;
  crt::setmode(handle, crt::O_BINARY);
  const char letter = char(0x40 + saved_drive);
  int written = crt::write(handle, &letter, 1);
  int closed = crt::close(handle);
  if (critical_error_seen()) {
    critical_error_flag = 0;
    return -1;
  }
  // A CDROM file without its letter would send the game to no drive at all.
  if (written != 1 || closed != 0) return 10;
  return 0;
}

}  // namespace

bool target_path_is_sound(const char* path) {
  if (!path || !(path[0] >= 'A' && path[0] <= 'Z') || path[1] != ':' || path[2] != '\\') return false;
  std::string rest = path + 3;
  drop_trailing_backslash(rest);
  if (rest.empty()) return false;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part)
      if (refused_in_name(c)) return false;
    start = end + 1;
  }
  return true;
}

int verify_target_directory(const char* path) {
  if (!path || !*path) return 0;
  std::string p = path;
  drop_trailing_backslash(p);
  p += '\\';
  if (p.size() < 2 || p[1] != ':') return 0;
  int drive = (p[0] >= 'a' && p[0] <= 'z' ? p[0] - 'a' + 'A' : p[0]) - 0x40;
  std::string directory = directory_of(p);
  if (directory.empty()) return 0;

  char cwd[SAVED_DIRECTORY_SIZE + 3];
  if (!crt::getcwd(cwd, sizeof cwd) || critical_error_seen()) {
    critical_error_flag = 0;
    return 0;
  }

  int result = 1;
  crt::_chdrive(drive);
  if (critical_error_seen() || crt::_getdrive() != drive) result = 0;
  if (result) {
    char wanted[TARGET_DIRECTORY_SIZE + 2];
    textui::copy_text(wanted, sizeof wanted, directory.c_str());
    textui::trim_spaces(wanted);
    std::string dir = wanted;
    drop_trailing_backslash(dir);
    if (dir.empty() || crt::chdir(dir.c_str()) != 0 || critical_error_seen()) result = 0;
    if (result && (!crt::getcwd(cwd, sizeof cwd) || critical_error_seen())) result = 0;
    if (result) {
      std::string now = directory_of(cwd);
      drop_trailing_backslash(now);
      if (now.empty() || textui::compare_names(now.c_str(), dir.c_str()) != 0) result = 0;
    }
  }
  return_to_saved_directory();
  if (critical_error_seen()) {
    critical_error_flag = 0;
    result = 0;
  }
  return result;
}

int create_directory_path(const char* path) {
  if (!path || !*path) return 0;
  critical_error_flag = 0;
  std::string p = std::string(path) + "\\";
  size_t start = 0;
  if (p.find(':') != std::string::npos) {
    size_t root = p.find('\\');
    start = root == std::string::npos ? p.size() : root + 1;
  }
  for (size_t i = start; i < p.size(); ++i) {
    if (p[i] != '\\' || p[i - 1] == '\\') continue;
    crt::mkdir(p.substr(0, i).c_str());  // an existing level fails, which is fine
    if (critical_error_seen()) break;
  }
  return verify_target_directory(path);
}

int check_target_text(const char* text) {
  if (!text || !*text) return 6;
  std::string t = text;
  std::string drive = t.size() >= 2 && t[1] == ':' ? t.substr(0, 2) : std::string();
  std::string directory = directory_of(t);
  if (drive.empty() || directory.empty()) return 7;
  // Only a plain absolute path on a drive letter: no "." or ".." parts that
  // would put the game somewhere else than the text says.
  if (!target_path_is_sound(text)) return 7;
  if (drive_free_bytes(text[0] - 'A') < required_free_bytes) return 8;
  if (!create_directory_path(text)) return 9;
  if (cd_install_mode && minimal_install) {
    int rc = write_cd_drive_file(text);
    if (rc != 0) return rc;
  }
  return 0;
}

int prompt_target_directory() {
  critical_error_flag = 0;
  textui::copy_text(target_directory, sizeof target_directory, "!!");
  int window = textui::open_centred_window(80, 3, language_text(3));
  char edit[EDIT_BUFFER_SIZE];
  textui::copy_text(edit, sizeof edit, DEFAULT_TARGET);
  const char* label = language_text(4);
  int label_length = int(std::strlen(label));
  while (true) {
    textui::clear_window(window);
    textui::window_put_text(window, 1, 0, label);
    textui::edit_line(window, label_length + 2, 0, edit, 76 - label_length, sizeof edit);
    if (edit[0] == 27) {
      textui::close_window(window);
      textui::message_box(language_text(5));
      return 0;
    }
    textui::to_upper_string(edit);
    int why = check_target_text(edit);
    if (why == 0) break;
    if (why > 0) textui::message_box(language_text(why));
  }
  textui::copy_text(target_directory, sizeof target_directory, edit);
  textui::close_window(window);
  return 1;
}

}  // namespace install
