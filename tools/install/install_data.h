// Our own install medium for `install`: SETUP.LID, an INSTALL.EXE placeholder
// and the two install sets of a small game tree (MINIMAL.VNT, FULL.VNT).
// Host-side; the tests build their fixtures from the same tree.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/vnt_writer.h"

namespace tools {

struct InstallFile {
  std::string name;           // stored name, "/" between directories
  std::vector<uint8_t> data;
  uint8_t method;             // VNT_METHOD_STORED or VNT_METHOD_COMPRESSED
  bool minimal;               // also in MINIMAL.VNT
};

// Modification time of every entry: 1995-10-01 12:00:00 UTC.
constexpr uint32_t INSTALL_FILE_TIME = 812548800;

// The game tree: VANTLE.EXE and SETUP.LID (both writable, so that setup can
// start in the installed folder), a read-me, level and texture data large
// enough that extracting them spans many progress steps, an empty file, and
// setup's sound test files (TEST.WAV, and SOUND\ in the full set only).
std::vector<InstallFile> install_game_tree();
std::vector<VntEntry> install_set_entries(const std::vector<InstallFile>& tree, bool minimal);
// The bytes of one install set of `tree` (all its volumes, one after the other).
std::vector<uint8_t> install_set_bytes(const std::vector<InstallFile>& tree, bool minimal);

// Writes SETUP.LID, INSTALL.EXE, MINIMAL.VNT, FULL.VNT and the game's sound
// effects (VANTLE\SOUND\, as on a CD) into `dir`; false (with a message in
// *error) when a file cannot be written.
bool write_install_medium(const std::string& dir, std::string* error);

}  // namespace tools
