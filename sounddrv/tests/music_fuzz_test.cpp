// The music fuzz harness over its seeds and deterministic mutations: every
// input loads or is refused, plays and stops, and leaves nothing behind.
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"
#include "sounddrv/tests/fuzz/music_fuzz.h"

namespace sounddrv_fuzz {
namespace {

using OneInput = std::string (*)(MusicWorld&, const uint8_t*, size_t);

void replay(const std::vector<Bytes>& seeds, OneInput one_input, uint32_t mutations) {
  MusicWorld world;
  for (size_t i = 0; i < seeds.size(); ++i)
    for (uint32_t k = 0; k < mutations; ++k) {
      Bytes input = k == 0 ? seeds[i] : pc::fuzz::mutate(seeds[i], uint32_t(i * 1000 + k));
      ASSERT_EQ(one_input(world, input.data(), input.size()), "") << "seed " << i << " mutation " << k;
    }
}

TEST(MusicFuzz, MidiSeedsAndMutationsPlayOrAreRefusedCleanly) { replay(midi_seeds(), midi_one_input, 60); }

TEST(MusicFuzz, FmBankSeedsAndMutationsLoadOrAreRefusedCleanly) { replay(bank_seeds(), bank_one_input, 40); }

// A bank is heard through every one of its records: the sweep keys on a note
// with each of the 128 programs, on an OPL2 and an OPL3, in every slot (the
// input's length picks the chip and the slot).
TEST(MusicFuzz, ABankInputSoundsEveryProgram) {
  MusicWorld world;
  Bytes bank = bank_seeds()[0];
  for (size_t extra : {0, 1, 2, 3}) {
    Bytes input = bank;
    input.resize(bank.size() + extra, 0);
    ASSERT_EQ(bank_one_input(world, input.data(), input.size()), "");
    int key_ons = 0;
    for (const pc::Opl3::LogEntry& e : pc::opl_chip()->log())
      key_ons += (e.reg & 0xF0) == 0xB0 && (e.reg & 0x0F) <= 8 && (e.value & 0x20);
    EXPECT_GE(key_ons, 128) << "extra " << extra << " size " << input.size();
  }
}

}  // namespace
}  // namespace sounddrv_fuzz
