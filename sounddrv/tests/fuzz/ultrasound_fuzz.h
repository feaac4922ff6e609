// The UltraSound's readers under fuzzing, on a PC with the board fitted: a
// GF1 patch loaded and played (byte 0: bit 0 keeps 16-bit waves, bit 1 a
// board of 256 KB), and ULTRAMID.INI read with its patches loaded and played
// (byte 0: bit 0 loads by the memory column, bit 1 a board of 256 KB). Every
// input loads or is refused with a code, and the board's close gives back
// every block, lock and byte of sample memory. Shared by the libFuzzer
// targets and the replay in make test.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/kits/crt.h"
#include "platform/machine/clock.h"
#include "platform/machine/config.h"
#include "platform/machine/cpu.h"
#include "platform/services/dos.h"
#include "platform/services/dpmi.h"
#include "platform/tests/fuzz_target.h"
#include "sounddrv/cards/ultrasound.h"
#include "sounddrv/library_state.h"
#include "tools/formats/gf1_patch_writer.h"

namespace ultrasound_fuzz {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct World {
  fs::path root;
  World() {
    root = fs::temp_directory_path() / ("ultrasound_fuzz_" + std::to_string(::getpid()));
    fs::remove_all(root);
    // put writes into this MIDI subfolder, so every file an input supplies lands under root/MIDI
    // rather than in root itself.
    fs::create_directories(root / "MIDI");
    // The platform's own state is made now, so that it outlives the world.
    power_on(false);
  }
  ~World() {
    pc::power_off();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void put(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream f(root / "MIDI" / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  void put(const std::string& name, const Bytes& b) { put(name, b.data(), b.size()); }
  // Powers the machine off and boots it again, so each input starts on a freshly booted machine;
  // small picks the explicit sound string of the 256 KB board, otherwise plain "gus".
  void power_on(bool small) {
    pc::power_off();
    pc::Config c;
    c.program = "setup";
    c.headless = true;
    c.memory_mb = 8;
    c.sound = small ? "gus:240:11:1:256" : "gus";
    c.drives['C'].host_dir = root.string();
    c.cwd = "C:\\";
    pc::boot(c);
    // Settling comes before the library reset, and interrupts are enabled last, so the event
    // waited on in play_everything can fire.
    pc::fuzz::DiskWorld::settle();
    sounddrv::sound_library_reset();
    pc::sti();
  }
};

// A short looping patch of our own, 8- or 16-bit.
inline tools::Gf1Patch small_patch(bool bits16, int waves = 1) {
  tools::Gf1Patch p;
  std::vector<tools::Gf1Wave> layer;
  for (int k = 0; k < waves; ++k) {
    tools::Gf1Wave w;
    std::vector<int16_t> s;
    // A ramp with a 50-sample period: i%50 of 0 gives -20000 and 49 gives 19200, repeated over 400
    // samples.
    for (int i = 0; i < 400; ++i) s.push_back(int16_t((i % 50) * 800 - 20000));
    w.data = tools::gf1_sample_bytes(s, bits16, k == 1);
    // Loop points are in bytes, so a 16-bit wave loops over bytes 200..600, the same samples
    // 100..300 as an 8-bit one.
    uint32_t unit = bits16 ? 2 : 1;
    w.loop_start = 100 * unit;
    w.loop_end = 300 * unit;
    w.modes = uint8_t(tools::GF1_LOOP | tools::GF1_SUSTAIN | tools::GF1_ENVELOPE | (bits16 ? tools::GF1_16BIT : 0) |
                      (k == 1 ? tools::GF1_UNSIGNED : 0));
    // The two waves' ranges meet without overlap (8176..261625, then 261626..12543853); the second
    // is also stored unsigned.
    w.low = k == 0 ? 8176 : 261626;
    w.high = k == 0 ? 261625 : 12543853;
    w.vibrato_depth = 10;
    w.vibrato_rate = 50;
    layer.push_back(w);
  }
  p.layers.push_back(layer);
  return p;
}

// Plays a few notes on every program the map names, lets them ring and ends them.
inline void play_everything() {
  using namespace sounddrv;
  for (int ch = 0; ch < 16; ++ch) {
    // Channel ch gets program ch*8 (0 to 120) and note 36+ch*5; channel 9, for example, gets
    // program 72 and note 81.
    gus_midi_message(uint8_t(0xC0 | ch), uint8_t(ch * 8), 0);
    gus_midi_message(uint8_t(0x90 | ch), uint8_t(36 + ch * 5), 100);
    gus_midi_message(uint8_t(0xB0 | ch), 1, 90);
  }
  gus_midi_message(0xE0, 0x00, 0x70);
  bool done = false;
  pc::Event end([&] { done = true; });
  // done is only set by this event, so the loop idles the machine for kPitHz/10 clock ticks while
  // the notes ring.
  end.schedule_in(pc::kPitHz / 10);
  while (!done) pc::idle();
  // Controller 123 on every channel ends whatever notes are still sounding.
  for (int ch = 0; ch < 16; ++ch) gus_midi_message(uint8_t(0xB0 | ch), 123, 0);
}

// "" or what went wrong after the board's close.
inline std::string balanced(size_t memory_before, int64_t locks_before) {
  // Checks run in order and the first failure is the one reported, so an open board hides any
  // leak.
  if (sounddrv::gus_midi_opened) return "the board stayed open";
  if (crt::_memavl() != memory_before) return "the library's memory is not balanced";
  if (pc::dpmi_lock_balance() != locks_before) return "a lock is left";
  return "";
}

inline std::string patch_one_input(World& w, const uint8_t* data, size_t size) {
  if (size < 1) return "";
  w.power_on(data[0] & 2);
  // The map has one line, naming fuzz, so the fuzzed FUZZ.PAT is the only patch program 0 can
  // load.
  std::string ini = "0, 0, 0, 0, 0, fuzz\r\n";
  w.put("ULTRAMID.INI", reinterpret_cast<const uint8_t*>(ini.data()), ini.size());
  w.put("FUZZ.PAT", data + 1, size - 1);
  std::string problem;
  std::string failure = pc::fuzz::run_loader([&] {
    // Memory and locks are sampled before the open, so balanced judges open, load, play and close
    // together.
    size_t memory = crt::_memavl();
    int64_t locks = pc::dpmi_lock_balance();
    const char* options = data[0] & 1 ? "-16-m100" : "-m100";
    if (!sounddrv::gus_midi_open(options, "240,1,1,11,7", "C:\\")) {
      problem = "the board did not open";
      return;
    }
    uint32_t dram = sounddrv::gus_dram_free_total();
    int r = sounddrv::gus_load_program_patch(0);
    // Any code other than these five, successes and expected refusals alike, is reported by its
    // number.
    if (r != sounddrv::GUS_OK && r != sounddrv::GUS_BAD_PATCH && r != sounddrv::GUS_OLD_PATCH &&
        r != sounddrv::GUS_DRAM_FULL && r != sounddrv::GUS_FILE_NOT_FOUND)
      problem = "result " + std::to_string(r);
    if (r == sounddrv::GUS_OK) {
      play_everything();
      // Only a patch that loaded is played and freed; the free must bring sample memory back to
      // the level read before the load.
      sounddrv::gus_patch_free(sounddrv::gus_patch_map[0]);
    }
    if (sounddrv::gus_dram_free_total() != dram) problem = "sample memory is not given back";
    // The close must precede balanced, which fails while gus_midi_opened is still set.
    sounddrv::gus_midi_close();
    if (problem.empty()) problem = balanced(memory, locks);
  });
  return failure.empty() ? problem : failure;
}

inline std::string map_one_input(World& w, const uint8_t* data, size_t size) {
  if (size < 1) return "";
  w.power_on(data[0] & 2);
  // A is one 8-bit wave; B is 16-bit with a second, unsigned wave, so the map can name both kinds.
  w.put("A.PAT", tools::gf1_patch_bytes(small_patch(false)));
  w.put("B.PAT", tools::gf1_patch_bytes(small_patch(true, 2)));
  w.put("ULTRAMID.INI", data + 1, size - 1);
  std::string problem;
  std::string failure = pc::fuzz::run_loader([&] {
    size_t memory = crt::_memavl();
    int64_t locks = pc::dpmi_lock_balance();
    const char* options = data[0] & 1 ? "-c-m100" : "-m100";
    if (!sounddrv::gus_midi_open(options, "240,1,1,11,7", "C:\\")) {
      // A refused map must still leave memory and locks as they were before the open.
      problem = balanced(memory, locks);
      return;
    }
    for (int p = 0; p < sounddrv::GUS_PROGRAMS; ++p) {
      uint8_t rec = sounddrv::gus_patch_map[p];
      // The loop runs over all programs; later bad entries set the same message again.
      if (rec != sounddrv::GUS_NO_PATCH && rec >= sounddrv::gus_patch_count) problem = "a map entry past the records";
    }
    // Without bit 0 these programs are loaded one by one; with it, loading is left to the open.
    if (!(data[0] & 1))
      for (int p : {0, 8, 16, 128 + 36}) sounddrv::gus_load_program_patch(p);
    play_everything();
    sounddrv::gus_midi_close();
    if (problem.empty()) problem = balanced(memory, locks);
  });
  return failure.empty() ? problem : failure;
}

inline std::vector<Bytes> patch_seeds() {
  std::vector<Bytes> seeds;
  for (int options = 0; options < 4; ++options) {
    // The tag equals options: bit 0 gives 16-bit waves, bit 1 two waves, and option 3 adds a
    // second layer.
    tools::Gf1Patch p = small_patch(options & 1, 1 + (options >> 1));
    if (options == 3) p.layers.push_back({small_patch(false).layers[0][0]});
    seeds.push_back(pc::fuzz::tagged(uint8_t(options), tools::gf1_patch_bytes(p)));
  }
  return seeds;
}

inline std::vector<Bytes> map_seeds() {
  auto text = [](uint8_t tag, const std::string& s) { return pc::fuzz::tagged(tag, Bytes(s.begin(), s.end())); };
  std::string full = "# our map\r\n";
  for (int p = 0; p < 128; ++p)
    full += std::to_string(p) + ", " + std::to_string(p & ~63) + ", " + std::to_string(p & ~31) + ", " +
            std::to_string(p & ~15) + ", " + std::to_string(p & ~7) + ", " + (p < 64 ? "a" : "b") + "\r\n";
  full += "164, 164, 164, 164, 164, a\r\n";
  // The full map is tried with tags 1, 0 and 3; the short seeds bring out-of-range numbers, a
  // missing patch, blank and empty lines, and a long name.
  return {text(1, full), text(0, full), text(3, full),
          text(1, "0,0,0,0,0,a\n8, 0, 8, 8, 8, b\n#\n16,16,16,16,16, missing\n300,1,1,1,1,a\n"),
          text(0, "0, 1, 2, 3, 4, averyveryverylongname\r\n\r\n,,,,,\r\n")};
}

}  // namespace ultrasound_fuzz
