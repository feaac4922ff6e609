#include "puzzle/boards_file.h"

#include <cstring>

#include "puzzle/asset_files.h"
#include "puzzle/board_model.h"
#include "puzzle/face_textures.h"
#include "puzzle/fm_music.h"
#include "puzzle/main_loop.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/puzzle_state.h"

namespace ztxb {

namespace {

// The game plays up to 37 levels (the level introduction has a point for
// each), so a boards file may hold at most 38 puzzles.
constexpr int kMaxPuzzles = 38;
constexpr int kMaxCreatures = 100;
// Coordinates stay well inside what 16.16 arithmetic can hold.
constexpr double kMaxUnits = 10000.0;

BoardBlock& board() { return *puzzle->board_block; }

// A damaged boards file ends the program as the palette and rotation markers
// do, naming the part of the record that is wrong.
[[noreturn]] void board_error(const char* where) { fatal(false, "Error in board file at %s.\n", where); }

int32_t read_units(crt::FILE* f, const char* where) {
  float v = read_f32(f);
  if (!(v >= -kMaxUnits && v <= kMaxUnits)) board_error(where);
  return fixed_from_float(v);
}

void skip_text(crt::FILE* f) {
  uint16_t length = read_u16(f);
  crt::fseek(f, length, SEEK_CUR);
}

bool is_piece(int o) { return o >= 0 && o < puzzle->piece_count; }
bool is_fixed(int o) { return o >= 2 * puzzle->piece_count && o < 2 * puzzle->piece_count + puzzle->fixed_count; }

// A record side names a face and an edge of an object that was built.
bool valid_side(int o, int face, int edge) {
  if (!is_piece(o) && !is_fixed(o)) return false;
  const SceneObject& ob = puzzle->scene_objects[o];
  return face >= 0 && face < ob.face_count && edge >= 0 && edge < ob.faces[face].corner_count;
}

bool valid_rotation_info(const RotationInfo& ri) {
  int objects = 2 * puzzle->piece_count + puzzle->fixed_count;
  if (ri.reference_object >= objects) return false;
  // Walk the orientation levels that can be reached: each needs an axis and
  // 1 .. 20 steps, and the walk must end within the three levels.
  bool reached = ri.reference_object < 0;
  for (int j = 0; j < 3 && reached; ++j) {
    const OrientationLevel& l = ri.levels[j];
    if (l.level_axis > 2 || l.level_steps < 1 || l.level_steps > 20) return false;
    reached = false;
    // A turn of up to 3599 tenths reaches index 3599 / (3600 / steps), one
    // past the last step when the steps do not divide a full turn.
    int last = 3599 / (3600 / l.level_steps);
    for (int e = 0; e <= last; ++e) {
      if (l.level_next[e] >= objects) return false;
      if (l.level_next[e] < 0) reached = true;
    }
  }
  if (reached) return false;
  for (const RotationScript& s : ri.scripts) {
    if (s.step_count > 10) return false;
    if (s.alternate_axis <= 2 && s.alternate_modulus == 0) return false;
    for (int k = 0; k < s.step_count; ++k)
      if (s.steps[k].axis > 2 || s.steps[k].angle < -1 || s.steps[k].angle > 3600) return false;
  }
  return true;
}

}  // namespace

int32_t fixed_from_float(float v) {
  double d = double(v) * 65536.0 + 0.5;
  if (!(d > -2147483648.0 && d < 2147483648.0)) return 0;
  return int32_t(d);
}

void read_shape(crt::FILE* f, int shape) { read_shape_record(f, board().shapes[shape]); }

void read_shape_record(crt::FILE* f, BoardShape& s) {
  std::memset(&s, 0, sizeof s);
  int vertices = read_u16(f);
  if (vertices < 1 || vertices > kMaxShapeVertices) board_error("shapes");
  s.vertex_count = int16_t(vertices);
  for (int v = 0; v < vertices; ++v) {
    s.x[v] = read_units(f, "shapes");
    s.y[v] = read_units(f, "shapes");
    s.z[v] = read_units(f, "shapes");
  }
  int faces = read_u16(f);
  if (faces < 1 || faces > kMaxShapeFaces) board_error("shapes");
  s.face_count = int16_t(faces);
  for (int g = 0; g < faces; ++g) {
    int corners = read_u16(f);
    if (corners < 1 || corners > kMaxCorners) board_error("shapes");
    s.faces[g].corner_count = int16_t(corners);
    for (int c = 0; c < corners; ++c) {
      int v = read_u16(f);
      if (v >= vertices) board_error("shapes");
      s.faces[g].vertex[c] = int16_t(v);
    }
  }
}

void read_object_positions(crt::FILE* f) {
  PuzzleState& p = *puzzle;
  auto read_placement = [&](int o) {
    BoardObject& bo = board().objects[o];
    for (int i = 0; i < 3; ++i) bo.position[i] = read_units(f, "placements");
    for (int i = 0; i < 3; ++i) {
      uint16_t r = read_u16(f);
      if (r >= 3600) board_error("placements");
      bo.rotation[i] = r;
    }
  };
  for (int k = 0; k < p.piece_count; ++k) read_placement(k);
  for (int j = 0; j < p.fixed_count; ++j) read_placement(2 * p.piece_count + j);
}

void read_adjacency(crt::FILE* f) {
  BoardBlock& b = board();
  int count = read_u16(f);
  // An empty list would leave nothing to solve (and nothing to divide by).
  if (count < 1 || count > kMaxAdjacency) board_error("adjacency");
  b.adjacency_count = int16_t(count);
  for (int r = 0; r < count; ++r) {
    SlotAdjacency& a = b.adjacency[r];
    a.object_a = int16_t(read_u16(f));
    a.object_b = int16_t(read_u16(f));
    a.face_a = int16_t(read_u16(f));
    a.face_b = int16_t(read_u16(f));
    a.edge_a = int16_t(read_u16(f));
    a.edge_b = int16_t(read_u16(f));
    // Codes are dealt from a piece to the object after it, so the first side
    // is a piece (or none) and the second a piece or a fixed face.
    bool side_a = a.object_a == -1 ? true : is_piece(a.object_a) && valid_side(a.object_a, a.face_a, a.edge_a);
    if (!side_a || !valid_side(a.object_b, a.face_b, a.edge_b)) board_error("adjacency");
  }
}

void read_rotation_info(crt::FILE* f) {
  PuzzleState& p = *puzzle;
  if (!p.rotation_info)
    p.rotation_info = static_cast<RotationInfo*>(checked_calloc(sizeof(RotationInfo) * kRotationKinds));
  for (int kind = 4; kind <= 5; ++kind) {
    RotationInfo& ri = p.rotation_info[kind];
    std::memset(&ri, 0, sizeof ri);
    crt::fread(&ri, 1, sizeof ri, f);
    for (RotationScript& s : ri.scripts) {
      float lift;
      int32_t raw = s.lift;
      std::memcpy(&lift, &raw, 4);
      if (!(lift >= -kMaxUnits && lift <= kMaxUnits)) board_error("rotation information");
      s.lift = fixed_from_float(lift);
    }
    if (!valid_rotation_info(ri)) board_error("rotation information");
  }
}

void read_panoramas(crt::FILE* f) {
  PuzzleState& p = *puzzle;
  // Each row is followed by its own first 320 pixels, so that a 320-pixel
  // window can scroll across the seam.
  auto read_wrapped = [&](int width, int height) {
    uint8_t* temp = static_cast<uint8_t*>(checked_calloc(size_t(width) * height));
    read_rle_picture(f, width, height, lin(temp));
    int wide = width + 320;
    uint8_t* out = static_cast<uint8_t*>(checked_malloc(size_t(wide) * height));
    for (int r = 0; r < height; ++r) {
      std::memcpy(out + r * wide, temp + r * width, size_t(width));
      std::memcpy(out + r * wide + width, temp + r * width, 320);
    }
    crt::free(temp);
    return out;
  };
  p.background_panorama = read_wrapped(640, 250);
  p.ground_panorama = read_wrapped(1280, 50);
}

namespace {

// BRDS.DAT open at the record of board `number`; the number of puzzles.
crt::FILE* open_board_record(int number, int* puzzles) {
  crt::FILE* f = crt::fopen("BRDS.DAT", "rb");
  if (!f) fatal(true, "BRDS.DAT not found.\n");
  read_u16(f);
  *puzzles = read_u16(f);
  if (*puzzles < 1 || *puzzles > kMaxPuzzles || number < 0 || number >= *puzzles + 6) board_error("header");
  crt::fseek(f, 4 + 4 * number, SEEK_SET);
  crt::fseek(f, long(read_u32(f)), SEEK_SET);
  return f;
}

// Fields 1 .. 6 and the shapes with the objects built from each. `counts`
// (pieces, fixed faces, shapes) runs once the counts are known, `listed`
// (shape, how many) before each shape's objects and `take` (shape, object)
// for each of them, numbered as the rest of the game numbers them (fixed
// faces from 2P).
template <class Counts, class Listed, class Take>
void read_shapes_and_objects(crt::FILE* f, BoardShape* shapes, Counts counts, Listed listed_objects, Take take) {
  read_u32(f);
  read_u16(f);
  int objects = read_u16(f);
  int shape_count = read_u16(f);
  int fixed = read_u16(f);
  read_f32(f);
  int pieces = objects - fixed;
  if (shape_count < 1 || shape_count > kMaxShapes || pieces < 1 || 2 * pieces + fixed > kMaxObjects)
    board_error("shapes");
  counts(pieces, fixed, shape_count);
  for (int s = 0; s < shape_count; ++s) {
    read_shape_record(f, shapes[s]);
    read_u8(f);
    int listed = read_u16(f);
    int faces = shapes[s].face_count;
    listed_objects(s, listed);
    for (int k = 0; k < listed; ++k) {
      int o = read_u16(f);
      // A flat face is numbered P.. here and 2P.. everywhere else.
      if (faces == 1) {
        if (o < pieces || o >= pieces + fixed) board_error("shapes");
        o = 2 * pieces + (o - pieces);
      } else if (o >= pieces) {
        board_error("shapes");
      }
      take(s, o);
    }
  }
}

}  // namespace

bool read_board_layout(int number, BoardLayout* out) {
  int puzzles;
  crt::FILE* f = open_board_record(number, &puzzles);
  *out = BoardLayout{};
  auto* shapes = static_cast<BoardShape*>(checked_calloc(sizeof(BoardShape) * kMaxShapes));
  bool built[kMaxObjects] = {};
  read_shapes_and_objects(
      f, shapes,
      [&](int pieces, int fixed, int) {
        out->pieces = pieces;
        out->fixed = fixed;
      },
      [](int, int) {},
      [&](int s, int o) {
        built[o] = true;
        out->vertex_count[o] = shapes[s].vertex_count;
        out->face_count[o] = shapes[s].face_count;
        for (int g = 0; g < shapes[s].face_count; ++g) out->corner_count[o][g] = shapes[s].faces[g].corner_count;
      });
  crt::free(shapes);
  crt::fclose(f);
  int P = out->pieces, F = out->fixed;
  for (int o = 0; o < 2 * P + F; ++o)
    if ((o < P || o >= 2 * P) && !built[o]) return false;
  return true;
}

void load_board(int number) {
  PuzzleState& p = *puzzle;
  int puzzles;
  crt::FILE* f = open_board_record(number, &puzzles);
  p.puzzle_count = int16_t(puzzles);
  int pieces = 0, fixed = 0;
  read_shapes_and_objects(
      f, board().shapes,
      [&](int piece_count, int fixed_count, int shapes) {
        pieces = piece_count;
        fixed = fixed_count;
        p.piece_count = int16_t(pieces);
        p.object_count = int16_t(pieces);
        p.fixed_count = int16_t(fixed);
        board().shape_count = int16_t(shapes);
        std::memset(board().objects, 0, sizeof board().objects);
        p.scene_objects =
            static_cast<SceneObject*>(checked_calloc(sizeof(SceneObject) * size_t(2 * pieces + fixed + 1)));
        for (auto& k : p.kind_object_count) k = 0;
      },
      [&](int s, int listed) { p.kind_object_count[board().shapes[s].face_count] = int16_t(listed); },
      [&](int s, int o) {
        build_object_from_shape(s, o);
        board().objects[o].shape = int16_t(s);
      });
  for (int o = 0; o < 2 * pieces + fixed; ++o)
    if ((o < pieces || o >= 2 * pieces) && !p.scene_objects[o].vertices) board_error("shapes");

  read_object_positions(f);
  place_board_objects();
  read_adjacency(f);
  skip_text(f);
  skip_text(f);
  skip_text(f);
  p.floor_colour = read_u8(f);
  for (auto& c : p.light_position) c = read_units(f, "light");
  p.aim_height = read_units(f, "light");
  p.centre_row = int16_t(read_u16(f));
  p.horizon_offset = int16_t(read_u16(f));

  int creatures = read_u16(f);
  if (creatures > kMaxCreatures) board_error("creatures");
  p.creature_count = int16_t(creatures);
  p.creatures = nullptr;
  if (creatures > 0) p.creatures = static_cast<Creature*>(checked_calloc(sizeof(Creature) * size_t(creatures)));
  for (int c = 0; c < creatures; ++c) {
    Creature& cr = p.creatures[c];
    int length = read_u16(f);
    if (length > 14) board_error("creatures");
    crt::fread(cr.name, 1, size_t(length), f);
    cr.name[length] = 0;
    for (auto& w : cr.world) w = read_units(f, "creatures");
  }
  read_creature_sprites();

  skip_text(f);
  read_panoramas(f);
  if (read_u8(f) != 12) fatal(false, "Error in board file at palette.\n");
  uint8_t palette[768] = {};
  crt::fread(palette, 1, 768, f);
  std::memcpy(p.palette, palette, 768);
  if (read_u8(f) != 12) fatal(false, "Error in board file at rotation information.\n");
  read_rotation_info(f);

  p.board_picture = static_cast<uint8_t*>(checked_calloc(64000));
  read_rle_picture(f, 320, 200, lin(p.board_picture.get()));
  if (!read_song(f)) board_error("song");
  read_u32(f);
  if (fm_music_available()) load_instruments(f);
  crt::fclose(f);

  generate_edge_codes();
  build_piece_textures();
  apply_initial_rotations();
  build_slot_outlines();
}

}  // namespace ztxb
