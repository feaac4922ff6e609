// A fight recorded mid-game and played back: a computer wizard at war with
// player 0, whose wizard keeps its shield up, so that every shot the
// computer weighs draws from the computer wizards' generator. The recording
// starts with the generator already moved on; its playback loads the
// snapshot and must give the same world after every turn.
#include <cstdint>
#include <vector>

#include "flight/core/computer_wizards.h"
#include "flight/core/recordings.h"
#include "flight/core/tests/spells_fixture.h"
#include "flight/core/world_hash.h"

namespace flight {
namespace {

constexpr int kRecordingNumber = 12;
constexpr int kRecordedTurns = 300;

class RecordedFight : public SpellWorldTest {
 protected:
  // Player 1's computer wizard, rich in mana and armed with the fireball,
  // 2500 units from player 0's shielded wizard and at war with it.
  void set_up_fight() {
    play(2);
    for (int i = 0; i < 2; ++i) {
      wizard(i)->speed = 0;
      control(i).target_speed = 0;
      control(i).protect_turns = 0;
    }
    Thing* shield = give(kSpellRebound);
    shield->castle_mana_needed() = 0;
    shield->countdown = 30000;
    give(kSpellFireball, 0, 1);
    Thing* ai = wizard(1);
    ai->mana_total = 1000000;
    ai->mana = 1000000;
    move_thing(ai, at(uint16_t(wizard(0)->pos.x) + 2500, uint16_t(wizard(0)->pos.y), ai->pos.z));
    WizardControl& c = control(1);
    c.ai_aggression = 255;
    c.ai_aim = 128;
    c.ai_skill = 200;
    c.ai_grudge[0].grudge = 65535;  // falls by one a turn: hated all through
    c.ai_grudge[0].war = 1;
  }
};

TEST_F(RecordedFight, ShotsDrawingFromTheGeneratorReplayFromAMidGameSnapshot) {
  set_up_fight();
  for (int t = 0; t < 100; ++t) turn();
  ASSERT_NE(world->ai_random, kAiRandomStart) << "the generator drew before the recording";

  game_state->recording_number = kRecordingNumber;
  game_state->flags0 |= kFlags0Recording;
  const uint32_t at_snapshot = world->ai_random;
  std::vector<uint64_t> recorded;
  for (int t = 0; t < kRecordedTurns; ++t) {
    turn();
    recorded.push_back(world_hash());
  }
  stop_recording();
  ASSERT_NE(world->ai_random, at_snapshot) << "the generator drew during the recording";
  const uint32_t at_end = world->ai_random;

  // Elsewhere the world went on; the playback starts from the snapshot.
  for (int t = 0; t < 50; ++t) turn();
  game_state->recording_number = kRecordingNumber;
  game_state->flags0 |= kFlags0Playback;
  for (int t = 0; t < kRecordedTurns; ++t) {
    turn();
    ASSERT_NE(game_state->flags0 & kFlags0Playback, 0) << "turn " << t;
    ASSERT_EQ(world_hash(), recorded[size_t(t)]) << "turn " << t;
  }
  EXPECT_EQ(world->ai_random, at_end);
}

}  // namespace
}  // namespace flight
