// The effect handlers that reshape the ground, scatter children over their
// rings or pass on a request: quakes, waves, fire storms and bursts, lights,
// blasts, smoke, hits, crab eggs and the castle spell's impact, each against
// its numbers on a hand-placed world.
#include <map>
#include <vector>

#include "flight/core/animation_table.h"
#include "flight/core/castles.h"
#include "flight/core/effects.h"
#include "flight/core/geometry.h"
#include "flight/core/sound_requests.h"
#include "flight/core/spells.h"
#include "flight/core/tests/ring_fixture.h"

namespace flight {

namespace {

pc::Static<WizardControl> handler_test_control;

constexpr uint8_t kHeight = 100;
constexpr uint32_t kStarted = 0x02;
constexpr uint32_t kMadeByEffect = 0x80;
constexpr uint32_t kNoAreaDamage = 0x10000;

struct Heard {
  int32_t thing, id;
};
std::vector<Heard> effect_heard;

class EffectHandlers : public RingWorldTest {
 protected:
  void SetUp() override {
    RingWorldTest::SetUp();
    effect_heard.clear();
    sound_requests.play_sound_at = [](int32_t thing, int32_t, int32_t id) { effect_heard.push_back({thing, id}); };
    for (int i = 0; i < kMapCells; ++i) {
      height_map[i] = kHeight;
      terrain_type_map[i] = 1;
      cell_flag_map[i] = kKindLand;
    }
  }
  void TearDown() override {
    sound_requests = saved_sounds_;
    RingWorldTest::TearDown();
  }
  // What the other tests hear, kept before any SetUp (tests here set up
  // more than once).
  const SoundRequests saved_sounds_ = sound_requests;

  // The corner of cell (cx, cy) at ground height.
  static Position corner(int cx, int cy) {
    Position p = at(cx * 256, cy * 256);
    p.z = int16_t(ground_height_at(p));
    return p;
  }

  // One turn of the thing as the world plays it: its handler, then its age.
  // False once it is marked for deletion (it takes no further turns).
  static bool turn(Thing* t) {
    if (t->thing_class == 0 || (t->flags & kThingDeleteMark)) return false;
    thing_state_row(t->thing_class, t->state)->handler(t);
    t->tick_phase = uint8_t(t->tick_phase + 1);
    return !(t->flags & kThingDeleteMark);
  }

  // A thing that takes area damage of the kinds in the mask, on the ground at p.
  static Thing* target(Position p, uint8_t mask) {
    p.z = int16_t(ground_height_at(p));
    Thing* t = make(kClassCreature, 1, 0, p);
    t->damage_mask = mask;
    t->half_width = t->half_depth = t->half_height = 64;
    t->owner = 900;
    return t;
  }

  // A castle of another owner over p, in the lists the area damage walks.
  static Thing* castle_at(Position p) {
    Thing* k = make(kClassWizard, kCastleModel, 0, p);
    k->half_width = k->half_depth = k->half_height = 256;
    k->owner = 901;
    rebuild_class_lists();
    return k;
  }

  static std::vector<Thing*> live(int cls, int model) {
    std::vector<Thing*> out;
    for (int i = 1; i < kThingSlots; ++i) {
      Thing* t = thing_at(i);
      if (t->thing_class == cls && t->model == model && !(t->flags & kThingDeleteMark)) out.push_back(t);
    }
    return out;
  }

  // Heights of the map, to see which cells a turn changed and by how much.
  static std::vector<uint8_t> heights() { return std::vector<uint8_t>(height_map, height_map + kMapCells); }
  static std::map<int, int> changed(const std::vector<uint8_t>& before) {
    std::map<int, int> out;
    for (int i = 0; i < kMapCells; ++i)
      if (height_map[i] != before[i]) out[i] = int(height_map[i]) - int(before[i]);
    return out;
  }

