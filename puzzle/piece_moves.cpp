#include "puzzle/piece_moves.h"

namespace ztxb {

void rotate_piece(PlayState& play, int script, int piece, int direction) {}
void rotate_to_slot_orientation(PlayState& play, int piece, int slot) {}
void auto_place_piece(PlayState& play, int piece, int slot) {}
void drop_piece(PlayState& play, int piece) {}
void exchange_pieces(PlayState& play, int piece) {}
void drag_piece(int piece, PlayState& play) {}

}  // namespace ztxb
