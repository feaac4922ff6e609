// The network layer of main against other PCs on this machine: each other
// player is an adapter of its own driven through raw control blocks, as that
// player's NetBIOS would see it. The pieces of every exchange are checked on
// the wire, one message per piece.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "flight/core/input_state.h"
#include "flight/core/memory_pool.h"
#include "flight/frontend/network_session.h"
#include "platform/boot.h"
#include "platform/machine/clock.h"
#include "platform/machine/memory.h"
#include "platform/services/nbt_packets.h"
#include "platform/services/netbios.h"
#include "platform/services/tests/free_port.h"
#include "platform/services/tests/name_client.h"

namespace flight {
namespace {

using testing_support::free_port;

// Blocks and buffers of the other players, in a corner of DOS memory the
// game's pool does not hand out in these tests.
constexpr uint32_t kPeerArea = 0x90000;

// Another player's PC: its adapter and one block per command.
struct Peer {
  std::unique_ptr<pc::NetbiosAdapter> adapter;
  int index;
  uint32_t next = 0;
  uint8_t lsn = 0;
  uint32_t area() const { return kPeerArea + uint32_t(index) * 0x3000; }
  uint32_t block() {
    uint32_t b = area() + (next++ % 16) * 0x50;
    for (uint32_t i = 0; i < 64; ++i) pc::poke8(b + i, 0);
    return b;
  }
  uint32_t buffer() const { return area() + 0x800; }
  static void put_name(uint32_t at, const std::string& name) {
    pc::nbt::Name n = pc::nbt::make_name(name);
    std::memcpy(pc::linear(at), n.data(), 16);
  }
  uint32_t issue(uint8_t command, const std::string& name, const std::string& call, uint32_t buf = 0,
                 uint16_t length = 0) {
    uint32_t b = block();
    pc::poke8(b + pc::ncb::kCommand, command | pc::ncb::kNoWait);
    put_name(b + pc::ncb::kName, name);
    put_name(b + pc::ncb::kCallName, call);
    pc::poke8(b + pc::ncb::kLsn, lsn);
    pc::poke16(b + pc::ncb::kBufferSeg, uint16_t(buf >> 4));
    pc::poke16(b + pc::ncb::kBufferOff, uint16_t(buf & 15));
    pc::poke16(b + pc::ncb::kLength, length);
    adapter->submit(b);
    return b;
  }
};

// A player's machine reached over raw TCP: it calls this PC's listen with a
// session request of its own, from the address where it registered the
// calling name, reads the answer by its length and from then on only
// writes. What this PC sends it stays in the connection, so once that is
// full no send to it can be written.
struct DeafPeer {
  static constexpr uint32_t kAddress = 0x7F0000E9;
  int fd = -1;
  bool registered = false;
  enum { kIdle, kCalling, kAnswered, kRefused } state = kIdle;
  ~DeafPeer() {
    if (fd >= 0) close(fd);
  }
  void call(const std::string& called, const std::string& calling) {
    if (!registered) {
      testing_support::NameClient names(kAddress, uint16_t(pc::config().netbios.name_port));
      ASSERT_EQ(names.register_name(calling, kAddress), 0);
      registered = true;
    }
    if (fd >= 0) close(fd);
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(kAddress);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(pc::config().netbios.session_port));
    sa.sin_addr.s_addr = htonl(pc::netbios_adapter()->own_address());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    pc::nbt::SessionPacket request;
    request.type = pc::nbt::session::kRequest;
    request.called = pc::nbt::make_name(called);
    request.calling = pc::nbt::make_name(calling);
    state = kCalling;
    write_all(pc::nbt::write_session_packet(request));
  }
  // Reads the answer once it is there: positive, or a refusal (a negative
  // answer, or the connection closed), after which the call may be made again.
  void hear_answer() {
    if (state != kCalling) return;
    uint8_t answer[5];
    ssize_t n = recv(fd, answer, 4, MSG_DONTWAIT | MSG_PEEK);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      state = kRefused;
    } else if (n == 4) {
      if (answer[0] != pc::nbt::session::kPositive) {
        state = kRefused;
      } else {
        state = recv(fd, answer, 4, 0) == 4 ? kAnswered : kRefused;
      }
    }
  }
  void message(const uint8_t* data, size_t n) {
    pc::nbt::SessionPacket m;
    m.type = pc::nbt::session::kMessage;
    m.payload.assign(data, data + n);
    write_all(pc::nbt::write_session_packet(m));
  }
  void write_all(const std::vector<uint8_t>& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += size_t(n);
    }
  }
};

