/*
 * Tests the lookups that turn script key names, typed characters on a US layout and host USB scan
 * codes into set-one codes with an extended flag, plus, for characters, whether Shift is needed.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/host/key_names.h"

namespace pc {
namespace {

// The stream splits the list on whitespace and every word must name a key; a near-miss spelling
// and the empty string must give none.
TEST(KeyNames, EveryNameTheScriptDocumentsIsAKey) {
  std::istringstream names(
      "Escape Return Space Tab Backspace Up Down Left Right F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 "
      "LeftShift RightShift LeftCtrl LeftAlt Insert Delete Home End PageUp PageDown a z 0 9");
  std::string n;
  while (names >> n) EXPECT_TRUE(key_by_name(n).has_value()) << n;
  EXPECT_FALSE(key_by_name("Escap").has_value());
  EXPECT_FALSE(key_by_name("").has_value());
}

// Lookup ignores case ("escape", "Z"), and one code can belong to two keys told apart only by the
// extended flag: Up and KP8 both give 0x48, only Up extended.
TEST(KeyNames, NamesGiveTheirSetOneCodes) {
  struct Case {
    const char* name;
    uint8_t code;
    bool extended;
  } cases[] = {{"escape", 0x01, false}, {"Up", 0x48, true},    {"KP8", 0x48, false}, {"RightCtrl", 0x1D, true},
               {"a", 0x1E, false},      {"Z", 0x2C, false},    {"0", 0x0B, false},   {"F11", 0x57, false},
               {"KPEnter", 0x1C, true}, {"Delete", 0x53, true}};
  for (const Case& c : cases) {
    auto k = key_by_name(c.name);
    ASSERT_TRUE(k.has_value()) << c.name;
    EXPECT_EQ(k->code, c.code) << c.name;
    EXPECT_EQ(k->extended, c.extended) << c.name;
  }
}

// The key code is the same with and without Shift, so 'a' and 'A' differ only in the shift flag.
TEST(KeyNames, TypedCharactersUseShiftWhereTheUsLayoutNeedsIt) {
  auto check = [](char ch, uint8_t code, bool shift) {
    auto t = key_for_char(ch);
    ASSERT_TRUE(t.has_value()) << ch;
    EXPECT_EQ(t->key.code, code) << ch;
    EXPECT_EQ(t->shift, shift) << ch;
  };
  check('a', 0x1E, false);
  check('A', 0x1E, true);
  check(':', 0x27, true);
  check('\\', 0x2B, false);
  check('"', 0x28, true);
  check(' ', 0x39, false);
  // A byte above 0x7F has no key on this layout.
  EXPECT_FALSE(key_for_char('\x80').has_value());
}

TEST(KeyNames, HostScanCodesFollowTheUsbUsageTable) {
  EXPECT_EQ(key_for_host_scancode(4)->code, 0x1E);    // A
  EXPECT_EQ(key_for_host_scancode(39)->code, 0x0B);   // 0
  EXPECT_EQ(key_for_host_scancode(41)->code, 0x01);   // Escape
  // As with the names, Up and keypad 8 are kept apart only by the extended flag.
  EXPECT_TRUE(key_for_host_scancode(82)->extended);   // Up
  EXPECT_FALSE(key_for_host_scancode(96)->extended);  // keypad 8
  EXPECT_EQ(key_for_host_scancode(230)->code, 0x38);  // right Alt
  EXPECT_TRUE(key_for_host_scancode(230)->extended);
  EXPECT_FALSE(key_for_host_scancode(227).has_value());  // the Windows key: none on this PC
}

}  // namespace
}  // namespace pc
