#include "tests/main_hashlog/hand_built_worlds.h"

namespace hand_built {

void village() {}

}  // namespace hand_built
