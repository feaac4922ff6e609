// Recordings and snapshots. A snapshot is the world record and the map
// arrays as two files; a recording is a snapshot taken at the start of a turn
// followed by every player's packet of every turn, so that feeding the stored
// packets to the same world replays the game.
//
// Files, relative to the working directory, numbered n:
//   movie/gam%05d.dat  the WorldState, 232,707 bytes (may be RNC-packed)
//   movie/map%05d.dat  the six map arrays, 398,018 bytes
//   movie/mvi%05d.dat  10-byte packets, players 0 .. player_count - 1 a turn
#pragma once
#include <cstdint>

#include "flight/core/player_input.h"

namespace flight {

constexpr uint32_t kMapSnapshotSize = 398018;
constexpr char kMovieDirectory[] = "movie";

int save_world_snapshot(int n);  // 1 when all of the record was written
int load_world_snapshot(int n);  // 1 loaded, 0 missing or refused
int world_snapshot_exists(int n);
int map_snapshot_exists(int n);
void save_map_snapshot(int n);
int load_map_snapshot(int n);    // 1 loaded, 0 missing or refused

// Both halves of a snapshot together: saving replaces the world and the map
// as one unit, so that a cut at any moment leaves the old pair or the new one
// (1 only when both were written, 0 with the old pair in force); loading
// takes both or, when either is missing or refused, neither, so the things
// and the cell chains always come from one world. 1 on success.
int save_snapshot_pair(int n);
int load_snapshot_pair(int n);
// At start-up: finishes or undoes every save of a pair that was cut short,
// and removes what it left in the movie folder.
void recover_snapshots();

// Called for every player's packet before its command is carried out:
// records it, or replaces it with the recorded one.
void record_or_play_inputs(InputPacket* packet);
void stop_recording();

// The path of a snapshot or recording file ("gam", "map" or "mvi").
void movie_path(char* out, int size, const char* kind, int n);

}  // namespace flight
