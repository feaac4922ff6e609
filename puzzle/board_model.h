// The board in memory: objects built from the board's shapes, slot outlines,
// edge codes, snapping a moved piece into a slot and the solved test.
#pragma once
#include <cstdint>

namespace ztxb {

// Codes a and b match when they are the two halves of one pair.
bool codes_match(int a, int b);
int complement_code(int c);

void build_object_from_shape(int shape, int object);
// Rotations, position and vertex coordinates of the pieces and fixed faces
// from their BoardObjects (after the placements are read).
void place_board_objects();
// The initial rotations (x, z, y) and the refresh of the solved coordinates.
void apply_initial_rotations();
void build_slot_outlines();
void generate_edge_codes();
void complement_shared_edge(int object, int face, int edge);
void sort_vertices(int object, int16_t* order);
void snap_piece(int piece);
// The selected slot stays one the selected piece fits and that is free: else
// the first such slot, else the piece's own.
void keep_selected_slot_usable();
int find_face(int piece, int place, int face);
int find_edge(int piece, int place, int face, int edge, int piece_face);
int count_matched_edges();
void seed_random();
int random_below(int n);
void play_solved_sequence();

}  // namespace ztxb
