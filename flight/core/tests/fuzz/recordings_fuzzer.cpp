// Fuzz target of a recording played back: the input is the recording's
// packets, played from a whole snapshot of a three-player game until the
// playback ends (a quit, a short read or the end of the file). As in the
// packets target, saves and loads after the first few become no command.
#include "flight/core/tests/fuzz/fuzz_world.h"

namespace flight::recordings_fuzz {
namespace {

std::string one_input(const uint8_t* data, size_t size) {
  pc::fuzz::DiskWorld& disk = fuzz_world::disk();
  const fuzz_world::SnapshotFiles& snapshot = fuzz_world::good_snapshot(disk);
  fuzz_world::power_on(disk);
  // The playback reads one packet after another from the start of the file.
  std::vector<uint8_t> packets(data, data + size);
  int snapshot_commands = 0;
  for (size_t at = 0; at < size; at += sizeof(InputPacket))
    if (fuzz_world::over_snapshot_commands(packets[at], &snapshot_commands)) packets[at] = uint8_t(kCommandNone);
  fuzz_world::kept_disk().hold({fuzz_world::movie_file("gam", snapshot.world.data(), snapshot.world.size(), true),
                                fuzz_world::movie_file("map", snapshot.map.data(), snapshot.map.size(), true),
                                fuzz_world::movie_file("mvi", packets.data(), packets.size())});
  bool endless = false;
  std::string problem = pc::fuzz::run_loader([&] {
    fuzz_world::start(1, false);
    game_state->flags0 |= kFlags0Playback;
    // Three players read 30 bytes a turn: the file ends the playback in time.
    for (size_t turn = 0; turn < size / 30 + 3 && (game_state->flags0 & kFlags0Playback); ++turn) {
      fuzz_world::frame();
      local_player().status = 0;
    }
    endless = (game_state->flags0 & kFlags0Playback) != 0;
  });
  if (problem.empty() && endless) return "the playback went on past the end of its file";
  return problem;
}

std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<pc::fuzz::Bytes> out;
  pc::fuzz::Bytes steady;
  for (int t = 0; t < 40; ++t)
    for (int p = 0; p < 3; ++p)
      steady.insert(steady.end(), {0, 0, 0, uint8_t(t * 3), uint8_t(p * 40), uint8_t(t % 4 ? 1 : 2), 0, 0, 0, 0});
  out.push_back(steady);
  pc::fuzz::Bytes commands;
  for (int c = 0; c <= 31; ++c)
    for (int p = 0; p < 3; ++p)
      commands.insert(commands.end(), {uint8_t(c == 2 ? 0 : c), uint8_t(c + p), uint8_t(p), 9, 9, 0x3C, 0, 0, 0, 0});
  out.push_back(commands);
  pc::fuzz::Bytes quit = steady;
  quit[30 * 10] = kCommandQuit;
  out.push_back(quit);
  return out;
}

}  // namespace
extern const pc::fuzz::Target kRecordingsTarget = {"main_recordings", one_input, seeds, 60};
}  // namespace flight::recordings_fuzz

PC_FUZZER_ENTRY(flight::recordings_fuzz::kRecordingsTarget)
