#include <sys/stat.h>

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "platform/services/bios_keyboard.h"
#include "platform/services/tests/dos_fixture.h"
#include "setup/settings_files.h"
#include "platform/machine/tests/bounded_waits.h"
#include "textui/language_texts.h"
#include "textui/text_window.h"

namespace setup {
namespace {

struct Fatal {
  std::string message;
};

class SettingsFilesTest : public pc::testing::DosFixture {
 protected:
  char text[CONFIG_TEXT_SIZE];
  char backup[CONFIG_TEXT_SIZE];

  void SetUp() override {
    DosFixture::SetUp();
    pc::testing::bound_every_wait();  // a message box nobody answers fails the test
    textui::set_fatal_error_handler([](const char* m) { throw Fatal{m}; });
    textui::text_screen = textui::TEXT_MEMORY;
    textui::draw_desktop("Test");
    param_record = ParamRecord{};
    config_text = text;
    config_backup = backup;
    text[0] = backup[0] = 0;
    control_keys[0] = 0x48, control_keys[1] = 0x50, control_keys[2] = 0x4B, control_keys[3] = 0x4D;
    control_keys[4] = 0x38, control_keys[5] = 0x1D, control_keys[6] = 0x2A;
    sound_option = 1;
    textui::current_language = 1;
  }
  void TearDown() override {
    config_text = config_backup = nullptr;
    DosFixture::TearDown();
  }
  // The record as the text framing stores it: every LF preceded by a CR.
  static std::string framed(const std::string& record) {
    std::string out;
    for (char ch : record) {
      if (ch == '\n') out += '\r';
      out += ch;
    }
    return out;
  }
  // The host file DOS made for a name, whatever its case ("" when none).
  std::string host_path(const std::string& name) {
    for (const auto& e : std::filesystem::directory_iterator(c)) {
      std::string n = e.path().filename().string();
      if (strcasecmp(n.c_str(), name.c_str()) == 0) return e.path().string();
    }
    return "";
  }
  std::string host(const std::string& name) {
    std::string p = host_path(name);
    return p.empty() ? "<missing>" : file(p);
  }
  // The language texts these paths show, as "E<slot>".
  static void language_text_table_for_test() {
    for (int slot : {153, 154, 155, 268, 269}) {
      std::string t = "E" + std::to_string(slot);
      delete[] textui::language_text_table[slot];
      textui::language_text_table[slot] = new char[t.size() + 1];
      std::memcpy(textui::language_text_table[slot], t.c_str(), t.size() + 1);
    }
  }
};

TEST_F(SettingsFilesTest, AnIrqOfTenIsStoredBehindACrAndReadsBack) {
  read_param_file();  // no file: the defaults
  EXPECT_STREQ(config_text, DEFAULT_CONFIG_TEXT);
  card_irq = 10;
  save_settings_files();
  std::string bytes = host("param.cfg");
  ASSERT_EQ(bytes.size(), 573u);
  EXPECT_EQ(bytes.substr(0x20, 5), std::string("\x0D\x0A\x00\x00\x00", 5));
  EXPECT_EQ(bytes[0x18], 77);
  EXPECT_EQ(bytes.substr(0x35, 16), std::string("\x7F\0\0\0\x50\0\0\0\x01\0\0\0\x01\0\0\0", 16));
  card_irq = -1;
  read_param_file();
  EXPECT_EQ(card_irq, 10);
  EXPECT_EQ(sound_state, 77);
  EXPECT_EQ(control_keys[6], 0x2A);
  EXPECT_EQ(host_path("param.$fg"), "");
  EXPECT_EQ(host_path("param.~fg"), "");
}

TEST_F(SettingsFilesTest, TheGamesPartOfTheRecordPassesThroughAndTheLanguageByteIsWrittenOnly) {
  std::string record(PARAM_RECORD_SIZE, '\0');
  for (int i = 0x4D; i < PARAM_RECORD_SIZE; ++i) record[size_t(i)] = char(0x20 + i % 90);
  record[0] = 3;
  record[1] = 0;  // joystick
  record[0x4C] = 0x2C;
  put_file(c + "/param.cfg", framed(record));
  read_param_file();
  EXPECT_EQ(control_mode, 0);
  EXPECT_EQ(control_keys[6], 0x2C);
  EXPECT_EQ(textui::current_language, 1);  // not taken from the file
  save_settings_files();
  std::string written = host("param.cfg");
  ASSERT_EQ(written.size(), size_t(PARAM_RECORD_SIZE));
  EXPECT_EQ(written.substr(0x4D), record.substr(0x4D));
  EXPECT_EQ(written[0], 1);
}

// Every one of the seven keys a player chose comes back from the record, and
// the next save writes each where it was read from: keys 1-6 after the
// control mode, key 7 at the record's tail.
TEST_F(SettingsFilesTest, AllSevenKeysReadBackAndAreWrittenAgain) {
  // Codes unlike the defaults and unlike each other, none a byte the text framing changes.
  const uint8_t keys[CONTROL_KEYS] = {0x11, 0x1F, 0x1E, 0x20, 0x39, 0x2C, 0x36};
  std::string record(PARAM_RECORD_SIZE, '\0');
  record[1] = 1;  // keyboard
  for (int i = 0; i < 6; ++i) record[size_t(2 + i)] = char(keys[i]);
  record[0x4C] = char(keys[6]);
  put_file(c + "/param.cfg", framed(record));
  read_param_file();
  for (int i = 0; i < CONTROL_KEYS; ++i) EXPECT_EQ(control_keys[i], keys[i]) << "key " << i + 1;

  param_record = ParamRecord{};  // the save takes the keys from the settings alone
  save_settings_files();
  std::string written = host("param.cfg");
  ASSERT_EQ(written.size(), size_t(PARAM_RECORD_SIZE));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(uint8_t(written[size_t(2 + i)]), keys[i]) << "key " << i + 1;
  EXPECT_EQ(uint8_t(written[0x4C]), keys[6]);
}

// Every field the setup owns, read from bytes put at its offset by hand and
// written back to the same offset: the game reads the file by these offsets,
// whatever the record's layout in our code says. Each value differs from
// every other field's and holds no byte the text framing changes.
TEST_F(SettingsFilesTest, EachFieldIsReadFromAndWrittenToItsOwnOffset) {
  struct Field {
    const char* name;
    int offset, size;
    uint32_t value;
    uint32_t (*get)();
    void (*set)(uint32_t);
  } fields[] = {
      {"control mode", 0x01, 1, 0x02, [] { return uint32_t(control_mode); }, [](uint32_t v) { control_mode = uint8_t(v); }},
      {"key 1", 0x02, 1, 0x11, [] { return uint32_t(control_keys[0]); }, [](uint32_t v) { control_keys[0] = uint8_t(v); }},
      {"key 2", 0x03, 1, 0x12, [] { return uint32_t(control_keys[1]); }, [](uint32_t v) { control_keys[1] = uint8_t(v); }},
      {"key 3", 0x04, 1, 0x13, [] { return uint32_t(control_keys[2]); }, [](uint32_t v) { control_keys[2] = uint8_t(v); }},
      {"key 4", 0x05, 1, 0x14, [] { return uint32_t(control_keys[3]); }, [](uint32_t v) { control_keys[3] = uint8_t(v); }},
      {"key 5", 0x06, 1, 0x15, [] { return uint32_t(control_keys[4]); }, [](uint32_t v) { control_keys[4] = uint8_t(v); }},
      {"key 6", 0x07, 1, 0x16, [] { return uint32_t(control_keys[5]); }, [](uint32_t v) { control_keys[5] = uint8_t(v); }},
      {"joystick x low", 0x08, 4, 0x21222324, [] { return joystick_limits[0]; }, [](uint32_t v) { joystick_limits[0] = v; }},
      {"joystick x high", 0x0C, 4, 0x25262728, [] { return joystick_limits[1]; }, [](uint32_t v) { joystick_limits[1] = v; }},
      {"joystick y low", 0x10, 4, 0x292B2C2E, [] { return joystick_limits[2]; }, [](uint32_t v) { joystick_limits[2] = v; }},
      {"joystick y high", 0x14, 4, 0x2F303132, [] { return joystick_limits[3]; }, [](uint32_t v) { joystick_limits[3] = v; }},
      {"sound state", 0x18, 4, 'C', [] { return uint32_t(sound_state); }, [](uint32_t v) { sound_state = int32_t(v); }},
      {"card model", 0x1C, 4, 4, [] { return uint32_t(card_model); }, [](uint32_t v) { card_model = int32_t(v); }},
      {"card IRQ", 0x20, 4, 7, [] { return uint32_t(card_irq); }, [](uint32_t v) { card_irq = int32_t(v); }},
      {"card port", 0x24, 4, 0x240, [] { return uint32_t(card_port); }, [](uint32_t v) { card_port = int32_t(v); }},
      {"MPU-401 port", 0x28, 4, 0x330, [] { return uint32_t(card_mpu_port); }, [](uint32_t v) { card_mpu_port = int32_t(v); }},
      {"DMA", 0x2C, 4, 3, [] { return uint32_t(card_dma); }, [](uint32_t v) { card_dma = int32_t(v); }},
      {"high DMA", 0x30, 4, 6, [] { return uint32_t(card_high_dma); }, [](uint32_t v) { card_high_dma = int32_t(v); }},
      {"sound option", 0x48, 4, 0, [] { return uint32_t(sound_option); }, [](uint32_t v) { sound_option = int32_t(v); }},
      {"key 7", 0x4C, 1, 0x17, [] { return uint32_t(control_keys[6]); }, [](uint32_t v) { control_keys[6] = uint8_t(v); }},
  };
  auto put_at = [](std::string& record, int offset, int size, uint32_t value) {
    for (int i = 0; i < size; ++i) record[size_t(offset + i)] = char(value >> (8 * i));
  };
  auto got_at = [](const std::string& record, int offset, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v |= uint32_t(uint8_t(record[size_t(offset + i)])) << (8 * i);
    return v;
  };
  std::string record(PARAM_RECORD_SIZE, '\0');
  for (const Field& f : fields) put_at(record, f.offset, f.size, f.value);
  put_file(c + "/param.cfg", record);
  read_param_file();
  for (const Field& f : fields) EXPECT_EQ(f.get(), f.value) << "read: " << f.name;

  // Written from the settings alone (set here, not read), into a record
  // that held nothing.
  for (const Field& f : fields) f.set(f.value);
  param_record = ParamRecord{};
  save_settings_files();
  std::string written = host("param.cfg");
  ASSERT_EQ(written.size(), size_t(PARAM_RECORD_SIZE));
  for (const Field& f : fields) EXPECT_EQ(got_at(written, f.offset, f.size), f.value) << "written: " << f.name;
  const uint32_t constants[] = {127, 80, 1, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got_at(written, 0x34 + 4 * i, 4), constants[i]);
}

TEST_F(SettingsFilesTest, TheCdromByteIsReadWhenSaving) {
  put_file(c + "/CDROM", "D");
  read_cd_drive_file();
  EXPECT_EQ(cd_drive_letter, 'D');
  std::filesystem::remove(c + "/CDROM");
  save_settings_files();
  EXPECT_EQ(host("param.cfg")[0x44], 0);
  put_file(c + "/CDROM", "E");
  save_settings_files();
  EXPECT_EQ(host("param.cfg")[0x44], 'E');
  EXPECT_EQ(cd_drive_letter, 'D');
  std::filesystem::remove(c + "/CDROM");
  read_cd_drive_file();
  EXPECT_EQ(cd_drive_letter, 0);
}

TEST_F(SettingsFilesTest, ShortFilesAndTheFramingsLostBytes) {
  // A short file: the fields it does not reach keep what the record held.
  std::string record(0x1C, '\0');
  record[1] = 1;
  record[0x18] = 'A';
  put_file(c + "/param.cfg", record);
  read_param_file();
  EXPECT_EQ(sound_state, 'A');
  EXPECT_EQ(card_model, 0);  // zero from the start, not the default -1
  EXPECT_EQ(control_keys[6], 0);

  // Key 7 is scan code 1Ah ("["): written as it is, it ends the data when read.
  param_record = ParamRecord{};
  control_keys[6] = 0x1A;
  sound_option = 0;
  save_settings_files();
  EXPECT_EQ(host("param.cfg")[0x4C], 0x1A);
  param_record = ParamRecord{};
  param_record.game_area[0] = 0x55;
  sound_option = 1;
  read_param_file();
  EXPECT_EQ(sound_option, 0);
  EXPECT_EQ(control_keys[6], 0);  // lost
  EXPECT_EQ(param_record.game_area[0], 0x55);  // never reached

  // Key 1 is scan code 0Dh ("="): the CR is dropped and every later byte moves up one place.
  param_record = ParamRecord{};
  const uint8_t keys[CONTROL_KEYS] = {0x0D, 0x50, 0x4B, 0x4D, 0x38, 0x1D, 0x2A};
  for (int i = 0; i < CONTROL_KEYS; ++i) control_keys[i] = keys[i];
  save_settings_files();
  read_param_file();
  EXPECT_EQ(control_keys[0], 0x50);
  EXPECT_EQ(control_keys[1], 0x4B);
}

TEST_F(SettingsFilesTest, ConfigurationTextLinesCtrlZAndTheSizeLimit) {
  std::string long_line = "ultradir=" + std::string(191, 'd') + "\n";
  put_file(c + "/sdrive.cfg", "wave=blaster\r\n" + long_line + "midi=blaster\r\n\x1Awave=none\r\n");
  ASSERT_EQ(read_config_text("sdrive.cfg"), 1);
  EXPECT_EQ(std::string(config_text), "wave=blaster\n" + long_line + "midi=blaster\n");

  // Ctrl-Z ends the text wherever it stands, with lines ending in CR LF or LF alone.
  const struct {
    std::string file, text;
  } ctrl_z[] = {
      {"a=1\r\n\x1A" "b=2\r\n", "a=1\n"},
      {"a=1\n\x1A" "b=2\n", "a=1\n"},
      {"a=1\nb=2\n\x1A", "a=1\nb=2\n"},  // as DOS editors end a file
      {"a=1\nb=2\x1A\n", "a=1\nb=2"},
      {"a=1\r\x1A\n", "a=1"},  // also right after a CR
      {"\x1A" "a=1\n", ""},
  };
  for (const auto& k : ctrl_z) {
    put_file(c + "/sdrive.cfg", k.file);
    ASSERT_EQ(read_config_text("sdrive.cfg"), 1);
    EXPECT_EQ(std::string(config_text), k.text) << k.file.size();
  }

  put_file(c + "/sdrive.cfg", std::string(4096, 'x'));
  ASSERT_EQ(read_config_text("sdrive.cfg"), 1);
  EXPECT_EQ(std::string(config_text).size(), 4095u);

  language_text_table_for_test();
  put_file(c + "/sdrive.cfg", std::string(4097, 'x'));
  try {
    read_config_text("sdrive.cfg");
    FAIL() << "no fatal error";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.message, "E268");
  }
  EXPECT_EQ(read_config_text("missing.cfg"), 0);
  EXPECT_STREQ(config_text, "");
}

TEST_F(SettingsFilesTest, WrittenTextUsesCrLfAndAFailedWriteKeepsTheOldFile) {
  textui::copy_text(config_text, CONFIG_TEXT_SIZE, "wave=none\nmidi=none\n");
  write_config_text("temp.cfg");
  EXPECT_EQ(host("temp.cfg"), "wave=none\r\nmidi=none\r\n");

  std::filesystem::create_directory(c + "/TEMP.$FG");  // the new file cannot be made
  textui::copy_text(config_text, CONFIG_TEXT_SIZE, "wave=blaster\n");
  ASSERT_TRUE(pc::bios_store_key(0x1C0D));
  write_config_text("temp.cfg");
  EXPECT_FALSE(pc::bios_key_available());  // the message box took its key
  EXPECT_EQ(host("temp.cfg"), "wave=none\r\nmidi=none\r\n");
}

// Saving writes the record and the text together, both in text mode, and
// leaves nothing beside them.
TEST_F(SettingsFilesTest, SavingWritesTheRecordAndTheTextTogether) {
  textui::copy_text(config_text, CONFIG_TEXT_SIZE, "midi=none\nwave=blaster\n");
  sound_state = 'A';
  card_port = 0x220;
  save_settings_files();
  EXPECT_EQ(host("sdrive.cfg"), "midi=none\r\nwave=blaster\r\n");
  std::string record = host("param.cfg");
  ASSERT_EQ(record.size(), size_t(PARAM_RECORD_SIZE));
  EXPECT_EQ(record[0x18], 'A');
  EXPECT_EQ(record.substr(0x24, 4), std::string("\x20\x02\0\0", 4));
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(c)) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
}

