/*
 * Turns stored archive names into DOS form, and decides whether a name may be joined to a target
 * directory. Each component between separators is checked: it must not be made only of dots, must
 * use only characters DOS allows, and must not be a device name.
 */
#include "install/archive_names.h"

#include <cstring>
#include <string>

namespace install {

void archive_convert_name(char* name, int32_t host_type) {
  for (char* p = name; *p; ++p) {
    if (*p == '/') *p = '\\';
    else if (host_type != 3 && *p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
  }
}

namespace {

bool dos_name_char(uint8_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  return std::strchr(" \"*+,/:;<=>?[\\]|", c) == nullptr;
}

// Names DOS takes as devices in any directory and with any extension.
bool is_device_name(const std::string& component) {
  // Only the part before the first dot is compared, so "CON.TXT" and "con" are both refused.
  std::string base = component.substr(0, component.find('.'));
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  static const char* devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                  "LPT1", "LPT2", "LPT3", "CLOCK$", "MVPROAS"};
  for (const char* d : devices)
    if (base == d) return true;
  return false;
}

}  // namespace

int archive_name_is_safe(const char* name) {
  if (!name || !*name) return 0;
  std::string s(name);
  size_t start = 0;
  while (true) {
    // Splitting on both "\" and "/" makes a leading, trailing or doubled separator yield an empty
    // component, which the dots check refuses.
    size_t end = s.find_first_of("\\/", start);
    std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Also a leading or doubled separator; DOS takes no name made only of dots.
    if (part.find_first_not_of('.') == std::string::npos) return 0;
    for (char c : part)
      if (!dos_name_char(uint8_t(c)) && c != '.') return 0;
    if (is_device_name(part)) return 0;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return 1;
}

}  // namespace install
