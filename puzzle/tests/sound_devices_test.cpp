// What start-up learns from the sound devices when CONFIG.DAT turns them off.
#include "puzzle/fm_music.h"
#include "puzzle/main_loop.h"
#include "puzzle/sb_effects.h"
#include "puzzle/tests/puzzle_fixture.h"

namespace ztxb_test {
namespace {

class SoundDevicesTest : public PuzzleTest {};

TEST_F(SoundDevicesTest, WithMusicAndEffectsOffNeitherDeviceIsTakenAndNothingWaitsOnTheTimer) {
  ztxb_data::Config c;
  c.music_on = 0;
  c.effects_on = 0;
  put("CONFIG.DAT", ztxb_data::config_dat(c));
  ztxb::read_config(&state().config);
  ztxb::init_fm_music();
  EXPECT_FALSE(ztxb::fm_music_available());
  // A card is not even asked for while effects are off.
  EXPECT_FALSE(ztxb::reset_dsp());
  // The timer handler adds this to its countdown: nothing playing must not
  // make it step again at once.
  EXPECT_GE(ztxb::sequencer_step(), 1);
}

}  // namespace
}  // namespace ztxb_test
