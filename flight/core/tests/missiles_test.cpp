// Missiles: what each model is made with, straight flight and its end in the
// air, speed handed on by a fast caster, splashes, rebound, the lightning
// bolt, alert markers and target choice, the castle shot, accuracy counters,
// indexes that name nothing, and a fireball whose explosion hurts its target.
#include <array>
#include <vector>

#include "flight/core/animation_table.h"
#include "flight/core/geometry.h"
#include "flight/core/landscape.h"
#include "flight/core/missiles.h"
#include "flight/core/sound_requests.h"
#include "flight/core/spells.h"
#include "flight/core/tests/spells_fixture.h"
#include "flight/core/world_queries.h"
#include "tools/main/main_levels.h"

namespace flight {

namespace {

// A spell that does nothing while nobody casts it: it stands in for the
// impact thing (an effect or a castle) where a test looks at what the
// missile hands on.
constexpr int kStandInClass = kClassSpell;
// Tests find a missile's impact by searching for things of this class and model, so between rows
// they delete any such things they made.
constexpr int kStandInModel = kSpellReveal;

// Spell-world fixture for missiles: SetUp fixes animation widths so box sizes are known, play()
// parks the wizards, and missile() builds a missile directly so a test can drive it alone with
// run() or with whole turns with turn().
class Missiles : public SpellWorldTest {
 protected:
  void SetUp() override {
    SpellWorldTest::SetUp();
    use_search_rings();
    // Missile animations get a world width of 100, so a plain missile's half width comes to 50 and
    // a boxed one's to 100, as the creation test reads from the same table.
    for (uint16_t row : {DRAW_SCALED_FIRBALL, DRAW_SCALED_LIGHTNING, DRAW_SCALED_POCESSION, DRAW_SCALED_CRATER,
                         DRAW_SCALED_BLUE_BALL, DRAW_SCALED_SPELL_GEM})
      set_width(row, 100);
    // Wizards (players 1..7 fly their own animations) wider than a missile's step.
    for (uint16_t row : {uint16_t(DRAW_SCALED_FLYER1), uint16_t(273), uint16_t(274)}) set_width(row, 800);
  }

  // The players' wizards standing still with a million in health and mana.
  void play(int players = 1) {
    SpellWorldTest::play(players);
    for (int i = 0; i < players; ++i) {
      strong(i);
      // Speed and target speed are both zeroed so the wizard is not sped up again; the tests rely
      // on wizards staying where they were put.
      wizard(i)->speed = 0;
      control(i).target_speed = 0;
    }
  }

  // A missile of the model at p flying along heading and pitch for the owner.
  static Thing* missile(int model, Position p, int heading, int pitch, int16_t owner) {
    Thing* m = thing_create(p, kClassMissile, model);
    EXPECT_NE(m, nullptr);
    m->heading = uint16_t(heading);
    m->pitch = int16_t(pitch);
    m->owner = owner;
    m->spawn_class = kStandInClass;
    m->spawn_model = kStandInModel;
    return m;
  }

  // A spell of the model held by player 0's wizard, with no castle mana
  // needed.
  static Thing* give_free(int model) {
    Thing* s = give(model);
    // Clearing the castle mana needed lets the casting tests fire the spell just by setting its
    // countdown to the duration.
    s->castle_mana_needed() = 0;
    return s;
  }

  static Position centre(const Thing* t) {
    // A thing's body centre: its position lifted by box_low; straight missiles aimed at a wizard
    // end at this point.
    Position p = t->pos;
    p.z = int16_t(p.z + t->box_low);
    return p;
  }

