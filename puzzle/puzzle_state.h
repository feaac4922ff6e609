// The records of ztxb and the one static block, PuzzleState, that holds the
// whole game. Records that files or saves lay out byte by byte are packed and
// keep their stored sizes; pointers in them are 32-bit linear addresses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/machine/memory.h"
#include "platform/machine/types.h"

namespace ztxb {

using pc::I16;
using pc::I32;
using pc::Ptr32;
using pc::U16;
using pc::U32;
using pc::U8;

// --- capacities -----------------------------------------------------------------
constexpr int kMaxShapes = 10;
constexpr int kMaxShapeVertices = 10;
constexpr int kMaxShapeFaces = 6;
constexpr int kMaxCorners = 10;
constexpr int kMaxAdjacency = 300;
constexpr int kMaxObjects = 100;  // pieces, slots and fixed faces together
constexpr int kMaxPieces = 100;
constexpr int kCreatureFrames = 9;
constexpr int kPanelButtons = 32;

// 16.16 fixed point.
constexpr int32_t kOne = 65536;

// --- CONFIG.DAT ---------------------------------------------------------------------
struct PuzzleConfig {
  U8 music_on;
  U8 effects_on;
  U16 fm_port;
  U16 blaster_port;
  I32 music_volume;    // 16.16, 0 .. 1.0
  I32 effects_volume;  // 16.16, 0 .. 1.0
  U16 camera_step;     // tenths of a degree: 25, 50, 100 or 200
  U8 creatures_shown;
  U8 span_filler;
  U8 ground_view;
  U8 help_line;
};
static_assert(sizeof(PuzzleConfig) == 20);

// --- the board (filled from BRDS.DAT) -----------------------------------------------------
struct SlotAdjacency {
  I16 object_a, object_b, face_a, face_b, edge_a, edge_b;
};
static_assert(sizeof(SlotAdjacency) == 12);

struct ShapeFace {
  I16 corner_count;
  I16 vertex[kMaxCorners];
};

struct BoardShape {
  I16 vertex_count;
  I32 x[kMaxShapeVertices], y[kMaxShapeVertices], z[kMaxShapeVertices];  // 16.16 local
  ShapeFace faces[kMaxShapeFaces];
  I16 face_count;  // 4 tetrahedron, 5 square pyramid, 1 flat fixed face
};
static_assert(sizeof(BoardShape) == 256);

struct BoardObject {
  I16 shape;
  I32 position[3];
  I32 x[kMaxShapeVertices], y[kMaxShapeVertices], z[kMaxShapeVertices];  // solved board coordinates
  U16 rotation[3];  // initial rotation about x, y, z
};
static_assert(sizeof(BoardObject) == 140);

struct BoardBlock {
  I16 adjacency_count;
  SlotAdjacency adjacency[kMaxAdjacency];
  I16 shape_count;
  BoardShape shapes[kMaxShapes];
  BoardObject objects[kMaxObjects];  // by object index; the slots' entries stay empty
};
static_assert(sizeof(BoardBlock) == 20164);

// --- scene records ------------------------------------------------------------------------
struct SceneVertex {
  I32 local[3];
  I32 camera[3];
  I32 world[3];
  I16 screen_x, screen_y;
};
static_assert(sizeof(SceneVertex) == 40);

struct FaceTexture {
  I16 width;
  Ptr32<U8> pixels;
  I16 height;  // rows of pixels: the filler never reads past them
};

struct TexturePoint {
  I16 u, v;
};

constexpr int kFaceTextured = 4;
constexpr int kFaceOutline = 5;

struct SceneFace {
  I16 corner_count;
  I16 corners[kMaxCorners];
  I16 edge_codes[kMaxCorners];  // edge i runs from corner i to corner i + 1
  I16 kind;
  U8 shade;
  Ptr32<FaceTexture> texture;
  Ptr32<TexturePoint> texture_points;
};
static_assert(sizeof(SceneFace) == 53);

struct SceneObject {
  I16 vertex_count;
  Ptr32<SceneVertex> vertices;
  I16 face_count;
  Ptr32<SceneFace> faces;
  U16 rot_x, rot_y, rot_z;
  I32 position[3];
  U8 dirty;
  U8 visible;
};
static_assert(sizeof(SceneObject) == 32);
// Saved games store three 4-byte turn records that overlap these fields.
static_assert(offsetof(SceneObject, rot_x) == 12 && offsetof(SceneObject, position) == 18);

// --- rotation information of a piece kind (362 bytes as stored) ----------------------------
struct RotationStep {
  U8 axis;        // 0 x, 1 y, 2 z
  U8 frame_flag;  // 1 framing rotation, 0 the turning rotation
  I32 angle;      // tenths of a degree; -1: 3600 minus the current rotation
};

struct RotationScript {
  U8 step_count;  // 0: no script
  U8 restore_flags[3];
  I32 lift;  // stored as f32, kept in 16.16
  U8 alternate_axis;
  U16 alternate_modulus;
  I32 alternate_angle;
  RotationStep steps[10];
};
static_assert(sizeof(RotationScript) == 75);

struct OrientationLevel {
  U16 level_axis;
  U16 level_steps;
  I16 level_next[20];
};

struct RotationInfo {
  I16 reference_object;
  U8 slot_axis_flags[3];
  OrientationLevel levels[3];
  RotationScript scripts[3];
};
static_assert(sizeof(RotationInfo) == 362);

constexpr int kRotationKinds = 6;

// One face of the painter's list (a creature counts as one face).
struct FaceEntry {
  I16 object;  // 1000 + creature index for a creature
  I16 face;
  I32 depth;   // mean camera z of the corners
  I16 hidden;  // 1: facing away
};
static_assert(sizeof(FaceEntry) == 10);
constexpr int kCreatureEntry = 1000;  // indexed by a piece's vertex count; 4 and 5 are filled

// --- creatures ----------------------------------------------------------------------------
struct Creature {
  U32 motion[3];
  I32 camera[3];
  I32 world[3];
  I16 screen_x, screen_y;
  I16 width, height;
  I16 behaviour;        // 1 at load
  I16 behaviour_timer;  // 6 at load
  I16 frame_width[kCreatureFrames], frame_height[kCreatureFrames];
  I32 half_width[kCreatureFrames], half_height[kCreatureFrames];
  Ptr32<U8> frame_bitmap[kCreatureFrames];
  U8 dirty;
  U8 visible;
  char name[15];
};

// --- panel buttons ------------------------------------------------------------------------
struct PanelButton {
  I16 x1, y1, x2, y2;  // inclusive
  I16 state;           // 0 up, 1 down, 2 disabled
  Ptr32<U8> image[3];
  I16 help_width;
  Ptr32<U8> help_picture;
};

// --- FM bank voice (MISC.DAT entry 3) -----------------------------------------------------
// Register values for the modulator [0] and the carrier [1], then the
// channel's feedback and connection register.
struct FmVoice {
  U8 reg20[2];
  U8 reg40[2];
  U8 reg60[2];
  U8 reg80[2];
  U8 regE0[2];
  U8 regC0;
  U8 unused[5];
};
static_assert(sizeof(FmVoice) == 16);

// --- one sound effect of SOUNDS.DAT -------------------------------------------------------
struct EffectSample {
  U16 length;         // the file's length, cut to 16 bits
  I16 rate;           // Hz
  U16 selector;       // of the DOS-memory block that holds the copy
  Ptr32<U8> source;   // the data as read, kept for the next volume change
  U32 copy_address;   // linear address of the playable copy, volume applied
};

// --- the game ----------------------------------------------------------------------------
struct PuzzleState {
  // Board (board model).
  I16 slot_piece[kMaxPieces];
  I16 piece_slot[kMaxPieces];
  I16 piece_count;
  I16 fixed_count;
  I16 object_count;
  I16 selected_piece;
  I16 selected_slot;
  float solved_fraction;
  I16 edge_pair_count;
  Ptr32<BoardBlock> board_block;
  Ptr32<SceneObject> scene_objects;
  I16 puzzle_count;
  I16 current_level;

