#include "platform/services/nbt_name_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

void NameTable::expire(Clock::time_point now) {
  for (auto it = names_.begin(); it != names_.end();)
    it = it->second.expires <= now ? names_.erase(it) : std::next(it);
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

// Answers as the standard lays them out: every response carries one record
// about the name asked; a registration or release answer echoes the address
// in question (also when refused), a failed query a NULL record.
std::optional<NamePacket> NameTable::handle(const NamePacket& q, uint32_t sender, Clock::time_point now) {
  if (q.response) return std::nullopt;
  expire(now);
  NamePacket r;
  r.id = q.id;
  r.response = true;
  r.authoritative = true;
  r.name = q.name;
  r.has_record = true;
  auto it = names_.find(q.name);
  switch (q.opcode) {
    case op::kQuery:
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
      return r;
    case op::kRegistration:
    case op::kRefresh:
    case op::kRefreshAlt: {
      // A refresh is answered as a registration.
      r.opcode = op::kRegistration;
      r.recursion_desired = true;
      r.recursion_available = true;
      r.has_address = true;
      r.nb_flags = q.nb_flags;
      r.address = q.address;
      // Only a unique name, for the sender's own address: nobody registers
      // a name that points at somebody else.
      if (!q.has_record || (q.nb_flags & kNbFlagsGroup) || q.address != sender || q.address == 0) {
        r.rcode = rcode::kRefused;
      } else if (it != names_.end() && it->second.address != q.address) {
        r.rcode = rcode::kActive;
      } else if (it == names_.end() && !room_for(q.address)) {
        r.rcode = rcode::kServerFailure;
      } else {
        uint32_t ttl = q.ttl == 0 || q.ttl > kMaxTtl ? kMaxTtl : q.ttl;
        names_[q.name] = Record{q.address, now + std::chrono::seconds(ttl)};
        r.ttl = ttl;
      }
      return r;
    }
    case op::kRelease:
      r.opcode = op::kRelease;
      r.has_address = true;
      r.nb_flags = q.nb_flags;
      r.address = q.address;
      // Only its owner releases a name; one nobody holds is released already.
      if (!q.has_record || q.address != sender) r.rcode = rcode::kRefused;
      else if (it != names_.end() && it->second.address != q.address) r.rcode = rcode::kActive;
      else if (it != names_.end()) names_.erase(it);
      return r;
    default: return std::nullopt;
  }
}

// One address holds at most a PC's names, and the last places of the table
// are kept for addresses that hold none yet: one sender filling the table
// cannot keep the next game's PCs out.
bool NameTable::room_for(uint32_t address) const {
  size_t held = held_by(address);
  if (held >= kMaxNamesPerAddress) return false;
  size_t limit = held == 0 ? kMaxNames : kMaxNames - kKeptForNewAddresses;
  return names_.size() < limit;
}

bool NameServer::start(uint32_t address, uint16_t port, std::string& error) {
  stop();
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
  stopping_ = false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void NameServer::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void NameServer::serve() {
  uint8_t buf[1024];
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0 || from.sin_family != AF_INET) continue;
    auto q = read_name_packet(buf, size_t(n));
    if (!q) continue;  // garbage gets no answer
    auto r = table_.handle(*q, ntohl(from.sin_addr.s_addr), NameTable::Clock::now());
    if (!r) continue;
    std::vector<uint8_t> out = write_name_packet(*r);
    sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  }
}

}  // namespace pc::nbt
