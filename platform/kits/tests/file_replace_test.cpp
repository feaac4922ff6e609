// Crash-safe replacement of a file: what it leaves after a clean run, a failed
// one, and a power cut before each of its disk calls.
#include "platform/kits/file_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/machine/config.h"
#include "platform/machine/cpu.h"
#include "platform/services/dos.h"
#include "platform/services/tests/non_file_kinds.h"

namespace {

namespace fs = std::filesystem;

// A saved game and the names file that lists it, replaced as one unit.
struct Unit {
  std::string game, names;
  bool operator==(const Unit&) const = default;
};

bool put_string(crt::FILE* f, void* c) {
  auto* s = static_cast<const std::string*>(c);
  return crt::fwrite(s->data(), 1, s->size(), f) == s->size();
}

pc::FileContent content(const char* name, const std::string& data) {
  return {name, "wb", put_string, const_cast<std::string*>(&data)};
}

bool replace_unit(const char* game_file, const Unit& u) {
  pc::FileContent files[] = {content("NAMES.DAT", u.names), content(game_file, u.game)};
  return pc::replace_files(files, 2);
}

// What a link out of the drive leads to: the user's own file elsewhere.
constexpr char kUsersOwn[] = "the user's own file";

// What may stand in a file's place and holds no content of it: a folder, a
// host entry that is no file (whose open would wait, for a named pipe), or a
// link out of the drive, which DOS does not show and whose name no file may
// take.
struct Blocker {
  const char* why;
  bool folder;
  pc::testing::NonFile kind;
  const char* shown;  // as contents() shows it (a link: what it leads to)
  bool link_out = false;
};
const Blocker kBlockers[] = {
    {"a folder", true, pc::testing::NonFile::kPipe, "<folder>"},
    {"a named pipe", false, pc::testing::NonFile::kPipe, "<pipe>"},
    {"a socket", false, pc::testing::NonFile::kSocket, "<socket>"},
    {"a device node", false, pc::testing::NonFile::kDevice, "<device>"},
    {"a link out of the drive", false, pc::testing::NonFile::kPipe, kUsersOwn, true},
};

class FileReplace : public ::testing::Test {
 protected:
  std::string root;
  std::string outside;  // a folder beside the drive

  void SetUp() override {
    char t[] = "/tmp/file_replace_test_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    root = t;
    char o[] = "/tmp/file_replace_outside_XXXXXX";
    ASSERT_NE(mkdtemp(o), nullptr);
    outside = o;
    power_on(0);
  }

  void TearDown() override {
    pc::power_off();
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::remove_all(outside, ec);
  }

  void power_on(int64_t cut_at, const char* cwd = "C:\\") {
    pc::Config cfg;
    cfg.headless = true;
    cfg.drives['C'].host_dir = root;
    cfg.cwd = cwd;
    cfg.power_cut_at = cut_at;
    pc::boot(cfg);
    pc::dos_set_host_stdout(false);
  }

