// 8-bit mono WAV files as the kit's one-shot samples, and the sample slots.
#include <cstring>

#include "fight/character_data.h"
#include "platform/kits/mod_player.h"

namespace kelvar {

// One loaded sample per slot, or nullptr where nothing is loaded or the last load failed;
// load_sample_slot frees the old sample before it stores the new one.
ModSample* sample_slots[kSampleSlots];

namespace {
// Little-endian readers for the WAV header: bytes 0x44, 0xAC, 0x00, 0x00 give 44100.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) | (uint32_t(p[3]) << 24); }
int le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
}  // namespace

ModSample* load_wav_sample(const char* file) {
  crt::FILE* f = crt::fopen(file, "rb");
  if (!f) return nullptr;
  uint8_t h[44];
  // Accepts only the plain 44-byte layout: RIFF/WAVE, a "fmt " chunk at 12 with format tag 1
  // (PCM), one channel and 8 bits per sample, and the "data" chunk directly at 36. Any extra chunk
  // between them fails the check.
  bool ok = crt::fread(h, 1, 44, f) == 44 && !std::memcmp(h, "RIFF", 4) && !std::memcmp(h + 8, "WAVE", 4) &&
            !std::memcmp(h + 12, "fmt ", 4) && le16(h + 20) == 1 && le16(h + 22) == 1 && le16(h + 34) == 8 &&
            !std::memcmp(h + 36, "data", 4);
  uint32_t rate = le32(h + 24), length = le32(h + 40);
  // A rate of 0 has no period; such a file is refused like any other bad header.
  if (!ok || rate == 0 || length > 0x7FFFFFFF - 12) {
    crt::fclose(f);
    return nullptr;
  }
  // One block holds the 12-byte sample header and the samples behind it, with data pointing inside
  // it, so free_sample releases both with a single free.
  auto* s = static_cast<ModSample*>(crt::malloc(12 + size_t(length)));
  if (!s) {
    crt::fclose(f);
    return nullptr;
  }
  auto* data = reinterpret_cast<uint8_t*>(s) + 12;
  // For example, a 22050 Hz file gets period 3579364 / 22050 = 162, and an 8000 Hz file gets 447.
  s->period = uint16_t(3579364 / rate);
  s->volume = uint16_t(64);
  s->length = length;
  s->data = reinterpret_cast<pc::I8*>(data);
  if (crt::fread(data, 1, length, f) != length) {
    crt::free(s);
    crt::fclose(f);
    return nullptr;
  }
  crt::fclose(f);
  // 8-bit WAV samples are unsigned and centred on 128; flipping the top bit makes them signed and
  // centred on 0 (0x80 becomes 0, 0xFF becomes 127, 0x00 becomes -128).
  for (uint32_t i = 0; i < length; ++i) data[i] ^= 0x80;
  return s;
}

void free_sample(ModSample* sample) {
  if (sample) crt::free(sample);
}

void load_sample_slot(int32_t slot, const char* file) {
  free_sample(sample_slots[slot]);
  sample_slots[slot] = load_wav_sample(file);
}

void play_sample_slot(int32_t slot) {
  mod_voice_volume(5, 64);
  mod_play_sample(4, sample_slots[slot]);
}

}  // namespace kelvar
