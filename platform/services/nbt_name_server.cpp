#include "platform/services/nbt_name_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace pc::nbt {

std::string ipv4_text(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 255) + "." + std::to_string(a >> 8 & 255) + "." +
         std::to_string(a & 255);
}

bool parse_ipv4(const std::string& text, uint32_t& out) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  out = ntohl(a.s_addr);
  return true;
}

// A name goes with its time to live, or once its owner has let every try of
// a challenge go unanswered, whether or not the registration that asked
// still waits.
void NameTable::expire(Clock::time_point now) {
  for (auto it = names_.begin(); it != names_.end();) {
    const Record& r = it->second;
    bool gone = r.challenge && r.tries >= kChallengeTries && now >= r.next;
    it = r.expires <= now || gone ? names_.erase(it) : std::next(it);
  }
}

std::optional<uint32_t> NameTable::lookup(const Name& n, Clock::time_point now) {
  expire(now);
  auto it = names_.find(n);
  if (it == names_.end()) return std::nullopt;
  return it->second.address;
}

size_t NameTable::held_by(uint32_t address) const {
  size_t n = 0;
  for (const auto& [name, r] : names_) n += r.address == address;
  return n;
}

NamePacket NameTable::reply_to(const NamePacket& q) {
  NamePacket r;
  r.id = q.id;
  r.response = true;
  r.authoritative = true;
  r.name = q.name;
  r.has_record = true;
  return r;
}

// A refresh is answered as a registration; the answer echoes the record
// asked for, also when refused.
NamePacket NameTable::registration_reply(const NamePacket& q) {
  NamePacket r = reply_to(q);
  r.opcode = op::kRegistration;
  r.recursion_desired = true;
  r.recursion_available = true;
  r.has_address = true;
  r.nb_flags = q.nb_flags;
  r.address = q.address;
  return r;
}

// Answers as the standard lays them out: every response carries one record
// about the name asked; a registration or release answer echoes the address
// in question (also when refused), a failed query a NULL record.
std::vector<Datagram> NameTable::handle(const NamePacket& q, uint32_t sender, uint16_t port, Clock::time_point now,
                                        std::optional<Clock::time_point> arrived) {
  std::vector<Datagram> out;
  // A place freed since is the waiting registrations' before this packet's.
  expire(now);
  settle(out, now);
  if (q.response) {
    on_answer(q, sender, port, now, arrived.value_or(now), out);
    settle(out, now);
    return out;
  }
  auto it = names_.find(q.name);
  // A multi-homed registration of one address is a registration; the
  // names of this table live at one address each.
  const bool multi_homed = q.opcode == op::kMultiHomed;
  if (multi_homed && !q.more_addresses.empty()) {
    out.push_back({refusal(q, rcode::kRefused), sender, port});
    return out;
  }
  switch (q.opcode) {
    case op::kQuery: {
      if (q.question_type == kTypeNbstat) {
        node_status(q, sender, port, out);
        break;
      }
      NamePacket r = reply_to(q);
      r.opcode = op::kQuery;
      r.recursion_desired = true;
      r.recursion_available = true;
      if (it == names_.end()) {
        r.rcode = rcode::kNameError;
        r.record_type = kTypeNull;
      } else {
        r.ttl = uint32_t(std::chrono::duration_cast<std::chrono::seconds>(it->second.expires - now).count());
        r.has_address = true;
        r.nb_flags = kNbFlagsPNode;
        r.address = it->second.address;
      }
      out.push_back({r, sender, port});
      break;
    }
    case op::kRegistration:
    case op::kMultiHomed:
    case op::kRefresh:
    case op::kRefreshAlt: {
      NamePacket r = registration_reply(q);
      Waiting* asked = waiting_for(sender, q.name);
      // Only a unique name, for the sender's own address: nobody registers
      // a name that points at somebody else.
      if (!q.has_record || (q.nb_flags & kNbFlagsGroup) || q.address != sender || q.address == 0) {
        r.rcode = rcode::kRefused;
      } else if (asked) {
        // Sent again while its challenges run: the answer goes to the latest.
        asked->request = q;
        asked->port = port;
        out.push_back({wack(*asked), sender, port});
        break;
      } else if (it != names_.end() && it->second.address != q.address) {
        // Held by another: its holder is asked whether it still holds it.
        contest(q, sender, port, now, out);
        break;
      } else if (it == names_.end() && !room_for(q.address)) {
        // All places taken: an address's first name may have a place given up.
        if (held_by(q.address) == 0) {
          challenge(q, sender, port, now, out);
          break;
        }
        r.rcode = rcode::kServerFailure;
      } else {
        r.ttl = enter(q, sender, port, now);
      }
      out.push_back({r, sender, port});
      break;
    }
    case op::kRelease: release(q, sender, port, now, out); break;
    default:
      // Every request gets an answer: one we do not serve, at once.
      out.push_back({not_served(q), sender, port});
      return out;
  }
  settle(out, now);
  return out;
}

