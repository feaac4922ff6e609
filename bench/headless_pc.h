// A headless PC for the benchmarks that read or write files: drive C: is a
// fresh temporary folder and the current directory, removed with the PC.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/boot.h"

struct HeadlessPc {
  std::filesystem::path drive;

  explicit HeadlessPc(const std::string& name) {
    std::string pattern = "/tmp/" + name + "_XXXXXX";
    drive = mkdtemp(pattern.data());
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
  ~HeadlessPc() {
    pc::power_off();
    std::error_code ec;
    std::filesystem::remove_all(drive, ec);
  }
  HeadlessPc(const HeadlessPc&) = delete;
  HeadlessPc& operator=(const HeadlessPc&) = delete;
};
