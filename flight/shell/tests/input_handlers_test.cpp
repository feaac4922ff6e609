// The timer, keyboard and mouse handlers on the virtual PC: the PIT and the
// BIOS clock, scan codes from the keyboard controller, the mouse driver's
// events, and the pointer drawn into video memory in both resolutions.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "flight/core/memory_pool.h"
#include "flight/core/tests/world_fixture.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/sprites.h"
#include "flight/render/video.h"
#include "flight/shell/input_handlers.h"
#include "platform/boot.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/mouse.h"
#include "platform/devices/pit.h"
#include "platform/devices/vga.h"
#include "platform/machine/clock.h"
#include "platform/machine/config.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/machine/trace.h"

namespace flight {

namespace {

using pc::PcKey;

// frame has room for 640 x 480 pixels and stands in for the screen buffer. The pointer image and
// background each hold 64 x 64 bytes, with rows 64 bytes apart.
pc::Static<std::array<uint8_t, 307200>> frame;
pc::Static<std::array<uint8_t, 4096>> image_buffer;
pc::Static<std::array<uint8_t, 4096>> background_buffer;
pc::Static<std::array<uint8_t, 64>> sprite_data;
pc::Static<SpriteRow> sprite_row;

// The event is scheduled t PIT ticks ahead and the virtual PC idles until it fires, so every
// interrupt that falls in that time is delivered before run_for returns.
void run_for(pc::Ticks t) {
  bool done = false;
  pc::Event end([&] { done = true; });
  end.schedule_in(t);
  while (!done) pc::idle();
}

// The port writes in a trace, as (port, value) pairs in order;
// with `first`..`last` only the writes to those ports.
std::vector<std::pair<int, int>> port_writes(const std::string& trace, int first = 0, int last = 0xFFFF) {
  std::vector<std::pair<int, int>> out;
  size_t at = 0;
  while ((at = trace.find(" out ", at)) != std::string::npos) {
    unsigned port = 0, value = 0;
    if (std::sscanf(trace.c_str() + at, " out %x %x", &port, &value) == 2 && int(port) >= first && int(port) <= last)
      out.push_back({int(port), int(value)});
    // Stepping past the match lets the next find move on even when sscanf could not read the pair.
    at += 5;
  }
  return out;
}

class InputTest : public testing::Test {
 protected:
  void SetUp() override { boot(pc::Config{}); }

  // The shell's handlers share these globals, which would otherwise carry over from the previous
  // test. boot is also called inside the loops of some tests to get a fresh machine for each case.
  static void boot(const pc::Config& c) {
    pc::boot(c);
    use_test_world();
    std::memset(pool_source_blocks, 0, sizeof pool_source_blocks);  // a fresh PC: the pool starts again
    tick_count = 0;
    std::memset(key_down, 0, sizeof key_down);
    last_scan_code = 0;
    previous_scan_byte = 0;
    key_chain_active = 0;
    timer_installed = 0;
    pointer_x = click_x = 448;
    pointer_y = click_y = 200;
    left_button_down = right_button_down = middle_button_down = 0;
    left_button_clicked = right_button_clicked = middle_button_clicked = 0;
    pointer_active = 0;
    pointer_frozen = 0;
    pointer_image = image_buffer->data();
    pointer_background = background_buffer->data();
    pointer_image_width = pointer_image_height = 0;
    pointer_drawn_offset = 0;
    pointer_drawn_width = pointer_drawn_height = 0;
    frame->fill(0);
    *screen_buffer = frame->data();
    *game_palette = nullptr;
    // The value from dos_alloc is scaled by 16 to give the linear address of the block.
    display_info_buffer = pc::linear(uint32_t(pc::dos_alloc(16)) * 16);
    saved_bios_mode = 0;
    bank_granularity = 0;
    current_display_bank = 0;
    screen_mode_flags = kScreenMode320;
  }

  // After the key is posted, a fiftieth of a second of PIT time runs, so the keyboard IRQ and its
  // handler have finished before the caller checks anything.
  static void key(PcKey k, bool down) {
    pc::keyboard().key_event(k, down);
    run_for(pc::kPitHz / 50);
  }
  static void tap(PcKey k) {
    key(k, true);
    key(k, false);
  }
  // ah selects the INT 16h function. For function 01h a set zero flag means the BIOS buffer is
  // empty. Function 00h returns the scan code in AH and the ASCII code in AL.
  static uint16_t bios_key(uint8_t ah, bool* empty = nullptr) {
    pc::Regs r;
    r.set_ah(ah);
    pc::int386(0x16, r);
    if (empty) *empty = r.zero();
    return r.ax();
  }

