/*
 * Carries out the int 31h services and keeps their state in one static Dpmi record. dpmi_int31
 * clears carry, dispatches on AX, and each handler sets carry with an error code in AX only when
 * it fails. DOS blocks get selectors recorded in selector_segment, and locks are counted per exact
 * (address, size) pair. ServiceModeScope pushes onto the modes stack that real_mode_call_active
 * reads. dpmi_install resets all of this except the routers and the named regions, which last for
 * the whole process.
 */
#include "platform/services/dpmi.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/machine/memory.h"
#include "platform/machine/trace.h"

namespace pc {
namespace {

// DPMI 1.0 error codes (DOS memory calls return DOS error codes instead).
constexpr uint16_t kErrUnsupported = 0x8001;
constexpr uint16_t kErrPhysicalMemory = 0x8013;
constexpr uint16_t kErrInvalidValue = 0x8021;
constexpr uint16_t kErrInvalidSelector = 0x8022;
constexpr uint16_t kErrInvalidLinear = 0x8025;
// DOS memory calls that fail with this code also put the largest available block, in paragraphs,
// into BX.
constexpr uint16_t kDosErrNoMemory = 0x0008;

// Selectors of DOS memory blocks: one descriptor each, as the host makes them.
constexpr uint16_t kFirstDosSelector = 0x0200;
// Selectors advance by 8, one descriptor apart; if the counter wraps past 0xFFF8 it restarts at
// kFirstDosSelector.
constexpr uint16_t kSelectorStep = 8;
constexpr uint16_t kFlatCodeSelector = 0x0170;  // the one code segment handlers live in (cpu.cpp)

// Named regions live at symbolic addresses above any arena.
constexpr uint32_t kNamedRegionBase = 0xE0000000u;


// A symbolic address handed out by dpmi_named_region and the size asked for when it was made;
// lockable accepts ranges inside it.
struct NamedRegion {
  uint32_t address, size;
};

struct Dpmi {
  std::map<uint16_t, uint16_t> selector_segment;  // DOS block selector -> segment
  uint16_t next_selector = kFirstDosSelector;
  // A count goes negative when an unlock comes without a lock; only a count that returns to
  // exactly 0 removes the entry.
  std::map<std::pair<uint32_t, uint32_t>, int> locks;  // (address, size) -> count
  uint64_t lock_calls = 0;
  // Counts down once per call; the call that brings it from 1 to 0 is refused, and at 0 nothing is
  // injected.
  int fail_lock_countdown = 0;
  int fail_dos_countdown = 0;
  std::map<std::string, RealModeRouter> routers;
  // Used as a stack: each ServiceModeScope pushes on construction and pops on destruction, so
  // scopes must nest.
  std::vector<std::pair<int, bool>> modes;  // (interrupt depth, real) of open scopes
  FarPtr exception_handlers[32];
  uint32_t private_stack = 0;
  std::map<uint32_t, StackStays> stack_stays;
};

Dpmi& dpmi() {
  static Dpmi d;
  return d;
}

// Named regions survive boots: they name program code, which does not move.
std::map<std::string, NamedRegion>& named_regions() {
  static std::map<std::string, NamedRegion> m;
  return m;
}
// Bump allocator for named regions, starting at kNamedRegionBase and advancing in 64 KiB steps.
uint32_t& next_named_address() {
  static uint32_t a = kNamedRegionBase;
  return a;
}

void fail(Regs& r, uint16_t code) {
  r.set_ax(code);
  r.set_carry(true);
}

uint32_t pair32(uint16_t hi, uint16_t lo) { return (uint32_t(hi) << 16) | lo; }

const char* region_name(uint32_t address) {
  for (auto& [name, reg] : named_regions())
    if (reg.address == address) return name.c_str();
  return "";
}

// Arena memory is accepted up to the larger of memory size and image end; otherwise the whole
// range must fit inside one named region. With a region at E0000000h of size 100h, E0000080h+80h
// passes and E0000080h+81h fails.
bool lockable(uint32_t address, uint32_t size) {
  uint64_t end = uint64_t(address) + size;
  if (end <= std::max<uint64_t>(memory_size(), image_end())) return true;
  for (auto& [name, reg] : named_regions())
    if (address >= reg.address && end <= uint64_t(reg.address) + reg.size) return true;
  return false;
}

// --- DOS memory ---------------------------------------------------------------------

void dos_alloc_block(Regs& r) {
  Dpmi& d = dpmi();
  uint16_t largest = 0;
  uint16_t seg = 0;
  // With the countdown set to 2, the first call decrements it to 1 and allocates; the second
  // reaches 0 and fails, reporting the free paragraphs as the largest block.
  if (d.fail_dos_countdown > 0 && --d.fail_dos_countdown == 0) {
    largest = uint16_t(dos_free_paragraphs());
  } else {
    seg = dos_alloc(r.bx(), &largest);
  }
  if (!seg) {
    fail(r, kDosErrNoMemory);
    r.set_bx(largest);
    return;
  }
  uint16_t sel = d.next_selector;
  d.next_selector = uint16_t(d.next_selector + kSelectorStep);
  if (d.next_selector < kFirstDosSelector) d.next_selector = kFirstDosSelector;
  d.selector_segment[sel] = seg;
  r.set_ax(seg);
  r.set_dx(sel);
}

void dos_free_block(Regs& r) {
  Dpmi& d = dpmi();
  auto it = d.selector_segment.find(r.dx());
  if (it == d.selector_segment.end()) return fail(r, kErrInvalidSelector);
  // 0009h is the DOS error for an invalid block; the selector stays mapped when the free fails.
  if (!dos_free(it->second)) return fail(r, 0x0009);  // invalid memory block
  d.selector_segment.erase(it);
}

void dos_resize_block(Regs& r) {
  Dpmi& d = dpmi();
  auto it = d.selector_segment.find(r.dx());
  if (it == d.selector_segment.end()) return fail(r, kErrInvalidSelector);
  uint16_t largest = 0;
  if (!dos_resize(it->second, r.bx(), &largest)) {
    fail(r, kDosErrNoMemory);
    r.set_bx(largest);
  }
}

// For a DOS block the base is its segment times 16: segment 1234h gives 12340h, so CX=0001h and
// DX=2340h. The two flat selectors have base 0, and any other selector fails.
void segment_base(Regs& r) {
  Dpmi& d = dpmi();
  uint32_t base = 0;
  auto it = d.selector_segment.find(r.bx());
  if (it != d.selector_segment.end()) base = uint32_t(it->second) << 4;
  else if (r.bx() != kFlatDataSelector && r.bx() != kFlatCodeSelector) return fail(r, kErrInvalidSelector);
  r.set_cx(uint16_t(base >> 16));
  r.set_dx(uint16_t(base));
}

// --- vectors ------------------------------------------------------------------------

void get_real(Regs& r) {
  RealPtr p = get_real_vector(r.bl());
  r.set_cx(p.segment);
  r.set_dx(p.offset);
}

void set_real(Regs& r) {
  RealPtr p;
  p.segment = r.cx();
  p.offset = r.dx();
  set_real_vector(r.bl(), p);
}

void get_protected(Regs& r) {
  FarPtr p = get_vector(r.bl());
  r.set_cx(p.selector);
  r.edx = p.offset;
}

void set_protected(Regs& r) {
  FarPtr p(r.cx(), r.edx);
  // Only a null pointer or a registered handler is accepted as a protected-mode vector.
  if (p && !is_handler(p)) return fail(r, kErrInvalidSelector);
  set_vector(r.bl(), p);
}

void get_exception(Regs& r) {
  if (r.bl() >= 32) return fail(r, kErrInvalidValue);
  FarPtr p = dpmi().exception_handlers[r.bl()];
  r.set_cx(p.selector);
  r.edx = p.offset;
}

void set_exception(Regs& r) {
  if (r.bl() >= 32) return fail(r, kErrInvalidValue);
  // Stored without any check and returned as-is by 0202h.
  dpmi().exception_handlers[r.bl()] = FarPtr(r.cx(), r.edx);
}

// --- simulated real-mode calls ----------------------------------------------------

Regs regs_from(const RealModeRegisters& c) {
  // Reserved, IP, CS, SP and SS are not copied; simulate_real_mode reads CS:IP itself for far
  // calls.
  Regs r;
  r.edi = c.edi;
  r.esi = c.esi;
  r.ebp = c.ebp;
  r.ebx = c.ebx;
  r.edx = c.edx;
  r.ecx = c.ecx;
  r.eax = c.eax;
  r.flags = c.flags;
  r.es = c.es;
  r.ds = c.ds;
  r.fs = c.fs;
  r.gs = c.gs;
  return r;
}

void regs_to(const Regs& r, RealModeRegisters& c) {
  c.edi = r.edi;
  c.esi = r.esi;
  c.ebp = r.ebp;
  c.ebx = r.ebx;
  c.edx = r.edx;
  c.ecx = r.ecx;
  c.eax = r.eax;
  c.flags = uint16_t(r.flags);
  c.es = r.es;
  c.ds = r.ds;
  c.fs = r.fs;
  c.gs = r.gs;
}

// Routers are tried in name order, since the map is sorted, and the first one returning true ends
// the search. Default handling covers only 0300h with a non-null vector.
bool route(uint16_t kind, uint8_t vector, RealPtr target, Regs& rr) {
  for (auto& [name, router] : dpmi().routers)
    if (router(kind, vector, target, rr)) return true;
  if (kind != 0x0300 || !target) return false;
  int386(vector, rr);
  return true;
}

// Only EDI is used as a flat address, and the whole 50-byte structure must lie inside memory.
void simulate_real_mode(Regs& r, uint16_t kind) {
  uint32_t addr = r.edi;  // ES:EDI, flat
  if (uint64_t(addr) + sizeof(RealModeRegisters) > memory_size()) return fail(r, kErrInvalidLinear);
  auto* call = at<RealModeRegisters>(addr);
  uint8_t vector = r.bl();
  RealPtr target;
  if (kind == 0x0300) {
    target = get_real_vector(vector);
  } else {
    target.segment = uint16_t(call->cs);
    target.offset = uint16_t(call->ip);
  }
  Regs rr = regs_from(*call);
  // Carry is cleared before the call, so carry in the returned flags means the service itself
  // failed.
  rr.flags &= ~uint32_t(kCarry);
  bool handled;
  {
    // While this scope is open, real_mode_call_active is true, so services reached through route
    // resolve their pointers as segment:offset.
    ServiceModeScope real(true);
    handled = route(kind, vector, target, rr);
  }
  if (tracing(kTraceServices))
    trace_line("dpmi %04X int %02X -> %04X:%04X %s ax=%04X", kind, vector, uint16_t(target.segment),
               uint16_t(target.offset), handled ? "done" : "no service", rr.ax());
  if (!handled) return fail(r, kErrUnsupported);
  // The structure is written back only when some route handled the call; otherwise it keeps the
  // caller's values.
  regs_to(rr, *call);
}

// --- information --------------------------------------------------------------------

void version(Regs& r) {
  r.set_ax(0x005A);  // 0.90
  r.set_bx(0x0005);  // 32-bit host, virtual memory not used, interrupts reflected in V86
  r.set_cl(uint8_t(std::clamp(cpu_family(), 3, 6)));
  r.set_dh(0x08);
  r.set_dl(0x70);
}

void free_memory_info(Regs& r) {
  uint32_t addr = r.edi;
  // The buffer holds twelve dwords (48 bytes). The last three are all ones, and the ninth is zero.
  if (uint64_t(addr) + 48 > memory_size()) return fail(r, kErrInvalidLinear);
  uint32_t largest = heap_largest_free(), total = heap_total_free();
  uint32_t pages = memory_size() / 4096;
  uint32_t v[12] = {largest,     largest / 4096, largest / 4096, pages,       total / 4096, total / 4096,
                    pages,       total / 4096,   0,              0xFFFFFFFFu, 0xFFFFFFFFu,  0xFFFFFFFFu};
  for (int i = 0; i < 12; ++i) poke32(addr + 4u * i, v[i]);
}

// --- locking ----------------------------------------------------------------------

void lock_region(Regs& r) {
  Dpmi& d = dpmi();
  uint32_t address = pair32(r.bx(), r.cx()), size = pair32(r.si(), r.di());
  ++d.lock_calls;
  // The injected refusal still counts as a lock call, but no lock is recorded.
  if (d.fail_lock_countdown > 0 && --d.fail_lock_countdown == 0) {
    if (tracing(kTraceServices)) trace_line("dpmi 0600 lock %08X+%u %s refused (injected)", address, size,
                                            region_name(address));
    return fail(r, kErrPhysicalMemory);
  }
  if (!lockable(address, size)) return fail(r, kErrInvalidLinear);
  ++d.locks[{address, size}];
  if (tracing(kTraceServices)) trace_line("dpmi 0600 lock %08X+%u %s", address, size, region_name(address));
}

void unlock_region(Regs& r) {
  Dpmi& d = dpmi();
  uint32_t address = pair32(r.bx(), r.cx()), size = pair32(r.si(), r.di());
  if (!lockable(address, size)) return fail(r, kErrInvalidLinear);
  // operator[] creates the entry at 0 for a range never locked, leaving -1 after the decrement,
  // which the report lists as unlocked more than locked.
  int& n = d.locks[{address, size}];
  if (--n == 0) d.locks.erase({address, size});
  if (tracing(kTraceServices)) trace_line("dpmi 0601 unlock %08X+%u %s", address, size, region_name(address));
}

void page_size(Regs& r) {
  r.set_bx(0);
  r.set_cx(4096);
}

// BX:CX already holds the address the caller passed in, and it is returned unchanged.
void map_physical(Regs& r) {
  // Physical = linear on this PC: the address comes back as it went in.
}

// AL is 0 for 0900h (disable), 1 for 0901h (enable) and 2 for 0902h (query only); every form
// returns the state from before the call in AL.
void interrupt_state(Regs& r) {
  bool was = interrupts_enabled();
  if (r.al() == 0) cli();
  else if (r.al() == 1) sti();
  r.set_al(was ? 1 : 0);
}

void dpmi_int31(Regs& r) {
  r.set_carry(false);
  switch (r.ax()) {
    case 0x0006: return segment_base(r);
    case 0x0100: return dos_alloc_block(r);
    case 0x0101: return dos_free_block(r);
    case 0x0102: return dos_resize_block(r);
    case 0x0200: return get_real(r);
    case 0x0201: return set_real(r);
    case 0x0202: return get_exception(r);
    case 0x0203: return set_exception(r);
    case 0x0204: return get_protected(r);
    case 0x0205: return set_protected(r);
    case 0x0300:
    case 0x0301:
    case 0x0302: return simulate_real_mode(r, r.ax());
    case 0x0400: return version(r);
    case 0x0500: return free_memory_info(r);
    case 0x0600: return lock_region(r);
    case 0x0601: return unlock_region(r);
    case 0x0602:
    case 0x0603: return;  // real-mode regions: always resident here
    case 0x0604: return page_size(r);
    case 0x0800: return map_physical(r);
    case 0x0801: return;
    case 0x0900:
    case 0x0901:
    case 0x0902: return interrupt_state(r);
    default:
      if (tracing(kTraceServices)) trace_line("dpmi %04X unsupported", r.ax());
      return fail(r, kErrUnsupported);
  }
}

}  // namespace

// Records the interrupt depth at which the scope opened, alongside its mode.
ServiceModeScope::ServiceModeScope(bool real_mode) { dpmi().modes.emplace_back(interrupt_depth(), real_mode); }
ServiceModeScope::~ServiceModeScope() { dpmi().modes.pop_back(); }

// A hardware interrupt taken inside a real-mode scope runs at a greater depth than the top entry,
// so it sees protected addressing.
bool real_mode_call_active() {
  auto& m = dpmi().modes;
  return !m.empty() && m.back().first == interrupt_depth() && m.back().second;
}

// During a real-mode call, segment 1000h with offset 12345h gives 10000h + 2345h = 12345h, because
// only the low 16 bits of the offset count.
uint32_t service_linear(uint16_t segment, uint32_t offset) {
  if (real_mode_call_active()) return (uint32_t(segment) << 4) + (offset & 0xFFFF);
  return offset;
}

// Each vector gets a 16-byte slot in the F000h segment: vector 21h maps to F000:1210h.
RealPtr stand_in_real_vector(uint8_t n) {
  RealPtr p;
  p.segment = uint16_t(0xF000);
  p.offset = uint16_t(0x1000 + 16 * n);
  return p;
}

void set_real_vector_stand_in(uint8_t n) { set_real_vector(n, stand_in_real_vector(n)); }

void dpmi_set_real_mode_router(const std::string& name, RealModeRouter router) {
  if (router) dpmi().routers[name] = std::move(router);
  else dpmi().routers.erase(name);
}

// An existing name is reused only when its region is at least as large as the request. Otherwise a
// new address is handed out and the old one is simply dropped. A size of 18000h advances the next
// address by 20000h, and a size of 0 still takes 64 KiB.
uint32_t dpmi_named_region(const char* name, uint32_t size) {
  auto& m = named_regions();
  auto it = m.find(name);
  if (it != m.end() && it->second.size >= size) return it->second.address;
  uint32_t a = next_named_address();
  next_named_address() = a + ((std::max<uint32_t>(size, 1) + 0xFFFF) & ~0xFFFFu);
  m[name] = NamedRegion{a, size};
  return a;
}

std::vector<LockEntry> dpmi_locks() {
  std::vector<LockEntry> v;
  for (auto& [key, n] : dpmi().locks) v.push_back(LockEntry{key.first, key.second, n, region_name(key.first)});
  return v;
}

int64_t dpmi_lock_balance() {
  int64_t sum = 0;
  for (auto& [key, n] : dpmi().locks) sum += n;
  return sum;
}

uint64_t dpmi_lock_calls() { return dpmi().lock_calls; }
void dpmi_fail_lock_at(int nth) { dpmi().fail_lock_countdown = nth; }
void dpmi_fail_dos_alloc_at(int nth) { dpmi().fail_dos_countdown = nth; }

std::string dpmi_lock_report() {
  std::string out;
  for (const LockEntry& e : dpmi_locks()) {
    char line[160];
    int n = e.count > 0 ? e.count : -e.count;
    std::snprintf(line, sizeof line, "%08X+%u%s%s: %s %d time%s more than %s\n", e.address, e.size,
                  e.name.empty() ? "" : " ", e.name.c_str(), e.count > 0 ? "locked" : "unlocked", n,
                  n == 1 ? "" : "s", e.count > 0 ? "unlocked" : "locked");
    out += line;
  }
  return out;
}

// The stay counts as locked only if some range with a positive count covers all of [base,
// base+size). The stack's size is updated to the latest one given.
PrivateStack::PrivateStack(uint32_t base, uint32_t size) : outer_(dpmi().private_stack) {
  Dpmi& d = dpmi();
  bool locked = false;
  for (auto& [key, n] : d.locks)
    locked |= n > 0 && key.first <= base && uint64_t(base) + size <= uint64_t(key.first) + key.second;
  StackStays& s = d.stack_stays.try_emplace(base, StackStays{base, size, 0, 0}).first->second;
  s.size = size;
  ++s.stays;
  if (!locked) {
    ++s.unlocked;
    if (tracing(kTraceServices)) trace_line("private stack %08X+%u not locked", base, size);
  }
  d.private_stack = base;
}

// Restores the enclosing stack's base, or 0 when the program's own stack is back in use.
PrivateStack::~PrivateStack() { dpmi().private_stack = outer_; }

uint32_t dpmi_private_stack() { return dpmi().private_stack; }

std::vector<StackStays> dpmi_stack_stays() {
  std::vector<StackStays> v;
  for (auto& [base, s] : dpmi().stack_stays) v.push_back(s);
  return v;
}

// Linear search of the block map; returns 0 when no block has this segment.
uint16_t dpmi_selector_of_segment(uint16_t segment) {
  for (auto& [sel, seg] : dpmi().selector_segment)
    if (seg == segment) return sel;
  return 0;
}

size_t dpmi_dos_blocks() { return dpmi().selector_segment.size(); }

// Named regions are left in place as well, because their addresses must stay stable across boots.
void dpmi_install() {
  Dpmi& d = dpmi();
  d.selector_segment.clear();
  d.next_selector = kFirstDosSelector;
  d.locks.clear();
  d.lock_calls = 0;
  d.fail_lock_countdown = 0;
  d.fail_dos_countdown = 0;
  d.modes.clear();
  for (auto& h : d.exception_handlers) h = FarPtr();
  d.private_stack = 0;
  d.stack_stays.clear();
  // Routers belong to services installed once per process; they stay.
  set_vector(0x31, register_handler(dpmi_int31, "dpmi int 31"));
}

}  // namespace pc
