// Landscape generation: a seeded fractal height field, rivers cut downhill,
// corner kinds by local height shape, tiles chosen by the kinds of each
// cell's corners, and a brightness per cell from its slope. Every pass walks
// the map in index order and edits in place, so later positions see earlier
// changes; the arithmetic is the original's 16- and 32-bit integer steps, so
// a seed gives the same map on every build.
#include "flight/core/landscape.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "flight/core/file_layer.h"
#include "flight/core/world.h"

namespace flight {

uint8_t height_map[kMapCells];
uint8_t terrain_type_map[kMapCells];
uint8_t cell_shade_map[kMapCells];
uint8_t cell_flag_map[kMapCells];
uint16_t cell_thing_map[kMapCells];
TileSelection tile_selection_table[kTileSelections];
uint16_t landscape_random;
uint8_t terrain_cell_flat;
void (*landscape_generator)(const LevelRecord& level) = generate_landscape;

const TileCorners tile_corner_kinds[kTiles] = {
    {1, {0, 0, 0, 0}}, {1, {1, 1, 1, 1}}, {1, {2, 2, 2, 2}}, {1, {3, 3, 3, 3}},  // 0-3
    {1, {4, 4, 4, 4}}, {1, {5, 5, 5, 5}}, {1, {6, 6, 6, 6}}, {},                  // 4-7
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},                      // 8-21
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},                          // 22-34
    {1, {6, 0, 1, 4}}, {1, {1, 1, 0, 0}}, {1, {1, 0, 0, 0}}, {1, {1, 0, 1, 0}},  // 35-38
    {1, {0, 1, 1, 1}}, {1, {6, 6, 4, 4}}, {1, {6, 4, 6, 4}}, {1, {6, 4, 6, 6}},  // 39-42
    {1, {4, 6, 4, 4}}, {1, {4, 4, 0, 0}}, {1, {4, 0, 0, 0}}, {1, {0, 4, 4, 4}},  // 43-46
    {1, {0, 4, 0, 4}}, {1, {1, 3, 3, 3}}, {1, {1, 3, 1, 3}}, {1, {3, 1, 1, 1}},  // 47-50
    {1, {1, 1, 3, 3}}, {1, {5, 1, 1, 1}}, {1, {1, 1, 5, 5}}, {1, {1, 5, 1, 5}},  // 51-54
    {1, {1, 5, 5, 5}}, {1, {2, 5, 2, 5}}, {1, {5, 2, 2, 2}}, {1, {2, 5, 5, 5}},  // 55-58
    {1, {5, 5, 2, 2}}, {1, {4, 4, 3, 3}}, {1, {4, 3, 3, 3}}, {1, {3, 4, 3, 4}},  // 59-62
    {1, {3, 4, 4, 4}}, {1, {4, 5, 5, 5}}, {1, {5, 4, 4, 4}}, {1, {5, 4, 5, 4}},  // 63-66
    {1, {4, 4, 5, 5}}, {1, {1, 2, 1, 2}}, {1, {2, 1, 1, 1}}, {1, {1, 2, 2, 2}},  // 67-70
    {1, {1, 1, 2, 2}}, {1, {4, 1, 1, 1}}, {1, {1, 4, 1, 4}}, {1, {1, 4, 4, 4}},  // 71-74
    {1, {1, 1, 4, 4}}, {1, {1, 6, 1, 1}}, {1, {6, 6, 1, 1}}, {1, {6, 1, 6, 1}},  // 75-78
    {1, {6, 1, 6, 6}}, {1, {6, 6, 0, 0}}, {1, {6, 0, 6, 0}}, {1, {6, 0, 6, 6}},  // 79-82
    {1, {0, 6, 0, 0}}, {1, {2, 1, 5, 1}}, {1, {1, 1, 5, 2}}, {1, {5, 1, 5, 2}},  // 83-86
    {1, {2, 1, 2, 5}}, {1, {2, 2, 1, 5}}, {1, {5, 5, 1, 2}}, {1, {3, 3, 4, 1}},  // 87-90
    {1, {4, 3, 4, 1}}, {1, {1, 1, 4, 3}}, {1, {1, 4, 4, 3}}, {1, {3, 4, 3, 1}},  // 91-94
    {1, {1, 3, 1, 4}}, {1, {1, 6, 4, 6}}, {1, {1, 6, 1, 4}}, {1, {1, 6, 6, 4}},  // 95-98
    {1, {1, 4, 6, 4}}, {1, {1, 6, 4, 1}}, {1, {1, 6, 4, 4}}, {1, {6, 4, 0, 4}},  // 99-102
    {1, {0, 4, 6, 6}}, {1, {0, 4, 0, 6}}, {1, {0, 0, 4, 6}}, {1, {0, 6, 4, 4}},  // 103-106
    {1, {6, 0, 6, 4}}, {1, {6, 0, 6, 1}}, {1, {1, 0, 6, 0}}, {1, {1, 6, 0, 0}},  // 107-110
    {1, {1, 6, 6, 0}}, {1, {1, 6, 1, 0}}, {1, {1, 1, 0, 6}}, {1, {1, 0, 4, 0}},  // 111-114
    {1, {1, 4, 0, 4}}, {1, {1, 4, 0, 0}}, {1, {1, 1, 4, 0}}, {1, {4, 1, 0, 4}},  // 115-118
    {1, {1, 4, 1, 0}}, {1, {1, 5, 5, 4}}, {1, {4, 5, 4, 1}}, {1, {1, 1, 4, 5}},  // 119-122
    {1, {1, 5, 4, 5}}, {1, {1, 4, 1, 5}}, {1, {1, 4, 4, 5}}, {1, {1, 6, 0, 4}},  // 123-126
    {1, {6, 1, 0, 4}}, {1, {6, 6, 5, 5}}, {1, {6, 5, 6, 5}}, {1, {6, 5, 6, 6}},  // 127-130
    {1, {5, 6, 5, 5}}, {1, {6, 6, 3, 3}}, {1, {6, 3, 6, 3}}, {1, {6, 3, 6, 6}},  // 131-134
    {1, {3, 6, 3, 3}}, {1, {1, 5, 5, 6}}, {1, {6, 5, 6, 1}}, {1, {1, 1, 6, 5}},  // 135-138
    {1, {1, 5, 6, 5}}, {1, {1, 6, 1, 5}}, {1, {1, 6, 6, 5}}, {1, {1, 3, 3, 6}},  // 139-142
    {1, {6, 3, 6, 1}}, {1, {1, 1, 6, 3}}, {1, {1, 3, 6, 3}}, {1, {1, 6, 1, 3}},  // 143-146
    {1, {1, 6, 6, 3}},                                                            // 147
};

