/*
 * Encodes 8-bit frames into FLIC chunks, frames and files. runs splits a line into repeated and
 * literal packets for every compressor. The byte-run, word-delta and byte-delta encoders wrap
 * those packets in their line and skip headers. flic_frame gives each chunk its 6-byte header and
 * the frame its 16-byte header, and flic_file adds the 12-byte file header. flic_animation chains
 * them: the palette and a byte-run first frame, word deltas after it, then a ring frame.
 */
#include "tools/formats/flic_writer.h"

#include <algorithm>
#include <cassert>

#include "tools/formats/little_endian.h"

namespace {

using tools::put16;
using tools::put32;

// Runs of one line: repeats of `unit`-byte units where at least three are
// alike, literals elsewhere, at most 127 units a packet. `emit` gets (start,
// units, repeated).
template <class Emit>
void runs(const uint8_t* line, int units, int unit, Emit emit) {
  auto same = [&](int a, int b) { return std::equal(line + a * unit, line + a * unit + unit, line + b * unit); };
  int x = 0;
  while (x < units) {
    // Counts equal units from x, up to the 127 a packet holds; fewer than three equal units go
    // into a literal instead.
    int n = 1;
    while (x + n < units && n < 127 && same(x, x + n)) ++n;
    if (n >= 3) {
      emit(x, n, true);
      x += n;
      continue;
    }
    // The literal grows until a run of three equal units begins at its end or it reaches 127
    // units. Example, units A A B C C C: the first run is only 2, so the literal takes A A B and
    // stops at C, and C C C then becomes a repeat of 3.
    int lit = 0;
    while (x + lit < units && lit < 127) {
      int r = 1;
      while (x + lit + r < units && r < 3 && same(x + lit, x + lit + r)) ++r;
      if (r >= 3) break;
      ++lit;
    }
    emit(x, lit, false);
    x += lit;
  }
}

}  // namespace

FlicChunk flic_colour_chunk(uint16_t type, const std::vector<uint8_t>& palette, int first, int count) {
  FlicChunk c{type, {}};
  // One packet: the 16-bit packet count, then the number of entries to skip, the count, and count
  // RGB triples.
  put16(c.body, 1);
  c.body.push_back(uint8_t(first));
  c.body.push_back(uint8_t(count & 0xFF));  // 0 means 256
  c.body.insert(c.body.end(), palette.begin() + first * 3, palette.begin() + (first + count) * 3);
  return c;
}

FlicChunk flic_byte_run_chunk(const std::vector<uint8_t>& pixels, int width, int height) {
  FlicChunk c{15, {}};
  for (int y = 0; y < height; ++y) {
    const uint8_t* line = &pixels[size_t(y * width)];
    // Each line opens with its packet-count byte, written as 0.
    c.body.push_back(0);
    runs(line, width, 1, [&](int x, int n, bool repeated) {
      // Byte-run signs: a positive count repeats the next byte, a negative count precedes that
      // many literal bytes.
      if (repeated) {
        c.body.push_back(uint8_t(n));
        c.body.push_back(line[x]);
      } else {
        c.body.push_back(uint8_t(int8_t(-n)));
        c.body.insert(c.body.end(), line + x, line + x + n);
      }
    });
  }
  return c;
}

