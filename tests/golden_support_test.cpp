// The golden helpers under UPDATE_GOLDEN=1, as a parallel ctest run uses them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/program_runner.h"

namespace {
namespace fs = std::filesystem;
using testing_support::TempDir;

// Many tests adding their digests to one list at the same moment: every
// line must survive, none dropped by a writer that read the list before
// another wrote it.
TEST(GoldenLists, UpdatesMadeAtOnceByManyTestsAllStayListed) {
  TempDir dir;
  const fs::path list = dir / "frames.txt";
  { std::ofstream(list) << "kept 0123\n"; }
  ::setenv("UPDATE_GOLDEN", "1", 1);
  constexpr int kWriters = 12, kEach = 40;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([w, &list] {
      for (int i = 0; i < kEach; ++i)
        testing_support::expect_golden_listed(list.string(), "w" + std::to_string(w) + "_" + std::to_string(i),
                                              std::to_string(w * 1000 + i));
    });
  for (auto& t : writers) t.join();
  ::unsetenv("UPDATE_GOLDEN");

  std::ifstream in(list);
  std::set<std::string> names;
  std::string n, d;
  while (in >> n >> d) names.insert(n);
  EXPECT_EQ(names.size(), size_t(kWriters * kEach + 1));
  EXPECT_TRUE(names.count("kept"));
  testing_support::expect_golden_listed(list.string(), "w7_39", "7039");
}

}  // namespace
