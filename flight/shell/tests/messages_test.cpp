// The messages a player reads in flight come from the game's text file by
// line number: the death of a wizard, a player leaving, the keys' switches.
// With the sample text file loaded as the game loads it, each one must say
// what happened.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flight/core/data_files.h"
#include "flight/core/input_state.h"
#include "flight/core/tests/players_fixture.h"
#include "flight/frontend/sound_banks.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/video.h"
#include "flight/shell/local_input.h"
#include "tools/main/main_data.h"

namespace flight {
namespace {

class Messages : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    for (const SampleFile& f : sample_main_files(SamplePacking::Plain))
      if (f.name == "data/etext.dat") text.assign(f.bytes.begin(), f.bytes.end());
    ASSERT_FALSE(text.empty());
    split_lines(text.data(), text.data() + text.size(), text_lines, kTextLines);
    play(1);
    std::memset(key_down, 0, sizeof key_down);
    last_scan_code = 0;
  }
  void TearDown() override {
    std::fill(std::begin(text_lines), std::end(text_lines), nullptr);
    PlayersTest::TearDown();
  }

  // What the local player's own chat line says, and its display timer.
  static std::string own_line() { return local_player().chat_lines[0].text; }

  // A function key pressed in flight.
  static std::string after_key(uint8_t code) {
    std::memset(&local_player().chat_lines[0], 0, sizeof(ChatLine));
    key_down[code] = 1;
    last_scan_code = code;
    read_local_input();
    key_down[code] = 0;
    return own_line();
  }

  std::vector<char> text;
};

TEST_F(Messages, ADeadWizardAndAPlayerWhoLeftAreNamedForWhatHappened) {
  wizard()->health = -1;
  for (int t = 0; t < 2000 && local_player().chat_lines[0].timer == 0; ++t) turn();
  ASSERT_GT(local_player().chat_lines[0].timer, 0) << "the wizard never landed";
  EXPECT_EQ(own_line(), "has fallen");  // shown after the player's name

  std::memset(&local_player().chat_lines[0], 0, sizeof(ChatLine));
  send(0, kCommandLeave);
  apply_player_inputs();
  EXPECT_EQ(own_line(), "has left the game");
}

TEST_F(Messages, EachSwitchKeySaysWhatItSwitchedTo) {
  using namespace scan;
  for (int k = 0; k < 11; ++k) world->switch_allowed[k] = 1;
  sound_available = music_available = 1;
  sound_enabled = 1;
  music_enabled = 0;
  uint8_t blur_target[1];
  stereo_buffer = blur_target;
  sky_texture->set_addr(1);  // only its presence is asked
  struct Case {
    uint8_t key;
    std::vector<std::string> said;  // each press in turn
  } cases[] = {
      {kF1, {"Sound effects off", "Sound effects on"}},
      {uint8_t(kF1 + 1), {"Music on", "Music off"}},
      {uint8_t(kF1 + 2), {"Fast", "Very fast", "Normal speed"}},
      {uint8_t(kF1 + 3), {world->smoothing ? "Smoothing off" : "Smoothing on", world->smoothing ? "Smoothing on" : "Smoothing off"}},
      {uint8_t(kF1 + 4), {world->reflections ? "Reflections off" : "Reflections on",
             world->reflections ? "Reflections on" : "Reflections off"}},
      {uint8_t(kF1 + 5), {world->sky ? "Sky off" : "Sky on", world->sky ? "Sky on" : "Sky off"}},
      {uint8_t(kF1 + 6), {world->shadows ? "Shadows off" : "Shadows on", world->shadows ? "Shadows on" : "Shadows off"}},
      {uint8_t(kF1 + 7), {world->hud_radar ? "Radar and icons off" : "Radar and icons on",
             world->hud_radar ? "Radar and icons on" : "Radar and icons off"}},
      {uint8_t(kF1 + 8), {"Speed blur on", "Speed blur stronger", "Speed blur off"}},
  };
  game_state->speed_mode = 0;
  world->speed_blur = 0;
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.said.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "F" << int(c.key - kF1 + 1) << ", press " << i + 1);
      EXPECT_EQ(after_key(c.key), c.said[i]);
    }
  }
  stereo_buffer = nullptr;
  sky_texture->set_addr(0);
}

}  // namespace
}  // namespace flight
