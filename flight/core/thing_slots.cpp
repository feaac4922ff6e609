// Thing slots: the two free stacks, allocation, deletion, the cell chains and
// the small setters of a thing's animation, size and building shape.
#include <cstring>

#include "flight/core/animation_table.h"
#include "flight/core/buildings.h"
#include "flight/core/landscape.h"
#include "flight/core/screen_mode.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world.h"

namespace flight {

namespace {

void clear_class_lists() {
  for (auto& head : game_state->creature_lists) head = nullptr;
  game_state->wizard_list = nullptr;
  game_state->mana_ball_list = nullptr;
  game_state->building_list = nullptr;
  game_state->missile_list = nullptr;
}

bool may_be_taken_over(const Thing* t) {
  return t->thing_class != 0 && (t->flags & (kThingDeleteMark | kThingRecyclable)) != 0;
}

}  // namespace

void reset_free_things() {
  null_thing()->control = default_wizard_control.get();
  world->free_top = -1;
  world->recycle_top = -1;
  for (int i = kThingSlots - 1; i >= 1; --i) {
    world->free_top += 1;
    world->free_stack[world->free_top] = thing_at(i);
  }
}

void rebuild_free_things() {
  world->free_top = -1;
  world->recycle_top = -1;
  for (int i = kThingSlots - 1; i >= 1; --i) {
    Thing* t = thing_at(i);
    if (t->thing_class == 0) {
      world->free_top += 1;
      world->free_stack[world->free_top] = t;
    } else if (t->flags & (kThingDeleteMark | kThingRecyclable)) {
      world->recycle_top += 1;
      world->recycle_stack[world->recycle_top] = t;
    }
  }
}

Thing* thing_alloc() {
  Thing* t = nullptr;
  if (world->free_top >= 0) {
    t = world->free_stack[world->free_top].get();
    world->free_top -= 1;
  } else {
    // An entry may have been deleted and handed out again since it was
    // stacked: only a thing that is still marked or recyclable is taken over.
    while (world->recycle_top >= 0 && !t) {
      Thing* c = world->recycle_stack[world->recycle_top].get();
      world->recycle_top -= 1;
      if (may_be_taken_over(c)) t = c;
    }
    if (!t) return nullptr;
    clear_class_lists();  // the taken thing may be in one; the next turn rebuilds them
    unlink_thing_from_cell(t);
    t->thing_class = 0;
  }
  uint16_t slot = thing_index(t);
  std::memset(static_cast<void*>(t), 0, sizeof(Thing));
  t->max_health = 300;
  t->flags = kThingDamageable;
  t->speed = 16;
  t->damage = 100;
  t->owner = int16_t(slot);
  t->hit_class = 255;
  t->hit_model = 255;
  t->params = model_params_row(0);
  t->control = default_wizard_control.get();
  t->spawn_class = 10;
  t->alert_byte = 250;
  t->thing_seed = uint32_t(slot) + world->seed;
  t->tick_phase = uint8_t(slot);
  return t;
}

int32_t thing_slots_free() { return world->free_top + 1; }

void link_thing_to_cell(Thing* t, const Position& p) {
  if (t->flags & kThingInCell) return;
  uint16_t self = thing_index(t);
  uint16_t& head = cell_thing_map[cell_of(p)];
  t->cell_prev = 0;
  t->cell_next = head;
  if (head != 0) thing_at(head)->cell_prev = self;
  head = self;
  t->pos = p;
  t->flags |= kThingInCell;
}

int unlink_thing_from_cell(Thing* t) {
  if (!(t->flags & kThingInCell)) return 0;
  uint16_t next = t->cell_next, prev = t->cell_prev;
  if (prev != 0) thing_at(prev)->cell_next = next;
  else cell_thing_map[cell_of(t->pos)] = next;
  if (next != 0) thing_at(next)->cell_prev = prev;
  t->flags &= ~kThingInCell;
  return 1;
}

int move_thing(Thing* t, const Position& p) {
  if (cell_of(p) == cell_of(t->pos)) {
    t->pos = p;
    return 0;
  }
  unlink_thing_from_cell(t);
  link_thing_to_cell(t, p);
  return 1;
}

int relink_thing(Thing* t, const Position& p) {
  unlink_thing_from_cell(t);
  link_thing_to_cell(t, p);
  return 1;
}

Thing* mark_thing_for_deletion(Thing* t) {
  t->flags |= kThingDeleteMark;
  return t;
}

void delete_thing(Thing* t) {
  uint16_t slot = thing_index(t);
  // A free slot is on the free stack already: pushing it twice would hand it
  // to two things. The null thing is never freed.
  if (slot == 0 || slot >= kThingSlots || t->thing_class == 0) return;
  unlink_thing_from_cell(t);
  t->thing_class = 0;
  if (world->free_top >= kThingSlots - 2) return;  // the stack holds slots 1..999 at most
  world->free_top += 1;
  world->free_stack[world->free_top] = t;
}

void thing_full_health(Thing* t) { t->health = t->max_health; }

void thing_half_mana(Thing* t) { t->mana = t->max_health >> 1; }

void thing_set_animation(Thing* t, uint16_t row) {
  // Rows beyond the table read as its empty end row.
  const AnimationRow& a = animation_table[row < kAnimationRows ? row : kAnimationRows];
  t->frame = 0;
  t->animation = row;
  t->frame_count = uint8_t(animation_frame_count(a.kind));
  t->box_low = int16_t(a.world_height / 2);
  t->half_width = int16_t(a.world_width / 2);
  t->half_depth = int16_t(a.world_width / 2);
  t->half_height = int16_t(a.world_height / 2);
}

void thing_set_animation_sized(Thing* t, uint16_t row) { thing_set_animation(t, row); }

void thing_set_animation_double(Thing* t, uint16_t row) {
  thing_set_animation(t, row);
  t->half_width = int16_t(t->half_width * 2);
  t->half_depth = int16_t(t->half_depth * 2);
  t->half_height = int16_t(t->half_height * 2);
}

void thing_set_animation_half(Thing* t, uint16_t row) {
  thing_set_animation(t, row);
  t->half_width = int16_t(t->half_width / 2);
  t->half_depth = int16_t(t->half_depth / 2);
  t->half_height = int16_t(t->half_height / 2);
}

Thing* set_thing_size(Thing* t, int16_t half_width, int16_t half_height) {
  t->half_width = half_width;
  t->half_depth = half_width;
  t->half_height = half_height;
  return t;
}

namespace {

// Bytes 4 and 5 (width and height) of a building sprite row; 0 for a row the
// loaded table does not hold.
void building_size(int kind, int* u, int* v) {
  *u = *v = 0;
  uint32_t tab = building_tab->addr(), end = building_tab_end->addr();
  if (tab == 0 || kind < 0) return;
  uint32_t row = tab + uint32_t(kind) * 6;
  if (end != 0 && row + 6 > end) return;
  *u = pc::peek8(row + 4);
  *v = pc::peek8(row + 5);
}

}  // namespace

void set_building_box(Thing* t, int kind) {
  int u, v;
  building_size(kind, &u, &v);
  if (screen_mode_flags == 1) {
    u /= 2;
    v /= 2;
  }
  t->half_width = int16_t(u * 128 + 640);
  t->half_depth = int16_t(v * 128 + 640);
  t->box_low = -8192;
  t->half_height = 16384;
}

void place_building(Thing* t, int kind) {
  int u, v;
  building_size(kind, &u, &v);
  t->counter = 2;
  // The capacity is part of the world: it counts in the sizes the table holds
  // in 320 x 200 (doubled) whatever the resolution, so machines showing
  // different resolutions, or a player who switches, keep the same world.
  bool doubled = screen_mode_flags == 1;
  int cu = doubled ? u : u * 2, cv = doubled ? v : v * 2;  // sizes over 127 do not wrap
  t->max_speed = int16_t((cu * cv) >> 4);
  if (doubled) {
    u /= 2;
    v /= 2;
  }
  Position corner = t->pos;
  corner.x = uint16_t(corner.x & 0xFF00);
  corner.y = uint16_t(corner.y & 0xFF00);
  move_thing(t, corner);
  uint8_t cx = uint8_t((uint16_t(t->pos.x) >> 8) - u / 2);
  uint8_t cy = uint8_t((uint16_t(t->pos.y) >> 8) - v / 2);
  if ((cx + cy) & 1) {
    Position p = t->pos;
    p.x = uint16_t(p.x + 256);
    move_thing(t, p);
    cx = uint8_t(cx + 1);
  }
  set_building_box(t, kind);
  auto h = [](int x, int y) { return int(height_map[(y & 255) * 256 + (x & 255)]); };
  int ground = (h(cx, cy) + h(cx + u, cy) + h(cx + u, cy + v) + h(cx, cy + v)) >> 2;
  t->health = 30;
  t->damage = 2000;
  t->pos.z = int16_t(ground * 32);
  t->damage_mask |= 0x02;
  t->kind = uint8_t(kind);
}

}  // namespace flight
