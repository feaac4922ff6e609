// A small NetBIOS name server (the name service of NetBIOS over TCP/IP, for
// P-nodes): names are registered, refreshed, queried and released over UDP.
// A record holds one address and lives for its time-to-live unless refreshed.
// It runs on a thread of its own; every packet it takes is checked, and its
// table has a fixed bound. Who holds a name changes only through a round
// trip with its holder, never on a packet's word: the holder is asked (the
// standard's challenge, a name query with an unguessable id) at its address
// on the name port, where every node listens, whatever port a packet came
// from. A registration of a name another address holds takes the name when
// the holder does not answer for it, and so does a release from the holder's
// address; one that finds the table full asks the owners heard from longest
// ago in the same way and takes the place of a name whose owner does not
// answer.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/nbt_packets.h"

namespace pc::nbt {

// A packet the server sends, and where to (IPv4 and port, host order).
struct Datagram {
  NamePacket packet;
  uint32_t address = 0;
  uint16_t port = 0;
};

// The server's decisions, without sockets (tests and the fuzz target use it).
class NameTable {
 public:
  static constexpr size_t kMaxNames = 512;
  static constexpr size_t kMaxNamesPerAddress = 16;  // an adapter's whole name table
  static constexpr size_t kKeptForNewAddresses = 64;
  static constexpr uint32_t kMaxTtl = 3600;  // seconds a registration may ask for
  // A registration that finds no room asks this many owners at once; at most
  // this many such registrations wait at a time.
  static constexpr size_t kChallengedPerRegistration = 8;
  static constexpr size_t kMaxWaiting = 8;
  // One address may hold only a few of the waiting places (a PC adds its
  // names one by one): its sockets cannot keep every other PC from waiting.
  static constexpr size_t kMaxWaitingPerAddress = 2;
  // An owner is asked this often, the timer doubling from the first: a PC on
  // this machine answers within milliseconds, one elsewhere within a second.
  static constexpr int kChallengeTries = 3;
  static constexpr std::chrono::milliseconds kLoopbackChallengeTimer{250};
  static constexpr std::chrono::milliseconds kChallengeTimer{1000};
  // Contests and releases of one name start a challenge of its holder a few
  // times at once, then one per period: past that a contest is refused and
  // a release waits. So a host cannot make the server ask a holder (and
  // guess the id of the question) more than a few hundred times an hour.
  static constexpr int kChallengeBurst = 3;
  static constexpr std::chrono::seconds kChallengeEvery{10};
  using Clock = std::chrono::steady_clock;

  // `name_port`: where every node listens, and so where its owners are asked.
  explicit NameTable(uint16_t name_port = 137) : name_port_(name_port) {}

  // What the server sends for a packet from `sender`:`port`: the reply to a
  // request (none to a malformed one), and the queries of a challenge it
  // starts. `arrived`: when the packet came (before `now` when it waited in
  // the socket); an answer that came before its question counts for nothing.
  std::vector<Datagram> handle(const NamePacket& packet, uint32_t sender, uint16_t port, Clock::time_point now,
                               std::optional<Clock::time_point> arrived = std::nullopt);
  // The packet answers a challenge that waits for it (a server sharing its
  // port with a node hands it every other response).
  bool answers_challenge(const NamePacket& packet, uint32_t sender, uint16_t port) const;
  // What is due by `now`: the next try of a challenge, the answer to a
  // registration whose challenges have ended.
  std::vector<Datagram> tick(Clock::time_point now);
  // When tick() has something to do next, if ever.
  std::optional<Clock::time_point> next_timer() const;

  size_t size() const { return names_.size(); }
  size_t waiting() const { return waiting_.size(); }
  size_t releasing() const { return releases_.size(); }
  size_t held_by(uint32_t address) const;
  std::optional<uint32_t> lookup(const Name& n, Clock::time_point now);

