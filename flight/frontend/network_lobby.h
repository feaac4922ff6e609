// The network lobby, front-end screen 4: the players of a network game meet,
// pick the session and the level, and join before it starts.
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"

namespace flight {

struct LobbyRow {
  uint8_t in_use;
  uint8_t second_picture;
  uint8_t status;  // 0 none, 1 waiting, 2 connected; 3 at load
};
extern LobbyRow lobby_rows[8];
extern uint8_t lobby_session_digit;
extern uint8_t lobby_player_count;
extern int16_t lobby_scroll;
extern int16_t lobby_hover_row;
extern int16_t lobby_chosen_level;
extern uint8_t lobby_pointer_frame;
extern DataFileEntry lobby_data_files[];
// The places' figures: row i + 1 a place not in use, i + 9 one in use, i + 17
// one waiting or connected.
extern DataPointer lobby_sprites, lobby_sprites_end;
extern const char* const level_names[];
extern const int kLobbyLevelCount;  // levels with a name of their own
extern int16_t lobby_level_count;     // levels the level file offers

void network_lobby_init();
void network_lobby_screen();
void open_lobby();
void close_lobby();
void draw_lobby();
void reset_lobby_rows();
// Progress of the join, shown at once: waiting, connected, none.
void lobby_set_row_status(int i);
void lobby_set_row_connected(int i);
void lobby_set_row_free(int i);
// An add name of place i has waited a while for the name server (it is
// asking the name's holder, or does not answer): the lobby says so until
// the add ends (-1).
void lobby_show_name_wait(int i);
// The network layer has waited a while for this player: the lobby's place
// blinks, the game screen says whom it waits for.
void network_wait_notice(int player);

}  // namespace flight
