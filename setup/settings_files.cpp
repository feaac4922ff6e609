// Reading and writing param.cfg, sdrive.cfg, temp.cfg and CDROM.
#include "setup/settings_files.h"

#include <cstring>

#include "platform/kits/crt.h"
#include "platform/kits/file_replace.h"
#include "textui/language_texts.h"
#include "textui/text_window.h"

namespace setup {

uint8_t control_mode = 1;
uint8_t control_keys[CONTROL_KEYS] = {0x48, 0x50, 0x4B, 0x4D, 0x38, 0x1D, 0x2A};
uint32_t joystick_limits[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
int32_t sound_state = SOUND_NONE;
int32_t card_model = -1, card_irq = -1, card_port = -1, card_mpu_port = -1, card_dma = -1, card_high_dma = -1;
int32_t sound_option = 1;
uint8_t cd_drive_letter = 0;

ParamRecord param_record;
char* config_text = nullptr;
char* config_backup = nullptr;

namespace {

struct SoundBackup {
  int32_t sound_state, card_model, card_irq, card_port, card_mpu_port, card_dma, card_high_dma;
};
SoundBackup sound_backup;

// The card's seven settings beside their fields in a record (param.cfg's or
// the backup): copy(setting, field) for each.
template <typename Record, typename Copy>
void each_card_field(Record& r, Copy copy) {
  copy(sound_state, r.sound_state);
  copy(card_model, r.card_model);
  copy(card_irq, r.card_irq);
  copy(card_port, r.card_port);
  copy(card_mpu_port, r.card_mpu_port);
  copy(card_dma, r.card_dma);
  copy(card_high_dma, r.card_high_dma);
}

template <typename Record>
void load_card_settings(const Record& r) {
  each_card_field(r, [](int32_t& setting, const auto& field) { setting = field; });
}

template <typename Record>
void store_card_settings(Record& r) {
  each_card_field(r, [](const int32_t& setting, auto& field) { field = setting; });
}

// Saved together; param.cfg first, as the commit record takes its name.
const char* const kSavedFiles[2] = {"param.cfg", "sdrive.cfg"};

// The drive letter in CDROM, 0 without the file.
uint8_t read_cdrom_letter() {
  uint8_t letter = 0;
  crt::FILE* f = crt::fopen("CDROM", "r");
  if (!f) return 0;
  if (crt::fread(&letter, 1, 1, f) != 1) letter = 0;
  crt::fclose(f);
  return letter;
}

}  // namespace

void set_config_none() {
  if (config_text) textui::copy_text(config_text, CONFIG_TEXT_SIZE, DEFAULT_CONFIG_TEXT);
  sound_state = SOUND_NONE;
}

// --- param.cfg ---------------------------------------------------------------------------------

void read_param_file() {
  control_mode = 1;
  for (uint32_t& limit : joystick_limits) limit = 0xFFFFFFFF;
  sound_state = SOUND_NONE;
  card_model = card_irq = card_port = card_mpu_port = card_dma = card_high_dma = -1;

  // Text mode, as the game writes and reads it: the record's framing is part
  // of the file format.
  crt::FILE* f = crt::fopen("param.cfg", "r");
  if (!f) {
    if (config_text) textui::copy_text(config_text, CONFIG_TEXT_SIZE, DEFAULT_CONFIG_TEXT);
    return;
  }
  // Bytes a short file does not deliver keep what they held.
  crt::fread(&param_record, 1, sizeof param_record, f);
  crt::fclose(f);

  const ParamRecord& p = param_record;
  control_mode = p.control_mode;
  for (int i = 0; i < 6; ++i) control_keys[i] = p.control_keys[i];
  for (int i = 0; i < 4; ++i) joystick_limits[i] = p.joystick_limits[i];
  load_card_settings(p);
  sound_option = p.sound_option;
  control_keys[6] = p.control_key_7;
}

namespace {

void fill_param_record() {
  ParamRecord& p = param_record;
  p.cd_drive_letter = int32_t(read_cdrom_letter());
  p.language = uint8_t(textui::current_language);
  p.control_mode = control_mode;
  for (int i = 0; i < 6; ++i) p.control_keys[i] = control_keys[i];
  for (int i = 0; i < 4; ++i) p.joystick_limits[i] = joystick_limits[i];
  store_card_settings(p);
  p.constants[0] = 127;
  p.constants[1] = 80;
  p.constants[2] = 1;
  p.constants[3] = 1;
  p.sound_option = sound_option;
  p.control_key_7 = control_keys[6];
}

bool put_bytes(crt::FILE* f, const void* data, size_t size) { return crt::fwrite(data, 1, size, f) == size; }

}  // namespace

void save_settings_files() {
  fill_param_record();
  auto put_record = [](crt::FILE* f, void*) { return put_bytes(f, &param_record, sizeof param_record); };
  auto put_text = [](crt::FILE* f, void*) { return put_bytes(f, config_text, std::strlen(config_text)); };
  // Text mode for both, as the game reads them: the record's framing is part of its format.
  const pc::FileContent files[2] = {{kSavedFiles[0], "w", put_record, nullptr},
                                    {kSavedFiles[1], "wt", put_text, nullptr}};
  if (pc::replace_files(files, 2)) return;
  textui::message_box(textui::language_text(153));
  textui::message_box(textui::language_text(269));
}

// --- CDROM ---------------------------------------------------------------------------------------

void read_cd_drive_file() { cd_drive_letter = read_cdrom_letter(); }

void recover_settings_files() {
  // The pair as the unit it is saved as: a cut save leaves both old or both new.
  pc::recover_files(kSavedFiles, 2);
  pc::recover_file("temp.cfg");
}

// --- sdrive.cfg and temp.cfg ----------------------------------------------------------------

int read_config_text(const char* file_name) {
  config_text[0] = 0;
  crt::FILE* f = crt::fopen(file_name, "rt");
  if (!f) return 0;
  size_t stored = 0;
  char piece[79];
  // No piece starts with Ctrl-Z: the text stream ends the data there.
  while (crt::fgets(piece, sizeof piece, f) && piece[0]) {
    for (const char* c = piece; *c; ++c) {
      if (stored == size_t(CONFIG_TEXT_SIZE)) {
        crt::fclose(f);
        textui::fatal_error(textui::language_text(268));
      }
      config_text[stored++] = *c;
    }
  }
  config_text[stored < size_t(CONFIG_TEXT_SIZE) ? stored : CONFIG_TEXT_SIZE - 1] = 0;
  crt::fclose(f);
  return 1;
}

void write_config_text(const char* file_name) {
  if (!pc::replace_file(file_name, "wt", config_text, std::strlen(config_text)))
    textui::message_box(textui::language_text(269));
}

void backup_sound_config() {
  if (!config_text || !config_backup) textui::fatal_error(textui::language_text(154));
  std::memcpy(config_backup, config_text, CONFIG_TEXT_SIZE - 1);
  config_backup[CONFIG_TEXT_SIZE - 1] = 0;
  store_card_settings(sound_backup);
}

void restore_sound_config() {
  if (!config_text || !config_backup) textui::fatal_error(textui::language_text(155));
  std::memcpy(config_text, config_backup, CONFIG_TEXT_SIZE - 1);
  config_text[CONFIG_TEXT_SIZE - 1] = 0;
  load_card_settings(sound_backup);
}

}  // namespace setup
