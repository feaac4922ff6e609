// main on worlds built by hand around the player (main_hashlog --world), with
// a log of every thing that appears, changes state and goes: the events they
// are built for are seen to happen in the recorded run, its hash log is
// pinned, and its replay from the recording's snapshot gives the same world
// and the same things turn by turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/main_program.h"
#include "tests/support/program_runner.h"

namespace {
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// One thing from the turn it appeared in its slot to the turn it left it.
struct Life {
  int slot = 0, thing_class = 0, model = 0, first_state = 0;
  long born = 0, gone = -1, moved = -1;
  int x = 0, y = 0, z = 0, owner = 0;
  std::vector<std::pair<long, int>> states;      // frame, new state
  std::vector<std::pair<long, int>> mana;        // frame, mana
  std::vector<std::pair<long, int>> mana_owner;  // frame, owning wizard
  std::vector<std::pair<long, int>> phases;      // frame, occupants
  std::vector<long> jumps;

  bool is(int c, int m) const { return thing_class == c && model == m; }
  long entered(int state) const {
    if (first_state == state) return born;
    for (auto [f, s] : states)
      if (s == state) return f;
    return -1;
  }
  int cell_x() const { return x >> 8; }
  int cell_y() const { return y >> 8; }
};

struct ThingLog {
  std::vector<Life> lives;
  long last_frame = 0;

  std::vector<const Life*> of(int c, int m) const {
    std::vector<const Life*> out;
    for (const Life& l : lives)
      if (l.is(c, m)) out.push_back(&l);
    return out;
  }
};

ThingLog parse_thing_log(const std::string& text) {
  ThingLog log;
  std::map<int, size_t> current;  // slot: index of its life
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    long frame;
    int slot;
    std::string what;
    f >> frame >> slot >> what;
    log.last_frame = frame;
    if (what == "new") {
      Life l;
      l.slot = slot;
      l.born = frame;
      f >> l.thing_class >> l.model >> l.first_state >> l.x >> l.y >> l.z >> l.owner;
      current[slot] = log.lives.size();
      log.lives.push_back(l);
    } else {
      auto at = current.find(slot);
      if (!f || at == current.end()) {
        ADD_FAILURE() << line;
        continue;
      }
      Life& l = log.lives[at->second];
      int a = 0, b = 0;
      if (what == "gone") {
        l.gone = frame;
        current.erase(at);
      } else if (what == "state" && f >> a) {
        l.states.emplace_back(frame, a);
      } else if (what == "moves") {
        l.moved = frame;
      } else if (what == "mana" && f >> a >> b) {
        l.mana.emplace_back(frame, a);
        l.mana_owner.emplace_back(frame, b);
      } else if (what == "phase" && f >> a) {
        l.phases.emplace_back(frame, a);
      } else if (what == "jump" && f >> a >> b) {
        l.jumps.push_back(frame);
      } else {
        ADD_FAILURE() << line;
      }
    }
  }
  return log;
}

double distance(const Life& a, const Life& b) {
  double dx = int16_t(uint16_t(a.x - b.x)), dy = int16_t(uint16_t(a.y - b.y));
  return std::sqrt(dx * dx + dy * dy);
}

bool same_cell(const Life& a, const Life& b) { return a.cell_x() == b.cell_x() && a.cell_y() == b.cell_y(); }

class MainRecordedEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testing_support::main_data_dir() + "/data/palette.dat")) << "sample data not generated";
    fs::create_directories(c_drive);
    fs::copy(testing_support::main_data_dir(), game, fs::copy_options::recursive);
  }

  // main_hashlog on the hand-built world (which starts the recording itself)
  // under the script, or its replay when the script is empty; the hash log,
  // and the thing log in `things`.
  std::string run(const std::string& world, const std::string& script, std::string* things,
                  const std::string& level = "0") {
    std::string name = world + (script.empty() ? "_replayed" : "_recorded");
    std::string log = tmp / (name + ".log"), thing_log = tmp / (name + ".things");
    std::string script_file;
    if (!script.empty()) {
      script_file = tmp / (name + ".txt");
      write_file(script_file, script);
    }
    auto r = testing_support::run_hash_log(game, c_drive, log, {"--thing-log", thing_log, "--world", world},
                                           script_file, {"-custom", "-level", level});
    EXPECT_EQ(r.exit_code, 0) << name << "\n" << r.out << r.err;
    *things = read_file(thing_log);
    return read_file(log);
  }

  // Recorded, pinned as `golden` and replayed: the thing log of the recording.
  ThingLog record_and_replay(const std::string& world, const std::string& script, const std::string& golden,
                             size_t min_turns, const std::string& level = "0") {
    std::string things;
    std::string recorded = run(world, script, &things, level);
    EXPECT_GE(size_t(std::count(recorded.begin(), recorded.end(), '\n')), min_turns);
    testing_support::expect_golden(recorded, "main", golden);
    std::string replayed_things;
    EXPECT_EQ(run(world, "", &replayed_things, level), recorded);
    EXPECT_EQ(replayed_things, things);
    return parse_thing_log(things);
  }

  TempDir tmp;
  std::string c_drive = tmp / "c";
  std::string game = tmp / "game";
};

// A second of flight ahead into the teleport ring, then some seconds of
// watching.
const char kEventsScript[] = R"(at 0.5 keydown Up
after 1.0 keyup Up
after 6.0 key LeftShift+q
)";

