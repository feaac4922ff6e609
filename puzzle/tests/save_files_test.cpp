// Saved games: the byte image of a board's state, the way back from it, and
// the files the game refuses to load.
#include <cmath>
#include <cstring>
#include <functional>

#include "puzzle/boards_file.h"
#include "puzzle/menus.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/save_files.h"
#include "puzzle/tests/puzzle_fixture.h"

namespace ztxb_test {
namespace {


// Each test starts from board 1 loaded and marked as the current level, in the half-solved state
// set below, so the offsets that tail_offset and codes_size work out follow board 1's layout.
class SaveFilesTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    load(1);
    state().current_level = 1;
    half_solved();
  }

  // Piece 0 in its slot, a clock and a camera of the player's own.
  void half_solved() {
    ztxb::PuzzleState& p = state();
    int P = p.piece_count;
    // Every one of the kMaxPieces entries is cleared, not just the board's pieces, so no occupancy
    // is left over from loading. A -1 here is saved as the word 0xFFFF.
    for (int k = 0; k < ztxb::kMaxPieces; ++k) p.slot_piece[k] = p.piece_slot[k] = -1;
    p.slot_piece[0] = 0;
    p.piece_slot[0] = 0;
    p.selected_piece = int16_t(P - 1);
    // This picks slot P + 1 when there are at least two pieces and P otherwise. For example, P = 4
    // gives 5 and P = 1 gives 1. The selection test refuses P - 1 as a slot.
    p.selected_slot = int16_t(P + 1 < 2 * P ? P + 1 : P);
    p.elapsed_hours = 1;
    p.elapsed_minutes = 2;
    p.elapsed_seconds = 3;
    p.pitch = 10;
    p.yaw = 20;
    p.orbit_elevation = 150;
    p.orbit_azimuth = 2700;
    // The distance is in 16.16 fixed point, and the file stores it as the float 700.0.
    p.camera_distance = 700 * kOne;
    p.background_row = 139;
    // The negative row checks that the word is read back as signed.
    p.ground_row = -61;
    p.solved_fraction = 0.5f;
    p.ground_view = 0;
    p.span_filler = 1;
    p.creatures_shown = 0;
  }

  // A save's bytes with `change` applied to a copy of the state's.
  Bytes damaged(const std::function<void(Bytes&)>& change) {
    // The change is applied to a copy, so the state and its saved bytes are left as they were.
    std::vector<uint8_t> v = ztxb::saved_game_bytes();
    Bytes b(v.begin(), v.end());
    change(b);
    return b;
  }

  // Where the rows after the pieces' blocks start, by the board's layout.
  size_t tail_offset() {
    const ztxb::PuzzleState& p = state();
    // The first two bytes hold the level. Each piece's block has 24 bytes: three position floats
    // and six turn words. Each vertex adds 36 bytes: three floats each for local, camera and
    // world.
    size_t at = 2;
    for (int k = 0; k < p.piece_count; ++k) at += 24 + 36 * size_t(object(k).vertex_count);
    return at;
  }
  size_t codes_size() {
    const ztxb::PuzzleState& p = state();
    size_t n = 0;
    auto add = [&](int o) {
      // Each face corner has one two-byte edge code.
      for (int f = 0; f < object(o).face_count; ++f) n += 2 * size_t(object(o).faces[f].corner_count);
    };
    for (int k = 0; k < p.piece_count; ++k) add(k);
    // The fixed objects follow the pieces at index 2 * piece_count, so the piece_count objects in
    // between add no codes.
    for (int j = 0; j < p.fixed_count; ++j) add(2 * p.piece_count + j);
    return n;
  }
  static void put16(Bytes& b, size_t at, int v) {
    // The low byte comes first, and negative values wrap: -1 is written as FF FF.
    b[at] = uint8_t(v & 0xFF);
    b[at + 1] = uint8_t((v >> 8) & 0xFF);
  }
  static void put_f32(Bytes& b, size_t at, float f) { std::memcpy(&b[at], &f, 4); }
};

