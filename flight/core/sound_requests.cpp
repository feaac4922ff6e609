/*
 * Sound starts on, and each request is a no-op until the shell replaces the table's three entries.
 */
#include "flight/core/sound_requests.h"

namespace flight {

uint8_t sound_enabled = 1;

SoundRequests sound_requests = {
    [](int32_t, int32_t, int32_t) {},
    [](int32_t, int32_t, int32_t) {},
    [](int32_t) {},
};

}  // namespace flight
