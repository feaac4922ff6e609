// Positional effects: the volume and pan of a thing heard from the local
// wizard, the request slots and their rules by id, the looped sounds' fades,
// pausing, and what the card then plays.
#include <algorithm>

#include "flight/core/geometry.h"
#include "flight/frontend/tests/sound_fixture.h"

namespace flight {
namespace {

// The wizard stands at mid-range, so the offsets used below (up to 12,288) keep every position
// positive.
constexpr int kX = 0x8000, kY = 0x8000;

// Each test starts with sound up and sample bank 0 loaded. A wizard stands at (kX, kY), bound to
// player 0, who is the fixture's local player. Its heading is zero, so in the cases below a
// negative dy is straight ahead and a positive dx is to the right.
class SoundEffects : public SoundTest {
 protected:
  // The fixture passes this string to the booted PC's environment, in addition to its own sound
  // hardware line.
  std::vector<std::string> env() const override { return {"QM_SOUND=SBLAST 220 5 1"}; }
  void SetUp() override {
    SoundTest::SetUp();
    start_sound();
    // On failure, the program's printed output shows why sound did not come up.
    ASSERT_EQ(sound_available, 1) << printed();
    ASSERT_EQ(sound_load_sample_bank(0), 0);
    wizard = make(kClassWizard, kHumanWizardModel, 0, at(kX, kY));
    world->players[0].wizard = thing_index(wizard);
    wizard->control = &world->players[0].wizard_control;  // bound to its player, as a respawn binds it
    wizard->heading = uint16_t(0);
  }
  void TearDown() override {
    stop_sound();
    SoundTest::TearDown();
  }
  // The voice playing an id with a key, or -1.
  static int voice_of(int16_t key, int16_t id) {
    // A voice counts only while the driver still reports it playing; a finished voice whose table
    // entry still holds the key and id is skipped.
    for (int v = 0; v < kVoices; ++v)
      if (voice_table[v].key == key && voice_table[v].sample_id == id &&
          !soundkit::voice_done(digital_driver_handle, uint16_t(v)))
        return v;
    return -1;
  }
  Thing* wizard = nullptr;
};

// Volume falls twice as fast behind as ahead: 6,000 behind gives 767, the same as 12,000 ahead. A
// slot is written only for a loud enough volume: 514 is heard, while 511 and 501 are not.
TEST_F(SoundEffects, VolumeFallsWithDistanceFasterBehindAndOnlyCloseThingsAreCentred) {
  struct Case {
    const char* where;
    int dx, dy;
    bool heard;
    int32_t volume;
  } cases[] = {
      {"straight ahead at 12,095", 0, -12095, true, 514},
      {"straight ahead at 12,096", 0, -12096, false, 511},
      {"straight ahead at 12,000", 0, -12000, true, 767},
      {"straight ahead at 12,100", 0, -12100, false, 501},
      {"straight behind at 6,000", 0, 6000, true, 767},
      {"straight behind at 6,048", 0, 6048, false, 511},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    Thing* t = thing_at_position(kX + k.dx, kY + k.dy);
    EffectPlacement e = place_effect(*wizard, *t);
    // in_range holds even for the unheard cases, because range is the 12,288 hearing distance, not
    // the volume limit.
    EXPECT_TRUE(e.in_range);
    EXPECT_EQ(e.volume, k.volume);
    // Clearing every slot makes the mode below reflect only this one request.
    std::memset(sound_request_slots, 0, sizeof sound_request_slots);
    // The slot is indexed by the effect id (3), and its owner comes from the thing, whose default
    // owner is 3.
    play_sound_at(thing_index(t), -1, 3);
    EXPECT_EQ(sound_request_slots[3].mode, k.heard ? 1 : 0);
    if (k.heard) {
      EXPECT_EQ(sound_request_slots[3].volume, k.volume);
      EXPECT_EQ(sound_request_slots[3].owner, 3);
    }
    // Deleting each thing keeps the cases from piling up in the world.
    delete_thing(t);
  }
  // The hearing's edge: a squared distance of 0x9000000 (12,288) is inside, one more is not.
  Thing* edge = thing_at_position(kX + 12288, kY);
  EXPECT_TRUE(place_effect(*wizard, *edge).in_range);
  Thing* past = thing_at_position(kX + 9831, kY + 7372);  // 9831^2 + 7372^2 = 0x9000001
  // The assert proves the coordinates land one past the limit, so the next check tests the bound
  // itself.
  ASSERT_EQ(squared_2d(wizard->pos, past->pos), 0x9000001);
  EXPECT_FALSE(place_effect(*wizard, *past).in_range);

  // Pan: right of the heading above the centre, left below, centred within 320.
  struct Pan {
    int dx, dy;
    uint16_t pan;
  } pans[] = {{320, 0, 0x7FFF}, {0, -321, 0x7FFF}, {2000, 0, uint16_t(0x7FFF + 512 * 64)},
              {-2000, 0, 0}, {0, 2000, 0x7FFF}, {1000, 1000, uint16_t(0x7FFF + 256 * 64)}};
  for (const Pan& p : pans) {
    Thing* t = thing_at_position(kX + p.dx, kY + p.dy);
    EXPECT_EQ(place_effect(*wizard, *t).pan, p.pan) << p.dx << "," << p.dy;
    delete_thing(t);
  }
  // A thing flagged silent is not heard; nor is anything while effects are off.
  Thing* quiet = thing_at_position(kX, kY - 100);
  quiet->flags = quiet->flags | 0x80u;
  std::memset(sound_request_slots, 0, sizeof sound_request_slots);
  play_sound_at(thing_index(quiet), -1, 3);
  EXPECT_EQ(sound_request_slots[3].mode, 0);
}

// The distances are picked so the two quieter things are exactly 5 and 10 below the loud one, as
// the asserts check.
TEST_F(SoundEffects, ASlotTakesARequestUnlessItIsMoreThan8Quieter) {
  Thing* loud = thing_at_position(kX, kY - 3002);
  int32_t v = place_effect(*wizard, *loud).volume;
  // Further ahead: 5 and then 10 quieter than the loud one.
  Thing* five = thing_at_position(kX, kY - 3004);
  Thing* ten = thing_at_position(kX, kY - 3006);
  ASSERT_EQ(place_effect(*wizard, *five).volume, v - 5);
  ASSERT_EQ(place_effect(*wizard, *ten).volume, v - 10);
  // Distinct owners show which request ends up holding the slot; the loud thing keeps the default
  // owner 3.
  five->owner = int16_t(5);
  ten->owner = int16_t(10);
  play_sound_at(thing_index(loud), -1, 24);
  play_sound_at(thing_index(ten), -1, 24);
  // Ten quieter: the loud request keeps the slot.
  EXPECT_EQ(sound_request_slots[24].owner, 3);
  play_sound_at(thing_index(five), -1, 24);
  // Five quieter: the new request takes the slot over, even though it is quieter.
  EXPECT_EQ(sound_request_slots[24].owner, 5);
  EXPECT_EQ(sound_request_slots[24].volume, v - 5);
}

// Each case gives an id, a player and the expected slot mode and owner. With player -1 the owner
// is the thing's; ids 4, 14 and 17 from player 0 get owner 0. Ids 4 and 17 asked for player 1
// leave nothing, as does 29 for player 2. Ids 6, 46 and 0 never take a slot.
TEST_F(SoundEffects, TheRulesById) {
  struct Case {
    int id, player;
    uint16_t mode, owner;
  } cases[] = {
      {3, -1, 1, 3},  {9, 1, 1, 3},   {7, -1, 3, 3},  {41, 0, 3, 3}, {4, 0, 1, 0},   {4, -1, 1, 3},
      {4, 1, 0, 0},   {14, 0, 1, 0},  {29, 2, 0, 0},  {17, 0, 3, 0}, {17, -1, 3, 3}, {17, 1, 0, 0},
      {6, -1, 0, 0},  {46, -1, 0, 0}, {0, -1, 0, 0},  {45, 1, 1, 3}, {32, 0, 3, 3},
  };
  Thing* t = thing_at_position(kX, kY - 500);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    std::memset(sound_request_slots, 0, sizeof sound_request_slots);
    play_sound_at(thing_index(t), k.player, k.id);
    // An id outside the slot array is checked only by the loop below.
    if (k.id >= 0 && k.id < kSoundRequestSlots) {
      EXPECT_EQ(sound_request_slots[k.id].mode, k.mode);
      EXPECT_EQ(sound_request_slots[k.id].owner, k.owner);
    }
    // A request may write its own id's slot and no other.
    for (int id = 0; id < kSoundRequestSlots; ++id) {
      if (id == k.id) continue;
      EXPECT_EQ(sound_request_slots[id].mode, 0) << id;
    }
  }
  // Without a thing: full volume, centred, no owner.
  std::memset(sound_request_slots, 0, sizeof sound_request_slots);
  play_sound_at(0, -1, 15);
  // 0x7FFF is full volume and, as the pans above show, also the centre.
  EXPECT_EQ(sound_request_slots[15].volume, 0x7FFF);
  EXPECT_EQ(sound_request_slots[15].pan, 0x7FFF);
  EXPECT_EQ(sound_request_slots[15].owner, 0);
}

// Requests for another player never start a voice. At quality 3, ids 1, 2 and 31 stay silent for
// the local player while id 5 still plays.
TEST_F(SoundEffects, TheLocalWizardsLoopsAreSilentAtQuality3ExceptId5) {
  for (uint8_t quality : {uint8_t(0), uint8_t(3)}) {
    SCOPED_TRACE(int(quality));
    sound_quality = quality;
    for (int id : {1, 2, 5, 31}) {
      play_sound_at(0, 1, id);  // another player's: nothing
      EXPECT_EQ(voice_of(0, int16_t(id)), -1) << id;
      play_sound_at(0, 0, id);
      bool heard = id == 5 || quality != 3;
      EXPECT_EQ(voice_of(0, int16_t(id)) >= 0, heard) << id;
    }
    // Stopping everything lets the next quality start with no voices left over.
    sound_stop_all_samples();
  }
}

TEST_F(SoundEffects, ALoopFadesInBy0x800AFrameToItsTargetAndOutBy2048ToAStop) {
  play_sound_at(0, 0, 5);  // target 120: 30,719
  int v = voice_of(0, 5);
  ASSERT_GE(v, 0);
  // A loop starts silent and rises only in sound_frame_update.
  EXPECT_EQ(voice_table[v].volume, 0);
  std::vector<int> in;
  for (int f = 0; f < 16; ++f) {
    sound_frame_update();
    in.push_back(voice_table[v].volume);
  }
  EXPECT_EQ(in[0], 0x800);
  EXPECT_EQ(in[13], 14 * 0x800);
  // 14 × 0x800 is 28,672, and one more step would be 30,720, so the 15th frame clamps to the
  // target of 30,719.
  EXPECT_EQ(in[14], 30719);
  EXPECT_EQ(in[15], 30719);
  EXPECT_EQ(voice_table[v].fade_in, 0);
  // Out from 30,719: 12 frames sounding, stopped on the 13th.
  stop_local_loop_sound(0, 0, 5);
  for (int f = 1; f <= 12; ++f) {
    sound_frame_update();
    ASSERT_EQ(voice_table[v].volume, 30719 - 2048 * f) << f;
    ASSERT_GE(voice_of(0, 5), 0) << f;
  }
  // In both runs the voice stops on the frame after it reaches 6,143, and the stop also zeroes its
  // volume.
  sound_frame_update();
  EXPECT_EQ(voice_of(0, 5), -1);
  EXPECT_EQ(voice_table[v].volume, 0);

  // From full volume: 30,719, 28,671 ... 6,143 on 13 frames, stopped on the 14th.
  play_local_loop_sound(5, 200);
  v = voice_of(0, 5);
  for (int f = 0; f < 16; ++f) sound_frame_update();
  // 16 steps of 0x800 add up to 0x8000, which is clamped at 0x7FFF.
  ASSERT_EQ(voice_table[v].volume, 0x7FFF);
  start_sample_fade_out(0, 5, 0);
  std::vector<int> out;
  for (int f = 0; f < 14; ++f) {
    sound_frame_update();
    out.push_back(voice_of(0, 5) >= 0 ? voice_table[v].volume : -1);
  }
  EXPECT_EQ(out.front(), 30719);
  EXPECT_EQ(out[12], 6143);
  EXPECT_EQ(out[13], -1);
  // A fade-in asked for while one fades out turns it round.
  play_sound_at(0, 0, 1);
  v = voice_of(0, 1);
  for (int f = 0; f < 5; ++f) sound_frame_update();
  stop_local_loop_sound(0, 0, 1);
  sound_frame_update();
  // Five frames in reach 10,240, and one frame out takes off 2,048. The new request then adds
  // 0x800 on the same voice rather than starting another.
  EXPECT_EQ(voice_table[v].volume, 5 * 0x800 - 2048);
  play_sound_at(0, 0, 1);
  sound_frame_update();
  EXPECT_EQ(voice_table[v].volume, 5 * 0x800);
  EXPECT_EQ(voice_of(0, 1), v);
}

TEST_F(SoundEffects, AnEffectStartedAfterALoopedOnePlaysOnce) {
  play_sound_at(0, 0, 5);  // looped: the shared record holds 0xFFFF repeats
  play_sound_at(0, -1, 24);
  sound_frame_update();
  int v = voice_of(0, 24);
  ASSERT_GE(v, 0);
  // Two seconds outlast the pop, so it ending while the loop goes on shows the loop's repeat count
  // did not carry over.
  run_for(2.0);  // the pop lasts a quarter of a second
  EXPECT_EQ(voice_of(0, 24), -1);
  EXPECT_GE(voice_of(0, 5), 0);
}

// While paused, the frame update leaves the request in its slot and starts nothing. After
// resuming, the next frame uses the request up, clearing its mode and volume, and starts the
// voice.
TEST_F(SoundEffects, APausedGameKeepsItsRequestsUntilItResumes) {
  play_sound_at(0, -1, 18);
  game_state->flags2 = uint8_t(game_state->flags2 | kFlags2Paused);
  sound_frame_update();
  EXPECT_EQ(sound_request_slots[18].mode, 1);
  EXPECT_EQ(sound_request_slots[18].volume, 0x7FFF);
  EXPECT_EQ(voice_of(0, 18), -1);
  game_state->flags2 = uint8_t(game_state->flags2 & ~kFlags2Paused);
  sound_frame_update();
  EXPECT_EQ(sound_request_slots[18].mode, 0);
  EXPECT_EQ(sound_request_slots[18].volume, 0);
  EXPECT_GE(voice_of(0, 18), 0);
}

TEST_F(SoundEffects, ModeOneRestartsModeThreeWaitsAndRowsPastTheBankAreNeverStarted) {
  Thing* t = thing_at_position(kX, kY - 500);
  play_sound_at(thing_index(t), -1, 39);  // mode 3, 1.3 s
  sound_frame_update();
  // The key 3 matches the thing's owner, just as a request without a thing is keyed 0.
  int first = voice_of(3, 39);
  ASSERT_GE(first, 0);
  play_sound_at(thing_index(t), -1, 39);
  sound_frame_update();
  // Mode 3 ignores a request while its sample is still playing.
  EXPECT_EQ(count_playing_samples(), 1);
  play_sound_at(thing_index(t), -1, 44);  // mode 1: a second request restarts it
  sound_frame_update();
  int blast = voice_of(3, 44);
  play_sound_at(thing_index(t), -1, 44);
  sound_frame_update();
  // Two means the still-playing 39 plus a single 44, so the restart reused the voice rather than
  // adding one.
  EXPECT_EQ(count_playing_samples(), 2);
  EXPECT_NE(voice_of(3, 44), -1);
  (void)blast;
  ASSERT_EQ(sound_load_sample_bank(13), 0);  // four rows
  play_sound_at(0, -1, 9);
  sound_frame_update();
  EXPECT_EQ(voice_of(0, 9), -1);
  sound_stop_all_samples();
  EXPECT_EQ(count_playing_samples(), 0);
}

// A repeat start is skipped while the sample plays. Once-starts add a voice on every call, and a
// restart keeps the count. After 1.5 s every once-played sample has ended.
TEST_F(SoundEffects, ScriptedStartsRepeatOnceAndStop) {
  ASSERT_EQ(sound_load_sample_bank(13), 0);
  start_sample_repeat(0, 3, 3);
  EXPECT_EQ(sample_playing(0, 3), 1);
  start_sample_repeat(0, 3, 3);  // already playing: nothing
  EXPECT_EQ(count_playing_samples(), 1);
  stop_sample(0, 3);
  EXPECT_EQ(sample_playing(0, 3), 0);
  start_sample_once(0, 1);
  start_sample_once(0, 1);  // no check for the same sample
  EXPECT_EQ(count_playing_samples(), 2);
  restart_sample_once(0, 1);
  EXPECT_EQ(count_playing_samples(), 2);
  run_for(1.5);
  EXPECT_EQ(count_playing_samples(), 0);
}

TEST_F(SoundEffects, EveryVoiceTakenDropsTheNextRequest) {
  // Distinct keys 100 and up fill every voice, and the count check below shows there are 32 of
  // them.
  for (int v = 0; v < kVoices; ++v) ASSERT_EQ(start_sample_on_free_voice(int16_t(100 + v), 44, 0x7FFF, 0x7FFF), 1);
  EXPECT_EQ(start_sample_on_free_voice(200, 44, 0x7FFF, 0x7FFF), 0);
  EXPECT_EQ(count_playing_samples(), 32);
  sound_stop_all_samples();
  EXPECT_EQ(count_playing_samples(), 0);
  // With effects disabled, a direct start fails and play_sound_at leaves its slot empty.
  sound_enabled = 0;
  EXPECT_EQ(start_sample_on_free_voice(1, 44, 0x7FFF, 0x7FFF), 0);
  play_sound_at(0, -1, 3);
  EXPECT_EQ(sound_request_slots[3].mode, 0);
}

}  // namespace
}  // namespace flight
