/*
 * Turns the --sound text into a SoundSetup and holds the one Config the program reads. The text is
 * lowered, split into items at commas and each item into fields at colons; field 0 names the
 * device and the rest are optional positional numbers, each checked by parse_int against a range
 * and, for most, a list of allowed values. The card helpers return "" or a reason, which
 * parse_sound_setup prefixes with the item. Once every item is read, the built-in FM chips and
 * MPU-401s of some cards are added, and only then are port and line overlaps checked, so those
 * added devices are checked too.
 */
#include "platform/machine/config.h"

#include <cctype>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace pc {

// A function-local static: built on the first call, and the same object is returned on every call
// after it.
Config& config() {
  static Config c;
  return c;
}

bool parse_int(const std::string& s, int64_t lo, int64_t hi, int64_t& out, int base) {
  // A minus sign is taken only in base 10 and only with something after it; a lone "-" starts at
  // index 0 and then fails as a non-digit.
  size_t i = base == 10 && s.size() > 1 && s[0] == '-' ? 1 : 0;
  // Empty text fails here, so s[0] is never read on an empty string below. The digit cap keeps v
  // inside int64_t: 15 hex digits stay below 2^60 and 18 decimal digits below 10^18.
  if (s.size() == i || s.size() - i > (base == 16 ? 15u : 18u)) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    // Letters count as digits only in base 16, in either case; any other character maps to -1 and
    // fails the parse.
    int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
          : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v * base + d;
  }
  if (s[0] == '-') v = -v;
  // The range is tested after the sign is applied, and out is left unchanged on any failure.
  // Example: "-12" in base 10 reads 12, becomes -12, then is checked against lo and hi.
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

