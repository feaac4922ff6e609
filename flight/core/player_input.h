// The per-turn input of one player, the commands it carries and the player
// slots. Packets are exchanged on the network and stored in recordings, so
// their ten bytes are a wire and file format; every command's arguments are
// checked before use, since a packet may come from a file or a peer.
#pragma once
#include <cstdint>

#include "platform/machine/types.h"

namespace flight {

#pragma pack(push, 1)
struct InputPacket {
  pc::U8 command;    // PlayerCommand, 0 = none
  pc::U8 argument;
  pc::U8 argument2;
  pc::I8 steer_x;    // -127..127
  pc::I8 steer_y;
  pc::U8 buttons;    // kButton* bits
  pc::U8 reserved[4];
};
static_assert(sizeof(InputPacket) == 10);
#pragma pack(pop)

// PlayerCommand: byte 0 of a packet.
enum PlayerCommand : uint8_t {
  kCommandNone = 0,
  kCommandJoin = 1,
  kCommandQuit = 2,
  kCommandRespawn = 3,
  kCommandOptions = 4,        // player_options ^= argument
  kCommandButtonsA = 5,       // buttons ORed in when queued
  kCommandButtons = 6,
  kCommandView = 7,           // int8 step of view_index
  kCommandZoom = 8,           // int8 step of the camera zoom
  kCommandSaveSnapshot = 10,
  kCommandLoadSnapshot = 11,
  kCommandStartRecording = 12,
  kCommandStopRecording = 14,
  kCommandRebirth = 15,
  kCommandChatStart = 16,
  kCommandChatCharacter = 17,
  kCommandChatCancel = 18,
  kCommandChatSend = 19,
  kCommandPage = 20,          // int8 interface page
  kCommandLeftHand = 21,      // int8 slot of owned_spells
  kCommandRightHand = 22,
  kCommandSpellKey = 23,      // key, int8 slot
  kCommandLeftKey = 24,       // key
  kCommandRightKey = 25,
  kCommandEndGame = 26,
  kCommandLeaveWon = 27,
  kCommandLeaveRestart = 28,
  kCommandLeave = 29,
  kCommandCheat = 30,         // 1..7
};

// The button byte.
constexpr uint8_t kButtonFaster = 0x01;
constexpr uint8_t kButtonSlower = 0x02;
constexpr uint8_t kButtonStrafeLeft = 0x04;
constexpr uint8_t kButtonStrafeRight = 0x08;
constexpr uint8_t kButtonLeftSpell = 0x10;
constexpr uint8_t kButtonRightSpell = 0x20;

// interface_page values.
constexpr uint8_t kPageFlight = 0;
constexpr uint8_t kPageHelp = 1;
constexpr uint8_t kPageSpells = 2;
constexpr uint8_t kPageChat = 3;
constexpr uint8_t kPageMap = 4;

// The number of the snapshot that commands 10 and 11 save and load.
constexpr int kSnapshotNumber = 10000;

// The two cheat words: a chat line beginning with the first (in any case)
// turns cheats on for its sender; a player name beginning with the second
// lets that player send command 30.
extern const char kChatCheatWord[6];
extern const char kNameCheatWord[10];

extern const char* const default_wizard_names[8];

struct PlayerRecord;

// Writes into the local packet by the command's rule.
void queue_player_command(uint16_t command, uint8_t argument);
// Every player's packet of the turn applied to the world.
void apply_player_inputs();
void set_player_mode(PlayerRecord* player, uint8_t page);
// The eight player slots at a level start.
void init_player_slots();

// A line of the loaded text file as a message in the local player's own chat
// line (timer 50, kind 2).
void show_key_message(int line);

}  // namespace flight
