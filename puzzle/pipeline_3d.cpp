/*
 * Turns the scene into a drawn frame: 16.16 fixed-point maths, a world-to-camera transform about a
 * yawing and pitching eye, perspective projection, back-face tests and light shading, a
 * depth-sorted face list, and copying changed areas to video memory. Moving code changes world
 * coordinates, transform_object brings them to camera space and project_object to screen offsets
 * from the projection centre. redraw_scene then repaints the background under last frame's dirty
 * rectangle, re-sorts and paints faces far to near, and flip_dirty_rect sends the union of this
 * and last frame's areas to the screen. The camera orbits the vertical axis through z = 800 and
 * pans the sky and ground panoramas to match.
 */
#include "puzzle/pipeline_3d.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/devices/vga.h"
#include "platform/kits/crt.h"
#include "platform/machine/word_copy.h"
#include "puzzle/board_model.h"
#include "puzzle/main_loop.h"
#include "puzzle/play_board.h"
#include "puzzle/puzzle_state.h"
#include "puzzle/rasteriser.h"

namespace ztxb {

// The rectangle is {left, top, right, bottom}, inclusive.
void grow_dirty_rect(int x, int y) {
  I16* r = puzzle->dirty_rect;
  if (x < r[0]) r[0] = int16_t(x);
  if (y < r[1]) r[1] = int16_t(y);
  if (x > r[2]) r[2] = int16_t(x);
  if (y > r[3]) r[3] = int16_t(y);
}

namespace {

// Vertices at or nearer than 5 units are not projected.
constexpr int32_t kNearPlane = 5 * kOne;
constexpr int32_t kFocalLength = 500 * kOne;
constexpr int32_t kBoardCentreZ = 800 * kOne;  // the camera orbits the vertical axis through (0, 800)
// The sky is 250 rows of 960 bytes and the ground 50 rows of 1600; rotate_view picks the window
// into each.
constexpr int kPanoramaHeight = 250;
constexpr int kPanoramaStride = 960;
constexpr int kGroundHeight = 50;
constexpr int kGroundStride = 1600;
// Highest and lowest y and the radius around the board's axis that a moved
// piece may reach.
constexpr int32_t kLowestY = 2 * kOne;
constexpr int32_t kHighestY = -200 * kOne;
// Squared, in whole units.
constexpr double kPlayRadiusSquared = 600.0 * 600.0;
// cos 45 degrees in 16.16, rounded up: the border between two shades.
constexpr int64_t kShadeBorder = 46341;

SceneObject& object(int i) { return puzzle->scene_objects[i]; }

// Brings an angle in tenths of a degree into 0..3599, e.g. -50 to 3550.
int wrap_angle(int a) {
  a %= 3600;
  return a < 0 ? a + 3600 : a;
}

double units(int32_t v) { return double(v) / 65536.0; }

// Degrees x 10 of an angle in radians, truncated, brought into 0 .. 3599.
int tenths_of_degree(double radians) { return wrap_angle(int(radians * 1800.0 / std::numbers::pi)); }

// T[i] = 65536 cos(i tenths of a degree), rounded to nearest.
const std::array<int32_t, 901>& cosine_table() {
  // 901 entries cover 0..90 degrees; sincos folds the other quadrants onto them.
  static const std::array<int32_t, 901> table = [] {
    std::array<int32_t, 901> t{};
    for (int i = 0; i <= 900; ++i)
      t[size_t(i)] = int32_t(std::llround(std::cos(static_cast<long double>(i) * std::numbers::pi_v<long double> / 1800.0L) * 65536.0L));
    return t;
  }();
  return table;
}

// --- the camera transform and the projection ---------------------------------------------
struct CameraTurn {
  // Sines and cosines of yaw and pitch taken once per transform; the flags skip a zero turn.
  int32_t eye[3];
  bool yaw, pitch;
  int32_t cy, sy, cp, sp;
};

CameraTurn camera_turn() {
  const PuzzleState& p = *puzzle;
  CameraTurn t{};
  for (int i = 0; i < 3; ++i) t.eye[i] = p.eye[i];
  t.yaw = p.yaw != 0;
  t.pitch = p.pitch != 0;
  sincos(p.yaw, &t.cy, &t.sy);
  sincos(p.pitch, &t.cp, &t.sp);
  return t;
}

// Subtracts the eye, turns about the vertical axis by yaw, then about the x axis by pitch; sums
// are formed in 64 bits and cut to 32.
void to_camera(const CameraTurn& t, const I32* world, I32* camera) {
  int32_t dx = int32_t(int64_t(world[0]) - t.eye[0]);
  int32_t dy = int32_t(int64_t(world[1]) - t.eye[1]);
  int32_t dz = int32_t(int64_t(world[2]) - t.eye[2]);
  int32_t x = dx, y = dy, z = dz;
  if (t.yaw) {
    z = int32_t(int64_t(fixmul(dz, t.cy)) - fixmul(dx, t.sy));
    x = int32_t(int64_t(fixmul(dz, t.sy)) + fixmul(dx, t.cy));
  }
  if (t.pitch) {
    int32_t z2 = int32_t(int64_t(fixmul(z, t.cp)) - fixmul(dy, t.sp));
    y = int32_t(int64_t(fixmul(z, t.sp)) + fixmul(dy, t.cp));
    z = z2;
  }
  camera[0] = x;
  camera[1] = y;
  camera[2] = z;
}

// (scale x (a / z)) as a whole screen offset. A point just beyond the near
// plane and far off to the side lands beyond what a 16-bit position holds: it
// is held at the end of that range.
int16_t project_value(int32_t scale, int32_t a, int32_t z) {
  // fixdiv gives a / z in 16.16; times the 16.16 scale that is 32.32, rounded and shifted down
  // twice to whole pixels. Example: scale 500, a = 100, z = 1000 units gives 50.
  int64_t v = ((int64_t(scale) * fixdiv(a, z) + 0x8000) >> 16) >> 16;
  return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

int32_t vertical_projection() { return int32_t(puzzle->vertical_scale) * 5; }

// Pitch 3150 gives 4; pitch 0 gives 36, and anything above 9 becomes frame 0, while 9 becomes 8,
// so only frames 0..8 are used.
int creature_frame() {
  int frame = (3600 - int(puzzle->pitch)) / 100;
  return frame == 9 ? 8 : frame > 9 ? 0 : frame;
}

// Screen position plus the projection centre, kept to 16 bits.
int16_t absolute(int position, int centre) { return int16_t(std::clamp(position + centre, INT16_MIN, INT16_MAX)); }

// --- the face list ----------------------------------------------------------------------
FaceEntry& entry(int e) { return puzzle->face_list[e]; }

// Two or fewer corners are never hidden. Otherwise the face is re-shaded, then hidden when the
// cross product of its first two screen edges is zero or positive, so a face seen edge-on is
// hidden too.
bool face_hidden(int o, int f) {
  const SceneObject& ob = object(o);
  const SceneFace& face = ob.faces[f];
  if (face.corner_count <= 2) return false;
  face_shade(o, f);
  const SceneVertex& a = ob.vertices[face.corners[0]];
  const SceneVertex& b = ob.vertices[face.corners[1]];
  const SceneVertex& c = ob.vertices[face.corners[2]];
  int64_t cross = int64_t(b.screen_x - a.screen_x) * (c.screen_y - a.screen_y) -
                  int64_t(c.screen_x - a.screen_x) * (b.screen_y - a.screen_y);
  return cross >= 0;
}

// Mean camera z of the corners; no corners gives 0.
int32_t face_depth(int o, int f) {
  const SceneObject& ob = object(o);
  const SceneFace& face = ob.faces[f];
  int n = face.corner_count;
  if (n <= 0) return 0;
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += int32_t(ob.vertices[face.corners[i]].camera[2]);
  return int32_t(sum / n);
}

// Creature entries take the creature's camera z and are never hidden.
void update_entry(int e) {
  FaceEntry& en = entry(e);
  if (en.object >= kCreatureEntry) {
    en.depth = int32_t(puzzle->creatures[en.object - kCreatureEntry].camera[2]);
    en.hidden = int16_t(0);
    return;
  }
  en.hidden = int16_t(face_hidden(en.object, en.face) ? 1 : 0);
  en.depth = face_depth(en.object, en.face);
}

int count_shown_entries() {
  int n = 0;
  for (int e = 0; e < puzzle->face_count; ++e) n += entry(e).hidden == 0;
  return n;
}

// Far to near; entries of equal depth keep their order, so every build draws
// the same picture.
void sort_face_order() {
  PuzzleState& p = *puzzle;
  std::vector<int16_t> order(static_cast<size_t>(p.face_count));
  for (int i = 0; i < p.face_count; ++i) order[size_t(i)] = p.face_order[i];
  std::stable_sort(order.begin(), order.end(), [](int16_t a, int16_t b) { return entry(a).depth > entry(b).depth; });
  for (int i = 0; i < p.face_count; ++i) p.face_order[i] = order[size_t(i)];
}

// The selected piece's faces move to their places in the order by their new
// depths; the rest of the order stays.
void resort_selected_piece() {
  PuzzleState& p = *puzzle;
  int n = p.face_count;
  std::vector<int16_t> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[size_t(i)] = p.face_order[i];
  for (int e = 0; e < n; ++e) {
    // Other entries keep the depth and hidden flag of their last update.
    if (entry(e).object != p.selected_piece) continue;
    int16_t was_hidden = entry(e).hidden;
    update_entry(e);
    // visible_count tracks each flip, since redraw_scene stops after that many shown entries.
    if (was_hidden != entry(e).hidden) p.visible_count = int16_t(p.visible_count + (was_hidden ? 1 : -1));
    order.erase(std::find(order.begin(), order.end(), int16_t(e)));
    int32_t depth = entry(e).depth;
    // Goes before the first entry no deeper: with depths 900, 700, 700, 400, a face at 700 lands
    // at index 1.
    auto at = std::find_if(order.begin(), order.end(), [&](int16_t o) { return entry(o).depth <= depth; });
    order.insert(at, int16_t(e));
  }
  for (int i = 0; i < n; ++i) p.face_order[i] = order[size_t(i)];
}

// --- drawing --------------------------------------------------------------------------
void set_empty_dirty_rect() {
  // Left 320 and top 400 lie past every pixel and right and bottom are 0, so the first grow sets
  // both corners to its point.
  I16* r = puzzle->dirty_rect;
  r[0] = int16_t(320);
  r[1] = int16_t(400);
  r[2] = int16_t(0);
  r[3] = int16_t(0);
}

void draw_creature(int c) {
  PuzzleState& p = *puzzle;
  if (!p.creatures_shown) return;
  const Creature& cr = p.creatures[c];
  if (!cr.visible) return;
  int frame = creature_frame();
  // The creature is anchored at its bottom-left: the sprite rises by height from screen_y and
  // extends right by width.
  int x1 = cr.screen_x + p.centre_column, y2 = cr.screen_y + p.centre_row;
  int x2 = x1 + cr.width, y1 = y2 - cr.height;
  draw_scaled_sprite(x1, y1, x2, y2, cr.frame_bitmap[frame].get(), cr.frame_width[frame], cr.frame_height[frame]);
  grow_dirty_rect(x1, y1);
  grow_dirty_rect(x2, y2);
}

// The shade index the filler gets for a piece's face: the selected piece and
// the others of its kind show the highlight in turn.
int piece_shade_index(int o, int shade) {
  const PuzzleState& p = *puzzle;
  // Shade 3, facing the light, maps to 0 and shade 0 to 3. With a valid selected piece, its kind
  // gets an offset: highlight 0 gives the selected piece +4 and the others +0; highlight 4 (an
  // exchange) gives the others +4 and the selected one +0.
  int level = 3 - shade;
  int sp = p.selected_piece;
  if (sp < 0 || sp >= p.piece_count || object(o).vertex_count != object(sp).vertex_count) return level;
  int h = p.highlight;
  return o == sp ? level + (h ^ 4) : level + h;
}

void draw_face(int o, int f) {
  PuzzleState& p = *puzzle;
  const SceneObject& ob = object(o);
  const SceneFace& face = ob.faces[f];
  // Corners go in reverse order, offset by the projection centre; at most kMaxCorners are used.
  int n = std::min<int>(face.corner_count, kMaxCorners);
  SceneVertex polygon[kMaxCorners];
  for (int i = 0; i < n; ++i) {
    const SceneVertex& v = ob.vertices[face.corners[n - 1 - i]];
    polygon[i].screen_x = absolute(v.screen_x, p.centre_column);
    polygon[i].screen_y = absolute(v.screen_y, p.centre_row);
    grow_dirty_rect(polygon[i].screen_x, polygon[i].screen_y);
  }
  int P = p.piece_count;
  if (face.kind == kFaceTextured) {
    // Objects from 2 * piece_count on get shade 255; pieces and slots get their indexed shade. The
    // id o + 1 is what exchange_pieces reads back.
    int shade = o >= 2 * P ? 255 : piece_shade_index(o, face.shade);
    fill_polygon(polygon, n, face.texture_points.get(), face.texture.get(), o + 1, shade);
  } else if (face.kind == kFaceOutline && n >= 2 && o >= P && o < 2 * P && p.slot_piece[o - P] == -1) {
    int sp = p.selected_piece;
    int colour = 228;
    if (o == p.selected_slot) colour = 253;
    else if (sp >= 0 && sp < P && ob.vertex_count == object(sp).vertex_count) colour = 232;
    draw_clipped_line(polygon[0].screen_x, polygon[0].screen_y, polygon[1].screen_x, polygon[1].screen_y, colour);
  }
}

bool entry_shown(const FaceEntry& en) {
  if (en.hidden) return false;
  if (en.object >= kCreatureEntry) return true;  // the creature's own flag is tested as it is drawn
  return object(en.object).visible != 0;
}

// Every camera coordinate depends on eye, yaw and pitch, so any camera change must come through
// here.
void retransform_everything() {
  PuzzleState& p = *puzzle;
  if (p.scene_objects)
    for (int o = 0; o < p.object_count; ++o) {
      object(o).dirty = 1;
      transform_object(o);
    }
  CameraTurn t = camera_turn();
  for (int c = 0; c < p.creature_count; ++c) {
    Creature& cr = p.creatures[c];
    to_camera(t, cr.world, cr.camera);
    cr.dirty = 1;
  }
}

// --- translations ---------------------------------------------------------------------
bool inside_play_bounds(const SceneObject& ob) {
  // y must stay between -200 (up) and 2 units, and the horizontal distance from the axis at (0,
  // 800) within 600.
  for (int v = 0; v < ob.vertex_count; ++v) {
    const SceneVertex& sv = ob.vertices[v];
    int32_t y = sv.world[1];
    if (y > kLowestY || y < kHighestY) return false;
    double x = units(sv.world[0]), z = units(sv.world[2]) - 800.0;
    if (x * x + z * z > kPlayRadiusSquared) return false;
  }
  return true;
}

// Moves the object by a board step and its camera coordinate on one axis by
// the camera step; a step that leaves the play bounds is taken back whole.
void translate(int o, const int32_t step[3], int camera_axis, int32_t a) {
  SceneObject& ob = object(o);
  auto apply = [&](int sign) {
    for (int i = 0; i < 3; ++i) ob.position[i] = int32_t(ob.position[i] + sign * step[i]);
    for (int v = 0; v < ob.vertex_count; ++v) {
      SceneVertex& sv = ob.vertices[v];
      for (int i = 0; i < 3; ++i) sv.world[i] = int32_t(sv.world[i] + sign * step[i]);
      // The camera coordinate is shifted by a directly, not re-transformed; translate_piece_y
      // re-transforms afterwards.
      sv.camera[camera_axis] = int32_t(sv.camera[camera_axis] + sign * a);
    }
  };
  apply(1);
  if (!inside_play_bounds(ob)) apply(-1);
  ob.dirty = 1;
}

// Adds the angle to the counter and turns each vertex's local coordinates in the plane of axis_a
// and axis_b, rebuilding those two world coordinates from the position; the third is unchanged by
// such a turn. The flag picks the sign arrangement of the pair.
void rotate_about(int o, U16& field, int angle, int axis_a, int axis_b, bool sin_first_on_b) {
  SceneObject& ob = object(o);
  angle = wrap_angle(angle);
  field = uint16_t(wrap_angle(int(field) + angle));
  ob.dirty = 1;
  int32_t c, s;
  sincos(angle, &c, &s);
  for (int v = 0; v < ob.vertex_count; ++v) {
    SceneVertex& sv = ob.vertices[v];
    int32_t a = sv.local[axis_a], b = sv.local[axis_b];
    int32_t na, nb;
    if (sin_first_on_b) {
      // a' = b s + a c, b' = b c - a s
      na = int32_t(int64_t(fixmul(b, s)) + fixmul(a, c));
      nb = int32_t(int64_t(fixmul(b, c)) - fixmul(a, s));
    } else {
      // a' = a c - b s, b' = a s + b c
      na = int32_t(int64_t(fixmul(a, c)) - fixmul(b, s));
      nb = int32_t(int64_t(fixmul(a, s)) + fixmul(b, c));
    }
    sv.local[axis_a] = na;
    sv.local[axis_b] = nb;
    sv.world[axis_a] = int32_t(int64_t(na) + ob.position[axis_a]);
    sv.world[axis_b] = int32_t(int64_t(nb) + ob.position[axis_b]);
  }
  transform_object(o);
}

}  // namespace

// --- fixed point ---------------------------------------------------------------------------
int32_t fixmul(int32_t a, int32_t b) { return int32_t((int64_t(a) * b + 0x8000) >> 16); }

// a / b in 16.16; dividing by zero gives the limit with a's sign (0 / 0 gives 0), and quotients
// beyond 32 bits are held at the limit. Example: fixdiv(3.0, 2.0) = 98304, i.e. 1.5.
int32_t fixdiv(int32_t a, int32_t b) {
  int64_t n = int64_t(a) * 65536;
  if (b == 0) return a == 0 ? 0 : a > 0 ? INT32_MAX : INT32_MIN;
  return int32_t(std::clamp<int64_t>(n / b, INT32_MIN, INT32_MAX));
}

// Folds the angle into 0..900 and reads the sine as cos(900 - b). Example: 1200 is in the second
// quadrant with b = 600, giving cosine -T[600] (-0.5) and sine T[300] (about 0.866).
void sincos(int angle, int32_t* cos_value, int32_t* sin_value) {
  const auto& t = cosine_table();
  int a = wrap_angle(angle);
  int32_t c, s;
  if (a <= 900) {
    c = t[size_t(a)];
    s = t[size_t(900 - a)];
  } else if (a <= 1800) {
    int b = 1800 - a;
    c = -t[size_t(b)];
    s = t[size_t(900 - b)];
  } else if (a <= 2700) {
    int b = a - 1800;
    c = -t[size_t(b)];
    s = -t[size_t(900 - b)];
  } else {
    int b = 3600 - a;
    c = t[size_t(b)];
    s = -t[size_t(900 - b)];
  }
  *cos_value = c;
  *sin_value = s;
}

// --- transforms ---------------------------------------------------------------------------
void world_to_camera(const I32* world, I32* camera) { to_camera(camera_turn(), world, camera); }

// Only camera coordinates change; project_object must follow for the screen.
void transform_object(int o) {
  SceneObject& ob = object(o);
  CameraTurn t = camera_turn();
  for (int v = 0; v < ob.vertex_count; ++v) to_camera(t, ob.vertices[v].world, ob.vertices[v].camera);
}

// A vertex at or before the near plane makes the whole object invisible and keeps its old screen
// position; dirty is cleared either way.
void project_object(int o) {
  SceneObject& ob = object(o);
  int32_t vertical = vertical_projection();
  ob.visible = 1;
  for (int v = 0; v < ob.vertex_count; ++v) {
    SceneVertex& sv = ob.vertices[v];
    int32_t z = sv.camera[2];
    if (z > kNearPlane) {
      sv.screen_x = project_value(kFocalLength, sv.camera[0], z);
      sv.screen_y = project_value(vertical, sv.camera[1], z);
    } else {
      ob.visible = 0;
    }
  }
  ob.dirty = 0;
}

// Width is the projection of x + half_width less that of x for the current frame, likewise height;
// both are at least 1.
void project_creature(int c) {
  Creature& cr = puzzle->creatures[c];
  int32_t z = cr.camera[2];
  cr.dirty = 0;
  if (z <= kNearPlane) {
    cr.visible = 0;
    return;
  }
  cr.visible = 1;
  int32_t vertical = vertical_projection();
  int frame = creature_frame();
  int32_t x = cr.camera[0], y = cr.camera[1];
  cr.screen_x = project_value(kFocalLength, x, z);
  cr.screen_y = project_value(vertical, y, z);
  int w = project_value(kFocalLength, int32_t(int64_t(x) + cr.half_width[frame]), z) - cr.screen_x;
  int h = project_value(vertical, int32_t(int64_t(y) + cr.half_height[frame]), z) - cr.screen_y;
  cr.width = int16_t(std::max(w, 1));
  cr.height = int16_t(std::max(h, 1));
}

// x turns the (y, z) pair, y turns (x, z), z turns (x, y) with the other sign arrangement.
void rotate_object_x(int o, int angle) { rotate_about(o, object(o).rot_x, angle, 1, 2, true); }
void rotate_object_y(int o, int angle) { rotate_about(o, object(o).rot_y, angle, 0, 2, true); }
void rotate_object_z(int o, int angle) { rotate_about(o, object(o).rot_z, angle, 0, 1, false); }

// Only y moves; counters and local coordinates stay.
void lift_object(int o, int32_t dy) {
  SceneObject& ob = object(o);
  ob.position[1] = int32_t(ob.position[1] + dy);
  for (int v = 0; v < ob.vertex_count; ++v) ob.vertices[v].world[1] = int32_t(ob.vertices[v].world[1] + dy);
  ob.dirty = 1;
  transform_object(o);
}

// Both vertex sets are put in sort_vertices order and matched index by index; the piece takes the
// model's local coordinates around its own position, for the smaller vertex count.
void copy_object_shape(int o, int model) {
  SceneObject& ob = object(o);
  const SceneObject& m = object(model);
  int16_t mine[kMaxShapeVertices], theirs[kMaxShapeVertices];
  sort_vertices(o, mine);
  sort_vertices(model, theirs);
  int n = std::min<int>(ob.vertex_count, m.vertex_count);
  for (int i = 0; i < n; ++i) {
    SceneVertex& to = ob.vertices[mine[i]];
    const SceneVertex& from = m.vertices[theirs[i]];
    for (int a = 0; a < 3; ++a) {
      to.local[a] = int32_t(from.local[a]);
      to.world[a] = int32_t(int64_t(from.local[a]) + ob.position[a]);
    }
  }
  ob.dirty = 1;
  transform_object(o);
}

// Along the camera's sideways axis: yaw 0 gives the step (a, 0, 0), yaw 900 gives (0, 0, a).
void translate_piece_x(int o, int32_t a) {
  int32_t c, s;
  sincos(puzzle->yaw, &c, &s);
  int32_t step[3] = {fixmul(a, c), 0, fixmul(a, s)};
  translate(o, step, 0, a);
}

// Along the camera's vertical axis: the sine and cosine of 900 - pitch split a into height and a
// horizontal part pointing along -yaw. At pitch 0 the whole step goes to y.
void translate_piece_y(int o, int32_t a) {
  int32_t cu, su, cw, sw;
  sincos(900 - int(puzzle->pitch), &cu, &su);
  sincos(-int(puzzle->yaw), &cw, &sw);
  int32_t along = fixmul(a, cu);
  int32_t step[3] = {fixmul(along, sw), fixmul(a, su), fixmul(along, cw)};
  translate(o, step, 1, a);
  transform_object(o);
}

// Along the line of sight: pitch splits a into horizontal and vertical parts and yaw splits the
// horizontal part; yaw 0 and pitch 0 give (0, 0, a).
void translate_piece_z(int o, int32_t a) {
  int32_t cy, sy, cp, sp;
  sincos(puzzle->yaw, &cy, &sy);
  sincos(puzzle->pitch, &cp, &sp);
  int32_t step[3] = {fixmul(fixmul(-a, sy), cp), fixmul(-a, sp), fixmul(fixmul(a, cy), cp)};
  translate(o, step, 2, a);
}

// --- shading ------------------------------------------------------------------------------
void face_shade(int o, int f) {
  const PuzzleState& p = *puzzle;
  const SceneObject& ob = object(o);
  SceneFace& face = ob.faces[f];
  const SceneVertex& a = ob.vertices[face.corners[0]];
  const SceneVertex& b = ob.vertices[face.corners[1]];
  const SceneVertex& c = ob.vertices[face.corners[2]];
  auto mul = [](int64_t x, int64_t y) { return (x * y + 0x8000) >> 16; };
  int64_t u[3], w[3], l[3];
  for (int i = 0; i < 3; ++i) {
    u[i] = int64_t(b.world[i]) - a.world[i];
    w[i] = int64_t(c.world[i]) - a.world[i];
    l[i] = int64_t(p.light_position[i]) - a.world[i];
  }
  int64_t n[3] = {mul(u[1], w[2]) - mul(u[2], w[1]), mul(u[2], w[0]) - mul(u[0], w[2]), mul(u[0], w[1]) - mul(u[1], w[0])};
  // Each vector to unit length; the length comes from the whole units only.
  auto unit = [](int64_t* v) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
      // Components under one unit add nothing, so a vector shorter than a unit on every axis has
      // length 0.
      double whole = double(v[i] / 65536);
      sum += whole * whole;
    }
    int64_t length = int64_t(std::sqrt(sum) * 65536.0);
    if (length == 0) return false;
    // Each component becomes its share of the length in 16.16.
    for (int i = 0; i < 3; ++i) v[i] = v[i] * 65536 / length;
    return true;
  };
  // A face too small to have a direction is shaded as one turned half away.
  int64_t m = 0;
  if (unit(n) && unit(l)) m = mul(n[0], l[0]) + mul(n[1], l[1]) + mul(n[2], l[2]);
  face.shade = uint8_t(m >= kShadeBorder ? 3 : m >= 0 ? 2 : m >= -kShadeBorder ? 1 : 0);
}

