// Host entries that are neither files nor folders, where a program looks for
// a file: DOS answers every call on them at once, as it answers a hidden
// system file it may not open, and leaves them as they are.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/services/tests/dos_fixture.h"
#include "platform/services/tests/non_file_kinds.h"

namespace pc::testing {
namespace {

class DosNonFiles : public DosFixture {
 protected:
  std::string game;
  void SetUp() override {
    DosFixture::SetUp();
    game = c + "/GAME";
    std::filesystem::create_directories(game);
    std::filesystem::create_directories(c + "/T");
    put_file(game + "/OTHER.DAT", "other");
  }
  // The names find-first gives for `pattern` with `attributes`, with each
  // one's attribute byte and size.
  std::vector<std::string> found(const std::string& pattern, uint16_t attributes) {
    Regs dta;
    dta.set_ah(0x1A);
    dta.edx = scratch + 0x3000;
    call(dta);
    std::vector<std::string> names;
    for (Regs f = path_call(0x4E00, pattern, attributes); !f.carry(); f = [&] {
           Regs n;
           n.set_ah(0x4F);
           return call(n);
         }()) {
      names.push_back(std::string(reinterpret_cast<const char*>(linear(scratch + 0x3000 + 30))) + " " +
                      std::to_string(peek8(scratch + 0x3000 + 21)) + " " +
                      std::to_string(peek32(scratch + 0x3000 + 26)));
    }
    return names;
  }
  Regs extended_open(const std::string& name, uint8_t action) {
    Regs q;
    q.set_ax(0x6C00);
    q.set_bx(0x0002);
    q.set_dx(action);
    q.esi = text(name);
    return call(q);
  }
};

TEST_F(DosNonFiles, EveryCallAnswersAtOnceAsForAHiddenFileItMayNotOpenAndLeavesTheEntry) {
  const std::string dos = "C:\\GAME\\ENTRY.DAT";
  int kinds = 0;
  for (const NonFileKind& k : non_file_kinds()) {
    SCOPED_TRACE(k.name);
    const std::string path = game + "/ENTRY.DAT";
    std::filesystem::remove(path);
    if (!make_non_file(k.kind, path, c + "/T")) {
      std::printf("passed by (the host does not let this process make it): %s\n", k.name);
      continue;
    }
    ++kinds;
    const std::string made = entry_kind(path);
    // What DOS answers: for an entry it shows, what it answers for a hidden
    // read-only system file; a link out of the drive is not there at all.
    const uint16_t not_opened = k.seen ? 5 : 2;
    for (uint8_t mode : {0, 1, 2}) {
      NoWaitIn guard(std::string(k.name) + ": open mode " + std::to_string(mode));
      Regs o = open(dos, mode);
      EXPECT_TRUE(o.carry()) << "open mode " << int(mode);
      EXPECT_EQ(o.ax(), not_opened) << "open mode " << int(mode);
    }
    {
      NoWaitIn guard(std::string(k.name) + ": create");
      Regs h = create(dos);
      EXPECT_TRUE(h.carry());
      EXPECT_EQ(h.ax(), 5);
      h = path_call(0x5B00, dos);
      EXPECT_TRUE(h.carry());
      EXPECT_EQ(h.ax(), k.seen ? 0x50 : 5) << "create new";
    }
    {
      NoWaitIn guard(std::string(k.name) + ": extended open");
      Regs o = extended_open(dos, 0x01);
      EXPECT_TRUE(o.carry());
      EXPECT_EQ(o.ax(), not_opened) << "extended open of an existing file";
      o = extended_open(dos, 0x12);
      EXPECT_TRUE(o.carry());
      EXPECT_EQ(o.ax(), 5) << "extended open replacing or creating";
    }
    {
      NoWaitIn guard(std::string(k.name) + ": attributes, delete");
      // The name of an unseen entry is not DOS's to make: asked about, it is
      // refused, so a program learns so before it would make it.
      Regs a = path_call(0x4300, dos);
      EXPECT_EQ(a.carry(), !k.seen);
      EXPECT_EQ(a.carry() ? a.ax() : a.cx(), k.seen ? 0x07 : 5) << "attributes";
      Regs s = path_call(0x4301, dos, 0);
      EXPECT_TRUE(s.carry());
      EXPECT_EQ(s.ax(), 5) << "set attributes";
      Regs d = path_call(0x4100, dos);
      EXPECT_TRUE(d.carry());
      EXPECT_EQ(d.ax(), not_opened) << "delete";
    }
    {
      NoWaitIn guard(std::string(k.name) + ": find");
      EXPECT_EQ(found("C:\\GAME\\*.*", 0), (std::vector<std::string>{"OTHER.DAT 32 5"}));
      std::vector<std::string> hidden = {"ENTRY.DAT 7 0", "OTHER.DAT 32 5"};
      if (!k.seen) hidden.erase(hidden.begin());
      EXPECT_EQ(found("C:\\GAME\\*.*", 0x06), hidden);
    }
    {
      NoWaitIn guard(std::string(k.name) + ": type");
      dos_capture_console(true);
      uint16_t error = 0;
      EXPECT_EQ(dos_exec("C:\\COMMAND.COM", " /C type " + dos, &error), 0);
      EXPECT_EQ(dos_captured_console(), "File not found - " + dos + "\r\n");
      dos_capture_console(false);
    }
    EXPECT_EQ(entry_kind(path), made);
    EXPECT_EQ(file(game + "/OTHER.DAT"), "other");
  }
  EXPECT_GE(kinds, 4);
}

// The entry put in a file's place between DOS's look at the name and its
// open: the open must not wait on it. A drive that keeps its lookups takes
// the name for the file it found until DOS changes the disk, so the swap
// behind its back is what a race would leave.
class DosNonFilesSwapped : public DosNonFiles {
  void configure(Config& cfg) override { cfg.drives['C'].only_this_pc = true; }
};

TEST_F(DosNonFilesSwapped, AFileSwappedForANonFileAfterItWasLookedUpIsNeitherWaitedOnNorRead) {
  const std::string path = game + "/ENTRY.DAT", dos = "C:\\GAME\\ENTRY.DAT";
  int kinds = 0;
  for (const NonFileKind& k : non_file_kinds()) {
    SCOPED_TRACE(k.name);
    std::filesystem::remove(path);
    put_file(path, "file");
    Regs first = open(dos, 0);  // looked up, and kept
    ASSERT_FALSE(first.carry());
    close(first.ax());
    std::filesystem::remove(path);
    if (!make_non_file(k.kind, path, c + "/T")) {
      std::printf("passed by (the host does not let this process make it): %s\n", k.name);
      continue;
    }
    ++kinds;
    for (uint8_t mode : {0, 1, 2}) {
      NoWaitIn guard(std::string(k.name) + " swapped in, open mode " + std::to_string(mode));
      Regs o = open(dos, mode);
      EXPECT_TRUE(o.carry()) << "open mode " << int(mode);
      EXPECT_EQ(o.ax(), 5) << "open mode " << int(mode);
      if (!o.carry()) close(o.ax());
    }
  }
  EXPECT_GE(kinds, 4);
}

// Every call that makes a name, on a name the host folder holds with an entry
// DOS does not show or may not replace, in DOS's case or another: refused
// with 05h, the entry as it was (a link still the same link), nothing beside
// it, and what a link leads to untouched.
class DosHeldNames : public DosNonFiles {
 protected:
  std::string outside;  // a folder beside the drive
  void SetUp() override {
    DosNonFiles::SetUp();
    outside = root + "/outside";
    std::filesystem::create_directories(outside + "/FOLDER");
    put_file(outside + "/TARGET.DAT", "the user's");
  }
  // What stands in the game folder: each name with its kind, a link with
  // where it leads.
  std::string folder_listing() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(game)) {
      std::string n = e.path().filename().string(), kind = entry_kind(e.path().string());
      if (kind == "<link>") kind += " " + std::filesystem::read_symlink(e.path()).string();
      names.push_back(n + " " + kind);
    }
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& n : names) all += n + "\n";
    return all;
  }
};

