// The EMU8000 back end: register access through the pointer and data ports,
// detection on both port layouts, the chip's start-up with its initialisation
// arrays and memory sizing, the FM pass-through, 30 music voices with
// cost-based stealing, and the MIDI operations on them (note on and off with
// the layer search over the bank slots, controllers, registered and
// non-registered parameters, bend, program change, two GS messages).
#include "sounddrv/cards/emu8000.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"
#include "sounddrv/dma_ring.h"

namespace sounddrv {

using namespace emu;

// These defaults keep the first layout emu8000_detect tries: data1 and data3 at data0 plus 0x400
// and 0x800.
uint16_t emu8000_data0 = 0x620, emu8000_data1 = 0xA20, emu8000_data3 = 0xE20;
Emu8000Voice emu8000_voices[EMU8000_VOICES];
// Bounds every voice loop that follows MIDI state. emu8000_init sets up the FM pass-through only
// while it is 30 or less.
int emu8000_voice_count = 0;
uint32_t emu8000_memory_words = 0;
Emu8000Channel emu8000_channels[16];
// Linear addresses of bank records; 0 marks an empty slot. emu8000_midi_init puts the ROM set in
// slot 0.
uint32_t emu8000_bank_slots[EMU8000_BANK_SLOTS];

namespace {

// MIDI channel index 9, searched in the drum bank.
constexpr int DRUMS = 9;
constexpr uint32_t RAM_BASE = 0x200000;
constexpr int COUNTER_PATIENCE = 0x4000;  // unchanged counter reads before a wait gives up
constexpr int POINTER_PATIENCE = 0x4000;  // reads of pointer bit 12 before the pass-through goes on
constexpr uint16_t POINTER_PHASE = 0x1000;
// ENV_RELEASE is bit 15. emu8000_release_voice adds it to the release rates, and
// emu8000_alloc_voice treats a DCYSUSV without it as still sounding.
constexpr uint16_t ENV_OFF = 0x0080, ENV_STOP = 0x807F, ENV_RELEASE = 0x8000;
// CCCA values that put a voice into sound-memory read or write access.
constexpr uint32_t MEMORY_READ = 0x04000000, MEMORY_WRITE = 0x06000000;
constexpr uint16_t MODE_RPN = 0x100, MODE_NRPN = 0x200;
// The centre of the 14-bit data value; data minus 8192 is the signed change.
constexpr uint16_t NRPN_CENTRE = 8192;
// At most four layers per note, and at most 40 generator pairs gathered during a search.
constexpr int MAX_LAYERS = 4, MAX_PAIRS = 40;

// --- registers ---------------------------------------------------------------------------

uint16_t port_of(uint16_t reg) {
  // Bits 10-11 of a register word pick the port (0 for data0, 1 for data1, anything else data3),
  // and PLUS2 adds 2. Bits 12-14 and 0-4 build the pointer: bits 12-14 of 3 with voice 5 select (3
  // << 5) | 5 = 0x65.
  uint16_t p = (reg >> 10) & 3;
  uint16_t port = p == 0 ? emu8000_data0 : p == 1 ? emu8000_data1 : emu8000_data3;
  return uint16_t(port + (reg & PLUS2 ? 2 : 0));
}
// The pointer register is data3 + 2 in both layouts.
uint16_t pointer_port() { return uint16_t(emu8000_data3 + 2); }
void select(uint16_t reg) { pc::outpw(pointer_port(), uint16_t(((reg >> 12) & 7) << 5 | (reg & 31))); }

}  // namespace

void emu8000_write(uint16_t reg, uint16_t value) {
  select(reg);
  pc::outpw(port_of(reg), value);
}

uint16_t emu8000_read(uint16_t reg) {
  select(reg);
  return pc::inpw(port_of(reg));
}

void emu8000_write32(uint16_t reg, uint32_t value) {
  select(reg);
  uint16_t port = port_of(reg);
  pc::outpw(port, uint16_t(value));
  // The low word goes to the data port and the high word to the port two above.
  pc::outpw(uint16_t(port + 2), uint16_t(value >> 16));
}

uint32_t emu8000_read32(uint16_t reg) {
  select(reg);
  uint16_t port = port_of(reg);
  uint32_t low = pc::inpw(port);
  return low | uint32_t(pc::inpw(uint16_t(port + 2))) << 16;
}

// The sample counter WC is 16 bits wide, so the target wraps. With last = 0xFFF0 and n = 32 the
// target is 0x0010: reading 0x0005 gives int16(-11) and the loop goes on, while 0x0012 gives 2 and
// it returns.
void emu8000_wait_samples(int n) {
  uint16_t last = emu8000_read(WC);
  uint16_t target = uint16_t(last + n);
  int same = 0;
  for (;;) {
    uint16_t now = emu8000_read(WC);
    // Reached or passed: an interrupt between two reads must not cost a lap of the counter.
    if (int16_t(now - target) >= 0) return;
    same = now == last ? same + 1 : 0;
    // More than 0x4000 reads in a row of the same counter value end the wait.
    if (same > COUNTER_PATIENCE) return;
    last = now;
  }
}

uint32_t emu8000_read_rom_id() {
  // One voice reads for the chip.
  int v = emu8000_alloc_voice(EMU_VOICE_RESERVED);
  emu8000_write(uint16_t(DCYSUSV | v), ENV_OFF);
  emu8000_write32(uint16_t(VTFT | v), 0);
  emu8000_write32(uint16_t(CVCF | v), 0);
  emu8000_write32(uint16_t(PTRX | v), 0x40000000);
  emu8000_write32(uint16_t(CPF | v), 0x40000000);
  emu8000_write32(uint16_t(CCCA | v), MEMORY_READ);
  // The read address is set to 0; the next SMLD read is discarded and the following two form the
  // ID, low word first.
  emu8000_write32(SMALR, 0);
  emu8000_read(SMLD);
  uint32_t low = emu8000_read(SMLD);
  uint32_t id = low | uint32_t(emu8000_read(SMLD)) << 16;
  emu8000_write32(uint16_t(CCCA | v), 0);
  emu8000_write(uint16_t(DCYSUSV | v), ENV_STOP);
  // The voice is marked free directly, without emu8000_release_voice.
  emu8000_voices[v].state = EMU_VOICE_FREE;
  return id;
}

namespace {

// --- tables ------------------------------------------------------------------------------

// A 128-entry curve through the given points, straight between them.
struct Curve {
  uint8_t v[128];
  // Points must rise in x. Between two points the value is interpolated with truncating division,
  // and after the last point it stays flat. For velocity_curve at 8: 50 + (36 - 50) * 8 / 16 = 43.
  constexpr Curve(std::initializer_list<std::pair<int, int>> points) : v{} {
    auto p = points.begin();
    for (int i = 0; i < 128; ++i) {
      while (p + 1 != points.end() && (p + 1)->first <= i) ++p;
      if (p + 1 == points.end()) {
        v[i] = uint8_t(p->second);
        continue;
      }
      int x0 = p->first, y0 = p->second, x1 = (p + 1)->first, y1 = (p + 1)->second;
      v[i] = uint8_t(y0 + (y1 - y0) * (i - x0) / (x1 - x0));
    }
  }
};
// Attenuation steps, never rising.
constexpr Curve velocity_curve{{0, 50}, {16, 36}, {32, 25}, {48, 17}, {64, 11}, {80, 8}, {96, 5}, {112, 2}, {123, 0}};
// Volumes up to 10 read 99 here, but attenuation returns 255 for them before this table is used.
constexpr Curve volume_curve{{0, 99}, {10, 99}, {11, 43}, {16, 37}, {32, 24}, {48, 17}, {64, 12}, {80, 8},
                             {96, 5},  {112, 2}, {122, 0}};
constexpr Curve expression_curve{{0, 127}, {1, 108}, {2, 98},  {3, 90},  {4, 84},  {16, 52}, {32, 35},
                                 {48, 24}, {64, 17}, {80, 11}, {96, 7},  {112, 3}, {122, 0}};

// The layer block before a layer's generators apply.
constexpr Emu8000Layer default_layer() {
  // Indexes are generator numbers. Every entry not listed starts at 0, and a layer's generators
  // and the channel's NRPN values overwrite these.
  Emu8000Layer l{};
  l.entry[8] = 255;
  l.entry[16] = 28;
  l.entry[17] = 64;
  l.entry[21] = -32768;
  l.entry[22] = 128;
  l.entry[23] = -32768;
  l.entry[25] = -32768;
  l.entry[26] = 125;
  l.entry[27] = 127;
  l.entry[28] = 127;
  l.entry[30] = 127;
  l.entry[33] = -32768;
  l.entry[34] = 125;
  l.entry[38] = 127;
  l.entry[43] = 32512;
  l.entry[44] = 32512;
  l.entry[48] = 110;
  l.entry[58] = 60;
  return l;
}

// The chip's two initialisation tables (its published data); the other two
// are these with bit 15 set in every odd word.
constexpr uint16_t init_table_a(int i) {
  int pair = i / 2;
  // Even words are 0x03FF + 0x400 * pair, odd words 0x0030 + 0x100 * (pair mod 16). For example, i
  // = 2 gives 0x07FF and i = 3 gives 0x0130.
  return uint16_t(i % 2 ? 0x0030 + 0x100 * (pair % 16) : 0x03FF + 0x400 * pair);
}
constexpr uint16_t init_table_b[128] = {
    0x0C10, 0x8470, 0x14FE, 0xB488, 0x167F, 0xA470, 0x18E7, 0x84B5, 0x1B6E, 0x842A, 0x1F1D, 0x852A, 0x0DA3, 0x8F7C,
    0x167E, 0xF254, 0x0000, 0x842A, 0x0001, 0x852A, 0x18E6, 0x8BAA, 0x1B6D, 0xF234, 0x229F, 0x8429, 0x2746, 0x8529,
    0x1F1C, 0x86E7, 0x229E, 0xF224, 0x0DA4, 0x8429, 0x2C29, 0x8529, 0x2745, 0x87F6, 0x2C28, 0xF254, 0x383B, 0x8428,
    0x320F, 0x8528, 0x320E, 0x8F02, 0x1341, 0xF264, 0x3EB6, 0x8428, 0x3EB9, 0x8528, 0x383A, 0x8FA9, 0x3EB5, 0xF294,
    0x3EB7, 0x8474, 0x3EBA, 0x8575, 0x3EB8, 0xC4C3, 0x3EBB, 0xC5C3, 0x0000, 0xA404, 0x0001, 0xA504, 0x141F, 0x8671,
    0x14FD, 0x8287, 0x3EBC, 0xE610, 0x3EC8, 0x8C7B, 0x031A, 0x87E6, 0x3EC8, 0x86F7, 0x3EC0, 0x821E, 0x3EBE, 0xD208,
    0x3EBD, 0x821F, 0x3ECA, 0x8386, 0x3EC1, 0x8C03, 0x3EC9, 0x831E, 0x3ECA, 0x8C4C, 0x3EBF, 0x8C55, 0x3EC9, 0xC208,
    0x3EC4, 0xBC84, 0x3EC8, 0x8EAD, 0x3EC8, 0xD308, 0x3EC2, 0x8F7E, 0x3ECB, 0x8219, 0x3ECB, 0xD26E, 0x3EC5, 0x831F,
    0x3EC6, 0xC308, 0x3EC3, 0xB2FF, 0x3EC9, 0x8265, 0x3EC9, 0x8319, 0x1342, 0xD36E, 0x3EC7, 0xB3FF, 0x0000, 0x8365,
    0x1420, 0x9570};

// Word i of an initialisation array goes to channel i mod 32 of INIT1 to INIT4.
void write_init_array(bool second, bool odd_bit) {
  // Words 0-31 go to INIT1, 32-63 to INIT2 and so on; i = 70 goes to INIT3 channel 6.
  static constexpr uint16_t kRegs[4] = {INIT1, INIT2, INIT3, INIT4};
  for (int i = 0; i < 128; ++i) {
    uint16_t w = second ? init_table_b[i] : init_table_a(i);
    if (odd_bit && (i & 1)) w |= 0x8000;
    emu8000_write(uint16_t(kRegs[i / 32] | (i % 32)), w);
  }
}

// The GS reverb types: 28 words each, written to these registers (Data1/Data2 groups 2 and 3).
constexpr uint16_t reverb_registers[28] = {
    INIT1 | 3,  INIT1 | 5,  INIT4 | 31, INIT4 | 7,  INIT2 | 20, INIT2 | 22, INIT1 | 15, INIT1 | 23, INIT1 | 31, INIT2 | 7,
    INIT2 | 15, INIT2 | 23, INIT2 | 29, INIT2 | 31, INIT3 | 1,  INIT3 | 3,  INIT1 | 9,  INIT1 | 11, INIT1 | 17, INIT1 | 19,
    INIT1 | 25, INIT1 | 27, INIT2 | 1,  INIT2 | 3,  INIT2 | 9,  INIT2 | 11, INIT2 | 17, INIT2 | 19};
// Room 1-3, hall 1-2, plate, delay, panning delay: feedback and delay words,
// then the decay words of the eight taps.
constexpr uint16_t reverb_rows[8][6] = {
    {0xB488, 0xA450, 0x9550, 0x84B5, 0x383A, 0x3EB5}, {0xB488, 0xA458, 0x9558, 0x84B5, 0x383A, 0x3EB5},
    {0xB488, 0xA460, 0x9560, 0x84B5, 0x383A, 0x3EB5}, {0xB488, 0xA470, 0x9570, 0x84B5, 0x383A, 0x3EB5},
    {0xB488, 0xA470, 0x9570, 0x84B5, 0x383A, 0x3EB5}, {0xB4FF, 0xA470, 0x9570, 0x84B5, 0x383A, 0x3EB5},
    {0xB4FF, 0xA470, 0x9500, 0x84B5, 0x333A, 0x39B5}, {0xB4FF, 0xA470, 0x9500, 0x84B5, 0x333A, 0x39B5}};
// The base from which reverb_word builds each type's 22 tap words.
constexpr uint16_t reverb_decay[8] = {0x7204, 0x7234, 0x7264, 0x7294, 0x72A4, 0x7254, 0x7204, 0x7204};

uint16_t reverb_word(int type, int i) {
  if (i < 6) return reverb_rows[type][i];
  // The tap words fall off one step each from the type's decay word.
  return uint16_t(reverb_decay[type] + 0x10 * ((i - 6) % 8 < 4 ? 4 - (i - 6) % 8 : 0));
}

struct ChorusRow {
  // Written by emu8000_sysex to INIT3|9, INIT3|12 and INIT4|3; hwcf4 and hwcf5 go to HWCF4 and
  // HWCF5.
  uint16_t words[3];
  uint32_t hwcf4, hwcf5;
};
constexpr ChorusRow chorus_rows[8] = {
    {{0xE600, 0x03F6, 0xBC2C}, 0, 0x006D},          {{0xE608, 0x031A, 0xBC6E}, 0, 0x017C},
    {{0xE610, 0x031A, 0xBC84}, 0, 0x0083},          {{0xE620, 0x0269, 0xBC6E}, 0, 0x017C},
    {{0xE680, 0x04D3, 0xBCA6}, 0, 0x005B},          {{0xE6E0, 0x044E, 0xBC37}, 0, 0x0026},
    {{0xE600, 0x0B06, 0xBC00}, 0x0006E000, 0x0083}, {{0xE6C0, 0x0B06, 0xBC00}, 0x0006E000, 0x0083}};

// The non-registered parameters: generator, and the register byte a real-time
// change rewrites (a signed depth, or an unsigned byte).
struct Nrpn {
  uint8_t generator;
  // With reg 0, a value is only stored and reaches the sound at the next note-on, through
  // nrpn_layer.
  uint16_t reg;  // 0 for none
  bool high;
  bool is_signed;
};
// Indexed by the parameter number's LSB, once nrpn_index has accepted its MSB.
constexpr Nrpn nrpn_table[EMU8000_NRPN_COUNT] = {
    {21, 0, false, false},      {22, TREMFRQ, false, false}, {23, 0, false, false},     {24, FM2FRQ2, false, false},
    {25, 0, false, false},      {26, 0, false, false},       {27, 0, false, false},     {28, 0, false, false},
    {29, 0, false, false},      {30, 0, false, false},       {33, 0, false, false},     {34, 0, false, false},
    {35, 0, false, false},      {36, 0, false, false},       {37, 0, false, false},     {38, 0, false, false},
    {4, IP, true, false},       {5, FMMOD, true, true},      {6, FM2FRQ2, true, true},  {7, PEFE, true, true},
    {13, TREMFRQ, true, true},  {8, IFATN, true, false},     {9, 0, false, false},      {10, FMMOD, false, true},
    {11, PEFE, false, true},    {15, 0, false, false},       {16, 0, false, false},     {17, 0, false, false},
    {51, 0, false, false},      {52, 0, false, false}};
constexpr uint8_t NRPN_MSB = 127;
constexpr int NRPN_PITCH_GENERATOR = 4;

// --- voices ------------------------------------------------------------------------------

bool on_channel(const Emu8000Voice& v, int channel) { return v.state < 0x1000 && (v.state >> 8) == channel; }

// A register field from a layer's value, held within its bits: depths are
// signed bytes, levels and frequencies unsigned bytes, the envelope's times
// and levels seven bits, the filter's Q four.
uint16_t signed_byte(int v) { return uint16_t(std::clamp(v, -128, 127) & 0xFF); }
uint16_t unsigned_byte(int v) { return uint16_t(std::clamp(v, 0, 255)); }
uint16_t seven_bits(int v) { return uint16_t(std::clamp(v, 0, 127)); }

// Attenuation of a note: the curves for velocity, volume and expression and the layer's level.
int attenuation(int velocity, int level_steps, const Emu8000Channel& c) {
  // A volume of 10 or less silences the note outright.
  if (c.volume <= 10) return 255;
  // Velocity 127, volume 100 and no level steps give (0 + 5 + 0) * 8 / 3 = 13.
  int a = ((velocity_curve.v[velocity & 127] + volume_curve.v[c.volume & 127] + level_steps) * 8) / 3;
  if (a >= 255) return 255;
  // Expression below 127 takes a share of the remaining headroom. With a = 13 and expression 64
  // (curve value 17), a becomes 13 + 17 * 242 / 127 = 45.
  if (c.expression < 127) a += expression_curve.v[c.expression & 127] * (255 - a) / 127;
  return std::clamp(a, 0, 255);  // the attenuation byte, and no more
}

// Only the low byte of IFATN is recomputed, for each voice sounding on the channel; the high byte
// is read back and kept.
void refresh_attenuation(int channel) {
  const Emu8000Channel& c = emu8000_channels[channel];
  for (int v = 0; v < emu8000_voice_count; ++v) {
    const Emu8000Voice& voice = emu8000_voices[v];
    if (!on_channel(voice, channel)) continue;
    int a = attenuation(voice.velocity, (127 - voice.attenuation) * 25 / 80, c);
    uint16_t ifatn = emu8000_read(uint16_t(IFATN | v));
    emu8000_write(uint16_t(IFATN | v), uint16_t((ifatn & 0xFF00) | a));
  }
}

void refresh_modulation(int channel) {
  const Emu8000Channel& c = emu8000_channels[channel];
  for (int v = 0; v < emu8000_voice_count; ++v) {
    const Emu8000Voice& voice = emu8000_voices[v];
    if (!on_channel(voice, channel)) continue;
    // The channel's modulation and pressure add to the voice's own signed LFO1 depth, capped at
    // 127, and go into FMMOD's high byte.
    int depth = std::min(c.modulation + c.pressure + int8_t(voice.lfo1_depth), 127);
    uint16_t fmmod = emu8000_read(uint16_t(FMMOD | v));
    emu8000_write(uint16_t(FMMOD | v), uint16_t((fmmod & 0x00FF) | signed_byte(depth) << 8));
  }
}

// Pitch plus offset, held within 0-0xFFFF.
uint16_t bent(int base, int offset) { return uint16_t(std::clamp(base + offset, 0, 0xFFFF)); }

// Every voice of the channel released, or held when `pedal` and the sustain pedal is down.
void channel_notes_off(int channel, bool pedal) {
  // With the pedal honoured and down, each sounding key becomes key 0xFF (held) and nothing is
  // released. Otherwise every sounding voice is released, and the second loop releases those
  // already held too.
  bool hold = pedal && emu8000_channels[channel].sustain;
  for (int v = 0; v < emu8000_voice_count; ++v) {
    Emu8000Voice& voice = emu8000_voices[v];
    if (!on_channel(voice, channel) || (voice.state & 0xFF) == 0xFF) continue;
    if (hold) voice.state = uint16_t(channel << 8 | 0xFF);
    else emu8000_release_voice(v);
  }
  if (!hold)
    for (int v = 0; v < emu8000_voice_count; ++v)
      if (emu8000_voices[v].state == (channel << 8 | 0xFF)) emu8000_release_voice(v);
}

// Releases only the voices held by the pedal; voices whose keys are still down keep sounding.
void sustain_off(int channel) {
  emu8000_channels[channel].sustain = 0;
  for (int v = 0; v < emu8000_voice_count; ++v)
    if (emu8000_voices[v].state == (channel << 8 | 0xFF)) emu8000_release_voice(v);
}

}  // namespace

int emu8000_alloc_voice(uint16_t state) {
  // If no voice qualifies, the last voice is taken.
  int count = std::min(emu8000_voice_count, EMU8000_VOICES);
  int choice = std::max(count - 1, 0);
  bool taken = false;
  // A voice whose sample has played out to its stop address comes first.
  for (int v = 0; v < count && !taken; ++v) {
    uint32_t stop = emu8000_voices[v].stop;
    // A voice whose current address (CCCA's low 24 bits) has reached its stop address has played
    // out, and is taken at once.
    if (stop && (emu8000_read32(uint16_t(CCCA | v)) & 0xFFFFFF) >= stop) {
      choice = v;
      taken = true;
    }
  }
  uint32_t best = 0xFFFFFFFF;
  // Pass 0 looks at even voices and pass 1 at odd ones. Because of <=, a tie goes to the later
  // candidate, and a cost of 0 ends the search.
  for (int pass = 0; pass < 2 && !taken; ++pass) {
    for (int v = pass; v < count && !taken; v += 2) {
      uint16_t s = emu8000_voices[v].state;
      if (s != EMU_VOICE_FREE && s >= 0x1000) continue;
      // The cost starts at VTFT's high word, plus 1280 for a pedal-held voice or 512 for a
      // sounding one, plus 4096 if the envelope isn't in release. So a sounding voice with a high
      // word of 0x100 costs 256 + 512 + 4096 = 4864.
      uint32_t cost = emu8000_read32(uint16_t(VTFT | v)) >> 16;
      if (s != EMU_VOICE_FREE) cost += (s & 0xFF) == 0xFF ? 1280 : 512;
      if (!(emu8000_read(uint16_t(DCYSUSV | v)) & ENV_RELEASE)) cost += 4096;
      if (cost == 0) taken = true;
      if (cost <= best) {
        best = cost;
        choice = v;
      }
    }
  }
  Emu8000Voice& voice = emu8000_voices[choice];
  voice.state = state;
  voice.stop = 0;
  // The chosen voice's envelope is stopped at once, which cuts off any note it was playing.
  emu8000_write(uint16_t(DCYSUSV | choice), ENV_STOP);
  return choice;
}

void emu8000_release_voice(int v) {
  Emu8000Voice& voice = emu8000_voices[v];
  // The voice stays reserved while its registers change, and becomes free only at the end.
  voice.state = EMU_VOICE_RESERVED;
  emu8000_write(uint16_t(DCYSUS | v), uint16_t(ENV_RELEASE + voice.mod_release));
  emu8000_write(uint16_t(DCYSUSV | v), uint16_t(ENV_RELEASE + voice.vol_release));
  if (voice.release_end) {
    // The release plays on to the end of the sample instead of round its loop.
    uint32_t csl = emu8000_read32(uint16_t(CSL | v));
    // Only the low 24 address bits change; the top bytes of CSL and PSST (chorus and pan, as
    // start_layer writes them) are kept. stop lets emu8000_alloc_voice reuse the voice once
    // playback passes it.
    emu8000_write32(uint16_t(CSL | v), (csl & 0xFF000000) | ((voice.release_end + 4) & 0xFFFFFF));
    uint32_t psst = emu8000_read32(uint16_t(PSST | v));
    emu8000_write32(uint16_t(PSST | v), (psst & 0xFF000000) | (voice.release_end & 0xFFFFFF));
    voice.stop = voice.release_end;
  } else {
    voice.stop = 0;
  }
  voice.state = EMU_VOICE_FREE;
}

namespace {

// --- non-registered parameters ------------------------------------------------------------

void nrpn_clear(int channel) {
  Emu8000Channel& c = emu8000_channels[channel];
  for (int i = 0; i < EMU8000_NRPN_COUNT; ++i) {
    c.nrpn_value[i] = NRPN_CENTRE;
    c.nrpn_set[i] = 0;
  }
}

int nrpn_index(const Emu8000Channel& c) {
  // For example, 0x7F05 gives 5; 0x7E05, or an LSB at or above the count, gives -1.
  int msb = c.nrpn >> 8, lsb = c.nrpn & 0xFF;
  return msb == NRPN_MSB && lsb < EMU8000_NRPN_COUNT ? lsb : -1;
}

// A parameter chosen: the data register takes its stored value, or a choice
// with MSB 0 clears the channel's store.
void nrpn_select(int channel) {
  Emu8000Channel& c = emu8000_channels[channel];
  // An MSB of 0 clears every stored value on the channel. A number that isn't a known parameter
  // loads the centre into the data register.
  if ((c.nrpn >> 8) == 0) {
    nrpn_clear(channel);
    return;
  }
  int i = nrpn_index(c);
  c.nrpn_data = i >= 0 ? c.nrpn_value[i] : NRPN_CENTRE;
}

// The two select hooks: a byte of the parameter number.
void nrpn_select_lsb(int channel, int value) {
  Emu8000Channel& c = emu8000_channels[channel];
  c.nrpn = uint16_t((c.nrpn & 0xFF00) | value);
  nrpn_select(channel);
}

void nrpn_select_msb(int channel, int value) {
  Emu8000Channel& c = emu8000_channels[channel];
  c.nrpn = uint16_t((c.nrpn & 0x00FF) | value << 8);
  nrpn_select(channel);
}

// The data stored for the parameter; a real-time one reaches the sounding voices at once.
void nrpn_apply(int channel) {
  Emu8000Channel& c = emu8000_channels[channel];
  int i = nrpn_index(c);
  if (i < 0) return;
  c.nrpn_value[i] = c.nrpn_data;
  c.nrpn_set[i] = 1;
  const Nrpn& p = nrpn_table[i];
  if (!p.reg) return;
  // For the pitch parameter the change is in cents: data 8192 + 1200 adds 1200 * 4096 / 1200 =
  // 4096 to the base pitch, one octave on emu8000_cents_to_pitch's scale.
  int delta = int(c.nrpn_data) - NRPN_CENTRE;
  for (int v = 0; v < emu8000_voice_count; ++v) {
    const Emu8000Voice& voice = emu8000_voices[v];
    if (!on_channel(voice, channel)) continue;
    uint16_t reg = uint16_t(p.reg | v);
    if (p.generator == NRPN_PITCH_GENERATOR) {
      emu8000_write(reg, bent(voice.base_pitch, delta * 4096 / 1200));
      continue;
    }
    int value = emu8000_convert(4, delta, p.generator);
    // Generator 5 adds the channel's modulation and pressure and is capped at 127, as in
    // refresh_modulation.
    if (p.generator == 5) value = std::min(value + c.modulation + c.pressure, 127);
    uint16_t byte = p.is_signed ? signed_byte(value) : unsigned_byte(value);
    uint16_t old = emu8000_read(reg);
    // The new byte replaces the high or the low byte of the register; the other byte is read back
    // and kept.
    emu8000_write(reg, p.high ? uint16_t((old & 0x00FF) | byte << 8) : uint16_t((old & 0xFF00) | byte));
  }
}

// At a note-on: the parameters set on the channel replace the layer's entries.
// The note-on takes entry 4 off the pitch; the pitch parameter raises it, as
// its real-time change does, so it goes in turned round.
void nrpn_layer(int channel, Emu8000Layer& layer) {
  const Emu8000Channel& c = emu8000_channels[channel];
  for (int i = 0; i < EMU8000_NRPN_COUNT; ++i) {
    if (!c.nrpn_set[i]) continue;
    int g = nrpn_table[i].generator;
    int16_t value = emu8000_convert(4, int(c.nrpn_value[i]) - NRPN_CENTRE, g);
    // A stored value replaces the layer's entry outright, after the bank's generators.
    layer.entry[g] = g == NRPN_PITCH_GENERATOR ? int16_t(-value) : value;
  }
}

// --- the FM pass-through ------------------------------------------------------------------

void fm_pass_through() {
  // If voices 30 and 31 already hold the pass-through's loop starts, nothing is rewritten.
  if (emu8000_read32(uint16_t(PSST | 30)) == 0xFFFFFFE0 && emu8000_read32(uint16_t(PSST | 31)) == 0x00FFFFF0) return;
  emu8000_write(uint16_t(DCYSUSV | 30), ENV_OFF);
  emu8000_write32(uint16_t(PSST | 30), 0xFFFFFFE0);
  emu8000_write32(uint16_t(CSL | 30), 0x00FFFFE8);
  emu8000_write32(uint16_t(PTRX | 30), 0);
  emu8000_write32(uint16_t(CPF | 30), 0);
  emu8000_write32(uint16_t(CCCA | 30), 0x00FFFFE3);
  emu8000_write(uint16_t(DCYSUSV | 31), ENV_OFF);
  emu8000_write32(uint16_t(PSST | 31), 0x00FFFFF0);
  emu8000_write32(uint16_t(CSL | 31), 0x00FFFFF8);
  emu8000_write32(uint16_t(PTRX | 31), 0xFF);
  emu8000_write32(uint16_t(CPF | 31), 0x8000);
  emu8000_write32(uint16_t(CCCA | 31), 0x00FFFFF3);
  // The high word of voice 30's PTRX goes in on the sample clock's edge.
  pc::outpw(pointer_port(), 0x3E);
  pc::outpw(emu8000_data0, 0);
  // Waits for pointer bit 12 to set and then to clear, each wait bounded by 0x4000 reads, before
  // the high word is written.
  for (int i = 0; i < POINTER_PATIENCE && !(pc::inpw(pointer_port()) & POINTER_PHASE); ++i) {}
  for (int i = 0; i < POINTER_PATIENCE && (pc::inpw(pointer_port()) & POINTER_PHASE); ++i) {}
  pc::outpw(uint16_t(emu8000_data0 + 2), 0x4828);
  pc::outpw(pointer_port(), 0x3C);
  pc::outpw(emu8000_data1, 0);
  // Both pass-through voices end with VTFT all ones.
  emu8000_write32(uint16_t(VTFT | 30), 0xFFFFFFFF);
  emu8000_write32(uint16_t(VTFT | 31), 0xFFFFFFFF);
}

// Voices put into sound-memory access mode, odd ones writing, even ones reading.
void memory_mode(int voices) {
  for (int v = 0; v < voices; ++v) {
    emu8000_write(uint16_t(DCYSUSV | v), ENV_OFF);
    emu8000_write32(uint16_t(VTFT | v), 0);
    emu8000_write32(uint16_t(CVCF | v), 0);
    emu8000_write32(uint16_t(PSST | v), 0);
    emu8000_write32(uint16_t(CSL | v), 0);
    emu8000_write32(uint16_t(PTRX | v), 0x40000000);
    emu8000_write32(uint16_t(CPF | v), 0x40000000);
    // Odd voices get MEMORY_WRITE and even ones MEMORY_READ.
    emu8000_write32(uint16_t(CCCA | v), v & 1 ? MEMORY_WRITE : MEMORY_READ);
  }
}

// Three words at a read address, after the one read the chip discards.
bool reads_back(uint32_t address, const uint16_t* want) {
  emu8000_write32(SMALR, address);
  emu8000_read(SMLD);
  bool same = true;
  // All three words are read even after a mismatch.
  for (int i = 0; i < 3; ++i) same = (emu8000_read(SMLD) == want[i]) && same;
  return same;
}

uint32_t size_memory() {
  // Voices 0-29 go into memory access mode before the pattern is written at the start of the RAM.
  emu8000_write(HWCF2, 0x20);
  memory_mode(30);
  static constexpr uint16_t kPattern[3] = {0xFFFF, 0xAAAA, 0x5555}, kMark[3] = {0x1234, 0x1234, 0x1234};
  emu8000_write32(SMALW, RAM_BASE);
  for (uint16_t w : kPattern) emu8000_write(SMLD, w);
  uint32_t address = RAM_BASE;
  // If the pattern doesn't read back, the address stays at RAM_BASE and the size is 0.
  if (reads_back(RAM_BASE, kPattern)) {
    for (;;) {
      // The probe steps 0x20000 words at a time. For example, marks that read back at 0x220000 and
      // 0x240000 but not at 0x260000 stop the loop at 0x260000 and return 0x60000.
      address += 0x20000;
      emu8000_write32(SMALW, address);
      for (uint16_t w : kMark) emu8000_write(SMLD, w);
      // A write that wrapped onto the start of the RAM shows there.
      emu8000_write32(SMALR, RAM_BASE);
      emu8000_read(SMLD);
      if (emu8000_read(SMLD) != 0xFFFF) break;
      // The loop also ends once the address has passed 0xFF8000.
      if (!reads_back(address, kMark) || address > 0xFF8000) break;
    }
  }
  // The 30 voices are taken out of memory mode and their envelopes stopped.
  for (int v = 0; v < 30; ++v) {
    emu8000_write32(uint16_t(CCCA | v), 0);
    emu8000_write(uint16_t(DCYSUSV | v), ENV_STOP);
  }
  return address - RAM_BASE;
}

bool answers() {
  // The first ID read is discarded. The chip must then show C in the ID's low nibble, 0x58 in
  // HWCF1's bits 1-6 and both low bits of HWCF2.
  emu8000_read(ID);
  if ((emu8000_read(ID) & 0xF) != 0xC) return false;
  if ((emu8000_read(HWCF1) & 0x7E) != 0x58) return false;
  return (emu8000_read(HWCF2) & 3) == 3;
}

}  // namespace

// --- detection and start-up -----------------------------------------------------------------

int emu8000_detect(uint16_t port) {
  // Returns 0 when the chip answers and 1 when it doesn't. 0x220 becomes 0x620, giving the default
  // 0x620/0xA20/0xE20 layout; the second layout puts the ports 4, 8 and 0xC above the base. When
  // neither answers, the second layout stays set.
  if (port < 0x300) port = uint16_t(port + 0x400);
  emu8000_data0 = port;
  emu8000_data1 = uint16_t(port + 0x400);
  emu8000_data3 = uint16_t(port + 0x800);
  if (answers()) return 0;
  emu8000_data0 = uint16_t(port + 4);
  emu8000_data1 = uint16_t(port + 8);
  emu8000_data3 = uint16_t(port + 0xC);
  return answers() ? 0 : 1;
}

int emu8000_init() {
  // Returns 1 for failure and 0 for success, as emu8000_detect does.
  if ((emu8000_read(ID) & 0xF) != 0xC) return 1;
  emu8000_write(HWCF1, 0x59);
  emu8000_write(HWCF2, 0x20);
  emu8000_write(HWCF3, 0);
  // Every voice's 16-bit registers are cleared with its envelope off; after two samples, the
  // 32-bit registers follow.
  for (int v = 0; v < EMU8000_VOICES; ++v) {
    emu8000_write(uint16_t(DCYSUSV | v), ENV_OFF);
    emu8000_write(uint16_t(ATKHLD | v), 0);
    emu8000_write(uint16_t(DCYSUS | v), 0);
    emu8000_write(uint16_t(IP | v), 0xD000);
    emu8000_write(uint16_t(IFATN | v), 0xFF00);
    emu8000_write(uint16_t(PEFE | v), 0);
    emu8000_write(uint16_t(FMMOD | v), 0);
    emu8000_write(uint16_t(TREMFRQ | v), 24);
    emu8000_write(uint16_t(FM2FRQ2 | v), 24);
    emu8000_write(uint16_t(DATA3_6 | v), 0);
    emu8000_write(uint16_t(LFO2VAL | v), 0);
    emu8000_write(uint16_t(LFO1VAL | v), 0);
    emu8000_write(uint16_t(ATKHLDV | v), 0);
    emu8000_write(uint16_t(ENVVOL | v), 0);
    emu8000_write(uint16_t(ENVVAL | v), 0);
  }
  emu8000_wait_samples(2);
  for (int v = 0; v < EMU8000_VOICES; ++v) {
    emu8000_write32(uint16_t(PTRX | v), 0);
    emu8000_write32(uint16_t(VTFT | v), 0xFFFF);
    emu8000_write32(uint16_t(CVCF | v), 0xFFFF);
    emu8000_write32(uint16_t(PSST | v), 0);
    emu8000_write32(uint16_t(CSL | v), 0);
    emu8000_write32(uint16_t(CPF | v), 0);
    emu8000_write32(uint16_t(CCCA | v), 0);
    emu8000_write32(uint16_t(DATA0_5 | v), 0);
    emu8000_write32(uint16_t(DATA0_4 | v), 0);
    emu8000_write(uint16_t(DCYSUS | v), ENV_STOP);
    emu8000_write(uint16_t(DCYSUSV | v), ENV_STOP);
  }
  // The chip's documented initialisation sequence.
  for (uint16_t r : {SMALR, SMARR, SMALW, SMARW}) emu8000_write32(r, 0);
  write_init_array(false, false);
  emu8000_wait_samples(1024);
  // DATA1_1 channels 0-19 are cleared between the first and second writes of the arrays.
  for (int ch = 0; ch < 20; ++ch) emu8000_write32(uint16_t(DATA1_1 | ch), 0);
  write_init_array(false, true);
  write_init_array(true, true);
  emu8000_write32(HWCF4, 0);
  emu8000_write32(HWCF5, 0x83);
  emu8000_write32(HWCF6, 0x8000);
  emu8000_write32(HWCF7, 0);
  write_init_array(true, false);

  // Voices 30 and 31 carry the pass-through, so it is set up only while the voice count leaves
  // them unused.
  if (emu8000_voice_count <= 30) fm_pass_through();
  emu8000_memory_words = size_memory();
  emu8000_write(HWCF3, 4);
  // HWCF2 bit 6 must read set after HWCF3 is written, or init fails with the voice records and
  // bank slots untouched.
  if (!(emu8000_read(HWCF2) & 0x40)) return 1;
  for (Emu8000Voice& v : emu8000_voices) v = Emu8000Voice{EMU_VOICE_FREE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The slots are emptied here, so emu8000_midi_init must run afterwards to put the ROM set back
  // in slot 0.
  std::fill(std::begin(emu8000_bank_slots), std::end(emu8000_bank_slots), 0u);
  return 0;
}

void emu8000_midi_init() {
  if (emu8000_rom_set()) emu8000_bank_slots[0] = emu8000_rom_set();
  for (int ch = 0; ch < 16; ++ch) {
    Emu8000Channel& c = emu8000_channels[ch];
    c.sustain = 0;
    c.reverb = 36;
    c.pan = 64;
    c.expression = 127;
    // These are the channel values every channel starts with, before program 0 is chosen for it.
    c.volume = 100;
    c.bend_range = 2;
    // 0xFFFF means no bank select has been seen, so the first controller 0 takes effect at once.
    c.bank_requested = 0xFFFF;
    emu8000_program_change(0, ch);
  }
}

void emu8000_nrpn_init() {
  for (int ch = 0; ch < 16; ++ch) nrpn_clear(ch);
}

void emu8000_shutdown() {
  std::fill(std::begin(emu8000_bank_slots), std::end(emu8000_bank_slots), 0u);
  // Voices 0-29 are silenced, then 128 samples pass before the pass-through is set up again.
  for (int v = 29; v >= 0; --v) {
    emu8000_write(uint16_t(DCYSUSV | v), 0x00FF);
    emu8000_write32(uint16_t(VTFT | v), 0xFFFF);
  }
  emu8000_wait_samples(128);
  // FM music still sounds through the card after the library closes.
  fm_pass_through();
}

namespace {

// --- the layer search ---------------------------------------------------------------------

struct Pair {
  uint8_t generator;
  int16_t amount;
};

struct Bank {
  // The first seven dwords of a bank record are the linear addresses of its tables, indexed by
  // Emu8000Table.
  uint32_t table[7];
  explicit Bank(uint32_t record) {
    for (int i = 0; i < 7; ++i) table[i] = pc::peek32(record + 4 * uint32_t(i));
  }
  uint16_t u16(Emu8000Table t, uint32_t i) const { return pc::peek16(table[t] + 2 * i); }
  // A generator entry holds its generator number in byte 0 and a signed amount in bytes 1-2.
  uint8_t generator(Emu8000Table t, uint32_t i) const { return pc::peek8(table[t] + EMU8000_GENERATOR_ENTRY * i); }
  int16_t amount(Emu8000Table t, uint32_t i) const {
    return int16_t(pc::peek16(table[t] + EMU8000_GENERATOR_ENTRY * i + 1));
  }
  // A preset entry holds its program in byte 0, its bank in byte 1 and its first zone in the word
  // at 2. The next preset's zone bounds this one's zones, and a bank of EMU8000_END_BANK ends the
  // list.
  uint8_t preset_program(uint32_t p) const { return pc::peek8(table[PRESETS] + EMU8000_PRESET_ENTRY * p); }
  uint8_t preset_bank(uint32_t p) const { return pc::peek8(table[PRESETS] + EMU8000_PRESET_ENTRY * p + 1); }
  uint16_t preset_zone(uint32_t p) const { return pc::peek16(table[PRESETS] + EMU8000_PRESET_ENTRY * p + 2); }
  // Fields 0-3 are the sample's start, end, loop start and loop end addresses.
  uint32_t sample(uint32_t s, int field) const { return pc::peek32(table[SAMPLES] + EMU8000_SAMPLE_ENTRY * s + 4 * uint32_t(field)); }
};

// The low byte is the lowest key and the high byte the highest: 0x3C24 covers keys 36 to 60.
bool in_range(int16_t range, int key) { return key >= (range & 0xFF) && key <= ((range >> 8) & 0xFF); }

struct Search {
  Search(const Bank& b, int ch, int k, int vel, Emu8000Layer* out) : bank(b), channel(ch), key(k), velocity(vel), layers(out) {}
  const Bank& bank;
  int channel, key, velocity;
  Emu8000Layer* layers;
  // done ends every loop once four layers are made or 40 pairs gathered.
  int found = 0;
  Pair pairs[MAX_PAIRS] = {};
  int count = 0;
  bool done = false;

  void append(uint8_t g, int16_t amount) {
    // Pairs are applied in order in make_layer, so instrument pairs (appended later) win over
    // preset pairs for the same generator.
    pairs[count++] = {g, amount};
    if (count == MAX_PAIRS) done = true;
  }

  void make_layer(uint16_t sample) {
    Emu8000Layer& l = layers[found];
    l = default_layer();
    l.entry[46] = int16_t(key);
    l.entry[47] = int16_t(velocity);
    // Generators at or above EMU8000_GENERATORS are dropped.
    for (int i = 0; i < count; ++i)
      if (pairs[i].generator < EMU8000_GENERATORS) l.entry[pairs[i].generator] = pairs[i].amount;
    // A negative entry sign-extends and wraps, so an offset of -2 moves the address two words
    // earlier.
    l.start = uint32_t(l.entry[0]) + bank.sample(sample, 0);
    l.end = uint32_t(l.entry[1]) + bank.sample(sample, 1);
    l.loop_start = uint32_t(l.entry[2]) + bank.sample(sample, 2);
    l.loop_end = uint32_t(l.entry[3]) + bank.sample(sample, 3);
    nrpn_layer(channel, l);
    if (++found == MAX_LAYERS) done = true;
  }

  // A zone's generators reach the zones after it only from a global zone
  // (the first, when it names no sample or instrument): before each zone the
  // list is cut back to what it held when the preset or instrument was
  // entered, with its global zone's entries.
  bool global_zone(Emu8000Table zones, Emu8000Table generators, uint32_t z, uint32_t first, uint8_t terminal) const {
    // Only the first zone can be global, and only when none of its generators is the terminal one
    // (53 in instrument zones, 41 in preset zones).
    if (z != first) return false;
    for (uint32_t g = bank.u16(zones, z); g < bank.u16(zones, z + 1); ++g)
      if (bank.generator(generators, g) == terminal) return false;
    return true;
  }

  void instrument(uint16_t i, int zone_key) {
    // The list on entry holds the preset's pairs; the instrument's global zone adds its own pairs
    // to what each later zone starts from.
    int kept = count;
    uint32_t first = bank.u16(INSTRUMENTS, i);
    for (uint32_t z = first; z < bank.u16(INSTRUMENTS, i + 1u) && !done; ++z) {
      count = kept;
      bool global = global_zone(INSTRUMENT_ZONES, INSTRUMENT_GENERATORS, z, first, 53);
      for (uint32_t g = bank.u16(INSTRUMENT_ZONES, z); g < bank.u16(INSTRUMENT_ZONES, z + 1) && !done; ++g) {
        uint8_t gen = bank.generator(INSTRUMENT_GENERATORS, g);
        int16_t amount = bank.amount(INSTRUMENT_GENERATORS, g);
        // A key range that misses ends the zone, and a sample (53) makes a layer from the pairs so
        // far. Generator 41 is skipped here.
        if (gen == 43) {
          if (!in_range(amount, zone_key)) break;
        } else if (gen == 53) {
          make_layer(uint16_t(amount));
        } else if (gen != 41) {
          append(gen, amount);
        }
      }
      if (global) kept = count;
    }
  }

  void preset(uint16_t p) {
    // Each preset zone starts from an empty list, plus any global preset zone's pairs.
    int kept = 0;
    uint32_t first = bank.preset_zone(p);
    for (uint32_t z = first; z < bank.preset_zone(p + 1u) && !done; ++z) {
      count = kept;
      bool global = global_zone(PRESET_ZONES, PRESET_GENERATORS, z, first, 41);
      int zone_key = key;
      for (uint32_t g = bank.u16(PRESET_ZONES, z); g < bank.u16(PRESET_ZONES, z + 1) && !done; ++g) {
        uint8_t gen = bank.generator(PRESET_GENERATORS, g);
        int16_t amount = bank.amount(PRESET_GENERATORS, g);
        if (gen == 43) {
          // The preset's key ranges test the played key; the instrument's test zone_key, which a
          // generator 46 in the preset zone replaces. A preset zone with 46 = 60 picks instrument
          // zones as if key 60 were played.
          if (!in_range(amount, key)) break;
        } else if (gen == 41) {
          instrument(uint16_t(amount), zone_key);
        } else if (gen != 53) {
          if (gen == 46) zone_key = amount;
          append(gen, amount);
        }
      }
      if (global) kept = count;
    }
  }
};

// --- note-on ------------------------------------------------------------------------------

uint8_t decay_rate(uint32_t time) {
  // Gives the first index whose table time is below the given time, or 127 when none is.
  for (int i = 0; i < 128; ++i)
    if (emu8000_decay_times[i] < time) return uint8_t(i);
  return 127;
}

void start_layer(Emu8000Layer& l, int v, int key, int velocity, int channel) {
  Emu8000Channel& c = emu8000_channels[channel];
  Emu8000Voice& voice = emu8000_voices[v];
  int16_t* e = l.entry;
  // IP is written with 0xE000 before anything else; the real pitch comes later.
  emu8000_write(uint16_t(IP | v), 0xE000);
  if (channel == DRUMS) {
    if (e[26] == 127) e[25] = int16_t(0xB7FF);
    if (e[34] == 127) e[33] = int16_t(0xB7FF);
  } else if (e[34] < 125) {
    // Outside the drum channel, with entry 34 below 125, entry 8 is scaled by velocity, with 70 as
    // the floor. 255 at velocity 100 gives 201; at velocity 40 it uses 70 and gives 141.
    e[8] = int16_t((e[8] * std::max(velocity, 70) + 64) / 127);
  }
  // With entry 58 at its default of 60 and entries 51, 52 and 55 at 0, key 60 gives 6000 cents and
  // key 72 gives 7200.
  int cents = 100 * (e[46] + e[51]) + e[52] - (100 * e[58] - 6000 + e[55]);
  if (e[56] == 1) cents /= 2;
  int hold = e[35], decay = uint16_t(e[36]);
  if (channel != DRUMS) {
    // Outside the drum channel, hold and decay are scaled by how far the layer's key (entry 46) is
    // from 60, with entries 39 and 40 as the steps per key.
    hold = std::max(hold - (e[46] - 60) * e[39], 0);
    decay = std::clamp(decay - (e[46] - 60) * e[40], 0, 0xFFFF);
  }
  // A hold of 0 gives 127 and 920 gives 117.
  hold = std::clamp(127 - hold / 92, 0, 127);
  uint8_t rate = decay_rate(uint32_t(decay));

  uint32_t loop_start, loop_end;
  // A looping sample plays from loop start to loop end + 1, and gets a release end only when its
  // end lies at least 20 words past the loop end. A non-looping one loops over end + 4 to end + 8.
  if (e[54] & 1) {
    loop_start = l.loop_start;
    loop_end = l.loop_end + 1;
    voice.release_end = l.end >= l.loop_end + 20 ? l.end + 4 : 0;
  } else {
    loop_start = l.end + 4;
    loop_end = l.end + 8;
    voice.release_end = 0;
  }
  voice.base_pitch = emu8000_cents_to_pitch(cents - e[4]);
  voice.velocity = uint8_t(velocity);
  voice.attenuation = uint8_t(seven_bits(e[48]));
  voice.mod_release = uint8_t(seven_bits(e[30]));
  voice.vol_release = uint8_t(seven_bits(e[38]));
  voice.lfo1_depth = uint8_t(signed_byte(e[5]));
  voice.bank = uint8_t(c.bank);
  voice.program = c.program;
  uint16_t pitch = bent(voice.base_pitch, c.bend);
  // A stored attenuation of 127 adds 0 steps and 0 adds 47.
  int a = attenuation(velocity, ((127 - voice.attenuation) * 3) >> 3, c);
  // With entry 17 at its default 64, channel pan 64 gives 127, pan 0 gives 255 and pan 127 gives
  // 1. Values of 254 or more become 255, and negative ones become 0.
  int pan = 255 - 2 * (e[17] + c.pan - 64);
  pan = pan >= 254 ? 255 : std::max(pan, 0);

  // The envelope is turned off first and DCYSUSV is written last, so the new parameters are all in
  // place when the envelope starts. The state is set only after that.
  emu8000_write(uint16_t(DCYSUSV | v), ENV_OFF);
  emu8000_write32(uint16_t(VTFT | v), 0x0000FFFF);
  emu8000_write(uint16_t(ENVVOL | v), uint16_t(e[33]));
  emu8000_write(uint16_t(ATKHLDV | v), uint16_t(hold << 8 | seven_bits(e[34])));
  emu8000_write(uint16_t(ENVVAL | v), uint16_t(e[25]));
  emu8000_write(uint16_t(ATKHLD | v), uint16_t(seven_bits(e[27]) << 8 | seven_bits(e[26])));
  emu8000_write(uint16_t(DCYSUS | v), uint16_t(seven_bits(e[29]) << 8 | seven_bits(e[28])));
  emu8000_write(uint16_t(IP | v), pitch);
  emu8000_write(uint16_t(IFATN | v), uint16_t(unsigned_byte(e[8]) << 8 | a));
  emu8000_write(uint16_t(LFO1VAL | v), uint16_t(e[21]));
  emu8000_write(uint16_t(LFO2VAL | v), uint16_t(e[23]));
  emu8000_write(uint16_t(PEFE | v), uint16_t(signed_byte(e[7]) << 8 | signed_byte(e[11])));
  int depth = std::min(e[5] + c.modulation + c.pressure, 127);
  emu8000_write(uint16_t(FMMOD | v), uint16_t(signed_byte(depth) << 8 | signed_byte(e[10])));
  emu8000_write(uint16_t(TREMFRQ | v), uint16_t(signed_byte(e[13]) << 8 | unsigned_byte(e[22])));
  emu8000_write(uint16_t(FM2FRQ2 | v), uint16_t(signed_byte(e[6]) << 8 | unsigned_byte(e[24])));
  uint32_t ptrx = emu8000_read32(uint16_t(PTRX | v));
  // Only byte 1 of PTRX, the reverb send, changes; its other bytes are kept.
  emu8000_write32(uint16_t(PTRX | v), (ptrx & 0xFFFF00FF) | uint32_t(unsigned_byte(c.reverb + e[16])) << 8);
  emu8000_write32(uint16_t(PSST | v), uint32_t(pan) << 24 | (loop_start & 0xFFFFFF));
  emu8000_write32(uint16_t(CSL | v), uint32_t(unsigned_byte(c.chorus + e[15])) << 24 | (loop_end & 0xFFFFFF));
  // The voice starts 46 words before its sample: every sample has zeros there.
  emu8000_write32(uint16_t(CCCA | v), uint32_t(std::clamp<int>(e[9], 0, 15)) << 28 | ((l.start - 46) & 0xFFFFFF));
  emu8000_write(uint16_t(DCYSUSV | v), uint16_t(seven_bits(e[37]) << 8 | rate));
  voice.state = uint16_t(channel << 8 | key);
}

// Preset entries of bank `bank` and `program` over all slots; the drum search
// takes the highest program not above it.
bool find_preset(int bank, int program, bool highest, Emu8000Channel& c) {
  int best = -1;
  for (int s = 0; s < EMU8000_BANK_SLOTS; ++s) {
    if (!emu8000_bank_slots[s]) continue;
    Bank b(emu8000_bank_slots[s]);
    for (uint32_t p = 0; b.preset_bank(p) != EMU8000_END_BANK; ++p) {
      if (b.preset_bank(p) != bank) continue;
      int prog = b.preset_program(p);
      // The highest search skips programs above the request and below the best found so far, so a
      // request for 25 among programs 0, 16 and 32 picks 16. A tie keeps the later entry.
      if (highest ? prog > program || prog < best : prog != program) continue;
      best = prog;
      c.slot = uint16_t(s);
      c.preset = uint16_t(p);
      // The exact search stops at the first match in slot order.
      if (!highest) return true;
    }
  }
  return best >= 0;
}

}  // namespace

uint16_t emu8000_cents_to_pitch(int cents) {
  // Octaves round down and are capped at 1, but the cents within the octave are not. -100 cents
  // gives octave -1 and 1100 within, so 0xE000 - 4096 + 3754 = 0xDEAA; 3000 cents gives 0xE000 +
  // 4096 + 2048 = 0xF800.
  int octave = cents >= 0 ? cents / 1200 : -((-cents + 1199) / 1200);
  int within = cents - octave * 1200;
  octave = std::min(octave, 1);
  return uint16_t(std::max(0xE000 + octave * 4096 + within * 4096 / 1200, 0));
}

// --- MIDI ------------------------------------------------------------------------------------

int emu8000_find_layers(int channel, int slot, int preset, int key, int velocity, Emu8000Layer* layers) {
  // A slot out of range or empty finds no layers.
  if (slot < 0 || slot >= EMU8000_BANK_SLOTS || !emu8000_bank_slots[slot]) return 0;
  Bank bank(emu8000_bank_slots[slot]);
  Search s(bank, channel, key, velocity, layers);
  s.preset(uint16_t(preset));
  return s.found;
}

int emu8000_note(int velocity, int note, int channel) {
  // Velocity 0 is a note-off. The function returns 1 when no layer matches the note.
  if (!velocity) {
    emu8000_note_off(0, note, channel);
    return 0;
  }
  channel &= 15;
  const Emu8000Channel& c = emu8000_channels[channel];
  Emu8000Layer layers[MAX_LAYERS];
  int n = emu8000_find_layers(channel, c.slot, c.preset, note & 127, velocity & 127, layers);
  if (!n) return 1;
  int voices[MAX_LAYERS];
  // Every layer's voice is allocated before any layer starts.
  for (int i = 0; i < n; ++i) voices[i] = emu8000_alloc_voice(EMU_VOICE_STARTING);
  for (int i = 0; i < n; ++i) start_layer(layers[i], voices[i], note & 127, velocity & 127, channel);
  return 0;
}

void emu8000_note_off(int velocity, int note, int channel) {
  channel &= 15;
  uint16_t which = uint16_t(channel << 8 | (note & 127));
  bool pedal = emu8000_channels[channel].sustain;
  for (int v = 0; v < emu8000_voice_count; ++v) {
    Emu8000Voice& voice = emu8000_voices[v];
    // Matches voices sounding this key on this channel. With the pedal down, each one is held as
    // key 0xFF instead of released.
    if (voice.state >= 0x1000 || (voice.state & 0xFFF) != which) continue;
    if (pedal) voice.state = uint16_t(channel << 8 | 0xFF);
    else emu8000_release_voice(v);
  }
}

// Polyphonic pressure changes nothing.
void emu8000_poly_pressure(int value, int note, int channel) {}

int emu8000_controller(int value, int controller, int channel) {
  channel &= 15;
  value &= 127;
  Emu8000Channel& c = emu8000_channels[channel];
  // Returns 0 for a handled controller and 1 for one that isn't.
  switch (controller) {
    case 0:
      // A bank select takes effect at once only while none has been seen before. Later ones wait
      // for the next program change.
      if (c.bank_requested == 0xFFFF) c.bank = uint16_t(value);
      c.bank_requested = uint16_t(value);
      return 0;
    case 1:
      // Modulation is divided down to 0-4 and added to each voice's LFO1 depth.
      c.modulation = uint8_t(value / 30);
      refresh_modulation(channel);
      return 0;
    case 6:
      if (c.parameter_mode == MODE_RPN) {
        // Only RPN 0 is accepted, and its data byte becomes the bend range in semitones.
        if (c.rpn != 0) return 1;
        c.bend_range = uint8_t(value);
        return 0;
      }
      if (c.parameter_mode != MODE_NRPN) return 1;
      // The data MSB goes into bits 7-13 and the LSB is kept; the value is applied at once.
      c.nrpn_data = uint16_t(value << 7 | (c.nrpn_data & 0x7F));
      nrpn_apply(channel);
      return 0;
    case 7:
      c.volume = uint8_t(value);
      refresh_attenuation(channel);
      return 0;
    case 10:
      // Pan, reverb and chorus reach only notes started afterwards.
      c.pan = uint8_t(value);
      return 0;
    case 11:
      c.expression = uint8_t(value);
      refresh_attenuation(channel);
      return 0;
    case 38:
      if (c.parameter_mode != MODE_NRPN) return 1;
      c.nrpn_data = uint16_t((c.nrpn_data & ~0x7F) | value);
      nrpn_apply(channel);
      return 0;
    case 64:
      if (value > 63) c.sustain = 1;
      else sustain_off(channel);
      return 0;
    case 91:
      // Scaled to 90 percent, so 127 becomes 114.
      c.reverb = uint8_t(value * 90 / 100);
      return 0;
    case 93:
      c.chorus = uint8_t(value * 90 / 100);
      return 0;
    case 98:
      c.parameter_mode = MODE_NRPN;
      nrpn_select_lsb(channel, value);
      return 0;
    case 99:
      c.parameter_mode = MODE_NRPN;
      nrpn_select_msb(channel, value);
      return 0;
    case 100:
      c.parameter_mode = MODE_RPN;
      c.rpn = uint16_t((c.rpn & 0xFF00) | value);
      return 0;
    case 101:
      c.parameter_mode = MODE_RPN;
      c.rpn = uint16_t((c.rpn & 0x00FF) | value << 8);
      return 0;
    case 120:
      channel_notes_off(channel, false);
      return 0;
    case 121:
      // Parameter selection, modulation, sustain, expression, bend and pressure go back to their
      // resting values, and the channel's stored NRPN values are cleared.
      c.parameter_mode = c.rpn = c.nrpn = c.nrpn_data = 0;
      c.modulation = 0;
      sustain_off(channel);
      c.expression = 127;
      refresh_attenuation(channel);
      emu8000_pitch_bend(64, 0, channel);
      c.pressure = 0;
      refresh_modulation(channel);
      nrpn_select_msb(channel, 0);
      return 0;
    case 123:
      channel_notes_off(channel, true);
      return 0;
    default:
      return 1;
  }
}

int emu8000_program_change(int program, int channel) {
  channel &= 15;
  program &= 127;
  Emu8000Channel& c = emu8000_channels[channel];
  // A pending bank select is applied here.
  if (c.bank_requested != 0xFFFF) c.bank = c.bank_requested;
  c.slot = 0;
  c.preset = 0;
  c.program = uint8_t(program);
  // The drum channel searches the drum bank for the highest program not above the request, then
  // bank 0. Other channels try their bank, then bank 0. If nothing matches, slot 0 and preset 0
  // are kept and 1 is returned.
  if (channel == DRUMS && find_preset(EMU8000_DRUM_BANK, program, true, c)) return 0;
  int bank = channel == DRUMS ? 0 : c.bank;
  if (find_preset(bank, program, false, c)) return 0;
  if (bank != 0 && find_preset(0, program, false, c)) return 0;
  c.slot = 0;
  c.preset = 0;
  return 1;
}

void emu8000_channel_pressure(int value, int channel) {
  channel &= 15;
  // Pressure is divided down to 0-4, as modulation is.
  emu8000_channels[channel].pressure = uint8_t((value & 127) / 30);
  refresh_modulation(channel);
}

void emu8000_pitch_bend(int msb, int lsb, int channel) {
  channel &= 15;
  Emu8000Channel& c = emu8000_channels[channel];
  int range = c.bend_range ? c.bend_range : 2;
  // About 341 pitch units per semitone. With range 2, a full bend up (127, 127) gives 2 * 341 *
  // 8191 / 8192 = 681 and a full bend down gives -682. A range of 0 counts as 2.
  c.bend = int16_t(range * 341 * ((msb & 127) * 128 + (lsb & 127) - 8192) / 8192);
  for (int v = 0; v < emu8000_voice_count; ++v)
    if (on_channel(emu8000_voices[v], channel)) emu8000_write(uint16_t(IP | v), bent(emu8000_voices[v].base_pitch, c.bend));
}

int emu8000_sysex(const uint8_t* bytes, int count) {
  // Roland GS: F0 41 dev 42 12 40 01 30|38 type sum F7 (FEh matches any byte).
  static constexpr uint8_t kTemplate[] = {0xF0, 0x41, 0xFE, 0x42, 0x12, 0x40, 0x01, 0xFE, 0xFE, 0xFE, 0xF7};
  constexpr int kLength = int(sizeof kTemplate), kWhat = 7, kType = 8;
  // Returns 1 for null, short or non-matching data. Positions 2, 7, 8 and 9 are not compared with
  // fixed values.
  if (!bytes || count < kLength) return 1;
  for (int i = 0; i < kLength; ++i)
    if (kTemplate[i] != 0xFE && bytes[i] != kTemplate[i]) return 1;
  int type = bytes[kType];
  // 0x30 selects a reverb type and 0x38 a chorus type, each 0-7.
  if ((bytes[kWhat] != 0x30 && bytes[kWhat] != 0x38) || type > 7) return 1;
  if (bytes[kWhat] == 0x30) {
    for (int i = 0; i < 28; ++i) emu8000_write(reverb_registers[i], reverb_word(type, i));
    return 0;
  }
  const ChorusRow& row = chorus_rows[type];
  emu8000_write(uint16_t(INIT3 | 9), row.words[0]);
  emu8000_write(uint16_t(INIT3 | 12), row.words[1]);
  emu8000_write(uint16_t(INIT4 | 3), row.words[2]);
  emu8000_write32(HWCF4, row.hwcf4);
  emu8000_write32(HWCF5, row.hwcf5);
  emu8000_write32(HWCF6, 0x8000);
  emu8000_write32(HWCF7, 0);
  return 0;
}

// --- locking ---------------------------------------------------------------------------------

namespace {
struct Region {
  const char* name;
  uint32_t size;
};
// The interrupt-time code (six stretches between the module's markers) and data.
constexpr Region EMU_REGIONS[] = {
    {"EMU8000 register access", 512},  {"EMU8000 voices", 2048},           {"EMU8000 notes", 4096},
    {"EMU8000 controllers", 3072},     {"EMU8000 sample voices", 2048},    {"EMU8000 sound memory", 2048},
    {"EMU8000 channel records", 2048}, {"EMU8000 voice records", 1024},
};
// The count of named regions locked so far; unlocking walks them back in reverse order.
int held_regions = 0;
bool rom_set_locked = false;

std::pair<uint32_t, uint32_t> region(int i) {
  const Region& r = EMU_REGIONS[i];
  return {pc::dpmi_named_region(r.name, r.size), r.size};
}
}  // namespace

int lock_emu8000_module() {
  // Locks the ROM set first, then each region. Any failure unlocks everything locked so far and
  // returns 0.
  unlock_emu8000_module();
  if (emu8000_rom_set()) {
    if (!lock_region(emu8000_rom_set(), emu8000_rom_set_bytes())) return 0;
    rom_set_locked = true;
  }
  for (int i = 0; i < int(std::size(EMU_REGIONS)); ++i) {
    auto [address, size] = region(i);
    if (!lock_region(address, size)) {
      unlock_emu8000_module();
      return 0;
    }
    ++held_regions;
  }
  return 1;
}

void unlock_emu8000_module() {
  while (held_regions > 0) {
    auto [address, size] = region(--held_regions);
    unlock_region(address, size);
  }
  if (rom_set_locked) unlock_region(emu8000_rom_set(), emu8000_rom_set_bytes());
  rom_set_locked = false;
}

// All module state returns to its defaults, including the port layout that emu8000_detect tries
// first.
void emu8000_reset() {
  emu8000_data0 = 0x620;
  emu8000_data1 = 0xA20;
  emu8000_data3 = 0xE20;
  emu8000_voice_count = 0;
  emu8000_memory_words = 0;
  for (Emu8000Voice& v : emu8000_voices) v = Emu8000Voice{EMU_VOICE_FREE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (Emu8000Channel& c : emu8000_channels) c = Emu8000Channel{};
  std::fill(std::begin(emu8000_bank_slots), std::end(emu8000_bank_slots), 0u);
  held_regions = 0;
  rom_set_locked = false;
  emu8000_banks_reset();
}

}  // namespace sounddrv
