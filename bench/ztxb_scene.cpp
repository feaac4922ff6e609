// ztxb's scene: a full redraw of the largest sample board while the camera
// orbits it (transform, projection, sort, background, every face filled,
// the frame to the screen), against the plain copy of the view's rows into
// video memory that ends every frame. The ratio of the two is printed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "puzzle/pipeline_3d.h"
#include "puzzle/rasteriser.h"
#include "puzzle/tests/board_view.h"
#include "puzzle/tests/ztxb_pc.h"
#include "tools/ztxb_data.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLargestBoard = 2;

// A PC whose drive C: holds the sample data, with the largest board shown
// from the play camera.
struct Scene {
  fs::path drive = fs::temp_directory_path() / ("ztxb_bench_" + std::to_string(::getpid()));
  Scene() {
    fs::create_directories(drive);
    ztxb_test::write_sample_data(drive);
    ztxb_test::power_on_ztxb_pc(drive);
    ztxb_test::load_sample_board(kLargestBoard);
    ztxb_test::show_board_view(ztxb_test::kPlayCamera, 45 * 65536);
  }
  ~Scene() {
    pc::power_off();
    std::error_code ec;
    fs::remove_all(drive, ec);
  }
};

void BM_RedrawOrbitingScene(benchmark::State& state) {
  Scene scene;
  ztxb::PuzzleState& p = *ztxb::puzzle;
  for (auto _ : state) {
    ztxb::orbit_camera(0, 10);
    for (int o = 0; o < p.object_count; ++o) ztxb::project_object(o);
    for (int c = 0; c < p.creature_count; ++c) ztxb::project_creature(c);
    p.full_redraw = 1;
    // A turned view restores the whole width down to the panorama's edge.
    p.dirty_rect[0] = int16_t(0);
    p.dirty_rect[1] = int16_t(0);
    p.dirty_rect[2] = int16_t(319);
    p.dirty_rect[3] = int16_t(std::max(int(p.dirty_rect[3]), 250 - int(p.background_row)));
    ztxb::redraw_scene();
  }
}
BENCHMARK(BM_RedrawOrbitingScene);

void BM_CopyViewToScreen(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) ztxb::copy_rows_to_vram(ztxb::puzzle->view_bottom);
}
BENCHMARK(BM_CopyViewToScreen);

// Prints the redraw's processor time as a multiple of the copy's, both measured
// in this run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) time_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto redraw = time_.find("BM_RedrawOrbitingScene"), copy = time_.find("BM_CopyViewToScreen");
    if (redraw != time_.end() && copy != time_.end() && copy->second > 0)
      std::printf("ztxb scene redraw / view copy to the screen: %.1f\n", redraw->second / copy->second);
  }

 private:
  std::map<std::string, double> time_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
