/*
 * Tests load_data_file_table and free_data_file_table on files written to the host directory of
 * the DOS fixture. They use a three-row test table (a buffer row marked by a leading '*', a plain
 * file and an RNC-packed file) and the game's main and low-resolution tables. Each test writes
 * files, calls the loader and checks three things: the count of failed rows it returns, the error
 * prompts on the console, and which destination and end pointers were set or left at zero. Keys
 * stored in the BIOS buffer answer the "Press return" prompts. SetUp and TearDown clear
 * data_file_check and forget the test table, so no pointers or links carry over from one test to
 * the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flight/core/data_files.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/video.h"
#include "flight/shell/data_file_tables.h"
#include "flight/shell/input_handlers.h"
#include "flight/shell/tests/dos_fixture.h"
#include "platform/services/bios_keyboard.h"
#include "tools/formats/rnc_pack.h"
#include "tools/main/main_data.h"

namespace flight {

namespace main_test {
namespace {

// The pointers the rows fill; plain_end and packed_end get the address just past each file's
// loaded bytes.
DataPointer buffer_row, plain_row, plain_end, packed_row, packed_end;

// Each row holds a name, a destination, an optional end pointer, a buffer size (1000 for the '*'
// row, whose bytes arrive zeroed) and a length the loader fills in. The row with a null
// destination ends the table.
DataFileEntry test_table[] = {
    {"*Scratch", &buffer_row, nullptr, 1000, 0},
    {"data/plain.dat", &plain_row, &plain_end, 0, 0},
    {"data/packed.dat", &packed_row, &packed_end, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

// BIOS key word with the scan code in the high byte and ASCII in the low byte, as the keys typed
// below are given.
constexpr uint16_t kReturn = 0x1C0D;

class DataFilesTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    data_file_check = nullptr;  // a test before may have linked the layers
    forget_table(test_table);
    // The table is static and the loader writes these lengths, so lengths left by an earlier test
    // would otherwise reach the size checks.
    test_table[1].length = test_table[2].length = 0;
  }
  void TearDown() override {
    data_file_check = nullptr;
    forget_table(test_table);
    DosTest::TearDown();
  }

  std::vector<uint8_t> plain = make_data(DataKind::Text, 3000, 1);
  // At 9000 bytes with seed 2 the packed block exceeds the 100 bytes that the damaged-file test
  // keeps.
  std::vector<uint8_t> packed = make_data(DataKind::Mixed, 9000, 2);

  void write_test_files() {
    write_host("data/plain.dat", plain);
    write_host("data/packed.dat", rnc_pack(packed));
  }

  // Every file of main_data_files and low_res_data_files, a few bytes each.
  void write_main_files() {
    // The row's index seeds the data so each file differs; '*' rows are buffers and have no file.
    for (DataFileEntry* t : {main_data_files, low_res_data_files})
      for (DataFileEntry* row = t; row->destination; ++row)
        if (row->name[0] != '*') write_host(row->name, make_data(DataKind::Mixed, 800, uint32_t(row - t)));
  }

  static void type_keys(std::initializer_list<uint16_t> keys) {
    // ASSERT here returns only from this helper, but a full BIOS buffer still fails the test.
    for (uint16_t k : keys) ASSERT_TRUE(pc::bios_store_key(k));
  }
};

TEST_F(DataFilesTest, RowsOfNamesAndBuffersLoad) {
  write_test_files();
  // Zero failed rows: no prompt was printed and every pointer was set.
  EXPECT_EQ(load_data_file_table(test_table), 0);
  EXPECT_EQ(console(), "");
  ASSERT_NE(buffer_row->addr(), 0u);
  EXPECT_EQ(test_table[1].length, plain.size());
  EXPECT_EQ(test_table[2].length, packed.size());
  EXPECT_EQ(plain_end->addr(), plain_row->addr() + plain.size());
  EXPECT_EQ(packed_end->addr(), packed_row->addr() + packed.size());
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), plain_row->get()));
  EXPECT_TRUE(std::equal(packed.begin(), packed.end(), packed_row->get()));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(buffer_row->get()[i], 0);
  free_data_file_table(test_table);
  EXPECT_EQ(buffer_row->addr(), 0u);
  EXPECT_EQ(plain_row->addr(), 0u);
  EXPECT_EQ(packed_row->addr(), 0u);
}

TEST_F(DataFilesTest, AMissingFileIsReportedAndTheRestStillLoads) {
  write_main_files();
  // With one file gone the loader reports it, reads a single typed line and goes on with the other
  // rows.
  std::filesystem::remove(root / "data/font1.dat");
  type_keys({0x1E61, kReturn, 0x3062, kReturn});  // "a" Return "b" Return
  EXPECT_EQ(load_data_file_table(main_data_files), 1);
  // The line typed shows as DOS echoes it.
  EXPECT_EQ(console(), "ERROR: File data/font1.dat.\nPress return to continue\na\n");
  // One line was taken; the next is still waiting.
  EXPECT_EQ(pc::bios_read_key(), 0x3062);
  for (DataFileEntry* row = main_data_files; row->destination; ++row) {
    SCOPED_TRACE(row->name);
    if (std::string(row->name) == "data/font1.dat") {
      EXPECT_EQ((*row->destination)->addr(), 0u);
      EXPECT_EQ(row->length, 0u);
    } else {
      EXPECT_NE((*row->destination)->addr(), 0u);
      if (row->end) {
        EXPECT_EQ((*row->end)->addr(), (*row->destination)->addr() + row->length);
      }
    }
  }
}

TEST_F(DataFilesTest, AnEmptyFileIsAFileFailure) {
  write_test_files();
  // A zero-length file fails like a missing one, while the packed row beside it still loads.
  write_host("data/plain.dat", {});
  EXPECT_EQ(load_data_file_table(test_table), 1);
  EXPECT_EQ(console(), "ERROR: File data/plain.dat.\nPress return to continue\n\n");
  EXPECT_EQ(plain_row->addr(), 0u);
  EXPECT_NE(packed_row->addr(), 0u);
}

TEST_F(DataFilesTest, ADamagedPackedFileIsAFileFailure) {
  write_test_files();
  std::vector<uint8_t> block = rnc_pack(packed);
  ASSERT_GT(block.size(), 100u);
  // Because the header is kept, the loader still treats the file as packed, so it prints both the
  // decompression error and the file error and leaves the pointers and length at zero.
  write_host("data/packed.dat", std::vector<uint8_t>(block.begin(), block.begin() + 100));  // cut short, the header unchanged
  EXPECT_EQ(load_data_file_table(test_table), 1);
  EXPECT_EQ(console(), "ERROR decompressing data/packed.dat\nERROR: File data/packed.dat.\nPress return to continue\n\n");
  EXPECT_EQ(packed_row->addr(), 0u);
  EXPECT_EQ(packed_end->addr(), 0u);
  EXPECT_EQ(test_table[2].length, 0u);
}

TEST_F(DataFilesTest, AnAllocationFailureIsReportedByTheRowsName) {
  // No DOS memory and 64 KiB of extended memory: the screen buffer cannot be had.
  for (;;) {
    uint16_t largest = 0;
    if (!pc::dos_alloc(0xFFFF, &largest) && largest == 0) break;
    if (!pc::dos_alloc(largest)) break;
  }
  pc::heap_reset(pc::memory_size() - 65536, pc::memory_size());
  write_main_files();
  type_keys({kReturn, kReturn});
  // Rows named with '*' are reported as allocations; both screen rows fail in 64 KiB, giving 2.
  EXPECT_EQ(load_data_file_table(low_res_data_files), 2);
  EXPECT_EQ(console(),
            "ERROR: Allocation *WScreen.\nPress return to continue\n\n"
            "ERROR: Allocation *BScreen.\nPress return to continue\n\n");
  EXPECT_EQ(screen_buffer->addr(), 0u);
}

TEST_F(DataFilesTest, LoadingATableAgainFreesTheOldBuffersFirst) {
  // Room for one copy of the table and little more.
  for (;;) {
    uint16_t largest = 0;
    if (!pc::dos_alloc(0xFFFF, &largest) && largest == 0) break;
    if (!pc::dos_alloc(largest)) break;
  }
  // 16 KiB holds the plain 3000 and packed 9000 bytes once but not twice, so a second load
  // succeeds only if the first copy is freed before anything is allocated.
  pc::heap_reset(pc::memory_size() - 16384, pc::memory_size());
  write_test_files();
  ASSERT_EQ(load_data_file_table(test_table), 0);
  uint32_t used = heap_used_bytes;
  ASSERT_LT(heap_free_bytes, used);  // a second copy could not fit beside the first
  EXPECT_EQ(load_data_file_table(test_table), 0);
  EXPECT_EQ(heap_used_bytes, used);
  EXPECT_TRUE(std::equal(packed.begin(), packed.end(), packed_row->get()));
}

TEST_F(DataFilesTest, WithTheGamesKeyboardHandlerTheLoaderDoesNotWaitForALine) {
  type_keys({0x1E61, kReturn});
  install_key_handler();
  // With the game's handler installed each prompt is printed without reading a line or echoing
  // one, and both rows fail because no files were written.
  EXPECT_EQ(load_data_file_table(test_table), 2);
  remove_key_handler();
  EXPECT_EQ(console(),
            "ERROR: File data/plain.dat.\nPress return to continue\n"
            "ERROR: File data/packed.dat.\nPress return to continue\n");
  EXPECT_EQ(pc::bios_read_key(), 0x1E61);  // nothing was read
}

TEST_F(DataFilesTest, DamagedTablesAreRefusedBeforeAnythingReadsThroughThem) {
  // Stores x little-endian at byte offset at; the cases use it to corrupt offsets inside a table
  // file.
  auto le32_at = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
  };
  struct Case {
    const char* what;
    const char* file;
    void (*damage)(std::vector<uint8_t>&, decltype(le32_at)&);
    std::vector<std::string> refused;
  } cases[] = {
      {"intact", "data/palette.dat", [](std::vector<uint8_t>&, decltype(le32_at)&) {}, {}},
      {"a pointer offset past the data", "data/pointers.tab",
       [](std::vector<uint8_t>& v, decltype(le32_at)& set) { set(v, 6, 0x0AFF0000); }, {"data/pointers.tab"}},
      {"pointer data cut in half", "data/pointers.dat", [](std::vector<uint8_t>& v, decltype(le32_at)&) { v.resize(v.size() / 2); },
       {"data/pointers.tab"}},
      {"a glyph narrower than its lines", "data/font0.tab",
       [](std::vector<uint8_t>& v, decltype(le32_at)&) { v[('W' + 1) * 6 + 4] = 1; }, {"data/font0.tab"}},
      {"no font data", "data/font1.dat", [](std::vector<uint8_t>& v, decltype(le32_at)&) { v.clear(); },
       {"data/font1.dat", "data/font1.tab"}},
      {"a building offset at the top of the address range", "data/building.tab",
       [](std::vector<uint8_t>& v, decltype(le32_at)& set) { set(v, 0, 0xFFFFFFFF); }, {"data/building.tab"}},
      {"a short palette", "data/palette.dat", [](std::vector<uint8_t>& v, decltype(le32_at)&) { v.resize(700); },
       {"data/palette.dat"}},
      {"a texture entry that ends before it starts", "data/tmaps.tab",
       [](std::vector<uint8_t>& v, decltype(le32_at)& set) { set(v, 3 * 10 + 4, 0); }, {"data/tmaps.tab"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (const SampleFile& f : sample_main_files(SamplePacking::Plain)) {
      std::vector<uint8_t> bytes = f.bytes;
      // Only the case's own file is damaged; all other sample files are written intact.
      if (f.name == k.file) k.damage(bytes, le32_at);
      write_host(f.name, bytes);
    }
    // Installing data_file_sound as the check makes the loader test each row's bytes after
    // loading; SetUp and TearDown clear it again.
    data_file_check = data_file_sound;
    install_key_handler();
    // The "no font data" case refuses two rows, since its table is refused along with the empty
    // data file.
    EXPECT_EQ(load_data_file_table(main_data_files), k.refused.size());
    remove_key_handler();
    std::string report;
    for (const std::string& name : k.refused) report += "ERROR: File " + name + ".\nPress return to continue\n";
    EXPECT_EQ(console(), report);
    pc::dos_capture_console(true);
    for (DataFileEntry* row = main_data_files; row->destination; ++row) {
      bool refused = std::find(k.refused.begin(), k.refused.end(), row->name) != k.refused.end();
      // Refused rows keep a zero destination (and a zero end pointer below); every kept row is
      // set.
      EXPECT_EQ((*row->destination)->addr() == 0, refused) << row->name;
      if (row->end && refused) {
        EXPECT_EQ((*row->end)->addr(), 0u) << row->name;
      }
    }
    // What was kept draws and measures within its own bytes.
    relocate_sprite_tables();
    select_font(0);
    // The space glyph's height is zero only when font0.tab itself was refused.
    EXPECT_EQ(font_line_height() != 0, std::string(k.file) != "data/font0.tab") << "the space glyph";
    unrelocate_sprite_tables();
    // Freed before the next case, so each case loads into empty pointers.
    free_data_file_table(main_data_files);
  }
}

}  // namespace
}  // namespace main_test

}  // namespace flight