  static void expect_at(const Thing* t, const Position& p) {
    // x and y are compared as unsigned 16-bit and z as signed, matching how the position fields
    // hold them.
    EXPECT_EQ(uint16_t(t->pos.x), uint16_t(p.x));
    EXPECT_EQ(uint16_t(t->pos.y), uint16_t(p.y));
    EXPECT_EQ(int16_t(t->pos.z), int16_t(p.z));
  }
};

// The row index is the model; models 0 to 13 start in the state of their own number, while from
// model 14 on the state is one more (model 14 in 15, model 19 in 20), 14 being the state of the
// lightning bolt's segments.
TEST_F(Missiles, EveryModelIsMadeWithItsStateSpeedLifetimeManaTurnsAndBox) {
  play();
  struct Row {
    int state, speed, lifetime, mana, turn, pitch_turn;
    uint16_t animation;
    bool boxed;
  } rows[20] = {
      {0, 384, 21, 50, 5, 22, DRAW_SCALED_FIRBALL, false},       {1, 384, 10, 50, 113, 113, DRAW_SCALED_POCESSION, true},
      {2, 384, 21, 50, 22, 22, DRAW_SCALED_CRATER, false},       {3, 384, 21, 50, 22, 22, DRAW_SCALED_SNAKE_BODY, false},
      {4, 384, 21, 50, 22, 22, DRAW_SCALED_VOLCANO, false},      {5, 384, 21, 50, 22, 22, DRAW_SCALED_CRATER, false},
      {6, 384, 21, 50, 22, 22, DRAW_SCALED_TELEPORT, false},     {7, 384, 21, 50, 22, 22, DRAW_SCALED_RUBBERBAND, false},
      {8, 384, 21, 50, 11, 22, DRAW_SCALED_STEALMANA, false},    {9, 384, 9, 50, 11, 22, DRAW_SCALED_LIGHTNING, false},
      {10, 384, 21, 50, 22, 22, DRAW_SCALED_BLUE_BALL, false},   {11, 384, 21, 50, 22, 22, DRAW_SCALED_BONES_SHOT, false},
      {12, 384, 5, 50, 22, 22, DRAW_SCALED_LIGHTNING, false},    {13, 384, 13, 0, 56, 22, DRAW_SCALED_ARROW, true},
      {15, 128, 32, 0, 56, 22, DRAW_SCALED_SMALL_ROCK, false},   {16, 128, 80, 0, 56, 22, DRAW_SCALED_WATERSHOT, false},
      {17, 384, 21, 50, 5, 22, DRAW_SCALED_FIRBALL, false},      {18, 384, 10, 50, 113, 113, DRAW_SCALED_POCESSION, true},
      {19, 384, 21, 50, 5, 22, DRAW_SCALED_FIRBALL, false},      {20, 384, 21, 50, 5, 22, DRAW_SCALED_FIRBALL, false},
  };
  Position p = at(0x2080, 0x3080, 400);
  for (int model = 0; model < 20; ++model) {
    SCOPED_TRACE(model);
    const Row& r = rows[model];
    Thing* m = thing_create(p, kClassMissile, model);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->state, r.state);
    EXPECT_EQ(m->speed, r.speed);
    EXPECT_EQ(m->max_speed, r.speed);
    // The lifetime is kept as health: max_health and health both start at it, and each turn of
    // flight uses one.
    EXPECT_EQ(m->max_health, r.lifetime);
    EXPECT_EQ(m->health, r.lifetime);
    EXPECT_EQ(m->mana, r.mana);
    EXPECT_EQ(m->params->max_turn, r.turn);
    EXPECT_EQ(m->params->max_pitch_turn, r.pitch_turn);
    EXPECT_EQ(m->animation, r.animation);
    int half = animation_table[r.animation].world_width / 2;
    // Boxed models get twice half the animation width: for the possession animation, set to 100 in
    // SetUp, that is 100 rather than 50.
    EXPECT_EQ(m->half_width, r.boxed ? 2 * half : half);
    EXPECT_EQ(m->hit_class, model == 1 ? kClassEffect : 255) << "model 1 only takes effects";
    EXPECT_EQ(m->flags & kThingDamageable, 0u);
    EXPECT_EQ(m->spawn_class, kClassEffect);
    EXPECT_EQ(m->spawn_model, 0);
    // Every missile is made at the same point, so the check shows creation links each new thing at
    // the head of its cell's list.
    EXPECT_EQ(cell_thing_map[cell_of(p)], thing_index(m)) << "linked into its cell";
  }
}

TEST_F(Missiles, AFireballWithNothingInReachFliesStraightForItsLifetimeAndThenExplodesInTheAir) {
  play();
  Position from = at(0x9000, 0x9000, 1000);
  // Heading 512 moves it along +x: after k turns x is 0x9000 + 500k, so its 21-turn lifetime takes
  // it 10,500 on and the 22nd turn moves it once more and ends it at 0x9000 + 11,000.
  Thing* m = missile(0, from, 512, 0, wizard()->owner);
  m->speed = 500;  // a fast caster's: the fireball keeps it
  for (int k = 1; k <= 21; ++k) {
    turn();
    ASSERT_FALSE(marked(m)) << k;
    EXPECT_EQ(uint16_t(m->pos.x), 0x9000 + 500 * k);
  }
  // Flag 0x02 records that the target search has run; with nothing in reach the target stays 0 and
  // heading and speed never change.
  EXPECT_NE(m->flags & 0x02, 0u) << "it looked for a target once";
  EXPECT_EQ(m->target, 0);
  EXPECT_EQ(m->heading, 512);
  EXPECT_EQ(m->speed, 500);
  EXPECT_TRUE(things_of(kStandInClass, kStandInModel).empty());
  turn();
  EXPECT_TRUE(marked(m));
  auto impacts = things_of(kStandInClass, kStandInModel);
  ASSERT_EQ(impacts.size(), 1u);
  expect_at(impacts[0], at(0x9000 + 500 * 22, 0x9000, 1000));
  EXPECT_EQ(impacts[0]->owner, wizard()->owner);
  EXPECT_EQ(impacts[0]->damage, spell_model_rows[kStandInModel].damage) << "keeps its own damage";
}

TEST_F(Missiles, AFastCastersMissileStartsAboveItsMaxSpeedAndSlowsByTwoATurn) {
  play();
  // Ground wave fires missile model 2; the wizard's speed of 80 is added to the model's 384,
  // giving 464.
  Thing* s = give_free(kSpellGroundWave);
  wizard()->heading = 512;
  wizard()->speed = 80;
  s->countdown = s->duration;
  thing_state_row(kClassSpell, s->state)->handler(s);
  auto shots = things_of(kClassMissile, 2);
  ASSERT_EQ(shots.size(), 1u);
  Thing* m = shots[0];
  EXPECT_EQ(m->speed, 384 + 80);
  m->pos.z = 3000;  // well above the ground for the whole test
  for (int k = 1; k <= 45; ++k) {
    run(m);
    // Two off per run: after k runs the speed is 464 - 2k until k = 40, where it reaches 384 and
    // stays; the last five runs check it stops there.
    EXPECT_EQ(m->speed, k < 40 ? 464 - 2 * k : 384) << k;
  }
}

TEST_F(Missiles, AMissileThatDivesIntoTheSeaSplashesExceptTheVolcanoShot) {
  play();
  struct Row {
    int model;
    int tile;
    bool impact;
  } rows[] = {{0, 0, false}, {2, 0, false}, {3, 0, false}, {7, 0, false}, {4, 0, true}, {0, 1, true}, {2, 1, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.model);
    SCOPED_TRACE(r.tile);
    Position p = at(0xA080, 0x2080, 100);
    terrain_type_map[cell_of(p)] = uint8_t(r.tile);
    Thing* m = missile(r.model, p, 0, 512, wizard()->owner);  // straight down
    // The searched flag is set beforehand, so the missile skips the target search and dives
    // straight down.
    m->flags |= 0x02;
    run(m);
    EXPECT_TRUE(marked(m));
    auto impacts = things_of(kStandInClass, kStandInModel);
    EXPECT_EQ(impacts.size(), r.impact ? 1u : 0u);
    // This row's impacts and splash effects are deleted so the next row's counts start from none.
    for (Thing* t : impacts) mark_thing_for_deletion(t);
    for (Thing* t : things_of(kClassEffect, 5)) {
      EXPECT_EQ(t->owner, wizard()->owner) << "the splash is the caster's";
      mark_thing_for_deletion(t);
    }
  }
}

TEST_F(Missiles, AReboundProtectedWizardSendsTheMissileBackForAQuarterOfItsMana) {
  struct Row {
    int model;
    int impact_model;
    int32_t mana;
    bool back, hit;
  } rows[] = {
      {0, 0, 1000, true, false},   // every fireball may come back
      {0, 0, 9, false, false},     // too little mana: neither sent back nor hit
      {2, 17, 1000, true, false},  // other models only with impacts 1 and 17
      {2, 0, 1000, false, true},
      {2, 17, 9, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.model);
    SCOPED_TRACE(r.impact_model);
    SCOPED_TRACE(r.mana);
    play(2);
    Thing* w0 = wizard(0);
    Thing* w1 = wizard(1);
    // Flag 0x8000 is the rebound protection; a rebound costs the wizard a quarter of the missile's
    // mana, 40 / 4 = 10, so a mana of 9 is too little.
    w1->flags |= 0x8000;
    w1->mana = r.mana;
    Position p = w1->pos;
    p.x = uint16_t(p.x - 400);
    // Level with w1's centre and 400 to its -x side, so flying along +x the missile meets it.
    p.z = int16_t(centre(w1).z);
    Thing* m = missile(r.model, p, 512, 0, w0->owner);
    m->spawn_class = kClassEffect;
    m->spawn_model = uint8_t(r.impact_model);
    m->mana = 40;
    // Health 3 shows the reset: a sent-back missile gets its full lifetime again.
    m->health = 3;
    m->target = thing_index(w1);
    heard().clear();
    run(m);
    if (r.back) {
      EXPECT_EQ(w1->mana, r.mana - 10);
      EXPECT_EQ(m->owner, w1->owner);
      EXPECT_EQ(m->target, thing_index(w0)) << "back at its caster";
      EXPECT_EQ(m->health, m->max_health);
      // Sent back means turned round by half a circle (1024), within 45 for the fireball and 22
      // for other models.
      EXPECT_LE(angle_difference(m->heading, 512 + 1024), r.model == 0 ? 45 : 22);
      Position raised = w1->pos;
      raised.z = int16_t(raised.z + w1->half_height);
      expect_at(m, raised);
      EXPECT_EQ(times_heard(28), 1);
      EXPECT_FALSE(marked(m));
      // On its way home it meets its caster.
      for (int k = 0; k < 20 && !marked(m); ++k) run(m);
      EXPECT_LT(distance_2d(m->pos, w0->pos), 600u);
    } else {
      EXPECT_EQ(w1->mana, r.mana);
      EXPECT_EQ(m->owner, w0->owner);
      EXPECT_EQ(times_heard(28), 0);
      // A model refused a rebound hits w1 at its centre; a fireball refused for lack of mana is
      // not stopped and goes on along +x.
      if (r.hit) {
        expect_at(m, centre(w1));
      } else {
        EXPECT_GT(int(uint16_t(m->pos.x)), int(uint16_t(p.x))) << "flies on";
      }
    }
  }
}

TEST_F(Missiles, TheLightningBoltReachesItsTargetInTheTurnItIsCastAndReboundQuartersItsDamage) {
  // Run once plainly and once with w1 rebound-protected and holding 1000 mana.
  for (bool rebound : {false, true}) {
    SCOPED_TRACE(rebound);
    play(2);
    Thing* w0 = wizard(0);
    Thing* w1 = wizard(1);
    Position near = w0->pos;
    // w1 is placed 2048 along +x, where w0 faces with heading 512 and pitch 0.
    near.x = uint16_t(near.x + 2048);
    move_thing(w1, near);
    if (rebound) {
      w1->flags |= 0x8000;
      w1->mana = 1000;
    }
    w0->heading = 512;
    w0->pitch = 0;
    Thing* s = give_free(kSpellLightning);
    s->countdown = s->duration;
    turn();  // the spell fires the bolt, which crosses its whole path at once
    auto bolts = things_of(kClassMissile, 9);
    Thing* m = nullptr;
    // things_of also returns the bolt's segments, so the head is picked out of all slots by its
    // state 9.
    for (int i = 1; i < kThingSlots; ++i) {
      Thing* t = thing_at(i);
      if (t->thing_class == kClassMissile && t->model == 9 && t->state == 9) m = t;
    }
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(marked(m));
    EXPECT_EQ(m->target, thing_index(w1));
    expect_at(m, w1->pos);
    int segments = 0;
    for (Thing* b : bolts) {
      if (b->state != 14) continue;
      ++segments;
      EXPECT_EQ(b->owner, w0->owner);
      EXPECT_EQ(b->animation, DRAW_SCALED_LIGHTNING);
    }
    EXPECT_GT(segments, 8);
    // Segments come eight per step plus one for the last point: 9, 17, 25 and so on.
    EXPECT_EQ((segments - 1) % 8, 0) << "eight a step and the last point";
    // Two turns later no model-9 thing is left.
    turn();
    turn();
    EXPECT_TRUE(things_of(kClassMissile, 9).empty()) << "each segment is seen for one turn";

    // What the bolt hands to its impact.
    Position from = w0->pos;
    from.z = int16_t(centre(w1).z);
    // A bolt made by hand, level with w1's centre, to see what it hands on: with rebound its
    // damage of 500 is quartered to 125.
    Thing* b = missile(9, from, 512, 0, w0->owner);
    b->damage = 500;
    b->mana = 500;
    run(b);
    auto impacts = things_of(kStandInClass, kStandInModel);
    ASSERT_EQ(impacts.size(), 1u);
    EXPECT_EQ(impacts[0]->target, thing_index(w1));
    EXPECT_EQ(impacts[0]->damage, rebound ? 125 : 500);
    EXPECT_EQ(impacts[0]->owner, w0->owner);
    EXPECT_LT(distance_2d(impacts[0]->pos, w1->pos), 400u);
    if (rebound) {
      // The computer wizard regenerates meanwhile; the bolt itself takes nothing.
      EXPECT_GE(w1->mana, 1000) << "the bolt costs no mana";
    }
  }
}

TEST_F(Missiles, AlertMarkersRunDownAndAreRenewedOnlyWithinReachOfTheLocalWizard) {
  play();
  Thing* w = wizard();
  struct Row {
    int distance;
    bool renewed;
  } rows[] = {{4000, true}, {6100, true}, {6200, false}, {9000, false}};
  // Within 6100 of the local wizard a marker that runs out is renewed; from 6200 on it stays at 0.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.distance);
    Position p = w->pos;
    p.x = uint16_t(p.x + r.distance);
    Thing* c = make(kClassCreature, 3, 0, p);
    c->alert_byte = 3;
    c->owner = 900;
    Thing* tail = make(kClassInert13, 0, 0, p);
    c->next_segment = thing_index(tail);
    rebuild_class_lists();
    // Three updates run the marker down from 3 to 0, the tail following each step through
    // next_segment.
    for (int k = 2; k >= 0; --k) {
      update_alert_bytes();
      EXPECT_EQ(c->alert_byte, k);
      EXPECT_EQ(tail->alert_byte, k) << "the chain follows";
    }
    update_alert_bytes();
    // The fourth update renews it: 16 on the creature and 18 on its tail, with the countdown set
    // to about the distance.
    EXPECT_EQ(c->alert_byte, r.renewed ? 16 : 0);
    EXPECT_EQ(tail->alert_byte, r.renewed ? 18 : 0);
    if (r.renewed) {
      EXPECT_NEAR(c->countdown, r.distance, 2);
    }
    for (int k = 0; k < 20 && !r.renewed; ++k) update_alert_bytes();
    EXPECT_EQ(c->alert_byte, r.renewed ? 16 : 0) << "stays run down far away";

    // A missile chooses a creature only while its marker runs.
    Position from = w->pos;
    from.x = uint16_t(p.x - 2000);
    from.z = int16_t(centre(c).z);
    // With alert 0 and then 5, choose_missile_target returns 1 and takes the creature only in the
    // second case.
    for (uint8_t alert : {uint8_t(0), uint8_t(5)}) {
      c->alert_byte = alert;
      Thing* m = missile(0, from, 512, 0, w->owner);
      EXPECT_EQ(choose_missile_target(m), alert ? 1 : 0);
      EXPECT_EQ(m->target, alert ? thing_index(c) : 0);
      mark_thing_for_deletion(m);
    }
    // A dead creature is marked for the next life.
    c->health = -1;
    game_state->creature_lists[3] = c;
    c->next = null_thing();
    update_alert_bytes();
    // A dead creature at the head of its creature list gets alert 250 and countdown2 cleared.
    EXPECT_EQ(c->alert_byte, 250);
    EXPECT_EQ(c->countdown2, 0);
    mark_thing_for_deletion(c);
    mark_thing_for_deletion(tail);
    // The tick deletes the marked things before the next row makes new ones.
    world_tick();
  }
}

