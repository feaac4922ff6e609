// One fuzz input through one of ztxb's readers of sound and introduction
// data, on a virtual PC with the sample data on drive C:. Shared by the
// libFuzzer target and the seed replay of the unit tests.
//
// Input byte 0 chooses the reader: 0 TITLE.DAT, 1 a MIDI song in the
// sequencer, 2 an instrument block, 3 MISC.DAT's level pictures and songs,
// 4 MISC.DAT's intro picture, 5 the demonstration record of MISC.DAT (the
// input is the entry: its size word, the record and its streams), 6
// SOUNDS.DAT's effects. Byte 1 is the level or song; the rest is the file.
// Every input must end in a result or in the program's own end with exit
// code 1 (a damaged file) or 69 (more memory than there is).
#pragma once
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/devices/opl3.h"
#include "platform/devices/sound_devices.h"
#include "platform/kits/crt.h"
#include "platform/machine/config.h"
#include "platform/machine/cpu.h"
#include "puzzle/fm_music.h"
#include "puzzle/main_loop.h"
#include "puzzle/play_board.h"
#include "puzzle/puzzle_state.h"
#include "puzzle/sb_effects.h"
#include "puzzle/title_intro.h"

namespace ztxb_fuzz {

namespace fs = std::filesystem;

constexpr int kModes = 7;

struct LoaderWorld {
  fs::path root;
  LoaderWorld() {
    root = fs::temp_directory_path() / ("ztxb_fuzz_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    // CONFIG.DAT as the set-up program writes it: music and effects on.
    const uint8_t config[20] = {1, 1, 0x88, 0x03, 0x20, 0x02, 0, 0, 1, 0, 0, 0, 1, 0, 100, 0, 1, 1, 1, 0};
    write("CONFIG.DAT", config, sizeof config);
    boot();
  }
  ~LoaderWorld() {
    pc::power_off();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void boot() {
    pc::Config c;
    c.program = "ztxb";
    c.headless = true;
    c.drives['C'].host_dir = root.string();
    c.cwd = "C:\\";
    pc::boot(c);
  }
  // A PC whose program has ended must be switched on again.
  void reboot() {
    pc::power_off();
    boot();
  }
  void write(const char* name, const uint8_t* data, size_t size) {
    std::ofstream f(root / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
};

// Runs `fn` as the program would; "" when it returned or ended with code 1 or 69.
template <class Fn>
std::string run_program_part(LoaderWorld& w, Fn fn) {
  bool ended = false;
  int code = 0;
  std::string message;
  try {
    fn();
  } catch (const pc::Stop& s) {
    ended = true;
    code = s.code;
    message = s.message;
  }
  if (ended) w.reboot();
  if (ended && code != 1 && code != 69) return "the program ended with code " + std::to_string(code) + ": " + message;
  return "";
}

inline std::string fuzz_one_input(LoaderWorld* world, const uint8_t* data, size_t size) {
  if (size < 2) return "";
  LoaderWorld& w = *world;
  int mode = data[0] % kModes, number = data[1];
  const uint8_t* body = data + 2;
  size_t length = size - 2;
  if (pc::opl_chip()) pc::opl_chip()->log_clear();  // nobody reads it here; kept, it grows for good
  ztxb::shutdown_music();  // the timer of the input before, when it ended well
  *ztxb::puzzle = ztxb::PuzzleState{};
  ztxb::forget_fm_music();
  ztxb::forget_digital_sound();
  std::string problem = run_program_part(w, [] {
    ztxb::read_config(&ztxb::puzzle->config);
    ztxb::init_fm_music();
  });
  if (!problem.empty() || !ztxb::fm_music_available()) return "music did not start: " + problem;
  switch (mode) {
    case 0:
      w.write("TITLE.DAT", body, length);
      return run_program_part(w, [length] {
        int frames, sprites;
        uint8_t *frame_block, *overlay;
        uint8_t** sprite_list;
        ztxb::read_title_file(&frames, &sprites, &frame_block, &sprite_list, &overlay);
        if (ztxb::puzzle->song_size > length) throw pc::Stop{-2, "a song longer than the file"};
        ztxb::free_title_pictures(sprites, frame_block, sprite_list, overlay);
      });
    case 1: {
      // Exactly the song's bytes in memory of their own: a read past them is caught.
      std::vector<uint8_t> song(body, body + length);
      problem = run_program_part(w, [&song] {
        ztxb::start_midi(song.data(), uint32_t(song.size()));
        pc::cli();  // the steps here, not the timer's as well
        for (int step = 0; step < 300; ++step)
          if (ztxb::sequencer_step() < 1) throw pc::Stop{-2, "a step of no time"};
        pc::sti();
        ztxb::remove_music_timer();
      });
      return problem;
    }
    case 2:
      w.write("INSTR.DAT", body, length);
      return run_program_part(w, [] {
        crt::FILE* f = crt::fopen("INSTR.DAT", "rb");
        ztxb::load_instruments(f);
        crt::fclose(f);
      });
    case 3:
      w.write("MISC.DAT", body, length);
      problem = run_program_part(w, [number] {
        crt::FILE* f = crt::fopen("MISC.DAT", "rb");
        ztxb::IntroPictures pics;
        ztxb::read_level_picture(f, number % 40, &pics);
        crt::fclose(f);
        ztxb::free_intro_pictures(&pics);
      });
      if (!problem.empty()) return problem;
      return run_program_part(w, [number] {
        ztxb::load_song(number % 4);
        ztxb::remove_music_timer();
      });
    case 5: {
      // The entry behind a table whose entry 2 points at it.
      std::vector<uint8_t> misc(72, 0);
      misc[8] = 72;
      misc.insert(misc.end(), body, body + length);
      w.write("MISC.DAT", misc.data(), misc.size());
      return run_program_part(w, [] {
        ztxb::DemoRecord record;
        ztxb::load_demo_record(&record);
        // Every byte a play would read, within the streams' own blocks.
        int sum = 0;
        for (int i = 0; i < record.stream_length; ++i) sum += record.command_stream.get()[i] + record.spare_stream.get()[i];
        if (record.stream_position != 0 || sum == INT32_MIN) throw pc::Stop{-2, "the stream does not start at 0"};
        crt::free(record.command_stream.get());
        crt::free(record.spare_stream.get());
      });
    }
    case 6:
      w.write("SOUNDS.DAT", body, length);
      return run_program_part(w, [] {
        ztxb::init_digital_sound();
        if (!ztxb::effects_card_answered()) throw pc::Stop{-2, "no card answered"};
        for (int e = 0; e < 7; ++e) ztxb::play_effect(e);
        // The copies' DOS memory, which the game keeps to its end.
        uint16_t selectors[7];
        for (int e = 0; e < 7; ++e) selectors[e] = ztxb::effect_sample(e).selector;
        ztxb::shutdown_digital_sound();
        for (uint16_t s : selectors) {
          pc::Regs r;
          r.eax = 0x0101;
          r.edx = s;
          pc::int386(0x31, r);
        }
      });
    default:
      w.write("MISC.DAT", body, length);
      return run_program_part(w, [] {
        crt::FILE* f = crt::fopen("MISC.DAT", "rb");
        ztxb::IntroPictures pics;
        ztxb::read_intro_picture(f, &pics);
        crt::fclose(f);
        ztxb::free_intro_pictures(&pics);
      });
  }
}

// Deterministic variations of a seed: changed bytes, cuts and large counts,
// never in the two leading bytes that choose the reader.
inline std::vector<uint8_t> vary(std::vector<uint8_t> v, uint32_t k) {
  if (v.size() < 4) return v;
  uint32_t s = k * 747796405u + 2891336453u;
  auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  };
  size_t span = v.size() - 2;
  switch (k % 4) {
    case 0:
      for (uint32_t i = 0, n = 1 + next() % 6; i < n; ++i) v[2 + next() % span] = uint8_t(next());
      break;
    case 1:
      v.resize(2 + next() % span);
      break;
    case 2: {
      size_t at = 2 + next() % span;
      for (int i = 0; i < 4 && at + size_t(i) < v.size(); ++i) v[at + size_t(i)] = (k & 8) ? 0xFF : 0x7F;
      break;
    }
    default: {
      // Near the start, where the counts and offsets of every format stand.
      size_t at = 2 + next() % std::min<size_t>(span, 64);
      v[at] = uint8_t(v[at] + 1 + next() % 255);
      break;
    }
  }
  return v;
}

}  // namespace ztxb_fuzz
