// Fuzz target of ztxb's readers of TITLE.DAT, MISC.DAT's songs, bank, level
// and intro pictures, MIDI songs, instrument blocks and SOUNDS.DAT. make test replays its
// seeds with ztxb's own variations (loaders_fuzz_test.cpp).
#include "platform/tests/fuzz_target.h"
#include "puzzle/tests/fuzz/loaders_fuzz.h"
#include "puzzle/tests/fuzz/loaders_fuzz_seeds.h"

namespace ztxb_fuzz {
namespace {
std::string one_input(const uint8_t* data, size_t size) {
  static LoaderWorld world;
  return fuzz_one_input(&world, data, size);
}
}  // namespace
extern const pc::fuzz::Target kLoadersTarget = {"ztxb_loaders", one_input, seed_corpus};
}  // namespace ztxb_fuzz

PC_FUZZER_ENTRY(ztxb_fuzz::kLoadersTarget)
