// Fitting the sound hardware of the --sound setting (machine/config.h) at
// power-on.
#pragma once
#include <cstdint>
#include <string>

#include "platform/devices/mpu401.h"
#include "platform/devices/opl3.h"
#include "platform/devices/sound_blaster.h"
#include "platform/machine/config.h"

namespace pc {

// At power-on (boot.cpp): the PC speaker and the devices of config().sound,
// each claiming its own ports.
void sound_install();
// The setup in force (after sound_install).
const SoundSetup& sound_setup();

// What the MPU-401 plays through (boot sets the General MIDI synthesiser);
// without one its bytes are only logged.
using MidiOutFactory = std::unique_ptr<MidiOut> (*)();
void set_midi_synth_factory(MidiOutFactory f);

// The fitted devices, or nullptr.
SoundBlaster* sound_blaster();
Opl3* opl_chip();
Mpu401* mpu401();

// "A220 I5 D1 H5 P330 T6" for the fitted card, "" without one.
std::string blaster_variable();

}  // namespace pc
