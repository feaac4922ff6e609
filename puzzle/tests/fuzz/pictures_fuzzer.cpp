// Fuzz target of the run-length pictures: byte 0 picks the container (MISC,
// SCRS, SPRITES, BUTTONS, HELPMSG), the rest is the file, read by the loaders
// that take pictures from it.
#include "puzzle/asset_files.h"
#include "puzzle/boards_file.h"
#include "puzzle/save_files.h"
#include "puzzle/tests/fuzz/ztxb_fuzz_world.h"

namespace ztxb_fuzz {
namespace {

// The order matches data[0] % 5 and the seed tags; BUTTONS.DAT and HELPMSG.DAT both reach the
// default case of read_pictures.
const char* const kContainers[] = {"MISC.DAT", "SCRS.DAT", "SPRITES.DAT", "BUTTONS.DAT", "HELPMSG.DAT"};

// Gives the readers a destination as a linear address; blocks are never freed here, but each
// World::run switches the PC off and on again.
uint32_t block(uint32_t size) { return pc::linear_of(crt::malloc(size)); }

void read_pictures(int container) {
  switch (container) {
    case 0: {
      // Each block is width times height bytes, for example 184 × 54 = 9936 for the level panel.
      ztxb::read_misc_picture(ztxb::kMiscLevelPanel, 184, 54, block(184 * 54));
      ztxb::read_misc_picture(ztxb::kMiscSolvedPicture, 184, 132, block(184 * 132));
      uint8_t* strip;
      int16_t w, h;
      ztxb::read_misc_bitmap(ztxb::kMiscDigitStrip, &strip, &w, &h);
      ztxb::read_exit_screen(0, true, block(64000));
      break;
    }
    case 1: ztxb::load_screen(0, block(64000), true); break;
    case 2:
      // SPRITES.DAT is only read through a full board load, which is then freed.
      ztxb_test::load_sample_board(0);
      ztxb::free_level();
      break;
    default:
      ztxb::read_panel_images();
      ztxb::free_panel_images();
      break;
  }
}

std::string one_input(const uint8_t* data, size_t size) {
  // An empty input has no container byte.
  if (size == 0) return "";
  int container = data[0] % 5;
  return world().run(kContainers[container], data + 1, size - 1, [container] { read_pictures(container); });
}

std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<pc::fuzz::Bytes> out;
  const pc::fuzz::Bytes files[] = {ztxb_data::misc_dat(), ztxb_data::scrs_dat(), ztxb_data::sprites_dat(),
                                   ztxb_data::buttons_dat(), ztxb_data::helpmsg_dat()};
  // Seed i pairs tag i with the file of kContainers[i].
  for (uint8_t i = 0; i < 5; ++i) out.push_back(pc::fuzz::tagged(i, files[i]));
  return out;
}

}  // namespace
extern const pc::fuzz::Target kPicturesTarget = {"ztxb_pictures", one_input, seeds, 80};
}  // namespace ztxb_fuzz

PC_FUZZER_ENTRY(ztxb_fuzz::kPicturesTarget)
