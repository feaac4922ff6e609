// Worlds in lock-step: the sample levels with every player slot played by
// the computer (and once with player 0 a person's wizard), each held by two
// contexts of one process that take turns playing slices of ten minutes of
// virtual time from the same packets, player 0's made by a script. Their
// world hashes must agree after every turn. At minute five the first starts
// a recording (a snapshot, then the packets) and the second rebuilds its
// free stacks as the recording's start does; a third context, started from
// the same level, plays the recording back and must meet the first one's
// hash after every turn to the end. The first context's castle levels, mana
// totals and grudges are logged: the computer wizards gather mana, build and
// fight, in the recorded half too.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "flight/core/castles.h"
#include "flight/core/level_setup.h"
#include "flight/core/player_input.h"
#include "flight/core/recordings.h"
#include "flight/core/tests/pc_world_fixture.h"
#include "flight/core/tests/pilot_script.h"
#include "flight/core/tests/ring_fixture.h"
#include "flight/core/tests/sample_buildings.h"
#include "flight/core/tests/world_contexts.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_hash.h"
#include "tools/main/main_levels.h"

namespace flight {
namespace {

// The game ticks at 120 Hz; headless, one turn a frame, it plays at about
// that rate.
constexpr int kTurnsPerSecond = 120;
constexpr int kTurnsPerMinute = 60 * kTurnsPerSecond;
constexpr int kLockStepTurns = 10 * kTurnsPerMinute;
constexpr int kRecordingTurn = 5 * kTurnsPerMinute;
constexpr int kSliceTurns = 5 * kTurnsPerSecond;  // a context's turns before the next one's
constexpr int kLockStepRecording = 31;

// Player 0's input: flying, and now and then a command (hands, views, a
// chat line).
struct LockStepScript : PilotScript {
  int chat = 0;

  void fill(InputPacket& p, int turn) {
    fly(p, turn, 30, 8, 12);
    if (chat > 0) {  // a line being typed: "hello", then sent
      static const char kLine[] = "hello";
      p.command = uint8_t(chat > 5 ? kCommandChatSend : kCommandChatCharacter);
      p.argument = uint8_t(chat > 5 ? 0 : kLine[chat - 1]);
      chat = chat > 5 ? 0 : chat + 1;
      return;
    }
    switch (turn % 400) {
      case 100:
        p.command = uint8_t(next(2) ? kCommandLeftHand : kCommandRightHand);
        p.argument = uint8_t(next(24));
        break;
      case 200:
        p.command = kCommandView;
        p.argument = uint8_t(next(2) ? 1 : -1);
        break;
      case 300:
        p.command = kCommandChatStart;
        chat = 1;
        break;
      default:
        break;
    }
  }
};

class LockStep : public PcWorldTest {
 protected:
  void SetUp() override {
    PcWorldTest::SetUp();
    // Player 0's spells are those of the computer players, as it is one.
    put_sample_levels([](LevelRecord* r) { r->player_starts[0] = r->player_starts[1]; });
    load_sample_building_table();
    use_sample_search_rings();
    fresh_input();
    pristine_.take();
  }
  void TearDown() override {
    drop_search_rings();
    unload_building_table();
    PcWorldTest::TearDown();
  }

  // Level n loaded into the live context, every player slot the computer's
  // or player 0 a person's.
  static void start_level(int n, bool person = false) {
    game_state->level = int16_t(n);
    load_level();
    if (person) return;
    // The slots rebuilt with no player at this machine: all of them computer players.
    world->local_player = 7;
    init_player_slots();
    world->local_player = 0;
  }

  static void play_turn() {
    apply_player_inputs();
    world_tick();
    update_mana_goal_counters();
  }

  LooseState pristine_;
};

// What the computer wizards have built and gathered: each player's castle
// level (-1 without a castle) and its wizard's mana total, once a second.
struct Progress {
  struct Sample {
    int castle[8];
    int mana[8];
    int spendable[8];  // the mana it has to cast with
    int grudge[8];  // the most it holds against another player
    int at_war[8];  // the players it attacks at once
  };
  std::vector<Sample> samples;

