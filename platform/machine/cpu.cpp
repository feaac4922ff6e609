#include "platform/machine/cpu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/machine/trace.h"

namespace pc {
namespace {

// Handlers live in one code segment; each registered function gets its own offset.
constexpr uint16_t kCodeSelector = 0x0170;
constexpr uint32_t kFirstOffset = 0x00010000;
constexpr uint32_t kOffsetStep = 0x10;

struct HandlerEntry {
  Isr isr = nullptr;
  Service service = nullptr;
  const char* name = "";
};

struct Cpu {
  std::vector<HandlerEntry> handlers;
  std::unordered_map<const void*, uint32_t> index_of;
  FarPtr idt[256];
  bool iflag = true;
  int depth = 0;
  Regs* frame = nullptr;  // registers of the interrupt being handled
  InterruptController* pic = nullptr;
  bool stop_requested = false;
  Stop pending_stop{0, ""};
  int family = 5;
  // The next look at host time: once the clock has moved kLeadCheck, or the
  // host's has (a program that computes between few safe points).
  int64_t check_at_sub = 0;
  int64_t check_at_host_ns = 0;
  bool holding = false;  // following host time: handlers run are not paced
  std::chrono::steady_clock::time_point last_safe_point{};
  // Host time the devices took on this thread since last_safe_point: not
  // the program's computing, so the pacing leaves it out.
  int64_t device_ns = 0;
  int device_depth = 0;
  uint64_t clock_reads = 0;  // of the host's clock, for the pacing
  int last_vector = -1;  // the program's last software interrupt
  uint32_t last_eax = 0;
  int service_depth = 0;
};

Cpu& cpu() {
  static Cpu c;
  return c;
}

std::chrono::steady_clock::time_point host_clock() {
  ++cpu().clock_reads;
  return std::chrono::steady_clock::now();
}

int64_t ns_since_epoch(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::atomic<uint64_t> g_safe_points{0};
std::atomic<int> g_signal_stop{0};

FarPtr add_handler(const void* key, HandlerEntry e) {
  Cpu& c = cpu();
  auto it = c.index_of.find(key);
  uint32_t idx;
  if (it != c.index_of.end()) {
    idx = it->second;
  } else {
    idx = uint32_t(c.handlers.size());
    c.handlers.push_back(e);
    c.index_of.emplace(key, idx);
  }
  return FarPtr(kCodeSelector, kFirstOffset + idx * kOffsetStep);
}

const HandlerEntry* lookup(FarPtr p) {
  Cpu& c = cpu();
  if (uint16_t(p.selector) != kCodeSelector) return nullptr;
  uint32_t off = p.offset;
  if (off < kFirstOffset || (off - kFirstOffset) % kOffsetStep) return nullptr;
  uint32_t idx = (off - kFirstOffset) / kOffsetStep;
  return idx < c.handlers.size() ? &c.handlers[idx] : nullptr;
}

void default_iret() {}

void invoke(FarPtr p, Regs& r) {
  const HandlerEntry* h = lookup(p);
  if (!h) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "far call to %04X:%08X, which names no code", uint16_t(p.selector),
                  uint32_t(p.offset));
    stop(exit_code::kPlatformError, msg);
  }
  // The register set of the call in progress, given back also when the
  // handler ends the program (a Stop unwinds through here).
  struct FrameScope {
    Regs*& frame;
    Regs* saved;
    ~FrameScope() { frame = saved; }
  } scope{cpu().frame, cpu().frame};
  cpu().frame = &r;
  if (h->isr) h->isr();
  else h->service(r);
}

// A hardware interrupt: the gate clears IF; IRET restores it.
void dispatch_hardware(int vector) {
  Cpu& c = cpu();
  if (tracing(kTraceIrq)) trace_line("irq vector %02X -> %s", vector, handler_name(c.idt[vector]));
  bool saved_if = c.iflag;
  c.iflag = false;
  ++c.depth;
  Regs r;
  try {
    invoke(c.idt[vector], r);
  } catch (...) {
    --c.depth;
    c.iflag = saved_if;
    throw;
  }
  --c.depth;
  c.iflag = saved_if;
}

void deliver_interrupts() {
  Cpu& c = cpu();
  while (c.iflag && c.pic && c.pic->intr()) {
    int v = c.pic->acknowledge();
    if (v < 0) break;
    dispatch_hardware(v);
  }
}

// Brings the clock to host time `t`, delivering the interrupts of the events
// on the way each at its time, so that a timer that fell due several times
// while the host was away interrupts as many times. Its handlers are not
// paced (the host time they take is the PC's, not the program's).
void follow_host_time(Ticks t) {
  Cpu& k = cpu();
  struct Holding {
    bool& flag;
    bool saved;
    ~Holding() { flag = saved; }
  } holding{k.holding, k.holding};
  k.holding = true;
  for (Ticks next = next_event_time(); next >= 0 && next <= t && !k.stop_requested; next = next_event_time()) {
    advance_to(next);
    deliver_interrupts();
  }
  if (t > now()) advance_to(t);
}

// A program that computes keeps its clock within kMaxLead of the host's,
// either way. Run further ahead (bus time charged faster than real) it
// sleeps until the host is as far ahead of it, so that as much bus time
// again is charged before the next sleep: one sleep for twice the lead.
// Further behind, the clock is brought up to the host's.
void realtime_catch_up() {
  Pacer* p = current_pacer();
  if (!p) return;
  Ticks h = p->host_now();
  Ticks n = now();
  if (h - n > kMaxLead) follow_host_time(h);
  else if (n - h > kMaxLead) p->sleep_until(n + kMaxLead);
}

// The lead over host time is looked at again once either clock has moved
// kLeadCheck: the PC is then never more than kMaxLead + kLeadCheck ahead
// (plus the one call that moved it), however few safe points a program
// reaches and however much time each of them charges.
void arm_lead_check(Cpu& k, std::chrono::steady_clock::time_point t) {
  k.check_at_sub = now_subticks() + kLeadCheck * kSubTicks;
  k.check_at_host_ns = ns_since_epoch(t) + kLeadCheck * 1000000000 / kPitHz;
}

// The pacer holds the program for `ns` of host time: the slow processor of a
// 1995 PC still computing. The clock follows host time meanwhile, and the
// interrupts that fall due are delivered at their time, as they came in the
// middle of the computation.
void hold_program(Pacer* p, int64_t ns) {
  Cpu& k = cpu();
  // A PC already ahead of the host is held from where its clock stands: the
  // wait for the host to come up to it and the hold are one sleep.
  Ticks end = std::max(p->host_now(), now()) + Ticks(__int128(ns) * kPitHz / 1000000000);
  for (;;) {
    Ticks h = std::min(p->host_now(), end);
    follow_host_time(h);
    if (k.stop_requested || h >= end) return;
    Ticks next = next_event_time();
    const Event* e = next_event();
    // An event this near runs ahead of the host, as a waiting program's do:
    // a fast timer costs one sleep for several ticks; and so does one the
    // host need not be awake for.
    if (next > h && next < end && (next - h <= kMaxLead || (next - h <= kQuietLead && e && p->quiet(*e)))) {
      follow_host_time(next);
      continue;
    }
    if (next > h && next < end) {
      // The host wakes for the event; the rest of the hold comes after the
      // program's next piece of work, with that piece's own.
      p->sleep_until(std::min(next + kWakeSlack, end));
      h = std::min(p->host_now(), end);
      follow_host_time(h);
      if (h < end) p->hold_left(int64_t(__int128(end - h) * 1000000000 / kPitHz));
      return;
    }
    p->sleep_until(end);
  }
}

}  // namespace

