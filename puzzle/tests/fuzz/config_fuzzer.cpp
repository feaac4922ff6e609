// Fuzz target of CONFIG.DAT: read as the game reads it at start and after a
// demonstration, then written back.
#include "puzzle/main_loop.h"
#include "puzzle/tests/fuzz/ztxb_fuzz_world.h"

namespace ztxb_fuzz {
namespace {

std::string one_input(const uint8_t* data, size_t size) {
  return world().run("CONFIG.DAT", data, size, [] {
    ztxb::read_config(&ztxb::puzzle->config);
    ztxb::write_config(&ztxb::puzzle->config);
    ztxb::read_config(&ztxb::puzzle->config);
  });
}

std::vector<pc::fuzz::Bytes> seeds() {
  ztxb_data::Config odd;
  odd.camera_step = 30;
  odd.music_volume = -5;
  odd.effects_volume = 0x7FFFFFFF;
  return {ztxb_data::config_dat(), ztxb_data::config_dat(odd), {}};
}

}  // namespace
extern const pc::fuzz::Target kConfigTarget = {"ztxb_config", one_input, seeds, 100};
}  // namespace ztxb_fuzz

PC_FUZZER_ENTRY(ztxb_fuzz::kConfigTarget)
