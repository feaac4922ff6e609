// Notes played as samples. The effect list's note and program maps are not
// built yet: no note maps to an effect.
#include "sounddrv/note_samples.h"

#include "sounddrv/digital_engine.h"

namespace sounddrv {

uint16_t play_note_sample(int note, int channel, int velocity, int pan) { return NO_VOICE; }

uint16_t queue_note_sample(uint16_t handle, int note, int channel, int velocity, int pan) { return NO_VOICE; }

}  // namespace sounddrv
