#include "flight/core/world_hash.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "flight/core/landscape.h"
#include "flight/core/world.h"

namespace flight {

namespace {

// Four independent 64-bit lanes over 32-byte stripes of the byte stream,
// so that hashing the whole world every turn costs about a copy of it. The
// value depends only on the bytes fed, not on how they were split.
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;

inline uint64_t rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

inline uint64_t load64(const uint8_t* p) {  // little-endian on every host
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline uint64_t lane_round(uint64_t lane, uint64_t word) { return (rotl(lane, 29) ^ word) * kPrime1; }

struct Hasher {
  uint64_t lane[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  uint8_t stripe[32];
  size_t held = 0;
  uint64_t total = 0;

  void mix(const uint8_t* p) {
    for (int k = 0; k < 4; ++k) lane[k] = lane_round(lane[k], load64(p + 8 * k));
  }
  void bytes(const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    total += n;
    if (held > 0) {
      size_t take = n < 32 - held ? n : 32 - held;
      std::memcpy(stripe + held, b, take);
      held += take;
      b += take;
      n -= take;
      if (held < 32) return;
      mix(stripe);
      held = 0;
    }
    // The lanes in locals: the bytes may alias them as far as the compiler knows.
    uint64_t l0 = lane[0], l1 = lane[1], l2 = lane[2], l3 = lane[3];
    for (; n >= 32; b += 32, n -= 32) {
      l0 = lane_round(l0, load64(b));
      l1 = lane_round(l1, load64(b + 8));
      l2 = lane_round(l2, load64(b + 16));
      l3 = lane_round(l3, load64(b + 24));
    }
    lane[0] = l0;
    lane[1] = l1;
    lane[2] = l2;
    lane[3] = l3;
    std::memcpy(stripe, b, n);
    held = n;
  }
  void u32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    bytes(b, 4);
  }
  template <class R>
  void range(const R& r, size_t from, size_t to) {  // bytes [from, to) of a record
    bytes(reinterpret_cast<const uint8_t*>(&r) + from, to - from);
  }
  uint64_t value() const {
    uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
    for (uint64_t l : lane) h = (h ^ lane_round(0, l)) * kPrime1 + kPrime3;
    h += total;
    for (size_t i = 0; i < held; ++i) h = rotl(h ^ (stripe[i] * kPrime3), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    return h ^ (h >> 32);
  }
};

// References are addresses of this process: they are hashed as what they name.
struct References {
  uint32_t things = pc::linear_of(world->things);
  uint32_t params = model_params.addr();
  uint32_t default_control = default_wizard_control.addr();
  uint32_t players = pc::linear_of(&world->players[0].wizard_control);
  uint32_t spare_a = pc::linear_of(&world->spare_player_a.wizard_control);
  uint32_t spare_b = pc::linear_of(&world->spare_player_b.wizard_control);
  // The things the per-class lists hold. A thing outside every list keeps
  // the link of the last list it was in, which nothing reads again; after a
  // snapshot load it names a thing of the world that wrote it.
  bool listed[kThingSlots] = {};

  uint32_t thing(uint32_t addr) const {
    if (addr == 0) return 0xFFFFFFFFu;
    if (addr >= things && addr < things + sizeof(world->things) && (addr - things) % sizeof(Thing) == 0) {
      return (addr - things) / sizeof(Thing);
    }
    return 0xFFFFFFFEu;
  }

  uint32_t row(uint32_t addr) const {
    if (addr >= params && addr < params + sizeof(ModelParamsTable)) return (addr - params) / sizeof(ModelParams);
    return addr == 0 ? 0xFFFFFFFFu : 0xFFFFFFFEu;
  }

  uint32_t control(uint32_t addr) const {
    if (addr == default_control) return 0;
    if (addr >= players && (addr - players) % sizeof(PlayerRecord) == 0 && (addr - players) / sizeof(PlayerRecord) < 8) {
      return (addr - players) / sizeof(PlayerRecord) + 1;
    }
    if (addr == spare_a) return 9;
    if (addr == spare_b) return 10;
    return addr == 0 ? 0xFFFFFFFFu : 0xFFFFFFFEu;
  }

  void mark_list(const pc::Ptr32<Thing>& head) {
    uint32_t at = head.addr();
    for (int steps = 0; steps < kThingSlots; ++steps) {
      uint32_t slot = thing(at);
      if (slot >= uint32_t(kThingSlots) || slot == 0 || listed[slot]) return;
      listed[slot] = true;
      at = world->things[slot].next.addr();
    }
  }

  References() {
    if (!game_state) return;
    for (const auto& head : game_state->creature_lists) mark_list(head);
    mark_list(game_state->wizard_list);
    mark_list(game_state->mana_ball_list);
    mark_list(game_state->building_list);
    mark_list(game_state->missile_list);
  }
};

void hash_thing(Hasher& h, const References& refs, int slot, const Thing& t) {
  Thing c = t;
  // Bit 0 is "not drawn": set on the local player's own wizard and on the
  // lying spells it already holds, so it differs between machines.
  if (c.thing_class == 3 || c.thing_class == 12) c.flags &= ~kThingNotDrawn;
  h.u32(refs.listed[slot] ? refs.thing(c.next.addr()) : 0);
  h.range(c, offsetof(Thing, thing_seed), offsetof(Thing, params));
  h.u32(refs.row(c.params.addr()));
  h.u32(refs.control(c.control.addr()));
}

void hash_control(Hasher& h, const WizardControl& control) {
  // The highlight counters are counted down by the local screen, which a
  // playback does not draw: hashed as 0.
  WizardControl c = control;
  c.castle_hit_flash = 0;
  c.hit_flash = 0;
  c.balloon_hit_flash = 0;
  for (auto& k : c.spell_highlight) k = 0;
  // Left out: music_alert (46), start_tick (379), the loop sound distances (396..403).
  h.range(c, 0, offsetof(WizardControl, music_alert));
  h.range(c, offsetof(WizardControl, player_index), offsetof(WizardControl, start_tick));
  h.range(c, offsetof(WizardControl, regen_delay), offsetof(WizardControl, loop5_distance));
  h.range(c, offsetof(WizardControl, reserved404), sizeof(WizardControl));
}

void hash_player(Hasher& h, const PlayerRecord& p) {
  // Left out: exit_request, turn_counter, chat lines, camera views and name,
  // which only the machine of the player (or the local machine) writes.
  h.range(p, offsetof(PlayerRecord, goal_turns), offsetof(PlayerRecord, exit_request));
  h.range(p, offsetof(PlayerRecord, player_options), offsetof(PlayerRecord, turn_counter));
  h.range(p, offsetof(PlayerRecord, reserved22), offsetof(PlayerRecord, chat_lines));
  h.range(p, offsetof(PlayerRecord, camera_template), offsetof(PlayerRecord, camera_views));
  h.range(p, offsetof(PlayerRecord, interface_page), offsetof(PlayerRecord, wizard_control));
  hash_control(h, p.wizard_control);
}

}  // namespace

uint64_t world_hash() {
  const WorldState& w = *world;
  const References refs;
  Hasher h;
  h.u32(w.seed);
  h.range(w, offsetof(WorldState, player_count), offsetof(WorldState, texture_set));
  h.u32(uint32_t(int32_t(w.free_top)));
  for (int i = 0; i <= w.free_top && i < 1000; ++i) h.u32(refs.thing(w.free_stack[i].addr()));
  h.u32(uint32_t(int32_t(w.recycle_top)));
  for (int i = 0; i <= w.recycle_top && i < 1000; ++i) h.u32(refs.thing(w.recycle_stack[i].addr()));
  h.u32(w.ai_random);
  h.range(w, offsetof(WorldState, player_starts), offsetof(WorldState, spare_player_a));
  for (const PlayerRecord& p : w.players) hash_player(h, p);
  h.range(w, offsetof(WorldState, packets), offsetof(WorldState, things));
  for (int i = 0; i < kThingSlots; ++i) hash_thing(h, refs, i, w.things[i]);
  h.range(w, offsetof(WorldState, level), sizeof(WorldState));

  h.bytes(height_map, sizeof height_map);
  h.bytes(terrain_type_map, sizeof terrain_type_map);
  h.bytes(cell_shade_map, sizeof cell_shade_map);
  // The tile orientation bits come from the landscape's own generator, which
  // snapshots do not carry: they are drawn, not simulated.
  uint8_t kept[256];
  for (size_t row = 0; row < sizeof cell_flag_map; row += sizeof kept) {
    for (size_t i = 0; i < sizeof kept; ++i) kept[i] = cell_flag_map[row + i] & 0x8F;
    h.bytes(kept, sizeof kept);
  }
  h.bytes(cell_thing_map, sizeof cell_thing_map);  // little-endian words
  h.bytes(tile_selection_table, sizeof tile_selection_table);
  return h.value();
}

}  // namespace flight
