// The MultiSound-type card: its ports and shared window, the DSP reset and the
// upload of the card maker's DSP program, the queues in the window, playback
// of three play buffers, the output levels, MIDI output, and the interrupt.
#include "sounddrv/cards/multisound.h"

#include <cstring>

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/library_state.h"
#include "sounddrv/mixer.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

uint8_t msnd_opened = 0;
uint8_t msnd_playing = 0;
uint32_t msnd_window = 0;
uint32_t msnd_buffer_start = 0;
int msnd_job = 0;
uint8_t msnd_midi_stalled = 0;
uint16_t msnd_control_bits = 0;

namespace {

// Ports from the base.
constexpr uint16_t INTERRUPT_CONTROL = 0x0, COMMAND = 0x1, STATUS = 0x2, DATA_HIGH = 0x5, DATA_MIDDLE = 0x6,
                   DATA_LOW = 0x7, WINDOW_SELECT = 0x8, IRQ_SELECT = 0x9, DSP_RESET = 0xA, SYNTH_RESET = 0xB,
                   BANK_SELECT = 0xC, WAIT_STATES = 0xD, BUS_WIDTH = 0xE;
constexpr uint8_t HOST_INTERRUPTS = 0x01, IRQ_SELECT_OPEN = 0x02;
constexpr uint8_t STATUS_CAN_SEND = 0x02, COMMAND_BUSY = 0x80;
constexpr uint8_t DSP_READY = 0x12;  // the command register after a reset
// Host commands of the DSP program.
constexpr uint8_t PLAY_START = 146, PLAY_STOP = 147, MIDI_OUT_START = 154, APPLY_LEVELS = 156;

// Windows and lines in the order of their select codes (code = place + 1).
constexpr uint32_t WINDOW_SEGMENTS[] = {0xB000, 0xC800, 0xD000, 0xD400, 0xD800, 0xE000, 0xE800};
constexpr uint32_t IRQ_LINES[] = {5, 7, 9, 10, 11, 12, 15};

// The window: three play buffers, job blocks, queue areas, headers and parameters.
constexpr uint16_t DSP_RAM_BASE = 0x4000;  // DSP address of the window's first word
constexpr uint32_t QUEUE_HEADER_BYTES = 8, JOB_BYTES = 16;
struct QueueSetup {
  uint16_t start, last;
};
// Play, record, MIDI out, a further queue, DSP to host.
constexpr QueueSetup QUEUES[5] = {{0x7600, 23}, {0x7618, 23}, {0x7630, 511}, {0x7830, 255}, {0x7930, 31}};
constexpr uint32_t PLAY_COUNTER = MSND_PARAMETERS + 0, WAVE_VOLUME_LEFT = MSND_PARAMETERS + 4,
                   WAVE_VOLUME_RIGHT = MSND_PARAMETERS + 6, LEVEL_PAIR_A = MSND_PARAMETERS + 56,
                   LEVEL_PAIR_B = MSND_PARAMETERS + 58, PARAMETER_RATE = MSND_PARAMETERS + 70;
constexpr uint32_t CLEARED_VALUES = MSND_PARAMETERS + 42, CLEARED_BYTES = 18;  // +42 to +59
constexpr uint16_t FULL_VOLUME = 0x7FFF, PARAMETER_RATE_VALUE = 44100;
constexpr uint16_t OUTPUT_RATE = 22050;
constexpr int PLAY_JOBS = 3, JOB_WORDS = 8;

// The start-up: synthesiser reset, the control words and the start-up message.
constexpr int SYNTH_HOLD_MS = 50, SYNTH_BOOT_MS = 650;
constexpr uint16_t CONTROL_FIRST = 0xFE00, CONTROL_SECOND = 0xFF00, CONTROL_BITS = 0xF4;
constexpr int STARTUP_MESSAGES = 1800;
constexpr uint8_t STARTUP_MESSAGE[] = {0xC1, 0x01, 0xB1, 0x07, 0x7F, 0xB1, 0x0B, 0x7F,
                                       0x91, 0x40, 0x00, 0x81, 0x40, 0x00};
constexpr uint8_t SYNTH_VOLUME[] = {0xF0, 0x00, 0x00, 0x65, 0x20, 0x00, 0x09, 0x00, 0xF7};
constexpr int SYNTH_VOLUME_VALUE = 7;

// Bounds of the waits the card may never end: the program's start (its image's
// first byte cleared) and a free slot in the MIDI-out queue, which a working
// card makes within a byte's time at MIDI speed. Each counts BIOS ticks, and
// idle passes in case that clock stands still (interrupts off).
constexpr int32_t PROGRAM_START_TICKS = 18, QUEUE_ROOM_TICKS = 2;
constexpr int PROGRAM_START_IDLES = 100000, QUEUE_ROOM_IDLES = 64;

// The interrupt-time memory the opening locks.
constexpr uint32_t IRQ_CODE_LOCK_SIZE = 1536, IRQ_DATA_LOCK_SIZE = 87, QUEUE_DATA_LOCK_SIZE = 94;
constexpr uint32_t STACK_SIZE = 1024;
struct MsndStack {
  uint8_t bytes[STACK_SIZE];
};
pc::Static<MsndStack> msnd_stack;

constexpr uint8_t DSP_IMAGE[] = {
#include "sounddrv/msnd_dsp_image.inc"
};
static_assert(sizeof DSP_IMAGE == MSND_DSP_IMAGE_BYTES);
// The image as stored: the boot words' count, the boot words, the memory image, its length.
constexpr uint32_t BOOT_WORDS_AT = 2, BOOT_WORD_BYTES = 3;
constexpr uint32_t BOOT_WORDS = DSP_IMAGE[0] | DSP_IMAGE[1] << 8;
constexpr uint32_t IMAGE_AT = BOOT_WORDS_AT + BOOT_WORD_BYTES * BOOT_WORDS;
constexpr uint32_t IMAGE_BYTES = DSP_IMAGE[MSND_DSP_IMAGE_BYTES - 2] | DSP_IMAGE[MSND_DSP_IMAGE_BYTES - 1] << 8;
static_assert(IMAGE_AT + IMAGE_BYTES + 2 == MSND_DSP_IMAGE_BYTES, "the image's layout");

uint8_t window_code = 0, irq_code = 0;
int irq_line = 0;
int locks_held = 0;
int nesting = 0;
uint8_t bank1_selected = 0;
uint8_t card_vector = 0;
pc::FarPtr saved_vector, saved_int1f;
pc::RealPtr saved_real_vector;
bool int1f_saved = false, real_saved = false;
uint16_t stub_segment = 0, stub_selector = 0;
uint8_t saved_mask = 0;
uint16_t saved_mask_port = 0;
// The DMA ring of another card, kept aside while the window is the ring.
uint32_t kept_ring_base = 0, kept_ring_phys = 0, kept_ring_size = 0;

uint16_t port(uint16_t offset) { return uint16_t(sound_config.codec_port + offset); }
uint32_t at(uint32_t offset) { return msnd_window + offset; }
uint32_t queue_header(int q) { return at(MSND_QUEUE_HEADERS + uint32_t(q) * QUEUE_HEADER_BYTES); }
uint32_t queue_data(int q) { return at(uint32_t(pc::peek16(queue_header(q)) - DSP_RAM_BASE) * 2); }

template <size_t N>
int code_of(const uint32_t (&table)[N], uint32_t value) {
  for (size_t i = 0; i < N; ++i)
    if (table[i] == value) return int(i) + 1;
  return 0;
}

uint32_t region(const char* name, uint32_t size) { return pc::dpmi_named_region(name, size); }
struct Lock {
  const char* name;
  uint32_t size;
};
constexpr Lock LOCKS[] = {{"MultiSound interrupt code", IRQ_CODE_LOCK_SIZE},
                          {"MultiSound interrupt data", IRQ_DATA_LOCK_SIZE},
                          {"MultiSound queue data", QUEUE_DATA_LOCK_SIZE}};

void unlock_all() {
  while (locks_held > 0) {
    int i = --locks_held;
    if (i == 4) unlock_driver_memory();
    else if (i == 3) unlock_region(pc::linear_of(msnd_stack.get()), STACK_SIZE);
    else unlock_region(region(LOCKS[i].name, LOCKS[i].size), LOCKS[i].size);
  }
}

// The interrupt code and data, the private stack and the library's common set, in that order.
int lock_all() {
  for (const Lock& l : LOCKS) {
    if (!lock_region(region(l.name, l.size), l.size)) return unlock_all(), 0;
    ++locks_held;
  }
  if (!lock_region(pc::linear_of(msnd_stack.get()), STACK_SIZE)) return unlock_all(), 0;
  ++locks_held;
  if (!lock_driver_memory()) return unlock_all(), 0;
  ++locks_held;
  return 1;
}

// m milliseconds as the card's set-up counts them on the BIOS clock.
void wait_ms(int ms) { wait_bios_ticks((ms * 182 / 10000) * 4 + 5); }

// Polls a port until the bits show as wanted: false after the card's bound.
bool poll(uint16_t offset, uint8_t mask, uint8_t want) {
  for (int i = 0; i < MSND_HARDWARE_WAIT_READS; ++i)
    if ((pc::inp(port(offset)) & mask) == want) return true;
  return false;
}

// A 24-bit word through the data registers; false when they never took it.
bool send_data_word(uint8_t high, uint8_t middle, uint8_t low) {
  if (!poll(STATUS, STATUS_CAN_SEND, STATUS_CAN_SEND)) return false;
  pc::outp(port(DATA_HIGH), high);
  pc::outp(port(DATA_MIDDLE), middle);
  pc::outp(port(DATA_LOW), low);
  return true;
}

// A host command; a command register that stays busy drops it.
void host_command(uint8_t command) {
  if (poll(COMMAND, COMMAND_BUSY, 0)) pc::outp(port(COMMAND), command);
}

// One word into the MIDI-out queue: 1, or 0 when the card made no room in time.
int queue_word(uint16_t word) {
  uint32_t header = queue_header(MSND_MIDI_OUT_QUEUE);
  uint16_t last = pc::peek16(header + 2), tail = pc::peek16(header + 6);
  uint16_t next = tail + 1 > last ? 0 : uint16_t(tail + 1);
  if (next == pc::peek16(header + 4)) {
    // Full: the card drains a word in a byte's time; one that has stopped is
    // not waited for again until it makes room.
    if (msnd_midi_stalled) return 0;
    int32_t start = int32_t(pc::peek32(pc::kBdaTickCount));
    for (int n = 0; next == pc::peek16(header + 4); ++n) {
      if (ticks_since(start) >= QUEUE_ROOM_TICKS || n >= QUEUE_ROOM_IDLES) {
        msnd_midi_stalled = 1;
        return 0;
      }
      pc::idle();
    }
  }
  msnd_midi_stalled = 0;
  bool was_empty = tail == pc::peek16(header + 4);
  pc::poke16(queue_data(MSND_MIDI_OUT_QUEUE) + uint32_t(tail) * 2, word);
  pc::poke16(header + 6, next);
  if (was_empty) host_command(MIDI_OUT_START);
  return 1;
}

int queue_bytes(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i)
    if (!queue_word(bytes[i])) return 0;
  return 1;
}