TEST_F(MainRecordedEvents, ATriggerAVolcanoFiresExplosionsAGraveManaBallsATeleportAnEggAndASpawnCircle) {
  ThingLog log = record_and_replay("events", kEventsScript, "events_world_log.txt", 600);

  // The one-shot trigger for leaving a zone that the wizard is not in fires
  // on its first test (within 8 turns) and releases the quake column and the
  // spawn circle in the turn it fires.
  std::vector<const Life*> triggers = log.of(11, 1);
  ASSERT_EQ(triggers.size(), 1u);
  const Life& trigger = *triggers[0];
  ASSERT_GE(trigger.gone, 1);
  EXPECT_LE(trigger.gone, 9);
  std::vector<const Life*> columns = log.of(10, 9), circles = log.of(10, 36);
  ASSERT_EQ(columns.size(), 1u);
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(columns[0]->born, trigger.gone - 1);
  EXPECT_EQ(circles[0]->born, trigger.gone - 1);

  // The column leaves a volcano on its cell; the volcano's rocks start fires
  // and its missile's fire storm explodes, all of them the column's.
  const Life& column = *columns[0];
  std::vector<const Life*> volcanoes = log.of(10, 18);
  ASSERT_EQ(volcanoes.size(), 1u);
  const Life& volcano = *volcanoes[0];
  EXPECT_TRUE(same_cell(volcano, column));
  EXPECT_GT(volcano.born, column.born);
  EXPECT_LE(volcano.born, column.born + 19);
  auto count_after = [&](int c, int m, long from) {
    int n = 0;
    for (const Life* l : log.of(c, m)) n += l->born >= from && l->owner == column.owner;
    return n;
  };
  EXPECT_GE(count_after(10, 16, volcano.born), 5) << "rocks";
  EXPECT_GE(count_after(10, 6, volcano.born), 10) << "fires";
  EXPECT_EQ(count_after(10, 17, volcano.born), 1) << "a fire storm";
  EXPECT_GE(count_after(10, 0, volcano.born), 20) << "explosions";

  // The trees around the volcano catch fire and burn 71 to 130 turns.
  int burnt = 0;
  for (const Life* tree : log.of(2, 0)) {
    if (distance(*tree, volcano) > 3 * 256) continue;
    long alight = tree->entered(1), out = tree->entered(2);
    if (alight < 0) continue;
    ASSERT_GT(out, alight);
    EXPECT_GE(out - alight, 71);
    EXPECT_LE(out - alight, 130);
    burnt += 1;
  }
  EXPECT_GE(burnt, 4) << "trees burnt";

  // The spawn circle makes eight skeletons, 512 from it, on its first turn.
  const Life& circle = *circles[0];
  int skeletons = 0;
  for (const Life* s : log.of(5, 9)) {
    if (s->born != circle.born + 1) continue;
    EXPECT_NEAR(distance(*s, circle), 512.0, 2.0);
    skeletons += 1;
  }
  EXPECT_EQ(skeletons, 8);

  // The egg hatches a crab where it lay, with an explosion, and the crab
  // takes its turns.
  std::vector<const Life*> eggs = log.of(10, 52);
  ASSERT_EQ(eggs.size(), 1u);
  const Life& egg = *eggs[0];
  long hatching = egg.entered(57);
  ASSERT_GT(hatching, 90);
  ASSERT_GT(egg.gone, hatching);
  int crabs = 0, bursts = 0;
  for (const Life* c : log.of(5, 5)) {
    if (c->born < hatching || c->born >= egg.gone || !same_cell(*c, egg)) continue;
    crabs += 1;
    EXPECT_GT(c->moved, c->born);
  }
  for (const Life* e : log.of(10, 1)) bursts += e->born >= hatching && e->born < egg.gone && same_cell(*e, egg);
  EXPECT_EQ(crabs, 1);
  EXPECT_EQ(bursts, 1);

  // The wizard's missile comes down on the grave: the grave goes and the
  // wizard takes its two balls; one of them falls on the wizard's own ball
  // and they merge into one of all their mana.
  std::vector<const Life*> graves = log.of(10, 40), wizards = log.of(3, 0);
  ASSERT_EQ(graves.size(), 1u);
  ASSERT_FALSE(wizards.empty());
  const Life& grave = *graves[0];
  const Life& player = *wizards[0];
  const int wizard = player.slot;
  ASSERT_GT(grave.gone, 1);
  std::vector<const Life*> taken, own;
  for (const Life* b : log.of(10, 39)) {
    if (b->born != 0 || b->mana_owner.empty()) continue;
    if (b->mana_owner.front().second == grave.slot) taken.push_back(b);
    if (b->mana_owner.front().second == wizard) own.push_back(b);
  }
  ASSERT_EQ(taken.size(), 2u);
  ASSERT_EQ(own.size(), 1u);
  for (const Life* b : taken) {
    ASSERT_GE(b->mana_owner.size(), 2u);
    EXPECT_EQ(b->mana_owner[1].first, grave.gone - 1);
    EXPECT_EQ(b->mana_owner[1].second, wizard);
  }
  const Life& merged = *own[0];
  const Life* fallen = same_cell(*taken[0], merged) ? taken[0] : taken[1];
  ASSERT_TRUE(same_cell(*fallen, merged));
  ASSERT_GE(merged.mana.size(), 2u);
  EXPECT_EQ(merged.mana[1].second, merged.mana[0].second + fallen->mana[0].second);
  EXPECT_EQ(fallen->gone, merged.mana[1].first);
  EXPECT_GT(fallen->gone, grave.gone);

  // The wizard flies into the teleport ring ahead and is moved far away.
  ASSERT_EQ(player.jumps.size(), 1u);
  EXPECT_GT(player.jumps[0], 0);
}

// The cheats on at once and the wizard healed as it is attacked, then the
// creatures near it killed with the cheat.
std::string village_script() {
  std::ostringstream s;
  s << "at 0.4 key i\nafter 0.2 type \"glint\"\nafter 0.2 key Return\n";
  for (int i = 0; i < 60; ++i) s << "after 0.1 key LeftAlt+F6\n";
  s << "after 0.5 key LeftAlt+F7\nafter 2.0 key LeftShift+q\n";
  return s.str();
}

constexpr int kSegmentState = 120;

