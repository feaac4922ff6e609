// What the window shows with a headset fitted: its two screens while its
// display is in stereo, the monitor's picture otherwise.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/boot.h"
#include "platform/devices/screen.h"
#include "platform/devices/vga.h"
#include "platform/devices/vip_port.h"
#include "platform/machine/config.h"
#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"

namespace pc {
namespace {

constexpr uint16_t kVip = VipPort::kDefaultBase;

uint32_t rgb6(uint8_t r, uint8_t g, uint8_t b) {
  auto w = [](uint32_t v) { return (v << 2) | (v >> 4); };
  return (w(r) << 16) | (w(g) << 8) | w(b);
}

void vip(uint8_t reg, uint8_t value) {
  outp(kVip, reg);
  outp(kVip + 1, value);
}

void display(uint8_t value) {
  outp(VipPort::kSwitchIndex, VipPort::kSwitchRegDisplay);
  outp(VipPort::kSwitchData, value);
}

// The headset's palette: entry i is (i / 4, 63 - i / 4, i & 63).
uint32_t headset_colour(uint8_t i) { return rgb6(i >> 2, 63 - (i >> 2), i & 63); }

class HeadsetView : public ::testing::Test {
 protected:
  void start(bool headset) {
    Config c;
    c.headset = headset;
    boot(c);
  }
  void upload_palette() {
    vip(VipPort::kRegMask, 0xFF);
    vip(VipPort::kRegPaletteAddress, 0);
    outp(kVip, VipPort::kRegPaletteData);
    for (int i = 0; i < 256; ++i) {
      outp(kVip + 1, uint8_t(i >> 2));
      outp(kVip + 1, uint8_t(63 - (i >> 2)));
      outp(kVip + 1, uint8_t(i & 63));
    }
  }
  // 640 x 480 x 256 with a monitor palette of greys and a picture whose
  // even rows hold `left` and `right` patterns and whose odd rows are 255.
  static std::vector<uint8_t> vesa_picture() {
    Regs r;
    r.set_ax(0x4F02);
    r.set_bx(0x101);
    int386(0x10, r);
    EXPECT_EQ(r.ax(), 0x004F);
    for (int i = 0; i < 256; ++i) {
      outp(0x3C8, uint8_t(i));
      for (int k = 0; k < 3; ++k) outp(0x3C9, uint8_t(i >> 2));
    }
    std::vector<uint8_t> frame(640 * 480);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        frame[size_t(y) * 640 + x] = y % 2 ? 255 : uint8_t(x < 320 ? (y / 2 + x) % 120 : 120 + (y / 2 + x) % 120);
    for (int bank = 0; bank < 5; ++bank) {
      Regs b;
      b.set_ax(0x4F05);
      b.set_bx(0);
      b.set_dx(uint16_t(bank));
      int386(0x10, b);
      vga_write(0xA0000, &frame[size_t(bank) * 65536], bank < 4 ? 65536 : 45056);
    }
    return frame;
  }
};

TEST_F(HeadsetView, StereoShowsEachEyeFromTheEvenRowsInTheHeadsetsPalette) {
  start(true);
  upload_palette();
  std::vector<uint8_t> picture = vesa_picture();
  display(VipPort::kDisplayStereo);
  Frame f = render_headset_view();
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 480);
  // Each eye 320 x 200 (rows 80, 82, ... 478), shown 4:3 as 320 x 240 from
  // row 120; black above and below.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      uint32_t want = 0;
      if (y >= 120 && y < 360) {
        int row = 80 + 2 * ((y - 120) * 200 / 240);
        want = headset_colour(picture[size_t(row) * 640 + x]);
      }
      ASSERT_EQ(f.at(x, y), want) << "at " << x << ", " << y;
    }
  // Each of the eyes' 200 rows is shown; none of the odd rows is.
  for (int r = 0; r < 200; ++r) {
    bool found = false;
    for (int y = 120; y < 360 && !found; ++y) found = f.at(0, y) == headset_colour(picture[size_t(80 + 2 * r) * 640]);
    EXPECT_TRUE(found) << "eye row " << r;
  }
  for (uint32_t p : f.pixels) ASSERT_NE(p, headset_colour(255));

