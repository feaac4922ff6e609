// A PC with the sound hardware a test asks for, the sound library and the kit
// as at program start.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/devices/sound_devices.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/services/dpmi.h"
#include "platform/services/tests/dos_fixture.h"
#include "soundkit/sound_kit.h"
#include "sounddrv/library_state.h"

namespace soundkit::testing {

class KitTest : public pc::testing::DosFixture {
 protected:
  virtual std::string sound() const { return "sb16:220:5:1:5,opl3:388,mpu:330"; }
  void configure(pc::Config& cfg) override { cfg.sound = sound(); }

  void SetUp() override {
    DosFixture::SetUp();
    sounddrv::sound_library_reset();
    sound_kit_reset();
  }

  // Virtual time passes with interrupts on: the devices and handlers run.
  static void run_for(double seconds) {
    pc::sti();
    bool done = false;
    pc::Event end([&] { done = true; });
    end.schedule_in(pc::Ticks(seconds * pc::kPitHz));
    while (!done) pc::idle();
  }

  // Bytes in the PC's memory (the scratch block from `offset`): their address.
  uint32_t put(const std::vector<uint8_t>& bytes, uint32_t offset) {
    uint32_t at = scratch + offset;
    if (!bytes.empty()) std::memcpy(pc::linear(at), bytes.data(), bytes.size());
    return at;
  }
};

}  // namespace soundkit::testing
