// Fuzz target of the graphics kit's picture loaders, which read kelvar's GIF
// screens and its PCX character pictures (.CHR, .TIM, .FAC, .BK1, .BK2): byte 0
// picks GIF or PCX and the screen mode, the rest is the file.
#include "platform/kits/gfx_kit.h"
#include "platform/tests/fuzz_target.h"
#include "tools/kelvar/kelvar_data.h"

namespace kelvar::fuzz {
namespace {

std::string one_input(const uint8_t* data, size_t size) {
  static pc::fuzz::DiskWorld disk("kelvar");
  if (size == 0) return "";
  bool gif = data[0] & 1;
  int mode = data[0] & 2 ? 18 : 19;
  disk.power_on();
  disk.put(gif ? "PIC.GIF" : "PIC.PCX", data + 1, size - 1);
  return pc::fuzz::run_loader([gif, mode] {
    gfx_init();
    gfx_set_mode(mode);
    gfx_alloc_page(1);
    gfx_set_page(1);
    if (gif) gfx_show_gif("PIC.GIF");
    else gfx_show_pcx("PIC.PCX");
    gfx_copy_page(1, 0);
  });
}

std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<pc::fuzz::Bytes> out;
  auto with = [&out](uint8_t selector, const std::vector<uint8_t>& file) {
    out.push_back(pc::fuzz::tagged(selector, file));
  };
  with(1, kelvar_data::gif_bytes(kelvar_data::character_face(0, 1, "ANNA")));
  with(0, kelvar_data::pcx_bytes(kelvar_data::character_face(1, 2, "BORG"), 3, 4));
  with(0, kelvar_data::pcx_bytes(kelvar_data::Picture(17, 9, 3)));
  with(3, kelvar_data::gif_bytes(kelvar_data::Picture(64, 48, 2)));
  return out;
}

}  // namespace
extern const pc::fuzz::Target kPicturesTarget = {"kelvar_pictures", one_input, seeds, 150};
}  // namespace kelvar::fuzz

PC_FUZZER_ENTRY(kelvar::fuzz::kPicturesTarget)
