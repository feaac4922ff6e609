// ztxb's scene: a full redraw of the largest sample board while the camera
// orbits it (transform, projection, sort, background, every face filled,
// the frame to the screen), against the plain copy of the view's rows into
// video memory that ends every frame. The ratio of the two is printed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/rasteriser.h"
#include "puzzle/tests/board_view.h"
#include "puzzle/tests/ztxb_pc.h"
#include "tools/ztxb/ztxb_data.h"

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

void redraw_orbiting(ztxb::PuzzleState& p) {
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

// Stops the bench unless the last redraw filled the board's faces: its view
// against the background alone (what the redraw restores before the faces
// go over it) must differ over a part of it, and the picking buffer must name
// each of the board's pieces (object k as k + 1).
void require_faces_drawn(ztxb::PuzzleState& p) {
  const int x0 = p.view_left, x1 = p.view_right, y0 = p.view_top, y1 = p.view_bottom;
  std::vector<uint8_t> drawn;
  std::vector<bool> named(256);
  for (int y = y0; y < y1; ++y) {
    drawn.insert(drawn.end(), p.draw_buffer.get() + y * 320 + x0, p.draw_buffer.get() + y * 320 + x1);
    for (int x = x0; x < x1; ++x) named[p.id_buffer.get()[y * 320 + x]] = true;
  }
  const int16_t view[4] = {int16_t(x0), int16_t(y0), int16_t(x1 - 1), int16_t(y1 - 1)};
  std::copy(view, view + 4, p.dirty_rect);
  ztxb::restore_background();
  size_t covered = 0;
  for (int y = y0; y < y1; ++y)
    covered += bench_check::differing(&drawn[size_t((y - y0) * (x1 - x0))], p.draw_buffer.get() + y * 320 + x0, size_t(x1 - x0));
  int unnamed = 0;
  for (int k = 0; k < p.piece_count; ++k) unnamed += !named[size_t(k + 1)];
  // The sample board's two pieces cover some 3 % of the view as it turns.
  bench_check::require(covered * 100 > drawn.size(), "the redraw drew faces over " + std::to_string(covered) + " of the view's " +
                                                        std::to_string(drawn.size()) + " pixels");
  bench_check::require(p.piece_count > 0 && unnamed == 0, "the redraw left " + std::to_string(unnamed) + " of the board's " +
                                                             std::to_string(p.piece_count) + " pieces out of the picking buffer");
}

// The redraw and the copy take turns in short blocks (a shared machine's
// noise falls on both alike); the ratio is printed for each repetition.
void BM_RedrawOrbitingScene(benchmark::State& state) {
  Scene scene;
  ztxb::PuzzleState& p = *ztxb::puzzle;
  std::memset(p.draw_buffer.get(), 0, 128000);
  bench_yardstick::against(state, "view_copy", [&] { redraw_orbiting(p); },
                           [&] { ztxb::copy_rows_to_vram(ztxb::puzzle->view_bottom); });
  require_faces_drawn(p);
}
BENCHMARK(BM_RedrawOrbitingScene)->Repetitions(3);

// Prints each repetition's redraw time in view copies.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own reporter does.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto vs = r.counters.find("vs_view_copy");
      if (r.run_type == Run::RT_Iteration && vs != r.counters.end() && vs->second.value > 0)
        std::printf("ztxb scene redraw / view copy to the screen: %.1f (goal at most 20)\n", 1.0 / vs->second.value);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