  void put(const std::string& name, const std::string& data) {
    fs::create_directories(fs::path(root + "/" + name).parent_path());
    std::ofstream(root + "/" + name, std::ios::binary) << data;
  }
  std::string get(const std::string& name) {
    std::ifstream in(root + "/" + name, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "<missing>";
  }
  std::set<std::string> files(const std::string& folder = "") {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(root + "/" + folder)) out.insert(e.path().filename().string());
    return out;
  }
  // Every file of the folder with its content; anything else as what it is
  // ("<folder>", "<pipe>", ...), never opened.
  std::map<std::string, std::string> contents(const std::string& folder = "") {
    std::map<std::string, std::string> out;
    for (const std::string& f : files(folder)) {
      std::string path = folder.empty() ? f : folder + "/" + f;
      struct stat st;
      const std::string host = root + "/" + path;
      if (stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out[f] = get(path);  // through a link too
      else out[f] = fs::is_directory(host) ? "<folder>" : pc::testing::entry_kind(host);
    }
    return out;
  }
  void put_all(const std::map<std::string, std::string>& c) {
    for (const auto& [name, data] : c) put(name, data);
  }
  // The folder holding `c` alone.
  void restage(const std::map<std::string, std::string>& c) {
    fs::remove_all(root);
    fs::create_directory(root);
    put_all(c);
  }
  // A folder standing where the file `name` was.
  void folder_in_place_of(const std::string& name) {
    fs::remove(root + "/" + name);
    fs::create_directory(root + "/" + name);
  }
  // `b` standing where the file `name` was; false when this host lets the
  // test make no such thing (a device node).
  bool blocker_in_place_of(const Blocker& b, const std::string& name) {
    if (b.folder) {
      folder_in_place_of(name);
      return true;
    }
    fs::remove(root + "/" + name);
    if (b.link_out) {
      const std::string target = outside + "/" + name;
      std::ofstream(target, std::ios::binary) << kUsersOwn;
      return symlink(target.c_str(), (root + "/" + name).c_str()) == 0;
    }
    return pc::testing::make_non_file(b.kind, root + "/" + name);
  }
  // The folder holding `start`, then `work` run with the power failing
  // before disk call `cut`, then the power back: whether `work` got through.
  template <class F>
  bool cut_at(int cut, const std::map<std::string, std::string>& start, F work) {
    pc::power_off();
    restage(start);
    power_on(cut);
    bool finished = false;
    try {
      work();
      finished = true;
    } catch (const pc::Stop& s) {
      EXPECT_EQ(s.code, pc::exit_code::kPowerCut);
    }
    pc::power_off();
    power_on(0);
    return finished;
  }
  // What a save of `unit` over `old_unit` leaves at every cut that leaves
  // its record whole: the folder's files and their contents.
  std::vector<std::map<std::string, std::string>> committed_cut_states(const Unit& old_unit, const Unit& unit) {
    std::vector<std::map<std::string, std::string>> committed;
    for (int cut = 1; cut < 100; ++cut) {
      bool finished = cut_at(cut, {{"NAMES.DAT", old_unit.names}, {"SAVE2.DAT", old_unit.game}},
                             [&] { EXPECT_TRUE(replace_unit("SAVE2.DAT", unit)); });
      if (finished) return committed;
      std::map<std::string, std::string> now = contents();
      if (now.count("NAMES.!AT") && now["NAMES.!AT"].ends_with("*\n")) committed.push_back(now);
    }
    ADD_FAILURE() << "a save of so many calls";
    return committed;
  }
  // What a save of `unit` over an old one leaves when the power fails at the
  // first call that leaves the folder holding `names`, every record in it
  // whole.
  std::map<std::string, std::string> cut_unit_save_leaving(const std::set<std::string>& names, const Unit& unit) {
    for (int cut = 1; cut < 100; ++cut) {
      cut_at(cut, {{"NAMES.DAT", "old names"}, {"SAVE2.DAT", "old game"}}, [&] { replace_unit("SAVE2.DAT", unit); });
      std::map<std::string, std::string> now = contents();
      if (files() == names && (!now.count("NAMES.!AT") || now["NAMES.!AT"].ends_with("*\n"))) return now;
    }
    ADD_FAILURE() << "no cut left the folder so";
    return {};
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
  // A folder put in the file's place: its copies wait for it to go, and then
  // settle as they would have.
  for (const Case& c : cases) {
    if (c.file || (!c.fresh && !c.old)) continue;
    for (const std::string& f : files()) fs::remove_all(root + "/" + f);
    fs::create_directory(root + "/PARAM.CFG");
    if (c.fresh) put("PARAM.$FG", c.fresh);
    if (c.old) put("PARAM.~FG", c.old);
    const std::set<std::string> before = files();
    pc::recover_file("param.cfg");
    std::string seen = std::string("a folder/") + (c.fresh ? c.fresh : "-") + "/" + (c.old ? c.old : "-");
    EXPECT_EQ(files(), before) << seen;
    fs::remove(root + "/PARAM.CFG");
    pc::recover_file("param.cfg");
    EXPECT_EQ(get("PARAM.CFG"), c.after) << seen << ", the folder gone";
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
    bool finished = cut_at(cut, {{"SAVE1.ZTX", old_content}}, [&] {
      ASSERT_TRUE(pc::replace_file("SAVE1.ZTX", "wb", new_content.data(), new_content.size()));
    });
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
    const char *old_names = nullptr, *old_game = nullptr;  // moved aside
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
      {"committed, one file moved aside", nullptr, "new", "old", "new", whole.c_str(), "new", "new", "old"},
      {"committed, both moved aside", nullptr, "new", nullptr, "new", whole.c_str(), "new", "new", "old", "old"},
      {"committed, one in place", "new", nullptr, nullptr, "new", whole.c_str(), "new", "new", "old", "old"},
      {"committed, both in place", "new", nullptr, "new", nullptr, whole.c_str(), "new", "new", "old", "old"},
      {"committed, a stale old copy", "old", "new", "old", "new", whole.c_str(), "new", "new", "stale"},
  };
  for (const Case& c : cases) {
    for (const std::string& f : files()) fs::remove(root + "/" + f);
    if (c.names) put("NAMES.DAT", c.names);
    if (c.fresh_names) put("NAMES.$AT", c.fresh_names);
    if (c.game) put("SAVE2.DAT", c.game);
    if (c.fresh_game) put("SAVE2.$AT", c.fresh_game);
    if (c.record) put("NAMES.!AT", c.record);
    if (c.old_names) put("NAMES.~AT", c.old_names);
    if (c.old_game) put("SAVE2.~AT", c.old_game);
    put("SAVE1.DAT", "other");
    recover_units();
    EXPECT_EQ(get("NAMES.DAT"), c.names_after) << c.why;
    EXPECT_EQ(get("SAVE2.DAT"), c.game_after) << c.why;
    EXPECT_EQ(get("SAVE1.DAT"), "other") << c.why;
    std::set<std::string> left = files();
    for (const char* f : {"NAMES.DAT", "SAVE1.DAT", "SAVE2.DAT"}) left.erase(f);
    EXPECT_TRUE(left.empty()) << c.why << ": " << *left.begin();
  }
  // A whole record of a unit with a file this recovery does not know commits
  // that unit all the same: its names are files of this folder.
  for (const std::string& f : files()) fs::remove(root + "/" + f);
  put("NAMES.!AT", "NAMES.DAT\nSAVE9.DAT\n*\n");
  put("NAMES.$AT", "new");
  put("NAMES.DAT", "old");
  put("SAVE9.$AT", "new nine");
  recover_units();
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"NAMES.DAT", "new"}, {"SAVE9.DAT", "new nine"}}));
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
      bool finished = cut_at(cut, {{"SAVE2.DAT", old_unit.game}, {"NAMES.DAT", old_unit.names}},
                             [&] { ASSERT_TRUE(replace_unit("SAVE2.DAT", new_unit)); });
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

