// kelvar's graphics kit: pictures with exact pixels and palettes, pages,
// transfers anchored at their lower-left corner, clipped and mirrored images,
// DAC blocks, delays and the joystick.
#include "platform/kits/gfx_kit.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/devices/game_port.h"
#include "platform/devices/vga.h"
#include "platform/machine/clock.h"
#include "platform/machine/memory.h"
#include "platform/services/dos.h"

namespace {

struct Pic {
  int w, h;
  std::vector<uint8_t> pix;
  std::vector<uint8_t> rgb;  // 8-bit triples
};

int gif_out(GifFileType* g, const GifByteType* b, int n) {
  auto* v = static_cast<std::vector<uint8_t>*>(g->UserData);
  v->insert(v->end(), b, b + n);
  return n;
}

std::vector<uint8_t> encode_gif(const Pic& p, int left = 0, int top = 0, int screen_w = 0, int screen_h = 0) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, gif_out, &err);
  int colours = int(p.rgb.size() / 3);
  std::vector<GifColorType> c(static_cast<size_t>(colours));
  for (int i = 0; i < colours; ++i) c[size_t(i)] = {p.rgb[size_t(3 * i)], p.rgb[size_t(3 * i + 1)], p.rgb[size_t(3 * i + 2)]};
  ColorMapObject* map = GifMakeMapObject(colours, c.data());
  int bits = 1;
  while ((1 << bits) < colours) ++bits;
  EGifPutScreenDesc(g, screen_w ? screen_w : p.w, screen_h ? screen_h : p.h, bits, 0, map);
  EGifPutImageDesc(g, left, top, p.w, p.h, false, nullptr);
  for (int y = 0; y < p.h; ++y) EGifPutLine(g, const_cast<GifPixelType*>(p.pix.data() + size_t(y) * size_t(p.w)), p.w);
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

// Run-length coded 8-bit PCX with its 256-colour palette.
std::vector<uint8_t> encode_pcx(const Pic& p, int left, int top) {
  std::vector<uint8_t> v(128, 0);
  v[0] = 10, v[1] = 5, v[2] = 1, v[3] = 8, v[65] = 1;
  auto w16 = [&](int at, int x) { v[size_t(at)] = uint8_t(x), v[size_t(at + 1)] = uint8_t(x >> 8); };
  w16(4, left), w16(6, top), w16(8, left + p.w - 1), w16(10, top + p.h - 1), w16(66, p.w);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w;) {
      uint8_t b = p.pix[size_t(y * p.w + x)];
      int run = 1;
      while (x + run < p.w && run < 63 && p.pix[size_t(y * p.w + x + run)] == b) ++run;
      if (run > 1 || b >= 0xC0) v.push_back(uint8_t(0xC0 | run));
      v.push_back(b);
      x += run;
    }
  v.push_back(12);
  std::vector<uint8_t> pal = p.rgb;
  pal.resize(768);
  v.insert(v.end(), pal.begin(), pal.end());
  return v;
}

class GfxKit : public ::testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    char t[] = "/tmp/gfx_kit_test_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    pc::Config cfg;
    cfg.headless = true;
    cfg.drives['C'].host_dir = dir;
    cfg.cwd = "C:\\";
    cfg.joysticks = 1;
    pc::boot(cfg);
    pc::dos_set_host_stdout(false);
    gfx_init();
    gfx_set_mode(19);
  }
  void TearDown() override {
    pc::power_off();
    std::filesystem::remove_all(dir);
  }
  void put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  }
  static uint8_t screen(int x, int y) { return pc::vga().vram()[y * 320 + x]; }
  static Pic pattern(int w, int h, int colours) {
    Pic p{w, h, {}, {}};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.pix.push_back(uint8_t((x * 7 + y * 3) % colours));
    for (int i = 0; i < colours; ++i) p.rgb.insert(p.rgb.end(), {uint8_t(i * 4), uint8_t(255 - i), uint8_t(i * 2 + 1)});
    return p;
  }
};

