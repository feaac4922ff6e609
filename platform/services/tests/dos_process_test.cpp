// The console, programs started by programs, the PSP and environment, vectors,
// DOS memory and the small functions.
#include "platform/machine/clock.h"
#include "platform/machine/trace.h"
#include "platform/services/tests/dos_fixture.h"

namespace pc::testing {
namespace {

// Characters the test INT 10h handler received through function 0Eh (teletype output), in the
// order they came; each test clears it before it compares.
std::string g_teletype;
// Keeps only AH=0Eh calls and appends AL, so other video functions called on the same vector leave
// the recorded text unchanged.
void recording_int10(Regs& r) {
  if (r.ah() == 0x0E) g_teletype += char(r.al());
}

class DosProcess : public DosFixture {
 protected:
  // DOS exec (4B00h) with the protected-mode parameter block.
  Regs exec(const std::string& program, const std::string& tail) {
    // The parameter block goes at scratch+4000h and the command tail at scratch+4100h. The tail is
    // a length byte, the text, then a CR that the length does not count: " /x" becomes 03h ' ' '/'
    // 'x' 0Dh.
    uint32_t block = scratch + 0x4000, t = scratch + 0x4100;
    poke8(t, uint8_t(tail.size()));
    for (size_t i = 0; i < tail.size(); ++i) poke8(t + 1 + uint32_t(i), uint8_t(tail[i]));
    poke8(t + 1 + uint32_t(tail.size()), '\r');
    // Offsets 0 and 6 hold zero words, and offset 2 holds the tail's 32-bit linear address.
    poke16(block, 0);
    poke32(block + 2, t);
    poke16(block + 6, 0);
    Regs q;
    q.set_ax(0x4B00);
    // The program name goes in through EDX as the address text() returns, and the returned
    // registers let callers check carry and AX.
    q.edx = text(program);
    q.ebx = block;
    return call(q);
  }
  // Function 4Dh gives the last child's return code in AL; only AL is read.
  int child_code() {
    Regs q;
    q.set_ah(0x4D);
    return call(q).al();
  }
};

TEST_F(DosProcess, ProgramsStartedByProgramsAreAFixedTable) {
  Regs n = exec("C:\\COMMAND.COM", " /C netbios");
  EXPECT_FALSE(n.carry());
  EXPECT_EQ(child_code(), 0);
  EXPECT_FALSE(exec("NETBIOS.EXE", "").carry());
  Regs s = exec("SETUP.EXE", "");
  EXPECT_TRUE(s.carry());
  // Error 2 is file not found, so a program outside the table fails as if it did not exist.
  EXPECT_EQ(s.ax(), 2);
  EXPECT_TRUE(exec("C:\\GAMES\\ANYTHING.EXE", " /x").carry());

  // The 1Ah after the CR LF is the end-of-file mark, so "not shown" must not appear in the
  // capture.
  put_file(c + "/KELV.TXT", "Thanks for playing.\r\n\x1Anot shown");
  // This file lies in root, one level above drive C's folder, so "..\outside.txt" tries to climb
  // out of the drive.
  put_file(root + "/outside.txt", "outside");
  dos_capture_console(true);
  EXPECT_FALSE(exec("C:\\COMMAND.COM", " /c type kelv.txt").carry());
  EXPECT_EQ(dos_captured_console(), "Thanks for playing.\r\n");
  dos_capture_console(true);
  exec("C:\\COMMAND.COM", " /C type ..\\outside.txt");
  EXPECT_EQ(dos_captured_console().find("outside"), std::string::npos);
  // An rfind at position 0 matches only at the start, so this checks that the output begins with
  // the message.
  EXPECT_EQ(dos_captured_console().rfind("File not found", 0), 0u);
  // Nothing else runs, whatever the command says.
  put_file(c + "/KEEP.TXT", "keep");
  dos_capture_console(true);
  // Any command other than the fixed ones gets this message and exit code 1, and the file stays.
  exec("C:\\COMMAND.COM", " /C del keep.txt");
  EXPECT_EQ(dos_captured_console(), "Bad command or file name\r\n");
  EXPECT_EQ(child_code(), 1);
  exec("C:\\COMMAND.COM", " /C rm -rf /");
  EXPECT_EQ(file(c + "/KEEP.TXT"), "keep");
  EXPECT_EQ(file(root + "/outside.txt"), "outside");
}

// TYPE shows a text up to its first end-of-file mark and 64 KiB at most: a
// file of gigabytes without one costs the shell no more than that.
TEST_F(DosProcess, TypeShowsNoMoreThanSixtyFourKilobytesOfAFile) {
  // Each line is 62+2 = 64 bytes, so the loop stops at exactly 1024 lines, or 65536 bytes, with no
  // 1Ah anywhere.
  const std::string line = std::string(62, 'x') + "\r\n";
  std::string text;
  while (text.size() < (64 << 10)) text += line;
  put_file(c + "/LONG.TXT", text);
  // The sizes are exactly 64 KiB, one byte past it, and 4 GiB. resize_file pads with zero bytes,
  // so no end-of-file mark ends the output and only the limit can stop it.
  for (size_t size : {size_t(64 << 10), size_t(64 << 10) + 1, size_t(4ull << 30)}) {
    SCOPED_TRACE(size);
    std::filesystem::resize_file(c + "/LONG.TXT", size);
    dos_capture_console(true);
    EXPECT_FALSE(exec("C:\\COMMAND.COM", " /c type long.txt").carry());
    const std::string shown = dos_captured_console();
    // In every case the shell shows exactly the 65536 bytes of text.
    EXPECT_EQ(shown.size(), size_t(64 << 10));
    EXPECT_EQ(shown, text.substr(0, 64 << 10));
  }
}

TEST_F(DosProcess, ConsoleOutputGoesToTheHostAndToTeletypeInEveryMode) {
  // Routing vector 10h to the recorder shows what DOS sends to the BIOS teletype alongside the
  // host capture.
  set_vector(0x10, register_handler(recording_int10, "test int 10"));
  g_teletype.clear();
  // Byte 449h in the BIOS data area is the current video mode: 03h is colour text here, and 13h
  // (set below) is 256-colour graphics.
  poke8(0x449, 0x03);
  dos_capture_console(true);
  // The host capture keeps the tab as it is, while the teletype gets spaces: "Hi" fills two
  // columns, so six spaces reach column 8.
  write(1, "Hi\tthere\r\n");
  EXPECT_EQ(dos_captured_console(), "Hi\tthere\r\n");
  EXPECT_EQ(g_teletype, "Hi      there\r\n");  // the tab expanded to column 8
  poke8(0x449, 0x13);
  g_teletype.clear();
  // Handle 2 and function 02h both reach the teletype in graphics mode.
  write(2, "x");
  Regs q;
  q.set_ah(0x02);
  q.set_dl('y');
  call(q);
  EXPECT_EQ(g_teletype, "xy");  // text over graphics, as programs printing their errors expect
  // The capture was not reset, so it holds the output of both modes in order.
  EXPECT_EQ(dos_captured_console(), "Hi\tthere\r\nxy");
}

TEST_F(DosProcess, ANewPowerOnPrintsToTheHostAgainAndCapturesNothing) {
  dos_capture_console(true);
  write(1, "before");
  Config cfg = config();
  // The capture was switched on before power-off, and the checks below show that boot() resets it.
  power_off();
  boot(cfg);
  // scratch is allocated again from the newly booted machine's heap before write() runs.
  scratch = heap_malloc(0x20000);
  ::testing::internal::CaptureStdout();
  write(1, "after");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "after");
  EXPECT_EQ(dos_captured_console(), "");
}

TEST_F(DosProcess, TheBellCountsAsABeepAndIsTraced) {
  trace_capture(true);
  uint64_t before = dos_bel_count();
  Regs q;
  q.set_ah(0x02);
  q.set_dl(0x07);
  call(q);
  write(1, "\a\a");
  // One 02h call with DL=07h and the two BELs in the write make 3 beeps.
  EXPECT_EQ(dos_bel_count() - before, 3u);
  EXPECT_NE(trace_captured().find("dos beep"), std::string::npos);
  trace_capture(false);
}

TEST_F(DosProcess, AHeadlessLineReadWithNoKeyIsAnsweredAtOnceWithAnEmptyLine) {
  Ticks t0 = now();
  dos_capture_console(true);
  // A handle read with no key pending returns CR LF at once and echoes it.
  EXPECT_EQ(read(0, 128), "\r\n");
  EXPECT_EQ(dos_captured_console(), "\r\n");
  uint32_t buf = scratch + 0x5000;
  // The first byte of a 0Ah buffer is its capacity. After the call, byte 1 holds the count read
  // (0) and byte 2 the closing CR.
  poke8(buf, 20);
  Regs q;
  q.set_ah(0x0A);
  q.edx = buf;
  call(q);
  EXPECT_EQ(peek8(buf + 1), 0);
  EXPECT_EQ(peek8(buf + 2), '\r');
  // kPitHz/100 ticks is a hundredth of a second of machine time.
  EXPECT_LT(now() - t0, kPitHz / 100);  // no waiting
  q.set_ah(0x0B);
  EXPECT_EQ(call(q).al(), 0);  // no key
  // Function 06h with DL=FFh is direct console input: ZF set means no character was ready.
  q.set_ah(0x06);
  q.set_dl(0xFF);
  q = call(q);
  EXPECT_TRUE(q.zero());
}

TEST_F(DosProcess, ThePspHoldsTheCommandTailAndTheEnvironmentBlockTheStrings) {
  dos_start_program("C:\\VORLAN\\MAIN.EXE", {"-level", "3"}, {"BLASTER=A220 I5 D1", "windir=C:\\WINDOWS"});
  Regs q;
  q.set_ah(0x62);
  // Function 62h returns the current PSP segment in BX.
  uint16_t psp = call(q).bx();
  ASSERT_EQ(psp, dos_psp_segment());
  uint32_t p = uint32_t(psp) << 4;
  // The PSP begins with CDh, the INT opcode.
  EXPECT_EQ(peek8(p), 0xCD);
  // " -level 3" is 9 characters. The CR after it at 81h+9 is not counted.
  EXPECT_EQ(peek8(p + 0x80), 9);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(linear(p + 0x81)), 10), " -level 3\r");
  // The word at 2Ch is the environment segment.
  uint32_t env = uint32_t(peek16(p + 0x2C)) << 4;
  std::string block(reinterpret_cast<const char*>(linear(env)), 200);
  // The given strings come first in the order given, then COMSPEC is added, then a double NUL ends
  // the list, then the word 1 and the program's full path.
  std::string expected = std::string("BLASTER=A220 I5 D1") + '\0' + "windir=C:\\WINDOWS" + '\0' +
                         "COMSPEC=C:\\COMMAND.COM" + '\0' + '\0' + '\x01' + '\0' + "C:\\VORLAN\\MAIN.EXE" + '\0';
  EXPECT_EQ(block.substr(0, expected.size()), expected);
  EXPECT_LT(p, 0xA0000u);
}