// Reads a little-endian word.
uint16_t u16_at(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
float f32_at(const std::vector<uint8_t>& b, size_t at) {
  float f;
  std::memcpy(&f, &b[at], 4);
  return f;
}

TEST_F(SaveFilesTest, TheStateSerialisesToItsByteImageWithOverlappingTurnRecords) {
  ztxb::SceneObject& ob = object(0);
  ob.position[0] = 0x00123456;  // 18.2045... units
  ob.position[1] = -3 * kOne;
  ob.position[2] = kOne / 2;
  ob.rot_x = 100;
  ob.rot_y = 200;
  ob.rot_z = 300;
  std::vector<uint8_t> b = ztxb::saved_game_bytes();
  const ztxb::PuzzleState& p = state();
  int P = p.piece_count;
  EXPECT_EQ(u16_at(b, 0), 1);
  // The 16.16 value 0x00123456 is stored as a float by dividing it by 65536.
  EXPECT_EQ(f32_at(b, 2), float(0x00123456 / 65536.0));
  EXPECT_EQ(f32_at(b, 6), -3.0f);
  EXPECT_EQ(f32_at(b, 10), 0.5f);
  // rot_x rot_y | rot_y rot_z | rot_z, low half of position x.
  const uint16_t turns[6] = {100, 200, 200, 300, 300, 0x3456};
  // The sixth word is the low 16 bits of position x: 0x00123456 & 0xFFFF = 0x3456.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(u16_at(b, 14 + 2 * size_t(i)), turns[i]) << i;
  const ztxb::SceneVertex& v0 = ob.vertices[0];
  EXPECT_EQ(f32_at(b, 26), float(int32_t(v0.local[0]) / 65536.0));
  // The camera's view of the world position as the file rounds it.
  pc::I32 world[3], camera[3];
  for (int i = 0; i < 3; ++i)
    world[i] = int32_t(std::floor(double(float(int32_t(v0.world[i]) / 65536.0)) * 65536.0 + 0.5));
  ztxb::world_to_camera(world, camera);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f32_at(b, 26 + 12 + 4 * size_t(i)), float(int32_t(camera[i]) / 65536.0)) << i;
  EXPECT_EQ(f32_at(b, 26 + 24), float(int32_t(v0.world[0]) / 65536.0));

  size_t at = tail_offset();
  // The edge codes start right after the last piece's vertices.
  EXPECT_EQ(u16_at(b, at), uint16_t(object(0).faces[0].edge_codes[0]));
  at += codes_size();
  EXPECT_EQ(u16_at(b, at), 10);
  EXPECT_EQ(u16_at(b, at + 2), 20);
  EXPECT_EQ(u16_at(b, at + 4), 150);
  // The azimuth is saved as a float of its raw value divided by 65536, not as a word.
  EXPECT_EQ(f32_at(b, at + 6), float(2700 / 65536.0));
  EXPECT_EQ(f32_at(b, at + 10), 700.0f);
  // The 12 bytes after the distance are skipped and not checked.
  at += 6 + 4 + 4 + 12;
  EXPECT_EQ(u16_at(b, at + 2), 139);
  EXPECT_EQ(int16_t(u16_at(b, at + 6)), -61);
  at += 8 + 12;
  EXPECT_EQ(f32_at(b, at), 0.5f);
  EXPECT_EQ(b[at + 4], 0);  // ground view
  EXPECT_EQ(b[at + 5], 1);  // span filler
  EXPECT_EQ(b[at + 6], 0);  // creatures
  at += 7;
  // This word comes just before the clock. A zero here is refused by the "no pairs of codes" case.
  EXPECT_EQ(u16_at(b, at), 6);
  EXPECT_EQ(u16_at(b, at + 2), 3);  // seconds, minutes, hours
  EXPECT_EQ(u16_at(b, at + 4), 2);
  EXPECT_EQ(u16_at(b, at + 6), 1);
  at += 8;
  // Each index holds two words: the piece in that slot, then the slot of that piece.
  EXPECT_EQ(u16_at(b, at), 0);  // slot 0 holds piece 0, piece 0 lies in slot 0
  EXPECT_EQ(u16_at(b, at + 2), 0);
  EXPECT_EQ(u16_at(b, at + 4), 0xFFFF);
  at += 4 * size_t(P);
  EXPECT_EQ(u16_at(b, at), P - 1);
  EXPECT_EQ(u16_at(b, at + 2), p.selected_slot);
  // The file ends with the two selection words.
  EXPECT_EQ(b.size(), at + 4);
}

