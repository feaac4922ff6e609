/*
 * Builds the textures of the board's scene faces from square artwork tiles read out of MISC.DAT,
 * each face's edge codes choosing the tile along each edge. A piece's first four faces share one
 * 372×124 sheet of four triangles, its other faces get a 144×144 picture each, and each face of a
 * fixed object gets a 72×72 picture on the floor colour. Tiles are laid with their 0 pixels
 * transparent, blank piece pixels are then dithered, and attach gives a face its texture and a
 * copy of its texture coordinates. free_piece_textures frees the shared sheet once, through face
 * 0.
 */
#include "puzzle/face_textures.h"

#include <algorithm>
#include <cstring>

#include "platform/kits/crt.h"
#include "puzzle/asset_files.h"
#include "puzzle/main_loop.h"
#include "puzzle/puzzle_state.h"

namespace ztxb {

namespace {

// MISC.DAT entry 0: a word, then one group of squares per pattern.
constexpr int kGroupSize = 30368;
// Offsets in a group of the squares of half 1; those of half 0 follow them.
constexpr int kLowerHalf = 15184;
constexpr int kEdge0FirstPair = 0;      // triangle faces 0, 1; the square's bottom
constexpr int kEdge0SecondPair = 1296;  // triangle faces 2, 3; the square's top; a fixed face
constexpr int kSquareLeft = 2592;
constexpr int kSquareRight = 3888;
constexpr int kEdge2FirstPair = 5184;
constexpr int kEdge1SecondPair = 7684;
constexpr int kEdge1FirstPair = 10184;
constexpr int kEdge2SecondPair = 12684;
// Tile sides: edge 0 and the square faces use 36-pixel tiles, triangle edges 1 and 2 use 50-pixel
// ones.
constexpr int kSmall = 36, kLarge = 50;

constexpr int kSheetWidth = 372, kSheetHeight = 124;
constexpr int kSquareFace = 144;
constexpr int kFixedFace = 72;

// Texture coordinates, corner by corner of the polygon the filler gets (the
// face's corners reversed).
constexpr TexturePoint kTrianglePoints[4][3] = {
    {{72, 0}, {144, 124}, {0, 124}},
    {{147, 124}, {75, 0}, {219, 0}},
    {{222, 0}, {294, 124}, {150, 124}},
    {{297, 124}, {225, 0}, {369, 0}},
};
constexpr TexturePoint kSquarePoints[4] = {{1, 1}, {143, 1}, {143, 143}, {1, 143}};
constexpr TexturePoint kFixedPoints[4] = {{71, 71}, {1, 71}, {1, 1}, {71, 1}};

SceneObject& object(int i) { return puzzle->scene_objects[i]; }

// Lays the artwork square an edge code chooses into a picture, its 0 pixels
// transparent. A face edge without a code shows nothing.
void lay_square(uint8_t* picture, int picture_width, int code, int offset, int side, int x, int y) {
  if (code < 0) return;
  // An even code reads the half-0 squares and an odd one half 1, the pattern being code / 2: code
  // 5 reads pattern 2 at offset + 0, code 4 pattern 2 at offset + 15184.
  uint8_t* square = read_texture_square(offset + (code % 2 == 0 ? kLowerHalf : 0), side, code / 2);
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i)
      if (uint8_t px = square[j * side + i]) picture[(y + j) * picture_width + x + i] = px;
  crt::free(square);
}

// The body of a piece where no artwork lies: a dither of three colours.
void dither_empty(uint8_t* picture, int width, int height) {
  // Only pixels still 0 after the tiles change: (0,0) gets 249, (1,0) and (0,1) get 250, (1,1)
  // gets 251.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (picture[y * width + x] == 0) picture[y * width + x] = uint8_t(249 + x % 2 + y % 2);
}

FaceTexture* new_texture(int width, int height, uint8_t* pixels) {
  auto* t = static_cast<FaceTexture*>(checked_malloc(sizeof(FaceTexture)));
  t->width = int16_t(width);
  t->height = int16_t(height);
  t->pixels = pixels;
  return t;
}

void attach(SceneFace& face, FaceTexture* texture, const TexturePoint* points, int point_count) {
  // A face with no corners still gets a one-entry list; points past point_count stay {0,0} from
  // the calloc, and points past the face's corners are dropped.
  int n = std::max<int>(face.corner_count, 1);
  auto* list = static_cast<TexturePoint*>(checked_calloc(sizeof(TexturePoint) * size_t(n)));
  for (int c = 0; c < std::min(n, point_count); ++c) list[c] = points[c];
  face.texture = texture;
  face.texture_points = list;
  face.kind = int16_t(kFaceTextured);
}

// An edge past the face's corners gives -1, which lay_square takes as no tile.
int code_of(const SceneFace& face, int edge) { return edge < face.corner_count ? int(face.edge_codes[edge]) : -1; }

void build_triangle_sheet(SceneObject& ob) {
  auto* sheet = static_cast<uint8_t*>(checked_calloc(size_t(kSheetWidth) * kSheetHeight));
  // Only the first four faces, or fewer on a smaller object, go on the sheet.
  int triangles = std::min<int>(ob.face_count, 4);
  for (int i = 0; i < triangles; ++i) {
    const SceneFace& face = ob.faces[i];
    bool first_pair = i < 2;
    int edge1 = first_pair ? kEdge1FirstPair : kEdge1SecondPair;
    int edge2 = first_pair ? kEdge2FirstPair : kEdge2SecondPair;
    int s = code_of(face, 0), c1 = code_of(face, 1), c2 = code_of(face, 2);
    // L: the large square of edge 2 on even faces, of edge 1 on odd ones.
    int l_code = i % 2 == 0 ? c2 : c1, l_offset = i % 2 == 0 ? edge2 : edge1;
    int m_code = i % 2 == 0 ? c1 : c2, m_offset = i % 2 == 0 ? edge1 : edge2;
    int s_offset = first_pair ? kEdge0FirstPair : kEdge0SecondPair;
    if (i % 2 == 0) {
      // Even faces point up with their edge-0 tile on the bottom rows (88 + 36 = 124): face 0 at x
      // 0, face 2 at x 150. Odd faces point down at x 75 and 225, their edge-0 tile on the top
      // rows.
      int x0 = 150 * (i / 2);
      // The large tiles overlap on columns x0+68 to x0+76; the one laid second wins where its
      // pixels are not 0, and the small tile, laid last, wins where it meets them.
      lay_square(sheet, kSheetWidth, l_code, l_offset, kLarge, x0 + 27, 46);
      lay_square(sheet, kSheetWidth, m_code, m_offset, kLarge, x0 + 68, 46);
      lay_square(sheet, kSheetWidth, s, s_offset, kSmall, x0 + 54, 88);
    } else {
      int x0 = 75 * i;
      lay_square(sheet, kSheetWidth, m_code, m_offset, kLarge, x0 + 68, 28);
      lay_square(sheet, kSheetWidth, l_code, l_offset, kLarge, x0 + 27, 28);
      lay_square(sheet, kSheetWidth, s, s_offset, kSmall, x0 + 54, 0);
    }
  }
  dither_empty(sheet, kSheetWidth, kSheetHeight);
  FaceTexture* texture = new_texture(kSheetWidth, kSheetHeight, sheet);
  // All four faces point at one texture and differ only in coordinates, so the sheet has one owner
  // to free.
  for (int i = 0; i < triangles; ++i) attach(ob.faces[i], texture, kTrianglePoints[i], 3);
}

void build_square_face(SceneFace& face) {
  auto* picture = static_cast<uint8_t*>(checked_calloc(size_t(kSquareFace) * kSquareFace));
  // Edge 2 at the top, edge 0 at the bottom (107 + 36 = 143), edge 3 left and edge 1 right, each
  // tile centred on its side (54 + 18 = 72).
  lay_square(picture, kSquareFace, code_of(face, 2), kEdge0SecondPair, kSmall, 54, 0);
  lay_square(picture, kSquareFace, code_of(face, 0), kEdge0FirstPair, kSmall, 54, 107);
  lay_square(picture, kSquareFace, code_of(face, 3), kSquareLeft, kSmall, 1, 54);
  lay_square(picture, kSquareFace, code_of(face, 1), kSquareRight, kSmall, 107, 54);
  dither_empty(picture, kSquareFace, kSquareFace);
  attach(face, new_texture(kSquareFace, kSquareFace, picture), kSquarePoints, 4);
}

void build_fixed_face(SceneFace& face) {
  auto* picture = static_cast<uint8_t*>(checked_malloc(size_t(kFixedFace) * kFixedFace));
  // Fixed faces start on the floor colour and are not dithered, so a tile's 0 pixels show the
  // floor.
  std::memset(picture, puzzle->floor_colour, size_t(kFixedFace) * kFixedFace);
  // Only edge 0 gets a tile, centred on the top rows: 18 + 18 = 36.
  lay_square(picture, kFixedFace, code_of(face, 0), kEdge0SecondPair, kSmall, 18, 0);
  attach(face, new_texture(kFixedFace, kFixedFace, picture), kFixedPoints, 4);
}

void free_texture(FaceTexture* t) {
  if (!t) return;
  crt::free(t->pixels.get());
  crt::free(t);
}

}  // namespace

