/*
 * Starts the headset hooks as no-ops until they are replaced.
 */
#include "flight/render/headset_display.h"

namespace flight {

HeadsetDisplay headset_display = {[](uint8_t, const uint8_t*) {}, [] {}, [] {}};

}  // namespace flight