 private:
  struct Record {
    uint32_t address = 0;
    Clock::time_point expires{};
    Clock::time_point heard{};  // registered, refreshed or answered for
    // The id of the query its owner is being asked (none: not asked), how
    // often it was sent and when the last try's time is up. Kept when the
    // registration that asked is given up, so the next one goes on from there.
    std::optional<uint16_t> challenge;
    int tries = 0;
    Clock::time_point next{};
    uint32_t serial = 0;          // of the challenge under way, whatever its id
    Clock::time_point asked{};    // when the question with that id first went
    bool denied = false;          // the owner said once it holds the name no more
    int credit = kChallengeBurst;  // challenges contests and releases may start now
    Clock::time_point credit_at{};  // when the next one comes back
  };
  struct Challenge {
    Name name;
    uint32_t serial;
  };
  // A registration waiting for its challenges: the owners heard from longest
  // ago when it found no room, or the holder of the name it asks for.
  struct Waiting {
    NamePacket request;
    uint32_t address;
    uint16_t port;
    std::vector<Challenge> challenges;
    bool contest;
    // A contest's holder: told when the name goes.
    uint32_t holder = 0;
  };
  // A release from the holder's address, waiting for the holder's answer:
  // any host can send one with that address, so only the holder's silence,
  // or its saying it no longer holds the name, lets the name go.
  struct Release {
    NamePacket request;
    uint32_t address;
    uint16_t port;
    Challenge challenge;
    bool started;  // its challenge: a release waits while its name has no credit
  };
  static bool take_credit(Record& r, Clock::time_point now);
  void expire(Clock::time_point now);
  bool room_for(uint32_t address) const;
  static Clock::duration challenge_timer(uint32_t owner);
  void challenge(const NamePacket& q, uint32_t sender, uint16_t port, Clock::time_point now,
                 std::vector<Datagram>& out);
  void contest(const NamePacket& q, uint32_t sender, uint16_t port, Clock::time_point now,
               std::vector<Datagram>& out);
  bool may_wait(uint32_t sender) const;
  static NamePacket refusal(const NamePacket& q, uint8_t code);
  Challenge ask(const Name& name, Record& r, Clock::time_point now, std::vector<Datagram>& out);
  Datagram challenge_query(const Name& name, const Record& r) const;
  void release(const NamePacket& q, uint32_t sender, uint16_t port, Clock::time_point now,
               std::vector<Datagram>& out);
  static NamePacket release_reply(const NamePacket& q);
  static NamePacket not_served(const NamePacket& q);
  void node_status(const NamePacket& q, uint32_t sender, uint16_t port, std::vector<Datagram>& out);
  void ask_again(const Name& name, Record& r, Clock::time_point now, std::vector<Datagram>& out);
  std::set<Name> asked_for_waits() const;
  NamePacket wack(const Waiting& w) const;
  uint32_t enter(const NamePacket& q, uint32_t address, uint16_t port, Clock::time_point now);
  Waiting* waiting_for(uint32_t sender, const Name& name);
  bool open(const Challenge& c) const;
  void on_answer(const NamePacket& a, uint32_t sender, uint16_t port, Clock::time_point now,
                 Clock::time_point arrived, std::vector<Datagram>& out);
  static void heard_from(Record& r, Clock::time_point now);
  void settle(std::vector<Datagram>& out, Clock::time_point now);
  std::list<Waiting>::iterator end_wait(std::list<Waiting>::iterator w);
  static NamePacket reply_to(const NamePacket& q);
  static NamePacket registration_reply(const NamePacket& q);
  Datagram conflict_demand(const Waiting& w);
  uint16_t next_challenge_id();
  uint16_t name_port_;
  uint32_t next_serial_ = 0;
  std::map<Name, Record> names_;
  std::list<Waiting> waiting_;
  std::list<Release> releases_;
};

class NameServer {
 public:
  ~NameServer() { stop(); }
  // Binds UDP address:port (IPv4, host order) and serves on a thread; false
  // with a message when the port cannot be bound.
  bool start(uint32_t address, uint16_t port, std::string& error);
  void stop();
  bool running() const { return thread_.joinable(); }
  // A node at the server's own address and port (a PC that also serves the
  // names answers as both on the one port): the packets meant for the node
  // (queries without recursion, node status requests, responses that answer
  // no challenge) come to it through `inbox`, each as a NodeDatagram header
  // and the datagram; it sends through `socket`, a copy of the server's.
  // Closing `inbox` detaches it. False when no server runs.
  bool attach_node(int& inbox, int& socket, std::string& error);

 private:
  void serve();
  void send(const std::vector<Datagram>& out);
  bool for_node(const NamePacket& p, uint32_t sender, uint16_t port) const;
  int fd_ = -1;
  std::atomic<int> node_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  NameTable table_;
  AnswerLimit answers_;
};

// A datagram as it arrived: when (the kernel's stamp, CLOCK_REALTIME in
// nanoseconds) and from where. A node drops what arrived before its question.
struct NodeDatagram {
  int64_t stamp_ns = 0;
  uint32_t address = 0;
  uint16_t port = 0;
};
constexpr size_t kNodeDatagramHeader = 14;
// Asks the kernel to stamp the socket's datagrams as they arrive.
void stamp_arrivals(int fd);
// Reads one datagram (non-blocking) with where it came from and when it
// arrived; -1 when none is there.
long receive_datagram(int fd, uint8_t* buf, size_t size, NodeDatagram& from);
int64_t wall_ns();

std::string ipv4_text(uint32_t address);
bool parse_ipv4(const std::string& text, uint32_t& out);
constexpr bool is_loopback(uint32_t address) { return (address >> 24) == 127; }

}  // namespace pc::nbt
