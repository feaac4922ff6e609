// The MultiSound-type card's back end against the card model: the opening in
// the card's order with the DSP program's upload, the windows and lines it
// takes, the interrupt's words, playback through the three buffers, the
// levels, and every wait against a card that never answers.
#include "platform/devices/multisound.h"

#include <array>

#include "platform/machine/cpu.h"
#include "sounddrv/cards/multisound.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/output_levels.h"
#include "sounddrv/tests/sound_fixture.h"
#include "tools/setup/msnd_dsp_image.h"

namespace sounddrv::testing {
namespace {

constexpr pc::Ticks BIOS_TICK = 65536;

class MultiSoundCard : public SoundLibraryTest {
 protected:
  std::string sound() const override { return "msnd:290:5:D000"; }
  void SetUp() override {
    SoundLibraryTest::SetUp();
    auto synth = std::make_unique<HeardMidi>();
    synth->sysex_log = &sysex_;
    synth->messages = &messages_;
    card().set_synth(std::move(synth));
    SoundDriverConfig& c = sound_config;
    c.codec_port = 0x290;
    c.sb_irq = 5;
    c.ram_segment = 0xD000;
    c.bit_mode = 16;
    c.extra_wait_states = 0;
    c.msnd_present = 1;
    c.stereo_mode = 1;
    c.output_16bit = 1;
    pc::sti();
  }
  void TearDown() override {
    msnd_wave_stop();
    msnd_close();
    SoundLibraryTest::TearDown();
  }
  static pc::MultiSound& card() { return *pc::multisound(); }
  static uint16_t window_word(uint32_t offset) { return pc::peek16(0xD0000 + offset); }
  // The writes to one port of the card.
  static std::vector<pc::MultiSound::PortWrite> writes_to(uint8_t offset) {
    std::vector<pc::MultiSound::PortWrite> v;
    for (const auto& w : card().write_log())
      if (w.offset == offset) v.push_back(w);
    return v;
  }
  static pc::Ticks time_after(pc::Ticks t) {
    for (const auto& w : card().write_log())
      if (w.time > t) return w.time;
    return -1;
  }
  std::vector<std::vector<uint8_t>> sysex_;
  std::vector<std::array<uint8_t, 3>> messages_;
};

TEST_F(MultiSoundCard, TheOpeningResetsUploadsAndStartsTheCardInItsOrder) {
  pc::Ticks started = pc::now();
  ASSERT_EQ(msnd_open(), 1);

  // Bus set-up first, then the synthesiser held 50 ms and given 650 ms, as the
  // card's set-up counts them on the BIOS clock: 5 and 49 ticks.
  const auto& log = card().write_log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0].offset, 0x0D);
  EXPECT_EQ(log[0].value, 0);
  EXPECT_EQ(log[1].offset, 0x0E);
  EXPECT_EQ(log[1].value, 0);
  auto synth = writes_to(0x0B);
  ASSERT_EQ(synth.size(), 2u);
  EXPECT_EQ(synth[0].value, 1);
  EXPECT_EQ(synth[1].value, 0);
  pc::Ticks held = synth[1].time - synth[0].time, booting = time_after(synth[1].time) - synth[1].time;
  EXPECT_GT(held, 4 * BIOS_TICK);
  EXPECT_LE(held, 5 * BIOS_TICK + 100);
  EXPECT_GT(booting, 48 * BIOS_TICK);
  EXPECT_LE(booting, 49 * BIOS_TICK + 100);