// A unit in a folder other than the current one, cut before each call in
// turn: its record's names are read in the record's folder, and files of the
// same names in the current folder stay as they are.
TEST_F(FileReplace, AUnitInAnotherFolderIsRecoveredInThatFolder) {
  const char* const unit[] = {"SUB\\NAMES.DAT", "SUB\\SAVE2.DAT"};
  const std::string new_names = "new names", new_game(3000, 'G');
  const std::map<std::string, std::string> start = {{"NAMES.DAT", "here"}, {"SAVE2.DAT", "here too"},
                                                    {"SUB/NAMES.DAT", "old names"}, {"SUB/SAVE2.DAT", "old game"}};
  for (bool one_file_first : {false, true}) {
    SCOPED_TRACE(one_file_first ? "one file recovered first" : "the unit recovered");
    std::set<std::string> outcomes;
    int cut = 1;
    for (;; ++cut) {
      ASSERT_LT(cut, 100);
      bool finished = cut_at(cut, start, [&] {
        pc::FileContent files[] = {content(unit[0], new_names), content(unit[1], new_game)};
        ASSERT_TRUE(pc::replace_files(files, 2));
      });
      if (one_file_first) pc::recover_file(unit[1]);
      pc::recover_files(unit, 2);
      std::map<std::string, std::string> now = contents("SUB");
      bool is_old = now == std::map<std::string, std::string>{{"NAMES.DAT", "old names"}, {"SAVE2.DAT", "old game"}};
      bool is_new = now == std::map<std::string, std::string>{{"NAMES.DAT", new_names}, {"SAVE2.DAT", new_game}};
      EXPECT_TRUE(is_old || is_new) << "cut " << cut << ": " << now.size() << " files";
      outcomes.insert(is_new ? "new" : "old");
      EXPECT_EQ(contents(), (std::map<std::string, std::string>{
                                {"NAMES.DAT", "here"}, {"SAVE2.DAT", "here too"}, {"SUB", "<folder>"}}))
          << "cut " << cut;
      if (finished) break;
    }
    EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
  }
  // One record could not tell a unit across two folders: refused, nothing written.
  std::map<std::string, std::string> here = contents(), there = contents("SUB");
  pc::FileContent split[] = {content(unit[0], "split names"), content("SAVE2.DAT", "split game")};
  EXPECT_FALSE(pc::replace_files(split, 2));
  EXPECT_EQ(contents(), here);
  EXPECT_EQ(contents("SUB"), there);
}

// What stands in a file's place and cannot take new content (a folder, a
// named pipe, a socket, a device node, a read-only file) fails the
// replacement before its commit, without waiting on it: every file as it
// was, nothing beside them, and no later start brings the new content back,
// also once the folder or pipe is gone.
TEST_F(FileReplace, AFolderOrAReadOnlyFileInAFilesPlaceFailsItBeforeTheCommit) {
  int cases = 0;
  for (const char* blocked : {"NAMES.DAT", "SAVE1.DAT"}) {
    // nullptr: the file made read-only.
    std::vector<const Blocker*> blockers = {nullptr};
    for (const Blocker& b : kBlockers) blockers.push_back(&b);
    for (const Blocker* b : blockers) {
      for (bool unit : {true, false}) {
        // SAVE1.DAT replaced alone; NAMES.DAT is only saved with a game.
        if (!unit && std::string(blocked) == "NAMES.DAT") continue;
        const std::string why =
            std::string(blocked) + " " + (b ? b->why : "read-only") + (unit ? ", the unit" : ", alone");
        pc::power_off();
        fs::remove_all(root);
        fs::create_directory(root);
        put("NAMES.DAT", "old names");
        put("SAVE1.DAT", "old game");
        if (!b) chmod((root + "/" + blocked).c_str(), 0444);
        else if (!blocker_in_place_of(*b, blocked)) continue;
        ++cases;
        power_on(0);
        std::map<std::string, std::string> before = contents();
        {
          pc::testing::NoWaitIn guard(why + ": the save");
          EXPECT_FALSE(unit ? replace_unit("SAVE1.DAT", {"new game", "new names"})
                            : pc::replace_file("SAVE1.DAT", "wb", "new game", 8))
              << why;
        }
        EXPECT_EQ(contents(), before) << why;
        pc::power_off();
        power_on(0);
        {
          pc::testing::NoWaitIn guard(why + ": the next start");
          recover_units();
        }
        EXPECT_EQ(contents(), before) << why << ", the next start";
        if (b) {
          pc::power_off();
          fs::remove(root + "/" + blocked);
          before.erase(blocked);
          power_on(0);
          recover_units();
          EXPECT_EQ(contents(), before) << why << ", " << b->why << " gone";
        }
      }
    }
  }
  EXPECT_GE(cases, 12);
}

