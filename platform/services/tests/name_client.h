// A client of the PCs' name server (at 127.0.0.1, or `server`) on a test's
// name port, from a UDP socket at an address of its own: a stranger
// registering and asking.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/nbt_packets.h"

namespace testing_support {

struct NameClient {
  int fd;
  uint16_t port;
  bool bound = false;
  uint32_t server = 0x7F000001;
  // `own_port` 0: any free one.
  NameClient(uint32_t address, uint16_t name_port, uint16_t own_port = 0) : port(name_port) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_port = htons(own_port);
    me.sin_addr.s_addr = htonl(address);
    bound = bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0;
  }
  ~NameClient() { close(fd); }
  NameClient(const NameClient&) = delete;
  NameClient& operator=(const NameClient&) = delete;
  // The server's answer, after any WACK (whose time it waits); nullopt when
  // none comes within a second.
  std::optional<pc::nbt::NamePacket> ask(const pc::nbt::NamePacket& p) {
    send(p);
    long wait_s = 1;
    for (int wacks = 0; wacks <= 2; ++wacks) {
      auto r = receive(wait_s);
      if (!r || r->opcode != pc::nbt::op::kWack) return r;
      wait_s = long(r->ttl) + 1;
    }
    return std::nullopt;
  }
  void send(const pc::nbt::NamePacket& p) {
    std::vector<uint8_t> out = pc::nbt::write_name_packet(p);
    sockaddr_in ns{};
    ns.sin_family = AF_INET;
    ns.sin_port = htons(port);
    ns.sin_addr.s_addr = htonl(server);
    sendto(fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&ns), sizeof ns);
  }
  // The next packet from the server, or nullopt when none comes in time.
  std::optional<pc::nbt::NamePacket> receive(long seconds) {
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    uint8_t buf[1024];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? pc::nbt::read_name_packet(buf, size_t(n)) : std::nullopt;
  }
  // The address the server gives for the name, or 0.
  uint32_t query(const std::string& name) { return holder(name).value_or(0); }
  // The same, nullopt when no answer came.
  std::optional<uint32_t> holder(const std::string& name) {
    pc::nbt::NamePacket q;
    q.id = 0x5151;
    q.opcode = pc::nbt::op::kQuery;
    q.recursion_desired = true;
    q.name = pc::nbt::make_name(name);
    auto r = ask(q);
    if (!r) return std::nullopt;
    return r->rcode == 0 && r->has_address ? r->address : 0;
  }
  // The address the server gives for the name once it gives one (asked every
  // 250 ms: a server answers one source's questions a few a second), or 0
  // when it gives none within `seconds`.
  uint32_t wait_for_holder(const std::string& name, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      if (uint32_t a = query(name)) return a;
      if (std::chrono::steady_clock::now() >= end) return 0;
      std::this_thread::sleep_for(kAskEvery);
    }
  }
  // How often a client asks one server: no faster than a server answers one
  // source (eight at once, then one each 250 ms).
  static constexpr std::chrono::milliseconds kAskEvery{250};
  // The answer's RCODE, or -1 when none came.
  int register_name(const std::string& name, uint32_t address, uint32_t ttl = 3600) {
    auto r = ask(registration(name, address, ttl));
    return r ? r->rcode : -1;
  }
  // Registers the name and, once the server says it waits (a WACK: the
  // table is full and owners are asked), releases it, as a PC's NetBIOS does
  // when its user gives the add up. True when the WACK came and the release
  // was granted.
  bool register_and_give_up(const std::string& name, uint32_t address) {
    pc::nbt::NamePacket p = registration(name, address, 3600);
    send(p);
    auto wack = receive(1);
    if (!wack || wack->opcode != pc::nbt::op::kWack) return false;
    p.opcode = pc::nbt::op::kRelease;
    p.recursion_desired = false;
    p.ttl = 0;
    send(p);
    auto r = receive(1);
    return r && r->opcode == pc::nbt::op::kRelease && r->rcode == 0;
  }
  static pc::nbt::NamePacket registration(const std::string& name, uint32_t address, uint32_t ttl) {
    pc::nbt::NamePacket p;
    p.id = 0x5252;
    p.opcode = pc::nbt::op::kRegistration;
    p.recursion_desired = true;
    p.name = pc::nbt::make_name(name);
    p.has_record = p.has_address = true;
    p.ttl = ttl;
    p.nb_flags = pc::nbt::kNbFlagsPNode;
    p.address = address;
    return p;
  }
};

}  // namespace testing_support
