// A fuzz target of one loader of outside bytes. The same entry runs under
// libFuzzer (make fuzz: bin/<name>_fuzzer, built with clang) and, in make
// test, over the target's seeds and deterministic mutations of them.
//
//   const pc::fuzz::Target kBoards = {"ztxb_boards", boards_one_input, boards_seeds};
//   PC_FUZZER_ENTRY(kBoards)
//   TEST(BoardsFuzz, SeedsAndMutationsRunCleanly) { EXPECT_EQ(pc::fuzz::replay(kBoards), ""); }
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pc::fuzz {

using Bytes = std::vector<uint8_t>;

struct Target {
  const char* name;
  // One input: "" when it ended in a result or a clean refusal, else what went wrong.
  std::string (*one_input)(const uint8_t* data, size_t size);
  std::vector<Bytes> (*seeds)();
  uint32_t mutations_per_seed = 100;  // in make test
};

// The `k`th deterministic mutation of a seed: flipped bits, changed bytes,
// cut or grown tails, copied runs, little-endian words set to edge values.
Bytes mutate(const Bytes& seed, uint32_t k);

// An input whose first byte picks what the rest is (which file, which loader).
Bytes tagged(uint8_t first, const std::vector<uint8_t>& rest);

// Every seed and its mutations through the target: "" or the first problem,
// naming the seed and the mutation.
std::string replay(const Target& t);

// The libFuzzer side (fuzzer binaries only): runs `t` on each input and
// aborts on a problem; with FUZZ_SEEDS_OUT=DIR set, writes the seeds there
// and ends.
int fuzzer_one_input(const Target& t, const uint8_t* data, size_t size);
void fuzzer_initialize(const Target& t);

// A headless PC whose drive C: (the current directory) is a folder of its own,
// for targets whose loader reads files through DOS.
class DiskWorld {
 public:
  // `sound`: the --sound setting of the PC (its default when null).
  explicit DiskWorld(const char* program, const char* sound = nullptr);
  ~DiskWorld();
  DiskWorld(const DiskWorld&) = delete;
  DiskWorld& operator=(const DiskWorld&) = delete;
  // A fresh power-on (each input starts on one, so what a refused input left in
  // the PC's memory cannot steer the next); drive C: keeps its files.
  void power_on();
  // After a power-on of the caller's own: no host output, and a time limit.
  static void settle();
  // `name` is matched as DOS matches it, without regard to case: a put
  // replaces the file whatever case a program last wrote it in. Files the
  // caller writes into folder() itself are not its business: create folders
  // there, put files through here.
  void put(const std::string& name, const uint8_t* data, size_t size);
  void put(const std::string& name, const Bytes& bytes) { put(name, bytes.data(), bytes.size()); }
  void remove(const std::string& name);
  const std::string& folder() const { return folder_; }
  // From the next power-on, DOS keeps the host entries it looks up on drive
  // C: until it changes a disk: whoever else changes the folder while the PC
  // is on (put, remove) tells it through pc::dos_note_disk_change().
  void keep_lookups() { keep_lookups_ = true; }
  // A change the caller made in folder() itself while the PC is on.
  void note_change();

 private:
  // What the puts left, by name in lower case, while DOS has made no call
  // that can change a disk since (changes_seen_): a put of the same bytes
  // finds them there, and one of other bytes writes over the one host file
  // DOS takes for the name. Most inputs change one file of many.
  struct Known {
    std::string host;
    Bytes bytes;
  };
  std::map<std::string, Known> known_;
  uint64_t changes_seen_ = 0;
  void forget_unless_unchanged();

  std::string program_, folder_;
  const char* sound_;
  bool keep_lookups_ = false;
};

// Runs a loader. Its program ending (exit, DOS terminate) is a clean refusal;
// a platform failure (a touch past the top of memory, a call to no code) is a
// problem: "" or what went wrong.
template <class F>
std::string run_loader(F&& load);
std::string platform_failure(int code, const std::string& message);

}  // namespace pc::fuzz

#include "platform/machine/cpu.h"

template <class F>
std::string pc::fuzz::run_loader(F&& load) {
  try {
    load();
  } catch (const pc::Stop& s) {
    return platform_failure(s.code, s.message);
  }
  return "";
}

#ifdef PC_FUZZER
// AddressSanitizer holds back 256 MB of freed memory by default before it is
// used again, so that a late use after free is still caught; a long fuzz run
// then grows by that much. An input frees far less than the 32 MB kept here
// (one power-on of the PC about 40 KB), so a pointer kept from an earlier
// input is still caught. ASAN_OPTIONS still overrides it.
#define PC_FUZZER_ENTRY(target)                                                                \
  extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }         \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                                         \
    pc::fuzz::fuzzer_initialize(target);                                                       \
    return 0;                                                                                  \
  }                                                                                            \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                    \
    return pc::fuzz::fuzzer_one_input(target, data, size);                                     \
  }
#else
#define PC_FUZZER_ENTRY(target)
#endif
