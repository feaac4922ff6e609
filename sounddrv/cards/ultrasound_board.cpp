// The UltraSound's board layer (ULTRASND and the ultramid options, probe,
// latches, reset, the interrupt with its handler slots and the critical
// section, DRAM detection and the DRAM heap, ULTRAMID.INI and the GF1 patch
// loader, downloads by DMA or programmed I/O) and the MIDI side's start and
// end. It carries two users: the MIDI voices (ultrasound_voices.cpp) and the
// digital engine's effect streams (ultrasound_streams.cpp).
#include "sounddrv/cards/ultrasound.h"
#include "sounddrv/cards/ultrasound_board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/dma_controller.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/output_levels.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/timer_service.h"

namespace sounddrv {

uint8_t gus_midi_opened = 0;
GusBoard gus_board;
uint8_t gus_patch_map[GUS_PROGRAMS];
int gus_patch_count = 0;
int gus_column = 0;

using namespace gf1;

namespace gf1 {

uint8_t timer_shadow = 0;
pc::Static<GusStacks> gus_stacks;
int tick_nesting = 0;
int master_volume = 127;
Transfer xfer;

// --- register access ---------------------------------------------------------------------------

void port_delay() {
  // Reads the DRAM data port PORT_DELAY_READS times and drops the values, purely to let time pass
  // between GF1 register writes.
  for (int i = 0; i < PORT_DELAY_READS; ++i) pc::inp(gus_board.dram_data);
}
void select_voice(int v) { pc::outp(gus_board.voice_select, uint8_t(v)); }
// Two port writes, register select then data. An interrupt that selected another register between
// them would send the data there, so interrupt code saves and restores the selects around itself.
void set8(uint8_t reg, uint8_t v) {
  pc::outp(gus_board.reg_select, reg);
  pc::outp(gus_board.data_high, v);
}
void set16(uint8_t reg, uint16_t v) {
  pc::outp(gus_board.reg_select, reg);
  pc::outpw(gus_board.data_low, v);
}
// ORing READ into the register number selects that register's read form; the byte then comes from
// the same data_high port that set8 writes.
uint8_t get8(uint8_t reg) {
  pc::outp(gus_board.reg_select, uint8_t(reg | READ));
  return pc::inp(gus_board.data_high);
}
uint16_t get16(uint8_t reg) {
  pc::outp(gus_board.reg_select, uint8_t(reg | READ));
  return pc::inpw(gus_board.data_low);
}
// Writes the value, waits, writes it again and waits once more. Reset and the stop paths use it on
// the voice and volume control registers.
void set8_twice(uint8_t reg, uint8_t v) {
  set8(reg, v);
  port_delay();
  set8(reg, v);
  port_delay();
}
// Splits a 20-bit DRAM address over the register pair: bits 7..19 go to the high register and bits
// 0..6 to the top of the low one, above the fraction. Example: 0x12345 with fraction 0 gives high
// 0x246 and low 0x45 << 9 = 0x8A00.
void set_address(uint8_t high_reg, uint32_t address, uint16_t fraction) {
  set16(high_reg, uint16_t((address >> 7) & 0x1FFF));
  set16(uint8_t(high_reg + 1), uint16_t(((address & 0x7F) << 9) | fraction));
}
// Translates an address for 16-bit data: bits 18..19 (the bank) are kept and the offset inside the
// 256 KB bank is halved. Example: 0x40010 becomes 0x40008.
uint32_t address16(uint32_t address) { return (address & 0xC0000) | ((address & 0x3FFFF) >> 1); }

}  // namespace gf1

namespace {

// One IRQ line the board can be latched to: its code for the IRQ latch and the interrupt vector
// hooked for it.
struct Latch {
  uint8_t irq;
  uint8_t code;
  uint8_t vector;
};
// The only IRQ lines accepted. gus_set_interface refuses any other line before anything is hooked.
constexpr Latch IRQ_LATCHES[] = {{2, 1, 0x71}, {3, 3, 0x0B}, {5, 2, 0x0D}, {7, 4, 0x0F},
                                 {11, 5, 0x73}, {12, 6, 0x74}, {15, 7, 0x77}};
struct DmaLatch {
  uint8_t channel, code;
};
// The only DMA channels accepted for playback and record, each with its latch code.
constexpr DmaLatch DMA_LATCHES[] = {{1, 1}, {3, 2}, {5, 3}, {6, 4}, {7, 5}};

// Linear search of the table; nullptr means the line cannot be latched.
const Latch* irq_latch(int irq) {
  for (const Latch& l : IRQ_LATCHES)
    if (l.irq == irq) return &l;
  return nullptr;
}
const DmaLatch* dma_latch(int channel) {
  for (const DmaLatch& l : DMA_LATCHES)
    if (l.channel == channel) return &l;
  return nullptr;
}

// --- handler slots, the critical section, the interrupt ------------------------------------------

// Two routines for DMA completion, two for wave ends, two for ramp ends, one per timer.
GusRoutine dma_slot[2], wave_slot[2], ramp_slot[2], timer_slot[2];
// Raised and lowered together with gus_board.depth by the dispatcher and by gus_enter/gus_leave.
// gus_leave lowers it only while it is non-zero.
uint16_t shared_depth = 0;  // the second depth counter, shared with the timer code
// The interrupt controller line actually used. It is 9 when ULTRASND names IRQ 2, and it decides
// the master (0x21) or slave (0xA1) mask port and end-of-interrupt.
int irq_line = 0;
pc::FarPtr saved_irq_vector, saved_int1f;
pc::RealPtr saved_real_vector;
uint16_t stub_selector = 0;
uint32_t stub_block = 0;
bool stub_locked = false;
uint8_t saved_mask_bit = 0;

}  // namespace

// Clamps the count to MIN_VOICES..VOICES and indexes RATES from MIN_VOICES. A count below the
// range gets RATES[0], and one above it gets the entry for VOICES.
int gus_rate_for_voices(int voices) { return RATES[std::clamp(voices, MIN_VOICES, VOICES) - MIN_VOICES]; }

namespace {

// Stops board DMA, the timers and sampling, then reads the status port, both DMA control registers
// and the IRQ source register VOICES times so that no event latched before the call is left
// waiting.
void clear_pending() {
  set8(R_DMA_CONTROL, 0);
  set8(R_TIMER_CONTROL, 0);
  set8(R_SAMPLING_CONTROL, 0);
  pc::inp(gus_board.irq_status);
  get8(R_DMA_CONTROL);
  get8(R_SAMPLING_CONTROL);
  for (int i = 0; i < VOICES; ++i) get8(R_IRQ_SOURCE);
}

// The voice and register selects of the code an entry interrupted: saved on
// entry and put back on leaving, so that an interrupt between a register's
// select and its data does not turn the data to another register or voice.
struct Selects {
  // The two select bytes read from voice_select and reg_select on entry.
  uint8_t voice, reg;
};
// Depths past 16 are still counted but not stored, so every save stays paired with its restore.
constexpr int SELECT_DEPTH = 16;
Selects select_stack[SELECT_DEPTH];
int select_depth = 0;

// Skips the port reads while voice_select is still 0, i.e. before set_ports has run; select_depth
// is counted either way.
void save_selects() {
  if (select_depth < SELECT_DEPTH && gus_board.voice_select)
    select_stack[select_depth] = {pc::inp(gus_board.voice_select), pc::inp(gus_board.reg_select)};
  ++select_depth;
}
// An unpaired call at depth 0 does nothing. Otherwise the latest saved voice and register selects
// are written back, voice first.
void restore_selects() {
  if (select_depth <= 0) return;
  --select_depth;
  if (select_depth < SELECT_DEPTH && gus_board.voice_select) {
    pc::outp(gus_board.voice_select, select_stack[select_depth].voice);
    pc::outp(gus_board.reg_select, select_stack[select_depth].reg);
  }
}

// --- the dispatcher ------------------------------------------------------------------------------

// Offers an event to the two routines of its kind: the second hears it only
// when the first does not claim it.
int offer(GusRoutine* slots, int value) {
  // A routine returning 1 claims the event, so the second slot is not asked.
  if (slots[0] && slots[0](value)) return 1;
  return slots[1] ? slots[1](value) : 0;
}

// The voice's address (voice control) or ramp (volume control) stands.
bool stopped(int v, uint8_t control) {
  // Selects the voice itself, which changes voice_select; callers in the dispatcher rely on the
  // selects being restored on leaving.
  select_voice(v);
  return get8(control) & C_STOPPED;
}

// Runs with both depth counters raised, so a nested board interrupt only marks F_IRQ_PENDING, and
// with interrupts enabled for the rest of the system. It reads the status port again each round,
// up to DISPATCH_ROUNDS, until nothing is flagged and no DMA completion is pending.
void gus_irq_dispatch() {
  ++gus_board.depth;
  ++shared_depth;
  pc::sti();
  bool both_on_one_line = gus_board.gf1_irq == gus_board.midi_irq;
  for (int round = 0; round < DISPATCH_ROUNDS; ++round) {
    uint8_t status = pc::inp(gus_board.irq_status);
    // With MIDI on its own line its status bit belongs to another handler and is ignored here.
    if (!both_on_one_line) status &= uint8_t(~S_MIDI);
    if (!status && !(gus_board.flags & F_DMA_PENDING)) break;
    // The playback side is offered value 1 when its control register reports terminal count or a
    // completion was marked pending. The record side (sampling control) is offered 0.
    if ((status & S_DMA_TC) || (gus_board.flags & F_DMA_PENDING)) {
      if ((get8(R_DMA_CONTROL) & D_TC) || (gus_board.flags & F_DMA_PENDING)) {
        gus_board.flags &= uint16_t(~F_DMA_PENDING);
        offer(dma_slot, 1);
      }
      if (get8(R_SAMPLING_CONTROL) & D_TC) offer(dma_slot, 0);
    }
    for (int t = 0; t < 2; ++t) {
      uint8_t bit = t ? S_TIMER2 : S_TIMER1;
      if (!(status & bit)) continue;
      // Clearing the enable acknowledges the timer.
      set8(R_TIMER_CONTROL, uint8_t(timer_shadow & ~bit));
      set8(R_TIMER_CONTROL, timer_shadow);
      // Each timer's routine is offered its timer number, 1 or 2. A routine returning 1 is
      // removed, so it hears one expiry only until it is installed again.
      if (timer_slot[t] && timer_slot[t](t + 1)) timer_slot[t] = nullptr;
    }
    if (status & S_VOICES) {
      uint32_t wave_mark = 0, ramp_mark = 0;
      // At most 64 reads of the IRQ source. Both top bits set means no voice event remains; bit 7
      // clear marks a wave event and bit 6 clear a ramp event, for the voice in the low five bits.
      for (int n = 0; n < 64; ++n) {
        pc::cli();
        uint8_t source = get8(R_IRQ_SOURCE);
        pc::sti();
        if ((source & 0xC0) == 0xC0) break;
        int v = source & 31;
        uint32_t bit = 1u << v;
        // The chip may report an event twice: a voice served in this pass
        // has its next report skipped once, unless its wave or ramp has
        // stopped since, which is an event of its own.
        if (!(source & 0x80)) {
          // A second report of a voice still running clears its mark, so a third report would be
          // offered again.
          if ((wave_mark & bit) && !stopped(v, R_VOICE_CONTROL)) wave_mark &= ~bit;
          else if (offer(wave_slot, v)) wave_mark |= bit;
        }
        if (!(source & 0x40)) {
          if ((ramp_mark & bit) && !stopped(v, R_VOLUME_CONTROL)) ramp_mark &= ~bit;
          else if (offer(ramp_slot, v)) ramp_mark |= bit;
        }
      }
    }
  }
  // Interrupts are disabled again before the depths fall, so the caller's pending check and the
  // depth change cannot be split by a new interrupt.
  pc::cli();
  --shared_depth;
  --gus_board.depth;
}

// On the first private stack: the interrupt body.
void gus_irq_body() { gus_irq_dispatch(); }

void gus_irq_handler() {
  if (irq_line >= 8) pc::outp(0xA0, 0x20);
  pc::outp(0x20, 0x20);
  if (gus_board.depth) {
    gus_board.flags |= F_IRQ_PENDING;
    return;
  }
  save_selects();
  ++gus_board.depth;
  do {
    gus_board.flags &= uint16_t(~F_IRQ_PENDING);
    gus_irq_body();
  } while (gus_board.flags & F_IRQ_PENDING);
  --gus_board.depth;
  restore_selects();
}

pc::FarPtr irq_entry() { return pc::register_handler(gus_irq_handler, "gus_irq_handler"); }

// The vector belonging to the line named in ULTRASND, 0 for a line outside the table.
int vector_of(int irq) {
  const Latch* l = irq_latch(irq);
  return l ? l->vector : 0;
}

// The real-mode stub: INT 1Fh; IRET.
constexpr uint8_t INT1F_STUB[3] = {0xCD, 0x1F, 0xCF};

int gus_irq_install() {
  uint32_t flags = pc::save_flags_cli();
  // IRQ 2 arrives on an AT as IRQ 9, at the slave controller's vector.
  irq_line = gus_board.gf1_irq == 2 ? 9 : gus_board.gf1_irq;
  gus_board.irq_vector = uint8_t(vector_of(gus_board.gf1_irq));
  saved_irq_vector = crt::_dos_getvect(gus_board.irq_vector);
  crt::_dos_setvect(gus_board.irq_vector, irq_entry());
  if (irq_line >= 8) {
    stub_block = lowmem_alloc(16, &stub_selector);
    if (stub_block) {
      std::memcpy(pc::linear(stub_block), INT1F_STUB, sizeof INT1F_STUB);
      stub_locked = lock_region(stub_block, sizeof INT1F_STUB);
      saved_real_vector = real_mode_vector(gus_board.irq_vector);
      set_real_mode_vector(gus_board.irq_vector, uint16_t(stub_block >> 4), 0);
    }
    saved_int1f = crt::_dos_getvect(0x1F);
    crt::_dos_setvect(0x1F, irq_entry());
  }
  uint16_t mask_port = irq_line >= 8 ? 0xA1 : 0x21;
  uint8_t mask = pc::inp(mask_port);
  saved_mask_bit = uint8_t(mask & (1 << (irq_line & 7)));
  pc::outp(mask_port, uint8_t(mask & ~(1 << (irq_line & 7))));
  pc::restore_flags(flags);
  return GUS_OK;
}

void gus_irq_remove() {
  if (!gus_board.irq_vector) return;
  uint32_t flags = pc::save_flags_cli();
  if (irq_line != 2) {
    uint16_t mask_port = irq_line >= 8 ? 0xA1 : 0x21;
    pc::outp(mask_port, uint8_t(pc::inp(mask_port) | (1 << (irq_line & 7))));
  }
  crt::_dos_setvect(gus_board.irq_vector, saved_irq_vector);
  if (irq_line >= 8) {
    crt::_dos_setvect(0x1F, saved_int1f);
    if (stub_block) {
      set_real_mode_vector(gus_board.irq_vector, saved_real_vector.segment, saved_real_vector.offset);
      if (stub_locked) unlock_region(stub_block, sizeof INT1F_STUB);
      lowmem_free(stub_selector);
      stub_block = 0;
      stub_locked = false;
    }
  }
  gus_board.irq_vector = 0;
  pc::restore_flags(flags);
}

}  // namespace

// Nestable. Each call saves the current selects for its matching gus_leave and raises both depths,
// so the board's interrupt only marks itself pending until the outermost leave.
void gus_enter() {
  uint32_t flags = pc::save_flags_cli();
  save_selects();
  ++gus_board.depth;
  ++shared_depth;
  pc::restore_flags(flags);
}

// The outermost leave (depth back to 0) runs every interrupt marked pending meanwhile, with depth
// raised during each body so a new arrival is marked rather than nested. After that it restores
// the selects saved by the matching gus_enter.
void gus_leave() {
  uint32_t flags = pc::save_flags_cli();
  if (gus_board.depth) --gus_board.depth;
  if (shared_depth) --shared_depth;
  if (!gus_board.depth) {
    while (gus_board.flags & F_IRQ_PENDING) {
      gus_board.flags &= uint16_t(~F_IRQ_PENDING);
      ++gus_board.depth;
      gus_irq_body();
      --gus_board.depth;
    }
  }
  restore_selects();
  pc::restore_flags(flags);
}

// A null routine empties every slot of the kind. Otherwise the routine takes the first empty slot,
// even if it already holds another; with all slots full the result is GUS_SLOT_TAKEN, and an
// unknown kind gives GUS_BAD_TIMER. Interrupts stay off so the dispatcher never sees a half-placed
// slot.
int gus_install_routine(GusSlotKind kind, GusRoutine routine) {
  uint32_t flags = pc::save_flags_cli();
  int result = GUS_OK;
  auto place = [&](GusRoutine* slots, int count) {
    if (!routine) {
      for (int i = 0; i < count; ++i) slots[i] = nullptr;
      return;
    }
    for (int i = 0; i < count; ++i)
      if (!slots[i]) {
        slots[i] = routine;
        return;
      }
    result = GUS_SLOT_TAKEN;
  };
  switch (kind) {
    case GUS_DMA_SLOT: place(dma_slot, 2); break;
    case GUS_WAVE_SLOT: place(wave_slot, 2); break;
    case GUS_RAMP_SLOT: place(ramp_slot, 2); break;
    case GUS_TIMER1_SLOT: place(&timer_slot[0], 1); break;
    case GUS_TIMER2_SLOT: place(&timer_slot[1], 1); break;
    default: result = GUS_BAD_TIMER; break;
  }
  pc::restore_flags(flags);
  return result;
}

// --- ULTRASND and the board ------------------------------------------------------------------------

int gus_parse_ultrasnd(const char* text, GusBoardSettings* out) {
  // Format: a hex base, then four decimal numbers each after a comma, blanks allowed after the
  // commas. Example: "220,1,1,11,7" gives base 0x220, playback DMA 1, record DMA 1, GF1 IRQ 11,
  // MIDI IRQ 7. Text after the fifth number is ignored.
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  uint32_t base = 0;
  for (; std::isxdigit(uint8_t(*p)); ++p) base = (base << 4) | uint32_t(std::isdigit(uint8_t(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10));
  uint32_t n[4] = {0, 0, 0, 0};
  for (uint32_t& v : n) {
    if (*p != ',') return 0;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    // Digits stop being taken once the value reaches 10000. A longer number then fails, either on
    // the range check below or because the next character is not a comma.
    for (; *p >= '0' && *p <= '9' && v < 10000; ++p) v = v * 10 + uint32_t(*p - '0');
  }
  if (!base || !n[0] || !n[1] || !n[2] || !n[3] || base > 0xFFFF || n[0] > 255 || n[1] > 255 || n[2] > 255 ||
      n[3] > 255)
    return 0;
  *out = GusBoardSettings{uint16_t(base), uint8_t(n[0]), uint8_t(n[1]), uint8_t(n[2]), uint8_t(n[3])};
  return 1;
}

// Writes 0xAA and then 0x55 to base+8; the board is taken as present only when each value reads
// back at base+0xA.
int gus_probe(uint16_t port) {
  pc::outp(uint16_t(port + 8), 0xAA);
  if (pc::inp(uint16_t(port + 0xA)) != 0xAA) return 0;
  pc::outp(uint16_t(port + 8), 0x55);
  return pc::inp(uint16_t(port + 0xA)) == 0x55;
}

namespace {
// Every port address is fixed from the base: the first group lies at base..base+0xF, the GF1
// register ports at base+0x102..base+0x107.
void set_ports(uint16_t base) {
  GusBoard& b = gus_board;
  b.base = base;
  b.mix = base;
  b.irq_status = uint16_t(base + 0x6);
  b.timer_control = uint16_t(base + 0x8);
  b.timer_data = uint16_t(base + 0x9);
  b.probe = uint16_t(base + 0xA);
  b.irq_dma = uint16_t(base + 0xB);
  b.reg_control = uint16_t(base + 0xF);
  b.voice_select = uint16_t(base + 0x102);
  b.reg_select = uint16_t(base + 0x103);
  b.data_low = uint16_t(base + 0x104);
  b.data_high = uint16_t(base + 0x105);
  b.dram_data = uint16_t(base + 0x107);
}
void write_mix() { pc::outp(gus_board.mix, gus_board.mix_shadow); }
// Accepts 0x210..0x260 on 16-byte steps only: 0x220 passes, 0x225 and 0x200 do not.
bool usable_base(uint16_t base) { return base >= 0x210 && base <= 0x260 && !(base & 0xF); }

// The latch code pair: both lines (or channels) in one code with bit 6 when they are the same.
uint8_t pair_code(uint8_t first, uint8_t second, bool same) {
  // Example: different lines with codes 5 and 4 give 5 | 4 << 3 = 0x25; the same line with code 5
  // gives 5 | 0x40 = 0x45.
  return same ? uint8_t(first | 0x40) : uint8_t(first | (second << 3));
}

int dram_detect();
void dram_heap_init();
int dma_setup();
}  // namespace

void gus_reset(int voices) {
  // The count is clamped before use, so gus_board.voices and rate always agree with what was
  // written to the chip.
  voices = std::clamp(voices, MIN_VOICES, MAX_RUN_VOICES);
  uint32_t flags = pc::save_flags_cli();
  // Reset is held low, then released, each with two delays.
  set8(R_RESET, 0);
  port_delay();
  port_delay();
  set8(R_RESET, 1);
  port_delay();
  port_delay();
  // All 32 voices are made active for the setup loop so each one can be halted and parked at the
  // volume floor. The real count is written only after the loop, with pending events cleared
  // around it.
  set8(R_ACTIVE_VOICES, 31 | 0xC0);
  clear_pending();
  for (int v = 0; v < VOICES; ++v) {
    select_voice(v);
    set8_twice(R_VOICE_CONTROL, C_HALT);
    set8_twice(R_VOLUME_CONTROL, C_HALT);
    set16(R_START_HIGH, 0);
    set16(R_START_LOW, 0);
    set16(R_END_HIGH, 0);
    set16(R_END_LOW, 0);
    set8(R_RAMP_RATE, 0x3F);
    set8(R_RAMP_START, VOLUME_FLOOR);
    set8(R_RAMP_END, VOLUME_TOP);
    set16(R_VOLUME, CURRENT_VOLUME_FLOOR);
    set16(R_ADDRESS_HIGH, 0);
    set16(R_ADDRESS_LOW, 0x6000);
  }
  clear_pending();
  set8(R_ACTIVE_VOICES, uint8_t((voices - 1) | 0xC0));
  clear_pending();
  // Sets run, DAC and interrupts on, as the trailing note states; the GF1 interrupt can fire from
  // here on.
  set8(R_RESET, 7);  // run, DAC on, interrupts on
  port_delay();
  port_delay();
  gus_board.voices = voices;
  gus_board.rate = gus_rate_for_voices(voices);
  pc::restore_flags(flags);
}

namespace {
// Clears every handler slot first, so routines of an earlier open never hear events. An
// unsupported line or channel returns GUS_READ_FAILED before the interrupt is hooked. The reset
// keeps a voice count set beforehand (gus_midi_open sets MIDI_VOICES_ASKED), else MAX_RUN_VOICES.
int gus_set_interface(const GusBoardSettings& s) {
  set_ports(s.base);
  for (int i = 0; i < 2; ++i) dma_slot[i] = wave_slot[i] = ramp_slot[i] = timer_slot[i] = nullptr;
  if (!irq_latch(s.gf1_irq) || !irq_latch(s.midi_irq) || !dma_latch(s.play_dma) || !dma_latch(s.record_dma))
    return GUS_READ_FAILED;
  gus_board.gf1_irq = s.gf1_irq;
  gus_board.midi_irq = s.midi_irq;
  gus_irq_install();
  gus_board.play_dma = s.play_dma;
  gus_board.record_dma = s.record_dma;
  gus_reset(gus_board.voices ? gus_board.voices : MAX_RUN_VOICES);
  return GUS_OK;
}

// Must follow a successful gus_set_interface, since the latch lookups are not checked for null
// here. With interrupts off, the DMA and IRQ codes go out through irq_dma, and the M_IRQ_LATCH bit
// in the mix register chooses which latch the next write reaches. M_LATCHES stays set in the
// shadow for every later mix write.
void program_latches() {
  GusBoard& b = gus_board;
  uint8_t irq = pair_code(irq_latch(b.gf1_irq)->code, irq_latch(b.midi_irq)->code, b.gf1_irq == b.midi_irq);
  uint8_t dma = pair_code(dma_latch(b.play_dma)->code, dma_latch(b.record_dma)->code, b.play_dma == b.record_dma);
  uint32_t flags = pc::save_flags_cli();
  pc::outp(b.reg_control, 5);
  write_mix();
  pc::outp(b.irq_dma, 0);
  pc::outp(b.reg_control, 0);
  write_mix();
  pc::outp(b.irq_dma, uint8_t(dma | 0x80));
  pc::outp(b.mix, uint8_t(b.mix_shadow | M_IRQ_LATCH));
  pc::outp(b.irq_dma, irq);
  write_mix();
  pc::outp(b.irq_dma, dma);
  pc::outp(b.mix, uint8_t(b.mix_shadow | M_IRQ_LATCH));
  pc::outp(b.irq_dma, irq);
  pc::outp(b.reg_control, 0);
  b.mix_shadow |= M_LATCHES;
  write_mix();
  pc::outp(b.reg_control, 0);
  pc::restore_flags(flags);
}
}  // namespace

// A nested open only counts. The first open probes with interrupts off, then hooks the interrupt,
// latches, sets up DMA, sizes DRAM and initialises the heap, timers, streams and MIDI voices, and
// only then turns line out on. A failure after F_OPEN is set returns with it still set and the
// interrupt hooked, so the caller runs gus_board_close, as gus_midi_open does.
int gus_board_open(const GusBoardSettings& s) {
  GusBoard& b = gus_board;
  if (b.flags & F_OPEN) {
    ++b.open_count;
    return GUS_OK;
  }
  b.flags = 0;
  if (!usable_base(s.base)) return GUS_NO_BOARD;
  uint32_t flags = pc::save_flags_cli();
  int found = gus_probe(s.base);
  pc::restore_flags(flags);
  if (!found) return GUS_NO_BOARD;
  b.mix_shadow = MIX_START;
  if (int r = gus_set_interface(s)) return r;
  program_latches();
  b.flags |= F_OPEN;
  alloc_table_clear();
  if (int r = dma_setup()) return r;
  if (!dram_detect()) return GUS_DRAM_FULL;
  dram_heap_init();
  timer_state_clear();
  if (int r = streams_init()) return r;
  if (int r = midi_voices_init()) return r;
  b.mix_shadow &= uint8_t(~M_LINE_OUT_OFF);
  write_mix();
  b.open_count = 1;
  return GUS_OK;
}

void gus_line_in(int on) {
  // The line-in and line-out bits have inverted sense, a set bit meaning off; the microphone bit
  // below is set for on. Each change goes to the board at once.
  gus_board.mix_shadow = on ? uint8_t(gus_board.mix_shadow & ~M_LINE_IN_OFF) : uint8_t(gus_board.mix_shadow | M_LINE_IN_OFF);
  write_mix();
}
void gus_line_out(int on) {
  gus_board.mix_shadow = on ? uint8_t(gus_board.mix_shadow & ~M_LINE_OUT_OFF) : uint8_t(gus_board.mix_shadow | M_LINE_OUT_OFF);
  write_mix();
}
void gus_microphone(int on) {
  gus_board.mix_shadow = on ? uint8_t(gus_board.mix_shadow | M_MICROPHONE) : uint8_t(gus_board.mix_shadow & ~M_MICROPHONE);
  write_mix();
}

namespace {
void free_patch_table();

// Every voice ramped to silence and stopped. The wait for the ramps has a bound
// of its own, so that a board that stops answering cannot hold the close.
void stop_all_board_voices() {
  // The first pass halts every volume ramp and, where the level is above VOLUME_FLOOR, ramps it
  // down at rate 1. The second pass waits per voice, up to RAMP_STOP_POLLS delays, for the ramp to
  // halt and then halts the wave.
  gus_enter();
  for (int v = 0; v < gus_board.voices; ++v) {
    select_voice(v);
    set8_twice(R_VOLUME_CONTROL, C_HALT);
    if ((get16(R_VOLUME) >> 8) > VOLUME_FLOOR) {
      set8(R_RAMP_START, VOLUME_FLOOR);
      set8(R_RAMP_RATE, 1);
      set8(R_VOLUME_CONTROL, C_BACKWARD);
    }
  }
  for (int v = 0; v < gus_board.voices; ++v) {
    select_voice(v);
    for (int n = 0; n < RAMP_STOP_POLLS && !(get8(R_VOLUME_CONTROL) & C_HALT); ++n) port_delay();
    set8_twice(R_VOICE_CONTROL, C_HALT);
  }
  gus_leave();
}
}  // namespace

int gus_board_close() {
  GusBoard& b = gus_board;
  // The patch table is freed on every call, before the open check, so even a nested close or a
  // close after a failed open gives it back.
  free_patch_table();
  if (!(b.flags & F_OPEN)) return GUS_NOT_OPEN;
  // Only the last close stops the voices, drops pending events and unhooks the interrupt.
  if (--b.open_count > 0) return GUS_OK;
  stop_all_board_voices();
  uint32_t flags = pc::save_flags_cli();
  clear_pending();
  pc::restore_flags(flags);
  gus_irq_remove();
  b.flags &= uint16_t(~F_OPEN);
  b.open_count = 0;
  return GUS_OK;
}

// --- sample memory ------------------------------------------------------------------------------

namespace {
// Four 256 KB banks, at most 1 MB of sample memory. Each bank is its own list of blocks, so no
// block spans two banks.
constexpr uint32_t BANK_BYTES = 0x40000;
constexpr int BANKS = 4;
constexpr uint32_t NO_BLOCK = 0xFFFFFFFFu;
constexpr uint32_t HEADER_BYTES = 32;  // the block's data follow its header at +32
// Sizes are multiples of 32, so a remainder of 0 or 32 bytes is left inside the allocated block
// rather than split off as a free block.
constexpr uint32_t SPLIT_SLACK = 63;
// dram_detect and ultrasound_reset set it to 0xFF, which matches no nibble, so the next
// dram_address always writes the high register.
uint8_t io_high_shadow = 0xFF;  // register 44h as last written, 0xFF unknown

// Writes the low 16 bits every time and the top four bits of the 20-bit address only when they
// change.
void dram_address(uint32_t a) {
  set16(R_IO_LOW, uint16_t(a));
  uint8_t high = uint8_t((a >> 16) & 0x0F);
  if (high != io_high_shadow) {
    set8(R_IO_HIGH, high);
    io_high_shadow = high;
  }
}

// A block header in DRAM: size, next, previous (-1 none), flags (bit 0 used), a spare byte.
struct BlockHeader {
  // Stored little-endian in DRAM: size at +0, next at +4, previous at +8, flags at +12..13, and
  // +14 written as 0. Size includes the 32-byte header.
  uint32_t size, next, prev;
  uint16_t flags;
};
// Assembles the four bytes from the highest address down, so the value is little-endian.
uint32_t peek32(uint32_t a) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | gus_peek(a + uint32_t(i));
  return v;
}
void poke32(uint32_t a, uint32_t v) {
  for (int i = 0; i < 4; ++i) gus_poke(a + uint32_t(i), uint8_t(v >> (8 * i)));
}
BlockHeader read_header(uint32_t block) {
  return BlockHeader{peek32(block), peek32(block + 4), peek32(block + 8),
                     uint16_t(gus_peek(block + 12) | gus_peek(block + 13) << 8)};
}
void write_header(uint32_t block, const BlockHeader& h) {
  poke32(block, h.size);
  poke32(block + 4, h.next);
  poke32(block + 8, h.prev);
  gus_poke(block + 12, uint8_t(h.flags));
  gus_poke(block + 13, uint8_t(h.flags >> 8));
  gus_poke(block + 14, 0);
}
// A block address that a header may name: inside a present bank, on the heap's grain.
bool plausible_block(uint32_t block) {
  // Every link the heap follows is checked here first, so a damaged header cannot lead a walk
  // outside present banks or off the 32-byte grain. Example: 0x40020 passes only when bank 1 is
  // present.
  int bank = int(block / BANK_BYTES);
  return block != NO_BLOCK && bank < BANKS && (gus_board.banks & (1 << bank)) && !(block % 32);
}

// For each bank it writes four patterns to the first byte, with a different value written 0x20
// bytes away between each write and its read-back. A bank that passes must then keep its byte when
// 0xAA goes into every lower bank's first byte; otherwise it mirrors a lower one. The bank's two
// test bytes are restored afterwards, but the lower banks' first bytes are not, and dram_heap_init
// writes its headers over them.
int dram_detect() {
  gus_board.banks = 0;
  io_high_shadow = 0xFF;
  static const uint8_t patterns[4] = {0x55, 0x00, 0xAA, 0xFF};
  for (int bank = 0; bank < BANKS; ++bank) {
    uint32_t b = uint32_t(bank) * BANK_BYTES, other = b ^ 0x20;
    uint8_t keep_b = gus_peek(b), keep_other = gus_peek(other);
    bool present = true;
    for (uint8_t p : patterns) {
      gus_poke(b, p);
      gus_poke(other, p ? 0 : 0x55);
      if (gus_peek(b) != p) present = false;
    }
    if (present && bank > 0) {
      // A bank that is not there mirrors a lower one.
      for (int lower = 0; lower < bank; ++lower) gus_poke(uint32_t(lower) * BANK_BYTES, 0xAA);
      gus_poke(other, 0);
      if (gus_peek(b) == 0xAA) present = false;
    }
    gus_poke(b, keep_b);
    gus_poke(other, keep_other);
    if (present) gus_board.banks |= uint8_t(1 << bank);
  }
  return gus_board.banks != 0;
}

void dram_heap_init() {
  // Each present bank becomes one free block of the whole bank, with no neighbours.
  for (int bank = 0; bank < BANKS; ++bank)
    if (gus_board.banks & (1 << bank)) write_header(uint32_t(bank) * BANK_BYTES, {BANK_BYTES, NO_BLOCK, NO_BLOCK, 0});
  gus_poke(30, 0);
  gus_poke(31, 0);
}
}  // namespace

// The address and its byte together, so that no interrupt's DRAM access comes between.
uint8_t gus_peek(uint32_t address) {
  uint32_t flags = pc::save_flags_cli();
  dram_address(address);
  uint8_t v = pc::inp(gus_board.dram_data);
  pc::restore_flags(flags);
  return v;
}

void gus_poke(uint32_t address, uint8_t value) {
  uint32_t flags = pc::save_flags_cli();
  dram_address(address);
  pc::outp(gus_board.dram_data, value);
  pc::restore_flags(flags);
}

// First fit over the banks in order. The request is rounded up to 32 and a 32-byte header added:
// 100 bytes need 128 + 32 = 160. The walk per bank is bounded by the number of 32-byte blocks a
// bank can hold. The result points past the header, and 0 means no free block was large enough.
uint32_t gus_dram_alloc(uint32_t bytes) {
  if (!gus_board.banks || bytes > BANK_BYTES) return 0;
  uint32_t need = ((bytes + 31) & ~31u) + HEADER_BYTES;
  uint32_t result = 0;
  gus_enter();
  for (int bank = 0; bank < BANKS && !result; ++bank) {
    if (!(gus_board.banks & (1 << bank))) continue;
    uint32_t block = uint32_t(bank) * BANK_BYTES;
    for (int walked = 0; plausible_block(block) && walked < int(BANK_BYTES / 32) && !result; ++walked) {
      BlockHeader h = read_header(block);
      if (!(h.flags & 1) && h.size >= need) {
        if (h.size - need > SPLIT_SLACK) {
          // The rest becomes a free block behind this one.
          uint32_t rest = block + need;
          write_header(rest, {h.size - need, h.next, block, 0});
          // The block that followed now has the new free block as its previous one.
          if (plausible_block(h.next)) poke32(h.next + 8, rest);
          h.next = rest;
          h.size = need;
        }
        h.flags |= 1;
        write_header(block, h);
        result = block + HEADER_BYTES;
      }
      block = h.next;
    }
  }
  gus_leave();
  return result;
}

// Addresses below 32, implausible blocks and blocks already free are ignored, so a second free of
// the same address changes nothing. A free block that follows is merged into this one. When the
// preceding block is free too, it takes in this one, and this header stays behind in its data,
// unread.
void gus_dram_free(uint32_t address) {
  if (address < HEADER_BYTES) return;
  uint32_t block = address - HEADER_BYTES;
  if (!plausible_block(block)) return;
  gus_enter();
  BlockHeader h = read_header(block);
  if (h.flags & 1) {
    h.flags = 0;
    if (plausible_block(h.next)) {
      BlockHeader next = read_header(h.next);
      if (!(next.flags & 1)) {
        h.size += next.size;
        h.next = next.next;
        if (plausible_block(h.next)) poke32(h.next + 8, block);
      }
    }
    if (plausible_block(h.prev)) {
      BlockHeader prev = read_header(h.prev);
      if (!(prev.flags & 1)) {
        prev.size += h.size;
        prev.next = h.next;
        write_header(h.prev, prev);
        if (plausible_block(h.next)) poke32(h.next + 8, h.prev);
        gus_leave();
        return;
      }
    }
    write_header(block, h);
  }
  gus_leave();
}

// Sums whole free blocks with their headers, so an empty present bank counts exactly 0x40000.
uint32_t gus_dram_free_total() {
  uint32_t total = 0;
  gus_enter();
  for (int bank = 0; bank < BANKS; ++bank) {
    if (!(gus_board.banks & (1 << bank))) continue;
    uint32_t block = uint32_t(bank) * BANK_BYTES;
    for (int walked = 0; plausible_block(block) && walked < int(BANK_BYTES / 32); ++walked) {
      BlockHeader h = read_header(block);
      if (!(h.flags & 1)) total += h.size;
      block = h.next;
    }
  }
  gus_leave();
  return total;
}

// --- the ultramid options and the patch map --------------------------------------------------------

namespace {


// The ultramid option text as parsed: the default map name fills all 12 characters of its buffer
// before the terminator.
struct MidiOptions {
  uint8_t keep_16bit = 0, use_column = 0, line_in = 0;
  int master = 127;
  char directory[80] = "";
  char map_name[13] = "ULTRAMID.INI";
} options;
char ultradir_text[80] = "";

// A sound block of gus_patch_count PatchRecords, indexed by gf1::patch; 0 before the map is read.
uint32_t patch_table = 0;  // linear address of the records
// The sum of patch_wave_total over loaded patches, raised in gus_load_patch and lowered in
// release_patch.
uint32_t loaded_waves = 0;

void parse_options(const char* text) {
  // Options start with '-' or '/', letters in either case, and any other character is skipped.
  // "16" keeps 16-bit samples; m takes a number clamped to 1..127 (-m200 gives 127, -m0 gives 1);
  // c uses the memory column; l turns line in on. d and n take a directory (79 characters) and a
  // map name (12), which end at '-', '/' or a space.
  options = MidiOptions{};
  for (const char* p = text ? text : ""; *p;) {
    if (*p != '-' && *p != '/') {
      ++p;
      continue;
    }
    ++p;
    char letter = char(std::tolower(uint8_t(*p)));
    if (p[0] == '1' && p[1] == '6') {
      options.keep_16bit = 1;
      p += 2;
    } else if (letter == 'm') {
      int v = 0;
      for (++p; *p >= '0' && *p <= '9'; ++p) v = std::min(v * 10 + (*p - '0'), 1000);
      options.master = std::clamp(v, 1, 127);
    } else if (letter == 'c') {
      options.use_column = 1;
      ++p;
    } else if (letter == 'l') {
      options.line_in = 1;
      ++p;
    } else if (letter == 'd' || letter == 'n') {
      char* out = letter == 'd' ? options.directory : options.map_name;
      size_t most = letter == 'd' ? 79 : 12, n = 0;
      for (++p; *p && *p != '-' && *p != '/' && *p != ' '; ++p)
        if (n < most) out[n++] = *p;
      out[n] = 0;
    } else if (*p) {
      ++p;
    }
  }
}

// "dir" + "\" + name, within the buffer.
void join_path(char* out, size_t size, const char* dir, const char* tail, const char* name) {
  // Writes at most size-1 characters and always terminates. A backslash goes between only when dir
  // is non-empty and does not already end in '\\', '/' or ':'. Example: "C:\\GUS" with "midi\\"
  // and "x.ini" gives "C:\\GUS\\midi\\x.ini".
  size_t n = 0;
  auto add = [&](const char* s) {
    for (; *s && n + 1 < size; ++s) out[n++] = *s;
  };
  add(dir);
  if (n && out[n - 1] != '\\' && out[n - 1] != '/' && out[n - 1] != ':') add("\\");
  add(tail);
  add(name);
  out[n] = 0;
}

// Both passes over the map stop after this many lines.
constexpr int MOST_MAP_LINES = 4096;

crt::FILE* open_map_file(const char* name) {
  // Tried in order: the name as given, then under the -d directory, then under ULTRADIR's midi
  // subdirectory.
  if (crt::FILE* f = crt::fopen(name, "r")) return f;
  char path[192];
  if (options.directory[0]) {
    join_path(path, sizeof path, options.directory, "", name);
    if (crt::FILE* f = crt::fopen(path, "r")) return f;
  }
  if (ultradir_text[0]) {
    join_path(path, sizeof path, ultradir_text, "midi\\", name);
    if (crt::FILE* f = crt::fopen(path, "r")) return f;
  }
  return nullptr;
}

// One line of the map: program, the four columns, the patch name.
struct MapLine {
  // A map line gives a program and, for each of the four memory-size columns, the program whose
  // patch is used in its place.
  int program;
  int column[4];
  char name[9];
};
bool parse_map_line(const char* line, MapLine* out) {
  // Five numbers, each followed by a comma, then a name of up to 8 characters with trailing blanks
  // cut. Example: "12, 12, 0, 12, 12, marimba" gives program 12 and columns 12, 0, 12, 12. Blank
  // and '#' lines are refused, as are numbers of 256 and up and an empty name.
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '#' || !*p || *p == '\n' || *p == '\r') return false;
  int values[5];
  for (int& v : values) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return false;
    v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = std::min(v * 10 + (*p - '0'), 100000);
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != ',') return false;
    ++p;
  }
  // Numbers outside the map refuse the line.
  for (int v : values)
    if (v >= GUS_PROGRAMS) return false;
  while (*p == ' ' || *p == '\t') ++p;
  size_t n = 0;
  for (; *p && *p != '\n' && *p != '\r' && n < 8; ++p) out->name[n++] = *p;
  while (n && (out->name[n - 1] == ' ' || out->name[n - 1] == '\t')) --n;
  out->name[n] = 0;
  if (!n) return false;
  out->program = values[0];
  for (int c = 0; c < 4; ++c) out->column[c] = values[c + 1];
  return true;
}

}  // namespace

