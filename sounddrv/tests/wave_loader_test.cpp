// WAV files read and converted to the output format: sizes and values of each
// conversion, the G.711 and IMA ADPCM decoders, and damaged files refused with
// nothing left behind.
#include <cmath>

#include "platform/kits/crt.h"
#include "sounddrv/tests/sound_fixture.h"
#include "sounddrv/wave_loader.h"
#include "tools/formats/wav_writer.h"

namespace sounddrv::testing {
namespace {

class WaveLoader : public SoundLibraryTest {
 protected:
  struct Loaded {
    bool ok = false;
    std::vector<uint8_t> bytes;
    uint32_t rate = 0, channels = 0, bits = 0;
  };

  static void output(bool wide, bool stereo) {
    sound_config.output_16bit = wide;
    sound_config.stereo_mode = stereo ? 2 : 0;
  }

  // Loads the file as the library would, gives back the block and checks that
  // nothing stays taken or locked.
  Loaded load(const std::vector<uint8_t>& file) {
    put_file(c + "/T.WAV", std::string(file.begin(), file.end()));
    size_t free_before = crt::_memavl();
    Loaded r;
    uint32_t sample = 0, length = 0;
    r.ok = load_wave("T.WAV", &sample, &length, &r.rate, &r.channels, &r.bits) == 1;
    if (r.ok) {
      r.bytes.assign(pc::linear(sample), pc::linear(sample) + length);
      EXPECT_EQ(length % 4, 0u);
      EXPECT_EQ(pc::dpmi_lock_balance(), 1);
      unlock_region(sample, length);
      sound_block_free(sample);
    }
    EXPECT_EQ(crt::_memavl(), free_before) << "the pool is not balanced";
    EXPECT_EQ(pc::dpmi_lock_balance(), 0);
    return r;
  }

