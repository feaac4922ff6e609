// The seed corpus of the fuzz harness: streams and sets of every shape our
// writer makes, and deterministic mutations of them.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/formats/lzh_encoder.h"
#include "tools/formats/vnt_writer.h"

namespace install_fuzz {

// Fills n bytes from a xorshift32 stream, so a given seed always yields the same bytes and the
// corpus is identical on every run.
inline std::vector<uint8_t> seed_bytes(size_t n, uint32_t seed, bool text) {
  std::vector<uint8_t> v(n);
  // Or-ing in 1 keeps the state nonzero, because xorshift started from zero stays zero forever.
  uint32_t s = seed | 1;
  for (size_t i = 0; i < n; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // Text bytes index the 11-character alphabet with s % 11; binary bytes take bits 7 to 14 of
    // the state.
    v[i] = text ? uint8_t("abc de\nfgh "[s % 11]) : uint8_t(s >> 7);
    // When bits 8 and 9 are both clear, about one binary byte in four, the byte seven places back
    // is repeated, which gives the encoder matches to find.
    if (!text && (s & 0x300) == 0 && i > 10) v[i] = v[i - 7];
  }
  return v;
}

inline std::vector<std::vector<uint8_t>> seed_corpus() {
  std::vector<std::vector<uint8_t>> seeds;
  // Prefixes a two-byte header: the mode sits in the low bits of byte 0, and the output size
  // counted in 256-byte steps goes to byte 1, with its higher bits shifted into byte 0 from bit 2;
  // 9000 gives 35 steps and the header {0, 35}.
  auto with = [](uint8_t mode, size_t out, std::vector<uint8_t> body) {
    size_t steps = out / 256;
    std::vector<uint8_t> v = {uint8_t(mode | ((steps >> 8) << 2)), uint8_t(steps)};
    v.insert(v.end(), body.begin(), body.end());
    return v;
  };
  // Decoder: streams of several shapes, with their output sizes.
  for (size_t n : {256u, 4096u, 9000u}) {
    for (bool text : {true, false}) {
      auto data = seed_bytes(n, uint32_t(n), text);
      tools::LzhEncodeOptions o;
      // A small block limit for binary data and a large one for text give seeds whose block cuts
      // differ.
      o.max_block_symbols = text ? 65535 : 300;
      seeds.push_back(with(0, n, tools::lzh_encode(data, o)));
    }
  }
  {
    tools::LzhEncodeOptions literal_only;
    literal_only.use_matches = false;
    // With matches off, even 1024 identical bytes come out as a literal-only stream.
    seeds.push_back(with(0, 1024, tools::lzh_encode(std::vector<uint8_t>(1024, 'A'), literal_only)));
  }
  // Reader: sets with stored, compressed, text, skipped and nested entries.
  std::vector<tools::VntEntry> entries;
  auto add = [&](const char* name, std::vector<uint8_t> data, uint8_t method, uint8_t flags, uint8_t host) {
    tools::VntEntry e;
    e.name = name;
    e.data = std::move(data);
    e.method = method;
    e.flags = flags;
    e.host_type = host;
    e.time = 812548800;
    entries.push_back(e);
  };
  add("SETUP.LID", seed_bytes(700, 1, true), 1, 0, 0);
  add("VANTLE.EXE", seed_bytes(5000, 2, false), 2, 0, 0);
  add("sound/wav.cfg", seed_bytes(40, 3, true), 2, 1, 3);
  add("data/levels/l1.dat", seed_bytes(9000, 4, false), 2, 0, 0);
  add("EBCDIC.TXT", {0xC1, 0xC2, 0x25}, 1, 1, 12);
  add("EMPTY", {}, 2, 0, 0);
  add("M3.DAT", seed_bytes(100, 5, false), 3, 0, 0);
  add("SECRET", seed_bytes(50, 6, false), 1, 4, 0);
  add("../UP.TXT", seed_bytes(10, 7, true), 1, 0, 0);
  // vnt_write returns one buffer per volume, and only the first becomes the seed; at() throws if
  // none is returned.
  seeds.push_back(with(1, 0, tools::vnt_write(entries).at(0)));
  seeds.push_back(with(3, 0, tools::vnt_write({entries[2], entries[4]}).at(0)));
  tools::VntOptions junk;
  junk.prefix_junk = 300;
  junk.end_header = false;
  seeds.push_back(with(1, 0, tools::vnt_write({entries[0], entries[1]}, junk).at(0)));
  tools::VntOptions split;
  split.volume_size = 3000;
  // Both entries are larger than the 3000-byte volume size.
  seeds.push_back(with(1, 0, tools::vnt_write({entries[1], entries[3]}, split).at(0)));
  return seeds;
}

// Deterministic variations: bit flips, cuts, inserted bytes and extreme field values.
inline std::vector<uint8_t> mutate(const std::vector<uint8_t>& seed, uint32_t k) {
  std::vector<uint8_t> v = seed;
  // The state comes from k alone, so mutation k of a seed is the same on every run.
  uint32_t s = k * 2654435761u + 17;
  auto next = [&]() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  // Inputs under four bytes are returned unchanged; from four up, size - 2 is at least 2, so no
  // modulus below is zero. Every case works from offset 2 on, so the two header bytes always
  // survive.
  if (v.size() < 4) return v;
  // k % 5 picks the kind; the test's k = i * 1000 + step runs through all five for each seed.
  switch (k % 5) {
    case 0:
      for (int i = 0, n = 1 + int(next() % 8); i < n; ++i) v[2 + next() % (v.size() - 2)] ^= uint8_t(1u << (next() % 8));
      break;
    case 1:
      // Truncates to between 2 and size - 1 bytes, so at least one byte is always cut.
      v.resize(2 + next() % (v.size() - 2));
      break;
    case 2: {
      size_t at = 2 + next() % (v.size() - 2);
      std::vector<uint8_t> ins(1 + next() % 16);
      for (auto& b : ins) b = uint8_t(next());
      v.insert(v.begin() + long(at), ins.begin(), ins.end());
      break;
    }
    case 3: {
      static const uint32_t extremes[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 255, 4096};
      size_t at = 2 + next() % (v.size() - 2);
      uint32_t x = extremes[next() % 7];
      // Writes x little-endian and stops at the end of the buffer; 4096 becomes 00 10 00 00.
      for (int i = 0; i < 4 && at + size_t(i) < v.size(); ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
      break;
    }
    default:
      // Overwrites bytes after the header at random strides of 1 to 64.
      for (size_t i = 2; i < v.size(); i += 1 + next() % 64) v[i] = uint8_t(next());
      break;
  }
  return v;
}

}  // namespace install_fuzz
