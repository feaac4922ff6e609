// What the digital back ends share: the DMA ring in DOS memory (with the Virtual
// DMA Services when present), the card interrupt's installation, DPMI locks and
// DOS memory, the DMA channel mask, the Sound Blaster DSP port primitives, and
// the start and stop of a transfer.
#pragma once
#include <cstdint>

#include "platform/machine/memory.h"
#include "platform/machine/types.h"
#include "platform/services/dpmi.h"

namespace sounddrv {

// --- the ring ----------------------------------------------------------------------
extern uint32_t ring_base;  // linear
extern uint32_t ring_phys;  // physical
extern uint32_t ring_size;
// The DMA buffer's size as placed; ring_size may be a part of it (the RAP-10's
// stereo plays each half on a channel of its own).
extern uint32_t ring_buffer_size;
extern uint16_t ring_selector;  // its DOS block, 0 = none
extern uint32_t ring_lock_base, ring_lock_size;  // a plain ring's DPMI lock
extern uint8_t ring_vds_locked;

// --- the transfer ------------------------------------------------------------------
extern uint8_t output_running;
extern uint8_t rearm_transfer;
extern uint32_t transfer_length;  // bytes
extern uint16_t transfer_stereo;
extern uint32_t transfer_phys;
extern uint32_t transfer_ring_linear;  // for the silence filler
extern int32_t mix_mark;               // ring offset the periodic mixer has reached, -1 after an install
extern uint16_t current_rate;          // 0 = none programmed yet
extern uint16_t dsp_version;           // major in the high byte, 0 = no card
extern uint8_t saved_mixer_0e;         // Sound Blaster Pro stereo switch
extern uint32_t silence_pattern;
extern uint32_t pas_shadow;  // the Pro Audio Spectrum driver's register shadows (linear), 0 = none

// --- the interrupt -----------------------------------------------------------------
extern uint8_t irq_vector;  // 0 = not installed
extern pc::FarPtr saved_irq_vector;
extern pc::FarPtr saved_int1c;  // the INT 1Ch handler user_tick_isr chains to
extern uint16_t irq_stub_segment;

// The real-mode code copied into DOS memory: a real-mode IRQ passed on to INT 1Fh,
// and the INT 66h entry of the Pro Audio Spectrum driver.
constexpr int IRQ_STUB_SIZE = 30;
constexpr int IRQ_STUB_DISPATCH = 3;
constexpr int IRQ_STUB_FIRST_ENTRY = 22;
constexpr int IRQ_STUB_SECOND_ENTRY = 26;
extern const uint8_t irq_stub[IRQ_STUB_SIZE];

// --- simulated real-mode interrupts (DPMI 0300h) ---------------------------------------
using pc::RealModeRegisters;
// One block for every real-mode call of the library; a zero stack lets the host supply one.
extern pc::Static<RealModeRegisters> real_mode_registers;
// Clears the block.
RealModeRegisters& real_mode_block();
// Runs real-mode interrupt n with the block; 0 when the DPMI host refused it.
int real_mode_int(uint8_t n);

// Real-mode vectors (DPMI 0200h and 0201h).
pc::RealPtr real_mode_vector(uint8_t n);
void set_real_mode_vector(uint8_t n, uint16_t segment, uint16_t offset);

// --- ports, interrupts, DMA ----------------------------------------------------------
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
void interrupts_on();
void interrupts_off();
void dma_mask();    // the configured channel sb_dma
void dma_unmask();

// --- the DSP ----------------------------------------------------------------------------
// 1 when the DSP stayed busy (nothing was written).
int dsp_write_timeout(uint16_t port, uint8_t value);
// 1 when no byte came; the byte in *value otherwise.
int dsp_read_timeout(uint8_t* value);
uint8_t dsp_read_wait();
// Non-zero when the DSP answered the reset.
int dsp_reset();
void sb_dsp_init();

// --- DOS memory and locks -------------------------------------------------------------------
uint32_t lowmem_alloc(uint32_t bytes, uint16_t* selector);
void lowmem_free(uint16_t selector);
int lock_region(uint32_t address, uint32_t size);
int unlock_region(uint32_t address, uint32_t size);
int lock_driver_memory();
void unlock_driver_memory();
extern int driver_locks_held;  // regions lock_driver_memory has locked

// Fixed sizes of the interrupt-time regions the wave driver locks.
constexpr uint32_t CARD_LAYER_LOCK_SIZE = 5833;
constexpr uint32_t ENGINE_CODE_LOCK_SIZE = 6016;
constexpr uint32_t ENGINE_DATA_LOCK_SIZE = 8177;
constexpr uint32_t CODEC_CODE_LOCK_SIZE = 2624;
constexpr uint32_t VDS_DESCRIPTOR_SIZE = 48;
uint32_t card_layer_region();
uint32_t engine_code_region();
uint32_t engine_data_region();
uint32_t codec_code_region();

// --- the card interrupt ---------------------------------------------------------------------
// The DSP version (0 on failure).
uint16_t install_sound_irq();
void remove_sound_irq();
void install_tick_hook();
void remove_tick_hook();
void pas_driver_init();
void pas_int66_install();

// --- a transfer ----------------------------------------------------------------------------------
void start_output(uint32_t physical, uint32_t length, uint16_t rate, uint16_t stereo);
void stop_output();

// --- placing the ring ------------------------------------------------------------------------------
uint32_t dma_boundary();
int try_vds_ring(uint32_t size);
int plain_ring(uint32_t size);
int alloc_dma_buffer(uint32_t size);
// Unlocks and frees the ring's DOS block and forgets the ring.
void release_dma_ring();

// --- Virtual DMA Services -----------------------------------------------------------------------------
extern uint32_t vds_dds;  // the descriptor (linear), 0 until allocated
void vds_descriptor();
uint32_t vds_lock(uint32_t size, uint32_t linear, uint16_t flags);
void vds_unlock();
void vds_disable_translation(uint16_t channel);
void vds_enable_translation(uint16_t channel);

}  // namespace sounddrv
