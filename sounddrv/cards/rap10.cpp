// The RAP-10 back end is not built yet: its levels go nowhere.
#include "sounddrv/cards/rap10.h"

namespace sounddrv {

void rap10_set_level(int channel, int level) {}

}  // namespace sounddrv
