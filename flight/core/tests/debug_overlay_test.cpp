/*
 * Tests of the debug overlay, drawn through a table of stub callbacks that record every text call
 * in `drawn` and note the chosen font. The fixture saves and blanks the memory pool's tables,
 * fills `colour_lookup` with a known pattern, turns the overlay on for player 0 and sets level 7;
 * tear-down puts the pool back and clears the callbacks. `make_pool` builds one linked list of
 * nodes over two source blocks, and `items()` keeps only the text drawn at x 320. The tests cover
 * the off switch, the label and value order, figures read at draw time and the wrapping pool map.
 */
#include "flight/core/debug_overlay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flight/core/data_files.h"
#include "flight/core/input_state.h"
#include "flight/core/memory_pool.h"
#include "flight/core/tests/world_fixture.h"

namespace flight {
namespace {

// One record per text call: the string, where it was drawn and its colour byte.
struct Drawn {
  std::string text;
  int x, y, colour;
};
// These are globals because the stub lambdas cannot capture; SetUp resets both.
std::vector<Drawn> drawn;
int font_selected = -1;

// The stubs return these, and the tests derive the expected x and y from them.
constexpr int kLineHeight = 10, kSpaceWidth = 4;

class DebugOverlayTest : public WorldTest {
 protected:
  // Copies of the pool's arrays, restored in TearDown so that later tests see the pool as it was.
  MemNode saved_nodes[kPoolNodes];
  PoolSourceBlock saved_blocks[kPoolSourceBlocks];

  void SetUp() override {
    WorldTest::SetUp();
    std::memcpy(saved_nodes, pool_nodes, sizeof pool_nodes);
    std::memcpy(saved_blocks, pool_source_blocks, sizeof pool_source_blocks);
    std::memset(pool_nodes, 0, sizeof pool_nodes);
    std::memset(pool_source_blocks, 0, sizeof pool_source_blocks);
    // i % 251 + 1 makes every entry nonzero and keeps entries 0, 15 and 15*256 apart (1, 16 and
    // 76), so colours tell labels from values.
    for (int i = 0; i < 4096; ++i) colour_lookup[i] = uint8_t(i % 251 + 1);
    drawn.clear();
    font_selected = -1;
    // Stubs in order: font select, text draw (returns x advanced 8 per character), line height,
    // space width, and a last call returning 2, which the Sound Number line shows.
    debug_overlay_calls = {[](int n) { font_selected = n; },
                           [](const char* t, int16_t x, int16_t y, uint8_t c) {
                             drawn.push_back({t, x, y, c});
                             return int16_t(x + 8 * int(std::strlen(t)));
                           },
                           [] { return uint8_t(kLineHeight); }, [] { return uint8_t(kSpaceWidth); }, [] { return 2; }};
    world->local_player = 0;
    local_player().player_options = kPlayerOptionDebugOverlay;
    game_state->level = 7;
  }
  void TearDown() override {
    std::memcpy(pool_nodes, saved_nodes, sizeof pool_nodes);
    std::memcpy(pool_source_blocks, saved_blocks, sizeof pool_source_blocks);
    debug_overlay_calls = {};
  }

