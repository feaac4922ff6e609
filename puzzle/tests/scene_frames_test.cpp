// Whole frames of the generated boards as a play shows them: golden pictures
// from several cameras, and the highlight of the selected piece's kind.
#include <filesystem>
#include <string>

#include "platform/devices/screen.h"
#include "platform/devices/vga.h"
#include "puzzle/tests/board_view.h"
#include "puzzle/tests/puzzle_fixture.h"
#include "tests/support/golden.h"

namespace ztxb_test {
namespace {

constexpr int32_t kHeld = 45 * kOne;  // how far the selected piece is lifted

class SceneFramesTest : public PuzzleTest {
 protected:
  // Compares the screen's digest with the committed one.
  void expect_golden(const std::string& name) {
    testing_support::expect_golden_file("puzzle/tests/golden/" + name + ".hash", pc::screen_hash() + "\n",
                                        [](const fs::path& png) {
                                          std::string error;
                                          EXPECT_TRUE(pc::dump_screen(png.string(), error)) << error;
                                        });
  }
  uint8_t screen(int x, int y) { return pc::vga_read8(ztxb::kScreen + uint32_t(y * 320 + x)); }
};

TEST_F(SceneFramesTest, EveryBoardFromSeveralCamerasWithAPieceHeldAboveIt) {
  struct View {
    const char* name;
    Camera camera;
  } views[] = {
      {"play", kPlayCamera},
      {"above", {450, 3150, 500 * kOne}},
      {"behind", {250, 900, 600 * kOne}},
      {"far", {750, 1800, 900 * kOne}},
  };
  for (int board : {0, 1, ztxb_data::kOctahedronBoard, ztxb_data::kThreePieceBoard}) {
    for (const View& v : views) {
      std::string name = "board" + std::to_string(board) + "_" + v.name;
      SCOPED_TRACE(name);
      reboot();
      load(board);
      show_board_view(v.camera, kHeld);
      expect_golden(name);
    }
  }
}

TEST_F(SceneFramesTest, TheSelectedPieceOrItsKindShowsTheHighlightOverItsShadeableTexels) {
  struct Case {
    int filler, highlight;
    int piece;      // checked piece
    bool lit;       // shows the highlight
  } cases[] = {
      {1, 0, 0, true},  {1, 0, 2, false}, {1, 0, 1, false},  // the selected piece alone
      {1, 4, 0, false}, {1, 4, 2, true},  {1, 4, 1, false},  // during an exchange: the others of its kind
      {0, 0, 0, true},  {0, 4, 2, true},  {0, 4, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "filler " << c.filler << " highlight " << c.highlight << " piece " << c.piece);
    reboot();
    load(ztxb_data::kThreePieceBoard);  // pieces 0 and 2 are tetrahedra, 1 a square pyramid
    show_board_view({450, 2700, 500 * kOne});
    state().span_filler = uint8_t(c.filler);
    state().highlight = uint8_t(c.highlight);
    state().full_redraw = 1;
    ztxb::redraw_scene();
    int seen = 0;
    for (int y = 0; y < 153; ++y)
      for (int x = 0; x < 320; ++x) {
        if (state().id_buffer[y * 320 + x] != c.piece + 1) continue;
        int v = screen(x, y);
        if (v >= 176 && v < 224) continue;  // artwork is never shaded
        ++seen;
        if (c.lit && c.filler == 0) ASSERT_EQ(v, 255) << x << "," << y;
        else if (c.lit) ASSERT_TRUE(v >= 252 && v <= 255) << x << "," << y << ": " << v;
        else ASSERT_TRUE(v >= 240 && v <= 251) << x << "," << y << ": " << v;
      }
    EXPECT_GT(seen, 200);
  }
}

}  // namespace
}  // namespace ztxb_test
