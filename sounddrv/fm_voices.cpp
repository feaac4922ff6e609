// The FM voice manager is not built yet: it holds no voices to free.
#include "sounddrv/fm_voices.h"

namespace sounddrv {

void fm_voices_free_all() {}

}  // namespace sounddrv
