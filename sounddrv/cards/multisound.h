// The MultiSound-type shared-memory card.
#pragma once

namespace sounddrv {

// 1 when the card runs.
int msnd_open();
void msnd_close();

}  // namespace sounddrv