  static int sounds(int id) {
    int n = 0;
    for (const Heard& h : effect_heard) n += h.id == id;
    return n;
  }
};

// The ring of a cell offset: its distance rounded, as the sample ring grid
// is built; and how many cells lie in rings first..last.
int ring_of(int dx, int dy) {
  int d2 = dx * dx + dy * dy, r = 0;
  while ((2 * r + 1) * (2 * r + 1) <= 4 * d2) ++r;
  return r;
}
int cells_in_rings(int first, int last) {
  int n = 0;
  for (int dy = -31; dy <= 31; ++dy)
    for (int dx = -31; dx <= 31; ++dx) {
      int r = ring_of(dx, dy);
      n += r >= first && r <= last;
    }
  return n;
}

}  // namespace

TEST_F(EffectHandlers, TheSampleRingsHoldTheirCellCounts) {
  EXPECT_EQ(cells_in_rings(0, 0), 1);
  EXPECT_EQ(cells_in_rings(0, 1), 9);
  EXPECT_EQ(cells_in_rings(0, 2), 21);
  EXPECT_EQ(cells_in_rings(2, 2), 12);
}

// A quake ring widens on the turns its age byte is a multiple of 3. The age
// starts at the slot number, so it is the same rule for a ring made on its
// own (40 turns) and for the ten-turn ring a quake wave leaves.
TEST_F(EffectHandlers, QuakeRingsWidenOnEveryThirdStepOfTheirAge) {
  struct Case {
    bool from_wave;
    int age;
    int phases[6];  // after turns 1..6
  } cases[] = {
      {false, 0, {1, 1, 1, 2, 2, 2}}, {false, 1, {0, 0, 1, 1, 1, 2}}, {false, 2, {0, 1, 1, 1, 2, 2}},
      {true, 0, {1, 1, 1, 2, 2, 2}},  {true, 1, {0, 0, 1, 1, 1, 2}},  {true, 2, {0, 1, 1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.from_wave ? "wave's ring" : "ring") << " age " << c.age);
    SetUp();
    Thing* ring;
    if (c.from_wave) {
      Thing* wave = create_quake_wave(corner(60, 60));
      wave->owner = 77;
      ASSERT_TRUE(turn(wave));
      std::vector<Thing*> rings = live(kClassEffect, 11);
      ASSERT_EQ(rings.size(), 1u);
      ring = rings[0];
      EXPECT_EQ(ring->health, 10);
      EXPECT_EQ(ring->max_health, 40);
      EXPECT_EQ(ring->owner, 77);
      EXPECT_EQ(ring->half_width, wave->half_width);
      EXPECT_EQ(ring->half_height, wave->half_height);
    } else {
      ring = create_quake_ring(corner(60, 60));
      EXPECT_EQ(ring->health, 40);
    }
    EXPECT_EQ(ring->tick_phase, uint8_t(thing_index(ring)));
    ring->tick_phase = uint8_t(c.age);
    for (int i = 0; i < kMapCells; ++i) height_map[i] = 200;  // deep enough not to sink to water
    for (int k = 0; k < 6; ++k) {
      ASSERT_TRUE(turn(ring));
      EXPECT_EQ(ring->phase_counter(), c.phases[k]) << "turn " << k + 1;
    }
    // It acts for health + 1 turns and is marked on the one after.
    int turns = 6;
    while (turn(ring)) ++turns;
    EXPECT_EQ(turns + 1, (c.from_wave ? 10 : 40) + 2);
  }
}

TEST_F(EffectHandlers, AQuakeRingSinksItsRingsByThreeAndHitsFullThenByATwentyFifth) {
  Position p = corner(80, 80);
  Thing* victim = target(at(p.x + 300, p.y), 1);
  Thing* castle = castle_at(at(p.x - 600, p.y));
  cell_flag_map[map_index(80, 80)] |= kFlagLocked;  // locks do not hold it
  Thing* ring = create_quake_ring(p);
  ring->tick_phase = 0;
  struct Step {
    int phase, cells, amount;
  } steps[] = {{1, 9, 200}, {1, 9, 208}, {1, 9, 216}, {2, 21, 224}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.amount);
    castle->rebuild_countdown() = 0;
    std::vector<uint8_t> before = heights();
    ASSERT_TRUE(turn(ring));
    EXPECT_EQ(ring->phase_counter(), s.phase);
    std::map<int, int> sank = changed(before);
    EXPECT_EQ(int(sank.size()), s.cells);
    for (auto [cell, by] : sank) {
      EXPECT_EQ(by, -3) << cell;
      EXPECT_LE(ring_of((cell & 255) - 80, (cell >> 8) - 80), s.phase) << cell;
    }
    EXPECT_EQ(victim->pending_damage[0].amount, s.amount);
    EXPECT_EQ(castle->rebuild_countdown(), 30);
  }
  // Never past the ring inside its box: 2304 wide is 9 cells, rings 0..8.
  ring->phase_counter() = 20;
  ring->tick_phase = 1;
  std::vector<uint8_t> before = heights();
  ASSERT_TRUE(turn(ring));
  EXPECT_EQ(int(changed(before).size()), cells_in_rings(0, 8));
  // Over open water it ends at once, changing nothing.
  Thing* wet = create_quake_ring(corner(150, 150));
  cell_flag_map[map_index(150, 150)] = kKindWater;
  before = heights();
  EXPECT_FALSE(turn(wet));
  EXPECT_TRUE(changed(before).empty());
}

