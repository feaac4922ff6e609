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

// --- several files as one unit ----------------------------------------------------------------

struct Unit {
  std::string game, names;
};

bool replace_unit(const char* game_file, const Unit& u) {
  auto put_bytes = [](crt::FILE* f, void* c) {
    auto* s = static_cast<const std::string*>(c);
    return crt::fwrite(s->data(), 1, s->size(), f) == s->size();
  };
  pc::FileContent files[] = {{"NAMES.DAT", "wb", put_bytes, const_cast<std::string*>(&u.names)},
                             {game_file, "wb", put_bytes, const_cast<std::string*>(&u.game)}};
  return pc::replace_files(files, 2);
}

const char* const kUnitFiles[] = {"NAMES.DAT", "SAVE1.DAT", "SAVE2.DAT"};
void recover_units() { pc::recover_files(kUnitFiles, 3); }

TEST_F(FileReplace, TwoFilesAreReplacedTogetherLeavingNothingElse) {
  ASSERT_TRUE(replace_unit("SAVE1.DAT", {"game one", "one"}));
  ASSERT_TRUE(replace_unit("SAVE2.DAT", {"game two", "one two"}));
  ASSERT_TRUE(replace_unit("save1.dat", {"game three", "three two"}));
  EXPECT_EQ(get("SAVE1.DAT"), "game three");
  EXPECT_EQ(get("SAVE2.DAT"), "game two");
  EXPECT_EQ(get("NAMES.DAT"), "three two");
  EXPECT_EQ(files(), (std::set<std::string>{"NAMES.DAT", "SAVE1.DAT", "SAVE2.DAT"}));
  EXPECT_EQ(pc::commit_record_name("MOVIE\\GAM10000.DAT"), "MOVIE\\GAM10000.!AT");
}

TEST_F(FileReplace, AUnitThatCannotBeWrittenWholeLeavesEveryFileAsItWas) {
  put("NAMES.DAT", "old names");
  put("SAVE1.DAT", "old game");
  auto half = [](crt::FILE* f, void*) {
    crt::fputs("half", f);
    return false;
  };
  auto good = [](crt::FILE* f, void*) { return crt::fputs("new", f) >= 0; };
  pc::FileContent second_fails[] = {{"NAMES.DAT", "wb", good, nullptr}, {"SAVE1.DAT", "wb", half, nullptr}};
  EXPECT_FALSE(pc::replace_files(second_fails, 2));
  pc::FileContent first_fails[] = {{"NAMES.DAT", "wb", half, nullptr}, {"SAVE1.DAT", "wb", good, nullptr}};
  EXPECT_FALSE(pc::replace_files(first_fails, 2));
  chmod((root + "/SAVE1.DAT").c_str(), 0444);
  pc::FileContent read_only[] = {{"NAMES.DAT", "wb", good, nullptr}, {"SAVE1.DAT", "wb", good, nullptr}};
  EXPECT_FALSE(pc::replace_files(read_only, 2));
  EXPECT_EQ(get("NAMES.DAT"), "old names");
  EXPECT_EQ(get("SAVE1.DAT"), "old game");
  EXPECT_EQ(files(), (std::set<std::string>{"NAMES.DAT", "SAVE1.DAT"}));
}

