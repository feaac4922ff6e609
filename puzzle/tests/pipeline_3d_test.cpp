// The fixed-point arithmetic, the transforms, the camera and the frame's way
// from the draw buffer to the screen.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/devices/vga.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/play_board.h"
#include "puzzle/rasteriser.h"
#include "puzzle/tests/board_view.h"
#include "puzzle/tests/puzzle_fixture.h"

namespace ztxb_test {
namespace {

using ztxb::fixdiv;
using ztxb::fixmul;
using ztxb::SceneObject;

constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;

TEST(FixedPoint, ProductsRoundToNearestWithHalvesUp) {
  struct Case {
    int32_t a, b, product;
  } cases[] = {
      {kOne, kOne, kOne},
      {-kOne, kOne, -kOne},
      {2 * kOne, -7 * kOne / 2, -7 * kOne},
      {1, 0x8000, 1},                    // half a unit rounds up
      {1, 0x7FFF, 0},
      {-1, 0x8000, 0},                   // -0.5 rounds up to 0
      {-1, 0x8001, -1},
      {3, 0x5556, 1},                    // 1.00002 of the last place
      {181 * kOne, 181 * kOne, 32761 * kOne},
      {kMax, kOne, kMax},                // the largest values pass unchanged
      {kMin, kOne, kMin},
      {kMin, -kOne / 2, 0x40000000},
      {0, kMax, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(fixmul(c.a, c.b), c.product) << c.a << " x " << c.b;
}

TEST(FixedPoint, QuotientsTruncateTowardZeroAndHoldAtTheEndsOfTheRange) {
  struct Case {
    int32_t a, b, quotient;
  } cases[] = {
      {kOne, 2 * kOne, kOne / 2},
      {kOne, 3 * kOne, 21845},
      {-kOne, 3 * kOne, -21845},         // -0.33333: toward zero
      {kOne, -3 * kOne, -21845},
      {-2, 3, -43690},
      {7, -2, -229376},
      {100 * kOne, 500 * kOne, 13107},
      {32767 * kOne, kOne, 32767 * kOne},
      {kMin, kOne, kMin},
      {kMax, -kOne, -kMax},
      {32767 * kOne, kOne / 2, kMax},    // beyond 32 bits
      {-32768 * kOne, kOne / 2, kMin},
      {kMin, -kOne, kMax},
      {1, 0, kMax},                      // nothing to divide by
      {-1, 0, kMin},
      {0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(fixdiv(c.a, c.b), c.quotient) << c.a << " / " << c.b;
}

TEST(FixedPoint, SinesAndCosinesComeFromTheQuarterTableAndWrapAnyAngle) {
  struct Case {
    int angle;
    int32_t cos, sin;
  } cases[] = {
      {0, kOne, 0},         {3600, kOne, 0},      {900, 0, kOne},       {1800, -kOne, 0},
      {2700, 0, -kOne},     {450, 46341, 46341},  {300, 56756, 32768},  {600, 32768, 56756},
      {1, kOne, 114},       {899, 114, kOne},     {1350, -46341, 46341}, {2250, -46341, -46341},
      {3150, 46341, -46341}, {-900, 0, -kOne},    {-1, kOne, -114},     {4500, 0, kOne},
      {-3600, kOne, 0},     {65535, 18613, 62837},  // 65535 is 735 past 18 turns
  };
  for (const Case& c : cases) {
    int32_t cv = 1, sv = 1;
    ztxb::sincos(c.angle, &cv, &sv);
    EXPECT_EQ(cv, c.cos) << c.angle;
    EXPECT_EQ(sv, c.sin) << c.angle;
  }
  // Every angle of the circle within half a unit of the true value.
  for (int a = 0; a < 3600; ++a) {
    int32_t cv, sv;
    ztxb::sincos(a, &cv, &sv);
    double r = a * std::numbers::pi / 1800.0;
    EXPECT_LE(std::fabs(cv - 65536.0 * std::cos(r)), 0.5 + 1e-6) << a;
    EXPECT_LE(std::fabs(sv - 65536.0 * std::sin(r)), 0.5 + 1e-6) << a;
  }
}

class PipelineTest : public PuzzleTest {
 protected:
  // A lone object of one vertex, at a position of the board.
  void one_vertex_object(int32_t x, int32_t y, int32_t z, int32_t px = 0, int32_t py = 0, int32_t pz = 0) {
    auto* objects = static_cast<SceneObject*>(crt::calloc(1, sizeof(SceneObject)));
    auto* v = static_cast<ztxb::SceneVertex*>(crt::calloc(1, sizeof(ztxb::SceneVertex)));
    objects[0].vertex_count = int16_t(1);
    objects[0].vertices = v;
    int32_t local[3] = {x, y, z}, at[3] = {px, py, pz};
    for (int i = 0; i < 3; ++i) {
      objects[0].position[i] = at[i];
      v->local[i] = local[i];
      v->world[i] = local[i] + at[i];
    }
    state().scene_objects = objects;
    state().object_count = 1;
    state().vertical_scale = 85 * kOne;
  }
  ztxb::SceneVertex& vertex(int o = 0, int v = 0) { return object(o).vertices[v]; }
};

TEST_F(PipelineTest, RotationsTurnTheLocalCoordinatesAndAccumulateTheirAngle) {
  struct Case {
    int axis, angle;
    int32_t x, y, z;  // local coordinates after the turn, in whole units
  } cases[] = {
      {0, 900, 10, 30, -20},  {1, 900, 30, 20, -10},   {2, 900, -20, 10, 30},
      {0, 1800, 10, -20, -30}, {1, 2700, -30, 20, 10}, {2, -900, 20, -10, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis << " by " << c.angle);
    one_vertex_object(10 * kOne, 20 * kOne, 30 * kOne, 0, 0, 800 * kOne);
    object(0).rot_x = object(0).rot_y = object(0).rot_z = uint16_t(3500);
    if (c.axis == 0) ztxb::rotate_object_x(0, c.angle);
    if (c.axis == 1) ztxb::rotate_object_y(0, c.angle);
    if (c.axis == 2) ztxb::rotate_object_z(0, c.angle);
    int32_t want[3] = {c.x * kOne, c.y * kOne, c.z * kOne};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(vertex().local[i], want[i]);
      EXPECT_EQ(vertex().world[i], want[i] + (i == 2 ? 800 * kOne : 0));
      EXPECT_EQ(vertex().camera[i], vertex().world[i]);  // the camera at the origin looking along z
    }
    uint16_t fields[3] = {object(0).rot_x, object(0).rot_y, object(0).rot_z};
    EXPECT_EQ(fields[c.axis], (3500 + c.angle + 7200) % 3600);
    EXPECT_TRUE(object(0).dirty);
  }
}

TEST_F(PipelineTest, TheCameraTurnsBoardCoordinatesByYawThenPitch) {
  struct Case {
    int pitch, yaw;
    int32_t eye[3];
    int32_t camera[3];  // whole units
  } cases[] = {
      {0, 0, {0, 0, 0}, {10, 20, 30}},
      {0, 0, {1 * kOne, 2 * kOne, 3 * kOne}, {9, 18, 27}},
      {0, 900, {0, 0, 0}, {30, 20, -10}},     // z' = z cos - x sin, x' = z sin + x cos
      {900, 0, {0, 0, 0}, {10, 30, -20}},     // z'' = z cos - y sin, y' = z sin + y cos
      {900, 900, {0, 0, 0}, {30, -10, -20}},
      {0, 1800, {0, 0, 0}, {-10, 20, -30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " yaw " << c.yaw);
    one_vertex_object(10 * kOne, 20 * kOne, 30 * kOne);
    state().pitch = uint16_t(c.pitch);
    state().yaw = uint16_t(c.yaw);
    for (int i = 0; i < 3; ++i) state().eye[i] = c.eye[i];
    ztxb::transform_object(0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vertex().camera[i], c.camera[i] * kOne) << i;
  }
}

TEST_F(PipelineTest, ProjectionDividesByDepthAndHoldsFarOffAxisPointsInSixteenBits) {
  struct Case {
    int32_t x, y, z;  // camera coordinates, 16.16
    bool visible;
    int16_t sx, sy;
  } cases[] = {
      {100 * kOne, 50 * kOne, 500 * kOne, true, 99, 42},       // 0.2 is 13107: 99.998 and 42.49, floored
      {-100 * kOne, -50 * kOne, 500 * kOne, true, -100, -43},
      {-kOne, 0, 500 * kOne, true, -1, 0},                     // -0.998 floors to -1
      {0, 0, 5 * kOne + 1, true, 0, 0},                        // just beyond the near plane
      {30000 * kOne, -30000 * kOne, 5 * kOne + 1, true, 32767, -32768},  // held at the 16-bit ends
      {65 * kOne, 0, 5 * kOne + 1, true, 6499, 0},             // still in range: unchanged
      {0, 0, 5 * kOne, false, 7, 8},                           // on the near plane: old values kept
      {0, 0, -100 * kOne, false, 7, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    one_vertex_object(0, 0, 0);
    vertex().screen_x = int16_t(7);
    vertex().screen_y = int16_t(8);
    vertex().camera[0] = c.x;
    vertex().camera[1] = c.y;
    vertex().camera[2] = c.z;
    object(0).dirty = 1;
    ztxb::project_object(0);
    EXPECT_EQ(bool(object(0).visible), c.visible);
    EXPECT_EQ(vertex().screen_x, c.sx);
    EXPECT_EQ(vertex().screen_y, c.sy);
    EXPECT_FALSE(object(0).dirty);
  }
}

TEST_F(PipelineTest, FacesAreShadedByTheirAngleToTheLight) {
  // A flat face on the floor seen from above, the light 100 units from its
  // first corner in the directions of the table.
  load(0);
  const int P = state().piece_count;
  const int fixed = 2 * P;
  SceneObject& face = object(fixed);
  const ztxb::SceneVertex& a = face.vertices[face.faces[0].corners[0]];
  struct Case {
    double degrees;  // from straight up
    int shade;
  } cases[] = {{0, 3}, {44, 3}, {46, 2}, {89, 2}, {91, 1}, {134, 1}, {136, 0}, {180, 0}};
  for (const Case& c : cases) {
    double r = c.degrees * std::numbers::pi / 180.0;
    state().light_position[0] = int32_t(a.world[0] + 100.0 * std::sin(r) * kOne);
    state().light_position[1] = int32_t(a.world[1] - 100.0 * std::cos(r) * kOne);  // y grows downward
    state().light_position[2] = int32_t(a.world[2]);
    ztxb::face_shade(fixed, 0);
    EXPECT_EQ(face.faces[0].shade, c.shade) << c.degrees;
  }
}

TEST_F(PipelineTest, ATranslationThatLeavesThePlayBoundsIsTakenBackWhole) {
  load(0);
  state().vertical_scale = 85 * kOne;
  // Camera square to the board: the camera's y axis is the board's.
  state().pitch = state().yaw = uint16_t(0);
  const int piece = 0;
  auto snapshot = [&] {
    std::vector<int32_t> s;
    SceneObject& o = object(piece);
    for (int i = 0; i < 3; ++i) s.push_back(o.position[i]);
    for (int v = 0; v < o.vertex_count; ++v)
      for (int i = 0; i < 3; ++i) s.push_back(o.vertices[v].world[i]);
    return s;
  };
  auto lowest = [&] {
    int32_t y = INT32_MIN;
    for (int v = 0; v < object(piece).vertex_count; ++v) y = std::max<int32_t>(y, object(piece).vertices[v].world[1]);
    return y;
  };
  ASSERT_EQ(lowest(), 0);
  ztxb::translate_piece_y(piece, 2 * kOne);  // down to 2.0: allowed
  EXPECT_EQ(lowest(), 2 * kOne);
  std::vector<int32_t> before = snapshot();
  ztxb::translate_piece_y(piece, 1);  // 2.0 + 1/65536: refused
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(object(piece).dirty);
  ztxb::translate_piece_y(piece, -190 * kOne);  // the apex goes above -200
  EXPECT_EQ(snapshot(), before);
  ztxb::translate_piece_x(piece, 700 * kOne);  // beyond 600 from the board's axis
  EXPECT_EQ(snapshot(), before);
  ztxb::translate_piece_x(piece, 100 * kOne);
  EXPECT_EQ(object(piece).position[0], before[0] + 100 * kOne);
  EXPECT_EQ(object(piece).vertices[0].camera[0], before[3] + 100 * kOne);
}

TEST_F(PipelineTest, CameraAxisStepsBecomeBoardStepsByTheViewAngles) {
  struct Case {
    int axis, pitch, yaw;
    int32_t step[3];  // board step for a camera step of 10.0, in 1/65536
  } cases[] = {
      {0, 0, 0, {10 * kOne, 0, 0}},
      {0, 0, 900, {0, 0, 10 * kOne}},
      {1, 0, 0, {0, 10 * kOne, 0}},
      {1, 900, 0, {0, 0, 10 * kOne}},
      {2, 0, 0, {0, 0, 10 * kOne}},
      {2, 0, 900, {-10 * kOne, 0, 0}},
      {2, 2700, 0, {0, 10 * kOne, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis << " pitch " << c.pitch << " yaw " << c.yaw);
    one_vertex_object(0, -10 * kOne, 0, 0, 0, 800 * kOne);
    state().pitch = uint16_t(c.pitch);
    state().yaw = uint16_t(c.yaw);
    if (c.axis == 0) ztxb::translate_piece_x(0, 10 * kOne);
    if (c.axis == 1) ztxb::translate_piece_y(0, 10 * kOne);
    if (c.axis == 2) ztxb::translate_piece_z(0, 10 * kOne);
    int32_t start[3] = {0, 0, 800 * kOne};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(object(0).position[i], start[i] + c.step[i]) << i;
  }
}

TEST_F(PipelineTest, TheOrbitStaysBetweenTheFloorAndStraightAbove) {
  one_vertex_object(0, 0, 0);
  state().camera_distance = 700 * kOne;
  struct Case {
    int from, step, to;
  } cases[] = {
      {0, 3600 - 100, 0},    // down from the floor: stays on it
      {50, 3600 - 100, 0},
      {150, 3600 - 100, 50},
      {850, 100, 900},       // past straight above: held there
      {900, 200, 900},
      {900, 3600 - 200, 700},
      {0, -100, 0},          // a negative step given as such
  };
  for (const Case& c : cases) {
    state().orbit_elevation = uint16_t(c.from);
    ztxb::orbit_camera(c.step, 0);
    EXPECT_EQ(state().orbit_elevation, c.to) << c.from << " + " << c.step;
  }
}

TEST_F(PipelineTest, TheOrbitPutsTheEyeOnItsSphereAndAimsAtTheBoard) {
  one_vertex_object(0, 0, 0);
  state().camera_distance = 700 * kOne;
  state().aim_height = 0;
  state().orbit_elevation = uint16_t(150);
  state().orbit_azimuth = uint16_t(2700);
  ztxb::orbit_camera(0, 0);
  // r = 700 cos 15 = 676.15; eye.y = -700 sin 15 = -181.17.
  int32_t c15, s15;
  ztxb::sincos(150, &c15, &s15);
  int32_t r = ztxb::fixmul(700 * kOne, c15);
  EXPECT_EQ(state().eye[0], 0);
  EXPECT_EQ(state().eye[1], -ztxb::fixmul(700 * kOne, s15));
  EXPECT_EQ(state().eye[2], 800 * kOne - r);
  EXPECT_EQ(state().yaw, 0);
  EXPECT_NEAR(state().pitch, 3450, 1);  // 15 degrees down
  // The panoramas follow: k = 0.7531 - 700 x 24 / 65536.
  int32_t k = 49355 - 16800;
  EXPECT_EQ(state().background_row, (k * (3600 - state().pitch)) / 65536);
  EXPECT_EQ(state().ground_row, state().background_row - 200);
  EXPECT_EQ(state().background_column, 0);

  state().orbit_azimuth = uint16_t(0);
  ztxb::orbit_camera(0, 0);
  EXPECT_EQ(state().yaw, 900);
  EXPECT_EQ(state().background_column, 480);
  EXPECT_EQ(state().ground_column, 960);
  EXPECT_EQ(state().eye[0], r);
  EXPECT_EQ(state().eye[2], 800 * kOne);
}

TEST_F(PipelineTest, AViewTurnMarksTheViewChangedAndEveryObjectMoved) {
  load(ztxb_data::kThreePieceBoard);
  state().camera_distance = 700 * kOne;
  for (int o = 0; o < state().object_count; ++o) object(o).dirty = 0;
  state().view_changed = 0;
  ztxb::rotate_view(0, 0);
  EXPECT_FALSE(state().view_changed);
  ztxb::rotate_view(3600 - 100, 50);
  EXPECT_TRUE(state().view_changed);
  EXPECT_EQ(state().pitch, 3500);
  EXPECT_EQ(state().yaw, 50);
  for (int o = 0; o < state().object_count; ++o) EXPECT_TRUE(object(o).dirty) << o;
  // The creature turned with the rest.
  const ztxb::Creature& c = state().creatures[0];
  std::vector<int32_t> cam = {c.camera[0], c.camera[1], c.camera[2]};
  one_vertex_object(c.world[0], c.world[1], c.world[2]);
  ztxb::transform_object(0);
  EXPECT_EQ(cam, (std::vector<int32_t>{vertex().camera[0], vertex().camera[1], vertex().camera[2]}));
}

TEST_F(PipelineTest, CopyingAShapeGivesBackTheExactGeometryAfterDriftingTurns) {
  load(1);
  const int P = state().piece_count;
  for (int turn = 0; turn < 3; ++turn) ztxb::rotate_object_y(0, 1200);
  ztxb::copy_object_shape(0, P);  // the slot keeps the piece's geometry of its place
  int16_t mine[10], theirs[10];
  ztxb::sort_vertices(0, mine);
  ztxb::sort_vertices(P, theirs);
  for (int v = 0; v < object(0).vertex_count; ++v)
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(object(0).vertices[mine[v]].local[i], object(P).vertices[theirs[v]].local[i]);
      EXPECT_EQ(object(0).vertices[mine[v]].world[i], object(P).vertices[theirs[v]].world[i]);
    }
  ztxb::lift_object(0, -10 * kOne);
  EXPECT_EQ(object(0).vertices[mine[0]].world[1], object(P).vertices[theirs[0]].world[1] - 10 * kOne);
  EXPECT_EQ(object(0).position[1], object(P).position[1] - 10 * kOne);
}

class SceneTest : public PuzzleTest {
 protected:
  void show(int board, Camera camera = kPlayCamera, int32_t lift = 0) {
    load(board);
    show_board_view(camera, lift);
  }
  const ztxb::FaceEntry& entry(int e) { return state().face_list[e]; }
};

TEST_F(SceneTest, TheFaceListIsSortedFarToNearWithEqualDepthsInListOrder) {
  show(2, {450, 3150, 600 * kOne});
  const ztxb::PuzzleState& p = state();
  int faces = 0;
  for (int o = 0; o < p.object_count; ++o) faces += object(o).face_count;
  ASSERT_EQ(p.face_count, faces + p.creature_count);
  int shown = 0;
  for (int i = 0; i < p.face_count; ++i) {
    shown += entry(i).hidden == 0;
    if (i == 0) continue;
    const ztxb::FaceEntry& a = entry(p.face_order[i - 1]);
    const ztxb::FaceEntry& b = entry(p.face_order[i]);
    ASSERT_GE(a.depth, b.depth) << i;
    if (a.depth == b.depth) {
      EXPECT_LT(p.face_order[i - 1], p.face_order[i]) << i;
    }
  }
  EXPECT_EQ(p.visible_count, shown);
  // Slot outlines are never turned away; a piece shows at most its front.
  for (int i = 0; i < p.face_count; ++i)
    if (entry(i).object >= p.piece_count && entry(i).object < 2 * p.piece_count) {
      EXPECT_EQ(entry(i).hidden, 0);
    }
}

TEST_F(SceneTest, FacesOfEqualDepthKeepTheirListOrderOnEveryBuild) {
  show(ztxb_data::kThreePieceBoard);
  ztxb::PuzzleState& p = state();
  for (int o = 0; o < p.object_count; ++o)
    for (int v = 0; v < object(o).vertex_count; ++v) object(o).vertices[v].camera[2] = 300 * kOne;
  for (int c = 0; c < p.creature_count; ++c) p.creatures[c].camera[2] = 300 * kOne;
  ztxb::build_face_list();
  for (int i = 0; i < p.face_count; ++i) ASSERT_EQ(p.face_order[i], i);
  auto order = [&] { return std::vector<int16_t>(p.face_order.get(), p.face_order.get() + int(p.face_count)); };
  int creature = p.face_count - 1;  // the last entry
  std::vector<int16_t> want = {int16_t(creature)};
  for (int i = 0; i < creature; ++i) want.push_back(int16_t(i));
  // The creature farther away: it alone moves when everything is sorted again.
  p.creatures[0].camera[2] = 301 * kOne;
  p.full_redraw = 1;
  ztxb::redraw_scene();
  EXPECT_EQ(order(), want);
  // Back at the same depth: sorting again leaves equal depths as they stand.
  p.creatures[0].camera[2] = 300 * kOne;
  ztxb::redraw_scene();
  EXPECT_EQ(order(), want);
  // A moved piece's faces go before the first entry no deeper than they are,
  // one after the other: the selected piece's four faces end up reversed in
  // front of all the others.
  p.full_redraw = 0;
  p.selected_piece = 0;
  ztxb::redraw_scene();
  want.erase(want.begin() + 1, want.begin() + 5);
  want.insert(want.begin(), {3, 2, 1, 0});
  EXPECT_EQ(order(), want);
}

TEST_F(SceneTest, AMovedSelectedPieceResortsOnlyItsOwnFaces) {
  show(ztxb_data::kThreePieceBoard);
  ztxb::PuzzleState& p = state();
  p.full_redraw = 0;
  std::vector<int16_t> others;
  for (int i = 0; i < p.face_count; ++i)
    if (entry(p.face_order[i]).object != p.selected_piece) others.push_back(p.face_order[i]);
  // Far behind everything else: its faces go to the far end of the order.
  SceneObject& moved = object(p.selected_piece);
  for (int v = 0; v < moved.vertex_count; ++v) moved.vertices[v].world[2] += 300 * kOne;
  ztxb::transform_object(p.selected_piece);
  ztxb::project_object(p.selected_piece);
  ztxb::redraw_scene();
  std::vector<int16_t> order(p.face_order.get(), p.face_order.get() + int(p.face_count));
  int own = object(p.selected_piece).face_count;
  for (int i = 0; i < own; ++i) EXPECT_EQ(entry(order[size_t(i)]).object, p.selected_piece) << i;
  EXPECT_EQ(std::vector<int16_t>(order.begin() + own, order.end()), others);
  int shown = 0;
  for (int i = 0; i < p.face_count; ++i) shown += entry(i).hidden == 0;
  EXPECT_EQ(p.visible_count, shown);
}

// Video memory written by a frame: the screen is painted with a colour no
// picture uses, and whatever no longer shows it was written.
std::vector<bool> written_by(const std::function<void()>& frame) {
  pc::vga_fill(ztxb::kScreen, 0xEE, 64000);
  frame();
  std::vector<uint8_t> screen(64000);
  pc::vga_read(screen.data(), ztxb::kScreen, 64000);
  std::vector<bool> w(64000);
  for (int i = 0; i < 64000; ++i) w[size_t(i)] = screen[size_t(i)] != 0xEE;
  return w;
}

bool is_rect(const std::vector<bool>& w, int x0, int y0, int x1, int y1) {
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (w[size_t(y * 320 + x)] != (x >= x0 && x <= x1 && y >= y0 && y <= y1)) return false;
  return true;
}

TEST_F(SceneTest, AMovedPieceCopiesTheUnionOfThisFramesAndTheLastFramesRectangles) {
  show(ztxb_data::kThreePieceBoard);
  ztxb::PuzzleState& p = state();
  ztxb::redraw_scene();  // settle: the last rectangle is now this scene's
  int16_t last[4] = {p.dirty_rect[0], p.dirty_rect[1], p.dirty_rect[2], p.dirty_rect[3]};
  ztxb::translate_piece_x(p.selected_piece, -150 * kOne);
  ztxb::project_object(p.selected_piece);
  std::vector<bool> w = written_by([] { ztxb::redraw_scene(); });
  const ztxb::I16* now = p.dirty_rect;
  EXPECT_LT(now[0], last[0]);  // the piece went left of everything
  EXPECT_TRUE(is_rect(w, std::min<int>(now[0], last[0]), std::min<int>(now[1], last[1]), std::max<int>(now[2], last[2]),
                      std::max<int>(now[3], last[3])));
  // The next frame without a move copies this frame's rectangle only.
  int16_t kept[4] = {now[0], now[1], now[2], now[3]};
  w = written_by([] { ztxb::redraw_scene(); });
  EXPECT_TRUE(is_rect(w, kept[0], kept[1], kept[2], kept[3]));
}

TEST_F(SceneTest, AChangedViewCopiesTheWholeWidthDownToThePanoramasEdge) {
  show(0);
  ztxb::PuzzleState& p = state();
  ztxb::redraw_scene();
  ztxb::orbit_camera(0, 50);
  for (int o = 0; o < p.object_count; ++o) ztxb::project_object(o);
  ASSERT_TRUE(p.view_changed);
  std::vector<bool> w = written_by([] { ztxb::redraw_scene(); });
  // Down to the panorama's lower edge or the view's bottom, joined with the
  // rectangle of the last change (the whole view since the layout was set).
  EXPECT_TRUE(is_rect(w, 0, 0, 319, 152));
  EXPECT_FALSE(p.view_changed);
}

TEST_F(SceneTest, TheBackgroundComesBackFromThePanoramasAndTheIdentifiersAreCleared) {
  show(ztxb_data::kThreePieceBoard);
  ztxb::PuzzleState& p = state();
  std::memset(p.draw_buffer.get(), 0, 128000);
  std::memset(p.id_buffer.get(), 7, 128000);
  int16_t rect[4] = {10, 0, 300, 152};
  for (int i = 0; i < 4; ++i) p.dirty_rect[i] = rect[i];
  ztxb::restore_background();
  const uint8_t* draw = p.draw_buffer.get();
  int horizon = 250 - p.background_row;
  for (int y = 0; y < 153; ++y)
    for (int x = 0; x < 320; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      uint8_t want = 0;
      if (x >= 10 && x <= 300) {
        want = y < horizon ? p.background_panorama[(y + p.background_row) * 960 + p.background_column + x] : p.floor_colour;
        int r = y + p.ground_row;
        if (r >= 0 && r < 50)
          if (uint8_t g = p.ground_panorama[r * 1600 + p.ground_column + x]) want = g;
      }
      ASSERT_EQ(draw[y * 320 + x], want);
      ASSERT_EQ(p.id_buffer[y * 320 + x], x >= 10 && x <= 300 ? 0 : 7);
    }
}

TEST_F(SceneTest, TheDemonstrationsOverlayStaysOverTheCopiedFrame) {
  show(0);
  ztxb::PuzzleState& p = state();
  std::vector<uint8_t> mask(64000, 0);
  for (int x = 0; x < 320; ++x) mask[size_t(20 * 320 + x)] = 1;  // row 20 belongs to the overlay
  auto* m = static_cast<uint8_t*>(crt::malloc(64000));
  std::memcpy(m, mask.data(), 64000);
  p.mask_buffer = m;
  p.draw_buffer[21 * 320 + 5] = 0;  // no face here: the panorama shows
  p.draw_buffer[22 * 320 + 5] = 99;
  pc::vga_fill(ztxb::kScreen, 0xEE, 64000);
  ztxb::copy_rect_to_screen(0, 19, 319, 22);
  for (int x = 0; x < 320; ++x) EXPECT_EQ(pc::vga_read8(ztxb::kScreen + 20 * 320 + x), 0xEE) << x;
  EXPECT_EQ(pc::vga_read8(ztxb::kScreen + 21 * 320 + 5),
            p.background_panorama[(21 + p.background_row) * 960 + p.background_column + 5]);
  EXPECT_EQ(pc::vga_read8(ztxb::kScreen + 22 * 320 + 5), 99);
  EXPECT_EQ(pc::vga_read8(ztxb::kScreen + 23 * 320 + 5), 0xEE);
  // Below the panorama's lower edge: the floor.
  p.background_row = 240;
  p.draw_buffer[15 * 320 + 9] = 0;
  ztxb::copy_rect_to_screen(9, 15, 9, 15);
  EXPECT_EQ(pc::vga_read8(ztxb::kScreen + 15 * 320 + 9), p.floor_colour);
}

// Each pixel of the rectangle not under the overlay: the frame's, or where
// that is zero the panorama's, or below its last row the floor's. The
// overlay's runs start and end at the rectangle's edges, inside an eight-
// pixel step and across one.
TEST_F(SceneTest, TheDemonstrationsCopyFillsZeroPixelsAndSkipsTheOverlayToTheRowsEnds) {
  show(0);
  ztxb::PuzzleState& p = state();
  struct Case {
    int x0, y0, x1, y1, background_row, background_column;
  } cases[] = {
      {0, 0, 319, 199, 0, 0},      {0, 190, 319, 199, 56, 639},  // the panorama's last row, then the floor
      {3, 5, 316, 9, 245, 317},    {1, 0, 1, 3, 249, 5},          // one column
      {7, 40, 24, 41, 100, 638},   {0, 10, 319, 12, 300, 0},      // the floor alone
      {0, 21, 296, 21, 0, 0},  // a clear run of 295 ends at the rectangle's edge, one short of a step
  };
  auto* m = static_cast<uint8_t*>(crt::malloc(64000));
  for (int i = 0; i < 64000; ++i) {
    int x = i % 320, y = i / 320;
    // Runs of every length up to 19, a row's ends under the overlay on odd rows.
    m[i] = uint8_t((x * 7 + y * 3) % 19 < (y % 7) || (y % 2 && (x < 2 || x > 317)) ? 1 : 0);
  }
  crt::free(p.mask_buffer.get());
  p.mask_buffer = m;
  uint8_t* draw = p.draw_buffer.get();
  for (int i = 0; i < 64000; ++i) {
    int x = i % 320;
    draw[i] = x == 0 || x == 319 || (i * 13) % 5 == 0 ? 0 : uint8_t(i % 251 + 1);  // zeros at the rows' ends
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " row " << c.background_row);
    p.background_row = int16_t(c.background_row);
    p.background_column = int16_t(c.background_column);
    pc::vga_fill(ztxb::kScreen, 0xEE, 64000);
    ztxb::copy_rect_to_screen(c.x0, c.y0, c.x1, c.y1);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        int i = y * 320 + x, r = y + c.background_row;
        uint8_t want = 0xEE;
        if (x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1 && !m[i])
          want = draw[i] ? draw[i] : r < 250 ? p.background_panorama[r * 960 + c.background_column + x] : p.floor_colour;
        ASSERT_EQ(pc::vga_read8(ztxb::kScreen + uint32_t(i)), want) << x << "," << y;
      }
  }
}

TEST_F(SceneTest, AFlightEndsOnTheTargetsAzimuthAndDistance) {
  show(ztxb_data::kThreePieceBoard);
  ztxb::PuzzleState& p = state();
  ztxb::PlayState play;
  play.mode = ztxb::kModeNew;
  int target = 2;  // the tetrahedron right of the pyramid, in front of the axis
  double x = double(object(target).position[0]) / kOne, z = double(object(target).position[2]) / kOne - 800.0;
  double y = double(object(target).position[1]) / kOne;
  int32_t d0 = p.camera_distance;
  int e0 = p.orbit_elevation, a0 = p.orbit_azimuth;
  ztxb::fly_camera_to(play, target);
  double d = std::sqrt(x * x + y * y + z * z) + 250.0;
  int32_t want = int32_t(d * 65536.0);
  EXPECT_EQ(p.camera_distance, d0 + 10 * ((want - d0) / 10));
  int azimuth = int(std::atan2(z, x) * 1800.0 / std::numbers::pi);
  azimuth = (azimuth % 3600 + 3600) % 3600;
  EXPECT_EQ(p.orbit_azimuth, ((a0 + 10 * ((azimuth - a0) / 10)) % 3600 + 3600) % 3600);
  EXPECT_EQ(p.orbit_elevation, e0 + 10 * ((0 - e0) / 10));  // the piece lies on the floor
  EXPECT_EQ(p.aim_height, 0);
  EXPECT_EQ(p.gauge_row, 175);
}

}  // namespace
}  // namespace ztxb_test
