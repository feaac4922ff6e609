/*
 * Reshapes the landscape after plans read from the building table. footprint_of turns a 6-byte row
 * into a plan address and a size, for_each_code walks the plan's run-length cell codes, and
 * target_of and feature_of turn each code into a height and a terrain type. A building rises over
 * several turns, then stands, where it takes hits, changes owner and releases occupants, and
 * finally collapses through collapse, which also lowers castle walls. Wall blocks stamp their
 * cells in a single turn. The castle builder and dismantler ease a site toward its new level over
 * many turns; they mark the cells they unlock with the ripple bit, lock them again at the end and
 * hand the castle back by setting its build_phase to 2.
 */
#include "flight/core/buildings.h"

#include <algorithm>
#include <vector>

#include "flight/core/animation_table.h"
#include "flight/core/effects.h"
#include "flight/core/geometry.h"
#include "flight/core/landscape.h"
#include "flight/core/player_wizard.h"
#include "flight/core/screen_mode.h"
#include "flight/core/sound_ids.h"
#include "flight/core/sound_requests.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"

namespace flight {

// Arena addresses of the table's start and its end; footprint_of treats 0 in either as not loaded.
pc::Static<pc::Ptr32<uint8_t>> building_tab;
pc::Static<pc::Ptr32<uint8_t>> building_tab_end;

namespace {

// When set on a builder, castle_builder_state kills the things in every cell it shapes.
constexpr uint32_t kBuilderClearsCells = 0x10000;  // set by the castle on a raising builder

// State numbers these handlers set; a building goes from rising (51) to standing (52) to collapse
// (53).
constexpr int kStateWallUp = 27;
constexpr int kStateDismantler = 43;
constexpr int kStateBuilder = 44;
constexpr int kStateRising = 51;
constexpr int kStateStanding = 52;
constexpr int kStateCollapse = 53;


// The creature model and starting state that a building releases.
struct Occupant {
  int model;
  int state;
};
constexpr Occupant kArcher{4, 25};
constexpr Occupant kBuilder{12, 73};
constexpr Occupant kVillager{13, 79};
constexpr Occupant kMerchant{14, 85};

// A footprint's plan: the sprite row of the building table, its size in cells.
struct Footprint {
  // A data value of 0 marks an empty plan, which for_each_code skips at once.
  uint32_t data = 0;
  int width = 0;
  int height = 0;
};

// The row of `kind`, or an empty plan when the table is not loaded or the kind
// lies beyond its end (a level can ask for any byte).
Footprint footprint_of(int kind) {
  Footprint f;
  uint32_t tab = building_tab->addr(), end = building_tab_end->addr();
  if (tab == 0 || end == 0 || kind < 0) return f;
  // Row address = start + kind * 6; kind 3 reads bytes 18-23, and the whole row must end at or
  // before building_tab_end.
  uint32_t row = tab + uint32_t(kind) * 6;
  if (row + 6 > end) return f;
  f.data = pc::peek32(row);
  f.width = pc::peek8(row + 4);
  f.height = pc::peek8(row + 5);
  // The halving truncates, so an odd width of 7 becomes 3.
  if (screen_mode_flags == 1) {  // kept doubled in 320 x 200
    f.width /= 2;
    f.height /= 2;
  }
  // A bad data address also clears the size, so callers handle it exactly like a missing row.
  if (f.data == 0 || f.data >= pc::memory_size()) f = Footprint{};
  return f;
}

// The corner nearest the thing.
int corner_x(const Thing* t) { return ((int(uint16_t(t->pos.x)) + 128) >> 8) & 255; }
// Rounds to the nearest corner the same way corner_x does: y = 640 gives (640 + 128) >> 8 = 3. The
// mask wraps the result onto the 256-cell map.
int corner_y(const Thing* t) { return ((int(uint16_t(t->pos.y)) + 128) >> 8) & 255; }

// The plan's first corner when it is laid centred on (cx, cy).
int left_of(const Footprint& f, int cx) { return cx - f.width / 2; }
// With even sizes the plan reaches further before the centre: height 4 at cy 10 covers rows 8-11.
int top_of(const Footprint& f, int cy) { return cy - f.height / 2; }

// Calls f(x, y, code, offset) for every cell code of the plan laid centred on
// (cx, cy), in data order; x and y are unwrapped, offset counts from the
// plan's first byte. A plan without its row ends stops at the end of memory.
template <class F>
void for_each_code(const Footprint& fp, int cx, int cy, F&& f) {
  if (fp.data == 0) return;
  const int x0 = left_of(fp, cx), y0 = top_of(fp, cy);
  const uint32_t top = pc::memory_size();
  uint32_t at = fp.data;
  int row = 0, column = 0;
  // Plan bytes: 0 ends a row, a negative b skips -b columns, and a positive b is followed by b
  // cell codes. For example, 2,16,17,-1,1,5,0 gives codes 16 and 17 at columns 0 and 1, then code
  // 5 at column 3, then ends the row. The walk stops once height rows have ended.
  while (row < fp.height && at < top) {
    // The byte is read as signed so that 0x80-0xFF act as skips.
    int8_t b = int8_t(pc::peek8(at++));
    if (b == 0) {
      ++row;
      column = 0;
    } else if (b < 0) {
      column -= b;
    } else {
      // The offset also counts control bytes; collapse uses offset % 8 to lower some occupants.
      for (int i = 0; i < b && at < top; ++i, ++at, ++column)
        f(x0 + column, y0 + row, pc::peek8(at), at - fp.data);
    }
  }
}

// The terrain feature a code lays, or -1.
int feature_of(uint8_t code) {
  // Codes 1-6 and 8-13 give features 0-5, while 0, 7 and 14 give none. Codes 16-47 give 8 or 9,
  // codes 48-63 give (code & 15) / 3 + 10 (52 gives 11), and codes of 64 and above give code / 16
  // + 11 (64 gives 15).
  if (code <= 14) return code % 7 != 0 ? code % 7 - 1 : -1;
  if (code == 15) return 0;
  if (code <= 47) return code / 16 + 7;
  if (code <= 63) return (code & 15) / 3 + 10;
  return code / 16 + 11;
}

// The height a code asks for on a site of level L, or -1 to leave it.
int target_of(uint8_t code, int level) {
  // Codes 0-6 leave the height, 7-14 flatten to the site level and 15 asks for level + 56. For
  // codes 48-63, (code & 15) % 3 chooses +12, +16 or no change. Other codes use their low nibble
  // v: v = 0 leaves the height, otherwise the target is level + (v - 1) * 4, so 21 (v = 5) asks
  // for level + 16.
  if (code <= 6) return -1;
  if (code <= 14) return level;
  if (code == 15) return level + 56;
  if (code >= 48 && code <= 63) {
    switch ((code & 15) % 3) {
      case 1: return level + 12;
      case 2: return level + 16;
      default: return -1;
    }
  }
  if ((code & 15) == 0) return -1;
  return level + ((code & 15) - 1) * 4;
}

void lay_feature(int x, int y, uint8_t code) {
  int type = feature_of(code);
  if (type >= 0) set_cell_terrain(uint16_t(map_index(x, y)), uint8_t(type));
}

// Water under a shaped cell becomes rough ground (orientation and lock kept).
void water_to_rough(int c, bool keep_ripple) {
  // Only cells whose kind bits are all zero change. stamp_footprint keeps the ripple bit and the
  // rising state clears it.
  uint8_t& flag = cell_flag_map[c];
  if ((flag & kFlagKind) != 0) return;
  flag = uint8_t((flag & ~(kFlagKind | (keep_ripple ? 0 : kFlagRipple))) | kKindRough);
  retexture_cells(uint16_t(c), uint16_t(c));
}

void create_occupant(const Occupant& o, const Position& at) {
  // If no thing can be created, the occupant is simply lost.
  if (Thing* c = thing_create(at, kClassCreature, o.model)) set_thing_state(c, o.state);
}

// Every cell of the rectangle of `fp` laid on (cx, cy).
template <class F>
void for_each_site_cell(const Footprint& fp, int cx, int cy, F&& f) {
  const int x0 = left_of(fp, cx), y0 = top_of(fp, cy);
  for (int y = y0; y < y0 + fp.height; ++y)
    for (int x = x0; x < x0 + fp.width; ++x) f(map_index(x, y));
}

void retexture_site(const Footprint& fp, int cx, int cy) {
  // Retextures the span from the top-left corner index to the bottom-right one.
  if (fp.width == 0 || fp.height == 0) return;
  const int x0 = left_of(fp, cx), y0 = top_of(fp, cy);
  retexture_cells(uint16_t(map_index(x0, y0)), uint16_t(map_index(x0 + fp.width - 1, y0 + fp.height - 1)));
}

// The collapse of a plan: occupants out while they last, walls lowered,
// the rest roughened and sunk, the site smoothed.
void collapse(Thing* t) {
  const Footprint fp = footprint_of(t->kind);
  const int cx = corner_x(t), cy = corner_y(t);
  const int x0 = left_of(fp, cx), y0 = top_of(fp, cy);
  // The ground level is the thing's own height / 32 for model 0, and otherwise the average corner
  // height over the site.
  const int ground = t->model == 0 ? t->pos.z / 32 : terrain_corner_average(x0, y0, fp.height, fp.width);
  for_each_code(fp, cx, cy, [&](int x, int y, uint8_t code, uint32_t offset) {
    if (code == 0) return;
    // phase_counter holds the occupants still inside, and each non-zero code releases one at its
    // cell while any remain. The last one out is a builder, the three before it are archers and
    // earlier ones are random. With 4 inside, the first three codes give archers (left 3, 2, 1)
    // and the fourth a builder.
    if (t->phase_counter() > 0) {
      t->phase_counter() = int16_t(t->phase_counter() - 1);
      int h = offset % 8 == 7 ? ground - 10 : ground;
      Position at{uint16_t((x & 255) * 256), uint16_t((y & 255) * 256), int16_t(h * 32)};
      int left = t->phase_counter();
      if (left == 0) create_occupant(kBuilder, at);
      else if (left <= 3) create_occupant(kArcher, at);
      else building_occupant(t, at);
    }
    const int c = map_index(x, y);
    uint8_t& flag = cell_flag_map[c];
    uint8_t& height = height_map[c];
    // Codes up to 15 only lose their lock.
    if (code <= 15) {
      flag &= uint8_t(~kFlagLocked);
    } else if (code >= 48 && code <= 63) {
      flag &= uint8_t(~kFlagLocked);
      int kind = (code & 15) % 3;
      if (kind == 1 && height > 12) height = uint8_t(height - 12);
      if (kind >= 1 && height > 16) height = uint8_t(height - 16);
      retexture_cells_shaded(uint16_t(c), uint16_t(c));
    } else {
      // Other codes become rough ground that keeps only its orientation bits, so the lock and
      // ripple bits are cleared, and then sink by (v - 1) * 4. With v = 5 (drop 16), 21 rolls in
      // 50 take the full 16 and the rest take 16 minus 0-19; a cell no higher than the drop goes
      // to 0.
      flag = uint8_t((flag & kFlagOrientation) | kKindRough);
      retexture_cells_shaded(uint16_t(c), uint16_t(c));
      int v = code & 15;
      if (v != 0) {
        int drop = (v - 1) * 4;
        if (height > drop) {
          if (thing_random(t) % 50 <= 20) height = uint8_t(height - drop);
          else height = uint8_t(height - (drop - int(thing_random(t) % 20)));
        } else {
          height = 0;
        }
      }
    }
  });
  // Smoothing runs once after every cell has been changed, over the same rectangle.
  smooth_rectangle(x0, y0, fp.height, fp.width);
  mark_thing_for_deletion(t);
}

// One wall cell: a settled wall keeps its height, anything else rises by 48.
void wall_cell(int x, int y) {
  const int c = map_index(x, y);
  // A cell counts as settled when it and its west neighbour are already terrain 8 and no neighbour
  // stands more than 30 above it. Re-stamping a settled wall therefore does not raise it again. A
  // cell at 100 beside one at 140 is not settled and rises to 148.
  bool settled = terrain_type_map[c] == 8 && terrain_type_map[map_index(x - 1, y)] == 8;
  if (settled) {
    for (int n : {map_index(x - 1, y), map_index(x + 1, y), map_index(x, y + 1), map_index(x, y - 1)})
      if (int(height_map[n]) - int(height_map[c]) > 30) settled = false;
  }
  if (!settled) height_map[c] = uint8_t(height_map[c] + 48);
  set_corner_tile(uint16_t(c), 8);
}

// Locks the cells that flank a wall run.
void lock_mark(int x, int y) { cell_flag_map[map_index(x, y)] |= kFlagLocked; }

Thing* linked_castle(const Thing* t) {
  Thing* k = live_thing(t->linked_thing);
  // Only a wizard-class thing counts as the castle; without one the worker ends on its next turn.
  return k && k->thing_class == kClassWizard ? k : nullptr;
}

// Cells that a shaping step unlocked carry the ripple bit as a mark; they are
// locked again when the work ends.
void relock_marked(const Footprint& fp, int cx, int cy) {
  // Clears the mark and sets the lock in one step; unmarked cells are left as they are.
  for_each_site_cell(fp, cx, cy, [](int c) {
    if (cell_flag_map[c] & kFlagRipple) cell_flag_map[c] = uint8_t((cell_flag_map[c] & ~kFlagRipple) | kFlagLocked);
  });
}

}  // namespace

// --- creators ----------------------------------------------------------------

Thing* create_wall_block(const Position& pos) {
  Thing* t = new_effect(pos, {27, kStateWallUp, 2, pos.z / 32 + 48, 0, kDefault, kDefault, 0});
  if (!t) return nullptr;
  // The wall states read this as extra rows (rows = 10 + health) for up and down blocks, and as
  // the run length for across blocks.
  t->phase_counter() = 10;
  return t;
}

Thing* create_castle_dismantler(const Position& pos) {
  return new_effect(pos, {41, kStateDismantler, 0, kDefault, 0, kDefault, kDefault, kUnlinked});
}

Thing* create_castle_builder(const Position& pos) {
  Thing* t = new_effect(pos, {42, kStateBuilder, 0, kDefault, 0, kDefault, kDefault, kUnlinked});
  // With click_only set, castle_builder_state waits 25 turns instead of 1 before it relocks the
  // site and frees the castle.
  if (t) t->click_only = 1;  // a slow finish unless the castle asks for a quick one
  return t;
}

Thing* create_building(const Position& pos) {
  Thing* t = new_effect(pos, {45, kStateRising, 30, 100, DRAW_SCALED_FLAG_01, kDefault, kDefault, kHidden});
  if (!t) return nullptr;
  // The occupants that collapse and the standing state count down.
  t->phase_counter() = 4;
  t->flags |= kThingDamageable;
  t->damage_mask = 33;
  return t;
}

// --- buildings ---------------------------------------------------------------

void building_rising_state(Thing* t) {
  const Footprint fp = footprint_of(t->kind);
  const int cx = corner_x(t), cy = corner_y(t);
  const int level = t->pos.z / 32;
  // health counts the remaining rising steps; at 0 the building stands.
  t->health -= 1;
  const int32_t steps = t->health;
  if (steps != 0) {
    for_each_code(fp, cx, cy, [&](int x, int y, uint8_t code, uint32_t) {
      int target = target_of(code, level);
      if (target < 0) return;
      const int c = map_index(x, y);
      // Each step closes 1/steps of the gap, so the height lands exactly on the target when steps
      // is 1. A cell at 20 with target 60 and 4 steps left rises to 30.
      height_map[c] = uint8_t(height_map[c] + (target - int(height_map[c])) / steps);
      water_to_rough(c, false);
    });
    // Features are laid every fifth step and on the last one, not on every turn.
    if (steps % 5 == 0 || steps == 1)
      for_each_code(fp, cx, cy, [](int x, int y, uint8_t code, uint32_t) { lay_feature(x, y, code); });
    return;
  }
  retexture_site(fp, cx, cy);
  t->health = uint16_t(t->damage);
  t->flags |= kThingNotDrawn;
  t->state = kStateStanding;
  t->pos.z = int16_t(ground_height_at(t->pos));
  smooth_rectangle_border(cx, cy, fp.height / 2 + 2, fp.width / 2 + 2, 5);
}

void building_standing_state(Thing* t) {
  t->last_attacker = 0;
  // A building with negative health collapses on its next turn even without a new hit.
  if (t->health < 0) {
    t->state = kStateCollapse;
    return;
  }
  PendingDamage& hit = t->pending_damage[0];
  if (hit.owner != 0) {
    t->health -= hit.amount;
    if (t->health < 0) {
      t->killer = uint16_t(hit.owner);
      t->state = kStateCollapse;
      return;
    }
    const int16_t attacker = hit.owner;
    t->last_attacker = uint16_t(attacker);
    hit = PendingDamage{};
    // An archer leaves only while at least 3 occupants remain inside, so a few always stay for the
    // collapse.
    if (t->phase_counter() >= 3) {
      t->phase_counter() = int16_t(t->phase_counter() - 1);
      Position door = t->pos;
      door.x = uint16_t(door.x + t->half_width);
      create_occupant(kArcher, door);
      Thing* a = live_thing(attacker);
      // Only a wizard's own record: the shared default one steers everything else.
      if (a && a->model <= kComputerWizardModel)
        if (WizardControl* c = own_control(a)) c->aggression_marker = 200;
    }
  }
  PendingDamage& last = t->pending_damage[1];
  // A second hit slot from another wizard claims the building and shows the flag in that player's
  // colour (FLAG_01 plus the player index, clamped to 0-7).
  if (last.owner != 0 && uint16_t(last.owner) != t->owning_wizard) {
    Thing* hitter = live_thing(last.owner);
    t->owning_wizard = uint16_t(last.owner);
    sound_requests.play_sound_at(last.owner, -1, kSoundManaChime);
    t->flags &= ~kThingNotDrawn;
    int player = 0;
    if (WizardControl* c = own_control(hitter)) player = std::clamp<int>(c->player_index, 0, 7);
    thing_set_animation(t, uint16_t(DRAW_SCALED_FLAG_01 + player));
    last = PendingDamage{};
  }
  if (t->tick_phase % 40 == 0) {
    // Every 40th tick the mana becomes occupants * 256, so 4 occupants give 1024.
    t->mana = int32_t(t->phase_counter()) * 256;
    const int capacity = t->capacity();
    if (capacity > 5 && t->phase_counter() == capacity &&
        int(thing_random(t) % uint32_t(capacity)) > capacity - capacity / 16 - 2) {
      Position door = t->pos;
      door.x = uint16_t(door.x + t->half_width);
      building_occupant(t, door);
    }
  }
  note_loop_sound_31_distance(t);
}

void building_collapse_state(Thing* t) { collapse(t); }

void building_occupant(Thing* building, const Position& pos) {
  // Of the 12 outcomes, 2 give an archer, 2 a merchant, 3 a builder and 5 (4-8) a villager.
  switch (thing_random(building) % 12) {
    case 0:
    case 1: create_occupant(kArcher, pos); break;
    case 2:
    case 3: create_occupant(kMerchant, pos); break;
    case 9:
    case 10:
    case 11: create_occupant(kBuilder, pos); break;
    default: create_occupant(kVillager, pos); break;
  }
}

void stamp_footprint(Thing* t) {
  const Footprint fp = footprint_of(t->kind);
  const int cx = corner_x(t), cy = corner_y(t);
  const int level = t->pos.z / 32;
  // Sets the final heights at once, with no rising steps, and keeps the ripple bit; features are
  // laid only after every height is set.
  for_each_code(fp, cx, cy, [&](int x, int y, uint8_t code, uint32_t) {
    int target = target_of(code, level);
    if (target < 0) return;
    const int c = map_index(x, y);
    height_map[c] = uint8_t(target);
    water_to_rough(c, true);
  });
  for_each_code(fp, cx, cy, [](int x, int y, uint8_t code, uint32_t) { lay_feature(x, y, code); });
}

void collapse_footprint(Thing* t) { collapse(t); }

// --- wall blocks -------------------------------------------------------------

void wall_block_up_state(Thing* t) {
  const int w = t->health, cx = corner_x(t), cy = corner_y(t);
  // For example, health 2 with phase 10 fills 12 rows, from cy + 2 upward (toward smaller y), in
  // columns cx and cx + 1, and locks columns cx - 1 and cx + 2.
  const int rows = t->phase_counter() + w;
  for (int r = 0; r < rows; ++r) {
    int y = cy + 2 - r;
    lock_mark(cx - 1, y);
    for (int i = 0; i < w; ++i) wall_cell(cx + i, y);
    lock_mark(cx + w, y);
  }
  mark_thing_for_deletion(t);
}

void wall_block_down_state(Thing* t) {
  const int w = t->health, cx = corner_x(t), cy = corner_y(t);
  // The run ends near cx: with w = 2, cx 5 starts at column 5 and cx 4 starts at column 3. Rows
  // run from cy toward larger y.
  const int c0 = cx + (cx & 1) - w + 1;
  const int rows = t->phase_counter() + w;
  for (int r = 0; r < rows; ++r) {
    int y = cy + r;
    lock_mark(c0 - 1, y);
    for (int i = 0; i < w; ++i) wall_cell(c0 + i, y);
    lock_mark(c0 + w, y);
  }
  mark_thing_for_deletion(t);
}

void wall_block_across_state(Thing* t) {
  const int w = t->health, cy = corner_y(t);
  // Moves x onto a corner with an even x + y, the same colour castles use; corner (3, 4) starts at
  // x 4.
  const int cx = corner_x(t) + ((corner_x(t) + cy) & 1);
  const int run = t->phase_counter();
  for (int i = 0; i < run; ++i) lock_mark(cx + i, cy - 1);
  for (int r = 0; r < w; ++r)
    for (int i = 0; i < run; ++i) wall_cell(cx + i, cy + r);
  for (int i = 0; i < run; ++i) lock_mark(cx + i, cy + w);
  mark_thing_for_deletion(t);
}

// --- castle dismantler and builder -------------------------------------------

void castle_dismantler_state(Thing* t) {
  const Footprint fp = footprint_of(t->kind);
  const int cx = corner_x(t), cy = corner_y(t);
  pc::I16& phase = t->phase_counter();
  pc::I16& level = t->countdown;  // the site's level now
  // On the first turn the dismantler reads its target as the average over a ring one cell wider
  // than the site, capped at 220. A site already at that level gets phase 0 and ends on its next
  // turn.
  if (first_turn(t)) {
    phase = 10;
    level = int16_t(t->pos.z / 32);
    int target = terrain_corner_average(left_of(fp, cx) - 1, top_of(fp, cy) - 1, fp.height + 2, fp.width + 2);
    t->damage = int16_t(std::min(target, 220));
    if (level == t->damage) phase = 0;
    return;
  }
  Thing* castle = linked_castle(t);
  // It also stops when the castle is gone or is counting down to a rebuild. The castle gets
  // build_phase 2 and its aim height is set from the level.
  if (!castle || castle->rebuild_countdown() != 0 || phase == 0) {
    if (castle) {
      castle->build_phase() = 2;
      castle->aim.z = int16_t(level * 32);
    }
    smooth_rectangle_border(cx, cy, fp.height / 2, fp.width / 2, 3);
    mark_thing_for_deletion(t);
    return;
  }
  // Each turn closes 1/phase of the gap: level 40, target 70 and phase 10 give a step of 3, and at
  // phase 1 the step lands exactly on the target.
  const int step = (t->damage - level) / phase;
  level = int16_t(level + step);
  auto raise_site = [&] {
    for_each_site_cell(fp, cx, cy, [&](int c) { height_map[c] = uint8_t(height_map[c] + step); });
  };
  // Before the last raise, locked cells are unlocked and marked with the ripple bit. The phase
  // then counts up from -10, and at -1 the marked cells are locked again.
  if (phase == 1) {
    for_each_site_cell(fp, cx, cy, [](int c) {
      if (cell_flag_map[c] & kFlagLocked) cell_flag_map[c] = uint8_t((cell_flag_map[c] & ~kFlagLocked) | kFlagRipple);
    });
    raise_site();
    phase = -10;
  } else if (phase == -1) {
    relock_marked(fp, cx, cy);
    phase = 0;
  } else if (phase > 1) {
    raise_site();
    phase = int16_t(phase - 1);
  } else {
    phase = int16_t(phase + 1);
  }
}

void castle_builder_state(Thing* t) {
  const int top = t->kind;
  const Footprint fp = footprint_of(top);
  const int cx = corner_x(t), cy = corner_y(t);
  pc::I16& phase = t->phase_counter();
  Thing* castle = linked_castle(t);
  // The builder shapes for 18 turns (p = 18 down to 1) and then waits through its negative
  // countdown.
  if (first_turn(t)) phase = 19;
  if (phase > 0) {
    phase = int16_t(phase - 1);
    const int p = phase;
    if (p == 0) {
      phase = t->click_only ? -25 : -1;
      return;
    }
    // While the castle counts down to a rebuild, the turn is spent without shaping.
    if (castle && castle->rebuild_countdown() != 0) return;
    // One offset per cell of the top level's site; lower levels lie inside it
    // (a cell of theirs outside is shaped by nobody).
    const int x0 = left_of(fp, cx), y0 = top_of(fp, cy);
    std::vector<int16_t> offsets(size_t(fp.width) * size_t(fp.height), 0);
    const int level = t->pos.z / 32;
    // Every level from 1 to top is walked, and a later level's code overwrites an earlier one's
    // offset for the same cell.
    for (int j = 1; j <= top; ++j) {
      for_each_code(footprint_of(j), cx, cy, [&](int x, int y, uint8_t code, uint32_t) {
        const int c = map_index(x, y);
        if (t->flags & kBuilderClearsCells) kill_things_in_cell(c, t->owner);
        int dx = x - x0, dy = y - y0;
        if (dx >= 0 && dx < fp.width && dy >= 0 && dy < fp.height) {
          int16_t& o = offsets[size_t(dy) * size_t(fp.width) + size_t(dx)];
          // Each offset is the gap between the cell and its target: a code 7-14 aims at the site
          // level, and a code of 15 or above aims at level + (nibble - 1) * 4.
          if (code >= 7 && code <= 14) o = int16_t(level - height_map[c]);
          else if (code >= 15 && (code & 15) != 0) o = int16_t(level + ((code & 15) - 1) * 4 - height_map[c]);
        }
        // Features are laid on every seventh step and on the last one.
        if (p % 7 == 0 || p == 1) lay_feature(x, y, code);
      });
    }
    for (int dy = 0; dy < fp.height; ++dy) {
      for (int dx = 0; dx < fp.width; ++dx) {
        const int16_t o = offsets[size_t(dy) * size_t(fp.width) + size_t(dx)];
        if (o == 0) continue;
        const int c = map_index(x0 + dx, y0 + dy);
        // A cell at height 0 becomes rough ground before it is raised.
        if (height_map[c] == 0) {
          cell_flag_map[c] = uint8_t((cell_flag_map[c] & ~kFlagKind) | kKindRough);
          retexture_cells_shaded(uint16_t(c), uint16_t(c));
        }
        // The cell closes 1/p of the gap, so a gap of 36 at p 18 adds 2, and at p 1 it lands on
        // the target.
        height_map[c] = uint8_t(height_map[c] + o / p);
        // On the last step, locked cells are unlocked and marked with the ripple bit so that
        // relock_marked can lock them again at the end.
        if (p == 1 && (cell_flag_map[c] & kFlagLocked))
          cell_flag_map[c] = uint8_t((cell_flag_map[c] & ~kFlagLocked) | kFlagRipple);
      }
    }
    // At p 2 old marks are cleared across the site, so that only the cells unlocked at p 1 are
    // locked again.
    if (p == 2) for_each_site_cell(fp, cx, cy, [](int c) { cell_flag_map[c] &= uint8_t(~kFlagRipple); });
    return;
  }
  if (phase < 0) {
    phase = int16_t(phase + 1);
    if (phase == 0) {
      // Only when the countdown reaches 0 is the site locked again and the castle freed.
      relock_marked(fp, cx, cy);
      if (castle) castle->build_phase() = 2;
      mark_thing_for_deletion(t);
    }
  }
}

}  // namespace flight
