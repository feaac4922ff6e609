// A hash of what every machine of a network game shares: the things, the
// stacks, the players' shared fields, the level and the map. Two worlds that
// hash alike behave alike; fields that legitimately differ between machines
// (the local player, camera views, chat, local sound distances) are left out,
// and so is the stale list link of a thing outside every class list, which
// nothing reads and which a loaded snapshot carries from the writing program.
// Cheap enough to take after every turn of a long run.
#pragma once
#include <cstdint>

namespace flight {

uint64_t world_hash();

}  // namespace flight
