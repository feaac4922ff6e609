// A generated world run for 1,000 turns: its hash every 100 turns must equal
// the committed log in every build. The world holds only things whose
// behaviour is fixed here (the inert classes), moved, turned, marked,
// recycled and respawned by a seeded driver between the turns, so the log
// changes only when slots, chains, lists, the tick or the geometry change.
// UPDATE_GOLDEN=1 rewrites the log.
#include "platform/tests/source_path.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "flight/core/geometry.h"
#include "flight/core/tests/golden_text.h"
#include "flight/core/tests/world_fixture.h"
#include "flight/core/world_hash.h"

namespace flight {

namespace {

struct Driver {
  uint32_t r;
  uint32_t next(uint32_t n) {
    r = seed_step(r);
    return (r >> 8) % n;
  }
};

int32_t ground(const Position& p) { return height_map[cell_of(p)] * 32; }

void generate_world() {
  use_test_world();
  world->seed = 0x5EED1234u;
  world->player_count = 1;
  Driver d{42};
  for (int i = 0; i < kMapCells; ++i) height_map[i] = uint8_t(d.next(197));
  reset_free_things();
  // Held-back entries that turns 100, 200, ... release.
  for (int i = 1; i < 200; ++i) {
    LevelThingEntry& e = world->level.things[i];
    e.thing_class = uint16_t(i % 3 == 0 ? 7 : 13);
    e.model = uint16_t(i % 3 == 0 ? 4 : i % 4);
    e.cell_x = uint16_t(d.next(256));
    e.cell_y = uint16_t(d.next(256));
    e.trigger_key = uint16_t(1 + i % 5);
  }
}

// A new thing through the class tables, placed in a cell by the driver.
void create_one(Driver& d) {
  Position p;
  p.x = uint16_t(d.next(65536));
  p.y = uint16_t(d.next(65536));
  p.z = int16_t(ground(p) + 64);
  Thing* t = d.next(3) == 0 ? thing_create(p, kClassInert7, 4) : thing_create(p, kClassInert13, int(d.next(4)));
  if (t) link_thing_to_cell(t, p);
}

void drive_turn(Driver& d, int turn) {
  if (turn % 100 == 0) spawn_level_things(uint16_t(1 + (turn / 100) % 5), turn % 200 == 0);
  if (turn % 50 == 0) rebuild_free_things();
  if (turn % 250 == 125) {
    while (thing_slots_free() > 0) create_one(d);  // a full world: later ones take over recyclables
  }
  for (int k = 0; k < 60; ++k) {
    Thing* t = thing_at(1 + int(d.next(999)));
    switch (t->thing_class) {
      case 0:
        create_one(d);
        break;
      case kClassInert7: {
        Thing* other = thing_at(1 + int(d.next(999)));
        if (other->thing_class != 0 && distance_3d(t->pos, other->pos) < 20000) {
          t->heading = uint16_t((t->heading + turn_toward(t->heading, heading_to(t->pos, other->pos), 0, 56)) & 2047);
          t->pitch = int16_t(pitch_to(t->pos, other->pos));
        }
        Position p = t->pos;
        move_by_angles(&p, t->heading, uint16_t(t->pitch & 2047), int16_t(t->speed * 8));
        keep_above_ground(&p, ground(p), 64, 1024, -16);
        move_thing(t, p);
        if (d.next(40) == 0) t->flags |= kThingRecyclable;
        break;
      }
      case kClassInert13:
        switch (d.next(20)) {
          case 0: mark_thing_for_deletion(t); break;
          case 1: t->flags |= kThingRecyclable; break;
          case 2: t->state = int8_t(4 + d.next(3)); break;  // a state its table lacks
          case 3: unlink_thing_from_cell(t); break;
          case 4: {
            Position p = t->pos;
            p.x = uint16_t(p.x + d.next(768) - 384);
            relink_thing(t, p);
            break;
          }
          default: break;
        }
        break;
      default:
        break;
    }
  }
}

std::string run_log() {
  generate_world();
  Driver d{7};
  std::ostringstream log;
  for (int turn = 1; turn <= 1000; ++turn) {
    drive_turn(d, turn);
    world_tick();
    if (turn % 100 == 0) {
      int live = 0, linked = 0;
      for (int i = 1; i < kThingSlots; ++i) {
        live += thing_at(i)->thing_class != 0;
        linked += (thing_at(i)->flags & kThingInCell) != 0;
      }
      char line[96];
      std::snprintf(line, sizeof line, "turn %4d live %3d linked %3d free %3d hash %016llx\n", turn, live, linked,
                    int(thing_slots_free()), (unsigned long long)world_hash());
      log << line;
    }
  }
  return log.str();
}

TEST(WorldGolden, ThousandTurnsHashAsCommitted) {
  std::string log = run_log();
  EXPECT_EQ(run_log(), log) << "two runs in one process differ";

  expect_golden_text(log, "world_hash_1000.txt");
}

}  // namespace

}  // namespace flight