namespace {

// The eight neighbours N, NE, E, SE, S, SW, W, NW.
const int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
const int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

inline int neighbour(int i, int k) { return map_index((i & 255) + kDx[k], (i >> 8) + kDy[k]); }

inline uint16_t next_random() {
  landscape_random = seed_step16(landscape_random);
  return landscape_random;
}

// The four corners of cell i: (x, y), E, SE, S.
inline void cell_corners(int i, int c[4]) {
  int x = i & 255, y = i >> 8;
  c[0] = i;
  c[1] = map_index(x + 1, y);
  c[2] = map_index(x + 1, y + 1);
  c[3] = map_index(x, y + 1);
}

// Range (max - min) of the heights of a corner and its N, E, S, W neighbours.
int plus_range(int i) {
  int lo = height_map[i], hi = lo;
  for (int k = 0; k < 8; k += 2) {
    int h = height_map[neighbour(i, k)];
    if (h < lo) lo = h;
    if (h > hi) hi = h;
  }
  return hi - lo;
}

// Highest height and range over the 3 x 3 block around a corner.
void block_heights(int i, int& hi, int& range) {
  int lo = height_map[i];
  hi = lo;
  for (int k = 0; k < 8; ++k) {
    int h = height_map[neighbour(i, k)];
    if (h < lo) lo = h;
    if (h > hi) hi = h;
  }
  range = hi - lo;
}

// The signed 16-bit work map: cell_thing_map is free during generation.
int16_t* work_map() { return reinterpret_cast<int16_t*>(cell_thing_map); }

}  // namespace