TEST_F(MainRecordedEvents, EveryCreatureModelTakesItsTurnsAndAVillageHouseRisesLetsOutArchersAndCollapses) {
  ThingLog log = record_and_replay("village", village_script(), "village_world_log.txt", 1200);
  std::vector<const Life*> wizards = log.of(3, 0);
  ASSERT_FALSE(wizards.empty());
  const Life& player = *wizards[0];

  // Every model was placed and took its turns; many attacked (their slot 2,
  // but for the builders, villagers and merchants) and some died (slot 5).
  std::set<int> attacked, died;
  for (int m = 0; m < 17; ++m) {
    bool moved = false;
    for (const Life* c : log.of(5, m)) {
      if (c->first_state == kSegmentState) continue;
      moved |= c->born == 0 && c->moved > 0;
      if (m < 12 || m > 14)
        if (c->entered(6 * m + 2) >= 0) attacked.insert(m);
      if (c->entered(6 * m + 5) >= 0 && c->gone > 0) died.insert(m);
    }
    EXPECT_TRUE(moved) << "model " << m;
  }
  EXPECT_GE(attacked.size(), 6u);
  EXPECT_TRUE(attacked.count(16)) << "the big dragon";
  EXPECT_GE(died.size(), 4u);

  // The village's houses (not the level's, far away) rise for 30 turns.
  std::vector<const Life*> houses;
  for (const Life* b : log.of(10, 45))
    if (b->born == 0 && distance(*b, player) < 32 * 256) houses.push_back(b);
  ASSERT_EQ(houses.size(), 3u);
  for (const Life* b : houses) EXPECT_EQ(b->entered(52), 29) << b->slot;

  // Villagers, merchants and archers go into them (and leave their slots
  // the turn after), and every hit a house
  // survives while holding 3 or more lets one archer out at its door; one
  // collapses, and each occupant left comes out in the next turn: archers,
  // the last a builder.
  int archers = 0, collapsed = 0;
  for (const Life* house : houses) {
    SCOPED_TRACE(house->slot);
    auto born_near = [&](int model, long frame) {
      int n = 0;
      for (const Life* c : log.of(5, model)) n += c->born == frame && distance(*c, *house) < 2048;
      return n;
    };
    long collapse = house->entered(53);
    int left = 2;
    for (auto [frame, phase] : house->phases) {
      if (collapse >= 0 && frame > collapse) break;
      if (phase > left) {
        int went_in = 0;
        for (int m : {4, 13, 14})
          for (const Life* c : log.of(5, m)) went_in += c->entered(m * 6 + 4) == frame && c->gone == frame + 2;
        EXPECT_EQ(went_in, phase - left) << frame;
      } else {
        EXPECT_GE(left, 3) << frame;
        EXPECT_EQ(phase, left - 1) << frame;
        EXPECT_EQ(born_near(4, frame), 1) << frame;
        archers += 1;
      }
      left = phase;
    }
    if (collapse < 0) continue;
    collapsed += 1;
    EXPECT_EQ(house->gone, collapse + 2);
    EXPECT_EQ(born_near(4, collapse + 1), left - 1);
    EXPECT_EQ(born_near(12, collapse + 1), 1);
  }
  EXPECT_GE(archers, 1);
  EXPECT_GE(collapsed, 1);

  // The builder builds a house beside the one out of the dragon's sight and
  // goes on as a villager.
  int built = 0;
  for (const Life* b : log.of(10, 45)) {
    if (b->born == 0) continue;
    bool beside = false;
    for (const Life* h : houses) beside |= distance(*b, *h) < 12 * 256 && h->gone < 0;
    if (!beside) continue;
    built += 1;
    EXPECT_GE(b->entered(52), b->born + 29);
    EXPECT_LE(b->entered(52), b->born + 30);
    int builders = 0;
    for (const Life* c : log.of(5, 12)) builders += c->entered(12 * 6 + 7) == b->born;
    EXPECT_EQ(builders, 1);
  }
  EXPECT_GE(built, 1);
}

// Five seconds on the crowded sample level as it was loaded, the first
// player's wizard waiting at its start.
const char kCrowdedScript[] = "at 5.0 key LeftShift+q\n";

