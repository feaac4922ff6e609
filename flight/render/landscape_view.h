// The 3D view of the world from one camera: the landscape as a grid of
// textured triangles, the sky or a plain background behind it, water
// reflections, distance fog and the ripple of water, the roll of the view,
// and the things of each cell drawn after the quad in front of them. The view
// entry also chooses the speed blur, the smoothing filter and the three
// stereo views.
#pragma once
#include <cstdint>

namespace flight {

// One corner of the view grid: 21 rows of 40, far rows last.
struct GridVertex {
  int32_t x;                // lateral camera-space coordinate, 1/256 cell
  int32_t height;           // ground height minus the camera z
  int32_t mirrored_height;  // the height mirrored below the water plane, minus the camera z
  int32_t depth;            // distance along the view direction, 1/256 cell
  int32_t screen_x, screen_y;
  int32_t mirrored_x, mirrored_y;
  int32_t shade;            // 16.16 shade level
  uint16_t first_thing;     // first thing of the cell drawn after this vertex's quad
  uint8_t flags;            // kGrid* below
  uint8_t mirrored_flags;   // kMirrored* below
  uint8_t tile;             // tile of the quad whose far-left corner this is
  uint8_t corner_uv_row;    // row of corner_uv_table
  uint8_t no_shadow_tile;   // 1: no shadows are drawn on the tile
};

constexpr int kGridRows = 21;
constexpr int kGridColumns = 40;
extern GridVertex view_grid[kGridRows * kGridColumns];

// GridVertex.flags.
constexpr uint8_t kGridParity = 0x01;     // (cell x + cell y) AND 1: the split of the quad
constexpr uint8_t kGridCulled = 0x02;
constexpr uint8_t kGridRightHalf = 0x04;
constexpr uint8_t kGridLeftOut = 0x08;    // screen x < 0
constexpr uint8_t kGridRightOut = 0x10;   // screen x >= width
constexpr uint8_t kGridTopOut = 0x20;     // screen y < 0
constexpr uint8_t kGridBottomOut = 0x40;  // screen y >= height
constexpr uint8_t kGridWater = 0x80;      // a water tile, in the reflection variant
constexpr uint8_t kGridOutside = kGridLeftOut | kGridRightOut | kGridTopOut | kGridBottomOut;
// GridVertex.mirrored_flags.
constexpr uint8_t kMirroredLeftOut = 0x01;
constexpr uint8_t kMirroredRightOut = 0x02;
constexpr uint8_t kMirroredTopOut = 0x04;
constexpr uint8_t kMirroredBottomOut = 0x08;
constexpr uint8_t kMirroredFlatTile = 0x10;
constexpr uint8_t kMirroredOutside = kMirroredLeftOut | kMirroredRightOut | kMirroredTopOut | kMirroredBottomOut;

// Tile properties by tile number.
bool water_tile(uint8_t tile);
bool flat_shaded_tile(uint8_t tile);
bool no_shadow_tile(uint8_t tile);

// The view parameters of the view being drawn, for the thing drawers.
extern uint16_t view_x, view_y;
extern int32_t view_heading;  // 0..2047
extern int32_t view_z;
extern int32_t view_cos, view_sin;  // 16.16, of the heading
extern int32_t view_focal;          // focal length in pixels
extern int32_t view_horizon;        // horizon offset in pixels
extern int32_t view_roll_sin, view_roll_cos;  // 16.16
extern int32_t view_centre_x, view_centre_y;  // projection centre in the raster target
extern uint8_t view_shadows;
extern int32_t view_quadrant;  // 0..3: toward -y, +x, +y, -x
extern int32_t view_residual;  // -256..255: the heading beyond the quadrant's middle
// Moves the projection centre sideways for a stereo eye; 0 otherwise.
extern int32_t eye_shift;
// The smoothed terrain-slope offset of draw_view, kept from frame to frame.
extern int32_t view_slope_x, view_slope_y;

// Raster target = the view window of size n (1..40), centred in
// screen_buffer, or at the top right corner.
void set_view_window(int n);
void set_view_window_corner(int n);

// Draws the view into the raster target. The screen buffer argument is not
// used (the raster target says where).
void draw_view(uint8_t* screen, uint16_t x, uint16_t y, int32_t heading, int32_t z, int32_t horizon, int32_t roll,
               int32_t zoom);
// One view: the background, the grid and its passes.
void render_landscape(uint16_t x, uint16_t y, int32_t heading, int32_t z, int32_t horizon, int32_t roll, int32_t zoom);
// Fills the raster target with the sky picture turned by the roll.
void draw_sky(int32_t roll);
// The 2 x 2 smoothing filter over the window (after the view is drawn).
void smooth_window();
// Whether the view's hot loops use 64-byte vectors (byte permutes, compress
// and expand, gathers) where the processor has them: the sky, the smoothing
// filter and the landscape's span fillers. Tests turn it off to check the
// plain loops.
extern bool wide_vectors;

}  // namespace flight
