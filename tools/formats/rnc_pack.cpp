/*
 * Packs a byte buffer into an RNC method-1 block. parse() uses Matcher to cut the input greedily
 * into chunks of literal runs and back-references. rnc_pack then writes each chunk through
 * BitWriter: three Huffman tables built by code_lengths and codes_of and stored by ChunkWriter, a
 * 16-bit item count, then the run values with their raw bytes and the match values. Along the way
 * it records how far output writes could overtake the packed input, which gives the header's
 * overlap byte, and the literal runs that lone_literals turns into bytes no match reads.
 */
#include "tools/formats/rnc_pack.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// A back-reference that copies `length` bytes starting `distance` bytes before the current output
// position; it is coded as distance - 1 and length - 2.
struct Match {
  uint32_t distance;  // 1..32768
  uint32_t length;    // 2..32769
};

// A chunk holds one literal run more than it holds matches: run, match, run,
// ..., run.
struct Chunk {
  std::vector<uint32_t> runs;  // literal run lengths, in order
  // matches[i] follows runs[i], so a finished chunk has one more run than matches.
  std::vector<Match> matches;
};

// The symbol of a value and its extra bits: 0 and 1 stand for themselves,
// symbol s >= 2 for 2^(s-1) plus s-1 bits.
int symbol_of(uint32_t v) {
  // Example: v = 5 (binary 101) gives s = 3, written as symbol 3 plus the two extra bits 5 - 4 =
  // 1. With the options in their documented ranges every coded value is below 32768, so s stays at
  // most 15 and fits the 16-entry tables.
  if (v < 2) return int(v);
  int s = 0;
  while ((v >> s) != 0) ++s;
  return s;
}

using Lengths = std::array<uint8_t, 16>;

// Huffman code lengths of up to 16 symbols (at most 15 bits deep); a table
// with a single symbol gets length 1.
Lengths code_lengths(const std::array<uint32_t, 16>& freq) {
  // All zero when no symbol occurs, which ChunkWriter::table turns into count 0.
  Lengths lengths{};
  struct Node {
    uint64_t weight;
    int parent;
  };
  std::vector<Node> nodes;
  std::vector<int> live;
  std::array<int, 16> leaf{};
  for (int s = 0; s < 16; ++s) {
    leaf[s] = -1;
    if (freq[s] == 0) continue;
    leaf[s] = int(nodes.size());
    live.push_back(int(nodes.size()));
    nodes.push_back({freq[s], -1});
  }
  // No symbols at all: every length stays 0.
  if (live.empty()) return lengths;
  if (live.size() == 1) {
    for (int s = 0; s < 16; ++s)
      if (leaf[s] >= 0) lengths[s] = 1;
    return lengths;
  }
  while (live.size() > 1) {
    // The stable sort keeps equal weights in node order, so ties always merge the same way.
    // Example: frequencies 5, 1, 1 merge the two 1s into a node of weight 2, then that node with
    // 5, giving lengths 1, 2, 2.
    std::stable_sort(live.begin(), live.end(), [&](int a, int b) { return nodes[a].weight < nodes[b].weight; });
    int a = live[0], b = live[1];
    int p = int(nodes.size());
    nodes.push_back({nodes[a].weight + nodes[b].weight, -1});
    nodes[a].parent = nodes[b].parent = p;
    live.erase(live.begin(), live.begin() + 2);
    live.push_back(p);
  }
  for (int s = 0; s < 16; ++s) {
    if (leaf[s] < 0) continue;
    int depth = 0;
    // A symbol's code length is the number of parent hops from its leaf to the root.
    for (int n = leaf[s]; nodes[n].parent >= 0; n = nodes[n].parent) ++depth;
    lengths[s] = uint8_t(depth);
  }
  return lengths;
}

// Canonical codes as the reader assigns them, bit-reversed for the LSB-first stream.
std::array<uint16_t, 16> codes_of(const Lengths& lengths) {
  std::array<uint16_t, 16> codes{};
  uint32_t code = 0;
  // Codes are handed out by increasing length, and by symbol within a length. The counter doubles
  // at each new length. Example: lengths 1, 2, 2 give 0, 10 and 11, stored reversed as 0, 1 and 3.
  for (int len = 1; len <= 16; ++len) {
    for (int s = 0; s < 16; ++s) {
      if (lengths[s] != len) continue;
      uint32_t c = code++, r = 0;
      for (int i = 0; i < len; ++i) r |= ((c >> i) & 1u) << (len - 1 - i);
      codes[s] = uint16_t(r);
    }
    code <<= 1;
  }
  return codes;
}

