// Applying the players' packets, the cheats, the interface pages and the
// player slots of a level start.
#include "flight/core/player_input.h"

#include <cstdio>
#include <cstring>

#include "flight/core/creatures.h"
#include "flight/core/data_files.h"
#include "flight/core/input_state.h"
#include "flight/core/player_interface.h"
#include "flight/core/player_wizard.h"
#include "flight/core/recordings.h"
#include "flight/core/sound_ids.h"
#include "flight/core/sound_requests.h"
#include "flight/core/spells.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world.h"
#include "flight/core/world_queries.h"

namespace flight {

// A chat line whose text begins with this word, in any letter case, is hidden when sent and turns
// cheats on for the sending machine only.
const char kChatCheatWord[6] = "GLINT";
// A local player whose name begins with this word may queue cheat commands without first sending
// the chat word.
const char kNameCheatWord[10] = "STARGAZER";

// The order in which init_player_slots walks the spell models: each model from 0 to 23 appears
// once, and the first two that a player may have become its left and right hands.
const uint8_t spell_order[kSpellModels] = {0, 3, 2, 16, 1, 14, 4, 12, 6, 9, 7, 8, 15, 18, 17, 19, 13, 5, 11, 10, 20, 21, 22, 23};

// Indexed by player slot: the starting name of each record, and the name a local player who typed
// none joins under.
const char* const default_wizard_names[8] = {"Zanzamar", "Vodor",   "Gryshnak", "Mahmoud",
                                             "Syed",     "Raschid", "Alhabbal", "Scheherazade"};

namespace {

constexpr int kMessageLeft = 62;
// A character is added only while the line holds fewer than 63, so the terminator is written at
// index 63 at most.
constexpr int kChatLineLength = 63;
// A line being typed: kind 1, shown for as long as the typing lasts.
constexpr int16_t kChatKindTyping = 1, kChatTypingTurns = 32000;

bool network_game() { return (game_state->flags0 & kFlags0NetworkGame) != 0; }
// Clamped to 8 so that loops over packets and records never pass the eight entries, whatever the
// world holds.
int player_count() { return world->player_count < 8 ? int(world->player_count) : 8; }
// The local slot is masked to 0..7, here and in local_packet, so that it always indexes within the
// eight records.
bool is_local(int i) { return i == (uint16_t(world->local_player) & 7); }

InputPacket& local_packet() { return world->packets[uint16_t(world->local_player) & 7]; }

Thing* wizard_of(PlayerRecord& p) { return player_wizard(p); }

void play_sound(int32_t thing_index, int player, int id) { sound_requests.play_sound_at(thing_index, player, id); }

// The memset zeroes the whole field and strncpy copies at most one byte less than it, so the text
// always ends within the field, even when the source is longer.
void set_chat_line(ChatLine& line, const char* text, int16_t timer, int16_t kind) {
  std::memset(line.text, 0, sizeof line.text);
  std::strncpy(line.text, text, sizeof line.text - 1);
  line.timer = timer;
  line.kind = kind;
}

// The sender's chat line as it stands on this machine.
ChatLine& chat_line_of(int i) { return local_player().chat_lines[i]; }

// Player i's line in its own record shows as being typed, so only on the
// typing player's machine; elsewhere it stays hidden until it is sent.
void show_as_typed(int i) {
  ChatLine& own = world->players[i].chat_lines[i];
  own.timer = kChatTypingTurns;
  own.kind = kChatKindTyping;
}

// Only the text is upper-cased, so the word must already be in capitals; a text shorter than the
// word fails at its terminator. For example, "glint now" begins with "GLINT".
bool begins_with_word(const char* text, const char* word) {
  for (; *word; ++word, ++text) {
    char c = *text >= 'a' && *text <= 'z' ? char(*text - 'a' + 'A') : *text;
    if (c != *word) return false;
  }
  return true;
}

void copy_name(PlayerRecord& p) {
  // An empty entry_text leaves the record's current name (the default set in init_player_slots) in
  // place; name[10] ends the ten copied bytes.
  if (game_state->entry_text[0] != 0) {
    std::memcpy(p.name, game_state->entry_name, 10);
    p.name[10] = 0;
  }
}

// --- commands ---------------------------------------------------------------

void command_join(int i) {
  PlayerRecord& p = world->players[i];
  p.joined = 1;
  if (is_local(i)) copy_name(p);
  // The join respawns the wizard and goes to the flight page; the typed name is copied only on the
  // joining player's own machine.
  respawn_player_wizard(&p, wizard_of(p));
  set_player_mode(&p, kPageFlight);
}

void command_quit(int i) {
  PlayerRecord& p = world->players[i];
  // Only the quitting machine asks to exit; every machine kills the wizard and drops the player.
  if (is_local(i)) p.exit_request = 1;
  Thing* w = wizard_of(p);
  if (w != null_thing()) w->health = -1;
  player_interface.net_player_left(i);
  p.joined = 0;
}

void command_respawn(int i) {
  PlayerRecord& p = world->players[i];
  respawn_player_wizard(&p, wizard_of(p));
  set_player_mode(&p, kPageFlight);
}

// Declared ahead because command_rebirth needs it.
void command_leave_game(int i);

void command_rebirth(int i) {
  PlayerRecord& p = world->players[i];
  // With a castle the wizard simply respawns; without one a network player leaves, and a single
  // player's game is marked ended and to be restarted before the respawn.
  if (p.wizard_control.castle != 0) {
    command_respawn(i);
  } else if (network_game()) {
    command_leave_game(i);
  } else {
    p.status |= kStatusEnd | kStatusRestart;
    command_respawn(i);
  }
}

void command_view(PlayerRecord& p, int8_t step) {
  // The renderer shows camera_views[view_index]: never past the 32 views.
  int count = p.view_count < 32 ? int(p.view_count) : 32;
  int v = int(p.view_index) + step;
  // A step is taken only if it lands in 0..count-2. For example, with 32 views and index 30, a
  // step of +1 gives 31, which is refused.
  if (v >= 0 && v <= count - 2) p.view_index = uint16_t(v);
}

void command_chat_start(int i) {
  ChatLine& line = chat_line_of(i);
  // chat_line_of is indexed by sender on this machine's own record, so each machine clears its own
  // copy of the sender's line.
  std::memset(static_cast<void*>(&line), 0, sizeof line);
  set_player_mode(&world->players[i], kPageChat);
  show_as_typed(i);
}

void command_chat_character(int i, uint8_t c) {
  ChatLine& line = chat_line_of(i);
  size_t n = strnlen(line.text, sizeof line.text);
  // 8 is the backspace code and removes the last character; a 0 adds nothing. Every packet
  // refreshes the typing display.
  if (c == 8) {
    if (n > 0) line.text[n - 1] = 0;
  } else if (c != 0 && n < size_t(kChatLineLength)) {
    line.text[n] = char(c);
    line.text[n + 1] = 0;
  }
  show_as_typed(i);
}

void command_chat_send(int i) {
  ChatLine& line = chat_line_of(i);
  // The cheat word is never shown: its line is hidden at once. Any other text shows for 200 turns
  // as kind 3.
  if (begins_with_word(line.text, kChatCheatWord)) {
    line.timer = 0;
    line.kind = 0;
    if (is_local(i)) game_state->flags1 |= kFlags1CheatsOn;
  } else {
    line.timer = 200;
    line.kind = 3;
  }
  set_player_mode(&world->players[i], kPageFlight);
}

// Slots of owned_spells and keys of spell_slots come from packets: a value
// outside the entries (one for each spell model) is refused.
bool valid_slot(int slot) { return slot >= 0 && slot < kSpellModels; }

void command_hand(int i, int8_t slot, bool left) {
  // -1 means no slot was chosen; a slot out of range is refused before it is stored.
  if (slot == -1 || !valid_slot(slot)) return;
  WizardControl& c = world->players[i].wizard_control;
  (left ? c.left_hand : c.right_hand) = slot;
  play_sound(0, world->players[i].player_index, kSoundClick);
  set_player_mode(&world->players[i], kPageFlight);
}

void command_spell_key(int i, uint8_t key, int8_t slot) {
  if (slot == -1 || !valid_slot(slot) || key >= kSpellModels) return;
  WizardControl& c = world->players[i].wizard_control;
  // A slot is first taken off any key that holds it, so it sits on one key at most.
  for (auto& s : c.spell_slots)
    if (s == uint8_t(slot)) s = kNoSpellSlot;
  c.spell_slots[key] = uint8_t(slot);
  play_sound(0, world->players[i].player_index, kSoundClick);
}

void command_key_to_hand(int i, uint8_t key, bool left) {
  WizardControl& c = world->players[i].wizard_control;
  // A key with no slot changes neither hand but still clicks. The chosen spell's model gets a
  // highlight of 32.
  if (key < kSpellModels && c.spell_slots[key] != kNoSpellSlot) {
    uint8_t slot = c.spell_slots[key];
    (left ? c.left_hand : c.right_hand) = slot;
    if (const Thing* s = spell_in_slot(c, slot)) c.spell_highlight[s->model] = 32;
  }
  play_sound(0, world->players[i].player_index, kSoundClick);
}

void command_end_game() {
  // Every joined player is asked to exit and reported as gone, whichever player sent the command.
  for (int j = 0; j < player_count(); ++j) {
    if (!world->players[j].joined) continue;
    world->players[j].exit_request = 1;
    player_interface.net_player_left(j);
  }
}

void command_leave(int i, int16_t status) {
  // Unlike command_leave_game, the player stays joined and the status is set exactly as given.
  world->players[i].status = status;
  player_interface.net_player_left(i);
}

void command_leave_game(int i) {
  PlayerRecord& p = world->players[i];
  if (is_local(i)) {
    int line = wizard_of(p)->control->player_index & 7;
    set_chat_line(local_player().chat_lines[line], text_line(kMessageLeft), 100, 0);
  }
  p.status = kStatusEnd;
  player_interface.net_player_left(i);
  p.joined = 0;
}

// --- cheats -------------------------------------------------------------------

void cheat_message(int i, const char* text) {
  // Shown only on the cheating player's own machine, for 100 turns.
  if (is_local(i)) set_chat_line(local_player().chat_lines[i], text, 100, 0);
}

// For each model not yet held, the first owned_spells entry holding 0 takes a new hidden bonus
// spell that the wizard carries, and the first free key among the first ten gets that entry. The
// loop ends once no entry is free. Every trigger is then drawn.
void cheat_all_spells(Thing* w) {
  WizardControl& c = *w->control;
  for (int m = 0; m < kSpellModels; ++m) {
    if (c.spell_by_model[m] != 0) continue;
    int slot = -1;
    for (int k = 0; k < kSpellModels && slot < 0; ++k)
      if (c.owned_spells[k] == 0) slot = k;
    if (slot < 0) break;
    Thing* s = thing_create(w->pos, kClassSpell, m);
    if (!s) continue;
    s->flags |= kSpellBonus | kThingNotDrawn;
    s->mana_change = 0;
    s->spell_carrier() = thing_index(w);
    c.owned_spells[slot] = thing_index(s);
    for (int k = 0; k < 10; ++k) {
      if (c.spell_slots[k] == kNoSpellSlot) {
        c.spell_slots[k] = uint8_t(slot);
        break;
      }
    }
  }
  for (int k = 1; k < kThingSlots; ++k)
    if (thing_at(k)->thing_class == kClassTrigger) thing_at(k)->flags &= ~kThingNotDrawn;
}

void cheat_destroy_models(Thing* w, int model_a, int model_b) {
  // Walks the wizard list and kills each thing of the two models that another owner has; the
  // cheater's own are spared.
  for (Thing* t = game_state->wizard_list.get(); t && t != null_thing(); t = t->next.get()) {
    if (t->owner != w->owner && (t->model == model_a || t->model == model_b)) t->health = -1;
  }
}

void command_cheat(int i, uint8_t which) {
  Thing* w = wizard_of(world->players[i]);
  // A player with no wizard, or whose wizard is not of the wizard class, gets nothing.
  if (w == null_thing() || w->thing_class != kClassWizard) return;
  switch (which) {
    case 1:
      cheat_all_spells(w);
      cheat_message(i, ".. CHEAT: access all spells");
      break;
    case 2:
      // A mana ball of 100000 owned by the wizard, and the wizard's own mana filled to its total.
      if (Thing* ball = thing_create(w->pos, kClassEffect, kManaBallModel)) {
        ball->mana = 100000;
        ball->owning_wizard = thing_index(w);
      }
      w->mana = w->mana_total;
      cheat_message(i, ".. CHEAT: more mana");
      break;
    case 3:
      cheat_destroy_models(w, 0, 1);
      cheat_message(i, ".. CHEAT: destroy all players");
      break;
    case 4:
      cheat_destroy_models(w, 2, 2);
      cheat_message(i, ".. CHEAT: destroy all castles");
      break;
    case 5:
      cheat_destroy_models(w, 3, 3);
      cheat_message(i, ".. CHEAT: destroy all balloons");
      break;
    case 6:
      w->health = w->max_health;
      cheat_message(i, ".. CHEAT: heal");
      break;
    case 7:
      cheat_kill_all_creatures();
      cheat_message(i, ".. CHEAT: Kill all creatures");
      break;
    default:
      break;
  }
}

void carry_out(int i, InputPacket& packet, bool* stop_recording_now) {
  PlayerRecord& p = world->players[i];
  switch (packet.command) {
    case kCommandJoin: command_join(i); break;
    case kCommandQuit: command_quit(i); break;
    case kCommandRespawn: command_respawn(i); break;
    // Options toggle: each bit set in the argument flips that option, so sending the same bits
    // twice restores them.
    case kCommandOptions: p.player_options ^= packet.argument; break;
    case kCommandView: command_view(p, int8_t(packet.argument)); break;
    // The argument is signed, so the zoom moves in either direction by up to 127 a turn.
    case kCommandZoom: p.camera_template.zoom = int16_t(p.camera_template.zoom + int8_t(packet.argument)); break;
    case kCommandSaveSnapshot:
      if (!network_game()) save_snapshot_pair(kSnapshotNumber);
      break;
    case kCommandLoadSnapshot:
      if (!network_game()) load_snapshot_pair(kSnapshotNumber);
      break;
    case kCommandStartRecording:
      // A recording starts only on the machine that asked, and never while the roll flag is set; a
      // stop is passed back to the caller.
      if (!(game_state->flags0 & kFlags0Roll) && is_local(i)) game_state->flags0 |= kFlags0Recording;
      break;
    case kCommandStopRecording: *stop_recording_now = true; break;
    case kCommandRebirth: command_rebirth(i); break;
    case kCommandChatStart: command_chat_start(i); break;
    case kCommandChatCharacter: command_chat_character(i, packet.argument); break;
    case kCommandChatCancel: {
      ChatLine& line = chat_line_of(i);
      std::memset(static_cast<void*>(&line), 0, sizeof line);
      set_player_mode(&p, kPageFlight);
      break;
    }
    case kCommandChatSend: command_chat_send(i); break;
    case kCommandPage: set_player_mode(&p, uint8_t(packet.argument)); break;
    case kCommandLeftHand: command_hand(i, int8_t(packet.argument), true); break;
    case kCommandRightHand: command_hand(i, int8_t(packet.argument), false); break;
    case kCommandSpellKey: command_spell_key(i, packet.argument, int8_t(packet.argument2)); break;
    case kCommandLeftKey: command_key_to_hand(i, packet.argument, true); break;
    case kCommandRightKey: command_key_to_hand(i, packet.argument, false); break;
    case kCommandEndGame: command_end_game(); break;
    case kCommandLeaveWon: command_leave(i, kStatusEnd | kStatusWon); break;
    case kCommandLeaveRestart: command_leave(i, kStatusEnd | kStatusRestart); break;
    case kCommandLeave: command_leave_game(i); break;
    case kCommandCheat: command_cheat(i, packet.argument); break;
    default: break;  // 0, 5, 6 (buttons already ORed in), 9, 13, above 30
  }
}

// --- records from the network ------------------------------------------------

// A thing slot that names nothing (0), or a thing of the class (and model,
// unless -1) in use.
bool slot_names(int32_t slot, int thing_class, int model = -1) {
  if (slot == 0) return true;
  // A slot that names nothing (0) fits; any other must be a live thing of the class, and of the
  // model too unless the model is -1.
  const Thing* t = live_thing(slot);
  return t && t->thing_class == thing_class && (model < 0 || t->model == model);
}

// Every field of player i's record that names a thing, a slot, a count or
// an index is checked against this world; one that does not fit is kept at
// the value it had here before the exchange (`before`), which every machine
// shares. Texts are ended within their fields. So a record from a peer,
// damaged or made up, can make nothing read or write outside what it owns.
void keep_what_fits(int i, PlayerRecord& p, const PlayerRecord& before) {
  // A field that does not fit goes back to its value before the exchange.
  auto keep = [](auto& field, const auto& old, bool fits) {
    if (!fits) field = old;
  };
  // Index, computer flag and AI base are always taken from this machine, never from the peer.
  p.player_index = int16_t(i);
  p.computer_player = before.computer_player;  // decides who steers the wizard
  const Thing* w = live_thing(p.wizard);
  // The wizard must be a wizard-class thing no higher than the computer wizard model whose control
  // is this very record's wizard_control.
  bool own_wizard = w && w->thing_class == kClassWizard && w->model <= kComputerWizardModel &&
                    w->control.get() == &p.wizard_control;
  keep(p.wizard, before.wizard, p.wizard == 0 || own_wizard);
  keep(p.view_count, before.view_count, p.view_count >= 1 && p.view_count <= 32);
  keep(p.view_index, before.view_index, p.view_index < p.view_count);
  // The index is kept using the count already checked, but the old index can still exceed a new
  // count. For example, count 10 with index 20 goes back to 31 and is then clamped to 9.
  if (p.view_index >= p.view_count) p.view_index = uint16_t(p.view_count - 1);
  keep(p.interface_page, before.interface_page, p.interface_page <= kPageMap);
  for (ChatLine& line : p.chat_lines) {
    // Every chat text is ended within its field, and a kind outside 0..3 becomes 0.
    line.text[sizeof line.text - 1] = 0;
    if (line.kind < 0 || line.kind > 3) line.kind = 0;
  }
  p.name[sizeof p.name - 1] = 0;

  WizardControl& c = p.wizard_control;
  const WizardControl& old = before.wizard_control;
  c.player_index = int16_t(i);
  c.ai_player_base = old.ai_player_base;
  keep(c.castle, old.castle, slot_names(c.castle, kClassWizard, kCastleModel));
  for (int k = 0; k < 3; ++k)
    keep(c.balloons[k], old.balloons[k], slot_names(c.balloons[k], kClassWizard, kBalloonModel));
  // Each of the 34 guards, and the tether, must be 0 or a live thing.
  for (int k = 0; k < 34; ++k) keep(c.guards[k], old.guards[k], c.guards[k] == 0 || live_thing(c.guards[k]));
  keep(c.tether_thing, old.tether_thing, c.tether_thing == 0 || live_thing(c.tether_thing));
  // Countdowns only ever run down to 0 here.
  keep(c.ai_countdown, old.ai_countdown, c.ai_countdown >= 0);
  keep(c.regen_delay, old.regen_delay, c.regen_delay >= 0);
  keep(c.aggression_marker, old.aggression_marker, c.aggression_marker >= 0);
  // Spell things held; spell models (-1 none) before the wizard comes and
  // once it lies dead.
  const Thing* own = p.wizard ? thing_at(p.wizard) : nullptr;
  // With no wizard, or one in state 3, the owned entries hold spell models (-1 for none), as
  // init_player_slots fills them; otherwise they hold slots of spell things.
  const bool models = !own || own->state == 3;
  for (int k = 0; k < kSpellModels; ++k) {
    const int32_t e = c.owned_spells[k];
    keep(c.owned_spells[k], old.owned_spells[k], models ? e >= -1 && e < kSpellModels : slot_names(e, kClassSpell));
    keep(c.spell_by_model[k], old.spell_by_model[k], slot_names(c.spell_by_model[k], kClassSpell));
    // Keys must name an entry, or none.
    keep(c.spell_slots[k], old.spell_slots[k], c.spell_slots[k] < kSpellModels || c.spell_slots[k] == kNoSpellSlot);
  }
  keep(c.left_hand, old.left_hand, (c.left_hand >= 0 && c.left_hand < kSpellModels) || c.left_hand == kNoSpellSlot);
  keep(c.right_hand, old.right_hand, (c.right_hand >= 0 && c.right_hand < kSpellModels) || c.right_hand == kNoSpellSlot);
}

// The players' records as a peer sent them, checked field by field.
void exchange_player_records() {
  static PlayerRecord before[8];
  // Every record is saved before the exchange overwrites world->players, so that each field can be
  // checked against its old value.
  std::memcpy(static_cast<void*>(before), world->players, sizeof before);
  player_interface.net_exchange_turn(world->players, sizeof(PlayerRecord));
  for (int i = 0; i < 8; ++i) keep_what_fits(i, world->players[i], before[i]);
}

// Step 1 in a network game: the exchange, and every joining player's record.
void exchange_packets() {
  int32_t before = int32_t(tick_count);
  player_interface.net_exchange_turn(world->packets, sizeof(InputPacket));
  // The ticks spent in the exchange.
  game_state->network_ticks = int32_t(tick_count) - before;
  bool joins = false;
  for (int i = 0; i < player_count(); ++i) {
    // Only a join packet marks a player joined and brings a record exchange.
    if (world->packets[i].command != kCommandJoin) continue;
    joins = true;
    PlayerRecord& p = world->players[i];
    p.joined = 1;
    if (is_local(i)) {
      // A player who gave no name goes by the default one, here as on every
      // other machine: the join copies entry_name, so both names are set.
      if (game_state->entry_text[0] == 0) {
        // The %.10s bound keeps entry_name to the ten bytes that the join copies.
        std::strncpy(game_state->entry_text, default_wizard_names[i], sizeof game_state->entry_text - 1);
        std::snprintf(game_state->entry_name, sizeof game_state->entry_name, "%.10s", default_wizard_names[i]);
      }
      std::memcpy(p.name, game_state->entry_name, 10);
    }
    // Each joining record's name ends at byte 10, on every machine.
    p.name[10] = 0;
  }
  // Records are exchanged only in a turn in which someone joined, so the new name reaches every
  // peer.
  if (joins) exchange_player_records();
}

}  // namespace

void show_key_message(int line) {
  PlayerRecord& p = local_player();
  // The text goes on the local player's own line for 50 turns, as kind 2.
  set_chat_line(p.chat_lines[uint16_t(world->local_player) & 7], text_line(line), 50, 2);
}

void queue_player_command(uint16_t command, uint8_t argument) {
  InputPacket& p = local_packet();
  // One command per packet per turn: a slot is free when empty or already holding the same
  // command, so a repeat merges its bits into options or buttons instead of being lost.
  bool free = p.command == 0 || p.command == command;
  switch (command) {
    case 0:
      p.command = 0;
      break;
    // Join, quit and end game replace whatever is queued.
    case kCommandJoin:
    case kCommandQuit:
    case kCommandEndGame:
      p.command = uint8_t(command);
      break;
    case kCommandOptions:
      if (free) {
        p.command = uint8_t(command);
        p.argument |= argument;
      }
      break;
    case kCommandButtonsA:
    case kCommandButtons:
      if (free) {
        p.command = uint8_t(command);
        p.buttons |= argument;
      }
      break;
    case kCommandSaveSnapshot:
    case kCommandLoadSnapshot:
    case kCommandStartRecording:
    case kCommandStopRecording:
    case kCommandChatStart:
    case kCommandChatCancel:
    case kCommandChatSend:
    case kCommandLeave:
      if (free) p.command = uint8_t(command);
      break;
    case kCommandRebirth: {
      const Thing* w = local_wizard();
      // Rebirth is queued only while the local wizard is dead: health below 0 and state 3.
      if (free && w->health < 0 && w->state == 3) p.command = uint8_t(command);
      break;
    }
    case kCommandLeaveWon:
      if (free && (local_player().status & kStatusWon)) p.command = uint8_t(command);
      break;
    case kCommandLeaveRestart:
      if (free && (local_player().status & kStatusRestart)) p.command = uint8_t(command);
      break;
    case kCommandChatCharacter:
    case kCommandPage:
    case kCommandLeftHand:
    case kCommandRightHand:
    case kCommandSpellKey:
    case kCommandLeftKey:
    case kCommandRightKey:
      if (free) {
        p.command = uint8_t(command);
        p.argument = argument;
      }
      break;
    case kCommandCheat:
      // Cheats need the chat word sent on this machine, or a name beginning with the name word.
      if ((game_state->flags1 & kFlags1CheatsOn) || begins_with_word(local_player().name, kNameCheatWord)) {
        if (free) {
          p.command = uint8_t(command);
          p.argument = argument;
        }
      }
      break;
    default:  // 3, 7, 8, 9, 13 come only from a recording or a peer; above 30 nothing
      break;
  }
}

void apply_player_inputs() {
  // In a network game the packets are exchanged first, so every machine carries out the same
  // packets.
  if (network_game()) exchange_packets();

  PlayerRecord& local = local_player();
  local.turn_counter += 1;
  game_state->game_turn += 1;
  // Entry k flips every k turns. For example, at turn 7 entry 2 is (7/2)&1 = 1 and entry 3 is
  // (7/3)&1 = 0; entry 0 is left alone.
  for (int k = 1; k < 16; ++k) game_state->blink_phase[k] = uint8_t((int32_t(local.turn_counter) / k) & 1);

  for (int i = 0; i < player_count(); ++i) {
    InputPacket& packet = world->packets[i];
    // The packet passes through the recording layer before it is carried out.
    record_or_play_inputs(&packet);
    PlayerRecord& p = world->players[i];
    p.reserved1099[0] = 0;
    bool stop_now = false;
    carry_out(i, packet, &stop_now);

    // The steering goes to the player's own record, which is the wizard's
    // once it is bound; before the first join there is no wizard to steer.
    WizardControl& c = p.wizard_control;
    // Steering halves the packet's value less the accumulator, truncated. For example, steer 100
    // with an accumulator of 40 gives (200 - 40) / 4 = 40.
    c.steer_x = int16_t((2 * int32_t(packet.steer_x) - c.heading_accumulator) / 4);
    c.steer_y = int16_t((2 * int32_t(packet.steer_y) - c.pitch_accumulator) / 4);
    c.buttons = packet.buttons;

    // The local exit request or a stop ends the recording; a stop also clears the flag and
    // advances recording_number.
    if (local_player().exit_request || stop_now) {
      stop_recording();
      if (stop_now) {
        game_state->flags0 &= uint8_t(~kFlags0Recording);
        game_state->recording_number += 1;
      }
    }
    update_player_camera(&p, wizard_of(p));
    // The packet is zeroed once used, so queue_player_command finds it free on the next turn.
    std::memset(static_cast<void*>(&packet), 0, sizeof packet);
  }
}

void set_player_mode(PlayerRecord* player, uint8_t page) {
  player->interface_page = page;
  // The page is set for any record; the pointer, stereo and click follow only for the local
  // player's own record.
  if (player != &local_player()) return;
  if (page == kPageSpells) {
    player_interface.show_pointer(1);
    player_interface.suspend_stereo_mode();
  } else {
    player_interface.show_pointer(0);
    centre_pointer();
    player_interface.resume_stereo_mode();
  }
  play_sound(0, player->player_index, kSoundClick);
}

void init_player_slots() {
  LevelRecord& level = world->level;
  for (int i = 0; i < 8; ++i) {
    InputPacket& packet = world->packets[i];
    std::memset(static_cast<void*>(&packet), 0, sizeof packet);
    // Each slot starts with a join queued, so the first apply_player_inputs joins every player.
    packet.command = kCommandJoin;

    PlayerRecord& p = world->players[i];
    // The old record is kept in spare_player_b, and only the learned spells and cheat_value
    // survive the zeroing.
    std::memcpy(static_cast<void*>(&world->spare_player_b), &p, sizeof(PlayerRecord));
    std::memset(static_cast<void*>(&p), 0, sizeof(PlayerRecord));
    const PlayerRecord& old = world->spare_player_b;
    std::memcpy(p.wizard_control.learned_spells, old.wizard_control.learned_spells, sizeof p.wizard_control.learned_spells);
    p.cheat_value = old.cheat_value;

    p.player_index = int16_t(i);
    // Outside network games every player but the local one is computer-steered.
    p.computer_player = uint8_t(!network_game() && !is_local(i));
    p.view_count = 32;
    p.view_index = 31;
    p.camera_template.zoom = 128;
    std::strncpy(p.name, default_wizard_names[i], sizeof p.name - 1);
    for (CameraView& v : p.camera_views) v = p.camera_template;

    WizardControl& c = p.wizard_control;
    for (auto& s : c.owned_spells) s = -1;
    c.left_hand = kNoSpellSlot;
    c.right_hand = kNoSpellSlot;

    // In a network game every player takes allowed spells from start block 0; otherwise each takes
    // them from its own block.
    int block = network_game() ? 0 : i;
    const LevelPlayerStart& allowed_block = level.player_starts[block];
    const LevelPlayerStart& given_block = level.player_starts[i];
    int found = 0;
    for (int k = 0; k < kSpellModels; ++k) {
      int s = spell_order[k];
      c.spell_slots[k] = kNoSpellSlot;
      uint8_t allowed = allowed_block.allowed_spells[s];
      bool available;
      // A computer player records its allowed values and needs a spell both given by its own block
      // and allowed. A human needs an allowed value of exactly 1, plus block 0's given spell in a
      // network game or its own learned one otherwise.
      if (p.computer_player) {
        c.allowed_spells[s] = allowed;
        available = given_block.given_spells[s] != 0 && allowed != 0;
      } else {
        available = allowed == 1 &&
                    (network_game() ? allowed_block.given_spells[s] != 0 : c.learned_spells[s] != 0);
      }
      if (!available) continue;
      // Available spells are packed from entry 0 in spell_order. For example, if models 0 and 3
      // come first, the entries are 0 and 3, on keys 0 and 1, in the left and right hands.
      c.owned_spells[found] = s;
      c.spell_slots[found] = uint8_t(found);
      if (found == 0) c.left_hand = 0;
      if (found == 1) c.right_hand = 1;
      ++found;
    }
  }
}

}  // namespace flight
