// The Gravis UltraSound: its GF1 synthesiser with 256 KB to 1 MB of sample
// memory (DRAM, in 256 KB banks), as the chip's published programming
// information describes it. An address past the memory fitted wraps round to
// its start, so a bank that is not there mirrors a lower one.
//
// Ports from the base P (210h-260h):
//   P+0    mix control (write): bit 0 line in off, 1 line out off, 2 microphone
//          on, 3 latches enabled, 6 P+Bh writes the IRQ latch (else the DMA latch)
//   P+6    IRQ status (read): bit 2 timer 1, 3 timer 2, 5 a voice's wave IRQ,
//          6 a voice's volume-ramp IRQ, 7 DRAM DMA terminal count
//   P+8    timer control: write an AdLib-style index (4 = timer control), read
//          the timers' status; P+9 timer data
//   P+Ah   read-back of the last byte written to P+8 (what a probe looks for)
//   P+Bh   IRQ/DMA latch (write): bits 0-2 the GF1's IRQ (or channel), bits 3-5
//          the MIDI UART's IRQ (or the record channel), bit 6 both on the
//          first; P+Fh register control (0: P+Bh is the latches)
//   P+102h voice select, P+103h register select, P+104h data low (16-bit
//          registers as a word or low then high), P+105h data high (8-bit
//          registers), P+107h DRAM data at the address of registers 43h/44h
//
// Registers are written at their number and read at number + 80h. Voice
// registers (of the selected voice): 00h voice control (bit 0 stopped, 1 stop,
// 2 16-bit data, 3 loop, 4 bidirectional, 5 wave IRQ, 6 backward, 7 IRQ
// pending), 01h frequency control (bits 15-1: the address step, 9 bits of
// fraction), 02h-05h start and end address, 06h ramp rate (bits 0-5 the
// increment, 6-7 every 1, 8, 64 or 512 frames), 07h/08h ramp start and end
// (the upper 8 bits of a volume), 09h current volume (bits 4-15: 12-bit
// logarithmic), 0Ah/0Bh current address, 0Ch pan (0 left .. 15 right), 0Dh
// volume control (bit 0 stopped, 1 stop, 2 roll over: a wave IRQ at the end
// address without looping or stopping, 3 loop, 4 bidirectional, 5 ramp IRQ,
// 6 downward, 7 IRQ pending). An address register pair holds address bits
// 19-7 in the high word's bits 0-12 and bits 6-0 in the low word's bits 9-15,
// the fraction below them. A 16-bit voice addresses samples: bank bits 18-19
// kept, the offset within the bank doubled for the byte.
// Global registers: 0Eh active voices - 1 (14 to 32), 0Fh (read 8Fh) the IRQ
// source: the next voice with an IRQ in bits 0-4, bit 6 clear for a ramp IRQ,
// bit 7 clear for a wave IRQ (both set: none left); reading it takes the voice
// off the queue and clears its pending bits, so a wave or ramp of that voice
// that ends afterwards, while the earlier report is being served, is pending
// anew and reported again. 41h DRAM DMA control (bit 0 go, 2 16-bit channel, 3-4 rate,
// 5 IRQ at terminal count, 6 16-bit data, 7 invert the sign bit; read: bit 6
// terminal count reached, cleared by the read), 42h DMA start address >> 4,
// 43h/44h DRAM I/O address, 45h timer IRQ enables (bit 2 timer 1, bit 3 timer
// 2; clearing a bit acknowledges), 46h/47h timer counts (80 and 320 us units,
// counting up to 256), 49h sampling control, 4Ch reset (bit 0 run, 1 DAC on,
// 2 IRQs on).
//
// The GF1 plays one frame every 1.6 us per active voice: 617400 / voices Hz
// (44100 at 14 voices, 19293 at 32). Its output, summed over the active voices
// with their volumes and pans, goes to its channel in the PC's mixer and to
// the card tap (--card-out).
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/devices/audio_mixer.h"
#include "platform/devices/pcm_stream.h"
#include "platform/devices/spare_memory.h"
#include "platform/machine/clock.h"
#include "platform/machine/config.h"
#include "platform/machine/ports.h"

namespace pc {

// Faults tests can put on the board.
struct Gf1Faults {
  bool dma_never_ends = false;  // the DMA side never takes a byte from the controller
};

class Gf1 : public PortDevice {
 public:
  static constexpr int kVoices = 32;
  static constexpr int kRateByVoices = 617400;  // frames a second times active voices

  // A voice that started or stopped playing (its address moving), for tests
  // and the trace.
  struct VoiceEvent {
    Ticks time;
    int voice;
    bool start;
    uint32_t address;    // the current address (20 bits) at that moment
    uint16_t frequency;  // frequency control
  };

  explicit Gf1(const GusSettings& s);
  ~Gf1() override;
  void claim();
  const GusSettings& settings() const { return set_; }
  Gf1Faults& faults() { return faults_; }

  uint32_t dram_size() const { return fitted_; }
  // A byte of sample memory at an address as the GF1 decodes it (absent banks alias).
  uint8_t dram(uint32_t address) const { return dram_[address & (dram_.size() - 1)]; }
  int active_voices() const { return active_; }
  int playback_rate() const { return kRateByVoices / active_; }
  // The IRQ line and DMA channel the latches select (0 and -1 when none).
  int irq_line() const;
  int dma_channel() const;
  // The MIDI UART's IRQ line and the record DMA channel the latches name (the
  // GF1's own when they share it; 0 and -1 for none).
  int midi_irq_line() const;
  int record_dma_channel() const;
  // A voice's register as the chip holds it (no side effects), for tests.
  uint16_t voice_register(int voice, int reg);

