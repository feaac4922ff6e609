// Fuzz target of the world and map snapshots: byte 0 picks the file the rest
// replaces (bit 0: the world snapshot, plain or as the game may pack it, or the
// map snapshot) and the game the other, whole file comes from (bit 2: the one
// with creatures). A snapshot that loads is played for a few turns.
#include "flight/core/tests/fuzz/fuzz_world.h"
#include "flight/core/world_hash.h"
#include "tools/formats/rnc_pack.h"

namespace flight::snapshots_fuzz {
namespace {

std::string one_input(const uint8_t* data, size_t size) {
  pc::fuzz::DiskWorld& disk = fuzz_world::disk();
  if (size == 0) return "";
  const fuzz_world::SnapshotFiles& snapshot = fuzz_world::good_snapshot(disk, (data[0] & 4) != 0);
  fuzz_world::power_on(disk);
  bool map = data[0] & 1;
  fuzz_world::kept_disk().hold(
      {map ? fuzz_world::movie_file("gam", snapshot.world.data(), snapshot.world.size(), true)
           : fuzz_world::movie_file("gam", data + 1, size - 1),
       map ? fuzz_world::movie_file("map", data + 1, size - 1)
           : fuzz_world::movie_file("map", snapshot.map.data(), snapshot.map.size(), true)});
  return pc::fuzz::run_loader([] {
    fuzz_world::start(2, false);
    fuzz_world::frame();
    if (!load_snapshot_pair(0)) return;
    for (int turn = 0; turn < 8; ++turn) fuzz_world::frame();
    world_hash();
  });
}

std::vector<pc::fuzz::Bytes> seeds() {
  const fuzz_world::SnapshotFiles& snapshot = fuzz_world::good_snapshot(fuzz_world::disk());
  const fuzz_world::SnapshotFiles& with_creatures = fuzz_world::good_snapshot(fuzz_world::disk(), true);
  return {pc::fuzz::tagged(0, snapshot.world), pc::fuzz::tagged(2, rnc_pack(snapshot.world)),
          pc::fuzz::tagged(1, snapshot.map), pc::fuzz::tagged(4, with_creatures.world),
          pc::fuzz::tagged(5, with_creatures.map)};
}

}  // namespace
extern const pc::fuzz::Target kSnapshotsTarget = {"main_snapshots", one_input, seeds, 40};
}  // namespace flight::snapshots_fuzz

PC_FUZZER_ENTRY(flight::snapshots_fuzz::kSnapshotsTarget)
