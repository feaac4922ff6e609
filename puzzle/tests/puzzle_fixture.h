// A virtual PC with drive C: on a fresh host folder holding the generated
// sample data, and ztxb's state back at zero.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/kits/crt.h"
#include "platform/machine/clock.h"
#include "platform/machine/config.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "puzzle/boards_file.h"
#include "puzzle/keyboard_isr.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/play_board.h"
#include "puzzle/puzzle_state.h"
#include "puzzle/save_files.h"
#include "puzzle/tests/ztxb_pc.h"
#include "tools/ztxb/ztxb_data.h"

namespace ztxb_test {

namespace fs = std::filesystem;
using ztxb_data::Bytes;

constexpr int32_t kOne = 65536;  // 1.0 in the program's 16.16 fixed point

class PuzzleTest : public ::testing::Test {
 protected:
  fs::path root;
  std::string sound;  // the --sound setting of the next power-on; empty: the default

  void SetUp() override {
    root = fs::temp_directory_path() / ("ztxb_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::remove_all(root);
    fs::create_directories(root);
    write_sample_data(root);
    power_on();
  }

  void TearDown() override {
    events_.clear();
    ztxb::remove_key_isr();
    pc::power_off();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // A PC that has just been switched on, with the game's state at zero. An
  // ended program needs a new one: DOS closed its standard handles.
  void power_on() { power_on_ztxb_pc(root, sound); }
  void reboot() {
    ztxb::remove_key_isr();
    pc::power_off();
    power_on();
  }

  void put(const std::string& name, const Bytes& bytes) {
    std::ofstream f(root / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  Bytes get(const std::string& name) const {
    std::ifstream f(root / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  bool exists(const std::string& name) const { return fs::exists(root / name); }

  void load(int board) { load_sample_board(board); }

  // Runs code that ends the program; its exit code (-1 when it returned) and
  // what it printed.
  int exit_code(const std::function<void()>& fn, std::string* printed = nullptr) {
    testing::internal::CaptureStdout();
    int code = -1;
    try {
      fn();
    } catch (const pc::Stop& s) {
      code = s.code;
    }
    std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return code;
  }

  // Runs `fn` at virtual time `seconds` from now, at the first safe point after it.
  void at(double seconds, std::function<void()> fn) {
    auto e = std::make_unique<pc::Event>(std::move(fn), "test");
    e->schedule_in(pc::Ticks(seconds * pc::kPitHz));
    events_.push_back(std::move(e));
  }
  std::vector<std::unique_ptr<pc::Event>> events_;

  // Lets virtual time pass, with interrupts delivered.
  void run_for_ms(int ms) {
    pc::Ticks end = pc::now() + pc::kPitHz * ms / 1000;
    while (pc::now() < end) pc::idle();
  }

  ztxb::PuzzleState& state() { return *ztxb::puzzle; }
  ztxb::SceneObject& object(int i) { return ztxb::puzzle->scene_objects[i]; }

 private:
  static inline int counter_ = 0;
};

}  // namespace ztxb_test
