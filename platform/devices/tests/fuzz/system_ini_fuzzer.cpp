// Fuzz target of the system.ini a fitted card's installation finds on drive
// C: at power-on, where the card's section goes in among the user's own
// lines: byte 0 picks the card, the rest is the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/boot.h"
#include "platform/devices/sound_devices.h"
#include "platform/machine/config.h"
#include "platform/machine/host_files.h"
#include "platform/tests/fuzz_target.h"

namespace {

using pc::fuzz::Bytes;

constexpr size_t kLargest = size_t(1) << 20;  // what power-on still reads

// The host file as it stands, or "<unreadable>".
std::string ini_now(const std::string& path) {
  std::string text;
  return pc::read_regular_file(path, text, kLargest + 1) ? text : "<unreadable>";
}

std::string one_input(const uint8_t* data, size_t size) {
  static pc::fuzz::DiskWorld disk("system_ini");
  static const bool made = std::filesystem::create_directories(disk.folder() + "/WINDOWS");
  (void)made;
  if (size == 0) return "";
  const std::string path = disk.folder() + "/WINDOWS/SYSTEM.INI";
  const std::string before(reinterpret_cast<const char*>(data) + 1, size - 1);
  disk.put("WINDOWS/SYSTEM.INI", data + 1, size - 1);
  pc::Config c;
  c.program = "main";
  c.headless = true;
  c.memory_mb = 8;
  c.sound = data[0] & 1 ? "rap10" : "msnd";
  c.drives['C'].host_dir = disk.folder();
  c.cwd = "C:\\";
  std::string problem = pc::fuzz::run_loader([&] {
    pc::boot(c);
    pc::fuzz::DiskWorld::settle();
  });
  if (!problem.empty()) return problem;
  const std::string section = pc::sound_card_files().at(0).section;
  const std::string after = ini_now(path);
  for (const auto& e : std::filesystem::directory_iterator(disk.folder() + "/WINDOWS"))
    if (e.path().filename() != "SYSTEM.INI") return "something was left beside system.ini";
  if (before.size() > kLargest) return after == before ? "" : "a file past the bound was changed";
  if (after.find(section) == std::string::npos) return "the card's section is not in the file";
  // The user's bytes before the card's section stay as they were, and a
  // second power-on finds nothing more to change.
  const size_t kept = std::min(after.find(section), before.size());
  if (after.compare(0, kept, before, 0, kept) != 0) return "the user's lines before the section were changed";
  pc::boot(c);
  pc::fuzz::DiskWorld::settle();
  if (ini_now(path) != after) return "a second power-on changed the file again";
  return "";
}

std::vector<Bytes> seeds() {
  auto seed = [](uint8_t card, const std::string& text) {
    return pc::fuzz::tagged(card, Bytes(text.begin(), text.end()));
  };
  return {seed(0, "[boot]\r\nshell=mine.exe"),
          seed(0, "[boot]\r\n\r\n[tahiti.drv]\r\nPORTADDR=290\r\nIRQNUM=5\r\n\r\n[386Enh]\r\ndevice=a.386\r\n"),
          seed(1, "[boot]\n\n [TAHITI.DRV]\nPORTADDR=290\n"),
          seed(1, "[RAP10.DRV]  \r\nPORT=220\r\n[boot]\r\n[RAP10.DRV]\r\nPORT=1\r\n"),
          seed(1, "\t[rap10.drv]\rPORT=330\r[x]\r"),
          seed(0, "")};
}

}  // namespace

extern const pc::fuzz::Target kSystemIniTarget = {"system_ini", one_input, seeds, 60};
PC_FUZZER_ENTRY(kSystemIniTarget)

#ifndef PC_FUZZER
TEST(SystemIniFuzz, SeedsAndMutationsRunCleanly) { EXPECT_EQ(pc::fuzz::replay(kSystemIniTarget), ""); }
#endif
