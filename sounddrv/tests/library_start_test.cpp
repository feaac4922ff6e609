// Starting the library from a configuration and taking it down: the devices it
// opens, in which order, and the memory it keeps locked meanwhile.
#include "sounddrv/config_reader.h"

#include <algorithm>

#include "platform/devices/opl3.h"
#include "platform/devices/sound_devices.h"
#include "platform/services/dos.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/opl_registers.h"
#include "sounddrv/system_queries.h"
#include "sounddrv/tests/sound_fixture.h"

namespace sounddrv::testing {
namespace {

class LibraryStart : public SoundLibraryTest {
 protected:
  // OPL register writes since the last clear, without the detection's timer writes.
  static std::vector<std::pair<uint16_t, uint8_t>> opl_setup_writes() {
    std::vector<std::pair<uint16_t, uint8_t>> v;
    for (const pc::Opl3::LogEntry& e : pc::opl_chip()->log())
      if (e.reg != 0x02 && e.reg != 0x04) v.emplace_back(e.reg, e.value);
    return v;
  }
};

TEST_F(LibraryStart, WithNoDevicesItOpensAndLocksOnlyWhatInterruptsMayTouch) {
  ASSERT_EQ(open_with("midi=none\nwave=none\n"), 1);
  EXPECT_EQ(sound_config.sound_running, 1);
  EXPECT_EQ(sound_config.external_midi_active, 0);
  // The DOS busy flag (its real-mode and protected-mode address: one byte twice),
  // the wave driver's interrupt-time code and data, the mixer's stack, the stack.
  std::vector<Lock> held = locks();
  ASSERT_EQ(held.size(), 6u);
  EXPECT_TRUE(locked("arena", 1));
  for (const Lock& l : held) {
    if (l.size == 1) {
      EXPECT_EQ(l.count, 2);
    }
  }
  EXPECT_TRUE(locked("sound card layer", CARD_LAYER_LOCK_SIZE));
  EXPECT_TRUE(locked("digital engine code", ENGINE_CODE_LOCK_SIZE));
  EXPECT_TRUE(locked("digital engine data", ENGINE_DATA_LOCK_SIZE));
  EXPECT_TRUE(locked("arena", 1024));
  EXPECT_TRUE(locked("program stack", stack_available() + STACK_LOCK_MARGIN));
  EXPECT_EQ(pc::dpmi_lock_balance(), 7);
  EXPECT_EQ(pc::dpmi_dos_blocks(), 0u);  // no ring, no stub, no descriptor

  sound_close("SOUND\\");
  EXPECT_EQ(sound_config.sound_running, 0);
  // The stack and the busy flag stay locked until the resources are released.
  EXPECT_EQ(pc::dpmi_lock_balance(), 3);
  sound_free_resources();
  EXPECT_EQ(pc::dpmi_lock_balance(), 0) << pc::dpmi_lock_report();
}

TEST_F(LibraryStart, RepeatedOpenAndCloseKeepsTheLocksBalanced) {
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(open_with("midi=none\nwave=none\n"), 1);
    EXPECT_EQ(pc::dpmi_lock_balance(), 7);
    sound_close("SOUND\\");
    EXPECT_EQ(pc::dpmi_lock_balance(), 3);
  }
  // A close that was never preceded by an open touches nothing.
  sound_close("SOUND\\");
  sound_free_resources();
  EXPECT_EQ(pc::dpmi_lock_balance(), 0) << pc::dpmi_lock_report();
}

TEST_F(LibraryStart, ALockFailingMidwayUndoesExactlyItsGroup) {
  // Locks in order: busy flag twice, then the wave driver's group of four, then the stack.
  for (int nth = 1; nth <= 7; ++nth) {
    SCOPED_TRACE(nth);
    pc::dpmi_fail_lock_at(nth);
    ASSERT_EQ(open_with("midi=none\nwave=none\n"), 1);
    int64_t held = pc::dpmi_lock_balance();
    EXPECT_EQ(held, nth >= 3 && nth <= 6 ? 3 : 6);  // a failed group gives all of itself back
    for (const Lock& l : locks()) EXPECT_GT(l.count, 0);
    sound_close("SOUND\\");
    sound_free_resources();
    EXPECT_EQ(pc::dpmi_lock_balance(), 0) << pc::dpmi_lock_report();
    for (const Lock& l : locks()) ADD_FAILURE() << l.name << " " << l.count;
  }
}

TEST_F(LibraryStart, FmMusicOnTheSoundBlaster16IsAnOpl3AtTheCardsPort) {
  pc::opl_chip()->log_clear();
  ASSERT_EQ(open_with("blaster=A220 I5 D1 H5 T6\nawe=0\nmidi=blaster\nwave=none\n"), 1);
  EXPECT_EQ(sound_config.opl_port, 0x220);
  EXPECT_EQ(sound_config.midi_opl3, 1);
  EXPECT_EQ(sound_config.external_midi_active, 0);
  // 32 and 32 reads scaled by the default speed of 128.
  EXPECT_EQ(opl_delay_first, 16);
  EXPECT_EQ(opl_delay_second, 16);
  std::vector<std::pair<uint16_t, uint8_t>> expected = {{0x01, 0x00}, {0x01, 0x00}, {0x105, 0x01},
                                                        {0x104, 0x00}, {0xBD, 0xC0}, {0x08, 0x40}};
  EXPECT_EQ(opl_setup_writes(), expected);
  EXPECT_EQ(pc::opl_chip()->reg(0x105), 0x01);

  pc::opl_chip()->log_clear();
  uint32_t ticks = pc::peek32(pc::kBdaTickCount);
  sound_close("SOUND\\");
  // A second's grace for the sequencer, then OPL3 mode off.
  EXPECT_GE(pc::peek32(pc::kBdaTickCount) - ticks, 18u);
  expected = {{0x104, 0x00}, {0x105, 0x00}};
  EXPECT_EQ(opl_setup_writes(), expected);
  sound_free_resources();
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);
}