TEST_F(DosProcess, VectorsAreSetAndReadThroughDos) {
  FarPtr h = register_handler(recording_int10, "test vector");
  Regs s;
  // Function 25h, AL=60h: DS:EDX becomes the new vector.
  s.set_ax(0x2560);
  s.ds = h.selector;
  s.edx = h.offset;
  call(s);
  EXPECT_EQ(get_vector(0x60), h);
  Regs g;
  // Function 35h returns the vector in ES:EBX.
  g.set_ax(0x3560);
  g = call(g);
  EXPECT_EQ(FarPtr(g.es, g.ebx), h);
  // Vector 21h read through DOS gives DOS's own registered handler.
  g.set_ax(0x3521);
  g = call(g);
  EXPECT_STREQ(handler_name(FarPtr(g.es, g.ebx)), "dos int 21");
}

TEST_F(DosProcess, VersionInDosAndTheSmallFunctions) {
  Regs q;
  q.set_ah(0x30);
  q = call(q);
  // AL=5 and AH=0 make the version 5.0.
  EXPECT_EQ(q.al(), 5);
  EXPECT_EQ(q.ah(), 0);
  // AL on entry chooses what BH answers: 0 the maker (FFh, Microsoft), 1 the version flags.
  for (auto [al, bh] : {std::pair<uint8_t, uint8_t>{0x00, 0xFF}, {0x01, 0x00}}) {
    Regs v;
    v.set_ah(0x30);
    v.set_al(al);
    v = call(v);
    EXPECT_EQ(v.bh(), bh) << "AL " << int(al);
  }
  // Function 34h returns the InDOS flag's address in EBX, which is used here as a linear address
  // below A0000h.
  q.set_ah(0x34);
  q = call(q);
  EXPECT_NE(q.ebx, 0u);
  EXPECT_LT(q.ebx, 0xA0000u);
  EXPECT_EQ(peek8(q.ebx), 0);  // no DOS call in progress now
  EXPECT_TRUE(get_real_vector(0x21));
  EXPECT_TRUE(get_real_vector(0x13));
  // An unknown function sets carry with AX=1, invalid function.
  q.set_ah(0x99);
  q = call(q);
  EXPECT_TRUE(q.carry());
  EXPECT_EQ(q.ax(), 1);
}

