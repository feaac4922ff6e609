// Fitting the sound hardware of the --sound setting (machine/config.h) at
// power-on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/audiotrix.h"
#include "platform/devices/emu8000.h"
#include "platform/devices/ess_audiodrive.h"
#include "platform/devices/gf1.h"
#include "platform/devices/mpu401.h"
#include "platform/devices/multisound.h"
#include "platform/devices/opl3.h"
#include "platform/devices/pro_audio_spectrum.h"
#include "platform/devices/rap10.h"
#include "platform/devices/sound_blaster.h"
#include "platform/devices/soundscape.h"
#include "platform/devices/windows_sound_system.h"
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
ProAudioSpectrum* pro_audio_spectrum();
EssAudioDrive* ess_audiodrive();
WindowsSoundSystem* windows_sound_system();
Soundscape* soundscape();
AudioTrixPro* audiotrix();
MultiSound* multisound();
Rap10* rap10();
Opl3* opl_chip();
Mpu401* mpu401();
Gf1* ultrasound();
Emu8000* emu8000_chip();
// The codec of the fitted codec card (WSS, Soundscape or AudioTrix), or nullptr.
Ad1848* codec_chip();
// What the fitted wave card took from memory (the UltraSound's synthesis when
// it is the only card), or nullptr without one.
PcmTap* wave_card_tap();

// The environment variables a card's own installation would have set:
// "BLASTER=A220 I5 D1 H5 P330 T6" for a Sound Blaster (with E620 before the T
// on an AWE32), BLASTER for the ESS,
// WSS_DMA and WSS_IRQ for the Windows Sound System and the AudioTrix,
// ULTRASND ("240,1,1,11,7": port, DMA twice, IRQ, MIDI IRQ 7) and ULTRADIR (the
// folder ULTRASND on the drive of the current directory) for the UltraSound.
std::vector<std::string> sound_variables();
// The BLASTER value alone, "" without a card that has one.
std::string blaster_variable();

// Files a card's installation would have left on drive C: (the MultiSound's
// and the RAP-10's Windows drivers keep their settings in system.ini);
// sound_variables() then names the Windows folder in windir. Boot writes the
// whole file where none of the name is yet, and in one that is there makes the
// card's own section follow the setting, keeping the rest as it was.
constexpr char kWindowsFolder[] = "C:\\WINDOWS";
struct SoundCardFile {
  std::string dos_path;
  std::string contents;  // the whole file
  std::string section;   // the card driver's own section, "[NAME]\r\n" and its lines
};
std::vector<SoundCardFile> sound_card_files();
// `ini` with the section named on `section`'s first line replaced by `section`
// (added at the end when it has none); the other lines as they were.
std::string with_ini_section(const std::string& ini, const std::string& section);

}  // namespace pc
