// The code page 437 glyphs the adapter draws with: 8 x 16 for the text modes
// and 8 x 8 for BIOS text in 200-line graphics modes. Read at run time from
// the PC console fonts of Debian's console-data package (not shipped with us).
#pragma once
#include <cstdint>
#include <string>

namespace pc {

struct ConsoleFont {
  int height = 0;              // 8 or 16
  uint8_t glyph[256][16] = {};  // one byte a row, bit 7 leftmost
};

// The fonts, loaded on first use. Missing or damaged files give nullptr and a
// message naming the file and the package to install.
const ConsoleFont* font_8x16(std::string* error = nullptr);
const ConsoleFont* font_8x8(std::string* error = nullptr);
// The same, ending the program with a platform error when a font is missing.
const ConsoleFont& require_font(int height);

// Where the fonts are looked for (default /usr/share/consolefonts); forgets
// fonts already loaded.
void set_console_font_dir(const std::string& dir);

// Reads one PSF (version 1 or 2, gzip or plain) font file of 8-pixel-wide
// glyphs. `unicode` receives, for each glyph, its first Unicode value (0 when
// the file has no table).
bool load_psf(const std::string& path, int& height, std::string& glyphs, uint32_t (*unicode)[512],
              std::string& error);

}  // namespace pc
