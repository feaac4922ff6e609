// The per-turn input of one player: exchanged on the network and stored in
// recordings, so its ten bytes are a wire and file format.
#pragma once
#include "platform/machine/types.h"

namespace flight {

#pragma pack(push, 1)
struct InputPacket {
  pc::U8 command;    // PlayerCommand, 0 = none
  pc::U8 argument;
  pc::U8 argument2;
  pc::I8 steer_x;    // -127..127
  pc::I8 steer_y;
  pc::U8 buttons;    // 0x01 faster, 0x02 slower, 0x04/0x08 strafe, 0x10/0x20 spells
  pc::U8 reserved[4];
};
static_assert(sizeof(InputPacket) == 10);
#pragma pack(pop)

// The local packet for this frame from keys, pointer and joystick.
void read_local_input();
// Every player's packet of the turn applied to the world.
void apply_player_inputs();
// The eight player slots at a level start.
void init_player_slots();

}  // namespace flight