// Packs bits LSB-first into 16-bit little-endian words. A word's two bytes are reserved only when
// its first bit is put, so bytes() appended in between land after the current word.
class BitWriter {
 public:
  std::vector<uint8_t> out;

  void put(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      if (used_ == 16) {
        slot_ = out.size();
        out.push_back(0);
        out.push_back(0);
        used_ = 0;
      }
      // Bits 0-7 of the word go to its first byte and bits 8-15 to the second.
      if ((value >> i) & 1u) out[slot_ + (used_ >> 3)] |= uint8_t(1u << (used_ & 7));
      ++used_;
    }
  }
  // Literal bytes lie where the reader's next word would have been.
  void bytes(const uint8_t* p, uint32_t n) { out.insert(out.end(), p, p + n); }

 private:
  // Index in `out` of the current word's first byte.
  size_t slot_ = 0;
  int used_ = 16;  // no word started
};

// One of a chunk's three trees: the lengths, and the bit-reversed codes derived from them.
struct Table {
  Lengths lengths{};
  std::array<uint16_t, 16> codes{};
};

class ChunkWriter {
 public:
  // With `reuse` set, a table equal to the one the reader already holds is sent as count 0.
  ChunkWriter(BitWriter& w, bool reuse) : w_(w), reuse_(reuse) {}

  // Writes a 5-bit count n (highest used symbol + 1), then n 4-bit lengths. Example: lengths set
  // for symbols 0 and 3 give n = 4. Count 0 leaves the reader's table unchanged, so `current` is
  // updated only when a table is actually written.
  void table(Table& t, Lengths& current) {
    t.codes = codes_of(t.lengths);
    int n = 0;
    for (int s = 0; s < 16; ++s)
      if (t.lengths[s]) n = s + 1;
    if (n == 0 || (reuse_ && t.lengths == current)) {
      w_.put(0, 5);  // the previous table stays
      return;
    }
    w_.put(uint32_t(n), 5);
    for (int s = 0; s < n; ++s) w_.put(t.lengths[s], 4);
    current = t.lengths;
  }

  // Writes the symbol's code, then the s - 1 extra bits of v - 2^(s-1).
  void value(const Table& t, uint32_t v) {
    int s = symbol_of(v);
    w_.put(t.codes[s], t.lengths[s]);
    if (s >= 2) w_.put(v - (1u << (s - 1)), s - 1);
  }

 private:
  BitWriter& w_;
  bool reuse_;
};

// Greedy matches over hash chains.
class Matcher {
 public:
  // `head_` holds the newest position for each 16-bit hash. `prev_` links each position to the
  // previous one with the same hash. The key is 2 bytes when matches of 2 are allowed, otherwise
  // 3.
  Matcher(const uint8_t* d, size_t n, const RncPackOptions& o)
      : d_(d), n_(n), o_(o), key_(o.min_match < 3 ? 2 : 3), head_(1u << 16, -1), prev_(n, -1) {}

  // Walks the chain newest first, at most 256 candidates, and keeps the longest match; the nearest
  // one wins ties. pos itself is never in the chain, because callers insert it only after the
  // search, so distance is at least 1. A match may run into the bytes it is matching.
  Match find(size_t pos) const {
    Match best{0, 0};
    // Fewer than key_ bytes left cannot be hashed.
    if (pos + key_ > n_) return best;
    uint32_t limit = uint32_t(std::min<size_t>(o_.max_match, n_ - pos));
    int chain = 0;
    for (int32_t c = head_[hash(pos)]; c >= 0 && chain < 256; c = prev_[size_t(c)], ++chain) {
      size_t dist = pos - size_t(c);
      // The chain goes back in position, so every later candidate is farther away still.
      if (dist > o_.max_distance) break;
      uint32_t len = 0;
      while (len < limit && d_[size_t(c) + len] == d_[pos + len]) ++len;
      if (len > best.length) best = {uint32_t(dist), len};
      // No candidate can beat the limit.
      if (len == limit) break;
    }
    if (best.length < o_.min_match) best = {0, 0};
    return best;
  }

  void insert(size_t pos) {
    if (pos + key_ > n_) return;
    uint32_t h = hash(pos);
    prev_[pos] = head_[h];
    head_[h] = int32_t(pos);
  }

