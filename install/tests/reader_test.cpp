// The archive reader on the virtual PC: sets written by our writer, extracted
// through DOS into drive C:, checked on the host folder behind it.
#include <gtest/gtest.h>

#include "install/crc32.h"
#include "install/tests/reader_fixture.h"
#include "install/tests/sample_data.h"
#include "platform/kits/crt.h"

using namespace install;
using namespace install_test;

// Each name is a kind letter, the size, and S or C for method 1 or 2, giving 36 distinct names
// under "files/". With the default host type the names come back upper-cased, so "files/T0S.DAT"
// lands at VANTLE/FILES/T0S.DAT. One ENTRY_DONE per entry is expected.
TEST_F(ReaderTest, EverySizeKindAndMethodComesBackIdentical) {
  std::vector<tools::VntEntry> entries;
  for (size_t size : {0u, 1u, 4095u, 4096u, 4097u, 100000u}) {
    for (DataKind kind : {DataKind::Text, DataKind::Random, DataKind::Runs}) {
      for (uint8_t method : {uint8_t(1), uint8_t(2)}) {
        std::string name = std::string(1, "TRN"[int(kind)]) + std::to_string(size) + (method == 1 ? "S" : "C") + ".DAT";
        entries.push_back(entry("files/" + name, make_data(kind, size, uint32_t(size) + 7), method));
      }
    }
  }
  ASSERT_EQ(extract(one_volume(entries)), 0);
  for (auto& e : entries) {
    std::string up = e.name;
    for (char& c : up) c = char(std::toupper(uint8_t(c)));
    EXPECT_EQ(get_bytes(host("VANTLE/" + up)), e.data) << e.name;
  }
  EXPECT_TRUE(temp_files().empty());
  EXPECT_EQ(values_of(ARCHIVE_MSG_ENTRY_DONE).size(), entries.size());
}

TEST_F(ReaderTest, StoredPathsBecomeDirectoriesOfTheTarget) {
  // Host types 0 and 3 both end at the same upper-case host path. VANTLE is removed after each
  // round so the second round makes the folders again.
  for (uint8_t host_type : {uint8_t(0), uint8_t(3)}) {
    auto e = entry("data/levels/l1.dat", make_data(DataKind::Mixed, 9500));
    e.host_type = host_type;
    ASSERT_EQ(extract(one_volume({e})), 0);
    EXPECT_EQ(get_bytes(host("VANTLE/DATA/LEVELS/L1.DAT")), e.data);
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(saw(ARCHIVE_MSG_ENTRY_START));
    for (auto& m : messages)
      if (m.code == ARCHIVE_MSG_ENTRY_START) {
        EXPECT_EQ(m.name, "C:\\VANTLE\\DATA\\LEVELS\\L1.DAT");
      }
    fs::remove_all(host("VANTLE"));
  }
}

TEST_F(ReaderTest, ModeAndTimeAreRestored) {
  auto rw = entry("WRITABLE.TXT", bytes_of("hello"));
  auto ro = entry("READONLY.TXT", bytes_of("fixed"));
  ro.mode = tools::VNT_MODE_READ_ONLY;
  // 812548801 has an odd second. The expected stamp comes from unix_to_dos_time, so the check
  // compares against the same 2-second truncation and only passes if the reader stores it that
  // way.
  ro.time = 812548801;  // odd seconds: DOS keeps even ones
  ASSERT_EQ(extract(one_volume({rw, ro})), 0);
  unsigned attr = 0;
  ASSERT_EQ(crt::_dos_getfileattr("C:\\VANTLE\\READONLY.TXT", &attr), 0u);
  EXPECT_TRUE(attr & crt::_A_RDONLY);
  ASSERT_EQ(crt::_dos_getfileattr("C:\\VANTLE\\WRITABLE.TXT", &attr), 0u);
  EXPECT_FALSE(attr & crt::_A_RDONLY);
  for (auto* e : {&rw, &ro}) {
    int h = -1;
    ASSERT_EQ(crt::_dos_open(("C:\\VANTLE\\" + e->name).c_str(), 0, &h), 0u);
    unsigned date = 0, time = 0;
    crt::_dos_getftime(h, &date, &time);
    crt::_dos_close(h);
    uint16_t want_date = 0, want_time = 0;
    unix_to_dos_time(e->time, &want_date, &want_time);
    EXPECT_EQ(date, want_date) << e->name;
    EXPECT_EQ(time, want_time) << e->name;
  }
}

