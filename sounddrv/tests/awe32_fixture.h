// The sound library opened on an AWE32 (its EMU8000 the music device), with
// C:\SOUND for banks and effect lists, and what tests of its back end share:
// load records over a file, the voices a note keyed, a bank slot's tables.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/devices/emu8000.h"
#include "sounddrv/cards/emu8000.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/effect_list.h"
#include "sounddrv/tests/sound_fixture.h"

namespace sounddrv::testing {

class Awe32Library : public SoundLibraryTest {
 protected:
  std::string sound() const override { return "awe32"; }
  static pc::Emu8000& chip() { return *pc::emu8000_chip(); }

  void SetUp() override {
    SoundLibraryTest::SetUp();
    std::filesystem::create_directories(c + "/SOUND");
    ASSERT_EQ(open_with("blaster=A220 I5 D1 H5 T6\n16bit=1\nmidi=blaster\nwave=blaster\n"), 1);
    ASSERT_EQ(sound_config.awe, 1);
  }
  void TearDown() override {
    free_blocks();
    load_effect_list(nullptr, nullptr);
    sound_close(nullptr);
    sound_free_resources();
    SoundLibraryTest::TearDown();
  }
  void put(const std::string& name, const std::vector<uint8_t>& bytes) {
    put_file(c + "/SOUND/" + name, std::string(bytes.begin(), bytes.end()));
  }
  int list(const std::string& lines) {
    write_config("SOUND/WAV.CFG", lines);
    return load_effect_list("SOUND\\wav.cfg", "");
  }
  // Slot 0 alone, then a slot of `bytes` for slot 1.
  static void plan(uint32_t bytes) {
    const uint32_t sizes[2] = {0, bytes};
    ASSERT_EQ(emu8000_define_bank_sizes(2, sizes), 0);
  }
  // A load record for slot 1 over `file`, the head in PC memory.
  Emu8000BankLoad request_for(const std::vector<uint8_t>& file) {
    Emu8000BankLoad load{};
    load.slot = 1;
    load.header = sound_block_alloc(8192);
    size_t n = std::min<size_t>(file.size(), 8192);
    std::memcpy(pc::linear(load.header), file.data(), n);
    load.header_bytes = uint32_t(n);
    load.file_bytes = uint32_t(file.size());
    emu8000_total_memory(&load);
    blocks_.push_back(load.header);
    return load;
  }
  void free_blocks() {
    for (uint32_t b : blocks_) sound_block_free(b);
    blocks_.clear();
  }
  // The voices keyed since the voice log's entry `from`, in order.
  static std::vector<int> voices_keyed(size_t from) {
    std::vector<int> v;
    for (size_t i = from; i < chip().voice_log().size(); ++i)
      if (chip().voice_log()[i].kind == pc::Emu8000::VoiceEventKind::KeyOn) v.push_back(chip().voice_log()[i].voice);
    return v;
  }

 private:
  std::vector<uint32_t> blocks_;
};

}  // namespace sounddrv::testing
