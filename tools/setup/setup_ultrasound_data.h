// The UltraSound's MIDI set of our own: ULTRAMID.INI and GF1 patches made by
// our synthesiser, for every General MIDI program (one patch per family of
// eight) and drum note 35-81 (eight drum patches). The set for 256 KB of
// sample memory (column 0) shares four melodic and four drum patches among
// all programs and notes. The files lie in ULTRASND\MIDI\ of setup's sample
// data, where the UltraSound's ULTRADIR names them.
#pragma once
#include <string>
#include <vector>

#include "tools/formats/gf1_patch_writer.h"
#include "tools/setup/setup_sound_data.h"

namespace tools {

// "ULTRASND/MIDI/ULTRAMID.INI" and "ULTRASND/MIDI/<NAME>.PAT" for every patch.
std::vector<SoundDataFile> setup_ultrasound_files();
// The names of every patch of the set.
std::vector<std::string> ultrasound_patch_names();
// A patch of the set by name.
Gf1Patch ultrasound_patch(const std::string& name);
// The patch a program (0-127) or drum note (128 + note) plays in a column of
// ULTRAMID.INI (0: 256 KB .. 3: 1 MB), "" for none.
std::string ultrasound_patch_for(int program, int column);
// ULTRAMID.INI's text.
std::string ultramid_ini();

}  // namespace tools