TEST_F(LibraryStart, OplDelaysFollowTheFmSpeed) {
  struct {
    const char* lines;
    uint16_t first, second;
  } cases[] = {
      {"blaster=A220 T6\nawe=0\nfmspeed=256\n", 32, 32},
      {"blaster=A220 T6\nawe=0\nfmspeed=4\n", 1, 1},
      {"blaster=A220 T6\nawe=0\nfmspeed=0\n", 1, 1},
      {"blaster=A220 T3\nfmspeed=256\n", 12, 84},
      {"blaster=A220 T3\n", 6, 42},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.lines);
    ASSERT_EQ(open_with(std::string(k.lines) + "midi=blaster\nwave=none\n"), 1);
    EXPECT_EQ(opl_delay_first, k.first);
    EXPECT_EQ(opl_delay_second, k.second);
    sound_close("");
  }
}

TEST_F(LibraryStart, TheMusicDeviceOpensBeforeTheWaveDevice) {
  // The music opens first and stays open when the wave device then fails to
  // start (no DOS memory left for the card's interrupt stub); the host closes
  // before it opens again.
  pc::opl_chip()->log_clear();
  pc::dpmi_fail_dos_alloc_at(1);
  EXPECT_EQ(open_with("blaster=A220 I5 D1 H5 T6\nawe=0\nmidi=blaster\nwave=blaster\n"), 0);
  pc::dpmi_fail_dos_alloc_at(0);
  EXPECT_EQ(pc::opl_chip()->reg(0x105), 0x01);
  EXPECT_EQ(sound_config.sound_running, 0);
  EXPECT_EQ(wave_opened, 0);
  sound_close("");
  EXPECT_EQ(pc::opl_chip()->reg(0x105), 0x00);
  sound_free_resources();
  EXPECT_EQ(pc::dpmi_lock_balance(), 0) << pc::dpmi_lock_report();
}

TEST_F(LibraryStart, AnEmu8000AskedForButAbsentDoesNotTakeTheMusic) {
  ASSERT_EQ(open_with("blaster=A220 I5 D1 H5 T6\nawe=1\nmidi=blaster\nwave=none\n"), 1);
  EXPECT_EQ(sound_config.awe, 0);
  EXPECT_EQ(sound_config.midi_fm, 1);
  EXPECT_EQ(sound_config.external_midi_active, 0);
  sound_close("");
}

TEST_F(LibraryStart, MusicDevicesThatDoNotAnswerFailTheOpen) {
  const char* cases[] = {"mpuio=300\nmidi=mpu401\n", "midi=gravis\n", "midi=monterey\n"};
  for (const char* lines : cases) {
    SCOPED_TRACE(lines);
    EXPECT_EQ(open_with(std::string(lines) + "wave=none\n"), 0);
    EXPECT_EQ(sound_config.sound_running, 0);
    EXPECT_EQ(sound_config.midi_mpu + sound_config.msnd_present, 0);
    sound_close("");
  }
  sound_free_resources();
  EXPECT_EQ(pc::dpmi_lock_balance(), 0) << pc::dpmi_lock_report();
}

