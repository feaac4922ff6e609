// Installing and removing the card interrupt: the card found, vectors hooked
// and given back, the interrupt controllers' masks, the locks and the INT 1Ch hook.
#include <cstring>

#include "platform/devices/pic.h"
#include "platform/devices/sound_devices.h"
#include "platform/services/multiplex.h"
#include "sounddrv/cards/sound_blaster.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/tests/sound_fixture.h"

namespace sounddrv::testing {
namespace {

class SoundIrq : public SoundLibraryTest {
 protected:
  // Every test starts from a Sound Blaster at port 220h, IRQ 5 and DMA 1, so the default install
  // expects vector 0Dh and mask bit 20h on the master controller at port 21h; fixtures and cases
  // change these fields before calling install_sound_irq.
  void SetUp() override {
    SoundLibraryTest::SetUp();
    sound_config.sb_port = 0x220;
    sound_config.sb_irq = 5;
    sound_config.sb_dma = 1;
    sound_config.sb_type = 6;
    sound_config.wave_sb_family = 1;
  }

  // register_handler gives the far pointer a function is known by, so comparing a vector with it
  // shows which function the vector reaches.
  static pc::FarPtr handler() { return pc::register_handler(sound_irq_handler, "sound_irq_handler"); }
  static pc::FarPtr ticker() { return pc::register_handler(user_tick_isr, "user_tick_isr"); }
  // Reading a controller's mask port returns its interrupt mask, where a set bit keeps that line
  // off.
  static uint8_t mask(uint16_t port) { return pc::inp(port); }
};

TEST_F(SoundIrq, TheSoundBlaster16IsFoundAndItsInterruptHooked) {
  pc::FarPtr before = pc::get_vector(0x0D);
  pc::RealPtr real_before = pc::get_real_vector(0x0D);
  uint8_t master = mask(0x21), slave = mask(0xA1);
  // The install returns nonzero on success; the exact value is compared as the card found for this
  // configuration.
  ASSERT_EQ(install_sound_irq(), 0x405);
  EXPECT_EQ(pc::get_vector(0x0D), handler());
  // Only IRQ 5's bit is cleared; every other bit of the master mask and the whole slave mask must
  // stay as they were.
  EXPECT_EQ(mask(0x21), uint8_t(master & ~0x20));
  EXPECT_EQ(mask(0xA1), slave);
  // IRQ 0-7 need no real-mode stub vector.
  EXPECT_EQ(pc::get_real_vector(0x0D).linear_address(), real_before.linear_address());
  // Speaker on; the SB16's treble controls flat.
  const std::vector<uint8_t>& log = pc::sound_blaster()->command_log();
  // The speaker-on command may appear anywhere among the install's DSP commands, so the whole log
  // is searched.
  EXPECT_NE(std::find(log.begin(), log.end(), 0xD1), log.end());
  EXPECT_EQ(pc::sound_blaster()->mixer_register(0x44), 0);
  EXPECT_EQ(pc::sound_blaster()->mixer_register(0x45), 0);
  // The stub in DOS memory, the descriptor and the interrupt-time regions are locked.
  EXPECT_EQ(pc::peek8(uint32_t(irq_stub_segment) << 4), 0xCD);
  EXPECT_EQ(std::memcmp(pc::linear(uint32_t(irq_stub_segment) << 4), irq_stub, IRQ_STUB_SIZE), 0);
  EXPECT_TRUE(locked("arena", IRQ_STUB_SIZE));
  EXPECT_TRUE(locked("arena", VDS_DESCRIPTOR_SIZE));
  EXPECT_TRUE(locked("sound card layer", CARD_LAYER_LOCK_SIZE));
  // Six locks are held while installed, and removal must give back each one, ending at a balance
  // of zero.
  EXPECT_EQ(pc::dpmi_lock_balance(), 6);
  EXPECT_EQ(output_running, 0);
  EXPECT_EQ(mix_mark, -1);

  // Removal restores the saved vector and mask bit and sends speaker-off as the last DSP command.
  remove_sound_irq();
  EXPECT_EQ(pc::get_vector(0x0D), before);
  EXPECT_EQ(mask(0x21), master);
  EXPECT_EQ(mask(0xA1), slave);
  EXPECT_EQ(pc::sound_blaster()->command_log().back(), 0xD3);  // speaker off
  EXPECT_EQ(pc::dpmi_lock_balance(), 0) << pc::dpmi_lock_report();
}

TEST_F(SoundIrq, TheCardsInterruptReachesTheHookedVector) {
  // The line starts masked, so any interrupt seen later can only have passed through the install's
  // unmasking.
  ASSERT_NE(mask(0x21) & 0x20, 0);  // masked until the install
  ASSERT_EQ(install_sound_irq(), 0x405);
  uint64_t eois = pc::pic().eoi_count;
  dsp_write(0x22C, 0xF2);  // the DSP raises its interrupt on request
  // The DSP raises its interrupt some time after the request, so the machine idles up to 100 times
  // until the card logs one.
  for (int i = 0; i < 100 && pc::sound_blaster()->irq_times().empty(); ++i) pc::idle();
  pc::sti();
  ASSERT_FALSE(pc::sound_blaster()->irq_times().empty());
  // A rising end-of-interrupt count and a clear in-service bit 20h show the handler ran and
  // acknowledged IRQ 5.
  EXPECT_GT(pc::pic().eoi_count, eois);
  EXPECT_EQ(pc::pic().master.isr & 0x20, 0);
  remove_sound_irq();
}

TEST_F(SoundIrq, EachIrqHasItsVectorAndMaskBit) {
  struct {
    uint8_t irq, vector;
    uint16_t mask_port;
    uint8_t bit;
    // The other fields follow the standard mapping: IRQ n below 8 uses vector 8+n and bit 1<<n at
    // port 21h, while IRQ 8-15 use vector 70h+(n-8) and bit 1<<(n-8) at port A1h, so IRQ 10 gives
    // vector 72h and bit 04h; IRQ 2 is taken as the slave's IRQ 9, giving vector 71h and bit 02h.
    bool masked_before;  // the line's mask bit before the install, as the removal leaves it
  } cases[] = {{5, 0x0D, 0x21, 0x20, true},  {7, 0x0F, 0x21, 0x80, true},  {3, 0x0B, 0x21, 0x08, true},
               {2, 0x71, 0xA1, 0x02, true},  {10, 0x72, 0xA1, 0x04, true}, {15, 0x77, 0xA1, 0x80, true},
               {5, 0x0D, 0x21, 0x20, false}, {10, 0x72, 0xA1, 0x04, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << "IRQ " << int(k.irq) << (k.masked_before ? " masked" : " unmasked"));
    sound_config.sb_irq = k.irq;
    uint16_t other_port = k.mask_port == 0x21 ? 0xA1 : 0x21;
    uint8_t set = mask(k.mask_port);
    // The line's bit is forced masked or unmasked first, so removal is checked to restore the
    // prior state either way rather than always masking.
    pc::outp(k.mask_port, uint8_t(k.masked_before ? set | k.bit : set & ~k.bit));
    uint8_t before = mask(k.mask_port), other = mask(other_port);
    pc::FarPtr vector_before = pc::get_vector(k.vector), int1f_before = pc::get_vector(0x1F);
    pc::RealPtr real_before = pc::get_real_vector(k.vector);
    ASSERT_NE(install_sound_irq(), 0);
    EXPECT_EQ(irq_vector, k.vector);
    EXPECT_EQ(pc::get_vector(k.vector), handler());
    EXPECT_EQ(mask(k.mask_port), uint8_t(before & ~k.bit));
    EXPECT_EQ(mask(other_port), other);
    // Vectors above 2Eh are the slave controller's 70h-77h; only these get INT 1Fh pointed at the
    // handler and the real-mode vector pointed at offset 0 of the stub.
    if (k.vector > 0x2E) {
      // A real-mode IRQ reaches the same handler through the stub and INT 1Fh.
      EXPECT_EQ(pc::get_vector(0x1F), handler());
      EXPECT_EQ(uint16_t(pc::get_real_vector(k.vector).segment), irq_stub_segment);
      EXPECT_EQ(uint16_t(pc::get_real_vector(k.vector).offset), 0);
    } else {
      EXPECT_EQ(pc::get_vector(0x1F), int1f_before);
    }
    remove_sound_irq();
    EXPECT_EQ(pc::get_vector(k.vector), vector_before);
    EXPECT_EQ(pc::get_vector(0x1F), int1f_before);
    EXPECT_EQ(pc::get_real_vector(k.vector).linear_address(), real_before.linear_address());
    EXPECT_EQ(mask(k.mask_port), before);
    // Each case must release all its locks, otherwise later cases would start with a nonzero
    // balance.
    EXPECT_EQ(pc::dpmi_lock_balance(), 0);
  }
}

// A real-mode IRQ 10 (as a DOS driver or a DPMI host reflects it) runs the
// stub at its vector, whose INT 1Fh reaches the handler: its end-of-interrupts
// to the slave and the master controller are the proof that it ran, once.
TEST_F(SoundIrq, ARealModeIrqRunsTheStubsInt1fIntoTheHandler) {
  sound_config.sb_irq = 10;
  ASSERT_NE(install_sound_irq(), 0);
  uint64_t eois = pc::pic().eoi_count;
  ASSERT_EQ(real_mode_int(0x72), 1);
  // Two end-of-interrupts, one for the slave and one for the master, show that a single real-mode
  // INT 72h passed through the stub into the handler exactly once.
  EXPECT_EQ(pc::pic().eoi_count, eois + 2);
  remove_sound_irq();
}

TEST_F(SoundIrq, TheInt1ChMixerHookIsSetOnlyWithoutAHostTimer) {
  pc::FarPtr bios = pc::get_vector(0x1C);
  ASSERT_NE(install_sound_irq(), 0);
  // With no host timer divisor set, the install hooks INT 1Ch with user_tick_isr and keeps the
  // BIOS vector in saved_int1c for chaining and restoring.
  EXPECT_EQ(pc::get_vector(0x1C), ticker());
  EXPECT_EQ(saved_int1c, bios);
  remove_sound_irq();
  EXPECT_EQ(pc::get_vector(0x1C), bios);
  EXPECT_FALSE(saved_int1c);

  // A nonzero external_timer_divisor means the host's timer already drives the mixer, so the
  // install must leave INT 1Ch alone.
  external_timer_divisor = 5965;  // the host's timer drives the mixer
  ASSERT_NE(install_sound_irq(), 0);
  EXPECT_EQ(pc::get_vector(0x1C), bios);
  remove_sound_irq();
  EXPECT_EQ(pc::get_vector(0x1C), bios);
}

TEST_F(SoundIrq, ALockFailingDuringTheInstallLeavesNothingBehind) {
  pc::FarPtr before = pc::get_vector(0x0D);
  uint8_t master = mask(0x21);
  // Failing each of the six locks of a full install in turn shows that every partial install is
  // unwound: no DSP version kept, no locks, vector and mask unchanged.
  for (int nth = 1; nth <= 6; ++nth) {
    SCOPED_TRACE(nth);
    pc::dpmi_fail_lock_at(nth);
    EXPECT_EQ(install_sound_irq(), 0);
    EXPECT_EQ(dsp_version, 0);
    EXPECT_EQ(pc::dpmi_lock_balance(), 0) << pc::dpmi_lock_report();
    EXPECT_EQ(pc::get_vector(0x0D), before);
    EXPECT_EQ(mask(0x21), master);
    // Removing after a failed install must not restore anything or disturb the vectors.
    remove_sound_irq();  // nothing to remove
    EXPECT_EQ(pc::get_vector(0x0D), before);
  }
  // Zero turns off the injected failure, and an install afterwards must succeed.
  pc::dpmi_fail_lock_at(0);
  EXPECT_NE(install_sound_irq(), 0);
  remove_sound_irq();
}

class SoundIrqWss : public SoundIrq {
 protected:
  std::string sound() const override { return "wss:530:7:1"; }
};

TEST_F(SoundIrqWss, TheInstallLocksTheCodecDriverForCodecCards) {
  sound_config.codec_family = 1;
  sound_config.codec_port = 0x530;
  ASSERT_EQ(install_sound_irq(), 0x100);
  EXPECT_TRUE(locked("codec driver code", CODEC_CODE_LOCK_SIZE));
  // A codec card holds the six usual locks plus the codec driver's code, giving seven.
  EXPECT_EQ(pc::dpmi_lock_balance(), 7);
  remove_sound_irq();
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);
}

class SoundIrqSbPro : public SoundIrq {
 protected:
  std::string sound() const override { return "sbpro:220:7:1"; }
};

TEST_F(SoundIrqSbPro, TheStereoSwitchIsGivenBackAtTheRemoval) {
  sound_config.sb_type = 4;
  sound_config.sb_irq = 7;
  // The SB Pro mixer is reached through an index port at base+4 and a data port at base+5;
  // register 0Eh starts at zero so the removal has a known value to restore.
  pc::outp(0x224, 0x0E);
  pc::outp(0x225, 0x00);
  ASSERT_EQ(install_sound_irq(), 0x302);
  EXPECT_EQ(pc::sound_blaster()->mixer_register(0x44), 0);  // no SB16 controls on a type 4
  pc::outp(0x224, 0x0E);  // a stereo transfer switches it on
  pc::outp(0x225, 0x22);
  remove_sound_irq();
  // Bits 22h that a stereo transfer set after the install are cleared again at removal.
  EXPECT_EQ(pc::sound_blaster()->mixer_register(0x0E) & 0x22, 0);
}

class SoundIrqNoCard : public SoundIrq {
 protected:
  std::string sound() const override { return "none"; }
};

TEST_F(SoundIrqNoCard, WithoutACardNothingIsInstalled) {
  pc::FarPtr before = pc::get_vector(0x0D), int1c = pc::get_vector(0x1C);
  uint8_t master = mask(0x21);
  EXPECT_EQ(install_sound_irq(), 0);
  EXPECT_EQ(pc::get_vector(0x0D), before);
  EXPECT_EQ(pc::get_vector(0x1C), int1c);
  EXPECT_EQ(mask(0x21), master);
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);
  EXPECT_EQ(pc::dpmi_dos_blocks(), 0u);
  // With no card, the DSP reset also reports failure.
  EXPECT_EQ(dsp_reset(), 0);
}