namespace {

// Always returns at least one piece, and adjacent separators give empty pieces: "sb16::5" gives
// {"sb16", "", "5"}, and the empty field then fails parse_int.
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

bool valid_irq(int64_t irq) {
  for (int64_t ok : {2, 3, 5, 7, 9, 10, 11, 12, 15})
    if (irq == ok) return true;
  return false;
}

bool one_of(int64_t v, std::initializer_list<int64_t> ok) {
  for (int64_t x : ok)
    if (v == x) return true;
  return false;
}

// The fields after a wave card's kind; "" when they are good, else why not.
std::string parse_wave_card(const std::string& kind, const std::vector<std::string>& f, SoundSetup& s) {
  int64_t v = 0;
  // Index of the next field to read; f[0] is the kind. Each lambda below reads one field in turn,
  // and once the fields run out it returns true and changes nothing, so trailing fields left out
  // keep their defaults.
  size_t at = 1;
  auto more = [&] { return at < f.size(); };
  auto irq = [&](std::initializer_list<int64_t> ok, int* out) {
    if (!more()) return true;
    if (!parse_int(f[at++], 2, 15, v, 10) || !one_of(v, ok)) return false;
    *out = int(v);
    return true;
  };
  auto codec_port = [&](uint16_t* out) {
    if (!more()) return true;
    if (!parse_int(f[at++], 0x530, 0xF40, v, 16) || !one_of(v, {0x530, 0x604, 0xE80, 0xF40})) return false;
    *out = uint16_t(v);
    return true;
  };
  auto dma = [&](std::initializer_list<int64_t> ok, int* out) {
    if (!more()) return true;
    if (!parse_int(f[at++], 0, 7, v, 10) || !one_of(v, ok)) return false;
    *out = int(v);
    return true;
  };
  auto midi_port = [&](uint16_t* out) {
    if (!more()) return true;
    // The MIDI port must be a multiple of 10h: 330 passes, 335 fails.
    if (!parse_int(f[at++], 0x300, 0x3B0, v, 16) || (v & 0xF)) return false;
    *out = uint16_t(v);
    return true;
  };
  if (kind == "pas") {
    s.card = WaveCard::Pas;
    // Counts include the kind, so three fields allow the IRQ and the DMA channel but no port.
    if (f.size() > 3) return "too many fields";
    if (!irq({2, 3, 5, 7, 9, 10, 11, 12, 15}, &s.pas.irq)) return "the IRQ is 2, 3, 5, 7, 9, 10, 11, 12 or 15";
    if (!dma({0, 1, 3, 5, 6, 7}, &s.pas.dma)) return "the DMA channel is 0, 1, 3, 5, 6 or 7";
    return "";
  }
  if (kind == "ess") {
    s.card = WaveCard::Ess;
    if (f.size() > 4) return "too many fields";
    if (more()) {
      if (!parse_int(f[at++], 0x220, 0x250, v, 16) || (v & 0xF)) return "the port is 220, 230, 240 or 250 (hex)";
      s.ess.base = uint16_t(v);
    }
    if (!irq({5, 7, 9, 10}, &s.ess.irq)) return "the IRQ is 5, 7, 9 or 10";
    if (!dma({0, 1, 3}, &s.ess.dma)) return "the DMA channel is 0, 1 or 3";
    return "";
  }
  // wss, sscape and audiotrix share one settings struct, reset here so any field left out takes
  // the CodecCardSettings default.
  CodecCardSettings& c = s.codec;
  c = CodecCardSettings{};
  if (kind == "sscape") {
    s.card = WaveCard::Soundscape;
    if (f.size() > 5) return "too many fields";
    // The Soundscape's first field is its gate-array/MIDI port and the codec port comes second,
    // the reverse of the AudioTrix order below.
    if (!midi_port(&c.midi_port)) return "the port is 300 to 3B0 (hex)";
    if (!codec_port(&c.base)) return "the codec port is 530, 604, E80 or F40 (hex)";
    if (!irq({2, 5, 7, 9, 10}, &c.irq)) return "the IRQ is 2, 5, 7, 9 or 10";
    if (!dma({0, 1, 3}, &c.dma)) return "the DMA channel is 0, 1 or 3";
    return "";
  }
  // The caller passes only five kinds here, so anything past pas, ess and sscape is wss or
  // audiotrix. wss allows port, IRQ and DMA; audiotrix adds a MIDI port as a fifth field.
  s.card = kind == "wss" ? WaveCard::Wss : WaveCard::AudioTrix;
  if (f.size() > (kind == "wss" ? 4u : 5u)) return "too many fields";
  if (!codec_port(&c.base)) return "the port is 530, 604, E80 or F40 (hex)";
  if (!irq({7, 9, 10, 11}, &c.irq)) return "the IRQ is 7, 9, 10 or 11";
  if (!dma({0, 1, 3}, &c.dma)) return "the DMA channel is 0, 1 or 3";
  if (!midi_port(&c.midi_port)) return "the MIDI port is 300 to 3B0 (hex)";
  return "";
}

// The UltraSound's fields: "" when they are good, else why not.
std::string parse_gus(const std::vector<std::string>& f, GusSettings& g) {
  int64_t v = 0;
  if (f.size() > 5) return "too many fields";
  if (f.size() > 1) {
    if (!parse_int(f[1], 0x210, 0x260, v, 16) || (v & 0xF)) return "the port is 210 to 260 (hex)";
    g.base = uint16_t(v);
  }
  if (f.size() > 2) {
    if (!parse_int(f[2], 2, 15, v, 10) || !one_of(v, {2, 3, 5, 7, 11, 12, 15})) return "the IRQ is 2, 3, 5, 7, 11, 12 or 15";
    g.irq = int(v);
  }
  if (f.size() > 3) {
    if (!parse_int(f[3], 1, 7, v, 10) || !one_of(v, {1, 3, 5, 6, 7})) return "the DMA channel is 1, 3, 5, 6 or 7";
    g.dma = int(v);
  }
  if (f.size() > 4) {
    if (!parse_int(f[4], 256, 1024, v, 10) || !one_of(v, {256, 512, 768, 1024}))
      return "the sample memory is 256, 512, 768 or 1024 (KB)";
    g.dram_kb = int(v);
  }
  return "";
}

// Why the UltraSound cannot sit beside the other devices, or "".
std::string gus_clash(const SoundSetup& s) {
  const GusSettings& g = s.gus_settings;
  auto in_gus = [&](uint32_t first, uint32_t count) {
    for (uint32_t p = first; p < first + count; ++p)
      if ((p >= g.base && p < g.base + 0x10u) || (p >= g.base + 0x100u && p < g.base + 0x108u)) return true;
    return false;
  };
  // -1 and 0 mark a resource the wave card does not have; they never match the UltraSound's line
  // or channel, and a zero base skips the port test.
  int irq = -1, dma8 = -1, dma16 = -1;
  uint16_t base = 0;
  switch (s.card) {
    case WaveCard::SoundBlaster:
      irq = s.sb_settings.irq, dma8 = s.sb_settings.dma8, base = s.sb_settings.base;
      if (s.sb_settings.model == SbModel::Sb16) dma16 = s.sb_settings.dma16;
      break;
    case WaveCard::Pas: irq = s.pas.irq, dma8 = s.pas.dma; break;
    case WaveCard::Ess: irq = s.ess.irq, dma8 = s.ess.dma, base = s.ess.base; break;
    case WaveCard::Wss: case WaveCard::Soundscape: case WaveCard::AudioTrix: irq = s.codec.irq, dma8 = s.codec.dma; break;
    case WaveCard::MultiSound: irq = s.msnd.irq, base = s.msnd.base; break;
    case WaveCard::Rap10: irq = s.rap10.irq, dma8 = s.rap10.dma, dma16 = s.rap10.dma2, base = s.rap10.base; break;
    default: break;
  }
  // IRQ 2 and 9 count as one line, so a wave card on 2 clashes with an UltraSound on 9.
  auto line = [](int i) { return i == 2 ? 9 : i; };
  if (irq >= 0 && line(irq) == line(g.irq)) return "the UltraSound's IRQ is the wave card's";
  if (g.dma == dma8 || g.dma == dma16) return "the UltraSound's DMA channel is the wave card's";
  // Only the wave card's first 16 ports are tested, and only when the case above set a base.
  if (base && in_gus(base, 0x10)) return "the UltraSound's ports overlap the wave card's";
  if (s.mpu && in_gus(s.mpu_port, 2)) return "the MPU-401's port lies inside the UltraSound's";
  if (s.opl && in_gus(s.opl_port, 4)) return "the FM chip's port lies inside the UltraSound's";
  return "";
}

// The MultiSound-type card and the RAP-10: "" when the fields are good, else why not.
std::string parse_shared_memory_card(const std::string& kind, const std::vector<std::string>& f, SoundSetup& s) {
  int64_t v = 0;
  // The output type comes from the pointer, so one lambda fills both the uint16_t ports and
  // segments and the int lines and channels.
  auto field = [&](size_t i, int64_t lo, int64_t hi, int base, std::initializer_list<int64_t> ok, auto* out) {
    if (i >= f.size()) return true;
    if (!parse_int(f[i], lo, hi, v, base) || !one_of(v, ok)) return false;
    *out = std::remove_pointer_t<decltype(out)>(v);
    return true;
  };
  if (kind == "msnd") {
    s.card = WaveCard::MultiSound;
    MultiSoundSettings& m = s.msnd;
    if (f.size() > 4) return "too many fields";
    if (!field(1, 0x210, 0x3E0, 16, {0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x290, 0x3E0}, &m.base))
      return "the port is 210, 220, 230, 240, 250, 260, 290 or 3E0 (hex)";
    if (!field(2, 5, 15, 10, {5, 7, 9, 10, 11, 12, 15}, &m.irq)) return "the IRQ is 5, 7, 9, 10, 11, 12 or 15";
    if (!field(3, 0xB000, 0xE800, 16, {0xB000, 0xC800, 0xD000, 0xD400, 0xD800, 0xE000, 0xE800}, &m.segment))
      return "the memory segment is B000, C800, D000, D400, D800, E000 or E800 (hex)";
    return "";
  }
  // The caller sends only "msnd" or "rap10", so every other kind here is the RAP-10.
  s.card = WaveCard::Rap10;
  Rap10Settings& r = s.rap10;
  if (f.size() > 5) return "too many fields";
  if (!field(1, 0x220, 0x350, 16, {0x220, 0x230, 0x240, 0x250, 0x320, 0x330, 0x340, 0x350}, &r.base))
    return "the port is 220 to 250 or 320 to 350 (hex)";
  if (!field(2, 5, 11, 10, {5, 7, 9, 10, 11}, &r.irq)) return "the IRQ is 5, 7, 9, 10 or 11";
  if (!field(3, 5, 7, 10, {5, 6, 7}, &r.dma)) return "the DMA channel is 5, 6 or 7";
  if (!field(4, 5, 7, 10, {5, 6, 7}, &r.dma2)) return "the second DMA channel is 5, 6 or 7";
  if (f.size() == 4) r.dma2 = r.dma;  // one channel given: mono
  return "";
}

}  // namespace

