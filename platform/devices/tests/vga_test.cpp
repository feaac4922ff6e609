#include <gtest/gtest.h>
#include <stb_image.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/devices/changed_blocks.h"
#include "platform/devices/console_font.h"
#include "platform/devices/screen.h"
#include "platform/devices/vga.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

class VgaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boot(Config{});
    dir_ = fs::temp_directory_path() / ("vga_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    limit_block_copy(BlockCopy::kAvx512);
    fs::remove_all(dir_);
  }
  static constexpr BlockCopy kWays[] = {BlockCopy::kAvx512, BlockCopy::kAvx2, BlockCopy::kPlain};

  static void set_mode(uint8_t mode) {
    Regs r;
    r.set_ax(mode);
    int386(0x10, r);
  }
  static void dac(uint8_t i, uint8_t r, uint8_t g, uint8_t b) {
    outp(0x3C8, i);
    outp(0x3C9, r);
    outp(0x3C9, g);
    outp(0x3C9, b);
  }
  static uint32_t rgb6(uint8_t r, uint8_t g, uint8_t b) {
    auto w = [](uint32_t v) { return (v << 2) | (v >> 4); };
    return (w(r) << 16) | (w(g) << 8) | w(b);
  }
  // Waits for the start of the next vertical retrace (the start address latches there).
  static void next_retrace() {
    uint64_t f = vga().frame_count();
    while (vga().frame_count() == f) idle();
  }
  static Frame load_png(const std::string& path) {
    int w = 0, h = 0, n = 0;
    unsigned char* p = stbi_load(path.c_str(), &w, &h, &n, 3);
    Frame f;
    if (!p) return f;
    f.width = w;
    f.height = h;
    f.pixels.resize(size_t(w) * h);
    for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = (p[3 * i] << 16) | (p[3 * i + 1] << 8) | p[3 * i + 2];
    stbi_image_free(p);
    return f;
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

bool fonts_installed() { return font_8x16() && font_8x8(); }

TEST_F(VgaTest, Mode13PictureWithOwnPaletteDumpsToThePngOfItsColours) {
  set_mode(0x13);
  // A palette of our own: entry i = (i / 4, 63 - i / 4, (i * 7) % 64).
  outp(0x3C6, 0xFF);
  for (int i = 0; i < 256; ++i) dac(uint8_t(i), uint8_t(i / 4), uint8_t(63 - i / 4), uint8_t((i * 7) % 64));
  std::vector<uint8_t> picture(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) picture[y * 320 + x] = uint8_t((x ^ y) + y / 3);
  vga_write(0xA0000, picture.data(), 64000);

  std::string err;
  fs::path png = dir_ / "mode13.png";
  ASSERT_TRUE(dump_screen(png.string(), err)) << err;
  Frame f = load_png(png.string());
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int i = picture[y * 320 + x];
      ASSERT_EQ(f.at(x, y), rgb6(uint8_t(i / 4), uint8_t(63 - i / 4), uint8_t((i * 7) % 64))) << x << "," << y;
    }
}

TEST_F(VgaTest, DacReadBackReturnsWhatWasWrittenWithAutoIncrement) {
  for (int i = 0; i < 256; ++i) dac(uint8_t(i), uint8_t(i & 63), uint8_t((i * 3) & 63), uint8_t(63 - (i & 63)));
  // The values are 6 bits: the top two bits of a byte written are dropped.
  dac(7, 0xFF, 0x41, 0x80);
  outp(0x3C7, 0);
  for (int i = 0; i < 256; ++i) {
    uint8_t r = inp(0x3C9), g = inp(0x3C9), b = inp(0x3C9);
    if (i == 7) {
      EXPECT_EQ(r, 0x3F);
      EXPECT_EQ(g, 0x01);
      EXPECT_EQ(b, 0x00);
      continue;
    }
    ASSERT_EQ(r, i & 63) << i;
    ASSERT_EQ(g, (i * 3) & 63) << i;
    ASSERT_EQ(b, 63 - (i & 63)) << i;
  }
  EXPECT_EQ(inp(0x3C7) & 3, 3);  // read mode
  outp(0x3C8, 10);
  EXPECT_EQ(inp(0x3C7) & 3, 0);
  EXPECT_EQ(inp(0x3C8), 10);
}

TEST_F(VgaTest, PixelMaskSelectsTheDacEntryShown) {
  set_mode(0x13);
  dac(0x05, 63, 0, 0);
  dac(0x85, 0, 63, 0);
  vga_write8(0xA0000, 0x85);
  outp(0x3C6, 0x7F);
  EXPECT_EQ(render_screen(false).at(0, 0), rgb6(63, 0, 0));
  outp(0x3C6, 0xFF);
  EXPECT_EQ(render_screen(false).at(0, 0), rgb6(0, 63, 0));
}

TEST_F(VgaTest, TextScreenDumpsItsTextAttributesAndColours) {
  if (!fonts_installed()) GTEST_SKIP() << "console-data fonts not installed";
  set_mode(0x03);
  // A red box (white on red) with a title, and a line of code page 437 letters.
  auto put = [](int col, int row, uint8_t ch, uint8_t attr) {
    vga_write16(0xB8000 + uint32_t(row * 80 + col) * 2, uint16_t(ch | (attr << 8)));
  };
  for (int row = 5; row <= 9; ++row)
    for (int col = 10; col <= 40; ++col) {
      uint8_t ch = ' ';
      if (row == 5 || row == 9) ch = 0xCD;
      if (col == 10 || col == 40) ch = 0xBA;
      if (row == 5 && col == 10) ch = 0xC9;
      if (row == 5 && col == 40) ch = 0xBB;
      if (row == 9 && col == 10) ch = 0xC8;
      if (row == 9 && col == 40) ch = 0xBC;
      put(col, row, ch, 0x4F);
    }
  const char* title = "Fehler";
  for (int i = 0; title[i]; ++i) put(12 + i, 7, uint8_t(title[i]), 0x4F);
  const uint8_t accents[] = {0x81, 0x84, 0x94, 0xE1};  // ü ä ö ß
  for (int i = 0; i < 4; ++i) put(i, 0, accents[i], 0x07);

  std::string err;
  fs::path txt = dir_ / "screen.txt", bin = dir_ / "screen.bin", png = dir_ / "screen.png";
  ASSERT_TRUE(dump_screen(txt.string(), err)) << err;
  ASSERT_TRUE(dump_screen(bin.string(), err)) << err;
  ASSERT_TRUE(dump_screen(png.string(), err)) << err;

  std::string text = slurp(txt);
  std::vector<std::string> lines;
  for (size_t a = 0, b; (b = text.find('\n', a)) != std::string::npos; a = b + 1) lines.push_back(text.substr(a, b - a));
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0], "üäöß");
  EXPECT_EQ(lines[5], std::string(10, ' ') + "╔" + [] { std::string s; for (int i = 0; i < 29; ++i) s += "═"; return s; }() + "╗");
  EXPECT_EQ(lines[7], std::string(10, ' ') + "║ Fehler                      ║");
  EXPECT_EQ(lines[24], "");

  std::string state = slurp(bin);
  ASSERT_GE(state.size(), 24u + 4000 + 16 + 768);
  EXPECT_EQ(state.substr(0, 8), "PCVIDEO1");
  EXPECT_EQ(uint8_t(state[8]), 3);   // mode 3
  EXPECT_EQ(uint8_t(state[10]), 0);  // text
  const char* cells = state.data() + 24;
  EXPECT_EQ(uint8_t(cells[(7 * 80 + 12) * 2]), 'F');
  EXPECT_EQ(uint8_t(cells[(7 * 80 + 12) * 2 + 1]), 0x4F);  // white on red

  Frame f = load_png(png.string());
  ASSERT_EQ(f.width, 720);
  ASSERT_EQ(f.height, 400);
  // The inside of the box is red (the BIOS's red, 2/3 intensity), the rest black.
  EXPECT_EQ(f.at(30 * 9 + 4, 8 * 16 + 8), 0xAA0000u);
  EXPECT_EQ(f.at(60 * 9 + 4, 8 * 16 + 8), 0x000000u);
  // Somewhere in "F" there is white.
  bool white = false;
  for (int y = 7 * 16; y < 8 * 16; ++y)
    for (int x = 12 * 9; x < 13 * 9; ++x) white |= f.at(x, y) == 0xFFFFFFu;
  EXPECT_TRUE(white);
}

