// A small DOS program for whole-program tests of the virtual PC. It works like
// one of our programs: ports, vectors and files only through the PC's services.
// Its command line is a list of steps run in order:
//   cost N         N DOS "get version" calls between two writes to port 80h,
//                  with interrupts off, so the trace shows what they cost
//   timer N        hooks IRQ 0, programs the PIT to divisor 5965 (200 Hz),
//                  idles until N interrupts came, then puts the BIOS timer back
//   spin           hooks IRQ 0 at 200 Hz and loops on safe points forever
//   compute N [S]  hooks IRQ 0 at 200 Hz and computes, never idling, until N
//                  interrupts came (a game without a frame limiter), after N/2
//                  of them holding the processor S ms without a safe point (a
//                  debugger's stop); prints "host ms A to B interrupts M": the
//                  interrupts that came, between marks 3 and 4 on port 80h,
//                  and the host time they took, at least A and at most B ms
//   idle           waits for interrupts forever
//   sleep N        idles until the BIOS tick count has advanced N ticks
//   write F TEXT   creates file F holding TEXT
//   type F         prints the contents of file F
//   print TEXT     prints TEXT and a line break
//   exit N         ends with exit code N
//   peek ADDR      reads the byte at linear address ADDR (hex) through the PC's memory
//   touch ADDR     reads it through a host pointer taken at 1 MiB, as a program
//                  overrunning a buffer would
//   recover-unit F G
//                  the start-up recovery of the files F and G, saved as one unit
//   save-unit F G TEXT
//                  saves F as "TEXT F" and G as "TEXT G", as one unit through the
//                  crash-safe replace; prints "saved TEXT" or "not saved TEXT"
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/host/run.h"
#include "platform/kits/file_replace.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"

