// The effect list: each line of wav.cfg names a WAV file (or an FM or EMU8000
// bank) with options that map MIDI drum notes and programs to it.
#include "sounddrv/effect_list.h"

#include <cstdio>
#include <cstring>

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "sounddrv/cards/emu8000.h"
#include "sounddrv/cards/ultrasound.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/opl_registers.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

uint32_t effect_sample[MAX_EFFECTS];
uint32_t effect_length[MAX_EFFECTS];
uint8_t effect_channels[MAX_EFFECTS];
uint8_t effect_bits[MAX_EFFECTS];
uint8_t effect_base_note[MAX_EFFECTS];
uint8_t effect_volume[MAX_EFFECTS];
uint8_t effect_pan[MAX_EFFECTS];
uint8_t effect_emu_sample[MAX_EFFECTS];
uint8_t drum_map[128];
uint8_t program_map[128];
int effect_count = 0;
uint8_t effects_loaded = 0;
char effect_message[256];
uint8_t* used_instruments = nullptr;

namespace {

constexpr int LINE_BYTES = 256;  // a line is read with at most 255 characters
constexpr int MOST_LIST_LINES = 4096;
constexpr int USED_DRUMS = 128;  // drum notes in the used-instruments table

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) {
  c = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  return c >= 'a' && c <= 'z';
}
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

void free_effects() {
  std::memset(effect_emu_sample, 0, sizeof effect_emu_sample);
  std::memset(drum_map, 0, sizeof drum_map);
  std::memset(program_map, 0, sizeof program_map);
  for (int e = 0; e < effect_count; ++e) {
    if (!effect_sample[e]) continue;
    unlock_region(effect_sample[e], effect_length[e]);
    sound_block_free(effect_sample[e]);
    effect_sample[e] = 0;
  }
  effect_count = 0;
  emu8000_effects_free();
  fm_banks_free();
  effects_loaded = 0;
}

// One line's options, read from the left.
struct LineOptions {
  bool wanted = false, needed = false;
  bool from_sfbank = false, from_directory = false, only_when_needed = false, always = false, keep = false;
  bool fm_bank = false, emu_bank = false;
  int fm_slot = 0;
};

void read_options(const char* text, size_t length, const char* line_rest, LineOptions* o, int entry) {
  for (size_t i = 0; i < length; ++i) {
    int ch = lower(uint8_t(text[i]));
    switch (ch) {
      case 'a': o->keep = true; continue;  // keep in memory with the EMU8000 too
      case 'u': continue;
      case 'e': o->from_sfbank = true; continue;
      case 'l': o->from_directory = true; continue;
      case 's': o->only_when_needed = true; continue;
      case 'x': o->always = true; continue;
      case 't':
        std::snprintf(effect_message, sizeof effect_message, "%s", line_rest + i + 1);
        return;
      case ';':
        return;
      default:
        break;
    }
    if (!is_letter(ch)) continue;
    // A number too long for 32 bits wraps, as it always did, rather than overflow.
    uint32_t digits = 0;
    bool negative = false;
    while (i + 1 < length && (is_digit(text[i + 1]) || text[i + 1] == '-')) {
      ++i;
      if (text[i] == '-') negative = !negative;
      else digits = digits * 10 + uint32_t(text[i] - '0');
    }
    int value = int(negative ? 0u - digits : digits);
    // The maps have 128 entries: other numbers are outside the format.
    bool note = value >= 0 && value < 128;
    switch (ch) {
      case 'd':
        if (!note) break;
        drum_map[value] = uint8_t(entry + 1);
        o->wanted = true;
        if (!used_instruments || used_instruments[USED_DRUMS + value]) o->needed = true;
        break;
      case 'i':
        if (!note) break;
        program_map[value] = uint8_t(entry + 1);
        o->wanted = true;
        if (!used_instruments || used_instruments[value]) o->needed = true;
        break;
      case 'o': effect_base_note[entry] = uint8_t(value); break;
      case 'v': effect_volume[entry] = uint8_t(value); break;
      case 'p': effect_pan[entry] = uint8_t(value); break;
      case 'f':
        o->fm_bank = true;
        o->fm_slot = value;
        break;
      case 'b': o->emu_bank = true; break;
      default: break;
    }
  }
}

// Takes the maps' entries for this effect back.
void unmap(int entry) {
  for (int n = 0; n < 128; ++n) {
    if (drum_map[n] == entry + 1) drum_map[n] = 0;
    if (program_map[n] == entry + 1) program_map[n] = 0;
  }
}