// No range check; every caller checks p against gus_patch_count first.
PatchRecord* gf1::patch(int p) { return pc::at<PatchRecord>(patch_table + uint32_t(p) * sizeof(PatchRecord)); }
WaveRecord* gf1::wave_at(uint32_t address) { return pc::at<WaveRecord>(address); }

// The first pass only counts records. Without -c each parsed line counts; with -c only lines whose
// column in use names the program itself. The second pass names each record from the first such
// line of its program and notes every program's target. Example with -c: "20, 0, 20, 20, 20, x"
// makes program 20 play program 0's record in column 0, but its own in columns 1..3. A program
// whose target has no record stays GUS_NO_PATCH.
int gus_read_patch_map(const char* name) {
  crt::FILE* f = open_map_file(name);
  if (!f) return -1;
  bool substitute = options.use_column;
  char line[128];
  MapLine m;
  int count = 0, lines = 0;
  // A record's number fits the map's byte, below its "none"; a map of more
  // lines than its programs and their comments take is read no further.
  for (; lines < MOST_MAP_LINES && crt::fgets(line, sizeof line, f) && count < GUS_NO_PATCH; ++lines)
    if (parse_map_line(line, &m) && (!substitute || m.column[gus_column] == m.program)) ++count;
  // A file with no usable line is treated like a missing one.
  if (!count) {
    crt::fclose(f);
    return -1;
  }
  // A table from an earlier read is resized rather than kept beside a new one; every record is
  // then zeroed, so no patch counts as loaded.
  uint32_t table = patch_table ? sound_block_realloc(patch_table, uint32_t(count) * sizeof(PatchRecord))
                               : sound_block_alloc(uint32_t(count) * sizeof(PatchRecord));
  if (!table) {
    crt::fclose(f);
    return -2;
  }
  patch_table = table;
  gus_patch_count = count;
  std::memset(pc::linear(table), 0, size_t(count) * sizeof(PatchRecord));
  std::memset(gus_patch_map, GUS_NO_PATCH, sizeof gus_patch_map);
  int own[GUS_PROGRAMS], target[GUS_PROGRAMS];
  std::fill(std::begin(own), std::end(own), -1);
  std::fill(std::begin(target), std::end(target), -1);
  crt::rewind(f);
  int next = 0;
  // A later line for the same program replaces its target, while its record keeps the name of the
  // first line.
  for (lines = 0; lines < MOST_MAP_LINES && crt::fgets(line, sizeof line, f) && next <= count; ++lines) {
    if (!parse_map_line(line, &m)) continue;
    int to = substitute ? m.column[gus_column] : m.program;
    target[m.program] = to;
    if (to == m.program && own[m.program] < 0 && next < count) {
      own[m.program] = next;
      std::memcpy(patch(next)->name, m.name, sizeof m.name);
      ++next;
    }
  }
  crt::fclose(f);
  for (int p = 0; p < GUS_PROGRAMS; ++p)
    if (target[p] >= 0 && own[target[p]] >= 0) gus_patch_map[p] = uint8_t(own[target[p]]);
  return count;
}

