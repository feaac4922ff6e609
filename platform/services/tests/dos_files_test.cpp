// DOS files on mapped drives: round trips, the name rules, and that no path
// leaves its drive's folder.
#include <unistd.h>

#include <filesystem>

#include "platform/services/tests/dos_fixture.h"

namespace pc::testing {
namespace {

class DosFiles : public DosFixture {};

TEST_F(DosFiles, FilesRoundTripOnAMappedDrive) {
  Regs h = create("C:\\TEST.DAT");
  ASSERT_FALSE(h.carry());
  std::string data = "hello\r\nworld\x1A\x00\xFF";
  data += std::string(5000, 'x');
  EXPECT_EQ(write(h.ax(), data).eax, data.size());
  EXPECT_FALSE(close(h.ax()).carry());
  EXPECT_EQ(file(c + "/TEST.DAT"), data);

  Regs o = open("C:\\TEST.DAT", 0);
  ASSERT_FALSE(o.carry());
  EXPECT_EQ(read(o.ax(), 100000), data);
  EXPECT_EQ(read(o.ax(), 10), "");  // the end
  Regs s;
  s.set_ax(0x4200);
  s.set_bx(o.ax());
  s.set_cx(0);
  s.set_dx(6);
  s = call(s);
  EXPECT_FALSE(s.carry());
  EXPECT_EQ(read(o.ax(), 5), "\nworl");
  close(o.ax());
}

TEST_F(DosFiles, NamesMatchRegardlessOfCaseAndSeparator) {
  std::filesystem::create_directory(c + "/Sub");
  put_file(c + "/Sub/Hello.Txt", "hi");
  for (const char* name : {"C:\\SUB\\HELLO.TXT", "c:/sub/hello.txt", "\\Sub\\hElLo.tXt", "sub/HELLO.txt"}) {
    Regs o = open(name, 0);
    ASSERT_FALSE(o.carry()) << name;
    EXPECT_EQ(read(o.ax(), 10), "hi") << name;
    close(o.ax());
  }
}

// Of host names that differ only by case DOS sees the first in byte order,
// whether or not one is spelt in upper case as DOS spells it.
TEST_F(DosFiles, OfNamesThatDifferOnlyByCaseTheFirstInByteOrderIsSeen) {
  struct Case {
    const char* names[2];
    const char* seen;
  } const cases[] = {
      {{"hello.txt", "HELLO.TXT"}, "HELLO.TXT"},
      {{"HELLO.TXT", "Hello.txt"}, "HELLO.TXT"},
      {{"hello.TXT", "Hello.txt"}, "Hello.txt"},
      {{"hELLO.txt", "heLLO.txt"}, "hELLO.txt"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.seen);
    std::filesystem::create_directory(c + "/SUB");
    for (const char* n : k.names) put_file(c + "/SUB/" + n, n);
    Regs o = open("C:\\sub\\hello.txt", 0);
    ASSERT_FALSE(o.carry());
    EXPECT_EQ(read(o.ax(), 20), k.seen);
    close(o.ax());
    std::filesystem::remove_all(c + "/SUB");
  }
  // The upper-case spelling is a link out of the drive: it is the one DOS
  // sees, and it is not seen, though a lower-case file is there.
  put_file(root + "/secret.txt", "secret");
  put_file(c + "/link.txt", "inside");
  ASSERT_EQ(symlink((root + "/secret.txt").c_str(), (c + "/LINK.TXT").c_str()), 0);
  EXPECT_EQ(open("C:\\LINK.TXT", 0).ax(), 2);
}

TEST_F(DosFiles, LongNamesAreCutToEightDotThreeAsDos5Does) {
  Regs h = create("C:\\VERYLONGNAME.TEXT");
  ASSERT_FALSE(h.carry());
  close(h.ax());
  EXPECT_TRUE(exists(c + "/VERYLONG.TEX"));
  EXPECT_FALSE(open("verylong.tex", 0).carry());
  EXPECT_TRUE(create("C:\\A.B.C").carry());  // two dots: not a DOS name
  // Host names DOS could not have made are not seen.
  put_file(c + "/a long name.txt", "x");
  EXPECT_TRUE(open("C:\\A LONG NAME.TXT", 0).carry());
}

TEST_F(DosFiles, DotDotCannotLeaveTheDrivesFolder) {
  put_file(root + "/secret.txt", "secret");
  std::filesystem::create_directory(c + "/SUB");
  for (const char* name : {"C:\\..\\SECRET.TXT", "..\\SECRET.TXT", "C:\\SUB\\..\\..\\SECRET.TXT", "../secret.txt",
                           "C:..\\SECRET.TXT"}) {
    Regs o = open(name, 0);
    EXPECT_TRUE(o.carry()) << name;
  }
  EXPECT_TRUE(create("C:\\..\\NEW.TXT").carry());
  EXPECT_TRUE(path_call(0x3900, "C:\\SUB\\..\\..\\NEWDIR").carry());
  EXPECT_FALSE(exists(root + "/NEW.TXT"));
  EXPECT_FALSE(exists(root + "/NEWDIR"));
  // ".." inside the drive is fine.
  put_file(c + "/TOP.TXT", "top");
  Regs o = open("C:\\SUB\\..\\TOP.TXT", 0);
  ASSERT_FALSE(o.carry());
  close(o.ax());
  EXPECT_EQ(file(root + "/secret.txt"), "secret");
}

TEST_F(DosFiles, AbsoluteHostPathsStayInsideTheDrive) {
  put_file(root + "/secret.txt", "secret");
  std::string host = root + "/secret.txt";  // "/tmp/dos_test_x/secret.txt"
  EXPECT_TRUE(open(host, 0).carry());
  EXPECT_TRUE(open("C:" + host, 0).carry());
  EXPECT_TRUE(create(host).carry());  // "\TMP\..." does not exist on C:
  EXPECT_EQ(file(root + "/secret.txt"), "secret");
}

TEST_F(DosFiles, SymbolicLinksOutOfTheDriveAreNotSeen) {
  put_file(root + "/secret.txt", "secret");
  ASSERT_EQ(symlink((root + "/secret.txt").c_str(), (c + "/LINK.TXT").c_str()), 0);
  ASSERT_EQ(symlink(root.c_str(), (c + "/OUT").c_str()), 0);
  put_file(c + "/REAL.TXT", "real");
  ASSERT_EQ(symlink((c + "/REAL.TXT").c_str(), (c + "/INSIDE.TXT").c_str()), 0);

  EXPECT_EQ(open("C:\\LINK.TXT", 0).ax(), 2);
  EXPECT_EQ(open("C:\\OUT\\SECRET.TXT", 0).ax(), 3);
  EXPECT_TRUE(open("C:\\OUT\\C\\REAL.TXT", 2).carry());
  // Creating over the link must not write through it.
  Regs h = create("C:\\LINK.TXT");
  if (!h.carry()) close(h.ax());
  EXPECT_EQ(file(root + "/secret.txt"), "secret");
  // A link that stays inside the drive works.
  Regs o = open("C:\\INSIDE.TXT", 0);
  ASSERT_FALSE(o.carry());
  EXPECT_EQ(read(o.ax(), 10), "real");
  close(o.ax());
}

// Rename and delete act on the name given, as the host's rename and unlink
// do: a link inside the drive is moved or removed as the link, and what it
// leads to stays where it is, byte for byte; a link out of the drive is not
// seen, so neither call finds it, and its attributes, read or set, are
// refused (access denied), its name being none DOS may make. A folder behind
// a link is a folder to DOS: delete refuses it. Remove folder and set attributes never reach through a
// link either: a link to a folder is refused as a file's name is (path not
// found), even when the folder is empty, and attributes set on a link are
// refused (access denied), so what it leads to keeps its mode; read, they are
// those of what it leads to. On a drive that keeps its lookups too.
class LinkedEntries : public DosFixture, public ::testing::WithParamInterface<bool> {
  void configure(Config& cfg) override { cfg.drives['C'].only_this_pc = GetParam(); }
};

TEST_P(LinkedEntries, CallsThatChangeAnEntryActOnTheLinkNeverWhatItLeadsTo) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;    // in C:\GAME
    std::string target;  // what the link holds
    bool folder, inside, empty;
    uint16_t delete_error, rename_error, rmdir_error, set_error;  // 0: done
    uint16_t attributes;  // read through the link, or the error
  };
  const Case cases[] = {
      {"FILELINK.TXT", "../OTHER/X.TXT", false, true, false, 0, 0, 3, 5, 0x20},
      {"DIRLINK", "../OTHER/DIR", true, true, false, 5, 0, 3, 5, 0x10},
      {"EMPTYDIR", "../OTHER/EMPTY", true, true, true, 5, 0, 3, 5, 0x10},
      {"OUTFILE.TXT", root + "/secret.txt", false, false, false, 2, 2, 3, 5, 5},
      {"OUTDIR", root + "/outdir", true, false, false, 2, 2, 3, 5, 5},
  };
  const std::string text = "the user's own text\r\n";
  auto prepare = [&](const Case& k) {
    for (const std::string& d : {c + "/GAME", c + "/OTHER", root + "/outdir"}) fs::remove_all(d);
    fs::create_directories(c + "/GAME");
    fs::create_directories(c + "/OTHER/DIR");
    fs::create_directories(c + "/OTHER/EMPTY");
    fs::create_directories(root + "/outdir");
    put_file(c + "/OTHER/X.TXT", text);
    put_file(c + "/OTHER/DIR/IN.TXT", text);
    put_file(root + "/secret.txt", text);
    put_file(root + "/outdir/IN.TXT", text);
    ASSERT_EQ(symlink(k.target.c_str(), (c + "/GAME/" + k.name).c_str()), 0);
  };
  auto mode_of = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode : mode_t(0);
  };
  // What the link leads to, as it was: there, of the same mode, and byte for byte.
  auto target_kept = [&](const Case& k) {
    std::string real = k.inside ? c + "/GAME/" + k.target : k.target;
    if (!(mode_of(real) & S_IWUSR)) return false;
    if (k.empty) return fs::is_directory(real) && fs::is_empty(real);
    return k.folder ? file(real + "/IN.TXT") == text : file(real) == text;
  };
  auto is_link = [](const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string dos = std::string("C:\\GAME\\") + k.name, link = c + "/GAME/" + k.name;

    prepare(k);
    Regs del = path_call(0x4100, dos);
    EXPECT_EQ(del.carry() ? del.ax() : 0, k.delete_error) << "delete";
    EXPECT_EQ(is_link(link), k.delete_error != 0) << "delete";
    EXPECT_TRUE(target_kept(k)) << "delete";

    prepare(k);
    Regs ren;
    ren.set_ah(0x56);
    ren.edx = this->text(dos);
    ren.edi = this->text("C:\\GAME\\MOVED", 0x100);
    ren = call(ren);
    EXPECT_EQ(ren.carry() ? ren.ax() : 0, k.rename_error) << "rename";
    EXPECT_EQ(is_link(link), k.rename_error != 0) << "rename";
    EXPECT_EQ(is_link(c + "/GAME/MOVED"), k.rename_error == 0) << "rename";
    EXPECT_TRUE(target_kept(k)) << "rename";
    if (k.rename_error == 0 && !k.empty) {  // still leads where it led
      Regs o = open(k.folder ? "C:\\GAME\\MOVED\\IN.TXT" : "C:\\GAME\\MOVED", 0);
      ASSERT_FALSE(o.carry()) << "rename";
      EXPECT_EQ(read(o.ax(), 100), text) << "rename";
      close(o.ax());
    }

    prepare(k);
    Regs rd = path_call(0x3A00, dos);
    EXPECT_EQ(rd.carry() ? rd.ax() : 0, k.rmdir_error) << "rmdir";
    EXPECT_TRUE(is_link(link)) << "rmdir";
    EXPECT_TRUE(target_kept(k)) << "rmdir";

    prepare(k);
    const std::string real = k.inside ? c + "/GAME/" + k.target : k.target;
    const mode_t before = mode_of(real);
    Regs set = path_call(0x4301, dos, 0x01);  // read-only
    EXPECT_EQ(set.carry() ? set.ax() : 0, k.set_error) << "set attributes";
    EXPECT_EQ(mode_of(real), before) << "set attributes";
    EXPECT_TRUE(target_kept(k)) << "set attributes";
    Regs get = path_call(0x4300, dos);
    EXPECT_EQ(get.carry() ? get.ax() : get.cx(), k.attributes) << "attributes";

    // A file renamed to the name a link out of the drive holds, which DOS
    // does not see: refused (access denied), the link still the same link,
    // the file where it was, and what the link leads to kept.
    if (!k.inside && !k.folder) {
      prepare(k);
      put_file(c + "/GAME/NEW.TXT", "new");
      ren = Regs{};
      ren.set_ah(0x56);
      ren.edx = this->text("C:\\GAME\\NEW.TXT");
      ren.edi = this->text(dos, 0x100);
      ren = call(ren);
      EXPECT_EQ(ren.carry() ? ren.ax() : 0, 5) << "rename onto";
      EXPECT_TRUE(is_link(link)) << "rename onto";
      EXPECT_EQ(fs::read_symlink(link), k.target) << "rename onto";
      EXPECT_TRUE(target_kept(k)) << "rename onto";
      EXPECT_EQ(file(c + "/GAME/NEW.TXT"), "new") << "rename onto";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LookupsKeptOrNot, LinkedEntries, ::testing::Bool());

TEST_F(DosFiles, DeviceNamesOpenDevicesInAnyFolder) {
  std::filesystem::create_directory(c + "/SUB");
  Regs n = open("NUL", 2);
  ASSERT_FALSE(n.carry());
  EXPECT_EQ(write(n.ax(), "gone").eax, 4u);
  close(n.ax());
  Regs n2 = open("C:\\SUB\\NUL.TXT", 1);
  EXPECT_FALSE(n2.carry());
  close(n2.ax());
  EXPECT_TRUE(open("C:\\NOSUCH\\NUL", 1).carry());  // the folder must exist, as DOS checks
  dos_capture_console(true);
  Regs con = open("con", 1);
  ASSERT_FALSE(con.carry());
  write(con.ax(), "to the screen");
  close(con.ax());
  EXPECT_EQ(dos_captured_console(), "to the screen");
  EXPECT_FALSE(exists(c + "/NUL"));
  EXPECT_FALSE(exists(c + "/CON"));
}

TEST_F(DosFiles, DirectoriesAreMadeChangedAndRemoved) {
  EXPECT_FALSE(path_call(0x3900, "C:\\GAMES").carry());
  EXPECT_FALSE(path_call(0x3900, "C:\\GAMES\\VANTLE").carry());
  EXPECT_TRUE(path_call(0x3900, "C:\\GAMES").carry());  // exists
  EXPECT_TRUE(std::filesystem::is_directory(c + "/GAMES/VANTLE"));
  EXPECT_FALSE(path_call(0x3B00, "c:\\games\\vantle").carry());
  EXPECT_EQ(path_call(0x3B00, "C:\\NOTHERE").ax(), 3);
  Regs q;
  q.set_ah(0x47);
  q.set_dl(3);
  q.esi = scratch + 0x2000;
  q = call(q);
  EXPECT_FALSE(q.carry());
  EXPECT_STREQ(reinterpret_cast<const char*>(linear(scratch + 0x2000)), "GAMES\\VANTLE");
  // A relative name goes from there.
  Regs h = create("HERE.TXT");
  ASSERT_FALSE(h.carry());
  close(h.ax());
  EXPECT_TRUE(exists(c + "/GAMES/VANTLE/HERE.TXT"));
  EXPECT_EQ(path_call(0x3A00, "C:\\GAMES\\VANTLE").ax(), 0x10);  // the current directory
  EXPECT_EQ(path_call(0x3A00, "C:\\GAMES").ax(), 5);              // not empty
  EXPECT_FALSE(path_call(0x3B00, "\\").carry());
  EXPECT_FALSE(path_call(0x4100, "C:\\GAMES\\VANTLE\\HERE.TXT").carry());
  EXPECT_FALSE(path_call(0x3A00, "C:\\GAMES\\VANTLE").carry());
  EXPECT_FALSE(exists(c + "/GAMES/VANTLE"));
}

TEST_F(DosFiles, TheCurrentDriveIsSelectedAndReadBack) {
  Regs q;
  q.set_ah(0x19);
  EXPECT_EQ(call(q).al(), 2);
  q.set_ah(0x0E);
  q.set_dl(17);  // R:
  EXPECT_GE(call(q).al(), 18);
  q.set_ah(0x19);
  EXPECT_EQ(call(q).al(), 17);
  q.set_ah(0x0E);
  q.set_dl(24);  // Y: is not there: the drive stays
  call(q);
  q.set_ah(0x19);
  EXPECT_EQ(call(q).al(), 17);
  q.set_ah(0x47);
  q.set_dl(25);  // Y:
  q.esi = scratch;
  EXPECT_EQ(call(q).ax(), 0x0F);
}

TEST_F(DosFiles, AttributesDeleteAndRename) {
  put_file(c + "/A.TXT", "a");
  Regs g = path_call(0x4300, "a.txt");
  ASSERT_FALSE(g.carry());
  EXPECT_EQ(g.cx() & 0x01, 0);
  EXPECT_FALSE(path_call(0x4301, "a.txt", 0x01).carry());
  EXPECT_EQ(path_call(0x4300, "a.txt").cx() & 0x01, 1);
  EXPECT_EQ(open("a.txt", 2).ax(), 5);  // read-only
  EXPECT_EQ(path_call(0x4100, "a.txt").ax(), 5);
  EXPECT_FALSE(path_call(0x4301, "a.txt", 0x00).carry());
  Regs ren;
  ren.set_ah(0x56);
  ren.edx = text("A.TXT");
  ren.edi = text("C:\\B.TXT", 0x100);
  EXPECT_FALSE(call(ren).carry());
  EXPECT_TRUE(exists(c + "/B.TXT"));
  ren.edi = text("R:\\B.TXT", 0x100);
  ren.edx = text("B.TXT");
  EXPECT_EQ(call(ren).ax(), 0x11);  // not the same drive
  EXPECT_FALSE(path_call(0x4100, "b.txt").carry());
  EXPECT_EQ(path_call(0x4100, "b.txt").ax(), 2);
  EXPECT_EQ(path_call(0x4300, "C:\\NO\\B.TXT").ax(), 3);
}

// A name longer than DOS holds (127 characters and the terminator) is not
// found rather than cut short into the name of what its first 127 characters
// name: an installer looking for a free temporary name in a deep folder tried
// 65,534 names that all came out as that one folder.
TEST_F(DosFiles, ANameLongerThanDosHoldsIsNotFoundRatherThanCutShort) {
  // A folder whose path is one character longer than DOS holds.
  std::string dos = "C:", host = c;
  for (int i = 0; i < 13; ++i) dos += "\\AAAAAAAA", host += "/AAAAAAAA";
  dos += "\\BBBBBBBB";
  host += "/BBBBBBBB";
  std::filesystem::create_directories(host);
  ASSERT_EQ(dos.size(), 128u);
  EXPECT_EQ(path_call(0x4300, dos).ax(), 3);
  EXPECT_EQ(path_call(0x4300, dos + "\\CX00001.$$$").ax(), 3);
  EXPECT_EQ(path_call(0x3C00, dos + "\\CX00001.$$$").ax(), 3);
  EXPECT_FALSE(path_call(0x3C00, dos.substr(0, 119) + "\\BBBB.TX").carry());  // 127 characters
}

TEST_F(DosFiles, FindFirstAndNextListMatchingNamesInOrder) {
  put_file(c + "/b.txt", "bb");
  put_file(c + "/A.TXT", "a");
  put_file(c + "/C.DAT", "c");
  std::filesystem::create_directory(c + "/DIR.TXT");
  Regs dta;
  dta.set_ah(0x1A);
  dta.edx = scratch + 0x3000;
  call(dta);
  Regs f = path_call(0x4E00, "*.TXT", 0);
  std::vector<std::string> names;
  for (; !f.carry(); f = [&] {
         Regs n;
         n.set_ah(0x4F);
         return call(n);
       }()) {
    names.push_back(reinterpret_cast<const char*>(linear(scratch + 0x3000 + 30)));
  }
  EXPECT_EQ(f.ax(), 0x12);
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B.TXT"}));
  Regs d = path_call(0x4E00, "*.*", 0x10);
  ASSERT_FALSE(d.carry());
  EXPECT_STREQ(reinterpret_cast<const char*>(linear(scratch + 0x3000 + 30)), "A.TXT");
  EXPECT_EQ(peek32(scratch + 0x3000 + 26), 1u);
  EXPECT_EQ(path_call(0x4E00, "*.XYZ", 0).ax(), 0x12);
  EXPECT_EQ(path_call(0x4E00, "C:\\NONE\\*.*", 0).ax(), 3);
}

TEST_F(DosFiles, SharingModesAreEnforced) {
  put_file(c + "/S.DAT", "s");
  Regs a = open("S.DAT", 0x20);  // read, deny write
  ASSERT_FALSE(a.carry());
  EXPECT_EQ(open("S.DAT", 0x42).ax(), 0x20);  // read/write, deny none: refused
  Regs b = open("S.DAT", 0x40);                // read, deny none: fine
  EXPECT_FALSE(b.carry());
  close(a.ax());
  close(b.ax());
  Regs w = open("S.DAT", 0x42);
  EXPECT_FALSE(w.carry());
  close(w.ax());
}

TEST_F(DosFiles, HandlesAreDuplicatedAndShareTheirPosition) {
  put_file(c + "/D.DAT", "0123456789");
  Regs o = open("D.DAT", 0);
  Regs d;
  d.set_ah(0x45);
  d.set_bx(o.ax());
  d = call(d);
  ASSERT_FALSE(d.carry());
  EXPECT_EQ(read(o.ax(), 3), "012");
  EXPECT_EQ(read(d.ax(), 3), "345");
  close(o.ax());
  EXPECT_EQ(read(d.ax(), 3), "678");
  close(d.ax());
  EXPECT_EQ(close(d.ax()).ax(), 6);
}

TEST_F(DosFiles, SetFileTimeWorksThroughAReadHandleOfAReadOnlyFile) {
  Regs h = create("STAMP.DAT");
  write(h.ax(), "data");
  close(h.ax());
  ASSERT_FALSE(path_call(0x4301, "STAMP.DAT", 0x01).carry());  // the mode first, then the time
  Regs o = open("STAMP.DAT", 0);
  ASSERT_FALSE(o.carry());
  uint16_t date = uint16_t(((1996 - 1980) << 9) | (7 << 5) | 14), time = uint16_t((13 << 11) | (37 << 5) | 21);
  Regs t;
  t.set_ax(0x5701);
  t.set_bx(o.ax());
  t.set_cx(time);
  t.set_dx(date);
  EXPECT_FALSE(call(t).carry());
  close(o.ax());
  Regs o2 = open("STAMP.DAT", 0);
  Regs g;
  g.set_ax(0x5700);
  g.set_bx(o2.ax());
  g = call(g);
  EXPECT_EQ(g.dx(), date);
  EXPECT_EQ(g.cx(), time);
  close(o2.ax());
  struct stat st;
  stat((c + "/STAMP.DAT").c_str(), &st);
  EXPECT_EQ(st.st_mtime, dos_unpack_time(date, time));
  EXPECT_EQ(path_call(0x4300, "STAMP.DAT").cx() & 1, 1);
}

TEST_F(DosFiles, AWrittenFileIsStampedWithTheDosClock) {
  Regs h = create("NOW.DAT");
  write(h.ax(), "x");
  close(h.ax());
  struct stat st;
  stat((c + "/NOW.DAT").c_str(), &st);
  EXPECT_EQ(st.st_mtime, dos_clock_seconds());
  Regs d;
  d.set_ah(0x2A);
  d = call(d);
  EXPECT_EQ(d.cx(), 1995);
  EXPECT_EQ(d.dh(), 10);
  EXPECT_EQ(d.dl(), 1);
}

}  // namespace
}  // namespace pc::testing

