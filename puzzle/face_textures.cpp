#include "puzzle/face_textures.h"

namespace ztxb {

void build_piece_textures() {}
uint8_t* read_texture_square(int offset_in_group, int side, int pattern) { return nullptr; }

}  // namespace ztxb
