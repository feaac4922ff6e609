/*
 * Builds and keeps the board in memory. Objects are made from the board's shapes, placed and
 * turned, given paired edge codes, and copied into wireframe slot outlines. Objects are numbered
 * with pieces at 0..P-1, slot outlines at P..2P-1 and fixed faces from 2P, and slot_piece and
 * piece_slot link places and pieces both ways. snap_piece runs after each move: it compares a
 * piece's sorted vertices with every outline, seats the piece, and recounts matched code pairs
 * through find_face and find_edge. Outlines copy the pieces' vertices as they stand, so
 * apply_initial_rotations must run before build_slot_outlines.
 */
#include "puzzle/board_model.h"

#include <cstdlib>
#include <cstring>

#include "platform/kits/crt.h"
#include "platform/machine/memory.h"
#include "puzzle/fm_music.h"
#include "puzzle/keyboard_isr.h"
#include "puzzle/main_loop.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/play_board.h"
#include "puzzle/puzzle_state.h"
#include "puzzle/rasteriser.h"
#include "puzzle/sb_effects.h"

namespace ztxb {

namespace {

SceneObject& object(int i) { return puzzle->scene_objects[i]; }
BoardBlock& board() { return *puzzle->board_block; }
// Returns a reference, so callers can read a code or write one in place; o is an object number,
// not a slot.
I16& edge_code(int o, int face, int edge) { return object(o).faces[face].edge_codes[edge]; }

// Coordinates closer than this count as equal in the canonical order.
constexpr int64_t kOrderTolerance = 0x1999;
// A vertex within 3.0 of its slot's on each axis snaps.
constexpr int64_t kSnapDistance = 3 * kOne;

// Positive when vertex a must come after vertex b.
bool order_after(const SceneVertex& a, const SceneVertex& b) {
  // The axes are compared z first, then y, then x; a difference smaller than the tolerance counts
  // as equal and passes on to the next axis.
  for (int axis = 2; axis >= 0; --axis) {
    int64_t d = int64_t(a.world[axis]) - int64_t(b.world[axis]);
    if (d >= kOrderTolerance) return true;
    if (d <= -kOrderTolerance) return false;
  }
  // Points equal within the tolerance on all three axes keep their current order in the sort.
  return false;
}

bool same_point(const SceneVertex& v, int32_t x, int32_t y, int32_t z) {
  // The match is exact, with no tolerance, so find_face and find_edge depend on the coordinates
  // snap_piece copies from the slot.
  return v.world[0] == x && v.world[1] == y && v.world[2] == z;
}

void free_object_arrays(SceneObject& o) {
  crt::free(o.vertices.get());
  crt::free(o.faces.get());
  o.vertices = nullptr;
  o.faces = nullptr;
}

// Valid numbers run from 0 to object_count - 1, and object_count covers every object only after
// build_slot_outlines; a bad number restores text mode 3 so the message can be read, then ends the
// program.
void check_piece_index(const char* function, int piece) {
  if (piece < 0 || piece >= puzzle->object_count) {
    set_video_mode(3);
    say("Error in %s(): onum=%d\r\n", function, piece);
    crt::exit(1);
  }
}

// The code a side of an adjacency record shows now, or false when that side
// is not on the board (an empty slot, or no object at all).
bool side_code(int o, int face, int edge, int* code) {
  PuzzleState& p = *puzzle;
  // Fixed faces sit at 2P .. 2P+F-1 and are always on the board.
  if (o >= 2 * p.piece_count && o < 2 * p.piece_count + p.fixed_count) {
    *code = edge_code(o, 0, 0);  // a fixed face shows the code of its edge 0
    return true;
  }
  // Pieces' numbers double as place numbers here; outline numbers P..2P-1 fall through to false.
  if (o < 0 || o >= p.piece_count) return false;
  int q = p.slot_piece[o];
  if (q < 0) return false;
  // The record names a face and edge of place o's shape, so they are mapped onto whichever face
  // and edge of the seated piece q lie on those points.
  int f = find_face(q, o, face);
  int e = find_edge(q, o, face, edge, f);
  *code = edge_code(q, f, e);
  return true;
}

}  // namespace

// Codes come in pairs 2k and 2k+1: 6 and 7 match, while 6 and 6 or 7 and 8 do not.
bool codes_match(int a, int b) { return a / 2 == b / 2 && a != b; }

// Flips the low bit of a code: 6 gives 7, and 7 gives 6.
int complement_code(int c) { return c % 2 == 0 ? c + 1 : c - 1; }

void build_object_from_shape(int shape, int o) {
  const BoardShape& s = board().shapes[shape];
  SceneObject& ob = object(o);
  free_object_arrays(ob);  // an object listed twice is built once more
  ob.vertex_count = s.vertex_count;
  // Local coordinates come straight from the shape; world and camera stay zero until
  // place_board_objects.
  ob.vertices = static_cast<SceneVertex*>(checked_calloc(sizeof(SceneVertex) * size_t(s.vertex_count)));
  for (int v = 0; v < s.vertex_count; ++v) {
    SceneVertex& sv = ob.vertices[v];
    sv.local[0] = int32_t(s.x[v]);
    sv.local[1] = int32_t(s.y[v]);
    sv.local[2] = int32_t(s.z[v]);
  }
  ob.rot_x = uint16_t(0);
  ob.rot_y = uint16_t(0);
  ob.rot_z = uint16_t(0);
  for (auto& c : ob.position) c = 0;
  // The dirty flag makes the object be recomputed before it is next drawn.
  ob.dirty = 1;
  ob.face_count = s.face_count;
  ob.faces = static_cast<SceneFace*>(checked_calloc(sizeof(SceneFace) * size_t(s.face_count)));
  for (int f = 0; f < s.face_count; ++f) {
    SceneFace& sf = ob.faces[f];
    sf.corner_count = s.faces[f].corner_count;
    // All kMaxCorners entries are copied, not only corner_count of them; -1 marks an edge whose
    // code is not dealt yet.
    for (int c = 0; c < kMaxCorners; ++c) {
      sf.corners[c] = int16_t(s.faces[f].vertex[c]);
      sf.edge_codes[c] = int16_t(-1);
    }
  }
}

// Slot outlines P..2P-1 are skipped; build_slot_outlines makes them later from the placed pieces.
void place_board_objects() {
  PuzzleState& p = *puzzle;
  auto place = [&](int o) {
    const BoardObject& bo = board().objects[o];
    SceneObject& ob = object(o);
    ob.rot_x = uint16_t(bo.rotation[0]);
    ob.rot_y = uint16_t(bo.rotation[1]);
    ob.rot_z = uint16_t(bo.rotation[2]);
    for (int i = 0; i < 3; ++i) ob.position[i] = int32_t(bo.position[i]);
    for (int v = 0; v < ob.vertex_count; ++v) {
      SceneVertex& sv = ob.vertices[v];
      for (int i = 0; i < 3; ++i) {
        // Example: a local x of 2 at a position x of 10 gives world and camera x of 12.
        sv.world[i] = int32_t(sv.local[i]) + int32_t(ob.position[i]);
        sv.camera[i] = int32_t(sv.world[i]);
      }
    }
  };
  for (int k = 0; k < p.piece_count; ++k) place(k);
  for (int j = 0; j < p.fixed_count; ++j) place(2 * p.piece_count + j);
}

void apply_initial_rotations() {
  PuzzleState& p = *puzzle;
  // Each stored angle is read and cleared before the object is turned by it; the order is x, then
  // z, then y.
  auto turn = [&](int o) {
    SceneObject& ob = object(o);
    int r = ob.rot_x;
    ob.rot_x = uint16_t(0);
    rotate_object_x(o, r);
    r = ob.rot_z;
    ob.rot_z = uint16_t(0);
    rotate_object_z(o, r);
    r = ob.rot_y;
    ob.rot_y = uint16_t(0);
    rotate_object_y(o, r);
    BoardObject& bo = board().objects[o];
    // The turned world coordinates are written back into the BoardObject, because find_face and
    // find_edge compare against bo.x, bo.y and bo.z exactly.
    for (int v = 0; v < ob.vertex_count; ++v) {
      bo.x[v] = int32_t(ob.vertices[v].world[0]);
      bo.y[v] = int32_t(ob.vertices[v].world[1]);
      bo.z[v] = int32_t(ob.vertices[v].world[2]);
    }
  };
  for (int k = 0; k < p.piece_count; ++k) turn(k);
  for (int j = 0; j < p.fixed_count; ++j) turn(2 * p.piece_count + j);
}

void build_slot_outlines() {
  static const int16_t kTetrahedronEdges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 1}, {3, 2}};
  static const int16_t kPyramidEdges[8][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}};
  PuzzleState& p = *puzzle;
  int P = p.piece_count;
  for (int k = 0; k < P; ++k) {
    SceneObject& piece = object(k);
    SceneObject& slot = object(P + k);
    free_object_arrays(slot);
    int n = piece.vertex_count;
    slot.vertex_count = int16_t(n);
    slot.vertices = static_cast<SceneVertex*>(checked_calloc(sizeof(SceneVertex) * size_t(n)));
    // The outline takes the piece's vertices as they are at this point, which gives the outline
    // its shape and where it stands.
    if (n > 0) std::memcpy(slot.vertices.get(), piece.vertices.get(), sizeof(SceneVertex) * size_t(n));
    slot.rot_x = uint16_t(piece.rot_x);
    slot.rot_y = uint16_t(piece.rot_y);
    slot.rot_z = uint16_t(piece.rot_z);
    for (int i = 0; i < 3; ++i)
      slot.position[i] = n > 0 ? int32_t(slot.vertices[0].world[i]) - int32_t(slot.vertices[0].local[i]) : 0;
    slot.dirty = 1;
    // A four-vertex piece gets the 6 edges of a tetrahedron and a five-vertex piece the 8 of a
    // square pyramid; any other count gets no edges, and the loop below does not run.
    const int16_t(*edges)[2] = n == 4 ? kTetrahedronEdges : n == 5 ? kPyramidEdges : nullptr;
    int edge_count = n == 4 ? 6 : n == 5 ? 8 : 0;
    slot.face_count = int16_t(edge_count);
    slot.faces = static_cast<SceneFace*>(checked_calloc(sizeof(SceneFace) * size_t(edge_count)));
    for (int e = 0; e < edge_count; ++e) {
      SceneFace& f = slot.faces[e];
      f.corner_count = int16_t(2);
      f.kind = int16_t(kFaceOutline);
      f.corners[0] = edges[e][0];
      f.corners[1] = edges[e][1];
      for (auto& c : f.edge_codes) c = int16_t(-1);
    }
    // When a piece kind's flags ask for it, the outline's stored angle on that axis is cleared.
    if (p.rotation_info && n < kRotationKinds) {
      const RotationInfo& ri = p.rotation_info[n];
      if (ri.slot_axis_flags[0]) slot.rot_x = uint16_t(0);
      if (ri.slot_axis_flags[1]) slot.rot_y = uint16_t(0);
      if (ri.slot_axis_flags[2]) slot.rot_z = uint16_t(0);
    }
  }
  // From here on, check_piece_index accepts every piece, outline and fixed face.
  p.object_count = int16_t(2 * P + p.fixed_count);
}

