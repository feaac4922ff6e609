// The seed corpus of ztxb's reader fuzzing: every file of the sample data
// that those readers take, behind its two leading bytes.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/ztxb/ztxb_data.h"
#include "tools/ztxb/ztxb_media.h"

namespace ztxb_fuzz {

// Each seed is the mode byte and the number byte that fuzz_one_input reads (data[0] % 7 and
// data[1]), then one sample file; the calls below give 13 seeds, the count the unit test checks.
inline std::vector<std::vector<uint8_t>> seed_corpus() {
  std::vector<std::vector<uint8_t>> seeds;
  auto add = [&seeds](uint8_t mode, uint8_t number, const std::vector<uint8_t>& file) {
    std::vector<uint8_t> v = {mode, number};
    v.insert(v.end(), file.begin(), file.end());
    seeds.push_back(v);
  };
  add(0, 0, ztxb_data::title_dat());
  for (const ztxb_data::Score& s : {ztxb_data::title_score(), ztxb_data::fanfare_score(), ztxb_data::calm_score()}) {
    add(1, 0, ztxb_data::midi_file(s));
    add(2, 0, ztxb_data::instrument_block(s));
  }
  add(3, 1, ztxb_data::small_misc_dat(2, 16, 16));
  add(3, 2, ztxb_data::small_misc_dat(3, 16, 16));
  std::vector<uint8_t> intro = ztxb_data::small_misc_dat(1, 640, 400);
  add(4, 0, intro);
  // A copy of the intro container cut to its first 60000 bytes, so the intro reader also starts
  // from a short file.
  add(4, 0, std::vector<uint8_t>(intro.begin(), intro.begin() + 60000));
  std::vector<uint8_t> demo = ztxb_data::demo_record();
  // Only the low 16 bits of the record's size go into the little-endian size word, followed by two
  // zero bytes and then the record.
  std::vector<uint8_t> entry = {uint8_t(demo.size()), uint8_t(demo.size() >> 8), 0, 0};
  entry.insert(entry.end(), demo.begin(), demo.end());
  add(5, 0, entry);
  add(6, 0, ztxb_data::sounds_dat());
  return seeds;
}

}  // namespace ztxb_fuzz
