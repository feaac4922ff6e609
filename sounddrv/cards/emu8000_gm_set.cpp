// The built-in General MIDI set: bank slot 0, the 128 programs of bank 0 and
// one drum kit (program 0 of bank 128) over the waveforms of the card's sample
// ROM. One instrument per family of eight programs, each a single looped wave
// with its own envelope, filter and sends; the kit maps the drum notes to the
// ROM's one-shots. The tables are built once, in the compact layout of the
// bank records, into the library's data.
#include <array>
#include <cstring>
#include <vector>

#include "platform/machine/memory.h"
#include "sounddrv/cards/emu8000.h"

namespace sounddrv {

namespace {

// The sample ROM's waveforms: start, end (the word after the sample), loop
// start and loop end (its last word). The looped ones are single cycles of
// 168 words, 262.5 Hz at 44,100 Hz; the one-shots are at 22,050 Hz.
struct RomSample {
  uint32_t start, end, loop_start, loop_end;
};
enum Wave { SINE, TRIANGLE, SAW, SQUARE, PULSE, ORGAN, BRIGHT, HOLLOW, NOISE,
            KICK, SNARE, CLOSED_HAT, OPEN_HAT, TOM, CRASH, CLAP, RIM, COWBELL, WAVES };
constexpr RomSample rom_samples[WAVES] = {
    {0x000100, 0x0001A9, 0x000100, 0x0001A7}, {0x0001F0, 0x000299, 0x0001F0, 0x000297},
    {0x0002E0, 0x000389, 0x0002E0, 0x000387}, {0x0003D0, 0x000479, 0x0003D0, 0x000477},
    {0x0004C0, 0x000569, 0x0004C0, 0x000567}, {0x0005B0, 0x000659, 0x0005B0, 0x000657},
    {0x0006A0, 0x000749, 0x0006A0, 0x000747}, {0x000790, 0x000839, 0x000790, 0x000837},
    {0x000880, 0x001881, 0x000880, 0x00187F}, {0x0018D0, 0x0036F5, 0x0018D0, 0x0036F4},
    {0x003740, 0x004CC8, 0x003740, 0x004CC7}, {0x004D10, 0x0053F4, 0x004D10, 0x0053F3},
    {0x005440, 0x0076B4, 0x005440, 0x0076B3}, {0x007700, 0x009974, 0x007700, 0x009973},
    {0x0099C0, 0x01011C, 0x0099C0, 0x01011B}, {0x010160, 0x0116E8, 0x010160, 0x0116E7},
    {0x011730, 0x011B7E, 0x011730, 0x011B7D}, {0x011BC0, 0x013597, 0x011BC0, 0x013596}};
constexpr int PITCH_44K = 6000, PITCH_22K = 7200;  // generator 55 by the sample's rate
// The cycles sound 5.8 cents above middle C.
constexpr int CYCLE_ROOT = 60, CYCLE_FINE = -6;

// One family's sound, in file units (milliseconds, decibels).
struct Design {
  Wave wave;
  int attack, decay, sustain_db, release;
  int cutoff, resonance;  // 255 open
  int level;              // 127 loudest
  int chorus, reverb;
  int vibrato;            // LFO 2 pitch depth
  int tremolo;            // LFO 1 volume depth
  int brass;              // modulation envelope to the filter
};
// Piano, chromatic percussion, organ, guitar, bass, strings, ensemble, brass,
// reed, pipe, synth lead, synth pad, synth effects, ethnic, percussive, effects.
constexpr Design designs[16] = {
    {BRIGHT, 2, 2500, 96, 300, 255, 0, 120, 0, 10, 0, 0, 0},
    {SINE, 1, 1200, 96, 400, 255, 0, 118, 0, 20, 0, 0, 0},
    {ORGAN, 5, 0, 0, 60, 255, 0, 112, 20, 10, 0, 0, 0},
    {PULSE, 2, 1800, 96, 200, 200, 0, 118, 10, 10, 0, 0, 0},
    {SAW, 3, 900, 20, 80, 150, 2, 124, 0, 0, 0, 0, 0},
    {SAW, 250, 0, 0, 500, 190, 0, 114, 30, 30, 6, 0, 0},
    {SAW, 350, 0, 0, 700, 170, 0, 112, 60, 30, 0, 0, 0},
    {SAW, 40, 400, 4, 150, 160, 3, 120, 0, 10, 0, 0, 60},
    {HOLLOW, 30, 0, 0, 120, 220, 0, 116, 0, 10, 4, 0, 0},
    {TRIANGLE, 60, 0, 0, 200, 255, 0, 116, 10, 20, 8, 0, 0},
    {SQUARE, 5, 0, 0, 100, 220, 4, 112, 0, 10, 0, 0, 0},
    {SAW, 600, 0, 0, 1200, 140, 2, 114, 80, 40, 0, 0, 0},
    {TRIANGLE, 300, 3000, 12, 1500, 255, 0, 114, 40, 40, 0, 20, 0},
    {PULSE, 2, 1500, 96, 250, 230, 0, 118, 0, 10, 0, 0, 0},
    {TOM, 1, 0, 0, 800, 255, 0, 120, 0, 10, 0, 0, 0},
    {NOISE, 50, 1000, 10, 500, 160, 0, 112, 0, 30, 0, 0, 0},
};

// The kit: drum notes to one-shots, each played at its own pitch on its root key.
struct DrumZone {
  int low, high;
  Wave wave;
  int root;
};
constexpr DrumZone kit[] = {
    {27, 34, RIM, 31},     {35, 36, KICK, 36},       {37, 37, RIM, 37},       {38, 38, SNARE, 38},
    {39, 39, CLAP, 39},    {40, 40, SNARE, 38},      {41, 41, TOM, 45},       {42, 42, CLOSED_HAT, 42},
    {43, 43, TOM, 45},     {44, 44, CLOSED_HAT, 42}, {45, 45, TOM, 45},       {46, 46, OPEN_HAT, 46},
    {47, 48, TOM, 45},     {49, 49, CRASH, 49},      {50, 50, TOM, 45},       {51, 53, CRASH, 55},
    {54, 54, CLOSED_HAT, 46}, {55, 55, CRASH, 49},   {56, 56, COWBELL, 56},   {57, 57, CRASH, 49},
    {58, 68, COWBELL, 63}, {69, 87, CLOSED_HAT, 72}};
constexpr int DRUM_KIT = 16;

constexpr uint32_t CAPACITY = 8192;
pc::Static<std::array<uint8_t, CAPACITY>> set_memory;
uint32_t set_record = 0, set_bytes = 0;

struct Builder {
  std::vector<uint8_t> presets, preset_zones, preset_generators, instruments, instrument_zones,
      instrument_generators, samples;
  int preset_zone_count = 0, preset_generator_count = 0, instrument_zone_count = 0, instrument_generator_count = 0;