// Out-of-range patches read as flags 0 and an empty name.
uint16_t gus_patch_flags(int p) { return p >= 0 && p < gus_patch_count ? uint16_t(patch(p)->flags) : 0; }
const char* gus_patch_name(int p) { return p >= 0 && p < gus_patch_count ? patch(p)->name : ""; }
int gus_patch_waves(int p) {
  if (p < 0 || p >= gus_patch_count || !(patch(p)->flags & GUS_PATCH_LOADED)) return 0;
  int n = 0;
  for (int l = 0; l < patch(p)->layers; ++l) n += patch(p)->layer[l].waves;
  return n;
}

// --- GF1 patches ------------------------------------------------------------------------------------

namespace {

// Byte sizes of a GF1 patch file's header, instrument header, layer header and wave header, read
// in that order.
constexpr uint32_t PATCH_HEADER = 129, INSTRUMENT_HEADER = 63, LAYER_HEADER = 47, WAVE_HEADER = 96;
// take_bounce halves from the largest size down to the smallest.
constexpr uint32_t BOUNCE_LARGEST = 32768, BOUNCE_SMALLEST = 512;

uint16_t le16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }
uint32_t le32(const uint8_t* b) { return uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24); }

// Layer counts above MAX_LAYERS are capped, so a damaged count cannot index past the layer array.
uint32_t patch_wave_total(const PatchRecord* r) {
  uint32_t total = 0;
  for (int l = 0; l < std::min<int>(r->layers, MAX_LAYERS); ++l) total += r->layer[l].waves;
  return total;
}

