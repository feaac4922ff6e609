// The PC speaker: PIT channel 2's output, gated by port 61h bit 0 and switched
// onto the speaker by bit 1.
//
// Port 61h itself belongs to the keyboard controller, whose model owns the
// port and passes the speaker's bits on:
//   write: speaker_port61_write(value)           (bits 0 and 1 are ours)
//   read:  (its own bits) | speaker_port61_read() (bits 0, 1, 4 and 5)
// Until a keyboard controller claims 61h, boot claims it with a stand-in that
// does just this.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/devices/audio_mixer.h"

namespace pc {

void speaker_port61_write(uint8_t value);
// Bits 0-1 as written, bit 4 the refresh toggle (every 15 us), bit 5 OUT2.
uint8_t speaker_port61_read();
// The console's BEL: a short tone, as the BIOS sounds it.
void speaker_beep();

class PcSpeaker {
 public:
  PcSpeaker();
  ~PcSpeaker();
  void write61(uint8_t v);
  uint8_t bits61() const { return bits_; }
  void beep();
  AudioChannel& channel() { return channel_; }

 private:
  void render(int16_t* out, int count, int64_t first);
  uint8_t bits_ = 0;
  int32_t x1_ = 0, y1_ = 0;  // DC blocker state
  Ticks beep_until_ = 0;
  AudioChannel channel_;
};

// The fitted speaker (boot makes one), or nullptr.
PcSpeaker* pc_speaker();
void fit_pc_speaker(bool on);

}  // namespace pc
