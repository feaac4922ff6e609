// The PC's linear address space: one host allocation, addressed by 32-bit
// linear addresses.
//
//   0x00000  real-mode interrupt vector table
//   0x00400  BIOS data area
//   0x00600  conventional memory handed out by the DOS allocator (DPMI 0100h)
//   0x9FFFF  top of conventional memory (640 KiB)
//   0xA0000  VGA window, 0xB8000 text memory: reached only through the VGA device
//   0x100000 program image (globals placed with pc::Static), then the run-time heap
//   memory_size()  top of memory (default 16 MiB, the --memory setting)
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>

#include "platform/machine/types.h"

namespace pc {

constexpr uint32_t kIvt = 0x00000;
constexpr uint32_t kBda = 0x00400;
constexpr uint32_t kDosMemoryBase = 0x00600;
constexpr uint32_t kConventionalTop = 0xA0000;
constexpr uint32_t kVgaWindow = 0xA0000;
constexpr uint32_t kTextMemory = 0xB8000;
constexpr uint32_t kBiosRom = 0xF0000;
constexpr uint32_t kExtendedBase = 0x100000;
constexpr uint32_t kMaxMemory = 256u << 20;  // the most --memory may ask for

// BIOS data area fields the programs read.
constexpr uint32_t kBdaShiftFlags = 0x417;
constexpr uint32_t kBdaKeyBufferHead = 0x41A;  // moves on with every key taken from the BIOS buffer
constexpr uint32_t kBdaVideoPageSize = 0x44C;
constexpr uint32_t kBdaVideoPageOffset = 0x44E;
constexpr uint32_t kBdaTickCount = 0x46C;
constexpr uint32_t kBdaMidnight = 0x470;
constexpr uint32_t kBdaVdsFlags = 0x47B;

// Host pointer to a linear address. An address past the top of memory is a
// fault of the program: the run stops as on any platform failure (exit code
// 126), with a message naming the address and the program's last service call.
uint32_t linear_of(const void* host_ptr);
bool in_arena(const void* host_ptr, size_t len = 1);
uint32_t memory_size();

template <class T>
T* at(uint32_t addr) {
  static_assert(alignof(T) == 1 || std::is_arithmetic_v<T>, "records in the arena are packed");
  return reinterpret_cast<T*>(linear(addr));
}

// Plain memory access with no bus time (the arena is RAM).
inline uint8_t peek8(uint32_t a) { return *linear(a); }
inline uint16_t peek16(uint32_t a) { return *at<U16>(a); }
inline uint32_t peek32(uint32_t a) { return *at<U32>(a); }
inline void poke8(uint32_t a, uint8_t v) { *linear(a) = v; }
inline void poke16(uint32_t a, uint16_t v) { *at<U16>(a) = v; }
inline void poke32(uint32_t a, uint32_t v) { *at<U32>(a) = v; }

// --- the program image: globals that records or services point at ---------
// Allocated upward from 1 MiB during static initialisation; the heap starts
// above it at boot. Zero-filled.
uint32_t image_alloc(uint32_t size, uint32_t align = 16);
uint32_t image_end();

// A global placed in the arena, so that records and services can hold its
// linear address. Constructed (value-initialised) where the global is.
template <class T>
class Static {
  static_assert(std::is_trivially_destructible_v<T>);
  uint32_t addr_;

 public:
  Static() : addr_(image_alloc(sizeof(T), 16)) { new (linear(addr_)) T(); }
  T* get() const { return reinterpret_cast<T*>(linear(addr_)); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  auto& operator[](size_t i) const { return (*get())[i]; }
  uint32_t addr() const { return addr_; }
  Static(const Static&) = delete;
  Static& operator=(const Static&) = delete;
};

// A host address in the memory reserved for the PC but past its top (reads and
// writes there fault): its linear address.
bool beyond_top_of_memory(const void* host_ptr, uint32_t* linear_out);
// The message of a touch past the top of memory.
std::string beyond_top_message(uint32_t addr);

// Set by boot: clears everything but the program image, and fixes the top of memory.
void memory_reset(uint32_t size_bytes);

// --- DOS memory (conventional), used by DOS 48h/49h/4Ah and DPMI 0100h/0101h ---
// Blocks are whole paragraphs, each preceded by a one-paragraph arena header as
// DOS keeps them. Returns the segment of the block, or 0 with the size of the
// largest free block in *largest (paragraphs).
uint16_t dos_alloc(uint16_t paragraphs, uint16_t* largest = nullptr);
bool dos_free(uint16_t segment);
bool dos_resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest = nullptr);
uint32_t dos_free_paragraphs();  // largest free block
void dos_memory_reset();

// --- the C run-time heap in extended memory ----------------------------------
// malloc/free/_expand of the compiler's run-time: blocks never move.
uint32_t heap_malloc(uint32_t size);
void heap_free(uint32_t addr);
bool heap_expand(uint32_t addr, uint32_t new_size);  // in place, or fails leaving the block as it was
uint32_t heap_block_size(uint32_t addr);
uint32_t heap_requested_size(uint32_t addr);  // the size asked for, within the block
uint32_t heap_largest_free();
uint32_t heap_total_free();
void heap_reset(uint32_t base, uint32_t top);

}  // namespace pc
