// A headless PC for the benchmarks that read or write files: drive C: is a
// fresh temporary folder (bench/bench_files.h) and the current directory,
// removed with the PC or when a check stops the bench.
#pragma once
#include <filesystem>
#include <string>

#include "bench/bench_files.h"
#include "platform/boot.h"

struct HeadlessPc {
  bench_files::TempDir folder;
  std::filesystem::path drive;

  explicit HeadlessPc(const std::string& name) : folder(name), drive(folder.path) {
    bench_files::require(!drive.empty(), "cannot make a folder for drive C: under " + bench_files::temp_dir().string());
    boot();
  }
  // Switched on again, as it was at first (the drive's files stay).
  void boot() const {
    pc::Config cfg;
    cfg.headless = true;
    cfg.drives['C'].host_dir = drive.string();
    cfg.cwd = "C:\\";
    pc::boot(cfg);
  }
  ~HeadlessPc() { pc::power_off(); }
  HeadlessPc(const HeadlessPc&) = delete;
  HeadlessPc& operator=(const HeadlessPc&) = delete;
};
