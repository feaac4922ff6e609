// A whole program run on the headless PC, in a child process of its own. The
// programs keep their state in globals, as the DOS programs did, and a DOS
// program always started with them as the image loaded them: a second run in
// the same process would start from what the first left (another screen mode,
// the level already made, the score carried on, the heap used up) and time
// other work. A fork gives every run the state of the first.
#pragma once
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench/bench_files.h"
#include "bench/output_check.h"
#include "platform/devices/screen.h"
#include "platform/devices/vga.h"
#include "platform/host/run.h"
#include "platform/machine/clock.h"

namespace bench_program {

// A file of its own under the temporary folder (bench/bench_files.h), named
// prefix_XXXXXX plus `suffix`, holding `text`; removed with this object, or
// when a check stops the bench. `path` is empty when it cannot be made.
struct TempFile {
  std::string path;
  TempFile(const std::string& prefix, const std::string& suffix, const std::string& text = "") {
    std::string pattern = (bench_files::temp_dir() / (prefix + "_XXXXXX" + suffix)).string();
    const int fd = mkstemps(pattern.data(), int(suffix.size()));
    if (fd < 0) return;
    bench_files::Made::add(pattern);
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    if (written) {
      path = pattern;
      return;
    }
    std::remove(pattern.c_str());
    bench_files::Made::forget(pattern);
  }
  ~TempFile() {
    if (path.empty()) return;
    std::remove(path.c_str());
    bench_files::Made::forget(path);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

// What a run's child leaves for the bench: memory that the child writes (from
// an observer the program calls, set before the fork) and the bench reads
// once the run has ended. T holds plain values only, no pointers into the
// child's heap.
template <class T>
class SharedRecord {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SharedRecord() {
    void* m = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m != MAP_FAILED) record_ = new (m) T{};
  }
  ~SharedRecord() {
    if (record_) munmap(record_, sizeof(T));
  }
  SharedRecord(const SharedRecord&) = delete;
  SharedRecord& operator=(const SharedRecord&) = delete;
  explicit operator bool() const { return record_ != nullptr; }
  T& operator*() { return *record_; }
  T* operator->() { return record_; }
  void clear() { *record_ = T{}; }

 private:
  T* record_ = nullptr;
};

// The bytes the display shows a picture from, as at the last retrace: the
// cells or pixels of the screen from its start address (every plane), the
// DAC and the registers that say how they are read.
inline void add_shown(bench_check::Digest& d) {
  const pc::Vga& v = pc::vga();
  const pc::VideoKind kind = v.kind();
  const int width = v.width(), height = v.height();
  d.add_value(uint8_t(kind));
  d.add_value(v.pixel_mask());
  d.add_value(int32_t(width));
  d.add_value(int32_t(height));
  // `n` bytes of `memory` (of `size`, a power of two) from `at`, wrapping at its end.
  auto add_wrapped = [&d](const uint8_t* memory, uint32_t size, uint32_t at, uint32_t n) {
    at &= size - 1;
    const uint32_t first = std::min(n, size - at);
    d.add(memory + at, first);
    if (first < n) d.add(memory, n - first);
  };
  if (kind == pc::VideoKind::Text) {
    d.add_value(uint8_t(v.text_cursor_visible()));
    d.add_value(v.text_cursor_address());
    const uint32_t start = uint32_t(v.latched_start()) * 2, stride = v.row_pitch() * 2;
    for (int r = 0; r < height; ++r)
      add_wrapped(v.text(), pc::Vga::kTextSize, start + uint32_t(r) * stride, uint32_t(v.text_columns()) * 2);
  } else if (kind == pc::VideoKind::Planar16 || kind == pc::VideoKind::Colour256) {
    // Four planes interleaved, a byte address of each plane a group of four.
    const uint32_t groups = uint32_t(width) / (kind == pc::VideoKind::Colour256 ? 4 : 8);
    for (int y = 0; y < height; ++y)
      add_wrapped(v.vram(), 0x40000, (v.latched_start() + uint32_t(y) * v.row_pitch()) * 4, groups * 4);
    for (int i = 0; i < 16; ++i) d.add_value(v.attribute_palette(i));
  } else {
    d.add(v.vram(), size_t(width) * size_t(height) * (kind == pc::VideoKind::Linear16 ? 2 : 1));
  }
  d.add(v.dac(), 768);
}

// What the screen showed through a run, `kSeconds` seconds of PC time at
// most, digested in the run's own process at every retrace at which the
// picture may have changed (the VGA's count of changes moved): a picture a
// frame the program drew, whatever it drew (watch_screen()). Second n's
// digest chains the pictures shown in it.
template <int kSeconds>
struct ScreenSeen {
  uint64_t digest[kSeconds];
  int64_t pictures;         // digested
  int64_t seconds;          // up to the last the run reached
  uint64_t last_change;     // the VGA's count of changes at the last picture
  double digest_cpu_s;      // host CPU seconds the digests took
};

// Digests each picture shown into `seen`, which the run's child writes; set
// before the run (the child inherits the listener). When `review` is not
// empty, the first picture of each second is written there too
// (second_<n>.png), for a renewed golden to be looked at.
template <int kSeconds>
void watch_screen(SharedRecord<ScreenSeen<kSeconds>>& seen, const std::string& review) {
  ScreenSeen<kSeconds>* s = &*seen;
  pc::vga().set_retrace_listener("bench", [s, review] {
    const pc::Vga& v = pc::vga();
    const int64_t second = pc::now() / pc::kPitHz;
    if (second >= kSeconds) return;
    // A second whose picture stays as it was is still a second of the run.
    s->seconds = std::max(s->seconds, second + 1);
    if (s->pictures > 0 && v.changes() == s->last_change) return;  // the picture shown already
    const int64_t t0 = bench_yardstick::thread_cpu_ns();
    s->last_change = v.changes();
    const bool first = s->digest[second] == 0;
    bench_check::Digest d;
    d.add_value(s->digest[second]);
    add_shown(d);
    s->digest[second] = d.value();
    ++s->pictures;
    if (first && !review.empty()) {
      std::string error;
      pc::write_png(review + "/second_" + std::to_string(second + 1) + ".png", pc::render_screen(false), error);
    }
    s->digest_cpu_s += double(bench_yardstick::thread_cpu_ns() - t0) / 1e9;
  });
}

inline void stop_watching_screen() { pc::vga().set_retrace_listener("bench", nullptr); }

struct Outcome {
  int exit_code = -1;         // the program's, or -1 when it did not end by itself
  double cpu_s = 0, wall_s = 0;  // the child's host CPU time, and the wall time it took
  std::string error;          // why there is no exit code
};

// A copy of `from` in a folder of its own under the temporary folder,
// removed with this object or when a check stops the bench; `path` is empty
// when it cannot be made.
struct TempCopy {
  bench_files::TempDir dir{"bench_run"};
  std::string path;
  explicit TempCopy(const std::string& from) {
    if (dir.path.empty()) return;
    std::error_code e;
    std::filesystem::copy(from, dir.path, std::filesystem::copy_options::recursive, e);
    if (!e) path = dir.path.string();
  }
};

// Runs `entry` as run_program would from a shell, in a copy of `sample` (the
// generated sample, which a run must not change), with `args` (args[0] the
// program's name), what it prints on stdout going to `stdout_to`. A run still going
// after `deadline_s` of wall time is killed: the host options should have
// ended it long before.
inline Outcome run_in_child(const std::string& sample, const std::vector<std::string>& args, pc::ProgramMain entry,
                            const std::string& stdout_to = "/dev/null", double deadline_s = 600) {
  Outcome o;
  if (!std::filesystem::is_directory(sample)) {
    o.error = "no folder " + sample + ": build the sample_data target";
    return o;
  }
  const TempCopy copy(sample);
  if (copy.path.empty()) {
    o.error = "cannot copy " + sample;
    return o;
  }
  const std::string& folder = copy.path;
  std::fflush(nullptr);  // or the child flushes the bench's own buffered output too
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    o.error = "cannot start a process";
    return o;
  }
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0 || !std::freopen(stdout_to.c_str(), "w", stdout)) _exit(126);
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int code = pc::run_program(argv[0], int(argv.size() - 1), argv.data(), entry);
    std::fflush(nullptr);
    _exit(code);
  }
  // Woken when the child ends (a pidfd), or every 10 ms where the kernel has none.
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (done < 0 || waited > deadline_s) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      if (pidfd >= 0) close(pidfd);
      o.error = done < 0 ? "lost the run's process" : "the run did not end within " + std::to_string(int(deadline_s)) + " s";
      return o;
    }
    pollfd ended{pidfd, POLLIN, 0};
    if (pidfd < 0 || poll(&ended, 1, 1000) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (pidfd >= 0) close(pidfd);
  o.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  o.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  if (WIFEXITED(status))
    o.exit_code = WEXITSTATUS(status);
  else
    o.error = "the run died of signal " + std::to_string(WTERMSIG(status));
  return o;
}

// Stops the bench unless the run ended at its --time-limit (exit code 124),
// having played all the time it was given.
inline void require_full_time(const Outcome& run, const std::string& what) {
  if (run.exit_code != 124)
    bench_check::fail(what + " did not last its time (" +
                      (run.error.empty() ? "exit code " + std::to_string(run.exit_code) : run.error) + ")");
}

}  // namespace bench_program