// A committed unit whose file cannot take its new content at the next start
// (a folder, a pipe, a socket or a device node put in its place) keeps that
// file's fresh copy and its record until it can, then is finished: never
// lost, never half done.
TEST_F(FileReplace, ACommittedUnitMeetingAFolderInAFilesPlaceIsFinishedOnceItIsGone) {
  const Unit unit{"unit game", "unit names"};
  std::map<std::string, std::string> committed =
      cut_unit_save_leaving({"NAMES.!AT", "NAMES.$AT", "NAMES.DAT", "SAVE2.$AT", "SAVE2.DAT"}, unit);
  for (const Blocker& b : kBlockers) {
    for (const char* blocked : {"NAMES.DAT", "SAVE2.DAT"}) {
      for (bool one_file_first : {false, true}) {
        const std::string why = std::string(blocked) + " " + b.why + (one_file_first ? ", each file first" : "");
        auto start = [&] {
          pc::testing::NoWaitIn guard(why + ": a start");
          if (one_file_first)
            for (const char* f : {"NAMES.DAT", "SAVE2.DAT"}) pc::recover_file(f);
          recover_units();
        };
        pc::power_off();
        restage(committed);
        if (!blocker_in_place_of(b, blocked)) continue;
        power_on(0);
        start();
        std::string fresh = pc::fresh_copy_name(blocked);
        EXPECT_EQ(get(fresh), committed[fresh]) << why;
        EXPECT_TRUE(fs::exists(root + "/NAMES.!AT")) << why;
        EXPECT_EQ(contents()[blocked], b.shown) << why;
        pc::power_off();
        fs::remove(root + "/" + blocked);
        power_on(0);
        start();
        EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"NAMES.DAT", unit.names}, {"SAVE2.DAT", unit.game}}))
            << why << ", " << b.why << " gone";
      }
    }
  }
}

// Every cut of a unit's save that leaves its record whole, then one file made
// read-only, or a folder (a pipe, a socket, a device node) put where a file
// still waits for its new content.
// The next start, settling the unit or each file first, finds both files old
// or both new (beside a folder: the other file old), and a save of the unit,
// or while it waits one of another unit sharing its names file, then fails
// and changes nothing; once the file is writable again (the folder gone),
// the next start finds the cut save's unit and nothing else.
TEST_F(FileReplace, ACommittedUnitThatCannotBeFinishedIsNeverLeftHalfNew) {
  const Unit old_unit{"old game", "old names"}, unit{"unit game", "unit names"};
  std::vector<std::map<std::string, std::string>> committed = committed_cut_states(old_unit, unit);
  ASSERT_GT(committed.size(), 4u);
  int blocked_cases = 0, pending_cases = 0;
  for (size_t i = 0; i < committed.size(); ++i) {
    for (const char* blocked : {"NAMES.DAT", "SAVE2.DAT"}) {
      const bool waiting = committed[i].count(pc::fresh_copy_name(blocked)) > 0;
      // nullptr: the file made read-only.
      std::vector<const Blocker*> blockers = {nullptr};
      for (const Blocker& b : kBlockers) blockers.push_back(&b);
      for (const Blocker* b : blockers) {
        const bool folder = b != nullptr;  // or any other blocker that holds no content
        if (folder ? !waiting : !committed[i].count(blocked)) continue;
        for (bool one_file_first : {false, true}) {
          const std::string why = "cut state " + std::to_string(i) + ", " + blocked + " " +
                                  (b ? b->why : "read-only") + (one_file_first ? ", each file first" : "");
          auto start = [&] {
            pc::power_off();
            power_on(0);
            pc::testing::NoWaitIn guard(why + ": a start");
            if (one_file_first)
              for (const char* f : {"NAMES.DAT", "SAVE2.DAT"}) pc::recover_file(f);
            recover_units();
          };
          pc::power_off();
          restage(committed[i]);
          if (b) {
            if (!blocker_in_place_of(*b, blocked)) continue;
          } else {
            chmod((root + "/" + blocked).c_str(), 0444);
          }
          ++blocked_cases;
          start();
          std::map<std::string, std::string> after = contents();
          auto in_after = [&](const char* f) { return after.count(f) ? after.at(f) : "<missing>"; };
          Unit now{in_after("SAVE2.DAT"), in_after("NAMES.DAT")};
          const std::string seen = why + ": game " + now.game + ", names " + now.names;
          if (folder) {
            EXPECT_EQ(std::string(blocked) == "NAMES.DAT" ? now.game : now.names,
                      std::string(blocked) == "NAMES.DAT" ? old_unit.game : old_unit.names)
                << seen;
          } else {
            EXPECT_TRUE(now == old_unit || now == unit) << seen;
          }
          // The same unit, or while the unit waits, another sharing the names file.
          const bool pending = after.count("NAMES.!AT") > 0;
          pending_cases += pending;
          for (const char* game : {"SAVE2.DAT", pending ? "SAVE1.DAT" : "SAVE2.DAT"}) {
            pc::testing::NoWaitIn guard(why + ": a later save");
            EXPECT_FALSE(replace_unit(game, {"later game", "later names"})) << why << ", a later save of " << game;
            EXPECT_EQ(contents(), after) << why << ", a later save of " << game;
          }
          if (folder) fs::remove(root + "/" + blocked);
          else chmod((root + "/" + blocked).c_str(), 0644);
          start();
          EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"NAMES.DAT", unit.names}, {"SAVE2.DAT", unit.game}}))
              << why << ", writable again";
        }
      }
    }
  }
  EXPECT_GT(blocked_cases, int(10 * committed.size()));
  EXPECT_GT(pending_cases, blocked_cases / 2);
}

