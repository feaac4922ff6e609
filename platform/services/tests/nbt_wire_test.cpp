// NetBIOS over TCP/IP on the wire, against packets laid out byte by byte as
// RFC 1002 draws them (section 4.2 for the name service, 4.3 for sessions):
// what the PC's adapter sends, what the name server answers, what the
// adapter takes, and what it does with answers that answer nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/boot.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/services/nbt_name_server.h"
#include "platform/services/netbios.h"
#include "platform/services/tests/free_port.h"

namespace pc {
namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::free_port;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes be16(uint16_t x) { return {uint8_t(x >> 8), uint8_t(x)}; }
Bytes be32(uint32_t x) { return {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)}; }

// A name as it goes on the wire: the label length 32, the 32 letters of the
// first-level encoding (each half byte + 'A'), and the empty scope.
Bytes label(const std::string& letters) {
  EXPECT_EQ(letters.size(), 32u);
  Bytes b{0x20};
  b.insert(b.end(), letters.begin(), letters.end());
  b.push_back(0);
  return b;
}
std::string blanks(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "CA";
  return s;
}
// "VORLAN00", "VORLAN01", "HOST0", "HOST1", "HOST2", each blank-padded to 15 with a 0 suffix.
const Bytes kVorlan00 = label("FGEPFCEMEBEODADA" + blanks(7) + "AA");
const Bytes kVorlan01 = label("FGEPFCEMEBEODADB" + blanks(7) + "AA");
const Bytes kHost0 = label("EIEPFDFEDA" + blanks(10) + "AA");
const Bytes kHost1 = label("EIEPFDFEDB" + blanks(10) + "AA");
const Bytes kHost2 = label("EIEPFDFEDC" + blanks(10) + "AA");
// 4.3.2 SESSION REQUEST of HOST1 calling HOST0: the called name first.
const Bytes kHost1CallsHost0 = Bytes{0x81, 0x00, 0x00, 0x44} + kHost0 + kHost1;

const Bytes kNbIn = be16(0x0020) + be16(0x0001);    // type NB, class IN
const Bytes kNullIn = be16(0x000A) + be16(0x0001);  // type NULL, class IN
const Bytes kPointer = be16(0xC00C);                // the record's name: the question's
const Bytes kPNode = be16(0x2000);                  // NB_FLAGS: unique, ONT 01

uint16_t id_of(const Bytes& packet) { return uint16_t(packet[0] << 8 | packet[1]); }
// The question's name of a request, as sent.
Bytes question(const Bytes& request) { return Bytes(request.begin() + 12, request.begin() + 12 + 34); }

// A name server of the test's own on the PC's name port, answering every
// request through `answer`; it keeps every request it got.
class FakeNameServer {
 public:
  using Answer = std::function<std::vector<Bytes>(const Bytes& request)>;
  FakeNameServer(uint16_t port, Answer answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(0x7F000001);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    nbt::stamp_arrivals(fd_);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeNameServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::vector<Bytes> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // When each request arrived: the kernel's stamp (nbt::wall_ns()'s clock),
  // which a server thread kept from a processor does not make late.
  std::vector<int64_t> arrivals() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrived_ns_;
  }
  // A packet of the server's own accord to whoever sent the last request.
  void send_to_last_sender(const Bytes& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&last_), sizeof last_);
  }
  sockaddr_in last_sender() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  // The request the server got last for which `is` holds, once it has one
  // (empty: none within two seconds).
  Bytes await(const std::function<bool(const Bytes&)>& is) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2); std::chrono::steady_clock::now() < end;) {
      std::vector<Bytes> got = requests();
      for (auto r = got.rbegin(); r != got.rend(); ++r)
        if (is(*r)) return *r;
      idle();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return {};
  }
  // The server asks (4.2.12) about `name` with `id` while the PC runs: the
  // RCODE of the PC's answer (FFh: none came).
  uint8_t ask_pc(const Bytes& name, uint16_t id) {
    send_to_last_sender(be16(id) + be16(0x0000) + be16(1) + be16(0) + be16(0) + be16(0) + name + kNbIn);
    const Bytes a = await([&](const Bytes& r) { return (r[2] & 0x80) && id_of(r) == id; });
    return a.empty() ? 0xFF : uint8_t(a[3] & 15);
  }

 private:
  void serve() {
    uint8_t buf[1024];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      nbt::NodeDatagram d;
      const long n = nbt::receive_datagram(fd_, buf, sizeof buf, d);
      if (n < 12) continue;
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_port = htons(d.port);
      from.sin_addr.s_addr = htonl(d.address);
      const socklen_t len = sizeof from;
      Bytes request(buf, buf + n);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        arrived_ns_.push_back(d.stamp_ns);
        last_ = from;
      }
      for (const Bytes& out : answer_(request))
        sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  Answer answer_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Bytes> requests_;
  std::vector<int64_t> arrived_ns_;
  sockaddr_in last_{};
};

// The server's reply to request r: its id, `flags`, one answer of `name`
// and `record`.
Bytes reply(const Bytes& r, uint16_t flags, const Bytes& name, const Bytes& record) {
  return be16(id_of(r)) + be16(flags) + be16(0) + be16(1) + be16(0) + be16(0) + name + record;
}
// A NEGATIVE NAME QUERY RESPONSE (4.2.14) to whatever was asked: how the fake
// server answers the adapter's probe for a server.
Bytes negative_query(const Bytes& request) {
  return reply(request, 0x8583, question(request), kNullIn + be32(0) + be16(0));
}
bool is_query(const Bytes& request) { return (request[2] & 0x78) == 0; }
// 4.2.13 POSITIVE NAME QUERY RESPONSE: the name is held at `address`.
Bytes positive_query(const Bytes& request, uint32_t address) {
  return reply(request, 0x8580, question(request), kNbIn + be32(300) + be16(6) + kPNode + be32(address));
}
// An address on this machine where nobody of the test's runs.
constexpr uint32_t kElsewhere = 0x7F0000FD;

constexpr uint32_t kNcbBlock = 0x20000, kBuffer = 0x30000;