void generate_edge_codes() {
  PuzzleState& p = *puzzle;
  BoardBlock& b = board();
  // Codes change from one load to the next because the seed comes from the timer tick.
  seed_random();
  for (int i = 0; i < p.piece_count; ++i) {
    for (int r = 0; r < b.adjacency_count; ++r) {
      const SlotAdjacency& a = b.adjacency[r];
      // Only records whose second side is piece i and whose first side is another object are used;
      // a first side that already has a code gives piece i's edge the complement.
      if (a.object_b != i || a.object_a == i || a.object_a == -1) continue;
      int c = edge_code(a.object_a, a.face_a, a.edge_a);
      if (c != -1) edge_code(i, a.face_b, a.edge_b) = int16_t(complement_code(c));
    }
    SceneObject& ob = object(i);
    for (int f = 0; f < ob.face_count; ++f)
      for (int e = 0; e < ob.faces[f].corner_count; ++e) {
        // Any edge still uncoded draws a random code from 0 .. 2*edge_pair_count-1, and the edge
        // it shares with another face of the same piece then takes the complement.
        if (ob.faces[f].edge_codes[e] == -1) ob.faces[f].edge_codes[e] = int16_t(random_below(2 * p.edge_pair_count));
        complement_shared_edge(i, f, e);
      }
  }
  for (int r = 0; r < b.adjacency_count; ++r) {
    const SlotAdjacency& a = b.adjacency[r];
    // After all pieces are coded, each fixed face on a record's second side takes the complement
    // of the first side's code.
    if (a.object_b > p.piece_count && a.object_a >= 0)
      edge_code(a.object_b, a.face_b, a.edge_b) = int16_t(complement_code(edge_code(a.object_a, a.face_a, a.edge_a)));
  }
}

