// Fuzz target of the players' packets, as a peer or a recording may send
// them: byte 0 picks the player count (up to 12, of which the records hold
// eight) and a network game; then every frame takes ten bytes a player into
// the packets (any command with any arguments), applies them and plays the
// turn.
#include "flight/core/tests/fuzz/fuzz_world.h"

namespace flight::packets_fuzz {
namespace {

constexpr size_t kMostFrames = 300;

std::string one_input(const uint8_t* data, size_t size) {
  pc::fuzz::DiskWorld& disk = fuzz_world::disk();
  if (size == 0) return "";
  fuzz_world::power_on(disk);
  fuzz_world::kept_disk().hold({});  // no snapshot left by the input before
  int players = 1 + data[0] % 12;
  bool network = (data[0] & 0x80) != 0;
  return pc::fuzz::run_loader([&] {
    fuzz_world::start(players < 8 ? players : 8, network);
    world->player_count = uint16_t(players);
    size_t at = 1;
    int snapshot_commands = 0;
    for (size_t f = 0; f < kMostFrames && at < size; ++f) {
      for (int i = 0; i < 8 && i < players && at < size; ++i) {
        size_t n = size - at < 10 ? size - at : 10;
        InputPacket& packet = world->packets[i];
        std::memcpy(static_cast<void*>(&packet), data + at, n);
        at += n;
        if (fuzz_world::over_snapshot_commands(packet.command, &snapshot_commands))
          packet.command = uint8_t(kCommandNone);
      }
      fuzz_world::frame();
    }
  });
}

std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<pc::fuzz::Bytes> out;
  // Every command with a few arguments, for one player and for eight.
  for (uint8_t players : {0, 7, 11}) {
    pc::fuzz::Bytes b = {players};
    for (int c = 0; c <= 31; ++c) {
      for (int p = 0; p <= players % 12; ++p) {
        uint8_t arg = uint8_t(c * 7 + p);
        b.insert(b.end(), {uint8_t(c), arg, uint8_t(255 - arg), uint8_t(c * 9), uint8_t(-c * 5), uint8_t(c), 0, 0, 0, 0});
      }
    }
    out.push_back(b);
  }
  // The hand and key commands with slots and keys beyond their arrays.
  pc::fuzz::Bytes hands = {0x81};
  for (int c = 20; c <= 25; ++c)
    for (int arg : {0, 23, 24, 127, 128, 254, 255})
      hands.insert(hands.end(), {uint8_t(c), uint8_t(arg), uint8_t(arg ^ 0x55), 0, 0, 0x3F, 0, 0, 0, 0});
  out.push_back(hands);
  return out;
}

}  // namespace
extern const pc::fuzz::Target kPacketsTarget = {"main_packets", one_input, seeds, 25};
}  // namespace flight::packets_fuzz

PC_FUZZER_ENTRY(flight::packets_fuzz::kPacketsTarget)
