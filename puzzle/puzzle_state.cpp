#include "puzzle/puzzle_state.h"

namespace ztxb {

pc::Static<PuzzleState> puzzle;

}  // namespace ztxb