TEST_F(DosHeldNames, NoCallMakesANameOverOrBesideAnEntryDosDoesNotShowOrMayNotReplace) {
  enum Kind { kLinkToFile, kLinkToFolder, kDanglingLink, kNonFile };
  struct Entry {
    const char* what;
    Kind kind;
    NonFile non_file;
  };
  const Entry entries[] = {
      {"a link to a file out of the drive", kLinkToFile, NonFile::kPipe},
      {"a link to a folder out of the drive", kLinkToFolder, NonFile::kPipe},
      {"a link leading nowhere", kDanglingLink, NonFile::kPipe},
      {"a named pipe", kNonFile, NonFile::kPipe},
      {"a socket", kNonFile, NonFile::kSocket},
      {"a device node", kNonFile, NonFile::kDevice},
      {"a link to a named pipe in the drive", kNonFile, NonFile::kLinkToPipe},
      {"a link to /dev/zero", kNonFile, NonFile::kLinkToDevice},
  };
  struct Maker {
    const char* what;
    std::function<Regs()> call;
  };
  const std::string dos = "C:\\GAME\\ENTRY.DAT";
  const std::vector<Maker> makers = {
      {"create (3Ch)", [&] { return create(dos); }},
      {"create new (5Bh)", [&] { return path_call(0x5B00, dos); }},
      {"extended open, create (6Ch)", [&] { return extended_open(dos, 0x10); }},
      {"extended open, replace or create (6Ch)", [&] { return extended_open(dos, 0x12); }},
      {"rename to it (56h)",
       [&] {
         Regs q;
         q.set_ah(0x56);
         q.edx = text("C:\\GAME\\OTHER.DAT");
         q.edi = text(dos, 0x100);
         return call(q);
       }},
      {"make folder (39h)", [&] { return path_call(0x3900, dos); }},
  };
  int cases = 0;
  for (const Entry& entry : entries)
    for (const char* host_name : {"ENTRY.DAT", "entry.dat", "Entry.Dat"}) {
      const std::string path = game + "/" + host_name;
      std::filesystem::remove(path);
      bool made = true;
      switch (entry.kind) {
        case kLinkToFile: made = symlink((outside + "/TARGET.DAT").c_str(), path.c_str()) == 0; break;
        case kLinkToFolder: made = symlink((outside + "/FOLDER").c_str(), path.c_str()) == 0; break;
        case kDanglingLink: made = symlink((outside + "/NONE.DAT").c_str(), path.c_str()) == 0; break;
        case kNonFile: made = make_non_file(entry.non_file, path, c + "/T"); break;
      }
      if (!made) {
        std::printf("passed by (the host does not let this process make it): %s\n", entry.what);
        continue;
      }
      const std::string before = folder_listing();
      for (const Maker& m : makers) {
        SCOPED_TRACE(std::string(entry.what) + " named " + host_name + ", " + m.what);
        NoWaitIn guard(std::string(entry.what) + ": " + m.what);
        Regs q = m.call();
        EXPECT_TRUE(q.carry());
        // A non-file DOS shows is a file that exists to create new.
        const bool seen = entry.kind == kNonFile && entry.non_file != NonFile::kLinkToDevice;
        EXPECT_EQ(q.ax(), seen && std::string(m.what).starts_with("create new") ? 0x50 : 5);
        if (!q.carry() && m.what[0] != 'm') close(q.ax());
        EXPECT_EQ(folder_listing(), before);
        ++cases;
      }
      EXPECT_EQ(file(outside + "/TARGET.DAT"), "the user's");
      EXPECT_TRUE(std::filesystem::is_empty(outside + "/FOLDER"));
      EXPECT_EQ(file(game + "/OTHER.DAT"), "other");
      std::filesystem::remove(path);
    }
  EXPECT_GE(cases, 7 * 3 * 6);
}

}  // namespace
}  // namespace pc::testing
