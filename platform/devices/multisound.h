// A MultiSound-type card (Turtle Beach Monterey, Tahiti): a DSP56001 behind a
// host interface of 16 ports, 64 KB of RAM shared with the PC through a 32 KB
// window in upper memory (two banks), an on-board synthesiser, and no ISA DMA.
//
// Ports from the base:
//   0   interrupt control: bit 0 interrupts while a word for the host waits, bit 1
//       interrupts while the transmit register is empty (the IRQ select is taken
//       only while it is set); the card's IRQ line follows that request
//   1   command vector: a write with bit 7 set is a host command, bit 7 reads set until
//       the DSP takes it; reads 12h after a DSP reset
//   2   status: bit 0 the DSP has sent a word, bit 1 the data registers can take one
//   5-7 24-bit data registers (high, middle, low); writing 7 sends the word, reading 7
//       takes the DSP's word and acknowledges its interrupt
//   8   memory window select (1-7: B000, C800, D000, D400, D800, E000, E800; 0 off)
//   9   IRQ select (1-7: IRQ 5, 7, 9, 10, 11, 12, 15; 0 none)
//   Ah  DSP reset (1 holds it, 0 lets it boot)   Bh  synthesiser reset (likewise)
//   Ch  bank select (0 or 1)   Dh  wait states   Eh  bus width (1: 8 bits)
//
// After a reset the DSP's boot ROM takes 512 words of boot code through the data
// registers; the boot code then waits for the card maker's program to appear at
// the start of shared RAM (a first byte other than 0) and starts it, and the
// program clears that byte. The image is not ours: the model checks only its
// layout (512 boot words, an image at offset 0) and then behaves as the program
// does towards the host, through the queues in shared RAM:
//   7F00h  five queue headers of four words (start as a DSP address, last word
//          index, head, tail): play, record, MIDI out, a further one, DSP to host
//   7F40h  parameter block: +0 bytes of the playing buffer not yet taken, +4/+6
//          wave volume left and right (7FFFh unity), +54..+59 level bytes
// A play job is eight words (DSP address of the buffer, size in bytes, 1, bits,
// channels, rate, buffer number, buffer number + 1); a finished job is reported
// by its buffer number through the DSP-to-host queue and the interrupt. MIDI-out
// words below 100h are bytes for the synthesiser, sent at MIDI wire speed
// (3,125 bytes a second); larger words are the program's own control words.
// Host commands: 92h play start, 93h play stop, 9Ah MIDI output start, 9Ch
// apply levels.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/devices/audio_mixer.h"
#include "platform/devices/mpu401.h"
#include "platform/devices/pcm_stream.h"
#include "platform/machine/clock.h"
#include "platform/machine/config.h"
#include "platform/machine/ports.h"

namespace pc {

class MultiSoundSynthInput;

// Faults tests can put on the card.
struct MultiSoundFaults {
  bool dsp_dead = false;         // the DSP never leaves reset (no 12h, no boot)
  bool image_never_runs = false;  // the boot code never starts the program
  bool midi_stalled = false;     // the program never drains the MIDI-out queue
};

class MultiSound : public PortDevice {
 public:
  struct PortWrite {
    Ticks time;
    uint8_t offset, value;
  };
  static constexpr uint32_t kWindowBytes = 0x8000;
  static constexpr int kBootWords = 512;

  explicit MultiSound(const MultiSoundSettings& s);
  ~MultiSound() override;
  void claim();
  const MultiSoundSettings& settings() const { return set_; }
  void set_synth(std::unique_ptr<MidiOut> out) { synth_ = std::move(out); }
  MultiSoundFaults& faults() { return faults_; }