FarPtr register_handler(Isr fn, const char* name) {
  HandlerEntry e;
  e.isr = fn;
  e.name = name;
  return add_handler(reinterpret_cast<const void*>(fn), e);
}

FarPtr register_handler(Service fn, const char* name) {
  HandlerEntry e;
  e.service = fn;
  e.name = name;
  return add_handler(reinterpret_cast<const void*>(fn), e);
}

const char* handler_name(FarPtr p) {
  const HandlerEntry* h = lookup(p);
  return h ? h->name : "";
}

bool is_handler(FarPtr p) { return lookup(p) != nullptr; }

FarPtr get_vector(uint8_t n) { return cpu().idt[n]; }

void set_vector(uint8_t n, FarPtr p) {
  cpu().idt[n] = p;
  if (tracing(kTraceServices)) trace_line("set vector %02X = %04X:%08X %s", n, uint16_t(p.selector),
                                          uint32_t(p.offset), handler_name(p));
}

RealPtr get_real_vector(uint8_t n) { return *at<RealPtr>(kIvt + 4u * n); }
void set_real_vector(uint8_t n, RealPtr p) { *at<RealPtr>(kIvt + 4u * n) = p; }

void call_vector(FarPtr p) {
  Cpu& c = cpu();
  if (c.frame) {
    invoke(p, *c.frame);
  } else {
    Regs r;
    invoke(p, r);
  }
}

