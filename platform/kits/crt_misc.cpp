// The rest of the run-time: random numbers, time, the environment, programs
// started through DOS, console keys, the end of the program and the
// critical-error handler.
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kits/crt_internal.h"
#include "platform/machine/clock.h"
#include "platform/machine/memory.h"

namespace crt {
namespace detail {
namespace {

// The state of rand's linear congruential generator. Starting at 1 gives the same sequence as
// srand(1).
uint32_t g_seed = 1;
// One byte pushed back by ungetch, or -1 when there is none.
int g_ungetch = -1;
std::vector<void (*)()> g_atexit;
HardErrorHandler g_harderr = nullptr;
pc::Ticks g_start = 0;
std::tm g_tm;

void harderr_trampoline(pc::Regs& r) {
  // The handler gets AX, DI and ESI from the critical error, and its answer goes back in AL. With
  // no handler set, the answer is _HARDERR_FAIL.
  int answer = g_harderr ? g_harderr(r.ax(), r.di(), r.esi) : _HARDERR_FAIL;
  r.set_al(uint8_t(answer));
}

// DOS exec (4Bh) of `program` with a command tail, in the extender's
// parameter-block layout: environment selector, then the tail as offset:selector.
int exec(const char* program, const std::string& tail) {
  Transfer t;
  uint32_t block = t.block();
  uint32_t text = block + 16;
  // The tail is a count byte, at most 126 characters and a CR: 128 bytes from block + 16, within
  // the 256-byte block. Longer tails are cut.
  std::string s = tail.substr(0, 126);
  pc::poke8(text, uint8_t(s.size()));
  for (size_t i = 0; i < s.size(); ++i) pc::poke8(text + 1 + uint32_t(i), uint8_t(s[i]));
  pc::poke8(text + 1 + uint32_t(s.size()), '\r');
  // The environment selector and the tail's selector are left 0, and the tail's offset goes at
  // block + 2.
  pc::poke16(block, 0);
  pc::poke32(block + 2, text);
  pc::poke16(block + 6, 0);
  pc::Regs r;
  r.set_ax(0x4B00);
  note_file_change();  // the program run may write anything
  r.edx = t.name(0, program);
  r.ebx = block;
  r = dos(r);
  if (r.carry()) return failed(r.ax());
  pc::Regs c;
  c.set_ah(0x4D);
  // After a successful run, 4Dh gives the program's exit code in AL.
  return dos(c).al();
}

time_t dos_now() {
  pc::Regs d, t;
  d.set_ah(0x2A);
  d = dos(d);
  t.set_ah(0x2C);
  t = dos(t);
  std::tm tm{};
  // DOS gives the full year and a month from 1; tm wants years since 1900 and months from 0.
  // timegm reads the fields as UTC.
  tm.tm_year = d.cx() - 1900;
  tm.tm_mon = d.dh() - 1;
  tm.tm_mday = d.dl();
  tm.tm_hour = t.ch();
  tm.tm_min = t.cl();
  tm.tm_sec = t.dh();
  return time_t(timegm(&tm));
}

}  // namespace

void misc_reset() {
  g_seed = 1;
  g_ungetch = -1;
  g_atexit.clear();
  g_harderr = nullptr;
  // clock counts from here.
  g_start = pc::now();
}

}  // namespace detail

using namespace detail;

int rand() {
  g_seed = g_seed * 1103515245u + 12345u;
  // Takes bits 16 to 30 of the seed, so the result is 0 to 32767.
  return int((g_seed >> 16) & 0x7FFF);
}

void srand(unsigned seed) { g_seed = seed; }

time_t time(time_t* t) {
  time_t now = dos_now();
  if (t) *t = now;
  return now;
}

std::tm* gmtime(const time_t* t) {
  ::time_t v = *t;
  // g_tm is shared and overwritten by every gmtime, localtime and later call.
  gmtime_r(&v, &g_tm);
  return &g_tm;
}

std::tm* localtime(const time_t* t) { return gmtime(t); }  // the PC's zone is UTC

time_t mktime(std::tm* tm) {
  tm->tm_isdst = 0;
  ::time_t v = timegm(tm);
  // For example, January 32 comes back as February 1.
  gmtime_r(&v, tm);  // normalised, with the day of the week and year filled in
  return time_t(v);
}

// Ticks since misc_reset, scaled to hundredths of a second.
long clock() { return long((pc::now() - g_start) * 100 / pc::kPitHz); }

char* getenv(const char* name) {
  pc::Regs r;
  r.set_ah(0x62);
  uint16_t psp = dos(r).bx();
  if (!psp || !name) return nullptr;
  // The environment segment is read from offset 2Ch of the PSP. Entries are NUL-terminated
  // strings, scanned until an empty one or 32768 bytes. An exact-case match wins; otherwise the
  // first case-insensitive one is returned, so "path" finds "Path=..." when there is no "path="
  // entry.
  uint32_t env = uint32_t(pc::peek16((uint32_t(psp) << 4) + 0x2C)) << 4;
  if (!env) return nullptr;
  size_t len = std::strlen(name);
  char* any_case = nullptr;
  for (uint32_t a = env; a < env + 32768 && pc::peek8(a);) {
    char* s = reinterpret_cast<char*>(pc::linear(a));
    size_t n = std::strlen(s);
    if (n > len && s[len] == '=') {
      if (std::strncmp(s, name, len) == 0) return s + len + 1;
      if (!any_case && strncasecmp(s, name, len) == 0) any_case = s + len + 1;
    }
    a += uint32_t(n) + 1;
  }
  return any_case;
}

int system(const char* command) {
  // A null command returns 1 without running anything. Otherwise the result is the shell's exit
  // code, or -1.
  if (!command) return 1;
  const char* shell = getenv("COMSPEC");
  std::string comspec = shell ? shell : "C:\\COMMAND.COM";
  return exec(comspec.c_str(), std::string(" /C ") + command);
}

int spawnv(int mode, const char* path, const char* const* argv) {
  if (mode != P_WAIT) {
    errno_ = EINVAL;
    return -1;
  }
  std::string tail;
  // argv[0] is skipped, and each later argument gets a leading space; for example, {"x", "a", "b"}
  // gives " a b".
  for (int i = 1; argv && argv[i]; ++i) tail += std::string(" ") + argv[i];
  return exec(path, tail);
}

int spawnl(int mode, const char* path, const char* arg0, ...) {
  std::vector<const char*> argv{arg0};
  va_list ap;
  va_start(ap, arg0);
  while (argv.back()) argv.push_back(va_arg(ap, const char*));
  va_end(ap);
  return spawnv(mode, path, argv.data());
}

int kbhit() {
  if (g_ungetch >= 0) return 1;
  pc::Regs r;
  r.set_ah(0x0B);
  return dos(r).al() ? 1 : 0;
}

int getch() {
  if (g_ungetch >= 0) {
    int c = g_ungetch;
    g_ungetch = -1;
    return c;
  }
  pc::Regs r;
  r.set_ah(0x07);
  return dos(r).al();
}

int getche() {
  // A pushed-back byte comes back without echo; a fresh key is read with 01h, which echoes it.
  if (g_ungetch >= 0) return getch();
  pc::Regs r;
  r.set_ah(0x01);
  return dos(r).al();
}

int ungetch(int c) {
  // Only one byte can be held; a second ungetch fails until it is read.
  if (g_ungetch >= 0) return EOF;
  g_ungetch = c & 0xFF;
  return g_ungetch;
}

int atexit(void (*fn)()) {
  if (g_atexit.size() >= 32) return -1;
  g_atexit.push_back(fn);
  return 0;
}

void exit(int code) {
  // Handlers run in reverse order of registration. Each is popped before it runs, so a handler
  // that calls exit does not run again.
  while (!g_atexit.empty()) {
    auto fn = g_atexit.back();
    g_atexit.pop_back();
    fn();
  }
  flushall();
  fcloseall();
  pc::Regs r;
  r.set_ah(0x4C);
  r.set_al(uint8_t(code));
  dos(r);
  pc::stop(code & 0xFF);  // DOS does not come back from 4Ch
}

pc::FarPtr _dos_getvect(unsigned vector) {
  pc::Regs r;
  r.set_ah(0x35);
  r.set_al(uint8_t(vector));
  r = dos(r);
  return pc::FarPtr(r.es, r.ebx);
}

void _dos_setvect(unsigned vector, pc::FarPtr handler) {
  pc::Regs r;
  r.set_ah(0x25);
  r.set_al(uint8_t(vector));
  r.ds = handler.selector;
  r.edx = handler.offset;
  dos(r);
}

void _harderr(HardErrorHandler handler) {
  g_harderr = handler;
  // Hooks vector 24h through 25h with AX 2524h. A later call replaces the handler.
  pc::FarPtr p = pc::register_handler(harderr_trampoline, "crt _harderr");
  pc::Regs r;
  r.set_ax(0x2524);
  r.ds = p.selector;
  r.edx = p.offset;
  dos(r);
}

void crt_reset() {
  streams_reset();
  // Handles 0 to 4 start open in text mode, and all the others closed.
  for (int h = 0; h < kMaxHandles; ++h) handle_mode(h) = h < 5 ? uint8_t(kHandleOpen | kHandleText) : 0;
  handle_mode(3) = handle_mode(4) = kHandleOpen;  // AUX and PRN are binary
  misc_reset();
  _fmode = O_TEXT;
  _doserrno = 0;
  errno_ = 0;
}

}  // namespace crt
