// The map the HUD shows in two places: the radar disc over the flight view
// and the square map of the map and spell pages. The landscape is drawn
// turned so that the camera's heading points up, centred on the camera, and
// the things of the world are marked on it.
#pragma once
#include <cstdint>

namespace flight {

// One row of a map window, in window pixels: [left, right).
struct MapSpan {
  int16_t right;
  int16_t left;
};
constexpr int kMapSpanRows = 480;
extern MapSpan span_table[kMapSpanRows];

// x, y, width and height in 640 units (halved in 320 x 200, where the scale
// is doubled instead); scale in 1/256 cell per pixel at 640 units. square 1
// fills the rectangle opaque, 0 blends a disc over the picture. The ninth
// argument is not used.
void draw_terrain_map(int16_t x, int16_t y, uint16_t camera_x, uint16_t camera_y, int16_t width, int16_t height,
                      int32_t heading, int32_t scale, int32_t spare, int32_t square);
// The things of the world on the window the terrain map just filled.
void draw_map_things(int16_t x, int16_t y, uint16_t camera_x, uint16_t camera_y, int16_t width, int16_t height,
                     int32_t heading, int32_t scale, int32_t spare, int32_t spare2);

// The recharge count of the local wizard's revealing spell (0 without one):
// while it runs, rivals' balloons and names are shown.
int32_t map_reveal_count();

}  // namespace flight
