#include "flight/core/world_hash.h"

#include <cstddef>
#include <cstring>

#include "flight/core/landscape.h"
#include "flight/core/world.h"
#include "platform/machine/stream_hash.h"

namespace flight {

namespace {

// The world's bytes, with its records' fields and references fed as they
// are the same on every machine.
struct Hasher : pc::StreamHash {
  void u32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    bytes(b, 4);
  }
  template <class R>
  void range(const R& r, size_t from, size_t to) {  // bytes [from, to) of a record
    bytes(reinterpret_cast<const uint8_t*>(&r) + from, to - from);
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

// A thing as it is hashed: its references as what they name, its own
// bytes between them.
constexpr size_t kThingOwnBytes = offsetof(Thing, params) - offsetof(Thing, thing_seed);
constexpr size_t kHashedThing = 4 + kThingOwnBytes + 8;

void stage_thing(uint8_t* out, const References& refs, int slot, const Thing& t) {
  auto put32 = [](uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
  };
  put32(out, refs.listed[slot] ? refs.thing(t.next.addr()) : 0);
  std::memcpy(out + 4, reinterpret_cast<const uint8_t*>(&t) + offsetof(Thing, thing_seed), kThingOwnBytes);
  // Bit 0 is "not drawn": set on the local player's own wizard and on the
  // lying spells it already holds, so it differs between machines; a freed
  // slot keeps it until the slot is taken again (and cleared).
  if (t.thing_class == 3 || t.thing_class == 12 || t.thing_class == 0) out[4 + offsetof(Thing, flags) - offsetof(Thing, thing_seed)] &= uint8_t(~kThingNotDrawn);
  put32(out + 4 + kThingOwnBytes, refs.row(t.params.addr()));
  put32(out + 8 + kThingOwnBytes, refs.control(t.control.addr()));
}

// The things in batches, so that the hasher takes long runs.
void hash_things(Hasher& h, const References& refs, const Thing* things) {
  constexpr int kBatch = 50;
  static_assert(kThingSlots % kBatch == 0);
  uint8_t staged[kBatch * kHashedThing];
  for (int first = 0; first < kThingSlots; first += kBatch) {
    for (int k = 0; k < kBatch; ++k) stage_thing(staged + k * kHashedThing, refs, first + k, things[first + k]);
    h.bytes(staged, sizeof staged);
  }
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
  hash_things(h, refs, w.things);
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