  // The window's linear address, 0 while none is selected.
  uint32_t window() const { return window_; }
  int irq_line() const;  // -1 while none is selected
  bool booted() const { return boot_words_ == kBootWords; }
  bool running() const { return running_; }
  bool playing() const { return playing_; }
  // A word of the DSP's RAM (bank 0), as the DSP sees it.
  uint16_t ram_word(uint32_t offset) const;
  // Posts a word to the host as the program does (tests: words the model never sends).
  void post_to_host(uint16_t word);
  // What the card did, for tests.
  const std::vector<PortWrite>& write_log() const { return writes_; }
  const std::vector<uint32_t>& boot_log() const { return boot_log_; }
  const std::vector<uint16_t>& control_words() const { return control_words_; }
  const std::vector<uint32_t>& data_words() const { return data_words_; }  // after the boot
  const std::vector<Mpu401::LogEntry>& midi_log() const { return midi_log_; }
  const std::vector<uint8_t>& host_commands() const { return commands_; }
  const std::array<uint8_t, 6>& levels() const { return levels_; }  // as applied by 9Ch
  PcmTap& tap() { return tap_; }
  AudioChannel& channel() { return dac_.channel(); }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "multisound"; }

 private:
  uint8_t* ram(uint32_t offset);
  const uint8_t* ram(uint32_t offset) const;
  uint16_t word(uint32_t offset) const;
  void set_word(uint32_t offset, uint16_t v);
  void map_window(uint8_t code);
  void select_bank(uint8_t bank);
  void dsp_reset(bool hold);
  void synth_reset(bool hold);
  void receive_word(uint32_t w);
  void host_command(uint8_t vector);
  void look_for_program();
  void midi_drain();
  void synth_byte(uint8_t b);
  void start_play();
  bool take_job();
  void play_chunk();
  void finish_job();
  void write_counter();
  bool transmit_empty() const;
  void update_irq();
  void deliver_to_host(uint16_t w);

  MultiSoundFaults faults_;
  MultiSoundSettings set_;
  std::array<std::vector<uint8_t>, 2> banks_;  // the bank not in the window
  uint8_t bank_ = 0;
  uint32_t window_ = 0;
  uint8_t icr_ = 0, irq_code_ = 0;
  uint8_t tx_[3] = {};
  uint32_t tx_word_ = 0;
  Event tx_event_;  // the DSP takes the word in the transmit register
  Event reset_event_;  // the DSP is out of its reset
  int raised_line_ = -1;  // the IRQ line the card holds up, -1 none
  uint32_t rx_ = 0;
  bool rx_full_ = false;
  std::deque<uint16_t> held_for_host_;  // posted while the host had not read rx_
  Ticks tx_ready_at_ = 0, command_done_at_ = 0, reset_done_at_ = 0;
  uint8_t vector_ = 0;
  bool command_waiting_ = false;  // sent before the program ran
  bool dsp_held_ = false;
  int boot_words_ = 0;
  bool running_ = false;
  Event boot_poll_;
  std::vector<uint32_t> boot_log_, data_words_;
  std::vector<uint16_t> control_words_;
  std::vector<uint8_t> commands_;
  std::vector<PortWrite> writes_;
  std::array<uint8_t, 6> levels_{};

  // The synthesiser.
  bool synth_held_ = false;
  Ticks synth_ready_at_ = 0;
  bool draining_ = false;
  Event midi_event_;
  MidiParser parser_;
  std::unique_ptr<MidiOut> synth_;
  std::unique_ptr<MultiSoundSynthInput> input_;
  std::vector<Mpu401::LogEntry> midi_log_;

  // Playback: the job being played and the sample clock.
  bool playing_ = false, have_job_ = false;
  uint32_t job_block_ = 0;  // offset of the job's eight words
  uint32_t job_buffer_ = 0, job_size_ = 0, job_taken_ = 0;
  uint16_t job_number_ = 0;
  int job_bits_ = 16, job_channels_ = 2, job_rate_ = 22050;
  Ticks t0_ = 0;
  uint64_t frames_ = 0;
  Ticks last_frame_ = 0;  // frames go to the DAC ahead of time, never backwards
  Event chunk_event_;
  PcmTap tap_;
  HoldDac dac_;
};

}  // namespace pc
