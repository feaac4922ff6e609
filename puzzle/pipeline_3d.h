// Fixed-point arithmetic, the camera and the painter's pipeline of the board.
#pragma once
#include <cstdint>

#include "platform/machine/types.h"

namespace ztxb {

struct PlayState;

// 16.16 product rounded to nearest; quotient truncated toward zero. A
// quotient beyond 32 bits (a divisor of 0 too) is held at the nearest end of
// the range.
int32_t fixmul(int32_t a, int32_t b);
int32_t fixdiv(int32_t a, int32_t b);
// Angles in tenths of a degree, any value; results in 16.16.
void sincos(int angle, int32_t* cos_value, int32_t* sin_value);

// The list of every face and creature, sorted far to near; allocated anew
// (the old one freed) after each board load or play start.
void build_face_list();
void redraw_scene();
void transform_object(int object);
// A point of the board as the camera sees it now.
void world_to_camera(const pc::I32* world, pc::I32* camera);
void project_object(int object);
void project_creature(int creature);
// Steps are angles in tenths of a degree; a negative step may be given as
// 3600 minus it.
void rotate_view(int pitch_step, int yaw_step);
void orbit_camera(int elevation_step, int azimuth_step);
void fly_camera_to(PlayState& play, int object);
void translate_piece_x(int object, int32_t distance);
void translate_piece_y(int object, int32_t distance);
void translate_piece_z(int object, int32_t distance);
void rotate_object_x(int object, int angle);
void rotate_object_y(int object, int angle);
void rotate_object_z(int object, int angle);
void lift_object(int object, int32_t dy);
void copy_object_shape(int object, int model);
// Grows the rectangle the next frame redraws to take in (x, y).
void grow_dirty_rect(int x, int y);
void flip_dirty_rect();
void restore_background();
void face_shade(int object, int face);
void reset_dirty_rects();
// The changed rectangle (inclusive) to the screen under the demonstration's
// overlay.
void copy_rect_to_screen(int x0, int y0, int x1, int y1);

}  // namespace ztxb
