// Ymf262 against the reference model of the chip (libadplug's Nuked OPL3):
// a table of register sequences over the whole chip, each rendered through
// both at the chip's rate and compared window by window
// (platform/devices/tests/opl_reference.h). OPL_REFERENCE_FIGURES=1 prints
// each case's figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/devices/tests/opl_reference.h"

namespace pc::opl_reference_test {
namespace {

using oplref::Case;
using oplref::Figures;

using oplref::kChaoticBandDb;
using oplref::kChaoticMeanDb;
using oplref::kMeanDb;
using oplref::kOnsetDb;
using oplref::kSpectral;
using oplref::kWorstDb;

class OplReference : public ::testing::TestWithParam<std::string> {};

TEST_P(OplReference, EachCaseSoundsAsTheReferenceModelDoes) {
  const bool print = std::getenv("OPL_REFERENCE_FIGURES") != nullptr;
  int cases = 0;
  for (const Case& c : oplref::cases()) {
    if (c.group != GetParam()) continue;
    SCOPED_TRACE(c.name);
    ++cases;
    const Figures f = oplref::compare(c, oplref::render_nuked(c), oplref::render_ours(c));
    if (print)
      std::printf("%-10s %-52s mean %6.2f worst %6.2f onset %6.2f spectral %7.4f bands %6.2f (%d)\n", c.group.c_str(),
                  c.name.c_str(), f.mean_db, f.worst_db, f.onset_db, f.spectral, f.band_db, f.windows);
    ASSERT_GT(f.windows, 0);
    if (c.chaotic) {
      EXPECT_LE(f.mean_db, kChaoticMeanDb);
      EXPECT_LE(f.band_db, kChaoticBandDb);
      continue;
    }
    EXPECT_LE(f.mean_db, kMeanDb);
    EXPECT_LE(f.worst_db, kWorstDb);
    EXPECT_LE(f.onset_db, kOnsetDb);
    EXPECT_LE(f.spectral, kSpectral);
  }
  EXPECT_GT(cases, 0);
}

INSTANTIATE_TEST_SUITE_P(Groups, OplReference,
                         ::testing::Values("envelope", "keys", "waveforms", "feedback", "four-op", "rhythm", "lfo",
                                           "scaling", "output"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// A note that decays fast onto its sustain level holds there: the level of
// its held stretch (after 30 ms) as the reference's, for decay rates 12-15
// into sustain levels 0 (full) and 4 (12 dB down).
TEST(OplReferenceHeld, ANoteThatDecaysFastHoldsAtItsSustainLevel) {
  for (int rate = 12; rate <= 15; ++rate)
    for (int sl : {0, 4}) {
      SCOPED_TRACE("decay " + std::to_string(rate) + " into SL " + std::to_string(sl));
      oplref::Seq s("held", "");
      s.quiet(0, 0).op(0, 1, 0x21, 0x00, uint8_t(0xF0 | rate), uint8_t(sl << 4 | 5)).c0(0, 0x30);
      const Case c = s.note(0, 0x244, 4, true).done(200);
      const oplref::Stereo ref = oplref::render_nuked(c), got = oplref::render_ours(c);
      auto held_db = [&](const oplref::Stereo& x) {
        double e = 0;
        for (size_t i = 2 * size_t(oplref::samples_of(30)); i < x.size(); ++i) e += double(x[i]) * x[i];
        return 10 * std::log10(e / double(x.size()));
      };
      EXPECT_NEAR(held_db(got), held_db(ref), 0.5);
    }
}

}  // namespace
}  // namespace pc::opl_reference_test