// Frees a patch's DRAM and wave records (interrupts disabled while it goes).
void release_patch(int p) {
  // Handles a partly read patch too. The DRAM of every wave that got some is freed. With
  // interrupts off, the layers and the LOADED flag go and loaded_waves drops only for a loaded
  // patch. The record block is unlocked only when the patch was loaded, since it is locked only
  // after a full load. WANTED and UNLOADABLE are kept.
  PatchRecord* r = patch(p);
  uint32_t records = r->layer[0].records, total = patch_wave_total(r);
  for (int l = 0; l < std::min<int>(r->layers, MAX_LAYERS); ++l) {
    uint32_t first = r->layer[l].records;
    for (int w = 0; first && w < r->layer[l].waves; ++w)
      if (uint32_t d = wave_at(first + uint32_t(w) * sizeof(WaveRecord))->dram) gus_dram_free(d);
  }
  uint32_t flags = pc::save_flags_cli();
  bool loaded = r->flags & GUS_PATCH_LOADED;
  if (loaded) loaded_waves -= total;
  r->layers = 0;
  for (PatchLayer& l : r->layer) l = PatchLayer{};
  r->flags = uint16_t(r->flags & ~GUS_PATCH_LOADED);
  pc::restore_flags(flags);
  // The layers share one block of records, which is locked once loaded.
  if (records) {
    if (loaded) unlock_region(records, total * sizeof(WaveRecord));
    sound_block_free(records);
  }
}

