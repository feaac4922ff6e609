/*
 * Builds a SoundFont 1 bank in memory. chunk() and list() nest RIFF chunks. Two Level objects
 * gather the preset and instrument bags and generators while the headers are written, and each
 * header records the bag index its zones start at. The sample data in smpl and the addresses in
 * shdr both follow sf1_sample_places, so the two agree.
 */
#include "tools/formats/sf1_writer.h"

#include <algorithm>

#include "tools/formats/little_endian.h"

namespace tools {

namespace {

// Always 20 bytes: at most 19 name characters, then zeros, so the field always ends in a zero.
void name20(std::vector<uint8_t>& v, const std::string& name) {
  for (size_t i = 0; i < 20; ++i) v.push_back(i < name.size() && i < 19 ? uint8_t(name[i]) : 0);
}

// The size field excludes the pad byte added after an odd body.
std::vector<uint8_t> chunk(const char* id, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out(id, id + 4);
  put32(out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
  return out;
}

std::vector<uint8_t> list(const char* type, const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> body(type, type + 4);
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return chunk("LIST", body);
}

// The bag, generator and header chunks of one level (presets or instruments).
struct Level {
  std::vector<uint8_t> bags, generators, modulators;
  uint16_t bag_count = 0, generator_count = 0;
  // The bag is written before the zone's generators are counted, so it points at the first of
  // them.
  void zone(const Sf1Zone& z) {
    put16(bags, generator_count);
    put16(bags, 0);
    ++bag_count;
    for (const Sf1Generator& g : z) {
      put16(generators, g.generator);
      put16(generators, uint16_t(g.amount));
      ++generator_count;
    }
  }
  // A closing bag points past the last generator, and a zero generator record closes the
  // generators.
  void finish() {
    put16(bags, generator_count);
    put16(bags, 0);
    put32(generators, 0);
  }
};

}  // namespace

// ROM samples keep the addresses given. Other samples are laid out from word 0 with kSf1SampleGap
// zero words after each, loops offset by the start. Example: samples of 100 and 50 words occupy
// 0..100 and 148..198.
std::vector<Sf1SamplePlace> sf1_sample_places(const Sf1Bank& bank) {
  std::vector<Sf1SamplePlace> places;
  uint32_t at = 0;
  for (const Sf1Sample& s : bank.samples) {
    if (s.rom) {
      places.push_back({s.rom_start, s.rom_end, s.rom_loop_start, s.rom_loop_end});
      continue;
    }
    uint32_t n = uint32_t(s.data.size());
    places.push_back({at, at + n, at + s.loop_start, at + s.loop_end});
    at += n + kSf1SampleGap;
  }
  return places;
}

std::vector<uint8_t> sf1_file(const Sf1Bank& bank) {
  std::vector<uint8_t> ifil;
  put16(ifil, bank.major);
  put16(ifil, bank.minor);
  std::vector<std::vector<uint8_t>> info = {chunk("ifil", ifil)};
  // irom is written when a ROM name is set or an empty chunk is asked for.
  if (!bank.rom_name.empty() || bank.empty_rom_chunk)
    info.push_back(chunk("irom", std::vector<uint8_t>(bank.rom_name.begin(), bank.rom_name.end())));
  // Sizes stay even: a reader may skip a chunk by its size alone.
  std::vector<uint8_t> inam(bank.name.begin(), bank.name.end());
  // A zero ends the name, then the size is padded to even. Example: "bank" gives 5 bytes, padded
  // to 6.
  inam.push_back(0);
  if (inam.size() & 1) inam.push_back(0);
  info.push_back(chunk("INAM", inam));

  std::vector<uint8_t> names, words;
  for (const Sf1Sample& s : bank.samples) {
    // snam names every sample, ROM ones included; smpl holds data only for the others, followed by
    // the same gap sf1_sample_places counts.
    name20(names, s.name);
    if (s.rom) continue;
    for (int16_t x : s.data) put16(words, uint16_t(x));
    for (uint32_t i = 0; i < kSf1SampleGap; ++i) put16(words, 0);
  }

  Level presets, instruments;
  std::vector<uint8_t> phdr, inst, shdr;
  for (const Sf1Preset& p : bank.presets) {
    name20(phdr, p.name);
    put16(phdr, p.program);
    put16(phdr, p.bank);
    // The index of this preset's first bag.
    put16(phdr, presets.bag_count);
    for (int i = 0; i < 3; ++i) put32(phdr, 0);
    for (const Sf1Zone& z : p.zones) presets.zone(z);
  }
  // The closing EOP record carries the total bag count, so the last preset's bag count follows by
  // difference.
  name20(phdr, "EOP");
  put16(phdr, 0);
  put16(phdr, 0);
  put16(phdr, presets.bag_count);
  for (int i = 0; i < 3; ++i) put32(phdr, 0);
  presets.finish();
  for (const Sf1Instrument& i : bank.instruments) {
    name20(inst, i.name);
    put16(inst, instruments.bag_count);
    for (const Sf1Zone& z : i.zones) instruments.zone(z);
  }
  name20(inst, "EOI");
  // As with EOP, the EOI record carries the total instrument bag count.
  put16(inst, instruments.bag_count);
  instruments.finish();
  for (const Sf1SamplePlace& p : sf1_sample_places(bank)) {
    put32(shdr, p.start);
    put32(shdr, p.end);
    put32(shdr, p.loop_start);
    put32(shdr, p.loop_end);
  }

  std::vector<uint8_t> body = {'s', 'f', 'b', 'k'};
  // The modulator chunks are always empty.
  for (const auto& part : {list("INFO", info), list("sdta", {chunk("snam", names), chunk("smpl", words)}),
                           list("pdta", {chunk("phdr", phdr), chunk("pbag", presets.bags), chunk("pmod", {}),
                                         chunk("pgen", presets.generators), chunk("inst", inst),
                                         chunk("ibag", instruments.bags), chunk("imod", {}),
                                         chunk("igen", instruments.generators), chunk("shdr", shdr)})})
    body.insert(body.end(), part.begin(), part.end());
  return chunk("RIFF", body);
}

}  // namespace tools
