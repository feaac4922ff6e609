// Small text routines of the text interface.
#include <cstring>

#include "textui/text_window.h"

namespace textui {

void copy_text(char* dst, size_t size, const char* src) {
  if (size == 0) return;
  // strnlen never reads more than size - 1 characters, and a null source gives an empty text.
  size_t n = src ? strnlen(src, size - 1) : 0;
  std::memcpy(dst, src ? src : "", n);
  dst[n] = 0;
}

void to_upper_string(char* text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}

int find_substring(const char* needle, const char* text, int n) {
  if (!needle || !text) return -1;
  size_t nl = std::strlen(needle), tl = std::strlen(text);
  if (nl == 0 || nl > tl) return -1;
  // n below 1 means the first occurrence. A match is tested at every offset, so occurrences may
  // overlap.
  if (n < 1) n = 1;
  for (size_t i = 0; i + nl <= tl; ++i)
    if (std::memcmp(text + i, needle, nl) == 0 && --n == 0) return int(i);
  return -1;
}

// A text of blanks only stays as it is.
void trim_spaces(char* text) {
  size_t length = std::strlen(text), start = 0;
  while (start < length && text[start] == ' ') ++start;
  // An empty or all-blank text returns unchanged.
  if (start == length) return;
  while (length > start && text[length - 1] == ' ') --length;
  // memmove is needed because the source and destination overlap.
  std::memmove(text, text + start, length - start);
  text[length - start] = 0;
}

}  // namespace textui
