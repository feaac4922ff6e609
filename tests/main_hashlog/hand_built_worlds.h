// Worlds built by hand over a freshly loaded level, before its first frame,
// for the determinism logs: each places things in the states it is about.
#pragma once

namespace hand_built {

// Worms with their segments and emu riders, wandering, idle, following,
// attacking and struck, ahead of the first player's start.
void creatures();

}  // namespace hand_built