// A settings file that cannot be written (read-only, a folder in its place,
// or its fresh copy cannot be made) keeps both files as they were: both
// messages, nothing left beside them, and the next start keeps them too.
TEST_F(SettingsFilesTest, WhenOneSettingsFileCannotBeWrittenNeitherIs) {
  textui::copy_text(config_text, CONFIG_TEXT_SIZE, "wave=blaster\n");
  language_text_table_for_test();
  enum Blocker { kReadOnly, kFolderInPlace, kFreshCopyTaken };
  const struct {
    const char* name;
    Blocker how;
  } cases[] = {{"param.cfg", kReadOnly},     {"sdrive.cfg", kReadOnly},     {"param.cfg", kFolderInPlace},
               {"sdrive.cfg", kFolderInPlace}, {"param.cfg", kFreshCopyTaken}, {"sdrive.cfg", kFreshCopyTaken}};
  for (const auto& k : cases) {
    const char* how[] = {" read-only", " a folder", " not made"};
    SCOPED_TRACE(std::string(k.name) + how[k.how]);
    const char* other = std::string(k.name) == "param.cfg" ? "sdrive.cfg" : "param.cfg";
    std::string path = c + "/" + k.name;
    if (k.how == kFolderInPlace) std::filesystem::create_directory(path);
    else put_file(path, "kept");
    put_file(c + "/" + other, "also kept");
    std::string blocked = c + "/" + (std::string(k.name) == "param.cfg" ? "PARAM.$FG" : "SDRIVE.$FG");
    if (k.how == kReadOnly) ::chmod(path.c_str(), 0444);
    if (k.how == kFreshCopyTaken) std::filesystem::create_directory(blocked);
    ASSERT_TRUE(pc::bios_store_key(0x1C0D));
    ASSERT_TRUE(pc::bios_store_key(0x1C0D));
    save_settings_files();
    EXPECT_FALSE(pc::bios_key_available());  // two message boxes took their keys
    for (bool next_start : {false, true}) {
      if (next_start) recover_settings_files();
      if (k.how == kFolderInPlace) EXPECT_TRUE(std::filesystem::is_directory(path));
      else EXPECT_EQ(host(k.name), "kept");
      EXPECT_EQ(host(other), "also kept");
      size_t files = 0;
      for (const auto& e : std::filesystem::directory_iterator(c)) files += e.is_regular_file();
      EXPECT_EQ(files, k.how == kFolderInPlace ? 1u : 2u);
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & 0222) == 0, k.how == kReadOnly);
    ::chmod(path.c_str(), 0644);
    std::filesystem::remove(path);
    std::filesystem::remove(c + "/" + other);
    std::filesystem::remove(blocked);
  }
}