class NetworkSession : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::Config c;
    c.program = "main";
    c.headless = true;
    c.netbios.name_port = free_port(SOCK_DGRAM);
    c.netbios.session_port = free_port(SOCK_STREAM);
    pc::config() = c;
    pc::boot(pc::config());
    pc::set_clock_mode(pc::ClockMode::Virtual);
    pool_init();
    ASSERT_EQ(net_init(), 1);
    pump.set_callback([this] { pump_peers(); }, "peers");
    pump.schedule_in(pc::kPitHz / 1000);
  }
  void TearDown() override {
    network_wait_observer = [](int) {};
    later = nullptr;
    pump.cancel();
    net_shutdown();
    peers.clear();
    pc::netbios_reset();
    last_scan_code = 0;
  }
  void pump_peers() {
    for (auto& p : peers) p->adapter->pump(0);
    tick_count = uint32_t(pc::now() * 120 / pc::kPitHz);  // the game's tick, as its timer counts it
    if (abort_at && pc::now() >= abort_at) last_scan_code = 1, abort_at = 0;
    if (later && pc::now() >= later_at) std::exchange(later, nullptr)();
    if (deaf) {
      deaf->hear_answer();
      // Called again when the listen was not there yet.
      if ((deaf->state == DeafPeer::kIdle || deaf->state == DeafPeer::kRefused) && pc::now() >= deaf_call_at)
        deaf->call("VORLAN00", "VORLAN01");
    }
    if (listener && pc::now() >= listen_at) {
      listener->issue(pc::ncb::kListen, "VORLAN0" + std::to_string(listener->index), "VORLAN00");
      listener = nullptr;
    }
    pump.schedule_in(pc::kPitHz / 1000);
  }
  Peer& add_peer(int index) {
    auto p = std::make_unique<Peer>();
    p->index = index;
    p->adapter = std::make_unique<pc::NetbiosAdapter>();
    pc::NetbiosAdapter::Settings s;
    s.server_address = 0x7F000001;
    s.name_port = uint16_t(pc::config().netbios.name_port);
    s.session_port = uint16_t(pc::config().netbios.session_port);
    std::string error;
    EXPECT_TRUE(p->adapter->open(s, error)) << error;
    peers.push_back(std::move(p));
    return *peers.back();
  }
  // A block's result, once it has one. Names are answered by the name
  // server's own thread, which a loaded host may keep from a processor for a
  // while: the wait is bounded in host time, not by a count of the PC's
  // waits, which go by in microseconds while nobody else is asked.
  uint8_t wait(uint32_t block) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pc::peek8(block + pc::ncb::kCmdCplt) == pc::ncb::kPending && std::chrono::steady_clock::now() < deadline)
      pc::idle();
    return pc::peek8(block + pc::ncb::kCmdCplt);
  }
  // This PC joins as player `own` of `count`: the others registered first
  // (the ones below it), or after (above it), each listening for this PC.
  void join_as(int own, int count) {
    for (int i = 0; i < count; ++i) {
      if (i == own) continue;
      Peer& p = add_peer(i);
      std::string me = "VORLAN0" + std::to_string(i);
      ASSERT_EQ(wait(p.issue(pc::ncb::kAddName, me, "")), 0);
      p.issue(pc::ncb::kListen, me, "VORLAN0" + std::to_string(own));
    }
    if (own > 0) {
      // The places below this one are taken elsewhere: their adds fail.
      ASSERT_EQ(net_join_session("VORLAN0", count), own);
    } else {
      ASSERT_EQ(net_join_session("VORLAN0", count), 0);
    }
    for (auto& p : peers) {
      uint32_t listen = p->area() + 0x50;
      ASSERT_EQ(wait(listen), 0);
      p->lsn = pc::peek8(listen + pc::ncb::kLsn);
    }
  }
  // Players 1 .. count-1 registered and listening for player 0; this PC joins.
  void join(int count) {
    for (int i = 1; i < count; ++i) {
      Peer& p = add_peer(i);
      std::string me = "VORLAN0" + std::to_string(i);
      ASSERT_EQ(wait(p.issue(pc::ncb::kAddName, me, "")), 0);
      p.issue(pc::ncb::kListen, me, "VORLAN00");
    }
    ASSERT_EQ(net_join_session("VORLAN0", count), 0);
    for (auto& p : peers) {
      // The listen was the peer's second block.
      uint32_t listen = p->area() + 0x50;
      ASSERT_EQ(wait(listen), 0);
      p->lsn = pc::peek8(listen + pc::ncb::kLsn);
    }
    for (int i = 1; i < count; ++i) EXPECT_EQ(link_state[i], 1);
    EXPECT_EQ(link_state[0], 2);
  }
  // What a peer receives next: the bytes of one message.
  std::vector<uint8_t> receive(Peer& p) {
    uint32_t b = p.issue(pc::ncb::kReceive, "", "", p.buffer(), 2048);
    if (wait(b) != 0) return {0xEE};
    uint16_t n = pc::peek16(b + pc::ncb::kLength);
    return std::vector<uint8_t>(pc::linear(p.buffer()), pc::linear(p.buffer()) + n);
  }
  void send(Peer& p, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) std::memcpy(pc::linear(p.buffer()), bytes.data(), bytes.size());
    p.issue(pc::ncb::kSend, "", "", p.buffer(), uint16_t(bytes.size()));
  }
  std::vector<std::unique_ptr<Peer>> peers;
  pc::Event pump;
  pc::Ticks abort_at = 0;
  Peer* listener = nullptr;  // posts its listen at listen_at
  pc::Ticks listen_at = 0;
  DeafPeer* deaf = nullptr;  // calls at deaf_call_at, until it is answered
  pc::Ticks deaf_call_at = 0;
  std::function<void()> later;  // done once at later_at
  pc::Ticks later_at = 0;
};

