// The card's interrupt: finding the card, hooking its vector in protected and
// real mode, the interrupt controllers' masks, the INT 1Ch mixer hook, and the
// start and stop of a transfer.
#include <cstring>

#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"
#include "sounddrv/cards/codec.h"
#include "sounddrv/cards/sound_blaster.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/library_state.h"
#include "sounddrv/mixer.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/timer_service.h"
#include "platform/kits/crt.h"

namespace sounddrv {

uint8_t output_running = 0;
uint8_t rearm_transfer = 0;
uint32_t transfer_length = 0;
uint16_t transfer_stereo = 0;
uint32_t transfer_phys = 0;
uint32_t transfer_ring_linear = 0;
int32_t mix_mark = -1;
uint16_t current_rate = 0;
uint16_t dsp_version = 0;
uint8_t saved_mixer_0e = 0;
uint32_t silence_pattern = 0x80808080u;
uint32_t pas_shadow = 0;

uint8_t irq_vector = 0;
pc::FarPtr saved_irq_vector;
pc::FarPtr saved_int1c;
uint16_t irq_stub_segment = 0;

// Real-mode code, assembled by hand:
//   0: int 1Fh / iret
//   3: cmp si,0 / jnz +7 / call far cs:[22] / jmp +5 / call far cs:[26] / iret / nop
const uint8_t irq_stub[IRQ_STUB_SIZE] = {
    0xCD, 0x1F, 0xCF,                                                       //
    0x83, 0xFE, 0x00, 0x75, 0x07, 0x2E, 0xFF, 0x1E, 0x16, 0x00, 0xEB, 0x05,  //
    0x2E, 0xFF, 0x1E, 0x1A, 0x00, 0xCF, 0x90,                               //
    0x00, 0x00, 0x00, 0x00,                                                 // first driver entry
    0x00, 0x00, 0x00, 0x00,                                                 // second driver entry
};

namespace {

uint16_t irq_stub_selector = 0;
uint8_t saved_mask = 0;  // the controller's mask register before the install
uint8_t saved_mask_port = 0;
int irq_line = 0;

// Vectors the install points into its DOS stub, given back at the removal so
// that none points into freed memory once the program has ended.
pc::FarPtr saved_int1f;
bool int1f_saved = false;
pc::RealPtr saved_real_irq_vector;
bool real_irq_saved = false;
pc::RealPtr saved_real_int66;
bool real_int66_saved = false;

uint8_t sound_irq_vector_of(int irq) { return uint8_t(irq < 8 ? irq + 8 : irq + 0x68); }

pc::FarPtr sound_irq_entry() { return pc::register_handler(sound_irq_handler, "sound_irq_handler"); }

void restore_real_int66() {
  if (!real_int66_saved) return;
  set_real_mode_vector(0x66, saved_real_int66.segment, saved_real_int66.offset);
  real_int66_saved = false;
}

}  // namespace

// --- the Pro Audio Spectrum DOS driver ------------------------------------------------------

void pas_driver_init() {
  RealModeRegisters& rm = real_mode_block();
  rm.eax = 0xBC00u;
  rm.ebx = 0x3F3Fu;
  if (!real_mode_int(0x2F)) return;
  if (((uint16_t(rm.ebx) ^ uint16_t(rm.ecx) ^ uint16_t(rm.edx)) & 0xFFFF) != 0x4D56) return;

  real_mode_block().eax = 0xBC02u;
  if (!real_mode_int(0x2F)) return;
  pas_shadow = uint32_t(uint16_t(real_mode_registers->edx)) * 16 + uint16_t(real_mode_registers->ebx);

  real_mode_block().eax = 0xBC04u;
  if (!real_mode_int(0x2F)) return;
  sound_config.sb_dma = uint8_t(real_mode_registers->ebx);
  sound_config.sb_irq = uint8_t(real_mode_registers->ecx);

  dsp_version = 0x200;
  // The card's ports are write-only: the driver's shadow holds their values.
  pas_write(0xB8B, uint8_t(pc::peek8(pas_shadow + 0x0F) | 8), 0x0F);
}

void pas_int66_install() {
  if (!irq_stub_segment) return;
  if (!real_int66_saved) {
    saved_real_int66 = real_mode_vector(0x66);
    real_int66_saved = true;
  }
  set_real_mode_vector(0x66, irq_stub_segment, IRQ_STUB_DISPATCH);
  RealModeRegisters& rm = real_mode_block();
  rm.eax = 0xBC03u;
  if (!real_mode_int(0x2F)) return;
  uint32_t table = uint32_t(uint16_t(rm.edx)) * 16 + uint16_t(rm.ebx);
  uint32_t stub = uint32_t(irq_stub_segment) << 4;
  pc::poke32(stub + IRQ_STUB_FIRST_ENTRY, pc::peek32(table));
  pc::poke32(stub + IRQ_STUB_SECOND_ENTRY, pc::peek32(table + 4));
}

// --- install and removal --------------------------------------------------------------------

namespace {
// Not the timer's, the keyboard's, the real-time clock's or the coprocessor's.
bool card_irq_line(int line) { return line != 0 && line != 1 && line != 8 && line != 13; }
}  // namespace

uint16_t install_sound_irq() {
  const SoundDriverConfig& c = sound_config;
  silence_pattern = c.output_16bit ? 0 : 0x80808080u;
  dsp_version = 0;

  if (c.codec_family) {
    if (c.soundscape) {
      if (sscape_open()) dsp_version = 0x100;
    } else if (codec_open()) {
      dsp_version = 0x100;
    }
  } else if (c.ess_extended) {
    dsp_version = ess_open();
  } else if (c.pas_present) {
    pas_driver_init();
  } else {
    sb_dsp_init();
  }
  // A damaged setting may name a line no card can raise; hooking the timer's
  // or the keyboard's would stop the PC's clock or take its keys.
  if (!dsp_version || !card_irq_line(c.sb_irq == 2 ? 9 : c.sb_irq & 15)) goto failure;

  if (!irq_stub_segment) {
    uint32_t block = lowmem_alloc(2 * 16, &irq_stub_selector);
    if (!block) goto failure;
    std::memcpy(pc::linear(block), irq_stub, IRQ_STUB_SIZE);
    irq_stub_segment = uint16_t(block >> 4);
  }
  if (c.pas_present) pas_int66_install();
  vds_descriptor();
  if (!lock_driver_memory()) goto failure;

  output_running = 0;
  current_rate = 0;
  rearm_transfer = 0;
  mix_mark = -1;

  irq_line = c.sb_irq == 2 ? 9 : c.sb_irq & 15;
  irq_vector = sound_irq_vector_of(irq_line);

  install_tick_hook();

  saved_irq_vector = crt::_dos_getvect(irq_vector);
  crt::_dos_setvect(irq_vector, sound_irq_entry());

  if (irq_vector > 0x2E) {
    saved_int1f = crt::_dos_getvect(0x1F);
    int1f_saved = true;
    crt::_dos_setvect(0x1F, sound_irq_entry());
    saved_real_irq_vector = real_mode_vector(irq_vector);
    real_irq_saved = true;
    set_real_mode_vector(irq_vector, irq_stub_segment, 0);
  }

  pc::cli();
  saved_mask_port = irq_line >= 8 ? 0xA1 : 0x21;
  saved_mask = pc::inp(saved_mask_port);
  pc::outp(saved_mask_port, uint8_t(saved_mask & ~(1 << (irq_line & 7))));
  pc::sti();
  return dsp_version;

failure:
  dsp_version = 0;
  restore_real_int66();
  unlock_driver_memory();
  return 0;
}

void remove_sound_irq() {
  if (!irq_vector) return;
  const SoundDriverConfig& c = sound_config;
  if (c.ess_extended) {
    ess_close();
  } else {
    stop_output();
    if (c.soundscape) {
      sscape_close();
    } else if (c.codec_family) {
      codec_release();
    } else if (!c.pas_present) {
      dsp_write(uint16_t(c.sb_port + 0xC), 0xD3);
      if ((dsp_version >> 8) == 3) {
        pc::outp(uint16_t(c.sb_port + 4), 0x0E);
        pc::outp(uint16_t(c.sb_port + 5), saved_mixer_0e);
      }
    }
  }

  pc::cli();
  uint8_t bit = uint8_t(1 << (irq_line & 7));
  uint8_t mask = pc::inp(saved_mask_port);
  pc::outp(saved_mask_port, uint8_t((mask & ~bit) | (saved_mask & bit)));

  crt::_dos_setvect(irq_vector, saved_irq_vector);
  remove_tick_hook();
  if (int1f_saved) crt::_dos_setvect(0x1F, saved_int1f);
  int1f_saved = false;
  if (real_irq_saved) set_real_mode_vector(irq_vector, saved_real_irq_vector.segment, saved_real_irq_vector.offset);
  real_irq_saved = false;
  restore_real_int66();
  pc::sti();
  unlock_driver_memory();
  saved_int1c = pc::FarPtr();
  irq_vector = 0;
}

// --- the INT 1Ch mixer hook -------------------------------------------------------------------

void install_tick_hook() {
  if (external_timer_divisor) return;
  saved_int1c = crt::_dos_getvect(0x1C);
  crt::_dos_setvect(0x1C, pc::register_handler(user_tick_isr, "user_tick_isr"));
}

void remove_tick_hook() {
  if (!saved_int1c) return;
  crt::_dos_setvect(0x1C, saved_int1c);
  saved_int1c = pc::FarPtr();
}

// --- a transfer -----------------------------------------------------------------------------------

void start_output(uint32_t physical, uint32_t length, uint16_t rate, uint16_t stereo) {
  transfer_length = length;
  transfer_stereo = stereo;
  transfer_phys = physical;
  transfer_ring_linear = ring_base;
  mix_mark = 0;
  pc::cli();
  start_transfer(physical, length, rate);
  pc::sti();
  output_running = 1;
}

void stop_output() {
  if (!output_running) return;
  const SoundDriverConfig& c = sound_config;
  if (c.codec_family) {
    pc::cli();
    codec_stop();
    output_running = 0;
    pc::sti();
    return;
  }
  if (c.pas_present) {
    pc::cli();
    pas_write(0xB8A, 0x29, 0x0E);
    pas_write(0xF8A, 0x99, 0x12);
    dma_mask();
    pas_write(0xF8A, 0x39, 0x12);
    output_running = 0;
    pc::sti();
    return;
  }
  uint16_t status = uint16_t(c.sb_port + 0xC);
  pc::cli();
  if ((dsp_version >> 8) == 3 && transfer_stereo) dsp_reset();
  // Halting is only safe between two DSP writes: wait for the busy phase to show, then pass.
  bool busy_seen = false;
  for (int i = 0; i < 1000 && output_running; ++i) {
    pc::sti();
    pc::cli();
    if (pc::inp(status) & 0x80) {
      busy_seen = true;
      break;
    }
  }
  if (!busy_seen) {
    if (output_running) dsp_reset();
  } else {
    for (int i = 0; i < 3000 && (pc::inp(status) & 0x80); ++i) {
      pc::sti();
      pc::cli();
    }
    pc::outp(status, 0xD0);
  }
  output_running = 0;
  dma_mask();
  pc::inp(uint16_t(c.sb_port + 0xE));
  pc::sti();
}

void sound_irq_reset() {
  output_running = rearm_transfer = 0;
  transfer_length = transfer_phys = transfer_ring_linear = 0;
  transfer_stereo = 0;
  mix_mark = -1;
  current_rate = dsp_version = 0;
  saved_mixer_0e = 0;
  silence_pattern = 0x80808080u;
  pas_shadow = 0;
  irq_vector = 0;
  saved_irq_vector = saved_int1c = pc::FarPtr();
  irq_stub_segment = irq_stub_selector = 0;
  saved_mask = saved_mask_port = 0;
  irq_line = 0;
  int1f_saved = real_irq_saved = real_int66_saved = false;
}

}  // namespace sounddrv
