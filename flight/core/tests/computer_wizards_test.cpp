// Computer wizards on hand-placed worlds: decision turns by skill, protection
// inside the own castle, quick shots and pauses, grudges rising and falling,
// lost spells coming back, the castle-site search, weapon choice and the
// readiness of each spell group.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "flight/core/castles.h"
#include "flight/core/computer_wizards.h"
#include "flight/core/geometry.h"
#include "flight/core/tests/spells_fixture.h"
#include "flight/core/world_hash.h"
#include "flight/core/world_queries.h"
#include "platform/machine/fnv_hash.h"

namespace flight {

namespace {

// Fixture whose helpers treat player 1's wizard as the computer's and player 0's as the human
// rival; most tests call play() at the top of each case so every case is laid out anew before it
// changes anything.
class ComputerWizards : public SpellWorldTest {
 protected:
  // Player 0 human, player 1 the computer's; both standing still.
  void play(int players = 2) {
    SpellWorldTest::play(players);
    for (int i = 0; i < players; ++i) {
      // Speeds are zeroed so neither wizard drifts between the calls a test makes, and positions
      // stay where the test put them.
      wizard(i)->speed = 0;
      control(i).target_speed = 0;
      // Cleared so the protection test can expect exactly 0 or 1 after a single upkeep.
      control(i).protect_turns = 0;
    }
    Thing* w = ai();
    // A million mana keeps cost from blocking any spell unless a test lowers mana or mana_total on
    // purpose.
    w->mana_total = 1000000;
    w->mana = 1000000;
    // Heading and target heading agree at 512, so facing checks pass; the facing-away case moves
    // only target_heading, to 512 + 500.
    w->heading = 512;
    w->target_heading = 512;
  }

  static Thing* ai() { return wizard(1); }
  static WizardControl& ai_control() { return control(1); }

  // A spell of the model held by the computer wizard, in the first free slot.
  static Thing* give_ai(int model) {
    // Slots holding a value above 0 are taken; the loop assumes a free slot exists and reads past
    // the array otherwise.
    int slot = 0;
    while (ai_control().owned_spells[slot] > 0) ++slot;
    Thing* s = thing_create(ai()->pos, kClassSpell, model);
    EXPECT_NE(s, nullptr);
    s->flags |= kThingNotDrawn;
    // The spell records the wizard as its carrier, and the wizard's slot records the spell, so
    // each side can find the other.
    s->spell_carrier() = thing_index(ai());
    ai_control().owned_spells[slot] = thing_index(s);
    // Without this rebuild the new spell is not seen as ready: the lost-spell test checks that it
    // reads 0 before the rebuild and nonzero after.
    rebuild_spell_index(ai());
    return s;
  }