  // Values of the boards file.
  U8 floor_colour;
  I32 light_position[3];
  I32 aim_height;
  I16 centre_row;
  I16 horizon_offset;
  I16 creature_count;
  Ptr32<Creature> creatures;
  Ptr32<U8> background_panorama;  // 960 x 250
  Ptr32<U8> ground_panorama;      // 1600 x 50
  U8 palette[768];                // 6-bit DAC values
  Ptr32<U8> board_picture;        // 320 x 200
  Ptr32<U8> song;
  U32 song_size;
  I16 kind_object_count[7];  // by a shape's face count
  Ptr32<RotationInfo> rotation_info;  // kRotationKinds entries

  // Camera and view (3D pipeline).
  I32 eye[3];
  I32 camera_distance;
  U16 pitch, yaw;
  U16 orbit_elevation, orbit_azimuth;
  I16 dirty_rect[4];  // min x, min y, max x, max y; empty = 320, 400, 0, 0
  I32 vertical_scale;
  I16 centre_column;
  I16 background_column, background_row, ground_column, ground_row;
  U8 full_redraw;
  U8 view_changed;
  I16 rect_a[4], rect_b[4];
  I16 view_left, view_top, view_right, view_bottom;  // right and bottom exclusive
  U8 highlight;  // 4 while an exchange waits for its partner
  Ptr32<FaceEntry> face_list;
  Ptr32<I16> face_order;
  I16 face_count;
  I16 visible_count;
  Ptr32<U8> mask_buffer;  // the demonstration overlay, 320 wide

