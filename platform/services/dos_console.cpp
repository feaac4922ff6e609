// The console: DOS's CON device and functions 01h-0Ch over the BIOS.
//
// Output goes to the host's stdout and through BIOS teletype (int 10h AH=0Eh)
// in every video mode, as programs that print over graphics expect, with tabs expanded to every eighth column as
// DOS's console driver does. Character 07h is a beep: counted, traced and
// handed to the speaker hook, not printed.
//
// Input comes from the BIOS keyboard service (int 16h AH=01h to look, AH=00h
// to take); a read that must wait idles until a key arrives. A line read with
// no key waiting on the headless host is answered at once with an empty line:
// nobody can type it, and a program that installed its own keyboard handler
// would otherwise wait for ever ("Press return to continue").
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine/config.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"
#include "platform/services/dos_internal.h"

namespace pc::dos {
namespace {

constexpr uint32_t kBiosVideoMode = 0x449;

struct Console {
  bool host_stdout = true;
  bool capture = false;
  std::string captured;
  uint64_t bel = 0;
  void (*bel_hook)() = nullptr;
  int pending_scan = -1;  // the second code of an extended key
  std::string line;       // what is left of the last line read from stdin
  size_t line_pos = 0;
  int column = 0;
  // Host echo: the bytes of a line that is still blank are held until text
  // follows, so blank lines printed only to move the cursor do not reach the
  // terminal at exit; last_text is the last line with text that did.
  std::string held;
  std::string current;
  std::string last_text;
};

Console& con() {
  static Console c;
  return c;
}

void teletype(uint8_t c) {
  Regs r;
  r.set_ah(0x0E);
  r.set_al(c);
  r.set_bh(peek8(0x462));  // the active page
  r.set_bl(0x07);
  int386(0x10, r);
}

void beep() {
  Console& k = con();
  ++k.bel;
  if (tracing(kTraceServices)) trace_line("dos beep %llu", static_cast<unsigned long long>(k.bel));
  if (k.bel_hook) k.bel_hook();
}

void screen_put(uint8_t c) {
  Console& k = con();
  if (c == '\t') {
    do {
      teletype(' ');
      k.column = (k.column + 1) % 80;
    } while (k.column % 8);
    return;
  }
  teletype(c);
  if (c == '\r') k.column = 0;
  else if (c == '\b') k.column = k.column ? k.column - 1 : 0;
  else if (c != '\n') k.column = (k.column + 1) % 80;
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r") == std::string::npos; }

std::string trim_right(std::string s) {
  s.erase(s.find_last_not_of(" \t\r") + 1);
  return s;
}

// Text a program prints over a graphics picture belongs to that picture; a
// terminal is spared it. Piped output keeps the whole console record.
bool shown_on_terminal() {
  static const bool terminal = isatty(fileno(stdout)) != 0;
  if (!terminal) return true;
  uint8_t mode = peek8(kBiosVideoMode);
  return mode <= 3 || mode == 7;
}

void host_put(uint8_t c) {
  Console& k = con();
  if (!shown_on_terminal()) return;
  if (c == '\n') {
    if (blank(k.current)) {
      k.held += char(c);
    } else {
      std::fputc(c, stdout);
      k.last_text = trim_right(k.current);
    }
    k.current.clear();
    return;
  }
  k.current += char(c);
  if (blank(k.current)) {
    k.held += char(c);
    return;
  }
  if (!k.held.empty()) {
    std::fwrite(k.held.data(), 1, k.held.size(), stdout);
    k.held.clear();
  }
  std::fputc(c, stdout);
}

void put_raw(uint8_t c) {
  Console& k = con();
  if (c == 0x07) return beep();
  if (k.host_stdout) host_put(c);
  if (k.capture) k.captured += char(c);
  screen_put(c);
}

void flush_host() {
  if (con().host_stdout) std::fflush(stdout);
}

void write_text(const char* s) {
  while (*s) put_raw(uint8_t(*s++));
  flush_host();
}

bool bios_key_waiting() {
  Regs r;
  r.set_ah(0x01);
  r.flags |= kZero;  // a keyboard service that is not there answers "nothing"
  int386(0x16, r);
  return !r.zero();
}

uint16_t bios_read_key() {
  Regs r;
  r.set_ah(0x00);
  int386(0x16, r);
  return r.ax();
}

// Ctrl-C seen by a function that checks for it: "^C" and int 23h. When the
// handler returns, the function goes on reading.
void control_c() {
  write_text("^C\r\n");
  Regs r;
  call_vector(get_vector(0x23), r);
}

int get_checked() {
  int c;
  while ((c = console_get(true)) == 0x03) control_c();
  return c;
}

// A line typed with echo and backspace, at most `max_chars` characters (the
// Enter key ends it and is not stored).
std::string read_line(size_t max_chars) {
  if (config().headless && !console_key_waiting()) return "";
  std::string s;
  while (true) {
    int c = get_checked();
    if (c == 0) {  // extended keys (DOS's editing keys) are not kept
      console_get(true);
      continue;
    }
    if (c == '\r') break;
    if (c == '\b') {
      if (!s.empty()) {
        s.pop_back();
        write_text("\b \b");
      }
      continue;
    }
    if (s.size() >= max_chars) {
      beep();
      continue;
    }
    s += char(c);
    console_put(uint8_t(c));
  }
  return s;
}

// 0Ah: DS:DX holds the buffer: its size, then the count read, then the characters and CR.
void buffered_input(Regs& r) {
  uint32_t a = ds_dx(r);
  if (!in_memory(a, 2)) return;
  uint8_t size = peek8(a);
  if (size == 0 || !in_memory(a, 2u + size)) return;
  std::string s = read_line(size - 1u);
  poke8(a + 1, uint8_t(s.size()));
  for (size_t i = 0; i < s.size(); ++i) poke8(a + 2 + uint32_t(i), uint8_t(s[i]));
  poke8(a + 2 + uint32_t(s.size()), '\r');
  console_put('\r');
}

void print_dollar_string(Regs& r) {
  uint32_t a = ds_dx(r);
  for (uint32_t i = 0; i < 0x10000 && in_memory(a + i, 1); ++i) {
    uint8_t c = peek8(a + i);
    if (c == '$') break;
    put_raw(c);
  }
  flush_host();
}

void direct_io(Regs& r) {
  if (r.dl() != 0xFF) return console_put(r.dl());
  int c = console_get(false);
  r.set_zero(c < 0);
  r.set_al(c < 0 ? 0 : uint8_t(c));
}

void flush_and_run(Regs& r) {
  Console& k = con();
  k.pending_scan = -1;
  k.line.clear();
  k.line_pos = 0;
  while (bios_key_waiting()) bios_read_key();
  uint8_t f = r.al();
  if (f == 0x01 || f == 0x06 || f == 0x07 || f == 0x08 || f == 0x0A) {
    r.set_ah(f);
    console_function(f, r);
  }
}

}  // namespace

void console_reset() {
  Console& k = con();
  // What a test of the PC before turned off or started stays with that PC.
  k.host_stdout = true;
  k.capture = false;
  k.captured.clear();
  k.bel = 0;
  k.pending_scan = -1;
  k.line.clear();
  k.line_pos = 0;
  k.column = 0;
}

void console_put(uint8_t c) {
  put_raw(c);
  flush_host();
}

void console_write(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) put_raw(p[i]);
  flush_host();
}

bool console_key_waiting() { return con().pending_scan >= 0 || bios_key_waiting(); }

int console_get(bool wait) {
  Console& k = con();
  if (k.pending_scan >= 0) {
    int c = k.pending_scan;
    k.pending_scan = -1;
    return c;
  }
  while (!bios_key_waiting()) {
    if (!wait) return -1;
    idle();
  }
  uint16_t key = bios_read_key();
  uint8_t ch = uint8_t(key), scan = uint8_t(key >> 8);
  if (ch == 0 || (ch == 0xE0 && scan != 0)) {
    k.pending_scan = scan;
    return 0;
  }
  return ch;
}

uint32_t console_read(uint8_t* dst, uint32_t n) {
  Console& k = con();
  if (k.line_pos >= k.line.size()) {
    k.line = read_line(126) + "\r\n";
    k.line_pos = 0;
    write_text("\r\n");
  }
  uint32_t done = 0;
  while (done < n && k.line_pos < k.line.size()) dst[done++] = uint8_t(k.line[k.line_pos++]);
  return done;
}

void console_function(uint8_t ah, Regs& r) {
  switch (ah) {
    case 0x01: {
      int c = get_checked();
      if (c) console_put(uint8_t(c));
      r.set_al(uint8_t(c));
      return;
    }
    case 0x02: return console_put(r.dl());
    case 0x03: r.set_al(0); return;  // AUX input: nothing attached
    case 0x04:
    case 0x05: return;               // AUX and printer output: nothing attached
    case 0x06: return direct_io(r);
    case 0x07: r.set_al(uint8_t(console_get(true))); return;
    case 0x08: r.set_al(uint8_t(get_checked())); return;
    case 0x09: return print_dollar_string(r);
    case 0x0A: return buffered_input(r);
    case 0x0B: r.set_al(console_key_waiting() ? 0xFF : 0x00); return;
    case 0x0C: return flush_and_run(r);
    default: fail(r, kInvalidFunction);
  }
}

}  // namespace pc::dos