TEST_F(Missiles, ACastleShotOverBadGroundVanishesAndFreesTheSpellAndOneReachingItInFlightBuildsAStepBefore) {
  play();
  Thing* w = wizard();
  w->heading = 512;
  w->pitch = 0;
  Thing* s = give_free(kSpellCastle);
  // Cells from column 0x58 on may hold no castle: the site test looks at the
  // eight columns before a point.
  auto lock_from = [](int column) {
    // Locks every cell of all 256 rows from the given column to the map's right edge.
    for (int y = 0; y < 256; ++y)
      for (int x = column; x < 256; ++x) cell_flag_map[y * 256 + x] |= kFlagLocked;
  };
  int wizard_column = uint16_t(w->pos.x) >> 8;
  // Locked from four columns behind the wizard, every site ahead fails the eight-column test, so
  // the shot is dropped at once.
  lock_from(wizard_column - 4);
  s->countdown = s->duration;
  turn();
  auto shots = things_of(kClassMissile, 10);
  EXPECT_TRUE(shots.empty()) << "gone at once";
  EXPECT_EQ(s->countdown, 0) << "the castle spell is free again";

  // Every flag byte is rewritten to 1, then locking starts 16 columns ahead, leaving the shot room
  // to fly before it reaches bad ground.
  std::memset(cell_flag_map, 1, sizeof cell_flag_map);
  lock_from(wizard_column + 16);
  s->countdown = s->duration;
  turn();
  shots = things_of(kClassMissile, 10);
  ASSERT_EQ(shots.size(), 1u);
  Thing* m = shots[0];
  // One turn in, the countdown is duration - 1: the spell stays busy until its shot ends.
  EXPECT_EQ(s->countdown, s->duration - 1) << "busy while the shot flies";
  m->spawn_class = kStandInClass;
  m->spawn_model = kStandInModel;
  for (int k = 0; k < 30 && !marked(m); ++k) turn();
  EXPECT_TRUE(marked(m));
  auto built = things_of(kStandInClass, kStandInModel);
  ASSERT_EQ(built.size(), 1u);
  // The impact stands where a castle may still go, one step short of the locked columns.
  EXPECT_EQ(castle_site_free(built[0]->pos), 1) << "one step before the bad ground";
  EXPECT_EQ(built[0]->owner, w->owner);
  EXPECT_EQ(built[0]->heading, 0) << "a castle takes only the owner from the shot";
  EXPECT_EQ(built[0]->pitch, 0);
}