  void take() {
    Sample s{};
    for (int i = 0; i < int(world->player_count) && i < 8; ++i) {
      const PlayerRecord& p = world->players[i];
      const Thing* w = p.wizard < kThingSlots ? thing_at(p.wizard) : null_thing();
      const Thing* castle = p.wizard_control.castle != 0 ? thing_at(p.wizard_control.castle) : nullptr;
      s.castle[i] = castle && castle->thing_class == kClassWizard ? int(castle->counter) : -1;
      s.mana[i] = int(w->mana_total);
      s.spendable[i] = int(w->mana);
      for (int j = 0; j < int(world->player_count) && j < 8; ++j) {
        if (j == i) continue;
        s.grudge[i] = std::max<int>(s.grudge[i], p.wizard_control.ai_grudge[j].grudge);
        s.at_war[i] += p.wizard_control.ai_grudge[j].war != 0;
      }
    }
    samples.push_back(s);
  }

  // One line a minute.
  std::string log(int players) const {
    std::string out;
    for (size_t k = 0; k < samples.size(); k += 60) {
      char line[600];
      int at = std::snprintf(line, sizeof line, "%5zu s", k);
      for (int i = 0; i < players; ++i)
        at += std::snprintf(line + at, sizeof line - size_t(at), "  player %d mana %7d castle %2d grudge %5d war %d",
                            i, samples[k].mana[i], samples[k].castle[i], samples[k].grudge[i], samples[k].at_war[i]);
      out += std::string(line) + "\n";
    }
    return out;
  }

  // A castle founded or raised a level from one second to the next.
  bool castle_rose(int players) const {
    for (size_t k = 1; k < samples.size(); ++k)
      for (int i = 0; i < players; ++i)
        if (samples[k].castle[i] > samples[k - 1].castle[i]) return true;
    return false;
  }

  // From second `from` on: a castle founded, raised, shrunk or lost.
  bool castle_changed_from(size_t from, int players) const {
    for (size_t k = from + 1; k < samples.size(); ++k)
      for (int i = 0; i < players; ++i)
        if (samples[k].castle[i] != samples[k - 1].castle[i]) return true;
    return false;
  }

  // From second `from` on: a wizard cast or was hit (its mana fell).
  bool mana_spent_from(size_t from, int players) const {
    for (size_t k = from + 1; k < samples.size(); ++k)
      for (int i = 0; i < players; ++i)
        if (samples[k].spendable[i] < samples[k - 1].spendable[i]) return true;
    return false;
  }

  // From second `from` on: a computer player's grudge against another
  // player grew (it was shot at or robbed).
  bool grudge_grew_from(size_t from, int players) const {
    for (size_t k = from + 1; k < samples.size(); ++k)
      for (int i = 1; i < players; ++i)
        if (samples[k].grudge[i] > samples[k - 1].grudge[i]) return true;
    return false;
  }