TEST_F(VgaTest, UnchainedPicturePannedByStartAddressShowsThePannedRows) {
  set_mode(0x13);
  // Unchain as a program does: memory mode, then byte mode.
  outpw(0x3C4, 0x0604);
  outp(0x3D4, 0x11);
  outp(0x3D5, inp(0x3D5) & 0x7F);
  outpw(0x3D4, 0x0014);
  outpw(0x3D4, 0xE317);
  outpw(0x3C4, 0x0F02);
  for (uint32_t i = 0; i < 32768; ++i) vga_write16(0xA0000 + 2 * i, 0);
  // A 320 x 400 picture, pixel (x, y) = (x + 2 y) & 255, one plane at a time.
  for (int plane = 0; plane < 4; ++plane) {
    outpw(0x3C4, uint16_t(((1 << plane) << 8) | 2));
    for (int y = 0; y < 400; ++y) {
      uint8_t row[80];
      for (int k = 0; k < 80; ++k) row[k] = uint8_t((4 * k + plane + 2 * y) & 255);
      vga_write(0xA0000 + uint32_t(y) * 80, row, 80);
    }
  }
  for (int i = 0; i < 256; ++i) dac(uint8_t(i), uint8_t(i & 63), uint8_t(i >> 2), uint8_t((i * 5) & 63));
  Frame unpanned = render_screen(false);
  // Pan down 137 rows; the start address is latched at the next retrace.
  uint16_t start = 137 * 80;
  outpw(0x3D4, uint16_t(((start >> 8) << 8) | 0x0C));
  outpw(0x3D4, uint16_t(((start & 0xFF) << 8) | 0x0D));
  EXPECT_EQ(render_screen(false).pixels, unpanned.pixels);
  next_retrace();
  Frame f = render_screen(false);
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t i = uint8_t((x + 2 * (y + 137)) & 255);
      ASSERT_EQ(f.at(x, y), rgb6(i & 63, i >> 2, (i * 5) & 63)) << x << "," << y;
    }
}

TEST_F(VgaTest, MapMaskLimitsWritesToTheChosenPlanes) {
  set_mode(0x13);
  outpw(0x3C4, 0x0604);
  outpw(0x3C4, 0x0502);  // planes 0 and 2
  vga_write8(0xA0000, 0x11);
  outpw(0x3C4, 0x0F02);
  // Read each plane back through the read map select.
  uint8_t got[4];
  for (int p = 0; p < 4; ++p) {
    outpw(0x3CE, uint16_t((p << 8) | 4));
    got[p] = vga_read8(0xA0000);
  }
  EXPECT_EQ(got[0], 0x11);
  EXPECT_EQ(got[1], 0x00);
  EXPECT_EQ(got[2], 0x11);
  EXPECT_EQ(got[3], 0x00);
}

// Each way of writing blocks the processor has (changed_blocks.h); the
// blocks of memory the write changed are the ones noted for the window.
TEST_F(VgaTest, EveryMapMaskWritesABlockToItsPlanesAndKeepsTheOthers) {
  set_mode(0x13);
  outpw(0x3C4, 0x0604);
  const uint32_t at = 101, count = 37;  // whole steps of 16 cells and a tail, from an odd cell
  uint8_t src[count];
  for (uint32_t k = 0; k < count; ++k) src[k] = uint8_t(k * 7 + 1);
  uint8_t* cells = vga().vram();
  for (BlockCopy way : kWays) {
    if (!block_copy_available(way)) continue;
    limit_block_copy(way);
    for (int mask = 0; mask < 16; ++mask) {
      SCOPED_TRACE(::testing::Message() << "way " << int(way) << ", mask " << mask);
      for (uint32_t i = 4 * 96; i < 4 * 144; ++i) cells[i] = uint8_t(0x80 + i);
      // The second block (cells 112-127) already holds what the write puts
      // there, its other planes something else: the write changes nothing.
      for (uint32_t c = 112; c < 128; ++c)
        for (int p = 0; p < 4; ++p) cells[4 * c + p] = uint8_t(src[c - at] ^ (mask & (1 << p) ? 0 : 0x55));
      const std::vector<uint8_t> before(cells + 4 * 96, cells + 4 * 144);
      outpw(0x3C4, uint16_t((mask << 8) | 2));
      const uint64_t since = vga().changes();
      vga_write(0xA0000 + at, src, count);
      for (uint32_t c = 96; c < 144; ++c)
        for (int p = 0; p < 4; ++p) {
          bool written = c >= at && c < at + count && (mask & (1 << p));
          ASSERT_EQ(cells[4 * c + p], written ? src[c - at] : before[4 * (c - 96) + size_t(p)])
              << "cell " << c << " plane " << p;
        }
      for (uint32_t b = 4 * 96; b < 4 * 144; b += 64) {
        const bool changed = !std::equal(cells + b, cells + b + 64, before.begin() + (b - 4 * 96));
        EXPECT_EQ(vga().vram_written(since, b, b + 64), changed) << "block at " << b;
      }
      EXPECT_EQ(vga().changes() > since, mask != 0);
    }
  }
}