namespace pc::testing {
namespace {

class DosStartDirectory : public DosFixture {
 protected:
  void configure(Config& cfg) override {
    std::filesystem::create_directories(c + "/Games/Vorlan");
    cfg.cwd = "C:\\Games\\Vorlan";
  }
};

TEST_F(DosStartDirectory, TheCurrentDirectoryComesFromTheSettings) {
  put_file(c + "/Games/Vorlan/MAIN.DAT", "m");
  Regs o = open("MAIN.DAT", 0);
  ASSERT_FALSE(o.carry());
  close(o.ax());
  Regs q;
  q.set_ah(0x47);
  q.set_dl(0);
  q.esi = scratch;
  call(q);
  EXPECT_STREQ(reinterpret_cast<const char*>(linear(scratch)), "GAMES\\VORLAN");
  EXPECT_EQ(dos_host_path("C:\\GAMES\\VORLAN\\MAIN.DAT"), c + "/Games/Vorlan/MAIN.DAT");
  EXPECT_EQ(dos_host_path("C:\\..\\x"), "");
}

// A drive only this PC changes keeps its lookups until DOS changes a disk: each
// change is seen by the next lookup, as on a drive that asks the host each time.
class KeptLookups : public DosFixture {
  void configure(Config& cfg) override { cfg.drives['C'].only_this_pc = true; }
};

TEST_F(KeptLookups, EveryChangeThroughDosIsSeenByTheNextLookup) {
  auto opens = [&](const std::string& name) {
    Regs q = open(name, 0);
    if (!q.carry()) close(q.ax());
    return !q.carry();
  };
  auto attributes = [&](const std::string& name) { return path_call(0x4300, name).cx(); };
  // Each looked up before the change, so a kept answer would be the old one.
  EXPECT_FALSE(opens("NEW.DAT"));
  Regs q = create("NEW.DAT");
  ASSERT_FALSE(q.carry());
  close(q.ax());
  EXPECT_TRUE(opens("NEW.DAT")) << "created";
  EXPECT_FALSE(opens("SUB\\IN.DAT"));
  EXPECT_FALSE(path_call(0x3900, "SUB").carry());
  q = create("SUB\\IN.DAT");
  EXPECT_FALSE(q.carry()) << "a folder made";
  close(q.ax());
  EXPECT_TRUE(opens("SUB\\IN.DAT"));
  Regs r;
  r.set_ah(0x56);
  r.edx = text("NEW.DAT");
  r.edi = text("OLD.DAT", 0x80);
  r.es = r.ds;
  EXPECT_FALSE(call(r).carry());
  EXPECT_FALSE(opens("NEW.DAT")) << "renamed away";
  EXPECT_TRUE(opens("OLD.DAT")) << "renamed here";
  EXPECT_EQ(attributes("OLD.DAT") & 1, 0);
  EXPECT_FALSE(path_call(0x4301, "OLD.DAT", 1).carry());
  EXPECT_EQ(attributes("OLD.DAT") & 1, 1) << "made read-only";
  EXPECT_FALSE(path_call(0x4301, "OLD.DAT", 0).carry());
  EXPECT_FALSE(path_call(0x4100, "OLD.DAT").carry());
  EXPECT_FALSE(opens("OLD.DAT")) << "deleted";
  // The host's own change is seen once it is told.
  EXPECT_FALSE(opens("HOST.DAT"));
  put_file(c + "/HOST.DAT", "h");
  dos_note_disk_change();
  EXPECT_TRUE(opens("HOST.DAT")) << "put by the host";
}

}  // namespace
}  // namespace pc::testing