// --- the face list and the scene ----------------------------------------------------------
void build_face_list() {
  PuzzleState& p = *puzzle;
  int count = 0;
  for (int o = 0; o < p.object_count; ++o) count += object(o).face_count;
  count += p.creature_count;
  crt::free(p.face_list.get());
  crt::free(p.face_order.get());
  p.face_list = static_cast<FaceEntry*>(checked_malloc(sizeof(FaceEntry) * size_t(std::max(count, 1))));
  p.face_order = static_cast<I16*>(checked_malloc(sizeof(I16) * size_t(std::max(count, 1))));
  int e = 0;
  for (int o = 0; o < p.object_count; ++o)
    for (int f = 0; f < object(o).face_count; ++f, ++e) {
      entry(e).object = int16_t(o);
      entry(e).face = int16_t(f);
    }
  for (int c = 0; c < p.creature_count; ++c, ++e) {
    entry(e).object = int16_t(kCreatureEntry + c);
    entry(e).face = int16_t(0);
  }
  p.face_count = int16_t(count);
  for (int i = 0; i < count; ++i) {
    update_entry(i);
    p.face_order[i] = int16_t(i);
  }
  p.visible_count = int16_t(count_shown_entries());
  sort_face_order();
}

// A full redraw remeasures and re-sorts every entry; otherwise only the selected piece's faces
// move in the order.
void redraw_scene() {
  PuzzleState& p = *puzzle;
  restore_background();
  set_empty_dirty_rect();
  if (p.face_list) {
    if (p.full_redraw) {
      for (int e = 0; e < p.face_count; ++e) update_entry(e);
      p.visible_count = int16_t(count_shown_entries());
      sort_face_order();
    } else {
      resort_selected_piece();
    }
    int passed = 0;
    // Stops once visible_count shown entries have passed; entries of invisible objects count
    // toward that but are not drawn.
    for (int i = 0; i < p.face_count && passed < p.visible_count; ++i) {
      const FaceEntry& en = entry(p.face_order[i]);
      if (en.hidden) continue;
      ++passed;
      if (!entry_shown(en)) continue;
      if (en.object >= kCreatureEntry) draw_creature(en.object - kCreatureEntry);
      else draw_face(en.object, en.face);
    }
  }
  flip_dirty_rect();
}