// Whom the exchange's waits named, as the screen showed them.
std::vector<int> named;
void note_wait(int player) { named.push_back(player); }

TEST(NetworkPieces, BlocksGoAsFullPiecesAndTheRestEvenWhenEmpty) {
  struct {
    uint32_t size;
    std::vector<uint16_t> pieces;
  } const cases[] = {{10, {10}}, {40, {40}}, {2048, {2048, 0}}, {4098, {2048, 2048, 2}}, {0, {0}}};
  for (const auto& c : cases) {
    std::vector<uint16_t> got;
    for (int k = 0; k < net_piece_count(c.size); ++k) got.push_back(net_piece_length(c.size, k));
    EXPECT_EQ(got, c.pieces) << c.size;
  }
}

TEST_F(NetworkSession, TheMasterGathersTenBytesFromEachOfThreeAndSendsFortyToEach) {
  join(4);
  uint8_t packets[4][10] = {};
  std::memset(packets[0], 0xA0, 10);
  for (int i = 1; i < 4; ++i) send(*peers[size_t(i - 1)], std::vector<uint8_t>(10, uint8_t(0xA0 + i)));
  net_exchange_turn(packets, 10);
  std::vector<uint8_t> all(40);
  for (int i = 0; i < 4; ++i) std::memset(all.data() + i * 10, 0xA0 + i, 10);
  for (auto& p : peers) {
    EXPECT_EQ(receive(*p), all);
  }
  for (int i = 1; i < 4; ++i) EXPECT_EQ(packets[i][0], 0xA0 + i);
}