  // A standing castle of player i at p.
  static Thing* castle_of_player(int i, Position p, int level = 0) { return castle_at_level(level, 0, i, p); }
};

TEST_F(ComputerWizards, DecisionTurnsComeEveryTurnAtTopSkillAndEverySixtyFourthAtNone) {
  play();
  struct Case {
    uint16_t skill;
    int period;
  };
  // Skill 255 decides every turn, 0 every 64th, 128 every 32nd; 1000 lies above 255 and still
  // decides every turn, so values past the top act as the top.
  for (Case c : {Case{255, 1}, Case{0, 64}, Case{128, 32}, Case{1000, 1}}) {
    SCOPED_TRACE(c.skill);
    ai_control().ai_skill = c.skill;
    // A missile bearing down makes the wizard strafe, but only a deciding
    // turn notices it.
    Thing* m = make(kClassMissile, 5, 0, ai()->pos);
    // The missile is aimed at the wizard and sits on it, which is the threat that sets
    // strafe_speed to 80 on a deciding turn.
    m->target = thing_index(ai());
    rebuild_class_lists();
    std::vector<int> noticed;
    for (int turn = 0; turn < 128; ++turn) {
      // Phases 0 to 127 cover every remainder of each period, so the deciding turns show up as an
      // exact arithmetic series.
      ai()->tick_phase = uint8_t(turn);
      wizard_upkeep(ai());
      if (ai_control().strafe_speed == 80) noticed.push_back(turn);
      // The missile is put back on the wizard each turn so the threat stays present on every turn
      // checked.
      move_thing(m, ai()->pos);
    }
    // For skill 128 the period is 32, so 128 / 32 = 4 turns notice it: 0, 32, 64 and 96.
    ASSERT_EQ(int(noticed.size()), 128 / c.period);
    for (size_t k = 0; k < noticed.size(); ++k) EXPECT_EQ(noticed[k], int(k) * c.period);
    delete_thing(m);
  }
}

TEST_F(ComputerWizards, AHitInsideTheOwnCastleDoesNoHarm) {
  for (bool inside : {true, false}) {
    SCOPED_TRACE(inside);
    play();
    Position p = ai()->pos;
    // 0x3000 to the side puts the castle's position away from the wizard, so the wizard stands
    // outside it.
    if (!inside) p.x = uint16_t(p.x + 0x3000);
    castle_of_player(1, p, 2);
    rebuild_class_lists();
    // 500 points of damage credited to player 0's owner, waiting to be applied by the next upkeep.
    ai()->pending_damage[0] = PendingDamage{500, int16_t(wizard(0)->owner)};
    int32_t before = ai()->health;
    // With regeneration off, the change in health is the damage alone.
    ai_control().health_regen = 0;
    wizard_upkeep(ai());
    // Inside the own castle the hit costs nothing and sets one turn of protection; outside, all
    // 500 come off and no protection is set; in both cases the pending damage is cleared.
    EXPECT_EQ(ai()->health, before - (inside ? 0 : 500));
    EXPECT_EQ(ai()->pending_damage[0].owner, 0);
    EXPECT_EQ(ai_control().protect_turns, inside ? 1 : 0);
  }
}

TEST_F(ComputerWizards, EightQuickShotsAreFollowedByAPauseThatShrinksWithSkill) {
  struct Case {
    uint16_t skill;
    int gap;  // turns from the eighth shot to the ninth
  };
  // The pause after the eighth shot shrinks with skill: 32 turns at skill 0, 16 at 128 and 2 at
  // 255, where it equals the ordinary recharge.
  for (Case c : {Case{0, 32}, Case{128, 16}, Case{255, 2}}) {
    SCOPED_TRACE(c.skill);
    play();
    ai_control().ai_skill = c.skill;
    Thing* s = give_ai(kSpellFireball);
    std::vector<int> shots;
    for (int turn = 0; turn < 80; ++turn) {
      ai()->tick_phase = 1;  // no deciding turn: nothing else is cast
      wizard_upkeep(ai());
      // Clearing the spell's countdown each turn leaves only the recharge and the pause to space
      // the shots.
      s->countdown = 0;
      if (ai_cast(ai(), kSpellFireball)) shots.push_back(turn);
    }
    ASSERT_GE(shots.size(), 9u);
    // Shots one to eight come two turns apart; the gap that follows is what each case measures.
    for (int k = 1; k < 8; ++k) EXPECT_EQ(shots[k] - shots[k - 1], 2) << "the recharge of two turns";
    EXPECT_EQ(shots[8] - shots[7], c.gap);
  }
}

TEST_F(ComputerWizards, GrudgesFallToTheirRestOnceTheWarEndsAndLowOnesGrow) {
  struct Case {
    uint16_t aggression;
  };
  for (Case c : {Case{0}, Case{100}, Case{255}}) {
    SCOPED_TRACE(c.aggression);
    play();
    WizardControl& k = ai_control();
    k.ai_aggression = c.aggression;
    // Grudge toward player 0 at its ceiling with war declared; grudge toward player 2 starts at
    // zero.
    k.ai_grudge[0] = AiGrudge{65535, 1, {}};
    k.ai_grudge[2] = AiGrudge{0, 0, {}};
    for (int turn = 0; turn < 10; ++turn) wizard_upkeep(ai());
    // While the war flag stands, ten upkeeps leave the high grudge untouched.
    EXPECT_EQ(k.ai_grudge[0].grudge, 65535) << "held while at war";
    k.ai_grudge[0].war = 0;
    // The ten upkeeps above already raised the low grudge by aggression + 1 each, so with
    // aggression 100 it starts this loop at 1010.
    int32_t expect_high = 65535, expect_low = 10 * (c.aggression + 1);
    for (int turn = 0; turn < 400; ++turn) {
      wizard_upkeep(ai());
      // Once peace is made a high grudge falls by 256 - aggression a turn down to kGrudgeRest: 256
      // a turn at aggression 0, only 1 at 255.
      expect_high = std::max<int32_t>(expect_high - (256 - c.aggression), kGrudgeRest);
      // A low grudge rises by aggression + 1 a turn up to kGrudgeRest, so the two rates mirror
      // each other: 1 at aggression 0, 256 at 255.
      expect_low = std::min<int32_t>(expect_low + c.aggression + 1, kGrudgeRest);
      ASSERT_EQ(k.ai_grudge[0].grudge, expect_high) << turn;
      ASSERT_EQ(k.ai_grudge[2].grudge, expect_low) << turn;
    }
    // At 256 a turn, 410 upkeeps raise the low grudge by 104960, more than the whole grudge range,
    // so it must reach rest.
    if (c.aggression == 255) {
      EXPECT_EQ(k.ai_grudge[2].grudge, kGrudgeRest);
    }
    // Below aggression 100 the high grudge drops at least 157 a turn, 62800 over the loop, which
    // brings it to rest here.
    if (c.aggression < 100) {
      EXPECT_EQ(k.ai_grudge[0].grudge, kGrudgeRest);
    }
  }
}

TEST_F(ComputerWizards, LostSpellsComeBackOnlyWhileHumanWizardsPlayAndFasterWithMore) {
  struct Case {
    int humans;
    int turns;  // until the spell is back; 0 never
  };
  // The respawn counter of 12 runs out after 12 calls with one human wizard and after 6 with two,
  // so each human present counts off one per call; with none it never moves.
  for (Case c : {Case{0, 0}, Case{1, 12}, Case{2, 6}}) {
    SCOPED_TRACE(c.humans);
    play();
    // This flag keeps player 0's wizard out of the wizard list, so no human wizard is counted.
    if (c.humans == 0) wizard(0)->flags |= kThingNotInWizardList;
    if (c.humans == 2) {
      // A second human wizard, alive with 1 health and joined to control slot 2, doubles the
      // count.
      Thing* h = make(kClassWizard, kHumanWizardModel, 0, at(0x2000, 0x2000));
      h->health = 1;
      h->control = &control(2);
    }
    rebuild_class_lists();
    ai_control().spell_respawn[kSpellShield] = 12;
    int back = 0;
    // Stops at the first call that puts a spell back, or after 100 calls.
    for (int turn = 1; turn <= 100 && !back; ++turn) {
      ai_respawn_spells(ai());
      // Slot 0 is the first empty slot because the computer's wizard holds no spells in this test.
      if (ai_control().owned_spells[0] != 0) back = turn;
    }
    EXPECT_EQ(back, c.turns);
    if (back) {
      Thing* s = thing_at(ai_control().owned_spells[0]);  // the first empty slot
      EXPECT_EQ(s->thing_class, kClassSpell);
      EXPECT_EQ(s->model, kSpellShield);
      EXPECT_EQ(s->spell_carrier(), thing_index(ai()));
      EXPECT_TRUE(s->flags & kThingNotDrawn);
      // The returned spell is held and carried but stays unusable until the spell index is
      // rebuilt, as give_ai does for its own spells.
      EXPECT_EQ(ai_spell_ready(ai(), kSpellShield), 0) << "not cast before the next turn's index";
      rebuild_spell_index(ai());
      EXPECT_NE(ai_spell_ready(ai(), kSpellShield), 0);
    }
  }
}

TEST_F(ComputerWizards, TheCastleSiteSearchWrapsAroundTheMapEdge) {
  struct Case {
    uint16_t x;                 // the wizard's; y is in the first square row
    std::vector<int> blocked;   // squares of the first row with a rival castle
    uint16_t site_x;
  };
  // Rival castles are placed at sq * 0x4000 + 3968 on both axes, one in each listed square of the
  // first row; the found site lies on a square's corner, with y 0 until all four squares are taken
  // and 0x4000 after.
  const Case cases[] = {
      {0x5000, {}, 0x4000},                   // the own square's corner
      {0x5000, {1}, 0x8000},                  // the next square
      {0x5000, {1, 2, 3}, 0x0000},            // round the edge to the first
      {0xA000, {3}, 0x0000},                  // the last square tries the first next
      {0xA000, {3, 0, 1, 2}, 0xC000},         // the whole row taken: the next row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.x << " blocked " << c.blocked.size());
    play();
    // Only x changes between cases; y 0x1000 keeps the wizard in the first square row.
    move_thing(ai(), at(c.x, 0x1000, ai()->pos.z));
    Thing* s = give_ai(kSpellCastle);
    // A cost of 1000 is far below the fixture's million mana, so price does not stop the search.
    s->mana_total = 1000;
    for (int sq : c.blocked) {
      Thing* k = thing_create(at(sq * 0x4000 + 3968, 3968), kClassWizard, kCastleModel);
      ASSERT_NE(k, nullptr);
      // Owned by player 0, these castles are rivals that block their squares.
      k->owner = wizard(0)->owner;
    }
    rebuild_class_lists();
    ASSERT_EQ(ai_castle_site_found(ai()), 1);
    EXPECT_EQ(uint16_t(ai()->ai_destination().x), c.site_x);
    // With the whole row taken the search moves to the second row, at y 0x4000.
    EXPECT_EQ(uint16_t(ai()->ai_destination().y), c.blocked.size() == 4 ? 0x4000 : 0);
  }
}

TEST_F(ComputerWizards, NoCastleSiteIsSoughtWithACastleWithoutTheSpellOrItsCost) {
  play();
  EXPECT_EQ(ai_castle_site_found(ai()), 0) << "no castle spell";
  Thing* s = give_ai(kSpellCastle);
  // The cost is compared with mana_total: one above the total refuses the search even though mana
  // is plentiful.
  s->mana_total = ai()->mana_total + 1;
  EXPECT_EQ(ai_castle_site_found(ai()), 0) << "too dear";
  s->mana_total = 1000;
  EXPECT_EQ(ai_castle_site_found(ai()), 1);
  // Owning any castle ends the search even with an affordable castle spell.
  castle_of_player(1, ai()->pos);
  EXPECT_EQ(ai_castle_site_found(ai()), 0) << "a castle already";
}

TEST_F(ComputerWizards, MissilesRaiseTheGrudgesOfWhatTheyAimAt) {
  enum Target { kCastle, kWizard, kBalloon, kBall };
  struct Case {
    Target target;
    int model;
    uint16_t start;
    int32_t shooter_mana_total;
    uint16_t grudge;
    int16_t war;
  };
  // Hits on the castle add 1000, 5000 or nothing by model; hits on the wizard add 3000, 500 or
  // nothing; the balloon adds 500; the mana ball a quarter of its mana, 1000 of 4000; every sum
  // stops at 65535.
  const Case cases[] = {
      {kCastle, 0, kGrudgeRest, 1000, kGrudgeRest + 1000, 0},
      {kCastle, 3, kGrudgeRest, 1000, kGrudgeRest + 5000, 0},
      {kCastle, 11, kGrudgeRest, 1000, kGrudgeRest + 5000, 0},
      {kCastle, 10, kGrudgeRest, 1000, kGrudgeRest, 0},
      {kCastle, 4, 65000, 1000, 65535, 1},                          // capped, and war
      {kCastle, 0, kGrudgeRest, 100000000, kGrudgeRest + 1000, 1},  // a rich shooter is fought at once
      {kWizard, 4, kGrudgeRest, 1000, kGrudgeRest + 3000, 0},
      {kWizard, 0, kGrudgeRest, 1000, kGrudgeRest + 500, 0},
      {kWizard, 10, kGrudgeRest, 1000, kGrudgeRest, 0},
      {kWizard, 3, 64000, 100000000, 65535, 0},                     // no war from hits on the wizard
      {kBalloon, 9, kGrudgeRest, 1000, kGrudgeRest + 500, 0},
      {kBall, 1, kGrudgeRest, 1000, kGrudgeRest + 1000, 0},         // a quarter of the ball's 4000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " model " << c.model);
    play();
    // Full aggression for every case, so only the target, the model and the shooter's wealth vary.
    ai_control().ai_aggression = 255;
    // 1000 against 100000000: the rich shooter draws war from a hit on the castle even without the
    // grudge reaching its cap.
    wizard(0)->mana_total = c.shooter_mana_total;
    // Grudge slot 0 holds the feeling toward player 0, who fires every missile here.
    ai_control().ai_grudge[0] = AiGrudge{c.start, 0, {}};
    Thing* target = ai();
    if (c.target == kCastle) target = castle_of_player(1, at(0x7000, 0x7000));
    if (c.target == kBalloon) {
      target = thing_create(at(0x7000, 0x7000), kClassWizard, kBalloonModel);
      target->owner = ai()->owner;
    }
    if (c.target == kBall) {
      target = make(kClassEffect, kManaBallModel, 41, at(0x7000, 0x7000));
      target->mana = 4000;
      target->owning_wizard = thing_index(ai());
    }
    Thing* m = make(kClassMissile, c.model, 0, at(0x6000, 0x6000));
    m->owner = wizard(0)->owner;
    // The missile counts toward a grudge through its target and its owner.
    m->target = thing_index(target);
    rebuild_class_lists();
    wizard_missile_grudges();
    EXPECT_EQ(ai_control().ai_grudge[0].grudge, c.grudge);
    EXPECT_EQ(ai_control().ai_grudge[0].war, c.war);
    // A second pass finds the same missiles and leaves the grudge as it was.
    wizard_missile_grudges();
    EXPECT_EQ(ai_control().ai_grudge[0].grudge, c.grudge) << "each missile counts once";
  }
}

TEST_F(ComputerWizards, MissilesOfOtherThingsOrWithoutATargetRaiseNothing) {
  play();
  Thing* creature = make(kClassCreature, 2, 0, at(0x6000, 0x6000));
  Thing* from_creature = make(kClassMissile, 0, 0, at(0x6000, 0x6000));
  // This missile belongs to a creature rather than to a wizard's owner, so it raises no grudge
  // even though it targets the computer's wizard.
  from_creature->owner = int16_t(thing_index(creature));
  from_creature->target = thing_index(ai());
  // Player 0's missile without a target raises nothing.
  Thing* aimless = make(kClassMissile, 0, 0, at(0x6000, 0x6000));
  aimless->owner = wizard(0)->owner;
  rebuild_class_lists();
  wizard_missile_grudges();
  EXPECT_EQ(ai_control().ai_grudge[0].grudge, kGrudgeRest);
  EXPECT_FALSE(aimless->flags & 0x2000) << "counted once it has a target";
}

TEST_F(ComputerWizards, TheWeaponIsTheFirstReadyOfItsOrderAndWaitsForADearerOne) {
  struct Case {
    std::vector<int> held;
    int unaffordable;  // a held model whose cost is above the mana, -1 none
    int recharging;    // -1 none
    int32_t dear_total;  // the mana total while `unaffordable` is dear
    int weapon;
  };
  // The first held spell in the weapon order wins; a dearer one that mana_total could pay for
  // makes the wizard wait, giving -1; one it never could, or one still recharging, is passed over;
  // healing and shielding are no weapons at all.
  const Case cases[] = {
      {{kSpellFireball, kSpellLightning}, -1, -1, 0, kSpellFireball},
      {{kSpellLightning}, -1, -1, 0, kSpellLightning},
      {{kSpellSummon, kSpellVolcano, kSpellFireball}, -1, -1, 0, kSpellSummon},
      {{kSpellFireStorm, kSpellFireball}, -1, -1, 0, kSpellFireStorm},
      {{kSpellVolcano, kSpellFireball}, kSpellVolcano, -1, 100000, -1},  // affordable in time: waits
      {{kSpellVolcano, kSpellFireball}, kSpellVolcano, -1, 20000, kSpellFireball},  // never affordable
      {{kSpellVolcano, kSpellFireball}, -1, kSpellVolcano, 0, kSpellFireball},      // recharging
      {{kSpellHeal, kSpellShield}, -1, -1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.held[0] << " weapon " << c.weapon);
    play();
    for (int model : c.held) give_ai(model);
    if (c.unaffordable >= 0) {
      ai()->mana_total = c.dear_total;
      // Mana stays one below that spell's cost, so it is unaffordable right now while the total
      // decides whether waiting is worth it.
      ai()->mana = spell_model_rows[c.unaffordable].cost - 1;
    }
    // A recharge of 5 turns left takes that model out of the choice.
    if (c.recharging >= 0) ai_control().spell_recharge[c.recharging] = 5;
    EXPECT_EQ(ai_weapon(ai(), false), c.weapon);
  }
}

TEST_F(ComputerWizards, LowManaStopsTheWeaponsUntilEnoughIsBack) {
  struct Case {
    int32_t total;
    int32_t resume;  // mana that ends the saving
  };
  // Falling below a quarter of the total starts saving; for 100000 the saving ends at 31000, for
  // 8000 at 4000.
  for (Case c : {Case{100000, 25000 + 6000}, Case{8000, 4000}}) {
    SCOPED_TRACE(c.total);
    play();
    give_ai(kSpellFireball);
    ai()->mana_total = c.total;
    // One below a quarter: 24999 of 100000, or 1999 of 8000.
    ai()->mana = c.total / 4 - 1;
    EXPECT_EQ(ai_weapon(ai(), false), -1);
    EXPECT_EQ(ai_control().ai_low_mana, 1);
    // One short of the resume point keeps the weapons stopped, so the state is held in ai_low_mana
    // rather than worked out afresh from mana alone.
    ai()->mana = c.resume - 1;
    EXPECT_EQ(ai_weapon(ai(), false), -1) << "still saving";
    ai()->mana = c.resume;
    EXPECT_EQ(ai_weapon(ai(), false), kSpellFireball);
    EXPECT_EQ(ai_control().ai_low_mana, 0);
  }
}

TEST_F(ComputerWizards, AReboundingTargetIsMetWithLightningByAGoodAim) {
  struct Case {
    uint16_t aim;
    bool rebound;
    bool test;
    int weapon;
  };
  // Lightning answers a rebounding target only when a test is asked for and the aim draw succeeds;
  // at aim 0 the draw never succeeds, so Fire Storm stays the weapon.
  const Case cases[] = {
      {255, true, true, kSpellLightning},
      {255, true, false, kSpellFireStorm},  // the castle attack makes no test
      {255, false, true, kSpellFireStorm},
      {0, true, true, kSpellFireStorm},     // a draw below 0 never comes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.aim << " " << c.rebound << " " << c.test);
    play();
    give_ai(kSpellFireStorm);
    give_ai(kSpellLightning);
    ai_control().ai_aim = c.aim;
    // Player 0 gets Rebound; a nonzero countdown below marks it as working.
    give(kSpellRebound);
    Thing* rebound = thing_at(control(0).spell_by_model[kSpellRebound]);
    rebound->countdown = int16_t(c.rebound ? 50 : 0);
    ai()->ai_goal_target() = thing_index(wizard(0));
    ai()->ai_goal_signature() = uint16_t(3 * 128 + 0 + wizard(0)->owner);
    // The generator lives in the world, so any draw shows as a change to world->ai_random.
    uint32_t state = world->ai_random;
    EXPECT_EQ(ai_weapon(ai(), c.test), c.weapon);
    // The generator moves only when a test is asked for and the target is rebounding; every other
    // case leaves it untouched.
    EXPECT_EQ(world->ai_random != state, c.rebound && c.test) << "the generator is drawn only by the test";
  }
}

TEST_F(ComputerWizards, EachSpellGroupIsReadyOnItsOwnTerms) {
  enum Off { kNothing, kWorking, kRecharging, kDear, kFacingAway };
  struct Case {
    int model;
    Off off;
    bool castle;
    int ready;
  };
  // Attack spells need no recharge, enough mana and the right facing but may still be working;
  // Speed ignores its recharge; Shield and Heal ignore facing; Possession, Shield and Rebound
  // refuse while working or recharging; Castle is ready without a castle whatever the facing, and
  // with one only when nothing is off.
  const Case cases[] = {
      {kSpellFireball, kNothing, false, 1},      {kSpellFireball, kWorking, false, 1},
      {kSpellFireball, kRecharging, false, 0},   {kSpellFireball, kDear, false, 0},
      {kSpellFireball, kFacingAway, false, 0},   {kSpellLightning, kFacingAway, false, 0},
      {kSpellSpeed, kRecharging, false, 1},      {kSpellSpeed, kWorking, false, 1},
      {kSpellSpeed, kDear, false, 0},            {kSpellPossession, kWorking, false, 0},
      {kSpellVolcano, kFacingAway, false, 0},    {kSpellSummon, kNothing, false, 1},
      {kSpellShield, kFacingAway, false, 1},     {kSpellShield, kWorking, false, 0},
      {kSpellRebound, kRecharging, false, 0},    {kSpellInvisibility, kNothing, false, 1},
      {kSpellCastle, kWorking, false, 1},        {kSpellCastle, kFacingAway, false, 1},
      {kSpellCastle, kRecharging, false, 0},     {kSpellCastle, kWorking, true, 0},
      {kSpellCastle, kFacingAway, true, 0},      {kSpellCastle, kNothing, true, 1},
      {kSpellHeal, kFacingAway, false, 1},       {kSpellHeal, kRecharging, false, 0},
      {kSpellDeathBlast, kWorking, false, 1},    {kSpellDeathBlast, kDear, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " off " << c.off << " castle " << c.castle);
    play();
    // Before give_ai nothing is held, so every model first reads as not ready.
    EXPECT_EQ(ai_spell_ready(ai(), c.model), 0) << "not held";
    Thing* s = give_ai(c.model);
    if (c.castle) castle_of_player(1, at(0x7000, 0x7000));
    rebuild_class_lists();
    if (c.off == kWorking) s->countdown = 3;
    if (c.off == kRecharging) ai_control().spell_recharge[c.model] = 1;
    // One below the spell's mana_total; every spell starts with a million mana otherwise.
    if (c.off == kDear) ai()->mana = s->mana_total - 1;
    // 500 away from the heading of 512 that the wizard keeps.
    if (c.off == kFacingAway) ai()->target_heading = uint16_t(512 + 500);
    EXPECT_EQ(ai_spell_ready(ai(), c.model) != 0, c.ready != 0);
  }
  play();
  // A model number of 24 or -1, held by nobody, also reads as not ready.
  EXPECT_EQ(ai_spell_ready(ai(), 24), 0);
  EXPECT_EQ(ai_spell_ready(ai(), -1), 0);
}

TEST_F(ComputerWizards, FlyingHomeNeedsTheCastleStillThere) {
  enum Castle { kStanding, kRecordLost, kSlotGone };
  struct Case {
    Castle castle;
    bool invisible;
    bool cruising;  // else stopped at home
    uint16_t target_heading;
  };
  // With the castle standing the wizard goes invisible and halts; with only the record lost it
  // still cloaks but cruises on; with the castle deleted the call changes nothing, leaving heading
  // 0 and speed 7.
  const Case cases[] = {
      {kStanding, true, false, 512},
      {kRecordLost, true, true, 512},  // lost this turn, still standing: it wanders
      {kSlotGone, false, false, 0},    // the target is no more: nothing at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.castle);
    play();
    Thing* cloak = give_ai(kSpellInvisibility);
    Thing* k = castle_of_player(1, at(0x9000, 0x9000), 1);
    // The castle is moved 100 from the wizard, so the wizard is already home.
    move_thing(k, at(uint16_t(ai()->pos.x) + 100, uint16_t(ai()->pos.y), ai()->pos.z));
    ai_control().ai_goal = kGoalHome;
    ai()->ai_goal_target() = thing_index(k);
    ai()->ai_goal_signature() = uint16_t(3 * 128 + 2 + k->owner);
    // Clearing the castle record while the castle itself still stands.
    if (c.castle != kStanding) ai_control().castle = 0;
    if (c.castle == kSlotGone) delete_thing(k);
    // Heading 0 and speed 7 are markers that show whether the call touched steering at all.
    ai()->target_heading = 0;
    ai_control().target_speed = 7;
    ai_goal_home(ai());
    EXPECT_EQ(cloak->countdown != 0, c.invisible);
    EXPECT_EQ(ai()->target_heading, c.target_heading);
    EXPECT_EQ(ai_control().target_speed, c.cruising ? int(ai()->cruise_speed()) : c.invisible ? 0 : 7);
  }
}

TEST_F(ComputerWizards, TheCastleSpellFoundsACastleAtTheSiteWithoutACastle) {
  play();
  Thing* s = give_ai(kSpellCastle);
  // The site is taken from the destination set here, not from a search.
  ai()->ai_destination() = at(0x9000, 0x9000);
  ASSERT_EQ(ai_cast(ai(), kSpellCastle), 1);
  Thing* k = live_thing(ai_control().castle);
  ASSERT_NE(k, nullptr);
  // Model 2 is the castle model the play test also checks for.
  EXPECT_EQ(k->model, 2);
  EXPECT_EQ(k->owner, ai()->owner);
  EXPECT_EQ(uint16_t(k->pos.x), 0x9000);
  // Founding the castle leaves the spell's countdown at zero.
  EXPECT_EQ(s->countdown, 0) << "the spell is not armed";
}


// The world and its map as a snapshot keeps them, in this process.
struct Snapshot {
  // The raw bytes of each kept block, appended one after another.
  std::vector<uint8_t> bytes;

