// Every name-service packet RFC 1002 section 4.2 lays out, byte by byte as
// its figures and text draw it and as Samba's nmbd writes it, read as what
// it is; and the forms the standard does not allow where they stand,
// refused. The nmbd rows are the forms a capture of nmbd on the wire showed
// (its WACK a NULL record of the request's flags, TTL 60; its grants of
// 21,600 s; its challenge a query without RD).
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/nbt_packets.h"

namespace pc::nbt {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes be16(uint16_t x) { return {uint8_t(x >> 8), uint8_t(x)}; }
Bytes be32(uint32_t x) { return {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)}; }
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The header: id, flags, then QDCOUNT, ANCOUNT, NSCOUNT, ARCOUNT.
Bytes header(uint16_t id, uint16_t flags, uint16_t qd, uint16_t an, uint16_t ns, uint16_t ar) {
  return be16(id) + be16(flags) + be16(qd) + be16(an) + be16(ns) + be16(ar);
}
// VORLAN00 (blank-padded, suffix 0) and "*" (fifteen zeros) in the
// first-level encoding: the label length, 32 letters, the empty scope.
const Bytes kVorlan00 = Bytes{0x20} + text("FGEPFCEMEBEODADACACACACACACACAAA") + Bytes{0};
const Bytes kAny = Bytes{0x20} + text("CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA") + Bytes{0};
const Bytes kNbIn = be16(0x0020) + be16(0x0001);
const Bytes kNullIn = be16(0x000A) + be16(0x0001);
const Bytes kNbstatIn = be16(0x0021) + be16(0x0001);
const Bytes kPointer = be16(0xC00C);
constexpr uint32_t kHolder = 0x0AD50007, kOther = 0x0AD50002;
// NB entries: NB_FLAGS (G, ONT, reserved) and the address.
Bytes entry(uint16_t flags, uint32_t address) { return be16(flags) + be32(address); }
// An NB record after a question (its name a pointer to the question's) or
// in a response (the name in full).
Bytes nb_record(const Bytes& name, uint32_t ttl, const Bytes& entries) {
  return name + kNbIn + be32(ttl) + be16(uint16_t(entries.size())) + entries;
}

// What a reading is, field by field, so a mismatch shows which.
std::string describe(const std::optional<NamePacket>& p) {
  if (!p) return "refused";
  char s[512];
  std::snprintf(s, sizeof s,
                "id %04x %s opcode %u AA %d RD %d RA %d B %d rcode %u name %s question %04x record %d type %04x ttl %u "
                "address %d flags %04x %08x wack %04x redirect %08x",
                p->id, p->response ? "response" : "request", p->opcode, p->authoritative, p->recursion_desired,
                p->recursion_available, p->broadcast, p->rcode, name_text(p->name).c_str(), p->question_type,
                p->has_record, p->record_type, p->ttl, p->has_address, p->nb_flags, p->address, p->wack_flags,
                p->redirect_to);
  std::string out = s;
  for (uint32_t a : p->more_addresses) out += " +" + std::to_string(a);
  for (const NodeStatusEntry& e : p->node_names) out += " [" + name_text(e.name) + " " + std::to_string(e.flags) + "]";
  return out;
}

// A reading: a packet of the given kind about VORLAN00 (or "*").
struct Reading {
  uint16_t id;
  bool response;
  uint8_t opcode;
  uint16_t flags;  // AA, RD, RA, B, RCODE as in the header
  uint16_t question_type = kTypeNb;
  uint16_t record_type = kTypeNb;
  uint32_t ttl = 0;
  std::vector<uint32_t> addresses = {};  // the NB record's entries
  uint16_t nb_flags = 0;
  uint16_t wack_flags = 0;
  uint32_t redirect_to = 0;
  std::vector<NodeStatusEntry> node_names = {};
  const Name* name = nullptr;  // VORLAN00 when null
  bool has_record = true;
};
NamePacket expect(const Reading& r) {
  NamePacket p;
  p.id = r.id;
  p.response = r.response;
  p.opcode = r.opcode;
  p.authoritative = r.flags & 0x0400;
  p.recursion_desired = r.flags & 0x0100;
  p.recursion_available = r.flags & 0x0080;
  p.broadcast = r.flags & 0x0010;
  p.rcode = uint8_t(r.flags & 15);
  p.name = r.name ? *r.name : make_name("VORLAN00");
  p.question_type = r.question_type;
  p.has_record = r.has_record;
  p.record_type = r.record_type;
  p.ttl = r.ttl;
  if (!r.addresses.empty()) {
    p.has_address = true;
    p.nb_flags = r.nb_flags;
    p.address = r.addresses[0];
    p.more_addresses.assign(r.addresses.begin() + 1, r.addresses.end());
  }
  p.wack_flags = r.wack_flags;
  p.redirect_to = r.redirect_to;
  p.node_names = r.node_names;
  return p;
}

