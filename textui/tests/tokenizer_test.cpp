/*
 * Tests next_token with the settings used for key-name lines, along with trim, compare_names,
 * trim_spaces, find_substring and to_upper_string. key_tokens copies a line into key_line and
 * calls next_token repeatedly until it returns a negative value. It passes blanks as separators,
 * square brackets as break characters, three quote characters and backslash as the escape.
 * position carries across calls, so each call resumes after the previous token, and every token is
 * trimmed before it is kept.
 */
#include <string>
#include <vector>

#include "textui/tests/textui_fixture.h"

namespace textui::testing {
namespace {

// The tokens of a key-name line, as next_key_token gives them.
std::vector<std::string> key_tokens(const std::string& line) {
  copy_text(key_line, sizeof key_line, line.c_str());
  std::vector<std::string> out;
  int position = 0;
  // At most ten tokens are read, so a tokenizer that never reports the end still lets the test
  // finish.
  for (int guard = 0; guard < 10; ++guard) {
    char break_char = 0;
    int quoted = 0;
    char token[KEY_TOKEN_BUFFER] = {};
    // Mode 0 leaves letter case alone, and a negative result means no token is left.
    if (next_token(0, token, sizeof token, key_line, " \t\n\r", "[]", "`'\"", '\\', &break_char, &position, &quoted) < 0)
      break;
    trim(token);
    out.push_back(token);
  }
  return out;
}

TEST(Tokenizer, SplitsKeyNameLinesWithQuotesEscapesAndBreaks) {
  struct Case {
    const char* line;
    std::vector<std::string> tokens;
  } cases[] = {
      {"48 Up", {"48", "Up"}},
      {"  2A   \"Left Shift\"  ", {"2A", "Left Shift"}},
      {"2A 'it''s'", {"2A", "it", "s"}},              // a quote after a token ends it
      {"2A `a \"b\" c`", {"2A", "a \"b\" c"}},        // other quote characters inside are kept
      {"Q", {"Q"}},
      {"x a\\ b", {"x", "a b"}},                      // an escaped blank stays in the token
      {"x \\\"q", {"x", "\"q"}},                      // an escape before a token starts it
      {"x ab\\", {"x", "ab\\"}},                      // an escape at the end is kept
      {"x [y] z", {"x", "y", "z"}},                   // break characters end tokens
      {"x \"[y]\"", {"x", "[y]"}},                    // inside quotes they are text
      {"a\tb\rc", {"a", "b", "c"}},
      {"", {}},
  };
  // The empty line gives no tokens, because the first call already returns a negative value.
  for (const Case& k : cases) EXPECT_EQ(key_tokens(k.line), k.tokens) << k.line;
}

TEST(Tokenizer, CaseModesChangeLettersOutsideQuotesOnly) {
  struct Case {
    int mode;
    const char* expected;
  } cases[] = {{0, "aB\"cD\""}, {1, "AB"}, {2, "ab"}, {3, "aB"}};
  for (const Case& k : cases) {
    char token[32] = {};
    char break_char = 0;
    int position = 0, quoted = 0;
    next_token(k.mode, token, sizeof token, "aB", " ", "", "\"", '\\', &break_char, &position, &quoted);
    if (k.mode == 0) {
      EXPECT_STREQ(token, "aB");
      position = 0;
      // A quoted token keeps its letters even in mode 1, and quoted reports that it was quoted.
      next_token(1, token, sizeof token, "\"cD\"", " ", "", "\"", '\\', &break_char, &position, &quoted);
      EXPECT_STREQ(token, "cD");  // quoted: left as it is
      EXPECT_EQ(quoted, 1);
    } else {
      EXPECT_STREQ(token, k.expected) << k.mode;
    }
  }
}

TEST(Tokenizer, TokensAreCutToTheirBuffer) {
  char token[6] = {};
  char break_char = 0;
  int position = 0, quoted = 0;
  // The six-byte buffer holds five characters. The rest of the long token is skipped, and 0 is
  // returned.
  EXPECT_EQ(next_token(0, token, sizeof token, "abcdefgh next", " ", "", "", '\\', &break_char, &position, &quoted), 0);
  EXPECT_STREQ(token, "abcde");
  // Index 9 is the "n" after the blank that follows the eight letters.
  EXPECT_EQ(position, 9);  // on the next token
}

TEST(TextRoutines, TrimCompareNamesAndTrimSpaces) {
  struct Trim {
    const char* in;
    const char* out;
  } trims[] = {{" ", ""}, {"  a  ", "a"}, {"\t\r\nab c\x01", "ab c"}, {"", ""}, {"\x82t\xE9 ", "\x82t\xE9"}};
  for (const Trim& t : trims) {
    char s[32];
    copy_text(s, sizeof s, t.in);
    trim(s);
    EXPECT_STREQ(s, t.out) << t.in;
  }
  // compare_names ignores letter case and surrounding whitespace, but not extra characters such as
  // the "1".
  EXPECT_EQ(compare_names("  instr_12 ", "INSTR_12"), 0);
  EXPECT_EQ(compare_names("END\r", "end"), 0);
  EXPECT_NE(compare_names("END1", "END"), 0);
  EXPECT_EQ(compare_names(" \t", ""), 0);

  struct Spaces {
    const char* in;
    const char* out;
  } spaces[] = {{"  ab c  ", "ab c"}, {"   ", "   "}, {"\tx ", "\tx"}};
  for (const Spaces& t : spaces) {
    char s[32];
    copy_text(s, sizeof s, t.in);
    trim_spaces(s);
    EXPECT_STREQ(s, t.out) << t.in;
  }
}

TEST(TextRoutines, FindSubstringCountsOverlappingOccurrences) {
  struct Case {
    const char* needle;
    const char* text;
    int n;
    int result;
  } cases[] = {{"aa", "aaa", 2, 1}, {"aa", "aaa", 0, 0}, {"aa", "aaa", 3, -1}, {"", "abc", 1, -1},
               {"abcd", "abc", 1, -1}, {"c", "abcabc", 2, 5}, {nullptr, "abc", 1, -1}, {"a", nullptr, 1, -1}};
  for (const Case& k : cases) EXPECT_EQ(find_substring(k.needle, k.text, k.n), k.result);
  char s[] = "Mixed Case 1";
  // Only ASCII letters change; the blanks and the digit stay.
  to_upper_string(s);
  EXPECT_STREQ(s, "MIXED CASE 1");
}

}  // namespace
}  // namespace textui::testing
