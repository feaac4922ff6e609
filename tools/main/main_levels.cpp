#include "tools/main/main_levels.h"

#include <cstring>

using namespace flight;

namespace {

struct Builder {
  LevelRecord* level;
  int next = 1;  // entry 0 is never used

  int add(int cls, int model, int x, int y, uint16_t key = 0, int16_t size = 0, int16_t value = 0,
          uint16_t extra1 = 0, uint16_t extra2 = 0) {
    if (next >= 2000) return 0;
    level->things[next] = level_entry(cls, model, x, y, key, size, value, extra1, extra2);
    return next++;
  }

  // A chain of line points (wall 28, flat line 29, ditch 31, ridge 50):
  // each links to its neighbours, and every point still waits to be laid.
  void chain(int model, const int (*points)[2], int count) {
    int first = next;
    for (int i = 0; i < count; ++i) {
      uint16_t prev = uint16_t(i > 0 ? first + i - 1 : 0);
      uint16_t following = uint16_t(i + 1 < count ? first + i + 1 : 0);
      add(10, model, points[i][0], points[i][1], 0xFFFF, 0, 1, prev, following);
    }
  }
};

// A small generator of our own for placing things: the world's LCG.
struct Scatter {
  uint32_t s;
  int next(int n) {
    s = s * 9377u + 9439u;
    return int((s >> 8) % uint32_t(n));
  }
};

// The line of spells: the order the first player's wizard meets them in.
const int kSpellLineModels[kSpellLine] = {0,  3,  1,  4,  5,  14, 12, 13, 11, 15, 23, 19,
                                          20, 6,  7,  9,  8,  17, 18, 22, 16, 2,  21, 10};
// Models that need castle mana.
const bool kSpellLineCastleMana[24] = {false, false, false, false, false, false, true, true,
                                       true,  true,  true,  true,  true,  true,  true, true,
                                       false, true,  true,  true,  true,  false, true, true};

struct LandscapeParams {
  uint32_t seed, start_cell;
  int16_t start_height;
  uint16_t roughness;
  int32_t rivers;
  uint8_t river_min;
  uint16_t flat_range;
  uint8_t lowland_height, lowland_range, cliff_range;
};

const LandscapeParams kLandscapes[kSampleLevels] = {
    // Rivers through rolling country.
    {0x5EED0001u, 0x4060, 700, 120, 10, 60, 3, 40, 6, 24},
    // Wide plains and lowland: a large flat range and a high lowland line.
    {0x5EED0002u, 0x8080, 1200, 40, 2, 50, 6, 90, 12, 40},
    // Steep mountains: rough, with cliffs everywhere.
    {0x5EED0003u, 0xC020, 1500, 60, 4, 120, 2, 24, 4, 9},
    // The river country again, held by six wizards.
    {0x5EED0001u, 0x4060, 700, 120, 10, 60, 3, 40, 6, 24},
};

constexpr int kCastleSpell = 16;

// The rival's start on the plains: within sight ahead of the first player.
const int kRivalStart[2] = {140, 42};

struct Placed {
  int model, x, y;
};

// The wild creatures, on ground every level has and at least 50 cells from
// every start; the trolls come in a pair (a troll and an ape).
const Placed kWild[] = {
    {0, 60, 20}, {1, 96, 150}, {3, 40, 60}, {7, 20, 40}, {7, 24, 44}, {8, 70, 130}, {9, 130, 200}, {9, 133, 203},
};
// The hunters, which roam the whole map and find a wizard that waits at its
// start within half a minute: not on the first level.
const Placed kHunters[] = {
    {2, 100, 220}, {10, 230, 60}, {11, 60, 190}, {16, 60, 110},
};

// The village's folk, from its first house: archers, a builder, villagers and
// a merchant.
const Placed kVillageFolk[] = {
    {4, 3, 3}, {4, 17, 10}, {12, 5, 12}, {13, 3, 10}, {13, 11, 4}, {13, 13, 12}, {14, 8, 9},
};

// Per level: the kraken's sea, the crab's shore and the village's first house.
struct LevelPlaces {
  int sea[2], shore[2], village[2];
};
const LevelPlaces kPlaces[kSampleLevels] = {
    {{220, 185}, {206, 146}, {200, 226}},
    {{30, 135}, {80, 128}, {110, 44}},
    {{36, 34}, {40, 38}, {200, 226}},
    {{220, 185}, {206, 146}, {200, 226}},
};

// The crowded level: its players, and what its triggers release.
constexpr int kCrowdedLevel = 3;
constexpr int kCrowdedPlayers = 6;
const int kCrowdedStarts[8][2] = {{128, 64}, {168, 30}, {176, 84}, {124, 16}, {140, 104}, {210, 240}, {80, 176}, {80, 80}};
// Keys of the crowded level's triggers: once outside, repeating inside,
// repeating outside, the won status, the crabs gone, all the foes gone.
enum : uint16_t { kKeyOutside = 8, kKeyRepeatInside, kKeyRepeatOutside, kKeyWon, kKeyCrabsGone, kKeyAllGone };

// The crowded level's scenery, walled yards and triggers of every kind.
void add_crowded_level_things(Builder& b, Scatter& r, const int start[2]) {
  // Standing stones, dolmens, a bad stone circle and cottages.
  for (int i = 0; i < 16; ++i) b.add(2, 1, r.next(256), r.next(256));
  for (int i = 0; i < 6; ++i) b.add(2, 2, r.next(256), r.next(256));
  for (int i = 0; i < 6; ++i) b.add(2, 3, 100 + (i % 3) * 2, 30 + (i / 3) * 3);
  for (int i = 0; i < 8; ++i) b.add(2, 4 + i % 2, r.next(256), r.next(256));
  // A second village of walled yards (their plans hold walls, unshaped
  // paving and gaps) near the first player's start, with folk.
  for (int i = 0; i < 4; ++i) b.add(10, 45, 96 + 10 * (i % 2), 80 + 10 * (i / 2), 0, 0, 0, uint16_t(17 + i));
  for (int i = 0; i < 4; ++i) b.add(5, 13, 94 + 10 * (i % 2), 78 + 10 * (i / 2));

  // Once the first player's wizard is outside a box far from it: spells.
  b.add(11, 1, 30, 220, 0, 4, kKeyOutside);
  for (int i = 0; i < 3; ++i) b.add(12, 8 + i, start[0] - 6 + 6 * i, start[1] + 8, kKeyOutside, 0, 1);
  // Each time it comes back into the box round its start: a fireball spell.
  b.add(11, 2, start[0], start[1], 0, 3, kKeyRepeatInside);
  b.add(12, 0, start[0] + 3, start[1] + 3, kKeyRepeatInside, 0, 1);
  // Each time it leaves the box round a distant stone ring: a stone.
  b.add(11, 3, 102, 31, 0, 6, kKeyRepeatOutside);
  b.add(2, 1, 110, 31, kKeyRepeatOutside);
  // The first player's level won: a bonus source of the castle spell.
  b.add(11, 4, start[0], start[1] - 2, 0, 1, kKeyWon);
  b.add(12, 16, start[0], start[1] - 2, kKeyWon, 0, 5);
  // The crabs gone: two crabs come back to the shore.
  b.add(11, 13 + 5, 206, 140, 0, 1, kKeyCrabsGone);
  for (int i = 0; i < 2; ++i) b.add(5, 5, 204 + 4 * i, 146, kKeyCrabsGone);
  // Every foe gone: the big dragon.
  b.add(11, 30, 128, 128, 0, 1, kKeyAllGone);
  b.add(5, 16, 128, 128, kKeyAllGone);
}

}  // namespace