// Every cut of a unit's save that leaves its record whole, then one file of
// the unit taken away (deleted, or moved to another folder) before the next
// start. The unit is never left with one file old and another new: while
// every old content is at hand both go back to it; once old copies were being
// deleted the other file keeps its new content and the one taken away stays
// away. Nothing is left beside them. A start cut while it settles the unit
// leaves the next start to find the same. (A link out of the drive put in the
// file's place stands there as a folder would: see the blocker tables.)
TEST_F(FileReplace, ACommittedUnitThatLostAFileIsSettledWholeNeverMixed) {
  const Unit old_unit{"old game", "old names"}, unit{"unit game", "unit names"};
  std::vector<std::map<std::string, std::string>> committed = committed_cut_states(old_unit, unit);
  ASSERT_GT(committed.size(), 4u);
  enum Away { kDeleted, kMoved };
  std::set<std::string> outcomes;
  int cases = 0;
  for (size_t i = 0; i < committed.size(); ++i) {
    const auto& cut = committed[i];
    bool fresh_waits = false, every_old = true;
    for (const char* f : {"NAMES.DAT", "SAVE2.DAT"}) {
      fresh_waits = fresh_waits || cut.count(pc::fresh_copy_name(f));
      every_old = every_old && cut.count(pc::old_copy_name(f));
    }
    for (const char* taken : {"NAMES.DAT", "SAVE2.DAT"}) {
      if (!cut.count(taken)) continue;  // still waiting for its new content: nothing lost
      const bool content_new = !cut.count(pc::fresh_copy_name(taken));
      // What a start finds after `taken` went `away`.
      auto judge = [&](const std::string& why, Away away) {
        std::map<std::string, std::string> after = contents();
        auto in_after = [&](const char* f) { return after.count(f) ? after.at(f) : "<missing>"; };
        Unit now{in_after("SAVE2.DAT"), in_after("NAMES.DAT")};
        const std::string seen = why + ": game " + now.game + ", names " + now.names;
        const bool taken_names = std::string(taken) == "NAMES.DAT";
        const std::string other = taken_names ? now.game : now.names;
        if (!content_new) {
          // Its new content was still in its fresh copy: the unit is finished.
          EXPECT_TRUE(now == unit) << seen;
          outcomes.insert("new");
        } else if (fresh_waits || every_old) {
          EXPECT_TRUE(now == old_unit) << seen;
          outcomes.insert("old");
        } else {
          EXPECT_EQ(other, taken_names ? unit.game : unit.names) << seen;
          EXPECT_EQ(taken_names ? now.names : now.game, "<missing>") << seen;
          outcomes.insert("new, one taken away");
        }
        std::set<std::string> left = files();
        for (const char* f : {"NAMES.DAT", "SAVE2.DAT", "AWAY"}) left.erase(f);
        EXPECT_TRUE(left.empty()) << why << " left " << *left.begin();
        if (away == kMoved) {
          EXPECT_EQ(get(std::string("AWAY/") + taken), "moved") << why;
        }
      };
      for (Away away : {kDeleted, kMoved}) {
        for (bool one_file_first : {false, true}) {
          const std::string why = "cut state " + std::to_string(i) + ", " + taken +
                                  (away == kDeleted ? " deleted" : " moved away") +
                                  (one_file_first ? ", each file first" : "");
          ++cases;
          pc::power_off();
          restage(cut);
          fs::remove(root + "/" + taken);
          if (away == kMoved) put(std::string("AWAY/") + taken, "moved");
          power_on(0);
          if (one_file_first)
            for (const char* f : {"NAMES.DAT", "SAVE2.DAT"}) pc::recover_file(f);
          recover_units();
          judge(why, away);
        }
      }
      // The start that settles it cut before each of its calls in turn, then
      // a start that gets through: the same as one start.
      std::map<std::string, std::string> gone = cut;
      gone.erase(taken);
      for (int call = 1;; ++call) {
        ASSERT_LT(call, 100);
        bool finished = cut_at(call, gone, [] { recover_units(); });
        recover_units();
        judge("cut state " + std::to_string(i) + ", " + taken + " deleted, the start cut at " + std::to_string(call),
              kDeleted);
        if (finished) break;
      }
    }
  }
  EXPECT_GT(cases, int(4 * committed.size()));
  EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new", "new, one taken away"}));
}