void complement_shared_edge(int o, int face, int edge) {
  SceneObject& ob = object(o);
  SceneFace& f = ob.faces[face];
  int n = f.corner_count;
  // The edge runs from corner edge to the next corner, wrapping, so edge n-1 joins the last corner
  // to corner 0.
  int c = f.corners[edge], d = f.corners[(edge + 1) % n];
  auto joins = [&](int u, int v) { return (u == c && v == d) || (u == d && v == c); };
  for (int g = 0; g < ob.face_count; ++g) {
    if (g == face) continue;
    SceneFace& h = ob.faces[g];
    int m = h.corner_count;
    if (m < 2) continue;
    int hit = -1;
    // The closing edge of the other face is tested first, then its inner edges in order, in either
    // direction.
    if (joins(h.corners[m - 1], h.corners[0])) {
      hit = m - 1;
    } else {
      for (int j = 0; j + 1 < m && hit < 0; ++j)
        if (joins(h.corners[j], h.corners[j + 1])) hit = j;
    }
    if (hit < 0) continue;
    // Whichever side already has a code sets the other; only the first face found sharing the edge
    // is changed.
    if (h.edge_codes[hit] == -1) h.edge_codes[hit] = int16_t(complement_code(f.edge_codes[edge]));
    else f.edge_codes[edge] = int16_t(complement_code(h.edge_codes[hit]));
    return;
  }
}

