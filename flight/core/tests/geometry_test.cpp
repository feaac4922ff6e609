/*
 * Tests the geometry helpers on the wrapping 16-bit map: the sine table, moving by heading and
 * pitch, holding height above ground or sinking in open water, angle differences and turns,
 * distances, headings and pitches, frame stepping, cell gradients and corner kinds. Helpers that
 * read no world are tested with plain TEST cases built from P. Those that read the height or cell
 * flag maps use the Geometry fixture, and each test sets the map cells it needs before the call.
 */
#include "flight/core/geometry.h"

#include <cmath>

#include "flight/core/tests/world_fixture.h"

namespace flight {

namespace {

using Geometry = WorldTest;

// x and y are cast to uint16_t, so -1 becomes 65535; z is cast to int16_t.
Position P(int x, int y, int z = 0) {
  Position p;
  p.x = uint16_t(x);
  p.y = uint16_t(y);
  p.z = int16_t(z);
  return p;
}

// Each entry is sin(2πi/2048) scaled by 65536 and rounded, so 512 steps make a quarter turn. The
// 512 entries past 2048 repeat the start of the circle.
TEST(SineTable, MatchesTheCircle) {
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int i = 0; i < 2560; ++i) {
    long long want = std::llround(std::sin(2 * pi * (i % 2048) / 2048) * 65536);
    ASSERT_EQ(sine_table[i], want) << i;
  }
  EXPECT_EQ(sine_table[512], 65536);
  EXPECT_EQ(sine_table[1024], 0);
  EXPECT_EQ(sine_table[1536], -65536);
  EXPECT_EQ(sine_table[2048 + 100], sine_table[100]);
}

// Heading 512 moves +x, 0 moves -y, 1024 moves +y and 1536 moves -x; pitch 512 lowers z and 1536
// raises it. For heading 256 and distance 32767, 46340·32767/65536 gives 23169 on each axis, and y
// falls from 0 to 42367 after wrapping.
TEST(MoveByAngles, Cases) {
  struct Case {
    int x, y, z, heading, pitch, d;
    int want_x, want_y, want_z;
  } cases[] = {
      {1000, 1000, 50, 512, 0, 100, 1100, 1000, 50},
      {1000, 1000, 50, 2048 + 512, 0, 100, 1100, 1000, 50},  // heading taken mod 2048
      {1000, 1000, 50, 0, 0, 100, 1000, 900, 50},            // 0 toward decreasing y
      {1000, 1000, 50, 1024, 0, 100, 1000, 1100, 50},
      {1000, 1000, 50, 1536, 0, 100, 900, 1000, 50},
      {1000, 1000, 50, 512, 0, 0, 1000, 1000, 50},           // distance 0: nothing
      {1000, 1000, 50, 512, 512, 100, 1000, 1000, -50},      // straight down
      {1000, 1000, 50, 512, 1536, 100, 1000, 1000, 150},     // straight up
      {65530, 10, 0, 512, 0, 100, 94, 10, 0},                // wraps across the edge
      {10, 5, 0, 0, 0, 100, 10, 65441, 0},
      {0, 0, 32767, 512, 1536, 1, 0, 0, -32768},             // z wraps in 16 bits
      {0, 0, 0, 512, 0, -32768, 32768, 0, 0},                // extreme distances
      {0, 0, 0, 1536, 0, -32768, 32768, 0, 0},
      {0, 0, 0, 512, 1536, -32768, 0, 0, -32768},
      {0, 0, 0, 256, 0, 32767, 23169, 42367, 0},
  };
  for (const Case& c : cases) {
    Position p = P(c.x, c.y, c.z);
    move_by_angles(&p, uint16_t(c.heading), uint16_t(c.pitch), int16_t(c.d));
    EXPECT_EQ(p.x, c.want_x) << c.heading << "/" << c.pitch << "/" << c.d;
    EXPECT_EQ(p.y, c.want_y) << c.heading << "/" << c.pitch << "/" << c.d;
    EXPECT_EQ(p.z, c.want_z) << c.heading << "/" << c.pitch << "/" << c.d;
  }
}

TEST(MoveByAngles, ShiftRoundsTowardMinusInfinity) {
  // sin(1) * 1 = 201 / 65536: x gains 0; sin(-1) * 1: x loses 1.
  Position p = P(100, 100);
  move_by_angles(&p, 1, 0, 1);
  EXPECT_EQ(p.x, 100);
  // Heading 2047 is one step below 0, so its sine is negative.
  move_by_angles(&p, 2047, 0, 1);
  EXPECT_EQ(p.x, 99);
}

// With ground 1000, low 128 and high 1024, the full rate applies above z 2024 and a quarter
// applies between 1128 and 2024, so 1500 becomes 1499. Below 1128, z is lifted to 1128. The return
// is 1 only when z changed.
TEST(KeepAboveGround, Cases) {
  struct Case {
    int z, ground, low, high, rate;
    int want_z, want_changed;
  } cases[] = {
      {5000, 1000, 128, 1024, -4, 4996, 1},   // above the band: full rate
      {1500, 1000, 128, 1024, -4, 1499, 1},   // in the band: a quarter
      {1500, 1000, 128, 1024, -3, 1500, 1},   // a quarter of -3 truncates to 0
      {1050, 1000, 128, 1024, -4, 1128, 1},   // below: lifted to ground + low
      {1128, 1000, 128, 1024, -4, 1128, 0},   // on the floor: nothing
      {1130, 1000, 128, 1024, -16, 1128, 1},  // a step that crosses the floor stops on it
      {-32768, 0, 0, 100, -4, 0, 1},
      {32767, 0, 0, 100, 4, 0, 1},            // z wraps in 16 bits, then is lifted
  };
  for (const Case& c : cases) {
    Position p = P(0, 0, c.z);
    int changed = keep_above_ground(&p, c.ground, c.low, c.high, c.rate);
    EXPECT_EQ(p.z, c.want_z) << c.z;
    EXPECT_EQ(changed, c.want_changed) << c.z;
  }
}

// Position 0x1080,0x1080 lies in cell 0x10,0x10, so its flags are at 0x10·256 + 0x10 = 0x1010.
TEST_F(Geometry, SinkingIntoOpenWater) {
  Position p = P(0x1080, 0x1080, -700);
  cell_flag_map[0x1010] = 0;  // corner kind 0, no ripple: open water
  // Below ground the step is a quarter of -128, so -700 becomes -732. A step past -768 stops there
  // and returns -1.
  EXPECT_EQ(keep_above_ground_or_sink(&p, 0, 0, 0, -128), 1);
  EXPECT_EQ(p.z, -732);
  p.z = -750;
  EXPECT_EQ(keep_above_ground_or_sink(&p, 0, 0, 0, -128), -1);  // reaches the bottom
  EXPECT_EQ(p.z, -768);
  p.z = 200;
  EXPECT_EQ(keep_above_ground_or_sink(&p, 0, 0, 0, -128), 1);
  EXPECT_EQ(p.z, 72);
  cell_flag_map[0x1010] = 0x08;  // rippling water is not open water
  p.z = -100;
  EXPECT_EQ(keep_above_ground_or_sink(&p, 0, 0, 0, -128), 1);
  EXPECT_EQ(p.z, 0);
  cell_flag_map[0x1010] = 0;
  p.z = 700;  // ground above 0: no sinking
  EXPECT_EQ(keep_above_ground_or_sink(&p, 640, 0, 0, -128), 1);
  EXPECT_EQ(p.z, 640);
}

// Angles are taken mod 2048 along the shorter way round. 3000 is 952, which is 942 away from 10.
TEST(Angles, DifferenceDirectionAndTurn) {
  struct Diff {
    int a, b, want;
  } diffs[] = {{0, 2047, 1}, {0, 1024, 1024}, {2047, 0, 1}, {100, 2148, 0}, {3000, 10, 942}, {65535, 0, 1}};
  for (const Diff& d : diffs) EXPECT_EQ(angle_difference(uint16_t(d.a), uint16_t(d.b)), d.want) << d.a << "," << d.b;

  struct Dir {
    int from, to, want;
  } dirs[] = {{100, 2000, -1}, {2000, 100, 1}, {0, 1024, 1}, {1024, 0, -1}, {5, 5, 0}, {0, 2048, 0}, {0, 500, 1}};
  for (const Dir& d : dirs) EXPECT_EQ(turn_direction(uint16_t(d.from), uint16_t(d.to)), d.want) << d.from << "," << d.to;

  struct Turn {
    int current, target, max, want;
  } turns[] = {{0, 30, 16, 16}, {0, 10, 16, 10}, {30, 0, 16, -16}, {7, 7, 16, 0}, {0, 2048, 16, 0}, {2040, 8, 100, 16}};
  for (const Turn& t : turns) {
    EXPECT_EQ(turn_toward(uint16_t(t.current), uint16_t(t.target), 0, uint16_t(t.max)), t.want)
        << t.current << "->" << t.target;
  }
}

// From 65300 to 300 is 236 to the edge plus 300, giving 536, not the 65000 going the long way.
TEST(Distances, AcrossTheMapEdge) {
  Position a = P(65300, 500, 10), b = P(300, 500, 10);
  EXPECT_EQ(distance_2d(a, b), 536u);
  EXPECT_EQ(distance_3d(a, b), 536u);
  EXPECT_EQ(distance_box(a, b), 536);
  EXPECT_EQ(distance_2d_squared(a, b), 536u * 536u);
  EXPECT_EQ(distance_3d_squared(a, b), 536u * 536u);

  struct Case {
    int ax, ay, az, bx, by, bz;
    uint32_t d2sq, d3sq, d2, d3;
    // box is the larger of the x and y gaps and ignores z: for 3,4,12 it is 4.
    int box;
  } cases[] = {
      {0, 0, 0, 3, 4, 12, 25, 169, 5, 13, 4},
      {0, 0, 0, 32768, 32768, 0, 2147483648u, 2147483648u, 46340, 46340, 32768},  // half the map both ways
      {0, 0, -32768, 32768, 32768, 0, 2147483648u, 3221225472u, 46340, 56755, 32768},
      {100, 100, 0, 100, 100, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Position p = P(c.ax, c.ay, c.az), q = P(c.bx, c.by, c.bz);
    EXPECT_EQ(distance_2d_squared(p, q), c.d2sq);
    EXPECT_EQ(distance_3d_squared(p, q), c.d3sq);
    EXPECT_EQ(distance_2d(p, q), c.d2);
    EXPECT_EQ(distance_3d(p, q), c.d3);
    EXPECT_EQ(distance_box(p, q), c.box);
  }
}

// Pitch 256 is 45° down, for 100 down over 100 ahead; 1792, which is -256, is the same angle up.
TEST(Headings, TowardAPoint) {
  struct Case {
    int fx, fy, fz, tx, ty, tz;
    int heading, pitch;
  } cases[] = {
      {1000, 1000, 0, 1100, 1000, 0, 512, 0},      // level
      {1000, 1000, 0, 1000, 900, 0, 0, 0},
      {1000, 1000, 100, 1000, 900, 0, 0, 256},     // below ahead: a positive pitch goes down
      {1000, 1000, 0, 1000, 900, 100, 0, 1792},    // above ahead
      {65500, 0, 0, 36, 0, 0, 512, 0},             // across the edge
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 100, 32768, 32768, 0, 1792, 0},       // 46,340 away: still ahead, not behind
  };
  for (const Case& c : cases) {
    Position f = P(c.fx, c.fy, c.fz), t = P(c.tx, c.ty, c.tz);
    EXPECT_EQ(heading_to(f, t), c.heading) << c.tx << "," << c.ty;
    EXPECT_EQ(pitch_to(f, t), c.pitch) << c.tx << "," << c.ty << "," << c.tz;
  }
}

// Stepping returns 0 while frame rises to frame_count. After that it returns 1 and the frame stays
// at 4.
TEST_F(Geometry, FramesStopAtTheLast) {
  Thing* t = make(kClassInert13, 0, 0, at(0, 0));
  t->frame = 0;
  t->frame_count = 4;
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(advance_frame_until_last(t), 0);
    EXPECT_EQ(t->frame, i);
  }
  EXPECT_EQ(advance_frame_until_last(t), 1);
  EXPECT_EQ(advance_frame_until_last(t), 1);
  EXPECT_EQ(t->frame, 4);
  EXPECT_EQ(set_thing_state(t, 17), 17);
  EXPECT_EQ(t->state, 17);
}

