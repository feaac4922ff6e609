// The board in memory: objects, slots, edge codes, snapping and the solved
// count, on the generated boards.
#include <set>

#include "platform/devices/vga.h"
#include "puzzle/asset_files.h"
#include "puzzle/board_model.h"
#include "puzzle/keyboard_isr.h"
#include "puzzle/tests/puzzle_fixture.h"

namespace ztxb_test {
namespace {

using ztxb::SceneObject;
using ztxb::SceneVertex;


// Fixture helpers that edit the loaded puzzle state in place: move a piece, choose which pieces
// count as seated, and read one edge code.
class BoardModelTest : public PuzzleTest {
 protected:
  // Moves a piece by (dx, dy, dz) as a move would: position and vertices.
  void shift(int piece, int32_t dx, int32_t dy, int32_t dz) {
    // The same offset goes onto the position and onto every vertex's world coordinates, so world =
    // local + position still holds (checked at load below); local coordinates stay as they are.
    SceneObject& o = object(piece);
    int32_t d[3] = {dx, dy, dz};
    for (int i = 0; i < 3; ++i) o.position[i] += d[i];
    for (int v = 0; v < o.vertex_count; ++v)
      for (int i = 0; i < 3; ++i) o.vertices[v].world[i] += d[i];
  }
  // Slot k is taken to be piece k's own slot, so seating piece k writes k into both tables.
  void seat_only(std::initializer_list<int> pieces) {
    // The first 100 entries of both tables are cleared to -1 (unseated), whatever the board's
    // piece count, so no seat from an earlier case survives.
    for (int k = 0; k < 100; ++k) state().slot_piece[k] = state().piece_slot[k] = int16_t(-1);
    for (int k : pieces) state().slot_piece[k] = state().piece_slot[k] = int16_t(k);
  }
  // Edge `edge` of face `face` of object o, as stored on that face.
  int code(int o, int face, int edge) { return object(o).faces[face].edge_codes[edge]; }
};

// Codes come in pairs (0,1), (4,5), (10,11): two codes match only when they are the two halves of
// one pair, so equal codes such as (2,2) never match; -1 matches 0 and 1 but not 2 or itself.
TEST_F(BoardModelTest, CodesMatchOnlyAsTheTwoHalvesOfOnePair) {
  struct Case {
    int a, b;
    bool match;
  } cases[] = {
      {0, 1, true},  {1, 0, true},   {10, 11, true}, {1, 2, false}, {2, 2, false},
      {5, 4, true},  {-1, 0, true},  {-1, 1, true},  {-1, 2, false}, {-1, -1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ztxb::codes_match(c.a, c.b), c.match) << c.a << " " << c.b;
  // Every code from 0 to 11 matches its own complement.
  for (int c = 0; c < 12; ++c) EXPECT_TRUE(ztxb::codes_match(c, ztxb::complement_code(c))) << c;
}

TEST_F(BoardModelTest, EveryBoardOfTheFileBuildsItsPiecesSlotsAndFixedFaces) {
  // The file holds six boards past kPuzzleCount, and each of them loads too, while puzzle_count
  // still reports kPuzzleCount.
  for (int board = 0; board < ztxb_data::kPuzzleCount + 6; ++board) {
    SCOPED_TRACE(board);
    ztxb_data::BoardFacts f = ztxb_data::board_facts(ztxb_data::board_record(board));
    load(board);
    const ztxb::PuzzleState& p = state();
    int P = f.pieces;
    EXPECT_EQ(p.puzzle_count, ztxb_data::kPuzzleCount);
    EXPECT_EQ(p.piece_count, P);
    EXPECT_EQ(p.fixed_count, f.fixed);
    // Objects are laid out as P pieces, then their P slots, then the fixed faces; the three-piece
    // board with two flat faces has 8 objects: pieces 0-2, slots 3-5, faces 6-7.
    EXPECT_EQ(p.object_count, 2 * P + f.fixed);
    EXPECT_EQ(p.board_block->shape_count, f.shapes);
    EXPECT_EQ(p.board_block->adjacency_count, f.adjacency);
    // kind_object_count is indexed by vertex count: 4 for tetrahedra, 5 for pyramids.
    EXPECT_EQ(p.kind_object_count[4], f.tetrahedra);
    EXPECT_EQ(p.kind_object_count[5], f.pyramids);
    EXPECT_EQ(p.creature_count, f.creatures);
    EXPECT_EQ(p.floor_colour, f.floor_colour);
    EXPECT_EQ(p.centre_row, f.centre_row);
    EXPECT_EQ(p.rotation_info[4].reference_object, f.tetra_reference);
    EXPECT_EQ(p.rotation_info[5].reference_object, f.pyramid_reference);
    EXPECT_EQ(p.rotation_info[4].scripts[1].step_count, f.scripts ? 1 : 0);
    for (int k = 0; k < P; ++k) {
      const SceneObject& piece = p.scene_objects[k];
      const SceneObject& slot = p.scene_objects[P + k];
      // ASSERT rather than EXPECT, so the loops below never index past a bad vertex count.
      ASSERT_TRUE(piece.vertex_count == 4 || piece.vertex_count == 5);
      EXPECT_EQ(piece.face_count, piece.vertex_count);
      // A slot is the piece's solved place drawn as outline edges.
      EXPECT_EQ(slot.vertex_count, piece.vertex_count);
      // A slot's faces are the solid's edges, one two-corner outline each: 6 for a tetrahedron, 8
      // for a pyramid.
      EXPECT_EQ(slot.face_count, piece.vertex_count == 4 ? 6 : 8);
      for (int e = 0; e < slot.face_count; ++e) {
        EXPECT_EQ(slot.faces[e].corner_count, 2);
        EXPECT_EQ(slot.faces[e].kind, ztxb::kFaceOutline);
      }
      for (int v = 0; v < piece.vertex_count; ++v)
        for (int i = 0; i < 3; ++i) {
          // Right after a load every piece lies exactly on its slot.
          EXPECT_EQ(slot.vertices[v].world[i], piece.vertices[v].world[i]);
          EXPECT_EQ(piece.vertices[v].world[i], piece.vertices[v].local[i] + piece.position[i]);
        }
      const ztxb::BoardObject& bo = p.board_block->objects[k];
      // Only x of vertex 0 is compared with the board record.
      EXPECT_EQ(bo.x[0], piece.vertices[0].world[0]);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(slot.position[i], piece.position[i]);
    }
    for (int j = 0; j < f.fixed; ++j) {
      const SceneObject& fixed = p.scene_objects[2 * P + j];
      EXPECT_EQ(fixed.face_count, 1);
      EXPECT_EQ(fixed.faces[0].corner_count, 4);
    }
    // Each board is released before the next one loads.
    ztxb::free_level();
  }
}

TEST_F(BoardModelTest, EdgeCodesAreDealtInComplementaryPairsForAnyStartTick) {
  std::set<std::vector<int>> dealt;
  // Four start ticks on four boards, with a fresh deal at each load.
  for (uint16_t tick : {0, 1, 1234, 40000}) {
    for (int board : {0, 1, ztxb_data::kOctahedronBoard, ztxb_data::kThreePieceBoard}) {
      SCOPED_TRACE(testing::Message() << "tick " << tick << " board " << board);
      // The deal is seeded from the BIOS tick count, so it is written before the load.
      pc::poke16(pc::kBdaTickCount, tick);
      load(board);
      const ztxb::PuzzleState& p = state();
      std::vector<int> codes;
      for (int k = 0; k < p.piece_count; ++k) {
        const SceneObject& o = object(k);
        for (int f = 0; f < o.face_count; ++f) {
          int n = o.faces[f].corner_count;
          for (int e = 0; e < n; ++e) {
            // Each code dealt lies in 0..11.
            int c = code(k, f, e);
            codes.push_back(c);
            EXPECT_GE(c, 0);
            EXPECT_LT(c, 12);
            // The other face of the piece along this edge carries the complement.
            int a = o.faces[f].corners[e], b = o.faces[f].corners[(e + 1) % n];
            int partners = 0;
            for (int g = 0; g < o.face_count; ++g) {
              if (g == f) continue;
              int m = o.faces[g].corner_count;
              for (int h = 0; h < m; ++h) {
                int u = o.faces[g].corners[h], w = o.faces[g].corners[(h + 1) % m];
                // The partner face may run the shared edge in either direction.
                if ((u == a && w == b) || (u == b && w == a)) {
                  ++partners;
                  EXPECT_EQ(code(k, g, h), ztxb::complement_code(c));
                }
              }
            }
            // Exactly one other face shares each edge, as on a closed solid.
            EXPECT_EQ(partners, 1);
          }
        }
      }
      // Every pair of edges that meet in the solved board matches.
      seat_only({0, 1, 2});
      if (p.piece_count == 2) state().slot_piece[2] = state().piece_slot[2] = int16_t(-1);
      EXPECT_EQ(ztxb::count_matched_edges(), p.board_block->adjacency_count);
      for (int r = 0; r < p.board_block->adjacency_count; ++r) {
        const ztxb::SlotAdjacency& a = p.board_block->adjacency[r];
        // Each record joins an edge of object_a to an edge of object_b, and the two carry
        // complementary codes.
        EXPECT_EQ(code(a.object_b, a.face_b, a.edge_b), ztxb::complement_code(code(a.object_a, a.face_a, a.edge_a)));
      }
      // Only the three-piece board's deals are gathered, so the set measures how the tick alone
      // changes one board.
      if (board == ztxb_data::kThreePieceBoard) dealt.insert(codes);
      ztxb::free_level();
    }
  }
  // The deal follows the start tick.
  EXPECT_GT(dealt.size(), 1u);
}

TEST_F(BoardModelTest, TheSameStartTickDealsTheSameCodes) {
  load(ztxb_data::kThreePieceBoard);
  auto deal = [&](uint16_t tick) {
    // Every entry of edge_codes, not only the first corner_count, is reset to -1 first, so nothing
    // from the load's deal can pass for a new one.
    for (int o = 0; o < state().object_count; ++o)
      for (int f = 0; f < object(o).face_count; ++f)
        for (auto& c : object(o).faces[f].edge_codes) c = int16_t(-1);
    pc::poke16(pc::kBdaTickCount, tick);
    // The deal covers all objects: pieces, slots and fixed faces.
    ztxb::generate_edge_codes();
    std::vector<int> codes;
    for (int o = 0; o < state().object_count; ++o)
      for (int f = 0; f < object(o).face_count; ++f)
        for (int e = 0; e < object(o).faces[f].corner_count; ++e) codes.push_back(code(o, f, e));
    return codes;
  };
  std::vector<int> first = deal(777);
  EXPECT_EQ(deal(777), first);
  // The neighbouring tick already gives another deal.
  EXPECT_NE(deal(778), first);
}

TEST_F(BoardModelTest, TheSolvedFractionCountsMatchingEdgesOfSeatedPieces) {
  load(ztxb_data::kThreePieceBoard);  // tetrahedron, pyramid, tetrahedron; two flat faces
  struct Case {
    std::initializer_list<int> seated;
    int count;
  } cases[] = {
      {{}, 0}, {{0}, 0}, {{0, 2}, 0}, {{1}, 2}, {{0, 1}, 3}, {{1, 2}, 3}, {{0, 1, 2}, 4},
  };
  for (const Case& c : cases) {
    seat_only(c.seated);
    EXPECT_EQ(ztxb::count_matched_edges(), c.count);
  }
  // Snapping every piece in turn raises the fraction to exactly 1.
  seat_only({});
  // solved_fraction is matched edges over the 4 records: after piece 0 it is 0/4, after piece 1 it
  // is 3/4, after piece 2 it is 4/4. Each piece still lies on its slot from the load, so each snap
  // seats it.
  float expect[] = {0.0f, 0.75f, 1.0f};
  for (int k = 0; k < 3; ++k) {
    ztxb::snap_piece(k);
    EXPECT_EQ(state().piece_slot[k], k);
    EXPECT_EQ(state().solved_fraction, expect[k]);
  }
}

TEST_F(BoardModelTest, AWrongCodeOnASeatedPieceIsNotCounted) {
  // Board 0 has two pieces, one fixed face and two adjacency records.
  load(0);
  seat_only({0, 1});
  ASSERT_EQ(ztxb::count_matched_edges(), 2);
  const ztxb::SlotAdjacency& a = state().board_block->adjacency[0];
  auto& c = object(a.object_a).faces[a.face_a].edge_codes[a.edge_a];
  // Giving one half of a record the other half's code drops the count by exactly that record.
  c = int16_t(code(a.object_b, a.face_b, a.edge_b));  // equal codes never match
  EXPECT_EQ(ztxb::count_matched_edges(), 1);
}

// A fixed face counts by the code of its edge 0 whatever edge its record
// names, while the deal writes the edge the record names: board 0 with its
// fixed face turned so that each other edge lies against the pyramid.
TEST_F(BoardModelTest, AFixedFaceMetOnAnotherEdgeCountsByItsEdgeZero) {
  // Each build of the board file turns the fixed face so that the pyramid lies against edge 1, 2
  // or 3.
  for (int edge : {1, 2, 3}) {
    SCOPED_TRACE(edge);
    ztxb_data::BoardsOptions o;
    o.fixed_face_edge = edge;
    put("BRDS.DAT", ztxb_data::brds_dat(o));
    // The rewritten BRDS.DAT is read only after a reboot.
    reboot();
    load(0);
    // The fixed face is the first object after the pieces and slots.
    const int fixed = 2 * state().piece_count;
    const ztxb::SlotAdjacency* record = nullptr;
    for (int r = 0; r < state().board_block->adjacency_count; ++r)
      if (state().board_block->adjacency[r].object_b == fixed) record = &state().board_block->adjacency[r];
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->edge_b, edge);
    const int piece_code = code(record->object_a, record->face_a, record->edge_a);
    // The deal wrote the complement onto the edge the record names.
    EXPECT_EQ(code(fixed, 0, edge), ztxb::complement_code(piece_code));
    EXPECT_EQ(code(fixed, 0, 0), -1);  // no record names it
    seat_only({0, 1});
    auto& edge0 = object(fixed).faces[0].edge_codes[0];
    // The count follows edge 0 alone: a code equal to the piece's gives 1, its complement gives 2,
    // whichever edge the record names.
    edge0 = int16_t(piece_code);  // equal codes never match
    EXPECT_EQ(ztxb::count_matched_edges(), 1);
    edge0 = int16_t(ztxb::complement_code(piece_code));
    EXPECT_EQ(ztxb::count_matched_edges(), 2);
    ztxb::free_level();
  }
}

TEST_F(BoardModelTest, APieceWithinThreeUnitsOfItsSlotSnapsExactlyIntoIt) {
  // kOne is one unit; a move of exactly 3 units on each axis at once still snaps, and one step
  // past 3 on any single axis does not.
  const int32_t kEdge = 3 * kOne, kPast = 3 * kOne + 1;
  struct Case {
    int32_t dx, dy, dz;
    bool snaps;
  } cases[] = {
      {kEdge, -kEdge, kEdge, true}, {-kEdge, kEdge, -kEdge, true}, {kEdge / 2, 0, 7, true},
      {kPast, 0, 0, false},         {0, -kPast, 0, false},          {0, 0, -kPast, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " " << c.dz);
    load(0);
    // The piece starts unseated, so any seat afterwards comes from this snap.
    seat_only({});
    // Piece 1 is board 0's pyramid (five vertices); its slot is object 3, since P is 2.
    shift(1, c.dx, c.dy, c.dz);
    std::vector<int32_t> before;
    // World coordinates before the snap, to show that a failed snap leaves the piece where it
    // lies.
    for (int v = 0; v < 5; ++v)
      for (int i = 0; i < 3; ++i) before.push_back(object(1).vertices[v].world[i]);
    ztxb::snap_piece(1);
    const SceneObject& piece = object(1);
    const SceneObject& slot = object(3);
    if (c.snaps) {
      EXPECT_EQ(state().piece_slot[1], 1);
      EXPECT_EQ(state().slot_piece[1], 1);
      // A snap puts the position back to the board record's and copies the slot's world and local
      // vertices exactly, whatever the offset was.
      for (int i = 0; i < 3; ++i) EXPECT_EQ(piece.position[i], state().board_block->objects[1].position[i]);
      for (int v = 0; v < 5; ++v)
        for (int i = 0; i < 3; ++i) {
          EXPECT_EQ(piece.vertices[v].world[i], slot.vertices[v].world[i]);
          EXPECT_EQ(piece.vertices[v].local[i], slot.vertices[v].local[i]);
        }
    } else {
      EXPECT_EQ(state().piece_slot[1], -1);
      EXPECT_EQ(state().slot_piece[1], -1);
      for (int v = 0; v < 5; ++v)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(piece.vertices[v].world[i], before[size_t(v * 3 + i)]);
    }
    ztxb::free_level();
  }
}

TEST_F(BoardModelTest, APieceOverASlotHeldByAnotherPieceNeitherSeatsNorKeepsItsSlot) {
  load(ztxb_data::kThreePieceBoard);
  // Pieces 0 and 2 start seated in their own slots.
  seat_only({0, 2});
  // Piece 2, of piece 0's kind, is dragged exactly onto piece 0's slot.
  SceneObject& p2 = object(2);
  const SceneObject& slot0 = object(3);
  // Only the world vertices move; the position stays at slot 2.
  for (int v = 0; v < 4; ++v)
    for (int i = 0; i < 3; ++i) p2.vertices[v].world[i] = int32_t(slot0.vertices[v].world[i]);
  ztxb::snap_piece(2);
  EXPECT_EQ(state().piece_slot[2], -1);
  // The failed snap also gives up piece 2's own slot, while piece 0 keeps its seat.
  EXPECT_EQ(state().slot_piece[2], -1);  // its own slot is free again
  EXPECT_EQ(state().slot_piece[0], 0);
  EXPECT_EQ(state().piece_slot[0], 0);
}

// piece_slot and slot_piece hold slot numbers 0..P-1, while the slot objects are P..2P-1, so
// object 5 is slot 2.
TEST_F(BoardModelTest, APieceOfOneKindTakesTheFirstMatchingSlotOfThatKind) {
  load(ztxb_data::kThreePieceBoard);
  seat_only({});
  // Tetrahedron 0 laid exactly over tetrahedron 2's slot seats there.
  SceneObject& p0 = object(0);
  const SceneObject& slot2 = object(5);
  for (int i = 0; i < 3; ++i) p0.position[i] = int32_t(slot2.position[i]);
  for (int v = 0; v < 4; ++v)
    for (int i = 0; i < 3; ++i) p0.vertices[v].world[i] = int32_t(slot2.vertices[v].world[i]);
  ztxb::snap_piece(0);
  EXPECT_EQ(state().piece_slot[0], 2);
  EXPECT_EQ(state().slot_piece[2], 0);
}

TEST_F(BoardModelTest, TheSelectedSlotMovesOnToAFreeSlotOfThePiecesKind) {
  load(ztxb_data::kThreePieceBoard);
  seat_only({});
  // selected_slot holds an object index (3..5 here), and its kind comes from selected_piece's
  // vertex count.
  state().selected_piece = 0;
  state().selected_slot = 3;
  ztxb::snap_piece(0);  // fills slot 3
  // Slot object 3 is filled, so the selection moves on to object 5, the other tetrahedron slot.
  EXPECT_EQ(state().selected_slot, 5);
  ztxb::snap_piece(2);  // fills slot 5: no tetrahedron slot is free
  // With no tetrahedron slot free, the selection goes back to object 3.
  EXPECT_EQ(state().selected_slot, 3);
  state().selected_piece = 1;
  state().selected_slot = 3;  // the wrong kind for the pyramid
  // Piece 0 is snapped again, yet the selection follows the selected pyramid and moves to object
  // 4, the pyramid slot.
  ztxb::snap_piece(0);
  EXPECT_EQ(state().selected_slot, 4);
}

TEST_F(BoardModelTest, VerticesSortByZThenYThenXWithCloseValuesCountedEqual) {
  load(0);
  SceneObject& o = object(1);
  auto set = [&](int v, double x, double y, double z) {
    o.vertices[v].world[0] = int32_t(x * kOne);
    o.vertices[v].world[1] = int32_t(y * kOne);
    o.vertices[v].world[2] = int32_t(z * kOne);
  };
  set(0, 5, 0, 10.05);  // z within 0.1 of vertex 1: ordered by y
  set(1, 1, -1, 10);
  set(2, 9, 9, 2);
  set(3, 3, 2, 10.02);  // z close to 0 and 1, y close to vertex 0: ordered by x
  set(4, 2, 2.05, 10.01);
  // Room for 10 entries; a pyramid fills only the first 5.
  int16_t order[10];
  ztxb::sort_vertices(1, order);
  std::vector<int> got(order, order + 5);
  EXPECT_EQ(got, (std::vector<int>{2, 1, 0, 4, 3}));
  // The same points in another vertex order give the same positions.
  std::swap(o.vertices[0], o.vertices[4]);
  std::swap(o.vertices[1], o.vertices[3]);
  ztxb::sort_vertices(1, order);
  // After the vertices are swapped, the same z values come out in the same order: 2, 10, 10.05,
  // 10.01, 10.02.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(o.vertices[order[i]].world[2], int32_t(std::vector<double>{2, 10, 10.05, 10.01, 10.02}[size_t(i)] * kOne));
}

TEST_F(BoardModelTest, RandomNumbersStayBelowTheirBound) {
  // A fixed seed keeps the draws the same on every run.
  crt::srand(1);
  std::set<int> seen;
  for (int i = 0; i < 20000; ++i) {
    int r = ztxb::random_below(30);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 30);
    seen.insert(r);
    // A bound of 1 always gives 0, and a bound past 16 bits is still kept.
    ASSERT_EQ(ztxb::random_below(1), 0);
    ASSERT_LT(ztxb::random_below(3000000), 3000000);
  }
  // All 30 values turn up within 20000 draws.
  EXPECT_EQ(seen.size(), 30u);
}

TEST_F(BoardModelTest, FindFaceRefusesAPieceOutsideTheObjects) {
  load(0);
  std::string printed;
  // An object number outside 0..object_count-1 ends the program with exit code 1 and a message
  // naming the number.
  EXPECT_EQ(exit_code([] { ztxb::find_face(99, 0, 0); }, &printed), 1);
  EXPECT_NE(printed.find("Error in find_face(): onum=99"), std::string::npos) << printed;
  // The exit leaves the machine stopped, so it is rebooted and the board loaded again before the
  // second check.
  reboot();
  load(0);
  EXPECT_EQ(exit_code([] { ztxb::find_edge(-1, 0, 0, 0, 0); }, &printed), 1);
  EXPECT_NE(printed.find("Error in find_edge(): onum=-1"), std::string::npos) << printed;
}

class CelebrationTest : public BoardModelTest {
 protected:
  // Board 1 is loaded at any level; the level alone chooses which next board's picture is shown.
  void prepare(int level) {
    load(1);
    state().current_level = int16_t(level);
    // The buffer holds one 184 x 132 picture, one byte per pixel.
    state().solved_picture = static_cast<uint8_t*>(crt::calloc(1, 184 * 132));
    ztxb::read_misc_picture(ztxb::kMiscSolvedPicture, 184, 132, ztxb::lin(state().solved_picture.get()));
    ztxb::set_video_mode(0x13);
  }
  // Pixels of the solved picture that reached the screen.
  int picture_pixels_shown() {
    int shown = 0;
    for (int y = 0; y < 132; ++y)
      for (int x = 0; x < 184; ++x) {
        uint8_t v = state().solved_picture[y * 184 + x];
        // The picture is centred on the 320 x 200 screen: x from (320-184)/2 = 68, y from
        // (200-132)/2 = 34. Zero pixels are skipped, so a blank screen counts nothing.
        if (v && pc::vga_read8(ztxb::kScreen + uint32_t((34 + y) * 320 + 68 + x)) == v) ++shown;
      }
    return shown;
  }
};

TEST_F(CelebrationTest, EndsByItselfAfter91TickChangesAndShowsTheNextBoardsPicture) {
  prepare(0);
  pc::Ticks start = pc::now();
  int32_t floor_y = object(1).vertices[0].world[1];
  std::vector<int32_t> apex(object(1).vertices[4].world, object(1).vertices[4].world + 3);
  ztxb::play_solved_sequence();
  // pc::Ticks count 65536 per timer tick.
  double ticks = double(pc::now() - start) / 65536.0;
  EXPECT_GE(ticks, 90.0);
  EXPECT_LE(ticks, 93.0);
  // Vertex 0 of the pyramid rests on the floor, and vertex 4 is its apex.
  EXPECT_EQ(object(1).vertices[0].world[1], floor_y);  // corners on the floor stay put
  EXPECT_NE(std::vector<int32_t>(object(1).vertices[4].world, object(1).vertices[4].world + 3), apex);  // the apex sways
  EXPECT_GT(picture_pixels_shown(), 100);
}

TEST_F(CelebrationTest, AfterTheLastBoardShowsNoNextBoardsPicture) {
  prepare(ztxb_data::kPuzzleCount - 1);  // the last level
  ztxb::play_solved_sequence();
  EXPECT_EQ(picture_pixels_shown(), 0);
}

TEST_F(CelebrationTest, EndsAtOnceOnAPendingKey) {
  prepare(0);
  // A scan code in mailbox slot 0 with the head at 1 makes one pending key.
  ztxb::keys.key_mailbox[0] = 0x1E;
  ztxb::keys.mailbox_head = 1;
  pc::Ticks start = pc::now();
  ztxb::play_solved_sequence();
  // The sequence returns within a single timer tick.
  EXPECT_LT(pc::now() - start, 65536);
}

}  // namespace
}  // namespace ztxb_test