// The GF1 register values of a loaded wave.
void compute_registers(WaveRecord& w) {
  // Everything is derived from the wave's DRAM block: loop points are offsets into it, and 16-bit
  // waves go through address16. The fraction nibbles (low for loop start, high for loop end) sit
  // at bits 5..8 of the low registers. base_step is the board rate × 512 over the sample rate,
  // rounded: 44100 against 44100 gives 512, against 22050 gives 1024, capped at 0xFFFF. It uses
  // gus_board.rate at load time.
  bool b16 = w.modes & W_16BIT;
  auto translate = [&](uint32_t a) { return b16 ? address16(a) : a; };
  uint32_t data = w.dram;
  uint32_t start = translate(data);
  uint32_t loop_start = translate(data + w.loop_start), loop_end = translate(data + w.loop_end);
  uint16_t f_start = uint16_t((w.fractions & 0x0F) << 5), f_end = uint16_t(((w.fractions >> 4) & 0x0F) << 5);
  w.start_high = uint16_t((start >> 7) & 0x1FFF);
  w.start_low = uint16_t((start << 9) & 0xFFFF);
  w.loop_start_high = uint16_t((loop_start >> 7) & 0x1FFF);
  w.loop_start_low = uint16_t(((loop_start << 9) & 0xFFFF) | f_start);
  w.loop_end_high = uint16_t((loop_end >> 7) & 0x1FFF);
  w.loop_end_low = uint16_t(((loop_end << 9) & 0xFFFF) | f_end);
  uint32_t rate = std::max<uint32_t>(w.rate, 1);
  w.base_step = uint16_t(std::min<uint32_t>((uint32_t(gus_board.rate) * 512 + rate / 2) / rate, 0xFFFF));
  uint16_t modes = 0;
  if (b16) modes |= C_DATA16;
  if (w.modes & W_LOOP) modes |= C_LOOP;
  if (w.modes & W_BIDIRECTIONAL) modes |= C_BIDIRECTIONAL;
  if (w.modes & W_BACKWARD) modes |= C_BACKWARD;
  w.voice_modes = modes;
}

