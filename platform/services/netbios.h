// NetBIOS (interrupt 5Ch) as NetBIOS over TCP/IP: a P-node whose names live
// on a name server over UDP and whose sessions run over TCP. The program hands
// a network control block (64 bytes in DOS memory) to interrupt 5Ch, usually
// through DPMI 0300h; a command with the no-wait bit (80h) returns with FFh in
// the completion byte and completes later. Completions are written into the
// PC's memory only by the adapter's pump, an event of the PC's clock, so a
// polling loop sees FFh and then the final code, at a safe point.
//
// Virtual time while a command is pending: the pump runs every millisecond of
// virtual time and, when nothing has arrived, waits up to one millisecond of
// host time for the network. So a PC waiting for a slower peer never runs
// ahead of host time, scripted keys still arrive at their virtual times, and
// the watchdog is pushed on while commands are pending. A listen for a name
// this one had a session with (put back after a link failed) no longer holds
// the clock back once it has waited five seconds of host time; a listen for a
// peer not yet seen holds it until the peer comes, however slow it is.
//
// The interrupt vector is set only when "netbios" has started the stand-in.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/services/nbt_packets.h"

namespace pc {
namespace nbt {
class NameServer;
struct NodeDatagram;
}  // namespace nbt

// Commands (the wait forms; 80h added is the no-wait form).
namespace ncb {
constexpr uint8_t kCall = 0x10;
constexpr uint8_t kListen = 0x11;
constexpr uint8_t kHangUp = 0x12;
constexpr uint8_t kSend = 0x14;
constexpr uint8_t kReceive = 0x15;
constexpr uint8_t kAddName = 0x30;
constexpr uint8_t kDeleteName = 0x31;
constexpr uint8_t kCancel = 0x35;
constexpr uint8_t kNoWait = 0x80;
// Block layout.
constexpr uint32_t kCommand = 0, kRetCode = 1, kLsn = 2, kNum = 3, kBufferOff = 4, kBufferSeg = 6, kLength = 8,
                   kCallName = 10, kName = 26, kRto = 42, kSto = 43, kPost = 44, kLana = 48, kCmdCplt = 49;
constexpr uint32_t kSize = 64;
// Completion codes.
constexpr uint8_t kOk = 0x00, kBadLength = 0x01, kInvalidCommand = 0x03, kCommandTimedOut = 0x05, kIncomplete = 0x06,
                  kBadSession = 0x08, kNoResource = 0x09, kSessionClosed = 0x0A, kCancelled = 0x0B,
                  kDuplicateName = 0x0D, kNameTableFull = 0x0E, kSessionTableFull = 0x11,
                  kSessionOpenRejected = 0x12, kNoAnswer = 0x14, kNameNotFound = 0x15, kNameInUse = 0x16,
                  kNameDeleted = 0x17, kSessionEndedAbnormally = 0x18, kNameConflict = 0x19, kCantCancel = 0x24,
                  kBadBuffer = 0x07, kNotValidToCancel = 0x26, kSystemError = 0x40, kPending = 0xFF;
}  // namespace ncb

// One network adapter: its names, sessions and pending blocks.
class NetbiosAdapter {
 public:
  struct Settings {
    uint32_t own_address = 0;     // IPv4, host order; the node and the session service bind it
    uint32_t server_address = 0;  // the name server
    uint16_t name_port = 0, session_port = 0;
    uint16_t server_port = 0;     // the name server's port (0: the name port)
    // This process's name server at the own address and the name port: the
    // node shares its socket.
    nbt::NameServer* shared_server = nullptr;
  };
  NetbiosAdapter();
  ~NetbiosAdapter();
  NetbiosAdapter(const NetbiosAdapter&) = delete;
  NetbiosAdapter& operator=(const NetbiosAdapter&) = delete;

  // Binds the session service and the node (the name service at the own
  // address and the name port, where name servers and other nodes ask it);
  // an own address of 0 picks a loopback address where both are free.
  bool open(const Settings& s, std::string& error);
  void close();
  bool is_open() const { return listener_ >= 0; }
  uint32_t own_address() const { return settings_.own_address; }