TEST_F(GfxKit, GifAndPcxKeepEveryPixelValueAndLoadTheirPalette) {
  Pic p = pattern(40, 30, 256);
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    int (*show)(const char*);
  } cases[] = {{"A.GIF", encode_gif(p, 10, 20, 320, 200), gfx_show_gif}, {"A.PCX", encode_pcx(p, 10, 20), gfx_show_pcx}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    gfx_alloc_page(5);
    gfx_set_page(5);
    put(c.file, c.bytes);
    ASSERT_EQ(c.show(c.file), kGfxOk);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(gfx_get_pixel(10 + x, 20 + y), p.pix[size_t(y * 40 + x)]) << x << "," << y;
    EXPECT_EQ(gfx_get_pixel(9, 20), 0);  // around the picture the page is as it was
    uint8_t dac[256 * 3];
    gfx_get_dacs(0, 256, dac);
    for (int i = 0; i < 256 * 3; ++i) ASSERT_EQ(dac[i], p.rgb[size_t(i)] >> 2) << i;
    gfx_set_page(0);
    gfx_free_page(5);
  }
}

TEST_F(GfxKit, MissingOrDamagedPictureLeavesPageAndPaletteAlone) {
  gfx_set_color(33);
  gfx_fill_page();
  uint8_t before[768], after[768];
  gfx_get_dacs(0, 256, before);
  std::vector<uint8_t> gif = encode_gif(pattern(16, 16, 16));
  gif.resize(20);
  put("CUT.GIF", gif);
  put("BAD.PCX", std::vector<uint8_t>(200, 7));
  put("EMPTY.GIF", {});
  put("EMPTY.PCX", {});
  EXPECT_EQ(gfx_show_gif("NONE.GIF"), kGfxNoFile);
  EXPECT_EQ(gfx_show_gif("EMPTY.GIF"), kGfxBadFile);
  EXPECT_EQ(gfx_show_pcx("EMPTY.PCX"), kGfxBadFile);
  EXPECT_EQ(gfx_show_pcx("NONE.PCX"), kGfxNoFile);
  EXPECT_EQ(gfx_show_gif("CUT.GIF"), kGfxBadFile);
  EXPECT_EQ(gfx_show_pcx("BAD.PCX"), kGfxBadFile);
  gfx_get_dacs(0, 256, after);
  EXPECT_EQ(std::memcmp(before, after, 768), 0);
  EXPECT_EQ(screen(0, 0), 33);
  EXPECT_EQ(screen(319, 199), 33);
}

// A GIF shows its first image; the file is read to its end, so damage in a
// later image refuses it too, and no image may claim more than 4096 pixels a
// side (a damaged size once asked for 1.2 G pixels).
TEST_F(GfxKit, GifShowsItsFirstImageAndRefusesAnyImageOfAbsurdSize) {
  std::vector<uint8_t> a = encode_gif(pattern(16, 16, 16)), b = encode_gif(pattern(8, 4, 16), 3, 2, 16, 16);
  auto image_at = [](const std::vector<uint8_t>& g) { return size_t(13 + 3 * (1 << ((g[10] & 7) + 1))); };
  ASSERT_EQ(a[image_at(a)], 0x2C);
  ASSERT_EQ(b[image_at(b)], 0x2C);
  // `first` followed by the image of `second`.
  auto two = [&image_at](const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
    std::vector<uint8_t> g(first.begin(), first.end() - 1);  // without the trailer
    g.insert(g.end(), second.begin() + long(image_at(second)), second.end());
    return g;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
  };
  std::vector<Case> cases = {{"TWO.GIF", two(a, b), kGfxOk},
                             {"CUTTWO.GIF", two(a, b), kGfxBadFile},
                             {"HUGE.GIF", a, kGfxBadFile},
                             {"TALL2.GIF", two(a, encode_gif(pattern(8, 4097, 16))), kGfxBadFile},
                             {"WIDE.GIF", encode_gif(pattern(4097, 1, 16)), kGfxBadFile}};
  cases[1].bytes.resize(cases[1].bytes.size() - 6);
  size_t at = image_at(a);
  cases[2].bytes[at + 5] = 0x40, cases[2].bytes[at + 6] = 0xAA, cases[2].bytes[at + 7] = 0xAE, cases[2].bytes[at + 8] = 0x6C;
  for (Case& c : cases) {
    gfx_set_color(33);
    gfx_fill_page();
    put(c.name, c.bytes);
    EXPECT_EQ(gfx_show_gif(c.name), c.result) << c.name;
    Pic p = pattern(16, 16, 16);
    EXPECT_EQ(screen(15, 15), c.result == kGfxOk ? p.pix[255] : 33) << c.name;
    EXPECT_EQ(screen(16, 15), 33) << c.name;
  }
}

