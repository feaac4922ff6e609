#include <gtest/gtest.h>

#include <cstdio>

#include "platform/devices/audio_mixer.h"
#include "platform/devices/tests/sound_test_util.h"
#include "platform/machine/fnv_hash.h"
#include "platform/machine/memory.h"
#include "tests/support/golden.h"

namespace pc {
namespace {

using namespace soundtest;

// Little-endian whatever the host, as the WAV holds them.
uint64_t samples_hash(const std::vector<int16_t>& s) {
  uint64_t h = kFnvOffsetBasis;
  for (int16_t v : s) h = fnv1a_byte(fnv1a_byte(h, uint8_t(v)), uint8_t(uint16_t(v) >> 8));
  return h;
}

// Compares with a committed hash.
void expect_golden(const std::string& name, uint64_t hash) {
  char text[32];
  std::snprintf(text, sizeof text, "%016llx\n", static_cast<unsigned long long>(hash));
  testing_support::expect_golden_file("platform/devices/tests/golden/" + name + ".hash", text);
}

// The DSP and the speaker are all our own code: their mix is fixed to the bit.
TEST(GoldenMix, DspEffectOverASpeakerTone) {
  boot_with_sound("sb16:220:5:1:5");
  mixer().tap_enable(true);
  for (uint32_t i = 0; i < 4000; ++i) poke8(0x20000 + i, uint8_t(128 + (int(i % 50) - 25) * 3));
  outp(0x43, 0xB6);
  outp(0x42, uint8_t(2711));
  outp(0x42, uint8_t(2711 >> 8));
  outp(0x61, uint8_t(inp(0x61) | 3));
  ASSERT_TRUE(dsp_reset(0x220));
  dma_program(1, 0x20000, 4000, false);
  dsp_write(0x220, 0x40);
  dsp_write(0x220, 166);
  dsp_write(0x220, 0x14);
  dsp_write(0x220, uint8_t(3999));
  dsp_write(0x220, uint8_t(3999 >> 8));
  idle_for(kPitHz / 2);
  outp(0x61, uint8_t(inp(0x61) & ~3));
  idle_for(kPitHz / 10);
  mixer().mix_to_now();
  ASSERT_GT(peak(mixer().tap()), 4000);
  expect_golden("dsp_over_speaker", samples_hash(mixer().tap()));
}

}  // namespace
}  // namespace pc