// Every cut of a unit's save that leaves its record whole, then a folder (or
// a named pipe, a socket, a device node: anything that holds no content) put
// in one file's place, whatever stood there, before the next start; then the
// folder taken away, leaving that file deleted, before the start after.
// While the folder stands, nothing of the unit is mixed and the file's old
// copy stays: the other file goes back to its old content while every old
// content is at hand (or while the file still waited for its new content),
// and otherwise keeps its new one; the record waits. Once the folder is gone
// the unit settles as it does for a deleted file. Also for a unit whose first
// file is saved for the first time (its old content: none).
TEST_F(FileReplace, AFolderInAFilesPlaceAfterTheCommitNeverMixesTheUnitNorLosesItsOldCopy) {
  struct Variant {
    const char* why;
    std::vector<std::string> order;            // the unit's files as the save lists them
    std::map<std::string, std::string> start;  // before the save
  };
  const Variant variants[] = {
      {"over an old unit", {"NAMES.DAT", "SAVE2.DAT"}, {{"NAMES.DAT", "old names"}, {"SAVE2.DAT", "old game"}}},
      {"a new game first", {"SAVE2.DAT", "NAMES.DAT"}, {{"NAMES.DAT", "old names"}}},
  };
  const std::map<std::string, std::string> saved = {{"NAMES.DAT", "unit names"}, {"SAVE2.DAT", "unit game"}};
  auto save = [&](const Variant& v) {
    pc::FileContent files[] = {content(v.order[0].c_str(), saved.at(v.order[0])),
                               content(v.order[1].c_str(), saved.at(v.order[1]))};
    return pc::replace_files(files, 2);
  };
  std::set<std::string> outcomes;
  int cases = 0;
  std::vector<std::pair<const Blocker*, const Variant*>> runs;
  for (const Blocker& b : kBlockers)
    for (const Variant& v : variants) runs.emplace_back(&b, &v);
  for (const auto& [blocker, variant] : runs) {
    const Blocker& b = *blocker;
    const Variant& v = *variant;
    const std::string record = pc::commit_record_name(v.order[0].c_str());
    auto old_of = [&](const std::string& f) { return v.start.count(f) ? v.start.at(f) : "<missing>"; };
    std::vector<std::map<std::string, std::string>> committed;
    for (int cut = 1;; ++cut) {
      ASSERT_LT(cut, 100) << v.why << ": a save of so many calls";
      if (cut_at(cut, v.start, [&] { EXPECT_TRUE(save(v)); })) break;
      std::map<std::string, std::string> now = contents();
      if (now.count(record) && now[record].ends_with("*\n")) committed.push_back(now);
    }
    ASSERT_GT(committed.size(), 4u) << v.why;
    for (size_t i = 0; i < committed.size(); ++i) {
      const auto& cut = committed[i];
      bool fresh_waits = false, every_old = true;
      for (const std::string& f : v.order) {
        fresh_waits = fresh_waits || cut.count(pc::fresh_copy_name(f.c_str()));
        every_old = every_old && cut.count(pc::old_copy_name(f.c_str()));
      }
      for (const std::string& blocked : v.order) {
        const std::string other = blocked == v.order[0] ? v.order[1] : v.order[0];
        const std::string old_copy = pc::old_copy_name(blocked.c_str());
        const bool content_new = !cut.count(pc::fresh_copy_name(blocked.c_str()));
        const bool goes_back = content_new && (fresh_waits || every_old);
        for (bool one_file_first : {false, true}) {
          const std::string why = std::string(v.why) + ", cut state " + std::to_string(i) + ", " + blocked +
                                  " " + b.why + (one_file_first ? ", each file first" : "");
          auto start = [&] {
            pc::power_off();
            power_on(0);
            pc::testing::NoWaitIn guard(why + ": a start");
            const char* names[] = {v.order[0].c_str(), v.order[1].c_str()};
            if (one_file_first)
              for (const char* f : names) pc::recover_file(f);
            pc::recover_files(names, 2);
          };
          pc::power_off();
          restage(cut);
          if (!blocker_in_place_of(b, blocked)) continue;
          ++cases;
          start();
          std::map<std::string, std::string> after = contents();
          auto in_after = [&](const std::string& f) { return after.count(f) ? after.at(f) : "<missing>"; };
          EXPECT_EQ(in_after(blocked), b.shown) << why;
          // The other file as it would be read now.
          const std::string other_now = in_after(other);
          if (!content_new || goes_back) {
            EXPECT_EQ(other_now, old_of(other)) << why;
            outcomes.insert("old beside the folder");
          } else {
            EXPECT_EQ(other_now, saved.at(other)) << why;
            outcomes.insert("new beside the folder");
          }
          if (cut.count(old_copy)) {
            EXPECT_EQ(in_after(old_copy), cut.at(old_copy)) << why << ": the old copy";
          }
          // The record waits while the unit goes back or the blocked file's
          // old copy is left; once the other file keeps its new content and
          // nothing of the blocked one is left, the unit is finished.
          const bool waits = !content_new || goes_back || cut.count(old_copy);
          EXPECT_EQ(after.count(record) > 0, waits) << why;
          if (waits) {
            pc::testing::NoWaitIn guard(why + ": a later save");
            EXPECT_FALSE(save(v)) << why << ", a later save";
            EXPECT_EQ(contents(), after) << why << ", a later save";
          }

          fs::remove(root + "/" + blocked);
          for (int again = 0; again < 2; ++again) {
            const std::string when = why + (again ? ", the folder gone, the start after" : ", the folder gone");
            start();
            std::map<std::string, std::string> settled = contents();
            auto in_settled = [&](const std::string& f) { return settled.count(f) ? settled.at(f) : "<missing>"; };
            const std::string seen = when + ": " + blocked + " " + in_settled(blocked) + ", " + other + " " +
                                     in_settled(other);
            if (!content_new) {
              EXPECT_EQ(in_settled(blocked), saved.at(blocked)) << seen;
              EXPECT_EQ(in_settled(other), saved.at(other)) << seen;
            } else if (goes_back) {
              EXPECT_EQ(in_settled(blocked), old_of(blocked)) << seen;
              EXPECT_EQ(in_settled(other), old_of(other)) << seen;
            } else {
              EXPECT_EQ(in_settled(blocked), "<missing>") << seen;
              EXPECT_EQ(in_settled(other), saved.at(other)) << seen;
            }
            std::set<std::string> left = files();
            for (const std::string& f : v.order) left.erase(f);
            EXPECT_TRUE(left.empty()) << when << " left " << *left.begin();
          }
        }
      }
    }
  }
  EXPECT_GT(cases, 60);
  EXPECT_EQ(outcomes, (std::set<std::string>{"old beside the folder", "new beside the folder"}));
}

