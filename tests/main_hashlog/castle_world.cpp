#include "flight/core/animation_table.h"
#include "flight/core/castles.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world.h"
#include "flight/core/world_queries.h"
#include "tests/main_hashlog/hand_built_worlds.h"

namespace hand_built {

namespace {

using flight::Position;
using flight::Thing;

// The castles' corners, in cells from the local player's start: A is the
// player's own, B, C and D belong to nobody.
struct Site {
  int dx, dy;
};
constexpr Site kSiteA{10, 6}, kSiteB{-24, 16}, kSiteC{24, 24}, kSiteD{-24, -8};

// The mana balls for A's balloons, in units from A; the last one is nobody's.
// They lie clear of where B's spilled balls come down: balls of two owners
// that meet on the ground merge, and B's owner would take A's.
struct Ball {
  int dx, dy;
  int32_t mana;
};
constexpr Ball kBalls[] = {{4608, 0, 1500},      {1536, -2560, 2500},   {0, 6144, 1000},
                           {2560, -5632, 3000},  {-3072, -4096, 2000},  {5120, 5120, 4000}};
constexpr int kBallsOfA = 5;

Position start_position() {
  return flight::world->player_starts[uint16_t(flight::world->local_player) & 7];
}

Position site(Site s) {
  Position p = start_position();
  p.x = uint16_t((uint16_t(p.x) & 0xFF00) + s.dx * 256);
  p.y = uint16_t((uint16_t(p.y) & 0xFF00) + s.dy * 256);
  p.z = 0;
  return p;
}

// The castle standing on the site's corner, or null.
Thing* castle_on(Site s) {
  Position p = site(s);
  for (int i = 1; i < flight::kThingSlots; ++i) {
    Thing* t = flight::thing_at(i);
    if (t->thing_class == flight::kClassWizard && t->model == 2 && t->aim.x == p.x && t->aim.y == p.y) return t;
  }
  return nullptr;
}

// A standing castle of the owner at the level, as a builder leaves one.
Thing* castle(Site s, int level, int32_t mana, int16_t owner) {
  Thing* k = flight::thing_create(site(s), flight::kClassWizard, 2);
  if (!k) return nullptr;
  k->owner = owner != 0 ? owner : int16_t(flight::thing_index(k));
  k->castle_level() = int16_t(level);
  flight::set_building_box(k, level);
  flight::castle_capacity(k);
  k->state = 4;
  k->mana = mana;
  k->flags |= flight::kCastleFlagColoured;
  return k;
}

void lay_ball(const Position& at, int32_t mana, uint16_t owning_wizard, int colour) {
  Thing* b = flight::thing_alloc();
  if (!b) return;
  b->thing_class = flight::kClassEffect;
  b->model = 39;
  b->state = 41;
  b->mana = mana;
  b->owning_wizard = owning_wizard;
  b->flags &= ~flight::kThingDamageable;
  flight::link_thing_to_cell(b, at);
  flight::thing_set_animation(b, uint16_t(colour < 0 ? flight::DRAW_SCALED_MANA_GEM : flight::DRAW_SCALED_MANA_GEM_01 + 8 * colour));
}

}  // namespace

void castles() {
  Thing* w = flight::local_wizard();
  if (w == flight::null_thing()) return;
  clear_creatures();
  flight::WizardControl& c = *w->control;
  Thing* a = castle(kSiteA, 4, 50000, w->owner);
  if (!a) return;
  c.castle = flight::thing_index(a);
  c.castle_level_note = a->castle_level();
  a->animation = uint16_t(a->animation + c.player_index);
  // In the air at the balloons' height, so that a balloon meets them.
  for (int i = 0; i < int(sizeof kBalls / sizeof kBalls[0]); ++i) {
    Position p = a->pos;
    p.x = uint16_t(p.x + kBalls[i].dx);
    p.y = uint16_t(p.y + kBalls[i].dy);
    p.z = int16_t(flight::ground_height_at(p) + 600);
    bool own = i < kBallsOfA;
    lay_ball(p, kBalls[i].mana, own ? flight::thing_index(w) : 0, own ? int(c.player_index) : -1);
  }
  // B takes a hit it does not survive and is lowered a level; C, at level 1,
  // is destroyed outright; D has just been caught by area damage.
  if (Thing* b = castle(kSiteB, 3, 30000, 0)) {
    b->pending_damage[0].amount = 50000;
    b->pending_damage[0].owner = 999;
  }
  if (Thing* k = castle(kSiteC, 1, 4000, 0)) k->health = -1;
  if (Thing* d = castle(kSiteD, 5, 100000, 0)) d->rebuild_countdown() = 30;
}

void log_castles(std::FILE* out, long frame) {
  std::fprintf(out, "%ld", frame);
  if (Thing* a = castle_on(kSiteA)) {
    std::fprintf(out, " A %d %d %d %d %d balloons", int(flight::thing_index(a)), int(a->castle_level()), int(a->mana),
                 int(a->state), int(a->build_phase()));
    const flight::WizardControl& c = *flight::local_wizard()->control;
    for (uint16_t index : c.balloons) {
      const Thing* b = flight::thing_at(index < flight::kThingSlots ? index : 0);
      std::fprintf(out, " %d %d", index ? int(b->mana) : -1, index ? int(b->target) : -1);
    }
  } else {
    std::fprintf(out, " A -1 -1 -1 -1 -1 balloons -1 -1 -1 -1 -1 -1");
  }
  Thing* b = castle_on(kSiteB);
  std::fprintf(out, " B %d %d %d %d", b ? int(b->castle_level()) : -1, b ? int(b->state) : -1,
               b ? int(b->build_phase()) : -1, b ? int(b->rebuild_countdown()) : -1);
  Thing* k = castle_on(kSiteC);
  std::fprintf(out, " C %d", k ? int(k->castle_level()) : -1);
  Thing* d = castle_on(kSiteD);
  std::fprintf(out, " D %d %d %d\n", d ? int(d->state) : -1, d ? int(d->build_phase()) : -1,
               d ? int(d->rebuild_countdown()) : -1);
}

}  // namespace hand_built