namespace pc::testing {
namespace {

// The failed-call test setting: only the second rename and the second close of
// a written file fail; a close of a file only read is not counted.
class FailedCalls : public DosFixture {
  void configure(Config& cfg) override {
    cfg.fail_rename_at = 2;
    cfg.fail_close_at = 2;
  }

 protected:
  Regs rename(const std::string& from, const std::string& to) {
    Regs q;
    q.set_ah(0x56);
    q.edx = text(from);
    q.edi = text(to, 0x100);
    return call(q);
  }
};

TEST_F(FailedCalls, TheNthRenameAndTheNthCloseOfAWrittenFileFail) {
  for (const char* name : {"A", "B", "C"}) put_file(c + "/" + name + ".OLD", name);
  EXPECT_FALSE(rename("A.OLD", "A.NEW").carry());
  Regs second = rename("B.OLD", "B.NEW");
  EXPECT_TRUE(second.carry());
  EXPECT_EQ(second.ax(), 5);
  EXPECT_EQ(file(c + "/B.OLD"), "B");
  EXPECT_FALSE(exists(c + "/B.NEW"));
  EXPECT_FALSE(rename("C.OLD", "C.NEW").carry());
  EXPECT_TRUE(exists(c + "/C.NEW"));

  auto written = [&](const std::string& name) {
    Regs h = create(name);
    EXPECT_FALSE(h.carry());
    EXPECT_FALSE(write(h.ax(), name).carry());
    return uint16_t(h.ax());
  };
  EXPECT_FALSE(close(written("ONE.DAT")).carry());
  Regs read_only = open("ONE.DAT", 0);
  ASSERT_FALSE(read_only.carry());
  EXPECT_FALSE(close(read_only.ax()).carry());  // not counted
  uint16_t two = written("TWO.DAT");
  Regs failed = close(two);
  EXPECT_TRUE(failed.carry());
  EXPECT_EQ(failed.ax(), 5);
  EXPECT_EQ(close(two).ax(), 6);  // the handle was freed all the same
  EXPECT_EQ(file(c + "/TWO.DAT"), "TWO.DAT");
  EXPECT_FALSE(close(written("THREE.DAT")).carry());
}

}  // namespace
}  // namespace pc::testing
