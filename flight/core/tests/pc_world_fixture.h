// A test world on a running PC: drive C: is a fresh temporary folder and the
// current directory C:\, so the game's relative paths ("levels/...",
// "data/...") and "c:/vorlan.cd/..." land in it. The work buffer is a
// 70,000-byte block of the PC's memory.
#pragma once
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flight/core/data_files.h"
#include "flight/core/memory_pool.h"
#include "flight/core/tests/world_fixture.h"
#include "platform/boot.h"
#include "platform/services/dos.h"
#include "tools/main/main_levels.h"

namespace flight {

class PcWorldTest : public WorldTest {
 protected:
  std::filesystem::path drive_c;

  void SetUp() override {
    char t[] = "/tmp/flight_test_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    drive_c = t;
    pc::Config cfg;
    cfg.headless = true;
    cfg.drives['C'].host_dir = drive_c.string();
    cfg.cwd = "C:\\";
    pc::boot(cfg);
    pc::dos_set_host_stdout(false);
    WorldTest::SetUp();
    *work_buffer = work_area()->data();
  }

  void TearDown() override {
    *work_buffer = nullptr;
    // The pool outlives this PC in the test process; the next test's PC
    // must build its own rather than hand out blocks of this one.
    pool_release_all();
    pc::power_off();
    std::error_code ec;
    std::filesystem::remove_all(drive_c, ec);
  }

  // A file on drive C:, by its path under the drive's folder.
  void put_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::path p = drive_c / path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // levels/dlevels.dat and .tab on drive C: holding the records as given
  // (plain, or already packed).
  void put_level_files(const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint8_t> dat, tab;
    build_level_files(records, &dat, &tab);
    put_file("levels/dlevels.dat", dat);
    put_file("levels/dlevels.tab", tab);
  }

  // The sample levels, each first changed by `edit` when one is given.
  void put_sample_levels(void (*edit)(LevelRecord*) = nullptr) {
    std::vector<std::vector<uint8_t>> records;
    for (int n = 0; n < kSampleLevels; ++n) {
      LevelRecord r;
      make_sample_level(n, &r);
      if (edit) edit(&r);
      auto p = reinterpret_cast<const uint8_t*>(&r);
      records.emplace_back(p, p + sizeof r);
    }
    put_level_files(records);
  }

  static pc::Static<std::array<uint8_t, kWorkBufferSize>>& work_area();
};

// Placed with the program's other globals, before the PC starts.
inline pc::Static<std::array<uint8_t, kWorkBufferSize>> pc_test_work_area;
inline pc::Static<std::array<uint8_t, kWorkBufferSize>>& PcWorldTest::work_area() { return pc_test_work_area; }

}  // namespace flight
