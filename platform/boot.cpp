#include "platform/boot.h"

#include "platform/devices/pic.h"
#include "platform/devices/pit.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/devices/audio_mixer.h"
#include "platform/devices/pc_speaker.h"
#include "platform/devices/sound_devices.h"
#include "platform/kits/crt.h"
#include "platform/kits/gfx_kit.h"
#include "platform/kits/graph_text.h"
#include "platform/kits/mod_player.h"
#include "platform/services/bios_disk.h"
#include "platform/services/bios_timer.h"
#include "platform/services/display_input.h"
#include "platform/services/dos.h"
#include "platform/services/dpmi.h"
#include "platform/services/multiplex.h"
#include "platform/services/vds.h"
#include "platform/synth/general_midi.h"

namespace pc {

void boot(const Config& c) {
  if (&c != &config()) config() = c;
  clock_reset();
  cpu_reset();
  release_all_ports();
  memory_reset(uint32_t(c.memory_mb) << 20);
  set_cpu_family(c.cpu_family);

  Pic& p = pic();
  p.reset();
  claim_ports(0x20, 2, &p);
  claim_ports(0xA0, 2, &p);
  set_interrupt_controller(&p);

  Pit& t = pit();
  t.reset();
  claim_ports(0x40, 4, &t);

  bios_timer_install();
  display_input_install(c);
  bios_disk_install();
  dpmi_install();
  // The sound cards before DOS: fitting them adds BLASTER to the environment
  // that DOS builds for the program.
  set_midi_synth_factory(make_general_midi_synth);
  sound_install();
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