TEST_F(EffectHandlers, AQuakeColumnRaisesWiderEverySixTurnsThenLeavesAVolcano) {
  Position p = corner(90, 90);
  Thing* castle = castle_at(at(p.x + 300, p.y));
  Thing* column = create_quake_column(p);
  column->owner = 55;
  for (int k = 1; k <= 18; ++k) {
    SCOPED_TRACE(k);
    castle->rebuild_countdown() = 0;
    std::vector<uint8_t> before = heights();
    ASSERT_TRUE(turn(column));
    EXPECT_EQ(column->phase_counter(), k);
    // The rings up to phase / 6, each cell by the same r mod 9 (0 raises nothing).
    std::map<int, int> rose = changed(before);
    int reach = std::min(k / 6, 3);
    for (auto [cell, by] : rose) {
      EXPECT_LE(ring_of((cell & 255) - 90, (cell >> 8) - 90), reach) << cell;
      EXPECT_EQ(by, rose.begin()->second);
      EXPECT_GE(by, 1);
      EXPECT_LE(by, 8);
    }
    if (!rose.empty()) {
      EXPECT_EQ(int(rose.size()), cells_in_rings(0, reach));
    }
    EXPECT_EQ(castle->rebuild_countdown(), 30);
    EXPECT_EQ(sounds(10), k);
  }
  // Its lifetime of 17 ends on turn 19: the centre sinks by 40 and a
  // volcano takes its place.
  int centre = height_map[map_index(90, 90)];
  EXPECT_FALSE(turn(column));
  EXPECT_EQ(height_map[map_index(90, 90)], centre - 40);
  std::vector<Thing*> volcanoes = live(kClassEffect, 18);
  ASSERT_EQ(volcanoes.size(), 1u);
  EXPECT_EQ(volcanoes[0]->owner, 55);
  EXPECT_EQ(volcanoes[0]->pos.z, ground_height_at(volcanoes[0]->pos));

  // A locked cell refuses at once: no damage, no sound, straight to the volcano.
  SetUp();
  cell_flag_map[map_index(30, 30)] |= kFlagLocked;
  Thing* stopped = create_quake_column(corner(30, 30));
  Thing* victim = target(at(30 * 256 + 200, 30 * 256), 1);
  EXPECT_FALSE(turn(stopped));
  EXPECT_EQ(height_map[map_index(30, 30)], kHeight - 40);
  EXPECT_EQ(victim->pending_damage[0].owner, 0);
  EXPECT_EQ(sounds(10), 0);
  EXPECT_EQ(live(kClassEffect, 18).size(), 1u);
}

TEST_F(EffectHandlers, AQuakeWaveCountsItsTurnsOverWaterAndEndsPastEight) {
  for (int i = 0; i < kMapCells; ++i) cell_flag_map[i] = kKindWater;
  Thing* wave = create_quake_wave(corner(40, 40));
  wave->owner = 12;
  for (int k = 1; k <= 8; ++k) {
    Position before = wave->pos;
    ASSERT_TRUE(turn(wave));
    EXPECT_EQ(wave->phase_counter(), k);
    EXPECT_NEAR(double(distance_2d(before, wave->pos)), 256.0, 2.0);
  }
  EXPECT_EQ(live(kClassEffect, 11).size(), 8u);  // a ring a turn
  EXPECT_FALSE(turn(wave));                       // phase 9: gone, no ring
  EXPECT_EQ(live(kClassEffect, 11).size(), 8u);
  // On land the count falls again, never below 0.
  SetUp();
  Thing* land = create_quake_wave(corner(40, 40));
  land->phase_counter() = 2;
  for (int want : {1, 0, 0}) {
    ASSERT_TRUE(turn(land));
    EXPECT_EQ(land->phase_counter(), want);
  }
}