struct Case {
  const char* what;
  Bytes bytes;
  std::optional<NamePacket> reading;  // nullopt: refused
};

Name star() {
  Name n{};
  n[0] = '*';
  return n;
}
const Name kStar = star();

// 4.2.15's name server: "wins.lan" as a domain name, and the A record's
// name a pointer to it.
const Bytes kWinsLan = Bytes{4} + text("wins") + Bytes{3} + text("lan") + Bytes{0};
Bytes redirect(uint16_t flags, const Bytes& ns_data, uint16_t ns_length, const Bytes& a_name, uint16_t a_length,
               const Bytes& address) {
  return header(0x0601, flags, 0, 0, 1, 1) + kVorlan00 + be16(0x0002) + be16(0x0001) + be32(3600) +
         be16(ns_length) + ns_data + a_name + be16(0x0001) + be16(0x0001) + be32(3600) + be16(a_length) + address;
}
// Where the redirect's NSD_NAME starts: header, name, type, class, TTL, RDLENGTH.
constexpr uint16_t kNsdName = 12 + 34 + 10;

std::vector<Case> cases() {
  const uint16_t reg = 0x2900, release = 0x3000;
  std::vector<Case> c = {
      // 4.2.2 NAME REGISTRATION REQUEST, its record's name a pointer to the
      // question's, and (4.2.1.3 allows either) the name in full.
      {"registration request", header(0x0101, reg, 1, 0, 0, 1) + kVorlan00 + kNbIn + nb_record(kPointer, 300, entry(0x2000, kOther)),
       expect({0x0101, false, 5, 0x0100, kTypeNb, kTypeNb, 300, {kOther}, 0x2000})},
      {"registration request, the name in full",
       header(0x0102, reg, 1, 0, 0, 1) + kVorlan00 + kNbIn + nb_record(kVorlan00, 300, entry(0x2000, kOther)),
       expect({0x0102, false, 5, 0x0100, kTypeNb, kTypeNb, 300, {kOther}, 0x2000})},
      // 4.2.3 NAME OVERWRITE REQUEST & DEMAND: a broadcast, no RD.
      {"overwrite demand", header(0x0103, 0x2810, 1, 0, 0, 1) + kVorlan00 + kNbIn + nb_record(kPointer, 300, entry(0, kOther)),
       expect({0x0103, false, 5, 0x0010, kTypeNb, kTypeNb, 300, {kOther}, 0})},
      // 4.2.4 NAME REFRESH REQUEST (opcode 8, and the 9 some clients send).
      {"refresh request", header(0x0104, 0x4000, 1, 0, 0, 1) + kVorlan00 + kNbIn + nb_record(kPointer, 300, entry(0x2000, kOther)),
       expect({0x0104, false, 8, 0, kTypeNb, kTypeNb, 300, {kOther}, 0x2000})},
      {"refresh request, opcode 9", header(0x0105, 0x4800, 1, 0, 0, 1) + kVorlan00 + kNbIn + nb_record(kPointer, 300, entry(0x2000, kOther)),
       expect({0x0105, false, 9, 0, kTypeNb, kTypeNb, 300, {kOther}, 0x2000})},
      // The multi-homed registration Windows and Samba send (opcode 15), of
      // one address and of two.
      {"multi-homed registration", header(0x0106, 0x7900, 1, 0, 0, 1) + kVorlan00 + kNbIn + nb_record(kPointer, 300, entry(0x2000, kOther)),
       expect({0x0106, false, 15, 0x0100, kTypeNb, kTypeNb, 300, {kOther}, 0x2000})},
      {"multi-homed registration of two addresses",
       header(0x0107, 0x7900, 1, 0, 0, 1) + kVorlan00 + kNbIn +
           nb_record(kPointer, 300, entry(0x2000, kOther) + entry(0x2000, kHolder)),
       expect({0x0107, false, 15, 0x0100, kTypeNb, kTypeNb, 300, {kOther, kHolder}, 0x2000})},
      // 4.2.5 POSITIVE NAME REGISTRATION RESPONSE, nmbd's grant (21,600 s).
      {"positive registration response", header(0x0201, 0xAD80, 0, 1, 0, 0) + nb_record(kVorlan00, 21600, entry(0x2000, kOther)),
       expect({0x0201, true, 5, 0x0580, kTypeNb, kTypeNb, 21600, {kOther}, 0x2000})},
      // 4.2.6 NEGATIVE NAME REGISTRATION RESPONSE: ACT_ERR.
      {"negative registration response", header(0x0202, 0xAD86, 0, 1, 0, 0) + nb_record(kVorlan00, 0, entry(0x2000, kOther)),
       expect({0x0202, true, 5, 0x0586, kTypeNb, kTypeNb, 0, {kOther}, 0x2000})},
      // 4.2.7 END-NODE CHALLENGE REGISTRATION RESPONSE: no RA, the holder's address.
      {"end-node challenge response", header(0x0203, 0xAD00, 0, 1, 0, 0) + nb_record(kVorlan00, 0, entry(0x2000, kHolder)),
       expect({0x0203, true, 5, 0x0500, kTypeNb, kTypeNb, 0, {kHolder}, 0x2000})},
      // 4.2.8 NAME CONFLICT DEMAND: CFT_ERR, TTL 0.
      {"conflict demand", header(0x0204, 0xAD87, 0, 1, 0, 0) + nb_record(kVorlan00, 0, entry(0x2000, kHolder)),
       expect({0x0204, true, 5, 0x0587, kTypeNb, kTypeNb, 0, {kHolder}, 0x2000})},
      // 4.2.9 NAME RELEASE REQUEST & DEMAND: no RD, TTL 0.
      {"release request", header(0x0301, release, 1, 0, 0, 1) + kVorlan00 + kNbIn + nb_record(kPointer, 0, entry(0x2000, kOther)),
       expect({0x0301, false, 6, 0, kTypeNb, kTypeNb, 0, {kOther}, 0x2000})},
      // 4.2.10 and 4.2.11 NAME RELEASE RESPONSE, positive (nmbd's) and ACT_ERR.
      {"positive release response", header(0x0302, 0xB400, 0, 1, 0, 0) + nb_record(kVorlan00, 0, entry(0x2000, kOther)),
       expect({0x0302, true, 6, 0x0400, kTypeNb, kTypeNb, 0, {kOther}, 0x2000})},
      {"negative release response", header(0x0303, 0xB406, 0, 1, 0, 0) + nb_record(kVorlan00, 0, entry(0x2000, kOther)),
       expect({0x0303, true, 6, 0x0406, kTypeNb, kTypeNb, 0, {kOther}, 0x2000})},
      // 4.2.12 NAME QUERY REQUEST: a client's (RD), nmbd's challenge (none).
      {"query request", header(0x0401, 0x0100, 1, 0, 0, 0) + kVorlan00 + kNbIn,
       expect({0x0401, false, 0, 0x0100, kTypeNb, kTypeNb, 0, {}, 0, 0, 0, {}, nullptr, false})},
      {"nmbd's challenge", header(0x038B, 0x0000, 1, 0, 0, 0) + kVorlan00 + kNbIn,
       expect({0x038B, false, 0, 0, kTypeNb, kTypeNb, 0, {}, 0, 0, 0, {}, nullptr, false})},
      // 4.2.13 POSITIVE NAME QUERY RESPONSE: one entry, and a group's two.
      {"positive query response", header(0x0402, 0x8580, 0, 1, 0, 0) + nb_record(kVorlan00, 21600, entry(0x2000, kHolder)),
       expect({0x0402, true, 0, 0x0580, kTypeNb, kTypeNb, 21600, {kHolder}, 0x2000})},
      {"positive query response of a group",
       header(0x0403, 0x8580, 0, 1, 0, 0) + nb_record(kVorlan00, 300, entry(0xA000, kHolder) + entry(0xA000, kOther)),
       expect({0x0403, true, 0, 0x0580, kTypeNb, kTypeNb, 300, {kHolder, kOther}, 0xA000})},
      // 4.2.14 NEGATIVE NAME QUERY RESPONSE: NAM_ERR, a NULL record of nothing.
      {"negative query response", header(0x0404, 0x8583, 0, 1, 0, 0) + kVorlan00 + kNullIn + be32(0) + be16(0),
       expect({0x0404, true, 0, 0x0583, kTypeNb, kTypeNull})},
      // 4.2.15 REDIRECT NAME QUERY RESPONSE: no answer, an NS record naming
      // the name server to ask and an A record with its address.
      {"redirect", redirect(0x8180, kWinsLan, uint16_t(kWinsLan.size()), be16(0xC000 | kNsdName), 4, be32(0x0AD50005)),
       expect({0x0601, true, 0, 0x0180, kTypeNb, kTypeNs, 3600, {}, 0, 0, 0x0AD50005})},
      {"redirect, the A record's name in full",
       redirect(0x8180, kWinsLan, uint16_t(kWinsLan.size()), kWinsLan, 4, be32(0x0AD50005)),
       expect({0x0601, true, 0, 0x0180, kTypeNb, kTypeNs, 3600, {}, 0, 0, 0x0AD50005})},
      // 4.2.16 WAIT FOR ACKNOWLEDGEMENT RESPONSE: its text says NULL (what
      // nmbd sends, 60 s), its figure NB; two bytes, the request's flags.
      {"WACK as nmbd writes it", header(0x0300, 0xBC00, 0, 1, 0, 0) + kVorlan00 + kNullIn + be32(60) + be16(2) + be16(0x2900),
       expect({0x0300, true, 7, 0x0400, kTypeNb, kTypeNull, 60, {}, 0, 0x2900})},
      {"WACK as the figure draws it", header(0x0301, 0xBC00, 0, 1, 0, 0) + kVorlan00 + kNbIn + be32(8) + be16(2) + be16(0x2900),
       expect({0x0301, true, 7, 0x0400, kTypeNb, kTypeNb, 8, {}, 0, 0x2900})},
      // 4.2.17 NODE STATUS REQUEST, 4.2.18 NODE STATUS RESPONSE (names,
      // then statistics).
      {"node status request", header(0x0502, 0x0000, 1, 0, 0, 0) + kAny + kNbstatIn,
       expect({0x0502, false, 0, 0, kTypeNbstat, kTypeNb, 0, {}, 0, 0, 0, {}, &kStar, false})},
      {"node status response",
       header(0x0502, 0x8400, 0, 1, 0, 0) + kAny + kNbstatIn + be32(0) + be16(1 + 2 * 18 + 46) + Bytes{2} +
           text("WINSTEST       ") + Bytes{0x00} + be16(0x6400) + text("NBTTEST        ") + Bytes{0x1E} +
           be16(0xE400) + Bytes(46, 0),
       expect({0x0502, true, 0, 0x0400, kTypeNb, kTypeNbstat, 0, {}, 0, 0, 0,
               {{make_name("WINSTEST"), 0x6400}, {make_name("NBTTEST", 0x1E), 0xE400}}, &kStar})},
  };
  // Forms the standard does not allow where they stand.
  const std::vector<std::pair<const char*, Bytes>> refused = {
      {"a negative query response's NULL record of two bytes",
       header(0x0701, 0x8583, 0, 1, 0, 0) + kVorlan00 + kNullIn + be32(0) + be16(2) + be16(0x2900)},
      {"a NULL record in a request", header(0x0702, reg, 1, 0, 0, 1) + kVorlan00 + kNbIn + kPointer + kNullIn + be32(0) + be16(0)},
      {"a WACK of no bytes", header(0x0703, 0xBC00, 0, 1, 0, 0) + kVorlan00 + kNullIn + be32(60) + be16(0)},
      {"a WACK of an NB entry", header(0x0704, 0xBC00, 0, 1, 0, 0) + nb_record(kVorlan00, 60, entry(0x2000, kOther))},
      {"a WACK as a node status",
       header(0x0705, 0xBC00, 0, 1, 0, 0) + kVorlan00 + kNbstatIn + be32(60) + be16(2) + be16(0x2900)},
      {"an NB record of five bytes", header(0x0706, 0xAD80, 0, 1, 0, 0) + kVorlan00 + kNbIn + be32(0) + be16(5) + Bytes(5, 0)},
      {"a node status in a request's record",
       header(0x0707, reg, 1, 0, 0, 1) + kVorlan00 + kNbIn + kPointer + kNbstatIn + be32(0) + be16(1) + Bytes{0}},
      {"a redirect as a request", redirect(0x0180, kWinsLan, uint16_t(kWinsLan.size()), be16(0xC000 | kNsdName), 4, be32(1))},
      {"a redirect of a registration",
       redirect(0xA980, kWinsLan, uint16_t(kWinsLan.size()), be16(0xC000 | kNsdName), 4, be32(1))},
      {"a redirect whose address has six bytes",
       redirect(0x8180, kWinsLan, uint16_t(kWinsLan.size()), be16(0xC000 | kNsdName), 6, be32(1) + be16(0))},
      {"a redirect whose server name runs past its length",
       redirect(0x8180, kWinsLan, uint16_t(kWinsLan.size() - 2), be16(0xC000 | kNsdName), 4, be32(1))},
      {"a redirect whose A record points ahead",
       redirect(0x8180, kWinsLan, uint16_t(kWinsLan.size()), be16(0xC000 | 0x200), 4, be32(1))},
      {"a redirect cut short", [] {
         Bytes b = redirect(0x8180, kWinsLan, uint16_t(kWinsLan.size()), be16(0xC000 | kNsdName), 4, be32(1));
         b.resize(b.size() - 2);
         return b;
       }()},
  };
  for (const auto& [what, bytes] : refused) c.push_back({what, bytes, std::nullopt});
  return c;
}

