// MIDI notes played as digital samples: the effect list maps drum notes and
// programs to effects, which the sequencer's notes then start on the digital
// engine instead of the music device.
#pragma once
#include <cstdint>

namespace sounddrv {

// The pan of a note that brings none: the effect's own, else the channel's.
constexpr int NO_NOTE_PAN = -128;

// A voice handle, or NO_VOICE when the note maps to no effect or nothing started.
uint16_t play_note_sample(int note, int channel, int velocity, int pan);
// The same, starting where the voice `handle` ends.
uint16_t queue_note_sample(uint16_t handle, int note, int channel, int velocity, int pan);

}  // namespace sounddrv