  // The palette mask keeps the low bits of each index only.
  vip(VipPort::kRegMask, 0x0F);
  Frame masked = render_headset_view();
  EXPECT_EQ(masked.at(5, 120), headset_colour(picture[80 * 640 + 5] & 0x0F));
  EXPECT_EQ(masked.at(330, 200), headset_colour(picture[size_t(80 + 2 * (80 * 200 / 240)) * 640 + 330] & 0x0F));
}

TEST_F(HeadsetView, WithoutStereoOrWithoutAHeadsetTheWindowShowsTheMonitor) {
  struct Case {
    const char* what;
    bool headset;
    uint8_t display;
  } cases[] = {{"no headset", false, VipPort::kDisplayStereo},
               {"display normal", true, VipPort::kDisplayNormal},
               {"display never switched", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(c.headset);
    if (c.headset) upload_palette();
    vesa_picture();
    if (c.display) display(c.display);
    Frame shown = render_headset_view(), monitor = render_screen(true);
    EXPECT_EQ(shown.width, monitor.width);
    EXPECT_EQ(shown.height, monitor.height);
    EXPECT_EQ(shown.pixels, monitor.pixels);
    EXPECT_EQ(shown.at(0, 1), rgb6(63, 63, 63));  // an odd row, in the monitor's greys
  }
}

TEST_F(HeadsetView, StereoInTheLowResolutionModeSplitsItsRowsToo) {
  start(true);
  upload_palette();
  Regs r;
  r.set_ax(0x13);
  int386(0x10, r);
  std::vector<uint8_t> picture(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) picture[size_t(y) * 320 + x] = y % 2 ? 255 : uint8_t((x + y) % 200);
  vga_write(0xA0000, picture.data(), 64000);
  display(VipPort::kDisplayStereo);
  Frame f = render_headset_view();
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 240);
  // Eyes of 160 x 100 (every even row), shown as 160 x 120 from row 60.
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      uint32_t want = y >= 60 && y < 180 ? headset_colour(picture[size_t(2 * ((y - 60) * 100 / 120)) * 320 + x]) : 0;
      ASSERT_EQ(f.at(x, y), want) << "at " << x << ", " << y;
    }
}

// The window draws again only when this count moved: a change the headset
// alone shows (its palette, its mask, its display) must move it too.
TEST_F(HeadsetView, TheWindowsChangeCountMovesWithEveryHeadsetWriteThatAltersItsScreens) {
  start(true);
  upload_palette();
  vesa_picture();
  display(VipPort::kDisplayStereo);
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"one palette entry", [] {
         vip(VipPort::kRegPaletteAddress, 7);
         outp(kVip, VipPort::kRegPaletteData);
         outp(kVip + 1, 1);
         outp(kVip + 1, 2);
         outp(kVip + 1, 3);
       }},
      {"the palette mask", [] { vip(VipPort::kRegMask, 0x3F); }},
      {"the display back to one picture", [] { display(VipPort::kDisplayNormal); }},
      {"the display to stereo", [] { display(VipPort::kDisplayStereo); }},
  };
  for (const Step& s : steps) {
    const uint64_t before = picture_generation();
    const Frame shown = render_headset_view();
    const uint64_t vga_before = vga().changes();
    s.act();
    EXPECT_EQ(vga().changes(), vga_before) << s.what << ": the VGA did not change";
    EXPECT_NE(render_headset_view().pixels, shown.pixels) << s.what << ": the picture changed";
    EXPECT_NE(picture_generation(), before) << s.what;
  }
  // Reading the headset's registers back changes nothing.
  const uint64_t still = picture_generation();
  (void)inp(kVip);
  (void)inp(kVip + 1);
  (void)inp(VipPort::kSwitchData);
  EXPECT_EQ(picture_generation(), still);
}

}  // namespace
}  // namespace pc