NamePacket NameTable::release_reply(const NamePacket& q) {
  NamePacket r = reply_to(q);
  r.opcode = op::kRelease;
  r.has_address = true;
  r.nb_flags = q.nb_flags;
  r.address = q.address;
  return r;
}

// Only its owner releases a name, and only when it no longer answers for it:
// the holder is asked at its address on the name port, so a release forged
// with the holder's address moves nothing while the holder runs. One nobody
// holds is released already; one another address holds is not the sender's.
// A registration of the name the sender still waits for (for room, or for
// the answer of the name's holder) is given up.
void NameTable::release(const NamePacket& q, uint32_t sender, uint16_t port, Clock::time_point now,
                        std::vector<Datagram>& out) {
  NamePacket r = release_reply(q);
  if (!q.has_record || q.address != sender) {
    r.rcode = rcode::kRefused;
    return out.push_back({r, sender, port});
  }
  for (auto w = waiting_.begin(); w != waiting_.end();)
    w = w->address == sender && w->request.name == q.name ? end_wait(w) : std::next(w);
  auto it = names_.find(q.name);
  if (it == names_.end()) return out.push_back({r, sender, port});
  if (it->second.address != q.address) {
    r.rcode = rcode::kActive;
    return out.push_back({r, sender, port});
  }
  for (Release& pending : releases_)
    if (pending.request.name == q.name) {  // sent again: the answer goes to the latest
      pending.request = q;
      pending.port = port;
      return;
    }
  // Its holder is asked as soon as the name has credit for a challenge.
  Record& holder = it->second;
  const bool now_asked = take_credit(holder, now);
  releases_.push_back({q, sender, port, now_asked ? ask(q.name, holder, now, out) : Challenge{q.name, 0}, now_asked});
}

// A challenge under way is joined for nothing; one started on a contest's or
// a release's account spends the name's credit, which comes back one per
// period.
bool NameTable::take_credit(Record& r, Clock::time_point now) {
  if (r.challenge) return true;
  if (r.credit >= kChallengeBurst) {
    r.credit_at = now + kChallengeEvery;
  } else if (now >= r.credit_at) {
    const auto gained = 1 + (now - r.credit_at) / kChallengeEvery;
    r.credit = int(std::min<int64_t>(kChallengeBurst, r.credit + gained));
    r.credit_at += gained * kChallengeEvery;
  }
  if (r.credit == 0) return false;
  --r.credit;
  return true;
}

// A request of a kind this server does not serve: IMP_ERR, about the name
// asked, with the request's record when it had one.
NamePacket NameTable::not_served(const NamePacket& q) {
  NamePacket r = reply_to(q);
  r.opcode = q.opcode;
  r.rcode = rcode::kNotImplemented;
  r.has_address = q.has_address;
  r.nb_flags = q.nb_flags;
  r.address = q.address;
  r.ttl = q.ttl;
  if (!q.has_address) r.record_type = kTypeNull;
  return r;
}

// A server is no node: asked for its names, it has none.
void NameTable::node_status(const NamePacket& q, uint32_t sender, uint16_t port, std::vector<Datagram>& out) {
  NamePacket r = reply_to(q);
  r.opcode = op::kQuery;
  r.record_type = kTypeNbstat;
  out.push_back({r, sender, port});
}

bool NameTable::answers_challenge(const NamePacket& a, uint32_t sender, uint16_t port) const {
  if (!a.response || a.opcode != op::kQuery) return false;
  auto it = names_.find(a.name);
  return it != names_.end() && it->second.challenge == a.id && sender == it->second.address && port == name_port_;
}

// One address holds at most a PC's names, and the last places of the table
// are kept for addresses that hold none yet: one sender filling the table
// cannot keep the next game's PCs out.
bool NameTable::room_for(uint32_t address) const {
  size_t held = held_by(address);
  if (held >= kMaxNamesPerAddress) return false;
  return names_.size() < (held == 0 ? kMaxNames : kMaxNames - kKeptForNewAddresses);
}