void terrain_generate_fractal(uint16_t seed, uint16_t start, int16_t start_value, uint16_t roughness) {
  int16_t* w = work_map();
  std::memset(w, 0, sizeof cell_thing_map);  // the work map starts all 0
  uint16_t s = seed;
  const int r = roughness;
  const int sx = start & 255, sy = start >> 8;
  w[start] = start_value;
  auto at = [w](int x, int y) -> int { return w[map_index(x, y)]; };

  for (int h = 128; h >= 1; h >>= 1) {
    const int n = 128 / h;  // squares of side 2h along each axis
    // The average of four points (16-bit sum, shifted with sign), displaced by
    // the next random value; only points still 0 are written.
    auto place = [&](int target, int a, int b, int c, int d) {
      int v = int16_t(a + b + c + d) >> 2;
      s = seed_step16(s);
      v = v - 32 * h + int(s % uint32_t(64 * h + 1)) - r + int(s % uint32_t(2 * r + 1));
      if (w[target] == 0) w[target] = int16_t(v);
    };
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        int x = sx + 2 * h * i, y = sy + 2 * h * j;
        place(map_index(x + h, y + h), at(x, y), at(x + 2 * h, y), at(x, y + 2 * h), at(x + 2 * h, y + 2 * h));
      }
    }
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        int x = sx + 2 * h * i, y = sy + 2 * h * j;
        place(map_index(x + h, y), at(x, y), at(x + h, y - h), at(x + 2 * h, y), at(x + h, y + h));
        place(map_index(x, y + h), at(x, y), at(x - h, y + h), at(x, y + 2 * h), at(x + h, y + h));
      }
    }
  }
}

void normalise_heights() {
  int16_t* w = work_map();
  int m = -32000;
  for (int i = 0; i < kMapCells; ++i) {
    if (w[i] > m) m = w[i];
  }
  int32_t factor = m != 0 ? 12845056 / m : 0;
  for (int i = 0; i < kMapCells; ++i) {
    // The product wraps at 32 bits as it did on the original.
    int32_t p = int32_t(uint32_t(int64_t(w[i]) * factor));
    int h = p >> 16;
    height_map[i] = uint8_t(h < 0 ? 0 : h > 196 ? 196 : h);
    w[i] = 0;
  }
}

void cut_river(int pos) {
  // The cells of the river's path: a damaged level may ask for tens of
  // thousands of rivers, so each one costs its length, not the map's size.
  static uint8_t visited[kMapCells];
  static int path[kMapCells];
  int length = 0;
  int c = pos;
  for (;;) {
    visited[c] = 1;
    path[length++] = c;
    int hc = height_map[c];
    if (hc == 0) break;
    int best = -1, best_height = 255;
    for (int k = 0; k < 8; ++k) {
      int n = neighbour(c, k);
      if (!visited[n] && height_map[n] < best_height) {
        best = n;
        best_height = height_map[n];
      }
    }
    if (best < 0 || cell_flag_map[best] == 0) break;
    if (height_map[best] > hc) height_map[best] = uint8_t(hc);
    c = best;
  }
  for (int i = 0; i < length; ++i) {
    cell_flag_map[path[i]] = 0;
    visited[path[i]] = 0;
  }
}

