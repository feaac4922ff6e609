// ztxb's scene: a full redraw of the largest sample board while the camera
// orbits it (transform, projection, sort, background, every face filled,
// the frame to the screen), against the plain copy of the view's rows into
// video memory that ends every frame. The ratio of the two is printed. The
// camera is as near as a player brings it to look at the pieces, so they
// fill most of the view as a played board's do (counter covered: the
// part of the view the faces cover, over the frames checked).
//
// Output: each frame as shown (the view's rows in video memory) and the
// picking buffer under it, against the golden; every 36 frames the board is
// shown again from the starting camera. The demonstration's copy: the screen
// after each copy, against the golden too.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/play_board.h"
#include "puzzle/rasteriser.h"
#include "puzzle/tests/board_view.h"
#include "puzzle/tests/ztxb_pc.h"
#include "tools/png_preview.h"
#include "tools/ztxb/ztxb_data.h"
#include "platform/devices/vga.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLargestBoard = 2;
// The camera as near as a player can bring it (144 units), looking down at
// 40 degrees: the pieces' faces cover some 58 % of the view (3 % from the
// camera a play starts with).
constexpr ztxb_test::Camera kNearCamera = {400, 2700, 144 * 65536};

// A PC whose drive C: holds the sample data, with the largest board shown
// from the near camera. The drive is a folder of the run's own under the
// temporary folder, removed with the scene or when a check stops the bench
// (bench/bench_files.h).
struct Scene {
  bench_files::TempDir folder{"ztxb_bench"};
  fs::path drive = folder.path;
  Scene() {
    ztxb_test::write_sample_data(drive);
    show();
  }
  // A PC switched on afresh: the redraws leave their traces in the game's
  // state (the face order, the rectangles flipped), which a new play starts
  // without.
  void show() const {
    ztxb_test::power_on_ztxb_pc(drive);
    ztxb_test::load_sample_board(kLargestBoard);
    ztxb_test::show_board_view(kNearCamera, 45 * 65536);
  }
  ~Scene() { pc::power_off(); }
};

// The piece that lies in the view (the selected one is lifted out of it),
// picked up this far off its slot in alternate frames (up is -y).
constexpr int kHeldPiece = 1;
constexpr int32_t kPickedUp = 12 * 65536;

void redraw_orbiting(ztxb::PuzzleState& p, int step) {
  ztxb::orbit_camera(0, step);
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

// The view's rows as video memory shows them, and the picking buffer's.
uint64_t shown_digest(ztxb::PuzzleState& p) {
  std::vector<uint8_t> screen(64000);
  pc::vga().mem_read(screen.data(), 0xA0000, 64000);
  const int w = p.view_right - p.view_left, h = p.view_bottom - p.view_top;
  bench_check::Digest d;
  d.add_value(bench_check::digest_rows(screen.data() + p.view_top * 320 + p.view_left, w, h, 320));
  d.add_value(bench_check::digest_rows(p.id_buffer.get() + p.view_top * 320 + p.view_left, w, h, 320));
  return d.value();
}

// The share of the view's pixels that the picking buffer names a piece at.
double covered(ztxb::PuzzleState& p) {
  int64_t n = 0, all = 0;
  for (int y = p.view_top; y < p.view_bottom; ++y)
    for (int x = p.view_left; x < p.view_right; ++x, ++all) n += p.id_buffer.get()[y * 320 + x] != 0;
  return all > 0 ? double(n) / double(all) : 0.0;
}

void write_screen_png(const std::string& png) {
  std::vector<uint8_t> screen(64000), dac(768);
  pc::vga().mem_read(screen.data(), 0xA0000, 64000);
  pc::outp(0x3C7, 0);
  for (uint8_t& c : dac) c = pc::inp(0x3C9);
  std::string error;
  if (!write_indexed_png(png, screen.data(), 320, 200, 320, dac.data(), error)) bench_check::fail(png + ": " + error);
}

// The redraw and the copy take turns in short blocks (a shared machine's
// noise falls on both alike); the ratio is printed for each repetition.
void BM_RedrawOrbitingScene(benchmark::State& state) {
  Scene scene;
  double cover = 0;
  int64_t frames = 0;
  // Frame k (1 to 36): an odd one orbits a step with the piece in its slot,
  // an even one stays with the piece picked up. Frame 0, which the runs that
  // size the blocks draw, is the first's camera over the piece picked up, so
  // that a run of one is checked against a kept frame too.
  int step = 0;
  bool picked_up = false;
  auto hold = [&](bool up) {
    if (up == picked_up) return;
    ztxb::lift_object(kHeldPiece, up ? -kPickedUp : kPickedUp);
    picked_up = up;
  };
  ztxb::orbit_camera(0, 10);
  hold(true);
  bench_check::Chunks c;
  c.name = "RedrawOrbitingScene";
  c.word = "frame";
  c.cycle = 36;
  c.start = [&](int64_t k) {
    if (k == 1) {
      scene.show();
      picked_up = false;
    }
    step = k % 2 == 1 ? 10 : 0;
    hold(k % 2 == 0);
  };
  c.digest = [&](int64_t) {
    cover += covered(*ztxb::puzzle);
    ++frames;
    return shown_digest(*ztxb::puzzle);
  };
  c.picture = [](int64_t, const std::string& png) { write_screen_png(png); };
  bench_check::against(state, "view_copy", [&] { redraw_orbiting(*ztxb::puzzle, step); },
                       [&] { ztxb::copy_rows_to_vram(ztxb::puzzle->view_bottom); }, std::move(c));
  state.counters["covered"] = frames > 0 ? cover / double(frames) : 0.0;
}
BENCHMARK(BM_RedrawOrbitingScene)->Repetitions(3);

// The demonstration's copy of the view to the screen (each zero pixel filled
// from the panorama or the floor, the overlay's pixels left as they are),
// against the same plain copy of the view's rows. Its chunks look from four
// heights and turns: the panorama's rows down the view, its lower edge in
// the view, the floor alone below it.
void BM_DemonstrationCopy(benchmark::State& state) {
  Scene scene;
  ztxb::load_demo_overlay();
  ztxb::PuzzleState& p = *ztxb::puzzle;
  constexpr int16_t kRows[] = {0, 120, 230, 260}, kColumns[] = {0, 639, 317, 100};
  bench_check::Chunks c;
  c.name = "DemonstrationCopy";
  c.word = "frame";
  c.cycle = 4;
  c.start = [&](int64_t k) {
    p.background_row = kRows[k - 1];
    p.background_column = kColumns[k - 1];
    pc::vga_fill(ztxb::kScreen, uint8_t(k), 64000);  // what the overlay keeps
  };
  c.digest = [&](int64_t) { return shown_digest(p); };
  c.picture = [](int64_t, const std::string& png) { write_screen_png(png); };
  bench_check::against(state, "view_copy", [&] { ztxb::copy_rect_to_screen(0, 0, 319, p.view_bottom - 1); },
                       [&] { ztxb::copy_rows_to_vram(p.view_bottom); }, std::move(c));
}
BENCHMARK(BM_DemonstrationCopy)->Repetitions(3);

// Prints each repetition's redraw time in view copies.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own reporter does.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto vs = r.counters.find("vs_view_copy");
      if (r.run_type != Run::RT_Iteration || vs == r.counters.end() || vs->second.value <= 0) continue;
      if (r.benchmark_name().find("DemonstrationCopy") != std::string::npos)
        std::printf("ztxb demonstration copy / view copy to the screen: %.2f\n", 1.0 / vs->second.value);
      else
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