NameTable::Clock::duration NameTable::challenge_timer(uint32_t owner) {
  return is_loopback(owner) ? kLoopbackChallengeTimer : kChallengeTimer;
}

// Registers or refreshes the name for `address`; returns the TTL granted.
uint32_t NameTable::enter(const NamePacket& q, uint32_t address, uint16_t port, Clock::time_point now) {
  uint32_t ttl = q.ttl == 0 || q.ttl > kMaxTtl ? kMaxTtl : q.ttl;
  Record& r = names_[q.name];
  r.address = address;
  r.expires = now + std::chrono::seconds(ttl);
  heard_from(r, now);
  return ttl;
}

NameTable::Waiting* NameTable::waiting_for(uint32_t sender, const Name& name) {
  for (Waiting& w : waiting_)
    if (w.address == sender && w.request.name == name) return &w;
  return nullptr;
}

void NameTable::heard_from(Record& r, Clock::time_point now) {
  r.heard = now;
  r.challenge.reset();
  r.tries = 0;
}

// An owner's answer counts by its challenge's id: one the owner's address
// could be forged to answer with must not be guessable. At most kMaxNames
// challenges run at once, so a free id is always there.
uint16_t NameTable::next_challenge_id() {
  return fresh_id([&](uint16_t id) {
           return std::any_of(names_.begin(), names_.end(), [&](const auto& n) { return n.second.challenge == id; });
         }).value();
}

// To the owner's address on the name port, never where a packet came from:
// a packet forged with the owner's address cannot move where it is asked.
Datagram NameTable::challenge_query(const Name& name, const Record& r) const {
  Datagram d;
  d.packet.id = *r.challenge;
  d.packet.opcode = op::kQuery;
  d.packet.name = name;
  d.address = r.address;
  d.port = name_port_;
  return d;
}

// The table is full: the owners of the names heard from longest ago are
// asked whether they still hold them (a name query to where each last spoke
// from), and the registration waits, with a WACK to the sender, until one
// of them gives a name up by not answering, or all have answered. An owner
// still being asked for a registration given up is asked on from the try
// it had reached: giving up and registering again starts nobody afresh.
void NameTable::challenge(const NamePacket& q, uint32_t sender, uint16_t port, Clock::time_point now,
                          std::vector<Datagram>& out) {
  auto refuse = [&] { out.push_back({refusal(q, rcode::kServerFailure), sender, port}); };
  if (!may_wait(sender)) return refuse();
  const std::set<Name> asked = asked_for_waits();
  std::vector<std::map<Name, Record>::iterator> candidates;
  for (auto it = names_.begin(); it != names_.end(); ++it)
    if (it->second.address != sender && !asked.contains(it->first)) candidates.push_back(it);
  size_t take = std::min(candidates.size(), kChallengedPerRegistration);
  if (take == 0) return refuse();
  std::partial_sort(candidates.begin(), candidates.begin() + long(take), candidates.end(),
                    [](auto a, auto b) { return a->second.heard < b->second.heard; });
  Waiting& w = waiting_.emplace_back(Waiting{q, sender, port, {}, false});
  for (size_t i = 0; i < take; ++i) w.challenges.push_back(ask(candidates[i]->first, candidates[i]->second, now, out));
  out.push_back({wack(w), sender, port});
}

// A registration of a name another address holds: as RFC 1002 has it, the
// holder is asked (the same challenge a full table uses, with its tries and
// times) and keeps the name when it answers for it; the newcomer then gets
// ACT_ERR. A holder that says it no longer holds the name, or does not answer,
// loses it to the newcomer. A registration from yet another address while one
// waits for the name is refused at once: whichever way the challenge ends, the
// name is not the later one's.
void NameTable::contest(const NamePacket& q, uint32_t sender, uint16_t port, Clock::time_point now,
                        std::vector<Datagram>& out) {
  bool claimed = std::any_of(waiting_.begin(), waiting_.end(),
                             [&](const Waiting& w) { return w.request.name == q.name && w.address != sender; });
  Record& holder = names_.find(q.name)->second;
  if (claimed || held_by(sender) >= kMaxNamesPerAddress || !may_wait(sender) || !take_credit(holder, now))
    return out.push_back({refusal(q, rcode::kActive), sender, port});
  Waiting& w = waiting_.emplace_back(Waiting{q, sender, port, {}, true, holder.address});
  w.challenges.push_back(ask(q.name, holder, now, out));
  out.push_back({wack(w), sender, port});
}

