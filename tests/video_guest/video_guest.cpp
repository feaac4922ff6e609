// A DOS program for whole-program tests of the screen, the keyboard and the
// mouse. Like our programs it reaches the hardware only through the PC. Its
// command line is a list of steps run in order:
//   text       mode 3: a white-on-red box titled "Video Guest", "Press a key" below
//   mode13     mode 13h with a palette of its own and a test pattern
//   vesa       VESA 640 x 480 x 256 with a pattern written through five banks
//   animate    (after mode13) a bar moving down the pattern for 48 frames of two
//              retraces each, corner pixels and a palette entry changing on the
//              way; it ends on a picture of its own
//   draw S     (after mode13) frames drawn with no limit, as a game without a
//              frame limiter draws them, for S seconds of the BIOS clock: each
//              computed in memory (a band moving down), then copied whole to
//              video memory; prints "frames N"
//   headset    a palette of its own to the headset's VIP interface (2E0h, as
//              --headset fits it) and its display switched to stereo
//   echo       reads keys through int 16h until Esc; prints "key XXXX" for each
//   keys       its own IRQ 1 handler until the Esc make code; prints the bytes read
//   mouse      resets the mouse, shows the pointer, waits for a left click;
//              prints "click MASK X Y" as the event handler saw it
//   track      resets the mouse and prints "at X Y B" (driver units and
//              buttons) whenever they change; a right press puts the pointer
//              at 320, 100 (prints "placed"), as a game that reads the
//              motion by centring it does; a middle press switches between
//              the text screen and mode 13h (prints "text" or "mode13"), as
//              a game going between its menu and play; Esc ends it
//   break      hooks int 1Bh, waits until Ctrl+Break; prints "break"
//   wait       waits for a key (int 16h)
//   idle       waits for interrupts forever
//   exit N     ends with exit code N
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/devices/vga.h"
#include "platform/host/run.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"

namespace {

struct Buffer {
  char bytes[1024];
};
pc::Static<Buffer> g_data;

void print(const std::string& text) {
  size_t n = std::min(text.size() + 2, sizeof(Buffer) - 1);
  std::memcpy(g_data->bytes, (text + "\r\n").data(), n);
  pc::Regs r;
  r.eax = 0x4000;
  r.ebx = 1;
  r.ecx = uint32_t(n);
  r.edx = g_data.addr();
  r.ds = r.es = pc::kFlatDataSelector;
  pc::int386(0x21, r);
}

void set_mode(uint16_t ax) {
  pc::Regs r;
  r.eax = ax;
  pc::int386(0x10, r);
}

void put_text(int col, int row, const char* s, uint8_t attr) {
  for (int i = 0; s[i]; ++i)
    pc::vga_write16(0xB8000 + uint32_t(row * 80 + col + i) * 2, uint16_t(uint8_t(s[i]) | (attr << 8)));
}

void text_screen() {
  set_mode(0x0003);
  for (int row = 8; row <= 14; ++row)
    for (int col = 20; col <= 59; ++col) {
      uint8_t ch = ' ';
      if (row == 8 || row == 14) ch = 0xCD;
      if (col == 20 || col == 59) ch = 0xBA;
      if (row == 8 && col == 20) ch = 0xC9;
      if (row == 8 && col == 59) ch = 0xBB;
      if (row == 14 && col == 20) ch = 0xC8;
      if (row == 14 && col == 59) ch = 0xBC;
      pc::vga_write16(0xB8000 + uint32_t(row * 80 + col) * 2, uint16_t(ch | (0x4F << 8)));
    }
  put_text(34, 8, " Video Guest ", 0x4F);
  put_text(34, 11, "Press a key", 0x4F);
}

void dac(uint8_t i, uint8_t r, uint8_t g, uint8_t b) {
  pc::outp(0x3C8, i);
  pc::outp(0x3C9, r);
  pc::outp(0x3C9, g);
  pc::outp(0x3C9, b);
}

void mode13() {
  set_mode(0x0013);
  for (int i = 0; i < 256; ++i) dac(uint8_t(i), uint8_t(i / 4), uint8_t((i * 3) & 63), uint8_t(63 - i / 4));
  static uint8_t row[320];
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) row[x] = uint8_t((x / 10) * 8 + y / 25);
    pc::vga_write(0xA0000 + uint32_t(y) * 320, row, 320);
  }
}

void pattern_row(uint8_t* row, int y) {
  for (int x = 0; x < 320; ++x) row[x] = uint8_t((x / 10) * 8 + y / 25);
}

