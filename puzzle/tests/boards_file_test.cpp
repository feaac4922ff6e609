// BRDS.DAT: what a load reads, and the refusal of damaged files.
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/devices/vga.h"
#include "puzzle/board_model.h"
#include "puzzle/tests/puzzle_fixture.h"

namespace ztxb_test {
namespace {

using ztxb_data::BoardDamage;

class BoardsFileTest : public PuzzleTest {};

TEST_F(BoardsFileTest, DamagedBoardsFilesAreRefusedWithTheirMessageAndExitCode1) {
  struct Case {
    BoardDamage damage;
    const char* message;
  } cases[] = {
      {BoardDamage::PaletteMarker, "Error in board file at palette.\r\n"},
      {BoardDamage::RotationMarker, "Error in board file at rotation information.\r\n"},
      {BoardDamage::OrientationPastSteps, "Error in board file at rotation information.\r\n"},
      {BoardDamage::Truncated, "Error in board file at palette.\r\n"},
      {BoardDamage::TooManyVertices, "Error in board file at shapes.\r\n"},
      {BoardDamage::CornerOutOfShape, "Error in board file at shapes.\r\n"},
      {BoardDamage::AdjacencyFace, "Error in board file at adjacency.\r\n"},
      {BoardDamage::AdjacencyFixedFirst, "Error in board file at adjacency.\r\n"},
      {BoardDamage::NoAdjacency, "Error in board file at adjacency.\r\n"},
      {BoardDamage::LongCreatureName, "Error in board file at creatures.\r\n"},
      {BoardDamage::UnknownCreature, "Error in board file at creatures.\r\n"},
      {BoardDamage::SongPastEnd, "Error in board file at song.\r\n"},
      {BoardDamage::BoardNumberTable, "Error in board file at header.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    put("BRDS.DAT", ztxb_data::brds_dat({c.damage}));
    reboot();
    std::string printed;
    EXPECT_EQ(exit_code([this] { load(0); }, &printed), 1);
    EXPECT_EQ(printed, c.message);
    // The undamaged boards behind it still load.
    if (c.damage != BoardDamage::BoardNumberTable && c.damage != BoardDamage::Truncated) {
      reboot();
      EXPECT_EQ(exit_code([this] { load(1); }), -1);
    }
  }
}

// SPRITES.DAT's directory has no length, but the frames follow it: the
// search for a creature ends where the frames of an entry read so far begin.
// A name standing only past that, among the frames, is not found, so a file
// of any length is read no further than its directory.
TEST_F(BoardsFileTest, ACreatureIsSoughtOnlyInTheDirectoryBeforeTheFrames) {
  put("BRDS.DAT", ztxb_data::brds_dat({BoardDamage::UnknownCreature}));
  for (bool in_directory : {true, false}) {
    SCOPED_TRACE(in_directory ? "in the directory" : "among the frames");
    Bytes sprites = ztxb_data::sprites_dat();
    const uint32_t owl_frames = uint32_t(sprites[12]) | uint32_t(sprites[13]) << 8;
    // An entry for the board's creature that points at the owl's frames.
    Bytes entry(14, 0);
    std::memcpy(entry.data(), "NOBODY", 6);
    entry[10] = uint8_t(owl_frames), entry[11] = uint8_t(owl_frames >> 8);
    if (in_directory) {
      // Second in the directory: every frame offset moves on by its 14 bytes.
      sprites.insert(sprites.begin() + 16, entry.begin(), entry.end());
      auto shift = [&](size_t at) {
        uint32_t v = uint32_t(sprites[at]) | uint32_t(sprites[at + 1]) << 8 | uint32_t(sprites[at + 2]) << 16;
        v += 14;
        sprites[at] = uint8_t(v), sprites[at + 1] = uint8_t(v >> 8), sprites[at + 2] = uint8_t(v >> 16);
      };
      shift(12);
      shift(26);
      for (int k = 0; k < 9; ++k) shift(owl_frames + 14 + 4 * size_t(k));
    } else {
      sprites.resize(2 + (sprites.size() + 13) / 14 * 14, 0);
      sprites.insert(sprites.end(), entry.begin(), entry.end());
    }
    put("SPRITES.DAT", sprites);
    reboot();
    std::string printed;
    EXPECT_EQ(exit_code([this] { load(0); }, &printed), in_directory ? -1 : 1);
    EXPECT_EQ(printed, in_directory ? "" : "Error in board file at creatures.\r\n");
  }
}

TEST_F(BoardsFileTest, RandomDamageEndsInALoadOrARefusalAndNothingElse) {
  const Bytes good = ztxb_data::brds_dat();
  uint32_t record = uint32_t(good[4]) | uint32_t(good[5]) << 8 | uint32_t(good[6]) << 16 | uint32_t(good[7]) << 24;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes b = good;
    // Counts, shapes, placements and adjacency lie in the record's first bytes.
    int hits = 1 + int(next() % 3);
    for (int h = 0; h < hits; ++h) b[record + next() % 900] = uint8_t(next());
    put("BRDS.DAT", b);
    reboot();
    int code = exit_code([this] {
      load(0);
      for (int k = 0; k < state().piece_count; ++k) ztxb::snap_piece(k);
      ztxb::count_matched_edges();
      ztxb::free_level();
    });
    EXPECT_TRUE(code == -1 || code == 1) << "round " << round << " ended with " << code;
    refused += code == 1;
  }
  EXPECT_GT(refused, 10);
}

TEST_F(BoardsFileTest, ABoardNumberBeyondTheTableIsRefused) {
  std::string printed;
  EXPECT_EQ(exit_code([this] { load(ztxb_data::kPuzzleCount + 6); }, &printed), 1);
  EXPECT_EQ(printed, "Error in board file at header.\r\n");
}

TEST_F(BoardsFileTest, MissingFilesAreNamedInTextMode) {
  for (const char* name : {"BRDS.DAT", "SPRITES.DAT"}) {
    SCOPED_TRACE(name);
    for (const auto& [n, bytes] : ztxb_data::sample_files()) put(n, bytes);
    std::filesystem::remove(root / name);
    reboot();
    ztxb::set_video_mode(0x13);
    std::string printed;
    EXPECT_EQ(exit_code([this] { load(0); }, &printed), 1);  // board 0 has no creatures
    EXPECT_EQ(printed, std::string(name) + " not found.\r\n");
    EXPECT_EQ(pc::vga().kind(), pc::VideoKind::Text);
  }
}

TEST_F(BoardsFileTest, FixedFacesAreNumberedFromPInShapesAndFrom2PEverywhereElse) {
  load(ztxb_data::kThreePieceBoard);  // three pieces, two flat faces listed as objects 3 and 4
  const ztxb::PuzzleState& p = state();
  ASSERT_EQ(p.piece_count, 3);
  for (int o : {6, 7}) {
    EXPECT_EQ(object(o).face_count, 1);
    EXPECT_EQ(p.board_block->objects[o].shape, 2);
  }
  for (int o : {3, 4, 5}) EXPECT_EQ(p.board_block->objects[o].shape, 0);  // slots keep empty entries
  EXPECT_EQ(p.board_block->adjacency[2].object_b, 6);
  EXPECT_EQ(p.board_block->adjacency[3].object_b, 7);
  EXPECT_EQ(p.board_block->adjacency[2].edge_b, 0);
}

TEST_F(BoardsFileTest, TheCameraAndLightValuesComeFromTheirFields) {
  load(0);
  const ztxb::PuzzleState& p = state();
  // Field 6 holds 0.0; field 15's -20.0 replaces it.
  EXPECT_EQ(p.aim_height, -20 * 65536 + 1);
  EXPECT_EQ(p.light_position[0], -300 * 65536 + 1);
  EXPECT_EQ(p.light_position[2], 400 * 65536);
  EXPECT_EQ(p.centre_row, 80);
  EXPECT_EQ(p.horizon_offset, 0);
  EXPECT_GT(p.song_size, 14u);
  EXPECT_EQ(std::memcmp(p.song.get(), "MThd", 4), 0);
}

TEST_F(BoardsFileTest, FloatsBecome16Dot16ByAddingAHalfAndTruncating) {
  struct Case {
    float v;
    int32_t fixed;
  } cases[] = {
      {1.0f, 65536}, {-1.0f, -65535}, {0.5f / 65536, 1}, {-0.5f / 65536, 0}, {800.0f, 800 * 65536},
      {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ztxb::fixed_from_float(c.v), c.fixed) << c.v;
}

TEST_F(BoardsFileTest, PanoramaRowsRepeatTheirFirst320PixelsBehindThem) {
  load(0);
  const ztxb::PuzzleState& p = state();
  for (int r : {0, 100, 249})
    EXPECT_EQ(std::memcmp(p.background_panorama.get() + r * 960, p.background_panorama.get() + r * 960 + 640, 320), 0);
  for (int r : {0, 49})
    EXPECT_EQ(std::memcmp(p.ground_panorama.get() + r * 1600, p.ground_panorama.get() + r * 1600 + 1280, 320), 0);
  EXPECT_NE(p.background_panorama[100 * 960 + 10], 0);
}

// Every row of both panoramas goes on past its end with its own first 320
// pixels, so a window scrolled across the seam shows the picture's start
// again. The boards' hills make rows change along x, and squares of 37
// pixels give the ground a period that divides neither its width nor 960,
// so the pixels before the seam differ from those after it.
TEST_F(BoardsFileTest, EveryPanoramaRowGoesOnPastTheSeamWithItsFirst320Pixels) {
  ztxb_data::BoardsOptions o;
  o.ground_square = 37;
  put("BRDS.DAT", ztxb_data::brds_dat(o));
  reboot();
  load(0);
  const ztxb::PuzzleState& p = state();
  struct Panorama {
    const char* what;
    const uint8_t* pixels;
    int width, height;
  } panoramas[] = {{"background", p.background_panorama.get(), 640, 250}, {"ground", p.ground_panorama.get(), 1280, 50}};
  for (const Panorama& k : panoramas) {
    SCOPED_TRACE(k.what);
    const int stride = k.width + 320;
    int seams_seen = 0;  // rows whose first 320 pixels differ from their last
    for (int r = 0; r < k.height; ++r) {
      const uint8_t* row = k.pixels + r * stride;
      ASSERT_EQ(std::memcmp(row + k.width, row, 320), 0) << "row " << r;
      seams_seen += std::memcmp(row, row + k.width - 320, 320) != 0;
    }
    EXPECT_GT(seams_seen, k.height / 5);
  }
}

TEST_F(BoardsFileTest, RepeatedLoadsAndReleasesKeepTheHeapLevel) {
  load(ztxb_data::kThreePieceBoard);
  ztxb::free_level();
  size_t level = crt::_memavl();
  for (int i = 0; i < 30; ++i) {
    load(i % 8);
    ztxb::free_level();
  }
  load(ztxb_data::kThreePieceBoard);
  ztxb::free_level();
  EXPECT_EQ(crt::_memavl(), level);
}

TEST_F(BoardsFileTest, CreaturesGetTheirFramesAndStartingValues) {
  load(ztxb_data::kThreePieceBoard);
  const ztxb::PuzzleState& p = state();
  ASSERT_EQ(p.creature_count, 1);
  const ztxb::Creature& c = p.creatures[0];
  EXPECT_STREQ(c.name, "OWL");
  for (int k = 0; k < 9; ++k) {
    EXPECT_NE(c.frame_bitmap[k].get(), nullptr);
    EXPECT_EQ(c.frame_width[k], 12 + 2 * k);
    EXPECT_EQ(c.frame_height[k], 14);
    EXPECT_EQ(c.half_width[k], (12 + 2 * k) * 32768);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.camera[i], c.world[i]);
  EXPECT_EQ(c.world[0], 150 * 65536);
  EXPECT_EQ(c.behaviour, 1);
  EXPECT_EQ(c.behaviour_timer, 6);
}

}  // namespace
}  // namespace ztxb_test
