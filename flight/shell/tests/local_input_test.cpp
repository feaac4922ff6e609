// The local keys and pointer turned into this machine's packet, and the keys
// that act on this machine alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flight/core/input_state.h"
#include "flight/core/spells.h"
#include "flight/core/tests/players_fixture.h"
#include "flight/render/video.h"
#include "flight/shell/local_input.h"

namespace flight {
namespace {

// Each test starts one turn after the join with every key and button up, the pointer at 320,200
// and speed mode 0, so the wizard is flying and the pointer steers.
class LocalInput : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    turn();  // the join: the wizard flies
    release_all();
    game_state->speed_mode = 0;
  }

  void TearDown() override {
    release_all();
    PlayersTest::TearDown();
  }

  // The input globals outlive a test, so every case and the teardown clear them; 320,200 is the
  // pointer position that steers to 0,0 in the 320 mode.
  static void release_all() {
    std::memset(key_down, 0, sizeof key_down);
    last_scan_code = 0;
    left_button_clicked = right_button_clicked = 0;
    left_button_down = right_button_down = 0;
    pointer_x = 320;
    pointer_y = 200;
  }

  // The keys held (the last one pressed last), then one frame's local input.
  static void press(std::vector<uint8_t> keys) {
    for (uint8_t k : keys) key_down[k] = 1;
    // An empty list leaves last_scan_code at 0, so a case driven by clicks alone reads no key.
    if (!keys.empty()) last_scan_code = keys.back();
    read_local_input();
  }
};

// The expected values fit (x - 320) * 128 / 320 and (200 - y) * 128 / 200 in the 320 mode,
// truncated toward zero and held to ±127; for example x 480 gives 160 * 128 / 320 = 64. In the 640
// mode y is centred on 240 with 240 rows each way, so y 120 gives 64.
TEST_F(LocalInput, ThePointerSteersByTheFormulaInBothResolutions) {
  struct Case {
    int mode, x, y, speed_mode, steer_x, steer_y;
  } cases[] = {
      {kScreenMode320, 320, 200, 0, 0, 0},       // the centre
      {kScreenMode320, 0, 200, 0, -127, 0},      // the left edge, -128 held to -127
      {kScreenMode320, 640, 0, 0, 127, 127},     // top right
      {kScreenMode320, 319, 201, 0, 0, 0},       // -0.4 and -0.64 truncate toward zero
      {kScreenMode320, 480, 300, 0, 64, -64},
      {kScreenMode640, 320, 240, 0, 0, 0},
      {kScreenMode640, 320, 480, 0, 0, -127},
      {kScreenMode640, 320, 120, 0, 0, 64},
      {kScreenMode320, 0, 0, 1, 55, 55},         // speed modes 1 and 2: no steering
      {kScreenMode320, 640, 400, 2, 55, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " mode " << c.mode << " speed " << c.speed_mode);
    screen_mode_flags = uint8_t(c.mode);
    game_state->speed_mode = uint8_t(c.speed_mode);
    pointer_x = int16_t(c.x);
    pointer_y = int16_t(c.y);
    // 55 is a value no steering case expects, so it shows whether pointer_to_steering wrote at
    // all; in speed modes 1 and 2 it must survive.
    packet(0).steer_x = 55;
    packet(0).steer_y = 55;
    pointer_to_steering();
    EXPECT_EQ(packet(0).steer_x, c.steer_x);
    EXPECT_EQ(packet(0).steer_y, c.steer_y);
  }
}

