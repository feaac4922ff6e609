// Fuzz target of the animation files: the input is an animation file on drive
// C: played through the file player into a screen buffer with guard bytes
// behind it. Whatever the file holds, the player ends, prints at most one of
// its two frame errors and writes nothing past the buffer.
#include <array>
#include <cstring>

#include "flight/core/data_files.h"
#include "flight/frontend/flic_player.h"
#include "flight/render/video.h"
#include "platform/tests/fuzz_target.h"
#include "tools/formats/flic_writer.h"

namespace flight::flic_fuzz {
namespace {

constexpr uint32_t kScreenBytes = 71040, kGuard = 256;
pc::Static<std::array<uint8_t, kScreenBytes + kGuard>> screen_area;
pc::Static<std::array<uint8_t, kWorkBufferSize>> work_area;

std::string one_input(const uint8_t* data, size_t size) {
  static pc::fuzz::DiskWorld disk("main");
  disk.power_on();
  disk.put("ANIM.FLC", data, size);
  std::string problem;
  std::string failure = pc::fuzz::run_loader([&] {
    screen_buffer->set_addr(screen_area.addr());
    work_buffer->set_addr(work_area.addr());
    screen_width = 320;
    screen_height = 200;
    screen_area->fill(0xEE);
    std::strcpy(flic_file_name, "c:\\anim.flc");
    flic_frame_time = 0;  // no waiting between frames
    flic_frame_callback = nullptr;
    static const CueRow cue[] = {{0, 'A', 0, 0}, {kCueEnd, 0, 0, 0}};
    play_flic(0, 1, cue);
    for (uint32_t i = kScreenBytes; i < kScreenBytes + kGuard; ++i)
      if ((*screen_area)[i] != 0xEE) problem = "a write past the screen buffer";
    screen_buffer->set_addr(0);
    work_buffer->set_addr(0);
  });
  return failure.empty() ? problem : failure;
}

std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<std::vector<uint8_t>> pictures;
  for (int k = 0; k < 3; ++k) {
    std::vector<uint8_t> p(size_t(64 * 40));
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i / 64 + k * 3) % 7 == 0 ? 5 : (i * (k + 3)) % 11);
    pictures.push_back(p);
  }
  std::vector<uint8_t> palette(768);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i % 64);
  const auto& a = pictures[0];
  const auto& b = pictures[1];
  return {
      flic_animation(pictures, palette, 64, 40),
      flic_file({flic_frame({flic_copy_chunk(a), flic_colour_chunk(11, palette, 4, 9)}, 64, 40),
                 flic_frame({flic_byte_delta_chunk(a, b, 64, 40), flic_stamp_chunk()}, 64, 40),
                 flic_frame({flic_black_chunk()}, 64, 40), flic_frame_of_type(0xF100, {1, 2, 3, 4}),
                 flic_frame({flic_byte_run_chunk(b, 64, 40)}, 64, 40)},
                64, 40),
      {},
  };
}

}  // namespace
extern const pc::fuzz::Target kFlicTarget = {"main_flic", one_input, seeds, 150};
}  // namespace flight::flic_fuzz

PC_FUZZER_ENTRY(flight::flic_fuzz::kFlicTarget)
