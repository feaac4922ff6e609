// One play of the loaded board: its set-up, the frame update, the panel, the
// commands read from the pointer, the keys or the demonstration's stream.
#pragma once
#include <cstdint>

#include "puzzle/puzzle_state.h"

namespace ztxb {

// MISC.DAT entry 2 (after its size word): 2212 bytes, then the two streams.
struct DemoRecord {
  I16 throw_speed[100][3];
  I16 throw_direction[100][3];
  I16 turn_script0[100];
  I16 turn_script1[100];
  I16 turn_script2[100];
  I32 flight_time[100];
  U16 stream_length;
  U16 stream_position;
  Ptr32<int8_t> command_stream;
  Ptr32<int8_t> spare_stream;
};
static_assert(sizeof(DemoRecord) == 2212);

// Results of a play.
enum PlayResult { kResultQuit = 1, kResultLoad = 2, kResultSolved = 3, kResultStart = 4, kResultPrevious = 5, kResultNext = 6 };
// Play modes.
enum PlayMode { kModeNew = 0, kModeRestored = 1, kModeDemo = 2 };

struct PlayState {
  SceneObject* selected_object = nullptr;
  uint8_t done = 0;
  uint8_t second_ticked = 0;
  int16_t result = 0;
  int16_t mode = 0;
  int16_t selection_order[kMaxPieces] = {};
  int16_t order_index = 0;
  int16_t left_presses = 0, right_presses = 0;
  int16_t left_held = 0;
  int16_t pick_x = 0, pick_y = 0;
  int8_t pulse_step = 0;
  uint8_t pulse_count = 0;
  DemoRecord demo = {};
  int16_t pending_row = -1;
  int16_t highlighted_button = -1;
  // The demonstration's stream ended inside an animation: the restart waits
  // for the top of the next frame, when no move holds the level's objects.
  uint8_t restart_pending = 0;
};

// The panel's buttons (0 .. 23) and the options screen's images (24 .. 30),
// with their fixed rectangles.
extern PanelButton panel_buttons[kPanelButtons];

int play_board(int mode);
void begin_play(int mode, PlayState& play);
// One frame of a play: a demonstration restart that an animation left
// waiting, then the update and one command read and carried out.
void play_frame(PlayState& play);
void end_play(PlayState& play);
void restart_demo(PlayState& play);
// In the demonstration, one recorded command each animation frame; true
// when the animation must stop: the play ended or the demonstration starts
// again.
bool demo_frame(PlayState& play);
// The play ended, or a demonstration restart waits for the animation to stop.
inline bool play_stopped(const PlayState& play) { return play.done || play.restart_pending; }
void update_frame(PlayState& play);
int read_command(PlayState& play);
int pointer_command(PlayState& play);
int key_command(PlayState& play);
void execute_command(int code, PlayState& play);
void load_demo_record(DemoRecord* record);
void load_demo_overlay();
void set_button_state(int button, int state);
void update_button_states(PlayState& play);
void draw_percent_solved();
void draw_elapsed_time();
void update_clock(PlayState& play);
void draw_zoom_gauge();
void drag_zoom_gauge(PlayState& play);
void toggle_help_line();
void update_help_line();
void pulse_highlight_colours(PlayState& play);
void refresh_moved_objects(PlayState& play);
// The aim height held above -80.0 and the gauge marker's row from it.
void clamp_aim_and_gauge();
// The whole view behind, every object and creature projected and marked to
// be drawn, and the painter's list built anew.
void prepare_scene();

}  // namespace ztxb
