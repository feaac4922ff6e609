// Fuzz target of the headset's device list, the bytes its driver hands over:
// byte 0 picks how the run goes (bit 0 a second start, bit 1 a poll that
// fails), the rest is the list the driver holds, of any length. The game
// starts the headset, which marks the list and writes it back, and polls
// the tracker, whose driver walks the list written back.
#include <algorithm>
#include <cstring>

#include "flight/frontend/vfx1_headset.h"
#include "platform/boot.h"
#include "platform/devices/vip_port.h"
#include "platform/machine/clock.h"
#include "platform/machine/config.h"
#include "platform/services/dos.h"
#include "platform/services/dpmi.h"
#include "platform/services/vfx1_driver.h"
#include "platform/tests/fuzz_target.h"

namespace flight::headset_fuzz {
namespace {

constexpr size_t kBlock = 256;
constexpr char kHandController[] = "VFX1 CyberPuck";

void power_on() {
  pc::power_off();
  pc::Config c;
  c.program = "main";
  c.headless = true;
  c.memory_mb = 8;
  c.headset = true;
  pc::boot(c);
  pc::dos_set_host_stdout(false);
  pc::set_time_limit(pc::now() + 120 * pc::kPitHz);
}

bool names_hand_controller(const pc::fuzz::Bytes& list) {
  const auto* name = reinterpret_cast<const uint8_t*>(kHandController);
  return std::search(list.begin(), list.end(), name, name + sizeof kHandController) != list.end();
}

std::string one_input(const uint8_t* data, size_t size) {
  if (size == 0) return "";
  power_on();
  const uint8_t how = data[0];
  pc::Vfx1Driver& driver = pc::vfx1_driver();
  // The game keeps whether the last name it saw was the hand controller's
  // from one start to the next: a start on the plain list clears it, so each
  // input is judged on its own list.
  driver.list = pc::vfx1_default_device_list();
  vfx1_init();
  vfx1_release();
  driver.list.assign(data + 1, data + size);
  driver.yaw = 1111;
  driver.pitch = -2222;
  driver.roll = 3333;
  pc::fuzz::Bytes given(kBlock, 0);
  std::copy_n(driver.list.begin(), std::min(kBlock, driver.list.size()), given.begin());
  std::string problem;
  const size_t blocks = pc::dpmi_dos_blocks();
  std::string failure = pc::fuzz::run_loader([&] {
    vfx1_devices_present = 0;
    if (vfx1_init() != 1) problem = "a resident driver's list was refused";
    if ((how & 1) && vfx1_init() != 1) problem = "a second start was refused";
    if (pc::dpmi_dos_blocks() != blocks + 1) problem = "the starts hold other than one DOS block";
    // Written back whole, changed only by bit 7 after the hand controller's name.
    const pc::fuzz::Bytes& back = driver.written;
    if (back.size() != kBlock) problem = "the list written back is not the whole block";
    const bool may_mark = names_hand_controller(given);
    for (size_t i = 0; i < back.size() && problem.empty(); ++i)
      if (back[i] != given[i] && (back[i] != (given[i] | 0x80) || !may_mark))
        problem = "byte " + std::to_string(i) + " of the list changed";
    // A first record that is the tracker's puts its values first.
    const bool tracker_first = given[1] == 6 && given[0] >= 2 && given[0] < 0x80;
    if (tracker_first && !vfx1_devices_present) problem = "the tracker was not found";
    const bool started_present = vfx1_devices_present;
    if (how & 2) driver.fail_data_read = true;
    for (int turn = 0; turn < 3 && problem.empty(); ++turn) {
      const bool present = vfx1_devices_present;
      const int polled = vfx1_poll();
      if (polled != int(present && !(how & 2))) problem = "a poll answered wrongly";
      if (polled && tracker_first && (vfx1_tracker[0] != 1111 || vfx1_tracker[1] != -2222 || vfx1_tracker[2] != 3333))
        problem = "the tracker's values were misread";
      vfx1_sync_pointer();
      uint8_t palette[768];
      for (int i = 0; i < 768; ++i) palette[i] = uint8_t(i % 64);
      pc::vip_port().clear_log();
      vfx1_upload_palette(2, palette);
      if (!vfx1_devices_present && !pc::vip_port().log().empty()) problem = "an absent headset's ports were written";
    }
    if ((how & 2) && started_present && pc::dpmi_dos_blocks() != blocks) problem = "a failed poll kept its DOS block";
    vfx1_release();
    if (pc::dpmi_dos_blocks() != blocks) problem = "the DOS block was not given back";
  });
  return failure.empty() ? problem : failure;
}

// A record of `length` bytes of the type, a name from byte 34 for type 2.
void record(pc::fuzz::Bytes& list, uint8_t length, uint8_t type, const char* name = nullptr) {
  size_t at = list.size();
  list.resize(at + length, 0);
  list[at] = length;
  list[at + 1] = type;
  for (size_t i = 2; i < length; ++i) list[at + i] = uint8_t(i * 3);
  if (name) std::memcpy(&list[at + 34], name, std::strlen(name) + 1);
}

std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<pc::fuzz::Bytes> out;
  pc::fuzz::Bytes l;
  record(l, 52, 2, "VFX1 Head Tracker");
  record(l, 34, 6);
  record(l, 2, 0);
  out.push_back(pc::fuzz::tagged(0, pc::vfx1_default_device_list()));
  out.push_back(pc::fuzz::tagged(1, l));
  // The hand controller before both kinds of device, a type-7 first.
  l.clear();
  record(l, 52, 2, kHandController);
  record(l, 36, 7);
  record(l, 36, 6);
  record(l, 52, 2, "Other");
  record(l, 20, 6);
  record(l, 2, 0);
  out.push_back(pc::fuzz::tagged(2, l));
  // More devices than the game keeps slots for, and a list longer than the block.
  l.clear();
  for (int i = 0; i < 9; ++i) record(l, 24, uint8_t(i % 2 ? 6 : 7));
  record(l, 52, 2, kHandController);
  for (int i = 0; i < 4; ++i) record(l, 40, 7);
  out.push_back(pc::fuzz::tagged(3, l));
  // The hand controller's name last, then a list without it.
  l.clear();
  record(l, 36, 6);
  record(l, 52, 2, kHandController);
  record(l, 2, 0);
  out.push_back(pc::fuzz::tagged(0, l));
  // Lengths that end the walk: 0, negative, past the block.
  out.push_back(pc::fuzz::tagged(0, {34, 6, 1, 2, 3, 0, 7}));
  out.push_back(pc::fuzz::tagged(0, {34, 6, 5, 0, 0xF0, 7}));
  l.assign(200, 0);
  l[0] = 100;
  l[1] = 6;
  l[100] = 0x7F;
  l[101] = 7;
  out.push_back(pc::fuzz::tagged(1, l));
  out.push_back({2});
  return out;
}

}  // namespace
extern const pc::fuzz::Target kHeadsetTarget = {"main_headset", one_input, seeds, 150};
}  // namespace flight::headset_fuzz

PC_FUZZER_ENTRY(flight::headset_fuzz::kHeadsetTarget)
