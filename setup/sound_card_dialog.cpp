// The sound-card dialog. Until its menus are built it offers no device and
// answers as the user leaving the device menu does: nothing changes.
#include "setup/sound_card_dialog.h"

namespace setup {

int configure_sound_card() { return 0; }

}  // namespace setup
