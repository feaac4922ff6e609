// The round's keyboard handler and the microsecond frame clock.
#include "fight/keyboard_timer.h"

#include <cstring>

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace kelvar {

KeyState keys;
uint8_t* const key_down = keys.key_down;
uint32_t precise_timer_base, precise_timer_last;

namespace {

constexpr uint16_t kKeyboardData = 0x60;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kPicReadRequests = 0x0A;  // OCW3: the next read of port 20h gives the IRR
constexpr uint8_t kIrq0 = 0x01;
constexpr uint16_t kPitCounter0 = 0x40;
constexpr uint16_t kPitControl = 0x43;
constexpr uint8_t kPitLatchCounter0 = 0x00;
constexpr uint8_t kPitCounter0Mode2 = 0x34;  // low then high byte, rate generator, binary
constexpr uint8_t kKeyboardVector = 0x09;

constexpr uint32_t kMicrosecondsPerTick = 54925;

pc::FarPtr saved_vector;  // zero while none is saved

pc::FarPtr our_vector() { return pc::register_handler(key_interrupt_handler, "kelvar fight keys"); }

}  // namespace

void key_interrupt_handler() {
  uint8_t code = pc::inp(kKeyboardData);
  // The E0 prefix of the grey keys has bit 7 set: it only clears entry 0x60,
  // and the key after it counts as the keypad key of its code.
  if (code & 0x80) {
    keys.key_down[code & 0x7F] = 0;
  } else {
    keys.last_key = code;
    keys.key_down[code] = 1;
  }
  // The BIOS gets no keys during a round: the old handler is not called.
  pc::outp(kPicCommand, kEndOfInterrupt);
}

void hook_fight_keys() {
  if (crt::_dos_getvect(kKeyboardVector) == our_vector()) {
    ++keys.install_count;
    return;
  }
  saved_vector = crt::_dos_getvect(kKeyboardVector);
  crt::_dos_setvect(kKeyboardVector, our_vector());
  keys.install_count = 1;
  std::memset(keys.key_down, 0, sizeof keys.key_down);
}

void unhook_fight_keys() {
  if (!saved_vector) return;
  if (--keys.install_count > 0) return;
  crt::_dos_setvect(kKeyboardVector, saved_vector);
  saved_vector = pc::FarPtr();
}

bool fight_keys_hooked() { return crt::_dos_getvect(kKeyboardVector) == our_vector(); }

void start_precise_timer() {
  uint32_t flags = pc::save_flags_cli();
  pc::outp(kPitControl, kPitCounter0Mode2);
  pc::outp(kPitCounter0, 0);
  pc::outp(kPitCounter0, 0);
  precise_timer_base = pc::peek32(pc::kBdaTickCount);
  pc::restore_flags(flags);
}

uint32_t precise_timer_us(uint32_t ticks, uint16_t count) {
  uint32_t u = ticks * kMicrosecondsPerTick;
  return u + (uint32_t(uint16_t(65535 - count)) * 8381 + u % 10000) / 10000;
}

uint32_t read_precise_timer_us() {
  uint32_t flags = pc::save_flags_cli();
  pc::outp(kPitControl, kPitLatchCounter0);
  uint8_t low = pc::inp(kPitCounter0);
  uint8_t high = pc::inp(kPitCounter0);
  uint32_t t = pc::peek32(pc::kBdaTickCount);
  pc::outp(kPicCommand, kPicReadRequests);
  bool tick_pending = pc::inp(kPicCommand) & kIrq0;
  pc::restore_flags(flags);
  uint16_t count = uint16_t(low | high << 8);
  // The count may have started again before the BIOS counted the tick that
  // ends the last one (its interrupt waits behind ours): that tick counts, or
  // the clock would go back by one.
  if (tick_pending && count >= 0x8000) ++t;
  if (t < precise_timer_base) t += precise_timer_last;  // past midnight
  else precise_timer_last = t;
  return precise_timer_us(t - precise_timer_base, count);
}

}  // namespace kelvar