// An open patch file's handle and its total length, used to bound every wave's size.
struct PatchFile {
  int handle = -1;
  long length = 0;
};

// The first of the patch's candidate files that is there, checked: 0 with the
// file open, else the result code.
int open_patch(const char* name, PatchFile* pf, uint8_t* header) {
  // The name is cut to 8 characters and given ".pat". The -d directory, the current directory and
  // ULTRADIR's midi subdirectory are tried in that order. The first file that exists decides: if
  // it cannot be opened or fails the checks, no later directory is tried.
  char file[16], path[192];
  size_t n = 0;
  for (; name[n] && n < 8; ++n) file[n] = name[n];
  std::memcpy(file + n, ".pat", 5);
  const char* dirs[3] = {options.directory, "", ultradir_text};
  for (int i = 0; i < 3; ++i) {
    if (i != 1 && !dirs[i][0]) continue;
    join_path(path, sizeof path, dirs[i], i == 2 ? "midi\\" : "", file);
    if (crt::access(path, 0) != 0) continue;
    int h = crt::open(path, crt::O_RDONLY | crt::O_BINARY);
    if (h < 0) return GUS_CANNOT_OPEN;
    long length = crt::filelength(h);
    if (length < 0) {
      crt::close(h);
      return GUS_OPEN_ERROR;
    }
    int got = crt::read(h, header, PATCH_HEADER + INSTRUMENT_HEADER);
    int r = GUS_OK;
    // Fewer than 11 bytes or no "GF1PATCH" is GUS_BAD_PATCH. Three bytes comparing below "110" are
    // GUS_OLD_PATCH. A file that passes both but is shorter than the two headers is GUS_BAD_PATCH.
    if (got < 11 || std::memcmp(header, "GF1PATCH", 8) != 0) r = GUS_BAD_PATCH;
    else if (std::memcmp(header + 8, "110", 3) < 0) r = GUS_OLD_PATCH;
    else if (got != int(PATCH_HEADER + INSTRUMENT_HEADER)) r = GUS_BAD_PATCH;
    if (r) {
      crt::close(h);
      return r;
    }
    pf->handle = h;
    pf->length = length;
    return GUS_OK;
  }
  return GUS_FILE_NOT_FOUND;
}

// DOS memory the data pass through on their way to DRAM: as large as can be had.
uint32_t take_bounce(uint16_t* selector, uint32_t* size) {
  // Sizes 32768, 16384 and on down to 512. A block that cannot be locked is freed and the next
  // smaller size is tried; 0 when none works.
  for (uint32_t s = BOUNCE_LARGEST; s >= BOUNCE_SMALLEST; s /= 2) {
    uint32_t block = lowmem_alloc(s, selector);
    if (!block) continue;
    if (lock_region(block, s)) {
      *size = s;
      return block;
    }
    lowmem_free(*selector);
  }
  return 0;
}

