/*
 * Converts NetBIOS name-service datagrams to and from NamePacket, and frames session-service
 * packets on a stream. read_name_packet checks a datagram's shape (header counts, one question, at
 * most one record, each record type's data length) before filling any field, and write_name_packet
 * builds the same layouts back. Names travel in the 34-byte form of encode_name and decode_name.
 * fresh_id draws query ids that no pending question uses. AnswerLimit keeps a token bucket for
 * each of a fixed set of sources. The session functions report how many bytes a packet still
 * needs, then parse it once whole.
 */
#include "platform/services/nbt_packets.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace pc::nbt {

namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kRecordFixed = 10;  // type, class, ttl, rdlength
constexpr size_t kNbEntry = 6;       // NB_FLAGS and the address
constexpr uint8_t kPointerTag = 0xC0;
// A compression pointer to offset 12, where the question's name starts right after the header.
constexpr uint16_t kPointerToQuestion = 0xC00C;
constexpr uint16_t kWackData = 2;    // a WACK's record holds the request's flags

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, uint16_t(x >> 16));
  put16(v, uint16_t(x));
}
void put_name(std::vector<uint8_t>& v, const Name& n) {
  uint8_t enc[kEncodedNameSize];
  encode_name(n, enc);
  v.insert(v.end(), enc, enc + kEncodedNameSize);
}

// A record's name: the full encoded name, or a pointer to the question's.
bool read_record_name(const uint8_t* d, size_t size, size_t& pos, const Name* question, Name& out) {
  // Only that one pointer is taken, and only when a question was read; a response, which has no
  // question, must spell its name out.
  if (pos + 2 <= size && (d[pos] & kPointerTag) == kPointerTag) {
    if (be16(d + pos) != kPointerToQuestion || !question) return false;
    out = *question;
    pos += 2;
    return true;
  }
  if (!decode_name(d, size, pos, out)) return false;
  pos += kEncodedNameSize;
  return true;
}

}  // namespace

// Text is cut to 15 bytes and padded with spaces, and the suffix fills the 16th byte: "PC1" with
// 0x20 becomes "PC1" plus 12 spaces, then 0x20.
Name make_name(const std::string& text, uint8_t suffix) {
  Name n;
  n.fill(' ');
  for (size_t i = 0; i < 15 && i < text.size(); ++i) n[i] = uint8_t(text[i]);
  n[15] = suffix;
  return n;
}

// Bytes outside printable ASCII show as '?', and trailing pad spaces are dropped before the suffix
// is added, so the name above prints as "PC1<20>".
std::string name_text(const Name& n) {
  std::string s;
  for (int i = 0; i < 15; ++i) s += n[i] >= 0x20 && n[i] < 0x7F ? char(n[i]) : '?';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, "<%02x>", n[15]);
  return s + suffix;
}

// Each byte becomes two letters, 'A' plus its high nibble and 'A' plus its low nibble, so a space
// (0x20) becomes "CA". A length byte of 32 comes first and a zero root label comes last.
void encode_name(const Name& n, uint8_t out[kEncodedNameSize]) {
  out[0] = 32;
  for (int i = 0; i < 16; ++i) {
    out[1 + 2 * i] = uint8_t('A' + (n[i] >> 4));
    out[2 + 2 * i] = uint8_t('A' + (n[i] & 15));
  }
  out[33] = 0;
}

bool decode_name(const uint8_t* data, size_t size, size_t pos, Name& out) {
  // pos is tested against size first so that size - pos cannot wrap. Only the letters 'A' to 'P'
  // map back to nibbles.
  if (pos > size || size - pos < kEncodedNameSize || data[pos] != 32 || data[pos + 33] != 0) return false;
  for (int i = 0; i < 16; ++i) {
    uint8_t hi = data[pos + 1 + 2 * i], lo = data[pos + 2 + 2 * i];
    if (hi < 'A' || hi > 'P' || lo < 'A' || lo > 'P') return false;
    out[i] = uint8_t((hi - 'A') << 4 | (lo - 'A'));
  }
  return true;
}

// Id 0 is never handed out. After 64 random draws it scans upward from the last draw, wrapping at
// 0xFFFF, and gives nullopt only when every nonzero id is pending.
std::optional<uint16_t> fresh_id(const std::function<bool(uint16_t)>& pending) {
  thread_local std::random_device device;
  const auto free = [&](uint32_t id) { return id != 0 && !pending(uint16_t(id)); };
  // A handful of draws find a free id unless nearly all of them wait.
  uint32_t drawn = 0;
  for (int i = 0; i < 64; ++i)
    if (drawn = device() & 0xFFFF; free(drawn)) return uint16_t(drawn);
  for (uint32_t k = 0; k < 0x10000; ++k)
    if (const uint32_t id = (drawn + k) & 0xFFFF; free(id)) return uint16_t(id);
  return std::nullopt;
}

