// NetBIOS network play: every machine registers "%s%d" of the session word
// and its index, holds one session with every other player, and once a turn
// takes part in the lock-step exchange of one record per player through the
// master (the lowest connected index). Control blocks and transfer buffers
// live in DOS memory, where the real-mode NetBIOS reaches them.
#pragma once
#include <cstdint>

namespace flight {

int net_init();  // 1 ok, -1 failure
extern uint8_t net_initialised;  // 1 once the layer has been started
extern uint8_t net_joined;
extern int16_t own_index;         // -1 before a name is registered
extern int16_t net_player_count;
extern int16_t master_index;
extern int16_t net_abort;
// The index whose name the name server gave to another machine while the
// last join waited for the others (that join ended), or -1.
extern int16_t net_name_lost;
extern uint8_t link_state[8];     // 0 none, 1 connected, 2 self
extern char net_session_word[16];
void net_shutdown();
int net_present();  // 0 present, -1 absent
// The own index, or -1 when the join was cancelled or found no free index.
int net_join_session(const char* session_word, int count);
// The lock-step exchange of one record per player.
void net_exchange_turn(void* records, uint16_t size);
// Closes the sessions of a leaving player (all of them for the own index).
void net_player_left(int player);
void net_poll_abort();
void net_update_links();
// Told whenever the exchange has waited a while for a player (its index), and
// with -1 when the local player gave up waiting (Escape or Shift+Q). Does
// nothing unless a tool watching the program sets it.
extern void (*network_wait_observer)(int player);

// The pieces of one transfer: `size` bytes go as size / 2048 full pieces and
// one piece of the rest, empty when nothing is left.
int net_piece_count(uint32_t size);
uint16_t net_piece_length(uint32_t size, int piece);

}  // namespace flight