TEST_F(ReaderTest, ZeroLengthEntriesBecomeEmptyFiles) {
  // Both methods are tried with zero bytes. AFTER, which follows them, proves the reader stays in
  // step after entries with no stored data.
  ASSERT_EQ(extract(one_volume({entry("EMPTY1", {}, 1), entry("EMPTY2", {}, 2), entry("AFTER", bytes_of("x"))})), 0);
  EXPECT_TRUE(fs::exists(host("VANTLE/EMPTY1")));
  EXPECT_EQ(fs::file_size(host("VANTLE/EMPTY1")), 0u);
  EXPECT_EQ(fs::file_size(host("VANTLE/EMPTY2")), 0u);
  EXPECT_EQ(get_bytes(host("VANTLE/AFTER")), bytes_of("x"));
}

TEST_F(ReaderTest, AFlippedStoredByteFailsWithTheCrcErrorAndKeepsTheOldFile) {
  for (uint8_t method : {uint8_t(1), uint8_t(2)}) {
    SCOPED_TRACE(int(method));
    auto old = bytes_of("the old file, which must survive");
    put_bytes(host("VANTLE/GAME.DAT"), old);
    auto e = entry("GAME.DAT", make_data(DataKind::Text, 20000), method);
    auto archive = one_volume({e});
    // The set holds a 41-byte fixed header plus the name before the data and 41 bytes after it.
    // Halfway into what lies between is the middle of the stored data, so the flip hits data, not
    // a header.
    size_t data_start = 41 + e.name.size();
    archive[data_start + (archive.size() - data_start - 41) / 2] ^= 0x10;
    EXPECT_EQ(extract(archive), ARCHIVE_ERR_FAILED);
    EXPECT_TRUE(saw(ARCHIVE_ERR_CRC) || saw(ARCHIVE_ERR_BAD_DATA));
    // Method 1 decodes nothing, so the flip can show only as a CRC mismatch. With method 2 it may
    // instead break the code stream and give BAD_DATA.
    if (method == 1) {
      EXPECT_TRUE(saw(ARCHIVE_ERR_CRC));
    }
    EXPECT_TRUE(saw(ARCHIVE_MSG_RUN_END));
    EXPECT_EQ(get_bytes(host("VANTLE/GAME.DAT")), old);
    EXPECT_TRUE(temp_files().empty());
  }
}

