// Face textures composed from the artwork squares that the edge codes choose.
#pragma once
#include <cstdint>

namespace ztxb {

// For every piece and fixed face of the loaded board.
void build_piece_textures();
uint8_t* read_texture_square(int offset_in_group, int side, int pattern);
// Releases what build_piece_textures made (the four triangles of a piece
// share one sheet).
void free_piece_textures();

}  // namespace ztxb
