/*
 * Compresses a buffer into one bit stream. parse turns the input into literals and matches of
 * 3-256 bytes up to 4096 back, using hash chains and one byte of lazy matching, and lzh_encode
 * cuts the tokens into blocks. encode_block writes each block as a 16-bit token count, the
 * literal/length lengths sent through a pre-tree, the position lengths, then every token, all
 * through one BitWriter. When swap_spacing is set, the same pass records tradable literals, using
 * a map of copied output bytes that lzh_encode builds before any block.
 */
#include "tools/formats/lzh_encoder.h"

#include <algorithm>
#include <cstring>
#include <queue>

namespace tools {

namespace {

constexpr int kWindow = 4096;
// 256 literals plus 254 match lengths, 3 to 256.
constexpr int kNC = 510;
// Position codes 0-12: the bit lengths of distances 0-4095.
constexpr int kNP = 13;
// Three symbols for zero runs and 16 for lengths 1-16.
constexpr int kNT = 19;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
constexpr int kMaxBits = 16;

struct Token {
  uint16_t symbol;    // 0-255 literal, 256-509 match of length symbol - 253
  uint16_t distance;  // matches only: 0..4095, the copy starts distance + 1 bytes back
};

// Distance 5 (binary 101) gives 3, and encode_block then sends 5 - 4 = 1 in 2 extra bits.
int position_code(uint32_t distance) {
  int p = 0;
  while (distance >> p) ++p;
  return p;  // 0 for distance 0, else the bit length of the distance
}

// --- LZ77 parse -----------------------------------------------------------------

class MatchFinder {
 public:
  // head_ holds the latest inserted position for each hash of three bytes; prev_ links each
  // position, in slot pos mod 4096, to the one before it with that hash, so a chain runs from
  // newest to oldest.
  MatchFinder(const uint8_t* data, size_t size, int max_chain)
      : d_(data), n_(size), max_chain_(max_chain), head_(kHashSize, -1), prev_(kWindow, -1) {}

  void insert(size_t pos) {
    // The hash reads three bytes, so the last two positions are never inserted.
    if (pos + kMinMatch > n_) return;
    uint32_t h = hash(pos);
    prev_[pos & (kWindow - 1)] = head_[h];
    head_[h] = int64_t(pos);
  }

  // Longest match for pos among earlier positions in the window.
  int find(size_t pos, uint32_t* distance) const {
    if (pos + kMinMatch > n_) return 0;
    int limit = int(std::min<size_t>(kMaxMatch, n_ - pos));
    int best = 0;
    int64_t cand = head_[hash(pos)];
    int64_t oldest = int64_t(pos) - kWindow;
    // The walk stops at the window's edge, at a candidate not before pos, or after max_chain_
    // candidates.
    for (int chain = 0; cand >= 0 && cand >= oldest && cand < int64_t(pos) && chain < max_chain_; ++chain) {
      const uint8_t* a = d_ + cand;
      const uint8_t* b = d_ + pos;
      // A candidate can only beat best if it matches at index best, so that byte is tested first;
      // a match may run past pos itself, since both sides read the input.
      if (a[best] == b[best] && a[0] == b[0]) {
        int len = 0;
        while (len < limit && a[len] == b[len]) ++len;
        if (len > best) {
          best = len;
          *distance = uint32_t(int64_t(pos) - cand - 1);
          if (len == limit) break;
        }
      }
      cand = prev_[cand & (kWindow - 1)];
    }
    return best >= kMinMatch ? best : 0;
  }

