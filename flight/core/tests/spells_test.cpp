// Spells: what each model is made with, pickup from the ground, the cost and
// castle rules, the handlers of the models that are not missiles, and spells
// whose indexes name nothing they may follow.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "flight/core/animation_table.h"
#include "flight/core/geometry.h"
#include "flight/core/landscape.h"
#include "flight/core/sound_requests.h"
#include "flight/core/spells.h"
#include "flight/core/tests/spells_fixture.h"

namespace flight {

namespace {

// The fixture for these tests. No case calls play() for it, so each test or case builds its own
// fresh world before touching wizards or control records.
class Spells : public SpellWorldTest {
 protected:
  // A turn with the hand buttons of player 0 held.
  static void press(uint8_t buttons = 0x10) {
    // Only player 0's packet gets the buttons, and turn() then runs one whole world turn with
    // them. The default 0x10 is the button the tests pair with the left hand, which give()
    // selects.
    packet(0).buttons = buttons;
    turn();
  }

  // A castle of player i at p, with mana.
  Thing* castle_for(int i, Position p, int32_t mana) {
    // A castle is a wizard-class thing of the castle model, made in state 4. It belongs to player
    // i because of the copied owner and the control record's castle index, not because of its
    // position.
    Thing* castle = make(kClassWizard, kCastleModel, 4, p);
    castle->mana = mana;
    thing_full_health(castle);
    castle->owner = wizard(i)->owner;
    control(i).castle = thing_index(castle);
    return castle;
  }
};

TEST_F(Spells, EveryModelIsMadeWithItsCostDurationClickCastleManaAndDamage) {
  // Table rows are indexed by model, 0 to 23.
  play();
  struct Row {
    int32_t cost;
    int duration, click;
    int32_t castle_mana;
    int damage;
  } rows[24] = {
      {200, 5, 1, 0, 125},           {1000, 21, 1, 0, 100},        {1000, 251, 0, 0, 100},
      {50, 3, 1, 0, 100},            {2000, 251, 1, 0, 100},       {3000, 101, 1, 0, 100},
      {6000, 51, 1, 120000, 6000},   {10000, 11, 1, 100000, 10000}, {30000, 65, 1, 180000, 1000},
      {12000, 31, 1, 100000, 6000},  {5000, 51, 1, 10000, 100},    {2500, 17, 1, 16000, 100},
      {5000, 251, 1, 50000, 100},    {500, 11, 1, 20000, 100},     {1000, 101, 1, 8000, 100},
      {1000, 2, 0, 25000, 500},      {1000, 101, 1, 0, 10000},     {13000, 13, 1, 150000, 100},
      {20000, 33, 1, 90000, 2000},   {4000, 17, 1, 10000, 100},    {5000, 51, 1, 12000, 24464},
      {1000, 251, 0, 0, 100},        {75000, 101, 1, 200000, 7000}, {600, 3, 0, 50000, 50},
  };
  Position p = at(0x2080, 0x3080, 40);
  for (int m = 0; m < 24; ++m) {
    SCOPED_TRACE(m);
    Thing* s = thing_create(p, kClassSpell, m);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->thing_class, kClassSpell);
    EXPECT_EQ(s->model, m);
    // Each model owns three consecutive states: 3*m carried, 3*m+1 lying and 3*m+2 source. A new
    // spell starts carried.
    EXPECT_EQ(s->state, 3 * m) << "carried";
    EXPECT_EQ(s->mana_total, rows[m].cost);
    EXPECT_EQ(s->duration, rows[m].duration);
    EXPECT_EQ(s->click_only, rows[m].click);
    EXPECT_EQ(s->castle_mana_needed(), rows[m].castle_mana);
    EXPECT_EQ(s->damage, rows[m].damage);
    // Integer division of cost by duration. For model 0, 200/5 gives 40; for model 1, 1000/21
    // gives 47.
    EXPECT_EQ(s->mana, rows[m].cost / rows[m].duration) << "the missile's mana";
    EXPECT_EQ(s->health, 0) << "never expires";
    EXPECT_EQ(s->countdown, 0);
    EXPECT_EQ(s->charge, 0);
    EXPECT_EQ(s->charge_limit, 0);
    EXPECT_EQ(s->flags & kThingDamageable, 0u);
    EXPECT_EQ(s->animation, DRAW_SCALED_SPELL_GEM);
    EXPECT_EQ(s->half_width, 128) << "four times the gem";
    EXPECT_EQ(s->half_depth, 128);
    EXPECT_EQ(s->half_height, 300);
    EXPECT_EQ(cell_thing_map[cell_of(p)], thing_index(s)) << "linked into its cell";
  }
  // Models outside 0..23 make nothing, including negative ones and ones far past the end.
  for (int m : {-1, 24, 200}) EXPECT_EQ(create_spell_for_model(p, m), nullptr) << m;
}

TEST_F(Spells, AWizardTakesALyingSpellIntoItsLeftHandOnlyWhenItHoldsNoneOfTheModel) {
  struct Case {
    const char* name;
    int model;
    // The lying and source states are the carried state plus this offset.
    int state_offset;          // 1 lying, 2 source
    bool bonus;
    int held_model;            // -1 none
    int full_slots;            // owned slots already taken by other things
    int full_keys;             // key slots already taken
    bool taken;
    bool hidden_after;         // not drawn afterwards
    int want_slot, want_key;   // slot taken and key slot given (-1 none)
  } cases[] = {
      {"lying", 0, 1, false, -1, 0, 0, true, true, 0, 0},
      {"source", 3, 2, false, -1, 0, 0, true, true, 0, 0},
      {"after other spells", 4, 1, false, -1, 3, 3, true, true, 3, 3},
      {"bonus", 6, 1, true, -1, 0, 0, true, true, 0, 0},
      {"held model", 0, 1, false, 0, 1, 1, false, true, -1, -1},
      {"24 slots used", 5, 1, false, -1, 24, 10, false, false, -1, -1},
      {"ten keys used", 5, 1, false, -1, 10, 10, true, true, 10, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play();
    heard().clear();
    WizardControl& k = control();
    Thing* w = wizard();
    for (int j = 0; j < c.full_slots; ++j) {
      // Filler spells of models 23 down to 14, repeating every ten. They are made already carried,
      // so they only occupy owned slots.
      Thing* other = make(kClassSpell, 23 - (j % 10), 3 * (23 - (j % 10)), w->pos);
      // For the "held model" case, the first filler becomes the model lying on the ground, so the
      // wizard already holds one.
      if (j == 0 && c.held_model >= 0) other->model = uint8_t(c.held_model);
      k.owned_spells[j] = thing_index(other);
    }
    // Keys 0..full_keys-1 each point at the owned slot with the same number.
    for (int j = 0; j < c.full_keys; ++j) k.spell_slots[j] = uint8_t(j);
    Position p = w->pos;
    p.z = 0;
    Thing* s = thing_create(p, kClassSpell, c.model);
    ASSERT_NE(s, nullptr);
    s->state = int8_t(s->state + c.state_offset);
    if (c.bonus) s->flags |= kSpellBonus;
    int slots_before = thing_slots_free();
    // Phase 0 makes the next world_tick one of the turns on which lying spells are looked at.
    s->tick_phase = 0;
    world_tick();
    // A taken spell goes back to its carried state, 3*model.
    EXPECT_EQ(s->state == 3 * c.model, c.taken);
    EXPECT_EQ((s->flags & kThingNotDrawn) != 0, c.hidden_after);
    if (c.taken) {
      EXPECT_EQ(s->spell_carrier(), thing_index(w));
      EXPECT_EQ(k.owned_spells[c.want_slot], thing_index(s));
      EXPECT_EQ(k.left_hand, c.want_slot);
      EXPECT_EQ(times_heard(18), 1);
      if (c.want_key >= 0) {
        EXPECT_EQ(k.spell_slots[c.want_key], c.want_slot);
      }
      int keys = 0;
      // When all ten keys are already used, no key may name the new slot. Otherwise exactly one
      // key must name it.
      for (int j = 0; j < 10; ++j) keys += k.spell_slots[j] == c.want_slot;
      EXPECT_EQ(keys, c.want_key >= 0 ? 1 : 0);
      // A bonus spell no longer needs castle mana; any other spell keeps its model's figure.
      EXPECT_EQ(s->castle_mana_needed(), c.bonus ? 0 : spell_model_rows[c.model].castle_mana_needed);
    } else {
      EXPECT_EQ(s->state, 3 * c.model + c.state_offset);
      EXPECT_EQ(times_heard(18), 0);
    }
    // A source leaves an ordinary copy lying where it was.
    EXPECT_EQ(slots_before - thing_slots_free(), c.taken && c.state_offset == 2 ? 1 : 0);
    // The copy left by a source is looked for at the head of the cell list at the pickup point.
    if (c.taken && c.state_offset == 2) {
      Thing* copy = thing_at(cell_thing_map[cell_of(p)]);
      EXPECT_EQ(copy->thing_class, kClassSpell);
      EXPECT_EQ(copy->model, c.model);
      EXPECT_EQ(copy->state, 3 * c.model + 2);
      EXPECT_EQ(copy->flags & kSpellBonus, 0u);
    }
  }
}

TEST_F(Spells, LyingSpellsAreLookedAtOnEveryFourthTurnAndOnlyByLivingHumanWizards) {
  play(2);  // player 1 is the computer
  Position p = wizard(0)->pos;
  p.z = 0;
  // Model 2 lying is state 7 (3*2+1). The test watches for that value to change.
  Thing* s = thing_create(p, kClassSpell, 2);
  s->state = int8_t(s->state + 1);
  // With phase 1, three ticks do not reach a pickup turn.
  s->tick_phase = 1;
  for (int k = 0; k < 3; ++k) world_tick();
  EXPECT_EQ(s->state, 7) << "not on turns 1, 2 and 3";
  // Negative health stands for a dying wizard.
  wizard(0)->health = -1;
  world_tick();
  EXPECT_EQ(s->state, 7) << "a dying wizard takes nothing";
  // A computer wizard over it takes nothing either.
  wizard(0)->health = 100;
  // The human wizard is moved far away so that only the computer wizard of player 1 is over the
  // spell. Eight ticks cover two full four-turn cycles.
  move_thing(wizard(0), at(0x1000, 0x1000, 300));
  Position over = p;
  over.z = 200;
  move_thing(wizard(1), over);
  for (int k = 0; k < 8; ++k) world_tick();
  EXPECT_EQ(s->state, 7);
}

TEST_F(Spells, TouchingASpellTellsTheComputerWizardsThatWantItAndHoldNone) {
  struct Case {
    const char* name;
    bool allowed, holds, notice_running, human_holds;
    int want_notice;
  } cases[] = {
      {"wants it", true, false, false, false, 200},
      {"not allowed", false, false, false, false, 0},
      {"holds one", true, true, false, false, 0},
      {"notice running", true, false, true, false, -1},
      {"the human holds one too", true, false, false, true, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play(2);
    WizardControl& ai = control(1);
    // Whether the computer wizard may want model 9.
    ai.allowed_spells[9] = c.allowed ? 1 : 0;
    if (c.holds) give(9, 4, 1);
    // A notice already counting down for model 9.
    if (c.notice_running) ai.spell_respawn[9] = 17;
    if (c.human_holds) give(9, 0, 0);
    Position p = wizard(0)->pos;
    p.z = 0;
    Thing* s = thing_create(p, kClassSpell, 9);
    s->state = int8_t(s->state + 1);
    s->tick_phase = 0;
    // The human wizard touches the lying spell on this tick, and the notice goes to the computer
    // wizard.
    world_tick();
    if (c.want_notice < 0) {
      // A running notice may count down during the tick, so it is only bounded between 1 and its
      // starting 17.
      EXPECT_GT(ai.spell_respawn[9], 0);
      EXPECT_LE(ai.spell_respawn[9], 17) << "the running notice is not renewed";
    } else {
      EXPECT_EQ(ai.spell_respawn[9], c.want_notice);
    }
  }
}

TEST_F(Spells, ADroppedSpellVanishesAfterItsLifetimeAndOneInWaterSinks) {
  play();
  move_thing(wizard(), at(0x7000, 0x7000, 300));  // far away
  Thing* dropped = thing_create(at(0x2080, 0x2080, 0), kClassSpell, 4);
  // State 13 is model 4 lying (3*4+1). Health 3 is its lifetime in turns.
  dropped->state = 13;
  dropped->health = 3;
  Thing* high = thing_create(at(0x2880, 0x2080, 400), kClassSpell, 5);
  // State 16 is model 5 lying, 400 above the ground.
  high->state = 16;
  Thing* wet = thing_create(at(0x3080, 0x2080, 0), kClassSpell, 7);
  // State 22 is model 7 lying.
  wet->state = 22;
  cell_flag_map[cell_of(wet->pos)] = 0;  // water
  std::vector<int> high_z, wet_z;
  for (int k = 0; k < 30; ++k) {
    world_tick();
    high_z.push_back(high->pos.z);
    // The z is only sampled while the spell still exists.
    if (wet->thing_class == kClassSpell) wet_z.push_back(wet->pos.z);
  }
  EXPECT_EQ(dropped->thing_class, kClassFree) << "gone after 3 turns";
  // Worked: 400-128=272, 272-128=144, 144-128=16, then it stops at the ground, 0.
  EXPECT_EQ((std::vector<int>{272, 144, 16, 0, 0}), std::vector<int>(high_z.begin(), high_z.begin() + 5))
      << "falls 128 a turn to the ground";
  EXPECT_EQ(high->thing_class, kClassSpell) << "a level spell stays";
  EXPECT_EQ(wet->thing_class, kClassFree) << "sunk";
  ASSERT_GE(wet_z.size(), 2u);
  // Each turn it sinks 32 below the ground, and it is freed after reaching -768.
  EXPECT_EQ(wet_z[0], -32);
  EXPECT_EQ(wet_z[wet_z.size() - 1], -768);
}

TEST_F(Spells, AFireballCostsTwoHundredOnceAndThenBlocksRegenerationForFourTurns) {
  play();
  Thing* w = wizard();
  give(kSpellFireball);
  // 500 covers the cost of 200.
  w->mana = 500;
  // A turn with no button settles the first regeneration.
  turn();
  int32_t before = w->mana;
  press();
  // The press turn only shows regeneration. The cost lands on the next turn.
  EXPECT_EQ(w->mana, before + 100) << "regeneration of the turn before";
  std::vector<int32_t> deltas;
  for (int k = 0; k < 6; ++k) {
    int32_t m = w->mana;
    turn();
    deltas.push_back(w->mana - m);
  }
  // One -200 turn, four turns with no regeneration, then +100 returns on the sixth turn.
  EXPECT_EQ(deltas, (std::vector<int32_t>{-200, 0, 0, 0, 0, 100}));
}

TEST_F(Spells, EachMissileSpellFiresItsShotWithTheFieldsItHandsOn) {
  constexpr int kGround = 0;  // aimed at the ground 4096 ahead
  constexpr int kOwn = -1;    // the missile keeps its own damage
  struct Shot {
    int model, missile, impact_class, impact_model, aim, sound;
    int damage;  // kOwn, or what the missile is given
    bool hands_on;  // the caster's speed and shot charge
  } shots[] = {
      {0, 0, kClassEffect, 0, 16384, 9, 125, true},      {3, 1, kClassEffect, 12, 10240, 40, kOwn, true},
      {6, 2, kClassEffect, 15, kGround, 9, 6000, true},  {7, 3, kClassEffect, 17, 10240, 15, 10000, true},
      {8, 4, kClassEffect, 9, kGround, 15, 1000, true},  {9, 5, kClassEffect, 11, kGround, 15, 6000, true},
      {11, 7, kClassEffect, 26, 10240, 9, 100, false},   {13, 8, kClassEffect, 25, 16384, 9, 2000, true},
      {15, 9, kClassEffect, 23, 16384, 23, 500, true},   {17, 11, kClassEffect, 36, 16384, 9, 13000, true},
      {18, 12, kClassMissile, 9, 16384, 9, 2000, true},  {19, 17, kClassEffect, 54, 16384, 40, 100, true},
      {20, 16, kClassEffect, 53, 16384, 9, 24464, true}, {22, 18, kClassEffect, 55, 16384, -1, 7000, true},
      {23, 0, kClassEffect, 0, 16384, 9, 50, true},
  };
  for (const Shot& e : shots) {
    SCOPED_TRACE(e.model);
    play();
    strong();
    Thing* w = wizard();
    // A rich castle, so castle-mana rules never refuse. Its total of 13000 is what the summon row
    // expects as missile damage; the check after the loop shows that 12999 gives 1.
    Thing* castle = castle_for(0, at(0x6080, 0x6080, 0), 1000000);
    castle->mana_total = 13000;
    Thing* s = give(e.model);
    // A nonzero speed, heading, pitch and shot charge, so the test can see which of them the
    // missile takes over.
    w->speed = 48;
    w->heading = 300;
    w->pitch = 2000;
    control().shot_charge = 7;
    // A throwaway missile of the same model shows that model's own speed and damage. It is marked
    // at once, so things_of never reports it.
    Thing* ref = thing_create(w->pos, kClassMissile, uint8_t(e.missile));
    ASSERT_NE(ref, nullptr);
    int16_t own_speed = ref->speed, own_damage = ref->damage;
    mark_thing_for_deletion(ref);
    // Missiles that already exist are noted, so the one the cast makes can be told apart from
    // them.
    std::vector<Thing*> before = things_of(kClassMissile, e.missile);
    heard().clear();
    cast(s);
    Thing* m = nullptr;
    for (Thing* t : things_of(kClassMissile, e.missile))
      if (t != ref && std::find(before.begin(), before.end(), t) == before.end() && !m) m = t;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->spawn_class, e.impact_class);
    EXPECT_EQ(m->spawn_model, e.impact_model);
    EXPECT_EQ(m->damage, e.damage == kOwn ? own_damage : e.damage);
    // A missile that takes over the caster's speed is 48 faster, and the shot charge is spent to
    // 0.
    EXPECT_EQ(m->speed, own_speed + (e.hands_on ? 48 : 0));
    EXPECT_EQ(control().shot_charge, e.hands_on ? 0 : 7);
    EXPECT_EQ(m->owner, w->owner);
    EXPECT_EQ(m->mana, s->mana);
    EXPECT_EQ(m->heading, w->heading);
    EXPECT_EQ(m->pitch, w->pitch);
    Position aim = w->pos;
    // A ground aim is 4096 ahead along the heading with no pitch, placed at the ground height
    // there. Other aims go the row's distance along heading and pitch.
    if (e.aim == kGround) {
      move_by_angles(&aim, w->heading, 0, 4096);
      aim.z = int16_t(ground_height_at(aim));
    } else {
      move_by_angles(&aim, w->heading, uint16_t(w->pitch), int16_t(e.aim));
    }
    EXPECT_EQ(m->aim.x, aim.x);
    EXPECT_EQ(m->aim.y, aim.y);
    EXPECT_EQ(m->aim.z, aim.z);
    if (e.sound < 0) {
      EXPECT_TRUE(heard().empty());
    } else {
      EXPECT_EQ(heard(), (std::vector<std::array<int32_t, 3>>{{int32_t(thing_index(m)), 0, e.sound}}));
    }
    // The whole cost is charged on the first turn, not mana per turn.
    EXPECT_EQ(w->mana_change, -s->mana_total);
    // One run of the handler uses one turn of the countdown.
    EXPECT_EQ(s->countdown, s->duration - 1);
  }
  // Summoning from a castle that holds less than the cost gives damage 1.
  play();
  strong();
  castle_for(0, at(0x6080, 0x6080, 0), 1000000)->mana_total = 12999;
  cast(give(kSpellSummon));
  // The summon's missile is model 11.
  std::vector<Thing*> bones = things_of(kClassMissile, 11);
  ASSERT_FALSE(bones.empty());
  EXPECT_EQ(bones.back()->damage, 1);
}

TEST_F(Spells, AHealCostsAThousandEachTurnAndStopsAtFullHealthOrWithoutMana) {
  struct Case {
    int32_t health, mana;
    int heals;  // turns charged
    int32_t final_health;
  } cases[] = {
      {8800, 1000000, 3, 10000},   // 9300, 9800, 10000
      {10000, 1000000, 0, 10000},  // nothing to heal
      {1000, 2500, 2, 2000},       // the third turn finds less than the cost
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.health);
    play();
    Thing* w = wizard();
    // A long regeneration delay keeps health regeneration out of the heal figures.
    control().regen_delay = 1000;  // no health regeneration meanwhile
    w->mana_total = 1000000;
    control().base_mana = 1000000;
    Thing* s = give(kSpellHeal);
    w->health = c.health;
    w->mana = c.mana;
    heard().clear();
    press();
    int charged = 0;
    // Counts the turns whose mana_change shows a charge, until the countdown ends or 25 turns
    // pass. The count at the end catches the last turn.
    for (int k = 0; k < 25 && s->countdown > 0; ++k) {
      if (w->mana_change < 0) ++charged;
      turn();
    }
    if (w->mana_change < 0) ++charged;
    EXPECT_EQ(charged, c.heals);
    EXPECT_EQ(w->health, c.final_health);
    EXPECT_EQ(s->countdown, 0);
    // The heal sound plays once per cast, not once per charged turn.
    EXPECT_EQ(times_heard(25), c.heals > 0 ? 1 : 0);
  }
}

TEST_F(Spells, AHeldSpeedButtonReArmsAndChargesEveryTurnAndASpeedKeyEndsItAtTheNormalMaximum) {
  for (int model : {kSpellSpeed, kSpellReverseSpeed}) {
    SCOPED_TRACE(model);
    play();
    strong();
    Thing* w = wizard();
    Thing* s = give(model);
    // Reverse speed mirrors speed with the sign flipped.
    int sign = model == kSpellSpeed ? 1 : -1;
    heard().clear();
    std::vector<int32_t> speeds;
    for (int k = 0; k < 4; ++k) {
      // Each press re-arms the spell, so each one is charged 1000 and holds the speed at 240,
      // three times the 80 of the normal maximum.
      press();
      speeds.push_back(w->speed);
      EXPECT_EQ(w->mana_change, -1000) << "each re-arm is a first turn";
    }
    EXPECT_EQ(speeds, std::vector<int32_t>(4, sign * 240));
    EXPECT_EQ(times_heard(19), 1) << "the held button does not replay the start sound";
    // Two turns with no button let the speed fall to 160.
    turn();
    turn();
    EXPECT_EQ(w->speed, sign * 160) << "then twice the maximum";
    EXPECT_EQ(w->mana_change, 0);
    // 0x02 for speed and 0x01 for reverse speed is the key that slows the current motion. It ends
    // the spell and leaves 80.
    press(sign > 0 ? 0x02 : 0x01);  // slower (faster) ends it
    EXPECT_EQ(s->countdown, 0);
    EXPECT_EQ(w->speed, sign * 80);
    EXPECT_EQ(control().target_speed, sign * 80);
    EXPECT_EQ(s->flags & kSpellSoundMarker, 0u);
  }
}

TEST_F(Spells, TeleportingTwiceWithACastleGoesHomeAndBack) {
  play();
  strong();
  Thing* w = wizard();
  Thing* castle = castle_for(0, at(0x6080, 0x5080, 512), 20000);
  Thing* s = give(kSpellTeleport);
  Position away = w->pos;
  // A nonzero target speed, so the test can see the teleport stop the wizard.
  control().target_speed = 64;
  cast(s);
  EXPECT_EQ(w->pos.x, castle->pos.x);
  EXPECT_EQ(w->pos.y, castle->pos.y);
  EXPECT_EQ(w->pos.z, castle->pos.z);
  EXPECT_EQ(control().target_speed, 0);
  EXPECT_EQ(times_heard(22), 1);
  // The teleport's cost of 5000 is charged on the first turn.
  EXPECT_EQ(w->mana_change, -5000);
  // The second cast goes back to the place the first one stored.
  cast(s);
  EXPECT_EQ(w->pos.x, away.x);
  EXPECT_EQ(w->pos.y, away.y);
  EXPECT_EQ(w->pos.z, away.z);
  EXPECT_EQ(s->aim.z, 0) << "the stored place emptied";
  // Without a castle: 16384 away in a direction the spell's seed chooses.
  control().castle = 0;
  s->castle_mana_needed() = 0;
  Position from = w->pos;
  cast(s);
  // Differences are taken as signed 16-bit values so that a jump across the wrapping edge still
  // measures right. For example, x moving from 0x7000 to 0x3000 gives 0xC000, which is -16384.
  int dx = int16_t(uint16_t(w->pos.x - from.x)), dy = int16_t(uint16_t(w->pos.y - from.y));
  EXPECT_NEAR(std::sqrt(double(dx) * dx + double(dy) * dy), 16384.0, 8.0);
  EXPECT_EQ(s->aim.z, 0);
  // A refusal ends it on this turn; the countdown then runs out with no move.
  w->mana = 10;
  from = w->pos;
  heard().clear();
  cast(s);
  EXPECT_EQ(s->countdown, 0);
  EXPECT_EQ(times_heard(29), 1);
  EXPECT_EQ(w->pos.x, from.x);
}

TEST_F(Spells, TheCastleManaAndTheCostDecideWhetherASpellWorks) {
  struct Case {
    const char* name;
    int model;
    int32_t wizard_mana;
    int32_t castle_mana;  // -1 no castle
    bool bonus;
    bool works;
  } cases[] = {
      {"rebound, castle rich enough", kSpellRebound, 5000, 8000, false, true},
      {"rebound, castle too poor", kSpellRebound, 5000, 7999, false, false},
      {"rebound, no castle", kSpellRebound, 5000, -1, false, false},
      {"rebound as a bonus, no castle", kSpellRebound, 5000, -1, true, true},
      {"shield, no castle needed", kSpellShield, 5000, -1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play();
    Thing* w = wizard();
    // A negative castle_mana in a case means no castle is made.
    if (c.castle_mana >= 0) castle_for(0, at(0x6080, 0x6080, 0), c.castle_mana);
    Thing* s = give(c.model);
    if (c.bonus) {
      s->flags |= kSpellBonus;
      // give() does not clear the castle need, so the bonus case clears it here.
      s->castle_mana_needed() = 0;
    }
    w->mana = c.wizard_mana;
    // A positive starting change shows that a refused cast leaves it untouched.
    w->mana_change = 100;
    heard().clear();
    cast(s);
    EXPECT_EQ(times_heard(29), c.works ? 0 : 1);
    EXPECT_EQ(s->countdown, c.works ? s->duration - 1 : 0);
    EXPECT_EQ(w->mana_change, c.works ? -spell_model_rows[c.model].cost : 100);
    if (c.works) {
      // Later turns charge nothing but keep the regeneration away; another
      // spell's cost in the same turn adds up.
      w->mana_change = 100;
      // A later turn without re-arming charges nothing, but it still replaces the regeneration
      // with 0.
      run(s);
      EXPECT_EQ(w->mana_change, 0);
      // A charge already made this turn by another spell is added to, not overwritten.
      w->mana_change = -200;
      cast(s);
      EXPECT_EQ(w->mana_change, -200 - spell_model_rows[c.model].cost);
    }
  }
  // Mana below the cost on the first turn, negative mana or health: refused.
  for (auto [mana, health] : {std::pair{1999, 100}, std::pair{-1, 100}, std::pair{5000, -1}}) {
    play();
    Thing* s = give(kSpellShield);
    wizard()->mana = mana;
    wizard()->health = health;
    heard().clear();
    cast(s);
    EXPECT_EQ(s->countdown, 0) << mana << " " << health;
    EXPECT_EQ(times_heard(29), 1);
  }
}

TEST_F(Spells, TheShieldFlagOfTheLastActiveTurnStaysUntilAHitUsesIt) {
  play();
  strong();
  Thing* w = wizard();
  Thing* s = give(kSpellShield);
  press();
  // The press sets bit 0x4000 on the wizard.
  EXPECT_NE(w->flags & 0x4000, 0u);
  // 260 turns bounds the wait for the countdown to run out.
  for (int k = 0; k < 260 && s->countdown > 0; ++k) turn();
  EXPECT_EQ(s->countdown, 0);
  for (int k = 0; k < 20; ++k) turn();
  EXPECT_NE(w->flags & 0x4000, 0u) << "no hit yet";
  // With no protection turns left, the hit lands.
  control().protect_turns = 0;
  // A pending hit of 400, which the flag cuts to 100.
  w->pending_damage[0].amount = 400;
  w->pending_damage[0].owner = int16_t(thing_index(w));
  int32_t health = w->health;
  turn();
  EXPECT_EQ(health - w->health, 100) << "a quarter of the hit";
  EXPECT_EQ(w->flags & 0x4000, 0u);
}

TEST_F(Spells, InvisibilityEndsWhenAnotherSpellIsCastAndReboundClearsItsFlagAtTheEnd) {
  play();
  strong();
  Thing* w = wizard();
  Thing* hide = give(kSpellInvisibility, 0);
  hide->castle_mana_needed() = 0;
  Thing* bounce = give(kSpellRebound, 1);
  bounce->castle_mana_needed() = 0;
  control().left_hand = 0;
  control().right_hand = 1;
  // Fifty protection turns, so the test can see invisibility clear them.
  control().protect_turns = 50;
  press(0x10);
  EXPECT_NE(w->flags & kThingHidden, 0u);
  EXPECT_EQ(control().protect_turns, 0);
  turn();
  EXPECT_GT(hide->countdown, 0);
  // 0x20 casts the right hand, which holds the rebound.
  press(0x20);  // the rebound shows the wizard
  // The press sets bit 0x8000; the loop below waits for the rebound's countdown to end and expects
  // the bit cleared.
  EXPECT_NE(w->flags & 0x8000, 0u);
  EXPECT_EQ(hide->countdown, 0);
  EXPECT_EQ(w->flags & kThingHidden, 0u);
  for (int k = 0; k < 120 && bounce->countdown > 0; ++k) turn();
  EXPECT_EQ(bounce->countdown, 0);
  EXPECT_EQ(w->flags & 0x8000, 0u);
}

TEST_F(Spells, TheCastleSpellCannotBeCastWhileItsWorkIsPendingAndALostShotFreesIt) {
  play();
  strong();
  Thing* s = give(kSpellCastle);
  // A countdown one short of the duration is how the spell looks while its work is pending.
  s->countdown = int16_t(s->duration - 1);  // the castle is being built
  heard().clear();
  press();
  EXPECT_EQ(s->countdown, s->duration - 1);
  EXPECT_EQ(times_heard(29), 1);
  // Only regeneration shows, so no cost was taken.
  EXPECT_EQ(wizard()->mana_change > 0, true) << "nothing charged";
  // With no free thing for the shot it is lost; the cost is charged and the
  // spell can be cast again.
  s->countdown = 0;
  // Allocates every free slot and fills it with inert things, so the cast finds no thing for its
  // shot.
  while (Thing* t = thing_alloc()) {
    t->thing_class = kClassInert13;
    t->model = 0;
  }
  press();
  EXPECT_EQ(s->countdown, 0);
  // The 1000 cost is still charged, and the countdown is back at 0 so the spell can be cast again.
  EXPECT_EQ(wizard()->mana_change, -1000);
}

TEST_F(Spells, CheatOneGivesEveryModelNotHeldAsABonusSpellThatNeedsNoCastleManaAlsoAfterARespawn) {
  play();
  strong();
  // Holding a fireball on slot 0 and key 0 makes the cheat skip model 0.
  give(kSpellFireball, 0);
  control().spell_slots[0] = 0;
  send(0, kCommandCheat, 1);
  apply_player_inputs();
  rebuild_spell_index(wizard());
  for (int m = 0; m < 24; ++m) {
    SCOPED_TRACE(m);
    // rebuild_spell_index fills spell_by_model with the thing each model is held in.
    Thing* s = thing_at(control().spell_by_model[m]);
    ASSERT_EQ(s->thing_class, kClassSpell);
    EXPECT_EQ(s->model, m);
    EXPECT_EQ(s->state, 3 * m);
    if (m != 0) {
      EXPECT_EQ(s->flags & (kSpellBonus | kThingNotDrawn), kSpellBonus | kThingNotDrawn);
      EXPECT_EQ(s->castle_mana_needed(), 0);
    }
  }
  for (int j = 0; j < 10; ++j) EXPECT_EQ(control().spell_slots[j], j) << "the first ten on keys";
  // Dead and back: the slots make bonus spells again, and the volcano needs no castle.
  wizard()->health = -1;
  // Waits up to 60 ticks for the dying wizard to reach state 3 before the respawn.
  for (int k = 0; k < 60 && wizard()->state != 3; ++k) world_tick();
  ASSERT_EQ(wizard()->state, 3);
  send(0, kCommandRespawn);
  apply_player_inputs();
  turn();
  rebuild_spell_index(wizard());
  Thing* volcano = thing_at(control().spell_by_model[kSpellVolcano]);
  ASSERT_EQ(volcano->thing_class, kClassSpell);
  EXPECT_EQ(volcano->castle_mana_needed(), 0);
  // Selects the owned slot that holds the volcano, or 255 if none does.
  control().left_hand = int16_t([&] {
    for (int j = 0; j < 24; ++j)
      if (control().owned_spells[j] == control().spell_by_model[kSpellVolcano]) return j;
    return 255;
  }());
  heard().clear();
  press();
  // The volcano casts without a refusal even though no castle exists.
  EXPECT_EQ(times_heard(29), 0);
  EXPECT_EQ(volcano->countdown, volcano->duration - 1);
}

TEST_F(Spells, IndexesThatNameNothingAreNeverFollowed) {
  play();
  strong();
  Thing* w = wizard();
  Thing* inert = make(kClassInert13, 0, 0, w->pos);
  // Carriers: none, past the slots, a free slot, a thing that is no wizard,
  // a wizard that belongs to no player.
  Thing* stray = make(kClassWizard, kHumanWizardModel, 0, w->pos);
  // 998 and the two made things cover a free slot, a thing of the wrong class and a wizard with no
  // player, along with zero and values past the slots.
  for (int32_t carrier : {0, 1000, 65535, 998, int(thing_index(inert)), int(thing_index(stray))}) {
    SCOPED_TRACE(carrier);
    for (int model : {kSpellFireball, kSpellHeal, kSpellSpeed, kSpellShield, kSpellReveal, kSpellTeleport,
                      kSpellInvisibility, kSpellRebound, kSpellCastle}) {
      Thing* s = thing_create(w->pos, kClassSpell, model);
      s->spell_carrier() = uint16_t(carrier);
      int32_t change = w->mana_change;
      uint32_t flags = w->flags;
      heard().clear();
      // Three casts reach both the first-turn path and the later-turn path of each handler.
      for (int k = 0; k < 3; ++k) cast(s);
      EXPECT_EQ(w->mana_change, change) << model;
      EXPECT_EQ(w->flags, flags) << model;
      EXPECT_TRUE(heard().empty()) << model;
      // The shared default control record must not be written through a carrier that names
      // nothing.
      EXPECT_EQ(default_wizard_control->target_speed, 0) << model;
      mark_thing_for_deletion(s);
    }
  }
  mark_thing_for_deletion(stray);
  // A lying spell of no model is removed; owned slots naming nothing are
  // passed over when the wizard looks for the spells it holds.
  Position p = w->pos;
  p.z = 0;
  Thing* odd = thing_create(p, kClassSpell, 1);
  // Model 30 lies outside 0..23; state 4 is a lying state.
  odd->model = 30;
  odd->state = 4;
  // Owned slot values out of range in both directions.
  control().owned_spells[0] = 70000;
  control().owned_spells[1] = -5;
  Thing* s = thing_create(p, kClassSpell, 2);
  s->state = 7;
  s->tick_phase = 0;
  world_tick();
  EXPECT_NE(odd->flags & kThingDeleteMark, 0u);
  // State 6 is model 2 carried. Slots 0 and 1 are not reused, so the spell lands in slot 2.
  EXPECT_EQ(s->state, 6) << "taken";
  EXPECT_EQ(control().owned_spells[2], thing_index(s));
  // A missile chain that loops ends its walk.
  Thing* a = make(kClassInert13, 0, 0, at(0x1000, 0x1000, 0));
  Thing* b = make(kClassInert13, 0, 0, at(0x1000, 0x1000, 0));
  a->next_segment = thing_index(b);
  // b names itself, so the segment chain loops.
  b->next_segment = thing_index(b);
  Thing* m = make(kClassInert13, 0, 0, at(0x1000, 0x1000, 0));
  m->next_segment = thing_index(a);
  // Replaces the 0x300 pair of flag bits with 0x100 only, so a hand move takes place.
  w->flags = (w->flags & ~0x300u) | 0x100;
  place_missile_at_hand(w, m);
  // b moved along with m, so the walk reached b and stopped there.
  EXPECT_EQ(uint16_t(b->pos.x), uint16_t(m->pos.x));
}

// A missile starts at the hand that cast it: 256 to the left of the heading
// for the left hand, to the right for the right, where it was without a
// hand flag or when the ground there is higher; things chained behind it go
// along.
TEST_F(Spells, AMissileStartsAtTheHandThatCastIt) {
  play();
  Thing* w = wizard();
  struct Case {
    const char* what;
    uint32_t hand;
    uint16_t heading;
    int dx, dy;
    bool hill;  // the ground at the hand lies above the missile
  } cases[] = {
      {"left hand, facing north: to the west", kWizardLeftHandUsed, 0, -256, 0, false},
      {"right hand, facing north: to the east", kWizardRightHandUsed, 0, 256, 0, false},
      {"left hand, facing east: to the north", kWizardLeftHandUsed, 512, 0, -256, false},
      {"right hand, facing east: to the south", kWizardRightHandUsed, 512, 0, 256, false},
      {"no hand used", 0, 0, 0, 0, false},
      {"the hand inside a hill", kWizardRightHandUsed, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears both hand bits, then sets the case's one.
    w->flags = (w->flags & ~(kWizardLeftHandUsed | kWizardRightHandUsed)) | c.hand;
    w->heading = c.heading;
    const Position from = at(0x5080, 0x5080, 300);
    // Flat ground for every case, so an earlier case's hill does not carry over.
    std::memset(height_map, 0, sizeof height_map);
    // Right hand facing north moves x from 0x5080 by 256 to 0x5180, in map column 0x51. Raising
    // columns 0x51 and 0x52 puts ground above the missile there.
    if (c.hill) height_map[map_index(0x51, 0x50)] = height_map[map_index(0x52, 0x50)] = 100;
    Thing* m = make(kClassInert13, 0, 0, from);
    Thing* tail = make(kClassInert13, 0, 0, from);
    m->next_segment = thing_index(tail);
    place_missile_at_hand(w, m);
    // Signed 16-bit differences, as positions wrap at 16 bits.
    EXPECT_EQ(int16_t(uint16_t(m->pos.x - from.x)), c.dx);
    EXPECT_EQ(int16_t(uint16_t(m->pos.y - from.y)), c.dy);
    EXPECT_EQ(m->pos.x, tail->pos.x);
    EXPECT_EQ(m->pos.y, tail->pos.y);
    // Deleting both things keeps the later cases' allocations clean.
    delete_thing(m);
    delete_thing(tail);
  }
  // Leaves the shared height map flat for later tests.
  std::memset(height_map, 0, sizeof height_map);
}

}  // namespace

}  // namespace flight
