/*
 * Animates every way a piece moves over the shared puzzle state: scripted turns, turning to match
 * a slot, gliding into a slot, a thrown drop to the floor, swapping with a clicked piece, and
 * mouse dragging. Each animation changes the object's vertices through the pipeline's rotate, lift
 * and translate calls, reprojects it and calls redraw_scene once per frame, and most stop early
 * when demo_frame says so. Slot matching works on orientation leaves, objects of a kind whose
 * coordinates are one orientation's exact geometry, found by walking the kind's levels from the
 * rotation counters. The ends of moves copy such geometry and then call snap_piece.
 */
#include "puzzle/piece_moves.h"

#include <algorithm>
#include <cstdlib>

#include "puzzle/board_model.h"
#include "puzzle/keyboard_isr.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/play_board.h"
#include "puzzle/sb_effects.h"

namespace ztxb {

namespace {

// Every animated move takes ten frames; fixdiv by kTen splits a distance into the tenth covered
// each frame.
constexpr int kMoveFrames = 10;
constexpr int32_t kTen = 10 * kOne;
// A script that never reaches the slot's orientation gives up after this
// many turns.
constexpr int kMostTurnsToSlot = 64;
// Entries 252..255, twelve bytes, pulse during an exchange and are saved and put back whole.
constexpr int kPulseEntry = 252;

PuzzleState& state() { return *puzzle; }
SceneObject& object(int i) { return puzzle->scene_objects[i]; }

// Pieces are objects 0 .. piece_count-1; their slots follow as objects piece_count ..
// 2*piece_count-1.
bool valid_piece(int piece) { return piece >= 0 && piece < state().piece_count; }

// Only position and world coordinates shift; camera and screen coordinates stay as they were until
// show_moved or project_object runs.
void move_vertices(SceneObject& ob, const int32_t d[3]) {
  for (int a = 0; a < 3; ++a) ob.position[a] = int32_t(ob.position[a] + d[a]);
  for (int v = 0; v < ob.vertex_count; ++v)
    for (int a = 0; a < 3; ++a) ob.vertices[v].world[a] = int32_t(ob.vertices[v].world[a] + d[a]);
  ob.dirty = 1;
}

void show_moved(int piece) {
  transform_object(piece);
  project_object(piece);
}

}  // namespace

// Any axis other than 0 or 1 selects rot_z.
U16& rotation_about(SceneObject& ob, int axis) { return axis == 0 ? ob.rot_x : axis == 1 ? ob.rot_y : ob.rot_z; }

void rotate_object_about(int o, int axis, int angle) {
  angle = uint16_t(angle);
  if (axis == 0) rotate_object_x(o, angle);
  else if (axis == 1) rotate_object_y(o, angle);
  else rotate_object_z(o, angle);
}

// The vertex count is the kind index into rotation_info; a count outside 0 .. kRotationKinds-1 or
// a missing table gives null.
const RotationInfo* rotation_of(int o) {
  const PuzzleState& p = state();
  int kind = object(o).vertex_count;
  if (!p.rotation_info || kind < 0 || kind >= kRotationKinds) return nullptr;
  return &p.rotation_info[kind];
}

// Walks at most three levels while the reference is negative: each level splits the counter about
// its axis into level_steps arcs, and the arc index, capped at 19, picks the next entry. Example:
// level_steps 4 gives arcs of 900, so a counter of 1850 picks level_next[2]. A kind whose
// reference_object is already an object returns it with depth -1. The const_cast only lets
// rotation_about read the counter.
OrientationLeaf orientation_leaf(const RotationInfo& info, const SceneObject& ob) {
  int ref = info.reference_object;
  int j = 0;
  SceneObject& o = const_cast<SceneObject&>(ob);
  while (ref < 0 && j < 3) {
    const OrientationLevel& level = info.levels[j];
    int step = 3600 / std::max<int>(level.level_steps, 1);
    int e = std::min(int(rotation_about(o, level.level_axis)) / step, 19);
    ref = level.level_next[e];
    ++j;
  }
  return {ref, j - 1};
}

// Plays script s (0..2) of the piece's kind over ten frames; direction 0 turns the other way. Each
// frame, steps with frame_flag 0 turn by a tenth of their angle, while frame_flag 1 steps turn by
// their whole angle and are undone afterwards in reverse order, so they set the frame in which the
// tenth-turns happen. selected_piece names the piece meanwhile, so redraw_scene re-sorts only its
// faces.
void rotate_piece(PlayState& play, int s, int piece, int direction) {
  PuzzleState& p = state();
  if (!valid_piece(piece) || s < 0 || s > 2) return;
  const RotationInfo* info = rotation_of(piece);
  if (!info) return;
  const RotationScript& script = info->scripts[s];
  if (script.step_count == 0) return;
  SceneObject& ob = object(piece);
  // At most ten steps, the size of kept and remembered.
  int steps = std::min<int>(script.step_count, 10);
  uint16_t saved[3];
  for (int a = 0; a < 3; ++a) saved[a] = rotation_about(ob, a);
  int sign = 1;
  // For a kind found through levels, a piece outside the first arc of level 0 lifts the opposite
  // way.
  if (info->reference_object < 0) {
    const OrientationLevel& level = info->levels[0];
    if (int(rotation_about(ob, level.level_axis)) / (3600 / std::max<int>(level.level_steps, 1)) != 0) sign = -1;
  }
  int old_selected = p.selected_piece;
  p.selected_piece = int16_t(piece);
  for (int frame = 0; frame < kMoveFrames; ++frame) {
    if (demo_frame(play)) break;
    bool lift = script.lift != 0;
    int kept[10];
    bool remembered[10] = {};
    for (int i = 0; i < steps; ++i) {
      const RotationStep& st = script.steps[i];
      int angle = st.angle;
      // An angle of -1 is the turn that brings that axis's counter back to zero, e.g. 2700 for a
      // counter of 900; it is kept so the undo pass reverses the same amount.
      if (angle == -1) {
        angle = 3600 - rotation_about(ob, st.axis);
        kept[i] = angle;
        remembered[i] = true;
      }
      // An alternate axis 0..2 swaps in alternate_angle when that axis's counter is not a multiple
      // of alternate_modulus, and cancels the lift either way.
      if (script.alternate_axis <= 2) {
        if (rotation_about(ob, script.alternate_axis) % script.alternate_modulus != 0) angle = script.alternate_angle;
        lift = false;
      }
      if (st.frame_flag == 0) {
        angle /= 10;
        // Example: angle 900 turns 90 per frame, or 3510 (the same arc backwards) for direction 0.
        if (direction == 0) angle = 3600 - angle;
      }
      rotate_object_about(piece, st.axis, angle);
    }
    for (int i = steps - 1; i >= 0; --i) {
      const RotationStep& st = script.steps[i];
      if (st.frame_flag == 1) rotate_object_about(piece, st.axis, 3600 - (remembered[i] ? kept[i] : int(st.angle)));
    }
    if (lift) lift_object(piece, int32_t(script.lift) * sign);
    // A restored counter leaves that axis's counter unchanged by the move even though the vertices
    // stay turned.
    for (int a = 0; a < 3; ++a)
      if (script.restore_flags[a]) rotation_about(ob, a) = saved[a];
    project_object(piece);
    // On the last frame the piece takes the exact geometry of the leaf its counters now lead to,
    // then snaps.
    if (frame == kMoveFrames - 1) {
      OrientationLeaf leaf = orientation_leaf(*info, ob);
      if (leaf.leaf >= 0) copy_object_shape(piece, leaf.leaf);
      project_object(piece);
      snap_piece(piece);
    }
    redraw_scene();
  }
  // Restored also after an early break.
  p.selected_piece = int16_t(old_selected);
}

// Turns the piece a whole script at a time until its leaf equals the slot's, giving up after
// kMostTurnsToSlot turns or when play stops. Nothing happens when the slot's leaf is the kind's
// reference object, which covers every kind with a single reference.
void rotate_to_slot_orientation(PlayState& play, int piece, int slot) {
  if (!valid_piece(piece)) return;
  const RotationInfo* info = rotation_of(piece);
  if (!info) return;
  OrientationLeaf target = orientation_leaf(*info, object(slot));
  if (target.leaf == info->reference_object) return;
  OrientationLeaf current = orientation_leaf(*info, object(piece));
  for (int turns = 0; current.leaf != target.leaf && turns < kMostTurnsToSlot; ++turns) {
    // The script is numbered by the axis of the piece's current level (depth -1 reads level 0);
    // when the piece sits deeper than the target and the slot's arc at that level already leads to
    // the piece's leaf, the target level's axis is used. Numbers above 2 are held at 2.
    int d = std::max(current.depth, 0);
    int script = info->levels[d].level_axis;
    if (current.depth > target.depth) {
      const OrientationLevel& level = info->levels[d];
      int e = std::min(int(rotation_about(object(slot), level.level_axis)) / (3600 / std::max<int>(level.level_steps, 1)), 19);
      if (level.level_next[e] == current.leaf) script = info->levels[std::max(target.depth, 0)].level_axis;
    }
    rotate_piece(play, std::min(script, 2), piece, 1);
    if (play_stopped(play)) return;
    current = orientation_leaf(*info, object(piece));
  }
}

// Only an empty slot object of the same vertex-count kind is accepted. After the turn the position
// glides a tenth of the gap per frame, and the slot's shape is copied around the new position each
// frame.
void auto_place_piece(PlayState& play, int piece, int slot) {
  PuzzleState& p = state();
  int P = p.piece_count;
  if (!valid_piece(piece) || slot < P || slot >= 2 * P) return;
  if (object(slot).vertex_count != object(piece).vertex_count || p.slot_piece[slot - P] != -1) return;
  rotate_to_slot_orientation(play, piece, slot);
  if (play_stopped(play)) return;
  SceneObject& ob = object(piece);
  int32_t step[3];
  // Measured after the turn, whose lifts may have moved the position.
  for (int a = 0; a < 3; ++a) step[a] = fixdiv(int32_t(object(slot).position[a] - ob.position[a]), kTen);
  for (int frame = 0; frame < kMoveFrames; ++frame) {
    if (demo_frame(play)) return;
    for (int a = 0; a < 3; ++a) ob.position[a] = int32_t(ob.position[a] + step[a]);
    copy_object_shape(piece, slot);
    project_object(piece);
    if (frame == kMoveFrames - 1) snap_piece(piece);
    redraw_scene();
  }
}

void drop_piece(PlayState& play, int piece) {
  if (!valid_piece(piece)) return;
  // Each speed is 14 units plus random_below(20); x and z get random signs, y starts negative
  // (upwards) and gravity adds 4 units a frame.
  int sx = random_below(2) ? 1 : -1;
  int vx = sx * 14 + random_below(20);
  int vy = -(random_below(20) + 14);
  int sz = random_below(2) ? -1 : 1;
  int vz = sz * 14 + random_below(20);
  int32_t v[3] = {vx * kOne, vy * kOne, vz * kOne};
  SceneObject& ob = object(piece);
  // The lowest vertex is the one with the largest y.
  int lowest = 0;
  for (int i = 1; i < ob.vertex_count; ++i)
    if (ob.vertices[i].world[1] > ob.vertices[lowest].world[1]) lowest = i;
  do {
    if (demo_frame(play)) return;
    move_vertices(ob, v);
    v[1] += 4 * kOne;
    show_moved(piece);
    redraw_scene();
  } while (int64_t(ob.vertices[lowest].world[1]) + v[1] < 2 * kOne);
  int32_t down[3] = {0, -int32_t(ob.vertices[lowest].world[1]), 0};
  move_vertices(ob, down);
  show_moved(piece);
  redraw_scene();
  snap_piece(piece);
}

// Waits for a click on a second piece of piece a's kind and swaps their places; Esc, or a click on
// anything else, ends without a swap. Meanwhile the pulse entries have red and blue swapped and
// drift by 2 per frame, reversing every 16 frames, and highlight 4 swaps which pieces of the kind
// the filler offsets.
void exchange_pieces(PlayState& play, int a) {
  PuzzleState& p = state();
  if (!valid_piece(a)) return;
  int P = p.piece_count;
  U8* pal = p.palette;
  uint8_t saved[12];
  for (int i = 0; i < 12; ++i) saved[i] = pal[kPulseEntry * 3 + i];
  p.highlight = 4;
  for (int e = kPulseEntry; e < 256; ++e) std::swap(pal[e * 3], pal[e * 3 + 2]);
  glow_palette();
  redraw_scene();
  show_cursor();

  int b = -1;
  int step = -2;
  for (int frame = 0;; ++frame) {
    MouseButton left = read_mouse_button(0);
    if (left.presses) {
      const uint8_t* ids = p.id_buffer.get();
      int x = std::clamp(left.x, 0, 319), y = std::clamp(left.y, 0, 399);
      // The id buffer holds object index + 1, 0 for none; the uint8_t wrap makes 0 into 255, which
      // matches no piece. Coordinates are held to the 320 x 400 buffer.
      int picked = ids ? uint8_t(ids[y * 320 + x] - 1) : 255;
      if (picked < P && picked != p.selected_piece && object(picked).vertex_count == object(a).vertex_count) b = picked;
      break;
    }
    read_key();
    if (keys.last_key == kScanEsc) break;
    if (frame > 0 && frame % 16 == 0) step = -step;
    for (int i = kPulseEntry * 3; i < 256 * 3; ++i) pal[i] = uint8_t(pal[i] + step);
    glow_palette();
  }
  hide_cursor();

  if (b >= 0) {
    SceneObject& oa = object(a);
    SceneObject& ob = object(b);
    int32_t pos_a[3], pos_b[3];
    for (int i = 0; i < 3; ++i) pos_a[i] = oa.position[i], pos_b[i] = ob.position[i];
    // a goes where b was and b where a was; both slots are emptied first, and a piece bound for no
    // slot moves by its vertices alone.
    int slot_a = p.piece_slot[b], slot_b = p.piece_slot[a];
    for (int k : {slot_a, slot_b})
      if (k >= 0) p.slot_piece[k] = int16_t(-1);
    p.piece_slot[a] = p.piece_slot[b] = int16_t(-1);
    if (slot_a >= 0) rotate_to_slot_orientation(play, a, P + slot_a);
    if (slot_b >= 0) rotate_to_slot_orientation(play, b, P + slot_b);
    // Taken after the turns, which may have shifted positions.
    int32_t step_a[3], step_b[3];
    for (int i = 0; i < 3; ++i) {
      step_a[i] = fixdiv(int32_t(pos_b[i] - oa.position[i]), kTen);
      step_b[i] = fixdiv(int32_t(pos_a[i] - ob.position[i]), kTen);
    }
    // With two pieces moving, redraw_scene must re-sort every face rather than just the selected
    // piece's.
    p.full_redraw = 1;
    play_effect(1);
    auto travel = [&](int piece, int slot, const int32_t* d) {
      SceneObject& o = object(piece);
      if (slot >= 0) {
        for (int i = 0; i < 3; ++i) o.position[i] = int32_t(o.position[i] + d[i]);
        copy_object_shape(piece, P + slot);
      } else {
        move_vertices(o, d);
      }
      show_moved(piece);
    };
    for (int frame = 0; frame < kMoveFrames; ++frame) {
      travel(a, slot_a, step_a);
      travel(b, slot_b, step_b);
      if (frame == kMoveFrames - 1) {
        snap_piece(a);
        snap_piece(b);
      }
      redraw_scene();
    }
  }

  p.highlight = 0;
  redraw_scene();
  p.full_redraw = 0;
  // The saved bytes undo both the red/blue swap and the drift.
  for (int i = 0; i < 12; ++i) pal[kPulseEntry * 3 + i] = saved[i];
  glow_palette();
  flush_mouse_buttons();
}

// Moves the piece with the mouse until the left button is up; the pointer goes back to the centre
// after any motion, so each reading is a change. With the right button held, vertical motion moves
// the piece in depth instead of height.
void drag_piece(int piece, PlayState& play) {
  PuzzleState& p = state();
  if (!valid_piece(piece)) return;
  int64_t z0 = int32_t(object(piece).vertices[0].camera[2]);
  // Scales grow with the piece's depth so it keeps pace with the pointer: at z0 = 500 units kx =
  // 500 * 65 = 32500, about half a unit per pixel. The driver's x is twice the screen's, hence 2 *
  // kCentreX.
  int64_t kx = z0 * 65 / 65536;
  int64_t ky = z0 * 36392 / (int64_t(std::max<int>(p.view_bottom, 1)) * 65536);
  constexpr int kCentreX = 160, kCentreY = 79;
  set_mouse_position(2 * kCentreX, kCentreY);
  for (;;) {
    MouseButton left = read_mouse_button(0);
    MouseButton right = read_mouse_button(1);
    if (!left.held) {
      flush_mouse_buttons();
      return;
    }
    int x, y;
    get_mouse_position(&x, &y);
    int dx = x - kCentreX, dy = y - kCentreY;
    translate_piece_x(piece, int32_t(dx * kx));
    if (right.held) translate_piece_z(piece, -dy * kOne);
    else if (dy * ky != 0) translate_piece_y(piece, int32_t(dy * ky));
    snap_piece(piece);
    project_object(piece);
    update_clock(play);
    if (play.second_ticked) draw_elapsed_time();
    redraw_scene();
    if (dx != 0 || dy != 0) set_mouse_position(2 * kCentreX, kCentreY);
  }
}

}  // namespace ztxb
