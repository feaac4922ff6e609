// Shows the loaded board as a play sets it up, from a camera of the caller's
// choosing: the board's picture with its panel on the screen, every piece in
// its slot, and the selected piece (0) lifted off the board when asked.
#pragma once
#include <cstdint>
#include <cstring>

#include "platform/kits/crt.h"
#include "puzzle/asset_files.h"
#include "puzzle/board_model.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/puzzle_state.h"

namespace ztxb_test {

struct Camera {
  int elevation, azimuth;
  int32_t distance;  // 16.16
};

// The camera a new play starts with.
constexpr Camera kPlayCamera = {150, 2700, 700 * 65536};

inline void project_everything() {
  ztxb::PuzzleState& p = *ztxb::puzzle;
  for (int o = 0; o < p.object_count; ++o) ztxb::project_object(o);
  for (int c = 0; c < p.creature_count; ++c) ztxb::project_creature(c);
}

inline void show_board_view(const Camera& camera, int32_t lift = 0) {
  ztxb::PuzzleState& p = *ztxb::puzzle;
  // As the game starts: creatures and the ground shown, the shading filler.
  p.creatures_shown = 1;
  p.ground_view = 1;
  p.span_filler = 1;
  p.help_line = 0;
  if (!p.draw_buffer) {
    p.draw_buffer = static_cast<uint8_t*>(crt::calloc(1, 128000));
    p.id_buffer = static_cast<uint8_t*>(crt::calloc(1, 128000));
  }
  std::memset(p.draw_buffer.get(), 0, 128000);
  std::memset(p.id_buffer.get(), 0, 128000);
  ztxb::set_view_layout();
  int P = p.piece_count;
  for (int k = 0; k < P; ++k) p.slot_piece[k] = p.piece_slot[k] = int16_t(-1);
  p.selected_piece = 0;
  int kind = p.scene_objects[0].vertex_count;
  int slot = P;
  while (slot < 2 * P && p.scene_objects[slot].vertex_count != kind) ++slot;
  p.selected_slot = int16_t(slot < 2 * P ? slot : P);

  p.pitch = p.yaw = uint16_t(0);
  p.orbit_elevation = uint16_t(camera.elevation);
  p.orbit_azimuth = uint16_t(camera.azimuth);
  for (auto& e : p.eye) e = 0;
  p.camera_distance = camera.distance;
  p.background_column = 0;
  p.background_row = 139;
  p.ground_column = 0;
  p.ground_row = -61;
  if (p.aim_height <= -80 * 65536) p.aim_height = -79 * 65536;
  int gauge = (p.aim_height / 65536) / 5 + 175;
  p.gauge_row = int16_t(gauge < 162 ? 162 : gauge);

  ztxb::orbit_camera(0, 0);
  int16_t view[4] = {p.view_left, p.view_top, int16_t(p.view_right - 1), int16_t(p.view_bottom - 1)};
  for (int i = 0; i < 4; ++i) p.dirty_rect[i] = view[i];
  ztxb::restore_background();
  int16_t centre[4] = {160, 100, 160, 100};
  for (int i = 0; i < 4; ++i) p.dirty_rect[i] = centre[i];
  project_everything();
  ztxb::build_face_list();

  ztxb::set_video_mode(0x13);
  ztxb::upload_dac_palette();
  ztxb::show_panel_picture();
  ztxb::orbit_camera(0, 0);
  for (int c = 0; c < p.creature_count; ++c) ztxb::project_creature(c);
  p.full_redraw = 1;
  project_everything();
  for (int k = 0; k < P; ++k) ztxb::snap_piece(k);
  if (lift != 0) {
    ztxb::lift_object(0, -lift);
    ztxb::project_object(0);
    ztxb::snap_piece(0);
  }
}

}  // namespace ztxb_test
