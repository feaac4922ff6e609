// The lock-step exchange of four players over NetBIOS on loopback: each turn
// three players send their 10-byte packet to the master, which sends the 40
// bytes of all four back to each. Printed as exchanges a second of wall time
// (the kernel's waiting counts) and as vs_turn: how many exchanges fit in one
// turn of the game at its own pace (goal: above 10, a tenth of a turn).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/machine/memory.h"
#include "platform/services/nbt_name_server.h"
#include "platform/services/nbt_packets.h"
#include "platform/services/netbios.h"

namespace {

// main's turns a second on the PC it was written for.
constexpr double kGameTurnsPerSecond = 35.0;

uint16_t free_port(int type) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(0x7F000001);
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  close(fd);
  return ntohs(sa.sin_port);
}

struct Player {
  pc::NetbiosAdapter adapter;
  uint32_t base;
  uint32_t next = 0;
  uint32_t block() {
    uint32_t b = base + (next++ % 8) * 0x50;
    for (uint32_t i = 0; i < 64; ++i) pc::poke8(b + i, 0);
    return b;
  }
  uint32_t buffer() const { return base + 0x400; }
  uint32_t issue(uint8_t cmd, const std::string& name, const std::string& call, uint8_t lsn = 0, uint16_t length = 0) {
    uint32_t b = block();
    pc::poke8(b, cmd | pc::ncb::kNoWait);
    pc::nbt::Name n = pc::nbt::make_name(name), c = pc::nbt::make_name(call);
    std::memcpy(pc::linear(b + pc::ncb::kName), n.data(), 16);
    std::memcpy(pc::linear(b + pc::ncb::kCallName), c.data(), 16);
    pc::poke8(b + pc::ncb::kLsn, lsn);
    pc::poke16(b + pc::ncb::kBufferSeg, uint16_t(buffer() >> 4));
    pc::poke16(b + pc::ncb::kLength, length);
    adapter.submit(b);
    return b;
  }
};

struct Table {
  std::vector<std::unique_ptr<Player>> players;
  std::vector<uint8_t> lsn_at_master, lsn_at_player;
  void pump_all() {
    for (auto& p : players) p->adapter.pump(0);
  }
  uint8_t wait(uint32_t b) {
    while (pc::peek8(b + pc::ncb::kCmdCplt) == pc::ncb::kPending) pump_all();
    return pc::peek8(b + pc::ncb::kCmdCplt);
  }
  bool set_up(std::string& error) {
    pc::Config c;
    c.headless = true;
    pc::config() = c;
    pc::boot(pc::config());
    uint16_t names = free_port(SOCK_DGRAM), sessions = free_port(SOCK_STREAM);
    if (!pc::netbios_serve_names(0x7F000001, names, error)) return false;
    for (int i = 0; i < 4; ++i) {
      auto p = std::make_unique<Player>();
      p->base = 0x20000 + uint32_t(i) * 0x1000;
      pc::NetbiosAdapter::Settings s;
      s.server_address = 0x7F000001;
      s.name_port = names;
      s.session_port = sessions;
      if (!p->adapter.open(s, error)) return false;
      players.push_back(std::move(p));
    }
    for (int i = 0; i < 4; ++i)
      if (wait(players[size_t(i)]->issue(pc::ncb::kAddName, "BENCH" + std::to_string(i), "")) != 0) return false;
    lsn_at_master.assign(4, 0);
    lsn_at_player.assign(4, 0);
    for (int i = 1; i < 4; ++i) {
      uint32_t l = players[0]->issue(pc::ncb::kListen, "BENCH0", "BENCH" + std::to_string(i));
      uint32_t c = players[size_t(i)]->issue(pc::ncb::kCall, "BENCH" + std::to_string(i), "BENCH0");
      if (wait(c) != 0 || wait(l) != 0) return false;
      lsn_at_master[size_t(i)] = pc::peek8(l + pc::ncb::kLsn);
      lsn_at_player[size_t(i)] = pc::peek8(c + pc::ncb::kLsn);
    }
    return true;
  }
  void turn() {
    uint32_t sends[4], receives[4];
    for (int i = 1; i < 4; ++i) sends[i] = players[size_t(i)]->issue(pc::ncb::kSend, "", "", lsn_at_player[size_t(i)], 10);
    for (int i = 1; i < 4; ++i) wait(players[0]->issue(pc::ncb::kReceive, "", "", lsn_at_master[size_t(i)], 2048));
    for (int i = 1; i < 4; ++i) wait(players[0]->issue(pc::ncb::kSend, "", "", lsn_at_master[size_t(i)], 40));
    for (int i = 1; i < 4; ++i) receives[i] = players[size_t(i)]->issue(pc::ncb::kReceive, "", "", lsn_at_player[size_t(i)], 2048);
    for (int i = 1; i < 4; ++i) wait(sends[i]), wait(receives[i]);
  }
};

void BM_FourPlayerExchange(benchmark::State& state) {
  Table t;
  std::string error;
  if (!t.set_up(error)) {
    state.SkipWithError(error.empty() ? "the four players did not connect" : error.c_str());
    return;
  }
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) t.turn();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double per_second = seconds > 0 ? double(state.iterations()) / seconds : 0;
  state.counters["exchanges_per_s"] = per_second;
  state.counters["vs_turn"] = per_second / kGameTurnsPerSecond;
  for (auto& p : t.players) p->adapter.close();
  pc::netbios_reset();
}
BENCHMARK(BM_FourPlayerExchange)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