TEST_F(VgaTest, VesaPictureWrittenThroughFiveBanksPresentsWhole) {
  Regs r;
  r.set_ax(0x4F02);
  r.set_bx(0x101);
  int386(0x10, r);
  ASSERT_EQ(r.ax(), 0x004F);
  for (int i = 0; i < 256; ++i) dac(uint8_t(i), uint8_t(i >> 2), uint8_t(i & 63), uint8_t(63 - (i >> 2)));
  std::vector<uint8_t> frame(640 * 480);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t((i / 640) * 3 + (i % 640) / 5);
  for (int bank = 0; bank < 5; ++bank) {
    for (uint16_t window : {0, 1}) {
      Regs b;
      b.set_ax(0x4F05);
      b.set_bx(window);
      b.set_dx(uint16_t(bank));  // granularity 64 KiB
      int386(0x10, b);
      ASSERT_EQ(b.ax(), 0x004F);
    }
    uint32_t n = bank < 4 ? 65536 : 45056;
    vga_write(0xA0000, &frame[size_t(bank) * 65536], n);
  }
  Frame f = render_screen(false);
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 480);
  for (size_t i = 0; i < frame.size(); ++i) {
    uint8_t c = frame[i];
    ASSERT_EQ(f.pixels[i], rgb6(c >> 2, c & 63, 63 - (c >> 2))) << i;
  }
}

TEST_F(VgaTest, HiColourModeShowsFiveSixFivePixels) {
  Regs r;
  r.set_ax(0x4F02);
  r.set_bx(0x10E);
  int386(0x10, r);
  ASSERT_EQ(r.ax(), 0x004F);
  // Bank 0 then bank 1 hold the 128,000 bytes of 320 x 200 x 2.
  std::vector<uint8_t> bytes(128000);
  for (size_t i = 0; i < 64000; ++i) {
    uint16_t p = uint16_t(((i % 32) << 11) | ((i % 64) << 5) | (31 - i % 32));
    bytes[2 * i] = uint8_t(p);
    bytes[2 * i + 1] = uint8_t(p >> 8);
  }
  for (int bank = 0; bank < 2; ++bank) {
    Regs b;
    b.set_ax(0x4F05);
    b.set_dx(uint16_t(bank));
    int386(0x10, b);
    vga_write(0xA0000, &bytes[size_t(bank) * 65536], bank ? 62464 : 65536);
  }
  Frame f = render_screen(false);
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  for (size_t i = 0; i < 64000; i += 97) {
    uint32_t r5 = i % 32, g6 = i % 64, b5 = 31 - i % 32;
    uint32_t want = (((r5 << 3) | (r5 >> 2)) << 16) | (((g6 << 2) | (g6 >> 4)) << 8) | ((b5 << 3) | (b5 >> 2));
    ASSERT_EQ(f.pixels[i], want) << i;
  }
}

TEST_F(VgaTest, Mode12PlanarWritesThroughWriteMode2AndBitMask) {
  set_mode(0x12);
  // Write mode 2: the colour's bits go to the planes, only where the bit mask allows.
  outpw(0x3CE, 0x0205);
  outpw(0x3CE, 0x0F08);  // the right four pixels of the byte
  (void)vga_read8(0xA0000);  // load the latches
  vga_write8(0xA0000, 0x0C);
  outpw(0x3CE, 0xF008);
  (void)vga_read8(0xA0000);
  vga_write8(0xA0000, 0x09);
  outpw(0x3CE, 0x0005);
  outpw(0x3CE, 0xFF08);
  Frame f = render_screen(false);
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 480);
  // Colour 9 and colour 12 through the default attribute palette (39h, 3Ch).
  uint32_t c9 = vga().rgb(0x39), c12 = vga().rgb(0x3C);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(f.at(x, 0), c9) << x;
  for (int x = 4; x < 8; ++x) EXPECT_EQ(f.at(x, 0), c12) << x;
  EXPECT_EQ(f.at(8, 0), vga().rgb(0));
}

TEST_F(VgaTest, PlanarPictureShowsEachPixelsFourPlaneBitsThroughTheEnableMask) {
  set_mode(0x12);
  uint8_t* m = vga().vram();
  uint32_t seed = 12345;
  for (uint32_t i = 0; i < 0x40000; ++i) {
    seed = seed * 1103515245u + 12345u;
    m[i] = uint8_t(seed >> 16);
  }
  // A panned start and planes 1 and 3 switched off by the colour plane enable.
  vga().set_crtc(0x0C, 0x12);
  vga().set_crtc(0x0D, 0x34);
  vga().set_ac(0x12, 0x05);
  for (Ticks end = now() + kPitHz / 35; now() < end;) idle();  // a retrace latches the start
  Frame f = render_screen(false);
  const uint32_t start = 0x1234;
  for (int y = 0; y < f.height; y += 7)
    for (int x = 0; x < f.width; ++x) {
      const uint8_t* cell = m + ((start + uint32_t(y) * 80 + uint32_t(x) / 8) & 0xFFFF) * 4;
      int c = 0;
      for (int p = 0; p < 4; ++p) c |= ((cell[p] >> (7 - x % 8)) & 1) << p;
      ASSERT_EQ(f.at(x, y), vga().rgb(vga().attribute_palette(c & 0x05))) << x << "," << y;
    }
}

TEST_F(VgaTest, RetraceBitComesSeventyTimesASecond) {
  // Count rising edges of bit 3 over one virtual second of polling.
  Ticks end = now() + kPitHz;
  int edges = 0;
  bool was = inp(0x3DA) & 8;
  while (now() < end) {
    bool is = inp(0x3DA) & 8;
    if (is && !was) ++edges;
    was = is;
  }
  EXPECT_GE(edges, 69);
  EXPECT_LE(edges, 71);
}

TEST_F(VgaTest, WaitingForRetraceStartThenEndTakesLessThanAFrame) {
  while (inp(0x3DA) & 8) {}
  Ticks t0 = now();
  while (!(inp(0x3DA) & 8)) {}
  while (inp(0x3DA) & 8) {}
  EXPECT_LT(now() - t0, 2 * kPitHz / 70);
}

TEST_F(VgaTest, ScreenOffShowsBlack) {
  set_mode(0x13);
  vga_fill(0xA0000, 15, 64000);
  outpw(0x3C4, 0x2101);
  Frame f = render_screen(false);
  EXPECT_EQ(f.at(10, 10), 0u);
  outpw(0x3C4, 0x0101);
  EXPECT_NE(render_screen(false).at(10, 10), 0u);
}