  // Window D000 (code 3), both banks cleared, bank 0 left in it; then the DSP
  // reset, the 512 boot words as stored, and the program running, its image's
  // first byte cleared.
  EXPECT_EQ(card().window(), 0xD0000u);
  auto banks = writes_to(0x0C);
  ASSERT_GE(banks.size(), 3u);
  EXPECT_EQ(banks[0].value, 0);
  EXPECT_EQ(banks[1].value, 1);
  EXPECT_EQ(banks.back().value, 0);
  auto reset = writes_to(0x0A);
  ASSERT_EQ(reset.size(), 2u);
  EXPECT_EQ(reset[0].value, 1);
  EXPECT_EQ(reset[1].value, 0);
  std::vector<uint8_t> image = tools::msnd_dsp_image();
  ASSERT_EQ(image.size(), size_t(MSND_DSP_IMAGE_BYTES));
  ASSERT_EQ(card().boot_log().size(), 512u);
  for (size_t i = 0; i < 512; ++i)
    ASSERT_EQ(card().boot_log()[i], uint32_t(image[2 + 3 * i] << 16 | image[3 + 3 * i] << 8 | image[4 + 3 * i])) << i;
  EXPECT_TRUE(card().running());
  EXPECT_EQ(pc::peek8(0xD0000), 0);
  EXPECT_TRUE(std::equal(image.begin() + 2 + 1536 + 1, image.begin() + 2 + 1536 + 7184, pc::linear(0xD0001)));

  // The queues and parameters as the program expects them.
  const uint16_t headers[5][2] = {{0x7600, 23}, {0x7618, 23}, {0x7630, 511}, {0x7830, 255}, {0x7930, 31}};
  for (int q = 0; q < 5; ++q) {
    EXPECT_EQ(window_word(0x7F00 + 8 * uint32_t(q)), headers[q][0]) << q;
    EXPECT_EQ(window_word(0x7F02 + 8 * uint32_t(q)), headers[q][1]) << q;
  }
  EXPECT_EQ(window_word(0x7F44), 0x7FFF);
  EXPECT_EQ(window_word(0x7F46), 0x7FFF);
  EXPECT_EQ(window_word(0x7F40 + 70), 44100);

  // The interrupt: IRQ 5 on vector 0Dh, unmasked, selected at the card (code 1).
  EXPECT_STREQ(pc::handler_name(pc::get_vector(0x0D)), "msnd_irq_entry");
  EXPECT_EQ(pc::inp(0x21) & 0x20, 0);
  EXPECT_EQ(card().irq_line(), 5);

  // The control words, then the start-up message 1800 times, drained at MIDI
  // speed into the synthesiser: the opening takes its 12 seconds or so (it
  // ends with the last bytes queued).
  EXPECT_NEAR(double(pc::now() - started) / pc::kPitHz, 11.0, 1.0);
  run_for(0.2);
  EXPECT_EQ(card().control_words(), (std::vector<uint16_t>{0xFE00, 0xFFF4}));
  const auto& midi = card().midi_log();
  ASSERT_EQ(midi.size(), 1800u * 14);
  const uint8_t message[14] = {0xC1, 0x01, 0xB1, 0x07, 0x7F, 0xB1, 0x0B, 0x7F, 0x91, 0x40, 0x00, 0x81, 0x40, 0x00};
  for (size_t i = 0; i < midi.size(); ++i) ASSERT_EQ(midi[i].value, message[i % 14]) << i;
  double seconds = double(midi.back().time - midi.front().time) / pc::kPitHz;
  EXPECT_NEAR(seconds, 25199.0 / 3125, 0.01);
  EXPECT_EQ(messages_.size(), 1800u * 5);  // the synthesiser heard every message

  // A second opening keeps bit 0 of the last control word.
  msnd_close();
  msnd_control_bits = 0xF5;
  ASSERT_EQ(msnd_open(), 1);
  EXPECT_EQ(card().control_words(), (std::vector<uint16_t>{0xFE00, 0xFFF4, 0xFE00, 0xFFF5}));
}

TEST_F(MultiSoundCard, OnlyTheCardsWindowsAndLinesAreTaken) {
  struct Case {
    uint32_t segment;
    uint8_t irq;
    int opens;
    uint8_t vector;
  };
  const Case cases[] = {{0xC000, 5, 0, 0}, {0xD000, 3, 0, 0}, {0xE800, 15, 1, 0x77}, {0xB000, 7, 1, 0x0F}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.segment);
    sound_config.ram_segment = k.segment;
    sound_config.sb_irq = k.irq;
    size_t writes = card().write_log().size();
    ASSERT_EQ(msnd_open(), k.opens);
    if (!k.opens) {
      EXPECT_EQ(card().write_log().size(), writes);  // the card was not touched
      EXPECT_FALSE(locked("MultiSound interrupt code", 1536));
      continue;
    }
    EXPECT_EQ(card().window(), k.segment * 16);
    EXPECT_STREQ(pc::handler_name(pc::get_vector(k.vector)), "msnd_irq_entry");
    msnd_close();
    EXPECT_STRNE(pc::handler_name(pc::get_vector(k.vector)), "msnd_irq_entry");
    EXPECT_FALSE(locked("MultiSound interrupt code", 1536));
  }
}

