// The spatial questions the simulation asks many times a turn, answered over
// the map arrays and the per-cell thing chains.
#include "flight/core/world_queries.h"

#include "flight/core/geometry.h"
#include "flight/core/landscape.h"
#include "flight/core/thing_classes.h"

namespace flight {

namespace {

// Terrain class bit by tile.
uint32_t tile_class(int tile) {
  // Most tiles have a bit of their own, but some share one: 21, 22 and 24 all give 0x20000, and 25
  // and 27 both give 0x80000, so a terrain mask cannot tell those tiles apart.
  switch (tile) {
    case 0: return 0x1;
    case 1: return 0x2;
    case 2: return 0x4;
    case 3: return 0x8;
    case 4: return 0x10;
    case 5: return 0x20;
    case 8: return 0x100;
    case 9: return 0x200;
    case 10: return 0x100000;
    case 11: return 0x200000;
    case 12: return 0x400000;
    case 13:
    case 14: return 0;  // no class, so no terrain mask keeps a thing off them
    case 21:
    case 22:
    case 24: return 0x20000;
    case 23: return 0x40000;
    case 25:
    case 27: return 0x80000;
    case 26: return 0x10000;
    default: break;
  }
  // Tiles 15 to 20 and 28 to 34 form one class, so tile 30, for example, gives 0x400.
  if ((tile >= 15 && tile <= 20) || (tile >= 28 && tile <= 34)) return 0x400;
  return 0x800000;  // 6, 7 and every tile above 34
}

// The cell whose corner is nearest, and the ring radius, of a searching thing.
int search_cell_x(const Thing* t) { return ((int(uint16_t(t->pos.x)) + 128) >> 8) & 255; }
// Adding 128 before the shift rounds to the nearest cell corner: y = 4736 gives (4736 + 128) >> 8
// = 19. The & 255 wraps the result onto the 256-cell map.
int search_cell_y(const Thing* t) { return ((int(uint16_t(t->pos.y)) + 128) >> 8) & 255; }
// Rounds half_width up to whole cells: 256 gives 1, 300 gives 2 and 0 gives 0, in which case only
// the seeker's own cell is searched.
int ring_radius(const Thing* t) { return (t->half_width + 255) / 256; }

bool is_castle(const Thing* t) { return t->thing_class == kClassWizard && t->model == kCastleModel; }

// A hit_class of 255 lets every thing through. Otherwise the class must match, and then a
// hit_model of 255 accepts any model of that class.
bool passes_filter(const Thing* seeker, const Thing* t) {
  if (seeker->hit_class == 255) return true;
  if (t->thing_class != seeker->hit_class) return false;
  return seeker->hit_model == 255 || t->model == seeker->hit_model;
}

// Calls visit on each thing of a cell's chain until it returns true.
template <class F>
Thing* walk_cell(int cx, int cy, F&& visit) {
  int guard = kThingSlots;  // a damaged chain cannot loop forever
  // An index of 0 ends the chain, and so does an index of kThingSlots or more.
  for (uint16_t i = cell_thing_map[map_index(cx, cy)]; i != 0 && i < kThingSlots && guard-- > 0;) {
    Thing* t = thing_at(i);
    i = t->cell_next;
    if (visit(t)) return t;
  }
  return nullptr;
}

// The first thing, in ring order and chain order, that overlaps the seeker
// and passes the test.
template <class F>
Thing* ring_search_things(const Thing* seeker, F&& test) {
  int cx = search_cell_x(seeker), cy = search_cell_y(seeker);
  // A zero slot means no search was started, so the function returns null without calling
  // search_end.
  int slot = search_begin(0, ring_radius(seeker));
  if (slot == 0) return nullptr;
  Thing* found = nullptr;
  int32_t dx, dy;
  int more;
  // The offset delivered with the end of the search is visited too.
  while (!found && (more = search_next(slot, &dx, &dy)) != 0) {
    found = walk_cell(cx + dx, cy + dy, [&](Thing* t) { return test(t) && things_overlap(seeker, t); });
    if (more == 2) break;
  }
  // This is reached whether or not a thing was found, so every started search is ended.
  search_end(slot);
  return found;
}

// Once an owner is recorded, hits add up; before that, the hit sets the amount. For example, a 5
// then a 3 leave 8. The last source's owner is always the one recorded.
void store_hit(const Thing* source, Thing* target, int type, int32_t amount) {
  PendingDamage& d = target->pending_damage[type];
  if (d.owner != 0) d.amount += amount;
  else d.amount = amount;
  d.owner = source->owner;
}

enum class AreaKind { kPlain, kTree, kCastle };

// Castles are handled first, from the wizard list and by overlap alone, whatever cell they are in;
// the cell pass then skips them. With kCastle, even a castle of the source's own owner gets its
// rebuild countdown reset, though it takes no damage.
void damage_type0(const Thing* s, uint16_t amount, AreaKind kind) {
  for (Thing* k = game_state->wizard_list.get(); k && k != null_thing(); k = k->next.get()) {
    if (!is_castle(k) || !things_overlap(s, k)) continue;
    if (kind == AreaKind::kCastle) k->rebuild_countdown() = 30;
    if (k->owner != s->owner) store_hit(s, k, 0, amount);
  }
  int r = ring_radius(s);
  // Division truncating toward zero, so a source near x = 0 reaches from cell 0.
  int cx = (int(uint16_t(s->pos.x)) - 128) / 256, cy = (int(uint16_t(s->pos.y)) - 128) / 256;
  for (int y = cy - r; y <= cy + r; ++y) {
    for (int x = cx - r; x <= cx + r; ++x) {
      walk_cell(x, y, [&](Thing* t) {
        if (t->owner == s->owner || !things_overlap(s, t) || !(t->damage_mask & 1) ||
            !(t->flags & kThingDamageable) || is_castle(t) || !passes_filter(s, t)) {
          return false;
        }
        // Only scenery of model 0 takes a tenth, rounded down: an amount of 25 gives 2.
        bool tree = kind == AreaKind::kTree && t->thing_class == kClassScenery && t->model == 0;
        store_hit(s, t, 0, tree ? amount / 10 : amount);
        return false;
      });
    }
  }
}

}  // namespace

int32_t ground_height_at(const Position& p) { return terrain_height_at(p.x, p.y); }

// The low four bits of the cell's flags choose one of sixteen bits.
uint32_t corner_flag_bit(const Position& p) { return 1u << (cell_flag_map[cell_of(p)] & 15); }

uint32_t terrain_class_of_tile(int tile) { return tile_class(tile); }

uint32_t terrain_class_bits(const Position& p) { return tile_class(terrain_type_map[cell_of(p)]); }

// Tests run in the order height, terrain, slope, and the first that fails decides the result. It
// returns 0 when the move is free, 1 for a height or slope failure, and the offending class bits
// for a terrain failure. A thing without params uses row 0.
uint32_t move_blocked(const Thing* t, const Position& p, int tests) {
  const ModelParams* m = t->params.get();
  if (!m) m = model_params_row(0);
  if (tests & MOVE_TEST_HEIGHT) {
    int32_t ground = ground_height_at(p);
    // Example: with the ground at 1000, min_height 0 and max_height 200, a z of 1250 is blocked.
    if (p.z < ground + m->min_height || p.z > ground + m->max_height) return 1;
  }
  if (tests & MOVE_TEST_TERRAIN) {
    // Only classes outside the model's mask remain. Tile 9 (0x200) under a mask of 0x1 returns
    // 0x200.
    uint32_t b = terrain_class_bits(p) & ~uint32_t(m->terrain_mask);
    if (b != 0) return b;
  }
  if (tests & MOVE_TEST_SLOPE) {
    uint16_t pitch = pitch_to(t->pos, p);
    int dir = turn_direction(0, pitch);
    int diff = angle_difference(0, pitch);
    // One turning direction from level is checked against climb_limit and the other against
    // max_slope; a pitch of zero difference never blocks.
    if (dir > 0 && diff > m->climb_limit) return 1;
    if (dir < 0 && diff > m->max_slope) return 1;
  }
  return 0;
}

ThingBox box_of(const Thing* t) { return ThingBox{t->box_low, t->half_width, t->half_depth, t->half_height}; }

// Horizontal distances are wrapped across the map edge. Vertical distance compares box bottoms
// (pos.z + box_low), not centres. The comparisons are strict, so half widths of 100 and 50 at dx =
// 150 do not overlap.
int boxes_overlap(const Position& a, const ThingBox& box_a, const Position& b, const ThingBox& box_b) {
  int dx = wrapped(a.x, b.x), dy = wrapped(a.y, b.y);
  int dz = (a.z + box_a.box_low) - (b.z + box_b.box_low);
  if (dx < 0) dx = -dx;
  if (dy < 0) dy = -dy;
  if (dz < 0) dz = -dz;
  return dx < box_a.half_width + box_b.half_width && dy < box_a.half_depth + box_b.half_depth &&
                 dz < box_a.half_height + box_b.half_height
             ? 1
             : 0;
}

int things_overlap(const Thing* a, const Thing* b) { return boxes_overlap(a->pos, box_of(a), b->pos, box_of(b)); }

Thing* find_hit_thing(const Thing* s) {
  return ring_search_things(s, [s](const Thing* t) {
    return (t->flags & kThingDamageable) && t->owner != s->owner && passes_filter(s, t);
  });
}

// A target already belonging to the seeker's owner is refused, whether that shows in owner or in
// owning_wizard.
Thing* find_possession_target(const Thing* s) {
  return ring_search_things(s, [s](const Thing* t) {
    bool kind = t->model == kManaBallModel || t->model == kGraveModel || t->model == kBuildingModel;
    return (t->flags & kThingDamageable) && t->thing_class == kClassEffect && kind && t->owner != s->owner &&
           t->owning_wizard != uint16_t(s->owner);
  });
}

// Unlike the other searches, this one does not look at the owner at all.
Thing* find_mana_ball_hit(const Thing* s) {
  return ring_search_things(s, [](const Thing* t) {
    return (t->flags & kThingDamageable) && t->thing_class == kClassEffect && t->model == kManaBallModel;
  });
}

Thing* find_overlapping_thing(const Thing* s) {
  return ring_search_things(s, [s](const Thing* t) { return t->owner != s->owner && passes_filter(s, t); });
}

// Scans the 2 by 2 cells around p's nearest corner. A match must lie within a 3D distance of 128.
int thing_of_kind_near(const Position& p, int thing_class, int model) {
  int cx = (int(uint16_t(p.x)) - 128) >> 8, cy = (int(uint16_t(p.y)) - 128) >> 8;
  for (int y = cy; y <= cy + 1; ++y) {
    for (int x = cx; x <= cx + 1; ++x) {
      Thing* t = walk_cell(x, y, [&](Thing* t) {
        return t->thing_class == thing_class && t->model == model && distance_3d(t->pos, p) < 128;
      });
      if (t) return 1;
    }
  }
  return 0;
}

void damage_in_radius(const Thing* s, int type, uint16_t amount) {
  // Types outside 0..5 do nothing. Type 0 goes through the castle-aware path, and every other type
  // needs bit (1 << type) of the target's damage_mask.
  if (type < 0 || type > 5) return;
  if (type == 0) {
    damage_type0(s, amount, AreaKind::kPlain);
    return;
  }
  int r = ring_radius(s);
  int cx = search_cell_x(s), cy = search_cell_y(s);
  for (int y = cy - r; y <= cy + r; ++y) {
    for (int x = cx - r; x <= cx + r; ++x) {
      walk_cell(x, y, [&](Thing* t) {
        if (t->thing_class != 0 && t->owner != s->owner && (t->flags & kThingDamageable) &&
            (t->damage_mask & (1u << type)) && passes_filter(s, t) && things_overlap(s, t)) {
          store_hit(s, t, type, amount);
        }
        return false;
      });
    }
  }
}

void damage_in_radius_tree(const Thing* s, int type, uint16_t amount) {
  // Only type 0 has an effect here; any other type is ignored.
  if (type == 0) damage_type0(s, amount, AreaKind::kTree);
}

void damage_in_radius_castle(const Thing* s, int type, uint16_t amount) {
  if (type == 0) damage_type0(s, amount, AreaKind::kCastle);
}

void add_pending_damage(const Thing* source, Thing* target, int type, uint16_t amount) {
  if (type < 0 || type > 5) return;
  // Unlike a hit from an area, a set source has its amount replaced.
  PendingDamage& d = target->pending_damage[type];
  // For example, with an owner already set, a 7 replaces an earlier 12 instead of adding to it.
  if (d.owner != 0) d.amount = amount;
  else d.amount += amount;
  d.owner = source->owner;
}

// The castle is grown to its next level's box only for the test. Any building within that box plus
// 256 on both axes gets health -1, and then the current box is restored.
void clear_effects_for_castle(Thing* k) {
  set_building_box(k, k->castle_level() + 1);
  for (Thing* t = game_state->building_list.get(); t && t != null_thing(); t = t->next.get()) {
    int dx = wrapped(k->pos.x, t->pos.x), dy = wrapped(k->pos.y, t->pos.y);
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    if (dx <= k->half_width + t->half_width + 256 && dy <= k->half_depth + t->half_depth + 256) t->health = -1;
  }
  set_building_box(k, k->castle_level());
}

// First the next-level box is checked against every other castle. Then only the cells the growth
// adds are checked for locks. ow, oh, nw and nh are half sizes in cells, and the box is restored
// on every return.
int castle_can_grow(Thing* k) {
  int level = k->castle_level();
  int ow = k->half_width >> 8, oh = k->half_depth >> 8;
  set_building_box(k, level + 1);
  for (Thing* t = game_state->wizard_list.get(); t && t != null_thing(); t = t->next.get()) {
    if (t != k && is_castle(t) && things_overlap(k, t)) {
      set_building_box(k, level);
      return 0;
    }
  }
  int nw = k->half_width >> 8, nh = k->half_depth >> 8;
  int cx = search_cell_x(k), cy = search_cell_y(k);
  int x0 = cx - nw, y0 = cy - nh, dw = nw - ow, dh = nh - oh;
  auto locked = [](int y_from, int y_to, int x_from, int x_to) {
    for (int y = y_from; y <= y_to; ++y) {
      for (int x = x_from; x <= x_to; ++x) {
        if (cell_flag_map[map_index(x, y)] & kFlagLocked) return true;
      }
    }
    return false;
  };
  // Checks dh rows across the full new width at the top and at the bottom. It also checks two
  // strips of dw columns by dh rows, starting below the top band.
  bool blocked = locked(y0, y0 + dh - 1, x0, x0 + 2 * nw - 1) ||
                 locked(y0 + 2 * nh - dh, y0 + 2 * nh - 1, x0, x0 + 2 * nw - 1) ||
                 locked(y0 + dh, y0 + 2 * dh - 1, x0, x0 + dw - 1) ||
                 locked(y0 + dh, y0 + 2 * dh - 1, x0 + nw - dw, x0 + nw - 1);
  set_building_box(k, level);
  return blocked ? 0 : 1;
}

int castle_site_free(const Position& p) {
  for (Thing* k = game_state->wizard_list.get(); k && k != null_thing(); k = k->next.get()) {
    if (!is_castle(k)) continue;
    int dx = wrapped(p.x, k->pos.x), dy = wrapped(p.y, k->pos.y);
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    // A castle blocks a site when the site is within its half extents plus 2048 (eight cells) on
    // both axes.
    if (dx <= k->half_width + 2048 && dy <= k->half_depth + 2048) return 0;
  }
  // Plain shifts here, without rounding. The locked-cell test covers the 8 by 8 cells from cx - 8
  // and cy - 8 up to, but not including, p's own cell.
  int cx = uint16_t(p.x) >> 8, cy = uint16_t(p.y) >> 8;
  for (int y = cy - 8; y < cy; ++y) {
    for (int x = cx - 8; x < cx; ++x) {
      if (cell_flag_map[map_index(x, y)] & kFlagLocked) return 0;
    }
  }
  return 1;
}

}  // namespace flight
