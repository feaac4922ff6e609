// Fuzz target of hiscores.dat: whatever the file holds loads as a table of ten
// entries with names of at most 29 characters, and that table survives its own
// save and reload unchanged.
#include <cstring>
#include <filesystem>
#include <string>

#include "fight/high_scores.h"
#include "platform/tests/fuzz_target.h"
#include "tools/kelvar/kelvar_data.h"

namespace kelvar::fuzz {
namespace {

std::string one_input(const uint8_t* data, size_t size) {
  static pc::fuzz::DiskWorld disk("kelvar");
  disk.power_on();
  // What the last input's saves left, in whatever case DOS gave the names.
  for (const auto& e : std::filesystem::directory_iterator(disk.folder())) disk.remove(e.path().filename().string());
  disk.put("hiscores.dat", data, size);
  std::string problem;
  std::string failure = pc::fuzz::run_loader([&problem] {
    load_high_scores();
    HighScoreEntry loaded[kHighScores + 1];
    for (int i = 1; i <= kHighScores; ++i) {
      const HighScoreEntry& e = high_score_table[i];
      if (std::memchr(e.name, 0, sizeof e.name) == nullptr) problem = "a name without its end";
      else if (std::strchr(e.name, '\n')) problem = "a name keeps its line break";
    }
    std::memcpy(loaded, high_score_table, sizeof loaded);
    if (!save_high_scores()) problem = "the table could not be saved";
    load_high_scores();
    for (int i = 1; i <= kHighScores && problem.empty(); ++i)
      if (std::strcmp(loaded[i].name, high_score_table[i].name) || loaded[i].score != high_score_table[i].score)
        problem = "entry " + std::to_string(i) + " changed over a save and reload";
  });
  return failure.empty() ? problem : failure;
}

std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<pc::fuzz::Bytes> out;
  for (const auto& [name, bytes] : kelvar_data::all_files())
    if (name == "hiscores.dat") out.push_back(bytes);
  std::string odd = "A NAME OF EXACTLY TWENTY-NINE.\n-12\nSHORT\n+7x\n\x1a tail\n";
  out.emplace_back(odd.begin(), odd.end());
  return out;
}

}  // namespace
extern const pc::fuzz::Target kHighScoresTarget = {"kelvar_high_scores", one_input, seeds, 200};
}  // namespace kelvar::fuzz

PC_FUZZER_ENTRY(kelvar::fuzz::kHighScoresTarget)