  static std::vector<uint8_t> pcm(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& data) {
    tools::WavSpec w;
    w.channels = channels;
    w.rate = rate;
    w.bits = bits;
    return tools::wav_bytes(w, data);
  }
  static std::vector<int> samples8(const Loaded& r) {
    std::vector<int> v;
    for (uint8_t b : r.bytes) v.push_back(int8_t(b));
    return v;
  }
  static std::vector<int> samples16(const Loaded& r) {
    std::vector<int> v;
    for (size_t i = 0; i + 1 < r.bytes.size(); i += 2) v.push_back(int16_t(r.bytes[i] | r.bytes[i + 1] << 8));
    return v;
  }
};

TEST_F(WaveLoader, SizesOfEachConversion) {
  struct Case {
    const char* name;
    bool wide, stereo_out;
    uint16_t channels, bits;
    uint32_t rate, bytes;
    uint32_t want_bytes, want_channels, want_bits;
  };
  const Case cases[] = {
      {"44100 16-bit stereo to 8-bit mono: an eighth", false, false, 2, 16, 44100, 8000, 1000, 1, 8},
      {"44100 16-bit stereo kept stereo 16-bit: a half", true, true, 2, 16, 44100, 8000, 4000, 2, 16},
      {"11025 mono of 1002 bytes: cut to 1000, doubled", false, false, 1, 8, 11025, 1002, 2000, 1, 8},
      {"22050 8-bit stays, cut to whole words", true, true, 1, 8, 22050, 1002, 1000, 1, 8},
      {"8000 Hz raised", true, true, 1, 16, 8000, 1600, 4408, 1, 16},
      {"32000 Hz lowered", false, true, 1, 8, 32000, 3200, 2204, 1, 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    output(k.wide, k.stereo_out);
    Loaded r = load(pcm(k.channels, k.rate, k.bits, std::vector<uint8_t>(k.bytes, 0x40)));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes.size(), k.want_bytes);
    EXPECT_EQ(r.channels, k.want_channels);
    EXPECT_EQ(r.bits, k.want_bits);
    EXPECT_EQ(r.rate, 22050u);
  }
}

// A 1 kHz tone stored at each rate plays at 1 kHz: the rate is read whole,
// however many bits it needs.
TEST_F(WaveLoader, EveryRateTheFileStatesPlaysAtItsTruePitch) {
  output(true, false);
  for (uint32_t rate : {8000u, 32000u, 44100u, 48000u, 96000u, 192000u}) {
    SCOPED_TRACE(rate);
    std::vector<int16_t> tone(rate / 5);  // 0.2 s
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(20000 * std::sin(2 * M_PI * 1000.0 * double(i) / rate));
    Loaded r = load(pcm(1, rate, 16, tools::pcm16_bytes(tone)));
    ASSERT_TRUE(r.ok);
    std::vector<int> out = samples16(r);
    EXPECT_NEAR(double(out.size()), 22050 / 5.0, 2.0);
    int rises = 0;
    for (size_t i = 1; i < out.size(); ++i) rises += out[i - 1] < 0 && out[i] >= 0;
    EXPECT_NEAR(rises, 200, 2);  // 1000 Hz for 0.2 s
  }
  // A rate too high to leave a single output frame is no sample.
  EXPECT_FALSE(load(pcm(1, 0xFFFFFFFFu, 16, std::vector<uint8_t>(4000, 1))).ok);
}

TEST_F(WaveLoader, ValuesOfEachConversion) {
  output(false, false);
  // Unsigned 8-bit becomes signed; stereo frames their mean.
  Loaded r = load(pcm(2, 22050, 8, {0x80, 0x80, 0xFF, 0x01, 0x00, 0x10, 0x90, 0x92}));
  EXPECT_EQ(samples8(r), (std::vector<int>{0, 0, -120, 17}));
  // 16-bit to 8-bit keeps the high byte.
  r = load(pcm(1, 22050, 16, tools::pcm16_bytes({0x1234, -0x1234, 0x7FFF, -0x8000})));
  EXPECT_EQ(samples8(r), (std::vector<int>{0x12, -0x13, 0x7F, -0x80}));
  // 11025: each frame, then the mean with the next; the last with itself.
  r = load(pcm(1, 11025, 8, {128, 138, 158, 98}));
  EXPECT_EQ(samples8(r), (std::vector<int>{0, 5, 10, 20, 30, 0, -30, -30}));
  // 44100: pairs of frames become their mean.
  output(true, true);
  r = load(pcm(2, 44100, 16, tools::pcm16_bytes({100, -100, 200, -300, 7, 8, 9, 10})));
  EXPECT_EQ(samples16(r), (std::vector<int>{150, -200, 8, 9}));
}

TEST_F(WaveLoader, ALawAndMuLawGiveTheG711Values) {
  const struct {
    uint8_t code;
    int alaw, mulaw;
  } table[] = {{0xD5, 8, 716},         {0x55, -8, -716},       {0xD4, 24, 748},  {0xAA, 32256, 5372},
               {0x2A, -32256, -5372},  {0x80, 5504, 32124},    {0x00, -5504, -32124}, {0xFF, 848, 0},
               {0x7F, -848, 0},        {0xFE, 880, 8},         {0x7E, -880, -8}};
  output(true, true);
  std::vector<uint8_t> codes;
  for (const auto& t : table) {
    EXPECT_EQ(alaw_to_linear(t.code), t.alaw) << int(t.code);
    EXPECT_EQ(mulaw_to_linear(t.code), t.mulaw) << int(t.code);
    codes.push_back(t.code);
  }
  codes.push_back(0xD5);  // twelve codes: three whole words of 16-bit samples
  for (uint16_t tag : {WAVE_ALAW, WAVE_MULAW}) {
    tools::WavSpec w;
    w.tag = tag;
    w.bits = 8;
    Loaded r = load(tools::wav_bytes(w, codes));
    ASSERT_TRUE(r.ok);
    std::vector<int> got = samples16(r);
    ASSERT_EQ(got.size(), 12u);
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(got[i], tag == WAVE_ALAW ? table[i].alaw : table[i].mulaw) << i;
  }
}

// IMA ADPCM blocks in the published layout: a header of first sample and step
// index per channel, then codes low nibble first; stereo in four-byte groups.
TEST_F(WaveLoader, ImaAdpcmBlocksDecodeToTheirReferenceSamples) {
  output(true, true);
  tools::WavSpec w;
  w.tag = WAVE_IMA_ADPCM;
  w.bits = 4;
  // Mono, first sample 1000, step index 0; codes 7, 0, 15, 8 (worked by hand:
  // +11 to index 8, +2 to 7, -25 to 15, -3 to 14).
  w.block_align = 8;
  Loaded r = load(tools::wav_bytes(w, {0xE8, 0x03, 0, 0, 0x07, 0x8F, 0x00, 0x00}));
  ASSERT_TRUE(r.ok);
  std::vector<int> got = samples16(r);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 5), (std::vector<int>{1000, 1011, 1013, 988, 985}));

  // Stereo: left starts at -100 and gets codes 0 (no change at step 7), right
  // at 200 gets code 7 twice (+11 to index 8, +30 to index 16) and then zeros.
  w.channels = 2;
  w.block_align = 16;
  r = load(tools::wav_bytes(w, {0x9C, 0xFF, 0, 0, 0xC8, 0x00, 0, 0, 0, 0, 0, 0, 0x77, 0, 0, 0}));
  ASSERT_TRUE(r.ok);
  got = samples16(r);
  ASSERT_GE(got.size(), 8u);
  EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 8),
            (std::vector<int>{-100, 200, -100, 211, -100, 241, -100, 245}));

  // Longer blocks through our encoder, its reconstruction as the reference.
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    std::vector<int16_t> source;
    for (int i = 0; i < 3000 * channels; ++i) source.push_back(int16_t(9000 * ((i * 37) % 200 - 100) / 100));
    std::vector<int16_t> reference;
    w.channels = uint16_t(channels);
    w.block_align = uint16_t(256 * channels);
    r = load(tools::wav_bytes(w, tools::ima_encode(source, channels, w.block_align, &reference)));
    ASSERT_TRUE(r.ok);
    got = samples16(r);
    reference.resize(reference.size() & ~size_t(1));  // whole words
    EXPECT_EQ(got, std::vector<int>(reference.begin(), reference.end()));
  }
}

