#include "platform/machine/memory.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/machine/cpu.h"

#if defined(__SANITIZE_ADDRESS__)
#define PC_POISON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PC_POISON_HEAP 1
#endif
#endif
#ifdef PC_POISON_HEAP
#include <sanitizer/asan_interface.h>
#endif

namespace pc {
namespace {

// Beyond the most memory the PC may have: a stretch that is never mapped, so
// a run of reads or writes past the top faults instead of reaching host memory.
constexpr size_t kGuard = 1u << 20;

struct Arena {
  uint8_t* base = nullptr;
  uint32_t size = 16u << 20;
  uint32_t image_top = kExtendedBase;
  uint32_t image_limit = 0;  // set at the first reset: late statics must fit below it
  uint32_t fresh_from = 0;   // the heap has handed out nothing at or above this since the reset
};

Arena& arena() {
  static Arena a = [] {
    Arena x;
    void* p = mmap(nullptr, kMaxMemory + kGuard, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
      std::fprintf(stderr, "pc: cannot reserve %u bytes for the PC's memory\n", kMaxMemory);
      std::abort();
    }
    x.base = static_cast<uint8_t*>(p);
    mprotect(x.base + kMaxMemory, kGuard, PROT_NONE);
    return x;
  }();
  return a;
}

// After every change of the arena's size or image.
void update_linear_window() {
  Arena& a = arena();
  g_linear_window.base = a.base;
  g_linear_window.limit = std::max(a.size, a.image_top);
}

[[noreturn]] void bad_address(uint32_t addr) { stop(exit_code::kPlatformError, beyond_top_message(addr)); }

#ifdef PC_POISON_HEAP
void poison(uint32_t addr, uint32_t n) { ASAN_POISON_MEMORY_REGION(arena().base + addr, n); }
void unpoison(uint32_t addr, uint32_t n) { ASAN_UNPOISON_MEMORY_REGION(arena().base + addr, n); }
#else
void poison(uint32_t, uint32_t) {}
void unpoison(uint32_t, uint32_t) {}
#endif

}  // namespace

std::string beyond_top_message(uint32_t addr) {
  char text[160];
  std::snprintf(text, sizeof text,
                "platform failure: the program touched linear address 0x%08X, beyond the top of memory "
                "(0x%08X); its last service call was %s",
                addr, arena().size, last_service_call().c_str());
  return text;
}

bool beyond_top_of_memory(const void* p, uint32_t* linear_out) {
  Arena& a = arena();
  auto d = static_cast<const uint8_t*>(p) - a.base;
  if (d < 0 || size_t(d) >= kMaxMemory + kGuard || size_t(d) < std::max(a.size, a.image_top)) return false;
  *linear_out = uint32_t(std::min<size_t>(size_t(d), 0xFFFFFFFFu));
  return true;
}

LinearWindow g_linear_window;

uint8_t* linear_slow(uint32_t addr) {
  update_linear_window();
  Arena& a = arena();
  if (addr >= a.size && addr >= a.image_top) bad_address(addr);
  return a.base + addr;
}

uint32_t linear_of(const void* p) {
  Arena& a = arena();
  auto d = static_cast<const uint8_t*>(p) - a.base;
  if (d < 0 || d >= ptrdiff_t(kMaxMemory))
    stop(exit_code::kPlatformError, "platform failure: a host pointer outside the PC's memory was given a "
                                    "linear address; the program's last service call was " +
                                        last_service_call());
  return uint32_t(d);
}

bool in_arena(const void* p, size_t len) {
  Arena& a = arena();
  auto d = static_cast<const uint8_t*>(p) - a.base;
  return d >= 0 && size_t(d) + len <= std::max<size_t>(a.size, a.image_top);
}

uint32_t memory_size() { return arena().size; }

uint32_t image_alloc(uint32_t size, uint32_t align) {
  Arena& a = arena();
  uint32_t addr = (a.image_top + align - 1) & ~(align - 1);
  uint32_t top = addr + size;
  if (a.image_limit && top > a.image_limit) {
    std::fprintf(stderr, "pc: program image region full (a global of %u bytes placed after start-up)\n", size);
    std::abort();
  }
  a.image_top = top;
  update_linear_window();
  std::memset(a.base + addr, 0, size);
  return addr;
}

uint32_t image_end() { return arena().image_top; }

// Room left above the image for globals constructed after boot (function statics).
static constexpr uint32_t kImageSlack = 256u << 10;

namespace {
constexpr uint32_t kPage = 4096;
// Blocks this large are cleared page by page, skipping pages the host does not hold.
constexpr uint32_t kByPagesAtLeast = 64u << 10;

// Gives pages back to the host: an untouched page of the anonymous mapping
// reads as zero and takes no host memory until it is written.
void release_pages(uint32_t addr, uint32_t n) { madvise(arena().base + addr, n, MADV_DONTNEED); }

// Whether the host may have swapped a page of the arena out. Without swap, a
// page the host does not hold was never written since it was last given back
// and reads as zero already.
bool host_may_swap() {
  struct sysinfo si;
  return sysinfo(&si) != 0 || si.totalswap != 0;
}

// Zeroes whole pages: those the host holds in memory are written over, the
// others are given back where the host swaps (a page swapped out is not held
// but still holds its bytes). Releasing the held ones too would make every page
// fault in again on its next use, and every release flushes the TLB of every
// core: both dominated a fuzz run that powers a PC on for each input.
void zero_held_pages(uint32_t first, uint32_t last) {
  uint8_t* base = arena().base;
  unsigned char held[512];
  int may_swap = -1;  // asked once, when a page is not held
  for (uint32_t at = first; at < last;) {
    uint32_t pages = std::min<uint32_t>((last - at) / kPage, sizeof held);
    if (pages == 0) {  // a part page at the end
      std::memset(base + at, 0, last - at);
      return;
    }
    if (mincore(base + at, size_t(pages) * kPage, held) != 0) {
      release_pages(at, last - at);
      return;
    }
    for (uint32_t i = 0; i < pages;) {
      const bool in_memory = held[i] & 1;
      uint32_t j = i;
      while (j < pages && bool(held[j] & 1) == in_memory) ++j;
      if (in_memory) {
        std::memset(base + at + i * kPage, 0, size_t(j - i) * kPage);
      } else {
        if (may_swap < 0) may_swap = host_may_swap();
        if (may_swap) release_pages(at + i * kPage, (j - i) * kPage);
      }
      i = j;
    }
    at += pages * kPage;
  }
}

void clear_range(uint32_t addr, uint32_t n) {
  uint8_t* base = arena().base;
  uint32_t first = (addr + kPage - 1) & ~(kPage - 1), last = (addr + n) & ~(kPage - 1);
  if (n < kByPagesAtLeast || first >= last) {
    std::memset(base + addr, 0, n);
    return;
  }
  std::memset(base + addr, 0, first - addr);
  zero_held_pages(first, last);
  std::memset(base + last, 0, addr + n - last);
}

// Zeroes a block the heap hands out; memory it never handed out since the
// reset is still zero and stays untouched.
void clear_handed_out(uint32_t addr, uint32_t n) {
  Arena& a = arena();
  uint32_t end = addr + n;
  if (addr < a.fresh_from) clear_range(addr, std::min(end, a.fresh_from) - addr);
  a.fresh_from = std::max(a.fresh_from, end);
}
}  // namespace

void memory_reset(uint32_t size_bytes) {
  Arena& a = arena();
  if (size_bytes < (2u << 20)) size_bytes = 2u << 20;
  if (size_bytes > kMaxMemory) size_bytes = kMaxMemory;
  if (!a.image_limit) a.image_limit = ((a.image_top + kImageSlack) + 0xFFFF) & ~0xFFFFu;
  uint32_t old_size = a.size;
  a.size = std::max(size_bytes, a.image_limit + (1u << 20));
  update_linear_window();
  // Memory past the top faults; what a smaller PC before had closed opens again.
  if (a.size > old_size) mprotect(a.base, a.size, PROT_READ | PROT_WRITE);
  unpoison(a.image_limit, std::max(old_size, a.size) - a.image_limit);
  // Everything but the image reads as zero; boot and DOS write what they lay out.
  // Memory past the top is zero whenever it is closed: a smaller PC than the
  // one before gives those pages back.
  zero_held_pages(0, kExtendedBase);
  zero_held_pages(a.image_limit, a.size);
  if (old_size > a.size) release_pages(a.size, old_size - a.size);
  if (a.size < kMaxMemory) mprotect(a.base + a.size, kMaxMemory - a.size, PROT_NONE);
  a.fresh_from = a.image_limit;
  dos_memory_reset();
  heap_reset(a.image_limit, a.size);
}

// --- DOS memory: a chain of memory control blocks, kept in the arena as DOS does ---
namespace {
constexpr uint16_t kFirstMcb = kDosMemoryBase >> 4;
constexpr uint16_t kTopSeg = kConventionalTop >> 4;
constexpr uint16_t kOwnerProgram = 0x0008;

struct Mcb {
  U8 type;  // 'M', or 'Z' for the last
  U16 owner;  // 0 = free
  U16 size;   // paragraphs after this header
  U8 reserved[3];
  char name[8];
};
static_assert(sizeof(Mcb) == 16);

Mcb* mcb(uint16_t seg) { return at<Mcb>(uint32_t(seg) << 4); }

// Walks the chain; false when it is damaged.
template <class F>
bool walk(F f) {
  uint16_t seg = kFirstMcb;
  for (int guard = 0; guard < 0x10000; ++guard) {
    Mcb* m = mcb(seg);
    if (m->type != 'M' && m->type != 'Z') return false;
    if (f(seg, m)) return true;
    if (m->type == 'Z') return true;
    uint32_t next = uint32_t(seg) + 1 + uint16_t(m->size);
    if (next >= kTopSeg) return false;
    seg = uint16_t(next);
  }
  return false;
}

void merge_free() {
  walk([](uint16_t seg, Mcb* m) {
    while (m->type == 'M' && uint16_t(m->owner) == 0) {
      Mcb* n = mcb(uint16_t(seg + 1 + uint16_t(m->size)));
      if (uint16_t(n->owner) != 0) break;
      m->size = uint16_t(uint16_t(m->size) + 1 + uint16_t(n->size));
      m->type = uint8_t(n->type);
    }
    return false;
  });
}

void split(uint16_t seg, Mcb* m, uint16_t paragraphs) {
  uint16_t rest = uint16_t(uint16_t(m->size) - paragraphs);
  if (rest == 0) return;
  Mcb* n = mcb(uint16_t(seg + 1 + paragraphs));
  std::memset(n, 0, sizeof(Mcb));
  n->type = uint8_t(m->type);
  n->owner = uint16_t(0);
  n->size = uint16_t(rest - 1);
  m->type = 'M';
  m->size = paragraphs;
}
}  // namespace

void dos_memory_reset() {
  Mcb* m = mcb(kFirstMcb);
  std::memset(m, 0, sizeof(Mcb));
  m->type = 'Z';
  m->owner = uint16_t(0);
  m->size = uint16_t(kTopSeg - kFirstMcb - 1);
}

uint32_t dos_free_paragraphs() {
  uint32_t best = 0;
  merge_free();
  walk([&](uint16_t, Mcb* m) {
    if (uint16_t(m->owner) == 0 && uint16_t(m->size) > best) best = uint16_t(m->size);
    return false;
  });
  return best;
}

uint16_t dos_alloc(uint16_t paragraphs, uint16_t* largest) {
  merge_free();
  uint16_t found = 0;
  walk([&](uint16_t seg, Mcb* m) {
    // A split needs one more paragraph for the new header, unless the fit is exact.
    if (uint16_t(m->owner) == 0 &&
        (uint16_t(m->size) == paragraphs || uint32_t(uint16_t(m->size)) >= uint32_t(paragraphs) + 1)) {
      split(seg, m, paragraphs);
      m->owner = kOwnerProgram;
      found = uint16_t(seg + 1);
      return true;
    }
    return false;
  });
  if (!found && largest) *largest = uint16_t(dos_free_paragraphs());
  return found;
}

bool dos_free(uint16_t segment) {
  if (segment <= kFirstMcb || segment >= kTopSeg) return false;
  bool ok = false;
  walk([&](uint16_t seg, Mcb* m) {
    if (seg + 1 == segment && uint16_t(m->owner) != 0) {
      m->owner = uint16_t(0);
      ok = true;
      return true;
    }
    return false;
  });
  if (ok) merge_free();
  return ok;
}

bool dos_resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest) {
  merge_free();
  bool ok = false, known = false;
  walk([&](uint16_t seg, Mcb* m) {
    if (seg + 1 != segment || uint16_t(m->owner) == 0) return false;
    known = true;
    uint32_t avail = uint16_t(m->size);
    if (m->type == 'M') {
      Mcb* n = mcb(uint16_t(seg + 1 + uint16_t(m->size)));
      if (uint16_t(n->owner) == 0) avail += 1 + uint16_t(n->size);
    }
    if (largest) *largest = uint16_t(avail);
    if (paragraphs > avail) return true;
    if (avail > uint16_t(m->size)) {  // absorb the free neighbour, then split what is left
      Mcb* n = mcb(uint16_t(seg + 1 + uint16_t(m->size)));
      m->type = uint8_t(n->type);
      m->size = uint16_t(avail);
    }
    if (paragraphs < uint16_t(m->size)) {
      if (uint16_t(m->size) - paragraphs >= 1) split(seg, m, paragraphs);
    }
    ok = true;
    return true;
  });
  (void)known;
  merge_free();
  return ok;
}

