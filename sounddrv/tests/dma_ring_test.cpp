// Placing the DMA ring in DOS memory, plainly locked or through the Virtual DMA Services.
#include "sounddrv/dma_ring.h"

#include "platform/services/vds.h"
#include "sounddrv/tests/sound_fixture.h"

namespace sounddrv::testing {
namespace {

class DmaRing : public SoundLibraryTest {
 protected:
  std::string sound() const override { return "sb16:220:5:1:5,opl3:388,mpu:330,vds"; }

  void SetUp() override {
    SoundLibraryTest::SetUp();
    sound_config.sb_dma = 1;
    sound_config.sb_dma16 = 5;
  }

  // Takes DOS memory so that the next block's data starts at `linear`.
  uint16_t place_next_block_at(uint32_t linear) {
    uint16_t probe_selector = 0;
    uint32_t probe = lowmem_alloc(16, &probe_selector);
    lowmem_free(probe_selector);
    uint32_t paragraphs = (linear - probe) / 16 - 1;  // the next block's header comes first
    uint16_t selector = 0;
    EXPECT_NE(lowmem_alloc(paragraphs * 16, &selector), 0u);
    return selector;
  }

  static bool crosses(uint32_t phys, uint32_t size, uint32_t boundary) {
    return phys / boundary != (phys + size - 1) / boundary;
  }
};

TEST_F(DmaRing, TheBoundaryIs128KbOnlyWhenEveryChannelMovesWords) {
  struct {
    uint8_t dma, dma16;
    uint32_t boundary;
  } cases[] = {{1, 0, 0x10000}, {1, 5, 0x10000}, {5, 0, 0x20000}, {5, 6, 0x20000}, {5, 1, 0x10000}, {3, 7, 0x10000}};
  for (const auto& k : cases) {
    sound_config.sb_dma = k.dma;
    sound_config.sb_dma16 = k.dma16;
    EXPECT_EQ(dma_boundary(), k.boundary) << int(k.dma) << "/" << int(k.dma16);
  }
}

TEST_F(DmaRing, APlainRingIsLockedDosMemoryOnPageAndBoundary) {
  ASSERT_EQ(plain_ring(61440), 1);
  EXPECT_LT(ring_base + ring_size, 0xA0000u);
  EXPECT_EQ(ring_base, ring_phys);
  EXPECT_EQ(ring_base % 4096, 0u);
  EXPECT_EQ(ring_size, 61440u);
  EXPECT_FALSE(crosses(ring_phys, ring_size, 0x10000));
  EXPECT_TRUE(locked("arena", 61440));
  EXPECT_EQ(pc::dpmi_dos_blocks(), 1u);
  EXPECT_EQ(ring_vds_locked, 0);
  release_dma_ring();
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);
  EXPECT_EQ(pc::dpmi_dos_blocks(), 0u);
  EXPECT_EQ(ring_base, 0u);
}

TEST_F(DmaRing, ARingThatWouldCrossA64KbBoundaryMovesUpToIt) {
  place_next_block_at(0x2F000);  // 4096 bytes below a 64 KB boundary
  ASSERT_EQ(plain_ring(61440), 1);
  EXPECT_EQ(ring_phys, 0x30000u);
  release_dma_ring();
  // On word channels only the 128 KB boundary counts: the ring stays where it lies.
  sound_config.sb_dma = 5;
  sound_config.sb_dma16 = 0;
  ASSERT_EQ(plain_ring(61440), 1);
  EXPECT_EQ(ring_phys, 0x2F000u);
  release_dma_ring();
}

TEST_F(DmaRing, AVdsRingThatWouldCrossABoundaryMovesUpToIt) {
  vds_descriptor();
  place_next_block_at(0x2F000);
  ASSERT_EQ(try_vds_ring(61440), 1);
  EXPECT_EQ(ring_phys, 0x30000u);
  EXPECT_EQ(ring_base, 0x30000u);
  EXPECT_EQ(pc::vds_control().calls[0].linear, 0x2F000u);  // the lock covers the moved ring
  release_dma_ring();
}

TEST_F(DmaRing, APlainRingFailsCleanlyWithoutMemoryOrLock) {
  pc::dpmi_fail_dos_alloc_at(1);
  EXPECT_EQ(plain_ring(32768), 0);
  EXPECT_EQ(pc::dpmi_dos_blocks(), 0u);
  pc::dpmi_fail_lock_at(1);
  EXPECT_EQ(plain_ring(32768), 0);
  EXPECT_EQ(pc::dpmi_dos_blocks(), 0u);
  EXPECT_EQ(ring_base, 0u);
  EXPECT_EQ(ring_phys, 0u);
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);
}

