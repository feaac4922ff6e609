// Fuzz target of the LZH decoder and the install-set reader.
#include "install/tests/fuzz/archive_fuzz.h"
#include "install/tests/fuzz/archive_fuzz_seeds.h"
#include "platform/tests/fuzz_target.h"

namespace install_fuzz {
namespace {
std::string one_input(const uint8_t* data, size_t size) {
  static ReaderWorld world;
  return fuzz_one_input(&world, data, size);
}
}  // namespace
extern const pc::fuzz::Target kArchiveTarget = {"install_sets", one_input, seed_corpus, 150};
}  // namespace install_fuzz

PC_FUZZER_ENTRY(install_fuzz::kArchiveTarget)
