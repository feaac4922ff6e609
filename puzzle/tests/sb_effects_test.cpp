// The Sound Blaster effects: what reaches the DMA controller and the DSP, and
// the bytes the card plays.
#include <sstream>

#include "platform/devices/dma8237.h"
#include "platform/devices/sound_devices.h"
#include "platform/machine/cpu.h"
#include "platform/machine/trace.h"
#include "puzzle/main_loop.h"
#include "puzzle/sb_effects.h"
#include "puzzle/tests/puzzle_fixture.h"
#include "tools/ztxb/ztxb_media.h"

namespace ztxb_test {
namespace {


class SbEffectsTest : public PuzzleTest {
 protected:
  // CONFIG.DAT is written and read before init_digital_sound. The tap is turned on only after
  // init, so played() holds just what follows.
  void start_effects(int32_t volume = kOne) {
    ztxb_data::Config c;
    c.effects_volume = volume;
    put("CONFIG.DAT", ztxb_data::config_dat(c));
    ztxb::read_config(&state().config);
    ztxb::init_digital_sound();
    ASSERT_TRUE(ztxb::effects_card_answered());
    pc::sound_blaster()->tap_enable(true);
  }
  // The bytes the card played, as they were in memory.
  std::vector<uint8_t> played() {
    std::vector<uint8_t> out;
    // The tap gives signed 16-bit frames, and this turns them back into unsigned bytes. For
    // example, left = 0 gives 128 and left = -32768 gives 0.
    for (const auto& f : pc::sound_blaster()->tap()) out.push_back(uint8_t(f.left / 256 + 128));
    return out;
  }
  // The port writes of the trace: "PPPP VV" each.
  static std::vector<std::string> port_writes(const std::string& trace) {
    std::vector<std::string> out;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
      size_t p = line.find(" out ");
      // Keeps the text after " out ", which is the port and its value.
      if (p != std::string::npos) out.push_back(line.substr(p + 5));
    }
    return out;
  }
  static std::string hex(int v, int digits) {
    char b[8];
    // The value is printed as zero-padded uppercase hex of the given width, so hex(5, 2) gives
    // "05".
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
  }
};

TEST_F(SbEffectsTest, TheTimeConstantFollowsTheRate) {
  start_effects();
  struct Case {
    int rate, constant;
  } cases[] = {{11025, 166}, {22050, 211}, {8000, 131}, {44100, 234}};
  for (const Case& c : cases) {
    // The log is reached through const_cast so each case sees only its own commands.
    auto& log = const_cast<std::vector<uint8_t>&>(pc::sound_blaster()->command_log());
    log.clear();
    ztxb::start_dma_playback(0x20000, 100, c.rate);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1], 0x40);
    EXPECT_EQ(log[2], c.constant) << c.rate;
  }
}

TEST_F(SbEffectsTest, AnEffectProgramsDmaChannelOneAndTheDspInThisOrder) {
  start_effects();
  const ztxb::EffectSample& s = ztxb::effect_sample(3);
  uint32_t a = s.copy_address;
  // Both the 8237 count and the DSP length take the number of bytes minus one.
  int count = s.length - 1;
  pc::trace_capture(true);
  ztxb::play_effect(3);
  std::vector<std::string> writes = port_writes(pc::trace_captured());
  pc::trace_capture(false);
  // In order: halt DMA, mask channel 1, clear the flip-flop, set mode 0x49 (single, increment,
  // memory to device, channel 1), write address, page and count, unmask, set the time constant,
  // then start 8-bit single-cycle output with the length.
  std::vector<std::string> expected = {
      "022C D0", "000A 05", "000C 00", "000B 49", "0002 " + hex(a & 0xFF, 2), "0002 " + hex(a >> 8 & 0xFF, 2),
      "0083 " + hex(a >> 16 & 0xFF, 2), "0003 " + hex(count & 0xFF, 2), "0003 " + hex(count >> 8, 2), "000A 01",
      "022C 40", "022C D3",  // 256 - 1000000 / 22050
      "022C 14", "022C " + hex(count & 0xFF, 2), "022C " + hex(count >> 8, 2),
  };
  EXPECT_EQ(writes, expected);
}

TEST_F(SbEffectsTest, TheCardPlaysTheEffectAtTheEffectsVolumeAndNothingAtVolumeZero) {
  const auto& source = ztxb_data::effects()[3].data;
  for (int32_t volume : {kOne, kOne / 2, kOne / 4, 0}) {
    SCOPED_TRACE(volume);
    // Each volume starts on a freshly booted machine.
    reboot();
    start_effects(volume);
    auto& log = const_cast<std::vector<uint8_t>&>(pc::sound_blaster()->command_log());
    log.clear();
    ztxb::play_effect(3);
    run_for_ms(800);
    std::vector<uint8_t> heard = played();
    if (volume == 0) {
      EXPECT_TRUE(heard.empty());
      EXPECT_TRUE(log.empty()) << "not even a halt";
      continue;
    }
    ASSERT_EQ(heard.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i)
      ASSERT_EQ(heard[i], uint8_t((int64_t(volume) * source[i]) >> 16)) << i;
  }
}

TEST_F(SbEffectsTest, ANewEffectCutsTheOneThatPlays) {
  start_effects();
  const auto& throw_sound = ztxb_data::effects()[5].data;
  const auto& snap = ztxb_data::effects()[0].data;
  ztxb::play_effect(5);
  run_for_ms(100);
  ztxb::play_effect(0);
  run_for_ms(500);
  std::vector<uint8_t> heard = played();
  // The first effect played before the cut, if the second one was heard whole.
  size_t first = heard.size() - snap.size();
  ASSERT_GT(first, 1000u);
  // The cut must come after the first effect has started and before it would have ended on its
  // own.
  ASSERT_LT(first, throw_sound.size());
  EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + long(first), throw_sound.begin()));
  EXPECT_TRUE(std::equal(heard.begin() + long(first), heard.end(), snap.begin()));
}