TEST_F(MultiSoundCard, Irq2InstallsOnIrq9sVectorWithTheInt1fRoute) {
  sound_config.sb_irq = 2;
  pc::FarPtr int1f = pc::get_vector(0x1F);
  pc::RealPtr real = pc::get_real_vector(0x71);
  uint8_t slave_mask = pc::inp(0xA1);
  ASSERT_EQ(msnd_open(), 1);
  EXPECT_STREQ(pc::handler_name(pc::get_vector(0x71)), "msnd_irq_entry");
  EXPECT_STREQ(pc::handler_name(pc::get_vector(0x1F)), "msnd_irq_entry");
  // A real-mode IRQ goes through a stub that raises INT 1Fh.
  pc::RealPtr stub = pc::get_real_vector(0x71);
  EXPECT_EQ(stub.offset, 0);
  const uint8_t* code = pc::linear(uint32_t(stub.segment) << 4);
  EXPECT_EQ(std::vector<uint8_t>(code, code + 3), (std::vector<uint8_t>{0xCD, 0x1F, 0xCF}));
  EXPECT_EQ(pc::inp(0xA1) & 0x02, 0);
  EXPECT_EQ(card().irq_line(), 9);

  // The card's interrupt reaches the library through it.
  ASSERT_EQ(msnd_wave_start(), 1);
  run_for(0.5);
  EXPECT_NE(msnd_buffer_start, 0u);

  msnd_wave_stop();
  msnd_close();
  EXPECT_EQ(pc::get_vector(0x1F), int1f);
  EXPECT_EQ(pc::get_real_vector(0x71).segment, real.segment);
  EXPECT_EQ(pc::inp(0xA1), slave_mask);
}

TEST_F(MultiSoundCard, EachWordFromTheDspIsTakenAsTheProgramMeansIt) {
  struct Case {
    uint16_t word;
    bool queues;        // the next job goes into the play queue
    uint32_t start;     // the start of the buffer being played afterwards (9216 before)
  };
  const Case cases[] = {{0x0101, false, 9216}, {0x0002, true, 0}, {0x0003, true, 9216}, {0x0000, true, 9216},
                        {0x0001, true, 18432}};
  ASSERT_EQ(msnd_wave_start(), 1);
  // The program stops, so that only the words given here come.
  pc::outp(0x291, 147);
  run_for(0.01);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    msnd_buffer_start = 9216;
    msnd_job = 1;
    pc::poke16(0xD0000 + 0x6C00 + 16 + 2, 0);  // job 1 spent
    pc::poke16(0xD0000 + 0x7F06, 16);           // play queue tail
    card().post_to_host(k.word);
    run_for(0.001);  // the interrupt comes
    EXPECT_EQ(msnd_buffer_start, k.start);
    EXPECT_EQ(window_word(0x7F06), k.queues ? 0 : 16);
    EXPECT_EQ(msnd_job, k.queues ? 2 : 1);
    EXPECT_EQ(window_word(0x6C00 + 16 + 2), k.queues ? 9216 : 0);
    EXPECT_EQ(window_word(0x7F24), window_word(0x7F26));  // the queue is empty again
  }
}

