// The FM voice manager.
#pragma once

namespace sounddrv {

// Every FM voice free and idle, as at device start.
void fm_voices_free_all();

}  // namespace sounddrv