// Skips 4 bytes past where the entry starts, then kGroupSize bytes per pattern: pattern 2 at
// offset 0 reads from start + 4 + 60736. The caller owns the returned side × side bytes.
uint8_t* read_texture_square(int offset_in_group, int side, int pattern) {
  auto* square = static_cast<uint8_t*>(checked_calloc(size_t(side) * side));
  crt::FILE* f = open_misc_entry(kMiscTextures);
  long at = crt::ftell(f) + 4 + long(kGroupSize) * pattern + offset_in_group;
  crt::fseek(f, at, SEEK_SET);
  crt::fread(square, 1, size_t(side) * side, f);  // what lies past the file's end stays 0
  crt::fclose(f);
  return square;
}

void build_piece_textures() {
  PuzzleState& p = *puzzle;
  for (int k = 0; k < p.piece_count; ++k) {
    SceneObject& ob = object(k);
    build_triangle_sheet(ob);
    // Faces from 4 on are the piece's squares, each with a picture of its own.
    for (int f = 4; f < ob.face_count; ++f) build_square_face(ob.faces[f]);
  }
  for (int j = 0; j < p.fixed_count; ++j) {
    // Fixed objects lie after twice the piece count in scene_objects.
    SceneObject& ob = object(2 * p.piece_count + j);
    for (int f = 0; f < ob.face_count; ++f) build_fixed_face(ob.faces[f]);
  }
}

void free_piece_textures() {
  PuzzleState& p = *puzzle;
  if (!p.scene_objects) return;
  // Frees the texture of faces from first_own on and every face's point list, then nulls both; a
  // second call then finds texture null, which free_texture ignores.
  auto release = [](SceneObject& ob, int first_own) {
    for (int f = 0; f < ob.face_count; ++f) {
      SceneFace& face = ob.faces[f];
      if (f >= first_own) free_texture(face.texture.get());
      crt::free(face.texture_points.get());
      face.texture = nullptr;
      face.texture_points = nullptr;
    }
  };
  for (int k = 0; k < p.piece_count; ++k) {
    SceneObject& ob = object(k);
    if (!ob.faces || ob.face_count == 0) continue;
    // Faces 1 to 3 hold this same pointer, which is why release owns only from face 4.
    free_texture(ob.faces[0].texture.get());  // the sheet of the triangles
    release(ob, 4);
  }
  for (int j = 0; j < p.fixed_count; ++j) {
    SceneObject& ob = object(2 * p.piece_count + j);
    if (ob.faces) release(ob, 0);
  }
}

}  // namespace ztxb