// Every waiting place counts, whatever the wait is for.
bool NameTable::may_wait(uint32_t sender) const {
  auto own = std::count_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.address == sender; });
  return waiting_.size() < kMaxWaiting && size_t(own) < kMaxWaitingPerAddress;
}

NamePacket NameTable::refusal(const NamePacket& q, uint8_t code) {
  NamePacket r = registration_reply(q);
  r.rcode = code;
  return r;
}

// Starts the owner's challenge, or joins the one under way; within a try's
// time the query goes again unchanged (an answer to either counts).
NameTable::Challenge NameTable::ask(const Name& name, Record& r, Clock::time_point now, std::vector<Datagram>& out) {
  if (!r.challenge) {
    r.challenge = next_challenge_id();
    r.serial = ++next_serial_;
    r.tries = 0;
    r.next = now;
    r.asked = now;
    r.denied = false;
  }
  if (now >= r.next) ask_again(name, r, now, out);
  else out.push_back(challenge_query(name, r));
  return {name, r.serial};
}

// The next try of the owner's challenge, the timer doubling from the first.
void NameTable::ask_again(const Name& name, Record& r, Clock::time_point now, std::vector<Datagram>& out) {
  r.next = now + challenge_timer(r.address) * (1 << r.tries);
  ++r.tries;
  out.push_back(challenge_query(name, r));
}

std::set<Name> NameTable::asked_for_waits() const {
  std::set<Name> asked;
  for (const Waiting& w : waiting_)
    for (const Challenge& c : w.challenges)
      if (open(c)) asked.insert(c.name);
  return asked;
}

// Patience for every try of every challenge, and a second to spare.
NamePacket NameTable::wack(const Waiting& w) const {
  Clock::duration longest{};
  for (const Challenge& c : w.challenges)
    if (auto it = names_.find(c.name); it != names_.end())
      longest = std::max(longest, challenge_timer(it->second.address) * ((1 << kChallengeTries) - 1));
  NamePacket p = reply_to(w.request);
  p.opcode = op::kWack;
  p.ttl = uint32_t(std::chrono::ceil<std::chrono::seconds>(longest).count()) + 1;
  p.wack_flags = uint16_t((w.request.opcode & 15) << 11 | (w.request.recursion_desired ? 0x0100 : 0));
  return p;
}

// An owner's answer to a challenge, one that came after the question: a
// positive one keeps the name (and nobody's contest or release asks again
// for a while); a negative one (it holds the name no longer) is asked again
// with an id of its own, and the name goes when that answer says so too.
// A forger must guess both ids while the owner's answers are on their way.
void NameTable::on_answer(const NamePacket& a, uint32_t sender, uint16_t port, Clock::time_point now,
                          Clock::time_point arrived, std::vector<Datagram>& out) {
  if (a.opcode != op::kQuery) return;
  auto it = names_.find(a.name);
  if (it == names_.end()) return;
  Record& r = it->second;
  if (!answers_challenge(a, sender, port) || arrived < r.asked) return;
  if (a.rcode != rcode::kOk) {
    if (r.denied) return void(names_.erase(it));
    r.denied = true;
    r.challenge = next_challenge_id();
    r.tries = 0;
    r.asked = now;
    ask_again(a.name, r, now, out);
  } else if (a.has_address && a.address == r.address) {
    heard_from(r, now);
  }
}

bool NameTable::open(const Challenge& c) const {
  auto it = names_.find(c.name);
  return it != names_.end() && it->second.challenge && it->second.serial == c.serial;
}

