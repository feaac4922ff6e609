// Fuzz target of the RNC unpacker.
#include "flight/core/tests/fuzz/rnc_fuzz.h"
#include "platform/tests/fuzz_target.h"

namespace flight::rnc_fuzz {
namespace {
std::string one_input(const uint8_t* data, size_t size) { return fuzz_one_input(data, size); }
}  // namespace
extern const pc::fuzz::Target kRncTarget = {"rnc", one_input, seed_corpus, 300};
}  // namespace flight::rnc_fuzz

PC_FUZZER_ENTRY(flight::rnc_fuzz::kRncTarget)
