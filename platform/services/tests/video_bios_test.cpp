/*
 * Tests the emulated video BIOS by issuing int 10h and checking the results in returned registers,
 * the BIOS data area, VGA memory and the VGA device state. Calls that fill a caller's buffer at
 * ES:DI go through DPMI 0300h, so the BIOS sees a real-mode segment. Each test boots a fresh
 * machine in SetUp. TearDown puts vesa_hicolour back because one test switches it off in the
 * shared config().
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/boot.h"
#include "platform/devices/console_font.h"
#include "platform/devices/screen.h"
#include "platform/devices/vga.h"
#include "platform/kits/graph_text.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace pc {
namespace {

// Sets AX..DX, raises int 10h through int386 and returns the registers as the handler left them,
// so tests read results such as AL, DX or CX straight from the copy.
Regs int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Regs r;
  r.set_ax(ax);
  r.set_bx(bx);
  r.set_cx(cx);
  r.set_dx(dx);
  int386(0x10, r);
  return r;
}

// DPMI 0300h: simulate real-mode interrupt 10h with ES = DS = seg, DI = 0.
Regs real_mode_int10(uint16_t ax, uint16_t cx, uint16_t seg) {
  // The 50 zeroed bytes cover the real-mode call structure, so EDI (offset 0) stays 0, making the
  // buffer seg:0, and SS:SP stays 0, which asks the DPMI host to supply the stack.
  uint32_t rm = heap_malloc(64);
  std::memset(linear(rm), 0, 50);
  poke32(rm + 0x1C, ax);  // EAX
  poke32(rm + 0x18, cx);  // ECX
  poke16(rm + 0x22, seg);  // ES
  poke16(rm + 0x24, seg);  // DS
  Regs r;
  r.set_ax(0x0300);
  r.set_bl(0x10);
  r.edi = rm;
  // Only EAX and the flags come back; callers read what the BIOS wrote into the buffer at seg<<4
  // directly.
  int386(0x31, r);
  Regs out;
  out.eax = peek32(rm + 0x1C);
  out.flags = r.flags;
  heap_free(rm);
  return out;
}

// Reads the character bytes (even offsets) of one 80-column row at B8000h and strips trailing
// blanks, so a row holding "first" and 75 spaces compares equal to "first".
std::string text_row(int row) {
  std::string s;
  for (int c = 0; c < 80; ++c) s.push_back(char(vga_read8(0xB8000 + uint32_t(row * 80 + c) * 2)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class VideoBiosTest : public ::testing::Test {
 protected:
  void SetUp() override { boot(Config{}); }
  void TearDown() override { config().vesa_hicolour = true; }
};

// AH=0Fh answers the mode in AL and the column count in AH; after mode 13h the data byte at 449h
// holds the mode and the word at 44Eh (page offset) is 0.
TEST_F(VideoBiosTest, ModeSetAndGetModeAndTheBiosData) {
  EXPECT_EQ(int10(0x0F00).al(), 0x03);
  EXPECT_EQ(int10(0x0F00).ah(), 80);
  int10(0x0013);
  EXPECT_EQ(int10(0x0F00).al(), 0x13);
  EXPECT_EQ(peek8(0x449), 0x13);
  EXPECT_EQ(peek16(0x44E), 0);
  EXPECT_EQ(vga().kind(), VideoKind::Colour256);
  int10(0x0003);
  EXPECT_EQ(vga().kind(), VideoKind::Text);
  // Mode 3 clears to grey blanks.
  EXPECT_EQ(vga_read16(0xB8000), 0x0720);
}

TEST_F(VideoBiosTest, VesaInformationIsA256ByteBlockWithItsModeListInRealModeMemory) {
  // dos_alloc counts 16-byte paragraphs: 32 × 16 = 512 bytes, and the 0xEE fill shows the block
  // stops at byte 256.
  uint16_t seg = dos_alloc(32);  // 512 bytes: the half after the block must stay untouched
  ASSERT_NE(seg, 0);
  uint32_t buf = uint32_t(seg) << 4;
  std::memset(linear(buf), 0xEE, 512);
  Regs r = real_mode_int10(0x4F00, 0, seg);
  EXPECT_EQ(r.ax(), 0x004F);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(linear(buf)), 4), "VESA");
  for (int i = 256; i < 512; ++i) ASSERT_EQ(peek8(buf + i), 0xEE) << i;
  RealPtr list;
  list.offset = peek16(buf + 14);
  list.segment = peek16(buf + 16);
  std::vector<uint16_t> modes;
  // The list's far pointer sits at bytes 14 (offset) and 16 (segment) and ends with FFFFh; the
  // 64-entry cap stops the loop if no terminator is found.
  for (uint32_t a = list.linear_address(); peek16(a) != 0xFFFF && modes.size() < 64; a += 2) modes.push_back(peek16(a));
  EXPECT_EQ(modes, (std::vector<uint16_t>{0x101, 0x10E, 0x111}));

  // Mode information: the granularity word at byte 4 is 64 (KiB).
  r = real_mode_int10(0x4F01, 0x101, seg);
  // 4F01h with CX = mode overwrites the same buffer: width at byte 18, height at 20, bits per
  // pixel at 25; for 111h that is 16 bpp with a 5-bit red field at bit 11 (5:6:5).
  EXPECT_EQ(r.ax(), 0x004F);
  EXPECT_EQ(peek16(buf + 4), 64);
  EXPECT_EQ(peek16(buf + 18), 640);
  EXPECT_EQ(peek16(buf + 20), 480);
  EXPECT_EQ(peek8(buf + 25), 8);
  r = real_mode_int10(0x4F01, 0x111, seg);
  EXPECT_EQ(peek8(buf + 25), 16);
  EXPECT_EQ(peek8(buf + 31), 5);   // red bits
  EXPECT_EQ(peek8(buf + 32), 11);  // red position
}

TEST_F(VideoBiosTest, WithoutHiColourTheSixteenBitModesAreNeitherListedNorSet) {
  config().vesa_hicolour = false;
  // Reboots with the changed config; SetUp booted with defaults.
  boot(config());
  uint16_t seg = dos_alloc(16);
  uint32_t buf = uint32_t(seg) << 4;
  real_mode_int10(0x4F00, 0, seg);
  RealPtr list;
  list.offset = peek16(buf + 14);
  list.segment = peek16(buf + 16);
  EXPECT_EQ(peek16(list.linear_address()), 0x101);
  EXPECT_EQ(peek16(list.linear_address() + 2), 0xFFFF);
  // AX=014Fh means the function exists (AL=4Fh) but failed (AH=01h), and the mode stays text.
  EXPECT_EQ(int10(0x4F02, 0x111).ax(), 0x014F);
  EXPECT_EQ(vga().kind(), VideoKind::Text);
  EXPECT_EQ(int10(0x4F02, 0x101).ax(), 0x004F);
  EXPECT_EQ(vga().kind(), VideoKind::Linear8);
}

TEST_F(VideoBiosTest, BankSelectAndReadBack) {
  int10(0x4F02, 0x101);
  // 4F05h with BH=0 selects window A bank DX=3, BH=1 reads it back in DX, and 4F03h reports the
  // current mode in BX; with 64 KiB banks, A0000h+5 lands at VRAM 3 × 65536 + 5.
  EXPECT_EQ(int10(0x4F05, 0x0000, 0, 3).ax(), 0x004F);
  EXPECT_EQ(int10(0x4F05, 0x0100).dx(), 3);
  EXPECT_EQ(int10(0x4F03).bx(), 0x101);
  vga_write8(0xA0000 + 5, 0x42);
  EXPECT_EQ(vga().vram()[3 * 65536 + 5], 0x42);
}

TEST_F(VideoBiosTest, CursorShapeAndPositionRoundTrip) {
  int10(0x0200, 0, 0, 0x0C21);  // row 12, column 33
  Regs r = int10(0x0300);
  EXPECT_EQ(r.dx(), 0x0C21);
  // DH=12, DL=33 gives the text cursor address 12 × 80 + 33 = 993.
  EXPECT_EQ(vga().text_cursor_address(), 12 * 80 + 33);
  // The text library hides the cursor with 2402h and restores what it read.
  uint16_t saved = int10(0x0300).cx();
  // CH=24h has bit 5 set, which turns the cursor off; putting back the saved shape shows it again.
  int10(0x0100, 0, 0x2402);
  EXPECT_FALSE(vga().text_cursor_visible());
  int10(0x0100, 0, saved);
  EXPECT_TRUE(vga().text_cursor_visible());
}

TEST_F(VideoBiosTest, TeletypeWritesWrapsAndScrollsInTextMode) {
  // Starting on row 24, the CR LF after "first" scrolls the screen up one row, leaving "first" on
  // row 23, "second" on row 24 and the cursor at column 6 (1806h).
  int10(0x0200, 0, 0, 0x1800);  // last row
  for (char c : std::string("first\r\nsecond")) int10(uint16_t(0x0E00 | uint8_t(c)));
  EXPECT_EQ(text_row(23), "first");
  EXPECT_EQ(text_row(24), "second");
  EXPECT_EQ(int10(0x0300).dx(), 0x1806);
  int10(0x0E08);  // backspace moves back without erasing
  EXPECT_EQ(int10(0x0300).dx(), 0x1805);
}

TEST_F(VideoBiosTest, CharacterOutputWithAttributeRepeats) {
  int10(0x0200, 0, 0, 0x0203);
  // AH=09h writes AL='A' with attribute BL=1Eh CX=4 times from the cursor (row 2, column 3),
  // filling columns 3 to 6; the attribute check reads the last copy.
  int10(0x0941, 0x001E, 4);  // 'A' yellow on blue, 4 times
  EXPECT_EQ(text_row(2), "   AAAA");
  EXPECT_EQ(vga_read8(0xB8000 + (2 * 80 + 6) * 2 + 1), 0x1E);
  EXPECT_EQ(int10(0x0300).dx(), 0x0203);  // the cursor stays
}

TEST_F(VideoBiosTest, TeletypeDrawsGlyphsInMode13h) {
  if (!font_8x8()) GTEST_SKIP() << "console-data fonts not installed";
  int10(0x0013);
  // In mode 13h a row is 320 pixels and a cell is 8×8, so cell (1,1) spans pixels 8..15 in both
  // directions; every pixel there must be colour 14 or background 0.
  int10(0x0200, 0, 0, 0x0101);  // row 1, column 1: pixels (8..15, 8..15)
  int10(0x0E41, 0x000E);        // 'A' in colour 14
  int lit = 0, other = 0;
  for (int y = 8; y < 16; ++y)
    for (int x = 8; x < 16; ++x) {
      uint8_t p = vga_read8(0xA0000 + uint32_t(y) * 320 + uint32_t(x));
      if (p == 14) ++lit;
      else if (p != 0) ++other;
    }
  EXPECT_GT(lit, 10);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(int10(0x0300).dx(), 0x0102);
}

TEST_F(VideoBiosTest, DacBlockFunctionsWriteAndReadThePalette) {
  uint32_t table = heap_malloc(768);
  // Table byte i holds 2i, so entry 100 + k gets bytes 3k..3k+2: entry 100 green = 2, entry 109
  // blue = byte 29 = 58, entry 105 = 30, 32, 34.
  for (int i = 0; i < 30; ++i) poke8(table + i, uint8_t(i * 2));
  Regs r;
  r.set_ax(0x1012);
  r.set_bx(100);
  r.set_cx(10);
  r.edx = table;
  int386(0x10, r);
  EXPECT_EQ(vga().dac()[100][1], 2);
  EXPECT_EQ(vga().dac()[109][2], 58);
  uint32_t back = heap_malloc(768);
  // 1017h reuses BX=100 and CX=10 left in r and copies the same 30 bytes to the EDX buffer.
  r.set_ax(0x1017);
  r.edx = back;
  int386(0x10, r);
  EXPECT_EQ(std::memcmp(linear(back), linear(table), 30), 0);
  Regs one = int10(0x1015, 105);
  EXPECT_EQ(one.dh(), 30);
  EXPECT_EQ(one.ch(), 32);
  EXPECT_EQ(one.cl(), 34);
  // 1010h sets entry BX=5 from DH=red 3, CH=green 1, CL=blue 2.
  int10(0x1010, 5, 0x0102, 0x0300);
  EXPECT_EQ(vga().dac()[5][0], 3);
  EXPECT_EQ(vga().dac()[5][1], 1);
  EXPECT_EQ(vga().dac()[5][2], 2);
}

TEST_F(VideoBiosTest, GraphicsLibraryTextFollowsTheBiosCursorAndReturnsToAPosition) {
  // What was printed before (through the BIOS) decides where the library starts.
  for (char c : std::string("Banner\r\n")) int10(uint16_t(0x0E00 | uint8_t(c)));
  // The library counts from 1: the BIOS cursor at row 1, column 0 after "Banner\r\n" reads as (2,
  // 1), and the 28-character message ends before column 29.
  crt::TextPosition p0 = crt::get_text_position();
  EXPECT_EQ(p0.row, 2);
  EXPECT_EQ(p0.col, 1);
  crt::out_text("Creating Setup Directories..");
  crt::TextPosition mark = crt::get_text_position();
  EXPECT_EQ(mark.col, 29);
  // Each pass goes back to the mark and overwrites the previous figure; "100%" is at least as long
  // as the others, so the row ends "..100%".
  for (int pct : {10, 55, 100}) {
    crt::set_text_position(mark.row, mark.col);
    crt::out_text((std::to_string(pct) + "%").c_str());
  }
  crt::out_text("\n");
  EXPECT_EQ(text_row(0), "Banner");
  EXPECT_EQ(text_row(1), "Creating Setup Directories..100%");
  EXPECT_EQ(crt::get_text_position().row, 3);
  // The BIOS cursor follows, so printing through DOS goes on from there.
  EXPECT_EQ(int10(0x0300).dx(), 0x0200);
}

}  // namespace
}  // namespace pc