// Cell 255,255 takes its neighbours from column 0 and row 0 of the same wrapped map.
TEST_F(Geometry, CellGradientWrapsAtTheMapEdge) {
  auto h = [](int x, int y, int v) { height_map[(y & 255) * 256 + (x & 255)] = uint8_t(v); };
  h(255, 255, 10);
  h(0, 255, 3);
  h(255, 0, 7);
  h(0, 0, 1);
  int16_t g[2];
  cell_gradient(P(255 * 256 + 9, 255 * 256 + 200), g);
  // g[0] is this column's two corners minus the next column's: 10+7 minus 3+1.
  EXPECT_EQ(g[0], 10 + 7 - 3 - 1);
  EXPECT_EQ(g[1], 10 + 3 - 7 - 1);
}

// Only the low three bits set the corner kind. The high bits set by 0xF8 do not change the result.
TEST_F(Geometry, OrdinaryCornerKinds) {
  for (int kind = 0; kind < 8; ++kind) {
    cell_flag_map[300] = uint8_t(0xF8 | kind);
    EXPECT_EQ(corner_kind_ordinary(300), (kind == 2 || kind == 3 || kind == 5) ? 0 : 1) << kind;
  }
}

// With these arguments the call returns 0 even with a half width of 1024.
TEST_F(Geometry, RaiseGroundWithoutARingSearchDoesNothing) {
  Thing* t = make(kClassEffect, 10, 10, at(0x8080, 0x8080));
  t->half_width = 1024;
  EXPECT_EQ(raise_ground_around(t, 0, 3, 5, 1), 0);
}

}  // namespace

}  // namespace flight
