// The run-time heap: blocks of the PC's extended memory (memory.h), handed to
// the program as host pointers into the arena. Blocks never move: _expand
// grows or shrinks in place or fails, and realloc only moves when it must.
#include <cerrno>
#include <cstring>

#include "platform/kits/crt_internal.h"
#include "platform/machine/memory.h"

namespace crt {

void* malloc(size_t size) {
  if (size > 0xFFFFFFF0u) return nullptr;
  uint32_t a = pc::heap_malloc(uint32_t(size));
  if (!a) {
    errno_ = ENOMEM;
    return nullptr;
  }
  return pc::linear(a);
}

void* calloc(size_t n, size_t size) {
  if (size && n > size_t(0xFFFFFFF0u) / size) return nullptr;
  return malloc(n * size);  // heap blocks come zeroed
}

void free(void* p) {
  if (p) pc::heap_free(pc::linear_of(p));
}

void* _expand(void* p, size_t size) {
  if (!p || size > 0xFFFFFFF0u) return nullptr;
  return pc::heap_expand(pc::linear_of(p), uint32_t(size)) ? p : nullptr;
}

void* realloc(void* p, size_t size) {
  if (!p) return malloc(size);
  if (size == 0) {
    free(p);
    return nullptr;
  }
  if (_expand(p, size)) return p;
  void* q = malloc(size);
  if (!q) return nullptr;
  size_t old = pc::heap_requested_size(pc::linear_of(p));
  std::memcpy(q, p, old < size ? old : size);
  free(p);
  return q;
}

size_t _msize(void* p) { return p ? pc::heap_block_size(pc::linear_of(p)) : 0; }
size_t _memavl() { return pc::heap_total_free(); }
size_t _memmax() { return pc::heap_largest_free(); }

}  // namespace crt
