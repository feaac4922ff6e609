// A world in the PC's memory for the tests: both central records, the map
// arrays cleared and the slots reset.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "flight/core/landscape.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world.h"

namespace flight {

void use_test_world();  // points world and game_state at zeroed test records

class WorldTest : public testing::Test {
 protected:
  void SetUp() override {
    use_test_world();
    reset_free_things();
  }

  static Position at(int x, int y, int z = 0) {
    Position p;
    p.x = uint16_t(x);
    p.y = uint16_t(y);
    p.z = int16_t(z);
    return p;
  }

  // One turn as the world plays it for the things of the given classes
  // alone (a bit per class): deletions, the class lists, then each such
  // thing's handler and its age, in slot order.
  static void turn_of_classes(uint32_t classes) {
    for (int i = 1; i < kThingSlots; ++i) {
      Thing* t = thing_at(i);
      if (t->thing_class != 0 && (t->flags & kThingDeleteMark)) delete_thing(t);
    }
    rebuild_class_lists();
    for (int i = 1; i < kThingSlots; ++i) {
      Thing* t = thing_at(i);
      if (!(classes >> (t->thing_class & 31) & 1)) continue;
      const ThingStateRow* row = thing_state_row(t->thing_class, t->state);
      if (!row || !row->active) continue;
      row->handler(t);
      t->tick_phase = uint8_t(t->tick_phase + 1);
    }
  }

  // A live thing of the class, model and state, linked at p.
  static Thing* make(int cls, int model, int state, Position p) {
    Thing* t = thing_alloc();
    if (!t) return nullptr;
    t->thing_class = uint8_t(cls);
    t->model = uint8_t(model);
    t->state = int8_t(state);
    link_thing_to_cell(t, p);
    return t;
  }
};

}  // namespace flight
