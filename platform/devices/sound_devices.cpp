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

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : s) {
    if (ch == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  out.push_back(cur);
  return out;
}

bool number(const std::string& s, int base, long lo, long hi, long* v) {
  if (s.empty() || s.size() > 8) return false;
  char* end = nullptr;
  long x = std::strtol(s.c_str(), &end, base);
  if (*end || x < lo || x > hi) return false;
  *v = x;
  return true;
}

bool valid_irq(long irq) {
  for (long ok : {2, 3, 5, 7, 9, 10, 11, 12, 15})
    if (irq == ok) return true;
  return false;
}

}  // namespace

bool parse_sound_setup(const std::string& text, SoundSetup* out, std::string* error) {
  SoundSetup s;
  s.speaker = true;
  auto fail = [&](const std::string& item, const std::string& why) {
    if (error) *error = "--sound: \"" + item + "\": " + why;
    return false;
  };
  std::string lower;
  for (char ch : text) lower += char(std::tolower(static_cast<unsigned char>(ch)));
  if (lower.empty()) return fail(text, "no devices given (use \"none\" for none)");
  for (const std::string& item : split(lower, ',')) {
    std::vector<std::string> f = split(item, ':');
    const std::string& kind = f[0];
    long v = 0;
    if (kind == "none" && f.size() == 1) continue;
    if (kind == "nospeaker" && f.size() == 1) {
      s.speaker = false;
    } else if (kind == "vds" && f.size() == 1) {
      s.vds = true;
    } else if (kind == "windows") {
      if (f.size() != 2) return fail(item, "give the version, as in windows:3.10");
      std::vector<std::string> mm = split(f[1], '.');
      long major = 0, minor = 0;
      if (mm.size() != 2 || !number(mm[0], 10, 3, 9, &major) || !number(mm[1], 10, 0, 99, &minor))
        return fail(item, "the version is MAJOR.MINOR, 3.10 or later");
      s.windows_version = uint16_t(major | (minor << 8));
    } else if (kind == "sb16" || kind == "sbpro" || kind == "sb2" || kind == "sb1") {
      if (s.sb) return fail(item, "only one Sound Blaster can be fitted");
      SbSettings b;
      size_t most = 4;
      if (kind == "sb16") {
        b.model = SbModel::Sb16;
        most = 5;
      } else {
        b.model = kind == "sbpro" ? SbModel::SbPro : kind == "sb2" ? SbModel::Sb2 : SbModel::Sb1;
        b.irq = 7;
        b.dma16 = 0;
      }
      if (f.size() > most) return fail(item, "too many fields");
      if (f.size() > 1) {
        if (!number(f[1], 16, 0x200, 0x2F0, &v) || (v & 0xF)) return fail(item, "the port is 200 to 2F0 (hex)");
        b.base = uint16_t(v);
      }
      if (f.size() > 2) {
        if (!number(f[2], 10, 2, 15, &v) || !valid_irq(v)) return fail(item, "the IRQ is 2, 3, 5, 7, 9, 10, 11, 12 or 15");
        b.irq = int(v);
      }
      if (f.size() > 3) {
        if (!number(f[3], 10, 0, 3, &v) || v == 2) return fail(item, "the 8-bit DMA channel is 0, 1 or 3");
        b.dma8 = int(v);
      }
      if (f.size() > 4) {
        if (!number(f[4], 10, 0, 7, &v) || v == 2 || v == 4) return fail(item, "the 16-bit DMA channel is 5, 6, 7 (or 0, 1, 3)");
        b.dma16 = int(v);
      }
      s.sb = true;
      s.sb_settings = b;
    } else if (kind == "opl3" || kind == "opl2") {
      if (s.opl) return fail(item, "only one FM chip can be fitted");
      if (f.size() > 2) return fail(item, "too many fields");
      if (f.size() == 2) {
        if (!number(f[1], 16, 0x200, 0x3FC, &v) || (v & 3)) return fail(item, "the port is a hex multiple of 4, such as 388");
        s.opl_port = uint16_t(v);
      }
      s.opl = true;
      s.opl3 = kind == "opl3";
    } else if (kind == "mpu" || kind == "mpu401") {
      if (s.mpu) return fail(item, "only one MPU-401 can be fitted");
      if (f.size() > 2) return fail(item, "too many fields");
      if (f.size() == 2) {
        if (!number(f[1], 16, 0x200, 0x3FE, &v) || (v & 1)) return fail(item, "the port is an even hex number, such as 330");
        s.mpu_port = uint16_t(v);
      }
      s.mpu = true;
    } else {
      return fail(item, "unknown device (sb16, sbpro, sb2, sb1, opl3, opl2, mpu, windows, vds, nospeaker, none)");
    }
  }
  if (s.sb && s.opl && s.sb_settings.base + 0x10 > s.opl_port && s.opl_port + 4 > s.sb_settings.base)
    return fail(text, "the FM chip's port lies inside the Sound Blaster's");
  if (s.sb && s.mpu && s.mpu_port >= s.sb_settings.base && s.mpu_port < s.sb_settings.base + 0x10)
    return fail(text, "the MPU-401's port lies inside the Sound Blaster's");
  *out = s;
  return true;
}

void sound_install() {
  Fitted& f = fitted();
  f.mpu.reset();
  f.opl.reset();
  f.sb.reset();

  Dma8237& d = dma();
  d.reset();
  claim_ports(0x00, 0x10, &d);
  claim_ports(0x81, 0x0F, &d);
  claim_ports(0xC0, 0x20, &d);
  mixer().reset();

  std::string error;
  SoundSetup s;
  if (!parse_sound_setup(config().sound, &s, &error)) {
    // The host checks the setting before boot; a bad one reaching here fits nothing.
    std::fprintf(stderr, "warning: %s; no sound devices fitted\n", error.c_str());
    s = SoundSetup{};
  }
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

  if (s.sb) {
    std::vector<std::string>& env = config().env;
    bool given = false;
    for (const std::string& e : env)
      if (e.size() >= 8 && (e.compare(0, 8, "BLASTER=") == 0 || e.compare(0, 8, "blaster=") == 0)) given = true;
    if (!given) env.push_back("BLASTER=" + blaster_variable());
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