// A unit's save cut just before its record was deleted leaves the record
// whole beside the new files. One of them is then replaced alone (or in
// another unit, known by another record), cut before each call in turn: the
// stale record never puts that replacement's fresh copy, cut short, in place.
TEST_F(FileReplace, AStaleUnitRecordNeverPutsACutShortReplacementOfOneFileInPlace) {
  const Unit unit{"unit game", "unit names"};
  const std::string alone(4000, 'a'), one = "one";
  std::map<std::string, std::string> stale = cut_unit_save_leaving({"NAMES.!AT", "NAMES.DAT", "SAVE2.DAT"}, unit);
  ASSERT_EQ(stale["SAVE2.DAT"], unit.game);
  ASSERT_EQ(stale["NAMES.DAT"], unit.names);
  const char* const other_unit[] = {"SAVE2.DAT", "SAVE1.DAT"};
  enum Later { kAloneUnitRecovered, kAloneFileFirst, kInAnotherUnit };
  for (Later later : {kAloneUnitRecovered, kAloneFileFirst, kInAnotherUnit}) {
    SCOPED_TRACE(later == kAloneUnitRecovered ? "alone, the unit recovered"
                 : later == kAloneFileFirst   ? "alone, the file recovered first"
                                              : "in another unit");
    std::set<std::string> outcomes;
    int cut = 1;
    for (;; ++cut) {
      ASSERT_LT(cut, 100);
      bool finished = cut_at(cut, stale, [&] {
        if (later != kInAnotherUnit) {
          ASSERT_TRUE(pc::replace_file("SAVE2.DAT", "wb", alone.data(), alone.size()));
          return;
        }
        pc::FileContent files[] = {content(other_unit[0], alone), content(other_unit[1], one)};
        ASSERT_TRUE(pc::replace_files(files, 2));
      });
      if (later == kAloneFileFirst) pc::recover_file("SAVE2.DAT");
      recover_units();
      if (later == kInAnotherUnit) pc::recover_files(other_unit, 2);
      std::string game = get("SAVE2.DAT");
      EXPECT_TRUE(game == unit.game || game == alone) << "cut " << cut << ": " << game.size() << " bytes";
      outcomes.insert(game == alone ? "alone" : "unit");
      EXPECT_EQ(get("NAMES.DAT"), unit.names) << "cut " << cut;
      std::set<std::string> left = {"NAMES.DAT", "SAVE2.DAT"};
      if (later == kInAnotherUnit && game == alone) {
        EXPECT_EQ(get("SAVE1.DAT"), one) << "cut " << cut;
        left.insert("SAVE1.DAT");
      }
      EXPECT_EQ(files(), left) << "cut " << cut;
      if (finished) break;
    }
    EXPECT_GT(cut, 5);
    EXPECT_EQ(outcomes, (std::set<std::string>{"unit", "alone"}));
  }
}