void call_vector(FarPtr p, Regs& r) { invoke(p, r); }

void int386(uint8_t n, Regs& r) {
  note_activity();
  safe_point(cost::kServiceCall);
  Cpu& c = cpu();
  // The program's own call, not the ones a service makes on its way.
  if (c.service_depth == 0) {
    c.last_vector = n;
    c.last_eax = r.eax;
  }
  struct Depth {
    int& d;
    ~Depth() { --d; }
  } depth{++c.service_depth};
  invoke(c.idt[n], r);
}

bool int386_accounted(uint8_t n, uint32_t eax, const char* handler) {
  Cpu& c = cpu();
  if (handler && std::strcmp(handler_name(c.idt[n]), handler) != 0) return false;
  note_activity();
  safe_point(cost::kServiceCall);
  if (c.service_depth == 0) {
    c.last_vector = n;
    c.last_eax = eax;
  }
  return true;
}

std::string last_service_call() {
  Cpu& c = cpu();
  if (c.last_vector < 0) return "none";
  char text[40];
  std::snprintf(text, sizeof text, "int %02Xh AX=%04X", c.last_vector, c.last_eax & 0xFFFF);
  return text;
}

void cli() { cpu().iflag = false; }

void sti() {
  cpu().iflag = true;
  safe_point(0);
}

bool interrupts_enabled() { return cpu().iflag; }

uint32_t save_flags_cli() {
  uint32_t f = cpu().iflag ? kInterrupt : 0;
  cpu().iflag = false;
  return f;
}

void restore_flags(uint32_t saved) {
  if (saved & kInterrupt) sti();
  else cli();
}

