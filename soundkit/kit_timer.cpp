// The timer service: the kit's own INT 8 handler with the PIT at the rate of
// the fastest event (at least the sequencer's 120 Hz), calling each event
// when the counts of its period have passed, and the BIOS clock's handler
// once per 65536 counts. The sound library's sequencer takes its clock from
// here through the library's host-timer hand-over.
#include <algorithm>

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"
#include "soundkit/kit_internal.h"
#include "soundkit/sound_kit.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/timer_service.h"

namespace soundkit {

namespace {

constexpr int TIMER_EVENTS = 16;
constexpr uint32_t MIN_RATE = 1, MAX_RATE = 4000;
// The slowest the timer runs: the sequencer's notes fall on its ticks.
constexpr uint32_t SEQUENCER_RATE = 120;
constexpr uint32_t BIOS_PERIOD = 0x10000;  // counts of one 18.2 Hz BIOS tick
constexpr uint8_t PIT_CONTROL = 0x43, PIT_CHANNEL0 = 0x40, PIT_SQUARE_WAVE = 0x36;
constexpr uint8_t PIC_COMMAND = 0x20, END_OF_INTERRUPT = 0x20;
constexpr uint32_t TIMER_LOCK_SIZE = 2048;  // the dispatcher's code and event table

struct TimerEvent {
  bool active;
  uint32_t rate;
  pc::FarPtr routine;
  uint64_t counts;  // PIT counts x rate gathered toward the next call
};

TimerEvent events[TIMER_EVENTS];
bool running = false;
pc::FarPtr saved_int8;
uint32_t divisor = 0;
uint32_t bios_counts = 0;
bool locked = false;

uint32_t lock_address() { return pc::dpmi_named_region("sound kit timer", TIMER_LOCK_SIZE); }

// The PIT at a rate, and the library told how many counts each tick brings.
void program_timer(uint32_t rate) {
  uint32_t d = (PIT_HZ + rate / 2) / rate;
  if (d == divisor) return;
  divisor = d;
  pc::outp(PIT_CONTROL, PIT_SQUARE_WAVE);
  pc::outp(PIT_CHANNEL0, uint8_t(d));
  pc::outp(PIT_CHANNEL0, uint8_t(d >> 8));
  sounddrv::timer_tick_increment = d;
  sounddrv::external_timer_divisor = d;
}

void retune() {
  uint32_t fastest = SEQUENCER_RATE;
  for (const TimerEvent& e : events)
    if (e.active) fastest = std::max(fastest, e.rate);
  program_timer(fastest);
}

void kit_timer_isr() {
  uint32_t counts = divisor;
  sounddrv::sound_timer_service();
  for (TimerEvent& e : events) {
    if (!e.active) continue;
    e.counts += uint64_t(counts) * e.rate;
    // A routine may remove its own event (or add others) during its call.
    while (e.active && e.counts >= PIT_HZ) {
      e.counts -= PIT_HZ;
      pc::call_vector(e.routine);
    }
  }
  bios_counts += counts;
  if (bios_counts >= BIOS_PERIOD && saved_int8) {
    bios_counts -= BIOS_PERIOD;
    pc::call_vector(saved_int8);  // the BIOS clock; it acknowledges the controller itself
    return;
  }
  pc::outp(PIC_COMMAND, END_OF_INTERRUPT);
}

}  // namespace

uint32_t timer_divisor() { return running ? divisor : 0; }

uint16_t timer_system_start(uint16_t) {
  if (running) return KIT_ERR_ALREADY_STARTED;
  locked = sounddrv::lock_region(lock_address(), TIMER_LOCK_SIZE);
  uint32_t flags = pc::save_flags_cli();
  for (TimerEvent& e : events) e = TimerEvent{};
  bios_counts = 0;
  divisor = 0;
  saved_int8 = crt::_dos_getvect(0x08);
  crt::_dos_setvect(0x08, pc::register_handler(kit_timer_isr, "sound kit timer"));
  running = true;
  retune();
  pc::restore_flags(flags);
  return KIT_OK;
}

uint16_t timer_system_stop() {
  if (!running) return KIT_ERR_NOT_STARTED;
  // A song still playing lets go of the clock first, while the library still
  // knows the timer is not its own.
  sounddrv::stop_timer_service();
  uint32_t flags = pc::save_flags_cli();
  for (TimerEvent& e : events) e = TimerEvent{};
  pc::outp(PIT_CONTROL, PIT_SQUARE_WAVE);
  pc::outp(PIT_CHANNEL0, 0);  // 0, 0: 65536 counts, the BIOS's own rate
  pc::outp(PIT_CHANNEL0, 0);
  crt::_dos_setvect(0x08, saved_int8);
  saved_int8 = pc::FarPtr();
  running = false;
  divisor = 0;
  sounddrv::timer_tick_increment = 0;
  pc::restore_flags(flags);
  if (locked) sounddrv::unlock_region(lock_address(), TIMER_LOCK_SIZE);
  locked = false;
  return KIT_OK;
}

bool timer_system_running() { return running; }

uint16_t timer_event_add(uint32_t rate_hz, pc::FarPtr routine, uint32_t* handle) {
  if (!running) return KIT_ERR_NOT_STARTED;
  if (rate_hz < MIN_RATE || rate_hz > MAX_RATE) return KIT_ERR_BAD_RATE;
  if (!routine || !pc::is_handler(routine)) return KIT_ERR_BAD_HANDLE;
  uint32_t flags = pc::save_flags_cli();
  for (int i = 0; i < TIMER_EVENTS; ++i) {
    TimerEvent& e = events[i];
    if (e.active) continue;
    // The first call comes with the next tick.
    e = TimerEvent{true, rate_hz, routine, PIT_HZ - 1};
    retune();
    pc::restore_flags(flags);
    if (handle) *handle = uint32_t(i + 1);
    return KIT_OK;
  }
  pc::restore_flags(flags);
  return KIT_ERR_NO_SLOT;
}

uint16_t timer_event_remove(uint32_t handle) {
  if (!running) return KIT_ERR_NOT_STARTED;
  if (handle < 1 || handle > uint32_t(TIMER_EVENTS) || !events[handle - 1].active) return KIT_ERR_BAD_HANDLE;
  uint32_t flags = pc::save_flags_cli();
  events[handle - 1] = TimerEvent{};
  retune();
  pc::restore_flags(flags);
  return KIT_OK;
}

uint32_t timer_event_rate(uint32_t handle) {
  if (!running || handle < 1 || handle > uint32_t(TIMER_EVENTS) || !events[handle - 1].active) return 0;
  return events[handle - 1].rate;
}

void timer_reset() {
  for (TimerEvent& e : events) e = TimerEvent{};
  running = false;
  saved_int8 = pc::FarPtr();
  divisor = 0;
  bios_counts = 0;
  locked = false;
}

}  // namespace soundkit