namespace pc {

uint64_t dos_bel_count() { return dos::con().bel; }
void dos_set_bel_hook(void (*hook)()) { dos::con().bel_hook = hook; }
void dos_set_host_stdout(bool on) { dos::con().host_stdout = on; }

void dos_finish_console(const std::string* screen) {
  dos::Console& k = dos::con();
  if (!k.host_stdout) return;
  std::string last = dos::blank(k.current) ? k.last_text : dos::trim_right(k.current);
  std::vector<std::string> lines;
  if (screen) {
    size_t at = 0;
    while (at < screen->size()) {
      size_t end = screen->find('\n', at);
      if (end == std::string::npos) end = screen->size();
      lines.push_back(dos::trim_right(screen->substr(at, end - at)));
      at = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
  }
  // Only blank lines printed last, to move the cursor past text the program
  // put straight into video memory, give way to that screen's lines; a screen
  // that ends with what the terminal already shows, or a program that ended
  // on its own output, leaves the terminal as it is.
  if (k.held.empty() || lines.empty() || lines.back() == last) {
    std::fwrite(k.held.data(), 1, k.held.size(), stdout);
  } else {
    for (const std::string& l : lines)
      if (!l.empty()) std::fprintf(stdout, "%s\n", l.c_str());
  }
  k.held.clear();
  k.current.clear();
  std::fflush(stdout);
}

void dos_capture_console(bool on) {
  dos::con().capture = on;
  dos::con().captured.clear();
}

std::string dos_captured_console() { return dos::con().captured; }

}  // namespace pc