// The interrupt's service runs on the card's 1 KB private stack, locked, and
// reads the DSP's words from bank 0 even when bank 1 is in the window.
TEST_F(MultiSoundCard, TheInterruptIsServedOnTheLockedPrivateStackFromBankZero) {
  ASSERT_EQ(msnd_wave_start(), 1);
  pc::outp(0x291, 147);  // the program stops: only the word below comes
  run_for(0.01);
  auto stays = [] {
    uint64_t n = 0;
    for (const pc::StackStays& s : pc::dpmi_stack_stays()) {
      EXPECT_EQ(s.size, 1024u);
      EXPECT_EQ(s.unlocked, 0u);
      n += s.stays;
    }
    return n;
  };
  uint64_t before = stays();
  msnd_select_bank(1);
  msnd_buffer_start = 9216;
  msnd_job = 1;
  card().post_to_host(0x0002);
  run_for(0.001);
  EXPECT_EQ(stays(), before + 1);
  EXPECT_EQ(pc::dpmi_private_stack(), 0u);  // back on the program's own
  EXPECT_EQ(msnd_buffer_start, 0u);          // the word was read and taken
  EXPECT_EQ(msnd_job, 2);
  EXPECT_EQ(pc::inp(0x290 + 0xC), 1);        // bank 1 again
  msnd_select_bank(0);
}

// After the opening only bit 0 of the interrupt control stays set, so that
// each finished buffer raises the line anew; the closing clears the IRQ select.
TEST_F(MultiSoundCard, OnlyFinishedBuffersInterruptAndTheCloseLetsTheLineGo) {
  ASSERT_EQ(msnd_wave_start(), 1);
  EXPECT_EQ(pc::inp(0x290), 1);
  int32_t start = msnd_play_position();
  run_for(1.5);  // about four buffers
  EXPECT_GE(msnd_job, 0);
  EXPECT_NE(msnd_play_position(), start);
  EXPECT_GT(card().host_commands().size(), 0u);
  uint64_t reports = 0;
  for (const pc::StackStays& s : pc::dpmi_stack_stays()) reports += s.stays;
  EXPECT_GE(reports, 3u);  // each finished buffer served
  msnd_wave_stop();
  msnd_close();
  EXPECT_EQ(pc::inp(0x290), 0);
  EXPECT_EQ(card().irq_line(), -1);
  EXPECT_EQ(pc::inp(0x290 + 9), 0);
}

TEST_F(MultiSoundCard, PlayBuffersStartSilentInTheOutputsFormat) {
  for (int bits : {16, 8}) {
    SCOPED_TRACE(bits);
    sound_config.output_16bit = bits == 16;
    ASSERT_EQ(msnd_wave_start(), 1);
    const uint8_t* buffers = pc::linear(0xD0000);
    uint8_t silence = bits == 16 ? 0x00 : 0x80;
    EXPECT_TRUE(std::all_of(buffers, buffers + 27648, [&](uint8_t b) { return b == silence; }));
    for (uint32_t k = 0; k < 3; ++k) {
      uint32_t job = 0x6C00 + 16 * k;
      const uint16_t want[8] = {uint16_t(0x4000 + 4608 * k), 9216, 1, uint16_t(bits), 2, 22050, uint16_t(k),
                                uint16_t(k + 1)};
      for (uint32_t w = 0; w < 8; ++w) EXPECT_EQ(window_word(job + 2 * w), want[w]) << k << " " << w;
    }
    EXPECT_EQ(silence_pattern, bits == 16 ? 0u : 0x80808080u);
    msnd_wave_stop();
  }
}

TEST_F(MultiSoundCard, ASampleCyclesThroughTheThreeBuffersWholeAndAlone) {
  std::vector<int16_t> sound = distinct_samples(30000, 0x1234);  // longer than the ring
  card().tap().on = true;
  ASSERT_EQ(msnd_wave_start(), 1);
  run_for(0.2);
  uint32_t sample = sample_of(bytes_of(sound));
  ASSERT_NE(play_sample(sample, uint32_t(sound.size() * 2), 127, 64, 64, 1, 16, 0), NO_VOICE);
  run_for(2.0);
  std::vector<int16_t> left = tap_left(card().tap().frames), right = tap_right(card().tap().frames);
  EXPECT_GT(lone_stretch(left, sound), 0);
  EXPECT_EQ(lone_stretch(right, sound), lone_stretch(left, sound));
  // Each buffer was reported in turn; the position follows the card.
  EXPECT_GT(card().tap().frames.size(), size_t(2.1 * 22050) - 200);
  msnd_wave_stop();
  free_samples();
}