// Every other machine sends the master its own record, not another of the
// array, and takes the whole array the master gives back. Each record has
// bytes of its own, so a wrong one shows on the wire.
TEST_F(NetworkSession, APlayerSendsTheMasterItsOwnRecordAndTakesTheWholeArray) {
  struct Case {
    int own, count;
  } const cases[] = {{1, 2}, {1, 3}, {2, 3}, {3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.own) + " of " + std::to_string(c.count));
    TearDown();
    SetUp();
    join_as(c.own, c.count);
    Peer& master = *peers[0];
    uint8_t packets[4][10];
    for (int i = 0; i < 4; ++i) std::memset(packets[i], 0x40 + i, 10);
    std::vector<uint8_t> array(size_t(c.count) * 10);
    for (size_t k = 0; k < array.size(); ++k) array[k] = uint8_t(0x90 + k);
    send(master, array);
    net_exchange_turn(packets, 10);
    EXPECT_EQ(receive(master), std::vector<uint8_t>(10, uint8_t(0x40 + c.own)));
    EXPECT_EQ(std::vector<uint8_t>(&packets[0][0], &packets[0][0] + array.size()), array);
    EXPECT_EQ(link_state[0], 1);
  }
}

// A peer alive but silent is dropped by the exchange's own bounds: its
// sessions were opened with no time-outs at all (a listen's and a call's
// are 0), so the sends and receives of a turn carry their own, 20 units
// (10 s) toward a player and 30 (15 s) for the master's array, which may
// itself wait 20 for another player. The units are made short here. A
// player that sends nothing, a master that gives back nothing, and a
// player that takes nothing (its connection fills, turn by turn, until a
// send cannot be written): each turn lasts at least its bound, the link
// is dropped and this PC plays on alone, within three quarters of a bound
// more (a doubled bound still fails; a loaded host keeps its slack). Escape
// comes at a bound of the test's, should a wait never end, and fails the case.
TEST_F(NetworkSession, ASilentPeerIsDroppedOnceASendOrReceiveOutlastsItsBound) {
  constexpr int kUnitMs = 40;
  enum Silence { kSendsNothing, kGivesNothingBack, kTakesNothing };
  struct Case {
    const char* what;
    Silence silence;
    int own;
    int bound;  // in units
  } const cases[] = {{"a player that sends nothing", kSendsNothing, 0, 20},
                     {"a master that gives nothing back", kGivesNothingBack, 1, 30},
                     {"a player that takes nothing", kTakesNothing, 0, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    pc::netbios_adapter()->set_timeout_unit_ms(kUnitMs);
    DeafPeer deaf_player;
    if (c.silence == kTakesNothing) {
      deaf = &deaf_player;
      deaf_call_at = pc::now() + pc::kPitHz / 10;
      abort_at = pc::now() + 10 * pc::kPitHz;
      ASSERT_EQ(net_join_session("VORLAN0", 2), 0);
      abort_at = 0;
    } else {
      join_as(c.own, 2);
    }
    const int other = 1 - c.own;
    ASSERT_EQ(link_state[other], 1);
    // Records of 8 KB: a turn's array of two is 16 KB.
    constexpr uint16_t kSize = 8192;
    std::vector<uint8_t> records(2 * kSize, 0x5A);
    double last_turn_ms = 0;
    int turns = 0;
    for (; turns < 2000 && link_state[other] == 1 && net_joined; ++turns) {
      if (c.silence == kTakesNothing)
        for (int k = 0; k < net_piece_count(kSize); ++k) deaf_player.message(records.data(), net_piece_length(kSize, k));
      abort_at = pc::now() + 15 * pc::kPitHz;
      const auto start = std::chrono::steady_clock::now();
      net_exchange_turn(records.data(), kSize);
      last_turn_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      abort_at = 0;
    }
    if (!net_joined) {
      ADD_FAILURE() << "the wait ended by Escape, not by its bound";
      deaf = nullptr;
      continue;
    }
    EXPECT_EQ(link_state[other], 0);
    EXPECT_EQ(master_index, c.own);
    EXPECT_GE(last_turn_ms, c.bound * kUnitMs - 2);  // the adapter's clock counts whole milliseconds
    EXPECT_LE(last_turn_ms, c.bound * kUnitMs * 7 / 4) << "dropped later than its bound";
    if (c.silence == kTakesNothing) EXPECT_GT(turns, 1) << "the connection took some turns to fill";
    else EXPECT_EQ(turns, 1);
    deaf = nullptr;
  }
}

// The master of three waits for player 2 while player 1's record is in:
// it says so on its own screen and tells player 1, once, before the array;
// player 2, when it comes, gets the array alone.
TEST_F(NetworkSession, TheMasterTellsAPlayerWhoseRecordIsInWhomItWaitsFor) {
  join(3);
  named.clear();
  network_wait_observer = note_wait;
  send(*peers[0], std::vector<uint8_t>(10, 0xA1));
  later_at = pc::now() + pc::kPitHz;  // a second: the wait shows at half of it
  later = [this] { send(*peers[1], std::vector<uint8_t>(10, 0xA2)); };
  uint8_t packets[3][10];
  for (int i = 0; i < 3; ++i) std::memset(packets[i], 0xA0 + i, 10);
  net_exchange_turn(packets, 10);
  ASSERT_FALSE(named.empty());
  for (int p : named) EXPECT_EQ(p, 2);
  std::vector<uint8_t> all(30);
  for (int i = 0; i < 3; ++i) std::memset(all.data() + i * 10, 0xA0 + i, 10);
  EXPECT_EQ(receive(*peers[0]), (std::vector<uint8_t>{'W', 'T', 2}));
  EXPECT_EQ(receive(*peers[0]), all);
  EXPECT_EQ(receive(*peers[1]), all);
  EXPECT_EQ(link_state[1], 1);
  EXPECT_EQ(link_state[2], 1);
}

// The master of three waits for player 2 and tells player 1, whose
// connection is full: the notice cannot be written. Escape, or Shift+Q,
// ends that wait as it ends every other, long before the send's time-out
// (20 units, made a minute here: the PC's quarter second may take seconds
// of a loaded host's time): this PC leaves the game.
TEST_F(NetworkSession, EscapeAndShiftQEndTheWaitOnANoticeThatCannotBeWritten) {
  struct Case {
    const char* what;
    uint8_t scan;
    uint8_t held;  // a key held with it, 0 none
  } const cases[] = {{"Escape", 0x01, 0}, {"Shift+Q", 0x10, 0x2A}, {"Q and the right Shift", 0x10, 0x36}};
  constexpr int kUnitMs = 3000;
  constexpr double kSendTimeoutS = 20 * kUnitMs / 1000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    join(3);
    send(*peers[0], std::vector<uint8_t>(10, 0xA1));
    pc::netbios_adapter()->set_timeout_unit_ms(kUnitMs);
    pc::netbios_adapter()->hold_sends(true);
    later_at = pc::now() + pc::kPitHz / 2;  // the notice goes at a quarter second
    later = [&] {
      if (c.held) key_down[c.held] = 1;
      last_scan_code = c.scan;
    };
    uint8_t packets[3][10] = {};
    const auto start = std::chrono::steady_clock::now();
    net_exchange_turn(packets, 10);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (c.held) key_down[c.held] = 0;
    pc::netbios_adapter()->hold_sends(false);
    EXPECT_EQ(later, nullptr) << "the turn ended before the key";
    EXPECT_LT(seconds, kSendTimeoutS / 2) << "the wait on the notice outlasted the key";
    EXPECT_EQ(net_joined, 0) << "this PC left the game";
    // Player 1's session ended with the notice that was never written.
    uint32_t b = peers[0]->issue(pc::ncb::kReceive, "", "", peers[0]->buffer(), 2048);
    EXPECT_NE(wait(b), pc::ncb::kOk);
  }
}

