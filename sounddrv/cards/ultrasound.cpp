// The Gravis UltraSound back end. The board layer (ULTRASND and the ultramid
// options, probe, latches, reset, the interrupt with its handler slots and
// the critical section, DRAM detection and the DRAM heap, ULTRAMID.INI and
// the GF1 patch loader) carries two users: the MIDI side, whose notes walk
// the patches' envelopes on ramp interrupts, and the digital engine's
// effects, each streamed through a voice that loops over a staging block of
// DRAM whose halves are refilled on wave interrupts.
#include "sounddrv/cards/ultrasound.h"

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
#include "sounddrv/dma_ring.h"
#include "sounddrv/output_levels.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/timer_service.h"

namespace sounddrv {

// Set to 1 only at the end of a successful gus_midi_open and back to 0 in gus_midi_close;
// gus_midi_message and the voice updates of gus_master_volume do nothing while it is 0.
uint8_t gus_midi_opened = 0;
// The single board record. set_ports fills its port numbers, and its depth counter and F_ flags
// coordinate the interrupt with the critical section. gus_reset sets its voice count and rate, and
// dram_detect sets its bank mask.
GusBoard gus_board;
// Maps a program to the index of its patch record, GUS_NO_PATCH for none. The drum channel reads
// the upper half at GUS_PROGRAMS / 2 + key, and the other channels read the entry of their
// program.
uint8_t gus_patch_map[GUS_PROGRAMS];
// The number of records in patch_table. Every patch index is range-checked against it before
// patch() is called.
int gus_patch_count = 0;
// The map column that substitutes programs under the -c option. gus_midi_open sets it from the
// free DRAM: 0 up to 256 KB, up to 3 above 768 KB.
int gus_column = 0;

namespace {

// --- the GF1's numbers -------------------------------------------------------------------------

// Voice registers.
constexpr uint8_t R_VOICE_CONTROL = 0x00, R_FREQUENCY = 0x01, R_START_HIGH = 0x02, R_START_LOW = 0x03,
                  R_END_HIGH = 0x04, R_END_LOW = 0x05, R_RAMP_RATE = 0x06, R_RAMP_START = 0x07, R_RAMP_END = 0x08,
                  R_VOLUME = 0x09, R_ADDRESS_HIGH = 0x0A, R_ADDRESS_LOW = 0x0B, R_PAN = 0x0C, R_VOLUME_CONTROL = 0x0D;
// Global registers.
constexpr uint8_t R_ACTIVE_VOICES = 0x0E, R_IRQ_SOURCE = 0x0F, R_DMA_CONTROL = 0x41, R_DMA_ADDRESS = 0x42,
                  R_IO_LOW = 0x43, R_IO_HIGH = 0x44, R_TIMER_CONTROL = 0x45, R_TIMER2_COUNT = 0x47,
                  R_SAMPLING_CONTROL = 0x49, R_RESET = 0x4C;
// ORed into a register number to read that register instead of writing it, as get8 and get16 do.
constexpr uint8_t READ = 0x80;
// Voice and volume control bits.
constexpr uint8_t C_STOPPED = 0x01, C_STOP = 0x02, C_DATA16 = 0x04, C_ROLL_OVER = 0x04, C_LOOP = 0x08,
                  C_BIDIRECTIONAL = 0x10, C_IRQ = 0x20, C_BACKWARD = 0x40;
// Written to a voice or volume control register, these bits stop the address or the ramp; read
// back, either bit set means the voice or ramp has stopped.
constexpr uint8_t C_HALT = C_STOPPED | C_STOP;
// IRQ status bits.
constexpr uint8_t S_MIDI = 0x03, S_TIMER1 = 0x04, S_TIMER2 = 0x08, S_VOICES = 0x60, S_DMA_TC = 0x80;
// DMA control bits.
constexpr uint8_t D_GO = 0x01, D_WORD_CHANNEL = 0x04, D_IRQ = 0x20, D_DATA16 = 0x40, D_INVERT = 0x80, D_TC = 0x40;
// Board state flags.
constexpr uint16_t F_OPEN = 1, F_IRQ_PENDING = 2, F_DMA_PENDING = 4;
// Mix control.
constexpr uint8_t M_LINE_IN_OFF = 1, M_LINE_OUT_OFF = 2, M_MICROPHONE = 4, M_LATCHES = 8, M_IRQ_LATCH = 0x40;
// Both line bits are "off" bits: a board opens with line in and line out muted, and gus_board_open
// clears M_LINE_OUT_OFF only after every step has succeeded.
constexpr uint8_t MIX_START = M_LINE_IN_OFF | M_LINE_OUT_OFF;

// The GF1's voice count. Every per-voice array here has this size, even when fewer voices are
// active.
constexpr int VOICES = 32;
// gus_reset clamps the active voice count to 14..24, while gus_rate_for_voices accepts 14..32.
// MIDI asks for 28, which gus_reset turns into 24.
constexpr int MIN_VOICES = 14, MAX_RUN_VOICES = 24, MIDI_VOICES_ASKED = 28;
// The output rate for each active voice count, indexed by voices - 14: 14 voices gives 44100 and
// 24 gives 25725.
constexpr int RATES[19] = {44100, 41160, 38587, 36317, 34300, 32494, 30870, 29400, 28063, 26843,
                           25725, 24696, 23746, 22866, 22050, 21289, 20580, 19916, 19293};
// The number of reads of the DRAM data port that port_delay spends to give the chip time between
// writes.
constexpr int PORT_DELAY_READS = 10;
// The bound on gus_dma_wait's polls before it aborts the transfer and reports GUS_DMA_TIMEOUT.
constexpr int DMA_WAIT_POLLS = 120000;
// The final wait for every ramp to stop at board close (the chip ramps from
// full volume to silence in well under this many polls).
constexpr int RAMP_STOP_POLLS = 20000;
constexpr int DISPATCH_ROUNDS = 256;  // a chip that keeps reporting cannot hold the interrupt for ever
// The ramp bounds, in the high byte of the volume register. VOLUME_FLOOR is the silence that ramps
// end on, and the tremolo bounds are kept below 252.
constexpr uint8_t VOLUME_FLOOR = 5, VOLUME_TOP = 0xFB;
// The 16-bit current-volume form of VOLUME_FLOOR: its high byte is 5, so a voice set to it matches
// the floor its ramps start from.
constexpr uint16_t CURRENT_VOLUME_FLOOR = 0x0500;

// An IRQ line the board can be latched to: the code written to the latch, and the protected-mode
// vector that line arrives on.
struct Latch {
  uint8_t irq;
  uint8_t code;
  uint8_t vector;
};
// Only these lines are accepted. irq_latch returns null for any other line, and gus_set_interface
// then refuses the settings.
constexpr Latch IRQ_LATCHES[] = {{2, 1, 0x71}, {3, 3, 0x0B}, {5, 2, 0x0D}, {7, 4, 0x0F},
                                 {11, 5, 0x73}, {12, 6, 0x74}, {15, 7, 0x77}};
// A DMA channel the board can use: the latch code, and the ISA page register that program_isa_dma
// writes bits 16-23 of the host address to.
struct DmaLatch {
  uint8_t channel, code, page_port;
};
constexpr DmaLatch DMA_LATCHES[] = {{1, 1, 0x83}, {3, 2, 0x82}, {5, 3, 0x8B}, {6, 4, 0x89}, {7, 5, 0x8A}};

// A linear search of the table. A null result is the only signal that a line is unsupported, and
// program_latches relies on gus_set_interface having checked this before.
const Latch* irq_latch(int irq) {
  for (const Latch& l : IRQ_LATCHES)
    if (l.irq == irq) return &l;
  return nullptr;
}
// The same search for DMA channels; a null result makes dma_setup return GUS_BAD_DMA and
// gus_download fall back to programmed I/O.
const DmaLatch* dma_latch(int channel) {
  for (const DmaLatch& l : DMA_LATCHES)
    if (l.channel == channel) return &l;
  return nullptr;
}

// --- handler slots, the critical section, the interrupt ------------------------------------------

// Two routines for DMA completion, two for wave ends, two for ramp ends, one per timer.
GusRoutine dma_slot[2], wave_slot[2], ramp_slot[2], timer_slot[2];
// Register 45h cannot be read back here, so every write goes through this shadow. The dispatcher
// clears a timer's bit and then writes the shadow again, and lfo_start and lfo_stop change only
// bit S_TIMER2.
uint8_t timer_shadow = 0;  // register 45h
// Raised together with gus_board.depth in gus_enter and in the dispatcher, and lowered in
// gus_leave, so the timer code can see that the board is busy.
uint16_t shared_depth = 0;  // the second depth counter, shared with the timer code
// The PIC line actually used: gus_irq_install turns IRQ 2 into 9. A value of 8 or more selects the
// slave controller for the end of interrupt and the mask.
int irq_line = 0;
// The vectors found at install, put back by gus_irq_remove: the board's own vector, and INT 1Fh
// for lines on the slave controller.
pc::FarPtr saved_irq_vector, saved_int1f;
pc::RealPtr saved_real_vector;
uint16_t stub_selector = 0;
// The linear address of the low-memory INT 1Fh stub, 0 when there is none. Its segment is
// stub_block >> 4, so it is aligned to a paragraph.
uint32_t stub_block = 0;
bool stub_locked = false;
uint8_t saved_mask_bit = 0;

// The private stacks: the interrupt body's and the tick service's, 1 KB each.
struct GusStacks {
  // Two stacks of 1 KB each in one block, so that gus_open_staging can lock them with a single
  // call.
  uint8_t bytes[2048];
};
// Locked by gus_open_staging as its fourth region and unlocked by unlock_staging.
pc::Static<GusStacks> gus_stacks;
// Counts the entries into tick_service, so only the outermost one runs gus_effect_service.
int tick_nesting = 0;

}  // namespace

// Clamps first, so the index stays in the table. For example, 20 voices gives RATES[6] = 30870, 10
// voices is treated as 14 (44100), and 40 voices as 32 (19293).
int gus_rate_for_voices(int voices) { return RATES[std::clamp(voices, MIN_VOICES, VOICES) - MIN_VOICES]; }

namespace {

// --- register access ---------------------------------------------------------------------------

void port_delay() {
  // The values read are discarded; only the time the ISA reads take matters.
  for (int i = 0; i < PORT_DELAY_READS; ++i) pc::inp(gus_board.dram_data);
}
// Every later voice-register access goes to this voice until the next select. Routines that touch
// several voices select again before each one.
void select_voice(int v) { pc::outp(gus_board.voice_select, uint8_t(v)); }
// Register number to the select port, then the byte to the high data port. An interrupt between
// the two would redirect the byte, which save_selects and restore_selects guard against.
void set8(uint8_t reg, uint8_t v) {
  pc::outp(gus_board.reg_select, reg);
  pc::outp(gus_board.data_high, v);
}
// The word form goes to the low data port as one 16-bit write.
void set16(uint8_t reg, uint16_t v) {
  pc::outp(gus_board.reg_select, reg);
  pc::outpw(gus_board.data_low, v);
}
// Reads use the same select port with READ added; the value comes from the high data port.
uint8_t get8(uint8_t reg) {
  pc::outp(gus_board.reg_select, uint8_t(reg | READ));
  return pc::inp(gus_board.data_high);
}
uint16_t get16(uint8_t reg) {
  pc::outp(gus_board.reg_select, uint8_t(reg | READ));
  return pc::inpw(gus_board.data_low);
}
// Voice and volume control take effect only when written twice.
void set8_twice(uint8_t reg, uint8_t v) {
  // The delay after each write gives the chip time for the second write to take.
  set8(reg, v);
  port_delay();
  set8(reg, v);
  port_delay();
}
// An address as the GF1's register pair: bits 19-7 high, 6-0 and the fraction low.
void set_address(uint8_t high_reg, uint32_t address, uint16_t fraction = 0) {
  // Bits 19-7 go to the high register and bits 6-0 to the top of the low register, above the 9-bit
  // fraction. For example, 0x12345 gives high 0x246 and low 0x8A00.
  set16(high_reg, uint16_t((address >> 7) & 0x1FFF));
  set16(uint8_t(high_reg + 1), uint16_t(((address & 0x7F) << 9) | fraction));
}
// A 16-bit sample's address in the form a 16-bit voice or channel uses.
uint32_t address16(uint32_t address) { return (address & 0xC0000) | ((address & 0x3FFFF) >> 1); }

// Turns off DMA, the timers and sampling, then reads each status source to drop whatever it had
// latched. The 32 reads of the IRQ source drain one pending entry per voice. gus_reset runs this
// around each change of the active voice count.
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
  // The voice and register numbers read back from the select ports when an entry began.
  uint8_t voice, reg;
};
// Nesting deeper than this is still counted but no longer saved, so a restore past the bottom of
// the array leaves the selects as they are.
constexpr int SELECT_DEPTH = 16;
Selects select_stack[SELECT_DEPTH];
int select_depth = 0;

// select_depth rises even when nothing is saved, because the board ports are unknown or the stack
// is full. This keeps every restore_selects paired with its save.
void save_selects() {
  if (select_depth < SELECT_DEPTH && gus_board.voice_select)
    select_stack[select_depth] = {pc::inp(gus_board.voice_select), pc::inp(gus_board.reg_select)};
  ++select_depth;
}
// Pops in the reverse order of save_selects. An unmatched restore, with the depth at 0, does
// nothing.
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
  // A routine claims an event by returning nonzero. Order matters: dma_setup installs the download
  // routine before streams_init installs the stream's, and streams_init installs stream_wave_done
  // before midi_voices_init installs midi_wave_done.
  if (slots[0] && slots[0](value)) return 1;
  return slots[1] ? slots[1](value) : 0;
}

// Runs inside the board's own critical section with interrupts enabled. A second GF1 interrupt in
// the meantime therefore only sets F_IRQ_PENDING, because the depth is nonzero, and is handled by
// the outer loop. Each round reads the status afresh until it is clear.
void gus_irq_dispatch() {
  ++gus_board.depth;
  ++shared_depth;
  pc::sti();
  // With the GF1 and MIDI on one line, the MIDI status bits also keep the loop going. Otherwise
  // they are masked out, because the MIDI line is not handled here.
  bool both_on_one_line = gus_board.gf1_irq == gus_board.midi_irq;
  for (int round = 0; round < DISPATCH_ROUNDS; ++round) {
    uint8_t status = pc::inp(gus_board.irq_status);
    if (!both_on_one_line) status &= uint8_t(~S_MIDI);
    // F_DMA_PENDING keeps the loop going even when the status port shows nothing.
    if (!status && !(gus_board.flags & F_DMA_PENDING)) break;
    // Reading DMA control reports the terminal count and acknowledges it. Playback completions are
    // offered with 1; a terminal count from sampling control is offered with 0 to the same slots.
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
      // A timer routine that returns nonzero is removed from its slot, so it runs once. The LFO
      // routine returns 0 and stays.
      if (timer_slot[t] && timer_slot[t](t + 1)) timer_slot[t] = nullptr;
    }
    if (status & S_VOICES) {
      // A voice's bit is set once its event has been claimed, and the next report of the same
      // event from that voice in this interrupt is then skipped and clears the bit. A voice that
      // reports three times is offered its event twice.
      uint32_t wave_mark = 0, ramp_mark = 0;
      for (int n = 0; n < 64; ++n) {
        // The select and the read of the source register must not be split by another interrupt
        // that selects a different register.
        pc::cli();
        uint8_t source = get8(R_IRQ_SOURCE);
        pc::sti();
        // With both bits 7 and 6 set, no voice has anything pending; at most 64 entries are read
        // in one round.
        if ((source & 0xC0) == 0xC0) break;
        // Bits 4-0 name the voice. Bit 7 clear means a wave event and bit 6 clear means a ramp
        // event, and a single entry can carry both.
        int v = source & 31;
        uint32_t bit = 1u << v;
        if (!(source & 0x80)) {
          if (wave_mark & bit) wave_mark &= ~bit;
          else if (offer(wave_slot, v)) wave_mark |= bit;
        }
        if (!(source & 0x40)) {
          if (ramp_mark & bit) ramp_mark &= ~bit;
          else if (offer(ramp_slot, v)) ramp_mark |= bit;
        }
      }
    }
  }
  // Returns with interrupts disabled, so that the caller's depth checks and decrements follow
  // without another interrupt in between.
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
  // Saved before any register access, so that code interrupted between a select and its data write
  // finds its selects unchanged.
  save_selects();
  ++gus_board.depth;
  // Repeats while the body left a pending mark, which is set by an interrupt that arrived while
  // the body had interrupts enabled.
  do {
    gus_board.flags &= uint16_t(~F_IRQ_PENDING);
    gus_irq_body();
  } while (gus_board.flags & F_IRQ_PENDING);
  --gus_board.depth;
  restore_selects();
}

// A far pointer to the handler as pc::register_handler sets it up. gus_irq_install uses it for
// both the board's vector and INT 1Fh.
pc::FarPtr irq_entry() { return pc::register_handler(gus_irq_handler, "gus_irq_handler"); }

// The protected-mode vector of a supported line, 0 for any other. For example, IRQ 5 gives 0x0D
// and IRQ 2 gives 0x71.
int vector_of(int irq) {
  const Latch* l = irq_latch(irq);
  return l ? l->vector : 0;
}

// The real-mode stub: INT 1Fh; IRET.
constexpr uint8_t INT1F_STUB[3] = {0xCD, 0x1F, 0xCF};

