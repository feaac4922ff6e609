// Fuzz target of what a network game takes from its peers: the packets of
// every turn and, on the turns a player joins, the whole array of player
// records, as the master sends them to this machine. Byte 0 picks the player
// count and this machine's index. Then each frame is a tag byte, the packets
// of every player (ten bytes each) and, when the tag's low bit is set, a
// join: player (tag >> 1) & 7 gets the join command and the record array
// arrives as this machine had it with the bytes of a patch laid over it (a
// 16-bit offset, a 16-bit length, the bytes; a whole array when it covers
// it all). After every frame each record names its own wizard or none.
#include "flight/core/player_interface.h"
#include "flight/core/tests/fuzz/fuzz_world.h"

namespace flight::player_records_fuzz {
namespace {

constexpr size_t kMostFrames = 200;
constexpr size_t kArray = 8 * sizeof(PlayerRecord);

struct Feed {
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0;
  uint8_t tag = 0;
  size_t take(uint8_t* out, size_t n) {
    n = std::min(n, size - at);
    std::memcpy(out, data + at, n);
    at += n;
    return n;
  }
  uint16_t word() {
    uint8_t b[2] = {};
    take(b, 2);
    return uint16_t(b[0] | b[1] << 8);
  }
};
Feed feed;

// The exchange as a master would answer it: the packets as they come, and
// on a join the records with the patch over them.
void exchange(void* records, uint16_t size) {
  auto* bytes = static_cast<uint8_t*>(records);
  const int players = std::min<int>(world->player_count, 8);
  if (size == sizeof(InputPacket)) {
    feed.take(bytes, size_t(players) * size);
    if (feed.tag & 1) world->packets[((feed.tag >> 1) & 7) % players].command = uint8_t(kCommandJoin);
    return;
  }
  uint16_t offset = feed.word(), length = feed.word();
  if (offset >= kArray) return;
  feed.take(bytes + offset, std::min<size_t>(length, kArray - offset));
}

// Each record names its own wizard or none, hand slots within their table.
std::string records_sound() {
  for (int i = 0; i < 8; ++i) {
    PlayerRecord& p = world->players[i];
    if (p.wizard != 0 && player_wizard(p) == null_thing()) return "a record names a thing that is not its wizard";
    const WizardControl& c = p.wizard_control;
    for (int16_t hand : {int16_t(c.left_hand), int16_t(c.right_hand)})
      if (hand != 255 && (hand < 0 || hand >= 24)) return "a hand beyond the spell slots";
    if (p.view_index >= 32 || p.view_count > 32) return "a view beyond the record's 32";
  }
  return "";
}

std::string one_input(const uint8_t* data, size_t size) {
  pc::fuzz::DiskWorld& disk = fuzz_world::disk();
  if (size == 0) return "";
  fuzz_world::power_on(disk);
  fuzz_world::kept_disk().hold({});
  const int players = 2 + data[0] % 7;
  std::string fault;
  const std::string failure = pc::fuzz::run_loader([&] {
    fuzz_world::start(players, true);
    world->local_player = int16_t((data[0] >> 4) % players);
    init_player_slots();
    player_interface.net_exchange_turn = exchange;
    feed = Feed{data, size, 1, 0};
    for (size_t f = 0; f < kMostFrames && feed.at < size && fault.empty(); ++f) {
      feed.tag = data[feed.at++];
      fuzz_world::frame();
      fault = records_sound();
    }
  });
  player_interface.net_exchange_turn = [](void*, uint16_t) {};
  return fault.empty() ? failure : fault;
}

std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<pc::fuzz::Bytes> out;
  auto frame = [](pc::fuzz::Bytes& b, uint8_t tag, int players, uint8_t command, uint8_t argument) {
    b.push_back(tag);
    for (int i = 0; i < players; ++i)
      b.insert(b.end(), {command, argument, 0, uint8_t(i * 30), uint8_t(-i * 20), 0x11, 0, 0, 0, 0});
  };
  auto patch = [](pc::fuzz::Bytes& b, uint32_t offset, const pc::fuzz::Bytes& bytes) {
    b.insert(b.end(), {uint8_t(offset), uint8_t(offset >> 8), uint8_t(bytes.size()), uint8_t(bytes.size() >> 8)});
    b.insert(b.end(), bytes.begin(), bytes.end());
  };
  // Two players, this machine player 1; the first turn joins both and the
  // master sends back this machine's record with its wizard field changed,
  // then everybody flies and casts.
  for (uint16_t wizard : {1, 2, 5, 999, 1000, 65535}) {
    pc::fuzz::Bytes b = {0x10};
    frame(b, 0x03, 2, 1, 0);
    patch(b, uint32_t(sizeof(PlayerRecord) + offsetof(PlayerRecord, wizard)), {uint8_t(wizard), uint8_t(wizard >> 8)});
    for (int t = 0; t < 40; ++t) frame(b, 0, 2, uint8_t(t % 4 == 0 ? 6 : 0), 0x30);
    out.push_back(b);
  }
  // A join later in the game whose records carry slots, counts and indexes
  // beyond what the world holds, field by field.
  const struct {
    uint32_t offset;
    pc::fuzz::Bytes bytes;
  } fields[] = {
      {offsetof(PlayerRecord, view_index), {0xFF, 0x7F, 0xFF, 0x7F}},
      {offsetof(PlayerRecord, interface_page), {0xC8}},
      {offsetof(PlayerRecord, chat_lines), pc::fuzz::Bytes(68 * 8, 'A')},
      {offsetof(PlayerRecord, name), pc::fuzz::Bytes(64, 'N')},
      {offsetof(PlayerRecord, wizard_control) + offsetof(WizardControl, castle), {0x03, 0x00, 0x04, 0x00, 0x05, 0x00}},
      {offsetof(PlayerRecord, wizard_control) + offsetof(WizardControl, tether_thing), {0xE7, 0x03}},
      {offsetof(PlayerRecord, wizard_control) + offsetof(WizardControl, owned_spells), pc::fuzz::Bytes(96, 0x07)},
      {offsetof(PlayerRecord, wizard_control) + offsetof(WizardControl, spell_by_model), pc::fuzz::Bytes(48, 0x09)},
      {offsetof(PlayerRecord, wizard_control) + offsetof(WizardControl, spell_slots), pc::fuzz::Bytes(24, 0x30)},
      {offsetof(PlayerRecord, wizard_control) + offsetof(WizardControl, left_hand), {0x40, 0x00, 0, 0, 0xC0, 0xFF}},
      {offsetof(PlayerRecord, wizard_control) + offsetof(WizardControl, guards), pc::fuzz::Bytes(68, 0x03)},
  };
  for (const auto& field : fields) {
    pc::fuzz::Bytes b = {0x03};
    frame(b, 0x01, 3, 1, 0);
    patch(b, 0, {});
    for (int t = 0; t < 20; ++t) frame(b, 0, 3, uint8_t(t % 2 ? 24 : 6), uint8_t(t));
    frame(b, 0x01, 3, 0, 0);
    for (int i = 0; i < 3; ++i) patch(b, uint32_t(i * sizeof(PlayerRecord)) + field.offset, field.bytes);
    for (int t = 0; t < 20; ++t) frame(b, 0, 3, uint8_t(t % 3 ? 21 : 6), uint8_t(t));
    out.push_back(b);
  }
  // A whole array of records, every byte given.
  pc::fuzz::Bytes whole = {0x02};
  frame(whole, 0x01, 4, 1, 0);
  pc::fuzz::Bytes array(kArray);
  for (size_t k = 0; k < array.size(); ++k) array[k] = uint8_t(k * 37 + (k >> 8));
  patch(whole, 0, array);
  for (int t = 0; t < 20; ++t) frame(whole, 0, 4, 6, 0x3F);
  out.push_back(whole);
  return out;
}

}  // namespace
extern const pc::fuzz::Target kPlayerRecordsTarget = {"main_player_records", one_input, seeds, 25};
}  // namespace flight::player_records_fuzz

PC_FUZZER_ENTRY(flight::player_records_fuzz::kPlayerRecordsTarget)
