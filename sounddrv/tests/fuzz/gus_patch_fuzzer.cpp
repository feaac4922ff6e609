// Fuzz target of the UltraSound's GF1 patch loader. make test replays its
// seeds (ultrasound_fuzz_test.cpp).
#include "platform/tests/fuzz_target.h"
#include "sounddrv/tests/fuzz/ultrasound_fuzz.h"

namespace ultrasound_fuzz {
namespace {
std::string one_input(const uint8_t* data, size_t size) {
  static World world;
  return patch_one_input(world, data, size);
}
}  // namespace
extern const pc::fuzz::Target kGusPatchTarget = {"gus_patch", one_input, patch_seeds, 40};
}  // namespace ultrasound_fuzz

PC_FUZZER_ENTRY(ultrasound_fuzz::kGusPatchTarget)
