#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flight/core/data_files.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/video.h"
#include "flight/shell/input_handlers.h"
#include "flight/shell/tests/dos_fixture.h"
#include "platform/services/bios_keyboard.h"
#include "tools/rnc_pack.h"

namespace flight {

namespace main_test {
namespace {

DataPointer buffer_row, plain_row, plain_end, packed_row, packed_end;

DataFileEntry test_table[] = {
    {"*Scratch", &buffer_row, nullptr, 1000, 0},
    {"data/plain.dat", &plain_row, &plain_end, 0, 0},
    {"data/packed.dat", &packed_row, &packed_end, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

constexpr uint16_t kReturn = 0x1C0D;

class DataFilesTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    forget_table(test_table);
    test_table[1].length = test_table[2].length = 0;
  }
  void TearDown() override {
    forget_table(test_table);
    DosTest::TearDown();
  }

  std::vector<uint8_t> plain = make_data(DataKind::Text, 3000, 1);
  std::vector<uint8_t> packed = make_data(DataKind::Mixed, 9000, 2);

  void write_test_files() {
    write_host("data/plain.dat", plain);
    write_host("data/packed.dat", rnc_pack(packed));
  }

  // Every file of main_data_files and low_res_data_files, a few bytes each.
  void write_main_files() {
    for (DataFileEntry* t : {main_data_files, low_res_data_files})
      for (DataFileEntry* row = t; row->destination; ++row)
        if (row->name[0] != '*') write_host(row->name, make_data(DataKind::Mixed, 800, uint32_t(row - t)));
  }

  static void type_keys(std::initializer_list<uint16_t> keys) {
    for (uint16_t k : keys) ASSERT_TRUE(pc::bios_store_key(k));
  }
};

TEST_F(DataFilesTest, RowsOfNamesAndBuffersLoad) {
  write_test_files();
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
  EXPECT_EQ(load_data_file_table(test_table), 2);
  remove_key_handler();
  EXPECT_EQ(console(),
            "ERROR: File data/plain.dat.\nPress return to continue\n"
            "ERROR: File data/packed.dat.\nPress return to continue\n");
  EXPECT_EQ(pc::bios_read_key(), 0x1E61);  // nothing was read
}

}  // namespace
}  // namespace main_test

}  // namespace flight
