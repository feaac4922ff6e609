// The MOD kit's replayer and voice mixer, apart from the card: a song copied
// out of its ModSong, played row by row with the common 4-channel effects,
// and eight voices mixed to stereo at the kit's rate.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/kits/mod_player.h"

namespace modkit {

// The finetune-0 period table, C-1 to B-3.
extern const int16_t kPeriods[36];

struct Voice {
  std::vector<int8_t> own;    // a one-shot sample's copy
  const int8_t* src = nullptr;  // the song's sample or `own`, up to the loop end
  uint32_t length = 0;
  uint32_t loop_start = 0;    // == length: no loop
  uint64_t pos = 0;          // 32.32 position in data
  uint64_t step = 0;         // per output sample
  int volume = 0;            // 0..64
  int pan = 0;               // -1 left, 0 centre, +1 right
  bool active = false;
};

struct Channel {
  int sample = 0;
  int period = 0, target = 0;
  int volume = 0;
  int command = 0, param = 0;
  int porta_speed = 0;
  int vib_speed = 0, vib_depth = 0, vib_pos = 0;
  int cut_tick = -1;
};

struct SongSample {
  std::vector<int8_t> data;  // start to loop end
  uint32_t loop_start = 0;
  int volume = 0;
};

class Replayer {
 public:
  // Copies what the song points at; false for a song the kit cannot play.
  bool load(const ModSong& song);
  void unload();
  bool loaded() const { return channels_ > 0; }
  void set_rate(int rate) { rate_ = rate; }
  int rate() const { return rate_; }
  // n stereo frames at the kit's rate.
  void render(int16_t* out, int n);
  void play_sample(int voice, const int8_t* data, uint32_t length, int period, int volume);
  void set_voice_volume(int voice, int volume);
  void silence();
  const Voice& voice(int v) const { return voices_[v]; }
  int order_position() const { return order_pos_; }
  int row() const { return row_; }

 private:
  void tick();
  void start_row();
  void effects_tick();
  void set_voice_pitch(int v, int period);
  void trigger(int c, uint32_t offset);

  int rate_ = 11000;
  int channels_ = 0;
  int length_ = 0;
  uint8_t order_[128] = {};
  std::vector<uint8_t> patterns_[128];
  SongSample samples_[32];
  Channel chan_[kModVoices];
  Voice voices_[kModVoices];
  int speed_ = 6, tempo_ = 125;
  int tick_ = 0;
  int order_pos_ = 0, row_ = 0;
  int next_order_ = -1, next_row_ = -1;
  int64_t tick_left_ = 0;  // output samples left in this tick, times 2 * tempo
};

}  // namespace modkit
