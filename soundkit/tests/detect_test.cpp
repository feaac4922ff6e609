// Detection: the card --sound fitted, found at its port with the IRQ and DMA
// channel it really uses; nothing where there is none.
#include "soundkit/tests/kit_fixture.h"

namespace soundkit::testing {
namespace {

// One detection round's outcome: port, IRQ, DMA and name are filled only when result is KIT_OK,
// and stay zero or empty otherwise.
struct Found {
  uint16_t result;
  uint16_t port, irq, dma;
  std::string name;
};

// Runs a whole start, find, settings, stop cycle on each call, so every call leaves detection
// stopped. After a failed find, settings is expected to answer KIT_ERR_NOT_FOUND rather than stale
// values.
Found detect(uint16_t id) {
  Found f{};
  EXPECT_EQ(detect_start(""), KIT_OK);
  KitDetectResult r{};
  f.result = detect_find(id, &r);
  KitHardware hw{};
  if (f.result == KIT_OK) {
    EXPECT_EQ(detect_settings(&hw), KIT_OK);
    f.port = hw.port;
    f.irq = hw.irq;
    f.dma = hw.dma;
    f.name = r.name;
  } else {
    EXPECT_EQ(detect_settings(&hw), KIT_ERR_NOT_FOUND);
  }
  EXPECT_EQ(detect_stop(), KIT_OK);
  return f;
}

class KitDetect : public KitTest {
 protected:
  std::string sound() const override { return sound_; }
  // The test below expects this configuration to be found at port 0x220, IRQ 5 and DMA 1.
  std::string sound_ = "sb16:220:5:1:5";
};

TEST_F(KitDetect, TheFittedSoundBlaster16IsFoundWithItsPortIrqAndDma) {
  pc::FarPtr vectors[16];
  // Indices 0..7 read vectors 8..15 (the master PIC's IRQs 0..7), and 8..15 read 0x70..0x77 (0x68
  // + 8 = 0x70, the slave's IRQs 8..15). Port 0x21 is the master PIC's mask, captured so that
  // detection can be shown to leave both untouched.
  for (int v = 0; v < 16; ++v) vectors[v] = pc::get_vector(uint8_t(v < 8 ? 8 + v : 0x68 + v));
  uint8_t masks = pc::inp(0x21);
  Found f = detect(DIGI_SBLASTER);
  ASSERT_EQ(f.result, KIT_OK);
  EXPECT_EQ(f.port, 0x220);
  EXPECT_EQ(f.irq, 5);
  EXPECT_EQ(f.dma, 1);
  EXPECT_EQ(f.name, "Sound Blaster 16");
  // The same card also answers for the 8-bit SB16 id.
  EXPECT_EQ(detect(DIGI_SB16_8).result, KIT_OK);
  // Vectors and masks as they were.
  for (int v = 0; v < 16; ++v) EXPECT_EQ(pc::get_vector(uint8_t(v < 8 ? 8 + v : 0x68 + v)), vectors[v]) << v;
  EXPECT_EQ(pc::inp(0x21), masks);
  // A driver the kit has none for.
  EXPECT_EQ(detect(0xE009).result, KIT_ERR_NO_DRIVER);
  // detect() has already stopped detection, so a bare find is refused before any result is
  // written.
  EXPECT_EQ(detect_find(DIGI_SBLASTER, nullptr), KIT_ERR_NOT_STARTED);
}

class KitDetectPro : public KitDetect {
 protected:
  void SetUp() override {
    // Assigned ahead of the base SetUp so that the PC this test gets carries the Pro at 0x240, IRQ
    // 7, DMA 3.
    sound_ = "sbpro:240:7:3";
    KitDetect::SetUp();
  }
};

TEST_F(KitDetectPro, AProElsewhereIsFoundThereAndIsNoSoundBlaster16) {
  Found f = detect(DIGI_SBPRO);
  ASSERT_EQ(f.result, KIT_OK);
  EXPECT_EQ(f.port, 0x240);
  EXPECT_EQ(f.irq, 7);
  EXPECT_EQ(f.dma, 3);
  // A Pro is not reported for the SB16 id.
  EXPECT_EQ(detect(DIGI_SB16).result, KIT_ERR_NOT_FOUND);
}

class KitDetectIrq2 : public KitDetect {
 protected:
  void SetUp() override {
    sound_ = "sb2:220:2:0";
    KitDetect::SetUp();
  }
};

TEST_F(KitDetectIrq2, ACardOnIrq2IsReportedAsIrq2) {
  Found f = detect(DIGI_SBLASTER);
  ASSERT_EQ(f.result, KIT_OK);
  EXPECT_EQ(f.irq, 2);
  EXPECT_EQ(f.dma, 0);
  // A card found as a plain Sound Blaster is not reported for the Pro id either.
  EXPECT_EQ(detect(DIGI_SBPRO).result, KIT_ERR_NOT_FOUND);
}

class KitDetectNone : public KitDetect {
 protected:
  void SetUp() override {
    sound_ = "none";
    KitDetect::SetUp();
  }
};

TEST_F(KitDetectNone, WithoutACardNothingIsFound) { EXPECT_EQ(detect(DIGI_SBLASTER).result, KIT_ERR_NOT_FOUND); }

}  // namespace
}  // namespace soundkit::testing
