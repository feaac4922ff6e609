// Fuzz target of what NetBIOS over TCP/IP takes from outside: name-service
// packets (and the name server's answer to them), session-service packets
// read from a stream, and the control blocks a program hands to interrupt
// 5Ch. The first byte picks which.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "platform/boot.h"
#include "platform/machine/memory.h"
#include "platform/services/nbt_name_server.h"
#include "platform/services/nbt_packets.h"
#include "platform/services/netbios.h"
#include "platform/tests/fuzz_target.h"

namespace {

using pc::fuzz::Bytes;

// Time moves on a tenth of a second a packet, so challenges run their course.
std::string names(const uint8_t* d, size_t n) {
  static pc::nbt::NameTable table;
  static auto now = pc::nbt::NameTable::Clock::time_point{} + std::chrono::hours(1);
  auto p = pc::nbt::read_name_packet(d, n);
  if (!p) return "";
  now += std::chrono::milliseconds(100);
  std::vector<pc::nbt::Datagram> out = table.handle(*p, p->address, 137, now);
  std::vector<pc::nbt::Datagram> due = table.tick(now);
  out.insert(out.end(), due.begin(), due.end());
  // The owners asked answer as the input's last byte says: a challenge's id
  // is random, so no input could carry it.
  for (size_t k = 0, asked = out.size(); k < asked && (d[n - 1] & 1); ++k) {
    const pc::nbt::Datagram& g = out[k];
    if (g.packet.response || g.packet.opcode != pc::nbt::op::kQuery) continue;
    pc::nbt::NamePacket a = g.packet;
    a.response = a.authoritative = a.has_record = true;
    a.has_address = d[n - 1] & 2;
    a.rcode = a.has_address ? pc::nbt::rcode::kOk : pc::nbt::rcode::kNameError;
    a.record_type = a.has_address ? pc::nbt::kTypeNb : pc::nbt::kTypeNull;
    a.address = g.address;
    std::vector<pc::nbt::Datagram> more = table.handle(a, g.address, g.port, now);
    out.insert(out.end(), more.begin(), more.end());
  }
  if (table.size() > pc::nbt::NameTable::kMaxNames) return "name table past its bound";
  if (table.waiting() > pc::nbt::NameTable::kMaxWaiting) return "too many registrations waiting";
  for (const pc::nbt::Datagram& g : out) {
    Bytes bytes = pc::nbt::write_name_packet(g.packet);
    if (!pc::nbt::read_name_packet(bytes.data(), bytes.size())) return "the server's packet does not read back";
  }
  return "";
}

std::string sessions(const uint8_t* d, size_t n) {
  size_t pos = 0;
  while (pos < n) {
    pc::nbt::SessionPacket p;
    const long missing = pc::nbt::session_packet_missing(d + pos, n - pos);
    long used = pc::nbt::read_session_packet(d + pos, n - pos, p);
    // A stream reader asks for what is missing and no more.
    if (missing < 0 && used != -1) return "a header one reader refuses and the other takes";
    if (missing > 0 && used != 0) return "a packet taken before all of it was there";
    if (missing == 0 && used == 0) return "a whole packet not taken";
    if (used <= 0) break;
    if (size_t(used) > n - pos) return "a packet longer than its bytes";
    if (p.payload.size() > pc::nbt::session::kMaxMessage) return "a message over the bound";
    pos += size_t(used);
  }
  return "";
}

// One block through an adapter on loopback whose name server is nowhere:
// whatever the block says, the call returns and nothing outside the block,
// its buffer and the PC's memory is touched.
std::string block(const uint8_t* d, size_t n) {
  static bool booted = [] {
    pc::Config c;
    c.headless = true;
    c.memory_mb = 2;
    pc::config() = c;
    pc::boot(pc::config());
    return true;
  }();
  (void)booted;
  constexpr uint32_t kBlock = 0x20000;
  uint8_t raw[64] = {};
  std::memcpy(raw, d, n < 64 ? n : 64);
  raw[0] |= pc::ncb::kNoWait;  // the wait form of a listen waits for a caller
  std::memcpy(pc::linear(kBlock), raw, 64);
  pc::NetbiosAdapter a;
  pc::NetbiosAdapter::Settings s;
  s.server_address = 0x7F000001;
  s.name_port = 9;  // discard: nobody answers
  s.session_port = 0;
  std::string error;
  if (!a.open(s, error)) return "";
  a.submit(kBlock);
  a.pump(0);
  a.close();
  return "";
}

std::string one_input(const uint8_t* data, size_t size) {
  if (size == 0) return "";
  switch (data[0] % 3) {
    case 0: return names(data + 1, size - 1);
    case 1: return sessions(data + 1, size - 1);
    default: return block(data + 1, size - 1);
  }
}

std::vector<Bytes> seeds() {
  std::vector<Bytes> out;
  pc::nbt::NamePacket reg;
  reg.id = 7;
  reg.opcode = pc::nbt::op::kRegistration;
  reg.recursion_desired = true;
  reg.name = pc::nbt::make_name("VORLAN00");
  reg.has_record = true;
  reg.ttl = 300;
  reg.nb_flags = pc::nbt::kNbFlagsPNode;
  reg.address = 0x7F000002;
  out.push_back(pc::fuzz::tagged(0, pc::nbt::write_name_packet(reg)));
  pc::nbt::NamePacket q = reg;
  q.opcode = pc::nbt::op::kQuery;
  q.has_record = false;
  out.push_back(pc::fuzz::tagged(0, pc::nbt::write_name_packet(q)));
  pc::nbt::NamePacket answer = reg;  // an owner's answer to a challenge
  answer.opcode = pc::nbt::op::kQuery;
  answer.response = answer.authoritative = true;
  out.push_back(pc::fuzz::tagged(0, pc::nbt::write_name_packet(answer)));
  pc::nbt::NamePacket wack = reg;  // the server asks for patience
  wack.response = wack.authoritative = true;
  wack.opcode = pc::nbt::op::kWack;
  wack.wack_flags = 0x2900;
  out.push_back(pc::fuzz::tagged(0, pc::nbt::write_name_packet(wack)));
  // A redirect: no answer, an NS record (the name, a server's domain name)
  // and an A record (its address, the name a pointer to the domain name).
  Bytes redirect = {0x06, 0x01, 0x81, 0x80, 0, 0, 0, 0, 0, 1, 0, 1};
  uint8_t encoded[pc::nbt::kEncodedNameSize];
  pc::nbt::encode_name(reg.name, encoded);
  redirect.insert(redirect.end(), encoded, encoded + sizeof encoded);
  const Bytes server = {4, 'w', 'i', 'n', 's', 3, 'l', 'a', 'n', 0};
  const Bytes ns = {0, 2, 0, 1, 0, 0, 0x0E, 0x10, 0, uint8_t(server.size())};
  redirect.insert(redirect.end(), ns.begin(), ns.end());
  const uint8_t at = uint8_t(redirect.size());
  redirect.insert(redirect.end(), server.begin(), server.end());
  const Bytes a = {0xC0, at, 0, 1, 0, 1, 0, 0, 0x0E, 0x10, 0, 4, 10, 213, 0, 5};
  redirect.insert(redirect.end(), a.begin(), a.end());
  out.push_back(pc::fuzz::tagged(0, redirect));
  pc::nbt::SessionPacket req;
  req.type = pc::nbt::session::kRequest;
  req.called = pc::nbt::make_name("VORLAN01");
  req.calling = pc::nbt::make_name("VORLAN00");
  Bytes stream = pc::nbt::write_session_packet(req);
  pc::nbt::SessionPacket msg;
  msg.type = pc::nbt::session::kMessage;
  msg.payload.assign(40, 0x33);
  Bytes m = pc::nbt::write_session_packet(msg);
  stream.insert(stream.end(), m.begin(), m.end());
  out.push_back(pc::fuzz::tagged(1, stream));
  for (uint8_t cmd : {0x30, 0x31, 0x10, 0x11, 0x12, 0x14, 0x15, 0x35, 0x7F}) {
    Bytes b(64, 0);
    b[0] = cmd;
    std::memcpy(b.data() + 26, "VORLAN00       ", 15);
    std::memcpy(b.data() + 10, "VORLAN01       ", 15);
    b[2] = 1;
    b[6] = 0x00;
    b[7] = 0x30;  // buffer at 3000:0000
    b[8] = 10;
    out.push_back(pc::fuzz::tagged(2, b));
  }
  return out;
}

}  // namespace

extern const pc::fuzz::Target kNetbiosTarget = {"netbios", one_input, seeds, 40};
PC_FUZZER_ENTRY(kNetbiosTarget)

#ifndef PC_FUZZER
TEST(NetbiosFuzz, SeedsAndMutationsRunCleanly) { EXPECT_EQ(pc::fuzz::replay(kNetbiosTarget), ""); }
#endif
