// The DMA ring in DOS memory, the Virtual DMA Services, DOS memory blocks and the
// DPMI locks of everything that runs at interrupt time.
#include "sounddrv/dma_ring.h"

#include <cstring>

#include "platform/machine/cpu.h"
#include "platform/services/dpmi.h"
#include "sounddrv/library_state.h"
#include "sounddrv/mixer.h"
#include "sounddrv/sound_config.h"
#include "platform/kits/crt.h"

namespace sounddrv {

// Linear address of the ring's start inside its DOS block; release_dma_ring and dma_ring_reset set
// it back to 0.
uint32_t ring_base = 0;
uint32_t ring_phys = 0;
uint32_t ring_size = 0;
uint32_t ring_buffer_size = 0;
uint16_t ring_selector = 0;
uint32_t ring_lock_base = 0, ring_lock_size = 0;
uint8_t ring_vds_locked = 0;

// Linear address of the VDS descriptor in DOS memory, 0 until vds_descriptor allocates it;
// vds_call refuses every call while it is 0.
uint32_t vds_dds = 0;
int driver_locks_held = 0;

// Its linear address is what real_mode_int passes to DPMI 0300h.
pc::Static<RealModeRegisters> real_mode_registers;

namespace {

constexpr uint32_t PHYSICAL_LIMIT = 0x1000000;  // the 8237's 24 address bits
constexpr uint8_t VDS_PRESENT = 0x20;
// Each try of alloc_dma_buffer takes a new DOS block and keeps it until the loop ends, so this
// also bounds the blocks held at once.
constexpr int DMA_BUFFER_TRIES = 10;
// Matches the seven regions lock_driver_memory can list: descriptor, IRQ stub, card layer, engine
// code, engine data, mix stack and codec code.
constexpr int MAX_DRIVER_LOCKS = 7;

uint16_t vds_selector = 0;

// What lock_driver_memory locked, so that the unlock undoes exactly that.
struct LockedRegion {
  uint32_t address, size;
};
LockedRegion driver_locks[MAX_DRIVER_LOCKS];

// DPMI 0600h and 0601h take the address in BX:CX and the size in SI:DI as 16-bit halves; the
// result is 1 unless the host set carry.
int lock_call(uint16_t function, uint32_t address, uint32_t size) {
  pc::Regs r;
  r.set_ax(function);
  r.set_bx(uint16_t(address >> 16));
  r.set_cx(uint16_t(address));
  r.set_si(uint16_t(size >> 16));
  r.set_di(uint16_t(size));
  pc::int386(0x31, r);
  return r.carry() ? 0 : 1;
}

// Largest lockable size the VDS left in the descriptor after a refusal.
uint32_t vds_reported_size() { return pc::peek32(vds_dds); }

// ES:DI points at the descriptor with offset 0, which works because lowmem_alloc returns a
// paragraph-aligned address; carry in the returned flags means the VDS refused.
int vds_call(uint16_t function, uint16_t bx, uint16_t dx) {
  if (!vds_dds) return 0;
  RealModeRegisters& rm = real_mode_block();
  rm.eax = function;
  rm.ebx = bx;
  rm.edx = dx;
  rm.es = uint16_t(vds_dds >> 4);
  rm.edi = 0u;
  if (!real_mode_int(0x4B)) return 0;
  return (uint16_t(rm.flags) & pc::kCarry) ? 0 : 1;
}

}  // namespace

// --- real-mode calls and vectors -------------------------------------------------------

RealModeRegisters& real_mode_block() {
  RealModeRegisters& rm = *real_mode_registers;
  // Every caller starts from zeroes, so registers it does not set (SS:SP among them) carry nothing
  // over from an earlier call.
  std::memset(static_cast<void*>(&rm), 0, sizeof rm);
  return rm;
}

// DPMI 0200h returns the vector's segment in CX and its offset in DX.
pc::RealPtr real_mode_vector(uint8_t n) {
  pc::Regs r;
  r.set_ax(0x0200);
  r.set_bl(n);
  pc::int386(0x31, r);
  pc::RealPtr p;
  p.segment = r.cx();
  p.offset = r.dx();
  return p;
}

void set_real_mode_vector(uint8_t n, uint16_t segment, uint16_t offset) {
  pc::Regs r;
  r.set_ax(0x0201);
  r.set_bl(n);
  r.set_cx(segment);
  r.set_dx(offset);
  pc::int386(0x31, r);
}

int real_mode_int(uint8_t n) {
  pc::Regs r;
  r.set_ax(0x0300);
  r.set_bl(n);
  r.set_bh(0);
  r.set_cx(0);
  r.es = pc::kFlatDataSelector;
  // ES:EDI addresses the register block through the flat selector; BH 0 and CX 0 ask for no flags
  // and no copied stack words.
  r.edi = real_mode_registers.addr();
  pc::int386(0x31, r);
  return r.carry() ? 0 : 1;
}


// --- DOS memory and locks ------------------------------------------------------------------

uint32_t lowmem_alloc(uint32_t bytes, uint16_t* selector) {
  // Rounds up to whole paragraphs: 100 bytes gives 7; more than 0xFFFF paragraphs cannot be
  // requested and yields 0.
  uint32_t paragraphs = (bytes + 15) / 16;
  if (paragraphs > 0xFFFF) return 0;
  pc::Regs r;
  r.set_ax(0x0100);
  r.set_bx(uint16_t(paragraphs));
  pc::int386(0x31, r);
  if (r.carry()) return 0;
  *selector = r.dx();
  // DPMI returns the real-mode segment in AX; times 16 it is the block's linear address.
  return uint32_t(r.ax()) << 4;
}

void lowmem_free(uint16_t selector) {
  pc::Regs r;
  r.set_ax(0x0101);
  r.set_dx(selector);
  pc::int386(0x31, r);
}

int lock_region(uint32_t address, uint32_t size) { return lock_call(0x0600, address, size); }

int unlock_region(uint32_t address, uint32_t size) { return lock_call(0x0601, address, size); }

uint32_t card_layer_region() { return pc::dpmi_named_region("sound card layer", CARD_LAYER_LOCK_SIZE); }
uint32_t engine_code_region() { return pc::dpmi_named_region("digital engine code", ENGINE_CODE_LOCK_SIZE); }
uint32_t engine_data_region() { return pc::dpmi_named_region("digital engine data", ENGINE_DATA_LOCK_SIZE); }
uint32_t codec_code_region() { return pc::dpmi_named_region("codec driver code", CODEC_CODE_LOCK_SIZE); }

// Stops at the first refused lock and unlocks everything locked so far, so driver_locks only ever
// records regions that were locked.
int lock_driver_memory() {
  // Locked already (an install after a start without a wave device): lock afresh.
  if (driver_locks_held) unlock_driver_memory();
  LockedRegion wanted[MAX_DRIVER_LOCKS];
  int n = 0;
  if (vds_dds) wanted[n++] = {vds_dds, VDS_DESCRIPTOR_SIZE};
  if (irq_stub_segment) wanted[n++] = {uint32_t(irq_stub_segment) << 4, IRQ_STUB_SIZE};
  wanted[n++] = {card_layer_region(), CARD_LAYER_LOCK_SIZE};
  wanted[n++] = {engine_code_region(), ENGINE_CODE_LOCK_SIZE};
  wanted[n++] = {engine_data_region(), ENGINE_DATA_LOCK_SIZE};
  wanted[n++] = {mix_stack.addr(), MIX_STACK_SIZE};
  if (sound_config.codec_family) wanted[n++] = {codec_code_region(), CODEC_CODE_LOCK_SIZE};
  for (int i = 0; i < n; ++i) {
    if (!lock_region(wanted[i].address, wanted[i].size)) {
      unlock_driver_memory();
      return 0;
    }
    driver_locks[driver_locks_held++] = wanted[i];
  }
  return 1;
}

void unlock_driver_memory() {
  // Unlocks in the reverse order of locking.
  while (driver_locks_held > 0) {
    --driver_locks_held;
    unlock_region(driver_locks[driver_locks_held].address, driver_locks[driver_locks_held].size);
  }
}

// --- placing the ring --------------------------------------------------------------------------

// A transfer must not cross this boundary of physical memory: 128 KB when only
// word channels are in use, else 64 KB.
uint32_t dma_boundary() {
  const SoundDriverConfig& c = sound_config;
  // Example: sb_dma 5 and sb_dma16 0 give 128 KB; any 8-bit channel, such as sb_dma 1 or sb_dma16
  // 3, gives 64 KB.
  if (c.sb_dma >= 4 && (c.sb_dma16 == 0 || c.sb_dma16 >= 4)) return 0x20000;
  return 0x10000;
}

int try_vds_ring(uint32_t size) {
  ring_vds_locked = 0;
  ring_base = 0;
  ring_phys = 0;
  if (sound_config.no_vds || sound_config.os2) return 0;
  if (!(pc::peek8(pc::kBdaVdsFlags) & VDS_PRESENT)) return 0;
  if (!alloc_dma_buffer(size)) return 0;
  vds_disable_translation(sound_config.sb_dma);
  if (sound_config.sb_dma16) vds_disable_translation(sound_config.sb_dma16);
  return 1;
}

int alloc_dma_buffer(uint32_t size) {
  vds_descriptor();
  if (!vds_dds) return 0;
  uint32_t boundary = dma_boundary();
  uint16_t held[DMA_BUFFER_TRIES];
  int held_count = 0;
  int found = 0;
  uint32_t start = 0, phys = 0;
  uint16_t selector = 0;
  for (int t = 0; t < DMA_BUFFER_TRIES && !found; ++t) {
    // Twice the size plus a page, so a start rounded up to 4 KB and then pushed past a boundary
    // still has size bytes in the block.
    uint32_t block = lowmem_alloc(2 * size + 4096, &selector);
    if (!block) break;
    start = (block + 4095) & ~4095u;
    // Locks the whole 2 * size span; a physical address of 0 means the VDS refused.
    phys = vds_lock(2 * size, start, 0);
    if (phys >= PHYSICAL_LIMIT) {
      vds_unlock();
    } else if (phys) {
      // Example: boundary 0x10000, phys 0x1F000, size 0x4000: 0xF000 + 0x4000 exceeds 0x10000, so
      // d is 0x1000 and the ring starts at physical 0x20000. d is always below size, so the moved
      // ring stays inside the locked span.
      if (phys % boundary + size > boundary) {
        uint32_t d = boundary - phys % boundary;
        start += d;
        phys += d;
      }
      found = 1;
    } else {
      // After a refused lock the VDS leaves the largest lockable size in the descriptor; a retry
      // with it is worth making only when at least size bytes fit.
      uint32_t lockable = vds_reported_size();
      if (lockable >= size) {
        phys = vds_lock(lockable, start, 0);
        if (phys >= PHYSICAL_LIMIT) {
          vds_unlock();
        } else if (phys) {
          if (phys % boundary + size > boundary) {
            uint32_t d = boundary - phys % boundary;
            // The shift is taken only when the shorter lock still covers size bytes past the
            // boundary; otherwise the lock is dropped and the try fails.
            if (lockable - d >= size) {
              start += d;
              phys += d;
              found = 1;
            } else {
              vds_unlock();
            }
          } else {
            found = 1;
          }
        }
      }
    }
    // A failed try keeps its block for now, so that the next one gets other memory.
    if (!found) held[held_count++] = selector;
  }
  // The found block is not in held, so only failed tries' blocks are freed here.
  for (int i = 0; i < held_count; ++i) lowmem_free(held[i]);
  if (!found) return 0;
  ring_phys = phys;
  ring_size = ring_buffer_size = size;
  ring_base = start;
  ring_selector = selector;
  ring_vds_locked = 1;
  return 1;
}

int plain_ring(uint32_t size) {
  uint32_t boundary = dma_boundary();
  uint16_t selector = 0;
  uint32_t block = lowmem_alloc(2 * size + 4096, &selector);
  if (!block) return 0;
  uint32_t start = (block + 4095) & ~4095u;
  // Same boundary shift as the VDS path, done on the linear address, which plain_ring also takes
  // as the physical one.
  if (start % boundary + size > boundary) start += boundary - start % boundary;
  ring_base = ring_phys = start;
  ring_size = ring_buffer_size = size;
  // A refused lock frees the block and clears the ring, so the caller sees no ring at all.
  if (!lock_region(ring_base, size)) {
    lowmem_free(selector);
    ring_base = ring_phys = ring_buffer_size = 0;
    return 0;
  }
  ring_selector = selector;
  ring_lock_base = ring_base;
  ring_lock_size = size;
  return 1;
}

void release_dma_ring() {
  // The VDS lock and the DPMI lock are undone before the DOS block under them is freed.
  if (ring_vds_locked) vds_unlock();
  if (ring_lock_size) unlock_region(ring_lock_base, ring_lock_size);
  ring_lock_base = ring_lock_size = 0;
  if (ring_selector) lowmem_free(ring_selector);
  ring_selector = 0;
  ring_base = ring_phys = 0;
  ring_buffer_size = 0;
  ring_vds_locked = 0;
}

// --- Virtual DMA Services ---------------------------------------------------------------------------

void vds_descriptor() {
  if (vds_dds) return;
  // On failure lowmem_alloc returns 0, which leaves vds_dds 0 and every later VDS call refused.
  uint32_t block = lowmem_alloc(VDS_DESCRIPTOR_SIZE, &vds_selector);
  vds_dds = block;
}

uint32_t vds_lock(uint32_t size, uint32_t linear, uint16_t flags) {
  if (!vds_dds) return 0;
  // Descriptor layout: size at 0, the linear address as offset (low four bits) at 4 and segment at
  // 8, buffer id 0 at 10, and the physical address the VDS fills in at 12.
  pc::poke32(vds_dds, size);
  pc::poke32(vds_dds + 4, linear & 15);
  pc::poke16(vds_dds + 8, uint16_t(linear >> 4));
  pc::poke16(vds_dds + 10, 0);
  pc::poke32(vds_dds + 12, 0);
  if (!vds_call(0x8103, 0, flags)) return 0;
  return pc::peek32(vds_dds + 12);
}

void vds_unlock() { vds_call(0x8104, 0, 0); }

void vds_disable_translation(uint16_t channel) { vds_call(0x810B, channel, 0); }

void vds_enable_translation(uint16_t channel) { vds_call(0x810C, channel, 0); }

// Forgets every ring, descriptor and lock record without freeing or unlocking anything.
void dma_ring_reset() {
  ring_base = ring_phys = ring_size = ring_buffer_size = 0;
  ring_selector = 0;
  ring_lock_base = ring_lock_size = 0;
  ring_vds_locked = 0;
  vds_dds = 0;
  vds_selector = 0;
  driver_locks_held = 0;
}

}  // namespace sounddrv
