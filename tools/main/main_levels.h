// main's sample levels and search rings, made procedurally: the level records
// of levels/dlevels.dat and the ring grid of data/search.dat. Shared by the
// sample-data generator and the tests, which use the same records.
#pragma once
#include <cstdint>
#include <vector>

#include "flight/core/level.h"

constexpr int kSampleLevels = 4;

// Each level lays one spell of every model in a line from the first player's
// start toward decreasing y (the way its wizard faces at the start): the
// first kSpellLineFirst cells ahead, then every kSpellLineStep cells.
constexpr int kSpellLine = 24;
constexpr int kSpellLineFirst = 4;
constexpr int kSpellLineStep = 6;

// One entry of a level's thing list; the cells are taken modulo 256.
flight::LevelThingEntry level_entry(int cls, int model, int x, int y, uint16_t key = 0, int16_t size = 0,
                                    int16_t value = 0, uint16_t extra1 = 0, uint16_t extra2 = 0);

// Level n (0..kSampleLevels - 1): 0 river country, 1 wide plains, 2 steep
// mountains, 3 the river country crowded by six wizards; each with player
// starts, trees, creatures, spells and landscape features (walls, flat
// lines, a ditch, a ridge, craters). The crowded level also holds stones,
// dolmens, cottages, walled yards and a trigger of every kind.
void make_sample_level(int n, flight::LevelRecord* level);

// The 32 x 32 ring grid: each cell's distance from the centre cell (16, 16),
// rounded, at most 31; ring 0 is the centre alone and ring 1 its 8 neighbours.
void make_ring_grid(uint8_t grid[32 * 32]);

// levels/dlevels.dat and levels/dlevels.tab for the given records, each
// stored as it is given (plain, or already packed). The offset table has
// one entry more than there are records: the end of the last one.
void build_level_files(const std::vector<std::vector<uint8_t>>& records, std::vector<uint8_t>* dat,
                       std::vector<uint8_t>* tab);
