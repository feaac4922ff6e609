// Sound start-up from sndsetup.inf and the QM_SOUND and QM_MUSIC variables,
// the music and sample banks, and the shutdown, over the sound kit.
#include "flight/frontend/sound_banks.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "flight/core/file_layer.h"
#include "flight/core/memory_pool.h"
#include "flight/frontend/music.h"
#include "flight/frontend/sound_effects.h"
#include "platform/kits/crt.h"
#include "platform/kits/file_replace.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "soundkit/sound_kit.h"
#include "sounddrv/midi_file_loader.h"

namespace flight {

// The availability flags start at 1 and are cleared by "none" or by any failed start-up step; the
// bank loads and the shutdowns test them first.
uint8_t sound_available = 1;
uint8_t music_available = 1;
uint8_t music_enabled = 1;
uint8_t sound_quality = 0;
uint8_t timer_system_running = 0;
uint8_t music_variant = 0;
uint8_t fm_banks_loaded = 0;
uint8_t use_hardware_detection = 1;
uint32_t digital_driver_handle = 0;
uint32_t digital_service_handle = 0;
uint32_t midi_driver_handle = 0;
uint16_t music_track_count = 0;
uint16_t sample_count = 0;

namespace {

DataPointer sample_bank_data, sample_bank_tab, sample_bank_tab_end;
DataPointer music_bank_data, music_bank_tab, music_bank_tab_end;

constexpr char kSoundSetupCreate[] = "c:%s\\sndsetup.inf";
// 32 bytes hold up to 31 characters, which is why every sscanf reads keywords with %31s.
constexpr int kWord = 32;  // a keyword's buffer
constexpr uint32_t kSampleRate = 11025;
// The digital driver's service routine is added as a timer event at 60 calls a second.
constexpr uint32_t kServiceRate = 60;
constexpr int kDetectTries = 5;

// The settings read from sndsetup.inf and the environment.
char music_keyword[kWord];
// Ports are parsed as hex (%x), and IRQ and DMA as decimal.
unsigned music_port = 0;
char fx_keyword[kWord];
unsigned fx_port = 0;
int fx_irq = 0, fx_dma = 0;

// Non-null only after load_file_image succeeded; freed and reset to null by free_fm_banks.
void* inst_bank_image = nullptr;
void* drum_bank_image = nullptr;

// The digital driver's record: its sample rate is set before the driver starts and its service
// routine is read after.
pc::Static<soundkit::DigitalDriverRecord> digital_record;

struct DigitalDriver {
  const char* keyword;
  uint16_t id;
  uint16_t id_8bit;  // with sound quality 0 or 3
};
// A keyword's row gives a driver id and the id used at sound quality 0 or 3; SB16 gives 0xE017 at
// other qualities and 0xE016 at 0 or 3.
const DigitalDriver kDigitalDrivers[] = {
    {"SBLAST", 0xE000, 0xE000},     {"SBPRO", 0xE001, 0xE001},       {"SB16", 0xE017, 0xE016},
    {"ADLIBG", 0xE009, 0xE009},     {"MICROSOFT8", 0xE00B, 0xE00B}, {"MICROSOFT16", 0xE00D, 0xE00B},
    {"PAS8", 0xE003, 0xE003},       {"PAS16", 0xE004, 0xE003},       {"GRAVIS", 0xE000, 0xE000},
    {"SOUNDMASTERII", 0xE002, 0xE002}, {"COMPATIBLE", 0xE000, 0xE000},
};

struct MusicDriver {
  const char* keyword;
  uint16_t type;
};
// Maps music keywords to driver types; several keywords share one type.
const MusicDriver kMusicDrivers[] = {
    {"ADLIB", 0xA002},   {"SBLAST", 0xA002}, {"SBPRO", 0xA002},   {"ADLIBG", 0xA002}, {"SB16FM", 0xA002},
    {"GRAVIS", 0xA002},  {"PASFM", 0xA002},  {"COMPATIBLE", 0xA002}, {"ROLAND", 0xA004}, {"SBAWE32", 0xA008},
    {"GENERAL", 0xA001}, {"WBLAST", 0xA001},
};

void kit_error(uint16_t code) { crt::printf("\nError : %s\n", soundkit::kit_error_text(code)); }

// sndsetup.inf opened for reading, made with both devices "none" when it
// cannot be opened. It is made through the crash-safe replace, as the set-up
// screen writes it, so a cut while it is made never leaves it empty or half
// written; the front end has settled the pair before the sound starts.
crt::FILE* open_sound_setup() {
  char path[64];
  // When the file opens, it is used as it is and nothing is written.
  std::snprintf(path, sizeof path, kSoundSetupRead, kGameDirectory);
  crt::FILE* f = crt::fopen(path, "r");
  if (f) return f;
  char create[64];
  std::snprintf(create, sizeof create, kSoundSetupCreate, kGameDirectory);
  char text[64];
  std::snprintf(text, sizeof text, "%s%s", kSoundSetupDefaultFx, kSoundSetupDefaultMusic);
  // The new file holds both default lines, so the reopen below parses "none" for each device.
  pc::replace_file(create, "wt", text, std::strlen(text));
  // Null if the file could not be made; read_sound_setup then keeps the settings as they were.
  return crt::fopen(path, "r");
}

// Both lines of the file: "%s = %s %x %d %d" and "%s = %s %x". A line not
// there leaves the values as they were.
void read_sound_setup() {
  crt::FILE* f = open_sound_setup();
  if (!f) return;
  char line[128], name[kWord];
  // The first line holds the effects device: "SOUNDFX = SB16 220 5 1" gives fx_port 0x220, IRQ 5
  // and DMA 1. The word before '=' is read into name and dropped, and fields past a partial match
  // keep their old values.
  if (crt::fgets(line, sizeof line, f)) std::sscanf(line, "%31s = %31s %x %d %d", name, fx_keyword, &fx_port, &fx_irq, &fx_dma);
  // The second line holds the music device: its keyword and hex port.
  if (crt::fgets(line, sizeof line, f)) std::sscanf(line, "%31s = %31s %x", name, music_keyword, &music_port);
  crt::fclose(f);
}

// The sample bank's and the music bank's rows: names, data and counts.
struct Bank {
  // The bank's two rows, .dat first and .tab second, which load_bank renames before loading.
  DataFileEntry* rows;
  uint16_t* count;
  // A printf pattern taking the bank number and then the variant.
  const char* pattern;
  // True for the music bank, whose tracks must also parse as MIDI files.
  bool music;
};
const Bank kSampleBank = {sample_bank_files, &sample_count, "data/snds%d-%d", false};
const Bank kMusicBank = {music_bank_files, &music_track_count, "data/music%d-%d", true};

// Every row of a loaded bank must lie inside its .dat block (and a track be a
// whole Standard MIDI File), before anything plays from it.
bool bank_rows_sound(const Bank& b, uint32_t dat, uint32_t dat_length, uint32_t tab, uint32_t rows) {
  // Row 0 is no item, so rows 1..rows are checked.
  for (uint32_t r = 1; r <= rows; ++r) {
    uint32_t row = tab + r * kSoundBankRowSize;
    uint32_t offset = pc::peek32(row + kBankRowOffset), length = pc::peek32(row + kBankRowLength);
    // The offset is tested first so that dat_length - offset cannot wrap: offset 100 with length
    // 50 in a 120-byte block fails, since 50 > 20.
    if (offset > dat_length || length > dat_length - offset) return false;
    // An empty track passes, but a non-empty one must measure as a whole Standard MIDI File.
    if (b.music && length && sounddrv::smf_image_length(dat + offset, length) == 0) return false;
  }
  return true;
}

int load_bank(const Bank& b, int number, int variant) {
  DataFileEntry& dat_row = b.rows[0];
  DataFileEntry& tab_row = b.rows[1];
  char pattern[kDataFileNameSize];
  // The pattern gains its extension first and is then filled: bank 3 with variant 2 gives
  // data/music3-2.dat.
  std::snprintf(pattern, sizeof pattern, "%s.dat", b.pattern);
  std::snprintf(dat_row.name, sizeof dat_row.name, pattern, number, variant);
  std::snprintf(pattern, sizeof pattern, "%s.tab", b.pattern);
  std::snprintf(tab_row.name, sizeof tab_row.name, pattern, number, variant);
  // A failed .dat load returns 1 with nothing loaded; a failed .tab load frees the .dat as well,
  // so neither stays loaded.
  if (data_file_load(&dat_row) != 1) return 1;
  if (data_file_load(&tab_row) != 1) {
    data_file_free(&dat_row);
    return 1;
  }
  uint32_t dat = (*dat_row.destination)->addr(), tab = (*tab_row.destination)->addr();
  *b.count = 0;
  // When either block has no address the count stays 0 and 0 is still returned, so the bank plays
  // nothing.
  if (!dat || !tab) return 0;
  // Counts whole 32-byte rows less row 0: a 160-byte table holds 5 rows and 4 items.
  uint32_t rows = tab_row.length / kSoundBankRowSize;
  rows = rows > 0 ? rows - 1 : 0;
  // Checked before any offset is rewritten, so a refused bank is freed untouched.
  if (!bank_rows_sound(b, dat, dat_row.length, tab, rows)) {
    crt::printf("ERROR: File %s.\n", dat_row.name);
    data_file_free(&dat_row);
    data_file_free(&tab_row);
    return 1;
  }
  for (uint32_t r = 1; r <= rows; ++r) {
    uint32_t row = tab + r * kSoundBankRowSize;
    // Each offset becomes an absolute address in place, which bank_item then returns unchanged.
    pc::poke32(row + kBankRowOffset, pc::peek32(row + kBankRowOffset) + dat);
  }
  *b.count = uint16_t(rows);
  return 0;
}

SoundBankItem bank_item(const DataFileEntry* rows, uint16_t count, int row) {
  uint32_t tab = (*rows[1].destination)->addr();
  // Rows outside 1..count, or a table with no address, give {0, 0}.
  if (row < 1 || row > count || !tab) return {0, 0};
  uint32_t at = tab + uint32_t(row) * kSoundBankRowSize;
  return {pc::peek32(at + kBankRowOffset), pc::peek32(at + kBankRowLength)};
}

// Up to 5 tries of detection for the driver: its port, IRQ and DMA, or an error.
uint16_t detect_driver(uint16_t id, soundkit::KitHardware* settings) {
  uint16_t e = soundkit::detect_start("");
  // A failed detect_start returns before detect_stop, which only follows a start that worked.
  if (e) return e;
  // Stops at the first try that finds the driver; after 5 failures the last error is kept.
  for (int t = 0; t < kDetectTries; ++t) {
    soundkit::KitDetectResult result{};
    e = soundkit::detect_find(id, &result);
    if (!e) break;
  }
  // The settings are asked for only after the driver was found.
  if (!e) e = soundkit::detect_settings(settings);
  soundkit::detect_stop();
  return e;
}

void free_fm_banks() {
  if (inst_bank_image) heap_free(inst_bank_image);
  if (drum_bank_image) heap_free(drum_bank_image);
  // Both pointers are reset, so a second call frees nothing.
  inst_bank_image = drum_bank_image = nullptr;
}

// The music start-up failed: everything it started goes, music is off.
void music_start_failed(bool driver_started) {
  // The MIDI driver is released only if it started; the MIDI and timer systems are stopped in
  // either case.
  if (driver_started) soundkit::midi_driver_release(midi_driver_handle, 1);
  soundkit::midi_system_stop();
  soundkit::timer_system_stop();
  timer_system_running = 0;
  // With both cleared, music_load_bank and music_shutdown do nothing afterwards.
  music_available = music_enabled = 0;
  free_fm_banks();
}

// One FM bank file loaded and sent to the driver; false after its message.
bool send_fm_bank(const char* file, const char* name, void** image) {
  *image = load_file_image(file);
  // On failure *image stays null, so free_fm_banks skips it.
  if (!*image) {
    crt::printf("\nError : Unable to load %s.\n", name);
    return false;
  }
  uint16_t e = soundkit::midi_instruments(midi_driver_handle, pc::linear_of(*image), 1);
  if (e) {
    kit_error(e);
    return false;
  }
  return true;
}

}  // namespace

DataFileEntry sample_bank_files[] = {
    {"data/snds0-0.dat", &sample_bank_data, nullptr, 0, 0},
    {"data/snds0-0.tab", &sample_bank_tab, &sample_bank_tab_end, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};
DataFileEntry music_bank_files[] = {
    {"data/music0-0.dat", &music_bank_data, nullptr, 0, 0},
    {"data/music0-0.tab", &music_bank_tab, &music_bank_tab_end, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

SoundBankItem music_bank_item(int row) { return bank_item(music_bank_files, music_track_count, row); }
SoundBankItem sample_bank_item(int row) { return bank_item(sample_bank_files, sample_count, row); }

// --- music ----------------------------------------------------------------------------

void init_music() {
  read_sound_setup();
  // QM_MUSIC, when set, overrides the file's keyword and port.
  if (const char* v = crt::getenv("QM_MUSIC")) std::sscanf(v, "%31s %x", music_keyword, &music_port);
  // "none" turns music off in any letter case.
  if (!strcasecmp(music_keyword, "none")) music_available = music_enabled = 0;
  if (!music_available) return;
  // Keywords are compared without case, and the first match starts its driver.
  for (const MusicDriver& d : kMusicDrivers) {
    if (strcasecmp(music_keyword, d.keyword)) continue;
    start_music_driver(d.type);
    return;
  }
  // A word of no driver: no music (left on, the game tick would wait on a
  // timer nobody started).
  music_available = music_enabled = 0;
}

void start_music_driver(uint16_t type) {
  // The timer system starts first and is flagged, so the effects start-up does not start it again,
  // and music_start_failed and music_shutdown stop it.
  soundkit::timer_system_start(0xFF00);
  timer_system_running = 1;
  soundkit::midi_system_start("", 0);
  soundkit::KitHardware hw{};
  hw.port = uint16_t(music_port);
  uint16_t e = soundkit::midi_driver_start(type, &hw, &midi_driver_handle);
  if (e) {
    kit_error(e);
    music_start_failed(false);
    return;
  }
  // The driver type sets music_variant, which picks the bank files: variant 2 loads
  // data/music0-2.dat.
  if (type == soundkit::MIDI_GENERAL || type == soundkit::MIDI_AWE32) {
    fm_banks_loaded = 0;
    music_variant = 2;
  } else if (type == soundkit::MIDI_ROLAND) {
    fm_banks_loaded = 0;
    music_variant = 1;
  } else if (type == soundkit::MIDI_FM) {
    // The instrument bank is sent before the drum bank; on either failure music_start_failed frees
    // whichever image was loaded.
    if (!send_fm_bank("data\\inst.bnk", "inst.bnk", &inst_bank_image) ||
        !send_fm_bank("data\\drum.bnk", "drum.bnk", &drum_bank_image)) {
      music_start_failed(true);
      return;
    }
    fm_banks_loaded = 1;
    music_variant = 0;
  }
  // Bank 0 is loaded at start; a non-zero result turns music off.
  if (music_load_bank(0)) {
    crt::printf("\nError opening music files\n");
    music_start_failed(true);
  }
}

// --- effects ---------------------------------------------------------------------------

void init_sound_effects() {
  read_sound_setup();
  // QM_SOUND, when set, overrides the file's keyword, hex port, IRQ and DMA.
  if (const char* v = crt::getenv("QM_SOUND")) std::sscanf(v, "%31s %x %d %d", fx_keyword, &fx_port, &fx_irq, &fx_dma);
  if (!strcasecmp(fx_keyword, "none")) sound_available = sound_enabled = 0;
  if (sound_available) select_digital_driver();
}

void select_digital_driver() {
  const DigitalDriver* driver = nullptr;
  for (const DigitalDriver& d : kDigitalDrivers) {
    // Only the first keyword is taken in any case.
    bool any_case = !std::strcmp(d.keyword, "SBLAST");
    // Every other keyword must match exactly, so "sb16" finds no driver and sound is turned off.
    if (any_case ? !strcasecmp(fx_keyword, d.keyword) : !std::strcmp(fx_keyword, d.keyword)) {
      driver = &d;
      break;
    }
  }
  if (!driver) {
    sound_available = sound_enabled = 0;
    return;
  }
  // Quality 0 or 3 takes the 8-bit id: PAS16 gives 0xE003 there and 0xE004 at other qualities.
  uint16_t id = sound_quality == 0 || sound_quality == 3 ? driver->id_8bit : driver->id;
  soundkit::KitHardware settings{};
  settings.port = uint16_t(fx_port);
  settings.irq = uint16_t(fx_irq);
  settings.dma = uint16_t(fx_dma);
  // Every failure path turns sound off and frees the sample bank's table.
  auto fail = [] {
    sound_available = sound_enabled = 0;
    free_data_file_table(sample_bank_files);
  };
  // With detection on, detect_driver runs with the settings before the driver starts, and its
  // error ends the sound start-up.
  if (use_hardware_detection) {
    uint16_t e = detect_driver(id, &settings);
    if (e) {
      kit_error(e);
      fail();
      return;
    }
  }
  soundkit::digital_system_start("", 0);
  // The timer is started here only when music has not started it, and the failure paths below stop
  // it only in that case.
  if (!timer_system_running) soundkit::timer_system_start(0xFF00);
  // The rate is set before the driver starts with this record.
  digital_record->sample_rate = kSampleRate;
  uint16_t e = soundkit::digital_driver_start(id, &settings, digital_record.get(), &digital_driver_handle);
  if (e) {
    kit_error(e);
    if (!timer_system_running) soundkit::timer_system_stop();
    soundkit::digital_system_stop();
    fail();
    return;
  }
  // If the service event cannot be added, the driver is released and the digital system stopped,
  // undoing the start.
  e = soundkit::timer_event_add(kServiceRate, digital_record->service, &digital_service_handle);
  if (e) {
    kit_error(e);
    if (!timer_system_running) soundkit::timer_system_stop();
    soundkit::digital_driver_release(digital_driver_handle, 1, 1);
    soundkit::digital_system_stop();
    fail();
  }
}

// --- banks -----------------------------------------------------------------------------

void* load_file_image(const char* name) {
  // The block is the larger of the unpacked length and the load size, so both the load and the
  // unpacked file fit.
  int32_t length = file_unpacked_length(name);
  if (length < 1) return nullptr;
  int32_t size = file_load_size(name);
  if (size < length) size = length;
  void* block = heap_alloc(uint32_t(size));
  if (!block) return nullptr;
  // The load must yield exactly the unpacked length, or the block is freed and null returned.
  if (load_packed_file(name, block, uint32_t(size)) != length) {
    heap_free(block);
    return nullptr;
  }
  return block;
}

int music_load_bank(int bank) {
  // Returns 1 without loading when music is off; the variant chosen at start-up picks the files.
  if (!music_available) return 1;
  return load_bank(kMusicBank, bank, music_variant);
}

int sound_load_sample_bank(int bank) {
  if (!sound_available) return 1;
  // The bank number is cut to 0..255.
  return load_bank(kSampleBank, bank & 255, sound_quality);
}

// --- shutdown --------------------------------------------------------------------------

void sound_shutdown_samples() {
  if (!sound_available) return;
  sound_stop_all_samples();
  // The kit's voices end; a second of the BIOS clock is ample.
  uint32_t start = pc::peek32(pc::kBdaTickCount);
  for (int n = 0; n < 100000 && soundkit::voices_playing(digital_driver_handle) > 0 &&
                  pc::peek32(pc::kBdaTickCount) - start < 19;
       ++n)
    pc::idle();
  // Silenced before the service event goes and the driver is released.
  soundkit::digital_master_volume(digital_driver_handle, 0);
  soundkit::timer_event_remove(digital_service_handle);
  // The timer system is stopped here only when music is off; otherwise music_shutdown stops it.
  if (!music_available) soundkit::timer_system_stop();
  soundkit::digital_driver_release(digital_driver_handle, 1, 1);
  soundkit::digital_system_stop();
  free_data_file_table(sample_bank_files);
}

void music_shutdown() {
  if (!music_available) return;
  music_release_track();
  soundkit::midi_driver_release(midi_driver_handle, 1);
  soundkit::timer_system_stop();
  timer_system_running = 0;
  soundkit::midi_system_stop();
  // The FM images exist only when the FM driver loaded them.
  if (fm_banks_loaded) free_fm_banks();
  free_data_file_table(music_bank_files);
}

void sound_timer_system_shutdown() {
  // Asks the kit instead of the flag, so a timer left running while the flag is clear is still
  // stopped.
  if (soundkit::timer_system_running()) soundkit::timer_system_stop();
  timer_system_running = 0;
}

// --- the game tick on the kit's timer ------------------------------------------------------

uint32_t sound_timer_register(void (*callback)(), uint32_t rate_hz) {
  uint32_t handle = 0;
  // Any kit error gives 0, so callers can treat 0 as no event.
  if (soundkit::timer_event_add(rate_hz, pc::register_handler(callback, "main timer event"), &handle)) return 0;
  return handle;
}

void sound_timer_remove(uint32_t handle) { soundkit::timer_event_remove(handle); }

}  // namespace flight