// A shot at the caster's own castle whose impact finds no free thing ends
// with the spell free: it never flies on beside a second shot.
TEST_F(Missiles, ACastleShotWhoseImpactCannotBeMadeEndsAndFreesTheSpell) {
  play();
  Thing* w = wizard();
  w->heading = 512;
  w->pitch = 0;
  Position home = w->pos;
  home.x = uint16_t(home.x + 3000);
  home.z = int16_t(ground_height_at(home));
  // A castle of the wizard's own, 3000 ahead on the ground and registered in control(0), so the
  // shot takes it as its target.
  Thing* castle = make(kClassWizard, kCastleModel, 4, home);
  castle->owner = w->owner;
  castle->half_width = castle->half_depth = castle->half_height = 512;
  thing_full_health(castle);
  control(0).castle = thing_index(castle);
  Thing* s = give_free(kSpellCastle);
  s->countdown = s->duration;
  turn();
  auto shots = things_of(kClassMissile, 10);
  ASSERT_EQ(shots.size(), 1u);
  Thing* m = shots[0];
  EXPECT_EQ(m->target, thing_index(castle));
  while (Thing* t = thing_alloc()) t->thing_class = kClassInert13;
  for (int k = 0; k < 30 && !marked(m); ++k) turn();
  EXPECT_TRUE(marked(m));
  EXPECT_EQ(s->countdown, 0) << "the castle spell is free again";
  EXPECT_TRUE(things_of(kClassEffect, m->spawn_model).empty());
}

