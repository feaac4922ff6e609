// A PC with drive C: on a temporary folder, the sound hardware a test asks for,
// and the sound library as at program start.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/devices/mpu401.h"
#include "platform/devices/sound_devices.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/services/dpmi.h"
#include "platform/services/tests/dos_fixture.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/fm_voices.h"
#include "sounddrv/opl_registers.h"
#include "sounddrv/library_state.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/mixer.h"
#include "sounddrv/timer_service.h"

namespace sounddrv::testing {

// A card's synthesiser that logs what reaches it into the test's lists (the
// card owns it); a list left null is not kept.
struct HeardMidi : pc::MidiOut {
  std::vector<std::vector<uint8_t>>* sysex_log = nullptr;
  std::vector<std::array<uint8_t, 3>>* messages = nullptr;
  void message(uint8_t s, uint8_t a, uint8_t b) override {
    if (messages) messages->push_back({s, a, b});
  }
  void sysex(const uint8_t* bytes, size_t n) override {
    if (sysex_log) sysex_log->emplace_back(bytes, bytes + n);
  }
};

class SoundLibraryTest : public pc::testing::DosFixture {
 protected:
  // The --sound setting of the PC; the default is the host's default.
  virtual std::string sound() const { return "sb16:220:5:1:5,opl3:388,mpu:330"; }

  void configure(pc::Config& cfg) override { cfg.sound = sound(); }

  void SetUp() override {
    DosFixture::SetUp();
    sound_library_reset();
    timer_tick_increment = external_timer_divisor = 0;
    driver_timer_active = 0;
    driver_old_int8 = pc::FarPtr();
    elapsed_counts_a = elapsed_counts_b = 0;
    mix_service_accumulator = 0;
  }

  void TearDown() override {
    pc::dpmi_fail_lock_at(0);
    pc::dpmi_fail_dos_alloc_at(0);
    DosFixture::TearDown();
  }

  // Writes C:\<name> (text: the run-time's text mode turns "\n" into CR LF).
  void write_config(const std::string& name, const std::string& lines) {
    std::string crlf;
    for (char ch : lines) {
      if (ch == '\n') crlf += '\r';
      crlf += ch;
    }
    put_file(c + "/" + name, crlf);
  }

  // Virtual time passes: the devices and interrupts run meanwhile.
  static void run_for(pc::Ticks t) {
    bool done = false;
    pc::Event end([&] { done = true; });
    end.schedule_in(t);
    while (!done) pc::idle();
  }

  // The fitted FM chip as the music device, as opening the music devices leaves it.
  void fm_music(bool opl3, uint16_t port = 0x388) {
    SoundDriverConfig& cfg = sound_config;
    cfg.midi_fm = 1;
    cfg.midi_opl3 = opl3;
    cfg.opl_port = port;
    cfg.sound_running = 1;
    opl_delay_first = opl_delay_second = 1;
    if (opl3) opl_write_reg(0x05, 0x01, 1);
    else opl_write_reg(0x01, 0x20, 0);
    fm_voices_free_all();
  }

  // A bank file written to C: and loaded into a slot: fm_bank_load's result.
  int load_bank(const std::vector<uint8_t>& bank, int slot = 0, const std::string& name = "BANK.FM") {
    put_file(c + "/" + name, std::string(bank.begin(), bank.end()));
    return fm_bank_load(name.c_str(), slot);
  }

  int open_with(const std::string& lines) {
    write_config("SDRIVE.CFG", lines);
    return sound_open_from_config("sdrive.cfg", "");
  }

  // A sample in the library's pool, as the loader leaves it (locked); given
  // back by free_samples.
  uint32_t sample_of(const std::vector<uint8_t>& bytes) {
    uint32_t block = sound_block_alloc(uint32_t(bytes.size()));
    std::memcpy(pc::linear(block), bytes.data(), bytes.size());
    lock_region(block, uint32_t(bytes.size()));
    samples_.push_back({block, uint32_t(bytes.size())});
    return block;
  }
  void free_samples() {
    for (auto [block, size] : samples_) {
      unlock_region(block, size);
      sound_block_free(block);
    }
    samples_.clear();
  }
  // 16-bit samples that never repeat a value nearby and are never 0, so that a
  // lost, doubled or misplaced frame shows.
  static std::vector<int16_t> distinct_samples(size_t n, uint16_t seed) {
    std::vector<int16_t> v(n);
    uint16_t lfsr = seed;
    for (auto& x : v) {
      lfsr = uint16_t((lfsr >> 1) ^ (-(lfsr & 1) & 0xB400u));
      x = int16_t(lfsr | 1);
    }
    return v;
  }
  static std::vector<uint8_t> bytes_of(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b(samples.size() * 2);
    std::memcpy(b.data(), samples.data(), b.size());
    return b;
  }

  static void run_for(double seconds) {
    pc::sti();
    run_for(pc::Ticks(seconds * pc::kPitHz));
  }

  // The card's tap holds the stereo ring `pattern` over and over, from its start.
  static void expect_ring_played(const std::vector<pc::PcmFrame>& tap, const std::vector<int16_t>& pattern,
                                 size_t passes) {
    size_t frames = pattern.size() / 2;
    ASSERT_GT(tap.size(), passes * frames);
    for (size_t f = 0; f < tap.size(); ++f) {
      ASSERT_EQ(tap[f].left, pattern[2 * (f % frames)]) << f;
      ASSERT_EQ(tap[f].right, pattern[2 * (f % frames) + 1]) << f;
    }
  }

  // What a card played: left and right of each frame (the Sound Blaster's by default).
  static std::vector<int16_t> tap_left(const std::vector<pc::PcmFrame>& tap) {
    std::vector<int16_t> v;
    for (const auto& f : tap) v.push_back(f.left);
    return v;
  }
  static std::vector<int16_t> tap_right(const std::vector<pc::PcmFrame>& tap) {
    std::vector<int16_t> v;
    for (const auto& f : tap) v.push_back(f.right);
    return v;
  }
  static std::vector<int16_t> tap_left() { return tap_left(pc::sound_blaster()->tap()); }
  static std::vector<int16_t> tap_right() { return tap_right(pc::sound_blaster()->tap()); }
  // Where `want` lies in `got` as one unbroken stretch with only silence
  // around it, or -1.
  static long lone_stretch(const std::vector<int16_t>& got, const std::vector<int16_t>& want) {
    auto first = std::find_if(got.begin(), got.end(), [](int16_t x) { return x != 0; });
    if (first == got.end() || want.empty()) return -1;
    long at = long(first - got.begin());
    if (size_t(at) + want.size() > got.size()) return -1;
    if (!std::equal(want.begin(), want.end(), got.begin() + at)) return -1;
    if (std::any_of(got.begin() + at + long(want.size()), got.end(), [](int16_t x) { return x != 0; })) return -1;
    return at;
  }

  // The lock registry's regions as (name or "arena", size, count).
  struct Lock {
    std::string name;
    uint32_t address, size;
    int count;
  };
  static std::vector<Lock> locks() {
    std::vector<Lock> v;
    for (const pc::LockEntry& e : pc::dpmi_locks())
      v.push_back(Lock{e.name.empty() ? "arena" : e.name, e.address, e.size, e.count});
    return v;
  }
  std::vector<std::pair<uint32_t, uint32_t>> samples_;

  static bool locked(const std::string& name, uint32_t size) {
    for (const Lock& l : locks())
      if (l.name == name && l.size == size && l.count > 0) return true;
    return false;
  }
};

}  // namespace sounddrv::testing
