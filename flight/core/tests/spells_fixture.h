// A world on a running PC for the spell and missile tests: the players
// joined on dry flat land, the sounds the world asks for heard, and the
// animation sizes the texture file would give at start-up.
#pragma once
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "flight/core/animation_table.h"
#include "flight/core/landscape.h"
#include "flight/core/sound_requests.h"
#include "flight/core/spells.h"
#include "flight/core/tests/players_fixture.h"
#include "flight/core/tests/ring_fixture.h"

namespace flight {

class SpellWorldTest : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    saved_sounds = sound_requests;
    heard().clear();
    sound_requests.play_sound_at = [](int32_t thing, int32_t player, int32_t id) { heard().push_back({thing, player, id}); };
    set_width(DRAW_SCALED_SPELL_GEM, 64);
    set_width(DRAW_SCALED_FLYER1, 200);
  }

  void TearDown() override {
    drop_search_rings();
    for (auto it = saved_widths.rbegin(); it != saved_widths.rend(); ++it) animation_table[it->first].world_width = it->second;
    sound_requests = saved_sounds;
    PlayersTest::TearDown();
  }

  // The ring searches over the sample ring grid, for tests whose things look
  // around them.
  static void use_search_rings() { use_sample_search_rings(); }

  // The world width of an animation row for this test.
  void set_width(uint16_t row, uint16_t width) {
    saved_widths.push_back({row, animation_table[row].world_width});
    animation_table[row].world_width = width;
  }

  // thing, player, sound of every request.
  static std::vector<std::array<int32_t, 3>>& heard() {
    static std::vector<std::array<int32_t, 3>> requests;
    return requests;
  }

  static int times_heard(int id) {
    int n = 0;
    for (auto& h : heard()) n += h[2] == id;
    return n;
  }

  // A fresh world of open ground, the players joined and the class lists
  // of the turn built; then every cell dry land.
  void play(int players = 1) {
    PlayersTest::play(players);
    std::memset(terrain_type_map, 1, sizeof terrain_type_map);
  }

  // Player i's wizard comes back with a million in health and mana.
  void strong(int i = 0) {
    player(i).cheat_value = kStrongWizardCheat;
    for (auto& s : control(i).owned_spells) s = -1;
    send(i, kCommandRespawn);
    apply_player_inputs();
  }

  // A spell of the model held by player i's wizard in the slot, in the left hand.
  static Thing* give(int model, int slot = 0, int i = 0) {
    Thing* s = thing_create(wizard(i)->pos, kClassSpell, model);
    EXPECT_NE(s, nullptr);
    s->flags |= kThingNotDrawn;
    s->spell_carrier() = thing_index(wizard(i));
    control(i).owned_spells[slot] = thing_index(s);
    control(i).left_hand = int16_t(slot);
    rebuild_spell_index(wizard(i));
    return s;
  }

  static bool marked(const Thing* t) { return (t->flags & kThingDeleteMark) != 0; }

  // Things of the class and model not marked for deletion, in slot order.
  static std::vector<Thing*> things_of(int cls, int model) {
    std::vector<Thing*> found;
    for (int i = 1; i < kThingSlots; ++i) {
      Thing* t = thing_at(i);
      if (t->thing_class == cls && t->model == model && !marked(t)) found.push_back(t);
    }
    return found;
  }

  // A thing's own state handler, without the rest of the world's turn.
  static void run(Thing* t) { thing_state_row(t->thing_class, t->state)->handler(t); }

  // Armed as a button would arm it, then its handler.
  static void cast(Thing* s) {
    s->countdown = s->duration;
    run(s);
  }

  SoundRequests saved_sounds{};
  std::vector<std::pair<uint16_t, uint16_t>> saved_widths;
};

}  // namespace flight
