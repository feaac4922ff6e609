// The players' packets: the queue rules of the local packet, the commands as
// every machine carries them out, chat and cheats, and packets from outside
// that must never reach past the records.
#include <cstring>
#include <functional>
#include <string>

#include "flight/core/player_interface.h"
#include "flight/core/tests/players_fixture.h"
#include "flight/core/world_hash.h"

namespace flight {

namespace {

using PlayerCommands = PlayersTest;

// Each case starts from an empty packet and neutral player state, queues its steps in order
// through queue_player_command, then reads back the command, argument and buttons left in the
// packet. A replacing command can keep the earlier argument: in "2 replaces 24" the packet ends as
// command 2 with argument 3, and "0 drops the command" still leaves argument 2. Only a repeat of
// the same command takes the new argument, and commands 4 and 6 OR theirs into the argument and
// the buttons.
TEST_F(PlayerCommands, QueueRulesKeepOrReplaceTheFramesCommand) {
  struct Step {
    int command, argument;
  };
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::vector<Step> steps;
    int command, argument, buttons;
  };
  // Setup for the rows that need a dead wizard: health below zero together with state 3.
  auto dead = [] {
    Thing* w = wizard();
    w->health = -1;
    w->state = 3;
  };
  // Expected values are command, argument and buttons, in that order. Rows with a setup check a
  // command that is refused from the neutral state and taken once the setup has changed the
  // player, the game flags or the wizard.
  const Case cases[] = {
      {"24 then 25 keeps 24", nullptr, {{24, 3}, {25, 4}}, 24, 3, 0},
      {"2 replaces 24", nullptr, {{24, 3}, {2, 0}}, 2, 3, 0},
      {"26 replaces anything", nullptr, {{16, 0}, {26, 0}}, 26, 0, 0},
      {"0 drops the command", nullptr, {{20, 2}, {0, 0}}, 0, 2, 0},
      {"the same command again takes the new argument", nullptr, {{24, 3}, {24, 5}}, 24, 5, 0},
      {"4 ORs its bits", nullptr, {{4, 0x10}, {4, 0x20}}, 4, 0x30, 0},
      {"6 ORs buttons", nullptr, {{6, 0x01}, {6, 0x08}}, 6, 0, 0x09},
      {"buttons are not queued over another command", nullptr, {{16, 0}, {6, 0x01}}, 16, 0, 0},
      {"3, 7, 8, 9 and 13 are never made here", nullptr, {{3, 0}, {7, 1}, {8, 1}, {9, 0}, {13, 0}}, 0, 0, 0},
      {"15 refused while the wizard lives", nullptr, {{15, 0}}, 0, 0, 0},
      {"15 taken from a dead wizard in state 3", dead, {{15, 0}}, 15, 0, 0},
      {"27 needs a won level", nullptr, {{27, 0}, {29, 0}}, 29, 0, 0},
      {"27 taken once won", [] { player().status = kStatusWon; }, {{27, 0}, {29, 0}}, 27, 0, 0},
      {"28 needs a restart", nullptr, {{28, 0}}, 0, 0, 0},
      {"30 needs cheats", nullptr, {{30, 6}}, 0, 0, 0},
      {"30 with cheats on", [] { game_state->flags1 |= kFlags1CheatsOn; }, {{30, 6}}, 30, 6, 0},
      {"30 by the cheat name", [] { std::strcpy(player().name, "stargazer1"); }, {{30, 2}}, 30, 2, 0},
      {"above 30 nothing", nullptr, {{31, 1}, {200, 1}}, 0, 0, 0},
  };
  // One turn first, so the joins bind a wizard for the neutral state and the setups to write to.
  turn();  // the joins
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the whole packet means no command, argument or button bit from the previous case is
    // left to keep, replace or OR into.
    std::memset(static_cast<void*>(&packet()), 0, sizeof(InputPacket));
    // Everything any setup changes is put back before it runs: status, cheat flag, name, and the
    // wizard's health and state. The setup then runs last so its change wins.
    player().status = 0;
    game_state->flags1 = 0;
    std::strcpy(player().name, "Zanzamar");
    wizard()->health = 10000;
    wizard()->state = 0;
    if (c.setup) c.setup();
    // Casting to uint16_t keeps the 200 of the last row whole, so a command above 30 reaches the
    // queue as given.
    for (const Step& s : c.steps) queue_player_command(uint16_t(s.command), uint8_t(s.argument));
    EXPECT_EQ(packet().command, c.command);
    EXPECT_EQ(packet().argument, c.argument);
    EXPECT_EQ(packet().buttons, c.buttons);
  }
}

