#include "tools/setup/msnd_dsp_image.h"

#include <cstring>

namespace tools {

std::vector<uint8_t> msnd_dsp_image() {
  std::vector<uint8_t> image;
  auto put16 = [&](int v) {
    image.push_back(uint8_t(v));
    image.push_back(uint8_t(v >> 8));
  };
  put16(MSND_BOOT_WORDS);
  // Boot words that mean nothing to any DSP: a counter mixed so that no two are alike.
  for (uint32_t i = 0; i < MSND_BOOT_WORDS; ++i) {
    uint32_t w = (i * 0x9E3779u + 0x2545F4u) & 0xFFFFFF;
    image.push_back(uint8_t(w >> 16));
    image.push_back(uint8_t(w >> 8));
    image.push_back(uint8_t(w));
  }
  // The memory image says what it is; its first byte is not 0, so the card
  // sees it arrive.
  const char text[] = "Placeholder DSP program image: not the card maker's program.";
  size_t at = image.size();
  image.resize(at + MSND_MEMORY_IMAGE_BYTES);
  std::memcpy(image.data() + at, text, sizeof text);
  for (size_t i = sizeof text; i < MSND_MEMORY_IMAGE_BYTES; ++i) image[at + i] = uint8_t(i * 37 + 11);
  put16(MSND_MEMORY_IMAGE_BYTES);
  return image;
}

}  // namespace tools
