// The world the packet, recording and snapshot fuzz targets play in: a few
// players on rolling land with their slots built as a level start builds
// them, some spells given and allowed, on a PC whose drive C: is the current
// directory (the snapshot and recording files land in its movie folder).
#pragma once
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "flight/core/landscape.h"
#include "flight/core/memory_pool.h"
#include "flight/core/player_input.h"
#include "flight/core/recordings.h"
#include "flight/core/screen_mode.h"
#include "flight/core/tests/creature_specs.h"
#include "flight/core/tests/fuzz/kept_disk.h"
#include "flight/core/thing_classes.h"
#include "flight/core/tests/map_arrays.h"
#include "flight/core/world.h"
#include "platform/tests/fuzz_target.h"

namespace flight::fuzz_world {

// A save or a load moves the whole world and its map through the disk: the
// first few of an input are played, later ones become no command, so that
// what an input costs follows its length.
constexpr int kMostSnapshotCommands = 3;
inline bool over_snapshot_commands(uint8_t command, int* seen) {
  return (command == kCommandSaveSnapshot || command == kCommandLoadSnapshot) && ++*seen > kMostSnapshotCommands;
}

inline pc::Static<WorldState> world_record;
inline pc::Static<GameState> game_state_record;

inline void start(int players, bool network) {
  std::memset(static_cast<void*>(world_record.get()), 0, sizeof(WorldState));
  std::memset(static_cast<void*>(game_state_record.get()), 0, sizeof(GameState));
  world = world_record.get();
  game_state = game_state_record.get();
  clear_map_arrays();
  for (int i = 0; i < kMapCells; ++i) height_map[i] = uint8_t((i * 7 + (i >> 8) * 3) % 60);
  screen_mode_flags = 1;
  reset_free_things();
  world->seed = 77;
  world->player_count = uint16_t(players);
  world->local_player = 0;
  if (network) game_state->flags0 |= kFlags0NetworkGame;
  for (int j = 0; j < 8; ++j) {
    world->player_starts[j].x = uint16_t(0x4000 + j * 0x1800);
    world->player_starts[j].y = uint16_t(0x5000);
    for (int s = 0; s < 24; s += 3) {
      world->level.player_starts[j].allowed_spells[s] = 1;
      world->level.player_starts[j].given_spells[s] = 1;
    }
  }
  init_player_slots();
}

// One frame of the world; a quit only ends the player's game, not the target's.
inline void frame() {
  apply_player_inputs();
  world_tick();
  for (PlayerRecord& p : world->players) p.exit_request = 0;
}

// The PC of the targets; each input powers it on afresh.
inline pc::fuzz::DiskWorld& disk() {
  static pc::fuzz::DiskWorld d("main");
  return d;
}

// A fresh power-on; the memory pool forgets the blocks of the PC before.
inline void power_on(pc::fuzz::DiskWorld& disk) {
  disk.power_on();
  std::memset(pool_source_blocks, 0, sizeof pool_source_blocks);
  std::memset(pool_nodes, 0, sizeof pool_nodes);
  alloc_tag = 1;
}

inline pc::fuzz::Bytes host_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct SnapshotFiles {
  pc::fuzz::Bytes world, map;
};

// The snapshot pair of a game of three players after a few turns, as the
// game saves it (on the PC `disk` powers, which it leaves on); with
// `creatures`, a game with creatures placed among them.
inline const SnapshotFiles& good_snapshot(pc::fuzz::DiskWorld& disk, bool creatures = false) {
  static SnapshotFiles files[2];
  static bool made[2];
  SnapshotFiles& f = files[creatures];
  if (made[creatures]) return f;
  made[creatures] = true;
  f = [&disk, creatures] {
    power_on(disk);
    start(3, false);
    if (creatures) {
      // Worms with their segments and emu riders among the players: wandering,
      // idle, following one another and attacking a player.
      using namespace test_creatures;
      Thing* worm = place_worm(0x4000, 0x4800, kCreatureWander);
      place_worm(0x5800, 0x4C00, kCreatureIdle);
      Thing* leader = place(kEmuRider, 0x4400, 0x4400, kCreatureWander);
      Thing* follower = place(kEmuRider, 0x4500, 0x4400, kCreatureFollow);
      Thing* hunter = place(kEmuRider, 0x5000, 0x4A00, kCreatureAttack);
      if (worm && leader && follower && hunter) {
        follower->leader = thing_index(leader);
        hunter->target = thing_index(worm);
      }
    }
    for (int t = 0; t < 5; ++t) {
      world->packets[1].steer_x = int8_t(40 * t);
      world->packets[2].buttons = kButtonFaster;
      frame();
    }
    save_snapshot_pair(0);
    std::filesystem::path movie = std::filesystem::path(disk.folder()) / "MOVIE";
    SnapshotFiles out{host_file(movie / "GAM00000.DAT"), host_file(movie / "MAP00000.DAT")};
    disk.remove("MOVIE");
    return out;
  }();
  return f;
}

// The disk of the targets, put again only where it changed.
inline fuzz::KeptDisk& kept_disk() {
  static fuzz::KeptDisk k(disk());
  return k;
}

// A movie file (kind "gam", "map" or "mvi", number 0) for kept_disk().hold.
inline fuzz::DiskFile movie_file(const char* kind, const uint8_t* data, size_t size, bool fixed = false) {
  std::string name = std::string("MOVIE/") + kind + "00000.DAT";
  for (char& c : name) c = char(std::toupper(uint8_t(c)));
  return {name, data, size, fixed};
}

}  // namespace flight::fuzz_world
