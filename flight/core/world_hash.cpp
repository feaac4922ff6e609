#include "flight/core/world_hash.h"

#include <cstddef>

#include "flight/core/landscape.h"
#include "flight/core/world.h"

namespace flight {

namespace {

// FNV-1a over bytes, 64 bits.
struct Hasher {
  uint64_t h = 0xcbf29ce484222325ull;
  void bytes(const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 0x100000001b3ull;
    }
  }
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
uint32_t thing_ref(uint32_t addr) {
  if (addr == 0) return 0xFFFFFFFFu;
  uint32_t base = pc::linear_of(world->things);
  if (addr >= base && addr < base + sizeof(world->things) && (addr - base) % sizeof(Thing) == 0) {
    return (addr - base) / sizeof(Thing);
  }
  return 0xFFFFFFFEu;
}

uint32_t params_ref(uint32_t addr) {
  uint32_t base = model_params.addr();
  if (addr >= base && addr < base + sizeof(ModelParamsTable)) return (addr - base) / sizeof(ModelParams);
  return addr == 0 ? 0xFFFFFFFFu : 0xFFFFFFFEu;
}

uint32_t control_ref(uint32_t addr) {
  if (addr == default_wizard_control.addr()) return 0;
  for (int j = 0; j < 8; ++j) {
    if (addr == pc::linear_of(&world->players[j].wizard_control)) return uint32_t(j + 1);
  }
  if (addr == pc::linear_of(&world->spare_player_a.wizard_control)) return 9;
  if (addr == pc::linear_of(&world->spare_player_b.wizard_control)) return 10;
  return addr == 0 ? 0xFFFFFFFFu : 0xFFFFFFFEu;
}

void hash_thing(Hasher& h, const Thing& t) {
  Thing c = t;
  // Bit 0 is "not drawn": set on the local player's own wizard and on the
  // lying spells it already holds, so it differs between machines.
  if (c.thing_class == 3 || c.thing_class == 12) c.flags &= ~kThingNotDrawn;
  h.u32(thing_ref(c.next.addr()));
  h.range(c, offsetof(Thing, thing_seed), offsetof(Thing, params));
  h.u32(params_ref(c.params.addr()));
  h.u32(control_ref(c.control.addr()));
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
  Hasher h;
  h.u32(w.seed);
  h.range(w, offsetof(WorldState, player_count), offsetof(WorldState, texture_set));
  h.u32(uint32_t(int32_t(w.free_top)));
  for (int i = 0; i <= w.free_top && i < 1000; ++i) h.u32(thing_ref(w.free_stack[i].addr()));
  h.u32(uint32_t(int32_t(w.recycle_top)));
  for (int i = 0; i <= w.recycle_top && i < 1000; ++i) h.u32(thing_ref(w.recycle_stack[i].addr()));
  h.u32(w.ai_random);
  h.range(w, offsetof(WorldState, player_starts), offsetof(WorldState, spare_player_a));
  for (const PlayerRecord& p : w.players) hash_player(h, p);
  h.range(w, offsetof(WorldState, packets), offsetof(WorldState, things));
  for (const Thing& t : w.things) hash_thing(h, t);
  h.range(w, offsetof(WorldState, level), sizeof(WorldState));

  h.bytes(height_map, sizeof height_map);
  h.bytes(terrain_type_map, sizeof terrain_type_map);
  h.bytes(cell_shade_map, sizeof cell_shade_map);
  // The tile orientation bits come from the landscape's own generator, which
  // snapshots do not carry: they are drawn, not simulated.
  for (uint8_t f : cell_flag_map) {
    uint8_t kept = f & 0x8F;
    h.bytes(&kept, 1);
  }
  h.bytes(cell_thing_map, sizeof cell_thing_map);  // little-endian words
  h.bytes(tile_selection_table, sizeof tile_selection_table);
  return h.h;
}

}  // namespace flight
