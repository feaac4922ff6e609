// The fuzz targets' drive C: puts each input's files over what the last input
// left; a file it knows unchanged is not written again, so what a program
// changed through DOS must always be put back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/services/dos.h"
#include "platform/tests/fuzz_target.h"

namespace pc {
namespace {

// Reads the whole file in binary, or gives "<missing>" when it cannot be opened, which lets a
// removed file be seen.
std::string host_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "<missing>";
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Regs dos(Regs r) {
  int386(0x21, r);
  return r;
}

// Writes s with a trailing NUL at `at` and returns `at`, ready to pass as a DS:EDX name.
uint32_t text(uint32_t at, const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) poke8(at + uint32_t(i), uint8_t(s[i]));
  poke8(at + uint32_t(s.size()), 0);
  return at;
}

// Function 3D02h opens for reading and writing. The handle comes back in AX, and a failure is
// reported with the name.
uint16_t open_rw(uint32_t scratch, const char* name) {
  Regs r;
  r.set_ax(0x3D02);
  r.edx = text(scratch, name);
  r = dos(r);
  EXPECT_FALSE(r.carry()) << name;
  return r.ax();
}

void write_close(uint32_t scratch, uint16_t handle, const std::string& bytes) {
  Regs r;
  r.set_ah(0x40);
  r.set_bx(handle);
  r.ecx = uint32_t(bytes.size());
  // The data goes at scratch+100h so that it does not overwrite the name written at scratch.
  r.edx = text(scratch + 0x100, bytes);
  EXPECT_FALSE(dos(r).carry());
  r = Regs();
  r.set_ah(0x3E);
  r.set_bx(handle);
  dos(r);
}

void path_call(uint32_t scratch, uint16_t ax, const char* name, const char* second = nullptr) {
  Regs r;
  r.set_ax(ax);
  r.edx = text(scratch, name);
  // For rename (56h) the new name goes at scratch+80h in ES:EDI, with ES copied from DS.
  if (second) r.edi = text(scratch + 0x80, second), r.es = r.ds;
  EXPECT_FALSE(dos(r).carry()) << name;
}

TEST(FuzzDiskWorld, APutAfterAProgramChangedTheFileThroughDosPutsItBack) {
  const fuzz::Bytes sample = {'S', 'A', 'M', 'P', 'L', 'E'};
  struct Case {
    const char* what;
    void (*change)(uint32_t scratch);
  };
  const Case cases[] = {
      {"written over in place, same size",
       [](uint32_t s) { write_close(s, open_rw(s, "DATA\\GAME.DAT"), "CHANGE"); }},
      {"deleted", [](uint32_t s) { path_call(s, 0x4100, "DATA\\GAME.DAT"); }},
      {"replaced by a rename", [](uint32_t s) {
         Regs r;
         r.set_ah(0x3C);
         r.set_cx(0);
         // Creating GAME.$$$, writing it, deleting the original and renaming makes GAME.DAT new
         // content under the same name.
         r.edx = text(s, "DATA\\GAME.$$$");
         r = dos(r);
         write_close(s, r.ax(), "RENAMED");
         path_call(s, 0x4100, "DATA\\GAME.DAT");
         path_call(s, 0x5600, "DATA\\GAME.$$$", "DATA\\GAME.DAT");
       }},
  };
  for (const Case& c : cases) {
    fuzz::DiskWorld disk("test");
    std::filesystem::create_directories(disk.folder() + "/data");
    disk.put("data/game.dat", sample);
    disk.put("data/other.dat", sample);
    disk.power_on();
    c.change(heap_malloc(0x1000));
    // This put brings the same bytes as before, so restoring the file relies on the disk world
    // noticing that DOS changed it.
    disk.put("data/game.dat", sample);
    EXPECT_EQ(host_bytes(disk.folder() + "/data/game.dat"), "SAMPLE") << c.what;
    EXPECT_EQ(host_bytes(disk.folder() + "/data/other.dat"), "SAMPLE") << c.what;
    // The rename must not leave an upper-case host file next to the lower-case one.
    EXPECT_FALSE(std::filesystem::exists(disk.folder() + "/data/GAME.DAT")) << c.what;
  }
}

TEST(FuzzDiskWorld, PutsOfOtherBytesAndRemovesReachTheHostFile) {
  fuzz::DiskWorld disk("test");
  const std::string path = disk.folder() + "/game.dat";
  disk.put("game.dat", fuzz::Bytes{'A', 'B'});
  // A put with a different letter case reaches the same host file.
  disk.put("GAME.DAT", fuzz::Bytes{'C'});
  EXPECT_EQ(host_bytes(path), "C");
  disk.put("game.dat", fuzz::Bytes{});
  EXPECT_EQ(host_bytes(path), "");
  disk.remove("Game.Dat");
  EXPECT_EQ(host_bytes(path), "<missing>");
  // A put after a remove writes the file again, even with no bytes.
  disk.put("game.dat", fuzz::Bytes{});
  EXPECT_EQ(host_bytes(path), "");
}

}  // namespace
}  // namespace pc