// order must hold vertex_count entries; it receives vertex indices sorted by order_after, and the
// vertices are not moved.
void sort_vertices(int o, int16_t* order) {
  const SceneObject& ob = object(o);
  int n = ob.vertex_count;
  for (int i = 0; i < n; ++i) order[i] = int16_t(i);
  // A consistent order settles within n passes; the bound keeps vertices of a
  // damaged board from swapping for ever.
  for (int pass = 0; pass <= n * n; ++pass) {
    bool swapped = false;
    for (int i = 0; i + 1 < n; ++i)
      if (order_after(ob.vertices[order[i]], ob.vertices[order[i + 1]])) {
        int16_t t = order[i];
        order[i] = order[i + 1];
        order[i + 1] = t;
        swapped = true;
      }
    if (!swapped) break;
  }
}

void snap_piece(int piece) {
  PuzzleState& p = *puzzle;
  int P = p.piece_count;
  SceneObject& ob = object(piece);
  int n = ob.vertex_count;
  // Both orders are sorted the same way, so the i-th entries pair matching corners of the piece
  // and a slot, whatever their index order in the arrays.
  int16_t piece_order[kMaxShapeVertices], slot_order[kMaxShapeVertices];
  sort_vertices(piece, piece_order);
  int found = -1;
  // The first outline with the same vertex count whose paired corners lie within kSnapDistance on
  // every axis wins.
  for (int k = 0; k < P && found < 0; ++k) {
    SceneObject& slot = object(P + k);
    if (slot.vertex_count != n) continue;
    sort_vertices(P + k, slot_order);
    bool close = true;
    for (int i = 0; i < n && close; ++i)
      for (int axis = 0; axis < 3; ++axis) {
        int64_t d = int64_t(ob.vertices[piece_order[i]].world[axis]) - int64_t(slot.vertices[slot_order[i]].world[axis]);
        if (d > kSnapDistance || d < -kSnapDistance) close = false;
      }
    if (close) found = k;
  }
  // Whatever place this piece held before is freed, except the one it is about to take again.
  for (int k = 0; k < P; ++k)
    if (k != found && p.slot_piece[k] == piece) p.slot_piece[k] = int16_t(-1);
  // A place already held by another piece is refused, and the piece is left unseated.
  if (found >= 0 && (p.slot_piece[found] == -1 || p.slot_piece[found] == piece)) {
    p.piece_slot[piece] = int16_t(found);
    p.slot_piece[found] = int16_t(piece);
    // Place numbers equal the pieces' object numbers, so the position is taken from board object
    // found.
    for (int i = 0; i < 3; ++i) ob.position[i] = int32_t(board().objects[found].position[i]);
    // The slot's exact coordinates take away the drift of earlier moves.
    SceneObject& slot = object(P + found);
    for (int i = 0; i < n; ++i) {
      SceneVertex& pv = ob.vertices[piece_order[i]];
      const SceneVertex& sv = slot.vertices[slot_order[i]];
      for (int axis = 0; axis < 3; ++axis) {
        pv.world[axis] = int32_t(sv.world[axis]);
        pv.local[axis] = int32_t(sv.local[axis]);
      }
    }
    ob.dirty = 1;
    transform_object(piece);
    play_effect(0);
  } else {
    p.piece_slot[piece] = int16_t(-1);
  }

  int count = count_matched_edges();
  // read_adjacency refuses an empty list, so the division is never by zero; for example, 9 of 12
  // records matched gives 0.75.
  p.solved_fraction = float(count) / float(int(board().adjacency_count));
  redraw_scene();
  draw_percent_solved();
  // Effect 3 is played only when every record matches.
  if (count == board().adjacency_count) play_effect(3);

  keep_selected_slot_usable();
}

