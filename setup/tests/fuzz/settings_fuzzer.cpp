// Fuzz target of setup's settings files: byte 0 picks param.cfg (the record
// the game shares) or sdrive.cfg (the sound library's key=value text), or
// with bit 1 set the pair's commit record, beside both files and a fresh
// copy of each; the rest is the file, read as setup reads it at start and
// written back.
#include "platform/kits/crt.h"
#include "platform/services/bios_keyboard.h"
#include "platform/tests/fuzz_target.h"
#include "setup/settings_files.h"
#include "textui/text_window.h"

namespace setup_fuzz {
namespace {

std::string one_input(const uint8_t* data, size_t size) {
  static pc::fuzz::DiskWorld disk("setup");
  if (size == 0) return "";
  bool param = data[0] & 1, record = data[0] & 2;
  disk.power_on();
  for (const char* name : {"param.cfg", "sdrive.cfg", "param.$fg", "sdrive.$fg", "param.!fg"}) disk.remove(name);
  if (record) {
    static const uint8_t kOld[] = "midi=none\r\nwave=none\r\n", kFresh[] = "wave=none\r\n";
    for (const char* name : {"param.cfg", "sdrive.cfg"}) disk.put(name, kOld, sizeof kOld - 1);
    for (const char* name : {"param.$fg", "sdrive.$fg"}) disk.put(name, kFresh, sizeof kFresh - 1);
    disk.put("param.!fg", data + 1, size - 1);
  } else {
    disk.put(param ? "param.cfg" : "sdrive.cfg", data + 1, size - 1);
  }
  return pc::fuzz::run_loader([param] {
    // The screen as setup starts with it, whatever a test before left open,
    // and a key for each message of files that cannot be written.
    textui::start_text_screen("");
    pc::bios_store_key(0x1C0D);
    pc::bios_store_key(0x1C0D);
    setup::config_text = static_cast<char*>(crt::malloc(setup::CONFIG_TEXT_SIZE));
    setup::config_backup = static_cast<char*>(crt::malloc(setup::CONFIG_TEXT_SIZE));
    setup::config_text[0] = setup::config_backup[0] = 0;
    setup::recover_settings_files();
    if (param) {
      setup::read_param_file();
      setup::save_settings_files();
      setup::read_param_file();
    } else if (setup::read_config_text("sdrive.cfg")) {
      setup::backup_sound_config();
      setup::save_settings_files();
      setup::read_config_text("sdrive.cfg");
    }
  });
}

std::vector<pc::fuzz::Bytes> seeds() {
  pc::fuzz::Bytes param(1 + setup::PARAM_RECORD_SIZE, 0);
  param[0] = 1;
  param[1] = 1, param[2] = 1;
  for (int i = 0x08; i < 0x18; ++i) param[1 + i] = 0xFF;
  param[1 + 0x18] = 77;
  param[1 + 0x0A] = 0x0D;  // a joystick limit holding the byte the text framing drops
  param[1 + 0x20] = 0x1A;  // and the one that ends the record
  std::string text = std::string("\x00", 1) + "fmspeed=128\r\n16bit=1\r\nmidi=awe\r\nwave=sb16 220 5 1 5\r\n";
  std::string record = "\x02PARAM.CFG\nSDRIVE.CFG\n*\n";
  return {param, pc::fuzz::Bytes(text.begin(), text.end()), pc::fuzz::Bytes(record.begin(), record.end())};
}

}  // namespace
extern const pc::fuzz::Target kSettingsTarget = {"setup_settings", one_input, seeds, 150};
}  // namespace setup_fuzz

PC_FUZZER_ENTRY(setup_fuzz::kSettingsTarget)