  // Buffers of the run (start-up).
  Ptr32<U8> draw_buffer;  // 320 x 400
  Ptr32<U8> id_buffer;    // 320 x 400: object index + 1, 0 none
  Ptr32<U8> save_buffer;  // 320 x 400
  Ptr32<U8> level_panel;     // MISC.DAT 16, 184 x 54
  Ptr32<U8> solved_picture;  // MISC.DAT 10, 184 x 132
  Ptr32<U8> load_panel;      // MISC.DAT 6, 184 x 54
  Ptr32<U8> save_panel;      // MISC.DAT 7, 184 x 54
  Ptr32<U8> digit_strip;     // MISC.DAT 15
  I16 digit_strip_width, digit_strip_height;

  // Configuration and its working copies.
  PuzzleConfig config;
  I32 music_volume;
  I32 effects_volume;
  U16 camera_step;
  I32 distance_step;
  U8 creatures_shown;
  U8 span_filler;
  U8 ground_view;
  U8 help_line;
  I16 debug_switch;
  I16 no_music_switch;
  char save_file_name[16];

  // Glyphs of BUTTONS.DAT.
  Ptr32<U8> letter_glyph[26];
  I16 letter_width[26], letter_height[26];
  Ptr32<U8> digit_glyph[10];
  I16 digit_width[10], digit_height[10];

  // Play: panel, clock and demonstration.
  I16 elapsed_hours, elapsed_minutes, elapsed_seconds;
  I16 last_second_value;
  I16 gauge_row;
  U8 gauge_background[23][17];  // screen rows 161 .. 183 at column 225
  U8 gauge_saved[23];
  U8 gauge_marker[8][17];  // panel button 21's up image
  U8 gauge_row_count[23];
  I16 help_shown_button;
  I16 overlay_row, overlay_row_shown;
  U8 repeat_latch;
  U8 demo_active;
  U8 interlude_toggle;
};

// The one state block: zero when the program starts.
extern pc::Static<PuzzleState> puzzle;

// Video memory the program writes to.
constexpr uint32_t kScreen = 0xA0000;
constexpr uint32_t kTextScreen = 0xB8000;

// Linear address of a block in the PC's memory (for the copy routines).
inline uint32_t lin(const void* p) { return pc::linear_of(p); }

}  // namespace ztxb
