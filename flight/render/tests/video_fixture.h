// A booted PC with the game's screen records in its memory: a frame buffer,
// a left-eye buffer, a game palette, the DOS buffer of the VESA calls and a
// cleared world record for the view switches.
#pragma once
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "flight/core/input_state.h"
#include "flight/core/world.h"
#include "flight/render/raster_target.h"
#include "flight/render/video.h"
#include "platform/boot.h"
#include "platform/devices/screen.h"
#include "platform/devices/vga.h"
#include "platform/machine/clock.h"
#include "platform/machine/config.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "tests/support/golden.h"

namespace flight {

namespace video_test {

inline pc::Static<std::array<uint8_t, 307200>> frame;
inline pc::Static<std::array<uint8_t, 307200>> left_eye;
inline pc::Static<std::array<uint8_t, 768>> palette;
inline pc::Static<WorldState> world_record;

// A palette of our own: a spread of hues, no two entries alike.
inline void make_palette(uint8_t* p) {
  for (int i = 0; i < 256; ++i) {
    p[3 * i] = uint8_t((i * 5) & 63);
    p[3 * i + 1] = uint8_t((i / 4) & 63);
    p[3 * i + 2] = uint8_t(63 - ((i * 3) & 63));
  }
}

// 0xRRGGBB of a 6-bit DAC triple, widened as the display widens it.
inline uint32_t rgb6(uint8_t r, uint8_t g, uint8_t b) {
  auto w = [](uint32_t v) { return (v << 2) | (v >> 4); };
  return (w(r) << 16) | (w(g) << 8) | w(b);
}

inline void run_for(pc::Ticks t) {
  bool done = false;
  pc::Event end([&] { done = true; });
  end.schedule_in(t);
  while (!done) pc::idle();
}

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override { boot(pc::Config{}); }

  static void boot(const pc::Config& c) {
    pc::boot(c);
    std::memset(static_cast<void*>(world_record.get()), 0, sizeof(WorldState));
    world = world_record.get();
    frame->fill(0);
    left_eye->fill(0);
    make_palette(palette->data());
    *screen_buffer = frame->data();
    *game_palette = palette->data();
    stereo_buffer = nullptr;
    uint16_t segment = pc::dos_alloc(16);
    display_info_buffer = pc::linear(uint32_t(segment) * 16);
    saved_bios_mode = 0;
    bank_granularity = 0;
    current_display_bank = 0;
    hicolour_stereo_active = 0;
    saved_stereo_mode = 0;
    fade_active = 0;
    pointer_active = 0;
    pointer_frozen = 0;
    screen_mode_flags = kScreenMode320;
    raster_target = RasterTarget{};
  }

  static bool dac_equals(const uint8_t* p) {
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c)
        if (pc::vga().dac()[i][c] != (p[3 * i + c] & 63)) return false;
    return true;
  }

  static std::filesystem::path temp_png(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           (name + "_" + std::to_string(::getpid()) + ".png");
  }

  // The picture of the display now, written as a PNG and read back.
  static pc::Frame png_dump(const std::string& name) {
    std::string err;
    std::filesystem::path path = temp_png(name);
    EXPECT_TRUE(pc::dump_screen(path.string(), err)) << err;
    int w = 0, h = 0, n = 0;
    unsigned char* p = stbi_load(path.string().c_str(), &w, &h, &n, 3);
    pc::Frame f;
    if (p) {
      f.width = w;
      f.height = h;
      f.pixels.resize(size_t(w) * h);
      for (size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = (uint32_t(p[3 * i]) << 16) | (uint32_t(p[3 * i + 1]) << 8) | p[3 * i + 2];
      stbi_image_free(p);
    }
    std::filesystem::remove(path);
    return f;
  }

  // Compares the display's PNG dump with a committed picture byte for byte.
  static void expect_golden_png(const std::string& name) {
    std::string err;
    std::filesystem::path path = temp_png(name);
    ASSERT_TRUE(pc::dump_screen(path.string(), err)) << err;
    std::ifstream in(path, std::ios::binary);
    const std::string got(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(path);
    testing_support::expect_golden_file("flight/render/tests/golden/" + name + ".png", got,
                                        [&got](const std::filesystem::path& png) {
                                          std::ofstream(png, std::ios::binary) << got;
                                        });
  }
};

}  // namespace video_test

}  // namespace flight
