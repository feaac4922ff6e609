#include "flight/render/screenshot.h"

namespace flight {

// Screenshots are written with the rest of this file; until then nothing is
// saved.
void save_screenshot() {}

}  // namespace flight