TEST_F(Missiles, AFireballReachesItsTargetAndWaitsThereUntilItsExplosionCanBeMade) {
  play(2);
  Thing* w0 = wizard(0);
  Thing* w1 = wizard(1);
  Position from = w1->pos;
  // From 3000 on the -x side of w1 and 300 to the side, so the fireball has to turn toward its
  // target.
  from.x = uint16_t(from.x - 3000);
  from.y = uint16_t(from.y + 300);
  Thing* m = missile(0, from, 512, 0, w0->owner);
  m->spawn_class = kClassEffect;
  m->spawn_model = 0;
  // No thing is free for the explosion.
  while (Thing* t = thing_alloc()) t->thing_class = kClassInert13;
  int32_t fired = control(0).shots_fired;
  int k = 0;
  // Up to 20 turns until it sits exactly at w1's centre.
  while (k < 20 && distance_3d(m->pos, centre(w1)) != 0) {
    turn();
    ++k;
  }
  EXPECT_EQ(m->target, thing_index(w1)) << "chosen on its first turn";
  expect_at(m, centre(w1));
  // Three more turns: it stays unmarked and in place while no slot frees.
  for (int j = 0; j < 3; ++j) {
    turn();
    EXPECT_FALSE(marked(m));
    expect_at(m, centre(w1));
  }
  EXPECT_EQ(control(0).shots_fired, fired) << "counted when it explodes";
}