// Three players start and player 0 carries the strong-wizard cheat. After one turn each started
// slot is joined and has a wizard of its own model, bound to its control record with the matching
// index. The cheated wizard shows the raised health and mana limits.
TEST_F(PlayerCommands, TheFirstTurnJoinsEveryPlayerAndBindsItsWizard) {
  start(3);
  player(0).cheat_value = kStrongWizardCheat;
  turn();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Thing* w = wizard(i);
    EXPECT_EQ(player(i).joined, 1);
    ASSERT_EQ(w->thing_class, kClassWizard);
    // Model 0 is the human's wizard and model 1 the computer's.
    EXPECT_EQ(w->model, i == 0 ? 0 : 1);  // the others are the computer's
    EXPECT_EQ(w->control.get(), &control(i));
    EXPECT_EQ(control(i).player_index, i);
    // 100 at the respawn; every wizard's turn has counted one down.
    EXPECT_EQ(control(i).protect_turns, 99);
    EXPECT_EQ(w->max_health, i == 0 ? 1000000 : 10000);
    EXPECT_EQ(w->mana_total, i == 0 ? 1000000 : 1000);
    EXPECT_EQ(w->flags & kThingNotDrawn, i == 0 ? kThingNotDrawn : 0u);  // only the own wizard is hidden
    EXPECT_EQ(packet(i).command, 0) << "a packet is cleared once applied";
    // The camera follows the wizard in the player's last view.
    const CameraView& v = player(i).camera_views[31];
    // Each wizard's view is 0x1000 further along x: player 2 sits at 0x4000 + 2 * 0x1000 = 0x6000.
    // The uint16_t casts compare the bits, whatever the signedness of v.x.
    EXPECT_EQ(uint16_t(v.x), uint16_t(0x4000 + i * 0x1000));
    EXPECT_EQ(v.z, 256);
    EXPECT_EQ(v.zoom, 128);
  }
  // Slot 3 was never started, so the join turn leaves it out. The counter shows that exactly one
  // turn ran.
  EXPECT_EQ(player(3).joined, 0);
  EXPECT_EQ(player(0).turn_counter, 1);
}

