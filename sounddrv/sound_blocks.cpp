// All heap memory of the sound library goes through these three calls.
#include "sounddrv/sound_blocks.h"

#include "platform/kits/crt.h"
#include "platform/machine/memory.h"

namespace sounddrv {

uint32_t sound_block_alloc(uint32_t size) {
  void* p = crt::malloc(size);
  return p ? pc::linear_of(p) : 0;
}

uint32_t sound_block_realloc(uint32_t address, uint32_t size) {
  void* p = crt::realloc(address ? pc::linear(address) : nullptr, size);
  return p ? pc::linear_of(p) : 0;
}

void sound_block_free(uint32_t address) {
  if (address) crt::free(pc::linear(address));
}

}  // namespace sounddrv