// Every state a cut can leave a unit in, and what the next start makes of it:
// a whole record finishes the unit, anything less puts it back.
TEST_F(FileReplace, UnitRecoveryFinishesACommittedUnitAndUndoesAnyOther) {
  const std::string whole = "NAMES.DAT\nSAVE2.DAT\n*\n";
  struct Case {
    const char* why;
    const char *names, *fresh_names, *game, *fresh_game, *record;
    const char *names_after, *game_after;
  } cases[] = {
      {"cut while writing the fresh copies", "old", "new", "old", "ne", nullptr, "old", "old"},
      {"cut while writing the record", "old", "new", "old", "new", "NAMES.DAT\nSAV", "old", "old"},
      {"an empty record", "old", "new", "old", "new", "", "old", "old"},
      {"committed, nothing moved", "old", "new", "old", "new", whole.c_str(), "new", "new"},
      {"committed, an old file deleted", nullptr, "new", "old", "new", whole.c_str(), "new", "new"},
      {"committed, one file moved", "new", nullptr, nullptr, "new", whole.c_str(), "new", "new"},
      {"committed, both moved", "new", nullptr, "new", nullptr, whole.c_str(), "new", "new"},
      {"a first save cut short", nullptr, "new", nullptr, "new", "NAMES", "<missing>", "<missing>"},
      {"a first save committed", nullptr, "new", nullptr, "new", whole.c_str(), "new", "new"},
  };
  for (const Case& c : cases) {
    for (const std::string& f : files()) fs::remove(root + "/" + f);
    if (c.names) put("NAMES.DAT", c.names);
    if (c.fresh_names) put("NAMES.$AT", c.fresh_names);
    if (c.game) put("SAVE2.DAT", c.game);
    if (c.fresh_game) put("SAVE2.$AT", c.fresh_game);
    if (c.record) put("NAMES.!AT", c.record);
    put("SAVE1.DAT", "other");
    recover_units();
    EXPECT_EQ(get("NAMES.DAT"), c.names_after) << c.why;
    EXPECT_EQ(get("SAVE2.DAT"), c.game_after) << c.why;
    EXPECT_EQ(get("SAVE1.DAT"), "other") << c.why;
    std::set<std::string> left = files();
    for (const char* f : {"NAMES.DAT", "SAVE1.DAT", "SAVE2.DAT"}) left.erase(f);
    EXPECT_TRUE(left.empty()) << c.why << ": " << *left.begin();
  }
  // A whole record of a unit with a file this recovery does not know is left
  // to the recovery that does, with the unit's fresh copies.
  for (const std::string& f : files()) fs::remove(root + "/" + f);
  put("NAMES.!AT", "NAMES.DAT\nSAVE9.DAT\n*\n");
  put("NAMES.$AT", "new");
  put("NAMES.DAT", "old");
  recover_units();
  EXPECT_EQ(files(), (std::set<std::string>{"NAMES.!AT", "NAMES.$AT", "NAMES.DAT"}));
}

// The power fails before each disk call of a unit's replacement in turn;
// after the restart and its recovery both files are old or both are new,
// also when the program settles one file of the unit on its own first.
TEST_F(FileReplace, APowerCutAtEveryCallOfAUnitLeavesBothOldOrBothNew) {
  for (bool one_file_first : {false, true}) {
    SCOPED_TRACE(one_file_first ? "one file recovered first" : "the unit recovered");
    const Unit old_unit{std::string(3000, 'g'), "old names"}, new_unit{std::string(5000, 'G'), "new names"};
    std::set<std::string> outcomes;
    int cut = 1;
    for (;; ++cut) {
      ASSERT_LT(cut, 100);
      pc::power_off();
      for (const std::string& f : files()) fs::remove(root + "/" + f);
      put("SAVE2.DAT", old_unit.game);
      put("NAMES.DAT", old_unit.names);
      power_on(cut);
      bool finished = false;
      try {
        ASSERT_TRUE(replace_unit("SAVE2.DAT", new_unit));
        finished = true;
      } catch (const pc::Stop& s) {
        EXPECT_EQ(s.code, pc::exit_code::kPowerCut);
      }
      pc::power_off();
      power_on(0);
      if (one_file_first) pc::recover_file("SAVE2.DAT");
      recover_units();
      Unit now{get("SAVE2.DAT"), get("NAMES.DAT")};
      bool is_old = now.game == old_unit.game && now.names == old_unit.names;
      bool is_new = now.game == new_unit.game && now.names == new_unit.names;
      EXPECT_TRUE(is_old || is_new) << "cut " << cut << ": " << now.game.size() << " bytes, names " << now.names;
      outcomes.insert(is_new ? "new" : "old");
      EXPECT_EQ(files(), (std::set<std::string>{"NAMES.DAT", "SAVE2.DAT"})) << "cut " << cut;
      if (finished) break;
    }
    EXPECT_GT(cut, 10);
    EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
  }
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