// The Pro Audio Spectrum's DOS driver answering its multiplex functions.
struct ProAudioDriver {
  static inline bool fitted = false;
  static inline uint16_t shadow_segment = 0, table_segment = 0;
  // Answers only while fitted and only for the four functions used, returning false for anything
  // else so other handlers can take the call.
  static bool multiplex(pc::Regs& r) {
    if (!fitted) return false;
    switch (r.ax()) {
      case 0xBC00:
        // BX is returned XORed with the value given in CX, so the caller gets it back by XORing
        // the two.
        r.set_bx(0x4D56 ^ 0x1234);
        r.set_cx(0x1234);
        r.set_dx(0);
        return true;
      case 0xBC02:
        r.set_dx(shadow_segment);
        r.set_bx(0);
        return true;
      case 0xBC03:
        r.set_dx(table_segment);
        r.set_bx(0);
        return true;
      case 0xBC04:
        // BL and CL hand the library the DMA channel and IRQ, which the test then expects as
        // sb_dma 3 and sb_irq 10.
        r.set_bl(3);
        r.set_cl(10);
        return true;
    }
    return false;
  }
};

class SoundIrqPas : public SoundIrq {
 protected:
  void SetUp() override {
    SoundIrq::SetUp();
    sound_config.pas_present = 1;
    uint16_t selector = 0;
    // lowmem_alloc returns a linear address, and shifting it right by four gives the real-mode
    // segment the driver reports.
    ProAudioDriver::shadow_segment = uint16_t(lowmem_alloc(64, &selector) >> 4);
    ProAudioDriver::table_segment = uint16_t(lowmem_alloc(16, &selector) >> 4);
    // The table's two doublewords are what the install copies into the stub's two entry slots.
    pc::poke32(uint32_t(ProAudioDriver::table_segment) << 4, 0xC8001234);
    pc::poke32((uint32_t(ProAudioDriver::table_segment) << 4) + 4, 0xC8005678);
    // The shadow byte at offset 0Fh starts as 41h so the install's setting of bit 3 is seen as
    // 49h.
    pc::poke8((uint32_t(ProAudioDriver::shadow_segment) << 4) + 0x0F, 0x41);
    ProAudioDriver::fitted = true;
    pc::multiplex_register(ProAudioDriver::multiplex);
  }
  void TearDown() override {
    // Clearing fitted makes the registered multiplex handler answer nothing once this fixture's
    // test has ended.
    ProAudioDriver::fitted = false;
    SoundIrq::TearDown();
  }
};

