// The sound-card dialog behind the main menu's first item.
#pragma once

namespace setup {

// 1 with a configuration composed into config_text; 0 after Esc in the device menu.
int configure_sound_card();
// Whether the last run stopped the sound library to probe the hardware.
bool sound_card_dialog_stopped_sound();

}  // namespace setup
