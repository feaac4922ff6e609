// Level set-up: the world cleared for a new level, the record read, the
// landscape generated, its features settled, the things of the start placed
// and the player slots built.
#include <cstring>

#include "flight/core/level_setup.h"
#include "flight/core/castles.h"
#include "flight/core/computer_wizards.h"
#include "flight/core/data_files.h"
#include "flight/core/debug_overlay.h"
#include "flight/core/landscape.h"
#include "flight/core/player_input.h"
#include "flight/core/sound_requests.h"
#include "flight/core/thing_classes.h"
#include "platform/kits/crt.h"

namespace flight {

namespace {

constexpr uint32_t kWorkBufferCleared = 64000;

// Reads the level's record; a level that cannot be read becomes the empty
// level, so the game still runs and can be left.
void read_level(int16_t n) {
  if (load_level_record(n, &world->level)) return;
  crt::printf("ERROR: Level %d.\n", int(n));
  make_empty_level(&world->level);
}

// Players of the record, as the loops over the eight player slots can take them.
uint16_t record_player_count() {
  int n = world->level.level_player_count;
  return uint16_t(n < 1 ? 1 : n > 8 ? 8 : n);
}

// Steps 5 to 8 of a level set-up: landscape, features, things and players.
void build_level(bool messages) {
  if (messages) progress_message("Generate map");
  landscape_generator(world->level);
  reset_free_things();
  if (messages) progress_message("Generate features");
  place_level_features(world->level);
  if (messages) progress_message("Initialise Models");
  scratch_position = Position{};
  rebuild_free_things();
  world->recycle_top = -1;
  spawn_level_things(0, 1);
}

}  // namespace

void clear_world_state() {
  WorldState& w = *world;
  std::memset(w.creature_births, 0, sizeof w.creature_births);
  w.reserved32 = 0;
  w.ai_random = kAiRandomStart;
  w.effect_singleton_a = 0;
  w.effect_singleton_b = 0;
  w.free_top = 0;
  w.reserved580 = 0;
  std::memset(static_cast<void*>(w.player_starts), 0, sizeof w.player_starts);
  std::memset(static_cast<void*>(w.things), 0, sizeof w.things);
  w.stat_creatures = 0;
  std::memset(static_cast<void*>(w.stat_spells), 0, sizeof w.stat_spells);

  GameState& g = *game_state;
  g.palette_state = 0;
  std::memset(g.blink_phase, 0, sizeof g.blink_phase);
  g.speed_mode = 0;
  g.palette_effect = 0;
  g.level_mana = 0;
  g.level_mana_extra = 0;
  std::memset(g.level_reserved, 0, sizeof g.level_reserved);
  g.recording_turns = 0;
  for (auto& head : g.creature_lists) head = nullptr;
  g.wizard_list = nullptr;
  g.mana_ball_list = nullptr;
  g.building_list = nullptr;
  g.missile_list = nullptr;

  std::memset(cell_thing_map, 0, sizeof cell_thing_map);
  std::memset(terrain_type_map, 0, sizeof terrain_type_map);
  std::memset(height_map, 0, sizeof height_map);
  std::memset(cell_shade_map, 0, sizeof cell_shade_map);
  std::memset(cell_flag_map, 0, sizeof cell_flag_map);
  if (uint8_t* b = work_buffer->get()) std::memset(b, 0, kWorkBufferCleared);

  g.flags1 &= uint8_t(~(kFlags1CheatsOn | 0x40));
  g.flags2 &= uint8_t(~kFlags2Paused);
}

void load_level() {
  // Nothing queued during the set-up is heard.
  uint8_t sound = sound_enabled;
  sound_enabled = 0;
  clear_world_state();
  progress_message("Load Level");
  read_level(game_state->level);
  if (!(game_state->flags0 & kFlags0NetworkGame)) world->player_count = record_player_count();
  build_level(true);
  sound_enabled = sound;
  init_player_slots();
  recount_mana(local_wizard());
}

void reload_level() {
  uint8_t sound = sound_enabled;
  sound_enabled = 0;
  clear_world_state();
  read_level(game_state->level);
  world->player_count = record_player_count();
  build_level(false);
  sound_enabled = sound;
  init_player_slots();
  recount_mana(local_wizard());
}

}  // namespace flight