// Saved, a different board loaded, and the save read: the same pieces,
// turns, codes, camera, clock, occupancy and selection, and the same bytes
// when saved again.
TEST_F(SaveFilesTest, ASavedGameComesBackWholeAndSavesToTheSameBytes) {
  ztxb::SceneObject& ob = object(1);
  ob.position[0] = -12345678;
  ob.rot_y = 900;
  ztxb::transform_object(1);
  // The vertices are brought up to date after the move and the turn, so their saved coordinates
  // match.
  ztxb::project_object(1);
  object(0).faces[1].edge_codes[2] = 7;
  // As a play keeps them: every vertex seen from the camera as it stands.
  ztxb::orbit_camera(0, 0);
  for (int k = 0; k < state().piece_count; ++k) {
    ztxb::transform_object(k);
    ztxb::project_object(k);
  }
  ASSERT_TRUE(ztxb::write_game("SAVE2.ZTX"));
  std::vector<uint8_t> first = ztxb::saved_game_bytes();
  Bytes file = get("SAVE2.ZTX");
  // The file on disk must be byte for byte what saved_game_bytes returns.
  ASSERT_EQ(file, Bytes(first.begin(), first.end()));
  // The vertices are copied out because free_level follows and their originals are gone after it.
  std::vector<ztxb::SceneVertex> before(object(1).vertices.get(), object(1).vertices.get() + object(1).vertex_count);

  ztxb::free_level();
  state().current_level = 0;
  load(0);
  // A different board is loaded at level 0 first, so a passing read_game must bring back board 1
  // and its level itself.
  ASSERT_TRUE(ztxb::read_game("SAVE2.ZTX"));
  const ztxb::PuzzleState& p = state();
  EXPECT_EQ(p.current_level, 1);
  EXPECT_EQ(int32_t(object(1).position[0]), -12345678);  // the low half comes from the turn record
  EXPECT_EQ(object(1).rot_y, 900);
  EXPECT_EQ(object(0).faces[1].edge_codes[2], 7);
  for (int v = 0; v < object(1).vertex_count; ++v)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(int32_t(object(1).vertices[v].world[i]), int32_t(before[size_t(v)].world[i]), 2);
  EXPECT_EQ(p.elapsed_hours, 1);
  EXPECT_EQ(p.elapsed_minutes, 2);
  EXPECT_EQ(p.elapsed_seconds, 3);
  EXPECT_EQ(p.orbit_azimuth, 2700);
  EXPECT_EQ(int32_t(p.camera_distance), 700 * kOne);
  EXPECT_EQ(p.slot_piece[0], 0);
  EXPECT_EQ(p.piece_slot[1], -1);
  EXPECT_EQ(p.selected_piece, p.piece_count - 1);
  EXPECT_EQ(p.ground_view, 0);
  EXPECT_EQ(p.creatures_shown, 0);
  EXPECT_EQ(p.solved_fraction, 0.5f);
  ASSERT_TRUE(ztxb::write_game("SAVE3.ZTX"));
  Bytes again = get("SAVE3.ZTX");
  ASSERT_EQ(again.size(), file.size());
  size_t first_difference = 0;
  while (first_difference < file.size() && again[first_difference] == file[first_difference]) ++first_difference;
  EXPECT_EQ(first_difference, file.size());
}

