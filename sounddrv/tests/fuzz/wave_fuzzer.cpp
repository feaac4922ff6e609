// Fuzz target of the WAV loader. make test replays its seeds with the
// loader's own mutations (wave_fuzz_test.cpp).
#include "platform/tests/fuzz_target.h"
#include "sounddrv/tests/fuzz/wave_fuzz.h"

namespace wave_fuzz {
namespace {
std::string one_input(const uint8_t* data, size_t size) {
  static World world;
  return fuzz_one_input(world, data, size);
}
}  // namespace
extern const pc::fuzz::Target kWaveTarget = {"wave", one_input, seed_corpus};
}  // namespace wave_fuzz

PC_FUZZER_ENTRY(wave_fuzz::kWaveTarget)
