// A booted PC whose drive C: is a fresh host folder and the current
// directory, with main's pool and data-file tables cleared, and the console
// captured.
#pragma once
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flight/core/data_files.h"
#include "flight/core/memory_pool.h"
#include "flight/core/tests/test_data.h"
#include "platform/boot.h"
#include "platform/machine/config.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/services/dos.h"

namespace flight {

namespace main_test {

namespace fs = std::filesystem;

inline void forget_table(DataFileEntry* table) {
  for (DataFileEntry* row = table; row->destination; ++row) {
    (*row->destination)->set_addr(0);
    if (row->end) (*row->end)->set_addr(0);
  }
}

// The data-file tables of the program's start-up, when the test binary holds
// them (shell/tests/dos_fixture.h); tests of the simulation alone have none.
inline std::vector<DataFileEntry*>& startup_tables() {
  static std::vector<DataFileEntry*> tables;
  return tables;
}

// The pool and the tables point into the memory of the PC before; a new PC
// starts without them.
inline void forget_pool_and_tables() {
  std::memset(pool_source_blocks, 0, sizeof pool_source_blocks);
  std::memset(pool_nodes, 0, sizeof pool_nodes);
  alloc_tag = 1;
  heap_update_stats();
  for (DataFileEntry* t : startup_tables()) forget_table(t);
}

class DosTest : public ::testing::Test {
 protected:
  fs::path root;
  int memory_mb = 16;

  void SetUp() override { boot(); }

  void boot() {
    static int counter = 0;
    root = fs::temp_directory_path() / ("main_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(root);
    fs::create_directories(root);
    pc::Config c;
    c.program = "main";
    c.headless = true;
    c.memory_mb = memory_mb;
    c.drives['C'].host_dir = root.string();
    c.cwd = "C:\\";
    pc::boot(c);
    forget_pool_and_tables();
    pc::dos_set_host_stdout(false);
    pc::dos_capture_console(true);
  }

  void TearDown() override {
    forget_pool_and_tables();
    pc::power_off();
    fs::remove_all(root);
  }

  // What the program printed, with the console's CR LF line ends as LF.
  std::string console() {
    std::string s = pc::dos_captured_console(), out;
    for (char c : s)
      if (c != '\r') out += c;
    return out;
  }

  void write_host(const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::path p = host_path(name);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // DOS keeps the names it creates in upper case; the host lookup ignores case.
  fs::path host_path(const std::string& name) {
    fs::path dir = root, want = fs::path(name);
    for (const fs::path& part : want) {
      fs::path found = dir / part;
      if (fs::exists(dir))
        for (const auto& e : fs::directory_iterator(dir))
          if (strcasecmp(e.path().filename().c_str(), part.c_str()) == 0) found = e.path();
      dir = found;
    }
    return dir;
  }

  std::vector<uint8_t> read_host(const std::string& name) {
    std::ifstream f(host_path(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }

  bool host_exists(const std::string& name) { return fs::exists(host_path(name)); }
};

}  // namespace main_test

}  // namespace flight
