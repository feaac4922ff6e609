// Language texts that are printed as formats go through this formatter: it
// knows only the conversions the texts need (%s, %i, %d, %c, %X and %%), each
// taking the next argument of its kind; anything else, and a conversion with
// no argument of its kind left, is printed as written. A text of the library
// file can therefore never read memory it was not given.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

namespace textui {

struct FormatArg {
  enum Kind { TEXT, NUMBER } kind;
  const char* text = nullptr;
  int64_t number = 0;
  FormatArg(const char* s) : kind(TEXT), text(s ? s : "") {}  // NOLINT: reads like printf's arguments
  FormatArg(int32_t v) : kind(NUMBER), number(v) {}           // NOLINT
  FormatArg(uint32_t v) : kind(NUMBER), number(v) {}          // NOLINT
  FormatArg(int64_t v) : kind(NUMBER), number(v) {}           // NOLINT
};

std::string format_text(const char* format, std::initializer_list<FormatArg> args = {});
// format_text, then printed on the console.
void print_text(const char* format, std::initializer_list<FormatArg> args = {});

}  // namespace textui
