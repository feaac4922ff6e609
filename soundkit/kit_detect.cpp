// Hardware detection for the digital drivers: a Sound Blaster DSP that
// answers its reset at one of the usual ports, its version, the IRQ line that
// its interrupt command raises and the DMA channel that completes a short
// transfer, found the way the card's own programming information describes.
#include <cstdio>
#include <cstring>

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "soundkit/kit_internal.h"
#include "soundkit/sound_kit.h"

namespace soundkit {

namespace {

// The DSP's ports from the card's base, and its commands.
constexpr uint16_t DSP_RESET = 0x6, DSP_READ = 0xA, DSP_WRITE = 0xC, DSP_READ_STATUS = 0xE;
constexpr uint8_t DSP_READY = 0xAA, DSP_VERSION = 0xE1, DSP_RAISE_IRQ = 0xF2, DSP_TIME_CONSTANT = 0x40,
                  DSP_SINGLE_8BIT = 0x14;
constexpr uint16_t CARD_PORTS[] = {0x220, 0x240, 0x260, 0x280, 0x210, 0x230, 0x250};
// Lines a Sound Blaster can raise (2 arrives as 9 on the second controller).
constexpr int IRQ_LINES[] = {5, 7, 9, 10, 3};
constexpr int DMA_CHANNELS[] = {1, 0, 3};
constexpr int POLLS = 2000;
// The 8237's byte channels: mask, mode and flip-flop registers, the status
// register's terminal-count bits, and the page registers.
constexpr uint16_t DMA_STATUS = 0x08, DMA_MASK = 0x0A, DMA_MODE = 0x0B, DMA_FLIPFLOP = 0x0C;
constexpr uint8_t DMA_SINGLE_READ = 0x48, DMA_MASK_ON = 0x04;
constexpr uint16_t DMA_PAGE[4] = {0x87, 0x83, 0x81, 0x82};
constexpr uint32_t PROBE_BYTES = 8;

bool started = false;
bool found = false;
uint16_t found_port = 0, found_version = 0;
int found_irq = 0, found_dma = 0;
volatile uint16_t irq_seen = 0;
uint16_t probe_port = 0;

uint8_t dsp_read_status() { return pc::inp(uint16_t(probe_port + DSP_READ_STATUS)); }

bool dsp_write(uint8_t value) {
  for (int i = 0; i < POLLS; ++i)
    if (!(pc::inp(uint16_t(probe_port + DSP_WRITE)) & 0x80)) {
      pc::outp(uint16_t(probe_port + DSP_WRITE), value);
      return true;
    }
  return false;
}

bool dsp_read(uint8_t* value) {
  for (int i = 0; i < POLLS; ++i)
    if (dsp_read_status() & 0x80) {
      *value = pc::inp(uint16_t(probe_port + DSP_READ));
      return true;
    }
  return false;
}

bool dsp_resets(uint16_t port) {
  probe_port = port;
  pc::outp(uint16_t(port + DSP_RESET), 1);
  for (int i = 0; i < 8; ++i) pc::inp(uint16_t(port + DSP_RESET));  // 3 microseconds and more
  pc::outp(uint16_t(port + DSP_RESET), 0);
  uint8_t v = 0;
  return dsp_read(&v) && v == DSP_READY;
}

uint16_t dsp_version() {
  uint8_t major = 0, minor = 0;
  if (!dsp_write(DSP_VERSION) || !dsp_read(&major) || !dsp_read(&minor)) return 0;
  return uint16_t(major << 8 | minor);
}

uint8_t vector_of(int line) { return uint8_t(line < 8 ? 8 + line : 0x68 + line); }

template <int LINE>
void probe_isr() {
  irq_seen = uint16_t(irq_seen | 1 << LINE);
  dsp_read_status();  // the DSP's interrupt acknowledged
  if (LINE >= 8) pc::outp(0xA0, 0x20);
  pc::outp(0x20, 0x20);
}

pc::FarPtr probe_handler(int line) {
  switch (line) {
    case 3: return pc::register_handler(probe_isr<3>, "sound kit irq probe 3");
    case 5: return pc::register_handler(probe_isr<5>, "sound kit irq probe 5");
    case 7: return pc::register_handler(probe_isr<7>, "sound kit irq probe 7");
    case 9: return pc::register_handler(probe_isr<9>, "sound kit irq probe 9");
    default: return pc::register_handler(probe_isr<10>, "sound kit irq probe 10");
  }
}

// Every candidate line hooked and opened, the DSP asked to interrupt, and
// everything put back: the line that answered, or 0.
int find_irq() {
  constexpr int n = int(sizeof IRQ_LINES / sizeof IRQ_LINES[0]);
  pc::FarPtr saved[n];
  uint32_t flags = pc::save_flags_cli();
  uint8_t masks[2] = {pc::inp(0x21), pc::inp(0xA1)};
  for (int i = 0; i < n; ++i) {
    saved[i] = crt::_dos_getvect(vector_of(IRQ_LINES[i]));
    crt::_dos_setvect(vector_of(IRQ_LINES[i]), probe_handler(IRQ_LINES[i]));
  }
  uint8_t open[2] = {masks[0], masks[1]};
  for (int line : IRQ_LINES) open[line >= 8] = uint8_t(open[line >= 8] & ~(1 << (line & 7)));
  open[0] = uint8_t(open[0] & ~(1 << 2));  // the cascade
  pc::outp(0x21, open[0]);
  pc::outp(0xA1, open[1]);
  irq_seen = 0;
  pc::sti();
  dsp_write(DSP_RAISE_IRQ);
  for (int i = 0; i < POLLS && !irq_seen; ++i) pc::inp(0x21);
  pc::cli();
  pc::outp(0x21, masks[0]);
  pc::outp(0xA1, masks[1]);
  for (int i = 0; i < n; ++i) crt::_dos_setvect(vector_of(IRQ_LINES[i]), saved[i]);
  pc::restore_flags(flags);
  for (int line : IRQ_LINES)
    if (irq_seen & (1 << line)) return line == 9 ? 2 : line;
  return 0;
}

// A short single-cycle transfer on each byte channel in turn: the one whose
// terminal count shows in the controller's status, or -1.
int find_dma(uint32_t buffer) {
  for (int ch : DMA_CHANNELS) {
    pc::outp(DMA_MASK, uint8_t(DMA_MASK_ON | ch));
    pc::outp(DMA_MODE, uint8_t(DMA_SINGLE_READ | ch));
    pc::outp(DMA_FLIPFLOP, 0);
    pc::outp(uint16_t(ch * 2), uint8_t(buffer));
    pc::outp(uint16_t(ch * 2), uint8_t(buffer >> 8));
    pc::outp(DMA_PAGE[ch], uint8_t(buffer >> 16));
    pc::outp(uint16_t(ch * 2 + 1), uint8_t(PROBE_BYTES - 1));
    pc::outp(uint16_t(ch * 2 + 1), 0);
    pc::inp(DMA_STATUS);  // clears the terminal-count bits
    pc::outp(DMA_MASK, uint8_t(ch));
    dsp_write(DSP_TIME_CONSTANT);
    dsp_write(0xD3);  // about 22 kHz
    dsp_write(DSP_SINGLE_8BIT);
    dsp_write(uint8_t(PROBE_BYTES - 1));
    dsp_write(0);
    bool done = false;
    for (int i = 0; i < POLLS && !done; ++i) done = pc::inp(DMA_STATUS) & (1 << ch);
    pc::outp(DMA_MASK, uint8_t(DMA_MASK_ON | ch));
    dsp_read_status();  // the end-of-transfer interrupt acknowledged at the card
    if (done) return ch;
    dsp_resets(probe_port);  // the DSP gives up the transfer that never ran
  }
  return -1;
}

}  // namespace

uint16_t detect_start(const char*) {
  if (started) return KIT_ERR_ALREADY_STARTED;
  started = true;
  found = false;
  return KIT_OK;
}

uint16_t detect_find(uint16_t driver_id, KitDetectResult* result) {
  if (!started) return KIT_ERR_NOT_STARTED;
  found = false;
  uint16_t least;  // the DSP the driver needs
  switch (driver_id) {
    case DIGI_SBLASTER: least = 0x100; break;
    case DIGI_SBPRO: least = 0x300; break;
    case DIGI_SB16_8:
    case DIGI_SB16: least = 0x400; break;
    default: return KIT_ERR_NO_DRIVER;
  }
  for (uint16_t port : CARD_PORTS) {
    if (!dsp_resets(port)) continue;
    uint16_t version = dsp_version();
    if (version < least) continue;
    // The probe transfer reads from conventional memory, as a card's DMA must.
    pc::Regs r;
    r.set_ax(0x0100);
    r.set_bx(1);
    pc::int386(0x31, r);
    if (r.carry()) return KIT_ERR_NO_MEMORY;
    uint16_t selector = r.dx();
    uint32_t buffer = uint32_t(r.ax()) << 4;
    for (uint32_t i = 0; i < PROBE_BYTES; ++i) pc::poke8(buffer + i, 0x80);
    int irq = find_irq();
    int dma = find_dma(buffer);
    r = pc::Regs{};
    r.set_ax(0x0101);
    r.set_dx(selector);
    pc::int386(0x31, r);
    dsp_resets(port);
    if (!irq || dma < 0) continue;
    found = true;
    found_port = port;
    found_version = version;
    found_irq = irq;
    found_dma = dma;
    if (result) {
      std::memset(static_cast<void*>(result), 0, sizeof *result);
      result->driver_id = driver_id;
      result->dsp_version = version;
      const char* name = version >= 0x400 ? "Sound Blaster 16" : version >= 0x300 ? "Sound Blaster Pro" : "Sound Blaster";
      std::snprintf(result->name, sizeof result->name, "%s", name);
    }
    return KIT_OK;
  }
  return KIT_ERR_NOT_FOUND;
}

uint16_t detect_settings(KitHardware* settings) {
  if (!started) return KIT_ERR_NOT_STARTED;
  if (!found) return KIT_ERR_NOT_FOUND;
  settings->port = found_port;
  settings->irq = uint16_t(found_irq);
  settings->dma = uint16_t(found_dma);
  settings->reserved = uint16_t(0);
  return KIT_OK;
}

uint16_t detect_stop() {
  if (!started) return KIT_ERR_NOT_STARTED;
  started = false;
  return KIT_OK;
}

void detect_reset() {
  started = found = false;
  found_port = found_version = 0;
  found_irq = found_dma = 0;
  irq_seen = 0;
}

}  // namespace soundkit
