// A test world on a PC with the sound hardware and the environment a test
// asks for, drive C: holding the game directory and our sample sound data
// under data\, and the sound kit, the sound library and main's sound state as
// at program start.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <strings.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flight/core/memory_pool.h"
#include "flight/core/tests/world_fixture.h"
#include "flight/frontend/music.h"
#include "flight/frontend/sound_banks.h"
#include "flight/frontend/sound_effects.h"
#include "platform/boot.h"
#include "platform/devices/sound_devices.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/services/dos.h"
#include "soundkit/sound_kit.h"
#include "sounddrv/library_state.h"
#include "tools/main/main_sound.h"

namespace flight {

class SoundTest : public WorldTest {
 protected:
  std::filesystem::path drive_c;

  virtual std::string sound() const { return "sb16:220:5:1:5,opl3:388,mpu:330"; }
  virtual std::vector<std::string> env() const { return {}; }

  void SetUp() override {
    char t[] = "/tmp/flight_sound_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    drive_c = t;
    std::filesystem::create_directories(drive_c / "vorlan.cd");
    for (const SampleFile& f : sample_sound_files()) put_file(f.name, f.bytes);
    pc::Config cfg;
    cfg.headless = true;
    cfg.drives['C'].host_dir = drive_c.string();
    cfg.cwd = "C:\\";
    cfg.sound = sound();
    for (const std::string& e : env()) cfg.env.push_back(e);
    pc::boot(cfg);
    pc::dos_set_host_stdout(false);
    pc::dos_capture_console(true);
    WorldTest::SetUp();
    sounddrv::sound_library_reset();
    soundkit::sound_kit_reset();
    sound_available = sound_enabled = music_available = music_enabled = 1;
    sound_quality = 0;
    timer_system_running = fm_banks_loaded = music_variant = 0;
    music_track_count = sample_count = 0;
    music_track = 0;
    music_fade = MusicFade{0, -2, 1, 0, 0};
    std::memset(sound_request_slots, 0, sizeof sound_request_slots);
    std::memset(voice_table, 0, sizeof voice_table);
    world->local_player = int16_t(0);
  }

  void TearDown() override {
    free_data_file_table(sample_bank_files);
    free_data_file_table(music_bank_files);
    pool_release_all();
    pc::power_off();
    std::error_code ec;
    std::filesystem::remove_all(drive_c, ec);
  }

  static const std::vector<SampleFile>& sample_sound_files() {
    static const std::vector<SampleFile> files = tools::main_sound_files(false);
    return files;
  }

  void put_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::path p = drive_c / path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // A file by its path under drive C:, its names matched in any case (DOS
  // keeps them in upper case).
  std::string read_file(const std::string& path) {
    std::filesystem::path at = drive_c;
    for (const auto& part : std::filesystem::path(path)) {
      std::filesystem::path found;
      for (const auto& e : std::filesystem::directory_iterator(at))
        if (strcasecmp(e.path().filename().c_str(), part.c_str()) == 0) found = e.path();
      if (found.empty()) return "";
      at = found;
    }
    std::ifstream f(at, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // What the program printed since the last call, with LF line ends.
  static std::string printed() {
    std::string s = pc::dos_captured_console(), out;
    pc::dos_capture_console(true);
    for (char c : s)
      if (c != '\r') out += c;
    return out;
  }

  // Sound and music brought up as the sound set-up screen does.
  void start_sound() {
    init_music();
    init_sound_effects();
  }
  // Everything taken down as the shutdown does.
  void stop_sound() {
    sound_shutdown_samples();
    music_shutdown();
    sound_timer_system_shutdown();
  }

  static void run_for(double seconds) {
    pc::sti();
    bool done = false;
    pc::Event end([&] { done = true; });
    end.schedule_in(pc::Ticks(seconds * pc::kPitHz));
    while (!done) pc::idle();
  }

  // A thing of the world at (x, y) with an owner.
  static Thing* thing_at_position(int x, int y, int owner = 3) {
    Thing* t = make(kClassEffect, 0, 0, at(x, y));
    t->owner = int16_t(owner);
    return t;
  }
};

}  // namespace flight