FlicChunk flic_word_delta_chunk(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int width,
                                int height) {
  FlicChunk c{7, {}};
  std::vector<uint8_t> lines;
  int coded = 0, skip = 0;
  const int pairs = width / 2;
  for (int y = 0; y < height; ++y) {
    const uint8_t* a = &before[size_t(y * width)];
    const uint8_t* b = &after[size_t(y * width)];
    if (std::equal(a, a + width, b)) {
      ++skip;
      continue;
    }
    // Unchanged lines before this one go out as one word holding minus their count; unchanged
    // lines after the last changed one are not written at all.
    if (skip) put16(lines, uint32_t(uint16_t(-skip)));
    skip = 0;
    // With an odd width, the last pixel, when it changed, travels in a word flagged 0x8000 with
    // the pixel in its low byte.
    if ((width & 1) && a[width - 1] != b[width - 1]) put16(lines, 0x8000u | b[width - 1]);
    std::vector<uint8_t> packets;
    int count = 0, x = 0;
    while (x < pairs) {
      int gap = 0;
      while (x + gap < pairs && a[(x + gap) * 2] == b[(x + gap) * 2] && a[(x + gap) * 2 + 1] == b[(x + gap) * 2 + 1])
        ++gap;
      // Nothing changes from here to the line's end, so no more packets follow.
      if (x + gap == pairs) break;
      while (gap * 2 > 255) {  // a long gap: empty packets carry it
        // Each empty packet skips 254 bytes, that is 127 pairs, with a literal of 0 words.
        // Example: a gap of 300 pairs emits two such packets and leaves 46 pairs, 92 bytes, for
        // the first real packet.
        packets.push_back(254);
        packets.push_back(0);
        ++count;
        gap -= 127;
        x += 127;
      }
      x += gap;
      int end = x;
      while (end < pairs && (a[end * 2] != b[end * 2] || a[end * 2 + 1] != b[end * 2 + 1])) ++end;
      int first = true;
      runs(b + x * 2, end - x, 2, [&](int at, int n, bool repeated) {
        // Only the first packet of a changed span carries its skip in bytes; later ones follow on
        // directly.
        packets.push_back(uint8_t(first ? gap * 2 : 0));
        first = false;
        ++count;
        // Word-delta signs are the reverse of byte runs: negative repeats one word, positive
        // carries that many literal words.
        if (repeated) {
          packets.push_back(uint8_t(int8_t(-n)));
          packets.insert(packets.end(), b + (x + at) * 2, b + (x + at) * 2 + 2);
        } else {
          packets.push_back(uint8_t(n));
          packets.insert(packets.end(), b + (x + at) * 2, b + (x + at + n) * 2);
        }
      });
      x = end;
    }
    // The line's packet-count word precedes its packets, so they are gathered first.
    put16(lines, uint32_t(count));
    lines.insert(lines.end(), packets.begin(), packets.end());
    ++coded;
  }
  // The chunk starts with the number of coded lines, which counts neither skip words nor unchanged
  // lines.
  put16(c.body, uint32_t(coded));
  c.body.insert(c.body.end(), lines.begin(), lines.end());
  return c;
}

FlicChunk flic_byte_delta_chunk(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int width,
                                int height) {
  FlicChunk c{12, {}};
  int first = 0, last = height - 1;
  auto same_line = [&](int y) {
    return std::equal(before.begin() + y * width, before.begin() + (y + 1) * width, after.begin() + y * width);
  };
  while (first < height && same_line(first)) ++first;
  while (last >= first && same_line(last)) --last;
  // No changed line at all: first 0 and a line count of 0, so the chunk is just its two header
  // words.
  if (first >= height) first = last = 0, last = -1;
  put16(c.body, uint32_t(first));
  // Every line from first to last is written, unchanged ones in between with a packet count of 0.
  put16(c.body, uint32_t(last - first + 1));
  for (int y = first; y <= last; ++y) {
    const uint8_t* a = &before[size_t(y * width)];
    const uint8_t* b = &after[size_t(y * width)];
    std::vector<uint8_t> packets;
    int count = 0, x = 0;
    while (x < width) {
      int gap = 0;
      while (x + gap < width && a[x + gap] == b[x + gap]) ++gap;
      if (x + gap == width) break;
      // A skip byte holds at most 255, so longer gaps go into empty packets of 255 each.
      while (gap > 255) {
        packets.push_back(255);
        packets.push_back(0);
        ++count;
        gap -= 255;
        x += 255;
      }
      x += gap;
      int end = x;
      while (end < width && a[end] != b[end]) ++end;
      bool lead = true;
      runs(b + x, end - x, 1, [&](int at, int n, bool repeated) {
        packets.push_back(uint8_t(lead ? gap : 0));
        lead = false;
        ++count;
        // Byte-delta signs match the word delta: negative repeats one byte, positive carries
        // literals.
        if (repeated) {
          packets.push_back(uint8_t(int8_t(-n)));
          packets.push_back(b[x + at]);
        } else {
          packets.push_back(uint8_t(n));
          packets.insert(packets.end(), b + x + at, b + x + at + n);
        }
      });
      x = end;
    }
    // The count must fit the line's single count byte.
    assert(count < 256);
    c.body.push_back(uint8_t(count));
    c.body.insert(c.body.end(), packets.begin(), packets.end());
  }
  return c;
}