TEST_F(SettingsFilesTest, BackupAndRestoreOfTheSoundConfiguration) {
  textui::copy_text(config_text, CONFIG_TEXT_SIZE, "wave=blaster\n");
  int32_t* const kept[] = {&sound_state, &card_model, &card_irq, &card_port, &card_mpu_port, &card_dma, &card_high_dma};
  const int32_t chosen[] = {'A', 4, 5, 0x220, 0x330, 1, 5};
  for (size_t i = 0; i < std::size(kept); ++i) *kept[i] = chosen[i];
  sound_option = 0;
  backup_sound_config();
  set_config_none();
  for (int32_t* v : kept) *v = -1;
  sound_option = 1;
  EXPECT_STREQ(config_text, DEFAULT_CONFIG_TEXT);
  restore_sound_config();
  EXPECT_STREQ(config_text, "wave=blaster\n");
  for (size_t i = 0; i < std::size(kept); ++i) EXPECT_EQ(*kept[i], chosen[i]) << "value " << i;
  EXPECT_EQ(sound_option, 1);  // not part of the backup

  config_backup = nullptr;
  language_text_table_for_test();
  try {
    backup_sound_config();
    FAIL();
  } catch (const Fatal& f) {
    EXPECT_EQ(f.message, "E154");
  }
  try {
    restore_sound_config();
    FAIL();
  } catch (const Fatal& f) {
    EXPECT_EQ(f.message, "E155");
  }
}

}  // namespace
}  // namespace setup
