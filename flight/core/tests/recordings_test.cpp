// Recordings and snapshots on the PC's disk: what a recording holds, the
// snapshot pair saved and loaded by the player commands, and the files a load
// refuses without touching the world.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "flight/core/input_state.h"
#include "flight/core/memory_pool.h"
#include "flight/core/recordings.h"
#include "flight/core/tests/players_fixture.h"
#include "flight/core/world_hash.h"
#include "tools/formats/rnc_pack.h"

namespace flight {
namespace {

class Recordings : public PlayersTest {
 protected:
  std::filesystem::path movie(const char* kind, int n) {
    char name[32];
    movie_path(name, sizeof name, kind, n);
    // DOS makes its names in capitals.
    for (char* c = name; *c; ++c) *c = char(std::toupper(uint8_t(*c)));
    return drive_c / name;
  }

  std::vector<uint8_t> host_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  void put(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Things on the map to tell one world from another.
  static void move_wizards(int dx) {
    for (int i = 0; i < int(world->player_count); ++i) {
      Position p = wizard(i)->pos;
      p.x = uint16_t(p.x + dx);
      move_thing(wizard(i), p);
    }
    height_map[1234] = uint8_t(height_map[1234] + 1);
  }
};

TEST_F(Recordings, ThreePlayersOverAHundredTurnsRecordThreeThousandBytes) {
  start(3);
  game_state->flags0 |= kFlags0Recording;
  game_state->recording_number = 4;
  for (int t = 0; t < 100; ++t) {
    if (t == 50) send(1, kCommandLeftKey, 0);
    turn();
  }
  std::vector<uint8_t> packets = host_file(movie("mvi", 4));
  ASSERT_EQ(packets.size(), 3000u);
  EXPECT_EQ(packets[0], kCommandJoin);  // the first turn's joins
  EXPECT_EQ(packets[10 * (3 * 50 + 1)], kCommandLeftKey);
  EXPECT_EQ(std::filesystem::file_size(movie("gam", 4)), sizeof(WorldState));
  EXPECT_EQ(std::filesystem::file_size(movie("map", 4)), kMapSnapshotSize);

  // The stop command is the last packet recorded; the next recording takes the next number.
  send(0, kCommandStopRecording);
  turn();
  EXPECT_EQ(game_state->recording_handle, 0);
  EXPECT_EQ(game_state->flags0 & kFlags0Recording, 0);
  EXPECT_EQ(game_state->recording_number, 5);
  packets = host_file(movie("mvi", 4));
  ASSERT_EQ(packets.size(), 3010u);
  EXPECT_EQ(packets[3000], kCommandStopRecording);
}

TEST_F(Recordings, PlaybackGivesTheRecordedWorldsAndStopsCleanlyAtAShortRead) {
  start(2);
  turn();
  game_state->flags0 |= kFlags0Recording;
  std::vector<uint64_t> recorded;
  for (int t = 0; t < 20; ++t) {
    packet(0).steer_x = int8_t(t * 5);
    packet(0).steer_y = int8_t(-t * 3);
    packet(1).buttons = kButtonFaster;
    turn();
    recorded.push_back(world_hash());
  }
  stop_recording();
  // The file cut inside the last turn's second packet: that turn ends the playback.
  std::vector<uint8_t> packets = host_file(movie("mvi", 0));
  ASSERT_EQ(packets.size(), 400u);
  packets.resize(395);
  put(movie("mvi", 0), packets);

  move_wizards(3000);
  game_state->flags0 |= kFlags0Playback;
  game_state->recording_number = 0;
  for (int t = 0; t < 19; ++t) {
    turn();
    ASSERT_NE(game_state->flags0 & kFlags0Playback, 0) << t;
    EXPECT_EQ(world_hash(), recorded[size_t(t)]) << t;
  }
  turn();
  EXPECT_EQ(game_state->flags0 & kFlags0Playback, 0);
  EXPECT_EQ(game_state->recording_handle, 0);
  EXPECT_EQ(player(0).status & kStatusEnd, kStatusEnd);
}

// Any input of the person watching, or a quit, ends the playback in the turn it
// comes; the packets recorded after it are not used.
TEST_F(Recordings, InputDuringPlaybackEndsItInThatTurn) {
  start(2);
  turn();
  game_state->flags0 |= kFlags0Recording;
  for (int t = 0; t < 10; ++t) {
    packet(1).steer_x = int8_t(10 + t);
    turn();
  }
  stop_recording();
  const std::vector<uint8_t> recorded = host_file(movie("mvi", 0));
  ASSERT_EQ(recorded.size(), 200u);
  constexpr int kStopTurn = 4;

  struct Case {
    const char* what;
    void (*act)();
    bool quit_in_file;
  } cases[] = {
      {"a key", [] { last_scan_code = 0x1E; }, false},
      {"a pointer move", [] { pointer_x = int16_t(pointer_x + 7); }, false},
      {"a button", [] { left_button_down = 1; }, false},
      {"a quit of the person watching", [] { packet(0).command = kCommandQuit; }, false},
      {"a recorded quit", [] {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = recorded;
    if (c.quit_in_file) file[20 * kStopTurn] = kCommandQuit;
    put(movie("mvi", 0), file);
    player(0).status = 0;
    game_state->flags0 |= kFlags0Playback;
    game_state->recording_number = 0;
    for (int t = 0; t < kStopTurn; ++t) turn();
    ASSERT_NE(game_state->flags0 & kFlags0Playback, 0);
    c.act();
    apply_player_inputs();
    EXPECT_EQ(game_state->flags0 & kFlags0Playback, 0);
    EXPECT_EQ(game_state->recording_handle, 0);
    EXPECT_EQ(player(0).status & kStatusEnd, kStatusEnd);
    EXPECT_EQ(packet(0).command, 0);
    // Nothing more is read: the second player's recorded steering of that turn never comes.
    EXPECT_NE(packet(1).steer_x, 10 + kStopTurn);
    world_tick();
    left_button_down = 0;
  }
}

// Each test boots a PC of its own; a pool set up on the one before names
// memory the new one never gave out, so it starts again.
TEST_F(Recordings, APoolSetUpOnAnEarlierPcStartsAgainOnTheNext) {
  start(2);
  turn();
  ASSERT_EQ(save_snapshot_pair(3), 1);
  ASSERT_EQ(load_snapshot_pair(3), 1);
  ASSERT_NE(pool_source_blocks[0].size, 0u) << "the load took its buffers from the pool";
  TearDown();
  SetUp();  // the next test's PC
  EXPECT_EQ(pool_source_blocks[0].size, 0u);
  start(2);
  turn();
  ASSERT_EQ(save_snapshot_pair(3), 1);
  uint64_t saved = world_hash();
  turn();
  EXPECT_EQ(load_snapshot_pair(3), 1);
  EXPECT_EQ(world_hash(), saved);
}

TEST_F(Recordings, SaveAndLoadCommandsTakeTheWorldAndTheMapTogether) {
  start(2);
  turn();
  world->reflections = 1;
  world->switch_allowed[3] = 1;
  send(0, kCommandSaveSnapshot);
  apply_player_inputs();
  uint64_t saved = world_hash();
  ASSERT_TRUE(std::filesystem::exists(movie("gam", kSnapshotNumber)));
  ASSERT_TRUE(std::filesystem::exists(movie("map", kSnapshotNumber)));

  move_wizards(5000);
  world->reflections = 0;
  world->switch_allowed[3] = 0;
  game_state->wizard_list = null_thing();
  send(0, kCommandLoadSnapshot);
  apply_player_inputs();
  EXPECT_EQ(world_hash(), saved);
  // The view switches and their permissions stay as the player set them.
  EXPECT_EQ(world->reflections, 0);
  EXPECT_EQ(world->switch_allowed[3], 0);
  // The class lists name the loaded things before anything walks them.
  EXPECT_EQ(game_state->wizard_list.get(), wizard(0));

  // In a network game neither command acts.
  game_state->flags0 |= kFlags0NetworkGame;
  std::filesystem::remove(movie("gam", kSnapshotNumber));
  send(0, kCommandSaveSnapshot);
  apply_player_inputs();
  EXPECT_FALSE(std::filesystem::exists(movie("gam", kSnapshotNumber)));
}

TEST_F(Recordings, DamagedOrLoneSnapshotFilesAreRefusedAndTheWorldStaysAsItWas) {
  start(2);
  turn();
  ASSERT_EQ(save_snapshot_pair(1), 1);
  const std::vector<uint8_t> good_world = host_file(movie("gam", 1));
  const std::vector<uint8_t> good_map = host_file(movie("map", 1));
  ASSERT_EQ(good_world.size(), sizeof(WorldState));
  auto with_players = [&](int n) {
    std::vector<uint8_t> w = good_world;
    w[offsetof(WorldState, player_count)] = uint8_t(n);
    w[offsetof(WorldState, player_count) + 1] = uint8_t(n >> 8);
    return w;
  };
  // The first wizard's link fields, and the head of its cell in the map.
  const uint16_t first = world->players[0].wizard;
  const size_t wizard_at = offsetof(WorldState, things) + sizeof(Thing) * first;
  auto with_link = [&](size_t field, uint16_t value) {
    std::vector<uint8_t> w = good_world;
    w[wizard_at + field] = uint8_t(value);
    w[wizard_at + field + 1] = uint8_t(value >> 8);
    return w;
  };
  auto with_head = [&](uint16_t value) {
    std::vector<uint8_t> m = good_map;
    size_t at = 4 * 65536 + 2 * size_t(cell_of(wizard(0)->pos));
    m[at] = uint8_t(value);
    m[at + 1] = uint8_t(value >> 8);
    return m;
  };
  auto longer = [](std::vector<uint8_t> v) {
    v.push_back(0);
    return v;
  };
  auto shorter = [](std::vector<uint8_t> v) {
    v.pop_back();
    return v;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> world_file, map_file;
    bool world_present, map_present, loads;
  } cases[] = {
      {"whole pair", good_world, good_map, true, true, true},
      {"packed world", rnc_pack(good_world), good_map, true, true, true},
      {"world a byte long", longer(good_world), good_map, true, true, false},
      {"world a byte short", shorter(good_world), good_map, true, true, false},
      {"packed world a byte long", rnc_pack(longer(good_world)), good_map, true, true, false},
      {"no players", with_players(0), good_map, true, true, false},
      {"nine players", with_players(9), good_map, true, true, false},
      {"a thing linked past the slots", with_link(offsetof(Thing, cell_next), 1000), good_map, true, true, false},
      {"a chain that runs in a loop", with_link(offsetof(Thing, cell_next), first), good_map, true, true, false},
      {"a back link that does not match", with_link(offsetof(Thing, cell_prev), 5), good_map, true, true, false},
      {"a cell head past the slots", good_world, with_head(40000), true, true, false},
      {"a thing in no chain", good_world, with_head(0), true, true, false},
      {"map a byte long", good_world, longer(good_map), true, true, false},
      {"map a byte short", good_world, shorter(good_map), true, true, false},
      {"no map", good_world, {}, true, false, false},
      {"no world", {}, good_map, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(movie("gam", 1));
    std::filesystem::remove(movie("map", 1));
    if (c.world_present) put(movie("gam", 1), c.world_file);
    if (c.map_present) put(movie("map", 1), c.map_file);
    move_wizards(700);
    uint64_t before = world_hash();
    uint8_t height = height_map[1234];
    EXPECT_EQ(load_snapshot_pair(1), c.loads ? 1 : 0);
    if (c.loads) {
      EXPECT_NE(world_hash(), before);
    } else {
      EXPECT_EQ(world_hash(), before);
      EXPECT_EQ(height_map[1234], height);
    }
  }
}

TEST_F(Recordings, ASaveCutShortLeavesTheOldSnapshotInForce) {
  turn();
  ASSERT_EQ(save_snapshot_pair(2), 1);
  uint64_t saved = world_hash();
  // Power lost while saving again: part of a new world written beside the old files.
  std::filesystem::path fresh_gam = movie("gam", 2), fresh_map = movie("map", 2);
  fresh_gam.replace_extension(".$AT");
  fresh_map.replace_extension(".$AT");
  put(fresh_gam, std::vector<uint8_t>(1000, 0x55));
  put(fresh_map, std::vector<uint8_t>(kMapSnapshotSize, 0x55));
  move_wizards(900);
  EXPECT_EQ(load_snapshot_pair(2), 1);
  EXPECT_EQ(world_hash(), saved);
  EXPECT_FALSE(std::filesystem::exists(fresh_gam));
  EXPECT_FALSE(std::filesystem::exists(fresh_map));
}

TEST_F(Recordings, ARecordingThatCannotBeWrittenTurnsItselfOff) {
  struct Case {
    const char* what;
    bool folder_is_a_file;
  } cases[] = {
      // Nothing can be created under a file where the folder should be.
      {"a file for the folder", true},
      // Packets without the world they start from would replay into the old one.
      {"an old world snapshot that cannot be replaced", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(drive_c / "MOVIE");
    if (c.folder_is_a_file) {
      put(drive_c / "MOVIE", {1, 2, 3});
    } else {
      std::filesystem::create_directories(drive_c / "MOVIE");
      put(movie("gam", 0), {1, 2, 3});
      std::filesystem::permissions(movie("gam", 0), std::filesystem::perms::owner_read);
    }
    game_state->flags0 |= kFlags0Recording;
    turn();
    EXPECT_EQ(game_state->flags0 & kFlags0Recording, 0);
    EXPECT_EQ(game_state->recording_handle, 0);
    // The game plays on.
    turn();
    EXPECT_EQ(player(0).joined, 1);
  }
}

TEST_F(Recordings, TheMovieFolderIsMadeWhenMissing) {
  ASSERT_FALSE(std::filesystem::exists(drive_c / "MOVIE"));
  game_state->flags0 |= kFlags0Recording;
  turn();
  stop_recording();
  EXPECT_EQ(host_file(movie("mvi", 0)).size(), 10u);
}

}  // namespace
}  // namespace flight