// A picture file is no longer than its header lets it be: a GIF its header,
// colour table, 64 KiB besides and three bytes a pixel of its logical screen;
// a PCX its header, two bytes a pixel of each coded line and its palette. Up
// to that length it shows (what lies past a GIF's trailer or between a PCX's
// lines and its palette is not looked at); a byte more and it is damaged, and
// a file of gigabytes is read no further than that.
TEST_F(GfxKit, APictureFileLongerThanItsHeaderAllowsIsDamagedAndReadNoFurther) {
  Pic p = pattern(40, 30, 256);
  std::vector<uint8_t> gif = encode_gif(p), pcx = encode_pcx(p, 0, 0);
  const size_t gif_most = 13 + 768 + 65536 + 3 * 40 * 30, pcx_most = 128 + 2 * 40 * 30 + 769;
  auto padded = [](std::vector<uint8_t> file, size_t size, bool before_palette) {
    const size_t at = before_palette ? file.size() - 769 : file.size();
    file.insert(file.begin() + long(at), size - file.size(), 0x5A);
    return file;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int (*show)(const char*);
    int result;
  } cases[] = {{"FULL.GIF", padded(gif, gif_most, false), gfx_show_gif, kGfxOk},
               {"OVER.GIF", padded(gif, gif_most + 1, false), gfx_show_gif, kGfxBadFile},
               {"FULL.PCX", padded(pcx, pcx_most, true), gfx_show_pcx, kGfxOk},
               {"OVER.PCX", padded(pcx, pcx_most + 1, true), gfx_show_pcx, kGfxBadFile}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx_set_color(33);
    gfx_fill_page();
    put(c.name, c.bytes);
    EXPECT_EQ(c.show(c.name), c.result);
    EXPECT_EQ(screen(39, 29), c.result == kGfxOk ? p.pix.back() : 33);
  }
  // Gigabytes of nothing after a good header: refused after the header's
  // allowance, a few dozen reads of the run-time's buffer.
  struct Huge {
    const char* name;
    std::vector<uint8_t> head;
    int (*show)(const char*);
  } huge[] = {{"HUGE.GIF", gif, gfx_show_gif}, {"HUGE.PCX", pcx, gfx_show_pcx}};
  for (auto& [name, head, show] : huge) {
    SCOPED_TRACE(name);
    head.resize(128);
    put(name, head);
    std::filesystem::resize_file(dir + "/" + name, 4ull << 30);
    const pc::Ticks before = pc::now();
    EXPECT_EQ(show(name), kGfxBadFile);
    EXPECT_LT(pc::now() - before, pc::kPitHz / 10);
  }
}

TEST_F(GfxKit, SixteenColourGifFillsThePlanarScreenWithItsOwnColours) {
  gfx_set_mode(18);
  Pic p = pattern(640, 480, 16);
  put("BIG.GIF", encode_gif(p));
  ASSERT_EQ(gfx_show_gif("BIG.GIF"), kGfxOk);
  for (auto [x, y] : {std::pair{0, 0}, {639, 479}, {321, 200}, {5, 477}})
    EXPECT_EQ(gfx_get_pixel(x, y), p.pix[size_t(y * 640 + x)]) << x << "," << y;
  // Colour c shows DAC entry c.
  EXPECT_EQ(pc::vga().attribute_palette(7), 7);
  EXPECT_EQ(pc::vga().dac()[5][0], p.rgb[15] >> 2);
}