// This PC is player 1 of three; its master takes a second to give the array
// back. What the wait names: the master, unless the master said first whom
// it waits for. A notice that names no other player is a bad piece.
TEST_F(NetworkSession, APlayerWaitingForTheArrayNamesWhomTheMasterAwaits) {
  struct Case {
    const char* what;
    std::vector<uint8_t> notice;  // sent before the array; empty: none
    int shown;                    // -1: the link is dropped
  } const cases[] = {{"no notice", {}, 0},
                     {"the master awaits player 2", {'W', 'T', 2}, 2},
                     {"a notice naming this PC", {'W', 'T', 1}, -1},
                     {"a notice naming the master", {'W', 'T', 0}, -1},
                     {"a notice naming nobody", {'W', 'T', 3}, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    join_as(1, 3);
    named.clear();
    network_wait_observer = note_wait;
    Peer& master = *peers[0];
    if (!c.notice.empty()) send(master, c.notice);
    // Player 2's record, for this PC should it become the master.
    send(*peers[1], std::vector<uint8_t>(10, 0x52));
    std::vector<uint8_t> array(30);
    for (size_t k = 0; k < array.size(); ++k) array[k] = uint8_t(0x60 + k);
    later_at = pc::now() + pc::kPitHz;
    later = [&] { send(master, array); };
    uint8_t packets[3][10];
    for (int i = 0; i < 3; ++i) std::memset(packets[i], 0x40 + i, 10);
    net_exchange_turn(packets, 10);
    EXPECT_EQ(receive(master), std::vector<uint8_t>(10, 0x41));
    const std::vector<uint8_t> got(&packets[0][0], &packets[0][0] + 30);
    if (c.shown < 0) {
      // Links {0, 2, 1}: this PC, the lowest still linked, leads, and player 2
      // plays on with it: where it stands (no exchange done yet), then the turn.
      EXPECT_EQ(link_state[0], 0);
      EXPECT_EQ(master_index, 1);
      EXPECT_EQ(link_state[2], 1);
      EXPECT_EQ(receive(*peers[1]), std::vector<uint8_t>(8, 0));
      EXPECT_EQ(receive(*peers[1]), std::vector<uint8_t>{});
      std::vector<uint8_t> turn(30, 0x40);
      std::fill(turn.begin() + 10, turn.begin() + 20, 0x41);
      std::fill(turn.begin() + 20, turn.end(), 0x52);
      EXPECT_EQ(receive(*peers[1]), turn);
      EXPECT_EQ(got, turn);
      continue;
    }
    EXPECT_EQ(got, array);
    ASSERT_FALSE(named.empty());
    for (int p : named) EXPECT_EQ(p, c.shown);
  }
}

TEST_F(NetworkSession, RecordsOf2049BytesGoAsTwoFullPiecesAndTwoBytes) {
  join(2);
  std::vector<uint8_t> records(2 * 2049, 0x11);
  std::vector<uint8_t> theirs(2049);
  for (size_t i = 0; i < theirs.size(); ++i) theirs[i] = uint8_t(i * 7);
  // Player 1's record: a full piece and a piece of one byte.
  send(*peers[0], std::vector<uint8_t>(theirs.begin(), theirs.begin() + 2048));
  send(*peers[0], std::vector<uint8_t>(theirs.begin() + 2048, theirs.end()));
  net_exchange_turn(records.data(), 2049);
  EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), records.begin() + 2049));
  EXPECT_EQ(receive(*peers[0]).size(), 2048u);
  EXPECT_EQ(receive(*peers[0]).size(), 2048u);
  EXPECT_EQ(receive(*peers[0]).size(), 2u);
}

