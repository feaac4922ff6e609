/*
 * Serializes a Gf1Patch into GF1 patch bytes: a 129-byte header, a 63-byte instrument header, then
 * per layer a 47-byte header followed by each wave's 96-byte header and its data. A first pass
 * counts waves and data bytes, which the header and instrument size need before any wave is
 * written. gf1_sample_bytes makes wave data from 16-bit samples.
 */
#include "tools/formats/gf1_patch_writer.h"

#include <algorithm>
#include <cstring>

#include "tools/formats/little_endian.h"

namespace tools {

namespace {
// Writes exactly n bytes: s cut to n, or padded with zeros, so a text that fills n has no
// terminator.
void put_text(std::vector<uint8_t>& v, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i) v.push_back(i < s.size() ? uint8_t(s[i]) : 0);
}
}  // namespace

std::vector<uint8_t> gf1_patch_bytes(const Gf1Patch& patch) {
  std::vector<uint8_t> v;
  size_t waves = 0, data = 0;
  for (const auto& layer : patch.layers)
    for (const Gf1Wave& w : layer) ++waves, data += w.data.size();
  // Header: 129 bytes.
  put_text(v, "GF1PATCH" + patch.version, 12);
  put_text(v, "ID#000002", 10);
  put_text(v, patch.description, 60);
  v.push_back(1);                                      // instruments
  v.push_back(14);                                     // voices
  v.push_back(0);                                      // channels
  put16(v, uint32_t(waves));                           // waveforms
  put16(v, 127);                                       // master volume
  put32(v, uint32_t(data));                            // data size
  put_text(v, "", 36);
  // Instrument header: 63 bytes.
  put16(v, 0);
  put_text(v, patch.instrument, 16);
  // Instrument size: every wave's 96-byte header plus its data, without the layer headers.
  put32(v, uint32_t(data + waves * 96));
  v.push_back(uint8_t(patch.layers.size()));
  put_text(v, "", 40);
  for (size_t l = 0; l < patch.layers.size(); ++l) {
    const auto& layer = patch.layers[l];
    size_t size = 0;
    for (const Gf1Wave& w : layer) size += 96 + w.data.size();
    // Layer header: 47 bytes.
    v.push_back(0);
    v.push_back(uint8_t(l));
    // Layer size: 96 bytes of header per wave plus its data.
    put32(v, uint32_t(size));
    v.push_back(uint8_t(layer.size()));
    put_text(v, "", 40);
    for (const Gf1Wave& w : layer) {
      // Wave header: 96 bytes, then the data.
      put_text(v, w.name, 7);
      v.push_back(w.fractions);
      put32(v, uint32_t(w.data.size()));
      put32(v, w.loop_start);
      put32(v, w.loop_end);
      put16(v, w.rate);
      put32(v, w.low);
      put32(v, w.high);
      put32(v, w.root);
      put16(v, uint16_t(w.tune));
      v.push_back(w.balance);
      v.insert(v.end(), w.env_rate, w.env_rate + 6);
      v.insert(v.end(), w.env_offset, w.env_offset + 6);
      for (uint8_t b : {w.tremolo_sweep, w.tremolo_rate, w.tremolo_depth, w.vibrato_sweep, w.vibrato_rate,
                        w.vibrato_depth, w.modes})
        v.push_back(b);
      put16(v, w.scale_frequency);
      put16(v, w.scale_factor);
      put_text(v, "", 36);
      v.insert(v.end(), w.data.begin(), w.data.end());
    }
  }
  return v;
}

std::vector<uint8_t> gf1_sample_bytes(const std::vector<int16_t>& samples, bool bits16, bool is_unsigned) {
  std::vector<uint8_t> v;
  for (int16_t s : samples) {
    // Unsigned output flips the sign bit: -32768 becomes 0x0000 and 0 becomes 0x8000. Sixteen-bit
    // data goes low byte first; 8-bit data keeps only the high byte, so 0 gives 0x80.
    uint16_t u = uint16_t(s) ^ (is_unsigned ? 0x8000 : 0);
    if (bits16) v.push_back(uint8_t(u));
    v.push_back(uint8_t(u >> 8));
  }
  return v;
}

}  // namespace tools