TEST_F(Missiles, TheAccuracyCountersCountTheShotsOfHumanWizardsAndTheirHits) {
  play(2);
  Thing* w0 = wizard(0);
  Thing* w1 = wizard(1);
  Thing* computer = make(kClassWizard, kComputerWizardModel, 1, w0->pos);
  Thing* other = make(kClassCreature, 3, 0, w0->pos);
  other->owner = 700;
  struct Row {
    int model;
    int16_t owner;
    Thing* hit;
    Thing* target;
    int fired, hits;
  } rows[] = {
      {0, w0->owner, w1, w1, 1, 1},   {0, w0->owner, other, w1, 1, 0}, {0, w0->owner, nullptr, w1, 1, 0},
      {9, w0->owner, w1, w1, 1, 1},   {19, w0->owner, w1, w1, 1, 1},  {2, w0->owner, w1, w1, 0, 0},
      {12, w0->owner, w1, w1, 0, 0},  {0, int16_t(thing_index(computer)), w1, w1, 0, 0},
      {0, 1500, w1, w1, 0, 0},        {0, -4, w1, w1, 0, 0},
  };
  // Only the human wizard's own missiles of models 0, 9 and 19 count; a hit on anything but the
  // target counts as fired, not hit, and models 2 and 12, a computer wizard's index as owner, or
  // owners past the slots count nothing.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.model);
    SCOPED_TRACE(r.owner);
    // The counters are reset each row, so each row's numbers are its own.
    control(0).shots_fired = control(0).shots_hit = 0;
    Thing* m = missile(r.model, w0->pos, 0, 0, r.owner);
    count_missile_shot(m, r.hit, r.target);
    EXPECT_EQ(control(0).shots_fired, r.fired);
    EXPECT_EQ(control(0).shots_hit, r.hits);
    mark_thing_for_deletion(m);
  }
}

