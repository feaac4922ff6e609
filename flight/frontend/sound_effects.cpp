#include "flight/frontend/sound_effects.h"

// Effects play with the rest of this file; until then nothing sounds.
void sound_frame_update() {}
void sound_stop_all_samples() {}
