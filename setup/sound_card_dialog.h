// The sound-card dialog behind the main menu's first item.
#pragma once

namespace setup {

// 1 with a configuration composed into config_text; 0 after Esc in the device menu.
int configure_sound_card();

}  // namespace setup