TEST_F(SaveFilesTest, AFileThatIsNoWholeSaveOfItsBoardIsRefusedAndChangesNothing) {
  const int P = state().piece_count;
  const size_t tail = tail_offset() + codes_size();
  // This walks past the camera and panorama rows to the solved fraction (flags - 4), then the
  // three flag bytes start at flags. The code-count word follows at flags + 3.
  const size_t flags = tail + 6 + 4 + 4 + 12 + 8 + 12 + 4;
  const size_t clock = flags + 3 + 2;  // seconds, minutes, hours
  const size_t occupancy = clock + 6;
  const size_t selection = occupancy + 4 * size_t(P);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
  } cases[] = {
      {"one byte short", [](Bytes& b) { b.pop_back(); }},
      {"one byte long", [](Bytes& b) { b.push_back(0); }},
      {"empty", [](Bytes& b) { b.clear(); }},
      {"a level past the puzzles", [](Bytes& b) { put16(b, 0, ztxb_data::kPuzzleCount); }},
      {"a negative level", [](Bytes& b) { put16(b, 0, -1); }},
      {"a turn of 3600", [](Bytes& b) { put16(b, 14, 3600); }},
      {"an edge code of 12", [&](Bytes& b) { put16(b, tail_offset(), 12); }},
      {"an edge code below -1", [&](Bytes& b) { put16(b, tail_offset(), -2); }},
      {"a position that is no number", [](Bytes& b) { put_f32(b, 2, std::nanf("")); }},
      {"a position past 16.16", [](Bytes& b) { put_f32(b, 2, 40000.0f); }},
      {"a pitch of 3600", [&](Bytes& b) { put16(b, tail, 3600); }},
      {"a panorama column past its picture", [&](Bytes& b) { put16(b, tail + 26, 640); }},
      {"a solved fraction above 1", [&](Bytes& b) { put_f32(b, flags - 4, 1.5f); }},
      {"no pairs of codes", [&](Bytes& b) { put16(b, flags + 3, 0); }},
      {"a clock of 60 seconds", [&](Bytes& b) { put16(b, clock, 60); }},
      {"a clock of -1 seconds", [&](Bytes& b) { put16(b, clock, -1); }},
      {"a clock of 60 minutes", [&](Bytes& b) { put16(b, clock + 2, 60); }},
      {"a clock of 32767 minutes", [&](Bytes& b) { put16(b, clock + 2, 32767); }},
      {"a clock of -32768 hours", [&](Bytes& b) { put16(b, clock + 4, -32768); }},
      {"a slot's piece past the pieces", [&](Bytes& b) { put16(b, occupancy, P); }},
      {"a piece's slot past the slots", [&](Bytes& b) { put16(b, occupancy + 6, P); }},
      {"a slot whose piece lies elsewhere", [&](Bytes& b) { put16(b, occupancy + 2, -1); }},
      {"a selected piece past the pieces", [&](Bytes& b) { put16(b, selection, P); }},
      {"a selected slot that is a piece", [&](Bytes& b) { put16(b, selection + 2, P - 1); }},
  };
  // The object array is kept to show that a refused file neither frees nor reloads the board.
  ztxb::SceneObject* objects = state().scene_objects.get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh save of the unchanged state, so only the one change makes the file
    // fail.
    put("SAVE4.ZTX", damaged(c.change));
    EXPECT_FALSE(ztxb::saved_game_valid("SAVE4.ZTX"));
    EXPECT_FALSE(ztxb::read_game("SAVE4.ZTX"));
    EXPECT_EQ(state().scene_objects.get(), objects);
    EXPECT_EQ(state().current_level, 1);
  }
  EXPECT_FALSE(ztxb::read_game("SAVE5.ZTX"));  // no such file
  put("SAVE4.ZTX", damaged([](Bytes&) {}));
  EXPECT_TRUE(ztxb::saved_game_valid("SAVE4.ZTX"));
  // The longest clock a game can run to.
  put("SAVE4.ZTX", damaged([&](Bytes& b) {
    put16(b, clock, 59);
    put16(b, clock + 2, 59);
    put16(b, clock + 4, 32767);
  }));
  EXPECT_TRUE(ztxb::saved_game_valid("SAVE4.ZTX"));
}