  // Plays every frame that is due by now (done on every access too). While no
  // one hears the chip, a voice is played up to the chip's clock only when it
  // is touched, when an interrupt of its can fall due, or when the chip changes
  // as a whole: between those moments nothing shows what it did.
  void catch_up();
  // Every voice played at every access, the frames due worked out afresh each
  // time, as the lazy voices and the kept next frame must match.
  void reference_stepping(bool on) { reference_ = on; }
  PcmTap& tap() { return tap_; }
  AudioChannel& channel() { return dac_.channel(); }
  const std::vector<VoiceEvent>& voice_log() {
    sync_voices();
    return log_;
  }
  void log_clear() { log_.clear(); }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "gf1"; }

 private:
  struct Voice {
    uint8_t control = 3, volume_control = 3;
    uint16_t frequency = 0;
    uint32_t start = 0, end = 0, position = 0;  // addresses << 9 | fraction
    uint8_t ramp_rate = 0, ramp_start = 0, ramp_end = 0;
    uint16_t volume = 0;  // register 09h as written (the volume in bits 4-15)
    uint32_t ramp_count = 0;
    uint8_t pan = 7;
  };

  bool running() const { return reset_ & 1; }
  bool lazy();
  // A voice brought up to the chip's clock, and what it waits for then.
  void sync_voice(int n);
  void sync_voices();
  void sync_due();
  void refresh(int n);
  uint16_t read_register(uint8_t reg);
  void write_register(uint8_t reg, uint16_t value);
  bool is_word_register(uint8_t reg) const;
  void write_voice(Voice& v, int n, uint8_t reg, uint16_t value);
  void set_active(int voices);
  Ticks frame_time(uint64_t n) const;
  void clock_moved();
  void render(uint32_t frames);
  void render_voice(int n, int32_t* out, uint32_t frames, uint64_t first);
  // `position` is where the step took the address (it may lie past either end).
  void wave_end(int n, Voice& v, int64_t position);
  void ramp_step(int n, Voice& v);
  uint32_t frames_to_event(const Voice& v) const;
  // Frames until the voice may next raise an interrupt: never later than it
  // does (1 where it cannot be told ahead).
  uint32_t frames_to_irq(const Voice& v) const;
  void schedule_next();
  void queue_irq(int voice);
  void raise();
  void log_voice(int n, bool start);
  // DRAM DMA.
  void dma_start();
  void dma_step();
  // Timers.
  void timer_control(uint8_t value);
  void timer_fire(int t);
  void schedule_timer(int t);
  uint8_t status() const;

  GusSettings set_;
  Gf1Faults faults_;
  SampleMemory<uint8_t> dram_;
  // The memory is held as a power of two: past the memory fitted it keeps a
  // copy of the start, which every write keeps in step.
  uint32_t fitted_;
  void write_dram(uint32_t address, uint8_t value);
  Voice voice_[kVoices];
  int active_ = 14;
  uint8_t mix_ = 3, reg_control_ = 0, irq_latch_ = 0, dma_latch_ = 0;
  uint8_t probe_ = 0, timer_index_ = 0;
  uint8_t voice_select_ = 0, reg_select_ = 0, data_low_ = 0;
  uint8_t reset_ = 0;
  uint32_t io_address_ = 0;

  // The sample clock: frame n (counted from k0) at t0 + ceil((n - k0) * num / den).
  Ticks t0_ = 0;
  uint64_t k0_ = 0, frames_ = 0;
  int64_t num_ = 1, den_ = 1;
  Ticks next_frame_at_ = 0;  // frame_time(frames_ + 1)
  Event event_;
  bool in_render_ = false;
  bool reference_ = false;
  // Per voice: the frame it has been played to, the frame of its next event
  // (frames_to_event) and the frame by which it must be played (frames_to_irq),
  // as of its last refresh; the earliest of the last over the active voices.
  uint64_t voice_at_[kVoices] = {};
  uint64_t event_at_[kVoices] = {};
  uint64_t sync_by_[kVoices] = {};
  uint64_t lazy_until_ = 0;
  uint64_t event_frame_ = 0;  // the frame a voice's end or ramp falls in, while rendering

  std::deque<uint8_t> irq_queue_;
  bool dma_tc_ = false;

  // DRAM DMA.
  uint8_t dma_control_ = 0;
  uint16_t dma_address_ = 0;
  uint32_t dma_dram_ = 0;
  bool dma_busy_ = false, dma_odd_ = false;
  Event dma_event_;

  // Timers.
  uint8_t timer_enable_ = 0, timer_count_[2] = {0, 0}, timer_flags_ = 0;
  bool timer_run_[2] = {false, false};
  Event timer_event_[2];
  int64_t timer_next_[2] = {0, 0};  // sub-ticks of the next overflow

  std::vector<int32_t> mix_buf_;
  HoldDac dac_;
  PcmTap tap_;
  std::vector<VoiceEvent> log_;
};

}  // namespace pc
