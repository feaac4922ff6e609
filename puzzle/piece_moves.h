// The five ways a piece moves: turning, turning to a slot, placing, dropping,
// exchanging and dragging.
#pragma once
#include <cstdint>

#include "puzzle/puzzle_state.h"

namespace ztxb {

struct PlayState;

void rotate_piece(PlayState& play, int script, int piece, int direction);
void rotate_to_slot_orientation(PlayState& play, int piece, int slot);
void auto_place_piece(PlayState& play, int piece, int slot);
void drop_piece(PlayState& play, int piece);
void exchange_pieces(PlayState& play, int piece);
void drag_piece(int piece, PlayState& play);

// The leaf of the orientation levels that an object's turns lead to (an
// object whose coordinates are that orientation's exact geometry), and the
// level it was found at (-1: the kind has one reference object).
struct OrientationLeaf {
  int leaf;
  int depth;
};
OrientationLeaf orientation_leaf(const RotationInfo& info, const SceneObject& ob);

// The rotation information of an object's kind, or null.
const RotationInfo* rotation_of(int object);
// An object's turn about axis 0 (x), 1 (y) or 2 (z), and a turn about it.
U16& rotation_about(SceneObject& ob, int axis);
void rotate_object_about(int object, int axis, int angle);

}  // namespace ztxb