// Reads every layer and wave of an opened patch into DRAM: 0, or the result code.
int read_patch(int p, PatchFile& pf, const uint8_t* header, uint32_t bounce, uint32_t bounce_size) {
  // The total wave count comes from the file header and the layer count from the instrument
  // header. One zeroed record block serves all layers, and it goes into layer[0] before anything
  // else, so release_patch can undo any failure that follows. Waves are read one after another
  // behind their layer header, and `at` tracks the file position for the size check.
  PatchRecord* r = patch(p);
  uint32_t total_waves = le16(header + 85);
  int layers = header[PATCH_HEADER + 22];
  if (layers < 1 || layers > MAX_LAYERS || total_waves < 1) return GUS_BAD_PATCH;
  uint32_t records = sound_block_alloc(total_waves * sizeof(WaveRecord));
  // No memory for the records is reported as GUS_NOT_OPEN.
  if (!records) return GUS_NOT_OPEN;
  std::memset(pc::linear(records), 0, total_waves * sizeof(WaveRecord));
  // From here on release_patch gives back what is taken.
  r->layers = uint16_t(layers);
  r->layer[0].records = records;
  long at = long(PATCH_HEADER + INSTRUMENT_HEADER);
  uint32_t used = 0;
  for (int l = 0; l < layers; ++l) {
    uint8_t lh[LAYER_HEADER];
    if (crt::lseek(pf.handle, at, 0) != at || crt::read(pf.handle, lh, LAYER_HEADER) != int(LAYER_HEADER))
      return GUS_BAD_PATCH;
    at += LAYER_HEADER;
    // The layer's wave count must be non-zero and must not run past the total in the file header.
    uint32_t waves = lh[6];
    if (!waves || used + waves > total_waves) return GUS_BAD_PATCH;
    r->layer[l].records = records + used * sizeof(WaveRecord);
    for (uint32_t k = 0; k < waves; ++k) {
      uint8_t wh[WAVE_HEADER];
      if (crt::read(pf.handle, wh, WAVE_HEADER) != int(WAVE_HEADER)) return GUS_BAD_PATCH;
      at += WAVE_HEADER;
      WaveRecord& w = *wave_at(records + (used + k) * sizeof(WaveRecord));
      uint32_t size = le32(wh + 8), loop_start = le32(wh + 12), loop_end = le32(wh + 16);
      uint8_t modes = wh[55];
      bool b16 = modes & W_16BIT;
      // Every field is checked against the data the file holds before it is used.
      if (!size || size > uint32_t(pf.length - at) || loop_start > loop_end || loop_end > size ||
          (b16 && (size < 2 || (size & 1) || (loop_start & 1) || (loop_end & 1))) || !le16(wh + 20) || !le32(wh + 30))
        return GUS_BAD_PATCH;
      w.fractions = wh[7];
      w.rate = le16(wh + 20);
      w.low = le32(wh + 22);
      w.high = le32(wh + 26);
      w.root = le32(wh + 30);
      w.tune = int16_t(le16(wh + 34));
      w.balance = uint8_t(wh[36] & 15);
      std::memcpy(w.env_rate, wh + 37, 6);
      std::memcpy(w.env_offset, wh + 43, 6);
      w.tremolo_sweep = wh[49];
      w.tremolo_rate = wh[50];
      w.tremolo_depth = wh[51];
      w.vibrato_sweep = wh[52];
      w.vibrato_rate = wh[53];
      w.vibrato_depth = wh[54];
      w.scale_frequency = le16(wh + 56);
      w.scale_factor = le16(wh + 58);
      // Without the -16 option 16-bit data are stored as 8 bits. Example: a 1000-byte wave with
      // loop 200..800 is stored as 500 bytes with loop 100..400.
      bool reduce = b16 && !options.keep_16bit;
      uint32_t stored = reduce ? size / 2 : size;
      uint32_t dram = gus_dram_alloc(stored);
      if (!dram) return GUS_DRAM_FULL;
      w.dram = dram;
      // Counted as soon as the wave has DRAM, so a failure below still frees that DRAM through
      // release_patch.
      r->layer[l].waves = uint16_t(k + 1);
      // Unsigned data have their sign bits inverted on the way in, and the 16-bit flag is given
      // only to data kept at 16 bits.
      int flags = (modes & W_UNSIGNED ? GUS_INVERT : 0) | (b16 && !reduce ? GUS_DATA16 : 0);
      uint32_t done = 0;
      while (done < size) {
        // Bounce sizes are powers of two and checked 16-bit sizes are even, so every chunk being
        // reduced holds whole samples.
        uint32_t n = std::min(size - done, bounce_size);
        if (crt::read(pf.handle, pc::linear(bounce), n) != int(n)) return GUS_BAD_PATCH;
        uint32_t put = n;
        if (reduce) {
          // 8 bits from 16: each sample's high byte.
          uint8_t* b = pc::linear(bounce);
          for (uint32_t i = 0; i < n / 2; ++i) b[i] = b[2 * i + 1];
          put = n / 2;
        }
        gus_enter();
        // The download runs inside the critical section, and gus_dma_wait dispatches its
        // completions itself. A download failure or timeout returns its code.
        int d = gus_download(bounce, put, dram + (reduce ? done / 2 : done), flags, 1);
        if (!d) d = gus_dma_wait();
        gus_leave();
        if (d) return d;
        done += n;
      }
      at += long(size);
      // The record takes its stored form only after all the data are in DRAM, and the GF1 register
      // values are computed from that.
      w.size = stored;
      w.loop_start = reduce ? loop_start / 2 : loop_start;
      w.loop_end = reduce ? loop_end / 2 : loop_end;
      w.modes = reduce ? uint8_t(modes & ~W_16BIT) : modes;
      compute_registers(w);
    }
    used += waves;
  }
  return GUS_OK;
}

}  // namespace

// The address of the wave's last sample. A 16-bit sample starts two bytes before the end and is
// translated; an 8-bit wave of 0x100 bytes at 0x1000 ends at 0x10FF.
uint32_t gf1::wave_end_address(const WaveRecord& w) {
  if (w.modes & W_16BIT) return address16(w.dram + w.size - 2);
  return w.dram + w.size - 1;
}

int gus_load_patch(int p) {
  // A loaded patch only loses its WANTED and UNLOADABLE marks, being in use again.
  if (p < 0 || p >= gus_patch_count || !(gus_board.flags & F_OPEN)) return GUS_NOT_OPEN;
  PatchRecord* r = patch(p);
  if (r->flags & GUS_PATCH_LOADED) {
    r->flags = uint16_t(r->flags & ~(GUS_PATCH_WANTED | GUS_PATCH_UNLOADABLE));
    return GUS_OK;
  }
  uint8_t header[PATCH_HEADER + INSTRUMENT_HEADER];
  int result = GUS_OK;
  // At most two attempts. A failed read is released first. On GUS_DRAM_FULL after the first
  // attempt, every patch marked unloadable is freed and the file is read again; any other failure,
  // or a second one, returns its code.
  for (int attempt = 0; attempt < 2; ++attempt) {
    PatchFile pf;
    result = open_patch(r->name, &pf, header);
    if (result) return result;
    uint16_t selector = 0;
    uint32_t bounce_size = 0, bounce = take_bounce(&selector, &bounce_size);
    if (!bounce) {
      crt::close(pf.handle);
      return GUS_NOT_OPEN;
    }
    // The bounce block is unlocked and freed after each attempt, success or not.
    result = read_patch(p, pf, header, bounce, bounce_size);
    // The envelopes read the records at interrupt time.
    if (!result && !lock_region(patch(p)->layer[0].records, patch_wave_total(patch(p)) * sizeof(WaveRecord)))
      result = GUS_NOT_OPEN;
    crt::close(pf.handle);
    unlock_region(bounce, bounce_size);
    lowmem_free(selector);
    if (!result) break;
    release_patch(p);
    // Full: what may go goes, and the patch is read once more.
    if (result != GUS_DRAM_FULL || attempt) return result;
    // This can also free patches other than p; p itself is not loaded here, so it is not freed.
    gus_unload_patches();
  }
  r = patch(p);
  r->flags = uint16_t((r->flags & ~(GUS_PATCH_WANTED | GUS_PATCH_UNLOADABLE)) | GUS_PATCH_LOADED);
  loaded_waves += patch_wave_total(r);
  return GUS_OK;
}

int gus_load_program_patch(int program) {
  // An unmapped program or one outside 0..255 gives GUS_FILE_NOT_FOUND.
  if (program < 0 || program >= GUS_PROGRAMS || gus_patch_map[program] == GUS_NO_PATCH) return GUS_FILE_NOT_FOUND;
  return gus_load_patch(gus_patch_map[program]);
}

void gus_mark_all_unloadable() {
  // gus_load_patch clears the mark of each patch asked for again, so a following
  // gus_unload_patches frees only patches not asked for since.
  for (int p = 0; p < gus_patch_count; ++p) patch(p)->flags = uint16_t(patch(p)->flags | GUS_PATCH_UNLOADABLE);
}

void gus_patch_free(int p) {
  // The patch's voices are stopped before its DRAM is freed, so none keeps playing freed memory.
  if (p < 0 || p >= gus_patch_count) return;
  stop_voices_of_patch(p);
  release_patch(p);
}

void gus_unload_patches() {
  for (int p = 0; p < gus_patch_count; ++p) {
    uint16_t f = patch(p)->flags;
    if ((f & GUS_PATCH_LOADED) && (f & GUS_PATCH_UNLOADABLE)) gus_patch_free(p);
  }
}

namespace {
void free_patch_table() {
  // Patches with any layers are freed, loaded or only partly read. After that the map is emptied
  // along with the table.
  if (!patch_table) return;
  for (int p = 0; p < gus_patch_count; ++p)
    if (patch(p)->layers) gus_patch_free(p);
  sound_block_free(patch_table);
  patch_table = 0;
  gus_patch_count = 0;
  std::memset(gus_patch_map, GUS_NO_PATCH, sizeof gus_patch_map);
}
}  // namespace

// --- downloads -------------------------------------------------------------------------------------

namespace {

// DMA pieces must start on this grain of DRAM; start_piece sends the bytes before the next
// boundary by programmed I/O.
constexpr uint32_t DMA_GRAIN = 32;             // the GF1's DMA starts on 32-byte DRAM boundaries

// Bytes through the DRAM data port, the sign bit inverted as asked.
void pio(uint32_t host, uint32_t n, uint32_t dram, int flags, uint32_t offset) {
  // offset counts bytes from the start of the whole download, so with 16-bit data only the odd
  // (high) bytes get the sign inverted, even across pieces. Example: offset 3 is inverted, offset
  // 2 is not.
  const uint8_t* src = pc::linear(host);
  bool invert = flags & GUS_INVERT, data16 = flags & GUS_DATA16;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b = src[i];
    if (invert && (!data16 || ((offset + i) & 1))) b ^= 0x80;
    gus_poke(dram + i, b);
  }
}

void program_isa_dma(int ch, uint32_t host, uint32_t bytes) {
  // Word channels (4..7) take a word address and a word count; the count register holds units
  // minus one, so 4096 bytes on a word channel give 2047. The channel stays masked while it is
  // programmed, in single mode reading memory toward the board.
  bool word = dma_word_channel(ch);
  int c = ch & 3;
  uint16_t address_port = dma_address_port(ch), count_port = dma_count_port(ch);
  uint32_t address = word ? (host >> 1) & 0xFFFF : host & 0xFFFF;
  uint32_t count = (word ? bytes / 2 : bytes) - 1;
  pc::outp(dma_mask_port(ch), uint8_t(c | DMA_MASK_ON));
  pc::outp(dma_mode_port(ch), uint8_t(DMA_MODE_SINGLE | DMA_MODE_READ | c));
  pc::outp(dma_flip_flop_port(ch), 0);
  pc::outp(address_port, uint8_t(address));
  pc::outp(address_port, uint8_t(address >> 8));
  pc::outp(dma_page_port(ch), uint8_t(host >> 16));
  pc::outp(count_port, uint8_t(count));
  pc::outp(count_port, uint8_t(count >> 8));
  pc::outp(dma_mask_port(ch), uint8_t(c));
}

