// The UltraSound's back end over the GF1 model: a PC with a Gravis
// UltraSound (1 MB, or 256 KB), our patch set or single patches put on
// C:\ULTRASND\MIDI, the library opened as the wave driver leaves it, and
// short ways to play notes and read the voices' registers.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/devices/gf1.h"
#include "platform/devices/sound_devices.h"
#include "sounddrv/cards/ultrasound.h"
#include "sounddrv/output_levels.h"
#include "sounddrv/tests/sound_fixture.h"
#include "tools/formats/gf1_patch_writer.h"
#include "tools/setup/setup_ultrasound_data.h"

namespace sounddrv::testing {

// A sustained test wave: 22050 Hz, its root at middle C, 8-bit, looping.
inline tools::Gf1Patch test_patch(int layers = 1, uint8_t modes = tools::GF1_LOOP | tools::GF1_SUSTAIN | tools::GF1_ENVELOPE) {
  tools::Gf1Patch p;
  for (int l = 0; l < layers; ++l) {
    tools::Gf1Wave w;
    std::vector<int16_t> s;
    for (int i = 0; i < 840; ++i) s.push_back(int16_t(12000 * std::sin(2 * 3.14159265 * i / 84)));
    w.data = tools::gf1_sample_bytes(s, false, false);
    w.loop_start = 168;
    w.loop_end = 756;
    w.root = 262500;
    w.modes = modes;
    const uint8_t offsets[6] = {240, 230, 220, 200, 100, 5};
    std::copy(offsets, offsets + 6, w.env_offset);
    p.layers.push_back({w});
  }
  return p;
}

class UltraSound : public SoundLibraryTest {
 protected:
  std::string sound() const override { return dram_kb == 256 ? "gus:240:11:1:256" : "gus"; }
  int dram_kb = 1024;

  static pc::Gf1& chip() { return *pc::ultrasound(); }

  void put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(c + "/ULTRASND/MIDI");
    put_file(c + "/ULTRASND/MIDI/" + name, std::string(bytes.begin(), bytes.end()));
  }
  // Our sample set on C:\ULTRASND\MIDI, with `extra` patches beside it.
  void install_sample_set() {
    for (const tools::SoundDataFile& f : tools::setup_ultrasound_files())
      put(f.name.substr(f.name.rfind('/') + 1), f.data);
  }
  // A map giving every program and drum note the one patch `name`.
  void install_single(const std::string& name, const tools::Gf1Patch& p) {
    std::string ini = "# test\r\n";
    for (int prog = 0; prog < 128; ++prog) ini += std::to_string(prog) + ", 0, 0, 0, 0, " + name + "\r\n";
    put("ULTRAMID.INI", std::vector<uint8_t>(ini.begin(), ini.end()));
    put(name + ".PAT", tools::gf1_patch_bytes(p));
  }

  void configure_library(const char* ultramid) {
    SoundDriverConfig& cfg = sound_config;
    cfg.gus_present = 1;
    cfg.output_16bit = 1;
    std::snprintf(cfg.ultrasnd, sizeof cfg.ultrasnd, "240,1,1,11,7");
    std::snprintf(cfg.ultradir, sizeof cfg.ultradir, "C:\\ULTRASND");
    std::snprintf(cfg.ultramid, sizeof cfg.ultramid, "%s", ultramid);
    output_levels[1] = 127;
    pc::sti();
  }
  // The board and both sides open, as the wave driver's open leaves them.
  void open(const char* ultramid = "-c-m110") {
    configure_library(ultramid);
    ASSERT_EQ(gus_wave_open(), 1);
  }
  void TearDown() override {
    gus_midi_close();
    gus_wave_close();
    gus_free_block();
    SoundLibraryTest::TearDown();
  }

  static void note_on(int channel, int key, int velocity = 100) {
    gus_midi_message(uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity));
  }
  static void note_off(int channel, int key) { gus_midi_message(uint8_t(0x80 | channel), uint8_t(key), 0); }
  static void cc(int channel, int number, int value) {
    gus_midi_message(uint8_t(0xB0 | channel), uint8_t(number), uint8_t(value));
  }
  static uint16_t reg(int voice, int r) { return chip().voice_register(voice, r); }
  static bool running(int voice) { return !(reg(voice, 0) & 3); }
  // Voices of a key on a channel.
  static std::vector<int> voices_of(int channel, int key) {
    std::vector<int> v;
    for (int n = 0; n < 32; ++n)
      if (gus_voice_channel(n) == channel && gus_voice_key(n) == key) v.push_back(n);
    return v;
  }
};

}  // namespace sounddrv::testing