TEST_F(VgaTest, VideoMemoryAccessesChargeBusTimeAndAreSafePoints) {
  set_mode(0x13);
  int64_t t0 = now_subticks();
  std::vector<uint8_t> buf(64000, 3);
  vga_write(0xA0000, buf.data(), 64000);
  EXPECT_GE(now_subticks() - t0, 64000 * cost::kVideoByte);
  // A pending retrace event runs at the write's safe point.
  uint64_t f = vga().frame_count();
  while (vga().frame_count() == f) vga_write8(0xA0000, 1);
  SUCCEED();
}

TEST_F(VgaTest, AKeyedWriteLeavesThePlacesOfItsZerosAndChargesTheBytesItWrites) {
  set_mode(0x13);
  std::vector<uint8_t> ground(16, 9);
  vga_write(0xA0000, ground.data(), 16);
  const uint8_t sprite[16] = {0, 0, 1, 2, 0, 3, 0, 0, 4, 4, 4, 0, 0, 0, 0, 5};
  const int64_t t0 = now_subticks();
  vga_write_keyed(0xA0000, sprite, 16);
  EXPECT_EQ(now_subticks() - t0, 7 * cost::kVideoByte);
  std::vector<uint8_t> seen(16);
  vga_read(seen.data(), 0xA0000, 16);
  EXPECT_EQ(seen, (std::vector<uint8_t>{9, 9, 1, 2, 9, 3, 9, 9, 4, 4, 4, 9, 9, 9, 9, 5}));
  // Through the map mask of unchained memory as any write.
  outpw(0x3C4, 0x0604);  // chain 4 off
  outpw(0x3C4, 0x0202);  // plane 1 only
  const uint8_t plane0 = vga().vram()[2 * 4 + 0], zero_place = vga().vram()[1 * 4 + 1];
  vga_write_keyed(0xA0000, sprite, 4);
  EXPECT_EQ(vga().vram()[2 * 4 + 1], 1);
  EXPECT_EQ(vga().vram()[2 * 4 + 0], plane0);
  EXPECT_EQ(vga().vram()[1 * 4 + 1], zero_place);
}

// The host draws the picture again only when this count moved.
TEST_F(VgaTest, TheChangeCountMovesWithEveryWriteThatMayAlterThePictureOnly) {
  set_mode(0x13);
  uint64_t c = vga().changes();
  const Vga& v = vga();
  (void)v.vram();
  (void)render_screen(true);
  (void)inp(0x3DA);
  EXPECT_EQ(vga().changes(), c);
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const uint8_t one = 1;
  const Step steps[] = {
      {"byte", [] { vga_write8(0xA0010, 2); }},
      {"block", [&] { vga_write(0xA0020, &one, 1); }},
      {"keyed", [&] { vga_write_keyed(0xA0030, &one, 1); }},
      {"fill", [] { vga_fill(0xA0040, 3, 8); }},
      {"dac", [] { outp(0x3C8, 4); outp(0x3C9, 10); }},
      {"register", [] { outpw(0x3D4, 0x100C); }},
      {"mode", [] { set_mode(0x03); }},
  };
  for (const Step& s : steps) {
    c = vga().changes();
    s.act();
    EXPECT_GT(vga().changes(), c) << s.what;
  }
  // A program that copies the same picture again changes nothing, in any mode.
  const Step again[] = {
      {"256 colours", [] { vga_fill(0xA0000, 5, 64000); vga_write8(0xA0000 + 700, 5); }},
      {"16 colours", [] { vga_fill(0xA0000, 0x33, 38400); vga_write8(0xA0000 + 700, 0x33); }},
      {"text", [] { vga_fill16(0xB8000, 0x1E41, 2000); vga_write16(0xB8000 + 200, 0x1E41); }},
  };
  for (uint8_t mode : {uint8_t(0x13), uint8_t(0x12), uint8_t(0x03)}) {
    set_mode(mode);
    const Step& s = again[mode == 0x13 ? 0 : mode == 0x12 ? 1 : 2];
    s.act();
    c = vga().changes();
    s.act();
    EXPECT_EQ(vga().changes(), c) << s.what;
  }
}

// A frame copied again with one byte other than before, wherever it lies in
// its block of memory: the count moves, and that block alone is written.
TEST_F(VgaTest, AFrameCopiedAgainWithOneByteChangedMarksItsBlockOnly) {
  set_mode(0x13);
  for (BlockCopy way : kWays) {
    if (!block_copy_available(way)) continue;
    limit_block_copy(way);
    std::vector<uint8_t> frame(64000);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 13 + i / 320 + int(way));
    vga_write(0xA0000, frame.data(), 64000);
    for (uint32_t at : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 47u, 48u, 63u, 64u, 6400u + 33u, 63999u}) {
      SCOPED_TRACE(::testing::Message() << "way " << int(way) << ", byte " << at);
      const uint64_t c = vga().changes();
      frame[at] ^= 0x40;
      vga_write(0xA0000, frame.data(), 64000);
      EXPECT_GT(vga().changes(), c);
      const uint32_t block = at & ~63u;
      EXPECT_TRUE(vga().vram_written(c, block, block + 64));
      EXPECT_FALSE(vga().vram_written(c, 0, block));
      EXPECT_FALSE(vga().vram_written(c, block + 64, 64000));
      EXPECT_EQ(vga().vram()[at], frame[at]);
    }
    // From an odd place, over whole blocks and parts of two.
    const uint64_t c = vga().changes();
    vga_write(0xA0000 + 5, frame.data() + 5, 200);
    EXPECT_EQ(vga().changes(), c);
    frame[100] ^= 1;
    vga_write(0xA0000 + 5, frame.data() + 5, 200);
    EXPECT_TRUE(vga().vram_written(c, 64, 128));
    EXPECT_FALSE(vga().vram_written(c, 0, 64));
    EXPECT_FALSE(vga().vram_written(c, 128, 64000));
  }
}