  template <class T>
  void keep(const T& block) {
    auto p = reinterpret_cast<const uint8_t*>(&block);
    bytes.insert(bytes.end(), p, p + sizeof block);
  }
  template <class T>
  size_t give(T& block, size_t at) const {
    std::memcpy(static_cast<void*>(&block), bytes.data() + at, sizeof block);
    return at + sizeof block;
  }

  void take() {
    bytes.clear();
    // The whole world struct, which holds the computer's random generator, then the map arrays.
    keep(*world);
    keep(height_map), keep(terrain_type_map), keep(cell_shade_map), keep(cell_flag_map), keep(cell_thing_map);
    keep(tile_selection_table);
  }
  void put_back() const {
    // put_back must read the blocks in exactly the order take kept them, or each block gets
    // another's bytes.
    size_t at = give(*world, 0);
    at = give(height_map, at), at = give(terrain_type_map, at), at = give(cell_shade_map, at);
    at = give(cell_flag_map, at), at = give(cell_thing_map, at);
    give(tile_selection_table, at);
  }
};

// FNV-1a over the raw things array alone, so a run can find the first turn when the things
// themselves part ways.
uint64_t things_hash() {
  return pc::fnv1a(world->things, sizeof world->things);
}

TEST_F(ComputerWizards, TheShieldTestsGeneratorTravelsWithTheSnapshot) {
  play();
  // A rebounding rival within reach, hated enough to be fought at once; a
  // castle far away holds the mana the weapons need.
  control(0).base_mana = 1000000;
  wizard(0)->mana = 1000000;
  Thing* rebound = give(kSpellRebound);
  // With the castle mana need at 0 and a long countdown, the Rebound keeps working through every
  // run.
  rebound->castle_mana_needed() = 0;
  rebound->countdown = 30000;
  // The computer's wizard 2500 to the side of player 0, within reach.
  move_thing(ai(), at(uint16_t(wizard(0)->pos.x) + 2500, uint16_t(wizard(0)->pos.y), ai()->pos.z));
  // A level 3 castle far off, with a million mana to feed the weapons.
  castle_of_player(1, at(0xC000, 0xC000), 3)->mana = 1000000;
  give_ai(kSpellFireStorm);
  give_ai(kSpellLightning);
  // Full aggression, middling aim and high skill, so the wizard attacks and the aim test draws
  // from the generator.
  ai_control().ai_aggression = 255;
  ai_control().ai_aim = 128;
  ai_control().ai_skill = 200;
  turn();
  turn();
  // Two turns to settle, then mana topped up before the snapshot.
  ai()->mana = ai()->mana_total;

  Snapshot snapshot;
  snapshot.take();
  const uint32_t saved = world->ai_random;
  struct Run {
    std::vector<uint64_t> hashes, things;
    int first_draw = -1;
  };
  // Each run plays 300 turns and records the first turn the generator moved, plus world and thing
  // hashes every turn.
  auto run = [&] {
    Run r;
    uint32_t before = world->ai_random;
    for (int t = 0; t < 300; ++t) {
      turn();
      if (r.first_draw < 0 && world->ai_random != before) r.first_draw = t;
      r.hashes.push_back(world_hash());
      r.things.push_back(things_hash());
    }
    return r;
  };
  Run first = run();
  ASSERT_GE(first.first_draw, 0) << "the test was made";

  snapshot.put_back();
  // Restoring the world restores the generator, because it is part of the world bytes.
  ASSERT_EQ(world->ai_random, saved);
  Run again = run();
  EXPECT_EQ(again.hashes, first.hashes) << "the generator saved with the world plays the same game";

  // A generator kept outside the world would go on from wherever it stood.
  snapshot.put_back();
  // Only the generator is changed; everything else is as snapshot left it.
  world->ai_random = saved ^ 0x5A5A1234u;
  Run other = run();
  int first_difference = -1;
  // The first turn when the things differ; up to the first draw the two runs are the same, so it
  // cannot come earlier.
  for (int t = 0; t < 300 && first_difference < 0; ++t)
    if (other.things[t] != first.things[t]) first_difference = t;
  ASSERT_GE(first_difference, 0) << "the things go their own way";
  EXPECT_GE(first_difference, first.first_draw) << "not before the first test";
  EXPECT_NE(other.hashes.back(), first.hashes.back());
}


TEST_F(ComputerWizards, AFreeManaBallIsFetchedAndCountsForTheWizard) {
  play();
  give_ai(kSpellPossession);
  Position p = ai()->pos;
  // A free ball 6000 to the side, set on the ground.
  p.x = uint16_t(p.x + 6000);
  p.z = int16_t(ground_height_at(p));
  Thing* ball = make(kClassEffect, kManaBallModel, 41, p);
  ball->mana = 5000;
  set_thing_size(ball, 32, 32);
  // Size and low box bound make the ball a thing the wizard can reach and touch.
  ball->box_low = 0;
  // Its index is kept and looked up each turn with thing_at.
  uint16_t ball_index = thing_index(ball);
  turn();
  int32_t start_total = ai()->mana_total;
  int taken = -1;
  for (int t = 0; t < 400; ++t) {
    turn();
    // The first turn the ball names the computer's wizard as its owner.
    if (taken < 0 && thing_at(ball_index)->owning_wizard == thing_index(ai())) taken = t;
  }
  EXPECT_GE(taken, 0);
  // The ball's 5000 mana is added to the wizard's total.
  EXPECT_EQ(ai()->mana_total, start_total + 5000);
}


TEST_F(ComputerWizards, ASpawnTakesTheLevelsParametersAndEveryRivalHatesTheNewcomer) {
  use_test_world();
  reset_free_things();
  std::memset(cell_flag_map, 1, sizeof cell_flag_map);
  start(3);
  for (int j : {1, 2}) {
    // Level values for players 1 and 2 are 10j, 10j + 1 and 10j + 2, so player 2 should come out
    // with aggression 20, skill 21 and aim 22.
    for (int k = 0; k < 3; ++k) world->level.player_starts[j].ai_values[k].value = uint16_t(10 * j + k);
  }
  apply_player_inputs();  // players 0, 1 and 2 join in turn
  for (int j : {1, 2}) {
    SCOPED_TRACE(j);
    EXPECT_EQ(control(j).ai_aggression, 10 * j);
    EXPECT_EQ(control(j).ai_skill, 10 * j + 1);
    EXPECT_EQ(control(j).ai_aim, 10 * j + 2);
    // Every spawned computer wizard starts with no goal.
    EXPECT_EQ(control(j).ai_goal, kGoalNone);
  }
  // A computer wizard starts at rest toward everybody; each later newcomer
  // is hated by those already there.
  EXPECT_EQ(control(1).ai_grudge[0].grudge, kGrudgeRest);
  // Player 2 joined after player 1, so player 1 holds 40927 against it; player 1 joined after
  // player 0, so the human holds the same toward player 1.
  EXPECT_EQ(control(1).ai_grudge[2].grudge, 40927);
  EXPECT_EQ(control(2).ai_grudge[0].grudge, kGrudgeRest);
  EXPECT_EQ(control(2).ai_grudge[1].grudge, kGrudgeRest);
  EXPECT_EQ(control(0).ai_grudge[1].grudge, 40927);
}


TEST_F(ComputerWizards, TheGoalIsTheFirstRungThatApplies) {
  enum Setup { kSite, kHurtAtHome, kUpgrade, kWar, kBall, kCreature, kScratched, kNothing, kNotDeciding };
  struct Case {
    Setup setup;
    AiGoal goal;
  };
  // Each setup makes one rung apply: no castle but the spell gives the site; low health or a
  // scratch at home gives home; the spell with a castle gives an upgrade; war, a ball or a
  // creature give an attack or a fetch; nothing gives wandering.
  const Case cases[] = {
      {kSite, kGoalCastleSite},  {kHurtAtHome, kGoalHome},        {kUpgrade, kGoalCastleUpgrade},
      {kWar, kGoalAttackWizard}, {kBall, kGoalManaBall},          {kCreature, kGoalAttackCreature},
      {kScratched, kGoalHome},   {kNothing, kGoalWander},         {kNotDeciding, kGoalManaBall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    play();
    // At skill 0 decisions come only every 64th turn, so phase 1 is no deciding turn and the
    // preset goal stays.
    ai_control().ai_skill = c.setup == kNotDeciding ? 0 : 255;
    ai()->tick_phase = 1;
    // The preset goal is what a non-deciding turn leaves in place.
    ai_control().ai_goal = kGoalManaBall;
    Thing* castle = nullptr;
    // Every setup but the site search has a level 1 castle at 0x9000.
    if (c.setup != kSite) castle = castle_of_player(1, at(0x9000, 0x9000), 1);
    switch (c.setup) {
      case kSite: give_ai(kSpellCastle)->mana_total = 1000; break;
      // One below half of full health.
      case kHurtAtHome: ai()->health = ai()->max_health / 2 - 1; break;
      case kUpgrade: give_ai(kSpellCastle); break;
      case kWar:
        give_ai(kSpellFireball);
        ai_control().ai_grudge[0].war = 1;
        break;
      case kBall: {
        give_ai(kSpellPossession);
        Thing* b = make(kClassEffect, kManaBallModel, 41, at(0x3000, 0x3000));
        b->mana = 100;
        break;
      }
      case kCreature: {
        give_ai(kSpellFireball);
        Thing* t = make(kClassCreature, 2, 0, at(0x3000, 0x3000));
        t->mana = 100;
        t->health = 100;
        break;
      }
      // Only one point short of full health, yet this too sends the wizard home.
      case kScratched: ai()->health = ai()->max_health - 1; break;
      default: break;
    }
    rebuild_class_lists();
    if (castle) set_castle_spell_cost(castle);
    wizard_choose_goal(ai());
    EXPECT_EQ(ai_control().ai_goal, c.goal);
    // Home and upgrade aim at the own castle, war at player 0's wizard; other goals keep whatever
    // target the call set.
    uint16_t target = c.goal == kGoalHome || c.goal == kGoalCastleUpgrade ? thing_index(castle)
                      : c.goal == kGoalAttackWizard                        ? thing_index(wizard(0))
                                                                           : uint16_t(ai()->ai_goal_target());
    EXPECT_EQ(ai()->ai_goal_target(), target);
  }
}

// A turn steps by the difference over (255 - skill) / 16 + 8: a skilled
// wizard turns in eighths, an unskilled one in 23rds, never more than its
// model's largest step nor less than 1, and stops on the target heading.
TEST_F(ComputerWizards, TheTurnStepIsTheDifferenceOverTheSkillsDivisor) {
  play();
  // The model's largest turn step, which caps every step below.
  const int most = ai()->params->max_turn;
  ASSERT_GT(most, 20);
  struct Case {
    uint16_t skill;
    int difference;
    int step;
  } cases[] = {
      {255, 160, 160 / 8},  {0, 160, 160 / 23},   {128, 160, 160 / 15}, {255, 8, 1},
      {0, 22, 1},           {255, 3000 % 1024, std::min(most, (3000 % 1024) / 8)},
      {255, -160, -20},     {0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "skill " << c.skill << " difference " << c.difference);
    ai_control().ai_skill = c.skill;
    ai()->speed = 0;
    ai_control().target_speed = 0;
    ai()->heading = 1000;
    // Headings wrap at 2048, so the target is masked into 0 to 2047.
    ai()->target_heading = uint16_t((1000 + c.difference) & 2047);
    ai_steer(ai());
    // The heading change is read as signed 16 bits; the step never passes the difference, which is
    // how the turn stops on its target.
    EXPECT_EQ(int16_t(uint16_t(ai()->heading - 1000)), std::min(std::abs(c.difference), std::abs(c.step)) *
                                                           (c.difference < 0 ? -1 : 1));
  }
  // The largest step holds a wide turn of a skilled wizard.
  ai_control().ai_skill = 255;
  ai()->heading = 0;
  ai()->target_heading = 1000;
  ai_steer(ai());
  // 1000 / 8 = 125, unless the model's largest step is smaller.
  EXPECT_EQ(ai()->heading, std::min(most, 1000 / 8));
}

// A rival castle is worth attacking on its mana alone when it holds less
// than the wizard's own castle by 163,200 less 640 per point of aggression.
TEST_F(ComputerWizards, ARivalCastleIsTakenWhenItsManaIsBelowTheOwnByTheMargin) {
  struct Case {
    uint16_t aggression;
    int32_t own, rival;
    bool chosen;
  } cases[] = {
      {0, 200000, 200000 - 163200 - 1, true},    {0, 200000, 200000 - 163200, false},
      {100, 200000, 200000 - 99200 - 1, true},   {100, 200000, 200000 - 99200, false},
      {255, 50000, 49999, true},                 {255, 50000, 50000, false},
      {0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "aggression " << c.aggression << " own " << c.own << " rival " << c.rival);
    play();
    give_ai(kSpellFireball);
    ai_control().ai_aggression = c.aggression;
    // Resting grudges: only the mana rule can make a candidate.
    for (auto& g : ai_control().ai_grudge) g.grudge = 24607, g.war = 0;
    // The own castle's mana.
    castle_of_player(1, at(0x9000, 0x9000), 1)->mana = c.own;
    // A player 0 castle 3000 from the computer's wizard, the only rival.
    Thing* rival = castle_of_player(0, at(uint16_t(ai()->pos.x + 3000), ai()->pos.y), 1);
    rival->mana = c.rival;
    rebuild_class_lists();
    EXPECT_EQ(ai_pick_rival_castle(ai()), c.chosen ? rival : nullptr);
  }
}

}  // namespace

}  // namespace flight
