// Patterns, stored-name checks and output filters: tables of cases.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "install/archive_files.h"
#include "install/archive_match.h"
#include "install/archive_names.h"
#include "install/archive_reader.h"
#include "install/output_filters.h"

using namespace install;

// archive_match_name takes the name first and the pattern second, the reverse of the table. The
// cases show case-blind matching, "[!" and "[^" both negating a class, "+" needing at least one
// character, and "\\]" putting a literal bracket in a class.
TEST(ArchivePatterns, NamesMatchWithoutBacktracking) {
  struct Case {
    const char* pattern;
    const char* name;
    int match;
  } cases[] = {
      {"*.*", "README", 1},         {"*.*", "A.B.TXT", 1},       {"*.TXT", "A.TXT", 1},
      {"*.TXT", "A.B.TXT", 0},      {"[!A-F]*", "GAME", 1},      {"[!A-F]*", "BASE", 0},
      {"[A-F]*", "BASE", 1},        {"[^A-F]*", "GAME", 1},      {"?AME", "GAME", 1},
      {"?AME", "AME", 0},           {"+.EXE", "A.EXE", 1},       {"+.EXE", ".EXE", 0},
      {"*", "", 1},                 {"", "", 1},                 {"VANTLE.EXE", "vantle.exe", 1},
      {"vantle.*", "VANTLE.EXE", 1}, {"VANTLE.EXE", "VANTLE.EX", 0}, {"L?.DAT", "L1.DAT", 1},
      {"*1.DAT", "L1.DAT", 1},      {"*.D", "L1.DAT", 0},        {"[\\]]X", "]X", 1},
      {"A*", "B", 0},               {"*Z", "ABC", 0},            {"**", "ABC", 1},
      {"*?", "A", 1},               {"*?", "AB", 0},  // "?" takes one and cancels the star
  };
  for (auto& c : cases)
    EXPECT_EQ(archive_match_name(c.name, c.pattern), c.match) << c.pattern << " on " << c.name;
}

// archive_check_pattern returns 1 for a well-formed pattern and 0 for an unclosed class, a range
// with no upper end, or a trailing backslash. A null pointer also gives 0.
TEST(ArchivePatterns, MalformedPatternsAreRefused) {
  struct Case {
    const char* pattern;
    int ok;
  } cases[] = {
      {"*.*", 1}, {"[A-Z]*", 1}, {"[!AB]", 1}, {"[\\]]", 1}, {"DIR\\*.*", 1},
      {"[A-Z", 0}, {"[A-]", 0},  {"[\\", 0},   {"ABC\\", 0}, {"[A-\\", 0},
  };
  for (auto& c : cases) EXPECT_EQ(archive_check_pattern(c.pattern), c.ok) << c.pattern;
  EXPECT_EQ(archive_check_pattern(nullptr), 0);
}

// Both calls turn '/' into '\\' in place. Host type 0 upper-cases the name and host type 3 leaves
// its case alone.
TEST(ArchiveNames, ConversionUpperCasesUnlessTheHostKeepsCase) {
  char a[] = "data/levels/l1.dat";
  archive_convert_name(a, 0);
  EXPECT_STREQ(a, "DATA\\LEVELS\\L1.DAT");
  char b[] = "data/levels/l1.dat";
  archive_convert_name(b, 3);
  EXPECT_STREQ(b, "data\\levels\\l1.dat");
}

// Only relative names made of real components pass. Refused are parent references, drive letters,
// a leading separator, an empty component, "." or all-dot components, device names with or without
// extension, wildcard, reserved and control characters, and the empty name. "NULL.DAT" and "X."
// pass.
TEST(ArchiveNames, NamesThatWouldLeaveTheTargetAreUnsafe) {
  struct Case {
    const char* name;
    int safe;
  } cases[] = {
      {"VANTLE.EXE", 1},      {"DATA\\LEVELS\\L1.DAT", 1}, {"SOUND\\WAV.CFG", 1},  {"A.B.C", 1},
      {"..\\X", 0},           {"DATA\\..\\..\\X", 0},     {"C:\\X", 0},          {"C:X", 0},
      {"\\X", 0},             {"/X", 0},                   {"DATA\\\\X", 0},      {"DATA\\", 0},
      {".\\X", 0},            {"NUL", 0},                  {"CON.TXT", 0},        {"DATA\\LPT1.DAT", 0},
      {"COM3", 0},            {"A*B", 0},                  {"A?B", 0},            {"A|B", 0},
      {"A<B", 0},             {"A\"B", 0},                 {"A\x01" "B", 0},      {"", 0},
      {"CONFIG.SYS", 1},      {"NULL.DAT", 1},             {"...", 0},            {"DATA\\....\\X", 0},
      {"...\\X", 0},          {"X.", 1},
  };
  for (auto& c : cases) EXPECT_EQ(archive_name_is_safe(c.name), c.safe) << c.name;
}

