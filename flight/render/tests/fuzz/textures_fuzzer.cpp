// Fuzz target of the animated-texture decoder and the texture file: byte 0
// picks an animation frame chain decoded into an image (byte 1 its width,
// byte 2 its height, byte 3 the transparency switch) or a texture file of two
// entries (its 30-byte index, then data/tmaps.dat) loaded into the cache,
// drawn and stepped through its frames, then evicted.
#include <array>
#include <cstring>
#include <vector>

#include "flight/core/memory_pool.h"
#include "flight/core/world.h"
#include "flight/render/flic_memory.h"
#include "flight/render/tests/texture_bytes.h"
#include "flight/render/texture_cache.h"
#include "platform/machine/memory.h"
#include "platform/tests/fuzz_target.h"
#include "tools/formats/rnc_pack.h"

namespace flight::textures_fuzz {
namespace {

using Bytes = pc::fuzz::Bytes;

// The index is three rows: one for each of the two entries and a closing row whose offset marks
// where the file's data ends.
constexpr uint32_t kIndexBytes = 3 * kTmapIndexRow;
// 128 KiB of texture data follows the pool's tables in the same heap.
constexpr uint32_t kHeapData = 1 << 17;
// Room for the pool header plus one item and 4 bytes for each texture entry.
constexpr uint32_t kPoolTables = sizeof(CompactPool) + kTmapEntries * (sizeof(PoolItem) + 4);

// Static buffers live in the PC's memory, so game code can reach them by address.
pc::Static<std::array<uint8_t, kIndexBytes>> index_buffer;
pc::Static<std::array<uint8_t, kPoolTables + kHeapData>> heap;
// These back the global game_state and world pointers while a texture file is loaded.
pc::Static<GameState> game_record;
pc::Static<WorldState> world_record;

// Built on first use and shared by every input; load_textures powers it on again each time.
pc::fuzz::DiskWorld& disk() {
  static pc::fuzz::DiskWorld d("main");
  return d;
}

using texture_bytes::le16;
using texture_bytes::le32;

// Builds two delta-coded lines in the given colour. A positive packet count copies that many
// words, and a negative one repeats the next word.
Bytes frame(uint8_t colour) {
  Bytes chunk;
  le16(chunk, 2);                                  // lines
  le16(chunk, 0x8000 | colour);                    // last pixel, then packets
  le16(chunk, 1);
  chunk.insert(chunk.end(), {1, 2, colour, colour, colour, colour});
  le16(chunk, 1);
  chunk.insert(chunk.end(), {0, uint8_t(-2), colour, 0});
  return texture_bytes::word_delta_frame(chunk);
}

// Entry layout: flags, a byte 1, then 16-bit width and height, then w*h pixels counting up mod
// 256.
Bytes image(int w, int h, uint8_t flags) {
  Bytes e = {flags, 1};
  le16(e, uint32_t(w));
  le16(e, uint32_t(h));
  for (int i = 0; i < w * h; ++i) e.push_back(uint8_t(i));
  return e;
}

// An 8x4 image flagged animated, followed by a frame count of 3, four zero bytes and three frames
// in colours 5, 6 and 7.
Bytes animated() {
  Bytes e = image(8, 4, kTmapAnimated);
  le16(e, 3);
  e.insert(e.end(), 4, 0);
  for (uint8_t c : {5, 6, 7}) {
    Bytes f = frame(c);
    e.insert(e.end(), f.begin(), f.end());
  }
  return e;
}

// Starts with selector byte 1, so one_input routes it to load_textures. Entry b's row gives its
// unpacked size, while the offsets span the stored, possibly packed, bytes.
Bytes texture_file(const Bytes& a, const Bytes& b, bool pack_b) {
  Bytes stored_b = pack_b ? rnc_pack(b) : b;
  // When packing yields nothing, b is stored unpacked.
  if (stored_b.empty()) stored_b = b;
  Bytes in = {1};
  le32(in, uint32_t(a.size()));
  le32(in, 0);
  le16(in, 0);
  le32(in, uint32_t(b.size()));
  le32(in, uint32_t(a.size()));
  le16(in, 1);
  le32(in, 0);
  le32(in, uint32_t(a.size() + stored_b.size()));
  le16(in, 2);
  in.insert(in.end(), a.begin(), a.end());
  in.insert(in.end(), stored_b.begin(), stored_b.end());
  return in;
}

// Selector 0 routes the chain to decode_chain as 8x4 with transparency off. The middle frame uses
// colour 0, so the transparent copy decodes differently.
std::vector<Bytes> seeds() {
  Bytes chain = {0, 8, 4, 0};
  Bytes header;
  le32(header, 0);
  le16(header, kFlicHeaderType);
  le16(header, 3);
  le16(header, 8);
  le16(header, 4);
  chain.insert(chain.end(), header.begin(), header.end());
  for (uint8_t c : {5, 0, 7}) {
    Bytes f = frame(c);
    chain.insert(chain.end(), f.begin(), f.end());
  }
  Bytes transparent = chain;
  transparent[3] = 1;
  return {chain, transparent, texture_file(image(6, 5, 0), animated(), false),
          texture_file(animated(), image(20, 20, 0), true)};
}

std::string decode_chain(const uint8_t* data, size_t size) {
  if (size < 3) return "";
  // A zero width or height gives an empty output buffer.
  std::vector<uint8_t> out(size_t(data[0]) * data[1]);
  flic_mem_transparent = data[2] & 1;
  flic_mem_set_output(data[0], data[1]);
  const uint8_t* p = data + 3;
  const uint8_t* end = data + size;
  // Decodes at most six frames and stops early once a frame decode returns null.
  for (int k = 0; k < 6 && p; ++k) {
    const uint8_t* next = flic_mem_decode_frame(p, end, out.data(), uint32_t(out.size()));
    // A returned position must advance and stay within the input.
    if (next && (next <= p || next > end)) return "a frame ended outside its data";
    p = next;
  }
  // Cleared so the transparency switch does not carry into later inputs.
  flic_mem_transparent = 0;
  return "";
}

std::string load_textures(const uint8_t* data, size_t size) {
  // Inputs too short to hold the index are ignored.
  if (size < kIndexBytes) return "";
  disk().power_on();
  // Pool tables, allocator tag and records are reset, so nothing from earlier inputs survives.
  std::memset(pool_source_blocks, 0, sizeof pool_source_blocks);
  std::memset(pool_nodes, 0, sizeof pool_nodes);
  alloc_tag = 1;
  pool_init();
  std::memset(static_cast<void*>(game_record.get()), 0, sizeof(GameState));
  std::memset(static_cast<void*>(world_record.get()), 0, sizeof(WorldState));
  game_state = game_record.get();
  world = world_record.get();
  heap->fill(0);
  game_state->texture_heap = heap.addr();
  game_state->texture_heap_size = uint32_t(heap->size());
  std::memcpy(index_buffer->data(), data, kIndexBytes);
  tmap_index->set_addr(index_buffer.addr());
  tmap_index_end->set_addr(index_buffer.addr() + kIndexBytes);
  disk().put("data/tmaps.dat", data + kIndexBytes, size - kIndexBytes);
  tmap_cache_init();
  for (uint16_t n : {0, 1}) tmap_ensure_loaded(n);
  for (int step = 0; step < 5; ++step) {
    for (uint16_t n : {0, 1})
      if (TmapHeader* h = tmap_entry(n)) h->flags = uint8_t(h->flags | kTmapDrawn);
    tmap_frame_step();
  }
  // Asks for 1 MiB, far more than the heap holds, so loaded entries are evicted.
  tmap_make_room(1u << 20);
  tmap_cache_shutdown();
  // The index pointers are cleared before the pool is released.
  tmap_index->set_addr(0);
  tmap_index_end->set_addr(0);
  pool_release_all();
  return "";
}

std::string one_input(const uint8_t* data, size_t size) {
  if (size == 0) return "";
  // An even first byte decodes an animation chain, and an odd one loads a texture file.
  return data[0] % 2 == 0 ? decode_chain(data + 1, size - 1) : load_textures(data + 1, size - 1);
}

}  // namespace
extern const pc::fuzz::Target kTexturesTarget = {"main_textures", one_input, seeds, 60};
}  // namespace flight::textures_fuzz

PC_FUZZER_ENTRY(flight::textures_fuzz::kTexturesTarget)