  // An image of w x h with every third pixel transparent.
  static void make_image(int w, int h) {
    // The whole buffer is filled with transparent first, so cells outside w x h read as
    // transparent. Inside the image, the cell at r = 1, c = 1 gets 10 + 3 + 1 = 14.
    std::memset(pointer_image, kPointerTransparent, 4096);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) pointer_image[r * 64 + c] = (r + c) % 3 == 0 ? kPointerTransparent : uint8_t(10 + r * 3 + c);
    pointer_image_width = uint16_t(w);
    pointer_image_height = uint16_t(h);
  }
  // The i / 640 term shifts each 640-pixel row, so rows differ from one another. For example,
  // pattern(640) is 4481 mod 256 = 129.
  static uint8_t pattern(int i) { return uint8_t(i * 7 + i / 640); }

  // Video memory filled with pattern() through the VGA's own memory.
  static void fill_video(int pixels) {
    // The fill writes straight into the VGA's memory, with no bank switching, so it covers all
    // 307200 bytes in one pass.
    for (int i = 0; i < pixels; ++i) pc::vga().vram()[i] = pattern(i);
  }

  // The handler is called the way the driver calls it: AX holds the event mask, and CX and DX hold
  // the position in driver units.
  static void event(uint16_t ax, int cx, int dx) {
    pc::Regs r;
    r.set_ax(ax);
    r.set_cx(uint16_t(cx));
    r.set_dx(uint16_t(dx));
    pointer_event_handler(r);
  }

