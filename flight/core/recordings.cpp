#include "flight/core/recordings.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "flight/core/file_layer.h"
#include "flight/core/input_state.h"
#include "flight/core/landscape.h"
#include "flight/core/memory_pool.h"
#include "flight/core/texture_marks.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world.h"
#include "platform/kits/crt.h"
#include "platform/kits/file_replace.h"

namespace flight {

namespace {

constexpr uint32_t kWorldSize = sizeof(WorldState);
// Bytes of the world that stay as they are across a load: the first four, and
// the view switches with the bytes after them and their permissions.
constexpr uint32_t kKeptHead = 4;
constexpr uint32_t kKeptSwitches = offsetof(WorldState, reflections);
constexpr uint32_t kKeptSwitchesSize = 36;
static_assert(offsetof(WorldState, reserved8633) == kKeptSwitches + kKeptSwitchesSize);

struct MapBlock {
  void* data;
  uint32_t size;
};

// The map snapshot's blocks in file order.
void map_blocks(MapBlock out[6]) {
  out[0] = {terrain_type_map, sizeof terrain_type_map};
  out[1] = {height_map, sizeof height_map};
  out[2] = {cell_shade_map, sizeof cell_shade_map};
  out[3] = {cell_flag_map, sizeof cell_flag_map};
  out[4] = {cell_thing_map, sizeof cell_thing_map};  // little-endian words, as the PC holds them
  out[5] = {tile_selection_table, sizeof tile_selection_table};
}
static_assert(sizeof terrain_type_map + sizeof height_map + sizeof cell_shade_map + sizeof cell_flag_map +
                  sizeof cell_thing_map + sizeof tile_selection_table ==
              kMapSnapshotSize);

void say_not_written(const char* path) { crt::printf("Cannot write %s\n", path); }

void make_movie_directory() {
  if (path_access(kMovieDirectory) != 0) crt::mkdir(kMovieDirectory);
}

// The files of snapshot n, the world first, and of the recording of n: the
// pair is one unit on the disk, and a recording's start makes the pair and
// the recording one unit.
struct PairFiles {
  char world[32], map[32], inputs[32];
  const char* names[3] = {world, map, inputs};
  explicit PairFiles(int n) {
    movie_path(world, sizeof world, "gam", n);
    movie_path(map, sizeof map, "map", n);
    movie_path(inputs, sizeof inputs, "mvi", n);
  }
};

bool kind_is(const char* name, const char* kind) {
  for (int i = 0; i < 3; ++i)
    if ((name[i] | 0x20) != kind[i]) return false;
  return true;
}

void recover_pair(int n) {
  PairFiles files(n);
  pc::recover_files(files.names, 3);
}

// Every cell link of the things names a thing slot.
bool links_in_range(const WorldState& w) {
  for (const Thing& t : w.things)
    if (t.cell_next >= kThingSlots || t.cell_prev >= kThingSlots) return false;
  return true;
}

constexpr uint32_t kCellHeadsAt = 4 * 65536;

uint16_t cell_head(const uint8_t* map, int cell) {
  const uint8_t* p = map + kCellHeadsAt + 2 * uint32_t(cell);
  return uint16_t(p[0] | p[1] << 8);
}

// The cell chains of a world and a map as the game keeps them: each starts
// at its cell's head and runs through things in use, marked as lying in a
// cell, whose back links match, and every such thing lies in one chain once.
// So walking or relinking a chain never leaves the slots nor goes round for
// ever.
bool cell_chains_whole(const WorldState& w, const uint8_t* map) {
  static uint8_t seen[kThingSlots];
  std::memset(seen, 0, sizeof seen);
  int linked = 0;
  for (int cell = 0; cell < kMapCells; ++cell) {
    uint16_t prev = 0;
    for (uint16_t i = cell_head(map, cell); i != 0; i = w.things[i].cell_next) {
      if (i >= kThingSlots || seen[i]) return false;
      const Thing& t = w.things[i];
      if (t.thing_class == 0 || !(t.flags & kThingInCell) || t.cell_prev != prev) return false;
      seen[i] = 1;
      prev = i;
      ++linked;
    }
  }
  int in_cells = 0;
  for (int i = 1; i < kThingSlots; ++i)
    if (w.things[i].thing_class != 0 && (w.things[i].flags & kThingInCell)) ++in_cells;
  return in_cells == linked;
}

// The snapshot's world record, checked, in a block of the pool; null when it
// is missing, unreadable, not exactly one record, names an impossible number
// of players or links its things outside the slots.
uint8_t* read_world_file(int n) {
  char path[32];
  movie_path(path, sizeof path, "gam", n);
  recover_pair(n);
  if (file_unpacked_length(path) != int32_t(kWorldSize)) return nullptr;
  int32_t room = file_load_size(path);
  if (room < int32_t(kWorldSize)) return nullptr;
  auto* block = static_cast<uint8_t*>(heap_alloc(uint32_t(room)));
  if (!block) {
    crt::printf("Not enough memory to load %s\n", path);
    return nullptr;
  }
  const auto* w = reinterpret_cast<const WorldState*>(block);
  if (load_packed_file(path, block, uint32_t(room)) != int32_t(kWorldSize) || w->player_count < 1 ||
      w->player_count > 8 || !links_in_range(*w)) {
    heap_free(block);
    return nullptr;
  }
  return block;
}

void take_world(uint8_t* block) {
  auto* bytes = reinterpret_cast<uint8_t*>(world);
  uint8_t head[kKeptHead], switches[kKeptSwitchesSize];
  std::memcpy(head, bytes, kKeptHead);
  std::memcpy(switches, bytes + kKeptSwitches, kKeptSwitchesSize);
  std::memcpy(bytes, block, kWorldSize);
  std::memcpy(bytes, head, kKeptHead);
  std::memcpy(bytes + kKeptSwitches, switches, kKeptSwitchesSize);
  heap_free(block);
  fix_snapshot_pointers();
  rebuild_free_things();
  world->recycle_top = -1;
  // The lists still name the things of the world that was replaced, and the
  // commands of this very turn may walk them.
  rebuild_class_lists();
}

// The map snapshot of n in a block of the pool, when it holds exactly the six
// arrays and every cell head names a thing slot; null otherwise.
uint8_t* read_map_file(int n) {
  char path[32];
  movie_path(path, sizeof path, "map", n);
  recover_pair(n);
  int32_t h = file_open(path, FILE_MODE_READ);
  if (h < 0) return nullptr;
  uint8_t* block = nullptr;
  if (file_length(h) == int32_t(kMapSnapshotSize)) block = static_cast<uint8_t*>(heap_alloc(kMapSnapshotSize));
  bool ok = block && file_read(h, block, kMapSnapshotSize) == int32_t(kMapSnapshotSize);
  file_close(h);
  for (int cell = 0; ok && cell < kMapCells; ++cell)
    if (cell_head(block, cell) >= kThingSlots) ok = false;
  if (!ok && block) {
    heap_free(block);
    block = nullptr;
  }
  return block;
}

void take_map(uint8_t* block) {
  MapBlock blocks[6];
  map_blocks(blocks);
  uint32_t at = 0;
  for (const MapBlock& b : blocks) {
    std::memcpy(b.data, block + at, b.size);
    at += b.size;
  }
  heap_free(block);
}

}  // namespace

void movie_path(char* out, int size, const char* kind, int n) {
  std::snprintf(out, size_t(size), "%s/%s%05d.dat", kMovieDirectory, kind, n);
}

namespace {

int movie_file_exists(const char* kind, int n) {
  char path[32];
  movie_path(path, sizeof path, kind, n);
  int32_t h = file_open(path, FILE_MODE_READ);
  if (h < 0) return 0;
  file_close(h);
  return 1;
}

}  // namespace

int world_snapshot_exists(int n) { return movie_file_exists("gam", n); }
int map_snapshot_exists(int n) { return movie_file_exists("map", n); }

// A snapshot is saved over the one of the same number (Alt+S always saves
// number 10000): the old file stays in force until the new one is whole.
int save_world_snapshot(int n) {
  char path[32];
  movie_path(path, sizeof path, "gam", n);
  make_movie_directory();
  if (pc::replace_file(path, "wb", world, kWorldSize)) return 1;
  say_not_written(path);
  return 0;
}

namespace {

bool write_world(crt::FILE* f, void*) { return crt::fwrite(world, 1, kWorldSize, f) == kWorldSize; }

bool write_map(crt::FILE* f, void*) {
  MapBlock blocks[6];
  map_blocks(blocks);
  for (const MapBlock& b : blocks)
    if (crt::fwrite(b.data, 1, b.size, f) != b.size) return false;
  return true;
}

}  // namespace

void save_map_snapshot(int n) {
  char path[32];
  movie_path(path, sizeof path, "map", n);
  make_movie_directory();
  if (!pc::replace_file(path, "wb", write_map, nullptr)) say_not_written(path);
}

int load_world_snapshot(int n) {
  uint8_t* block = read_world_file(n);
  if (!block) return 0;
  take_world(block);
  return 1;
}

int load_map_snapshot(int n) {
  uint8_t* block = read_map_file(n);
  if (!block) return 0;
  take_map(block);
  return 1;
}

namespace {

bool write_nothing(crt::FILE*, void*) { return true; }

// The pair of n, and with `recording` an empty recording of n, as one unit.
int save_unit(int n, bool recording) {
  PairFiles files(n);
  make_movie_directory();
  const pc::FileContent contents[3] = {{files.world, "wb", write_world, nullptr},
                                       {files.map, "wb", write_map, nullptr},
                                       {files.inputs, "wb", write_nothing, nullptr}};
  if (pc::replace_files(contents, recording ? 3 : 2)) return 1;
  say_not_written(files.world);
  return 0;
}

}  // namespace

int save_snapshot_pair(int n) { return save_unit(n, false); }

int load_snapshot_pair(int n) {
  uint8_t* map = read_map_file(n);
  if (!map) return 0;
  uint8_t* block = read_world_file(n);
  if (!block || !cell_chains_whole(*reinterpret_cast<const WorldState*>(block), map)) {
    if (block) heap_free(block);
    heap_free(map);
    return 0;
  }
  take_world(block);
  take_map(map);
  return 1;
}

void recover_snapshots() {
  std::set<int> numbers;
  for (const char* pattern : {"*.!at", "*.$at", "*.~at"}) {
    char path[32];
    std::snprintf(path, sizeof path, "%s/%s", kMovieDirectory, pattern);
    crt::find_t found;
    for (unsigned rc = crt::_dos_findfirst(path, crt::_A_NORMAL, &found); rc == 0; rc = crt::_dos_findnext(&found)) {
      // GAMnnnnn, MAPnnnnn or MVInnnnn: the number is what the unit is known by.
      const char* name = found.name;
      bool ours = std::strlen(name) > 8 && name[8] == '.' &&
                  (kind_is(name, "gam") || kind_is(name, "map") || kind_is(name, "mvi"));
      int n = 0;
      for (int i = 3; ours && i < 8; ++i) {
        ours = name[i] >= '0' && name[i] <= '9';
        n = n * 10 + (name[i] - '0');
      }
      if (ours) numbers.insert(n);
    }
    crt::_dos_findclose(&found);
  }
  for (int n : numbers) recover_pair(n);
}

void stop_recording() {
  if (game_state->recording_handle != 0) {
    file_close(game_state->recording_handle);
    game_state->recording_handle = 0;
  }
  game_state->flags0 &= uint8_t(~(kFlags0Recording | kFlags0Playback));
}

namespace {

void stop_playback(InputPacket* packet) {
  stop_recording();
  local_player().status = kStatusEnd;
  packet->command = 0;
}

void play_back(InputPacket* packet) {
  GameState& g = *game_state;
  char path[32];
  if (g.recording_handle == 0) {
    if (packet != &world->packets[0]) return;
    recover_pair(g.recording_number);
    movie_path(path, sizeof path, "mvi", g.recording_number);
    int32_t h = file_open(path, FILE_MODE_READ);
    // A handle of 0 is never a recording's: DOS gives it to standard input.
    // A replay that cannot be played ends at once, as one played to its end
    // does, so the front end that asked for it comes back.
    if (h <= 0) {
      if (h == 0) file_close(h);
      stop_playback(packet);
      return;
    }
    if (!load_snapshot_pair(g.recording_number)) {
      file_close(h);
      crt::printf("Cannot play recording %d\n", int(g.recording_number));
      stop_playback(packet);
      return;
    }
    g.recording_handle = h;
    g.speed_mode = 0;
    // The snapshot replaced the packets too: this one is read from the file.
    texture_marks.tmap_restore_loaded_set();
    input_idle_reset();
  }
  if (packet->command == kCommandQuit) {
    stop_playback(packet);
    return;
  }
  if (file_read(g.recording_handle, packet, sizeof(InputPacket)) != int32_t(sizeof(InputPacket))) {
    stop_playback(packet);
    return;
  }
  // A stop command read from the file ends the replay as its end does: carried
  // out, it would only clear the playback and leave the replayed world
  // playing on live, with no way back to whoever started the replay.
  if (packet->command != kCommandQuit && packet->command != kCommandStopRecording && !input_changed()) return;
  stop_playback(packet);
}

void record(InputPacket* packet) {
  GameState& g = *game_state;
  char path[32];
  if (g.recording_handle == 0) {
    if (packet != &world->packets[0]) return;
    texture_marks.tmap_save_loaded_set();
    // The old recording stays whole until the new snapshot and its empty
    // recording are on the disk together; the packets then go into that.
    movie_path(path, sizeof path, "mvi", g.recording_number);
    int32_t h = -1;
    if (save_unit(g.recording_number, true)) {
      h = file_open(path, FILE_MODE_UPDATE);
      if (h <= 0) say_not_written(path);
    }
    if (h <= 0) {
      if (h == 0) file_close(h);
      stop_recording();
      if (packet->command == kCommandStartRecording) packet->command = 0;
      return;
    }
    g.recording_handle = h;
    rebuild_free_things();
    world->recycle_top = -1;
    // A turn of the world is one frame only at speed 0, and the recording
    // keeps no speed: it is made, and played back, at speed 0.
    g.speed_mode = 0;
    g.message_state = 3;
    g.message_timer = 200;
  }
  if (file_write(g.recording_handle, packet, sizeof(InputPacket)) != int32_t(sizeof(InputPacket))) {
    movie_path(path, sizeof path, "mvi", g.recording_number);
    say_not_written(path);
    stop_recording();
  }
  if (packet->command == kCommandStartRecording) packet->command = 0;
}

}  // namespace

void record_or_play_inputs(InputPacket* packet) {
  if (game_state->flags0 & kFlags0Playback)
    play_back(packet);
  else if (game_state->flags0 & kFlags0Recording)
    record(packet);
}

}  // namespace flight
