// Our placeholder for the MultiSound-type card's DSP program. The card maker's
// program is not ours; this one has its layout only: a count of boot words
// (16-bit, 512), the boot words of three bytes each (high, middle, low), a
// 7184-byte memory image and the image's length (16-bit, 7184). The card model
// checks only that layout, so the driver's upload is tested whole.
#pragma once
#include <cstdint>
#include <vector>

namespace tools {

constexpr int MSND_BOOT_WORDS = 512;
constexpr int MSND_MEMORY_IMAGE_BYTES = 7184;
constexpr int MSND_DSP_IMAGE_BYTES = 2 + 3 * MSND_BOOT_WORDS + MSND_MEMORY_IMAGE_BYTES + 2;  // 8724

std::vector<uint8_t> msnd_dsp_image();

}  // namespace tools