class NbtWire : public ::testing::Test {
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
  void TearDown() override { netbios_reset(); }
  uint16_t name_port() const { return uint16_t(config().netbios.name_port); }
  uint16_t session_port() const { return uint16_t(config().netbios.session_port); }
  void start() {
    std::string error;
    ASSERT_TRUE(netbios_start(error)) << error;
  }
  uint32_t own() { return netbios_adapter()->own_address(); }
  // A block of `command` (no wait) for `name`, handed to the adapter.
  uint32_t submit(int k, uint8_t command, const std::string& name, const std::string& call = "", uint8_t lsn = 0,
                  uint16_t length = 0, uint8_t rto = 0) {
    uint32_t b = kNcbBlock + uint32_t(k) * 0x40;
    for (uint32_t i = 0; i < ncb::kSize; ++i) poke8(b + i, 0);
    poke8(b + ncb::kCommand, command | ncb::kNoWait);
    nbt::Name n = nbt::make_name(name), cn = nbt::make_name(call);
    std::memcpy(linear(b + ncb::kName), n.data(), 16);
    std::memcpy(linear(b + ncb::kCallName), cn.data(), 16);
    poke8(b + ncb::kLsn, lsn);
    poke16(b + ncb::kBufferSeg, uint16_t((kBuffer + uint32_t(k) * 0x800) >> 4));
    poke16(b + ncb::kLength, length);
    poke8(b + ncb::kRto, rto);
    netbios_adapter()->submit(b);
    return b;
  }
  // The PC runs until the block is done, for at most `seconds` of host time.
  uint8_t wait(uint32_t b, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (peek8(b + ncb::kCmdCplt) == ncb::kPending && std::chrono::steady_clock::now() < end) {
      idle();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return peek8(b + ncb::kCmdCplt);
  }
};

// A TCP socket of the test's own: listening at an address of its own, or
// calling the PC's session service.
int tcp_listener(uint32_t address, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  EXPECT_EQ(listen(fd, 4), 0);
  return fd;
}
// Registers `name` (its encoded label) at the test's own address `peer` with
// the name server on `name_port`, as another PC would, and waits for the
// answer.
void register_at(uint32_t peer, const Bytes& name, uint16_t id, uint16_t name_port) {
  int u = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in me{};
  me.sin_family = AF_INET;
  me.sin_addr.s_addr = htonl(peer);
  ASSERT_EQ(bind(u, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
  sockaddr_in ns{};
  ns.sin_family = AF_INET;
  ns.sin_port = htons(name_port);
  ns.sin_addr.s_addr = htonl(0x7F000001);
  const Bytes reg = be16(id) + be16(0x2900) + be16(1) + be16(0) + be16(0) + be16(1) + name + kNbIn + kPointer +
                    kNbIn + be32(300) + be16(6) + kPNode + be32(peer);
  sendto(u, reg.data(), reg.size(), 0, reinterpret_cast<sockaddr*>(&ns), sizeof ns);
  uint8_t answer[512];
  EXPECT_GT(recv(u, answer, sizeof answer, 0), 12);
  close(u);
}
// `from`: the caller's own address (0: whatever the host picks).
int tcp_call(uint32_t address, uint16_t port, uint32_t from = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (from) {
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(from);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  return fd;
}
// The PC's call at the test's listener, while the PC runs (-1: none came).
int accept_call(int listener) {
  for (int i = 0; i < 5000; ++i) {
    idle();
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 1) > 0) return accept(listener, nullptr, nullptr);
  }
  return -1;
}
// Up to n bytes, while the PC runs (its adapter answers from its pump).
Bytes read_bytes(int fd, size_t n, double seconds = 5) {
  Bytes got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  while (got.size() < n && std::chrono::steady_clock::now() < end) {
    idle();
    uint8_t buf[256];
    ssize_t r = recv(fd, buf, std::min(sizeof buf, n - got.size()), MSG_DONTWAIT);
    if (r > 0) got.insert(got.end(), buf, buf + r);
    if (r == 0) break;
  }
  return got;
}

TEST_F(NbtWire, TheAdaptersRequestsAreLaidOutAsTheStandardDrawsThem) {
  FakeNameServer server(name_port(), [](const Bytes& r) -> std::vector<Bytes> {
    if (is_query(r)) return {negative_query(r)};
    return {};  // registrations and releases go unanswered
  });
  start();
  const Bytes addr = be32(own());
  uint32_t add = submit(0, ncb::kAddName, "VORLAN00");
  // Given up while the server is still asked: the add ends, and the name is
  // released to the server all the same.
  for (int i = 0; i < 20; ++i) idle();
  uint32_t del = submit(1, ncb::kDeleteName, "VORLAN00");
  EXPECT_EQ(wait(del), ncb::kOk);
  EXPECT_EQ(wait(add), ncb::kNameDeleted);
  uint32_t call = submit(2, ncb::kCall, "VORLAN00", "VORLAN01");
  EXPECT_EQ(wait(call), ncb::kNameNotFound);  // not held here (it was deleted)
  submit(3, ncb::kAddName, "VORLAN01");
  std::vector<Bytes> got;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (got.size() < 3 && std::chrono::steady_clock::now() < end) {
    got.clear();
    for (const Bytes& r : server.requests())
      if (!is_query(r)) got.push_back(r);  // not the probe for a server
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(got.size(), 3u);
  // 4.2.2 NAME REGISTRATION REQUEST: opcode 5, RD; one question, one
  // additional record pointing at the question's name; TTL 300; a P-node.
  EXPECT_EQ(got[0], be16(id_of(got[0])) + be16(0x2900) + be16(1) + be16(0) + be16(0) + be16(1) + kVorlan00 + kNbIn +
                        kPointer + kNbIn + be32(300) + be16(6) + kPNode + addr);
  // 4.2.9 NAME RELEASE REQUEST: opcode 6, no RD, TTL 0.
  EXPECT_EQ(got[1], be16(id_of(got[1])) + be16(0x3000) + be16(1) + be16(0) + be16(0) + be16(1) + kVorlan00 + kNbIn +
                        kPointer + kNbIn + be32(0) + be16(6) + kPNode + addr);
  EXPECT_EQ(got[2], be16(id_of(got[2])) + be16(0x2900) + be16(1) + be16(0) + be16(0) + be16(1) + kVorlan01 + kNbIn +
                        kPointer + kNbIn + be32(300) + be16(6) + kPNode + addr);
  EXPECT_NE(id_of(got[0]), id_of(got[1]));
}

TEST_F(NbtWire, TheQueryAndTheSessionRequestOfACallAreLaidOutAsTheStandardDrawsThem) {
  start();
  // The called name, registered by the test at an address of its own, where
  // it takes the session.
  const uint32_t peer = 0x7F0000F3;
  register_at(peer, kHost1, 0x4242, name_port());
  int listener = tcp_listener(peer, session_port());
  uint32_t add = submit(0, ncb::kAddName, "HOST0");
  ASSERT_EQ(wait(add), ncb::kOk);
  uint32_t call = submit(1, ncb::kCall, "HOST0", "HOST1");
  int fd = accept_call(listener);
  ASSERT_GE(fd, 0);
  // 4.3.2 SESSION REQUEST: type 81h, flags 0, length 68, the CALLED name
  // first, then the CALLING name.
  EXPECT_EQ(read_bytes(fd, 72), (Bytes{0x81, 0x00, 0x00, 0x44} + kHost1 + kHost0));
  // 4.3.3 POSITIVE SESSION RESPONSE.
  const Bytes positive{0x82, 0x00, 0x00, 0x00};
  send(fd, positive.data(), positive.size(), 0);
  EXPECT_EQ(wait(call), ncb::kOk);
  EXPECT_NE(peek8(call + ncb::kLsn), 0);
  close(fd);
  close(listener);
}

// The session service takes a request laid out by hand, keeps the session
// through a keep-alive, and answers a request for a name it does not listen
// for with the negative response of 4.3.4.
TEST_F(NbtWire, ASessionRequestLaidOutByHandIsTakenAndAKeepAliveKeepsTheSession) {
  start();
  ASSERT_EQ(wait(submit(0, ncb::kAddName, "HOST0")), ncb::kOk);
  uint32_t listen = submit(1, ncb::kListen, "HOST0", "HOST1");
  // The caller holds HOST1 at an address of its own.
  const uint32_t caller = 0x7F0000F8;
  register_at(caller, kHost1, 0x4444, name_port());
  // A request with the names the wrong way round calls HOST1, which is not here.
  int wrong = tcp_call(own(), session_port(), caller);
  const Bytes swapped = Bytes{0x81, 0x00, 0x00, 0x44} + kHost1 + kHost0;
  send(wrong, swapped.data(), swapped.size(), 0);
  EXPECT_EQ(read_bytes(wrong, 5), (Bytes{0x83, 0x00, 0x00, 0x01, 0x82}));  // called name not present
  close(wrong);
  EXPECT_EQ(peek8(listen + ncb::kCmdCplt), ncb::kPending);
  int fd = tcp_call(own(), session_port(), caller);
  const Bytes& request = kHost1CallsHost0;
  send(fd, request.data(), request.size(), 0);
  EXPECT_EQ(read_bytes(fd, 4), (Bytes{0x82, 0x00, 0x00, 0x00}));
  ASSERT_EQ(wait(listen), ncb::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(linear(listen + ncb::kCallName)), 5), "HOST1");
  const uint8_t lsn = peek8(listen + ncb::kLsn);
  // 4.3.7 SESSION KEEP ALIVE, then a message of three bytes.
  const Bytes keep_alive_then_message = Bytes{0x85, 0x00, 0x00, 0x00} + Bytes{0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c'};
  send(fd, keep_alive_then_message.data(), keep_alive_then_message.size(), 0);
  uint32_t receive = submit(2, ncb::kReceive, "", "", lsn, 2048);
  ASSERT_EQ(wait(receive), ncb::kOk);
  EXPECT_EQ(peek16(receive + ncb::kLength), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(linear(kBuffer + 2 * 0x800)), 3), "abc");
  close(fd);
}

TEST_F(NbtWire, TheServersAnswersAreLaidOutAsTheStandardDrawsThem) {
  nbt::NameServer server;
  std::string error;
  ASSERT_TRUE(server.start(0x7F000001, name_port(), error)) << error;
  // Two senders, each a node at an address of its own, on the name port.
  const uint32_t a = 0x7F0000F5, b = 0x7F0000F6;
  auto sender = [&](uint32_t address) {
    int u = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_port = htons(name_port());
    me.sin_addr.s_addr = htonl(address);
    EXPECT_EQ(bind(u, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
    timeval tv{2, 0};
    setsockopt(u, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return u;
  };
  int ua = sender(a), ub = sender(b);
  auto send = [&](int u, const Bytes& packet) {
    sockaddr_in ns{};
    ns.sin_family = AF_INET;
    ns.sin_port = htons(name_port());
    ns.sin_addr.s_addr = htonl(0x7F000001);
    sendto(u, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&ns), sizeof ns);
  };
  auto receive = [](int u) {
    uint8_t buf[1024];
    ssize_t n = recv(u, buf, sizeof buf, 0);
    return n > 0 ? Bytes(buf, buf + n) : Bytes{};
  };
  auto ask = [&](int u, const Bytes& request) {
    send(u, request);
    return receive(u);
  };
  auto registration = [](uint16_t id, uint32_t address) {
    return be16(id) + be16(0x2900) + be16(1) + be16(0) + be16(0) + be16(1) + kVorlan00 + kNbIn + kPointer + kNbIn +
           be32(300) + be16(6) + kPNode + be32(address);
  };
  auto release = [](uint16_t id, uint32_t address) {
    return be16(id) + be16(0x3000) + be16(1) + be16(0) + be16(0) + be16(1) + kVorlan00 + kNbIn + kPointer + kNbIn +
           be32(0) + be16(6) + kPNode + be32(address);
  };
  const Bytes query = be16(0x0103) + be16(0x0100) + be16(1) + be16(0) + be16(0) + be16(0) + kVorlan00 + kNbIn;
  // Each answer: ID, flags (R, opcode, AA, RD, RA, RCODE), QDCOUNT 0,
  // ANCOUNT 1, NSCOUNT 0, ARCOUNT 0, and the one record about the name.
  auto answer = [](uint16_t id, uint16_t flags, const Bytes& record) {
    return be16(id) + be16(flags) + be16(0) + be16(1) + be16(0) + be16(0) + kVorlan00 + record;
  };
  // 4.2.14 NEGATIVE NAME QUERY RESPONSE: NAM_ERR and a NULL record.
  EXPECT_EQ(ask(ua, query), answer(0x0103, 0x8583, kNullIn + be32(0) + be16(0)));
  // 4.2.5 POSITIVE NAME REGISTRATION RESPONSE.
  EXPECT_EQ(ask(ua, registration(0x0101, a)), answer(0x0101, 0xAD80, kNbIn + be32(300) + be16(6) + kPNode + be32(a)));
  // b registers a's name: 4.2.16 WAIT FOR ACKNOWLEDGEMENT RESPONSE (its TTL
  // the challenge's tries and a second, its data the request's flags), and
  // a is asked on the name port (4.2.12 NAME QUERY REQUEST, no RD).
  EXPECT_EQ(ask(ub, registration(0x0102, b)), answer(0x0102, 0xBC00, kNullIn + be32(3) + be16(2) + be16(0x2900)));
  Bytes challenge = receive(ua);
  ASSERT_EQ(challenge.size(), 50u);
  uint16_t asked = uint16_t(challenge[0] << 8 | challenge[1]);
  EXPECT_EQ(challenge, be16(asked) + be16(0) + be16(1) + be16(0) + be16(0) + be16(0) + kVorlan00 + kNbIn);
  // a answers for its name; 4.2.6 NEGATIVE NAME REGISTRATION RESPONSE to b:
  // ACT_ERR, the address in question.
  send(ua, answer(asked, 0x8400, kNbIn + be32(300) + be16(6) + kPNode + be32(a)));
  EXPECT_EQ(receive(ub), answer(0x0102, 0xAD86, kNbIn + be32(0) + be16(6) + kPNode + be32(b)));
  // ... RFS_ERR for a record that names another address than the sender's.
  EXPECT_EQ(ask(ub, registration(0x0104, a)), answer(0x0104, 0xAD85, kNbIn + be32(0) + be16(6) + kPNode + be32(a)));
  // 4.2.13 POSITIVE NAME QUERY RESPONSE (the time to live left, 300 s or a
  // second less, is the one field that may differ).
  Bytes found = ask(ub, query);
  ASSERT_EQ(found.size(), 62u);
  const uint32_t ttl = uint32_t(found[50]) << 24 | uint32_t(found[51]) << 16 | uint32_t(found[52]) << 8 | found[53];
  EXPECT_TRUE(ttl == 300 || ttl == 299) << ttl;
  std::memset(found.data() + 50, 0, 4);
  EXPECT_EQ(found, answer(0x0103, 0x8580, kNbIn + be32(0) + be16(6) + kPNode + be32(a)));
  // 4.2.11 NEGATIVE NAME RELEASE RESPONSE: ACT_ERR, the name is another's.
  EXPECT_EQ(ask(ub, release(0x0105, b)), answer(0x0105, 0xB406, kNbIn + be32(0) + be16(6) + kPNode + be32(b)));
  // a releases its name: a is asked whether it still holds it, says no, and
  // gets 4.2.10 POSITIVE NAME RELEASE RESPONSE.
  // (asked twice, each time with an id of its own).
  challenge = ask(ua, release(0x0106, a));
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(challenge.size(), 50u) << round;
    send(ua, answer(uint16_t(challenge[0] << 8 | challenge[1]), 0x8403, kNullIn + be32(0) + be16(0)));
    challenge = receive(ua);
  }
  EXPECT_EQ(challenge, answer(0x0106, 0xB400, kNbIn + be32(0) + be16(6) + kPNode + be32(a)));
  EXPECT_EQ(ask(ua, query), answer(0x0103, 0x8583, kNullIn + be32(0) + be16(0)));
  // a registers again, b asks for the name, and a says it no longer holds
  // it: b has it, and a is told with 4.2.8 NAME CONFLICT DEMAND (CFT_ERR,
  // TTL 0, a's record), whose id is the server's own.
  EXPECT_EQ(ask(ua, registration(0x0107, a)), answer(0x0107, 0xAD80, kNbIn + be32(300) + be16(6) + kPNode + be32(a)));
  EXPECT_EQ(ask(ub, registration(0x0108, b)), answer(0x0108, 0xBC00, kNullIn + be32(3) + be16(2) + be16(0x2900)));
  for (int round = 0; round < 2; ++round) {
    challenge = receive(ua);
    ASSERT_EQ(challenge.size(), 50u) << round;
    send(ua, answer(uint16_t(challenge[0] << 8 | challenge[1]), 0x8403, kNullIn + be32(0) + be16(0)));
  }
  EXPECT_EQ(receive(ub), answer(0x0108, 0xAD80, kNbIn + be32(300) + be16(6) + kPNode + be32(b)));
  Bytes demand = receive(ua);
  ASSERT_EQ(demand.size(), 62u);
  EXPECT_EQ(Bytes(demand.begin() + 2, demand.end()),
            Bytes(be16(0xAD87) + be16(0) + be16(1) + be16(0) + be16(0) + kVorlan00 + kNbIn + be32(0) + be16(6) +
                  kPNode + be32(a)));
  close(ua);
  close(ub);
}

// Replies that do not answer the registration are read and left: the
// request is sent again, and when its tries run out the add ends with 40h in
// a bounded time; a proper answer after nonsense still counts.
TEST_F(NbtWire, RepliesThatDoNotAnswerTheRegistrationAreIgnoredAndTheTriesEnd) {
  auto own_record = [](const Bytes& r) { return Bytes(r.end() - 16, r.end()); };  // NB IN TTL 6 flags address
  struct Case {
    const char* what;
    std::function<Bytes(const Bytes&)> answer;
  } const cases[] = {
      {"a positive query response",
       [&](const Bytes& r) { return reply(r, 0x8580, question(r), own_record(r)); }},
      {"another name", [&](const Bytes& r) { return reply(r, 0xAD80, kVorlan01, own_record(r)); }},
      {"cut short", [&](const Bytes& r) { Bytes b = reply(r, 0xAD80, question(r), own_record(r)); b.resize(40); return b; }},
      {"a bare header", [&](const Bytes& r) { return be16(id_of(r)) + be16(0xAD86) + Bytes(8, 0); }},
      {"not authoritative", [&](const Bytes& r) { return reply(r, 0xA980, question(r), own_record(r)); }},
      {"a broadcast", [&](const Bytes& r) { return reply(r, 0xAD90, question(r), own_record(r)); }},
      {"another id", [&](const Bytes& r) { Bytes b = reply(r, 0xAD80, question(r), own_record(r)); b[1] ^= 1; return b; }},
      {"another address",
       [&](const Bytes& r) { Bytes rec = own_record(r); rec.back() ^= 1; return reply(r, 0xAD80, question(r), rec); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    FakeNameServer server(name_port(), [&](const Bytes& r) -> std::vector<Bytes> {
      if (is_query(r)) return {negative_query(r)};
      return {c.answer(r)};
    });
    start();
    netbios_adapter()->set_name_retry_ms(20);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(wait(submit(0, ncb::kAddName, "VORLAN00")), ncb::kSystemError);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    size_t registrations = 0;
    for (const Bytes& r : server.requests()) registrations += !is_query(r);
    EXPECT_EQ(registrations, 4u);  // three tries, and one after failing to serve names itself
    TearDown();
  }
  // Nonsense first, then a WACK, then the answer: the name is added.
  SetUp();
  FakeNameServer server(name_port(), [&](const Bytes& r) -> std::vector<Bytes> {
    if (is_query(r)) return {negative_query(r)};
    // 4.2.16 WACK: opcode 7, AA, a record of the request's header flags.
    const Bytes wack = reply(r, 0xBC00, question(r), kNbIn + be32(1) + be16(2) + Bytes(r.begin() + 2, r.begin() + 4));
    return {reply(r, 0x8580, question(r), own_record(r)), wack, reply(r, 0xAD80, question(r), own_record(r))};
  });
  start();
  EXPECT_EQ(wait(submit(0, ncb::kAddName, "VORLAN00")), ncb::kOk);
}

// A name whose add still waits on the server (which has asked for patience)
// is this adapter's already: a second add of it ends at once with 0Dh, and
// no second request goes out; another name is asked for as usual.
TEST_F(NbtWire, ANameBeingAddedIsADuplicate) {
  FakeNameServer server(name_port(), [&](const Bytes& r) -> std::vector<Bytes> {
    if (is_query(r)) return {negative_query(r)};
    return {reply(r, 0xBC00, question(r), kNbIn + be32(30) + be16(2) + Bytes(r.begin() + 2, r.begin() + 4))};
  });
  start();
  auto registrations = [&] {
    size_t n = 0;
    for (const Bytes& r : server.requests()) n += !is_query(r);
    return n;
  };
  const uint32_t first = submit(0, ncb::kAddName, "VORLAN00");
  for (int i = 0; i < 200 && registrations() == 0; ++i) {
    idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(registrations(), 1u);
  ASSERT_EQ(peek8(first + ncb::kCmdCplt), ncb::kPending);
  EXPECT_EQ(wait(submit(1, ncb::kAddName, "VORLAN00")), ncb::kDuplicateName);
  EXPECT_EQ(peek8(first + ncb::kCmdCplt), ncb::kPending);
  submit(2, ncb::kAddName, "VORLAN01");
  for (int i = 0; i < 200 && registrations() < 2; ++i) {
    idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(registrations(), 2u);
}

// Connections that never say whom they call: sixteen held open keep no
// caller out (the oldest makes room), and each is closed once its time to
// say it has passed.
TEST_F(NbtWire, IdleConnectionsNeitherKeepACallerOutNorStayOpen) {
  start();
  netbios_adapter()->set_incoming_deadline_ms(1500);
  ASSERT_EQ(wait(submit(0, ncb::kAddName, "HOST0")), ncb::kOk);
  uint32_t listen = submit(1, ncb::kListen, "HOST0", "HOST1");
  std::vector<int> idle_ones;
  for (int i = 0; i < 16; ++i) idle_ones.push_back(tcp_call(own(), session_port()));
  for (int i = 0; i < 20; ++i) idle();
  const uint32_t caller = 0x7F0000F8;
  register_at(caller, kHost1, 0x4545, name_port());
  int fd = tcp_call(own(), session_port(), caller);
  const Bytes& request = kHost1CallsHost0;
  send(fd, request.data(), request.size(), 0);
  EXPECT_EQ(read_bytes(fd, 4), (Bytes{0x82, 0x00, 0x00, 0x00}));
  EXPECT_EQ(wait(listen), ncb::kOk);
  auto closed = [](int s) {
    uint8_t b;
    ssize_t r = recv(s, &b, 1, MSG_DONTWAIT);
    return r == 0 || (r < 0 && errno == ECONNRESET);
  };
  EXPECT_TRUE(closed(idle_ones[0])) << "the oldest made room";
  EXPECT_FALSE(closed(idle_ones[15]));
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (!closed(idle_ones[15]) && std::chrono::steady_clock::now() < end) {
    idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(closed(idle_ones[15])) << "an idle one is closed in time";
  for (int s : idle_ones) close(s);
  close(fd);
}

// A receive or send given a time-out (half seconds) that nothing answers ends
// with 05h; after a receive's the session goes on. A call whose peer takes the
// connection and never answers its request ends the same way.
TEST_F(NbtWire, TimeOutsEndAReceiveAndACallThatNobodyAnswers) {
  start();
  ASSERT_EQ(wait(submit(0, ncb::kAddName, "HOST0")), ncb::kOk);
  uint32_t listen = submit(1, ncb::kListen, "HOST0", "HOST1");
  const uint32_t caller = 0x7F0000F8;
  register_at(caller, kHost1, 0x4646, name_port());
  int fd = tcp_call(own(), session_port(), caller);
  const Bytes& request = kHost1CallsHost0;
  send(fd, request.data(), request.size(), 0);
  ASSERT_EQ(read_bytes(fd, 4), (Bytes{0x82, 0x00, 0x00, 0x00}));
  ASSERT_EQ(wait(listen), ncb::kOk);
  const uint8_t lsn = peek8(listen + ncb::kLsn);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(wait(submit(2, ncb::kReceive, "", "", lsn, 2048, 1)), ncb::kCommandTimedOut);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(450));
  EXPECT_LT(took, std::chrono::seconds(3));
  const Bytes message{0x00, 0x00, 0x00, 0x01, 'x'};
  send(fd, message.data(), message.size(), 0);
  EXPECT_EQ(wait(submit(3, ncb::kReceive, "", "", lsn, 2048, 1)), ncb::kOk);
  close(fd);

  // The called name at an address of the test's, which takes the connection
  // and says nothing.
  netbios_adapter()->set_call_answer_ms(300);
  const uint32_t peer = 0x7F0000F4;
  register_at(peer, kVorlan01, 0x4343, name_port());
  int listener = tcp_listener(peer, session_port());
  EXPECT_EQ(wait(submit(4, ncb::kCall, "HOST0", "VORLAN01")), ncb::kCommandTimedOut);
  close(listener);
}

// A SESSION MESSAGE (4.3.6) of the text.
Bytes message(const std::string& text) {
  Bytes b{0x00, 0x00, 0x00, uint8_t(text.size())};
  b.insert(b.end(), text.begin(), text.end());
  return b;
}
// The bytes in two writes, cut after `cut` (0: one write), the PC running
// in between so that it reads what came first before the rest is there (a
// PC that refused what came first may have closed the connection by then).
void write_cut(int fd, const Bytes& bytes, size_t cut) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (cut > 0) {
    ASSERT_EQ(send(fd, bytes.data(), cut, MSG_NOSIGNAL), ssize_t(cut));
    for (int i = 0; i < 5; ++i) {
      idle();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  send(fd, bytes.data() + cut, bytes.size() - cut, MSG_NOSIGNAL);
}

// Each exchange with what the peer sent right behind it in the same write
// (the answer to a call and the first messages, a request and the caller's
// first messages, messages and keep-alives back to back), and the same cut
// at every byte: every call and listen ends as its answer says, and every
// message arrives whole, once and in order.
TEST_F(NbtWire, EachPacketIsTakenByItsLengthWhateverFollowsItAndWhereverTheStreamIsCut) {
  start();
  netbios_adapter()->set_timeout_unit_ms(10);
  const uint32_t peer = 0x7F0000F9;
  register_at(peer, kHost1, 0x4747, name_port());
  int listener = tcp_listener(peer, session_port());
  ASSERT_EQ(wait(submit(0, ncb::kAddName, "HOST0")), ncb::kOk);
  const Bytes positive{0x82, 0x00, 0x00, 0x00}, keep_alive{0x85, 0x00, 0x00, 0x00};
  const Bytes& request = kHost1CallsHost0;
  enum Opens { kByCall, kByListen, kByCallThenSent, kByCallThenClosed };
  struct Case {
    const char* what;
    Opens opens;
    Bytes bytes;  // what the peer writes
    uint8_t result;
    std::vector<std::string> messages;
  } const cases[] = {
      {"the answer to a call and two messages", kByCall, positive + message("first") + message("second!"), ncb::kOk,
       {"first", "second!"}},
      {"a refusal of a call (called name not present) and more", kByCall,
       Bytes{0x83, 0x00, 0x00, 0x01, 0x82} + message("x"), ncb::kNoAnswer, {}},
      {"a refusal of a call (not listening) and more", kByCall, Bytes{0x83, 0x00, 0x00, 0x01, 0x80} + message("x"),
       ncb::kSessionOpenRejected, {}},
      {"a retarget and more", kByCall, Bytes{0x84, 0x00, 0x00, 0x06, 127, 0, 0, 1, 0x00, 0x8B} + message("x"),
       ncb::kSessionOpenRejected, {}},
      {"a message instead of an answer", kByCall, message("x") + positive, ncb::kSessionOpenRejected, {}},
      {"an answer that does not read (a positive one with a body)", kByCall,
       Bytes{0x82, 0x00, 0x00, 0x01, 0x00} + positive, ncb::kSessionOpenRejected, {}},
      {"half an answer and the connection closed", kByCallThenClosed, Bytes{0x82, 0x00}, ncb::kNoAnswer, {}},
      {"a request and the caller's messages", kByListen, request + message("first") + keep_alive + message("second!"),
       ncb::kOk, {"first", "second!"}},
      {"messages and keep-alives in one write", kByCallThenSent,
       message("one") + message("") + keep_alive + message("three"), ncb::kOk, {"one", "", "three"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
      SCOPED_TRACE("cut after " + std::to_string(cut));
      int fd = -1;
      uint32_t opener;
      if (c.opens == kByListen) {
        opener = submit(1, ncb::kListen, "HOST0", "HOST1");
        fd = tcp_call(own(), session_port(), peer);
        write_cut(fd, c.bytes, cut);
        ASSERT_EQ(read_bytes(fd, 4), positive);
      } else {
        opener = submit(1, ncb::kCall, "HOST0", "HOST1");
        fd = accept_call(listener);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(read_bytes(fd, 72), (Bytes{0x81, 0x00, 0x00, 0x44} + kHost1 + kHost0));
        if (c.opens == kByCallThenSent) {
          write_cut(fd, positive, 0);
          ASSERT_EQ(wait(opener), ncb::kOk);
        }
        write_cut(fd, c.bytes, cut);
        if (c.opens == kByCallThenClosed) {
          close(fd);
          fd = -1;
        }
      }
      ASSERT_EQ(wait(opener), c.result);
      if (c.result == ncb::kOk) {
        const uint8_t lsn = peek8(opener + ncb::kLsn);
        for (const std::string& m : c.messages) {
          uint32_t r = submit(2, ncb::kReceive, "", "", lsn, 2048, 20);
          ASSERT_EQ(wait(r), ncb::kOk);
          ASSERT_EQ(std::string(reinterpret_cast<char*>(linear(kBuffer + 2 * 0x800)), peek16(r + ncb::kLength)), m);
        }
        // And nothing more.
        EXPECT_EQ(wait(submit(2, ncb::kReceive, "", "", lsn, 2048, 2)), ncb::kCommandTimedOut);
        ASSERT_EQ(wait(submit(3, ncb::kHangUp, "", "", lsn)), ncb::kOk);
      }
      if (fd >= 0) close(fd);
    }
  }
  close(listener);
}

// A listen takes a call only from the address the name server gives for the
// calling name: a host claiming a name nobody holds, or one held at another
// address, is refused (4.3.4, 81h: not listening for that caller), and the
// listen goes on waiting; the name's holder is then taken. A listen for any
// caller asks the same.
TEST_F(NbtWire, ACallerIsTakenOnlyFromTheAddressHoldingItsCallingName) {
  start();
  ASSERT_EQ(wait(submit(0, ncb::kAddName, "HOST0")), ncb::kOk);
  const uint32_t player = 0x7F0000FA, impostor = 0x7F0000FB;
  const Bytes& request = kHost1CallsHost0;
  const Bytes refused{0x83, 0x00, 0x00, 0x01, 0x81}, positive{0x82, 0x00, 0x00, 0x00};
  auto call_from = [&](uint32_t from) {
    int fd = tcp_call(own(), session_port(), from);
    send(fd, request.data(), request.size(), 0);
    Bytes answer = read_bytes(fd, 4);
    if (!answer.empty() && answer[0] == 0x83) answer = answer + read_bytes(fd, 1);
    close(fd);
    return answer;
  };
  for (const char* awaited : {"HOST1", "*"}) {
    SCOPED_TRACE(std::string("a listen for ") + awaited);
    uint32_t listen = submit(1, ncb::kListen, "HOST0", awaited);
    EXPECT_EQ(call_from(impostor), refused) << "HOST1 held by nobody";
    if (std::string(awaited) == "HOST1") register_at(player, kHost1, 0x4848, name_port());
    EXPECT_EQ(call_from(impostor), refused) << "HOST1 held at another address";
    EXPECT_EQ(peek8(listen + ncb::kCmdCplt), ncb::kPending);
    EXPECT_EQ(call_from(player), positive);
    ASSERT_EQ(wait(listen), ncb::kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(linear(listen + ncb::kCallName)), 5), "HOST1");
    ASSERT_EQ(wait(submit(3, ncb::kHangUp, "", "", peek8(listen + ncb::kLsn))), ncb::kOk);
  }
  // A name server that never says who holds HOST1: refused once the
  // query's tries are up, and the listen goes on.
  TearDown();
  SetUp();
  FakeNameServer quiet(name_port(), [](const Bytes& r) -> std::vector<Bytes> {
    if (!is_query(r))  // 4.2.5 POSITIVE NAME REGISTRATION RESPONSE
      return {be16(id_of(r)) + be16(0xAD80) + be16(0) + be16(1) + be16(0) + be16(0) + question(r) +
              Bytes(r.end() - 16, r.end())};
    if (question(r) == kHost1) return {};
    return {negative_query(r)};
  });
  start();
  netbios_adapter()->set_name_retry_ms(20);
  ASSERT_EQ(wait(submit(0, ncb::kAddName, "HOST0")), ncb::kOk);
  uint32_t listen = submit(1, ncb::kListen, "HOST0", "HOST1");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(call_from(player), refused);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  size_t asked = 0;
  for (const Bytes& r : quiet.requests()) asked += is_query(r) && question(r) == kHost1;
  EXPECT_EQ(asked, 3u) << "one query, sent three times";
  EXPECT_EQ(peek8(listen + ncb::kCmdCplt), ncb::kPending);
}

// The server says another address holds HOST0 now: a NAME CONFLICT DEMAND
// (4.2.8: a registration response, CFT_ERR), or ACT_ERR in answer to the
// name's refresh, and the server, asked who holds HOST0, names the other
// address. The PC stops claiming it (RFC 1001's conflict state): the
// listen waiting on it and every later listen or call on it end with 19h,
// the server's query for it is answered NAM_ERR, a call to it is refused
// (82h: the called name is not here); a delete takes it out with no
// release, and HOST2 beside it is not touched.
TEST_F(NbtWire, ANameTheServerGaveToAnotherAddressIsNoLongerClaimed) {
  for (bool by_refresh : {false, true}) {
    SCOPED_TRACE(by_refresh ? "a refresh refused" : "a conflict demand");
    SetUp();
    FakeNameServer server(name_port(), [](const Bytes& r) -> std::vector<Bytes> {
      if (r[2] & 0x80) return {};  // the PC's answers to the server's queries
      if (is_query(r) && question(r) == kHost0) return {positive_query(r, kElsewhere)};
      if (is_query(r)) return {negative_query(r)};
      const uint8_t opcode = r[2] >> 3 & 15;
      const Bytes record(r.end() - 16, r.end());
      if (opcode == 8 || opcode == 9)  // a refresh: 4.2.6 NEGATIVE NAME REGISTRATION RESPONSE, ACT_ERR
        return {be16(id_of(r)) + be16(0xAD86) + be16(0) + be16(1) + be16(0) + be16(0) + question(r) + record};
      return {be16(id_of(r)) + be16(0xAD80) + be16(0) + be16(1) + be16(0) + be16(0) + question(r) + record};
    });
    start();
    netbios_adapter()->set_refresh_ms(by_refresh ? 200 : 3600000);
    ASSERT_EQ(wait(submit(0, ncb::kAddName, "HOST0")), ncb::kOk);
    if (by_refresh) netbios_adapter()->set_refresh_ms(3600000);  // HOST2's refresh is not refused
    ASSERT_EQ(wait(submit(1, ncb::kAddName, "HOST2")), ncb::kOk);
    uint32_t listen = submit(2, ncb::kListen, "HOST0", "HOST1");
    for (int i = 0; i < 20; ++i) idle();
    ASSERT_EQ(peek8(listen + ncb::kCmdCplt), ncb::kPending);
    if (!by_refresh)
      server.send_to_last_sender(be16(0x0777) + be16(0xAD87) + be16(0) + be16(1) + be16(0) + be16(0) + kHost0 + kNbIn +
                                 be32(0) + be16(6) + kPNode + be32(own()));
    EXPECT_EQ(wait(listen), ncb::kNameConflict);
    EXPECT_EQ(wait(submit(3, ncb::kListen, "HOST0", "HOST1")), ncb::kNameConflict);
    EXPECT_EQ(wait(submit(4, ncb::kCall, "HOST0", "HOST1")), ncb::kNameConflict);
    // The server asks (4.2.12) about HOST0, then about HOST2.
    EXPECT_EQ(server.ask_pc(kHost0, 0x0901), 3) << "NAM_ERR";
    EXPECT_EQ(server.ask_pc(kHost2, 0x0902), 0) << "still HOST2's";
    const uint32_t caller = 0x7F0000FC;
    int fd = tcp_call(own(), session_port(), caller);
    const Bytes& request = kHost1CallsHost0;
    send(fd, request.data(), request.size(), 0);
    EXPECT_EQ(read_bytes(fd, 5), (Bytes{0x83, 0x00, 0x00, 0x01, 0x82}));
    close(fd);
    const size_t before = server.requests().size();
    EXPECT_EQ(wait(submit(5, ncb::kDeleteName, "HOST0")), ncb::kOk);
    for (int i = 0; i < 50; ++i) idle();
    for (size_t k = before; k < server.requests().size(); ++k)
      EXPECT_NE(server.requests()[k][2] >> 3 & 15, 6) << "a release of a name held elsewhere";
    EXPECT_EQ(wait(submit(6, ncb::kAddName, "HOST0")), ncb::kOk) << "added again, as a new name";
    TearDown();
  }
}

// What a host on the LAN can send the PC's name-service socket, forging the
// name server's address as it likes: from another address, from the
// server's address but another port, and from the server's own address and
// port (the test is the server), each packet with the id of the request it
// would answer, another id and 0. Only the server's answer to a request that
// waits under that id moves anything; a conflict demand or ACT_ERR to a
// refresh moves only a question to the server (who holds the name?), and the
// name is given up only when that answer, and the answer to a second
// question with an id of its own, name another address. Meanwhile
// HOST0's listen stays pending and the server's query for HOST0 is answered
// with its record.
TEST_F(NbtWire, OnlyTheServersAnswerToAPendingRequestMovesAnythingAndAConflictIsConfirmedFirst) {
  const uint32_t caller = 0x7F0000FA, forger = 0x7F0000E1;
  enum Packet { kDemand, kRefreshRefused, kRegistered, kRegistrationRefused, kCallerHeld, kHeldElsewhere };
  const char* const packet_names[] = {"a conflict demand",        "ACT_ERR to the refresh",
                                      "a positive registration answer", "a negative registration answer",
                                      "the caller check's answer", "the confirmation's answer: held elsewhere"};
  enum Source { kOtherAddress, kServerAddressOtherPort, kServer };
  const char* const source_names[] = {"from another address", "from the server's address, another port",
                                      "from the server"};
  enum Id { kPending, kOther, kZero };
  const char* const id_names[] = {"the pending id", "another id", "id 0"};
  const Bytes kHost3 = label("EIEPFDFEDD" + blanks(10) + "AA");
  std::vector<Bytes> sent;  // every request of every PC, for its id
  for (Packet packet : {kDemand, kRefreshRefused, kRegistered, kRegistrationRefused, kCallerHeld, kHeldElsewhere})
    for (Source source : {kOtherAddress, kServerAddressOtherPort, kServer})
      for (Id which : {kPending, kOther, kZero}) {
        SCOPED_TRACE(std::string(packet_names[packet]) + ", " + source_names[source] + ", " + id_names[which]);
        SetUp();
        std::atomic<uint32_t> pc_address{0};
        // Registrations of HOST0 are granted; HOST3's, the refresh and the
        // query about the caller wait. Asked who holds HOST0, the server
        // names this PC, or keeps the answer back while the answer to that
        // question is what is forged.
        FakeNameServer server(name_port(), [&](const Bytes& r) -> std::vector<Bytes> {
          const uint8_t opcode = r[2] >> 3 & 15;
          if (r[2] & 0x80 || (opcode != 0 && question(r) != kHost0) || opcode == 8 || opcode == 9) return {};
          if (opcode != 0) return {be16(id_of(r)) + be16(0xAD80) + be16(0) + be16(1) + be16(0) + be16(0) + question(r) +
                                   Bytes(r.end() - 16, r.end())};
          if (question(r) == kHost1 || (question(r) == kHost0 && packet == kHeldElsewhere)) return {};
          if (question(r) == kHost0) return {positive_query(r, pc_address)};
          return {negative_query(r)};
        });
        start();
        pc_address = own();
        netbios_adapter()->set_name_retry_ms(2000);  // what waits, waits through the case
        netbios_adapter()->set_refresh_ms(packet == kRefreshRefused ? 30 : 3600000);
        ASSERT_EQ(wait(submit(0, ncb::kAddName, "HOST0")), ncb::kOk);
        netbios_adapter()->set_refresh_ms(3600000);
        const uint32_t listen = submit(1, ncb::kListen, "HOST0", "HOST1");
        auto asked_about = [](const Bytes& name) {
          return [name](const Bytes& r) { return !(r[2] & 0x80) && is_query(r) && question(r) == name; };
        };
        // The request the forged packet would answer.
        Bytes pending;
        uint32_t add = 0;
        int call = -1;
        switch (packet) {
          case kDemand: pending = server.requests().back(); break;  // a demand answers nothing
          case kRefreshRefused:
            pending = server.await([](const Bytes& r) { return (r[2] >> 3 & 15) == 8; });
            break;
          case kRegistered:
          case kRegistrationRefused:
            add = submit(2, ncb::kAddName, "HOST3");
            pending = server.await([&](const Bytes& r) { return question(r) == kHost3; });
            break;
          case kCallerHeld:
            call = tcp_call(own(), session_port(), caller);
            send(call, kHost1CallsHost0.data(), kHost1CallsHost0.size(), 0);
            pending = server.await(asked_about(kHost1));
            break;
          case kHeldElsewhere:
            server.send_to_last_sender(be16(0x0707) + be16(0xAD87) + be16(0) + be16(1) + be16(0) + be16(0) + kHost0 +
                                       kNbIn + be32(0) + be16(6) + kPNode + be32(own()));
            pending = server.await(asked_about(kHost0));
            break;
        }
        ASSERT_FALSE(pending.empty());
        const size_t confirmations = server.requests().size();
        uint16_t id = which == kPending ? id_of(pending) : which == kZero ? 0 : uint16_t(id_of(pending) ^ 0x5A5A);
        const Bytes header = be16(id) + be16(0) + be16(0) + be16(1) + be16(0) + be16(0);
        const Bytes pc_record = kNbIn + be32(300) + be16(6) + kPNode + be32(own());
        Bytes forged;
        switch (packet) {
          case kDemand: forged = header + kHost0 + kNbIn + be32(0) + be16(6) + kPNode + be32(own()); break;
          case kRefreshRefused: forged = header + kHost0 + pc_record; break;
          case kRegistered:
          case kRegistrationRefused: forged = header + kHost3 + pc_record; break;
          case kCallerHeld: forged = header + kHost1 + kNbIn + be32(300) + be16(6) + kPNode + be32(caller); break;
          case kHeldElsewhere: forged = header + kHost0 + kNbIn + be32(300) + be16(6) + kPNode + be32(kElsewhere); break;
        }
        const uint16_t flags[] = {0xAD87, 0xAD86, 0xAD80, 0xAD86, 0x8580, 0x8580};
        forged[2] = uint8_t(flags[packet] >> 8);
        forged[3] = uint8_t(flags[packet]);
        if (source == kServer) {
          server.send_to_last_sender(forged);
        } else {
          int u = socket(AF_INET, SOCK_DGRAM, 0);
          sockaddr_in me{};
          me.sin_family = AF_INET;
          me.sin_addr.s_addr = htonl(source == kOtherAddress ? forger : 0x7F000001);
          ASSERT_EQ(bind(u, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
          const sockaddr_in to = server.last_sender();
          sendto(u, forged.data(), forged.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
          close(u);
        }
        for (int i = 0; i < 20; ++i) idle();  // read by now: it was there before the PC ran
        const bool moves = source == kServer && (which == kPending || packet == kDemand);
        switch (packet) {
          case kDemand:
          case kRefreshRefused: {
            // The server is asked who holds HOST0 (before it asks the PC,
            // whose answer the PC sends after), and names this PC.
            EXPECT_EQ(server.ask_pc(kHost0, 0x0901), 0) << "HOST0 still held";
            size_t asked = 0;
            std::vector<Bytes> got = server.requests();
            for (size_t k = confirmations; k < got.size(); ++k) asked += asked_about(kHost0)(got[k]);
            EXPECT_EQ(asked, moves ? 1u : 0u) << "the server asked who holds HOST0";
            break;
          }
          case kRegistered:
          case kRegistrationRefused:
            EXPECT_EQ(moves ? wait(add, 2) : peek8(add + ncb::kCmdCplt),
                      moves ? (packet == kRegistered ? ncb::kOk : ncb::kNameInUse) : ncb::kPending);
            break;
          case kCallerHeld:
            if (moves) {
              EXPECT_EQ(read_bytes(call, 4), (Bytes{0x82, 0x00, 0x00, 0x00}));
              EXPECT_EQ(wait(listen, 2), ncb::kOk);
            } else {
              uint8_t b;
              EXPECT_EQ(recv(call, &b, 1, MSG_DONTWAIT), -1) << "the caller was answered";
            }
            close(call);
            break;
          case kHeldElsewhere:
            if (moves) {
              // Asked again, with an id of its own, the server says so again.
              const Bytes again = server.await(
                  [&](const Bytes& r) { return asked_about(kHost0)(r) && id_of(r) != id_of(pending); });
              ASSERT_FALSE(again.empty()) << "a second question";
              EXPECT_EQ(peek8(listen + ncb::kCmdCplt), ncb::kPending) << "one answer gives no name up";
              server.send_to_last_sender(positive_query(again, kElsewhere));
              EXPECT_EQ(wait(listen, 2), ncb::kNameConflict);
              EXPECT_EQ(server.ask_pc(kHost0, 0x0902), 3) << "NAM_ERR: HOST0 is another's";
            }
            break;
        }
        if (!moves || packet == kDemand || packet == kRefreshRefused) {
          EXPECT_EQ(peek8(listen + ncb::kCmdCplt), ncb::kPending);
          EXPECT_EQ(server.ask_pc(kHost0, 0x0903), 0) << "HOST0 still held";
        }
        for (const Bytes& r : server.requests())
          if (!(r[2] & 0x80)) sent.push_back(r);
        TearDown();
      }
  // The ids on the wire: none 0, and they do not count up (a request's tries
  // share its id).
  size_t following = 0;
  for (size_t k = 0; k < sent.size(); ++k) {
    EXPECT_NE(id_of(sent[k]), 0);
    following += k > 0 && id_of(sent[k]) == uint16_t(id_of(sent[k - 1]) + 1);
  }
  EXPECT_LT(following, 3u) << "of " << sent.size() << " requests";
}

// Asked who holds HOST0 after a conflict demand, the server answers nothing,
// or says nobody holds it: the name stays held.
TEST_F(NbtWire, AConflictTheServerDoesNotConfirmIsIgnored) {
  for (bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "the server knows no holder" : "the server does not answer");
    SetUp();
    FakeNameServer server(name_port(), [&](const Bytes& r) -> std::vector<Bytes> {
      if (r[2] & 0x80) return {};
      if (is_query(r) && question(r) == kHost0 && !answers) return {};
      if (is_query(r)) return {negative_query(r)};
      return {be16(id_of(r)) + be16(0xAD80) + be16(0) + be16(1) + be16(0) + be16(0) + question(r) +
              Bytes(r.end() - 16, r.end())};
    });
    start();
    netbios_adapter()->set_name_retry_ms(20);
    ASSERT_EQ(wait(submit(0, ncb::kAddName, "HOST0")), ncb::kOk);
    const uint32_t listen = submit(1, ncb::kListen, "HOST0", "HOST1");
    server.send_to_last_sender(be16(0x0707) + be16(0xAD87) + be16(0) + be16(1) + be16(0) + be16(0) + kHost0 + kNbIn +
                               be32(0) + be16(6) + kPNode + be32(own()));
    // Every try of the question, and the time after the last.
    size_t asked = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         std::chrono::steady_clock::now() < end && asked < (answers ? 1u : 3u);) {
      idle();
      asked = 0;
      for (const Bytes& r : server.requests()) asked += !(r[2] & 0x80) && is_query(r) && question(r) == kHost0;
    }
    EXPECT_EQ(asked, answers ? 1u : 3u);
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
         std::chrono::steady_clock::now() < end;)
      idle();
    EXPECT_EQ(peek8(listen + ncb::kCmdCplt), ncb::kPending);
    EXPECT_EQ(server.ask_pc(kHost0, 0x0901), 0) << "HOST0 still held";
    EXPECT_EQ(wait(submit(2, ncb::kCall, "HOST0", "HOST1")), ncb::kNoAnswer) << "a call on it is made, not refused";
    TearDown();
  }
}

// A UDP socket at an address of the test's own, on any port: a stranger, a
// name server elsewhere, or Samba's nmblookup.
int udp_at(uint32_t address, uint16_t port = 0) {
  int u = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in me{};
  me.sin_family = AF_INET;
  me.sin_port = htons(port);
  me.sin_addr.s_addr = htonl(address);
  EXPECT_EQ(bind(u, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
  return u;
}
void send_to(int u, uint32_t address, uint16_t port, const Bytes& packet) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address);
  sendto(u, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}
// The next datagram at `u`, while the PC runs (empty: none within two seconds).
Bytes receive_while_running(int u) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2); std::chrono::steady_clock::now() < end;) {
    idle();
    uint8_t buf[1024];
    const ssize_t n = recv(u, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) return Bytes(buf, buf + n);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return {};
}
// Runs the PC for `ms` of host time.
void run_for(int ms) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); std::chrono::steady_clock::now() < end;) {
    idle();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}
// A server that grants every registration and knows no name.
std::vector<Bytes> grant_all(const Bytes& r) {
  if (r[2] & 0x80) return {};
  if (is_query(r)) return {negative_query(r)};
  return {be16(id_of(r)) + be16(0xAD80) + be16(0) + be16(1) + be16(0) + be16(0) + question(r) +
          Bytes(r.end() - 16, r.end())};
}
const Bytes kAnyName = label("CK" + std::string(30, 'A'));  // "*" and fifteen zeros

// The PC is a node at its own address on the name port: its requests go
// from there, and whoever asks there is answered. A NAME QUERY REQUEST
// without recursion (4.2.12, how a name server asks a holder) gets 4.2.13
// POSITIVE NAME QUERY RESPONSE for a name of its table and 4.2.14 NEGATIVE
// NAME QUERY RESPONSE (NAM_ERR, a NULL record) for another; a NODE STATUS
// REQUEST (4.2.17) gets 4.2.18 NODE STATUS RESPONSE listing its names (each
// unique, of a P-node, active) and the statistics, zero.
TEST_F(NbtWire, ThePCIsANodeOnTheNamePortAndAnswersWhoeverAsks) {
  FakeNameServer server(name_port(), grant_all);
  start();
  ASSERT_EQ(wait(submit(0, ncb::kAddName, "HOST0")), ncb::kOk);
  const sockaddr_in pc = server.last_sender();
  EXPECT_EQ(ntohl(pc.sin_addr.s_addr), own());
  EXPECT_EQ(ntohs(pc.sin_port), name_port()) << "its requests go from the name port";
  const int asker = udp_at(0x7F0000E6);
  const Bytes header = be16(1) + be16(0) + be16(0) + be16(0);  // one question
  send_to(asker, own(), name_port(), be16(0x3131) + be16(0x0000) + header + kHost0 + kNbIn);
  EXPECT_EQ(receive_while_running(asker), be16(0x3131) + be16(0x8400) + be16(0) + be16(1) + be16(0) + be16(0) +
                                              kHost0 + kNbIn + be32(300) + be16(6) + kPNode + be32(own()));
  send_to(asker, own(), name_port(), be16(0x3232) + be16(0x0000) + header + kHost1 + kNbIn);
  EXPECT_EQ(receive_while_running(asker), be16(0x3232) + be16(0x8403) + be16(0) + be16(1) + be16(0) + be16(0) +
                                              kHost1 + kNullIn + be32(0) + be16(0));
  const Bytes kNbstatIn = be16(0x0021) + be16(0x0001);
  send_to(asker, own(), name_port(), be16(0x3333) + be16(0x0000) + header + kAnyName + kNbstatIn);
  Bytes host0{'H', 'O', 'S', 'T', '0'};
  host0.resize(15, ' ');
  host0.push_back(0);
  EXPECT_EQ(receive_while_running(asker), be16(0x3333) + be16(0x8400) + be16(0) + be16(1) + be16(0) + be16(0) +
                                              kAnyName + kNbstatIn + be32(0) + be16(1 + 18 + 46) + Bytes{1} + host0 +
                                              be16(0x2400) + Bytes(46, 0));
  close(asker);
}

// The server answers every try of a registration with a WACK (it asks the
// name's holder) for an hour, in the form nmbd writes (a NULL record) for
// HOST0 and in the figure's (NB) for HOST1. The PC does not send HOST0's
// registration again while the first WACK's time runs, as long as a server
// on this machine may ask (10 s); then its other tries go, their WACKs
// heeded no more, and the add ends (40h): one WACK's time beyond its tries.
// HOST1's add is given up while it waits (a delete name: 17h); the server's
// grant of that registration, when it comes later, is given back with a
// release at once.
TEST_F(NbtWire, AWackHoldsARegistrationOnceAndALateGrantIsReleased) {
  FakeNameServer server(name_port(), [](const Bytes& r) -> std::vector<Bytes> {
    if (r[2] & 0x80 || is_query(r)) return is_query(r) ? std::vector<Bytes>{negative_query(r)} : std::vector<Bytes>{};
    if ((r[2] >> 3 & 15) != 5) return {};
    const Bytes record = question(r) == kHost0 ? be16(0x000A) + be16(0x0001) : kNbIn;
    return {be16(id_of(r)) + be16(0xBC00) + be16(0) + be16(1) + be16(0) + be16(0) + question(r) + record +
            be32(3600) + be16(2) + be16(0x2900)};
  });
  start();
  netbios_adapter()->set_name_retry_ms(50);
  auto count = [&](uint8_t opcode, const Bytes& name) {
    size_t n = 0;
    for (const Bytes& r : server.requests()) n += !(r[2] & 0x80) && (r[2] >> 3 & 15) == opcode && question(r) == name;
    return n;
  };
  const uint32_t add = submit(0, ncb::kAddName, "HOST0");
  ASSERT_FALSE(server.await([](const Bytes& r) { return (r[2] >> 3 & 15) == 5; }).empty());
  run_for(9500);
  EXPECT_EQ(count(5, kHost0), 1u) << "sent again while the WACK's time ran";
  EXPECT_EQ(peek8(add + ncb::kCmdCplt), ncb::kPending);
  // The other tries: 50, 100 and (the server on this machine not answering
  // as it should, a last one) 200 ms, whatever their WACKs ask.
  EXPECT_EQ(wait(add, 5), ncb::kSystemError);
  EXPECT_EQ(count(5, kHost0), 4u);

  const uint32_t add1 = submit(1, ncb::kAddName, "HOST1");
  const Bytes first = server.await([](const Bytes& r) { return (r[2] >> 3 & 15) == 5 && question(r) == kHost1; });
  ASSERT_FALSE(first.empty());
  run_for(500);
  EXPECT_EQ(count(5, kHost1), 1u) << "sent again while the WACK's time ran";
  ASSERT_EQ(wait(submit(2, ncb::kDeleteName, "HOST1")), ncb::kOk);
  EXPECT_EQ(wait(add1), ncb::kNameDeleted);
  run_for(50);
  const size_t releases = count(6, kHost1);
  server.send_to_last_sender(be16(id_of(first)) + be16(0xAD80) + be16(0) + be16(1) + be16(0) + be16(0) + kHost1 +
                             kNbIn + be32(300) + be16(6) + kPNode + be32(own()));
  run_for(300);
  EXPECT_EQ(count(6, kHost1), releases + 1) << "the late grant given back";
  // A grant of a request never made is no reason for a release.
  server.send_to_last_sender(be16(uint16_t(id_of(first) ^ 0x4444)) + be16(0xAD80) + be16(0) + be16(1) + be16(0) +
                             be16(0) + kHost1 + kNbIn + be32(300) + be16(6) + kPNode + be32(own()));
  run_for(300);
  EXPECT_EQ(count(6, kHost1), releases + 1);
}

// The server's answers to the question about a conflict (who holds HOST0?)
// are forged ahead, for the ids the PC will draw: they wait in the PC's
// socket behind a conflict demand, so they are read after the question
// went. They came before it and count for nothing; the server's own answer
// (this PC) does. Then demands in a row open no more than one confirmation
// each period (here one second), the ones between taken up once it is over.
// The period runs on the host's clock, which a loaded host lets pass during
// the demands: each confirmation (a question of an id of its own; a try
// again keeps its id) is held to a period after the one before, by the
// kernel's stamps of their arrivals, and one comes after the last demand.
TEST_F(NbtWire, AConfirmationTakesNoAnswerQueuedBeforeItsQuestionAndDemandsOpenFew) {
  FakeNameServer server(name_port(), [&](const Bytes& r) -> std::vector<Bytes> {
    if (!(r[2] & 0x80) && is_query(r) && question(r) == kHost0) return {positive_query(r, own())};
    return grant_all(r);
  });
  start();
  uint16_t next = 0x1000;
  netbios_adapter()->set_id_source([&] { return ++next; });
  constexpr int64_t kPeriodMs = 1000;
  netbios_adapter()->set_confirm_every_ms(kPeriodMs);
  ASSERT_EQ(wait(submit(0, ncb::kAddName, "HOST0")), ncb::kOk);
  const uint32_t listen = submit(1, ncb::kListen, "HOST0", "HOST1");
  // The confirmations: each one's id and when its first question arrived.
  auto confirmations = [&] {
    const std::vector<Bytes> got = server.requests();
    const std::vector<int64_t> at = server.arrivals();
    std::vector<std::pair<uint16_t, int64_t>> c;
    for (size_t i = 0; i < got.size(); ++i) {
      const Bytes& r = got[i];
      if ((r[2] & 0x80) || !is_query(r) || question(r) != kHost0) continue;
      if (std::none_of(c.begin(), c.end(), [&](const auto& k) { return k.first == id_of(r); }))
        c.emplace_back(id_of(r), at[i]);
    }
    return c;
  };
  const Bytes demand = be16(0x0707) + be16(0xAD87) + be16(0) + be16(1) + be16(0) + be16(0) + kHost0 + kNbIn +
                       be32(0) + be16(6) + kPNode + be32(own());
  server.send_to_last_sender(demand);
  for (uint16_t id = uint16_t(next + 1); id <= next + 4; ++id)
    server.send_to_last_sender(be16(id) + be16(0x8580) + be16(0) + be16(1) + be16(0) + be16(0) + kHost0 + kNbIn +
                               be32(300) + be16(6) + kPNode + be32(kElsewhere));
  run_for(300);
  ASSERT_EQ(confirmations().size(), 1u);
  EXPECT_EQ(peek8(listen + ncb::kCmdCplt), ncb::kPending) << "HOST0 given up on answers queued before the question";
  EXPECT_EQ(server.ask_pc(kHost0, 0x0901), 0) << "HOST0 still held";
  // Twenty demands, 25 ms apart: within half a second of the first
  // confirmation on a quiet host, one more confirmation, once the second
  // is up.
  int64_t last_demand_ns = 0;
  for (int k = 0; k < 20; ++k) {
    last_demand_ns = nbt::wall_ns();
    server.send_to_last_sender(demand);
    run_for(25);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (confirmations().back().second < last_demand_ns && std::chrono::steady_clock::now() < end) run_for(10);
  const auto c = confirmations();
  ASSERT_GE(c.size(), 2u);
  EXPECT_GT(c.back().second, last_demand_ns) << "the demands within a period were never taken up";
  // A quarter of the period left for a host that takes the processor from
  // the adapter between the look at its clock and the question's send.
  for (size_t i = 1; i < c.size(); ++i)
    EXPECT_GE(c[i].second - c[i - 1].second, kPeriodMs * 3 / 4 * 1000000)
        << "a demand opened confirmation " << i + 1 << " within the period";
  EXPECT_EQ(peek8(listen + ncb::kCmdCplt), ncb::kPending);
}

// A question sent from the victim's socket every 100 us until stopped; then
// the answers the victim got: eight at once and one each 250 ms at most.
class QuestionFlood {
 public:
  QuestionFlood(int victim, uint32_t to, uint16_t port, const Bytes& question) : victim_(victim) {
    thread_ = std::thread([this, to, port, question] {
      while (!stop_) {
        send_to(victim_, to, port, question);
        ++sent_;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
  }
  ~QuestionFlood() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void expect_a_few_answers_a_second() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
    size_t answers = 0;
    uint8_t buf[1024];
    while (recv(victim_, buf, sizeof buf, MSG_DONTWAIT) > 0) ++answers;
    EXPECT_GT(sent_.load(), 1000u) << "the flood";
    EXPECT_GE(answers, 8u);
    EXPECT_LE(answers, 8 + size_t(seconds * 4) + 1) << sent_.load() << " asked in " << seconds << " s";
  }

 private:
  int victim_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
  const std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  std::thread thread_;
};

// The server answers questions (name queries, node status requests) from
// one source eight at once and then one each 250 ms: a flood of queries
// with a victim's address for a second and a half gets the victim no more,
// while another source's query is answered and the victim's address still
// registers a name.
TEST_F(NbtWire, TheServerAnswersQuestionsFromOneSourceAFewASecond) {
  nbt::NameServer server;
  std::string error;
  ASSERT_TRUE(server.start(0x7F000001, name_port(), error)) << error;
  const uint32_t victim_address = 0x7F0000E3;
  const int victim = udp_at(victim_address), other = udp_at(0x7F0000E2);
  const Bytes query = be16(0x3636) + be16(0x0100) + be16(1) + be16(0) + be16(0) + be16(0) + kVorlan00 + kNbIn;
  QuestionFlood flood(victim, 0x7F000001, name_port(), query);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  send_to(other, 0x7F000001, name_port(), query);
  EXPECT_EQ(id_of(receive_while_running(other)), 0x3636) << "another source is answered";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  flood.stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  flood.expect_a_few_answers_a_second();
  register_at(victim_address, kVorlan00, 0x3737, name_port());
  send_to(other, 0x7F000001, name_port(), query);
  const Bytes found = receive_while_running(other);
  ASSERT_EQ(found.size(), 62u);
  EXPECT_EQ(Bytes(found.end() - 4, found.end()), be32(victim_address)) << "the victim's address registered";
  close(victim);
  close(other);
}

// A host floods the PC's name port with node status requests with one
// source address (a victim's): for two seconds the victim gets eight answers
// and then one each 250 ms, no more; a name query from elsewhere meanwhile
// is answered, and so is every one of twenty questions in a row from the
// name server (a holder answers every challenge).
TEST_F(NbtWire, QuestionsFromOneSourceGetAFewAnswersASecondButTheServersAllOfThem) {
  FakeNameServer server(name_port(), grant_all);
  start();
  ASSERT_EQ(wait(submit(0, ncb::kAddName, "HOST0")), ncb::kOk);
  const int victim = udp_at(0x7F0000E5), other = udp_at(0x7F0000E4);
  const Bytes kNbstatIn = be16(0x0021) + be16(0x0001);
  const Bytes status = be16(0x3434) + be16(0x0000) + be16(1) + be16(0) + be16(0) + be16(0) + kAnyName + kNbstatIn;
  const uint32_t pc = own();
  QuestionFlood flood(victim, pc, name_port(), status);
  run_for(1000);
  send_to(other, pc, name_port(), be16(0x3535) + be16(0x0000) + be16(1) + be16(0) + be16(0) + be16(0) + kHost0 + kNbIn);
  EXPECT_EQ(id_of(receive_while_running(other)), 0x3535) << "another source is answered";
  int server_answers = 0;
  for (uint16_t id = 0x0A01; id <= 0x0A14; ++id) server_answers += server.ask_pc(kHost0, id) == 0;
  EXPECT_EQ(server_answers, 20);
  run_for(1000);
  flood.stop();
  run_for(100);
  flood.expect_a_few_answers_a_second();
  close(victim);
  close(other);
}

// A PC waits in the lobby (a listen for a peer not seen yet holds its
// clock to host time) while a host floods its name port with datagrams
// that answer nothing: its clock does not run ahead of host time.
TEST_F(NbtWire, AFloodDoesNotHurryTheClockOfAWaitingPC) {
  FakeNameServer server(name_port(), grant_all);
  start();
  ASSERT_EQ(wait(submit(0, ncb::kAddName, "HOST0")), ncb::kOk);
  const uint32_t listen = submit(1, ncb::kListen, "HOST0", "HOST1");
  std::atomic<bool> stop{false};
  const uint32_t pc = own();
  std::thread flood([&] {
    const int u = udp_at(0x7F0000E7);
    const Bytes junk = be16(0x5555) + be16(0x8580) + be16(0) + be16(1) + be16(0) + be16(0) + kHost1 + kNbIn +
                       be32(300) + be16(6) + kPNode + be32(0x7F0000E7);
    while (!stop) send_to(u, pc, name_port(), junk);
    close(u);
  });
  const Ticks virtual_start = now();
  const auto host_start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - host_start < std::chrono::seconds(1)) idle();
  const double host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count();
  const double virtual_s = double(now() - virtual_start) / double(kPitHz);
  stop = true;
  flood.join();
  EXPECT_EQ(peek8(listen + ncb::kCmdCplt), ncb::kPending);
  EXPECT_LT(virtual_s, host_s * 1.2 + 0.05) << "virtual " << virtual_s << " s in " << host_s << " s of host time";
}

// A minute of what a forger on a LAN can do: conflict demands for the PC's
// name and, between them, answers naming another address for every id in
// turn, all from the server's own address and port, as fast as one thread
// sends them. The server's own answers name this PC. The name stays held
// and its listen pending; the demands opened a confirmation or two.
TEST_F(NbtWire, AMinuteOfForgedDemandsAndAnswersForEveryIdTakesNoName) {
  FakeNameServer server(name_port(), [&](const Bytes& r) -> std::vector<Bytes> {
    if (!(r[2] & 0x80) && is_query(r) && question(r) == kHost0) return {positive_query(r, own())};
    return grant_all(r);
  });
  start();
  ASSERT_EQ(wait(submit(0, ncb::kAddName, "HOST0")), ncb::kOk);
  const uint32_t listen = submit(1, ncb::kListen, "HOST0", "HOST1");
  const Bytes demand = be16(0x0707) + be16(0xAD87) + be16(0) + be16(1) + be16(0) + be16(0) + kHost0 + kNbIn +
                       be32(0) + be16(6) + kPNode + be32(own());
  Bytes forged = be16(0) + be16(0x8580) + be16(0) + be16(1) + be16(0) + be16(0) + kHost0 + kNbIn + be32(300) +
                 be16(6) + kPNode + be32(kElsewhere);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> sent{0};
  std::thread forger([&] {
    for (uint32_t id = 1; !stop; id = id % 0xFFFF + 1) {
      forged[0] = uint8_t(id >> 8);
      forged[1] = uint8_t(id);
      server.send_to_last_sender(id % 64 == 0 ? demand : forged);
      ++sent;
    }
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end && peek8(listen + ncb::kCmdCplt) == ncb::kPending) idle();
  stop = true;
  forger.join();
  EXPECT_GT(sent.load(), 65536u * 2) << "every id forged, twice at least";
  EXPECT_EQ(peek8(listen + ncb::kCmdCplt), ncb::kPending) << "HOST0 given up";
  // The flood's tail may still fill the PC's socket and drop a question, as
  // any datagram may be: the server asks again, as a name server does.
  for (int i = 0; i < 100; ++i) idle();
  uint8_t held = 0xFF;
  for (uint16_t id = 0x0901; id < 0x0904 && held == 0xFF; ++id) held = server.ask_pc(kHost0, id);
  EXPECT_EQ(held, 0) << "HOST0 still held";
  size_t questions = 0;
  for (const Bytes& r : server.requests()) questions += !(r[2] & 0x80) && is_query(r) && question(r) == kHost0;
  EXPECT_GE(questions, 1u);
  EXPECT_LE(questions, 6u) << "confirmations opened";
}

}  // namespace
}  // namespace pc