TEST_F(MultiSoundCard, LevelsGoToTheParameterBlockTheSynthesiserAndTheProgram) {
  ASSERT_EQ(msnd_open(), 1);
  run_for(0.2);  // the start-up messages drained
  sysex_.clear();
  for (int level : {100, 0, 127}) {
    SCOPED_TRACE(level);
    mixer_set_level(1, level);  // the wave volume
    EXPECT_EQ(window_word(0x7F44), level << 8);
    EXPECT_EQ(window_word(0x7F46), level << 8);
    mixer_set_level(2, level);  // the synthesiser, by the card's own message
    run_for(0.05);
    ASSERT_FALSE(sysex_.empty());
    EXPECT_EQ(sysex_.back(), (std::vector<uint8_t>{0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, uint8_t(level), 0xF7}));
    size_t words = card().data_words().size();
    mixer_set_level(3, level);
    run_for(0.001);
    EXPECT_EQ(card().levels()[4], level);
    EXPECT_EQ(card().levels()[5], level);
    mixer_set_level(4, level);
    run_for(0.001);
    EXPECT_EQ(card().levels()[2], level);
    EXPECT_EQ(card().levels()[3], level);
    EXPECT_EQ(std::vector<uint32_t>(card().data_words().begin() + long(words), card().data_words().end()),
              (std::vector<uint32_t>{3, 2}));
  }
  size_t commands = card().host_commands().size();
  mixer_set_level(0, 64);  // no master level on this card
  EXPECT_EQ(card().host_commands().size(), commands);
}

TEST_F(MultiSoundCard, EveryWaitEndsWhenTheCardNeverAnswers) {
  struct Case {
    const char* name;
    bool pc::MultiSoundFaults::*fault;
    double most_seconds;  // beyond the synthesiser's reset
  };
  const Case cases[] = {{"dsp dead", &pc::MultiSoundFaults::dsp_dead, 0.2},
                        {"program never runs", &pc::MultiSoundFaults::image_never_runs, 1.2},
                        {"midi never drains", &pc::MultiSoundFaults::midi_stalled, 0.3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    card().faults() = pc::MultiSoundFaults{};
    card().faults().*k.fault = true;
    pc::Ticks start = pc::now();
    EXPECT_EQ(msnd_open(), 0);
    double seconds = double(pc::now() - start) / pc::kPitHz - 54.0 * 65536 / pc::kPitHz;
    EXPECT_LT(seconds, k.most_seconds);
    EXPECT_STRNE(pc::handler_name(pc::get_vector(0x0D)), "msnd_irq_entry");
    EXPECT_FALSE(locked("MultiSound interrupt code", 1536));
    EXPECT_FALSE(msnd_opened);
  }

  // A card that stops draining while open: the first full queue waits a
  // bounded time, later bytes are dropped at once until it makes room.
  card().faults() = pc::MultiSoundFaults{};
  ASSERT_EQ(msnd_open(), 1);
  card().faults().midi_stalled = true;
  std::vector<uint8_t> notes(600, 0x40);
  pc::Ticks start = pc::now();
  msnd_midi_send(notes.data(), int(notes.size()));
  EXPECT_EQ(msnd_midi_stalled, 1);
  EXPECT_LT(double(pc::now() - start) / pc::kPitHz, 0.2);
  start = pc::now();
  msnd_midi_send(notes.data(), 3);
  EXPECT_LT(pc::now() - start, 100);
  // Draining again, the card takes bytes as before.
  card().faults().midi_stalled = false;
  pc::outp(0x291, 154);
  run_for(0.3);
  const uint8_t note[3] = {0x92, 60, 90};
  messages_.clear();
  msnd_midi_send(note, 3);
  run_for(0.01);
  EXPECT_EQ(msnd_midi_stalled, 0);
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back(), (std::array<uint8_t, 3>{0x92, 60, 90}));
}

}  // namespace
}  // namespace sounddrv::testing
