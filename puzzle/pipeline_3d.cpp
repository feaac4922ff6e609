#include "puzzle/pipeline_3d.h"

namespace ztxb {

int32_t fixmul(int32_t a, int32_t b) { return 0; }
int32_t fixdiv(int32_t a, int32_t b) { return 0; }
void sincos(int angle, int32_t* cos_value, int32_t* sin_value) {}
void build_face_list() {}
void redraw_scene() {}
void transform_object(int object) {}
void project_object(int object) {}
void project_creature(int creature) {}
void rotate_view(int pitch_step, int yaw_step) {}
void orbit_camera(int elevation_step, int azimuth_step) {}
void fly_camera_to(PlayState& play, int object) {}
void translate_piece_x(int object, int32_t distance) {}
void translate_piece_y(int object, int32_t distance) {}
void translate_piece_z(int object, int32_t distance) {}
void rotate_object_x(int object, int angle) {}
void rotate_object_y(int object, int angle) {}
void rotate_object_z(int object, int angle) {}
void lift_object(int object, int32_t dy) {}
void copy_object_shape(int object, int model) {}
void flip_dirty_rect() {}
void restore_background() {}
void face_shade(int object, int face) {}
void reset_dirty_rects() {}

}  // namespace ztxb
