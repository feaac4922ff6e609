// Fuzz target of the boards file: BRDS.DAT loaded as a board is, board 0 or 1.
#include "puzzle/boards_file.h"
#include "puzzle/save_files.h"
#include "puzzle/tests/fuzz/ztxb_fuzz_world.h"

namespace ztxb_fuzz {
namespace {

std::string one_input(const uint8_t* data, size_t size) {
  int board = size && (data[size - 1] & 1);
  return world().run("BRDS.DAT", data, size, [board] {
    ztxb_test::load_sample_board(board);
    ztxb::free_level();
  });
}

std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<pc::fuzz::Bytes> out = {ztxb_data::brds_dat()};
  pc::fuzz::Bytes other = out[0];
  other.push_back(1);
  out.push_back(other);
  return out;
}

}  // namespace
extern const pc::fuzz::Target kBoardsTarget = {"ztxb_boards", one_input, seeds, 150};
}  // namespace ztxb_fuzz

PC_FUZZER_ENTRY(ztxb_fuzz::kBoardsTarget)