void write_queue_headers() {
  for (int q = 0; q < 5; ++q) {
    uint32_t h = queue_header(q);
    pc::poke16(h, QUEUES[q].start);
    pc::poke16(h + 2, QUEUES[q].last);
    pc::poke16(h + 4, 0);
    pc::poke16(h + 6, 0);
  }
}

void write_parameters() {
  pc::poke16(at(PLAY_COUNTER), 0);
  pc::poke16(at(MSND_PARAMETERS + 2), 0);
  pc::poke16(at(WAVE_VOLUME_LEFT), FULL_VOLUME);
  pc::poke16(at(WAVE_VOLUME_RIGHT), FULL_VOLUME);
  std::memset(pc::linear(at(CLEARED_VALUES)), 0, CLEARED_BYTES);
  pc::poke16(at(PARAMETER_RATE), PARAMETER_RATE_VALUE);
}

// The card's interrupt on its vector, with the real-mode route for IRQs 8-15.
void install_handler() {
  card_vector = uint8_t(irq_line < 8 ? irq_line + 8 : irq_line + 0x68);
  pc::FarPtr entry = pc::register_handler(msnd_irq_entry, "msnd_irq_entry");
  saved_vector = crt::_dos_getvect(card_vector);
  crt::_dos_setvect(card_vector, entry);
  if (irq_line >= 8) {
    if (!stub_segment) {
      uint32_t block = lowmem_alloc(16, &stub_selector);
      if (block) {
        std::memcpy(pc::linear(block), irq_stub, 3);  // INT 1Fh; IRET
        stub_segment = uint16_t(block >> 4);
      }
    }
    saved_int1f = crt::_dos_getvect(0x1F);
    int1f_saved = true;
    crt::_dos_setvect(0x1F, entry);
    if (stub_segment) {
      saved_real_vector = real_mode_vector(card_vector);
      real_saved = true;
      set_real_mode_vector(card_vector, stub_segment, 0);
    }
  }
  uint32_t flags = pc::save_flags_cli();
  saved_mask_port = irq_line >= 8 ? 0xA1 : 0x21;
  saved_mask = pc::inp(saved_mask_port);
  pc::outp(saved_mask_port, uint8_t(saved_mask & ~(1 << (irq_line & 7))));
  pc::restore_flags(flags);
}

