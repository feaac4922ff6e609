/*
 * Checks that format_text gives %s, %i, %d, %c, %X and %% their arguments in order. An unknown
 * conversion, a missing argument or an argument of the wrong kind leaves the conversion as
 * written. A null string argument prints nothing, and a null format gives the empty string.
 */
#include <gtest/gtest.h>

#include "textui/text_format.h"

namespace textui {
namespace {

TEST(TextFormat, KnownConversionsTakeTheirArgumentsAndEverythingElseIsPrintedAsWritten) {
  struct Case {
    const char* format;
    std::string (*run)(const char*);
    const char* expected;
  } cases[] = {
      {"Error: %s\n", [](const char* f) { return format_text(f, {"disk"}); }, "Error: disk\n"},
      {"%i,%d,%c,%X,%%", [](const char* f) { return format_text(f, {-5, 7, 65, 0x2A0}); }, "-5,7,A,2A0,%"},
      {"%X", [](const char* f) { return format_text(f, {int32_t(-1)}); }, "FFFFFFFF"},
      {"%s %s", [](const char* f) { return format_text(f, {"one"}); }, "one %s"},    // no argument left
      {"%n%p%x%5s", [](const char* f) { return format_text(f, {"a"}); }, "%n%p%x%5s"},  // unknown
      {"%d", [](const char* f) { return format_text(f, {"text"}); }, "%d"},          // wrong kind
      {"%s", [](const char* f) { return format_text(f, {42}); }, "%s"},
      {"100%", [](const char* f) { return format_text(f); }, "100%"},
      {"plain", [](const char* f) { return format_text(f, {"unused"}); }, "plain"},
      {"%s", [](const char* f) { return format_text(f, {static_cast<const char*>(nullptr)}); }, ""},
  };
  for (const Case& k : cases) EXPECT_EQ(k.run(k.format), k.expected) << k.format;
  EXPECT_EQ(format_text(nullptr), "");
}

}  // namespace
}  // namespace textui