TEST_F(Missiles, IndexesThatNameNothingAreNeverFollowed) {
  play();
  Thing* w = wizard();
  constexpr int kFreeSlot = 998;
  ASSERT_EQ(thing_at(kFreeSlot)->thing_class, kClassFree);
  // Targets past the slots (1000, 65535) and a free slot are dropped; models 9 and 10 may turn,
  // the rest keep heading 512.
  for (int32_t target : {1000, 65535, kFreeSlot}) {
    for (int model : {0, 2, 9, 10, 17}) {
      SCOPED_TRACE(target);
      SCOPED_TRACE(model);
      Position p = at(0xC000, 0xC000, 2000);
      Thing* m = missile(model, p, 512, 0, w->owner);
      m->target = uint16_t(target);
      m->flags |= 0x02;
      run(m);
      EXPECT_EQ(m->target, 0) << "forgotten";
      if (model != 9 && model != 10) {
        EXPECT_EQ(m->heading, 512) << "straight on";
      }
      mark_thing_for_deletion(m);
    }
  }
  // Owners past the slots: no sight of their own, no counters.
  for (int16_t owner : {int16_t(-1), int16_t(0), int16_t(1200)}) {
    // Owners -1, 0 and 1200: the target search yields 0, and a run must still complete.
    Thing* m = missile(0, at(0xC000, 0xC000, 2000), 512, 0, owner);
    EXPECT_EQ(choose_missile_target(m), 0);
    run(m);
    mark_thing_for_deletion(m);
  }
  // Marker chains that leave the slots or loop end there.
  Thing* c = make(kClassCreature, 3, 0, w->pos);
  Thing* a = make(kClassInert13, 0, 0, w->pos);
  c->next_segment = thing_index(a);
  // a's next_segment points back at itself and d's past the slots; each still gets one step of the
  // countdown, 3 to 2, and the walk stops there.
  a->next_segment = thing_index(a);
  Thing* d = make(kClassCreature, 4, 0, w->pos);
  d->next_segment = 4000;
  rebuild_class_lists();
  c->alert_byte = d->alert_byte = 3;
  update_alert_bytes();
  EXPECT_EQ(a->alert_byte, 2);
  EXPECT_EQ(d->alert_byte, 2);
  world_tick();
}

