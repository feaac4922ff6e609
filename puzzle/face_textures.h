// Face textures composed from the artwork squares that the edge codes choose.
#pragma once
#include <cstdint>

namespace ztxb {

void build_piece_textures();
uint8_t* read_texture_square(int offset_in_group, int side, int pattern);

}  // namespace ztxb