LevelThingEntry level_entry(int cls, int model, int x, int y, uint16_t key, int16_t size, int16_t value, uint16_t extra1,
                            uint16_t extra2) {
  LevelThingEntry e{};
  e.thing_class = uint16_t(cls);
  e.model = uint16_t(model);
  e.cell_x = uint16_t(x & 255);
  e.cell_y = uint16_t(y & 255);
  e.trigger_key = key;
  e.size = size;
  e.value = value;
  e.extra1 = extra1;
  e.extra2 = extra2;
  return e;
}

void make_sample_level(int n, LevelRecord* level) {
  std::memset(static_cast<void*>(level), 0, sizeof(LevelRecord));
  const LandscapeParams& p = kLandscapes[n % kSampleLevels];
  level->landscape_seed = p.seed;
  level->fractal_start_cell = p.start_cell;
  level->fractal_start_height = uint32_t(uint16_t(p.start_height));
  level->fractal_roughness = p.roughness;
  level->river_count = p.rivers;
  level->river_min_height = p.river_min;
  level->flat_range = p.flat_range;
  level->lowland_height = p.lowland_height;
  level->lowland_range = p.lowland_range;
  level->cliff_range = p.cliff_range;
  level->win_mana_percent = uint16_t(50 + 10 * n);
  level->level_player_count = int16_t(n == 0 ? 1 : n == kCrowdedLevel ? kCrowdedPlayers : 2);

  for (int j = 0; j < 8; ++j) {
    LevelPlayerStart& s = level->player_starts[j];
    s.ai_values[0].value = uint16_t(200 + 20 * j);  // aggression
    s.ai_values[1].value = uint16_t(100 + 10 * n);  // skill
    s.ai_values[2].value = uint16_t(64 + 8 * j);    // aim
    if (n == kCrowdedLevel) {  // words above 255, which the game reads as 255
      s.ai_values[0].value = uint16_t(230 + 20 * j);
      s.ai_values[1].value = uint16_t(200 + 30 * j);
      s.ai_values[2].value = uint16_t(150 + 40 * j);
    }
    for (int spell = 0; spell < 24; ++spell) {
      // The rivals hold the castle spell, so they start with their castles.
      bool castle = j != 0 && spell == kCastleSpell;
      s.given_spells[spell] = uint8_t(spell < 8 + 6 * n || castle ? 1 : 0);
      s.allowed_spells[spell] = uint8_t(spell < 2 || castle ? 1 : 0);
    }
    // The computer players' blocks: a kit to found and raise castles, fetch
    // mana and fight with (the human player reads only block 0 here).
    if (j > 0) {
      for (int spell : {0, 1, 2, 3, 4, 14, 15, 16}) s.given_spells[spell] = s.allowed_spells[spell] = 1;
      if (n >= 2) {
        for (int spell : {7, 17}) s.given_spells[spell] = s.allowed_spells[spell] = 1;
      }
      // The crowded level's rivals also raise volcanoes and go home unseen.
      if (n == kCrowdedLevel) {
        for (int spell : {8, 12}) s.given_spells[spell] = s.allowed_spells[spell] = 1;
      }
    }
    // Stamped up to this level, so the castle stands one below it: level 3
    // or more, which keeps guard archers.
    level->start_castle_level[j] = uint8_t(j == 0 ? 0 : 4 + n / 2);
    // Two of the crowded level's rivals start in great castles, whose store
    // pays for volcanoes and summoning.
    if (n == kCrowdedLevel && (j == 1 || j == 5)) level->start_castle_level[j] = 7;
  }

  Builder b{level};
  Scatter r{p.seed};
  // Player starts on a ring around the middle of the map; on the plains the
  // rival's castle stands within sight ahead of the first player.
  int starts[8][2] = {{128, 64}, {192, 128}, {128, 192}, {64, 128}, {176, 80}, {176, 176}, {80, 176}, {80, 80}};
  if (n == 1) {
    starts[1][0] = kRivalStart[0];
    starts[1][1] = kRivalStart[1];
  }
  // The crowded level's six share the land north of the wild creatures.
  if (n == kCrowdedLevel) std::memcpy(starts, kCrowdedStarts, sizeof kCrowdedStarts);
  for (int j = 0; j < 8; ++j) b.add(3, 4 + j, starts[j][0], starts[j][1]);

  // Landscape features, settled before play.
  static const int kWall[][2] = {{100, 100}, {125, 103}, {125, 120}, {110, 124}};
  static const int kEdgeWall[][2] = {{250, 30}, {4, 30}};  // across the map's edge
  static const int kFlat[][2] = {{10, 10}, {13, 17}, {30, 20}};
  static const int kDitch[][2] = {{150, 40}, {170, 60}};
  static const int kRidge[][2] = {{60, 200}, {90, 210}, {100, 240}};
  b.chain(28, kWall, 4);
  b.chain(28, kEdgeWall, 2);
  b.chain(29, kFlat, 3);
  b.chain(31, kDitch, 2);
  b.chain(50, kRidge, 3);
  b.add(10, 10, 140 + 20 * n, 150, 0xFFFF);  // crater
  b.add(10, 9, 60, 100 - 10 * n, 0xFFFF);    // quake column
  if (n == 2) b.add(10, 18, 200, 40, 0xFFFF);  // a volcano among the mountains

  // Things present at the start.
  for (int i = 0; i < 120 + 60 * n; ++i) b.add(2, 0, r.next(256), r.next(256));  // trees
  // Spells: one of every model in a line ahead of the first player's start
  // (its wizard starts facing along it), lying, the castle-mana ones as bonus
  // spells; and every model again scattered, some as sources.
  for (int i = 0; i < kSpellLine; ++i) {
    int model = kSpellLineModels[i];
    int value = kSpellLineCastleMana[model] ? 4 : 1;
    b.add(12, model, starts[0][0], starts[0][1] - kSpellLineFirst - kSpellLineStep * i, 0, 0, int16_t(value));
  }
  for (int i = 0; i < 24; ++i) {
    static const int16_t kKinds[4] = {1, 2, 4, 5};  // lying, source, bonus lying, bonus source
    b.add(12, i, r.next(256), r.next(256), 0, 0, kKinds[i % 4]);
  }
  // One of every wild model at a place of its own, far from the starts: the
  // kraken out at sea, the crab on the shore (guard archers come with the
  // rival's castle).
  for (const Placed& c : kWild) b.add(5, c.model, c.x, c.y);
  if (n != 0) {
    for (const Placed& c : kHunters) b.add(5, c.model, c.x, c.y);
  }
  const LevelPlaces& at = kPlaces[n % kSampleLevels];
  b.add(5, 6, at.sea[0], at.sea[1]);
  b.add(5, 5, at.shore[0], at.shore[1]);
  // A village away from the first player's start: houses of several plans a
  // few cells apart, and its folk around them.
  for (int i = 0; i < 6; ++i)
    b.add(10, 45, at.village[0] + 7 * (i % 3), at.village[1] + 7 * (i / 3), 0, 0, 0, uint16_t(i * 3));
  for (const Placed& c : kVillageFolk) b.add(5, c.model, at.village[0] + c.x, at.village[1] + c.y);
  // Things that wait for a trigger: a trigger area and what it releases.
  b.add(11, 0, 128, 100, 0, 6, 7);
  for (int i = 0; i < 4; ++i) b.add(5, 2, 120 + 4 * i, 96, 7);
  if (n == kCrowdedLevel) add_crowded_level_things(b, r, starts[0]);
}

void make_ring_grid(uint8_t grid[32 * 32]) {
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      int dx = x - 16, dy = y - 16, d2 = dx * dx + dy * dy;
      // The ring is the distance rounded: the largest r with (r - 1/2)^2 <= d2.
      int r = 0;
      while ((2 * (r + 1) - 1) * (2 * (r + 1) - 1) <= 4 * d2) ++r;
      grid[y * 32 + x] = uint8_t(r > 31 ? 31 : r);
    }
  }
}

void build_level_files(const std::vector<std::vector<uint8_t>>& records, std::vector<uint8_t>* dat,
                       std::vector<uint8_t>* tab) {
  dat->clear();
  tab->clear();
  auto offset = [tab](uint32_t v) {
    for (int i = 0; i < 4; ++i) tab->push_back(uint8_t(v >> (8 * i)));
  };
  for (const std::vector<uint8_t>& r : records) {
    offset(uint32_t(dat->size()));
    dat->insert(dat->end(), r.begin(), r.end());
  }
  offset(uint32_t(dat->size()));
}
