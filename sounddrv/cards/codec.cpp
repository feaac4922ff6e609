// The codec cards: an AD1848/CS4231-type codec driven through its index and
// data ports, the Windows Sound System board, a running Windows sound driver
// asked for the board's settings, the Soundscape's gate array and on-board
// processor, and the AudioTrix's configuration ports.
#include "sounddrv/cards/codec.h"

#include <cstring>

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/system_queries.h"

namespace sounddrv {

// Holds the CODEC_OWNED_BY_WINDOWS bit, which query_windows_sound_driver sets; while it is set,
// wss_detect reports nothing and codec_open leaves the board's configuration port alone. Only
// codec_reset clears it.
uint8_t codec_flags = 0;
// 0, 1 or 2, taken by sscape_open from the gate ID's high nibble; type 2 skips all gate
// programming in sscape_open and sscape_close.
uint8_t gate_type = 0;

namespace {

// The codec's ports from codec_port, and the WSS board's own.
constexpr uint16_t WSS_CONFIG = 0, WSS_ID = 3, CODEC_INDEX = 4, CODEC_DATA = 5, CODEC_STATUS = 6;
// CODEC_BUSY is read back from the index port and polled by codec_wait_ready. MODE_CHANGE is ORed
// into every index write through index_flags.
constexpr uint8_t CODEC_BUSY = 0x80, MODE_CHANGE = 0x40;
// Codec registers and their bits.
constexpr uint8_t DAC_LEFT = 6, DAC_RIGHT = 7, DATA_FORMAT = 8, INTERFACE = 9, PIN_CONTROL = 10, TEST = 11,
                  MODE_ID = 12, COUNT_HIGH = 14, COUNT_LOW = 15;
// The largest format the code can build is 0x0F | 0x10 | 0x40 = 0x5F, so NO_FORMAT never equals a
// real format, and the first codec_set_rate always programs the codec.
constexpr uint8_t FORMAT_STEREO = 0x10, FORMAT_16BIT = 0x40, NO_FORMAT = 0xFF;
constexpr uint8_t PLAYBACK_ON = 0x01, PLAYBACK_OFF_CALIBRATE = 0x04, AUTO_CALIBRATE = 0x08,
                  CALIBRATING = 0x20, INTERRUPT_ENABLE = 0x02, EXTERNAL_CONTROL = 0x40, MODE2 = 0x40, MUTE = 0x80;
// These bounds count port reads, not time, so the waits they give depend on the bus speed.
constexpr int READY_READS = 8192, CALIBRATION_READS = 5000, SSCAPE_DELAY_READS = 4096, UNMUTE_DELAY_READS = 4608;
// The low six bits of the WSS ID port must read 4. Bit 7 set there means IRQ 10 and 11 can't be
// sensed. Bit 6, read after a configuration write, reports that IRQ as free.
constexpr uint8_t WSS_VERSION = 4, WSS_NO_HIGH_IRQ_SENSE = 0x80, WSS_IRQ_FREE = 0x40;

// The rate table: the first limit at or above the rate gives the code.
constexpr uint16_t RATE_LIMITS[13] = {6065, 7310, 8800, 10312, 13512, 17450, 20475,
                                      24735, 29710, 32537, 35437, 40950, 46050};
// This table has one more entry than RATE_LIMITS: a rate above 46050 passes all 13 limits and
// takes index 13. For example, 22050 is above 20475 and at or below 24735, so i = 7 and the code
// is 0x07.
constexpr uint8_t RATE_CODES[14] = {0x01, 0x0F, 0x00, 0x0E, 0x03, 0x02, 0x05, 0x07, 0x04, 0x06, 0x0D, 0x09, 0x0B, 0x0C};

// ORed into the index port on every codec_read and codec_write, so MODE_CHANGE stays set on each
// access between codec_enter_mce and codec_leave_mce.
uint8_t index_flags = 0;
// The high PIN_CONTROL bits the driver keeps. codec_start adds INTERRUPT_ENABLE to it only in the
// value it writes, so codec_stop's plain write of pin_shadow turns the interrupt off again.
uint8_t pin_shadow = 0;
// The last format byte written to DATA_FORMAT. It lets codec_set_rate skip the whole mute and
// mode-change sequence when nothing changed.
uint8_t current_format = NO_FORMAT;
// Registers 0-7 as they read on entry to the mode change. codec_leave_mce writes them back.
uint8_t saved_registers[8];

// --- the Windows driver's entry and its real-mode stub --------------------------------------

// call far cs:[6] / iret, the driver's entry at 6, its answer record at 10.
constexpr int WINDOWS_STUB_SIZE = 102, WINDOWS_STUB_ENTRY = 6, WINDOWS_ANSWER = 10;
constexpr uint8_t WINDOWS_STUB_CODE[6] = {0x2E, 0xFF, 0x1E, WINDOWS_STUB_ENTRY, 0x00, 0xCF};
// Written into the first dword of the answer record before the settings call.
constexpr uint32_t WINDOWS_ANSWER_SIZE = 0x5C;
// The device ID goes in BX for INT 2Fh AX=1684h. A query answer equal to WINDOWS_REFUSED makes
// query_windows_sound_driver give up.
constexpr uint16_t WINDOWS_DEVICE_ID = 0x045F, WINDOWS_REFUSED = 0x100;
// Function numbers passed in DX to the driver's entry.
constexpr uint16_t WINDOWS_QUERY = 0, WINDOWS_SETTINGS = 1, WINDOWS_LEND = 2, WINDOWS_TAKE_BACK = 3;
// Real-mode segment of the stub. 0 means it is not allocated yet, and windows_driver_call then
// returns 0 without calling.
uint16_t windows_stub_segment = 0;
// Filled in by lowmem_alloc together with the stub's block.
uint16_t windows_stub_selector = 0;
// The far entry from INT 2Fh's ES:DI. A null entry stops every driver call.
pc::RealPtr windows_entry;

// --- the Soundscape ----------------------------------------------------------------------------
constexpr uint16_t HOST_STATUS = 2, HOST_DATA = 3, GATE_INDEX = 4, GATE_DATA = 5;
// Bits of the host status port that sscape_host_wait polls before each data-port read or write.
constexpr uint8_t HOST_CAN_READ = 0x01, HOST_CAN_WRITE = 0x02;
// Gate array registers, reached through mpu_port + GATE_INDEX and GATE_DATA. Reading GATE_ID
// identifies the gate.
constexpr uint8_t GATE_ID = 0xF5, GATE_SB = 3, GATE_SYNTH_IRQ = 4, GATE_5 = 5, GATE_ROUTING = 6, GATE_TYPE1 = 9;
constexpr uint8_t HOST_GET_VERSION = 0x89, HOST_SET_LEVEL = 0x88, HOST_UNIT = 4;
// HOST_WAIT_TICKS is 18 BIOS ticks, about one second at the BIOS's 18.2 Hz.
constexpr int32_t HOST_WAIT_TICKS = 18, SETTLE_TICKS = 6;
// The processor's wait counts BIOS ticks; the reads bound it as well, for a
// clock that stands still (about one second of port reads).
constexpr int HOST_WAIT_READS = 800000;
// Bit 7 of GATE_ROUTING as it was at open on gate type 0. sscape_close puts it back.
uint8_t saved_gate6_bit = 0;
// irq_code of the wave IRQ. It goes into GATE_ROUTING at open and into the synth IRQ field at
// close.
uint8_t wave_irq_code = 0;

// --- the AudioTrix -------------------------------------------------------------------------------
constexpr uint16_t TRIX_INDEX = 0x390, TRIX_DATA = 0x391;
// An AudioTrix configuration register whose low two bits select one of the four codec port bases
// below.
constexpr uint8_t TRIX_CODEC_PLACE = 0x19;
constexpr uint16_t TRIX_CODEC_PORTS[4] = {0x534, 0x608, 0xE84, 0xF44};

// Every codec register is addressed relative to codec_port. wss_detect swaps codec_port for a
// moment so that this points at the board being probed.
uint16_t port(uint16_t offset) { return uint16_t(sound_config.codec_port + offset); }

// On the Soundscape the codec is never polled and is always reported ready. Elsewhere, a codec
// whose busy bit never clears within 8192 reads (as on a floating bus reading FFh) gives 0.
int codec_wait_ready() {
  if (sound_config.soundscape) return 1;
  for (int i = 0; i < READY_READS; ++i)
    if (!(pc::inp(port(CODEC_INDEX)) & CODEC_BUSY)) return 1;
  return 0;
}

// Reads of the index port used only as a delay.
void index_reads(int n) {
  for (int i = 0; i < n; ++i) pc::inp(port(CODEC_INDEX));
}

// Keeps PIN_CONTROL's low six bits from the codec and takes the top bits from pin_shadow. Unmuting
// first spends 4608 register reads before EXTERNAL_CONTROL is cleared.
void codec_mute_outputs(bool on) {
  uint8_t low = uint8_t(codec_read(PIN_CONTROL) & 0x3F);
  if (on) {
    pin_shadow |= EXTERNAL_CONTROL;
  } else {
    for (int i = 0; i < UNMUTE_DELAY_READS; ++i) codec_read(PIN_CONTROL);
    pin_shadow &= uint8_t(~EXTERNAL_CONTROL);
  }
  codec_write(PIN_CONTROL, uint8_t(low | pin_shadow));
}

// Registers 0-7 muted and kept; then the mode change. 0 when the codec stays busy.
int codec_enter_mce() {
  // Interrupts are off throughout, so that no codec access from an interrupt changes the index
  // register between these reads and writes.
  uint32_t flags = pc::save_flags_cli();
  // Registers 0-5 get their MUTE bit set, and their old values are kept for codec_leave_mce.
  for (uint8_t r = 0; r < 6; ++r) {
    saved_registers[r] = codec_read(r);
    codec_write(r, uint8_t(saved_registers[r] | MUTE));
  }
  for (uint8_t r = DAC_LEFT; r <= DAC_RIGHT; ++r) {
    saved_registers[r] = codec_read(r);
    // A low nibble above 13 gives 0x0D; otherwise the high nibble is kept and the low one cleared.
    // So 0x2F becomes 0x0D and 0x25 becomes 0x20.
    codec_write(r, (saved_registers[r] & 0x0F) > 13 ? 0x0D : uint8_t(saved_registers[r] & 0xF0));
  }
  // If the codec stays busy, 0 is returned and index_flags is left without MODE_CHANGE.
  int ok = codec_wait_ready();
  if (ok) {
    index_flags |= MODE_CHANGE;
    // An index write of the flags alone selects register 0 with MODE_CHANGE set, which starts the
    // mode change.
    pc::outp(port(CODEC_INDEX), index_flags);
  }
  pc::restore_flags(flags);
  return ok;
}

void codec_leave_mce() {
  uint32_t flags = pc::save_flags_cli();
  // Cleared first, so that the select below and every later access go without MODE_CHANGE.
  index_flags &= uint8_t(~MODE_CHANGE);
  if (codec_wait_ready()) {
    // Selecting INTERFACE without MODE_CHANGE ends the mode change. Its data then shows whether
    // auto-calibration is on.
    pc::outp(port(CODEC_INDEX), INTERFACE);
    if (pc::inp(port(CODEC_DATA)) & AUTO_CALIBRATE) {
      // Calibration starts as the mode change ends: wait for it to show, then to end.
      int i = 0;
      // Both waits are bounded by 5000 reads. If calibration never shows, the second loop ends at
      // its first read.
      for (; i < CALIBRATION_READS && !(codec_read(TEST) & CALIBRATING); ++i) {
      }
      for (i = 0; i < CALIBRATION_READS && (codec_read(TEST) & CALIBRATING); ++i) {
      }
    }
  }
  // All eight registers are written back, which also clears the mutes set on 0-5.
  for (uint8_t r = 0; r < 8; ++r) codec_write(r, saved_registers[r]);
  pc::restore_flags(flags);
}

// IRQ 9 always gives 0. With old_irqs the codes for 5 and 7 swap: IRQ 5 gives 1 normally and 2
// with old_irqs. Any IRQ other than 5, 7 or 9 gives 3.
uint8_t irq_code(int irq) {
  if (!sound_config.old_irqs) return irq == 9 ? 0 : irq == 5 ? 1 : irq == 7 ? 2 : 3;
  return irq == 9 ? 0 : irq == 7 ? 1 : irq == 5 ? 2 : 3;
}

// The gate array sits at mpu_port + 4 (index) and mpu_port + 5 (data).
uint8_t gate_read(uint8_t reg) {
  uint16_t base = sound_config.mpu_port;
  pc::outp(uint16_t(base + GATE_INDEX), reg);
  return pc::inp(uint16_t(base + GATE_DATA));
}

void gate_write(uint8_t reg, uint8_t value) {
  uint16_t base = sound_config.mpu_port;
  pc::outp(uint16_t(base + GATE_INDEX), reg);
  pc::outp(uint16_t(base + GATE_DATA), value);
}

// Waits for the host status bit: 1 when it showed.
int sscape_host_wait(uint8_t bit) {
  uint16_t status = uint16_t(sound_config.mpu_port + HOST_STATUS);
  // The start time is the BIOS data area's tick count, which ticks_since compares against.
  int32_t start = int32_t(pc::peek32(pc::kBdaTickCount));
  // Returns 1 as soon as the bit shows. It returns 0 once 18 ticks have passed or after 800000
  // reads, whichever comes first.
  for (int i = 0; i < HOST_WAIT_READS; ++i) {
    if (pc::inp(status) & bit) return 1;
    if (ticks_since(start) >= HOST_WAIT_TICKS) return 0;
  }
  return 0;
}

// On a timeout the data port is not written and 0 is returned; the same holds for
// sscape_host_read, which then leaves *value alone.
int sscape_host_write(uint8_t value) {
  if (!sscape_host_wait(HOST_CAN_WRITE)) return 0;
  pc::outp(uint16_t(sound_config.mpu_port + HOST_DATA), value);
  return 1;
}

int sscape_host_read(uint8_t* value) {
  if (!sscape_host_wait(HOST_CAN_READ)) return 0;
  *value = pc::inp(uint16_t(sound_config.mpu_port + HOST_DATA));
  return 1;
}

// Writing 0 to INTERFACE stops playback; six BIOS ticks then pass before the caller goes on.
void sscape_playback_off() {
  codec_write(INTERFACE, 0);
  wait_bios_ticks(SETTLE_TICKS);
}

// Asks the Windows driver to lend the codec port, with BX 1 and then BX 2. Without a driver entry
// both calls do nothing.
void codec_claim() {
  windows_driver_call(1, sound_config.codec_port, WINDOWS_LEND);
  windows_driver_call(2, sound_config.codec_port, WINDOWS_LEND);
}

}  // namespace

// --- the codec ---------------------------------------------------------------------------------

void codec_write(uint8_t index, uint8_t value) {
  // A codec that stays busy drops the write silently.
  if (!codec_wait_ready()) return;
  uint32_t flags = pc::save_flags_cli();
  pc::outp(port(CODEC_INDEX), uint8_t(index | index_flags));
  pc::outp(port(CODEC_DATA), value);
  pc::restore_flags(flags);
}

uint8_t codec_read(uint8_t index) {
  // A busy codec reads as 0, which cannot be told apart from a register holding 0.
  if (!codec_wait_ready()) return 0;
  uint32_t flags = pc::save_flags_cli();
  pc::outp(port(CODEC_INDEX), uint8_t(index | index_flags));
  uint8_t value = pc::inp(port(CODEC_DATA));
  pc::restore_flags(flags);
  return value;
}

void codec_set_rate() {
  int i = 0;
  while (i < 13 && RATE_LIMITS[i] < current_rate) ++i;
  uint8_t format = RATE_CODES[i];
  if (transfer_stereo) format |= FORMAT_STEREO;
  if (sound_config.output_16bit) format |= FORMAT_16BIT;
  // An unchanged format skips the mute and the mode change entirely.
  if (format == current_format) return;

  codec_mute_outputs(true);
  if (!codec_enter_mce()) return;  // the old format stays
  codec_write(DATA_FORMAT, format);
  current_format = format;
  // On the Soundscape codec_wait_ready doesn't poll, so these reads give the codec time instead.
  if (sound_config.soundscape) index_reads(SSCAPE_DELAY_READS);
  // Written while MODE_CHANGE is still set, so playback stays off and calibration is asked for as
  // the mode change ends.
  codec_write(INTERFACE, PLAYBACK_OFF_CALIBRATE);
  codec_leave_mce();
  if (sound_config.soundscape) index_reads(SSCAPE_DELAY_READS);
  codec_mute_outputs(false);
}

void codec_start(uint16_t count) {
  uint16_t samples = count;
  // The byte count is turned into a sample count. For example, 4095 in stereo 16-bit becomes 1023.
  if (transfer_stereo) samples >>= 1;
  if (sound_config.output_16bit) samples >>= 1;
  codec_write(COUNT_LOW, uint8_t(samples));
  codec_write(COUNT_HIGH, uint8_t(samples >> 8));
  // Playback is stopped and any pending interrupt acknowledged before the interrupt is enabled and
  // playback started, in that order.
  codec_stop();
  pc::outp(port(CODEC_STATUS), 0);
  codec_write(PIN_CONTROL, uint8_t(pin_shadow | INTERRUPT_ENABLE));
  codec_write(INTERFACE, PLAYBACK_ON);
}

void codec_stop() {
  codec_write(INTERFACE, PLAYBACK_OFF_CALIBRATE);
  codec_write(PIN_CONTROL, pin_shadow);
}

// A write of any value to the status port clears the codec's interrupt.
void codec_ack() { pc::outp(port(CODEC_STATUS), 0); }

// --- the Windows Sound System --------------------------------------------------------------------

int codec_open() {
  const SoundDriverConfig& c = sound_config;
  // The port is claimed from Windows before probing, and given back when the codec doesn't answer.
  codec_claim();
  // A codec that never shows ready is not there (its ports float at FFh).
  if (!codec_wait_ready()) {
    codec_release();
    return 0;
  }
  // Any IRQ or DMA not in these lists maps to 0, which skips the configuration write. For example,
  // IRQ 9 and DMA 1 give 0x10 | 2 = 0x12.
  uint8_t irq_bits = c.sb_irq == 7 ? 0x08 : c.sb_irq == 9 ? 0x10 : c.sb_irq == 10 ? 0x18 : c.sb_irq == 11 ? 0x20 : 0;
  uint8_t dma_bits = c.sb_dma == 0 ? 1 : c.sb_dma == 1 ? 2 : c.sb_dma == 3 ? 3 : 0;
  // Written only when Windows doesn't own the board, the ID reads version 4, and both the IRQ and
  // the DMA mapped.
  if (!(codec_flags & CODEC_OWNED_BY_WINDOWS) && (pc::inp(port(WSS_ID)) & 0x3F) == WSS_VERSION && irq_bits &&
      dma_bits)
    pc::outp(port(WSS_CONFIG), uint8_t(irq_bits | dma_bits));
  // Both DAC registers are set to 0 on every successful open.
  codec_write(DAC_LEFT, 0);
  codec_write(DAC_RIGHT, 0);
  return 1;
}

void codec_release() {
  // Mirrors codec_claim: the same two calls, with the take-back function.
  windows_driver_call(1, sound_config.codec_port, WINDOWS_TAKE_BACK);
  windows_driver_call(2, sound_config.codec_port, WINDOWS_TAKE_BACK);
}

int wss_detect(uint16_t at) {
  if (codec_flags & CODEC_OWNED_BY_WINDOWS) return 0;
  // codec_port is borrowed so that port() addresses the candidate board; it is restored before
  // returning.
  uint16_t keep = sound_config.codec_port;
  sound_config.codec_port = at;
  int bits = 0;
  uint8_t id = pc::inp(port(WSS_ID));
  if ((id & 0x3F) == WSS_VERSION) {
    // Each probe writes a configuration byte and sets its bit when the ID port then shows
    // IRQ_FREE. For example, only IRQ 7 and 9 free gives 1 | 2 = 3.
    auto sense = [&](uint8_t config, int bit) {
      pc::outp(port(WSS_CONFIG), config);
      if (pc::inp(port(WSS_ID)) & WSS_IRQ_FREE) bits |= bit;
    };
    // IRQ 10 and 11 are probed only when ID bit 7 is clear.
    if (!(id & WSS_NO_HIGH_IRQ_SENSE)) {
      sense(0x58, 4);  // IRQ 10
      sense(0x60, 8);  // IRQ 11
    }
    sense(0x48, 1);  // IRQ 7
    sense(0x50, 2);  // IRQ 9
  }
  sound_config.codec_port = keep;
  return bits;
}

// --- a Windows sound driver ------------------------------------------------------------------------

uint16_t windows_driver_call(uint16_t bx, uint16_t ax, uint16_t dx) {
  if (!windows_entry || !windows_stub_segment) return 0;
  // The stub's linear address is its segment times 16.
  uint32_t stub = uint32_t(windows_stub_segment) << 4;
  // The entry is written into the stub on every call, so the stub's indirect far call through
  // offset 6 always reaches the current entry.
  pc::poke16(stub + WINDOWS_STUB_ENTRY, windows_entry.offset);
  pc::poke16(stub + WINDOWS_STUB_ENTRY + 2, windows_entry.segment);
  // Real-mode INT 1Fh is the road of IRQ 8-15 while the card's interrupt is
  // installed: it is lent to the call and given back at once.
  pc::RealPtr int1f = real_mode_vector(0x1F);
  // INT 1Fh is pointed at the stub's first byte so that real_mode_int(0x1F) runs the stub.
  set_real_mode_vector(0x1F, windows_stub_segment, 0);
  RealModeRegisters& rm = real_mode_block();
  rm.ebx = bx;
  rm.eax = ax;
  rm.edx = dx;
  // With ES at the stub segment, BX = WINDOWS_ANSWER in the settings call gives the driver the
  // answer record at ES:BX.
  rm.es = windows_stub_segment;
  real_mode_int(0x1F);
  set_real_mode_vector(0x1F, int1f.segment, int1f.offset);
  // The driver's AX is taken from the real-mode registers after the interrupt returns.
  return uint16_t(real_mode_registers->eax);
}

int query_windows_sound_driver(uint16_t* out_port, uint8_t* out_dma, uint8_t* out_irq) {
  if (!windows_stub_segment) {
    // Seven paragraphs (112 bytes) of low memory are allocated once. Later calls reuse the stub.
    uint32_t block = lowmem_alloc(7 * 16, &windows_stub_selector);
    if (!block) return 0;
    std::memset(pc::linear(block), 0, WINDOWS_STUB_SIZE);
    std::memcpy(pc::linear(block), WINDOWS_STUB_CODE, sizeof WINDOWS_STUB_CODE);
    windows_stub_segment = uint16_t(block >> 4);
  }
  uint32_t windows = windows_enhanced_mode();
  uint8_t major = uint8_t(windows), minor = uint8_t(windows >> 8);
  // The low byte is the major version and the next byte the minor. 3.11 gives 0x030B and passes;
  // 3.0 gives 0x0300 and fails, as does a major of 0 or 80h.
  if (!(major & 0x7F) || (major << 8 | minor) < 0x030A) return 0;

  RealModeRegisters& rm = real_mode_block();
  // INT 2Fh function 1684h asks for a device's API entry and returns it in ES:DI; a null entry
  // means no such driver.
  rm.eax = 0x1684u;
  rm.ebx = WINDOWS_DEVICE_ID;
  if (!real_mode_int(0x2F)) return 0;
  windows_entry.segment = uint16_t(real_mode_registers->es);
  windows_entry.offset = uint16_t(real_mode_registers->edi);
  if (!windows_entry) return 0;

  if (windows_driver_call(0, 0, WINDOWS_QUERY) == WINDOWS_REFUSED) return 0;
  uint32_t answer = (uint32_t(windows_stub_segment) << 4) + WINDOWS_ANSWER;
  // The record's size goes in its first dword before the driver fills it.
  pc::poke32(answer, WINDOWS_ANSWER_SIZE);
  windows_driver_call(WINDOWS_ANSWER, 0, WINDOWS_SETTINGS);
  // From here on wss_detect doesn't probe and codec_open doesn't touch the configuration port. The
  // record gives the port at offset 6, the DMA at offset 8 and the IRQ at offset 9.
  codec_flags |= CODEC_OWNED_BY_WINDOWS;
  *out_port = pc::peek16(answer + 6);
  *out_dma = pc::peek8(answer + 8);
  *out_irq = pc::peek8(answer + 9);
  return 1;
}

// --- the Soundscape ----------------------------------------------------------------------------------

int sscape_open() {
  const SoundDriverConfig& c = sound_config;
  uint8_t id = gate_read(GATE_ID);
  // The ID's low nibble must be 5 and its high nibble not F (FFh from an empty bus fails). A high
  // nibble of 0 gives type 0, one with bit 3 clear gives type 1, and one with bit 3 set gives type
  // 2: 0x15 is type 1 and 0x95 type 2.
  if ((id & 0x0F) != 5 || (id >> 4) == 0x0F) return 0;
  uint8_t high = uint8_t(id >> 4);
  gate_type = high == 0 ? 0 : !(high & 8) ? 1 : 2;
  if (gate_type == 0) saved_gate6_bit = uint8_t(gate_read(GATE_ROUTING) & 0x80);
  wave_irq_code = irq_code(c.sb_irq);

  // The host status port is cleared before the version exchange.
  pc::outp(uint16_t(c.mpu_port + HOST_STATUS), 0);
  uint8_t answer = 0;
  // Each of the two writes and the read must finish within its wait, or the open fails; the
  // answer's value is not checked.
  if (!sscape_host_write(HOST_GET_VERSION) || !sscape_host_write(HOST_UNIT) || !sscape_host_read(&answer)) return 0;
  if (c.sb_emulation) pc::inp(0x22E);
  // A codec still playing is stopped before the gate is reprogrammed.
  if (codec_read(INTERFACE) & PLAYBACK_ON) sscape_playback_off();

  if (gate_type != 2) {
    gate_write(GATE_SB, 0x20);
    uint8_t synth = irq_code(c.mpu_in_irq);
    // The synth IRQ code goes into both bits 0-1 and bits 2-3. IRQ 9 (code 0) gives 0xF0, and IRQ
    // 7 (code 2 without old_irqs) gives 0xFA.
    gate_write(GATE_SYNTH_IRQ, uint8_t(0xF0 | synth << 2 | synth));
    // Type 1 also gets bits 4-5 of GATE_TYPE1 set to 01; its other bits are kept.
    if (gate_type == 1) gate_write(GATE_TYPE1, uint8_t((gate_read(GATE_TYPE1) & 0xCF) | 0x10));
    gate_write(GATE_5, 0x50);
    // For example, DMA 1 and IRQ 5 (code 1) give 0x89 | 0x10 | 0x02 = 0x9B.
    gate_write(GATE_ROUTING, uint8_t(0x89 | c.sb_dma << 4 | wave_irq_code << 1));
    // Register 9 under mode change: calibrate, then leave the mode change.
    pc::outp(port(CODEC_INDEX), MODE_CHANGE | INTERFACE);
    pc::outp(port(CODEC_DATA), 0x0C);
    wait_bios_ticks(SETTLE_TICKS);
    pc::outp(port(CODEC_INDEX), 0);
    wait_bios_ticks(SETTLE_TICKS);
  }
  codec_write(DAC_LEFT, 0);
  codec_write(DAC_RIGHT, 0);
  pc::outp(port(CODEC_STATUS), 0);
  // Read-modify-write, so every other PIN_CONTROL bit is kept.
  codec_write(PIN_CONTROL, uint8_t(codec_read(PIN_CONTROL) | INTERRUPT_ENABLE));
  return 1;
}

void sscape_close() {
  const SoundDriverConfig& c = sound_config;
  // The interrupt is disabled before playback is stopped and before the gate is restored.
  codec_write(PIN_CONTROL, uint8_t(codec_read(PIN_CONTROL) & ~INTERRUPT_ENABLE));
  if (codec_read(INTERFACE) & PLAYBACK_ON) sscape_playback_off();
  if (gate_type == 2) return;
  uint8_t routing = gate_read(GATE_ROUTING);
  // Bit 7 of routing is cleared; gate type 0 gets its saved bit back.
  gate_write(GATE_ROUTING, gate_type == 0 ? uint8_t((routing & 0x7F) | saved_gate6_bit) : uint8_t(routing & 0x7F));
  // With SB emulation, bits 2-3 of the synth IRQ register are replaced by the wave IRQ code.
  if (c.sb_emulation) gate_write(GATE_SYNTH_IRQ, uint8_t((gate_read(GATE_SYNTH_IRQ) & 0xF3) | wave_irq_code << 2));
  gate_write(GATE_SB, uint8_t(0x80 | c.sb_dma << 4));
}

void sscape_set_level(int level) {
  uint8_t answer = 0;
  // The level is masked to seven bits, so 200 is sent as 72. If any write times out, the reply
  // isn't read.
  if (!sscape_host_write(HOST_SET_LEVEL) || !sscape_host_write(HOST_UNIT) ||
      !sscape_host_write(uint8_t(level & 0x7F)))
    return;
  sscape_host_read(&answer);
}

// --- the AudioTrix ---------------------------------------------------------------------------------------

void audiotrix_codec_field(uint8_t reg, uint8_t value, uint8_t mask) {
  pc::outp(TRIX_INDEX, TRIX_CODEC_PLACE);
  // The data port is always the index port plus one.
  uint16_t index = TRIX_CODEC_PORTS[pc::inp(TRIX_DATA) & 3], data = uint16_t(index + 1);
  pc::outp(index, MODE_ID);
  uint8_t mode = pc::inp(data);
  pc::outp(index, MODE_ID);
  // MODE2 is set in MODE_ID before every field change.
  pc::outp(data, uint8_t(mode | MODE2));
  int shift = 0;
  while (shift < 8 && !(mask & (1 << shift))) ++shift;
  pc::outp(index, reg);
  uint8_t old = pc::inp(data);
  pc::outp(index, reg);
  // The value is shifted into place and cut to the mask; bits outside the mask keep their old
  // values.
  pc::outp(data, uint8_t((old & ~mask) | ((value << shift) & mask)));
}

void audiotrix_set_level(int channel, int level) {
  // The level becomes an attenuation. Level 100 gives a = 27, which writes 13 to the DAC fields
  // and 6 to the input fields.
  int a = 127 - level;
  switch (channel) {
    case 1:  // the DAC
      audiotrix_codec_field(DAC_LEFT, uint8_t(a >> 1), 0x3F);
      audiotrix_codec_field(DAC_RIGHT, uint8_t(a >> 1), 0x3F);
      break;
    case 2:  // the line input (the synthesiser)
      audiotrix_codec_field(0x12, uint8_t(a >> 2), 0x1F);
      audiotrix_codec_field(0x13, uint8_t(a >> 2), 0x1F);
      break;
    case 3:  // auxiliary input 1
      audiotrix_codec_field(2, uint8_t(a >> 2), 0x1F);
      audiotrix_codec_field(3, uint8_t(a >> 2), 0x1F);
      break;
    // Any other channel number changes nothing.
    default:
      break;
  }
}

// Everything goes back to its start value, so the next codec_set_rate reprograms the codec and the
// next query allocates a new stub.
void codec_reset() {
  codec_flags = 0;
  gate_type = 0;
  index_flags = 0;
  pin_shadow = 0;
  current_format = NO_FORMAT;
  std::memset(saved_registers, 0, sizeof saved_registers);
  windows_stub_segment = windows_stub_selector = 0;
  windows_entry = pc::RealPtr();
  saved_gate6_bit = wave_irq_code = 0;
}

}  // namespace sounddrv