TEST_F(MainRecordedEvents, TheCrowdedLevelsSixWizardsStonesWalledYardsAndTriggersInPlay) {
  ThingLog log = record_and_replay("level", kCrowdedScript, "crowded_level_log.txt", 300, "3");

  // Its scenery and its six wizards, there from the start.
  auto at_start = [&](int c, int m) {
    int n = 0;
    for (const Life* l : log.of(c, m)) n += l->born == 0;
    return n;
  };
  EXPECT_GE(at_start(2, 1), 16) << "stones";
  EXPECT_EQ(at_start(2, 2), 6) << "dolmens";
  EXPECT_EQ(at_start(2, 3), 6) << "bad stones";
  // Of the eight cottages, one is gone by the first recorded turn.
  EXPECT_EQ(at_start(2, 4) + at_start(2, 5), 7) << "cottages";
  EXPECT_EQ(at_start(3, 0), 1) << "the first player's wizard";
  EXPECT_EQ(at_start(3, 1), 5) << "the computer's";

  // The walled yards rise for 30 turns.
  int yards = 0;
  for (const Life* b : log.of(10, 45)) {
    if (b->born != 0 || b->cell_x() < 90 || b->cell_x() > 110 || b->cell_y() < 75 || b->cell_y() > 95) continue;
    yards += 1;
    EXPECT_GE(b->entered(52), 28) << b->slot;
    EXPECT_LE(b->entered(52), 30) << b->slot;
  }
  EXPECT_EQ(yards, 4);

  // Within the triggers' first test (every eighth turn): the far box the
  // wizard is outside of releases its three spells and goes; the box round
  // its start gives a fireball and stays; the stone circle's box, which it
  // is outside of, gives a stone and stays.
  auto released = [&](int c, int m, int x, int y) {
    for (const Life* l : log.of(c, m))
      if (l->cell_x() == x && l->cell_y() == y) return l->born;
    return -1L;
  };
  for (int m = 8; m <= 10; ++m) {
    long born = released(12, m, 122 + 6 * (m - 8), 72);
    EXPECT_GE(born, 0) << m;
    EXPECT_LE(born, 8) << m;
  }
  for (const Life* t : log.of(11, 1)) EXPECT_LE(t->gone, 9);
  long fireball = released(12, 0, 131, 67), stone = released(2, 1, 110, 31);
  EXPECT_GE(fireball, 0);
  EXPECT_LE(fireball, 8);
  EXPECT_GE(stone, 0);
  EXPECT_LE(stone, 8);
  for (int kind : {2, 3, 4, 18, 30}) {
    std::vector<const Life*> t = log.of(11, kind);
    ASSERT_EQ(t.size(), 1u) << kind;
    EXPECT_EQ(t[0]->gone, -1) << kind;
  }

  // A rival of a great castle fires a volcano shot; where it lands a quake
  // column rises and ends in a volcano, each the shooter's.
  std::vector<int> rivals;
  for (const Life* w : log.of(3, 1)) rivals.push_back(w->slot);
  std::vector<const Life*> shots = log.of(9, 4), columns = log.of(10, 9), volcanoes = log.of(10, 18);
  ASSERT_FALSE(shots.empty()) << "no volcano shot";
  const Life& shot = *shots[0];
  EXPECT_NE(std::find(rivals.begin(), rivals.end(), shot.owner), rivals.end()) << "fired by a computer wizard";
  auto after = [&](const std::vector<const Life*>& of, long from) -> const Life* {
    for (const Life* l : of)
      if (l->born >= from && l->owner == shot.owner) return l;
    return nullptr;
  };
  const Life* column = after(columns, shot.born);
  ASSERT_NE(column, nullptr);
  const Life* volcano = after(volcanoes, column->born);
  ASSERT_NE(volcano, nullptr);
  EXPECT_TRUE(same_cell(*column, *volcano));
}

}  // namespace