TEST_F(NetworkSession, A2048ByteBlockIsOneFullPieceAndOneEmptyPiece) {
  join(2);
  std::vector<uint8_t> records(2 * 1024, 0x22);
  send(*peers[0], std::vector<uint8_t>(1024, 0x33));
  net_exchange_turn(records.data(), 1024);  // the master sends the 2,048 of both
  EXPECT_EQ(receive(*peers[0]).size(), 2048u);
  EXPECT_EQ(receive(*peers[0]).size(), 0u);
  EXPECT_EQ(records[1024], 0x33);
}

TEST_F(NetworkSession, APieceLongerThanExpectedIsRefusedWithoutAWrite) {
  join(2);
  uint8_t packets[2][10];
  std::memset(packets, 0x44, sizeof packets);
  send(*peers[0], std::vector<uint8_t>(11, 0x55));  // one byte too many
  net_exchange_turn(packets, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(packets[1][i], 0x44) << i;
  EXPECT_EQ(link_state[1], 0);  // that player's link is dropped; the game goes on
}

TEST_F(NetworkSession, EscapeWhileWaitingReturnsMinusOneAndLeavesNoName) {
  abort_at = pc::now() + pc::kPitHz / 5;  // nobody else comes; Escape after 0.2 s
  EXPECT_EQ(net_join_session("VORLAN0", 2), -1);
  EXPECT_EQ(own_index, -1);
  // The name is free again for anybody.
  Peer& p = add_peer(1);
  EXPECT_EQ(wait(p.issue(pc::ncb::kAddName, "VORLAN00", "")), 0);
}

TEST_F(NetworkSession, AMachineBeyondThePlayerCountRegistersNothing) {
  Peer& a = add_peer(1);
  Peer& b = add_peer(2);
  ASSERT_EQ(wait(a.issue(pc::ncb::kAddName, "VORLAN00", "")), 0);
  ASSERT_EQ(wait(b.issue(pc::ncb::kAddName, "VORLAN01", "")), 0);
  EXPECT_EQ(net_join_session("VORLAN0", 2), -1);
  Peer& c = add_peer(3);
  EXPECT_EQ(wait(c.issue(pc::ncb::kAddName, "VORLAN02", "")), 0);  // index 2 was never taken
}

// A piece of another length than the one expected is refused, shorter as
// well as longer: the records stay as they were and the link is dropped.
// On the master it is a player's record; on the others the master's array.
TEST_F(NetworkSession, APieceOfAnotherLengthThanExpectedLeavesTheRecordsAndDropsTheLink) {
  struct Case {
    int own;
    size_t length;
  } const cases[] = {{0, 9}, {0, 11}, {1, 19}, {1, 21}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.own) + " gets " + std::to_string(c.length));
    TearDown();
    SetUp();
    join_as(c.own, 2);
    uint8_t packets[2][10];
    std::memset(packets, 0x44, sizeof packets);
    send(*peers[0], std::vector<uint8_t>(c.length, 0x55));
    net_exchange_turn(packets, 10);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(packets[1 - c.own][i], 0x44) << i;
    EXPECT_EQ(link_state[1 - c.own], 0);
  }
}

