// A world on a running PC with its player slots built as a level start
// builds them, on flat ground at height 0: the first turn's packets join
// every player.
#pragma once
#include <cstring>

#include "flight/core/castles.h"
#include "flight/core/player_input.h"
#include "flight/core/player_wizard.h"
#include "flight/core/tests/pc_world_fixture.h"

namespace flight {

class PlayersTest : public PcWorldTest {
 protected:
  void SetUp() override {
    PcWorldTest::SetUp();
    world->seed = 77;
    start(1);
  }

  // `players` players, this machine being player 0; no turn played yet.
  void start(int players, bool network = false) {
    world->player_count = uint16_t(players);
    world->local_player = 0;
    if (network) game_state->flags0 |= kFlags0NetworkGame;
    else game_state->flags0 &= uint8_t(~kFlags0NetworkGame);
    for (int j = 0; j < 8; ++j) {
      world->player_starts[j].x = uint16_t(0x4000 + j * 0x1000);
      world->player_starts[j].y = uint16_t(0x4000);
      world->player_starts[j].z = 0;
    }
    init_player_slots();
  }

  // A fresh world on open ground (every corner of kind 1, none locked), the
  // players joined and the class lists of the turn built.
  void play(int players = 1) {
    use_test_world();
    reset_free_things();
    std::memset(cell_flag_map, 1, sizeof cell_flag_map);
    world->seed = 77;
    start(players);
    turn();
    turn();
  }

  // One frame of the world: the packets applied, one turn.
  static void turn() {
    apply_player_inputs();
    world_tick();
  }

  static InputPacket& packet(int i = 0) { return world->packets[i]; }
  static PlayerRecord& player(int i = 0) { return world->players[i]; }
  static WizardControl& control(int i = 0) { return world->players[i].wizard_control; }
  static Thing* wizard(int i = 0) { return thing_at(world->players[i].wizard); }

  static void send(int i, int command, int argument = 0, int argument2 = 0) {
    packet(i).command = uint8_t(command);
    packet(i).argument = uint8_t(argument);
    packet(i).argument2 = uint8_t(argument2);
  }

  // A standing castle of player i at the level, holding the mana.
  static Thing* castle_at_level(int level, int32_t mana, int i = 0, Position p = at(0x6000, 0x6000)) {
    Thing* k = thing_create(p, kClassWizard, kCastleModel);
    EXPECT_NE(k, nullptr);
    k->owner = wizard(i)->owner;
    control(i).castle = thing_index(k);
    k->castle_level() = int16_t(level);
    set_building_box(k, level);
    castle_capacity(k);
    k->state = 4;
    k->mana = mana;
    return k;
  }

  // A spell thing of the model held in the slot of player i's wizard.
  static Thing* hold_spell(int i, int slot, int model) {
    Thing* s = thing_alloc();
    s->thing_class = kClassSpell;
    s->model = uint8_t(model);
    s->state = int8_t(3 * model);
    s->mana_total = 200;  // its cost
    s->duration = 5;
    link_thing_to_cell(s, wizard(i)->pos);
    control(i).owned_spells[slot] = thing_index(s);
    return s;
  }
};

}  // namespace flight