// Each pixel's four colour bits land in the four planes at bit 7 - x % 8 of
// byte y * 80 + x / 8, whole rows and parts of rows alike, and read back.
TEST_F(GfxKit, PlanarScreenKeepsEveryColourBitInItsPlane) {
  gfx_set_mode(18);
  Pic p{640, 480, {}, {}};
  uint32_t seed = 12345;
  for (int i = 0; i < 640 * 480; ++i) {
    seed = seed * 1103515245u + 12345u;
    p.pix.push_back(uint8_t((seed >> 16) & 15));
  }
  for (int i = 0; i < 16; ++i) p.rgb.insert(p.rgb.end(), {uint8_t(i * 16), uint8_t(i), uint8_t(255 - i)});
  put("NOISE.GIF", encode_gif(p));
  ASSERT_EQ(gfx_alloc_page(1), 0);
  gfx_set_page(1);
  ASSERT_EQ(gfx_show_gif("NOISE.GIF"), kGfxOk);
  gfx_copy_page(1, 0);
  auto plane_pixel = [](int x, int y) {
    const uint8_t* v = pc::vga().vram();
    int c = 0;
    for (int plane = 0; plane < 4; ++plane) c |= ((v[4 * (y * 80 + x / 8) + plane] >> (7 - x % 8)) & 1) << plane;
    return c;
  };
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) wrong += plane_pixel(x, y) != p.pix[size_t(y * 640 + x)];
  EXPECT_EQ(wrong, 0);
  // Part of a row: what is around it stays; the screen reads back into a page.
  gfx_transfer(3, 100, 10, 40, 203, 300, 1, 0);
  ASSERT_EQ(gfx_alloc_page(2), 0);
  gfx_copy_page(0, 2);
  gfx_set_page(2);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      bool moved = x >= 203 && x <= 300 && y >= 270 && y <= 300;
      int want = moved ? p.pix[size_t((y - 260) * 640 + x - 200)] : p.pix[size_t(y * 640 + x)];
      wrong += plane_pixel(x, y) != want || gfx_get_pixel(x, y) != want;
    }
  EXPECT_EQ(wrong, 0);
  // A colour past 15 keeps its low four bits, in whole rows and in parts.
  gfx_set_page(0);
  gfx_set_color(0x35);
  gfx_rect(0, 639, 0, 1);
  gfx_set_color(0xFA);
  gfx_rect(9, 20, 1, 1);
  EXPECT_EQ(plane_pixel(0, 0), 5);
  EXPECT_EQ(plane_pixel(8, 1), 5);
  EXPECT_EQ(plane_pixel(9, 1), 10);
  EXPECT_EQ(gfx_get_pixel(20, 1), 10);
}

TEST_F(GfxKit, TransferPutsTheLowerLeftCornerAtTheTargetPointAndClips) {
  gfx_alloc_page(3);
  gfx_set_page(3);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      gfx_set_color((x + y) & 0xFF);
      if (x <= 50 && y >= 5 && y <= 20) gfx_point(x, y);
    }
  // The rectangle x 0..50, y 5..20 lands with its lower-left corner at (35, 67).
  gfx_transfer(0, 50, 5, 20, 35, 67, 3, 0);
  EXPECT_EQ(screen(35, 67), (0 + 20) & 0xFF);
  EXPECT_EQ(screen(85, 52), (50 + 5) & 0xFF);
  EXPECT_EQ(screen(34, 67), 0);
  EXPECT_EQ(screen(35, 68), 0);
  EXPECT_EQ(screen(35, 51), 0);
  // Past the right and bottom edges only what fits is copied.
  gfx_transfer(0, 50, 5, 20, 300, 205, 3, 0);
  EXPECT_EQ(screen(319, 199), (19 + 14) & 0xFF);
  // A whole page copy keeps every byte.
  gfx_copy_page(0, 3);
  gfx_set_page(3);
  EXPECT_EQ(gfx_get_pixel(85, 52), (50 + 5) & 0xFF);
}

TEST_F(GfxKit, ImagesDrawFromTheCursorUpwardWithColourZeroTransparentAndMirrored) {
  // 3 x 2: top row 1 2 3, bottom row 4 0 6.
  const uint8_t img[6] = {1, 2, 3, 4, 0, 6};
  gfx_set_color(9);
  gfx_fill_page();
  gfx_move(100, 50);
  gfx_draw_clipped(img, 3, 2);
  EXPECT_EQ(screen(100, 49), 1);
  EXPECT_EQ(screen(102, 49), 3);
  EXPECT_EQ(screen(100, 50), 4);
  EXPECT_EQ(screen(101, 50), 9);  // transparent
  EXPECT_EQ(screen(102, 50), 6);
  gfx_move(200, 50);
  gfx_draw_clipped_mirrored(img, 3, 2);
  EXPECT_EQ(screen(200, 49), 3);
  EXPECT_EQ(screen(202, 49), 1);
  EXPECT_EQ(screen(200, 50), 6);
  EXPECT_EQ(screen(202, 50), 4);
  // Clipped at the page's left edge and at a clip region.
  gfx_move(-1, 10);
  gfx_draw_clipped(img, 3, 2);
  EXPECT_EQ(screen(0, 9), 2);
  EXPECT_EQ(screen(1, 9), 3);
  gfx_set_clip(0, 319, 30, 199);
  gfx_move(150, 30);
  gfx_draw_clipped(img, 3, 2);
  EXPECT_EQ(screen(150, 29), 9);
  EXPECT_EQ(screen(150, 30), 4);
}