void AnswerLimit::refill(Source& s, Clock::time_point now) {
  // A full bucket, or a clock reading earlier than since, only moves since forward, so no credit
  // builds up while the bucket is full.
  if (s.left >= kBurst || now < s.since) {
    s.since = std::max(s.since, now);
    return;
  }
  const auto gained = (now - s.since) / kEvery;
  if (gained == 0) return;
  s.left = int(std::min<int64_t>(kBurst, s.left + gained));
  // Until the bucket is full, since moves by whole periods, not to now: after 2.5 periods two
  // tokens are added and the half period carries over.
  s.since = s.left >= kBurst ? now : s.since + gained * kEvery;
}

bool AnswerLimit::allow(uint32_t source, Clock::time_point now) {
  Source* slot = nullptr;
  for (Source& s : sources_)
    if (s.used && s.address == source) slot = &s;
  // An unknown source takes an unused slot, or one that has refilled to full (a source quiet long
  // enough to be forgotten). With no such slot it is refused without being recorded.
  if (!slot) {
    for (Source& s : sources_) {
      if (s.used) refill(s, now);
      if (!s.used || s.left >= kBurst) {
        slot = &s;
        break;
      }
    }
    if (!slot) return false;
    *slot = {source, kBurst, now, true};
  }
  refill(*slot, now);
  if (slot->left == 0) return false;
  --slot->left;
  return true;
}

// Requests carry the question and put their record in the additional section under a pointer to
// the question's name. Responses carry no question and put the record, with its full name, in the
// answer section.
std::vector<uint8_t> write_name_packet(const NamePacket& p) {
  std::vector<uint8_t> v;
  put16(v, p.id);
  uint16_t flags = uint16_t((p.response ? 0x8000 : 0) | (p.opcode & 15) << 11 | (p.authoritative ? 0x0400 : 0) |
                            (p.recursion_desired ? 0x0100 : 0) | (p.recursion_available ? 0x0080 : 0) |
                            (p.broadcast ? 0x0010 : 0) | (p.rcode & 15));
  put16(v, flags);
  bool question = !p.response;
  put16(v, question ? 1 : 0);                    // QDCOUNT
  put16(v, p.response && p.has_record ? 1 : 0);  // ANCOUNT
  put16(v, 0);                                   // NSCOUNT
  put16(v, !p.response && p.has_record ? 1 : 0); // ARCOUNT
  if (question) {
    put_name(v, p.name);
    // Any question type other than NBSTAT is written as NB.
    put16(v, p.question_type == kTypeNbstat ? kTypeNbstat : kTypeNb);
    put16(v, kClassIn);
  }
  if (p.has_record) {
    if (question) put16(v, kPointerToQuestion);
    else put_name(v, p.name);
    // A WACK is written as a NULL record whose two bytes carry the request's flags. NULL and
    // status records get a ttl of 0.
    const bool wack = p.response && p.opcode == op::kWack;
    const bool null = p.response && p.record_type == kTypeNull && !wack;
    const bool status = p.response && p.record_type == kTypeNbstat && !wack;
    put16(v, null || wack ? kTypeNull : status ? kTypeNbstat : kTypeNb);
    put16(v, kClassIn);
    put32(v, null || status ? 0 : p.ttl);
    if (null) {
      put16(v, 0);
    } else if (status) {
      const size_t n = std::min(p.node_names.size(), kMaxNodeStatusNames);
      // Each node name takes 18 bytes (16 of name, 2 of flags), after a count byte and before
      // zeroed statistics; the list is cut to kMaxNodeStatusNames.
      put16(v, uint16_t(1 + n * 18 + kNodeStatisticsSize));
      v.push_back(uint8_t(n));
      for (size_t i = 0; i < n; ++i) {
        v.insert(v.end(), p.node_names[i].name.begin(), p.node_names[i].name.end());
        put16(v, p.node_names[i].flags);
      }
      v.insert(v.end(), kNodeStatisticsSize, 0);
    } else if (wack) {
      put16(v, kWackData);
      put16(v, p.wack_flags);
    } else {
      // One 6-byte entry per address, each with the same flags: one extra address gives 12.
      put16(v, uint16_t(kNbEntry * (1 + p.more_addresses.size())));
      put16(v, p.nb_flags);
      put32(v, p.address);
      for (uint32_t a : p.more_addresses) {
        put16(v, p.nb_flags);
        put32(v, a);
      }
    }
  }
  return v;
}