 private:
  static constexpr uint32_t kHashSize = 1u << 15;
  uint32_t hash(size_t pos) const {
    return ((uint32_t(d_[pos]) << 10) ^ (uint32_t(d_[pos + 1]) << 5) ^ d_[pos + 2]) & (kHashSize - 1);
  }
  const uint8_t* d_;
  size_t n_;
  int max_chain_;
  std::vector<int64_t> head_;
  std::vector<int64_t> prev_;
};

std::vector<Token> parse(const uint8_t* data, size_t size, const LzhEncodeOptions& o) {
  std::vector<Token> out;
  out.reserve(size / 2 + 16);
  if (!o.use_matches) {
    for (size_t i = 0; i < size; ++i) out.push_back({data[i], 0});
    return out;
  }
  MatchFinder mf(data, size, std::max(1, o.max_chain));
  size_t pos = 0;
  while (pos < size) {
    uint32_t dist = 0;
    int len = mf.find(pos, &dist);
    // A 256-byte match cannot get longer, so it skips the lazy step.
    if (len >= kMinMatch && len < kMaxMatch && pos + 1 < size) {
      // One step of lazy evaluation: a longer match one byte later wins.
      mf.insert(pos);
      uint32_t dist2 = 0;
      int len2 = mf.find(pos + 1, &dist2);
      // With 3 bytes at pos and 5 at pos + 1, pos goes out as a literal and the 5-byte match is
      // sent below, with no further lazy step.
      if (len2 > len) {
        out.push_back({data[pos], 0});
        ++pos;
        len = len2;
        dist = dist2;
      } else {
        out.push_back({uint16_t(len + 256 - kMinMatch), uint16_t(dist)});
        for (int k = 1; k < len; ++k) mf.insert(pos + k);
        pos += size_t(len);
        continue;
      }
    }
    if (len >= kMinMatch) {
      out.push_back({uint16_t(len + 256 - kMinMatch), uint16_t(dist)});
      for (int k = 0; k < len; ++k) mf.insert(pos + k);
      pos += size_t(len);
    } else {
      out.push_back({data[pos], 0});
      mf.insert(pos);
      ++pos;
    }
  }
  return out;
}

// --- codes ----------------------------------------------------------------------

// Canonical codes in the order the decoder assigns them: by length, then symbol.
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
  uint32_t count[kMaxBits + 2] = {};
  for (uint8_t l : lengths) count[l]++;
  count[0] = 0;
  uint32_t start[kMaxBits + 2] = {};
  // Codes are laid out left-aligned in 16 bits, each length starting where the shorter ones end:
  // lengths {2, 1, 2} give start 0, 32768, 65536 and codes 10, 0, 11.
  for (int len = 1; len <= kMaxBits; ++len) start[len + 1] = start[len] + (count[len] << (kMaxBits - len));
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t s = 0; s < lengths.size(); ++s) {
    int len = lengths[s];
    if (len == 0) continue;
    codes[s] = start[len] >> (kMaxBits - len);
    start[len] += 1u << (kMaxBits - len);
  }
  return codes;
}

// *only ends as the highest used index, which is the one symbol when the count is 1.
int used_symbols(const std::vector<uint32_t>& freq, int* only) {
  int used = 0;
  *only = 0;
  for (size_t i = 0; i < freq.size(); ++i)
    if (freq[i]) {
      ++used;
      *only = int(i);
    }
  return used;
}

// 3-bit length, or 7 followed by one 1 bit per unit above 7 and a closing 0.
void put_small_length(BitWriter& w, int len) {
  if (len < 7) {
    w.put(uint32_t(len), 3);
  } else {
    w.put(7, 3);
    // Example: 9 is sent as 111, 11, 0.
    w.put_ones(len - 7);
    w.put(0, 1);
  }
}

// Trailing zero lengths are dropped and the count sent in count_bits. After the first special
// lengths, a 2-bit count of 0-3 following zeros replaces them; special -1 never matches. {2, 3, 0,
// 0, 4} is sent as 2, 3, 0, then 1, then 4.
void put_small_tree(BitWriter& w, const std::vector<uint8_t>& lengths, int count_bits, int special) {
  int n = int(lengths.size());
  while (n > 0 && lengths[n - 1] == 0) --n;
  w.put(uint32_t(n), count_bits);
  int i = 0;
  while (i < n) {
    put_small_length(w, lengths[i++]);
    if (i == special) {
      int k = 0;
      while (k < 3 && i + k < n && lengths[i + k] == 0) ++k;
      w.put(uint32_t(k), 2);
      i += k;
    }
  }
}

