// Fuzz target of the saved games and the slot names: byte 0 picks the file
// (a save of a board in play, or SAVENAME.ZTX), the rest is the file, read as
// the load dialog and the main loop read it and written back.
#include "puzzle/menus.h"
#include "puzzle/save_files.h"
#include "puzzle/tests/fuzz/ztxb_fuzz_world.h"

namespace ztxb_fuzz {
namespace {

void play_board_one() {
  ztxb_test::load_sample_board(1);
  ztxb::puzzle->current_level = 1;
}

// How many boards the sample set holds, as a loaded board tells it.
int sample_puzzle_count() {
  static const int count = [] {
    int n = 0;
    world().run("SAVE9.ZTX", nullptr, 0, [&] {
      play_board_one();
      n = ztxb::puzzle->puzzle_count;
    });
    return n;
  }();
  return count;
}

std::string one_input(const uint8_t* data, size_t size) {
  if (size == 0) return "";
  if (data[0] % 2 == 0) {
    int puzzles = sample_puzzle_count();
    return world().run("SAVE1.ZTX", data + 1, size - 1, [puzzles] {
      // A refused save costs no board: the check needs only the board count.
      // One it takes is loaded over a board in play, as the game loads it.
      ztxb::puzzle->puzzle_count = int16_t(puzzles);
      if (ztxb::saved_game_valid("SAVE1.ZTX")) {
        play_board_one();
        ztxb::free_level();
        if (ztxb::read_game("SAVE1.ZTX")) ztxb::write_game("SAVE1.ZTX");
      }
    });
  }
  return world().run("SAVENAME.ZTX", data + 1, size - 1, [] {
    uint8_t names[400];
    ztxb::read_save_names(names);
    ztxb::write_save_names(names);
  });
}

pc::fuzz::Bytes board_save() {
  pc::fuzz::Bytes out;
  world().run("SAVE9.ZTX", nullptr, 0, [&] {
    play_board_one();
    std::vector<uint8_t> v = ztxb::saved_game_bytes();
    out.assign(v.begin(), v.end());
  });
  return out;
}

std::vector<pc::fuzz::Bytes> seeds() {
  pc::fuzz::Bytes names(400, 0);
  const char first[] = "FIRST GAME";
  std::copy(first, first + sizeof first - 1, names.begin());
  names[79] = 1;
  names[80 + 79] = 2;
  return {pc::fuzz::tagged(0, board_save()), pc::fuzz::tagged(1, names), {1}};
}

}  // namespace
extern const pc::fuzz::Target kSavesTarget = {"ztxb_saves", one_input, seeds, 100};
}  // namespace ztxb_fuzz

PC_FUZZER_ENTRY(ztxb_fuzz::kSavesTarget)
