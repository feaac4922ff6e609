// The throw that scrambles the pieces at the start of a play.
#pragma once

namespace ztxb {

struct PlayState;

void scramble_pieces(PlayState& play);

}  // namespace ztxb
