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