// Each case starts from a zeroed packet and sets the level status, the wizard's health and state
// and the cheat flag, then holds its keys for one frame; a command of 0 means nothing was queued.
TEST_F(LocalInput, KeysQueueTheirCommandsByTheRules) {
  using namespace scan;
  struct Case {
    const char* what;
    std::vector<uint8_t> keys;
    int16_t status;
    bool dead, cheats;
    int command, argument, buttons;
    int state = -1;  // the wizard's state; by default 3 when dead (on the ground), else 0
  } cases[] = {
      {"Esc, level not won: leave", {kEscape}, 0, false, false, kCommandLeave, 0, 0},
      {"Esc, level won: leave as won", {kEscape}, kStatusWon, false, false, kCommandLeaveWon, 0, 0},
      {"Space alive: nothing", {kSpace}, 0, false, false, 0, 0, 0},
      {"Space dead on the ground: rebirth", {kSpace}, 0, true, false, kCommandRebirth, 0, 0},
      {"Space dead and still falling: nothing", {kSpace}, 0, true, false, 0, 0, 0, 2},
      {"Space in state 3 with health left: nothing", {kSpace}, 0, false, false, 0, 0, 0, 3},
      {"digit 1: left hand key 0", {kDigit1}, 0, false, false, kCommandLeftKey, 0, 0},
      {"Ctrl+3: right hand key 2", {kCtrl, uint8_t(kDigit1 + 2)}, 0, false, false, kCommandRightKey, 2, 0},
      {"Enter alive: the spell page", {kEnter}, 0, false, false, kCommandPage, kPageSpells, 0},
      {"Enter dead: nothing", {kEnter}, 0, true, false, 0, 0, 0},
      {"Shift+Q: quit", {scan::kLeftShift, kQ}, 0, false, false, kCommandQuit, 0, 0},
      {"Alt+R: record", {kAlt, kR}, 0, false, false, kCommandStartRecording, 0, 0},
      {"Alt+S: snapshot", {kAlt, kS}, 0, false, false, kCommandSaveSnapshot, 0, 0},
      {"Alt+M: option 0x10", {kAlt, kM}, 0, false, false, kCommandOptions, 0x10, 0},
      {"I: chat", {kI}, 0, false, false, kCommandChatStart, 0, 0},
      {"Alt+F3 without cheats: nothing", {kAlt, uint8_t(kF1 + 2)}, 0, false, false, 0, 0, 0},
      {"Alt+F3 with cheats", {kAlt, uint8_t(kF1 + 2)}, 0, false, true, kCommandCheat, 3, 0},
      {"Alt+V without cheats: nothing", {kAlt, kV}, 0, false, false, 0, 0, 0},
      {"Shift+E without cheats: nothing", {scan::kLeftShift, kE}, 0, false, false, 0, 0, 0},
      {"Shift+E with cheats: end for all", {kRightShift, kE}, 0, false, true, kCommandEndGame, 0, 0},
      {"Up held: faster", {kUp}, 0, false, false, kCommandButtons, 0, kButtonFaster},
      {"Down and Right held", {kDown, kRight}, 0, false, false, kCommandButtons, 0, kButtonSlower | kButtonStrafeRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    release_all();
    std::memset(static_cast<void*>(&packet(0)), 0, sizeof(InputPacket));
    player(0).status = c.status;
    // Health -1 marks the wizard dead and 10000 alive; rebirth also reads the state, so the case
    // in state 3 with health left shows that state 3 alone queues nothing.
    wizard()->health = c.dead ? -1 : 10000;
    wizard()->state = int8_t(c.state >= 0 ? c.state : c.dead ? 3 : 0);
    game_state->flags1 = c.cheats ? kFlags1CheatsOn : 0;
    press(c.keys);
    EXPECT_EQ(packet(0).command, c.command);
    EXPECT_EQ(packet(0).argument, c.argument);
    EXPECT_EQ(packet(0).buttons, c.buttons);
  }
}

// A command already queued by send stays for the frame: Esc, which alone would queue a leave, does
// not replace it, and both click latches are still cleared.
TEST_F(LocalInput, AQueuedCommandHoldsTheFrameAndClearsTheClicks) {
  send(0, kCommandLeftKey, 4);
  left_button_clicked = right_button_clicked = 1;
  press({scan::kEscape});
  EXPECT_EQ(packet(0).command, kCommandLeftKey);
  EXPECT_EQ(packet(0).argument, 4);
  EXPECT_EQ(left_button_clicked, 0);
  EXPECT_EQ(right_button_clicked, 0);
}

// P, F3, Shift+K, Shift+R and, with cheats, Shift+F and Shift+C change the
// world or its pace on this machine alone: never while a recording is made or
// played back, nor in a network game.
TEST_F(LocalInput, LocalChangesAreRefusedWhileRecordingPlayingBackOrNetworked) {
  using namespace scan;
  struct Key {
    const char* what;
    std::vector<uint8_t> keys;
    bool (*changed)();
  } keys[] = {
      {"P", {kP}, [] { return game_paused(); }},
      {"F3", {kF1 + 2}, [] { return game_state->speed_mode != 0; }},
      {"Shift+K", {scan::kLeftShift, kK}, [] { return LocalInput::wizard()->health < 0; }},
      {"Shift+R", {scan::kLeftShift, kR}, [] { return (LocalInput::player().status & kStatusRestart) != 0; }},
      {"Shift+F", {scan::kLeftShift, kF}, [] { return (LocalInput::player().status & kStatusRestart) != 0; }},
      {"Shift+C", {scan::kLeftShift, kC}, [] { return (LocalInput::player().status & kStatusWon) != 0; }},
  };
  // Mode 0 is the only one that lets the change happen; each other value sets one of the three
  // flags on its own.
  const uint8_t modes[] = {0, kFlags0Recording, kFlags0Playback, kFlags0NetworkGame};
  for (const Key& k : keys) {
    for (uint8_t mode : modes) {
      SCOPED_TRACE(testing::Message() << k.what << " flags0 " << int(mode));
      release_all();
      game_state->flags0 = mode;
      // Cheats are on, so Shift+F and Shift+C are refused here only because of the mode.
      game_state->flags1 = kFlags1CheatsOn;
      game_state->flags2 = 0;
      game_state->speed_mode = 0;
      player(0).status = 0;
      wizard()->health = 10000;
      key_commands();  // nothing held: nothing happens
      for (uint8_t key : k.keys) key_down[key] = 1;
      // The last key pressed is the one key_commands acts on; modifiers are read from key_down.
      last_scan_code = k.keys.back();
      key_commands();
      EXPECT_EQ(k.changed(), mode == 0);
      EXPECT_EQ(last_scan_code, 0) << "the key is taken either way";
    }
  }
  // The last pass leaves the network flag set, so it is cleared before the teardown.
  game_state->flags0 = 0;
}

// On the chat page letters, digits and Space become chat characters, with Shift giving the
// capital; Backspace is sent as character 8, Enter sends the line, and other keys queue nothing.
TEST_F(LocalInput, TheChatPageTypesLettersDigitsAndSpacesOnly) {
  using namespace scan;
  player(0).interface_page = kPageChat;
  struct Case {
    std::vector<uint8_t> keys;
    int command, argument;
  } cases[] = {
      {{0x22}, kCommandChatCharacter, 'g'},
      {{scan::kLeftShift, 0x22}, kCommandChatCharacter, 'G'},
      {{uint8_t(kDigit1 + 6)}, kCommandChatCharacter, '7'},
      {{kSpace}, kCommandChatCharacter, ' '},
      {{kBackspace}, kCommandChatCharacter, 8},
      {{kEnter}, kCommandChatSend, 0},
      {{0x0C}, 0, 0},  // "-"
      {{0x34}, 0, 0},  // "."
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    release_all();
    std::memset(static_cast<void*>(&packet(0)), 0, sizeof(InputPacket));
    press(c.keys);
    EXPECT_EQ(packet(0).command, c.command);
    EXPECT_EQ(packet(0).argument, c.argument);
  }
}

// With computer_player set, Esc queues nothing, but F1 still queues a quit.
TEST_F(LocalInput, AComputerControlledLocalPlayerOnlyQuitsWithF1) {
  player(0).computer_player = 1;
  press({scan::kEscape});
  EXPECT_EQ(packet(0).command, 0);
  press({scan::kF1});
  EXPECT_EQ(packet(0).command, kCommandQuit);
}

// The hand buttons in flight: a click fires; holding fires again while the
// spell is busy (its countdown above 0) or while a charging spell has charge
// left; a click-only spell fires by clicks alone. A fire uses up the click;
// an empty hand drops it.
TEST_F(LocalInput, TheHandButtonsFireByAClickOrAHoldWhileTheSpellIsBusy) {
  // click_only, charge_limit, countdown and charge are written into the held spell; clicked and
  // down go into the tested hand's click latch and button.
  struct Case {
    const char* what;
    bool empty_hand;
    uint8_t click_only, charge_limit;
    int16_t countdown, charge;
    bool clicked, down;
    bool fires;
  } cases[] = {
      {"a click", false, 0, 0, 0, 0, true, false, true},
      {"held while busy", false, 0, 0, 1, 0, false, true, true},
      {"held, countdown 0", false, 0, 0, 0, 0, false, true, false},
      {"held, countdown below 0", false, 0, 0, -1, 0, false, true, false},
      {"busy but not held", false, 0, 0, 5, 0, false, false, false},
      {"held while charging with charge left", false, 0, 1, 0, 1, false, true, true},
      {"held while charging, no charge left", false, 0, 1, 0, 0, false, true, false},
      {"charge without a charge limit", false, 0, 0, 0, 1, false, true, false},
      {"click only: a click", false, 1, 0, 0, 0, true, false, true},
      {"click only: held while busy", false, 1, 0, 3, 0, false, true, false},
      {"an empty hand", true, 0, 0, 3, 0, true, true, false},
  };
  // One spell in slot 4 serves every case; each case puts slot 4 in the tested hand or leaves it
  // at 255, the empty value.
  Thing* s = hold_spell(0, 4, 0);
  for (bool left : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (left ? "left: " : "right: ") << c.what);
      release_all();
      std::memset(static_cast<void*>(&packet(0)), 0, sizeof(InputPacket));
      // Both hands are emptied first, so only the tested hand can fire.
      control().left_hand = control().right_hand = 255;
      (left ? control().left_hand : control().right_hand) = int16_t(c.empty_hand ? 255 : 4);
      s->click_only = c.click_only;
      s->charge_limit = c.charge_limit;
      s->countdown = c.countdown;
      s->charge = c.charge;
      (left ? left_button_clicked : right_button_clicked) = c.clicked;
      (left ? left_button_down : right_button_down) = c.down;
      read_local_input();
      const uint8_t bit = left ? kButtonLeftSpell : kButtonRightSpell;
      EXPECT_EQ(packet(0).command, c.fires ? kCommandButtons : 0);
      EXPECT_EQ(packet(0).buttons, c.fires ? bit : 0);
      // A click survives the frame only if a fire did not use it and an empty hand did not drop
      // it.
      const bool latch_left = c.clicked && !c.fires && !c.empty_hand;
      EXPECT_EQ((left ? left_button_clicked : right_button_clicked) != 0, latch_left);
    }
  }
}