TEST(NamePackets, EveryFormTheStandardAndNmbdWriteReadsAsWhatItIs) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(describe(read_name_packet(c.bytes.data(), c.bytes.size())), describe(c.reading));
  }
}

// The server's WACK as 4.2.16's text has it: a NULL record, two bytes.
TEST(NamePackets, AWackIsWrittenAsANullRecordOfTheRequestsFlags) {
  NamePacket w;
  w.id = 0x0300;
  w.response = w.authoritative = w.has_record = true;
  w.opcode = op::kWack;
  w.name = make_name("VORLAN00");
  w.ttl = 60;
  w.wack_flags = 0x2900;
  EXPECT_EQ(write_name_packet(w),
            header(0x0300, 0xBC00, 0, 1, 0, 0) + kVorlan00 + kNullIn + be32(60) + be16(2) + be16(0x2900));
}

}  // namespace
}  // namespace pc::nbt

namespace pc::nbt {
namespace {

// Answers to one source: eight at once, then one each 250 ms, never more
// than eight in hand; every source on its own. Sixty-four sources spending
// at once fill the table: a new one is answered only once some source's
// allowance is whole again.
TEST(AnswerLimit, ASourceGetsAFewAnswersASecondAndTheTableStaysSmall) {
  using std::chrono::milliseconds;
  AnswerLimit limit;
  const auto t0 = AnswerLimit::Clock::time_point{} + std::chrono::hours(1);
  auto answered = [&](uint32_t source, AnswerLimit::Clock::time_point at, int asked) {
    int n = 0;
    for (int k = 0; k < asked; ++k) n += limit.allow(source, at);
    return n;
  };
  EXPECT_EQ(answered(1, t0, 100), 8);
  EXPECT_EQ(answered(2, t0, 3), 3) << "another source";
  EXPECT_EQ(answered(1, t0 + milliseconds(249), 5), 0);
  EXPECT_EQ(answered(1, t0 + milliseconds(250), 5), 1);
  EXPECT_EQ(answered(1, t0 + milliseconds(1250), 5), 4);
  EXPECT_EQ(answered(1, t0 + milliseconds(60000), 100), 8) << "never more than eight in hand";
  // A flood of a question every millisecond for ten seconds.
  const auto t1 = t0 + std::chrono::minutes(2);
  int flood = 0;
  for (int ms = 0; ms < 10000; ++ms) flood += answered(3, t1 + milliseconds(ms), 1);
  EXPECT_EQ(flood, 8 + 39);
  // Sources 100..163 all spend; 164 waits for one of them to be whole.
  const auto t2 = t0 + std::chrono::minutes(4);
  for (uint32_t s = 100; s < 100 + AnswerLimit::kSources; ++s) EXPECT_EQ(answered(s, t2, 2), 2) << s;
  EXPECT_EQ(answered(164, t2 + milliseconds(100), 1), 0) << "the table is full of spending sources";
  EXPECT_EQ(answered(164, t2 + milliseconds(500), 1), 1) << "one source is whole again and forgotten";
}

}  // namespace
}  // namespace pc::nbt
