// The face textures of the generated boards: which artwork square each edge
// code puts where, the dither of the pieces' bodies and the fixed faces.
#include <vector>

#include "puzzle/face_textures.h"
#include "puzzle/tests/puzzle_fixture.h"

namespace ztxb_test {
namespace {

using ztxb::FaceTexture;
using ztxb::SceneFace;

constexpr int kGroup = 30368;
// The squares of a pattern's group in file order: four of 36 and four of 50
// for half 1, then the same for half 0.
constexpr int kOffsets[16] = {0,     1296,  2592,  3888,  5184,  7684,  10184, 12684,
                              15184, 16480, 17776, 19072, 20368, 22868, 25368, 27868};
int side_of(int square) { return square % 8 < 4 ? 36 : 50; }

// Which square (index into kOffsets) an edge of a face shows, by the table of
// uses: faces 0 and 1 of a piece, faces 2 and 3, the square face, a fixed face.
int square_for(int use, int edge, int half) {
  int h1 = -1;
  switch (use) {
    case 0: h1 = edge == 0 ? 0 : edge == 2 ? 4 : 6; break;  // triangle faces 0, 1
    case 1: h1 = edge == 0 ? 1 : edge == 1 ? 5 : 7; break;  // triangle faces 2, 3
    case 2: h1 = edge == 0 ? 0 : edge == 2 ? 1 : edge == 3 ? 2 : 3; break;  // square face: bottom, top, left, right
    case 3: h1 = 1; break;  // fixed face
  }
  return half == 1 ? h1 : h1 + 8;
}

// Where the square of an edge lies in its texture (top-left corner).
struct Place {
  int x, y;
};
Place place_for(int use, int face, int edge) {
  if (use == 3) return {18, 0};
  if (use == 2) {
    const Place sides[4] = {{54, 107}, {107, 54}, {54, 0}, {1, 54}};
    return sides[edge];
  }
  bool even = face % 2 == 0;
  int x0 = even ? 150 * (face / 2) : 75 * face;
  if (edge == 0) return {x0 + 54, even ? 88 : 0};
  bool large_left = even ? edge == 2 : edge == 1;
  return {x0 + (large_left ? 27 : 68), even ? 46 : 28};
}

// The number written at the centre of every square of the patched artwork.
int number_of(int pattern, int square) { return 100 + 16 * pattern + square; }

class FaceTextureTest : public PuzzleTest {
 protected:
  // MISC.DAT with the centre of every artwork square numbered by its pattern
  // and its place in the group.
  void number_the_squares() {
    Bytes misc = get("MISC.DAT");
    uint32_t entry = uint32_t(misc[0]) | uint32_t(misc[1]) << 8 | uint32_t(misc[2]) << 16 | uint32_t(misc[3]) << 24;
    for (int p = 0; p < ztxb_data::kTexturePatterns; ++p)
      for (int q = 0; q < 16; ++q) {
        int side = side_of(q);
        size_t at = entry + 4 + size_t(kGroup) * p + size_t(kOffsets[q]) + size_t(side / 2) * side + side / 2;
        misc.at(at) = uint8_t(number_of(p, q));
      }
    put("MISC.DAT", misc);
  }
  int at(const SceneFace& f, Place p, int side) {
    const FaceTexture& t = *f.texture;
    return t.pixels[(p.y + side / 2) * t.width + p.x + side / 2];
  }
  // What an edge of an object shows at the centre of its square.
  int shown(int o, int face, int edge) {
    const ztxb::PuzzleState& p = state();
    int use = o >= 2 * p.piece_count ? 3 : face == 4 ? 2 : face < 2 ? 0 : 1;
    int side = use >= 2 || edge == 0 ? 36 : 50;
    return at(object(o).faces[face], place_for(use, face, edge), side);
  }
};

TEST_F(FaceTextureTest, EachEdgeShowsTheSquareOfItsCodesPatternAndHalfAtItsPlace) {
  number_the_squares();
  for (int board : {0, 1, 2}) {
    SCOPED_TRACE(board);
    load(board);
    const ztxb::PuzzleState& p = state();
    int checked = 0;
    for (int o = 0; o < 2 * p.piece_count + p.fixed_count; ++o) {
      if (o >= p.piece_count && o < 2 * p.piece_count) continue;  // slots have no faces to paint
      bool fixed = o >= 2 * p.piece_count;
      for (int f = 0; f < object(o).face_count; ++f) {
        const SceneFace& face = object(o).faces[f];
        int use = fixed ? 3 : f == 4 ? 2 : f < 2 ? 0 : 1;
        for (int e = 0; e < (fixed ? 1 : int(face.corner_count)); ++e) {
          int c = face.edge_codes[e];
          ASSERT_GE(c, 0);
          EXPECT_EQ(shown(o, f, e), number_of(c / 2, square_for(use, e, c % 2))) << "object " << o << " face " << f
                                                                                 << " edge " << e << " code " << c;
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 20);
  }
}

TEST_F(FaceTextureTest, TheTwoSidesOfAMatchedEdgeShowBothHalvesOfOnePattern) {
  load(ztxb_data::kThreePieceBoard);
  const ztxb::PuzzleState& p = state();
  auto pattern_and_half = [](int colour, int* pattern, int* half) {
    for (int k = 0; k < ztxb_data::kTexturePatterns; ++k)
      for (int h = 0; h < 2; ++h)
        if (colour == ztxb_data::texture_mark(k, h)) {
          *pattern = k;
          *half = h;
          return true;
        }
    return false;
  };
  auto check = [&](int oa, int fa, int ea, int ob, int fb, int eb) {
    int pa, ha, pb, hb;
    ASSERT_TRUE(pattern_and_half(shown(oa, fa, ea), &pa, &ha));
    ASSERT_TRUE(pattern_and_half(shown(ob, fb, eb), &pb, &hb));
    EXPECT_EQ(pa, pb);
    EXPECT_NE(ha, hb);
  };
  // Between the pieces in their solved places and against the fixed faces.
  for (int r = 0; r < p.board_block->adjacency_count; ++r) {
    const ztxb::SlotAdjacency& a = p.board_block->adjacency[r];
    SCOPED_TRACE(r);
    check(a.object_a, a.face_a, a.edge_a, a.object_b, a.face_b, a.object_b >= 2 * p.piece_count ? 0 : int(a.edge_b));
  }
  // Between two faces of one piece.
  for (int k = 0; k < p.piece_count; ++k) {
    const ztxb::SceneObject& ob = object(k);
    for (int f = 0; f < ob.face_count; ++f)
      for (int g = f + 1; g < ob.face_count; ++g)
        for (int e = 0; e < ob.faces[f].corner_count; ++e)
          for (int d = 0; d < ob.faces[g].corner_count; ++d) {
            const SceneFace &F = ob.faces[f], &G = ob.faces[g];
            int a0 = F.corners[e], a1 = F.corners[(e + 1) % F.corner_count];
            int b0 = G.corners[d], b1 = G.corners[(d + 1) % G.corner_count];
            if ((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0)) check(k, f, e, k, g, d);
          }
  }
}

TEST_F(FaceTextureTest, WhereNoArtworkLiesAPieceShowsTheDitherOfThreeColours) {
  load(ztxb_data::kThreePieceBoard);
  const ztxb::PuzzleState& p = state();
  for (int k = 0; k < p.piece_count; ++k)
    for (int f = 0; f < object(k).face_count; ++f) {
      const FaceTexture& t = *object(k).faces[f].texture;
      int dither = 0;
      for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
          int v = t.pixels[y * t.width + x];
          bool artwork = v >= 176 && v < 224;
          if (!artwork) {
            ASSERT_EQ(v, 249 + x % 2 + y % 2) << "piece " << k << " face " << f << " at " << x << "," << y;
          }
          dither += !artwork;
        }
      EXPECT_GT(dither, t.width * t.height / 2);
      EXPECT_EQ(t.pixels[0], 249);  // a corner no square reaches
    }
}

TEST_F(FaceTextureTest, AFixedFaceIsTheFloorColourApartFromItsEdgeZeroSquare) {
  load(ztxb_data::kThreePieceBoard);
  const ztxb::PuzzleState& p = state();
  ASSERT_GT(p.fixed_count, 0);
  for (int j = 0; j < p.fixed_count; ++j) {
    const SceneFace& face = object(2 * p.piece_count + j).faces[0];
    const FaceTexture& t = *face.texture;
    ASSERT_EQ(t.width, 72);
    ASSERT_EQ(t.height, 72);
    int artwork = 0;
    for (int y = 0; y < 72; ++y)
      for (int x = 0; x < 72; ++x) {
        int v = t.pixels[y * 72 + x];
        bool in_square = x >= 18 && x < 54 && y < 36;
        if (v != p.floor_colour) {
          ASSERT_TRUE(in_square) << x << "," << y;
          ++artwork;
        }
      }
    EXPECT_GT(artwork, 300);
    int c = face.edge_codes[0];
    EXPECT_EQ(t.pixels[18 * 72 + 36], ztxb_data::texture_mark(c / 2, c % 2));
  }
}

TEST_F(FaceTextureTest, FacesGetTheirTexturesAndCornerCoordinates) {
  load(ztxb_data::kThreePieceBoard);
  const ztxb::PuzzleState& p = state();
  const ztxb::TexturePoint triangles[4][3] = {
      {{72, 0}, {144, 124}, {0, 124}}, {{147, 124}, {75, 0}, {219, 0}},
      {{222, 0}, {294, 124}, {150, 124}}, {{297, 124}, {225, 0}, {369, 0}}};
  const ztxb::TexturePoint square[4] = {{1, 1}, {143, 1}, {143, 143}, {1, 143}};
  const ztxb::TexturePoint fixed[4] = {{71, 71}, {1, 71}, {1, 1}, {71, 1}};
  auto same = [](const ztxb::TexturePoint* got, const ztxb::TexturePoint* want, int n) {
    for (int i = 0; i < n; ++i)
      if (got[i].u != want[i].u || got[i].v != want[i].v) return false;
    return true;
  };
  bool saw_square = false;
  for (int k = 0; k < p.piece_count; ++k) {
    const ztxb::SceneObject& ob = object(k);
    for (int f = 0; f < ob.face_count; ++f) {
      const SceneFace& face = ob.faces[f];
      EXPECT_EQ(face.kind, ztxb::kFaceTextured);
      if (f < 4) {
        EXPECT_EQ(face.texture.addr(), ob.faces[0].texture.addr()) << "the triangles share one sheet";
        EXPECT_EQ(face.texture->width, 372);
        EXPECT_EQ(face.texture->height, 124);
        EXPECT_TRUE(same(face.texture_points.get(), triangles[f], 3)) << k << " " << f;
      } else {
        saw_square = true;
        EXPECT_EQ(face.texture->width, 144);
        EXPECT_TRUE(same(face.texture_points.get(), square, 4));
      }
    }
  }
  EXPECT_TRUE(saw_square);
  for (int j = 0; j < p.fixed_count; ++j) {
    const SceneFace& face = object(2 * p.piece_count + j).faces[0];
    EXPECT_EQ(face.kind, ztxb::kFaceTextured);
    EXPECT_TRUE(same(face.texture_points.get(), fixed, 4));
  }
  ztxb::free_piece_textures();
  EXPECT_FALSE(object(0).faces[0].texture);
}

}  // namespace
}  // namespace ztxb_test
