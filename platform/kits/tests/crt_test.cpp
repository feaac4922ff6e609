// The C run-time over DOS: streams with the text framing of DOS run-times,
// handles, files and directories, the environment, the heap and the rest.
#include "platform/kits/crt.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/boot.h"
#include "platform/kits/crt_internal.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"
#include "platform/services/dos.h"

namespace {

// Each test gets a fresh temporary directory with host folders for drives C and W, the latter
// write-protected, and a freshly booted PC. TearDown powers the PC off before removing the
// directory.
class Crt : public ::testing::Test {
 protected:
  std::string root, c, w;

  void SetUp() override {
    char t[] = "/tmp/crt_test_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    root = t;
    c = root + "/c";
    w = root + "/w";
    std::filesystem::create_directory(c);
    std::filesystem::create_directory(w);
    boot_pc();
  }

  void boot_pc() {
    pc::Config cfg;
    cfg.headless = true;
    cfg.drives['C'].host_dir = c;
    cfg.drives['W'].host_dir = w;
    cfg.drives['W'].write_protected = true;
    cfg.cwd = "C:\\";
    // Both variables are read back verbatim by GetenvReadsTheDosEnvironmentBlock.
    cfg.env = {"BLASTER=A220 I5 D1 H5 T6", "windir=C:\\WINDOWS"};
    pc::boot(cfg);
    pc::dos_set_host_stdout(false);
  }