struct PreSymbol {
  uint8_t symbol;
  uint16_t extra;
  uint8_t extra_bits;
};

// The literal/length lengths as pre-tree symbols: 0 one zero, 1 3-18 zeros,
// 2 20-531 zeros, 3-18 a length of 1-16.
std::vector<PreSymbol> pre_tree_symbols(const std::vector<uint8_t>& lengths) {
  int n = int(lengths.size());
  while (n > 0 && lengths[n - 1] == 0) --n;
  std::vector<PreSymbol> out;
  int i = 0;
  while (i < n) {
    if (lengths[i] != 0) {
      out.push_back({uint8_t(lengths[i] + 2), 0, 0});
      ++i;
      continue;
    }
    int k = 0;
    while (i + k < n && lengths[i + k] == 0) ++k;
    i += k;
    while (k > 0) {
      // 19 zeros fit neither symbol 1 (at most 18) nor symbol 2 (at least 20), so one goes alone
      // and 18 follow.
      if (k <= 2) {
        out.push_back({0, 0, 0});
        k -= 1;
      } else if (k <= 18) {
        out.push_back({1, uint16_t(k - 3), 4});
        k = 0;
      } else if (k == 19) {
        out.push_back({0, 0, 0});
        k -= 1;
      } else {
        // 600 zeros become 531 then 69, both as symbol 2.
        int run = std::min(k, 531);
        out.push_back({2, uint16_t(run - 20), 9});
        k -= run;
      }
    }
  }
  return out;
}

// Where tradable literals are looked for: the output position of the
// block's first token, which output bytes a match copies, and the spacing.
struct SwapSearch {
  uint32_t spacing = 0;
  uint64_t output_at = 0;
  const std::vector<bool>* copied = nullptr;
  uint64_t next_at = 0;  // the first output position the next swap may have
};

void encode_block(BitWriter& w, const Token* tokens, size_t count, LzhEncodeStats& st, SwapSearch& swap) {
  std::vector<uint32_t> cfreq(kNC, 0), pfreq(kNP, 0);
  for (size_t i = 0; i < count; ++i) {
    cfreq[tokens[i].symbol]++;
    if (tokens[i].symbol >= 256) pfreq[position_code(tokens[i].distance)]++;
  }
  w.put(uint32_t(count), 16);

  // Literal/length code, and the pre-tree that sends its lengths.
  int conly = 0;
  int cused = used_symbols(cfreq, &conly);
  std::vector<uint8_t> clen;
  // With one distinct symbol, clen stays all zero, so its tokens take no bits for the symbol and
  // no swap is recorded.
  if (cused <= 1) {
    w.put(0, 5);  // no pre-tree is needed
    w.put(0, 5);
    w.put(0, 9);
    w.put(uint32_t(conly), 9);
    clen.assign(kNC, 0);
    st.single_literal_trees++;
  } else {
    clen = huffman_code_lengths(cfreq, kMaxBits);
    std::vector<PreSymbol> pre = pre_tree_symbols(clen);
    std::vector<uint32_t> tfreq(kNT, 0);
    for (auto& p : pre) tfreq[p.symbol]++;
    int tonly = 0;
    int tused = used_symbols(tfreq, &tonly);
    std::vector<uint8_t> tlen(kNT, 0);
    // tlen then stays all zero, so each pre symbol writes only its extra bits.
    if (tused <= 1) {
      w.put(0, 5);
      w.put(uint32_t(tonly), 5);
      st.single_pre_trees++;
    } else {
      tlen = huffman_code_lengths(tfreq, kMaxBits);
      put_small_tree(w, tlen, 5, 3);
    }
    std::vector<uint32_t> tcode = canonical_codes(tlen);
    int n = kNC;
    while (n > 0 && clen[n - 1] == 0) --n;
    w.put(uint32_t(n), 9);
    for (auto& p : pre) {
      w.put(tcode[p.symbol], tlen[p.symbol]);
      if (p.extra_bits) w.put(p.extra, p.extra_bits);
    }
    for (uint8_t l : clen) st.longest_code = std::max(st.longest_code, int(l));
  }

  // Position code.
  int ponly = 0;
  int pused = used_symbols(pfreq, &ponly);
  std::vector<uint8_t> plen(kNP, 0);
  if (pused <= 1) {
    w.put(0, 4);
    w.put(uint32_t(ponly), 4);
    st.single_position_trees++;
  } else {
    plen = huffman_code_lengths(pfreq, kMaxBits);
    put_small_tree(w, plen, 4, -1);
  }

  std::vector<uint32_t> ccode = canonical_codes(clen);
  std::vector<uint32_t> pcode = canonical_codes(plen);
  for (size_t i = 0; i < count; ++i) {
    const Token& t = tokens[i];
    // A literal is recorded only when swaps are on, spacing has passed since the last one, it has
    // a code, and no match copies its output byte.
    if (t.symbol < 256 && swap.spacing && swap.output_at >= swap.next_at && clen[t.symbol] &&
        !(*swap.copied)[swap.output_at]) {
      // Searches upward from the symbol, wrapping past 255, for another literal with the same
      // length; equal lengths keep every later bit in place.
      for (int k = 1; k < 256; ++k) {
        const int other = (t.symbol + k) & 0xFF;
        if (clen[other] != clen[t.symbol]) continue;
        st.swaps.push_back({w.bit_count(), clen[t.symbol], uint16_t(ccode[t.symbol]), uint16_t(ccode[other]),
                            uint8_t(t.symbol), uint8_t(other), swap.output_at});
        swap.next_at = swap.output_at + swap.spacing;
        break;
      }
    }
    w.put(ccode[t.symbol], clen[t.symbol]);
    if (t.symbol < 256) {
      st.literals++;
      ++swap.output_at;
      continue;
    }
    swap.output_at += uint64_t(t.symbol - 256 + kMinMatch);
    st.matches++;
    if (t.symbol == kNC - 1) st.longest_match_used = true;
    if (t.distance == kWindow - 1) st.farthest_match_used = true;
    int p = position_code(t.distance);
    w.put(pcode[p], plen[p]);
    // Distances 0 and 1 are given by the code alone; others send the bits below their top bit.
    if (p > 1) w.put(t.distance - (1u << (p - 1)), p - 1);
  }
}

}  // namespace

