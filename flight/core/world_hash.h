// A hash of what every machine of a network game shares: the things, the
// stacks, the players' shared fields, the level and the map. Two worlds that
// hash alike behave alike; fields that legitimately differ between machines
// (the local player, camera views, chat, local sound distances) are left out.
#pragma once
#include <cstdint>

namespace flight {

uint64_t world_hash();

}  // namespace flight