void restore_background() {
  PuzzleState& p = *puzzle;
  uint8_t* draw = p.draw_buffer.get();
  if (!draw) return;
  // Last frame's rectangle, within the view.
  int x1 = std::max<int>(p.dirty_rect[0], p.view_left), y1 = std::max<int>(p.dirty_rect[1], p.view_top);
  int x2 = std::min<int>(p.dirty_rect[2], p.view_right - 1), y2 = std::min<int>(p.dirty_rect[3], p.view_bottom - 1);
  if (x2 < x1 || y2 < y1) return;
  int w = x2 - x1 + 1;
  // Screen row y shows panorama row y + background_row; from horizon down the floor colour fills.
  int row = p.background_row, column = p.background_column;
  int horizon = kPanoramaHeight - row;
  const uint8_t* sky = p.background_panorama.get();
  for (int y = y1; y <= y2; ++y) {
    uint8_t* to = draw + y * 320 + x1;
    if (y < horizon && sky) std::memcpy(to, sky + (y + row) * kPanoramaStride + column + x1, size_t(w));
    else std::memset(to, p.floor_colour, size_t(w));
  }
  const uint8_t* ground = p.ground_panorama.get();
  if (p.ground_view && ground) {
    // Ground row r lands on screen row r - ground_row, and only its nonzero bytes overwrite; the
    // pick ids under the rectangle are cleared to match.
    for (int r = 0; r < kGroundHeight; ++r) {
      int y = r - p.ground_row;
      if (y < 0 || y >= p.view_bottom) continue;
      const uint8_t* from = ground + r * kGroundStride + p.ground_column;
      pc::copy_nonzero_bytes(draw + y * 320 + x1, from + x1, uint32_t(w));
    }
  }
  clear_id_rect(x1, y1, w, y2 - y1 + 1);
}

