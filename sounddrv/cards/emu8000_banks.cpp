// The EMU8000's sound memory: the RAM's plan of up to 64 bank regions,
// SoundFont 1.0 banks (the request on the file's head, the sample data
// streamed through the download filter, the preset data turned into compact
// tables), single effect samples as one-sample banks, the generator
// conversion, and the effect list's and the digital engine's uses of them:
// "b" lines and uploaded WAV effects, played as note 60 on a MIDI channel
// reserved for them.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "sounddrv/cards/emu8000.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/effect_list.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_blocks.h"

namespace sounddrv {

using namespace emu;

namespace {

// Sound RAM's word addresses begin here. The region plan starts at it, and emu8000_bank_parse
// takes any sample address below it as the ROM's.
constexpr uint32_t RAM_BASE = 0x200000;
// emu8000_download writes them only on a call at offset 0; a later call starts its words 48 past
// the region start plus the offset.
constexpr uint32_t LEAD_ZEROS = 48;      // zero words before a region's first sample
// A filtered output depends on the input from two calls before, so input sample j lands at word
// base + 48 + 2 + j. This is why sample headers point 50 words into the region.
constexpr uint32_t SAMPLE_LEAD = 50;     // the filter puts each word two later
constexpr uint32_t SAMPLE_PADDING = 10;  // zero words after a single sample
// 4096 words are 8192 bytes, so the one header buffer also holds each streamed packet of sample
// data.
constexpr uint32_t HEADER_BYTES = 8192, PACKET_WORDS = 4096;
// While a download runs, this many voices are held as RESERVED, so emu8000_alloc_voice cannot give
// them to music.
constexpr int DOWNLOAD_VOICES = 15;
// Written to each carrying voice's CCCA before the memory writes and cleared to 0 after them.
constexpr uint32_t MEMORY_WRITE = 0x06000000;
// ENV_OFF goes to a carrier's DCYSUSV before the download; ENV_STOP goes there when a voice is
// freed.
constexpr uint16_t ENV_OFF = 0x0080, ENV_STOP = 0x807F;
// Added to each slot's measured sample bytes in slot_memory, both for banks and for uploaded
// effects.
constexpr uint32_t BANK_OVERHEAD = 160;  // bytes a loaded bank takes beyond its samples
constexpr int SAMPLE_NOTE = 60;
// A sample voice whose elapsed ticks reach this count is left alone by awe_voices_reap, and
// awe_voice_position reports -1 for it.
constexpr int32_t HALF_A_DAY = 786520;
// Example: 44100 frames last 44100 / 1211 + 1 = 37 ticks.
constexpr uint32_t FRAMES_A_TICK = 1211;  // output frames of 22050 Hz per BIOS tick

// Entry k + 1 holds the end of slot k and entry 0 the start of slot 0, so slot k's words run from
// bank_base_[k] to bank_base_[k + 1].
uint32_t bank_base_[EMU8000_BANK_SLOTS + 1];  // entries -1..63
// Kept across emu8000_download calls, so a bank streamed in packets is filtered as one run. It is
// cleared only when a download starts at offset 0.
int32_t filter_history[4];

// The effect list's banks: slot 0 the built-in set, user slots from 1.
int user_bank_count = 1;
// RAM bytes, read by emu8000_effects_begin; free_bytes counts against it.
uint32_t total_bytes = 0;
// Summed over the first user_bank_count slots by emu8000_bank_bytes. A slot being loaded holds a
// provisional size until it is counted.
uint32_t slot_memory[EMU8000_BANK_SLOTS];     // bytes of EMU8000 memory each slot takes
uint32_t slot_block[EMU8000_BANK_SLOTS];      // its tables in PC memory
uint32_t slot_block_size[EMU8000_BANK_SLOTS];
// An uploaded effect's bytes and format, for how long its note lasts.
uint32_t slot_sample_length[EMU8000_BANK_SLOTS];
// awe_sample_start turns the stored byte length into frames by these two values.
uint8_t slot_sample_channels[EMU8000_BANK_SLOTS], slot_sample_bits[EMU8000_BANK_SLOTS];

// For i below 32 this is i + 1; above that it doubles every 16 steps. Examples: i = 32 gives 2 *
// 17 = 34, i = 48 gives 4 * 17 = 68, and i = 127 gives 64 * 32 = 2048. It rises at every step, so
// both tables fall as i grows.
constexpr int64_t rate_divisor(int i) { return i < 32 ? i + 1 : (int64_t(2) << ((i - 32) / 16)) * (17 + (i - 32) % 16); }

// Decay entry i is 47513 / d(i) rounded, so entry 0 is 47513. Attack entry i is 47513 / (4 d(i -
// 1)); for example, entry 1 is 47513 / 4 = 11878.25, which rounds to 11878.
constexpr std::array<uint16_t, 128> time_table(bool attack) {
  std::array<uint16_t, 128> t{};
  for (int i = 0; i < 128; ++i) {
    int64_t d = attack ? (i ? 4 * rate_divisor(i - 1) : 0) : rate_divisor(i);
    // Only attack entry 0 has no divisor; it stays 0.
    if (!d) continue;
    // Rounded to nearest, a half to even (47513 / 2 gives 23756).
    int64_t q = 47513 / d, r = 47513 % d;
    if (2 * r > d || (2 * r == d && (q & 1))) ++q;
    t[size_t(i)] = uint16_t(q);
  }
  return t;
}

// --- the download filter -----------------------------------------------------------------

// y = (6 x[n-2] - x[n-1] - x[n-3]) / 4, saturating; zero runs stay zero.
int16_t filtered(int32_t x) {
  int32_t* h = filter_history;  // h[0] = x[n-1] ... h[3] = x[n-4]
  int32_t y;
  // A silent stretch stays exactly zero. Example: with x[n-2], x[n-3] and x[n-4] all 0 and x[n-1]
  // = 100, the formula would give -25, but 0 is written.
  if (h[1] == 0 && ((x == 0 && h[0] == 0) || (h[2] == 0 && h[3] == 0))) {
    y = 0;
  } else {
    int32_t t = 6 * h[1] - h[0] - h[2];
    // The bounds sit where t / 4 leaves the 16-bit range. Four times 32767 is 0x1FFFC, so an input
    // held at full scale passes as 32767.
    y = t > 0x1FFFC ? 0x7FFF : t < -0x20000 ? -0x8000 : t / 4;
  }
  // The history shifts only after the output is formed, so the current input first counts two
  // calls later. This is the two-word delay that SAMPLE_LEAD allows for.
  h[3] = h[2];
  h[2] = h[1];
  h[1] = h[0];
  h[0] = x;
  return int16_t(y);
}

// Puts the register number into bits 5-7 and the channel into bits 0-4 of the selector port.
// Example: SMLD (register 1, channel 26) gives 1 << 5 | 26 = 58.
void select(uint16_t reg) { pc::outpw(uint16_t(emu8000_data3 + 2), uint16_t(((reg >> 12) & 7) << 5 | (reg & 31))); }

// --- SoundFont parsing --------------------------------------------------------------------

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// The top byte is widened before its shift, so bit 31 is set without overflowing int.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
bool tag(const uint8_t* p, const char* t) { return std::memcmp(p, t, 4) == 0; }

// found tells an absent chunk from an empty one, since emu8000_bank_parse needs all seven.
struct Chunk {
  uint32_t at = 0, size = 0;
  bool found = false;
};

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
// Low half first, the same little-endian order that le32 reads.
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// Reads the BIOS data area's tick counter.
uint32_t bios_ticks() { return pc::peek32(pc::kBdaTickCount); }

// The slot being given up is the uncounted one at user_bank_count. The plan is rebuilt without it,
// and the call's result is not checked.
void give_up_slot(int slot) {
  slot_memory[slot] = 0;
  emu8000_define_bank_sizes(user_bank_count, slot_memory);
}

// Gives 0 rather than wrapping when the counted slots claim more than the RAM.
uint32_t free_bytes() {
  uint32_t used = emu8000_bank_bytes();
  return total_bytes > used ? total_bytes - used : 0;
}

}  // namespace

const std::array<uint16_t, 128> emu8000_decay_times = time_table(false);
const std::array<uint16_t, 128> emu8000_attack_times = time_table(true);

// --- generator conversion --------------------------------------------------------------------

int16_t emu8000_convert(int scale, int x, int g) {
  // Returns the first index from `from` whose time is under t, or 127 when none is. Because the
  // tables fall, this is the slowest rate that is still faster than t.
  auto first_below = [](const std::array<uint16_t, 128>& table, int from, uint32_t t) {
    for (int i = from; i < 128; ++i)
      if (table[size_t(i)] < t) return i;
    return 127;
  };
  switch (g) {
    case 5: case 6: case 7: return int16_t(std::clamp(x, -127, 127));
    case 8: case 10: case 11: case 13: case 22: case 24: return int16_t(2 * x);
    case 9: case 14: return int16_t(x / 8);
    case 21: case 23: case 25: case 33:  // 0x8000 less the delay in 725 us steps, at least 0
      // Example: 100 ms gives 32768 - 137 = 32631. At the range cap of 23756 it gives 32768 -
      // 32766 = 2, so a clamped delay never reaches 0.
      return int16_t(uint16_t(std::clamp(0x8000 - scale * x * 1000 / 725, 0, 0x8000)));
    case 26: case 34:
      // From 1, because attack entry 0 is 0.
      return int16_t(x <= 6 ? 127 : first_below(emu8000_attack_times, 1, uint16_t(x)));
    // Example: 920 gives 127 - 10 = 117.
    case 27: return int16_t(std::clamp(127 - x / 92, 0, 127));
    case 28: case 30: case 38: {
      // Truncated to 16 bits. A zero time takes the fastest rate, 127. Example: 1000 ms gives 39,
      // since decay entry 39 is 990 and entry 38 is 1033.
      uint16_t t = uint16_t(scale * x);
      return int16_t(t == 0 ? 127 : first_below(emu8000_decay_times, 0, t));
    }
    // Example: 75 gives 100; anything from 96 up gives 127.
    case 29: case 37: return int16_t(std::clamp(x * 100 / 75, 0, 127));
    case 36: return int16_t(scale * x);
    default: return int16_t(x);
  }
}

// A generator's amount within the range the format gives it (file units:
// times in milliseconds, depths, levels and sends in the chip's steps); a
// bank's amount outside is taken at the nearer end, so that no conversion
// reaches beyond the register field the generator names.
int16_t emu8000_generator_in_range(int g, int x) {
  struct Range {
    int low, high;
  };
  // Any generator not listed keeps the full int16 range, so its amount passes unchanged.
  Range r{-32768, 32767};
  switch (g) {
    case 4: r = {-12000, 12000}; break;                       // initial pitch (cents)
    case 5: case 6: case 7: r = {-127, 127}; break;           // pitch modulation depths
    case 8: case 9: case 14: case 22: case 24: r = {0, 127}; break;  // filter cutoff and Q, LFO frequencies
    case 10: case 11: case 13: r = {-64, 63}; break;          // filter and volume modulation depths
    case 15: case 16: r = {0, 255}; break;                    // chorus and reverb sends
    case 17: case 46: case 47: case 48: case 58: r = {0, 127}; break;  // pan, key, velocity, level, root key
    case 21: case 23: case 25: case 33: r = {0, 23756}; break;  // delays: at most 0x8000 steps of 725 us
    case 26: case 27: case 28: case 29: case 30: case 34: case 35: case 36: case 37: case 38:
      r = {0, 32767};  // attacks, holds, decays, sustains, releases
      break;
    case 39: case 40: r = {-1200, 1200}; break;               // hold and decay by key
    case 51: r = {-120, 120}; break;                          // coarse tune (semitones)
    case 52: r = {-99, 99}; break;                            // fine tune (cents)
    case 54: r = {0, 3}; break;                               // sample modes
    default: break;
  }
  return int16_t(std::clamp(x, r.low, r.high));
}

// --- regions ---------------------------------------------------------------------------------

uint32_t emu8000_bank_base(int k) { return bank_base_[std::clamp(k, -1, EMU8000_BANK_SLOTS - 1) + 1]; }

// Sizes are in bytes and are halved to words. Example: n = 2 with sizes {0, 20000} places slot 0
// at RAM_BASE with no words, slot 1 from RAM_BASE to RAM_BASE + 10000, and every later slot empty
// at RAM_BASE + 10000.
int emu8000_define_bank_sizes(int n, const uint32_t* sizes) {
  if (n > EMU8000_BANK_SLOTS) return 1;
  uint32_t plan[EMU8000_BANK_SLOTS + 1];
  uint64_t a = RAM_BASE;
  plan[0] = RAM_BASE;
  for (int k = 0; k < n; ++k) {
    plan[k] = uint32_t(a);
    a += sizes[k] / 2;
    // The 64-bit sum cannot wrap. On failure bank_base_ keeps its old plan, because the new one is
    // only copied in at the end.
    if (a > RAM_BASE + uint64_t(emu8000_memory_words)) return 2;
  }
  // Slots from n onwards are empty and begin at the end of the last one, so bank_base of any
  // higher slot returns that end.
  for (int k = n; k <= EMU8000_BANK_SLOTS; ++k) plan[k] = uint32_t(a);
  std::memcpy(bank_base_, plan, sizeof plan);
  return 0;
}

// Clearing the record first keeps new notes from finding the slot's presets. Any voice whose
// current address lies in the slot's words is then stopped.
int emu8000_release_bank(int slot) {
  if (slot < 0 || slot >= EMU8000_BANK_SLOTS) return 1;
  emu8000_bank_slots[slot] = 0;
  uint32_t from = emu8000_bank_base(slot - 1), to = emu8000_bank_base(slot);
  for (int v = 0; v < EMU8000_VOICES; ++v) {
    Emu8000Voice& voice = emu8000_voices[v];
    // RESERVED voices are carrying a download and have their CCCA set to the write value, not to a
    // playing address.
    if (voice.state == EMU_VOICE_RESERVED || voice.state == EMU_VOICE_STARTING) continue;
    // Only the low 24 bits of CCCA hold the address.
    uint32_t at = emu8000_read32(uint16_t(CCCA | v)) & 0xFFFFFF;
    if (at < from || at >= to) continue;
    emu8000_write(uint16_t(DCYSUSV | v), ENV_STOP);
    voice.state = EMU_VOICE_FREE;
  }
  return 0;
}

void emu8000_release_all_banks() {
  for (int s = 0; s < EMU8000_BANK_SLOTS; ++s) emu8000_release_bank(s);
}

// --- sound memory ----------------------------------------------------------------------------

void emu8000_download(uint32_t count, uint32_t offset, uint32_t base, int bits, uint32_t data) {
  // Voices that carry the writes; music cannot steal them meanwhile.
  int voices[DOWNLOAD_VOICES];
  // Each carrier is claimed, has its envelope turned off and its pitch and filter registers
  // zeroed, and gets the write value in CCCA.
  for (int& v : voices) {
    v = emu8000_alloc_voice(EMU_VOICE_RESERVED);
    emu8000_write(uint16_t(DCYSUSV | v), ENV_OFF);
    for (uint16_t r : {VTFT, CVCF, PSST, CSL}) emu8000_write32(uint16_t(r | v), 0);
    emu8000_write32(uint16_t(PTRX | v), 0x40000000);
    emu8000_write32(uint16_t(CPF | v), 0x40000000);
    emu8000_write32(uint16_t(CCCA | v), MEMORY_WRITE);
  }
  // Offset 0 opens a region: the history is cleared and the 48 lead zeros are written at its base.
  // A later offset continues the address where the previous call's words stopped, with the history
  // carried over.
  if (offset == 0) {
    std::fill(std::begin(filter_history), std::end(filter_history), 0);
    emu8000_write32(SMALW, base);
    select(SMLD);
    for (uint32_t i = 0; i < LEAD_ZEROS; ++i) pc::outpw(emu8000_data1, 0);
  } else {
    emu8000_write32(SMALW, base + offset + LEAD_ZEROS);
  }
  // Both branches leave SMLD selected for the data words that follow.
  select(SMLD);
  if (bits == 16) {
    // Each word is read as signed little-endian, as a 16-bit WAV stores it.
    for (uint32_t i = 0; i < count; ++i) pc::outpw(emu8000_data1, uint16_t(filtered(int16_t(pc::peek16(data + 2 * i)))));
  } else if (bits == 8) {
    // Unsigned 8-bit is centred and scaled to 16 bits. Example: 0xFF gives 127 << 8 = 32512, and
    // 0x00 gives -32768.
    for (uint32_t i = 0; i < count; ++i) pc::outpw(emu8000_data1, uint16_t(filtered((int32_t(pc::peek8(data + i)) - 128) << 8)));
  } else {
    // The last two samples still in the filter, then zeros.
    for (int i = 0; i < 2; ++i) pc::outpw(emu8000_data1, uint16_t(filtered(0)));
    for (uint32_t i = 0; i < count; ++i) pc::outpw(emu8000_data1, 0);
  }
  // The carriers return to music only after all words are written.
  for (int v : voices) {
    emu8000_write32(uint16_t(CCCA | v), 0);
    emu8000_write(uint16_t(DCYSUSV | v), ENV_STOP);
    emu8000_voices[v].state = EMU_VOICE_FREE;
  }
}

// --- SoundFont banks ---------------------------------------------------------------------------

void emu8000_total_memory(Emu8000BankLoad* load) { load->total_memory = emu8000_memory_words * 2; }

// Reads the head of the file from the header buffer, fills in the load's offsets and counts, and
// checks that the samples fit the slot's current region. That region must be planned first.
int emu8000_bank_load_request(Emu8000BankLoad* load) {
  if (load->slot >= EMU8000_BANK_SLOTS) return 4;
  const uint32_t have = std::min(load->header_bytes, HEADER_BYTES);
  const uint8_t* h = pc::linear(load->header);
  if (have < 24 || !tag(h, "RIFF") || !(tag(h + 8, "SFBK") || tag(h + 8, "sfbk")) || !tag(h + 12, "LIST") ||
      !tag(h + 20, "INFO"))
    return 2;
  uint32_t info = le32(h + 16);
  // The INFO list must fit the 8192-byte buffer and lie within the bytes actually read.
  if (info < 4 || info - 4 > 0x1FEC || 20 + uint64_t(info) > have) return 2;
  uint32_t rom = emu8000_read_rom_id();
  // The ROM id in the byte order it is read, compared with an irom chunk's first four bytes.
  uint8_t rom_name[4] = {uint8_t(rom), uint8_t(rom >> 8), uint8_t(rom >> 16), uint8_t(rom >> 24)};
  // Walks INFO's subchunks. Only ifil (major 1, minor 0) and a non-empty irom are checked; the
  // rest are skipped.
  for (uint32_t at = 24, end = 20 + info; at + 8 <= end;) {
    uint32_t size = le32(h + at + 4);
    if (at + 8 + uint64_t(size) > end) return 2;
    const uint8_t* body = h + at + 8;
    if (tag(h + at, "ifil")) {
      if (size != 4 || le16(body) != 1 || le16(body + 2) != 0) return 2;
    } else if (tag(h + at, "irom") && size) {
      if (size < 4) return 2;
      if (std::memcmp(body, rom_name, 4) != 0) return 4;
    }
    at += 8 + size;
  }
  // The sample list: "snam" (the names), then the sample chunk's body.
  uint64_t list = 20 + uint64_t(info);
  // Layout from `list`: "LIST", its size, its type, then "snam" and the length of the names.
  if (list + 20 > have || !tag(h + list + 12, "snam")) return 2;
  uint32_t samples = le32(h + list + 4), names = le32(h + list + 16);
  // The sample words begin past the names and the next chunk's 8-byte header.
  uint64_t sample_offset = list + 28 + uint64_t(names);
  // The LIST size also counts its type (4), the snam header (8), the names and the sample chunk's
  // header (8). Example: names of 40 and a size of 1000060 give 500000 words.
  int64_t words = (int64_t(samples) - 20 - int64_t(names)) / 2;
  if (words < 0) words = 0;
  // 20 + info + 8 + samples is where the sample list ends. Twelve more bytes skip the next list's
  // header and type word to reach its first chunk.
  uint64_t preset_offset = uint64_t(info) + samples + 40, riff_end = 8 + uint64_t(le32(h + 4));
  if (sample_offset + 2 * uint64_t(words) > load->file_bytes || riff_end > load->file_bytes ||
      preset_offset >= riff_end)
    return 2;
  load->sample_offset = uint32_t(sample_offset);
  load->total = uint32_t(words);
  // Rounded up. Example: 10000 words make 3 packets.
  load->blocks = int16_t((words + PACKET_WORDS - 1) / PACKET_WORDS);
  load->preset_offset = uint32_t(preset_offset);
  load->preset_size = uint32_t(riff_end - preset_offset);
  load->downloaded = 0;
  uint32_t region = emu8000_bank_base(load->slot) - emu8000_bank_base(load->slot - 1);
  // The region must also hold the 50 words in front of the first sample.
  if (uint64_t(load->total) + SAMPLE_LEAD > region) return 3;
  return 0;
}

int emu8000_bank_stream(Emu8000BankLoad* load, uint32_t packet) {
  // downloaded grows by a whole packet even after a short last one, so it can pass total. Example:
  // 10000 words stream as 4096, 4096 and 1808, and the fourth call returns 1 at 12288.
  if (load->downloaded >= load->total) return 1;
  // No note may start on a bank that is half in memory.
  if (load->downloaded == 0) emu8000_bank_slots[load->slot] = 0;
  uint32_t n = std::min(load->total - load->downloaded, PACKET_WORDS);
  emu8000_download(n, load->downloaded, emu8000_bank_base(load->slot - 1), 16, packet);
  load->downloaded += PACKET_WORDS;
  return 0;
}

int emu8000_bank_parse(Emu8000BankLoad* load) {
  const uint32_t size = load->preset_size;
  // The compact tables are written back over preset_data, so the chunks are read from this copy.
  std::vector<uint8_t> in(size);
  std::memcpy(in.data(), pc::linear(load->preset_data), size);
  static const char* const kNames[7] = {"phdr", "pbag", "pgen", "inst", "ibag", "igen", "shdr"};
  // Bytes per record of each chunk, in kNames order.
  static constexpr uint32_t kRecord[7] = {38, 4, 4, 22, 4, 4, 16};
  Chunk chunk[7];
  // Any chunk other than these seven and pmod or imod fails the bank. If a name appears twice, the
  // later chunk wins.
  for (uint32_t at = 0; at + 8 <= size;) {
    uint32_t length = le32(&in[at + 4]);
    if (at + 8 + uint64_t(length) > size) return 1;
    int which = -1;
    for (int t = 0; t < 7; ++t)
      if (tag(&in[at], kNames[t])) which = t;
    if (which >= 0) chunk[which] = {at + 8, length, true};
    else if (!tag(&in[at], "pmod") && !tag(&in[at], "imod")) return 1;
    at += 8 + length;
  }
  uint32_t count[7];
  for (int t = 0; t < 7; ++t) {
    if (!chunk[t].found) return 1;
    // A partial record at a chunk's end is not counted.
    count[t] = chunk[t].size / kRecord[t];
  }
  auto record = [&](int t, uint32_t i) { return &in[chunk[t].at + i * kRecord[t]]; };
  enum { PHDR, PBAG, PGEN, INST, IBAG, IGEN, SHDR };
  // Every index must lie inside its table: the note-on walks them at interrupt time.
  if (count[PHDR] == 0 || count[PBAG] == 0 || count[INST] == 0 || count[IBAG] == 0) return 1;
  for (uint32_t p = 0; p < count[PHDR]; ++p)
    if (le16(record(PHDR, p) + 24) >= count[PBAG]) return 1;
  // A zone's generator index may equal the count: it then marks the end of the list.
  for (uint32_t z = 0; z < count[PBAG]; ++z)
    if (le16(record(PBAG, z)) > count[PGEN]) return 1;
  for (uint32_t i = 0; i < count[INST]; ++i)
    if (le16(record(INST, i) + 20) >= count[IBAG]) return 1;
  for (uint32_t z = 0; z < count[IBAG]; ++z)
    if (le16(record(IBAG, z)) > count[IGEN]) return 1;
  for (uint32_t g = 0; g < count[PGEN]; ++g)
    if (record(PGEN, g)[0] == 41 && uint32_t(le16(record(PGEN, g) + 2)) + 1 >= count[INST]) return 1;
  for (uint32_t g = 0; g < count[IGEN]; ++g)
    if (record(IGEN, g)[0] == 53 && le16(record(IGEN, g) + 2) >= count[SHDR]) return 1;

  // Sample offsets count from the region start plus the 50-word lead and filter delay.
  uint32_t base = emu8000_bank_base(load->slot - 1) + SAMPLE_LEAD;
  std::vector<uint8_t> table[7];
  for (uint32_t p = 0; p < count[PHDR]; ++p) {
    const uint8_t* r = record(PHDR, p);
    bool last = p + 1 == count[PHDR];
    // Each preset becomes 4 bytes: the program, the bank plus the slot number (both low bytes),
    // and its zone index. The last record becomes the end marker, with program 0 and bank
    // EMU8000_END_BANK.
    table[PRESETS].push_back(last ? 0 : uint8_t(le16(r + 20)));
    table[PRESETS].push_back(last ? EMU8000_END_BANK : uint8_t(le16(r + 22) + load->slot));
    put16(table[PRESETS], le16(r + 24));
  }
  for (uint32_t z = 0; z < count[PBAG]; ++z) put16(table[PRESET_ZONES], le16(record(PBAG, z)));
  for (uint32_t z = 0; z < count[IBAG]; ++z) put16(table[INSTRUMENT_ZONES], le16(record(IBAG, z)));
  for (uint32_t i = 0; i < count[INST]; ++i) put16(table[INSTRUMENTS], le16(record(INST, i) + 20));
  // Each generator becomes 3 bytes: its number, then its amount, first clamped to range and then
  // converted at scale 1.
  auto generators = [&](int t, std::vector<uint8_t>& out) {
    for (uint32_t g = 0; g < count[t]; ++g) {
      const uint8_t* r = record(t, g);
      out.push_back(r[0]);
      put16(out, uint16_t(emu8000_convert(1, emu8000_generator_in_range(r[0], int16_t(le16(r + 2))), r[0])));
    }
  };
  generators(PGEN, table[PRESET_GENERATORS]);
  generators(IGEN, table[INSTRUMENT_GENERATORS]);
  // Samples before the first that starts at 0 lie in the ROM; from it on, in this bank's region.
  bool in_ram = false;
  for (uint32_t s = 0; s < count[SHDR]; ++s) {
    const uint8_t* r = record(SHDR, s);
    uint32_t a[4] = {le32(r), le32(r + 4), le32(r + 8), le32(r + 12)};
    if (a[0] == 0) in_ram = true;
    if (in_ram) {
      // A RAM sample's four addresses must lie within this bank's sample words, with start no
      // later than end, before they are rebased onto the region.
      if (a[0] > a[1] || a[1] > load->total || a[2] > load->total || a[3] > load->total) return 1;
      for (uint32_t& x : a) x += base;
    } else if (a[0] >= RAM_BASE || a[1] >= RAM_BASE || a[2] >= RAM_BASE || a[3] >= RAM_BASE) {
      return 1;
    }
    for (uint32_t x : a) put32(table[SAMPLES], x);
  }
  // A zero sample entry is added after the last one.
  table[SAMPLES].resize(table[SAMPLES].size() + EMU8000_SAMPLE_ENTRY, 0);

  uint32_t total = EMU8000_BANK_RECORD;
  for (const auto& t : table) total += uint32_t(t.size());
  // The tables overwrite the preset data, so they must not outgrow it.
  if (total > size) return 1;
  uint32_t at = load->preset_data;
  uint32_t pointer[7];
  for (int t = 0; t < 7; ++t) {
    pointer[t] = at;
    std::memcpy(pc::linear(at), table[t].data(), table[t].size());
    at += uint32_t(table[t].size());
  }
  // The seven table addresses follow the tables. The slot's record is set only after they are all
  // written, so a note never sees part of a bank.
  for (int t = 0; t < 7; ++t) pc::poke32(at + 4 * uint32_t(t), pointer[t]);
  load->tables_size = total;
  emu8000_bank_slots[load->slot] = at;
  return 0;
}

// --- single samples ----------------------------------------------------------------------------

int emu8000_sample_request(Emu8000SampleLoad* load) {
  if (load->kind != EMU_SAMPLE_PLAIN && load->kind != EMU_SAMPLE_LOOPED) return 1;
  if (load->channels > 1) return 2;
  if (load->slot >= EMU8000_BANK_SLOTS) return 4;
  // The download writes its lead, the sample, the filter's last two words and the padding.
  uint32_t region = emu8000_bank_base(load->slot) - emu8000_bank_base(load->slot - 1);
  // Example: 1000 samples need 1000 + 48 + 2 + 10 = 1060 words of region.
  if (uint64_t(load->length) + LEAD_ZEROS + 2 + SAMPLE_PADDING > region) return 3;
  load->downloaded = 0;
  load->preset_bytes = EMU_SAMPLE_PRESET_BYTES;
  uint32_t blocks = (load->length + 8191) / 8192;
  // One block per 8192 samples, doubled for 16-bit. Example: 20000 samples make 3 blocks, or 6 at
  // 16 bits.
  load->blocks = uint16_t(load->bits == 16 ? 2 * blocks : blocks);
  return 0;
}

int emu8000_sample_download(Emu8000SampleLoad* load) {
  if (load->downloaded) return 1;
  emu8000_bank_slots[load->slot] = 0;
  uint32_t base = emu8000_bank_base(load->slot - 1);
  emu8000_download(load->length, 0, base, load->bits, load->data);
  // Continues at offset `length`, right after the sample's words, to flush the filter and pad.
  emu8000_download(SAMPLE_PADDING, load->length, base, 0, 0);
  load->downloaded = 1;
  return 0;
}

void emu8000_sample_preset(Emu8000SampleLoad* load) {
  int pitch;
  switch (load->rate) {
    case 8000: pitch = 8955; break;
    case 11025: pitch = 8400; break;
    case 22050: pitch = 7200; break;
    case 44100: pitch = 6000; break;
    // Only these four rates get a preset. Any other rate leaves the slot record that the download
    // cleared.
    default: return;  // no preset: the slot stays empty
  }
  std::vector<uint8_t> b;
  uint32_t at = load->preset, table[7];
  auto mark = [&](int t) { table[t] = at + uint32_t(b.size()); };
  mark(PRESETS);
  // One preset (program 0, bank = slot, zone 0), then the end record, whose zone index 1 ends zone
  // 0's list.
  b.insert(b.end(), {0, uint8_t(load->slot), 0, 0, 0, EMU8000_END_BANK, 1, 0});
  mark(PRESET_ZONES);
  b.insert(b.end(), {0, 0, 1, 0});
  mark(PRESET_GENERATORS);
  b.insert(b.end(), {41, 0, 0});
  mark(INSTRUMENTS);
  b.insert(b.end(), {0, 0, 1, 0});
  mark(INSTRUMENT_ZONES);
  // Instrument zone 0 spans the seven instrument generators written below.
  b.insert(b.end(), {0, 0, 7, 0});
  mark(INSTRUMENT_GENERATORS);
  // Example: a release of 250 gives 1000 ms, rate 39. A release of 0 gives 127, the same as a
  // plain sample.
  int release = load->kind == EMU_SAMPLE_LOOPED ? emu8000_convert(1, load->release * 4, 38) : 127;
  const int gens[7][2] = {{48, 127}, {37, 127}, {38, release}, {36, 0x7FFF}, {55, pitch}, {54, load->loop}, {53, 0}};
  for (const auto& g : gens) {
    b.push_back(uint8_t(g[0]));
    put16(b, uint16_t(g[1]));
  }
  mark(SAMPLES);
  uint32_t base = emu8000_bank_base(load->slot - 1);
  // Example: a region at RAM_BASE with 1000 samples starts at RAM_BASE + 50 and ends at RAM_BASE +
  // 1049.
  uint32_t start = base + SAMPLE_LEAD, end = base + load->length + SAMPLE_LEAD - 1;
  bool looped = load->kind == EMU_SAMPLE_LOOPED && load->loop;
  put32(b, start);
  put32(b, end);
  put32(b, looped ? start + load->loop_start : start);
  put32(b, looped ? start + load->loop_end : end - 3);
  // The parts sum to 8 + 4 + 3 + 4 + 4 + 21 + 16 + 28 = 88 bytes, so the whole preset fills
  // preset_bytes and the record sits at preset + 60.
  for (int t = 0; t < 7; ++t) put32(b, table[t]);
  std::memcpy(pc::linear(load->preset), b.data(), std::min<size_t>(b.size(), load->preset_bytes));
  emu8000_bank_slots[load->slot] = at + uint32_t(b.size()) - EMU8000_BANK_RECORD;
}

void emu8000_sample_stop(int channel, int key, int bank, int program) {
  // The same state a sounding voice holds: channel << 8 | key.
  uint16_t which = uint16_t((channel & 15) << 8 | (key & 127));
  // Only music voices are searched; bank and program must match too, so other notes on the channel
  // keep sounding.
  for (int v = 0; v < emu8000_voice_count; ++v) {
    const Emu8000Voice& voice = emu8000_voices[v];
    if (voice.state == which && voice.bank == bank && voice.program == program) emu8000_release_voice(v);
  }
}

// --- the effect list ---------------------------------------------------------------------------

uint32_t emu8000_bank_bytes() {
  uint32_t n = 0;
  for (int s = 0; s < user_bank_count; ++s) n += slot_memory[s];
  return n;
}

void emu8000_effects_begin() {
  Emu8000BankLoad load{};
  emu8000_total_memory(&load);
  total_bytes = load.total_memory;
  // Banks are released only when user banks were loaded; slot 0 is left to emu8000_rom_tables.
  if (user_bank_count > 1) emu8000_release_all_banks();
  std::fill(std::begin(slot_memory), std::end(slot_memory), 0u);
  user_bank_count = 1;
  // Slot 0 gets no RAM, so the first user slot begins at RAM_BASE.
  emu8000_define_bank_sizes(1, slot_memory);
  emu8000_rom_tables();
  emu8000_midi_init();
}

void emu8000_effects_free() {
  // Slot 0 is skipped. slot_memory is kept here and is cleared by emu8000_effects_begin.
  for (int s = 1; s < EMU8000_BANK_SLOTS; ++s) {
    if (slot_block[s]) {
      unlock_region(slot_block[s], slot_block_size[s]);
      sound_block_free(slot_block[s]);
    }
    slot_block[s] = slot_block_size[s] = slot_sample_length[s] = 0;
  }
}

int emu8000_load_bank(const char* path) {
  uint32_t room = free_bytes();
  if (user_bank_count >= EMU8000_BANK_SLOTS || room == 0) return 0;
  int handle = crt::open(path, crt::O_RDONLY | crt::O_BINARY);
  if (handle < 0) return 0;
  int slot = user_bank_count;
  // The slot is given all free room while it loads, so the request sees the largest region. Its
  // true size is set once the bank is parsed.
  slot_memory[slot] = room;
  uint32_t header = sound_block_alloc(HEADER_BYTES), block = 0;
  bool ok = header && emu8000_define_bank_sizes(slot + 1, slot_memory) == 0;
  Emu8000BankLoad load{};
  if (ok) {
    load.slot = uint16_t(slot);
    load.header = header;
    emu8000_total_memory(&load);
    long length = crt::filelength(handle);
    load.file_bytes = length > 0 ? uint32_t(length) : 0;
    int got = crt::read(handle, pc::linear(header), HEADER_BYTES);
    load.header_bytes = got > 0 ? uint32_t(got) : 0;
    ok = emu8000_bank_load_request(&load) == 0 && crt::lseek(handle, long(load.sample_offset), 0) >= 0;
  }
  while (ok) {
    // The request checked that the file holds every sample word.
    uint32_t want = std::min((load.total - std::min(load.downloaded, load.total)) * 2, HEADER_BYTES);
    if (want && crt::read(handle, pc::linear(header), want) != int(want)) ok = false;
    else if (emu8000_bank_stream(&load, header)) break;
  }
  if (ok) {
    block = sound_block_alloc(load.preset_size);
    // Locked, because notes read these tables at interrupt time.
    ok = block && lock_region(block, load.preset_size);
    if (!ok && block) {
      sound_block_free(block);
      block = 0;
    }
  }
  if (ok) {
    load.preset_data = block;
    ok = crt::lseek(handle, long(load.preset_offset), 0) >= 0 &&
         crt::read(handle, pc::linear(block), load.preset_size) == int(load.preset_size) && emu8000_bank_parse(&load) == 0;
  }
  crt::close(handle);
  if (header) sound_block_free(header);
  if (!ok) {
    if (block) {
      unlock_region(block, load.preset_size);
      sound_block_free(block);
    }
    // Clears any record so no note reaches a partly loaded bank, then removes the provisional size
    // from the plan.
    emu8000_bank_slots[slot] = 0;
    give_up_slot(slot);
    return 0;
  }
  slot_block[slot] = block;
  slot_block_size[slot] = load.preset_size;
  // Example: 3 packets take 3 * 8192 + 160 = 24736 bytes.
  slot_memory[slot] = uint32_t(load.blocks) * 2 * PACKET_WORDS + BANK_OVERHEAD;
  ++user_bank_count;
  emu8000_define_bank_sizes(user_bank_count, slot_memory);
  emu8000_midi_init();
  return 1;
}

int emu8000_upload_effect(uint32_t sample, uint32_t length, int channels, int bits) {
  // For 8-bit data each sample takes a two-byte word, so bytes are doubled; 16-bit lengths already
  // count them. Example: 10000 8-bit samples need 20160 bytes.
  uint32_t need = length * (bits == 8 ? 2 : 1) + BANK_OVERHEAD;
  if (user_bank_count >= EMU8000_BANK_SLOTS || free_bytes() < need) return 0;
  int slot = user_bank_count;
  slot_memory[slot] = need;
  if (emu8000_define_bank_sizes(slot + 1, slot_memory)) {
    give_up_slot(slot);
    return 0;
  }
  Emu8000SampleLoad load{};
  load.kind = EMU_SAMPLE_LOOPED;
  load.slot = uint16_t(slot);
  load.data = sample;
  // The load counts samples, so 16-bit bytes are halved.
  load.length = bits == 16 ? length / 2 : length;
  // Fixed rate, so the preset always takes the 22050 branch. With loop left at 0 it plays
  // unlooped, and its release of 0 converts to 127.
  load.rate = 22050;
  load.bits = uint16_t(bits);
  load.channels = uint16_t(channels);
  uint32_t preset = 0;
  bool ok = emu8000_sample_request(&load) == 0;
  if (ok) {
    preset = sound_block_alloc(load.preset_bytes);
    ok = preset && lock_region(preset, load.preset_bytes);
    if (!ok && preset) sound_block_free(preset);
  }
  if (!ok) {
    give_up_slot(slot);
    return 0;
  }
  load.preset = preset;
  // The download takes 8-bit data unsigned.
  if (bits == 8)
    for (uint32_t i = 0; i < length; ++i) pc::poke8(sample + i, uint8_t(pc::peek8(sample + i) ^ 0x80));
  emu8000_sample_download(&load);
  emu8000_sample_preset(&load);
  slot_block[slot] = preset;
  slot_block_size[slot] = load.preset_bytes;
  slot_sample_length[slot] = length;
  slot_sample_channels[slot] = uint8_t(channels);
  slot_sample_bits[slot] = uint8_t(bits);
  ++user_bank_count;
  // User slots start at 1, so a successful upload never returns 0.
  return slot;
}

void emu8000_effects_end(bool uploaded) {
  if (uploaded) emu8000_midi_init();
}

// --- sample voices of the digital engine ----------------------------------------------------------

uint8_t awe_sample_channel = 255;

// Finished voices are reaped first, so their slots can be claimed again. The rest runs with
// interrupts off.
uint16_t awe_sample_start(int sample_number, int volume, int note_offset, int pan, int reverb) {
  awe_voices_reap();
  uint32_t flags = pc::save_flags_cli();
  int slot = claim_voice_slot();
  if (slot < 0) {
    pc::restore_flags(flags);
    return NO_VOICE;
  }
  // The channel is claimed once and kept until awe_channel_release gives it back.
  if (awe_sample_channel == 255) awe_sample_channel = claim_free_channel();
  if (awe_sample_channel == 255) {
    voice_sample[slot] = 0;
    pc::restore_flags(flags);
    return NO_VOICE;
  }
  int ch = awe_sample_channel;
  voice_state[slot] = VOICE_EMU8000;
  voice_volume[slot] = uint8_t(volume);
  ++voice_generation[slot];
  const Emu8000Channel& c = emu8000_channels[ch];
  // Bank select to the sample number and program 0 pick the one preset emu8000_sample_preset
  // wrote: bank = slot, program 0.
  emu8000_controller(sample_number, 0, ch);
  emu8000_program_change(0, ch);
  // Only settings that differ are sent.
  if (c.pan != pan) emu8000_controller(pan, 10, ch);
  if (c.reverb != reverb) emu8000_controller(reverb, 91, ch);
  if (c.volume != 127) emu8000_controller(127, 7, ch);
  emu8000_note(volume & 127, SAMPLE_NOTE, ch);
  // The mask keeps the index inside the slot tables.
  int s = sample_number & (EMU8000_BANK_SLOTS - 1);
  uint32_t frames = slot_sample_length[s];
  if (slot_sample_channels[s] >= 2) frames /= 2;
  if (slot_sample_bits[s] == 16) frames /= 2;
  voice_start_tick[slot] = int32_t(bios_ticks());
  // Example: 22050 bytes of mono 8-bit data last 22050 / 1211 + 1 = 19 ticks.
  voice_duration[slot] = int32_t(frames / FRAMES_A_TICK + 1);
  voice_length[slot] = slot_sample_length[s];
  voice_sample[slot] = uint32_t(sample_number);
  pc::restore_flags(flags);
  // The generation byte lets a stale handle be told from a reused slot.
  return uint16_t(slot << 8 | voice_generation[slot]);
}

int awe_voices_reap() {
  // With no channel, none can play, so 1 is returned.
  if (awe_sample_channel == 255) return 1;
  int playing = 0;
  for (int slot = 0; slot < VOICE_SLOTS; ++slot) {
    if (voice_state[slot] != VOICE_EMU8000 || voice_sample[slot] == VOICE_FILLING || !voice_sample[slot]) continue;
    // Sample numbers of 64 or more are cleared at once.
    if (voice_sample[slot] < EMU8000_BANK_SLOTS) {
      int32_t t = ticks_since(voice_start_tick[slot]);
      if (t >= HALF_A_DAY) continue;
      if (t < voice_duration[slot]) {
        playing = 1;
        continue;
      }
    }
    voice_sample[slot] = 0;
    voice_state[slot] = 0;
  }
  return playing;
}

void awe_channel_release() {
  // The channel is kept while any sample voice still plays.
  if (awe_voices_reap()) return;
  int ch = awe_sample_channel;
  emu8000_controller(0, 0, ch);
  emu8000_channels[ch].bank = 0;
  emu8000_channels[ch].bank_requested = 0xFFFF;
  release_claimed_channel(ch);
  awe_sample_channel = 255;
}

void awe_stop_voice(int slot) {
  if (awe_sample_channel == 255) return;
  uint32_t flags = pc::save_flags_cli();
  // Matches the note as awe_sample_start began it: note 60, bank = sample number, program 0.
  emu8000_sample_stop(awe_sample_channel, SAMPLE_NOTE, int(voice_sample[slot]), 0);
  pc::restore_flags(flags);
}

void awe_voice_controller(int slot, int controller, int value) {
  if (awe_sample_channel == 255) return;
  uint32_t flags = pc::save_flags_cli();
  emu8000_controller(value, controller, awe_sample_channel);
  pc::restore_flags(flags);
}

int32_t awe_voice_position(int slot) {
  int32_t t = ticks_since(voice_start_tick[slot]);
  // Reports the whole sample length while the note's time runs, and -1 once it has passed.
  return t < voice_duration[slot] && t < HALF_A_DAY ? int32_t(voice_length[slot]) : -1;
}

void emu8000_banks_reset() {
  // All slots empty at RAM_BASE, as emu8000_define_bank_sizes would leave them with zero sizes.
  std::fill(std::begin(bank_base_), std::end(bank_base_), RAM_BASE);
  std::fill(std::begin(filter_history), std::end(filter_history), 0);
  user_bank_count = 1;
  total_bytes = 0;
  std::fill(std::begin(slot_memory), std::end(slot_memory), 0u);
  std::fill(std::begin(slot_block), std::end(slot_block), 0u);
  std::fill(std::begin(slot_block_size), std::end(slot_block_size), 0u);
  std::fill(std::begin(slot_sample_length), std::end(slot_sample_length), 0u);
  awe_sample_channel = 255;
}

}  // namespace sounddrv