// A device name is a device in any folder, with any extension, in either
// case; a name that only starts like one is a file.
TEST(ArchiveNames, DeviceNamesAreUnsafeWhereverAndHoweverWritten) {
  // Each device is tried four ways: bare, with an extension, lower-cased inside a folder, and as a
  // folder itself. All four must be refused.
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3",
                             "CLOCK$", "MVPROAS"}) {
    std::string lower = device;
    for (char& c : lower) c = char(std::tolower(uint8_t(c)));
    for (const std::string& name : {std::string(device), std::string(device) + ".DAT", "DATA\\" + lower,
                                    std::string(device) + "\\X.DAT"})
      EXPECT_EQ(archive_name_is_safe(name.c_str()), 0) << name;
  }
  // Near misses: numbers past the device range, the name without its digit or '$', extra
  // characters, or a prefix. Each is an ordinary file name.
  for (const char* file : {"COM5", "LPT4", "COM", "CLOCK", "CLOCK$$", "AUXI.DAT", "PRN1", "NULL", "XCON"})
    EXPECT_EQ(archive_name_is_safe(file), 1) << file;
}

// file_name_part points past the last backslash or drive colon. directory_part copies up to and
// including that separator into the sized buffer, and gives "" when there is none. has_extension
// needs a non-empty base and a non-empty extension.
TEST(ArchivePaths, PartsOfPaths) {
  EXPECT_STREQ(file_name_part("C:\\VANTLE\\DATA\\L1.DAT"), "L1.DAT");
  EXPECT_STREQ(file_name_part("C:L1.DAT"), "L1.DAT");
  EXPECT_STREQ(file_name_part("L1.DAT"), "L1.DAT");
  char d[64];
  directory_part("C:\\VANTLE\\DATA\\L1.DAT", d, sizeof d);
  EXPECT_STREQ(d, "C:\\VANTLE\\DATA\\");
  directory_part("L1.DAT", d, sizeof d);
  EXPECT_STREQ(d, "");
  struct Case {
    const char* name;
    int ext;
  } cases[] = {{"FULL.VNT", 1}, {"FULL", 0}, {".VNT", 0}, {"A..B", 0}, {"DIR\\.X", 0}, {"C:\\DIR\\FULL.VNT", 1}};
  for (auto& c : cases) EXPECT_EQ(has_extension(c.name), c.ext) << c.name;
}

// A DOS date packs year-1980 from bit 9, the month in bits 5-8 and the day in bits 0-4. A DOS time
// packs the hour from bit 11, the minute in bits 5-10 and seconds/2 in bits 0-4. So 23:59:59 reads
// back as 58 seconds, and unix time 0 comes out as 1980-01-01, where DOS dates begin.
TEST(ArchivePaths, UnixTimesBecomeDosTimesInUtc) {
  struct Case {
    uint32_t unix_time;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {812548800, 1995, 10, 1, 12, 0, 0},
      {315532800, 1980, 1, 1, 0, 0, 0},
      {0, 1980, 1, 1, 0, 0, 0},  // before DOS dates begin
      {951782400 + 86399, 2000, 2, 29, 23, 59, 58},
      {4102444800u, 2100, 1, 1, 0, 0, 0},
  };
  for (auto& c : cases) {
    uint16_t date = 0, time = 0;
    unix_to_dos_time(c.unix_time, &date, &time);
    EXPECT_EQ((date >> 9) + 1980, c.year) << c.unix_time;
    EXPECT_EQ((date >> 5) & 15, c.month) << c.unix_time;
    EXPECT_EQ(date & 31, c.day) << c.unix_time;
    EXPECT_EQ(time >> 11, c.hour) << c.unix_time;
    EXPECT_EQ((time >> 5) & 63, c.minute) << c.unix_time;
    EXPECT_EQ((time & 31) * 2, c.second) << c.unix_time;
  }
}

TEST(OutputFilters, LineEndsAndEbcdic) {
  const uint8_t text[] = {'a', '\n', 'b', '\n', '\n'};
  uint8_t out[16];
  // Each '\n' gains a '\r' before it, so the 5 input bytes become 8. Output is at most twice the
  // input, which fits in the 16-byte buffer.
  int32_t n = archive_filter_bytes(OUTPUT_FILTER_LINE_ENDS, text, 5, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(n)), "a\r\nb\r\n\r\n");
  const uint8_t ebcdic[] = {0xC1, 0x4A, 0x81, 0xF0, 0x40, 0x25};
  n = archive_filter_bytes(OUTPUT_FILTER_EBCDIC, ebcdic, 6, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(n)), "A[a0 \n");
  // The table is a permutation: every byte comes out of exactly one.
  bool seen[256] = {};
  // Each output byte is marked as seen. If all 256 are marked, the 256-entry table maps onto every
  // byte value exactly once.
  for (int b = 0; b < 256; ++b) seen[ebcdic_to_ascii[b]] = true;
  for (int b = 0; b < 256; ++b) EXPECT_TRUE(seen[b]) << b;
}