namespace {

// A domain name (a redirect's name server): labels of at most 63 bytes up to
// the root, or ending in a pointer to a name earlier in the packet.
bool skip_domain_name(const uint8_t* d, size_t end, size_t& pos) {
  // A pointer must lead back before this name's start and past the header, so pointers cannot
  // loop. Its target is not read. Labels may add up to at most 255 bytes.
  const size_t start = pos;
  while (pos < end) {
    const uint8_t length = d[pos];
    if ((length & kPointerTag) == kPointerTag) {
      if (end - pos < 2 || size_t(be16(d + pos) & 0x3FFF) >= start || (be16(d + pos) & 0x3FFF) < kHeaderSize)
        return false;
      pos += 2;
      return true;
    }
    // Label types 0x40 and 0x80 are reserved.
    if (length & kPointerTag) return false;  // reserved label types
    ++pos;
    if (length == 0) return true;
    if (end - pos < length || pos + length - start > 255) return false;
    pos += length;
  }
  return false;
}

// RFC 1002 4.2.15: where to ask instead, an NS record (the name, the name
// server's domain name) and an A record (its address).
bool read_redirect(const uint8_t* d, size_t size, size_t pos, NamePacket& p) {
  // The NS record's data must be exactly one domain name. The A record after it must have 4 bytes
  // of data, which become redirect_to.
  if (p.opcode != op::kQuery || !read_record_name(d, size, pos, nullptr, p.name)) return false;
  if (size - pos < kRecordFixed || be16(d + pos) != kTypeNs || be16(d + pos + 2) != kClassIn) return false;
  p.ttl = be32(d + pos + 4);
  const size_t server_end = pos + kRecordFixed + be16(d + pos + 8);
  pos += kRecordFixed;
  if (server_end > size || !skip_domain_name(d, server_end, pos) || pos != server_end) return false;
  if (!skip_domain_name(d, size, pos) || size - pos < kRecordFixed + 4) return false;
  if (be16(d + pos) != kTypeA || be16(d + pos + 2) != kClassIn || be16(d + pos + 8) != 4) return false;
  p.has_record = true;
  p.record_type = kTypeNs;
  p.redirect_to = be32(d + pos + kRecordFixed);
  return true;
}

}  // namespace

std::optional<NamePacket> read_name_packet(const uint8_t* d, size_t size) {
  if (!d || size < kHeaderSize) return std::nullopt;
  NamePacket p;
  p.id = be16(d);
  uint16_t flags = be16(d + 2);
  p.response = flags & 0x8000;
  p.opcode = uint8_t(flags >> 11 & 15);
  p.authoritative = flags & 0x0400;
  p.recursion_desired = flags & 0x0100;
  p.recursion_available = flags & 0x0080;
  p.broadcast = flags & 0x0010;
  p.rcode = uint8_t(flags & 15);
  uint16_t qd = be16(d + 4), an = be16(d + 6), ns = be16(d + 8), ar = be16(d + 10);
  // A response answering with a name server to ask instead.
  if (p.response && qd == 0 && an == 0 && ns == 1 && ar == 1)
    return read_redirect(d, size, kHeaderSize, p) ? std::optional<NamePacket>(p) : std::nullopt;
  if (ns != 0 || qd > 1 || an > 1 || ar > 1) return std::nullopt;
  // A request asks one question; a response answers with one record, the
  // name it is about included (a bare header answers nothing).
  if (p.response ? (qd != 0 || an != 1 || ar != 0) : (qd != 1 || an != 0)) return std::nullopt;
  size_t pos = kHeaderSize;
  bool have_question = false;
  if (qd == 1) {
    if (!decode_name(d, size, pos, p.name)) return std::nullopt;
    pos += kEncodedNameSize;
    if (size - pos < 4 || be16(d + pos + 2) != kClassIn) return std::nullopt;
    p.question_type = be16(d + pos);
    if (p.question_type != kTypeNb && p.question_type != kTypeNbstat) return std::nullopt;
    pos += 4;
    have_question = true;
  }
  // Together with the shape checks above, this leaves at most one record to read.
  if (an + ar > 1) return std::nullopt;
  if (an + ar == 1) {
    Name rn;
    if (!read_record_name(d, size, pos, have_question ? &p.name : nullptr, rn)) return std::nullopt;
    // A record must be about the name its question asked.
    if (have_question && rn != p.name) return std::nullopt;
    p.name = rn;
    if (size - pos < kRecordFixed) return std::nullopt;
    uint16_t type = be16(d + pos), cls = be16(d + pos + 2);
    if ((type != kTypeNb && type != kTypeNull && type != kTypeNbstat) || cls != kClassIn) return std::nullopt;
    p.has_record = true;
    p.record_type = type;
    p.ttl = be32(d + pos + 4);
    uint16_t rdlength = be16(d + pos + 8);
    pos += kRecordFixed;
    if (size - pos < rdlength) return std::nullopt;
    const bool wack = p.response && p.opcode == op::kWack;
    if (wack) {
      // RFC 1002 4.2.16: the text says NULL, the figure NB; two bytes either way.
      if (type == kTypeNbstat || rdlength != kWackData) return std::nullopt;
      p.wack_flags = be16(d + pos);
    } else if (type == kTypeNull) {
      // Only a negative response says "no such record" this way.
      if (!p.response || rdlength != 0) return std::nullopt;
    } else if (type == kTypeNbstat) {
      // Its names, then statistics of a length senders do not agree on.
      if (!p.response || rdlength < 1 || rdlength < 1 + size_t(d[pos]) * 18) return std::nullopt;
      for (size_t i = 0; i < d[pos]; ++i) {
        NodeStatusEntry e;
        std::copy(d + pos + 1 + i * 18, d + pos + 1 + i * 18 + 16, e.name.begin());
        e.flags = be16(d + pos + 1 + i * 18 + 16);
        p.node_names.push_back(e);
      }
    } else {
      // NB data must be whole 6-byte entries. Empty data is accepted only in a response, and
      // has_address then stays false.
      if (rdlength % kNbEntry != 0) return std::nullopt;
      if (rdlength >= kNbEntry) {
        p.has_address = true;
        p.nb_flags = be16(d + pos);
        p.address = be32(d + pos + 2);
        for (size_t at = kNbEntry; at < rdlength; at += kNbEntry) p.more_addresses.push_back(be32(d + pos + at + 2));
      } else if (!p.response) {
        return std::nullopt;  // a request's record must name an address
      }
    }
    pos += rdlength;
  }
  return p;
}