// --- the run-time heap: first fit over extended memory, headers kept host-side ---
namespace {
struct Block {
  uint32_t size;       // whole paragraphs
  uint32_t requested;  // what the program asked for; the rest is slack it must not touch
};
struct Heap {
  std::map<uint32_t, Block> used;     // address -> block
  std::map<uint32_t, uint32_t> free;  // address -> size
};
Heap& heap() {
  static Heap h;
  return h;
}
uint32_t round16(uint32_t n) { return (n + 15) & ~15u; }

void free_insert(uint32_t addr, uint32_t size) {
  auto& f = heap().free;
  auto it = f.emplace(addr, size).first;
  auto nx = std::next(it);
  if (nx != f.end() && it->first + it->second == nx->first) {
    it->second += nx->second;
    f.erase(nx);
  }
  if (it != f.begin()) {
    auto pv = std::prev(it);
    if (pv->first + pv->second == it->first) {
      pv->second += it->second;
      f.erase(it);
    }
  }
}

// In sanitizer builds free memory and the slack after each block's requested
// size are poisoned, so an overrun inside the arena is reported as one on the
// host heap would be. The free totals stay as they are: no red zones.
void set_requested(uint32_t addr, Block& b, uint32_t requested) {
  b.requested = requested;
  unpoison(addr, requested);
  poison(addr + requested, b.size - requested);
}

}  // namespace