void cut_rivers(int32_t count, uint8_t min_height) {
  for (int i = 0; i < kMapCells; ++i) cell_flag_map[i] = height_map[i] != 0 ? 5 : 0;
  while (count > 0) {
    int pos = -1;
    // A map without a source high enough gives up after 999 draws.
    for (int draws = 1; draws < 1000; ++draws) {
      int p = next_random() % 65535;
      if (height_map[p] > min_height && cell_flag_map[p] != 0) {
        pos = p;
        break;
      }
    }
    if (pos < 0) return;
    --count;
    cut_river(pos);
  }
}

void flatten_water_cells() {
  // Each cell whose four corners are all unflagged takes its lowest corner's
  // height, pass after pass until nothing changes. Heights only fall, to one
  // a linked corner holds, so the passes end with every group of corners
  // linked through such cells at the lowest height in the group, whatever the
  // order: the groups are found in one walk instead of a pass per step a low
  // height travels against the walk.
  static int32_t group[kMapCells];
  auto find = [](int32_t v) {
    while (group[v] != v) v = group[v] = group[group[v]];
    return v;
  };
  for (int32_t v = 0; v < kMapCells; ++v) group[v] = v;
  for (int i = 0; i < kMapCells; ++i) {
    int c[4];
    cell_corners(i, c);
    if (cell_flag_map[c[0]] | cell_flag_map[c[1]] | cell_flag_map[c[2]] | cell_flag_map[c[3]]) continue;
    for (int k = 1; k < 4; ++k) {
      int32_t a = find(c[0]), b = find(c[k]);
      if (a == b) continue;
      // The lower height leads the joined group.
      if (height_map[b] < height_map[a]) std::swap(a, b);
      group[b] = a;
    }
  }
  for (int32_t v = 0; v < kMapCells; ++v) height_map[v] = height_map[find(v)];
}

void classify_flat_land(uint16_t flat_range) {
  for (int i = 0; i < kMapCells; ++i) {
    if (cell_flag_map[i] != 5) continue;
    int r = plus_range(i);
    if (r < flat_range) cell_flag_map[i] = 3;
    else if (r == flat_range) cell_flag_map[i] = 4;
  }
  for (int i = 0; i < kMapCells; ++i) {
    int c[4];
    cell_corners(i, c);
    bool has2 = false, has3 = false, has5 = false;
    for (int k = 0; k < 4; ++k) {
      uint8_t f = cell_flag_map[c[k]];
      has2 |= f == 2;
      has3 |= f == 3;
      has5 |= f == 5;
    }
    if (!(has3 && has5 && !has2)) continue;
    for (int k = 0; k < 4; ++k) {
      if (cell_flag_map[c[k]] == 3) cell_flag_map[c[k]] = 4;
    }
  }
}

void mark_lowland(uint8_t height, uint8_t range) {
  for (int i = 0; i < kMapCells; ++i) {
    if (cell_flag_map[i] == 0) continue;
    int hi, r;
    block_heights(i, hi, r);
    if (hi < height && r <= range) cell_flag_map[i] = 5;
  }
}

void mark_kind_borders() {
  for (int i = 0; i < kMapCells; ++i) {
    int c[4];
    cell_corners(i, c);
    bool has0 = false, has3 = false, has5 = false;
    for (int k = 0; k < 4; ++k) {
      uint8_t f = cell_flag_map[c[k]];
      has0 |= f == 0;
      has3 |= f == 3;
      has5 |= f == 5;
    }
    for (int k = 0; k < 4; ++k) {
      uint8_t& f = cell_flag_map[c[k]];
      if ((has3 && has5 && f == 5) || (has3 && has0 && f == 3) || (has0 && has5 && f != 0)) f = 4;
    }
  }
}