TEST_F(SaveFilesTest, TheLayoutOfABoardIsReadWithoutLoadingIt) {
  ztxb::BoardLayout layout;
  ASSERT_TRUE(ztxb::read_board_layout(0, &layout));
  ztxb_data::BoardFacts facts = ztxb_data::board_facts(0);
  EXPECT_EQ(layout.pieces, facts.pieces);
  EXPECT_EQ(layout.fixed, facts.fixed);
  // Reading board 0's layout leaves the loaded board 1 and its piece count in place.
  EXPECT_EQ(state().current_level, 1);
  EXPECT_EQ(state().piece_count, ztxb_data::board_facts(1).pieces);
  ASSERT_TRUE(ztxb::read_board_layout(1, &layout));
  for (int o = 0; o < layout.pieces; ++o) {
    EXPECT_EQ(layout.vertex_count[o], object(o).vertex_count) << o;
    EXPECT_EQ(layout.face_count[o], object(o).face_count) << o;
  }
}

// The names file: five records of a name and a used flag.
TEST_F(SaveFilesTest, ANamesRecordThatIsNoNameAndFlagReadsAsAnEmptySlot) {
  // A record has 80 bytes, with the name from byte 0 and the used flag in byte 79.
  auto record = [](const char* name, uint8_t used) {
    Bytes r(80, 0);
    std::memcpy(r.data(), name, std::strlen(name));
    r[79] = used;
    return r;
  };
  Bytes file;
  // The second record has flag 2, the third is empty, and the fourth is 80 'A's with no
  // terminating zero.
  for (const Bytes& r : {record("FIRST", 1), record("SECOND", 2), record("", 0), Bytes(80, 'A'), record("FIFTH", 1)})
    file.insert(file.end(), r.begin(), r.end());
  put("SAVENAME.ZTX", file);
  uint8_t names[400];
  ztxb::read_save_names(names);
  EXPECT_EQ(Bytes(names, names + 80), record("FIRST", 1));
  EXPECT_EQ(Bytes(names + 80, names + 160), Bytes(80, 0));   // a flag other than 0 or 1
  EXPECT_EQ(Bytes(names + 240, names + 320), Bytes(80, 0));  // no end to the name
  EXPECT_EQ(Bytes(names + 320, names + 400), record("FIFTH", 1));

  // The 100 bytes are the whole first record plus 20 bytes of the second, so every record from the
  // second on reads as zeros.
  file.resize(100);  // cut inside the second record
  put("SAVENAME.ZTX", file);
  ztxb::read_save_names(names);
  EXPECT_EQ(Bytes(names, names + 80), record("FIRST", 1));
  EXPECT_EQ(Bytes(names + 80, names + 400), Bytes(320, 0));

  // Without the file all 400 bytes read as zero, and writing always produces a 400-byte file.
  fs::remove(root / "SAVENAME.ZTX");
  ztxb::read_save_names(names);
  EXPECT_EQ(Bytes(names, names + 400), Bytes(400, 0));
  names[0] = 'Z';
  names[79] = 1;
  ASSERT_TRUE(ztxb::write_save_names(names));
  Bytes written = get("SAVENAME.ZTX");
  EXPECT_EQ(written.size(), 400u);
  EXPECT_EQ(written[0], 'Z');
}

}  // namespace
}  // namespace ztxb_test
