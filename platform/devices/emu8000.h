// The E-mu EMU8000 wavetable synthesiser of the Sound Blaster AWE32, as its
// programming information describes it.
//
// Ports: three data ports and a register pointer. Data0 at the base (620h),
// Data1 at base + 400h, Data3 at base + 800h; Data2 is Data1 + 2 and the
// pointer is Data3 + 2. (A second, compact layout puts Data0, Data1 and Data3
// at base + 4, + 8 and + Ch.) A register is selected by writing
// (register << 5) | channel to the pointer; the data port then reads or writes
// it. 32-bit registers take their low word at the data port and their high
// word at the port + 2 (for Data1 that is the Data2 port: the register
// selected says which one is meant).
//
// Data0: CPF, PTRX, CVCF, VTFT, -, -, PSST, CSL (32-bit, per voice).
// Data1: CCCA (32-bit); register 1 by channel: HWCF4-7 (9, 10, 13, 14),
//   sound-memory read and write addresses (20-23), SMLD (26), HWCF1-3 (29-31);
//   INIT1, INIT3, ENVVOL, DCYSUSV, ENVVAL, DCYSUS.
// Data2: register 1 channel 26 SMRD, channel 27 WC (the 44,100 Hz sample
//   counter); INIT2, INIT4, ATKHLDV, LFO1VAL, ATKHLD, LFO2VAL.
// Data3: IP, IFATN, PEFE, FMMOD, TREMFRQ, FM2FRQ2, -, and register 7 channel 0
//   the identification (low nibble Ch).
//
// Sound memory is 16-bit words: the sample ROM below word 200000h (our own,
// emu8000_rom.h) and the on-board RAM from 200000h up, whose addresses alias
// every RAM size further on. Sound memory is reached through voices put into
// DMA mode (CCCA bit 26; bit 25 set for writing): a write of SMLD stores a word
// at the write address and moves it on, and a read returns the word fetched by
// the read before it, so the first read after a new read address is stale.
//
// The 32 voices play sound memory at 44,100 Hz: the current address (CCCA, with
// the fraction in CPF's low word) moves at the pitch IP (E000h = one word a
// frame, 1000h an octave) with the LFOs and the modulation envelope on it, and
// jumps from the loop end (CSL) back to the loop start (PSST). The volume
// envelope (ENVVOL, ATKHLDV, DCYSUSV) drives the volume target VTFT; DCYSUSV
// bit 7 turns it off (VTFT as written), bit 15 starts the release. IFATN holds
// the attenuation (0.375 dB steps) and the filter cutoff, CCCA's top nibble the
// filter's resonance; PSST's top byte the pan (FFh left, 0 right), PTRX bits
// 8-15 and CSL's top byte the reverb and chorus sends. Nothing sounds until
// HWCF3 bit 2 turns the audio on (HWCF2 bit 6 then reads set).
#pragma once
#include <cstdint>
#include <vector>

#include "platform/devices/audio_mixer.h"
#include "platform/devices/emu8000_kernels.h"
#include "platform/devices/spare_memory.h"
#include "platform/machine/clock.h"
#include "platform/machine/ports.h"

namespace pc {

struct Emu8000Settings {
  uint16_t base = 0x620;
  bool compact = false;          // the second port layout
  uint32_t ram_words = 0x40000;  // 512 KB on board
};

class Emu8000 : public PortDevice {
 public:
  static constexpr uint32_t kRamBase = 0x200000;
  static constexpr int kVoices = 32;
  static constexpr int kBlock = 32;  // frames between steps of the envelopes and LFOs
  enum Port : uint8_t { kData0, kData1, kData2, kData3 };

  struct RegisterAccess {
    Ticks time;
    bool write;
    Port port;
    uint8_t reg, channel;
    bool high;  // the high word of a 32-bit register
    uint16_t value;
  };
  enum class VoiceEventKind : uint8_t { KeyOn, Release, Cut };
  // A voice keyed on (its envelope started), released, or cut off while it sounded.
  struct VoiceEvent {
    Ticks time;
    int voice;
    VoiceEventKind kind;
    uint32_t address, loop_start, loop_end;
    uint16_t pitch;
    uint8_t pan, attenuation;
  };

  explicit Emu8000(const Emu8000Settings& s);
  ~Emu8000() override;
  void claim();
  const Emu8000Settings& settings() const { return set_; }
  uint16_t data0() const { return data0_; }
  uint16_t data1() const { return data1_; }
  uint16_t data2() const { return uint16_t(data1_ + 2); }
  uint16_t data3() const { return data3_; }
  uint16_t pointer_port() const { return uint16_t(data3_ + 2); }

  // A register as the chip holds it now, without the side effects of a read
  // (Data0 and the 32-bit Data1 registers whole, the others 16-bit).
  uint32_t peek(Port port, int reg, int channel);
  uint16_t memory_word(uint32_t address) const;
  // A chip whose sample counter stands still.
  void freeze_counter(bool on);

