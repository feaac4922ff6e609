// The DPMI host: DOS memory blocks, vectors, simulated real-mode interrupts and the lock registry.
#include "platform/services/dpmi.h"

#include <cstring>
#include <vector>

#include "platform/services/tests/dos_fixture.h"

namespace pc::testing {
namespace {

class Dpmi : public DosFixture {
 protected:
  // Sends the registers through INT 31h and returns them as they come back.
  static Regs dpmi(Regs r) { return call(r, 0x31); }

  // Function 0100h: on success AX holds the real-mode segment and DX a selector for the same
  // block.
  Regs alloc(uint16_t paragraphs) {
    Regs q;
    q.set_ax(0x0100);
    q.set_bx(paragraphs);
    return dpmi(q);
  }
  // Function 0101h frees the block whose selector is in DX.
  Regs free_block(uint16_t selector) {
    Regs q;
    q.set_ax(0x0101);
    q.set_dx(selector);
    return dpmi(q);
  }
  // Function 0600h locks and 0601h unlocks. The address is split as BX:CX and the size as SI:DI,
  // high word first, so address 00123456h gives BX=0012h and CX=3456h.
  Regs lock(uint16_t fn, uint32_t address, uint32_t size) {
    Regs q;
    q.set_ax(fn);
    q.set_bx(uint16_t(address >> 16));
    q.set_cx(uint16_t(address));
    q.set_si(uint16_t(size >> 16));
    q.set_di(uint16_t(size));
    return dpmi(q);
  }
};

TEST_F(Dpmi, DosMemoryBlocksAreHandedOutAndTakenBack) {
  Regs a = alloc(7);  // the Windows driver stub's block
  ASSERT_FALSE(a.carry());
  uint16_t seg = a.ax(), sel = a.dx();
  EXPECT_NE(sel, 0);
  // 7 paragraphs are 112 bytes, and the whole block must end below A0000h.
  EXPECT_LT((uint32_t(seg) << 4) + 7 * 16, 0xA0000u);
  poke8(uint32_t(seg) << 4, 0x5A);  // the memory is there
  EXPECT_EQ(dpmi_selector_of_segment(seg), sel);
  Regs base;
  // Function 0006h returns the selector's base in CX:DX, which must be the segment times 16.
  base.set_ax(0x0006);
  base.set_bx(sel);
  base = dpmi(base);
  EXPECT_EQ((uint32_t(base.cx()) << 16) | base.dx(), uint32_t(seg) << 4);
  EXPECT_EQ(dpmi_dos_blocks(), 1u);
  EXPECT_FALSE(free_block(sel).carry());
  EXPECT_EQ(dpmi_dos_blocks(), 0u);
  // Once the block is freed its selector is gone, so a second free fails with 8022h.
  Regs again = free_block(sel);
  EXPECT_TRUE(again.carry());
  EXPECT_EQ(again.ax(), 0x8022);  // no such selector any more
  Regs b = alloc(7);
  EXPECT_EQ(b.ax(), seg);  // the same memory came back
  free_block(b.dx());
}

TEST_F(Dpmi, DosMemoryRunsOutCleanly) {
  // AX=8 is insufficient memory, and BX gives the largest block free in paragraphs; more than
  // 8000h is above 512 KiB.
  Regs too_much = alloc(0xFFFF);
  ASSERT_TRUE(too_much.carry());
  EXPECT_EQ(too_much.ax(), 8);
  uint16_t largest = too_much.bx();
  EXPECT_GT(largest, 0x8000);
  std::vector<uint16_t> held;
  Regs all = alloc(largest);
  ASSERT_FALSE(all.carry());
  held.push_back(all.dx());
  // Single paragraphs are taken until none is left, so all of DOS memory is held.
  for (Regs r = alloc(1); !r.carry(); r = alloc(1)) held.push_back(r.dx());
  Regs none = alloc(1);
  EXPECT_TRUE(none.carry());
  EXPECT_EQ(none.ax(), 8);
  // With nothing left, the largest free block reported is 0.
  EXPECT_EQ(none.bx(), 0);
  for (uint16_t s : held) EXPECT_FALSE(free_block(s).carry());
  // After every block is freed, the largest block fits again, so freeing gave all the memory back
  // as one piece.
  EXPECT_FALSE(alloc(largest).carry());
}

TEST_F(Dpmi, AnInjectedDosMemoryFailureIsSeen) {
  // Only the second allocation from here fails; the third succeeds again, so the injection hits
  // one call.
  dpmi_fail_dos_alloc_at(2);
  EXPECT_FALSE(alloc(16).carry());
  Regs second = alloc(16);
  EXPECT_TRUE(second.carry());
  EXPECT_EQ(second.ax(), 8);
  EXPECT_FALSE(alloc(16).carry());
}

TEST_F(Dpmi, TheLockRegistryBalancesAndAnInjectedFailureIsSeen) {
  uint32_t code = dpmi_named_region("sound kit interrupt code", 5833);
  uint32_t data = dpmi_named_region("sound kit data", 8177);
  uint32_t ring = heap_malloc(1024);
  EXPECT_FALSE(lock(0x0600, code, 5833).carry());
  EXPECT_FALSE(lock(0x0600, data, 8177).carry());
  EXPECT_FALSE(lock(0x0600, ring, 1024).carry());
  // The balance is locks minus unlocks.
  EXPECT_EQ(dpmi_lock_balance(), 3);
  auto locks = dpmi_locks();
  ASSERT_EQ(locks.size(), 3u);
  // The listing does not follow locking order: the heap ring, locked third, comes first.
  EXPECT_EQ(locks[0].address, ring);
  EXPECT_EQ(locks[1].name, "sound kit interrupt code");
  EXPECT_EQ(locks[1].size, 5833u);
  // The report has text while a lock is held and is empty once the balance is zero.
  EXPECT_NE(dpmi_lock_report(), "");
  for (auto [a, n] : {std::pair{code, 5833u}, {data, 8177u}, {ring, 1024u}}) EXPECT_FALSE(lock(0x0601, a, n).carry());
  EXPECT_EQ(dpmi_lock_balance(), 0);
  EXPECT_EQ(dpmi_lock_report(), "");

  // A group that fails at its third lock undoes exactly what it locked.
  dpmi_fail_lock_at(3);
  uint32_t group[4] = {code, data, ring, dpmi_named_region("stack", 2342)};
  uint32_t sizes[4] = {5833, 8177, 1024, 2342};
  int locked = 0;
  for (; locked < 4; ++locked)
    if (lock(0x0600, group[locked], sizes[locked]).carry()) break;
  EXPECT_EQ(locked, 2);
  EXPECT_EQ(dpmi_lock_balance(), 2);
  while (locked--) lock(0x0601, group[locked], sizes[locked]);
  EXPECT_EQ(dpmi_lock_balance(), 0);
  // A range that is neither in the machine's memory nor a named region is refused with carry.
  EXPECT_TRUE(lock(0x0600, 0xDFFF0000u, 16).carry());  // neither memory nor a named region
  // The unlock itself succeeds; the mismatch only shows as a balance of -1 and a line in the
  // report.
  EXPECT_FALSE(lock(0x0601, ring, 1024).carry());       // an unlock without a lock shows up
  EXPECT_EQ(dpmi_lock_balance(), -1);
  EXPECT_NE(dpmi_lock_report().find("unlocked 1 time more than locked"), std::string::npos);
}

TEST_F(Dpmi, RealAndProtectedModeVectors) {
  Regs s;
  // Function 0201h sets real-mode vector BL to CX:DX. The vector table at 1Fh*4 holds the offset
  // first and then the segment.
  s.set_ax(0x0201);
  s.set_bl(0x1F);
  s.set_cx(0x1234);
  s.set_dx(0x0010);
  EXPECT_FALSE(dpmi(s).carry());
  EXPECT_EQ(peek16(0x1F * 4), 0x0010);
  EXPECT_EQ(peek16(0x1F * 4 + 2), 0x1234);
  Regs g;
  g.set_ax(0x0200);
  g.set_bl(0x1F);
  g = dpmi(g);
  EXPECT_EQ(g.cx(), 0x1234);
  EXPECT_EQ(g.dx(), 0x0010);

  Regs pg;
  // Function 0204h returns protected-mode vector 08h in CX:EDX, and 0205h installs that pointer on
  // vector 60h.
  pg.set_ax(0x0204);
  pg.set_bl(0x08);
  pg = dpmi(pg);
  FarPtr bios_timer(pg.cx(), pg.edx);
  EXPECT_TRUE(is_handler(bios_timer));
  Regs ps;
  ps.set_ax(0x0205);
  ps.set_bl(0x60);
  ps.set_cx(pg.cx());
  ps.edx = pg.edx;
  EXPECT_FALSE(dpmi(ps).carry());
  EXPECT_EQ(get_vector(0x60), bios_timer);
}

TEST_F(Dpmi, ASimulatedRealModeInterruptReachesTheServicesWithSegmentAddressing) {
  // The real-mode call structure in DOS memory, as the Parts keep it.
  Regs blk = alloc(8);
  uint16_t seg = blk.ax();
  // The 50-byte real-mode call structure is zeroed and filled at its register offsets: 10h EBX,
  // 14h EDX, 1Ch EAX, 20h flags, 22h ES, 24h DS.
  uint32_t rmcs = scratch + 0x6000;
  auto set32 = [&](uint32_t off, uint32_t v) { poke32(rmcs + off, v); };
  auto set16 = [&](uint32_t off, uint16_t v) { poke16(rmcs + off, v); };
  for (uint32_t i = 0; i < 50; ++i) poke8(rmcs + i, 0);
  set32(0x1C, 0x3000);  // EAX: DOS version
  Regs q;
  // Function 0300h runs real-mode interrupt BL, here 21h. EDI holds the structure's address and
  // the results are written back into it.
  q.set_ax(0x0300);
  q.set_bl(0x21);
  q.edi = rmcs;
  q = dpmi(q);
  ASSERT_FALSE(q.carry());
  EXPECT_EQ(peek32(rmcs + 0x1C) & 0xFF, 5u);

  set32(0x1C, 0x3400);  // InDOS: ES:BX as segment and offset
  q.edi = rmcs;
  dpmi(q);
  // ES times 16 plus BX gives the linear address of the InDOS flag, which must match what function
  // 34h gives in protected mode.
  uint32_t in_dos = (uint32_t(peek16(rmcs + 0x22)) << 4) + (peek32(rmcs + 0x10) & 0xFFFF);
  Regs p;
  p.set_ah(0x34);
  EXPECT_EQ(in_dos, call(p).ebx);

  // Open a file whose name lies in the DOS block, named by DS:DX.
  put_file(c + "/REAL.DAT", "x");
  const char* name = "C:\\REAL.DAT";
  // Copies the name with its NUL (i runs up to strlen) to seg:0.
  for (uint32_t i = 0; i <= std::strlen(name); ++i) poke8((uint32_t(seg) << 4) + i, uint8_t(name[i]));
  set32(0x1C, 0x3D00);
  set32(0x14, 0);       // EDX: offset 0
  set16(0x24, seg);     // DS
  // The flags are cleared first, so the carry read back afterwards shows the result of the open.
  set16(0x20, 0);       // flags
  q.edi = rmcs;
  q = dpmi(q);
  ASSERT_FALSE(q.carry());
  EXPECT_EQ(peek16(rmcs + 0x20) & kCarry, 0);
  uint16_t handle = uint16_t(peek32(rmcs + 0x1C));
  EXPECT_FALSE(close(handle).carry());

  // A vector with no service behind it fails with carry.
  Regs none;
  none.set_ax(0x0300);
  none.set_bl(0x66);
  none.edi = rmcs;
  EXPECT_TRUE(dpmi(none).carry());
}

TEST_F(Dpmi, VersionAndFreeMemory) {
  Regs v;
  v.set_ax(0x0400);
  v = dpmi(v);
  EXPECT_FALSE(v.carry());
  EXPECT_EQ(v.ah(), 0);
  // DH gives the master PIC's base vector, 08h.
  EXPECT_EQ(v.dh(), 0x08);
  Regs f;
  f.set_ax(0x0500);
  // Function 0500h fills the buffer at EDI; its first dword is the largest free block in bytes.
  f.edi = scratch + 0x7000;
  EXPECT_FALSE(dpmi(f).carry());
  EXPECT_EQ(peek32(scratch + 0x7000), heap_largest_free());
}

}  // namespace
}  // namespace pc::testing
