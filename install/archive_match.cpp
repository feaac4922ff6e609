/*
 * Compares a name with a wildcard pattern in one left-to-right pass, after upper-casing both. A
 * "*" or "+" is only counted as pending; the next literal or set is then taken at its first
 * occurrence in the name and the count cleared, with no return to try a later one.
 * archive_check_pattern works on its own and rejects unclosed sets and dangling escapes before
 * archive_queue_extract stores a pattern.
 */
#include "install/archive_match.h"

#include <cstring>
#include <string>

namespace install {

namespace {

char up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string upper(const char* s) {
  std::string r(s);
  for (char& c : r) c = up(c);
  return r;
}

// Parses the set starting at pattern[p] == '['; on return p is past its ']'.
// Tells whether `c` is in it.
bool in_set(const std::string& pat, size_t& p, char c) {
  // A range needs a character after the "-" other than "]", so "[A-]" holds "A" and "-". Bytes
  // compare unsigned, and a "\" takes the next character literally at either end of a range.
  ++p;
  bool negate = false;
  if (p < pat.size() && (pat[p] == '!' || pat[p] == '^')) {
    negate = true;
    ++p;
  }
  bool found = false;
  while (p < pat.size() && pat[p] != ']') {
    char lo = pat[p];
    if (lo == '\\' && p + 1 < pat.size()) lo = pat[++p];
    char hi = lo;
    if (p + 2 < pat.size() && pat[p + 1] == '-' && pat[p + 2] != ']') {
      p += 2;
      hi = pat[p];
      if (hi == '\\' && p + 1 < pat.size()) hi = pat[++p];
    }
    if (uint8_t(c) >= uint8_t(lo) && uint8_t(c) <= uint8_t(hi)) found = true;
    ++p;
  }
  if (p < pat.size()) ++p;  // the ']'
  return found != negate;
}

}  // namespace

int archive_check_pattern(const char* pattern) {
  if (!pattern) return 0;
  size_t n = std::strlen(pattern);
  for (size_t i = 0; i < n; ++i) {
    if (pattern[i] == '\\' && i + 1 == n) return 0;  // a lone "\" at the end
    if (pattern[i] != '[') continue;
    ++i;
    if (i < n && (pattern[i] == '!' || pattern[i] == '^')) ++i;
    bool closed = false;
    for (; i < n; ++i) {
      if (pattern[i] == ']') {
        closed = true;
        break;
      }
      if (pattern[i] == '\\') {
        if (i + 1 >= n) return 0;
        ++i;
      } else if (i + 1 < n && pattern[i + 1] == '-') {
        if (i + 2 >= n || pattern[i + 2] == ']') return 0;  // "x-" without an end
        i += 2;
        if (pattern[i] == '\\') {
          if (i + 1 >= n) return 0;
          ++i;
        }
      }
    }
    if (!closed) return 0;
  }
  return 1;
}

// "*.TXT" fails against "A.B.TXT": the star takes only "A", the dot meets the first dot, and "T"
// then fails on "B".
int archive_match_name(const char* name_in, const char* pattern_in) {
  std::string name = upper(name_in ? name_in : "");
  std::string pat = upper(pattern_in ? pattern_in : "");
  if (pat == "*.*") pat.resize(1);  // "*": every name, with a dot or without
  size_t p = 0, n = 0;
  int stars = 0;
  bool failed = false;
  while (p < pat.size() && n < name.size() && !failed) {
    char c = pat[p];
    if (c == '*') {
      ++stars;
      ++p;
    } else if (c == '+') {
      ++n;
      ++stars;
      ++p;
    } else if (c == '?') {
      ++n;
      if (stars > 0) --stars;
      ++p;
    } else if (c == '[') {
      if (stars > 0) {
        // The first name character in the set; it stays for the next element.
        size_t set_start = p;
        size_t q = n;
        for (; q < name.size(); ++q) {
          p = set_start;
          if (in_set(pat, p, name[q])) break;
        }
        if (q == name.size()) {
          failed = true;
        } else {
          n = q;
          stars = 0;
        }
      } else {
        if (in_set(pat, p, name[n])) ++n;
        else failed = true;
      }
    } else {
      if (stars > 0) {
        size_t q = name.find(c, n);
        if (q == std::string::npos) {
          failed = true;
        } else {
          n = q + 1;
          stars = 0;
        }
      } else if (name[n] == c) {
        ++n;
      } else {
        failed = true;
      }
      ++p;
    }
  }
  if (failed) return 0;
  // A pending star takes the rest of the name, and trailing stars match nothing, so "A*" matches
  // "A".
  if (stars > 0) n = name.size();
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size() && n == name.size() ? 1 : 0;
}

}  // namespace install