  void log_registers(bool on) { log_on_ = on; }
  const std::vector<RegisterAccess>& register_log() const { return reg_log_; }
  void register_log_clear() { reg_log_.clear(); }
  // Synthesis the plain way, one voice and one frame at a time, and silent
  // voices stepped block by block, as the fast paths must match bit for bit.
  void reference_synthesis(bool on) { reference_ = on; }
  const std::vector<VoiceEvent>& voice_log() const { return voice_log_; }
  void voice_log_clear() { voice_log_.clear(); }
  AudioChannel& channel() { return channel_; }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  uint16_t read16(uint16_t port) override;
  void write16(uint16_t port, uint16_t value) override;
  const char* device_name() const override { return "emu8000"; }

 private:
  enum Phase : uint8_t { kManual, kDelay, kAttack, kHold, kDecay, kSustain, kRelease, kDone };
  struct Envelope {
    Phase phase = kManual;
    int32_t count = 0;   // blocks left of a delay or a hold
    uint32_t level = 0;  // 0..FFFFh: the attack's rise; the modulation envelope's output
    uint32_t att = 0;    // the volume envelope's attenuation, 1/64 dB << 16
  };
  struct Lfo {
    int32_t delay = 0;
    uint32_t phase = 0;
    int32_t value = 0;  // -8000h..7FFFh
  };
  struct Voice {
    Envelope vol, mod;
    Lfo lfo1, lfo2;
    uint32_t step = 0;  // 16.16 words a frame
    uint32_t gain = 0;  // current volume << 8
    int32_t gain_step = 0;
    int32_t pan_left = 0, pan_right = 0, reverb = 0, chorus = 0;
    uint32_t target = 0;  // the volume reached at the block's end
    bool gain_written = false;
    int cutoff = 255, resonance = 0;
    int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };

  struct Place {
    Port port;
    bool high;
  };
  bool place_of(uint16_t port, Place* p) const;
  bool voice_register(Place p) const;
  static bool wide_data1(int reg, int channel) { return reg == 0 || (reg == 1 && channel < 26); }
  uint32_t& wide(Port port, int reg, int channel);
  uint16_t& narrow(Port port, int reg, int channel);
  uint16_t read_register(Place p);
  void write_register(Place p, uint16_t value);
  void log(bool write, Place p, uint16_t value);

  uint16_t counter() const;
  bool pointer_phase() const;
  void memory_write(uint32_t& address, uint16_t value);
  uint16_t memory_read(uint32_t& address, uint16_t& latch);
  bool dma_voice(bool writing) const;

  void envelope_control(int v, uint16_t value);
  void mod_envelope_control(int v, uint16_t value);
  void note_event(int v, VoiceEventKind kind);
  bool sounding(int v) const;

  void catch_up();
  void store_volume(int v);
  void sync_voice(int v);
  void silent_blocks(int v, int64_t blocks);
  bool step_holds(int v) const;
  void skip_blocks(int v, int64_t blocks);
  void control(int v);
  void advance_silent(int v, int frames);
  void move_address(int v, uint64_t frames);
  // One block of the heard voices in three passes: each voice's samples
  // fetched into its row, the filters of several voices side by side (each
  // waits on its own last output), then each row mixed into the block.
  void fetch(int v, int frames);
  void filter(const int* voices, int count, int frames);
  void mix(int v, int frames);
  int32_t* row(int v) { return fetched_.data() + size_t(v) * kBlock; }
  void render(int16_t* out, int count, int64_t first);
  void effects(int frames, int16_t* out);

  Emu8000Settings set_;
  uint16_t data0_, data1_, data3_;  // the ports of the layout, asked on every access
  uint16_t pointer_ = 0;
  uint32_t d0_[8][kVoices] = {};
  uint32_t d1_[8][kVoices] = {};
  uint16_t d2_[8][kVoices] = {};
  uint16_t d3_[8][kVoices] = {};
  uint16_t latch_left_ = 0, latch_right_ = 0;
  bool frozen_ = false;
  uint16_t frozen_at_ = 0;
  SampleMemory<uint16_t> ram_;
  Voice voice_[kVoices];

  int64_t done_ = 0;   // frames synthesised since power-on
  int64_t voice_at_[kVoices] = {};  // frames each voice has moved (done_ once heard)
  std::vector<int32_t> acc_;  // one block: left, right, reverb, chorus
  std::vector<int32_t> fetched_;  // one block of each voice's samples
  bool reference_ = false;
  std::vector<int16_t> out_;  // synthesised, not yet taken by the mixer
  int64_t out_first_ = 0;
  struct DelayLine {
    std::vector<int32_t> buf;
    uint32_t pos = 0;
    int32_t low = 0;  // a comb's damping
  };
  DelayLine comb_[4], allpass_[4], chorus_;
  uint32_t chorus_phase_ = 0;
  int64_t effects_quiet_ = 0;  // frames since a send last carried sound

  bool log_on_ = false;
  std::vector<RegisterAccess> reg_log_;
  std::vector<VoiceEvent> voice_log_;
  AudioChannel channel_;
};

}  // namespace pc