// --- the camera -----------------------------------------------------------------------------
void rotate_view(int dp, int dy) {
  PuzzleState& p = *puzzle;
  if (dp != 0 || dy != 0) p.view_changed = 1;
  p.pitch = uint16_t(wrap_angle(int(p.pitch) + dp));
  p.yaw = uint16_t(wrap_angle(int(p.yaw) + dy));
  int yaw = p.yaw;
  int column = 640 - yaw * 640 / 3600;
  int ground = 1280 - yaw * 1280 / 3600;
  p.background_column = int16_t(column == 640 ? 0 : column);
  p.ground_column = int16_t(ground == 1280 ? 0 : ground);
  // Example: distance 500 units gives k = 49355 - 12000 = 37355; pitch 3300 gives v = 37355 * 300,
  // 170 rows, less horizon_offset. Pitch below 1800 makes a negative row, held at 0.
  int64_t k = 49355 - int64_t(p.camera_distance) * 24 / 65536;
  int pitch = p.pitch;
  int64_t v = pitch == 0 ? 0 : pitch < 1800 ? -k * pitch : k * (3600 - pitch);
  int64_t row = v / 65536 - p.horizon_offset;
  p.background_row = int16_t(std::clamp<int64_t>(row, 0, INT16_MAX));
  p.ground_row = int16_t(p.background_row - 200);
  retransform_everything();
}

