// Host entries that are neither files nor folders, where a program looks for
// a file: DOS answers every call on them at once, as it answers a hidden
// system file it may not open, and leaves them as they are.
#include <filesystem>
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
      Regs a = path_call(0x4300, dos);
      EXPECT_EQ(a.carry(), !k.seen);
      EXPECT_EQ(a.carry() ? a.ax() : a.cx(), k.seen ? 0x07 : 2) << "attributes";
      Regs s = path_call(0x4301, dos, 0);
      EXPECT_TRUE(s.carry());
      EXPECT_EQ(s.ax(), not_opened) << "set attributes";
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

TEST_F(DosNonFilesSwapped, AFileSwappedForAPipeAfterItWasLookedUpIsNotWaitedOn) {
  const std::string path = game + "/ENTRY.DAT", dos = "C:\\GAME\\ENTRY.DAT";
  for (NonFile kind : {NonFile::kPipe, NonFile::kSocket}) {
    std::filesystem::remove(path);
    put_file(path, "file");
    Regs first = open(dos, 0);  // looked up, and kept
    ASSERT_FALSE(first.carry());
    close(first.ax());
    std::filesystem::remove(path);
    ASSERT_TRUE(make_non_file(kind, path));
    for (uint8_t mode : {0, 1, 2}) {
      NoWaitIn guard("the swapped entry, open mode " + std::to_string(mode));
      Regs o = open(dos, mode);
      EXPECT_TRUE(o.carry()) << "open mode " << int(mode);
      EXPECT_EQ(o.ax(), 5) << "open mode " << int(mode);
    }
  }
}

}  // namespace
}  // namespace pc::testing