// The join names this machine's player after the entered name, cut to ten
// characters; with nothing entered the default name stays whole.
TEST_F(PlayerCommands, TheJoinNamesTheLocalPlayerFromTheEnteredName) {
  // An empty entry text keeps the default name even when a name was typed. With text present, the
  // name is taken and its fourteen letters are cut to ten.
  struct Case {
    const char* text;
    const char* name;
    const char* expected;
  } cases[] = {
      {"", "", "Scheherazade"},
      {"", "Merlin", "Scheherazade"},
      {"x", "Merlin", "Merlin"},
      {"x", "ABCDEFGHIJKLMN", "ABCDEFGHIJ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Each case rebuilds eight players. local_player must be set before init_player_slots, so the
    // rebuilt slots treat player 7 as this machine's.
    start(8);
    world->local_player = 7;
    init_player_slots();
    // Both entry fields are zeroed in full before copying, so no tail of a longer earlier string
    // follows the new one.
    std::memset(game_state->entry_text, 0, sizeof game_state->entry_text);
    std::memset(game_state->entry_name, 0, sizeof game_state->entry_name);
    std::strcpy(game_state->entry_text, c.text);
    std::strcpy(game_state->entry_name, c.name);
    turn();
    EXPECT_STREQ(player(7).name, c.expected);
    // Player 6 keeps its own default name, so the rename reaches only the local player.
    EXPECT_STREQ(player(6).name, "Alhabbal");
  }
}

// What the master sends on a join turn, and what this machine sent it.
std::function<void(PlayerRecord*)> master_changes;
// The local player's record exactly as this machine handed it to the exchange, before
// master_changes touches the array.
PlayerRecord sent_record;

// Installed as player_interface.net_exchange_turn. Exchanges of any size other than one
// PlayerRecord pass through untouched. For a record exchange it copies this machine's own record
// first, then lets master_changes rewrite the array as the master's answer.
void master_exchange(void* records, uint16_t size) {
  if (size != sizeof(PlayerRecord)) return;
  auto* players = static_cast<PlayerRecord*>(records);
  std::memcpy(static_cast<void*>(&sent_record), &players[world->local_player], sizeof sent_record);
  if (master_changes) master_changes(players);
}

// A joining machine takes every record from the master, its own included;
// a field that names a thing, slot, count or index the world does not back
// keeps the value it had here, and the game plays on.
TEST_F(PlayerCommands, ARecordFromThePeerKeepsItsFieldsThatDoNotFitTheWorld) {
  // change rewrites player 1's record as the master sends it. kept compares the record after the
  // packets are applied with the copy taken before the exchange.
  struct Case {
    const char* what;
    std::function<void(PlayerRecord&)> change;
    std::function<bool(const PlayerRecord&, const PlayerRecord&)> kept;  // (now, before)
  } const cases[] = {
      {"the wizard a creature", [](PlayerRecord& p) { p.wizard = 3; },
       [](const PlayerRecord& p, const PlayerRecord& b) { return p.wizard == b.wizard; }},
      {"the wizard a free slot", [](PlayerRecord& p) { p.wizard = 900; },
       [](const PlayerRecord& p, const PlayerRecord& b) { return p.wizard == b.wizard; }},
      {"the other player's wizard", [](PlayerRecord& p) { p.wizard = world->players[0].wizard; },
       [](const PlayerRecord& p, const PlayerRecord& b) { return p.wizard == b.wizard; }},
      {"a thousand views", [](PlayerRecord& p) { p.view_count = 1000, p.view_index = 999; },
       [](const PlayerRecord& p, const PlayerRecord& b) { return p.view_count == b.view_count && p.view_index < 32; }},
      {"a hand past the slots", [](PlayerRecord& p) { p.wizard_control.left_hand = 300; },
       [](const PlayerRecord& p, const PlayerRecord& b) { return p.wizard_control.left_hand == b.wizard_control.left_hand; }},
      {"a castle that is a creature", [](PlayerRecord& p) { p.wizard_control.castle = 3; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.wizard_control.castle == 0; }},
      {"a spell slot that is a creature", [](PlayerRecord& p) { p.wizard_control.owned_spells[0] = 3; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.wizard_control.owned_spells[0] != 3; }},
      {"countdowns below zero",
       [](PlayerRecord& p) {
         // The comma joins two assignments in one statement; all three countdowns are set below
         // zero together.
         p.wizard_control.ai_countdown = -1, p.wizard_control.regen_delay = -1;
         p.wizard_control.aggression_marker = -5;
       },
       [](const PlayerRecord& p, const PlayerRecord&) {
         // This row passes only if every countdown is back at zero or above, whatever value
         // replaced it.
         const WizardControl& c = p.wizard_control;
         return c.ai_countdown >= 0 && c.regen_delay >= 0 && c.aggression_marker >= 0;
       }},
      {"a name without its end", [](PlayerRecord& p) { std::memset(p.name, 'N', sizeof p.name); },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.name[63] == 0; }},
      // One row for each field checked, each failing without its check.
      {"another player's place", [](PlayerRecord& p) { p.player_index = 0; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.player_index == 1; }},
      {"a computer player", [](PlayerRecord& p) { p.computer_player = 1; },
       [](const PlayerRecord& p, const PlayerRecord& b) { return p.computer_player == b.computer_player; }},
      {"a view past a count that fits", [](PlayerRecord& p) { p.view_count = 8, p.view_index = 20; },
       [](const PlayerRecord& p, const PlayerRecord& b) { return p.view_count == 8 && p.view_index == b.view_index; }},
      {"a count that fits below the view", [](PlayerRecord& p) { p.view_count = 2; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.view_count == 2 && p.view_index == 1; }},
      {"no views", [](PlayerRecord& p) { p.view_count = 0, p.view_index = 0; },
       [](const PlayerRecord& p, const PlayerRecord& b) { return p.view_count == b.view_count; }},
      {"thirty-two views", [](PlayerRecord& p) { p.view_count = 32; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.view_count == 32; }},
      {"a page past the map", [](PlayerRecord& p) { p.interface_page = kPageMap + 1; },
       [](const PlayerRecord& p, const PlayerRecord& b) { return p.interface_page == b.interface_page; }},
      {"the map page", [](PlayerRecord& p) { p.interface_page = kPageMap; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.interface_page == kPageMap; }},
      {"a chat line without its end", [](PlayerRecord& p) { std::memset(p.chat_lines[7].text, 'C', 64); },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.chat_lines[7].text[63] == 0; }},
      {"a chat line of a kind past the last", [](PlayerRecord& p) { p.chat_lines[7].kind = 4; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.chat_lines[7].kind == 0; }},
      {"a chat line of a kind below zero", [](PlayerRecord& p) { p.chat_lines[7].kind = -1; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.chat_lines[7].kind == 0; }},
      {"a chat line of the last kind", [](PlayerRecord& p) { p.chat_lines[7].kind = 3; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.chat_lines[7].kind == 3; }},
      {"another player's wizard control", [](PlayerRecord& p) { p.wizard_control.player_index = 0; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.wizard_control.player_index == 1; }},
      {"another computer player's base", [](PlayerRecord& p) { p.wizard_control.ai_player_base = 28; },
       [](const PlayerRecord& p, const PlayerRecord& b) {
         // For this row and those that follow, a rejected value shows as the field equal to its
         // value before. An accepted one shows as the field holding exactly the value sent.
         return p.wizard_control.ai_player_base == b.wizard_control.ai_player_base;
       }},
      {"a balloon that is a creature", [](PlayerRecord& p) { p.wizard_control.balloons[2] = 3; },
       [](const PlayerRecord& p, const PlayerRecord& b) {
         return p.wizard_control.balloons[2] == b.wizard_control.balloons[2];
       }},
      {"a guard in a free slot", [](PlayerRecord& p) { p.wizard_control.guards[33] = 900; },
       [](const PlayerRecord& p, const PlayerRecord& b) { return p.wizard_control.guards[33] == b.wizard_control.guards[33]; }},
      {"a guard that is a creature", [](PlayerRecord& p) { p.wizard_control.guards[33] = 3; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.wizard_control.guards[33] == 3; }},
      {"a tether to a free slot", [](PlayerRecord& p) { p.wizard_control.tether_thing = 900; },
       [](const PlayerRecord& p, const PlayerRecord& b) {
         // Next to "a tether to a creature", which must be taken, this row shows the check tells a
         // free slot from a live thing.
         return p.wizard_control.tether_thing == b.wizard_control.tether_thing;
       }},
      {"a tether to a creature", [](PlayerRecord& p) { p.wizard_control.tether_thing = 3; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.wizard_control.tether_thing == 3; }},
      {"a computer countdown below zero", [](PlayerRecord& p) { p.wizard_control.ai_countdown = -1; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.wizard_control.ai_countdown >= 0; }},
      {"a regeneration delay below zero", [](PlayerRecord& p) { p.wizard_control.regen_delay = -1; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.wizard_control.regen_delay >= 0; }},
      {"an aggression marker below zero", [](PlayerRecord& p) { p.wizard_control.aggression_marker = -5; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.wizard_control.aggression_marker >= 0; }},
      {"a spell model past the list, no wizard", [](PlayerRecord& p) { p.wizard = 0, p.wizard_control.owned_spells[23] = 24; },
       [](const PlayerRecord& p, const PlayerRecord& b) {
         // Paired with the next row: with no wizard, 23 is still a model in the list while 24 is
         // past it, so only 23 is taken.
         return p.wizard_control.owned_spells[23] == b.wizard_control.owned_spells[23];
       }},
      {"a spell model, no wizard", [](PlayerRecord& p) { p.wizard = 0, p.wizard_control.owned_spells[23] = 23; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.wizard_control.owned_spells[23] == 23; }},
      {"a spell by model that is a creature", [](PlayerRecord& p) { p.wizard_control.spell_by_model[23] = 3; },
       [](const PlayerRecord& p, const PlayerRecord& b) {
         return p.wizard_control.spell_by_model[23] == b.wizard_control.spell_by_model[23];
       }},
      {"a spell key past the list", [](PlayerRecord& p) { p.wizard_control.spell_slots[23] = 24; },
       [](const PlayerRecord& p, const PlayerRecord& b) {
         return p.wizard_control.spell_slots[23] == b.wizard_control.spell_slots[23];
       }},
      {"a spell key of none", [](PlayerRecord& p) { p.wizard_control.spell_slots[0] = 255; },
       [](const PlayerRecord& p, const PlayerRecord& b) {
         // Key 0 was set to slot 0 before the copy. The row passes only if the 255 arrives and
         // replaces it, so 255 counts as a valid "no slot".
         return b.wizard_control.spell_slots[0] != 255 && p.wizard_control.spell_slots[0] == 255;
       }},
      {"a left hand below the slots", [](PlayerRecord& p) { p.wizard_control.left_hand = -1; },
       [](const PlayerRecord& p, const PlayerRecord& b) { return p.wizard_control.left_hand == b.wizard_control.left_hand; }},
      {"a right hand past the slots", [](PlayerRecord& p) { p.wizard_control.right_hand = 24; },
       [](const PlayerRecord& p, const PlayerRecord& b) {
         // Paired with the two rows around it: 24 and -1 are refused while 23, the last slot, is
         // taken.
         return p.wizard_control.right_hand == b.wizard_control.right_hand;
       }},
      {"a right hand below the slots", [](PlayerRecord& p) { p.wizard_control.right_hand = -1; },
       [](const PlayerRecord& p, const PlayerRecord& b) {
         return p.wizard_control.right_hand == b.wizard_control.right_hand;
       }},
      {"the last slot in the right hand", [](PlayerRecord& p) { p.wizard_control.right_hand = 23; },
       [](const PlayerRecord& p, const PlayerRecord&) { return p.wizard_control.right_hand == 23; }},
  };
  // Every case builds a fresh two-player network world, so a value one row let through cannot
  // carry into the next row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_test_world();
    reset_free_things();
    start(2, true);
    // This machine is player 1, so the exchange copies player 1's record into sent_record and the
    // rows corrupt this machine's own record.
    world->local_player = 1;
    player_interface.net_exchange_turn = master_exchange;
    // The first join turn exchanges the records unchanged; only the later join sees a change.
    master_changes = nullptr;
    turn();  // both join
    // The rows use index 3 as a creature, so the test stops if the new thing lands at any other
    // index.
    Thing* creature = thing_create(at(0x6000, 0x6000), 5, 0);
    ASSERT_NE(creature, nullptr);
    ASSERT_EQ(thing_index(creature), 3);
    // So that a view index can be out of bounds, and a spell key cleared.
    player(1).view_count = 8, player(1).view_index = 5;
    player(1).wizard_control.spell_slots[0] = 0;
    // A copy taken after both joins and the edits above; kept compares against it.
    const PlayerRecord before = player(1);
    // The other player joins again later on: the records come again, and
    // this player's own is left to the check alone (a join would rebuild it).
    send(0, kCommandJoin);
    // Set only after the first join, so the corruption reaches this exchange alone.
    master_changes = [&](PlayerRecord* players) { c.change(players[1]); };
    apply_player_inputs();
    EXPECT_TRUE(c.kept(player(1), before));
    // After the check the world must still tick and still resolve player 1's wizard, whatever the
    // record was sent.
    world_tick();
    EXPECT_EQ(player_wizard(player(1)), wizard(1));
    // 150 turns of player 1 pressing buttons 0x31 drive the game with whatever values the check
    // kept or replaced.
    for (int t = 0; t < 150; ++t) {
      send(1, kCommandButtons, 0x31);
      turn();
    }
  }
  // Put back a do-nothing exchange and drop the last lambda, which refers to a case of this loop,
  // so later tests do not run either.
  player_interface.net_exchange_turn = [](void*, uint16_t) {};
  master_changes = nullptr;
}

