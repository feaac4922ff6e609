// The motherboard and its power-on. Every device claims its own ports; this
// is the one list of who answers where, in the order they come up:
//
//   20h-21h, A0h-A1h             Pic        master and slave 8259A
//   40h-43h                      Pit        8254: counters 0-2, mode control
//   3C0h-3CFh, 3D4h-3D5h, 3DAh   Vga        with its BIOS (int 10h)
//   60h, 64h                     Keyboard   8042 controller, with its BIOS (int 16h)
//   201h                         GamePort
//   00h-0Fh, 81h-8Fh, C0h-DFh    Dma8237    both controllers and the page registers
//   61h                          port B     PC speaker gate and refresh toggle (pc_speaker.h)
//   the --sound devices (sound_devices.h): SoundBlaster at its base (+4..+Fh),
//   Opl3 at 388h-38Bh and the card's FM ports, Mpu401 at its base and base+1
//
// Unclaimed ports read FFh and swallow writes.
#include "platform/boot.h"

#include <string>
#include <vector>

#include "platform/devices/audio_mixer.h"
#include "platform/devices/dma8237.h"
#include "platform/devices/game_port.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/pc_speaker.h"
#include "platform/devices/pic.h"
#include "platform/devices/pit.h"
#include "platform/devices/sound_devices.h"
#include "platform/devices/vga.h"
#include "platform/kits/crt.h"
#include "platform/kits/gfx_kit.h"
#include "platform/kits/graph_text.h"
#include "platform/kits/mod_player.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/services/bios_disk.h"
#include "platform/services/bios_keyboard.h"
#include "platform/services/bios_timer.h"
#include "platform/services/dos.h"
#include "platform/services/dpmi.h"
#include "platform/services/mouse_driver.h"
#include "platform/services/multiplex.h"
#include "platform/services/vds.h"
#include "platform/services/video_bios.h"
#include "platform/synth/general_midi.h"

namespace pc {

namespace {

// BLASTER for a fitted card joins the program's environment, unless the
// settings give one.
void add_blaster_variable(std::vector<std::string>& env) {
  if (!sound_blaster()) return;
  for (const std::string& e : env)
    if (e.size() >= 8 && (e.compare(0, 8, "BLASTER=") == 0 || e.compare(0, 8, "blaster=") == 0)) return;
  env.push_back("BLASTER=" + blaster_variable());
}

}  // namespace

void boot(const Config& c) {
  if (&c != &config()) config() = c;
  clock_reset();
  cpu_reset();
  release_all_ports();
  memory_reset(uint32_t(c.memory_mb) << 20);
  set_cpu_family(c.cpu_family);

  pic().reset();
  pic().claim();
  set_interrupt_controller(&pic());
  pit().reset();
  pit().claim();
  bios_timer_install();

  vga().reset();
  vga().claim();
  keyboard().reset();
  keyboard().claim();
  game_port().reset(c.joysticks);
  game_port().claim();
  video_bios_install();
  bios_keyboard_install();
  mouse_driver_install(c.mouse);
  bios_disk_install();
  dpmi_install();

  dma().reset();
  dma().claim();
  mixer().reset();
  set_midi_synth_factory(make_general_midi_synth);
  sound_install();
  // The sound cards before DOS, so the environment DOS builds for the
  // program holds BLASTER from the start.
  add_blaster_variable(config().env);
  dos_install();
  crt::crt_reset();
  crt::graph_text_reset();
  gfx_kit_reset();
  mod_kit_reset();
  dos_set_bel_hook(speaker_beep);
  multiplex_install();
  vds_install();
}

void power_off() {
  mixer().mix_to_now();
  dos_shutdown();
}

}  // namespace pc