FlicChunk flic_black_chunk() { return {13, {}}; }
FlicChunk flic_copy_chunk(const std::vector<uint8_t>& pixels) { return {16, pixels}; }
FlicChunk flic_stamp_chunk() {
  FlicChunk c{18, {}};
  put16(c.body, 2);  // a 2 x 2 stamp of one colour
  put16(c.body, 2);
  put16(c.body, 0);
  c.body.insert(c.body.end(), {1, 1, 1, 1});
  return c;
}

std::vector<uint8_t> flic_frame(const std::vector<FlicChunk>& chunks, int width, int height) {
  std::vector<uint8_t> body;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const size_t start = body.size();
    // Each chunk: a 32-bit size including its 6-byte header, a 16-bit type, then the body; a
    // copy's size field keeps its full length even when its bytes are cut below.
    put32(body, uint32_t(6 + chunks[i].body.size()));
    put16(body, chunks[i].type);
    body.insert(body.end(), chunks[i].body.begin(), chunks[i].body.end());
    // The player reads on width x height bytes after a copy's start, so a
    // chunk behind a copy overlays its last 6 pixels.
    if (chunks[i].type == 16 && i + 1 < chunks.size()) body.resize(start + size_t(width * height));
  }
  std::vector<uint8_t> frame;
  put32(frame, uint32_t(16 + body.size()));
  put16(frame, 0xF1FA);
  put16(frame, uint32_t(chunks.size()));
  // The frame header is 16 bytes: size, type 0xF1FA, chunk count, then zeros.
  frame.resize(16, 0);
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

std::vector<uint8_t> flic_frame_of_type(uint16_t type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> frame;
  put32(frame, uint32_t(16 + body.size()));
  put16(frame, type);
  // A chunk count of 0; the body is stored as given.
  put16(frame, 0);
  frame.resize(16, 0);
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

std::vector<uint8_t> flic_file(const std::vector<std::vector<uint8_t>>& frames, int width, int height) {
  std::vector<uint8_t> out;
  // The file size includes the 12-byte header.
  size_t size = 12;
  for (const auto& f : frames) size += f.size();
  put32(out, uint32_t(size));
  put16(out, 0xAF12);
  put16(out, uint32_t(frames.size()));
  put16(out, uint32_t(width));
  put16(out, uint32_t(height));
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

std::vector<uint8_t> flic_animation(const std::vector<std::vector<uint8_t>>& frames, const std::vector<uint8_t>& palette,
                                    int width, int height) {
  std::vector<std::vector<uint8_t>> out;
  // frames must not be empty, as its first and last are read. Three frames give four in the file:
  // byte run, two deltas, ring.
  out.push_back(flic_frame({flic_colour_chunk(4, palette), flic_byte_run_chunk(frames[0], width, height)}, width, height));
  for (size_t i = 1; i < frames.size(); ++i)
    out.push_back(flic_frame({flic_word_delta_chunk(frames[i - 1], frames[i], width, height)}, width, height));
  out.push_back(flic_frame({flic_word_delta_chunk(frames.back(), frames[0], width, height)}, width, height));
  return flic_file(out, width, height);
}