namespace {

constexpr uint16_t kDivisor = 5965;

struct Buffer {
  char bytes[512];
};
pc::Static<Buffer> g_name;
pc::Static<Buffer> g_data;

volatile uint32_t g_timer_irqs = 0;
volatile uint32_t g_sink = 0;
pc::FarPtr g_old_timer;

void guest_timer_isr() {
  g_timer_irqs = g_timer_irqs + 1;
  pc::outp(0x20, 0x20);
}

bool dos(pc::Regs& r) {
  r.ds = r.es = pc::kFlatDataSelector;
  pc::int386(0x21, r);
  return !r.carry();
}

uint32_t put(pc::Static<Buffer>& buf, const std::string& s) {
  size_t n = s.size() < sizeof(Buffer) - 1 ? s.size() : sizeof(Buffer) - 1;
  std::memcpy(buf->bytes, s.data(), n);
  buf->bytes[n] = 0;
  return uint32_t(n);
}

void print(const std::string& text) {
  pc::Regs r;
  r.eax = 0x4000;
  r.ebx = 1;
  r.ecx = put(g_data, text + "\r\n");
  r.edx = g_data.addr();
  dos(r);
}

void hook_timer(uint16_t divisor) {
  pc::Regs r;
  r.eax = 0x3508;
  dos(r);
  g_old_timer = pc::FarPtr(r.es, r.ebx);
  pc::FarPtr mine = pc::register_handler(guest_timer_isr, "guest timer");
  r = pc::Regs{};
  r.eax = 0x2508;
  r.ds = mine.selector;  // DS:EDX names the handler
  r.edx = mine.offset;
  pc::int386(0x21, r);
  pc::outp(0x43, 0x36);
  pc::outp(0x40, uint8_t(divisor));
  pc::outp(0x40, uint8_t(divisor >> 8));
}

void unhook_timer() {
  uint32_t flags = pc::save_flags_cli();
  pc::outp(0x43, 0x36);
  pc::outp(0x40, 0);
  pc::outp(0x40, 0);
  pc::Regs r;
  r.eax = 0x2508;
  r.ds = g_old_timer.selector;
  r.edx = g_old_timer.offset;
  pc::int386(0x21, r);
  pc::restore_flags(flags);
}

bool write_file(const std::string& name, const std::string& text) {
  pc::Regs r;
  r.eax = 0x3C00;
  r.ecx = 0;
  put(g_name, name);
  r.edx = g_name.addr();
  if (!dos(r)) return false;
  uint16_t handle = r.ax();
  r = pc::Regs{};
  r.eax = 0x4000;
  r.ebx = handle;
  r.ecx = put(g_data, text);
  r.edx = g_data.addr();
  bool ok = dos(r) && r.ax() == text.size();
  r = pc::Regs{};
  r.eax = 0x3E00;
  r.ebx = handle;
  return dos(r) && ok;
}

bool type_file(const std::string& name) {
  pc::Regs r;
  r.eax = 0x3D00;
  put(g_name, name);
  r.edx = g_name.addr();
  if (!dos(r)) return false;
  uint16_t handle = r.ax();
  std::string text;
  for (;;) {
    r = pc::Regs{};
    r.eax = 0x3F00;
    r.ebx = handle;
    r.ecx = sizeof(Buffer);
    r.edx = g_data.addr();
    if (!dos(r) || r.ax() == 0) break;
    text.append(g_data->bytes, r.ax());
  }
  r = pc::Regs{};
  r.eax = 0x3E00;
  r.ebx = handle;
  dos(r);
  print(text);
  return true;
}

int guest_main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string step = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (step == "cost") {
      long n = std::atol(next().c_str());
      pc::cli();
      pc::outp(0x80, 1);
      for (long k = 0; k < n; ++k) {
        pc::Regs r;
        r.eax = 0x3000;
        dos(r);
      }
      pc::outp(0x80, 2);
      pc::sti();
    } else if (step == "timer") {
      uint32_t n = uint32_t(std::atol(next().c_str()));
      g_timer_irqs = 0;
      hook_timer(kDivisor);
      while (g_timer_irqs < n) pc::idle();
      unhook_timer();
    } else if (step == "spin") {
      hook_timer(kDivisor);
      for (;;) pc::safe_point();
    } else if (step == "compute") {
      uint32_t n = uint32_t(std::atol(next().c_str()));
      long stall_ms = 0;
      if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))) stall_ms = std::atol(next().c_str());
      hook_timer(kDivisor);
      // The count runs from one moment the PC has caught up with the host to
      // another, and which host time that was is known only between a read
      // before and one after: a process held in between (a starved one is
      // held right after it wakes) would otherwise have interrupts counted in
      // time not measured, or time measured with none.
      using Clock = std::chrono::steady_clock;
      auto before_start = Clock::now();
      pc::idle();
      g_timer_irqs = 0;
      pc::outp(0x80, 3);  // host time skipped after this mark is in the count's window
      auto after_start = Clock::now();
      uint32_t x = 1;
      bool stalled = stall_ms == 0;
      while (g_timer_irqs < n) {
        // A stretch of arithmetic between safe points, as a renderer's line.
        for (int k = 0; k < 2000; ++k) x = x * 1664525u + 1013904223u;
        g_sink = x;
        if (!stalled && g_timer_irqs >= n / 2) {
          stalled = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms));
        }
        pc::safe_point();
      }
      auto before_end = Clock::now();
      pc::idle();
      uint32_t seen = g_timer_irqs;
      pc::outp(0x80, 4);  // and before this one
      auto after_end = Clock::now();
      unhook_timer();
      auto ms = [](Clock::duration d) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
      };
      print("host ms " + ms(before_end - after_start) + " to " + ms(after_end - before_start) + " interrupts " +
            std::to_string(seen));
    } else if (step == "idle") {
      for (;;) pc::idle();
    } else if (step == "sleep") {
      uint32_t n = uint32_t(std::atol(next().c_str()));
      uint32_t start = pc::peek32(pc::kBdaTickCount);
      while (pc::peek32(pc::kBdaTickCount) - start < n) pc::idle();
    } else if (step == "write") {
      std::string name = next(), text = next();
      if (!write_file(name, text)) print("cannot write " + name);
    } else if (step == "type") {
      std::string name = next();
      if (!type_file(name)) print("cannot read " + name);
    } else if (step == "print") {
      print(next());
    } else if (step == "peek") {
      uint32_t a = uint32_t(std::strtoul(next().c_str(), nullptr, 16));
      print("peek " + std::to_string(pc::peek8(a)));
    } else if (step == "touch") {
      uint32_t a = uint32_t(std::strtoul(next().c_str(), nullptr, 16));
      const volatile uint8_t* p = pc::linear(pc::kExtendedBase);
      print("touch " + std::to_string(p[a - pc::kExtendedBase]));
    } else if (step == "recover-unit") {
      std::string f = next(), g = next();
      const char* names[] = {f.c_str(), g.c_str()};
      pc::recover_files(names, 2);
    } else if (step == "save-unit") {
      std::string f = next(), g = next(), text = next();
      std::string contents[] = {text + " " + f, text + " " + g};
      auto put = [](crt::FILE* file, void* c) {
        auto* s = static_cast<const std::string*>(c);
        return crt::fwrite(s->data(), 1, s->size(), file) == s->size();
      };
      const pc::FileContent files[] = {{f.c_str(), "wb", put, &contents[0]}, {g.c_str(), "wb", put, &contents[1]}};
      print((pc::replace_files(files, 2) ? "saved " : "not saved ") + text);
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

int main(int argc, char** argv) { return pc::run_program("guest", argc, argv, guest_main); }
