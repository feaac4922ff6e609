#include "puzzle/play_board.h"

namespace ztxb {

namespace {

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

// Until plays are built every play ends as if the player had quit.
int play_board(int mode) { return kResultQuit; }

void begin_play(int mode, PlayState& play) {}
void end_play(PlayState& play) {}
void restart_demo(PlayState& play) {}
void update_frame(PlayState& play) {}
int read_command(PlayState& play) { return -1; }
int pointer_command(PlayState& play) { return -1; }
int key_command(PlayState& play) { return -1; }
void execute_command(int code, PlayState& play) {}
void load_demo_record(DemoRecord* record) {}
void load_demo_overlay() {}
void set_button_state(int button, int state) {}
void update_button_states(PlayState& play) {}
void draw_percent_solved() {}
void draw_elapsed_time() {}
void update_clock(PlayState& play) {}
void draw_zoom_gauge() {}
void drag_zoom_gauge(PlayState& play) {}
void toggle_help_line() {}
void update_help_line() {}
void pulse_highlight_colours(PlayState& play) {}
void refresh_moved_objects(PlayState& play) {}

}  // namespace ztxb