// On the spell grid a digit keys the hovered spell (command 23 with the key
// and its owned slot), a left or right click puts it into that hand (21,
// 22); a spell not owned gives slot 255; nothing hovered, nothing; both
// buttons or Enter go back to flight.
TEST_F(LocalInput, TheSpellGridKeysAndHandsTheHoveredSpell) {
  using namespace scan;
  // Grid position 5 is spell model 14, held in slot 3; position 0 (model 0)
  // is not held.
  hold_spell(0, 3, spell_order[5]);
  // Rebuilt after the hold; the cases expect grid position 5 to give slot 3 and position 0 to give
  // 255.
  rebuild_spell_index(wizard());
  struct Case {
    const char* what;
    int hovered;
    std::vector<uint8_t> keys;
    bool left, right;
    int command, argument, argument2;
  } cases[] = {
      {"digit 4 on a held spell", 5, {uint8_t(kDigit1 + 3)}, false, false, kCommandSpellKey, 3, 3},
      {"digit 1 on a spell not held", 0, {kDigit1}, false, false, kCommandSpellKey, 0, 255},
      {"a digit over nothing", -1, {kDigit1}, false, false, 0, 0, 0},
      {"left click on a held spell", 5, {}, true, false, kCommandLeftHand, 3, 0},
      {"right click on a held spell", 5, {}, false, true, kCommandRightHand, 3, 0},
      {"left click on a spell not held", 0, {}, true, false, kCommandLeftHand, 255, 0},
      {"a click over nothing", -1, {}, true, false, 0, 0, 0},
      {"both buttons", 5, {}, true, true, kCommandPage, kPageFlight, 0},
      {"Enter", -1, {kEnter}, false, false, kCommandPage, kPageFlight, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    release_all();
    std::memset(static_cast<void*>(&packet(0)), 0, sizeof(InputPacket));
    // The page is set again for every case, since both buttons and Enter switch it back to flight.
    player(0).interface_page = kPageSpells;
    // -1 means nothing is hovered.
    game_state->hovered_spell = int16_t(c.hovered);
    left_button_clicked = c.left;
    right_button_clicked = c.right;
    press(c.keys);
    EXPECT_EQ(packet(0).command, c.command);
    EXPECT_EQ(packet(0).argument, c.argument);
    EXPECT_EQ(packet(0).argument2, c.argument2);
  }
  // Put the hovered spell and the page back before the fixture's teardown.
  game_state->hovered_spell = -1;
  player(0).interface_page = kPageFlight;
}

}  // namespace
}  // namespace flight