TEST_F(SoundIrqPas, TheDriverGivesItsSettingsAndItsEntriesReachTheStub) {
  pc::RealPtr int66 = pc::get_real_vector(0x66);
  ASSERT_EQ(install_sound_irq(), 0x200);
  EXPECT_EQ(sound_config.sb_dma, 3);
  // The card's IRQ and DMA come from the driver's answers and override the fixture's IRQ 5 and DMA
  // 1.
  EXPECT_EQ(sound_config.sb_irq, 10);
  EXPECT_EQ(irq_vector, 0x72);
  EXPECT_EQ(pas_shadow, uint32_t(ProAudioDriver::shadow_segment) << 4);
  EXPECT_EQ(pc::peek8(pas_shadow + 0x0F), 0x49);  // port B8Bh bit 3 set, in its shadow too
  uint32_t stub = uint32_t(irq_stub_segment) << 4;
  EXPECT_EQ(pc::peek32(stub + IRQ_STUB_FIRST_ENTRY), 0xC8001234u);
  EXPECT_EQ(pc::peek32(stub + IRQ_STUB_SECOND_ENTRY), 0xC8005678u);
  EXPECT_EQ(uint16_t(pc::get_real_vector(0x66).segment), irq_stub_segment);
  // Real-mode INT 66h is pointed at the stub's dispatch entry while installed, and its previous
  // value is restored at removal.
  EXPECT_EQ(uint16_t(pc::get_real_vector(0x66).offset), IRQ_STUB_DISPATCH);
  remove_sound_irq();
  EXPECT_EQ(pc::get_real_vector(0x66).linear_address(), int66.linear_address());
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);

  ProAudioDriver::fitted = false;  // no driver: no card
  // Without the driver's answers the card is not recognised, and INT 66h is not touched.
  EXPECT_EQ(install_sound_irq(), 0);
  EXPECT_EQ(pc::get_real_vector(0x66).linear_address(), int66.linear_address());
}

}  // namespace
}  // namespace sounddrv::testing
