#include <gtest/gtest.h>

#include <vector>

#include "platform/boot.h"
#include "platform/devices/mouse.h"
#include "platform/devices/screen.h"
#include "platform/devices/vga.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/services/mouse_driver.h"

namespace pc {
namespace {

void run_mouse_for(Ticks t) {
  bool done = false;
  Event end([&] { done = true; });
  end.schedule_in(t);
  while (!done) idle();
}

struct Call {
  uint16_t ax, bx, cx, dx;
  int depth;
};
std::vector<Call> g_calls;
void event_handler(Regs& r) { g_calls.push_back({r.ax(), r.bx(), r.cx(), r.dx(), interrupt_depth()}); }

Regs int33(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Regs r;
  r.set_ax(ax);
  r.set_bx(bx);
  r.set_cx(cx);
  r.set_dx(dx);
  int386(0x33, r);
  return r;
}

void set_mode(uint8_t m) {
  Regs r;
  r.set_ax(m);
  int386(0x10, r);
}

void install_handler(uint16_t mask) {
  FarPtr h = register_handler(event_handler, "test mouse events");
  Regs r;
  r.set_ax(0x0C);
  r.set_cx(mask);
  r.es = uint16_t(h.selector);
  r.edx = uint32_t(h.offset);
  int386(0x33, r);
}

void click(uint8_t button) {
  mouse().set_buttons(button);
  run_mouse_for(kPitHz / 20);
  mouse().set_buttons(0);
  run_mouse_for(kPitHz / 20);
}

class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boot(Config{});
    g_calls.clear();
  }
};

TEST_F(MouseTest, ResetAnswersFFFFAndTwoButtons) {
  Regs r = int33(0);
  EXPECT_EQ(r.ax(), 0xFFFF);
  EXPECT_EQ(r.bx(), 2);
}

TEST(MouseAbsent, ResetAnswersZeroWithoutAMouse) {
  Config c;
  c.mouse = false;
  boot(c);
  EXPECT_EQ(int33(0).ax(), 0);
  EXPECT_EQ(int33(3, 0x1234, 0x5678, 0x9ABC).bx(), 0x1234);
}

TEST_F(MouseTest, UnknownFunctionsLeaveEveryRegisterUnchanged) {
  int33(0);
  // The probe of a headset driver at function bases 60h..70h must fail.
  for (uint16_t n = 0x60; n <= 0x70; ++n) {
    Regs r;
    r.set_ax(uint16_t(n * 256 + 0x7F));
    r.ebx = 0x11112222;
    r.ecx = 0x33334444;
    r.edx = 0x55556666;
    r.esi = 7;
    r.edi = 8;
    Regs before = r;
    int386(0x33, r);
    EXPECT_EQ(r.eax, before.eax);
    EXPECT_EQ(r.ebx, before.ebx);
    EXPECT_EQ(r.ecx, before.ecx);
    EXPECT_EQ(r.edx, before.edx);
    EXPECT_EQ(r.esi, before.esi);
    EXPECT_EQ(r.edi, before.edi);
  }
}

TEST_F(MouseTest, MoveAndClickReachTheEventHandlerAtInterruptTimeIn640By200Units) {
  set_mode(0x13);
  int33(0);
  install_handler(0x7F);
  mouse().move_to(100, 60);  // screen pixel of mode 13h
  run_mouse_for(kPitHz / 20);
  click(1);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].ax, 0x01);
  EXPECT_EQ(g_calls[0].cx, 200);  // x counts 640 across in mode 13h
  EXPECT_EQ(g_calls[0].dx, 60);
  EXPECT_EQ(g_calls[1].ax, 0x02);
  EXPECT_EQ(g_calls[1].bx, 1);
  EXPECT_EQ(g_calls[2].ax, 0x04);
  EXPECT_EQ(g_calls[2].bx, 0);
  for (const Call& c : g_calls) EXPECT_GT(c.depth, 0);
  Regs r = int33(3);
  EXPECT_EQ(r.cx(), 200);
  EXPECT_EQ(r.dx(), 60);
}

TEST_F(MouseTest, CallMaskChoosesTheEvents) {
  set_mode(0x13);
  int33(0);
  install_handler(0x08);  // right button down only
  mouse().move_to(10, 10);
  run_mouse_for(kPitHz / 20);
  click(1);
  click(2);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].ax & 0x08, 0x08);
}

