// BRDS.DAT: the boards of the game and the rotation information of the two
// piece kinds.
#pragma once
#include "platform/kits/crt.h"
#include "puzzle/puzzle_state.h"

namespace ztxb {

void load_board(int board);
void read_shape(crt::FILE* f, int shape);
void read_shape_record(crt::FILE* f, BoardShape& shape);

// What a board's objects are made of, by object number, read without loading
// the board: what a saved game of it must hold.
struct BoardLayout {
  int pieces = 0, fixed = 0;
  int vertex_count[kMaxObjects] = {};
  int face_count[kMaxObjects] = {};
  int corner_count[kMaxObjects][kMaxShapeFaces] = {};
};
// False when an object of the board is built from no shape.
bool read_board_layout(int board, BoardLayout* out);
void read_object_positions(crt::FILE* f);
void read_adjacency(crt::FILE* f);
void read_rotation_info(crt::FILE* f);
void read_panoramas(crt::FILE* f);

// BRDS.DAT's number: trunc(v x 65536.0 + 0.5).
int32_t fixed_from_float(float v);

}  // namespace ztxb