void orbit_camera(int de, int da) {
  PuzzleState& p = *puzzle;
  // A negative step arrives above 1800 after wrapping, e.g. -50 as 3550.
  de = wrap_angle(de);
  da = wrap_angle(da);
  int elevation = wrap_angle(int(p.orbit_elevation) + de);
  if (de > 1800 && elevation > 900) elevation = 0;  // a step down past the floor stops at it
  elevation = std::min(elevation, 900);
  p.orbit_elevation = uint16_t(elevation);
  p.orbit_azimuth = uint16_t(wrap_angle(int(p.orbit_azimuth) + da));
  int32_t ce, se, ca, sa;
  sincos(p.orbit_elevation, &ce, &se);
  sincos(p.orbit_azimuth, &ca, &sa);
  // The eye sits at (r cos a, -d sin e, r sin a + 800) with r = d cos e; azimuth 2700 and
  // elevation 0 put it at (0, 0, 800 - d), yaw 0.
  int32_t r = fixmul(p.camera_distance, ce);
  p.eye[1] = -fixmul(p.camera_distance, se);
  p.eye[0] = fixmul(r, ca);
  p.eye[2] = int32_t(int64_t(fixmul(r, sa)) + kBoardCentreZ);
  int yaw = wrap_angle(int(p.orbit_azimuth) - 2700);
  double across = std::hypot(units(p.eye[0]), units(p.eye[2]) - 800.0);
  // Pitch aims from the eye's height down to aim_height over its horizontal distance; rotate_view
  // receives differences so yaw and pitch end at these values.
  int pitch = tenths_of_degree(std::atan2(units(p.eye[1]) - units(p.aim_height), across));
  rotate_view(wrap_angle(pitch - int(p.pitch)), wrap_angle(yaw - int(p.yaw)));
}