bool parse_sound_setup(const std::string& text, SoundSetup* out, std::string* error) {
  SoundSetup s;
  s.speaker = true;
  // error may be null, and then only false is returned. The item quoted is the lowered one, while
  // whole-setup failures quote the text as it was given.
  auto fail = [&](const std::string& item, const std::string& why) {
    if (error) *error = "--sound: \"" + item + "\": " + why;
    return false;
  };
  std::string lower;
  // Lowering makes kinds and hex digits case-blind: "SB16:2A0" reads like "sb16:2a0".
  for (char ch : text) lower += char(std::tolower(static_cast<unsigned char>(ch)));
  if (lower.empty()) return fail(text, "no devices given (use \"none\" for none)");
  for (const std::string& item : split(lower, ',')) {
    std::vector<std::string> f = split(item, ':');
    const std::string& kind = f[0];
    int64_t v = 0;
    // none, nospeaker and vds take no fields; with a field they match no branch and reach the
    // unknown-device error.
    if (kind == "none" && f.size() == 1) continue;
    if (kind == "nospeaker" && f.size() == 1) {
      s.speaker = false;
    } else if (kind == "vds" && f.size() == 1) {
      s.vds = true;
    } else if (kind == "windows") {
      if (f.size() != 2) return fail(item, "give the version, as in windows:3.10");
      std::vector<std::string> mm = split(f[1], '.');
      int64_t major = 0, minor = 0;
      if (mm.size() != 2 || !parse_int(mm[0], 3, 9, major, 10) || !parse_int(mm[1], 0, 99, minor, 10))
        return fail(item, "the version is MAJOR.MINOR, 3.00 to 9.99");
      // Example: "3.10" gives major 3 and minor 10, so the value is 0A03h. "3.1" gives minor 1, so
      // it is 0103h.
      s.windows_version = uint16_t(major | (minor << 8));
    } else if (kind == "sb16" || kind == "awe32" || kind == "sbpro" || kind == "sb2" || kind == "sb1") {
      // Only one wave card of any kind is allowed. The UltraSound is counted apart and does not
      // hit this check.
      if (s.card != WaveCard::None) return fail(item, "only one wave card can be fitted");
      SbSettings b;
      // The field limit includes the kind: 4 for sb1, sb2 and sbpro, 5 for sb16 and 6 for awe32,
      // which adds the EMU8000 port.
      size_t most = 4;
      if (kind == "sb16" || kind == "awe32") {
        b.model = SbModel::Sb16;
        most = kind == "awe32" ? 6 : 5;
      } else {
        b.model = kind == "sbpro" ? SbModel::SbPro : kind == "sb2" ? SbModel::Sb2 : SbModel::Sb1;
        // The older models start from IRQ 7 and no 16-bit channel, in place of the SbSettings
        // defaults.
        b.irq = 7;
        b.dma16 = 0;
      }
      if (f.size() > most) return fail(item, "too many fields");
      if (f.size() > 1) {
        if (!parse_int(f[1], 0x200, 0x2F0, v, 16) || (v & 0xF)) return fail(item, "the port is 200 to 2F0 (hex)");
        b.base = uint16_t(v);
      }
      if (f.size() > 2) {
        if (!parse_int(f[2], 2, 15, v, 10) || !valid_irq(v)) return fail(item, "the IRQ is 2, 3, 5, 7, 9, 10, 11, 12 or 15");
        b.irq = int(v);
      }
      if (f.size() > 3) {
        if (!parse_int(f[3], 0, 3, v, 10) || v == 2) return fail(item, "the 8-bit DMA channel is 0, 1 or 3");
        b.dma8 = int(v);
      }
      if (f.size() > 4) {
        // Every channel from 0 to 7 except 2 and 4 is accepted.
        if (!parse_int(f[4], 0, 7, v, 10) || v == 2 || v == 4) return fail(item, "the 16-bit DMA channel is 5, 6, 7 (or 0, 1, 3)");
        b.dma16 = int(v);
      }
      if (f.size() > 5) {
        // A multiple of 20h within 620h-680h leaves exactly 620h, 640h, 660h and 680h.
        if (!parse_int(f[5], 0x620, 0x680, v, 16) || (v & 0x1F)) return fail(item, "the EMU8000's port is 620, 640, 660 or 680 (hex)");
        s.emu_port = uint16_t(v);
      }
      s.emu8000 = kind == "awe32";
      s.sb = true;
      s.sb_settings = b;
      s.card = WaveCard::SoundBlaster;
    } else if (kind == "pas" || kind == "ess" || kind == "wss" || kind == "sscape" || kind == "audiotrix") {
      if (s.card != WaveCard::None) return fail(item, "only one wave card can be fitted");
      std::string why = parse_wave_card(kind, f, s);
      if (!why.empty()) return fail(item, why);
    } else if (kind == "gus") {
      if (s.gus) return fail(item, "only one UltraSound can be fitted");
      std::string why = parse_gus(f, s.gus_settings);
      if (!why.empty()) return fail(item, why);
      s.gus = true;
    } else if (kind == "msnd" || kind == "rap10") {
      if (s.card != WaveCard::None) return fail(item, "only one wave card can be fitted");
      std::string why = parse_shared_memory_card(kind, f, s);
      if (!why.empty()) return fail(item, why);
    } else if (kind == "opl3" || kind == "opl2") {
      if (s.opl) return fail(item, "only one FM chip can be fitted");
      if (f.size() > 2) return fail(item, "too many fields");
      if (f.size() == 2) {
        if (!parse_int(f[1], 0x200, 0x3FC, v, 16) || (v & 3)) return fail(item, "the port is a hex multiple of 4, such as 388");
        s.opl_port = uint16_t(v);
      }
      s.opl = true;
      s.opl3 = kind == "opl3";
    } else if (kind == "mpu" || kind == "mpu401") {
      if (s.mpu) return fail(item, "only one MPU-401 can be fitted");
      if (f.size() > 2) return fail(item, "too many fields");
      if (f.size() == 2) {
        if (!parse_int(f[1], 0x200, 0x3FE, v, 16) || (v & 1)) return fail(item, "the port is an even hex number, such as 330");
        s.mpu_port = uint16_t(v);
      }
      s.mpu = true;
    } else {
      return fail(item, "unknown device (sb16, awe32, sbpro, sb2, sb1, pas, ess, wss, sscape, audiotrix, msnd, rap10, "
                        "gus, opl3, opl2, mpu, windows, vds, nospeaker, none)");
    }
  }
  // These defaults are applied after the loop, so an opl or mpu item wins wherever it stands in
  // the list.
  if (s.emu8000) {
    // The AWE32's own FM chip and MIDI interface, unless items name them.
    if (!s.opl) {
      s.opl = true;
      s.opl3 = true;
      s.opl_port = 0x388;
    }
    if (!s.mpu) {
      s.mpu = true;
      s.mpu_port = 0x330;
    }
  }
  // These two cards' MPU-401 is the codec's MIDI port, so a separate mpu item is refused rather
  // than left to overlap it.
  bool own_mpu = s.card == WaveCard::Soundscape || s.card == WaveCard::AudioTrix;
  if (own_mpu && s.mpu) return fail(text, "the Soundscape and the AudioTrix bring their own MPU-401");
  if (own_mpu) {
    s.mpu = true;
    s.mpu_port = s.codec.midi_port;
  }
  if (s.card == WaveCard::Rap10 && s.mpu) return fail(text, "the RAP-10 brings its own MPU-401 port");
  bool no_fm = s.card == WaveCard::MultiSound || s.card == WaveCard::Rap10;
  // The Pro Audio Spectrum, ESS, WSS and AudioTrix get an OPL3 at 388h unless an FM item was
  // given.
  if (!s.opl && !no_fm && s.card != WaveCard::None && s.card != WaveCard::SoundBlaster &&
      s.card != WaveCard::Soundscape) {
    s.opl = true;  // the card's own OPL3
    s.opl3 = true;
    s.opl_port = 0x388;
  }
  // Two half-open ranges overlap when each starts before the other ends. Example: an ESS at 220h
  // spans 220h-22Fh, so an FM port at 228h fails and 388h passes.
  if (s.card == WaveCard::Ess && s.opl && s.ess.base + 0x10 > s.opl_port && s.opl_port + 4 > s.ess.base)
    return fail(text, "the FM chip's port lies inside the ESS's");
  if (s.card == WaveCard::Ess && s.mpu && s.mpu_port >= s.ess.base && s.mpu_port < s.ess.base + 0x10)
    return fail(text, "the MPU-401's port lies inside the ESS's");
  if (s.sb && s.opl && s.sb_settings.base + 0x10 > s.opl_port && s.opl_port + 4 > s.sb_settings.base)
    return fail(text, "the FM chip's port lies inside the Sound Blaster's");
  if (s.sb && s.mpu && s.mpu_port >= s.sb_settings.base && s.mpu_port < s.sb_settings.base + 0x10)
    return fail(text, "the MPU-401's port lies inside the Sound Blaster's");
  // This runs after the defaults were added, so it also catches them. Example: gus:230 covers
  // 330h-337h, which clashes with the MPU-401 that an awe32 brings at 330h.
  if (s.gus) {
    std::string why = gus_clash(s);
    if (!why.empty()) return fail(text, why);
  }
  *out = s;
  return true;
}

// On failure the setting keeps a default SoundSetup, with no card, FM chip or MPU-401 and the
// speaker on, along with the message. error_ stays empty on success because parse_sound_setup
// writes it only when it fails.
SoundSetting::SoundSetting(const std::string& text) : text_(text) {
  if (!parse_sound_setup(text_, &devices_, &error_)) devices_ = SoundSetup{};
}

}  // namespace pc
