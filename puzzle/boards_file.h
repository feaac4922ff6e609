// BRDS.DAT: the boards of the game and the rotation information of the two
// piece kinds.
#pragma once
#include "platform/kits/crt.h"

namespace ztxb {

void load_board(int board);
void read_shape(crt::FILE* f, int shape);
void read_object_positions(crt::FILE* f);
void read_adjacency(crt::FILE* f);
void read_rotation_info(crt::FILE* f);
void read_panoramas(crt::FILE* f);

// BRDS.DAT's number: trunc(v x 65536.0 + 0.5).
int32_t fixed_from_float(float v);

}  // namespace ztxb