TEST_F(DmaRing, AVdsRingIsLockedByTheVdsWithTranslationOffForBothChannels) {
  ASSERT_EQ(try_vds_ring(61440), 1);
  EXPECT_EQ(ring_vds_locked, 1);
  EXPECT_EQ(ring_base % 4096, 0u);
  EXPECT_EQ(ring_phys, ring_base);  // physical = linear on this PC
  EXPECT_FALSE(crosses(ring_phys, ring_size, 0x10000));
  const pc::VdsControl& v = pc::vds_control();
  ASSERT_FALSE(v.calls.empty());
  EXPECT_EQ(v.calls[0].function, 0x8103);
  EXPECT_EQ(v.calls[0].size, 2u * 61440);
  EXPECT_EQ(v.calls[0].linear, ring_base & ~0xFFFu);
  EXPECT_EQ(v.translation_disabled[1], 1);
  EXPECT_EQ(v.translation_disabled[5], 1);
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);  // the VDS holds it, not DPMI
  release_dma_ring();
  EXPECT_EQ(pc::vds_control().calls.back().function, 0x8104);
  EXPECT_EQ(pc::vds_control().calls.back().size, 2u * 61440);
  EXPECT_EQ(pc::dpmi_dos_blocks(), 1u);  // the descriptor stays for the run
}

TEST_F(DmaRing, ABlockLockedAbove16MbIsPassedOverAndFreedAfterwards) {
  pc::vds_control().locks_above_16mib = 2;
  ASSERT_EQ(try_vds_ring(32768), 1);
  EXPECT_LT(ring_phys, 0x1000000u);
  int locks = 0, unlocks = 0;
  for (const auto& call : pc::vds_control().calls) {
    locks += call.function == 0x8103;
    unlocks += call.function == 0x8104;
  }
  EXPECT_EQ(locks, 3);
  EXPECT_EQ(unlocks, 2);
  EXPECT_EQ(pc::dpmi_dos_blocks(), 2u);  // the ring and the descriptor: the failed tries' blocks are free
  release_dma_ring();
  EXPECT_EQ(pc::dpmi_dos_blocks(), 1u);
}

TEST_F(DmaRing, ARefusedLockIsRetriedWithTheLargestLockableSize) {
  pc::vds_control().refuse_locks = true;
  pc::vds_control().largest_lockable = 20000;
  EXPECT_EQ(try_vds_ring(32768), 0);  // less than the ring: every try fails
  EXPECT_EQ(pc::dpmi_dos_blocks(), 1u);
  EXPECT_EQ(ring_vds_locked, 0);

  // A lock of the largest size succeeds: the ring lies in the region it covers.
  pc::vds_control() = pc::VdsControl{};
  pc::vds_control().largest_lockable = 40000;
  pc::vds_control().refuse_locks = true;
  int tries = 0;
  // Refuse only locks of the whole 2 x S region.
  pc::dpmi_set_real_mode_router("refuse-large", [&](uint16_t kind, uint8_t vector, pc::RealPtr, pc::Regs& r) {
    if (kind != 0x0300 || vector != 0x4B || r.ax() != 0x8103) return false;
    uint32_t dds = (uint32_t(r.es) << 4) + r.di();
    pc::vds_control().refuse_locks = pc::peek32(dds) > 40000;
    ++tries;
    return false;
  });
  ASSERT_EQ(try_vds_ring(32768), 1);
  pc::dpmi_set_real_mode_router("refuse-large", nullptr);
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(pc::vds_control().calls.back().function, 0x810B);  // translation off after the lock
  EXPECT_LE(ring_phys + ring_size, pc::vds_control().calls[1].physical + 40000);
  release_dma_ring();
}

TEST_F(DmaRing, WithoutTheVdsOrWithNoVdsOnlyPlainRingsAreUsed) {
  sound_config.no_vds = 1;
  EXPECT_EQ(try_vds_ring(8192), 0);
  sound_config.no_vds = 0;
  sound_config.os2 = 1;
  EXPECT_EQ(try_vds_ring(8192), 0);
  EXPECT_TRUE(pc::vds_control().calls.empty());
}

class DmaRingNoVds : public DmaRing {
 protected:
  std::string sound() const override { return "sb16"; }
};

TEST_F(DmaRingNoVds, NoVdsPresentMeansNoVdsRing) {
  EXPECT_EQ(try_vds_ring(8192), 0);
  EXPECT_TRUE(pc::vds_control().calls.empty());
  EXPECT_EQ(pc::dpmi_dos_blocks(), 0u);
}

}  // namespace
}  // namespace sounddrv::testing