// One line of the list; false when its file failed. `uploaded` is set when an
// effect went to the EMU8000's memory.
bool load_line(char* line, const char* list_directory, const char* argument_directory, bool* uploaded) {
  size_t end = std::strlen(line);
  while (end > 0 && is_space(uint8_t(line[end - 1]))) --end;
  size_t word = end;
  while (word > 0 && !is_space(uint8_t(line[word - 1]))) --word;
  if (word == end) return true;  // nothing on the line
  char name[LINE_BYTES];
  std::snprintf(name, sizeof name, "%.*s", int(end - word), line + word);

  int entry = effect_count;
  effect_sample[entry] = 0;
  effect_length[entry] = 0;
  effect_base_note[entry] = EFFECT_BASE_NOTE;
  effect_volume[entry] = EFFECT_NO_VOLUME;
  effect_pan[entry] = EFFECT_NO_PAN;
  effect_emu_sample[entry] = 0;
  LineOptions o;
  line[end] = 0;
  read_options(line, word, line, &o, entry);

  char path[2 * LINE_BYTES];
  if (o.from_sfbank) {
    const char* sound = crt::getenv("SOUND");
    std::snprintf(path, sizeof path, "%s%s%s", sound ? sound : "", sound ? "\\SFBANK\\" : "", name);
  } else {
    std::snprintf(path, sizeof path, "%s%s", o.from_directory ? argument_directory : list_directory, name);
  }

  // A bank line gives no effect. EMU8000 banks load only while the EMU8000 plays the music.
  if (o.emu_bank || o.fm_bank) {
    if (o.wanted) unmap(entry);
    if (o.fm_bank) return fm_bank_load(path, o.fm_slot) != 0;
    if (!sound_config.awe || emu8000_load_bank(path)) return true;
    std::snprintf(effect_message, sizeof effect_message, "Error loading '%.239s'", path);
    return false;
  }

  bool loaded = false, ok = true;
  const SoundDriverConfig& c = sound_config;
  if (o.wanted && (c.midi_fm || o.always) && (!o.only_when_needed || o.needed)) {
    uint32_t sample = 0, length = 0, rate = 0, channels = 0, bits = 0;
    if (load_wave(path, &sample, &length, &rate, &channels, &bits)) {
      // With the EMU8000 the effect becomes a one-sample bank in its memory.
      if (c.awe && !o.keep) {
        if (int n = emu8000_upload_effect(sample, length, int(channels), int(bits))) {
          unlock_region(sample, length);
          sound_block_free(sample);
          sample = 0;
          effect_emu_sample[entry] = uint8_t(n);
          *uploaded = true;
        }
      }
      effect_sample[entry] = sample;
      effect_length[entry] = length;
      effect_channels[entry] = uint8_t(channels);
      effect_bits[entry] = uint8_t(bits);
      ++effect_count;
      loaded = true;
    } else {
      std::snprintf(effect_message, sizeof effect_message, "Error reading '%.239s'", path);
      ok = false;
    }
  }
  if (o.wanted && !loaded) unmap(entry);
  return ok;
}

}  // namespace

int load_effect_list(const char* list_file, const char* driver_directory) {
  SoundDriverConfig& c = sound_config;
  effect_message[0] = 0;
  // The sequencer plays no note while the tables change.
  uint8_t running = c.sound_running;
  c.sound_running = 0;
  auto leave = [&](int result) {
    c.sound_running = running;
    pc::sti();
    return result;
  };

  crt::FILE* f = nullptr;
  if (list_file) {
    f = crt::fopen(list_file, "r");
    if (!f) return leave(0);
  }
  if (c.awe) emu8000_effects_begin();
  if (effects_loaded) free_effects();
  if (!list_file) return leave(1);

  char list_directory[LINE_BYTES], argument_directory[LINE_BYTES];
  directory_part(list_file, list_directory, sizeof list_directory);
  directory_part(driver_directory, argument_directory, sizeof argument_directory);
  int result = 1;
  bool uploaded = false;
  char line[LINE_BYTES];
  int lines = 0;
  while (effect_count < MAX_EFFECTS && crt::fgets(line, sizeof line, f)) {
    // A list longer than any list of 256 effects with its comments is no
    // list: it is read no further.
    if (++lines > MOST_LIST_LINES) {
      std::snprintf(effect_message, sizeof effect_message, "Error reading '%.239s'", list_file);
      result = 2;
      break;
    }
    if (!load_line(line, list_directory, argument_directory, &uploaded)) result = 2;
  }
  crt::fclose(f);
  if (c.awe) emu8000_effects_end(uploaded);

  // The music device need not load its own sound for what an effect plays.
  if (used_instruments) {
    for (int n = 0; n < 128; ++n) {
      if (program_map[n]) used_instruments[n] = 0;
      if (drum_map[n]) used_instruments[USED_DRUMS + n] = 0;
    }
  }
  effects_loaded = 1;
  return leave(result);
}

void gus_reload_used_patches() {
  if (!sound_config.gus_present || !gus_midi_opened || !used_instruments) return;
  uint8_t running = sound_config.sound_running;
  sound_config.sound_running = 0;
  gus_mark_all_unloadable();
  for (int n = 0; n < 256; ++n)
    if (used_instruments[n]) gus_load_program_patch(n);
  sound_config.sound_running = running;
}

void effect_list_reset() {
  std::memset(effect_sample, 0, sizeof effect_sample);
  std::memset(effect_length, 0, sizeof effect_length);
  std::memset(drum_map, 0, sizeof drum_map);
  std::memset(program_map, 0, sizeof program_map);
  effect_count = 0;
  effects_loaded = 0;
  effect_message[0] = 0;
  used_instruments = nullptr;
}

}  // namespace sounddrv