// The window keeps its picture up to date from the rows of video memory
// written since the last one: each kind of write redraws its own rows only,
// and a change that alters every pixel redraws all; either way the picture
// is exactly the one drawn whole.
TEST_F(VgaTest, APictureKeptUpToDateByTheRowsWrittenIsThePictureDrawnWhole) {
  struct Case {
    const char* what;
    std::function<void()> prepare, act;
    int first, last;  // the rows drawn again (-1: all)
  };
  auto vesa = [](uint16_t mode, uint16_t bank) {
    Regs r;
    r.set_ax(0x4F02);
    r.set_bx(mode);
    int386(0x10, r);
    r.set_ax(0x4F05);
    r.set_bx(0);
    r.set_dx(bank);
    int386(0x10, r);
  };
  auto stripes = [](uint32_t at, uint32_t n) {
    std::vector<uint8_t> b(n);
    for (uint32_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 / 5);
    vga_write(at, b.data(), n);
  };
  const uint8_t row[640] = {9, 8, 7};
  Frame kept;
  uint64_t as_of = 0;
  std::vector<uint8_t> drawn;
  const Case cases[] = {
      {"a byte, mode 13h", [&] { set_mode(0x13); stripes(0xA0000, 64000); },
       [] { vga_write8(0xA0000 + 320 * 50 + 7, 200); }, 50, 50},
      {"a block over two rows", [&] { set_mode(0x13); stripes(0xA0000, 64000); },
       [&] { vga_write(0xA0000 + 320 * 120 + 10, row, 320); }, 120, 121},
      {"planes through the map mask", [&] {
         set_mode(0x13);
         outpw(0x3C4, 0x0604);
         outpw(0x3C4, 0x0F02);
         stripes(0xA0000, 16000);
       },
       [] {
         outpw(0x3C4, 0x0402);
         vga_write8(0xA0000 + 80 * 30 + 5, 77);
       }, 30, 30},
      {"16 colours, write mode 2 and a bit mask", [&] { set_mode(0x12); stripes(0xA0000, 38400); },
       [] {
         outpw(0x3CE, 0x0205);
         outpw(0x3CE, 0x3C08);
         (void)vga_read8(0xA0000 + 80 * 100 + 3);
         vga_write8(0xA0000 + 80 * 100 + 3, 12);
       }, 100, 100},
      {"text", [&] { set_mode(0x03); vga_fill16(0xB8000, 0x1E41, 2000); },
       [] { vga_write16(0xB8000 + 160 * 10 + 20, 0x4F42); }, 160, 175},
      {"a bank of a VESA mode", [&] { vesa(0x101, 3); stripes(0xA0000, 65536); },
       [] { vga_write8(0xA0000 + 0x100, 3); }, 307, 307},
      {"16 colours, write mode 1 copies the latches", [&] { set_mode(0x12); stripes(0xA0000, 38400); },
       [] {
         (void)vga_read8(0xA0000 + 80 * 10 + 3);
         outpw(0x3CE, 0x0105);
         vga_write8(0xA0000 + 80 * 200 + 3, 0);
       }, 200, 200},
      {"16 colours, write mode 0 with set/reset", [&] { set_mode(0x12); stripes(0xA0000, 38400); },
       [] {
         outpw(0x3CE, 0x0500);
         outpw(0x3CE, 0x0F01);
         vga_write8(0xA0000 + 80 * 300 + 9, 0xFF);
       }, 300, 300},
      {"16 colours, write mode 3", [&] { set_mode(0x12); stripes(0xA0000, 38400); },
       [] {
         outpw(0x3CE, 0x0200);
         outpw(0x3CE, 0x0305);
         vga_write8(0xA0000 + 80 * 400 + 10, 0xF0);
       }, 400, 400},
      {"a copy within video memory", [&] { set_mode(0x13); stripes(0xA0000, 64000); },
       [] { vga_copy(0xA0000 + 320 * 60, 0xA0000 + 320 * 10, 320); }, 60, 60},
      {"a text attribute", [&] { set_mode(0x03); vga_fill16(0xB8000, 0x1E41, 2000); },
       [] { vga_write8(0xB8000 + 160 * 20 + 41, 0x70); }, 320, 335},
      {"the text cursor, moved", [&] { set_mode(0x03); vga_fill16(0xB8000, 0x1E41, 2000); },
       [] {
         Regs r;
         r.set_ax(0x0200);
         r.set_dx(0x0505);
         int386(0x10, r);
       }, -1, -1},
      {"the attribute palette", [&] { set_mode(0x12); stripes(0xA0000, 38400); },
       [] {
         (void)inp(0x3DA);
         outp(0x3C0, 0x0F);
         outp(0x3C0, 0x01);
         outp(0x3C0, 0x20);
       }, -1, -1},
      {"the pixel mask", [&] { set_mode(0x13); stripes(0xA0000, 64000); }, [] { outp(0x3C6, 0x0F); }, -1, -1},
      {"the screen off", [&] { set_mode(0x13); stripes(0xA0000, 64000); }, [] { outpw(0x3C4, 0x2101); }, -1, -1},
      {"a new mode", [&] { set_mode(0x13); stripes(0xA0000, 64000); }, [] { set_mode(0x12); }, -1, -1},
      {"the DAC", [&] { set_mode(0x13); stripes(0xA0000, 64000); }, [] { dac(5, 63, 0, 0); }, -1, -1},
      {"the start address, latched", [&] { set_mode(0x13); stripes(0xA0000, 64000); },
       [&] {
         outpw(0x3D4, 0x010C);
         update_screen(kept, as_of, drawn);  // a picture between the write and the retrace that latches it
         next_retrace();
       }, -1, -1},
      // Last: the start address it latches stays latched until a retrace.
      {"a byte at the end of a row's first 64 pixels, the start panned", [&] {
         set_mode(0x13);
         outpw(0x3C4, 0x0604);
         outpw(0x3C4, 0x0F02);
         stripes(0xA0000, 16100);
         outpw(0x3D4, 0x030D);  // the rows start 3 plane addresses into a block of memory
         next_retrace();
       },
       [] {
         outpw(0x3C4, 0x0802);  // pixel 63: plane 3, 15 addresses into the row
         vga_write8(0xA0000 + 3 + 80 * 40 + 15, 99);
       }, 40, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    kept = Frame{};
    as_of = 0;
    ASSERT_TRUE(update_screen(kept, as_of, drawn)) << "the first picture is drawn whole";
    ASSERT_FALSE(update_screen(kept, as_of, drawn));
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 1), 0) << "nothing written, nothing drawn";
    const Frame before = render_screen(false);
    c.act();
    const bool whole = update_screen(kept, as_of, drawn);
    const Frame now = render_screen(false);
    EXPECT_NE(now.pixels, before.pixels) << "the step changed nothing";
    ASSERT_EQ(kept.width, now.width);
    ASSERT_EQ(kept.height, now.height);
    EXPECT_TRUE(kept.pixels == now.pixels) << "the picture kept differs from the one drawn whole";
    if (c.first < 0) {
      EXPECT_TRUE(whole);
      continue;
    }
    EXPECT_FALSE(whole);
    for (int y = 0; y < now.height; ++y)
      EXPECT_EQ(drawn[size_t(y)], y >= c.first && y <= c.last) << "row " << y;
  }
}

TEST_F(VgaTest, AddressesOutsideVideoMemoryAreOrdinaryMemory) {
  uint32_t a = heap_malloc(16);
  uint8_t src[4] = {1, 2, 3, 4};
  vga_write(a, src, 4);
  EXPECT_EQ(peek32(a), 0x04030201u);
  EXPECT_EQ(vga_read16(a + 2), 0x0403);
}