  // A pool of n nodes in one list: even ones in a DOS block, odd ones in
  // extended memory.
  static void make_pool(int n) {
    pool_source_blocks[0] = {0x10000, 0x1234, 0x10000};
    pool_source_blocks[1] = {0x200000, 0, 0x100000};
    for (int i = 0; i < n; ++i) {
      MemNode& m = pool_nodes[i];
      m.address = uint32_t(0x200000 + 64 * i);
      m.size = uint32_t(64 + i);
      // Tag 0 counts as free and tags 1 and 2 as used; size 64 + i tells the nodes apart.
      m.tag = uint8_t(i % 3);
      m.source = uint8_t(i % 2 == 0 ? 0 : 1);
      m.next = i + 1 < n ? &pool_nodes[i + 1] : nullptr;
      m.prev = i > 0 ? &pool_nodes[i - 1] : nullptr;
    }
  }
  static std::vector<Drawn> items() {
    std::vector<Drawn> v;
    for (const Drawn& d : drawn)
      if (d.x == 320) v.push_back(d);
    return v;
  }
};

TEST_F(DebugOverlayTest, WithTheSwitchOffNothingIsDrawn) {
  make_pool(3);
  // Every option bit except the overlay's.
  local_player().player_options = 0xFF & ~kPlayerOptionDebugOverlay;
  draw_debug_overlay();
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(font_selected, -1);
}

TEST_F(DebugOverlayTest, ItemsAreLabelAndValueLinesAndTheTransferRateOnlyInANetworkGame) {
  make_pool(1);
  for (bool network : {false, true}) {
    drawn.clear();
    game_state->flags0 = network ? kFlags0NetworkGame : 0;
    game_state->network_ticks = 55;
    game_state->frame_ticks = 3;
    draw_debug_overlay();
    EXPECT_EQ(font_selected, 1);
    std::vector<Drawn> v = items();
    std::vector<std::string> labels;
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_EQ(v[i].y, int(i) * kLineHeight) << v[i].text;
      // Labels use colour_lookup[15*256] and values colour_lookup[15].
      if (v[i].colour == colour_lookup[15 * 256]) labels.push_back(v[i].text);
      else EXPECT_EQ(v[i].colour, colour_lookup[15]) << v[i].text;
    }
    std::vector<std::string> want = {"Product name", "Version number", "Version date", "Programmer", "Supplied to",
                                     "Level Number"};
    if (network) want.push_back("Transfer rate:");
    for (const char* l : {"GameTurn:", "Sound Number", "Game turn", "Thing", "Memory (Used/Free)"}) want.push_back(l);
    EXPECT_EQ(labels, want);
    auto value_after = [&v](const std::string& label) {
      for (size_t i = 0; i + 1 < v.size(); ++i)
        if (v[i].text == label) return v[i + 1].text;
      return std::string("(none)");
    };
    EXPECT_EQ(value_after("Product name"), "Vorlan");
    EXPECT_EQ(value_after("Level Number"), "7");
    EXPECT_EQ(value_after("Transfer rate:"), network ? "55" : "(none)");
    EXPECT_EQ(value_after("GameTurn:"), "3");
    EXPECT_EQ(value_after("Sound Number"), "2");
    EXPECT_EQ(value_after("Thing").substr(0, 10), "Thing 164,");
    // The record sizes follow on lines of their own.
    bool sizes = false;
    for (size_t i = 0; i + 3 < v.size(); ++i)
      sizes = sizes || (v[i].text == "Vorlan 232707" && v[i + 1].text == "Tape 36478" && v[i + 2].text.rfind("Heap ", 0) == 0);
    EXPECT_TRUE(sizes);
  }
}

// The turn and the tick count, in that order; the pool's figures as they are
// when the overlay is drawn, not as they were last worked out.
TEST_F(DebugOverlayTest, TheTurnLineAndTheMemoryLineShowTheseFiguresNow) {
  make_pool(6);  // sizes 64 to 69: 64 and 67 free (tag 0), the others used
  heap_used_bytes = 1;
  heap_free_bytes = 2;
  local_player().turn_counter = 12;
  tick_count = 345;
  draw_debug_overlay();
  std::vector<Drawn> v = items();
  auto value_after = [&v](const std::string& label) {
    for (size_t i = 0; i + 1 < v.size(); ++i)
      if (v[i].text == label) return v[i + 1].text;
    return std::string("(none)");
  };
  EXPECT_EQ(value_after("Game turn"), "12 345");
  // Used is 65+66+68+69 = 268, already a multiple of 4; free is 64+67 = 131, which rounds down to
  // 128.
  EXPECT_EQ(value_after("Memory (Used/Free)"), "268/128");  // each rounded down to a multiple of 4
  tick_count = 0;
}

TEST_F(DebugOverlayTest, ALongPoolMapWrapsIntoColumnsAboveLine400) {
  make_pool(100);
  draw_debug_overlay();
  std::vector<Drawn> all;
  for (const Drawn& d : drawn)
    if (d.text.size() == 11 && d.text[0] == 's' && d.text[8] == ',') all.push_back(d);
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all[0].text, "s0000064,u0");
  EXPECT_EQ(all[5].text, "s0000069,u2");
  // (400-10)/10+1 = 40 rows, so entries 0-39 fill the first column, 40-79 the second and 80-99 the
  // third; each column is 12 spaces (48) wide.
  const int per_column = (400 - kLineHeight) / kLineHeight + 1;  // y 0..390
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].x, int(i) / per_column * 12 * kSpaceWidth) << i;
    EXPECT_EQ(all[i].y, int(i) % per_column * kLineHeight) << i;
    EXPECT_LE(all[i].y + kLineHeight, 400);
    // Even nodes come from source block 0 and odd ones from block 1, so their colours alternate.
    EXPECT_EQ(all[i].colour, i % 2 == 0 ? colour_lookup[0] : colour_lookup[15 * 256]) << i;
  }
}

}  // namespace
}  // namespace flight