// A name this PC's own table still holds (a game before that never let it
// go) is deleted and the same place taken again.
TEST_F(NetworkSession, ANameLeftInThisPCsTableIsDeletedAndItsPlaceTaken) {
  const uint32_t block = 0x8F000;
  for (uint32_t i = 0; i < 64; ++i) pc::poke8(block + i, 0);
  pc::poke8(block + pc::ncb::kCommand, pc::ncb::kAddName | pc::ncb::kNoWait);
  Peer::put_name(block + pc::ncb::kName, "VORLAN00");
  pc::netbios_adapter()->submit(block);
  ASSERT_EQ(wait(block), 0);
  join(2);
  EXPECT_EQ(own_index, 0);
}

// The lobby's cancel button ends a wait: a click within 568..606 x 96..134
// (640 x 480 units), its edges included, and nowhere else.
TEST_F(NetworkSession, TheCancelButtonIsItsBoxEdgesIncluded) {
  struct Click {
    int x, y;
    bool cancels;
  } const clicks[] = {{568, 96, true},  {606, 134, true},  {587, 115, true}, {567, 115, false},
                      {607, 115, false}, {587, 95, false}, {587, 135, false}};
  for (const Click& c : clicks) {
    net_abort = 0;
    left_button_clicked = 1;
    click_x = int16_t(c.x);
    click_y = int16_t(c.y);
    net_poll_abort();
    EXPECT_EQ(net_abort == 1, c.cancels) << c.x << "," << c.y;
    EXPECT_EQ(left_button_clicked, 0);
  }
  net_abort = 0;
}