// A player who typed no name goes by the default one, and the record it
// sends at the join carries the name its own machine then shows.
TEST_F(PlayerCommands, ANetworkPlayerWithoutANameShowsTheSameNameAsItsPeers) {
  // A network game with this machine as player 1 and both entry fields empty, so no name is
  // entered.
  start(2, true);
  world->local_player = 1;
  std::memset(game_state->entry_text, 0, sizeof game_state->entry_text);
  std::memset(game_state->entry_name, 0, sizeof game_state->entry_name);
  // master_exchange captures the record this machine sends on the join turn; a do-nothing exchange
  // is put back right after.
  player_interface.net_exchange_turn = master_exchange;
  turn();
  player_interface.net_exchange_turn = [](void*, uint16_t) {};
  // The name in the sent record is the same one this machine shows, so peers and the local screen
  // agree.
  EXPECT_STREQ(sent_record.name, "Vodor");
  EXPECT_STREQ(player(1).name, "Vodor");
}

// Each row gives steer_x, steer_y, heading and pitch accumulators, then the expected control
// steering. All rows fit want = (steer - accumulator / 2) / 2, with C++ division rounding toward
// zero. For example, 127 with -400 gives (127 + 200) / 2 = 163, and 0 with -3 gives (0 + 1) / 2 =
// 0.
TEST_F(PlayerCommands, SteeringFollowsTheFormula) {
  turn();
  struct Case {
    int steer_x, steer_y, heading_acc, pitch_acc, want_x, want_y;
  } cases[] = {
      {127, 0, 0, 0, 63, 0},     {-127, 0, 0, 0, -63, 0},   {10, 100, 100, 0, -20, 50},
      {0, -3, -3, 3, 0, -2},     {-1, 1, 3, -3, -1, 1},     {127, -127, -400, 400, 163, -163},
  };
  for (const auto& c : cases) {
    control().heading_accumulator = int16_t(c.heading_acc);
    control().pitch_accumulator = int16_t(c.pitch_acc);
    packet().steer_x = int8_t(c.steer_x);
    packet().steer_y = int8_t(c.steer_y);
    // The buttons are copied to the control record unchanged in every row.
    packet().buttons = 0x21;
    apply_player_inputs();
    EXPECT_EQ(control().steer_x, c.want_x) << c.steer_x << " " << c.heading_acc;
    EXPECT_EQ(control().steer_y, c.want_y) << c.steer_y << " " << c.pitch_acc;
    EXPECT_EQ(control().buttons, 0x21u);
  }
}