TEST_F(ReaderTest, AWrongHeaderCrcFailsTheRunAndReportsTheComputedOne) {
  auto e = entry("A.TXT", bytes_of("payload"), 1);
  e.wrong_crc = true;
  EXPECT_EQ(extract(one_volume({e})), ARCHIVE_ERR_FAILED);
  auto v = values_of(ARCHIVE_ERR_CRC);
  ASSERT_EQ(v.size(), 1u);
  // The CRC message carries the CRC computed from the data, not the wrong one from the header, and
  // exactly one such message is sent.
  EXPECT_EQ(uint32_t(v[0]), crc32_of("payload", 7));
  EXPECT_FALSE(fs::exists(host("VANTLE/A.TXT")));
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(ReaderTest, CraftedNamesWriteNothingOutsideTheTarget) {
  std::vector<tools::VntEntry> entries;
  for (const char* bad : {"../X", "..\\X", "C:\\X", "C:X", "/X", "\\X", "DATA/../../X", "NUL", "CON.TXT", "A*B",
                          "DATA//X", "AUX/X"})
    entries.push_back(entry(bad, bytes_of("evil")));
  entries.push_back(entry("GOOD.TXT", bytes_of("good")));
  put_bytes(host("X"), bytes_of("outside"));
  // Each of the 12 crafted names is refused with one UNSAFE_NAME message and passed by, so the run
  // still returns 0. Only GOOD.TXT is written, and the X already at the root keeps its bytes.
  ASSERT_EQ(extract(one_volume(entries)), 0);
  EXPECT_EQ(all_files(), (std::vector<std::string>{"FULL.VNT", "VANTLE/GOOD.TXT", "X"}));
  EXPECT_EQ(get_bytes(host("X")), bytes_of("outside"));
  EXPECT_EQ(values_of(ARCHIVE_ERR_UNSAFE_NAME).size(), entries.size() - 1);
}

TEST_F(ReaderTest, AnExistingReadOnlyFileIsReportedTwiceAndKept) {
  put_bytes(host("VANTLE/LOCKED.DAT"), bytes_of("locked"));
  fs::permissions(host("VANTLE/LOCKED.DAT"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ASSERT_EQ(extract(one_volume({entry("LOCKED.DAT", bytes_of("new")), entry("NEXT.DAT", bytes_of("n"))})), 0);
  // The locked file is reported twice, with values 0 and then 1. It keeps its content and the run
  // goes on to NEXT.DAT.
  EXPECT_EQ(values_of(ARCHIVE_MSG_READ_ONLY_FILE), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(get_bytes(host("VANTLE/LOCKED.DAT")), bytes_of("locked"));
  EXPECT_EQ(get_bytes(host("VANTLE/NEXT.DAT")), bytes_of("n"));
}

TEST_F(ReaderTest, TheOverwriteRoutineDecidesForWritableFiles) {
  for (int32_t answer : {0, 1}) {
    // The file is rewritten before each round, so both answers start from "mine".
    put_bytes(host("VANTLE/CFG.TXT"), bytes_of("mine"));
    overwrite_answer = answer;
    ASSERT_EQ(extract(one_volume({entry("CFG.TXT", bytes_of("theirs"))})), 0);
    EXPECT_EQ(get_bytes(host("VANTLE/CFG.TXT")), bytes_of(answer ? "theirs" : "mine"));
    EXPECT_TRUE(temp_files().empty());
  }
}

TEST_F(ReaderTest, TextEntriesAreConvertedOnlyWhenAsked) {
  auto unix_text = entry("UNIX.TXT", bytes_of("a\nb\n"));
  unix_text.flags = tools::VNT_FLAG_TEXT;
  unix_text.host_type = 3;
  auto ebcdic = entry("EBCDIC.TXT", {0xC8, 0x85, 0x93, 0x93, 0x96, 0x25}, 1);
  ebcdic.flags = tools::VNT_FLAG_TEXT;
  ebcdic.host_type = 12;
  auto dos_text = entry("DOS.TXT", bytes_of("x\r\n"));
  dos_text.flags = tools::VNT_FLAG_TEXT;
  auto archive = one_volume({unix_text, ebcdic, dos_text});

  // Flags 0x11 extract the text entries byte for byte. 0x19, which differs only in bit 0x08, turns
  // conversion on: host type 3 text gets "\r\n" line ends, host type 12 text goes through the
  // EBCDIC table, and DOS text, already "\r\n", is left alone. The two runs use separate targets
  // so the second never meets files from the first.
  ASSERT_EQ(extract(archive, "C:\\PLAIN\\", "FULL.VNT", 0x11), 0);
  EXPECT_EQ(get_bytes(host("PLAIN/UNIX.TXT")), bytes_of("a\nb\n"));
  EXPECT_FALSE(saw(ARCHIVE_MSG_LINE_ENDS));

  ASSERT_EQ(extract(archive, "C:\\TEXT\\", "FULL.VNT", 0x19), 0);
  EXPECT_EQ(get_bytes(host("TEXT/UNIX.TXT")), bytes_of("a\r\nb\r\n"));
  EXPECT_EQ(get_bytes(host("TEXT/EBCDIC.TXT")), bytes_of("Hello\n"));
  EXPECT_EQ(get_bytes(host("TEXT/DOS.TXT")), bytes_of("x\r\n"));
  EXPECT_TRUE(saw(ARCHIVE_MSG_LINE_ENDS));
  EXPECT_TRUE(saw(ARCHIVE_MSG_EBCDIC));
}

TEST_F(ReaderTest, SkippedEntriesLeaveTheRestOfTheSetReadable) {
  auto method3 = entry("M3.DAT", bytes_of("unknown method"), 3);
  auto secret = entry("SECRET.DAT", bytes_of("enciphered"), 1);
  secret.flags = tools::VNT_FLAG_ENCIPHERED;
  auto last = entry("LAST.DAT", make_data(DataKind::Text, 5000));
  // An unknown method and an enciphered entry are each reported and passed by without any file or
  // temporary. LAST.DAT after them decoding whole shows the reader skipped exactly their stored
  // bytes.
  ASSERT_EQ(extract(one_volume({method3, secret, last})), 0);
  EXPECT_TRUE(saw(ARCHIVE_MSG_METHOD_UNSUPPORTED));
  EXPECT_TRUE(saw(ARCHIVE_MSG_PASSWORD));
  EXPECT_TRUE(saw(ARCHIVE_ERR_ENCIPHERED));
  EXPECT_FALSE(fs::exists(host("VANTLE/M3.DAT")));
  EXPECT_FALSE(fs::exists(host("VANTLE/SECRET.DAT")));
  EXPECT_EQ(get_bytes(host("VANTLE/LAST.DAT")), last.data);
  EXPECT_TRUE(temp_files().empty());
}

// A request without wildcards is done with its first entry: a later entry of
// the same name is not written over it, and once every request is done the
// run ends without reading the rest of the set.
TEST_F(ReaderTest, ANamedRequestTakesItsFirstEntryAndTheRunEndsWhenAllAreDone) {
  auto first = entry("A.DAT", bytes_of("first"));
  auto again = entry("A.DAT", bytes_of("second"));
  auto other = entry("C.DAT", bytes_of("other"));
  // The options are the same as in the "no end header" case, and nine junk bytes follow the last
  // entry. In the "garbage after the last entry" case the same junk gives BAD_HEADER, so its
  // absence here shows the run ended after the second request was done.
  auto archive = one_volume({first, again, other}, {0, 1, false});
  archive.insert(archive.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});  // damage past the last entry
  put_bytes(root / "FULL.VNT", archive);
  char name[] = "C:\\FULL.VNT";
  ASSERT_EQ(install::archive_open(0x11, name), 0);
  install::archive_queue_extract("C:\\VANTLE\\", "A.DAT");
  install::archive_queue_extract("C:\\VANTLE\\", "C.DAT");
  EXPECT_EQ(install::archive_run(), 0);
  install::archive_close();
  EXPECT_EQ(get_bytes(host("VANTLE/A.DAT")), first.data);
  EXPECT_EQ(get_bytes(host("VANTLE/C.DAT")), other.data);
  EXPECT_FALSE(saw(ARCHIVE_ERR_BAD_HEADER));
}

// Damaged or unusual sets: the run's result and the error message it sends.
TEST_F(ReaderTest, DamagedSetsGiveTheirErrorCodes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
    int32_t result;
    // 0 means no message is expected.
    int32_t message;  // 0: none expected
  };
  auto good = entry("GOOD.DAT", bytes_of("good data"));
  auto newer = entry("NEW.DAT", bytes_of("x"));
  // The "version needed 3.2" case expects the VERSION error for this header value.
  newer.version_needed = 0x32;
  auto long_name = entry("LONG.DAT", bytes_of("x"));
  long_name.name_length_override = 255;
  std::vector<uint8_t> truncated_header = one_volume({good});
  // Cuts the 41-byte end header down to its first 20 bytes.
  truncated_header.resize(truncated_header.size() - 41 + 20);  // the end header cut short
  // A set with no end header whose last 100 bytes are cut away, so BIG.DAT, stored by method 1,
  // ends early and fails its CRC.
  std::vector<uint8_t> cut_data = one_volume({good, entry("BIG.DAT", make_data(DataKind::Random, 5000), 1)}, {0, 1, false});
  cut_data.resize(cut_data.size() - 100);
  std::vector<Case> cases = {
      {"version needed 3.2", one_volume({good, newer}), ARCHIVE_ERR_FAILED, ARCHIVE_ERR_VERSION},
      {"name length 255", one_volume({good, long_name}), ARCHIVE_ERR_FAILED, ARCHIVE_ERR_BAD_HEADER},
      // The longest name a header may hold is read, and refused later as too long for DOS.
      {"a name of 254 characters", one_volume({good, entry(std::string(254, 'N'), bytes_of("x"))}), 0,
       ARCHIVE_ERR_UNSAFE_NAME},
      {"a name of 255 characters", one_volume({good, entry(std::string(255, 'N'), bytes_of("x"))}), ARCHIVE_ERR_FAILED,
       ARCHIVE_ERR_BAD_HEADER},
      {"end header cut short", truncated_header, ARCHIVE_ERR_FAILED, ARCHIVE_ERR_BAD_HEADER},
      {"stored data cut short", cut_data, ARCHIVE_ERR_FAILED, ARCHIVE_ERR_CRC},
      {"no end header", one_volume({good}, {0, 1, false}), 0, 0},
      {"garbage after the last entry", [&] {
         auto v = one_volume({good}, {0, 1, false});
         v.insert(v.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
         return v;
       }(), ARCHIVE_ERR_FAILED, ARCHIVE_ERR_BAD_HEADER},
      {"nothing but junk", std::vector<uint8_t>(3000, 0x20), ARCHIVE_ERR_NOT_FOUND, 0},
      {"empty file", {}, ARCHIVE_ERR_NOT_FOUND, 0},
  };
  // Every case except NOT_FOUND must still have extracted GOOD.DAT, the entry before the damage,
  // so a later failure never takes back an earlier entry's file.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(host("VANTLE"));
    EXPECT_EQ(extract(c.archive), c.result);
    if (c.message) {
      EXPECT_TRUE(saw(c.message));
    }
    if (c.result != ARCHIVE_ERR_NOT_FOUND) {
      EXPECT_EQ(get_bytes(host("VANTLE/GOOD.DAT")), good.data);
    }
    EXPECT_TRUE(temp_files().empty());
  }
}

// A folder where an entry's file would go, the user's or one the set made for
// an earlier entry, is left as it is with all it holds; the entry is passed by.
TEST_F(ReaderTest, AFolderInAnEntrysPlaceIsKeptAndTheEntryPassedBy) {
  struct Case {
    const char* what;
    std::vector<tools::VntEntry> set;
    bool users_folder;  // C:\VANTLE\NOTES\MINE.TXT is there before the run
    std::vector<std::string> files_after;
  } cases[] = {
      {"the user's folder",
       {entry("NOTES", bytes_of("file")), entry("NEXT.DAT", bytes_of("n"))},
       true,
       {"FULL.VNT", "VANTLE/NEXT.DAT", "VANTLE/NOTES/MINE.TXT"}},
      {"an earlier entry's folder",
       {entry("notes/X.TXT", bytes_of("x")), entry("NOTES", bytes_of("file")), entry("NEXT.DAT", bytes_of("n"))},
       false,
       {"FULL.VNT", "VANTLE/NEXT.DAT", "VANTLE/NOTES/X.TXT"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(host("VANTLE"));
    if (k.users_folder) put_bytes(host("VANTLE/NOTES/MINE.TXT"), bytes_of("mine"));
    // In both cases the run returns 0 and sends one FOLDER error naming the DOS path. In the
    // second case the folder comes from "notes/X.TXT", upper-cased to NOTES, which the later file
    // entry "NOTES" then meets.
    ASSERT_EQ(extract(one_volume(k.set)), 0);
    ASSERT_EQ(values_of(ARCHIVE_ERR_FOLDER).size(), 1u);
    for (auto& m : messages) {
      if (m.code == ARCHIVE_ERR_FOLDER) {
        EXPECT_EQ(m.name, "C:\\VANTLE\\NOTES");
      }
    }
    EXPECT_EQ(all_files(), k.files_after);
    if (k.users_folder) {
      EXPECT_EQ(get_bytes(host("VANTLE/NOTES/MINE.TXT")), bytes_of("mine"));
    } else {
      EXPECT_EQ(get_bytes(host("VANTLE/NOTES/X.TXT")), bytes_of("x"));
    }
    EXPECT_EQ(get_bytes(host("VANTLE/NEXT.DAT")), bytes_of("n"));
  }
}

TEST_F(ReaderTest, OperationsRefuseBadCalls) {
  char missing[] = "C:\\NOSUCH.VNT";
  // Each call is refused before any set is open: queue and run with no open set give NOT_FOUND.
  // The work dir can be set only once, so a second call gives ALREADY_SET.
  EXPECT_EQ(archive_open(0x11, missing), ARCHIVE_ERR_BAD_FILE);
  EXPECT_EQ(archive_open(0x11, nullptr), ARCHIVE_ERR_BAD_ARGUMENT);
  EXPECT_EQ(archive_queue_extract("C:\\X\\", "*.*"), ARCHIVE_ERR_NOT_FOUND);
  EXPECT_EQ(archive_run(), ARCHIVE_ERR_NOT_FOUND);
  EXPECT_EQ(archive_set_callback(nullptr, 102), ARCHIVE_ERR_BAD_ARGUMENT);
  EXPECT_EQ(archive_set_work_dir(""), ARCHIVE_ERR_BAD_ARGUMENT);
  EXPECT_EQ(archive_set_work_dir("Q:\\NOWHERE"), ARCHIVE_ERR_BAD_FILE);
  EXPECT_EQ(archive_set_work_dir("C:\\"), 0);
  EXPECT_EQ(archive_set_work_dir("C:\\"), ARCHIVE_ERR_ALREADY_SET);
  put_bytes(host("FULL.VNT"), one_volume({entry("A", bytes_of("a"))}));
  char name[] = "c:\\full.vnt";
  ASSERT_EQ(archive_open(0x11, name), 0);
  // The caller's buffer is upper-cased in place. A second open while one set is open is refused,
  // as are a malformed pattern and a null target.
  EXPECT_STREQ(name, "C:\\FULL.VNT");  // the caller's text, upper-cased
  char again[] = "C:\\FULL.VNT";
  EXPECT_EQ(archive_open(0x11, again), ARCHIVE_ERR_ALREADY_SET);
  EXPECT_EQ(archive_queue_extract("C:\\X\\", "[A-"), ARCHIVE_ERR_BAD_ARGUMENT);
  EXPECT_EQ(archive_queue_extract(nullptr, "*.*"), ARCHIVE_ERR_BAD_ARGUMENT);
  EXPECT_EQ(archive_close(), 0);
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(ReaderTest, TheSignatureSearchStopsAfterTheBlockThatPassesTheLimit) {
  struct Case {
    size_t junk;
    int32_t result;
  } cases[] = {{0, 0}, {1024, 0}, {202748, 0}, {202749, ARCHIVE_ERR_NOT_FOUND}};
  // prefix_junk puts that many bytes before the set. 202748 bytes of junk still let the search
  // find the header, and 202749 do not, which places the limit between the two lengths.
  for (auto& c : cases) {
    SCOPED_TRACE(c.junk);
    tools::VntOptions o;
    o.prefix_junk = c.junk;
    fs::remove_all(host("VANTLE"));
    EXPECT_EQ(extract(one_volume({entry("A.TXT", bytes_of("found"))}, o)), c.result);
    if (c.result == 0) {
      EXPECT_EQ(get_bytes(host("VANTLE/A.TXT")), bytes_of("found"));
    }
  }
  // A broken partial match restarts on the byte that broke it.
  auto v = one_volume({entry("B.TXT", bytes_of("b"))});
  // 0x11 breaks nothing. The second 0x67 breaks the partial match begun by the first, and it
  // starts a new one, so the header that follows is still found.
  v.insert(v.begin(), {0x11, 0x67, 0x67});
  EXPECT_EQ(extract(v), 0);
  EXPECT_EQ(get_bytes(host("VANTLE/B.TXT")), bytes_of("b"));
}

// A byte that breaks a partial match begins a new one when it is the
// signature's first byte, whether the run before it is odd or even, and a
// match carries over from one block of the search into the next.
TEST_F(ReaderTest, ABrokenPartialMatchRestartsOnTheByteThatBrokeIt) {
  struct Case {
    const char* what;
    std::vector<uint8_t> before;
    size_t junk;  // bytes of 0x11 in front of `before`
  } cases[] = {
      {"nothing", {}, 0},
      {"one 67", {0x67}, 0},
      {"two 67", {0x67, 0x67}, 0},
      {"three 67", {0x67, 0x67, 0x67}, 0},
      {"67 57", {0x67, 0x57}, 0},
      {"67 57 04", {0x67, 0x57, 0x04}, 0},
      {"the end record's signature", {0x67, 0x57, 0x04, 0x02}, 0},
      {"67 57 67", {0x67, 0x57, 0x67}, 0},
      {"67 57 04 67", {0x67, 0x57, 0x04, 0x67}, 0},
      {"junk, then one 67 that ends the first block", {0x67}, install::ARCHIVE_SEARCH_BLOCK - 1},
      {"junk, then 67 57 04 that cross into the second block", {0x67, 0x57, 0x04}, install::ARCHIVE_SEARCH_BLOCK - 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> v(k.junk, 0x11);
    v.insert(v.end(), k.before.begin(), k.before.end());
    // The offset where the set's first header begins, which the search must return.
    const size_t header_at = v.size();
    auto set = one_volume({entry("B.TXT", bytes_of("b"))});
    v.insert(v.end(), set.begin(), set.end());
    put_bytes(host("FULL.VNT"), v);
    // The search alone must return the exact header offset, and the full extraction that follows
    // must still succeed on the same bytes.
    EXPECT_EQ(install::archive_find_first_header("C:\\FULL.VNT"), int32_t(header_at));
    fs::remove_all(host("VANTLE"));
    EXPECT_EQ(extract(v), 0);
    EXPECT_EQ(get_bytes(host("VANTLE/B.TXT")), bytes_of("b"));
  }
}

TEST_F(ReaderTest, TheSearchCanBeStoppedFromItsBlockMessage) {
  tools::VntOptions o;
  // 50000 junk bytes put the header well into the file. A stop set in the search's block message
  // makes archive_open itself return STOPPED.
  o.prefix_junk = 50000;
  put_bytes(host("FULL.VNT"), one_volume({entry("A.TXT", bytes_of("a"))}, o));
  on_message = [](int32_t, int32_t code, ArchiveEntryRecord* r) {
    if (code == ARCHIVE_MSG_SEARCH_BLOCK) r->status = ARCHIVE_STATUS_STOP;
  };
  char name[] = "C:\\FULL.VNT";
  EXPECT_EQ(archive_open(0x11, name), ARCHIVE_ERR_STOPPED);
}

TEST_F(ReaderTest, AStopDuringAnEntryFailsTheRunAndKeepsTheOldFile) {
  put_bytes(host("VANTLE/BIG.DAT"), bytes_of("old"));
  on_message = [](int32_t value, int32_t code, ArchiveEntryRecord* r) {
    // The stop comes partway into a 50000-byte entry. The run fails, the old BIG.DAT keeps its
    // bytes and the partial temporary is gone.
    if (code == ARCHIVE_MSG_PROGRESS && value > 8000) r->status = ARCHIVE_STATUS_STOP;
  };
  EXPECT_EQ(extract(one_volume({entry("BIG.DAT", make_data(DataKind::Random, 50000))})), ARCHIVE_ERR_FAILED);
  EXPECT_EQ(get_bytes(host("VANTLE/BIG.DAT")), bytes_of("old"));
  EXPECT_TRUE(temp_files().empty());
}

// A run killed in the middle leaves its temporaries; the next run into the
// same folders removes them and nothing else.
TEST_F(ReaderTest, TemporariesOfAKilledRunAreRemovedByTheNextRun) {
  // Names of two letters, five digits and ".$$$" inside the target folders are taken as a killed
  // run's and removed. Other names, fewer digits, or a folder outside the run's targets are left
  // alone.
  for (const char* left : {"VANTLE/CX00001.$$$", "VANTLE/CX00002.$$$", "VANTLE/DATA/CX65533.$$$"})
    put_bytes(host(left), bytes_of("left by a killed run"));
  for (const char* kept : {"VANTLE/CXNOTES.$$$", "VANTLE/CX1.$$$", "VANTLE/OTHER.$$$", "OUTSIDE/CX00003.$$$"})
    put_bytes(host(kept), bytes_of("not ours"));
  ASSERT_EQ(extract(one_volume({entry("A.DAT", bytes_of("a")), entry("data/B.DAT", bytes_of("b"))})), 0);
  EXPECT_EQ(get_bytes(host("VANTLE/A.DAT")), bytes_of("a"));
  EXPECT_EQ(get_bytes(host("VANTLE/DATA/B.DAT")), bytes_of("b"));
  for (const char* left : {"VANTLE/CX00001.$$$", "VANTLE/CX00002.$$$", "VANTLE/DATA/CX65533.$$$"})
    EXPECT_FALSE(fs::exists(host(left))) << left;
  for (const char* kept : {"VANTLE/CXNOTES.$$$", "VANTLE/CX1.$$$", "VANTLE/OTHER.$$$", "OUTSIDE/CX00003.$$$"})
    EXPECT_TRUE(fs::exists(host(kept))) << kept;
}

TEST_F(ReaderTest, AStopBetweenEntriesEndsTheRunWithMessage30) {
  on_message = [](int32_t, int32_t code, ArchiveEntryRecord* r) {
    if (code == ARCHIVE_MSG_ENTRY_DONE) r->status = ARCHIVE_STATUS_STOP;
  };
  // A stop set at the first ENTRY_DONE ends the run between entries. The result is still 0,
  // STOPPED is sent, and TWO is never written.
  EXPECT_EQ(extract(one_volume({entry("ONE", bytes_of("1")), entry("TWO", bytes_of("2"))})), 0);
  EXPECT_TRUE(saw(ARCHIVE_MSG_STOPPED));
  EXPECT_TRUE(fs::exists(host("VANTLE/ONE")));
  EXPECT_FALSE(fs::exists(host("VANTLE/TWO")));
}

TEST_F(ReaderTest, TooLittleFreeSpaceFailsTheEntryWithItsDrive) {
  pc::dos_set_free_bytes('C', 4096);
  EXPECT_EQ(extract(one_volume({entry("BIG.DAT", make_data(DataKind::Runs, 100000))})), ARCHIVE_ERR_FAILED);
  // 4096 free bytes cannot hold 100000 bytes. The DISK_FULL message value carries the drive, 2 for
  // C:, and neither the file nor a temporary remains.
  EXPECT_EQ(values_of(ARCHIVE_ERR_DISK_FULL), (std::vector<int32_t>{2}));
  EXPECT_FALSE(fs::exists(host("VANTLE/BIG.DAT")));
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(ReaderTest, AWriteProtectedTargetFailsTheRun) {
  put_bytes(host("VANTLE/OLD.DAT"), bytes_of("old"));
  pc::dos_set_write_protect('C', true);
  put_bytes(host("FULL.VNT"), one_volume({entry("OLD.DAT", bytes_of("new"))}));
  // The run fails with a WRITE error and sets both global flags, which SetUp reset to 0. The old
  // file is unchanged once protection is lifted.
  EXPECT_EQ(extract_existing("C:\\FULL.VNT"), ARCHIVE_ERR_FAILED);
  EXPECT_TRUE(saw(ARCHIVE_ERR_WRITE));
  EXPECT_EQ(archive_error_flag, 1);
  EXPECT_EQ(critical_error_flag, 1);
  pc::dos_set_write_protect('C', false);
  EXPECT_EQ(get_bytes(host("VANTLE/OLD.DAT")), bytes_of("old"));
  EXPECT_TRUE(temp_files().empty());
}

// Every folder below the C: folder, relative, "/" separated, sorted.
std::vector<std::string> all_folders(const fs::path& root) {
  std::vector<std::string> v;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_directory()) v.push_back(fs::relative(e.path(), root).generic_string());
  std::sort(v.begin(), v.end());
  return v;
}

// With the target C:\VANTLE\ (10 characters), folders whose path ends at
// column `length`: eleven of 8 characters and one of the rest.
std::string folders_to(size_t length) {
  // "C:\VANTLE\" is 10 characters and eleven "ABCDEFGH/" add 99. For length 116, 116 - 10 - 99 - 1
  // = 6 'F's plus '/' bring the path to 116 characters, separator included.
  std::string s;
  for (int i = 0; i < 11; ++i) s += "ABCDEFGH/";
  s += std::string(length - 10 - s.size() - 1, 'F') + "/";
  return s;
}

// 116 + "ABCDEFG.TXT" is 127 characters, and a temporary of 11 characters such as CX00001.$$$
// beside it is 127 as well, so it passes. "ABCDEFGH.TXT" makes 128 and is refused. At 117 the file
// "A" fits, but its temporary would reach 117 + 11 = 128, so that name is refused too.
TEST_F(ReaderTest, NamesDosCannotHoldAreRefusedBeforeAnyFolderIsMade) {
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "D/";
  struct Case {
    std::string name;
    bool extracted;
  } cases[] = {
      {"...", false},
      {"DATA/..../X.DAT", false},
      {std::string(200, 'N'), false},
      {deep + "F.DAT", false},
      {folders_to(116) + "ABCDEFG.TXT", true},    // 127 characters, the temporary name too
      {folders_to(116) + "ABCDEFGH.TXT", false},  // 128
      {folders_to(117) + "A", false},             // the temporary name beside it would have 128
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    messages.clear();
    fs::remove_all(host("VANTLE"));
    fs::create_directories(host("VANTLE"));
    ASSERT_EQ(extract(one_volume({entry(k.name, bytes_of("bad?")), entry("GOOD.TXT", bytes_of("good"))})), 0);
    EXPECT_EQ(get_bytes(host("VANTLE/GOOD.TXT")), bytes_of("good"));
    if (k.extracted) {
      EXPECT_EQ(get_bytes(host("VANTLE/" + k.name)), bytes_of("bad?"));
      EXPECT_FALSE(saw(ARCHIVE_ERR_UNSAFE_NAME));
      continue;
    }
    EXPECT_EQ(all_files(), (std::vector<std::string>{"FULL.VNT", "VANTLE/GOOD.TXT"}));
    // No folder below VANTLE exists after a refusal, so each name is checked before any folder is
    // made.
    EXPECT_EQ(all_folders(root), (std::vector<std::string>{"VANTLE"}));
    ASSERT_EQ(values_of(ARCHIVE_ERR_UNSAFE_NAME).size(), 1u);
    // The message comes with the stored name, which the box shows.
    for (auto& m : messages)
      if (m.code == ARCHIVE_ERR_UNSAFE_NAME) {
        std::string stored = k.name;
        // The message carries the stored name with '/' turned into '\\' and the case kept.
        for (char& c : stored) c = c == '/' ? '\\' : c;
        EXPECT_EQ(m.name, stored);
      }
  }
}

TEST_F(ReaderTest, AnEntryThatFailsTakesAwayTheFoldersMadeForIt) {
  put_bytes(host("VANTLE/DATA/OLD.DAT"), bytes_of("old"));
  auto bad = entry("data/new/deeper/A.DAT", bytes_of("payload"));
  bad.wrong_crc = true;
  // The folders NEW and DEEPER, made for the failing entry, are removed. DATA, which already held
  // OLD.DAT, stays.
  EXPECT_EQ(extract(one_volume({bad})), ARCHIVE_ERR_FAILED);
  EXPECT_EQ(all_folders(root), (std::vector<std::string>{"VANTLE", "VANTLE/DATA"}));

  auto odd = entry("other/B.DAT", bytes_of("b"));
  odd.method = 9;  // passed by: the run goes on
  // Method 9 is passed by without leaving an OTHER folder, while C.DAT's OTHER2 is made and kept.
  ASSERT_EQ(extract(one_volume({odd, entry("other2/C.DAT", bytes_of("c"))})), 0);
  EXPECT_EQ(all_folders(root), (std::vector<std::string>{"VANTLE", "VANTLE/DATA", "VANTLE/OTHER2"}));
  EXPECT_EQ(get_bytes(host("VANTLE/DATA/OLD.DAT")), bytes_of("old"));
}
