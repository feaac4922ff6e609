// NetBIOS over TCP/IP packets: the name service's (UDP) and the session
// service's (TCP) as the standard lays them out, with the first-level encoding
// of names. Readers take bytes from the network: they check every length and
// field and refuse what does not fit, never reading past the end.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pc::nbt {

// A NetBIOS name: 15 characters padded with blanks and a 16th suffix byte.
using Name = std::array<uint8_t, 16>;
Name make_name(const std::string& text, uint8_t suffix = 0);
std::string name_text(const Name& n);  // printable, trailing blanks dropped, "<xx>" suffix

// First-level encoding: 16 bytes into a 32-letter label plus the empty scope.
constexpr size_t kEncodedNameSize = 34;
void encode_name(const Name& n, uint8_t out[kEncodedNameSize]);
// Reads an encoded name at `pos` (a label of 32 letters A..P, then a zero
// scope); false when anything else is there.
bool decode_name(const uint8_t* data, size_t size, size_t pos, Name& out);

// --- name service -------------------------------------------------------------
namespace op {
constexpr uint8_t kQuery = 0x0;
constexpr uint8_t kRegistration = 0x5;
constexpr uint8_t kRelease = 0x6;
constexpr uint8_t kWack = 0x7;
constexpr uint8_t kRefresh = 0x8;
constexpr uint8_t kRefreshAlt = 0x9;  // what some clients send for a refresh
constexpr uint8_t kMultiHomed = 0xF;  // a registration that may name several addresses
}  // namespace op
namespace rcode {
constexpr uint8_t kOk = 0;
constexpr uint8_t kFormatError = 1;
constexpr uint8_t kServerFailure = 2;
constexpr uint8_t kNameError = 3;   // no such name
constexpr uint8_t kNotImplemented = 4;
constexpr uint8_t kRefused = 5;
constexpr uint8_t kActive = 6;      // the name is held by another owner
constexpr uint8_t kConflict = 7;    // a NAME CONFLICT DEMAND: give the name up
}  // namespace rcode
constexpr uint16_t kTypeNb = 0x0020;
constexpr uint16_t kTypeNull = 0x000A;  // of a negative query response, and of a WACK
constexpr uint16_t kTypeA = 0x0001;     // a REDIRECT NAME QUERY RESPONSE's name server address
constexpr uint16_t kTypeNs = 0x0002;    // a REDIRECT NAME QUERY RESPONSE's name server
constexpr uint16_t kTypeNbstat = 0x0021;  // NODE STATUS: the names a node holds
constexpr uint16_t kClassIn = 0x0001;
// NB_FLAGS: a unique name of a P-node.
constexpr uint16_t kNbFlagsPNode = 0x2000;
constexpr uint16_t kNbFlagsGroup = 0x8000;
// A node status entry's NAME_FLAGS beyond the group bit and owner type.
constexpr uint16_t kNameFlagsConflict = 0x0800;
constexpr uint16_t kNameFlagsActive = 0x0400;
// A NODE STATUS response's statistics, which follow its names.
constexpr size_t kNodeStatisticsSize = 46;
constexpr size_t kMaxNodeStatusNames = 255;

struct NodeStatusEntry {
  Name name{};
  uint16_t flags = 0;
};

struct NamePacket {
  uint16_t id = 0;
  bool response = false;
  uint8_t opcode = 0;
  bool authoritative = false;
  bool recursion_desired = false;
  bool recursion_available = false;
  bool broadcast = false;
  uint8_t rcode = 0;
  Name name{};              // of the question, or of the answer in a response
  // NB, or NBSTAT: a NODE STATUS request, or its response.
  uint16_t question_type = kTypeNb;
  bool has_record = false;  // an additional (request) or answer (response) record
  // NB; NULL in a negative query response or a WACK; NBSTAT in a node
  // status response; NS in a redirect.
  uint16_t record_type = kTypeNb;
  uint32_t ttl = 0;
  // The NB record's first entry. A request's record always has one; a
  // response's has one unless it is NULL or a WACK.
  bool has_address = false;
  uint16_t nb_flags = 0;
  uint32_t address = 0;  // IPv4, host order
  std::vector<uint32_t> more_addresses;  // the NB record's further entries (a multi-homed registration's)
  uint16_t wack_flags = 0;  // a WACK's data: the header flags of the request it answers
  uint32_t redirect_to = 0;  // a redirect's name server, IPv4 host order (never followed)
  std::vector<NodeStatusEntry> node_names;  // a NODE STATUS response's
};

