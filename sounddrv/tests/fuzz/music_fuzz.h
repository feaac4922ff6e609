// The music loaders under fuzzing: a MIDI file loaded and played through the
// sequencer (on an OPL2, an OPL3 or an MPU-401, by the input's length), and an
// FM bank loaded and played with the test tune. Shared by the libFuzzer
// targets and the fuzz loop of the unit tests.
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
#include "platform/machine/config.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/fm_voices.h"
#include "sounddrv/library_state.h"
#include "sounddrv/opl_registers.h"
#include "sounddrv/sequencer.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/timer_service.h"
#include "tools/formats/midi_writer.h"
#include "tools/setup/setup_music_data.h"

namespace sounddrv_fuzz {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace sounddrv;

constexpr int PLAY_TICKS = 4000;

// What a bank in `slot` is heard through: each melodic program once and each
// drum note once, two ticks apart, at a few volumes and pans. Every record of
// a bank is played in some 260 ticks, where the setup's test tune takes
// thousands, sounds a dozen and only from slot 0.
inline Bytes bank_sweep_mid(int slot) {
  using namespace tools;
  constexpr int kBankSelect = 114;
  // One track: a song's tracks are merged when it loads, which would cost as much as the play.
  MidiTrack t{smf_controller(0, 0, kBankSelect, slot), smf_controller(0, 0, 7, 100), smf_controller(0, 0, 10, 20),
              smf_controller(0, 9, kBankSelect, slot), smf_controller(0, 9, 7, 127)};
  for (int k = 0; k < 128; ++k) {
    uint32_t at = uint32_t(2 * k);
    t.push_back(smf_program(at, 0, k));
    t.push_back(smf_note_on(at, 0, 36 + k % 60, 40 + k % 88));
    t.push_back(smf_note_off(at + 1, 0, 36 + k % 60));
    t.push_back(smf_note_on(at, 9, k, 127 - k % 64));
    t.push_back(smf_note_off(at + 1, 9, k));
    if (k == 64) t.push_back(smf_controller(at, 0, 10, 110));
  }
  return smf_file(96, {t});
}

struct MusicWorld {
  fs::path root;
  MusicWorld() {
    root = fs::temp_directory_path() / ("music_fuzz_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    put("FMBANK.BNK", tools::setup_fm_bank());
    put("TEST.MID", tools::setup_test_mid());
    for (int slot = 0; slot < 4; ++slot) put("SWEEP" + std::to_string(slot) + ".MID", bank_sweep_mid(slot));
    pc::Config c;
    c.program = "setup";
    c.headless = true;
    c.drives['C'].host_dir = root.string();
    c.cwd = "C:\\";
    pc::boot(c);
  }
  ~MusicWorld() {
    pc::power_off();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void put(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream f(root / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  void put(const std::string& name, const Bytes& b) { put(name, b.data(), b.size()); }

  // The library as after a start with `device` as the music device: 0 an
  // OPL2, 1 an OPL3, 2 an MPU-401 in UART mode.
  static void music_device(int device) {
    sound_library_reset();
    SoundDriverConfig& cfg = sound_config;
    cfg.sound_running = 1;
    timer_tick_increment = external_timer_divisor = 5965;  // the ticks are given below
    if (device == 2) {
      cfg.midi_mpu = cfg.external_midi_active = 1;
      cfg.mpu_port = 0x330;
      pc::outp(0x331, 0x3F);
    } else {
      cfg.midi_fm = 1;
      cfg.midi_opl3 = device == 1;
      cfg.opl_port = 0x388;
      opl_delay_first = opl_delay_second = 1;
      fm_voices_free_all();
    }
  }
};

// Plays a loaded song to its end or for PLAY_TICKS ticks, then stops it as the
// setup's sound test does; "" or what was left behind.
inline std::string play_and_stop(const char* name) {
  uint32_t stream = 0, length = 0, division = 0, ticks = 0;
  if (!load_midi_file(name, &stream, &length, &division, &ticks)) return "";
  if (length < 4) return "a stream without its end";
  uint16_t song = song_play(stream, length, 0, division);
  if (song == NO_SONG) return "the song did not start";
  for (int i = 0; i < PLAY_TICKS && songs_active; ++i) {
    ++sequencer_ticks;
    seq_tick_all();
  }
  midi_all_notes_off();
  song_stop(song);
  unlock_region(stream, length);
  sound_block_free(stream);
  // A song that ended by itself leaves the timer service to the library's close.
  stop_timer_service();
  for (int v = 0; v < FM_VOICES; ++v)
    if (fm_voices[v].owner != VOICE_FREE) return "a voice was left sounding";
  return "";
}

inline std::string midi_one_input(MusicWorld& w, const uint8_t* data, size_t size) {
  w.put("FUZZ.MID", data, size);
  MusicWorld::music_device(int(size % 3));
  if (sound_config.midi_fm && !fm_bank_load("FMBANK.BNK", 0)) return "our bank did not load";
  uint32_t free_before = pc::heap_total_free();
  int locks_before = pc::dpmi_lock_balance();
  std::string problem = play_and_stop("FUZZ.MID");
  if (problem.empty() && pc::heap_total_free() != free_before) problem = "memory was not given back";
  if (problem.empty() && pc::dpmi_lock_balance() != locks_before) problem = "a lock was not given back";
  fm_banks_free();
  return problem;
}

inline std::string bank_one_input(MusicWorld& w, const uint8_t* data, size_t size) {
  if (pc::opl_chip()) pc::opl_chip()->log_clear();  // nobody reads it here; kept, it grows for good
  w.put("FUZZ.BNK", data, size);
  MusicWorld::music_device(int(size % 2));
  uint32_t free_before = pc::heap_total_free();
  int slot = int(size % 4);
  fm_bank_load("FUZZ.BNK", slot);
  const FmBankSlot& s = fm_bank_slots[slot & (sound_config.midi_opl3 ? 15 : 14)];
  for (int channel : {0, 9}) {
    for (int n = 0; n < 128; ++n) {
      uint32_t record = fm_instrument_lookup(n, n, slot, channel);
      if (record && (record < s.block || record + FM_RECORD_SIZE > s.block + s.length))
        return "an instrument outside the bank";
    }
  }
  std::string problem = play_and_stop(("SWEEP" + std::to_string(slot) + ".MID").c_str());
  fm_banks_free();
  if (problem.empty() && pc::heap_total_free() != free_before) problem = "memory was not given back";
  if (problem.empty() && pc::dpmi_lock_balance() != 0) problem = "a lock was not given back";
  return problem;
}

// --- seeds ----------------------------------------------------------------------------------

inline std::vector<Bytes> midi_seeds() {
  using namespace tools;
  std::vector<Bytes> seeds = {setup_test_mid()};
  seeds.push_back(smf_file(96, {{smf_tempo(0, 400000), smf_controller(0, 0, 116, 0), smf_note_on(10, 0, 60, 100),
                                 smf_controller(20, 0, 117, 127), smf_note_off(20, 0, 60)},
                                {smf_controller(0, 2, 110, 127), smf_note_on(5, 2, 64, 90), smf_controller(30, 2, 110, 0)}}));
  seeds.push_back(smf_file(480, {{smf_controller(0, 1, 101, 0), smf_controller(0, 1, 100, 0), smf_controller(0, 1, 6, 12),
                                  smf_controller(0, 1, 38, 0), smf_note_on(0, 1, 50, 100), {240, {0xE1, 0x00, 0x60}},
                                  smf_controller(300, 1, 64, 127), smf_note_off(400, 1, 50), smf_controller(500, 1, 64, 0),
                                  smf_controller(600, 1, 121, 0), smf_controller(700, 1, 123, 0)}}));
  seeds.push_back(smf_file(96, {{{0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}, smf_program(0, 3, 40),
                                 smf_controller(0, 3, 10, 32), smf_controller(0, 3, 112, 127), smf_controller(0, 3, 114, 1),
                                 smf_note_on(1, 3, 70, 127), smf_note_on(1, 9, 36, 127), smf_controller(2, 3, 111, 127),
                                 smf_controller(3, 0, 118, 0), smf_note_off(50, 3, 70)}},
                          {0, false, true}));
  seeds.push_back(smf_file(96, {{}, {smf_note_on(0, 0, 60, 100)}}, {2, true, false}));
  return seeds;
}

inline std::vector<Bytes> bank_seeds() {
  using namespace tools;
  FmOperator mod{0x01, 0x10, 0xF2, 0x35, 0}, car{0x01, 0x00, 0xF2, 0x35, 0};
  FmOperator four[4] = {mod, car, mod, car};
  return {setup_fm_bank(),
          fm_bank_file({fm_record(0, mod, 0, car), fm_record_four(0, four, 1, 1), fm_record_empty()}, 35,
                       {fm_record(40, mod, 0, car), fm_record_empty(), fm_record_four(50, four, 0, 1)})};
}

}  // namespace sounddrv_fuzz