void mark_lowland_interior(uint8_t height, uint8_t range) {
  for (int i = 0; i < kMapCells; ++i) {
    if (cell_flag_map[i] != 5) continue;
    int hi, r;
    block_heights(i, hi, r);
    if (hi >= height || r > range) continue;
    bool inside = true;
    for (int k = 0; k < 8 && inside; ++k) {
      uint8_t f = cell_flag_map[neighbour(i, k)];
      inside = f == 5 || f == 2;
    }
    if (inside) cell_flag_map[i] = 2;
  }
}

void mark_cliffs(uint8_t cliff_range) {
  for (int i = 0; i < kMapCells; ++i) {
    if (cell_flag_map[i] != 0 && plus_range(i) >= cliff_range) cell_flag_map[i] = 6;
  }
  for (int i = 0; i < kMapCells; ++i) {
    if (cell_flag_map[i] != 6) continue;
    bool seen[8] = {};
    for (int k = 0; k < 8; ++k) seen[cell_flag_map[neighbour(i, k)] & 7] = true;
    if (seen[2] || int(seen[3]) + int(seen[4]) + int(seen[5]) >= 2) cell_flag_map[i] = 1;
  }
}

void fill_isolated_corners() {
  for (int i = 0; i < kMapCells; ++i) {
    uint8_t n = cell_flag_map[neighbour(i, 0)];
    if (n == 0) continue;
    bool same = true;
    for (int k = 1; k < 8 && same; ++k) same = cell_flag_map[neighbour(i, k)] == n;
    if (same) cell_flag_map[i] = n;
  }
}

void smooth_spikes() {
  for (int i = 0; i < kMapCells; ++i) {
    if ((cell_flag_map[i] & kFlagKind) == 0) continue;
    int own = height_map[i], lo = own, hi = own, sum = 0;
    for (int k = 0; k < 8; ++k) {
      int h = height_map[neighbour(i, k)];
      sum += h;
      if (h < lo) lo = h;
      if (h > hi) hi = h;
    }
    int a = sum / 8;
    int d = own - lo;
    if (d <= 4) d = hi - own;
    if (d > 4) height_map[i] = uint8_t(d <= 10 ? (own + a) / 2 : a);
  }
}

void flatten_coast() {
  for (int i = 0; i < kMapCells; ++i) {
    int c[4];
    cell_corners(i, c);
    int m = height_map[c[0]];
    bool water = false, border = false;
    for (int k = 1; k < 4; ++k) {
      uint8_t f = cell_flag_map[c[k]];
      if (f == 0) {
        water = true;
        if (height_map[c[k]] < m) m = height_map[c[k]];
      }
      border |= f == 4;
    }
    if (water && border && m == 0) {
      for (int k = 0; k < 4; ++k) height_map[c[k]] = 0;
    }
  }
}

void select_tiles() {
  struct Candidates {
    uint8_t count;
    TileSelection c[12];
  };
  static Candidates lists[kTileSelections];
  std::memset(lists, 0, sizeof lists);
  // Which corner of the unrotated tile lands on k0..k3, per orientation.
  static const uint8_t kOrientation[8] = {0x00, 0x10, 0x30, 0x20, 0x60, 0x70, 0x50, 0x40};
  static const uint8_t kDigits[8][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0},
                                        {1, 2, 3, 0}, {2, 1, 0, 3}, {3, 0, 1, 2}, {0, 3, 2, 1}};
  for (int t = 0; t < kTiles; ++t) {
    const TileCorners& tc = tile_corner_kinds[t];
    if (!tc.used) continue;
    for (int o = 0; o < 8; ++o) {
      const uint8_t* b = tc.kinds;
      int index = b[kDigits[o][0]] * 343 + b[kDigits[o][1]] * 49 + b[kDigits[o][2]] * 7 + b[kDigits[o][3]];
      Candidates& l = lists[index];
      if (l.count < 12) l.c[l.count++] = {uint8_t(t), kOrientation[o]};
    }
  }
  for (int i = 0; i < kTileSelections; ++i) {
    tile_selection_table[i] = lists[i].count ? lists[i].c[0] : TileSelection{1, 0};
  }
  for (int i = 0; i < kMapCells; ++i) {
    if (terrain_type_map[i] != 0) continue;
    int c[4];
    cell_corners(i, c);
    int index = (cell_flag_map[c[0]] & 7) * 343 + (cell_flag_map[c[1]] & 7) * 49 + (cell_flag_map[c[2]] & 7) * 7 +
                (cell_flag_map[c[3]] & 7);
    const Candidates& l = lists[index];
    if (l.count == 0) {
      terrain_type_map[i] = 1;
      continue;
    }
    int j = next_random() % (l.count + 1);
    if (j == l.count) j = 0;  // so the first candidate is twice as likely
    terrain_type_map[i] = l.c[j].tile;
    cell_flag_map[i] = uint8_t((cell_flag_map[i] & kFlagKind) | l.c[j].orientation);
  }
}

