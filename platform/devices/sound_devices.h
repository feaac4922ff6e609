// Which sound hardware the PC has (the --sound setting) and fitting it at
// power-on.
//
// The setting is a comma-separated list; numbers after the kind are optional,
// ports in hex, IRQs and DMA channels in decimal:
//   sb16[:PORT[:IRQ[:DMA[:HDMA]]]]  Sound Blaster 16, DSP 4.05 (default 220:5:1:5)
//   sbpro[:PORT[:IRQ[:DMA]]]        Sound Blaster Pro 2, DSP 3.02 (default 220:7:1)
//   sb2[:PORT[:IRQ[:DMA]]]          Sound Blaster 2.0, DSP 2.01 (default 220:7:1)
//   sb1[:PORT[:IRQ[:DMA]]]          Sound Blaster 1.5, DSP 1.05 (default 220:7:1)
//   opl3[:PORT] | opl2[:PORT]       FM chip (default 388); also at the card's FM ports
//   mpu[:PORT]                      MPU-401 in UART mode (default 330)
//   windows:VERSION                 int 2Fh 1600h reports enhanced-mode Windows (3.10, 4.00)
//   vds                             Virtual DMA Services present (BIOS byte 47Bh bit 5)
//   nospeaker                       no PC speaker
//   none                            no sound card (the PC speaker stays)
// Default: "sb16:220:5:1:5,opl3:388,mpu:330".
#pragma once
#include <cstdint>
#include <string>

#include "platform/devices/mpu401.h"
#include "platform/devices/opl3.h"
#include "platform/devices/sound_blaster.h"
#include "platform/machine/config.h"

namespace pc {

struct SoundSetup {
  bool sb = false;
  SbSettings sb_settings;
  bool opl = false;
  bool opl3 = true;
  uint16_t opl_port = 0x388;
  bool mpu = false;
  uint16_t mpu_port = 0x330;
  bool speaker = true;
  uint16_t windows_version = 0;  // 0 none; else major in the low byte, minor in the high (as 1600h's AX)
  bool vds = false;
};

// False with a message naming the bad item.
bool parse_sound_setup(const std::string& text, SoundSetup* out, std::string* error);

// At power-on: the DMA controllers, the mixer, the PC speaker and the devices
// of config().sound; adds BLASTER to the program's environment for a card.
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