TEST_F(GfxKit, PagesAreZeroedReallocatedAndReadOutsideAsZero) {
  ASSERT_EQ(gfx_alloc_page(4), 0);
  gfx_set_page(4);
  gfx_set_color(77);
  gfx_rect(10, 20, 30, 40);
  EXPECT_EQ(gfx_get_pixel(10, 30), 77);
  EXPECT_EQ(gfx_get_pixel(20, 40), 77);
  EXPECT_EQ(gfx_get_pixel(21, 40), 0);
  EXPECT_EQ(gfx_get_pixel(-1, 0), 0);
  EXPECT_EQ(gfx_get_pixel(320, 0), 0);
  // Allocating a page that exists (in DOS memory this time) gives a fresh one.
  ASSERT_EQ(gfx_alloc_conventional_page(4), 0);
  EXPECT_EQ(gfx_get_pixel(10, 30), 0);
  EXPECT_EQ(gfx_free_page(4), 0);
  EXPECT_NE(gfx_free_page(4), 0);
  EXPECT_EQ(gfx_get_page(), 0);
}

TEST_F(GfxKit, StallAndTicksWaitInVirtualTime) {
  EXPECT_EQ(gfx_measure(), 54925);
  int64_t t0 = pc::now_subticks();
  gfx_stall(gfx_measure() / 20 * 64);
  double ms = double(pc::now_subticks() - t0) / pc::kSubTicks / pc::kPitHz * 1000;
  EXPECT_NEAR(ms, 175.8, 1.0);
  pc::Ticks a = pc::now();
  gfx_wait_ticks(30);
  EXPECT_NEAR(double(pc::now() - a) / pc::kPitHz, 30 * 0.0549, 0.06);
}

TEST_F(GfxKit, DacBlocksRoundTripSixBitValues) {
  uint8_t in[12] = {1, 2, 3, 63, 62, 61, 0, 10, 20, 30, 40, 50}, out[12];
  gfx_set_dacs(100, 4, in);
  gfx_get_dacs(100, 4, out);
  EXPECT_EQ(std::memcmp(in, out, 12), 0);
}

TEST_F(GfxKit, JoystickGivesKeypadCodesAndButtonTwoWins) {
  ASSERT_EQ(gfx_init_joystick(1), 0);
  struct Case {
    int x, y, code;
  } cases[] = {{0, 0, 0}, {-127, 0, 75}, {127, 0, 77}, {0, -127, 72}, {0, 127, 80},
               {-127, -127, 71}, {127, -127, 73}, {-127, 127, 79}, {127, 127, 81}};
  for (const Case& c : cases) {
    pc::game_port().set_stick(0, c.x, c.y, 0);
    EXPECT_EQ(gfx_joystick_keys(1), c.code) << c.x << "," << c.y;
  }
  for (auto [mask, want] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, 2}}) {
    pc::game_port().set_stick(0, 0, 0, uint8_t(mask));
    EXPECT_EQ(gfx_joystick_buttons(1), want) << mask;
  }
}

TEST(GfxKitNoStick, AbsentJoystickReadsCentredWithNoButtons) {
  pc::Config cfg;
  cfg.headless = true;
  pc::boot(cfg);
  EXPECT_NE(gfx_init_joystick(1), 0);
  EXPECT_EQ(gfx_joystick_keys(1), 0);
  EXPECT_EQ(gfx_joystick_buttons(1), 0);
  pc::power_off();
}

}  // namespace

TEST_F(GfxKit, ImageSizeOfAHugeSpriteAsksForTooMuchRatherThanWrapping) {
  EXPECT_EQ(gfx_image_size(320, 200), 64000);
  EXPECT_EQ(gfx_image_size(0, 200), 0);
  EXPECT_EQ(gfx_image_size(65534, 65534), INT32_MAX);
}
