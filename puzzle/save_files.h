// Saved games, the release of a board and the preview of the demonstration
// boards.
#pragma once
#include <cstdint>
#include <vector>

namespace ztxb {

struct PlayState;

// False, with any old file whole, when the save could not be written.
bool write_game(const char* name);
// False, with nothing changed, when the file is missing or is not a whole
// save of a board of the game.
bool read_game(const char* name);
bool saved_game_valid(const char* name);
// The bytes write_game writes for the current board.
std::vector<uint8_t> saved_game_bytes();
void free_level();
void preview_boards(PlayState& play, int first_board, int menu_flag);
// The game a preview kept, at quit.
void remove_preview_game();

}  // namespace ztxb
