/*
 * Writes, checks and reads saved games as a little-endian byte stream, and shows other boards
 * while the current game waits in a file. saved_game_bytes lays out the level, each piece's
 * position, turn records and vertices, the edge codes, the camera and panorama offsets, the light,
 * options, clock, slot maps and selection; walk_saved_game reads the same fields in the same
 * order. A load takes two passes: check_saved_bytes walks the bytes with nothing stored, and only
 * then does read_game load the named board and walk again with apply set. preview_boards saves the
 * game to a temporary file, frees the level, animates up to two boards, then reads the game back
 * and restores the play state; remove_preview_game deletes that file.
 */
#include "puzzle/save_files.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/kits/crt.h"
#include "platform/kits/file_replace.h"
#include "puzzle/asset_files.h"
#include "puzzle/boards_file.h"
#include "puzzle/face_textures.h"
#include "puzzle/fm_music.h"
#include "puzzle/keyboard_isr.h"
#include "puzzle/main_loop.h"
#include "puzzle/menus.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/play_board.h"
#include "puzzle/puzzle_state.h"

namespace ztxb {

namespace {

// Tenths of a degree: every stored angle is checked to lie below this.
constexpr int kFullTurn = 3600;
// A unit value must come back as a 16.16 number.
constexpr double kMaxUnit = 32767.0;
// Larger than the save of any board the game can hold.
constexpr long kMaxSaveSize = 1 << 18;
// Edges of a fixed face that touch no piece keep -1, no code.
constexpr int kNoCode = -1, kMaxEdgeCode = 11;
// A save's edge pair count must lie in 1 .. 6.
constexpr int kMaxEdgePairs = 6;
// Column limits a save's panorama offsets are checked against.
constexpr int kBackgroundWidth = 640, kGroundWidth = 1280;

const char kPreviewName[] = "TMP$$$.ZTX";
const char kPreviewFallback[] = "C:\\TMP$$$.ZTX";
// Stays null when neither file could be written; remove_preview_game uses it to find the C: copy.
const char* preview_name = nullptr;  // where the preview keeps the game

PuzzleState& state() { return *puzzle; }
SceneObject& object(int i) { return puzzle->scene_objects[i]; }

// --- the bytes of a save ---------------------------------------------------------------------
float unit_float(int32_t v) { return float(double(v) / 65536.0); }
// Rounded to the nearest 16.16 value, so that a value read and written
// again gives the same bytes.
int32_t unit_value(double v) { return int32_t(std::floor(v * 65536.0 + 0.5)); }
// A 16.16 value as a save gives it back.
int32_t as_read_back(int32_t v) { return unit_value(double(unit_float(v))); }

// Builds a save in memory; f32 copies the float's own four bytes, and unit writes a 16.16 value as
// such a float.
struct Writer {
  std::vector<uint8_t> b;
  void u8(int v) { b.push_back(uint8_t(v)); }
  void i16(int v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void raw(const void* p, size_t n) { b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); }
  void f32(float f) { raw(&f, 4); }
  void unit(int32_t v) { f32(unit_float(v)); }
};

// Reads what a save holds and refuses what the game could not use; nothing
// is stored unless `apply` is set, so a file is checked whole before the
// board it names is loaded.
struct Reader {
  const uint8_t* p;
  size_t size, at = 0;
  bool ok = true;
  // size - at < n cannot overflow the way at + n could; once ok is false every later read fails
  // and yields zero, so one check after the walk covers them all.
  bool take(void* out, size_t n) {
    if (!ok || size - at < n) return ok = false;
    std::memcpy(out, p + at, n);
    at += n;
    return true;
  }
  int i16() {
    uint8_t v[2] = {};
    take(v, 2);
    return int16_t(v[0] | (v[1] << 8));
  }
  int u8() {
    uint8_t v = 0;
    take(&v, 1);
    return v;
  }
  float f32() {
    float f = 0;
    take(&f, 4);
    return f;
  }
  // The negated test also refuses NaN, which fails both comparisons.
  int32_t unit() {
    double v = double(f32());
    if (!(v >= -kMaxUnit && v <= kMaxUnit)) {
      ok = false;
      return 0;
    }
    return unit_value(v);
  }
  void check(bool condition) {
    if (!condition) ok = false;
  }
  int i16_in(int low, int high) {
    int v = i16();
    check(v >= low && v <= high);
    return v;
  }
};

// Byte offset of rot_x: the three turn records start at +0, +2 and +4, four bytes each, so they
// cover rot_x to rot_z and then the low half of position x.
constexpr size_t kTurnField = offsetof(SceneObject, rot_x);

// Rows 2 .. 16 of a save: read (and checked) into the state when `apply`
// is set, else only checked.
bool walk_saved_game(Reader& in, const BoardLayout& L, bool apply) {
  PuzzleState& p = state();
  const int P = L.pieces, F = L.fixed;
  for (int k = 0; k < P; ++k) {
    int32_t position[3];
    for (auto& v : position) v = in.unit();
    // Three overlapping 4-byte records from rot_x on: the last one ends in
    // the low half of position x.
    uint8_t records[3][4] = {};
    for (auto& r : records) in.take(r, 4);
    // Only each record's first two bytes, the rotation it starts with, are checked below 3600.
    for (int axis = 0; axis < 3; ++axis) in.check((records[axis][0] | (records[axis][1] << 8)) < kFullTurn);
    if (apply) {
      SceneObject& ob = object(k);
      for (int i = 0; i < 3; ++i) ob.position[i] = position[i];
      // Records are copied in order, so each overwrites the half its predecessor shares with it;
      // the last replaces the low half of the position x stored just above.
      for (int r = 0; r < 3; ++r) std::memcpy(reinterpret_cast<uint8_t*>(&ob) + kTurnField + 2 * r, records[r], 4);
    }
    // Counts come from the layout, not the object, so the check pass works before the board is
    // loaded.
    for (int v = 0; v < L.vertex_count[k]; ++v) {
      int32_t values[9];
      for (auto& x : values) x = in.unit();
      if (apply) {
        SceneVertex& sv = object(k).vertices[v];
        for (int i = 0; i < 3; ++i) {
          sv.local[i] = values[i];
          sv.camera[i] = values[3 + i];
          sv.world[i] = values[6 + i];
        }
      }
    }
  }
  // One code per corner of every face, each -1 (no code) or 0 .. 11.
  auto codes = [&](int o) {
    for (int f = 0; f < L.face_count[o]; ++f)
      for (int c = 0; c < L.corner_count[o][f]; ++c) {
        int code = in.i16_in(kNoCode, kMaxEdgeCode);
        if (apply) object(o).faces[f].edge_codes[c] = int16_t(code);
      }
  };
  for (int k = 0; k < P; ++k) codes(k);
  // Fixed faces follow the pieces and slots: objects 2P onward.
  for (int j = 0; j < F; ++j) codes(2 * P + j);

  int pitch = in.i16_in(0, kFullTurn - 1);
  int yaw = in.i16_in(0, kFullTurn - 1);
  int elevation = in.i16_in(0, kFullTurn - 1);
  // The azimuth goes as a unit whose 16.16 value is the angle itself: 2700 is written as
  // 2700/65536 and reads back as 2700, so the check uses plain tenths.
  int32_t azimuth = in.unit();
  in.check(azimuth >= 0 && azimuth < kFullTurn);
  int32_t distance = in.unit();
  int32_t eye[3];
  for (auto& e : eye) e = in.unit();
  int background_column = in.i16_in(0, kBackgroundWidth - 1);
  int background_row = in.i16_in(0, INT16_MAX);
  int ground_column = in.i16_in(0, kGroundWidth - 1);
  // The ground row has no range check; the preview sets it to -61.
  int ground_row = in.i16();
  int32_t light[3];
  for (auto& l : light) l = in.unit();
  float solved = in.f32();
  in.check(solved >= 0.0f && solved <= 1.0f);
  int ground_view = in.u8(), span_filler = in.u8(), creatures_shown = in.u8();
  int edge_pairs = in.i16_in(1, kMaxEdgePairs);
  // The clock as it counts: whole minutes and hours, never below 0.
  int seconds = in.i16_in(0, 59), minutes = in.i16_in(0, 59), hours = in.i16_in(0, INT16_MAX);
  int16_t slot_piece[kMaxPieces], piece_slot[kMaxPieces];
  for (int k = 0; k < P; ++k) {
    slot_piece[k] = int16_t(in.i16_in(-1, P - 1));
    piece_slot[k] = int16_t(in.i16_in(-1, P - 1));
  }
  // Each piece in a slot is that slot's piece.
  for (int k = 0; k < P && in.ok; ++k) {
    if (slot_piece[k] >= 0) in.check(piece_slot[slot_piece[k]] == k);
    if (piece_slot[k] >= 0) in.check(slot_piece[piece_slot[k]] == k);
  }
  int selected_piece = in.i16_in(0, P - 1);
  // The selected slot is an object index, and slots take P .. 2P-1.
  int selected_slot = in.i16_in(P, 2 * P - 1);
  // Trailing bytes refuse the file as well.
  in.check(in.at == in.size);
  // No state changes before every check has passed.
  if (!in.ok || !apply) return in.ok;

  p.pitch = uint16_t(pitch);
  p.yaw = uint16_t(yaw);
  p.orbit_elevation = uint16_t(elevation);
  p.orbit_azimuth = uint16_t(azimuth);
  p.camera_distance = distance;
  for (int i = 0; i < 3; ++i) p.eye[i] = eye[i];
  p.background_column = int16_t(background_column);
  p.background_row = int16_t(background_row);
  p.ground_column = int16_t(ground_column);
  p.ground_row = int16_t(ground_row);
  for (int i = 0; i < 3; ++i) p.light_position[i] = light[i];
  p.solved_fraction = solved;
  p.ground_view = uint8_t(ground_view);
  p.span_filler = uint8_t(span_filler);
  p.creatures_shown = uint8_t(creatures_shown);
  p.edge_pair_count = int16_t(edge_pairs);
  p.elapsed_seconds = int16_t(seconds);
  p.elapsed_minutes = int16_t(minutes);
  p.elapsed_hours = int16_t(hours);
  for (int k = 0; k < P; ++k) {
    p.slot_piece[k] = slot_piece[k];
    p.piece_slot[k] = piece_slot[k];
  }
  p.selected_piece = int16_t(selected_piece);
  p.selected_slot = int16_t(selected_slot);
  return true;
}

// The whole file, or false when it cannot be read or is larger than any save.
// A save slot's file is settled with its names (recover_save_slots); the
// preview's file is written and read within one run.
bool read_whole_file(const char* name, std::vector<uint8_t>* out) {
  // Read in 4 KiB chunks; reading stops once the data exceeds 256 KiB, and such a file is refused.
  crt::FILE* f = crt::fopen(name, "rb");
  if (!f) return false;
  out->clear();
  uint8_t chunk[4096];
  size_t n;
  while ((n = crt::fread(chunk, 1, sizeof chunk, f)) > 0) {
    out->insert(out->end(), chunk, chunk + n);
    if (long(out->size()) > kMaxSaveSize) break;
  }
  crt::fclose(f);
  return long(out->size()) <= kMaxSaveSize;
}

// The file's level when the file is a whole save of that board.
bool check_saved_bytes(const std::vector<uint8_t>& bytes, int* level, BoardLayout* layout) {
  // The level word comes first and must index a board of the boards file; its layout gives the
  // counts the walk needs.
  Reader in{bytes.data(), bytes.size()};
  *level = in.i16();
  if (!in.ok || *level < 0 || *level >= state().puzzle_count) return false;
  if (!read_board_layout(*level, layout)) return false;
  return walk_saved_game(in, *layout, false);
}

// Puts the play back after a preview: modes, cleared 320 x 400 buffers, the view and the selection
// order kept before it.
void end_for_preview(PlayState& play, int kept_mode, int kept_demo, const int16_t* order) {
  PuzzleState& p = state();
  p.demo_active = uint8_t(kept_demo);
  std::memset(p.draw_buffer.get(), 0, 128000);
  std::memset(p.id_buffer.get(), 0, 128000);
  play.mode = int16_t(kept_mode);
  play.done = 0;
  play.selected_object = &object(0);
  p.last_second_value = 70;
  set_view_layout();
  std::memcpy(play.selection_order, order, sizeof play.selection_order);
  play.order_index = 0;
  // Resumes the order at the selected piece; when it is not found, the index stays 0.
  for (int i = 0; i < p.piece_count; ++i)
    if (play.selection_order[i] == p.selected_piece) {
      play.order_index = int16_t(i);
      break;
    }
  if (p.selected_piece >= 0 && p.selected_piece < p.piece_count) play.selected_object = &object(p.selected_piece);
}

}  // namespace

// Field order must match walk_saved_game exactly.
std::vector<uint8_t> saved_game_bytes() {
  PuzzleState& p = state();
  Writer out;
  const int P = p.piece_count, F = p.fixed_count;
  out.i16(p.current_level);
  for (int k = 0; k < P; ++k) {
    const SceneObject& ob = object(k);
    for (int i = 0; i < 3; ++i) out.unit(ob.position[i]);
    for (int r = 0; r < 3; ++r) out.raw(reinterpret_cast<const uint8_t*>(&ob) + kTurnField + 2 * r, 4);
    for (int v = 0; v < ob.vertex_count; ++v) {
      const SceneVertex& sv = ob.vertices[v];
      // The camera's view of the world position as the file keeps it: what
      // a load computes again, so that a loaded game saves to the same bytes.
      I32 world[3], camera[3];
      for (int i = 0; i < 3; ++i) world[i] = as_read_back(sv.world[i]);
      world_to_camera(world, camera);
      for (int i = 0; i < 3; ++i) out.unit(sv.local[i]);
      for (int i = 0; i < 3; ++i) out.unit(camera[i]);
      for (int i = 0; i < 3; ++i) out.unit(sv.world[i]);
    }
  }
  auto codes = [&](int o) {
    const SceneObject& ob = object(o);
    for (int f = 0; f < ob.face_count; ++f)
      for (int c = 0; c < ob.faces[f].corner_count; ++c) out.i16(ob.faces[f].edge_codes[c]);
  };
  for (int k = 0; k < P; ++k) codes(k);
  for (int j = 0; j < F; ++j) codes(2 * P + j);
  out.i16(p.pitch);
  out.i16(p.yaw);
  out.i16(p.orbit_elevation);
  out.unit(p.orbit_azimuth);
  out.unit(p.camera_distance);
  for (int i = 0; i < 3; ++i) out.unit(p.eye[i]);
  out.i16(p.background_column);
  out.i16(p.background_row);
  out.i16(p.ground_column);
  out.i16(p.ground_row);
  for (int i = 0; i < 3; ++i) out.unit(p.light_position[i]);
  out.f32(p.solved_fraction);
  out.u8(p.ground_view);
  out.u8(p.span_filler);
  out.u8(p.creatures_shown);
  out.i16(p.edge_pair_count);
  out.i16(p.elapsed_seconds);
  out.i16(p.elapsed_minutes);
  out.i16(p.elapsed_hours);
  for (int k = 0; k < P; ++k) {
    out.i16(p.slot_piece[k]);
    out.i16(p.piece_slot[k]);
  }
  out.i16(p.selected_piece);
  out.i16(p.selected_slot);
  return out.b;
}

// The bytes are built whole before the file is touched.
bool write_game(const char* name) {
  std::vector<uint8_t> bytes = saved_game_bytes();
  // A full or read-only disk keeps the old save whole; so does a kill.
  return pc::replace_file(name, "wb", bytes.data(), bytes.size());
}

// Checks a file whole without changing the state.
bool saved_game_valid(const char* name) {
  std::vector<uint8_t> bytes;
  int level;
  BoardLayout layout;
  return read_whole_file(name, &bytes) && check_saved_bytes(bytes, &level, &layout);
}

bool read_game(const char* name) {
  PuzzleState& p = state();
  std::vector<uint8_t> bytes;
  int level;
  BoardLayout layout;
  if (!read_whole_file(name, &bytes) || !check_saved_bytes(bytes, &level, &layout)) return false;
  p.current_level = int16_t(level);
  // The board is loaded fresh, then the second walk writes the saved values over it.
  load_board(level);
  Reader in{bytes.data(), bytes.size()};
  // Skips the level word already read by the check.
  in.i16();
  walk_saved_game(in, layout, true);
  // build_piece_textures runs while object_count counts only the pieces; afterwards it holds
  // pieces, slots and fixed faces together.
  p.object_count = p.piece_count;
  free_piece_textures();
  build_piece_textures();
  p.object_count = int16_t(2 * p.piece_count + p.fixed_count);
  // Each piece's transform and projection are recomputed from the loaded values.
  for (int k = 0; k < p.piece_count; ++k) {
    transform_object(k);
    project_object(k);
  }
  return true;
}

// Frees the vertices and faces of all 2P + F objects, the creatures' frames, the painter's lists
// and the pictures, setting each pointer to null and the creature count to zero.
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

// A menu_flag above 1 keeps the palette and blacks out the screen first, and reloads screen 5 with
// that palette at the end.
void preview_boards(PlayState& play, int first_board, int menu_flag) {
  PuzzleState& p = state();
  const int kept_mode = play.mode, kept_demo = p.demo_active;
  p.demo_active = 0;
  hide_cursor();
  // The game waits in a file while other boards are shown: in the game's
  // folder, or on C: when that cannot be written. Without it there is no preview.
  preview_name = write_game(kPreviewName) ? kPreviewName : write_game(kPreviewFallback) ? kPreviewFallback : nullptr;
  if (!preview_name) {
    p.demo_active = uint8_t(kept_demo);
    show_message_box("SAVE FILE INVALID");
    return;
  }
  const char* kept_in = preview_name;
  int16_t order[kMaxPieces];
  std::memcpy(order, play.selection_order, sizeof order);
  stop_music();
  // The kept selection order is copied before the level is freed.
  free_level();
  uint8_t* palette = nullptr;
  if (menu_flag > 1) {
    palette = static_cast<uint8_t*>(checked_malloc(768));
    save_palette_and_black_out(palette);
  }
  int16_t kept_slot_piece[kMaxPieces], kept_piece_slot[kMaxPieces];
  // While other boards are shown every slot holds its own piece; the game's maps are kept for the
  // return.
  for (int i = 0; i < kMaxPieces; ++i) {
    kept_slot_piece[i] = p.slot_piece[i];
    kept_piece_slot[i] = p.piece_slot[i];
    p.slot_piece[i] = p.piece_slot[i] = int16_t(i);
  }

  keys.last_key = 0;
  // At most two boards, first_board and the next; Esc ends the preview early.
  for (int shown = 0, board = first_board; shown < 2 && keys.last_key != kScanEsc; ++shown, ++board) {
    int elevation_step = 10;
    int32_t distance_step = -15 * kOne;
    load_board(board);
    std::memset(p.draw_buffer.get(), 0, 128000);
    std::memset(p.id_buffer.get(), 0, 128000);
    p.selected_piece = 100;
    p.pitch = p.yaw = p.orbit_elevation = uint16_t(0);
    p.orbit_azimuth = 2700;
    for (auto& e : p.eye) e = 0;
    p.camera_distance = 800 * kOne;
    p.background_column = 0;
    p.background_row = 139;
    p.ground_column = 0;
    p.ground_row = -61;
    prepare_scene();
    p.gauge_row = 0;
    set_video_mode(0x13);
    upload_dac_palette();
    start_board_song();
    show_panel_picture();
    orbit_camera(0, 0);
    for (int c = 0; c < p.creature_count; ++c) project_creature(c);
    p.full_redraw = 1;
    flush_mouse_buttons();
    // Animates until a key or either mouse button is pressed.
    for (;;) {
      read_key();
      if (keys.last_key) break;
      if (read_mouse_button(0).presses || read_mouse_button(1).presses) break;
      p.full_redraw = 1;
      for (int o = 0; o < p.object_count; ++o)
        if (object(o).dirty) project_object(o);
      if (p.creatures_shown)
        for (int c = 0; c < p.creature_count; ++c)
          if (p.creatures[c].dirty) project_creature(c);
      if (p.view_changed) {
        grow_dirty_rect(0, 0);
        grow_dirty_rect(p.view_right - 1, 250 - p.background_row);
      }
      redraw_scene();
      p.camera_distance = p.camera_distance + distance_step;
      orbit_camera(elevation_step, 25);
      // The elevation bounces between 0 and 200 in steps of 10, the distance between 200 and 800
      // units in steps of 15.
      if (p.orbit_elevation >= 200 || p.orbit_elevation == 0) elevation_step = -elevation_step;
      if (p.camera_distance >= 800 * kOne || p.camera_distance <= 200 * kOne) distance_step = -distance_step;
      wait_retrace_start();
    }
    redraw_level_panel();
    stop_music();
    free_level();
  }

  // read_game checks the file before loading; on failure the current level is loaded afresh.
  if (!read_game(kept_in)) {
    // The kept game is gone from the disk: the board starts afresh.
    load_board(p.current_level);
  }
  end_for_preview(play, kept_mode, kept_demo, order);
  clamp_aim_and_gauge();
  prepare_scene();
  set_button_state(6, 1);
  orbit_camera(0, 0);
  for (int c = 0; c < p.creature_count; ++c) project_creature(c);
  p.full_redraw = 1;
  play.left_held = 0;
  // The maps kept before the preview replace those read back from the file.
  for (int i = 0; i < kMaxPieces; ++i) {
    p.slot_piece[i] = kept_slot_piece[i];
    p.piece_slot[i] = kept_piece_slot[i];
  }
  init_mouse();
  black_out_palette();
  if (menu_flag > 1) {
    load_screen(5, kScreen, false);
    restore_palette(palette);
    crt::free(palette);
  }
  start_board_song();
}

// Removes the folder's file in any case, and the C: file only when that one held the game.
void remove_preview_game() {
  crt::remove(kPreviewName);
  if (preview_name && preview_name != kPreviewName) crt::remove(preview_name);
}

}  // namespace ztxb