 private:
  uint32_t hash(size_t p) const {
    // With 2-byte keys the pair itself is the index, so a bucket holds one exact pair. With 3-byte
    // keys different triples can share a chain, and the byte comparison sorts them out.
    if (key_ == 2) return uint32_t(d_[p]) | uint32_t(d_[p + 1]) << 8;
    return (uint32_t(d_[p]) * 2654435761u ^ uint32_t(d_[p + 1]) * 40503u ^ d_[p + 2]) & 0xFFFF;
  }
  const uint8_t* d_;
  size_t n_;
  const RncPackOptions& o_;
  size_t key_;
  std::vector<int32_t> head_, prev_;
};

std::vector<Chunk> parse(const uint8_t* data, size_t size, const RncPackOptions& o) {
  // literals_only gives one item per chunk. Otherwise 2..65535 items, so the 16-bit item count
  // holds it.
  uint32_t per_chunk = o.literals_only ? 1 : std::max<uint32_t>(2, std::min<uint32_t>(o.chunk_items, 65535));
  uint32_t max_run = std::clamp<uint32_t>(o.max_literal_run, 1, 32767);
  std::vector<Chunk> chunks(1);
  // A forced close always starts a new chunk; otherwise a chunk closes once it has per_chunk runs.
  auto close_if_full = [&](bool force) {
    if (force || chunks.back().runs.size() >= per_chunk) chunks.emplace_back();
  };
  Matcher m(data, size, o);
  size_t pos = 0, run_start = 0;
  while (pos < size) {
    // Without searching, the input becomes runs of max_run bytes, each closing its chunk.
    Match best = o.literals_only ? Match{0, 0} : m.find(pos);
    if (best.length) {
      // The run ending here comes before the match.
      chunks.back().runs.push_back(uint32_t(pos - run_start));
      close_if_full(false);
      // Reached only when a chunk has just been closed. Example with per_chunk = 2: the old chunk
      // keeps runs [r0, r1] and match [m0], and the new one starts with run 0 and then this match.
      if (chunks.back().runs.size() == chunks.back().matches.size()) {
        // A chunk may not begin with a match.
        if (chunks.back().runs.empty()) chunks.back().runs.push_back(0);
      }
      chunks.back().matches.push_back(best);
      // Every byte the match covers enters the chains, so later matches can refer into it.
      for (uint32_t i = 0; i < best.length; ++i) m.insert(pos + i);
      pos += best.length;
      run_start = pos;
      continue;
    }
    m.insert(pos);
    ++pos;
    // This run cannot be followed by a match, so it must end its chunk.
    if (pos - run_start == max_run) {
      chunks.back().runs.push_back(max_run);
      close_if_full(true);
      run_start = pos;
    }
  }
  // The last run, possibly 0, ends the last chunk.
  chunks.back().runs.push_back(uint32_t(pos - run_start));
  // A run of 0 after a forced end carries nothing.
  if (chunks.size() > 1 && chunks.back().matches.empty() && chunks.back().runs.size() == 1 &&
      chunks.back().runs[0] == 0)
    chunks.pop_back();
  return chunks;
}

// Big-endian, as the header's numbers are.
void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace

namespace {

// The literal bytes of `runs` (each: where it lies in the stream, where it
// lands, its length) that no match's source takes in.
struct LiteralRun {
  // packed_at counts from the block's first byte.
  uint32_t packed_at, unpacked_at, length;
};

// Builds a difference array: +1 where a match's source starts and -1 past its end. Its running sum
// is the number of match sources that read each unpacked byte. Output positions are rebuilt by
// replaying the chunks in order. Example: a match at out = 10 with distance 4 and length 6 marks
// bytes 6..11.
std::vector<RncLoneLiteral> lone_literals(const std::vector<LiteralRun>& runs, const std::vector<Chunk>& chunks,
                                          size_t size) {
  std::vector<int32_t> copied(size + 1, 0);  // +1 where a source starts, -1 past its end
  uint32_t out = 0;
  for (const Chunk& c : chunks)
    for (size_t i = 0; i < c.runs.size(); ++i) {
      out += c.runs[i];
      if (i < c.matches.size()) {
        const Match& mt = c.matches[i];
        // The source begins `distance` bytes before the match's output position.
        ++copied[out - mt.distance];
        --copied[std::min<size_t>(size, out - mt.distance + mt.length)];
        out += mt.length;
      }
    }
  std::vector<RncLoneLiteral> lone;
  int32_t depth = 0;
  size_t at = 0;
  // Runs come in increasing unpacked order, so the running sum only moves forward through `at`.
  for (const LiteralRun& r : runs)
    for (uint32_t i = 0; i < r.length; ++i) {
      for (; at <= r.unpacked_at + i; ++at) depth += copied[at];
      // Depth 0: no match reads this byte.
      if (depth == 0) lone.push_back({r.packed_at + i, r.unpacked_at + i});
    }
  return lone;
}

}  // namespace