void remove_handler() {
  if (!card_vector) return;
  uint32_t flags = pc::save_flags_cli();
  uint8_t bit = uint8_t(1 << (irq_line & 7));
  uint8_t mask = pc::inp(saved_mask_port);
  pc::outp(saved_mask_port, uint8_t((mask & ~bit) | (saved_mask & bit)));
  crt::_dos_setvect(card_vector, saved_vector);
  if (int1f_saved) crt::_dos_setvect(0x1F, saved_int1f);
  if (real_saved) set_real_mode_vector(card_vector, saved_real_vector.segment, saved_real_vector.offset);
  int1f_saved = real_saved = false;
  card_vector = 0;
  pc::restore_flags(flags);
}

// Fails the opening: what it locked is unlocked again.
int open_failed() {
  unlock_all();
  return 0;
}

}  // namespace

const uint8_t* msnd_dsp_image() { return DSP_IMAGE; }

int msnd_open() {
  if (msnd_opened) return 1;
  const SoundDriverConfig& c = sound_config;
  if (!lock_all()) return 0;

  msnd_window = c.ram_segment * 16;
  window_code = uint8_t(code_of(WINDOW_SEGMENTS, c.ram_segment));
  irq_line = c.sb_irq == 2 ? 9 : c.sb_irq;
  irq_code = uint8_t(code_of(IRQ_LINES, uint32_t(irq_line)));
  if (!window_code || !irq_code) return open_failed();

  pc::outp(port(WAIT_STATES), c.extra_wait_states >= 1 ? 1 : 0);
  pc::outp(port(BUS_WIDTH), c.bit_mode <= 8 ? 1 : 0);
  pc::outp(port(SYNTH_RESET), 1);
  wait_ms(SYNTH_HOLD_MS);
  pc::outp(port(SYNTH_RESET), 0);
  wait_ms(SYNTH_BOOT_MS);

  pc::outp(port(WINDOW_SELECT), window_code);
  for (uint8_t bank : {0, 1}) {
    msnd_select_bank(bank);
    std::memset(pc::linear(msnd_window), 0, MSND_WINDOW_BYTES);
  }
  msnd_select_bank(0);
  write_queue_headers();
  write_parameters();

  pc::outp(port(DSP_RESET), 1);
  pc::outp(port(DSP_RESET), 0);
  if (!poll(COMMAND, 0xFF, DSP_READY)) return open_failed();

  // The boot code, then the program's memory image into the window.
  for (uint32_t i = 0; i < BOOT_WORDS; ++i) {
    const uint8_t* w = DSP_IMAGE + BOOT_WORDS_AT + BOOT_WORD_BYTES * i;
    if (!send_data_word(w[0], w[1], w[2])) return open_failed();
  }
  pc::outp(port(BANK_SELECT), 0);
  pc::outp(port(WINDOW_SELECT), window_code);
  std::memcpy(pc::linear(msnd_window), DSP_IMAGE + IMAGE_AT, IMAGE_BYTES);

  // The program clears the image's first byte once it runs.
  int32_t start = int32_t(pc::peek32(pc::kBdaTickCount));
  for (int n = 0; pc::peek8(msnd_window) != 0; ++n) {
    if (ticks_since(start) >= PROGRAM_START_TICKS || n >= PROGRAM_START_IDLES) return open_failed();
    pc::idle();
  }

  install_handler();
  pc::outp(port(INTERRUPT_CONTROL), IRQ_SELECT_OPEN);
  pc::outp(port(IRQ_SELECT), irq_code);
  pc::outp(port(INTERRUPT_CONTROL), HOST_INTERRUPTS);

  msnd_midi_stalled = 0;
  msnd_control_bits = uint16_t(CONTROL_BITS | (msnd_control_bits & 1));
  bool sent = queue_word(CONTROL_FIRST) && queue_word(uint16_t(CONTROL_SECOND | msnd_control_bits));
  for (int i = 0; sent && i < STARTUP_MESSAGES; ++i) sent = queue_bytes(STARTUP_MESSAGE, sizeof STARTUP_MESSAGE);
  if (!sent) {
    // A card that takes no MIDI does not run.
    pc::outp(port(INTERRUPT_CONTROL), 0);
    remove_handler();
    return open_failed();
  }
  msnd_opened = 1;
  return 1;
}

