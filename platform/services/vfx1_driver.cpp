/*
 * Emulates a headset driver chained in front of the previous int 33h handler: calls whose AH is
 * kVfx1DriverPage are answered here, and all others go on to the saved vector, with AX ≥ 100h
 * logged first. AL picks probe, read or write the 256-byte device list at ES:0, read the device
 * values, or record a pointer sync. The list is a run of records of length byte, type byte and
 * body; reading data walks it and emits yaw, pitch and roll, which vfx1_driver_turn changes. All
 * state sits in one static Vfx1Driver that install resets.
 */
#include "platform/services/vfx1_driver.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/memory.h"
#include "platform/machine/trace.h"
#include "platform/services/dpmi.h"

namespace pc {

namespace {

constexpr uint8_t kFnReadList = 0x03, kFnWriteList = 0x04, kFnReadData = 0x05, kFnSyncPointer = 0x08;
constexpr uint8_t kFnProbe = 0x7F;
constexpr uint8_t kTypeEnd = 0, kTypeName = 2, kTypeValues6 = 6, kTypeValues7 = 7;
constexpr int kNameAt = 34;
constexpr uint32_t kBlockSize = 256;

void put16(std::vector<uint8_t>& v, int16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(uint16_t(x) >> 8));
}

// The values of every device in list order, as function 5 hands them out;
// the list walk stops at its end record, a bad length or the block's end.
std::vector<uint8_t> device_values(const Vfx1Driver& d) {
  std::vector<uint8_t> out;
  bool tracker_done = false;
  size_t at = 0;
  while (at + 1 < d.list.size() && at < kBlockSize) {
    int8_t length = int8_t(d.list[at]);
    uint8_t type = d.list[at + 1];
    // The length byte is read signed, so 0 or 80h..FFh ends the walk as well as an end record, and
    // the loop cannot stall on a zero length.
    if (type == kTypeEnd || length <= 0) break;
    // Only the first six-byte record gets yaw, pitch and roll (low byte first); later ones and
    // seven-byte records get zeros, and name records add nothing. The default list gives 6 bytes.
    if (type == kTypeValues6) {
      if (!tracker_done) {
        put16(out, d.yaw);
        put16(out, d.pitch);
        put16(out, d.roll);
        tracker_done = true;
      } else {
        out.insert(out.end(), 6, 0);
      }
    } else if (type == kTypeValues7) {
      out.insert(out.end(), 7, 0);
    }
    at += size_t(length);
  }
  if (out.size() > kBlockSize) out.resize(kBlockSize);
  return out;
}

void vfx1_int33(Regs& r) {
  Vfx1Driver& d = vfx1_driver();
  const uint16_t ax = r.ax();
  if (ax >= 0x0100) {
    d.calls.push_back(ax);
    if (tracing(kTraceServices)) trace_line("int 33 headset ax=%04X bx=%04X", ax, r.bx());
  }
  if ((ax >> 8) != kVfx1DriverPage) {
    if (d.previous) call_vector(d.previous, r);
    return;
  }
  const uint32_t block = service_linear(r.es, 0);
  // The block at ES:0 must lie fully inside memory, or the read, write or data call answers AX=1.
  auto block_fits = [&] { return uint64_t(block) + kBlockSize <= memory_size(); };
  switch (uint8_t(ax)) {
    case kFnProbe: r.set_ax(uint16_t(0x7F00 | kVfx1DriverPage)); break;
    case kFnReadList:
      if (d.fail_list_read || !block_fits()) {
        r.set_ax(1);
        break;
      }
      std::memcpy(linear(block), d.list.data(), std::min<size_t>(d.list.size(), kBlockSize));
      // CX reports the bytes copied, the list size capped at 256.
      r.set_cx(uint16_t(std::min<size_t>(d.list.size(), kBlockSize)));
      r.set_ax(0);
      break;
    case kFnWriteList:
      if (d.fail_list_write || !block_fits()) {
        r.set_ax(1);
        break;
      }
      // A write always takes the full 256 bytes, which becomes the list, so a later read returns
      // 256 bytes.
      d.written.assign(linear(block), linear(block) + kBlockSize);
      d.list = d.written;
      r.set_ax(0);
      break;
    case kFnReadData: {
      if (d.fail_data_read || !block_fits()) {
        r.set_ax(1);
        break;
      }
      std::vector<uint8_t> v = device_values(d);
      std::memcpy(linear(block), v.data(), v.size());
      r.set_cx(uint16_t(v.size()));
      r.set_ax(0);
      break;
    }
    case kFnSyncPointer:
      d.syncs.push_back(r.bx());
      r.set_ax(0);
      break;
    default: r.set_ax(0xFFFF); break;
  }
}

// Appends a zero-filled record of the given length; a name is copied with its terminator at byte
// 34, so length must be at least 35 plus the name's length, e.g. 34 + 17 + 1 = 52 for the default
// name.
void add_record(std::vector<uint8_t>& list, uint8_t type, uint8_t length, const char* name = nullptr) {
  size_t at = list.size();
  list.resize(at + length, 0);
  list[at] = length;
  list[at + 1] = type;
  if (name) std::memcpy(&list[at + kNameAt], name, std::strlen(name) + 1);
}

}  // namespace

Vfx1Driver& vfx1_driver() {
  static Vfx1Driver d;
  return d;
}

std::vector<uint8_t> vfx1_default_device_list() {
  std::vector<uint8_t> list;
  add_record(list, kTypeName, 52, "VFX1 Head Tracker");
  add_record(list, kTypeValues6, 34);
  add_record(list, kTypeEnd, 2);
  return list;
}

void vfx1_driver_install(bool enabled) {
  Vfx1Driver& d = vfx1_driver();
  d = Vfx1Driver{};
  if (!enabled) return;
  d.resident = true;
  d.list = vfx1_default_device_list();
  // The old vector is saved before hooking so unanswered calls can be passed on.
  d.previous = get_vector(0x33);
  set_vector(0x33, register_handler(vfx1_int33, "headset driver int 33"));
  set_real_vector_stand_in(0x33);
}

void vfx1_driver_turn(int dx, int dy) {
  Vfx1Driver& d = vfx1_driver();
  if (!d.resident) return;
  // Each step turns 32 units; yaw wraps as int16_t (32760 + 32 gives −32744) while pitch is
  // clamped to ±16384.
  d.yaw = int16_t(d.yaw + dx * 32);
  d.pitch = int16_t(std::clamp(d.pitch + dy * 32, -16384, 16384));
}

}  // namespace pc
