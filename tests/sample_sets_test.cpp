// The generated sample sets as a user meets them once installed.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "tools/install/install_data.h"

namespace {

// Every file an installed text names (a DOS name in capitals, such as
// SETUP.LID) is one its set installs: a read-me that sends the user to a
// program the set lacks leaves them stuck.
TEST(SampleSets, TheInstalledTextsNameOnlyFilesTheirSetInstalls) {
  const std::vector<tools::InstallFile> tree = tools::install_game_tree();
  const std::regex dos_name(R"(\b[A-Z0-9_~!-]{1,8}\.[A-Z0-9]{1,3}\b)");
  for (bool minimal : {true, false}) {
    SCOPED_TRACE(minimal ? "MINIMAL.VNT" : "FULL.VNT");
    const std::vector<tools::VntEntry> set = tools::install_set_entries(tree, minimal);
    std::set<std::string> installed;
    for (const tools::VntEntry& e : set) installed.insert(e.name);
    int texts = 0;
    for (const tools::VntEntry& e : set) {
      if (!e.name.ends_with(".TXT")) continue;
      ++texts;
      const std::string text(e.data.begin(), e.data.end());
      for (std::sregex_iterator m(text.begin(), text.end(), dos_name), end; m != end; ++m)
        EXPECT_TRUE(installed.count(m->str())) << e.name << " names " << m->str() << ", which the set does not install";
    }
    EXPECT_GT(texts, 0) << "no read-me in the set";
  }
}

}  // namespace
