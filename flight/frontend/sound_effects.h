// Positional sound effects and voices.
#pragma once

void sound_frame_update();
void sound_stop_all_samples();
