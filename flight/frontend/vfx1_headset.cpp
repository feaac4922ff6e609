#include "flight/frontend/vfx1_headset.h"

#include <cstdlib>
#include <cstring>

#include "flight/core/memory_pool.h"
#include "flight/render/video.h"
#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"

namespace flight {

uint8_t vfx1_devices_present = 0;
int16_t vfx1_tracker[3] = {};

namespace {

constexpr int kBlockSize = 256;
constexpr int kMaxDevices = 6;
constexpr uint8_t kFnReadList = 3, kFnWriteList = 4, kFnReadData = 5, kFnSyncPointer = 8, kFnProbe = 0x7F;
constexpr uint8_t kTypeEnd = 0, kTypeName = 2, kTypeValues6 = 6, kTypeValues7 = 7;
constexpr int kNameAt = 34;
constexpr char kHandController[] = "VFX1 CyberPuck";
// VIP registers, and the display switch that is always at 302h/303h.
constexpr uint8_t kVipMode = 6, kVipMask = 7, kVipPaletteAddress = 9, kVipPaletteData = 10;
constexpr uint16_t kSwitchIndex = 0x302, kSwitchData = 0x303;
constexpr uint8_t kSwitchDisplay = 2, kDisplayStereo = 16, kDisplayNormal = 1;

pc::Static<RealModeRegisters> driver_registers;
uint16_t vip_port = 0;
uint16_t function_base = 0;
uint32_t block_address = 0;  // flat
uint16_t block_segment = 0, block_selector = 0;
uint8_t device_list[kBlockSize];
uint8_t device_data[kBlockSize];
uint8_t hand_controller = 0;  // the last name record before a device was the hand controller's
int type6_count = 0, type7_count = 0;
uint8_t type6_slot[kMaxDevices], type7_slot[kMaxDevices];
int tracker_record = -1;  // the last type-6 record given a slot: its offset in the list
uint8_t headset_started = 0;

void take_block() {
  uint32_t b = low_block_alloc(kBlockSize);
  if (!b) return;
  block_selector = uint16_t(b >> 16);
  block_segment = uint16_t(b);
  block_address = uint32_t(block_segment) * 16;
}

void release_block() {
  if (block_selector) low_block_free(block_selector);
  block_selector = block_segment = 0;
  block_address = 0;
}

void vfx1_driver_call(RealModeRegisters* block) { real_mode_interrupt(0x33, block); }

// One driver function with ES = the DOS block; the result and CX.
uint16_t driver_function(uint16_t function, uint16_t& count) {
  RealModeRegisters* rm = driver_registers.get();
  std::memset(static_cast<void*>(rm), 0, sizeof *rm);
  rm->eax = function;
  rm->es = block_segment;
  rm->ebx = 0u;
  rm->ecx = 0u;
  rm->edx = 0u;
  vfx1_driver_call(rm);
  count = uint16_t(uint32_t(rm->ecx));
  return uint16_t(uint32_t(rm->eax));
}

// Driver bytes into a buffer, never more than the block holds.
uint16_t read_block(uint16_t function, uint16_t& count, uint8_t* buffer) {
  uint16_t result = driver_function(function, count);
  if (result == 0) {
    if (count > kBlockSize) count = kBlockSize;
    std::memcpy(buffer, pc::linear(block_address), count);
  }
  return result;
}

int vfx1_read_devices(uint16_t base, uint16_t& count, uint8_t* buffer) {
  return read_block(uint16_t(base + kFnReadList), count, buffer);
}

int vfx1_write_devices(uint16_t base, const uint8_t* list) {
  std::memcpy(pc::linear(block_address), list, kBlockSize);
  uint16_t count = 0;
  return driver_function(uint16_t(base + kFnWriteList), count);
}

int vfx1_read_data(uint16_t base, uint16_t& count, uint8_t* buffer) {
  return read_block(uint16_t(base + kFnReadData), count, buffer);
}

void mark_bytes(int record, int length, std::initializer_list<int> bytes) {
  for (int b : bytes)
    if (b < length && record + b < kBlockSize) device_list[record + b] |= 0x80;
}

// Gives each type-6 and type-7 device its slot of the data area and marks
// them when the hand controller's name came before. The walk stays inside
// the block: a length of 0 or less, or one running past the block, ends it.
void walk_device_list() {
  int offset = 0;
  type6_count = type7_count = 0;
  tracker_record = -1;
  for (int at = 0; at + 1 < kBlockSize;) {
    int length = int8_t(device_list[at]);
    uint8_t type = device_list[at + 1];
    if (type == kTypeEnd || length <= 0) break;
    int room = kBlockSize - at < length ? kBlockSize - at : length;
    if (type == kTypeName) {
      const char* name = reinterpret_cast<const char*>(device_list + at + kNameAt);
      int name_room = room - kNameAt;
      hand_controller = name_room > 0 && strnlen(name, size_t(name_room)) < size_t(name_room) &&
                        std::strcmp(name, kHandController) == 0;
    } else if (type == kTypeValues6 && type6_count < kMaxDevices) {
      type6_slot[type6_count++] = uint8_t(offset);
      offset += 6;
      if (hand_controller) mark_bytes(at, room, {14, 22, 30});
      tracker_record = at;
    } else if (type == kTypeValues7 && type7_count < kMaxDevices) {
      type7_slot[type7_count++] = uint8_t(offset);
      offset += 7;
      if (hand_controller) mark_bytes(at, room, {14, 22, 30, 33});
    }
    at += length;
  }
}

void clear_and_present() {
  uint8_t* screen = screen_buffer->get();
  if (screen) std::memset(screen, 0, size_t(screen_width) * size_t(screen_height));
  if (screen_mode_flags & kScreenMode320) present_frame_320();
  else present_frame_640();
}

void switch_display(uint8_t display) {
  if (!headset_started) return;
  pc::outp(kSwitchIndex, kSwitchDisplay);
  pc::outp(kSwitchData, display);
  clear_and_present();
}

void vip_write(uint8_t reg, uint8_t value) {
  pc::outp(vip_port, reg);
  pc::outp(uint16_t(vip_port + 1), value);
}

}  // namespace

int vfx1_find_driver() {
  for (int n = 0x60; n <= 0x70; ++n) {
    pc::Regs r;
    r.set_ax(uint16_t(n * 256 + kFnProbe));
    pc::int386(0x33, r);
    if (r.ax() == uint16_t(0x7F00 + n)) return n * 256;
  }
  return 0;
}

int vfx1_init() {
  std::memset(vfx1_tracker, 0, sizeof vfx1_tracker);
  // A second start (from the input device choice) gives back the block
  // the first one took.
  release_block();
  headset_started = 0;
  vfx1_devices_present = 0;
  take_block();
  if (!block_selector) return 0;
  const char* port = crt::getenv("VIPPORT");
  char* end = nullptr;
  unsigned long value = port ? std::strtoul(port, &end, 16) : 0;
  if (!port || end == port || value > 0xFFFE) {
    release_block();
    return 0;
  }
  vip_port = uint16_t(value);
  function_base = uint16_t(vfx1_find_driver());
  if (!function_base) {
    release_block();
    return 0;
  }
  std::memset(device_list, 0, sizeof device_list);
  uint16_t count = 0;
  if (vfx1_read_devices(function_base, count, device_list) != 0) {
    release_block();
    return 0;
  }
  walk_device_list();
  if (vfx1_write_devices(function_base, device_list) != 0) {
    release_block();
    return 0;
  }
  vfx1_devices_present = type6_count > 0;
  headset_started = 1;
  return 1;
}

int vfx1_poll() {
  if (!vfx1_devices_present) return 0;
  uint16_t count = 0;
  if (vfx1_read_data(function_base, count, device_data) != 0) {
    release_block();
    vfx1_devices_present = 0;
    headset_started = 0;
    return 0;
  }
  const uint8_t* v = device_data + type6_slot[0];
  for (int i = 0; i < 3; ++i) vfx1_tracker[i] = int16_t(v[2 * i] | (v[2 * i + 1] << 8));
  return 1;
}

void vfx1_sync_pointer() {
  if (!vfx1_devices_present || tracker_record < 0) return;
  // A tracker record at the very end of the block has its value bytes past
  // it: they read as 0, not from beyond the list.
  auto list_byte = [](int i) { return i < kBlockSize ? device_list[i] : uint8_t(0); };
  pc::Regs r;
  r.set_ax(uint16_t(function_base + kFnSyncPointer));
  r.set_bx(uint16_t(list_byte(tracker_record + 2) * 256 + list_byte(tracker_record + 3)));
  pc::int386(0x33, r);
}

void vfx1_upload_palette(uint8_t mode, const uint8_t* palette) {
  // Only to a headset that answered: without one these ports may be
  // anybody's (VIPPORT unset reads as port 0, the DMA controller's).
  if (!vfx1_devices_present || !palette) return;
  vip_write(kVipMask, 0xFF);
  pc::outp(vip_port, kVipMode);
  uint8_t v = pc::inp(uint16_t(vip_port + 1));
  if (mode == 0) v = uint8_t((v & 0xF8) | 3);
  else if (mode == 1) v = uint8_t((v & 0xF8) | 1);
  else v = uint8_t((v | 4) & 0xFE);
  pc::outp(uint16_t(vip_port + 1), v);
  vip_write(kVipPaletteAddress, 0);
  pc::outp(vip_port, kVipPaletteData);
  for (int i = 0; i < 768; ++i) pc::outp(uint16_t(vip_port + 1), palette[i]);
}

void vfx1_stereo_on() { switch_display(kDisplayStereo); }
void vfx1_stereo_off() { switch_display(kDisplayNormal); }

// Without its block the driver cannot be reached: the headset is absent.
void vfx1_release() {
  release_block();
  vfx1_devices_present = 0;
  headset_started = 0;
}

}  // namespace flight