TEST_F(MouseTest, Function5CountsPressesAndKeepsTheLastPosition) {
  set_mode(0x13);
  int33(0);
  mouse().move_to(50, 60);
  run_mouse_for(kPitHz / 20);
  click(1);
  click(1);
  mouse().move_to(70, 80);
  run_mouse_for(kPitHz / 20);
  click(1);
  click(2);
  Regs r = int33(5, 0);
  EXPECT_EQ(r.bx(), 3);
  EXPECT_EQ(r.cx(), 140);
  EXPECT_EQ(r.dx(), 80);
  EXPECT_EQ(int33(5, 0).bx(), 0);  // read and reset
  EXPECT_EQ(int33(5, 1).bx(), 1);
  EXPECT_EQ(int33(6, 0).bx(), 3);  // releases
}

TEST_F(MouseTest, WidenedRangesScaleScreenPixelsAsTheProgramExpects) {
  // The flight game in 640 x 480: ranges eight times finer than the screen.
  Regs v;
  v.set_ax(0x4F02);
  v.set_bx(0x101);
  int386(0x10, v);
  int33(0);
  int33(7, 0, 0, 5120);
  int33(8, 0, 0, 3840);
  int33(0x0F, 0, 1, 1);
  install_handler(0x7F);
  mouse().move_to(100, 50);
  run_mouse_for(kPitHz / 20);
  ASSERT_FALSE(g_calls.empty());
  EXPECT_EQ(g_calls.back().cx, 800);
  EXPECT_EQ(g_calls.back().dx, 400);
  // One mickey is eight units at this ratio.
  mouse().move(3, -2);
  run_mouse_for(kPitHz / 20);
  EXPECT_EQ(g_calls.back().cx, 824);
  EXPECT_EQ(g_calls.back().dx, 384);
  // Far outside: clamped to the range.
  mouse().move_to(2000, 2000);
  run_mouse_for(kPitHz / 20);
  EXPECT_EQ(g_calls.back().cx, 5120);
  EXPECT_EQ(g_calls.back().dx, 3840);
}

TEST_F(MouseTest, FlightGameRangesIn320By200GiveDoubledCoordinates) {
  set_mode(0x13);
  int33(0);
  int33(7, 0, 0, 640);
  int33(8, 0, 0, 400);
  install_handler(0x7F);
  mouse().move_to(160, 100);
  run_mouse_for(kPitHz / 20);
  ASSERT_FALSE(g_calls.empty());
  EXPECT_EQ(g_calls.back().cx, 320);
  EXPECT_EQ(g_calls.back().dx, 200);
}

TEST_F(MouseTest, SetPositionIsClampedToTheRanges) {
  set_mode(0x13);
  int33(0);
  int33(7, 0, 600, 100);  // given the wrong way round
  int33(8, 0, 20, 180);
  int33(4, 0, 700, 5);
  Regs r = int33(3);
  EXPECT_EQ(r.cx(), 600);
  EXPECT_EQ(r.dx(), 20);
}

TEST_F(MouseTest, PointerIsDrawnAtPresentationNeverIntoVideoMemory) {
  set_mode(0x13);
  vga_fill(0xA0000, 1, 64000);
  int33(0);
  // A 16 x 16 solid block pointer with its hot spot at (6, 3).
  uint32_t masks = heap_malloc(64);
  for (int i = 0; i < 16; ++i) {
    poke16(masks + 2 * i, 0x0000);
    poke16(masks + 32 + 2 * i, 0xFFFF);
  }
  Regs r;
  r.set_ax(9);
  r.set_bx(6);
  r.set_cx(3);
  r.edx = masks;
  int386(0x33, r);
  int33(4, 0, 200, 50);  // screen pixel (100, 50)
  std::string hidden = screen_hash();
  Frame before = render_screen(true);
  int33(1);
  Frame shown = render_screen(true);
  EXPECT_EQ(before.at(100, 50), vga().rgb(1));
  EXPECT_EQ(shown.at(94, 47), 0xFFFFFFu);   // the top-left of the block
  EXPECT_EQ(shown.at(109, 62), 0xFFFFFFu);  // its bottom-right
  EXPECT_EQ(shown.at(110, 63), vga().rgb(1));
  EXPECT_EQ(vga_read8(0xA0000 + 50 * 320 + 100), 1);  // video memory untouched
  EXPECT_EQ(screen_hash(), hidden);
  int33(2);
  EXPECT_EQ(render_screen(true).at(100, 50), vga().rgb(1));
}

