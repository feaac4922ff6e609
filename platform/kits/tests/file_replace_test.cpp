// Crash-safe replacement of a file: what it leaves after a clean run, a failed
// one, and a power cut before each of its disk calls.
#include "platform/kits/file_replace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/boot.h"
#include "platform/machine/cpu.h"
#include "platform/services/dos.h"

namespace {

namespace fs = std::filesystem;

class FileReplace : public ::testing::Test {
 protected:
  std::string root;

  void SetUp() override {
    char t[] = "/tmp/file_replace_test_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    root = t;
    power_on(0);
  }

  void TearDown() override {
    pc::power_off();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void power_on(int64_t cut_at) {
    pc::Config cfg;
    cfg.headless = true;
    cfg.drives['C'].host_dir = root;
    cfg.cwd = "C:\\";
    cfg.power_cut_at = cut_at;
    pc::boot(cfg);
    pc::dos_set_host_stdout(false);
  }

  void put(const std::string& name, const std::string& data) { std::ofstream(root + "/" + name, std::ios::binary) << data; }
  std::string get(const std::string& name) {
    std::ifstream in(root + "/" + name, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "<missing>";
  }
  std::set<std::string> files() {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(root)) out.insert(e.path().filename().string());
    return out;
  }
};

TEST(FileReplaceNames, TheExtensionsFirstLetterMarksTheCopies) {
  struct Case {
    const char* name;
    const char* fresh;
    const char* old;
  } cases[] = {
      {"param.cfg", "param.$fg", "param.~fg"},
      {"CONFIG.DAT", "CONFIG.$AT", "CONFIG.~AT"},
      {"CDROM", "CDROM.$", "CDROM.~"},
      {"C:\\VORLAN.CD\\SAVE\\VORLAN01.GAM", "C:\\VORLAN.CD\\SAVE\\VORLAN01.$AM", "C:\\VORLAN.CD\\SAVE\\VORLAN01.~AM"},
      {"C:\\VORLAN.CD\\HISCORES", "C:\\VORLAN.CD\\HISCORES.$", "C:\\VORLAN.CD\\HISCORES.~"},
      {"A.", "A.$", "A.~"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::fresh_copy_name(c.name), c.fresh) << c.name;
    EXPECT_EQ(pc::old_copy_name(c.name), c.old) << c.name;
  }
}

TEST_F(FileReplace, ANewFileIsWrittenAndAnOldOneReplacedLeavingNothingElse) {
  ASSERT_TRUE(pc::replace_file("CONFIG.DAT", "wb", "first", 5));
  EXPECT_EQ(get("CONFIG.DAT"), "first");
  ASSERT_TRUE(pc::replace_file("config.dat", "wb", "second\n", 7));
  EXPECT_EQ(get("CONFIG.DAT"), "second\n");
  ASSERT_TRUE(pc::replace_file("notes.txt", "w", "a\nb\n", 4));  // text mode frames lines as DOS does
  EXPECT_EQ(get("NOTES.TXT"), "a\r\nb\r\n");
  int parts = 0;
  ASSERT_TRUE(pc::replace_file_with("LOG.DAT", "wb", [&](crt::FILE* f) {
    for (const char* part : {"one ", "two ", "three"}) parts += crt::fputs(part, f) >= 0;
    return true;
  }));
  EXPECT_EQ(parts, 3);
  EXPECT_EQ(get("LOG.DAT"), "one two three");
  EXPECT_EQ(files(), (std::set<std::string>{"CONFIG.DAT", "NOTES.TXT", "LOG.DAT"}));
}

TEST_F(FileReplace, AFailedWriteOrAReadOnlyFileKeepsTheOldContent) {
  put("CONFIG.DAT", "old");
  EXPECT_FALSE(pc::replace_file_with("CONFIG.DAT", "wb", [](crt::FILE* f) {
    crt::fputs("half", f);
    return false;
  }));
  EXPECT_EQ(get("CONFIG.DAT"), "old");
  chmod((root + "/CONFIG.DAT").c_str(), 0444);
  EXPECT_FALSE(pc::replace_file("CONFIG.DAT", "wb", "new", 3));
  EXPECT_EQ(get("CONFIG.DAT"), "old");
  EXPECT_EQ(files(), std::set<std::string>{"CONFIG.DAT"});
}

// Every state a kill can leave, and what the next start makes of it.
TEST_F(FileReplace, RecoveryKeepsTheFileOrTheCommittedFreshCopyOrPutsTheOldBack) {
  struct Case {
    const char* file;  // nullptr: not there
    const char* fresh;
    const char* old;
    const char* after;
  } cases[] = {
      {"cur", nullptr, nullptr, "cur"},
      {"cur", "part", nullptr, "cur"},       // killed while writing the fresh copy
      {"cur", nullptr, "prev", "cur"},       // killed before the old copy was deleted
      {"cur", "new", "prev", "cur"},
      {nullptr, "new", "prev", "new"},       // killed between the two renames
      {nullptr, nullptr, "prev", "prev"},    // a rename back that never finished
      {nullptr, "part", nullptr, "<missing>"},  // a first save cut short: nothing whole to take
      {nullptr, nullptr, nullptr, "<missing>"},
  };
  for (const Case& c : cases) {
    for (const std::string& f : files()) fs::remove(root + "/" + f);
    if (c.file) put("PARAM.CFG", c.file);
    if (c.fresh) put("PARAM.$FG", c.fresh);
    if (c.old) put("PARAM.~FG", c.old);
    pc::recover_file("param.cfg");
    std::string seen = std::string(c.file ? c.file : "-") + "/" + (c.fresh ? c.fresh : "-") + "/" + (c.old ? c.old : "-");
    EXPECT_EQ(get("PARAM.CFG"), c.after) << seen;
    std::set<std::string> left = files();
    left.erase("PARAM.CFG");
    EXPECT_TRUE(left.empty()) << seen;
  }
}

// The power fails before each disk call of a replacement in turn; after the
// restart and its recovery the old or the new content is in force, whole.
TEST_F(FileReplace, APowerCutAtEveryCallLeavesTheOldOrTheNewContent) {
  const std::string old_content(3000, 'o'), new_content(5000, 'n');
  std::set<std::string> outcomes;
  int cut = 1;
  for (;; ++cut) {
    ASSERT_LT(cut, 100);
    pc::power_off();
    for (const std::string& f : files()) fs::remove(root + "/" + f);
    put("SAVE1.ZTX", old_content);
    power_on(cut);
    bool finished = false;
    try {
      ASSERT_TRUE(pc::replace_file("SAVE1.ZTX", "wb", new_content.data(), new_content.size()));
      finished = true;
    } catch (const pc::Stop& s) {
      EXPECT_EQ(s.code, pc::exit_code::kPowerCut);
    }
    pc::power_off();
    power_on(0);
    pc::recover_file("SAVE1.ZTX");
    std::string now = get("SAVE1.ZTX");
    EXPECT_TRUE(now == old_content || now == new_content) << "cut " << cut << ": " << now.size() << " bytes";
    outcomes.insert(now == new_content ? "new" : "old");
    EXPECT_EQ(files(), std::set<std::string>{"SAVE1.ZTX"}) << "cut " << cut;
    if (finished) break;
  }
  EXPECT_GT(cut, 5);
  EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
}

// The test setting itself: what was written and never committed is lost at
// the cut, what was committed stays.
TEST_F(FileReplace, APowerCutEmptiesFilesWrittenSinceTheirLastCommit) {
  pc::power_off();
  power_on(6);  // create, write, commit, create, write, close: the cut comes before the close
  try {
    crt::FILE* a = crt::fopen("KEPT.DAT", "wb");
    crt::fputs("committed", a);
    crt::fflush(a);
    crt::_commit(crt::fileno(a));
    crt::FILE* b = crt::fopen("LOST.DAT", "wb");
    crt::fputs("written", b);
    crt::fflush(b);
    EXPECT_EQ(get("LOST.DAT"), "written");
    crt::fclose(b);
    FAIL() << "no power cut";
  } catch (const pc::Stop& s) {
    EXPECT_EQ(s.code, pc::exit_code::kPowerCut);
    EXPECT_NE(s.message.find("power cut"), std::string::npos);
  }
  EXPECT_EQ(get("KEPT.DAT"), "committed");
  EXPECT_EQ(get("LOST.DAT"), "");
}

}  // namespace