// The header holds the type, a flags byte whose bit 0 is bit 16 of the length, and the low 16 bits
// of the length; types without a body get a length of 0.
std::vector<uint8_t> write_session_packet(const SessionPacket& p) {
  std::vector<uint8_t> body;
  switch (p.type) {
    case session::kRequest:
      body.resize(2 * kEncodedNameSize);
      encode_name(p.called, body.data());
      encode_name(p.calling, body.data() + kEncodedNameSize);
      break;
    case session::kNegative: body.push_back(p.error); break;
    case session::kMessage: body = p.payload; break;
    default: break;
  }
  std::vector<uint8_t> v;
  v.push_back(p.type);
  v.push_back(uint8_t(body.size() >> 16 & 1));
  put16(v, uint16_t(body.size()));
  v.insert(v.end(), body.begin(), body.end());
  return v;
}

namespace {

// The body length the header at `d` announces, or -1 when the header is not
// one this service takes.
long session_body_length(const uint8_t* d) {
  // Each type has its own fixed body length, or a cap for messages; any other type, or a length
  // that does not match, is refused.
  if (d[1] & 0xFE) return -1;  // reserved flag bits
  size_t length = size_t(d[1] & 1) << 16 | be16(d + 2);
  switch (d[0]) {
    case session::kMessage:
      if (length > session::kMaxMessage) return -1;
      break;
    case session::kRequest:
      if (length != 2 * kEncodedNameSize) return -1;
      break;
    case session::kPositive:
    case session::kKeepAlive:
      if (length != 0) return -1;
      break;
    case session::kNegative:
      if (length != 1) return -1;
      break;
    case session::kRetarget:
      if (length != 6) return -1;
      break;
    default: return -1;
  }
  return long(length);
}

}  // namespace

// Gives the bytes still needed: first the rest of the 4-byte header, then the rest of the body. A
// 100-byte body with 54 bytes received gives 4+100-54=50, a whole packet gives 0, and a bad header
// gives -1.
long session_packet_missing(const uint8_t* d, size_t size) {
  if (size < 4) return long(4 - size);
  long length = session_body_length(d);
  if (length < 0) return -1;
  return size - 4 < size_t(length) ? long(4 + size_t(length) - size) : 0;
}

// Returns 0 when more bytes are needed, -1 when the packet is refused, or the bytes consumed. A
// request's two names are decoded within the body's bounds.
long read_session_packet(const uint8_t* d, size_t size, SessionPacket& out) {
  if (size < 4) return 0;
  const uint8_t type = d[0];
  const long announced = session_body_length(d);
  if (announced < 0) return -1;
  const size_t length = size_t(announced);
  if (size - 4 < length) return 0;
  const uint8_t* body = d + 4;
  out = SessionPacket{};
  out.type = type;
  if (type == session::kRequest) {
    if (!decode_name(body, length, 0, out.called) || !decode_name(body, length, kEncodedNameSize, out.calling))
      return -1;
  } else if (type == session::kNegative) {
    out.error = body[0];
  } else if (type == session::kMessage) {
    out.payload.assign(body, body + length);
  }
  return long(4 + length);
}

}  // namespace pc::nbt
