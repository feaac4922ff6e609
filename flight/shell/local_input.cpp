/*
 * Turns the local player's keys, mouse clicks and pointer position into commands and steering in
 * the local player's input packet. read_local_input picks a handler by the player's interface
 * page. The flight, help and spell pages first run key_commands, which routes the latest make code
 * through the Alt, Shift or plain key handlers. All handlers share last_scan_code and the click
 * latches, and clear them once used, so a later step in the same frame does not act on the same
 * key or click again. Keys that change the world on this machine alone are refused in network
 * games, recordings and playbacks.
 */
#include "flight/shell/local_input.h"

#include "flight/core/input_state.h"
#include "flight/core/joystick.h"
#include "flight/core/player_input.h"
#include "flight/core/player_wizard.h"
#include "flight/core/spells.h"
#include "flight/core/world.h"
#include "flight/frontend/game_screen.h"
#include "flight/frontend/music.h"
#include "flight/frontend/sound_banks.h"
#include "flight/frontend/sound_effects.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/video.h"
#include "flight/shell/game_shell.h"

namespace flight {

namespace {

// Message lines of the text file.
constexpr int kMessageShadowsOn = 37, kMessageReflectionsOn = 39, kMessageSmoothingOn = 41;
constexpr int kMessageSkyOn = 43, kMessageHudOn = 45, kMessageBlur = 49, kMessageSpeed = 63;
constexpr int kMessageSoundOn = 75, kMessageMusicOn = 77;

// The player number is cut to its low three bits, so the packet index is always 0 to 7 whatever
// value is stored.
InputPacket& local_packet() { return world->packets[uint16_t(world->local_player) & 7]; }
bool network_game() { return (game_state->flags0 & kFlags0NetworkGame) != 0; }
bool shift_held() { return key_down[scan::kLeftShift] || key_down[scan::kRightShift]; }

// Keys that change the world or its pace on this machine alone: a peer, or a
// replay of the recording, would never see them.
bool local_change_refused() {
  return network_game() || (game_state->flags0 & (kFlags0Recording | kFlags0Playback)) != 0;
}

// Clearing last_scan_code marks the key as handled. key_commands runs before flight_page and
// spell_page read the code, so a key it consumed is seen there as 0 and acts only once.
void consume() { last_scan_code = 0; }

// A switch of the view, when its permission allows: message `on` or `on` + 1.
void toggle_switch(pc::U8& value, int allowed, int on) {
  // Only a permission value of exactly 1 allows the switch. A blocked switch shows no message and
  // does not consume the key's effect.
  if (world->switch_allowed[allowed] != 1) return;
  value = value ? 0 : 1;
  // For example, turning shadows on shows message 37 and turning them off shows 38.
  show_key_message(value ? on : on + 1);
}

void alt_keys(uint8_t code) {
  // Alt+F1 to Alt+F7 send the cheat command with arguments 1 to 7; Alt+F3, for instance, gives 3.
  if (code >= scan::kF1 && code < scan::kF1 + 7) {
    queue_player_command(kCommandCheat, uint8_t(code - scan::kF1 + 1));
    consume();
  } else if (code == scan::kV) {
    if (game_state->flags1 & kFlags1CheatsOn) queue_player_command(kCommandOptions, 0x08);
    // Alt+V is consumed even when cheats are off, so it never reaches the plain keys.
    consume();
  }
}

void shift_keys(uint8_t code) {
  PlayerRecord& local = local_player();
  Thing* wizard = local_wizard();
  bool cheats = (game_state->flags1 & kFlags1CheatsOn) != 0;
  switch (code) {
    case scan::kQ:
      queue_player_command(kCommandQuit, 0);
      break;
    case scan::kE:
      if (cheats) queue_player_command(kCommandEndGame, 0);
      break;
    case scan::kR:
      if (!local_change_refused()) {
        // Shift+R ends the level and restarts it for this player, and forgets the player's castle.
        local.status |= kStatusEnd | kStatusRestart;
        local.wizard_control.castle = 0;
      }
      break;
    case scan::kF:
      if (cheats && !local_change_refused()) local.status |= kStatusRestart;
      break;
    case scan::kK:
      // A health of -1 counts as dead, since wizard_alive tests for health of 0 or more.
      if (!local_change_refused() && wizard != null_thing()) wizard->health = -1;
      break;
    case scan::kL: {
      uint16_t castle = local.wizard_control.castle;
      // The castle is killed only when its slot is nonzero and inside the thing table.
      if (!local_change_refused() && castle != 0 && castle < kThingSlots) thing_at(castle)->health = -1;
      break;
    }
    case scan::kC:
      if (cheats && !local_change_refused()) local.status |= kStatusWon;
      break;
    default:
      // Other Shift keys return without consume and leave the code in place.
      return;
  }
  consume();
}

void toggle_pause() {
  // Pausing stops the samples and the music. Resuming restarts only the level's music track;
  // samples that were stopped are not resumed.
  game_state->flags2 ^= kFlags2Paused;
  if (game_paused()) {
    if (sound_enabled) sound_stop_all_samples();
    if (music_enabled) music_stop();
  } else if (music_enabled) {
    music_play_track(world->level_music_track);
  }
}

void function_key(uint8_t code) {
  WorldState& w = *world;
  // Numbers the keys from 1, so F1 is case 1. plain_keys only passes codes from kF1 to kF10.
  switch (code - scan::kF1 + 1) {
    case 1:
      if (!sound_available) break;
      sound_enabled = sound_enabled ? 0 : 1;
      show_key_message(sound_enabled ? kMessageSoundOn : kMessageSoundOn + 1);
      sound_stop_all_samples();
      break;
    case 2:
      if (!music_available) break;
      if (!music_enabled) {
        music_enabled = 1;
        music_play_track(w.level_music_track);
        show_key_message(kMessageMusicOn);
      } else {
        music_stop();
        show_key_message(kMessageMusicOn + 1);
        music_enabled = 0;
      }
      break;
    case 3:
      if (local_change_refused()) break;
      // Speed cycles 0, 1, 2, 0. The message is 63 plus the new mode, so mode 2 shows 65.
      game_state->speed_mode = uint8_t((game_state->speed_mode + 1) % 3);
      show_key_message(kMessageSpeed + game_state->speed_mode);
      break;
    case 4: toggle_switch(w.smoothing, 8, kMessageSmoothingOn); break;
    case 5: toggle_switch(w.reflections, 0, kMessageReflectionsOn); break;
    case 6:
      // The sky can toggle only while a sky texture is loaded.
      if (sky_texture->addr() != 0) toggle_switch(w.sky, 2, kMessageSkyOn);
      break;
    case 7: toggle_switch(w.shadows, 1, kMessageShadowsOn); break;
    case 8:
      // Radar and icons flip together, and the message follows the radar.
      w.hud_radar = w.hud_radar ? 0 : 1;
      w.hud_icons = w.hud_icons ? 0 : 1;
      show_key_message(w.hud_radar ? kMessageHudOn : kMessageHudOn + 1);
      break;
    case 9:
      if (w.switch_allowed[7] != 1) break;
      // Blur cycles 0, 1, 2, 0 with messages 49, 50 and 51. Going from 0 to 1 needs the stereo
      // buffer; without it the key does nothing.
      if (w.speed_blur == 0) {
        if (!stereo_buffer) break;
        w.speed_blur = 1;
        show_key_message(kMessageBlur);
      } else if (w.speed_blur == 1) {
        w.speed_blur = 2;
        show_key_message(kMessageBlur + 1);
      } else {
        w.speed_blur = 0;
        show_key_message(kMessageBlur + 2);
      }
      break;
    case 10:
      if (w.switch_allowed[6] != 1 || local_player().interface_page != kPageFlight) break;
      // Stereo cycles 0, 1, 2, 0, and only on the flight page. Entering mode 1 switches stereo on
      // and forces the view size to 40. Mode 2 sets the game video mode again. Going back to 0
      // changes only the value.
      if (w.stereo_mode == 0) {
        if (!stereo_buffer) break;
        w.stereo_mode = 1;
        enter_stereo_mode();
        w.view_size = 40;
      } else if (w.stereo_mode == 1) {
        w.stereo_mode = 2;
        set_game_video_mode();
      } else {
        w.stereo_mode = 0;
      }
      break;
    default:
      break;
  }
}

void plain_keys(uint8_t code) {
  if (code == scan::kP) {
    if (!local_change_refused()) toggle_pause();
  } else if (code == scan::kR) {
    // init_memory clears permission 10 when memory is short, which leaves this key without effect.
    if (world->switch_allowed[10] == 1 && world->stereo_mode == 0) toggle_resolution();
  } else if (code == scan::kSpace) {
    queue_player_command(kCommandRebirth, 0);
    queue_player_command(kCommandLeaveWon, 0);
  } else if (code >= scan::kF1 && code <= scan::kF10) {
    function_key(code);
  } else {
    return;
  }
  // Every handled key is consumed, even one that was refused; P in a network game, for example, is
  // still used up.
  consume();
}

// Gives the position from the 1 key: 1 gives 0 and 2 gives 1. Codes outside kDigit1 to kDigit0
// give -1.
int digit_position(uint8_t code) { return code >= scan::kDigit1 && code <= scan::kDigit0 ? code - scan::kDigit1 : -1; }

bool wizard_alive() { return local_wizard()->health >= 0; }

void clear_clicks() { left_button_clicked = right_button_clicked = 0; }

// Step 7 of the flight page: the buttons fire the spells in the hands.
void spell_buttons() {
  const WizardControl& c = local_player().wizard_control;
  struct Hand {
    int16_t slot;
    // This is a reference, so clearing it clears the global click latch itself.
    int16_t& clicked;
    int16_t down;
    uint8_t bit;
  } hands[2] = {{c.left_hand, left_button_clicked, left_button_down, kButtonLeftSpell},
                {c.right_hand, right_button_clicked, right_button_down, kButtonRightSpell}};
  for (Hand& h : hands) {
    const Thing* s = spell_in_slot(c, h.slot);
    if (!s) {
      // With no spell in the hand, a click is thrown away.
      h.clicked = 0;
      continue;
    }
    bool fire;
    // A click-only spell fires only on a click. Other spells also fire while the button is held,
    // either while their countdown is positive or while they are chargeable and hold some charge.
    if (s->click_only == 1)
      fire = h.clicked != 0;
    else
      fire = h.clicked || (h.down && s->countdown > 0) || (h.down && s->charge_limit != 0 && s->charge > 0);
    if (fire) {
      queue_player_command(kCommandButtons, h.bit);
      h.clicked = 0;
    }
  }
}

void flight_page() {
  InputPacket& packet = local_packet();
  // A command already waiting in the packet ends the frame's reading and drops both clicks, so a
  // packet carries one command.
  if (packet.command != 0) {
    clear_clicks();
    return;
  }
  key_commands();
  input_update_pointer(0, 256, 160, 640, 400, 16, 8);
  // The held-button bits are rebuilt from nothing each frame from the arrow keys and the spell
  // buttons.
  packet.buttons = 0;
  uint8_t code = last_scan_code;
  // While Ctrl, Alt or Shift is held, only steering follows the modifier's keys. The arrows and
  // spell buttons are ignored that frame.
  if (key_down[scan::kCtrl]) {
    int digit = digit_position(code);
    if (digit >= 0) {
      queue_player_command(kCommandRightKey, uint8_t(digit));
      consume();
    }
    pointer_to_steering();
    return;
  }
  if (key_down[scan::kAlt]) {
    switch (code) {
      case scan::kR: queue_player_command(kCommandStartRecording, 0); break;
      case scan::kS: queue_player_command(kCommandSaveSnapshot, 0); break;
      case scan::kH: world->headset_present = world->headset_present ? 0 : 1; break;
      case scan::kM: queue_player_command(kCommandOptions, 0x10); break;
      case scan::kF: queue_player_command(kCommandOptions, 0x20); break;
      // An unknown Alt key sets the code to 0, so it is not consumed.
      default: code = 0; break;
    }
    if (code) consume();
    pointer_to_steering();
    return;
  }
  if (shift_held()) {
    pointer_to_steering();
    return;
  }
  if (code == scan::kLeftBracket || code == scan::kRightBracket) {
    if (world->stereo_mode == 0) {
      // The view size stays between 17 and 40: [ grows it and ] shrinks it, so [ at 40 does
      // nothing. Both keys are ignored in stereo but are still consumed.
      if (code == scan::kLeftBracket && world->view_size < 40) world->view_size += 1;
      if (code == scan::kRightBracket && world->view_size > 17) world->view_size -= 1;
    }
    consume();
  } else if (code == scan::kI) {
    queue_player_command(kCommandChatStart, 0);
    consume();
    return;
  } else if (code == scan::kEscape) {
    queue_player_command(kCommandLeaveWon, 0);
    queue_player_command(kCommandLeave, 0);
    consume();
    return;
  }
  // Clicking both buttons opens the spell page, unless this is the first demo or the wizard is
  // dead. The latches are cleared in every case, so neither hand fires.
  if (left_button_clicked && right_button_clicked) {
    if (!(game_state->flags1 & kFlags1FirstDemo) && wizard_alive()) queue_player_command(kCommandPage, kPageSpells);
    clear_clicks();
  }
  if (int digit = digit_position(code); digit >= 0) {
    queue_player_command(kCommandLeftKey, uint8_t(digit));
    consume();
  } else if (code == scan::kEnter) {
    if (wizard_alive()) queue_player_command(kCommandPage, kPageSpells);
    consume();
  }
  if (key_down[scan::kUp]) queue_player_command(kCommandButtons, kButtonFaster);
  if (key_down[scan::kDown]) queue_player_command(kCommandButtons, kButtonSlower);
  if (key_down[scan::kLeft]) queue_player_command(kCommandButtons, kButtonStrafeLeft);
  if (key_down[scan::kRight]) queue_player_command(kCommandButtons, kButtonStrafeRight);
  spell_buttons();
  pointer_to_steering();
}

void help_page() {
  key_commands();
  // The help page goes back to the flight page on Enter or on both buttons clicked.
  bool enter = last_scan_code == scan::kEnter;
  if ((left_button_clicked && right_button_clicked) || enter) {
    clear_clicks();
    if (enter) consume();
    queue_player_command(kCommandPage, kPageFlight);
  }
}

// The owned slot of the spell under the pointer on the spell grid: none
// when none is hovered or the player does not hold it.
uint8_t hovered_slot() {
  // Goes from the grid index to the spell model through spell_order, then to the held spell
  // through spell_by_model, then searches owned_spells for that spell's slot.
  int hovered = game_state->hovered_spell;
  if (hovered < 0 || hovered >= kSpellModels) return kNoSpellSlot;
  const WizardControl& c = local_player().wizard_control;
  int16_t held = c.spell_by_model[spell_order[hovered]];
  if (held == 0) return kNoSpellSlot;
  for (int k = 0; k < kSpellModels; ++k)
    if (c.owned_spells[k] == held) return uint8_t(k);
  return kNoSpellSlot;
}

void spell_page() {
  const int w = hud_width(kHudCellReady), h = hud_height(kHudCellReady);
  input_update_pointer(1, 640 - 4 * w, 162, 640 - w, 162 + 5 * h, w, h);
  key_commands();
  // A dead wizard is sent back to the flight page, but the rest of this frame's reading still
  // runs.
  if (!wizard_alive()) queue_player_command(kCommandPage, kPageFlight);
  InputPacket& packet = local_packet();
  uint8_t code = last_scan_code;
  int digit = digit_position(code);
  if (digit >= 0 && game_state->hovered_spell != -1) {
    packet.command = kCommandSpellKey;
    packet.argument = uint8_t(digit);
    packet.argument2 = hovered_slot();
    consume();
  }
  if ((left_button_clicked && right_button_clicked) || code == scan::kEnter) {
    if (code == scan::kEnter) consume();
    clear_clicks();
    queue_player_command(kCommandPage, kPageFlight);
    return;
  }
  // A single click puts the hovered spell in that hand. The case of both buttons has already
  // returned above.
  if (game_state->hovered_spell != -1 && (left_button_clicked || right_button_clicked)) {
    packet.command = left_button_clicked ? kCommandLeftHand : kCommandRightHand;
    packet.argument = hovered_slot();
    clear_clicks();
  }
}

void chat_page() {
  uint8_t code = last_scan_code;
  // Only make codes from 1 to 127 are read. Releases and an empty code are ignored.
  if (code == 0 || code > 127) return;
  if (code == scan::kEnter) {
    queue_player_command(kCommandChatSend, 0);
    consume();
    return;
  }
  char c = scan_code_character(code, shift_held());
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  // Accepts letters, digits, backspace (8) and space. Any other key is left unconsumed.
  if (letter || c == 8 || c == ' ') {
    queue_player_command(kCommandChatCharacter, uint8_t(c));
    consume();
  }
}

}  // namespace

char scan_code_character(uint8_t code, bool shift) {
  // The US layout's keys by make code, 0x00 to 0x39.
  static const char kLower[] = "\0\x1b" "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
  static const char kUpper[] = "\0\x1b" "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";
  static_assert(sizeof kLower == 0x3A + 1 && sizeof kUpper == 0x3A + 1);
  // Codes past the end of the tables give 0.
  if (code >= 0x3A) return 0;
  return shift ? kUpper[code] : kLower[code];
}

void key_commands() {
  // Returns when a command is already waiting in the packet. Alt takes precedence over Shift, and
  // Shift over plain keys.
  if (local_packet().command != 0) return;
  uint8_t code = last_scan_code;
  if (code == 0 || code > 127) return;
  if (key_down[scan::kAlt])
    alt_keys(code);
  else if (shift_held())
    shift_keys(code);
  else
    plain_keys(code);
}

void pointer_to_steering() {
  // The pointer steers only in speed mode 0.
  if (game_state->speed_mode != 0) return;
  InputPacket& packet = local_packet();
  // The centre of the screen steers straight: a pointer x of 320 gives 0, 480 gives 64, and 640
  // gives 128, which is clamped to 127. For y, up is positive; in 640 mode a pointer y of 240
  // gives 0 and 0 gives 128, clamped to 127.
  int32_t x = (int32_t(pointer_x) * 128 - 40960) / 320;
  int32_t y = screen_mode_flags == kScreenMode640 ? (30720 - int32_t(pointer_y) * 128) / 240
                                                  : (25600 - int32_t(pointer_y) * 128) / 200;
  packet.steer_x = int8_t(x < -127 ? -127 : x > 127 ? 127 : x);
  packet.steer_y = int8_t(y < -127 ? -127 : y > 127 ? 127 : y);
}

void read_local_input() {
  PlayerRecord& local = local_player();
  // A computer-driven local player reads only F1, which queues quit.
  if (local.computer_player == 1) {
    if (key_down[scan::kF1]) queue_player_command(kCommandQuit, 0);
    return;
  }
  switch (local.interface_page) {
    case kPageFlight:
    case kPageMap:
      flight_page();
      break;
    case kPageHelp:
      help_page();
      break;
    case kPageSpells:
      spell_page();
      break;
    case kPageChat:
      chat_page();
      break;
    // Other pages read no input.
    default:
      break;
  }
}

}  // namespace flight