TEST_F(Missiles, AFireballCastAtAWizardExplodesThereAndItsHealthFalls) {
  play(2);
  Thing* w0 = wizard(0);
  Thing* w1 = wizard(1);
  Position ahead = w0->pos;
  move_by_angles(&ahead, w0->heading, 0, 3000);
  move_thing(w1, ahead);
  w1->state = 0;                  // flown by its player, who takes hits
  control(1).protect_turns = 0;  // past the protection after a respawn
  int32_t health = w1->health;
  // Cast straight at w1, 3000 ahead along w0's heading; up to 60 turns are given for its health to
  // fall.
  cast(give_free(kSpellFireball));
  ASSERT_EQ(things_of(kClassMissile, 0).size(), 1u);
  bool exploded = false;
  for (int k = 0; k < 60 && w1->health == health; ++k) {
    turn();
    // Records whether an explosion effect (effect class, model 0) appeared in any of those turns.
    exploded |= !things_of(kClassEffect, 0).empty();
  }
  EXPECT_TRUE(exploded);
  EXPECT_LT(w1->health, health);
  EXPECT_GE(w0->health, health) << "the caster is not hurt";
}

// The score of a target: (d cos dh)^2 + (4 d sin dh)^2 + (d cos dp)^2 +
// (4 d sin dp)^2, each term from the 16.16 sine table; a sideways offset
// counts four times. Outside the cones or beyond 5120 there is none; the
// flat form leaves the target at its feet.
TEST_F(Missiles, TargetsScoreByDistanceWithTheSidewaysOffsetFourTimes) {
  play();
  const Position at_m = at(0x4000, 0x4000, 1000);
  Thing* m = missile(0, at_m, 512, 0, 5);
  // One term is ((d * times * sin) >> 16) squared; the cosine terms are the sine of the angle plus
  // a quarter turn of 512.
  auto term = [](int64_t d, int times, int angle) {
    int64_t v = (d * times * sin_of(angle)) >> 16;
    return uint32_t(v * v);
  };
  auto expected = [&](const Position& c) {
    int dh = angle_difference(m->heading, heading_to(m->pos, c));
    int dp = angle_difference(uint16_t(m->pitch), pitch_to(m->pos, c));
    int64_t d = distance_2d(m->pos, c);
    return term(d, 1, dh + 512) + term(d, 4, dh) + term(d, 1, dp + 512) + term(d, 4, dp);
  };
  struct Case {
    const char* what;
    int dx, dy, dz;
    bool scored;
  } cases[] = {
      {"dead ahead", 1000, 0, 0, true},
      {"ahead and to the side", 1000, 300, 0, true},
      {"ahead and above", 1000, 0, 300, true},
      {"at the edge of the reach", 5120, 0, 0, true},
      {"beyond the reach", 5121, 0, 0, false},
      {"outside the heading cone", 1000, 1200, 0, false},
      {"outside the pitch cone", 500, 0, 900, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Thing* t = make(kClassCreature, 1, 0, at(at_m.x + c.dx, at_m.y + c.dy, at_m.z + c.dz));
    Position p = t->pos;
    // An unscored target gets 0xFFFFFFFF, the largest value, so it loses to any scored one, as the
    // lower score wins.
    EXPECT_EQ(target_score(m, t, 113, 113), c.scored ? expected(p) : 0xFFFFFFFFu);
    delete_thing(t);
  }
  // Dead ahead it is twice the square of the distance; 300 to the side
  // weighs as 1200 ahead would.
  Thing* ahead = make(kClassCreature, 1, 0, at(at_m.x + 1000, at_m.y, at_m.z));
  EXPECT_EQ(target_score(m, ahead, 113, 113), 2000000u);
  // The body centre: lifted by box_low for the plain form only.
  ahead->box_low = 300;
  Position lifted = ahead->pos;
  lifted.z = int16_t(lifted.z + 300);
  EXPECT_EQ(target_score(m, ahead, 113, 113), expected(lifted));
  EXPECT_EQ(target_score_flat(m, ahead, 113, 113), 2000000u);
  // Of two targets the lower score wins: 2000 ahead beats 1000 ahead and 400
  // to the side.
  Thing* side = make(kClassCreature, 1, 0, at(at_m.x + 1000, at_m.y + 400, at_m.z));
  Thing* far = make(kClassCreature, 1, 0, at(at_m.x + 1900, at_m.y, at_m.z));
  EXPECT_LT(target_score(m, far, 113, 113), target_score(m, side, 113, 113));
}

}  // namespace

}  // namespace flight
