/*
 * Loads code page 437 console fonts from PSF files into one process-wide cache. load_psf reads a
 * gzip or plain file (under 4 MiB unpacked) and parses a PSF1 or PSF2 header. It checks the glyph
 * size, copies the glyph bytes and can map each glyph to its first Unicode value. font_8x16 and
 * font_8x8 keep either the font or the failure message, so each file is tried once until
 * set_console_font_dir resets the cache. require_font turns a failure into the program's end.
 */
#include "platform/devices/console_font.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/machine/cpu.h"

namespace pc {

namespace {

// One slot for each height, with the message of its last attempt. The tried flags stop a failed
// load from being repeated on every call.
struct Fonts {
  std::string dir = "/usr/share/consolefonts";
  std::unique_ptr<ConsoleFont> f16, f8;
  std::string err16, err8;
  bool tried16 = false, tried8 = false;
};

Fonts& fonts() {
  static Fonts f;
  return f;
}

// A font of 512 glyphs of 32 rows with its Unicode table takes some tens of
// KiB; a file that unpacks to more is no font, and is read no further.
constexpr size_t kMostFontBytes = 4u << 20;

// gzread also passes a plain file through unpacked. The read fails on an error (n < 0) or on
// reaching the cap, so a cut-off file never counts as a font.
bool read_all(const std::string& path, std::vector<uint8_t>& out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[8192];
  int n = 0;
  while (out.size() < kMostFontBytes && (n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  bool ok = out.size() < kMostFontBytes && n == 0;
  gzclose(f);
  return ok;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// One UTF-8 sequence from a PSF2 table; 0 on a malformed one.
uint32_t utf8_at(const std::vector<uint8_t>& d, size_t& i) {
  uint8_t c = d[i++];
  // The lead byte gives the count of continuation bytes: 110xxxxx one, 1110xxxx two, 11110xxx
  // three. A stray continuation byte or an 11111xxx lead is malformed.
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) return 0;
  // Keeps the lead's payload bits. For one extra byte the mask is 3Fh >> 1 = 1Fh (five bits), for
  // two 0Fh, for three 07h.
  uint32_t v = extra ? (c & (0x3F >> extra)) : c;
  for (int k = 0; k < extra; ++k) {
    if (i >= d.size()) return 0;
    v = (v << 6) | (d[i++] & 0x3F);
  }
  return v;
}

std::string missing(const std::string& path) {
  return "cannot read the console font " + path +
         " (the text screen needs the PC fonts of the console-data package: apt-get install console-data)";
}

}  // namespace

bool load_psf(const std::string& path, int& height, std::string& glyphs, uint32_t (*unicode)[512],
              std::string& error) {
  std::vector<uint8_t> d;
  if (!read_all(path, d)) {
    error = missing(path);
    return false;
  }
  if (unicode) std::memset(*unicode, 0, sizeof *unicode);
  size_t count = 0, size = 0, off = 0;
  bool table = false, psf2 = false;
  // PSF1: mode bit 0 doubles the glyphs to 512 and bits 1-2 mark a Unicode table. Byte 3 is the
  // height, and with one byte a row it is the glyph size as well.
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    count = (d[2] & 1) ? 512 : 256;
    table = d[2] & 0x06;
    size = d[3];
    height = d[3];
    off = 4;
  } else if (d.size() >= 32 && le32(d.data()) == 0x864AB572u) {
    psf2 = true;
    off = le32(&d[8]);
    table = le32(&d[12]) & 1;
    count = le32(&d[16]);
    size = le32(&d[20]);
    height = int(le32(&d[24]));
    // Only 8-pixel rows are accepted, and at most 512 glyphs, the size of the unicode array.
    if (le32(&d[28]) != 8 || count > 512) {
      error = path + ": not a font of 8-pixel-wide glyphs";
      return false;
    }
  } else {
    error = path + ": not a PSF font";
    return false;
  }
  // A glyph must be exactly height bytes, 1-32 rows, and every glyph must lie inside the file. For
  // example, 256 glyphs of 16 rows after a 4-byte header need 4100 bytes.
  if (height < 1 || height > 32 || size != size_t(height) || off + count * size > d.size()) {
    error = path + ": damaged font file";
    return false;
  }
  glyphs.assign(reinterpret_cast<const char*>(&d[off]), count * size);
  if (!table || !unicode) return true;
  size_t i = off + count * size;
  // Each glyph's entry runs to its terminator. Only the first value before any sequence marker is
  // kept, so later aliases and sequences are skipped. A table that ends early leaves the remaining
  // glyphs at 0.
  for (size_t g = 0; g < count && i < d.size(); ++g) {
    bool first = true, sequences = false;
    while (i < d.size()) {
      uint32_t u;
      if (psf2) {
        if (d[i] == 0xFF) { ++i; break; }
        if (d[i] == 0xFE) { ++i; sequences = true; continue; }
        u = utf8_at(d, i);
      } else {
        // PSF1 entries are 16-bit little-endian, and a lone trailing byte ends the table.
        if (i + 1 >= d.size()) { i = d.size(); break; }
        u = uint32_t(d[i] | (d[i + 1] << 8));
        i += 2;
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) { sequences = true; continue; }
      }
      if (first && !sequences) {
        (*unicode)[g] = u;
        first = false;
      }
    }
  }
  return true;
}

void set_console_font_dir(const std::string& dir) {
  Fonts& f = fonts();
  // Replacing the whole struct also clears the tried flags, fonts and errors, so the next call
  // loads from the new directory.
  f = Fonts{};
  f.dir = dir;
}

const ConsoleFont* font_8x16(std::string* error) {
  Fonts& f = fonts();
  if (!f.tried16) {
    f.tried16 = true;
    int h = 0;
    std::string g;
    std::string path = f.dir + "/default8x16.psf.gz";
    if (load_psf(path, h, g, nullptr, f.err16)) {
      if (h != 16 || g.size() < 256 * 16) {
        f.err16 = path + ": not an 8 x 16 font";
      } else {
        f.f16 = std::make_unique<ConsoleFont>();
        f.f16->height = 16;
        std::memcpy(f.f16->glyph, g.data(), 256 * 16);
      }
    }
  }
  if (!f.f16 && error) *error = f.err16;
  return f.f16.get();
}

// console-data has no 8 x 8 font in code page 437 order; its code page 865
// font differs in three places (where 865 has the Nordic letters), and those
// three are taken from the Latin-1 8 x 8 font by their Unicode values.
const ConsoleFont* font_8x8(std::string* error) {
  Fonts& f = fonts();
  if (!f.tried8) {
    f.tried8 = true;
    int h = 0;
    std::string g;
    std::string path = f.dir + "/cp865-8x8.psf.gz";
    if (load_psf(path, h, g, nullptr, f.err8)) {
      if (h != 8 || g.size() < 256 * 8) {
        f.err8 = path + ": not an 8 x 8 font";
      } else {
        auto font = std::make_unique<ConsoleFont>();
        font->height = 8;
        for (int c = 0; c < 256; ++c) std::memcpy(font->glyph[c], &g[c * 8], 8);
        std::string latin_path = f.dir + "/iso01.f08.psf.gz", lg;
        static uint32_t uni[512];
        int lh = 0;
        // When load_psf fails it has already set err8. Only a wrong height still needs a message
        // here.
        if (!load_psf(latin_path, lh, lg, &uni, f.err8) || lh != 8) {
          if (f.err8.empty()) f.err8 = latin_path + ": not an 8 x 8 font";
        } else {
          // Each of the three codes takes the Latin-1 glyph whose first Unicode value matches. The
          // font is kept only if all three are found.
          static const struct { uint8_t code; uint32_t u; } patch[] = {{0x9B, 0xA2}, {0x9D, 0xA5}, {0xAF, 0xBB}};
          int found = 0;
          for (auto& p : patch)
            for (size_t k = 0; k < lg.size() / 8; ++k)
              if (uni[k] == p.u) {
                std::memcpy(font->glyph[p.code], &lg[k * 8], 8);
                ++found;
                break;
              }
          if (found == 3) f.f8 = std::move(font);
          else f.err8 = latin_path + ": lacks the glyphs of code page 437";
        }
      }
    }
  }
  if (!f.f8 && error) *error = f.err8;
  return f.f8.get();
}

const ConsoleFont& require_font(int height) {
  std::string err;
  const ConsoleFont* f = height == 8 ? font_8x8(&err) : font_8x16(&err);
  // stop ends the program with the loader's message, which names the file.
  if (!f) stop(exit_code::kPlatformError, err);
  return *f;
}

}  // namespace pc