// Records no save writes: names outside the folder, with a drive, with "..",
// too long, of no file, random bytes. None renames a file; victims beside
// fresh copies planted for them, outside the folder and in it, stay byte for
// byte. Such a record under the unit's record name is cleaned away with the
// lone fresh copy beside it; under another name it is left alone.
TEST_F(FileReplace, ARecordListingMoreThanPlainNamesOfItsFolderRenamesNothing) {
  std::string random;
  for (uint32_t x = 83, i = 0; i < 400; ++i) {
    x = x * 1103515245u + 12345u;
    random += char(x >> 16);
  }
  random += "\n*\n";
  const struct {
    const char* why;
    std::string record;
  } cases[] = {
      {"a name outside the folder", "NAMES.DAT\n\\X.DAT\n*\n"},
      {"a drive", "NAMES.DAT\nC:\\Y\n*\n"},
      {"..", "NAMES.DAT\n..\\X.DAT\n*\n"},
      {"a name too long", "NAMES.DAT\nTOOLONGNAME.DAT\n*\n"},
      {"an extension too long", "NAMES.DAT\nTOOLONGN.DATA\n*\n"},
      {"a name of no file", "NAMES.DAT\nNOSUCH.DAT\n*\n"},
      {"random bytes", random},
  };
  const std::map<std::string, std::string> outside = {
      {"X.DAT", "x kept"}, {"X.$AT", "x planted"}, {"Y", "y kept"}, {"Y.$", "y planted"}};
  const std::map<std::string, std::string> game = {{"NAMES.DAT", "old names"},
                                                   {"SAVE1.DAT", "old game"},
                                                   {"TOOLONGN.DAT", "kept"},
                                                   {"TOOLONGN.$AT", "planted"}};
  for (const auto& c : cases) {
    for (const char* record : {"NAMES.!AT", "OTHER.!AT"}) {
      for (bool one_file_first : {false, true}) {
        const std::string why = std::string(c.why) + " in " + record + (one_file_first ? ", names first" : "");
        pc::power_off();
        fs::remove_all(root);
        fs::create_directories(root + "/GAME");
        put_all(outside);
        for (const auto& [name, data] : game) put("GAME/" + name, data);
        put("GAME/NAMES.$AT", "new names");
        put(std::string("GAME/") + record, c.record);
        power_on(0, "C:\\GAME");
        if (one_file_first) pc::recover_file("NAMES.DAT");
        recover_units();
        std::map<std::string, std::string> around = outside;
        around["GAME"] = "<folder>";
        EXPECT_EQ(contents(), around) << why;
        std::map<std::string, std::string> left = game;
        if (std::string(record) == "OTHER.!AT") left[record] = c.record;
        EXPECT_EQ(contents("GAME"), left) << why;
      }
    }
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

// Another program working on the folder's files (its save or its start-up
// recovery under way, so it holds the folder): every call here waits for it
// a bounded time, then leaves the files as they are. A save fails, as one
// that cannot write does; a recovery leaves the copies for a later start.
// Once the other is done, both go through.
TEST_F(FileReplace, WhileAnotherProgramWorksInTheFolderNoCallTouchesItsFiles) {
  put("NAMES.DAT", "old names");
  put("SAVE1.DAT", "old game");
  put("HIGH.~AT", "old high");  // a replacement of HIGH.DAT cut after the move aside
  pc::config().lock_wait_ms = 100;
  int other = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  const std::map<std::string, std::string> before = contents();
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(pc::replace_file("SAVE1.DAT", "wb", "new game", 8));
  EXPECT_FALSE(replace_unit("SAVE1.DAT", {"new game", "new names"}));
  pc::recover_file("HIGH.DAT");
  recover_units();
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(contents(), before);
  // Each of the four waited its time, and no longer than a loaded host adds.
  EXPECT_GE(waited, std::chrono::milliseconds(4 * 100));
  EXPECT_LT(waited, std::chrono::seconds(30));
  close(other);
  pc::recover_file("HIGH.DAT");
  EXPECT_TRUE(replace_unit("SAVE1.DAT", {"new game", "new names"}));
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{
                            {"HIGH.DAT", "old high"}, {"NAMES.DAT", "new names"}, {"SAVE1.DAT", "new game"}}));
}

// A replaced file keeps the host name the user gave it, in whatever case,
// alone or in a unit; a file saved for the first time gets DOS's own.
TEST_F(FileReplace, AReplacedFileKeepsItsHostNameInItsOwnCase) {
  put("param.cfg", "old param");
  put("Sdrive.Cfg", "old sdrive");
  put("hiscores.dat", "old scores");
  ASSERT_TRUE(pc::replace_file("HISCORES.DAT", "wb", "new scores", 10));
  const std::string param = "new param", sdrive = "new sdrive", added = "new file";
  pc::FileContent pair[] = {content("PARAM.CFG", param), content("SDRIVE.CFG", sdrive), content("NEW.CFG", added)};
  ASSERT_TRUE(pc::replace_files(pair, 3));
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"NEW.CFG", "new file"},
                                                            {"Sdrive.Cfg", "new sdrive"},
                                                            {"hiscores.dat", "new scores"},
                                                            {"param.cfg", "new param"}}));
}