// The next piece of the transfer: what DMA cannot take goes by programmed
// I/O; a piece for the DMA controller ends at a 64 KB page of host memory.
void start_piece() {
  // Example: DRAM at 0x1005 first sends 27 bytes by programmed I/O to reach 0x1020. Fewer than 32
  // + head bytes left go entirely that way. So does the rest of the transfer when a word channel
  // finds an odd host address, or inverted 16-bit data meet an odd offset, since the board's
  // inversion would hit the wrong bytes.
  int ch = gus_board.play_dma;
  bool word = ch >= 4;
  while (xfer.remaining) {
    uint32_t head = (DMA_GRAIN - (xfer.dram % DMA_GRAIN)) % DMA_GRAIN;
    if (xfer.remaining < DMA_GRAIN + head) head = xfer.remaining;
    if (head) {
      pio(xfer.host, head, xfer.dram, xfer.flags, xfer.offset);
      xfer.host += head, xfer.dram += head, xfer.offset += head, xfer.remaining -= head;
      continue;
    }
    bool parity_lost = (xfer.flags & GUS_INVERT) && (xfer.flags & GUS_DATA16) && (xfer.offset & 1);
    if ((word && (xfer.host & 1)) || parity_lost) {
      pio(xfer.host, xfer.remaining, xfer.dram, xfer.flags, xfer.offset);
      xfer.remaining = 0;
      break;
    }
    // A piece stops at the 64 KB boundary of host memory; on a word channel it is also made even.
    uint32_t piece = std::min(xfer.remaining, 0x10000 - (xfer.host & 0xFFFF));
    if (word) piece &= ~1u;
    if (piece < DMA_GRAIN) {
      pio(xfer.host, piece, xfer.dram, xfer.flags, xfer.offset);
      xfer.host += piece, xfer.dram += piece, xfer.offset += piece, xfer.remaining -= piece;
      continue;
    }
    program_isa_dma(ch, xfer.host, piece);
    // The board's DMA address register takes the DRAM address over 16, translated for word
    // channels.
    set16(R_DMA_ADDRESS, uint16_t((word ? address16(xfer.dram) : xfer.dram) >> 4));
    uint8_t control = D_GO | D_IRQ;
    if (word) control |= D_WORD_CHANNEL;
    if (xfer.flags & GUS_DATA16) control |= D_DATA16;
    if (xfer.flags & GUS_INVERT) control |= D_INVERT;
    // The transfer's counters move past the piece before the start bit is set, so the completion
    // routine continues from the next byte.
    xfer.host += piece, xfer.dram += piece, xfer.offset += piece, xfer.remaining -= piece;
    set8(R_DMA_CONTROL, control);
    return;  // the terminal count's interrupt goes on
  }
  // Reached only when nothing remains, which ends the transfer.
  xfer.busy = 0;
}

// The download's DMA-completion routine: the next piece, until all is done.
int download_dma_done(int playback) {
  // Claims playback completions only while a download runs. The completion that finds nothing left
  // returns 0, so the second DMA slot is offered it as well.
  if (!playback || !xfer.busy) return 0;
  start_piece();
  return xfer.busy ? 1 : 0;
}

int dma_setup() {
  // Both latched channels are checked, the transfer state is cleared and the download routine
  // takes the first free DMA slot.
  if (!dma_latch(gus_board.play_dma) || !dma_latch(gus_board.record_dma)) return GUS_BAD_DMA;
  xfer = Transfer{};
  return gus_install_routine(GUS_DMA_SLOT, download_dma_done);
}

}  // namespace

// The board's DMA and the controller channel are stopped only when a transfer runs; busy and owner
// are cleared either way.
void gf1::dma_abort() {
  uint32_t flags = pc::save_flags_cli();
  if (xfer.busy) {
    set8(R_DMA_CONTROL, 0);
    int ch = gus_board.play_dma;
    pc::outp(dma_mask_port(ch), uint8_t((ch & 3) | DMA_MASK_ON));
  }
  xfer.busy = 0;
  xfer.owner = 0;
  pc::restore_flags(flags);
}

int gus_download(uint32_t host, uint32_t length, uint32_t dram, int flags, int use_dma) {
  // Programmed I/O, done before returning, is used when DMA is not asked for, a transfer is
  // already running, the data reach past ISA_DMA_LIMIT, or the playback channel has no latch.
  // Otherwise the first piece starts and the call returns with the transfer running; gus_dma_wait
  // ends it.
  if (!length) return GUS_OK;
  if (!use_dma || xfer.busy || host + length > ISA_DMA_LIMIT || !dma_latch(gus_board.play_dma)) {
    pio(host, length, dram, flags, 0);
    return GUS_OK;
  }
  xfer.busy = 1;
  xfer.host = host, xfer.remaining = length, xfer.dram = dram, xfer.offset = 0, xfer.flags = flags;
  xfer.owner = 0;
  start_piece();
  return GUS_OK;
}

int gus_dma_wait() {
  // Each poll first checks busy, then with interrupts off runs the dispatcher itself, once for a
  // completion shown at the status port or marked pending and once for each interrupt the handler
  // marked meanwhile. Example: after DMA_WAIT_POLLS polls a transfer still busy is aborted.
  for (int poll = 0; poll < DMA_WAIT_POLLS; ++poll) {
    if (!xfer.busy) return GUS_OK;
    uint32_t flags = pc::save_flags_cli();
    // The waiter holds the critical section: the board's interrupt only marked itself.
    if ((pc::inp(gus_board.irq_status) & S_DMA_TC) || (gus_board.flags & F_DMA_PENDING)) gus_irq_dispatch();
    while (gus_board.flags & F_IRQ_PENDING) {
      gus_board.flags &= uint16_t(~F_IRQ_PENDING);
      gus_irq_dispatch();
    }
    pc::restore_flags(flags);
    port_delay();
  }
  if (!xfer.busy) return GUS_OK;
  dma_abort();
  return GUS_DMA_TIMEOUT;
}

// --- the MIDI side's start and end ----------------------------------------------------------------------

int gus_midi_open(const char* option_text, const char* ultrasnd, const char* ultradir) {
  // Returns 1 at once when already open. Options and ULTRADIR are taken first, because the map and
  // patch loaders read them. The voice count is set before the board opens so gus_reset uses it.
  // Any failure closes the board again and returns 0.
  if (gus_midi_opened) return 1;
  parse_options(option_text);
  std::snprintf(ultradir_text, sizeof ultradir_text, "%s", ultradir ? ultradir : "");
  GusBoardSettings settings;
  if (!gus_parse_ultrasnd(ultrasnd, &settings)) return 0;
  gus_board.voices = MIDI_VOICES_ASKED;
  if (gus_board_open(settings) != GUS_OK) {
    gus_board_close();
    return 0;
  }
  master_volume = options.master;
  uint32_t free_bytes = gus_dram_free_total();
  // The column follows the free DRAM: up to 256 KB gives 0, up to 512 KB 1, up to 768 KB 2, more
  // 3. Example: two empty banks sum to exactly 0x80000 and give column 1.
  gus_column = free_bytes <= 0x40000 ? 0 : free_bytes <= 0x80000 ? 1 : free_bytes <= 0xC0000 ? 2 : 3;
  if (gus_read_patch_map(options.map_name) < 0) {
    gus_board_close();
    return 0;
  }
  channel_defaults();
  gus_midi_opened = 1;
  if (options.use_column)
    for (int p = 0; p < gus_patch_count; ++p)
      if (!(patch(p)->flags & GUS_PATCH_LOADED)) gus_load_patch(p);  // a patch that fails stays silent
  // Line in is turned on only with the l option; the board starts with it as the mix start value
  // leaves it.
  if (options.line_in) gus_line_in(1);
  return 1;
}

void gus_midi_close() {
  // Returns at once when neither the MIDI side nor the board is open. Otherwise streams stop
  // first, then patches and staging are freed, and the board closes before the staging lock goes.
  if (!gus_midi_opened && !(gus_board.flags & F_OPEN)) return;
  gus_stop_all_streams();
  free_patch_table();
  free_staging();
  gus_board_close();
  unlock_staging();
  gus_midi_opened = 0;
}

// Puts every variable of this file, and the voice and stream state, back to its start value
// without any port access or freeing. Hooked vectors, locks and allocated blocks are simply
// forgotten.
void ultrasound_reset() {
  gus_midi_opened = 0;
  gus_board = GusBoard{};
  std::memset(gus_patch_map, GUS_NO_PATCH, sizeof gus_patch_map);
  gus_patch_count = 0;
  gus_column = 0;
  patch_table = 0;
  loaded_waves = 0;
  master_volume = 127;
  options = MidiOptions{};
  ultradir_text[0] = 0;
  for (int i = 0; i < 2; ++i) dma_slot[i] = wave_slot[i] = ramp_slot[i] = timer_slot[i] = nullptr;
  timer_shadow = 0;
  shared_depth = 0;
  irq_line = 0;
  stub_block = 0;
  stub_locked = false;
  tick_nesting = 0;
  select_depth = 0;
  xfer = Transfer{};
  voices_reset();
  streams_reset();
  io_high_shadow = 0xFF;
}

}  // namespace sounddrv
