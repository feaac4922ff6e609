/*
 * Runs one play of a board, either by the player or as a self-running demonstration driven by a
 * recorded command stream. play_board calls begin_play once, then play_frame until play.done is
 * set, then end_play. Each frame refreshes the panel, clock, colours and moved objects, then turns
 * the pointer, the keys or, in the demonstration, the next stream byte into one command number for
 * run_command_handler. State is shared through the global puzzle, reached by state(), and the
 * panel_buttons table, whose state 0, 1 and 2 this file treats as normal, highlighted and
 * disabled. In the demonstration the end of the stream reloads the board, deferred through
 * restart_pending while an animation is reading the stream.
 */
#include "puzzle/play_board.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/devices/vga.h"
#include "platform/kits/crt.h"
#include "platform/machine/memory.h"
#include "puzzle/asset_files.h"
#include "puzzle/board_model.h"
#include "puzzle/boards_file.h"
#include "puzzle/command_handlers.h"
#include "puzzle/fm_music.h"
#include "puzzle/keyboard_isr.h"
#include "puzzle/main_loop.h"
#include "puzzle/menus.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/rasteriser.h"
#include "puzzle/save_files.h"
#include "puzzle/scramble.h"

namespace ztxb {

namespace {

// Corners are inclusive, so a rectangle whose x2 is below x1, as entry 31 has, contains no point.
struct Rect {
  int16_t x1, y1, x2, y2;
};

// The panel's rectangles. Buttons 24 .. 30 take their sizes from the options
// screen: on and off 41 x 21, the camera steps 20 x 23, the volume knob 8 x 25;
// 31 is not used.
constexpr Rect kButtonRects[kPanelButtons] = {
    {274, 157, 288, 168}, {274, 176, 288, 187}, {251, 157, 265, 168}, {251, 176, 265, 187},
    {5, 158, 37, 166},    {5, 168, 37, 176},    {296, 164, 310, 175}, {5, 178, 37, 186},
    {195, 158, 207, 170}, {111, 158, 123, 170}, {148, 158, 170, 172}, {148, 180, 170, 194},
    {128, 160, 146, 192}, {172, 160, 190, 192}, {41, 157, 55, 168},   {75, 157, 89, 168},
    {58, 157, 72, 168},   {58, 176, 72, 187},   {41, 176, 55, 187},   {75, 176, 89, 187},
    {0, 0, 319, 152},     {225, 175, 241, 182}, {229, 153, 237, 161}, {229, 183, 237, 191},
    {201, 98, 241, 118},  {257, 98, 297, 118},  {201, 73, 220, 95},   {227, 73, 246, 95},
    {252, 73, 271, 95},   {278, 73, 297, 95},   {199, 12, 206, 36},   {0, 0, -1, -1},
};

}  // namespace

PanelButton panel_buttons[kPanelButtons];

namespace {
// Its one static instance copies kButtonRects into panel_buttons at start-up; the other fields of
// each button are left untouched.
struct PanelTable {
  PanelTable() {
    for (int b = 0; b < kPanelButtons; ++b) {
      panel_buttons[b].x1 = kButtonRects[b].x1;
      panel_buttons[b].y1 = kButtonRects[b].y1;
      panel_buttons[b].x2 = kButtonRects[b].x2;
      panel_buttons[b].y2 = kButtonRects[b].y2;
    }
  }
} panel_table;
}  // namespace

namespace {

// Only buttons 0 .. 23 are hit-tested, highlighted and given a state here; 20 covers the whole
// view above the panel and 21 is the zoom gauge's marker, whose rectangle draw_zoom_gauge moves.
constexpr int kPanelCommandButtons = 24;
// The gauge's marker row stays within 162 .. 175; aim_of_gauge maps these ends to -65.0 and 0.
constexpr int kGaugeTop = 162, kGaugeBottom = 175;
// The demonstration's overlay has four 20-pixel rows, chosen by pointer y / 20 and acted on as
// puzzles, load, help and quit.
constexpr int kOverlayRows = 4;
constexpr int kOverlayRowHeight = 20;
// A stream byte of 100 ends the demonstration instead of running as command 100; unread stream
// bytes are filled with it.
constexpr int kEndOfDemo = 100;
// Stream byte 50 runs as command 4, the command a right click gives.
constexpr int kStreamPlace = 50;
// Width of a digit glyph, and the most rows of one drawn.
constexpr int kGlyph = 7;

struct KeyCommand {
  uint8_t scan;
  int16_t command;
};

// Scanned in order and the first match wins; several keys share one command, and F1 .. F4 are
// handled before this table.
constexpr KeyCommand kKeyMap[] = {
    {kScanEsc, 100},        {kScan2, 11},          {kScanDown, 11},          {kScan4, 12},
    {kScanLeft, 12},        {kScan6, 13},          {kScanRight, 13},         {kScan7, 9},
    {kScanHome, 9},         {kScan8, 10},          {kScanUp, 10},            {kScan9, 8},
    {kScanPgUp, 8},         {kScanBackspace, 7},   {kScanIns, 7},            {kScanTab, 90},
    {kScanT, 90},           {kScanQ, 14},          {kScanW, 16},             {kScanE, 15},
    {kScanR, 22},           {kScanO, 6},           {kScanSpace, 6},          {kScanLeftBracket, 2},
    {kScanEnd, 2},          {kScanRightBracket, 3}, {kScanPgDn, 3},          {kScanEnter, 4},
    {kScanPad5, 4},         {kScanA, 18},          {kScanS, 17},             {kScanD, 19},
    {kScanF, 23},           {kScanV, 70},          {kScanB, 71},             {kScanPadMinus, 0},
    {kScanPadPlus, 1},
};

PuzzleState& state() { return *puzzle; }
// No bounds check: i must be below the object count.
SceneObject& object(int i) { return puzzle->scene_objects[i]; }

bool inside(const PanelButton& b, int x, int y) { return x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2; }

// The lowest-numbered button containing the point wins; -1 when none does.
int button_at(int x, int y) {
  for (int b = 0; b < kPanelCommandButtons; ++b)
    if (inside(panel_buttons[b], x, y)) return b;
  return -1;
}

// Disables the button when the condition fails; when it holds, only a disabled button is set back
// to 0, so a highlighted one stays highlighted.
void enable_if(int button, bool condition) {
  if (!condition) set_button_state(button, 2);
  else if (panel_buttons[button].state == 2) set_button_state(button, 0);
}

// Writes only the palette copy in memory, three bytes per entry; read_command pairs it with
// set_dac_entry when the colour must show at once.
void set_palette_entry(int index, int red, int green, int blue) {
  U8* pal = state().palette;
  pal[index * 3] = uint8_t(red);
  pal[index * 3 + 1] = uint8_t(green);
  pal[index * 3 + 2] = uint8_t(blue);
}

// aim_height = (gauge_row x 5 - 875) units: -65.0 at the top row, 0 at the bottom.
int32_t aim_of_gauge(int row) { return (row * 5 - 875) * kOne; }


// Each character c is drawn from column (c - '0') x 7 of the digit strip, and one outside the
// strip is skipped but still takes its place. For "05:" at x 24, '0' comes from column 0 at x 24,
// '5' from column 35 at x 31, and ':' from column 70 at x 38 if the strip is at least 77 wide.
// Drawing stops at count characters or at the string's end.
void draw_panel_text(const char* text, int count, int x, int y) {
  const PuzzleState& p = state();
  const uint8_t* strip = p.digit_strip.get();
  if (!strip) return;
  int width = p.digit_strip_width, rows = std::min<int>(p.digit_strip_height, kGlyph);
  for (int i = 0; i < count && text[i]; ++i, x += kGlyph) {
    int column = (text[i] - '0') * kGlyph;
    if (column < 0 || column + kGlyph > width) continue;
    for (int r = 0; r < rows; ++r)
      pc::vga_write(kScreen + uint32_t((y + r) * 320 + x), strip + r * width + column, kGlyph);
  }
}

// A random order of the pieces: each piece once.
void shuffle_selection(PlayState& play) {
  // Draws again until an undrawn index comes up, which relies on random_below(P) giving 0 .. P-1
  // and on P not exceeding kMaxPieces.
  int P = state().piece_count;
  bool drawn[kMaxPieces] = {};
  for (int i = 0; i < P; ++i) {
    int r;
    do r = random_below(P);
    while (drawn[r]);
    drawn[r] = true;
    play.selection_order[i] = int16_t(r);
  }
}

void select_order_entry(PlayState& play) {
  PuzzleState& p = state();
  // Piece numbers are also object numbers, so the selected object follows the selected piece.
  p.selected_piece = play.selection_order[play.order_index];
  play.selected_object = &object(p.selected_piece);
}

void reset_occupancy_and_clock() {
  PuzzleState& p = state();
  // slot_piece and piece_slot map each way between slots and pieces; -1 marks an empty slot or an
  // unplaced piece.
  for (int k = 0; k < kMaxPieces; ++k) p.slot_piece[k] = p.piece_slot[k] = int16_t(-1);
  p.elapsed_hours = p.elapsed_minutes = p.elapsed_seconds = int16_t(0);
}

void first_free_slot() {
  PuzzleState& p = state();
  // Slot numbers start at piece_count, as the test for a free slot in update_button_states shows.
  p.selected_slot = p.piece_count;
  keep_selected_slot_usable();
}

void start_camera(int elevation, int32_t distance) {
  PuzzleState& p = state();
  p.pitch = p.yaw = uint16_t(0);
  p.orbit_elevation = uint16_t(elevation);
  // 2700 tenths of a degree is 270 degrees of azimuth.
  p.orbit_azimuth = uint16_t(2700);
  for (auto& e : p.eye) e = 0;
  p.camera_distance = distance;
  p.background_column = 0;
  p.background_row = 139;
  p.ground_column = 0;
  p.ground_row = -61;
  p.solved_fraction = 0.0f;
}


void project_creatures() {
  PuzzleState& p = state();
  for (int c = 0; c < p.creature_count; ++c) project_creature(c);
}

// After the throw: the stream starts again and every piece is seated where it landed.
void settle_after_scramble(PlayState& play) {
  PuzzleState& p = state();
  // Starts the recorded commands from their beginning once the throw has consumed some of them.
  play.demo.stream_position = 0;
  draw_percent_solved();
  for (int k = 0; k < p.piece_count; ++k) snap_piece(k);
}

// Holds the pointer's y within 0 .. 79, the four overlay rows.
void set_overlay_limits() { set_mouse_limits(0, 0, 626, 79); }

void move_overlay_row(int row) {
  PuzzleState& p = state();
  p.overlay_row = int16_t(row);
  // Puts the pointer at the middle of the row, since pointer_command reads the row back from the
  // pointer's y each frame and would otherwise undo the choice.
  set_mouse_position(0, row * kOverlayRowHeight + 10);
}

// N, L, H and Q jump to rows 0 .. 3, the arrows step with wrap-round, Enter chooses the current
// row and Esc chooses quit. Always returns -1, so no key gives a board command in the
// demonstration.
int overlay_key(uint8_t scan, PlayState& play) {
  PuzzleState& p = state();
  int row = p.overlay_row;
  switch (scan) {
    case kScanN: move_overlay_row(0); break;
    case kScanL: move_overlay_row(1); break;
    case kScanH: move_overlay_row(2); break;
    case kScanQ: move_overlay_row(3); break;
    case kScanUp:
    case kScanLeft: move_overlay_row(row <= 0 ? kOverlayRows - 1 : row - 1); break;
    case kScanRight:
    case kScanDown: move_overlay_row(row >= kOverlayRows - 1 ? 0 : row + 1); break;
    case kScanEnter: play.pending_row = p.overlay_row; break;
    case kScanEsc:
      move_overlay_row(3);
      play.pending_row = p.overlay_row;
      break;
    default: break;
  }
  return -1;
}

bool hidden_combination_held() { return keys.key_down[kScanLeftCtrl] && keys.key_down[kScanLeftAlt]; }

// A stream that ends while the pieces are in the air wraps round instead of
// starting the demonstration again inside its own throw.
bool restarting = false;
// An animation is reading the stream: a restart now would free the objects
// and scripts it still holds.
int animation_reads = 0;

}  // namespace

// Example: an aim of -30.0 gives -30 / 5 + 175 = 169; an aim at or below -80.0 is first set to
// -79.0, which gives 160 and is held at 162.
void clamp_aim_and_gauge() {
  PuzzleState& p = state();
  if (p.aim_height <= -80 * kOne) p.aim_height = -79 * kOne;
  int row = int32_t(p.aim_height) / kOne / 5 + kGaugeBottom;
  p.gauge_row = int16_t(std::max(row, kGaugeTop));
}

// The whole view behind, every object and creature projected and marked to
// be drawn, and the painter's list built anew.
void prepare_scene() {
  PuzzleState& p = state();
  // Steps of zero recompute the camera without moving it.
  orbit_camera(0, 0);
  // The view's right and bottom are exclusive, hence the -1 for the inclusive dirty rectangle.
  int16_t view[4] = {p.view_left, p.view_top, int16_t(p.view_right - 1), int16_t(p.view_bottom - 1)};
  for (int i = 0; i < 4; ++i) p.dirty_rect[i] = view[i];
  // The rectangle must cover the whole view before this call; only afterwards is it shrunk to the
  // screen's centre, from which the following projections grow it.
  restore_background();
  int16_t centre[4] = {160, 100, 160, 100};
  for (int i = 0; i < 4; ++i) p.dirty_rect[i] = centre[i];
  for (int o = 0; o < p.object_count; ++o) {
    project_object(o);
    object(o).dirty = 1;
  }
  for (int c = 0; c < p.creature_count; ++c) {
    project_creature(c);
    p.creatures[c].dirty = 1;
  }
  build_face_list();
}

int play_board(int mode) {
  PlayState play;
  begin_play(mode, play);
  while (!play.done) play_frame(play);
  end_play(play);
  return play.result;
}

void play_frame(PlayState& play) {
  // A restart asked for during an animation is carried out here, before this frame reads or moves
  // anything; it may end the play.
  if (play.restart_pending) {
    play.restart_pending = 0;
    restart_demo(play);
    if (play.done) return;
  }
  update_frame(play);
  int c = read_command(play);
  execute_command(c, play);
}

void begin_play(int mode, PlayState& play) {
  PuzzleState& p = state();
  // Each 128000-byte buffer is cleared so nothing of an earlier board shows through.
  std::memset(p.draw_buffer.get(), 0, 128000);
  std::memset(p.id_buffer.get(), 0, 128000);
  play.mode = int16_t(mode);
  if (mode == kModeDemo) {
    p.demo_active = 1;
    load_demo_record(&play.demo);
    load_demo_overlay();
    // Entries 160 .. 163 colour overlay rows 3 .. 0 (row r uses entry 163 - r); all start grey.
    for (int e = 160; e <= 163; ++e) set_palette_entry(e, 33, 33, 33);
  } else {
    p.demo_active = 0;
  }
  play.done = 0;
  play.selected_object = &object(0);
  // 70 is never a second value, so update_clock takes its first reading as the baseline.
  p.last_second_value = 70;
  set_view_layout();
  play.order_index = 0;
  play.highlighted_button = -1;
  shuffle_selection(play);
  // A restored play finds the saved piece in the new order so stepping goes on from it; if it is
  // absent, order_index stays 0 and select_order_entry replaces the saved piece with the first in
  // the order.
  if (mode == kModeRestored) {
    for (int i = 0; i < p.piece_count; ++i)
      if (play.selection_order[i] == p.selected_piece) {
        play.order_index = int16_t(i);
        break;
      }
  }
  select_order_entry(play);
  // A restored play keeps its saved slots, clock and camera.
  if (mode != kModeRestored) {
    reset_occupancy_and_clock();
    first_free_slot();
    start_camera(150, 700 * kOne);
  }
  clamp_aim_and_gauge();
  prepare_scene();

  // 320 x 200 with 256 colours.
  set_video_mode(0x13);
  upload_dac_palette();
  init_mouse();
  hide_cursor();
  p.repeat_latch = 0;
  start_board_song();
  show_panel_picture();
  if (mode == kModeDemo && p.mask_buffer) blit_transparent(p.mask_buffer.get(), kScreen, 0, 0, 320, 200, 320);
  for (int b = 0; b < kPanelCommandButtons; ++b) {
    // set_button_state skips a state the button already has, so a different one is set first.
    panel_buttons[b].state = 1;  // so that the next line draws it
    set_button_state(b, 0);
  }
  if (mode == kModeDemo) {
    set_overlay_limits();
    set_mouse_position(0, 0);
  } else {
    set_mouse_limits(6, 3, 633, 196);
    set_mouse_position(320, 100);
  }
  orbit_camera(0, 0);
  project_creatures();
  p.full_redraw = 1;
  play.pulse_step = 2;
  play.pulse_count = 0;
  // Unequal to overlay_row, so the first demonstration read colours the rows.
  p.overlay_row_shown = 2;
  p.overlay_row = 3;
  if (mode != kModeRestored && !play.done) scramble_pieces(play);
  if (!play.done) {
    settle_after_scramble(play);
    if (mode != kModeDemo) show_cursor();
  }
}

void end_play(PlayState& play) {
  PuzzleState& p = state();
  if (play.mode == kModeDemo) {
    crt::free(play.demo.command_stream.get());
    crt::free(play.demo.spare_stream.get());
    play.demo.command_stream = nullptr;
    play.demo.spare_stream = nullptr;
    crt::free(p.mask_buffer.get());
    p.mask_buffer = nullptr;
    p.demo_active = 0;
  }
  stop_music();
}

void restart_demo(PlayState& play) {
  PuzzleState& p = state();
  // Inside its own restart or during a throw, the stream only wraps round.
  if (restarting || scramble_running()) {
    play.demo.stream_position = 0;
    return;
  }
  restarting = true;
  std::memset(p.draw_buffer.get(), 0, 128000);
  std::memset(p.id_buffer.get(), 0, 128000);
  free_level();
  load_board(0);
  // The chosen row is yellow (63, 63, 0), the others grey 33.
  for (int row = 0; row < kOverlayRows; ++row) {
    int v = row == p.overlay_row ? 63 : 33;
    set_palette_entry(163 - row, v, v, row == p.overlay_row ? 0 : 33);
  }
  reset_occupancy_and_clock();
  shuffle_selection(play);
  select_order_entry(play);
  first_free_slot();
  start_camera(0, 800 * kOne);
  p.repeat_latch = 0;
  clamp_aim_and_gauge();
  prepare_scene();
  orbit_camera(0, 0);
  project_creatures();
  p.full_redraw = 1;
  play.pulse_step = 2;
  play.pulse_count = 0;
  play.demo.stream_position = 0;
  demo_interlude();
  if (!play.done) scramble_pieces(play);
  if (!play.done) {
    settle_after_scramble(play);
    play.demo.stream_position = 0;
  }
  restarting = false;
}

// Lets an animation keep the demonstration going: it reads one stream command and runs only a
// chosen overlay row, since the command is passed on as -1. animation_reads turns an end of stream
// met here into restart_pending.
bool demo_frame(PlayState& play) {
  if (play.mode != kModeDemo) return false;
  ++animation_reads;
  read_command(play);
  --animation_reads;
  execute_command(-1, play);
  return play_stopped(play);
}

void update_frame(PlayState& play) {
  update_button_states(play);
  update_help_line();
  update_clock(play);
  pulse_highlight_colours(play);
  refresh_moved_objects(play);
}

// The pointer's command wins and the keys are read only when it gave none; in the demonstration
// the stream byte replaces both.
int read_command(PlayState& play) {
  PuzzleState& p = state();
  int c = pointer_command(play);
  if (c == -1) c = key_command(play);
  if (play.mode == kModeDemo) {
    DemoRecord& d = play.demo;
    const int8_t* stream = d.command_stream.get();
    int length = d.stream_length;
    int byte = stream && d.stream_position < length ? stream[d.stream_position] : kEndOfDemo;
    // The position moves on before the end test, so a stream of length 3 runs bytes 0 and 1 and
    // ends on reading byte 2.
    d.stream_position = uint16_t(d.stream_position + 1);
    if (d.stream_position >= length || byte == kEndOfDemo) {
      if (animation_reads > 0 && !restarting && !scramble_running()) play.restart_pending = 1;
      else restart_demo(play);
      return -1;
    }
    c = byte == kStreamPlace ? 4 : byte;
    // Recolours the overlay row under the pointer in both the palette copy and the DAC.
    if (p.overlay_row != p.overlay_row_shown) {
      set_palette_entry(163 - p.overlay_row_shown, 33, 33, 33);
      set_dac_entry(163 - p.overlay_row_shown, 33, 33, 33);
      set_palette_entry(163 - p.overlay_row, 63, 63, 0);
      set_dac_entry(163 - p.overlay_row, 63, 63, 0);
      p.overlay_row_shown = p.overlay_row;
    }
  }
  // A disabled button gives no command.
  if (c >= 0 && c < kPanelCommandButtons && panel_buttons[c].state == 2) c = -1;
  if (c != play.highlighted_button) {
    int old = play.highlighted_button;
    // The previous button goes back to normal unless it is disabled; outside the demonstration the
    // cursor hides while a button is highlighted.
    if (old >= 0 && old < kPanelCommandButtons && panel_buttons[old].state != 2) set_button_state(old, 0);
    if (play.mode != kModeDemo) {
      if (c == -1) show_cursor();
      else hide_cursor();
    }
  }
  // Does nothing for -1 or for commands from keys that are not buttons 0 .. 23.
  set_button_state(c, 1);
  play.highlighted_button = int16_t(c);
  return c;
}

int pointer_command(PlayState& play) {
  PuzzleState& p = state();
  MouseButton right = read_mouse_button(1);
  MouseButton left = read_mouse_button(0);
  play.left_held = int16_t(left.held);
  int x, y;
  get_mouse_position(&x, &y);
  if (play.mode == kModeDemo) {
    p.overlay_row = int16_t(y / kOverlayRowHeight);
    if (left.presses) play.pending_row = int16_t(left.y / kOverlayRowHeight);
  }
  // A new press or a release clears the latch; while the button is held, a command repeats each
  // frame until something sets repeat_latch.
  if (left.presses || !left.held) p.repeat_latch = 0;
  if (left.held) {
    play.pick_x = int16_t(x);
    play.pick_y = int16_t(y);
  } else {
    // On a click that is no longer held, the place of the press is used.
    play.pick_x = int16_t(left.x);
    play.pick_y = int16_t(left.y);
  }
  int c = -1;
  if (left.presses || (left.held && !p.repeat_latch)) c = button_at(play.pick_x, play.pick_y);
  // A right click gives command 4 whatever the left button did.
  if (right.presses) c = 4;
  return c;
}

int key_command(PlayState& play) {
  PuzzleState& p = state();
  // Cleared on each call, so a chosen overlay row lasts only until the next key read.
  play.pending_row = -1;
  // Ctrl+Alt+P and Ctrl+Alt+N step to the previous and the next puzzle.
  if (hidden_combination_held()) {
    read_key();
    bool previous = keys.last_key == kScanP || keys.key_down[kScanP];
    bool next = keys.last_key == kScanN || keys.key_down[kScanN];
    // Previous needs a level above 1, next a level below the last; either way the keys give no
    // command.
    if (previous && p.current_level > 1) {
      play.result = kResultPrevious;
      play.done = 1;
    } else if (next && p.current_level + 1 < p.puzzle_count) {
      play.result = kResultNext;
      play.done = 1;
    }
    return -1;
  }
  read_key();
  uint8_t scan = keys.last_key;
  // A scan code of 0 means no key.
  if (scan == 0) return -1;
  if (play.mode == kModeDemo) return overlay_key(scan, play);
  // F1 .. F4 give commands 75 .. 78.
  if (scan >= kScanF1 && scan <= kScanF4) return 75 + (scan - kScanF1);
  for (const KeyCommand& k : kKeyMap)
    if (k.scan == scan) return k.command;
  return -1;
}

void execute_command(int code, PlayState& play) {
  PuzzleState& p = state();
  if (play.pending_row >= 0 && play.pending_row < kOverlayRows) {
    // The menus get the full screen for the pointer, and the overlay limits come back only if the
    // menu did not end the play.
    set_mouse_limits(6, 3, 633, 196);
    int row = play.pending_row;
    // A menu that returns with the button still down must not open again.
    play.pending_row = -1;
    int ended = 0;
    switch (row) {
      case 0: ended = puzzles_menu(play); break;
      case 1: ended = load_menu(play); break;
      case 2: help_menu(play); break;
      default: ended = quit_menu(play); break;
    }
    if (ended) return;
    set_overlay_limits();
  }
  if (code == -1) return;
  run_command_handler(code, play);
  if (play.second_ticked && !play.done) draw_elapsed_time();
  // A fully solved board ends the play with kResultSolved.
  if (p.solved_fraction >= 1.0f) {
    play.done = 1;
    play.result = kResultSolved;
  }
}

void load_demo_record(DemoRecord* record) {
  crt::FILE* f = crt::fopen("MISC.DAT", "rb");
  if (!f) fatal(true, "MISC.DAT not found.\r\n");
  // The table at the file's start holds the record's offset; the record is read from 4 bytes past
  // it.
  crt::fseek(f, 4 * kMiscDemoRecord, SEEK_SET);
  uint32_t offset = read_u32(f);
  crt::fseek(f, long(offset) + 4, SEEK_SET);
  // A short read leaves the rest of the record zero, and the stream fields read raw from the file
  // are replaced below.
  std::memset(static_cast<void*>(record), 0, sizeof(DemoRecord));
  crt::fread(record, 1, sizeof(DemoRecord), f);
  record->stream_position = 0;
  size_t length = record->stream_length;
  // What the file does not hold reads as the end of the demonstration.
  auto* stream = static_cast<int8_t*>(checked_malloc(std::max<size_t>(length, 1)));
  // At least one byte each, so a zero length still gives buffers; only the command stream is
  // prefilled.
  auto* spare = static_cast<int8_t*>(checked_malloc(std::max<size_t>(length, 1)));
  std::memset(stream, kEndOfDemo, std::max<size_t>(length, 1));
  crt::fread(stream, 1, length, f);
  crt::fread(spare, 1, length, f);
  record->command_stream = stream;
  record->spare_stream = spare;
  crt::fclose(f);
}

void load_demo_overlay() {
  PuzzleState& p = state();
  crt::free(p.mask_buffer.get());
  // 64000 bytes, one per pixel of a 320 x 200 screen; the previous mask is freed first.
  auto* mask = static_cast<uint8_t*>(checked_malloc(64000));
  std::memset(mask, 0, 64000);
  load_screen(0, lin(mask), false);
  p.mask_buffer = mask;
}

// Out-of-range buttons, -1 included, are ignored, and an unchanged state draws nothing. The state
// is recorded even when it has no image.
void set_button_state(int button, int state) {
  if (button < 0 || button >= kPanelCommandButtons) return;
  PanelButton& b = panel_buttons[button];
  if (b.state == state) return;
  b.state = int16_t(state);
  if (const uint8_t* image = b.image[state].get())
    blit_transparent(image, kScreen, b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1, 320);
}

void update_button_states(PlayState& play) {
  PuzzleState& p = state();
  // Elevation runs 0 .. 900 tenths of a degree and the camera distance 144 .. 1500 units; each
  // step button is disabled at its end.
  enable_if(11, p.orbit_elevation > 0);
  enable_if(10, p.orbit_elevation < 900);
  enable_if(8, p.camera_distance > 144 * kOne);
  enable_if(9, p.camera_distance < 1500 * kOne);
  int P = p.piece_count;
  int sp = p.selected_piece;
  // With no valid selected piece, the piece buttons keep their last states.
  if (sp >= 0 && sp < P) {
    const SceneObject& piece = object(sp);
    if (p.rotation_info && piece.vertex_count < kRotationKinds) {
      const RotationInfo& ri = p.rotation_info[piece.vertex_count];
      // Each pair of rotation buttons needs a script with steps: 16 and 17 use script 0, 14 and 15
      // script 1, 18 and 19 script 2.
      enable_if(16, ri.scripts[0].step_count != 0);
      enable_if(17, ri.scripts[0].step_count != 0);
      enable_if(14, ri.scripts[1].step_count != 0);
      enable_if(15, ri.scripts[1].step_count != 0);
      enable_if(18, ri.scripts[2].step_count != 0);
      enable_if(19, ri.scripts[2].step_count != 0);
    }
    int ss = p.selected_slot;
    // Slots P .. 2P-1 map to slot_piece[0 .. P-1]; placing needs the selected slot to be empty.
    bool slot_free = ss >= P && ss < 2 * P && p.slot_piece[ss - P] == -1;
    enable_if(0, slot_free);
    enable_if(1, slot_free);
    enable_if(4, slot_free);
    int kind = piece.face_count;
    // Button 5 needs another object of the same kind, taken from face_count, to switch to.
    enable_if(5, kind >= 0 && kind < 7 && p.kind_object_count[kind] > 1);
    enable_if(7, p.piece_slot[sp] >= 0);
  }
  enable_if(22, p.gauge_row > kGaugeTop);
  enable_if(23, p.gauge_row < kGaugeBottom);
}

void draw_percent_solved() {
  // Truncated: 0.999 shows as 99; a value under 10 gets a leading 0, and 100 uses all three
  // glyphs.
  int n = int(double(state().solved_fraction) * 100.0);
  char text[16];
  std::snprintf(text, sizeof text, n >= 10 ? "%d" : "0%d", n);
  draw_panel_text(text, 3, 224, 193);
}

void draw_elapsed_time() {
  const PuzzleState& p = state();
  char text[16];
  // Hours and minutes each take three glyphs with their colon, so they start at x 24 and 45,
  // seconds at 66.
  int x = 24;
  for (int v : {int(p.elapsed_hours), int(p.elapsed_minutes)}) {
    std::snprintf(text, sizeof text, v >= 10 ? "%d:" : "0%d:", v);
    draw_panel_text(text, 3, x, 193);
    x += 3 * kGlyph;
  }
  std::snprintf(text, sizeof text, p.elapsed_seconds >= 10 ? "%d" : "0%d", int(p.elapsed_seconds));
  draw_panel_text(text, 2, x, 193);
  draw_percent_solved();
}

void update_clock(PlayState& play) {
  PuzzleState& p = state();
  play.second_ticked = 0;
  // The BIOS tick count runs at about 18.2 a second, so 1092 ticks are about a minute and s is 0
  // .. 59; a tick of 546 gives s = 30.
  uint32_t t = pc::peek32(pc::kBdaTickCount) % 65543u % 1092u;
  int s = int(double(t) / 18.2);
  if (p.last_second_value == 70) p.last_second_value = int16_t(s);
  // Any change of s counts one second, so a frame longer than a second still adds only one.
  if (s == p.last_second_value) return;
  p.last_second_value = int16_t(s);
  p.elapsed_seconds = int16_t(p.elapsed_seconds + 1);
  if (p.elapsed_seconds >= 60) {
    p.elapsed_seconds = 0;
    p.elapsed_minutes = int16_t(p.elapsed_minutes + 1);
    if (p.elapsed_minutes >= 60) {
      p.elapsed_minutes = 0;
      p.elapsed_hours = int16_t(p.elapsed_hours + 1);
    }
  }
  play.second_ticked = 1;
}

void draw_zoom_gauge() {
  PuzzleState& p = state();
  constexpr int kFirstRow = 161;
  // A gauge_row of 0 draws no marker and only lets earlier marker rows be cleared.
  if (p.gauge_row != 0) {
    panel_buttons[21].y1 = p.gauge_row;
    panel_buttons[21].y2 = int16_t(p.gauge_row + 7);
    for (int r = 0; r < 8; ++r) {
      int row = p.gauge_row + r;
      pc::vga_write(kScreen + uint32_t(row * 320 + 225), p.gauge_marker[r], 17);
      if (row - kFirstRow >= 0 && row - kFirstRow < 23) p.gauge_row_count[row - kFirstRow] = 2;
    }
  }
  // A row counts 2 while the marker covers it and falls by one each call; at 1 the marker left it
  // on the last call and its background is restored. Moving from 170 to 171 restores row 170
  // alone.
  for (int row = kGaugeTop; row <= 182; ++row) {
    U8& count = p.gauge_row_count[row - kFirstRow];
    if (count == 1) pc::vga_write(kScreen + uint32_t(row * 320 + 225), p.gauge_background[row - kFirstRow], 17);
    if (count != 0) count = uint8_t(count - 1);
  }
}

void drag_zoom_gauge(PlayState& play) {
  PuzzleState& p = state();
  // Keeps the grab point's distance from the marker's top so the marker does not jump under the
  // pointer.
  int offset = play.pick_y - p.gauge_row;
  // Polls until the left button is let go, redrawing the scene at each new row.
  for (;;) {
    MouseButton left = read_mouse_button(0);
    if (!left.held) break;
    int x, y;
    get_mouse_position(&x, &y);
    int row = y - offset;
    if (row < kGaugeTop || row > kGaugeBottom) {
      row = std::clamp(row, kGaugeTop, kGaugeBottom);
      // The pointer is put back where the held row puts it.
      set_mouse_position(x * 2, row + offset);
    }
    if (row == p.gauge_row) continue;
    p.gauge_row = int16_t(row);
    p.aim_height = aim_of_gauge(row);
    draw_zoom_gauge();
    enable_if(22, p.gauge_row > kGaugeTop);
    enable_if(23, p.gauge_row < kGaugeBottom);
    // The camera distance is raised to at least the aim's size.
    p.camera_distance = std::max<int32_t>(p.camera_distance, std::abs(int32_t(p.aim_height)));
    orbit_camera(0, 0);
    refresh_moved_objects(play);
  }
}

void toggle_help_line() {
  PuzzleState& p = state();
  p.help_line = uint8_t(1 - p.help_line);
  // -2 never matches a button or -1, so the next update_help_line draws again.
  p.help_shown_button = -2;
  set_view_layout();
  orbit_camera(0, 0);
}

void update_help_line() {
  PuzzleState& p = state();
  if (!p.help_line) return;
  int x, y;
  get_mouse_position(&x, &y);
  int b = button_at(x, y);
  if (b >= 0 && panel_buttons[b].state == 2) b = -1;
  if (b == -1) {
    // 2240 bytes are the top seven rows of the screen.
    pc::vga_fill(kScreen, 0, 2240);
  } else if (b != p.help_shown_button) {
    const PanelButton& pb = panel_buttons[b];
    // Only a picture the full 320 pixels wide is drawn.
    if (pb.help_picture && pb.help_width == 320) copy_bitmap(pb.help_picture.get(), kScreen, 0, 0, 320, 7, 320);
  }
  p.help_shown_button = int16_t(b);
}

void pulse_highlight_colours(PlayState& play) {
  PuzzleState& p = state();
  if (play.mode == kModeDemo) {
    // The recorded commands go at one a retrace, as a play's frames do.
    wait_retrace_start();
    return;
  }
  if (play.left_held) return;
  // Entries 252 .. 255 change by pulse_step each frame and turn back after 16 frames: with a step
  // of 2, up 32 and down again. Pulsing stops while the left button is held.
  for (int i = 252 * 3; i < 256 * 3; ++i) p.palette[i] = uint8_t(p.palette[i] + play.pulse_step);
  glow_palette();
  if (++play.pulse_count >= 16) {
    play.pulse_step = int8_t(-play.pulse_step);
    play.pulse_count = 0;
  }
}

void refresh_moved_objects(PlayState& play) {
  PuzzleState& p = state();
  bool moved = false;
  for (int o = 0; o < p.object_count; ++o)
    if (object(o).dirty) {
      project_object(o);
      moved = true;
    }
  if (p.creatures_shown)
    for (int c = 0; c < p.creature_count; ++c)
      if (p.creatures[c].dirty) {
        project_creature(c);
        moved = true;
      }
  if (moved || p.view_changed) {
    if (p.view_changed) {
      grow_dirty_rect(0, 0);
      // A view change redraws from (0, 0) to the view's right edge and down to 250 -
      // background_row, 111 when background_row is 139.
      grow_dirty_rect(p.view_right - 1, 250 - p.background_row);
    }
    redraw_scene();
  }
  if (play.second_ticked && !play.done) draw_elapsed_time();
  // Cleared after each refresh, whether or not anything was redrawn.
  p.full_redraw = 0;
}

}  // namespace ztxb
