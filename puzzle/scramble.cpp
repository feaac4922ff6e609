#include "puzzle/scramble.h"

namespace ztxb {

void scramble_pieces(PlayState& play) {}

}  // namespace ztxb
