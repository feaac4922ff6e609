// Our own small printf for texts that come from the library file.
#include "textui/text_format.h"

#include <vector>

#include "platform/kits/crt.h"

namespace textui {

// Walks the format once and copies plain characters. A conversion uses the next argument only when
// its kind matches: text for %s, a number for i, d, c and X. Otherwise "%" is emitted, the letter
// follows as plain text, and the argument stays for the next conversion. For example, ("%d%%",
// {5}) gives "5%", and ("%s", {7}) gives "%s".
std::string format_text(const char* format, std::initializer_list<FormatArg> args) {
  std::string out;
  if (!format) return out;
  std::vector<FormatArg> list(args);
  size_t next = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    char conversion = p[1];
    if (conversion == '%') {
      out += '%';
      ++p;
      continue;
    }
    bool wants_text = conversion == 's';
    bool wants_number = conversion == 'i' || conversion == 'd' || conversion == 'c' || conversion == 'X';
    if ((!wants_text && !wants_number) || next >= list.size() ||
        list[next].kind != (wants_text ? FormatArg::TEXT : FormatArg::NUMBER)) {
      // A "%" at the end of the format also lands here, since its conversion character is the
      // terminator.
      out += '%';  // printed as written; the next character follows as plain text
      continue;
    }
    const FormatArg& a = list[next++];
    ++p;
    char buffer[24];
    switch (conversion) {
      case 's': out += a.text; break;
      // Only the low byte of the number is used.
      case 'c': out += char(a.number); break;
      case 'X':
        // The low 32 bits are printed unsigned, so -1 gives FFFFFFFF.
        std::snprintf(buffer, sizeof buffer, "%X", unsigned(uint32_t(a.number)));
        out += buffer;
        break;
      default:
        // %i and %d print the low 32 bits as a signed number.
        std::snprintf(buffer, sizeof buffer, "%d", int(int32_t(a.number)));
        out += buffer;
        break;
    }
  }
  return out;
}

void print_text(const char* format, std::initializer_list<FormatArg> args) {
  std::string s = format_text(format, args);
  crt::printf("%s", s.c_str());
}

}  // namespace textui
