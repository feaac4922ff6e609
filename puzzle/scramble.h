// The throw that scrambles the pieces at the start of a play.
#pragma once

namespace ztxb {

struct PlayState;

void scramble_pieces(PlayState& play);
// True while the pieces are in the air.
bool scramble_running();

}  // namespace ztxb