  // Video memory shows the image at pixel (x, y) of a w-pixel-wide screen, over
  // pattern(), and pattern() everywhere else.
  static void expect_pointer_at(int x, int y, int w, int h, int pixels) {
    const uint8_t* v = pc::vga().vram();
    for (int i = 0; i < pixels; ++i) {
      int px = i % w, py = i / w;
      int c = px - x, r = py - y;
      // Pixels under a transparent cell of the image, or outside it, must still show pattern().
      uint8_t want = pattern(i);
      if (c >= 0 && r >= 0 && c < pointer_image_width && r < pointer_image_height && px < w && py < h &&
          pointer_image[r * 64 + c] != kPointerTransparent)
        want = pointer_image[r * 64 + c];
      ASSERT_EQ(v[i], want) << "pixel " << px << "," << py;
    }
  }
};

// --- timer ---------------------------------------------------------------------

int g_bios_ticks = 0;
pc::FarPtr g_bios_timer;
// After counting, the call is passed on to the saved vector, so the BIOS clock still advances.
void counting_bios_timer() {
  ++g_bios_ticks;
  pc::call_vector(g_bios_timer);
}

TEST_F(InputTest, OwnTimerProgramsThePitAndKeepsTheBiosClockAt18Hz) {
  g_bios_ticks = 0;
  g_bios_timer = pc::get_vector(0x08);
  // The spy is installed before install_timer, so install_timer saves the spy as the routine to
  // chain to, and remove_timer must put it back.
  pc::FarPtr before = pc::register_handler(counting_bios_timer, "test bios timer count");
  pc::set_vector(0x08, before);

  pc::trace_capture(true);
  install_timer();
  auto writes = port_writes(pc::trace_captured(), 0x40, 0x43);
  pc::trace_capture(false);
  // 36h programs channel 0 to take the low byte and then the high byte, in mode 3 and binary. The
  // divisor 10022 is 2726h, sent as 26h and then 27h.
  EXPECT_EQ(writes, (std::vector<std::pair<int, int>>{{0x43, 0x36}, {0x40, 0x26}, {0x40, 0x27}}));
  EXPECT_EQ(pc::pit().divisor(0), 10022u);
  EXPECT_EQ(pc::pit().mode(0), 3);
  EXPECT_EQ(timer_installed, 1);

  uint32_t bios_clock = pc::peek32(pc::kBdaTickCount);
  while (tick_count < 65536) pc::idle();
  ASSERT_EQ(tick_count, 65536u);
  // The game timer runs at PIT / 10022 and the BIOS needs PIT / 65536, so 65536 game ticks must
  // give 65536 x 10022 / 65536 = 10022 BIOS calls.
  EXPECT_EQ(g_bios_ticks, 10022);
  EXPECT_EQ(pc::peek32(pc::kBdaTickCount) - bios_clock, 10022u);
  EXPECT_EQ(uint32_t(game_state->timer_count_sum), 0u);

  pc::trace_capture(true);
  remove_timer();
  writes = port_writes(pc::trace_captured(), 0x40, 0x43);
  pc::trace_capture(false);
  // A divisor of 0 0 is the PIT's 65536, the BIOS rate.
  EXPECT_EQ(writes, (std::vector<std::pair<int, int>>{{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}}));
  EXPECT_EQ(pc::get_vector(0x08), before);
  EXPECT_EQ(pc::pit().divisor(0), 65536u);
  EXPECT_EQ(timer_installed, 0);
  uint32_t ticks = tick_count;
  // For a full second of PIT time after removal, the game's tick count does not move.
  run_for(pc::kPitHz);
  EXPECT_EQ(tick_count, ticks);
}

// With no timer ever installed, removal writes no ports and leaves vector 08h alone.
TEST_F(InputTest, RemovingATimerNeverInstalledOnlyClearsTheFlag) {
  pc::FarPtr bios = pc::get_vector(0x08);
  pc::trace_capture(true);
  remove_timer();
  auto writes = port_writes(pc::trace_captured());
  pc::trace_capture(false);
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(pc::get_vector(0x08), bios);
  EXPECT_EQ(timer_installed, 0);
}

// --- keyboard -----------------------------------------------------------------------

constexpr PcKey kA{0x1E, false}, kTab{0x0F, false}, kLeftShift{0x2A, false};
// The grey Up key and keypad 8 share scan code 48h and differ only in the E0 prefix.
constexpr PcKey kGreyUp{0x48, true}, kPad8{0x48, false}, kGreyHome{0x47, true};

TEST_F(InputTest, KeyHandlerKeepsHeldKeysAndTheLastByte) {
  install_key_handler();
  // Slot 60h is set first, so the check at the end shows that the E0 prefix (E0h & 7Fh = 60h)
  // clears it rather than leaving it held.
  key_down[0x60] = 1;
  struct Step {
    PcKey key;
    bool down;
    int slot, held, last;
  } steps[] = {
      {kA, true, 0x1E, 1, 0x1E},     {kA, false, 0x1E, 0, 0x9E},
      // A grey key shares its base code's slot; its E0 clears slot 60h.
      {kGreyUp, true, 0x48, 1, 0x48}, {kGreyUp, false, 0x48, 0, 0xC8},
      {kPad8, true, 0x48, 1, 0x48},   {kPad8, false, 0x48, 0, 0xC8},
  };
  for (const Step& s : steps) {
    key(s.key, s.down);
    EXPECT_EQ(key_down[s.slot], s.held) << std::hex << s.slot;
    EXPECT_EQ(last_scan_code, s.last) << std::hex << s.slot;
  }
  EXPECT_EQ(key_down[0x60], 0);
}

TEST_F(InputTest, FakeShiftsAroundGreyKeysLeaveTheShiftSlotAlone) {
  install_key_handler();
  // Num Lock on: Home is sent as E0 2A E0 47.
  pc::keyboard().set_leds(2);
  pc::keyboard().key_event(kGreyHome, true);
  // The loop idles until the fake shift byte 2Ah has been handled. It must not reach slot 2Ah, and
  // the last code reads 80h at that point.
  for (int i = 0; i < 1000 && previous_scan_byte != 0x2A; ++i) pc::idle();
  EXPECT_EQ(last_scan_code, 0x80);
  EXPECT_EQ(key_down[0x2A], 0);
  run_for(pc::kPitHz / 50);
  EXPECT_EQ(key_down[0x47], 1);
  EXPECT_EQ(last_scan_code, 0x47);
  key(kGreyHome, false);  // E0 C7 E0 AA
  EXPECT_EQ(key_down[0x47], 0);
  EXPECT_EQ(last_scan_code, 0x80);

  // Shift held: E0 AA E0 47 ... E0 C7 E0 2A around Home; the shift stays held.
  pc::keyboard().set_leds(0);
  key(kLeftShift, true);
  EXPECT_EQ(key_down[0x2A], 1);
  tap(kGreyHome);
  EXPECT_EQ(key_down[0x2A], 1);
  EXPECT_EQ(last_scan_code, 0x80);
  key(kLeftShift, false);
  EXPECT_EQ(key_down[0x2A], 0);
  // The real shift release is stored as 2Ah | 80h = AAh.
  EXPECT_EQ(last_scan_code, 0xAA);
}

TEST_F(InputTest, KeyInterruptIsAcknowledgedAtTheControllerAndThePic) {
  install_key_handler();
  pc::trace_capture(true);
  key(kA, true);
  auto writes = port_writes(pc::trace_captured());
  pc::trace_capture(false);
  size_t at = 0;
  while (at < writes.size() && writes[at].first != 0x61) ++at;
  ASSERT_LE(at + 3, writes.size());
  EXPECT_EQ(writes[at].second & 0x80, 0x80);
  EXPECT_EQ(writes[at + 1], std::make_pair(0x61, writes[at].second & 0x7F));
  EXPECT_EQ(writes[at + 2], std::make_pair(0x20, 0x20));
  bool empty = false;
  bios_key(0x01, &empty);
  // The handler does not chain to the BIOS, so INT 16h finds nothing.
  EXPECT_TRUE(empty);  // the BIOS never saw it
}

TEST_F(InputTest, RemovingTheKeyHandlerRestoresTheVector) {
  pc::FarPtr bios = pc::get_vector(0x09);
  install_key_handler();
  EXPECT_STREQ(pc::handler_name(pc::get_vector(0x09)), "main key_irq_handler");
  remove_key_handler();
  EXPECT_EQ(pc::get_vector(0x09), bios);
  tap(kA);
  // Once the vector is restored the BIOS handles the key: 1E61h is scan code 1Eh with ASCII 61h.
  EXPECT_EQ(bios_key(0x00), 0x1E61);
}

TEST_F(InputTest, DebugTabPaintsColourZeroRedAndChainsEveryLaterKey) {
  // Each mode boots a new machine, so the debug flag and the chain state from the first pass do
  // not carry over.
  for (bool debug : {false, true}) {
    boot(pc::Config{});
    if (debug) game_state->flags0 |= kFlags0Debug;
    pc::vga().set_dac(0, 1, 2, 3);
    install_key_handler();
    tap(kTab);
    tap(kA);
    const uint8_t* zero = pc::vga().dac()[0];
    // In debug mode Tab sets colour 0 to 63, 0, 0, full red in the DAC's 6-bit range. Otherwise
    // the 1, 2, 3 set above stays.
    EXPECT_EQ(zero[0], debug ? 63 : 1);
    EXPECT_EQ(zero[1], debug ? 0 : 2);
    EXPECT_EQ(zero[2], debug ? 0 : 3);
    EXPECT_EQ(key_chain_active, debug ? 1 : 0);
    EXPECT_EQ(last_scan_code, 0x9E);
    bool empty = false;
    bios_key(0x01, &empty);
    EXPECT_EQ(empty, !debug);
    if (debug) {
      // Both Tab and A reach the BIOS buffer once chaining is on.
      EXPECT_EQ(bios_key(0x00), 0x0F09);
      EXPECT_EQ(bios_key(0x00), 0x1E61);
    }
    remove_key_handler();
  }
}

// --- mouse ------------------------------------------------------------------------------

struct DriverCall {
  // One record per INT 33h call, with the registers the driver was given.
  uint16_t ax, cx, dx;
};
std::vector<DriverCall> g_driver_calls;
pc::FarPtr g_driver;
pc::FarPtr g_event_routine;
void int33_spy(pc::Regs& r) {
  g_driver_calls.push_back({r.ax(), r.cx(), r.dx()});
  // Function 0Ch hands over the event routine in ES:EDX, which is kept so its handler name can be
  // checked. Every call is then passed to the real driver.
  if (r.ax() == 0x0C) g_event_routine = pc::FarPtr(r.es, r.edx);
  pc::call_vector(g_driver, r);
}

TEST_F(InputTest, PointerDeviceInitCallsTheDriverInTheOrderOfEachResolution) {
  struct Case {
    uint16_t flags;
    // The INT 33h functions are reset, set event routine (mask 7Fh), horizontal range, vertical
    // range, hide cursor, and in 640 x 480 also function 0Fh with 1, 1. The 320 x 200 ranges are
    // 640 x 400, twice the pixels. The 640 x 480 ranges are 5120 x 3840, eight times the pixels.
    std::vector<std::array<int, 3>> calls;  // ax, cx, dx (-1: not looked at)
  } cases[] = {
      {kScreenMode320, {{0, -1, -1}, {0x0C, 0x7F, -1}, {7, 0, 640}, {8, 0, 400}, {2, -1, -1}}},
      {kScreenMode640, {{0, -1, -1}, {0x0C, 0x7F, -1}, {7, 0, 5120}, {8, 0, 3840}, {2, -1, -1}, {0x0F, 1, 1}}},
  };
  for (const Case& c : cases) {
    boot(pc::Config{});
    screen_mode_flags = c.flags;
    g_driver_calls.clear();
    g_driver = pc::get_vector(0x33);
    pc::set_vector(0x33, pc::register_handler(int33_spy, "test int 33 spy"));
    ASSERT_EQ(pointer_device_init(), 1);
    EXPECT_EQ(pointer_active, 1);
    ASSERT_EQ(g_driver_calls.size(), c.calls.size());
    for (size_t i = 0; i < c.calls.size(); ++i) {
      EXPECT_EQ(g_driver_calls[i].ax, c.calls[i][0]) << i;
      if (c.calls[i][1] >= 0) {
        EXPECT_EQ(g_driver_calls[i].cx, c.calls[i][1]) << i;
      }
      if (c.calls[i][2] >= 0) {
        EXPECT_EQ(g_driver_calls[i].dx, c.calls[i][2]) << i;
      }
    }
    EXPECT_STREQ(pc::handler_name(g_event_routine), "main pointer_event_handler");
    // After init the pointer image is empty: width 0 and every cell transparent.
    EXPECT_EQ(pointer_image_width, 0);
    EXPECT_EQ(pointer_image[0], kPointerTransparent);
    EXPECT_EQ(pointer_image[4095], kPointerTransparent);
  }
}

TEST_F(InputTest, NoMouseDriverLeavesThePointerInactive) {
  pc::Config c;
  c.mouse = false;
  boot(c);
  // Without a mouse driver, init returns 0 and the pointer stays inactive.
  EXPECT_EQ(pointer_device_init(), 0);
  EXPECT_EQ(pointer_active, 0);
}

TEST_F(InputTest, PointerBuffersComeFromTheMemoryPoolOnce) {
  pointer_image = pointer_background = nullptr;
  ASSERT_EQ(pointer_device_init(), 1);
  ASSERT_NE(pointer_image, nullptr);
  ASSERT_NE(pointer_background, nullptr);
  EXPECT_TRUE(pc::in_arena(pointer_image, 4096));
  EXPECT_TRUE(pc::in_arena(pointer_background, 4096));
  uint32_t used = heap_used_bytes;
  // The first init takes two 4096-byte buffers, at least 8192 bytes. A second init reuses them and
  // takes nothing more from the pool.
  EXPECT_GE(used, 8192u);
  uint8_t* image = pointer_image;
  ASSERT_EQ(pointer_device_init(), 1);
  EXPECT_EQ(pointer_image, image);
  EXPECT_EQ(heap_used_bytes, used);
}

TEST_F(InputTest, NoMemoryForThePointerLeavesItInactive) {
  pointer_image = pointer_background = nullptr;
  // A pool with nothing in it: every block already handed out.
  while (heap_alloc(65536)) {
  }
  while (heap_alloc(16)) {
  }
  EXPECT_EQ(pointer_device_init(), 0);
  EXPECT_EQ(pointer_active, 0);
}

TEST_F(InputTest, EventsGivePointerAndClickValuesInBothResolutions) {
  struct Case {
    uint16_t flags;
    uint16_t events;
    int cx, dx;
    int pointer_x, pointer_y;
    bool clicked;
    int click_x, click_y;
  } cases[] = {
      {kScreenMode640, 0x02, 5120, 3840, 638, 478, true, 640, 480},
      {kScreenMode640, 0x01, 800, 400, 100, 50, false, 448, 200},
      {kScreenMode640, 0x02, 7, 15, 0, 1, true, 0, 1},
      {kScreenMode320, 0x02, 640, 400, 638, 400, true, 640, 400},
      {kScreenMode320, 0x01, 321, 99, 321, 99, false, 448, 200},
  };
  for (const Case& c : cases) {
    boot(pc::Config{});
    screen_mode_flags = c.flags;
    pointer_active = 1;
    pointer_frozen = 1;  // positions and latches only
    event(c.events, c.cx, c.dx);
    EXPECT_EQ(pointer_x, c.pointer_x) << c.cx;
    EXPECT_EQ(pointer_y, c.pointer_y) << c.dx;
    EXPECT_EQ(left_button_clicked, c.clicked ? 1 : 0);
    EXPECT_EQ(left_button_down, c.clicked ? 1 : 0);
    EXPECT_EQ(click_x, c.click_x);
    EXPECT_EQ(click_y, c.click_y);
  }
}

TEST_F(InputTest, DriverMovesAndClicksReachTheHandlerAtInterruptTime) {
  screen_mode_flags = kScreenMode640;
  // Events now come from the virtual mouse through the event routine registered with the driver,
  // not from direct calls.
  set_mode_640x480(nullptr);
  ASSERT_EQ(pointer_device_init(), 1);
  pointer_frozen = 1;
  pc::mouse().move_to(320, 100);
  run_for(pc::kPitHz / 20);
  EXPECT_EQ(pointer_x, 320);
  EXPECT_EQ(pointer_y, 100);
  pc::mouse().move_to(700, 600);  // past the screen: the driver keeps to our range
  pc::mouse().set_buttons(1);
  run_for(pc::kPitHz / 20);
  EXPECT_EQ(pointer_x, 638);
  EXPECT_EQ(pointer_y, 478);
  EXPECT_EQ(left_button_clicked, 1);
  EXPECT_EQ(click_x, 640);
  EXPECT_EQ(click_y, 480);
  pc::mouse().set_buttons(0);
  run_for(pc::kPitHz / 20);
  // Releasing the button clears the held state.
  EXPECT_EQ(left_button_down, 0);
}

TEST_F(InputTest, ClickLatchesKeepTheFirstUnreadClick) {
  struct Button {
    uint16_t press, release;
    int16_t *down, *clicked;
  } buttons[] = {{0x02, 0x04, &left_button_down, &left_button_clicked},
                 {0x08, 0x10, &right_button_down, &right_button_clicked},
                 {0x20, 0x40, &middle_button_down, &middle_button_clicked}};
  for (const Button& b : buttons) {
    boot(pc::Config{});
    pointer_active = 1;
    pointer_frozen = 1;
    event(b.press, 100, 100);
    EXPECT_EQ(*b.clicked, 1);
    event(b.release, 100, 100);
    EXPECT_EQ(*b.down, 0);
    event(b.press, 300, 200);  // unread: the first click stays
    EXPECT_EQ(click_x, 100);
    EXPECT_EQ(click_y, 100);
    *b.clicked = 0;            // read while still held
    event(b.press, 500, 300);  // a press while held sets no latch
    EXPECT_EQ(*b.clicked, 0);
    event(uint16_t(b.press | b.release), 50, 60);  // press and release at once: press first
    EXPECT_EQ(*b.down, 0);
    EXPECT_EQ(*b.clicked, 0);  // it was still held at the press
    event(uint16_t(b.press | b.release), 70, 80);
    EXPECT_EQ(*b.clicked, 1);
    EXPECT_EQ(*b.down, 0);
    EXPECT_EQ(click_x, 70);
  }
}

TEST_F(InputTest, InactivePointerIgnoresEventsAndFreezes) {
  // With the pointer inactive the event changes nothing. Freezing then neither sets the frozen
  // flag nor draws into the frame.
  event(0x02, 10, 20);
  EXPECT_EQ(pointer_x, 448);
  EXPECT_EQ(pointer_y, 200);
  EXPECT_EQ(left_button_clicked, 0);
  make_image(8, 8);
  pointer_freeze();
  EXPECT_EQ(pointer_frozen, 0);
  for (uint8_t b : *frame) ASSERT_EQ(b, 0);
}

TEST_F(InputTest, PointerIsDrawnAndItsBackgroundRestoredIn320By200) {
  set_mode_320x200(nullptr);
  fill_video(64000);
  make_image(12, 10);
  pointer_active = 1;
  // In 320 x 200 pixels are driver units divided by 2: 100, 60 gives 50, 30 and 300, 250 gives
  // 150, 125.
  event(0x01, 100, 60);  // pixel (50, 30)
  expect_pointer_at(50, 30, 320, 200, 64000);
  event(0x01, 300, 250);
  expect_pointer_at(150, 125, 320, 200, 64000);
  // Clipped at the right and bottom edges; nothing wraps to the next line.
  event(0x01, 636, 396);
  EXPECT_EQ(pointer_drawn_width, 2);
  EXPECT_EQ(pointer_drawn_height, 2);
  expect_pointer_at(318, 198, 320, 200, 64000);
  // Below the last line nothing is drawn at all.
  event(0x01, 100, 400);
  EXPECT_EQ(pointer_drawn_height, 0);
  expect_pointer_at(0, 1000, 320, 200, 64000);
}

TEST_F(InputTest, PointerStraddlingABankIn640By480IsDrawnAcrossBothAndTheEntryBankComesBack) {
  screen_mode_flags = kScreenMode640;
  set_mode_640x480(nullptr);
  fill_video(307200);
  make_image(64, 20);
  pointer_active = 1;
  struct Case {
    int x, y;
  } cases[] = {
      {200, 102},  // row 102 crosses 64 KiB at x = 256
      {0, 102},    // the step from row 102 to 103 crosses it
      {600, 406},  // bank 3 to 4, clipped at the right edge
      {100, 470},  // bank 4, clipped at the bottom
  };
  for (const Case& c : cases) {
    // Each case starts from bank 3, and drawing must put bank 3 back on both the VGA and
    // current_display_bank.
    set_display_bank(3);  // what the main loop had selected
    event(0x01, c.x * 8, c.y * 8);
    expect_pointer_at(c.x, c.y, 640, 480, 307200);
    EXPECT_EQ(pc::vga().bank(), 3) << c.x << "," << c.y;
    EXPECT_EQ(current_display_bank, 3);
  }
  const uint8_t* zero = pc::vga().dac()[0];
  // The check rules out colour 0 being pure red, 63, 0, 0.
  EXPECT_FALSE(zero[0] == 63 && zero[1] == 0 && zero[2] == 0);  // no bank out of range
}

TEST_F(InputTest, PositionsBelowTheDriverRangeNeverWriteOutsideTheScreen) {
  screen_mode_flags = kScreenMode640;
  set_mode_640x480(nullptr);
  fill_video(307200);
  make_image(16, 16);
  pointer_active = 1;
  set_display_bank(2);
  // -40 / 8 and -80 / 8 give -5 and -10. The pointer is held at 0, 0, so drawing stays on the
  // screen in bank 0, and bank 2 is selected again afterwards.
  event(0x02, -40, -80);
  EXPECT_EQ(pointer_x, 0);
  EXPECT_EQ(pointer_y, 0);
  EXPECT_EQ(click_x, -5);  // the click keeps the position as reported
  EXPECT_EQ(click_y, -10);
  expect_pointer_at(0, 0, 640, 480, 307200);
  EXPECT_EQ(pc::vga().bank(), 2);
  const uint8_t* zero = pc::vga().dac()[0];
  EXPECT_FALSE(zero[0] == 63 && zero[1] == 0 && zero[2] == 0);
}

TEST_F(InputTest, FrameCopyCarriesThePointerAndTheNextEventRestoresTheFramesPixels) {
  for (uint16_t flags : {kScreenMode320, kScreenMode640}) {
    boot(pc::Config{});
    screen_mode_flags = flags;
    bool hi = flags == kScreenMode640;
    int w = hi ? 640 : 320, h = hi ? 480 : 200, pixels = w * h;
    set_game_video_mode();
    make_image(10, 10);
    pointer_active = 1;
    int x = 40, y = 30;
    // Positions are given in driver units: pixels times 8 in 640 x 480 and times 2 in 320 x 200.
    event(0x01, hi ? x * 8 : x * 2, hi ? y * 8 : y * 2);
    for (int i = 0; i < pixels; ++i) frame->at(i) = pattern(i);
    // present_frame copies the frame to video memory with the pointer drawn over it, and leaves
    // the pointer unfrozen.
    present_frame();
    expect_pointer_at(x, y, w, h, pixels);
    EXPECT_EQ(pointer_frozen, 0);
    // The frame keeps the pointer; the background is the frame's own pixels.
    EXPECT_EQ(frame->at(y * w + x + 1), pointer_image[1]);
    // While frozen, events move the position but draw nothing.
    pointer_frozen = 1;
    event(0x01, hi ? 200 * 8 : 200 * 2, hi ? 100 * 8 : 100 * 2);
    expect_pointer_at(x, y, w, h, pixels);
    // In 320 x 200 the position stays in driver units, so 200 pixels reads as 400.
    EXPECT_EQ(pointer_x, hi ? 200 : 400);
    pointer_frozen = 0;
    event(0x01, hi ? 300 * 8 : 300 * 2, hi ? 150 * 8 : 150 * 2);
    // The first event after unfreezing puts back the frame's own pixels where the old pointer was
    // and draws it at the new position.
    expect_pointer_at(300, 150, w, h, pixels);
  }
}

TEST_F(InputTest, PointerImageComesFromTheSpriteAndEverythingDrawnIsPutBack) {
  // Two lines: 3, a, b, c and -2, 1, d.
  const uint8_t data[] = {3, 0xA1, 0xA2, 0xA3, 0, 0xFE, 1, 0xD4, 0};
  std::memcpy(sprite_data->data(), data, sizeof data);
  sprite_row->data = sprite_data.addr();
  for (uint16_t flags : {kScreenMode640, kScreenMode320}) {
    boot(pc::Config{});
    screen_mode_flags = flags;
    bool hi = flags == kScreenMode640;
    // Tables hold doubled sizes in 320 x 200.
    sprite_row->width = uint8_t(hi ? 3 : 6);
    sprite_row->height = uint8_t(hi ? 2 : 4);
    set_clip_window(5, 6, 100, 80);
    draw_mode = kDrawModeOneColour;
    screen_width = hi ? 640 : 320;
    set_pointer_image(sprite_row.get());
    EXPECT_EQ(pointer_image_width, 3);
    EXPECT_EQ(pointer_image_height, 2);
    // 254 is the transparent value, as the empty image after a null sprite shows.
    const uint8_t want[2][4] = {{0xA1, 0xA2, 0xA3, 254}, {254, 254, 0xD4, 254}};
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(pointer_image[r * 64 + c], want[r][c]) << r << "," << c;
    // Row 2 is past the sprite's height and stays transparent.
    EXPECT_EQ(pointer_image[2 * 64], 254);
    EXPECT_EQ(screen_buffer->get(), frame->data());
    EXPECT_EQ(screen_width, hi ? 640 : 320);
    EXPECT_EQ(clip_window.left, 5);
    // The clip window set above, with top 6 and height 80, must come back with bottom 86 = 6 + 80.
    EXPECT_EQ(clip_window.bottom, 86);
    EXPECT_EQ(draw_mode, kDrawModeOneColour);
    EXPECT_EQ(pointer_frozen, 0);
    // The sprite is drawn into the pointer image, so the frame stays all zero.
    for (uint8_t b : *frame) ASSERT_EQ(b, 0);
  }
  // No sprite: no pointer.
  set_pointer_image(nullptr);
  EXPECT_EQ(pointer_image_width, 0);
  EXPECT_EQ(pointer_image[0], 254);
}

TEST_F(InputTest, OversizedPointerSpriteIsCutToTheImage) {
  screen_mode_flags = kScreenMode640;
  std::memset(sprite_data->data(), 0, 64);  // empty lines
  sprite_row->data = sprite_data.addr();
  sprite_row->width = 100;
  sprite_row->height = 90;
  set_pointer_image(sprite_row.get());
  // A 100 x 90 sprite is cut to the 64 x 64 image buffer.
  EXPECT_EQ(pointer_image_width, 64);
  EXPECT_EQ(pointer_image_height, 64);
}

}  // namespace

}  // namespace flight
