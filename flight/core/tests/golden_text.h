// The simulation tests' golden text files in flight/core/tests/golden, with
// the pictures they stand for; their map lines hash with pc::fnv1a.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/devices/screen.h"
#include "platform/machine/fnv_hash.h"
#include "tests/support/golden.h"

namespace flight {

using testing_support::updating_golden;

// `picture`, when the text stands for one, is written for review whenever the
// golden is rewritten or differs.
inline void expect_golden_text(const std::string& text, const char* name,
                               const testing_support::GoldenPicture& picture = {}) {
  testing_support::expect_golden_file(std::string("flight/core/tests/golden/") + name, text, picture);
}

// Pictures of one height side by side, for a golden that stands for several
// (one a level).
inline pc::Frame side_by_side(const std::vector<pc::Frame>& frames) {
  pc::Frame all;
  for (const pc::Frame& f : frames) all.width += f.width, all.height = std::max(all.height, f.height);
  all.pixels.assign(size_t(all.width) * size_t(all.height), 0);
  int left = 0;
  for (const pc::Frame& f : frames) {
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) all.at(left + x, y) = f.at(x, y);
    left += f.width;
  }
  return all;
}

inline testing_support::GoldenPicture picture_of(pc::Frame frame) {
  return [frame = std::move(frame)](const std::filesystem::path& png) {
    std::string error;
    EXPECT_TRUE(pc::write_png(png.string(), frame, error)) << error;
  };
}

}  // namespace flight