// Each cell's pixels from its glyph, its attribute and the registers: the
// ninth column of the line-drawing characters (C0h-DFh) when the attribute
// controller asks for it, the background's bright bit taken for blinking
// when it asks for that, the cursor's scan lines, and in a 40-column mode
// every dot twice.
TEST_F(VgaTest, TextCellsDrawTheirGlyphNinthColumnBlinkAndCursorAsTheRegistersSay) {
  if (!fonts_installed()) GTEST_SKIP() << "console-data fonts not installed";
  // The BIOS's colours for the attributes used.
  auto colour = [](int a) {
    switch (a) {
      case 0x1: return 0x0000AAu;
      case 0x4: return 0xAA0000u;
      case 0x7: return 0xAAAAAAu;
      case 0x9: return 0x5555FFu;
      case 0xC: return 0xFF5555u;
      case 0xE: return 0xFFFF55u;
      case 0xF: return 0xFFFFFFu;
      default: ADD_FAILURE() << "no colour for " << a; return 0u;
    }
  };
  struct Case {
    const char* what;
    uint8_t mode, chr, attr;
    bool blink, line_graphics, cursor;
  };
  const Case cases[] = {
      {"a letter", 0x03, 'A', 0x1F, true, true, false},
      {"a line character, its ninth column drawn", 0x03, 0xC4, 0x4E, true, true, false},
      {"a line character, the ninth column off", 0x03, 0xC4, 0x4E, true, false, false},
      {"the first line character", 0x03, 0xC0, 0x4E, true, true, false},
      {"the last line character", 0x03, 0xDF, 0x4E, true, true, false},
      {"a shade before the line characters", 0x03, 0xB2, 0x1E, true, true, false},
      {"a character after them", 0x03, 0xEC, 0x1E, true, true, false},
      {"a blinking cell's background", 0x03, 'b', 0xC7, true, true, false},
      {"a bright background", 0x03, 'b', 0xC7, false, true, false},
      {"the cursor's scan lines", 0x03, 'c', 0x19, true, true, true},
      {"a 40-column blinking letter", 0x01, 'A', 0x9F, true, true, false},
      {"a 40-column line character under the cursor", 0x01, 0xC4, 0x9E, false, true, true},
  };
  const ConsoleFont* font = font_8x16();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_mode(c.mode);
    const int col = 7, row = 3, cols = c.mode == 0x01 ? 40 : 80, dot = c.mode == 0x01 ? 2 : 1;
    vga_write16(0xB8000 + uint32_t(row * cols + col) * 2, uint16_t(c.chr | (c.attr << 8)));
    inp(0x3DA);  // the attribute controller's flip-flop to its index
    outp(0x3C0, 0x30);
    outp(0x3C0, uint8_t((c.blink ? 0x08 : 0) | (c.line_graphics ? 0x04 : 0)));
    const uint16_t at = c.cursor ? uint16_t(row * cols + col) : 0;
    const uint8_t crtc[][2] = {{0x0A, 13}, {0x0B, 14}, {0x0E, uint8_t(at >> 8)}, {0x0F, uint8_t(at)}};
    for (const auto& r : crtc) {
      outp(0x3D4, r[0]);
      outp(0x3D5, r[1]);
    }
    const Frame f = render_screen(false);
    ASSERT_EQ(f.width, cols * 9 * dot);
    const uint32_t fg = colour(c.attr & 15), bg = colour(c.blink ? (c.attr >> 4) & 7 : c.attr >> 4);
    const bool lines = c.chr >= 0xC0 && c.chr <= 0xDF;
    for (int y = 0; y < 16; ++y) {
      const bool cursor = c.cursor && y >= 13 && y <= 14;
      const uint8_t bits = cursor ? 0xFF : font->glyph[c.chr][y];
      for (int x = 0; x < 9; ++x) {
        const bool on = x < 8 ? (bits >> (7 - x)) & 1 : cursor || (c.line_graphics && lines && (bits & 1));
        for (int d = 0; d < dot; ++d)
          ASSERT_EQ(f.at((col * 9 + x) * dot + d, row * 16 + y), on ? fg : bg) << "x " << x << " y " << y;
      }
    }
    // The cursor moved off and the cell cleared, for the next case.
    vga_write16(0xB8000 + uint32_t(row * cols + col) * 2, 0x0720);
  }
}

TEST_F(VgaTest, TextDumpOfAGraphicsModeIsAnEmptyFileWithANote) {
  set_mode(0x13);
  std::string err, note;
  fs::path txt = dir_ / "g.txt";
  EXPECT_TRUE(dump_screen(txt.string(), err, &note)) << err;
  EXPECT_NE(note.find("graphics"), std::string::npos) << note;
  EXPECT_NE(note.find(txt.string()), std::string::npos) << note;
  EXPECT_TRUE(fs::exists(txt));
  EXPECT_EQ(fs::file_size(txt), 0u);
  EXPECT_FALSE(dump_screen((dir_ / "x.gif").string(), err));
}

// The .bin dump, built the plain way: field by field and pixel by pixel.
std::string state_pixel_by_pixel() {
  const Vga& v = vga();
  std::string s = "PCVIDEO1";
  auto put16 = [&](uint16_t x) {
    s.push_back(char(x & 0xFF));
    s.push_back(char(x >> 8));
  };
  const VideoKind k = v.kind();
  put16(v.vesa_mode() ? v.vesa_mode() : peek8(0x449));
  s.push_back(char(k));
  s.push_back(char(v.pixel_mask()));
  put16(uint16_t(v.width()));
  put16(uint16_t(v.height()));
  uint16_t cx = 0xFFFF, cy = 0xFFFF;
  std::string body;
  const uint8_t* m = v.vram();
  const uint32_t start = v.latched_start();
  if (k == VideoKind::Text) {
    const int cols = v.text_columns(), rows = v.height();
    const int c = int(v.text_cursor_address()) - int(start);
    if (v.text_cursor_visible() && c >= 0 && c < cols * rows) {
      cx = uint16_t(c % cols);
      cy = uint16_t(c / cols);
    }
    for (int r = 0; r < rows; ++r)
      for (int i = 0; i < cols * 2; ++i)
        body.push_back(char(v.text()[(start * 2 + uint32_t(r) * v.row_pitch() * 2 + uint32_t(i)) & (Vga::kTextSize - 1)]));
  } else if (k == VideoKind::Planar16 || k == VideoKind::Colour256) {
    for (int y = 0; y < v.height(); ++y)
      for (int x = 0; x < v.width(); ++x) {
        const uint32_t base = start + uint32_t(y) * v.row_pitch();
        if (k == VideoKind::Colour256) {
          body.push_back(char(m[((base + uint32_t(x) / 4) & 0xFFFF) * 4 + uint32_t(x & 3)]));
          continue;
        }
        const uint8_t* cell = m + ((base + uint32_t(x) / 8) & 0xFFFF) * 4;
        int c = 0;
        for (int p = 0; p < 4; ++p) c |= ((cell[p] >> (7 - (x & 7))) & 1) << p;
        body.push_back(char(c));
      }
  } else {
    body.assign(reinterpret_cast<const char*>(m), size_t(v.width()) * v.height() * (k == VideoKind::Linear16 ? 2 : 1));
  }
  put16(cx);
  put16(cy);
  for (int i = 0; i < 4; ++i) s.push_back(char((body.size() >> (8 * i)) & 0xFF));
  s += body;
  for (int i = 0; i < 16; ++i) s.push_back(char(v.attribute_palette(i)));
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) s.push_back(char(v.dac()[i][c]));
  return s;
}

