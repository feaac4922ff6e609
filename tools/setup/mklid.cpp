// mklid: writes our SETUP.LID (language texts and key names in English, French
// and German) and, on request, the game executable placeholder setup checks for.
//
//   mklid [options] OUTPUT
//     --game-exe PATH        also write a placeholder VANTLE.EXE (writable) at PATH
//     --no-end-entry         leave the directory's end entry out
//     --header-offset N      the header's offset field (default: the start of the data)
//     --truncate MEMBER      put MEMBER's data last and cut off its second half
//     --lower-case-names     store the member names in lower case (never found)
//     --omit MEMBER          leave a member out
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/formats/lid_writer.h"
#include "tools/setup/setup_texts.h"

namespace {

bool write_file(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

int usage() {
  std::cerr << "usage: mklid [--game-exe PATH] [--no-end-entry] [--header-offset N] [--truncate MEMBER]\n"
               "             [--lower-case-names] [--omit MEMBER] OUTPUT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tools::LidOptions options;
  std::string output, game_exe;
  bool lower = false;
  std::vector<std::string> omit;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--game-exe") game_exe = value();
    else if (a == "--no-end-entry") options.end_entry = false;
    else if (a == "--header-offset") options.header_offset = std::strtoll(value().c_str(), nullptr, 0);
    else if (a == "--truncate") options.truncate_member = value();
    else if (a == "--lower-case-names") lower = true;
    else if (a == "--omit") omit.push_back(value());
    else if (!a.empty() && a[0] == '-') return usage();
    else output = a;
  }
  if (output.empty()) return usage();

  std::vector<tools::LidMember> members;
  for (tools::LidMember& m : tools::setup_lid_members()) {
    bool skip = false;
    for (const std::string& o : omit) skip = skip || o == m.name;
    if (skip) continue;
    if (lower)
      for (char& c : m.name) c = char(std::tolower(uint8_t(c)));
    members.push_back(m);
  }
  if (!write_file(output, tools::build_lid(members, options))) {
    std::cerr << "mklid: cannot write " << output << "\n";
    return 1;
  }
  if (!game_exe.empty()) {
    if (!write_file(game_exe, "MZ placeholder of the game's executable\r\n")) {
      std::cerr << "mklid: cannot write " << game_exe << "\n";
      return 1;
    }
    chmod(game_exe.c_str(), 0644);
  }
  return 0;
}