TEST_F(PlayerCommands, ChatLinesStopAtSixtyThreeCharactersAndBackspaceOnAnEmptyLineDoesNothing) {
  turn();
  send(0, kCommandChatStart);
  apply_player_inputs();
  EXPECT_EQ(player().interface_page, kPageChat);
  ChatLine& line = player().chat_lines[0];
  EXPECT_EQ(line.timer, 32000);
  EXPECT_EQ(line.kind, 1);
  send(0, kCommandChatCharacter, 8);
  apply_player_inputs();
  EXPECT_STREQ(line.text, "");
  // Seventy letters, cycling a to z, are more than the line holds; it stops at 63.
  for (int k = 0; k < 70; ++k) {
    send(0, kCommandChatCharacter, 'a' + k % 26);
    apply_player_inputs();
  }
  EXPECT_EQ(std::string(line.text).size(), 63u);
  send(0, kCommandChatCharacter, 8);
  apply_player_inputs();
  EXPECT_EQ(std::string(line.text).size(), 62u);
  send(0, kCommandChatSend);
  apply_player_inputs();
  EXPECT_EQ(line.timer, 200);
  EXPECT_EQ(line.kind, 3);
  EXPECT_EQ(player().interface_page, kPageFlight);
  send(0, kCommandChatCancel);
  apply_player_inputs();
  EXPECT_STREQ(line.text, "");
  EXPECT_EQ(line.timer, 0);
}

