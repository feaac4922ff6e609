#include "flight/frontend/vfx1_headset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "flight/core/tests/world_fixture.h"
#include "flight/render/headset_display.h"
#include "flight/render/video.h"
#include "platform/boot.h"
#include "platform/devices/vga.h"
#include "platform/devices/vip_port.h"
#include "platform/machine/ports.h"
#include "platform/services/dos.h"
#include "platform/services/dpmi.h"
#include "platform/services/vfx1_driver.h"

namespace flight {
namespace {

class HeadsetTest : public WorldTest {
 protected:
  // headset: the PC's headset (driver, VIP interface and VIPPORT); driver
  // alone: the stand-in resident with no VIPPORT set.
  void boot(bool headset, bool driver_alone = false, bool mouse = true) {
    pc::Config c;
    c.headless = true;
    c.headset = headset;
    c.mouse = mouse;
    pc::boot(c);
    if (driver_alone) pc::vfx1_driver_install(true);
    pc::dos_set_host_stdout(false);
    WorldTest::SetUp();
    vfx1_release();
    vfx1_devices_present = 0;
  }
  void SetUp() override {}
  void TearDown() override {
    vfx1_release();
    vfx1_devices_present = 0;
    pc::power_off();
  }

  static std::vector<uint16_t> probes_up_to(int n) {
    std::vector<uint16_t> v;
    for (int k = 0x60; k <= n; ++k) v.push_back(uint16_t(k * 256 + 0x7F));
    return v;
  }
  static std::vector<uint16_t> calls() { return pc::vfx1_driver().calls; }
};

// A device list of name and device records, ended by a type-0 record.
struct ListBuilder {
  std::vector<uint8_t> bytes;
  ListBuilder& name(const char* n) {
    size_t at = bytes.size();
    bytes.resize(at + 52, 0);
    bytes[at] = 52;
    bytes[at + 1] = 2;
    std::strcpy(reinterpret_cast<char*>(&bytes[at + 34]), n);
    return *this;
  }
  ListBuilder& device(uint8_t type) {
    size_t at = bytes.size();
    bytes.resize(at + 36, 0);
    bytes[at] = 36;
    bytes[at + 1] = type;
    for (int i = 2; i < 36; ++i) bytes[at + size_t(i)] = uint8_t(i);  // bit 7 clear everywhere
    return *this;
  }
  std::vector<uint8_t> end() {
    bytes.push_back(2);
    bytes.push_back(0);
    bytes.resize(256, 0);
    return bytes;
  }
};

TEST_F(HeadsetTest, WithoutVipportTheHeadsetIsAbsentEvenWithTheDriverResident) {
  boot(false, true);
  size_t blocks = pc::dpmi_dos_blocks();
  EXPECT_EQ(vfx1_find_driver(), 0x6500);
  EXPECT_EQ(vfx1_init(), 0);
  EXPECT_EQ(vfx1_devices_present, 0);
  EXPECT_EQ(pc::dpmi_dos_blocks(), blocks);  // the block went back
}

TEST_F(HeadsetTest, WithoutTheDriverTheProbeFindsNothingWithOrWithoutAMouse) {
  for (bool mouse : {true, false}) {
    boot(false, false, mouse);
    size_t blocks = pc::dpmi_dos_blocks();
    EXPECT_EQ(vfx1_find_driver(), 0);
    EXPECT_EQ(vfx1_init(), 0);
    EXPECT_EQ(pc::dpmi_dos_blocks(), blocks);
    pc::power_off();
  }
  boot(false);
}

TEST_F(HeadsetTest, TheDriverIsCalledOnlyAtItsProbedBase) {
  boot(true, false, false);  // with --mouse none the stand-in still answers
  ASSERT_EQ(vfx1_init(), 1);
  EXPECT_EQ(vfx1_devices_present, 1);
  std::vector<uint16_t> want = probes_up_to(0x65);
  want.insert(want.end(), {0x6503, 0x6504});
  EXPECT_EQ(calls(), want);
  pc::vfx1_driver().yaw = 1234;
  pc::vfx1_driver().pitch = -567;
  pc::vfx1_driver().roll = 89;
  EXPECT_EQ(vfx1_poll(), 1);
  EXPECT_EQ(vfx1_tracker[0], 1234);
  EXPECT_EQ(vfx1_tracker[1], -567);
  EXPECT_EQ(vfx1_tracker[2], 89);
  vfx1_sync_pointer();
  want.insert(want.end(), {0x6505, 0x6508});
  EXPECT_EQ(calls(), want);
  // BX: bytes 2 and 3 of the tracker's record.
  const std::vector<uint8_t>& list = pc::vfx1_driver().list;
  ASSERT_EQ(pc::vfx1_driver().syncs.size(), 1u);
  EXPECT_EQ(pc::vfx1_driver().syncs[0], 0);
  EXPECT_EQ(list, pc::vfx1_driver().written);
}

// The pointer sync sends bytes 2 and 3 of the tracker's record; a record
// whose start is the block's last two bytes has neither, and sends 0.
TEST_F(HeadsetTest, ATrackerRecordAtTheBlocksEndSyncsFromNoBytesPastIt) {
  struct Case {
    int last_at;    // where the type-6 record starts
    uint16_t sync;  // BX of the sync
  } cases[] = {{252, 0x0102}, {253, 0x0100}, {254, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.last_at);
    std::vector<uint8_t> list(256, 0);
    // Type-7 records up to the tracker's, each of at most 127 bytes.
    for (int at = 0; at < k.last_at; at += 127) {
      list[size_t(at)] = uint8_t(std::min(127, k.last_at - at));
      list[size_t(at) + 1] = 7;
    }
    list[size_t(k.last_at)] = 4;
    list[size_t(k.last_at) + 1] = 6;
    for (int i = k.last_at + 2; i < 256; ++i) list[size_t(i)] = uint8_t(i - k.last_at - 1);
    boot(true);
    pc::vfx1_driver().list = list;
    pc::vfx1_driver().yaw = 0x3456;  // the data read next to the list in memory
    ASSERT_EQ(vfx1_init(), 1);
    ASSERT_EQ(vfx1_poll(), 1);
    vfx1_sync_pointer();
    ASSERT_EQ(pc::vfx1_driver().syncs.size(), 1u);
    EXPECT_EQ(pc::vfx1_driver().syncs[0], k.sync);
    vfx1_release();
    pc::power_off();
  }
  boot(false);
}

TEST_F(HeadsetTest, TheHandControllerNameMarksTheDevicesAfterIt) {
  struct Case {
    std::vector<uint8_t> list;
    std::vector<int> marked;  // bytes of the list that get bit 7
  };
  std::vector<Case> cases;
  {
    ListBuilder b;
    b.name("VFX1 CyberPuck").device(6).device(7);
    cases.push_back({b.end(), {52 + 14, 52 + 22, 52 + 30, 88 + 14, 88 + 22, 88 + 30, 88 + 33}});
  }
  {
    ListBuilder b;
    b.name("VFX1 Head Tracker").device(7).device(6);
    cases.push_back({b.end(), {}});
  }
  {
    // A later name that is not the hand controller's clears the mark.
    ListBuilder b;
    b.name("VFX1 CyberPuck").device(7).name("Other").device(6);
    cases.push_back({b.end(), {52 + 14, 52 + 22, 52 + 30, 52 + 33}});
  }
  for (const Case& k : cases) {
    boot(true);
    pc::vfx1_driver().list = k.list;
    pc::vfx1_driver().yaw = 300;
    ASSERT_EQ(vfx1_init(), 1);
    std::vector<uint8_t> want = k.list;
    for (int b : k.marked) want[size_t(b)] |= 0x80;
    EXPECT_EQ(pc::vfx1_driver().written, want);
    ASSERT_EQ(vfx1_poll(), 1);
    // The values sit in the tracker's own slot, after a type-7 device's 7
    // bytes when one comes first.
    EXPECT_EQ(vfx1_tracker[0], 300);
    vfx1_release();
    pc::power_off();
  }
  boot(true);
}

TEST_F(HeadsetTest, ABadRecordLengthEndsTheWalkInsideTheBlock) {
  for (uint8_t length : {0x00, 0xF0, 0x7F}) {
    boot(true);
    std::vector<uint8_t> list(256, 0);
    list[0] = 36;
    list[1] = 6;
    list[36] = length;
    list[37] = 7;  // a device that is never reached, or lies past the block
    if (length == 0x7F) {
      list[36] = 0x7F;
      list[37] = 2;
      list[36 + 0x7F] = 0x7F;
      list[37 + 0x7F] = 7;  // starts at 199 and runs past 255
    }
    pc::vfx1_driver().list = list;
    ASSERT_EQ(vfx1_init(), 1) << int(length);
    EXPECT_EQ(vfx1_devices_present, 1);
    EXPECT_EQ(pc::vfx1_driver().written, list);
    vfx1_release();
    pc::power_off();
  }
  boot(true);
}

TEST_F(HeadsetTest, PaletteUploadAndStereoSwitchInThePortModel) {
  boot(true);
  uint8_t palette[768];
  for (int i = 0; i < 768; ++i) palette[i] = uint8_t(i * 7 % 64);
  pc::VipPort& vip = pc::vip_port();
  // Before a driver answered neither the palette nor the display is touched.
  uint64_t accesses = pc::port_access_count();
  vfx1_upload_palette(2, palette);
  vfx1_stereo_on();
  EXPECT_EQ(pc::port_access_count(), accesses);
  ASSERT_EQ(vfx1_init(), 1);
  vip.clear_log();
  vfx1_upload_palette(2, palette);
  const auto& log = vip.log();
  ASSERT_EQ(log.size(), 2u + 3u + 2u + 1u + 768u);
  using A = pc::VipPort::Access;
  auto is = [](const A& a, uint16_t port, uint8_t value, bool write) {
    return a.port == port && a.value == value && a.write == write;
  };
  EXPECT_TRUE(is(log[0], 0x2E0, 7, true));
  EXPECT_TRUE(is(log[1], 0x2E1, 0xFF, true));
  EXPECT_TRUE(is(log[2], 0x2E0, 6, true));
  EXPECT_TRUE(is(log[3], 0x2E1, 0x30, false));
  EXPECT_TRUE(is(log[4], 0x2E1, 0x34, true));  // (v | 4) & FEh
  EXPECT_TRUE(is(log[5], 0x2E0, 9, true));
  EXPECT_TRUE(is(log[6], 0x2E1, 0, true));
  EXPECT_TRUE(is(log[7], 0x2E0, 10, true));
  for (int i = 0; i < 768; ++i) ASSERT_TRUE(is(log[8 + size_t(i)], 0x2E1, palette[i], true)) << i;
  EXPECT_EQ(std::memcmp(vip.palette(), palette, 768), 0);
  struct ModeCase {
    uint8_t mode, want;
  } modes[] = {{0, 0x33}, {1, 0x31}, {2, 0x34}};
  for (const ModeCase& m : modes) {
    vfx1_upload_palette(m.mode, palette);
    EXPECT_EQ(vip.reg(6), m.want) << int(m.mode);
  }

  vip.clear_log();
  vfx1_stereo_on();
  EXPECT_TRUE(vip.stereo());
  vfx1_stereo_off();
  EXPECT_FALSE(vip.stereo());
  ASSERT_EQ(vip.log().size(), 4u);
  EXPECT_TRUE(is(vip.log()[0], 0x302, 2, true));
  EXPECT_TRUE(is(vip.log()[1], 0x303, 16, true));
  EXPECT_TRUE(is(vip.log()[2], 0x302, 2, true));
  EXPECT_TRUE(is(vip.log()[3], 0x303, 1, true));
}

// Switching the headset's display clears the picture and shows it cleared,
// so neither eye starts on the other mode's picture.
TEST_F(HeadsetTest, TheStereoSwitchClearsTheScreenAndShowsItCleared) {
  boot(true);
  static pc::Static<std::array<uint8_t, 64000>> frame;
  screen_buffer->set_addr(frame.addr());
  screen_mode_flags = kScreenMode320;
  screen_width = 320;
  screen_height = 200;
  set_mode_320x200(nullptr);
  ASSERT_EQ(vfx1_init(), 1);
  for (void (*to)() : {vfx1_stereo_on, vfx1_stereo_off}) {
    std::fill(frame->begin(), frame->end(), uint8_t(0x55));
    present_frame_320();
    ASSERT_EQ(pc::vga_read8(0xA0000 + 100 * 320 + 160), 0x55);
    to();
    EXPECT_EQ(std::count(frame->begin(), frame->end(), 0), 64000);
    std::vector<uint8_t> shown(64000);
    pc::vga_read(shown.data(), 0xA0000, 64000);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0), 64000);
  }
  screen_buffer->set_addr(0);
}

