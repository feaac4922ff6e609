#include "platform/devices/sound_devices.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/devices/dma8237.h"
#include "platform/devices/pc_speaker.h"

namespace pc {

namespace {

struct Fitted {
  SoundSetup setup;
  std::unique_ptr<SoundBlaster> sb;
  std::unique_ptr<Opl3> opl;
  std::unique_ptr<Mpu401> mpu;
};

MidiOutFactory& synth_factory() {
  static MidiOutFactory f = nullptr;
  return f;
}

Fitted& fitted() {
  static auto* f = new Fitted;  // never destroyed: devices hold events and channels
  return *f;
}

}  // namespace

void sound_install() {
  Fitted& f = fitted();
  f.mpu.reset();
  f.opl.reset();
  f.sb.reset();

  // The host refuses a bad setting before power-on; one reaching here fits nothing.
  const SoundSetting& setting = config().sound;
  if (!setting.error().empty()) std::fprintf(stderr, "warning: %s; no sound devices fitted\n", setting.error().c_str());
  const SoundSetup& s = setting.devices();
  f.setup = s;
  fit_pc_speaker(s.speaker);

  if (s.sb) {
    f.sb = std::make_unique<SoundBlaster>(s.sb_settings);
    f.sb->claim();
  }
  if (s.opl) {
    f.opl = std::make_unique<Opl3>(s.opl3);
    f.opl->claim_group(s.opl_port, 4);
    if (s.sb) {
      uint16_t base = s.sb_settings.base;
      SbModel m = s.sb_settings.model;
      if (m == SbModel::SbPro || m == SbModel::Sb16) f.opl->claim_group(base, 4);
      f.opl->claim_group(uint16_t(base + 8), 2);
    }
  }
  if (s.mpu) {
    f.mpu = std::make_unique<Mpu401>(s.mpu_port);
    f.mpu->claim();
    if (synth_factory()) f.mpu->set_output(synth_factory()());
  }
}

void set_midi_synth_factory(MidiOutFactory f) { synth_factory() = f; }

const SoundSetup& sound_setup() { return fitted().setup; }
SoundBlaster* sound_blaster() { return fitted().sb.get(); }
Opl3* opl_chip() { return fitted().opl.get(); }
Mpu401* mpu401() { return fitted().mpu.get(); }

std::string blaster_variable() {
  const Fitted& f = fitted();
  if (!f.sb) return "";
  const SbSettings& b = f.sb->settings();
  char buf[64];
  int type = b.model == SbModel::Sb16 ? 6 : b.model == SbModel::SbPro ? 4 : b.model == SbModel::Sb2 ? 3 : 1;
  int n = std::snprintf(buf, sizeof buf, "A%X I%d D%d", b.base, b.irq, b.dma8);
  if (b.model == SbModel::Sb16 && b.dma16) n += std::snprintf(buf + n, sizeof buf - size_t(n), " H%d", b.dma16);
  if (f.mpu) n += std::snprintf(buf + n, sizeof buf - size_t(n), " P%X", f.mpu->base());
  std::snprintf(buf + n, sizeof buf - size_t(n), " T%d", type);
  return buf;
}

}  // namespace pc
