// The lock-step exchange of four players over NetBIOS on loopback: each turn
// three players send their 10-byte packet to the master, which sends the 40
// bytes of all four back to each. Wall time counts (the kernel's waiting is
// part of the cost). Printed as exchanges a second, as vs_turn: how many
// exchanges fit in one turn of the game at its own pace (goal: above 10, a
// tenth of a turn), and as vs_plain_tcp: the same bytes over plain loopback
// TCP sockets, timed in alternate blocks of the same run.
//
// Output: what every receive of a turn took (each player's packet carries
// the turn's number and the player's own), against the golden, a cycle of
// 50 turns. The host's network sets how long a turn takes, never what
// arrives, so the check is exact.
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/output_check.h"
#include "platform/boot.h"
#include "platform/machine/memory.h"
#include "platform/services/nbt_name_server.h"
#include "platform/services/nbt_packets.h"
#include "platform/services/netbios.h"
#include "platform/services/tests/free_port.h"

namespace {

// main's own pace: it has no frame limit, and on the virtual PC a network
// game of two copies logs about 90 turns a second of virtual time.
constexpr double kGameTurnsPerSecond = 90.0;

using testing_support::free_port;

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
  uint32_t receive_buffer() const { return base + 0x800; }
  uint32_t issue(uint8_t cmd, const std::string& name, const std::string& call, uint8_t lsn = 0, uint16_t length = 0,
                 uint32_t data = 0) {
    uint32_t b = block();
    pc::poke8(b, cmd | pc::ncb::kNoWait);
    pc::nbt::Name n = pc::nbt::make_name(name), c = pc::nbt::make_name(call);
    std::memcpy(pc::linear(b + pc::ncb::kName), n.data(), 16);
    std::memcpy(pc::linear(b + pc::ncb::kCallName), c.data(), 16);
    pc::poke8(b + pc::ncb::kLsn, lsn);
    pc::poke16(b + pc::ncb::kBufferOff, uint16_t((data ? data : buffer()) & 15));
    pc::poke16(b + pc::ncb::kBufferSeg, uint16_t((data ? data : buffer()) >> 4));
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
  // True when every call completed and every receive took as many bytes as
  // were sent: each player sends its 10 bytes (the turn's number, its own),
  // the master sends the four packets back to each. `received` takes every
  // receive's bytes in turn.
  bool turn(uint32_t number, bench_check::Digest& received) {
    uint32_t sends[4], receives[4];
    uint8_t all[40];
    bool ok = true;
    auto packet = [number](int player, uint8_t* p) {
      for (int i = 0; i < 10; ++i) p[i] = uint8_t(number * 7 + uint32_t(player) * 31 + uint32_t(i));
    };
    auto take = [&](Player& p, uint32_t b, uint16_t length) {
      ok &= wait(b) == 0 && pc::peek16(b + pc::ncb::kLength) == length;
      received.add(pc::linear(p.receive_buffer()), length);
    };
    packet(0, all);
    for (int i = 1; i < 4; ++i) {
      Player& p = *players[size_t(i)];
      packet(i, pc::linear(p.buffer()));
      sends[i] = p.issue(pc::ncb::kSend, "", "", lsn_at_player[size_t(i)], 10);
    }
    Player& master = *players[0];
    for (int i = 1; i < 4; ++i) {
      take(master, master.issue(pc::ncb::kReceive, "", "", lsn_at_master[size_t(i)], 2048, master.receive_buffer()), 10);
      std::memcpy(all + 10 * i, pc::linear(master.receive_buffer()), 10);
    }
    std::memcpy(pc::linear(master.buffer()), all, sizeof all);
    for (int i = 1; i < 4; ++i) ok &= wait(master.issue(pc::ncb::kSend, "", "", lsn_at_master[size_t(i)], 40)) == 0;
    for (int i = 1; i < 4; ++i) {
      Player& p = *players[size_t(i)];
      receives[i] = p.issue(pc::ncb::kReceive, "", "", lsn_at_player[size_t(i)], 2048, p.receive_buffer());
    }
    for (int i = 1; i < 4; ++i) {
      ok &= wait(sends[i]) == 0;
      take(*players[size_t(i)], receives[i], 40);
    }
    return ok;
  }
};

// The yardstick: the same turn over three plain TCP connections to a master
// on loopback, with TCP_NODELAY, blocking reads and writes.
struct PlainTcp {
  int master_side[4] = {-1, -1, -1, -1}, player_side[4] = {-1, -1, -1, -1};
  ~PlainTcp() {
    for (int i = 1; i < 4; ++i) close(master_side[i]), close(player_side[i]);
  }
  static void no_delay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  bool set_up() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(0x7F000001);
    socklen_t len = sizeof sa;
    if (bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      close(listener);
      return false;
    }
    bool ok = true;
    for (int i = 1; i < 4 && ok; ++i) {
      player_side[i] = socket(AF_INET, SOCK_STREAM, 0);
      ok = connect(player_side[i], reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
           (master_side[i] = accept(listener, nullptr, nullptr)) >= 0;
      if (ok) no_delay(player_side[i]), no_delay(master_side[i]);
    }
    close(listener);
    return ok;
  }
  static void move(int fd, void* data, size_t n, bool out) {
    auto* p = static_cast<uint8_t*>(data);
    for (size_t done = 0; done < n;) {
      ssize_t r = out ? write(fd, p + done, n - done) : read(fd, p + done, n - done);
      if (r <= 0) return;
      done += size_t(r);
    }
  }
  void turn() {
    uint8_t packet[10] = {}, all[40] = {};
    for (int i = 1; i < 4; ++i) move(player_side[i], packet, sizeof packet, true);
    for (int i = 1; i < 4; ++i) move(master_side[i], all + 10 * i, sizeof packet, false);
    for (int i = 1; i < 4; ++i) move(master_side[i], all, sizeof all, true);
    for (int i = 1; i < 4; ++i) move(player_side[i], all, sizeof all, false);
    benchmark::DoNotOptimize(all);
  }
};

void BM_FourPlayerExchange(benchmark::State& state) {
  Table t;
  PlainTcp plain;
  std::string error;
  if (!t.set_up(error) || !plain.set_up()) {
    state.SkipWithError(error.empty() ? "the four players did not connect" : error.c_str());
    return;
  }
  // Blocks of 50 turns each way, alternately, timed on the wall clock.
  using Clock = std::chrono::steady_clock;
  constexpr int kBlock = 50;
  double work_s = 0, plain_s = 0;
  int64_t plain_turns = 0, runs = 0;
  auto start = Clock::now();
  auto plain_block = [&](bool timing) {
    work_s += std::chrono::duration<double>(Clock::now() - start).count();
    if (timing) state.PauseTiming();
    auto p0 = Clock::now();
    for (int i = 0; i < kBlock; ++i) plain.turn();
    plain_s += std::chrono::duration<double>(Clock::now() - p0).count();
    plain_turns += kBlock;
    if (timing) state.ResumeTiming();
    start = Clock::now();
  };
  // Each turn's receives checked outside the timing, 50 turns a cycle.
  constexpr int kCycle = 50;
  bench_check::Golden golden("FourPlayerExchange", "turn");
  bench_check::Digest received;
  bool exchanged = true;
  auto check = [&] {
    golden.expect(runs % kCycle + 1, received.value());
    received = {};
  };
  if (bench_check::updating_golden())
    for (; runs < kCycle; ++runs) {
      exchanged &= t.turn(uint32_t(runs % kCycle), received);
      check();
    }
  runs = 0;
  for (auto _ : state) {
    exchanged &= t.turn(uint32_t(runs % kCycle), received);
    work_s += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    check();
    state.ResumeTiming();
    start = Clock::now();
    if (++runs % kBlock == 0) plain_block(true);
  }
  bench_check::require(exchanged, "a turn's packets did not all arrive");
  if (runs % kBlock != 0) plain_block(false);
  const double per_second = work_s > 0 ? double(state.iterations()) / work_s : 0;
  state.counters["exchanges_per_s"] = per_second;
  state.counters["vs_turn"] = per_second / kGameTurnsPerSecond;
  state.counters["vs_plain_tcp"] = per_second > 0 && plain_turns > 0 ? (plain_s / double(plain_turns)) * per_second : 0;
  for (auto& p : t.players) p->adapter.close();
  pc::netbios_reset();
}
BENCHMARK(BM_FourPlayerExchange)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