void mark_water_ripple() {
  for (int i = 0; i < kMapCells; ++i) {
    cell_flag_map[i] &= uint8_t(~kFlagRipple);
    if (height_map[i] != 0) continue;
    bool calm = true;
    for (int k = 0; k < 8 && calm; ++k) calm = height_map[neighbour(i, k)] == 0;
    int x = i & 255, y = i >> 8;
    calm = calm && terrain_type_map[i] == 0 && terrain_type_map[map_index(x - 1, y)] == 0 &&
           terrain_type_map[map_index(x - 1, y - 1)] == 0 && terrain_type_map[map_index(x, y - 1)] == 0;
    if (calm) cell_flag_map[i] |= kFlagRipple;
  }
}

void compute_cell_shades() {
  landscape_random = 0;
  for (int i = 0; i < kMapCells; ++i) {
    int x = i & 255, y = i >> 8;
    int v = int8_t(32 + height_map[map_index(x - 1, y - 1)] - height_map[map_index(x + 1, y + 1)]);
    if (v == 32) v = 28 + next_random() % 9;
    else if (v < 28) v = 28 + (v & 3);
    else if (v > 40) v = 40 + (v & 7);
    cell_shade_map[i] = uint8_t(v);
  }
}

void generate_landscape(const LevelRecord& level) {
  uint32_t seed = level.landscape_seed;
  landscape_random = uint16_t(seed);
  world->seed = seed;
  if (!load_scanned_heights()) {
    terrain_generate_fractal(uint16_t(seed), uint16_t(level.fractal_start_cell),
                             int16_t(uint16_t(level.fractal_start_height)), uint16_t(level.fractal_roughness));
    normalise_heights();
  }
  std::memset(cell_thing_map, 0, sizeof cell_thing_map);

  uint8_t lowland_height = uint8_t(level.lowland_height), lowland_range = uint8_t(level.lowland_range);
  cut_rivers(level.river_count, uint8_t(level.river_min_height));
  flatten_water_cells();
  classify_flat_land(uint16_t(level.flat_range));
  mark_lowland(lowland_height, lowland_range);
  mark_kind_borders();
  mark_lowland_interior(lowland_height, lowland_range);
  mark_cliffs(uint8_t(level.cliff_range));
  fill_isolated_corners();

  std::memset(terrain_type_map, 0, sizeof terrain_type_map);
  smooth_spikes();
  flatten_coast();
  select_tiles();
  mark_water_ripple();
  compute_cell_shades();
}

int load_scanned_heights() {
  // Loaded through the fractal's work map, which is free here and twice the
  // size of the heights: a file of any other length is ignored and can never
  // write past height_map.
  char path[40];
  std::snprintf(path, sizeof path, "c:%s/save/scanned.rmd", kGameDirectory);
  int32_t n = load_packed_file(path, cell_thing_map, sizeof cell_thing_map);
  if (n != kMapCells) return 0;
  std::memcpy(height_map, cell_thing_map, kMapCells);
  return 1;
}

}  // namespace flight
