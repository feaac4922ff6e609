// Read-only and write-protected media, drives with no disk, critical errors,
// free space, and the BIOS disk service.
#include <functional>

#include "platform/services/bios_disk.h"
#include "platform/services/tests/dos_fixture.h"

namespace pc::testing {
namespace {

struct CriticalLog {
  int calls = 0;
  uint16_t ax = 0, di = 0;
  uint8_t in_dos = 0;
  uint8_t answer = 3;
  std::function<void(Regs&)> on_call;
};
CriticalLog g_log;

void logging_int24(Regs& r) {
  ++g_log.calls;
  g_log.ax = r.ax();
  g_log.di = r.di();
  Regs q;
  q.set_ah(0x34);
  q = DosFixture::call(q);
  g_log.in_dos = peek8(q.ebx);
  if (g_log.on_call) g_log.on_call(r);
  r.set_al(g_log.answer);
}

class DosDrives : public DosFixture {
 protected:
  void install_handler(uint8_t answer) {
    g_log = CriticalLog{};
    g_log.answer = answer;
    FarPtr p = register_handler(logging_int24, "test int 24");
    Regs q;
    q.set_ax(0x2524);
    q.ds = p.selector;
    q.edx = p.offset;
    call(q);
  }

  int64_t free_bytes(uint8_t drive) {
    Regs q;
    q.set_ah(0x36);
    q.set_dl(drive);
    q = call(q);
    if (q.ax() == 0xFFFF) return -1;
    return int64_t(int32_t(uint32_t(q.ax()) * q.bx() * q.cx()));  // as the installer multiplies
  }
};

TEST_F(DosDrives, AReadOnlyDriveRefusesWritesWithAccessDeniedAndNoCriticalError) {
  put_file(r + "/SETUP.LID", "library");
  install_handler(3);
  EXPECT_EQ(create("R:\\DUMMY.CDR").ax(), 5);
  EXPECT_TRUE(create("R:\\DUMMY.CDR").carry());
  EXPECT_EQ(open("R:\\SETUP.LID", 2).ax(), 5);
  EXPECT_EQ(open("R:\\SETUP.LID", 1).ax(), 5);
  EXPECT_EQ(path_call(0x4100, "R:\\SETUP.LID").ax(), 5);
  EXPECT_EQ(path_call(0x3900, "R:\\NEW").ax(), 5);
  EXPECT_EQ(path_call(0x4300, "R:\\SETUP.LID").cx() & 1, 1);  // files show read-only, as on a CD
  Regs o = open("R:\\SETUP.LID", 0);
  ASSERT_FALSE(o.carry());
  EXPECT_EQ(read(o.ax(), 100), "library");
  close(o.ax());
  EXPECT_EQ(g_log.calls, 0);
  EXPECT_FALSE(exists(r + "/DUMMY.CDR"));
  EXPECT_EQ(free_bytes(18), 0);
}

TEST_F(DosDrives, AWriteProtectedDriveRaisesACriticalErrorAndFailEndsTheCall) {
  install_handler(3);
  Regs h = create("W:\\FILE.TXT");
  EXPECT_TRUE(h.carry());
  EXPECT_EQ(h.ax(), 0x53);
  EXPECT_EQ(g_log.calls, 1);
  EXPECT_EQ(g_log.ax & 0x8000, 0);   // a disk error
  EXPECT_EQ(g_log.ax & 0x0100, 0x0100);  // while writing
  EXPECT_EQ(g_log.ax & 0xFF, 22);    // drive W:
  EXPECT_EQ(g_log.di & 0xFF, 0x00);  // write-protected
  EXPECT_GE(g_log.in_dos, 1);
  EXPECT_FALSE(exists(w + "/FILE.TXT"));
}

TEST_F(DosDrives, IgnoreAlsoFailsTheCall) {
  install_handler(0);
  Regs h = create("W:\\FILE.TXT");
  EXPECT_TRUE(h.carry());
  EXPECT_EQ(h.ax(), 0x13);
  EXPECT_EQ(g_log.calls, 1);
  EXPECT_FALSE(exists(w + "/FILE.TXT"));
}

TEST_F(DosDrives, RetryRunsTheOperationAgain) {
  install_handler(1);
  g_log.on_call = [](Regs&) {
    if (g_log.calls == 2) dos_set_write_protect('W', false);  // the user flips the tab
  };
  Regs h = create("W:\\FILE.TXT");
  ASSERT_FALSE(h.carry());
  EXPECT_EQ(g_log.calls, 2);
  EXPECT_FALSE(write(h.ax(), "saved").carry());
  close(h.ax());
  EXPECT_EQ(file(w + "/FILE.TXT"), "saved");
  // Protected again: the next write through the open handle asks again.
  Regs o = open("W:\\FILE.TXT", 2);
  ASSERT_FALSE(o.carry());  // opening is no write
  dos_set_write_protect('W', true);
  g_log = CriticalLog{};
  g_log.answer = 3;
  EXPECT_EQ(write(o.ax(), "more").ax(), 0x53);
  EXPECT_EQ(g_log.calls, 1);
  close(o.ax());
  EXPECT_EQ(file(w + "/FILE.TXT"), "saved");
}

TEST_F(DosDrives, TheDefaultCriticalErrorAnswerIsFail) {
  EXPECT_EQ(create("W:\\FILE.TXT").ax(), 0x53);
  EXPECT_EQ(path_call(0x3900, "W:\\DIR").ax(), 0x53);
}

TEST_F(DosDrives, TheCriticalErrorHandlerMayUseTheConsoleFunctions) {
  install_handler(3);
  g_log.on_call = [](Regs&) {
    Regs q;
    q.set_ah(0x02);
    q.set_dl('!');
    DosFixture::call(q);
    q.set_ah(0x0B);
    DosFixture::call(q);
    q.set_ah(0x09);
    q.edx = heap_malloc(16);
    const char* msg = "Retry?$";
    for (int i = 0; msg[i]; ++i) poke8(q.edx + uint32_t(i), uint8_t(msg[i]));
    DosFixture::call(q);
  };
  dos_capture_console(true);
  EXPECT_TRUE(create("W:\\X").carry());
  EXPECT_EQ(dos_captured_console(), "!Retry?");
}

TEST_F(DosDrives, ADriveWithNoDiskIsNotReadyUntilOneIsPutIn) {
  install_handler(3);
  Regs o = open("A:\\DISK1.DAT", 0);
  EXPECT_EQ(o.ax(), 0x53);
  EXPECT_EQ(g_log.calls, 1);
  EXPECT_EQ(g_log.di & 0xFF, 0x02);  // not ready
  EXPECT_EQ(g_log.ax & 0xFF, 0);     // drive A:
  EXPECT_EQ(g_log.ax & 0x0100, 0);   // reading
  g_log.answer = 0;
  EXPECT_EQ(open("A:\\DISK1.DAT", 0).ax(), 0x15);  // ignore fails too

  put_file(a + "/DISK1.DAT", "one");
  ASSERT_TRUE(dos_change_medium('A', a));
  o = open("a:\\disk1.dat", 0);
  ASSERT_FALSE(o.carry());
  EXPECT_EQ(read(o.ax(), 10), "one");
  close(o.ax());
  EXPECT_FALSE(dos_change_medium('A', root + "/no such folder"));
  EXPECT_TRUE(dos_change_medium('A', ""));
  EXPECT_TRUE(open("A:\\DISK1.DAT", 0).carry());
}

TEST_F(DosDrives, FreeSpaceIsClampedAsDosReportsIt) {
  dos_set_free_bytes('C', 100LL << 30);  // 100 GiB
  EXPECT_EQ(free_bytes(3), 2147450880LL);
  Regs q;
  q.set_ah(0x36);
  q.set_dl(3);
  q = call(q);
  EXPECT_EQ(q.ax(), 64);
  EXPECT_EQ(q.bx(), 65535);
  EXPECT_EQ(q.cx(), 512);
  dos_set_free_bytes('C', -1);  // the host's own: headless, always the most DOS reports
  EXPECT_EQ(free_bytes(3), 2147450880LL);
  config().headless = false;  // a window run reports the host's free space, clamped
  EXPECT_GE(free_bytes(3), 0);
  EXPECT_LE(free_bytes(3), 2147450880LL);
  config().headless = true;
  dos_set_free_bytes('C', 9000000);
  EXPECT_EQ(free_bytes(3), 9000000);
  dos_set_free_bytes('C', 8999999);
  EXPECT_EQ(free_bytes(3), 8999999);
  dos_set_free_space_raw('C', 1, 2999, 3001);
  q.set_ah(0x36);
  q.set_dl(3);
  q = call(q);
  EXPECT_EQ(q.ax(), 1);
  EXPECT_EQ(q.bx(), 2999);
  EXPECT_EQ(q.cx(), 3001);
  EXPECT_EQ(free_bytes(3), 8999999);
  EXPECT_EQ(free_bytes(0), 8999999);  // the current drive
  EXPECT_EQ(free_bytes(25), -1);  // Y: does not exist
}

// A drive given its free space has that much room for new bytes: a write
// that would grow its files past it is cut short, as on a full disk, and the
// space reported shrinks with what was written; writing over what a file
// holds takes no room.
TEST_F(DosDrives, AWritePastTheFreeSpaceGivenIsCutShortAsOnAFullDisk) {
  dos_set_free_bytes('C', 100);
  Regs h = create("C:\\ROOM.DAT");
  ASSERT_FALSE(h.carry());
  EXPECT_EQ(write(h.ax(), std::string(60, 'a')).eax, 60u);
  EXPECT_EQ(free_bytes(3), 40);
  EXPECT_EQ(write(h.ax(), std::string(60, 'b')).eax, 40u);
  EXPECT_EQ(free_bytes(3), 0);
  EXPECT_EQ(write(h.ax(), "c").eax, 0u);
  Regs q;
  q.set_ax(0x4200);  // back to the start: over what the file holds
  q.set_bx(h.ax());
  q.set_cx(0), q.set_dx(0);
  call(q);
  EXPECT_EQ(write(h.ax(), std::string(10, 'd')).eax, 10u);
  close(h.ax());
  EXPECT_EQ(file(c + "/ROOM.DAT"), std::string(10, 'd') + std::string(50, 'a') + std::string(40, 'b'));
}

TEST_F(DosDrives, TheDiskServiceAnswersFromTheDriveMap) {
  Regs q;
  q.set_ah(0x04);
  q.set_al(1);
  q.set_dl(0);
  q = call(q, 0x13);
  EXPECT_TRUE(q.carry());
  EXPECT_EQ(q.ah(), 0x80);  // no disk
  q.set_ah(0x00);
  EXPECT_EQ(call(q, 0x13).ah(), 0x80);
  ASSERT_TRUE(dos_change_medium('A', a));
  q.set_ah(0x04);
  q = call(q, 0x13);
  EXPECT_EQ(q.ah(), 0x06);  // the change line, once
  q.set_ah(0x04);
  q = call(q, 0x13);
  EXPECT_FALSE(q.carry());
  EXPECT_EQ(q.ah(), 0x00);
  q.set_ah(0x00);
  EXPECT_EQ(call(q, 0x13).ah(), 0x00);
  q.set_ah(0x04);
  q.set_dl(1);  // B: is not fitted
  EXPECT_TRUE(call(q, 0x13).carry());
}

TEST_F(DosDrives, TheProtectionOfADriveChangesAtRunTime) {
  ASSERT_TRUE(dos_set_write_protect('C', true));
  EXPECT_EQ(create("C:\\X.TXT").ax(), 0x53);
  ASSERT_TRUE(dos_set_write_protect('C', false));
  Regs h = create("C:\\X.TXT");
  EXPECT_FALSE(h.carry());
  close(h.ax());
  EXPECT_FALSE(dos_set_write_protect('Q', true));
}

}  // namespace
}  // namespace pc::testing
