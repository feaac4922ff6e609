// SoundFont 1.0 banks of our own (the AWE32's .SBK form): a RIFF "sfbk" file
// with an INFO list (ifil 1.0, irom, INAM), the sample list (snam with the
// sample names, smpl with 16-bit samples) and the preset list (phdr, pbag,
// pmod, pgen, inst, ibag, imod, igen, shdr with 16-byte sample headers).
// Every sample in smpl has at least 46 zero words before and after it, as the
// synthesiser starts a voice 46 words early; the first one starts at word 0.
// Host-side; setup's sample bank and the sound library's tests use it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// A generator in file units (times in milliseconds, levels in decibels).
struct Sf1Generator {
  uint16_t generator;
  int16_t amount;
};
// A zone: its generators in order; an instrument zone ends with 53 (the
// sample), a preset zone with 41 (the instrument).
using Sf1Zone = std::vector<Sf1Generator>;

struct Sf1Sample {
  std::string name;
  std::vector<int16_t> data;  // in the file's smpl chunk
  // Within `data`; the loop end is the loop's last word.
  uint32_t loop_start = 0, loop_end = 0;
  // A sample of the card's ROM instead: its word addresses, nothing in smpl.
  bool rom = false;
  uint32_t rom_start = 0, rom_end = 0, rom_loop_start = 0, rom_loop_end = 0;
};

struct Sf1Instrument {
  std::string name;
  std::vector<Sf1Zone> zones;
};

struct Sf1Preset {
  std::string name;
  uint16_t program = 0, bank = 0;
  std::vector<Sf1Zone> zones;
};

struct Sf1Bank {
  std::string name = "bank";
  uint16_t major = 1, minor = 0;  // ifil
  std::string rom_name;           // irom: four characters, or none
  bool empty_rom_chunk = false;   // an irom chunk with nothing in it
  std::vector<Sf1Sample> samples;  // ROM samples first
  std::vector<Sf1Instrument> instruments;
  std::vector<Sf1Preset> presets;
};

constexpr uint32_t kSf1SampleGap = 48;  // zero words between samples in smpl

std::vector<uint8_t> sf1_file(const Sf1Bank& bank);
// Where each sample lies in smpl (words): start, end (the word after it), loop start, loop end.
struct Sf1SamplePlace {
  uint32_t start, end, loop_start, loop_end;
};
std::vector<Sf1SamplePlace> sf1_sample_places(const Sf1Bank& bank);

}  // namespace tools