// The window draws the pointer over a picture it keeps up to date by rows,
// and looks again only where the pointer was and is: every pixel the pointer
// changes lies where the driver says it draws, in every mode, at the edges,
// whatever its hot spot.
TEST_F(MouseTest, ThePointerDrawsOnlyWhereTheDriverSaysItDraws) {
  struct Case {
    const char* what;
    uint8_t mode;
    int16_t hot_x, hot_y;
    uint16_t x, y;  // in the driver's units
  };
  const Case cases[] = {
      {"256 colours", 0x13, 6, 3, 200, 50},
      {"256 colours, a hot spot outside the shape", 0x13, -5, 20, 300, 120},
      {"256 colours, at the bottom right", 0x13, 0, 0, 639, 199},
      {"16 colours", 0x12, 15, 15, 10, 470},
      {"16 colours, at the top left", 0x12, 2, 2, 0, 0},
      {"text", 0x03, 0, 0, 200, 96},
      {"text, 40 columns", 0x01, 0, 0, 200, 96},
  };
  uint32_t masks = heap_malloc(64);
  for (int i = 0; i < 16; ++i) {
    poke16(masks + 2 * i, 0x0F0F);
    poke16(masks + 32 + 2 * i, 0xFFFF);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_mode(c.mode);
    vga_fill(0xA0000, 0x5A, 0x10000);
    int33(0);
    Regs r;
    r.set_ax(9);
    r.set_bx(uint16_t(c.hot_x));
    r.set_cx(uint16_t(c.hot_y));
    r.edx = masks;
    int386(0x33, r);
    int33(4, 0, c.x, c.y);
    int33(1);
    const Frame plain = render_screen(false), shown = render_screen(true);
    ASSERT_NE(plain.pixels, shown.pixels) << "no pointer drawn";
    const FrameRect e = overlay_extent(plain);
    int outside = 0;
    for (int y = 0; y < plain.height; ++y)
      for (int x = 0; x < plain.width; ++x)
        if (plain.at(x, y) != shown.at(x, y) && (x < e.left || x >= e.right || y < e.top || y >= e.bottom)) ++outside;
    EXPECT_EQ(outside, 0) << "pixels changed outside " << e.left << "," << e.top << " - " << e.right << "," << e.bottom;
    int33(2);
    EXPECT_EQ(overlay_extent(plain).bottom, overlay_extent(plain).top) << "a hidden pointer draws nowhere";
  }
}

// The window draws a retrace's picture only when this moved: it must move
// when the pointer does and stay put while the program only waits.
TEST_F(MouseTest, ThePictureGenerationMovesWithThePointerAndVideoMemoryOnly) {
  set_mode(0x13);
  int33(0);
  int33(1);
  run_mouse_for(kPitHz / 10);
  const uint64_t still = picture_generation();
  run_mouse_for(kPitHz / 2);  // retraces, timer ticks, nothing drawn
  EXPECT_EQ(picture_generation(), still);
  int33(4, 200, 100);
  const uint64_t moved = picture_generation();
  EXPECT_NE(moved, still);
  int33(2);
  EXPECT_NE(picture_generation(), moved);  // hidden
  const uint64_t hidden = picture_generation();
  vga_write8(0xA0000, 7);
  EXPECT_NE(picture_generation(), hidden);
}

// At the reset's ratios a mickey is one unit across and half a unit down;
// the halves a move leaves are kept for the next.
TEST_F(MouseTest, DefaultRatiosTurnMickeysIntoPositions) {
  set_mode(0x13);
  int33(0);
  int33(4, 0, 320, 100);
  struct Case {
    int dx, dy;
    uint16_t x, y;
  } cases[] = {{10, -4, 330, 98}, {-16, 16, 314, 106}, {0, 1, 314, 106}, {0, 1, 314, 107}, {5, -3, 319, 106}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
    mouse().move(c.dx, c.dy);
    run_mouse_for(kPitHz / 20);
    Regs r = int33(3);
    EXPECT_EQ(r.cx(), c.x);
    EXPECT_EQ(r.dx(), c.y);
  }
}

TEST_F(MouseTest, MotionCountersReportMickeys) {
  set_mode(0x13);
  int33(0);
  mouse().move(10, -4);
  run_mouse_for(kPitHz / 20);
  Regs r = int33(0x0B);
  EXPECT_EQ(int16_t(r.cx()), 10);
  EXPECT_EQ(int16_t(r.dx()), -4);
  EXPECT_EQ(int33(0x0B).cx(), 0);
}

}  // namespace
}  // namespace pc
