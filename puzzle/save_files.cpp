#include "puzzle/save_files.h"

#include "platform/kits/crt.h"
#include "puzzle/face_textures.h"
#include "puzzle/puzzle_state.h"

namespace ztxb {

void write_game(const char* name) {}
void read_game(const char* name) {}
void preview_boards(PlayState& play, int first_board, int menu_flag) {}

void free_level() {
  PuzzleState& p = *puzzle;
  free_piece_textures();
  if (SceneObject* objects = p.scene_objects.get()) {
    for (int o = 0; o < 2 * p.piece_count + p.fixed_count; ++o) {
      crt::free(objects[o].vertices.get());
      crt::free(objects[o].faces.get());
    }
    crt::free(objects);
  }
  p.scene_objects = nullptr;
  for (int c = 0; c < p.creature_count; ++c)
    for (auto& frame : p.creatures[c].frame_bitmap) crt::free(frame.get());
  crt::free(p.creatures.get());
  p.creatures = nullptr;
  p.creature_count = 0;
  crt::free(p.face_list.get());
  crt::free(p.face_order.get());
  p.face_list = nullptr;
  p.face_order = nullptr;
  crt::free(p.background_panorama.get());
  crt::free(p.ground_panorama.get());
  crt::free(p.board_picture.get());
  p.background_panorama = nullptr;
  p.ground_panorama = nullptr;
  p.board_picture = nullptr;
}

}  // namespace ztxb