void heap_reset(uint32_t base, uint32_t top) {
  Heap& h = heap();
  h.used.clear();
  h.free.clear();
  base = round16(base);
  if (top > base) {
    h.free.emplace(base, (top - base) & ~15u);
    poison(base, (top - base) & ~15u);
  }
}

uint32_t heap_malloc(uint32_t size) {
  uint32_t requested = size;
  if (size == 0) size = 1;
  uint32_t need = round16(size);
  if (need < size) return 0;
  Heap& h = heap();
  for (auto it = h.free.begin(); it != h.free.end(); ++it) {
    if (it->second < need) continue;
    uint32_t addr = it->first, left = it->second - need;
    h.free.erase(it);
    if (left) h.free.emplace(addr + need, left);
    Block& b = h.used.emplace(addr, Block{need, need}).first->second;
    unpoison(addr, need);
    clear_handed_out(addr, need);
    set_requested(addr, b, requested);
    return addr;
  }
  return 0;
}

void heap_free(uint32_t addr) {
  Heap& h = heap();
  auto it = h.used.find(addr);
  if (it == h.used.end()) return;
  uint32_t size = it->second.size;
  h.used.erase(it);
  poison(addr, size);
  free_insert(addr, size);
}

bool heap_expand(uint32_t addr, uint32_t new_size) {
  Heap& h = heap();
  auto it = h.used.find(addr);
  if (it == h.used.end()) return false;
  uint32_t need = round16(new_size ? new_size : 1);
  Block& b = it->second;
  uint32_t have = b.size;
  if (need <= have) {
    if (need < have) {
      b.size = need;
      poison(addr + need, have - need);
      free_insert(addr + need, have - need);
    }
    set_requested(addr, b, std::min(new_size, need));
    return true;
  }
  auto f = h.free.find(addr + have);
  if (f == h.free.end() || have + f->second < need) return false;
  uint32_t grow = need - have, left = f->second - grow;
  h.free.erase(f);
  if (left) h.free.emplace(addr + need, left);
  unpoison(addr + have, grow);
  clear_handed_out(addr + have, grow);
  b.size = need;
  set_requested(addr, b, new_size);
  return true;
}

uint32_t heap_block_size(uint32_t addr) {
  auto it = heap().used.find(addr);
  return it == heap().used.end() ? 0 : it->second.size;
}

uint32_t heap_requested_size(uint32_t addr) {
  auto it = heap().used.find(addr);
  return it == heap().used.end() ? 0 : it->second.requested;
}

uint32_t heap_largest_free() {
  uint32_t best = 0;
  for (auto& [a, s] : heap().free) best = std::max(best, s);
  return best;
}

uint32_t heap_total_free() {
  uint32_t sum = 0;
  for (auto& [a, s] : heap().free) sum += s;
  return sum;
}

}  // namespace pc