void safe_point(int64_t c) {
  charge(c);
  g_safe_points.store(g_safe_points.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  Cpu& k = cpu();
  // A plain load first: the locked exchange would cost more than the rest of
  // the safe point, and a signal is rare.
  if (g_signal_stop.load(std::memory_order_relaxed)) {
    if (int code = g_signal_stop.exchange(0, std::memory_order_relaxed))
      request_stop(code, "stopped by the host (interrupted)");
  }
  bool paced = false;
  if (clock_mode() == ClockMode::RealTime && !k.holding) {
    if (Pacer* p = current_pacer()) {
      paced = true;
      // One read of the host clock per safe point, unless the pacing itself took time.
      auto t = host_clock();
      const int64_t t_ns = ns_since_epoch(t);
      bool took = false;
      int64_t hold_ns = 0;
      if (k.last_safe_point.time_since_epoch().count()) {
        const int64_t since = std::chrono::duration_cast<std::chrono::nanoseconds>(t - k.last_safe_point).count();
        hold_ns = p->program_work(std::max<int64_t>(0, since - k.device_ns), t_ns, took);
      }
      bool checked = true;
      if (hold_ns > 0) hold_program(p, hold_ns);
      else if (now_subticks() >= k.check_at_sub || t_ns >= k.check_at_host_ns) realtime_catch_up();
      else checked = false;
      if (took || checked) t = host_clock();
      if (checked) arm_lead_check(k, t);
      k.last_safe_point = t;
      k.device_ns = 0;
    }
  }
  if (paced) {
    const Ticks next = next_event_time();
    if (next >= 0 && next <= now()) {
      DeviceWork work;
      run_due_events();
    }
  } else {
    run_due_events();
  }
  if (k.stop_requested) {
    k.stop_requested = false;
    throw k.pending_stop;
  }
  deliver_interrupts();
}

void safe_point() { safe_point(cost::kSafePoint); }

uint64_t pass_quiet_safe_points(uint64_t n, int64_t unit) {
  Cpu& k = cpu();
  if (g_signal_stop.load(std::memory_order_relaxed) || k.stop_requested) return 0;
  if (k.iflag && k.pic && k.pic->intr()) return 0;
  if (clock_mode() == ClockMode::RealTime && !k.holding && current_pacer()) {
    // Each of them would hand the pacer the host time since the one before
    // and look at the lead when one clock has moved kLeadCheck. The ones
    // before that look pass here; the pacer is handed their host time, all
    // of it, at the next real safe point, which also makes the look. The
    // host's clock is read once to see that its check is not due already:
    // the ones passed take it no further than a few microseconds.
    const int64_t room = k.check_at_sub - now_subticks();
    if (unit <= 0 || room <= unit) return 0;
    n = std::min<uint64_t>(n, uint64_t((room - 1) / unit));
    if (ns_since_epoch(host_clock()) >= k.check_at_host_ns) return 0;
  }
  g_safe_points.store(g_safe_points.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
  return n;
}

uint64_t host_clock_reads() { return cpu().clock_reads; }

DeviceWork::DeviceWork() {
  Cpu& k = cpu();
  timed_ = k.device_depth++ == 0 && clock_mode() == ClockMode::RealTime && !k.holding && current_pacer();
  if (timed_) start_ns_ = ns_since_epoch(host_clock());
}

DeviceWork::~DeviceWork() {
  Cpu& k = cpu();
  --k.device_depth;
  if (timed_) k.device_ns += ns_since_epoch(host_clock()) - start_ns_;
}

void idle() {
  Cpu& k = cpu();
  note_activity();  // a loop that waits for its events is not spinning
  safe_point(0);
  Ticks next = next_event_time();
  if (clock_mode() == ClockMode::RealTime && current_pacer()) {
    Pacer* p = current_pacer();
    Ticks h = p->host_now();
    const Event* e = next_event();
    if (e && next - h <= (p->quiet(*e) ? kQuietLead : kMaxLead)) {
      // Run to the event ahead of the host (or, behind it, catching up), as
      // in virtual time: the program sees it at its own time.
      follow_host_time(next);
    } else {
      p->sleep_until((next < 0 ? now() + kPitHz / 100 : next) + kWakeSlack);
      // To the event, or to the host's time when input came first.
      follow_host_time(next < 0 ? p->host_now() : std::min(next, p->host_now()));
    }
    // A wait run ahead over quiet events stays ahead while it waits; a
    // program that computes from here is held back within kLeadCheck.
    k.last_safe_point = host_clock();
    k.device_ns = 0;
    arm_lead_check(k, k.last_safe_point);
  } else {
    if (next < 0) stop(exit_code::kWatchdog, "watchdog: waiting for an interrupt with nothing scheduled");
    if (next > now()) advance_to(next);
  }
  safe_point(0);
}

void poll_stepped() {
  if (clock_mode() != ClockMode::RealTime) return;
  Cpu& k = cpu();
  Pacer* p = current_pacer();
  if (!p || k.holding) return;
  if (now() - p->host_now() > kMaxLead) p->sleep_until(now());
  k.last_safe_point = host_clock();
  k.device_ns = 0;
}

int interrupt_depth() { return cpu().depth; }

void set_interrupt_controller(InterruptController* c) { cpu().pic = c; }

int cpu_family() { return cpu().family; }
void set_cpu_family(int f) { cpu().family = f; }

void stop(int code, const std::string& message) {
  if (tracing(kTraceHost)) trace_line("stop %d %s", code, message.c_str());
  throw Stop{code, message};
}

void request_stop(int code, const std::string& message) {
  Cpu& c = cpu();
  if (c.stop_requested) return;  // the first cause wins
  if (tracing(kTraceHost)) trace_line("stop requested %d %s", code, message.c_str());
  c.stop_requested = true;
  c.pending_stop = Stop{code, message};
}

void request_stop_from_signal(int code) { g_signal_stop.store(code, std::memory_order_relaxed); }

bool stop_signal_pending() { return g_signal_stop.load(std::memory_order_relaxed) != 0; }

uint64_t safe_point_count() { return g_safe_points.load(std::memory_order_relaxed); }

void cpu_reset() {
  Cpu& c = cpu();
  FarPtr iret = register_handler(default_iret, "iret");
  for (auto& v : c.idt) v = iret;
  c.iflag = true;
  c.depth = 0;
  c.frame = nullptr;
  c.pic = nullptr;
  c.stop_requested = false;
  c.check_at_sub = 0;
  c.check_at_host_ns = 0;
  c.holding = false;
  c.last_safe_point = {};
  c.device_ns = 0;
  c.device_depth = 0;
  c.clock_reads = 0;
  c.last_vector = -1;
  c.last_eax = 0;
  c.service_depth = 0;
}

}  // namespace pc
