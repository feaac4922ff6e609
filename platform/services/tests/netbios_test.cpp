#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/boot.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/services/dos.h"
#include "platform/services/dpmi.h"
#include "platform/services/nbt_name_server.h"
#include "platform/services/netbios.h"
#include "platform/services/tests/free_port.h"
#include "platform/services/tests/name_client.h"

namespace pc {
namespace {

using nbt::Name;

using testing_support::free_port;

constexpr uint32_t kRealCall = 0x7000;

// Blocks and buffers in DOS memory, as the program keeps them.
constexpr uint32_t kBlocks = 0x20000;
constexpr uint32_t kBuffers = 0x30000;
uint32_t block(int i) { return kBlocks + uint32_t(i) * 0x50; }
uint32_t buffer(int i) { return kBuffers + uint32_t(i) * 0x1000; }

class NetbiosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Config c;
    c.headless = true;
    c.netbios.name_port = free_port(SOCK_DGRAM);
    c.netbios.session_port = free_port(SOCK_STREAM);
    config() = c;
    boot(config());
    set_clock_mode(ClockMode::Virtual);
  }
  void TearDown() override {
    peer_.reset();
    netbios_reset();
  }
  void start() {
    std::string error;
    ASSERT_TRUE(netbios_start(error)) << error;
  }
  // A second PC on this machine, with its own loopback address.
  NetbiosAdapter& peer() {
    if (!peer_) {
      peer_ = std::make_unique<NetbiosAdapter>();
      NetbiosAdapter::Settings s;
      s.server_address = 0x7F000001;
      s.name_port = uint16_t(config().netbios.name_port);
      s.session_port = uint16_t(config().netbios.session_port);
      std::string error;
      EXPECT_TRUE(peer_->open(s, error)) << error;
      EXPECT_NE(peer_->own_address(), netbios_adapter()->own_address());
    }
    return *peer_;
  }
  void fill(uint32_t b, uint8_t command, const std::string& name, const std::string& call = "", uint8_t lsn = 0,
            uint32_t buf = 0, uint16_t length = 0) {
    for (uint32_t i = 0; i < ncb::kSize; ++i) poke8(b + i, 0);
    poke8(b + ncb::kCommand, command);
    Name n = nbt::make_name(name), cn = nbt::make_name(call);
    std::memcpy(linear(b + ncb::kName), n.data(), 16);
    std::memcpy(linear(b + ncb::kCallName), cn.data(), 16);
    poke8(b + ncb::kLsn, lsn);
    poke16(b + ncb::kBufferSeg, uint16_t(buf >> 4));
    poke16(b + ncb::kBufferOff, uint16_t(buf & 15));
    poke16(b + ncb::kLength, length);
  }
  // Interrupt 5Ch as the game makes it: DPMI 0300h with ES = DS = block / 16.
  bool int5c(uint32_t b) {
    for (uint32_t i = 0; i < 50; ++i) poke8(kRealCall + i, 0);
    poke32(kRealCall + 16, 0);       // EBX
    poke32(kRealCall + 28, 0x0100);  // EAX
    poke16(kRealCall + 34, uint16_t(b >> 4));
    poke16(kRealCall + 36, uint16_t(b >> 4));
    Regs r;
    r.eax = 0x0300;
    r.ebx = 0x5C;
    r.edi = kRealCall;
    r.es = kFlatDataSelector;
    int386(0x31, r);
    return !r.carry();
  }
  // Both PCs move on until the block is done (a few host seconds at most).
  uint8_t wait(uint32_t b) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (peek8(b + ncb::kCmdCplt) == ncb::kPending && std::chrono::steady_clock::now() < end) {
      if (peer_) peer_->pump(1);
      idle();
    }
    return peek8(b + ncb::kCmdCplt);
  }
  void settle(int rounds = 30) {
    for (int i = 0; i < rounds; ++i) {
      if (peer_) peer_->pump(1);
      idle();
    }
  }
  uint8_t run(uint32_t b) {
    EXPECT_TRUE(int5c(b));
    return wait(b);
  }
  uint8_t run_peer(uint32_t b) {
    peer().submit(b);
    return wait(b);
  }
  // Names on both sides, a listen on this PC and a call from the peer: the
  // session numbers of this PC's side and the peer's.
  std::pair<uint8_t, uint8_t> connect(const char* mine = "HOST0", const char* theirs = "HOST1") {
    fill(block(0), ncb::kAddName | ncb::kNoWait, mine);
    EXPECT_EQ(run(block(0)), ncb::kOk);
    fill(block(1), ncb::kAddName | ncb::kNoWait, theirs);
    EXPECT_EQ(run_peer(block(1)), ncb::kOk);
    fill(block(2), ncb::kListen | ncb::kNoWait, mine, theirs);
    EXPECT_TRUE(int5c(block(2)));
    fill(block(3), ncb::kCall | ncb::kNoWait, theirs, mine);
    EXPECT_EQ(run_peer(block(3)), ncb::kOk);
    EXPECT_EQ(wait(block(2)), ncb::kOk);
    return {peek8(block(2) + ncb::kLsn), peek8(block(3) + ncb::kLsn)};
  }
  std::unique_ptr<NetbiosAdapter> peer_;
};

TEST_F(NetbiosTest, VectorIsSetOnlyOnceNetbiosRunsAndTheProbeAnswersInvalidCommand) {
  EXPECT_EQ(get_real_vector(0x5C).segment, 0);
  EXPECT_EQ(get_real_vector(0x5C).offset, 0);
  EXPECT_FALSE(netbios_running());
  EXPECT_EQ(dos_exec("C:\\COMMAND.COM", "/C netbios", nullptr), 0);
  EXPECT_TRUE(netbios_running());
  EXPECT_NE(get_real_vector(0x5C).segment, 0);
  fill(block(0), 0x7F, "");
  ASSERT_TRUE(int5c(block(0)));
  EXPECT_EQ(peek8(block(0) + ncb::kRetCode), ncb::kInvalidCommand);
  EXPECT_EQ(peek8(block(0) + ncb::kCmdCplt), ncb::kInvalidCommand);
}

TEST_F(NetbiosTest, OffLeavesTheVectorEmptyAndTheCommandFails) {
  config().netbios.enabled = false;
  EXPECT_NE(dos_exec("C:\\COMMAND.COM", "/C netbios", nullptr), 0);
  EXPECT_FALSE(netbios_running());
  EXPECT_EQ(get_real_vector(0x5C).segment, 0);
  fill(block(0), 0x7F, "");
  EXPECT_FALSE(int5c(block(0)));  // DPMI refuses an interrupt nobody serves
}

TEST_F(NetbiosTest, NamesDuplicateHereOrHeldElsewhere) {
  start();
  fill(block(0), ncb::kAddName | ncb::kNoWait, "VORLAN00");
  EXPECT_EQ(run(block(0)), ncb::kOk);
  EXPECT_GE(peek8(block(0) + ncb::kNum), 2);
  fill(block(1), ncb::kAddName | ncb::kNoWait, "VORLAN00");
  EXPECT_EQ(run(block(1)), ncb::kDuplicateName);
  fill(block(2), ncb::kAddName | ncb::kNoWait, "VORLAN00");
  EXPECT_EQ(run_peer(block(2)), ncb::kNameInUse);
  // Deleted here, the name is free for the other PC.
  fill(block(3), ncb::kDeleteName | ncb::kNoWait, "VORLAN00");
  EXPECT_EQ(run(block(3)), ncb::kOk);
  fill(block(4), ncb::kDeleteName | ncb::kNoWait, "VORLAN00");
  EXPECT_EQ(run(block(4)), ncb::kNameNotFound);
  settle();
  fill(block(2), ncb::kAddName | ncb::kNoWait, "VORLAN00");
  EXPECT_EQ(run_peer(block(2)), ncb::kOk);
}

TEST_F(NetbiosTest, CallsWithNobodyOrNoListenFail) {
  start();
  fill(block(0), ncb::kAddName | ncb::kNoWait, "CALLER");
  ASSERT_EQ(run(block(0)), ncb::kOk);
  fill(block(1), ncb::kCall | ncb::kNoWait, "CALLER", "NOBODY");
  EXPECT_EQ(run(block(1)), ncb::kNoAnswer);
  fill(block(2), ncb::kAddName | ncb::kNoWait, "DEAF");
  ASSERT_EQ(run_peer(block(2)), ncb::kOk);
  fill(block(3), ncb::kCall | ncb::kNoWait, "CALLER", "DEAF");
  EXPECT_EQ(run(block(3)), ncb::kSessionOpenRejected);
  // A listen for somebody else does not take this call either.
  fill(block(4), ncb::kListen | ncb::kNoWait, "DEAF", "OTHER");
  peer().submit(block(4));
  fill(block(3), ncb::kCall | ncb::kNoWait, "CALLER", "DEAF");
  EXPECT_EQ(run(block(3)), ncb::kSessionOpenRejected);
  // A call from a name this PC does not hold.
  fill(block(5), ncb::kCall | ncb::kNoWait, "STRANGER", "DEAF");
  EXPECT_EQ(run(block(5)), ncb::kNameNotFound);
}

