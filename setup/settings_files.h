// The setup's settings and their files: param.cfg (a 572-byte record the game
// reads too), sdrive.cfg and temp.cfg (the sound library's key=value text) and
// CDROM (one byte, the drive letter of the distribution medium).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/machine/types.h"

namespace setup {

constexpr int32_t SOUND_NONE = 77;  // 'M', the device none: no working sound configuration
constexpr int PARAM_RECORD_SIZE = 572;
constexpr int CONFIG_TEXT_SIZE = 4096;
constexpr int CONTROL_KEYS = 7;
constexpr const char DEFAULT_CONFIG_TEXT[] = "fmspeed=128\n16bit=1\nmidi=none\nwave=none\n";

// param.cfg, little-endian.
struct ParamRecord {
  pc::U8 language;
  pc::U8 control_mode;
  pc::U8 control_keys[6];  // keys 1-6
  pc::U32 joystick_limits[4];  // x low, x high, y low, y high
  pc::I32 sound_state;
  pc::I32 card_model;
  pc::I32 card_irq;
  pc::I32 card_port;
  pc::I32 card_mpu_port;
  pc::I32 card_dma;
  pc::I32 card_high_dma;
  pc::I32 constants[4];  // always 127, 80, 1, 1
  pc::I32 cd_drive_letter;  // from CDROM at the time of writing
  pc::I32 sound_option;
  pc::U8 control_key_7;
  pc::U8 game_area[495];  // the game's own: written back as it was read
};
static_assert(sizeof(ParamRecord) == PARAM_RECORD_SIZE);
static_assert(offsetof(ParamRecord, sound_state) == 0x18);
static_assert(offsetof(ParamRecord, constants) == 0x34);
static_assert(offsetof(ParamRecord, cd_drive_letter) == 0x44);
static_assert(offsetof(ParamRecord, control_key_7) == 0x4C);
static_assert(offsetof(ParamRecord, game_area) == 0x4D);

extern uint8_t control_mode;  // 0 joystick, anything else keyboard
extern uint8_t control_keys[CONTROL_KEYS];
extern uint32_t joystick_limits[4];
extern int32_t sound_state;
extern int32_t card_model, card_irq, card_port, card_mpu_port, card_dma, card_high_dma;
extern int32_t sound_option;
extern uint8_t cd_drive_letter;

extern ParamRecord param_record;
extern char* config_text;    // CONFIG_TEXT_SIZE bytes, allocated at start
extern char* config_backup;

// Settles what a save cut short by a kill or a power cut left, before any is read.
void recover_settings_files();
void read_param_file();
// Fills param_record and writes it to param.cfg together with config_text to
// sdrive.cfg, as one unit: the game reads both, so a cut or a kill leaves
// both old or both new. When either cannot be written neither is, and both
// files' messages say so.
void save_settings_files();
void read_cd_drive_file();
int read_config_text(const char* file_name);
void write_config_text(const char* file_name);
void backup_sound_config();
void restore_sound_config();
// No working sound configuration: the default text and the device none.
void set_config_none();

}  // namespace setup