TEST_F(WaveLoader, ChunksBeforeTheDataAreSkipped) {
  output(true, true);
  std::vector<uint8_t> data = tools::pcm16_bytes({1, 2, 3, 4});
  struct Case {
    const char* name;
    std::vector<uint8_t> fmt_extra;
    std::vector<tools::WavChunk> chunks;
    bool pad;
  };
  const Case cases[] = {
      {"an 18-byte fmt", {0, 0}, {}, true},
      {"a LIST chunk", {}, {{"LIST", std::vector<uint8_t>(26, 'x')}}, true},
      {"an odd LIST chunk, padded", {}, {{"LIST", std::vector<uint8_t>(25, 'x')}}, true},
      {"an odd LIST chunk, not padded", {}, {{"LIST", std::vector<uint8_t>(25, 'x')}}, false},
      {"a fact chunk and a LIST chunk", {0, 0}, {{"fact", {4, 0, 0, 0}}, {"LIST", {'I', 'N', 'F', 'O'}}}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    tools::WavSpec w;
    w.fmt_extra = k.fmt_extra;
    w.before_data = k.chunks;
    w.pad_odd_chunks = k.pad;
    Loaded r = load(tools::wav_bytes(w, data));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(samples16(r), (std::vector<int>{1, 2, 3, 4}));
  }
}

// A wave has a few chunks before its data: up to 64 are skipped, a file of
// more is refused, so one of endless small chunks is read no further.
TEST_F(WaveLoader, NoMoreThanSixtyFourChunksBeforeTheDataAreSkipped) {
  output(true, true);
  for (size_t chunks : {64, 65}) {
    SCOPED_TRACE(chunks);
    tools::WavSpec w;
    w.before_data.assign(chunks, {"JUNK", {}});
    Loaded r = load(tools::wav_bytes(w, tools::pcm16_bytes({1, 2, 3, 4})));
    EXPECT_EQ(r.ok, chunks == 64);
  }
}

TEST_F(WaveLoader, DamagedOrUnknownFilesAreRefusedWithNothingTaken) {
  output(true, true);
  std::vector<uint8_t> good = pcm(1, 22050, 16, tools::pcm16_bytes({1, 2, 3, 4, 5, 6}));
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + long(at));
    return f;
  };
  tools::WavSpec ima;
  ima.tag = WAVE_IMA_ADPCM;
  ima.bits = 4;
  ima.block_align = 8;
  tools::WavSpec ima_bits = ima;
  ima_bits.bits = 3;
  tools::WavSpec float_tag;
  float_tag.tag = 3;
  float_tag.bits = 32;
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"format tag 3", tools::wav_bytes(float_tag, std::vector<uint8_t>(16, 0))},
      {"step index 89", tools::wav_bytes(ima, {0, 0, 89, 0, 0x11, 0x22, 0x33, 0x44})},
      {"IMA ADPCM of 3 bits", tools::wav_bytes(ima_bits, {0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44})},
      {"IMA blocks too small for their header", [&] { auto w = ima; w.block_align = 4; return tools::wav_bytes(w, std::vector<uint8_t>(8, 0)); }()},
      {"no data", pcm(1, 22050, 16, {})},
      {"block align 0", with(32, {0, 0})},
      {"not a WAVE", with(8, {'A', 'V'})},
      {"a fmt chunk of 14 bytes", with(16, {14, 0, 0, 0})},
      {"a data chunk past the file", with(40, {13, 0, 0, 0})},
      {"a chunk past the file", with(36, {'L', 'I', 'S', 'T', 0xFF, 0xFF, 0, 0})},
      {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
      {"24-bit samples", with(34, {24, 0})},
      {"no channels", with(22, {0, 0})},
      {"three channels", with(22, {3, 0})},
      {"rate 0", with(24, {0, 0, 0, 0})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_FALSE(load(k.file).ok);
  }
  uint32_t sample, length, rate, channels, bits;
  EXPECT_EQ(load_wave("MISSING.WAV", &sample, &length, &rate, &channels, &bits), 0);
  EXPECT_TRUE(load(good).ok);
}

TEST_F(WaveLoader, ALoadThatCannotGrowItsBlockGivesItBack) {
  output(true, true);
  // 8-bit at 11025 Hz: the block must grow to twice its size.
  std::vector<uint8_t> file = pcm(1, 11025, 8, std::vector<uint8_t>(4000, 0x90));
  put_file(c + "/BIG.WAV", std::string(file.begin(), file.end()));
  // Everything but a little taken.
  std::vector<void*> hogs;
  while (crt::_memmax() > 6000) hogs.push_back(crt::malloc(std::min<size_t>(crt::_memmax() - 5000, 1 << 20)));
  size_t free_before = crt::_memavl();
  uint32_t sample, length, rate, channels, bits;
  EXPECT_EQ(load_wave("BIG.WAV", &sample, &length, &rate, &channels, &bits), 0);
  EXPECT_EQ(crt::_memavl(), free_before);
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);
  for (void* p : hogs) crt::free(p);
}

}  // namespace
}  // namespace sounddrv::testing
