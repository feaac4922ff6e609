// main's landscape view: one 640 x 480 frame over the first sample level with
// every switch of the plain view on (sky, reflections, shadows, the
// smoothing filter), the camera turning a little each frame, against a plain
// copy of a 640 x 480 frame (307,200 bytes). The ratio of the two is printed.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "flight/core/landscape.h"
#include "flight/core/world.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/landscape_view.h"
#include "flight/render/video.h"
#include "platform/boot.h"
#include "platform/machine/memory.h"
#include "tools/main_data.h"
#include "tools/main_levels.h"

namespace flight {
namespace {

pc::Static<std::array<uint8_t, 307200>> frame;
pc::Static<std::array<uint8_t, 307200>> copy_source;
pc::Static<std::array<uint8_t, 307200>> spare;
pc::Static<std::array<uint8_t, 768>> palette;
pc::Static<std::array<uint8_t, 65536>> sky;
pc::Static<WorldState> world_record;
pc::Static<GameState> game_record;

// On the sample level's shore, as the view tests see it: land, beach and sea.
constexpr uint16_t kBayX = 0xC880, kBayY = 0xA580;

void set_up_scene(uint8_t smoothing) {
  pc::boot(pc::Config{});
  std::memset(static_cast<void*>(world_record.get()), 0, sizeof(WorldState));
  std::memset(static_cast<void*>(game_record.get()), 0, sizeof(GameState));
  world = world_record.get();
  game_state = game_record.get();
  static LevelRecord level;
  make_sample_level(0, &level);
  generate_landscape(level);
  std::vector<uint8_t> p = sample_palette(), page = sample_tile_page(32), s = sample_sky();
  std::copy(p.begin(), p.end(), palette->begin());
  std::copy(s.begin(), s.end(), sky->begin());
  *game_palette = palette->data();
  *sky_texture = sky->data();
  *sky_texture_end = sky->data() + sky->size();
  sample_drawing_tables(p, page);  // the tables and the tile pointers
  set_tile_uv_extent(32);
  world->tile_size = 32;
  world->reflections = 1;
  world->sky = 1;
  world->shadows = 1;
  world->smoothing = smoothing;
  world->view_size = 40;
  *screen_buffer = frame->data();
  stereo_buffer = spare->data();
  screen_width = 640;
  screen_height = 480;
  screen_mode_flags = kScreenMode640;
}

void BM_LandscapeFrame640(benchmark::State& state) {
  set_up_scene(uint8_t(state.range(0)));
  int32_t heading = 0;
  for (auto _ : state) {
    set_view_window(40);
    draw_view(frame->data(), kBayX, kBayY, heading, terrain_height_at(kBayX, kBayY) + 300, 0, 0, 128);
    heading = (heading + 37) & 2047;
    benchmark::DoNotOptimize(frame->data());
  }
}
BENCHMARK(BM_LandscapeFrame640)->Arg(1)->Arg(0);

void BM_CopyFrame640(benchmark::State& state) {
  for (int i = 0; i < 307200; ++i) copy_source->at(size_t(i)) = uint8_t(i * 7);
  for (auto _ : state) {
    std::memcpy(frame->data(), copy_source->data(), 307200);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyFrame640);

// Prints each frame's processor time as a multiple of the copy's, both
// measured in this run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) time_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto copy = time_.find("BM_CopyFrame640");
    if (copy == time_.end() || copy->second <= 0) return;
    for (const char* name : {"BM_LandscapeFrame640/1", "BM_LandscapeFrame640/0"}) {
      auto frame = time_.find(name);
      if (frame != time_.end())
        std::printf("landscape frame 640 x 480 (%s) / frame copy: %.1f\n",
                    std::string(name).back() == '1' ? "smoothing on" : "smoothing off", frame->second / copy->second);
    }
  }

 private:
  std::map<std::string, double> time_;
};

}  // namespace
}  // namespace flight

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  flight::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