TEST_F(NetbiosTest, MessagesKeepTheirBoundariesEmptyOnesIncluded) {
  start();
  auto [mine, theirs] = connect();
  ASSERT_NE(mine, 0);
  ASSERT_NE(theirs, 0);
  const uint16_t sizes[] = {10, 0, 2048, 1, 0, 40};
  for (int k = 0; k < 6; ++k) {
    for (int i = 0; i < sizes[k]; ++i) poke8(buffer(k) + uint32_t(i), uint8_t(k * 31 + i));
    fill(block(10 + k), ncb::kSend | ncb::kNoWait, "", "", theirs, buffer(k), sizes[k]);
    peer().submit(block(10 + k));
  }
  for (int k = 0; k < 6; ++k) {
    fill(block(20 + k), ncb::kReceive | ncb::kNoWait, "", "", mine, buffer(8 + k), 2048);
    ASSERT_EQ(run(block(20 + k)), ncb::kOk) << k;
    ASSERT_EQ(peek16(block(20 + k) + ncb::kLength), sizes[k]) << k;
    for (int i = 0; i < sizes[k]; ++i) ASSERT_EQ(peek8(buffer(8 + k) + uint32_t(i)), uint8_t(k * 31 + i));
  }
  for (int k = 0; k < 6; ++k) EXPECT_EQ(wait(block(10 + k)), ncb::kOk);
  // Over 2,048 bytes is more than a message here.
  fill(block(30), ncb::kSend | ncb::kNoWait, "", "", mine, buffer(0), 2049);
  EXPECT_EQ(run(block(30)), ncb::kBadLength);
  // A receive buffer smaller than the message: what fits, then the rest.
  fill(block(31), ncb::kSend | ncb::kNoWait, "", "", theirs, buffer(0), 30);
  peer().submit(block(31));
  fill(block(32), ncb::kReceive | ncb::kNoWait, "", "", mine, buffer(9), 20);
  EXPECT_EQ(run(block(32)), ncb::kIncomplete);
  EXPECT_EQ(peek16(block(32) + ncb::kLength), 20);
  fill(block(33), ncb::kReceive | ncb::kNoWait, "", "", mine, buffer(9), 2048);
  EXPECT_EQ(run(block(33)), ncb::kOk);
  EXPECT_EQ(peek16(block(33) + ncb::kLength), 10);
}

TEST_F(NetbiosTest, EveryNoWaitCommandShowsPendingWhenTheInterruptReturns) {
  start();
  auto [mine, theirs] = connect();
  struct Case {
    uint8_t command;
    const char* name;
    const char* call;
    uint8_t lsn;
    uint16_t length;
  } const cases[] = {
      {ncb::kAddName, "FRESH", "", 0, 0},       {ncb::kAddName, "HOST0", "", 0, 0},  // a duplicate too
      {ncb::kListen, "HOST0", "*", 0, 0},       {ncb::kCall, "HOST0", "NOBODY", 0, 0},
      {ncb::kSend, "", "", mine, 10},           {ncb::kReceive, "", "", mine, 2048},
      {ncb::kHangUp, "", "", 99, 0},            {ncb::kDeleteName, "FRESH", "", 0, 0},
      {ncb::kCancel, "", "", 0, 0},             {0x7F, "", "", 0, 0},
  };
  (void)theirs;
  int k = 40;
  for (const Case& c : cases) {
    fill(block(k), uint8_t(c.command | ncb::kNoWait), c.name, c.call, c.lsn, buffer(1), c.length);
    ASSERT_TRUE(int5c(block(k)));
    EXPECT_EQ(peek8(block(k) + ncb::kCmdCplt), ncb::kPending) << std::hex << int(c.command);
    EXPECT_EQ(peek8(block(k) + ncb::kRetCode), ncb::kPending) << std::hex << int(c.command);
    ++k;
  }
  settle();
}

TEST_F(NetbiosTest, CancelEndsAPendingBlockAndSaysWhenNothingWasLeft) {
  start();
  fill(block(0), ncb::kAddName | ncb::kNoWait, "WAITER");
  ASSERT_EQ(run(block(0)), ncb::kOk);
  fill(block(1), ncb::kListen | ncb::kNoWait, "WAITER", "*");
  ASSERT_TRUE(int5c(block(1)));
  settle(5);
  ASSERT_EQ(peek8(block(1) + ncb::kCmdCplt), ncb::kPending);
  fill(block(2), ncb::kCancel, "", "", 0, block(1));
  ASSERT_TRUE(int5c(block(2)));
  EXPECT_EQ(peek8(block(2) + ncb::kCmdCplt), ncb::kOk);
  EXPECT_EQ(wait(block(1)), ncb::kCancelled);
  // Again: the block is done, nothing is left to cancel.
  ASSERT_TRUE(int5c(block(2)));
  EXPECT_EQ(peek8(block(2) + ncb::kCmdCplt), ncb::kCantCancel);
  // An add name cannot be cancelled.
  fill(block(3), ncb::kAddName | ncb::kNoWait, "LATER");
  ASSERT_TRUE(int5c(block(3)));
  fill(block(2), ncb::kCancel, "", "", 0, block(3));
  ASSERT_TRUE(int5c(block(2)));
  EXPECT_EQ(peek8(block(2) + ncb::kCmdCplt), ncb::kNotValidToCancel);
  EXPECT_EQ(wait(block(3)), ncb::kOk);
}

TEST_F(NetbiosTest, APeersHangUpEndsWithSessionClosedAndAVanishedPeerAbnormally) {
  start();
  auto [mine, theirs] = connect();
  fill(block(10), ncb::kReceive | ncb::kNoWait, "", "", mine, buffer(0), 2048);
  ASSERT_TRUE(int5c(block(10)));
  fill(block(11), ncb::kHangUp | ncb::kNoWait, "", "", theirs);
  EXPECT_EQ(run_peer(block(11)), ncb::kOk);
  EXPECT_EQ(peek8(block(11) + ncb::kLsn), 0);
  EXPECT_EQ(wait(block(10)), ncb::kSessionClosed);
  fill(block(12), ncb::kHangUp | ncb::kNoWait, "", "", mine);
  EXPECT_EQ(run(block(12)), ncb::kSessionClosed);
  fill(block(12), ncb::kSend | ncb::kNoWait, "", "", mine, buffer(0), 1);
  EXPECT_EQ(run(block(12)), ncb::kBadSession);

  // The peer's process ends without hanging up (its sockets reset, as when
  // it is killed).
  fill(block(2), ncb::kListen | ncb::kNoWait, "HOST0", "HOST1");
  ASSERT_TRUE(int5c(block(2)));
  fill(block(3), ncb::kCall | ncb::kNoWait, "HOST1", "HOST0");
  ASSERT_EQ(run_peer(block(3)), ncb::kOk);
  ASSERT_EQ(wait(block(2)), ncb::kOk);
  fill(block(13), ncb::kReceive | ncb::kNoWait, "", "", peek8(block(2) + ncb::kLsn), buffer(0), 2048);
  ASSERT_TRUE(int5c(block(13)));
  settle(3);
  peer_.reset();
  EXPECT_EQ(wait(block(13)), ncb::kSessionEndedAbnormally);
}

// A listen for a peer not seen yet holds the clock back however long that
// peer takes to come (a slower PC still starting up); one put back after a
// link with that peer failed holds it only a while, so a game goes on at its
// own pace with it pending. A new game under the name starts afresh.
TEST_F(NetbiosTest, AListenHoldsTheClockForANewPeerButOnlyAWhileAfterALinkFailed) {
  start();
  NetbiosAdapter& mine = *netbios_adapter();
  mine.set_listen_hold_ms(20);
  auto waited_past_the_hold = [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); };
  auto listen = [&] {
    fill(block(2), ncb::kListen | ncb::kNoWait, "HOST0", "HOST1");
    return int5c(block(2));
  };
  fill(block(0), ncb::kAddName | ncb::kNoWait, "HOST0");
  ASSERT_EQ(run(block(0)), ncb::kOk);
  fill(block(1), ncb::kAddName | ncb::kNoWait, "HOST1");
  ASSERT_EQ(run_peer(block(1)), ncb::kOk);
  ASSERT_TRUE(listen());
  waited_past_the_hold();
  EXPECT_TRUE(mine.awaiting_peer()) << "a listen for a peer not seen yet";

  // The peer comes, then goes; the link is dropped and its listen put back.
  fill(block(3), ncb::kCall | ncb::kNoWait, "HOST1", "HOST0");
  ASSERT_EQ(run_peer(block(3)), ncb::kOk);
  ASSERT_EQ(wait(block(2)), ncb::kOk);
  fill(block(4), ncb::kHangUp | ncb::kNoWait, "", "", peek8(block(3) + ncb::kLsn));
  ASSERT_EQ(run_peer(block(4)), ncb::kOk);
  fill(block(5), ncb::kHangUp | ncb::kNoWait, "", "", peek8(block(2) + ncb::kLsn));
  ASSERT_EQ(run(block(5)), ncb::kSessionClosed);
  ASSERT_TRUE(listen());
  EXPECT_TRUE(mine.awaiting_peer()) << "a listen put back holds the clock a while";
  waited_past_the_hold();
  EXPECT_FALSE(mine.awaiting_peer()) << "a listen put back after a link failed";

  // The name given up and taken again (the next game): a new peer again.
  fill(block(6), ncb::kDeleteName | ncb::kNoWait, "HOST0");
  ASSERT_EQ(run(block(6)), ncb::kOk);
  ASSERT_EQ(wait(block(2)), ncb::kNameDeleted);
  fill(block(0), ncb::kAddName | ncb::kNoWait, "HOST0");
  ASSERT_EQ(run(block(0)), ncb::kOk);
  ASSERT_TRUE(listen());
  waited_past_the_hold();
  EXPECT_TRUE(mine.awaiting_peer()) << "a listen in the next game";
}

