#include "puzzle/fm_music.h"

namespace ztxb {

void init_fm_music() {}
bool fm_music_available() { return false; }
void load_song(int song) {}
void start_board_song() {}
void stop_music() {}
void shutdown_music() {}
void set_music_volume(int32_t step) {}
void load_instruments(crt::FILE* f) {}

}  // namespace ztxb
