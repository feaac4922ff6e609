// A PC with drive C: on a temporary folder, the sound hardware a test asks for,
// and the sound library as at program start.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/services/dpmi.h"
#include "platform/services/tests/dos_fixture.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/library_state.h"
#include "sounddrv/mixer.h"
#include "sounddrv/timer_service.h"

namespace sounddrv::testing {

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

  int open_with(const std::string& lines) {
    write_config("SDRIVE.CFG", lines);
    return sound_open_from_config("sdrive.cfg", "");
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
  static bool locked(const std::string& name, uint32_t size) {
    for (const Lock& l : locks())
      if (l.name == name && l.size == size && l.count > 0) return true;
    return false;
  }
};

}  // namespace sounddrv::testing
