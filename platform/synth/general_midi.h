// The General MIDI synthesiser behind the MPU-401 and the MultiSound-type
// and RAP-10 cards' synthesisers: FluidSynth with Debian's TimGM6mb
// SoundFont. Kept in its own library because FluidSynth's build
// flags reach far; nothing else includes fluidsynth.h.
#pragma once
#include <memory>
#include <string>

#include "platform/devices/mpu401.h"

namespace pc {

// The synthesiser starts (and loads its SoundFont) on the first message that
// someone will hear. Without the SoundFont it warns once and stays silent.
std::unique_ptr<MidiOut> make_general_midi_synth();

// Where the SoundFont is looked for first (tests may point it elsewhere).
std::string& general_midi_soundfont_path();

}  // namespace pc
