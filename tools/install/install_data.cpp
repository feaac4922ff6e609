/*
 * Builds a small game tree in memory and turns it into the files of an install medium.
 * install_game_tree lists each file with its packing method and whether it also belongs to the
 * minimal set. install_set_entries filters that list and stamps every entry with the shared time
 * and writable mode. install_set_bytes hands the entries to vnt_write and joins the volumes it
 * returns into one byte string. write_install_medium runs these steps and writes each result
 * through a temporary file, stopping at the first failure.
 */
#include "tools/install/install_data.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/formats/lid_writer.h"
#include "tools/setup/setup_sound_data.h"
#include "tools/setup/setup_texts.h"

namespace tools {

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A height map with some noise: compresses to about half, like real level data.
std::vector<uint8_t> level_data(size_t size, uint32_t seed) {
  std::vector<uint8_t> v(size);
  uint32_t s = seed;
  int height = 128;
  for (size_t i = 0; i < size; ++i) {
    // A linear congruential step. Bits 16 and up, taken mod 7, give a step of -3..+3, so the
    // height drifts in a random walk clamped to 0..255. When the top four bits are zero, about one
    // byte in sixteen, the byte takes bits 20..27 of the state instead.
    s = s * 1103515245u + 12345u;
    int step = int((s >> 16) % 7) - 3;
    height = std::min(255, std::max(0, height + step));
    v[i] = (s >> 28) == 0 ? uint8_t(s >> 20) : uint8_t(height);
  }
  return v;
}

// Tiles of a few colours, repeated with small changes.
std::vector<uint8_t> texture_data(size_t size) {
  std::vector<uint8_t> v(size);
  // The value steps by one every 8 bytes of each 64-byte run, shifts by 3 per 4096-byte block and
  // adds 5 on every 97th byte, masked to 0..63. For i = 4104: 8/8 = 1, plus 1*3, with no bonus
  // since 4104 % 97 = 30, gives 4.
  for (size_t i = 0; i < size; ++i) v[i] = uint8_t(((i % 64) / 8 + (i / 4096) * 3 + (i % 97 == 0 ? 5 : 0)) & 0x3F);
  return v;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  // The bytes go to path.tmp and are then renamed onto path, so the final name is only ever
  // written by the rename. The inner scope closes the stream before the rename.
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
      if (error) *error = "cannot write " + temp;
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

// Joins the volumes in their order into one buffer; an empty list gives an empty buffer.
std::vector<uint8_t> concat(const std::vector<std::vector<uint8_t>>& volumes) {
  std::vector<uint8_t> all;
  for (const auto& v : volumes) all.insert(all.end(), v.begin(), v.end());
  return all;
}

}  // namespace

std::vector<InstallFile> install_game_tree() {
  // This SETUP.LID goes inside the installed tree and uses the default member set. The medium's
  // own SETUP.LID is built with LidFor::Install instead.
  std::string lid = build_lid(setup_lid_members());
  const std::string readme =
      "Vantle! sample installation\r\n"
      "\r\n"
      "This folder holds a small game tree of our own, made for testing the\r\n"
      "installer and the set-up program. Start the set-up program in this\r\n"
      "folder to choose the sound devices and the controls: it reads its\r\n"
      "texts from SETUP.LID here.\r\n";
  // The last field puts a file into MINIMAL.VNT as well; the texture and level files are full-set
  // only. SAVE/SLOTS.DAT has no data, so both sets carry a zero-length entry.
  std::vector<InstallFile> tree = {
      {"VANTLE.EXE", bytes_of("MZ placeholder of the game's executable\r\n"), VNT_METHOD_COMPRESSED, true},
      {"SETUP.LID", bytes_of(lid), VNT_METHOD_STORED, true},
      {"README.TXT", bytes_of(readme), VNT_METHOD_COMPRESSED, true},
      {"SAVE/SLOTS.DAT", {}, VNT_METHOD_STORED, true},
      {"DATA/TEXTURES.DAT", texture_data(96 * 1024), VNT_METHOD_STORED, false},
      {"DATA/LEVELS/LEVEL1.DAT", level_data(768 * 1024, 1), VNT_METHOD_COMPRESSED, false},
      {"DATA/LEVELS/LEVEL2.DAT", level_data(40 * 1024, 2), VNT_METHOD_COMPRESSED, false},
  };
  // setup's test files: test.wav in the game folder, the effects in SOUND.
  for (const SoundDataFile& f : setup_sound_files()) {
    // A name without '/' sits at the top of the tree and also joins the minimal set, while names
    // in subfolders stay full-set only. Upper-casing byte by byte turns a name such as
    // "sound/x.wav" into "SOUND/X.WAV", which is the prefix write_install_medium matches later.
    bool in_game_folder = f.name.find('/') == std::string::npos;
    std::string name = f.name;
    for (char& ch : name) ch = char(std::toupper(uint8_t(ch)));
    tree.push_back({name, f.data, VNT_METHOD_COMPRESSED, in_game_folder});
  }
  return tree;
}

// With minimal false every file is kept, otherwise only flagged ones, in tree order. Every entry
// gets INSTALL_FILE_TIME and VNT_MODE_WRITABLE whatever its name.
std::vector<VntEntry> install_set_entries(const std::vector<InstallFile>& tree, bool minimal) {
  std::vector<VntEntry> entries;
  for (const InstallFile& f : tree) {
    if (minimal && !f.minimal) continue;
    VntEntry e;
    e.name = f.name;
    e.data = f.data;
    e.method = f.method;
    e.time = INSTALL_FILE_TIME;
    e.mode = VNT_MODE_WRITABLE;
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<uint8_t> install_set_bytes(const std::vector<InstallFile>& tree, bool minimal) {
  return concat(vnt_write(install_set_entries(tree, minimal)));
}

// The || chain writes the files in the order listed and stops at the first failure. Files already
// written stay in place, and *error holds the message of the write that failed.
bool write_install_medium(const std::string& dir, std::string* error) {
  std::vector<InstallFile> tree = install_game_tree();
  if (!write_file(dir + "/SETUP.LID", bytes_of(build_lid(setup_lid_members(LidFor::Install))), error) ||
      !write_file(dir + "/INSTALL.EXE", bytes_of("MZ placeholder of the installer\r\n"), error) ||
      !write_file(dir + "/MINIMAL.VNT", install_set_bytes(tree, true), error) ||
      !write_file(dir + "/FULL.VNT", install_set_bytes(tree, false), error))
    return false;
  // A minimal installation's setup reads its effects from the medium's VANTLE\SOUND.
  std::error_code ec;
  // The directory error is not checked here; if the folder is missing, the first sound-file write
  // below fails and reports it.
  std::filesystem::create_directories(dir + "/VANTLE/SOUND", ec);
  // Only entries whose name starts with SOUND/ are copied, keeping that subpath under VANTLE/.
  for (const InstallFile& f : tree)
    if (f.name.rfind("SOUND/", 0) == 0 && !write_file(dir + "/VANTLE/" + f.name, f.data, error)) return false;
  return true;
}

}  // namespace tools
