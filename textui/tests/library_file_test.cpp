#include <cstdio>
#include <string>
#include <vector>

#include "textui/tests/textui_fixture.h"
#include "tools/formats/lid_writer.h"

namespace textui::testing {
namespace {

TEST(LibraryRotation, EveryByteRoundTripsAndMatchesTheStoredExamples) {
  for (int p = 0; p < 256; ++p) {
    uint8_t s = library_rotate_byte(uint8_t(p));
    EXPECT_EQ(library_unrotate_byte(s), p);
    EXPECT_EQ(s, tools::lid_rotate(uint8_t(p)));
  }
  EXPECT_EQ(library_rotate_byte(0x01), 0x02);
  EXPECT_EQ(library_rotate_byte(0x80), 0x01);
  EXPECT_EQ(library_rotate_byte(0xFF), 0xFF);
  EXPECT_EQ(library_rotate_byte(0x00), 0x00);
}

class LibraryFileTest : public TextUiTest {
 protected:
  std::vector<tools::LidMember> members = {{"SETUP.EN", "english text\n"},
                                           {"KEYBOARD.EN", std::string("\x00\x80\xFF\x01", 4)},
                                           {"lower.ge", "never found"}};
  void write(const tools::LidOptions& o = {}) { put_file(c + "/SETUP.LID", tools::build_lid(members, o)); }
  std::string read_member(const char* name) {
    EXPECT_EQ(library_find_member(name), 1) << name;
    std::string s(size_t(library_member_size()), '\0');
    library_read(s.data(), uint32_t(s.size()));
    return s;
  }
};

TEST_F(LibraryFileTest, OpenReturnsTheHeadersOffsetAndMembersAreFoundByNameInAnyOrder) {
  write();
  EXPECT_EQ(library_open("SETUP.LID"), 42 * 5);
  EXPECT_TRUE(library_is_open);
  EXPECT_EQ(read_member("KEYBOARD.EN"), std::string("\x00\x80\xFF\x01", 4));
  EXPECT_EQ(read_member("setup.en"), "english text\n");
  EXPECT_EQ(library_member_size(), 13);
  // The reader never checks a member's size: the next byte is the next member's first.
  EXPECT_EQ(library_read_byte(), 0u);
}

TEST_F(LibraryFileTest, LookupIsExactAgainstTheUpperCasedQuery) {
  write();
  ASSERT_GE(library_open("SETUP.LID"), 0);
  const char* query = "setup.en";
  EXPECT_EQ(library_find_member(query), 1);
  EXPECT_STREQ(query, "setup.en");  // the caller's text is not changed
  EXPECT_EQ(library_find_member("lower.ge"), 0);  // stored in lower case: never found
  EXPECT_EQ(library_find_member("SETUP"), 0);
  EXPECT_EQ(library_find_member("SETUP.EN.LONGER.THAN.AN.ENTRY"), 0);
  EXPECT_EQ(library_find_member(""), 0);
}

TEST_F(LibraryFileTest, ADirectoryWithoutItsEndEntryEndsAtTheEndOfTheFile) {
  tools::LidOptions o;
  o.end_entry = false;
  write(o);
  ASSERT_GE(library_open("SETUP.LID"), 0);
  EXPECT_EQ(library_find_member("SETUP.EN"), 1);
  EXPECT_EQ(library_find_member("SETUP.FR"), 0);
}

// The members' data follow the directory, below 0x8000 (where the header says
// they begin): a directory is read no further than that, so a file of
// endless entries without an end entry costs no more.
TEST_F(LibraryFileTest, TheDirectoryIsReadNoFurtherThanThirtyTwoKilobytes) {
  members.clear();
  char name[16];
  for (int i = 0; i < 800; ++i) {
    std::snprintf(name, sizeof name, "M%03d.EN", i);
    members.push_back({name, "x"});
  }
  tools::LidOptions o;
  o.end_entry = false;
  o.header_offset = 0x100;  // a directory this long puts its data past 0x8000, which no header can say
  write(o);
  ASSERT_GE(library_open("SETUP.LID"), 0);
  // Entry k (from 1) lies at 42 k: the last whole one below 0x8000 is the 779th.
  EXPECT_EQ(library_find_member("M778.EN"), 1);
  EXPECT_EQ(library_find_member("M779.EN"), 0);
  EXPECT_EQ(library_find_member("M799.EN"), 0);
}

TEST_F(LibraryFileTest, HeaderOffsetsFromHalfTheRangeUpReadAsFailure) {
  struct Case {
    int64_t offset;
    int16_t result;
  } cases[] = {{0, 0}, {0x7FFF, 0x7FFF}, {0x8000, -32768}, {0x1FFFF, -1}, {0x12345, 0x2345}};
  for (const Case& k : cases) {
    tools::LidOptions o;
    o.header_offset = k.offset;
    write(o);
    EXPECT_EQ(library_open("SETUP.LID"), k.result) << k.offset;
    library_close();
  }
}

TEST_F(LibraryFileTest, MissingFileGivesMinusOneAndReadOnlyModeOpensAReadOnlyFile) {
  EXPECT_EQ(library_open("SETUP.LID"), -1);
  EXPECT_FALSE(library_is_open);
  write();
  ASSERT_EQ(chmod((c + "/SETUP.LID").c_str(), 0444), 0);
  EXPECT_EQ(library_open("SETUP.LID"), -1);  // setup opens for update
  library_set_open_mode("rb");
  EXPECT_EQ(library_open("SETUP.LID"), 42 * 5);  // install reads only
}

TEST_F(LibraryFileTest, FaultsEndWithTheLibrarysOwnMessages) {
  auto fatal_of = [](auto&& fn) -> std::string {
    try {
      fn();
    } catch (const Fatal& f) {
      return f.message;
    }
    return "<none>";
  };
  tools::LidOptions o;
  o.truncate_member = "SETUP.EN";
  write(o);
  EXPECT_EQ(fatal_of([] { library_find_member("SETUP.EN"); }), "Lib not opened");
  ASSERT_GE(library_open("SETUP.LID"), 0);
  EXPECT_EQ(fatal_of([] { library_open("SETUP.LID"); }), "Cannot open library");
  ASSERT_EQ(library_find_member("SETUP.EN"), 1);
  char buffer[64];
  EXPECT_EQ(fatal_of([&] { library_read(buffer, 0); }), "<none>");
  EXPECT_EQ(fatal_of([&] { library_read(buffer, uint32_t(library_member_size())); }), "Error reading from library");
}

TEST_F(LibraryFileTest, AFileTooShortForItsHeaderIsAReadError) {
  put_file(c + "/SETUP.LID", "short");
  try {
    library_open("SETUP.LID");
    FAIL() << "no fatal error";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.message, "Error reading from library");
  }
}

}  // namespace
}  // namespace textui::testing