// Both PCs listen for each other and call each other; whichever order the
// calls take, each side ends with one session, and it is the same one.
TEST_F(NetbiosTest, CrossingCallsLeaveOneSharedSession) {
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE(order);
    SetUp();
    start();
    fill(block(0), ncb::kAddName | ncb::kNoWait, "VORLAN00");
    ASSERT_EQ(run(block(0)), ncb::kOk);
    fill(block(1), ncb::kAddName | ncb::kNoWait, "VORLAN01");
    ASSERT_EQ(run_peer(block(1)), ncb::kOk);
    // 0: the lower name holds its call until the other's arrives; 1: the
    // higher one does; 2: nobody holds.
    if (order == 0) netbios_adapter()->hold_calls_for_crossing(true);
    if (order == 1) peer().hold_calls_for_crossing(true);
    fill(block(2), ncb::kListen | ncb::kNoWait, "VORLAN00", "VORLAN01");
    ASSERT_TRUE(int5c(block(2)));
    fill(block(3), ncb::kListen | ncb::kNoWait, "VORLAN01", "VORLAN00");
    peer().submit(block(3));
    fill(block(4), ncb::kCall | ncb::kNoWait, "VORLAN00", "VORLAN01");
    ASSERT_TRUE(int5c(block(4)));
    fill(block(5), ncb::kCall | ncb::kNoWait, "VORLAN01", "VORLAN00");
    peer().submit(block(5));
    settle(200);
    auto done = [](int i) { return peek8(block(i) + ncb::kCmdCplt) == ncb::kOk; };
    // Exactly one of the lower side's blocks and one of the higher side's
    // hold a session: the lower name's call.
    EXPECT_TRUE(done(4));
    EXPECT_FALSE(done(2));
    EXPECT_TRUE(done(3));
    EXPECT_FALSE(done(5));
    // And it carries messages both ways.
    poke8(buffer(0), 0x5A);
    fill(block(6), ncb::kSend | ncb::kNoWait, "", "", peek8(block(4) + ncb::kLsn), buffer(0), 1);
    ASSERT_TRUE(int5c(block(6)));
    fill(block(7), ncb::kReceive | ncb::kNoWait, "", "", peek8(block(3) + ncb::kLsn), buffer(1), 2048);
    EXPECT_EQ(run_peer(block(7)), ncb::kOk);
    EXPECT_EQ(peek8(buffer(1)), 0x5A);
    TearDown();
  }
}

TEST_F(NetbiosTest, GarbageFromAPeerIsDroppedAndTheServiceGoesOn) {
  start();
  auto [mine, theirs] = connect();
  (void)theirs;
  // A stranger's bytes at the session port.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(config().netbios.session_port));
  sa.sin_addr.s_addr = htonl(netbios_adapter()->own_address());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  const uint8_t junk[] = {0x81, 0x00, 0x00, 0x05, 'x', 'y', 'z', 'z', 'y'};  // a request with no names
  send(fd, junk, sizeof junk, 0);
  settle(20);
  uint8_t b;
  errno = 0;
  ssize_t got = recv(fd, &b, 1, MSG_DONTWAIT);
  EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << got << " " << errno;  // closed on it
  close(fd);
  // The name server ignores what is not a name packet.
  int u = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in ns{};
  ns.sin_family = AF_INET;
  ns.sin_port = htons(uint16_t(config().netbios.name_port));
  ns.sin_addr.s_addr = htonl(0x7F000001);
  sendto(u, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&ns), sizeof ns);
  close(u);
  // The real session still works.
  fill(block(10), ncb::kSend | ncb::kNoWait, "", "", mine, buffer(0), 3);
  EXPECT_EQ(run(block(10)), ncb::kOk);
}

using Clock = nbt::NameTable::Clock;

// The server's answer to the sender of a packet from its port 137 (the last
// one, after any WACK), or nullopt.
std::optional<nbt::NamePacket> reply(nbt::NameTable& t, const nbt::NamePacket& q, uint32_t sender,
                                     Clock::time_point now) {
  std::optional<nbt::NamePacket> r;
  for (const nbt::Datagram& d : t.handle(q, sender, 137, now))
    if (d.address == sender && d.port == 137) r = d.packet;
  return r;
}

nbt::NamePacket registration(const std::string& name, uint32_t address, uint32_t ttl = 300) {
  nbt::NamePacket p;
  p.id = 0x4242;
  p.opcode = nbt::op::kRegistration;
  p.recursion_desired = true;
  p.name = nbt::make_name(name);
  p.has_record = p.has_address = true;
  p.ttl = ttl;
  p.nb_flags = nbt::kNbFlagsPNode;
  p.address = address;
  return p;
}

TEST(NameTable, RegistersQueriesRefusesAndReleasesByOwner) {
  nbt::NameTable t;
  auto now = nbt::NameTable::Clock::now();
  nbt::NamePacket reg;
  reg.opcode = nbt::op::kRegistration;
  reg.name = nbt::make_name("VORLAN00");
  reg.has_record = true;
  reg.ttl = 60;
  reg.nb_flags = nbt::kNbFlagsPNode;
  reg.address = 0x7F010203;
  EXPECT_EQ(reply(t, reg, 0x7F010203, now)->rcode, nbt::rcode::kOk);
  EXPECT_EQ(reply(t, reg, 0x7F010203, now)->rcode, nbt::rcode::kOk);  // again: a refresh
  nbt::NamePacket other = reg;
  other.address = 0x7F010204;
  EXPECT_EQ(reply(t, other, 0x7F010203, now)->rcode, nbt::rcode::kRefused);  // not the sender's address
  nbt::NamePacket q;
  q.opcode = nbt::op::kQuery;
  q.name = reg.name;
  auto a = reply(t, q, 0x7F000005, now);
  EXPECT_EQ(a->rcode, nbt::rcode::kOk);
  EXPECT_EQ(a->address, 0x7F010203u);
  nbt::NamePacket rel = reg;
  rel.opcode = nbt::op::kRelease;
  EXPECT_EQ(reply(t, rel, 0x7F010204, now)->rcode, nbt::rcode::kRefused);
  // The owner's release: the owner is asked, and says it holds it no more.
  auto asked = t.handle(rel, 0x7F010203, 137, now);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].packet.response);
  nbt::NamePacket gone;
  gone.id = asked[0].packet.id;
  gone.response = gone.authoritative = gone.has_record = true;
  gone.name = reg.name;
  gone.rcode = nbt::rcode::kNameError;
  gone.record_type = nbt::kTypeNull;
  auto again = t.handle(gone, 0x7F010203, 137, now);
  ASSERT_EQ(again.size(), 1u) << "asked again, with an id of its own";
  EXPECT_FALSE(again[0].packet.response);
  EXPECT_NE(again[0].packet.id, gone.id);
  gone.id = again[0].packet.id;
  auto granted = t.handle(gone, 0x7F010203, 137, now);
  ASSERT_EQ(granted.size(), 1u);
  EXPECT_EQ(granted[0].packet.opcode, nbt::op::kRelease);
  EXPECT_EQ(granted[0].packet.rcode, nbt::rcode::kOk);
  EXPECT_EQ(reply(t, q, 0x7F000005, now)->rcode, nbt::rcode::kNameError);
  // A name not refreshed goes with its time to live.
  reply(t, reg, 0x7F010203, now);
  EXPECT_EQ(reply(t, q, 0x7F000005, now + std::chrono::seconds(61))->rcode, nbt::rcode::kNameError);
}

// One address holds at most sixteen names (a PC's whole table), and the
// last places are kept for addresses that hold none: neither one sender nor
// a crowd of them keeps the next PC from registering.
TEST(NameTable, OneAddressHoldsAPCsNamesAndTheLastPlacesAreKeptForNewOnes) {
  nbt::NameTable t;
  auto now = nbt::NameTable::Clock::now();
  auto reg = [&](int k, uint32_t address) {
    auto r = reply(t, registration("N" + std::to_string(k), address), address, now);
    return r->opcode == nbt::op::kWack ? -1 : r->rcode;
  };
  const uint32_t a = 0x7F010001;
  int taken = 0;
  for (int k = 0; k < 600; ++k) taken += reg(k, a) == nbt::rcode::kOk;
  EXPECT_EQ(taken, 16);
  EXPECT_EQ(reg(600, a), nbt::rcode::kServerFailure);
  // Forty more senders of sixteen names each.
  int k = 1000;
  for (uint32_t s = 1; s <= 40; ++s)
    for (int n = 0; n < 16; ++n) reg(k++, a + s);
  EXPECT_EQ(t.size(), 448u + 13u);  // the holders stop at 448; 13 more first names
  EXPECT_EQ(reg(k++, 0x7F020001), nbt::rcode::kOk) << "a new PC still registers";
  EXPECT_EQ(reg(k++, 0x7F020001), nbt::rcode::kServerFailure) << "but only one name in the kept places";
  for (uint32_t s = 2; t.size() < nbt::NameTable::kMaxNames; ++s) reg(k++, 0x7F020000 + s);
  EXPECT_EQ(reg(k++, 0x7F020002), nbt::rcode::kServerFailure) << "the table is full: no second name";
  EXPECT_EQ(reg(k++, 0x7F030001), -1) << "a first name waits while owners are asked (FullNameTable)";
}