void keep_selected_slot_usable() {
  PuzzleState& p = *puzzle;
  int P = p.piece_count;
  int sp = p.selected_piece, ss = p.selected_slot;
  if (sp < 0 || sp >= P) return;
  int vc = object(sp).vertex_count;
  // Outline s stands for place s - P, whose occupant is slot_piece[s - P].
  bool usable = ss >= P && ss < 2 * P && object(ss).vertex_count == vc && p.slot_piece[ss - P] == -1;
  if (!usable) {
    int s = P;
    while (s < 2 * P && (object(s).vertex_count != vc || p.slot_piece[s - P] != -1)) ++s;
    // When no free outline fits, the piece's own outline P + sp is chosen, even if that place is
    // taken.
    p.selected_slot = int16_t(s < 2 * P ? s : P + sp);
  }
}

int find_face(int piece, int place, int face) {
  check_piece_index("find_face", piece);
  const BoardObject& bo = board().objects[place];
  const ShapeFace& sf = board().shapes[bo.shape].faces[face];
  const SceneObject& ob = object(piece);
  for (int j = 0; j < ob.face_count; ++j) {
    const SceneFace& pf = ob.faces[j];
    // A face matches only when it has the same corner count and each corner of the shape's face,
    // in board coordinates, equals some corner of the piece's face exactly.
    if (pf.corner_count != sf.corner_count) continue;
    bool all = true;
    for (int c = 0; c < sf.corner_count && all; ++c) {
      int v = sf.vertex[c];
      bool hit = false;
      for (int k = 0; k < pf.corner_count && !hit; ++k) hit = same_point(ob.vertices[pf.corners[k]], bo.x[v], bo.y[v], bo.z[v]);
      all = hit;
    }
    if (all) return j;
  }
  // With no match, the last face is returned.
  return ob.face_count - 1;
}