  void TearDown() override {
    pc::power_off();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // The host path on drive C. Files created through the run-time appear here under upper-case
  // names; for example, notes.txt is stored as NOTES.TXT.
  std::string host(const std::string& name) { return c + "/" + name; }
  static void put(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }
  static std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::string read_all(crt::FILE* f) {
    std::string s;
    // Reads byte by byte through fgetc, so the stream's text framing applies up to EOF.
    for (int ch; (ch = crt::fgetc(f)) != EOF;) s += char(ch);
    return s;
  }
};

TEST_F(Crt, TextModeWritesCrLfAndReadsItBack) {
  crt::FILE* f = crt::fopen("notes.txt", "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(crt::fputs("one\ntwo\n", f), 0);
  EXPECT_EQ(crt::fprintf(f, "%d\n", 3), 2);
  EXPECT_EQ(crt::fclose(f), 0);
  // Each \n is written as \r\n, making 13 bytes on disk. fprintf still returns 2, the characters
  // it was given.
  EXPECT_EQ(get(host("NOTES.TXT")), "one\r\ntwo\r\n3\r\n");
  f = crt::fopen("NOTES.TXT", "rt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "one\ntwo\n3\n");
  EXPECT_TRUE(crt::feof(f));
  crt::fclose(f);
}

TEST_F(Crt, TextReadingDropsCrAndTakesTheNextByteAsItIs) {
  put(host("FRAME.DAT"), std::string("A\r\rB\rC\r\nD\rXE", 12));
  crt::FILE* f = crt::fopen("frame.dat", "r");
  ASSERT_NE(f, nullptr);
  // Each CR is dropped and the byte after it is kept as it is. So "\r\r" yields "\r", "\rC" yields
  // "C", "\r\n" yields "\n", and "\rX" yields "X".
  EXPECT_EQ(read_all(f), "A\rBC\nDXE");
  crt::fclose(f);
}

TEST_F(Crt, Byte1AEndsTheTextEvenRightAfterACr) {
  put(host("EOF1.DAT"), std::string("ab\x1A" "cd", 5));
  put(host("EOF2.DAT"), std::string("ab\r\x1A" "cd", 6));
  for (const char* name : {"EOF1.DAT", "EOF2.DAT"}) {
    crt::FILE* f = crt::fopen(name, "r");
    ASSERT_NE(f, nullptr);
    // In text mode 1Ah ends the data even right after a CR. Binary mode returns all 5 or 6 bytes.
    EXPECT_EQ(read_all(f), "ab") << name;
    EXPECT_TRUE(crt::feof(f));
    EXPECT_EQ(crt::fgetc(f), EOF);  // the end stays the end
    crt::fclose(f);
    f = crt::fopen(name, "rb");
    EXPECT_EQ(read_all(f).size(), std::string(name) == "EOF1.DAT" ? 5u : 6u);
    crt::fclose(f);
  }
}

// The 10 at 0x20 is the record's only LF. Text mode writes it as CR LF, giving 573 bytes, and
// drops that CR again on reading, so the 572 bytes come back unchanged.
TEST_F(Crt, TheParamRecordWithIrq10SurvivesTheTextFraming) {
  // A settings record whose card_irq is 10, holding no other 0Ah, is
  // stored with 0D 0A 00 00 00 at 0x20 of a 573-byte file and reads back as 10.
  unsigned char record[572] = {};
  record[0x00] = 1;
  record[0x20] = 10;
  crt::FILE* f = crt::fopen("param.cfg", "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(crt::fwrite(record, 1, 572, f), 572u);
  crt::fclose(f);
  std::string disk = get(host("PARAM.CFG"));
  ASSERT_EQ(disk.size(), 573u);
  EXPECT_EQ(disk.substr(0x20, 5), std::string("\r\n\0\0\0", 5));
  unsigned char back[572];
  std::memset(back, 0xEE, sizeof back);
  f = crt::fopen("param.cfg", "r");
  EXPECT_EQ(crt::fread(back, 1, 572, f), 572u);
  crt::fclose(f);
  EXPECT_EQ(std::memcmp(back, record, 572), 0);
}

// The 512 bytes hold every value twice, and binary mode adds and drops none of them. After seeking
// to 10, fgetc returns the byte whose value is 10, and the position becomes 11.
TEST_F(Crt, BinaryModeKeepsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  all += all;
  crt::FILE* f = crt::fopen("bin.dat", "wb");
  EXPECT_EQ(crt::fwrite(all.data(), 1, all.size(), f), all.size());
  crt::fclose(f);
  EXPECT_EQ(get(host("BIN.DAT")), all);
  f = crt::fopen("bin.dat", "rb");
  std::string back(all.size(), '\0');
  EXPECT_EQ(crt::fread(back.data(), 1, back.size(), f), all.size());
  EXPECT_EQ(back, all);
  EXPECT_EQ(crt::ftell(f), long(all.size()));
  EXPECT_EQ(crt::fseek(f, 10, SEEK_SET), 0);
  EXPECT_EQ(crt::fgetc(f), 10);
  EXPECT_EQ(crt::ftell(f), 11);
  crt::fclose(f);
}

TEST_F(Crt, OpenModesBehaveAsTheRunTimeDefines) {
  EXPECT_EQ(crt::fopen("missing.txt", "r"), nullptr);
  EXPECT_EQ(crt::fopen("missing.txt", "r+"), nullptr);
  EXPECT_EQ(crt::fopen("bad.txt", "x"), nullptr);

  crt::FILE* f = crt::fopen("log.txt", "a");  // created
  crt::fputs("1\n", f);
  crt::fclose(f);
  f = crt::fopen("log.txt", "a");
  crt::fputs("2\n", f);
  crt::fclose(f);
  EXPECT_EQ(get(host("LOG.TXT")), "1\r\n2\r\n");

  put(host("ZEND.TXT"), "old\r\n\x1A");  // appending in text mode removes a final 1Ah
  f = crt::fopen("zend.txt", "at");
  crt::fputs("new\n", f);
  crt::fclose(f);
  EXPECT_EQ(get(host("ZEND.TXT")), "old\r\nnew\r\n");

  f = crt::fopen("both.dat", "w+b");
  crt::fputs("abcdef", f);
  crt::fseek(f, 2, SEEK_SET);
  EXPECT_EQ(crt::fgetc(f), 'c');
  // A zero seek between reading and writing lets the update stream switch direction, so the 'X'
  // lands at offset 3.
  crt::fseek(f, 0, SEEK_CUR);
  crt::fputc('X', f);
  crt::rewind(f);
  EXPECT_EQ(read_all(f), "abcXef");
  crt::fclose(f);

  f = crt::fopen("both.dat", "r+b");
  crt::fseek(f, 0, SEEK_END);
  crt::fputc('!', f);
  crt::fclose(f);
  EXPECT_EQ(get(host("BOTH.DAT")), "abcXef!");

  f = crt::fopen("both.dat", "a+b");
  EXPECT_EQ(crt::fgetc(f), EOF);  // at the end
  // In append mode the write goes to the end regardless of the read position.
  crt::fputc('?', f);
  crt::rewind(f);
  EXPECT_EQ(read_all(f), "abcXef!?");
  crt::fclose(f);

  f = crt::fopen("both.dat", "w");  // truncated
  crt::fclose(f);
  EXPECT_EQ(get(host("BOTH.DAT")), "");
}

// A size of 79 leaves room for 78 characters and the terminator. So the 100 x's come as 78, then
// the remaining 22 with the newline; the CR of each CRLF is dropped.
TEST_F(Crt, FgetsDeliversLongLinesInPieces) {
  put(host("LINES.TXT"), std::string(100, 'x') + "\r\nshort\r\n");
  crt::FILE* f = crt::fopen("lines.txt", "rt");
  char buf[79];
  ASSERT_NE(crt::fgets(buf, 79, f), nullptr);
  EXPECT_EQ(std::string(buf), std::string(78, 'x'));
  ASSERT_NE(crt::fgets(buf, 79, f), nullptr);
  EXPECT_EQ(std::string(buf), std::string(22, 'x') + "\n");
  ASSERT_NE(crt::fgets(buf, 79, f), nullptr);
  EXPECT_EQ(std::string(buf), "short\n");
  EXPECT_EQ(crt::fgets(buf, 79, f), nullptr);
  crt::fclose(f);
}

TEST_F(Crt, ReadingByteByByteIsBuffered) {
  put(host("LIB.DAT"), std::string(20000, 'L'));
  crt::FILE* f = crt::fopen("lib.dat", "rb");
  pc::trace_capture(true);
  int n = 0;
  while (crt::fgetc(f) != EOF) ++n;
  std::string t = pc::trace_captured();
  pc::trace_capture(false);
  crt::fclose(f);
  EXPECT_EQ(n, 20000);
  size_t reads = 0;
  for (size_t p = 0; (p = t.find("dos 3F read", p)) != std::string::npos; ++p) ++reads;
  // 20000 bytes at 4096 per read need 5 reads with data and one that finds the end, hence at most
  // 6.
  EXPECT_LE(reads, 6u);  // 4 KiB at a time, not one call a byte
}

// A stream that seeks within what it has read keeps those bytes rather than
// asking DOS again, and accounts the calls it leaves out. A long run of mixed
// stream calls reads the same bytes, gets the same answers and takes the same
// virtual time as a stream that asks DOS every time; with writes and handle
// calls in between, the same bytes and answers.
TEST_F(Crt, SeeksWithinTheBufferMatchAStreamThatAsksDosEveryTime) {
  std::string data;
  uint32_t seed = 7;
  auto next = [&seed](uint32_t n) {
    // Every run sets the seed before it starts, so the same seed replays the same script. Each
    // draw gives a value from 0 to n - 1.
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  // The data mixes the bytes text mode treats specially (CR, LF, 1Ah and zero) with plain ones.
  // Every seventh byte is raised by up to 199 to add other values.
  for (int i = 0; i < 23000; ++i) data += char("ab\r\n\x1A\x00xyz"[next(9)] + (i % 7 == 0 ? next(200) : 0));
  // One run: the log of every answer (and, in `timed` runs, the clock).
  auto run = [&](bool shortcuts, bool mixed, const char* mode, uint32_t script) {
    pc::power_off();
    put(host("DATA.BIN"), data);
    put(host("OTHER.BIN"), "other");
    boot_pc();
    crt::detail::set_stream_shortcuts(shortcuts);
    seed = script;
    std::string log;
    auto note = [&log](const char* what, long v) { log += std::string(what) + std::to_string(v) + " "; };
    int64_t start = pc::now_subticks();
    crt::FILE* f = crt::fopen("data.bin", mode);
    uint8_t* guest = static_cast<uint8_t*>(crt::malloc(20000));
    uint8_t host_buf[20000];
    char line[300];
    for (int op = 0; op < 2500; ++op) {
      switch (next(mixed ? 14 : 11)) {
        case 0: note("set", crt::fseek(f, long(next(30000)) - 100, SEEK_SET)); break;
        case 1: note("cur", crt::fseek(f, long(next(12000)) - 6000, SEEK_CUR)); break;
        case 2: note("end", crt::fseek(f, -long(next(9000)), SEEK_END)); break;
        // Seeks about 2 GiB away, forward from the start or backward from the current position;
        // whatever they return is logged like any other answer.
        case 3: note("far", crt::fseek(f, next(2) ? 0x80000010L : -0x7FFFFFF0L, next(2) ? SEEK_SET : SEEK_CUR)); break;
        case 4:
          for (int k = int(next(40)); k >= 0; --k) note("c", crt::fgetc(f));
          break;
        case 5: {
          size_t n = crt::fread(host_buf, 1, 1 + next(300), f);
          note("r", long(n));
          note("=", long(std::string(reinterpret_cast<char*>(host_buf), n).find('x')));
          break;
        }
        case 6: {
          // Reading into guest memory or the host buffer exercises both destinations with the same
          // script.
          uint8_t* to = next(2) ? guest : host_buf;
          size_t n = crt::fread(to, 1, 4096 + next(14000), f);
          note("R", long(n));
          // Every 97th byte read goes into the log, so wrong data shows up without logging all of
          // it.
          for (size_t i = 0; i < n; i += 97) note("", to[i]);
          break;
        }
        case 7: note("t", crt::ftell(f)); break;
        case 8: note("u", crt::ungetc(int(next(256)), f)); break;
        case 9:
          note("e", crt::feof(f) * 2 + crt::ferror(f));
          if (next(4) == 0) crt::clearerr(f);
          if (next(8) == 0) crt::rewind(f);
          break;
        case 10: note("g", crt::fgets(line, 2 + int(next(290)), f) ? long(std::strlen(line)) : -1); break;
        case 11: {  // the file changes under the stream (near where it reads), through another stream
          crt::FILE* w = crt::fopen("data.bin", "r+b");
          // The other stream writes CHANGED within 300 bytes of the reading stream's position,
          // where kept bytes are most likely to be stale.
          crt::fseek(w, std::max(0L, crt::ftell(f) + long(next(600)) - 300), SEEK_SET);
          crt::fputs("CHANGED", w);
          crt::fclose(w);
          break;
        }
        case 12: note("L", crt::lseek(crt::fileno(f), long(next(300)) - 150, SEEK_CUR)); break;
        default: {
          char b[64];
          note("H", crt::read(crt::fileno(f), b, 1 + next(63)));
          note("T", crt::tell(crt::fileno(f)));
          break;
        }
      }
      if (!mixed) note("@", long(pc::now_subticks() - start));
      log += "\n";
    }
    crt::fclose(f);
    return log;
  };
  // A seek back reads what another stream wrote since, kept bytes or not.
  for (bool kept : {false, true}) {
    put(host("DATA.BIN"), data);
    crt::FILE* f = crt::fopen("data.bin", "rb");
    char b[8] = {};
    ASSERT_EQ(crt::fread(b, 1, 6, f), 6u);
    // The kept case first seeks within the six bytes already read and then seeks again after the
    // other stream's write. Both cases must read "NEW" at offset 3.
    ASSERT_EQ(crt::fseek(f, kept ? 2 : 3, SEEK_SET), 0);
    crt::FILE* w = crt::fopen("data.bin", "r+b");
    crt::fseek(w, 3, SEEK_SET);
    crt::fputs("NEW", w);
    crt::fclose(w);
    if (kept) {
      ASSERT_EQ(crt::fseek(f, 3, SEEK_SET), 0);
    }
    ASSERT_EQ(crt::fread(b, 1, 3, f), 3u);
    EXPECT_EQ(std::string(b, 3), "NEW");
    crt::fclose(f);
  }
  for (const char* mode : {"rb", "rt"})
    for (bool mixed : {false, true})
      for (uint32_t script : {1u, 2u, 3u}) {
        std::string asking = run(false, mixed, mode, script), keeping = run(true, mixed, mode, script);
        // The first line that differs, and the one before it.
        size_t at = 0, before = 0;
        // Compares the two logs line by line to find the first line that differs and the line
        // before it, for the failure message.
        while (at < asking.size() && asking.compare(at, asking.find('\n', at) - at + 1, keeping, at,
                                                    asking.find('\n', at) - at + 1) == 0) {
          before = at;
          at = asking.find('\n', at) + 1;
        }
        EXPECT_EQ(at, asking.size()) << mode << (mixed ? " mixed" : "") << " script " << script << " after "
                                     << asking.substr(before, at - before) << "asking: "
                                     << asking.substr(at, asking.find('\n', at) - at)
                                     << "\nkeeping: " << keeping.substr(at, keeping.find('\n', at) - at);
        EXPECT_EQ(asking.size(), keeping.size());
      }
  // Leaves the shortcuts switched on after the last run.
  crt::detail::set_stream_shortcuts(true);
}

TEST_F(Crt, LowLevelHandlesCreateSwitchToBinaryAndReopen) {
  int h = crt::creat("level.dat", crt::kIREAD | crt::kIWRITE);
  ASSERT_GE(h, 0);
  // A handle from creat starts in text mode, so setmode returns O_TEXT. After the switch, write
  // stores "a\nb" as exactly 3 bytes.
  EXPECT_EQ(crt::setmode(h, crt::O_BINARY), crt::O_TEXT);
  EXPECT_EQ(crt::write(h, "a\nb", 3), 3);
  crt::close(h);
  EXPECT_EQ(get(host("LEVEL.DAT")), "a\nb");
  h = crt::open("level.dat", crt::O_RDWR | crt::O_BINARY);
  ASSERT_GE(h, 0);
  EXPECT_EQ(crt::filelength(h), 3);
  EXPECT_EQ(crt::lseek(h, 1, SEEK_SET), 1);
  char buf[8] = {};
  // From offset 1 of the 3-byte file only 2 bytes remain, so 2 is returned even though 8 were
  // asked for.
  EXPECT_EQ(crt::read(h, buf, 8), 2);
  EXPECT_STREQ(buf, "\nb");
  crt::close(h);
  h = crt::open("text.dat", crt::O_WRONLY | crt::O_CREAT | crt::O_TRUNC | crt::O_TEXT);
  crt::write(h, "x\ny\n", 4);
  crt::close(h);
  EXPECT_EQ(get(host("TEXT.DAT")), "x\r\ny\r\n");
  h = crt::open("text.dat", crt::O_RDONLY);
  std::memset(buf, 0, sizeof buf);
  // The 6 bytes on disk, "x\r\ny\r\n", come back as 4 on a handle opened without O_BINARY.
  EXPECT_EQ(crt::read(h, buf, 8), 4);
  EXPECT_STREQ(buf, "x\ny\n");
  crt::close(h);
  EXPECT_EQ(crt::open("nothere.dat", crt::O_RDONLY), -1);
  EXPECT_EQ(crt::errno_, ENOENT);
  // O_EXCL fails because text.dat already exists.
  EXPECT_EQ(crt::open("text.dat", crt::O_RDONLY | crt::O_CREAT | crt::O_EXCL), -1);
}

TEST_F(Crt, FilesAndDirectories) {
  EXPECT_EQ(crt::mkdir("C:\\GAMES"), 0);
  EXPECT_EQ(crt::mkdir("C:\\GAMES"), -1);
  EXPECT_EQ(crt::access("C:\\GAMES", 0), 0);
  EXPECT_EQ(crt::access("C:\\NONE", 0), -1);
  // The relative lower-case name finds the upper-case directory, and getcwd reports the full
  // upper-case path.
  EXPECT_EQ(crt::chdir("games"), 0);
  char buf[80];
  ASSERT_NE(crt::getcwd(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "C:\\GAMES");
  crt::FILE* f = crt::fopen("a.tmp", "w");
  crt::fclose(f);
  EXPECT_EQ(crt::rename("a.tmp", "b.cfg"), 0);
  EXPECT_TRUE(std::filesystem::exists(c + "/GAMES/B.CFG"));
  EXPECT_EQ(crt::access("b.cfg", 2), 0);
  // With only read permission, a write check, an update open and remove all fail until write
  // permission is restored.
  EXPECT_EQ(crt::chmod("b.cfg", crt::kIREAD), 0);
  EXPECT_EQ(crt::access("b.cfg", 2), -1);
  EXPECT_EQ(crt::fopen("b.cfg", "r+"), nullptr);
  EXPECT_EQ(crt::remove("b.cfg"), -1);
  EXPECT_EQ(crt::chmod("b.cfg", crt::kIREAD | crt::kIWRITE), 0);
  EXPECT_EQ(crt::remove("b.cfg"), 0);
  // Drives are numbered from 1: 3 is C and 23 is W. Drive 26 is not configured, so _chdrive fails
  // and the current drive stays 23.
  EXPECT_EQ(crt::_getdrive(), 3);
  EXPECT_EQ(crt::_chdrive(23), 0);  // W:
  EXPECT_EQ(crt::_getdrive(), 23);
  EXPECT_EQ(crt::_chdrive(26), -1);
  EXPECT_EQ(crt::_getdrive(), 23);
  crt::_chdrive(3);
  EXPECT_EQ(crt::chdir("\\"), 0);
  EXPECT_EQ(crt::rmdir("C:\\GAMES"), 0);

  crt::FILE* g = crt::fopen("found.txt", "w");
  crt::fclose(g);
  crt::find_t ft;
  EXPECT_EQ(crt::_dos_findfirst("*.TXT", crt::_A_NORMAL, &ft), 0u);
  EXPECT_STREQ(ft.name, "FOUND.TXT");
  // FOUND.TXT is the only match, so the next search fails.
  EXPECT_NE(crt::_dos_findnext(&ft), 0u);
  crt::diskfree_t d;
  crt::_dos_setdrive(3, nullptr);
  pc::dos_set_free_space_raw('C', 1, 2999, 3001);
  EXPECT_EQ(crt::_dos_getdiskfree(0, &d), 0u);
  // The three values multiply to 1 * 2999 * 3001 = 8999999 bytes.
  EXPECT_EQ(int32_t(d.avail_clusters * d.sectors_per_cluster * d.bytes_per_sector), 8999999);
  EXPECT_NE(crt::_dos_getdiskfree(25, &d), 0u);
}

TEST_F(Crt, SetFileTimeAfterMakingTheFileReadOnlyThroughAReadHandle) {
  crt::FILE* f = crt::fopen("out.dat", "wb");
  crt::fputs("data", f);
  crt::fclose(f);
  ASSERT_EQ(crt::_dos_setfileattr("out.dat", crt::_A_RDONLY), 0u);
  int h = -1;
  ASSERT_EQ(crt::_dos_open("out.dat", 0, &h), 0u);
  // DOS packing: the date is (year - 1980) << 9, month << 5, day. The time is hours << 11, minutes
  // << 5, and seconds in two-second units.
  unsigned date = ((1999 - 1980) << 9) | (12 << 5) | 31, time = (23 << 11) | (59 << 5) | 29;
  // The handle was opened for reading on a read-only file, yet setting its time must still succeed
  // and must survive closing.
  EXPECT_EQ(crt::_dos_setftime(h, date, time), 0u);
  crt::_dos_close(h);
  unsigned d2 = 0, t2 = 0;
  crt::_dos_open("out.dat", 0, &h);
  crt::_dos_getftime(h, &d2, &t2);
  crt::_dos_close(h);
  EXPECT_EQ(d2, date);
  EXPECT_EQ(t2, time);
  unsigned attr = 0;
  crt::_dos_getfileattr("out.dat", &attr);
  EXPECT_EQ(attr & crt::_A_RDONLY, crt::_A_RDONLY);
}

TEST_F(Crt, GetenvReadsTheDosEnvironmentBlock) {
  ASSERT_NE(crt::getenv("BLASTER"), nullptr);
  EXPECT_STREQ(crt::getenv("BLASTER"), "A220 I5 D1 H5 T6");
  EXPECT_STREQ(crt::getenv("windir"), "C:\\WINDOWS");
  // Name lookup ignores case. COMSPEC is present although the configured environment does not list
  // it.
  EXPECT_STREQ(crt::getenv("WINDIR"), "C:\\WINDOWS");
  EXPECT_STREQ(crt::getenv("COMSPEC"), "C:\\COMMAND.COM");
  EXPECT_EQ(crt::getenv("ULTRASND"), nullptr);
  // The value lives in the PC's arena memory, not on the host's heap.
  EXPECT_TRUE(pc::in_arena(crt::getenv("BLASTER")));
}

// realloc moves what the program asked for, never the slack after it; the
// free total counts whole blocks, as programs reading it expect.
TEST_F(Crt, ReallocCopiesTheRequestedBytesAndTheFreeTotalCountsWholeBlocks) {
  size_t before = crt::_memavl();
  char* p = static_cast<char*>(crt::malloc(10));
  // A 10-byte request lowers the free total by 16, while the block still records 10 as its
  // requested size.
  EXPECT_EQ(before - crt::_memavl(), 16u);
  EXPECT_EQ(pc::heap_requested_size(pc::linear_of(p)), 10u);
  std::memcpy(p, "0123456789", 10);
  void* wall = crt::malloc(1);  // p cannot grow in place
  char* q = static_cast<char*>(crt::realloc(p, 40));
  ASSERT_NE(q, p);
  EXPECT_EQ(std::string(q, 10), "0123456789");
  EXPECT_EQ(pc::heap_requested_size(pc::linear_of(q)), 40u);
  // Shrinking with _expand stays in place and records the new requested size of 20.
  EXPECT_EQ(crt::_expand(q, 20), q);
  EXPECT_EQ(pc::heap_requested_size(pc::linear_of(q)), 20u);
  crt::free(q);
  crt::free(wall);
  // With both blocks freed, the total returns to where it began.
  EXPECT_EQ(crt::_memavl(), before);
}

#if defined(__SANITIZE_ADDRESS__)
// Set when either the GCC-style macro or the Clang feature check reports AddressSanitizer.
#define GUEST_HEAP_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GUEST_HEAP_POISONED 1
#endif
#endif

// In the sanitizer build a program overrunning a block of the run-time heap,
// or using one it freed, is reported as on the host's heap.
TEST_F(Crt, TheSanitizerReportsAnOverrunOrAUseAfterFreeOfAGuestHeapBlock) {
#ifndef GUEST_HEAP_POISONED
  GTEST_SKIP() << "only the sanitizer build poisons the guest heap";
#else
  // gtest's threadsafe style runs each death statement in a freshly started copy of the test
  // binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char* p = static_cast<char*>(crt::malloc(10));
  p[9] = 1;  // the last byte asked for
  EXPECT_DEATH(
      {
        volatile char* v = p;
        v[10] = 1;
      },
      "AddressSanitizer: use-after-poison");
  char* q = static_cast<char*>(crt::malloc(64));
  crt::free(q);
  EXPECT_DEATH(
      {
        volatile char* v = q;
        (void)v[0];
      },
      "AddressSanitizer: use-after-poison");
  // A block grown by realloc is poisoned just past its new 100 requested bytes.
  char* r = static_cast<char*>(crt::realloc(crt::malloc(5), 100));
  r[99] = 1;
  EXPECT_DEATH(
      {
        volatile char* v = r;
        v[100] = 1;
      },
      "AddressSanitizer: use-after-poison");
#endif
}

TEST_F(Crt, TheHeapHandsOutArenaMemoryAndExpandsInPlace) {
  char* p = static_cast<char*>(crt::malloc(100));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(pc::in_arena(p, 100));
  // Heap blocks lie at or above kExtendedBase.
  EXPECT_GE(pc::linear_of(p), pc::kExtendedBase);
  EXPECT_EQ(crt::_expand(p, 1000), p);
  EXPECT_GE(crt::_msize(p), 1000u);
  void* q = crt::malloc(16);  // right after p: p cannot grow any more
  // With q right after p, the failed _expand leaves p at its size of 1000 or more, and realloc
  // must then move p while keeping its contents.
  EXPECT_EQ(crt::_expand(p, 100000), nullptr);
  EXPECT_GE(crt::_msize(p), 1000u);
  std::strcpy(p, "kept");
  char* r = static_cast<char*>(crt::realloc(p, 100000));
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "kept");
  int* z = static_cast<int*>(crt::calloc(10, sizeof(int)));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(z[i], 0);
  crt::free(z);
  crt::free(q);
  crt::free(r);
  crt::free(nullptr);
  // A 2 GiB request fails with null.
  EXPECT_EQ(crt::malloc(size_t(1) << 31), nullptr);
  EXPECT_GT(crt::_memmax(), 1000000u);
}

TEST_F(Crt, RandFollowsTheDefinedGenerator) {
  crt::srand(1);
  EXPECT_EQ(crt::rand(), 16838);
  EXPECT_EQ(crt::rand(), 5758);
  EXPECT_EQ(crt::rand(), 10113);
  EXPECT_EQ(crt::rand(), 17515);
  // Reseeding with 1 restarts the same sequence.
  crt::srand(1);
  EXPECT_EQ(crt::rand(), 16838);
}

TEST_F(Crt, ProgramsStartThroughTheTable) {
  // system(nullptr) returns 1, reporting that a command processor is present.
  EXPECT_EQ(crt::system(nullptr), 1);
  EXPECT_EQ(crt::system("netbios"), 0);
  // A program that does not exist gives -1 with errno set to ENOENT.
  EXPECT_EQ(crt::spawnl(crt::P_WAIT, "setup.exe", "setup.exe", nullptr), -1);
  EXPECT_EQ(crt::errno_, ENOENT);
  put(host("KELV.TXT"), "bye\r\n");
  pc::dos_capture_console(true);
  EXPECT_EQ(crt::system("type kelv.txt"), 0);
  EXPECT_EQ(pc::dos_captured_console(), "bye\r\n");
}

TEST_F(Crt, PrintfGoesToTheConsoleAsText) {
  pc::dos_capture_console(true);
  crt::printf("%s %d\n", "score", 42);
  crt::puts("end");
  crt::putchar('!');
  // On the console printf turns \n into \r\n. puts adds a line end, while putchar writes its
  // single byte only.
  EXPECT_EQ(pc::dos_captured_console(), "score 42\r\nend\r\n!");
}

int g_deverror = -1, g_errcode = -1, g_calls = 0;
// Records what it was called with and asks for a retry. On the first call it also clears W's write
// protection, so the retried operation succeeds.
int retry_once(unsigned deverror, unsigned errcode, uint32_t) {
  g_deverror = int(deverror);
  g_errcode = int(errcode);
  if (++g_calls == 1) pc::dos_set_write_protect('W', false);
  return crt::_HARDERR_RETRY;
}

TEST_F(Crt, TheCriticalErrorHandlerAnswersForTheProgram) {
  g_calls = 0;
  crt::_harderr(retry_once);
  crt::FILE* f = crt::fopen("W:\\SAVE.DAT", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(g_calls, 1);
  // Bit 15 is clear for a disk error, and the low byte 22 is W counted from A as 0. Bit 8 marks
  // the failing operation as a write, and error code 0 is the write-protect error.
  EXPECT_EQ(g_deverror & 0x8000, 0);
  EXPECT_EQ(g_deverror & 0xFF, 22);
  EXPECT_EQ(g_deverror & 0x100, 0x100);
  EXPECT_EQ(g_errcode & 0xFF, 0);
  crt::fclose(f);
  EXPECT_TRUE(std::filesystem::exists(w + "/SAVE.DAT"));
}

// A handler that writes to the write-protected disk again, nesting run-time calls.
int write_again(unsigned, unsigned, uint32_t) {
  // The nested creat fails on the same protected disk and calls this handler again, so the nesting
  // only ends when the run-time stops it.
  int h = crt::creat("W:\\AGAIN.DAT", crt::kIREAD | crt::kIWRITE);
  if (h >= 0) crt::close(h);
  return crt::_HARDERR_FAIL;
}

TEST_F(Crt, RunTimeCallsNestedTooDeeplyEndTheProgramAndLeaveTheRunTimeWhole) {
  crt::_harderr(write_again);
  // Repeated four times, so each Stop must leave the run-time usable. The final creat on C, with
  // no handler installed, shows that it is.
  for (int i = 0; i < 4; ++i) {
    try {
      crt::creat("W:\\SAVE.DAT", crt::kIREAD | crt::kIWRITE);
      ADD_FAILURE() << "the nesting did not end";
    } catch (const pc::Stop& s) {
      EXPECT_EQ(s.code, pc::exit_code::kPlatformError);
    }
  }
  crt::_harderr(nullptr);
  int h = crt::creat("C:\\AFTER.DAT", crt::kIREAD | crt::kIWRITE);
  EXPECT_GE(h, 0);
  crt::close(h);
}

TEST_F(Crt, TimeIsTheDosClock) {
  crt::time_t t = crt::time(nullptr);
  EXPECT_EQ(t, 812548800);  // 1995-10-01 12:00:00 on the headless PC
  std::tm* tm = crt::localtime(&t);
  EXPECT_EQ(tm->tm_year, 95);
  EXPECT_EQ(tm->tm_hour, 12);
  // Moves the clock 61 seconds forward, counted in PIT ticks; time() follows by exactly 61.
  pc::advance_to(pc::now() + 61 * pc::kPitHz);
  EXPECT_EQ(crt::time(nullptr), 812548800 + 61);
  EXPECT_GE(crt::clock(), 6100);
}

TEST_F(Crt, NoKeyIsWaitingOnTheHeadlessPc) {
  EXPECT_EQ(crt::kbhit(), 0);
  char line[80] = "junk";
  EXPECT_EQ(crt::gets(line), line);  // "Press return": answered at once
  EXPECT_STREQ(line, "");
}

}  // namespace

namespace {
// The handler is never run; only its registered address is used.
void test_isr() {}
}  // namespace

TEST_F(Crt, InterruptVectorsRoundTripThroughDos) {
  pc::FarPtr bios = crt::_dos_getvect(0x09);
  EXPECT_EQ(bios, pc::get_vector(0x09));
  pc::FarPtr mine = pc::register_handler(test_isr, "test isr");
  crt::_dos_setvect(0x09, mine);
  EXPECT_EQ(pc::get_vector(0x09), mine);
  EXPECT_EQ(crt::_dos_getvect(0x09), mine);
  // Restores the previous vector.
  crt::_dos_setvect(0x09, bios);
  EXPECT_EQ(pc::get_vector(0x09), bios);
}