TEST_F(SbEffectsTest, ACopyThatWouldCrossA64KBoundaryStartsAtTheBoundary) {
  start_effects();
  auto dos_alloc = [](uint32_t paragraphs) {
    pc::Regs r;
    r.eax = 0x0100;
    r.ebx = paragraphs;
    // DPMI function 0x0100 allocates DOS memory, returning the segment in ax and the selector in
    // dx. Function 0x0101 frees it by selector.
    pc::int386(0x31, r);
    return r;
  };
  pc::Regs probe = dos_alloc(1);
  uint32_t first = probe.ax();
  pc::Regs release;
  release.eax = 0x0101;
  release.edx = probe.dx();
  pc::int386(0x31, release);
  // A filler that leaves the next block 256 bytes below a 64 KB boundary
  // (each block has a paragraph of its own in front).
  uint32_t boundary = ((first * 16 + 0x1000) | 0xFFFF) + 1;
  // With that example the filler is 0x1FF0 - 0x1234 - 1 = 0xDBB paragraphs.
  dos_alloc((boundary - 0x100) / 16 - first - 1);
  std::vector<uint8_t> data(0x300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  // The rate 0x2B11 is 11025, followed by a four-byte length of 0x300. That is 768 bytes, more
  // than the 256 left below the boundary.
  ztxb_data::Bytes record = {0x11, 0x2B, 0x00, 0x03, 0x00, 0x00};  // 11025 Hz
  record.insert(record.end(), data.begin(), data.end());
  put("ONE.DAT", record);
  crt::FILE* f = crt::fopen("ONE.DAT", "rb");
  ztxb::EffectSample s{};
  ztxb::load_sample(f, s);
  crt::fclose(f);
  EXPECT_EQ(uint32_t(s.copy_address), boundary);
  ztxb::start_dma_playback(s.copy_address, s.length, s.rate);
  run_for_ms(100);
  // The channel 1 page register must hold the boundary's 64 KB page.
  EXPECT_EQ(pc::dma().page(1), boundary >> 16);
  EXPECT_EQ(played(), data);
}

TEST_F(SbEffectsTest, WithEffectsOffNothingIsLoadedAndWithoutACardTheMessageIsPrinted) {
  struct Case {
    const char* sound;
    uint8_t effects_on;
    bool sounds_file;
    int code;
    const char* printed;
  } cases[] = {
      {"", 0, false, -1, ""},
      {"none", 1, true, -1, "Soundblaster-compatible sound card not found...\r\n"},
      {"sb16:240", 1, true, -1, "Soundblaster-compatible sound card not found...\r\n"},
      {"", 1, false, 1, "SOUNDS.DAT not found.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sound);
    sound = c.sound;
    reboot();
    // SOUNDS.DAT is restored at the end of each case for the next one.
    if (!c.sounds_file) fs::remove(root / "SOUNDS.DAT");
    ztxb_data::Config cfg;
    cfg.effects_on = c.effects_on;
    put("CONFIG.DAT", ztxb_data::config_dat(cfg));
    ztxb::read_config(&state().config);
    std::string printed;
    EXPECT_EQ(exit_code([] { ztxb::init_digital_sound(); }, &printed), c.code);
    EXPECT_EQ(printed, c.printed);
    // In the -1 cases init goes on, no card is recorded, and play_effect must start no transfer.
    if (c.code == -1) {
      EXPECT_FALSE(ztxb::effects_card_answered());
      ztxb::play_effect(0);  // does nothing
      // There may be no card object at all, for example with "none".
      if (pc::sound_blaster()) {
        EXPECT_FALSE(pc::sound_blaster()->transfer_running());
      }
    }
    put("SOUNDS.DAT", ztxb_data::sounds_dat());
  }
}

TEST_F(SbEffectsTest, AnEffectWithoutRateOrSamplesIsNotPlayedAndShutdownTurnsTheSpeakerOff) {
  ztxb_data::Bytes file;
  for (int i = 0; i < 7; ++i) {
    int rate = i == 0 ? 0 : 11025;
    uint32_t length = i == 1 ? 0 : 16;
    // The length is four bytes, little-endian, and only the low byte is set.
    ztxb_data::Bytes r = {uint8_t(rate), uint8_t(rate >> 8), uint8_t(length), 0, 0, 0};
    r.insert(r.end(), length, 0x80);
    file.insert(file.end(), r.begin(), r.end());
  }
  put("SOUNDS.DAT", file);
  start_effects();
  auto& log = const_cast<std::vector<uint8_t>&>(pc::sound_blaster()->command_log());
  log.clear();
  ztxb::play_effect(0);
  ztxb::play_effect(1);
  ztxb::play_effect(7);
  ztxb::play_effect(-1);
  // Effect 0 has no rate, effect 1 has no samples, and 7 and -1 lie outside the seven records.
  // None of these sends a command.
  EXPECT_TRUE(log.empty());
  ztxb::play_effect(2);
  EXPECT_FALSE(log.empty());
  log.clear();
  ztxb::shutdown_digital_sound();
  // Shutdown sends only the DSP command 0xD3, which turns the speaker off, and releases the loaded
  // samples.
  EXPECT_EQ(log, std::vector<uint8_t>{0xD3});
  EXPECT_FALSE(ztxb::effect_sample(2).source);
}

}  // namespace
}  // namespace ztxb_test