// Every kind of mode dumps its state byte for byte as laid out in screen.h,
// with the displayed start where memory wraps.
TEST_F(VgaTest, TheStateDumpHoldsEveryByteOfTheVideoStateInItsPlace) {
  struct Case {
    const char* what;
    std::function<void()> set;
  };
  auto vesa = [](uint16_t mode) {
    Regs r;
    r.set_ax(0x4F02);
    r.set_bx(mode);
    int386(0x10, r);
  };
  auto start_at = [](uint16_t start) {
    outpw(0x3D4, uint16_t((start & 0xFF00) | 0x0C));
    outpw(0x3D4, uint16_t(((start & 0xFF) << 8) | 0x0D));
    next_retrace();
  };
  const Case cases[] = {
      {"text with its cursor", [] { set_mode(0x03); }},
      {"text started where its memory wraps", [&] { set_mode(0x03); start_at(0x3F00); }},
      {"40-column text, the cursor hidden", [] {
         set_mode(0x01);
         outpw(0x3D4, 0x200A);
       }},
      {"16 colours", [] { set_mode(0x12); }},
      {"16 colours started where planes wrap", [&] { set_mode(0x0D); start_at(0xF000); }},
      {"mode 13h", [] { set_mode(0x13); }},
      {"unchained, started where planes wrap", [&] {
         set_mode(0x13);
         outpw(0x3C4, 0x0604);
         outpw(0x3D4, 0x0014);
         outpw(0x3D4, 0xE317);
         start_at(0xFF13);
       }},
      {"VESA 8-bit", [&] { vesa(0x101); }},
      {"VESA 16-bit", [&] { vesa(0x10E); }},
  };
  uint32_t seed = 99;
  auto fill = [&](uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      p[i] = uint8_t(seed >> 16);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    fill(vga().vram(), Vga::kVramSize);
    fill(vga().text(), Vga::kTextSize);
    for (int i = 0; i < 256; ++i) dac(uint8_t(i), uint8_t(i * 5 & 63), uint8_t(i & 63), uint8_t(i / 4));
    outpw(0x3D4, uint16_t(((seed & 0x7FF) << 8) | 0x0F));  // the cursor somewhere
    outpw(0x3D4, uint16_t(((seed >> 3) & 0x0700) | 0x0E));
    const std::string state = screen_state();
    EXPECT_EQ(state.size(), 24 + size_t(uint8_t(state[20]) | uint8_t(state[21]) << 8 | uint8_t(state[22]) << 16) + 16 + 768);
    EXPECT_TRUE(state == state_pixel_by_pixel()) << "the dump differs from the state laid out plainly";
  }
}

TEST_F(VgaTest, FrameHashChangesWithThePictureOnly) {
  set_mode(0x13);
  std::string h0 = screen_hash();
  EXPECT_EQ(screen_hash(), h0);
  vga_write8(0xA0000 + 100, 7);
  EXPECT_NE(screen_hash(), h0);
  EXPECT_EQ(h0.size(), 16u);
}

// The window sends again only the parts of the picture that changed: those
// parts, scaled into the picture shown before, must make the new picture
// exactly as a whole scaling does, at every scale and mode size.
TEST(DisplayScale, ChangedPartsScaledOverTheOldPictureGiveTheNewOne) {
  struct Case {
    int width, height, scale;
  };
  uint32_t seed = 12345;
  auto rnd = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(n));
  };
  for (Case c : {Case{320, 200, 3}, Case{320, 200, 4}, Case{640, 480, 2}, Case{720, 400, 1}, Case{720, 400, 2},
                 Case{320, 240, 3}}) {
    Frame before;
    before.width = c.width;
    before.height = c.height;
    before.pixels.resize(size_t(c.width) * c.height);
    for (uint32_t& p : before.pixels) p = uint32_t(rnd(1 << 24));
    for (int trial = 0; trial < 12; ++trial) {
      Frame now = before;
      // A few boxes, and pixels at the picture's corners and edges.
      for (int b = 0; b < trial % 4; ++b) {
        int x = rnd(c.width), y = rnd(c.height), w = 1 + rnd(40), h = 1 + rnd(30);
        for (int yy = y; yy < std::min(c.height, y + h); ++yy)
          for (int xx = x; xx < std::min(c.width, x + w); ++xx) now.at(xx, yy) ^= 0x010203u * uint32_t(1 + b);
      }
      if (trial & 4) now.at(0, 0) ^= 1;
      if (trial & 8) now.at(c.width - 1, c.height - 1) ^= 1;
      if (trial == 3) now.at(c.width - 1, 0) ^= 1;
      if (trial == 7) now.at(0, c.height - 1) ^= 1;
      Frame shown = scale_for_display(before, c.scale);
      std::vector<FrameRect> parts = changed_rects(before, now, trial % 2 ? 2 : 16);
      EXPECT_EQ(parts.empty(), now.pixels == before.pixels);
      for (const FrameRect& r : parts)
        scale_for_display_into(now, c.scale, shown.pixels.data(), size_t(shown.width), r);
      Frame want = scale_for_display(now, c.scale);
      ASSERT_EQ(shown.pixels, want.pixels) << c.width << " x " << c.height << " at " << c.scale << ", trial " << trial;
    }
  }
}

// The picture shown is each pixel `scale` times as wide, each display row the
// picture's row at its place down the 4:3 height: at every scale, whole or
// a part at an odd place.
TEST(DisplayScale, EachDisplayPixelIsThePicturesPixelUnderIt) {
  Frame f;
  f.width = 37;
  f.height = 23;
  f.pixels.resize(size_t(f.width) * f.height);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFFu;
  for (int scale = 1; scale <= 6; ++scale) {
    Frame d = scale_for_display(f, scale);
    ASSERT_EQ(d.width, f.width * scale);
    ASSERT_EQ(d.height, d.width * 3 / 4);
    Frame part;
    part.width = d.width;
    part.height = d.height;
    part.pixels.assign(d.pixels.size(), 0x123456u);
    const FrameRect area{5, 3, 30, 17};
    scale_for_display_into(f, scale, part.pixels.data(), size_t(part.width), area);
    const FrameRect in = display_rect(f, scale, area);
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        const uint32_t want = f.at(x / scale, int(int64_t(y) * f.height / d.height));
        ASSERT_EQ(d.at(x, y), want) << "scale " << scale << " at " << x << ", " << y;
        const bool inside = x >= in.left && x < in.right && y >= in.top && y < in.bottom;
        ASSERT_EQ(part.at(x, y), inside ? want : 0x123456u) << "part, scale " << scale << " at " << x << ", " << y;
      }
  }
}