void fly_camera_to(PlayState& play, int o) {
  PuzzleState& p = *puzzle;
  p.aim_height = 0;
  p.gauge_row = int16_t(175);
  const SceneObject& ob = object(o);
  double x = units(ob.position[0]), y = units(ob.position[1]), z = units(ob.position[2]) - 800.0;
  double d = std::clamp(std::sqrt(x * x + y * y + z * z) + 250.0, 144.0, 1500.0);
  int azimuth = tenths_of_degree(std::atan2(z, x));
  int elevation = tenths_of_degree(std::atan2(std::fabs(y), std::sqrt(x * x + z * z)));
  int32_t distance_step = (int32_t(d * 65536.0) - p.camera_distance) / 10;
  int elevation_step = (elevation - int(p.orbit_elevation)) / 10;
  int azimuth_step = (azimuth - int(p.orbit_azimuth)) / 10;
  for (int frame = 0; frame < 10; ++frame) {
    if (demo_frame(play)) return;
    p.camera_distance = int32_t(p.camera_distance + distance_step);
    orbit_camera(elevation_step, azimuth_step);
    // Every face is re-sorted; only dirty objects are projected again.
    p.full_redraw = 1;
    for (int i = 0; i < p.object_count; ++i)
      if (object(i).dirty) project_object(i);
    if (p.creatures_shown)
      for (int c = 0; c < p.creature_count; ++c) project_creature(c);
    if (p.view_changed) {
      // The sky moved, so the area spans the whole width down to the horizon.
      grow_dirty_rect(0, 0);
      grow_dirty_rect(p.view_right - 1, kPanoramaHeight - p.background_row);
    }
    redraw_scene();
  }
}