// --- bit writer -------------------------------------------------------------------

void BitWriter::put(uint32_t value, int bits) {
  // The low bits of value go out most significant first, and acc_ keeps at most 7 pending bits; 0
  // bits writes nothing.
  for (int i = bits - 1; i >= 0; --i) {
    acc_ = (acc_ << 1) | ((value >> i) & 1u);
    if (++fill_ == 8) {
      bytes_.push_back(uint8_t(acc_));
      acc_ = 0;
      fill_ = 0;
    }
  }
}

void BitWriter::put_ones(int count) {
  while (count-- > 0) put(1, 1);
}

std::vector<uint8_t> BitWriter::finish() {
  if (fill_ > 0) {
    bytes_.push_back(uint8_t(acc_ << (8 - fill_)));
    acc_ = 0;
    fill_ = 0;
  }
  return std::move(bytes_);
}

// --- Huffman lengths ------------------------------------------------------------------

std::vector<uint8_t> huffman_code_lengths(const std::vector<uint32_t>& freq, int max_bits) {
  const size_t n = freq.size();
  std::vector<uint8_t> lengths(n, 0);
  std::vector<int> used;
  for (size_t i = 0; i < n; ++i)
    if (freq[i]) used.push_back(int(i));
  // One symbol gets length 1, so its Kraft sum is 1/2.
  if (used.empty()) return lengths;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return lengths;
  }

  // Plain Huffman tree first; ties broken by node number so the result is stable.
  struct Node {
    uint64_t weight;
    int id;
  };
  auto later = [](const Node& a, const Node& b) { return a.weight != b.weight ? a.weight > b.weight : a.id > b.id; };
  std::priority_queue<Node, std::vector<Node>, decltype(later)> heap(later);
  std::vector<int> parent(2 * used.size(), -1);
  for (size_t k = 0; k < used.size(); ++k) heap.push({freq[used[k]], int(k)});
  int next = int(used.size());
  while (heap.size() > 1) {
    Node a = heap.top();
    heap.pop();
    Node b = heap.top();
    heap.pop();
    parent[a.id] = parent[b.id] = next;
    heap.push({a.weight + b.weight, next++});
  }
  std::vector<int> depth(next, 0);
  // Each merge makes a higher id than its children and the root is next - 1, so walking ids
  // downward meets every parent before its children.
  for (int id = next - 2; id >= 0; --id) depth[id] = depth[parent[id]] + 1;

  // Count per length, then pull over-long codes up while keeping the code full.
  std::vector<int> count(size_t(std::max(next, max_bits + 2)), 0);
  int deepest = 0;
  for (size_t k = 0; k < used.size(); ++k) {
    count[depth[k]]++;
    deepest = std::max(deepest, depth[k]);
  }
  // Each step takes two leaves at depth i, moves one up to i - 1 in their parent's place, and
  // splits a shallower leaf at j into two at j + 1; both changes leave the Kraft sum unchanged.
  for (int i = deepest; i > max_bits; --i) {
    while (count[i] > 0) {
      int j = i - 2;
      while (count[j] == 0) --j;
      count[i] -= 2;
      count[i - 1] += 1;
      count[j + 1] += 2;
      count[j] -= 1;
    }
  }

  // Most frequent symbols get the shortest codes.
  std::vector<int> order(used);
  // The stable sort keeps symbol order for equal frequencies. For 5, 1, 1, 1 the counts are one
  // code of 1 bit, one of 2 and two of 3, handed out as 1, 2, 3, 3.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return freq[a] > freq[b]; });
  size_t k = 0;
  for (int len = 1; len <= max_bits; ++len)
    for (int c = 0; c < count[len]; ++c) lengths[order[k++]] = uint8_t(len);
  return lengths;
}