// The start of the next vertical retrace, by polling the status port.
void next_retrace() {
  while (pc::inp(0x3DA) & 8) {
  }
  while (!(pc::inp(0x3DA) & 8)) {
  }
}

void animate() {
  static uint8_t row[320];
  int prev = -1;
  for (int k = 0; k < 48; ++k) {
    const int y = (k * 7) % 188;
    if (prev >= 0)
      for (int r = prev; r < prev + 12; ++r) {
        pattern_row(row, r);
        pc::vga_write(0xA0000 + uint32_t(r) * 320, row, 320);
      }
    for (int r = y; r < y + 12; ++r) {
      pattern_row(row, r);
      for (int x = 40 + k; x < 200 + k; ++x) row[x] = uint8_t(255 - k);
      pc::vga_write(0xA0000 + uint32_t(r) * 320, row, 320);
    }
    if (k % 5 == 0) pc::vga_write8(0xA0000 + 199 * 320 + 319, uint8_t(k));
    if (k % 7 == 0) pc::vga_write8(0xA0000, uint8_t(k * 3));
    if (k % 16 == 15) dac(uint8_t(k * 4), uint8_t(k), 63, uint8_t(63 - k));
    prev = y;
    next_retrace();
    next_retrace();
  }
}

// A frame's work between two copies: the picture, and arithmetic standing for
// the rest of a game's frame (about as long as the picture itself).
volatile uint32_t g_sink = 0;
uint32_t draw_frames(uint32_t seconds_of_ticks) {
  static uint8_t frame[64000];
  const uint32_t start = pc::peek32(pc::kBdaTickCount), ticks = seconds_of_ticks * 182 / 10;
  uint32_t frames = 0, x = 1;
  while (pc::peek32(pc::kBdaTickCount) - start < ticks) {
    const int band = int(frames % 200);
    for (int y = 0; y < 200; ++y) {
      const uint8_t c = y >= band && y < band + 20 ? uint8_t(255 - frames % 64) : uint8_t(y + frames);
      std::memset(frame + y * 320, c, 320);
    }
    for (int k = 0; k < 20000; ++k) x = x * 1664525u + 1013904223u;
    g_sink = x;
    pc::vga_write(0xA0000, frame, sizeof frame);
    ++frames;
  }
  return frames;
}

void vesa() {
  pc::Regs r;
  r.eax = 0x4F02;
  r.ebx = 0x101;
  pc::int386(0x10, r);
  for (int i = 0; i < 256; ++i) dac(uint8_t(i), uint8_t(i & 63), uint8_t(i / 4), uint8_t((i * 7) & 63));
  static uint8_t bank[65536];
  for (int b = 0; b < 5; ++b) {
    for (uint16_t w : {0, 1}) {
      pc::Regs s;
      s.eax = 0x4F05;
      s.ebx = w;
      s.edx = uint32_t(b);
      pc::int386(0x10, s);
    }
    uint32_t n = b < 4 ? 65536 : 45056;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t p = uint32_t(b) * 65536 + i;
      bank[i] = uint8_t((p % 640) / 3 + (p / 640) / 2);
    }
    pc::vga_write(0xA0000, bank, n);
  }
}

void headset() {
  constexpr uint16_t kVip = 0x2E0;
  pc::outp(kVip, 7);  // palette mask
  pc::outp(kVip + 1, 0xFF);
  pc::outp(kVip, 9);  // palette address
  pc::outp(kVip + 1, 0);
  pc::outp(kVip, 10);  // palette data
  for (int i = 0; i < 256; ++i) {
    pc::outp(kVip + 1, uint8_t(63 - (i & 63)));
    pc::outp(kVip + 1, uint8_t(i / 4));
    pc::outp(kVip + 1, uint8_t((i * 5) & 63));
  }
  pc::outp(0x302, 2);  // the display switch: stereo
  pc::outp(0x303, 16);
}

uint16_t read_key() {
  pc::Regs r;
  r.eax = 0x0000;
  pc::int386(0x16, r);
  return r.ax();
}

// --- keys through the program's own IRQ 1 handler -------------------------------
volatile uint8_t g_bytes[256];
volatile int g_count = 0;
void key_isr() {
  uint8_t b = pc::inp(0x60);
  if (g_count < 256) g_bytes[g_count] = b;
  g_count = g_count + 1;
  uint8_t v = pc::inp(0x61);
  pc::outp(0x61, v | 0x80);
  pc::outp(0x61, v);
  pc::outp(0x20, 0x20);
}