// An owner's answer to the server's query `q`: it holds the name, or not.
nbt::NamePacket owners_answer(const nbt::Datagram& q, bool holds) {
  nbt::NamePacket a;
  a.id = q.packet.id;
  a.response = a.authoritative = true;
  a.opcode = nbt::op::kQuery;
  a.name = q.packet.name;
  a.has_record = true;
  if (holds) {
    a.has_address = true;
    a.ttl = 300;
    a.nb_flags = nbt::kNbFlagsPNode;
    a.address = q.address;
  } else {
    a.rcode = nbt::rcode::kNameError;
    a.record_type = nbt::kTypeNull;
  }
  return a;
}

// The queries among the server's packets, and its last answer to `who`.
std::vector<nbt::Datagram> queries(const std::vector<nbt::Datagram>& out) {
  std::vector<nbt::Datagram> q;
  for (const nbt::Datagram& d : out)
    if (!d.packet.response) q.push_back(d);
  return q;
}

// An owner's answer to the query `q` from `from`:`port`, as the server
// takes it at `at`. An owner that no longer holds the name says so to the
// second question too, which the server asks at once with an id of its own
// (that question is left out of what is returned).
std::vector<nbt::Datagram> owner_answers(nbt::NameTable& t, const nbt::Datagram& q, bool holds, uint32_t from,
                                         uint16_t port, Clock::time_point at) {
  std::vector<nbt::Datagram> out = t.handle(owners_answer(q, holds), from, port, at);
  if (holds) return out;
  for (auto d = out.begin(); d != out.end(); ++d)
    if (!d->packet.response && d->address == q.address && d->packet.name == q.packet.name) {
      const nbt::Datagram again = *d;
      out.erase(d);
      std::vector<nbt::Datagram> more = t.handle(owners_answer(again, false), from, port, at);
      out.insert(out.end(), more.begin(), more.end());
      break;
    }
  return out;
}

std::optional<nbt::NamePacket> to(uint32_t who, const std::vector<nbt::Datagram>& out) {
  std::optional<nbt::NamePacket> r;
  for (const nbt::Datagram& d : out)
    if (d.packet.response && d.address == who) r = d.packet;
  return r;
}

// At each time (ms after `from`) the server sends that many queries, and
// nothing yet to the registration's sender `who`.
void expect_tries(nbt::NameTable& t, Clock::time_point from, std::initializer_list<std::pair<int, size_t>> tries,
                  uint32_t who) {
  for (auto [when, sent] : tries) {
    auto out = t.tick(from + std::chrono::milliseconds(when));
    EXPECT_EQ(queries(out).size(), sent) << when;
    EXPECT_FALSE(to(who, out)) << when;
  }
}

// 512 names, each of its own address and heard from a millisecond after the
// one before; then a new PC's name.
class FullNameTable : public ::testing::Test {
 protected:
  static constexpr uint32_t kNewcomer = 0x7F030001;
  static constexpr auto kTimer = nbt::NameTable::kLoopbackChallengeTimer;
  void SetUp() override { refill(); }
  void refill() {
    t = nbt::NameTable();
    for (int k = 0; k < 512; ++k) t.handle(registration(name(k), owner(k), 3600), owner(k), 137, t0 + ms(k));
    ASSERT_EQ(t.size(), 512u);
    start = t0 + ms(1000);
  }
  static std::chrono::milliseconds ms(int64_t n) { return std::chrono::milliseconds(n); }
  static std::string name(int k) { return "S" + std::to_string(k); }
  static uint32_t owner(int k) { return 0x7F020000u + uint32_t(k); }
  // The newcomer asks for "GAME": the server's packets.
  std::vector<nbt::Datagram> ask(uint32_t who = kNewcomer, const std::string& what = "GAME") {
    return t.handle(registration(what, who), who, 137, start);
  }
  // Owner k's answer to the query `q` the server sent it.
  std::vector<nbt::Datagram> answer(const nbt::Datagram& q, bool holds, Clock::time_point at, uint16_t port = 137,
                                    uint32_t from = 0) {
    return owner_answers(t, q, holds, from ? from : q.address, port, at);
  }
  bool holds(int k) { return t.lookup(nbt::make_name(name(k)), start) == owner(k); }
  nbt::NameTable t;
  Clock::time_point t0 = Clock::now(), start;
};

// Nobody answers: each owner of the eight names heard from longest ago is
// asked three times, at 250 ms, 500 ms and 1 s apart, then its name goes and
// the newcomer has a place; the other 504 stay.
TEST_F(FullNameTable, AnOwnerThatNeverAnswersGivesUpItsPlace) {
  auto out = ask();
  auto wait = to(kNewcomer, out);
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->opcode, nbt::op::kWack);
  EXPECT_EQ(wait->ttl, 3u) << "enough for every try";
  auto q = queries(out);
  ASSERT_EQ(q.size(), 8u);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(q[size_t(k)].address, owner(k));
    EXPECT_EQ(q[size_t(k)].port, 137);
    EXPECT_EQ(q[size_t(k)].packet.opcode, nbt::op::kQuery);
    EXPECT_EQ(q[size_t(k)].packet.name, nbt::make_name(name(k)));
  }
  EXPECT_EQ(t.next_timer(), start + kTimer);
  expect_tries(t, start, {{249, 0}, {250, 8}, {749, 0}, {750, 8}, {1749, 0}}, kNewcomer);
  out = t.tick(start + ms(1750));
  auto r = to(kNewcomer, out);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->opcode, nbt::op::kRegistration);
  EXPECT_EQ(r->rcode, nbt::rcode::kOk);
  EXPECT_EQ(t.lookup(nbt::make_name("GAME"), start + ms(1750)), kNewcomer);
  EXPECT_EQ(t.size(), 512u - 8u + 1u);
  for (int k = 0; k < 8; ++k) EXPECT_FALSE(holds(k)) << k;
  EXPECT_TRUE(holds(8));
  EXPECT_FALSE(t.next_timer());
  // The next newcomer finds room at once.
  EXPECT_EQ(to(kNewcomer + 1, ask(kNewcomer + 1, "OTHER"))->rcode, nbt::rcode::kOk);
}

