/*
 * Tests the multiplex interrupt 2Fh and the VDS interrupt 4Bh as a protected-mode sound library
 * reaches them, through real-mode calls. Each test boots with a sound setting string, then calls
 * real_mode_int, which writes the registers into a DPMI register block at kBlock, issues INT 31h
 * function 0300h and reads the block back. The VDS tests also fill a DMA descriptor at kDds
 * through vds_lock and check what vds_control() recorded or was told to inject.
 */
#include <gtest/gtest.h>

#include "platform/boot.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/services/dpmi.h"
#include "platform/services/multiplex.h"
#include "platform/services/vds.h"

namespace pc {
namespace {

void boot_with_sound(const char* sound) {
  Config c;
  c.sound = sound;
  boot(c);
}

// A real-mode interrupt the way the sound library makes it: DPMI 0300h with
// the register block in memory.
constexpr uint32_t kBlock = 0x7000;
// The offsets are the DPMI real-mode call structure's: EDI 0, ESI 4, EBX 16, EDX 20, ECX 24, EAX
// 28, flags 32, ES 34. Clearing all 50 bytes first also zeroes SS:SP, so the host supplies the
// stack.
Regs real_mode_int(uint8_t n, const Regs& in) {
  for (uint32_t i = 0; i < 50; ++i) poke8(kBlock + i, 0);
  poke32(kBlock + 0, in.edi);
  poke32(kBlock + 4, in.esi);
  poke32(kBlock + 16, in.ebx);
  poke32(kBlock + 20, in.edx);
  poke32(kBlock + 24, in.ecx);
  poke32(kBlock + 28, in.eax);
  poke16(kBlock + 34, in.es);
  Regs r;
  r.eax = 0x0300;
  // BL names the real-mode interrupt, and CX 0 copies no words of the protected-mode stack.
  r.ebx = n;
  r.ecx = 0;
  r.edi = kBlock;
  // ES:EDI points at the block through the flat data selector, so kBlock serves directly as a
  // linear address.
  r.es = kFlatDataSelector;
  int386(0x31, r);
  EXPECT_FALSE(r.carry()) << "DPMI 0300h failed";
  Regs out;
  out.edi = peek32(kBlock + 0);
  out.esi = peek32(kBlock + 4);
  out.ebx = peek32(kBlock + 16);
  out.edx = peek32(kBlock + 20);
  out.ecx = peek32(kBlock + 24);
  out.eax = peek32(kBlock + 28);
  out.flags = peek16(kBlock + 32);
  out.es = peek16(kBlock + 34);
  return out;
}

TEST(Multiplex, WindowsCheckAnswersAsTheSettingSays) {
  struct {
    const char* sound;
    uint16_t ax;
  } const cases[] = {{"sb16", 0x1600}, {"sb16,windows:3.10", 0x0A03}, {"windows:4.00", 0x0004}};
  for (auto c : cases) {
    boot_with_sound(c.sound);
    Regs in;
    in.eax = 0x1600;
    EXPECT_EQ(real_mode_int(0x2F, in).eax & 0xFFFF, c.ax) << c.sound;
  }
}

TEST(Multiplex, UnknownFunctionsLeaveTheRegistersAlone) {
  boot_with_sound("sb16,windows:3.10");
  Regs in;
  in.eax = 0xBC00;  // a sound driver's presence check
  in.ebx = 0x3F3F;
  Regs out = real_mode_int(0x2F, in);
  EXPECT_EQ(out.eax, 0xBC00u);
  EXPECT_EQ(out.ebx, 0x3F3Fu);
  EXPECT_NE((out.ebx ^ out.ecx ^ out.edx) & 0xFFFF, 0x4D56u);
  in.eax = 0x1684;  // a Windows driver's entry: none, ES:DI stay 0:0
  in.ebx = 0x045F;
  out = real_mode_int(0x2F, in);
  EXPECT_EQ(out.es, 0);
  EXPECT_EQ(out.edi, 0u);
}

TEST(Multiplex, RegisteredStandInsAnswerTheirFunctions) {
  // The handler claims only AX D2F0h. For D2F1h it returns false and BX keeps the 0 passed in.
  multiplex_register(+[](Regs& r) {
    if (r.ax() != 0xD2F0) return false;
    r.set_bx(0x1234);
    return true;
  });
  boot_with_sound("none");
  Regs in;
  in.eax = 0xD2F0;
  EXPECT_EQ(real_mode_int(0x2F, in).ebx & 0xFFFF, 0x1234u);
  in.eax = 0xD2F1;
  EXPECT_EQ(real_mode_int(0x2F, in).ebx & 0xFFFF, 0u);
}

// The DMA descriptor the library fills: size, offset, segment, id, physical.
constexpr uint32_t kDds = 0x7100;
// Descriptor fields: size at 0, offset at 4, segment at 8, buffer id at 10, physical address at
// 12. Linear 21000h splits into segment 2100h and offset 0. ES:DI is 710h:0, which reaches kDds
// because 7100h is paragraph-aligned.
Regs vds_lock(uint32_t linear, uint32_t size) {
  poke32(kDds, size);
  poke32(kDds + 4, linear & 15);
  poke16(kDds + 8, uint16_t(linear >> 4));
  poke16(kDds + 10, 0);
  poke32(kDds + 12, 0);
  Regs in;
  in.eax = 0x8103;
  in.es = uint16_t(kDds >> 4);
  in.edi = 0;
  return real_mode_int(0x4B, in);
}

TEST(Vds, PresenceFollowsTheBiosByte) {
  boot_with_sound("sb16");
  EXPECT_EQ(peek8(kBdaVdsFlags) & 0x20, 0);
  Regs out = vds_lock(0x20000, 61440);
  // AX still 8103h and a physical address still 0 show that nothing handled the call.
  EXPECT_EQ(out.eax & 0xFFFF, 0x8103u);  // nobody answered
  EXPECT_EQ(peek32(kDds + 12), 0u);
  boot_with_sound("sb16,vds");
  EXPECT_EQ(peek8(kBdaVdsFlags) & 0x20, 0x20);
}

TEST(Vds, LockGivesThePhysicalAddressEqualToTheLinear) {
  boot_with_sound("sb16,vds");
  Regs out = vds_lock(0x21000, 61440);
  EXPECT_FALSE(out.flags & kCarry);
  EXPECT_EQ(peek32(kDds + 12), 0x21000u);
  ASSERT_EQ(vds_control().calls.size(), 1u);
  EXPECT_EQ(vds_control().calls[0].size, 61440u);
}

TEST(Vds, InjectedRefusalAndAnswerAbove16MiB) {
  boot_with_sound("sb16,vds");
  vds_control().refuse_locks = true;
  // A refused lock sets carry and writes largest_lockable back over the requested size.
  vds_control().largest_lockable = 32768;
  Regs out = vds_lock(0x21000, 61440);
  EXPECT_TRUE(out.flags & kCarry);
  EXPECT_EQ(peek32(kDds), 32768u);  // the largest lockable size, written back
  vds_control().refuse_locks = false;
  // With the count at 1, only the next lock answers above 16 MiB; the one after it gets the linear
  // address again.
  vds_control().locks_above_16mib = 1;
  out = vds_lock(0x21000, 61440);
  EXPECT_FALSE(out.flags & kCarry);
  EXPECT_GE(peek32(kDds + 12), 0x01000000u);
  out = vds_lock(0x21000, 61440);
  EXPECT_EQ(peek32(kDds + 12), 0x21000u);
}

TEST(Vds, TranslationIsDisabledAndEnabledPerChannel) {
  boot_with_sound("sb16,vds");
  Regs in;
  // 810Bh turns translation off for the channel in BX, and 810Ch turns it back on.
  in.eax = 0x810B;
  in.ebx = 5;
  EXPECT_FALSE(real_mode_int(0x4B, in).flags & kCarry);
  EXPECT_EQ(vds_control().translation_disabled[5], 1);
  in.eax = 0x810C;
  real_mode_int(0x4B, in);
  EXPECT_EQ(vds_control().translation_disabled[5], 0);
}

}  // namespace
}  // namespace pc
