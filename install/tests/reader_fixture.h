// A virtual PC with drive C: on a fresh host folder, the archive reader started,
// and a log of every message the reader sends.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "install/archive_files.h"
#include "install/archive_reader.h"
#include "install/installer_state.h"
#include "platform/boot.h"
#include "platform/machine/config.h"
#include "platform/services/dos.h"
#include "tools/formats/vnt_writer.h"

namespace install_test {

namespace fs = std::filesystem;

// One logged callback: its value, its code and a copy of the record's name, empty when the record
// pointer is null.
struct Message {
  int32_t value;
  int32_t code;
  std::string name;
};

// The reader's callbacks are plain function pointers with no context argument, so the static
// current pointer sends them to the running test. SetUp sets it before registering the callbacks,
// and TearDown clears it only after removing them.
class ReaderTest : public ::testing::Test {
 public:
  static ReaderTest* current;
  std::vector<Message> messages;
  // Called for each message before it is logged; may set the record's status.
  std::function<void(int32_t value, int32_t code, install::ArchiveEntryRecord* r)> on_message;
  // Returned unchanged to the reader for each writable file that already exists. The overwrite
  // test shows that 1 replaces the file and 0 keeps it.
  int32_t overwrite_answer = 1;

  // The message is logged before on_message runs, so a handler sees it already in the log. The
  // routine always returns 0, and a handler steers the reader only through the record's status.
  static int32_t message_routine(int32_t value, int32_t code, install::ArchiveEntryRecord* r) {
    current->messages.push_back({value, code, r ? std::string(r->name) : std::string()});
    if (current->on_message) current->on_message(value, code, r);
    return 0;
  }
  static int32_t overwrite_routine(int32_t, int32_t, install::ArchiveEntryRecord*) {
    return current->overwrite_answer;
  }

 protected:
  fs::path root;  // host folder of C:

  void SetUp() override {
    current = this;
    // The process id plus a per-process counter keep folders apart across test processes and
    // tests. remove_all clears anything left under the same name.
    root = fs::temp_directory_path() /
           ("install_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::remove_all(root);
    fs::create_directories(root);
    // Boots a headless virtual PC with C: on the fresh folder. The two global error flags are
    // reset before archive_start because tests read them after a run.
    pc::Config c;
    c.program = "install";
    c.headless = true;
    c.drives['C'].host_dir = root.string();
    c.cwd = "C:\\";
    pc::boot(c);
    install::critical_error_flag = 0;
    install::archive_error_flag = 0;
    install::archive_start();
    install::archive_set_callback(&message_routine, install::ARCHIVE_CALLBACK_MESSAGE);
    install::archive_set_callback(&overwrite_routine, install::ARCHIVE_CALLBACK_OVERWRITE);
  }

  // The archive is closed, the callbacks removed and the reader stopped before the PC powers off.
  // Write permission is then put back on everything, since some tests remove it and remove_all
  // would fail on such entries. The error_code overloads keep teardown from throwing.
  void TearDown() override {
    install::archive_close();
    install::archive_set_callback(nullptr, install::ARCHIVE_CALLBACK_MESSAGE);
    install::archive_set_callback(nullptr, install::ARCHIVE_CALLBACK_OVERWRITE);
    install::archive_stop();
    install::archive_close_all_slots();
    pc::power_off();
    std::error_code ec;
    fs::permissions(root, fs::perms::all, fs::perm_options::add, ec);
    for (auto& e : fs::recursive_directory_iterator(root, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
    current = nullptr;
  }

  // Host path of a path below a drive folder ("VANTLE/A.TXT").
  fs::path host(const std::string& rel, const fs::path& base = {}) const { return (base.empty() ? root : base) / rel; }

  void put_bytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::vector<uint8_t> get_bytes(const fs::path& p) const {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }

  // Writes a set to C:\<name> and extracts it into the target; the run's result
  // (or the first failing step's).
  int32_t extract(const std::vector<uint8_t>& archive, const std::string& target = "C:\\VANTLE\\",
                  const std::string& set = "FULL.VNT", int32_t flags = 0x11) {
    // The set lands in the folder behind C:, so "FULL.VNT" becomes C:\FULL.VNT for the reader.
    put_bytes(root / set, archive);
    return extract_existing("C:\\" + set, target, flags);
  }
  int32_t extract_existing(const std::string& dos_name, const std::string& target = "C:\\VANTLE\\",
                           int32_t flags = 0x11) {
    // The log is cleared so each extraction's messages stand alone. The name is copied into a
    // writable buffer because archive_open rewrites the caller's text, upper-casing it.
    messages.clear();
    char name[128];
    std::snprintf(name, sizeof name, "%s", dos_name.c_str());
    open_result = install::archive_open(flags, name);
    if (open_result != 0) return open_result;
    install::archive_queue_extract(target.c_str(), "*.*");
    // The set is closed even when the run fails, so the next extraction in the same test can open
    // it again.
    int32_t rc = install::archive_run();
    install::archive_close();
    return rc;
  }

  // Every file below the C: folder, relative, "/" separated, sorted.
  std::vector<std::string> all_files() const {
    // The list includes the set file itself, which is why expected lists start with "FULL.VNT".
    std::vector<std::string> v;
    for (auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) v.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(v.begin(), v.end());
    return v;
  }
  // Files ending ".$$$" are the reader's temporaries; tests expect none after any run, good or
  // failed.
  std::vector<std::string> temp_files() const {
    std::vector<std::string> v;
    for (auto& f : all_files())
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".$$$") == 0) v.push_back(f);
    return v;
  }
  bool saw(int32_t code) const {
    for (auto& m : messages)
      if (m.code == code) return true;
    return false;
  }
  std::vector<int32_t> values_of(int32_t code) const {
    std::vector<int32_t> v;
    for (auto& m : messages)
      if (m.code == code) v.push_back(m.value);
    return v;
  }

  int32_t open_result = 0;

 private:
  static inline int counter_ = 0;
};

inline ReaderTest* ReaderTest::current = nullptr;

// Every entry gets the same fixed time so date checks are predictable. Method 2 is the default,
// and method 1 is passed where the tests need the other one.
inline tools::VntEntry entry(const std::string& name, std::vector<uint8_t> data, uint8_t method = 2) {
  tools::VntEntry e;
  e.name = name;
  e.data = std::move(data);
  e.method = method;
  e.time = 812548800;  // 1995-10-01 12:00:00
  return e;
}

inline std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// vnt_write returns one byte vector per volume. .at(0) takes the first volume and throws if there
// is none.
inline std::vector<uint8_t> one_volume(const std::vector<tools::VntEntry>& entries, const tools::VntOptions& o = {}) {
  return tools::vnt_write(entries, o).at(0);
}

}  // namespace install_test