  // The block at linear address `block`, as interrupt 5Ch takes it. Returns
  // the immediate return code (FFh for an accepted no-wait command).
  uint8_t submit(uint32_t block);
  // Moves the network along and writes finished blocks; waits up to
  // `wait_ms` of host time for the network when nothing is ready.
  void pump(int wait_ms);
  bool has_pending() const;
  // Blocks completed so far.
  uint64_t completed() const { return completed_; }
  // A command is pending that a peer should answer: anything but a listen
  // for a name this one had a session with that has waited more than five
  // seconds of host time.
  bool awaiting_peer() const;
  // Test hooks: the five seconds above; the first timer of a request to a
  // name server on this machine; how long a call waits for the answer to its
  // session request; how long a connection may take to say whom it calls.
  void set_listen_hold_ms(int ms) { listen_hold_ms_ = ms; }
  void set_name_retry_ms(int ms) { loopback_retry_ms_ = ms; }
  void set_call_answer_ms(int ms) { call_answer_ms_ = ms; }
  void set_incoming_deadline_ms(int ms) { incoming_deadline_ms_ = ms; }
  // Test hook: how long one unit of a block's time-out fields lasts (half a
  // second), so that a test can wait past a time-out in a fraction of it.
  void set_timeout_unit_ms(int ms) { timeout_unit_ms_ = ms; }
  // Test hook: how often the names are refreshed with the name server.
  void set_refresh_ms(int ms) { refresh_ms_ = ms; }
  // Test hooks: how long after a confirmation began a name's next one may
  // begin; where the ids of requests come from (instead of the random device).
  void set_confirm_every_ms(int ms) { confirm_every_ms_ = ms; }
  void set_id_source(std::function<uint16_t()> next) { id_source_ = std::move(next); }
  // Asks the name server for a name nobody holds; true when any answer comes
  // within `timeout_ms` of host time.
  bool probe_server(int timeout_ms);

  // Test hook: a call's session request is held back until a session request
  // from the called name arrives here (so both calls cross), or two seconds
  // of host time pass (the other side may not call at all).
  void hold_calls_for_crossing(bool on) { hold_calls_ = on; }
  // Test hook: nothing is written to any session while on, as when every
  // peer's connection is full; sends wait, and time out, as they then would.
  void hold_sends(bool on) { hold_sends_ = on; }

  struct Cmd;
  struct Session;

 private:
  void start(Cmd& c);
  void finish(Cmd& c, uint8_t code);
  void write_results();
  void name_request(Cmd& c);
  // This PC's address as the packet's record, and the packet to the name server.
  void add_own_record(nbt::NamePacket& p) const;
  void send_to_name_server(const nbt::NamePacket& p);
  void send_name_packet(const nbt::NamePacket& p, uint32_t address, uint16_t port);
  uint16_t server_port() const { return settings_.server_port ? settings_.server_port : settings_.name_port; }
  // Reads the next datagram of the node; false once none is left. `p` holds
  // it when it reads as a packet; `from` says where from and when it came.
  bool next_name_packet(std::optional<nbt::NamePacket>& p, nbt::NodeDatagram& from);
  void on_name_reply(const nbt::NamePacket& p, int64_t arrived_ns);
  void answer_query(const nbt::NamePacket& q, const nbt::NodeDatagram& from);
  void release_late_grant(const nbt::NamePacket& p);
  void release_name(const nbt::Name& name);
  int64_t retry_delay_ms(int tries) const;
  void call_connected(Cmd& c);
  void read_call(Cmd& c);
  void accept_incoming();
  void read_incoming(size_t i);
  struct Incoming;
  uint8_t incoming_refusal(const Incoming& in) const;
  Cmd* listen_for(const nbt::Name& called, const nbt::Name& calling) const;
  struct NameQuery;
  bool ask_server(NameQuery& q, const nbt::Name& name);
  void caller_checked(size_t i, bool holds_name);
  void refuse_incoming(size_t i, uint8_t error);
  void drop_incoming(size_t i);
  void read_session(Session& s);
  void close_session(Session& s, uint8_t code);
  void match_receives(Session& s);
  void flush_sends(Session& s);
  void tend_names();
  struct LocalName;
  LocalName* local_name(const nbt::Name& name);
  // The name is in this table and not in conflict.
  bool holds(const nbt::Name& name) const;
  void confirm_conflict(LocalName& n, const char* why);
  void ask_about_conflict(LocalName& n, int round);
  void confirmed(LocalName& n, const nbt::NamePacket* answer);
  void name_conflict(LocalName& n);
  // A fresh id for a request to the name server (nullopt: every id waits).
  std::optional<uint16_t> new_name_id() const;
  bool id_pending(uint16_t id) const;
  Session* session(uint8_t lsn);
  uint8_t open_session(const Cmd& opener, const nbt::Name& local, const nbt::Name& remote, int fd);
  void set_deadline(Cmd& c, uint8_t half_seconds);
  void time_out(Cmd& c);
  bool shares_session(const nbt::Name& local, const nbt::Name& remote) const;
  bool calling(const nbt::Name& local, const nbt::Name& remote) const;
  // A session between the two names was opened since `local` was added.
  bool had_session(const nbt::Name& local, const nbt::Name& remote) const;
  void drop_fd(int& fd);