TEST_F(PlayerCommands, ACheatWordInAnyCaseHidesTheLineAndTurnsCheatsOnForItsSenderOnly) {
  start(2, true);
  turn();
  // Types text as player i, one character per application, and sends it. It returns a copy of line
  // i as player 0's record shows it.
  auto say = [](int i, const char* text) {
    send(i, kCommandChatStart);
    apply_player_inputs();
    for (const char* c = text; *c; ++c) {
      send(i, kCommandChatCharacter, *c);
      apply_player_inputs();
    }
    send(i, kCommandChatSend);
    apply_player_inputs();
    return player(0).chat_lines[i];
  };
  // Player 1 types on its own machine: here its line is hidden until sent.
  send(1, kCommandChatStart);
  apply_player_inputs();
  EXPECT_EQ(player(0).chat_lines[1].timer, 0);
  EXPECT_EQ(player(1).chat_lines[1].timer, 32000);

  // Mixed case and words after the cheat word still hide the line. Cheats stay off here because
  // the sender is player 1.
  ChatLine sent = say(1, "gLiNt now");
  EXPECT_EQ(sent.timer, 0);
  EXPECT_EQ(sent.kind, 0);
  EXPECT_EQ(game_state->flags1 & kFlags1CheatsOn, 0) << "another machine's cheat";
  // A prefix of the word is not the word: the line is shown with timer 200 and cheats stay off.
  sent = say(0, "Glin");
  EXPECT_EQ(sent.timer, 200) << "not the whole word";
  EXPECT_EQ(game_state->flags1 & kFlags1CheatsOn, 0);
  sent = say(0, "GLINT");
  EXPECT_EQ(sent.kind, 0);
  EXPECT_EQ(game_state->flags1 & kFlags1CheatsOn, kFlags1CheatsOn);
}

// A dead, hidden wizard with no castle is reborn in the same application: the same thing returns
// with state 0, full health and no hidden flag. Its protection starts at the full 100 because no
// wizard turn has counted it down yet.
TEST_F(PlayerCommands, RebirthWithoutACastleRestartsTheLevelAndRespawnsInTheSameTurn) {
  turn();
  Thing* w = wizard();
  w->health = -1;
  w->state = 3;
  w->flags |= kThingHidden;
  send(0, kCommandRebirth);
  apply_player_inputs();
  EXPECT_EQ(player().status & 0x0C, 0x0C);
  EXPECT_EQ(wizard(), w) << "the same thing revives";
  EXPECT_EQ(w->state, 0);
  EXPECT_EQ(w->health, 10000);
  EXPECT_EQ(w->flags & kThingHidden, 0u);
  EXPECT_EQ(control().protect_turns, 100);

  // In a network game the player without a castle leaves instead.
  start(2, true);
  turn();
  send(1, kCommandRebirth);
  apply_player_inputs();
  EXPECT_EQ(player(1).status, kStatusEnd);
  EXPECT_EQ(player(1).joined, 0);
}