  // The highest mana total any wizard reached.
  int most_mana(int players) const {
    int most = 0;
    for (const Sample& s : samples)
      for (int i = 0; i < players; ++i) most = std::max(most, s.mana[i]);
    return most;
  }
};

void expect_equal_from(const std::vector<uint64_t>& expected, const std::vector<uint64_t>& got, int first,
                       const char* what) {
  for (int t = first; t < kLockStepTurns; ++t) {
    if (expected[size_t(t)] != got[size_t(t)]) {
      ADD_FAILURE() << what << " parts at turn " << t << " (" << t / kTurnsPerSecond << " s)";
      return;
    }
  }
}

// The contexts keep their worlds apart: two different levels played turn
// about, each entered before every turn of its own, hash as each does when
// played alone.
TEST_F(LockStep, ContextsOfTwoLevelsPlayedTurnAboutHashAsEachPlayedAlone) {
  constexpr int kTurns = 10 * kTurnsPerSecond;
  std::vector<uint64_t> alone[2], about[2];
  for (int k = 0; k < 2; ++k) {
    WorldContext solo(k, pristine_);
    solo.enter();
    start_level(1 + k);
    LockStepScript script{{uint32_t(77 + k)}};
    for (int t = 0; t < kTurns; ++t) {
      if (world->packets[0].command == 0) script.fill(world->packets[0], t);
      play_turn();
      alone[k].push_back(world_hash());
    }
  }
  WorldContext a(0, pristine_), b(1, pristine_);
  WorldContext* both[2] = {&a, &b};
  LockStepScript scripts[2] = {{{77}}, {{78}}};
  for (int k = 0; k < 2; ++k) {
    both[k]->enter();
    start_level(1 + k);
  }
  for (int t = 0; t < kTurns; ++t) {
    for (int k = 0; k < 2; ++k) {
      both[k]->enter();
      if (world->packets[0].command == 0) scripts[k].fill(world->packets[0], t);
      play_turn();
      about[k].push_back(world_hash());
    }
  }
  EXPECT_NE(alone[0], alone[1]);
  EXPECT_EQ(about[0], alone[0]);
  EXPECT_EQ(about[1], alone[1]);
}

struct Play {
  int level;
  bool person;  // player 0 a person's wizard flown by the script, not the computer's
};

class LockStepLevel : public LockStep, public testing::WithParamInterface<Play> {};

TEST_P(LockStepLevel, TwoContextsAndAReplayFromMinuteFiveKeepEqualHashesForTenMinutes) {
  const int level = GetParam().level;
  const bool person = GetParam().person;
  WorldContext a(0, pristine_), b(1, pristine_);
  a.enter();
  start_level(level, person);
  b.enter();
  start_level(level, person);

  LockStepScript scripts[2] = {{{uint32_t(0x5EED + level)}}, {{uint32_t(0x5EED + level)}}};
  std::vector<uint64_t> hashes[2] = {std::vector<uint64_t>(kLockStepTurns), std::vector<uint64_t>(kLockStepTurns)};
  Progress progress;
  for (int from = 0; from < kLockStepTurns; from += kSliceTurns) {
    for (int k = 0; k < 2; ++k) {
      (k == 0 ? a : b).enter();
      for (int t = from; t < from + kSliceTurns; ++t) {
        if (t == kRecordingTurn) {
          if (k == 0) {
            game_state->recording_number = kLockStepRecording;
            game_state->flags0 |= kFlags0Recording;
          } else {  // as the start of the recording does in the other
            rebuild_free_things();
            world->recycle_top = -1;
          }
        }
        if (world->packets[0].command == 0) scripts[k].fill(world->packets[0], t);
        play_turn();
        hashes[k][size_t(t)] = world_hash();
        if (k == 0 && t % kTurnsPerSecond == 0) progress.take();
      }
    }
  }
  a.enter();
  ASSERT_NE(game_state->flags0 & kFlags0Recording, 0) << "the recording ran to the end";
  stop_recording();
  progress.take();
  const int players = int(world->player_count);
  std::printf("level %d, player 0 scripted, %s:\n%s", level,
              person ? "a person's wizard" : "all computer players", progress.log(players).c_str());
  // The computer wizards gather mana (a wizard starts with a total of 1000)
  // and found or raise castles.
  EXPECT_GE(progress.most_mana(players), 10000);
  EXPECT_TRUE(progress.castle_rose(players));
  // And they go on to the end: the half the replay checks still sees
  // spells cast and, but for the person's duel, castles change.
  const size_t half = kRecordingTurn / kTurnsPerSecond;
  EXPECT_TRUE(progress.mana_spent_from(half, players));
  // Level 1 with a person flying far off: the skeletons raze the computer
  // wizard's castle by minute 5, the crabs eat the mana it spilled, and it has
  // too little left to found another; its shots steer only at creatures near
  // the person's wizard (their alert markers), so its hunting earns nothing.
  if (!person || players > 2) {
    EXPECT_TRUE(progress.castle_changed_from(half, players));
  }
  // Six wizards close together fall out with each other.
  if (players > 2) {
    EXPECT_TRUE(progress.grudge_grew_from(half, players));
  }
  expect_equal_from(hashes[0], hashes[1], 0, "the second context");

  // The replay: the same level, then the recording's snapshot and packets.
  WorldContext c(2, pristine_);
  c.enter();
  start_level(level, person);
  game_state->recording_number = kLockStepRecording;
  game_state->flags0 |= kFlags0Playback;
  std::vector<uint64_t> replayed(kLockStepTurns);
  for (int t = kRecordingTurn; t < kLockStepTurns; ++t) {
    play_turn();
    ASSERT_NE(game_state->flags0 & kFlags0Playback, 0) << "turn " << t;
    replayed[size_t(t)] = world_hash();
  }
  expect_equal_from(hashes[0], replayed, kRecordingTurn, "the replay");
}

INSTANTIATE_TEST_SUITE_P(SampleLevels, LockStepLevel, testing::Values(Play{1, false}, Play{2, false}, Play{1, true},
                                                                          Play{3, false}, Play{3, true}),
                         [](const testing::TestParamInfo<Play>& info) {
                           return "Level" + std::to_string(info.param.level) + (info.param.person ? "WithAPerson" : "");
                         });

}  // namespace
}  // namespace flight