// Owners that answer keep their names: when all eight do, the newcomer is
// refused (SRV_ERR), and the next one asks the eight after them. One that
// says it holds its name no longer gives the place up at once, and the
// others asked keep theirs. A refresh counts as an answer; an answer from
// elsewhere, or to another query, does not.
TEST_F(FullNameTable, OwnersThatAnswerKeepTheirNames) {
  auto q = queries(ask());
  ASSERT_EQ(q.size(), 8u);
  std::optional<nbt::NamePacket> r;
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_FALSE(r) << "answered before every owner had";
    r = to(kNewcomer, answer(q[k], true, start + ms(10)));
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rcode, nbt::rcode::kServerFailure);
  EXPECT_EQ(t.size(), 512u);
  EXPECT_FALSE(t.next_timer());

  const uint32_t second = kNewcomer + 1;
  auto out = ask(second);
  q = queries(out);
  ASSERT_EQ(q.size(), 8u);
  EXPECT_EQ(q[0].address, owner(8)) << "the owners just heard from are asked last";
  // Owner 8 answers from another port, owner 9 for another query, owner 10
  // from another address; owner 11 refreshes instead; 12 and 13 answer.
  nbt::Datagram other_id = q[1];
  other_id.packet.id = uint16_t(q[1].packet.id + 100);
  EXPECT_TRUE(answer(q[0], true, start + ms(5), 138).empty());
  EXPECT_TRUE(answer(other_id, true, start + ms(5)).empty());
  EXPECT_TRUE(answer(q[2], false, start + ms(5), 137, 0x7F0000AA).empty());
  t.handle(registration(name(11), owner(11), 3600), owner(11), 137, start + ms(5));
  answer(q[4], true, start + ms(5));
  answer(q[5], true, start + ms(5));
  // Owner 14 says no: its place goes to the newcomer now.
  r = to(second, answer(q[6], false, start + ms(6)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rcode, nbt::rcode::kOk);
  EXPECT_FALSE(holds(14));
  EXPECT_EQ(t.lookup(nbt::make_name("GAME"), start), second);
  EXPECT_FALSE(t.next_timer()) << "the others are asked no more";
  for (int k : {8, 9, 10, 11, 12, 13, 15}) EXPECT_TRUE(holds(k)) << k;
  EXPECT_EQ(t.size(), 512u);
  // The answers that did not count left 8, 9 and 10 the longest unheard.
  q = queries(ask(second + 1, "THIRD"));
  const int next[] = {8, 9, 10, 15, 16, 17, 18, 19};
  ASSERT_EQ(q.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(q[i].address, owner(next[i])) << i;
}

// The newcomer sends its request again: another WACK, no more queries. A
// newcomer that releases its name while it waits is given nothing. An
// address holding a name never waits for a second one, and at most eight
// newcomers wait at once.
TEST_F(FullNameTable, AWaitIsBoundedAndEndsWithARelease) {
  auto out = ask();
  EXPECT_EQ(queries(out).size(), 8u);
  out = ask();
  EXPECT_TRUE(queries(out).empty());
  ASSERT_TRUE(to(kNewcomer, out));
  EXPECT_EQ(to(kNewcomer, out)->opcode, nbt::op::kWack);
  nbt::NamePacket release = registration("GAME", kNewcomer);
  release.opcode = nbt::op::kRelease;
  EXPECT_EQ(to(kNewcomer, t.handle(release, kNewcomer, 137, start))->rcode, nbt::rcode::kOk);
  EXPECT_EQ(t.waiting(), 0u);
  out = t.tick(start + ms(2000));
  EXPECT_FALSE(to(kNewcomer, out));
  EXPECT_FALSE(t.lookup(nbt::make_name("GAME"), start + ms(2000)));

  auto second_name = ask(owner(100), "MORE");
  EXPECT_TRUE(queries(second_name).empty());
  EXPECT_EQ(to(owner(100), second_name)->rcode, nbt::rcode::kServerFailure);
  for (uint32_t n = 0; n < 8; ++n)
    EXPECT_EQ(to(kNewcomer + 10 + n, ask(kNewcomer + 10 + n))->opcode, nbt::op::kWack) << n;
  auto ninth = ask(kNewcomer + 99);
  EXPECT_TRUE(queries(ninth).empty());
  EXPECT_EQ(to(kNewcomer + 99, ninth)->rcode, nbt::rcode::kServerFailure);
}

// Sixty-four newcomers each register and give the name up while its owners
// are asked (what a PC's NetBIOS sends when its user cancels the add). Each
// wait ends with its release, and the owners it asked are asked again by
// the next: the table's gone owners are never shielded, and a game's PC
// still takes one of their places.
TEST_F(FullNameTable, RegistrationsGivenUpWhileTheyWaitLeaveEveryOwnerToBeAskedAgain) {
  for (uint32_t n = 0; n < 64; ++n) {
    const uint32_t who = kNewcomer + 100 + n;
    const std::string what = "CANCEL" + std::to_string(n);
    auto q = queries(ask(who, what));
    ASSERT_EQ(q.size(), 8u) << n;
    for (size_t k = 0; k < 8; ++k) EXPECT_EQ(q[k].address, owner(int(k))) << n << " asked " << k;
    nbt::NamePacket release = registration(what, who);
    release.opcode = nbt::op::kRelease;
    ASSERT_EQ(to(who, t.handle(release, who, 137, start))->rcode, nbt::rcode::kOk) << n;
    EXPECT_EQ(t.waiting(), 0u) << n;
  }
  EXPECT_FALSE(t.next_timer()) << "nobody is asked for a registration given up";
  auto out = ask();
  ASSERT_EQ(to(kNewcomer, out)->opcode, nbt::op::kWack) << "the game's PC is refused at once";
  EXPECT_EQ(queries(out).size(), 8u);
  std::optional<nbt::NamePacket> r;
  for (int when = 50; when <= 1750 && !r; when += 50) r = to(kNewcomer, t.tick(start + ms(when)));
  ASSERT_TRUE(r) << "no answer within the challenge's tries";
  EXPECT_EQ(r->opcode, nbt::op::kRegistration);
  EXPECT_EQ(r->rcode, nbt::rcode::kOk);
  EXPECT_EQ(t.lookup(nbt::make_name("GAME"), start + ms(1750)), kNewcomer);
}

// Eight sockets of one address each register a name of their own: two wait
// and six are refused at once, so six newcomers of other addresses still
// find a waiting place each, and only the seventh is refused.
TEST_F(FullNameTable, OneAddressTakesOnlyAFewOfTheWaitingPlaces) {
  const uint32_t hog = kNewcomer + 50;
  int waits = 0, refused = 0;
  for (uint16_t port = 1000; port < 1008; ++port) {
    auto r = to(hog, t.handle(registration("HOG" + std::to_string(port), hog), hog, port, start));
    ASSERT_TRUE(r) << port;
    waits += r->opcode == nbt::op::kWack;
    refused += r->opcode == nbt::op::kRegistration && r->rcode == nbt::rcode::kServerFailure;
  }
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(refused, 6);
  for (uint32_t n = 0; n < 6; ++n)
    EXPECT_EQ(to(kNewcomer + n, ask(kNewcomer + n, "GAME" + std::to_string(n)))->opcode, nbt::op::kWack) << n;
  auto seventh = to(kNewcomer + 6, ask(kNewcomer + 6));
  EXPECT_EQ(seventh->opcode, nbt::op::kRegistration);
  EXPECT_EQ(seventh->rcode, nbt::rcode::kServerFailure) << "every waiting place is taken";
}

// The owners of the eight names heard from longest ago never answer; a
// newcomer asks from `start` on. Their silence counts however the
// registrations that asked were given up: the names go when a third query
// has gone unanswered for its time (1 s), never sooner, and the newcomer,
// if it waits then, has a place. An owner that answers late keeps its name.
TEST_F(FullNameTable, AGoneOwnersSilenceCountsAcrossRegistrationsGivenUp) {
  enum Step { kAsk, kGiveUp, kOwner3Answers };
  struct Case {
    const char* what;
    std::vector<std::pair<int, Step>> steps;  // at milliseconds from `start`
    int gone_at;
    bool granted;
  };
  std::vector<std::pair<int, Step>> churn;
  for (int at = 0; at < 2000; at += 100) churn.insert(churn.end(), {{at, kAsk}, {at + 60, kGiveUp}});
  const Case cases[] = {
      {"given up a second after asking, asked again at once", {{0, kAsk}, {1000, kGiveUp}, {1000, kAsk}}, 1750, true},
      {"given up for good after a second", {{0, kAsk}, {1000, kGiveUp}, {1200, kOwner3Answers}}, 1750, false},
      {"given up after two tries, asked again long after", {{0, kAsk}, {600, kGiveUp}, {5000, kAsk}}, 6000, true},
      {"given up and asked again every 100 ms", churn, 1750, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    refill();
    std::vector<nbt::Datagram> first;  // the queries of the first ask
    bool answered = false;
    std::optional<int> first_gone, all_gone, granted;
    size_t next = 0;
    for (int now = 0; now <= 6500; ++now) {
      const auto at = start + ms(now);
      std::vector<nbt::Datagram> out;
      for (; next < c.steps.size() && c.steps[next].first == now; ++next) {
        nbt::NamePacket p = registration("GAME", kNewcomer);
        if (c.steps[next].second == kGiveUp) p.opcode = nbt::op::kRelease;
        if (c.steps[next].second == kOwner3Answers) {
          ASSERT_EQ(first.size(), 8u);
          answer(first[3], true, at);
          answered = true;
          continue;
        }
        auto o = t.handle(p, kNewcomer, 137, at);
        if (first.empty()) first = queries(o);
        out.insert(out.end(), o.begin(), o.end());
      }
      auto o = t.tick(at);
      out.insert(out.end(), o.begin(), o.end());
      auto r = to(kNewcomer, out);
      if (r && r->opcode == nbt::op::kRegistration && r->rcode == nbt::rcode::kOk && !granted) granted = now;
      int gone = 0;
      for (int k = 0; k < 8; ++k) gone += !t.lookup(nbt::make_name(name(k)), at);
      if (gone > 0 && !first_gone) first_gone = now;
      if (gone == (answered ? 7 : 8) && !all_gone) all_gone = now;
    }
    EXPECT_EQ(first_gone, c.gone_at);
    EXPECT_EQ(all_gone, c.gone_at);
    EXPECT_EQ(granted, c.granted ? std::optional<int>(c.gone_at) : std::nullopt);
    if (answered) {
      EXPECT_TRUE(holds(3));
    }
    for (int k = 8; k < 512; ++k) ASSERT_TRUE(holds(k)) << "only the eight asked go: " << k;
  }
}

// VORLAN00 held by a PC at kHolder, registered from its port 1137 (the
// server asks it at the name port, 137, all the same); a newcomer from
// another address asks for it.
class ContestedName : public ::testing::Test {
 protected:
  static constexpr uint32_t kHolder = 0x7F0028 << 8 | 1, kNewcomer = 0x7F000102;
  static constexpr auto kTimer = nbt::NameTable::kLoopbackChallengeTimer;
  static std::chrono::milliseconds ms(int64_t n) { return std::chrono::milliseconds(n); }
  void SetUp() override { hold(kHolder); }
  void hold(uint32_t holder, const std::string& name = "VORLAN00") {
    auto r = to(holder, t.handle(registration(name, holder, 3600), holder, 1137, t0));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rcode, nbt::rcode::kOk);
  }
  std::vector<nbt::Datagram> ask(uint32_t who = kNewcomer, int at = 0, const std::string& name = "VORLAN00") {
    return t.handle(registration(name, who), who, 137, t0 + ms(at));
  }
  // The holder's answer to the server's query `q`.
  std::vector<nbt::Datagram> answer(const nbt::Datagram& q, bool holds, int at, uint16_t port = 137) {
    return owner_answers(t, q, holds, q.address, port, t0 + ms(at));
  }
  std::optional<uint32_t> holder(int at, const std::string& name = "VORLAN00") {
    return t.lookup(nbt::make_name(name), t0 + ms(at));
  }
  nbt::NameTable t;
  Clock::time_point t0 = Clock::now();
};

// The newcomer waits (a WACK long enough for every try) while the holder is
// asked at its address on the name port (not the port it registered from),
// three times, 250 ms, 500 ms and 1 s apart.
// Its answer decides: one for the name keeps it (ACT_ERR to the newcomer,
// with the record asked for), as does a refresh meanwhile; NAM_ERR gives it
// to the newcomer at once, and silence when the last try's time is up. Only
// the holder's answer to the query counts. A holder that loses the name is
// told, where it was asked, with a NAME CONFLICT DEMAND (it may only have
// been held up, and would go on claiming it).
TEST_F(ContestedName, ANameHeldElsewhereGoesToTheNewcomerOnlyWhenItsHolderDoesNotAnswerForIt) {
  enum Reply { kSilent, kHolds, kGone, kRefreshes, kOtherPort, kOtherQuery };
  struct Case {
    const char* what;
    Reply reply;
    int at;          // ms after the first query
    int decided_at;  // when the newcomer is answered
    bool newcomer_wins;
  };
  const Case cases[] = {
      {"never answers", kSilent, 0, 1750, true},
      {"answers for the name", kHolds, 10, 10, false},
      {"answers for it after two tries", kHolds, 900, 900, false},
      {"answers that it holds it no more", kGone, 10, 10, true},
      {"refreshes it", kRefreshes, 300, 300, false},
      {"answers from the port it registered from", kOtherPort, 10, 1750, true},
      {"answers another query", kOtherQuery, 10, 1750, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t = nbt::NameTable();
    hold(kHolder);
    auto out = ask();
    auto wack = to(kNewcomer, out);
    ASSERT_TRUE(wack);
    EXPECT_EQ(wack->opcode, nbt::op::kWack);
    EXPECT_EQ(wack->ttl, 3u);
    auto q = queries(out);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].address, kHolder);
    EXPECT_EQ(q[0].port, 137);
    EXPECT_EQ(q[0].packet.opcode, nbt::op::kQuery);
    EXPECT_EQ(q[0].packet.name, nbt::make_name("VORLAN00"));
    EXPECT_EQ(t.next_timer(), t0 + kTimer);
    EXPECT_EQ(t.waiting(), 1u);
    std::optional<int> decided;
    int sent = 1;
    std::optional<nbt::NamePacket> r, told;
    uint16_t told_port = 0;
    for (int now = 1; now <= 2500 && !decided; ++now) {
      std::vector<nbt::Datagram> o;
      if (now == c.at) {
        nbt::Datagram asked = q[0];
        if (c.reply == kOtherQuery) asked.packet.id = uint16_t(asked.packet.id + 1);
        switch (c.reply) {
          case kSilent: break;
          case kRefreshes: o = t.handle(registration("VORLAN00", kHolder, 3600), kHolder, 1137, t0 + ms(now)); break;
          default: o = answer(asked, c.reply != kGone, now, c.reply == kOtherPort ? 1137 : 137);
        }
      }
      auto ticked = t.tick(t0 + ms(now));
      o.insert(o.end(), ticked.begin(), ticked.end());
      for (const nbt::Datagram& d : queries(o)) {
        ++sent;
        EXPECT_EQ(d.packet.id, q[0].packet.id);
        EXPECT_TRUE(now == 250 || now == 750) << now;
      }
      if ((r = to(kNewcomer, o))) decided = now;
      for (const nbt::Datagram& d : o)
        if (d.packet.response && d.address == kHolder && d.packet.rcode == nbt::rcode::kConflict)
          told = d.packet, told_port = d.port;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(decided, c.decided_at);
    EXPECT_EQ(sent, c.decided_at >= 750 ? 3 : c.decided_at >= 250 ? 2 : 1);
    EXPECT_EQ(r->opcode, nbt::op::kRegistration);
    EXPECT_EQ(r->rcode, c.newcomer_wins ? nbt::rcode::kOk : nbt::rcode::kActive);
    EXPECT_EQ(r->address, kNewcomer) << "the record asked for, also when refused";
    EXPECT_EQ(holder(*decided), c.newcomer_wins ? kNewcomer : kHolder);
    ASSERT_EQ(bool(told), c.newcomer_wins);
    if (told) {
      EXPECT_EQ(told_port, 137);
      EXPECT_EQ(told->opcode, nbt::op::kRegistration);
      EXPECT_EQ(told->name, nbt::make_name("VORLAN00"));
      EXPECT_EQ(told->address, kHolder);
    }
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(t.waiting(), 0u);
    EXPECT_FALSE(t.next_timer());
  }
}

// Packets that would move a player's name, sent with the holder's address
// from another port (forged, or the holder's own), with the server's
// address, or with a stranger's: the name moves only when the holder,
// asked at its address on the name port, says it holds it no more or does
// not answer. A release from the holder's address asks the holder (a quit:
// no answer, and the name goes when the tries are up; a delete: NAM_ERR, at
// once); one naming another address than its sender's is refused at once. A
// refresh or registration from another address is a contest. After each,
// the holder that kept its name is still asked at the name port.
TEST_F(ContestedName, ForgedReleasesRefreshesAndRegistrationsMoveNoNameTheHolderAnswersFor) {
  constexpr uint32_t kServer = 0x7F000001, kStranger = 0x7F000133;
  enum Answer { kSilent, kHolds, kGone, kOnceGone };
  struct Case {
    const char* what;
    uint8_t opcode;
    uint32_t sender;
    uint16_t port;
    uint32_t record;  // the address the packet's record names
    Answer holder;    // what the holder answers when asked (10 ms after)
    bool asked;
    uint8_t rcode;    // the server's answer to the sender
    int decided_at;   // when it is sent
    uint32_t held_by;
  };
  const Case cases[] = {
      {"a release forged with the holder's address", nbt::op::kRelease, kHolder, 1138, kHolder, kHolds, true,
       nbt::rcode::kActive, 10, kHolder},
      {"the release of a holder that deleted the name", nbt::op::kRelease, kHolder, 137, kHolder, kGone, true,
       nbt::rcode::kOk, 10, 0},
      {"the release of a holder that quit", nbt::op::kRelease, kHolder, 1137, kHolder, kSilent, true,
       nbt::rcode::kOk, 1750, 0},
      {"a release forged with the holder's address, and one forged NAM_ERR", nbt::op::kRelease, kHolder, 1138,
       kHolder, kOnceGone, true, nbt::rcode::kActive, 10, kHolder},
      {"a release from the server's address", nbt::op::kRelease, kServer, 137, kHolder, kHolds, false,
       nbt::rcode::kRefused, 0, kHolder},
      {"a release from a stranger", nbt::op::kRelease, kStranger, 137, kStranger, kHolds, false,
       nbt::rcode::kActive, 0, kHolder},
      {"a refresh forged with the holder's address", nbt::op::kRefresh, kHolder, 1138, kHolder, kHolds, false,
       nbt::rcode::kOk, 0, kHolder},
      {"a refresh from the server's address", nbt::op::kRefresh, kServer, 137, kServer, kHolds, true,
       nbt::rcode::kActive, 10, kHolder},
      {"a refresh from a stranger", nbt::op::kRefreshAlt, kStranger, 1138, kStranger, kHolds, true,
       nbt::rcode::kActive, 10, kHolder},
      {"a registration from the server's address", nbt::op::kRegistration, kServer, 137, kServer, kHolds, true,
       nbt::rcode::kActive, 10, kHolder},
      {"a multi-homed registration from a stranger", nbt::op::kMultiHomed, kStranger, 137, kStranger, kHolds, true,
       nbt::rcode::kActive, 10, kHolder},
      {"a stranger's registration of a gone holder's name", nbt::op::kRegistration, kStranger, 137, kStranger,
       kSilent, true, nbt::rcode::kOk, 1750, kStranger},
      {"the holder registering again from another port", nbt::op::kRegistration, kHolder, 1139, kHolder, kHolds,
       false, nbt::rcode::kOk, 0, kHolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t = nbt::NameTable();
    hold(kHolder);
    nbt::NamePacket p = registration("VORLAN00", c.record);
    p.opcode = c.opcode;
    std::vector<nbt::Datagram> out = t.handle(p, c.sender, c.port, t0);
    bool asked = false;
    std::optional<nbt::NamePacket> answer_to_sender;
    std::optional<int> decided;
    std::optional<nbt::Datagram> query;
    for (int now = 0; now <= 2500 && !decided; ++now) {
      if (now > 0) out = t.tick(t0 + ms(now));
      if (now == 10 && query && c.holder == kOnceGone) {
        // The forger's NAM_ERR hits the question's id; the server asks
        // again, and the holder answers for its name.
        auto again = queries(t.handle(owners_answer(*query, false), kHolder, 137, t0 + ms(now)));
        ASSERT_EQ(again.size(), 1u);
        EXPECT_NE(again[0].packet.id, query->packet.id);
        out = answer(again[0], true, now);
      } else if (now == 10 && query && c.holder != kSilent) {
        auto more = answer(*query, c.holder == kHolds, now);
        out.insert(out.end(), more.begin(), more.end());
      }
      for (const nbt::Datagram& d : out) {
        if (!d.packet.response) {
          EXPECT_EQ(d.address, kHolder);
          EXPECT_EQ(d.port, 137) << "the holder is asked on the name port";
          asked = true;
          query = d;
        } else if (d.address == c.sender && d.port == c.port && d.packet.opcode != nbt::op::kWack) {
          answer_to_sender = d.packet;
          decided = now;
        }
      }
    }
    EXPECT_EQ(asked, c.asked);
    ASSERT_TRUE(answer_to_sender);
    EXPECT_EQ(answer_to_sender->rcode, c.rcode);
    EXPECT_EQ(decided, c.decided_at);
    EXPECT_EQ(t.lookup(nbt::make_name("VORLAN00"), t0 + ms(*decided)).value_or(0), c.held_by);
    if (c.held_by != kHolder) continue;
    // A contest afterwards still asks the holder where it listens.
    auto contest = queries(ask(kNewcomer + 7, *decided + 1));
    ASSERT_EQ(contest.size(), 1u);
    EXPECT_EQ(contest[0].address, kHolder);
    EXPECT_EQ(contest[0].port, 137);
  }
}

// Contests and releases make the server ask a holder three times at once,
// then once per 10 s: a contest past that is refused without asking, a
// release waits for its turn (and is then asked and granted). And an
// answer that arrived before its question (a forger's, queued in the
// server's socket) counts for nothing.
TEST_F(ContestedName, AHolderIsAskedAFewTimesAtOnceThenOncePerPeriodAndOnlyAfterTheQuestion) {
  // Three contests, each answered by the holder.
  for (int k = 0; k < nbt::NameTable::kChallengeBurst; ++k) {
    auto q = queries(ask(kNewcomer, 100 * k));
    ASSERT_EQ(q.size(), 1u) << k;
    EXPECT_EQ(to(kNewcomer, answer(q[0], true, 100 * k + 1))->rcode, nbt::rcode::kActive);
  }
  auto out = ask(kNewcomer, 400);
  EXPECT_TRUE(queries(out).empty()) << "the holder asked a fourth time at once";
  EXPECT_EQ(to(kNewcomer, out)->rcode, nbt::rcode::kActive);
  // The holder's release (it quits) waits for the next turn, then is asked.
  nbt::NamePacket release = registration("VORLAN00", kHolder);
  release.opcode = nbt::op::kRelease;
  out = t.handle(release, kHolder, 1137, t0 + ms(500));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(queries(t.tick(t0 + ms(9999))).empty());
  auto q = queries(t.tick(t0 + ms(10000)));
  ASSERT_EQ(q.size(), 1u) << "asked once the period is over";
  // A NAM_ERR that arrived before the question is not the holder's.
  EXPECT_TRUE(t.handle(owners_answer(q[0], false), kHolder, 137, t0 + ms(10001), t0 + ms(9990)).empty());
  EXPECT_EQ(holder(10001), kHolder);
  out = answer(q[0], false, 10002);
  ASSERT_TRUE(to(kHolder, out));
  EXPECT_EQ(to(kHolder, out)->opcode, nbt::op::kRelease);
  EXPECT_EQ(to(kHolder, out)->rcode, nbt::rcode::kOk);
  EXPECT_FALSE(holder(10002));
}

// Every request gets an answer: a multi-homed registration of one address
// is served as a registration, one of several addresses refused; an opcode
// this server does not serve gets IMP_ERR at once, with the record asked
// about; a node status request finds no names (a server is no node).
TEST(NameTable, EveryRequestGetsAnAnswer) {
  nbt::NameTable t;
  const auto now = Clock::now();
  const uint32_t a = 0x7F010203;
  nbt::NamePacket p = registration("NMBD", a);
  p.opcode = nbt::op::kMultiHomed;
  auto r = reply(t, p, a, now);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rcode, nbt::rcode::kOk);
  EXPECT_EQ(t.lookup(nbt::make_name("NMBD"), now), a);
  p.name = nbt::make_name("TWO");
  p.more_addresses = {a + 1};
  r = reply(t, p, a, now);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rcode, nbt::rcode::kRefused);
  EXPECT_FALSE(t.lookup(nbt::make_name("TWO"), now));
  for (uint8_t opcode : {1, 2, 3, 4, 10, 11, 12, 13, 14}) {
    nbt::NamePacket odd = registration("ODD", a);
    odd.opcode = opcode;
    r = reply(t, odd, a, now);
    ASSERT_TRUE(r) << int(opcode);
    EXPECT_TRUE(r->response);
    EXPECT_EQ(r->opcode, opcode);
    EXPECT_EQ(r->rcode, nbt::rcode::kNotImplemented);
    EXPECT_EQ(r->name, nbt::make_name("ODD"));
    EXPECT_EQ(r->address, a);
    auto bytes = nbt::write_name_packet(*r);
    EXPECT_TRUE(nbt::read_name_packet(bytes.data(), bytes.size())) << int(opcode);
  }
  nbt::NamePacket status;
  status.opcode = nbt::op::kQuery;
  status.question_type = nbt::kTypeNbstat;
  status.name = nbt::make_name("*", 0);
  status.name.fill(0);
  status.name[0] = '*';
  r = reply(t, status, a, now);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->record_type, nbt::kTypeNbstat);
  EXPECT_TRUE(r->node_names.empty());
}