// --- putting the frame on the screen ------------------------------------------------------------
void reset_dirty_rects() {
  // Right and bottom are inclusive.
  PuzzleState& p = *puzzle;
  int16_t view[4] = {p.view_left, p.view_top, int16_t(p.view_right - 1), int16_t(p.view_bottom - 1)};
  for (int i = 0; i < 4; ++i) {
    p.rect_a[i] = view[i];
    p.rect_b[i] = view[i];
  }
}

void flip_dirty_rect() {
  PuzzleState& p = *puzzle;
  I16* f = p.dirty_rect;
  I16* a = p.rect_a;
  I16* b = p.rect_b;
  int right = p.view_right - 1, bottom = p.view_bottom - 1;
  // Clamps this frame's rectangle f to the view; rect_b still holds last frame's f, so their union
  // also sends what was painted then and erased now.
  for (int i : {0, 2}) f[i] = int16_t(std::clamp<int>(f[i], p.view_left, std::max<int>(right, p.view_left)));
  for (int i : {1, 3}) f[i] = int16_t(std::clamp<int>(f[i], p.view_top, std::max<int>(bottom, p.view_top)));
  auto grow = [](I16* into, const I16* by) {
    into[0] = int16_t(std::min<int>(into[0], by[0]));
    into[1] = int16_t(std::min<int>(into[1], by[1]));
    into[2] = int16_t(std::max<int>(into[2], by[2]));
    into[3] = int16_t(std::max<int>(into[3], by[3]));
  };
  grow(b, f);
  // A view change widens the area to the full width from the top down to the horizon and joins
  // rect_a.
  if (p.view_changed) {
    b[0] = int16_t(0);
    b[1] = int16_t(0);
    b[2] = int16_t(right);
    b[3] = int16_t(std::min(std::max<int>(b[3], kPanoramaHeight - p.background_row), bottom));
    grow(b, a);
    for (int i = 0; i < 4; ++i) a[i] = int16_t(b[i]);
    p.view_changed = 0;
  }
  if (p.demo_active) {
    copy_rect_to_screen(b[0], b[1], b[2], b[3]);
    return;
  }
  b[0] = int16_t(std::max<int>(b[0], p.view_left));
  b[1] = int16_t(std::max<int>(b[1], p.view_top));
  const uint8_t* draw = p.draw_buffer.get();
  if (draw) {
    // A full-width area from the top goes as whole rows.
    if (b[0] == 0 && b[1] == 0 && b[2] >= right) copy_rows_to_vram(std::min<int>(b[3], bottom) + 1);
    else copy_rect(draw, kScreen, b[0], b[1], b[2] - b[0] + 1, b[3] - b[1] + 1, 320);
  }
  // rect_b keeps this frame's rectangle for the next flip.
  for (int i = 0; i < 4; ++i) b[i] = int16_t(f[i]);
}