// --- whole stream ----------------------------------------------------------------------

void lzh_trade_literal(std::vector<uint8_t>& stream, const LzhLiteralSwap& swap, bool traded) {
  const uint16_t code = traded ? swap.other_code : swap.code;
  uint64_t bit = swap.bit;
  // Sets or clears length bits from swap.bit, most significant first; no other bit changes.
  for (int i = swap.length - 1; i >= 0; --i, ++bit) {
    const uint8_t mask = uint8_t(0x80u >> (bit & 7));
    if ((code >> i) & 1) stream[bit >> 3] |= mask;
    else stream[bit >> 3] &= uint8_t(~mask);
  }
}

std::vector<uint8_t> lzh_encode(const uint8_t* data, size_t size, const LzhEncodeOptions& options,
                                LzhEncodeStats* stats) {
  LzhEncodeStats local;
  LzhEncodeStats& st = stats ? *stats : local;
  st = LzhEncodeStats{};
  std::vector<Token> tokens = parse(data, size, options);
  // The count is sent in 16 bits, and a limit of 0 would make no progress.
  uint32_t per_block = std::clamp<uint32_t>(options.max_block_symbols, 1, 65535);
  std::vector<bool> copied;
  if (options.swap_spacing) {
    copied.assign(size, false);
    size_t pos = 0;
    for (const Token& t : tokens) {
      if (t.symbol < 256) {
        ++pos;
        continue;
      }
      // Replays the tokens, marking each output byte a match copies from; from is the copy's first
      // source byte.
      const size_t length = size_t(t.symbol - 256 + kMinMatch), from = pos - t.distance - 1;
      for (size_t k = 0; k < length; ++k) copied[from + k] = true;
      pos += length;
    }
  }
  SwapSearch swap{options.swap_spacing, 0, &copied, 0};
  BitWriter w;
  // Empty input gives no tokens, no blocks and an empty stream.
  for (size_t at = 0; at < tokens.size(); at += per_block) {
    size_t count = std::min<size_t>(per_block, tokens.size() - at);
    encode_block(w, tokens.data() + at, count, st, swap);
    st.blocks++;
  }
  return w.finish();
}

}  // namespace tools