  static void u16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
  }
  static void u32(std::vector<uint8_t>& v, uint32_t x) {
    u16(v, x & 0xFFFF);
    u16(v, x >> 16);
  }
  void generator(std::vector<uint8_t>& v, int& count, int g, int amount) {
    v.push_back(uint8_t(g));
    u16(v, uint16_t(int16_t(amount)));
    ++count;
  }
  void instrument_generator(int g, int amount) { generator(instrument_generators, instrument_generator_count, g, amount); }
  void instrument_zone() {
    u16(instrument_zones, uint32_t(instrument_generator_count));
    ++instrument_zone_count;
  }
  void preset(int program, int bank, int instrument) {
    presets.push_back(uint8_t(program));
    presets.push_back(uint8_t(bank));
    u16(presets, uint32_t(preset_zone_count));
    u16(preset_zones, uint32_t(preset_generator_count));
    ++preset_zone_count;
    generator(preset_generators, preset_generator_count, 41, instrument);
  }
  // A sample's generators: pitch, loop, and the sample itself last.
  void sample_zone(Wave w, int root, int fine, int pitch, bool looped) {
    instrument_generator(58, root);
    if (fine) instrument_generator(52, fine);
    instrument_generator(55, pitch);
    instrument_generator(54, looped ? 1 : 0);
    instrument_generator(53, w);
  }
};

void build() {
  Builder b;
  auto conv = [](int g, int x) { return emu8000_convert(1, x, g); };
  for (int family = 0; family < 16; ++family) {
    const Design& d = designs[family];
    b.u16(b.instruments, uint32_t(b.instrument_zone_count));
    b.instrument_zone();
    b.instrument_generator(34, conv(34, d.attack));
    b.instrument_generator(36, conv(36, d.decay));
    b.instrument_generator(37, conv(37, d.sustain_db));
    b.instrument_generator(38, conv(38, d.release));
    if (d.cutoff < 255) b.instrument_generator(8, d.cutoff);
    if (d.resonance) b.instrument_generator(9, d.resonance);
    b.instrument_generator(48, d.level);
    if (d.chorus) b.instrument_generator(15, d.chorus);
    if (d.reverb) b.instrument_generator(16, d.reverb);
    if (d.vibrato) {
      b.instrument_generator(6, d.vibrato);
      b.instrument_generator(24, 120);  // about 5 Hz
      b.instrument_generator(23, conv(23, 300));
    }
    if (d.tremolo) {
      b.instrument_generator(13, d.tremolo);
      b.instrument_generator(22, 40);
    }
    if (d.brass) {
      b.instrument_generator(11, d.brass);
      b.instrument_generator(26, conv(26, 30));
      b.instrument_generator(28, conv(28, 300));
      b.instrument_generator(29, conv(29, 40));
    }
    bool looped = d.wave < KICK;
    b.sample_zone(d.wave, CYCLE_ROOT, looped ? CYCLE_FINE : 0, looped ? PITCH_44K : PITCH_22K, looped);
  }
  b.u16(b.instruments, uint32_t(b.instrument_zone_count));
  for (const DrumZone& z : kit) {
    b.instrument_zone();
    b.instrument_generator(43, z.high << 8 | z.low);
    b.instrument_generator(38, conv(38, 1500));  // a drum plays out after its note ends
    b.instrument_generator(48, 124);
    b.instrument_generator(16, 20);
    b.sample_zone(z.wave, z.root, 0, PITCH_22K, false);
  }
  b.instrument_zone();  // the end
  b.u16(b.instruments, uint32_t(b.instrument_zone_count - 1));

  for (int program = 0; program < 128; ++program) b.preset(program, 0, program / 8);
  b.preset(0, EMU8000_DRUM_BANK, DRUM_KIT);
  // The end entry, and the zone and generator ends it points at.
  b.presets.push_back(0);
  b.presets.push_back(EMU8000_END_BANK);
  b.u16(b.presets, uint32_t(b.preset_zone_count));
  b.u16(b.preset_zones, uint32_t(b.preset_generator_count));
  for (const RomSample& s : rom_samples) {
    b.u32(b.samples, s.start);
    b.u32(b.samples, s.end);
    b.u32(b.samples, s.loop_start);
    b.u32(b.samples, s.loop_end);
  }
  b.samples.resize(b.samples.size() + EMU8000_SAMPLE_ENTRY, 0);

  uint32_t at = set_memory.addr();
  uint32_t tables[7];
  const std::vector<uint8_t>* parts[7] = {&b.presets,     &b.preset_zones,     &b.preset_generators, &b.instruments,
                                          &b.instrument_zones, &b.instrument_generators, &b.samples};
  for (int t = 0; t < 7; ++t) {
    tables[t] = at;
    std::memcpy(pc::linear(at), parts[t]->data(), parts[t]->size());
    at += uint32_t(parts[t]->size());
  }
  set_record = at;
  for (int t = 0; t < 7; ++t) pc::poke32(at + 4 * uint32_t(t), tables[t]);
  set_bytes = at + EMU8000_BANK_RECORD - set_memory.addr();
}

}  // namespace

void emu8000_rom_tables() {
  if (!set_record) build();
}

uint32_t emu8000_rom_set() { return set_record; }
uint32_t emu8000_rom_set_bytes() { return set_bytes; }

}  // namespace sounddrv