// An owner elsewhere than this machine is asked 1, 2 and 4 s apart, and the
// WACK asks for that much patience.
TEST_F(ContestedName, AHolderElsewhereIsGivenTheLongerTries) {
  t = nbt::NameTable();
  const uint32_t remote = 0x0A000005;
  hold(remote);
  auto out = ask();
  EXPECT_EQ(to(kNewcomer, out)->ttl, 8u);
  EXPECT_EQ(queries(out).size(), 1u);
  expect_tries(t, t0, {{999, 0}, {1000, 1}, {2999, 0}, {3000, 1}, {6999, 0}}, kNewcomer);
  out = t.tick(t0 + ms(7000));
  ASSERT_TRUE(to(kNewcomer, out));
  EXPECT_EQ(to(kNewcomer, out)->rcode, nbt::rcode::kOk);
  EXPECT_EQ(holder(7000), kNewcomer);
}

// The holder's own registration is a refresh, granted at once, also while
// a newcomer waits (which then is refused). A newcomer sending again gets
// another WACK; a third address is refused at once while one waits for the
// name; the newcomer's release ends its wait (the name stays the holder's).
// An address already holding sixteen names is refused without asking, and a
// contest takes one of the waiting places, within an address's two.
TEST_F(ContestedName, AWaitForAHeldNameIsBoundedAndEndsWithARelease) {
  auto out = t.handle(registration("VORLAN00", kHolder, 300), kHolder, 1137, t0 + ms(5));
  EXPECT_TRUE(queries(out).empty());
  EXPECT_EQ(to(kHolder, out)->rcode, nbt::rcode::kOk);
  EXPECT_EQ(t.waiting(), 0u);

  const uint32_t full = 0x7F000300;
  for (int k = 0; k < 16; ++k) hold(full, "FULL" + std::to_string(k));
  out = ask(full, 10);
  EXPECT_TRUE(queries(out).empty());
  EXPECT_EQ(to(full, out)->rcode, nbt::rcode::kActive);
  EXPECT_EQ(t.waiting(), 0u);

  ASSERT_EQ(queries(ask(kNewcomer, 10)).size(), 1u);
  out = ask(kNewcomer, 100);
  EXPECT_TRUE(queries(out).empty()) << "the holder is not asked afresh";
  EXPECT_EQ(to(kNewcomer, out)->opcode, nbt::op::kWack);
  out = ask(kNewcomer + 1, 100);
  EXPECT_TRUE(queries(out).empty());
  EXPECT_EQ(to(kNewcomer + 1, out)->opcode, nbt::op::kRegistration);
  EXPECT_EQ(to(kNewcomer + 1, out)->rcode, nbt::rcode::kActive) << "another waits for the name";
  nbt::NamePacket release = registration("VORLAN00", kNewcomer);
  release.opcode = nbt::op::kRelease;
  out = t.handle(release, kNewcomer, 137, t0 + ms(200));
  EXPECT_EQ(to(kNewcomer, out)->rcode, nbt::rcode::kActive) << "the name is the holder's";
  EXPECT_EQ(t.waiting(), 0u);
  EXPECT_EQ(holder(200), kHolder);
  // A later newcomer asks on from the try reached; the holder answers.
  out = ask(kNewcomer + 1, 300);
  auto q = queries(out);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(to(kNewcomer + 1, answer(q[0], true, 310))->rcode, nbt::rcode::kActive);
  EXPECT_EQ(holder(310), kHolder);

  // Two waits of one address; its third is refused, others still wait.
  for (int k = 1; k <= 9; ++k) hold(kHolder + uint32_t(k), "HELD" + std::to_string(k));
  EXPECT_EQ(to(kNewcomer, ask(kNewcomer, 400, "HELD1"))->opcode, nbt::op::kWack);
  EXPECT_EQ(to(kNewcomer, ask(kNewcomer, 400, "HELD2"))->opcode, nbt::op::kWack);
  out = ask(kNewcomer, 400, "HELD3");
  EXPECT_TRUE(queries(out).empty());
  EXPECT_EQ(to(kNewcomer, out)->rcode, nbt::rcode::kActive);
  for (int k = 3; k <= 8; ++k)
    EXPECT_EQ(to(kNewcomer + uint32_t(k), ask(kNewcomer + uint32_t(k), 400, "HELD" + std::to_string(k)))->opcode,
              nbt::op::kWack)
        << k;
  EXPECT_EQ(t.waiting(), 8u);
  out = ask(kNewcomer + 9, 400, "HELD9");
  EXPECT_TRUE(queries(out).empty());
  EXPECT_EQ(to(kNewcomer + 9, out)->rcode, nbt::rcode::kActive) << "every waiting place is taken";
}

