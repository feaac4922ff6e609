/*
 * Tests the DOS-style file layer against host files that the DosTest fixture writes and reads.
 * Each test opens, seeks, reads or writes through the layer, then checks return values and the
 * host file's bytes. The tests cover truncating creates, in-place updates, shared opens, case- and
 * separator-blind paths, length queries, whole-buffer saves and unpacked lengths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flight/core/file_layer.h"
#include "flight/core/tests/dos_fixture.h"

namespace flight {

namespace main_test {
namespace {

class FileLayerTest : public DosTest {};

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST_F(FileLayerTest, CreateTruncatesAndReadsBackWithoutTranslation) {
  write_host("out.dat", bytes("an old and longer file"));
  int32_t h = file_open("out.dat", FILE_MODE_CREATE);
  ASSERT_GE(h, 5);
  // CR LF and the DOS end-of-file byte 0x1A must come back unchanged; the literal is split so that
  // 'c' is not read as part of the hex escape.
  const char text[] = "a\r\nb\x1A" "c";
  EXPECT_EQ(file_write(h, text, 6), 6);
  EXPECT_EQ(file_seek(h, 0, FILE_SEEK_START), 0);
  char back[6] = {};
  EXPECT_EQ(file_read(h, back, 6), 6);
  EXPECT_EQ(std::string(back, 6), std::string(text, 6));
  EXPECT_EQ(file_close(h), 0);
  // The host file holds exactly the six bytes, so the 22-byte old contents were cut away.
  EXPECT_EQ(read_host("out.dat"), bytes(std::string(text, 6)));
}

TEST_F(FileLayerTest, UpdateNeedsAnExistingFileAndKeepsItsBytes) {
  // A failed open returns -1 and, as the next check shows, creates nothing.
  EXPECT_EQ(file_open("none.dat", FILE_MODE_UPDATE), -1);
  EXPECT_EQ(file_open("none.dat", FILE_MODE_READ), -1);
  EXPECT_FALSE(host_exists("none.dat"));
  write_host("keep.dat", bytes("0123456789"));
  int32_t h = file_open("keep.dat", FILE_MODE_UPDATE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(file_seek(h, 4, FILE_SEEK_START), 4);
  EXPECT_EQ(file_write(h, "ab", 2), 2);
  file_close(h);
  // Seeking to 4 and writing "ab" overwrites bytes 4 and 5 only: "0123456789" becomes
  // "0123ab6789".
  EXPECT_EQ(read_host("keep.dat"), bytes("0123ab6789"));
}

// An update open between two read opens of the same file still succeeds, so no open locks out the
// others.
TEST_F(FileLayerTest, EveryOpenAllowsOtherOpens) {
  write_host("shared.dat", bytes("shared"));
  int32_t a = file_open("shared.dat", FILE_MODE_READ);
  int32_t b = file_open("shared.dat", FILE_MODE_UPDATE);
  int32_t c = file_open("shared.dat", FILE_MODE_READ);
  EXPECT_GE(a, 0);
  EXPECT_GE(b, 0);
  EXPECT_GE(c, 0);
  for (int32_t h : {a, b, c}) file_close(h);
}

TEST_F(FileLayerTest, PathsResolveWithoutRegardToCaseAndWithEitherSeparator) {
  write_host("vorlan.cd/data/tmaps.dat", bytes("tmaps"));
  for (const char* path : {"c:\\vorlan.cd/DATA/Tmaps.dat", "C:/VORLAN.CD/data/TMAPS.DAT", "vorlan.cd\\data\\tmaps.dat"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(path_access(path), 0);
    int32_t h = file_open(path, FILE_MODE_READ);
    ASSERT_GE(h, 0);
    EXPECT_EQ(file_length(h), 5);
    file_close(h);
  }
  // path_access also finds a directory, not just files.
  EXPECT_EQ(path_access("c:\\vorlan.cd"), 0);
  EXPECT_EQ(path_access("c:\\vorlan.cd/data/none.dat"), -1);
}

TEST_F(FileLayerTest, FileLengthLeavesThePositionWhereItWas) {
  write_host("len.dat", bytes("0123456789abcdef"));
  int32_t h = file_open("len.dat", FILE_MODE_READ);
  ASSERT_EQ(file_seek(h, 5, FILE_SEEK_START), 5);
  EXPECT_EQ(file_length(h), 16);
  char c = 0;
  EXPECT_EQ(file_read(h, &c, 1), 1);
  EXPECT_EQ(c, '5');
  // From the end of a 16-byte file, -2 gives 14; one more from the current position gives 15.
  EXPECT_EQ(file_seek(h, -2, FILE_SEEK_END), 14);
  EXPECT_EQ(file_seek(h, 1, FILE_SEEK_CURRENT), 15);
  file_close(h);
  EXPECT_EQ(file_length(h), -1);  // closed
}

TEST_F(FileLayerTest, SaveWritesTheWholeBuffer) {
  EXPECT_EQ(file_save("saved.dat", "hello", 5), 5);
  EXPECT_EQ(read_host("saved.dat"), bytes("hello"));
  // A save into a folder that does not exist fails with -1.
  EXPECT_EQ(file_save("nodir/saved.dat", "hello", 5), -1);
}

TEST_F(FileLayerTest, UnpackedLengthOfPlainShortAndMissingFiles) {
  write_host("short.dat", bytes("RNC"));
  write_host("empty.dat", {});
  EXPECT_EQ(file_unpacked_length("short.dat"), 3);
  EXPECT_EQ(file_unpacked_length("empty.dat"), 0);
  EXPECT_EQ(file_unpacked_length("missing.dat"), -1);
  // The expected 65536 comes from bytes 4 to 7 (00 01 00 00) read big-endian; an input shorter
  // than these eight bytes reports its own size.
  std::vector<uint8_t> header = {'R', 'N', 'C', 1, 0, 1, 0, 0};
  write_host("header.dat", header);
  EXPECT_EQ(file_unpacked_length("header.dat"), 65536);
}

}  // namespace
}  // namespace main_test

}  // namespace flight