void msnd_close() {
  if (!msnd_opened) return;
  pc::outp(port(INTERRUPT_CONTROL), 0);
  pc::outp(port(INTERRUPT_CONTROL), IRQ_SELECT_OPEN);
  pc::outp(port(IRQ_SELECT), 0);
  pc::outp(port(INTERRUPT_CONTROL), 0);
  remove_handler();
  unlock_all();
  msnd_opened = 0;
}

int msnd_wave_start() {
  if (!msnd_opened && !msnd_open()) return 0;
  const SoundDriverConfig& c = sound_config;
  uint16_t bits = c.output_16bit ? 16 : 8;
  for (int k = 0; k < PLAY_JOBS; ++k) {
    uint32_t job = at(MSND_JOB_BLOCKS + uint32_t(k) * JOB_BYTES);
    const uint16_t words[JOB_WORDS] = {uint16_t(DSP_RAM_BASE + k * MSND_PLAY_BUFFER_BYTES / 2),
                                       uint16_t(MSND_PLAY_BUFFER_BYTES), 1, bits, 2, OUTPUT_RATE, uint16_t(k),
                                       uint16_t(k + 1)};
    for (int w = 0; w < JOB_WORDS; ++w) pc::poke16(job + uint32_t(w) * 2, words[w]);
    std::memset(pc::linear(at(uint32_t(k) * MSND_PLAY_BUFFER_BYTES)), c.output_16bit ? 0x00 : 0x80,
                MSND_PLAY_BUFFER_BYTES);
  }
  msnd_job = 0;
  // Two jobs queued; the third waits for the first to finish.
  pc::poke16(queue_header(MSND_PLAY_QUEUE) + 6, 2 * JOB_WORDS);

  if (!msnd_playing) {
    kept_ring_base = ring_base;
    kept_ring_phys = ring_phys;
    kept_ring_size = ring_size;
  }
  ring_base = transfer_ring_linear = msnd_window;
  ring_phys = 0;
  ring_size = transfer_length = MSND_RING_BYTES;
  msnd_buffer_start = 0;
  silence_pattern = c.output_16bit ? 0 : 0x80808080u;
  mix_mark = 0;
  sound_config.stereo_mode = 1;
  wave_opened = output_running = rearm_transfer = 1;
  msnd_playing = 1;

  host_command(PLAY_START);
  install_tick_hook();
  return 1;
}

