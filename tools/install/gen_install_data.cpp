// gen_install_data: writes the install medium (SETUP.LID, INSTALL.EXE,
// MINIMAL.VNT, FULL.VNT) into the folder given.
#include <filesystem>
#include <iostream>
#include <string>

#include "tools/install/install_data.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: gen_install_data DIR\n";
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  std::string error;
  if (!tools::write_install_medium(argv[1], &error)) {
    std::cerr << "gen_install_data: " << error << "\n";
    return 1;
  }
  return 0;
}
