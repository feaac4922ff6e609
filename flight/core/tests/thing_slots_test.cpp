/*
 * Checks the thing slot table. A free stack hands out slots 1 to 999, with slot 0 being the null
 * thing, and a recycle stack lets a full world take over a thing marked recyclable. Each map cell
 * heads a chain of linked things through cell_thing_map, cell_next and cell_prev. Further tests
 * cover allocation defaults, the size and animation setters, building boxes and placement from a
 * sprite table planted in PC memory in both screen modes, the player camera and snapshot pointer
 * repair. A long random run compares every chain with a plain model of which slot lies in which
 * cell.
 */
#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "flight/core/animation_table.h"
#include "flight/core/buildings.h"
#include "flight/core/screen_mode.h"
#include "flight/core/tests/world_fixture.h"

namespace flight {

namespace {

using ThingSlots = WorldTest;

// Every cell chain is well formed, every linked thing is in the chain of its
// own cell exactly once and no unlinked thing is in any chain.
void expect_chains_consistent() {
  // seen counts how many chains each slot turns up in, for the once-only check at the end.
  std::vector<int> seen(kThingSlots, 0);
  for (int cell = 0; cell < kMapCells; ++cell) {
    // The head of a chain must have cell_prev 0, since slot 0 is never a real thing.
    uint16_t prev = 0;
    int steps = 0;
    for (uint16_t i = cell_thing_map[cell]; i != 0; i = thing_at(i)->cell_next) {
      ASSERT_LT(i, kThingSlots) << "cell " << cell;
      // A chain longer than the number of slots can only be a loop, so the walk stops there
      // instead of running forever.
      ASSERT_LT(++steps, kThingSlots) << "chain of cell " << cell << " loops";
      const Thing* t = thing_at(i);
      ASSERT_EQ(t->cell_prev, prev) << "slot " << i;
      ASSERT_TRUE(t->flags & kThingInCell) << "slot " << i;
      ASSERT_EQ(cell_of(t->pos), cell) << "slot " << i;
      seen[i] += 1;
      prev = i;
    }
  }
  // Slot 0 is skipped. Every other slot must appear exactly once if kThingInCell is set, and never
  // otherwise.
  for (int i = 1; i < kThingSlots; ++i) {
    ASSERT_EQ(seen[i], (thing_at(i)->flags & kThingInCell) ? 1 : 0) << "slot " << i;
  }
}

std::vector<int> free_stack_slots() {
  std::vector<int> s;
  // Entries run from 0 to free_top inclusive, bottom first, so the last element is the next slot
  // thing_alloc hands out.
  for (int i = 0; i <= world->free_top; ++i) s.push_back(thing_index(world->free_stack[i].get()));
  return s;
}

TEST_F(ThingSlots, ResetHandsOutSlotsFromOneUpward) {
  // At the start of each test all 999 slots are free.
  EXPECT_EQ(thing_slots_free(), 999);
  EXPECT_EQ(thing_index(thing_alloc()), 1);
  EXPECT_EQ(thing_index(thing_alloc()), 2);
  EXPECT_EQ(thing_index(thing_alloc()), 3);
  EXPECT_EQ(thing_slots_free(), 996);
  EXPECT_EQ(null_thing()->control.get(), default_wizard_control.get());
}

TEST_F(ThingSlots, AllocationGivesTheDefaults) {
  // A seed 16 short of 2^32 makes slot 41's seed wrap: 0xFFFFFFF0 + 41 is 0x19 in 32 bits.
  world->seed = 0xFFFFFFF0u;
  for (int i = 0; i < 40; ++i) thing_alloc();
  Thing* t = thing_alloc();
  ASSERT_EQ(thing_index(t), 41);
  EXPECT_EQ(t->max_health, 300);
  EXPECT_EQ(t->health, 0);
  EXPECT_EQ(t->flags, kThingDamageable);
  EXPECT_EQ(t->speed, 16);
  EXPECT_EQ(t->damage, 100);
  // owner and tick_phase are expected to take the slot number.
  EXPECT_EQ(t->owner, 41);
  EXPECT_EQ(t->hit_class, 255);
  EXPECT_EQ(t->hit_model, 255);
  EXPECT_EQ(t->params.get(), model_params_row(0));
  EXPECT_EQ(t->control.get(), default_wizard_control.get());
  EXPECT_EQ(t->spawn_class, 10);
  EXPECT_EQ(t->alert_byte, 250);
  EXPECT_EQ(t->thing_seed, 0xFFFFFFF0u + 41);  // wraps in 32 bits
  EXPECT_EQ(t->tick_phase, 41);
  EXPECT_EQ(t->thing_class, 0);
}

TEST_F(ThingSlots, RebuildPutsTheLowestFreeSlotOnTop) {
  // Every slot is made busy except 500 and 20. Slot 700 is marked recyclable and slot 30 marked
  // for deletion; slot 30 is not counted free.
  for (int i = 1; i < kThingSlots; ++i) thing_at(i)->thing_class = kClassInert13;
  thing_at(500)->thing_class = 0;
  thing_at(20)->thing_class = 0;
  thing_at(700)->flags |= kThingRecyclable;
  thing_at(30)->flags |= kThingDeleteMark;
  rebuild_free_things();
  // 500 lies below 20 on the stack, so 20 comes out first and 500 next.
  EXPECT_EQ(free_stack_slots(), (std::vector<int>{500, 20}));
  EXPECT_EQ(world->recycle_top, 1);
  EXPECT_EQ(thing_index(thing_alloc()), 20);
  EXPECT_EQ(thing_index(thing_alloc()), 500);
}

TEST_F(ThingSlots, FullWorldTakesOverTheRecyclableThing) {
  for (int i = 1; i < kThingSlots; ++i) {
    // All 999 slots are filled, each thing at its own position, so nothing is free and only the
    // take-over path remains.
    Thing* t = make(kClassInert13, 0, 0, at(i * 64, i * 3));
    ASSERT_NE(t, nullptr);
    t->health = 77;
  }
  Thing* old = thing_at(17);
  old->flags |= kThingRecyclable;
  Position where = old->pos;
  rebuild_free_things();
  // The three list heads point at other things; the take-over is expected to zero them all.
  game_state->wizard_list = thing_at(5);
  game_state->creature_lists[3] = thing_at(6);
  game_state->missile_list = thing_at(7);

  Thing* t = thing_alloc();
  ASSERT_EQ(thing_index(t), 17);
  EXPECT_EQ(t->health, 0);
  EXPECT_EQ(t->thing_class, 0);
  EXPECT_EQ(t->flags & kThingInCell, 0u);
  EXPECT_NE(cell_thing_map[cell_of(where)], 17);
  EXPECT_EQ(game_state->wizard_list.addr(), 0u);
  EXPECT_EQ(game_state->creature_lists[3].addr(), 0u);
  EXPECT_EQ(game_state->missile_list.addr(), 0u);
  // After the take-over no slot is free or recyclable, so allocation fails.
  EXPECT_EQ(thing_alloc(), nullptr);  // nothing left
  expect_chains_consistent();
}

TEST_F(ThingSlots, StaleRecycleEntryIsNotTakenOver) {
  // Slot 9 was stacked as recyclable, then deleted and handed out again to a
  // thing that may not be taken over.
  for (int i = 1; i < kThingSlots; ++i) make(kClassInert13, 0, 0, at(0, 0));
  thing_at(9)->flags |= kThingRecyclable;
  thing_at(4)->flags |= kThingRecyclable;
  rebuild_free_things();  // recycle stack: 9 on top of 4
  // Deleting 9 frees it, and the next make gets it back, now without the recyclable flag, while
  // the recycle stack still lists 9 on top.
  delete_thing(thing_at(9));
  Thing* again = make(kClassInert13, 1, 1, at(0, 0));
  ASSERT_EQ(thing_index(again), 9);
  // The world is full again, so thing_alloc turns to the recycle stack. Entry 9 no longer carries
  // the flag and is passed over in favour of 4.
  Thing* t = thing_alloc();
  EXPECT_EQ(thing_index(t), 4);
  EXPECT_EQ(thing_at(9)->thing_class, kClassInert13);
}

TEST_F(ThingSlots, MoveWithinTheCellKeepsTheChain) {
  Thing* a = make(kClassInert13, 0, 0, at(0x1010, 0x2020));
  Thing* b = make(kClassInert13, 0, 0, at(0x1080, 0x2080));
  // The cell comes from the high bytes of x and y, so both things lie in cell (0x10, 0x20), and b,
  // linked last, heads the chain.
  int cell = cell_of(a->pos);
  ASSERT_EQ(cell_thing_map[cell], thing_index(b));
  // Staying in the cell returns 0 and keeps the chain order, while the position, z included, is
  // updated.
  EXPECT_EQ(move_thing(a, at(0x10FF, 0x20FF, 77)), 0);
  EXPECT_EQ(a->pos.x, 0x10FF);
  EXPECT_EQ(a->pos.z, 77);
  EXPECT_EQ(cell_thing_map[cell], thing_index(b));
  EXPECT_EQ(b->cell_next, thing_index(a));

  // x 0x1100 is the next cell column. The call returns 1, a heads its new chain and b is left
  // alone in the old one.
  EXPECT_EQ(move_thing(a, at(0x1100, 0x20FF)), 1);
  EXPECT_EQ(cell_thing_map[cell_of(a->pos)], thing_index(a));
  EXPECT_EQ(cell_thing_map[cell], thing_index(b));
  EXPECT_EQ(b->cell_next, 0);
  expect_chains_consistent();
}

TEST_F(ThingSlots, LinkingALinkedThingChangesNothing) {
  Thing* a = make(kClassInert13, 0, 0, at(0x0505, 0x0505, 9));
  // Linking a thing that is already linked is expected to keep its old position and leave the
  // target cell empty.
  link_thing_to_cell(a, at(0x9999, 0x9999, 1));
  EXPECT_EQ(a->pos.x, 0x0505);
  EXPECT_EQ(a->pos.z, 9);
  EXPECT_EQ(cell_thing_map[cell_of(at(0x9999, 0x9999))], 0);
  // Unlink reports 1 while the thing was linked and 0 once it is not.
  EXPECT_EQ(unlink_thing_from_cell(a), 1);
  EXPECT_EQ(unlink_thing_from_cell(a), 0);
  expect_chains_consistent();
}

TEST_F(ThingSlots, RelinkAlwaysPutsTheThingFirst) {
  Thing* a = make(kClassInert13, 0, 0, at(0x0300, 0x0300));
  Thing* b = make(kClassInert13, 0, 0, at(0x0310, 0x0310));
  // Relinking to the position it already has still returns 1 and moves a in front of b.
  EXPECT_EQ(relink_thing(a, a->pos), 1);
  EXPECT_EQ(cell_thing_map[cell_of(a->pos)], thing_index(a));
  EXPECT_EQ(a->cell_next, thing_index(b));
  expect_chains_consistent();
}

TEST_F(ThingSlots, DeletedSlotIsFreedOnceAndTheNullThingNever) {
  Thing* a = make(kClassInert13, 0, 0, at(0x0300, 0x0300));
  int before = thing_slots_free();
  delete_thing(a);
  // A second delete and a delete of the null thing are expected to change nothing, so only one
  // slot is freed in all.
  delete_thing(a);
  delete_thing(null_thing());
  EXPECT_EQ(thing_slots_free(), before + 1);
  // The slot is still readable after deletion; its class is cleared and its cell no longer lists
  // it.
  EXPECT_EQ(cell_thing_map[cell_of(a->pos)], 0);
  EXPECT_EQ(a->thing_class, 0);
}

TEST_F(ThingSlots, SmallSetters) {
  Thing* t = make(kClassInert13, 0, 0, at(0, 0));
  t->max_health = 901;
  thing_full_health(t);
  EXPECT_EQ(t->health, 901);
  t->max_health = -7;
  // thing_half_mana takes max_health shifted right by one: -7 >> 1 = -4.
  thing_half_mana(t);
  EXPECT_EQ(t->mana, -4);  // arithmetic shift
  // set_thing_size returns its thing and uses the first size for both width and depth.
  EXPECT_EQ(set_thing_size(t, 300, -5), t);
  EXPECT_EQ(t->half_width, 300);
  EXPECT_EQ(t->half_depth, 300);
  EXPECT_EQ(t->half_height, -5);
}

TEST_F(ThingSlots, AnimationSetsFramesAndBox) {
  // Every test shares animation_table, so row 40 is saved here and put back at the end. EXPECT
  // failures do not stop the test before that point.
  AnimationRow saved = animation_table[40];
  // A 3 by 201 row gives half sizes 3 / 2 = 1 and 201 / 2 = 100 for the plain and sized setters.
  // The double setter gives twice those values, and the half setter gives half of them.
  animation_table[40].world_width = 3;
  animation_table[40].world_height = 201;
  animation_table[40].kind = 24;
  Thing* t = make(kClassInert13, 0, 0, at(0, 0));
  t->frame = 9;
  struct Case {
    void (*set)(Thing*, uint16_t);
    int half_width, half_height;
  } cases[] = {
      {thing_set_animation, 1, 100},
      {thing_set_animation_sized, 1, 100},
      {thing_set_animation_double, 2, 200},
      {thing_set_animation_half, 0, 50},  // 1 / 2 truncates to 0
  };
  for (const Case& c : cases) {
    c.set(t, 40);
    EXPECT_EQ(t->animation, 40);
    EXPECT_EQ(t->frame, 0);
    EXPECT_EQ(t->frame_count, 4);
    EXPECT_EQ(t->box_low, 100);
    EXPECT_EQ(t->half_width, c.half_width);
    EXPECT_EQ(t->half_depth, c.half_width);
    EXPECT_EQ(t->half_height, c.half_height);
  }
  thing_set_animation(t, 60000);  // beyond the table: the empty end row
  EXPECT_EQ(t->half_width, 0);
  EXPECT_EQ(t->frame_count, 1);
  animation_table[40] = saved;
}

// A building sprite table of two rows in the PC's memory.
class Buildings : public WorldTest {
 protected:
  // The table is 18 rows of 6 bytes, and only row 17 has a size: 6 by 4, in bytes 4 and 5. Being
  // static, it keeps its PC address for the whole process, and building_tab and building_tab_end
  // bracket it.
  void SetUp() override {
    WorldTest::SetUp();
    static pc::Static<std::array<uint8_t, 18 * 6>> tab;
    tab->fill(0);
    (*tab)[17 * 6 + 4] = 6;  // kind 17: 6 x 4 cells, as the loader keeps them in 320 x 200
    (*tab)[17 * 6 + 5] = 4;
    *building_tab = pc::Ptr32<uint8_t>(tab.addr());
    *building_tab_end = pc::Ptr32<uint8_t>(tab.addr() + 18 * 6);
  }
  // Clearing both pointers leaves later tests with no building table.
  void TearDown() override {
    *building_tab = nullptr;
    *building_tab_end = nullptr;
  }
};

TEST_F(Buildings, BoxByResolution) {
  Thing* t = make(kClassEffect, kBuildingModel, 51, at(0, 0));
  // Mode 1 halves the stored 6 x 4 to 3 x 2 cells of 128 each, added to 640; mode 8 takes the
  // stored 6 whole.
  screen_mode_flags = 1;
  set_building_box(t, 17);
  EXPECT_EQ(t->half_width, 3 * 128 + 640);
  EXPECT_EQ(t->half_depth, 2 * 128 + 640);
  EXPECT_EQ(t->box_low, -8192);
  EXPECT_EQ(t->half_height, 16384);
  screen_mode_flags = 8;
  set_building_box(t, 17);
  EXPECT_EQ(t->half_width, 6 * 128 + 640);
  // Kind 400 lies past building_tab_end, so the footprint is 0 and only the 640 remains.
  set_building_box(t, 400);  // not in the table: no footprint
  EXPECT_EQ(t->half_width, 640);
}

TEST_F(Buildings, PlaceSnapsToAnEvenCornerOnTheMeanGround) {
  screen_mode_flags = 1;
  // Cell (11, 20): cx = 11 - 3 / 2 = 10, cy = 20 - 2 / 2 = 19, an odd sum: one cell along x.
  height_map[19 * 256 + 11] = 4;
  // These four are the corners of the block from (11, 19) to (14, 21). The expected z is their
  // mean, (4 + 8 + 12 + 17) >> 2 = 10, times 32, which is 320; the given z of 999 is replaced.
  height_map[19 * 256 + 14] = 8;
  height_map[21 * 256 + 14] = 12;
  height_map[21 * 256 + 11] = 17;
  Thing* t = make(kClassEffect, kBuildingModel, 51, at(11 * 256 + 77, 20 * 256 + 200, 999));
  place_building(t, 17);
  EXPECT_EQ(t->pos.x, 12 * 256);
  EXPECT_EQ(t->pos.y, 20 * 256);
  EXPECT_EQ(t->pos.z, ((4 + 8 + 12 + 17) >> 2) * 32);
  EXPECT_EQ(t->counter, 2);
  // max_speed holds the capacity, the stored width times the stored height over 16: 24 >> 4 = 1.
  EXPECT_EQ(t->max_speed, (6 * 4) >> 4);
  EXPECT_EQ(t->health, 30);
  EXPECT_EQ(t->damage, 2000);
  EXPECT_EQ(t->damage_mask & 0x02, 0x02);
  EXPECT_EQ(t->kind, 17);
  EXPECT_EQ(t->half_width, 3 * 128 + 640);
  expect_chains_consistent();
}

// The table holds its sizes doubled in 320 x 200 and as in the file in
// 640 x 480; a building placed in either resolution is the same thing.
TEST_F(Buildings, PlacementIsTheSameInBothResolutions) {
  auto place = [&](uint16_t mode, uint8_t stored_w, uint8_t stored_h) {
    // Each run resets the world and the slots and fills the same height pattern, so the two
    // placements differ only in mode and stored size.
    use_test_world();
    reset_free_things();
    pc::poke8(building_tab->addr() + 17 * 6 + 4, stored_w);
    pc::poke8(building_tab->addr() + 17 * 6 + 5, stored_h);
    screen_mode_flags = mode;
    for (int i = 0; i < kMapCells; ++i) height_map[i] = uint8_t(i * 7 % 50);
    Thing* t = make(kClassEffect, kBuildingModel, 51, at(40 * 256 + 10, 60 * 256 + 10));
    place_building(t, 17);
    return *t;
  };
  // 12 x 10 is 6 x 5 doubled, as the 320 x 200 table stores it; both give a capacity of 120 >> 4 =
  // 7.
  Thing low = place(1, 12, 10), high = place(8, 6, 5);
  // Mode 1 is put back for the tests that follow.
  screen_mode_flags = 1;
  EXPECT_EQ(low.max_speed, (12 * 10) >> 4);
  EXPECT_EQ(high.max_speed, low.max_speed);
  EXPECT_EQ(high.pos.x, low.pos.x);
  EXPECT_EQ(high.pos.y, low.pos.y);
  EXPECT_EQ(high.pos.z, low.pos.z);
  EXPECT_EQ(high.half_width, low.half_width);
  EXPECT_EQ(high.half_depth, low.half_depth);
}

// In 640 x 480 the capacity counts the sizes doubled, as the 320 x 200 table
// holds them; a size over 127 counts whole instead of wrapping in a byte.
TEST_F(Buildings, ALargePlanKeepsItsCapacityIn640) {
  // A stored width of 130 doubles to 260 and the height of 2 to 4, so (260 * 4) >> 4 = 65 is
  // expected.
  pc::poke8(building_tab->addr() + 17 * 6 + 4, 130);
  pc::poke8(building_tab->addr() + 17 * 6 + 5, 2);
  screen_mode_flags = 8;
  Thing* t = make(kClassEffect, kBuildingModel, 51, at(40 * 256, 60 * 256));
  place_building(t, 17);
  screen_mode_flags = 1;
  EXPECT_EQ(t->max_speed, (260 * 4) >> 4);
}

TEST_F(ThingSlots, CameraFollowsTheWizardUnlessPaused) {
  PlayerRecord& p = world->players[0];
  // The test reads the view at index view_count - 1, here 31.
  p.view_count = 32;
  p.camera_template.zoom = 128;
  Thing* w = make(kClassWizard, kHumanWizardModel, 0, at(1000, 2000, 300));
  w->heading = 700;
  w->control = &p.wizard_control;
  p.wizard_control.push_speed = 40;
  p.wizard_control.heading_accumulator = -12;
  p.wizard_control.pitch_accumulator = -7;
  game_state->blink_phase[1] = 1;
  EXPECT_EQ(update_player_camera(&p, w), 1);
  const CameraView& v = p.camera_views[31];
  EXPECT_EQ(v.x, 1000);
  EXPECT_EQ(v.y, 2000);
  EXPECT_EQ(v.z, 300);
  EXPECT_EQ(v.heading, 700);
  EXPECT_EQ(v.roll, -12);
  EXPECT_EQ(v.zoom, 128);
  EXPECT_EQ(v.horizon, 40 / 16 * 1 + -7 / 2 - 40 / 8);  // 2 - 3 - 5

  // While paused, the view is expected to keep the old position even though the wizard moved to x
  // 5.
  game_state->flags2 = kFlags2Paused;
  w->pos.x = 5;
  update_player_camera(&p, w);
  EXPECT_EQ(v.x, 1000);
  game_state->flags2 = 0;
  p.view_count = 0;  // no view: nothing written
  EXPECT_EQ(update_player_camera(&p, w), 1);
}

TEST_F(ThingSlots, SnapshotReferencesAreRebuilt) {
  world->player_count = 2;
  Thing* w0 = make(kClassWizard, kHumanWizardModel, 0, at(0, 0));
  Thing* w1 = make(kClassWizard, kComputerWizardModel, 1, at(0, 0));
  Thing* other = make(kClassInert13, 0, 0, at(0, 0));
  world->players[0].wizard = thing_index(w0);
  world->players[1].wizard = thing_index(w1);
  // As written by a program whose table lay 0x40 bytes higher.
  uint32_t shift = 0x40;
  // Rows 7 and 8 are written 0x40 higher, as if the table had moved; the repair is expected to
  // bring both back to their rows.
  w0->params.set_addr(pc::linear_of(model_params_row(7)) + shift);
  w1->params.set_addr(pc::linear_of(model_params_row(8)) + shift);
  other->params.set_addr(0x12345);  // off the table even after the move
  // Control pointers that do not point at the owning player's wizard_control are expected to be
  // replaced: a wizard's by its player's wizard_control, any other thing's by the default.
  w0->control.set_addr(0x777);
  other->control.set_addr(0x999);
  fix_snapshot_pointers();
  EXPECT_EQ(w0->params.get(), model_params_row(7));
  EXPECT_EQ(w1->params.get(), model_params_row(8));
  EXPECT_EQ(other->params.get(), model_params_row(0));
  EXPECT_EQ(w0->control.get(), &world->players[0].wizard_control);
  EXPECT_EQ(w1->control.get(), &world->players[1].wizard_control);
  EXPECT_EQ(other->control.get(), default_wizard_control.get());

  // With a computer wizard in slot 0 (every player the computer's), its own
  // row tells how far the table moved.
  world->players[0].wizard = thing_index(w1);
  // Swapping the wizards puts the computer wizard w1 in slot 0, and the same shift is expected to
  // be found from its row 8.
  world->players[1].wizard = thing_index(w0);
  w0->params.set_addr(pc::linear_of(model_params_row(7)) + shift);
  w1->params.set_addr(pc::linear_of(model_params_row(8)) + shift);
  fix_snapshot_pointers();
  EXPECT_EQ(w0->params.get(), model_params_row(7));
  EXPECT_EQ(w1->params.get(), model_params_row(8));
}

TEST(ModelParamsTable, RowsAsGiven) {
  // These are spot checks of a few rows; row 30 is the end row, zero in the fields checked.
  EXPECT_EQ(model_params_row(0)->id, 0);
  EXPECT_EQ(model_params_row(7)->id, 7);
  EXPECT_EQ(model_params_row(7)->terrain_mask, 0xFFFFFEFFu);
  EXPECT_EQ(model_params_row(7)->min_height, 128);
  EXPECT_EQ(model_params_row(12)->view_half_angle, 170);
  EXPECT_EQ(model_params_row(18)->terrain_mask, 1u);
  EXPECT_EQ(model_params_row(23)->view_half_angle, 1991);
  EXPECT_EQ(model_params_row(29)->sight_range, 3072);
  EXPECT_EQ(model_params_row(30)->max_turn, 0);  // the end row
  EXPECT_EQ(model_params_row(30)->terrain_mask, 0u);
}

// 10,000 random allocations, links, moves, relinks, unlinks, deletions and
// take-overs of recyclable things in a world that fills up, checked against
// a plain model of which thing lies in which cell.
TEST_F(ThingSlots, RandomOperationsKeepEveryChainConsistent) {
  // A fixed seed makes every run take the same operations.
  std::mt19937 rng(20240517);
  // model keeps, for each cell, the slots that should be in its chain. live lists the slots this
  // test holds, and is_live marks the same slots by index.
  std::map<int, std::set<int>> model;  // cell -> slots
  std::vector<int> live;
  std::vector<bool> is_live(kThingSlots, false);
  int taken_over = 0;
  auto random_pos = [&] {
    // Mostly a few crowded cells at the map corner, some anywhere.
    int x = (rng() % 4 == 0) ? int(rng() % 65536) : int(0xFE00 + rng() % 0x400);
    int y = (rng() % 4 == 0) ? int(rng() % 65536) : int(0xFF00 + rng() % 0x300);
    return at(x & 0xFFFF, y & 0xFFFF, int(rng() % 2000));
  };
  auto check_cell = [&](int cell) {
    std::set<int> chain;
    for (uint16_t i = cell_thing_map[cell]; i != 0; i = thing_at(i)->cell_next) {
      // A failed insert means a slot came round twice, through a repeat or a loop in the chain.
      ASSERT_TRUE(chain.insert(i).second);
    }
    ASSERT_EQ(chain, model[cell]) << "cell " << cell;
  };
  for (int op = 0; op < 10000; ++op) {
    int kind = int(rng() % 20);
    // A rebuild every 500 operations turns recyclable marks into take-over candidates.
    if (op % 500 == 499) rebuild_free_things();
    // Kinds 0..5 allocate, which is 30 percent of operations, or any operation while nothing is
    // live.
    if (live.empty() || kind < 6) {
      bool full = thing_slots_free() == 0;
      Thing* t = thing_alloc();
      if (!t) continue;
      int slot = thing_index(t);
      // A slot that is already live can only come back through a take-over, which the test expects
      // only when no slot was free. Its old cell entry is dropped from the model.
      if (is_live[slot]) {  // a recyclable thing taken over: out of its cell
        ASSERT_TRUE(full);
        for (auto& [cell, slots] : model) {
          if (slots.erase(slot)) check_cell(cell);
        }
        ++taken_over;
      } else {
        is_live[slot] = true;
        live.push_back(slot);
      }
      t->thing_class = kClassInert13;
      Position p = random_pos();
      link_thing_to_cell(t, p);
      model[cell_of(p)].insert(slot);
      check_cell(cell_of(p));
      continue;
    }
    size_t pick = rng() % live.size();
    int slot = live[pick];
    Thing* t = thing_at(slot);
    int old_cell = cell_of(t->pos);
    bool linked = t->flags & kThingInCell;
    Position p = random_pos();
    switch (kind) {
      case 6: case 7: case 8: case 9: {  // move
        int changed = move_thing(t, p);
        // move_thing is expected to report 1 exactly when the cell changes. The model links an
        // unlinked thing only in that case.
        EXPECT_EQ(changed, cell_of(p) != old_cell ? 1 : 0);
        if (linked || changed) {
          model[old_cell].erase(slot);
          model[cell_of(p)].insert(slot);
        }
        break;
      }
      case 10: case 11:  // relink
        relink_thing(t, p);
        model[old_cell].erase(slot);
        model[cell_of(p)].insert(slot);
        break;
      case 12:  // unlink
        EXPECT_EQ(unlink_thing_from_cell(t), linked ? 1 : 0);
        model[old_cell].erase(slot);
        break;
      case 13: case 14:  // link at a new place (nothing when already linked)
        link_thing_to_cell(t, p);
        if (!linked) model[cell_of(p)].insert(slot);
        break;
      case 15: case 16: case 17:  // may be taken over once the stacks are rebuilt
        t->flags |= kThingRecyclable;
        break;
      // Kinds 18 and 19 delete, the last 10 percent.
      default:  // delete
        delete_thing(t);
        model[old_cell].erase(slot);
        is_live[slot] = false;
        live.erase(live.begin() + long(pick));
        break;
    }
    // Both the old cell and the thing's current cell are checked after every change.
    check_cell(old_cell);
    check_cell(cell_of(t->pos));
    // ASSERT failures inside the lambdas leave only the lambda, so the test stops here once one
    // has happened.
    if (HasFatalFailure()) return;
    if (op % 1000 == 999) {
      expect_chains_consistent();
      // The free stack holds exactly the free slots, each once.
      std::vector<int> free_slots = free_stack_slots();
      std::sort(free_slots.begin(), free_slots.end());
      EXPECT_EQ(std::adjacent_find(free_slots.begin(), free_slots.end()), free_slots.end());
      // A taken-over slot stays in live, so free and live slots together must still make all 999.
      EXPECT_EQ(free_slots.size() + live.size(), 999u);
      for (int s : free_slots) EXPECT_EQ(thing_at(s)->thing_class, 0);
    }
  }
  EXPECT_GT(taken_over, 100);  // the world was full for a good part of the run
}

}  // namespace

}  // namespace flight
