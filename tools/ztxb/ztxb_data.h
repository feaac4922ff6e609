// Our own sample data for ztxb, drawn procedurally: CONFIG.DAT, BRDS.DAT,
// MISC.DAT, SCRS.DAT, SPRITES.DAT, BUTTONS.DAT, HELPMSG.DAT, TITLE.DAT and
// SOUNDS.DAT (the last two, and MISC.DAT's music and introduction, from
// ztxb_media.h).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ztxb_data {

using Bytes = std::vector<uint8_t>;

// --- run-length chunks ---------------------------------------------------------------
// Rows of runs: each row padded to an even width with its last pixel; a run
// never crosses a row's end.
Bytes rle_rows(const uint8_t* pixels, int width, int height);
Bytes picture_chunk(const uint8_t* pixels, int width, int height);  // u32 n, runs
Bytes bitmap_chunk(const uint8_t* pixels, int width, int height);   // u32 n, u16 w, u16 h, runs
// u32 n, 200 rows of 320, 12, 768 palette bytes of 8-bit values.
Bytes screen_chunk(const uint8_t* pixels, const uint8_t* palette8);

// --- CONFIG.DAT ------------------------------------------------------------------------
struct Config {
  uint8_t music_on = 1, effects_on = 1;
  uint16_t fm_port = 0x388, blaster_port = 0x220;
  int32_t music_volume = 0x10000, effects_volume = 0x10000;
  uint16_t camera_step = 100;
  uint8_t creatures_shown = 1, span_filler = 1, ground_view = 1, help_line = 0;
};
Bytes config_dat(const Config& c = {});

// --- BRDS.DAT --------------------------------------------------------------------------
// Damage for tests of the loader's refusals.
enum class BoardDamage {
  None,
  PaletteMarker,       // field 22 is not 12
  RotationMarker,      // field 24 is not 12
  OrientationPastSteps,  // a 7-step orientation level whose reachable 8th entry names no object
  TooManyVertices,     // a shape of 11 vertices
  CornerOutOfShape,    // a face corner names a vertex the shape does not have
  AdjacencyFace,       // an adjacency record names a face the object does not have
  AdjacencyFixedFirst, // a record with a fixed face as its first object
  LongCreatureName,    // a creature name of 15 bytes
  UnknownCreature,     // a creature missing from SPRITES.DAT
  NoAdjacency,         // an empty adjacency list
  SongPastEnd,         // a song longer than the rest of the file
  BoardNumberTable,    // puzzle_count larger than the game can play
  Truncated,           // the file ends inside board 0's panoramas
};
struct BoardsOptions {
  BoardDamage damage = BoardDamage::None;
  // The records of the six demonstration boards; -1: as board_record says.
  std::array<int, 6> demonstrations = {-1, -1, -1, -1, -1, -1};
  // The width of the ground panorama's squares: a row repeats every two.
  int ground_square = 40;
  // The edge of board 0's fixed face that lies against its pyramid (the face
  // turned by quarters). Boards of the game meet a fixed face on edge 0.
  int fixed_face_edge = 0;
};
Bytes brds_dat(const BoardsOptions& o = {});

// What the generated boards hold, for tests.
struct BoardFacts {
  int pieces, fixed, shapes, adjacency, creatures;
  int tetrahedra, pyramids;  // kind object counts
  int tetra_reference, pyramid_reference;
  int floor_colour, centre_row;
  bool scripts;
};
constexpr int kPuzzleCount = 3;
// The first demonstration board: the three pieces of record 2.
constexpr int kThreePieceBoard = kPuzzleCount;
// Puzzle 2: the octahedron of two pyramids that turn about every axis.
constexpr int kOctahedronBoard = 2;
int board_record(int board);  // which record a board number uses
BoardFacts board_facts(int record);

// --- the containers ----------------------------------------------------------------------
// MISC.DAT entry 0 holds the face-texture artwork of six patterns. Every
// square of a pattern's half shows one colour at its centre: a disc (half 0)
// or a dot inside a ring (half 1), in the pattern's hue.
constexpr int kTexturePatterns = 6;
int texture_mark(int pattern, int half);
Bytes misc_dat();
// MISC.DAT entry 2: the demonstration's throw of board 0 and its commands,
// one signed byte a frame. It never has two pieces in their slots at once,
// so it never solves the board; it ends with the end code.
constexpr int kDemoNothing = -1;
constexpr int kDemoPlace = 50;
constexpr int kDemoEnd = 100;
Bytes demo_stream();
Bytes demo_record();
Bytes scrs_dat();
Bytes sprites_dat();
Bytes buttons_dat();
Bytes helpmsg_dat();

// The text screen of MISC.DAT entry 4: its first line, as shown.
std::string exit_text_first_line();

// Every file of the sample set, by name.
std::vector<std::pair<std::string, Bytes>> sample_files();

}  // namespace ztxb_data
