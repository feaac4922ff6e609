#include "platform/machine/config.h"

#include <cctype>
#include <vector>

namespace pc {

Config& config() {
  static Config c;
  return c;
}

bool parse_int(const std::string& s, int64_t lo, int64_t hi, int64_t& out, int base) {
  size_t i = base == 10 && s.size() > 1 && s[0] == '-' ? 1 : 0;
  if (s.size() == i || s.size() - i > (base == 16 ? 15u : 18u)) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
          : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v * base + d;
  }
  if (s[0] == '-') v = -v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

namespace {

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
    int64_t v = 0;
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
        if (!parse_int(f[4], 0, 7, v, 10) || v == 2 || v == 4) return fail(item, "the 16-bit DMA channel is 5, 6, 7 (or 0, 1, 3)");
        b.dma16 = int(v);
      }
      s.sb = true;
      s.sb_settings = b;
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

SoundSetting::SoundSetting(const std::string& text) : text_(text) {
  if (!parse_sound_setup(text_, &devices_, &error_)) devices_ = SoundSetup{};
}

}  // namespace pc