// Clips to 320 x 200. Each row is rebuilt with the panorama or floor behind the draw buffer's
// nonzero pixels; without a mask it is written whole, otherwise only its runs where the mask is
// zero.
void copy_rect_to_screen(int x0, int y0, int x1, int y1) {
  const PuzzleState& p = *puzzle;
  const uint8_t* draw = p.draw_buffer.get();
  if (!draw) return;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, 319);
  y1 = std::min(y1, 199);
  if (x1 < x0) return;
  const uint32_t n = uint32_t(x1 - x0 + 1);
  const uint8_t* mask = p.mask_buffer.get();
  const uint8_t* sky = p.background_panorama.get();
  uint8_t row[320];
  for (int y = y0; y <= y1; ++y) {
    // A zero pixel shows the panorama, or the floor below its lower edge:
    // the row starts as what lies behind and the frame's pixels go over it.
    const int panorama_row = y + p.background_row;
    if (panorama_row < kPanoramaHeight && sky)
      std::memcpy(row + x0, sky + panorama_row * kPanoramaStride + p.background_column + x0, n);
    else
      std::memset(row + x0, p.floor_colour, n);
    pc::copy_nonzero_bytes(row + x0, draw + y * 320 + x0, n);
    if (!mask) {
      pc::vga_write(kScreen + uint32_t(y * 320 + x0), row + x0, n);
      continue;
    }
    // Where the overlay has a pixel the screen keeps it. The overlay's runs
    // are found eight mask bytes at a time.
    const uint8_t* over = mask + y * 320;
    int x = x0;
    while (x <= x1) {
      while (x + 8 <= x1 + 1 && !pc::has_zero_byte(pc::load_word<uint64_t>(over + x))) x += 8;
      while (x <= x1 && over[x]) ++x;
      const int start = x;
      while (x + 8 <= x1 + 1 && pc::load_word<uint64_t>(over + x) == 0) x += 8;
      while (x <= x1 && !over[x]) ++x;
      if (x > start) pc::vga_write(kScreen + uint32_t(y * 320 + start), row + start, uint32_t(x - start));
    }
  }
}

}  // namespace ztxb