// The table full: a registration of a held name needs no room of its own.
// Its holder, owner 0, is also asked for an earlier newcomer that waits
// for room; owners 1 to 7 answer for their names and owner 0 does not. The
// place owner 0 gives up is its name's, so it goes to the one that asked
// for that name, also when a registration of a new name comes the moment it
// is free (that one waits), and the earlier newcomer is refused (SRV_ERR).
TEST_F(FullNameTable, AHeldNameGoesToItsContesterBeforeAnyWaitForRoom) {
  auto q = queries(ask());
  ASSERT_EQ(q.size(), 8u);
  const uint32_t contester = kNewcomer + 7;
  auto out = t.handle(registration(name(0), contester), contester, 137, start + ms(1));
  EXPECT_EQ(to(contester, out)->opcode, nbt::op::kWack);
  ASSERT_EQ(queries(out).size(), 1u);
  EXPECT_EQ(queries(out)[0].packet.id, q[0].packet.id) << "the challenge under way, joined";
  for (size_t k = 1; k < 8; ++k) answer(q[k], true, start + ms(10));
  std::optional<nbt::NamePacket> newcomer, contested;
  for (int when = 11; when <= 1749; ++when) {
    out = t.tick(start + ms(when));
    EXPECT_FALSE(to(kNewcomer, out) || to(contester, out)) << when;
  }
  const uint32_t late = kNewcomer + 8;
  out = t.handle(registration("LATE", late), late, 137, start + ms(1750));
  EXPECT_EQ(to(late, out)->opcode, nbt::op::kWack);
  newcomer = to(kNewcomer, out);
  contested = to(contester, out);
  ASSERT_TRUE(contested);
  EXPECT_EQ(contested->rcode, nbt::rcode::kOk);
  ASSERT_TRUE(newcomer);
  EXPECT_EQ(newcomer->rcode, nbt::rcode::kServerFailure);
  EXPECT_EQ(t.lookup(nbt::make_name(name(0)), start + ms(1750)), contester);
  EXPECT_EQ(t.size(), 512u);
}