// This PC is player 2 of three. Its master (player 0) goes while the turn's
// array is on its way; player 1 is the next master and says first how many
// exchanges it has completed: one more than this PC (it got the array this
// PC never did), and this PC takes the array it gives; as many, and this PC
// plays the exchange again with it.
TEST_F(NetworkSession, TheNextMasterSaysWhereItStandsAndAPlayerBehindTakesItsArray) {
  for (bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "one exchange ahead" : "level");
    TearDown();
    SetUp();
    join_as(2, 3);
    Peer& master = *peers[0];
    Peer& next = *peers[1];
    std::vector<uint8_t> header = {uint8_t(ahead ? 1 : 0), 0, 0, 0, 10, 0, 0, 0};
    send(next, header);
    std::vector<uint8_t> given(30);
    for (size_t k = 0; k < given.size(); ++k) given[k] = uint8_t(0x60 + k);
    send(next, given);
    std::vector<uint8_t> again(30, 0x77);
    if (!ahead) send(next, again);
    ASSERT_EQ(wait(master.issue(pc::ncb::kHangUp, "", "")), 0);  // the master is gone
    uint8_t packets[3][10];
    for (int i = 0; i < 3; ++i) std::memset(packets[i], 0x40 + i, 10);
    net_exchange_turn(packets, 10);
    EXPECT_EQ(master_index, 1);
    const std::vector<uint8_t> got(&packets[0][0], &packets[0][0] + 30);
    if (ahead) {
      EXPECT_EQ(got, given);
    } else {
      EXPECT_EQ(receive(next), std::vector<uint8_t>(10, 0x42));  // this PC's record, again
      EXPECT_EQ(got, again);
    }
  }
}

// The other player is there but does not listen yet (a busy machine refuses
// the call); it listens a moment later and never calls itself. The call is
// tried again while the user waits, and the join succeeds.
TEST_F(NetworkSession, ARefusedCallIsTriedAgainWhileTheUserWaits) {
  Peer& p = add_peer(1);
  ASSERT_EQ(wait(p.issue(pc::ncb::kAddName, "VORLAN01", "")), 0);
  listen_at = pc::now() + pc::kPitHz / 2;
  listener = &p;
  abort_at = pc::now() + 10 * pc::kPitHz;  // Escape, should the join never come
  EXPECT_EQ(net_join_session("VORLAN0", 2), 0);
  abort_at = 0;
  EXPECT_EQ(link_state[1], 1);
}

// This PC waits in the join as player 0 and is held up (its process runs
// nothing for two seconds) while another machine registers VORLAN00: the
// name server asks this PC, hears nothing and gives the name away. The join
// ends (-1) naming the place it lost, and a new join takes a place again and
// plays.
TEST_F(NetworkSession, AJoinWhoseNameWentToAnotherMachineEndsAndCanBeMadeAgain) {
  later_at = pc::now() + pc::kPitHz / 2;
  later = [] {
    std::thread other([] {
      constexpr uint32_t kOther = 0x7F0000EA;  // silent once it has the name
      testing_support::NameClient names(kOther, uint16_t(pc::config().netbios.name_port));
      EXPECT_EQ(names.register_name("VORLAN00", kOther), 0);
    });
    other.join();
  };
  abort_at = pc::now() + 20 * pc::kPitHz;  // Escape, should the join never end
  EXPECT_EQ(net_join_session("VORLAN0", 2), -1);
  EXPECT_EQ(net_name_lost, 0);
  EXPECT_EQ(own_index, -1);
  EXPECT_EQ(net_abort, 0) << "the join ended by Escape";
  Peer& p = add_peer(1);
  ASSERT_EQ(wait(p.issue(pc::ncb::kAddName, "VORLAN01", "")), 0);
  p.issue(pc::ncb::kListen, "VORLAN01", "VORLAN00");
  EXPECT_EQ(net_join_session("VORLAN0", 2), 0);
  abort_at = 0;
  EXPECT_EQ(net_name_lost, -1);
  EXPECT_EQ(link_state[1], 1);
}

}  // namespace
}  // namespace flight
