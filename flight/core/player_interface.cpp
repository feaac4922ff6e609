/*
 * Starts each player_interface entry as a function that does nothing.
 */
#include "flight/core/player_interface.h"

namespace flight {

PlayerInterface player_interface = {
    [](int) {}, [] {}, [] {}, [](void*, uint16_t) {}, [](int) {},
};

}  // namespace flight