uint32_t held_at(const std::string& name) {
  return testing_support::NameClient(0x7F0000F9, uint16_t(config().netbios.name_port)).query(name);
}

// The name server full: the peer's name first (so heard from longest ago),
// then 511 names of owners gone since. This PC's add name waits while the
// server asks the owners, then takes a gone one's place; the peer, which
// answers for its name, keeps it.
TEST_F(NetbiosTest, AnAddIntoAFullNameTableTakesAGoneOwnersPlace) {
  start();
  fill(block(0), ncb::kAddName | ncb::kNoWait, "KEEPER");
  ASSERT_EQ(run_peer(block(0)), ncb::kOk);
  for (uint32_t k = 0; k < 511; ++k) {
    const uint32_t gone = 0x7F040100 + k;
    testing_support::NameClient client(gone, uint16_t(config().netbios.name_port));
    ASSERT_EQ(client.register_name("GONE" + std::to_string(k), gone), nbt::rcode::kOk) << k;
  }
  fill(block(1), ncb::kAddName | ncb::kNoWait, "NEWCOMER");
  EXPECT_EQ(run(block(1)), ncb::kOk);
  EXPECT_EQ(held_at("NEWCOMER"), netbios_adapter()->own_address());
  EXPECT_EQ(held_at("KEEPER"), peer().own_address());
  for (int k = 0; k < 7; ++k) EXPECT_EQ(held_at("GONE" + std::to_string(k)), 0u) << k;
  EXPECT_EQ(held_at("GONE7"), 0x7F040107u);
}

// This PC holds HOST0 and is held up (it runs nothing, as a process
// stopped) while the peer registers HOST0: the server asks this PC, hears
// nothing, gives the name to the peer once the tries are up and tells this
// PC so. When this PC runs again it no longer claims HOST0: its listen ends
// with 19h, and a call to HOST0 reaches the peer.
TEST_F(NetbiosTest, APCHeldUpWhileItsNameWentElsewhereStopsClaimingIt) {
  start();
  fill(block(0), ncb::kAddName | ncb::kNoWait, "HOST0");
  ASSERT_EQ(run(block(0)), ncb::kOk);
  fill(block(1), ncb::kListen | ncb::kNoWait, "HOST0", "HOST1");
  ASSERT_TRUE(int5c(block(1)));
  fill(block(2), ncb::kAddName | ncb::kNoWait, "HOST0");
  peer().submit(block(2));
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       peek8(block(2) + ncb::kCmdCplt) == ncb::kPending && std::chrono::steady_clock::now() < end;)
    peer().pump(1);
  ASSERT_EQ(peek8(block(2) + ncb::kCmdCplt), ncb::kOk) << "the peer took the name";
  EXPECT_EQ(peek8(block(1) + ncb::kCmdCplt), ncb::kPending);
  EXPECT_EQ(wait(block(1)), ncb::kNameConflict);
  EXPECT_EQ(held_at("HOST0"), peer().own_address());
  // The peer listens on HOST0; this PC's HOST1 calls it and reaches the peer.
  fill(block(3), ncb::kAddName | ncb::kNoWait, "HOST1");
  ASSERT_EQ(run(block(3)), ncb::kOk);
  fill(block(4), ncb::kListen | ncb::kNoWait, "HOST0", "HOST1");
  peer().submit(block(4));
  fill(block(5), ncb::kCall | ncb::kNoWait, "HOST1", "HOST0");
  EXPECT_EQ(run(block(5)), ncb::kOk);
  EXPECT_EQ(wait(block(4)), ncb::kOk);
}

TEST(NbtPackets, NamesEncodeAsTheStandardSaysAndPacketsRoundTrip) {
  uint8_t enc[nbt::kEncodedNameSize];
  nbt::encode_name(nbt::make_name("FRED", 0x20), enc);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(enc + 1), 32), "EGFCEFEECACACACACACACACACACACACA");
  nbt::NamePacket p;
  p.id = 0x1234;
  p.opcode = nbt::op::kRegistration;
  p.recursion_desired = true;
  p.name = nbt::make_name("VORLAN03");
  p.has_record = true;
  p.ttl = 300;
  p.nb_flags = nbt::kNbFlagsPNode;
  p.address = 0x7F000002;
  auto bytes = nbt::write_name_packet(p);
  auto back = nbt::read_name_packet(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, p.name);
  EXPECT_EQ(back->address, p.address);
  EXPECT_EQ(back->ttl, 300u);
  for (size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_FALSE(nbt::read_name_packet(bytes.data(), cut)) << cut;
  nbt::SessionPacket s;
  s.type = nbt::session::kRequest;
  s.called = nbt::make_name("A");
  s.calling = nbt::make_name("B");
  auto sb = nbt::write_session_packet(s);
  EXPECT_EQ(sb.size(), 72u);
  nbt::SessionPacket sr;
  EXPECT_EQ(nbt::read_session_packet(sb.data(), sb.size(), sr), 72);
  EXPECT_EQ(sr.calling, s.calling);
  EXPECT_EQ(nbt::read_session_packet(sb.data(), 40, sr), 0);
  const uint8_t too_long[] = {0x00, 0x00, 0x08, 0x01};  // 2,049 bytes
  EXPECT_EQ(nbt::read_session_packet(too_long, 4, sr), -1);
}

// Ids for the name service: drawn while every one drawn so far still waits,
// none is 0 and none comes twice; they do not follow one another and fill
// the whole range. With one id left it is found, with none nothing is.
TEST(NbtPackets, FreshIdsAreNeverZeroNeverPendingAndDoNotFollowOneAnother) {
  std::vector<bool> pending(0x10000, false);
  auto waits = [&](uint16_t id) { return bool(pending[id]); };
  std::vector<uint16_t> drawn;
  for (int i = 0; i < 20000; ++i) {
    std::optional<uint16_t> id = nbt::fresh_id(waits);
    ASSERT_TRUE(id);
    ASSERT_NE(*id, 0);
    ASSERT_FALSE(pending[*id]) << "drawn again while it waits: " << *id;
    pending[*id] = true;
    drawn.push_back(*id);
  }
  size_t following = 0, high = 0;
  for (size_t k = 0; k < drawn.size(); ++k) {
    following += k > 0 && (drawn[k] == uint16_t(drawn[k - 1] + 1) || drawn[k] == uint16_t(drawn[k - 1] - 1));
    high += drawn[k] >= 0x8000;
  }
  EXPECT_LT(following, 20u) << "by chance some 0.6 in 20,000";
  EXPECT_GT(high, 9000u);
  EXPECT_LT(high, 11000u);
  std::fill(pending.begin(), pending.end(), true);
  pending[0x1234] = false;
  EXPECT_EQ(nbt::fresh_id(waits), std::optional<uint16_t>(0x1234));
  pending[0x1234] = true;
  EXPECT_EQ(nbt::fresh_id(waits), std::nullopt);
}

}  // namespace
}  // namespace pc