// A registration that contested a name takes its place as soon as the holder
// has lost it (before any wait for room can take that place), and is refused
// once the holder has answered for it. Then each registration waiting for
// room, in order of arrival, takes a place as soon as one is free for it; it
// is refused once every owner it asked has answered.
void NameTable::settle(std::vector<Datagram>& out, Clock::time_point now) {
  for (bool contests : {true, false})
    for (auto w = waiting_.begin(); w != waiting_.end();) {
      if (w->contest != contests) {
        ++w;
        continue;
      }
      bool asking =
          std::any_of(w->challenges.begin(), w->challenges.end(), [&](const Challenge& c) { return open(c); });
      auto held = names_.find(w->request.name);
      // The holder lost the name: the contest takes its place.
      bool room = w->contest ? held_by(w->address) < kMaxNamesPerAddress : room_for(w->address);
      NamePacket r = registration_reply(w->request);
      if (held != names_.end() && held->second.address != w->address && !(w->contest && asking)) {
        r.rcode = rcode::kActive;
      } else if (held == names_.end() ? room : held->second.address == w->address) {
        r.ttl = enter(w->request, w->address, w->port, now);
        if (w->contest && held == names_.end()) out.push_back(conflict_demand(*w));
      } else if (asking) {
        ++w;
        continue;
      } else {
        r.rcode = rcode::kServerFailure;
      }
      out.push_back({r, w->address, w->port});
      w = end_wait(w);
    }
  // A release is granted once the holder has lost the name (it said so, or
  // let every try go unanswered), and refused once it has answered for it.
  for (auto rel = releases_.begin(); rel != releases_.end();) {
    auto held = names_.find(rel->request.name);
    NamePacket r = release_reply(rel->request);
    if (held != names_.end() && held->second.address == rel->address) {
      if (!rel->started || open(rel->challenge)) {
        ++rel;
        continue;
      }
      r.rcode = rcode::kActive;
    }
    out.push_back({r, rel->address, rel->port});
    rel = releases_.erase(rel);
  }
}

// The holder that lost a contested name may only have been held up (a
// process stopped while it was asked): RFC 1002's NAME CONFLICT DEMAND tells
// it the name is another's now, so that it stops claiming it.
Datagram NameTable::conflict_demand(const Waiting& w) {
  Datagram d;
  d.packet = reply_to(w.request);
  d.packet.id = next_challenge_id();
  d.packet.opcode = op::kRegistration;
  d.packet.recursion_desired = true;
  d.packet.recursion_available = true;
  d.packet.rcode = rcode::kConflict;
  d.packet.has_address = true;
  d.packet.nb_flags = kNbFlagsPNode;
  d.packet.address = w.holder;
  d.address = w.holder;
  d.port = name_port_;
  return d;
}

// However a wait ends, the owners it still asks keep their names and their
// challenges' progress: the next registration that finds no room may ask
// them (a name counts as asked only while a wait asks it), and one whose
// last try has been sent is dropped when that try's time is up.
std::list<NameTable::Waiting>::iterator NameTable::end_wait(std::list<Waiting>::iterator w) {
  return waiting_.erase(w);
}

std::vector<Datagram> NameTable::tick(Clock::time_point now) {
  std::vector<Datagram> out;
  expire(now);
  // Names whose owners let the last try go unanswered went with expire().
  for (Waiting& w : waiting_)
    for (Challenge& c : w.challenges) {
      if (!open(c)) continue;
      Record& r = names_.find(c.name)->second;
      if (now >= r.next) ask_again(c.name, r, now, out);
    }
  for (Release& rel : releases_) {
    auto held = names_.find(rel.request.name);
    if (held == names_.end()) continue;
    if (!rel.started && take_credit(held->second, now)) {
      rel.challenge = ask(rel.request.name, held->second, now, out);
      rel.started = true;
    } else if (rel.started && open(rel.challenge) && now >= held->second.next) {
      ask_again(rel.request.name, held->second, now, out);
    }
  }
  settle(out, now);
  return out;
}

std::optional<NameTable::Clock::time_point> NameTable::next_timer() const {
  std::optional<Clock::time_point> t;
  auto sooner = [&](Clock::time_point at) {
    if (!t || at < *t) t = at;
  };
  for (const Waiting& w : waiting_)
    for (const Challenge& c : w.challenges)
      if (open(c)) sooner(names_.find(c.name)->second.next);
  for (const Release& rel : releases_)
    if (auto held = names_.find(rel.request.name); held != names_.end()) {
      if (!rel.started) sooner(held->second.credit_at);
      else if (open(rel.challenge)) sooner(held->second.next);
    }
  for (const auto& [name, r] : names_)
    if (r.challenge && r.tries >= kChallengeTries) sooner(r.next);
  return t;
}

