/*
 * Keeps one process-wide set of fitted sound devices and rebuilds it from the configured setup on
 * each sound_install call. Every device is dropped first, then the PC speaker, the single chosen
 * wave card and the optional OPL3, EMU8000, MPU-401 and GF1 are built and claim their ports. The
 * accessors hand out raw pointers into that set, null for anything not fitted, so they reflect
 * only the latest install. The remaining functions derive guest-visible text from what was fitted:
 * environment variables and a SYSTEM.INI section, which with_ini_section merges into existing INI
 * text.
 */
#include "platform/devices/sound_devices.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/devices/dma8237.h"
#include "platform/devices/pc_speaker.h"

namespace pc {

namespace {

// Owns every fitted device. After sound_install at most one of the wave-card members (sb through
// rap10) is set, since the switch builds one card; opl, mpu, gus and emu are independent of it.
struct Fitted {
  SoundSetup setup;
  std::unique_ptr<SoundBlaster> sb;
  std::unique_ptr<ProAudioSpectrum> pas;
  std::unique_ptr<EssAudioDrive> ess;
  std::unique_ptr<WindowsSoundSystem> wss;
  std::unique_ptr<Soundscape> sscape;
  std::unique_ptr<AudioTrixPro> audiotrix;
  std::unique_ptr<MultiSound> msnd;
  std::unique_ptr<Rap10> rap10;
  std::unique_ptr<Opl3> opl;
  std::unique_ptr<Mpu401> mpu;
  std::unique_ptr<Gf1> gus;
  std::unique_ptr<Emu8000> emu;
};

// Null until set_midi_synth_factory stores one; each device that takes a synth gets its own object
// from a separate factory call.
MidiOutFactory& synth_factory() {
  static MidiOutFactory f = nullptr;
  return f;
}

Fitted& fitted() {
  static auto* f = new Fitted;  // never destroyed: devices hold events and channels
  return *f;
}

// Lines the rest of the PC holds: the timer, keyboard, cascade, real-time
// clock, coprocessor and hard disk, and the other sound devices.
uint16_t busy_irqs(const SoundSetup& s) {
  // Bits 0, 1, 2, 8, 13 and 14 give 0x6107; with a Sound Blaster on IRQ 5 the result is 0x6127.
  uint16_t m = (1 << 0) | (1 << 1) | (1 << 2) | (1 << 8) | (1 << 13) | (1 << 14);
  if (s.sb) m |= uint16_t(1 << s.sb_settings.irq);
  return m;
}

}  // namespace

void sound_install() {
  Fitted& f = fitted();
  // All devices are destroyed before any new one is built, so a repeated install starts from an
  // empty set and old devices release their ports before new ones claim them.
  f.emu.reset();
  f.mpu.reset();
  f.gus.reset();
  f.opl.reset();
  f.sb.reset();
  f.pas.reset();
  f.ess.reset();
  f.wss.reset();
  f.sscape.reset();
  f.audiotrix.reset();
  f.msnd.reset();
  f.rap10.reset();

  // The host refuses a bad setting before power-on; one reaching here fits nothing.
  const SoundSetting& setting = config().sound;
  if (!setting.error().empty()) std::fprintf(stderr, "warning: %s; no sound devices fitted\n", setting.error().c_str());
  const SoundSetup& s = setting.devices();
  f.setup = s;
  fit_pc_speaker(s.speaker);

  switch (s.card) {
    case WaveCard::SoundBlaster:
      f.sb = std::make_unique<SoundBlaster>(s.sb_settings);
      f.sb->claim();
      break;
    case WaveCard::Pas:
      f.pas = std::make_unique<ProAudioSpectrum>(s.pas);
      f.pas->claim();
      break;
    case WaveCard::Ess:
      f.ess = std::make_unique<EssAudioDrive>(s.ess);
      f.ess->claim();
      break;
    case WaveCard::Wss:
      f.wss = std::make_unique<WindowsSoundSystem>(s.codec);
      // The busy-line mask must be set before claim, and only this card receives it.
      f.wss->set_busy_irqs(busy_irqs(s));
      f.wss->claim();
      break;
    case WaveCard::Soundscape:
      f.sscape = std::make_unique<Soundscape>(s.codec);
      f.sscape->claim();
      break;
    case WaveCard::AudioTrix:
      f.audiotrix = std::make_unique<AudioTrixPro>(s.codec);
      f.audiotrix->claim();
      break;
    case WaveCard::MultiSound:
      f.msnd = std::make_unique<MultiSound>(s.msnd);
      f.msnd->claim();
      // A synth is attached only when a factory has been registered; otherwise the card runs
      // without one.
      if (synth_factory()) f.msnd->set_synth(synth_factory()());
      break;
    case WaveCard::Rap10:
      f.rap10 = std::make_unique<Rap10>(s.rap10);
      f.rap10->claim();
      if (synth_factory()) f.rap10->set_synth(synth_factory()());
      break;
    case WaveCard::None:
      break;
  }
  // Besides its own four ports, the OPL3 also answers inside the card's range. For a base of 220h,
  // an SB Pro or SB16 gives 220h-223h and every model gives 228h-229h. These offsets do not
  // overlap the ports the Sound Blaster claims for itself (+4, +5, +6, +Ah, +Ch, +Eh, +Fh).
  if (s.opl) {
    f.opl = std::make_unique<Opl3>(s.opl3);
    f.opl->claim_group(s.opl_port, 4);
    if (s.sb) {
      uint16_t base = s.sb_settings.base;
      SbModel m = s.sb_settings.model;
      if (m == SbModel::SbPro || m == SbModel::Sb16) f.opl->claim_group(base, 4);
      f.opl->claim_group(uint16_t(base + 8), 2);
    }
    if (f.ess) {
      f.opl->claim_group(s.ess.base, 4);
      f.opl->claim_group(uint16_t(s.ess.base + 8), 2);
    }
  }
  if (s.emu8000) {
    // Only the port is taken from the setup; every other EMU8000 setting keeps its default.
    Emu8000Settings e;
    e.base = s.emu_port;
    f.emu = std::make_unique<Emu8000>(e);
    f.emu->claim();
  }
  if (s.mpu) {
    f.mpu = std::make_unique<Mpu401>(s.mpu_port);
    f.mpu->claim();
    if (synth_factory()) f.mpu->set_output(synth_factory()());
  }
  if (s.gus) {
    f.gus = std::make_unique<Gf1>(s.gus_settings);
    f.gus->claim();
  }
}

void set_midi_synth_factory(MidiOutFactory f) { synth_factory() = f; }

const SoundSetup& sound_setup() { return fitted().setup; }
SoundBlaster* sound_blaster() { return fitted().sb.get(); }
ProAudioSpectrum* pro_audio_spectrum() { return fitted().pas.get(); }
EssAudioDrive* ess_audiodrive() { return fitted().ess.get(); }
WindowsSoundSystem* windows_sound_system() { return fitted().wss.get(); }
Soundscape* soundscape() { return fitted().sscape.get(); }
AudioTrixPro* audiotrix() { return fitted().audiotrix.get(); }
MultiSound* multisound() { return fitted().msnd.get(); }
Rap10* rap10() { return fitted().rap10.get(); }
Opl3* opl_chip() { return fitted().opl.get(); }
Mpu401* mpu401() { return fitted().mpu.get(); }
Gf1* ultrasound() { return fitted().gus.get(); }
Emu8000* emu8000_chip() { return fitted().emu.get(); }

// Checks the three cards built around the codec; because only one wave card is fitted, at most one
// of them can be present.
Ad1848* codec_chip() {
  Fitted& f = fitted();
  if (f.wss) return &f.wss->codec();
  if (f.sscape) return &f.sscape->codec();
  if (f.audiotrix) return &f.audiotrix->codec();
  return nullptr;
}

// Falls back to the GF1's tap when no wave card is fitted, and returns null when nothing has a
// tap.
PcmTap* wave_card_tap() {
  Fitted& f = fitted();
  if (f.sb) return &f.sb->pcm_tap();
  if (f.pas) return &f.pas->tap();
  if (f.ess) return &f.ess->tap();
  if (Ad1848* c = codec_chip()) return &c->tap();
  if (f.msnd) return &f.msnd->tap();
  if (f.rap10) return &f.rap10->tap();
  if (f.gus) return &f.gus->tap();
  return nullptr;
}

// An ESS card takes precedence and always reports type 4. Otherwise, an SB16 at 220h on IRQ 5 with
// DMA 1 and 5 and an MPU at 330h gives "A220 I5 D1 H5 P330 T6". Without any card the result is
// empty.
std::string blaster_variable() {
  const Fitted& f = fitted();
  char buf[64];
  if (f.ess) {
    const EssSettings& e = f.ess->settings();
    int n = std::snprintf(buf, sizeof buf, "A%X I%d D%d", e.base, e.irq, e.dma);
    if (f.mpu) n += std::snprintf(buf + n, sizeof buf - size_t(n), " P%X", f.mpu->base());
    std::snprintf(buf + n, sizeof buf - size_t(n), " T4");
    return buf;
  }
  if (!f.sb) return "";
  const SbSettings& b = f.sb->settings();
  // Type 6 is SB16, 4 is SB Pro, 3 is SB 2.0 and 1 covers the SB 1.x.
  int type = b.model == SbModel::Sb16 ? 6 : b.model == SbModel::SbPro ? 4 : b.model == SbModel::Sb2 ? 3 : 1;
  int n = std::snprintf(buf, sizeof buf, "A%X I%d D%d", b.base, b.irq, b.dma8);
  if (b.model == SbModel::Sb16 && b.dma16) n += std::snprintf(buf + n, sizeof buf - size_t(n), " H%d", b.dma16);
  if (f.mpu) n += std::snprintf(buf + n, sizeof buf - size_t(n), " P%X", f.mpu->base());
  if (f.emu) n += std::snprintf(buf + n, sizeof buf - size_t(n), " E%X", f.emu->settings().base);
  std::snprintf(buf + n, sizeof buf - size_t(n), " T%d", type);
  return buf;
}

std::vector<std::string> sound_variables() {
  std::vector<std::string> v;
  std::string blaster = blaster_variable();
  if (!blaster.empty()) v.push_back("BLASTER=" + blaster);
  const Fitted& f = fitted();
  // The codec variables come from the setup's codec settings and are added for WSS and AudioTrix
  // cards only.
  if (f.wss || f.audiotrix) {
    const CodecCardSettings& c = f.setup.codec;
    v.push_back("WSS_DMA=" + std::to_string(c.dma));
    v.push_back("WSS_IRQ=" + std::to_string(c.irq));
  }
  if (f.gus) {
    const GusSettings& g = f.gus->settings();
    char buf[40];
    // The DMA channel fills both channel slots. Base 240h, DMA 1 and IRQ 11 give
    // "ULTRASND=240,1,1,11,7".
    std::snprintf(buf, sizeof buf, "ULTRASND=%X,%d,%d,%d,7", g.base, g.dma, g.dma, g.irq);
    v.push_back(buf);
    const std::string& cwd = config().cwd;
    // The drive letter is the first character of the working directory, or C when it is empty.
    v.push_back(std::string("ULTRADIR=") + (cwd.empty() ? 'C' : cwd[0]) + ":\\ULTRASND");
  }
  // windir is set only when a card also writes SYSTEM.INI, so a driver can find the file.
  if (!sound_card_files().empty()) v.push_back(std::string("windir=") + kWindowsFolder);
  return v;
}

// Only MultiSound and RAP-10 produce a file. Each entry carries the path, the full file text and
// the section alone, so the caller can merge the section into an existing file instead.
std::vector<SoundCardFile> sound_card_files() {
  const Fitted& f = fitted();
  char buf[160];
  std::string section;
  if (f.msnd) {
    const MultiSoundSettings& m = f.msnd->settings();
    std::snprintf(buf, sizeof buf, "[TAHITI.DRV]\r\nPORTADDR=%X\r\nIRQNUM=%d\r\nRAMADDR=%X\r\n", m.base, m.irq,
                  m.segment);
    section = buf;
  } else if (f.rap10) {
    const Rap10Settings& r = f.rap10->settings();
    // Two channels are written as one number, the first in the tens.
    int dma = r.dma2 == r.dma ? r.dma : r.dma * 10 + r.dma2;
    std::snprintf(buf, sizeof buf, "[RAP10.DRV]\r\nPORT=%X\r\nINT=%d\r\nDMA=%d\r\n", r.base, r.irq, dma);
    section = buf;
  }
  if (section.empty()) return {};
  return {{std::string(kWindowsFolder) + "\\SYSTEM.INI", "[boot]\r\nshell=progman.exe\r\n\r\n" + section, section}};
}

// The section's first line, its bracketed header, names it. The matching header in ini is found
// case-insensitively, and that section runs up to the next header line or the end of the text.
std::string with_ini_section(const std::string& ini, const std::string& section) {
  std::string name = section.substr(0, section.find_first_of("\r\n"));
  // Compares the text from the '[' up to the last non-blank character of the line, so "[boot]
  // \r\n" matches "[BOOT]".
  auto same_name = [&](size_t at, size_t end) {
    size_t last = ini.find_last_not_of(" \t\r\n", end - 1);
    if (last == std::string::npos || last < at || last + 1 - at != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(ini[at + i])) != std::toupper(static_cast<unsigned char>(name[i])))
        return false;
    return true;
  };
  size_t start = std::string::npos, end = std::string::npos;
  for (size_t line = 0; line < ini.size() && end == std::string::npos;) {
    size_t eol = ini.find('\n', line);
    size_t next = eol == std::string::npos ? ini.size() : eol + 1;
    size_t text = ini.find_first_not_of(" \t", line);
    // Blank lines find their first non-blank text on a later line (or npos) and are skipped by the
    // text < next test.
    if (text < next && ini[text] == '[') {
      // Once the section has been found, the next header ends it and stops the scan.
      if (start != std::string::npos) end = line;
      else if (same_name(text, next)) start = line;
    }
    line = next;
  }
  // When no section matches, the new one is appended after a line break if needed and one blank
  // line. Empty input yields the section alone.
  if (start == std::string::npos) {
    std::string out = ini;
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    if (!out.empty()) out += "\r\n";
    return out + section;
  }
  // A blank line stays between it and the section after it.
  if (end == std::string::npos) return ini.substr(0, start) + section;
  return ini.substr(0, start) + section + "\r\n" + ini.substr(end);
}

}  // namespace pc
