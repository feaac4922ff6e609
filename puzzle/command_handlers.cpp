/*
 * Turns numeric command codes into game actions: stepping through slots and pieces, placing,
 * exchanging and dropping pieces, camera distance, orbit and aim, piece turns, the zoom gauge,
 * music volume, step sizes, help, menus and nudges. Most handlers change PuzzleState fields and
 * then call orbit_camera or a redraw helper so that the view follows. Selection steps set
 * repeat_latch. run_command_handler returns false for codes it does not handle.
 */
#include "puzzle/command_handlers.h"

#include <algorithm>
#include <cstdlib>

#include "puzzle/board_model.h"
#include "puzzle/fm_music.h"
#include "puzzle/menus.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/piece_moves.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/play_board.h"
#include "puzzle/puzzle_state.h"
#include "puzzle/sb_effects.h"

namespace ztxb {

namespace {

constexpr int32_t kNearest = 144 * kOne;
constexpr int32_t kFarthest = 1500 * kOne;
constexpr int32_t kNudge = 5 * kOne;
constexpr int kGaugeTop = 162, kGaugeBottom = 175;

PuzzleState& state() { return *puzzle; }
SceneObject& object(int i) { return puzzle->scene_objects[i]; }

// The camera distance is kept at least as large as the absolute aim height.
void keep_distance_over_aim() {
  PuzzleState& p = state();
  p.camera_distance = std::max<int32_t>(p.camera_distance, std::abs(int32_t(p.aim_height)));
}

// Previous (-1) or next (+1) slot that the selected piece fits and that is
// free, or back to the one the search started from.
void step_slot(PlayState& play, int direction) {
  PuzzleState& p = state();
  int P = p.piece_count;
  int sp = p.selected_piece;
  int start = p.selected_slot, s = start;
  // Only a piece and a slot in the ranges 0..P-1 and P..2P-1 are accepted; anything else does
  // nothing.
  if (P <= 0 || sp < 0 || sp >= P || start < P || start >= 2 * P) return;
  int vc = object(sp).vertex_count;
  do {
    s += direction;
    // Slots wrap within P..2P-1: with P = 3, stepping forward from 5 gives 3, and stepping back
    // from 3 gives 5.
    if (s < P) s = 2 * P - 1;
    if (s >= 2 * P) s = P;
  } while (s != start && !(object(s).vertex_count == vc && p.slot_piece[s - P] == -1));
  p.selected_slot = int16_t(s);
  object(s).dirty = 1;
  p.repeat_latch = 1;
}

void select_piece(PlayState& play, int piece) {
  PuzzleState& p = state();
  p.selected_piece = int16_t(piece);
  play.selected_object = &object(piece);
  object(piece).dirty = 1;
}

void step_piece(PlayState& play, int direction) {
  PuzzleState& p = state();
  int P = p.piece_count;
  if (P <= 0) return;
  // The index moves through selection_order and wraps at both ends, so pieces are visited in that
  // order rather than by number.
  int i = play.order_index + direction;
  if (i < 0) i = P - 1;
  if (i >= P) i = 0;
  play.order_index = int16_t(i);
  select_piece(play, play.selection_order[i]);
  keep_selected_slot_usable();
  object(p.selected_slot).dirty = 1;
  fly_camera_to(play, p.selected_piece);
  p.repeat_latch = 1;
}

void change_distance(int32_t step, bool nearer) {
  PuzzleState& p = state();
  play_effect(4);
  // The limit is tested before the step, so one step can carry the distance past it.
  if (nearer ? p.camera_distance > kNearest : p.camera_distance < kFarthest) {
    p.camera_distance = int32_t(p.camera_distance + (nearer ? -step : step));
    keep_distance_over_aim();
  }
  orbit_camera(0, 0);
  p.view_changed = 1;
  p.full_redraw = 1;
}

void orbit(int elevation, int azimuth) {
  play_effect(4);
  orbit_camera(elevation, azimuth);
  state().full_redraw = 1;
}

void turn(PlayState& play, int script, int forward) {
  play_effect(6);
  rotate_piece(play, script, state().selected_piece, forward);
}

void move_gauge(PlayState& play, int step) {
  PuzzleState& p = state();
  if (step < 0 ? p.gauge_row <= kGaugeTop : p.gauge_row >= kGaugeBottom) return;
  p.gauge_row = int16_t(p.gauge_row + step);
  // Rows 162..175 map linearly to aim heights: row 162 gives -65 * kOne and row 175 gives 0.
  p.aim_height = (p.gauge_row * 5 - 875) * kOne;
  draw_zoom_gauge();
  keep_distance_over_aim();
  orbit_camera(0, 0);
  refresh_moved_objects(play);
}

void change_aim(int32_t step) {
  PuzzleState& p = state();
  // The aim stays between -100 * kOne and 0, apart from the last step, which may cross a bound.
  if (step < 0 ? p.aim_height <= -100 * kOne : p.aim_height >= 0) return;
  p.aim_height = int32_t(p.aim_height + step);
  keep_distance_over_aim();
  orbit_camera(0, 0);
}

void shift_view(I16& value, int step) {
  value = int16_t(value + step);
  state().view_changed = 1;
  orbit_camera(0, 0);
}

void set_steps(int camera_step) {
  PuzzleState& p = state();
  p.camera_step = uint16_t(camera_step);
  // The integer division comes first: 25 gives 4 * kOne, 50 gives 8, 100 gives 16 and 200 gives 32
  // * kOne.
  p.distance_step = camera_step / 25 * 4 * kOne;
}

void nudge(int axis, int32_t distance) {
  PuzzleState& p = state();
  int o = p.selected_piece;
  if (o < 0 || o >= p.piece_count) return;
  if (axis == 0) translate_piece_x(o, distance);
  else if (axis == 1) translate_piece_y(o, distance);
  else translate_piece_z(o, distance);
  // The piece is snap-tested after every nudge, so it can seat itself or leave its slot.
  snap_piece(o);
}

// The view: the piece under the pointer is selected and follows the mouse
// until the button is let go.
void pick_and_drag(PlayState& play) {
  PuzzleState& p = state();
  const uint8_t* ids = p.id_buffer.get();
  // The id buffer is read as 320 by 400 bytes.
  if (!ids || play.pick_x < 0 || play.pick_x >= 320 || play.pick_y < 0 || play.pick_y >= 400) return;
  // Ids are stored one above the piece number, so an id of 0 wraps to 255 and fails the test below
  // along with ids of other objects.
  uint8_t picked = uint8_t(ids[play.pick_y * 320 + play.pick_x] - 1);
  if (picked >= p.piece_count) return;
  select_piece(play, picked);
  // order_index is brought in line with the picked piece so that later piece steps continue from
  // it.
  for (int i = 0; i < p.piece_count; ++i)
    if (play.selection_order[i] == picked) play.order_index = int16_t(i);
  p.repeat_latch = 1;
  keep_selected_slot_usable();
  redraw_scene();
  drag_piece(picked, play);
}

void open_main_menu(PlayState& play) {
  PuzzleState& p = state();
  switch (main_menu(play)) {
    case 1: play.done = 1, play.result = kResultQuit; break;
    case 2: play.done = 1, play.result = kResultStart; break;
    case 3: play.done = 1, play.result = kResultLoad; break;
    default: break;
  }
  // The view is refreshed only when the menu did not end play.
  if (!play.done) {
    p.view_changed = 1;
    play.second_ticked = 1;
    refresh_moved_objects(play);
  }
}

void ask_to_quit(PlayState& play) {
  hide_cursor();
  play.done = uint8_t(quit_menu(play) ? 1 : 0);
  if (!play.done) show_cursor();
}

}  // namespace

bool run_command_handler(int code, PlayState& play) {
  PuzzleState& p = state();
  int step = p.camera_step;
  switch (code) {
    case 0: step_slot(play, -1); break;
    case 1: step_slot(play, +1); break;
    case 2: step_piece(play, -1); break;
    case 3: step_piece(play, +1); break;
    case 4:
      play_effect(1);
      auto_place_piece(play, p.selected_piece, p.selected_slot);
      break;
    case 5: exchange_pieces(play, p.selected_piece); break;
    case 6: open_main_menu(play); break;
    case 7:
      play_effect(2);
      drop_piece(play, p.selected_piece);
      break;
    case 8: change_distance(p.distance_step, true); break;
    case 9: change_distance(p.distance_step, false); break;
    case 10: orbit(step, 0); break;
    // The opposite direction is passed as 3600 - step rather than as a negative angle.
    case 11: orbit(3600 - step, 0); break;
    case 12: orbit(0, 3600 - step); break;
    case 13: orbit(0, step); break;
    case 14: turn(play, 1, 1); break;
    case 15: turn(play, 1, 0); break;
    case 16: turn(play, 0, 1); break;
    case 17: turn(play, 0, 0); break;
    case 18: turn(play, 2, 1); break;
    case 19: turn(play, 2, 0); break;
    case 20: pick_and_drag(play); break;
    case 21: drag_zoom_gauge(play); break;
    case 22: move_gauge(play, -1); break;
    case 23: move_gauge(play, +1); break;
    case 60: change_aim(-2 * kOne); break;
    case 61: change_aim(2 * kOne); break;
    case 62: shift_view(p.horizon_offset, -1); break;
    case 63: shift_view(p.horizon_offset, +1); break;
    case 64: shift_view(p.centre_row, -1); break;
    case 65: shift_view(p.centre_row, +1); break;
    // The two volume codes raise or lower the music volume by the same amount.
    case 70: set_music_volume(3277); break;
    case 71: set_music_volume(-3277); break;
    case 75: set_steps(25); break;
    case 76: set_steps(50); break;
    case 77: set_steps(100); break;
    case 78: set_steps(200); break;
    case 90: toggle_help_line(); break;
    case 100: ask_to_quit(play); break;
    case 3000: nudge(2, -kNudge); break;
    case 3100: nudge(1, -kNudge); break;
    case 5000: nudge(2, kNudge); break;
    case 5001: nudge(0, -kNudge); break;
    case 7000: nudge(0, kNudge); break;
    case 9900: nudge(1, kNudge); break;
    default: return false;
  }
  return true;
}

}  // namespace ztxb