void msnd_wave_stop() {
  if (!msnd_playing) return;
  output_running = 0;
  host_command(PLAY_STOP);
  remove_tick_hook();
  msnd_playing = 0;
  // The window is no ring of another card's.
  ring_base = kept_ring_base;
  ring_phys = kept_ring_phys;
  ring_size = kept_ring_size;
}

int32_t msnd_play_position() {
  int32_t counter = pc::peek16(at(PLAY_COUNTER));
  int32_t p = (int32_t(MSND_PLAY_BUFFER_BYTES) - counter + int32_t(msnd_buffer_start)) % int32_t(MSND_RING_BYTES);
  return p < 0 ? p + int32_t(MSND_RING_BYTES) : p;
}

void msnd_midi_send(const uint8_t* bytes, int count) {
  if (!msnd_opened) return;
  queue_bytes(bytes, count);
}

void msnd_set_level(int kind, int level) {
  if (!msnd_opened) return;
  uint8_t v = uint8_t(level & 0x7F);
  switch (kind) {
    case 1:
      pc::poke16(at(WAVE_VOLUME_LEFT), uint16_t(v << 8));
      pc::poke16(at(WAVE_VOLUME_RIGHT), uint16_t(v << 8));
      break;
    case 2: {
      uint8_t message[sizeof SYNTH_VOLUME];
      std::memcpy(message, SYNTH_VOLUME, sizeof message);
      message[SYNTH_VOLUME_VALUE] = v;
      uint32_t flags = pc::save_flags_cli();
      queue_bytes(message, sizeof message);
      pc::restore_flags(flags);
      break;
    }
    case 3:
    case 4: {
      uint32_t pair = at(kind == 3 ? LEVEL_PAIR_B : LEVEL_PAIR_A);
      pc::poke8(pair, v);
      pc::poke8(pair + 1, v);
      send_data_word(0, 0, kind == 3 ? 3 : 2);
      host_command(APPLY_LEVELS);
      break;
    }
    default:
      break;
  }
}