int find_edge(int piece, int place, int face, int edge, int piece_face) {
  check_piece_index("find_edge", piece);
  const BoardObject& bo = board().objects[place];
  const ShapeFace& sf = board().shapes[bo.shape].faces[face];
  int n = sf.corner_count;
  // The board edge runs from corner edge to the next corner, wrapping; the piece's edges are tried
  // in either direction.
  int a = sf.vertex[edge], b = sf.vertex[(edge + 1) % n];
  const SceneObject& ob = object(piece);
  const SceneFace& pf = ob.faces[piece_face];
  int m = pf.corner_count;
  for (int i = 0; i < m; ++i) {
    const SceneVertex& u = ob.vertices[pf.corners[i]];
    const SceneVertex& v = ob.vertices[pf.corners[(i + 1) % m]];
    if ((same_point(u, bo.x[a], bo.y[a], bo.z[a]) && same_point(v, bo.x[b], bo.y[b], bo.z[b])) ||
        (same_point(u, bo.x[b], bo.y[b], bo.z[b]) && same_point(v, bo.x[a], bo.y[a], bo.z[a])))
      return i;
  }
  // With no match, the last edge is returned.
  return m - 1;
}

int count_matched_edges() {
  const BoardBlock& b = board();
  int count = 0;
  for (int r = 0; r < b.adjacency_count; ++r) {
    const SlotAdjacency& a = b.adjacency[r];
    int ca, cb;
    // A record counts only when both sides are on the board and their codes form a pair.
    if (side_code(a.object_a, a.face_a, a.edge_a, &ca) && side_code(a.object_b, a.face_b, a.edge_b, &cb) &&
        codes_match(ca, cb))
      ++count;
  }
  return count;
}

// The seed is the 16-bit word read at the BIOS tick count.
void seed_random() { crt::srand(pc::peek16(pc::kBdaTickCount)); }

int random_below(int n) {
  int r = crt::rand();
  // r is scaled into [0, n): for n = 4 and r = 32767 the product is just under 4, giving 3. The
  // clamp catches any r of 32768 or more.
  int v = int(float(r) * (1.0f / 32768.0f) * float(n));
  return v >= n ? n - 1 : v;
}

void play_solved_sequence() {
  PuzzleState& p = *puzzle;
  hide_cursor();
  flush_mouse_buttons();
  load_song(0);
  int32_t step[3];
  int period[3], counter[3] = {0, 0, 0};
  // Each axis moves by -5 or -6 units, and each gets its own period of 30..99 counts.
  for (auto& s : step) s = -(5 + random_below(2)) * kOne;
  for (auto& t : period) t = 30 + random_below(70);
  // Earlier key presses and clicks are read and discarded, so only new input ends the loop.
  read_key();
  MouseButton left = read_mouse_button(0), right = read_mouse_button(1);
  uint32_t last_tick = pc::peek32(pc::kBdaTickCount);
  int changes = 0;
  while (keys.last_key == 0 && left.presses == 0 && right.presses == 0) {
    for (int k = 0; k < p.piece_count; ++k) {
      SceneObject& ob = object(k);
      for (int v = 0; v < ob.vertex_count; ++v) {
        SceneVertex& sv = ob.vertices[v];
        int32_t y = sv.world[1];
        if (y > kOne || y < -kOne)  // the corners near the floor stay put
          for (int axis = 0; axis < 3; ++axis) sv.world[axis] = int32_t(sv.world[axis]) + step[axis];
      }
      transform_object(k);
      project_object(k);
      // Counters advance once per piece, not once per frame, and each reversal flips that axis's
      // direction.
      for (int axis = 0; axis < 3; ++axis)
        if (++counter[axis] >= period[axis]) {
          counter[axis] = 0;
          step[axis] = -step[axis];
        }
    }
    redraw_scene();
    p.full_redraw = 1;
    left = read_mouse_button(0);
    right = read_mouse_button(1);
    read_key();
    uint32_t tick = pc::peek32(pc::kBdaTickCount);
    if (tick != last_tick) {
      last_tick = tick;
      // More than 90 changes of the tick count end the loop as though a key had been pressed.
      if (++changes > 90) keys.last_key = 1;
    }
  }
  stop_music();
  flush_mouse_buttons();
  // The picture is drawn only when a level follows and a picture is loaded.
  if (p.current_level + 1 < p.puzzle_count && p.solved_picture)
    blit_transparent(p.solved_picture.get(), kScreen, 68, 34, 184, 132, 320);
}

}  // namespace ztxb
