// The text interface's PC (drives C: writable, A: with no disk, R: a read-only
// medium, W: write-protected) with our SETUP.LID's English texts loaded and the
// installer's globals reset, for the installer's tests.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "install/archive_files.h"
#include "install/installer.h"
#include "platform/kits/crt.h"
#include "textui/tests/textui_fixture.h"
#include "tools/formats/lid_writer.h"
#include "tools/install/install_data.h"
#include "tools/setup/setup_texts.h"

namespace install_test {

namespace fs = std::filesystem;

class InstallerTest : public textui::testing::TextUiTest {
 protected:
  void SetUp() override {
    TextUiTest::SetUp();
    put_file(c + "/SETUP.LID", tools::build_lid(tools::setup_lid_members()));
    ASSERT_GE(install::library_open_readonly("SETUP.LID"), 0);
    ASSERT_EQ(textui::load_language_texts(), 1);
    install::build_archive_message_texts();
    install::install_result = install::INSTALL_NOTHING;
    install::cd_install_mode = 0;
    install::minimal_install = 0;
    install::critical_error_flag = 0;
    install::install_set_incomplete = 0;
    install::saved_drive = 3;
    textui::copy_text(install::saved_directory, sizeof install::saved_directory, "\\");
    install::archive_start();
    install::archive_set_callback(install::overwrite_always, install::ARCHIVE_CALLBACK_OVERWRITE);
    install::archive_set_callback(install::archive_message_handler, install::ARCHIVE_CALLBACK_MESSAGE);
    crt::_harderr(install::install_critical_error_handler);
  }

  void TearDown() override {
    install::archive_close();
    install::archive_set_callback(nullptr, install::ARCHIVE_CALLBACK_MESSAGE);
    install::archive_set_callback(nullptr, install::ARCHIVE_CALLBACK_OVERWRITE);
    install::archive_stop();
    install::archive_close_all_slots();
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(root, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    TextUiTest::TearDown();
  }

  // Types keys one by one, 5 ms apart, while the code under test runs.
  class KeyFeeder {
   public:
    explicit KeyFeeder(std::vector<uint16_t> keys) : keys_(std::move(keys)) {
      event_.set_callback([this] {
        if (next_ < keys_.size() && pc::bios_store_key(keys_[next_])) ++next_;
        if (next_ < keys_.size()) event_.schedule_in(pc::kPitHz / 200);
      });
      event_.schedule_in(pc::kPitHz / 200);
    }

   private:
    std::vector<uint16_t> keys_;
    size_t next_ = 0;
    pc::Event event_;
  };

 public:
  // The message routine of the installer, with a log of the codes and an
  // Enter typed just before each message that shows a box.
  static std::vector<std::pair<int32_t, int32_t>>& message_log() {
    static std::vector<std::pair<int32_t, int32_t>> log;
    return log;
  }
  static int32_t logging_handler(int32_t value, int32_t code, install::ArchiveEntryRecord* record) {
    message_log().push_back({value, code});
    bool box = code == 8 || code == 30 || code == 31 || (code == 48 && value == 1) || code == 49 ||
               (code < 0 && code != -1);
    if (box) pc::bios_store_key(kEnter);
    return install::archive_message_handler(value, code, record);
  }
  static bool logged(int32_t code, int32_t value = -1) {
    for (auto& m : message_log())
      if (m.second == code && (value < 0 || m.first == value)) return true;
    return false;
  }

 protected:
  static std::string text_of(int slot) { return tools::setup_text(1, slot); }

  // The text screen as it was while the code waited for a key, or "" when it
  // never waited; `keys` are typed then.
  static std::string screen_while_waiting(const std::function<void()>& fn,
                                          std::initializer_list<uint16_t> keys = {kEnter}) {
    Shown s = shown_while_waiting(fn, keys);
    std::string text;
    for (int y = 0; y < textui::SCREEN_ROWS && !s.bytes.empty(); ++y) text += s.row(y) + "\n";
    return text;
  }

  static void put_set(const std::string& path, const std::vector<tools::VntEntry>& entries) {
    std::string bytes;
    for (const auto& v : tools::vnt_write(entries)) bytes.append(v.begin(), v.end());
    put_file(path, bytes);
  }

  static std::vector<uint8_t> bytes_of_file(const std::string& path) {
    std::string s = file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
  }

  static std::string current_directory() {
    char buf[80] = {};
    crt::getcwd(buf, sizeof buf);
    return buf;
  }
};

}  // namespace install_test
