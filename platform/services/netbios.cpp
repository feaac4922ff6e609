#include "platform/services/netbios.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "platform/machine/config.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"
#include "platform/services/dpmi.h"
#include "platform/services/nbt_name_server.h"

namespace pc {

using nbt::Name;

namespace {

constexpr size_t kMaxNames = 16;
constexpr size_t kMaxSessions = 32;
constexpr size_t kMaxIncoming = 16;
constexpr size_t kMaxInboxMessages = 1024;
// A request to the name server is sent three times before it counts as
// unanswered. The standard's unicast timeout is 5 s; a server on this machine
// answers within a millisecond or not at all, so there the timer starts at
// 250 ms and doubles (a lost server is noticed, and taken over, in 1.75 s).
constexpr int kNameTries = 3;
constexpr int kUnicastRetryMs = 5000;
// A WACK asks for its TTL's patience: the request is not sent again while it
// runs, at least 1 s and at most what a Samba server asks (60 s), or 10 s
// from a server on this machine (ours asks 8 s at most). Only a request's
// first WACK counts: any host can send one with the server's address, so a
// request waits its own tries and one WACK's time at most, whatever comes.
constexpr int kMinWackMs = 1000;
constexpr int kMaxWackMs = 60000;
constexpr int kMaxLoopbackWackMs = 10000;
// A grant that comes this long after its registration was given up is
// released; at most this many given-up registrations are remembered.
constexpr int kGivenUpMs = 2 * kMaxWackMs;
constexpr size_t kMaxGivenUp = 16;
constexpr uint32_t kNameTtl = 300;
constexpr int kHoldMs = 2000;
// Keep-alive probes end a session whose peer vanished without a word (a cable
// pulled) in about 16 s.
constexpr int kKeepIdle = 10, kKeepInterval = 2, kKeepCount = 3;

int64_t host_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool block_fits(uint32_t addr, uint32_t size) { return uint64_t(addr) + size <= memory_size(); }

Name read_name(uint32_t addr) {
  Name n;
  std::memcpy(n.data(), linear(addr), 16);
  return n;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A session socket: no delay for the lock-step's small messages, keep-alive
// probes, and a reset (not a quiet close) if the process dies, so the peer
// tells a killed PC from a hang-up.
void tune_session_socket(int fd) {
  set_nonblocking(fd);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  int idle = kKeepIdle, intvl = kKeepInterval, cnt = kKeepCount;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof intvl);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &cnt, sizeof cnt);
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// A hang-up: the session ends with an orderly close.
void close_gracefully(int fd) {
  linger l{0, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

sockaddr_in inet(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  return sa;
}

bool send_all_now(int fd, const std::vector<uint8_t>& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(bytes.size());
}

// One packet from a session socket, read by its length: no byte past its end
// is taken from the stream, so what the peer sent with it (its first message
// right behind the answer to a call, say) waits there for the next read.
enum class Read { kPacket, kMore, kBad, kClosed, kFailed };
Read read_packet(int fd, std::vector<uint8_t>& rx, nbt::SessionPacket& p) {
  for (;;) {
    const long missing = nbt::session_packet_missing(rx.data(), rx.size());
    if (missing < 0) return Read::kBad;
    if (missing == 0) {
      const long used = nbt::read_session_packet(rx.data(), rx.size(), p);
      rx.clear();
      return used > 0 ? Read::kPacket : Read::kBad;
    }
    const size_t had = rx.size();
    rx.resize(had + size_t(missing));
    const ssize_t n = recv(fd, rx.data() + had, size_t(missing), 0);
    rx.resize(had + (n > 0 ? size_t(n) : 0));
    if (n == 0) return Read::kClosed;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Read::kMore : Read::kFailed;
  }
}

}  // namespace

struct NetbiosAdapter::Cmd {
  uint32_t block = 0;
  uint8_t command = 0;
  uint8_t rto = 0, sto = 0;  // the block's time-outs, half seconds
  Name name{}, call_name{};
  uint8_t lsn = 0;
  uint32_t buffer = 0;
  uint16_t length = 0;
  std::vector<uint8_t> data;
  uint8_t result = ncb::kPending;
  uint8_t number = 0;
  // Name service: the request waiting for its answer.
  std::optional<uint16_t> id;
  int64_t asked_ns = 0;
  int tries = 0;
  int wacks = 0;
  int64_t retry_at = 0;
  // A send, receive or call that has not ended by then ends with 05h.
  int64_t deadline_ms = 0;
  // A call on its way.
  enum Stage { kNone, kQuery, kConnecting, kHeld, kRequested } stage = kNone;
  int fd = -1;
  std::vector<uint8_t> rx;
  uint32_t peer = 0;
  bool crossed = false;  // the called name's own request has arrived (test hook)
  // A send: complete once the session has written this many bytes.
  uint64_t sent_at = 0;
  int64_t issued_ms = 0;
  // A listen for a name this one had a session with: a peer that may not come back.
  bool after_link = false;
};

struct NetbiosAdapter::Session {
  uint8_t lsn = 0;
  Name local{}, remote{};
  int fd = -1;
  std::vector<uint8_t> rx;
  std::deque<std::vector<uint8_t>> inbox;
  std::vector<uint8_t> tx;
  uint64_t queued = 0, written = 0;
  uint8_t rto = 0, sto = 0;  // of the call or listen that opened it
  bool closed = false;
  uint8_t close_code = 0;
};

NetbiosAdapter::NetbiosAdapter() = default;
NetbiosAdapter::~NetbiosAdapter() { close(); }

void NetbiosAdapter::drop_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool NetbiosAdapter::open(const Settings& s, std::string& error) {
  close();
  settings_ = s;
  uint32_t addr = s.own_address;
  bool pick = addr == 0;
  if (pick) addr = 0x7F010000u | uint32_t(getpid() % 250 + 2) << 8 | 2;
  // The session service and the node at one address: a picked address must
  // have both ports free.
  const char* what = "";
  bool udp_failed = false;
  int err = 0;
  for (int attempt = 0; attempt < 200; ++attempt) {
    int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int udp = s.shared_server ? -1 : socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in sa = inet(addr, s.session_port), ua = inet(addr, s.name_port);
    what = "the session service";
    udp_failed = false;
    bool bound = tcp >= 0 && bind(tcp, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(tcp, 16) == 0;
    if (bound && !s.shared_server) {
      what = "the name service";
      udp_failed = true;
      bound = udp >= 0 && bind(udp, reinterpret_cast<sockaddr*>(&ua), sizeof ua) == 0;
    }
    if (bound) {
      listener_ = tcp;
      udp_ = udp;
      break;
    }
    err = errno;
    if (tcp >= 0) ::close(tcp);
    if (udp >= 0) ::close(udp);
    if (!pick || err != EADDRINUSE) break;
    // Another PC on this machine has it: the next loopback address.
    addr = (addr & 0xFFFFFF00u) | ((addr & 0xFF) % 253 + 2);
    if ((addr & 0xFF) == 2) addr += 0x100;
  }
  if (listener_ < 0) {
    if (pick && err == EADDRINUSE)
      error = "netbios: no free loopback address for the session service and the name service";
    else
      error = "netbios: cannot bind " + std::string(what) + " at " + nbt::ipv4_text(addr) + ":" +
              std::to_string(udp_failed ? s.name_port : s.session_port) + ": " + std::strerror(err);
    return false;
  }
  set_nonblocking(listener_);
  settings_.own_address = addr;
  if (s.shared_server && !s.shared_server->attach_node(inbox_, udp_, error)) {
    close();
    return false;
  }
  nbt::stamp_arrivals(udp_);
  return true;
}

void NetbiosAdapter::close() {
  for (auto& c : cmds_) drop_fd(c->fd);
  cmds_.clear();
  for (auto& [lsn, s] : sessions_) drop_fd(s->fd);
  sessions_.clear();
  for (auto& in : incoming_) drop_fd(in.fd);
  incoming_.clear();
  // Names go back to the server as the PC leaves (not those it gave away).
  for (const LocalName& n : names_)
    if (!n.conflict) release_name(n.name);
  names_.clear();
  given_up_.clear();
  drop_fd(listener_);
  drop_fd(udp_);
  drop_fd(inbox_);
}

bool NetbiosAdapter::has_pending() const { return !cmds_.empty(); }

bool NetbiosAdapter::awaiting_peer() const {
  int64_t t = host_ms();
  for (auto& c : cmds_)
    if (c->command != ncb::kListen || !c->after_link || t - c->issued_ms < listen_hold_ms_) return true;
  return false;
}

NetbiosAdapter::LocalName* NetbiosAdapter::local_name(const Name& name) {
  for (LocalName& n : names_)
    if (n.name == name) return &n;
  return nullptr;
}

std::optional<uint16_t> NetbiosAdapter::new_name_id() const {
  if (id_source_)
    for (int k = 0; k < 0x10000; ++k)
      if (const uint16_t id = id_source_(); id != 0 && !id_pending(id)) return id;
  return nbt::fresh_id([this](uint16_t id) { return id_pending(id); });
}

bool NetbiosAdapter::id_pending(uint16_t id) const {
  return std::any_of(cmds_.begin(), cmds_.end(), [&](auto& c) { return c->id == id; }) ||
         std::any_of(given_up_.begin(), given_up_.end(), [&](const GivenUp& g) { return g.id == id; }) ||
         std::any_of(incoming_.begin(), incoming_.end(), [&](auto& in) { return in.query.id == id; }) ||
         std::any_of(names_.begin(), names_.end(),
                     [&](const LocalName& n) { return n.refresh_id == id || n.confirm.id == id; });
}

bool NetbiosAdapter::holds(const Name& name) const {
  return std::any_of(names_.begin(), names_.end(), [&](const LocalName& n) { return n.name == name && !n.conflict; });
}

NetbiosAdapter::Session* NetbiosAdapter::session(uint8_t lsn) {
  auto it = sessions_.find(lsn);
  return it == sessions_.end() ? nullptr : it->second.get();
}

// Session numbers run 1..254 round, skipping those still open.
uint8_t NetbiosAdapter::open_session(const Cmd& opener, const Name& local, const Name& remote, int fd) {
  auto s = std::make_unique<Session>();
  while (sessions_.count(next_lsn_) || next_lsn_ == 0) next_lsn_ = uint8_t(next_lsn_ % 254 + 1);
  s->lsn = next_lsn_;
  next_lsn_ = uint8_t(next_lsn_ % 254 + 1);
  s->local = local;
  s->remote = remote;
  s->fd = fd;
  s->rto = opener.rto;
  s->sto = opener.sto;
  if (!had_session(local, remote)) linked_.push_back({local, remote});
  uint8_t lsn = s->lsn;
  sessions_[lsn] = std::move(s);
  return lsn;
}

bool NetbiosAdapter::shares_session(const Name& local, const Name& remote) const {
  for (auto& [lsn, s] : sessions_)
    if (!s->closed && s->local == local && s->remote == remote) return true;
  return false;
}

bool NetbiosAdapter::had_session(const Name& local, const Name& remote) const {
  for (auto& [l, r] : linked_)
    if (l == local && (r == remote || remote[0] == '*')) return true;
  return false;
}

bool NetbiosAdapter::calling(const Name& local, const Name& remote) const {
  for (auto& c : cmds_)
    if (c->command == ncb::kCall && c->result == ncb::kPending && c->stage != Cmd::kNone && c->name == local &&
        c->call_name == remote)
      return true;
  return false;
}

uint8_t NetbiosAdapter::submit(uint32_t block) {
  if (!block_fits(block, ncb::kSize)) return ncb::kBadBuffer;
  uint8_t raw = peek8(block + ncb::kCommand);
  bool no_wait = raw & ncb::kNoWait;
  auto c = std::make_unique<Cmd>();
  c->block = block;
  c->command = raw & 0x7F;
  c->name = read_name(block + ncb::kName);
  c->call_name = read_name(block + ncb::kCallName);
  c->lsn = peek8(block + ncb::kLsn);
  c->buffer = uint32_t(peek16(block + ncb::kBufferSeg)) * 16 + peek16(block + ncb::kBufferOff);
  c->length = peek16(block + ncb::kLength);
  c->rto = peek8(block + ncb::kRto);
  c->sto = peek8(block + ncb::kSto);
  c->issued_ms = host_ms();
  if (tracing(kTraceServices))
    trace_line("netbios %02Xh lsn %u name %s call %s", raw, c->lsn, nbt::name_text(c->name).c_str(),
               nbt::name_text(c->call_name).c_str());
  Cmd& cmd = *c;
  cmds_.push_back(std::move(c));
  poke8(block + ncb::kRetCode, ncb::kPending);
  poke8(block + ncb::kCmdCplt, ncb::kPending);
  start(cmd);
  if (no_wait) return ncb::kPending;
  // The wait form: an answer known at once is written now; anything else
  // waits here as the program would, with time moving on.
  if (cmd.result != ncb::kPending) write_results();
  while (peek8(block + ncb::kCmdCplt) == ncb::kPending) idle();
  return peek8(block + ncb::kRetCode);
}

void NetbiosAdapter::finish(Cmd& c, uint8_t code) {
  if (c.result != ncb::kPending) return;
  if (tracing(kTraceServices))
    trace_line("netbios %02Xh for %s done: %02Xh", c.command, nbt::name_text(c.call_name).c_str(), code);
  c.result = code;
  // A registration given up may still be granted (a server's challenge of
  // the holder outlasting our patience): the grant is then released.
  if (c.command == ncb::kAddName && c.id && code != ncb::kOk && code != ncb::kNameInUse) {
    if (given_up_.size() >= kMaxGivenUp) given_up_.pop_front();
    given_up_.push_back({*c.id, c.name, host_ms() + kGivenUpMs});
  }
  c.id.reset();
  if (c.fd >= 0 && code != ncb::kOk) drop_fd(c.fd);
}

void NetbiosAdapter::start(Cmd& c) {
  switch (c.command) {
    case ncb::kAddName: {
      if (c.name[0] == 0 || c.name[0] == '*') return finish(c, ncb::kNameNotFound);
      for (const LocalName& n : names_)
        if (n.name == c.name) return finish(c, ncb::kDuplicateName);
      for (auto& o : cmds_)
        if (o.get() != &c && o->command == ncb::kAddName && o->result == ncb::kPending && o->name == c.name)
          return finish(c, ncb::kDuplicateName);
      if (names_.size() >= kMaxNames) return finish(c, ncb::kNameTableFull);
      return name_request(c);
    }
    case ncb::kDeleteName: {
      auto it = std::find_if(names_.begin(), names_.end(), [&](const LocalName& n) { return n.name == c.name; });
      // A name still being added is given up: the add ends with 17h and the
      // server is told to let the name go, whatever it made of the request.
      Cmd* adding = nullptr;
      for (auto& o : cmds_)
        if (o->command == ncb::kAddName && o->result == ncb::kPending && o->name == c.name) adding = o.get();
      if (it == names_.end() && !adding) return finish(c, ncb::kNameNotFound);
      if (adding) finish(*adding, ncb::kNameDeleted);
      // A name in conflict is another address's now: nothing goes to the server.
      const bool released = it == names_.end() || !it->conflict;
      if (it != names_.end()) names_.erase(it);
      // The name's next owner (the next game) starts with no links behind it.
      std::erase_if(linked_, [&](const auto& pair) { return pair.first == c.name; });
      for (auto& o : cmds_)
        if (o->command == ncb::kListen && o->result == ncb::kPending && o->name == c.name)
          finish(*o, ncb::kNameDeleted);
      if (released) name_request(c);  // the release: nobody waits for its answer
      return finish(c, ncb::kOk);
    }
    case ncb::kCall:
    case ncb::kListen: {
      const LocalName* own = local_name(c.name);
      if (!own) return finish(c, ncb::kNameNotFound);
      if (own->conflict) return finish(c, ncb::kNameConflict);
      if (c.command == ncb::kListen) {  // waits for a caller
        c.after_link = had_session(c.name, c.call_name);
        return;
      }
      if (sessions_.size() >= kMaxSessions) return finish(c, ncb::kSessionTableFull);
      // One session between two names: a second call is refused.
      if (shares_session(c.name, c.call_name)) return finish(c, ncb::kSessionOpenRejected);
      c.stage = Cmd::kQuery;
      return name_request(c);
    }
    case ncb::kHangUp: {
      Session* s = session(c.lsn);
      if (!s) return finish(c, ncb::kBadSession);
      uint8_t code = s->closed ? s->close_code : ncb::kOk;
      if (!s->closed) {
        close_gracefully(s->fd);
        s->fd = -1;
        close_session(*s, ncb::kSessionClosed);
      }
      sessions_.erase(c.lsn);
      return finish(c, code == ncb::kOk ? ncb::kOk : ncb::kSessionClosed);
    }
    case ncb::kSend: {
      if (c.length > nbt::session::kMaxMessage) return finish(c, ncb::kBadLength);
      if (!block_fits(c.buffer, c.length)) return finish(c, ncb::kBadBuffer);
      Session* s = session(c.lsn);
      if (!s) return finish(c, ncb::kBadSession);
      if (s->closed) return finish(c, s->close_code);
      set_deadline(c, c.sto ? c.sto : s->sto);
      nbt::SessionPacket p;
      p.type = nbt::session::kMessage;
      p.payload.assign(linear(c.buffer), linear(c.buffer) + c.length);
      std::vector<uint8_t> bytes = nbt::write_session_packet(p);
      s->tx.insert(s->tx.end(), bytes.begin(), bytes.end());
      s->queued += bytes.size();
      c.sent_at = s->queued;
      flush_sends(*s);
      return;
    }
    case ncb::kReceive: {
      if (!block_fits(c.buffer, c.length)) return finish(c, ncb::kBadBuffer);
      Session* s = session(c.lsn);
      if (!s) return finish(c, ncb::kBadSession);
      set_deadline(c, c.rto ? c.rto : s->rto);
      match_receives(*s);
      return;
    }
    case ncb::kCancel: {
      uint32_t target = uint32_t(peek16(c.block + ncb::kBufferSeg)) * 16 + peek16(c.block + ncb::kBufferOff);
      for (auto& o : cmds_) {
        if (o.get() == &c || o->block != target || o->result != ncb::kPending) continue;
        if (o->command == ncb::kAddName || o->command == ncb::kDeleteName || o->command == ncb::kCancel ||
            o->command == ncb::kSend)
          return finish(c, ncb::kNotValidToCancel);
        finish(*o, ncb::kCancelled);
        return finish(c, ncb::kOk);
      }
      return finish(c, ncb::kCantCancel);
    }
    default: return finish(c, ncb::kInvalidCommand);
  }
}

void NetbiosAdapter::name_request(Cmd& c) {
  if (c.tries == 0 && !(c.id = new_name_id())) return finish(c, ncb::kNoResource);
  if (c.tries == 0) c.asked_ns = nbt::wall_ns();
  nbt::NamePacket p;
  p.id = *c.id;
  p.name = c.command == ncb::kCall ? c.call_name : c.name;
  if (c.command == ncb::kCall) {
    p.opcode = nbt::op::kQuery;
    p.recursion_desired = true;
  } else if (c.command == ncb::kAddName) {
    p.opcode = nbt::op::kRegistration;
    p.recursion_desired = true;
    p.ttl = kNameTtl;
    add_own_record(p);
  } else {
    p.opcode = nbt::op::kRelease;  // no recursion asked, and no time to live
    add_own_record(p);
  }
  send_to_name_server(p);
  c.tries++;
  c.retry_at = host_ms() + retry_delay_ms(c.tries);
}

// How long the name server is given to answer the try made.
int64_t NetbiosAdapter::retry_delay_ms(int tries) const {
  return nbt::is_loopback(settings_.server_address) ? int64_t(loopback_retry_ms_) << (tries - 1) : kUnicastRetryMs;
}

void NetbiosAdapter::set_deadline(Cmd& c, uint8_t half_seconds) {
  if (half_seconds) c.deadline_ms = c.issued_ms + int64_t(half_seconds) * timeout_unit_ms_;
}

void NetbiosAdapter::add_own_record(nbt::NamePacket& p) const {
  p.has_record = true;
  p.has_address = true;
  p.nb_flags = nbt::kNbFlagsPNode;
  p.address = settings_.own_address;
}

void NetbiosAdapter::send_to_name_server(const nbt::NamePacket& p) {
  send_name_packet(p, settings_.server_address, server_port());
}

void NetbiosAdapter::send_name_packet(const nbt::NamePacket& p, uint32_t address, uint16_t port) {
  if (udp_ < 0) return;
  std::vector<uint8_t> out = nbt::write_name_packet(p);
  sockaddr_in sa = inet(address, port);
  sendto(udp_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

bool NetbiosAdapter::probe_server(int timeout_ms) {
  Cmd probe;
  probe.command = ncb::kCall;
  probe.call_name = nbt::make_name("*NBPROBE");
  name_request(probe);
  int64_t end = host_ms() + timeout_ms;
  for (;;) {
    std::optional<nbt::NamePacket> p;
    nbt::NodeDatagram from;
    if (next_name_packet(p, from)) {
      if (p && p->response && p->id == probe.id && from.address == settings_.server_address &&
          from.port == server_port())
        return true;
      if (p && !p->response) answer_query(*p, from);
      continue;
    }
    int64_t left = end - host_ms();
    if (left <= 0) return false;
    pollfd pf{inbox_ >= 0 ? inbox_ : udp_, POLLIN, 0};
    poll(&pf, 1, int(left));
  }
}

bool NetbiosAdapter::next_name_packet(std::optional<nbt::NamePacket>& p, nbt::NodeDatagram& from) {
  uint8_t buf[nbt::kNodeDatagramHeader + 1024];
  p.reset();
  if (inbox_ >= 0) {  // from the server that shares the port, as it arrived there
    const ssize_t n = recv(inbox_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0) return false;
    if (size_t(n) < nbt::kNodeDatagramHeader) return true;
    std::memcpy(&from.stamp_ns, buf, 8);
    std::memcpy(&from.address, buf + 8, 4);
    std::memcpy(&from.port, buf + 12, 2);
    p = nbt::read_name_packet(buf + nbt::kNodeDatagramHeader, size_t(n) - nbt::kNodeDatagramHeader);
    return true;
  }
  const long n = nbt::receive_datagram(udp_, buf, sizeof buf, from);
  if (n < 0) return false;
  if (from.port != 0) p = nbt::read_name_packet(buf, size_t(n));
  return true;
}

// Only a reply that answers a request counts: the server's (authoritative,
// not a broadcast), of a pending request's id, kind and name, arrived after
// the request went, and for a positive answer with the record it must carry.
// Anything else is left unread and the request goes on being retried until
// its tries run out. The ids are unguessable and a reply queued before its
// question counts for nothing, so a host forging the server's address cannot
// answer in its place; a conflict demand carries none of ours, so it only
// makes the server be asked.
void NetbiosAdapter::on_name_reply(const nbt::NamePacket& p, int64_t arrived_ns) {
  // A redirect names another server to ask, which this PC does not follow:
  // it answers nothing.
  if (!p.response || !p.authoritative || p.broadcast || !p.has_record || p.record_type == nbt::kTypeNs) return;
  const bool registration = p.opcode == nbt::op::kRegistration || p.opcode == nbt::op::kRefresh ||
                            p.opcode == nbt::op::kRefreshAlt || p.opcode == nbt::op::kMultiHomed;
  // The server's word on a name of this table: it demands the name be given
  // up, it refuses the name's refresh because another address holds it, or
  // it says who holds the name.
  if (LocalName* n = local_name(p.name); n && !n->conflict) {
    if (registration && p.rcode == nbt::rcode::kConflict) return confirm_conflict(*n, "a conflict demand");
    if (registration && n->refresh_id == p.id && arrived_ns >= n->refresh_asked_ns) {
      n->refresh_id.reset();
      if (p.rcode == nbt::rcode::kActive) confirm_conflict(*n, "ACT_ERR to its refresh");
      return;
    }
    if (p.opcode == nbt::op::kQuery && n->confirm.id == p.id && arrived_ns >= n->confirm.asked_ns) {
      n->confirm.id.reset();
      return confirmed(*n, &p);
    }
  }
  // Its word on a caller: whether the calling name is the caller's address's.
  if (p.opcode == nbt::op::kQuery)
    for (size_t i = 0; i < incoming_.size(); ++i)
      if (incoming_[i].requested && incoming_[i].query.id == p.id && arrived_ns >= incoming_[i].query.asked_ns) {
        if (p.name != incoming_[i].calling) return;
        return caller_checked(i, p.rcode == nbt::rcode::kOk && p.has_address && p.address == incoming_[i].peer);
      }
  if (registration) release_late_grant(p);
  for (auto& cp : cmds_) {
    Cmd& c = *cp;
    if (c.id != p.id || c.result != ncb::kPending || arrived_ns < c.asked_ns) continue;
    if (p.name != (c.command == ncb::kCall ? c.call_name : c.name)) return;
    if (p.opcode == nbt::op::kWack) {
      // The server asks for patience (it is asking the name's holder): the
      // request is not sent again while the WACK's time runs, once.
      if (c.wacks++ > 0) return;
      const int64_t most = nbt::is_loopback(settings_.server_address) ? kMaxLoopbackWackMs : kMaxWackMs;
      const int64_t wait = std::clamp<int64_t>(int64_t(p.ttl) * 1000, kMinWackMs, most);
      c.retry_at = host_ms() + wait;
      if (tracing(kTraceServices))
        trace_line("netbios name %s: the server asks for %lld ms (WACK)", nbt::name_text(p.name).c_str(),
                   static_cast<long long>(wait));
      return;
    }
    if (c.command == ncb::kAddName) {
      if (!registration) return;
      if (p.rcode != nbt::rcode::kOk) return finish(c, ncb::kNameInUse);
      if (!p.has_address || p.address != settings_.own_address) return;
      uint8_t number = 2;
      while (std::any_of(names_.begin(), names_.end(), [&](const LocalName& n) { return n.number == number; }))
        ++number;
      names_.push_back({c.name, number, host_ms() + refresh_ms_});
      c.number = number;
      c.id.reset();  // granted: nothing to release later
      return finish(c, ncb::kOk);
    }
    if (c.command == ncb::kCall && c.stage == Cmd::kQuery) {
      if (p.opcode != nbt::op::kQuery) return;
      if (p.rcode != nbt::rcode::kOk) return finish(c, ncb::kNoAnswer);
      if (!p.has_address || p.address == 0) return;
      c.id.reset();
      c.peer = p.address;
      c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (c.fd < 0) return finish(c, ncb::kNoResource);
      tune_session_socket(c.fd);
      sockaddr_in own = inet(settings_.own_address, 0);
      bind(c.fd, reinterpret_cast<sockaddr*>(&own), sizeof own);
      sockaddr_in sa = inet(c.peer, settings_.session_port);
      if (connect(c.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS)
        return finish(c, ncb::kNoAnswer);
      c.stage = Cmd::kConnecting;
      c.deadline_ms = host_ms() + call_answer_ms_;
    }
    return;
  }
}

// The server grants a registration this PC gave up (it asked the name's
// holder for longer than we waited): the name is handed back at once, unless
// this PC holds it again or is adding it anew.
void NetbiosAdapter::release_late_grant(const nbt::NamePacket& p) {
  const int64_t t = host_ms();
  std::erase_if(given_up_, [&](const GivenUp& g) { return g.until_ms <= t; });
  auto g = std::find_if(given_up_.begin(), given_up_.end(),
                        [&](const GivenUp& g) { return g.id == p.id && g.name == p.name; });
  if (g == given_up_.end() || p.rcode != nbt::rcode::kOk || !p.has_address || p.address != settings_.own_address)
    return;
  given_up_.erase(g);
  const bool adding = std::any_of(cmds_.begin(), cmds_.end(), [&](auto& c) {
    return c->command == ncb::kAddName && c->result == ncb::kPending && c->name == p.name;
  });
  if (local_name(p.name) || adding) return;
  if (tracing(kTraceServices)) trace_line("netbios name %s: a late grant released", nbt::name_text(p.name).c_str());
  release_name(p.name);
}

// A release nobody waits for (no id free: none is sent).
void NetbiosAdapter::release_name(const Name& name) {
  const std::optional<uint16_t> id = new_name_id();
  if (!id) return;
  nbt::NamePacket p;
  p.id = *id;
  p.opcode = nbt::op::kRelease;
  p.name = name;
  add_own_record(p);
  send_to_name_server(p);
}

// A node's answers, to whoever asks (a name server challenging a holder, a
// peer, Samba's nmblookup): a name query is answered yes with the record for
// a name of this table that is not in conflict, and no for any other; a
// node status request lists the table's names. The name server's questions
// are all answered (a holder that stops answering loses its names); anybody
// else's a few a second.
void NetbiosAdapter::answer_query(const nbt::NamePacket& q, const nbt::NodeDatagram& from) {
  if (q.response || q.opcode != nbt::op::kQuery || from.port == 0) return;
  const bool server = from.address == settings_.server_address && from.port == server_port();
  if (!server && !answers_.allow(from.address, std::chrono::steady_clock::now())) return;
  nbt::NamePacket r;
  r.id = q.id;
  r.response = true;
  r.authoritative = true;
  r.opcode = nbt::op::kQuery;
  r.recursion_desired = q.recursion_desired;
  r.name = q.name;
  r.has_record = true;
  if (q.question_type == nbt::kTypeNbstat) {
    r.recursion_desired = false;
    r.record_type = nbt::kTypeNbstat;
    for (const LocalName& n : names_)
      r.node_names.push_back(
          {n.name, uint16_t(nbt::kNbFlagsPNode | nbt::kNameFlagsActive | (n.conflict ? nbt::kNameFlagsConflict : 0))});
  } else if (holds(q.name)) {
    r.ttl = kNameTtl;
    add_own_record(r);
  } else {
    r.rcode = nbt::rcode::kNameError;
    r.record_type = nbt::kTypeNull;
  }
  send_name_packet(r, from.address, from.port);
}

void NetbiosAdapter::call_connected(Cmd& c) {
  if (hold_calls_ && !c.crossed) {
    if (c.stage != Cmd::kHeld) c.retry_at = host_ms() + kHoldMs;
    c.stage = Cmd::kHeld;
    return;
  }
  // The other side may have called us meanwhile and won.
  if (shares_session(c.name, c.call_name)) return finish(c, ncb::kSessionOpenRejected);
  nbt::SessionPacket req;
  req.type = nbt::session::kRequest;
  req.called = c.call_name;
  req.calling = c.name;
  if (!send_all_now(c.fd, nbt::write_session_packet(req))) return finish(c, ncb::kNoAnswer);
  c.stage = Cmd::kRequested;
}

void NetbiosAdapter::read_call(Cmd& c) {
  nbt::SessionPacket p;
  switch (read_packet(c.fd, c.rx, p)) {
    case Read::kMore: return;
    case Read::kPacket: break;
    case Read::kBad: return finish(c, ncb::kSessionOpenRejected);
    default: return finish(c, ncb::kNoAnswer);
  }
  if (p.type == nbt::session::kNegative)
    return finish(c, p.error == nbt::session::kCalledNotPresent ? ncb::kNoAnswer : ncb::kSessionOpenRejected);
  if (p.type != nbt::session::kPositive) return finish(c, ncb::kSessionOpenRejected);
  if (sessions_.size() >= kMaxSessions) return finish(c, ncb::kSessionTableFull);
  c.lsn = open_session(c, c.name, c.call_name, c.fd);
  c.fd = -1;
  finish(c, ncb::kOk);
}

void NetbiosAdapter::accept_incoming() {
  for (;;) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    if (fd < 0) return;
    // The oldest connection that has not yet said whom it calls makes room
    // (the oldest of all when every one has): a flood of idle ones cannot
    // keep a caller out.
    if (incoming_.size() >= kMaxIncoming) {
      auto idle = std::find_if(incoming_.begin(), incoming_.end(), [](const Incoming& in) { return !in.requested; });
      drop_incoming(size_t((idle != incoming_.end() ? idle : incoming_.begin()) - incoming_.begin()));
    }
    tune_session_socket(fd);
    Incoming in;
    in.fd = fd;
    in.peer = ntohl(from.sin_addr.s_addr);
    in.deadline_ms = host_ms() + incoming_deadline_ms_;
    incoming_.push_back(std::move(in));
  }
}

void NetbiosAdapter::drop_incoming(size_t i) {
  ::close(incoming_[i].fd);
  incoming_.erase(incoming_.begin() + long(i));
}

void NetbiosAdapter::refuse_incoming(size_t i, uint8_t error) {
  nbt::SessionPacket r;
  r.type = nbt::session::kNegative;
  r.error = error;
  send_all_now(incoming_[i].fd, nbt::write_session_packet(r));
  drop_incoming(i);
}

// The pending listen that takes a call from `calling` to `called`, if any.
NetbiosAdapter::Cmd* NetbiosAdapter::listen_for(const Name& called, const Name& calling) const {
  for (auto& c : cmds_)
    if (c->command == ncb::kListen && c->result == ncb::kPending && c->name == called &&
        (c->call_name == calling || c->call_name[0] == '*'))
      return c.get();
  return nullptr;
}

// Why a request would be refused now (0: it would not be).
uint8_t NetbiosAdapter::incoming_refusal(const Incoming& in) const {
  if (!holds(in.called)) return nbt::session::kCalledNotPresent;
  // Between two names at most one session: when both call at once, the call
  // of the lower name is the one that stands, on both sides.
  if (shares_session(in.called, in.calling) || (calling(in.called, in.calling) && in.called < in.calling))
    return nbt::session::kNotListeningForCalling;
  if (!listen_for(in.called, in.calling)) return nbt::session::kNotListeningOnCalled;
  if (sessions_.size() >= kMaxSessions) return nbt::session::kInsufficientResources;
  return 0;
}

void NetbiosAdapter::read_incoming(size_t i) {
  Incoming& in = incoming_[i];
  // A caller is who the name server says: one query for the calling name,
  // with the usual tries; the call stands only if the server names the
  // address the connection comes from. An honest caller calls from the
  // address it registered, and a name held elsewhere (or nowhere) is refused.
  if (in.requested) {  // the name server is being asked about the caller
    if (host_ms() < in.query.retry_at) return;
    if (in.query.tries < kNameTries && ask_server(in.query, in.calling)) return;
    return caller_checked(i, false);  // it never answered
  }
  nbt::SessionPacket p;
  const Read got = read_packet(in.fd, in.rx, p);
  if (got == Read::kMore && host_ms() <= in.deadline_ms) return;
  if (got != Read::kPacket || p.type != nbt::session::kRequest) return drop_incoming(i);
  in.requested = true;
  in.called = p.called;
  in.calling = p.calling;
  for (auto& c : cmds_)
    if (c->command == ncb::kCall && c->name == p.called && c->call_name == p.calling) c->crossed = true;
  if (const uint8_t error = incoming_refusal(in)) {
    if (tracing(kTraceServices))
      trace_line("netbios session request %s -> %s: refused (%02Xh)", nbt::name_text(p.calling).c_str(),
                 nbt::name_text(p.called).c_str(), error);
    return refuse_incoming(i, error);
  }
  if (!ask_server(in.query, in.calling)) caller_checked(i, false);
}

// The next try of a name query (the first draws its id); false when no id
// is free.
bool NetbiosAdapter::ask_server(NameQuery& q, const Name& name) {
  if (q.tries == 0 && !(q.id = new_name_id())) return false;
  if (q.tries == 0) q.asked_ns = nbt::wall_ns();
  nbt::NamePacket p;
  p.id = *q.id;
  p.opcode = nbt::op::kQuery;
  p.recursion_desired = true;
  p.name = name;
  send_to_name_server(p);
  q.tries++;
  q.retry_at = host_ms() + retry_delay_ms(q.tries);
  return true;
}

// The server has answered (or never will): the call is taken if the caller
// holds its name and it would still be taken now.
void NetbiosAdapter::caller_checked(size_t i, bool holds_name) {
  Incoming& in = incoming_[i];
  const uint8_t error = holds_name ? incoming_refusal(in) : nbt::session::kNotListeningForCalling;
  if (tracing(kTraceServices))
    trace_line("netbios session request %s -> %s: %s", nbt::name_text(in.calling).c_str(),
               nbt::name_text(in.called).c_str(),
               error ? (holds_name ? "refused" : "refused, the caller does not hold its name") : "accepted");
  if (error) return refuse_incoming(i, error);
  Cmd* listen = listen_for(in.called, in.calling);
  nbt::SessionPacket positive;
  positive.type = nbt::session::kPositive;
  if (!listen || !send_all_now(in.fd, nbt::write_session_packet(positive))) return drop_incoming(i);
  listen->lsn = open_session(*listen, in.called, in.calling, in.fd);
  listen->call_name = in.calling;
  incoming_.erase(incoming_.begin() + long(i));
  finish(*listen, ncb::kOk);
}

void NetbiosAdapter::read_session(Session& s) {
  for (;;) {
    nbt::SessionPacket p;
    switch (read_packet(s.fd, s.rx, p)) {
      case Read::kMore: return;
      case Read::kClosed: return close_session(s, ncb::kSessionClosed);
      case Read::kPacket: break;
      default: return close_session(s, ncb::kSessionEndedAbnormally);
    }
    // A peer that sends what a session does not carry is dropped.
    if ((p.type != nbt::session::kMessage && p.type != nbt::session::kKeepAlive) ||
        s.inbox.size() >= kMaxInboxMessages)
      return close_session(s, ncb::kSessionEndedAbnormally);
    if (p.type == nbt::session::kMessage) s.inbox.push_back(std::move(p.payload));
  }
}

void NetbiosAdapter::flush_sends(Session& s) {
  while (!hold_sends_ && !s.tx.empty() && s.fd >= 0) {
    ssize_t n = send(s.fd, s.tx.data(), s.tx.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) close_session(s, ncb::kSessionEndedAbnormally);
      break;
    }
    s.tx.erase(s.tx.begin(), s.tx.begin() + n);
    s.written += uint64_t(n);
  }
  for (auto& c : cmds_)
    if (c->command == ncb::kSend && c->result == ncb::kPending && c->lsn == s.lsn && c->sent_at <= s.written)
      finish(*c, ncb::kOk);
}

void NetbiosAdapter::match_receives(Session& s) {
  for (auto& c : cmds_) {
    if (c->command != ncb::kReceive || c->result != ncb::kPending || c->lsn != s.lsn) continue;
    if (s.inbox.empty()) break;
    std::vector<uint8_t>& m = s.inbox.front();
    if (m.size() <= c->length) {
      c->data = std::move(m);
      s.inbox.pop_front();
      finish(*c, ncb::kOk);
    } else {
      // Too long for the buffer: what fits now, the rest to the next receive.
      c->data.assign(m.begin(), m.begin() + c->length);
      m.erase(m.begin(), m.begin() + c->length);
      finish(*c, ncb::kIncomplete);
    }
  }
  if (!s.closed) return;
  for (auto& c : cmds_)
    if ((c->command == ncb::kReceive || c->command == ncb::kSend) && c->result == ncb::kPending && c->lsn == s.lsn)
      finish(*c, s.close_code);
}

// A send that could not be written in time ends its session (the other side
// is no longer taking what it is sent); a receive or call just ends.
void NetbiosAdapter::time_out(Cmd& c) {
  finish(c, ncb::kCommandTimedOut);
  if (c.command == ncb::kSend)
    if (Session* s = session(c.lsn)) close_session(*s, ncb::kSessionEndedAbnormally);
}

void NetbiosAdapter::close_session(Session& s, uint8_t code) {
  if (s.closed) return;
  s.closed = true;
  s.close_code = code;
  drop_fd(s.fd);
  s.tx.clear();
  match_receives(s);
}

// Refreshes due, the next try of a confirmation, and a confirmation put off.
void NetbiosAdapter::tend_names() {
  int64_t t = host_ms();
  for (LocalName& n : names_) {
    if (n.conflict) continue;
    if (n.confirm.id && t >= n.confirm.retry_at && (n.confirm.tries >= kNameTries || !ask_server(n.confirm, n.name))) {
      n.confirm.id.reset();
      confirmed(n, nullptr);
    }
    if (n.confirm_deferred && !n.confirm.id && t >= n.next_confirm_ms) confirm_conflict(n, n.confirming);
    if (n.conflict || t < n.refresh_at_ms) continue;
    n.refresh_at_ms = t + refresh_ms_;
    n.refresh_id = new_name_id();
    if (!n.refresh_id) continue;
    n.refresh_asked_ns = nbt::wall_ns();
    nbt::NamePacket p;
    p.id = *n.refresh_id;
    p.opcode = nbt::op::kRefresh;
    p.name = n.name;
    p.ttl = kNameTtl;
    add_own_record(p);
    send_to_name_server(p);
  }
}

// Something says another address holds the name: a NAME CONFLICT DEMAND,
// which any host can forge with the server's address (it answers nothing we
// asked, so no id of ours proves it), or ACT_ERR to its refresh. The server
// itself is asked who holds the name, with an id of its own; until it
// answers the name is held as before. A flood of demands opens one
// confirmation per confirm_every_ms_ (the next waits for that time to end),
// so a forger gets few chances to guess an id.
void NetbiosAdapter::confirm_conflict(LocalName& n, const char* why) {
  n.confirming = why;
  if (n.confirm.id) return;  // being asked already
  if (host_ms() < n.next_confirm_ms) {
    n.confirm_deferred = true;
    return;
  }
  n.confirm_deferred = false;
  n.next_confirm_ms = host_ms() + confirm_every_ms_;
  ask_about_conflict(n, 1);
}

void NetbiosAdapter::ask_about_conflict(LocalName& n, int round) {
  n.confirm = {};
  n.confirm_round = round;
  if (!ask_server(n.confirm, n.name)) confirmed(n, nullptr);
}

// The server's answer (none: it never came): the name is given up only when
// it names another address twice, to two questions of independent ids. This
// PC, nobody or no answer at all: the name stays held.
void NetbiosAdapter::confirmed(LocalName& n, const nbt::NamePacket* answer) {
  const uint32_t holder = answer && answer->rcode == nbt::rcode::kOk && answer->has_address ? answer->address : 0;
  if (holder != 0 && holder != settings_.own_address)
    return n.confirm_round < 2 ? ask_about_conflict(n, n.confirm_round + 1) : name_conflict(n);
  if (tracing(kTraceServices))
    trace_line("netbios name %s: %s ignored, the name server %s", nbt::name_text(n.name).c_str(), n.confirming,
               !answer ? "did not answer" : holder ? "names this PC" : "knows no holder");
}

// Another address holds the name now (RFC 1001's conflict state): it is no
// longer claimed here. Queries for it are answered no, calls to it refused,
// and the listens and calls on it end with 19h, now and later; its sessions
// go on, and a delete name takes it out of the table.
void NetbiosAdapter::name_conflict(LocalName& n) {
  if (n.conflict) return;
  n.conflict = true;
  if (tracing(kTraceServices)) trace_line("netbios name %s: held elsewhere now", nbt::name_text(n.name).c_str());
  for (auto& c : cmds_)
    if ((c->command == ncb::kListen || c->command == ncb::kCall) && c->result == ncb::kPending && c->name == n.name)
      finish(*c, ncb::kNameConflict);
}

void NetbiosAdapter::pump(int wait_ms) {
  if (!is_open()) return;
  bool ready = std::any_of(cmds_.begin(), cmds_.end(), [](auto& c) { return c->result != ncb::kPending; });
  if (wait_ms > 0 && !ready) {
    std::vector<pollfd> fds{{inbox_ >= 0 ? inbox_ : udp_, POLLIN, 0}, {listener_, POLLIN, 0}};
    // A request being checked waits for the name server, whatever the
    // caller sent after it.
    for (auto& in : incoming_)
      if (!in.requested) fds.push_back({in.fd, POLLIN, 0});
    for (auto& c : cmds_)
      if (c->fd >= 0) fds.push_back({c->fd, short(c->stage == Cmd::kConnecting ? POLLOUT : POLLIN), 0});
    for (auto& [lsn, s] : sessions_)
      if (s->fd >= 0) fds.push_back({s->fd, short(POLLIN | (s->tx.empty() ? 0 : POLLOUT)), 0});
    poll(fds.data(), fds.size(), wait_ms);
  }
  // The name service: answers count only from the server's address and
  // port; questions are answered whoever asks, after the answers that came
  // with them.
  std::vector<std::pair<nbt::NamePacket, nbt::NodeDatagram>> queries;
  nbt::NodeDatagram from;
  std::optional<nbt::NamePacket> p;
  while (next_name_packet(p, from)) {
    if (!p) continue;
    if (!p->response && p->opcode == nbt::op::kQuery) queries.push_back({*p, from});
    else if (p->response && from.address == settings_.server_address && from.port == server_port())
      on_name_reply(*p, from.stamp_ns);
  }
  for (const auto& [q, asker] : queries) answer_query(q, asker);
  accept_incoming();
  for (size_t i = incoming_.size(); i-- > 0;) read_incoming(i);
  int64_t t = host_ms();
  for (auto& cp : cmds_) {
    Cmd& c = *cp;
    if (c.result != ncb::kPending) continue;
    if (c.id && t >= c.retry_at) {
      if (c.tries < kNameTries) {
        name_request(c);
      } else if (nbt::is_loopback(settings_.server_address) && c.tries == kNameTries) {
        // The server went with the PC that ran it: this PC takes over.
        std::string ignored;
        netbios_serve_names(settings_.server_address, server_port(), ignored);
        name_request(c);
      } else {
        finish(c, c.command == ncb::kCall ? ncb::kNoAnswer : ncb::kSystemError);
      }
    }
    if (c.stage == Cmd::kConnecting && c.fd >= 0) {
      pollfd pf{c.fd, POLLOUT, 0};
      if (poll(&pf, 1, 0) > 0) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err) finish(c, ncb::kNoAnswer);
        else call_connected(c);
      }
    } else if (c.stage == Cmd::kHeld && (c.crossed || t >= c.retry_at)) {
      c.crossed = true;  // the other side may never call: the hold ends
      call_connected(c);
    }
    if (c.result == ncb::kPending && c.stage == Cmd::kRequested) read_call(c);
    if (c.result == ncb::kPending && c.deadline_ms && t >= c.deadline_ms) time_out(c);
  }
  for (auto& [lsn, s] : sessions_) {
    if (s->closed) continue;
    read_session(*s);
    if (!s->closed) flush_sends(*s);
    match_receives(*s);
  }
  tend_names();
  write_results();
}

void NetbiosAdapter::write_results() {
  for (auto it = cmds_.begin(); it != cmds_.end();) {
    Cmd& c = **it;
    if (c.result == ncb::kPending) {
      ++it;
      continue;
    }
    uint32_t b = c.block;
    if (block_fits(b, ncb::kSize)) {
      switch (c.command) {
        case ncb::kAddName:
          if (c.result == ncb::kOk) poke8(b + ncb::kNum, c.number);
          break;
        case ncb::kCall:
        case ncb::kListen:
          if (c.result == ncb::kOk) {
            poke8(b + ncb::kLsn, c.lsn);
            std::memcpy(linear(b + ncb::kCallName), c.call_name.data(), 16);
          }
          break;
        case ncb::kHangUp:
          if (c.result == ncb::kOk) poke8(b + ncb::kLsn, 0);
          break;
        case ncb::kReceive:
          if ((c.result == ncb::kOk || c.result == ncb::kIncomplete) && c.data.size() <= c.length &&
              block_fits(c.buffer, uint32_t(c.data.size()))) {
            if (!c.data.empty()) std::memcpy(linear(c.buffer), c.data.data(), c.data.size());
            poke16(b + ncb::kLength, uint16_t(c.data.size()));
          }
          break;
        default: break;
      }
      poke8(b + ncb::kRetCode, c.result);
      poke8(b + ncb::kCmdCplt, c.result);
    }
    drop_fd(c.fd);
    ++completed_;
    it = cmds_.erase(it);
  }
}

// --- the PC's stand-in ---------------------------------------------------------

namespace {

constexpr int kDefaultNamePort = 137, kDefaultSessionPort = 139;
constexpr int kUnprivilegedNamePort = 10137, kUnprivilegedSessionPort = 10139;
constexpr Ticks kPumpPeriod = kPitHz / 1000;
constexpr Ticks kWatchdogGrace = 60 * kPitHz;

struct StandIn {
  std::unique_ptr<NetbiosAdapter> adapter;
  std::unique_ptr<nbt::NameServer> server;
  uint32_t server_address = 0;
  uint16_t server_port = 0;
  Event pump;
};
StandIn& standin() {
  static StandIn s;
  return s;
}

bool may_bind_privileged() {
  if (geteuid() == 0) return true;
  std::ifstream f("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  int start = 1024;
  return (f >> start) && start <= kDefaultNamePort;
}

void pump_event() {
  StandIn& s = standin();
  if (!s.adapter) return;
  bool waiting = s.adapter->awaiting_peer();
  if (waiting && clock_mode() == ClockMode::Virtual) {
    // Datagrams that complete nothing (a flood of them) do not hurry the
    // clock on: the millisecond is waited out unless a block completes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    const uint64_t done = s.adapter->completed();
    do s.adapter->pump(1);
    while (s.adapter->completed() == done && s.adapter->awaiting_peer() && std::chrono::steady_clock::now() < until);
  } else {
    s.adapter->pump(0);
  }
  // A PC waiting on its peers is not stuck.
  if (waiting && watchdog_deadline() != 0 && watchdog_deadline() < now() + kWatchdogGrace)
    set_watchdog_deadline(now() + kWatchdogGrace);
  s.pump.schedule_in(kPumpPeriod);
}

bool split_address(const std::string& text, uint32_t& addr, int& port, std::string& error) {
  std::string a = text;
  if (size_t colon = text.find(':'); colon != std::string::npos) {
    a = text.substr(0, colon);
    int64_t p;
    if (!parse_int(text.substr(colon + 1), 1, 65535, p)) {
      error = "the port of " + text + " must be a number from 1 to 65535";
      return false;
    }
    port = int(p);
  }
  if (!nbt::parse_ipv4(a, addr)) {
    error = a + " is not an IPv4 address";
    return false;
  }
  return true;
}

}  // namespace

bool netbios_check_address(const std::string& text, bool with_port, std::string& error) {
  uint32_t a;
  int port = 0;
  if (!with_port && text.find(':') != std::string::npos) {
    error = "an address without a port is wanted";
    return false;
  }
  return split_address(text, a, port, error);
}

bool netbios_serve_names(uint32_t address, uint16_t port, std::string& error) {
  StandIn& s = standin();
  if (s.server && s.server->running() && s.server_address == address && s.server_port == port) return true;
  auto server = std::make_unique<nbt::NameServer>();
  if (!server->start(address, port, error)) return false;
  s.server = std::move(server);
  s.server_address = address;
  s.server_port = port;
  return true;
}

void netbios_reset() {
  StandIn& s = standin();
  s.pump.cancel();
  s.adapter.reset();
  if (s.server) s.server->stop();
  s.server.reset();
}

bool netbios_running() { return standin().adapter != nullptr; }
NetbiosAdapter* netbios_adapter() { return standin().adapter.get(); }

void netbios_int5c(Regs& r) {
  NetbiosAdapter* a = netbios_adapter();
  if (!a) return;
  r.set_al(a->submit(service_linear(r.es, r.bx())));
}

bool netbios_start(std::string& error) {
  StandIn& st = standin();
  if (st.adapter) return true;
  const NetbiosSetting& cfg = config().netbios;
  if (!cfg.enabled) {
    error = "netbios: NetBIOS is off on this PC (--netbios off)";
    return false;
  }
  bool privileged = may_bind_privileged();
  int name_port = cfg.name_port ? cfg.name_port : privileged ? kDefaultNamePort : kUnprivilegedNamePort;
  int session_port = cfg.session_port ? cfg.session_port : privileged ? kDefaultSessionPort : kUnprivilegedSessionPort;
  uint32_t serve = 0;
  if (!cfg.serve.empty()) {
    int ignored = 0;
    if (!split_address(cfg.serve, serve, ignored, error)) return false;
    if (!netbios_serve_names(serve, uint16_t(name_port), error)) return false;
  }
  uint32_t server = serve ? serve : 0x7F000001u;
  int server_port = name_port;
  if (!cfg.server.empty() && !split_address(cfg.server, server, server_port, error)) return false;
  NetbiosAdapter::Settings s;
  if (!cfg.address.empty()) {
    int ignored = 0;
    if (!split_address(cfg.address, s.own_address, ignored, error)) return false;
  }
  s.server_address = server;
  s.name_port = uint16_t(name_port);
  s.server_port = uint16_t(server_port);
  s.session_port = uint16_t(session_port);
  // The name server's own address: this PC serves the names there, and its
  // node shares the server's port.
  if (s.own_address == server && server_port == name_port) {
    if (!netbios_serve_names(server, uint16_t(server_port), error)) return false;
    s.shared_server = st.server.get();
  }
  auto adapter = std::make_unique<NetbiosAdapter>();
  if (!adapter->open(s, error)) return false;
  adapter->hold_calls_for_crossing(cfg.hold_calls);
  if (!adapter->probe_server(300)) {
    // Nobody serves names here yet: on this machine, this PC does, unless
    // another PC started one at the same moment.
    bool serving = nbt::is_loopback(server) && netbios_serve_names(server, uint16_t(server_port), error);
    if (!serving && !adapter->probe_server(1000)) {
      if (error.empty())
        error = "netbios: no name server answers at " + nbt::ipv4_text(server) + ":" + std::to_string(server_port);
      return false;
    }
  }
  st.adapter = std::move(adapter);
  set_vector(0x5C, register_handler(netbios_int5c, "netbios int 5c"));
  set_real_vector_stand_in(0x5C);
  st.pump.set_callback(pump_event, "netbios pump");
  st.pump.schedule_in(kPumpPeriod);
  return true;
}

}  // namespace pc