TEST_F(HeadsetTest, AFailedPollMakesTheHeadsetAbsentAndItsPortsQuiet) {
  boot(true);
  size_t blocks = pc::dpmi_dos_blocks();
  ASSERT_EQ(vfx1_init(), 1);
  EXPECT_EQ(pc::dpmi_dos_blocks(), blocks + 1);
  // A second start gives back the first start's block.
  ASSERT_EQ(vfx1_init(), 1);
  EXPECT_EQ(pc::dpmi_dos_blocks(), blocks + 1);
  pc::vfx1_driver().fail_data_read = true;
  EXPECT_EQ(vfx1_poll(), 0);
  EXPECT_EQ(vfx1_devices_present, 0);
  EXPECT_EQ(pc::dpmi_dos_blocks(), blocks);
  size_t seen = pc::vfx1_driver().calls.size();
  EXPECT_EQ(vfx1_poll(), 0);
  vfx1_sync_pointer();
  EXPECT_EQ(pc::vfx1_driver().calls.size(), seen);
  pc::vip_port().clear_log();
  uint8_t palette[768] = {};
  vfx1_upload_palette(2, palette);
  vfx1_stereo_on();
  EXPECT_TRUE(pc::vip_port().log().empty());
}

TEST_F(HeadsetTest, AFailedListReadOrWriteLeavesItAbsentWithTheBlockBack) {
  for (int which : {0, 1}) {
    boot(true);
    size_t blocks = pc::dpmi_dos_blocks();
    (which ? pc::vfx1_driver().fail_list_write : pc::vfx1_driver().fail_list_read) = true;
    EXPECT_EQ(vfx1_init(), 0);
    EXPECT_EQ(vfx1_devices_present, 0);
    EXPECT_EQ(pc::dpmi_dos_blocks(), blocks);
    pc::power_off();
  }
  boot(true);
}

// Alt+H sets the headset view switch with no headset: the game's palette
// uploads then reach the headset routine, which writes nothing.
TEST_F(HeadsetTest, TheViewSwitchWithoutAHeadsetWritesNoHeadsetPort) {
  boot(false);
  const HeadsetDisplay linked = headset_display;
  headset_display = {vfx1_upload_palette, vfx1_stereo_on, vfx1_stereo_off};
  world->headset_present = 1;
  pc::vip_port().clear_log();
  uint8_t palette[768] = {};
  uint64_t accesses = pc::port_access_count();
  upload_palette(palette);
  // The VGA DAC takes 1 + 256 x 4 writes; nothing else.
  EXPECT_EQ(pc::port_access_count() - accesses, 1u + 256u * 4u);
  headset_display = linked;
}

}  // namespace
}  // namespace flight
