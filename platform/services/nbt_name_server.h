// A small NetBIOS name server (the name service of NetBIOS over TCP/IP, for
// P-nodes): names are registered, refreshed, queried and released over UDP.
// A record holds one address and lives for its time-to-live unless refreshed.
// It runs on a thread of its own; every packet it takes is checked, and its
// table has a fixed bound.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/nbt_packets.h"

namespace pc::nbt {

// The server's decisions, without sockets (tests and the fuzz target use it).
class NameTable {
 public:
  static constexpr size_t kMaxNames = 512;
  static constexpr size_t kMaxNamesPerAddress = 16;  // an adapter's whole name table
  static constexpr size_t kKeptForNewAddresses = 64;
  static constexpr uint32_t kMaxTtl = 3600;  // seconds a registration may ask for
  using Clock = std::chrono::steady_clock;
  // The reply to a request from `sender` (IPv4, host order), or nullopt when
  // the packet gets none (a response, a malformed packet).
  std::optional<NamePacket> handle(const NamePacket& request, uint32_t sender, Clock::time_point now);
  size_t size() const { return names_.size(); }
  size_t held_by(uint32_t address) const;
  std::optional<uint32_t> lookup(const Name& n, Clock::time_point now);

 private:
  struct Record {
    uint32_t address;
    Clock::time_point expires;
  };
  void expire(Clock::time_point now);
  bool room_for(uint32_t address) const;
  std::map<Name, Record> names_;
};

class NameServer {
 public:
  ~NameServer() { stop(); }
  // Binds UDP address:port (IPv4, host order) and serves on a thread; false
  // with a message when the port cannot be bound.
  bool start(uint32_t address, uint16_t port, std::string& error);
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  void serve();
  int fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  NameTable table_;
};

std::string ipv4_text(uint32_t address);
bool parse_ipv4(const std::string& text, uint32_t& out);
constexpr bool is_loopback(uint32_t address) { return (address >> 24) == 127; }

}  // namespace pc::nbt
