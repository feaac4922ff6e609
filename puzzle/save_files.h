// Saved games, the release of a board and the preview of the demonstration
// boards.
#pragma once

namespace ztxb {

struct PlayState;

void write_game(const char* name);
void read_game(const char* name);
void free_level();
void preview_boards(PlayState& play, int first_board, int menu_flag);

}  // namespace ztxb
