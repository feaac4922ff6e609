// A PC with drives on temporary host folders, for the DOS, DPMI and disk tests.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/boot.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/services/dos.h"

namespace pc::testing {

class DosFixture : public ::testing::Test {
 public:
  // Runs the software interrupt on a copy of the registers and returns that copy, so the caller's
  // Regs stay as passed; the vector defaults to the DOS call 21h.
  static Regs call(Regs r, uint8_t vector = 0x21) {
    int386(vector, r);
    return r;
  }

 protected:
  std::string root;  // the temporary folder holding every drive's folder
  // Host folders for drives C, A, R and W, each under root; A's folder is made but its drive is
  // given no folder.
  std::string c, a, r, w;
  // Linear address of a 128 KiB heap block taken at setup: names go at its start, written data at
  // +0x1000, read data at +0x8000.
  uint32_t scratch = 0;

  // Folders come first, then the config and the subclass's configure hook, then boot, so a
  // subclass can change drives before the PC starts.
  void SetUp() override {
    char t[] = "/tmp/dos_test_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    root = t;
    c = root + "/c";
    a = root + "/a";
    r = root + "/r";
    w = root + "/w";
    for (const std::string& d : {c, a, r, w}) std::filesystem::create_directory(d);
    Config cfg;
    cfg.headless = true;
    cfg.drives['C'].host_dir = c;
    cfg.drives['A'].host_dir = "";  // a floppy drive with no disk
    cfg.drives['R'].host_dir = r;
    cfg.drives['R'].read_only = true;
    cfg.drives['W'].host_dir = w;
    cfg.drives['W'].write_protected = true;
    cfg.cwd = "C:\\";
    configure(cfg);
    boot(cfg);
    dos_set_host_stdout(false);
    scratch = heap_malloc(0x20000);
  }

  // The PC is powered off before its folders are removed; the error code keeps a failed removal
  // from throwing.
  void TearDown() override {
    power_off();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  virtual void configure(Config&) {}

  // A string in the PC's memory (scratch + offset).
  uint32_t text(const std::string& s, uint32_t offset = 0) {
    // Copies the bytes, then a zero terminator; a name longer than 0x1000 bytes would reach the
    // write buffer.
    uint32_t addr = scratch + offset;
    for (size_t i = 0; i < s.size(); ++i) poke8(addr + uint32_t(i), uint8_t(s[i]));
    poke8(addr + uint32_t(s.size()), 0);
    return addr;
  }

  Regs open(const std::string& name, uint8_t mode) {
    Regs q;
    // AH 3Dh opens, AL carries the access mode; mode 2 gives AX 3D02h.
    q.set_ax(uint16_t(0x3D00 | mode));
    q.edx = text(name);
    return call(q);
  }

  Regs create(const std::string& name, uint16_t attributes = 0) {
    Regs q;
    q.set_ah(0x3C);
    q.set_cx(attributes);
    q.edx = text(name);
    return call(q);
  }

  Regs path_call(uint16_t ax, const std::string& name, uint16_t cx = 0) {
    Regs q;
    q.set_ax(ax);
    q.set_cx(cx);
    q.edx = text(name);
    return call(q);
  }

  Regs write(uint16_t handle, const std::string& data) {
    uint32_t buf = scratch + 0x1000;
    for (size_t i = 0; i < data.size(); ++i) poke8(buf + uint32_t(i), uint8_t(data[i]));
    Regs q;
    q.set_ah(0x40);
    q.set_bx(handle);
    // The whole ECX holds the count, and no terminator follows the data.
    q.ecx = uint32_t(data.size());
    q.edx = buf;
    return call(q);
  }

  std::string read(uint16_t handle, uint32_t n) {
    uint32_t buf = scratch + 0x8000;
    Regs q;
    q.set_ah(0x3F);
    q.set_bx(handle);
    q.ecx = n;
    q.edx = buf;
    q = call(q);
    // With carry set AX holds an error code, not a count; otherwise EAX is the number of bytes
    // read.
    if (q.carry()) return "<error>";
    return std::string(reinterpret_cast<const char*>(linear(buf)), q.eax);
  }

  Regs close(uint16_t handle) {
    Regs q;
    q.set_ah(0x3E);
    q.set_bx(handle);
    return call(q);
  }

  static void put_file(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }

  static std::string file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static bool exists(const std::string& path) {
    struct stat st;
    // lstat, so a link counts as existing even when it leads nowhere.
    return lstat(path.c_str(), &st) == 0;
  }
};

}  // namespace pc::testing