std::vector<uint8_t> rnc_pack(const uint8_t* data, size_t size, const RncPackOptions& o,
                              std::vector<RncLoneLiteral>* lone) {
  // Zero or over 0x7FFFFFFF bytes give an empty result.
  if (size == 0 || size > 0x7FFFFFFF) return {};
  std::vector<Chunk> chunks = parse(data, size, o);
  // The header holds the chunk count in one byte.
  if (chunks.size() > 255) return {};

  BitWriter w;
  ChunkWriter cw(w, o.reuse_tables);
  // The tables the reader holds for runs, distances and lengths; all lengths start at zero.
  std::array<Lengths, 3> current{};
  // The largest (output position - first unread input byte) of any write; in
  // place the packed data must start beyond it.
  int64_t worst = INT64_MIN;
  // Unpacked bytes produced so far.
  uint32_t out = 0;
  // Advances over matched bytes as well, so it always points at the next byte a literal run
  // copies.
  const uint8_t* next_literal = data;
  std::vector<LiteralRun> runs;
  // Two zero bits precede the first chunk's tables.
  w.put(0, 2);
  for (const Chunk& c : chunks) {
    std::array<std::array<uint32_t, 16>, 3> freq{};
    for (uint32_t r : c.runs) ++freq[0][symbol_of(r)];
    for (const Match& mt : c.matches) {
      // The smallest distance (1) and length (2) map to value 0.
      ++freq[1][symbol_of(mt.distance - 1)];
      ++freq[2][symbol_of(mt.length - 2)];
    }
    std::array<Table, 3> t;
    for (int k = 0; k < 3; ++k) {
      t[k].lengths = code_lengths(freq[k]);
      // Tables go out in the order runs, distances, lengths, matching the order of freq and
      // current.
      cw.table(t[k], current[k]);
    }
    // The item count is the number of runs, in 16 raw bits.
    w.put(uint32_t(c.runs.size()), 16);
    for (size_t i = 0; i < c.runs.size(); ++i) {
      cw.value(t[0], c.runs[i]);
      if (c.runs[i]) {
        // Byte k of the run is written at out + k after stream byte size + k is read, leaving size
        // + k + 1 as the first unread byte. The difference is therefore the same for every byte of
        // the run.
        worst = std::max<int64_t>(worst, int64_t(out) - int64_t(w.out.size()) - 1);
        // Taken before the bytes are appended, so it is where they start. 18 adds the header.
        runs.push_back({uint32_t(18 + w.out.size()), out, c.runs[i]});
        w.bytes(next_literal, c.runs[i]);
        next_literal += c.runs[i];
        out += c.runs[i];
      }
      if (i < c.matches.size()) {
        const Match& mt = c.matches[i];
        cw.value(t[1], mt.distance - 1);
        cw.value(t[2], mt.length - 2);
        // Measured at the match's last output byte, out + length - 1, against the stream written
        // so far plus two bytes.
        worst = std::max<int64_t>(worst, int64_t(out) + mt.length - 1 - (int64_t(w.out.size()) + 2));
        next_literal += mt.length;
        out += mt.length;
      }
    }
  }
  w.out.push_back(0);  // room for the word the reader holds ahead at the end
  w.out.push_back(0);

  int64_t packed = int64_t(w.out.size());
  // The packed data starts at size + overlap - packed and must lie beyond worst. Example: size
  // 1000, packed 600 and worst 450 give overlap 51, so the data starts at 451.
  int64_t overlap = std::max<int64_t>(0, worst + 1 + packed - int64_t(size));
  if (overlap > 255) return {};

  std::vector<uint8_t> block(18 + w.out.size());
  block[0] = 'R';
  block[1] = 'N';
  block[2] = 'C';
  block[3] = 1;
  put_be32(&block[4], uint32_t(size));
  // The packed size excludes the 18-byte header.
  put_be32(&block[8], uint32_t(packed));
  // Both checksums are stored as given, big-endian.
  block[12] = uint8_t(o.unpacked_checksum >> 8);
  block[13] = uint8_t(o.unpacked_checksum);
  block[14] = uint8_t(o.packed_checksum >> 8);
  block[15] = uint8_t(o.packed_checksum);
  block[16] = uint8_t(overlap);
  block[17] = uint8_t(chunks.size());
  std::memcpy(&block[18], w.out.data(), w.out.size());
  // Filled only on request; positions include the header.
  if (lone) *lone = lone_literals(runs, chunks, size);
  return block;
}
