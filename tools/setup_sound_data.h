// setup's sound test files of our own: test.wav, test.mid, and the effect
// list SOUND\wav.cfg with the effect WAVs it names (generated drum sounds in
// the formats the sound library converts: 8 and 16 bits, mono and stereo,
// 11025 to 44100 Hz, mu-law and IMA ADPCM) and the FM bank of the music.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SoundDataFile {
  std::string name;  // "/" between directories
  std::vector<uint8_t> data;
};

// test.wav: two seconds of a chime at 22050 Hz, 16-bit mono.
std::vector<uint8_t> setup_test_wav();
// The samples of test.wav.
std::vector<int16_t> setup_test_wav_samples();
// test.wav, SOUND/wav.cfg and the effect WAVs.
std::vector<SoundDataFile> setup_sound_files();

}  // namespace tools