// The id of a new request or challenge, drawn from the host's random device:
// a host that cannot see the traffic cannot guess it, so an answer carrying
// it comes from whoever was asked. Never 0, and never one that `pending`
// says still waits for its answer; nullopt only when every id does.
std::optional<uint16_t> fresh_id(const std::function<bool(uint16_t)>& pending);

// Answers to questions (a name query, a node status request) go to one
// source a few at once, then a few a second; the rest are dropped. Any host
// can ask with a victim's address as its source, so without this a PC or
// the server would send the victim an answer for every question. A small
// table of recent sources: one is forgotten only once its allowance is
// whole again (forgetting it changes nothing), and while every entry is
// still spending, a new source is not answered either.
class AnswerLimit {
 public:
  static constexpr int kBurst = 8;
  static constexpr std::chrono::milliseconds kEvery{250};  // one more answer this often
  static constexpr size_t kSources = 64;
  using Clock = std::chrono::steady_clock;
  // True when an answer may go to `source` now (and counts it).
  bool allow(uint32_t source, Clock::time_point now);

 private:
  struct Source {
    uint32_t address = 0;
    int left = 0;
    Clock::time_point since{};  // when `left` was last brought up to date
    bool used = false;
  };
  static void refill(Source& s, Clock::time_point now);
  std::array<Source, kSources> sources_{};
};

// A WACK goes out as RFC 1002 4.2.16's text has it: a NULL record of two
// bytes (its figure draws NB, which some servers send).
std::vector<uint8_t> write_name_packet(const NamePacket& p);
// nullopt for anything malformed. Any opcode reads (a server answers one it
// does not serve with IMP_ERR); the readers of the result check theirs.
// Every form RFC 1002 lays out reads as what it is, and only there: a WACK
// with a NULL or an NB record of two bytes, a REDIRECT NAME QUERY RESPONSE
// (its NS and A records), NB records of whole 6-byte entries, a NULL record
// of none in a response, NBSTAT in a node status response.
std::optional<NamePacket> read_name_packet(const uint8_t* data, size_t size);

// --- session service ----------------------------------------------------------
namespace session {
constexpr uint8_t kMessage = 0x00;
constexpr uint8_t kRequest = 0x81;
constexpr uint8_t kPositive = 0x82;
constexpr uint8_t kNegative = 0x83;
constexpr uint8_t kRetarget = 0x84;
constexpr uint8_t kKeepAlive = 0x85;
// Negative response error codes.
constexpr uint8_t kNotListeningOnCalled = 0x80;
constexpr uint8_t kNotListeningForCalling = 0x81;
constexpr uint8_t kCalledNotPresent = 0x82;
constexpr uint8_t kInsufficientResources = 0x83;
constexpr uint8_t kUnspecified = 0x8F;
// The largest session message this service sends or takes.
constexpr size_t kMaxMessage = 2048;
}  // namespace session

struct SessionPacket {
  uint8_t type = 0;
  std::vector<uint8_t> payload;  // message data; for a request the two encoded names
  Name called{}, calling{};      // of a request
  uint8_t error = 0;             // of a negative response
};

std::vector<uint8_t> write_session_packet(const SessionPacket& p);
// Reads one packet from the front of a stream. Returns the bytes it used
// (0: not all there yet), or -1 when the bytes are not a packet this service
// takes (an unknown type, a bad request, a message over kMaxMessage).
long read_session_packet(const uint8_t* data, size_t size, SessionPacket& out);
// How many more bytes the packet at the front of a stream needs before
// read_session_packet takes it (0: it is all there), or -1 when its header is
// not one this service takes. A reader that asks the stream for no more than
// this takes one packet at a time and leaves what follows for the next read.
long session_packet_missing(const uint8_t* data, size_t size);

}  // namespace pc::nbt