TEST_F(DosProcess, DosMemoryIsAllocatedResizedAndFreed) {
  Regs q;
  // 100h paragraphs is 4 KiB. On success AX holds the block's segment.
  q.set_ah(0x48);
  q.set_bx(0x100);
  q = call(q);
  ASSERT_FALSE(q.carry());
  uint16_t seg = q.ax();
  EXPECT_LT(uint32_t(seg) << 4, 0xA0000u);
  Regs big;
  big.set_ah(0x48);
  // FFFFh paragraphs cannot fit: AX=8 means insufficient memory, and BX gives the largest block
  // free, here more than 1000h paragraphs (64 KiB).
  big.set_bx(0xFFFF);
  big = call(big);
  EXPECT_TRUE(big.carry());
  EXPECT_EQ(big.ax(), 8);
  EXPECT_GT(big.bx(), 0x1000);
  Regs rs;
  // Function 4Ah shrinks the block at ES to 10h paragraphs.
  rs.set_ah(0x4A);
  rs.es = seg;
  rs.set_bx(0x10);
  EXPECT_FALSE(call(rs).carry());
  Regs f;
  f.set_ah(0x49);
  f.es = seg;
  EXPECT_FALSE(call(f).carry());
  // A second free of the same segment answers AX=9, invalid memory block address.
  EXPECT_EQ(call(f).ax(), 9);
}

TEST_F(DosProcess, DosCallsAreTracedWithDosNamesOnly) {
  trace_capture(true);
  Regs h = create("C:\\TRACE.TXT");
  close(h.ax());
  std::string t = trace_captured();
  trace_capture(false);
  // The trace names the DOS function number and the DOS path.
  EXPECT_NE(t.find("dos 3C create C:\\TRACE.TXT"), std::string::npos);
  EXPECT_EQ(t.find(root), std::string::npos);  // no host paths: traces do not depend on the machine
}

}  // namespace
}  // namespace pc::testing
