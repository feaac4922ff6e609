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
//   the --sound devices (sound_devices.h), one wave card of:
//     SoundBlaster         at its base (+4..+Fh)
//     ProAudioSpectrum     B89h-B8Bh, F8Ah, 1388h-1389h, 138Bh, 8389h
//     EssAudioDrive        at its base (+4..+6, +Ah, +Ch, +Eh)
//     WindowsSoundSystem   its base (+0..+3), with its Ad1848 at base+4
//     Soundscape           gate array at its MIDI port +2..+5, Ad1848 at its codec base+4
//     AudioTrixPro         390h-391h, with its Ad1848 where register 19h places it
//   Opl3 at 388h-38Bh and the card's FM ports, Mpu401 at its base and base+1
//   (the Soundscape's and the AudioTrix's own at their MIDI port);
//   their DOS-side stand-ins: the Pro Audio Spectrum's driver (pas_driver.h)
//   and a Windows sound driver (windows_sound_driver.h)
//
// Unclaimed ports read FFh and swallow writes.
#include "platform/boot.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/devices/audio_mixer.h"
#include "platform/devices/dma8237.h"
#include "platform/devices/game_port.h"
#include "platform/devices/vip_port.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/pc_speaker.h"
#include "platform/devices/pic.h"
#include "platform/devices/pit.h"
#include "platform/devices/screen.h"
#include "platform/devices/sound_devices.h"
#include "platform/devices/vga.h"
#include "platform/kits/crt.h"
#include "platform/kits/gfx_kit.h"
#include "platform/kits/graph_text.h"
#include "platform/kits/mod_player.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/host_files.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/services/bios_disk.h"
#include "platform/services/bios_keyboard.h"
#include "platform/services/bios_timer.h"
#include "platform/services/dos.h"
#include "platform/services/dpmi.h"
#include "platform/services/mouse_driver.h"
#include "platform/services/vfx1_driver.h"
#include "platform/services/multiplex.h"
#include "platform/services/netbios.h"
#include "platform/services/pas_driver.h"
#include "platform/services/vds.h"
#include "platform/services/video_bios.h"
#include "platform/services/windows_sound_driver.h"
#include "platform/synth/general_midi.h"

namespace pc {

namespace {

// A system.ini larger than this is not one a card's installation would edit.
constexpr uintmax_t kLargestIni = 1 << 20;

// The variables a fitted card's installation sets (BLASTER, WSS_DMA, ...) join
// the program's environment, unless the settings give them.
void add_installed_variables(std::vector<std::string>& env, const std::vector<std::string>& variables) {
  auto name_of = [](const std::string& e) {
    std::string n = e.substr(0, e.find('='));
    for (char& ch : n) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return n;
  };
  for (const std::string& v : variables) {
    bool given = false;
    for (const std::string& e : env) given = given || name_of(e) == name_of(v);
    if (!given) env.push_back(v);
  }
}

// The headset's installation names its VIP interface for the programs.
constexpr char kHeadsetVariable[] = "VIPPORT=2E0";

// The files a fitted card's installation left on drive C: (its Windows
// driver's system.ini), when the settings keep our Windows folder. One that is
// there already keeps its other lines; the card's section follows the setting,
// as a card fitted anew at other settings is installed anew.
void install_sound_card_files(const std::vector<std::string>& env) {
  if (std::find(env.begin(), env.end(), std::string("windir=") + kWindowsFolder) == env.end()) return;
  auto drive = config().drives.find('C');
  if (drive != config().drives.end() && (drive->second.read_only || drive->second.write_protected)) return;
  std::string error;
  for (const SoundCardFile& file : sound_card_files()) {
    std::string host = dos_host_path(file.dos_path);
    if (!host.empty()) {
      std::string present;
      if (read_regular_file(host, present, kLargestIni)) {
        std::string updated = with_ini_section(present, file.section);
        if (updated != present) {
          dos_note_disk_change();
          write_file_atomically(host, updated, error);
        }
      }
      continue;
    }
    size_t cut = file.dos_path.rfind('\\');
    std::string folder = dos_host_path(file.dos_path.substr(0, cut));
    if (folder.empty()) {
      std::string root = dos_drive_folder('C');
      if (root.empty()) continue;
      folder = root + "/" + file.dos_path.substr(3, cut - 3);
      std::error_code ec;
      dos_note_disk_change();
      std::filesystem::create_directories(folder, ec);
      if (ec) continue;
    }
    // What DOS does not show there (a link out of the drive) is still the
    // user's: never replaced by the card's file.
    const std::string target = folder + "/" + file.dos_path.substr(cut + 1);
    std::error_code ec;
    if (std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found) continue;
    dos_note_disk_change();
    write_file_atomically(target, file.contents, error);
  }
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
  // The headset's driver loads after the mouse driver, in front of it on int 33h.
  vip_port().reset();
  if (c.headset) vip_port().claim(VipPort::kDefaultBase);
  vfx1_driver_install(c.headset);
  bios_disk_install();
  dpmi_install();

  dma().reset();
  dma().claim();
  mixer().reset();
  set_midi_synth_factory(make_general_midi_synth);
  sound_install();
  // The sound cards before DOS, so the environment DOS builds for the
  // program holds BLASTER from the start.
  std::vector<std::string> installed = sound_variables();
  if (c.headset) installed.push_back(kHeadsetVariable);
  add_installed_variables(config().env, installed);
  dos_install();
  install_sound_card_files(config().env);
  crt::crt_reset();
  crt::graph_text_reset();
  gfx_kit_reset();
  mod_kit_reset();
  dos_set_bel_hook(speaker_beep);
  multiplex_install();
  pas_driver_install();
  windows_sound_driver_install();
  vds_install();
  netbios_reset();  // up only when the program runs "netbios"
}

void power_off() {
  mixer().mix_to_now();
  dos_shutdown();
}

}  // namespace pc