TEST_F(EffectHandlers, AQuakeLineLeavesTwoTurnRingsAlongItsHeading) {
  Thing* line = create_quake_line(corner(20, 20));
  line->health = 2;
  line->heading = 512;  // toward increasing x
  line->owner = 31;
  line->half_height = 300;
  for (int k = 1; k <= 3; ++k) {
    uint16_t x = line->pos.x;
    ASSERT_TRUE(turn(line));
    EXPECT_EQ(uint16_t(line->pos.x - x), 256);
  }
  std::vector<Thing*> rings = live(kClassEffect, 11);
  ASSERT_EQ(rings.size(), 3u);
  for (Thing* r : rings) {
    EXPECT_EQ(r->health, 2);
    EXPECT_EQ(r->owner, 31);
    EXPECT_EQ(r->half_height, 300);
  }
  EXPECT_FALSE(turn(line));  // its lifetime is over
  // Over open water it ends without a ring.
  Thing* wet = create_quake_line(corner(100, 20));
  wet->health = 5;
  cell_flag_map[map_index(100, 20)] = kKindWater;
  EXPECT_FALSE(turn(wet));
  EXPECT_EQ(live(kClassEffect, 11).size(), 3u);
}

TEST_F(EffectHandlers, AGroundWaveRaisesItsRingsHitsAndMovesOn) {
  Position p = corner(70, 70);
  Thing* victim = target(at(p.x + 200, p.y), 1);
  Thing* wave = create_ground_wave(p);
  wave->health = 3;
  wave->heading = 1024;  // toward increasing y
  std::vector<uint8_t> before = heights();
  ASSERT_TRUE(turn(wave));
  std::map<int, int> rose = changed(before);
  EXPECT_EQ(int(rose.size()), cells_in_rings(0, 3));
  for (auto [cell, by] : rose) {
    EXPECT_GE(by, 10) << cell;
    EXPECT_LE(by, 24) << cell;
    EXPECT_EQ(by, rose.begin()->second);
  }
  EXPECT_EQ(victim->pending_damage[0].amount, 100);
  EXPECT_EQ(sounds(10), 1);
  EXPECT_EQ(uint16_t(wave->pos.y - p.y), 1024);
  // A locked corner stops the rise there: no damage, no sound.
  SetUp();
  cell_flag_map[map_index(70, 70)] |= kFlagLocked;
  Thing* held = create_ground_wave(corner(70, 70));
  held->health = 3;
  Thing* spared = target(at(70 * 256 + 200, 70 * 256), 1);
  ASSERT_TRUE(turn(held));
  EXPECT_EQ(spared->pending_damage[0].owner, 0);
  EXPECT_EQ(sounds(10), 0);
  // Over open water it ends.
  cell_flag_map[map_index(130, 130)] = kKindWater;
  Thing* wet = create_ground_wave(corner(130, 130));
  wet->health = 3;
  EXPECT_FALSE(turn(wet));
}