TEST_F(PlayerCommands, LeavingQuittingAndTheViewCommands) {
  start(2);
  turn();
  // Each row sends one command for one player and runs its own checks. The loop restarts the game
  // and its join turn for every row, so no status, view or page carries over.
  struct Case {
    const char* what;
    int player, command, argument;
    std::function<void()> check;
  } cases[] = {
      {"quit of another player", 1, kCommandQuit, 0, [] {
         EXPECT_EQ(player(1).joined, 0);
         EXPECT_EQ(wizard(1)->health, -1);
         EXPECT_EQ(player(0).exit_request, 0);
       }},
      {"quit of the own player", 0, kCommandQuit, 0, [] { EXPECT_EQ(player(0).exit_request, 1); }},
      {"leave as won", 0, kCommandLeaveWon, 0, [] { EXPECT_EQ(player(0).status, 0x0A); }},
      {"leave to restart", 0, kCommandLeaveRestart, 0, [] { EXPECT_EQ(player(0).status, 0x0C); }},
      {"leave", 0, kCommandLeave, 0, [] {
         EXPECT_EQ(player(0).status, kStatusEnd);
         EXPECT_EQ(player(0).joined, 0);
         EXPECT_EQ(player(0).chat_lines[0].timer, 100);
       }},
      {"end for all", 1, kCommandEndGame, 0, [] {
         EXPECT_EQ(player(0).exit_request, 1);
         EXPECT_EQ(player(1).exit_request, 1);
       }},
      {"options toggle", 0, kCommandOptions, 0x08, [] { EXPECT_EQ(player(0).player_options, 0x08); }},
      {"view back", 0, kCommandView, 0xFF, [] { EXPECT_EQ(player(0).view_index, 30); }},
      {"view past the last kept", 0, kCommandView, 1, [] { EXPECT_EQ(player(0).view_index, 31); }},
      {"view far back refused", 0, kCommandView, 0x80, [] { EXPECT_EQ(player(0).view_index, 31); }},
      {"zoom", 0, kCommandZoom, 0xF0, [] { EXPECT_EQ(player(0).camera_template.zoom, 112); }},
      {"page", 0, kCommandPage, kPageHelp, [] { EXPECT_EQ(player(0).interface_page, kPageHelp); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start(2);
    turn();
    send(c.player, c.command, c.argument);
    apply_player_inputs();
    c.check();
  }
}

TEST_F(PlayerCommands, SpellSlotsAndKeysTakeOnlyWhatTheRecordsHold) {
  turn();
  // fire is held only so that slot 0 is filled; heal fills slot 1.
  Thing* fire = hold_spell(0, 0, 0);
  Thing* heal = hold_spell(0, 1, 1);
  // Key 0 points at slot 0 and key 1 at slot 1; the other keys keep their value from the join.
  control().spell_slots[0] = 0;
  control().spell_slots[1] = 1;
  struct Case {
    const char* what;
    int command, argument, argument2;
    int left, right;
  } cases[] = {
      {"left hand slot 1", kCommandLeftHand, 1, 0, 1, 255},
      {"right hand slot 0", kCommandRightHand, 0, 0, 255, 0},
      {"-1 leaves the hand", kCommandLeftHand, 0xFF, 0, 255, 255},
      {"a slot past the 24", kCommandLeftHand, 24, 0, 255, 255},
      {"a negative slot", kCommandRightHand, 0x90, 0, 255, 255},
      {"key 1 to the left hand", kCommandLeftKey, 1, 0, 1, 255},
      {"an empty key", kCommandRightKey, 5, 0, 255, 255},
      {"a key past the 24", kCommandLeftKey, 200, 0, 255, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both hands are emptied before each row, so a hand left set by an earlier row cannot pass for
    // this one.
    control().left_hand = 255;
    control().right_hand = 255;
    send(0, c.command, c.argument, c.argument2);
    apply_player_inputs();
    EXPECT_EQ(control().left_hand, c.left);
    EXPECT_EQ(control().right_hand, c.right);
  }
  // After the rows, heal's model has a highlight of 32.
  EXPECT_EQ(control().spell_highlight[heal->model], 32);
  // Command 23 moves a slot to a key; keys and slots past the records are refused.
  send(0, kCommandSpellKey, 7, 1);
  apply_player_inputs();
  EXPECT_EQ(control().spell_slots[7], 1);
  // Moving slot 1 to key 7 clears key 1, its old key.
  EXPECT_EQ(control().spell_slots[1], 255) << "a slot sits on one key";
  // Key 30, slot 40 and key 255 are each refused. Key 2 was empty before and stays empty after
  // each of the three sends.
  for (auto [key, slot] : {std::pair{30, 0}, std::pair{2, 40}, std::pair{255, 1}}) {
    send(0, kCommandSpellKey, key, slot);
    apply_player_inputs();
    EXPECT_EQ(control().spell_slots[2], 255);
  }
  (void)fire;
}

// Three players, with a second turn so the turn's lists hold all three wizards before the cheats
// run.
TEST_F(PlayerCommands, CheatsActOnTheSendersWizard) {
  start(3);
  turn();
  turn();  // the lists of the turn hold every wizard
  wizard(0)->health = 5;
  wizard(0)->mana = 3;
  // Cheat 6 refills health to max_health and cheat 2 refills mana to mana_total.
  send(0, kCommandCheat, 6);
  apply_player_inputs();
  EXPECT_EQ(wizard(0)->health, wizard(0)->max_health);
  send(0, kCommandCheat, 2);
  apply_player_inputs();
  EXPECT_EQ(wizard(0)->mana, wizard(0)->mana_total);
  send(0, kCommandCheat, 3);
  apply_player_inputs();
  EXPECT_EQ(wizard(1)->health, -1);
  EXPECT_EQ(wizard(2)->health, -1);
  EXPECT_GE(wizard(0)->health, 0);
  EXPECT_STREQ(player(0).chat_lines[0].text, ".. CHEAT: destroy all players");
  // The world hash is taken before and after cheats 0, 8 and 255; equal hashes mean the three
  // changed nothing.
  uint64_t before = world_hash();
  for (int arg : {0, 8, 255}) {
    send(0, kCommandCheat, arg);
    apply_player_inputs();
  }
  EXPECT_EQ(world_hash(), before) << "numbers other than 1..7 do nothing";
}

TEST_F(PlayerCommands, TheSlotsOfALevelStartOwnOnlyTheSpellsTheyMay) {
  LevelPlayerStart& block0 = world->level.player_starts[0];
  LevelPlayerStart& block1 = world->level.player_starts[1];
  // Block 0 allows spells 0, 3 and 2 and gives spell 3. Block 1 allows 2 and 16 and gives 16.
  // Player 0 has already learned spell 2.
  for (int s : {0, 3, 2}) block0.allowed_spells[s] = 1;  // grid positions 0, 1, 2
  block0.given_spells[3] = 1;
  block1.allowed_spells[2] = 1;
  block1.allowed_spells[16] = 1;
  block1.given_spells[16] = 1;
  world->players[0].wizard_control.learned_spells[2] = 1;
  start(2);
  // A human in a single-player game owns the allowed spells it has learned.
  EXPECT_EQ(control(0).owned_spells[0], 2);
  EXPECT_EQ(control(0).owned_spells[1], -1);
  EXPECT_EQ(control(0).left_hand, 0);
  EXPECT_EQ(control(0).right_hand, 255);
  EXPECT_EQ(control(0).learned_spells[2], 1) << "kept across the rebuild";
  // The computer owns what its own block gives and allows.
  EXPECT_EQ(control(1).owned_spells[0], 16);
  EXPECT_EQ(control(1).allowed_spells[2], 1);
  EXPECT_EQ(control(1).spell_slots[0], 0);
  EXPECT_EQ(control(1).spell_slots[1], 255);
  // In a network game every player reads block 0: allowed and given.
  start(2, true);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(control(i).owned_spells[0], 3) << i;
    EXPECT_EQ(control(i).owned_spells[1], -1) << i;
    EXPECT_EQ(player(i).computer_player, 0);
  }
  // After the network start, and with no turn run yet, packet 5 already holds a join.
  EXPECT_EQ(packet(5).command, kCommandJoin);
}

// Packets from a recording or a peer hold anything: every command with every
// argument, for twelve players of which the records hold eight. Run under the
// address sanitizer, nothing may be read or written past a record.
TEST_F(PlayerCommands, ArbitraryPacketsNeverReachOutsideTheRecords) {
  // Eight records exist but player_count claims twelve, so any loop that trusts the count would
  // reach past the records.
  start(8);
  world->player_count = 12;
  uint32_t r = 12345;
  // A generator seeded with 12345 through seed_step, returning the state shifted down 8 bits. The
  // run is the same every time.
  auto next = [&r] {
    r = seed_step(r);
    return r >> 8;
  };
  static const uint8_t kCommands[] = {20, 21, 22, 23, 24, 25, 30, 7, 8, 15, 17, 3, 1, 4, 6, 0};
  for (int frame = 0; frame < 3000; ++frame) {
    for (int i = 0; i < 8; ++i) {
      InputPacket& p = packet(i);
      uint32_t pick = next();
      // One pick in four takes a random byte as the command. The other three take a listed command
      // by pick modulo the 16 entries.
      p.command = pick % 4 == 0 ? uint8_t(next()) : kCommands[pick % sizeof kCommands];
      p.argument = uint8_t(next());
      p.argument2 = uint8_t(next());
      p.steer_x = int8_t(next());
      p.steer_y = int8_t(next());
      p.buttons = uint8_t(next());
    }
    // Records left in any state by earlier packets, as a snapshot may hold them.
    if (frame % 97 == 0) {
      WizardControl& c = control(int(next() % 8));
      c.left_hand = int16_t(next());
      c.spell_slots[next() % 24] = uint8_t(next());
      c.owned_spells[next() % 24] = int32_t(next() % 2000) - 500;
      player(int(next() % 8)).view_count = uint16_t(next());
    }
    // The hovered spell is also random each frame, as any signed byte.
    game_state->hovered_spell = int8_t(next());
    apply_player_inputs();
    world_tick();
    // A quit packet can raise player 0's exit request. It is cleared each frame so every frame
    // starts with no exit pending.
    if (player(0).exit_request) player(0).exit_request = 0;
  }
  // After 3000 frames, each of the eight view indices is still inside the 32 views.
  for (int i = 0; i < 8; ++i) EXPECT_LT(player(i).view_index, 32) << i;
}

}  // namespace

}  // namespace flight
