// A copy into video memory that notes which of its 64-byte blocks it
// changed, in the same pass: a program that copies its whole frame every
// frame, most of it as it was, costs the window only what changed, and the
// copy costs about what a plain copy does.
#pragma once
#include <cstdint>

namespace pc {

// The ways the copy (and the VGA's other block writes) can be made, the
// widest first; a processor without a way's instructions takes the next.
enum class BlockCopy { kAvx512, kAvx2, kPlain };
bool block_copy_available(BlockCopy way);
// The way the writes take: the widest the processor has, or no wider than
// a test asked for with limit_block_copy (kAvx512: no limit).
BlockCopy block_copy_way();
void limit_block_copy(BlockCopy way);

// Copies `count` whole blocks of 64 bytes from `src` over `dst` (not
// overlapping), each compared with what it replaces: stamps[b] = mark for
// every block b whose bytes changed, the others' stamps left alone. True
// when any changed. The way block_copy_way() says.
bool copy_changed_blocks(uint8_t* dst, const uint8_t* src, uint32_t count, uint64_t* stamps, uint64_t mark);
// The same, a way of its own (block_copy_available(way)).
bool copy_changed_blocks(BlockCopy way, uint8_t* dst, const uint8_t* src, uint32_t count, uint64_t* stamps,
                         uint64_t mark);

}  // namespace pc