// Its ring steps by 2 modulo 11; its box follows the ring; each turn hits
// with value / lifetime and scatters an explosion on every cell of the ring.
TEST_F(EffectHandlers, AFireStormWalksItsRingsByTwoModuloEleven) {
  Position p = corner(100, 100);
  Thing* victim = target(at(p.x + 100, p.y), 1);
  Thing* storm = create_fire_storm(p);
  storm->owner = 44;
  storm->heading = 300;
  const int phases[] = {0, 2, 4, 6, 8, 10, 1, 3, 5, 7, 9};
  for (int k = 0; k < 11; ++k) {
    SCOPED_TRACE(k);
    int ring = phases[k];
    EXPECT_EQ(storm->phase_counter(), ring);
    size_t made = live(kClassEffect, 0).size();
    victim->pending_damage[0] = PendingDamage{};
    ASSERT_TRUE(turn(storm));
    EXPECT_EQ(storm->half_width, ring * 192);
    EXPECT_EQ(storm->half_height, 512);
    EXPECT_EQ(storm->phase_counter(), phases[(k + 1) % 11]);
    EXPECT_EQ(live(kClassEffect, 0).size() - made, size_t(cells_in_rings(ring, ring)));
    EXPECT_EQ(victim->pending_damage[0].amount, ring == 0 ? 0 : 3000 / 10);
  }
  EXPECT_EQ(storm->flags & (kStarted | kNoAreaDamage), kStarted | kNoAreaDamage);
  EXPECT_EQ(sounds(30), 1);
  for (Thing* e : live(kClassEffect, 0)) {
    EXPECT_EQ(e->owner, 44);
    EXPECT_EQ(e->heading, 300);
    EXPECT_EQ(e->flags & (kMadeByEffect | kNoAreaDamage), kMadeByEffect | kNoAreaDamage);
    EXPECT_EQ(e->half_width, 512);
    EXPECT_EQ(e->phase_counter(), 0);
  }
}

TEST_F(EffectHandlers, AFireBurstLaysFiresOnItsInnerRingsUntilItsPhasePassesFourteen) {
  Thing* burst = create_fire_burst(corner(50, 50));
  burst->owner = 9;
  for (int phase = 0; phase <= 14; ++phase) {
    SCOPED_TRACE(phase);
    size_t before = live(kClassEffect, 6).size();
    bool alive = turn(burst);
    EXPECT_EQ(alive, phase < 14);
    EXPECT_EQ(burst->half_width, 512);
    EXPECT_EQ(burst->half_height, 2048);
    std::vector<Thing*> fires = live(kClassEffect, 6);
    ASSERT_EQ(fires.size() - before, size_t(cells_in_rings(0, 1)));
    for (size_t i = before; i < fires.size(); ++i) {
      Thing* f = fires[i];
      EXPECT_EQ(f->health, phase == 0 ? 14 : 1);
      EXPECT_EQ(f->vertical_speed, phase * 128);
      EXPECT_EQ(f->phase_counter(), 7);
      EXPECT_EQ(f->animation, DRAW_SCALED_FLAME1 + 7);
      EXPECT_EQ(f->owner, 9);
      EXPECT_EQ(f->damage, burst->damage);
      EXPECT_EQ(f->flags & (kMadeByEffect | kNoAreaDamage), kMadeByEffect | kNoAreaDamage);
    }
  }
}

TEST_F(EffectHandlers, ALightRisesToItsHeightThenShootsTwoOppositeShots) {
  Position p = corner(30, 60);
  Thing* light = create_light(p);
  light->spawn_class = kClassMissile;
  light->spawn_model = 0;
  light->owner = 21;
  light->damage = 777;
  const int32_t top = ground_height_at(p) + 1024;
  for (int k = 1; k <= 16; ++k) {
    ASSERT_TRUE(turn(light));
    EXPECT_EQ(light->pos.z, std::min<int32_t>(p.z + 64 * k, top));
    EXPECT_EQ(light->health, 32);  // no countdown while it rises
  }
  ASSERT_TRUE(turn(light));
  EXPECT_EQ(light->health, 31);
  EXPECT_EQ(light->pitch, 56);
  std::vector<Thing*> shots = live(kClassMissile, 0);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ((shots[0]->heading - shots[1]->heading) & 2047, 1024);
  for (Thing* s : shots) {
    EXPECT_EQ(s->owner, 21);
    EXPECT_EQ(s->pitch, 56);
    EXPECT_EQ(s->spawn_class, kClassEffect);
    EXPECT_EQ(s->spawn_model, 23);
    EXPECT_EQ(s->damage, 777);
  }
  ASSERT_EQ(sounds(23), 1);
  EXPECT_EQ(effect_heard.back().thing, int32_t(thing_index(shots[1])));
}

