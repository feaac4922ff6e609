// The configuration reader: sdrive.cfg's key=value lines into SoundDriverConfig,
// and the choice of the wave and music back ends from the card names.
#include "sounddrv/config_reader.h"

#include <cstdio>
#include <cstring>

#include "platform/kits/crt.h"
#include "platform/kits/file_replace.h"
#include "sounddrv/cards/codec.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/system_queries.h"

namespace sounddrv {

// Filled by read_sound_config. The string and flag entries of config_keys point straight into its
// fields, so take_line writes those fields while the file is still being read.
SoundDriverConfig sound_config;

namespace {

// take_line's key buffer has the same size, so the key of any line that was read fits whole.
constexpr int LINE_BUFFER = 79;  // a read takes at most 78 characters
// A slot keeps at most 19 characters of a value plus its terminator.
constexpr int SLOT_SIZE = 20;
// Both readers stop at a line that begins with this byte, as if the file ended there.
constexpr char END_OF_FILE_MARK = 0x1A;
constexpr int TUNE_FILE_BUFFER = 4096;
// A configuration is a few dozen lines of at most 4 KiB in all (the most a
// file the library rewrites may hold): one of more lines is read no further.
constexpr int MOST_CONFIG_LINES = TUNE_FILE_BUFFER;

// Row numbers into text_slots. SLOT_COUNT is the row count.
enum Slot {
  SLOT_WAVE,
  SLOT_MIDI,
  SLOT_BLASTER,
  SLOT_IRQ,
  SLOT_DMA,
  SLOT_DMA1,
  SLOT_MPUIO,
  SLOT_MPUINIO,
  SLOT_MPUINIRQ,
  SLOT_MPUIRQ,
  SLOT_MPUSYNTH,
  SLOT_WSS_IO,
  SLOT_AWE,
  SLOT_SBEMUL,
  SLOT_OLDIRQS,
  SLOT_TUNE,
  SLOT_FMSPEED,
  SLOT_RAM,
  SLOT_BITMODE,
  SLOT_EXTRAWAITSTATES,
  SLOT_COUNT
};

// Raw values as read: lower case, with CR and LF removed. An empty row means the key was absent or
// had an empty value; given() treats both the same.
char text_slots[SLOT_COUNT][SLOT_SIZE];

// A key stores its value as text (slot, or one of the UltraSound fields) or,
// for the three flags, acts by its presence.
struct ConfigKey {
  const char* key;
  int slot;  // -1: not a slot
  char* text;
  int text_size;
  uint8_t* flag;
};

// Only the first entry whose key matches is used, and unknown keys are ignored. "wss_io" and "io"
// share one slot, so whichever comes later in the file wins. A flag is set by any line with its
// key, so "16bit=0" still sets want_16bit.
const ConfigKey config_keys[] = {
    {"wave", SLOT_WAVE, nullptr, 0, nullptr},
    {"midi", SLOT_MIDI, nullptr, 0, nullptr},
    {"blaster", SLOT_BLASTER, nullptr, 0, nullptr},
    {"irq", SLOT_IRQ, nullptr, 0, nullptr},
    {"dma", SLOT_DMA, nullptr, 0, nullptr},
    {"dma1", SLOT_DMA1, nullptr, 0, nullptr},
    {"mpuio", SLOT_MPUIO, nullptr, 0, nullptr},
    {"mpuinio", SLOT_MPUINIO, nullptr, 0, nullptr},
    {"mpuinirq", SLOT_MPUINIRQ, nullptr, 0, nullptr},
    {"mpuirq", SLOT_MPUIRQ, nullptr, 0, nullptr},
    {"mpusynth", SLOT_MPUSYNTH, nullptr, 0, nullptr},
    {"wss_io", SLOT_WSS_IO, nullptr, 0, nullptr},
    {"io", SLOT_WSS_IO, nullptr, 0, nullptr},
    {"awe", SLOT_AWE, nullptr, 0, nullptr},
    {"sbemul", SLOT_SBEMUL, nullptr, 0, nullptr},
    {"oldirqs", SLOT_OLDIRQS, nullptr, 0, nullptr},
    {"tune", SLOT_TUNE, nullptr, 0, nullptr},
    {"fmspeed", SLOT_FMSPEED, nullptr, 0, nullptr},
    {"ram", SLOT_RAM, nullptr, 0, nullptr},
    {"bitmode", SLOT_BITMODE, nullptr, 0, nullptr},
    {"extrawaitstates", SLOT_EXTRAWAITSTATES, nullptr, 0, nullptr},
    {"ultradir", -1, sound_config.ultradir, sizeof sound_config.ultradir, nullptr},
    {"ultrasnd", -1, sound_config.ultrasnd, sizeof sound_config.ultrasnd, nullptr},
    {"ultramid", -1, sound_config.ultramid, sizeof sound_config.ultramid, nullptr},
    {"16bit", -1, nullptr, 0, &sound_config.want_16bit},
    {"noauto", -1, nullptr, 0, &sound_config.no_auto_init},
    {"novds", -1, nullptr, 0, &sound_config.no_vds},
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

const char* skip_blanks(const char* p) {
  while (is_blank(*p)) ++p;
  return p;
}

// The key of a line: everything before the first '=' without blanks, lower case.
const char* line_key(const char* line, char* key, int key_size) {
  // Blanks anywhere before the '=' are dropped, so " DMA 1 =3" gives the key "dma1". The key is
  // cut at key_size-1 characters. The returned pointer is at the '=' or at the terminator.
  int n = 0;
  const char* p = line;
  for (; *p && *p != '='; ++p)
    if (!is_blank(*p) && n < key_size - 1) key[n++] = lower(*p);
  key[n] = 0;
  return p;
}

void take_line(const char* line) {
  char key[LINE_BUFFER];
  const char* p = line_key(line, key, sizeof key);
  // A line without '=' acts as an empty value. It still sets a flag, and it clears a text key that
  // an earlier line had given.
  const char* value = *p == '=' ? p + 1 : "";
  for (const ConfigKey& k : config_keys) {
    if (std::strcmp(key, k.key) != 0) continue;
    if (k.flag) {
      *k.flag = 1;
      return;
    }
    char* text = k.slot >= 0 ? text_slots[k.slot] : k.text;
    int size = k.slot >= 0 ? SLOT_SIZE : k.text_size;
    // A longer value is outside the format: it is cut to the slot.
    int n = 0;
    // Blanks around the value are kept. The number readers skip leading blanks, but card names
    // must match exactly. Lower case here lets select_music and select_wave compare against
    // lower-case names, and lets scan_blaster rely on upper().
    for (const char* v = value; *v && n < size - 1; ++v)
      if (*v != '\r' && *v != '\n') text[n++] = lower(*v);
    text[n] = 0;
    return;
  }
}

// Reads digits after leading blanks and stops at the first non-digit. No digits gives 0. There is
// no sign, and the value wraps modulo 2^32.
uint32_t decimal_at(const char* p, const char** end = nullptr) {
  p = skip_blanks(p);
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + uint32_t(*p++ - '0');
  if (end) *end = p;
  return v;
}

// With skip false a leading blank ends the number at once, so "ram= d000" reads 0. "d000" reads
// 0xD000.
uint32_t hex_at(const char* p, bool skip, const char** end = nullptr) {
  if (skip) p = skip_blanks(p);
  uint32_t v = 0;
  for (int d; (d = hex_digit_value(*p)) >= 0; ++p) v = v * 16 + uint32_t(d);
  if (end) *end = p;
  return v;
}

// A single '-' after the blanks negates the value. For "-5", v is 5, and 0u-5 converted back to
// int32_t is -5. "+5" reads 0.
int32_t signed_at(const char* p) {
  p = skip_blanks(p);
  bool negative = *p == '-';
  if (negative) ++p;
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + uint32_t(*p++ - '0');
  return negative ? int32_t(0u - v) : int32_t(v);
}

bool given(int slot) { return text_slots[slot][0] != 0; }

const char* slot_text(int slot) { return text_slots[slot]; }

// Scans one letter at a time. For "a220 i5 d1 h5 t6" this gives port 0x220 (also taken as
// emu_port), IRQ 5, DMA 1, 16-bit DMA 5 (H is read as hex) and type 6. Unlisted characters are
// skipped singly. An 'E' sets emu_port for good, and a later 'A' leaves it alone.
void scan_blaster(const char* text) {
  SoundDriverConfig& c = sound_config;
  bool emu_given = false;
  const char* p = text;
  while (*p) {
    char letter = upper(*p++);
    switch (letter) {
      case 'A':
        c.sb_port = uint16_t(hex_at(p, true, &p));
        if (!emu_given) c.emu_port = c.sb_port;
        break;
      case 'E':
        c.emu_port = uint16_t(hex_at(p, true, &p));
        emu_given = true;
        break;
      case 'I': c.sb_irq = uint8_t(decimal_at(p, &p)); break;
      case 'D': c.sb_dma = uint8_t(decimal_at(p, &p)); break;
      case 'T': c.sb_type = uint8_t(decimal_at(p, &p)); break;
      case 'P': c.mpu_port = uint16_t(hex_at(p, true, &p)); break;
      case 'H': c.sb_dma16 = uint8_t(hex_at(p, true, &p)); break;
      default: break;
    }
  }
  // Without a nonzero H, 16-bit transfers use the 8-bit channel.
  if (!c.sb_dma16) c.sb_dma16 = c.sb_dma;
}

// Runs after the file is read and resets every derived field. It leaves the three flags, the
// UltraSound strings and os2 as read_sound_config set them.
void set_defaults() {
  SoundDriverConfig& c = sound_config;
  c.ram_segment = 0xD000;
  c.sb_emulation = 0;
  c.mpu_port = 0x330;
  c.sb_port = 0x220;
  c.sb_irq = 7;
  c.sb_dma = 1;
  c.sb_type = 0;
  c.awe = c.awe_given = 0;
  c.mpu_synth = 0;
  c.old_irqs = 0;
  c.tune = 0;
  c.codec_port = 0x530;
  c.fm_speed = 128;
  c.sb_dma16 = 0;
  c.wave_sb_family = c.pas_present = c.codec_family = c.soundman = c.sb_variant = 0;
  c.soundscape = c.rap10 = c.wave_none = 0;
  c.stereo_mode = c.output_16bit = 0;
  c.auto_init = c.ess_extended = 0;
  c.output_rate = 0;
  c.mix_lead_frames = 0;
  c.midi_mpu = c.midi_fm = c.midi_opl3 = 0;
  c.opl_port = 0;
  c.volume_by_cc7 = c.audiotrix_mixer = c.midi_none = 0;
  c.gus_present = c.msnd_present = 0;
}

// Order matters here. BLASTER is scanned before irq, dma and dma1, so those separate keys override
// its I, D and H values. mpuio is applied before mpu_in_port falls back to mpu_port, so the input
// port follows mpuio or the BLASTER P value.
void read_numbers() {
  SoundDriverConfig& c = sound_config;
  if (given(SLOT_RAM)) c.ram_segment = hex_at(slot_text(SLOT_RAM), false);
  if (given(SLOT_FMSPEED)) c.fm_speed = decimal_at(slot_text(SLOT_FMSPEED));
  if (given(SLOT_TUNE)) c.tune = int16_t(signed_at(slot_text(SLOT_TUNE)));
  if (given(SLOT_AWE)) {
    // Records that awe was given, so "awe=0" can be told apart from an absent key.
    c.awe_given = 1;
    c.awe = uint8_t(decimal_at(slot_text(SLOT_AWE)));
  }
  if (given(SLOT_SBEMUL)) c.sb_emulation = uint8_t(decimal_at(slot_text(SLOT_SBEMUL)));
  if (given(SLOT_MPUSYNTH)) c.mpu_synth = uint8_t(decimal_at(slot_text(SLOT_MPUSYNTH)));
  if (given(SLOT_OLDIRQS)) c.old_irqs = decimal_at(slot_text(SLOT_OLDIRQS));
  if (given(SLOT_BLASTER)) scan_blaster(slot_text(SLOT_BLASTER));
  if (given(SLOT_MPUIO)) c.mpu_port = uint16_t(hex_at(slot_text(SLOT_MPUIO), true));
  c.mpu_in_port = given(SLOT_MPUINIO) ? uint16_t(hex_at(slot_text(SLOT_MPUINIO), true)) : c.mpu_port;
  c.mpu_in_irq = given(SLOT_MPUINIRQ) ? uint8_t(decimal_at(slot_text(SLOT_MPUINIRQ))) : 2;
  if (given(SLOT_WSS_IO)) c.codec_port = uint16_t(hex_at(slot_text(SLOT_WSS_IO), true));
  if (given(SLOT_IRQ)) c.sb_irq = uint8_t(decimal_at(slot_text(SLOT_IRQ)));
  if (given(SLOT_DMA)) c.sb_dma = uint8_t(decimal_at(slot_text(SLOT_DMA)));
  if (given(SLOT_DMA1)) c.sb_dma16 = uint8_t(decimal_at(slot_text(SLOT_DMA1)));
  c.bit_mode = given(SLOT_BITMODE) ? uint8_t(decimal_at(slot_text(SLOT_BITMODE))) : 16;
  c.extra_wait_states = given(SLOT_EXTRAWAITSTATES) ? uint8_t(decimal_at(slot_text(SLOT_EXTRAWAITSTATES))) : 0;
}

// Sets only the music flags and the OPL port, then returns 1 for a known name and 0 otherwise. It
// needs sb_port and sb_type from read_numbers. With blaster, port 0x220 and type 3 it gives FM at
// 0x228; with type 4 or more it gives OPL3 at 0x220.
int select_music(const char* name) {
  SoundDriverConfig& c = sound_config;
  if (!std::strcmp(name, "blaster")) {
    c.midi_fm = 1;
    c.opl_port = uint16_t(c.sb_port + 8);
    if (c.sb_type >= 4) {
      c.midi_opl3 = 1;
      c.opl_port = c.sb_port;
    }
  } else if (!std::strcmp(name, "pas16") || !std::strcmp(name, "wss") || !std::strcmp(name, "isp16")) {
    c.midi_fm = c.midi_opl3 = 1;
    c.opl_port = 0x388;
  } else if (!std::strcmp(name, "ess")) {
    c.midi_fm = c.midi_opl3 = 1;
    c.opl_port = c.sb_port;
  } else if (!std::strcmp(name, "mpu401") || !std::strcmp(name, "soundman") || !std::strcmp(name, "soundscape") ||
             !std::strcmp(name, "rap10")) {
    c.midi_mpu = 1;
  } else if (!std::strcmp(name, "audiotrix")) {
    c.midi_mpu = c.audiotrix_mixer = c.volume_by_cc7 = 1;
  } else if (!std::strcmp(name, "gravis")) {
    c.gus_present = 1;
  } else if (!std::strcmp(name, "monterey")) {
    c.msnd_present = c.volume_by_cc7 = 1;
  } else if (!std::strcmp(name, "none")) {
    c.midi_none = 1;
  } else {
    return 0;
  }
  return 1;
}

// The codec cards borrow their settings from a running Windows sound driver.
void codec_settings_from_windows() {
  uint16_t port = 0;
  uint8_t dma = 0, irq = 0;
  if (!query_windows_sound_driver(&port, &dma, &irq)) return;
  sound_config.codec_port = port;
  sound_config.sb_dma = dma;
  sound_config.sb_irq = irq;
}

int select_wave(const char* name) {
  SoundDriverConfig& c = sound_config;
  uint16_t auto_unless_noauto = c.no_auto_init ? 0 : 1;
  if (!std::strcmp(name, "blaster")) {
    c.wave_sb_family = 1;
    // Types 2, 4 and 5 give 1, type 6 and above give 2, and types 0, 1 and 3 give 0.
    c.stereo_mode = (c.sb_type == 2 || c.sb_type == 4 || c.sb_type == 5) ? 1 : c.sb_type >= 6 ? 2 : 0;
    if (c.want_16bit && c.sb_type >= 6) {
      c.output_16bit = 1;
      // For 16-bit output the 16-bit channel becomes the one transfers use.
      c.sb_dma = c.sb_dma16;
    }
    c.auto_init = c.sb_type >= 2 ? auto_unless_noauto : 0;
    // Only sb_dma is left, so the wave open and close lock and unlock translation for that one
    // channel.
    c.sb_dma16 = 0;
  } else if (!std::strcmp(name, "isp16") && c.sb_emulation) {
    c.wave_sb_family = 1;
    c.sb_variant = 2;
    c.stereo_mode = 1;
    c.auto_init = auto_unless_noauto;
    c.sb_dma16 = 0;
  } else if (!std::strcmp(name, "pas16")) {
    c.wave_sb_family = c.pas_present = 1;
    c.stereo_mode = 1;
    c.output_16bit = c.want_16bit;
    c.auto_init = auto_unless_noauto;
  } else if (!std::strcmp(name, "gravis")) {
    c.gus_present = 1;
    c.output_16bit = c.want_16bit;
  } else if (!std::strcmp(name, "wss") || !std::strcmp(name, "audiotrix") || !std::strcmp(name, "isp16")) {
    c.wave_sb_family = c.codec_family = 1;
    c.stereo_mode = 1;
    c.output_16bit = c.want_16bit;
    c.auto_init = auto_unless_noauto;
    codec_settings_from_windows();
  } else if (!std::strcmp(name, "soundman")) {
    c.wave_sb_family = c.soundman = 1;
    c.sb_variant = 1;
    c.stereo_mode = 1;
    if (c.want_16bit) {
      c.output_16bit = 1;
      c.sb_dma = c.sb_dma16;
    }
    c.auto_init = auto_unless_noauto;
    c.sb_dma16 = 0;
  } else if (!std::strcmp(name, "soundscape")) {
    c.wave_sb_family = c.codec_family = c.soundscape = 1;
    c.stereo_mode = 1;
    c.output_16bit = c.want_16bit;
    c.auto_init = auto_unless_noauto;
  } else if (!std::strcmp(name, "rap10")) {
    c.rap10 = 1;
    c.stereo_mode = 1;
    c.output_16bit = c.want_16bit;
  } else if (!std::strcmp(name, "monterey")) {
    c.msnd_present = 1;
    c.stereo_mode = 1;
    c.output_16bit = c.want_16bit;
  } else if (!std::strcmp(name, "ess")) {
    c.wave_sb_family = 1;
    c.stereo_mode = 1;
    c.auto_init = auto_unless_noauto;
    if (c.want_16bit) {
      c.output_16bit = 1;
      c.ess_extended = 1;
      // ESS 16-bit output turns auto-init on even when noauto was given.
      c.auto_init = 1;
    }
    c.sb_dma16 = 0;
  } else if (!std::strcmp(name, "none")) {
    c.wave_none = 1;
  } else {
    // An unknown wave name returns 0. The music flags set earlier are left in place.
    return 0;
  }
  return 1;
}

}  // namespace

int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int read_sound_config(const char* config_file) {
  uint16_t dos = get_dos_version();
  uint8_t major = uint8_t(dos);
  // Uses the low byte of the version. A major version of 10 or 20 sets os2; 0 or 5 does not.
  sound_config.os2 = (major != 0 && major % 10 == 0) ? 1 : 0;
  // Cleared before the open, so a missing file leaves every slot empty.
  std::memset(text_slots, 0, sizeof text_slots);
  sound_config.ultradir[0] = sound_config.ultrasnd[0] = sound_config.ultramid[0] = 0;

  crt::FILE* f = config_file ? crt::fopen(config_file, "r") : nullptr;
  if (!f) return 0;
  // The flags are reset only once the file is open. A failed open keeps their earlier values.
  sound_config.want_16bit = sound_config.no_auto_init = sound_config.no_vds = 0;
  char line[LINE_BUFFER];
  for (int lines = 0; lines < MOST_CONFIG_LINES && crt::fgets(line, sizeof line, f); ++lines) {
    if (line[0] == END_OF_FILE_MARK) break;
    take_line(line);
  }
  crt::fclose(f);

  // take_line only stores text, so the defaults are laid down first and the numbers applied over
  // them.
  set_defaults();
  read_numbers();
  // Both card names are required. An unknown midi name returns 0 before the wave name is looked
  // at.
  if (!given(SLOT_MIDI) || !given(SLOT_WAVE)) return 0;
  if (!select_music(slot_text(SLOT_MIDI))) return 0;
  return select_wave(slot_text(SLOT_WAVE));
}

// Copies the file line by line into a 4096-byte block. Each tune line becomes the current value,
// or is dropped when tune is 0. With no tune line and a nonzero tune, the line is added at the
// end. For tune -3 the line is "tune=-3\n".
int save_tune_setting(const char* config_file) {
  // What a save cut short left is settled before the file is read.
  pc::recover_file(config_file);
  crt::FILE* f = crt::fopen(config_file, "r");
  if (!f) return 0;
  uint32_t buffer = sound_block_alloc(TUNE_FILE_BUFFER);
  // The file is closed on this path as well.
  if (!buffer) {
    crt::fclose(f);
    return 0;
  }
  char* text = reinterpret_cast<char*>(pc::linear(buffer));
  uint32_t length = 0;
  bool tune_met = false, fits = true;
  char tune_line[LINE_BUFFER];
  std::snprintf(tune_line, sizeof tune_line, "tune=%d\n", int(sound_config.tune));
  // Each string goes in whole or not at all. The first one that does not fit stops the loop and
  // blocks the rewrite.
  auto append = [&](const char* s) {
    uint32_t n = uint32_t(std::strlen(s));
    // Exactly 4096 bytes still fits.
    if (length + n > TUNE_FILE_BUFFER) {
      fits = false;
      return;
    }
    std::memcpy(text + length, s, n);
    length += n;
  };
  char line[LINE_BUFFER];
  for (int lines = 0; fits && crt::fgets(line, sizeof line, f); ++lines) {
    if (line[0] == END_OF_FILE_MARK) break;
    // The read after MOST_CONFIG_LINES lines marks the file as too long, so it is not rewritten.
    if (lines == MOST_CONFIG_LINES) fits = false;
    char key[LINE_BUFFER];
    line_key(line, key, sizeof key);
    if (!std::strcmp(key, "tune")) {
      tune_met = true;
      // Duplicate tune lines each become one copy of the new line.
      if (sound_config.tune) append(tune_line);
    } else {
      append(line);
    }
  }
  if (!tune_met && sound_config.tune) append(tune_line);
  crt::fclose(f);
  // A file the buffer cannot hold is left as it is; the new lines replace
  // the old ones whole, so a cut or a kill leaves one or the other.
  bool written = fits && pc::replace_file(config_file, "w", text, length);
  // Freed whether or not the rewrite happened.
  sound_block_free(buffer);
  return written ? 1 : 0;
}

}  // namespace sounddrv