void own_keys() {
  pc::FarPtr old = pc::get_vector(9);
  pc::set_vector(9, pc::register_handler(key_isr, "guest key isr"));
  g_count = 0;
  for (;;) {
    bool esc = false;
    for (int i = 0; i < g_count && i < 256; ++i) esc |= g_bytes[i] == 0x01;
    if (esc) break;
    pc::idle();
  }
  pc::set_vector(9, old);
  std::string line;
  char hex[4];
  for (int i = 0; i < g_count && i < 256; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", g_bytes[i]);
    if (!line.empty()) line += ' ';
    line += hex;
  }
  print(line);
}

// --- the mouse ---------------------------------------------------------------------
volatile uint16_t g_click_mask = 0, g_click_x = 0, g_click_y = 0;
volatile bool g_clicked = false;
void mouse_events(pc::Regs& r) {
  if ((r.ax() & 0x02) && !g_clicked) {
    g_click_mask = r.ax();
    g_click_x = r.cx();
    g_click_y = r.dx();
    g_clicked = true;
  }
}

void mouse() {
  pc::Regs r;
  r.eax = 0;
  pc::int386(0x33, r);
  if (r.ax() != 0xFFFF) {
    print("no mouse");
    return;
  }
  r = pc::Regs{};
  r.eax = 1;
  pc::int386(0x33, r);
  pc::FarPtr h = pc::register_handler(mouse_events, "guest mouse events");
  r = pc::Regs{};
  r.eax = 0x0C;
  r.ecx = 0x7F;
  r.es = h.selector;
  r.edx = h.offset;
  pc::int386(0x33, r);
  g_clicked = false;
  while (!g_clicked) pc::idle();
  char line[64];
  std::snprintf(line, sizeof line, "click %02X %u %u", g_click_mask, g_click_x, g_click_y);
  print(line);
}

pc::Regs mouse_call(uint16_t function, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Regs r;
  r.eax = function;
  r.ecx = cx;
  r.edx = dx;
  pc::int386(0x33, r);
  return r;
}

void track() {
  if (mouse_call(0).ax() != 0xFFFF) {
    print("no mouse");
    return;
  }
  int x = -1, y = -1, b = -1;
  pc::Regs mode;
  mode.eax = 0x0F00;
  pc::int386(0x10, mode);
  bool text = mode.al() != 0x13;
  for (;;) {
    pc::Regs r;
    r.eax = 0x0100;  // a key waiting?
    pc::int386(0x16, r);
    if (!r.zero()) {
      r = pc::Regs{};
      pc::int386(0x16, r);
      if (r.al() == 0x1B) return;
    }
    r = mouse_call(3);
    if (r.cx() != x || r.dx() != y || r.bx() != b) {
      bool right_pressed = (r.bx() & 2) && !(b & 2) && b >= 0;
      bool middle_pressed = (r.bx() & 4) && !(b & 4) && b >= 0;
      x = r.cx(), y = r.dx(), b = r.bx();
      char line[48];
      std::snprintf(line, sizeof line, "at %d %d %d", x, y, b);
      print(line);
      if (right_pressed) {
        mouse_call(4, 320, 100);
        print("placed");
      }
      if (middle_pressed) {
        text = !text;
        if (text) text_screen();
        else mode13();
        print(text ? "text" : "mode13");
      }
    }
    pc::idle();
  }
}

volatile bool g_break = false;
void break_handler() { g_break = true; }

int guest_main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string step = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (step == "text") {
      text_screen();
    } else if (step == "mode13") {
      mode13();
    } else if (step == "animate") {
      animate();
    } else if (step == "draw") {
      print("frames " + std::to_string(draw_frames(uint32_t(std::atoi(next().c_str())))));
    } else if (step == "vesa") {
      vesa();
    } else if (step == "headset") {
      headset();
    } else if (step == "echo") {
      for (;;) {
        uint16_t k = read_key();
        char line[16];
        std::snprintf(line, sizeof line, "key %04X", k);
        print(line);
        if ((k & 0xFF) == 0x1B) break;
      }
    } else if (step == "keys") {
      own_keys();
    } else if (step == "mouse") {
      mouse();
    } else if (step == "track") {
      track();
    } else if (step == "break") {
      pc::set_vector(0x1B, pc::register_handler(break_handler, "guest break"));
      while (!g_break) pc::idle();
      print("break");
    } else if (step == "wait") {
      read_key();
    } else if (step == "idle") {
      for (;;) pc::idle();
    } else if (step == "exit") {
      return std::atoi(next().c_str());
    } else {
      print("unknown step " + step);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return pc::run_program("vguest", argc, argv, guest_main); }