// Done with interrupts disabled. It replaces the board's vector, and for lines on the slave
// controller it also points the real-mode vector at a stub in low memory that executes INT 1Fh,
// whose vector is the same handler. It finally unmasks the line, and always returns GUS_OK.
int gus_irq_install() {
  uint32_t flags = pc::save_flags_cli();
  // IRQ 2 arrives on an AT as IRQ 9, at the slave controller's vector.
  irq_line = gus_board.gf1_irq == 2 ? 9 : gus_board.gf1_irq;
  // Looked up with gus_board.gf1_irq, not irq_line, so IRQ 2 takes the latch table's 0x71.
  gus_board.irq_vector = uint8_t(vector_of(gus_board.gf1_irq));
  saved_irq_vector = crt::_dos_getvect(gus_board.irq_vector);
  crt::_dos_setvect(gus_board.irq_vector, irq_entry());
  if (irq_line >= 8) {
    // If no low memory is available, there is no real-mode stub, but INT 1Fh is still hooked
    // below.
    stub_block = lowmem_alloc(16, &stub_selector);
    if (stub_block) {
      std::memcpy(pc::linear(stub_block), INT1F_STUB, sizeof INT1F_STUB);
      stub_locked = lock_region(stub_block, sizeof INT1F_STUB);
      saved_real_vector = real_mode_vector(gus_board.irq_vector);
      // The stub is at offset 0 of the paragraph that stub_block starts.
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

// An irq_vector of 0 means nothing is installed, so a second call returns at once. It masks the
// line first, then restores the vectors and frees the stub, and the locked stub is unlocked before
// its memory goes.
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

// Opens the critical section that every foreground routine touching the chip uses. From here on
// the board's interrupt only marks itself pending. Every call must be paired with gus_leave, which
// undoes the depth and the saved selects.
void gus_enter() {
  uint32_t flags = pc::save_flags_cli();
  save_selects();
  ++gus_board.depth;
  ++shared_depth;
  pc::restore_flags(flags);
}

// When the outermost leave brings the depth to 0, the deferred interrupt bodies run first, with
// the depth raised again so that a new interrupt defers too. Only then are the selects restored,
// so the caller's selects come back last.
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

// A null routine clears every slot of its kind. Otherwise the routine takes the first empty slot,
// and GUS_SLOT_TAKEN is returned when all are full. The DMA, wave and ramp kinds have two slots,
// each timer one, and an unknown kind returns GUS_BAD_TIMER.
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
  // Reads a hex base and then four comma-led decimal fields, and returns 0 for a missing comma or
  // any zero or out-of-range value. For example, "220,1,1,7,7" gives base 0x220, and the four
  // numbers fill the settings' next four fields in order. A decimal field stops taking digits at
  // 10000, so longer ones fail at the next comma check.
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
    for (; *p >= '0' && *p <= '9' && v < 10000; ++p) v = v * 10 + uint32_t(*p - '0');
  }
  if (!base || !n[0] || !n[1] || !n[2] || !n[3] || base > 0xFFFF || n[0] > 255 || n[1] > 255 || n[2] > 255 ||
      n[3] > 255)
    return 0;
  *out = GusBoardSettings{uint16_t(base), uint8_t(n[0]), uint8_t(n[1]), uint8_t(n[2]), uint8_t(n[3])};
  return 1;
}

// Writes two patterns to base + 8 and expects each back at base + 0xA. A missing board or a wrong
// base fails the first, 0xAA, or the second, 0x55.
int gus_probe(uint16_t port) {
  pc::outp(uint16_t(port + 8), 0xAA);
  if (pc::inp(uint16_t(port + 0xA)) != 0xAA) return 0;
  pc::outp(uint16_t(port + 8), 0x55);
  return pc::inp(uint16_t(port + 0xA)) == 0x55;
}

namespace {
// Fixed offsets from the base. For a base of 0x240, voice select is 0x342, register select 0x343,
// the data ports 0x344 and 0x345, and the DRAM data port 0x347.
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
// Only bases 0x210 to 0x260 on a 16-byte step are tried: 0x210, 0x220 and so on up to 0x260.
bool usable_base(uint16_t base) { return base >= 0x210 && base <= 0x260 && !(base & 0xF); }

// The latch code pair: both lines (or channels) in one code with bit 6 when they are the same.
uint8_t pair_code(uint8_t first, uint8_t second, bool same) {
  // With the same line or channel for both, one code plus bit 6 is sent; otherwise the second code
  // goes in bits 5-3. For example, codes 2 and 4 give 0x22, and code 2 with both the same gives
  // 0x42.
  return same ? uint8_t(first | 0x40) : uint8_t(first | (second << 3));
}

int dram_detect();
void dram_heap_init();
int dma_setup();
int streams_init();
int midi_voices_init();
void alloc_table_clear();
void timer_state_clear();
}  // namespace

// Pulses reset with all 32 voices active, so that every voice can be halted and parked at the
// floor volume. Only then is the active count set to the clamped number. For example, the 28 MIDI
// asks for becomes 24, and gus_rate_for_voices then gives 25725 Hz.
void gus_reset(int voices) {
  voices = std::clamp(voices, MIN_VOICES, MAX_RUN_VOICES);
  uint32_t flags = pc::save_flags_cli();
  set8(R_RESET, 0);
  port_delay();
  port_delay();
  set8(R_RESET, 1);
  port_delay();
  port_delay();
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
  // The count is written as voices - 1 with the top two bits set, the same form as the 31 | 0xC0
  // above.
  set8(R_ACTIVE_VOICES, uint8_t((voices - 1) | 0xC0));
  clear_pending();
  set8(R_RESET, 7);  // run, DAC on, interrupts on
  port_delay();
  port_delay();
  gus_board.voices = voices;
  gus_board.rate = gus_rate_for_voices(voices);
  pc::restore_flags(flags);
}

namespace {
// The handler slots are emptied before the lines are checked, so a refused interface leaves no
// routine from an earlier open. The IRQ is installed before gus_reset, whose final write enables
// the chip's interrupts.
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
  // A board opened for the first time uses 24 voices; otherwise it keeps the count it had.
  gus_reset(gus_board.voices ? gus_board.voices : MAX_RUN_VOICES);
  return GUS_OK;
}

// Relies on gus_set_interface having validated all four lines and channels, since the latch
// lookups are used without a null check. With M_IRQ_LATCH set in the mix byte, the port at base +
// 0xB takes the IRQ code; without it, it takes the DMA code. The pair is written twice, and
// M_LATCHES stays set in the shadow afterwards.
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

// A second open only counts. A first open goes in a fixed order: probe, interface (vectors and
// reset), latches, F_OPEN, the voice table, the DMA routine, DRAM, heap, timers, stream routines,
// MIDI routines, and finally line out. A failure returns at once with the earlier steps still in
// place, which the caller undoes with gus_board_close.
int gus_board_open(const GusBoardSettings& s) {
  GusBoard& b = gus_board;
  if (b.flags & F_OPEN) {
    ++b.open_count;
    return GUS_OK;
  }
  // Clearing every flag drops any F_IRQ_PENDING or F_DMA_PENDING left over from an earlier
  // session.
  b.flags = 0;
  if (!usable_base(s.base)) return GUS_NO_BOARD;
  uint32_t flags = pc::save_flags_cli();
  int found = gus_probe(s.base);
  pc::restore_flags(flags);
  if (!found) return GUS_NO_BOARD;
  b.mix_shadow = MIX_START;
  if (int r = gus_set_interface(s)) return r;
  program_latches();
  // Set before DMA setup and the DRAM work, because gus_load_patch and the streams check F_OPEN,
  // and a later failure still needs gus_board_close to run its full teardown.
  b.flags |= F_OPEN;
  alloc_table_clear();
  if (int r = dma_setup()) return r;
  // GUS_DRAM_FULL here means no bank answered the detection.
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

// The line bits are "off" bits, so turning line in on clears M_LINE_IN_OFF. The same holds for
// line out below, while the microphone bit is set to turn it on.
void gus_line_in(int on) {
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
  // Runs inside the critical section, so no ramp or wave routine reacts to these changes. Voices
  // above the floor get a backward ramp to 5 at rate 1, and only the second pass stops the
  // addresses.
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
    // Bounded by RAMP_STOP_POLLS, so a board that stops answering cannot hold the close. Each poll
    // is one port_delay.
    for (int n = 0; n < RAMP_STOP_POLLS && !(get8(R_VOLUME_CONTROL) & C_HALT); ++n) port_delay();
    set8_twice(R_VOICE_CONTROL, C_HALT);
  }
  gus_leave();
}
}  // namespace

// The patch table is freed before the open check, so it also goes when the board was never opened.
// Only the last close stops the voices, clears pending sources with interrupts disabled, and
// removes the IRQ.
int gus_board_close() {
  GusBoard& b = gus_board;
  free_patch_table();
  if (!(b.flags & F_OPEN)) return GUS_NOT_OPEN;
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
// Four banks of 256 KB make the GF1's 1 MB address range. No heap block crosses a bank, because
// each bank's heap is its own list.
constexpr uint32_t BANK_BYTES = 0x40000;
constexpr int BANKS = 4;
// The "none" value in a header's next and prev fields.
constexpr uint32_t NO_BLOCK = 0xFFFFFFFFu;
constexpr uint32_t HEADER_BYTES = 32;  // the block's data follow its header at +32
// A free remainder this small is left inside the allocated block rather than split off. A split
// block always needs at least 64 bytes, a header and one grain of data.
constexpr uint32_t SPLIT_SLACK = 63;
// Register 44h holds DRAM address bits 16-19; dram_address skips rewriting it while they stay the
// same, and 0xFF forces the next write.
uint8_t io_high_shadow = 0xFF;  // register 44h as last written, 0xFF unknown

// Low 16 bits to register 43h, bits 16-19 to 44h only on change. Callers must hold interrupts
// disabled, as gus_peek and gus_poke do, or another access could change register 44h without the
// shadow knowing.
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
  // Offsets 0, 4 and 8 in DRAM, each little-endian; flags sits at 12-13. HEADER_BYTES reserves 32
  // bytes per header.
  uint32_t size, next, prev;
  // Bit 0 set means the block is in use; every other bit is written as 0.
  uint16_t flags;
};
// Four byte reads assembled little-endian: the byte at a + 3 ends up highest.
uint32_t peek32(uint32_t a) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | gus_peek(a + uint32_t(i));
  return v;
}
// The least significant byte goes to the lowest address, the layout peek32 reads.
void poke32(uint32_t a, uint32_t v) {
  for (int i = 0; i < 4; ++i) gus_poke(a + uint32_t(i), uint8_t(v >> (8 * i)));
}
// Reads only the 14 bytes write_header writes. Offset 14, the spare byte, is written as 0 and
// never read.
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
  // Any value read from DRAM is checked with this before it is followed, so a damaged link ends a
  // walk instead of reaching memory outside the present banks.
  int bank = int(block / BANK_BYTES);
  return block != NO_BLOCK && bank < BANKS && (gus_board.banks & (1 << bank)) && !(block % 32);
}

// For each bank, writes four patterns at its first byte and writes a different value 32 bytes away
// between each write and its readback, so a floating bus cannot echo the pattern. A bank above 0
// that passes is then tested for mirroring: the lower banks' first bytes get 0xAA, and if that
// shows up here, this bank is absent. The bank's two test bytes are restored. For example, a 512
// KB board ends with banks = 0x03.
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

// Each present bank becomes one free 256 KB block with no neighbours, so lists never link across
// banks.
void dram_heap_init() {
  for (int bank = 0; bank < BANKS; ++bank)
    if (gus_board.banks & (1 << bank)) write_header(uint32_t(bank) * BANK_BYTES, {BANK_BYTES, NO_BLOCK, NO_BLOCK, 0});
  gus_poke(30, 0);
  gus_poke(31, 0);
}
}  // namespace

// The address and its byte together, so that no interrupt's DRAM access comes between.
uint8_t gus_peek(uint32_t address) {
  // Interrupts stay disabled from the address write to the data read, so an interrupt routine's
  // DRAM access cannot move the address in between.
  uint32_t flags = pc::save_flags_cli();
  dram_address(address);
  uint8_t v = pc::inp(gus_board.dram_data);
  pc::restore_flags(flags);
  return v;
}

// The same pairing as gus_peek, for the write.
void gus_poke(uint32_t address, uint8_t value) {
  uint32_t flags = pc::save_flags_cli();
  dram_address(address);
  pc::outp(gus_board.dram_data, value);
  pc::restore_flags(flags);
}