// The picture shown, kept up to date on the rows looked at, ends as the
// picture now on those rows and as it was on the rest, and the parts given
// are those a comparison of the two pictures gives.
TEST(DisplayScale, KeepingThePictureShownTakesTheRowsThatChangedAndTheirParts) {
  uint32_t seed = 777;
  auto rnd = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(n));
  };
  for (int trial = 0; trial < 40; ++trial) {
    Frame before;
    before.width = 64;
    before.height = 48;
    before.pixels.resize(64 * 48);
    for (uint32_t& p : before.pixels) p = uint32_t(rnd(4));
    Frame now = before;
    for (int k = rnd(trial % 5 == 0 ? 400 : 12); k > 0; --k) now.at(rnd(64), rnd(48)) ^= 0x10u;
    std::vector<uint8_t> rows(48);
    for (uint8_t& r : rows) r = trial % 3 == 0 || rnd(4) != 0;
    const std::vector<FrameRect> want = changed_rects(before, now, trial % 2 ? 2 : 16, &rows);
    Frame shown = before;
    const std::vector<FrameRect> got =
        take_changes(shown, [&](int y) { return &now.pixels[size_t(y) * 64]; }, trial % 2 ? 2 : 16, rows);
    ASSERT_EQ(got.size(), want.size()) << "trial " << trial;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].left, want[i].left);
      EXPECT_EQ(got[i].top, want[i].top);
      EXPECT_EQ(got[i].right, want[i].right);
      EXPECT_EQ(got[i].bottom, want[i].bottom);
    }
    for (int y = 0; y < 48; ++y)
      ASSERT_TRUE(std::equal(&shown.at(0, y), &shown.at(0, y) + 64, &(rows[size_t(y)] ? now : before).at(0, y)))
          << "trial " << trial << ", row " << y;
  }
}

// A one-pixel change is one pixel's part, on the display the rows it is shown on.
TEST(DisplayScale, AOnePixelChangeIsOnePixelsPart) {
  Frame a;
  a.width = 320;
  a.height = 200;
  a.pixels.assign(320 * 200, 0u);
  // Wherever it lies in the row: at its ends, at the edges of the pieces
  // the rows are compared in.
  for (int x : {0, 1, 7, 8, 9, 17, 311, 312, 318, 319}) {
    Frame b = a;
    b.at(x, 101) = 5;
    std::vector<FrameRect> parts = changed_rects(a, b);
    ASSERT_EQ(parts.size(), 1u) << x;
    EXPECT_EQ(parts[0].left, x);
    EXPECT_EQ(parts[0].right, x + 1);
    EXPECT_EQ(parts[0].top, 101);
    EXPECT_EQ(parts[0].bottom, 102);
    b.at(319 - x, 101) = 6;  // and a second one, the other way along the row
    parts = changed_rects(a, b);
    ASSERT_EQ(parts.size(), 1u) << x;
    EXPECT_EQ(parts[0].left, std::min(x, 319 - x));
    EXPECT_EQ(parts[0].right, std::max(x, 319 - x) + 1);
  }
  Frame b = a;
  b.at(17, 101) = 5;
  std::vector<FrameRect> parts = changed_rects(a, b);
  FrameRect d = display_rect(b, 3, parts[0]);  // 960 x 720: rows 363.6 .. 367.2
  EXPECT_EQ(d.left, 51);
  EXPECT_EQ(d.right, 54);
  EXPECT_EQ(d.top, 364);
  EXPECT_EQ(d.bottom, 368);
  EXPECT_TRUE(changed_rects(a, a).empty());
}

TEST(ConsoleFont, MissingFontsGiveAMessageNamingThePackage) {
  set_console_font_dir("/nonexistent-font-dir");
  std::string err;
  EXPECT_EQ(font_8x16(&err), nullptr);
  EXPECT_NE(err.find("console-data"), std::string::npos);
  EXPECT_EQ(font_8x8(&err), nullptr);
  set_console_font_dir("/usr/share/consolefonts");
}

// A font file that unpacks to more than a font can hold is refused, and read
// no further: gigabytes after a good header cost nothing.
TEST(ConsoleFont, AFontFileOfGigabytesIsRefusedUnread) {
  char t[] = "/tmp/console_font_test_XXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  const std::string dir = t, path = dir + "/default8x16.psf.gz";
  std::string psf = {0x36, 0x04, 0x00, 0x10};
  psf += std::string(256 * 16, '\x18');
  for (uint64_t size : {uint64_t(psf.size()), uint64_t(4) << 30}) {
    SCOPED_TRACE(size);
    std::ofstream(path, std::ios::binary) << psf;
    std::filesystem::resize_file(path, size);
    set_console_font_dir(dir);
    std::string err;
    const int64_t before = thread_cpu_ns();
    const ConsoleFont* f = font_8x16(&err);
    EXPECT_EQ(f != nullptr, size == psf.size()) << err;
    // 4 MB unpacked at most, some milliseconds; the whole file would take seconds.
    EXPECT_LT(thread_cpu_ns() - before, 500'000'000);
  }
  set_console_font_dir("/usr/share/consolefonts");
  std::filesystem::remove_all(dir);
}

TEST(ConsoleFont, EightByEightFontHasTheCodePage437Glyphs) {
  const ConsoleFont* f8 = font_8x8();
  if (!f8) GTEST_SKIP() << "console-data fonts not installed";
  // 9Bh, 9Dh and AFh (cent, yen, right guillemet) come from another font file.
  int lit = 0;
  for (int y = 0; y < 8; ++y) lit += __builtin_popcount(f8->glyph[0x9B][y]);
  EXPECT_GT(lit, 6);
  EXPECT_NE(std::memcmp(f8->glyph[0x9B], f8->glyph[0x9D], 8), 0);
  const ConsoleFont* f16 = font_8x16();
  ASSERT_NE(f16, nullptr);
  EXPECT_EQ(f16->height, 16);
  // 'A' has pixels, a space has none.
  int a = 0, sp = 0;
  for (int y = 0; y < 16; ++y) {
    a += __builtin_popcount(f16->glyph[uint8_t('A')][y]);
    sp += __builtin_popcount(f16->glyph[uint8_t(' ')][y]);
  }
  EXPECT_GT(a, 10);
  EXPECT_EQ(sp, 0);
}

}  // namespace
}  // namespace pc