  Settings settings_;
  int listener_ = -1;
  uint64_t completed_ = 0;
  int udp_ = -1;    // the node's socket (a copy of the server's, when shared)
  int inbox_ = -1;  // what a shared server passes on to the node
  std::function<uint16_t()> id_source_;
  int confirm_every_ms_ = 30000;
  bool hold_calls_ = false;
  bool hold_sends_ = false;
  // A listen put back after a link failed that nobody has answered for this
  // long (host time) stops holding the PC's clock back: the game goes on at
  // its own pace with it pending.
  int listen_hold_ms_ = 5000;
  int loopback_retry_ms_ = 250;
  // A call whose peer took the connection but never answers the request.
  int call_answer_ms_ = 10000;
  // A connection must say whom it calls within this time, or it is closed:
  // an honest caller sends its request at once.
  int incoming_deadline_ms_ = 3000;
  int timeout_unit_ms_ = 500;  // time-out fields count half seconds
  int refresh_ms_ = 60000;
  std::vector<std::pair<nbt::Name, nbt::Name>> linked_;  // local and remote names that had a session
  uint8_t next_lsn_ = 1;
  // A name query to the server, sent with the usual tries: its id (drawn
  // for the first try, none once answered or given up), how often it went
  // and when the next try is due.
  struct NameQuery {
    std::optional<uint16_t> id;
    int tries = 0;
    int64_t retry_at = 0;
    int64_t asked_ns = 0;  // when the first try went: nothing that came before it answers
  };
  struct LocalName {
    nbt::Name name;
    uint8_t number;
    int64_t refresh_at_ms;
    std::optional<uint16_t> refresh_id = {};  // of the refresh sent last, until it is answered
    int64_t refresh_asked_ns = 0;
    // The server is asked who holds the name, since something said another
    // address does (`confirming`: what, for the trace): twice, each time with
    // an id of its own, and the name goes only when both answers name
    // another address. Demands open at most one confirmation per
    // confirm_every_ms_; one that comes sooner is taken up once that is over.
    NameQuery confirm = {};
    const char* confirming = "";
    int confirm_round = 0;
    int64_t next_confirm_ms = 0;
    bool confirm_deferred = false;
    // The name server gave the name to another address (RFC 1001's conflict
    // state): it is no longer claimed here, but stays until deleted.
    bool conflict = false;
  };
  std::vector<LocalName> names_;
  // Registrations given up (no answer in time, or deleted while adding): a
  // grant that comes for one later is released at once.
  struct GivenUp {
    uint16_t id;
    nbt::Name name;
    int64_t until_ms;
  };
  std::deque<GivenUp> given_up_;
  std::list<std::unique_ptr<Cmd>> cmds_;
  std::map<uint8_t, std::unique_ptr<Session>> sessions_;
  // A connection to the session service. Once its request is read, the name
  // server is asked whether the caller's address holds the calling name;
  // only then is the call accepted.
  struct Incoming {
    int fd;
    uint32_t peer;  // the caller's address, as the connection shows it
    std::vector<uint8_t> rx;
    int64_t deadline_ms;
    bool requested = false;
    nbt::Name called{}, calling{};
    NameQuery query;  // about the calling name
  };
  std::vector<Incoming> incoming_;
  nbt::AnswerLimit answers_;  // to questions, but the name server's
};

// --- the PC's stand-in ---------------------------------------------------------
// Stops everything (power-on): no adapter, no name server, vector 5Ch untouched.
void netbios_reset();
// The DOS command "netbios": brings the stand-in up on the settings (opens the
// adapter, reaches the name server or starts one, sets vector 5Ch). False
// with a message when NetBIOS is off or cannot start.
bool netbios_start(std::string& error);
bool netbios_running();
NetbiosAdapter* netbios_adapter();
void netbios_int5c(Regs& r);

// Checks an "ADDR" or "ADDR:PORT" option value.
bool netbios_check_address(const std::string& text, bool with_port, std::string& error);
// Starts a name server on this process for address:port (used by "netbios"
// when none answers, and by --netbios-serve); true when one runs there now.
bool netbios_serve_names(uint32_t address, uint16_t port, std::string& error);

}  // namespace pc