// The one-turn hits: what kind of area damage each deals, how much, and on
// which turns; a small blast also cuts its own life to one more turn.
TEST_F(EffectHandlers, BlastsAndHitsDealTheirKindOfDamageOnTheirTurns) {
  struct Case {
    Thing* (*create)(const Position&);
    int kind;
    uint16_t value;
    bool every_turn;
    int sound;          // of the first turn, 0 none
    bool animates;
  } cases[] = {
      {create_small_blast, 0, 25, false, 24, false},
      {create_shock_blast, 1, 64000, true, 0, true},
      {create_steal_hit, 3, 2000, false, 0, true},
      {create_rubber_hit, 4, 200, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    SetUp();
    Position p = corner(64, 64);
    Thing* victim = target(at(p.x + 50, p.y), uint8_t(1u << c.kind));
    victim->pending_damage[c.kind].amount = 0;
    Thing* e = c.create(p);
    e->owner = 3;
    for (int k = 1; k <= 2; ++k) {
      uint8_t frame = e->frame;
      victim->pending_damage[c.kind] = PendingDamage{};
      ASSERT_TRUE(turn(e));
      EXPECT_EQ(e->phase_counter(), k);
      bool hit = k == 1 || c.every_turn;
      EXPECT_EQ(uint16_t(victim->pending_damage[c.kind].amount), hit ? c.value : 0) << "turn " << k;
      EXPECT_EQ(victim->pending_damage[c.kind].owner, hit ? 3 : 0) << "turn " << k;
      if (c.animates && k == 1) {
        EXPECT_EQ(e->frame, std::min<int>(frame + 1, e->frame_count));
      }
    }
    EXPECT_EQ(c.sound ? sounds(c.sound) : 0, c.sound ? 1 : 0);
    // Lifetime 8 acts nine turns; the small blast's health 1 leaves it one
    // turn after these two.
    int more = 0;
    while (turn(e)) ++more;
    EXPECT_EQ(more, c.create == create_small_blast ? 1 : 8 + 1 - 2);
  }
}

// A blast of model 1 scatters explosions over the cells of its ring, each
// with a chance of 78 in 157, 192 apart and up to 160 short of the cell.
TEST_F(EffectHandlers, ABlastScattersExplosionsOverTheCellsOfItsRing) {
  int made = 0, tries = 0;
  for (uint32_t seed = 0; seed < 40; ++seed) {
    SetUp();
    Position p = corner(128, 128);
    Thing* b = create_blast(p);
    b->thing_seed = seed * 7919;
    b->phase_counter() = 2;
    b->owner = 8;
    b->heading = 700;
    b->flags |= kNoAreaDamage;
    ASSERT_TRUE(turn(b));
    EXPECT_EQ(sounds(3), 1);
    tries += cells_in_rings(2, 2);
    for (Thing* e : live(kClassEffect, 0)) {
      made += 1;
      int dx = int16_t(uint16_t(e->pos.x - p.x)), dy = int16_t(uint16_t(e->pos.y - p.y));
      // Back to its ring cell: dx = cell x 192 + (-160 .. -32).
      int cx = (dx + 160 + 192 * 4) / 192 - 4, cy = (dy + 160 + 192 * 4) / 192 - 4;
      EXPECT_EQ(ring_of(cx, cy), 2) << dx << "," << dy;
      EXPECT_EQ(e->owner, 8);
      EXPECT_EQ(e->heading, 700);
      EXPECT_EQ(e->flags & (kMadeByEffect | kNoAreaDamage), kMadeByEffect | kNoAreaDamage);
    }
  }
  EXPECT_GT(made, tries * 40 / 100);
  EXPECT_LT(made, tries * 60 / 100);
}

TEST_F(EffectHandlers, SmokeSlowsRisesDriftsAndFades) {
  for (bool black : {false, true}) {
    SCOPED_TRACE(black);
    SetUp();
    Thing* s = black ? create_black_smoke(corner(10, 10)) : create_smoke(corner(10, 10));
    s->speed = 70;
    s->heading = 512;
    s->health = 20;
    s->phase_counter() = 0;
    const uint16_t first = s->animation;
    struct Step {
      int speed, phase, drift, animation;
    } steps[] = {{66, 1, 30, 0}, {64, 2, 30, 1}, {64, 3, 30, 1}, {64, 4, 30, 2}};
    for (const Step& st : steps) {
      Position before = s->pos;
      ASSERT_TRUE(turn(s));
      EXPECT_EQ(s->speed, st.speed);
      EXPECT_EQ(s->pos.z, before.z + st.speed);
      EXPECT_EQ(s->phase_counter(), st.phase);
      EXPECT_EQ(uint16_t(s->pos.x - before.x), st.drift);
      EXPECT_EQ(s->animation, first + st.animation);
    }
    // Past phase 15 it rises in place.
    s->phase_counter() = 15;
    Position before = s->pos;
    ASSERT_TRUE(turn(s));
    EXPECT_EQ(s->pos.x, before.x);
    // Below health 6 the picture steps back: white smoke not below its first row.
    s->health = 4;
    s->animation = uint16_t(first + 1);
    ASSERT_TRUE(turn(s));
    ASSERT_TRUE(turn(s));
    EXPECT_EQ(int(s->animation), black ? first - 1 : first);
  }
}

TEST_F(EffectHandlers, ACrabEggCountsDownItsPhaseThenHatchesACrab) {
  Thing* egg = create_crab_egg(corner(12, 34));
  EXPECT_EQ(egg->phase_counter(), 600);
  egg->phase_counter() = 2;
  const uint32_t creatures = world->stat_creatures;
  ASSERT_TRUE(turn(egg));
  EXPECT_EQ(egg->phase_counter(), 1);
  ASSERT_TRUE(turn(egg));
  EXPECT_EQ(egg->phase_counter(), 0);
  EXPECT_EQ(egg->state, 56);
  ASSERT_TRUE(turn(egg));
  EXPECT_EQ(egg->state, 57);
  EXPECT_EQ(egg->max_health, 5000);
  EXPECT_TRUE(live(kClassCreature, 5).empty());
  EXPECT_FALSE(turn(egg));  // hatches
  std::vector<Thing*> crabs = live(kClassCreature, 5);
  ASSERT_EQ(crabs.size(), 1u);
  EXPECT_EQ(world->stat_creatures, creatures + 1);
  std::vector<Thing*> blasts = live(kClassEffect, 1);
  ASSERT_EQ(blasts.size(), 1u);
  EXPECT_EQ(blasts[0]->owner, crabs[0]->owner);
}

// The castle spell's impact is the only road to a castle's grow request;
// one that misses its owner's castle frees the castle spell instead.
TEST_F(EffectHandlers, TheCastleSpellImpactAsksTheOwnersCastleToGrowOrFreesTheSpell) {
  for (bool on_castle : {true, false}) {
    SCOPED_TRACE(on_castle);
    SetUp();
    Position p = corner(100, 60);
    Thing* w = make(kClassWizard, kHumanWizardModel, 0, corner(90, 60));
    w->control = handler_test_control.get();
    *w->control = WizardControl{};
    w->owner = int16_t(thing_index(w));
    Thing* castle = make(kClassWizard, kCastleModel, 0, p);
    castle->owner = w->owner;
    castle->half_width = castle->half_depth = castle->half_height = 512;
    w->control->castle = uint16_t(thing_index(castle));
    Thing* spell = make(kClassSpell, kSpellCastle, 0, corner(90, 60));
    spell->duration = 20;
    spell->countdown = 19;
    w->control->spell_by_model[kSpellCastle] = int16_t(thing_index(spell));
    Thing* impact = create_castle_spell_impact(on_castle ? p : corner(140, 60));
    impact->owner = w->owner;
    EXPECT_FALSE(turn(impact));
    EXPECT_EQ(impact->phase_counter(), 1);
    EXPECT_EQ(castle->pending_damage[5].owner, on_castle ? int(w->owner) : 0);
    EXPECT_EQ(castle->pending_damage[5].amount, on_castle ? 10 : 0);
    EXPECT_EQ(spell->countdown, on_castle ? 19 : 0);
    castle_take_hits(castle);
    EXPECT_EQ((castle->flags & kCastleGrowRequested) != 0, on_castle);
  }
}

}  // namespace flight
