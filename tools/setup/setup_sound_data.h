// setup's sound test files of our own: test.wav, test.mid, and the effect
// list SOUND\wav.cfg with the effect WAVs it names (generated drum sounds in
// the formats the sound library converts: 8 and 16 bits, mono and stereo,
// 11025 to 44100 Hz, mu-law and IMA ADPCM), the FM bank of the music and a
// SoundFont bank with a drum kit for the AWE32.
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
// The AWE32's drum kit: a SoundFont 1.0 bank whose kit (bank 127, program 0)
// becomes bank 128 in the first user slot and so takes over the drum channel.
std::vector<uint8_t> setup_sound_bank();
// test.wav, SOUND/wav.cfg, the effect WAVs and the banks.
std::vector<SoundDataFile> setup_sound_files();

}  // namespace tools