class LibraryStartNoCard : public LibraryStart {
 protected:
  std::string sound() const override { return "none"; }
};

TEST_F(LibraryStartNoCard, FmMusicWithoutAChipFailsTheOpen) {
  EXPECT_EQ(open_with("blaster=A220 T6\nmidi=blaster\nwave=none\n"), 0);
  EXPECT_EQ(sound_config.midi_fm, 0);
  EXPECT_EQ(sound_config.midi_opl3, 0);
  EXPECT_EQ(sound_config.sound_running, 0);
  sound_close("");
  EXPECT_EQ(open_with("midi=none\nwave=none\n"), 1);
  sound_close("");
}

TEST_F(LibraryStartNoCard, AnAbsentWaveCardFailsTheStartAndLeavesNothingInstalled) {
  const char* waves[] = {"wave=pas16\n", "16bit=1\nwave=ess\n", "wave=ess\n", "wss_io=530\nirq=7\nwave=wss\n",
                         "mpuio=330\nwss_io=530\nirq=7\nwave=soundscape\n", "irq=7\nwave=audiotrix\n"};
  for (const char* wave : waves) {
    SCOPED_TRACE(wave);
    pc::FarPtr irq7 = pc::get_vector(0x0F), tick = pc::get_vector(0x1C);
    pc::RealPtr int1f = pc::get_real_vector(0x1F), int66 = pc::get_real_vector(0x66);
    uint8_t master = pc::inp(0x21), slave = pc::inp(0xA1);
    EXPECT_EQ(open_with(std::string("blaster=A220 I7 D1 T4\nmidi=none\n") + wave), 0);
    EXPECT_EQ(sound_config.sound_running, 0);
    EXPECT_EQ(wave_opened, 0);
    EXPECT_EQ(pc::get_vector(0x0F), irq7);
    EXPECT_EQ(pc::get_vector(0x1C), tick);
    EXPECT_EQ(pc::get_real_vector(0x1F).linear_address(), int1f.linear_address());
    EXPECT_EQ(pc::get_real_vector(0x66).linear_address(), int66.linear_address());
    EXPECT_EQ(pc::inp(0x21), master);
    EXPECT_EQ(pc::inp(0xA1), slave);
    sound_close("");
    sound_free_resources();
    EXPECT_EQ(pc::dpmi_lock_balance(), 0) << pc::dpmi_lock_report();
  }
}

// The Pro Audio Spectrum's DOS driver: a character device that takes "RESET\n".
class ProAudioDevice : public pc::DosDevice {
 public:
  const char* name() const override { return "MVPROAS"; }
  uint32_t write(const uint8_t* src, uint32_t n) override {
    written.append(reinterpret_cast<const char*>(src), n);
    return n;
  }
  std::string written;
};

TEST_F(LibraryStart, TheProAudioSpectrumDriverIsResetThroughItsDevice) {
  ProAudioDevice device;
  pc::dos_register_device(&device);
  sound_config.pas_present = 1;
  pas_driver_reset();
  pc::dos_unregister_device(&device);
  EXPECT_EQ(device.written, "RESET\n");
  // Without the driver nothing is written, and no file of its name appears.
  pas_driver_reset();
  EXPECT_EQ(sound_open_from_config("missing.cfg", ""), 0);
  open_with("midi=none\nwave=pas16\n");
  sound_close("");
  for (const auto& entry : std::filesystem::directory_iterator(c))
    EXPECT_NE(entry.path().filename().string().substr(0, 7), "MVPROAS");
}

TEST_F(LibraryStart, TheDriverDirectoryIsThePathUpToItsLastBackslash) {
  write_config("SDRIVE.CFG", "midi=none\nwave=none\n");
  ASSERT_EQ(sound_open_from_config("sdrive.cfg", "C:\\GAME\\DRV\\SETUP.EXE"), 1);
  EXPECT_STREQ(sound_driver_directory, "C:\\GAME\\DRV\\");
  sound_close("");
  ASSERT_EQ(sound_open_from_config("sdrive.cfg", "SETUP.EXE"), 1);
  EXPECT_STREQ(sound_driver_directory, "");
  sound_close("");
}

}  // namespace
}  // namespace sounddrv::testing