void msnd_select_bank(int bank) {
  pc::outp(port(BANK_SELECT), uint8_t(bank & 1));
  bank1_selected = uint8_t(bank & 1);
}

void msnd_irq_entry() {
  // Not re-entered: a nested interrupt leaves the queue to the service under way.
  if (++nesting == 1) {
    pc::PrivateStack on(pc::linear_of(msnd_stack.get()), STACK_SIZE);
    msnd_irq_service();
  }
  --nesting;
}

void msnd_irq_service() {
  uint8_t bank1 = bank1_selected;
  if (bank1) pc::outp(port(BANK_SELECT), 0);
  pc::inp(port(DATA_LOW));
  if (irq_line >= 8) pc::outp(0xA0, uint8_t(0x60 | (irq_line & 7)));
  pc::outp(0x20, uint8_t(irq_line >= 8 ? 0x62 : 0x60 | irq_line));

  uint32_t header = queue_header(MSND_TO_HOST_QUEUE), data = queue_data(MSND_TO_HOST_QUEUE);
  uint16_t last = pc::peek16(header + 2);
  uint32_t play_header = queue_header(MSND_PLAY_QUEUE);
  uint16_t play_last = pc::peek16(play_header + 2);
  for (uint16_t head = pc::peek16(header + 4); head != pc::peek16(header + 6);) {
    uint16_t word = pc::peek16(data + uint32_t(head) * 2);
    head = head + 1 > last ? 0 : uint16_t(head + 1);
    pc::poke16(header + 4, head);
    if (word >= 0x100) continue;  // not a finished buffer
    // The finished job is queued once more, behind the two still queued.
    pc::poke16(at(MSND_JOB_BLOCKS + uint32_t(msnd_job) * JOB_BYTES + 2), uint16_t(MSND_PLAY_BUFFER_BYTES));
    uint16_t tail = uint16_t(pc::peek16(play_header + 6) + JOB_WORDS);
    pc::poke16(play_header + 6, tail > play_last ? 0 : tail);
    msnd_job = (msnd_job + 1) % PLAY_JOBS;
    switch (word & 0xFF) {
      case 0:
        msnd_buffer_start = MSND_PLAY_BUFFER_BYTES;
        break;
      case 1:
        msnd_buffer_start = 2 * MSND_PLAY_BUFFER_BYTES;
        break;
      case 2:
        msnd_buffer_start = 0;
        break;
      default:
        break;
    }
  }
  if (bank1) pc::outp(port(BANK_SELECT), 1);
}

void msnd_reset() {
  msnd_opened = msnd_playing = 0;
  msnd_window = msnd_buffer_start = 0;
  msnd_job = 0;
  msnd_midi_stalled = 0;
  msnd_control_bits = 0;
  window_code = irq_code = 0;
  irq_line = 0;
  locks_held = nesting = 0;
  bank1_selected = 0;
  card_vector = 0;
  saved_vector = saved_int1f = pc::FarPtr();
  int1f_saved = real_saved = false;
  stub_segment = stub_selector = 0;
  saved_mask = 0;
  saved_mask_port = 0;
  kept_ring_base = kept_ring_phys = kept_ring_size = 0;
}

}  // namespace sounddrv