int64_t wall_ns() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void stamp_arrivals(int fd) {
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

long receive_datagram(int fd, uint8_t* buf, size_t size, NodeDatagram& from) {
  sockaddr_in sa{};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  iovec io{buf, size};
  msghdr m{};
  m.msg_name = &sa;
  m.msg_namelen = sizeof sa;
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(fd, &m, MSG_DONTWAIT);
  if (n < 0) return -1;
  from.address = sa.sin_family == AF_INET ? ntohl(sa.sin_addr.s_addr) : 0;
  from.port = sa.sin_family == AF_INET ? ntohs(sa.sin_port) : 0;
  // No stamp (the option refused): the datagram counts as arriving now,
  // which a question asked before it never mistakes for an earlier one.
  from.stamp_ns = wall_ns();
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec t;
      std::memcpy(&t, CMSG_DATA(c), sizeof t);
      from.stamp_ns = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
  return long(n);
}

bool NameServer::start(uint32_t address, uint16_t port, std::string& error) {
  stop();
  table_ = NameTable(port);
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error = std::string("name server: no socket: ") + std::strerror(errno);
    return false;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    error = "name server: cannot bind " + ipv4_text(address) + ":" + std::to_string(port) + ": " + std::strerror(errno);
    close(fd_);
    fd_ = -1;
    return false;
  }
  stamp_arrivals(fd_);
  stopping_ = false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void NameServer::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (const int node = node_.exchange(-1); node >= 0) close(node);
}

bool NameServer::attach_node(int& inbox, int& sock, std::string& error) {
  int pair[2];
  if (!running() || socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
    error = std::string("netbios: cannot share the name server's port: ") +
            (running() ? std::strerror(errno) : "it does not run");
    return false;
  }
  sock = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (sock < 0) {
    error = std::string("netbios: cannot share the name server's port: ") + std::strerror(errno);
    close(pair[0]);
    close(pair[1]);
    return false;
  }
  inbox = pair[1];
  if (const int old = node_.exchange(pair[0]); old >= 0) close(old);
  return true;
}

// What a node at the server's address takes: questions to a node (a name
// query without recursion, which is how a name server asks a holder, and a
// node status request), and answers that no challenge of the server's
// waits for (the server's own answers to the node's requests among them).
bool NameServer::for_node(const NamePacket& p, uint32_t sender, uint16_t port) const {
  if (!p.response) return p.opcode == op::kQuery && (p.question_type == kTypeNbstat || !p.recursion_desired);
  return !table_.answers_challenge(p, sender, port);
}

void NameServer::send(const std::vector<Datagram>& out) {
  for (const Datagram& d : out) {
    if (d.port == 0) continue;
    std::vector<uint8_t> bytes = write_name_packet(d.packet);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(d.port);
    to.sin_addr.s_addr = htonl(d.address);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
}

void NameServer::serve() {
  constexpr auto kLook = std::chrono::milliseconds(50);  // how soon a stop is seen
  uint8_t buf[kNodeDatagramHeader + 1024];
  uint8_t* const packet = buf + kNodeDatagramHeader;
  while (!stopping_) {
    auto wait = kLook;
    if (auto t = table_.next_timer())
      wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*t - NameTable::Clock::now()),
                        std::chrono::milliseconds(0), kLook);
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, int(wait.count())) > 0) {
      NodeDatagram from;
      const long n = receive_datagram(fd_, packet, 1024, from);
      // Garbage gets no answer.
      if (auto q = n > 0 && from.port ? read_name_packet(packet, size_t(n)) : std::nullopt) {
        const int node = node_;
        if (node >= 0 && for_node(*q, from.address, from.port)) {
          std::memcpy(buf, &from.stamp_ns, 8);
          std::memcpy(buf + 8, &from.address, 4);
          std::memcpy(buf + 12, &from.port, 2);
          // A full inbox drops the datagram, as a full socket would; a
          // closed one (the node has gone) detaches it.
          if (::send(node, buf, kNodeDatagramHeader + size_t(n), MSG_DONTWAIT) < 0 && errno != EAGAIN &&
              errno != EWOULDBLOCK) {
            int expected = node;
            if (node_.compare_exchange_strong(expected, -1)) close(node);
          }
        } else {
          // When it came, by the kernel's stamp: a forged answer queued
          // before the question it would answer counts for nothing.
          const auto now = NameTable::Clock::now();
          const auto waited = std::chrono::nanoseconds(std::max<int64_t>(0, wall_ns() - from.stamp_ns));
          const bool question = !q->response && q->opcode == op::kQuery;
          if (!question || answers_.allow(from.address, now))
            send(table_.handle(*q, from.address, from.port, now, now - waited));
        }
      }
    }
    send(table_.tick(NameTable::Clock::now()));
  }
}

}  // namespace pc::nbt