// First fit, bank by bank. need is the size rounded up to 32 plus a 32-byte header; for example,
// 100 bytes needs 160. In a fresh bank the 262144-byte block is split into 160 used and 261984
// free, and the result is the bank base + 32. The result is never 0 on success, so 0 means
// failure, as it also does when no banks are present or the size is over a bank.
uint32_t gus_dram_alloc(uint32_t bytes) {
  if (!gus_board.banks || bytes > BANK_BYTES) return 0;
  uint32_t need = ((bytes + 31) & ~31u) + HEADER_BYTES;
  uint32_t result = 0;
  gus_enter();
  for (int bank = 0; bank < BANKS && !result; ++bank) {
    if (!(gus_board.banks & (1 << bank))) continue;
    uint32_t block = uint32_t(bank) * BANK_BYTES;
    // Each walk is bounded by the most 32-byte blocks a bank can hold, so a corrupt list that
    // loops still ends.
    for (int walked = 0; plausible_block(block) && walked < int(BANK_BYTES / 32) && !result; ++walked) {
      BlockHeader h = read_header(block);
      if (!(h.flags & 1) && h.size >= need) {
        if (h.size - need > SPLIT_SLACK) {
          // The rest becomes a free block behind this one.
          uint32_t rest = block + need;
          write_header(rest, {h.size - need, h.next, block, 0});
          // The old next block's prev must now name the split-off rest, or a later free could not
          // merge backwards correctly.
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

// Ignores addresses below the first possible data address, headers that fail plausible_block, and
// blocks already free. Freeing first merges a free next block into this one and then merges this
// one into a free previous block. In that second case the freed block's own header is left as it
// was, since the previous block's size now covers it.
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

// Sums the size fields of free blocks, headers included, so the total slightly exceeds what
// gus_dram_alloc could return. With a fresh 512 KB board it is 524288, which gus_midi_open maps to
// column 1.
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

#pragma pack(push, 1)
// One layer of a patch: how many wave records it has, and where the first of them lies inside the
// patch's shared records block.
struct PatchLayer {
  pc::U16 waves;
  pc::U32 records;  // linear address of the layer's first wave record
};
// Packed to 37 bytes so that patch(p) can find record p by multiplication in the sound block.
struct PatchRecord {
  // GUS_PATCH_LOADED, GUS_PATCH_WANTED and GUS_PATCH_UNLOADABLE are kept here.
  pc::U16 flags;
  // Up to eight name characters from the map plus a terminating zero; open_patch appends ".pat".
  char name[9];
  // Read from the patch file; release_patch sets it to 0, which free_patch_table uses to skip
  // patches with nothing to free.
  pc::U16 layers;
  PatchLayer layer[4];
};
// What the library keeps of a wave header, and the GF1 register values from it.
struct WaveRecord {
  // Sizes and loop points in bytes of the data as stored in DRAM, so they are halved when 16-bit
  // data are reduced to 8 bits.
  pc::U32 size, loop_start, loop_end;
  pc::U16 rate;
  // low and high bound the frequencies, in thousandths of a hertz like key_frequency, that
  // choose_wave accepts for this wave; root is the frequency the wave sounds at its own rate.
  pc::U32 low, high, root;
  pc::I16 tune;
  uint8_t balance;
  // Six envelope points: rate and target level for each. Point 2 is the sustain level used by
  // tremolo and held notes.
  uint8_t env_rate[6], env_offset[6];
  uint8_t tremolo_sweep, tremolo_rate, tremolo_depth;
  uint8_t vibrato_sweep, vibrato_rate, vibrato_depth;
  uint8_t modes;
  // Used by key_frequency. A scale_factor of 1024 means one semitone per key.
  pc::U16 scale_frequency, scale_factor;
  // Low nibble: the loop start's fraction, high nibble: the loop end's, each shifted into bits 8-5
  // of the low register.
  uint8_t fractions;
  // The wave's data address from gus_dram_alloc, 0 until allocated. release_patch frees only
  // nonzero ones.
  pc::U32 dram;
  // Register-ready forms of the start and loop addresses, filled by compute_registers after the
  // download.
  pc::U16 start_high, start_low, loop_start_high, loop_start_low, loop_end_high, loop_end_low;
  // The divisor start_layer_voice uses to turn a key frequency into a frequency step at the
  // board's rate.
  pc::U16 base_step;
  pc::U16 voice_modes;  // the voice control bits the modes give
};
#pragma pack(pop)
// The records are stored back to back in DOS memory, so these sizes fix the strides used with
// wave_at and patch.
static_assert(sizeof(PatchRecord) == 37);
static_assert(sizeof(WaveRecord) == 73);
// Layers beyond this are never read; read_patch refuses patches with more.
constexpr int MAX_LAYERS = 4;

// Wave modes of the patch format.
constexpr uint8_t W_16BIT = 0x01, W_UNSIGNED = 0x02, W_LOOP = 0x04, W_BIDIRECTIONAL = 0x08, W_BACKWARD = 0x10,
                  W_SUSTAIN = 0x20, W_ENVELOPE = 0x40, W_CLAMPED = 0x80;

// The switches parse_options reads, reset to these values on every parse.
struct MidiOptions {
  uint8_t keep_16bit = 0, use_column = 0, line_in = 0;
  // The -m value, 1..127. gus_midi_open copies it into master_volume.
  int master = 127;
  // The -d directory, tried before the current directory for patches and after it for the map.
  char directory[80] = "";
  char map_name[13] = "ULTRAMID.INI";
} options;
// The ULTRADIR value; "midi\\" under it is the last place searched for patches and the map.
char ultradir_text[80] = "";

// Linear address of gus_patch_count consecutive PatchRecords in a sound block, 0 with no map read.
uint32_t patch_table = 0;  // linear address of the records
// The running total of wave records in loaded patches; gus_load_patch adds and release_patch
// subtracts.
uint32_t loaded_waves = 0;
// The master level, 1..127, that note_volume scales every note by.
int master_volume = 127;

// No bounds check: every caller checks p against gus_patch_count first.
PatchRecord* patch(int p) { return pc::at<PatchRecord>(patch_table + uint32_t(p) * sizeof(PatchRecord)); }
// A pointer to the wave record at a linear address; records are addressed that way throughout,
// including by mv[].wave.
WaveRecord* wave_at(uint32_t address) { return pc::at<WaveRecord>(address); }

// Switches begin with '-' or '/', and anything else is skipped. For example, "-m100 -c -dC:\GUS"
// gives master 100, column substitution on, and directory "C:\GUS". The -m digits are capped at
// 1000 while parsed and then clamped to 1..127. -d and -n copy up to 79 and 12 characters,
// stopping at a dash, a slash or a space.
void parse_options(const char* text) {
  options = MidiOptions{};
  for (const char* p = text ? text : ""; *p;) {
    if (*p != '-' && *p != '/') {
      ++p;
      continue;
    }
    ++p;
    char letter = char(std::tolower(uint8_t(*p)));
    // Tested before the letter, so "-16" sets keep_16bit rather than falling to the unknown-letter
    // skip.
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
  // A separator is added only when the directory is nonempty and does not already end in '\\', '/'
  // or ':'. For example, "C:\GUS", "midi\\" and "piano.pat" give "C:\GUS\midi\piano.pat". The
  // output is cut at size - 1 characters and always terminated.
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

// The name is tried as given first, then under -d, then under ULTRADIR\midi. The first file that
// opens is returned, and the caller closes it.
crt::FILE* open_map_file(const char* name) {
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
  // The first of the five numbers on a map line.
  int program;
  // The programs that stand in for it in each of the four columns; gus_column picks one when -c is
  // set.
  int column[4];
  // Up to eight characters of patch name plus a terminator.
  char name[9];
};
// A line reads "program, c0, c1, c2, c3, name", each number followed by a comma. Comment lines
// ('#') and blank lines are refused, as is any number of GUS_PROGRAMS or more. For example, "0, 0,
// 0, 0, 0, piano" gives program 0, every column 0, name "piano". The name keeps at most eight
// characters, trailing blanks removed.
bool parse_map_line(const char* line, MapLine* out) {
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

// Two passes over the file. The first counts lines that will own a record: every valid line, or
// with -c only those whose column at gus_column names their own program. Both passes apply the
// same test, so the counted lines are the ones that get records. Returns the count, -1 when there
// is no file or no such line, and -2 when no memory is free.
int gus_read_patch_map(const char* name) {
  crt::FILE* f = open_map_file(name);
  if (!f) return -1;
  bool substitute = options.use_column;
  char line[128];
  MapLine m;
  int count = 0;
  // A record's number fits the map's byte, below its "none".
  while (crt::fgets(line, sizeof line, f) && count < GUS_NO_PATCH)
    if (parse_map_line(line, &m) && (!substitute || m.column[gus_column] == m.program)) ++count;
  if (!count) {
    crt::fclose(f);
    return -1;
  }
  // An existing table is resized rather than freed, then zeroed below, so every record starts with
  // no flags, no layers and no name.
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
  // own: the record index of a program that maps to itself. target: the program each program's
  // line points to, -1 for programs with no line.
  int own[GUS_PROGRAMS], target[GUS_PROGRAMS];
  std::fill(std::begin(own), std::end(own), -1);
  std::fill(std::begin(target), std::end(target), -1);
  crt::rewind(f);
  int next = 0;
  while (crt::fgets(line, sizeof line, f) && next <= count) {
    if (!parse_map_line(line, &m)) continue;
    int to = substitute ? m.column[gus_column] : m.program;
    target[m.program] = to;
    // Only the first self-mapping line of a program gets a record; a duplicate line still updates
    // target but takes no record.
    if (to == m.program && own[m.program] < 0 && next < count) {
      own[m.program] = next;
      std::memcpy(patch(next)->name, m.name, sizeof m.name);
      ++next;
    }
  }
  crt::fclose(f);
  // For example, with -c and gus_column 1, a line "5, 3, 0, 5, 5, x" points program 5 at program
  // 0, so program 5 plays program 0's record if program 0's own line took one. Otherwise program 5
  // stays at GUS_NO_PATCH.
  for (int p = 0; p < GUS_PROGRAMS; ++p)
    if (target[p] >= 0 && own[target[p]] >= 0) gus_patch_map[p] = uint8_t(own[target[p]]);
  return count;
}

// Out-of-range indices read as flags 0, which includes not loaded.
uint16_t gus_patch_flags(int p) { return p >= 0 && p < gus_patch_count ? uint16_t(patch(p)->flags) : 0; }
const char* gus_patch_name(int p) { return p >= 0 && p < gus_patch_count ? patch(p)->name : ""; }
// A patch that is not loaded counts 0 waves even when its layers were set during a failed read.
int gus_patch_waves(int p) {
  if (p < 0 || p >= gus_patch_count || !(patch(p)->flags & GUS_PATCH_LOADED)) return 0;
  int n = 0;
  for (int l = 0; l < patch(p)->layers; ++l) n += patch(p)->layer[l].waves;
  return n;
}

// --- GF1 patches ------------------------------------------------------------------------------------

namespace {

// Byte sizes of the patch file's four header kinds. The patch and instrument headers are read
// together by open_patch, and each layer header is followed by its waves' headers and data.
constexpr uint32_t PATCH_HEADER = 129, INSTRUMENT_HEADER = 63, LAYER_HEADER = 47, WAVE_HEADER = 96;
// take_bounce tries 32 KB first and halves down to 512 bytes.
constexpr uint32_t BOUNCE_LARGEST = 32768, BOUNCE_SMALLEST = 512;

void stop_voices_of_patch(int p);

// Little-endian readers for the patch file's fields.
uint16_t le16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }
uint32_t le32(const uint8_t* b) { return uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24); }

// Counts at most MAX_LAYERS layers, the same bound every loop over layers uses.
uint32_t patch_wave_total(const PatchRecord* r) {
  uint32_t total = 0;
  for (int l = 0; l < std::min<int>(r->layers, MAX_LAYERS); ++l) total += r->layer[l].waves;
  return total;
}

// Frees a patch's DRAM and wave records (interrupts disabled while it goes).
void release_patch(int p) {
  // All layers share one block of records, whose address layer[0] holds. Wave DRAM is freed first,
  // skipping waves whose dram is still 0. Layer waves counts are set as each wave's DRAM is taken,
  // so a partly read patch frees exactly what it took.
  PatchRecord* r = patch(p);
  uint32_t records = r->layer[0].records, total = patch_wave_total(r);
  for (int l = 0; l < std::min<int>(r->layers, MAX_LAYERS); ++l) {
    uint32_t first = r->layer[l].records;
    for (int w = 0; first && w < r->layer[l].waves; ++w)
      if (uint32_t d = wave_at(first + uint32_t(w) * sizeof(WaveRecord))->dram) gus_dram_free(d);
  }
  uint32_t flags = pc::save_flags_cli();
  bool loaded = r->flags & GUS_PATCH_LOADED;
  // Only a loaded patch was added to loaded_waves, so only a loaded one is taken back off.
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
  // Turns the wave's DRAM offsets into register values. For example, 8-bit data at 0x1000 with a
  // loop start of 0x120 gives a loop start address of 0x1120: high 0x22 and low 0x4000, ORed with
  // the start fraction.
  bool b16 = w.modes & W_16BIT;
  auto translate = [&](uint32_t a) { return b16 ? address16(a) : a; };
  uint32_t data = w.dram;
  uint32_t start = translate(data);
  uint32_t loop_start = translate(data + w.loop_start), loop_end = translate(data + w.loop_end);
  // Each fraction nibble is shifted into bits 8-5 of the low register, just below the 7 address
  // bits at the top.
  uint16_t f_start = uint16_t((w.fractions & 0x0F) << 5), f_end = uint16_t(((w.fractions >> 4) & 0x0F) << 5);
  w.start_high = uint16_t((start >> 7) & 0x1FFF);
  w.start_low = uint16_t((start << 9) & 0xFFFF);
  w.loop_start_high = uint16_t((loop_start >> 7) & 0x1FFF);
  w.loop_start_low = uint16_t(((loop_start << 9) & 0xFFFF) | f_start);
  w.loop_end_high = uint16_t((loop_end >> 7) & 0x1FFF);
  w.loop_end_low = uint16_t(((loop_end << 9) & 0xFFFF) | f_end);
  uint32_t rate = std::max<uint32_t>(w.rate, 1);
  // The board's rate over the wave's, times 512 and rounded, capped at 0xFFFF. For example, 25725
  // and 44100 give 299. A zero rate is treated as 1, though read_patch has already refused it.
  w.base_step = uint16_t(std::min<uint32_t>((uint32_t(gus_board.rate) * 512 + rate / 2) / rate, 0xFFFF));
  uint16_t modes = 0;
  if (b16) modes |= C_DATA16;
  if (w.modes & W_LOOP) modes |= C_LOOP;
  if (w.modes & W_BIDIRECTIONAL) modes |= C_BIDIRECTIONAL;
  if (w.modes & W_BACKWARD) modes |= C_BACKWARD;
  w.voice_modes = modes;
}

// The wave's last sample as a voice address.
uint32_t wave_end_address(const WaveRecord& w) {
  // For 16-bit data the last sample starts two bytes before the end, and its address is converted
  // the way a 16-bit voice reads it.
  if (w.modes & W_16BIT) return address16(w.dram + w.size - 2);
  return w.dram + w.size - 1;
}

// A file handle and its length, -1 and 0 when nothing is open.
struct PatchFile {
  int handle = -1;
  long length = 0;
};

// The first of the patch's candidate files that is there, checked: 0 with the
// file open, else the result code.
int open_patch(const char* name, PatchFile* pf, uint8_t* header) {
  // The name is cut to eight characters, and ".pat" with its terminator is copied after it.
  // Searched in order: -d (when set), the current directory, then ULTRADIR\midi (when set). The
  // first file that exists decides the result: if it is bad, the later directories are not tried.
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
    // header must hold PATCH_HEADER + INSTRUMENT_HEADER bytes. Only a full read of both passes.
    int got = crt::read(h, header, PATCH_HEADER + INSTRUMENT_HEADER);
    int r = GUS_OK;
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
  // Each size must be both allocated and locked, since the download reads it by DMA. A size that
  // allocates but will not lock is freed before the next, smaller try. Returns the linear address,
  // with the selector and size through the pointers, or 0.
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
  // Reads the wave count from the patch header and the layer count from the instrument header. It
  // then walks the file, tracking the offset in at, which moves past each header and each wave's
  // data. Every early return leaves what was taken in the records and layer fields, for
  // release_patch to undo. A missing records block is reported as GUS_NOT_OPEN.
  PatchRecord* r = patch(p);
  uint32_t total_waves = le16(header + 85);
  int layers = header[PATCH_HEADER + 22];
  if (layers < 1 || layers > MAX_LAYERS || total_waves < 1) return GUS_BAD_PATCH;
  uint32_t records = sound_block_alloc(total_waves * sizeof(WaveRecord));
  if (!records) return GUS_NOT_OPEN;
  std::memset(pc::linear(records), 0, total_waves * sizeof(WaveRecord));
  // From here on release_patch gives back what is taken.
  r->layers = uint16_t(layers);
  r->layer[0].records = records;
  long at = long(PATCH_HEADER + INSTRUMENT_HEADER);
  uint32_t used = 0;
  for (int l = 0; l < layers; ++l) {
    uint8_t lh[LAYER_HEADER];
    // The file position is set only before each layer header; the wave headers and data of a layer
    // are read sequentially after it.
    if (crt::lseek(pf.handle, at, 0) != at || crt::read(pf.handle, lh, LAYER_HEADER) != int(LAYER_HEADER))
      return GUS_BAD_PATCH;
    at += LAYER_HEADER;
    uint32_t waves = lh[6];
    // A layer with no waves, or whose waves would overrun the count the patch header gave, refuses
    // the patch.
    if (!waves || used + waves > total_waves) return GUS_BAD_PATCH;
    r->layer[l].records = records + used * sizeof(WaveRecord);
    for (uint32_t k = 0; k < waves; ++k) {
      uint8_t wh[WAVE_HEADER];
      if (crt::read(pf.handle, wh, WAVE_HEADER) != int(WAVE_HEADER)) return GUS_BAD_PATCH;
      at += WAVE_HEADER;
      WaveRecord& w = *wave_at(records + (used + k) * sizeof(WaveRecord));
      // The size and loop points are checked against what remains of the file and against each
      // other before any allocation. 16-bit waves must also have even values throughout.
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
      // Without -16, 16-bit data are stored as 8-bit: half the DRAM, and halved loop points below.
      bool reduce = b16 && !options.keep_16bit;
      uint32_t stored = reduce ? size / 2 : size;
      uint32_t dram = gus_dram_alloc(stored);
      if (!dram) return GUS_DRAM_FULL;
      w.dram = dram;
      // Set right after the DRAM is taken, so release_patch frees this wave's DRAM even if its
      // data fail below.
      r->layer[l].waves = uint16_t(k + 1);
      // Unsigned data get their sign bit turned during the download. The 16-bit flag survives only
      // when the data are kept 16-bit.
      int flags = (modes & W_UNSIGNED ? GUS_INVERT : 0) | (b16 && !reduce ? GUS_DATA16 : 0);
      uint32_t done = 0;
      while (done < size) {
        uint32_t n = std::min(size - done, bounce_size);
        if (crt::read(pf.handle, pc::linear(bounce), n) != int(n)) return GUS_BAD_PATCH;
        uint32_t put = n;
        // For example, the bytes lo0 hi0 lo1 hi1 become hi0 hi1: the low bytes are dropped, the
        // high bytes packed into the first half.
        if (reduce) {
          // 8 bits from 16: each sample's high byte.
          uint8_t* b = pc::linear(bounce);
          for (uint32_t i = 0; i < n / 2; ++i) b[i] = b[2 * i + 1];
          put = n / 2;
        }
        // Each piece goes by DMA when possible and is waited for inside the critical section,
        // where gus_dma_wait runs the completion dispatch itself. The bounce buffer is therefore
        // free again before the next read.
        gus_enter();
        // The DRAM offset counts stored bytes, so when reducing it advances at half the rate of
        // the file bytes read.
        int d = gus_download(bounce, put, dram + (reduce ? done / 2 : done), flags, 1);
        if (!d) d = gus_dma_wait();
        gus_leave();
        if (d) return d;
        done += n;
      }
      at += long(size);
      w.size = stored;
      w.loop_start = reduce ? loop_start / 2 : loop_start;
      w.loop_end = reduce ? loop_end / 2 : loop_end;
      // A reduced wave is 8-bit from here on, so compute_registers and the voices treat it that
      // way.
      w.modes = reduce ? uint8_t(modes & ~W_16BIT) : modes;
      compute_registers(w);
    }
    used += waves;
  }
  return GUS_OK;
}

}  // namespace

// A loaded patch only has its WANTED and UNLOADABLE marks cleared. Otherwise it gets at most two
// attempts: when the first fails for lack of DRAM, the patch is released, every loaded patch
// marked unloadable is freed, and the patch is read again. Any other failure, or a second failure,
// returns the code.
int gus_load_patch(int p) {
  if (p < 0 || p >= gus_patch_count || !(gus_board.flags & F_OPEN)) return GUS_NOT_OPEN;
  PatchRecord* r = patch(p);
  if (r->flags & GUS_PATCH_LOADED) {
    r->flags = uint16_t(r->flags & ~(GUS_PATCH_WANTED | GUS_PATCH_UNLOADABLE));
    return GUS_OK;
  }
  uint8_t header[PATCH_HEADER + INSTRUMENT_HEADER];
  int result = GUS_OK;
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
    result = read_patch(p, pf, header, bounce, bounce_size);
    // The envelopes read the records at interrupt time.
    if (!result && !lock_region(patch(p)->layer[0].records, patch_wave_total(patch(p)) * sizeof(WaveRecord)))
      result = GUS_NOT_OPEN;
    crt::close(pf.handle);
    // The bounce memory is given back on every attempt, whether or not the read succeeded.
    unlock_region(bounce, bounce_size);
    lowmem_free(selector);
    if (!result) break;
    release_patch(p);
    // Full: what may go goes, and the patch is read once more.
    if (result != GUS_DRAM_FULL || attempt) return result;
    gus_unload_patches();
  }
  r = patch(p);
  r->flags = uint16_t((r->flags & ~(GUS_PATCH_WANTED | GUS_PATCH_UNLOADABLE)) | GUS_PATCH_LOADED);
  loaded_waves += patch_wave_total(r);
  return GUS_OK;
}

int gus_load_program_patch(int program) {
  // A program without a mapped record reports GUS_FILE_NOT_FOUND without looking for any file.
  if (program < 0 || program >= GUS_PROGRAMS || gus_patch_map[program] == GUS_NO_PATCH) return GUS_FILE_NOT_FOUND;
  return gus_load_patch(gus_patch_map[program]);
}

// Marks every patch as one gus_unload_patches may free; a later gus_load_patch of a patch clears
// its mark again.
void gus_mark_all_unloadable() {
  for (int p = 0; p < gus_patch_count; ++p) patch(p)->flags = uint16_t(patch(p)->flags | GUS_PATCH_UNLOADABLE);
}

// The patch's voices are stopped before its records and DRAM go, so no ramp or wave routine reads
// a freed record.
void gus_patch_free(int p) {
  if (p < 0 || p >= gus_patch_count) return;
  stop_voices_of_patch(p);
  release_patch(p);
}

// Frees only patches that are both loaded and marked unloadable; gus_load_patch calls this to make
// room when DRAM runs out.
void gus_unload_patches() {
  for (int p = 0; p < gus_patch_count; ++p) {
    uint16_t f = patch(p)->flags;
    if ((f & GUS_PATCH_LOADED) && (f & GUS_PATCH_UNLOADABLE)) gus_patch_free(p);
  }
}

namespace {
// Frees every patch that has layers, then the table, and points every program at no patch.
// gus_board_close calls this first, and repeated calls find patch_table at 0 and return.
void free_patch_table() {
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

constexpr uint32_t ISA_DMA_LIMIT = 0x1000000;  // the ISA DMA controller reaches the first 16 MB
constexpr uint32_t DMA_GRAIN = 32;             // the GF1's DMA starts on 32-byte DRAM boundaries

// The one download in progress; gus_download starts a new DMA transfer only while busy is 0.
struct Transfer {
  uint8_t busy;
  // host and dram advance as pieces are issued; offset counts bytes done, so the inversion in pio
  // keeps the parity of the 16-bit samples across pieces.
  uint32_t host, remaining, dram, offset;  // offset: bytes of the transfer done
  int flags;
  // stream_dma_done acts only on transfers with an owner; gus_download resets it to 0 and
  // put_piece sets it after starting a refill.
  int owner;  // the stream voice + 1 whose refill this is, 0 the loader's
} xfer;

// Bytes through the DRAM data port, the sign bit inverted as asked.
void pio(uint32_t host, uint32_t n, uint32_t dram, int flags, uint32_t offset) {
  // For 8-bit data every byte is inverted. For 16-bit data only bytes at odd offsets from the
  // transfer's start are inverted, the high byte of each little-endian sample. For example, with
  // offset 3, the first byte of this call is inverted.
  const uint8_t* src = pc::linear(host);
  bool invert = flags & GUS_INVERT, data16 = flags & GUS_DATA16;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b = src[i];
    if (invert && (!data16 || ((offset + i) & 1))) b ^= 0x80;
    gus_poke(dram + i, b);
  }
}

// Word channels 4-7 use the second controller, with the address and count in words. For example,
// channel 5 with host 0x23456 and 0x1000 bytes writes address 0x1A2B to port 0xC4 and count 0x7FF
// to port 0xC6, and page 0x02 to port 0x8B. The channel is masked while being programmed and
// unmasked last.
void program_isa_dma(int ch, uint32_t host, uint32_t bytes) {
  bool word = ch >= 4;
  int c = ch & 3;
  uint16_t mask_port = word ? 0xD4 : 0x0A, mode_port = word ? 0xD6 : 0x0B, flip_port = word ? 0xD8 : 0x0C;
  uint16_t address_port = uint16_t(word ? 0xC0 + 4 * c : 2 * c), count_port = uint16_t(address_port + (word ? 2 : 1));
  uint32_t address = word ? (host >> 1) & 0xFFFF : host & 0xFFFF;
  uint32_t count = (word ? bytes / 2 : bytes) - 1;
  pc::outp(mask_port, uint8_t(c | 4));
  pc::outp(mode_port, uint8_t(0x48 | c));  // single transfer, memory to the card
  pc::outp(flip_port, 0);
  pc::outp(address_port, uint8_t(address));
  pc::outp(address_port, uint8_t(address >> 8));
  pc::outp(dma_latch(ch)->page_port, uint8_t(host >> 16));
  pc::outp(count_port, uint8_t(count));
  pc::outp(count_port, uint8_t(count >> 8));
  pc::outp(mask_port, uint8_t(c));
}

// The next piece of the transfer: what DMA cannot take goes by programmed
// I/O; a piece for the DMA controller ends at a 64 KB page of host memory.
void start_piece() {
  // Loops until a piece has gone to DMA or nothing remains. PIO covers the bytes up to the next
  // 32-byte DRAM boundary, a remainder too short to be worth a DMA, and any piece that would cross
  // a 64 KB page of host memory with less than 32 bytes before the page ends. For example, DRAM
  // 0x1010 with 100 bytes sends 16 by PIO, and the next 84 bytes then start on 0x1020.
  int ch = gus_board.play_dma;
  bool word = ch >= 4;
  while (xfer.remaining) {
    uint32_t head = (DMA_GRAIN - (xfer.dram % DMA_GRAIN)) % DMA_GRAIN;
    // When the rest would leave less than one grain after the head, the whole rest goes by PIO.
    if (xfer.remaining < DMA_GRAIN + head) head = xfer.remaining;
    if (head) {
      pio(xfer.host, head, xfer.dram, xfer.flags, xfer.offset);
      xfer.host += head, xfer.dram += head, xfer.offset += head, xfer.remaining -= head;
      continue;
    }
    bool parity_lost = (xfer.flags & GUS_INVERT) && (xfer.flags & GUS_DATA16) && (xfer.offset & 1);
    // A word channel cannot start at an odd host address, and the DMA inversion cannot follow a
    // sample parity that begins on an odd offset; in either case the rest of the transfer goes by
    // PIO at once.
    if ((word && (xfer.host & 1)) || parity_lost) {
      pio(xfer.host, xfer.remaining, xfer.dram, xfer.flags, xfer.offset);
      xfer.remaining = 0;
      break;
    }
    // The piece ends at the next 64 KB boundary of host memory, and for a word channel it is kept
    // to whole words.
    uint32_t piece = std::min(xfer.remaining, 0x10000 - (xfer.host & 0xFFFF));
    if (word) piece &= ~1u;
    if (piece < DMA_GRAIN) {
      pio(xfer.host, piece, xfer.dram, xfer.flags, xfer.offset);
      xfer.host += piece, xfer.dram += piece, xfer.offset += piece, xfer.remaining -= piece;
      continue;
    }
    program_isa_dma(ch, xfer.host, piece);
    // The DMA address register takes DRAM address bits 19-4. A word channel first converts the
    // address the way 16-bit voices read it.
    set16(R_DMA_ADDRESS, uint16_t((word ? address16(xfer.dram) : xfer.dram) >> 4));
    uint8_t control = D_GO | D_IRQ;
    if (word) control |= D_WORD_CHANNEL;
    if (xfer.flags & GUS_DATA16) control |= D_DATA16;
    if (xfer.flags & GUS_INVERT) control |= D_INVERT;
    // The counters advance before the GF1 is started, so the completion routine's next call starts
    // right after this piece.
    xfer.host += piece, xfer.dram += piece, xfer.offset += piece, xfer.remaining -= piece;
    set8(R_DMA_CONTROL, control);
    return;  // the terminal count's interrupt goes on
  }
  // Reached only when nothing remains, including when the whole transfer went by PIO without a
  // single DMA piece.
  xfer.busy = 0;
}

// The download's DMA-completion routine: the next piece, until all is done.
int download_dma_done(int playback) {
  // In the first DMA slot. It claims the completion while more pieces follow, and returns 0 after
  // the last one so that stream_dma_done, in the second slot, hears the transfer's end.
  if (!playback || !xfer.busy) return 0;
  start_piece();
  return xfer.busy ? 1 : 0;
}

// Stops the GF1's DMA and masks the ISA channel if a transfer runs, then clears the owner so
// stream_dma_done ignores any completion still pending.
void dma_abort() {
  uint32_t flags = pc::save_flags_cli();
  if (xfer.busy) {
    set8(R_DMA_CONTROL, 0);
    int ch = gus_board.play_dma;
    pc::outp(ch >= 4 ? 0xD4 : 0x0A, uint8_t((ch & 3) | 4));
  }
  xfer.busy = 0;
  xfer.owner = 0;
  pc::restore_flags(flags);
}

// Installed before streams_init, so the download's routine is first in the DMA slots.
int dma_setup() {
  if (!dma_latch(gus_board.play_dma) || !dma_latch(gus_board.record_dma)) return GUS_BAD_DMA;
  xfer = Transfer{};
  return gus_install_routine(GUS_DMA_SLOT, download_dma_done);
}

}  // namespace

// Falls back to PIO and finishes before returning when DMA is not asked for, a transfer is already
// busy, the host data reach past 16 MB, or the channel has no latch. In the DMA case it returns as
// soon as the first piece runs, and callers check xfer.busy or call gus_dma_wait.
int gus_download(uint32_t host, uint32_t length, uint32_t dram, int flags, int use_dma) {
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

// Callers are inside gus_enter, so the board's interrupt has only marked itself pending. Each poll
// therefore runs the dispatch directly, with interrupts disabled, when the terminal count or a
// pending interrupt is there. After DMA_WAIT_POLLS polls the transfer is aborted.
int gus_dma_wait() {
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

// --- voices -------------------------------------------------------------------------------------------

namespace {

// A bit per allocated voice, with each voice's priority, allocation order stamp, and the routine
// to call when it is taken from its owner.
uint32_t alloc_mask = 0;
uint32_t alloc_order[VOICES], alloc_priority[VOICES];
GusStopRoutine alloc_stop[VOICES];
uint32_t order_counter = 0;

// Runs at every board open, so no voice is held from a previous session.
void alloc_table_clear() {
  alloc_mask = 0;
  order_counter = 0;
  for (int v = 0; v < VOICES; ++v) alloc_order[v] = alloc_priority[v] = 0, alloc_stop[v] = nullptr;
}

}  // namespace

// Takes the lowest free voice below gus_board.voices. With none free, it takes the voice of
// highest priority, the oldest among equals, and calls its stop routine first. Priority 0 voices,
// which streams use, are never taken. For example, a sounding note at priority 1 loses to a
// released note at 33. Returns -1 when every voice is priority 0.
int gus_alloc_voice(int priority, GusStopRoutine stop) {
  uint32_t flags = pc::save_flags_cli();
  int voices = std::min(gus_board.voices, VOICES), chosen = -1;
  for (int v = 0; v < voices && chosen < 0; ++v)
    if (!(alloc_mask & (1u << v))) chosen = v;
  if (chosen < 0) {
    // The highest priority goes first, the oldest among equals; priority 0 never.
    for (int v = 0; v < voices; ++v) {
      if (alloc_priority[v] < 1) continue;
      if (chosen < 0 || alloc_priority[v] > alloc_priority[chosen] ||
          (alloc_priority[v] == alloc_priority[chosen] && alloc_order[v] < alloc_order[chosen]))
        chosen = v;
    }
    if (chosen >= 0 && alloc_stop[chosen]) alloc_stop[chosen](chosen);
  }
  if (chosen >= 0) {
    alloc_mask |= 1u << chosen;
    alloc_priority[chosen] = uint32_t(priority);
    alloc_order[chosen] = ++order_counter;
    alloc_stop[chosen] = stop;
  }
  pc::restore_flags(flags);
  return chosen;
}

// Only the allocation record changes; the caller stops the voice on the chip.
void gus_free_voice(int v) {
  if (v < 0 || v >= VOICES) return;
  uint32_t flags = pc::save_flags_cli();
  alloc_mask &= ~(1u << v);
  alloc_priority[v] = 0;
  alloc_stop[v] = nullptr;
  pc::restore_flags(flags);
}

uint32_t gus_voice_priority(int v) { return v >= 0 && v < VOICES ? alloc_priority[v] : 0; }
bool gus_voice_allocated(int v) { return v >= 0 && v < VOICES && (alloc_mask & (1u << v)); }

// --- MIDI ----------------------------------------------------------------------------------------------

namespace {

// Per-voice MIDI state bits. V_STOPPING marks a voice whose next ramp or wave interrupt ends it.
constexpr uint8_t V_PLAYING = 1, V_HELD = 2, V_RELEASING = 4, V_STOPPING = 8;
constexpr int DRUMS = 9;
constexpr int LFO_COUNT = 187;  // timer 2: 69 x 320 us, about 45.3 ticks a second
// 1024 times the frequency ratio of 0 to 11 semitones.
constexpr int SEMITONE_FACTOR[12] = {1024, 1085, 1149, 1218, 1290, 1367, 1448, 1534, 1625, 1722, 1825, 1933};

struct MidiVoice {
  // Linear address of the wave record; patch frees find a patch's voices by its range of record
  // addresses.
  uint32_t wave;  // the wave record played, 0 for none
  uint8_t flags;
  uint8_t pedal_held;  // a note-off came under the sustain pedal
  // step is the key's pitch before the bend, bent after it, both in the half-scale units that
  // write_frequency doubles for the register.
  uint16_t step, bent;
  // Copies of what was last written to the voice's control registers, so later changes keep the
  // other bits.
  uint8_t voice_control, volume_control;
  // The envelope point being ramped to, 0..5.
  uint8_t point;
  uint8_t velocity;
  // The note's level from note_volume, which scales every envelope target.
  uint16_t volume;
  // The target of the running ramp, kept when the ramp is started.
  uint8_t ramp_end_value;
  int8_t channel;
  uint8_t key;
  uint8_t sounding;  // the key still names this note (cleared at its release)
  // The voices of the same note, one per layer, -1 unused; stop_note ends them together.
  int8_t note_voices[4];
  // Vibrato from the LFO: its amplitude, quarter period in ticks, count, quarter, sweep.
  uint8_t vibrato;
  // The peak frequency offset of the vibrato in step units, computed by vibrato_setup from the
  // bent pitch.
  int32_t amplitude;
  // count runs 0..quarter_ticks - 1 within a quarter; sweep_left counts down the ticks over which
  // the vibrato grows in.
  uint16_t quarter_ticks, count, sweep, sweep_left;
  uint8_t quarter;
  // Tremolo: the bounds and rate of the looping ramp at the sustain point.
  uint8_t tremolo, tremolo_low, tremolo_high, tremolo_rate;
} mv[VOICES];

// The state of one MIDI channel, set by channel_defaults and updated by the controller, program
// change and bend messages.
struct ChannelState {
  uint8_t sustain;
  uint8_t patch;
  uint8_t pan;  // 0..15, 16 = the wave's own balance
  // 1024 means no bend; bend_changed keeps it in step with bend_range and bend_value.
  uint16_t bend_factor;
  // A nonzero modulation replaces the wave's own vibrato and tremolo depth and rate.
  uint8_t modulation, vibrato_rate, vibrato_sweep;
  // rpn_msb and rpn_lsb select what data entry and increment change; only 0, 0 (bend range and
  // fine) is acted on.
  uint8_t bend_range, fine, rpn_msb, rpn_lsb;
  // effective is volume times expression over 127, at least 1, and indexes the volume curve in
  // note_volume.
  uint8_t volume, expression, effective;
  uint16_t bend_value;  // as received, 8192 = none
} ch[16];

// Counts voices with vibrato on. Timer 2 runs from the first such voice to the last.
int lfo_users = 0;

// Frequencies in thousandths of a hertz, key 69 at 440000 and each key 2^(1/12) from the next;
// built once on first use.
const std::array<uint32_t, 128>& note_frequencies() {
  static const std::array<uint32_t, 128> t = [] {
    std::array<uint32_t, 128> f{};
    for (int n = 0; n < 128; ++n) f[size_t(n)] = uint32_t(440000.0 * std::pow(2.0, (n - 69) / 12.0));
    return f;
  }();
  return t;
}
// Index 0 stays 0. For example, i = 64 gives 129 + 96 + 2 = 227, and i = 127 gives 129 + 112 + 17
// = 258, clipped to 255.
const std::array<uint8_t, 128>& volume_curve() {
  static const std::array<uint8_t, 128> t = [] {
    std::array<uint8_t, 128> c{};
    for (int i = 1; i < 128; ++i) {
      double v = 129 + std::ceil(16 * std::log2(double(i))) + std::round(15 * std::pow((i - 1) / 121.0, 3));
      c[size_t(i)] = uint8_t(std::min(255.0, v));
    }
    return c;
  }();
  return t;
}

// 1024 times the ratio of s semitones.
uint32_t semitones(int s) { return uint32_t(SEMITONE_FACTOR[s % 12]) << (s / 12); }

// Splits the bend into whole semitones and a fraction of 8192 and interpolates between the table's
// ratios; a downward bend is the inverse, 0x100000 / f. For example, range 2 at value 16383 gives
// 1148, and value 0 gives 1048576 / 1149 = 912.
uint32_t bend_factor(int range, int value) {
  if (!range) return 1024;
  int b = range * (value - 8192);
  int a = b < 0 ? -b : b;
  int s = a >> 13, r = a & 8191;
  uint32_t f = semitones(s) + uint32_t((int64_t(semitones(s + 1)) - semitones(s)) * r / 8192);
  return b < 0 ? 0x100000 / f : f;
}

// The key's frequency (in thousandths of a hertz) as the wave scales it.
uint32_t key_frequency(int key, const WaveRecord& w) {
  // With scale_factor 1024 it is the table entry. Otherwise keys move from scale_frequency at
  // scale_factor / 1024 semitones per key: with 60 and 512, key 72 reads entry 66. The result is
  // interpolated between neighbours and clamped to the table's ends.
  const auto& t = note_frequencies();
  if (w.scale_factor == 1024) return t[size_t(key)];
  int64_t scaled = int64_t(w.scale_frequency) * 1024 + (int64_t(key) - w.scale_frequency) * int64_t(w.scale_factor);
  int64_t idx = scaled >> 10, frac = scaled & 1023;
  if (idx < 0) return t[0];
  if (idx >= 127) return t[127];
  int64_t a = t[size_t(idx)], b = t[size_t(idx) + 1];
  // From entry 95 up the interpolation is done in units of 32 and scaled back.
  if (idx >= 95) return uint32_t(((a / 32) + ((b / 32 - a / 32) * frac) / 1024) * 32);
  return uint32_t(a + (b - a) * frac / 1024);
}

// 48705 is 255 times 191, the largest velocity curve value times the top master level plus 64. So
// velocity 127 at master 127 gives exactly the curve's value for the channel; for example,
// effective 100 gives 244.
uint16_t note_volume(int velocity, int channel) {
  const auto& c = volume_curve();
  return uint16_t(uint32_t(c[size_t(velocity)]) * uint32_t(master_volume + 64) * c[ch[channel].effective] / 48705);
}

// For example, offset 240 at volume 244 gives 229; the result is never below the floor, so no ramp
// targets complete silence.
uint8_t scaled_offset(uint8_t offset, uint16_t volume) { return uint8_t(std::max(offset * volume / 255, int(VOLUME_FLOOR))); }

WaveRecord& wave_of(int v) { return *wave_at(mv[v].wave); }

// The same test start_layer_voice uses before setting up vibrato and tremolo; the channel's
// modulation counts for every wave.
bool modulated(int v) {
  const WaveRecord& w = wave_of(v);
  return ch[mv[v].channel].modulation || w.vibrato_depth || w.tremolo_depth;
}

// Writes the count first, then enables timer 2 in the shadow and the register, then starts it
// through the timer ports.
void lfo_start() {
  set8(R_TIMER2_COUNT, LFO_COUNT);
  timer_shadow |= S_TIMER2;
  set8(R_TIMER_CONTROL, timer_shadow);
  pc::outp(gus_board.timer_control, 4);
  pc::outp(gus_board.timer_data, 2);  // timer 2 runs
}
void lfo_stop() {
  timer_shadow &= uint8_t(~S_TIMER2);
  set8(R_TIMER_CONTROL, timer_shadow);
  pc::outp(gus_board.timer_control, 4);
  pc::outp(gus_board.timer_data, 0);
}

// Selects the voice itself, since the LFO tick and the bend update call it for many voices; the
// register value is twice the step, capped at 0xFFFE.
void write_frequency(int v, uint16_t step) {
  select_voice(v);
  set16(R_FREQUENCY, uint16_t(std::min<uint32_t>(uint32_t(step) * 2, 0xFFFE)));
}

// The channel's modulation, when set, replaces the wave's depth, rate and sweep. A quarter of the
// cycle lasts quarter_ticks of the timer: rate 200 gives 18872, so 2 ticks. The depth is in steps
// of 1/21 semitone: 31 interpolates to 1115/1024, and at bent 877 gives amplitude 38. Only a voice
// newly gaining vibrato restarts its phase and counts as an LFO user.
void vibrato_setup(int v) {
  MidiVoice& m = mv[v];
  const WaveRecord& w = wave_of(v);
  const ChannelState& c = ch[m.channel];
  int depth = c.modulation ? c.modulation : w.vibrato_depth;
  int rate = c.modulation ? c.vibrato_rate : w.vibrato_rate;
  int sweep = c.modulation ? c.vibrato_sweep : w.vibrato_sweep;
  bool was = m.vibrato;
  m.vibrato = depth > 0;
  if (m.vibrato) {
    int hz = (rate * 2334 + 5000) / 100 * 4;
    m.quarter_ticks = uint16_t(std::max(1, (45289 + hz / 2) / std::max(hz, 1)));
    int s = depth / 21, r = depth % 21;
    uint32_t f = semitones(s) + uint32_t((int64_t(semitones(s + 1)) - semitones(s)) * r / 21);
    m.amplitude = int32_t((int64_t(f) * m.bent >> 10) - m.bent) / 2;
    m.sweep = m.sweep_left = uint16_t(sweep);
    if (!was) {
      m.count = 0;
      m.quarter = 0;
      if (lfo_users++ == 0) lfo_start();
    }
  } else if (was && --lfo_users == 0) {
    lfo_stop();
  }
}

// Only a voice that had vibrato lowers the user count, so an already ended vibrato is never
// counted down twice.
void vibrato_end(int v) {
  if (mv[v].vibrato && --lfo_users == 0) lfo_stop();
  mv[v].vibrato = 0;
}

// Tremolo is a ramp looping around the sustain level, the point 2 target: width (t + 1) >> 3 split
// evenly, kept above the floor and below 252. For example, depth 31 around 229 gives bounds 227
// and 231. The rate byte holds an increment in its low 6 bits and, in the top 2, how many times g
// was multiplied by 8 before it reached q.
void tremolo_setup(int v) {
  MidiVoice& m = mv[v];
  const WaveRecord& w = wave_of(v);
  const ChannelState& c = ch[m.channel];
  int t = c.modulation ? c.modulation : w.tremolo_depth;
  int r = c.modulation ? c.vibrato_rate : w.tremolo_rate;
  m.tremolo = t > 0;
  if (!m.tremolo) return;
  int a = w.env_offset[2] * m.volume / 255, b = (t + 1) >> 3, half = b >> 1, odd = b & 1;
  if (a - half < VOLUME_FLOOR) a = half + VOLUME_FLOOR;
  int d = half + a + odd >= 252 ? 251 - half - odd : a;
  m.tremolo_low = uint8_t(std::clamp(d - half, 0, 255));
  m.tremolo_high = uint8_t(std::clamp(d + half + odd, 0, 255));
  int64_t f = int64_t(r) * 2334 + 5000;
  int64_t q = 5000000 / f * 100000;
  int64_t g = int64_t(gus_board.voices) * 16 * ((m.tremolo_high - m.tremolo_low) << 4);
  int i = 0;
  while (i < 4 && q >= g) {
    g *= 8;
    ++i;
  }
  int64_t inc = std::min<int64_t>((g + q / 2) / q, 63);
  m.tremolo_rate = uint8_t(inc | (std::min(i, 3) << 6));
}

}  // namespace

namespace {

// A voice made silent and still: address and ramp stopped, volume at the floor.
void halt_voice(int v) {
  // Selects the voice; both control registers are stopped before the volume is dropped to the
  // floor.
  select_voice(v);
  set8_twice(R_VOICE_CONTROL, C_HALT);
  set8_twice(R_VOLUME_CONTROL, C_HALT);
  set16(R_VOLUME, CURRENT_VOLUME_FLOOR);
}

// Ends the vibrato before the record is wiped, so lfo_users stays right; the voice and note links
// are reset to -1.
void midi_voice_clear(int v) {
  if (mv[v].vibrato) vibrato_end(v);
  mv[v] = MidiVoice{};
  mv[v].channel = -1;
  for (int8_t& n : mv[v].note_voices) n = -1;
}

// A MIDI voice stopped and given back.
void midi_voice_end(int v) {
  // Stops the chip's voice, clears its MIDI state and gives the voice back to the allocator.
  halt_voice(v);
  midi_voice_clear(v);
  gus_free_voice(v);
}

// The stop routine of a MIDI note's voice when it is taken: every voice of the note stops.
void stop_note(int v) {
  // Copies the note list first, because ending the other voices clears their state. Voice v itself
  // is only halted and cleared, not freed, since gus_alloc_voice hands it to its new owner right
  // after.
  int8_t voices[4];
  std::memcpy(voices, mv[v].note_voices, sizeof voices);
  for (int8_t n : voices)
    if (n >= 0 && n != v && (mv[n].flags & V_PLAYING)) midi_voice_end(n);
  halt_voice(v);
  midi_voice_clear(v);
}

// Starts a ramp from the voice's current volume towards `target` at `rate`.
void ramp_to(int v, uint8_t target, uint8_t rate, bool irq = true) {
  // The ramp runs from the current volume towards the target. Going down sets the start bound and
  // the backward bit, going up sets the end bound, and the other bound keeps its earlier value.
  // With irq false, as volume_changed uses for held voices, the ramp's end does not advance the
  // envelope.
  MidiVoice& m = mv[v];
  select_voice(v);
  set8_twice(R_VOLUME_CONTROL, C_HALT);
  int current = get16(R_VOLUME) >> 8;
  set8(R_RAMP_RATE, rate);
  uint8_t control = irq ? C_IRQ : 0;
  if (current > target) {
    set8(R_RAMP_START, target);
    control |= C_BACKWARD;
  } else {
    set8(R_RAMP_END, target);
  }
  m.ramp_end_value = target;
  m.volume_control = control;
  set8_twice(R_VOLUME_CONTROL, control);
}

// Records the point before the ramp starts, since midi_ramp_done reads it to find the next one.
void envelope_point(int v, int point) {
  const WaveRecord& w = wave_of(v);
  mv[v].point = uint8_t(point);
  ramp_to(v, scaled_offset(w.env_offset[point], mv[v].volume), w.env_rate[point]);
}

// The sample plays to its end once, and its wave interrupt ends the voice.
void play_to_end(int v) {
  // Marked releasing and stopping first, so the wave routine ends the voice. Looping is turned off
  // and the wave interrupt on, and the end (or the start, for a backward wave) is moved to the
  // sample's edge. A voice the chip has already stopped is ended at once.
  MidiVoice& m = mv[v];
  const WaveRecord& w = wave_of(v);
  m.flags |= V_RELEASING | V_STOPPING;
  select_voice(v);
  if (get8(R_VOICE_CONTROL) & C_STOPPED) {
    midi_voice_end(v);  // it has already reached its end
    return;
  }
  m.voice_control = uint8_t((m.voice_control & ~(C_LOOP | C_BIDIRECTIONAL)) | C_IRQ);
  if (m.voice_control & C_BACKWARD) set_address(R_START_HIGH, w.modes & W_16BIT ? address16(w.dram) : uint32_t(w.dram));
  else set_address(R_END_HIGH, wave_end_address(w));
  set8_twice(R_VOICE_CONTROL, m.voice_control);
}

// Loops the volume between the tremolo bounds with no interrupt, so the envelope stays at its
// sustain point until release. Without tremolo the voice just stays where the last ramp left it.
void hold_with_tremolo(int v) {
  MidiVoice& m = mv[v];
  if (!m.tremolo || m.tremolo_high <= m.tremolo_low) return;
  select_voice(v);
  set8(R_RAMP_START, m.tremolo_low);
  set8(R_RAMP_END, m.tremolo_high);
  set8(R_RAMP_RATE, m.tremolo_rate);
  m.volume_control = C_LOOP | C_BIDIRECTIONAL;
  set8_twice(R_VOLUME_CONTROL, m.volume_control);
}

// The volume-ramp routine of the MIDI voices: the envelope's next point.
int midi_ramp_done(int v) {
  // Claims only playing MIDI voices. Points 0-2 lead on to the next; reaching 3 holds a sustaining
  // wave until release; after point 5 the sample plays to its end.
  if (v >= VOICES || !(mv[v].flags & V_PLAYING)) return 0;
  MidiVoice& m = mv[v];
  select_voice(v);
  set8_twice(R_VOLUME_CONTROL, C_HALT);
  if (m.flags & V_STOPPING) {
    // The quick ramp of all notes off has ended; a sample playing to its end ends by its wave interrupt.
    if (!(m.voice_control & C_IRQ)) midi_voice_end(v);
    return 1;
  }
  const WaveRecord& w = wave_of(v);
  int next = m.point + 1;
  if (next == 3 && (w.modes & W_SUSTAIN) && !(m.flags & V_RELEASING)) {
    m.flags |= V_HELD;
    hold_with_tremolo(v);
    return 1;
  }
  if (next > 5) {
    play_to_end(v);
    return 1;
  }
  envelope_point(v, next);
  return 1;
}

// The wave routine of the MIDI voices: a released sample has played to its end.
int midi_wave_done(int v) {
  // Claims only stopping MIDI voices, so a stream voice's wave events are left to
  // stream_wave_done, which comes first in the slot.
  if (v >= VOICES || !(mv[v].flags & V_PLAYING) || !(mv[v].flags & V_STOPPING)) return 0;
  midi_voice_end(v);
  return 1;
}

// A wave without an envelope plays to its end, and may have ended already. A clamped or
// envelope-less wave then ramps to the floor at point 5's rate. A sustaining wave resumes at point
// 3. Any other wave keeps its envelope running.
void release(int v) {
  MidiVoice& m = mv[v];
  const WaveRecord& w = wave_of(v);
  m.flags |= V_RELEASING;
  m.flags &= uint8_t(~V_HELD);
  m.sounding = 0;
  if (!(w.modes & W_ENVELOPE)) play_to_end(v);
  if (!(mv[v].flags & V_PLAYING)) return;  // it had already ended
  if (!(w.modes & W_ENVELOPE) || (w.modes & W_CLAMPED)) {
    m.point = 5;
    ramp_to(v, VOLUME_FLOOR, w.env_rate[5]);
  } else if (w.modes & W_SUSTAIN) {
    envelope_point(v, 3);
  }
}

// Clears the shadow and both timers, so no LFO runs from a previous session.
void timer_state_clear() {
  timer_shadow = 0;
  set8(R_TIMER_CONTROL, 0);
  pc::outp(gus_board.timer_control, 4);
  pc::outp(gus_board.timer_data, 0);  // both timers stopped
}

// Installs the wave routine after the stream's, then the ramp routine. The timer 2 routine returns
// 0 so that the dispatcher keeps it in its slot.
int midi_voices_init() {
  for (int v = 0; v < VOICES; ++v) {
    mv[v] = MidiVoice{};
    mv[v].channel = -1;
    for (int8_t& n : mv[v].note_voices) n = -1;
  }
  lfo_users = 0;
  master_volume = 127;
  int r = gus_install_routine(GUS_WAVE_SLOT, midi_wave_done);
  if (!r) r = gus_install_routine(GUS_RAMP_SLOT, midi_ramp_done);
  if (!r) r = gus_install_routine(GUS_TIMER2_SLOT, [](int) {
    gus_lfo_tick_now();
    return 0;
  });
  return r;
}

// Every channel starts on program 0's record, with the wave's own balance (pan 16), no bend, a
// range of 2 semitones and volume 100.
void channel_defaults() {
  for (ChannelState& c : ch) {
    c = ChannelState{};
    c.patch = gus_patch_map[0];
    c.pan = 16;
    c.bend_factor = 1024;
    c.bend_range = 2;
    c.volume = 100;
    c.expression = 127;
    c.effective = 100;
    c.bend_value = 8192;
  }
}

// The wave of a layer that plays the key: the first whose range holds the key's
// frequency and whose next wave's range does not also hold it.
int choose_wave(uint32_t records, int waves, int key) {
  // Takes the last wave of the first run of consecutive waves whose ranges hold the key. For
  // example, if waves 0, 1 and 2 all hold it, wave 2 plays. Returns -1 when none does.
  auto holds = [&](int i) {
    const WaveRecord& w = *wave_at(records + uint32_t(i) * sizeof(WaveRecord));
    uint32_t f = key_frequency(key, w);
    return f >= w.low && f <= w.high;
  };
  for (int i = 0; i < waves; ++i)
    if (holds(i) && !(i + 1 < waves && holds(i + 1))) return i;
  return -1;
}

// The step is f / root * 512 * 512 / base_step, each division rounded. For example, a key at the
// wave's root frequency with base_step 299 gives 877, and the register gets 1754. The voice is set
// up stopped, with its volume at the floor and a first ramp to point 0. The volume control starts
// before the voice control, so the sound rises from silence.
void start_layer_voice(int v, uint32_t wave, int channel, int key, int velocity) {
  MidiVoice& m = mv[v];
  midi_voice_clear(v);
  const WaveRecord& w = *wave_at(wave);
  ChannelState& c = ch[channel];
  m.wave = wave;
  m.flags = V_PLAYING;
  m.sounding = 1;
  m.channel = int8_t(channel);
  m.key = uint8_t(key);
  m.velocity = uint8_t(std::clamp(velocity, 1, 127));
  m.volume = note_volume(m.velocity, channel);
  uint32_t f = key_frequency(key, w), root = std::max<uint32_t>(w.root, 1), base = std::max<uint32_t>(w.base_step, 1);
  uint64_t step = ((uint64_t(f) * 512 + root / 2) / root * 512 + base / 2) / base;
  m.step = uint16_t(std::min<uint64_t>(step, 0x7FFF));
  m.bent = c.bend_factor == 1024 ? m.step : uint16_t(std::min<uint32_t>(uint32_t(m.step) * c.bend_factor / 1024, 0x7FFF));
  select_voice(v);
  set8_twice(R_VOICE_CONTROL, C_HALT);
  set8_twice(R_VOLUME_CONTROL, C_HALT);
  set16(R_FREQUENCY, uint16_t(m.bent * 2));
  set8(R_PAN, c.pan == 16 ? w.balance : c.pan);
  m.voice_control = uint8_t(w.voice_modes);
  bool back = w.voice_modes & C_BACKWARD;
  // A backward wave starts at its loop end.
  set16(R_ADDRESS_HIGH, back ? w.loop_end_high : w.start_high);
  set16(R_ADDRESS_LOW, back ? w.loop_end_low : w.start_low);
  set16(R_START_HIGH, w.loop_start_high);
  set16(R_START_LOW, w.loop_start_low);
  // A looping wave ends at its loop end; any other wave ends at its last sample.
  if (w.modes & W_LOOP) {
    set16(R_END_HIGH, w.loop_end_high);
    set16(R_END_LOW, w.loop_end_low);
  } else {
    set_address(R_END_HIGH, wave_end_address(w));
  }
  set16(R_VOLUME, CURRENT_VOLUME_FLOOR);
  set8(R_RAMP_RATE, w.env_rate[0]);
  set8(R_RAMP_START, VOLUME_FLOOR);
  m.ramp_end_value = scaled_offset(w.env_offset[0], m.volume);
  set8(R_RAMP_END, m.ramp_end_value);
  if (modulated(v)) {
    vibrato_setup(v);
    tremolo_setup(v);
  }
  m.volume_control = C_IRQ;
  select_voice(v);
  set8_twice(R_VOLUME_CONTROL, m.volume_control);
  set8_twice(R_VOICE_CONTROL, m.voice_control);
}

// The drum channel looks up a patch per key, the other channels use their current patch. Nothing
// is loaded here: a patch that is not loaded stays silent. Each layer with a wave for the key gets
// its own voice at priority 1, and every voice of the note receives the same list so that
// stop_note can end them together.
void note_on(int channel, int key, int velocity) {
  int p = channel == DRUMS ? gus_patch_map[GUS_PROGRAMS / 2 + key] : ch[channel].patch;
  if (p == GUS_NO_PATCH || p >= gus_patch_count || !(patch(p)->flags & GUS_PATCH_LOADED)) return;
  const PatchRecord& r = *patch(p);
  int8_t note[4] = {-1, -1, -1, -1};
  int count = 0;
  for (int l = 0; l < std::min<int>(r.layers, MAX_LAYERS); ++l) {
    int w = choose_wave(r.layer[l].records, r.layer[l].waves, key);
    if (w < 0) continue;
    int v = gus_alloc_voice(1, stop_note);
    if (v < 0) continue;
    start_layer_voice(v, r.layer[l].records + uint32_t(w) * sizeof(WaveRecord), channel, key, velocity);
    note[count++] = int8_t(v);
  }
  for (int i = 0; i < count; ++i) std::memcpy(mv[note[i]].note_voices, note, sizeof note);
}

// Affects only voices still sounding this key on this channel. Their priority rises by 32. Under
// the sustain pedal they are only marked held and no longer sounding, so a new note on the same
// key is not matched here.
void note_off(int channel, int key) {
  for (int v = 0; v < VOICES; ++v) {
    MidiVoice& m = mv[v];
    if (!(m.flags & V_PLAYING) || m.channel != channel || m.key != key || !m.sounding) continue;
    alloc_priority[v] += 32;  // a released note is taken before a sounding one
    if (ch[channel].sustain) {
      m.pedal_held = 1;
      m.sounding = 0;
    } else {
      release(v);
    }
  }
}

// Releases every voice of the channel that a note-off left held under the pedal.
void sustain_off(int channel) {
  for (int v = 0; v < VOICES; ++v)
    if ((mv[v].flags & V_PLAYING) && mv[v].channel == channel && mv[v].pedal_held) {
      mv[v].pedal_held = 0;
      release(v);
    }
}

void all_notes_off(int channel) {
  for (int v = 0; v < VOICES; ++v) {
    MidiVoice& m = mv[v];
    if (!(m.flags & V_PLAYING) || m.channel != channel) continue;
    // A quick ramp to silence; its end stops the voice.
    m.flags |= V_STOPPING | V_RELEASING;
    m.voice_control &= uint8_t(~C_IRQ);
    select_voice(v);
    // No wave interrupt now; a voice whose sample has ended stays stopped.
    set8(R_VOICE_CONTROL, uint8_t(m.voice_control | (get8(R_VOICE_CONTROL) & C_HALT)));
    set8_twice(R_VOLUME_CONTROL, C_HALT);
    set8(R_RAMP_START, VOLUME_FLOOR);
    set8(R_RAMP_RATE, 0x3F);
    m.volume_control = C_IRQ | C_BACKWARD;
    set8_twice(R_VOLUME_CONTROL, m.volume_control);
  }
}

// Every playing voice of the channel at its new volume, the ramp re-aimed.
void volume_changed(int channel) {
  // A channel of -1 updates every channel's voices. Held voices re-aim at their sustain level
  // without an interrupt, so they stay held; the others re-aim at their current point's target.
  for (int v = 0; v < VOICES; ++v) {
    MidiVoice& m = mv[v];
    if (!(m.flags & V_PLAYING) || (m.flags & V_STOPPING) || (channel >= 0 && m.channel != channel)) continue;
    m.volume = note_volume(m.velocity, m.channel);
    const WaveRecord& w = wave_of(v);
    if (m.flags & V_HELD) {
      ramp_to(v, scaled_offset(w.env_offset[2], m.volume), w.env_rate[2], false);
      continue;
    }
    ramp_to(v, scaled_offset(w.env_offset[m.point], m.volume), w.env_rate[m.point]);
  }
}

// For example, range 2 at value 16383 gives a factor of 1148, and a voice with step 877 then plays
// at 877 * 1148 >> 10 = 983. A voice with vibrato has its amplitude recomputed from the new pitch.
void bend_changed(int channel) {
  ChannelState& c = ch[channel];
  c.bend_factor = uint16_t(std::min<uint32_t>(bend_factor(c.bend_range, c.bend_value), 0xFFFF));
  for (int v = 0; v < VOICES; ++v) {
    MidiVoice& m = mv[v];
    if (!(m.flags & V_PLAYING) || m.channel != channel) continue;
    m.bent = uint16_t(std::min<uint32_t>(uint32_t(m.step) * c.bend_factor >> 10, 0x7FFF));
    if (m.vibrato) vibrato_setup(v);
    write_frequency(v, m.bent);
  }
}

// Recomputes both effects for every playing voice of the channel. A voice left without vibrato is
// set back to its bent pitch, removing the last LFO offset.
void modulation_changed(int channel) {
  for (int v = 0; v < VOICES; ++v) {
    if (!(mv[v].flags & V_PLAYING) || mv[v].channel != channel) continue;
    vibrato_setup(v);
    tremolo_setup(v);
    if (!mv[v].vibrato) write_frequency(v, mv[v].bent);
  }
}

// Handles the controllers listed here and ignores the rest. Data entry and increments act only
// while RPN 0, 0 is selected, which is also the state channel_defaults leaves.
void controller(int channel, int number, int value) {
  ChannelState& c = ch[channel];
  switch (number) {
    case 1:  // modulation: vibrato depth from the wheel
      // For example, 127 gives a depth of 31 and 0 turns the effect off. The rate is fixed at 200
      // with no sweep.
      c.modulation = uint8_t(value ? value * 30 / 128 + 2 : 0);
      c.vibrato_rate = 200;
      c.vibrato_sweep = 0;
      modulation_changed(channel);
      break;
    case 6:  // data entry: the bend range
      if (!c.rpn_msb && !c.rpn_lsb) {
        c.bend_range = uint8_t(std::min(value, 24));
        bend_changed(channel);
      }
      break;
    case 7:
      c.volume = uint8_t(value);
      // For example, volume 64 with expression 127 gives 64; the floor of 1 keeps a valid curve
      // index above 0.
      c.effective = uint8_t(std::max(1, value * c.expression / 127));
      volume_changed(channel);
      break;
    case 10:
      // 0..127 becomes 0..15, for example 64 gives 8, and is written at once to the channel's
      // playing voices.
      c.pan = uint8_t(value >> 3);
      for (int v = 0; v < VOICES; ++v)
        if ((mv[v].flags & V_PLAYING) && mv[v].channel == channel) {
          select_voice(v);
          set8(R_PAN, c.pan);
        }
      break;
    case 11:
      c.expression = uint8_t(value);
      c.effective = uint8_t(std::max(1, c.volume * value / 127));
      volume_changed(channel);
      break;
    case 38:
      if (!c.rpn_msb && !c.rpn_lsb) c.fine = uint8_t(value);
      break;
    case 64:
      // Values from 64 up press the pedal; lifting it releases the held notes, but only if it was
      // pressed.
      if (value > 63) {
        c.sustain = 1;
      } else if (c.sustain) {
        c.sustain = 0;
        sustain_off(channel);
      }
      break;
    case 96:
    case 97:
      // The fine value wraps within its byte.
      if (!c.rpn_msb && !c.rpn_lsb) c.fine = uint8_t(number == 96 ? c.fine + value : c.fine - value);
      break;
    case 100: c.rpn_lsb = uint8_t(value); break;
    case 101: c.rpn_msb = uint8_t(value); break;
    // Lifts the pedal and undoes modulation, bend and volume on the channel's voices. Pan is set
    // back to 16 but not written to the voices until their next note.
    case 121:  // reset
      if (c.sustain) {
        c.sustain = 0;
        sustain_off(channel);
      }
      c.modulation = 0;
      modulation_changed(channel);
      c.bend_value = 8192;
      c.bend_factor = 1024;
      bend_changed(channel);
      c.volume = 100;
      c.expression = 127;
      c.effective = 100;
      volume_changed(channel);
      c.pan = 16;
      break;
    case 120:
    case 123:
    case 124:
    case 125:
    case 126:
    case 127:
      all_notes_off(channel);
      break;
    default: break;
  }
}

// Ends the playing voices whose wave record lies in one of the patch's layers, and points any
// channel using the patch at no patch, all inside the critical section.
void stop_voices_of_patch(int p) {
  const PatchRecord& r = *patch(p);
  gus_enter();
  for (int l = 0; l < std::min<int>(r.layers, MAX_LAYERS); ++l) {
    uint32_t first = r.layer[l].records, last = first + uint32_t(r.layer[l].waves) * sizeof(WaveRecord);
    for (int v = 0; v < VOICES; ++v)
      if ((mv[v].flags & V_PLAYING) && mv[v].wave >= first && mv[v].wave < last) midi_voice_end(v);
  }
  for (ChannelState& c : ch)
    if (c.patch == p) c.patch = GUS_NO_PATCH;
  gus_leave();
}

}  // namespace

// A triangle over four quarters: it rises to the amplitude, falls to 0, goes to minus the
// amplitude and back. For example, amplitude 38 with 2-tick quarters gives +19 at count 1 of
// quarter 0. During a sweep the offset grows from 0 to full over sweep ticks.
void gus_lfo_tick_now() {
  for (int v = 0; v < VOICES; ++v) {
    MidiVoice& m = mv[v];
    if (!(m.flags & V_PLAYING) || !m.vibrato) continue;
    int32_t a = m.amplitude, b = a * m.count / std::max<int>(m.quarter_ticks, 1);
    int32_t offset = m.quarter == 0 ? b : m.quarter == 1 ? a - b : m.quarter == 2 ? -b : -(a - b);
    if (m.sweep_left) {
      offset = offset * (m.sweep - m.sweep_left) / std::max<int>(m.sweep, 1);
      --m.sweep_left;
    }
    write_frequency(v, uint16_t(std::clamp<int32_t>(m.bent + offset, 0, 0x7FFF)));
    if (++m.count >= m.quarter_ticks) {
      m.count = 0;
      m.quarter = uint8_t((m.quarter + 1) & 3);
    }
  }
}

// Note-on with velocity 0 is a note-off. A program change on the drum channel, or to a program
// with no record, is ignored. The bend is rebuilt from its two 7-bit parts: 0x40 0x00 gives 8192,
// centre.
void gus_midi_message(uint8_t status, uint8_t data1, uint8_t data2) {
  if (!gus_midi_opened) return;
  int channel = status & 0x0F, key = data1 & 0x7F, value = data2 & 0x7F;
  gus_enter();
  switch (status & 0xF0) {
    case 0x80: note_off(channel, key); break;
    case 0x90:
      if (value) note_on(channel, key, value);
      else note_off(channel, key);
      break;
    case 0xB0: controller(channel, key, value); break;
    case 0xC0:
      if (channel != DRUMS && gus_patch_map[key] != GUS_NO_PATCH) ch[channel].patch = gus_patch_map[key];
      break;
    case 0xE0:
      ch[channel].bend_value = uint16_t(value << 7 | key);
      bend_changed(channel);
      break;
    default: break;
  }
  gus_leave();
}

void gus_master_volume(int level) {
  // Stored even before MIDI opens; gus_midi_open then sets it from -m.
  master_volume = std::clamp(level, 1, 127);
  if (!gus_midi_opened) return;
  gus_enter();
  volume_changed(-1);
  gus_leave();
}

// A voice that is not playing MIDI reports -1.
int gus_voice_channel(int v) { return v >= 0 && v < VOICES && (mv[v].flags & V_PLAYING) ? mv[v].channel : -1; }
int gus_voice_key(int v) { return v >= 0 && v < VOICES && (mv[v].flags & V_PLAYING) ? mv[v].key : -1; }
int gus_volume_curve(int index) { return volume_curve()[size_t(index & 127)]; }
// The channel number is masked to 0..15, so any value reads a valid channel.
int gus_channel_bend_range(int channel) { return ch[channel & 15].bend_range; }
int gus_channel_bend_factor(int channel) { return ch[channel & 15].bend_factor; }

// --- effect streaming ------------------------------------------------------------------------------

namespace {

// Each staging block is played as two halves; one is refilled while the voice plays the other.
constexpr uint32_t HALF = GUS_STAGING_BYTES / 2;
// Each staging block carries one guard sample past its end: the GF1
// interpolates towards the sample after the one it plays, which at the
// block's end must be the block's first.
constexpr uint32_t STAGING_GUARD = 32;
// Offsets within the host block. Each staging block has a host buffer in the first half of the
// block and a bounce buffer in the second, each GUS_STAGING_BYTES long.
constexpr uint32_t HOST_BUFFERS = 0, BOUNCE_BUFFERS = GUS_HOST_BLOCK_BYTES / 2;
// The BIOS tick count wraps at BIOS_TICKS_A_DAY. FUTURE is half of that: a value of ticks_since at
// or beyond it is taken as a start still ahead.
constexpr int32_t BIOS_TICKS_A_DAY = 1573040, FUTURE = 786520;
constexpr int32_t FRAMES_A_TICK = 1211;  // output frames of 22050 Hz in one BIOS tick
constexpr int STREAM_RATE = 22050;

// WAITING until the first data are in DRAM, PLAYING, STOPPING once the final end is programmed,
// IDLE when unused.
enum StreamState : uint8_t { ST_IDLE, ST_PLAYING, ST_STOPPING, ST_WAITING };

struct Stream {
  uint8_t state;
  uint8_t data16, stereo, loop;
  // A follower switch in next_piece changes it to the queued slot that continues on this voice.
  int slot;                    // the digital engine's slot, -1 once the stream has ended for it
  // In a pair's right voice this field holds -2, which marks the voice's events as its leader's.
  int partner;                 // the right voice of a stereo pair, -1
  int block, block_right;      // staging blocks
  uint32_t sample, length;     // the source
  // Counts the bytes taken from the current sample; it goes back to 0 when the sample loops or a
  // follower takes over.
  uint32_t next;               // source bytes delivered so far (within the sample)
  // half_len: the bytes each voice has in each half. half_last: whether that half holds the last
  // data.
  uint32_t half_len[2];        // bytes per voice in each half
  uint8_t half_last[2];
  // playing is the half the voice is in; stream_wave_done flips it at each boundary.
  uint8_t playing;             // the half the voice plays
  uint8_t fill_half;           // the half a DMA refill is filling
  // The frequency step: 22050 Hz at the board's rate, times 512.
  uint16_t step;
  // 12-bit volume in bits 11-0; start_stream_voice shifts it into bits 15-4 of the register.
  uint16_t volume;
  uint8_t pan;
  int download_flags;  // unsigned data have their sign bit turned on the way
} st[VOICES];

// DRAM addresses of the staging blocks, each with room for the guard after it; 0 for a block that
// could not be allocated, which take_stage never hands out.
uint32_t stage_dram[GUS_STAGING_BLOCKS];
uint8_t stage_user[GUS_STAGING_BLOCKS];  // voice + 1 of the stream using it, 0 free
// Set while a DMA refill is filling the block, so take_stage does not hand it out.
uint8_t stage_filling[GUS_STAGING_BLOCKS];

// The effect block (16384 bytes of locked DOS memory) and the slots' UltraSound fields.
uint32_t host_block = 0;
uint16_t host_selector = 0;
bool host_locked = false;
// The card voice streaming each engine slot's effect, -1 when none.
int8_t slot_voice[VOICE_SLOTS];
// The start is in BIOS ticks: when a queued effect becomes due, or when the effect started. The
// duration, also in ticks, comes from duration_of, and a queued slot waits slot_delay ticks past
// its start.
int32_t slot_start_tick[VOICE_SLOTS], slot_duration[VOICE_SLOTS], slot_delay[VOICE_SLOTS];
// The slot a queued effect follows, -1 when none.
int8_t slot_leader[VOICE_SLOTS];
uint8_t slot_priority[VOICE_SLOTS];
bool tick_hooked = false;
// How many of the four regions gus_open_staging has locked; unlock_staging undoes exactly that
// many.
int staging_locks = 0;

// Resets a stream to idle, with every index at -1, ready for stream_start.
void clear_stream(int v) {
  st[v] = Stream{};
  st[v].slot = st[v].partner = st[v].block = st[v].block_right = -1;
}

// For example, block 2's host buffer lies 2 * GUS_STAGING_BYTES into the host block, and its
// bounce buffer the same distance into the block's second half.
uint32_t host_buffer(int block) { return host_block + HOST_BUFFERS + uint32_t(block) * GUS_STAGING_BYTES; }
uint32_t bounce_buffer(int block) { return host_block + BOUNCE_BUFFERS + uint32_t(block) * GUS_STAGING_BYTES; }

int bios_ticks() { return int32_t(pc::peek32(pc::kBdaTickCount)); }
// For example, 48440 bytes of 16-bit stereo is 12110 frames, so 10 + 1 = 11 ticks; the +1 keeps
// every effect at least one tick long.
int32_t duration_of(uint32_t length, int channels, int bits) {
  uint32_t frames = length;
  if (channels > 1) frames >>= 1;
  if (bits == 16) frames >>= 1;
  return int32_t(frames / FRAMES_A_TICK + 1);
}

// Voice addresses of a staging block's bytes.
uint32_t stage_address(const Stream& s, uint32_t dram, uint32_t offset) {
  // 16-bit streams address their blocks the way 16-bit voices read.
  return s.data16 ? address16(dram + offset) : dram + offset;
}
uint32_t unit(const Stream& s) { return s.data16 ? 2 : 1; }

// The first block that has DRAM, is not filling and has no user; -1 when none.
int take_stage() {
  for (int b = 0; b < GUS_STAGING_BLOCKS; ++b)
    if (stage_dram[b] && !stage_filling[b] && !stage_user[b]) return b;
  return -1;
}

// The slot's follower that continues a stream of the same format, or -1.
int follower_of(int slot) {
  // A queued slot qualifies only when it follows this slot, has its sample set and not still
  // filling, and matches the format exactly, so the voice and its staging layout can carry on
  // unchanged.
  for (int f = 0; f < VOICE_SLOTS; ++f)
    if (voice_state[f] == VOICE_GUS_QUEUED && slot_leader[f] == slot && voice_sample[f] &&
        voice_sample[f] != VOICE_FILLING && voice_channels[f] == voice_channels[slot] && voice_bits[f] == voice_bits[slot] &&
        voice_unsigned[f] == voice_unsigned[slot])
      return f;
  return -1;
}

// The stream's data routine: the next piece, at most half a block a voice.
// A mono piece that lies whole in the sample is taken from there; otherwise the
// end of one source and the start of the next are joined in the block's bounce
// buffer (a stereo piece split there, left then right). Returns the bytes a
// voice, with *host the (left) data's address; *last when no more will come.
uint32_t next_piece(int v, uint32_t* host, bool* last) {
  // Mono data that lie whole in the sample are handed over in place. Otherwise pieces are
  // gathered, looping back or switching to a follower, which then takes over the voice: its slot
  // shows playing on this voice and its start tick is set. Only whole frames are taken, so a
  // stereo pair never splits. For example, 8-bit stereo wants 2 * HALF source bytes and returns
  // HALF bytes for each voice.
  Stream& s = st[v];
  uint32_t frame = (s.stereo ? 2u : 1u) * unit(s);
  uint32_t want = HALF * (s.stereo ? 2 : 1);  // source bytes
  *last = false;
  if (s.slot < 0) return 0;
  uint32_t left = s.length - std::min(s.next, s.length);
  if (!s.stereo && left >= want) {
    *host = s.sample + s.next;
    s.next += want;
    // The last piece is known only when the sample ends with no loop and no follower to continue
    // into.
    if (s.next >= s.length && !s.loop && follower_of(s.slot) < 0) *last = true;
    return want;
  }
  // Gathered in the block's bounce buffer: the end of one source and the start of the next.
  uint8_t gathered[2 * HALF];
  uint32_t got = 0;
  while (got < want) {
    if (s.next >= s.length) {
      if (s.loop) {
        s.next = 0;
      } else {
        int f = follower_of(s.slot);
        if (f < 0) break;
        // The queued effect continues on this voice.
        voice_state[f] = VOICE_GUS_PLAYING;
        slot_voice[f] = int8_t(v);
        slot_start_tick[f] = bios_ticks();
        s.slot = f;
        s.sample = voice_sample[f];
        s.length = voice_length[f];
        s.loop = voice_loop[f];
        s.next = 0;
      }
      // A follower with no data ends the gathering.
      if (!s.length) break;
    }
    uint32_t n = std::min(want - got, s.length - s.next);
    n -= n % frame;
    if (!n) break;
    std::memcpy(gathered + got, pc::linear(s.sample + s.next), n);
    got += n;
    s.next += n;
  }
  // A short gather of a non-looping stream means no more data; the check below also catches a
  // piece that ends exactly at the sample's end.
  if (got < want && !s.loop) *last = true;
  uint32_t per_voice = s.stereo ? got / 2 : got;
  uint8_t* out = pc::linear(bounce_buffer(s.block));
  if (!s.stereo) {
    std::memcpy(out, gathered, got);
  } else {
    // Left samples to the first half of the bounce buffer, right to the second.
    uint32_t u = unit(s);
    // Each frame's left sample goes to the first half of the bounce buffer and its right sample to
    // the second, so the right voice's data start HALF bytes after the left's.
    for (uint32_t i = 0, k = 0; i + 2 * u <= got; i += 2 * u, k += u) {
      std::memcpy(out + k, gathered + i, u);
      std::memcpy(out + HALF + k, gathered + i + u, u);
    }
  }
  *host = bounce_buffer(s.block);
  if (s.next >= s.length && !s.loop && follower_of(s.slot) < 0) *last = true;
  return per_voice;
}

// Copies the block's first sample to just past its end, in each block of a pair. Called whenever
// half 0 has been refilled, so the guard always matches the data there.
void write_guard(int v) {
  Stream& s = st[v];
  for (int side = 0; side < (s.stereo ? 2 : 1); ++side) {
    uint32_t dram = stage_dram[side ? s.block_right : s.block];
    for (uint32_t i = 0; i < unit(s); ++i) gus_poke(dram + GUS_STAGING_BYTES + i, gus_peek(dram + i));
  }
}

// Puts a piece into half `h` of the stream's block(s); DMA for a mono stream
// when it is free. Returns 1 when the data are in place now.
int put_piece(int v, int h, uint32_t host, uint32_t bytes) {
  // A mono piece goes by DMA when no transfer is busy and the data lie below 16 MB. The block is
  // then marked filling, the transfer's owner is set, and 0 is returned while it runs. Anything
  // else is written by PIO before returning 1: both sides of a pair, the right side from host +
  // HALF.
  Stream& s = st[v];
  uint32_t offset = uint32_t(h) * HALF;
  if (!s.stereo && !xfer.busy && host + bytes <= ISA_DMA_LIMIT) {
    gus_download(host, bytes, stage_dram[s.block] + offset, s.download_flags, 1);
    if (xfer.busy) {
      xfer.owner = v + 1;
      s.fill_half = uint8_t(h);
      stage_filling[s.block] = 1;
      return 0;
    }
  } else {
    gus_download(host, bytes, stage_dram[s.block] + offset, s.download_flags, 0);
    if (s.stereo) gus_download(host + HALF, bytes, stage_dram[s.block_right] + offset, s.download_flags, 0);
  }
  // With half 0 in place now, the guard is written here; a DMA refill of half 0 writes it in
  // stream_dma_done.
  if (h == 0) write_guard(v);
  return 1;
}

// Where the voice stops: the last sample of the data in half `h`.
void program_final_end(int v, int h) {
  // The end moves to the last sample of half h: for example, 100 bytes of 8-bit data end at the
  // block's HALF + 99. Roll-over and looping go off, only the leading voice keeps its wave
  // interrupt, and the next such interrupt releases the stream.
  Stream& s = st[v];
  uint32_t n = std::max<uint32_t>(s.half_len[h] / unit(s), 1);
  for (int side = 0; side < (s.stereo ? 2 : 1); ++side) {
    int voice = side ? s.partner : v;
    uint32_t dram = stage_dram[side ? s.block_right : s.block];
    select_voice(voice);
    set_address(R_END_HIGH, stage_address(s, dram, uint32_t(h) * HALF) + n - 1);
    set8(R_VOLUME_CONTROL, uint8_t(get8(R_VOLUME_CONTROL) & 0x7F & ~C_ROLL_OVER));
    set8(R_VOICE_CONTROL, uint8_t((s.data16 ? C_DATA16 : 0) | (side ? 0 : C_IRQ)));
  }
  s.state = ST_STOPPING;
}

// The interrupt at the next half boundary: at the middle (rolling over) or at
// the block's end (looping back to its start).
void program_boundary(int v, int h) {
  // While half 0 plays, the end is set at the middle with roll-over, so the voice runs on into
  // half 1 and still raises its interrupt. While half 1 plays, the end is set at the block's end,
  // where the voice loops back. Each boundary thus raises one wave interrupt.
  Stream& s = st[v];
  for (int side = 0; side < (s.stereo ? 2 : 1); ++side) {
    int voice = side ? s.partner : v;
    uint32_t dram = stage_dram[side ? s.block_right : s.block];
    select_voice(voice);
    set_address(R_END_HIGH, stage_address(s, dram, h == 0 ? HALF : GUS_STAGING_BYTES));
    // Rolling over at the middle; a volume ramp under way goes on.
    uint8_t control = uint8_t(get8(R_VOLUME_CONTROL) & 0x7F & ~C_ROLL_OVER);
    set8(R_VOLUME_CONTROL, uint8_t(control | (h == 0 ? C_ROLL_OVER : 0)));
  }
}

// Both sides of a pair are set up stopped first and started with back-to-back writes at the end.
// If half 0 is already the last, the voice is set to stop after it without looping.
void start_stream_voice(int v) {
  Stream& s = st[v];
  for (int side = 0; side < (s.stereo ? 2 : 1); ++side) {
    int voice = side ? s.partner : v;
    uint32_t dram = stage_dram[side ? s.block_right : s.block];
    select_voice(voice);
    set8_twice(R_VOICE_CONTROL, C_HALT);
    set8_twice(R_VOLUME_CONTROL, C_HALT);
    set16(R_FREQUENCY, uint16_t(s.step * 2));
    // A pair plays hard left and hard right; a mono stream uses its pan.
    set8(R_PAN, s.stereo ? (side ? 15 : 0) : s.pan);
    // A stopped voice still sounds its sample: the address first, then the volume.
    set_address(R_ADDRESS_HIGH, stage_address(s, dram, 0));
    set_address(R_START_HIGH, stage_address(s, dram, 0));
    set16(R_VOLUME, uint16_t(s.volume << 4));  // bits 4-15
  }
  s.playing = 0;
  s.state = ST_PLAYING;
  if (s.half_last[0]) program_final_end(v, 0);
  else program_boundary(v, 0);
  // Both voices of a pair start together.
  for (int side = 0; side < (s.stereo ? 2 : 1); ++side) {
    select_voice(side ? s.partner : v);
    uint8_t control = uint8_t((s.data16 ? C_DATA16 : 0) | (s.half_last[0] ? 0 : C_LOOP) | (side ? 0 : C_IRQ));
    set8(R_VOICE_CONTROL, control);
  }
}

// Each voice stops where it is, ramps quickly to the floor and goes back to the allocator. Both
// blocks are freed, and the partner's stream is cleared before the leader's own. The engine slot
// itself is left for gus_effect_play to reclaim once no stream serves it.
void release_stream(int v) {
  Stream& s = st[v];
  for (int side = 0; side < (s.stereo ? 2 : 1); ++side) {
    int voice = side ? s.partner : v;
    if (voice < 0) continue;
    select_voice(voice);
    // Stopped where it is, and ramped towards silence.
    set8_twice(R_VOICE_CONTROL, C_HALT);
    set8_twice(R_VOLUME_CONTROL, C_HALT);
    set8(R_RAMP_START, VOLUME_FLOOR);
    set8(R_RAMP_RATE, 0x3F);
    set8_twice(R_VOLUME_CONTROL, C_BACKWARD);
    gus_free_voice(voice);
  }
  for (int b : {s.block, s.stereo ? s.block_right : -1})
    if (b >= 0) {
      stage_user[b] = 0;
      stage_filling[b] = 0;
    }
  if (s.partner >= 0) clear_stream(s.partner);
  clear_stream(v);
}

// The stream's DMA-completion routine: the data of a refill (or of the start) are in place.
int stream_dma_done(int playback) {
  // In the second DMA slot, so it hears only completions the download routine did not claim, that
  // is, finished transfers, and only those with an owner. A stream stopped meanwhile is idle and
  // only has the event claimed. Otherwise the block is marked no longer filling, the guard is
  // written after half 0, and a waiting stream starts.
  if (!playback || xfer.busy || !xfer.owner) return 0;
  int v = xfer.owner - 1;
  xfer.owner = 0;
  Stream& s = st[v];
  if (s.state == ST_IDLE) return 1;
  stage_filling[s.block] = 0;
  if (s.fill_half == 0) write_guard(v);
  if (s.state == ST_WAITING) start_stream_voice(v);
  return 1;
}

// The stream's wave routine: a half boundary passed, or the data's end.
int stream_wave_done(int v) {
  // Claims nothing for idle streams or a pair's right voice, so midi_wave_done hears the MIDI
  // voices' events.
  if (v >= VOICES || st[v].state == ST_IDLE || st[v].partner == -2) return 0;
  Stream& s = st[v];
  if (s.state == ST_STOPPING) {
    release_stream(v);
    return 1;
  }
  if (s.state != ST_PLAYING) return 1;
  // The half just finished is refilled while the other plays. For example, after half 0 ends,
  // playing becomes 1, the next piece goes into half 0, and the end is set at the block's end.
  int done = s.playing, cur = 1 - done;
  s.playing = uint8_t(cur);
  if (s.half_last[cur]) {
    program_final_end(v, cur);
    return 1;
  }
  uint32_t host = 0;
  bool last = false;
  uint32_t bytes = next_piece(v, &host, &last);
  s.half_len[done] = bytes;
  s.half_last[done] = bytes ? last : 0;
  // With no more data, the voice stops at the end of the half it is now playing.
  if (!bytes) {
    program_final_end(v, cur);
    return 1;
  }
  put_piece(v, done, host, bytes);
  program_boundary(v, cur);
  return 1;
}

// Installed after the download routine, making it second for DMA events, and before the MIDI
// routines, making it first for wave events.
int streams_init() {
  for (int v = 0; v < VOICES; ++v) clear_stream(v);
  int r = gus_install_routine(GUS_DMA_SLOT, stream_dma_done);
  if (!r) r = gus_install_routine(GUS_WAVE_SLOT, stream_wave_done);
  return r;
}

// A stream on a new voice (a pair for stereo) for an engine slot: the voice, or -1.
int stream_start(int slot, uint32_t sample, uint32_t length, int volume, int pan, int channels, int bits, int loop,
                 bool is_unsigned) {
  // The length is cut to whole 4-byte units and must leave at least one. A pair needs two blocks
  // and two voices, all taken inside the critical section. The voices get priority 0, so MIDI
  // notes cannot take them.
  length &= ~3u;
  if (length < 4) return -1;
  bool stereo = channels > 1;
  gus_enter();
  int block = take_stage(), right = -1;
  if (block >= 0 && stereo) {
    // The first block is held with a marker so the second take_stage cannot return it again, then
    // given back until the stream claims both below.
    stage_user[block] = 0xFF;  // held while the second is chosen
    right = take_stage();
    stage_user[block] = 0;
  }
  int v = block >= 0 && (!stereo || right >= 0) ? gus_alloc_voice(0, nullptr) : -1;
  int partner = v >= 0 && stereo ? gus_alloc_voice(0, nullptr) : -1;
  if (v < 0 || (stereo && partner < 0)) {
    if (v >= 0) gus_free_voice(v);
    gus_leave();
    return -1;
  }
  Stream& s = st[v];
  s = Stream{};
  s.state = ST_WAITING;
  s.data16 = bits == 16 && sound_config.output_16bit;
  s.download_flags = is_unsigned ? GUS_INVERT | (s.data16 ? GUS_DATA16 : 0) : 0;
  s.stereo = stereo;
  s.loop = uint8_t(loop ? 1 : 0);
  s.slot = slot;
  s.partner = partner;
  s.block = block;
  s.block_right = right;
  s.sample = sample;
  s.length = length;
  uint32_t rate = uint32_t(gus_board.rate);
  // For example, at 25725 Hz the step is 439 and the register gets 878.
  s.step = uint16_t((STREAM_RATE * 512 + rate / 2) / rate);
  // For example, if output_levels[1] were 64, volume 127 would give 127 * 64 * 2500 >> 14 = 1240,
  // plus 1595 = 2835, cut to 0xB10.
  int level = (volume * output_levels[1] * 2500 >> 14) + 1595;
  s.volume = uint16_t(std::clamp(level & 0xFF0, 0x50, 0xFB0));  // 12-bit
  s.pan = uint8_t((pan >> 3) & 15);
  if (partner >= 0) {
    clear_stream(partner);
    // The right voice is given a stream record marked as a partner and playing, so the leader's
    // handling covers it and the voice is not taken as free.
    st[partner].partner = -2;  // the right half of a pair: its events are its leader's
    st[partner].state = ST_PLAYING;
  }
  stage_user[block] = uint8_t(v + 1);
  if (right >= 0) stage_user[right] = uint8_t(v + 1);
  // The first data: both halves, through the block's host buffer (a pair's
  // straight from the bounce buffer, by programmed I/O).
  uint8_t* buffer = pc::linear(host_buffer(block));
  for (int h = 0; h < 2; ++h) {
    if (h == 1 && s.half_last[0]) break;
    uint32_t host = 0;
    bool last = false;
    uint32_t bytes = next_piece(v, &host, &last);
    if (!bytes) {
      s.half_last[0] = 1;
      break;
    }
    s.half_len[h] = bytes;
    s.half_last[h] = last;
    if (stereo) {
      gus_download(host, bytes, stage_dram[block] + uint32_t(h) * HALF, s.download_flags, 0);
      gus_download(host + HALF, bytes, stage_dram[right] + uint32_t(h) * HALF, s.download_flags, 0);
    } else {
      std::memcpy(buffer + h * HALF, pc::linear(host), bytes);
    }
  }
  if (!s.half_len[0]) {
    release_stream(v);
    gus_leave();
    return -1;
  }
  // Both halves go in one download from the host buffer; when half 0 is last, only half 0 goes.
  uint32_t first = s.half_len[0] + (s.half_last[0] ? 0 : s.half_len[1]);
  int started = 1;
  if (!stereo) {
    s.fill_half = 0;
    started = put_piece(v, 0, host_buffer(block), first);
  } else {
    write_guard(v);
  }
  // When the first download is still running by DMA, the stream stays waiting and stream_dma_done
  // starts it.
  if (started) start_stream_voice(v);
  gus_leave();
  return v;
}

}  // namespace

// Stops a transfer this stream owns before releasing, so its completion cannot act on the cleared
// stream. Calls for a pair's right voice are ignored; the leader stops both.
void gus_stream_stop(int v) {
  if (v < 0 || v >= VOICES || st[v].state == ST_IDLE || st[v].partner == -2) return;
  gus_enter();
  if (xfer.owner == v + 1) dma_abort();
  release_stream(v);
  gus_leave();
}

// The volume is in the same 12-bit form as a stream's, clamped to 0x50..0xFB0. The ramp runs at
// rate 0x3F from the current level: going down sets the start bound and the backward bit, going up
// sets the end bound. Roll-over is kept and no interrupt is asked for, so the stream's boundaries
// are not disturbed.
void gus_stream_volume(int v, int volume) {
  if (v < 0 || v >= VOICES) return;
  gus_enter();
  select_voice(v);
  set8_twice(R_VOLUME_CONTROL, C_HALT);
  int current = (get16(R_VOLUME) >> 4) & 0xFF0;
  set8(R_RAMP_RATE, 0x3F);
  int t = std::max(volume & 0xFF0, 0x50);
  // Values from 0xFC0 up are taken as 0xFB0.
  if (t > 0xFBF) t = 0xFB0;
  // A stream still waiting for its first data starts at this volume.
  st[v].volume = uint16_t(t);
  uint8_t control = get8(R_VOLUME_CONTROL) & uint8_t(C_ROLL_OVER | C_BACKWARD);
  if (current > t) {
    set8(R_RAMP_START, uint8_t(t >> 4));
    set8(R_RAMP_END, VOLUME_TOP);
    control |= C_BACKWARD;
  } else if (current < t) {
    set8(R_RAMP_START, VOLUME_FLOOR);
    set8(R_RAMP_END, uint8_t(t >> 4));
    control &= uint8_t(~C_BACKWARD);
  }
  set8_twice(R_VOLUME_CONTROL, control);
  gus_leave();
}

// Stores and writes the pan at once; only the low four bits are used.
void gus_stream_pan(int v, int pan) {
  if (v < 0 || v >= VOICES) return;
  gus_enter();
  select_voice(v);
  st[v].pan = uint8_t(pan & 15);
  set8(R_PAN, uint8_t(pan & 15));
  gus_leave();
}

// --- the digital engine's effects ---------------------------------------------------------------------

namespace {

// Slot in the high byte, generation in the low: for example, slot 3 in generation 7 gives 0x0307.
// Each new use of a slot raises the generation, so an old handle no longer matches.
uint16_t slot_handle(int slot) { return uint16_t(slot << 8 | voice_generation[slot]); }

// The card voice streaming an engine slot's effect now, or -1.
int streaming_voice(int slot) {
  // The voice counts only while its stream is still serving this slot; after a follower takes
  // over, the leader's slot no longer has it.
  int v = slot_voice[slot];
  return v >= 0 && st[v].state != ST_IDLE && st[v].slot == slot ? v : -1;
}

// Makes the slot reusable: no sample, no state, no voice, no leader.
void slot_free(int slot) {
  voice_sample[slot] = 0;
  voice_state[slot] = 0;
  slot_voice[slot] = -1;
  slot_leader[slot] = -1;
}

// What an effect in `slot` plays and for how long, for its stream to read
// when it starts.
void fill_effect(int slot, uint32_t length, int volume, int pan, int channels, int bits, int loop, int flags) {
  // Lengths are cut to 4-byte units as stream_start does. The volume is clamped to 0..127, and the
  // duration in ticks is derived from the length and format.
  length &= ~3u;
  voice_length[slot] = length;
  voice_volume[slot] = uint8_t(std::clamp(volume, 0, 127));
  voice_pan[slot] = uint8_t(pan);
  voice_channels[slot] = channels;
  voice_bits[slot] = bits;
  voice_loop[slot] = uint8_t(loop ? 1 : 0);
  voice_unsigned[slot] = uint8_t(flags & SAMPLE_UNSIGNED ? 1 : 0);
  voice_note[slot] = 64;
  slot_duration[slot] = duration_of(length, channels, bits);
  slot_delay[slot] = 0;
}

// Starts the stream of a slot that holds its effect; false when no staging block or voice was free.
bool slot_start(int slot) {
  // On success the slot is marked playing on the stream's voice and its start tick is taken now.
  int v = stream_start(slot, voice_sample[slot], voice_length[slot], voice_volume[slot], voice_pan[slot],
                       voice_channels[slot], voice_bits[slot], voice_loop[slot], voice_unsigned[slot]);
  if (v < 0) return false;
  slot_voice[slot] = int8_t(v);
  voice_state[slot] = VOICE_GUS_PLAYING;
  slot_start_tick[slot] = bios_ticks();
  return true;
}

}  // namespace

// Slots playing on the card whose stream has ended, but whose sample is not still filling, are
// given back before a slot is claimed, all with interrupts disabled. The generation rises before
// the sample is set. If the effect is too short or no stream can start, the slot is freed and
// NO_VOICE returned.
uint16_t gus_effect_play(uint32_t sample, uint32_t length, int volume, int pan, int channels, int bits, int loop,
                         int priority, int flags) {
  uint32_t interrupts = pc::save_flags_cli();
  // Slots whose stream has ended are given back first; queued slots wait.
  for (int slot = 0; slot < VOICE_SLOTS; ++slot)
    if (voice_state[slot] == VOICE_GUS_PLAYING && slot_voice[slot] >= 0 && voice_sample[slot] != VOICE_FILLING &&
        streaming_voice(slot) < 0)
      slot_free(slot);
  int slot = claim_voice_slot();
  pc::restore_flags(interrupts);
  if (slot < 0) return NO_VOICE;

  fill_effect(slot, length, volume, pan, channels, bits, loop, flags);
  slot_priority[slot] = uint8_t(priority);
  slot_leader[slot] = -1;
  ++voice_generation[slot];
  voice_sample[slot] = sample;  // the stream reads it
  if (voice_length[slot] < 4 || !slot_start(slot)) {
    slot_free(slot);
    return NO_VOICE;
  }
  return slot_handle(slot);
}

// The new slot is due at the old one's start plus its duration, wrapped at the day's tick count: a
// start of 1573035 with 11 ticks gives 6. Either gus_effect_service starts it then, or the old
// stream runs into it on the same voice through follower_of.
uint16_t gus_effect_queue(int old, uint32_t sample, uint32_t length, int volume, int pan, int channels, int bits,
                          int loop, int flags) {
  uint32_t interrupts = pc::save_flags_cli();
  int slot = claim_voice_slot();
  if (slot < 0) {
    pc::restore_flags(interrupts);
    return NO_VOICE;
  }
  // It follows the old effect: it starts when that one's time is up, or
  // earlier on the same voice when the stream runs out of data.
  int32_t end = slot_start_tick[old] + slot_duration[old];
  if (end >= BIOS_TICKS_A_DAY) end -= BIOS_TICKS_A_DAY;
  fill_effect(slot, length, volume, pan, channels, bits, loop, flags);
  slot_start_tick[slot] = end;
  slot_leader[slot] = int8_t(old);
  slot_voice[slot] = -1;
  ++voice_generation[slot];
  voice_state[slot] = VOICE_GUS_QUEUED;
  voice_sample[slot] = sample;
  pc::restore_flags(interrupts);
  return slot_handle(slot);
}

// A queued slot with its sample in place starts once its start tick has passed by at least its
// delay; a tick count of FUTURE or more means the start is still ahead. A slot whose stream cannot
// start is freed.
void gus_effect_service() {
  if (!(gus_board.flags & F_OPEN)) return;
  for (int slot = 0; slot < VOICE_SLOTS; ++slot) {
    if (voice_state[slot] != VOICE_GUS_QUEUED || !voice_sample[slot] || voice_sample[slot] == VOICE_FILLING) continue;
    int32_t since = ticks_since(slot_start_tick[slot]);
    if (since < slot_delay[slot] || since >= FUTURE) continue;
    if (!slot_start(slot)) slot_free(slot);
  }
}

// Stops the stream only while it still serves this slot, so a voice a follower has taken over
// keeps playing. The slot's state and sample are left as they are.
void gus_slot_stop(int slot) {
  if (slot < 0 || slot >= VOICE_SLOTS) return;
  uint32_t flags = pc::save_flags_cli();
  int v = streaming_voice(slot);
  if (v >= 0) gus_stream_stop(v);
  slot_voice[slot] = -1;
  slot_leader[slot] = -1;
  pc::restore_flags(flags);
}

// Right voices of pairs are skipped, since stopping the leader stops both.
void gus_stop_all_streams() {
  for (int v = 0; v < VOICES; ++v)
    if (st[v].state != ST_IDLE && st[v].partner != -2) gus_stream_stop(v);
}

int gus_slot_voice(int slot) { return slot >= 0 && slot < VOICE_SLOTS ? streaming_voice(slot) : -1; }

// Converted to the stream's 12-bit form the same way stream_start does.
void gus_slot_volume(int slot, int volume) {
  int v = gus_slot_voice(slot);
  if (v < 0) return;
  int level = (std::clamp(volume, 0, 127) * output_levels[1] * 2500 >> 14) + 1595;
  gus_stream_volume(v, level);
  // Both sides of a stereo effect, or its balance would shift.
  if (st[v].stereo) gus_stream_volume(st[v].partner, level);
}

void gus_slot_pan(int slot, int pan) {
  int v = gus_slot_voice(slot);
  // A stereo effect keeps its sides hard left and right.
  if (v >= 0 && !st[v].stereo) gus_stream_pan(v, (pan >> 3) & 15);
}

namespace {
// The stream's position in the sample: the source bytes delivered so far.
int32_t stream_position(int slot) {
  // The count of source bytes already handed to the card, which includes data still waiting in the
  // staging block.
  int v = gus_slot_voice(slot);
  return v < 0 ? -1 : int32_t(st[v].next);
}
}  // namespace

// One staging block behind what has been delivered, not below 0, and rounded down to 4 bytes.
int32_t gus_slot_mixed_position(int slot) {
  int32_t p = stream_position(slot);
  if (p < 0) return -1;
  return std::max<int32_t>(p - int32_t(GUS_STAGING_BYTES), 0) & ~3;
}

// Past the first block it matches gus_slot_mixed_position. Within it, a looping effect counts back
// from the sample's end: with length 10000, a delivered count of GUS_STAGING_BYTES - 100 gives
// 9900. A non-looping one gives 0.
int32_t gus_slot_played_position(int slot) {
  int32_t p = stream_position(slot);
  if (p < 0) return -1;
  if (p > int32_t(GUS_STAGING_BYTES) - 1) return (p - int32_t(GUS_STAGING_BYTES)) & ~3;
  if (voice_loop[slot]) return std::max<int32_t>(int32_t(voice_length[slot]) + p - int32_t(GUS_STAGING_BYTES), 0) & ~3;
  return 0;
}

// --- the timer tick, staging, open and close ---------------------------------------------------------

namespace {
constexpr uint32_t INTERRUPT_CODE_SIZE = 14336;  // the voice layer to the streaming layer
constexpr uint32_t GUS_DATA_SIZE = 6144;
constexpr uint32_t ENTRIES_SIZE = 64;            // the entries and their saved stack pointers
// One BIOS tick in timer counts at the standard divisor of 65536.
constexpr uint32_t BIOS_TICK_COUNTS = 0x10000;

// A region to lock, by linear address and size.
struct LockRegion {
  uint32_t address, size;
};
uint32_t code_region() { return pc::dpmi_named_region("UltraSound interrupt code", INTERRUPT_CODE_SIZE); }
uint32_t data_region() { return pc::dpmi_named_region("UltraSound data", GUS_DATA_SIZE); }
uint32_t entries_region() { return pc::dpmi_named_region("UltraSound entries", ENTRIES_SIZE); }

// Only the outermost entry runs the service, so a tick arriving while it still runs is dropped.
void tick_service() {
  if (++tick_nesting == 1) gus_effect_service();  // on the second private stack
  --tick_nesting;
}

// Unlocks in the reverse order of locking, and only the regions that staging_locks says were
// locked.
void unlock_staging() {
  const LockRegion regions[4] = {{code_region(), INTERRUPT_CODE_SIZE},
                                 {data_region(), GUS_DATA_SIZE},
                                 {entries_region(), ENTRIES_SIZE},
                                 {gus_stacks.addr(), sizeof(GusStacks)}};
  for (int i = staging_locks - 1; i >= 0; --i) unlock_region(regions[i].address, regions[i].size);
  staging_locks = 0;
}

// The DRAM goes back only while the board is open, since the heap lives there; otherwise the
// addresses are just forgotten. Users and filling marks are cleared either way.
void free_staging() {
  for (int b = 0; b < GUS_STAGING_BLOCKS; ++b) {
    if (stage_dram[b] && (gus_board.flags & F_OPEN)) gus_dram_free(stage_dram[b]);
    stage_dram[b] = 0;
    stage_user[b] = stage_filling[b] = 0;
  }
}
}  // namespace

// Interrupts are enabled for the service. When the driver's own timer is not active and there is
// no tick increment, each BIOS tick adds one full tick's count to both elapsed counters. The
// previous INT 1Ch handler is called last.
void gus_user_tick_isr() {
  pc::sti();
  if (!driver_timer_active && !timer_tick_increment) {
    elapsed_counts_a += BIOS_TICK_COUNTS;
    elapsed_counts_b += BIOS_TICK_COUNTS;
  }
  tick_service();
  if (saved_int1c) pc::call_vector(saved_int1c);
}

// The same service, called from the driver's own timer chain.
void gus_timer_chain() { tick_service(); }

// Not hooked when an external timer divisor is set, or twice.
void gus_hook_user_tick() {
  if (external_timer_divisor || tick_hooked) return;
  saved_int1c = crt::_dos_getvect(0x1C);
  crt::_dos_setvect(0x1C, pc::register_handler(gus_user_tick_isr, "gus_user_tick_isr"));
  tick_hooked = true;
}

// Restores the saved vector and forgets it; a second call does nothing.
void gus_unhook_user_tick() {
  if (!tick_hooked) return;
  crt::_dos_setvect(0x1C, saved_int1c);
  saved_int1c = pc::FarPtr();
  tick_hooked = false;
}

// Locks the interrupt code, data, entries and stacks once, undoing the locks already made if any
// fails. It then allocates DRAM for each staging block that has none. Returns 1 even when some
// blocks got no DRAM; gus_staging_ready tells how many did.
int gus_open_staging() {
  if (!(gus_board.flags & F_OPEN)) return 0;
  if (!staging_locks) {
    const LockRegion regions[4] = {{code_region(), INTERRUPT_CODE_SIZE},
                                   {data_region(), GUS_DATA_SIZE},
                                   {entries_region(), ENTRIES_SIZE},
                                   {gus_stacks.addr(), sizeof(GusStacks)}};
    for (const LockRegion& r : regions) {
      if (!lock_region(r.address, r.size)) {
        unlock_staging();
        return 0;
      }
      ++staging_locks;
    }
  }
  for (int b = 0; b < GUS_STAGING_BLOCKS; ++b)
    if (!stage_dram[b]) stage_dram[b] = gus_dram_alloc(GUS_STAGING_BYTES + STAGING_GUARD);
  return 1;
}

// The number of staging blocks that have DRAM, and so the most streams that can run at once.
int gus_staging_ready() {
  int n = 0;
  for (uint32_t d : stage_dram) n += d != 0;
  return n;
}

// Takes and locks the host block first, then opens the MIDI side, which opens the board, and the
// staging. A failure in either frees the host block. On success the tick hook is installed and
// output is marked running.
int gus_wave_open() {
  if (!host_block) {
    uint32_t block = lowmem_alloc(GUS_HOST_BLOCK_BYTES, &host_selector);
    if (!block) return 0;
    if (!lock_region(block, GUS_HOST_BLOCK_BYTES)) {
      lowmem_free(host_selector);
      return 0;
    }
    host_block = block;
    host_locked = true;
  }
  const SoundDriverConfig& c = sound_config;
  if (!gus_midi_open(c.ultramid, c.ultrasnd, c.ultradir) || !gus_open_staging()) {
    gus_free_block();
    return 0;
  }
  gus_hook_user_tick();
  output_running = 1;
  return 1;
}

// Only unhooks the tick and clears the running mark; the board, the staging and the host block
// stay.
void gus_wave_close() {
  gus_unhook_user_tick();
  output_running = 0;
}

// Unlocks the host block before freeing it; nothing is done when there is none.
void gus_free_block() {
  if (!host_block) return;
  if (host_locked) unlock_region(host_block, GUS_HOST_BLOCK_BYTES);
  lowmem_free(host_selector);
  host_block = 0;
  host_locked = false;
}

// --- the MIDI side's start and end ----------------------------------------------------------------------

int gus_midi_open(const char* option_text, const char* ultrasnd, const char* ultradir) {
  // A second open succeeds at once. It parses the options, opens the board with 28 voices asked
  // for, picks the map column from the free DRAM, and reads the map. For example, 1 MB free gives
  // column 3. Any failure closes the board and returns 0.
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
  gus_column = free_bytes <= 0x40000 ? 0 : free_bytes <= 0x80000 ? 1 : free_bytes <= 0xC0000 ? 2 : 3;
  if (gus_read_patch_map(options.map_name) < 0) {
    gus_board_close();
    return 0;
  }
  channel_defaults();
  gus_midi_opened = 1;
  // With -c every patch is loaded now rather than on demand.
  if (options.use_column)
    for (int p = 0; p < gus_patch_count; ++p)
      if (!(patch(p)->flags & GUS_PATCH_LOADED)) gus_load_patch(p);  // a patch that fails stays silent
  if (options.line_in) gus_line_in(1);
  return 1;
}

// Streams stop before their DRAM is freed, and the staging DRAM is freed while the board is still
// open, since free_staging needs F_OPEN. The board closes next, and the locked regions are
// unlocked last.
void gus_midi_close() {
  if (!gus_midi_opened && !(gus_board.flags & F_OPEN)) return;
  gus_stop_all_streams();
  free_patch_table();
  free_staging();
  gus_board_close();
  unlock_staging();
  gus_midi_opened = 0;
}

// Puts every piece of state back to its starting value without touching the hardware, vectors or
// memory blocks.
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
  alloc_mask = 0;
  order_counter = 0;
  lfo_users = 0;
  for (int v = 0; v < VOICES; ++v) {
    mv[v] = MidiVoice{};
    mv[v].channel = -1;
    clear_stream(v);
  }
  std::memset(stage_dram, 0, sizeof stage_dram);
  std::memset(stage_user, 0, sizeof stage_user);
  std::memset(stage_filling, 0, sizeof stage_filling);
  host_block = 0;
  host_locked = false;
  for (int slot = 0; slot < VOICE_SLOTS; ++slot) slot_voice[slot] = slot_leader[slot] = -1;
  tick_hooked = false;
  staging_locks = 0;
  io_high_shadow = 0xFF;
}

}  // namespace sounddrv
