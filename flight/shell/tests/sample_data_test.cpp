// The generated sample data set: every sprite table decodes, the texture file
// matches its index, and every data-file table of start-up loads from the set,
// plain and packed, with each row's length the file's unpacked size.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "flight/core/data_files.h"
#include "flight/core/file_layer.h"
#include "flight/render/video.h"
#include "flight/shell/tests/dos_fixture.h"
#include "flight/frontend/front_end.h"
#include "flight/frontend/front_end_cards.h"
#include "flight/frontend/main_menu.h"
#include "flight/frontend/sound_setup_screen.h"
#include "flight/shell/data_file_tables.h"
#include "tools/main/main_data.h"
#include "tools/main/main_screens.h"

namespace flight {

namespace main_test {
namespace {

std::map<std::string, std::vector<uint8_t>> by_name(SamplePacking packing) {
  std::map<std::string, std::vector<uint8_t>> m;
  for (SampleFile& f : sample_main_files(packing)) m[f.name] = std::move(f.bytes);
  return m;
}

uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
  return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

TEST(SampleData, EverySpriteRowDecodesAndFitsTheDoubling) {
  auto files = by_name(SamplePacking::Plain);
  struct Table {
    const char* base;
    size_t min_rows;
    int max_size;  // 320 x 200 doubles the sizes in a byte; the pointer image holds 64
  };
  const Table tables[] = {{"data/font0", 257, 127},   {"data/font1", 257, 127},   {"data/font2", 257, 127},
                          {"data/pointers", 2, 64},   {"data/mspr0-0", 89, 127},  {"data/hspr0-0", 89, 255},
                          {"data/building", 33, 127}, {"data/screens/sptrs", 12, 32},
                          {"data/screens/sfont0", 96, 127}, {"data/screens/sfont1", 96, 127},
                          {"data/screens/sfont2", 96, 127}, {"data/screens/sfont3", 96, 127},
                          {"data/screens/gcspr", 12, 127}, {"data/screens/mmspr", 8, 127}};
  for (const Table& t : tables) {
    SCOPED_TRACE(t.base);
    const std::vector<uint8_t>& tab = files[std::string(t.base) + ".tab"];
    const std::vector<uint8_t>& dat = files[std::string(t.base) + ".dat"];
    ASSERT_EQ(tab.size() % 6, 0u);
    ASSERT_GE(tab.size() / 6, t.min_rows);
    std::vector<uint8_t> pixels;
    for (size_t row = 0; row < tab.size() / 6; ++row) {
      int w = tab[row * 6 + 4], h = tab[row * 6 + 5];
      EXPECT_LE(w, t.max_size) << row;
      EXPECT_LE(h, t.max_size) << row;
      EXPECT_TRUE(decode_sprite(dat, le32(tab, row * 6), w, h, &pixels)) << row;
    }
  }
  // The fonts' space glyph gives the line height and the space width; a
  // screen font's space (row 1) is more than 2 pixels high, since the lists
  // of the front end step by its height less 2.
  const std::vector<uint8_t>& font0 = files["data/font0.tab"];
  EXPECT_GT(font0[33 * 6 + 4], 0);
  EXPECT_GT(font0[33 * 6 + 5], 0);
  for (int n = 0; n < 4; ++n) EXPECT_GT(files["data/screens/sfont" + std::to_string(n) + ".tab"][6 + 5], 2) << n;
}

// The mask lies exactly under the menu picture's items: each item's pixels
// are its rectangle, and the items lie where the picture is painted.
TEST(SampleData, TheMenuMaskHoldsEachItemUnderItsPlaceOnThePicture) {
  auto files = by_name(SamplePacking::Plain);
  const std::vector<uint8_t>& mask = files["data/screens/mmmask.dat"];
  const std::vector<uint8_t>& picture = files["data/screens/mainmenu.dat"];
  ASSERT_EQ(mask.size(), 64000u);
  ASSERT_EQ(picture.size(), 64000u);
  for (int item = 1; item <= 11; ++item) {
    SCOPED_TRACE(item);
    ScreenRect r = sample_menu_item_rect(item);
    int inside = 0, outside = 0;
    for (int i = 0; i < 64000; ++i) {
      const int x = i % 320, y = i / 320;
      const bool in_rect = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      if (mask[size_t(i)] == item) (in_rect ? inside : outside) += 1;
    }
    EXPECT_EQ(outside, 0);
    // Rows that meet give the lower one the shared line.
    EXPECT_GE(inside, r.width * (r.height - 3));
    // The item's frame is painted on the picture: its top-left corner is lit.
    EXPECT_NE(picture[size_t(r.y * 320 + r.x)], picture[size_t((r.y + r.height / 2) * 320 + r.x + r.width / 2)]);
  }
  for (uint8_t v : mask) EXPECT_LE(v, 11);
}

// Every entry reads into the block the texture cache gives it (packed ones
// unpack in place there); the views and frames of a thing share a group and
// a kind the animation table knows; one entry animates through three frames.
TEST(SampleData, TheTextureFileMatchesItsIndex) {
  auto files = by_name(SamplePacking::Plain);  // entries are packed one by one in every set
  const std::vector<uint8_t>& tab = files["data/tmaps.tab"];
  const std::vector<uint8_t>& dat = files["data/tmaps.dat"];
  ASSERT_EQ(tab.size(), 530u * 10);
  EXPECT_EQ(le32(tab, 529 * 10 + 4), dat.size());
  int packed = 0, animated = 0, grouped = 0;
  std::set<int> kinds;
  for (int n = 0; n < kSampleTmapEntries; ++n) {
    uint32_t size = le32(tab, size_t(n) * 10), at = le32(tab, size_t(n) * 10 + 4), next = le32(tab, size_t(n + 1) * 10 + 4);
    const uint16_t group = uint16_t(tab[size_t(n) * 10 + 8] | tab[size_t(n) * 10 + 9] << 8);
    ASSERT_LE(at, next);
    const uint32_t block = (size + 10 + 3) & ~3u;
    ASSERT_LE(next - at, block) << n;
    std::vector<uint8_t> entry(block);
    std::copy(dat.begin() + at, dat.begin() + next, entry.begin());
    int32_t r = rnc_unpack(entry.data(), next - at, entry.data(), block);
    if (r == 0) {
      EXPECT_EQ(next - at, size) << n;
    } else {
      EXPECT_EQ(r, int32_t(size)) << n;
      ++packed;
    }
    entry.resize(size);
    EXPECT_EQ(entry, sample_tmap_entry(n)) << n;
    const uint32_t pixels = 6u + uint32_t(entry[2] | entry[3] << 8) * uint32_t(entry[4] | entry[5] << 8);
    if (entry[0] & 1) {
      ++animated;
      EXPECT_EQ(entry[pixels] | entry[pixels + 1] << 8, 3) << n;
    } else {
      EXPECT_EQ(pixels, size) << n;
    }
    EXPECT_LE(size, 65522u) << n;
    EXPECT_LE(group, n);
    if (group != n) {
      ++grouped;
      EXPECT_EQ(entry[1], sample_tmap_entry(group)[1]) << "one kind for a group: " << n;
    }
    kinds.insert(entry[1]);
  }
  EXPECT_GE(packed, 1);
  EXPECT_EQ(animated, 1);
  EXPECT_GT(grouped, 20);
  // Single pictures, frames turned and screen-aligned, and every kind of views.
  for (int kind : {0, 1, 9, 17, 18, 19, 20, 21, 23, 36}) EXPECT_TRUE(kinds.count(kind)) << kind;
}

class SampleDataLoad : public DosTest, public ::testing::WithParamInterface<SamplePacking> {};

TEST_P(SampleDataLoad, EveryTableOfStartUpLoadsWithNoFailure) {
  auto plain = by_name(SamplePacking::Plain);
  for (const SampleFile& f : sample_main_files(GetParam())) write_host(f.name, f.bytes);
  for (DataFileEntry* table : {main_data_files, low_res_data_files, tile16_data_files, tile32_data_files,
                               ftext_data_files, etext_data_files}) {
    ASSERT_EQ(load_data_file_table(table), 0) << table[0].name << console();
    for (DataFileEntry* row = table; row->destination; ++row) {
      SCOPED_TRACE(row->name);
      uint32_t at = (*row->destination)->addr();
      ASSERT_NE(at, 0u);
      if (row->end) {
        EXPECT_EQ((*row->end)->addr(), at + row->length);
      }
      if (row->name[0] == '*') continue;
      const std::vector<uint8_t>& want = plain[row->name];
      ASSERT_EQ(row->length, want.size());
      EXPECT_TRUE(std::equal(want.begin(), want.end(), pc::linear(at)));
    }
  }
  // The other resolution's table loads in the place of the first.
  free_data_file_table(low_res_data_files);
  EXPECT_EQ(load_data_file_table(high_res_data_files), 0);
  // The front end's screens, with the game's load check.
  data_file_check = data_file_sound;
  for (DataFileEntry* table : {front_end_data_files, setup_data_files, main_menu_data_files, card_data_files}) {
    ASSERT_EQ(load_data_file_table(table), 0) << table[0].name << console();
    for (DataFileEntry* row = table; row->destination; ++row) {
      if (row->name[0] == '*') continue;
      std::string name = row->name;
      std::replace(name.begin(), name.end(), '\\', '/');
      EXPECT_EQ(row->length, plain[name].size()) << name;
    }
    free_data_file_table(table);
    forget_table(table);
  }
  data_file_check = nullptr;
  EXPECT_EQ(console(), "");
}

INSTANTIATE_TEST_SUITE_P(Packing, SampleDataLoad, ::testing::Values(SamplePacking::Plain, SamplePacking::All));

}  // namespace
}  // namespace main_test

}  // namespace flight
